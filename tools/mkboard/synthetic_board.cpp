// The synthetic mode: a board of many areas and files made from a few numbers, reproducible from
// its seed. Catalogue lines, names, sizes, dates and descriptions come from one pseudo-random
// sequence, so two runs with the same settings write the same board.
#include "synthetic_board.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace mkboard {

namespace {

// Attribute values for the generated area records: the first two are set on division begin and end
// records, the third on every area.
constexpr uint16_t kDivisionBegin = 0x4000;
constexpr uint16_t kDivisionEnd = 0x8000;
constexpr uint16_t kAreaDirDates = 0x0010;
// Seconds per day; old files are aged in whole days.
constexpr int64_t kDay = 86400;
// Where a continuation line of a description starts, and the width of each description line.
constexpr int kContinuationColumn = 31;
// With 30 blanks before "| ", a continuation's bar falls in column 31 (counting from 1) and its
// text starts in column 33, at most 45 characters wide.
constexpr size_t kDescriptionLineWidth = 45;

// splitmix64: small, fast and good enough to scatter names, sizes and dates.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // Each call advances the state by a fixed increment and mixes the bits, so one seed always
    // yields the same sequence.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  uint64_t between(uint64_t low, uint64_t high) { return low + next() % (high - low + 1); }
  // A number in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

const char* const kWords[] = {
    "archive", "utility", "game",    "shareware", "viewer",  "editor",  "driver",  "patch",
    "update",  "version", "fast",    "small",     "DOS",     "OS/2",    "Windows", "text",
    "files",   "disk",    "manager", "terminal",  "program", "with",    "and",     "for",
    "the",     "new",     "classic", "tool",      "compiler", "library", "music",  "graphics"};
const char* const kExtensions[] = {"ZIP", "EXE", "ARJ", "LZH", "TXT", "RAR"};

std::string lowerCased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// `value` in decimal, zero-padded to `width` digits.
std::string padded(unsigned value, int width) {
  char text[16];
  // The width comes from the argument: padded(7, 5) gives "00007", and wider values are not cut,
  // so padded(123456, 5) gives "123456".
  std::snprintf(text, sizeof text, "%0*u", width, value);
  return text;
}

// A file name unique over the board: three letters, `serial` in five base-36 digits, extension.
std::string fileName(Random& random, uint64_t serial) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name;
  // The letters are random; uniqueness rests only on the serial digits that follow.
  for (int i = 0; i < 3; ++i) name += static_cast<char>('A' + random.between(0, 25));
  char digits[5];
  // Digits are filled from the right, so serial 37 gives "00011", and names are always 12
  // characters long.
  for (int i = 4; i >= 0; --i) {
    digits[i] = kDigits[serial % 36];
    serial /= 36;
  }
  name.append(digits, 5);
  name += '.';
  name += kExtensions[random.between(0, std::size(kExtensions) - 1)];
  return name;
}

// A description of `length` characters (words and blanks), as catalogue lines: the first line's
// text, then continuation lines that start with blanks and "| " at the continuation column.
std::string descriptionLines(Random& random, size_t length) {
  std::string text;
  // Words are joined until the text reaches `length`, then cut to exactly that length, possibly
  // mid-word: for length 10, "archive utility" becomes "archive ut".
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += kWords[random.between(0, std::size(kWords) - 1)];
  }
  text.resize(length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // An empty text becomes "file", so each catalogued entry carries some description.
  if (text.empty()) text = "file";

  std::string lines;
  size_t start = 0;
  while (start < text.size()) {
    // Each line breaks at the last blank at or before the 45-character mark, provided it lies
    // after the line's start; otherwise the line is cut hard at 45.
    size_t end = std::min(text.size(), start + kDescriptionLineWidth);
    if (end < text.size()) {
      size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > start) end = blank;
    }
    if (start > 0) lines += std::string(kContinuationColumn - 1, ' ') + "| ";
    lines += text.substr(start, end - start);
    lines += "\r\n";
    // Blanks at the break are skipped, so a continuation never starts with a blank after "| ".
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  return lines;
}

