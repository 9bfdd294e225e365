// The message composer posting into real *.MSG directories and Squish bases, read back field by
// field and byte for byte: header, MSGID, prefix, listed lines, suffix, tear and origin lines,
// numbered parts, high-ASCII replacement and the fatal conditions.
#include "announce/message_composer.h"

#include <gtest/gtest.h>

#include <ctime>

#include "announce/high_ascii.h"
#include "composer_fixture.h"
#include "platform/platform.h"

namespace zub::test {
namespace {

// Checks that the date text and DOS words name one second of [before, after] in local time.
void expectStampedWithin(const std::string& dateText, uint16_t date, uint16_t time,
                         uint32_t before, uint32_t after) {
  // Every second between before and after is tried, because the clock may tick while the message
  // is composed.
  for (uint32_t second = before; second <= after; ++second) {
    const std::time_t t = second;
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d %b %y  %H:%M:%S", &local);
    // DOS date packing puts the day in bits 0 to 4, the month in bits 5 to 8 and years since 1980
    // from bit 9; the time packs seconds halved, minutes from bit 5 and hours from bit 11.
    const auto dosDate = static_cast<uint16_t>(local.tm_mday + ((local.tm_mon + 1) << 5) +
                                               ((local.tm_year - 80) << 9));
    const auto dosTime =
        static_cast<uint16_t>(local.tm_sec / 2 + (local.tm_min << 5) + (local.tm_hour << 11));
    if (dateText == text && date == dosDate && time == dosTime) return;
  }
  // Reached only when no second in the range matches all three values.
  ADD_FAILURE() << "date " << dateText << " / " << date << " " << time << " not within run";
}

// The number of "MSGID: <address> <hex>".
uint32_t msgidNumber(const std::string& msgid) {
  // The number is the hexadecimal text after the last space.
  return static_cast<uint32_t>(std::stoul(msgid.substr(msgid.rfind(' ') + 1), nullptr, 16));
}

TEST_F(ComposerTest, EchomailMessageInMsgDirectory) {
  writeFile(dir / "prefix.txt", "Prefix line one\r\nline two\r\n");
  writeFile(dir / "suffix.txt", "Suffix line\n");
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  area.tag = "LOCAL.FILES";
  area.attributes = AttrPrivate | AttrKillSent;
  area.origin = "Test Board";
  area.prefixFile = dir / "prefix.txt";
  area.suffixFile = dir / "suffix.txt";

  testing::internal::CaptureStdout();
  const uint32_t before = currentTime();
  auto composer = openComposer(area, 12288, echoTossLog);
  // addLine takes the description first, then a printf format and its arguments for the file's
  // header line; in the message the header line comes before the description.
  addLine(*composer, "    First file", "\r%-12s %7lu  Area: %-8s\r", "FIRST.ZIP", 12345ul, "UTIL");
  addLine(*composer, "    Second\r    two lines", "\r%-12s %7lu  Area: %-8s\r", "SECOND.LZH",
          7ul, "GAMES");
  closeComposer(std::move(composer));
  const uint32_t after = currentTime();
  // For echomail the console names the area tag.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Announcing in LOCAL.FILES\n");

  // The tag is written to the echo-toss log once per posted area; closing flushes it before the
  // file is read.
  ASSERT_TRUE(echoTossLog.closeLog());
  EXPECT_EQ(readFile(dir / "echotoss.log"), "LOCAL.FILES\r\n");
  const auto messages = readMsgArea(dir / "echo");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "echo/2.msg"));
  const StoredMessage& message = messages[0];
  EXPECT_EQ(message.fromName, "ZUB Robot");
  EXPECT_EQ(message.toName, "All");
  EXPECT_EQ(message.subject, "New Local Files");
  EXPECT_EQ(message.originNet, 5020);
  EXPECT_EQ(message.originNode, 9999);
  EXPECT_EQ(message.destinationNet, 5020);
  EXPECT_EQ(message.destinationNode, 1);
  EXPECT_EQ(message.attributes, 0x181);
  expectStampedWithin(message.dateText, message.writtenDate, message.writtenTime, before, after);
  EXPECT_EQ(message.arrivedDate, message.writtenDate);
  EXPECT_EQ(message.arrivedTime, message.writtenTime);

