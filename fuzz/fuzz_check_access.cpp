// Fuzz target: access-control strings, evaluated against the reference board's classes at a
// range of levels and key sets, and parsed as class-and-keys texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "maxdata/access_classes.h"

namespace {

// The reference board's access-class file, compiled by the board's Unix port.
const zub::AccessClassTable& referenceClasses() {
  static zub::AccessClassTable classes = [] {
    zub::AccessClassTable table;
    if (!table.load(ZUB_SOURCE_DIR "/tests/maxdata/fixtures/maximus-unix/access.dat")) {
      std::abort();
    }
    return table;
  }();
  return classes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zub::AccessClassTable& classes = referenceClasses();
  const std::string_view acs = zub::fuzz::inputText(data, size);
  for (uint16_t level : {0, 1, 30, 100, 65535}) {
    for (zub::KeySet keys : {0u, 0x101u, 0xFFFFFFFFu}) zub::checkAccess(acs, level, keys, classes);
  }
  zub::parseClassAndKeys(acs, classes, false);
  zub::parseClassAndKeys(acs, classes, true);
  return 0;
}
