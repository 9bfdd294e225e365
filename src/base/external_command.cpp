// Running an external command: splitting the command text into words, replacing placeholder
// words by values, starting the program with those words, and the two reporters.
#include "base/external_command.h"

#include <algorithm>

#include "base/console.h"
#include "platform/platform.h"

namespace zub {
namespace {

constexpr bool isWordGap(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The words of `text`: a word runs to the next blank, tab or newline outside double quotes; the
// quotes stay part of the word. At most `limit` words; the rest are dropped.
std::vector<std::string> splitWords(std::string_view text, size_t limit) {
  std::vector<std::string> words;
  size_t i = 0;
  while (words.size() < limit) {
    while (i < text.size() && isWordGap(text[i])) ++i;
    if (i == text.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < text.size() && (quoted || !isWordGap(text[i])); ++i) {
      if (text[i] == '"') quoted = !quoted;
      word += text[i];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// One word of the command after substitution: as it is passed, as it is reported, and whether
// it came from a value.
struct CommandWord {
  std::string text;
  std::string shown;
  bool substituted = false;
};

// The index of the value that replaces `word`: a word of exactly "%" and one of `letters`.
// npos when the word stays as it is.
size_t placeholderIndex(std::string_view word, std::string_view letters) {
  if (word.size() != 2 || word[0] != '%') return std::string_view::npos;
  return letters.find(word[1]);
}

}  // namespace

int runCommand(const std::optional<std::string>& command, const CommandReporter& reporter,
               std::string_view letters, const std::vector<std::string>& values,
               const CommandOptions& options) {
  if (!command) return -1;
  // Letters without a value take part in nothing.
  letters = letters.substr(0, std::min({letters.size(), CommandMaxLetters, values.size()}));

  std::vector<CommandWord> words;
  for (std::string& word : splitWords(*command, CommandMaxWords)) {
    const size_t value = placeholderIndex(word, letters);
    if (value == std::string_view::npos) {
      std::string shown = word;
      words.push_back({std::move(word), std::move(shown), false});
    } else {
      const bool ownShown = value < options.shownValues.size();
      words.push_back({values[value], ownShown ? options.shownValues[value] : values[value], true});
    }
  }
  if (words.empty()) {
    if (reporter) reporter(CommandEvent::Empty, {}, 0);
    return -1;
  }

  // The command line text joins the words as reported by blanks as long as they fit. The text
  // for the command processor holds the same words as passed, each substituted value quoted for
  // the shell: values are file names that come from uploads, and no name may change what the
  // command does.
  std::string commandLine;
  std::string shellLine;
  if (words[0].shown.size() <= CommandLineMax) {
    commandLine = words[0].shown;
    shellLine = words[0].substituted ? quoteForShell(words[0].text) : words[0].text;
    for (size_t i = 1; i < words.size(); ++i) {
      if (commandLine.size() + 1 + words[i].shown.size() > CommandLineMax) break;
      commandLine += ' ';
      commandLine += words[i].shown;
      shellLine += ' ';
      shellLine += words[i].substituted ? quoteForShell(words[i].text) : words[i].text;
    }
  }
  if (reporter) reporter(CommandEvent::Starting, commandLine, 0);
  if (options.showOnly) return 0;

  std::vector<std::string> arguments;
  arguments.reserve(words.size());
  for (CommandWord& word : words) arguments.push_back(std::move(word.text));
  int exitCode = runProgram(arguments, options.bounds, options.stop);
  if (exitCode == -1) exitCode = runCommandProcessor(shellLine, options.bounds, options.stop);

  if (reporter) reporter(CommandEvent::Finished, {}, exitCode);
  return exitCode;
}

void reportListCommand(CommandEvent event, std::string_view text, int exitCode) {
  switch (event) {
    case CommandEvent::Starting:
      reportMessage("Executing \"%s\"\n", std::string(text).c_str());
      break;
    case CommandEvent::Finished:
      reportMessage("Exit code: %d\n", exitCode);
      break;
    case CommandEvent::Empty:
      reportMessage("Error: Empty external command !\n");
      break;
  }
}

CommandReporter archiveCommandReporter(ArchiveMessageRoutine routine) {
  if (!routine) return {};
  return [routine = std::move(routine)](CommandEvent event, std::string_view text, int exitCode) {
    switch (event) {
      case CommandEvent::Starting:
        routine(0, "Executing \"" + std::string(text) + "\"\n");
        break;
      case CommandEvent::Finished:
        routine(1, "Exit code: " + std::to_string(exitCode) + "\n");
        break;
      case CommandEvent::Empty:
        routine(3, "Error: Empty external command !\n");
        break;
    }
  };
}

}  // namespace zub
