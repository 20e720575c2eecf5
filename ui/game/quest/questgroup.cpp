// A group of the quest list: a header that opens and closes it over a
// selectable list of entries, guide quests first, then by name.
#include <algorithm>
#include <string>

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "ui/controls/uictlgroupheader.h"
#include "ui/game/quest/questlog.h"

namespace {

// Marks the title's decoding request, so that its answer can be told from other text tags sent to
// the group.
constexpr uint32_t TITLE_TAG_KEY = 1;

// Owned through the frame's parameter slot from create to destroy. The coded title is also the key
// under which the expanded state is remembered.
struct Group {
    std::u16string title;    // coded
    std::u16string decoded;  // as shown, for the list's order
    uint32_t sortCode;
};

FrameId Entries(FrameId group) {
    return FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
}

// Copies the text out before the array goes away; a name that isn't decoded yet comes back empty
// and sorts first among its kind.
std::u16string EntryName(FrameId entry) {
    TArray<char16_t> name;
    FrameSendMsg(entry, QUEST_ENTRY_MSG_GET_NAME, 0, (uintptr_t)&name);
    return name.Count() && name.Ptr() ? name.Ptr() : u"";
}

// Nonzero when a belongs after b: guides first, then by name.
int CompareEntries(FrameId a, FrameId b) {
    // Both start at 0, so an entry that gives no answer counts as no guide.
    uint32_t ga = 0, gb = 0;
    FrameSendMsg(a, QUEST_ENTRY_MSG_IS_GUIDE, 0, (uintptr_t)&ga);
    FrameSendMsg(b, QUEST_ENTRY_MSG_IS_GUIDE, 0, (uintptr_t)&gb);
    if (ga != gb)
        return gb > ga;
    return StrCmp(EntryName(a).c_str(), EntryName(b).c_str()) > 0;
}

QuestTag TagOfEntry(FrameId entry) {
    QuestTag tag = QUEST_TAG_NONE;
    if (entry)
        FrameSendMsg(entry, QUEST_ENTRY_MSG_GET_TAG, 0, (uintptr_t)&tag);
    return tag;
}

// The list knows only the selected code, so the tag is fetched from the child with that code. No
// list or no selection gives QUEST_TAG_NONE.
QuestTag Selected(FrameId group) {
    const FrameId list = Entries(group);
    const CtlFrameListSelection sel = list ? CtlFrameListTryGetSelection(list) : CtlFrameListSelection{};
    return sel.hasSelection ? TagOfEntry(FrameGetChild(list, sel.selectedCode)) : QUEST_TAG_NONE;
}

void ShowEntries(FrameId id, bool expanded) {
    if (const FrameId list = Entries(id))
        FrameShow(list, expanded ? 1 : 0);
    // A hidden list takes up no height, so showing or hiding it changes the group's size.
    FrameInvalidateLayout(id);
}

void Create(FrameId id, Group* g) {
    const FrameId header = FrameCreate(id, 0x300, QUEST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc, nullptr, nullptr);
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_TEXT, (uintptr_t)g->title.c_str(), 0);
    // Asks for the title in decoded form; the result comes back as FRAME_MSG_TEXT_TAG under this
    // key.
    FrameTextCreateTag(id, g->title.c_str(), TITLE_TAG_KEY);
    const FrameId list = FrameCreate(id, 0x300, QUEST_GROUP_CHILD_ENTRIES, CtlFrameListProc, nullptr, nullptr);
    // Selection is a class pushed on top of the plain list; the selection calls made elsewhere on
    // this list rely on it.
    FramePushClass(list, CtlFrameListSelProc, 0);
    CtlFrameListSetSortHandler(list, CompareEntries);
    const bool expanded = QuestGroupIsExpanded(g->title.c_str());
    // The header's state and the list's visibility are separate and must be set together, here and
    // on a click.
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_STATE, expanded ? 1 : 0, 0);
    ShowEntries(id, expanded);
}

// Adding a quest the group already holds does nothing, so callers may repeat it.
void GroupAdd(FrameId id, QuestTag tag) {
    const FrameId list = Entries(id);
    // Worked out before the list is looked at, so a tag that is neither mission nor challenge is
    // fatal here and never reaches the choice of procedure below.
    const int32_t code = QuestEntryKey(tag);
    if (!list || FrameGetChild(list, code))
        return;
    const FrameProc proc = tag.questType == QUEST_TYPE_CHALLENGE ? QuestChallengeEntryProc : QuestMissionEntryProc;
    // The tag is this function's own copy and is gone after it returns; the entry copies it while
    // handling its create message.
    CtlFrameListAddItem(list, 0, code, proc, &tag);
    FrameInvalidateLayout(id);
}

