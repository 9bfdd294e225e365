// What the area scan writes into the AllFiles and NewFiles lists of the list sections: division
// markers, area boxes, entry lines with their new-file marker, comment lines and per-area totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lists/list_tracker.h"
#include "lists/section_lists.h"

namespace zub {

class AccessClassTable;

// The area whose entries are being written, as its boxes show it.
struct AreaBox {
  std::string_view name;
  std::string_view description;
  bool online = false;  // the download directory exists
};

// Points the section's streams at the lists that its areaOutputs bits select for the current
// area, and clears the others.
void selectListStreams(SectionLists& lists);

// A division begins: shown to the section when no hidden division is open around it and its
// `acs` admits the section's privilege; otherwise it hides everything until its end. Sections
// without an AllFiles list ignore divisions, except in their web pages, which always follow them.
void openDivision(SectionLists& lists, std::string name, std::string description,
                  std::string_view acs, const AccessClassTable& classes);

// A division ends: writes its closing box to the AllFiles list when it was shown; the web pages
// close it too.
void closeDivision(SectionLists& lists);

// The AllFiles list's boxes for an area the section takes: pending divisions and the area box.
void writeAllFilesAreaHeader(SectionLists& lists, const AreaBox& area);

// True when a file that arrived at `arrivalDate` is new for the section: at most NewDays whole
// days old (now is read for every call); a date in the future is 0 days old.
bool isNewFile(const ListSection& section, uint32_t arrivalDate);

// Writes one entry text ("name size date  description\n") into the section's open lists. The
// character at the marker column becomes "*" when the entry is new for the section (its
// arrival date at most NewDays days back; `now` is read for every call) and a blank otherwise;
// new entries also go to the NewFiles list, after the area's box there.
void writeEntry(SectionLists& lists, std::string& text, size_t nameLength, uint32_t arrivalDate,
                uint32_t size, const AreaBox& area);

// Writes a catalogue comment line to the section's AllFiles list, unwrapped, and to its web page
// when the area is shown there.
void writeCommentLine(SectionLists& lists, std::string_view line);

// The end of an area: summary rows, totals lines and grand totals of the section's lists, and
// the end of the area in its web pages.
void writeAreaTotals(SectionLists& lists, const ListedArea& area, uint32_t files, uint32_t bytes);

}  // namespace zub
