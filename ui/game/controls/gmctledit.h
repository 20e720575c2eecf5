// The game's edit field that lets the keyboard go after Enter, Escape or Tab,
// so that the game's keys work again at once. Its class flags keep the focus
// for the keys they name.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_CTL_EDIT_FLAG_KEEP_ON_ENTER = 0x1;
constexpr uint32_t GM_CTL_EDIT_FLAG_KEEP_ON_ESCAPE = 0x2;
constexpr uint32_t GM_CTL_EDIT_FLAG_KEEP_ON_TAB = 0x4;

int32_t GmCtlEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
