/*
 * Runs one group of a skill list: an optional header child with the title and count, over a list
 * child that holds one entry per copy of a skill. GmCtlSkListGroupProc keeps a GrpSkGroup per
 * frame, made on create and deleted on destroy, and turns messages into calls on the helpers above
 * it. Notifications from the children climb the other way: GrpOnNotify translates them into the
 * group's own notifications to its parent. The entries live in the list child alone, so agent and
 * view reach present entries by broadcast and new ones through GrpAdd.
 */
#include "ui/game/controls/gmctlsklistgroup.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlgroupheader.h"

namespace {

constexpr uint32_t GrpTITLE_TAG_KEY = 1;
constexpr float GrpENTRY_INDENT = 10;

// One per group frame, reached through the pointer slot in hdr->param. While that slot is null,
// before create and after destroy, messages go to the default handler.
struct GrpSkGroup {
    FrameId frame;
    uint32_t agent;
    std::u16string title;    // coded
    std::u16string decoded;  // the title as shown, for the group order
    // Counts copies rather than distinct skills: a skill added three times adds three.
    int32_t count;
    uint32_t state;
    // Handed back by GET_SORT; nothing here orders by it.
    uint32_t sortCode;
    // Starts at SKILL_LIST_VIEW_MODES, so the first request for another value passes the repeat
    // check in GrpSetView and installs the matching layout.
    uint32_t view;
};

FrameId GrpEntries(FrameId group) { return FrameGetChild(group, GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES); }

// Gathers the children before the caller sends them anything, so a handler that changes the list
// cannot upset the walk from sibling to sibling. A null list gives an empty vector.
std::vector<FrameId> GrpItems(FrameId list) {
    std::vector<FrameId> items;
    if (!list)
        return items;
    for (FrameId f = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); f;
         f = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, f))
        items.push_back(f);
    return items;
}

void GrpUpdateHeader(const GrpSkGroup& g) {
    const FrameId header = FrameGetChild(g.frame, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER);
    if (!header)
        return;
    // The title goes in still coded, as a parameter of the header text, so the header does not
    // have to wait for decoded to be filled.
    const char16_t* text = TextMakeCodedV(GM_CTL_SKILL_LIST_GROUP_TEXT_HEADER, TEXT_PARAM_CODED1, g.title.c_str(),
                                          TEXT_PARAM_NUM1, (uint32_t)g.count, TEXT_PARAM_END);
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_TEXT, (uintptr_t)text, 0);
}

// Measures the first item and takes its size for all, so the grid arithmetic holds only while the
// entries share one size. An empty list gives {0, 0}.
Coord2f GrpItemSize(const CtlFrameListItems* items) {
    Coord2f size = {0, 0};
    if (items->count) {
        const Coord2f natural = {0, 0};
        FrameMeasure(&size, items->frames[0], &natural);
    }
    return size;
}

uint32_t GrpColumns(float width, Coord2f item, uint32_t count) {
    // Without a usable item width all items go in one row, which also avoids dividing by zero.
    if (item.x <= 0)
        return std::max(1u, count);
    // Whole items that fit across, but at least one: width 200 with items 60 wide gives
    // floor(3.33) = 3, while width 40 gives 0, raised to 1.
    return std::max(1u, (uint32_t)std::floor(width / item.x));
}

// Places the items row by row in a block centred across the width. It is installed together with
// GrpMeasureGrid by GrpSetView.
void GrpArrange(const CtlFrameListItems* items, const FrameLayoutMsg* layout) {
    const Coord2f s = GrpItemSize(items);
    const uint32_t columns = GrpColumns(layout->width, s, items->count);
    // The spare width is split evenly: 200 wide with 3 columns of 60 leaves 20, so side is 10 and
    // a row spans 10 to 190. A single item wider than the space makes side negative and sticks out
    // equally at both ends.
    const float side = (layout->width - (float)columns * s.x) / 2;
    FrameRect margins = {side, 0, layout->width - side, layout->height};
    for (uint32_t i = 0; i < items->count; ++i) {
        // Every multiple of columns except item 0 starts a new row. One item height comes off the
        // Y1 edge, and both side edges are set again because the row before was placed with the
        // same margins.
        if (i && i % columns == 0) {
            FrameMarginsShrink(s.y, FRAME_MARGINS_Y1, &margins);
            margins.x0 = side;
            margins.x1 = layout->width - side;
        }
        FrameMarginsParams p = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, s.x, s.y, 0, 0,
                                0, 0};
        FramePlaceInMargins(items->frames[i], 148, &margins, &p);
    }
}

