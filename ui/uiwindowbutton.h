// The window's own exit, restore and minimise buttons on the root.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"

// Button control behaviour drawn from the shared window-button art, made when
// the class is first used and let go with it.
int32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The image a button shows now: by its child code, pushed or not.
uint32_t UiWindowButtonImage(FrameId id);
// The shared list, null while no window button exists.
HFrameImageList UiWindowButtonGetImageList();
