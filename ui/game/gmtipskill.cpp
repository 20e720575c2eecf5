/*
 * Builds and keeps up a skill tooltip made of child frames: a row of statistics, a name and a
 * description. On creation GmTipSkillProc copies the caller's record into a TipSkill held behind
 * hdr->param, and GmTipSkillCreate looks the skill up and makes the children. Measure and arrange
 * find those children again by code and repeat the same height arithmetic, so the two must change
 * together. Later UI messages rebuild just the description text, and the destroy message frees the
 * record.
 */
#include "ui/game/gmtipskill.h"

#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constkey.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskstat.h"
#include "ui/game/gmskill.h"

namespace {

constexpr uint32_t TIP_SKILL_CHILD_STYLES = 0x300;
constexpr uint32_t TIP_SKILL_NAME_PLACEMENT = 0x94;
constexpr uint32_t TIP_SKILL_DESCRIPTION_PLACEMENT = 0x14;
constexpr uint32_t TIP_SKILL_TEXT_MSG_COLOR = 78;
// The statistics row: right to left from the top right corner, each at
// least 35 wide, overlapping the row below by 4.
constexpr uint32_t TIP_SKILL_STAT_PLACEMENT = 0x98;
constexpr float TIP_SKILL_STAT_MIN_WIDTH = 35;
constexpr float TIP_SKILL_STAT_OVERLAP = 4;
// Statistic children use their type as child code, so codes below this bound are read as
// statistics. It must not pass 11, where the description's code begins.
constexpr int32_t CHILD_STAT_TERM = (int32_t)GM_CTL_SKILL_STAT_TYPES;
// Both creation and placement follow this order, so recharge lands rightmost. A type missing here
// gets no child.
const uint32_t TIP_SKILL_STAT_ORDER[] = {GM_CTL_SKILL_STAT_RECHARGE, GM_CTL_SKILL_STAT_ACTIVATION,
                                         GM_CTL_SKILL_STAT_ADRENALINE, GM_CTL_SKILL_STAT_ENERGY,
                                         GM_CTL_SKILL_STAT_9, GM_CTL_SKILL_STAT_SACRIFICE,
                                         GM_CTL_SKILL_STAT_UPKEEP};

// The create record is held by value because the description is rebuilt from it long after the
// create message has returned.
struct TipSkill {
    FrameId frame;
    TipSkillMsgCreate create;
    bool nothing;  // a skill the table does not hold: the tip closes once made
};

// The color travels by address of a parameter, so the text control has to read it during the send.
// Clearing the mouse flags keeps the text from taking the pointer.
FrameId TipSkillMakeText(FrameId tip, int32_t code, uint32_t color) {
    const FrameId text = FrameCreate(tip, TIP_SKILL_CHILD_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    FrameSendMsg(text, TIP_SKILL_TEXT_MSG_COLOR, (uintptr_t)&color, 0);
    return text;
}

// The coded name of the key that lets a hero's disabled skill be used.
const char16_t* HintKeyText() {
    // Takes the first key the map lists for the action, starting at index 0. With none mapped, the
    // action number itself is looked up as a key.
    uint32_t index = 0, osKey = 0;
    if (FrameEnumKeyMap(GM_TIP_SKILL_HINT_KEY_ACTION, &index, &osKey))
        return ConstKeyGetText(osKey);
    return ConstKeyGetText(GM_TIP_SKILL_HINT_KEY_ACTION);
}

// Rebuilds the whole text from the stored record, so it can run again after a change. The agent
// field counts just for POWER_AGENT and the rank field just for POWER_RANK; POWER_RANGE uses
// neither.
void GmTipSkillUpdateDescription(const TipSkill& tip) {
    const TipSkillMsgCreate& c = tip.create;
    const char16_t* description = nullptr;
    switch (c.m_powerType) {
        case GM_TIP_SKILL_POWER_AGENT:
            description = GmSkillGetDescriptionAtRank(c.m_skillId, GmSkillGetAttributeRank(c.m_skillId, c.agent));
            break;
        case GM_TIP_SKILL_POWER_RANGE: description = GmSkillGetDescription(c.m_skillId); break;
        case GM_TIP_SKILL_POWER_RANK: description = GmSkillGetDescriptionAtRank(c.m_skillId, c.rank); break;
        default: ASSERTMSG(false, "No valid case for switch variable 'm_powerType'"); break;
    }
    uint32_t hint = 0;
    if (c.m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_HERO_HINT) {
        // The two hints exclude each other, since one line is appended at most.
        ASSERTMSG(!(c.m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT),
                  "!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)");
        hint = GM_TIP_SKILL_TEXT_HERO_HINT;
    } else if (c.m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT) {
        hint = GM_TIP_SKILL_TEXT_ENABLE_AI_HINT;
    }
    if (hint) {
        // Each append extends the string so far, so the separator has to go on before the hint.
        // The key's name fills the hint's coded parameter.
        description = TextAppendCoded(description, GM_TIP_SKILL_TEXT_SEPARATOR);
        description = TextAppendCodedV(description, hint, TEXT_PARAM_CODED1, HintKeyText(), TEXT_PARAM_END);
    }
    if (const FrameId text = FrameGetChild(tip.frame, GM_TIP_SKILL_CHILD_DESCRIPTION))
        CtlTextMlSetCodedText(text, description);
}

// The type doubles as the child code, which is how measuring and arranging find the statistic. The
// create record lives on the stack and lasts just for the FrameCreate call.
void TipSkillMakeStat(FrameId tip, uint32_t skill, uint32_t type) {
    GmCtlSkStatCreate create = {skill, type};
    const FrameId stat = FrameCreate(tip, TIP_SKILL_CHILD_STYLES, (int32_t)type, GmCtlSkStatProc, &create, nullptr);
    FrameSetMouseFlags(stat, 0, 0xFFFFFFFF);
}

// The statistics the skill's row has, each only when present.
void GmTipSkillCreateStats(FrameId id, uint32_t skill) {
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    GmCtlSkillStats st = {};
    // Without statistics the tip still gets its name and description.
    if (!s.stats || !s.stats(skill, &st))
        return;
    for (uint32_t type : TIP_SKILL_STAT_ORDER)
        if (GmCtlSkStatShown(st, type))
            TipSkillMakeStat(id, skill, type);
}

void GmTipSkillCreate(FrameId id, TipSkill* tip) {
    GmSkillRow row = {};
    const GmSkillServices& s = GmSkillGetServices();
    // The id may have come off the wire (an effect, a hero's bar).
    if (!s.row || !s.row(tip->create.m_skillId, &row)) {
        LogMsg(LOG_WARNING, "Skill tooltip: no skill %u", tip->create.m_skillId);
        // The frame is still in its create message here, so the closing is left to
        // FRAME_MSG_CREATED.
        tip->nothing = true;
        return;
    }
    GmTipSkillCreateStats(id, tip->create.m_skillId);
    CtlTextMlSetCodedText(TipSkillMakeText(id, GM_TIP_SKILL_CHILD_NAME, GM_TIP_SKILL_NAME_COLOR), TextMakeCoded(row.nameText));
    TipSkillMakeText(id, GM_TIP_SKILL_CHILD_DESCRIPTION, GM_TIP_SKILL_DESCRIPTION_COLOR);
    // Runs after the description child is made, because the update looks that child up by code and
    // does nothing when it is absent.
    GmTipSkillUpdateDescription(*tip);
    // Only the agent's own rank moves with attributes and titles. The preference flag below
    // concerns the other two power types as well.
    if (tip->create.m_powerType == GM_TIP_SKILL_POWER_AGENT) {
        FrameRegisterMsg(id, GM_TIP_SKILL_UI_ATTRIBUTE);
        FrameRegisterMsg(id, GM_TIP_SKILL_UI_TITLE);
    }
    FrameRegisterMsg(id, GM_TIP_SKILL_UI_PREF_FLAG);
}

// A missing child measures as 0 by 0, so callers need no test of their own. A negative height is
// raised to 0 first.
Coord2f TipSkillMeasureChild(FrameId tip, int32_t code, float width, float height) {
    Coord2f size = {0, 0};
    const Coord2f within = {width, std::max(height, 0.0f)};
    if (const FrameId child = FrameGetChild(tip, code))
        FrameMeasure(&size, child, &within);
    return size;
}

// Width is the name plus 2 plus the statistics, each counted as at least 35. A name 90 wide with
// statistics of 20, 30 and 50 gives 92 + 35 + 35 + 50 = 212, and the description is then measured
// at 212.
Coord2f GmTipSkillMeasure(FrameId tip, float height) {
    const Coord2f name = TipSkillMeasureChild(tip, GM_TIP_SKILL_CHILD_NAME, 0, 0);
    float width = name.x + 2;
    float tallest = 0;
    for (int32_t code = 0; code < CHILD_STAT_TERM; ++code) {
        if (!FrameGetChild(tip, code))
            continue;
        const Coord2f stat = TipSkillMeasureChild(tip, code, 0, 0);
        width += std::max(stat.x, TIP_SKILL_STAT_MIN_WIDTH);
        tallest = std::max(tallest, stat.y);
    }
    // A narrow tip widens to what the description takes within 200, not to 200 outright: a name of
    // 90 alone and a description of 120 give 120.
    if (width < GM_TIP_SKILL_MIN_WIDTH)
        width = std::max(width, TipSkillMeasureChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION, GM_TIP_SKILL_MIN_WIDTH, height).x);
    const float row = std::max(tallest - TIP_SKILL_STAT_OVERLAP, 0.0f);
    const float top = std::max(std::max(name.y, 0.0f), row) + GM_TIP_SKILL_GAP;
    const Coord2f description = TipSkillMeasureChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION, width, height);
    return {width, top + description.y};
}

