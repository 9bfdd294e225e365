// Fuzz target: the configuration file (zub.cfg) with every statement it may hold, read beside a
// complete board (the demo board's parameter file, access classes, file-area data and Squish
// configuration under c/, reached as drive C: through "DriveMap C: c").
//
// The status log is opened on /dev/null before the first input, so a fuzzed StatusLog
// statement can never append to a file outside the scratch directory; every other statement the
// reader handles only reads.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "base/console.h"
#include "base/fatal_exit.h"
#include "config/configuration.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (zub::openStatusLog("/dev/null") != zub::StatusLogOpen::Opened) std::abort();
  setenv("MAXIMUS", "C:\\MAX\\MAX.PRM", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  std::filesystem::create_directory_symlink(ZUB_FUZZ_BOARD "/c", "c");
  zub::fuzz::writeScratchFile("zub.cfg", zub::fuzz::inputText(data, size));
  zub::ParameterFile parameters;
  zub::AccessClassTable classes;
  try {
    const zub::Configuration config = zub::readConfiguration("zub.cfg", parameters, classes);
    if (config.sections.empty()) std::abort();  // "No List defined !" ends the run
  } catch (const zub::FatalExit& fatal) {
    if (fatal.code() == zub::ExitNormal) std::abort();  // a fatal end always says why
  }
  if (!zub::statusLogIsOpen()) std::abort();
  return 0;
}
