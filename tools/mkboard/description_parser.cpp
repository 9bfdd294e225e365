// The board description reader. The description is read line by line: a statement keyword opens
// an object (board, class, division, area) whose attribute lines follow it, or stands alone
// (endDivision, directory, file); catalogue and textfile open a block of raw lines ended by a
// line "end". README.md describes the format.
#include "description_parser.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace mkboard {

namespace {

// Every occurrence is replaced on every line before any parsing, so it also works inside quoted
// words and in the raw lines of catalogue and textfile blocks.
constexpr std::string_view kBoardVariable = "${BOARD}";

// Folds only ASCII A–Z; all other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The search resumes after each occurrence in the original line and never rescans the inserted
// text. So with "/srv/b", "${BOARD}/files" becomes "/srv/b/files", and a board directory that
// itself contains "${BOARD}" cannot loop.
std::string substituteBoard(std::string_view line, const std::string& boardDirectory) {
  std::string out;
  size_t start = 0;
  for (size_t found; (found = line.find(kBoardVariable, start)) != std::string_view::npos;) {
    out.append(line.substr(start, found - start));
    out.append(boardDirectory);
    start = found + kBoardVariable.size();
  }
  out.append(line.substr(start));
  return out;
}

// The words of a statement line: blank- or tab-separated; a double-quoted stretch may hold
// blanks, and two double quotes inside it stand for one. Returns nullopt for an open quote.
std::optional<std::vector<std::string>> splitWords(std::string_view line) {
  // A quote may open or close anywhere inside a word: ab"c d"e gives the single word "abc de", and
  // a lone "" gives an empty word.
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return words;
    std::string word;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        // Doubled quotes count as one literal quote only inside a quoted stretch; outside one, ""
        // opens and closes at once.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        word.push_back(c);
      }
    }
    // The line ended while a quoted stretch was still open.
    if (quoted) return std::nullopt;
    words.push_back(std::move(word));
  }
}

enum class Context { None, Board, Class, Division, Area };

