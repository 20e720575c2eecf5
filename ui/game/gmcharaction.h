// The character action button: a press opens a pop-up list of up to six
// actions on a named character (whisper, invite ...); the one chosen by a
// click, or by dragging onto it and letting go, goes to the parent.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t CHAR_ACTIONS = 6;  // also "none"
constexpr uint32_t CHAR_ACTION_NAME_MAX = 20;
constexpr int32_t GM_CHAR_ACTION_CHILD_LIST = 0;
constexpr uint32_t GM_CHAR_ACTION_NOTIFY_CHOSEN = 9;  // data: the action
constexpr uint32_t GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT = 70;  // first: bool
constexpr uint32_t GM_CHAR_ACTION_ITEM_NOTIFY_CLICKED = 6;
constexpr uint32_t GM_CHAR_ACTION_COLOR = 0xfff0f0f0, GM_CHAR_ACTION_COLOR_HIGHLIGHT = 0xffffeab8;

// Create parameter of the button.
struct GmCharActionCreate {
    uint32_t actionMask;  // bits 0..5
    const char16_t* name;
};

// The entry text of action n: its coded text with the name as literal.
uint32_t GmCharActionText(uint32_t action);

int32_t GmCharActionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// An entry of the list; create parameter: the name, code = the action.
int32_t GmCharActionItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