  const EchoBody body = splitEchoBody(message.body);
  // The MSGID is the origin address followed by eight hexadecimal digits: 21 + 8 = 29 characters.
  EXPECT_EQ(body.msgid.substr(0, 21), "MSGID: 2:5020/9999.0 ");
  EXPECT_EQ(body.msgid.size(), 29u);
  EXPECT_EQ(body.msgid.find_first_not_of("0123456789ABCDEF", 21), std::string::npos);
  // The LF line ends of the prefix and suffix files become CR, and the origin line follows the
  // tear line with the sending address appended.
  EXPECT_EQ(body.text,
            std::string("Prefix line one\rline two\r") +
                "\rFIRST.ZIP      12345  Area: UTIL    \r    First file\r" +
                "\rSECOND.LZH         7  Area: GAMES   \r    Second\r    two lines\r" +
                "Suffix line\r" + TearLine + " * Origin: Test Board (2:5020/9999.0)\r" + '\0');
}

TEST_F(ComposerTest, NetmailInSquishBaseWithoutTagOrOrigin) {
  std::filesystem::create_directory(dir / "mail");
  AnnounceArea area = makeArea(dir / "mail/netmail", AreaSquish);
  area.fromNode = {2, 5020, 9999, 4};
  area.toNode = {1, 104, 57, 3};
  area.from = "A sender whose name is longer than thirty-five";
  area.to = "SysOp";
  area.attributes = AttrCrash;

  testing::internal::CaptureStdout();
  const uint32_t before = currentTime();
  auto composer = openComposer(area, 12288, echoTossLog);
  addLine(*composer, "    Text", "\r%-12s %7lu  Area: %-8s\r", "F.ZIP", 1ul, "A");
  closeComposer(std::move(composer));
  const uint32_t after = currentTime();
  // Without a tag the console names the area's path, and netmail writes no echo-toss log entry.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Announcing in " + dir / "mail/netmail" + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "echotoss.log"));

  const SquishBaseContents base =
      readSquishBase(dir / "mail/netmail.sqd", dir / "mail/netmail.sqi");
  ASSERT_EQ(base.messages.size(), 1u);
  const std::string& header = base.messages[0].header;
  EXPECT_EQ(le32(header, 0), 0x100u | 0x2u | 0x20000u);
  // The sender is cut to 35 characters so that the 36-byte field keeps room for its NUL.
  EXPECT_EQ(fieldText(header, 4, 36), "A sender whose name is longer than ");
  EXPECT_EQ(fieldText(header, 40, 36), "SysOp");
  EXPECT_EQ(fieldText(header, 76, 72), "New Local Files");
  const uint16_t addresses[] = {2, 5020, 9999, 4, 1, 104, 57, 3};
  // The from address and then the to address are stored as four 16-bit words each: zone, net, node
  // and point.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(le16(header, 148 + 2 * i), addresses[i]) << i;
  expectStampedWithin(fieldText(header, 218, 20), le16(header, 164), le16(header, 166), before,
                      after);
  // This 32-bit comparison checks the arrival date and time words against the written date and
  // time words together.
  EXPECT_EQ(le32(header, 168), le32(header, 164));
  const std::string& control = base.messages[0].control;
  // Control data is \x01, "MSGID: 2:5020/9999.4 " (21 characters), eight hex digits and a NUL: 1 +
  // 21 + 8 + 1 = 31 bytes.
  ASSERT_EQ(control.size(), 31u);
  EXPECT_EQ(control.substr(0, 22), "\x01MSGID: 2:5020/9999.4 ");
  EXPECT_EQ(control.back(), '\0');
  // No origin is set, so the text ends at the tear line.
  EXPECT_EQ(base.messages[0].text,
            "\rF.ZIP              1  Area: A       \r    Text\r" + TearLine + '\0');
}

