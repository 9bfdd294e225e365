// Reading, rewriting, searching and appending FILES.BBS catalogues.
#include "filebase/catalogue.h"

#include <algorithm>
#include <cstdio>

#include "base/dates.h"
#include "base/path_utils.h"
#include "base/tokenizer.h"
#include "platform/platform.h"

namespace zub {

namespace {

constexpr int CatalogueRetries = 20;
// A line's words of the size and flag columns are kept to this many characters.
constexpr size_t FlagWordSize = 10;
// Continuation lines are never indented further than this when written.
constexpr int MaxWrittenIndent = 78;
// Entry names start their next column at position 14 when they are up to 12 characters long.
constexpr size_t NameColumnWidth = 13;
// The byte that ends a DOS text file.
constexpr char CtrlZ = 0x1A;

// True when `line` is an entry line: its first byte is printable and not a blank, and it does
// not begin with a minus sign followed by a blank or a tab.
bool isEntryLine(std::string_view line) {
  if (line.empty()) return false;
  const auto first = static_cast<unsigned char>(line[0]);
  if (first < 33 || first > 126) return false;
  return !(first == '-' && line.size() > 1 && (line[1] == ' ' || line[1] == '\t'));
}

// The size in `word` when it is an unsigned decimal number below 4294967295; -1 otherwise.
int64_t parseSize(std::string_view word) {
  if (word.empty()) return -1;
  int64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value >= SizeNotKnown) return -1;
  }
  return value;
}

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `a` and `b` are equal with A-Z and a-z taken as the same.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return foldCase(x) == foldCase(y);
         });
}

// `name` as the first word of an entry line: quoted (quotes doubled) when it holds a blank, a
// tab or a double quote, so that the tokenizer reads it back whole.
std::string nameWord(std::string_view name) {
  if (name.find_first_of(" \t\"") == std::string_view::npos) return std::string(name);
  std::string word = "\"";
  for (char c : name) {
    if (c == '"') word += '"';
    word += c;
  }
  word += '"';
  return word;
}

// True when the board's removal rules would keep the catalogue at `path`: read-only, or hidden
// (on this platform a name that begins with a dot).
bool isProtected(std::string_view path) {
  const int status = pathStatus(path);
  if (status == 0) return false;
  const std::string_view name = fileNamePart(path);
  return !(status & PathWritable) || (!name.empty() && name[0] == '.');
}

}  // namespace

Catalogue::Catalogue(std::string_view path, CatalogueSettings settings)
    : path_(path), settings_(std::move(settings)) {
  if (path_.empty() || isPathSeparator(path_.back()) || path_.back() == ':') path_ += "Files.Bbs";
  rewritePath_ = replaceExtension(path_, "$$0");
  settings_.nameSize = std::max<size_t>(settings_.nameSize, 1);
  settings_.descriptionSize = std::max<size_t>(settings_.descriptionSize, 1);
  settings_.lineSize = std::max<size_t>(settings_.lineSize, 1);
  if (settings_.continuationIndent < 0) settings_.continuationIndent = NoContinuation;
}

Catalogue::~Catalogue() { closeCatalogue(); }

std::unique_ptr<Catalogue> openCatalogue(std::string_view path, CatalogueSettings settings) {
  return std::make_unique<Catalogue>(path, std::move(settings));
}

void Catalogue::closeCatalogue() {
  appender_.reset();
  reader_.reset();
  rewrite_.reset();
}

// Opens the catalogue for reading from its first line (rewinding an open reader, closing the
// appender). A pass that rewrites the catalogue denies writers until the new catalogue is in
// place, and so waits (retries) while another program holds it for writing: a line that program
// adds is then read and kept, not lost under the rename. False when it cannot be opened or the
// appender fails to close.
bool Catalogue::openForReading() {
  pushedBack_ = false;
  if (reader_) return reader_->rewind();
  if (appender_) {
    const bool closed = appender_->close();
    appender_.reset();
    if (!closed) return false;
  }
  reader_ = openSharedHandle(path_, OpenRead | OpenText | OpenNoForeignLink,
                             settings_.drop ? Sharing::DenyWrite : Sharing::DenyNone, 0,
                             CatalogueRetries);
  return reader_ != nullptr;
}

// Starts a fresh rewrite file when a drop predicate is set. One that cannot be created leaves
// the pass reading the catalogue as it is, with the reason kept.
void Catalogue::startRewrite() {
  rewrite_.reset();
  rewriteFailure_.clear();
  if (!settings_.drop) return;
  // A catalogue the sysop keeps elsewhere through a link of his own is rewritten where the link
  // leads, so the link goes on working.
  rewrite_ = ReplacementFile::create(linkTarget(path_), rewritePath_, true);
  if (!rewrite_) abandonRewrite();
}