// Has to take its item size and column count the same way as GrpArrange, or the height reported
// would not match the rows placed.
void GrpMeasureGrid(const CtlFrameListItems* items, const FrameMeasureMsg* m) {
    if (!items->count) {
        *m->size = {0, 0};
        return;
    }
    const Coord2f s = GrpItemSize(items);
    const uint32_t columns = GrpColumns(m->width, s, items->count);
    // Rounds up so that a part-filled last row counts: 10 items in 4 columns give (10 + 3) / 4 = 3
    // rows.
    const uint32_t rows = (items->count + columns - 1) / columns;
    *m->size = {(float)columns * s.x, (float)rows * s.y};
}

void GrpShowEntries(const GrpSkGroup& g) {
    if (const FrameId list = GrpEntries(g.frame))
        FrameShow(list, g.state ? 1 : 0);
}

void GrpCreate(GrpSkGroup* g, const SkillListGroupCreate* create) {
    const FrameId id = g->frame;
    if (create->title)
        g->title = create->title;
    g->sortCode = create->sortCode;
    // An untitled group gets no header child and asks for no decoded text, so decoded stays empty.
    // GrpUpdateHeader and GrpLayout both check whether the header is there.
    if (!g->title.empty()) {
        const FrameId header =
            FrameCreate(id, 0x300, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc, nullptr, nullptr);
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_STATE, g->state, 0);
        // The decoded title arrives as FRAME_MSG_TEXT_TAG under this key, and the language message
        // registered next makes the proc ask for it again.
        FrameTextCreateTag(id, g->title.c_str(), GrpTITLE_TAG_KEY);
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
    }
    const FrameId list = FrameCreate(id, GM_CTL_SKILL_LIST_GROUP_STYLE_ENTRIES, GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES,
                                     CtlFrameListProc, nullptr, nullptr);
    FramePushClass(list, CtlFrameListSelProc, 0);
    if (create->compare)
        CtlFrameListSetSortHandler(list, create->compare);
    // The state is still 0 here, so the entries stay hidden until SET_STATE arrives, even in a
    // group without a header.
    GrpShowEntries(*g);
    GrpUpdateHeader(*g);
}

// Adds one more copy of a skill. The list finds its children by code, so each copy needs a code of
// its own that still tells which skill it is.
void GrpAdd(GrpSkGroup* g, const SkillListEntry* entry) {
    const FrameId list = GrpEntries(g->frame);
    ASSERTMSG(entry && entry->skillId && entry->skillId < SKILL_LIST_CODE_LIMIT, "skillId < 0x10000");
    const uint32_t copy = SkillListGroupCopyCount(list, entry->skillId);
    // Copies beyond the code space would take another skill's code.
    if (copy >= SKILL_LIST_CODE_LIMIT) {
        LogMsg(LOG_WARNING, "Skill list: no room for another copy of skill %u", entry->skillId);
        return;
    }
    // The skill is the low part of the code and the copy number the high part. With the limit of
    // 0x10000 that the assertion names, the third copy of skill 5 is copy 2 and gets 0x20005.
    const int32_t code = (int32_t)(entry->skillId + copy * SKILL_LIST_CODE_LIMIT);
    // The group's own no-card style is handed down to the entry.
    const uint32_t styles = FrameTestStyles(g->frame, GM_CTL_SKILL_LIST_STYLE_NO_CARD);
    SkillListEntry copyOf = *entry;
    const FrameId item = CtlFrameListAddItem(list, styles, code, GmCtlSkListEntryProc, &copyOf);
    if (item) {
        // SET_AGENT and SET_VIEW reach only the entries present when they are sent, so a new entry
        // is given the current values here.
        FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT, g->agent, 0);
        FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW, g->view, 0);
    }
    ++g->count;
    GrpUpdateHeader(*g);
}

