// What the fuzz targets share: a scratch directory to write the fuzzed files into, and the
// splitting of one input into the several files a reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zub::fuzz {

// The separator line between the files of one input ("\n--8<--\n"). Seeds join their files with
// it; an input without it is one file.
inline constexpr std::string_view FileSeparator = "\n--8<--\n";

// The input as text (bytes unchanged).
inline std::string_view inputText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of `input` between FileSeparator lines, at most `maxParts` (the last part keeps any
// further separators).
std::vector<std::string_view> splitFiles(std::string_view input, size_t maxParts);

// Makes the process's scratch directory (under TMPDIR, else /tmp) the current directory on the
// first call, removing it again at exit; later calls only empty it. Also forgets what the platform
// layer cached about directories and drives, so that each input starts alike. Returns its path
// ending in "/".
const std::string& freshScratchDirectory();

// Writes `bytes` to `name` in the current directory, replacing it.
void writeScratchFile(const std::string& name, std::string_view bytes);

// The whole content of `name` in the current directory; empty when it cannot be read.
std::string readScratchFile(const std::string& name);

}  // namespace zub::fuzz
