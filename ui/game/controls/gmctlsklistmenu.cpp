/*
 * Runs a drop-down menu for picking one value of a mode, such as sort or view, and draws its
 * icons. Each mode has a constant table of choices. SkillListMenuProc keeps the current mode and
 * choice per frame, fills the drop menu from the table whenever it opens and reports a pick to its
 * parent. MnuSetChoice serves both values set by message and values picked by the user, but only a
 * pick notifies the parent. SkillListMenuIconProc is a class of its own for the drop menu's icons;
 * its frames share image lists loaded when the class is registered.
 */
#include "ui/game/controls/gmctlsklistmenu.h"

#include <iterator>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/controls/gmctlskill.h"

namespace {

// In these tables the first number is the value reported to the parent and the second the icon, an
// index into MENU_ICON_BASE. MnuFill adds the rows to the menu in the order written here, which is
// why they are not sorted by value.
constexpr SkillListMenuChoice MnuRARITY[] = {{2, 2, 57742, 57743}, {1, 1, 57740, 57741}, {0, 0, 57738, 57739}};
constexpr SkillListMenuChoice MnuTOGGLE[] = {{0, 4, 57749, 57750}, {1, 3, 57747, 57748}};
constexpr SkillListMenuChoice MnuSORT[] = {{0, 5, 901, 57811},   {4, 8, 57816, 57817},  {6, 10, 57825, 57826},
                                        {2, 7, 57814, 57815}, {7, 11, 57827, 57828}, {5, 9, 57823, 57824},
                                        {3, 2, 59867, 59868}, {1, 6, 57812, 57813}};
constexpr SkillListMenuChoice MnuVIEW[] = {{2, 14, 57751, 57752}, {1, 13, 57755, 57756}, {0, 12, 57753, 57754}};
constexpr SkillListMenuChoice MnuSEALED[] = {{1, 15, 89070, 89071}, {0, 16, 89072, 89073}};
constexpr uint32_t TIP_DISABLED_CHOICE = 58762, TIP_DISABLED = 3;
// Marks a menu that has not been given a choice yet.
constexpr uint32_t MnuNO_CHOICE = 0xFFFFFFFF;

// The icons' art: the button's background, the icons (two per choice, lit
// and plain) and the highlight under the mouse.
HFrameImageList s_menuBackground, s_menuIcons, s_menuHighlight;
// First image of each icon's pair, indexed by icon number; the lit image is the one after it. The
// pairs cover images 0 to 35 except 6 and 11, which are the two greyed icons below.
constexpr uint32_t MENU_ICON_BASE[] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};
constexpr uint32_t MENU_ICON_DISABLED_LOW = 11, MENU_ICON_DISABLED_HIGH = 6;
constexpr float MENU_ICON_SIDE = 23;

HFrameImageList MnuArt(uint32_t format, uint32_t texOp, uint32_t flags, Coord2u image, Coord2u art, uint32_t file,
                       uint32_t count) {
    char16_t name[3];
    FileIdToName(file, name);
    return FrameImageListCreate(format, texOp, flags, &image, &art, name, count);
}

// One per menu frame. The choice is a copy of a table row, and its mode can change after creation
// when a set message for another mode arrives.
struct MnuSkMenu {
    FrameId frame;
    uint32_t mode;
    SkillListMenuChoice choice;
};

uint32_t MnuNotifyOf(uint32_t mode) {
    // Both view modes fall to the default and share one notification, so a parent cannot tell them
    // apart by its id.
    switch (mode) {
        case SKILL_LIST_MENU_RARITY: return SKILL_LIST_MENU_NOTIFY_RARITY;
        case SKILL_LIST_MENU_TOGGLE: return SKILL_LIST_MENU_NOTIFY_TOGGLE;
        case SKILL_LIST_MENU_SORT: return SKILL_LIST_MENU_NOTIFY_SORT;
        default: return SKILL_LIST_MENU_NOTIFY_VIEW;
    }
}

// Brings the drop menu's icon and the tooltip in line with the state. It reads the enabled flag
// from the frame, so it has to run after that flag has changed.
void MnuUpdate(const MnuSkMenu& m) {
    const FrameId drop = FrameGetChild(m.frame, SKILL_LIST_MENU_CHILD_DROP);
    const bool enabled = FrameIsEnabled(m.frame) != 0;
    // The drop menu is given the icon number and not the choice's value, because
    // SkillListMenuIconProc looks up its image by icon. Before the first choice there is nothing
    // to show.
    if (drop && m.choice.value != MnuNO_CHOICE)
        FrameSendMsg(drop, UI_DROP_MENU_MSG_SET_VALUE, m.choice.icon, 0);
    // The tip service is optional; without it the menu simply has no tooltip.
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    if (s.setTextTip && m.mode)
        s.setTextTip(m.frame, TextMakeCoded(SkillListMenuTip(m.mode, m.choice, enabled)));
}

