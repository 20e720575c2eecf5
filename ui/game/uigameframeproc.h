// The game frame's class procedure alone, for the root that creates it
// (whose own header names the interface states and broadcasts too).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

int32_t UiGameFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
