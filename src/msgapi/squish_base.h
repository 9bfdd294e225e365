// Squish message bases: BASE.SQD (base header, then a chain of frames each holding one message)
// and BASE.SQI (one index record per message). Writers append under an exclusive record lock on
// byte 0 of the .SQD.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "msgapi/message_area.h"

namespace zub {

// The index hash of a message addressed to `toName` (up to its first NUL) with `attributes`:
// bit 31 is the received bit, the rest a hash of the name with upper-case letters folded.
uint32_t squishNameHash(std::string_view toName, uint32_t attributes);

// The Squish base named by `path` (the data and index paths are path + ".SQD"/".SQI", found in any
// letter case); with `create` a missing base is created whole as path + ".sqd"/".sqi". Temporary
// files that killed runs left in the base's directory are removed first. The base is checked
// under its lock: one that does not add up gives CorruptedFile and stays as it is. Null with
// `error` set on failure.
std::unique_ptr<MsgArea> openSquishBase(std::string_view path, bool create, MsgApiError& error);

// Whether openSquishBase(path, true) could open the base for posting, touching nothing: None, or
// the code it would fail with. A base another process holds is not judged (None).
MsgApiError checkSquishBaseAt(std::string_view path);

}  // namespace zub