// Gives up the rewrite of this pass: its file goes, the catalogue stays as it is, and what the
// system said is kept for rewriteFailure().
void Catalogue::abandonRewrite() {
  rewrite_.reset();
  rewriteFailure_ = lastFailureReason();
  if (rewriteFailure_.empty()) rewriteFailure_ = "the new catalogue could not be written";
}

// Reads the pushed-back line or the next line of the reader into line_, whole.
Catalogue::LineRead Catalogue::nextLine() {
  if (pushedBack_) {
    pushedBack_ = false;
    return LineRead::Got;
  }
  if (reader_->readLine(line_)) return LineRead::Got;
  return reader_->failed() ? LineRead::Failed : LineRead::End;
}

// Copies the current physical line, whole, to the rewrite file if there is one; a write that
// fails gives up the rewrite.
void Catalogue::copyLine() {
  if (rewrite_ && !(rewrite_->file().write(line_) && rewrite_->file().write("\n"))) {
    abandonRewrite();
  }
}

// True when `line` continues the description of the entry above it; `text` is then the part that
// belongs to the description.
bool Catalogue::isContinuation(std::string_view line, std::string_view& text) const {
  const int indent = settings_.continuationIndent;
  if (indent == NoContinuation) return false;
  const size_t n = static_cast<size_t>(indent);
  const size_t d = std::min(line.find_first_not_of(" \t"), line.size());
  if (settings_.continuationChar == ' ') {
    if (d < n && d < line.size()) return false;
    text = line.substr(std::min(d, n));
    return true;
  }
  if (d == line.size() || line[d] != settings_.continuationChar || (n != 0 && d == 0)) return false;
  text = line.substr(d + 1);
  if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  return true;
}

// Parses what follows the name of an entry line: the size and date columns of a dated
// catalogue, the flags, and the description.
void Catalogue::parseEntryRest(std::string_view cursor, CatalogueEntry& entry) const {
  entry.flags = EntryFromLine;
  entry.date = 0;
  entry.size = SizeNotKnown;
  if (settings_.dateStyle != NoDateColumns) {
    entry.size = 0;
    // The words are read whole: a size of ten digits must not lose its last one.
    std::string_view after = cursor;
    const std::string first = readToken(after);
    const std::string second = readToken(after);
    uint32_t date = parseDate(first, settings_.dateStyle);
    int64_t size = -1;
    if (date != 0) {
      size = parseSize(second);
    } else {
      date = parseDate(second, settings_.dateStyle);
      if (date != 0) size = parseSize(first);
    }
    if (date != 0 && size >= 0) {
      entry.date = date;
      entry.size = static_cast<uint32_t>(size);
      cursor = after;
    }
  }
  while (!cursor.empty() && cursor[0] == '/') {
    const size_t before = cursor.size();
    for (char c : readToken(cursor, FlagWordSize)) {
      if (c == 't' || c == 'T') entry.flags |= EntryFlagT;
      if (c == 'b' || c == 'B') entry.flags |= EntryFlagB;
    }
    if (cursor.size() == before) break;
  }
  entry.description.assign(cursor.substr(0, settings_.descriptionSize - 1));
}

// Adds the text of one continuation line to `entry`'s description, when at least 3 bytes of the
// description buffer are still free (room for "\n", one character and the terminator), cut to
// fit.
void Catalogue::addContinuation(CatalogueEntry& entry, std::string_view text) const {
  const size_t descriptionSize = settings_.descriptionSize;
  std::string& description = entry.description;
  if (description.size() + 3 > descriptionSize) return;
  description += '\n';
  description.append(text.substr(0, descriptionSize - 1 - description.size()));
}

// Reads the continuation lines that follow an entry line, adds them to `entry`'s description
// and copies them to the rewrite file when `copy` is set. The first line that does not continue
// is pushed back. False on a read error.
bool Catalogue::addContinuationLines(CatalogueEntry& entry, bool copy) {
  if (settings_.continuationIndent == NoContinuation) return true;
  for (;;) {
    const LineRead read = nextLine();
    if (read == LineRead::End) return true;
    if (read == LineRead::Failed) return false;
    std::string_view text;
    if (!isContinuation(std::string_view(line_).substr(0, settings_.lineSize - 1), text)) {
      pushedBack_ = true;
      return true;
    }
    if (copy) copyLine();
    addContinuation(entry, text);
  }
}

