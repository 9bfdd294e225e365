// What the files of the platform layer share among themselves and nobody else uses: keeping the
// directory listing cache correct, the lock-failure flag, and times as calendar seconds.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace zub::platform {

// Drops the cached listing of the directory that holds the host path `hostPath` (trailing
// separator ignored). Called after anything this program creates, removes or renames there.
void forgetCachedDirectoryOf(std::string_view hostPath);

// Records whether the failure just seen was a sharing or lock conflict (see lastFailureWasLock).
void setLastFailureWasLock(bool lockConflict);

// Records the errno value `error` as the reason of a failure that was no lock conflict (see
// lastFailureReason).
void setLastFailureReason(int error);

// During a dry run, the host path of the private directory in which every ReplacementFile is
// written; empty otherwise.
const std::string& dryRunDirectory();

// `seconds` as unsigned 32-bit calendar seconds; 0 (no date) when it does not fit.
inline uint32_t calendarSeconds(time_t seconds) {
  return seconds < 0 || static_cast<uint64_t>(seconds) > UINT32_MAX
             ? 0
             : static_cast<uint32_t>(seconds);
}

}  // namespace zub::platform
