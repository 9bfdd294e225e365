// Reading a board description: the line-oriented text format of README.md turned into a Board.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "board_model.h"

namespace mkboard {

// A fault in the description, with the number of the line (counted from 1) that holds it.
class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(int line, const std::string& message)
      : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// The board described by `text`. Every "${BOARD}" in it is first replaced by `boardDirectory`.
// Throws DescriptionError on the first fault.
Board parseDescription(std::string_view text, const std::string& boardDirectory);

}  // namespace mkboard
