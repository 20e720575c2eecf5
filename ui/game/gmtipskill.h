// The skill tooltip: a skill's name over its description at the rank that
// counts (the agent's own, the whole range, or a given one), with the hint
// line of hero slots. It follows the concise-description preference and,
// at the agent's own rank, the agent's attribute and title ranks.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

struct TipSkillMsgCreate {
    static constexpr uint32_t FLAG_SHOW_HERO_HINT = 0x1;
    static constexpr uint32_t FLAG_SHOW_ENABLE_AI_HINT = 0x2;

    uint32_t m_skillId;
    uint32_t m_tipSkillFlags;
    uint32_t m_powerType;  // GM_TIP_SKILL_POWER_*
    uint32_t agent;
    uint32_t rank;
};

enum : uint32_t {
    GM_TIP_SKILL_POWER_AGENT = 0,
    GM_TIP_SKILL_POWER_RANGE = 1,
    GM_TIP_SKILL_POWER_RANK = 2,
};

enum : int32_t {
    GM_TIP_SKILL_CHILD_DESCRIPTION = 11,
    GM_TIP_SKILL_CHILD_NAME = 12,
};

constexpr uint32_t GM_TIP_SKILL_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t GM_TIP_SKILL_DESCRIPTION_COLOR = 0xFFF0F0F0;
constexpr uint32_t GM_TIP_SKILL_TEXT_SEPARATOR = 7;
constexpr uint32_t GM_TIP_SKILL_TEXT_HERO_HINT = 54515;
constexpr uint32_t GM_TIP_SKILL_TEXT_ENABLE_AI_HINT = 56680;
constexpr uint32_t GM_TIP_SKILL_HINT_KEY_ACTION = 208;
constexpr float GM_TIP_SKILL_GAP = 5;
constexpr float GM_TIP_SKILL_MIN_WIDTH = 200;

// UI messages the tooltip follows: an agent's attribute rank changed (first:
// the record below; the entry's first word is the attribute), the title
// rank changed (first: the title), a preference flag changed (first: {flag,
// value}).
constexpr uint32_t GM_TIP_SKILL_UI_ATTRIBUTE = 0x10000030;
constexpr uint32_t GM_TIP_SKILL_UI_TITLE = 0x10000065;
constexpr uint32_t GM_TIP_SKILL_UI_PREF_FLAG = 0x1000013F;
struct GmTipSkillAttributeChange {
    uint32_t agent;
    const uint32_t* attribute;
};

// Create parameter: const TipSkillMsgCreate* (the frame system's tip call
// passes a copy).
int32_t GmTipSkillProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
