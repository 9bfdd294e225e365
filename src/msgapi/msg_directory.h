// *.MSG directories: one FidoNet stored message per file N.msg, a 190-byte header followed by the
// kludges and the text.
#pragma once

#include <memory>
#include <string_view>

#include "msgapi/message_area.h"

namespace zub {

// The *.MSG directory named by `path`; with `create` a missing directory is created. Temporary
// files that killed runs left in it are removed. Netmail areas (`echomail` false) get the address
// kludges. Null with `error` set on failure.
// Whether openMsgDirectory(path, true, ...) could open the directory for posting, touching
// nothing: None, or the code it would fail with.
MsgApiError checkMsgDirectoryAt(std::string_view path);

std::unique_ptr<MsgArea> openMsgDirectory(std::string_view path, bool create, bool echomail,
                                          MsgApiError& error);

}  // namespace zub
