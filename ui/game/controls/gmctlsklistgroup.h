// The skill list's groups (a header with the title and count over a list of
// entries) and entries (a skill as a large or small icon or a detail row,
// with its tooltip and drag).
#pragma once

#include <cstdint>

#include "engine/controls/ctlframelist.h"
#include "engine/frame/frapi.h"
#include "ui/game/controls/gmctlsklist.h"

using SkillListCompareFunc = int (*)(FrameId a, FrameId b);
struct SkillListGroupCreate {
    uint32_t sortCode;
    const char16_t* title;  // coded; null or empty: no header
    SkillListCompareFunc compare;
};

enum : uint32_t {
    GM_CTL_SKILL_LIST_GROUP_MSG_DESELECT = 70,
    GM_CTL_SKILL_LIST_GROUP_MSG_SELECT = 71,
    GM_CTL_SKILL_LIST_GROUP_MSG_ADD = 72,        // first: const SkillListEntry*
    GM_CTL_SKILL_LIST_GROUP_MSG_REMOVE = 73,     // first: skill
    GM_CTL_SKILL_LIST_GROUP_MSG_IS_EMPTY = 74,   // second: uint32_t*
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_TITLE = 75,  // second: const char16_t** (decoded)
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_SELECTION = 76,  // second: SkillListEntry*
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_COUNT = 77,  // first: skill, second: uint32_t*
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_ENTRIES = 78,  // second: std::vector<SkillListEntry>*
    GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT = 79,   // second: uint32_t*
    GM_CTL_SKILL_LIST_GROUP_MSG_SELECT_SKILL = 80,
    GM_CTL_SKILL_LIST_GROUP_MSG_SET_AGENT = 81,
    GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW = 82,
    GM_CTL_SKILL_LIST_GROUP_MSG_SET_STATE = 83,
};
enum : int32_t {
    GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER = 0,
    GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES = 1,
};
// Notifications to the list.
enum : uint32_t {
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECT_ME = 7,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_CLEARED = 8,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE = 9,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_MAY_DRAG = 10,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_TOGGLE = 11,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_RESORT = 12,
    GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECTED = 13,  // param: const SkillListEntry*
};
constexpr uint32_t GM_CTL_SKILL_LIST_GROUP_TEXT_HEADER = 59833;
constexpr uint32_t GM_CTL_SKILL_LIST_GROUP_STYLE_ENTRIES = 0x8300;

int32_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Copies of a skill present from copy 0 on.
uint32_t SkillListGroupCopyCount(FrameId entries, uint32_t skill);

enum : uint32_t {
    GM_CTL_SKILL_LIST_ENTRY_MSG_DESELECT = 70,
    GM_CTL_SKILL_LIST_ENTRY_MSG_SELECT = 71,
    GM_CTL_SKILL_LIST_ENTRY_MSG_GET_NAME = 72,   // second: const char16_t** (decoded)
    GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY = 73,  // second: SkillListEntry*
    GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT = 74,
    GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW = 75,
};
enum : int32_t {
    GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION = 0,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE = 1,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_COST = 2,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_ACTIVATION = 3,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE = 4,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_UPKEEP = 5,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME = 6,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_MARK = 7,
};
enum : uint32_t {
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_SELECT_ME = 7,
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE = 8,
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_MAY_DRAG = 9,
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_NAME = 10,
};
constexpr uint32_t GM_CTL_SKILL_LIST_ENTRY_TEXT_MARKED = 31485;
constexpr uint32_t GM_CTL_SKILL_LIST_ENTRY_COLOR_FLAGGED = 0xFFB932E6;
constexpr uint32_t GM_CTL_SKILL_LIST_ENTRY_COLOR_ELITE = 0xFFE6B932;
constexpr uint32_t GM_CTL_SKILL_LIST_ENTRY_SKILL_FLAG_COLORED = 0x2000000;
constexpr float GM_CTL_SKILL_LIST_ENTRY_STAT_WIDTH = 35;

// Create parameter: const SkillListEntry*.
int32_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// Where an entry's tooltip opens (anchor and align flags): rows towards the
// screen's wider side, icons above.
void SkillListEntryTipPlacement(uint32_t viewMode, float centreX, float screenWidth, uint32_t* anchor,
                                uint32_t* align);
// The preferred size of a view mode (the width of mode 2 is the offered).
Coord2f SkillListEntryPreferredSize(uint32_t viewMode, float offeredWidth);
