// The game's spinner: a 16 x 16 scroll bar of two arrows only (style
// 0x8000). Message 79 sets its range; the up arrow notifies 7, the down
// arrow 6, and the owner changes the value.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

int32_t UiCtlSpinnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