void GrpRemove(GrpSkGroup* g, uint32_t skill) {
    const FrameId list = GrpEntries(g->frame);
    // A skill outside the code range counts as having no copies, so it ends in the warning instead
    // of forming a code that belongs to another skill.
    const uint32_t copies = skill && skill < SKILL_LIST_CODE_LIMIT ? SkillListGroupCopyCount(list, skill) : 0;
    if (!copies) {
        LogMsg(LOG_WARNING, "Skill list: no copy of skill %u to remove", skill);
        return;
    }
    // The highest copy goes: of copies 0, 1 and 2 the code for copy 2 is sent. Taking a lower one
    // would leave a gap, and SkillListGroupCopyCount stops at the first gap.
    FrameSendMsg(list, 72, (uintptr_t)(skill + (copies - 1) * SKILL_LIST_CODE_LIMIT), 0);
    if (!FrameIsValid(g->frame))
        return;
    --g->count;
    ASSERTMSG(g->count >= 0, "m_entryCount >= 0");
    GrpUpdateHeader(*g);
}

// Works from the frame id and not from the group's state, because the parent's handler may destroy
// the group during the first notification.
void GrpReportSelection(FrameId id) {
    FrameNotify(id, GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECT_ME, 0, 0);
    if (!FrameIsValid(id) || FrameIsDestroying(id))
        return;
    const FrameId list = GrpEntries(id);
    // The selection is read after SELECT_ME has been handled, so a change made by the parent in
    // that call is respected. If nothing is selected by then, no SELECTED follows.
    const CtlFrameListSelection sel = list ? CtlFrameListTryGetSelection(list) : CtlFrameListSelection{};
    const FrameId item = sel.hasSelection ? FrameGetChild(list, sel.selectedCode) : 0;
    if (!item)
        return;
    SkillListEntry entry = {};
    FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, 0, (uintptr_t)&entry);
    // The entry is a local, so its pointer is good only during the notification.
    FrameNotify(id, GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECTED, 0, (uintptr_t)&entry);
}

void GrpSetView(GrpSkGroup* g, uint32_t view) {
    if (view > SKILL_LIST_VIEW_MODES) {
        LogMsg(LOG_WARNING, "Skill list: no view mode %u", view);
        return;
    }
    if (view == g->view)
        return;
    g->view = view;
    const FrameId list = GrpEntries(g->frame);
    // Entries are told of the mode before the layout is invalidated, so the measuring that follows
    // sees their new size.
    for (FrameId item : GrpItems(list))
        FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_VIEW, view, 0);
    const bool grid = view == SKILL_LIST_VIEW_LARGE || view == SKILL_LIST_VIEW_SMALL;
    // Icon modes swap in the grid functions and other modes clear both, leaving the list to its
    // own layout. The two must change together, since one places what the other measured.
    FrameSendMsg(list, 82, (uintptr_t)(grid ? GrpArrange : nullptr), 0);
    CtlFrameListSetMeasureFunc(list, grid ? GrpMeasureGrid : nullptr);
    FrameInvalidateLayout(list);
    FrameInvalidateLayout(g->frame);
}

// The return value matters for the drag questions: the parent's answer is passed back to the entry
// that asked. The other notifications return 0.
int32_t GrpOnNotify(GrpSkGroup* g, const FrameNotifyRec* n) {
    const FrameId id = g->frame;
    if (n->controlId == GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER) {
        // A click only asks the parent to toggle; the state changes when SET_STATE comes back, so
        // the parent decides which groups are open.
        if (n->notifyId == UI_GROUP_HEADER_NOTIFY_CLICKED)
            FrameNotify(id, GM_CTL_SKILL_LIST_GROUP_NOTIFY_TOGGLE, 0, 0);
        else if (n->notifyId == 7 && n->notifyData == 0)
            FrameNotify(id, GM_CTL_SKILL_LIST_GROUP_NOTIFY_RESORT, 0, 0);
        return 0;
    }
    if (n->controlId != GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES)
        return 0;
    switch (n->notifyId) {
        case CTLFRAMELIST_NOTIFY_SELECTED: GrpReportSelection(id); return 0;
        case CTLFRAMELIST_NOTIFY_DESELECTED: FrameNotify(id, GM_CTL_SKILL_LIST_GROUP_NOTIFY_CLEARED, 0, 0); return 0;
        case CTLFRAMELIST_NOTIFY_ITEM: {
            // The list wraps a notification from one of its items: notifyParam points to the
            // entry's own record, whose ids are the ones tested below.
            const auto* item = reinterpret_cast<const FrameNotifyRec*>(n->notifyParam);
            if (!item)
                return 0;
            if (item->notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE)
                return FrameNotify(id, GM_CTL_SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE, item->notifyData, item->notifyParam);
            if (item->notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_MAY_DRAG)
                return FrameNotify(id, GM_CTL_SKILL_LIST_GROUP_NOTIFY_MAY_DRAG, item->notifyData, item->notifyParam);
            // Stays inside the group: the list is sent the code of the entry concerned and the
            // parent hears nothing.
            if (item->notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_NAME)
                FrameSendMsg(GrpEntries(id), 81, (uintptr_t)item->controlId, 0);
            return 0;
        }
        default: return 0;
    }
}

