// The argument tokenizer shared by the configuration reader, the readers of the other text
// configuration files and the FILES.BBS reader.
//
// A cursor is a std::string_view over the rest of a line; each reader advances it past what it
// took. Capacities are buffer sizes with the terminator counted, as the file formats give them:
// at most capacity - 1 characters are kept. An empty result means "none".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zub {

constexpr size_t Unlimited = SIZE_MAX;

struct TokenOptions {
  // End a non-empty token that does not already end in a separator with a backslash. When the
  // token fills the capacity, its last character gives way to the backslash, or is just dropped
  // when a separator precedes it.
  bool appendBackslash = false;
};

// Reads one token after any blanks, tabs and newlines: it ends at an unquoted blank or tab, a
// newline or the end; double quotes group blanks and tabs (a tab kept as a blank) and a doubled
// double quote inside quotes stands for one. Characters beyond capacity - 1 are passed over.
// Skips the blanks, tabs and newlines after it. Sets *quotedBlank when the token held a blank
// inside quotes.
std::string readToken(std::string_view& cursor, size_t capacity = Unlimited,
                      TokenOptions options = {}, bool* quotedBlank = nullptr);

// Reads the rest of the line as one argument: a single quoted token when it starts with a double
// quote (anything after it ignored), else the rest with trailing blanks removed.
std::string readText(std::string_view& cursor, size_t capacity = Unlimited);

// Cuts `line` at its comment (a semicolon outside double quotes), a newline or a NUL, turns tabs
// into blanks and removes trailing blanks. Inside quotes a doubled double quote stays quoted.
// Configuration files are read as such cleaned lines.
void cleanLine(std::string& line);

// The keyword of a cleaned configuration line: everything up to the next blank (quotes not
// special), cut to 255 characters; the cursor moves past it and the blanks after it.
std::string_view readKeyword(std::string_view& cursor);

}  // namespace zub
