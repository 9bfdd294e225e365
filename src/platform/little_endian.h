// Little-endian fields of the binary files ZUB reads and writes: the board's compiled files, the
// message bases, the file database and the announcement-date store.
//
// Fixed-width unsigned numbers are stored least significant byte first. Readers take the buffer
// and an offset and check offset + width against the buffer's length: a field that does not fit
// is reported as missing (std::nullopt), never read past the end. Writers append to or overwrite
// a byte vector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zub {

using Bytes = std::span<const uint8_t>;

// The field at `offset`, or nullopt when offset + width exceeds the buffer.
inline std::optional<uint8_t> readU8(Bytes data, size_t offset) {
  if (offset >= data.size()) return std::nullopt;
  return data[offset];
}

inline std::optional<uint16_t> readU16(Bytes data, size_t offset) {
  if (offset > data.size() || data.size() - offset < 2) return std::nullopt;
  return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
}

inline std::optional<uint32_t> readU32(Bytes data, size_t offset) {
  if (offset > data.size() || data.size() - offset < 4) return std::nullopt;
  return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
         static_cast<uint32_t>(data[offset + 2]) << 16 |
         static_cast<uint32_t>(data[offset + 3]) << 24;
}

inline std::optional<int16_t> readS16(Bytes data, size_t offset) {
  auto value = readU16(data, offset);
  if (!value) return std::nullopt;
  return static_cast<int16_t>(*value);
}

inline std::optional<int32_t> readS32(Bytes data, size_t offset) {
  auto value = readU32(data, offset);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

// The NUL-terminated text starting at `offset`, or nullopt when the offset lies outside the
// buffer or no NUL follows before its end.
inline std::optional<std::string> readCString(Bytes data, size_t offset) {
  if (offset >= data.size()) return std::nullopt;
  for (size_t end = offset; end < data.size(); ++end) {
    if (data[end] == 0) return std::string(data.begin() + offset, data.begin() + end);
  }
  return std::nullopt;
}

inline void appendU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

inline void appendU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void appendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Appends `text` in a field of exactly `width` bytes: cut to width - 1 characters, NUL-padded.
inline void appendFixedText(std::vector<uint8_t>& out, std::string_view text, size_t width) {
  size_t kept = text.size() < width ? text.size() : (width > 0 ? width - 1 : 0);
  out.insert(out.end(), text.begin(), text.begin() + kept);
  out.insert(out.end(), width - kept, 0);
}

// Overwrite the field at `offset`; REQUIRES: offset + width <= out.size().
inline void putU16(std::vector<uint8_t>& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace zub
