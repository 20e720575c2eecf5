// The quest list: the groups of the log, by sort code and then by title,
// with one selected entry across all of them.
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "ui/game/quest/questlog.h"

namespace {

// Returns a snapshot, so a caller such as Remove can destroy children while it walks the result.
// Children already being destroyed are left out and so never counted or messaged.
std::vector<FrameId> Children(FrameId parent) {
    std::vector<FrameId> out;
    if (!parent)
        return out;
    for (FrameId f = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); f;
         f = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, f))
        if (!FrameIsDestroying(f))
            out.push_back(f);
    return out;
}

// Nonzero when group a belongs after group b.
int CompareGroups(FrameId a, FrameId b) {
    // The defaults stand in when a group does not answer. Titles are asked for only on equal sort
    // codes: code 2 goes after code 1 whatever the titles say, while two groups of code 3 are
    // ordered by title.
    uint32_t ka = 0, kb = 0;
    const char16_t *ta = u"", *tb = u"";
    FrameSendMsg(a, QUEST_GROUP_MSG_GET_SORT, 0, (uintptr_t)&ka);
    FrameSendMsg(b, QUEST_GROUP_MSG_GET_SORT, 0, (uintptr_t)&kb);
    if (ka != kb)
        return ka > kb;
    FrameSendMsg(a, QUEST_GROUP_MSG_GET_TITLE, 0, (uintptr_t)&ta);
    FrameSendMsg(b, QUEST_GROUP_MSG_GET_TITLE, 0, (uintptr_t)&tb);
    return StrCmp(ta ? ta : u"", tb ? tb : u"") > 0;
}

FrameId Groups(FrameId list) {
    return FrameGetChild(list, QUEST_LIST_CHILD_GROUPS);
}

// Sums over all groups, because QUEST_LOG_ENTRIES_MAX bounds the whole list and not a single
// group.
uint32_t EntryCount(FrameId groups) {
    uint32_t count = 0;
    for (FrameId group : Children(groups))
        count += (uint32_t)Children(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES)).size();
    return count;
}

// The quest must already have passed the QUEST_ENTRY_ID_END test, since QuestEntryKey asserts on
// larger ids. Only the group the quest belongs to now is searched.
bool Held(FrameId groups, const QuestGroupInfo& info, QuestTag tag) {
    const FrameId group = FrameGetChild(groups, (int32_t)info.key);
    const FrameId entries = group ? FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES) : 0;
    return entries && FrameGetChild(entries, QuestEntryKey(tag));
}

// False only when the bound refused the entry (the caller tells).
bool Add(FrameId groups, QuestTag tag) {
    if (tag.questType == QUEST_TYPE_CHALLENGE && tag.challengeCode >= QUEST_ENTRY_ID_END) {
        LogMsg(LOG_WARNING, "Quest log: quest %u cannot be listed", tag.challengeCode);
        // True here means "not full", so a caller that is enumerating quests carries on with the
        // next one.
        return true;
    }
    QuestGroupInfo info;
    // Duplicates leave before the bound is tested, so adding a listed quest again to a full list
    // is not reported as full.
    if (!QuestGroupOf(tag, &info) || Held(groups, info, tag))
        return true;
    if (EntryCount(groups) >= QUEST_LOG_ENTRIES_MAX)
        return false;
    // The first entry of a group creates it, with the group key as its item code. The create
    // record points into info.title, which outlives the call.
    FrameId group = FrameGetChild(groups, (int32_t)info.key);
    if (!group) {
        QuestGroupCreate create = {info.title.c_str(), info.sortCode};
        group = CtlFrameListAddItem(groups, 0, (int32_t)info.key, QuestEntryGroupProc, &create);
    }
    if (group)
        FrameSendMsg(group, QUEST_GROUP_MSG_ADD, (uintptr_t)&tag, 0);
    return true;
}

void Remove(FrameId groups, QuestTag tag) {
    // Every group is asked, rather than the one QuestGroupOf would name, because that needs the
    // quest's info and a removed quest may no longer have any.
    for (FrameId group : Children(groups)) {
        FrameSendMsg(group, QUEST_GROUP_MSG_REMOVE, (uintptr_t)&tag, 0);
        uint32_t empty = 0;
        // The group is checked again after the message. If it is no longer valid, empty stays 0
        // and no removal is sent for it.
        if (FrameIsValid(group))
            FrameSendMsg(group, QUEST_GROUP_MSG_IS_EMPTY, 0, (uintptr_t)&empty);
        if (empty)
            FrameSendMsg(groups, 72, (uintptr_t)FrameGetCode(group), 0);  // the frame list's removal
    }
}

