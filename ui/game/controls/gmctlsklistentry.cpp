/*
 * Runs one skill entry of the list as a frame with a heap record behind it. Creation checks the
 * skill, requests its name and sets the tooltip, but builds no children; those appear when a view
 * is set and are rebuilt at each change of view. The name arrives later as a text message, is
 * stored and shown, and is then reported to the parent. Hover and selection are passed to the
 * children of the current view. A press asks the parent to select the entry, then whether it may
 * be dragged and at what size.
 */
#include <algorithm>
#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/controls/gmctlsklistgroup.h"
#include "ui/game/controls/gmctlskstat.h"

namespace {

constexpr uint32_t EntNAME_STYLES = 0x80100;
constexpr uint32_t EntMARK_STYLES = 0x88100;
constexpr int32_t EntMARK_TEXT_STYLE = 2;
constexpr uint32_t EntSTAT_STYLES = 0x100;
constexpr uint32_t EntNAME_TAG_KEY = 0;
constexpr float EntLARGE_SIDE = 84, EntSMALL_SIDE = 44, EntROW_HEIGHT = 26;

// Owned by the frame: allocated on create, reached through the frame's parameter slot and deleted
// on destroy.
struct EntSkEntry {
    FrameId frame;
    uint32_t skill;
    uint32_t flags;
    // Zero until the list sets one; it goes into the tooltip and the drag data.
    uint32_t agent;
    // The resolved text, empty until the text message arrives.
    std::u16string name;
    // SKILL_LIST_VIEW_MODES means that nothing is shown and there are no children.
    uint32_t view;
};

bool EntMarked(uint32_t flags) {
    return (flags & (SKILL_LIST_ENTRY_FLAG_MARK_A | SKILL_LIST_ENTRY_FLAG_MARK_B)) != 0;
}
// The mark replaces the statistics of a greyed entry and joins the name of
// any other.
bool EntMarkReplacesStats(uint32_t flags) {
    // Flags 0x3 put the mark in place of the statistics, 0x2 joins it to the name, and 0x1 alone
    // leaves both as they are.
    return EntMarked(flags) && (flags & SKILL_LIST_ENTRY_FLAG_DESATURATE);
}
// Mark A wins when both are set. Call it for marked flags only, as unmarked ones would get the
// text of B.
uint32_t EntMarkText(uint32_t flags) {
    return (flags & SKILL_LIST_ENTRY_FLAG_MARK_A) ? GM_CTL_SKILL_CARD_TEXT_TAG_A : GM_CTL_SKILL_CARD_TEXT_TAG_B;
}

// Serves both the entry's own image and the picture under the cursor in a drag. Without an
// availability service the skill counts as available.
void EntSetupImage(const EntSkEntry& e, FrameId image) {
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    const bool available = !s.isAvailable || s.isAvailable(e.skill);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, available ? 0 : 1, 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, (e.flags & SKILL_LIST_ENTRY_FLAG_DESATURATE) ? 1 : 0,
                 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, e.skill, 0);
}

// Clears the result first, so a failed lookup leaves zeros, which the detail row reads as no
// statistics.
bool EntStats(uint32_t skill, GmCtlSkillStats* st) {
    const GmCtlSkillServices& s = GmCtlSkillGetServices();
    *st = {};
    return s.stats && s.stats(skill, st);
}

// Does nothing in the icon views, which have no name child; the stored name is used when a detail
// row is built.
void EntUpdateName(const EntSkEntry& e) {
    const FrameId name = FrameGetChild(e.frame, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME);
    if (!name)
        return;
    // Until the text message has come, the skill's coded name stands in, without any mark.
    if (e.name.empty()) {
        GmCtlSkillStats st;
        if (EntStats(e.skill, &st))
            FrameSendMsg(name, CTLTEXT_MSG_SET_CODED, (uintptr_t)TextMakeCoded(st.nameText), 0);
        return;
    }
    // A greyed entry shows the plain name even when marked, because its mark has a child of its
    // own.
    if (!EntMarked(e.flags) || (e.flags & SKILL_LIST_ENTRY_FLAG_DESATURATE)) {
        CtlTextSetText(name, e.name.c_str());
        return;
    }
    const char16_t* mark = TextMakeCoded(EntMarkText(e.flags));
    FrameSendMsg(name, CTLTEXT_MSG_SET_CODED,
                 (uintptr_t)TextMakeCodedV(GM_CTL_SKILL_LIST_ENTRY_TEXT_MARKED, TEXT_PARAM_STR1, e.name.c_str(),
                                           TEXT_PARAM_CODED1 + 1, mark, TEXT_PARAM_END),
                 0);
}

