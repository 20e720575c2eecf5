// The pregame scene's placeholder until its screens land: a frame that
// fills the game frame and shows nothing, so the root's cursor, forms and
// dialogs are seen over the device's clear colour.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
