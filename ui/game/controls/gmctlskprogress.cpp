/*
 * Runs a row made of a skill image and a progress bar, with short-lived glow frames laid over the
 * image. The row itself keeps little more than a skill id and a tooltip side; the bar holds the
 * maximum, the current value and the rate, and is driven by messages. A start message sets the bar
 * filling, and an end or done message changes its skin, flashes it and adds glows. The layout
 * places the glows, and puts the bar and the tooltip on the side chosen when the row was last
 * placed. Presses and the bar's completion are passed on to the parent.
 */
#include "ui/game/controls/gmctlskprogress.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskimage.h"

// The layers 4, 3 and 2 are all numbered above the icon's 1 and the bar's 0. Fade in and fade out
// add up to a glow's life: 0.2 + 1.1 = 1.3 for the first, 0.9 for the second and 3.8 for the
// third, which thus outlasts the second though both start together.
const GmCtlSkGlow GM_CTL_SKILL_PROGRESS_GLOWS[3] = {
    {GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END, 4, {155927, 16, 16, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f}},
    {GM_CTL_SKILL_PROGRESS_CHILD_GLOW_DONE, 3, {155929, 16, 16, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f}},
    {GM_CTL_SKILL_PROGRESS_CHILD_GLOW_AFTER, 2, {155931, 16, 16, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f}},
};

namespace {

constexpr uint32_t ICON_STYLES = 0x100;
constexpr uint32_t BAR_STYLES = 0x100;
constexpr uint32_t GLOW_TIMER = 0;
constexpr uint32_t GLOW_CONTENT_LAYER = 5;
constexpr uint32_t GLOW_PAINT_MASK = 1u << GLOW_CONTENT_LAYER;
// A press has two numbers, 5 as it comes from a child and 7 as the row hands it up. The bar's
// completion is 6 on both sides.
constexpr uint32_t NOTIFY_CHILD_PRESS = 5;
constexpr uint32_t NOTIFY_TO_PARENT_PRESS = 7;
constexpr uint32_t NOTIFY_BAR_DONE = 6;
constexpr uint32_t TIP_ANCHOR = 3;
constexpr uint32_t TIP_ALIGN_ABOVE = 3;
constexpr uint32_t TIP_ALIGN_BELOW = 10;
constexpr float MS_PER_SECOND = 1000;

struct SkProgress {
    FrameId frame;
    // The id last asked for, kept even when the table lacks it; 0 is no skill.
    uint32_t skill;
    bool tipAbove;
};

// Holds a copy of the creation data, because the timer and the paints read it after the create
// message is over.
struct Glow {
    GmCtlSkGlowCreate create;
};

// A child code holds one glow at a time, so a glow still fading from an earlier call is destroyed
// first and the new one starts from zero opacity. The glow proc only reads through the pointer, so
// casting away const changes nothing in the table.
void MakeGlow(FrameId id, const GmCtlSkGlow& glow) {
    if (const FrameId old = FrameGetChild(id, glow.child))
        FrameDestroy(old);
    FrameId g = FrameCreate(id, 0, glow.child, GmCtlSkGlowProc, const_cast<GmCtlSkGlowCreate*>(&glow.create), nullptr);
    if (!g)
        return;
    FrameSetLayer(g, glow.layer);
    // The new frame gets the icon's rectangle from the layout, so one has to be asked for.
    FrameInvalidateLayout(id);
}

FrameId Bar(FrameId id) {
    return FrameGetChild(id, GM_CTL_SKILL_PROGRESS_CHILD_BAR);
}

// Leaves the bar's rate as it is; stopping the bar is left to SkillProgressDone.
void SkillProgressEnd(FrameId id, uint32_t styles) {
    if (!(styles & GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON))
        MakeGlow(id, GM_CTL_SKILL_PROGRESS_GLOWS[0]);
    if (const FrameId bar = Bar(id)) {
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, GM_CTL_SKILL_PROGRESS_BAR_ENDING, 0);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_FLASH2, 0, 0);
    }
}

