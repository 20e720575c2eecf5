// Frame procedures and messages: the class stack, dispatch, notifications,
// broadcasts and the class-level messages. Any handler may destroy any frame;
// every loop re-checks the frame's id after a call.
#include <unordered_map>

#include "engine/frame/frint.h"

// Delivers messages to a frame through its stack of procedures, where index 0 is the base class
// and the highest index the most derived one. Building a frame asks each class for its base, then
// sends CREATE from base to derived; destruction runs the other way. An ordinary message enters at
// the topmost dispatchable class and reaches lower ones only when a handler calls FrameDefProc,
// which continues from the index kept in the header. Broadcasts go through registrations linked
// both into a list per message and into their frame's own list, so deleting one takes it out of
// both.
struct FrameBroadcastReg {
    Frame* frame;
    uint32_t id;
    TLink entryLink;
    TLink frameLink;
};

namespace {

struct BroadcastEntry {
    uint32_t id;
    TListDeclare<FrameBroadcastReg, &FrameBroadcastReg::entryLink> regs;
};

// Every procedure ever pushed, by address; frames whose message part exists.
TArray<FrameProc> s_classRegistry;
// Raised by FrameMsgFrameBorn and lowered by FrameMsgTearDown; reaching zero unregisters the
// classes.
uint32_t s_liveFrames;
// Entries live to the end of the process, past static destruction.
auto& s_broadcasts = *new std::unordered_map<uint32_t, BroadcastEntry*>;

// Compared as integers because the language gives unrelated function pointers no dependable order,
// and the binary search needs one.
bool ProcLess(FrameProc l, FrameProc r) {
    return (uintptr_t)l < (uintptr_t)r;
}

// The header carries frame id 0 and no param, so a procedure must not look for per-frame data
// while handling these messages.
int32_t SendClassLevel(FrameProc proc, uint32_t msgId) {
    ASSERTMSG(proc, "proc");
    FrameMsgHdr hdr = {0, msgId, nullptr, 0, 0, 0};
    return proc(&hdr, 0, 0);
}

void RegisterClass(FrameProc proc) {
    uint32_t lo = 0, hi = s_classRegistry.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (ProcLess(s_classRegistry[mid], proc))
            lo = mid + 1;
        else
            hi = mid;
    }
    // A known procedure is not announced again, so CLASS_REGISTERED arrives once until the
    // registry is cleared.
    if (lo < s_classRegistry.Count() && s_classRegistry[lo] == proc)
        return;
    // Add only makes room at the end; Move then shifts the tail up to free slot lo. With three
    // entries and lo = 1, the count becomes 4 and 4 - 1 - 1 = 2 entries move from 1 to 2.
    s_classRegistry.Add(proc);
    s_classRegistry.Move(lo + 1, lo, s_classRegistry.Count() - 1 - lo);
    s_classRegistry[lo] = proc;
    SendClassLevel(proc, FRAME_MSG_CLASS_REGISTERED);
}

int32_t SendToEntry(Frame* frame, uint32_t index, uint32_t msgId, uintptr_t first, uintptr_t second) {
    // Entries are separate heap blocks, so a handler that pushes classes and grows the array does
    // not move the param slot the header points to.
    FrameClassEntry& entry = *frame->msg.m_classes[index];
    ASSERTMSG(entry.proc, "curr->proc");
    // The index travels in the header's reserved field, from which FrameDefProc finds the next
    // lower class.
    FrameMsgHdr hdr = {frame->msg.m_id, msgId, &entry.param, frame->styles, entry.flags, index};
    return entry.proc(&hdr, first, second);
}

Frame* CheckedFrame(FrameId id) {
    ASSERTMSG(id, "frameId");
    return FrameFromId(id);
}

}  // namespace

FrameMsgPart::FrameMsgPart() {
    // The registration type is defined only in this source file, so the list learns the offset of
    // its link here.
    m_regs.SetLinkOffset(ListLinkOffset<FrameBroadcastReg, &FrameBroadcastReg::frameLink>());
}

FrameMsgPart::~FrameMsgPart() {
    for (FrameClassEntry* entry : m_classes)
        delete entry;
}

void FrameMsgFrameBorn() {
    ++s_liveFrames;
}