TEST_F(ComposerTest, ComposerWithoutLinesPostsNothing) {
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  area.tag = "LOCAL.FILES";
  testing::internal::CaptureStdout();
  // A composer that gets no lines creates no area, writes no console line and logs no tag.
  closeComposer(openComposer(area, 12288, echoTossLog));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "echo"));
  EXPECT_FALSE(std::filesystem::exists(dir / "echotoss.log"));
}

// Posts one line per description into a fresh *.MSG echomail area; returns its messages.
std::vector<StoredMessage> postLines(const TempDir& dir, AnnounceArea area, uint32_t msgSize,
                                     EchoTossLogFile& log,
                                     const std::vector<std::string>& descriptions) {
  // The console output is captured only to keep it quiet; it is discarded below.
  testing::internal::CaptureStdout();
  auto composer = openComposer(area, msgSize, log);
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    addLine(*composer, descriptions[i], "\r%-12s %7lu  Area: %-8s\r",
            ("F" + std::to_string(i) + ".ZIP").c_str(), 100ul, "AREA");
  }
  closeComposer(std::move(composer));
  testing::internal::GetCapturedStdout();
  return readMsgArea(dir / "echo");
}

TEST_F(ComposerTest, SplitsWhenTheNextLineWouldReachMsgSize) {
  // Overhead is the tear line (15 bytes); a listed file takes 38 + description + 1 bytes. The
  // second line splits when 39 + D + 15 + D + 600 >= 8192, that is from D = 3769 on.
  struct Case {
    std::size_t descriptionLength;
    std::vector<std::string> subjects;
  };
  const Case cases[] = {
      {3768, {"New Local Files"}},
      {3769, {"New Local Files (Part #1)", "New Local Files (Part #2)"}},
  };
  for (const Case& c : cases) {
    TempDir area;
    const std::string description(c.descriptionLength, 'd');
    const auto messages = postLines(area, makeArea(area / "echo", AreaMsg | AreaEchomail), 8192,
                                    echoTossLog, {description, description});
    // 3768 fits in one message and 3769 is the first length that splits, which puts the two cases
    // on either side of the limit.
    ASSERT_EQ(messages.size(), c.subjects.size()) << c.descriptionLength;
    std::string all;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].subject, c.subjects[i]);
      const std::string text = splitEchoBody(messages[i].body).text;
      ASSERT_GE(text.size(), TearLine.size() + 1);
      EXPECT_EQ(text.substr(text.size() - TearLine.size() - 1), TearLine + '\0');
      // Every part stays below msgSize.
      EXPECT_LT(text.size(), 8192u);
      all += text.substr(0, text.size() - TearLine.size() - 1);
    }
    // Joining the parts without their tear lines gives back both lines in order, so a line is
    // never split across parts.
    EXPECT_EQ(all, fileLine("F0.ZIP", 100, "AREA", description) +
                       fileLine("F1.ZIP", 100, "AREA", description));
  }
}

TEST_F(ComposerTest, EveryPartCarriesPrefixSuffixAndItsOwnMsgid) {
  writeFile(dir / "prefix.txt", "Hello\n");
  writeFile(dir / "suffix.txt", "Bye");
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  area.prefixFile = dir / "prefix.txt";
  area.suffixFile = dir / "suffix.txt";
  const std::vector<std::string> descriptions(7, std::string(2000, 'x'));
  const auto messages = postLines(dir, area, 8192, echoTossLog, descriptions);
  // 24 bytes of overhead and 2039 per file: three files fit, the fourth would reach 8192.
  ASSERT_EQ(messages.size(), 3u);
  // Seven files at three per part leave one file for the last part.
  const std::size_t filesPerPart[] = {3, 3, 1};
  std::size_t file = 0;
  uint32_t lastMsgid = 0;
  for (std::size_t part = 0; part < 3; ++part) {
    EXPECT_EQ(messages[part].subject, "New Local Files (Part #" + std::to_string(part + 1) + ")");
    std::string expected = "Hello\r";
    for (std::size_t i = 0; i < filesPerPart[part]; ++i, ++file) {
      expected += fileLine("F" + std::to_string(file) + ".ZIP", 100, "AREA", descriptions[file]);
    }
    // The suffix file has no final line end, so the tear line follows on the same CR.
    expected += "Bye" + TearLine + '\0';
    const EchoBody body = splitEchoBody(messages[part].body);
    EXPECT_EQ(body.text, expected) << part;
    const uint32_t msgid = msgidNumber(body.msgid);
    // The MSGIDs of later parts are strictly greater than those of earlier parts.
    if (part > 0) {
      EXPECT_GT(msgid, lastMsgid);
    }
    lastMsgid = msgid;
  }
}

