// Opening and closing of the message-base library.
#include "msgapi/msgapi.h"

namespace zub {

namespace {
bool libraryOpen = false;
}  // namespace

int openMsgApi() {
    libraryOpen = true;
    return 0;
}

int closeMsgApi() {
    libraryOpen = false;
    return 0;
}

}  // namespace zub
