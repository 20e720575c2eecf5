// The game view's district selector ("District", 76): the interface's
// selector set to the district the player is in once it is created.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

int32_t GmDistrictHudProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
