// FILES.BBS catalogues: the text file of an area that lists its files one per line with a
// description, mixed with free comment lines. The Catalogue reads it entry by entry (optional size
// and date columns, /t and /b flags, continuation lines), rewrites it without the entries a drop
// predicate rejects, finds the entry of one name, and appends new entries.
//
// Catalogues are DOS text files: written with CR LF, read with CR dropped and Ctrl-Z as the end.
// A rewrite goes through a sibling file (FILES.BBS -> FILES$$0) that replaces the catalogue in
// one atomic rename once it is complete and on disk, so the catalogue on disk is always either
// the old one or the new one whole.
//
// A catalogue may be a symbolic link that the sysop placed, but only one whose owner owns the
// file it points to: a link that somebody else planted (a download directory's owner pointing
// the catalogue at a secret of root's) is neither read nor appended to through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zub {

class ReplacementFile;
class SharedFile;

// Entry flags, as the reader reports them and the file database stores them.
enum EntryFlags : uint16_t {
  EntryFromLine = 0x0001,      // every entry read from a line
  EntryFileMissing = 0x0002,   // the named file is not there (set by the scan and the compiler)
  EntryFlagT = 0x0010,         // /t on the line
  EntryFlagB = 0x0020,         // /b on the line
  EntryKeepControls = 0x8000,  // appendEntry: keep control characters of the description
};

// The size reported when a catalogue has no size column.
constexpr uint32_t SizeNotKnown = 4294967295u;
// Date style of a catalogue without size and date columns.
constexpr int NoDateColumns = -1;
// Continuation indent that switches continuation lines off.
constexpr int NoContinuation = -1;

// True when the entry whose name is given is to be left out of the rewritten catalogue.
using DropPredicate = std::function<bool(std::string_view name)>;

struct CatalogueSettings {
  size_t nameSize = 144;         // name buffer size, terminator included
  size_t descriptionSize = 4096; // description buffer size, terminator included
  size_t lineSize = 1024;        // line buffer size, terminator included
  char continuationChar = ' ';   // MultiLineDesc character
  int continuationIndent = NoContinuation;  // MultiLineDesc count
  int dateStyle = NoDateColumns; // -1, 0..3, or any other value for the global style
  DropPredicate drop;            // none: nothing is rewritten
};

// What readEntry and findEntry deliver for one line.
struct CatalogueEntry {
  std::string name;         // empty for a comment line
  std::string description;  // continuation lines joined with "\n"
  uint16_t flags = 0;       // EntryFlags
  uint32_t date = 0;        // from the date column; 0 when none
  uint32_t size = SizeNotKnown;  // from the size column; 0 when the columns are missing
};

// What makes a catalogue unsafe to maintain: its text as read is not all the file holds, so
// entries past the damage would look missing, their files orphans, and appended lines hidden.
enum class DamageKind {
  None,
  TextAfterCtrlZ,      // a Ctrl-Z ends the text, yet more text follows it
  BareCarriageReturn,  // a CR not followed by a line feed: lines run together when read
};

// The first damage of a catalogue and the line it is in (counted from 1 by line feeds).
struct CatalogueDamage {
  DamageKind kind = DamageKind::None;
  uint32_t line = 0;
};

enum class ReadResult : int { Entry = 0, End = 1, Comment = 2, Dropped = 3, Error = -1 };
enum class FindResult : int { Found = 0, NotFound = 1, NoCatalogue = -2, Error = -1 };
enum class AppendResult : int { Written = 0, Failed = -1 };