// The child code picks the column and the type picks the statistic drawn there; several types can
// share a column.
void EntMakeStat(FrameId entry, int32_t code, uint32_t skill, uint32_t type) {
    GmCtlSkStatCreate create = {skill, type};
    const FrameId stat = FrameCreate(entry, EntSTAT_STYLES, code, GmCtlSkStatProc, &create, nullptr);
    FrameSetMouseFlags(stat, 0, ~0u);
}

void EntBuildDetails(const EntSkEntry& e, const GmCtlSkillStats& st) {
    const FrameId id = e.frame;
    // Created for each row, selected or not, since hover and selection are sent to it later.
    const FrameId selection =
        FrameCreate(id, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr);
    FrameSetLayer(selection, -1);
    EntSetupImage(e, FrameCreate(id, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE, GmCtlSkImageProc, nullptr, nullptr));
    CtlTextCreateParam none = {nullptr};
    const FrameId name = FrameCreate(id, EntNAME_STYLES, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME, CtlTextProc, &none, nullptr);
    FrameSetTextStyle(name, 0);
    GmCtlSkListSkillInfo info = {};
    const GmCtlSkListServices& ls = GmCtlSkListGetServices();
    const bool elite = ls.skillInfo && ls.skillInfo(e.skill, &info) && info.elite;
    // The skill's own flag outranks elite. Zero means that no colour is sent and the name keeps
    // its default.
    uint32_t color = 0;
    if (st.flags & GM_CTL_SKILL_LIST_ENTRY_SKILL_FLAG_COLORED)
        color = GM_CTL_SKILL_LIST_ENTRY_COLOR_FLAGGED;
    else if (elite)
        color = GM_CTL_SKILL_LIST_ENTRY_COLOR_ELITE;
    if (color)
        FrameSendMsg(name, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
    EntUpdateName(e);
    if (EntMarkReplacesStats(e.flags)) {
        const FrameId mark = FrameCreate(id, EntMARK_STYLES, GM_CTL_SKILL_LIST_ENTRY_CHILD_MARK, CtlTextProc, &none, nullptr);
        FrameSetTextStyle(mark, EntMARK_TEXT_STYLE);
        FrameSendMsg(mark, CTLTEXT_MSG_SET_CODED, (uintptr_t)TextMakeCoded(EntMarkText(e.flags)), 0);
        // No statistics are made beside a mark; the layout chooses its branch by whether the mark
        // child exists.
        return;
    }
    // The table may give a skill both costs: a row has one place and shows
    // the energy, as the card does.
    if (st.energy)
        EntMakeStat(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_COST, e.skill, GM_CTL_SKILL_STAT_ENERGY);
    else if (st.adrenaline)
        EntMakeStat(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_COST, e.skill, GM_CTL_SKILL_STAT_ADRENALINE);
    // A zero statistic gets no child, and the layout keeps its column empty.
    if (st.activation != 0)
        EntMakeStat(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_ACTIVATION, e.skill, GM_CTL_SKILL_STAT_ACTIVATION);
    // Zero and the special value both mean that there is no recharge to show.
    if (st.recharge && st.recharge != GM_CTL_SKILL_RECHARGE_NONE)
        EntMakeStat(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE, e.skill, GM_CTL_SKILL_STAT_RECHARGE);
    // Upkeep, sacrifice and statistic 9 share one cell and the first that applies takes it.
    // Statistic 9 also needs its flag, so a value without the flag is not shown.
    if (st.upkeep == GM_CTL_SKILL_UPKEEP_ENERGY)
        EntMakeStat(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_UPKEEP, e.skill, GM_CTL_SKILL_STAT_UPKEEP);
    else if (st.sacrifice)
        EntMakeStat(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_UPKEEP, e.skill, GM_CTL_SKILL_STAT_SACRIFICE);
    else if (st.stat9 && (st.flags & GM_CTL_SKILL_FLAG_STAT9))
        EntMakeStat(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_UPKEEP, e.skill, GM_CTL_SKILL_STAT_9);
}

void EntPlaceTip(const EntSkEntry& e);

// The name in the current language; it comes back as message 54.
void EntRequestName(const EntSkEntry& e) {
    GmCtlSkillStats st;
    if (EntStats(e.skill, &st))
        FrameTextCreateTag(e.frame, TextMakeCoded(st.nameText), EntNAME_TAG_KEY);
}

// Switches the view by destroying all children and building those of the new one. The value 3 is
// accepted and leaves the entry empty.
void EntSetView(EntSkEntry* e, uint32_t view) {
    if (view >= SKILL_LIST_VIEW_MODES + 1) {
        LogMsg(LOG_WARNING, "Skill list: no view mode %u", view);
        return;
    }
    // Setting the present view again keeps the children, and with them the hover and selection
    // they show.
    if (view == e->view)
        return;
    // Stored before anything is rebuilt, because the tooltip placement below reads it.
    e->view = view;
    // Hover and selection are not kept in the record, so the new children show them only after
    // they are sent again.
    FrameDestroyChildren(e->frame);
    if (view == SKILL_LIST_VIEW_LARGE || view == SKILL_LIST_VIEW_SMALL) {
        const FrameId image =
            FrameCreate(e->frame, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE, GmCtlSkImageProc, nullptr, nullptr);
        EntSetupImage(*e, image);
    } else if (view == SKILL_LIST_VIEW_DETAILS) {
        GmCtlSkillStats st;
        // The result can be ignored: on failure the statistics are zero and the row is built
        // without them.
        EntStats(e->skill, &st);
        EntBuildDetails(*e, st);
    }
    EntPlaceTip(*e);
    FrameInvalidateLayout(e->frame);
    FrameUpdateLayout(e->frame);
}

// Rows open their tooltip towards the screen's wider side, icons above.
void EntPlaceTip(const EntSkEntry& e) {
    // At creation the view is still 3, so this returns; the tooltip gets its first position when a
    // view is set.
    if (e.view >= SKILL_LIST_VIEW_MODES || !FrameHasTip(e.frame))
        return;
    Coord2f pos = {0, 0}, size = {0, 0}, screen = {0, 0}, centre = {0, 0};
    FrameGetLayout(e.frame, &pos, &size, nullptr, nullptr);
    // The centre is taken in the entry's own coordinates and then mapped, so that it can be
    // compared with the screen width.
    const Coord2f middle = {size.x * 0.5f, size.y * 0.5f};
    FrameMapPoint(&centre, e.frame, &middle, 0);
    FrameGetScreenSize(&screen);
    uint32_t anchor = 0, align = 0;
    SkillListEntryTipPlacement(e.view, centre.x, screen.x, &anchor, &align);
    const Coord2f none = {0, 0};
    FrameSetTipPos(e.frame, anchor, align, &none);
}

void EntSetTip(const EntSkEntry& e) {
    const GmCtlSkListServices& s = GmCtlSkListGetServices();
    if (s.setSkillTip)
        s.setSkillTip(e.frame, e.skill, e.agent);
    // Must follow the service call, since an entry without a tooltip is not positioned.
    EntPlaceTip(e);
}

// Lets the layout name children that the entry may not have.
void EntPlace(FrameId child, uint32_t flags, FrameRect* margins, FrameMarginsParams* params = nullptr) {
    if (child)
        FramePlaceInMargins(child, flags, margins, params);
}

// Places the children one after another in a rectangle that shrinks as room is used, so the order
// of the steps decides the positions. The name comes last and gets what is left.
void EntLayout(const EntSkEntry& e, const FrameLayoutMsg* m) {
    if (m->width == 0 || m->height == 0)
        return;
    FrameRect margins = {0, 0, m->width, m->height};
    const FrameId id = e.frame;
    if (e.view == SKILL_LIST_VIEW_LARGE || e.view == SKILL_LIST_VIEW_SMALL) {
        FrameMarginsShrink(2, 29, &margins);
        EntPlace(FrameGetChild(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE), 96, &margins);
        return;
    }
    if (e.view != SKILL_LIST_VIEW_DETAILS)
        return;
    FrameMarginsShrink(1, 1, &margins);
    EntPlace(FrameGetChild(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION), 96, &margins);
    FrameMarginsShrink(1, 4, &margins);
    // The icon is a square 2 less than the remaining height, so margins 22 high give 20 by 20. The
    // clamp keeps a very low row from asking for a negative size.
    const float side = std::max(0.0f, (margins.y1 - margins.y0) - 2);
    FrameMarginsParams square = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, side, side,
                                 0, 0, 0, 0};
    EntPlace(FrameGetChild(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE), 134, &margins, &square);
    FrameMarginsShrink(2, 8, &margins);
    if (const FrameId mark = FrameGetChild(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_MARK)) {
        // Restored after the mark is placed, because the same shrink of 8 is applied again below
        // for the name and would otherwise count twice in y0.
        const float bottom = margins.y0;
        FrameMarginsShrink(8, 16, &margins);
        FramePlaceInMargins(mark, 152, &margins, nullptr);
        margins.y0 = bottom;
    } else {
        // Each column takes its width even when its statistic is missing, so that recharge,
        // activation and cost line up from row to row.
        for (int32_t code : {GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE, GM_CTL_SKILL_LIST_ENTRY_CHILD_ACTIVATION,
                             GM_CTL_SKILL_LIST_ENTRY_CHILD_COST}) {
            FrameMarginsParams cell = {FrameMarginsParams::INPUT_MIN_WIDTH, GM_CTL_SKILL_LIST_ENTRY_STAT_WIDTH, 0,
                                       0, 0, 0, 0};
            if (const FrameId stat = FrameGetChild(id, code))
                FramePlaceInMargins(stat, 138, &margins, &cell);
            else
                FrameMarginsShrink(GM_CTL_SKILL_LIST_ENTRY_STAT_WIDTH, 8, &margins);
        }
        FrameMarginsParams cell = {FrameMarginsParams::INPUT_MIN_WIDTH, GM_CTL_SKILL_LIST_ENTRY_STAT_WIDTH, 0, 0, 0,
                                   0, 0};
        // A missing upkeep cell reserves nothing: just the name follows, and it may use the room.
        if (const FrameId upkeep = FrameGetChild(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_UPKEEP))
            FramePlaceInMargins(upkeep, 138, &margins, &cell);
    }
    FrameMarginsShrink(3, 4, &margins);
    FrameMarginsShrink(5, 8, &margins);
    FrameMarginsShrink(8, 16, &margins);
    EntPlace(FrameGetChild(id, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME), 148, &margins);
}

