// Parsing the command line; the usage text and the banner.
#include "driver/command_line.h"

#include <cstdio>
#include <string_view>

#include "base/ascii_case.h"
#include "base/console.h"
#include "base/fatal_exit.h"
#include "base/version.h"

namespace zub {

namespace {

// Handles the long option `option` (the text after "--"): --check and --dry-run are noted in
// `commandLine`, every other one ends the run.
void handleLongOption(std::string_view option, CommandLine& commandLine) {
  constexpr std::string_view DryRunInto = "dry-run=";
  // The plain words are compared exactly, with no letter-case folding, unlike the short options.
  if (option == "check") {
    commandLine.check = true;
    return;
  }
  if (option == "dry-run") {
    commandLine.dryRun = true;
    return;
  }
  // "--dry-run=out" sets dryRunDirectory to "out"; a bare "--dry-run=" fails the length test, so
  // it falls through to the usage text and ExitUsage.
  if (option.starts_with(DryRunInto) && option.size() > DryRunInto.size()) {
    commandLine.dryRun = true;
    commandLine.dryRunDirectory = std::string(option.substr(DryRunInto.size()));
    return;
  }
  if (option == "help") {
    writeUsage();
    exitRun(ExitNormal);
  }
  if (option == "version") {
    std::printf("ZUB %u.%02u\n", VersionMajor, VersionMinor);
    exitRun(ExitNormal);
  }
  writeUsage();
  exitRun(ExitUsage);
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const argv[]) {
  CommandLine commandLine;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-' && argument[0] != '/') continue;
    // argument[1] is read only after argument[0] matched, so a lone "-" or "/" reads its
    // terminator here and in the switch, where '\0' lands in default and is reported.
    if (argument[0] == '-' && argument[1] == '-') {
      handleLongOption(argument + 2, commandLine);
      continue;
    }
    switch (asciiUpper(argument[1])) {
      case 'C':
        // "-c FILE", as Linux programs take it, is "-cFILE".
        if (argument[2] == '\0' && i + 1 < argc) {
          commandLine.configName = argv[++i];
        } else {
          // Also taken when "-c" is the last argument, which leaves configName empty.
          commandLine.configName = argument + 2;
        }
        break;
      case 'A': {
        // Only the one character after the letter counts: -a12 is slot 1, -a and -ax disable.
        const char slot = argument[2];
        // "-a7" gives '7' - '0' = 7; "-a" reads the terminator and gives -1.
        commandLine.selectedSlot = slot >= '0' && slot <= '9' ? slot - '0' : -1;
        break;
      }
      case 'H':
      case '?':
        writeUsage();
        exitRun(ExitUsage);
      case 'N':
        // Only a bare "-n" is a dry run; "-nx" falls through and is reported like any unknown
        // option.
        if (argument[2] == '\0') {
          commandLine.dryRun = true;
          break;
        }
        [[fallthrough]];
      default:
        // The unknown option is reported and skipped; parsing goes on with the next argument and
        // the run is not ended.
        reportMessage("\nCan't understand \"%s\"\n\n", argument);
        break;
    }
  }
  return commandLine;
}

void writeUsage() {
  std::fputs("\nUsage: ZUB [-c<config>] [-h] [-a[n]]\n\n", stdout);
  std::fputs("-c<config>     Use <config> configuration file\n", stdout);
  std::fputs("-a[n]          Use the nth \"last-date\" for announcements\n", stdout);
  std::fputs("               -a: do not announce; 0 <= n <= 9\n", stdout);
  std::fputs("-h             Help\n", stdout);
  std::fputs("-c <config>    The same as -c<config>\n", stdout);
  std::fputs("-n, --dry-run  Show what a run would change, change nothing\n", stdout);
  std::fputs("--dry-run=DIR  The same, writing the lists into DIR\n", stdout);
  std::fputs("--check        Check the configuration and the board's files, change nothing\n",
             stdout);
  std::fputs("--help         Help, ending with exit code 0\n", stdout);
  std::fputs("--version      Print the name and version and end\n", stdout);
}

void writeBanner() {
  // The banner goes to standard error, apart from the usage text, version line and check report,
  // which go to standard output.
  std::fprintf(stderr, "\n\nZUB %u.%02u", VersionMajor, VersionMinor);
  std::fputs("\n\n", stderr);
}

}  // namespace zub
