// Tests of the wildcard match, pattern lists and path-text helpers.
#include "base/path_utils.h"

#include <gtest/gtest.h>

namespace zub {
namespace {

// One row: a name, the pattern it is tested against, and whether wildMatch should accept it.
struct WildCase {
  const char* name;
  const char* pattern;
  bool matches;
};

class WildMatchTest : public testing::TestWithParam<WildCase> {};

// Each row runs as its own test, and the failure message shows both the name and the pattern.
TEST_P(WildMatchTest, MatchesInOneForwardPass) {
  const WildCase& c = GetParam();
  EXPECT_EQ(wildMatch(c.name, c.pattern), c.matches) << c.name << " vs " << c.pattern;
}

// The rows that show the single pass are "BANANA.ZIP" and "ARCHIVE.TAR.GZ". In the first, "*"
// takes only "B" and stops at the first "A", which leaves "NANA.ZIP" against ".ZIP", so the match
// fails. In the second, "*" stops at the first ".", which leaves "TAR.GZ" against "GZ".
INSTANTIATE_TEST_SUITE_P(
    Cases, WildMatchTest,
    testing::Values(
        // A trailing "*" takes anything, also nothing.
        WildCase{"BBS", "BBS*", true}, WildCase{"BBSLIST.ZIP", "BBS*", true},
        WildCase{"BBLIST.ZIP", "BBS*", false},
        // Unused trailing "?" stand for nothing; inner ones need a character.
        WildCase{"A", "??", true}, WildCase{"FILE", "FILE?", true},
        WildCase{"ABC", "A?C", true}, WildCase{"AC", "A?C", false},
        WildCase{"ABCD", "A?C", false},
        // An unused "." before the wildcards is skipped, nothing else is.
        WildCase{"ZIP", "*.ZIP", false}, WildCase{"FILE", "*.*", true},
        WildCase{"FILE.TXT", "*.*", true}, WildCase{"FILE", "FILE.*", true},
        WildCase{"FILE", "FILE.", true}, WildCase{"FILE", "FILE.T", false},
        WildCase{"FILES.BBS", "*.BBS", true}, WildCase{"FILES.BAK", "*.BBS", false},
        WildCase{"FILES.BAK", "FILES.*", true},
        // "*" stops at the first equal character and never backtracks.
        WildCase{"BANANA.ZIP", "*A.ZIP", false}, WildCase{"A.ZIP", "*A.ZIP", true},
        WildCase{"ARCHIVE.TAR.GZ", "*.GZ", false},
        // Wildcards right after "*" consume characters before the search.
        WildCase{"XAB", "*?B", true}, WildCase{"AB", "*??B", false},
        // Letters compare without regard to case; other characters exactly.
        WildCase{"bbslist.zip", "BBS*.ZIP", true}, WildCase{"FILE_1", "file_1", true},
        WildCase{"FILE-1", "FILE_1", false},
        // Empty names and patterns.
        WildCase{"", "*", true}, WildCase{"", "", true}, WildCase{"A", "", false},
        WildCase{"", "A", false}));

// A name matches the list when any single pattern matches it, so an empty list never matches.
TEST(MatchesAnyTest, UsesWildcardsForNames) {
  EXPECT_TRUE(matchesAny("UTIL", {"GAMES", "UT*"}));
  EXPECT_FALSE(matchesAny("UTIL", {"GAMES", "NEWS*"}));
  EXPECT_FALSE(matchesAny("UTIL", {}));
}

// A name in angle brackets is compared whole against each entry, without case. Neither "*" nor
// "<CD*" reaches it, but "<cdrom>" does.
TEST(MatchesAnyTest, ComparesPseudoNamesWholeWithoutWildcards) {
  EXPECT_FALSE(matchesAny("<CDROM>", {"*"}));
  EXPECT_FALSE(matchesAny("<CDROM>", {"<CD*"}));
  EXPECT_TRUE(matchesAny("<CDROM>", {"UTIL", "<cdrom>"}));
  EXPECT_FALSE(matchesAny("<CDROM>", {"<DUPES>"}));
}

// One path, with the results of defaultExtension and of replaceExtension when both are given
// ".IDX".
struct ExtensionCase {
  const char* path;
  const char* withDefault;
  const char* replaced;
};

class ExtensionTest : public testing::TestWithParam<ExtensionCase> {};

// Only a dot after the last separator counts as an extension. A dot in "A.B" is part of the
// directory, so both calls add ".IDX" to "FAREA". A bare trailing dot is kept by defaultExtension
// but replaced by replaceExtension.
TEST_P(ExtensionTest, AddsOrReplacesOnlyTheLastComponentsExtension) {
  const ExtensionCase& c = GetParam();
  EXPECT_EQ(defaultExtension(c.path, ".IDX"), c.withDefault);
  EXPECT_EQ(replaceExtension(c.path, ".IDX"), c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionTest,
    testing::Values(ExtensionCase{"FAREA.DAT", "FAREA.DAT", "FAREA.IDX"},
                    ExtensionCase{"FAREA", "FAREA.IDX", "FAREA.IDX"},
                    ExtensionCase{"C:\\A.B\\FAREA", "C:\\A.B\\FAREA.IDX", "C:\\A.B\\FAREA.IDX"},
                    ExtensionCase{"/srv/a.b/farea", "/srv/a.b/farea.IDX", "/srv/a.b/farea.IDX"},
                    ExtensionCase{"C:\\MAX\\FAREA.OLD.DAT", "C:\\MAX\\FAREA.OLD.DAT",
                                  "C:\\MAX\\FAREA.OLD.IDX"},
                    ExtensionCase{"FAREA.", "FAREA.", "FAREA.IDX"},
                    ExtensionCase{"", ".IDX", ".IDX"}));

// One path, with the directory part and the file-name part that are expected from it.
struct SplitCase {
  const char* path;
  const char* directory;
  const char* fileName;
};

class SplitPathTest : public testing::TestWithParam<SplitCase> {};

// In every row, directory plus file name gives back the whole path, because the directory keeps
// its separator or colon. "C:\A:B" splits at the backslash, because a separator comes before a
// colon. A path ending in a separator has an empty file name.
TEST_P(SplitPathTest, SplitsAtLastSeparatorElseFirstColon) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(directoryPart(c.path), c.directory);
  EXPECT_EQ(fileNamePart(c.path), c.fileName);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitPathTest,
                         testing::Values(SplitCase{"C:\\FILES\\NEWS.ZIP", "C:\\FILES\\", "NEWS.ZIP"},
                                         SplitCase{"/srv/files/news.zip", "/srv/files/", "news.zip"},
                                         SplitCase{"C:\\MAX\\/FILES.BBS", "C:\\MAX\\/", "FILES.BBS"},
                                         SplitCase{"C:NEWS.ZIP", "C:", "NEWS.ZIP"},
                                         SplitCase{"C:\\A:B", "C:\\", "A:B"},
                                         SplitCase{"NEWS.ZIP", "", "NEWS.ZIP"},
                                         SplitCase{"C:\\FILES\\", "C:\\FILES\\", ""},
                                         SplitCase{"", "", ""}));

}  // namespace
}  // namespace zub
