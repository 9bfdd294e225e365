// A real tosser reads what the library writes: messages posted into a *.MSG echomail area and a
// netmail area are exported by Debian's crashmail into a packet and a netmail file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "message_fixture.h"
#include "message_reader.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// The crashmail program on PATH, or "" when it is not installed.
std::string findCrashmail() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    fs::path candidate = fs::path(directory) / "crashmail";
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// The concatenated contents of the files under `directory` whose names end with `suffix`.
std::string filesEndingWith(const fs::path& directory, std::string_view suffix) {
  std::string contents;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      contents += readFile(entry.path());
    }
  }
  return contents;
}

TEST(CrashmailTest, TosserExportsEchomailAndNetmailWrittenByTheLibrary) {
  std::string crashmail = findCrashmail();
  ASSERT_FALSE(crashmail.empty())
      << "crashmail is not on PATH: install Debian's crashmail package (.ci/run does)";

  TempDir scratch;
  const fs::path& w = scratch.path();
  for (const char* sub : {"inb", "outb", "tmp", "msg/bad"}) fs::create_directories(w / sub);
  std::string config = "SYSOP \"Test Sysop\"\n"
                       "LOGFILE \"W/crashmail.log\"\n"
                       "DUPEFILE \"W/dupes\" 200\n"
                       "DEFAULTZONE 2\n"
                       "INBOUND \"W/inb\"\n"
                       "OUTBOUND \"W/outb\"\n"
                       "TEMPDIR \"W/tmp\"\n"
                       "CREATEPKTDIR \"W/tmp\"\n"
                       "PACKETDIR \"W/outb\"\n"
                       "STATSFILE \"W/crashmail.stats\"\n"
                       "MSG_HIGHWATER\n"
                       "AKA 2:5020/9999\n"
                       "NODE 2:5020/1 \"\" \"\"\n"
                       "ROUTE \"2:5020/1.*\" \"2:5020/1\" 2:5020/9999\n"
                       "AREA \"BAD\" 2:5020/9999 MSG \"W/msg/bad\"\n"
                       "NETMAIL \"NETMAIL\" 2:5020/9999 MSG \"W/msg/netmail\"\n"
                       "AREA \"ZUB.TEST\" 2:5020/9999 MSG \"W/msg/zubtest\"\n"
                       "EXPORT 2:5020/1\n";
  for (size_t at = 0; (at = config.find("W/", at)) != std::string::npos; at += w.string().size()) {
    config.replace(at, 1, w.string());
  }
  writeFile(w / "crashmail.prefs", config);

  // The library creates both area directories itself.
  ASSERT_EQ(openMsgApi(), 0);
  MessageHeader header = sampleHeader();
  MessagePieces echo;
  echo.control = std::string("\x01MSGID: 2:5020/9999 6761A0B1") + '\0';
  MsgAreaHandle area =
      msgOpenArea((w / "msg/zubtest").string(), MsgAreaCreateWhenMissing, MsgAreaTypeEchomail);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  ASSERT_EQ(postInPieces(area.get(), header, echo), 0) << msgApiErrorText(msgApiError());
  ASSERT_EQ(msgCloseArea(area), 0);

  MessagePieces net;
  net.control = std::string("\x01MSGID: 2:5020/9999 6761A0B2") + '\0';
  header.toName = "Test Sysop";
  header.subject = "Duplicate files";
  area = msgOpenArea((w / "msg/netmail").string(), MsgAreaCreateWhenMissing, 0);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  ASSERT_EQ(postInPieces(area.get(), header, net), 0) << msgApiErrorText(msgApiError());
  ASSERT_EQ(msgCloseArea(area), 0);
  ASSERT_EQ(closeMsgApi(), 0);

  std::string command = crashmail + " SCAN SETTINGS " + (w / "crashmail.prefs").string() +
                        " > " + (w / "crashmail.out").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(w / "crashmail.out");

  std::string packets = filesEndingWith(w / "outb", ".pkt");
  EXPECT_NE(packets.find("AREA:ZUB.TEST"), std::string::npos) << readFile(w / "crashmail.out");
  EXPECT_NE(packets.find("MSGID: 2:5020/9999 6761A0B1"), std::string::npos);
  EXPECT_NE(packets.find("A description"), std::string::npos);

  // Netmail for 2:5020/1 goes to the node's outbound file, named after net and node in hex.
  std::string netmail = readFile(w / "outb/139c0001.out");
  EXPECT_NE(netmail.find("MSGID: 2:5020/9999 6761A0B2"), std::string::npos);
  EXPECT_NE(netmail.find("Duplicate files"), std::string::npos);

  // The tosser marked both messages sent and keeps its high-water mark in 1.msg of each area,
  // which is why the library starts netmail areas at 2.msg as well.
  EXPECT_NE(readStoredMessage((w / "msg/zubtest/2.msg").string()).attributes & MsgAttrSent, 0);
  EXPECT_NE(readStoredMessage((w / "msg/netmail/2.msg").string()).attributes & MsgAttrSent, 0);
  EXPECT_TRUE(fs::exists(w / "msg/zubtest/1.msg"));
  EXPECT_TRUE(fs::exists(w / "msg/netmail/1.msg"));
}

}  // namespace
}  // namespace zub::test
