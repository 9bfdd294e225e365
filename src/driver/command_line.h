// The command line `ZUB [-c<config>] [-h] [-a[n]]`, the usage text and the start-up banner.
#pragma once

#include <string>

namespace zub {

// What the command line selects for the run.
struct CommandLine {
  std::string configName = "zub.cfg";  // -c<config>; a bare -c leaves it empty
  int selectedSlot = 0;                // -a<digit>; -1 disables announcing
};

// Parses the arguments left to right (argv[0] is the program and is skipped). An option starts
// with "-" or "/" and its letter is compared without regard to ASCII case; other arguments are
// ignored. An unknown option is reported and skipped. -h and -? write the usage text and end the
// run with ExitUsage (FatalExit), after the options to their left were handled.
CommandLine parseCommandLine(int argc, const char* const argv[]);

// Writes the usage text to standard output.
void writeUsage();

// Writes the banner with the version to standard error.
void writeBanner();

}  // namespace zub