TEST_F(ComposerTest, PartNumberReplacesTheTailOfALongSubject) {
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  area.subject = std::string(40, 'S') + std::string(30, 'T');  // 70 characters
  const std::vector<std::string> descriptions(12, std::string(4000, 'x'));
  // Each 4000-byte line is 4039 bytes, and 4039 + 4039 + 15 + 600 is over 8192, so every file gets
  // its own part: 12 parts.
  const auto messages = postLines(dir, area, 8192, echoTossLog, descriptions);
  ASSERT_EQ(messages.size(), 12u);
  // The cut subject plus its suffix makes 71 characters: 61 + 10 for " (Part #9)" and 60 + 11 for
  // " (Part #12)".
  EXPECT_EQ(messages[0].subject, area.subject.substr(0, 61) + " (Part #1)");
  EXPECT_EQ(messages[8].subject, area.subject.substr(0, 61) + " (Part #9)");
  EXPECT_EQ(messages[11].subject, area.subject.substr(0, 60) + " (Part #12)");

  AnnounceArea shortSubject = makeArea(dir / "short", AreaMsg | AreaEchomail);
  shortSubject.subject = std::string(60, 'S');
  auto composer = openComposer(shortSubject, 8192, echoTossLog);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2; ++i) addLine(*composer, std::string(4000, 'x'), "\r%s\r", "F");
  closeComposer(std::move(composer));
  testing::internal::GetCapturedStdout();
  // A 60-character subject plus " (Part #1)" is 70 characters, so it is kept whole.
  EXPECT_EQ(readMsgArea(dir / "short")[0].subject, std::string(60, 'S') + " (Part #1)");
}

TEST_F(ComposerTest, HighAsciiIsReplacedInDescriptionsOnly) {
  const std::string description =
      "    Gr\x84\xe1" "e \x80\x81\x82 \xb3\xba\xc4\xcd\xc5\xb0\xdb\xff!";
  for (uint16_t highAsciiOk : {0, 1}) {
    TempDir area;
    AnnounceArea target = makeArea(area / "echo", AreaMsg | AreaEchomail);
    // Both settings are run: 0 replaces the description's bytes from 0x80 up, and 1 keeps them.
    target.highAsciiOk = highAsciiOk;
    testing::internal::CaptureStdout();
    auto composer = openComposer(target, 12288, echoTossLog);
    addLine(*composer, description, "\r%s\r", "F\x84.ZIP");
    closeComposer(std::move(composer));
    testing::internal::GetCapturedStdout();
    const auto messages = readMsgArea(area / "echo");
    ASSERT_EQ(messages.size(), 1u);
    const std::string expected =
        highAsciiOk ? description : std::string("    Grabe Cue ||--+XX\x7f!");
    EXPECT_EQ(splitEchoBody(messages[0].body).text,
              "\rF\x84.ZIP\r" + expected + "\r" + TearLine + '\0');
  }
}

