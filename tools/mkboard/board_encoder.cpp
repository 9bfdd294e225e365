// Encoders of the board's compiled files. Each file is built in memory and returned as bytes.
#include "board_encoder.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace mkboard {

namespace {

using zub::appendFixedText;
using zub::appendU16;
using zub::appendU32;
using zub::appendU8;
using zub::putU16;
using zub::putU32;

// A string heap of NUL-terminated texts addressed by 16-bit offsets. It starts with one NUL, so
// offset 0 is the empty text that every empty field points at.
class StringHeap {
 public:
  StringHeap() : bytes_(1, 0) {}

  // The offset of `text`, appended to the heap; 0 for an empty text.
  uint16_t add(std::string_view text) {
    if (text.empty()) return 0;
    size_t offset = bytes_.size();
    if (offset + text.size() + 1 > 0xFFFF) throw EncodeError("string heap longer than 65535 bytes");
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return static_cast<uint16_t>(offset);
  }

  // Appends one NUL that no field points at (the board's compiler leaves such bytes).
  void pad() {
    if (bytes_.size() >= 0xFFFF) throw EncodeError("string heap longer than 65535 bytes");
    bytes_.push_back(0);
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Offsets of the parameter file in the DOS/OS2 layout; the Unix port puts every field from byte
// 511 on 3 bytes lower and its heap at 826.
constexpr size_t kPrmFixedDos = 829;
constexpr size_t kPrmFixedUnix = 826;
constexpr size_t kPrmShiftFrom = 511;
constexpr size_t kPrmDateStyle = 119;
constexpr size_t kPrmBoardFlags = 503;
constexpr size_t kPrmTextSlots[] = {547, 549, 553, 555, 563, 565, 615,
                                    625, 637, 745, 823, 825, 827};
static_assert(std::size(kPrmTextSlots) == static_cast<size_t>(PrmText::Count));

size_t prmOffset(size_t dosOffset, Layout layout) {
  return layout == Layout::Unix && dosOffset >= kPrmShiftFrom ? dosOffset - 3 : dosOffset;
}

constexpr uint32_t kAccessSignature = 0x8F7C9321;
constexpr uint32_t kAreaSignature = 0x1A01953A;
constexpr size_t kIndexNameWidth = 16;

}  // namespace

std::vector<uint8_t> encodeParameterFile(const ParameterSettings& settings) {
  size_t fixed = settings.layout == Layout::Unix ? kPrmFixedUnix : kPrmFixedDos;
  std::vector<uint8_t> out(fixed, 0);
  out[0] = 'M';
  out[1] = settings.version;
  putU16(out, 2, static_cast<uint16_t>(fixed));
  putU16(out, kPrmDateStyle, static_cast<uint16_t>(settings.dateStyle));
  putU16(out, prmOffset(kPrmBoardFlags, settings.layout), settings.boardFlags);
  StringHeap heap;
  for (size_t slot = 0; slot < std::size(kPrmTextSlots); ++slot) {
    putU16(out, prmOffset(kPrmTextSlots[slot], settings.layout), heap.add(settings.texts[slot]));
  }
  out.insert(out.end(), heap.bytes().begin(), heap.bytes().end());
  return out;
}

std::vector<uint8_t> encodeAccessClasses(const std::vector<AccessClass>& classes, Layout layout) {
  // The heap holds the texts in declaration order, the records are sorted by level: both as the
  // board's compiler writes them.
  struct Texts {
    uint16_t name, description, alias;
  };
  StringHeap heap;
  std::vector<Texts> texts;
  for (const AccessClass& entry : classes) {
    Texts added{};
    added.name = heap.add(entry.name);
    added.description = added.name;
    if (entry.description && *entry.description != entry.name) {
      added.description = heap.add(*entry.description);
    }
    added.alias = heap.add(entry.alias);
    texts.push_back(added);
  }
  heap.pad();
  std::vector<size_t> order(classes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return classes[a].level < classes[b].level; });

