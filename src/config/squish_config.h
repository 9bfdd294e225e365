// The Squish configuration reader: finds the message areas of announcement areas that are named
// only by their tag (their path, base type, echomail or netmail kind, and unless the section
// gave them, origination address, origin line and attributes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/net_address.h"

namespace zub {

// Results of readSquishConfig.
enum SquishConfigResult : int {
  SquishConfigOk = 0,
  SquishConfigUnreadable = -1,  // a file could not be opened, or includes nest too deep
  SquishConfigNoAddress = -2,   // an area line came before any Address statement
};

// One tag to find and the places its definition fills. `path` and `areaType` are always filled;
// each of the others only when given (non-null). The places must outlive the reader.
struct AreaLookup {
  std::string tag;
  std::optional<std::string>* path = nullptr;
  uint16_t* areaType = nullptr;
  NetAddress* fromNode = nullptr;
  std::optional<std::string>* origin = nullptr;
  uint32_t* attributes = nullptr;
  bool resolved = false;
};

class SquishConfigReader {
 public:
  // Includes nested deeper than this count as unreadable files: a file that includes itself,
  // directly or through others, would otherwise be read without end.
  static constexpr int MaxIncludeDepth = 16;

  // Adds a tag to look up; see AreaLookup for the places.
  void addLookup(AreaLookup lookup);

  // Reads the Squish configuration `path` with its includes and fills the lookups; the first
  // definition of a tag wins. At the end `warning` is called with the tag of each lookup left
  // unresolved, in the order they were added.
  SquishConfigResult readSquishConfig(std::string_view path,
                                      const std::function<void(std::string_view tag)>& warning);

  // After SquishConfigUnreadable: the file (as named in the configuration or an Include) that
  // could not be opened, or whose Include nested too deep.
  const std::string& unreadableFile() const { return unreadableFile_; }
  bool includeTooDeep() const { return includeTooDeep_; }

 private:
  SquishConfigResult readFile(std::string_view path, int depth);
  SquishConfigResult readAreaLine(std::string_view rest, bool netmail);
  bool allResolved() const;

  std::optional<NetAddress> primaryAddress_;
  std::vector<AreaLookup> lookups_;
  bool finished_ = false;  // every lookup resolved after an area line: stop reading
  std::string unreadableFile_;
  bool includeTooDeep_ = false;
};

}  // namespace zub