// Values come from the preferences: one the mode lacks is logged and the
// choice kept.
void MnuSetChoice(MnuSkMenu* m, uint32_t mode, uint32_t value) {
    uint32_t count = 0;
    const SkillListMenuChoice* choices = SkillListMenuChoices(mode, &count);
    ASSERTMSG(choices, "menuMode");
    for (uint32_t i = 0; i < count; ++i) {
        if (choices[i].value == value) {
            // The mode is taken over with the choice, so the next opening lists the choices of the
            // new mode.
            m->mode = mode;
            m->choice = choices[i];
            MnuUpdate(*m);
            return;
        }
    }
    LogMsg(LOG_WARNING, "Skill list menu: mode %u has no choice %u", mode, value);
}

// Runs at each opening and starts by clearing, so the entries match the current mode and do not
// pile up.
void MnuFill(const MnuSkMenu& m) {
    const FrameId drop = FrameGetChild(m.frame, SKILL_LIST_MENU_CHILD_DROP);
    uint32_t count = 0;
    const SkillListMenuChoice* choices = SkillListMenuChoices(m.mode, &count);
    if (!drop || !choices)
        return;
    FrameSendMsg(drop, UI_DROP_MENU_MSG_CLEAR, 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // The icon number travels inside the pointer-sized create parameter; it is not an address.
        UiDropMenuEntryCreate entry = {SkillListMenuIconProc, (void*)(uintptr_t)choices[i].icon,
                                       TextMakeCoded(choices[i].text)};
        // Entries are added under the choice's value, which is what comes back in notifyData when
        // one is picked.
        UiDropMenuEntryAdd add = {choices[i].value, nullptr, &entry};
        FrameSendMsg(drop, UI_DROP_MENU_MSG_ADD, (uintptr_t)&add, 0);
    }
}

}  // namespace

// The single lookup from mode to table. An unknown mode gives null and a count of 0, which callers
// use to test a mode; count itself may be null when only that test is wanted.
const SkillListMenuChoice* SkillListMenuChoices(uint32_t mode, uint32_t* count) {
    auto answer = [&](const SkillListMenuChoice* table, uint32_t n) {
        if (count)
            *count = n;
        return table;
    };
    switch (mode) {
        // The counts are written by hand and must follow the tables above: one too high would read
        // past the end, one too low would hide a choice.
        case SKILL_LIST_MENU_RARITY: return answer(MnuRARITY, 3);
        case SKILL_LIST_MENU_TOGGLE: return answer(MnuTOGGLE, 2);
        case SKILL_LIST_MENU_SORT: return answer(MnuSORT, 8);
        case SKILL_LIST_MENU_VIEW: return answer(MnuVIEW, 3);
        case SKILL_LIST_MENU_SEALED_VIEW: return answer(MnuSEALED, 2);
        default: return answer(nullptr, 0);
    }
}

// An enabled menu explains its current choice. A disabled one shows a fixed text instead, with one
// text for the rarity and toggle modes and another for the rest.
uint32_t SkillListMenuTip(uint32_t mode, const SkillListMenuChoice& choice, bool enabled) {
    if (enabled)
        return choice.tip;
    return mode == SKILL_LIST_MENU_RARITY || mode == SKILL_LIST_MENU_TOGGLE ? TIP_DISABLED_CHOICE : TIP_DISABLED;
}

uint32_t SkillListMenuGetChoice(FrameId menu) {
    // Preset so that a frame that does not answer the message reads as having no choice.
    uint32_t value = MnuNO_CHOICE;
    FrameSendMsg(menu, SKILL_LIST_MENU_MSG_GET_CHOICE, 0, (uintptr_t)&value);
    return value;
}

