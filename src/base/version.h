// The program's version, 1.40, printed with "%u.%02u" in the banner, the status log, the list
// headers and trailers and the announcement tear line.
#pragma once

namespace zub {

constexpr unsigned VersionMajor = 1;
constexpr unsigned VersionMinor = 40;

}  // namespace zub
