// The game frame's class procedure alone, for the root that creates it.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

int32_t UiGameFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
