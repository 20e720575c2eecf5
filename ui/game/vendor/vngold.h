// The vendor pages' own amount of gold, until they take the game's gold
// control: the player's own (style 0x4000, following every change of it) or
// one its owner sets with message 70.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_GOLD_STYLE_PLAYER = 0x4000;
constexpr uint32_t GM_GOLD_MSG_SET = 70;  // first: the amount (64 bits)
// The player's gold changed.
constexpr uint32_t GM_MSG_GOLD_CHANGED = 0x100000ea;
constexpr int32_t GM_GOLD_TEXT = 0;

int32_t VnGoldProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