class Catalogue {
 public:
  Catalogue(std::string_view path, CatalogueSettings settings);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // Reads the next line (from the first line with `restart`). With a drop predicate every line
  // kept is copied to the rewrite file, which replaces the catalogue at the end (End) or is
  // deleted on a read error (Error; the catalogue stays as it was). A read-only or hidden
  // catalogue is not replaced: Error, and the rewrite file stays. A rewrite that cannot be made
  // (its file cannot be created, written whole or renamed: no permission, a full disk) does not
  // stop the reading: from there on the pass reads the catalogue as it is, dropping nothing more,
  // the catalogue stays as it was, and rewriteFailure() tells why.
  ReadResult readEntry(bool restart, CatalogueEntry& entry);
  // readEntry passing over comment lines (which a rewrite still copies): Entry, End, Dropped or
  // Error.
  ReadResult readFileEntry(bool restart, CatalogueEntry& entry);
  // Reads the whole catalogue for the entry called `name` (A-Z case ignored; the last such entry
  // wins). Only the entry found takes continuation lines; every other line is looked at on its
  // own. Makes no rewrite.
  FindResult findEntry(std::string_view name, CatalogueEntry& entry);
  // Appends one entry line (and its continuation lines); an empty name appends `description` as
  // a comment. Unless `flags` has EntryKeepControls, control characters other than "\n" in
  // `description` are turned into blanks in place. `readBack` (when given) gets the entry as
  // reading the catalogue finds it in the lines written (name, columns, flags, the description
  // cut, cleaned and joined as a reader does), without reading the file again; its name is empty
  // when the lines do not read as an entry.
  AppendResult appendEntry(std::string_view name, std::string& description, uint16_t flags,
                           std::string_view prefix, uint32_t fileDate, uint32_t size,
                           CatalogueEntry* readBack = nullptr);
  // The entry appendEntry would append, as reading the catalogue would find it, with nothing
  // written (a dry run's adoption); `description` is cleaned in place as appendEntry cleans it.
  void previewEntry(std::string_view name, std::string& description, uint16_t flags,
                    std::string_view prefix, uint32_t fileDate, uint32_t size,
                    CatalogueEntry& readBack);
  // Closes whatever is open; a rewrite file still open stays on disk. Safe to call twice.
  void closeCatalogue();
  // Reads the catalogue file through for damage. A catalogue that cannot be read has none.
  CatalogueDamage findDamage();

  const std::string& path() const { return path_; }
  const std::string& rewritePath() const { return rewritePath_; }
  // Why the last reading pass could not rewrite the catalogue (the system's reason); "" when it
  // rewrote it or had nothing to rewrite.
  const std::string& rewriteFailure() const { return rewriteFailure_; }
  int continuationIndent() const { return settings_.continuationIndent; }

 private:
  enum class LineRead { Got, End, Failed };

  bool openForReading();
  void startRewrite();
  LineRead nextLine();
  bool isContinuation(std::string_view line, std::string_view& text) const;
  void parseEntryRest(std::string_view cursor, CatalogueEntry& entry) const;
  void addContinuation(CatalogueEntry& entry, std::string_view text) const;
  bool addContinuationLines(CatalogueEntry& entry, bool copy);
  void copyLine();
  void abandonRewrite();
  ReadResult finishReading(bool failed);
  std::string entryLines(std::string_view name, const std::string& description, uint16_t flags,
                         std::string_view prefix, uint32_t fileDate, uint32_t size);
  // The lines appendEntry writes for its arguments, `description` cleaned in place.
  std::string appendedLines(std::string_view name, std::string& description, uint16_t flags,
                            std::string_view prefix, uint32_t fileDate, uint32_t size);
  void readBackLines(std::string_view written, CatalogueEntry& entry) const;

  std::string path_;
  std::string rewritePath_;
  CatalogueSettings settings_;
  std::unique_ptr<SharedFile> reader_;
  std::unique_ptr<SharedFile> appender_;
  std::unique_ptr<ReplacementFile> rewrite_;
  std::string rewriteFailure_;
  std::string line_;          // the whole physical line last read
  bool pushedBack_ = false;   // line_ was read ahead and is to be returned again
};

// A Catalogue for `path` ("Files.Bbs" appended when it is empty or ends in a separator or a
// colon). No file is touched.
std::unique_ptr<Catalogue> openCatalogue(std::string_view path, CatalogueSettings settings);

}  // namespace zub