// Ends a reading pass. With a rewrite file: on a read error it is deleted and the catalogue
// stays as it was (Error); otherwise it replaces the catalogue in one rename, unless the
// catalogue is protected (then it stays beside it: Error). A rewrite file that cannot be
// completed on disk or renamed is given up: the catalogue stays as it was, and the pass still
// ends as read through.
ReadResult Catalogue::finishReading(bool failed) {
  if (!rewrite_) return failed ? ReadResult::Error : ReadResult::End;
  if (failed) {
    rewrite_.reset();
    return ReadResult::Error;
  }
  // The reader keeps writers out until the rename is done. The new catalogue keeps the mode,
  // owner and group of the old one, so the board can still add the lines of new uploads to it.
  ReadResult result = ReadResult::End;
  if (!rewrite_->complete(true)) {
    abandonRewrite();
  } else if (isProtected(path_)) {
    rewrite_->keep();
    result = ReadResult::Error;
  } else if (!rewrite_->putInPlace()) {
    abandonRewrite();
  }
  rewrite_.reset();
  reader_.reset();
  return result;
}

ReadResult Catalogue::readEntry(bool restart, CatalogueEntry& entry) {
  entry = CatalogueEntry{};
  if (restart || !reader_) {
    if (!openForReading()) return ReadResult::Error;
    startRewrite();
  }
  const LineRead read = nextLine();
  if (read != LineRead::Got) return finishReading(read == LineRead::Failed);

  const std::string_view line = std::string_view(line_).substr(0, settings_.lineSize - 1);
  if (!isEntryLine(line)) {
    entry.description.assign(line.substr(0, settings_.descriptionSize - 1));
    copyLine();
    return ReadResult::Comment;
  }
  std::string_view cursor = line;
  entry.name = readToken(cursor, settings_.nameSize);
  // Only a pass that rewrites the catalogue leaves entries out.
  const bool dropped = rewrite_ && settings_.drop(entry.name);
  parseEntryRest(cursor, entry);
  if (!dropped) copyLine();
  if (!addContinuationLines(entry, !dropped)) return finishReading(true);
  return dropped ? ReadResult::Dropped : ReadResult::Entry;
}

ReadResult Catalogue::readFileEntry(bool restart, CatalogueEntry& entry) {
  ReadResult result = readEntry(restart, entry);
  while (result == ReadResult::Comment) result = readEntry(false, entry);
  return result;
}

FindResult Catalogue::findEntry(std::string_view name, CatalogueEntry& entry) {
  entry = CatalogueEntry{};
  if (pathStatus(path_) == 0) return FindResult::NoCatalogue;
  if (!openForReading()) return FindResult::Error;
  bool found = false;
  for (;;) {
    const LineRead read = nextLine();
    if (read == LineRead::End) break;
    if (read == LineRead::Failed) return FindResult::Error;
    const std::string_view line = std::string_view(line_).substr(0, settings_.lineSize - 1);
    if (!isEntryLine(line)) continue;
    std::string_view cursor = line;
    std::string word = readToken(cursor, settings_.nameSize);
    if (!equalIgnoringCase(word, name)) continue;
    entry = CatalogueEntry{};
    entry.name = std::move(word);
    parseEntryRest(cursor, entry);
    // Continuation lines count for the entry found only; the lines after any other entry are
    // looked at one by one.
    if (!addContinuationLines(entry, false)) return FindResult::Error;
    found = true;
  }
  return found ? FindResult::Found : FindResult::NotFound;
}

// The text of one entry: its line (name, columns, flags, prefix, first description line) and
// the continuation lines of the rest of the description, each ended by "\n".
std::string Catalogue::entryLines(std::string_view name, const std::string& description,
                                  uint16_t flags, std::string_view prefix, uint32_t fileDate,
                                  uint32_t size) {
  const size_t lineSize = settings_.lineSize;
  std::string out = nameWord(name);
  const size_t nameLength = out.size();
  const size_t blanks = nameLength < NameColumnWidth ? NameColumnWidth - nameLength : 1;
  out.append(blanks, ' ');
  if (settings_.dateStyle != NoDateColumns) {
    char sizeColumn[16];
    std::snprintf(sizeColumn, sizeof sizeColumn, "%7lu ", static_cast<unsigned long>(size));
    out += sizeColumn;
    out += formatDate(fileDate, settings_.dateStyle);
    out += ' ';
  }
  size_t flagField = 0;
  if (flags & (EntryFlagT | EntryFlagB)) {
    const size_t start = out.size();
    out += '/';
    if (flags & EntryFlagT) out += 't';
    if (flags & EntryFlagB) out += 'b';
    out += ' ';
    flagField = out.size() - start;
  }
  out += prefix;
  const size_t firstEnd = std::min(description.find('\n'), description.size());
  const size_t used = nameLength + blanks + flagField + prefix.size() + 2;
  if (lineSize > used) out.append(description, 0, std::min(firstEnd, lineSize - used));
  out += '\n';

  if (settings_.continuationIndent == NoContinuation) return out;
  settings_.continuationIndent = std::min(settings_.continuationIndent, MaxWrittenIndent);
  if (firstEnd < description.size()) {
    std::string continuation(static_cast<size_t>(settings_.continuationIndent), ' ');
    if (settings_.continuationChar != ' ') {
      continuation += settings_.continuationChar;
      continuation += ' ';
    }
    const size_t room = lineSize > continuation.size() + 2 ? lineSize - continuation.size() - 2 : 0;
    size_t start = firstEnd + 1;
    for (;;) {
      const size_t end = std::min(description.find('\n', start), description.size());
      out += continuation;
      out.append(description, start, std::min(end - start, room));
      out += '\n';
      if (end == description.size()) break;
      start = end + 1;
    }
  }
  return out;
}

