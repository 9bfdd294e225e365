// Where the reference board files compiled by the board's Unix port lie in the repository.
#pragma once

#include <string>

namespace zub::test {

// The directory of max.prm, farea.dat, farea.idx and access.dat, ending in "/".
inline std::string unixFixtureDir() { return ZUB_SOURCE_DIR "/tests/maxdata/fixtures/maximus-unix/"; }

}  // namespace zub::test
