// Tests of the argument tokenizer: tokens, quoting, capacity cuts, the backslash option, the
// rest-of-line argument and keywords.
#include "base/tokenizer.h"

#include <gtest/gtest.h>

namespace zub {
namespace {

// One row: a line, a capacity, the backslash option, the expected token, what should be left in
// the cursor, and whether a quoted blank should be reported.
struct TokenCase {
  const char* line;
  size_t capacity;
  bool appendBackslash;
  const char* token;
  const char* rest;  // what the cursor holds afterwards
  bool quotedBlank;
};

class ReadTokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(ReadTokenTest, ReadsOneTokenAndSkipsTheGapAfterIt) {
  const TokenCase& c = GetParam();
  std::string_view cursor = c.line;
  // The flag starts at the opposite of the expected value, so each row proves that readToken
  // writes it in both directions.
  bool quotedBlank = !c.quotedBlank;
  std::string token = readToken(cursor, c.capacity, TokenOptions{c.appendBackslash}, &quotedBlank);
  EXPECT_EQ(token, c.token) << c.line;
  EXPECT_EQ(cursor, c.rest) << c.line;
  EXPECT_EQ(quotedBlank, c.quotedBlank) << c.line;
}

// Blanks, tabs and newlines are skipped on both sides of a token, so the cursor ends on the next
// token or ends empty.
INSTANTIATE_TEST_SUITE_P(
    Plain, ReadTokenTest,
    testing::Values(TokenCase{"  \t\nFILE.ZIP  \t Some text", Unlimited, false, "FILE.ZIP",
                              "Some text", false},
                    TokenCase{"ONE\tTWO", Unlimited, false, "ONE", "TWO", false},
                    TokenCase{"ONE\nTWO", Unlimited, false, "ONE", "TWO", false},
                    TokenCase{"LAST", Unlimited, false, "LAST", "", false},
                    TokenCase{" \t ", Unlimited, false, "", "", false},
                    TokenCase{"", Unlimited, false, "", "", false}));

// Quotes may open in the middle of a token and are removed. A doubled quote inside quotes gives
// one quote, and a quoted tab becomes a space. The flag is set only by a blank inside quotes. A
// newline ends the token even inside quotes and is left out of the cursor. An unclosed quote runs
// to the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Quoting, ReadTokenTest,
    testing::Values(
        TokenCase{"\"C:\\My Files\\log.txt\" ; rest", Unlimited, false, "C:\\My Files\\log.txt",
                  "; rest", true},
        TokenCase{"ab\"c d\"ef gh", Unlimited, false, "abc def", "gh", true},
        TokenCase{"\"tab\there\" x", Unlimited, false, "tab here", "x", true},
        TokenCase{"\"say \"\"hi\"\"\" x", Unlimited, false, "say \"hi\"", "x", true},
        TokenCase{"\"\"\"\" x", Unlimited, false, "\"", "x", false},
        TokenCase{"a\"\"b c", Unlimited, false, "ab", "c", false},
        TokenCase{"\"quoted\" x", Unlimited, false, "quoted", "x", false},
        TokenCase{"\"\" x", Unlimited, false, "", "x", false},
        TokenCase{"\"open ended", Unlimited, false, "open ended", "", true},
        TokenCase{"\"a b\nc\" d", Unlimited, false, "a b", "c\" d", true}));

// The capacity keeps one place free, so capacity 5 keeps four characters and capacities 1 and 0
// keep none. The cut-off part of the token is still skipped, so the cursor reaches "next" in every
// row.
INSTANTIATE_TEST_SUITE_P(
    Capacity, ReadTokenTest,
    testing::Values(TokenCase{"ABCDEFGH next", 5, false, "ABCD", "next", false},
                    TokenCase{"\"AB CD EF\" next", 4, false, "AB ", "next", true},
                    TokenCase{"ABCD next", 5, false, "ABCD", "next", false},
                    TokenCase{"ABCD next", 1, false, "", "next", false},
                    TokenCase{"ABCD next", 0, false, "", "next", false}));

// A backslash is added unless the token is empty or already ends in a backslash or "/". With
// capacity 5 ("ABCD"), only three characters and the added backslash fit.
INSTANTIATE_TEST_SUITE_P(
    AppendBackslash, ReadTokenTest,
    testing::Values(TokenCase{"C:\\FILES x", Unlimited, true, "C:\\FILES\\", "x", false},
                    TokenCase{"C:\\FILES\\ x", Unlimited, true, "C:\\FILES\\", "x", false},
                    TokenCase{"/srv/files/ x", Unlimited, true, "/srv/files/", "x", false},
                    TokenCase{"\"\" x", Unlimited, true, "", "x", false},
                    // Room for the backslash.
                    TokenCase{"ABC x", 5, true, "ABC\\", "x", false},
                    // Full: the last character gives way to the backslash...
                    TokenCase{"ABCD x", 5, true, "ABC\\", "x", false},
                    TokenCase{"ABCDEFGH x", 5, true, "ABC\\", "x", false},
                    // ...or is dropped when a backslash already precedes it.
                    TokenCase{"AB\\DE x", 5, true, "AB\\", "x", false},
                    TokenCase{"C:\\FILES\\ x", 5, true, "C:\\", "x", false},
                    TokenCase{"ab/de x", 5, true, "ab/", "x", false},
                    TokenCase{"A x", 2, true, "\\", "x", false}));

// With the default arguments there is no capacity limit and no backslash. Once the cursor is
// empty, further reads give an empty token.
TEST(ReadTokenTest, ReadsSuccessiveTokensToTheEnd) {
  std::string_view cursor = "FILES.* *.BBS  \"A B\"";
  EXPECT_EQ(readToken(cursor), "FILES.*");
  EXPECT_EQ(readToken(cursor), "*.BBS");
  EXPECT_EQ(readToken(cursor), "A B");
  EXPECT_TRUE(cursor.empty());
  EXPECT_EQ(readToken(cursor), "");
}

// The flag is written by each call, so a later plain token clears an earlier true.
TEST(ReadTokenTest, ReportsOnlyBlanksInsideQuotes) {
  std::string_view cursor = "\"a b\" plain";
  bool quotedBlank = false;
  readToken(cursor, Unlimited, {}, &quotedBlank);
  EXPECT_TRUE(quotedBlank);
  readToken(cursor, Unlimited, {}, &quotedBlank);
  EXPECT_FALSE(quotedBlank);
}

// One line, a capacity, and the text that readText should return.
struct TextCase {
  const char* line;
  size_t capacity;
  const char* text;
};

class ReadTextTest : public testing::TestWithParam<TextCase> {};

// Whatever the line holds, readText uses up the whole cursor.
TEST_P(ReadTextTest, TakesTheRestOfTheLine) {
  const TextCase& c = GetParam();
  std::string_view cursor = c.line;
  EXPECT_EQ(readText(cursor, c.capacity), c.text) << c.line;
  EXPECT_TRUE(cursor.empty()) << c.line;
}

// Trailing blanks and the newline are trimmed. When the text opens with a quote, only the quoted
// part is kept and the words after it are dropped. Capacity 4 keeps three characters, again
// leaving one place free.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextTest,
    testing::Values(TextCase{"  Files for \"all\" callers \t \n", Unlimited,
                             "Files for \"all\" callers"},
                    TextCase{" \"Quoted  text\" ignored after", Unlimited, "Quoted  text"},
                    TextCase{"\"say \"\"hi\"\"\"", Unlimited, "say \"hi\""},
                    TextCase{"abcdef", 4, "abc"}, TextCase{"\"abcdef\" x", 4, "abc"},
                    TextCase{"ab  ", 4, "ab"}, TextCase{"   ", Unlimited, ""},
                    TextCase{"", Unlimited, ""}));