// Walks from the most derived class to the base by CLASS_QUERY, collecting one create parameter
// per class, then reverses both arrays so that they stay parallel with the base at index 0. No
// frame message is sent yet.
void FrameMsgBuildClasses(Frame* frame, FrameProc proc, void* createParam, TArray<void*>* params) {
    FrameProc baseProc = nullptr;
    uint32_t baseFlags = 0;
    void* baseCreateParam = nullptr;
    Frame* parent = FrameGetParent(frame);
    FrameClassQuery query = {parent ? parent->msg.m_id : 0, &frame->styles, createParam, &baseProc, &baseFlags,
                             &baseCreateParam};
    FrameProc current = proc;
    void* currentParam = createParam;
    uint32_t flags = 0;
    TArray<FrameClassEntry*>& classes = frame->msg.m_classes;
    while (current) {
        RegisterClass(current);
        classes.Add(new FrameClassEntry{current, nullptr, flags});
        params->Add(currentParam);
        query.createParam = currentParam;
        // Preset to the class's own parameter, so a class that does not answer this field hands
        // its parameter on to its base.
        baseCreateParam = currentParam;
        baseFlags = 0;
        // Cleared before each query: a class that names no base ends the chain.
        baseProc = nullptr;
        FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_QUERY, nullptr, 0, 0, 0};
        current(&hdr, (uintptr_t)&query, 0);
        ASSERTMSG(!(baseFlags & CLASS_FLAG_DISPATCHABLE), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        ASSERTMSG(baseProc != current, "baseProc != proc");
        current = baseProc;
        currentParam = baseCreateParam;
        // A class's flags are chosen by the class derived from it; the most derived one starts
        // with 0.
        flags = baseFlags;
    }
    // Swaps from both ends inwards. Three entries need one swap, 0 with 2; then i = 1 and j = 2
    // end the loop with the middle in place.
    for (uint32_t i = 0, j = classes.Count(); i + 1 < j; ++i, --j) {
        std::swap(classes[i], classes[j - 1]);
        std::swap((*params)[i], (*params)[j - 1]);
    }
}

void FrameMsgSendCreates(Frame* frame, const TArray<void*>& params) {
    FrameId id = frame->msg.m_id;
    uint32_t count = params.Count();
    for (uint32_t i = 0; i < count; ++i) {
        // The previous handler may have destroyed the frame or popped classes, so both are checked
        // before the entry is read.
        if (!FrameIsValid(id) || i >= frame->msg.m_classes.Count())
            return;
        FrameClassEntry& entry = *frame->msg.m_classes[i];
        uint32_t before = entry.flags;
        // Set before the call so that messages sent from inside the CREATE handler already reach
        // this class; the header still shows the earlier flags.
        entry.flags |= CLASS_FLAG_DISPATCHABLE;
        void* copy = params[i];
        FrameMsgHdr hdr = {id, FRAME_MSG_CREATE, &entry.param, frame->styles, before, 0};
        entry.proc(&hdr, (uintptr_t)&copy, 0);
    }
}

