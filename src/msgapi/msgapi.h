// The message-base library: Squish bases and *.MSG directories written the way the board's
// tosser, scanner and message readers expect them.
#pragma once

namespace zub {

// Opens the library for use; returns 0 on success.
int openMsgApi();

// Closes the library; returns 0 on success, also when it was not open.
int closeMsgApi();

}  // namespace zub
