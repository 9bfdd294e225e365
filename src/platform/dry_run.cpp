// Dry runs: the private directory every replacement file is written in while one lasts.
#include <cerrno>
#include <memory>
#include <string>

#include "platform/host_path.h"
#include "platform/platform.h"

namespace zub {
namespace {

// The scratch directory of the dry run in progress; none outside a dry run.
std::unique_ptr<ScratchDirectory>& dryRunScratch() {
  static std::unique_ptr<ScratchDirectory> scratch;
  return scratch;
}

}  // namespace

std::unique_ptr<DryRun> DryRun::begin() {
  if (dryRunScratch()) return nullptr;
  dryRunScratch() = ScratchDirectory::create();
  if (!dryRunScratch()) {
    platform::setLastFailureReason(errno);
    return nullptr;
  }
  return std::unique_ptr<DryRun>(new DryRun());
}

DryRun::~DryRun() { dryRunScratch().reset(); }

bool isDryRun() { return dryRunScratch() != nullptr; }

namespace platform {

const std::string& dryRunDirectory() {
  static const std::string none;
  return dryRunScratch() ? dryRunScratch()->path() : none;
}

}  // namespace platform
}  // namespace zub
