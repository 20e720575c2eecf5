// What the root and the start call of the game frame, the district counts,
// the window buttons' art and the game view's context.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

int32_t UiGameFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
void DistrictCountsClear();
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
