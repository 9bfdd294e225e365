// The compress configuration: the archivers installed on the system, how to recognise each
// archive type by its Ident bytes and which command extracts files from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

// The most Ident bytes an archiver can have; a longer Ident line is skipped.
constexpr size_t IdentMax = 64;

// One archiver definition of the compress configuration.
struct Archiver {
  int32_t identOffset = 0;  // negative: counted from the end of the file
  std::string ident;        // the Ident bytes, at most IdentMax; empty when none were given
  std::optional<std::string> addCommand;
  std::optional<std::string> extractCommand;  // an archiver without one is never chosen
  std::string name;
  std::optional<std::string> extension;
};

// The archivers in list order: the definition read last comes first.
using ArchiverList = std::vector<Archiver>;

// Reads the compress configuration `path`; an empty list when it cannot be opened. Lines it does
// not understand are skipped silently.
ArchiverList readCompressConfig(std::string_view path);

}  // namespace zub
