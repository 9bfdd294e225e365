// Writing a Board to disk: the compiled board files, directories, files of given sizes and
// times, text files, and read-only marks.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "board_model.h"

namespace mkboard {

// Thrown when a file or directory of the board cannot be written.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `board` under `outputDirectory` (created when missing). Host paths of the board are
// relative to it. Throws WriteError or EncodeError.
void writeBoard(const Board& board, const std::filesystem::path& outputDirectory);

// The host path of the area index beside `dataFile`: its extension replaced by ".idx", or by
// ".IDX" unless the extension is all lower case.
std::string indexPathFor(const std::string& dataFile);

}  // namespace mkboard
