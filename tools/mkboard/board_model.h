// The board that mkboard writes, as plain data: what the description parser fills in and what the
// encoders and the writer turn into files. Board texts (names, ACS, paths stored in the board's
// files) are kept exactly as the description wrote them; host paths are relative to the output
// directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mkboard {

// The two layouts of the board's compiled files: as compiled on DOS/OS2, or by the Unix port
// (parameter heap at 826 and later fields 3 bytes lower, 12-byte overrides, 48-byte classes).
enum class Layout { Dos, Unix };

// The string slots of the parameter file that mkboard fills, in the order of their offsets.
enum class PrmText {
  Sysop,
  SystemName,
  SystemPath,
  MiscPath,
  UserFile,
  LogFile,
  AccessFileName,
  UploadLog,
  EchoTossLogName,
  LanguagePath,
  MessageAreaName,
  AreaFileName,
  CallerLog,
  Count
};

struct ParameterSettings {
  Layout layout = Layout::Dos;
  uint8_t version = 9;
  uint16_t boardFlags = 0;
  int16_t dateStyle = 0;
  std::string texts[static_cast<int>(PrmText::Count)];
};

struct AccessClass {
  std::string name;
  uint16_t level = 0;
  char key = 0;  // 0: the first letter of the name, upper-cased
  std::string alias;
  std::optional<std::string> description;  // none: the name itself
};

// One per-area menu override: an option number, a menu letter, an ACS and a menu name.
struct AreaOverride {
  uint32_t option = 0;
  uint8_t letter = 0;
  std::string acs;
  std::string menuName;
};

enum class RecordKind { Area, DivisionBegin, DivisionEnd };

// One record of the file-area data: an area, or the beginning or end of a division.
struct AreaRecord {
  RecordKind kind = RecordKind::Area;
  std::string name;
  std::string acs;
  std::string description;
  std::string downloadPath;
  std::string uploadPath;
  std::string filesBbsPath;  // for a division: its display file
  uint16_t attributes = 0;
  int16_t dateStyle = 0;
  uint16_t depth = 0;  // division nesting depth; a division record carries the depth outside it
  uint16_t fixedLength = 64;
  std::vector<AreaOverride> overrides;
};

// A plain file of a given size (filler bytes) and modification time.
struct FileSpec {
  std::string hostPath;
  uint64_t size = 0;
  int64_t mtime = 0;
  bool readOnly = false;
};

// A text file written from the description's lines: FILES.BBS catalogues, configurations,
// header, prefix and magic files.
struct TextFileSpec {
  std::string hostPath;
  std::string content;  // the bytes to write, line ends included
  std::optional<int64_t> mtime;
  bool readOnly = false;
};

struct DirectorySpec {
  std::string hostPath;
  bool readOnly = false;
};

struct Board {
  ParameterSettings parameters;
  std::string prmFile = "max.prm";
  std::string accessFile = "access.dat";
  std::string areaDataFile = "farea.dat";
  std::vector<AccessClass> classes;
  std::vector<AreaRecord> records;
  std::vector<DirectorySpec> directories;
  std::vector<FileSpec> files;
  std::vector<TextFileSpec> textFiles;
};

}  // namespace mkboard
