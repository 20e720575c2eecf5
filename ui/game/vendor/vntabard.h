// The guild tabard: its record, the three pickers that edit it (colours,
// emblem, design) and the page "VnGuildTabard" that combines them and sends
// the design to the game.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// The tabard record, also the guild's cape: three packed guild colours
// (colour id * 16 + brightness), design, design variant, emblem, flags.
constexpr uint32_t VN_TABARD_WORDS = 7;
constexpr uint32_t VN_TABARD_BACKGROUND = 0;
constexpr uint32_t VN_TABARD_DESIGN_COLOR = 1;
constexpr uint32_t VN_TABARD_EMBLEM_COLOR = 2;
constexpr uint32_t VN_TABARD_DESIGN = 3;
constexpr uint32_t VN_TABARD_VARIANT = 4;
constexpr uint32_t VN_TABARD_EMBLEM = 5;
constexpr uint32_t VN_TABARD_FLAGS = 6;
constexpr uint32_t VN_TABARD_DESIGNS = 9;
constexpr uint32_t VN_TABARD_VARIANTS = 32;

// Whether a cape's words are all in range (a cape from the server with a
// word out of range counts as none).
bool VnTabardCapeIsValid(const uint32_t* cape);

// Every picker: 70 randomizes its part, 71 writes it into a tabard (first:
// uint32_t[7]), 72 takes it from one; it notifies 6 when the player
// changes its part. Create parameter: the guild's cape or null.
constexpr uint32_t VN_PICKER_MSG_RANDOMIZE = 70;
constexpr uint32_t VN_PICKER_MSG_WRITE = 71;
constexpr uint32_t VN_PICKER_MSG_READ = 72;
constexpr uint32_t VN_PICKER_NOTIFY_CHANGED = 6;

// The colour picker: which colour is edited, its swatches and brightness.
constexpr int32_t VN_COLOR_BTN_BACKGROUND = 0;
constexpr int32_t VN_COLOR_BTN_EMBLEM = 1;
constexpr int32_t VN_COLOR_BTN_DESIGN = 2;
constexpr int32_t VN_COLOR_BRIGHTNESS = 3;
constexpr int32_t VN_COLOR_SWATCHES = 4;
int32_t VnGuildTabardColorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The swatches: 16 packed colours (message 72: first const uint32_t[16],
// second the chosen index); notification 6 with the chosen colour id.
// Message 73 (second: uint32_t[17]) reads the colours and the index back.
constexpr uint32_t VN_SWATCH_MSG_SET = 72;
constexpr uint32_t VN_SWATCH_MSG_GET = 73;
constexpr uint32_t VN_SWATCH_NOTIFY_CHOSEN = 6;
int32_t VnColorSwatchProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The emblem picker: one entry per valid emblem in its list.
constexpr int32_t VN_EMBLEM_LIST = 0;
constexpr uint32_t VN_EMBLEM_ENTRY_MSG_SELECTED = 70;  // first: 0 or 1
constexpr uint32_t VN_EMBLEM_ENTRY_MSG_IS_SELECTED = 71;
constexpr uint32_t VN_EMBLEM_ENTRY_NOTIFY_CLICK = 6;
int32_t VnGuildTabardEmblemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t VnGuildTabardEmblemEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The design picker: arrows step the design and its variant.
constexpr int32_t VN_PATTERN_TEXT = 1;
constexpr int32_t VN_PATTERN_BTN_LEFT_LARGE = 2;
constexpr int32_t VN_PATTERN_BTN_LEFT = 3;
constexpr int32_t VN_PATTERN_BTN_RIGHT = 4;
constexpr int32_t VN_PATTERN_BTN_RIGHT_LARGE = 5;
int32_t VnGuildTabardPatternProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The tabard page.
constexpr int32_t VN_TABARD_TXT_HELP = 0;
constexpr int32_t VN_TABARD_DOLL = 1;
constexpr int32_t VN_TABARD_COLOR_PICKER = 2;
constexpr int32_t VN_TABARD_EMBLEM_PICKER = 3;
constexpr int32_t VN_TABARD_PATTERN_PICKER = 4;
constexpr int32_t VN_TABARD_BTN_ZOOM = 5;
constexpr int32_t VN_TABARD_BTN_ACCEPT = 6;
constexpr int32_t VN_TABARD_BTN_RANDOM = 7;
constexpr int32_t VN_TABARD_BTN_CANCEL = 8;
constexpr int32_t VN_TABARD_GOLD = 9;
// Its error dialog, under a code of its own.
constexpr int32_t VN_TABARD_ERROR = 10;
// The own guild's rank changed.
constexpr uint32_t VN_MSG_GUILD_RANK_CHANGED = 0x100000cd;
constexpr uint32_t VN_TABARD_RANK_TO_DESIGN = 5;
int32_t VnGuildTabardProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
