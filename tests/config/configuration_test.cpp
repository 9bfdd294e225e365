// The configuration reader: line cleaning, the global statements and their defaults, list
// sections, announcement areas with the template record, the board's files at the first
// ListPriv, the Squish lookups at the end, and every fatal message with its exit code.
#include "config/configuration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/dates.h"
#include "base/fatal_exit.h"
#include "maxdata/board_files.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace zub {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Each case gives the text, the value parseNetAddress must return and the address it must leave.
// The value is the count of characters read, leading blanks included, or NotAnAddress. For
// example, "  1:2/3.4 rest" returns 9: two blanks plus the seven characters of "1:2/3.4".
// "\t1:2/3@fidonet" returns 6 and stops before '@'. The zone 65537 is expected back as 1, that is
// 65537 − 65536. A failing case must leave the address exactly as it was.
TEST(ParseNetAddress, ReadsZoneNetNodeAndPoint) {
  struct Case {
    const char* text;
    int length;
    NetAddress address;
  };
  // All four parts are 7, so a failing parse that wrote any part of the address is caught.
  const NetAddress untouched{7, 7, 7, 7};
  const Case cases[] = {
      {"2:331/100", 9, {2, 331, 100, 0}},
      {"  1:2/3.4 rest", 9, {1, 2, 3, 4}},
      {"\t1:2/3@fidonet", 6, {1, 2, 3, 0}},
      {"1:2/3\n", 5, {1, 2, 3, 0}},
      {"65537:1/1", 9, {1, 1, 1, 0}},
      {"1:2/3.", NotAnAddress, untouched},
      {"1:2/3x", NotAnAddress, untouched},
      {"1:2/3,", NotAnAddress, untouched},
      {"1:2", NotAnAddress, untouched},
      {"1:/3", NotAnAddress, untouched},
      {"a:2/3", NotAnAddress, untouched},
      {"-1:2/3", NotAnAddress, untouched},
      {"", NotAnAddress, untouched},
  };
  for (const Case& c : cases) {
    // Reset before every call, so each failing case checks against the starting value and not
    // against an earlier result.
    NetAddress address = untouched;
    EXPECT_EQ(parseNetAddress(c.text, address), c.length) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

// A board in a temporary directory (parameter file max.prm naming the access classes Twit 10,
// Normal 30, Clerk 50 alias C, Sysop 100), and a reader of configuration texts that keeps what
// reached standard output and the exit code.
class ConfigurationTest : public ::testing::Test {
 protected:
  // MAXIMUS is removed so the board path comes only from a MaxPrm statement, unless a test sets
  // the variable itself. The parameter file names dir/access as the access file, and access.dat is
  // written beside it with the four classes.
  void SetUp() override {
    unsetenv("MAXIMUS");
    test::ParameterSpec spec;
    spec.systemPath = dir / "";
    spec.accessFileName = dir / "access";
    writeFile(dir / "max.prm", test::dosParameterFile(spec));
    writeFile(dir / "access.dat", test::accessClassFile({{10, 0, "Twit", ""},
                                                         {30, 0, "Normal", ""},
                                                         {50, 0, "Clerk", "C"},
                                                         {100, 0, "Sysop", ""}}));
  }

  // Reading a configuration changes process-wide state: the status log, the drive mappings, the
  // date style set by DateFormat, and MAXIMUS set by some tests. All of it is undone here so the
  // next test starts from scratch.
  void TearDown() override {
    closeStatusLog();
    clearDriveMappings();
    setGlobalDateStyle(0);
    unsetenv("MAXIMUS");
  }

  // code stays ExitNormal unless a FatalExit is caught. In that case config stays empty.
  struct Outcome {
    int code = ExitNormal;
    std::string out;
    std::optional<Configuration> config;
  };

  // Reads the configuration file `name`.
  Outcome readNamed(const std::string& name) {
    // readConfiguration fills these two, and one test calls read several times, so they are reset
    // before every read.
    parameters = ParameterFile();
    accessClasses = AccessClassTable();
    Outcome outcome;
    // All messages, fatal ones included, go to standard output. Capture starts before the try and
    // ends after the catch, so the text is kept whether or not the read throws.
    testing::internal::CaptureStdout();
    try {
      outcome.config = readConfiguration(name, parameters, accessClasses);
    } catch (const FatalExit& fatal) {
      outcome.code = fatal.code();
    }
    outcome.out = testing::internal::GetCapturedStdout();
    return outcome;
  }

  // Reads `text` as the configuration file.
  Outcome read(const std::string& text) {
    // Every read overwrites the same zub.cfg, so the cases of a loop do not see each other's text.
    writeFile(dir / "zub.cfg", text);
    return readNamed(dir / "zub.cfg");
  }

  // Reads `text` after the MaxPrm statement and before a ListPriv Normal; the read must succeed.
  Configuration readWithSection(const std::string& globals, const std::string& rest = "") {
    // The globals come before the first ListPriv, where global statements are accepted. The rest
    // belongs to the Normal section or to later sections.
    Outcome outcome = read(globals + maxPrm() + "ListPriv Normal\n" + rest);
    EXPECT_EQ(outcome.code, ExitNormal) << outcome.out;
    EXPECT_TRUE(outcome.config) << outcome.out;
    lastOut = outcome.out;
    // On a failed read a default Configuration comes back, so the test reaches its expectations
    // and reports failures instead of dereferencing an empty optional.
    return outcome.config ? std::move(*outcome.config) : Configuration{};
  }

  // The board path is given without an extension. The fatal cases show ".PRM" being added to such
  // a name, while "garbage.prm" is used as written.
  std::string maxPrm() const { return "MaxPrm " + (dir / "max") + "\n"; }

  TempDir dir;
  ParameterFile parameters;
  AccessClassTable accessClasses;
  // Output of the last readWithSection, for tests that check the messages of a successful read.
  std::string lastOut;
};

TEST_F(ConfigurationTest, FatalConditionsGiveTheirMessageAndExitCode) {
  // A parameter file whose access file is dir/gone, which is never written. The message therefore
  // names gone and its host file gone.DAT.
  writeFile(dir / "noaccess.prm", test::dosParameterFile({0, "", dir / "gone", "", ""}));
  writeFile(dir / "garbage.prm", "not a parameter file");
  // Drive C: is mapped to this empty directory, so C:\MAX\MAX becomes dir/c/MAX/MAX.PRM, which
  // does not exist.
  std::filesystem::create_directory(dir / "c");
  // An area line comes before the Address line here, which the Squish reader rejects as a whole.
  writeFile(dir / "noaddress.sq", "EchoArea OTHER /msg/other\nAddress 1:1/1\n");
  // A valid start, so each case using it fails only at the statement that follows.
  const std::string section = maxPrm() + "ListPriv Normal\n";
  struct Case {
    std::string text;
    std::string out;
    int code;
  };
  // With no text at all, the missing list comes first. "WrapCol 80" sets only the left margin,
  // against the default right margin 79. "40 40" shows that equal margins also fail. A path given
  // to AreaPath is reported with a trailing backslash. For AreaTag, the tag is named instead. The
  // Squish errors arise at the end, after the section has been read.
  const Case cases[] = {
      {"", "No List defined !\n", ExitConfigError},
      {"ListPriv Normal\n", "MAXIMUS env. var. or MaxPrm cfg statement is required !\n",
       ExitConfigError},
      // The message names the board's path; the line under it the host path and the reason.
      {"MaxPrm " + (dir / "nothere") + "\nListPriv Normal\n",
       "Cannot read " + (dir / "nothere") + "\n  " + (dir / "nothere.PRM") +
           ": No such file or directory\n",
       ExitBoardDataUnreadable},
      {"MaxPrm " + (dir / "noaccess") + "\nListPriv Normal\n",
       "Cannot read " + (dir / "gone") + "\n  " + (dir / "gone.DAT") +
           ": No such file or directory\n",
       ExitBoardDataUnreadable},
      {"MaxPrm " + (dir / "garbage.prm") + "\nListPriv Normal\n",
       "Cannot read " + (dir / "garbage.prm") + "\n  " + (dir / "garbage.prm") +
           ": not a parameter file of the board\n",
       ExitBoardDataUnreadable},
      {"DriveMap C: " + (dir / "c") + "\nMaxPrm C:\\MAX\\MAX\nListPriv Normal\n",
       "Cannot read C:\\MAX\\MAX\n  " + (dir / "c/MAX/MAX.PRM") +
           ": No such file or directory\n",
       ExitBoardDataUnreadable},
      {"MaxPrm D:\\MAX\\MAX\nListPriv Normal\n",
       "Cannot read D:\\MAX\\MAX\n  drive D: has no DriveMap\n", ExitBoardDataUnreadable},
      {maxPrm() + "ListPriv Normal/!A\n", "Invalid ACS \"Normal/!A\" in ListPriv !\n",
       ExitConfigError},
      {maxPrm() + "ListPriv Nobody\n", "Invalid ACS \"Nobody\" in ListPriv !\n",
       ExitConfigError},
      {"WrapCol 40 40\n",
       "\nError in global WrapCol statement:\nCannot use right margin lower than left margin !\n",
       ExitConfigError},
      {"WrapCol 80\n",
       "\nError in global WrapCol statement:\nCannot use right margin lower than left margin !\n",
       ExitConfigError},
      {section + "WrapCol 50 10\n",
       "\nError in local WrapCol statement:\nCannot use right margin lower than left margin !\n",
       ExitConfigError},
      {section + "AreaPath   ; no path\n", "Cfg Error: AreaPath\n", ExitConfigError},
      {section + "AreaTag\t\n", "Cfg Error: AreaTag\n", ExitConfigError},
      {section + "FromNode 1:1/1\nAreaTag FOO\n",
       "Error: Cannot find \"SquishCfg\" before \"AreaTag\"\n", ExitConfigError},
      {section + "AreaPath C:\\MSGS\\ANN\n", "Error: Missing FromNode for C:\\MSGS\\ANN\\\n",
       ExitConfigError},
      {section + "AreaTag ECHO C:\\MSGS\\ECHO -$\n", "Error: Missing FromNode for ECHO\n",
       ExitConfigError},
      {"StatusLog " + (dir / "no/such/zub.log") + "\n",
       "\nError opening " + (dir / "no/such/zub.log") + " !\n  " + (dir / "no/such/zub.log") +
           ": No such file or directory\n\n",
       ExitStatusLogOpen},
      {"SquishCfg " + (dir / "none.sq") + "\n" + section,
       "Error: cannot access Squish configuration file(s)\n  " + (dir / "none.sq") +
           ": No such file or directory\n",
       ExitConfigError},
      {"SquishCfg " + (dir / "noaddress.sq") + "\n" + section + "FromNode 1:1/1\nAreaTag FOO\n",
       "Error in Squish configuration: cannot find Address before Area definitions\n",
       ExitConfigError},
  };
  // Each case is a separate read of a fresh zub.cfg, with its own capture of the output.
  for (const Case& c : cases) {
    const Outcome outcome = read(c.text);
    EXPECT_EQ(outcome.code, c.code) << c.text;
    EXPECT_EQ(outcome.out, c.out) << c.text;
  }
  // Naming a configuration file that does not exist is a separate fatal exit, with blank lines
  // around the message.
  const Outcome missing = readNamed(dir / "nothere.cfg");
  EXPECT_EQ(missing.code, ExitConfigMissing);
  EXPECT_EQ(missing.out, "\n" + (dir / "nothere.cfg") + " not found !\n\n");
}

TEST_F(ConfigurationTest, DefaultsOfTheSettingsAndOfASection) {
  // Only MaxPrm and one ListPriv Normal, so every value checked below is a default, and nothing is
  // printed.
  const Configuration config = readWithSection("");
  EXPECT_EQ(lastOut, "");
  const GlobalSettings& s = config.settings;
  EXPECT_FALSE(s.squishCfg);
  EXPECT_EQ(s.maxPrm, dir / "max");
  EXPECT_FALSE(s.compressCfg);
  EXPECT_FALSE(s.builtinArchives);
  EXPECT_EQ(s.files, 0);
  EXPECT_EQ(s.dateFormat, DateFormatUsa);
  // -1 here differs from a bare WrapCol, which gives 0 (see the WrapCol test).
  EXPECT_EQ(s.wrapLeft, -1);
  EXPECT_EQ(s.wrapRight, 79);
  EXPECT_EQ(s.multiLineDescColumn, -1);
  EXPECT_EQ(s.multiLineDescChar, ' ');
  EXPECT_FALSE(s.fbCompile);
  EXPECT_EQ(s.fileBaseFlags, 0);
  // The default 12288 applies only when there is no MsgSize line at all. A bare MsgSize gives
  // 8192.
  EXPECT_EQ(s.msgSize, 12288);
  EXPECT_FALSE(s.adoptAnnounce);
  EXPECT_FALSE(s.adoptUpperCase);
  // Catalogue files are protected even with empty exclusion lists.
  EXPECT_EQ(s.adoptExclude, (StringList{"FILES.*", "*.BBS"}));
  EXPECT_EQ(s.killOrphansExclude, (StringList{"FILES.*", "*.BBS"}));
  EXPECT_TRUE(s.adopt.empty());
  EXPECT_TRUE(s.descStart.empty());

  ASSERT_EQ(config.sections.size(), 1u);
  const ListSection& section = config.sections[0];
  // 30 is the level of the access class Normal in the access.dat written by SetUp.
  EXPECT_EQ(section.privLevel, 30);
  EXPECT_EQ(section.privKeys, 0u);
  EXPECT_EQ(section.wrapLeft, -1);
  EXPECT_EQ(section.wrapRight, 79);
  EXPECT_EQ(section.newDays, 30);
  EXPECT_EQ(section.okMode, OkWildcard);
  EXPECT_FALSE(section.allFilesPath);
  EXPECT_TRUE(section.listAreas.empty());
  EXPECT_TRUE(config.areas.empty());
  EXPECT_FALSE(config.settings.echoTossLog);
  // The access file name is kept as the parameter file gives it, without an extension.
  EXPECT_EQ(parameters.accessFileName(), dir / "access");
}

TEST_F(ConfigurationTest, LinesAreCleanedBeforeTheyAreRead) {
  // "Bogus " is 6 characters, so with 249 'x' the first 255 characters end just before "ListPriv
  // Sysop". If that rest were read as a line, a Sysop section would appear.
  const std::string longLine = "Bogus " + std::string(249, 'x') + "ListPriv Sysop";
  // A ';' inside quotes is kept, and a tab becomes a blank. Blanks before a comment are trimmed.
  // In the second line, the doubled quotes keep the quoted text open past "hi;", and the ';' after
  // the closing quote starts a comment. Lines with only blanks and a comment, and empty lines,
  // give no message.
  const Configuration config = readWithSection("Bogus \"a;b\"\tc  ; comment\n"
                  "Bogus \"say \"\"hi;\"\" now\";x\n"
                  "\t ; only a comment\n"
                  "\n" +
                  longLine + "\n");
  EXPECT_EQ(lastOut,
            "Unknown or out of sequence config line: Bogus \"a;b\" c\n"
            "Unknown or out of sequence config line: Bogus \"say \"\"hi;\"\" now\"\n"
            "Unknown or out of sequence config line: " + longLine.substr(0, 255) + "\n");
  // The cut rest of the long line did not become a line of its own.
  EXPECT_EQ(config.sections.size(), 1u);
}

TEST_F(ConfigurationTest, StatusLogOpensOnceFromAQuotedPathInAnyLetterCase) {
  const std::string first = dir / "my log.txt";
  const std::string second = dir / "second.log";
  // The keyword matches in any letter case. The quoted path may hold a blank and be followed by a
  // comment. Only the first StatusLog opens a log.
  readWithSection("sTaTuSlOg \"" + first + "\" ; comment\nSTATUSLOG " + second +
                  "\nMultiLineDesc 31 |\n");
  const std::string log = readFile(first);
  // find and rfind agree when the start banner is written no more than once, so reopening the same
  // log would break this.
  EXPECT_EQ(log.find("Begin, ZUB 1.40"), log.rfind("Begin, ZUB 1.40"));
  // A statement read after the log is open is recorded in it, with a CRLF line end.
  EXPECT_NE(log.find("ZUB  Using MultiLineDesc 31 '|'\r\n"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(ConfigurationTest, StatusLogWithoutPathIsAnErrorAndALaterOneStillOpens) {
  const std::string path = dir / "zub.log";
  // A StatusLog without a path is an error and does not count as the opening one, so the second
  // statement still opens its file.
  readWithSection("StatusLog\nStatusLog " + path + "\n");
  EXPECT_EQ(lastOut, "Cfg Error: StatusLog\n");
  EXPECT_TRUE(statusLogIsOpen());
}

TEST_F(ConfigurationTest, NumbersOfMsgSizeAndFiles) {
  struct Case {
    const char* line;
    int32_t msgSize;
  };
  // Values below 8192, negative ones included, and a missing number all give 8192. Only the
  // leading digits of "20000x" are read.
  for (const Case& c : {Case{"MsgSize", 8192}, Case{"MsgSize 8192", 8192},
                        Case{"MsgSize 100", 8192}, Case{"MsgSize -9000", 8192},
                        Case{"MsgSize 8193", 8193}, Case{"MsgSize 20000x", 20000}}) {
    EXPECT_EQ(readWithSection(std::string(c.line) + "\n").settings.msgSize, c.msgSize) << c.line;
  }
  EXPECT_EQ(readWithSection("Files 40\n").settings.files, 40);
  // A word that is not a number leaves 0, the same as the default.
  EXPECT_EQ(readWithSection("Files many\n").settings.files, 0);
}

TEST_F(ConfigurationTest, WrapColSetsGlobalMarginsThatSectionsCopy) {
  // A bare WrapCol gives left margin 0 and keeps the right margin 79.
  EXPECT_EQ(readWithSection("WrapCol\n").sections[0].wrapLeft, 0);
  EXPECT_EQ(readWithSection("WrapCol\n").sections[0].wrapRight, 79);

  // The sections are stored newest first, so index 0 is Clerk, the last ListPriv. Each section
  // starts from the global margins, copied when its ListPriv is read.
  const Configuration config = readWithSection(
      "WrapCol 5 70\n", "WrapCol 2 40\nListPriv Sysop\nListPriv Clerk\nWrapCol\n");
  EXPECT_EQ(config.settings.wrapLeft, 5);
  EXPECT_EQ(config.settings.wrapRight, 70);
  ASSERT_EQ(config.sections.size(), 3u);
  EXPECT_EQ(config.sections[0].wrapLeft, 0);  // Clerk: local WrapCol alone
  EXPECT_EQ(config.sections[0].wrapRight, 70);
  EXPECT_EQ(config.sections[1].wrapLeft, 5);  // Sysop: the global margins
  EXPECT_EQ(config.sections[2].wrapLeft, 2);  // Normal: its own margins
  EXPECT_EQ(config.sections[2].wrapRight, 40);
}

TEST_F(ConfigurationTest, DateFormatWords) {
  Configuration config = readWithSection("DateFormat euro\n");
  EXPECT_EQ(config.settings.dateFormat, DateFormatEuro);
  // DateFormat also sets the process-wide date style, which is why TearDown resets it.
  EXPECT_EQ(globalDateStyle(), DateFormatEuro);

  // The words match in any letter case. An unknown word and a bare DateFormat leave the earlier
  // value and, unlike most statements, print nothing.
  config = readWithSection("DateFormat JAPAN\nDateFormat Martian\nDateFormat\n");
  EXPECT_EQ(config.settings.dateFormat, DateFormatJapan);
  EXPECT_EQ(lastOut, "");
}

TEST_F(ConfigurationTest, MultiLineDescColumnAndCharacter) {
  // A column without a character keeps the character of an earlier MultiLineDesc.
  Configuration config = readWithSection("MultiLineDesc 31 |\nMultiLineDesc 12\n");
  EXPECT_EQ(config.settings.multiLineDescColumn, 12);
  EXPECT_EQ(config.settings.multiLineDescChar, '|');

  // A non-numeric column and a bare statement are errors that leave the earlier column 31.
  config = readWithSection("MultiLineDesc 31 |\nMultiLineDesc x\nMultiLineDesc\n");
  EXPECT_EQ(config.settings.multiLineDescColumn, 31);
  EXPECT_EQ(lastOut, "Cfg Error: MultiLineDesc x\nCfg Error: MultiLineDesc\n");

  // -1 is accepted and replaces an earlier column.
  EXPECT_EQ(readWithSection("MultiLineDesc 31\nMultiLineDesc -1\n").settings.multiLineDescColumn,
            -1);
}

TEST_F(ConfigurationTest, PathStatementsAndFlags) {
  // A bare SquishCfg is an error that also clears the earlier first.cfg. Had first.cfg been kept,
  // the Squish read at the end would fail fatally, as in the none.sq case. Words after a quoted
  // path and after FBCompile are ignored. The flag keywords match in any letter case.
  const Configuration config = readWithSection(
      "SquishCfg first.cfg\nSquishCfg\nCompressCfg \"C:\\my cfg\\compress.cfg\" x\n"
      "FBCompile please\nUniqueDmpLine\nAdoptAnnounce\nAdoptUpperCase\nbuiltinarchives\n");
  EXPECT_EQ(lastOut, "Cfg Error: SquishCfg\n");
  EXPECT_FALSE(config.settings.squishCfg);
  EXPECT_EQ(config.settings.compressCfg, "C:\\my cfg\\compress.cfg");
  EXPECT_TRUE(config.settings.fbCompile);
  EXPECT_EQ(config.settings.fileBaseFlags, UniqueDmpLine);
  EXPECT_TRUE(config.settings.adoptAnnounce);
  EXPECT_TRUE(config.settings.adoptUpperCase);
  EXPECT_TRUE(config.settings.builtinArchives);
}

TEST_F(ConfigurationTest, PatternListsAndDescStartRules) {
  const Configuration config = readWithSection(
      "AreaExclude PRIV* \"MY AREA\"\nAdopt A B\nAdopt C\nNoAdopt <CDROM>\n"
      "AdoptExclude *.TMP\nKillOrphans K\nNoKillOrphans NK\nKillOrphansExclude *.LOG\n"
      "RemMis R\nNoRemMis NR\nNoAnnDupeTag DT\nNoAnnDupePath C:\\CD\\\n"
      "DescStart \"[New] \" UTIL* GAMES\nDescStart \"[Any] \"\n");
  const GlobalSettings& s = config.settings;
  // Compares as sets of equal size, so the order of list entries is not checked.
  auto has = [](const StringList& list, std::initializer_list<const char*> names) {
    if (list.size() != names.size()) return false;
    for (const char* name : names) {
      if (std::find(list.begin(), list.end(), name) == list.end()) return false;
    }
    return true;
  };
  EXPECT_TRUE(has(s.areaExclude, {"PRIV*", "MY AREA"}));
  EXPECT_TRUE(has(s.adopt, {"A", "B", "C"}));
  EXPECT_TRUE(has(s.noAdopt, {"<CDROM>"}));
  // A pattern given in the file is added to the two built-in catalogue patterns; it does not
  // replace them.
  EXPECT_TRUE(has(s.adoptExclude, {"*.TMP", "FILES.*", "*.BBS"}));
  EXPECT_TRUE(has(s.killOrphans, {"K"}));
  EXPECT_TRUE(has(s.noKillOrphans, {"NK"}));
  EXPECT_TRUE(has(s.killOrphansExclude, {"*.LOG", "FILES.*", "*.BBS"}));
  EXPECT_TRUE(has(s.remMis, {"R"}));
  EXPECT_TRUE(has(s.noRemMis, {"NR"}));
  EXPECT_TRUE(has(s.noAnnDupeTag, {"DT"}));
  EXPECT_TRUE(has(s.noAnnDupePath, {"C:\\CD\\"}));
  ASSERT_EQ(s.descStart.size(), 2u);
  // The quoted text comes first and the words after it are its area patterns. Without patterns the
  // list stays empty.
  EXPECT_EQ(s.descStart[0].text, "[New] ");
  EXPECT_TRUE(has(s.descStart[0].patterns, {"UTIL*", "GAMES"}));
  EXPECT_EQ(s.descStart[1].text, "[Any] ");
  EXPECT_TRUE(s.descStart[1].patterns.empty());
}

TEST_F(ConfigurationTest, GlobalStatementsAfterTheFirstSectionAreOutOfSequence) {
  // Once the first ListPriv is read, global statements are no longer recognised. Each one is
  // reported and changes nothing.
  const Configuration config = readWithSection(
      "", "Adopt UTIL\nEchoTossLog echo.log\nMaxPrm other\nAnnounce UTIL\nBuiltinArchives\n");
  EXPECT_EQ(lastOut,
            "Unknown or out of sequence config line: Adopt UTIL\n"
            "Unknown or out of sequence config line: EchoTossLog echo.log\n"
            "Unknown or out of sequence config line: MaxPrm other\n"
            "Unknown or out of sequence config line: Announce UTIL\n"
            "Unknown or out of sequence config line: BuiltinArchives\n");
  EXPECT_TRUE(config.settings.adopt.empty());
  EXPECT_FALSE(config.settings.builtinArchives);
  EXPECT_FALSE(config.settings.echoTossLog);
}

TEST(EchoTossLogStatement, TakesOnlyItsKeywordAndReadsThePath) {
  struct Case {
    const char* line;
    bool taken;
    std::optional<std::string> path;
  };
  // The keyword matches in any letter case but only as a whole word. A '+' before the path is
  // dropped, with or without a blank after it, and quotes are removed. A bare keyword is still
  // taken and gives no path.
  const Case cases[] = {
      {"EchoTossLog C:\\SQUISH\\ECHOTOSS.LOG", true, "C:\\SQUISH\\ECHOTOSS.LOG"},
      {"echotosslog +/srv/echotoss.log", true, "/srv/echotoss.log"},
      {"ECHOTOSSLOG + /srv/echotoss.log", true, "/srv/echotoss.log"},
      {"EchoTossLog \"/srv/echo toss.log\"", true, "/srv/echo toss.log"},
      {"EchoTossLog", true, std::nullopt},
      {"EchoTossLogs /srv/echotoss.log", false, std::nullopt},
      {"StatusLog /srv/echotoss.log", false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> path;
    EXPECT_EQ(readEchoTossLogStatement(c.line, path), c.taken) << c.line;
    EXPECT_EQ(path, c.path) << c.line;
  }
}

TEST(EchoTossLogStatement, SecondStatementWinsAndAnEmptyOneClears) {
  std::optional<std::string> path;
  // A later statement replaces the earlier path, and a bare one clears it.
  readEchoTossLogStatement("EchoTossLog first.log", path);
  readEchoTossLogStatement("EchoTossLog +second.log", path);
  EXPECT_EQ(path, "second.log");
  readEchoTossLogStatement("EchoTossLog", path);
  EXPECT_FALSE(path);
}

TEST_F(ConfigurationTest, EchoTossLogStatementIsTakenAmongTheGlobals) {
  // Inside the configuration, the '+' form with a quoted path holding a blank is read without any
  // message.
  const Configuration config = readWithSection("EchoTossLog + \"" + (dir / "echo toss.log") +
                                               "\"\n");
  EXPECT_EQ(config.settings.echoTossLog, dir / "echo toss.log");
  EXPECT_EQ(lastOut, "");
}

TEST_F(ConfigurationTest, SectionsAreKeptNewestFirstAndAnEmptyListPrivOpensNone) {
  // The first ListPriv is empty and opens no section, so "ListAreas A" has nowhere to go and is
  // reported. The last empty ListPriv also opens none, so "ListAreas C D" and NoListAreas still
  // belong to the Sysop section.
  const Outcome outcome = read(maxPrm() +
                               "ListPriv\nListAreas A\n"
                               "ListPriv Normal\nListAreas B\n"
                               "listpriv Sysop/A1\nListPriv\nListAreas C D\nNoListAreas E\n");
  ASSERT_TRUE(outcome.config) << outcome.out;
  EXPECT_EQ(outcome.out, "Unknown or out of sequence config line: ListAreas A\n");
  const std::vector<ListSection>& sections = outcome.config->sections;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].privLevel, 100);
  EXPECT_EQ(sections[0].privKeys, 0x101u);  // keys A and 1
  EXPECT_EQ(sections[0].listAreas, (StringList{"C", "D"}));
  EXPECT_EQ(sections[0].noListAreas, (StringList{"E"}));
  EXPECT_EQ(sections[1].privLevel, 30);
  EXPECT_EQ(sections[1].listAreas, (StringList{"B"}));
}

TEST_F(ConfigurationTest, ListSectionStatements) {
  const Configuration config = readWithSection(
      "",
      "NewDays 7\nNewDays\nOkMaxFiles\nAllFiles C:\\LISTS\\ALL.TXT\nNewFiles new.txt\n"
      "NewFiles\nOkFile ok.lst\nAllFilesCmd pkzip -m all.zip %f\nAllFilesCmd\n"
      "AllFilesCmd \"second cmd\" ignored\nNewFilesCmd zip %f\nAllHeader h1 h2\nAllHeader h3\n"
      "NewHeader n1\nOkHeader o1\nMagicFile m1 m2\n"
      "ListPriv Sysop\nNewDays 70000\nOkDirsOnly\nOkDirsSlash\n");
  EXPECT_EQ(lastOut, "");
  EXPECT_TRUE(config.settings.fbCompile);  // OkMaxFiles needs the master index
  ASSERT_EQ(config.sections.size(), 2u);
  const ListSection& sysop = config.sections[0];
  // NewDays is kept in 16 bits, so 70000 is stored as 70000 − 65536 = 4464.
  EXPECT_EQ(sysop.newDays, static_cast<uint16_t>(70000));
  EXPECT_EQ(sysop.okMode, OkDirsSlash);
  const ListSection& normal = config.sections[1];
  EXPECT_EQ(normal.newDays, 7);
  EXPECT_EQ(normal.okMode, OkMaxFiles);
  EXPECT_EQ(normal.allFilesPath, "C:\\LISTS\\ALL.TXT");
  EXPECT_FALSE(normal.newFilesPath);
  EXPECT_EQ(normal.okFilePath, "ok.lst");
  EXPECT_EQ(normal.allFilesCmds, (StringList{"pkzip -m all.zip %f", "second cmd"}));
  EXPECT_EQ(normal.newFilesCmds, (StringList{"zip %f"}));
  EXPECT_EQ(normal.allHeaders, (StringList{"h1", "h2", "h3"}));
  EXPECT_EQ(normal.newHeaders, (StringList{"n1"}));
  EXPECT_EQ(normal.okHeaders, (StringList{"o1"}));
  EXPECT_EQ(normal.magicFiles, (StringList{"m1", "m2"}));
}

TEST_F(ConfigurationTest, WebStatementsAndTheListCharset) {
  const Configuration config = readWithSection(
      "ListCharset utf-8\nHtmlLink https://bbs.example/files/%d/ util.* games.*\n"
      "HtmlLink https://bbs.example/nothing/\nListCharset KOI8\n",
      "HtmlFiles /srv/www/files\nHtmlTitle \"The Demo Board\"\n"
      "NewFilesFeed /srv/www/files/new.atom https://bbs.example/files/new.atom\n"
      "HtmlLink /cd/ cdrom\n"
      "ListPriv Sysop\nListCharset CP437\nNewFilesFeed sysop.atom\n");
  // A rule without area patterns and an unknown character set are errors that change nothing.
  EXPECT_EQ(lastOut, "Cfg Error: HtmlLink https://bbs.example/nothing/\n"
                     "Cfg Error: ListCharset KOI8\n");
  EXPECT_EQ(config.settings.listCharset, ListCharset::Utf8);
  ASSERT_EQ(config.settings.htmlLinks.size(), 1u);
  EXPECT_EQ(config.settings.htmlLinks[0].urlPrefix, "https://bbs.example/files/%d/");
  EXPECT_EQ(config.settings.htmlLinks[0].patterns, (StringList{"util.*", "games.*"}));
  ASSERT_EQ(config.sections.size(), 2u);
  const ListSection& sysop = config.sections[0];
  EXPECT_EQ(sysop.listCharset, ListCharset::Cp437);
  // NewFilesFeed with one word gives a feed file and no feed address.
  EXPECT_EQ(sysop.newFilesFeed, "sysop.atom");
  EXPECT_FALSE(sysop.feedAddress);
  // HtmlFiles is not copied from the earlier section.
  EXPECT_FALSE(sysop.htmlDirectory);
  const ListSection& normal = config.sections[1];
  EXPECT_EQ(normal.listCharset, ListCharset::Utf8);  // the global value, copied at ListPriv
  EXPECT_EQ(normal.htmlDirectory, "/srv/www/files");
  EXPECT_EQ(normal.htmlTitle, "The Demo Board");
  EXPECT_EQ(normal.newFilesFeed, "/srv/www/files/new.atom");
  EXPECT_EQ(normal.feedAddress, "https://bbs.example/files/new.atom");
  // The section holds only its own HtmlLink; the global rule is not copied into it.
  ASSERT_EQ(normal.htmlLinks.size(), 1u);
  EXPECT_EQ(normal.htmlLinks[0].urlPrefix, "/cd/");
}

TEST_F(ConfigurationTest, TwoSectionsCannotShareAWebDirectoryOrAFeed) {
  // "www/" and "./new.atom" name the same places as "www" and "new.atom", and are caught as
  // duplicates. The messages show the text as written.
  const Configuration config = readWithSection(
      "", "HtmlFiles " + (dir / "www") + "\nNewFilesFeed " + (dir / "new.atom") +
              "\nListPriv Sysop\nHtmlFiles " + (dir / "www/") + "\nNewFilesFeed " +
              (dir / "./new.atom") + "\n");
  EXPECT_EQ(lastOut, "Cfg Error: " + (dir / "www/") + " is written by an earlier list section\n" +
                         "Cfg Error: " + (dir / "./new.atom") +
                         " is written by an earlier list section\n");
  ASSERT_EQ(config.sections.size(), 2u);
  // Index 0 is the Sysop section, read later, which loses the web directory and the feed. The
  // earlier Normal section keeps them.
  EXPECT_FALSE(config.sections[0].htmlDirectory);
  EXPECT_FALSE(config.sections[0].newFilesFeed);
  EXPECT_EQ(config.sections[1].htmlDirectory, dir / "www");
  EXPECT_EQ(config.sections[1].newFilesFeed, dir / "new.atom");
}

TEST_F(ConfigurationTest, AreasInheritTheTemplateAndKeepTheirOwnStatements) {
  const Configuration config = readWithSection(
      "",
      "FromNode 2:331/100\nFrom Sysop Name\nSubj New uploads\nAttr pk\nOrigin Template\n"
      "Prefix pre.txt\nAnnExclude *.TMP\nHighAsciiOk\n"
      "AreaPath C:\\MSGS\\ANN\nAnnounce UTIL* <DEF>\nNoAnnounce <DUPES>\n"
      "AreaPath /msgs/local -$\nToNode 1:2/3\nTo Everybody\nAttr Direct\nAnnExclude *.BAK\n"
      "AreaTag ECHO C:\\MSGS\\ECHO\nAttr\nFrom\n");
  EXPECT_EQ(lastOut, "");
  ASSERT_EQ(config.areas.size(), 3u);

  const AnnounceArea& ann = config.areas[0];
  EXPECT_FALSE(ann.tag);
  EXPECT_EQ(ann.path, "C:\\MSGS\\ANN\\");
  EXPECT_EQ(ann.areaType, AreaMsg);
  EXPECT_EQ(ann.fromNode, (NetAddress{2, 331, 100, 0}));
  // Without a ToNode, the destination is the source address.
  EXPECT_EQ(ann.toNode, ann.fromNode);
  EXPECT_EQ(ann.from, "Sysop Name");
  // "All" is the addressee when neither the template nor the area gives one.
  EXPECT_EQ(ann.to, "All");
  EXPECT_EQ(ann.subject, "New uploads");
  // "Attr pk" from the template gives 0x0081.
  EXPECT_EQ(ann.attributes, 0x0081u);
  EXPECT_EQ(ann.origin, "Template");
  EXPECT_EQ(ann.prefixFile, "pre.txt");
  EXPECT_EQ(ann.highAsciiOk, 1);
  EXPECT_EQ(ann.areaFlags, FromNodeKnown);  // given before the area, not in its section
  EXPECT_EQ(ann.annExclude, (StringList{"*.TMP"}));
  EXPECT_EQ(ann.announce, (StringList{"UTIL*", "<DEF>"}));
  EXPECT_EQ(ann.noAnnounce, (StringList{"<DUPES>"}));

  const AnnounceArea& local = config.areas[1];
  EXPECT_EQ(local.path, "/msgs/local");
  EXPECT_EQ(local.areaType, AreaSquish);
  EXPECT_EQ(local.toNode, (NetAddress{1, 2, 3, 0}));
  EXPECT_EQ(local.to, "Everybody");
  // "Attr Direct" replaces the template's attributes with 0x0202, and the flags record ToNode and
  // Attr given in this area.
  EXPECT_EQ(local.attributes, 0x0202u);
  EXPECT_EQ(local.areaFlags, FromNodeKnown | ToNodeGiven | AttrGiven);
  EXPECT_EQ(local.annExclude.size(), 2u);
  EXPECT_TRUE(local.announce.empty());

  const AnnounceArea& echo = config.areas[2];
  EXPECT_EQ(echo.tag, "ECHO");
  EXPECT_EQ(echo.path, "C:\\MSGS\\ECHO\\");
  EXPECT_EQ(echo.areaType, AreaMsg | AreaEchomail);
  EXPECT_EQ(echo.attributes, 0u);
  EXPECT_EQ(echo.from, "ZUB");
  EXPECT_EQ(echo.subject, "New uploads");
  EXPECT_EQ(echo.toNode, echo.fromNode);  // ToNode of the area before is not inherited
}

TEST_F(ConfigurationTest, BadAddressesAndMisplacedPathsAreReported) {
  const Configuration config = readWithSection(
      "", "FromNode 1:1/1\nAreaPath -$ C:\\MSGS\\X\nAreaPath C:\\MSGS\\Y\nFromNode 1:1\n"
          "ToNode nowhere\n");
  EXPECT_EQ(lastOut,
            "Error: \"-$\" in the place of <path> in AreaPath/AreaTag statement !\n"
            "Cfg Error: FromNode 1:1\n"
            "Cfg Error: ToNode nowhere\n");
  ASSERT_EQ(config.areas.size(), 1u);  // the area without a path is dropped
  EXPECT_EQ(config.areas[0].path, "C:\\MSGS\\Y\\");
  EXPECT_EQ(config.areas[0].fromNode, (NetAddress{1, 1, 1, 0}));
  EXPECT_EQ(config.areas[0].areaFlags, FromNodeKnown);
}

TEST_F(ConfigurationTest, TaggedAreasAreResolvedThroughTheSquishConfiguration) {
  // Only one Address, so every area without -p takes 2:331/100.
  writeFile(dir / "squish.cfg",
            "Address 2:331/100\n"
            "EchoArea FOO C:\\SQUISH\\FOO -$ -p2:331/100.1\n"
            "NetArea NETMAIL C:\\MAIL\\NET\n"
            "NetArea OWNNET C:\\MAIL\\OWN\n"
            "EchoArea LOCALADDR C:\\SQUISH\\LA\n");
  const Configuration config = readWithSection(
      "SquishCfg " + (dir / "squish.cfg") + "\n",
      "FromNode 1:1/1\nOrigin Template origin\nAttr k\n"
      "AreaTag FOO\n"
      "AreaTag MISSING\n"
      "AreaTag NETMAIL\n"
      "AreaTag OWNNET\nOrigin Own origin\nAttr c\n"
      "AreaTag LOCALADDR\nFromNode 3:3/3\n");
  EXPECT_EQ(lastOut, "Warning: \"MISSING\" not found !\n");
  ASSERT_EQ(config.areas.size(), 4u);

  const AnnounceArea& foo = config.areas[0];
  EXPECT_EQ(foo.path, "C:\\SQUISH\\FOO");
  // 0x82 for an EchoArea with -$, against AreaMsg | AreaEchomail for the plain EchoArea LOCALADDR.
  EXPECT_EQ(foo.areaType, 0x82);
  EXPECT_EQ(foo.fromNode, (NetAddress{2, 331, 100, 1}));  // replaces the template's address
  EXPECT_EQ(foo.toNode, foo.fromNode);
  EXPECT_EQ(foo.origin, "Template origin");
  // "Attr k" from the template gives 0x0080 and survives the lookup.
  EXPECT_EQ(foo.attributes, 0x0080u);

  const AnnounceArea& netmail = config.areas[1];
  EXPECT_EQ(netmail.tag, "NETMAIL");
  EXPECT_EQ(netmail.areaType, AreaMsg);
  EXPECT_FALSE(netmail.origin);
  EXPECT_EQ(netmail.attributes, AttrPrivate);

  const AnnounceArea& own = config.areas[2];
  EXPECT_EQ(own.origin, "Own origin");
  EXPECT_EQ(own.attributes, AttrCrash);

  const AnnounceArea& localAddress = config.areas[3];
  EXPECT_EQ(localAddress.fromNode, (NetAddress{3, 3, 3, 0}));
  EXPECT_EQ(localAddress.areaType, AreaMsg | AreaEchomail);
}

TEST_F(ConfigurationTest, TaggedAreaFromSquishNeedsNoFromNodeOfItsOwn) {
  // The area's address comes from the Squish Address line, so the missing FromNode is not fatal
  // here as it is for AreaPath.
  writeFile(dir / "squish.cfg", "Address 2:2/2\nEchoArea FOO /msg/foo\n");
  const Configuration config =
      readWithSection("SquishCfg " + (dir / "squish.cfg") + "\n", "AreaTag FOO\n");
  ASSERT_EQ(config.areas.size(), 1u);
  EXPECT_EQ(config.areas[0].fromNode, (NetAddress{2, 2, 2, 0}));
}

TEST_F(ConfigurationTest, DriveMapMapsTheBoardPaths) {
  std::filesystem::create_directory(dir / "board");
  test::ParameterSpec spec;
  // The access file is named as a DOS path on drive X:, so it can be found only through the
  // mapping, which is why access.dat moves into board.
  spec.accessFileName = "X:\\ACCESS";
  writeFile(dir / "board/MAX.PRM", test::dosParameterFile(spec));
  std::filesystem::rename(dir / "access.dat", dir / "board/access.dat");

  // The drive letter matches in lower case too, and X:\MAX becomes board/MAX.PRM.
  Outcome outcome = read("DriveMap x: " + (dir / "board") + "\nMaxPrm X:\\MAX\nListPriv Normal\n");
  EXPECT_EQ(outcome.code, ExitNormal) << outcome.out;
  EXPECT_EQ(outcome.out, "");

  // Mappings stay in force from one read to the next, so they are cleared before each further
  // read.
  clearDriveMappings();
  setenv("MAXIMUS", "Y:\\MAX", 1);
  // The MAXIMUS path Y:\MAX goes through the mapping as MaxPrm does, and a quoted target is
  // accepted.
  outcome = read("DriveMap Y: " + (dir / "board") + "\nDriveMap X: \"" + (dir / "board") +
                 "\"\nListPriv Normal\n");
  EXPECT_EQ(outcome.code, ExitNormal) << outcome.out;

  clearDriveMappings();
  // A drive without a colon, a digit as the drive, and a drive without a target are each reported
  // and not mapped. Those messages come before the fatal one.
  outcome = read("DriveMap X " + (dir / "board") +
                 "\nDriveMap 1: /tmp\nDriveMap X:\nMaxPrm X:\\MAX\nListPriv Normal\n");
  EXPECT_EQ(outcome.out, "Cfg Error: DriveMap X " + (dir / "board") +
                             "\nCfg Error: DriveMap 1: /tmp\nCfg Error: DriveMap X:\n"
                             "Cannot read X:\\MAX\n  drive X: has no DriveMap\n");
  EXPECT_EQ(outcome.code, ExitBoardDataUnreadable);  // X: was never mapped
}

TEST_F(ConfigurationTest, MaximusVariableServesWithoutMaxPrm) {
  // With no MaxPrm statement, the variable names the board, and Clerk resolves to level 50.
  setenv("MAXIMUS", (dir / "max").c_str(), 1);
  const Outcome outcome = read("ListPriv Clerk\n");
  ASSERT_TRUE(outcome.config) << outcome.out;
  EXPECT_EQ(outcome.config->sections[0].privLevel, 50);
}

}  // namespace
}  // namespace zub
