// Fuzz target: the board's parameter file (.PRM), read whole and its heap texts found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "maxdata/parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  zub::fuzz::writeScratchFile("max.prm", zub::fuzz::inputText(data, size));
  zub::ParameterFile parameters;
  if (!parameters.load("max")) return 0;
  // Every text handed out lies inside the loaded file (several may share one heap text).
  for (std::string_view text : {parameters.systemPath(), parameters.accessFileName(),
                                parameters.echoTossLogName(), parameters.areaFileName()}) {
    if (text.size() >= size || text.find('\0') != std::string_view::npos) std::abort();
  }
  return 0;
}
