// End-to-end runs of zub posting new-file announcements on the board of tests/e2e/announce: every
// posted message is read back from its *.MSG directory or Squish base and compared field by field
// and byte for byte with the message the announcement rules give; the echo-toss log and the date
// store are checked after each run; a real tosser exports the echomail message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../msgapi/message_reader.h"
#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// The clock of every run, in UTC; faketime holds it still, so every message of a run carries
// this time and the MSGID numbers count up from its calendar time times 16.
constexpr const char* FakeNow = "2026-06-15 12:00:00";
constexpr uint32_t Now = 1781524800;
constexpr uint32_t FirstMsgid = Now * 16u;  // 0xA2FE9400 after the 32-bit overflow
constexpr const char* NowText = "15 Jun 26  12:00:00";
constexpr uint16_t NowDosDate = 15 | 6 << 5 | (2026 - 1980) << 9;
constexpr uint16_t NowDosTime = 12 << 11;

// The dates the test puts into the store before a run.
constexpr uint32_t Slot0Date = 1780272000;  // 2026-06-01 00:00
constexpr uint32_t Slot3Date = 1781049600;  // 2026-06-10 00:00
constexpr uint32_t Unset = 0xFFFFFFFF;

const fs::path BoardDescription = fs::path(ZUB_SOURCE_DIR) / "tests/e2e/announce/board.txt";

const std::string Tear = "\r--- ZUB 1.40+\r";

// The date store's bytes: version 2 and ten little-endian slots.
std::string storeBytes(const std::vector<uint32_t>& slots) {
  std::string bytes(1, '\x02');
  for (uint32_t slot : slots) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(slot >> shift);
  }
  return bytes;
}

// One listed file: an empty line, the file line, the description lines indented by 4.
std::string listed(const char* name, unsigned long size, const char* area,
                   const std::vector<std::string>& lines) {
  char line[100];
  std::snprintf(line, sizeof line, "\r%-12s %7lu  Area: %-8s\r", name, size, area);
  std::string text = line;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r    " : "    ") + lines[i];
  return text + "\r";
}

std::string msgid(const std::string& address, uint32_t number) {
  char text[60];
  std::snprintf(text, sizeof text, "\x01MSGID: %s %08X", address.c_str(), number);
  return text;
}

// The descriptions of the board's files as the messages show them.
std::string new1() {
  return listed("NEW1.ZIP", 123456, "util.dos",
                {"A new archiver that packs files tighter than any before it, with a long",
                 "description that wraps", "and a second line"});
}
std::string mid() { return listed("MID.ZIP", 2048, "util.dos", {"Midweek upload"}); }
std::string readme() { return listed("README.TXT", 300, "util.dos", {"Read me first"}); }
std::string up() { return listed("UP.ZIP", 4096, "uploads", {"Fresh upload, not checked yet"}); }
std::string game(bool highAscii) {
  return listed("GAME.ZIP", 65535, "games",
                {highAscii ? "Spiel f\x81r Gro\xe1 und Klein \xb3\xc4\xcd\xb0"
                           : "Spiel fur Grob und Klein |--X"});
}
std::string misc() { return listed("MISC.ZIP", 5, "misc", {"Something else"}); }
std::string big(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "B%02d.ZIP", number);
  std::vector<std::string> lines{"Big file " + std::to_string(number) + " of a long listing"};
  for (int k = 1; k <= 8; ++k) {
    lines.push_back("Line " + std::to_string(k) + " of the description of " + name +
                    ", long enough to fill a message fast.");
  }
  return listed(name, 1000ul * number, "big", lines);
}

// The board written by mkboard in a temporary directory, with the date store the test chooses.
class AnnounceBoard {
 public:
  AnnounceBoard() : root_(dir_.path() / "board") {
    makeBoard(BoardDescription, root_);
    std::vector<uint32_t> slots(10, Unset);
    slots[0] = Slot0Date;
    slots[3] = Slot3Date;
    writeFile(root_ / "zub.Dat", storeBytes(slots));
  }

