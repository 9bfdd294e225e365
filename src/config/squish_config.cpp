// Reading the Squish configuration: Address, Include, EchoArea and NetArea; every other line is
// ignored.
#include "config/squish_config.h"

#include "base/ascii_case.h"
#include "base/tokenizer.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Longest line kept; the rest of a longer line is thrown away.
constexpr size_t MaxLineChars = 1023;
// An area line with a tag or a path this long or longer is ignored.
constexpr size_t TagLimit = 256;
constexpr size_t PathLimit = 144;
// Buffer size of an Include file name, terminator counted.
constexpr size_t IncludeNameCapacity = 144;
constexpr int OpenRetries = 15;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank- or tab-delimited word of `cursor`; moves the cursor past it.
std::string_view nextWord(std::string_view& cursor) {
  size_t start = 0;
  while (start < cursor.size() && isBlank(cursor[start])) ++start;
  size_t end = start;
  while (end < cursor.size() && !isBlank(cursor[end])) ++end;
  std::string_view word = cursor.substr(start, end - start);
  cursor.remove_prefix(end);
  return word;
}

}  // namespace

void SquishConfigReader::addLookup(AreaLookup lookup) {
  lookup.resolved = false;
  lookups_.push_back(std::move(lookup));
}

bool SquishConfigReader::allResolved() const {
  for (const AreaLookup& lookup : lookups_) {
    if (!lookup.resolved) return false;
  }
  return true;
}

SquishConfigResult SquishConfigReader::readSquishConfig(
    std::string_view path, const std::function<void(std::string_view tag)>& warning) {
  finished_ = false;
  const SquishConfigResult result = readFile(path, 0);
  if (result != SquishConfigOk) return result;
  for (const AreaLookup& lookup : lookups_) {
    if (!lookup.resolved && warning) warning(lookup.tag);
  }
  return SquishConfigOk;
}

SquishConfigResult SquishConfigReader::readFile(std::string_view path, int depth) {
  unreadableFile_ = path;
  includeTooDeep_ = depth > MaxIncludeDepth;
  if (includeTooDeep_) return SquishConfigUnreadable;
  std::unique_ptr<SharedFile> file = openShared(path, "rt", Sharing::DenyWrite, OpenRetries);
  if (!file) return SquishConfigUnreadable;

  SquishConfigResult result = SquishConfigOk;
  std::string line;
  while (result == SquishConfigOk && !finished_ && file->readLine(line, MaxLineChars)) {
    std::string_view cursor = line;
    const std::string_view statement = nextWord(cursor);
    if (equalIgnoringCase(statement, "NetArea")) {
      result = readAreaLine(cursor, true);
    } else if (equalIgnoringCase(statement, "EchoArea")) {
      result = readAreaLine(cursor, false);
    } else if (equalIgnoringCase(statement, "Include")) {
      const std::string name = readToken(cursor, IncludeNameCapacity);
      result = readFile(name, depth + 1);
    } else if (equalIgnoringCase(statement, "Address")) {
      if (!primaryAddress_) {
        // An address that does not parse still counts as the first one (0:0/0.0).
        NetAddress address;
        parseNetAddress(cursor, address);
        primaryAddress_ = address;
      }
    }
  }
  file->close();
  return result;
}

SquishConfigResult SquishConfigReader::readAreaLine(std::string_view rest, bool netmail) {
  if (!primaryAddress_) return SquishConfigNoAddress;
  const std::string_view tag = nextWord(rest);
  if (tag.size() >= TagLimit) return SquishConfigOk;
  const std::string_view path = nextWord(rest);
  if (path.size() >= PathLimit) return SquishConfigOk;

  NetAddress address = *primaryAddress_;
  bool squish = false;
  for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
    if (word.front() != '-' || word.size() < 2) continue;
    if (word[1] == '$') {
      squish = true;
    } else if (word[1] == 'p' || word[1] == 'P') {
      parseNetAddress(word.substr(2), address);
    }
  }
  uint16_t type = squish ? AreaSquish : AreaMsg;
  if (!netmail) type |= AreaEchomail;

  for (AreaLookup& lookup : lookups_) {
    if (lookup.resolved || !equalIgnoringCase(lookup.tag, tag)) continue;
    *lookup.path = std::string(path);
    *lookup.areaType = type;
    if (lookup.fromNode) *lookup.fromNode = address;
    if (netmail) {
      // Netmail carries no origin line and is sent private.
      if (lookup.origin) lookup.origin->reset();
      if (lookup.attributes) *lookup.attributes = AttrPrivate;
    }
    lookup.resolved = true;
  }
  if (allResolved()) finished_ = true;
  return SquishConfigOk;
}

}  // namespace zub
