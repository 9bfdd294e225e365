// The Squish configuration reader: Address, Include, EchoArea and NetArea, what a lookup fills,
// and the results for unreadable files and area lines before any Address.
#include "config/squish_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::TempDir;
using test::writeFile;

// The fields of one announcement area a lookup may fill, with recognisable starting values.
struct Target {
  // The starting values differ from anything the Squish file gives, so a test can tell which
  // fields a lookup wrote.
  std::optional<std::string> path;
  uint16_t areaType = 0;
  NetAddress fromNode{9, 9, 9, 9};
  std::optional<std::string> origin = "Section origin";
  uint32_t attributes = 0x0080;
};

// A reader, its main file in a temporary directory, and the warnings it gave.
class SquishConfigTest : public ::testing::Test {
 protected:
  // Looks up `tag` into `target`; the header fields only when the section did not give them.
  void lookUp(const std::string& tag, Target& target, bool giveHeaderFields = true) {
    // The lookup keeps pointers into target, so the Target must outlive the read. Header pointers
    // left null tell the reader not to write those fields.
    AreaLookup lookup;
    lookup.tag = tag;
    lookup.path = &target.path;
    lookup.areaType = &target.areaType;
    if (giveHeaderFields) {
      lookup.fromNode = &target.fromNode;
      lookup.origin = &target.origin;
      lookup.attributes = &target.attributes;
    }
    reader.addLookup(lookup);
  }

  // Reads `text` written to the main file; the unresolved tags go to `warnings`.
  SquishConfigResult read(const std::string& text) {
    // The callback collects each tag that no area line resolved.
    writeFile(dir / "squish.cfg", text);
    return reader.readSquishConfig(dir / "squish.cfg",
                                   [this](std::string_view tag) { warnings.emplace_back(tag); });
  }

  TempDir dir;
  SquishConfigReader reader;
  std::vector<std::string> warnings;
};

