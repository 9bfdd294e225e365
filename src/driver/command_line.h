// The command line `ZUB [-c<config>] [-h] [-a[n]]` with the long options Linux users type, the
// usage text and the start-up banner.
#pragma once

#include <optional>
#include <string>

namespace zub {

// What the command line selects for the run.
struct CommandLine {
  std::string configName = "zub.cfg";  // -c<config>; a bare -c leaves it empty
  int selectedSlot = 0;                // -a<digit>; -1 disables announcing
  bool check = false;                  // --check: check the configuration, change nothing
  bool dryRun = false;                 // -n, --dry-run: show what would change, change nothing
  std::optional<std::string> dryRunDirectory;  // --dry-run=DIR: where the lists are written
};

// Parses the arguments left to right (argv[0] is the program and is skipped). An option starts
// with "-" or "/" and its letter is compared without regard to ASCII case; other arguments are
// ignored. An unknown option is reported and skipped. -h and -? write the usage text and end the
// run with ExitUsage (FatalExit), after the options to their left were handled. A -c with nothing
// after its letter takes the next argument as the configuration name.
//
// Long options start with "--": --check asks for the configuration check, --dry-run (or -n) and
// --dry-run=DIR for a dry run; --help writes the usage text and --version the name and version,
// each ending the run with ExitNormal; any other long option writes the usage text and ends the
// run with ExitUsage. Nothing else has been done when they end it.
CommandLine parseCommandLine(int argc, const char* const argv[]);

// Writes the usage text to standard output.
void writeUsage();

// Writes the banner with the version to standard error.
void writeBanner();

}  // namespace zub
