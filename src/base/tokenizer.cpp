// The argument tokenizer: tokens with double-quote grouping, the rest-of-line text argument, and
// the keyword of a configuration line.
#include "base/tokenizer.h"

#include "platform/platform.h"

namespace zub {

namespace {

constexpr size_t KeywordLength = 255;

// True for the characters skipped around tokens.
bool isTokenGap(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Moves `cursor` past blanks, tabs and newlines.
void skipGaps(std::string_view& cursor) {
  size_t skipped = 0;
  while (skipped < cursor.size() && isTokenGap(cursor[skipped])) ++skipped;
  cursor.remove_prefix(skipped);
}

// How many characters a buffer of `capacity` (terminator counted) holds.
size_t keptLength(size_t capacity) { return capacity == 0 ? 0 : capacity - 1; }

// Ends a non-empty `token` with a backslash within `maxChars` characters. A full token gives up
// its last character for it, or just drops that character when a separator already precedes it.
void endWithBackslash(std::string& token, size_t maxChars) {
  if (token.empty() || isPathSeparator(token.back())) return;
  if (token.size() < maxChars) {
    token.push_back('\\');
  } else if (token.size() >= 2 && isPathSeparator(token[token.size() - 2])) {
    token.pop_back();
  } else {
    token.back() = '\\';
  }
}

}  // namespace

std::string readToken(std::string_view& cursor, size_t capacity, TokenOptions options,
                      bool* quotedBlank) {
  const size_t maxChars = keptLength(capacity);
  bool sawQuotedBlank = false;
  std::string token;
  skipGaps(cursor);

  bool quoted = false;
  size_t pos = 0;
  while (pos < cursor.size()) {
    char c = cursor[pos];
    if (c == '\n') break;
    if (c == '"') {
      if (quoted && pos + 1 < cursor.size() && cursor[pos + 1] == '"') {
        pos += 2;  // a doubled quote inside quotes stands for one
      } else {
        quoted = !quoted;
        ++pos;
        continue;
      }
    } else if (c == ' ' || c == '\t') {
      if (!quoted) break;
      c = ' ';
      sawQuotedBlank = true;
      ++pos;
    } else {
      ++pos;
    }
    if (token.size() < maxChars) token.push_back(c);
  }
  cursor.remove_prefix(pos);

  if (options.appendBackslash) endWithBackslash(token, maxChars);
  skipGaps(cursor);
  if (quotedBlank != nullptr) *quotedBlank = sawQuotedBlank;
  return token;
}

std::string readText(std::string_view& cursor, size_t capacity) {
  skipGaps(cursor);
  if (!cursor.empty() && cursor.front() == '"') {
    std::string token = readToken(cursor, capacity);
    cursor = cursor.substr(cursor.size());
    return token;
  }
  std::string_view text = cursor;
  while (!text.empty() && isTokenGap(text.back())) text.remove_suffix(1);
  cursor = cursor.substr(cursor.size());
  return std::string(text.substr(0, keptLength(capacity)));
}

std::string_view readKeyword(std::string_view& cursor) {
  size_t start = 0;
  while (start < cursor.size() && cursor[start] == ' ') ++start;
  size_t end = start;
  while (end < cursor.size() && cursor[end] != ' ') ++end;
  std::string_view keyword = cursor.substr(start, end - start);
  while (end < cursor.size() && cursor[end] == ' ') ++end;
  cursor.remove_prefix(end);
  return keyword.substr(0, KeywordLength);
}

void cleanLine(std::string& line) {
  bool quoted = false;
  size_t end = 0;
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (c == '\0' || c == '\n') break;
    if (c == '"') {
      if (quoted && end + 1 < line.size() && line[end + 1] == '"') {
        ++end;
      } else {
        quoted = !quoted;
      }
    } else if (c == ';' && !quoted) {
      break;
    } else if (c == '\t') {
      line[end] = ' ';
    }
  }
  while (end > 0 && line[end - 1] == ' ') --end;
  line.resize(end);
}

}  // namespace zub
