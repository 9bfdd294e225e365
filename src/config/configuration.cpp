// The configuration reader: line cleaning, keyword dispatch, the global, list-section and
// announcement statements, and the checks made when the file ends.
#include "config/configuration.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/console.h"
#include "base/dates.h"
#include "base/fatal_exit.h"
#include "base/tokenizer.h"
#include "config/squish_config.h"
#include "platform/platform.h"

namespace zub {

namespace {

// Longest line kept; the rest of a longer line is read and thrown away.
constexpr size_t MaxLineChars = 255;
// Buffer size of the EchoTossLog keyword and path, terminator counted.
constexpr size_t EchoTossLogCapacity = 144;
// Buffer sizes, terminator counted, of the status log name and of the Attr text.
constexpr size_t StatusLogCapacity = 144;
constexpr size_t AttrCapacity = 144;

constexpr std::string_view DefaultFrom = "ZUB";
constexpr std::string_view DefaultTo = "All";
constexpr std::string_view DefaultSubject = "New Local Files";

// White space as the C library's number scanning skips it.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number with optional sign at the start of `text` (after white space), held to the
// 32-bit range; moves `pos` past it. None when no digit follows.
std::optional<int32_t> scanNumber(std::string_view text, size_t& pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  size_t at = pos;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || !isDigit(text[at])) return std::nullopt;
  int64_t value = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (text[at] - '0');
  }
  if (negative) value = -value;
  pos = at;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The number that starts `text`, 0 when there is none.
int32_t leadingNumber(std::string_view text) {
  size_t pos = 0;
  return scanNumber(text, pos).value_or(0);
}

// Adds every token of `cursor` to `list`.
void addTokens(StringList& list, std::string_view cursor) {
  for (std::string token = readToken(cursor); !token.empty(); token = readToken(cursor)) {
    list.push_back(std::move(token));
  }
}

// The next token, or none when the line has no more.
std::optional<std::string> optionalToken(std::string_view& cursor) {
  std::string token = readToken(cursor);
  if (token.empty()) return std::nullopt;
  return token;
}

// The configuration being read, and what the statements need besides.
struct Reader {
  Reader(Configuration& config, ParameterFile& parameters, AccessClassTable& accessClasses,
         std::string_view fileName, ConfigProblems* problems)
      : config(config),
        parameters(parameters),
        accessClasses(accessClasses),
        fileName(fileName),
        problems(problems) {}

  Configuration& config;
  ParameterFile& parameters;
  AccessClassTable& accessClasses;
  std::string fileName;
  ConfigProblems* problems;   // set when checking
  uint32_t lineNumber = 0;    // of the line being read; 0 once the file has ended
  std::string line;           // the cleaned line, quoted in messages
  AnnounceArea templateArea;  // announcement statements before the first area
  bool boardFilesLoaded = false;

  GlobalSettings& settings() { return config.settings; }
  // REQUIRES: a section exists.
  ListSection& section() { return config.sections.front(); }
  AnnounceArea& area() { return config.areas.empty() ? templateArea : config.areas.back(); }

  bool checking() const { return problems != nullptr; }

  // printf-style: reports a problem. A run reports the message as it stands; a check reports
  // it as one line after the file name and the line number.
  void problem(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    const std::string message = formatted(format, arguments);
    va_end(arguments);
    if (checking()) {
      problems->report(lineNumber != 0 ? fileName + ":" + std::to_string(lineNumber) : fileName,
                       message);
    } else {
      reportMessage("%s", message.c_str());
    }
  }

  // A fatal condition: a run ends with `code`; a check goes on with the next line.
  void fatal(int code) const {
    if (!checking()) exitRun(code);
  }

  // Reports the current line as a configuration error.
  void cfgError() { problem("Cfg Error: %s\n", line.c_str()); }