// Icons show hover as an overlay on the image, rows on the selection child. With no view there is
// neither child, and the state is dropped.
void EntHover(const EntSkEntry& e, uintptr_t state) {
    if (e.view == SKILL_LIST_VIEW_LARGE || e.view == SKILL_LIST_VIEW_SMALL) {
        if (const FrameId image = FrameGetChild(e.frame, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE))
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8, state, 0);
    } else if (e.view == SKILL_LIST_VIEW_DETAILS) {
        if (const FrameId sel = FrameGetChild(e.frame, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION))
            FrameSendMsg(sel, GM_CTL_SELECTION_MSG_HOVER, state, 0);
    }
}

// Goes to the same child as hover but as a separate message, so an entry can show both at once.
void EntSelected(const EntSkEntry& e, uintptr_t on) {
    if (e.view == SKILL_LIST_VIEW_LARGE || e.view == SKILL_LIST_VIEW_SMALL) {
        if (const FrameId image = FrameGetChild(e.frame, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE))
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14, on, 0);
    } else if (e.view == SKILL_LIST_VIEW_DETAILS) {
        if (const FrameId sel = FrameGetChild(e.frame, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION))
            FrameSendMsg(sel, GM_CTL_SELECTION_MSG_SELECT, on, 0);
    }
}

