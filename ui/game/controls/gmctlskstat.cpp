/*
 * Shows one figure of a skill as an icon with a coded text to its left. On creation the type picks
 * the icon and the tip from a table, and the skill's figures are fetched through the skill
 * services and turned into text. That text serves both as the value child and inside the tip. The
 * icons come from one image list shared by all these frames, which exists from the registering of
 * the frame class to its unregistering. Layout and measure rely on the same arrangement, so a
 * frame given its measured width fits both children exactly.
 */
#include "ui/game/controls/gmctlskstat.h"

#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/game/controls/gmctlskill.h"

namespace {

constexpr uint32_t ICON_STYLES = 0x300;
constexpr uint32_t VALUE_STYLES = 0x88300;
constexpr int32_t VALUE_TEXT_STYLE = 1;
// From the right edge: the icon, then the value left of it, both centred
// vertically, the value's band 4 units lower at the top so that the digits
// sit level with the icon. Nothing lies between them, so the measure (both
// widths) holds the two exactly.
constexpr uint32_t PLACE_RIGHT = FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_X1 | FRAME_MARGINS_CENTER;
constexpr uint32_t VALUE_DROP_EDGES = FRAME_MARGINS_Y1;
constexpr float VALUE_DROP = 4;

constexpr uint32_t TEXT_UNKNOWN = 3;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t TEXT_PLUS = 5;
constexpr uint32_t TEXT_NEGATIVE = 858;
constexpr uint32_t ADRENALINE_PER_STRIKE = 25;

struct StatType {
    uint32_t icon;
    uint32_t tip;
};
// Indexed by statistic type, so the order must follow the GM_CTL_SKILL_STAT values: energy is 3
// and takes icon 1 and tip 907. The icon numbers must stay below GM_CTL_SKILL_STAT_ART_IMAGES.
const StatType STAT_TYPES[GM_CTL_SKILL_STAT_TYPES] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

// Must be made before the first frame is created, as each icon child is given this handle.
HFrameImageList s_statArt;

struct SkStat {
    FrameId frame;
    GmCtlSkStatCreate create;
};

const char16_t* StatNumber(uint32_t n) {
    return TextMakeCodedV(TEXT_NUMBER, TEXT_PARAM_NUM1, n, TEXT_PARAM_END);
}

const char16_t* StatNegative(const char16_t* inner) {
    return TextMakeCodedV(TEXT_NEGATIVE, TEXT_PARAM_CODED1, inner, TEXT_PARAM_END);
}

// The value text lies in a temporary buffer of the thread, so it is handed on at once and no
// pointer to it is kept.
void SkStatCreate(FrameId id, const GmCtlSkStatCreate& create) {
    const CtlImageListImage image = {s_statArt, (int32_t)GmCtlSkStatIcon(create.type)};
    FrameCreate(id, ICON_STYLES, GM_CTL_SKILL_STAT_CHILD_ICON, CtlImageListProc, const_cast<CtlImageListImage*>(&image),
                nullptr);
    const char16_t* value = GmCtlSkStatValueText(create.skill, create.type);
    CtlTextCreateParam text = {value};
    const FrameId valueFrame = FrameCreate(id, VALUE_STYLES, GM_CTL_SKILL_STAT_CHILD_VALUE, CtlTextProc, &text, nullptr);
    FrameSetTextStyle(valueFrame, VALUE_TEXT_STYLE);
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    if (s.setTextTip)
        s.setTextTip(id, TextMakeCodedV(GmCtlSkStatTipText(create.type), TEXT_PARAM_CODED1, value, TEXT_PARAM_END));
}

// Placing the icon uses up its width from the margins, which is why it goes first. With a width of
// 50, an icon of 16 and a value of 20, the icon spans 34 to 50 and the value 14 to 34.
void SkStatLayout(FrameId id, float width, float height) {
    FrameRect margins = {0, 0, width, height};
    if (const FrameId icon = FrameGetChild(id, GM_CTL_SKILL_STAT_CHILD_ICON))
        FramePlaceInMargins(icon, PLACE_RIGHT, &margins, nullptr);
    // Comes after the icon is placed, so that only the value moves. In a height of 20 the icon
    // centres on 10 and the value, in a band of 16, on 8.
    FrameMarginsShrink(VALUE_DROP, VALUE_DROP_EDGES, &margins);
    if (const FrameId value = FrameGetChild(id, GM_CTL_SKILL_STAT_CHILD_VALUE))
        FramePlaceInMargins(value, PLACE_RIGHT, &margins, nullptr);
}

// Widths add up and the greater height counts: an icon of 16 by 16 and a value of 20 by 12 give 36
// by 16. A missing child adds nothing.
Coord2f SkStatMeasure(FrameId id) {
    Coord2f total = {0, 0};
    for (int32_t code : {GM_CTL_SKILL_STAT_CHILD_ICON, GM_CTL_SKILL_STAT_CHILD_VALUE}) {
        Coord2f size = {0, 0};
        if (const FrameId child = FrameGetChild(id, code))
            FrameGetNaturalSize(&size, child);
        total.x += size.x;
        total.y = std::max(total.y, size.y);
    }
    return total;
}

}  // namespace