 private:
  static std::string formatted(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    return text;
  }
};

using Handler = void (*)(Reader&, std::string_view cursor);

struct Statement {
  std::string_view keyword;
  Handler handle;
  bool needsArea = false;  // recognised only once an announcement area exists
};

// ---- Global statements ---------------------------------------------------------------------

// A path statement: the token replaces the setting; without one the setting is unset.
void setPath(Reader& reader, std::optional<std::string>& setting, std::string_view cursor) {
  setting = optionalToken(cursor);
  if (!setting) reader.cfgError();
}

// WrapCol: margins from up to two words; without a word the left margin is 0. Ends the run with
// `marginError` when the right margin is not greater than the left.
void applyWrapCol(Reader& reader, int32_t& left, int32_t& right, std::string_view cursor,
                  const char* marginError) {
  const std::string_view first = readKeyword(cursor);
  if (first.empty()) {
    left = 0;
    return;
  }
  left = leadingNumber(first);
  const std::string_view second = readKeyword(cursor);
  if (!second.empty()) right = leadingNumber(second);
  if (right <= left) {
    // Written to the console only: the run ends before the status log would have it.
    if (reader.checking()) {
      reader.problem("%s", marginError);
    } else {
      std::fputs(marginError, stdout);
    }
    reader.fatal(ExitConfigError);
  }
}

void statusLog(Reader& reader, std::string_view cursor) {
  if (statusLogIsOpen()) return;
  const std::string path = readToken(cursor, StatusLogCapacity);
  if (path.empty()) {
    reader.cfgError();
    return;
  }
  if (reader.checking()) {
    // A check opens nothing for writing: the log's directory must be there.
    if (!(pathStatus(directoryPart(path).empty() ? "." : directoryPart(path)) & PathIsDir)) {
      reader.problem("StatusLog %s: its directory does not exist\n", path.c_str());
    }
    return;
  }
  const auto cannotOpen = [&path]() {
    std::printf("\nError opening %s !\n", path.c_str());
    std::printf("  %s\n\n", explainUnreadable(path, "cannot be appended to").c_str());
    exitRun(ExitStatusLogOpen);
  };
  // A dry run leaves the log as it is (its report goes to the console only), but ends as a run
  // would when the log could not be opened.
  if (isDryRun()) {
    if (!mayOpenForWriting(path)) cannotOpen();
    return;
  }
  switch (openStatusLog(path, OtherRunWaitSeconds)) {
    case StatusLogOpen::HeldByAnother:
      std::printf("\nAnother ZUB run holds %s\n\n", path.c_str());
      exitRun(ExitOtherRun);
    case StatusLogOpen::Failed:
      cannotOpen();
    case StatusLogOpen::Opened:
    case StatusLogOpen::AlreadyOpen:
      break;
  }
}

void dateFormat(Reader& reader, std::string_view cursor) {
  const std::string_view word = readKeyword(cursor);
  DateFormatValue format;
  if (equalIgnoringCase(word, "EURO")) {
    format = DateFormatEuro;
  } else if (equalIgnoringCase(word, "USA")) {
    format = DateFormatUsa;
  } else if (equalIgnoringCase(word, "JAPAN")) {
    format = DateFormatJapan;
  } else {
    return;
  }
  reader.settings().dateFormat = format;
  setGlobalDateStyle(format);
}

// MultiLineDesc: "<column> [<character>]"; a number alone keeps the character.
void multiLineDesc(Reader& reader, std::string_view cursor) {
  GlobalSettings& settings = reader.settings();
  size_t pos = 0;
  const std::optional<int32_t> column = scanNumber(cursor, pos);
  if (!column) {
    reader.cfgError();
  } else {
    settings.multiLineDescColumn = *column;
    while (pos < cursor.size() && isSpace(cursor[pos])) ++pos;
    if (pos < cursor.size()) settings.multiLineDescChar = cursor[pos];
  }
  if (settings.multiLineDescColumn != -1) {
    logMessage("Using MultiLineDesc %d '%c'", static_cast<int>(settings.multiLineDescColumn),
               settings.multiLineDescChar);
  }
}

void descStart(Reader& reader, std::string_view cursor) {
  DescStartRule rule;
  rule.text = optionalToken(cursor);
  addTokens(rule.patterns, cursor);
  reader.settings().descStart.push_back(std::move(rule));
}

// DriveMap <letter>: <host directory> — where a DOS drive letter lies on this system.
void driveMap(Reader& reader, std::string_view cursor) {
  const std::string drive = readToken(cursor);
  std::string directory = readToken(cursor);
  const bool letter = drive.size() == 2 && asciiUpper(drive[0]) >= 'A' &&
                      asciiUpper(drive[0]) <= 'Z' && drive[1] == ':';
  if (!letter || directory.empty()) {
    reader.cfgError();
    return;
  }
  if (reader.checking() && !(pathStatus(directory) & PathIsDir)) {
    reader.problem("DriveMap %s %s\n", drive.c_str(),
                   explainUnreadable(directory, "not a directory").c_str());
  }
  setDriveMapping(drive[0], std::move(directory));
}

// ListCharset UTF-8|CP437: the character set of the text lists; any other word is an error.
void listCharset(Reader& reader, ListCharset& charset, std::string_view cursor) {
  const std::string_view word = readKeyword(cursor);
  if (equalIgnoringCase(word, "UTF-8") || equalIgnoringCase(word, "UTF8")) {
    charset = ListCharset::Utf8;
  } else if (equalIgnoringCase(word, "CP437") || equalIgnoringCase(word, "IBM437")) {
    charset = ListCharset::Cp437;
  } else {
    reader.cfgError();
  }
}

// HtmlLink <url prefix> <area pattern> ...: a rule without patterns is an error.
void htmlLink(Reader& reader, std::vector<HtmlLinkRule>& rules, std::string_view cursor) {
  HtmlLinkRule rule;
  rule.urlPrefix = readToken(cursor);
  addTokens(rule.patterns, cursor);
  if (rule.patterns.empty()) {
    reader.cfgError();
    return;
  }
  rules.push_back(std::move(rule));
}

const Statement GlobalStatements[] = {
    {"StatusLog", statusLog},
    {"SquishCfg", [](Reader& r, std::string_view c) { setPath(r, r.settings().squishCfg, c); }},
    {"MaxPrm", [](Reader& r, std::string_view c) { setPath(r, r.settings().maxPrm, c); }},
    {"CompressCfg",
     [](Reader& r, std::string_view c) { setPath(r, r.settings().compressCfg, c); }},
    {"BuiltinArchives", [](Reader& r, std::string_view) { r.settings().builtinArchives = true; }},
    {"Files", [](Reader& r, std::string_view c) { r.settings().files = leadingNumber(c); }},
    {"DateFormat", dateFormat},
    {"WrapCol",
     [](Reader& r, std::string_view c) {
       applyWrapCol(r, r.settings().wrapLeft, r.settings().wrapRight, c,
                    "\nError in global WrapCol statement:\n"
                    "Cannot use right margin lower than left margin !\n");
     }},
    {"MultiLineDesc", multiLineDesc},
    {"FBCompile", [](Reader& r, std::string_view) { r.settings().fbCompile = true; }},
    {"UniqueDmpLine",
     [](Reader& r, std::string_view) { r.settings().fileBaseFlags |= UniqueDmpLine; }},
    {"MsgSize",
     [](Reader& r, std::string_view c) {
       r.settings().msgSize = std::max<int32_t>(leadingNumber(c), 8192);
     }},
    {"AreaExclude", [](Reader& r, std::string_view c) { addTokens(r.settings().areaExclude, c); }},
    {"Adopt", [](Reader& r, std::string_view c) { addTokens(r.settings().adopt, c); }},
    {"NoAdopt", [](Reader& r, std::string_view c) { addTokens(r.settings().noAdopt, c); }},
    {"AdoptExclude",
     [](Reader& r, std::string_view c) { addTokens(r.settings().adoptExclude, c); }},
    {"AdoptAnnounce", [](Reader& r, std::string_view) { r.settings().adoptAnnounce = true; }},
    {"AdoptUpperCase", [](Reader& r, std::string_view) { r.settings().adoptUpperCase = true; }},
    {"DescStart", descStart},
    {"KillOrphans", [](Reader& r, std::string_view c) { addTokens(r.settings().killOrphans, c); }},
    {"NoKillOrphans",
     [](Reader& r, std::string_view c) { addTokens(r.settings().noKillOrphans, c); }},
    {"KillOrphansExclude",
     [](Reader& r, std::string_view c) { addTokens(r.settings().killOrphansExclude, c); }},
    {"RemMis", [](Reader& r, std::string_view c) { addTokens(r.settings().remMis, c); }},
    {"NoRemMis", [](Reader& r, std::string_view c) { addTokens(r.settings().noRemMis, c); }},
    {"NoAnnDupeTag",
     [](Reader& r, std::string_view c) { addTokens(r.settings().noAnnDupeTag, c); }},
    {"NoAnnDupePath",
     [](Reader& r, std::string_view c) { addTokens(r.settings().noAnnDupePath, c); }},
    {"DriveMap", driveMap},
    {"ListCharset",
     [](Reader& r, std::string_view c) { listCharset(r, r.settings().listCharset, c); }},
    {"HtmlLink", [](Reader& r, std::string_view c) { htmlLink(r, r.settings().htmlLinks, c); }},
};

// ---- ListPriv ------------------------------------------------------------------------------

// Reports that the board file `path` (read as `fileName`) cannot be read, with the reason on a
// second line, and ends the run with exit code 253.
void boardFileUnreadable(Reader& reader, const std::string& path, std::string_view fileName,
                         std::string_view contentProblem) {
  const std::string reason = explainUnreadable(fileName, contentProblem);
  if (reader.checking()) {
    reader.problem("Cannot read %s: %s\n", path.c_str(), reason.c_str());
  } else {
    reportMessage("Cannot read %s\n", path.c_str());
    reportMessage("  %s\n", reason.c_str());
  }
  reader.fatal(ExitBoardDataUnreadable);
}

// Loads the parameter file (MaxPrm, else MAXIMUS) and the access classes it names, once.
// Returns false, in a check, when they could not be loaded.
bool loadBoardFiles(Reader& reader) {
  if (reader.boardFilesLoaded) return true;
  std::string path;
  if (reader.settings().maxPrm) {
    path = *reader.settings().maxPrm;
  } else if (const char* maximus = std::getenv("MAXIMUS"); maximus != nullptr && *maximus) {
    path = maximus;
  } else {
    reader.problem("MAXIMUS env. var. or MaxPrm cfg statement is required !\n");
    reader.fatal(ExitConfigError);
    return false;
  }
  if (!reader.parameters.load(path)) {
    boardFileUnreadable(reader, path, defaultExtension(path, ".PRM"),
                        "not a parameter file of the board");
    return false;
  }
  const std::string accessName(reader.parameters.accessFileName());
  if (!reader.accessClasses.load(accessName)) {
    boardFileUnreadable(reader, accessName, defaultExtension(accessName, ".DAT"),
                        "not an access-class file of the board");
    return false;
  }
  reader.boardFilesLoaded = true;
  return true;
}

// True when some access class of the board has the privilege level `level`.
bool someClassHasLevel(const AccessClassTable& classes, uint16_t level) {
  for (size_t i = 0; i < classes.size(); ++i) {
    if (classes.at(i).level == level) return true;
  }
  return false;
}

void listPriv(Reader& reader, std::string_view cursor) {
  const bool boardFiles =
      reader.config.sections.empty() ? loadBoardFiles(reader) : reader.boardFilesLoaded;
  const std::string privilege(readKeyword(cursor));
  if (privilege.empty()) return;

  ListSection section;
  section.configLine = reader.lineNumber;
  section.wrapLeft = reader.settings().wrapLeft;
  section.wrapRight = reader.settings().wrapRight;
  section.listCharset = reader.settings().listCharset;
  // Without the board's access classes a check cannot judge the privilege.
  if (boardFiles) {
    const std::optional<ClassAndKeys> parsed =
        parseClassAndKeys(privilege, reader.accessClasses, false);
    if (!parsed) {
      reader.problem("Invalid ACS \"%s\" in ListPriv !\n", privilege.c_str());
      reader.fatal(ExitConfigError);
    } else {
      section.privLevel = parsed->level;
      section.privKeys = parsed->required;
      // A bare level no class has is taken, but shows a list nobody's class asks for.
      if (reader.checking() && !someClassHasLevel(reader.accessClasses, parsed->level)) {
        reader.problem("ListPriv %s names no access class of the board\n", privilege.c_str());
      }
    }
  }
  reader.config.sections.insert(reader.config.sections.begin(), std::move(section));
}

// ---- List-section statements ---------------------------------------------------------------

const Statement SectionStatements[] = {
    {"ListAreas", [](Reader& r, std::string_view c) { addTokens(r.section().listAreas, c); }},
    {"NoListAreas", [](Reader& r, std::string_view c) { addTokens(r.section().noListAreas, c); }},
    {"WrapCol",
     [](Reader& r, std::string_view c) {
       applyWrapCol(r, r.section().wrapLeft, r.section().wrapRight, c,
                    "\nError in local WrapCol statement:\n"
                    "Cannot use right margin lower than left margin !\n");
     }},
    {"NewDays",
     [](Reader& r, std::string_view c) {
       const std::string_view word = readKeyword(c);
       if (!word.empty()) r.section().newDays = static_cast<uint16_t>(leadingNumber(word));
     }},
    {"OkMaxFiles",
     [](Reader& r, std::string_view) {
       // The request list then names the master index, which only the file-base compile builds.
       r.section().okMode = OkMaxFiles;
       r.settings().fbCompile = true;
     }},
    {"OkDirsOnly", [](Reader& r, std::string_view) { r.section().okMode = OkDirsOnly; }},
    {"OkDirsSlash", [](Reader& r, std::string_view) { r.section().okMode = OkDirsSlash; }},
    {"AllFiles",
     [](Reader& r, std::string_view c) { r.section().allFilesPath = optionalToken(c); }},
    {"NewFiles",
     [](Reader& r, std::string_view c) { r.section().newFilesPath = optionalToken(c); }},
    {"OkFile", [](Reader& r, std::string_view c) { r.section().okFilePath = optionalToken(c); }},
    {"AllFilesCmd",
     [](Reader& r, std::string_view c) {
       if (std::string command = readText(c); !command.empty()) {
         r.section().allFilesCmds.push_back(std::move(command));
       }
     }},
    {"NewFilesCmd",
     [](Reader& r, std::string_view c) {
       if (std::string command = readText(c); !command.empty()) {
         r.section().newFilesCmds.push_back(std::move(command));
       }
     }},
    {"AllHeader", [](Reader& r, std::string_view c) { addTokens(r.section().allHeaders, c); }},
    {"NewHeader", [](Reader& r, std::string_view c) { addTokens(r.section().newHeaders, c); }},
    {"OkHeader", [](Reader& r, std::string_view c) { addTokens(r.section().okHeaders, c); }},
    {"MagicFile", [](Reader& r, std::string_view c) { addTokens(r.section().magicFiles, c); }},
    {"ListCharset",
     [](Reader& r, std::string_view c) { listCharset(r, r.section().listCharset, c); }},
    {"HtmlFiles",
     [](Reader& r, std::string_view c) { r.section().htmlDirectory = optionalToken(c); }},
    {"HtmlTitle",
     [](Reader& r, std::string_view c) {
       std::string title = readText(c);
       r.section().htmlTitle =
           title.empty() ? std::nullopt : std::optional<std::string>(std::move(title));
     }},
    {"HtmlLink", [](Reader& r, std::string_view c) { htmlLink(r, r.section().htmlLinks, c); }},
    {"NewFilesFeed",
     [](Reader& r, std::string_view c) {
       r.section().newFilesFeed = optionalToken(c);
       r.section().feedAddress = optionalToken(c);
     }},
};

// ---- Announcement statements ---------------------------------------------------------------

void fromNode(Reader& reader, std::string_view cursor) {
  AnnounceArea& area = reader.area();
  if (parseNetAddress(cursor, area.fromNode) == NotAnAddress) {
    reader.cfgError();
    return;
  }
  area.areaFlags |= FromNodeGiven | FromNodeKnown;
}

void toNode(Reader& reader, std::string_view cursor) {
  AnnounceArea& area = reader.area();
  if (parseNetAddress(cursor, area.toNode) == NotAnAddress) {
    reader.cfgError();
    return;
  }
  area.areaFlags |= ToNodeGiven;
}

// Attr: each attribute is named by a letter anywhere in the text.
void attr(Reader& reader, std::string_view cursor) {
  struct LetterBits {
    char letter;
    uint32_t bits;
  };
  static constexpr LetterBits Letters[] = {
      {'P', AttrPrivate}, {'C', AttrCrash}, {'K', AttrKillSent},
      {'H', AttrHold},    {'D', AttrCrash | AttrHold},
  };
  AnnounceArea& area = reader.area();
  const std::string text = readText(cursor, AttrCapacity);
  area.attributes = 0;
  area.areaFlags |= AttrGiven;
  for (const LetterBits& entry : Letters) {
    for (char c : text) {
      if (asciiUpper(c) == entry.letter) {
        area.attributes |= entry.bits;
        break;
      }
    }
  }
}

// AreaPath and AreaTag: a new announcement area, initialised from the template record.
void newArea(Reader& reader, std::string_view cursor, bool tagged) {
  std::string tag;
  if (tagged) {
    tag = readToken(cursor);
    if (tag.empty()) {
      reader.cfgError();
      reader.fatal(ExitConfigError);
      return;
    }
  } else if (cursor.empty()) {
    reader.cfgError();
    reader.fatal(ExitConfigError);
    return;
  }

  const AnnounceArea& model = reader.templateArea;
  AnnounceArea area;
  area.configLine = reader.lineNumber;
  const std::string path = readToken(cursor, Unlimited, TokenOptions{.appendBackslash = true});
  if (path.starts_with("-$")) {
    reader.problem("Error: \"-$\" in the place of <path> in AreaPath/AreaTag statement !\n");
  } else if (!path.empty()) {
    area.path = path;
    area.areaType = AreaMsg;
    if (readKeyword(cursor).starts_with("-$")) {
      // A Squish path is a base file name, not a directory.
      area.areaType = AreaSquish;
      area.path->pop_back();
    }
  }
  area.fromNode = model.fromNode;
  area.toNode = model.toNode;
  area.from = model.from;
  area.to = model.to;
  area.subject = model.subject;
  area.attributes = model.attributes;
  area.highAsciiOk = model.highAsciiOk;
  area.prefixFile = model.prefixFile;
  area.origin = model.origin;
  area.suffixFile = model.suffixFile;
  area.annExclude = model.annExclude;
  area.areaFlags = model.areaFlags & (FromNodeKnown | ToNodeGiven);

  if (tagged) {
    if (!reader.settings().squishCfg && !area.path) {
      reader.problem("Error: Cannot find \"SquishCfg\" before \"AreaTag\"\n");
      reader.fatal(ExitConfigError);
    }
    area.tag = std::move(tag);
    if (area.path) area.areaType |= AreaEchomail;
  }
  reader.config.areas.push_back(std::move(area));
}

const Statement AnnounceStatements[] = {
    {"FromNode", fromNode},
    {"ToNode", toNode},
    {"From", [](Reader& r, std::string_view c) { r.area().from = readText(c); }},
    {"To", [](Reader& r, std::string_view c) { r.area().to = readText(c); }},
    {"Subj", [](Reader& r, std::string_view c) { r.area().subject = readText(c); }},
    {"Origin",
     [](Reader& r, std::string_view c) {
       std::string text = readText(c);
       AnnounceArea& area = r.area();
       area.origin = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
       area.areaFlags |= OriginGiven;
     }},
    {"Attr", attr},
    {"HighAsciiOk", [](Reader& r, std::string_view) { r.area().highAsciiOk |= 1; }},
    {"Prefix", [](Reader& r, std::string_view c) { r.area().prefixFile = optionalToken(c); }},
    {"Suffix", [](Reader& r, std::string_view c) { r.area().suffixFile = optionalToken(c); }},
    {"AnnExclude", [](Reader& r, std::string_view c) { addTokens(r.area().annExclude, c); }},
    {"AreaPath", [](Reader& r, std::string_view c) { newArea(r, c, false); }},
    {"AreaTag", [](Reader& r, std::string_view c) { newArea(r, c, true); }},
    {"Announce", [](Reader& r, std::string_view c) { addTokens(r.area().announce, c); }, true},
    {"NoAnnounce", [](Reader& r, std::string_view c) { addTokens(r.area().noAnnounce, c); },
     true},
};

// Runs the statement of `table` named `keyword`; false when the table has none that applies.
template <size_t N>
bool dispatch(const Statement (&table)[N], Reader& reader, std::string_view keyword,
              std::string_view cursor) {
  for (const Statement& statement : table) {
    if (!equalIgnoringCase(keyword, statement.keyword)) continue;
    if (statement.needsArea && reader.config.areas.empty()) return false;
    statement.handle(reader, cursor);
    return true;
  }
  return false;
}

// One cleaned, non-empty line.
void readStatement(Reader& reader) {
  std::string_view cursor = reader.line;
  const std::string_view keyword = readKeyword(cursor);
  if (keyword.empty()) return;
  const bool inSection = !reader.config.sections.empty();
  if (!inSection && (dispatch(GlobalStatements, reader, keyword, cursor) ||
                     readEchoTossLogStatement(reader.line, reader.settings().echoTossLog))) {
    return;
  }
  if (equalIgnoringCase(keyword, "ListPriv")) {
    listPriv(reader, cursor);
    return;
  }
  if (inSection && dispatch(SectionStatements, reader, keyword, cursor)) return;
  if (dispatch(AnnounceStatements, reader, keyword, cursor)) return;
  reader.problem("Unknown or out of sequence config line: %s\n", reader.line.c_str());
}

// ---- End of the file -----------------------------------------------------------------------

// Fills the areas named only by a tag from the Squish configuration.
void resolveTags(Reader& reader) {
  SquishConfigReader squish;
  for (AnnounceArea& area : reader.config.areas) {
    if (!area.tag || area.path) continue;
    AreaLookup lookup;
    lookup.tag = *area.tag;
    lookup.path = &area.path;
    lookup.areaType = &area.areaType;
    if (!(area.areaFlags & FromNodeGiven)) lookup.fromNode = &area.fromNode;
    if (!(area.areaFlags & OriginGiven)) lookup.origin = &area.origin;
    if (!(area.areaFlags & AttrGiven)) lookup.attributes = &area.attributes;
    squish.addLookup(std::move(lookup));
    area.areaFlags |= FromNodeKnown;
  }
  const SquishConfigResult result =
      squish.readSquishConfig(*reader.settings().squishCfg, [&reader](std::string_view tag) {
        const std::string text(tag);
        reader.problem("Warning: \"%s\" not found !\n", text.c_str());
      });
  if (result == SquishConfigUnreadable) {
    const std::string reason =
        squish.includeTooDeep()
            ? squish.unreadableFile() + ": Include nested too deep"
            : explainUnreadable(squish.unreadableFile(), "cannot be read through");
    if (reader.checking()) {
      reader.problem("Error: cannot access Squish configuration file(s): %s\n", reason.c_str());
    } else {
      reportMessage("Error: cannot access Squish configuration file(s)\n");
      reportMessage("  %s\n", reason.c_str());
    }
    reader.fatal(ExitConfigError);
  }
  if (result == SquishConfigNoAddress) {
    reader.problem(
        "Error in Squish configuration: cannot find Address before Area definitions\n");
    reader.fatal(ExitConfigError);
  }
}

// Drops the areas without a message area and completes the headers of the others.
void finishAreas(Reader& reader) {
  if (reader.settings().squishCfg) resolveTags(reader);
  std::vector<AnnounceArea>& areas = reader.config.areas;
  std::erase_if(areas, [](const AnnounceArea& area) { return !area.path.has_value(); });
  for (AnnounceArea& area : areas) {
    if (!(area.areaFlags & FromNodeKnown)) {
      reader.problem("Error: Missing FromNode for %s\n", announceAreaName(area).c_str());
      reader.fatal(ExitConfigError);
    }
    if (!(area.areaFlags & ToNodeGiven)) area.toNode = area.fromNode;
    if (area.from.empty()) area.from = DefaultFrom;
    if (area.to.empty()) area.to = DefaultTo;
    if (area.subject.empty()) area.subject = DefaultSubject;
  }
}

// Two sections cannot share a web directory or a feed: each would overwrite the other's files
// and remove its pages as stale. The section written first in the file keeps it.
void checkWebOutputs(Reader& reader, std::vector<ListSection>& sections) {
  // Sections are kept newest first: walk them in file order.
  for (auto later = sections.rbegin(); later != sections.rend(); ++later) {
    for (auto earlier = sections.rbegin(); earlier != later; ++earlier) {
      for (auto output : {&ListSection::htmlDirectory, &ListSection::newFilesFeed}) {
        const std::optional<std::string>& mine = (*later).*output;
        const std::optional<std::string>& theirs = (*earlier).*output;
        if (mine && theirs && samePath(*mine, *theirs)) {
          reader.problem("Cfg Error: %s is written by an earlier list section\n", mine->c_str());
          ((*later).*output).reset();
        }
      }
    }
  }
}

}  // namespace