// Must give the description the same top offset as GmTipSkillMeasure, or the text would not fit
// the measured height.
void GmTipSkillArrange(FrameId tip, float width, float height) {
    FrameRect margins = {0, 0, width, height};
    float nameHeight = 0;
    if (const FrameId name = FrameGetChild(tip, GM_TIP_SKILL_CHILD_NAME)) {
        FrameMarginsParams placed = {};
        FramePlaceInMargins(name, TIP_SKILL_NAME_PLACEMENT, &margins, &placed);
        nameHeight = std::max(placed.placedHeight, 0.0f);
    }
    // The statistics start from whatever rectangle the name's placement left, and share this one
    // copy from one placement to the next.
    FrameRect row = margins;
    row.y0 -= TIP_SKILL_STAT_OVERLAP;
    float tallest = 0;
    for (uint32_t type : TIP_SKILL_STAT_ORDER) {
        const FrameId stat = FrameGetChild(tip, (int32_t)type);
        if (!stat)
            continue;
        FrameMarginsParams placed = {};
        // The same minimum that the measuring adds up, so the row fits the width it asked for.
        placed.inputMask = FrameMarginsParams::INPUT_MIN_WIDTH;
        placed.width = TIP_SKILL_STAT_MIN_WIDTH;
        FramePlaceInMargins(stat, TIP_SKILL_STAT_PLACEMENT, &row, &placed);
        tallest = std::max(tallest, placed.placedHeight);
    }
    const float rowHeight = std::max(tallest - TIP_SKILL_STAT_OVERLAP, 0.0f);
    // Starts again from the full area, then cuts the top. A name 16 high and statistics 18 high
    // give max(16, 18 - 4) + 5 = 21.
    margins = {0, 0, width, height};
    FrameMarginsShrink(std::max(nameHeight, rowHeight) + GM_TIP_SKILL_GAP, FRAME_MARGINS_Y1, &margins);
    if (const FrameId description = FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION))
        FramePlaceInMargins(description, TIP_SKILL_DESCRIPTION_PLACEMENT, &margins, nullptr);
}

}  // namespace