void SkillProgressDone(FrameId id, uint32_t styles) {
    if (const FrameId bar = Bar(id)) {
        // A zero rate stops the bar where it stands. The value goes by address because a message
        // argument is an integer.
        const float none = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, (uintptr_t)&none, 0);
    }
    if (!(styles & GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON)) {
        // The two glows have different child codes, so neither replaces the other, nor an end glow
        // that is still fading.
        MakeGlow(id, GM_CTL_SKILL_PROGRESS_GLOWS[1]);
        MakeGlow(id, GM_CTL_SKILL_PROGRESS_GLOWS[2]);
    }
    if (const FrameId bar = Bar(id)) {
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, UI_CTL_PROGRESS_ACTION_SKINS, 0);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_FLASH, 0, 0);
    }
}

// The bar counts milliseconds at 1000 a second, so 1.25 seconds gives a maximum of 1250. Rounding
// up keeps a tiny time such as 0.0004 seconds at 1 instead of 0.
void SkillProgressStart(FrameId id, float seconds) {
    const FrameId bar = Bar(id);
    if (!bar)
        return;
    // A time that is no number or negative fills at once.
    const float ms = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds * MS_PER_SECOND) : 0;
    // The cap comes before the cast because converting a float beyond the range of uint32_t is
    // undefined. A finite time whose product overflows to infinity also ends up here as
    // 4000000000.
    const uint32_t maximum = ms > 4e9f ? 4000000000u : (uint32_t)ms;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, 0, 0);
    const float rate = MS_PER_SECOND;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, (uintptr_t)&rate, 0);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, GM_CTL_SKILL_PROGRESS_BAR_RUNNING, 0);
}

void SkillProgressSetSkill(SkProgress* p, uint32_t skill) {
    if (skill == p->skill)
        return;
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    GmCtlSkillStats st = {};
    const bool known = skill && s.stats && s.stats(skill, &st);
    // The id is the server's: the image holds the program to ids of its
    // table, so one the table lacks shows as no skill.
    if (skill && !known)
        LogMsg(LOG_WARNING, "Skill progress: skill %u is not in the table", skill);
    // The raw id is stored, so the get message answers what was set, and setting the same unknown
    // id again returns early without a second warning.
    p->skill = skill;
    // A bare bar has no icon child; then only the bar's text changes.
    if (const FrameId icon = FrameGetChild(p->frame, GM_CTL_SKILL_PROGRESS_CHILD_ICON)) {
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, known ? skill : 0, 0);
        if (s.setSkillTip)
            s.setSkillTip(icon, known ? skill : 0);
    }
    if (const FrameId bar = Bar(p->frame))
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_TEXT, known ? (uintptr_t)TextMakeCoded(st.nameText) : 0, 0);
}