// Paths of one board: how the board data names a place and where it lies on disk.
class BoardPaths {
 public:
  // Settings are held by reference and must outlive this object; in makeSyntheticBoard both live
  // in the same call.
  BoardPaths(const SyntheticSettings& settings, const std::string& boardDirectory)
      : settings_(settings), boardDirectory_(boardDirectory) {}

  // The board text of the directory `components` (upper case), with its trailing separator.
  std::string boardDirectoryText(const std::vector<std::string>& components) const {
    // DOS mode gives "C:\FILES\A00001\", Unix mode gives "/work/out/FILES/A00001/".
    std::string text = settings_.dosPaths ? "C:\\" : boardDirectory_ + "/";
    for (const std::string& component : components) text += component + separator();
    return text;
  }
  // The board text of the file `name` in the directory `components`, without extension when
  // `name` has none.
  std::string boardFileText(const std::vector<std::string>& components,
                            const std::string& name) const {
    // boardFileText({"MAX"}, "ACCESS") gives "C:\MAX\ACCESS" in DOS mode.
    return boardDirectoryText(components) + name;
  }
  // The host path, relative to the output directory, of `components` and an optional `name`.
  std::string host(const std::vector<std::string>& components, const std::string& name = {}) const {
    // Host paths stay relative; DOS mode roots them in "c", so {"MAX"} with "MAX.PRM" gives
    // "c/MAX/MAX.PRM", or "c/max/max.prm" with lower-case names, and "MAX/MAX.PRM" in Unix mode.
    std::string path = settings_.dosPaths ? "c" : "";
    for (const std::string& component : components) {
      if (!path.empty()) path += '/';
      path += onDisk(component);
    }
    if (!name.empty()) path += '/' + onDisk(name);
    return path;
  }

 private:
  char separator() const { return settings_.dosPaths ? '\\' : '/'; }
  std::string onDisk(const std::string& name) const {
    return settings_.lowerCaseOnDisk ? lowerCased(name) : name;
  }

  const SyntheticSettings& settings_;
  std::string boardDirectory_;
};

// Parses `text` whole as a number of type T; false when it is not one.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
  // The whole text must be consumed, so "12abc", an empty value and, for unsigned types, "-1" are
  // all rejected.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// A share given in percent ("2.5") as a fraction.
double parseShare(const std::string& name, std::string_view text) {
  double percent = 0;
  // "2.5" yields 0.025; bounds are inclusive.
  if (!parseNumber(text, percent) || percent < 0 || percent > 100) {
    throw SettingError(name + " must be a percentage from 0 to 100");
  }
  return percent / 100.0;
}

unsigned parseCount(const std::string& name, std::string_view text, unsigned low, unsigned high) {
  unsigned value = 0;
  // Inclusive bounds; the message names the accepted range.
  if (!parseNumber(text, value) || value < low || value > high) {
    throw SettingError(name + " must be a number from " + std::to_string(low) + " to " +
                       std::to_string(high));
  }
  return value;
}

bool parseChoice(const std::string& name, std::string_view text, std::string_view yes,
                 std::string_view no) {
  // The match is exact and case-sensitive.
  if (text == yes) return true;
  if (text == no) return false;
  throw SettingError(name + " must be " + std::string(yes) + " or " + std::string(no));
}

}  // namespace