TEST(HighAsciiTableTest, MapsCodePageCharactersToPlainAscii) {
  const std::pair<unsigned, char> cases[] = {
      {0x80, 'C'}, {0x81, 'u'}, {0x82, 'e'}, {0x84, 'a'}, {0x8E, 'A'}, {0x99, 'O'}, {0x9A, 'U'},
      {0xA5, 'N'}, {0xB0, 'X'}, {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xC5, '+'},
      {0xDA, '+'}, {0xDB, 'X'}, {0xDF, 'X'}, {0xE1, 'b'}, {0xFD, '2'}, {0xFE, 'X'}, {0xFF, 0x7F},
  };
  for (const auto& [byte, replacement] : cases) {
    // The table has one entry per byte from 0x80 up, indexed by byte - 0x80.
    EXPECT_EQ(HighAsciiTable[byte - 0x80], replacement) << std::hex << byte;
  }
  // Every replacement is plain ASCII.
  for (char c : HighAsciiTable) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST_F(ComposerTest, OriginLineStaysWithin79Characters) {
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  area.origin = std::string(50, 'o') + std::string(30, 'p');
  area.fromNode = {2, 5020, 9999, 12};
  // A point of 12 makes the address "2:5020/9999.12", whose 14 characters are counted in the limit
  // below.
  const auto messages = postLines(dir, area, 12288, echoTossLog, {"    d"});
  ASSERT_EQ(messages.size(), 1u);
  const std::string text = splitEchoBody(messages[0].body).text;
  // 65 - 14 address characters leave 51 of the origin text.
  const std::string origin = " * Origin: " + area.origin->substr(0, 51) + " (2:5020/9999.12)\r";
  EXPECT_EQ(origin.size(), 80u);  // 79 characters and the CR
  EXPECT_EQ(text.substr(text.size() - origin.size() - 1), origin + '\0');
}

// Address numbers are unsigned 16-bit: a net or node above 32767 shows as itself, never as a
// negative number, in the MSGID and the origin line.
TEST_F(ComposerTest, AddressesAbove32767ShowUnsigned) {
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  area.origin = "Big Net";
  area.fromNode = {2, 40000, 65535, 32768};
  const auto messages = postLines(dir, area, 12288, echoTossLog, {"    d"});
  ASSERT_EQ(messages.size(), 1u);
  const EchoBody body = splitEchoBody(messages[0].body);
  EXPECT_EQ(body.msgid.substr(0, 27), "MSGID: 2:40000/65535.32768 ");
  // 27 characters of prefix and address plus eight hex digits make 35.
  EXPECT_EQ(body.msgid.size(), 35u);
  const std::string origin = " * Origin: Big Net (2:40000/65535.32768)\r";
  EXPECT_EQ(body.text.substr(body.text.size() - origin.size() - 1), origin + '\0');
}

TEST(NextMsgidNumber, StrictlyIncreasingAndFollowsTheClock) {
  // Numbers are tied to the clock at 16 per second, so the bound allows about ten seconds of clock
  // plus the 100 calls here and those made by earlier tests.
  const uint32_t before = currentTime() * 16u;
  uint32_t last = nextMsgidNumber();
  for (int i = 0; i < 100; ++i) {
    const uint32_t next = nextMsgidNumber();
    EXPECT_GT(next, last);
    last = next;
  }
  // Only a few seconds and a few hundred numbers (these and earlier tests') lie between.
  EXPECT_LT(last - before, 16u * 10 + 300);
}

TEST_F(ComposerTest, MissingPrefixIsReportedAndLeftOut) {
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  area.prefixFile = dir / "nothere.txt";
  testing::internal::CaptureStdout();
  auto composer = openComposer(area, 12288, echoTossLog);
  addLine(*composer, "    d", "\r%s\r", "F");
  closeComposer(std::move(composer));
  // A missing prefix is reported with the path and the system's error text, and the message is
  // still posted.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Announcing in " + dir / "echo" + "\nCannot open " + dir / "nothere.txt" + "\n  " +
                dir / "nothere.txt" + ": No such file or directory\n");
  // The composer clears prefixFile in the caller's area.
  EXPECT_FALSE(area.prefixFile);
  const auto messages = readMsgArea(dir / "echo");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(splitEchoBody(messages[0].body).text, "\rF\r    d\r" + TearLine + '\0');
}

