// One run of ZUB: the run sequence, the exit routine and the process exit code.
#pragma once

namespace zub {

// Runs ZUB with the command line `argv` (argv[0] the program) and returns the process exit code.
// Every fatal condition, out of memory included, ends here with its code; after the exit routine
// is installed it runs on every return.
int runZub(int argc, const char* const argv[]);

}  // namespace zub
