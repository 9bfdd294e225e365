// What the composer and announcement tests share: an open message-base library in a scratch
// directory with a fixed time zone, announcement areas, the texts a message is expected to hold
// (built here from the message layout, not from the composer), and reading posted messages back
// with the message-base tests' own reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../msgapi/message_reader.h"
#include "announce/echo_toss_log.h"
#include "base/fatal_exit.h"
#include "config/settings.h"
#include "msgapi/msgapi.h"
#include "support/test_support.h"

namespace zub::test {

// The tear line every message ends with, after an empty line.
inline const std::string TearLine = "\r--- ZUB 1.40+\r";

// The listing line of one file as the announcements write it.
inline std::string fileLine(const std::string& name, unsigned long size, const std::string& area,
                            const std::string& description) {
  char line[200];
  std::snprintf(line, sizeof line, "\r%-12s %7lu  Area: %-8s\r", name.c_str(), size, area.c_str());
  return line + description + "\r";
}

// An announcement area with the header values the tests check.
inline AnnounceArea makeArea(const std::string& path, uint16_t areaType) {
  AnnounceArea area;
  area.path = path;
  area.areaType = areaType;
  area.fromNode = {2, 5020, 9999, 0};
  area.toNode = {2, 5020, 1, 0};
  area.from = "ZUB Robot";
  area.to = "All";
  area.subject = "New Local Files";
  return area;
}

// The messages of a *.MSG directory in number order.
inline std::vector<StoredMessage> readMsgArea(const std::filesystem::path& directory) {
  std::vector<StoredMessage> messages;
  if (!std::filesystem::exists(directory)) return messages;
  for (int number = 1; number < 1000; ++number) {
    const auto file = directory / (std::to_string(number) + ".msg");
    if (std::filesystem::exists(file)) messages.push_back(readStoredMessage(file.string()));
  }
  return messages;
}

// The text of an echomail *.MSG message after its MSGID line, and that line's kludge.
struct EchoBody {
  std::string msgid;
  std::string text;
};
inline EchoBody splitEchoBody(const std::string& body) {
  const std::size_t end = body.find('\r');
  if (body.rfind("\x01MSGID: ", 0) != 0 || end == std::string::npos) {
    ADD_FAILURE() << "no MSGID line at the start";
    return {"", body};
  }
  return {body.substr(1, end - 1), body.substr(end + 1)};
}

// The library open, a scratch directory, a fixed time zone and an echo-toss log in it.
class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    ASSERT_EQ(openMsgApi(), 0);
    echoTossLog.setDefaultPath(dir / "echotoss.log");
  }
  void TearDown() override { EXPECT_EQ(closeMsgApi(), 0); }

  TempDir dir;
  EchoTossLogFile echoTossLog;
};

}  // namespace zub::test
