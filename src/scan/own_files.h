// The files ZUB itself writes, which a board may keep inside a download directory: every area's
// catalogue (whatever its name) with its rewrite file and its file base (.DAT, .DMP, .IDX), the
// lists and request lists, the web pages with their search files and the feed of new files, the
// status log, the configuration with the announcement-date store beside it (and the store's new
// file, which a killed run may leave), the message bases, the master indexes with the busy
// semaphore, and the echo-toss log. None of them is ever an orphan: the orphan pass neither
// erases nor adopts them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "config/configuration.h"
#include "maxdata/parameter_file.h"
#include "platform/platform.h"

namespace zub {

class OwnFiles {
 public:
  // Adds the file `path`.
  void add(std::string_view path);
  // Adds the catalogue `cataloguePath` and what is written beside it: its rewrite file and its
  // file base.
  void addCatalogue(std::string_view cataloguePath);
  // Adds every *.MSG file of the message directory `directory`.
  void addMessageDirectory(std::string_view directory);
  // Adds the pages and search files a section's web outputs write into `directory`.
  void addWebDirectory(std::string_view directory);

  // True when the entry `name` of the directory whose identity is `directory` is one of them.
  // Names are compared without regard to letter case: the board's programs reach these files
  // in any letter case, and the file base is spelled differently by the two board layouts.
  bool contains(const FileIdentity& directory, std::string_view name) const;

 private:
  std::set<std::pair<FileIdentity, std::string>> files_;  // names in lower case
  std::set<FileIdentity> messageDirectories_;
  std::set<FileIdentity> webDirectories_;
};

// The files of the run besides the area catalogues: every section's lists, request list, web
// pages and feed, the status log, the configuration `configName` and the date store beside it, the announcement
// areas' message bases, the master indexes and busy semaphore in the system directory, and the
// echo-toss log.
OwnFiles filesOfTheRun(const Configuration& config, const ParameterFile& parameters,
                       std::string_view configName);

}  // namespace zub
