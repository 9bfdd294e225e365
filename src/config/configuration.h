// Reading the configuration file (default "zub.cfg"): global statements, list sections and
// announcement areas, the board's files loaded at the first ListPriv, and the Squish
// configuration read at the end for the areas named only by a tag.
#pragma once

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

// Reads the configuration file `fileName`. Fills `parameters` and `accessClasses` (created
// empty by the caller) at the first ListPriv, opens the status log at its StatusLog statement
// and sets drive mappings at DriveMap statements. Returns only on success: every error reports
// its message and ends the run through exitRun.
Configuration readConfiguration(std::string_view fileName, ParameterFile& parameters,
                                AccessClassTable& accessClasses);

// Takes a cleaned configuration line when its first token is EchoTossLog (any letter case): an
// optional "+" and then the path token replace any earlier `path`; no path clears it. Returns
// false when the line is not an EchoTossLog statement.
bool readEchoTossLogStatement(std::string_view line, std::optional<std::string>& path);

}  // namespace zub
