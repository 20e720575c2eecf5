// The group header: a line with a group's text and an open or closed mark
// that opens and closes the group under it. Its owner keeps the state: a click only asks (notification
// 6 with the state the click asks for), message 72 sets what shows.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t UI_GROUP_HEADER_MSG_GET_TEXT = 71;  // second: TArray<char16_t>* (coded)
constexpr uint32_t UI_GROUP_HEADER_MSG_SET_STATE = 72;  // first: 1 expanded, 0 collapsed
constexpr uint32_t UI_GROUP_HEADER_MSG_SET_TEXT = 73;   // first: coded text
constexpr uint32_t UI_GROUP_HEADER_NOTIFY_CLICKED = 6;  // data: the state asked for
constexpr int32_t UI_GROUP_HEADER_CHILD_TEXT = 0;
constexpr int32_t UI_GROUP_HEADER_CHILD_MARK = 1;  // the expand button's plus or minus, checked while open
constexpr float UI_GROUP_HEADER_HEIGHT = 22;
int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