TEST_F(ComposerTest, PrefixAndSuffixTooLongEndTheRun) {
  struct Case {
    const char* what;
    std::size_t prefixSize;
    std::size_t suffixSize;
    int code;
    std::string output;  // after the "Announcing in" line
  };
  const std::string prefix = dir / "prefix.txt";
  // Overhead = prefix + suffix + 15 for the tear line; 8192 - 4696 = 3496 is too much.
  const Case cases[] = {
      {"overhead one below the limit", 3000, 480, -1, ""},
      {"overhead at the limit", 3000, 481, ExitPrefixTooLong, "Prefix or Suffix too long !\n"},
      {"prefix larger than MsgSize", 8193, 0, ExitPrefixTooLong, prefix + " too long\n"},
  };
  for (const Case& c : cases) {
    TempDir area;
    writeFile(prefix, std::string(c.prefixSize, 'p'));
    writeFile(dir / "suffix.txt", std::string(c.suffixSize, 's'));
    AnnounceArea target = makeArea(area / "echo", AreaMsg | AreaEchomail);
    target.prefixFile = prefix;
    target.suffixFile = dir / "suffix.txt";
    testing::internal::CaptureStdout();
    auto composer = openComposer(target, 8192, echoTossLog);
    // fatalCode runs the call and returns the code of a fatal exit, or -1 when the run goes on.
    EXPECT_EQ(fatalCode([&] { addLine(*composer, "    d", "\r%s\r", "F"); }), c.code) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Announcing in " + area / "echo" + "\n" + c.output)
        << c.what;
    // The area is created only in the case where the run goes on.
    EXPECT_EQ(std::filesystem::exists(area / "echo"), c.code == -1) << c.what;
  }
}

TEST_F(ComposerTest, AreaThatCannotBeOpenedEndsTheRunNamingIt) {
  // Because a file sits where the directory should be, the area cannot be created.
  writeFile(dir / "blocker", "a file where the directory should be");
  AnnounceArea area = makeArea(dir / "blocker/echo", AreaMsg | AreaEchomail);
  area.tag = "BLOCKED";
  testing::internal::CaptureStdout();
  auto composer = openComposer(area, 12288, echoTossLog);
  EXPECT_EQ(fatalCode([&] { addLine(*composer, "    d", "\r%s\r", "F"); }), ExitAnnounceFailed);
  const std::string output = testing::internal::GetCapturedStdout();
  // The output must begin with these words, with the MSGAPI error text following them.
  EXPECT_EQ(output.rfind("Announcing in BLOCKED\nMSGAPI Error: ", 0), 0u) << output;
  EXPECT_NE(output.find(" !\nError: Can't open message area " + dir / "blocker/echo" + "\n"),
            std::string::npos)
      << output;
  // The tag is logged before the area is opened.
  ASSERT_TRUE(echoTossLog.closeLog());
  EXPECT_EQ(readFile(dir / "echotoss.log"), "BLOCKED\r\n");
}

// A message that cannot be stored (here its directory is taken away after the area was opened)
// ends the run: no announcement may pass for posted when it is not.
TEST_F(ComposerTest, MessageThatCannotBePostedEndsTheRunNamingTheArea) {
  AnnounceArea area = makeArea(dir / "echo", AreaMsg | AreaEchomail);
  testing::internal::CaptureStdout();
  auto composer = openComposer(area, 12288, echoTossLog);
  addLine(*composer, "    d", "\r%s\r", "F");
  // Posting happens at close, so removing the directory after the area was opened makes the store
  // fail.
  std::filesystem::remove_all(dir / "echo");
  EXPECT_EQ(fatalCode([&] { closeComposer(std::move(composer)); }), ExitAnnounceFailed);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("\nMSGAPI Error: "), std::string::npos) << output;
  EXPECT_NE(output.find(" !\nError: Can't post to message area " + dir / "echo" + "\n"),
            std::string::npos)
      << output;
  // The failed post does not create the directory again.
  EXPECT_FALSE(std::filesystem::exists(dir / "echo"));
}

}  // namespace
}  // namespace zub::test