// The parent or the list may close the entry on each question: only the
// id is used after one.
void EntPress(const EntSkEntry& e) {
    const FrameId id = e.frame;
    // Copied before the first question, so that the drag data does not depend on the record
    // afterwards.
    const uint32_t skill = e.skill, agent = e.agent;
    // Selection comes first and does not depend on the drag answer, so a press on an undraggable
    // skill still asks to be selected.
    FrameNotify(id, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_SELECT_ME, 0, 0);
    if (!FrameIsValid(id) || FrameIsDestroying(id))
        return;
    // Starts as no: if nobody answers, there is no drag.
    uint32_t allowed = 0;
    FrameNotify(id, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_MAY_DRAG, 0, (uintptr_t)&allowed);
    if (!allowed || !FrameIsValid(id) || FrameIsDestroying(id))
        return;
    // The default side stands unless the parent writes another size.
    Coord2f size = {GM_CTL_SKILL_CARD_DRAG_SIDE, GM_CTL_SKILL_CARD_DRAG_SIDE};
    FrameNotify(id, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE, 0, (uintptr_t)&size);
    if (!FrameIsValid(id) || FrameIsDestroying(id))
        return;
    const GmSkillDrag drag = {skill, agent, GM_SKILL_DRAG_NO_HOTKEY};
    FrameDragStart(id, 0, 0, GM_SKILL_DRAG_TYPE, &drag, sizeof(drag));
    // The picture is held at its centre: a size of 60 by 60 gives 30, 30.
    const Coord2f hot = {size.x * 0.5f, size.y * 0.5f};
    if (const FrameId picture = FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, &size, &hot))
        EntSetupImage(e, picture);
}

}  // namespace