void OnNotify(FrameId id, Group* g, const FrameNotifyRec* n) {
    if (n->controlId == QUEST_GROUP_CHILD_HEADER) {
        if (n->notifyId == UI_GROUP_HEADER_NOTIFY_CLICKED) {
            // The click carries the wanted state. The group applies it to header and list, updates
            // the layout at once and then stores it under the coded title.
            const bool expanded = n->notifyData != 0;
            FrameSendMsg(n->frameId, UI_GROUP_HEADER_MSG_SET_STATE, expanded ? 1 : 0, 0);
            ShowEntries(id, expanded);
            FrameUpdateLayout(id);
            QuestGroupSetExpanded(g->title.c_str(), expanded);
        } else if (n->notifyId == 7 && n->notifyData == 0) {
            FrameNotify(id, QUEST_GROUP_NOTIFY_RESORT, 0, 0);
        }
        return;
    }
    if (n->controlId != QUEST_GROUP_CHILD_ENTRIES)
        return;
    const FrameId list = n->frameId;
    switch (n->notifyId) {
        case CTLFRAMELIST_NOTIFY_ITEM: {
            // The list wraps an entry's notification in its own, and the inner record's control id
            // is the entry's code in the list.
            const auto* item = reinterpret_cast<const FrameNotifyRec*>(n->notifyParam);
            if (item && item->notifyId == QUEST_ENTRY_NOTIFY_NAME_CHANGED)
                FrameSendMsg(list, 81, (uintptr_t)item->controlId, 0);  // the frame list's re-sort of one
            return;
        }
        case CTLFRAMELIST_NOTIFY_DESELECTED: {
            // The old entry may already be on its way out.
            const FrameId entry = FrameGetChild(list, (int32_t)n->notifyData);
            // An entry that is already gone gives QUEST_TAG_NONE, so the parent still hears that
            // the selection was cleared.
            QuestTag tag = entry ? TagOfEntry(entry) : QUEST_TAG_NONE;
            FrameNotify(id, QUEST_GROUP_NOTIFY_CLEARED, 0, (uintptr_t)&tag);
            return;
        }
        case CTLFRAMELIST_NOTIFY_SELECTED: {
            // The tag is read before the first notice, because handling that notice may change the
            // selection or destroy the group; hence also the check before the second.
            QuestTag tag = TagOfEntry(FrameGetChild(list, (int32_t)n->notifyData));
            FrameNotify(id, QUEST_GROUP_NOTIFY_SELECT_ME, 0, 0);
            if (FrameIsValid(id) && !FrameIsDestroying(id))
                FrameNotify(id, QUEST_GROUP_NOTIFY_SELECTED, 0, (uintptr_t)&tag);
            return;
        }
        default: return;
    }
}

// Measures when measured is set and places otherwise. A collapsed list is left out of both, so a
// closed group is just its header.
void Layout(FrameId id, float width, float height, Coord2f* measured) {
    const FrameId header = FrameGetChild(id, QUEST_GROUP_CHILD_HEADER);
    const FrameId list = Entries(id);
    const bool shown = list && FrameIsShown(list);
    if (measured) {
        Coord2f size = {0, 0};
        const Coord2f max = {width, 0};
        // The header counts for at least UI_GROUP_HEADER_HEIGHT. If that were 20, a header
        // measuring 16 over a shown list of 60 would give 80.
        float total = header ? std::max(UI_GROUP_HEADER_HEIGHT, FrameMeasure(&size, header, &max)->y) : 0;
        if (shown)
            total += FrameMeasure(&size, list, &max)->y;
        *measured = {width, total};
        return;
    }
    FrameRect margins = {0, 0, width, height};
    if (header) {
        FrameMarginsParams p = {FrameMarginsParams::INPUT_HEIGHT, 0, UI_GROUP_HEADER_HEIGHT, 0, 0, 0, 0};
        // Placing the header also takes its height out of the margins, so the list below fills
        // only what is left; the header must therefore come first.
        FramePlaceInMargins(header, FRAME_MARGINS_Y1 | FRAME_MARGINS_FILL_X | FRAME_MARGINS_CONSUME_Y, &margins, &p);
    }
    if (shown)
        FramePlaceInMargins(list, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
}

}  // namespace

