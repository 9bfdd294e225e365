// Wildcard matching of names against patterns and pattern lists, and the small path-text
// operations: extensions, directory part and file-name part, control characters in names.
#include "base/path_utils.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "platform/platform.h"

namespace zub {

namespace {

bool sameLetter(char a, char b) { return asciiUpper(a) == asciiUpper(b); }

// The position of the "." that starts the extension of `path`, or npos when it has none: a
// path has an extension when it holds a "." and no separator follows the last one.
size_t extensionStart(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return dot;
  for (size_t i = dot + 1; i < path.size(); ++i) {
    if (isPathSeparator(path[i])) return std::string_view::npos;
  }
  return dot;
}

// Where the file name of `path` begins: after the last separator, else after the first colon,
// else at 0.
size_t fileNameStart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (isPathSeparator(path[i - 1])) return i;
  }
  size_t colon = path.find(':');
  return colon == std::string_view::npos ? 0 : colon + 1;
}

}  // namespace

bool wildMatch(std::string_view name, std::string_view pattern) {
  size_t n = 0;
  size_t p = 0;
  while (n < name.size() && p < pattern.size()) {
    char wanted = pattern[p];
    if (wanted == '?') {
      ++n;
      ++p;
    } else if (wanted == '*') {
      // Pass over the run of wildcards, each "?" taking one character, then jump to the first
      // name character equal to the next pattern character. That choice is final.
      ++p;
      while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) {
        if (pattern[p] == '?') {
          if (n == name.size()) break;
          ++n;
        }
        ++p;
      }
      if (p == pattern.size()) {
        n = name.size();
      } else {
        while (n < name.size() && !sameLetter(name[n], pattern[p])) ++n;
      }
    } else if (sameLetter(name[n], wanted)) {
      ++n;
      ++p;
    } else {
      return false;
    }
  }
  // What the name left unused may be one "." (so "*.*" takes names without an extension) and
  // wildcards that stand for nothing.
  if (p < pattern.size() && pattern[p] == '.') ++p;
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size() && n == name.size();
}

bool matchesAny(std::string_view name, const StringList& patterns) {
  bool isToken = !name.empty() && name.front() == '<';
  for (const std::string& pattern : patterns) {
    if (isToken ? equalIgnoringCase(name, pattern) : wildMatch(name, pattern)) return true;
  }
  return false;
}

std::string defaultExtension(std::string_view path, std::string_view extension) {
  std::string result(path);
  if (extensionStart(path) == std::string_view::npos) result += extension;
  return result;
}

std::string replaceExtension(std::string_view path, std::string_view extension) {
  std::string result(path.substr(0, extensionStart(path)));
  result += extension;
  return result;
}

std::string_view directoryPart(std::string_view path) {
  return path.substr(0, fileNameStart(path));
}

std::string_view fileNamePart(std::string_view path) { return path.substr(fileNameStart(path)); }

bool holdsControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
  });
}

}  // namespace zub
