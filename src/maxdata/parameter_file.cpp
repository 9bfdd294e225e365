// Loading the parameter file and finding its fields in either layout.
#include "maxdata/parameter_file.h"

#include <optional>
#include <string>

#include "base/path_utils.h"
#include "maxdata/board_file.h"
#include "platform/little_endian.h"

namespace zub {

namespace {

constexpr uint8_t ParameterId = 'M';
constexpr uint8_t ParameterVersion = 9;
// The heap offset written by the board's Unix port, whose fields from byte 511 on lie 3 bytes
// lower than in the files compiled on DOS or OS/2.
constexpr uint16_t UnixHeapOffset = 826;
constexpr size_t UnixShift = 3;
// The path is taken into a buffer of 144 characters.
constexpr size_t PathLimit = 143;

// Positions of the fields in the DOS layout.
constexpr size_t BoardFlagsAt = 503;
constexpr size_t SystemPathAt = 553;
constexpr size_t AccessFileNameAt = 615;
constexpr size_t EchoTossLogNameAt = 637;
constexpr size_t AreaFileNameAt = 825;

// The heap text whose 16-bit offset lies at `field`; none when either lies outside the file.
std::optional<std::string_view> stringField(Bytes data, Bytes heap, size_t field) {
  auto offset = readU16(data, field);
  if (!offset) return std::nullopt;
  return heapText(heap, *offset);
}

}  // namespace

bool ParameterFile::load(std::string_view path) {
  *this = ParameterFile();
  std::string name = defaultExtension(path.substr(0, PathLimit), ".PRM");
  std::vector<uint8_t> buffer;
  if (!readBoardFile(name, 15, buffer)) return false;

  Bytes data(buffer);
  auto id = readU8(data, 0);
  auto version = readU8(data, 1);
  auto heapOffset = readU16(data, 2);
  if (!id || *id != ParameterId || !version || *version != ParameterVersion || !heapOffset ||
      *heapOffset > data.size()) {
    return false;
  }
  Bytes heap = data.subspan(*heapOffset);
  BoardLayout layout = *heapOffset == UnixHeapOffset ? BoardLayout::Unix : BoardLayout::Dos;
  size_t shift = layout == BoardLayout::Unix ? UnixShift : 0;

  auto flags = readU16(data, BoardFlagsAt);
  auto systemPath = stringField(data, heap, SystemPathAt - shift);
  auto accessFileName = stringField(data, heap, AccessFileNameAt - shift);
  auto echoTossLogName = stringField(data, heap, EchoTossLogNameAt - shift);
  auto areaFileName = stringField(data, heap, AreaFileNameAt - shift);
  if (!flags || !systemPath || !accessFileName || !echoTossLogName || !areaFileName) return false;

  // The views stay valid when the vector is moved into place: its storage does not change.
  buffer_ = std::move(buffer);
  layout_ = layout;
  boardFlags_ = *flags;
  systemPath_ = *systemPath;
  accessFileName_ = *accessFileName;
  echoTossLogName_ = *echoTossLogName;
  areaFileName_ = *areaFileName;
  return true;
}

}  // namespace zub
