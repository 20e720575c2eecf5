// The skill card: a skill's icon, name, tag, statistics and description, as
// the skill list shows its selection; a skill may be dragged off it.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

enum : uint32_t {
    GM_CTL_SKILL_CARD_MSG_SET_AGENT = 70,
    GM_CTL_SKILL_CARD_MSG_SET_FLAGS = 71,  // the skill list entry's flags & 7
    GM_CTL_SKILL_CARD_MSG_SET_SKILL = 72,
};

constexpr uint32_t GM_CTL_SKILL_CARD_FLAG_DESATURATE = 0x1;
constexpr uint32_t GM_CTL_SKILL_CARD_FLAG_TAG_A = 0x2;
constexpr uint32_t GM_CTL_SKILL_CARD_FLAG_TAG_B = 0x4;

enum : int32_t {
    GM_CTL_SKILL_CARD_CHILD_ICON = 0,
    GM_CTL_SKILL_CARD_CHILD_STAT2 = 1,  // energy or adrenaline
    GM_CTL_SKILL_CARD_CHILD_STAT3 = 2,  // activation
    GM_CTL_SKILL_CARD_CHILD_STAT4 = 3,  // recharge
    GM_CTL_SKILL_CARD_CHILD_STAT1 = 4,  // upkeep, sacrifice or statistic 9
    GM_CTL_SKILL_CARD_CHILD_DESCRIPTION = 5,
    GM_CTL_SKILL_CARD_CHILD_TAG = 6,
    GM_CTL_SKILL_CARD_CHILD_NAME = 7,
};

// Notifications to the parent: may the skill be dragged (param: uint32_t*
// answer, 0 no) and the drag image's size (param: Coord2f*, 56 x 56 unless
// the parent says otherwise).
constexpr uint32_t GM_CTL_SKILL_CARD_NOTIFY_DRAG_SIZE = 6;
constexpr uint32_t GM_CTL_SKILL_CARD_NOTIFY_MAY_DRAG = 7;
constexpr float GM_CTL_SKILL_CARD_DRAG_SIDE = 56;

// The skill drag: its code and payload; hot-key index 8 marks a skill that
// comes from no skill-bar slot.
constexpr uint32_t GM_SKILL_DRAG_TYPE = 8;
constexpr uint32_t GM_SKILL_DRAG_NO_HOTKEY = 8;
struct GmSkillDrag {
    uint32_t skill;
    uint32_t agent;
    uint32_t hotkey;
};

constexpr uint32_t GM_CTL_SKILL_CARD_TEXT_NONE = 1;
constexpr uint32_t GM_CTL_SKILL_CARD_TEXT_TAG_A = 903;
constexpr uint32_t GM_CTL_SKILL_CARD_TEXT_TAG_B = 904;
extern const char16_t GM_CTL_SKILL_CARD_FORM_TAG[];
extern const char16_t GM_CTL_SKILL_CARD_FORM_NO_TAG[];

// UI messages the card follows: an agent's attribute rank changed (first:
// {agent, const uint32_t* attribute}), a title rank (first: the title), a
// preference flag (first: {flag, value}).
constexpr uint32_t GM_CTL_SKILL_CARD_UI_ATTRIBUTE = 0x10000030;
constexpr uint32_t GM_CTL_SKILL_CARD_UI_TITLE = 0x10000065;
constexpr uint32_t GM_CTL_SKILL_CARD_UI_PREF_FLAG = 0x1000013F;
constexpr uint32_t GM_CTL_SKILL_CARD_PREF_CONCISE = 50;

int32_t GmCtlSkCardProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