int32_t SkillListMenuProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& m = *reinterpret_cast<MnuSkMenu**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!m, "!obj");
        const auto* mode = first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr;
        ASSERTMSG(mode && SkillListMenuChoices(*mode, nullptr), "menuMode");
        // Set before the drop menu is created, so that a message arriving during that creation
        // finds the state. The mode is known from here on, but the choice waits for a set message.
        m = new MnuSkMenu{hdr->frameId, *mode, {MnuNO_CHOICE, 0, 0, 0}};
        UiDropMenuCreate create = {SkillListMenuIconProc, nullptr};
        FrameCreate(hdr->frameId, SKILL_LIST_MENU_DROP_STYLES, SKILL_LIST_MENU_CHILD_DROP, UiCtlDropMenuProc, &create,
                    nullptr);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The state outlives the default handling, so messages sent while it runs still find it.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete m;
        m = nullptr;
        return result;
    }
    if (!m)
        return FrameDefProc(hdr, first, second);
    const FrameId drop = FrameGetChild(hdr->frameId, SKILL_LIST_MENU_CHILD_DROP);
    switch (hdr->msgId) {
        case SKILL_LIST_MENU_MSG_SET_RARITY:
        case SKILL_LIST_MENU_MSG_SET_TOGGLE:
        case SKILL_LIST_MENU_MSG_SET_SORT:
        case SKILL_LIST_MENU_MSG_SET_VIEW:
        case SKILL_LIST_MENU_MSG_SET_SEALED:
            // Turns the message into a mode by its distance from the first one: the third set
            // message gives the third mode. Both enumerations must therefore keep the same order
            // without gaps.
            MnuSetChoice(m, hdr->msgId - SKILL_LIST_MENU_MSG_SET_RARITY + SKILL_LIST_MENU_RARITY, (uint32_t)first);
            return 0;
        case SKILL_LIST_MENU_MSG_GET_CHOICE:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = m->choice.value;
            return 0;
        case FRAME_MSG_ENABLE: {
            // The default handler comes first so that MnuUpdate reads the new enabled state and
            // picks the matching tip.
            const int32_t result = FrameDefProc(hdr, first, second);
            if (drop)
                FrameEnable(drop, first ? 1 : 0);
            MnuUpdate(*m);
            return result;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Only the drop menu directly under this frame counts; the same control id may occur
            // deeper down.
            if (!n || n->controlId != SKILL_LIST_MENU_CHILD_DROP || FrameGetParent(n->frameId) != hdr->frameId)
                break;
            if (n->notifyId == UI_DROP_MENU_NOTIFY_OPENED) {
                MnuFill(*m);
                return 0;
            }
            if (n->notifyId == UI_DROP_MENU_NOTIFY_CHOSEN) {
                // Copied out first, so the notification below needs nothing from the menu's state.
                const uint32_t mode = m->mode, value = n->notifyData;
                MnuSetChoice(m, mode, value);
                // Comes last, so a parent that asks for the choice from its handler gets the new
                // one, and nothing here touches the state after a handler that may destroy the
                // menu.
                FrameNotify(hdr->frameId, MnuNotifyOf(mode), value, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (drop) {
                // The drop menu fills the whole frame, and the measure case below likewise answers
                // with the drop menu's own size.
                const Coord2f at = {0, 0}, size = {l->width, l->height};
                FrameSetPosition(drop, &at, &size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* l = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f max = {l->width, l->height};
            if (drop)
                FrameMeasure(l->size, drop, &max);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Chooses the image for one part of the toggle control. False means there is nothing to draw for
// the part, and image is then left as it was.
bool SkillListMenuIconImage(uint32_t part, uint32_t icon, bool enabled, uint32_t* image) {
    switch (part) {
        case UI_TOGGLE_PART_ON:
        // The background has three images: 0 disabled, 1 off and 2 on. Being disabled wins over
        // on.
        case UI_TOGGLE_PART_OFF: *image = !enabled ? 0 : part == UI_TOGGLE_PART_ON ? 2 : 1; return true;
        case UI_TOGGLE_PART_HOVER: *image = 0; return true;
        case UI_TOGGLE_PART_VALUE_ON:
        case UI_TOGGLE_PART_VALUE_OFF:
            if (enabled) {
                // Guards the table, since the icon comes from the content message. For icon 3 the
                // base is 9, so it draws image 9 when off and 10 when on.
                if (icon >= std::size(MENU_ICON_BASE))
                    return false;
                *image = MENU_ICON_BASE[icon] + (part == UI_TOGGLE_PART_VALUE_ON ? 1 : 0);
                return true;
            }
            // Only the rarity and toggle choices have a greyed icon.
            if (icon > 4)
                return false;
            *image = icon >= 3 ? MENU_ICON_DISABLED_HIGH : MENU_ICON_DISABLED_LOW;
            return true;
        default: return false;
    }
}

// Builds on the toggle control, named as base class in the query, and replaces only its images and
// size. The class messages are handled before the frame id is checked, because they concern the
// class and not one frame.
int32_t SkillListMenuIconProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY: *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlToggleProc; return 0;
        case FRAME_MSG_CLASS_REGISTERED:
            // Loads the lists only if they are not there yet, so registering again does not
            // replace open handles.
            if (!s_menuBackground) {
                s_menuBackground = MnuArt(19, 7, 18, {24, 24}, {64, 64}, 293022, 3);
                s_menuIcons = MnuArt(19, 7, 18, {24, 24}, {256, 128}, 277156, 36);
                s_menuHighlight = MnuArt(21, 14, 0x100000, {32, 32}, {32, 32}, 152636, 1);
            }
            return 0;
        case FRAME_MSG_CLASS_UNREGISTERED:
            // Cleared after closing, so that a later registration loads the art again.
            for (HFrameImageList* list : {&s_menuBackground, &s_menuIcons, &s_menuHighlight}) {
                HandleCloseSafe(*list);
                *list = nullptr;
            }
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            uint32_t image = 0;
            const bool enabled = FrameIsEffectivelyEnabled(hdr->frameId) != 0;
            if (!m || !SkillListMenuIconImage(m->kind, m->value, enabled, &image))
                return 0;
            // Hover is picked out first; of the other parts, those numbered from VALUE_ON up take
            // the icons and the rest the background. This relies on the order of the part numbers.
            const HFrameImageList list = m->kind == UI_TOGGLE_PART_HOVER ? s_menuHighlight
                                         : m->kind >= UI_TOGGLE_PART_VALUE_ON ? s_menuIcons
                                                                               : s_menuBackground;
            if (list)
                FrameAddContentImage(hdr->frameId, &m->rect, list, image, m->layer, m->model);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMeasureMsg*>(first)->size = {MENU_ICON_SIDE, MENU_ICON_SIDE};
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