// Reads `written` (lines this catalogue appends at its end, each ended by "\n") as reading the
// catalogue would: in text mode (CR dropped, Ctrl-Z ending the text), each line cut to the line
// size, the first as an entry line and the ones after it as its continuation lines. `entry`'s
// name stays empty when the first line is no entry line.
void Catalogue::readBackLines(std::string_view written, CatalogueEntry& entry) const {
  entry = CatalogueEntry{};
  std::string text;
  text.reserve(written.size());
  for (char c : written) {
    if (c == CtrlZ) break;
    if (c != '\r') text += c;
  }
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, std::min(end, settings_.lineSize - 1));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (first) {
      if (!isEntryLine(line)) return;
      std::string_view cursor = line;
      entry.name = readToken(cursor, settings_.nameSize);
      parseEntryRest(cursor, entry);
      first = false;
      continue;
    }
    std::string_view continued;
    if (!isContinuation(line, continued)) return;
    addContinuation(entry, continued);
  }
}

std::string Catalogue::appendedLines(std::string_view name, std::string& description,
                                     uint16_t flags, std::string_view prefix, uint32_t fileDate,
                                     uint32_t size) {
  if (!(flags & EntryKeepControls)) {
    for (char& c : description) {
      if (static_cast<unsigned char>(c) < 32 && c != '\n') c = ' ';
    }
  }
  return name.empty() ? description + "\n"
                      : entryLines(name, description, flags, prefix, fileDate, size);
}

void Catalogue::previewEntry(std::string_view name, std::string& description, uint16_t flags,
                             std::string_view prefix, uint32_t fileDate, uint32_t size,
                             CatalogueEntry& readBack) {
  readBackLines(appendedLines(name, description, flags, prefix, fileDate, size), readBack);
}

AppendResult Catalogue::appendEntry(std::string_view name, std::string& description,
                                    uint16_t flags, std::string_view prefix, uint32_t fileDate,
                                    uint32_t size, CatalogueEntry* readBack) {
  if (!appender_) {
    reader_.reset();
    // Open for reading too, so that the check of how the catalogue ends (a Ctrl-Z, a last line
    // without its line end) reads through this open rather than another one.
    appender_ = openSharedHandle(
        path_, OpenReadWrite | OpenAppend | OpenCreate | OpenText | OpenNoForeignLink,
        Sharing::DenyWrite, 0666, CatalogueRetries);
    if (!appender_) return AppendResult::Failed;
  }
  const std::string lines = appendedLines(name, description, flags, prefix, fileDate, size);
  bool written = appender_->writeWhole(lines);
  written = appender_->close() && written;
  appender_.reset();
  if (readBack != nullptr) readBackLines(lines, *readBack);
  return written ? AppendResult::Written : AppendResult::Failed;
}

CatalogueDamage Catalogue::findDamage() {
  CatalogueDamage damage;
  std::unique_ptr<SharedFile> file =
      openSharedHandle(path_, OpenRead | OpenNoForeignLink, Sharing::DenyNone, 0, CatalogueRetries);
  if (!file) return damage;
  uint32_t line = 1;
  bool afterCtrlZ = false;  // a Ctrl-Z was met in `line`
  bool pendingCr = false;   // the byte before was a CR
  char buffer[8192];
  while (const size_t got = file->read(buffer, sizeof buffer)) {
    for (size_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (afterCtrlZ) {
        // Ctrl-Z padding and line ends may follow the end of the text; anything else is text.
        if (c != CtrlZ && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
          return {DamageKind::TextAfterCtrlZ, line};
        }
        continue;
      }
      if (pendingCr && c != '\n' && c != '\r' && c != CtrlZ) {
        return {DamageKind::BareCarriageReturn, line};
      }
      pendingCr = c == '\r';
      if (c == '\n') ++line;
      if (c == CtrlZ) afterCtrlZ = true;
    }
  }
  return damage;
}

}  // namespace zub
