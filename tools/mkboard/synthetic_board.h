// Large boards from a few numbers: the synthetic mode of mkboard, which fills the same Board model
// as a description and hands it to the same writer. Used by the benchmark (bench/).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_model.h"

namespace mkboard {

// A setting of the synthetic mode that cannot be taken (unknown name, bad number).
class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the synthetic board is made of. Every area holds `filesPerArea` entries: a share of them
// is on disk but in no catalogue (orphans), a share is catalogued but not on disk (missing), the
// rest is both; a share of the files on disk is new (dated within the three days before `now`).
struct SyntheticSettings {
  unsigned areas = 20;
  unsigned filesPerArea = 50;
  unsigned divisions = 0;           // 0: areas outside divisions
  double missingShare = 0.0;        // 0..1
  double orphanShare = 0.0;         // 0..1
  double newShare = 0.01;           // 0..1
  unsigned descriptionMin = 20;     // description length in characters
  unsigned descriptionMax = 60;
  bool dosPaths = true;             // board data names C:\... (DriveMap C: <board>/c)
  bool lowerCaseOnDisk = false;     // names on disk in lower case, board data in upper case
  int64_t now = 0;                  // seconds since 1970; new and old dates count back from it
  uint64_t seed = 1;
};

// The settings given as "name=value" words (see README.md), starting from the defaults with
// `now` as given. Throws SettingError on the first word that cannot be taken.
SyntheticSettings parseSyntheticSettings(const std::vector<std::string>& words, int64_t now);

// The board of `settings`; `boardDirectory` is the absolute output directory (for Unix paths).
Board makeSyntheticBoard(const SyntheticSettings& settings, const std::string& boardDirectory);

}  // namespace mkboard