// Takes two steps: the frame list knows which group is selected, and that group knows which of its
// entries is. Without either the answer is QUEST_TAG_NONE.
QuestTag Selection(FrameId groups) {
    QuestTag tag = QUEST_TAG_NONE;
    const CtlFrameListSelection sel = groups ? CtlFrameListTryGetSelection(groups) : CtlFrameListSelection{};
    if (const FrameId group = sel.hasSelection ? FrameGetChild(groups, sel.selectedCode) : 0)
        FrameSendMsg(group, QUEST_GROUP_MSG_GET_SELECTION, 0, (uintptr_t)&tag);
    return tag;
}

// Selecting goes through the group that holds the entry; clearing goes straight to the frame list.
// A quest that has no group, or whose group is not in the list, leaves the selection as it was.
void Select(FrameId groups, QuestTag tag) {
    if (tag.questType == QUEST_TYPE_NONE) {
        CtlFrameListClearSelection(groups);
        return;
    }
    QuestGroupInfo info;
    const FrameId group = QuestGroupOf(tag, &info) ? FrameGetChild(groups, (int32_t)info.key) : 0;
    if (!group) {
        LogMsg(LOG_WARNING, "Quest log: no group listing quest %u to select", tag.challengeCode);
        return;
    }
    FrameSendMsg(group, QUEST_GROUP_MSG_SELECT, (uintptr_t)&tag, 0);
}

// Turns what a group reports into the list's own notices, so the dialog deals with tags and never
// with groups.
void OnGroupNotify(FrameId id, FrameId groups, const FrameNotifyRec* n) {
    switch (n->notifyId) {
        case QUEST_GROUP_NOTIFY_CLEARED: FrameNotify(id, QUEST_LIST_NOTIFY_CLEARED, 0, 0); return;
        case QUEST_GROUP_NOTIFY_SELECTED:
            if (n->notifyParam) {
                // The tag is copied first, so the notice carries a pointer to storage that lasts
                // until FrameNotify returns, whatever happens to the entry meanwhile.
                QuestTag tag = *reinterpret_cast<const QuestTag*>(n->notifyParam);
                FrameNotify(id, QUEST_LIST_NOTIFY_SELECTED, 0, (uintptr_t)&tag);
            }
            return;
        case QUEST_GROUP_NOTIFY_RESORT:
            // The group may have gone by the time its notice is handled, so its code is looked up
            // before the re-sort is requested.
            if (FrameGetChild(groups, n->controlId))
                FrameSendMsg(groups, 81, (uintptr_t)n->controlId, 0);  // the frame list's re-sort of one
            return;
        default: return;
    }
}

}  // namespace

int32_t QuestListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The groups' frame list is made here, before any QUEST_LIST_MSG_ADD can arrive, and gets
        // its sort handler while it is still empty.
        const FrameId groups = FrameCreate(id, 0x300, QUEST_LIST_CHILD_GROUPS, CtlFrameListProc, nullptr, nullptr);
        FramePushClass(groups, CtlFrameListSelProc, 0);
        CtlFrameListSetSortHandler(groups, CompareGroups);
        return FrameDefProc(hdr, first, second);
    }
    const FrameId groups = Groups(id);
    switch (hdr->msgId) {
        case QUEST_LIST_MSG_ADD: {
            // A missing tag or missing frame list counts as added, so the caller sees "full" only
            // when Add hit the bound.
            const bool added = !first || !groups || Add(groups, *reinterpret_cast<const QuestTag*>(first));
            if (second)
                *reinterpret_cast<uint32_t*>(second) = added ? 0 : 1;
            FrameInvalidateLayout(id);
            return 0;
        }
        case QUEST_LIST_MSG_GET_SELECTION:
            if (second)
                *reinterpret_cast<QuestTag*>(second) = Selection(groups);
            return 0;
        case QUEST_LIST_MSG_REMOVE:
            if (first && groups)
                Remove(groups, *reinterpret_cast<const QuestTag*>(first));
            FrameInvalidateLayout(id);
            return 0;
        case QUEST_LIST_MSG_SELECT:
            if (first && groups)
                Select(groups, *reinterpret_cast<const QuestTag*>(first));
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Only notices from the frame list itself are taken. An item notice wraps the group's
            // own record in notifyParam, which is unpacked here; other notices from the frame list
            // end here with 0.
            if (n && n->controlId == QUEST_LIST_CHILD_GROUPS && FrameGetParent(n->frameId) == id) {
                if (n->notifyId == CTLFRAMELIST_NOTIFY_ITEM && n->notifyParam)
                    OnGroupNotify(id, groups, reinterpret_cast<const FrameNotifyRec*>(n->notifyParam));
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            FrameRect margins = {0, 0, m->width, m->height};
            if (groups)
                FramePlaceInMargins(groups, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // The width is passed through unchanged and only the height comes from the groups, so
            // without a frame list the height is 0.
            const Coord2f max = {m->width, 0};
            Coord2f size = {0, 0};
            if (groups)
                FrameMeasure(&size, groups, &max);
            *m->size = {m->width, size.y};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