int32_t GmTipSkillProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = UiCtlTipProc;
        *query->baseCreateParam = nullptr;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own slot, so creating and deleting through it updates what the
    // next message sees.
    auto*& tip = *reinterpret_cast<TipSkill**>(hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!tip, "!obj");
            // The first argument points to a slot that holds the record's pointer, hence the
            // double indirection.
            const auto* create = first ? *reinterpret_cast<const TipSkillMsgCreate* const*>(first) : nullptr;
            ASSERTMSG(create, "msg.createParam");
            ASSERTMSG(create->m_skillId, "m_skillId");
            tip = new TipSkill{hdr->frameId, *create, false};
            GmTipSkillCreate(hdr->frameId, tip);
            break;
        }
        case FRAME_MSG_CREATED:
            // Returns at once after destroying, since the destroy message may already have freed
            // the record.
            if (tip && tip->nothing) {
                FrameDestroy(hdr->frameId);
                return 0;
            }
            break;
        case FRAME_MSG_DESTROY: {
            // Default handling runs while the record still exists; the slot is then nulled so that
            // a later message finds no tip.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete tip;
            tip = nullptr;
            return result;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (tip && m && m->size) {
                *m->size = GmTipSkillMeasure(hdr->frameId, m->height);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (tip && m)
                GmTipSkillArrange(hdr->frameId, m->width, m->height);
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            // A text decoded after the tip showed: the tip grows to it.
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            // Placement is redone just when this frame is the tip now showing.
            if (rec && rec->notifyId == CTLTEXTML_NOTIFY_DECODED && FrameGetTipFrame() == hdr->frameId)
                FrameTipPlaceAgain();
            break;
        }
        case GM_TIP_SKILL_UI_ATTRIBUTE: {
            const auto* change = reinterpret_cast<const GmTipSkillAttributeChange*>(first);
            // Changes of other agents are passed over, and below, those of an attribute the skill
            // does not use.
            if (!tip || !change || change->agent != tip->create.agent || !change->attribute)
                break;
            GmSkillRow row = {};
            const GmSkillServices& s = GmSkillGetServices();
            if (s.row && s.row(tip->create.m_skillId, &row) && *change->attribute == row.attribute)
                GmTipSkillUpdateDescription(*tip);
            break;
        }
        case GM_TIP_SKILL_UI_TITLE: {
            GmSkillRow row = {};
            const GmSkillServices& s = GmSkillGetServices();
            // The title notice carries no agent, so the skill row's title is the sole match made.
            if (tip && s.row && s.row(tip->create.m_skillId, &row) && (uint32_t)first == row.title)
                GmTipSkillUpdateDescription(*tip);
            break;
        }
        case GM_TIP_SKILL_UI_PREF_FLAG:
            if (tip && first && *reinterpret_cast<const uint32_t*>(first) == GM_SKILL_PREF_CONCISE)
                GmTipSkillUpdateDescription(*tip);
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