  const fs::path& root() const { return root_; }
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }

  // Runs zub with `options` (after -c) at the fixed time, in the board's directory.
  ProcessResult run(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments{"-c" + path("zub.cfg")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runProcess(ZUB_BINARY, arguments, zubOptions(FakeNow, root_));
  }

  // The messages of a *.MSG directory of the board, by number from 2.
  std::vector<StoredMessage> msgArea(const std::string& relative) const {
    std::vector<StoredMessage> messages;
    for (int number = 1; fs::exists(root_ / relative / (std::to_string(number) + ".msg")) ||
                         number == 1;
         ++number) {
      const fs::path file = root_ / relative / (std::to_string(number) + ".msg");
      if (fs::exists(file)) messages.push_back(readStoredMessage(file.string()));
    }
    return messages;
  }

  SquishBaseContents squishBase(const std::string& relative) const {
    return readSquishBase(path(relative + ".sqd"), path(relative + ".sqi"));
  }

 private:
  TempDir dir_;
  fs::path root_;
};

// Checks the header of a *.MSG message against the run's fixed values.
void expectMsgHeader(const StoredMessage& message, const std::string& from, const std::string& to,
                     const std::string& subject, uint16_t net, uint16_t node, uint16_t attributes) {
  EXPECT_EQ(message.fromName, from);
  EXPECT_EQ(message.toName, to);
  EXPECT_EQ(message.subject, subject);
  EXPECT_EQ(message.dateText, NowText);
  EXPECT_EQ(message.originNet, net);
  EXPECT_EQ(message.originNode, node);
  EXPECT_EQ(message.destinationNet, net);
  EXPECT_EQ(message.destinationNode, node);
  EXPECT_EQ(message.writtenDate, NowDosDate);
  EXPECT_EQ(message.writtenTime, NowDosTime);
  EXPECT_EQ(message.arrivedDate, NowDosDate);
  EXPECT_EQ(message.arrivedTime, NowDosTime);
  EXPECT_EQ(message.attributes, attributes);
}

