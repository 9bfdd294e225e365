// The two announcement passes: which area lists which noted file, in which order, "<DEF>" areas
// taking what no ordinary area took, and areas with nothing to post left unopened.
#include "announce/announcer.h"

#include <gtest/gtest.h>

#include "composer_fixture.h"

namespace zub::test {
namespace {

// The text is indented the way the collector rewraps descriptions, so the expected listings match
// the posted ones.
AnnounceItem item(const std::string& area, const std::string& file, uint32_t size) {
  AnnounceItem made;
  made.areaName = area;
  made.fileName = file;
  made.size = size;
  made.text = "    About " + file;
  return made;
}

// The listing of `items` as one message lists them.
std::string listing(const std::vector<AnnounceItem>& items) {
  // One message holds each file's line in order, then the tear line and a terminating NUL byte.
  std::string text;
  for (const AnnounceItem& i : items) text += fileLine(i.fileName, i.size, i.areaName, i.text);
  return text + TearLine + '\0';
}

class AnnouncerTest : public ComposerTest {
 protected:
  AnnounceArea area(const std::string& name, StringList announce) {
    // Each area is an echomail *.MSG directory named after it, so texts() can read it back by that
    // name.
    AnnounceArea made = makeArea(dir / name, AreaMsg | AreaEchomail);
    made.announce = std::move(announce);
    return made;
  }
  std::vector<std::string> texts(const std::string& name) {
    std::vector<std::string> result;
    for (const StoredMessage& m : readMsgArea(dir / name)) {
      // The MSGID kludge is cut off, so that only the listing is compared.
      result.push_back(splitEchoBody(m.body).text);
    }
    return result;
  }
};

TEST_F(AnnouncerTest, OrdinaryAreasFirstThenDefaultAreasTakeTheRest) {
  // In the first pass a takes A.ZIP (its *.TXT excluded), b takes A.ZIP and O.ZIP (GAMES barred,
  // *.txt matched without regard to case), d takes G.ZIP, and e matches nothing. In the default
  // pass, README.TXT and H.TXT, left untaken, go to both "<DEF>" areas. H.TXT reaches d even
  // though d excludes H* in its first pass.
  AnnounceItems items = {item("UTIL", "A.ZIP", 1), item("UTIL", "README.TXT", 2),
                         item("GAMES", "G.ZIP", 3), item("GAMES", "H.TXT", 4),
                         item("OTHER", "O.ZIP", 5)};
  std::vector<AnnounceArea> areas;
  areas.push_back(area("a", {"UTIL"}));
  areas.back().annExclude = {"*.TXT"};
  areas.push_back(area("b", {"*"}));
  areas.back().noAnnounce = {"GAMES"};
  areas.back().annExclude = {"*.txt"};
  areas.push_back(area("c", {"<def>"}));
  areas.push_back(area("d", {"GAM*", "<DEF>"}));
  areas.back().tag = "D.TAG";
  areas.back().annExclude = {"H*"};
  areas.push_back(area("e", {"NONE"}));

  testing::internal::CaptureStdout();
  announceNewFiles(items, areas, 12288, echoTossLog);
  // An area with a tag is reported by its tag instead of its path, once for each pass in which it
  // posts.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Announcing in " + dir / "a" + "\nAnnouncing in " + dir / "b" +
                "\nAnnouncing in D.TAG\nAnnouncing in " + dir / "c" + "\nAnnouncing in D.TAG\n");

  EXPECT_EQ(texts("a"), std::vector<std::string>{listing({items[0]})});
  EXPECT_EQ(texts("b"), std::vector<std::string>{listing({items[0], items[4]})});
  EXPECT_EQ(texts("c"), std::vector<std::string>{listing({items[1], items[3]})});
  EXPECT_EQ(texts("d"),
            (std::vector<std::string>{listing({items[2]}), listing({items[1], items[3]})}));
  EXPECT_FALSE(std::filesystem::exists(dir / "e"));
  ASSERT_TRUE(echoTossLog.closeLog());
  // The tag is logged once for each message posted, with CRLF line ends.
  EXPECT_EQ(readFile(dir / "echotoss.log"), "D.TAG\r\nD.TAG\r\n");

  // Only the items taken in the first pass are marked announced; README.TXT and H.TXT stay
  // unmarked even though the default areas posted them.
  const bool announced[] = {true, false, true, false, true};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].announced, announced[i]) << i;
}

TEST_F(AnnouncerTest, NothingToAnnounceOpensNoArea) {
  AnnounceItems items;
  std::vector<AnnounceArea> areas;
  areas.push_back(area("a", {"*"}));
  areas.push_back(area("b", {"<DEF>"}));
  testing::internal::CaptureStdout();
  announceNewFiles(items, areas, 12288, echoTossLog);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // With no items, not even the "*" and "<DEF>" areas create their directories.
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
}

}  // namespace
}  // namespace zub::test
