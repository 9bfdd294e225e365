// zub --check: the configuration and the board's files it names, read and checked without
// writing anything, as cron setups run it after every edit.
#pragma once

#include <string_view>

namespace zub {

// Reads the configuration `configName` in checking mode and then checks what it names: the
// configuration name, every ListPriv's class, the list sections against the board's file areas
// (a section that takes no area), the areas' download directories, the compress configuration
// and the announcement areas (each must be one a post could open). Writes each problem as one
// line "<where>: <what>" and a last line with the count. Returns ExitNormal when nothing was
// found, ExitConfigError otherwise; a configuration file that cannot be opened ends the run with
// ExitConfigMissing.
int checkConfiguration(std::string_view configName);

}  // namespace zub