// Serves both measuring and placing, so the two agree on the header, the indent and hidden
// entries. With measured set it only adds up heights; with null it places the children.
void GrpLayout(const GrpSkGroup& g, float width, float height, Coord2f* measured) {
    if (width == 0 || (height == 0 && !measured))
        return;
    const FrameId header = FrameGetChild(g.frame, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER);
    const FrameId list = GrpEntries(g.frame);
    const bool shown = list && FrameIsShown(list);
    if (measured) {
        Coord2f size = {0, 0}, max = {width, 0};
        float total = 0;
        if (header)
            total += FrameMeasure(&size, header, &max)->y;
        if (shown) {
            // Entries under a header are indented, so they are measured with less width: 200
            // offered leaves 190. This must match the shrink made when placing, as the width
            // decides how many grid columns fit.
            max.x = header ? std::max(0.0f, width - GrpENTRY_INDENT) : width;
            total += FrameMeasure(&size, list, &max)->y;
        }
        *measured = {width, total};
        return;
    }
    FrameRect margins = {0, 0, width, height};
    if (header)
        FramePlaceInMargins(header, 304, &margins, nullptr);
    // Hidden entries are neither measured nor placed, so a closed group is just as high as its
    // header.
    if (shown) {
        if (header)
            FrameMarginsShrink(GrpENTRY_INDENT, FRAME_MARGINS_X0, &margins);
        FramePlaceInMargins(list, 96, &margins, nullptr);
    }
}

}  // namespace

// Probes the codes of copy 0, 1, 2 and so on until one is missing, so the result is also the
// number of the next free copy. GrpAdd and GrpRemove both depend on the copies having no gaps.
uint32_t SkillListGroupCopyCount(FrameId entries, uint32_t skill) {
    if (!entries || !skill || skill >= SKILL_LIST_CODE_LIMIT)
        return 0;
    uint32_t copies = 0;
    while (copies < SKILL_LIST_CODE_LIMIT &&
           FrameGetChild(entries, (int32_t)(skill + copies * SKILL_LIST_CODE_LIMIT)))
        ++copies;
    return copies;
}

