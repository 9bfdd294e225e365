// runCommand and its reporters: word splitting, placeholder substitution, the word limit, the
// joined command line, exit codes, and the command-processor fallback that must never let a
// substituted file name change what the command does.
#include "base/external_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zub {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// One event as a reporter received it.
struct Event {
  CommandEvent event;
  std::string text;
  int exitCode;
  bool operator==(const Event&) const = default;
};

class ExternalCommand : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("COMSPEC");
    // A program that writes each of its arguments on a line of its own and exits with 7.
    recorder = dir / "rec";
    writeScript(recorder, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (dir / "args") +
                              "'\nexit 7\n");
  }
  void TearDown() override { unsetenv("COMSPEC"); }

  void writeScript(const std::string& path, const std::string& body) {
    test::writeFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // The arguments the recorder was last started with (not counting its name).
  std::vector<std::string> recordedArguments() const {
    std::vector<std::string> arguments;
    const std::string content = test::readFile(dir / "args");
    size_t start = 0;
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(content.substr(start, end - start));
    }
    return arguments;
  }

  // Runs `command` with a reporter that keeps the events.
  int run(const std::optional<std::string>& command, std::string_view letters,
          const std::vector<std::string>& values) {
    return runCommand(command,
                      [this](CommandEvent event, std::string_view text, int exitCode) {
                        events.push_back({event, std::string(text), exitCode});
                      },
                      letters, values);
  }

  test::TempDir dir;
  std::string recorder;
  std::vector<Event> events;
};

TEST_F(ExternalCommand, SplitsWordsAndReplacesWholePlaceholderWordsOnly) {
  struct Case {
    std::string arguments;  // after the program word
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"-9 ALLFILES.ZIP %f", {"-9", "ALLFILES.ZIP", "LIST.TXT"}},
      {"%F %fx x%f %g % %% %f%f", {"%F", "%fx", "x%f", "%g", "%", "%%", "%f%f"}},
      {" \t a\n\n b \t", {"a", "b"}},
      {"\"a b\" c\"d\te\"f \"%f\"", {"\"a b\"", "c\"d\te\"f", "\"%f\""}},
      {"%a %f %a", {"ARC.ZIP", "LIST.TXT", "ARC.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(recorder + " " + c.arguments, "af", {"ARC.ZIP", "LIST.TXT"}), 7);
    EXPECT_EQ(recordedArguments(), c.expected);
  }
}

TEST_F(ExternalCommand, ReportsTheJoinedLineAndTheExitCode) {
  EXPECT_EQ(run(recorder + "  -9\tALL.ZIP   %f", "f", {"LIST.TXT"}), 7);
  EXPECT_THAT(events,
              ElementsAre(Event{CommandEvent::Starting, recorder + " -9 ALL.ZIP LIST.TXT", 0},
                          Event{CommandEvent::Finished, "", 7}));

  testing::internal::CaptureStdout();
  runCommand(recorder + " %f", reportListCommand, "f", {"LIST.TXT"});
  runCommand("  \t ", reportListCommand, "f", {"LIST.TXT"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Executing \"" + recorder + " LIST.TXT\"\nExit code: 7\n"
            "Error: Empty external command !\n");
}

TEST_F(ExternalCommand, NothingRunsWithoutAProgramWord) {
  EXPECT_EQ(run(" \t\n", "f", {"x"}), -1);
  EXPECT_EQ(run("", "f", {"x"}), -1);
  EXPECT_THAT(events,
              ElementsAre(Event{CommandEvent::Empty, "", 0}, Event{CommandEvent::Empty, "", 0}));
  events.clear();
  EXPECT_EQ(run(std::nullopt, "f", {"x"}), -1);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(runCommand(recorder, nullptr, "", {}), 7);
}

TEST_F(ExternalCommand, RunsWithTheFirstTwentyWordsOnly) {
  std::string command = recorder;
  std::vector<std::string> expected;
  for (int i = 1; i <= 24; ++i) {
    command += " w" + std::to_string(i);
    if (i <= 19) expected.push_back("w" + std::to_string(i));
  }
  run(command, "f", {"x"});
  EXPECT_EQ(recordedArguments(), expected);
  EXPECT_EQ(events.at(0).text,
            recorder + " w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19");
}

TEST_F(ExternalCommand, UsesTenLettersAtMost) {
  run(recorder + " %a %j %k", "abcdefghijk",
      {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"});
  EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"A", "J", "%k"}));
}

TEST_F(ExternalCommand, JoinedLineStopsAtTheFirstWordThatDoesNotFit) {
  // The recorder's name plus blanks and words up to exactly 573 characters, then a word that
  // does not fit and a short one that would: neither is shown, both are passed.
  const size_t room = CommandLineMax - recorder.size() - 1;
  const std::string filling(room, 'x');
  run(recorder + " " + filling + " yy z", "f", {"x"});
  EXPECT_EQ(events.at(0).text, recorder + " " + filling);
  EXPECT_EQ(events.at(0).text.size(), CommandLineMax);
  EXPECT_EQ(recordedArguments(), (std::vector<std::string>{filling, "yy", "z"}));

  // A program word longer than the whole line leaves the line empty.
  events.clear();
  run("/" + std::string(CommandLineMax, 'p'), "f", {"x"});
  EXPECT_EQ(events.at(0), (Event{CommandEvent::Starting, "", 0}));
}

TEST_F(ExternalCommand, FallsBackToTheShellWithTheJoinedLine) {
  // "exit" is no program along PATH: the shell runs the line instead.
  EXPECT_EQ(run("exit 3", "f", {"x"}), 3);
  EXPECT_THAT(events, ElementsAre(Event{CommandEvent::Starting, "exit 3", 0},
                                  Event{CommandEvent::Finished, "", 3}));
  // A quoted program name reaches the shell, which takes the quotes away.
  EXPECT_EQ(run("\"" + recorder + "\" \"a b\" %f", "f", {"c d"}), 7);
  EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"a b", "c d"}));
}