  const size_t recordSize = layout == Layout::Unix ? 48 : 46;
  std::vector<uint8_t> out;
  appendU32(out, kAccessSignature);
  appendU16(out, 12);
  appendU16(out, static_cast<uint16_t>(classes.size()));
  appendU16(out, static_cast<uint16_t>(recordSize));
  appendU16(out, static_cast<uint16_t>(heap.bytes().size()));
  for (size_t i : order) {
    const AccessClass& entry = classes[i];
    size_t start = out.size();
    char key = entry.key;
    if (key == 0 && !entry.name.empty()) key = entry.name[0];
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    appendU16(out, entry.level);                    // 0 level
    appendU16(out, static_cast<uint8_t>(key));      // 2 key letter
    appendU16(out, texts[i].name);                  // 4 name
    appendU16(out, texts[i].description);           // 6 description
    appendU16(out, texts[i].alias);                 // 8 alias
    // The rest carries the compiler's defaults: daily and per-call minutes, calls per day
    // (unlimited), two fields set to 3, the file limit and "no old privilege".
    appendU16(out, 60);
    appendU16(out, 45);
    appendU16(out, 0xFFFF);
    appendU16(out, 3);
    appendU16(out, 3);
    out.resize(start + 24, 0);
    appendU32(out, 1000);
    out.resize(start + 44, 0);
    appendU16(out, 0xFFFF);
    out.resize(start + recordSize, 0);
  }
  out.insert(out.end(), heap.bytes().begin(), heap.bytes().end());
  return out;
}

uint32_t areaNameHash(std::string_view name) {
  uint32_t hash = 0;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    hash = (hash << 4) + byte;
    uint32_t top = hash & 0xF0000000u;
    if (top != 0) hash |= top >> 24;
  }
  return hash & 0x7FFFFFFFu;
}

namespace {

// One record of the file-area data: the fixed part, the overrides and the heap. `prior` is the
// byte length of the record before it (the compiler's back link).
std::vector<uint8_t> encodeAreaRecord(const AreaRecord& record, Layout layout, int32_t prior) {
  StringHeap heap;
  uint16_t name = 0, acs = 0, description = 0, download = 0, upload = 0, filesBbs = 0;
  if (record.kind == RecordKind::DivisionEnd) {
    // The compiler gives a division end an empty ACS of its own at heap offset 1.
    heap.pad();
    acs = 1;
  } else {
    name = heap.add(record.name);
    acs = heap.add(record.acs);
    description = heap.add(record.description);
    download = heap.add(record.downloadPath);
    upload = heap.add(record.uploadPath);
    filesBbs = heap.add(record.filesBbsPath);
  }
  std::vector<uint8_t> overrides;
  for (const AreaOverride& entry : record.overrides) {
    if (layout == Layout::Unix) {
      appendU32(overrides, entry.option);
    } else {
      appendU16(overrides, static_cast<uint16_t>(entry.option));
    }
    appendU8(overrides, entry.letter);
    appendU8(overrides, 0);
    appendU16(overrides, heap.add(entry.acs));
    appendU16(overrides, heap.add(entry.menuName));
    if (layout == Layout::Unix) appendU16(overrides, 0);
  }

  std::vector<uint8_t> out(record.fixedLength, 0);
  putU16(out, 0, record.fixedLength);
  putU16(out, 2, static_cast<uint16_t>(record.overrides.size()));
  putU16(out, 4, static_cast<uint16_t>(heap.bytes().size()));
  putU16(out, 6, record.depth);
  putU16(out, 8, acs);
  putU16(out, 10, name);
  putU16(out, 12, download);
  putU16(out, 14, upload);
  putU16(out, 16, filesBbs);
  putU16(out, 18, description);
  putU32(out, 28, static_cast<uint32_t>(prior));
  putU16(out, 32, record.attributes);
  putU16(out, 34, static_cast<uint16_t>(record.dateStyle));
  out.insert(out.end(), overrides.begin(), overrides.end());
  out.insert(out.end(), heap.bytes().begin(), heap.bytes().end());
  return out;
}

}  // namespace

AreaFiles encodeAreaData(const std::vector<AreaRecord>& records, Layout layout) {
  AreaFiles files;
  appendU32(files.data, kAreaSignature);
  std::vector<size_t> offsets;
  size_t previousLength = 0;
  for (const AreaRecord& record : records) {
    // Each record links back by the length of the record before it; the first one by minus
    // the distance from it to the last record, patched in below once that is known.
    std::vector<uint8_t> bytes =
        encodeAreaRecord(record, layout, static_cast<int32_t>(previousLength));
    offsets.push_back(files.data.size());
    if (files.data.size() + bytes.size() > 0xFFFFFFFFu) throw EncodeError("area data too long");
    files.data.insert(files.data.end(), bytes.begin(), bytes.end());
    previousLength = bytes.size();
  }
  if (!offsets.empty()) {
    int64_t backLink = -static_cast<int64_t>(offsets.back() - 4);
    putU32(files.data, offsets[0] + 28, static_cast<uint32_t>(backLink));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const AreaRecord& record = records[i];
    bool named = record.kind != RecordKind::DivisionEnd;
    std::string_view name = named ? std::string_view(record.name) : std::string_view();
    appendFixedText(files.index, name, kIndexNameWidth);
    appendU32(files.index, named ? areaNameHash(record.name) : 0);
    appendU32(files.index, static_cast<uint32_t>(offsets[i]));
  }
  return files;
}

}  // namespace mkboard
