// Test builders of parameter files, file-area data and access-class files.
#include "board_files.h"

#include "platform/little_endian.h"

namespace zub::test {

namespace {

// A string heap that begins with a NUL byte, as the board's compiler writes it.
class Heap {
 public:
  // The offset of `text` in the heap; the empty text is the leading NUL.
  uint16_t add(const std::string& text) {
    // Every empty string shares offset 0, the heap's leading NUL.
    if (text.empty()) return 0;
    // A text's offset is the heap length before it is appended. On a fresh heap, add("ab") returns
    // 1 and the next text starts at 4.
    auto offset = static_cast<uint16_t>(bytes_.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return offset;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // Starts with the one NUL byte, so no non-empty text is ever at offset 0.
  std::vector<uint8_t> bytes_{0};
};

std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::string dosParameterFile(const ParameterSpec& spec) {
  // The header is all zeros up to the heap; fields not set here stay zero.
  std::vector<uint8_t> out(DosHeapOffset, 0);
  out[0] = 'M';
  out[1] = 9;
  // The heap offset stored at byte 2; the parser tests overwrite this word to damage the file.
  putU16(out, 2, DosHeapOffset);
  putU16(out, DosBoardFlagsAt, spec.boardFlags);
  Heap heap;
  // String fields hold offsets relative to the start of the heap, not to the start of the file.
  putU16(out, DosSystemPathAt, heap.add(spec.systemPath));
  putU16(out, DosAccessFileNameAt, heap.add(spec.accessFileName));
  putU16(out, DosEchoTossLogNameAt, heap.add(spec.echoTossLogName));
  putU16(out, DosAreaFileNameAt, heap.add(spec.areaFileName));
  out.insert(out.end(), heap.bytes().begin(), heap.bytes().end());
  return asText(out);
}

std::string areaDataFile(const std::vector<AreaSpec>& areas, size_t overrideSize,
                         std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> out;
  // The same four signature bytes the reader checks, written little-endian at the start of the
  // file.
  appendU32(out, 0x1A01953A);
  offsets.clear();
  for (const AreaSpec& area : areas) {
    // Each offset is recorded before the record is appended, so it points to the record's first
    // byte.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    Heap heap;
    std::vector<uint8_t> fixed(64, 0);
    putU16(fixed, 0, area.fixedLength);
    putU16(fixed, 2, area.overrideCount);
    putU16(fixed, 6, area.divisionDepth);
    // The order of the add calls sets the order of the heap. The description is added last, so its
    // NUL is the record's last byte.
    putU16(fixed, 8, heap.add(area.acs));
    putU16(fixed, 10, heap.add(area.name));
    putU16(fixed, 12, heap.add(area.downloadPath));
    putU16(fixed, 16, heap.add(area.filesBbsPath));
    putU16(fixed, 18, heap.add(area.description));
    putU16(fixed, 32, area.attributes);
    putU16(fixed, 34, static_cast<uint16_t>(area.dateStyle));
    // The heap size is known only after all five add calls, so it is written last.
    putU16(fixed, 4, static_cast<uint16_t>(heap.bytes().size()));
    out.insert(out.end(), fixed.begin(), fixed.end());
    // For example, a fixed length of 80 adds 16 bytes of 0xEE after the 64 decoded bytes.
    if (area.fixedLength > 64) out.insert(out.end(), area.fixedLength - 64u, 0xEE);
    // The override block sits between the fixed part and the heap. Its size is the count times
    // `overrideSize`.
    out.insert(out.end(), area.overrideCount * overrideSize, 0xDD);
    out.insert(out.end(), heap.bytes().begin(), heap.bytes().end());
  }
  return asText(out);
}

std::string areaIndexFile(const std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> out;
  for (uint32_t offset : offsets) {
    // Each entry is 24 bytes: 20 zero bytes, then the record offset.
    out.insert(out.end(), 20, 0);
    appendU32(out, offset);
  }
  return asText(out);
}

std::string accessClassFile(const std::vector<ClassSpec>& classes, uint16_t recordSize) {
  std::vector<uint8_t> out;
  appendU32(out, 0x8F7C9321);
  // The header is 12 bytes: signature, header size 12, class count, record size, and heap size at
  // byte 10.
  appendU16(out, 12);
  appendU16(out, static_cast<uint16_t>(classes.size()));
  appendU16(out, recordSize);
  appendU16(out, 0);
  Heap heap;
  for (const ClassSpec& accessClass : classes) {
    std::vector<uint8_t> record(recordSize, 0);
    putU16(record, 0, accessClass.level);
    record[2] = static_cast<uint8_t>(accessClass.key);
    putU16(record, 4, heap.add(accessClass.name));
    putU16(record, 8, heap.add(accessClass.alias));
    out.insert(out.end(), record.begin(), record.end());
  }
  putU16(out, 10, static_cast<uint16_t>(heap.bytes().size()));
  // A single heap shared by all classes follows the last record.
  out.insert(out.end(), heap.bytes().begin(), heap.bytes().end());
  return asText(out);
}

}  // namespace zub::test
