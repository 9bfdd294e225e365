// Fuzz target: the board's parameter file (.PRM), read whole and its heap texts found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "maxdata/parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  zub::fuzz::writeScratchFile("max.prm", zub::fuzz::inputText(data, size));
  zub::ParameterFile parameters;
  if (!parameters.load("max")) return 0;
  // Every text handed out must lie inside the loaded file.
  const size_t total = parameters.systemPath().size() + parameters.accessFileName().size() +
                       parameters.echoTossLogName().size() + parameters.areaFileName().size();
  if (total > size) std::abort();
  return 0;
}