// A keyword ends at the first blank, and the blanks after it are consumed.
TEST(ReadKeywordTest, TakesTheFirstWordAndSkipsTheBlanksAfterIt) {
  std::string_view cursor = "  StatusLog   \"C:\\My Log\\zub.log\"";
  EXPECT_EQ(readKeyword(cursor), "StatusLog");
  EXPECT_EQ(cursor, "\"C:\\My Log\\zub.log\"");
  // Double quotes are ordinary characters in a keyword.
  EXPECT_EQ(readKeyword(cursor), "\"C:\\My");
  EXPECT_EQ(cursor, "Log\\zub.log\"");
}

// A line of blanks alone leaves both the keyword and the cursor empty.
TEST(ReadKeywordTest, EmptyLineGivesEmptyKeyword) {
  std::string_view cursor = "    ";
  EXPECT_EQ(readKeyword(cursor), "");
  EXPECT_TRUE(cursor.empty());
}

// Only 255 characters are kept, yet the rest of the long word is skipped, so the cursor lands on
// "arg".
TEST(ReadKeywordTest, CutsLongKeywordsTo255Characters) {
  std::string line(300, 'K');
  line += " arg";
  std::string_view cursor = line;
  EXPECT_EQ(readKeyword(cursor), std::string(255, 'K'));
  EXPECT_EQ(cursor, "arg");
}

}  // namespace
}  // namespace zub
