// Tests of the access-class file, the parsing of a class with keys, and access-control strings.
#include "maxdata/access_classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "board_files.h"
#include "fixture_paths.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::Damage;
using test::putWord;

using test::ClassSpec;
using test::TempDir;
using test::writeFile;

// Keys 1 to 8 take bits 0 to 7 and A to X take bits 8 to 31, so Y, Z, 0 and 9 are no keys.
constexpr KeySet Key1 = 1u << 0;
constexpr KeySet Key8 = 1u << 7;
constexpr KeySet KeyA = 1u << 8;
constexpr KeySet KeyB = 1u << 9;
constexpr KeySet KeyC = 1u << 10;
constexpr KeySet KeyX = 1u << 31;

// Records are read at the size the file's header gives, and level 65535 still fits.
TEST(AccessClassTableTest, ReadsTheUnixPortFileSteppingByItsRecordSize) {
  AccessClassTable table;
  ASSERT_TRUE(table.load(test::unixFixtureDir() + "access"));
  struct Expected {
    uint16_t level;
    char key;
    const char* name;
    const char* alias;
  };
  const Expected expected[] = {{0, 'T', "Transient", "Twit"},
                               {30, 'N', "Normal", ""},
                               {50, 'P', "Privil", "Privileged"},
                               {100, 'S', "Sysop", "Boss"},
                               {65535, 'H', "Hidden", ""}};
  ASSERT_EQ(table.size(), std::size(expected));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table.at(i).level, expected[i].level) << i;
    EXPECT_EQ(table.at(i).key, expected[i].key) << i;
    EXPECT_EQ(table.at(i).name, expected[i].name) << i;
    EXPECT_EQ(table.at(i).alias, expected[i].alias) << i;
  }
  // levelOf matches class names and aliases in any letter case, and gives nullopt when none
  // matches.
  EXPECT_EQ(table.levelOf("twit"), 0);
  EXPECT_EQ(table.levelOf("PRIVILEGED"), 50);
  EXPECT_EQ(table.levelOf("boss"), 100);
  EXPECT_EQ(table.levelOf("Clerk"), std::nullopt);
  // An empty alias is no alias.
  EXPECT_EQ(table.levelOf(""), std::nullopt);
}

// Each ClassSpec is level, key, name and alias.
std::vector<ClassSpec> exampleClasses() {
  return {{10, 'T', "Twit", ""}, {30, 'N', "Normal", ""}, {50, 'C', "Clerk", "C"},
          {100, 'S', "Sysop", ""}};
}

// load adds ".DAT" to a name with no extension. The fifth class repeats "Twit" and uses "Normal"
// as its alias, yet levelOf finds the earlier classes, 10 and 30.
TEST(AccessClassTableTest, ReadsTheDosLayoutAndTakesTheFirstClassOfAName) {
  TempDir dir;
  auto classes = exampleClasses();
  classes.push_back({200, 'D', "Twit", "Normal"});
  writeFile(dir / "ACCESS.DAT", test::accessClassFile(classes));
  AccessClassTable table;
  ASSERT_TRUE(table.load(dir / "ACCESS"));
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table.at(2).name, "Clerk");
  EXPECT_EQ(table.at(2).alias, "C");
  EXPECT_EQ(table.at(4).level, 200);
  EXPECT_EQ(table.levelOf("TWIT"), 10);
  EXPECT_EQ(table.levelOf("normal"), 30);
  EXPECT_EQ(table.levelOf("c"), 50);
}

TEST(AccessClassTableTest, LoadsANameWithAnExtensionUnchanged) {
  TempDir dir;
  writeFile(dir / "CLASSES.BIN", test::accessClassFile(exampleClasses()));
  AccessClassTable table;
  EXPECT_TRUE(table.load(dir / "CLASSES.BIN"));
  // A failed load empties a table that an earlier load filled.
  EXPECT_FALSE(table.load(dir / "CLASSES"));
  EXPECT_EQ(table.size(), 0u);
}

class DamagedAccessFileTest : public testing::TestWithParam<Damage> {};