// Runs from derived to base. A class stays dispatchable during its own DESTROY and loses the flag
// afterwards, so later messages go to the classes still standing below it.
void FrameMsgSendDestroys(Frame* frame) {
    TArray<FrameClassEntry*>& classes = frame->msg.m_classes;
    for (uint32_t i = classes.Count(); i-- > 0;) {
        if (i >= classes.Count() || !classes[i]->proc)
            continue;
        SendToEntry(frame, i, FRAME_MSG_DESTROY, 0, 0);
        if (i < classes.Count())
            classes[i]->flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    for (FrameClassEntry* entry : classes)
        delete entry;
    classes.Destroy();
}

void FrameMsgTearDown(Frame* frame) {
    FrameIdRelease(frame->msg.m_id);
    // Goes through Head each time because each delete removes the registration from this very
    // list.
    while (FrameBroadcastReg* reg = frame->msg.m_regs.Head())
        delete reg;  // its links unlink themselves
    ASSERT(s_liveFrames);
    if (--s_liveFrames)
        return;
    for (uint32_t i = s_classRegistry.Count(); i-- > 0;)
        SendClassLevel(s_classRegistry[i], FRAME_MSG_CLASS_UNREGISTERED);
    // With the registry empty, the next frame built registers its classes afresh and they get
    // CLASS_REGISTERED again.
    s_classRegistry.Clear();
}

// Calls one class only and returns its answer, or 0 when no class can take the message. CREATE and
// DESTROY are barred since they go to each entry in turn.
int32_t FrameMsgDispatch(Frame* frame, uint32_t msgId, uintptr_t first, uintptr_t second) {
    ASSERTMSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERTMSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    TArray<FrameClassEntry*>& classes = frame->msg.m_classes;
    for (uint32_t i = classes.Count(); i-- > 0;) {
        if (classes[i]->proc && (classes[i]->flags & CLASS_FLAG_DISPATCHABLE))
            return SendToEntry(frame, i, msgId, first, second);
    }
    return 0;
}

// The frame itself sees the notification first and may set rec.handled to keep it from the parent.
// A frame without a parent gets neither message.
int32_t FrameMsgNotify(Frame* frame, uint32_t notifyId, uint32_t data, uintptr_t param) {
    Frame* parent = FrameGetParent(frame);
    if (!parent)
        return 0;
    FrameId id = frame->msg.m_id;
    FrameNotifyRec rec = {id, frame->msg.m_childCode, notifyId, data, param, 0};
    FrameMsgDispatch(frame, FRAME_MSG_NOTIFY_SELF, (uintptr_t)&rec, (uintptr_t)&rec.handled);
    if (!FrameIsValid(id) || rec.handled)
        return 0;
    // The parent outlives its children's handlers only while it is valid.
    parent = FrameGetParent(frame);
    return parent ? FrameMsgDispatch(parent, FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&rec, 0) : 0;
}

void FrameMsgBroadcast(uint32_t msgId, uintptr_t first, uintptr_t second) {
    auto it = s_broadcasts.find(msgId);
    if (it == s_broadcasts.end())
        return;
    BroadcastEntry* entry = it->second;
    // The registrations are moved to a local list first, so those added by a handler join
    // entry->regs and are not served in this round.
    TListDeclare<FrameBroadcastReg, &FrameBroadcastReg::entryLink> pending;
    while (FrameBroadcastReg* reg = entry->regs.Head()) {
        entry->regs.Unlink(reg);
        pending.LinkTail(reg);
    }
    while (FrameBroadcastReg* reg = pending.Head()) {
        ASSERTMSG(reg->id == entry->id, "node->id == GetValue()");
        pending.Unlink(reg);
        // Linked back before the dispatch, because the handler may delete the registration; it is
        // not touched after the call.
        entry->regs.LinkTail(reg);
        ASSERT(msgId != FRAME_MSG_CREATE && msgId != FRAME_MSG_DESTROY);
        FrameMsgDispatch(reg->frame, msgId, first, second);
    }
}

uint32_t FramePushClass(FrameId id, FrameProc proc, uint32_t flags) {
    Frame* frame = CheckedFrame(id);
    // The empty procedure tells FrameSetClass that there is no old class to send DESTROY to.
    frame->msg.m_classes.Add(new FrameClassEntry{nullptr, nullptr, 0});
    uint32_t index = frame->msg.m_classes.Count() - 1;
    FrameSetClass(id, index, proc, flags);
    return index;
}

// Replaces the class in an existing slot: the old one gets DESTROY, the new one CREATE with a null
// create parameter. A null proc leaves the slot empty, and dispatch skips it while the other
// indexes stay valid.
int32_t FrameSetClass(FrameId id, uint32_t index, FrameProc proc, uint32_t flags) {
    Frame* frame = CheckedFrame(id);
    TArray<FrameClassEntry*>& classes = frame->msg.m_classes;
    ASSERTMSG(index < classes.Count(), "index < m_classes.Count()");
    ASSERTMSG(!classes[index]->param, "!m_classes[index].param");
    if (classes[index]->proc) {
        SendToEntry(frame, index, FRAME_MSG_DESTROY, 0, 0);
        if (!FrameIsValid(id) || index >= frame->msg.m_classes.Count())
            return 0;
    }
    classes[index]->proc = proc;
    classes[index]->flags = flags | CLASS_FLAG_DISPATCHABLE;
    if (!proc)
        return 0;
    RegisterClass(proc);
    void* createParam = nullptr;
    int32_t result = SendToEntry(frame, index, FRAME_MSG_CREATE, (uintptr_t)&createParam, 0);
    if (FrameIsValid(id) && index < frame->msg.m_classes.Count())
        frame->msg.m_classes[index]->flags |= CLASS_FLAG_DISPATCHABLE;
    return result;
}

// The index must already exist; its class is replaced and no other entry shifts.
int32_t FrameInsertClass(FrameId id, uint32_t index, FrameProc proc, uint32_t flags) {
    return FrameSetClass(id, index, proc, flags);
}

void FramePopClass(FrameId id, uint32_t index) {
    Frame* frame = CheckedFrame(id);
    ASSERTMSG(frame->msg.m_classes.Count() > 0, "m_classes.Count() > 0");
    ASSERTMSG(index == frame->msg.m_classes.Count() - 1, "index == m_classes.Count() - 1");
    // A popped class frees its record as a destroyed frame's would.
    if (frame->msg.m_classes[index]->proc) {
        SendToEntry(frame, index, FRAME_MSG_DESTROY, 0, 0);
        // The handler may have pushed or popped classes; Pop would then take a different entry.
        if (!FrameIsValid(id) || index != frame->msg.m_classes.Count() - 1)
            return;
    }
    delete frame->msg.m_classes.Pop();
}

void FrameSetClassFlags(FrameId id, FrameProc proc, uint32_t set, uint32_t clear) {
    ASSERTMSG(proc, "subclassFrameProc");
    ASSERTMSG(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERTMSG(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    // Clearing comes before setting, so a bit named in both ends up set. Every entry with this
    // procedure is changed.
    for (FrameClassEntry* entry : CheckedFrame(id)->msg.m_classes) {
        if (entry->proc == proc)
            entry->flags = (entry->flags & ~clear) | set;
    }
}

int FrameHasClass(FrameId id, FrameProc proc) {
    for (const FrameClassEntry* entry : CheckedFrame(id)->msg.m_classes) {
        if (entry->proc == proc)
            return 1;
    }
    return 0;
}

int32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Messages without a live frame have no stack to walk, and CREATE and DESTROY reach each class
    // directly, so none of them is passed on.
    if (!hdr->frameId || !FrameIsValid(hdr->frameId) || hdr->msgId == FRAME_MSG_CREATE ||
        hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    Frame* frame = FrameFromId(hdr->frameId);
    TArray<FrameClassEntry*>& classes = frame->msg.m_classes;
    ASSERTMSG(hdr->reserved < classes.Count(), "hdr.reserved < frame->msg.m_classes.Count()");
    // Starts below the calling class: from index 2 it tries 1, then 0, passing over empty slots.
    for (uint32_t i = hdr->reserved; i-- > 0;) {
        FrameClassEntry& entry = *classes[i];
        if (!entry.proc)
            continue;
        // The copy names the lower class's param, flags and index, so a FrameDefProc call from
        // there goes on further down.
        FrameMsgHdr copy = *hdr;
        copy.param = &entry.param;
        copy.classFlags = entry.flags;
        copy.reserved = i;
        return entry.proc(&copy, first, second);
    }
    return 0;
}

int32_t FrameSendMsg(FrameId id, uint32_t msgId, uintptr_t first, uintptr_t second) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    return FrameMsgDispatch(CheckedFrame(id), msgId, first, second);
}

int32_t FrameNotify(FrameId id, uint32_t notifyId, uint32_t data, uintptr_t param) {
    ASSERTMSG(id, "childId");
    ASSERTMSG(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    return FrameMsgNotify(FrameFromId(id), notifyId, data, param);
}

void FrameRegisterMsg(FrameId id, uint32_t msgId) {
    Frame* frame = CheckedFrame(id);
    for (FrameBroadcastReg* reg = frame->msg.m_regs.Head(); reg; reg = frame->msg.m_regs.Next(reg)) {
        // One registration per frame and message, so a broadcast does not reach the frame twice.
        if (reg->id == msgId)
            return;
    }
    BroadcastEntry*& entry = s_broadcasts[msgId];
    if (!entry) {
        entry = new BroadcastEntry;
        entry->id = msgId;
    }
    auto* reg = new FrameBroadcastReg{frame, msgId, {}, {}};
    entry->regs.LinkTail(reg);
    frame->msg.m_regs.LinkTail(reg);
}

void FrameUnregisterMsg(FrameId id, uint32_t msgId) {
    Frame* frame = CheckedFrame(id);
    for (FrameBroadcastReg* reg = frame->msg.m_regs.Head(); reg; reg = frame->msg.m_regs.Next(reg)) {
        if (reg->id == msgId) {
            // The loop must end here, since the deleted registration can no longer lead to the
            // next.
            delete reg;
            return;
        }
    }
}

void FrameBroadcastMsg(uint32_t msgId, uintptr_t first, uintptr_t second) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    FrameMsgBroadcast(msgId, first, second);
}

// Both the query to the frame and the close notification can veto through the same variable.
// Returns 1 when the frame is gone, also when a handler destroyed it itself, and 0 when it still
// exists.
int FrameMsgClose(Frame* frame) {
    FrameId id = frame->msg.m_id;
    uint32_t veto = 0;
    FrameMsgDispatch(frame, FRAME_MSG_CLOSE_QUERY, 0, (uintptr_t)&veto);
    if (FrameAlive(id, frame) && !veto)
        FrameMsgNotify(frame, FRAME_NOTIFY_CLOSE, 0, (uintptr_t)&veto);
    if (FrameAlive(id, frame) && !veto)
        FrameObjectDestroy(frame);
    return FrameAlive(id, frame) ? 0 : 1;
}