// Tells whether a figure is worth a place, which the value text does not check: that would print a
// zero, or the recharge that stands for none, as a plain number. Callers therefore ask here first.
bool GmCtlSkStatShown(const GmCtlSkillStats& st, uint32_t type) {
    switch (type) {
        case GM_CTL_SKILL_STAT_ADRENALINE: return st.adrenaline != 0;
        case GM_CTL_SKILL_STAT_ENERGY: return st.energy != 0;
        case GM_CTL_SKILL_STAT_SACRIFICE: return st.sacrifice != 0;
        case GM_CTL_SKILL_STAT_ACTIVATION: return st.activation != 0;
        case GM_CTL_SKILL_STAT_RECHARGE: return st.recharge && st.recharge != GM_CTL_SKILL_RECHARGE_NONE;
        case GM_CTL_SKILL_STAT_UPKEEP: return st.upkeep == GM_CTL_SKILL_UPKEEP_ENERGY;
        // Needs both the figure and its flag; a figure without the flag stays hidden.
        case GM_CTL_SKILL_STAT_9: return st.stat9 && (st.flags & GM_CTL_SKILL_FLAG_STAT9);
        default: return false;
    }
}

uint32_t GmCtlSkStatIcon(uint32_t type) {
    ASSERTMSG(type < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
    return STAT_TYPES[type].icon;
}

uint32_t GmCtlSkStatTipText(uint32_t type) {
    ASSERTMSG(type < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
    return STAT_TYPES[type].tip;
}

// Gives a text in every case: an unknown skill, a type without a figure and a missing time
// formatter all give the unknown text. The type must be in range, while the skill id may be
// anything.
const char16_t* GmCtlSkStatValueText(uint32_t skill, uint32_t type) {
    ASSERTMSG(type < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
    GmCtlSkillStats st = {};
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    // The skill may have come off the wire (a hero's bar, an effect).
    if (!s.stats || !s.stats(skill, &st)) {
        LogMsg(LOG_WARNING, "Skill statistic: no skill %u", skill);
        return TextMakeCoded(TEXT_UNKNOWN);
    }
    switch (type) {
        case GM_CTL_SKILL_STAT_ADRENALINE:
            // Rounds up to whole strikes of 25: 100 gives 124 / 25 = 4, and 30 gives 54 / 25 = 2.
            return StatNumber((st.adrenaline + ADRENALINE_PER_STRIKE - 1) / ADRENALINE_PER_STRIKE);
        // A fixed 5, not read from the skill.
        case GM_CTL_SKILL_STAT_2: return StatNegative(StatNumber(5));
        case GM_CTL_SKILL_STAT_ENERGY: return StatNumber((uint32_t)st.energy);
        case GM_CTL_SKILL_STAT_SACRIFICE: return StatNegative(StatNumber(st.sacrifice));
        case GM_CTL_SKILL_STAT_ACTIVATION:
            return s.formatSeconds ? s.formatSeconds(st.activation) : TextMakeCoded(TEXT_UNKNOWN);
        case GM_CTL_SKILL_STAT_RECHARGE: return StatNumber(st.recharge);
        // The amount is a fixed 1, in keeping with GmCtlSkStatShown, which accepts a single upkeep
        // value.
        case GM_CTL_SKILL_STAT_UPKEEP: return TextMakeCodedV(TEXT_PLUS, TEXT_PARAM_NUM1, 1u, TEXT_PARAM_END);
        case GM_CTL_SKILL_STAT_9: return StatNumber(st.stat9);
        default: return TextMakeCoded(TEXT_UNKNOWN);
    }
}

int32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The class messages are handled ahead of the frame check, because they concern the class and
    // not one frame with its own state.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(GM_CTL_SKILL_STAT_ART, name);
            const Coord2u image = {16, 16}, art = {128, 32};
            s_statArt = FrameImageListCreate(19, 7, 18, &image, &art, name, GM_CTL_SKILL_STAT_ART_IMAGES);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_statArt);
            s_statArt = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& stat = *reinterpret_cast<SkStat**>(hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = first ? *reinterpret_cast<const GmCtlSkStatCreate* const*>(first) : nullptr;
            ASSERTMSG(create, "createParam");
            ASSERTMSG(create->type < GM_CTL_SKILL_STAT_TYPES, "statType < GM_CTL_SKILL_STAT_TYPES");
            stat = new SkStat{hdr->frameId, *create};
            SkStatCreate(hdr->frameId, *create);
            break;
        }
        case FRAME_MSG_DESTROY: {
            const int32_t result = FrameDefProc(hdr, first, second);
            delete stat;
            stat = nullptr;
            return result;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                SkStatLayout(hdr->frameId, m->width, m->height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                *m->size = SkStatMeasure(hdr->frameId);
                // Returns without the default handling, so that the measured size stands.
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