// Each Damage breaks a valid file in one way. From the cases, the header words at 4, 6 and 8 are
// the first record's offset, the count and the record size. Each failure leaves the table empty.
TEST_P(DamagedAccessFileTest, FailsToLoad) {
  TempDir dir;
  std::string file = test::accessClassFile(exampleClasses());
  GetParam().apply(file);
  writeFile(dir / "ACCESS.DAT", file);
  AccessClassTable table;
  EXPECT_FALSE(table.load(dir / "ACCESS")) << GetParam().what;
  EXPECT_EQ(table.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedAccessFileTest,
    testing::Values(
        Damage{"empty", [](std::string& f) { f.clear(); }},
        Damage{"shorter than the header", [](std::string& f) { f.resize(11); }},
        Damage{"wrong signature", [](std::string& f) { f[3] = 0; }},
        Damage{"count beyond the file", [](std::string& f) { putWord(f, 6, 5); }},
        Damage{"first record beyond the file", [](std::string& f) { putWord(f, 4, 0xFFFF); }},
        Damage{"record size beyond the file", [](std::string& f) { putWord(f, 8, 0x4000); }},
        Damage{"heap longer than the file", [](std::string& f) { f.pop_back(); }},
        Damage{"records too small for their fields",
               [](std::string& f) {
                 // One record of 8 bytes is too small to hold a class's fields.
                 putWord(f, 6, 1);
                 putWord(f, 8, 8);
               }},
        Damage{"name beyond the heap", [](std::string& f) { putWord(f, 12 + 4, 0x0100); }},
        // "Sysop" is the last text of the heap, which ends with its NUL.
        Damage{"last name unterminated", [](std::string& f) { f.back() = 'X'; }}));

TEST(AccessClassTableTest, AMissingFileFailsAndAnEmptyTableKnowsNoClass) {
  TempDir dir;
  AccessClassTable table;
  EXPECT_FALSE(table.load(dir / "ACCESS"));
  EXPECT_EQ(table.levelOf("Normal"), std::nullopt);
  // A file with no classes loads, and its table is empty.
  writeFile(dir / "EMPTY.DAT", test::accessClassFile({}));
  EXPECT_TRUE(table.load(dir / "EMPTY"));
  EXPECT_EQ(table.size(), 0u);
}

// The example classes: Twit 10, Normal 30, Clerk 50 (alias C), Sysop 100.
class AccessTest : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_ / "ACCESS.DAT", test::accessClassFile(exampleClasses()));
    ASSERT_TRUE(table_.load(dir_ / "ACCESS"));
  }
  TempDir dir_;
  AccessClassTable table_;
};

struct AccessCase {
  const char* acs;
  uint16_t level;
  KeySet keys;
  bool allowed;
};

// A bare class or number grants at or above its level, an operator compares with it, and "=c" uses
// Clerk's alias. "/" lists required keys and "!" forbidden ones. "&" binds tighter than "|". An
// empty term or alternative at the start or in the middle denies, while one at the end changes
// nothing.
TEST_F(AccessTest, DecidesEachAccessControlString) {
  // A term is cut to 159 characters, an alternative to 511.
  const std::string longKeys = "Normal/" + std::string(152, 'A');  // 159 characters
  const std::string longAlternative = "Normal&Normal/" + std::string(497, '1');  // 511
  const std::string cutKey = longKeys + "Z";
  const std::string cutTerm = longAlternative + "9";
  const std::string cutAlternative = longAlternative + "&Sysop";
  const AccessCase cases[] = {
      // Class names, numbers and operators.
      {"Normal", 30, 0, true},
      {"Clerk", 30, 0, false},
      {">Normal", 30, 0, false},
      {"<=Clerk", 30, 0, true},
      {"30", 30, 0, true},
      {"=c", 30, 0, false},
      {"=c", 50, 0, true},
      {"normal", 30, 0, true},
      {"=Normal", 30, 0, true},
      {"<Normal", 10, 0, true},
      {"<Normal", 30, 0, false},
      {">=Normal", 30, 0, true},
      {">=Normal", 10, 0, false},
      {"<>Normal", 30, 0, false},
      {"<>Normal", 50, 0, true},
      {"!=Normal", 100, 0, true},
      {"0", 0, 0, true},
      {"65535", 65535, 0, true},
      {"65535", 65534, 0, false},
      // Keys.
      {"Normal/A1", 30, KeyA | Key1, true},
      {"Normal/a1", 30, KeyA | Key1, true},
      {"Normal/AB", 30, KeyA | Key1, false},
      {"Normal/!A", 30, KeyA | Key1, false},
      {"Normal/!B", 30, KeyA | Key1, true},
      {"Normal/8X", 30, Key8 | KeyX, true},
      {"Normal/X", 30, KeyA, false},
      {"Normal/1!C", 30, Key1 | KeyC, false},
      {"Clerk/A", 100, KeyA, true},
      // Alternatives and terms.
      {"Sysop|Normal", 30, 0, true},
      {"|Normal", 30, 0, false},
      {"Sysop||Normal", 30, 0, false},
      {"Normal||Sysop", 30, 0, true},
      {"Sysop|", 30, 0, false},
      {"Normal|", 30, 0, true},
      {"Normal&!=Clerk", 30, 0, true},
      {"Normal&!=Clerk", 50, 0, false},
      {"Normal&&Twit", 30, 0, false},
      {"Normal&", 30, 0, true},
      {"&Normal", 30, 0, false},
      {"Twit&<Clerk|Sysop", 30, 0, true},
      {"Twit&<Clerk|Sysop", 50, 0, false},
      {"Twit&<Clerk|Sysop", 100, 0, true},
      // Terms that never grant.
      {"NoAccess", 65535, 0xFFFFFFFF, false},
      {"noaccess", 100, 0, false},
      {"name=Joe Caller|Normal", 30, 0, true},
      {"Name=Joe Caller", 100, 0, false},
      {"ALIAS=Joe", 100, 0, false},
      {"=>Normal", 100, 0, false},
      {"!Normal", 100, 0, false},
      {"==Normal", 30, 0, false},
      {"<>=Normal", 100, 0, false},
      {">", 100, 0, false},
      {"Normal/Z", 30, 0, false},
      {"Normal/9", 30, 0, false},
      {"Normal/ A", 30, KeyA, false},
      {"65536", 65535, 0, false},
      {"30x", 30, 0, false},
      {"Clerks", 100, 0, false},
      {"", 65535, 0xFFFFFFFF, false},
      // Blanks are part of the names and keys: neither alternative is well formed.
      {"Normal/A | Sysop", 100, KeyA, false},
      {cutKey.c_str(), 30, KeyA, true},
      {cutTerm.c_str(), 30, Key1, true},
      {cutAlternative.c_str(), 30, Key1, true},
  };
  for (const AccessCase& c : cases) {
    EXPECT_EQ(checkAccess(c.acs, c.level, c.keys, table_), c.allowed)
        << "\"" << c.acs << "\" level " << c.level << " keys " << c.keys;
  }
}