TEST_F(SquishConfigTest, EchoAreaWithSquishAndOwnAddress) {
  Target foo;
  // The tag "foo" matches "FOO", so tags match in any letter case. The path is kept as Squish
  // gives it, with -p replacing the address and the header fields left alone.
  lookUp("foo", foo);
  ASSERT_EQ(read("Address 2:331/100\n"
                 "EchoArea FOO C:\\SQUISH\\FOO -$ -p2:331/100.1\n"),
            SquishConfigOk);
  EXPECT_EQ(foo.path, "C:\\SQUISH\\FOO");
  EXPECT_EQ(foo.areaType, 0x82);
  EXPECT_EQ(foo.fromNode, (NetAddress{2, 331, 100, 1}));
  EXPECT_EQ(foo.origin, "Section origin");
  EXPECT_EQ(foo.attributes, 0x0080u);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(SquishConfigTest, NetAreaDropsOriginAndSendsPrivateUnlessTheSectionGaveThem) {
  Target netmail, ownHeader;
  lookUp("NETMAIL", netmail);
  // Without header pointers, OTHERNET keeps its 9s, origin and 0x0080. NETMAIL loses its origin
  // and takes 0x0001. NetArea gives type 1, or 2 with -$.
  lookUp("OTHERNET", ownHeader, false);
  ASSERT_EQ(read("Address 2:331/100\n"
                 "NetArea NETMAIL C:\\MAIL\\NET\n"
                 "netarea OTHERNET C:\\MAIL\\OTHER -$\n"),
            SquishConfigOk);
  EXPECT_EQ(netmail.path, "C:\\MAIL\\NET");
  EXPECT_EQ(netmail.areaType, 1);
  EXPECT_EQ(netmail.fromNode, (NetAddress{2, 331, 100, 0}));
  EXPECT_FALSE(netmail.origin);
  EXPECT_EQ(netmail.attributes, 0x0001u);

  EXPECT_EQ(ownHeader.path, "C:\\MAIL\\OTHER");
  EXPECT_EQ(ownHeader.areaType, 2);
  EXPECT_EQ(ownHeader.fromNode, (NetAddress{9, 9, 9, 9}));
  EXPECT_EQ(ownHeader.origin, "Section origin");
  EXPECT_EQ(ownHeader.attributes, 0x0080u);
}

TEST_F(SquishConfigTest, FirstDefinitionWinsAndOnlyTheFirstAddressCounts) {
  Target foo, bar;
  lookUp("FOO", foo);
  lookUp("BAR", bar);
  // The second Address and the second FOO line are both ignored, so FOO keeps type 0x81 from its
  // first, plain EchoArea line.
  ASSERT_EQ(read("Address 1:1/1\n"
                 "Address 3:3/3\n"
                 "EchoArea FOO /msg/first\n"
                 "EchoArea FOO /msg/second -$\n"
                 "EchoArea BAR /msg/bar\n"),
            SquishConfigOk);
  EXPECT_EQ(foo.path, "/msg/first");
  EXPECT_EQ(foo.areaType, 0x81);
  EXPECT_EQ(bar.fromNode, (NetAddress{1, 1, 1, 0}));
}

TEST_F(SquishConfigTest, IncludedFileIsReadInPlaceAndItsAddressServes) {
  writeFile(dir / "my addresses.cfg", "Address 2:2/2.2@fidonet\n");
  writeFile(dir / "areas.cfg", "EchoArea FOO /msg/foo\n");
  Target foo, bar;
  lookUp("FOO", foo);
  lookUp("BAR", bar);
  // The include name may be quoted and the keyword lower case. The address read in the include
  // serves later lines, with "@fidonet" dropped.
  ASSERT_EQ(read("Include \"" + (dir / "my addresses.cfg") + "\"\n" +
                 "include " + (dir / "areas.cfg") + "\n" +
                 "EchoArea BAR /msg/bar\n"),
            SquishConfigOk);
  EXPECT_EQ(foo.path, "/msg/foo");
  EXPECT_EQ(foo.fromNode, (NetAddress{2, 2, 2, 2}));
  EXPECT_EQ(bar.path, "/msg/bar");
}

TEST_F(SquishConfigTest, AreaLineBeforeAddressFailsEvenForATagNotLookedUp) {
  Target foo;
  lookUp("FOO", foo);
  // The early OTHER line fails the whole read, even though OTHER is not looked up and Address
  // follows, so FOO is never filled.
  EXPECT_EQ(read("EchoArea OTHER /msg/other\nAddress 1:1/1\nEchoArea FOO /msg/foo\n"),
            SquishConfigNoAddress);
  EXPECT_FALSE(foo.path);
}

TEST_F(SquishConfigTest, UnreadableFilesGiveMinusOne) {
  Target foo;
  lookUp("FOO", foo);
  // A missing main file fails even with a null callback. A missing include fails the whole read,
  // and no warnings are given for the unresolved FOO.
  EXPECT_EQ(reader.readSquishConfig(dir / "missing.cfg", nullptr), SquishConfigUnreadable);
  EXPECT_EQ(read("Address 1:1/1\nInclude " + (dir / "missing.cfg") + "\nEchoArea FOO /m\n"),
            SquishConfigUnreadable);
  EXPECT_FALSE(foo.path);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(SquishConfigTest, IncludeOfItselfEndsAsUnreadable) {
  Target foo;
  lookUp("FOO", foo);
  // A file including itself, and two files including each other, both end as unreadable rather
  // than looping.
  EXPECT_EQ(read("Address 1:1/1\nInclude " + (dir / "squish.cfg") + "\nEchoArea FOO /m\n"),
            SquishConfigUnreadable);

  writeFile(dir / "a.cfg", "Include " + (dir / "b.cfg") + "\n");
  writeFile(dir / "b.cfg", "Include " + (dir / "a.cfg") + "\n");
  EXPECT_EQ(read("Include " + (dir / "a.cfg") + "\n"), SquishConfigUnreadable);
}

TEST_F(SquishConfigTest, IncludesUpToTheDepthBoundAreRead) {
  const int depth = SquishConfigReader::MaxIncludeDepth;
  // For a bound D, files level1 to levelD form a chain below the main file, and the last one holds
  // the Address and the area.
  for (int level = 1; level < depth; ++level) {
    writeFile(dir / ("level" + std::to_string(level) + ".cfg"),
              "Include " + (dir / ("level" + std::to_string(level + 1) + ".cfg")) + "\n");
  }
  writeFile(dir / ("level" + std::to_string(depth) + ".cfg"),
            "Address 1:1/1\nEchoArea FOO /deep\n");
  Target foo;
  lookUp("FOO", foo);
  ASSERT_EQ(read("Include " + (dir / "level1.cfg") + "\n"), SquishConfigOk);
  EXPECT_EQ(foo.path, "/deep");
}

TEST_F(SquishConfigTest, UnresolvedTagsAreWarnedInLookupOrder) {
  Target a, b, c;
  lookUp("ZETA", a);
  lookUp("FOO", b);
  lookUp("ALPHA", c);
  ASSERT_EQ(read("Address 1:1/1\nEchoArea FOO /msg/foo\n"), SquishConfigOk);
  // Warnings follow the order of addLookup calls, not the alphabet or the file.
  EXPECT_EQ(warnings, (std::vector<std::string>{"ZETA", "ALPHA"}));
  EXPECT_FALSE(a.path);
}

TEST_F(SquishConfigTest, StatementWordsMatchWholeWordsInAnyCase) {
  Target foo, bar;
  lookUp("FOO", foo);
  lookUp("BAR", bar);
  // Leading blanks and upper case are accepted. "EchoAreas", "NetAreaX" and a commented line do
  // not count, so BAR stays unresolved and is warned.
  ASSERT_EQ(read("\t ADDRESS 1:1/1\n"
                 "EchoAreas FOO /wrong\n"
                 "echoarea FOO /right\n"
                 "NetAreaX BAR /wrong\n"
                 "; EchoArea BAR /comment\n"),
            SquishConfigOk);
  EXPECT_EQ(foo.path, "/right");
  EXPECT_FALSE(bar.path);
  EXPECT_EQ(warnings, (std::vector<std::string>{"BAR"}));
}

TEST_F(SquishConfigTest, OverlongTagOrPathIgnoresTheLine) {
  Target longOne, foo;
  const std::string longTag(256, 'T');
  lookUp(longTag, longOne);
  lookUp("FOO", foo);
  // A 256-character tag and a 144-character path make their lines ignored. A 143-character path is
  // accepted.
  ASSERT_EQ(read("Address 1:1/1\n"
                 "EchoArea " + longTag + " /msg/long\n"
                 "EchoArea FOO /" + std::string(143, 'p') + "\n"
                 "EchoArea FOO /" + std::string(142, 'p') + "\n"),
            SquishConfigOk);
  EXPECT_FALSE(longOne.path);
  EXPECT_EQ(foo.path, "/" + std::string(142, 'p'));
}

TEST_F(SquishConfigTest, ReadingStopsOnceEveryLookupIsResolved) {
  Target foo;
  lookUp("FOO", foo);
  const std::string missing = "Include " + (dir / "missing.cfg") + "\n";
  // FOO is resolved before the missing include, which is therefore never opened and the result is
  // Ok.
  EXPECT_EQ(read("Address 1:1/1\nEchoArea FOO /msg/foo\n" + missing), SquishConfigOk);

  // Without lookups the first area line ends the reading.
  SquishConfigReader empty;
  writeFile(dir / "plain.cfg", "Address 1:1/1\nEchoArea ANY /msg/any\n" + missing);
  EXPECT_EQ(empty.readSquishConfig(dir / "plain.cfg", nullptr), SquishConfigOk);
}

TEST_F(SquishConfigTest, StopInsideAnIncludeEndsTheWholeReading) {
  writeFile(dir / "areas.cfg", "EchoArea FOO /msg/foo\n");
  Target foo;
  lookUp("FOO", foo);
  // Resolving FOO inside the first include stops everything, so the missing second include is
  // never opened.
  EXPECT_EQ(read("Address 1:1/1\nInclude " + (dir / "areas.cfg") + "\nInclude " +
                 (dir / "missing.cfg") + "\n"),
            SquishConfigOk);
  EXPECT_EQ(foo.path, "/msg/foo");
}

}  // namespace
}  // namespace zub