class Parser {
 public:
  // Splits at LF and drops one trailing CR, so a description with CR LF line ends reads the same.
  // A final newline adds no empty last line, because the loop stops when start reaches the end of
  // the text.
  Parser(std::string_view text, const std::string& boardDirectory) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(substituteBoard(line, boardDirectory));
      start = end + 1;
    }
  }

  // index_ is a member so that block() can move it forward over raw lines; the loop's increment
  // then steps past the block's end line. A '#' counts as a comment only as the first non-blank
  // character of a line.
  Board parse() {
    for (index_ = 0; index_ < lines_.size(); ++index_) {
      const std::string& line = lines_[index_];
      size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue;
      auto words = splitWords(line);
      if (!words) fail("unterminated double quote");
      words_ = std::move(*words);
      statement();
    }
    // An unclosed division is reported at the line of the innermost one still open.
    if (!openDivisions_.empty()) {
      throw DescriptionError(openDivisions_.back(), "division not closed by endDivision");
    }
    return std::move(board_);
  }

 private:
  // index_ counts from 0, so the reported line number is index_ + 1.
  [[noreturn]] void fail(const std::string& message) const {
    throw DescriptionError(static_cast<int>(index_ + 1), message);
  }

  // Never empty, because parse() skips blank and comment lines before splitting.
  const std::string& keyword() const { return words_[0]; }

  // REQUIRES: the statement has between `least` and `most` arguments, else fails.
  void expectArguments(size_t least, size_t most) const {
    // The count leaves out the keyword itself.
    size_t count = words_.size() - 1;
    if (count < least || count > most) {
      if (least == most) {
        fail("\"" + keyword() + "\" takes " + std::to_string(least) + " argument" +
             (least == 1 ? "" : "s"));
      }
      fail("\"" + keyword() + "\" takes " + std::to_string(least) + " to " + std::to_string(most) +
           " arguments");
    }
  }

  // Takes an optional minus sign, then decimal digits or 0x followed by hexadecimal digits;
  // "-0x10" gives -16. A bare "0x" is read as decimal and fails, and so does "+5", since
  // from_chars accepts no plus sign. The range is checked after the sign is applied.
  int64_t number(const std::string& word, int64_t least, int64_t most) const {
    int64_t value = 0;
    std::string_view digits = word;
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.remove_prefix(1);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      fail("\"" + word + "\" is not a number");
    }
    if (negative) value = -value;
    if (value < least || value > most) {
      fail("\"" + word + "\" is out of range " + std::to_string(least) + ".." +
           std::to_string(most));
    }
    return value;
  }

  // Calendar seconds of "@SECONDS", "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS"
  // (local time, following TZ).
  int64_t timeValue(const std::string& word) const {
    if (!word.empty() && word[0] == '@') {
      return number(word.substr(1), 0, 0xFFFFFFFFll);
    }
    std::tm fields{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    int read = std::sscanf(word.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour,
                           &minute, &second, &tail);
    bool shapeOk = (read == 3 && word.size() == 10) || (read == 5 && word.size() == 16) ||
                   (read == 6 && word.size() == 19);
    if (!shapeOk || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59 || year < 1970) {
      fail("\"" + word + "\" is not a time (YYYY-MM-DD[THH:MM[:SS]] or @seconds)");
    }
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 leaves it to mktime to decide whether daylight saving time applies at that moment.
    fields.tm_isdst = -1;
    std::time_t value = std::mktime(&fields);
    // Day 31 passes the earlier range check in every month; mktime rolls a day the month lacks
    // over into the next month, which changes tm_mday and is rejected here.
    if (value == static_cast<std::time_t>(-1) || fields.tm_mday != day) {
      fail("\"" + word + "\" is not a valid local time");
    }
    return value;
  }

  // Compares without regard to case; fail never returns, so no value is needed after it.
  bool yesNo(const std::string& word) const {
    if (equalsIgnoringCase(word, "yes")) return true;
    if (equalsIgnoringCase(word, "no")) return false;
    fail("expected yes or no, found \"" + word + "\"");
  }

  // A host path relative to the output directory that stays inside it.
  std::string hostPath(const std::string& word) const {
    std::filesystem::path path(word);
    if (word.empty() || path.is_absolute()) {
      fail("host path \"" + word + "\" must be relative to the output directory");
    }
    for (const auto& part : path) {
      if (part == "..") fail("host path \"" + word + "\" must not contain \"..\"");
    }
    return word;
  }

  // Keywords are matched without regard to case. Statement keywords are looked up first, so any of
  // them closes the current object; any other word is read as an attribute of the object last
  // opened, and fails when none is open.
  void statement() {
    std::string name = lowerCase(keyword());
    static const std::map<std::string, void (Parser::*)()> statements = {
        {"board", &Parser::boardStatement},
        {"class", &Parser::classStatement},
        {"division", &Parser::divisionStatement},
        {"enddivision", &Parser::endDivisionStatement},
        {"area", &Parser::areaStatement},
        {"directory", &Parser::directoryStatement},
        {"file", &Parser::fileStatement},
        {"catalogue", &Parser::catalogueStatement},
        {"textfile", &Parser::textFileStatement},
    };
    auto found = statements.find(name);
    if (found != statements.end()) {
      (this->*found->second)();
      return;
    }
    switch (context_) {
      case Context::Board: return boardAttribute(name);
      case Context::Class: return classAttribute(name);
      case Context::Division: return divisionAttribute(name);
      case Context::Area: return areaAttribute(name);
      case Context::None: break;
    }
    fail("unknown statement \"" + keyword() + "\"");
  }

  [[noreturn]] void unknownAttribute(const char* where) const {
    fail("unknown statement \"" + keyword() + "\" in " + where);
  }

  // Only switches the context, so several board statements may appear; a later attribute
  // overwrites an earlier one.
  void boardStatement() {
    expectArguments(0, 0);
    context_ = Context::Board;
  }

  // Each board attribute takes exactly one argument.
  void boardAttribute(const std::string& name) {
    static const std::map<std::string, PrmText> texts = {
        {"sysop", PrmText::Sysop},
        {"systemname", PrmText::SystemName},
        {"systempath", PrmText::SystemPath},
        {"miscpath", PrmText::MiscPath},
        {"userfile", PrmText::UserFile},
        {"logfile", PrmText::LogFile},
        {"accessfilename", PrmText::AccessFileName},
        {"uploadlog", PrmText::UploadLog},
        {"echotosslogname", PrmText::EchoTossLogName},
        {"languagepath", PrmText::LanguagePath},
        {"messageareaname", PrmText::MessageAreaName},
        {"areafilename", PrmText::AreaFileName},
        {"callerlog", PrmText::CallerLog},
    };
    ParameterSettings& prm = board_.parameters;
    expectArguments(1, 1);
    const std::string& value = words_[1];
    if (auto text = texts.find(name); text != texts.end()) {
      prm.texts[static_cast<int>(text->second)] = value;
    } else if (name == "layout") {
      if (equalsIgnoringCase(value, "dos")) {
        prm.layout = Layout::Dos;
      } else if (equalsIgnoringCase(value, "unix")) {
        prm.layout = Layout::Unix;
      } else {
        fail("layout must be dos or unix");
      }
    } else if (name == "version") {
      prm.version = static_cast<uint8_t>(number(value, 0, 255));
    } else if (name == "boardflags") {
      prm.boardFlags = static_cast<uint16_t>(number(value, 0, 0xFFFF));
    } else if (name == "defaultdirdates") {
      // Sets or clears one bit of boardFlags, so the order of lines matters: "boardflags 0x0001"
      // then "defaultdirdates yes" gives 0x0201, but in the reverse order the later boardflags
      // replaces the whole value with 0x0001.
      constexpr uint16_t kDefaultDirDates = 0x0200;
      prm.boardFlags = yesNo(value) ? (prm.boardFlags | kDefaultDirDates)
                                    : (prm.boardFlags & ~kDefaultDirDates);
    } else if (name == "datestyle") {
      prm.dateStyle = static_cast<int16_t>(number(value, -32768, 32767));
    } else if (name == "prmfile") {
      board_.prmFile = hostPath(value);
    } else if (name == "accessfile") {
      board_.accessFile = hostPath(value);
    } else if (name == "areadatafile") {
      board_.areaDataFile = hostPath(value);
    } else {
      unknownAttribute("board");
    }
  }

  // The key and description stay unset here, leaving their defaults to the encoder.
  void classStatement() {
    expectArguments(2, 2);
    AccessClass entry;
    entry.name = words_[1];
    entry.level = static_cast<uint16_t>(number(words_[2], 0, 0xFFFF));
    board_.classes.push_back(std::move(entry));
    context_ = Context::Class;
  }

  void classAttribute(const std::string& name) {
    // The Class context is set only after a class has been pushed, so back() always has a class to
    // return.
    AccessClass& entry = board_.classes.back();
    expectArguments(1, 1);
    const std::string& value = words_[1];
    if (name == "alias") {
      entry.alias = value;
    } else if (name == "key") {
      if (value.size() != 1) fail("key must be one character");
      entry.key = value[0];
    } else if (name == "description") {
      entry.description = value;
    } else {
      unknownAttribute("class");
    }
  }

  // The depth is the number of divisions open before this one, so a top-level division has depth
  // 0. Its line number is kept for the error about a division left unclosed.
  void divisionStatement() {
    expectArguments(1, 1);
    AreaRecord record;
    record.kind = RecordKind::DivisionBegin;
    record.name = words_[1];
    record.attributes = kDivisionBegin;
    record.depth = static_cast<uint16_t>(openDivisions_.size());
    board_.records.push_back(std::move(record));
    openDivisions_.push_back(static_cast<int>(index_ + 1));
    context_ = Context::Division;
  }

  void divisionAttribute(const std::string& name) {
    AreaRecord& record = board_.records.back();
    if (!commonRecordAttribute(name, record)) {
      expectArguments(1, 1);
      // A division's display file is kept in filesBbsPath, the field that an area uses for its
      // catalogue.
      if (name == "displayfile") {
        record.filesBbsPath = words_[1];
      } else {
        unknownAttribute("division");
      }
    }
  }

  // Pops before taking the depth, so an end record carries the same depth as its begin record:
  // division A (0), division B (1), endDivision (1), endDivision (0). The None context makes any
  // attribute line that follows fail instead of landing on the end record.
  void endDivisionStatement() {
    expectArguments(0, 0);
    if (openDivisions_.empty()) fail("endDivision without division");
    openDivisions_.pop_back();
    AreaRecord record;
    record.kind = RecordKind::DivisionEnd;
    record.attributes = kDivisionEnd;
    record.depth = static_cast<uint16_t>(openDivisions_.size());
    board_.records.push_back(std::move(record));
    context_ = Context::None;
  }

  void areaStatement() {
    expectArguments(1, 1);
    AreaRecord record;
    record.name = words_[1];
    record.depth = static_cast<uint16_t>(openDivisions_.size());
    board_.records.push_back(std::move(record));
    context_ = Context::Area;
  }

  void areaAttribute(const std::string& name) {
    AreaRecord& record = board_.records.back();
    if (commonRecordAttribute(name, record)) return;
    // The option is limited to 0..0xFFFF although its field holds 32 bits. The menu name, the
    // fourth argument, is optional.
    if (name == "override") {
      expectArguments(3, 4);
      AreaOverride entry;
      entry.option = static_cast<uint32_t>(number(words_[1], 0, 0xFFFF));
      if (words_[2].size() != 1) fail("the override letter must be one character");
      entry.letter = static_cast<uint8_t>(words_[2][0]);
      entry.acs = words_[3];
      if (words_.size() > 4) entry.menuName = words_[4];
      record.overrides.push_back(std::move(entry));
      return;
    }
    // One to four flag words, each ORed into attributes; a repeated flag changes nothing but still
    // counts toward the limit of four.
    if (name == "flags") {
      static const std::map<std::string, uint16_t> flags = {
          {"cdrom", 0x0007}, {"hidden", 0x0008}, {"noindex", 0x0400}, {"nodirdatabase", 0x0001}};
      expectArguments(1, flags.size());
      for (size_t i = 1; i < words_.size(); ++i) {
        auto flag = flags.find(lowerCase(words_[i]));
        if (flag == flags.end()) fail("unknown area flag \"" + words_[i] + "\"");
        record.attributes |= flag->second;
      }
      return;
    }
    expectArguments(1, 1);
    const std::string& value = words_[1];
    if (name == "downloadpath") {
      record.downloadPath = value;
    } else if (name == "uploadpath") {
      record.uploadPath = value;
    } else if (name == "filesbbspath") {
      record.filesBbsPath = value;
    } else if (name == "dates") {
      static const std::map<std::string, uint16_t> dating = {
          {"dir", 0x0010}, {"none", 0x0020}, {"list", 0x0040}, {"default", 0x0000}};
      auto found = dating.find(lowerCase(value));
      if (found == dating.end()) fail("dates must be dir, list, none or default");
      record.attributes = static_cast<uint16_t>((record.attributes & ~0x0070) | found->second);
    } else if (name == "datestyle") {
      record.dateStyle = static_cast<int16_t>(number(value, -32768, 32767));
    } else if (name == "fixedlength") {
      record.fixedLength = static_cast<uint16_t>(number(value, 64, 0xFFFF));
    } else {
      unknownAttribute("area");
    }
  }

  // The attributes shared by areas and divisions; false when `name` is none of them.
  bool commonRecordAttribute(const std::string& name, AreaRecord& record) {
    // acs and description replace the stored text, but attributes only ORs bits in, so it can
    // never clear the division bits or an earlier flag.
    if (name != "acs" && name != "description" && name != "attributes") return false;
    expectArguments(1, 1);
    if (name == "acs") {
      record.acs = words_[1];
    } else if (name == "description") {
      record.description = words_[1];
    } else {
      record.attributes |= static_cast<uint16_t>(number(words_[1], 0, 0xFFFF));
    }
    return true;
  }

  void directoryStatement() {
    expectArguments(1, 2);
    DirectorySpec directory{hostPath(words_[1]), false};
    if (words_.size() > 2) {
      if (!equalsIgnoringCase(words_[2], "readonly")) fail("expected readonly after the directory");
      directory.readOnly = true;
    }
    // Remembered for every later file statement, even after other statements in between.
    currentDirectory_ = directory.hostPath;
    board_.directories.push_back(std::move(directory));
    context_ = Context::None;
  }

  void fileStatement() {
    expectArguments(3, 4);
    if (!currentDirectory_) fail("file before any directory statement");
    const std::string& name = words_[1];
    // The name must be a single path component, because it is joined to the current directory with
    // '/'.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
      fail("file name \"" + name + "\" must be a plain name");
    }
    FileSpec file;
    file.hostPath = *currentDirectory_ + "/" + name;
    // Sizes of up to 1 << 40 bytes are accepted; the time argument is required.
    file.size = static_cast<uint64_t>(number(words_[2], 0, int64_t{1} << 40));
    file.mtime = timeValue(words_[3]);
    if (words_.size() > 4) {
      if (!equalsIgnoringCase(words_[4], "readonly")) fail("expected readonly after the time");
      file.readOnly = true;
    }
    board_.files.push_back(std::move(file));
    context_ = Context::None;
  }

  // Catalogue and textfile differ only in the lf option, which just textfile accepts, so a
  // catalogue always gets CR LF line ends.
  void catalogueStatement() { block(true); }
  void textFileStatement() { block(false); }

  // A catalogue or text file: options on the statement line, then raw lines up to the end line.
  void block(bool catalogue) {
    if (words_.size() < 2) fail("\"" + keyword() + "\" needs a host path");
    TextFileSpec file;
    file.hostPath = hostPath(words_[1]);
    std::string lineEnd = "\r\n";
    std::string terminator = "end";
    bool escapes = false;
    // mtime and until take the next word as their value; either one as the last word fails as an
    // unknown option.
    for (size_t i = 2; i < words_.size(); ++i) {
      std::string option = lowerCase(words_[i]);
      bool hasValue = i + 1 < words_.size();
      if (option == "readonly") {
        file.readOnly = true;
      } else if (option == "escapes") {
        escapes = true;
      } else if (option == "lf" && !catalogue) {
        lineEnd = "\n";
      } else if (option == "mtime" && hasValue) {
        file.mtime = timeValue(words_[++i]);
      } else if (option == "until" && hasValue) {
        terminator = words_[++i];
      } else {
        fail("unknown option \"" + words_[i] + "\" of " + keyword());
      }
    }
    // The end line must match the terminator exactly, case included, with no blanks trimmed. Each
    // content line gets lineEnd, the last one too, and a block with no lines gives empty content.
    size_t start = index_;
    for (++index_; index_ < lines_.size() && lines_[index_] != terminator; ++index_) {
      file.content += escapes ? decodeEscapes(lines_[index_]) : lines_[index_];
      file.content += lineEnd;
    }
    if (index_ == lines_.size()) {
      // Moves back to the statement line, so the error names the line that opened the block rather
      // than the end of the description.
      index_ = start;
      fail(keyword() + " not closed by a line \"" + terminator + "\"");
    }
    board_.textFiles.push_back(std::move(file));
    context_ = Context::None;
  }

  // `line` with every \xNN (two hexadecimal digits) replaced by that byte.
  std::string decodeEscapes(const std::string& line) const {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line.compare(i, 2, "\\x") == 0 && i + 4 <= line.size()) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(line.data() + i + 2, line.data() + i + 4, value, 16);
        if (error == std::errc() && end == line.data() + i + 4) {
          out.push_back(static_cast<char>(value));
          i += 3;
          continue;
        }
      }
      out.push_back(line[i]);
    }
    return out;
  }

  // Bits set in the attributes of division begin and end records.
  static constexpr uint16_t kDivisionBegin = 0x4000;
  static constexpr uint16_t kDivisionEnd = 0x8000;

  // The description's lines with CR stripped and ${BOARD} already replaced.
  std::vector<std::string> lines_;
  size_t index_ = 0;
  std::vector<std::string> words_;
  Context context_ = Context::None;
  Board board_;
  std::vector<int> openDivisions_;  // line numbers of the divisions not yet closed
  std::optional<std::string> currentDirectory_;
};

}  // namespace

// Throws DescriptionError carrying a line number counted from 1.
Board parseDescription(std::string_view text, const std::string& boardDirectory) {
  return Parser(text, boardDirectory).parse();
}

}  // namespace mkboard
