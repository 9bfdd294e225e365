// The pieces of the web outputs: escaping of the board's texts for HTML, JavaScript and web
// addresses, page names, the search index's encoding, the feed's bound and order, page splitting,
// and the UTF-8 text lists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/code_page.h"
#include "config/settings.h"
#include "lists/list_file.h"
#include "lists/new_files_feed.h"
#include "lists/search_index.h"
#include "lists/web_files.h"
#include "lists/web_lists.h"
#include "lists/web_text.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// HTML escaping also re-escapes an existing "&amp;". In the JavaScript form only "<" becomes \x3C,
// so "</script>" cannot end the script, while quotes and backslash get backslashes. Both forms
// turn code page 437 bytes into UTF-8, and control bytes into their DOS glyphs, with NUL shown as
// a space; a newline stays a newline, written as \n in JavaScript.
TEST(WebTextTest, EscapesEveryTextSoThatItCanOpenNoMarkup) {
  struct Case {
    std::string text;
    std::string html;
    std::string js;
  };
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       R"("\x3Cscript>alert(1)\x3C/script>")"},
      {"a \"q\" & 'b'", "a &quot;q&quot; &amp; &#39;b&#39;", R"("a \"q\" & 'b'")"},
      {"&amp; \\", "&amp;amp; \\", R"("&amp; \\")"},
      // Code page 437 bytes become the characters a DOS screen shows, control bytes included.
      {"Gr\x94\xE1" "e \xC9\xCD\xBB", "Größe ╔═╗", R"("Größe ╔═╗")"},
      {std::string("\x01\x07\x1B\x7F\0", 5), "☺•←⌂ ", R"("☺•←⌂ ")"},
      {"two\nlines", "two\nlines", R"("two\nlines")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.text), c.html) << c.text;
    std::string js;
    appendJsString(js, c.text);
    EXPECT_EQ(js, c.js) << c.text;
  }
  // "&", blank, "/" and the quote are encoded, while "~" and "." stay. The byte 0x94 becomes %94
  // as it stands and is not turned into UTF-8 first.
  std::string url;
  appendPercentEncoded(url, "A&B C/\"x\"~\x94.zip");
  EXPECT_EQ(url, "A%26B%20C%2F%22x%22~%94.zip");
}

