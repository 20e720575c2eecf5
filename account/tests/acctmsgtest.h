// Once per test binary: the root frame, and the account rows on the game
// channel.
#pragma once

#include "account/cli/acctcli.h"
#include "engine/frame/frapi.h"

inline void AccountTestRoot() {
    static bool rooted = false;
    if (!rooted) {
        FrameCreateRoot();
        rooted = true;
    }
}

inline void AccountTestRegisterMessages() {
    static bool registered = false;
    if (!registered) {
        AccountCliRegisterMessages();
        registered = true;
    }
}