// A wide row puts the bar to the right of the icon, any other row puts it above or below. The icon
// is a square of the shorter side, held to the top edge, as y grows upward.
void SkillProgressLayout(const SkProgress& p, uint32_t styles, float width, float height) {
    const FrameId id = p.frame;
    const FrameId icon = FrameGetChild(id, GM_CTL_SKILL_PROGRESS_CHILD_ICON);
    const bool hasIcon = icon && !(styles & GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON);
    const float s = hasIcon ? std::min(width, height) : 0;
    const Coord2f iconAt = {0, height - s}, iconSize = {s, s};
    if (hasIcon)
        FrameSetPosition(icon, &iconAt, &iconSize);
    const FrameId bar = Bar(id);
    Coord2f preferred = {0, 0};
    const Coord2f unbounded = {0, 0};
    if (bar)
        FrameMeasure(&preferred, bar, &unbounded);
    const float b = preferred.y;
    Coord2f barAt, barSize;
    // The height test keeps the division from zero. A row of 120 by 20 with a bar 12 high gives a
    // ratio of 6, an icon of 20 and a bar at (20, 4) of 100 by 12.
    if (height > 0 && width / height >= GM_CTL_SKILL_PROGRESS_WIDE) {
        const float h = std::min(b, height);
        barAt = {s, (height - h) * 0.5f};
        barSize = {width - s, h};
    } else {
        // A row of 40 by 50 with a bar 10 high has its icon at y 10. The bar goes to y 50, outside
        // the row's top edge, when the tooltip opens above, else to 50 - 40 - 10 = 0.
        barAt = {0, p.tipAbove ? height : height - s - b};
        barSize = {s, b};
    }
    if (bar)
        FrameSetPosition(bar, &barAt, &barSize);
    for (int32_t code : {GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_DONE,
                         GM_CTL_SKILL_PROGRESS_CHILD_GLOW_AFTER})
        if (const FrameId glow = FrameGetChild(id, code))
            FrameSetPosition(glow, &iconAt, &iconSize);
    // The offset runs from the icon's corner to the bar's outer edge, so that the tooltip clears
    // the bar. In the 40 by 50 row it is 50 upward or 10 downward.
    if (hasIcon) {
        if (p.tipAbove) {
            const Coord2f offset = {barAt.x - iconAt.x, barAt.y + barSize.y - iconAt.y};
            FrameSetTipPos(icon, TIP_ANCHOR, TIP_ALIGN_ABOVE, &offset);
        } else {
            const Coord2f offset = {barAt.x - iconAt.x, barAt.y - iconAt.y};
            FrameSetTipPos(icon, TIP_ANCHOR, TIP_ALIGN_BELOW, &offset);
        }
    }
}

// The placed position is in the parent's coordinates, so the row's centre is mapped from the
// parent. A centre exactly at half height counts as the upper half.
void SkillProgressPlaced(SkProgress* p, const FramePlacedMsg& m) {
    const Coord2f centre = {m.x + m.width * 0.5f, m.y + m.height * 0.5f};
    Coord2f onScreen = {0, 0}, screen = {0, 0};
    FrameMapPoint(&onScreen, FrameGetParent(p->frame), &centre, 0);
    FrameGetScreenSize(&screen);
    const bool above = onScreen.y < screen.y * 0.5f;
    // Asks for a new layout only when the side changes, so that moves within one half of the
    // screen cost nothing more.
    if (above == p->tipAbove)
        return;
    p->tipAbove = above;
    FrameInvalidateLayout(p->frame);
}

void SkillProgressCreate(FrameId id, uint32_t styles) {
    if (!(styles & GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON)) {
        const FrameId icon = FrameCreate(id, ICON_STYLES, GM_CTL_SKILL_PROGRESS_CHILD_ICON, GmCtlSkImageProc, nullptr,
                                         nullptr);
        FrameSetLayer(icon, 1);
    }
    const FrameId bar = FrameCreate(id, BAR_STYLES, GM_CTL_SKILL_PROGRESS_CHILD_BAR, UiCtlProgressActionProc, nullptr,
                                    nullptr);
    FrameSetLayer(bar, 0);
    // Clears the bar's mouse flags, so the bar takes no part in mouse handling.
    FrameSetMouseFlags(bar, 0, ~0u);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, GM_CTL_SKILL_PROGRESS_BAR_RUNNING, 0);
}

}  // namespace

// Asks by message because the state belongs to the control's proc; the frame must be one that
// GmCtlSkProgressProc runs.
bool GmCtlSkProgressTipAbove(FrameId frameId) {
    return FrameSendMsg(frameId, GM_CTL_SKILL_PROGRESS_MSG_TIP_ABOVE, 0, 0) != 0;
}