int32_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& g = *reinterpret_cast<GrpSkGroup**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!g, "!obj");
        // The create message carries a pointer to the parameter pointer, hence the double step.
        const auto* create = first ? *reinterpret_cast<const SkillListGroupCreate* const*>(first) : nullptr;
        ASSERTMSG(create, "createParam");
        // Stored in the slot before the children are built, so that a message reaching the group
        // during GrpCreate finds its state.
        g = new GrpSkGroup{hdr->frameId, 0, {}, {}, 0, 0, (uint32_t)-1, SKILL_LIST_VIEW_MODES};
        GrpCreate(g, create);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The default handler runs first, so the state still exists for messages that arrive while
        // it works.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete g;
        g = nullptr;
        return result;
    }
    if (!g)
        return FrameDefProc(hdr, first, second);
    const FrameId list = GrpEntries(hdr->frameId);
    switch (hdr->msgId) {
        case GM_CTL_SKILL_LIST_GROUP_MSG_DESELECT:
            if (list)
                CtlFrameListClearSelection(list);
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_SELECT: {
            // Picks the first shown item only when nothing is selected; an existing selection is
            // kept.
            if (!list || CtlFrameListTryGetSelection(list).hasSelection)
                return 0;
            int32_t code = 0;
            FrameId item = 0;
            CtlFrameListGetShownItem(list, CTLFRAMELIST_FIRST, 0, &item, &code);
            if (item)
                CtlFrameListSelectItem(list, code);
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_ADD: GrpAdd(g, reinterpret_cast<const SkillListEntry*>(first)); return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_REMOVE: GrpRemove(g, (uint32_t)first); return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_IS_EMPTY:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = !list || CtlFrameListIsEmpty(list);
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_TITLE:
            // The pointer leads into decoded, so it lasts only until the title is decoded again or
            // the group is destroyed.
            if (second)
                *reinterpret_cast<const char16_t**>(second) = g->decoded.c_str();
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_SELECTION: {
            auto* out = reinterpret_cast<SkillListEntry*>(second);
            if (!out)
                return 0;
            *out = {};
            const CtlFrameListSelection sel = list ? CtlFrameListTryGetSelection(list) : CtlFrameListSelection{};
            if (const FrameId item = sel.hasSelection ? FrameGetChild(list, sel.selectedCode) : 0)
                FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, 0, (uintptr_t)out);
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_COUNT:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = SkillListGroupCopyCount(list, (uint32_t)first);
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_ENTRIES: {
            auto* out = reinterpret_cast<std::vector<SkillListEntry>*>(second);
            for (FrameId item : GrpItems(list)) {
                SkillListEntry entry = {};
                FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, 0, (uintptr_t)&entry);
                // Appends, so whatever the caller's vector already holds stays in front.
                if (out)
                    out->push_back(entry);
            }
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = g->sortCode;
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_SELECT_SKILL: {
            const uint32_t skill = (uint32_t)first;
            // The bare skill number is the code of copy 0, which is present whenever the skill has
            // any copy.
            if (list && skill && skill < SKILL_LIST_CODE_LIMIT && FrameGetChild(list, (int32_t)skill)) {
                CtlFrameListSelectItem(list, (int32_t)skill);
                if (FrameIsValid(hdr->frameId))
                    FrameNotify(hdr->frameId, GM_CTL_SKILL_LIST_GROUP_NOTIFY_SELECT_ME, 0, 0);
            }
            return 0;
        }
        case GM_CTL_SKILL_LIST_GROUP_MSG_SET_AGENT:
            if ((uint32_t)first != g->agent) {
                g->agent = (uint32_t)first;
                for (FrameId item : GrpItems(list))
                    FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT, g->agent, 0);
            }
            return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW: GrpSetView(g, (uint32_t)first); return 0;
        case GM_CTL_SKILL_LIST_GROUP_MSG_SET_STATE: {
            const uint32_t state = first ? 1 : 0;
            if (state == g->state)
                return 0;
            g->state = state;
            if (const FrameId header = FrameGetChild(hdr->frameId, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER))
                FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_STATE, state, 0);
            // Visibility changes before the layout is redone, because GrpLayout asks the list
            // whether it is shown.
            GrpShowEntries(*g);
            FrameInvalidateLayout(hdr->frameId);
            FrameUpdateLayout(hdr->frameId);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Control ids 0 and 1 name the header and the list only among direct children; a
            // deeper frame may carry the same ids, so the parent is checked.
            if (n && n->notifyId >= FRAME_NOTIFY_EX && FrameGetParent(n->frameId) == hdr->frameId)
                return GrpOnNotify(g, n);
            break;
        }
        case FRAME_MSG_TEXT_TAG: {
            const auto* tag = reinterpret_cast<const FrameTextTagMsg*>(first);
            if (!tag || tag->key != GrpTITLE_TAG_KEY)
                break;
            g->decoded = tag->text ? tag->text : u"";
            // The parent orders groups by the decoded title, so it is told whenever that text
            // arrives or changes language.
            FrameNotify(hdr->frameId, GM_CTL_SKILL_LIST_GROUP_NOTIFY_RESORT, 0, 0);
            return 0;
        }
        case FRAME_MSG_LANGUAGE:
            // Only asks for a new decoding; the old text stays in decoded until the text tag
            // message replaces it.
            if (!g->title.empty())
                FrameTextCreateTag(hdr->frameId, g->title.c_str(), GrpTITLE_TAG_KEY);
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            GrpLayout(*g, m->width, m->height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            GrpLayout(*g, m->width, m->height, m->size);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
