// The group header: a line with a group's name behind an open or closed
// mark ("CheckOpen", the expand button) that opens and closes the group
// under it. A click on the mark, on the name or on the line notifies 6
// with the state it asks for; its owner keeps the state and shows it with
// message 72. Once the name is decoded it notifies 7 (an owner that orders
// its groups by their names orders them again).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t UI_GROUP_HEADER_MSG_GET_STATE = 70;  // second: uintptr_t* (1 open)
constexpr uint32_t UI_GROUP_HEADER_MSG_GET_TEXT = 71;   // second: TArray<char16_t>* (coded)
constexpr uint32_t UI_GROUP_HEADER_MSG_SET_STATE = 72;  // first: 1 expanded, 0 collapsed
constexpr uint32_t UI_GROUP_HEADER_MSG_SET_TEXT = 73;   // first: coded text
constexpr uint32_t UI_GROUP_HEADER_NOTIFY_CLICKED = 6;  // data: the state asked for
constexpr uint32_t UI_GROUP_HEADER_NOTIFY_DECODED = 7;  // param: the decoded name
constexpr int32_t UI_GROUP_HEADER_CHILD_MARK = 0;  // the expand button's plus or minus, checked while open
constexpr int32_t UI_GROUP_HEADER_CHILD_TEXT = 1;  // the name, a text button
// Style 0x1000: no mark, and the name takes no click; 0x2000: the name
// takes no mouse at all.
constexpr uint32_t UI_GROUP_HEADER_STYLE_PLAIN = 0x1000;
constexpr uint32_t UI_GROUP_HEADER_STYLE_NAME_NO_MOUSE = 0x2000;
constexpr uint32_t UI_GROUP_HEADER_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t UI_GROUP_HEADER_NAME_HOVER_COLOR = 0xFFFFF5DF;
constexpr float UI_GROUP_HEADER_HEIGHT = 22;
int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
