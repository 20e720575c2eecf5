// The window's own exit, restore and minimise buttons on the root.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Button control behaviour; their shared art comes with the interface's art.
int32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
