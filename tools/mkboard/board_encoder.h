// The binary encoders of the board's compiled files: the parameter file, the access-class file
// and the file-area data with its index. Written from the file formats directly (no reader of
// ZUB is used), so that tests of ZUB's readers against these files check something.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board_model.h"

namespace mkboard {

// Thrown when a board cannot be encoded, for example a string heap beyond 16-bit offsets.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parameter file (.PRM) of `settings`.
std::vector<uint8_t> encodeParameterFile(const ParameterSettings& settings);

// The access-class file, records sorted by level as the board's compiler writes them.
std::vector<uint8_t> encodeAccessClasses(const std::vector<AccessClass>& classes, Layout layout);

struct AreaFiles {
  std::vector<uint8_t> data;   // the .DAT file
  std::vector<uint8_t> index;  // the .IDX file
};

// The file-area data and its index for `records` in order.
AreaFiles encodeAreaData(const std::vector<AreaRecord>& records, Layout layout);

// The index's name hash: h = (h << 4) + lower-case byte, folding the top nibble back in.
uint32_t areaNameHash(std::string_view name);

}  // namespace mkboard