TEST(WebTextTest, PageNamesAreSafeAndDistinctForAnyAreaName) {
  // Page 1 has no number; later pages get "~n".
  EXPECT_EQ(areaPageName("util.dos", 1), "a-util.dos.html");
  EXPECT_EQ(areaPageName("util.dos", 3), "a-util.dos~3.html");
  // The leading dot and each "/" are encoded as "_" and two hex digits, while the inner dot stays.
  // "_" itself becomes _5F, so "a_20" and "a " cannot end up as the same page.
  EXPECT_EQ(areaPageName("../etc/passwd", 1), "a-_2E._2Fetc_2Fpasswd.html");
  EXPECT_EQ(areaPageName("a b_c", 1), "a-a_20b_5Fc.html");
  // Names that differ only where bytes are encoded still give different pages.
  EXPECT_NE(areaPageName("a_20", 1), areaPageName("a ", 1));
  for (const std::string name : {"<x>", "\x94\xE1", "a\"b", "x~2"}) {
    const std::string page = areaPageName(name, 1);
    EXPECT_EQ(page.find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-~"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find('~'), std::string::npos) << page;  // "~" only numbers a page
  }
}

TEST(WebTextTest, SizesAndTimes) {
  // 1 gives the singular "byte", and sizes up to 1023 are exact bytes. 1536 is shown as 1.5 KB and
  // 3 << 40 as 3.0 TB, but 500 MB has no decimal.
  EXPECT_EQ(readableSize(1), "1 byte");
  EXPECT_EQ(readableSize(1023), "1023 bytes");
  EXPECT_EQ(readableSize(1536), "1.5 KB");
  EXPECT_EQ(readableSize(500ull * 1024 * 1024), "500 MB");
  EXPECT_EQ(readableSize(3ull << 40), "3.0 TB");
  EXPECT_EQ(rfc3339(1781524800), "2026-06-15T12:00:00Z");
  // The host comes back in lower case, without user or port; a bare path or a host with a blank
  // gives an empty string.
  EXPECT_EQ(addressHost("https://User@BBS.Example.org:8080/files/new.atom"), "bbs.example.org");
  EXPECT_EQ(addressHost("/files/new.atom"), "");
  EXPECT_EQ(addressHost("https://bad host/"), "");
}

// The records of one words file, decoded as the page's script decodes them: word to file numbers.
std::map<std::string, std::vector<uint32_t>> decodeWords(const std::string& script) {
  // The records are the second argument of the script's call, between the opening ,"  and the
  // closing ");.
  const size_t open = script.find(",\"") + 2;
  const std::string records = script.substr(open, script.rfind("\");") - open);
  std::map<std::string, std::vector<uint32_t>> words;
  std::string previous;
  size_t at = 0;
  while (at < records.size()) {
    const size_t comma = records.find(',', at);
    const size_t end = records.find(';', comma);
    // The first character of a record, looked up in SearchDigits, is the number of leading
    // characters taken over from the previous word; the rest up to the comma follows them.
    const std::string word =
        previous.substr(0, SearchDigits.find(records[at])) + records.substr(at + 1, comma - at - 1);
    uint32_t next = 0;
    uint32_t value = 0;
    // Each character's SearchDigits position adds 5 bits, most significant first. A position of 32
    // or more means more digits follow, and one below 32 ends a number. Each number is the gap
    // after the previous file: for 32 then 1100 the gap is 1067 = 1·1024 + 1·32 + 11, written as
    // positions 33, 33 and 11, and 33 + 1067 gives 1100.
    for (size_t i = comma + 1; i < end; ++i) {
      const uint32_t digit = static_cast<uint32_t>(SearchDigits.find(records[i]));
      value = value * 32 + (digit & 31);
      if (digit < 32) {
        words[word].push_back(next + value);
        next += value + 1;
        value = 0;
      }
    }
    previous = word;
    at = end + 1;
  }
  return words;
}

TEST(SearchIndexTest, WordsAreLettersAndDigitsInLowerCaseEachOnce) {
  // Words are split at anything but letters and digits and lowered, code page 437 letters too
  // (0x99 becomes 0x94). Each word comes once, in the order first seen. One-character words such
  // as "a" and "2" are dropped, and so is a 41-character word.
  EXPECT_EQ(SearchIndex::indexWords("PKZIP 2.04g: a self-extracting\nArchiver, pkzip GR\x99\xE1" "E"),
            (std::vector<std::string>{"pkzip", "04g", "self", "extracting", "archiver",
                                      "gr\x94\xE1" "e"}));
  EXPECT_EQ(SearchIndex::indexWords(std::string(41, 'x') + " ok"), (std::vector<std::string>{"ok"}));
}

// The 40001 files are numbered across both pages, and page 2 starts at file 20000.
TEST(SearchIndexTest, FilesAndPostingsComeBackAsWritten) {
  test::TempDir dir;
  SearchIndex index;
  const uint32_t area = index.addArea("util.dos", "a-util.dos");
  index.startPage(area, 1);
  // Numbers far apart need several digits: 0, 31, 32, 1100 and 40000 hold "common".
  std::map<uint32_t, std::string> descriptions = {
      {0, "common alpha"}, {31, "common beta"}, {32, "common alphabet"}, {1100, "common"},
      {40000, "Common word"}};
  for (uint32_t file = 0; file <= 40000; ++file) {
    if (file == 20000) index.startPage(area, 2);
    const auto found = descriptions.find(file);
    index.addFile("F" + std::to_string(file) + ".ZIP", found == descriptions.end() ? "" : found->second);
  }
  const std::string directory = dir / "";
  WebPublication publication(directory);
  ASSERT_TRUE(index.writeFiles(publication));
  ASSERT_TRUE(publication.putAllInPlace());

  const auto a = decodeWords(test::readFile(dir.path() / "search-a.js"));
  EXPECT_EQ(a, (std::map<std::string, std::vector<uint32_t>>{
                   {"alpha", {0}}, {"alphabet", {32}}}));
  // search-c.js holds "common" even for "Common word", since words are lowered.
  const auto c = decodeWords(test::readFile(dir.path() / "search-c.js"));
  EXPECT_EQ(c.at("common"), (std::vector<uint32_t>{0, 31, 32, 1100, 40000}));
  // A letter with no word still gets its file, with an empty record string.
  EXPECT_EQ(test::readFile(dir.path() / "search-q.js"), "zubSearch.words(\"q\",\"\");\n");
  const std::string names = test::readFile(dir.path() / "search-names.js");
  EXPECT_EQ(names.rfind("zubSearch.names(\"F0.ZIP/F1.ZIP/", 0), 0u);
  // The area list is followed by triples that read as area, page and file count: 20000 files on
  // page 1 and 20001 on page 2.
  EXPECT_NE(names.find("F40000.ZIP/\",[[\"util.dos\",\"a-util.dos\"]],[0,1,20000,0,2,20001]);"),
            std::string::npos);
}

// The file date is set equal to the arrival date, so both sort the same way.
FeedEntry entry(uint32_t arrival, std::string name) {
  FeedEntry e;
  e.arrivalDate = arrival;
  e.fileDate = arrival;
  e.area = "util";
  e.name = std::move(name);
  return e;
}

// The arrival minutes range over 0 to 149 and repeat. The feed keeps FeedEntryLimit entries,
// newest first, and the oldest kept arrives at minute 100. The first <updated> is the feed's own,
// equal to its newest entry.
TEST(NewFilesFeedTest, KeepsTheNewestFilesNewestFirst) {
  NewFilesFeed feed("/srv/www/new.atom", std::nullopt);
  for (uint32_t i = 0; i < 3 * FeedEntryLimit; ++i) {
    // Arrival dates in a scattered order, every second one twice.
    feed.offer(entry(1'700'000'000 + (i * 7919 % 300) / 2 * 60, "F" + std::to_string(i)));
  }
  const std::string document = feed.document("Board", 1);
  size_t entries = 0;
  std::vector<std::string> updated;
  for (size_t at = document.find("<updated>"); at != std::string::npos;
       at = document.find("<updated>", at + 1)) {
    updated.push_back(document.substr(at + 9, 20));
  }
  for (size_t at = document.find("<entry>"); at != std::string::npos;
       at = document.find("<entry>", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, FeedEntryLimit);
  ASSERT_EQ(updated.size(), FeedEntryLimit + 1);
  EXPECT_EQ(updated[0], rfc3339(1'700'000'000 + 149 * 60));  // the feed's: its newest entry
  EXPECT_TRUE(std::is_sorted(updated.begin() + 1, updated.end(), std::greater<>()));
  EXPECT_EQ(updated.back(), rfc3339(1'700'000'000 + 100 * 60));
  // With no address given, the feed's id is built from its percent-encoded path.
  EXPECT_NE(document.find("<id>tag:zub.invalid,2026:%2Fsrv%2Fwww%2Fnew.atom</id>"),
            std::string::npos);
}

// A section whose web pages go into a fresh directory.
class WebListsTest : public ::testing::Test {
 protected:
  // The directory keeps a trailing separator, so page names are appended straight to it.
  void SetUp() override { section.htmlDirectory = dir / ""; }

  test::TempDir dir;
  ListSection section;
  GlobalSettings settings;
};

TEST_F(WebListsTest, LargeAreasAreSplitIntoLinkedPagesUnderTheLimit) {
  WebLists web(section, settings);
  web.beginArea({"big", "A big area", "/files/big/", true, false});
  // 2000 rows of 3000-byte descriptions come to about 6 MB, which forces several pages.
  const std::string description(3000, 'x');
  const uint32_t files = 2000;
  for (uint32_t i = 0; i < files; ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".ZIP";
    web.writeEntry({name, name, description, 100, 1'700'000'000, 1'700'000'000,
                    WebEntry::Form::Dated, "11-14-23"},
                   false);
  }
  web.endArea(files, files * 100);
  web.finish();

  std::vector<std::string> pages;
  for (const auto& file : fs::directory_iterator(dir.path())) {
    const std::string name = file.path().filename().string();
    if (name.starts_with("a-")) pages.push_back(name);
    // No page may reach 2 MB.
    EXPECT_LT(fs::file_size(file.path()), 2u * 1024 * 1024) << name;
  }
  // About 6 MB of rows: pages of at most WebPageLimit and a little, named in order.
  const size_t count = pages.size();
  ASSERT_GE(count, 4u);
  std::vector<std::string> expected = {"a-big.html"};
  for (size_t page = 2; page <= count; ++page) {
    expected.push_back("a-big~" + std::to_string(page) + ".html");
  }
  // Directory order is undefined, so both lists are sorted the same way before comparing.
  std::sort(pages.begin(), pages.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(pages, expected);
  EXPECT_NE(test::readFile(dir.path() / "a-big.html").find("href=\"a-big~2.html\">next page"),
            std::string::npos);
  const std::string n = std::to_string(count);
  const std::string last = test::readFile(dir.path() / ("a-big~" + n + ".html"));
  EXPECT_NE(last.find("href=\"a-big~" + std::to_string(count - 1) + ".html\">previous page"),
            std::string::npos);
  EXPECT_EQ(last.find("next page"), std::string::npos);
  // Row ids count from 1 across all pages, so the last row is f2000.
  EXPECT_NE(last.find("<tr id=f2000>"), std::string::npos);  // rows count on across pages
  const std::string index = test::readFile(dir.path() / "index.html");
  EXPECT_NE(index.find("<a href=\"a-big~" + n + ".html\">" + n + "</a>"), std::string::npos);
}

// Names clash without regard to letter case. UTIL becomes UTIL-2, the second util becomes util-3,
// and util-2 then clashes with UTIL-2 and becomes util-2-2.
TEST_F(WebListsTest, AreasOfTheSameNameInAnyLetterCaseGetPagesOfTheirOwn) {
  WebLists web(section, settings);
  for (const char* name : {"util", "UTIL", "util", "util-2"}) {
    web.beginArea({name, "", "/files/", true, false});
    web.endArea(0, 0);
  }
  web.finish();
  const std::string index = test::readFile(dir.path() / "index.html");
  for (const char* page : {"a-util.html", "a-UTIL-2.html", "a-util-3.html", "a-util-2-2.html"}) {
    EXPECT_TRUE(fs::exists(dir.path() / page)) << page;
    EXPECT_NE(index.find(std::string("href=\"") + page + "\""), std::string::npos) << page;
  }
}

TEST_F(WebListsTest, APageThatCannotBeWrittenLeavesTheOldSectionAsItWas) {
  test::writeFile(dir.path() / "index.html", "yesterday's index");
  test::writeFile(dir.path() / "a-big.html", "yesterday's page");
  testing::internal::CaptureStdout();
  {
    WebLists web(section, settings);
    // About 200 KB of descriptions cannot fit under the 64 KB limit, so writing the page fails.
    test::FileSizeLimit limit(64 * 1024);  // a disk that fills up
    web.beginArea({"big", "", "/files/", true, false});
    const std::string description(1000, 'x');
    for (int i = 0; i < 200; ++i) {
      web.writeEntry({"F.ZIP", "F.ZIP", description, 1, 1, 1, WebEntry::Form::Dated, "01-01-70"},
                     false);
    }
    web.endArea(200, 200);
    web.finish();
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("Error writing " + (dir / "a-big.html")), std::string::npos) << console;
  EXPECT_EQ(test::readFile(dir.path() / "index.html"), "yesterday's index");
  EXPECT_EQ(test::readFile(dir.path() / "a-big.html"), "yesterday's page");
  for (const auto& file : fs::directory_iterator(dir.path())) {
    // No temporary ".zub-new" file may be left in the directory.
    EXPECT_FALSE(file.path().filename().string().ends_with(".zub-new")) << file.path();
  }
}

// Writes a section of two areas: "util" with `files` files, "games" with one.
void writeSection(const ListSection& section, const GlobalSettings& settings, int files) {
  WebLists web(section, settings);
  for (const char* area : {"util", "games"}) {
    web.beginArea({area, "", "/files/", true, false});
    const int count = area[0] == 'u' ? files : 1;
    for (int i = 0; i < count; ++i) {
      web.writeEntry({"F.ZIP", "F.ZIP", "words", 1, 1, 1, WebEntry::Form::Dated, "01-01-70"},
                     false);
    }
    web.endArea(count, count);
  }
  web.finish();
}

TEST_F(WebListsTest, PagesThatDidNotChangeAreNotWrittenAgain) {
  // A rewritten file gets a new inode, while an untouched one keeps its own, so inode numbers show
  // which files were written again.
  auto inode = [&](const char* name) {
    struct stat status {};
    EXPECT_EQ(stat((dir / name).c_str(), &status), 0) << name;
    return status.st_ino;
  };
  writeSection(section, settings, 2);
  const auto util = inode("a-util.html");
  const auto games = inode("a-games.html");
  const auto names = inode("search-names.js");
  const auto words = inode("search-w.js");
  const auto empty = inode("search-q.js");
  const auto index = inode("index.html");
  // Only util changes, going from 2 files to 3.
  writeSection(section, settings, 3);
  EXPECT_NE(inode("a-util.html"), util);
  EXPECT_EQ(inode("a-games.html"), games);
  EXPECT_NE(inode("search-names.js"), names);
  EXPECT_NE(inode("search-w.js"), words);  // "words" is in one more file
  EXPECT_EQ(inode("search-q.js"), empty);  // no word begins with q
  EXPECT_NE(inode("index.html"), index);  // it tells when the section was generated
  EXPECT_NE(test::readFile(dir.path() / "a-util.html").find("<tr id=f3>"), std::string::npos);
}

// The same list is written once in each charset. Index 0 holds the code page 437 text and index 1
// the UTF-8 text.
TEST(ListCharsetTest, Utf8ListsAreTheCodePageListsCharacterForCharacter) {
  test::TempDir dir;
  test::writeFile(dir.path() / "header.txt", "\xC9\xCD\xBB Gr\x94\xE1" "e\r\n\tTab");
  std::string lists[2];
  for (const ListCharset charset : {ListCharset::Cp437, ListCharset::Utf8}) {
    const std::string path = dir / "list.txt";
    auto list = createList(path, {dir / "header.txt"}, ListKind::AllFiles, 7, charset);
    ASSERT_TRUE(list);
    list->file().write("\xBA box \xBA\n");
    ASSERT_TRUE(list->publish(false));
    lists[charset == ListCharset::Utf8] = test::readFile(path);
  }
  std::string converted;
  // Converting the code page list with control bytes kept must give exactly the UTF-8 list, tab
  // and CR included; the "\n" written comes out as "\r\n".
  appendCp437AsUtf8(converted, lists[0], ControlBytes::Keep);
  EXPECT_EQ(lists[1], converted);
  EXPECT_NE(lists[1].find("╔═╗ Größe\r\n\tTab"), std::string::npos);
  EXPECT_NE(lists[1].find("║ box ║\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zub
