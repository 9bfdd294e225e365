// The web outputs of a list section, written in the same pass as its text lists: HTML pages of
// the file section (HtmlFiles: index.html with the divisions and areas, a page per area, split
// into numbered pages when large, and the search index), and the Atom feed of its new files
// (NewFilesFeed). The pages show what the AllFiles list shows: the same areas, divisions and
// entries, missing files included.
//
// Every file is written beside its place and put in place at the end of the run, index.html
// last; until then the old pages stay as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/settings.h"
#include "lists/new_files_feed.h"
#include "lists/search_index.h"
#include "lists/web_files.h"

namespace zub {

class ReplacementFile;

// The area whose entries are written next.
struct WebArea {
  std::string_view name;
  std::string_view description;
  std::string_view downloadPath;
  bool online = false;   // the download directory exists
  bool noDates = false;  // AreaNoDates: entries without size and date
};

// One catalogue entry of the area, as the AllFiles list shows it.
struct WebEntry {
  enum class Form { Dated, Undated, Missing };
  std::string_view name;         // as the catalogue writes it
  std::string_view diskName;     // as the download directory spells it (what a link names)
  std::string_view description;  // code page 437, continuation lines after "\n" (as read)
  uint32_t size = 0;
  uint32_t fileDate = 0;
  uint32_t arrivalDate = 0;
  Form form = Form::Dated;
  std::string_view dateText;  // the file date as the lists show it (Dated only)
  bool ownDirectory = false;  // the catalogue names the file with a directory of its own
};

// Largest size of a page before the rest of its area goes on to a next page.
inline constexpr size_t WebPageLimit = 1536 * 1024;

class WebLists {
 public:
  // Checks the section's web outputs before the scan: reports "Creating <path>" for index.html
  // and the feed, and creates their siblings; ends the run with exit code 252 ("Error: Can't open
  // <path>") when one cannot be created (a missing directory). REQUIRES: the section has
  // HtmlFiles or NewFilesFeed; `section` and `settings` outlive the object.
  WebLists(const ListSection& section, const GlobalSettings& settings);
  ~WebLists();

  // A division begins; `admitted` when its access string admits the section. A division not
  // admitted hides everything until its end.
  void openDivision(std::string_view name, std::string_view description, bool admitted);
  void closeDivision();
  // True while no hidden division is open: the section's areas here may be shown.
  bool showsAreas() const { return hiddenDivisions_ == 0; }

  // An area the section shows begins.
  void beginArea(const WebArea& area);
  // Writes one entry of the current area; `isNew` as the AllFiles marker.
  void writeEntry(const WebEntry& entry, bool isNew);
  // Writes a catalogue comment line of the current area.
  void writeComment(std::string_view line);
  // The current area ends with its listed files and their bytes.
  void endArea(uint32_t files, uint32_t bytes);

  // Writes the index page, the search index and the feed, then puts every file in place, the
  // index page last, and removes the pages of earlier runs that this run did not write. A file
  // that cannot be written is reported ("Error writing <path>"); the old one then stays, and so
  // do all the section's pages when one of them could not be written. False when anything was
  // not put in place.
  bool finish();

 private:
  struct Division {
    std::string name;
    std::string description;
    bool shown = false;
  };

  bool pagesOn() const { return !directory_.empty(); }
  // Starts the next page of the current area: its head, header and the table's head.
  void startPage();
  // Ends the current page (the last of its area, with the area's totals, or one followed by
  // another) and keeps it for publishing.
  void finishPage(bool last);
  // The area's row in the index page, and its division sections opened before it.
  void writeIndexRow();
  void closeIndexTable();
  // The address of the file `name` of the current area, from the first HtmlLink rule that
  // matches the area; empty when none does.
  std::string downloadLink(std::string_view name) const;
  // The index page, complete.
  std::string indexPage() const;

  const ListSection& section_;
  const GlobalSettings& settings_;
  std::string rawTitle_;  // code page 437, as the configuration gives it
  std::string title_;     // the same for HTML
  std::string directory_;  // with a separator at its end; empty without HtmlFiles
  std::unique_ptr<ReplacementFile> index_;
  std::unique_ptr<ReplacementFile> feedFile_;
  std::unique_ptr<NewFilesFeed> feed_;
  SearchIndex search_;
  WebPublication publication_{directory_};
  std::unordered_set<std::string> usedPageBases_;  // in lower case

  uint16_t hiddenDivisions_ = 0;
  std::vector<Division> divisions_;
  std::string indexBody_;
  bool indexTableOpen_ = false;
  int openSections_ = 0;

  // The current area.
  bool areaOpen_ = false;
  std::string areaName_;
  std::string areaDescription_;
  std::string areaDownloadPath_;
  bool areaOnline_ = false;
  bool areaNoDates_ = false;
  std::string pageBase_;
  uint32_t areaNumber_ = 0;
  uint32_t page_ = 0;
  uint32_t row_ = 0;
  uint32_t areaNewFiles_ = 0;
  uint32_t areaFiles_ = 0;
  uint32_t areaBytes_ = 0;
  std::string pageText_;

  // The section's totals.
  uint64_t totalFiles_ = 0;
  uint64_t totalBytes_ = 0;
  uint64_t totalNewFiles_ = 0;
  uint32_t totalAreas_ = 0;
  bool failed_ = false;
};

}  // namespace zub