int32_t GmCtlSkGlowProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& glow = *reinterpret_cast<Glow**>(hdr->param);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = first ? *reinterpret_cast<const GmCtlSkGlowCreate* const*>(first) : nullptr;
            ASSERTMSG(create && create->artFile, "createParam.artFile");
            glow = new Glow{*create};
            FrameSetMouseFlags(id, 0, ~0u);
            FrameFadeOpacity(id, 0, create->opacity, create->fadeIn, FRAME_FADE_FROM_SOURCE);
            // An infinite fade out sets no timer, so the glow stays until it is replaced or its
            // parent goes.
            if (std::isfinite(create->fadeOut))
                FrameSetTimer(id, GLOW_TIMER, create->fadeIn);
            break;
        }
        case FRAME_MSG_DESTROY: {
            // The default handling runs first, so that a message it causes still finds the state.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete glow;
            glow = nullptr;
            return result;
        }
        case FRAME_MSG_TIMER: {
            const auto* m = reinterpret_cast<const FrameTimerMsg*>(first);
            if (glow && m && m->key == GLOW_TIMER) {
                // The timer runs out as the fade in ends, ahead of that
                // frame's last fade step: the fade out starts from the full
                // opacity, not from one step short of it.
                FrameFadeOpacity(id, glow->create.opacity, 0, glow->create.fadeOut,
                                 FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
                return 0;
            }
            break;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // Draws only when the request includes the glow's own content layer, bit 32 of the
            // mask.
            if (glow && paint && (paint->layers & GLOW_PAINT_MASK)) {
                char16_t name[3];
                FileIdToName(glow->create.artFile, name);
                const FrameInsets corners = {glow->create.margins[0], glow->create.margins[1],
                                             glow->create.margins[2], glow->create.margins[3]};
                const Coord2f dims = {(float)glow->create.artWidth, (float)glow->create.artHeight};
                FrameAddContentArtFrame(id, &paint->client, &corners, name, &dims, 0, 0, GLOW_CONTENT_LAYER, nullptr);
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& p = *reinterpret_cast<SkProgress**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!p, "!obj");
        // The state comes before the children, since a message sent here while they are made would
        // otherwise fail the assertion below.
        p = new SkProgress{id, 0, false};
        SkillProgressCreate(id, hdr->styles);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        const int32_t result = FrameDefProc(hdr, first, second);
        delete p;
        p = nullptr;
        return result;
    }
    ASSERTMSG(p, "ptr");
    switch (hdr->msgId) {
        case GM_CTL_SKILL_PROGRESS_MSG_END: SkillProgressEnd(id, hdr->styles); return 0;
        case GM_CTL_SKILL_PROGRESS_MSG_END_FULL:
            SkillProgressEnd(id, hdr->styles);
            // One of one is a full bar, whatever time the skill was started with.
            if (const FrameId bar = Bar(id)) {
                FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, 1, 0);
                FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, 1, 0);
            }
            return 0;
        case GM_CTL_SKILL_PROGRESS_MSG_DONE: SkillProgressDone(id, hdr->styles); return 0;
        case GM_CTL_SKILL_PROGRESS_MSG_GET_SKILL:
            if (first)
                *reinterpret_cast<uint32_t*>(first) = p->skill;
            return 0;
        case GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL: SkillProgressSetSkill(p, (uint32_t)first); return 0;
        case GM_CTL_SKILL_PROGRESS_MSG_START:
            if (first)
                SkillProgressStart(id, *reinterpret_cast<const float*>(first));
            return 0;
        case GM_CTL_SKILL_PROGRESS_MSG_TIP_ABOVE: return p->tipAbove ? 1 : 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!rec)
                break;
            // Taken from any child, whereas the completion below counts only when the bar sends
            // it. Other notifications go to the default handling.
            if (rec->notifyId == NOTIFY_CHILD_PRESS) {
                FrameNotify(id, NOTIFY_TO_PARENT_PRESS, rec->notifyData, rec->notifyParam);
                return 0;
            }
            if (rec->notifyId == NOTIFY_BAR_DONE && rec->controlId == GM_CTL_SKILL_PROGRESS_CHILD_BAR) {
                FrameNotify(id, NOTIFY_BAR_DONE, rec->notifyData, rec->notifyParam);
                return 0;
            }
            break;
        }
        case FRAME_MSG_PLACED:
            if (first)
                SkillProgressPlaced(p, *reinterpret_cast<const FramePlacedMsg*>(first));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                SkillProgressLayout(*p, hdr->styles, m->width, m->height);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