int32_t QuestEntryGroupProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& g = *reinterpret_cast<Group**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!g, "!*hdr.param");
        // The argument points to a slot holding the create parameter's pointer. The title must not
        // be null, since a string is built from it.
        const auto* create = first ? *reinterpret_cast<const QuestGroupCreate* const*>(first) : nullptr;
        ASSERTMSG(create && create->title, "createParam");
        // The title is copied, so the creator's string may go away afterwards. The decoded form
        // stays empty until its text tag arrives.
        g = new Group{create->title, {}, create->sortCode};
        Create(id, g);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The children are torn down under default handling and may still notify the group, so its
        // state is freed only afterwards.
        const int32_t result = FrameDefProc(hdr, first, second);
        delete g;
        g = nullptr;
        return result;
    }
    if (!g)
        return FrameDefProc(hdr, first, second);
    const FrameId list = Entries(id);
    switch (hdr->msgId) {
        case QUEST_GROUP_MSG_CLEAR_SELECTION:
            if (list)
                CtlFrameListClearSelection(list);
            return 0;
        case QUEST_GROUP_MSG_SELECT_FIRST: {
            // An existing selection stands; this only fills in when nothing is selected.
            if (!list || CtlFrameListTryGetSelection(list).hasSelection)
                return 0;
            FrameId item = 0;
            int32_t code = 0;
            CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &item, &code);
            // The item stays 0 when the list is empty, and then nothing is selected or notified.
            if (item) {
                CtlFrameListSelectItem(list, code);
                // Selecting sends notices to the parent, which may destroy the group meanwhile.
                // The selection is then read again, as those notices may also have changed it.
                if (FrameIsValid(id) && !FrameIsDestroying(id)) {
                    QuestTag tag = Selected(id);
                    FrameNotify(id, QUEST_GROUP_NOTIFY_SELECTED, 0, (uintptr_t)&tag);
                }
            }
            return 0;
        }
        case QUEST_GROUP_MSG_ADD:
            if (first)
                GroupAdd(id, *reinterpret_cast<const QuestTag*>(first));
            return 0;
        case QUEST_GROUP_MSG_IS_EMPTY:
            // A group without a list counts as empty.
            if (second)
                *reinterpret_cast<uint32_t*>(second) = !list || CtlFrameListIsEmpty(list);
            return 0;
        case QUEST_GROUP_MSG_GET_TITLE:
            if (second)
                *reinterpret_cast<const char16_t**>(second) = g->decoded.c_str();
            return 0;
        case QUEST_GROUP_MSG_GET_SELECTION:
            if (second)
                *reinterpret_cast<QuestTag*>(second) = Selected(id);
            return 0;
        case QUEST_GROUP_MSG_GET_SORT:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = g->sortCode;
            return 0;
        case QUEST_GROUP_MSG_REMOVE:
            if (first && list) {
                const int32_t code = QuestEntryKey(*reinterpret_cast<const QuestTag*>(first));
                // Checked first so that a quest the group doesn't hold leaves both the list and
                // the layout alone.
                if (FrameGetChild(list, code)) {
                    FrameSendMsg(list, 72, (uintptr_t)code, 0);  // the frame list's removal
                    FrameInvalidateLayout(id);
                }
            }
            return 0;
        case QUEST_GROUP_MSG_SELECT:
            if (first && list) {
                const int32_t code = QuestEntryKey(*reinterpret_cast<const QuestTag*>(first));
                // A quest held by no entry here is passed over without a notice.
                if (!FrameGetChild(list, code))
                    return 0;
                CtlFrameListSelectItem(list, code);
                if (FrameIsValid(id) && !FrameIsDestroying(id))
                    FrameNotify(id, QUEST_GROUP_NOTIFY_SELECT_ME, 0, 0);
            }
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Takes only extended notices from direct children, the header and the list; the rest
            // goes to default handling.
            if (n && n->notifyId >= FRAME_NOTIFY_EX && FrameGetParent(n->frameId) == id) {
                OnNotify(id, g, n);
                return 0;
            }
            break;
        }
        case FRAME_MSG_TEXT_TAG: {
            const auto* tag = reinterpret_cast<const FrameTextTagMsg*>(first);
            if (!tag || tag->key != TITLE_TAG_KEY)
                break;
            // A null text is stored as an empty string. The parent is told either way, because its
            // order of groups may depend on the title.
            g->decoded = tag->text ? tag->text : u"";
            FrameNotify(id, QUEST_GROUP_NOTIFY_RESORT, 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            Layout(id, m->width, m->height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // Passing the size pointer selects the measuring branch, whereas the layout message
            // passes null and places the children.
            Layout(id, m->width, m->height, m->size);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