TEST_F(ExternalCommand, SubstitutedNamesStayOneWordForTheShell) {
  const std::vector<std::string> hostileNames = {
      "a;touch " + (dir / "PWNED") + ".zip",
      "$(touch " + (dir / "PWNED") + ").zip",
      "`touch " + (dir / "PWNED") + "`.zip",
      "x' ; touch " + (dir / "PWNED") + " ; '.zip",
      "a b\n|touch " + (dir / "PWNED") + "&.zip",
  };
  for (const std::string& name : hostileNames) {
    SCOPED_TRACE(name);
    // The shell counts the words it got for the value: exactly one.
    EXPECT_EQ(run("set -- %f ; exit $#", "f", {name}), 1);
    // A program that cannot be found gives the shell's "not found".
    EXPECT_EQ(run("zub-no-such-program-here %f", "f", {name}), 127);
    EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
  }
}

TEST_F(ExternalCommand, FallbackUsesComspecWhenSet) {
  writeScript(dir / "comspec", "printf '%s\\n' \"$1\" \"$2\" > '" + (dir / "args") + "'\nexit 5\n");
  setenv("COMSPEC", (dir / "comspec").c_str(), 1);
  EXPECT_EQ(run("zub-no-such-program-here -x %f", "f", {"it's.zip"}), 5);
  EXPECT_EQ(recordedArguments(),
            (std::vector<std::string>{"-c", "zub-no-such-program-here -x 'it'\\''s.zip'"}));
  // The report shows the name as it is.
  EXPECT_EQ(events.at(0).text, "zub-no-such-program-here -x it's.zip");
}

TEST_F(ExternalCommand, ReportsShownValuesAndPassesTheValuesWithinBounds) {
  // The archiver gets a link of fixed name; the report names the upload.
  CommandOptions options;
  options.shownValues = {"C:\\FILES\\[a] -x.zip"};
  const ProgramBounds bounds{dir.path().string(), 0, 30};
  options.bounds = &bounds;
  ProgramStop stop = ProgramStop::TimeLimit;
  options.stop = &stop;
  const auto report = [this](CommandEvent event, std::string_view text, int exitCode) {
    events.push_back({event, std::string(text), exitCode});
  };
  EXPECT_EQ(runCommand(recorder + " -o %a", report, "a", {"upload.zip"}, options), 7);
  EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"-o", "upload.zip"}));
  EXPECT_EQ(events.at(0).text, recorder + " -o C:\\FILES\\[a] -x.zip");
  EXPECT_EQ(stop, ProgramStop::None);
  // The command processor in the program's place gets the values passed, within the bounds.
  events.clear();
  EXPECT_EQ(runCommand("set -- %a ; printf %s \"$1\" > out", report, "a", {"upload.zip"}, options),
            0);
  EXPECT_EQ(test::readFile(dir / "out"), "upload.zip");
  EXPECT_EQ(events.at(0).text, "set -- C:\\FILES\\[a] -x.zip ; printf %s \"$1\" > out");
}

TEST_F(ExternalCommand, NothingStartsAtAll) {
  setenv("COMSPEC", (dir / "missing-shell").c_str(), 1);
  EXPECT_EQ(run("zub-no-such-program-here %f", "f", {"x"}), -1);
  EXPECT_EQ(events.at(1), (Event{CommandEvent::Finished, "", -1}));
}

TEST(ArchiveCommandReporter, PassesTheTextsWithTheirLevels) {
  std::vector<std::pair<int, std::string>> messages;
  CommandReporter reporter = archiveCommandReporter(
      [&](int level, std::string_view text) { messages.emplace_back(level, std::string(text)); });
  reporter(CommandEvent::Starting, "arc x A.ZIP", 0);
  reporter(CommandEvent::Finished, "", -1);
  reporter(CommandEvent::Empty, "", 0);
  EXPECT_THAT(messages, ElementsAreArray(std::vector<std::pair<int, std::string>>{
                            {0, "Executing \"arc x A.ZIP\"\n"},
                            {1, "Exit code: -1\n"},
                            {3, "Error: Empty external command !\n"}}));
  EXPECT_FALSE(archiveCommandReporter(nullptr));
}

}  // namespace
}  // namespace zub