struct PrivilegeCase {
  const char* text;
  bool allowForbidden;
  std::optional<ClassAndKeys> expected;
};

// A class is a name, an alias or a number from 0 to 65535, where leading zeros are fine, and may
// be followed by "/" and keys. Forbidden keys are accepted only with allowForbidden. A trailing
// blank, an unknown key or an empty class fails.
TEST_F(AccessTest, ParsesAClassWithKeys) {
  const PrivilegeCase cases[] = {
      {"Normal", false, ClassAndKeys{30, 0, 0}},
      {"sysop/a1", false, ClassAndKeys{100, KeyA | Key1, 0}},
      {"c/X8", false, ClassAndKeys{50, KeyX | Key8, 0}},
      {"65535", false, ClassAndKeys{65535, 0, 0}},
      {"00042/B", false, ClassAndKeys{42, KeyB, 0}},
      {"Normal/", false, ClassAndKeys{30, 0, 0}},
      {"Normal/!A", true, ClassAndKeys{30, 0, KeyA}},
      {"Normal/A!B1", true, ClassAndKeys{30, KeyA | Key1, KeyB}},
      {"Normal/!A", false, std::nullopt},
      {"65536", false, std::nullopt},
      {"99999999999999999999", false, std::nullopt},
      {"30 ", false, std::nullopt},
      {"Normal/Y", false, std::nullopt},
      {"Normal/0", false, std::nullopt},
      {"Nobody", false, std::nullopt},
      {"", false, std::nullopt},
      {"/A", false, std::nullopt},
      {"Normal ", false, std::nullopt},
  };
  for (const PrivilegeCase& c : cases) {
    auto parsed = parseClassAndKeys(c.text, table_, c.allowForbidden);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << "\"" << c.text << "\"";
    if (!parsed) continue;
    EXPECT_EQ(parsed->level, c.expected->level) << c.text;
    EXPECT_EQ(parsed->required, c.expected->required) << c.text;
    EXPECT_EQ(parsed->forbidden, c.expected->forbidden) << c.text;
  }
}

TEST(AccessClassNameTest, TheClassPartIsCutTo79Characters) {
  TempDir dir;
  const std::string name(79, 'L');
  writeFile(dir / "ACCESS.DAT", test::accessClassFile({{70, 'L', name, ""}}));
  AccessClassTable table;
  ASSERT_TRUE(table.load(dir / "ACCESS"));
  // The name fills the 79 characters, so "TAIL" is cut away while the keys after "/" are still
  // read; checkAccess cuts "MORE" the same way.
  auto parsed = parseClassAndKeys(name + "TAIL/A", table, false);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->level, 70);
  EXPECT_EQ(parsed->required, KeyA);
  EXPECT_TRUE(checkAccess(name + "MORE", 70, 0, table));
}

}  // namespace
}  // namespace zub