SyntheticSettings parseSyntheticSettings(const std::vector<std::string>& words, int64_t now) {
  SyntheticSettings settings;
  settings.now = now;
  for (const std::string& word : words) {
    // The split is at the first '=', so an empty name is reported as an unknown setting, and an
    // empty value fails its number check.
    size_t equals = word.find('=');
    if (equals == std::string::npos) {
      throw SettingError("expected name=value, got \"" + word + "\"");
    }
    const std::string name = word.substr(0, equals);
    const std::string_view value = std::string_view(word).substr(equals + 1);
    // A repeated name simply overwrites the earlier value.
    if (name == "areas") {
      settings.areas = parseCount(name, value, 1, 30000);
    } else if (name == "files") {
      settings.filesPerArea = parseCount(name, value, 0, 1000000);
    } else if (name == "divisions") {
      settings.divisions = parseCount(name, value, 0, 1000);
    } else if (name == "missing") {
      settings.missingShare = parseShare(name, value);
    } else if (name == "orphans") {
      settings.orphanShare = parseShare(name, value);
    } else if (name == "new") {
      settings.newShare = parseShare(name, value);
    } else if (name == "desc") {
      // "desc=30" sets both bounds to 30, "desc=20-80" sets 20 and 80, and "desc=-5" fails because
      // the part before the dash is empty.
      size_t dash = value.find('-');
      settings.descriptionMin = parseCount(name, value.substr(0, dash), 1, 4000);
      settings.descriptionMax = dash == std::string_view::npos
                                    ? settings.descriptionMin
                                    : parseCount(name, value.substr(dash + 1), 1, 4000);
      if (settings.descriptionMax < settings.descriptionMin) {
        throw SettingError("desc must be LENGTH or MIN-MAX with MIN <= MAX");
      }
    } else if (name == "paths") {
      settings.dosPaths = parseChoice(name, value, "dos", "unix");
    } else if (name == "case") {
      settings.lowerCaseOnDisk = parseChoice(name, value, "lower", "exact");
    } else if (name == "now") {
      if (!parseNumber(value, settings.now)) throw SettingError("now must be seconds since 1970");
    } else if (name == "seed") {
      if (!parseNumber(value, settings.seed)) throw SettingError("seed must be a number");
    } else {
      throw SettingError("unknown setting \"" + name + "\"");
    }
  }
  // Cross-checks run after every word, so the order of words does not matter.
  if (settings.missingShare + settings.orphanShare > 1.0) {
    throw SettingError("missing and orphans together must not pass 100");
  }
  // With divisions <= areas, area * divisions / areas grows by at most 1 per area, so every
  // division receives at least one area.
  if (settings.divisions > settings.areas) {
    throw SettingError("divisions must not outnumber the areas");
  }
  return settings;
}

