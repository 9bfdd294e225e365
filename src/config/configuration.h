// Reading the configuration file (default "zub.cfg"): global statements, list sections and
// announcement areas, the board's files loaded at the first ListPriv, and the Squish
// configuration read at the end for the areas named only by a tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "maxdata/access_classes.h"
#include "maxdata/parameter_file.h"

namespace zub {

// What the configuration gives the run; lives for the whole run.
struct Configuration {
  GlobalSettings settings;
  std::vector<ListSection> sections;  // newest section (last ListPriv in the file) first
  std::vector<AnnounceArea> areas;    // file order
};

// The problems a configuration check (zub --check) finds: each is written to standard output at
// once as one line "<where>: <what>" and counted.
class ConfigProblems {
 public:
  // Writes "<where>: <what>" with the line ends inside `what` turned into blanks.
  void report(std::string_view where, std::string_view what);
  uint32_t count() const { return count_; }

 private:
  uint32_t count_ = 0;
};

// Reads the configuration file `fileName`. Fills `parameters` and `accessClasses` (created
// empty by the caller) at the first ListPriv, opens the status log at its StatusLog statement
// and sets drive mappings at DriveMap statements. Returns only on success: every error reports
// its message and ends the run through exitRun.
//
// With `problems` the file is checked instead: the status log is not opened, every problem is
// reported there as "<file>:<line>: <message>" and reading goes on after it; only a
// configuration file that cannot be opened still ends the run (exit code 4).
Configuration readConfiguration(std::string_view fileName, ParameterFile& parameters,
                                AccessClassTable& accessClasses,
                                ConfigProblems* problems = nullptr);

// Takes a cleaned configuration line when its first token is EchoTossLog (any letter case): an
// optional "+" and then the path token replace any earlier `path`; no path clears it. Returns
// false when the line is not an EchoTossLog statement.
bool readEchoTossLogStatement(std::string_view line, std::optional<std::string>& path);

}  // namespace zub