void ConfigProblems::report(std::string_view where, std::string_view what) {
  std::string text(what);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  std::printf("%.*s: %s\n", static_cast<int>(where.size()), where.data(), text.c_str());
  ++count_;
}

bool readEchoTossLogStatement(std::string_view line, std::optional<std::string>& path) {
  std::string_view cursor = line;
  if (!equalIgnoringCase(readToken(cursor, EchoTossLogCapacity), "EchoTossLog")) return false;
  // The log is always appended to: a leading "+" asks for what is done anyway.
  if (!cursor.empty() && cursor.front() == '+') cursor.remove_prefix(1);
  std::string name = readToken(cursor, EchoTossLogCapacity);
  if (name.empty()) {
    path.reset();
  } else {
    path = std::move(name);
  }
  return true;
}

Configuration readConfiguration(std::string_view fileName, ParameterFile& parameters,
                                AccessClassTable& accessClasses, ConfigProblems* problems) {
  std::unique_ptr<SharedFile> file = openShared(fileName, "rt", Sharing::DenyNone, 0);
  if (!file) {
    const std::string name(fileName);
    std::printf("\n%s not found !\n\n", name.c_str());
    exitRun(ExitConfigMissing);
  }

  Configuration config;
  Reader reader(config, parameters, accessClasses, fileName, problems);
  while (file->readLine(reader.line, MaxLineChars)) {
    ++reader.lineNumber;
    cleanLine(reader.line);
    readStatement(reader);
  }
  file->close();
  reader.lineNumber = 0;

  if (config.sections.empty()) {
    reader.problem("No List defined !\n");
    reader.fatal(ExitConfigError);
  }
  // Catalogue files are never adopted or deleted as orphans.
  addTokens(config.settings.adoptExclude, "FILES.* *.BBS");
  addTokens(config.settings.killOrphansExclude, "FILES.* *.BBS");
  checkWebOutputs(reader, config.sections);
  finishAreas(reader);
  return config;
}

}  // namespace zub
