// The state of one area scan: what the run gives it (settings, board data, the run-wide
// collections it fills) and what it keeps while it walks the areas (the area being scanned, its
// directory catalogue, the entry being processed, the area's counters, the noted announcements).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "announce/announce_dates.h"
#include "announce/collector.h"
#include "config/settings.h"
#include "filebase/dir_catalogue.h"
#include "filebase/file_base_compiler.h"
#include "filebase/file_entry.h"
#include "lists/list_tracker.h"
#include "maxdata/access_classes.h"
#include "maxdata/area_data.h"
#include "maxdata/parameter_file.h"
#include "scan/own_files.h"

namespace zub {

// What the run driver hands the scan; everything referenced outlives the scan.
struct ScanInputs {
  const GlobalSettings& settings;
  const AnnounceDates& announceDates;  // the selected -a slot and its last-date
  bool announceAreasConfigured;        // at least one AnnounceArea exists
  ListedAreas& listedAreas;            // every processed area, for the list summaries
  const AccessClassTable& accessClasses;
  std::string_view areaDataName;       // areaFileName of the parameter file
  BoardLayout layout;                  // the parameter file's layout, which the area data follows
  bool defaultDirDates;                // DefaultDirDates of the parameter file
  FileBaseCompiler* compiler = nullptr;  // the file-base compiler; none when not compiling
  OwnFiles ownFiles = {};  // what the run writes besides catalogues: never orphans
};

struct ScanContext {
  explicit ScanContext(const ScanInputs& inputs) : in(inputs) {}

  ScanInputs in;

  // The entry being processed: a record of `directory` or `scratch`.
  FileEntry* current = nullptr;
  // The entry of a catalogue name that is not a record of `directory`.
  FileEntry scratch;
  // The directory part of a catalogue name that carries one, separator included; else empty.
  std::string entryPath;
  // The files noted for announcement, in the order found.
  AnnounceItems announcements;

  // The area being scanned, its attributes with the default dating applied, and its directory
  // (read only for an AreaDirDates area; `hasDirectory` tells).
  FileArea area;
  uint16_t effectiveAttributes = 0;
  DirCatalogue directory;
  bool hasDirectory = false;

  // The area's listed (not missing) entries and the sum of their sizes.
  uint32_t areaFiles = 0;
  uint32_t areaBytes = 0;
};

}  // namespace zub