// For a row on a screen 1920 wide, a centre at 1000 gives anchor 3 and align 12, while 960,
// exactly the middle, gives 5 and 10. Other views ignore both coordinates.
void SkillListEntryTipPlacement(uint32_t viewMode, float centreX, float screenWidth, uint32_t* anchor,
                                uint32_t* align) {
    if (viewMode == SKILL_LIST_VIEW_DETAILS) {
        const bool right = centreX > screenWidth * 0.5f;
        *anchor = right ? 3 : 5;
        *align = right ? 12 : 10;
    } else {
        *anchor = 12;
        *align = 3;
    }
}

// Icons ignore the offered width, while a row takes all of it: 300 offered gives 300 by 26. With
// no view the size is zero, and the entry takes no room.
Coord2f SkillListEntryPreferredSize(uint32_t viewMode, float offeredWidth) {
    switch (viewMode) {
        case SKILL_LIST_VIEW_LARGE: return {EntLARGE_SIDE, EntLARGE_SIDE};
        case SKILL_LIST_VIEW_SMALL: return {EntSMALL_SIDE, EntSMALL_SIDE};
        case SKILL_LIST_VIEW_DETAILS: return {offeredWidth, EntROW_HEIGHT};
        default: return {0, 0};
    }
}

int32_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's slot, so the assignments on create and destroy reach the frame
    // itself.
    auto*& e = *reinterpret_cast<EntSkEntry**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!e, "!obj");
        // The create message points to a structure whose first word is the pointer to the entry,
        // hence the double step.
        const auto* create = first ? *reinterpret_cast<const SkillListEntry* const*>(first) : nullptr;
        // The limit comes from the item code, skill + copy x 65536: skill 5 as copy 2 is 131077,
        // and a larger skill id would run into the copy part.
        ASSERTMSG(create && create->skillId && create->skillId < SKILL_LIST_CODE_LIMIT, "m_skillId");
        // The record is in the slot before the name is requested, so a text message finds it
        // however early it comes.
        e = new EntSkEntry{hdr->frameId, create->skillId, create->flags, 0, {}, SKILL_LIST_VIEW_MODES};
        EntRequestName(*e);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_LANGUAGE);
        EntSetTip(*e);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The default handling runs while the record still exists; after the slot is cleared,
        // later messages fall through to the default.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete e;
        e = nullptr;
        return result;
    }
    if (!e)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case GM_CTL_SKILL_LIST_ENTRY_MSG_DESELECT: EntSelected(*e, 0); return 0;
        case GM_CTL_SKILL_LIST_ENTRY_MSG_SELECT:
            // The style is tested on the entry's own frame, so whoever creates the entry has to
            // pass it on. Deselecting needs no such test.
            if (!FrameTestStyles(hdr->frameId, GM_CTL_SKILL_LIST_STYLE_NO_CARD))
                EntSelected(*e, 1);
            return 0;
        // Hands out the record's own buffer, valid until the name changes or the entry is
        // destroyed, and empty until the text has come.
        case GM_CTL_SKILL_LIST_ENTRY_MSG_GET_NAME:
            if (second)
                *reinterpret_cast<const char16_t**>(second) = e->name.c_str();
            return 0;
        case GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY:
            if (second)
                *reinterpret_cast<SkillListEntry*>(second) = {e->skill, e->flags};
            return 0;
        case GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT:
            // The same agent again does not rebuild the tooltip.
            if ((uint32_t)first != e->agent) {
                e->agent = (uint32_t)first;
                EntSetTip(*e);
            }
            return 0;
        case GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW: EntSetView(e, (uint32_t)first); return 0;
        case FRAME_MSG_TEXT_TAG: {
            const auto* tag = reinterpret_cast<const FrameTextTagMsg*>(first);
            if (!tag || tag->key != EntNAME_TAG_KEY)
                break;
            std::u16string name = tag->text ? tag->text : u"";
            // The language message requests the name again; a text that comes back the same causes
            // no notification.
            if (name == e->name)
                return 0;
            // Stored before the parent is told, so that a parent asking for the name in its
            // handler gets the new one.
            e->name = std::move(name);
            EntUpdateName(*e);
            FrameNotify(hdr->frameId, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_NAME, 0, 0);
            return 0;
        }
        // Hover, placement and language go on to the default handling after the entry's own part.
        case FRAME_MSG_HOVER: EntHover(*e, first); break;
        case FRAME_MSG_PLACED: EntPlaceTip(*e); break;
        case FRAME_MSG_LANGUAGE: EntRequestName(*e); break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (m && m->button == 0) {
                EntPress(*e);
                // Returns without the default handling, since the entry may have been closed
                // during the press.
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: EntLayout(*e, reinterpret_cast<const FrameLayoutMsg*>(first)); return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = SkillListEntryPreferredSize(e->view, m->width);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
