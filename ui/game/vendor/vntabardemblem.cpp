/*
 * Lets the player choose one emblem from a list that holds an entry for each valid emblem index. A
 * click travels from the entry through the list to the picker, which moves the mark from the old
 * entry to the new one and notifies its own parent. The picker's record decides which emblem is
 * chosen; the entries hold a flag that follows it. An emblem's index serves as list item code,
 * entry value and tabard word alike, so no mapping is needed between them.
 */
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "const/constprog.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "ui/game/vendor/vntabard.h"

namespace {

struct VnTabardEmblem {
    FrameId frame;
    // Equal to the number of valid emblems while none is chosen.
    uint32_t selected;
};

FrameId List(const VnTabardEmblem* self) {
    return FrameGetChild(self->frame, VN_EMBLEM_LIST);
}

// Moves the mark by switching the old entry off first and the new one on second. The order matters
// when both are the same: choosing 3 while 3 is chosen sends 0 and then 1, which leaves it marked.
// An index out of range changes nothing.
void Select(VnTabardEmblem* self, uint32_t emblem) {
    uint32_t count = ConstGuildGetValidEmblemCount();
    if (emblem >= count)
        return;
    FrameId list = List(self);
    // At the start selected equals the count, and there is no entry to switch off.
    if (self->selected < count)
        FrameSendMsg(CtlFrameListGetItemFrameId(list, (int32_t)self->selected), VN_EMBLEM_ENTRY_MSG_SELECTED, 0, 0);
    self->selected = emblem;
    FrameSendMsg(CtlFrameListGetItemFrameId(list, (int32_t)emblem), VN_EMBLEM_ENTRY_MSG_SELECTED, 1, 0);
}

void Create(VnTabardEmblem* self, const uint32_t* cape) {
    FrameId list = FrameCreate(self->frame, 0xa000, VN_EMBLEM_LIST, CtlFrameListProc, nullptr, u"Emblems");
    uint32_t count = ConstGuildGetValidEmblemCount();
    for (uint32_t emblem = 0; emblem < count; ++emblem) {
        // The entry reads the index through this pointer while it is created and keeps a copy, so
        // the loop's local is enough.
        uint32_t param = emblem;
        CtlFrameListAddItem(list, 0, (int32_t)emblem, VnGuildTabardEmblemEntryProc, &param);
    }
    // Without a valid cape no entry is marked until a click, a randomize or a read message chooses
    // one.
    if (cape && VnTabardCapeIsValid(cape))
        Select(self, cape[VN_TABARD_EMBLEM]);
    FrameApplyForm(self->frame, u"VnGuildTabardEmblem");
}

struct VnEmblemEntry {
    uint32_t emblem;
    bool selected;
};

}  // namespace

int32_t VnGuildTabardEmblemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnTabardEmblem*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!self, "!*hdr.param");
            self = new VnTabardEmblem{hdr->frameId, ConstGuildGetValidEmblemCount()};
            *hdr->param = self;
            Create(self, first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
            break;
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case VN_PICKER_MSG_RANDOMIZE:
            if (self) {
                uint32_t count = ConstGuildGetValidEmblemCount();
                // With 10 emblems, a draw of 9 while 9 is chosen becomes (9 + 1) % 10 = 0. With a
                // single emblem, (0 + 1) % 1 gives 0 again.
                uint32_t r = RandomGet() % count;
                // Never the emblem already chosen, where there is another.
                if (r == self->selected)
                    r = (r + 1) % count;
                Select(self, r);
            }
            return 0;
        // While no emblem is chosen, the word is written as 0 instead of the out-of-range count.
        case VN_PICKER_MSG_WRITE: {
            auto* tabard = reinterpret_cast<uint32_t*>(first);
            ASSERTMSG(tabard, "tabard");
            if (self)
                tabard[VN_TABARD_EMBLEM] = self->selected < ConstGuildGetValidEmblemCount() ? self->selected : 0;
            return 0;
        }
        case VN_PICKER_MSG_READ: {
            const auto* tabard = reinterpret_cast<const uint32_t*>(first);
            // A null or out-of-range tabard keeps the present choice, whereas the colour picker
            // falls back to its defaults.
            if (self && tabard && VnTabardCapeIsValid(tabard))
                Select(self, tabard[VN_TABARD_EMBLEM]);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (!self || rec->controlId != VN_EMBLEM_LIST || rec->notifyId != CTLFRAMELIST_NOTIFY_ITEM)
                break;
            // Two records are nested here: the outer one comes from the list, the inner one, in
            // its notifyParam, from the entry that was clicked.
            const auto* entry = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
            if (!entry || entry->notifyId != VN_EMBLEM_ENTRY_NOTIFY_CLICK)
                break;
            uint32_t index = (uint32_t)entry->controlId;
            ASSERTMSG(index < ConstGuildGetValidEmblemCount(), "index < ConstGuildGetValidEmblemCount()");
            Select(self, index);
            FrameNotify(hdr->frameId, VN_PICKER_NOTIFY_CHANGED, 0, 0);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// One emblem. Its picture (the emblem's texture between the frame images)
// comes with the guild emblem art; the entry keeps its emblem and whether
// it is chosen, and a click chooses it.
int32_t VnGuildTabardEmblemEntryProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnEmblemEntry*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* emblem = first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr;
            ASSERTMSG(emblem, "msg.createParam");
            ASSERTMSG(ConstGuildGetEmblem(*emblem), "fileId");
            *hdr->param = new VnEmblemEntry{*emblem, false};
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        // Stores the flag without notifying, so marking an entry from Select cannot come back as
        // another click.
        case VN_EMBLEM_ENTRY_MSG_SELECTED:
            if (self)
                self->selected = first != 0;
            return 0;
        case VN_EMBLEM_ENTRY_MSG_IS_SELECTED:
            return self && self->selected ? 1 : 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // The entry does not mark itself; it reports the click, and the picker answers with
            // the selected message.
            if (self && m && m->button == 0)
                FrameNotify(hdr->frameId, VN_EMBLEM_ENTRY_NOTIFY_CLICK, self->emblem, 0);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
