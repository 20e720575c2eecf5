// What the game frame hands the reconnect dialog it opens.
#pragma once

#include <cstdint>

struct UiReconnectCreateParam {
    uint32_t countdown;          // hold the accept button back
    const char16_t* codedText;   // the message
};
