// Reading the file-area data: the .DAT file is read whole when opened and kept open for its
// deny-write lock; records are taken from the buffer at the current position, every length and
// offset checked against the buffer and the record's own heap.
#include "maxdata/area_data.h"

#include "base/path_utils.h"
#include "maxdata/board_file.h"
#include "platform/little_endian.h"
#include "platform/platform.h"

namespace zub {

namespace {

constexpr uint32_t AreaDataSignature = 0x1A01953A;
constexpr size_t SignatureSize = 4;
constexpr size_t FixedPartSize = 64;
constexpr uint16_t MaxOverrides = 100;
constexpr uint16_t MaxHeapLength = 16384;
constexpr size_t DosOverrideSize = 8;
constexpr size_t UnixOverrideSize = 12;
constexpr size_t IndexEntrySize = 24;
constexpr size_t IndexOffsetAt = 20;

// Fields of the fixed part.
constexpr size_t FixedLengthAt = 0;
constexpr size_t OverrideCountAt = 2;
constexpr size_t HeapLengthAt = 4;
constexpr size_t DivisionDepthAt = 6;
constexpr size_t AcsAt = 8;
constexpr size_t NameAt = 10;
constexpr size_t DownloadPathAt = 12;
constexpr size_t FilesBbsPathAt = 16;
constexpr size_t DescriptionAt = 18;
constexpr size_t AttributesAt = 32;
constexpr size_t DateStyleAt = 34;

// Copies the heap text whose offset lies at `field` of `fixed` into `text`. False when the
// offset points outside the heap or the text is not terminated inside it.
bool takeText(Bytes fixed, Bytes heap, size_t field, std::string& text) {
  auto offset = readU16(fixed, field);
  if (!offset) return false;
  auto found = heapText(heap, *offset);
  if (!found) return false;
  text.assign(*found);
  return true;
}

}  // namespace

AreaDataReader::AreaDataReader() = default;

AreaDataReader::~AreaDataReader() { closeAreaData(); }

AreaDataOpen AreaDataReader::openAreaData(std::string_view baseName, BoardLayout layout) {
  closeAreaData();
  baseName_ = baseName;
  file_ = openShared(defaultExtension(baseName, ".DAT"), "rb", Sharing::DenyWrite, 30);
  if (!file_) return AreaDataCannotOpen;
  if (!readToEnd(*file_, data_)) {
    closeAreaData();
    return AreaDataCannotOpen;
  }
  auto signature = readU32(data_, 0);
  if (!signature) {
    closeAreaData();
    return AreaDataNoSignature;
  }
  if (*signature != AreaDataSignature) {
    closeAreaData();
    return AreaDataBadSignature;
  }
  overrideSize_ = layout == BoardLayout::Unix ? UnixOverrideSize : DosOverrideSize;
  // Walk the records once: a file that the board is rewriting ends inside a record, and reading
  // it as if it ended there would drop every later area from the lists and the file base.
  position_ = SignatureSize;
  FileArea area;
  RecordRead read;
  while ((read = readRecord(area)) == RecordRead::Read) {
  }
  if (read == RecordRead::CutShort) {
    closeAreaData();
    return AreaDataCutShort;
  }
  position_ = SignatureSize;
  currentIndex_ = 0xFFFF;
  return AreaDataOpened;
}

AreaDataReader::RecordRead AreaDataReader::readRecord(FileArea& area) {
  Bytes data(data_);
  if (position_ >= data.size()) return RecordRead::End;
  if (data.size() - position_ < FixedPartSize) return RecordRead::CutShort;
  Bytes fixed = data.subspan(position_, FixedPartSize);
  uint16_t fixedLength = *readU16(fixed, FixedLengthAt);
  uint16_t overrides = *readU16(fixed, OverrideCountAt);
  uint16_t heapLength = *readU16(fixed, HeapLengthAt);
  if (fixedLength < FixedPartSize || overrides > MaxOverrides || heapLength > MaxHeapLength) {
    return RecordRead::OutOfRange;
  }
  size_t heapStart = position_ + fixedLength + overrides * overrideSize_;
  if (heapStart > data.size() || data.size() - heapStart < heapLength) return RecordRead::CutShort;
  Bytes heap = data.subspan(heapStart, heapLength);

  area.index = currentIndex_;
  area.attributes = *readU16(fixed, AttributesAt);
  area.dateStyle = *readS16(fixed, DateStyleAt);
  area.divisionDepth = *readU16(fixed, DivisionDepthAt);
  if (!takeText(fixed, heap, AcsAt, area.acs) || !takeText(fixed, heap, NameAt, area.name) ||
      !takeText(fixed, heap, DownloadPathAt, area.downloadPath) ||
      !takeText(fixed, heap, FilesBbsPathAt, area.filesBbsPath) ||
      !takeText(fixed, heap, DescriptionAt, area.description)) {
    return RecordRead::OutOfRange;
  }
  position_ = heapStart + heapLength;
  return RecordRead::Read;
}

std::optional<FileArea> AreaDataReader::nextArea(bool skipDivisions) {
  if (!file_) return std::nullopt;
  for (;;) {
    ++currentIndex_;
    FileArea area;
    if (readRecord(area) != RecordRead::Read) {
      // An unreadable record ends the sequence for good, as the end of the file does.
      position_ = data_.size();
      return std::nullopt;
    }
    if (!skipDivisions || !area.isDivision()) return area;
  }
}

std::optional<FileArea> AreaDataReader::byIndex(uint16_t i) {
  if (!file_) return std::nullopt;
  auto index = openShared(replaceExtension(baseName_, ".IDX"), "rb", Sharing::DenyWrite, 15);
  if (!index) return std::nullopt;
  std::vector<uint8_t> entries;
  bool read = readToEnd(*index, entries);
  index->close();
  if (!read) return std::nullopt;
  auto offset = readU32(entries, size_t{i} * IndexEntrySize + IndexOffsetAt);
  if (!offset || *offset > data_.size()) return std::nullopt;

  position_ = *offset;
  currentIndex_ = i;
  FileArea area;
  if (readRecord(area) != RecordRead::Read || area.isDivision()) return std::nullopt;
  return area;
}

void AreaDataReader::closeAreaData() {
  if (file_) file_->close();
  file_.reset();
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
  currentIndex_ = 0xFFFF;
}

}  // namespace zub
