// Fuzz target: the access-class file, and every class name and alias it holds looked up again
// and used in access-control strings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "maxdata/access_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  zub::fuzz::writeScratchFile("access.dat", zub::fuzz::inputText(data, size));
  zub::AccessClassTable classes;
  if (!classes.load("access")) {
    if (classes.size() != 0) std::abort();  // a failed load leaves the table empty
    return 0;
  }
  for (size_t i = 0; i < classes.size(); ++i) {
    const zub::AccessClass& accessClass = classes.at(i);
    for (std::string_view name : {accessClass.name, accessClass.alias}) {
      if (name.empty()) continue;
      // A name of the table is always found, at the level of its first holder.
      if (!classes.levelOf(name)) std::abort();
      const std::string acs = ">=" + std::string(name) + "/A1&!" + std::string(name);
      zub::checkAccess(acs, accessClass.level, 0xFFFFFFFFu, classes);
      zub::parseClassAndKeys(std::string(name) + "/!B", classes, true);
    }
  }
  return 0;
}