// Checks the stored Squish header: attributes, names, subject, both addresses, dates.
void expectSquishHeader(const std::string& header, uint32_t attributes, const std::string& from,
                        const std::string& to, const std::string& subject, uint16_t net,
                        uint16_t node) {
  EXPECT_EQ(le32(header, 0), attributes);
  EXPECT_EQ(fieldText(header, 4, 36), from);
  EXPECT_EQ(fieldText(header, 40, 36), to);
  EXPECT_EQ(fieldText(header, 76, 72), subject);
  const uint16_t addresses[] = {2, net, node, 0, 2, net, node, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(le16(header, 148 + 2 * i), addresses[i]) << i;
  EXPECT_EQ(le16(header, 164), NowDosDate);
  EXPECT_EQ(le16(header, 166), NowDosTime);
  EXPECT_EQ(le16(header, 168), NowDosDate);
  EXPECT_EQ(le16(header, 170), NowDosTime);
  EXPECT_EQ(fieldText(header, 218, 20), NowText);
}

TEST(EndToEndAnnounce, SlotZeroPostsIntoEveryKindOfArea) {
  const AnnounceBoard board;
  const ProcessResult run = board.run({});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Announcing new files (-a0)\n"
                         "Announcing in " + board.path("msg/fileann") + "\\\n"
                         "Announcing in " + board.path("msg/sysop") + "\n"
                         "Announcing in ECHO.FILES\n"
                         "Announcing in NETMAIL\n"
                         "Announcing in " + board.path("msg/default") + "\\\n"
                         "Done !\n"),
            std::string::npos)
      << run.out;

  // AreaPath *.MSG netmail: the prefix opens the text; README.TXT is excluded here.
  const auto fileann = board.msgArea("msg/fileann");
  ASSERT_EQ(fileann.size(), 1u);
  EXPECT_TRUE(fs::exists(board.root() / "msg/fileann/2.msg"));
  expectMsgHeader(fileann[0], "ZUB", "All", "New files", 5020, 9999, 0x100);
  EXPECT_EQ(fileann[0].body, "\x01INTL 2:5020/9999 2:5020/9999\r" +
                                 msgid("2:5020/9999.0", FirstMsgid) + "\r" +
                                 "Hello, these files arrived:\r" + new1() + mid() + Tear +
                                 " * Origin: The Test Board (2:5020/9999.0)\r" + '\0');

  // AreaPath Squish netmail: the suffix, its lines ended by CR, before the tear line.
  const SquishBaseContents sysop = board.squishBase("msg/sysop");
  ASSERT_EQ(sysop.messages.size(), 1u);
  expectSquishHeader(sysop.messages[0].header, 0x20100, "ZUB", "Sysop", "New uploads", 5020, 9999);
  EXPECT_EQ(sysop.messages[0].control, msgid("2:5020/9999.0", FirstMsgid + 1) + '\0');
  EXPECT_EQ(sysop.messages[0].text, up() + "Download them now.\rBye\r" + Tear +
                                        " * Origin: The Test Board (2:5020/9999.0)\r" + '\0');

  // AreaTag echomail in a *.MSG directory, address from the Squish configuration, high ASCII
  // kept, in two parts: the eleventh big file would bring the first past MsgSize.
  const auto echo = board.msgArea("msg/echofiles");
  ASSERT_EQ(echo.size(), 2u);
  const std::string echoOrigin = " * Origin: The Test Board (2:5020/100.0)\r";
  std::string firstPart = new1() + mid() + readme() + game(true);
  for (int number = 1; number <= 10; ++number) firstPart += big(number);
  const std::string texts[] = {firstPart, big(11) + big(12)};
  for (int part = 0; part < 2; ++part) {
    expectMsgHeader(echo[part], "ZUB Robot", "All",
                    "New Local Files (Part #" + std::to_string(part + 1) + ")", 5020, 100, 0x100);
    EXPECT_EQ(echo[part].body, msgid("2:5020/100.0", FirstMsgid + 2 + part) + "\r" + texts[part] +
                                   Tear + echoOrigin + '\0')
        << part;
    EXPECT_LT(echo[part].body.size(), 8192u);
  }

  // AreaTag netmail in a Squish base: private, no origin line, high ASCII replaced.
  const SquishBaseContents netmail = board.squishBase("msg/netmail");
  ASSERT_EQ(netmail.messages.size(), 1u);
  expectSquishHeader(netmail.messages[0].header, 0x20101, "ZUB", "Sysop", "New games", 5020, 100);
  EXPECT_EQ(netmail.messages[0].control, msgid("2:5020/100.0", FirstMsgid + 4) + '\0');
  EXPECT_EQ(netmail.messages[0].text, game(false) + Tear + '\0');

  // The <DEF> area takes only what no other area announced.
  const auto fallback = board.msgArea("msg/default");
  ASSERT_EQ(fallback.size(), 1u);
  expectMsgHeader(fallback[0], "ZUB", "All", "Other new files", 5020, 9999, 0x100);
  EXPECT_EQ(fallback[0].body, "\x01INTL 2:5020/9999 2:5020/9999\r" +
                                  msgid("2:5020/9999.0", FirstMsgid + 5) + "\r" + misc() + Tear +
                                  " * Origin: The Test Board (2:5020/9999.0)\r" + '\0');

  EXPECT_EQ(readFile(board.root() / "echotoss.log"), "ECHO.FILES\r\n");
  std::vector<uint32_t> slots(10, Unset);
  slots[0] = Now;
  slots[3] = Slot3Date;
  EXPECT_EQ(readFile(board.root() / "zub.Dat"), storeBytes(slots));
}

