// External commands: the list packers run on a finished list and the archivers that extract a
// description file. A command text is split into words, placeholder words such as "%f" are
// replaced by values, and the program runs with those words as its arguments.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zub {

// What runCommand tells its reporter.
enum class CommandEvent {
  Starting,  // `text` holds the joined command line
  Finished,  // `exitCode` holds the program's exit code (-1 when nothing could be started)
  Empty,     // the command has no program word
};

// Called by runCommand at each event; `text` is meaningful for Starting, `exitCode` for Finished.
using CommandReporter =
    std::function<void(CommandEvent event, std::string_view text, int exitCode)>;

// The most letters (and values) a command takes, the most words it runs with, and the longest
// joined command line.
constexpr size_t CommandMaxLetters = 10;
constexpr size_t CommandMaxWords = 20;
constexpr size_t CommandLineMax = 573;

// What runCommand may be told besides the command and its values.
struct CommandOptions {
  // The values as the reporter shows them, pairing with `values`; empty: the values themselves.
  // An archiver handed an upload under a fixed name is reported with the upload's real name.
  std::vector<std::string> shownValues;
  // The bounds the program (or the command processor in its place) runs in; none: unbounded.
  const ProgramBounds* bounds = nullptr;
  // Set to the bound that stopped the program, when given.
  ProgramStop* stop = nullptr;
  // Reports the command line (Starting) and runs nothing: what a dry run shows.
  bool showOnly = false;
};

// Runs `command` with each two-character word "%<letter>" replaced by the value of that letter
// (letters[i] pairs with values[i]; at most 10 are used). The program is started with the words
// as its arguments, found along PATH; when it cannot be started the joined command line, with
// the values quoted for the shell, goes to the command processor. Returns the exit code, or -1
// when there is no command, no program word, or nothing could be started; 0 when only shown.
int runCommand(const std::optional<std::string>& command, const CommandReporter& reporter,
               std::string_view letters, const std::vector<std::string>& values,
               const CommandOptions& options = {});

// The reporter of the list commands: "Executing", "Exit code" and the empty-command error
// through reportMessage.
void reportListCommand(CommandEvent event, std::string_view text, int exitCode);

// A message routine of the archive extraction: a level (0 starting, 1 finished, 3 error) and
// the message text.
using ArchiveMessageRoutine = std::function<void(int level, std::string_view message)>;

// The reporter of the archive commands: hands the same three texts to `routine` with the levels
// 0, 1 and 3; with no routine it says nothing.
CommandReporter archiveCommandReporter(ArchiveMessageRoutine routine);

}  // namespace zub
