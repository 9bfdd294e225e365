// The scratch directory and input splitting of the fuzz targets.
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/platform.h"

namespace zub::fuzz {

namespace {

// Empty until the first call of freshScratchDirectory; from then on the scratch directory's path,
// ending in "/".
std::string scratchPath;

void removeScratch() {
  std::error_code ignored;
  // Leaves the scratch directory before removing it, and ignores errors, since this runs at exit.
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(scratchPath, ignored);
}

}  // namespace

std::vector<std::string_view> splitFiles(std::string_view input, size_t maxParts) {
  std::vector<std::string_view> parts;
  // At most maxParts - 1 cuts, so the last part keeps any further separators: with 2,
  // "a\n--8<--\nb\n--8<--\nc" gives "a" and "b\n--8<--\nc".
  while (parts.size() + 1 < maxParts) {
    const size_t at = input.find(FileSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + FileSeparator.size());
  }
  // The rest is always pushed, so there is at least one part and files[0] exists.
  parts.push_back(input);
  return parts;
}

const std::string& freshScratchDirectory() {
  if (scratchPath.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/zub-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the pattern becomes the path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
    scratchPath = pattern + "/";
    std::filesystem::current_path(scratchPath);
    std::atexit(removeScratch);
  } else {
    for (const auto& entry : std::filesystem::directory_iterator(scratchPath)) {
      // A read-only file or directory left by a reader is removed all the same.
      if (!entry.is_symlink()) {
        // Symlinks are skipped because permissions would follow them and change their targets,
        // such as the board linked as "c".
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
      }
      std::filesystem::remove_all(entry.path());
    }
  }
  forgetCachedDirectories();
  clearDriveMappings();
  return scratchPath;
}

void writeScratchFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string readScratchFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zub::fuzz