TEST(EndToEndAnnounce, OtherSlotsAndDisabledRunsKeepTheirOwnDates) {
  const AnnounceBoard board;
  std::vector<uint32_t> slots(10, Unset);
  slots[0] = Slot0Date;
  slots[3] = Now;

  // Slot 3 dates from June 10: the midweek upload of June 5 is old for it.
  ProcessResult run = board.run({"-A3"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Announcing new files (-a3)\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("MID.ZIP"), std::string::npos) << run.out;
  const auto fileann = board.msgArea("msg/fileann");
  ASSERT_EQ(fileann.size(), 1u);
  EXPECT_EQ(fileann[0].body, "\x01INTL 2:5020/9999 2:5020/9999\r" +
                                 msgid("2:5020/9999.0", FirstMsgid) + "\r" +
                                 "Hello, these files arrived:\r" + new1() + Tear +
                                 " * Origin: The Test Board (2:5020/9999.0)\r" + '\0');
  EXPECT_EQ(readFile(board.root() / "zub.Dat"), storeBytes(slots));
  EXPECT_EQ(readFile(board.root() / "echotoss.log"), "ECHO.FILES\r\n");

  // Disabled: nothing collected, nothing posted, every slot written back unchanged.
  run = board.run({"-a"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Announcement of new files disabled\nDone !\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("New: "), std::string::npos) << run.out;
  EXPECT_EQ(readFile(board.root() / "zub.Dat"), storeBytes(slots));

  // Slot 3 again: every file is older than its new date, so nothing is new; the date stays.
  run = board.run({"-a3"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("Announcing in"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(board.root() / "zub.Dat"), storeBytes(slots));
  EXPECT_EQ(board.msgArea("msg/fileann").size(), 1u);
  EXPECT_EQ(board.msgArea("msg/echofiles").size(), 2u);
  EXPECT_EQ(board.squishBase("msg/sysop").messages.size(), 1u);
  EXPECT_EQ(readFile(board.root() / "echotoss.log"), "ECHO.FILES\r\n");
}

TEST(EndToEndAnnounce, ConfigurationWithoutCfgExtensionEndsTheRunBeforeAnyWork) {
  const AnnounceBoard board;
  fs::copy_file(board.root() / "zub.cfg", board.root() / "zub.conf");
  ProcessOptions options;
  options.environment = {{"TZ", "UTC"}};
  options.workingDirectory = board.root();
  const ProcessResult run = runProcess(ZUB_BINARY, {"-c" + board.path("zub.conf")}, options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("\nConfig file name must have a \".CFG\" extension !\n\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(board.root() / "msg/fileann"));
  EXPECT_FALSE(fs::exists(board.root() / "zub.cDat"));
  EXPECT_FALSE(fs::exists(board.root() / "lists/all.txt"));
}

// The crashmail program on PATH, or "" when it is not installed.
std::string findCrashmail() {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const fs::path candidate = fs::path(directory) / "crashmail";
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

TEST(EndToEndAnnounce, TosserExportsTheEchomailAnnouncement) {
  const std::string crashmail = findCrashmail();
  ASSERT_FALSE(crashmail.empty())
      << "crashmail is not on PATH: install Debian's crashmail package (.ci/run does)";
  const AnnounceBoard board;
  const ProcessResult run = board.run({});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const fs::path w = board.root() / "mailer";
  for (const char* sub : {"inb", "outb", "tmp", "bad"}) fs::create_directories(w / sub);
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
                       "AKA 2:5020/100\n"
                       "NODE 2:5020/1 \"\" \"\"\n"
                       "ROUTE \"2:5020/1.*\" \"2:5020/1\" 2:5020/100\n"
                       "AREA \"BAD\" 2:5020/100 MSG \"W/bad\"\n"
                       "AREA \"ECHO.FILES\" 2:5020/100 MSG \"" +
                       board.path("msg/echofiles") + "\"\n" + "EXPORT 2:5020/1\n";
  for (std::size_t at; (at = config.find("W/")) != std::string::npos;) {
    config.replace(at, 1, w.string());
  }
  writeFile(w / "crashmail.prefs", config);
  const ProcessResult tossed =
      runProcess(crashmail, {"SCAN", "SETTINGS", (w / "crashmail.prefs").string()});
  ASSERT_EQ(tossed.exitCode, 0) << tossed.out << tossed.err;

  std::string packets;
  for (const auto& entry : fs::recursive_directory_iterator(w / "outb")) {
    if (entry.is_regular_file() && entry.path().extension() == ".pkt") {
      packets += readFile(entry.path());
    }
  }
  EXPECT_NE(packets.find("AREA:ECHO.FILES\r"), std::string::npos) << tossed.out;
  for (int part = 0; part < 2; ++part) {
    EXPECT_NE(packets.find(msgid("2:5020/100.0", FirstMsgid + 2 + part).substr(1)),
              std::string::npos)
        << part;
  }
  EXPECT_NE(packets.find(big(12)), std::string::npos);
  EXPECT_NE(packets.find("New Local Files (Part #2)"), std::string::npos);
  EXPECT_NE(packets.find(Tear + " * Origin: The Test Board (2:5020/100.0)\r"), std::string::npos);
}

}  // namespace
}  // namespace zub::test
