// Fuzz target: the Squish configuration with its Include statements. The input's parts become
// squish.cfg, one.cfg and two.cfg, so includes can chain, nest and include themselves; a few tags
// are looked up, some with every header field, some with the path and type only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/squish_config.h"
#include "fuzz_support.h"

namespace {

struct Target {
  std::optional<std::string> path;
  uint16_t areaType = 0;
  zub::NetAddress fromNode;
  std::optional<std::string> origin;
  uint32_t attributes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  const std::vector<std::string_view> files =
      zub::fuzz::splitFiles(zub::fuzz::inputText(data, size), 3);
  const char* const names[] = {"squish.cfg", "one.cfg", "two.cfg"};
  for (size_t i = 0; i < files.size(); ++i) zub::fuzz::writeScratchFile(names[i], files[i]);

  const char* const tags[] = {"FILES", "netmail", "LOCAL.ANN", ""};
  Target targets[4];
  zub::SquishConfigReader reader;
  for (size_t i = 0; i < 4; ++i) {
    zub::AreaLookup lookup;
    lookup.tag = tags[i];
    lookup.path = &targets[i].path;
    lookup.areaType = &targets[i].areaType;
    if (i % 2 == 0) {
      lookup.fromNode = &targets[i].fromNode;
      lookup.origin = &targets[i].origin;
      lookup.attributes = &targets[i].attributes;
    }
    reader.addLookup(lookup);
  }
  size_t warnings = 0;
  reader.readSquishConfig("squish.cfg", [&warnings](std::string_view) { ++warnings; });
  if (warnings > 4) std::abort();
  return 0;
}