Board makeSyntheticBoard(const SyntheticSettings& settings, const std::string& boardDirectory) {
  const BoardPaths paths(settings, boardDirectory);
  // Names, kinds, dates, sizes and description lengths are drawn from this one sequence in a fixed
  // order; drawing anything more, or in another order, shifts every later value.
  Random random(settings.seed);
  Board board;

  const std::vector<std::string> maxDirectory = {"MAX"};
  board.prmFile = paths.host(maxDirectory, "MAX.PRM");
  board.accessFile = paths.host(maxDirectory, "ACCESS.DAT");
  board.areaDataFile = paths.host(maxDirectory, "FAREA.DAT");
  ParameterSettings& parameters = board.parameters;
  parameters.boardFlags = 0x0200;  // DefaultDirDates
  parameters.texts[static_cast<int>(PrmText::Sysop)] = "Bench Sysop";
  parameters.texts[static_cast<int>(PrmText::SystemName)] = "The Synthetic Board";
  parameters.texts[static_cast<int>(PrmText::SystemPath)] = paths.boardDirectoryText(maxDirectory);
  parameters.texts[static_cast<int>(PrmText::AccessFileName)] =
      paths.boardFileText(maxDirectory, "ACCESS");
  parameters.texts[static_cast<int>(PrmText::AreaFileName)] =
      paths.boardFileText(maxDirectory, "FAREA");
  board.directories.push_back({paths.host(maxDirectory), false});

  // "Normal" is the access name given below to every division and area.
  board.classes.push_back({"Normal", 30, 0, {}, std::nullopt});
  board.classes.push_back({"Sysop", 100, 0, {}, std::nullopt});

  // This is an upper bound; missing entries add no file.
  board.files.reserve(static_cast<size_t>(settings.areas) * settings.filesPerArea);
  uint64_t serial = 0;
  // The index of the division opened last, compared on each area to detect a change.
  unsigned division = 0;
  for (unsigned area = 0; area < settings.areas; ++area) {
    // Division d holds the areas from d * areas / divisions up to the next one's first.
    const bool divided = settings.divisions > 0;
    // With 10 areas and 3 divisions, area * 3 / 10 runs 0,0,0,0,1,1,1,2,2,2, giving divisions of
    // 4, 3 and 3 areas; the product is taken in 64 bits.
    const unsigned divisionOfArea =
        divided ? static_cast<unsigned>(uint64_t(area) * settings.divisions / settings.areas) : 0;
    const std::string divisionName = "d" + padded(divisionOfArea + 1, 3);
    // A begin record opens at the first area and at each change of division, after an end record
    // closes the previous one.
    if (divided && (area == 0 || divisionOfArea != division)) {
      if (area > 0) {
        AreaRecord end;
        end.kind = RecordKind::DivisionEnd;
        end.attributes = kDivisionEnd;
        board.records.push_back(end);
      }
      AreaRecord begin;
      begin.kind = RecordKind::DivisionBegin;
      begin.name = divisionName;
      begin.acs = "Normal";
      begin.description = "Division " + padded(divisionOfArea + 1, 3);
      begin.attributes = kDivisionBegin;
      board.records.push_back(begin);
      division = divisionOfArea;
    }

    const std::string areaNumber = padded(area + 1, 5);
    const std::vector<std::string> directory = {"FILES", "A" + areaNumber};
    AreaRecord record;
    // For example, "d002.a00005" inside a division, whose areas get depth 1, and "a00005"
    // otherwise.
    record.name = divided ? divisionName + ".a" + areaNumber : "a" + areaNumber;
    record.acs = "Normal";
    record.description = "Synthetic area " + areaNumber;
    record.downloadPath = paths.boardDirectoryText(directory);
    record.attributes = kAreaDirDates;
    record.depth = divided ? 1 : 0;
    board.records.push_back(std::move(record));
    board.directories.push_back({paths.host(directory), false});

    std::string catalogue = "- Synthetic area " + areaNumber + "\r\n";
    for (unsigned entry = 0; entry < settings.filesPerArea; ++entry) {
      const std::string name = fileName(random, serial++);
      // One draw sets the kind: with orphans 0.1 and missing 0.2, a draw of 0.05 is an orphan,
      // 0.25 is missing, and 0.5 is both on disk and catalogued.
      const double kind = random.unit();
      const bool orphan = kind < settings.orphanShare;
      const bool missing = !orphan && kind < settings.orphanShare + settings.missingShare;
      if (!missing) {
        // Only files on disk draw a date and size: recent ones are under three days old to the
        // second, old ones 30 to 3650 whole days old, each dated `now` minus its age.
        const bool recent = random.unit() < settings.newShare;
        const int64_t age = recent ? static_cast<int64_t>(random.between(0, 3 * kDay - 1))
                                   : static_cast<int64_t>(random.between(30, 3650)) * kDay;
        const uint64_t size = random.between(100, 4000000);
        board.files.push_back({paths.host(directory, name), size, settings.now - age, false});
      }
      if (!orphan) {
        std::string line = name;
        // The 12-character name is padded to 14 columns, so the description starts in column 15.
        line.resize(14, ' ');
        line += descriptionLines(
            random, random.between(settings.descriptionMin, settings.descriptionMax));
        catalogue += line;
      }
    }
    // The catalogue is written even when the area has no entries; it then holds only the heading
    // line.
    board.textFiles.push_back({paths.host(directory, "FILES.BBS"), std::move(catalogue),
                               std::nullopt, false});
  }
  // Area 0 always opens a division when divisions are set, so one is still open here and must be
  // closed.
  if (settings.divisions > 0) {
    AreaRecord end;
    end.kind = RecordKind::DivisionEnd;
    end.attributes = kDivisionEnd;
    board.records.push_back(end);
  }
  return board;
}

}  // namespace mkboard
