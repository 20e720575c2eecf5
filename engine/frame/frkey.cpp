// The key part: focus, modal stack, registrations, remapping and key-downs.
#include "engine/frame/frkey.h"

#include <unordered_map>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/event/evtos.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"

namespace {

using KeyList = TListDeclare<FrameKeyNode, &FrameKeyNode::keyLink>;

// A raw pointer that owns nothing; FrameKeyTearDown clears it before its frame goes.
Frame* s_focus;
// Runs parallel to s_savedFocus: entry i of one belongs to entry i of the other, so both grow and
// shrink together. The last entry is the modal frame that confines input.
TArray<Frame*> s_modalStack;
// The focus at the moment each modal frame was built, null when there was none or when that frame
// has since been torn down.
TArray<Frame*> s_savedFocus;
// Indexed by the incoming key; the value is the key it is also looked up as.
uint32_t s_remapTable[FRAME_KEYS];
bool s_remapInitialised;
// Lists are self-referencing: the maps hold them by pointer.
std::unordered_map<uint32_t, KeyList*> s_registrations;
KeyList s_allKeys;
// An entry exists from a key's first press to its key-up, even when no frame took the press and
// its list is empty.
std::unordered_map<uint32_t, KeyList*> s_keyDown;
uint32_t s_inputState;

// Fills the table with the identity once. A table installed by FrameSetKeyRemapTable also sets the
// flag, so a later call leaves it alone.
void InitRemap() {
    if (s_remapInitialised)
        return;
    for (uint32_t i = 0; i < FRAME_KEYS; ++i)
        s_remapTable[i] = i;
    s_remapInitialised = true;
}

// Id 0 asserts and yields null, which the callers take as nothing to do.
Frame* Checked(FrameId id) {
    ASSERTMSG(id, "frameId");
    return id ? FrameFromId(id) : nullptr;
}

FrameKeyNode* NewNode(uint32_t key, uint32_t flags, Frame* frame) {
    auto* node = new FrameKeyNode;
    node->key = key;
    node->flags = flags;
    node->frame = frame;
    return node;
}

// Its links unlink themselves.
void FreeNode(FrameKeyNode* node) {
    delete node;
}

// A frame may take input when it is visible, effectively enabled and, with a modal frame open,
// passes the descendant test against the top one. The focus is exempt from the modal test, but not
// from the first two.
bool IsEligible(const Frame* frame) {
    if (!frame || !FrameIsVisibleRecord(frame) || !FrameIsEffectivelyEnabledRecord(frame))
        return false;
    if (!s_modalStack.Count() || frame == s_focus)
        return true;
    return FrameIsDescendantRecord(s_modalStack[s_modalStack.Count() - 1], frame) != 0;
}

// A frame with the flags it competes under. The focus competes with flags 0 when it has no
// registration in play.
struct Choice {
    Frame* frame;
    uint32_t flags;
};

// Whether candidate c takes key k from the current choice p.
bool Wins(Choice c, Choice p, uint32_t k) {
    if (!IsEligible(c.frame))
        return false;
    // An empty or ineligible current choice loses to any eligible candidate, so a scan can start
    // from a null frame.
    if (!p.frame || !IsEligible(p.frame))
        return true;
    // The tests run from strongest to weakest, and each decides only when the two sides differ.
    // For keys 32 to 43 a registration beats an unregistered focus outright: flags 0x40 against
    // the focus with 0 wins for key 35, but for key 50 falls through and loses to the focus below.
    if (k >= 32 && k <= 43 && ((c.flags ^ p.flags) & FRAME_KEY_REGISTERED))
        return (c.flags & FRAME_KEY_REGISTERED) != 0;
    // Priority is tested before the focus, so a registration with flags 0x41 takes key 50 from a
    // focus competing with flags 0.
    if ((c.flags ^ p.flags) & FRAME_KEY_PRIORITY)
        return (c.flags & FRAME_KEY_PRIORITY) != 0;
    if (p.frame == s_focus)
        return false;
    if (c.frame == s_focus)
        return true;
    // A registration for an exact modifier combination is more specific than one for any
    // modifiers, and wins.
    if ((c.flags ^ p.flags) & FRAME_KEY_ANY_MODIFIERS)
        return !(c.flags & FRAME_KEY_ANY_MODIFIERS);
    // The greater draw depth wins. The comparison is strict, so on a tie the choice found first
    // stays.
    return FrameGetDrawDepth(c.frame) > FrameGetDrawDepth(p.frame);
}

bool ModifiersMatch(uint32_t flags, uint32_t key, uint32_t mask) {
    if (flags & FRAME_KEY_ANY_MODIFIERS)
        return true;
    // The match is exact: a modifier held but not asked for fails it just as a missing one does.
    uint32_t want = ((flags & FRAME_KEY_ALT) ? EVT_MOD_ALT : 0) | ((flags & FRAME_KEY_CTRL) ? EVT_MOD_CONTROL : 0) |
                    ((flags & FRAME_KEY_SHIFT) ? EVT_MOD_SHIFT : 0);
    // Keys 0 to 2 add their own bit, so key 2 registered without modifier flags matches the mask
    // 4, not 0.
    if (key <= 2)
        want |= 1u << key;
    return want == mask;
}

// The best registration of `lookup` for the incoming key.
Choice BestRegistration(uint32_t lookup, uint32_t incoming, uint32_t mask) {
    Choice best{nullptr, 0};
    // Uses find, not the index operator, so looking up an unregistered key adds no entry.
    auto it = s_registrations.find(lookup);
    if (it == s_registrations.end())
        return best;
    for (FrameKeyNode* node = it->second->Head(); node; node = it->second->Next(node)) {
        // Modifiers and precedence are judged by the incoming key, not by `lookup`. If key 5 is
        // remapped to 40, the registrations of 40 compete without the rule for keys 32 to 43.
        if (!ModifiersMatch(node->flags, incoming, mask))
            continue;
        Choice c{node->frame, node->flags};
        if (Wins(c, best, incoming))
            best = c;
    }
    return best;
}

// Makes the key's list on first use. An emptied list stays in the map until FrameKeyReset, so
// callers may free nodes from it while they hold the pointer.
KeyList* RegistrationList(uint32_t key) {
    KeyList*& list = s_registrations[key];
    if (!list)
        list = new KeyList;
    return list;
}

// The state bit changes before message 31 goes out, so the handler already finds the new state on
// its frame.
void SendFocus(Frame* frame, uint32_t gained) {
    if (gained)
        FrameStateChange(frame, FRAME_STATE_FOCUSED, 0, 0);
    else
        FrameStateChange(frame, 0, FRAME_STATE_FOCUSED, 0);
    FrameMsgDispatch(frame, FRAME_MSG_FOCUS, gained, 0);
}

// The focus goes without a successor.
void LoseFocus() {
    Frame* old = s_focus;
    if (!old)
        return;
    // Cleared before the message, so a handler that asks for the focus finds none and may set
    // another.
    s_focus = nullptr;
    SendFocus(old, 0);
}

// Each key the frame holds is let go (message 32 {key, 0, 0}); stops when
// the frame dies, its teardown then frees the rest.
void LetGo(Frame* frame) {
    // Taken now because a handler may destroy the frame, after which its fields can't be read.
    FrameId id = frame->msg.m_id;
    bool tearingDown = frame->tearingDown;
    while (FrameKeyNode* node = frame->key.m_dispatchList.Head()) {
        uint32_t key = node->key;
        // Freed before the dispatch: the node also leaves the key's down record, so the real
        // key-up will not reach this frame a second time, and the loop can start afresh from the
        // head.
        FreeNode(node);
        FrameKeyUpMsg msg{key, 0, 0};
        FrameMsgDispatch(frame, FRAME_MSG_KEY_UP, (uintptr_t)&msg, 0);
        // During teardown the loop runs until the list is empty, without asking whether the frame
        // is alive, because FrameKeyTearDown relies on an empty list.
        if (!tearingDown && !FrameAlive(id, frame))
            return;
    }
}

// With no focus, or an ineligible one, the message is dropped.
void SendToFocus(uint32_t msgId, uintptr_t first) {
    if (IsEligible(s_focus))
        FrameMsgDispatch(s_focus, msgId, first, 0);
}

// Whether `bytes` hold `count` zero-terminated 16-bit strings.
bool HoldsStrings(const uint8_t* data, uint32_t bytes, uint32_t count) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        for (;;) {
            // Checked before each pair of bytes is read. The bytes 41 00 00 00 hold one string;
            // asked for two, the scan stands at 4, finds 6 > 4 and fails. Bytes left over after
            // the last string are accepted.
            if (at + 2 > bytes)
                return false;
            bool zero = !data[at] && !data[at + 1];
            at += 2;
            if (zero)
                break;
        }
    }
    return true;
}

// The handlers copy a fixed-size record from the payload, so the size must match exactly before
// they do.
bool PayloadIs(const EventInfo* info, uint32_t bytes, const char* what) {
    if (info->bytes == bytes)
        return true;
    LogMsg(LOG_ERROR, "Frame keys: %s event of %u bytes dropped", what, info->bytes);
    return false;
}

}  // namespace

void FrameKeyClassesBuilt(Frame* frame) {
    InitRemap();
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    s_modalStack.Add(frame);
    // Saved before LoseFocus clears it; FrameKeyTearDown gives it back.
    s_savedFocus.Add(s_focus);
    LoseFocus();
}

void FrameKeyStateChanged(Frame* frame, uint32_t newState, uint32_t changed) {
    // The focus itself is tested, whichever frame changed, since hiding another frame can make the
    // focus invisible too.
    if (FrameVisibilityChanged(newState, changed) && s_focus && !FrameIsVisibleRecord(s_focus))
        LoseFocus();
    // Only the change to disabled releases held keys. The focus stays where it is.
    if ((changed & FRAME_STATE_DISABLED) && (newState & FRAME_STATE_DISABLED))
        LetGo(frame);
}

void FrameKeyTearDown(Frame* frame) {
    if (frame->styles & FRAME_STYLE_MODAL) {
        uint32_t index = (uint32_t)-1;
        // Searched from the top, but a modal frame may go from any depth of the stack.
        for (uint32_t i = s_modalStack.Count(); i-- > 0;) {
            if (s_modalStack[i] == frame) {
                index = i;
                break;
            }
        }
        ASSERTMSG(s_modalStack.Count(), "s_modalStack.Count()");
        ASSERTMSG(index != (uint32_t)-1, "index != (unsigned)-1");
        if (index != (uint32_t)-1) {
            Frame* saved = s_savedFocus[index];
            // Closes the gap: with three entries and index 0, entries 1 and 2 move down and the
            // count becomes 2. For the last entry nothing moves. Both arrays must get the same
            // treatment to stay parallel.
            s_modalStack.Move(index, index + 1, s_modalStack.Count() - index - 1);
            s_modalStack.SetCount(s_modalStack.Count() - 1);
            s_savedFocus.Move(index, index + 1, s_savedFocus.Count() - index - 1);
            s_savedFocus.SetCount(s_savedFocus.Count() - 1);
            // Runs after the entry is removed, so handlers of the focus change no longer find this
            // frame on the modal stack. An invisible saved frame is refused, which leaves the
            // focus as it was.
            FrameSetFocus(saved ? saved->msg.m_id : 0);
        }
    }
    if (frame == s_focus)
        LoseFocus();
    // Other modal frames may have saved this frame as their focus. Left in place, the pointer
    // would dangle and be read when such a modal frame closes.
    for (Frame*& saved : s_savedFocus) {
        if (saved == frame)
            saved = nullptr;
    }
    // Freeing a node takes it out of the key's list or the all-keys list as well, so the frame can
    // no longer be chosen through a registration while LetGo sends its messages.
    while (FrameKeyNode* node = frame->key.m_registerList.Head())
        FreeNode(node);
    LetGo(frame);
    ASSERTMSG(frame != s_focus, "Frame::FromKey(this)!= s_focus");
    ASSERTMSG(!frame->key.m_dispatchList.Head(), "!m_dispatchList.Head()");
}

int FrameSetFocus(FrameId frameId) {
    Frame* frame = frameId ? FrameFromId(frameId) : nullptr;
    if (frame == s_focus)
        return 0;
    // Visibility is required but being enabled is not.
    if (frame && !FrameIsVisibleRecord(frame))
        return 0;
    Frame* old = s_focus;
    s_focus = nullptr;
    if (old) {
        SendFocus(old, 0);
        if (frame) {
            // The old frame's handler may have set a focus of its own; that later request stands
            // and this one gives way.
            if (s_focus)
                return 1;
            // The handler may also have destroyed the frame about to get the focus. The old focus
            // is gone all the same, so the answer is still 1.
            if (!FrameAlive(frameId, frame))
                return 1;
        }
    }
    s_focus = frame;
    if (frame)
        SendFocus(frame, 1);
    return 1;
}

FrameId FrameGetFocus() {
    return s_focus ? s_focus->msg.m_id : 0;
}

void FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    // For one key a frame holds either a single any-modifiers registration or several with
    // differing flags. Holding 0x48 and 0x42, a call with flags 0x4 frees both and adds 0x44; a
    // later call with 0x8 then changes nothing.
    KeyList* list = RegistrationList(key);
    for (FrameKeyNode* node = list->Head(); node;) {
        // Fetched first because the node may be freed below.
        FrameKeyNode* next = list->Next(node);
        if (node->frame == frame) {
            if (node->flags == (flags | FRAME_KEY_REGISTERED) || (node->flags & FRAME_KEY_ANY_MODIFIERS))
                return;
            if (flags & FRAME_KEY_ANY_MODIFIERS)
                FreeNode(node);
        }
        node = next;
    }
    FrameKeyNode* node = NewNode(key, flags | FRAME_KEY_REGISTERED, frame);
    // One node sits in two lists, so freeing it from the frame's side or the key's side clears
    // both.
    frame->key.m_registerList.LinkTail(node);
    list->LinkTail(node);
}

void FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    for (FrameKeyNode* node = frame->key.m_registerList.Head(); node;) {
        FrameKeyNode* next = frame->key.m_registerList.Next(node);
        // The flags must equal those registered: a node made with 0x9 holds 0x49 and goes for 0x9,
        // not for 0x8. All-keys nodes are left to FrameUnregisterAllKeys.
        if (node->key == key && node->key != FRAME_KEY_ALL && (node->flags & ~FRAME_KEY_REGISTERED) == flags)
            FreeNode(node);
        node = next;
    }
}

void FrameRegisterAllKeys(FrameId frameId, uint32_t flags) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    // Any earlier one is replaced, so a frame has at most one all-keys registration and the new
    // flags apply.
    FrameUnregisterAllKeys(frameId);
    FrameKeyNode* node = NewNode(FRAME_KEY_ALL, flags, frame);
    frame->key.m_registerList.LinkTail(node);
    s_allKeys.LinkTail(node);
}

void FrameUnregisterAllKeys(FrameId frameId) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    for (FrameKeyNode* node = frame->key.m_registerList.Head(); node; node = frame->key.m_registerList.Next(node)) {
        if (node->key == FRAME_KEY_ALL) {
            FreeNode(node);
            // There is at most one, and the freed node could not be stepped from anyway.
            return;
        }
    }
}

// Drops key and all-keys registrations alike. Keys the frame already holds stay in m_dispatchList,
// so their key-ups still arrive.
void FrameClearKeys(FrameId frameId) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    while (FrameKeyNode* node = frame->key.m_registerList.Head())
        FreeNode(node);
}

void FrameGetKeyRemapTable(uint32_t count, uint32_t* table) {
    InitRemap();
    ASSERTMSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    if (count != FRAME_KEYS || !table)
        return;
    MemCopy(table, s_remapTable, sizeof(s_remapTable));
}

void FrameSetKeyRemapTable(uint32_t count, const uint32_t* table) {
    ASSERTMSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    if (count != FRAME_KEYS || !table)
        return;
    // Set so that InitRemap does not put the identity over this table.
    s_remapInitialised = true;
    MemCopy(s_remapTable, table, sizeof(s_remapTable));
    // Sent after the copy, so handlers that fetch the table get the new one. A key already down
    // keeps the code recorded at its press for its key-up.
    FrameMsgBroadcast(FRAME_MSG_KEY_REMAP_CHANGED, 0, 0);
}

int FrameEnumKeyMap(uint32_t key, uint32_t* enumIndex, uint32_t* osKey) {
    ASSERTMSG(enumIndex, "enumIndex");
    ASSERTMSG(osKey, "osKey");
    if (!enumIndex || !osKey)
        return 0;
    InitRemap();
    // Start with *enumIndex at 0 and call until 0 comes back. With the identity table and key 5,
    // the first call gives *osKey 5 and *enumIndex 6, the second returns 0. *osKey is written at
    // each step, so it means nothing after a 0.
    for (uint32_t i = *enumIndex; i < FRAME_KEYS; ++i) {
        *osKey = i;
        *enumIndex = i + 1;
        if (s_remapTable[i] == key)
            return 1;
    }
    return 0;
}

uint32_t FrameGetInputState() {
    return s_inputState;
}

uint32_t FrameKeyInputState(const uint32_t record[3]) {
    uint32_t old = s_inputState;
    // Stored before the message goes out, so the focus's handler reads the new value from
    // FrameGetInputState.
    s_inputState = record[2];
    FrameInputStateMsg msg{record[1], record[2]};
    SendToFocus(FRAME_MSG_INPUT_STATE, (uintptr_t)&msg);
    return old;
}

void FrameKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers) {
    InitRemap();
    // Must precede the table lookup below, which the key indexes.
    if (key >= FRAME_KEYS) {
        LogMsg(LOG_ERROR, "Frame keys: key-down of key %u dropped", key);
        return;
    }
    // When the mouse part takes key 9, no down record is made and its key-up goes nowhere.
    if (key == 9 && FrameMouseEscape(key))
        return;
    KeyList* downRecord = nullptr;
    // The record is made before a target is known, so a press nobody takes still blocks a second
    // first press until the key-up.
    if (!repeat) {
        KeyList*& list = s_keyDown[key];
        if (list)
            return;  // no key-up came since the last press
        list = new KeyList;
        downRecord = list;
    }
    // The focus is the default, and a registration has to win the key from it.
    Choice target{s_focus, 0};
    uint32_t delivered = key;
    Choice reg = BestRegistration(key, key, modifiers);
    if (reg.frame && Wins(reg, Choice{s_focus, 0}, key))
        target = reg;
    // The remapped key only adds registrations to the contest. Say key 5 maps to 40 and another
    // frame registered 40: with flags 0x40 it loses to the focus, which gets 5; with 0x41 it wins
    // and gets 40.
    uint32_t remapped = s_remapTable[key];
    if (remapped != key) {
        Choice alt = BestRegistration(remapped, key, modifiers);
        if (alt.frame && Wins(alt, target, key)) {
            target = alt;
            delivered = remapped;
        }
    }
    if (!target.frame)
        return;
    // The focus gets repeats unasked; a frame reached by registration needs the repeat flag.
    if (repeat && target.frame != s_focus && !(target.flags & FRAME_KEY_REPEAT))
        return;
    // Recorded before the dispatch, because the handler may destroy the frame, whose teardown must
    // then find the node. It holds the key as delivered, which the key-up will repeat.
    if (downRecord) {
        FrameKeyNode* node = NewNode(delivered, target.flags, target.frame);
        downRecord->LinkTail(node);
        target.frame->key.m_dispatchList.LinkTail(node);
    }
    FrameKeyMsg msg{delivered, repeat, modifiers};
    FrameMsgDispatch(target.frame, FRAME_MSG_KEY_DOWN, (uintptr_t)&msg, 0);
}

void FrameKeyUp(uint32_t key, uint32_t repeat, uint32_t modifiers) {
    if (key >= FRAME_KEYS) {
        LogMsg(LOG_ERROR, "Frame keys: key-up of key %u dropped", key);
        return;
    }
    auto it = s_keyDown.find(key);
    if (it == s_keyDown.end())
        return;
    KeyList* list = it->second;
    // Taken out of the map before any handler runs, so a press of the same key from within one
    // starts a record of its own.
    s_keyDown.erase(it);
    // The head is read anew each time, since a handler may destroy frames and their nodes leave
    // this list. The message is filled before its node is freed.
    while (FrameKeyNode* node = list->Head()) {
        Frame* frame = node->frame;
        FrameKeyUpMsg msg{node->key, repeat, modifiers};
        FreeNode(node);
        FrameMsgDispatch(frame, FRAME_MSG_KEY_UP, (uintptr_t)&msg, 0);
    }
    delete list;
}

void FrameKeyOnKeyDown(const EventInfo* info, const void* payload) {
    if (!PayloadIs(info, sizeof(EvtKeyData), "key-down"))
        return;
    EvtKeyData k;
    // Copied out rather than cast, so the payload needs no particular alignment.
    MemCopy(&k, payload, sizeof(k));
    FrameKeyDown(k.key, k.repeat, k.modifiers);
}

void FrameKeyOnKeyUp(const EventInfo* info, const void* payload) {
    if (!PayloadIs(info, sizeof(EvtKeyData), "key-up"))
        return;
    EvtKeyData k;
    MemCopy(&k, payload, sizeof(k));
    FrameKeyUp(k.key, k.repeat, k.modifiers);
}

void FrameKeyOnChar(const EventInfo* info, const void* payload) {
    if (!PayloadIs(info, sizeof(EvtCharData), "character"))
        return;
    EvtCharData c;
    MemCopy(&c, payload, sizeof(c));
    FrameCharMsg msg{c.character, c.repeat, c.modifiers};
    Choice best{nullptr, 0};
    for (FrameKeyNode* node = s_allKeys.Head(); node; node = s_allKeys.Next(node)) {
        Choice cand{node->frame, node->flags};
        // FRAME_KEY_ALL lies outside 32 to 43, so that rule is off and priority, focus, modifier
        // flag and depth decide.
        if (Wins(cand, best, FRAME_KEY_ALL))
            best = cand;
    }
    if (best.frame) {
        // An unwanted repeat is dropped here; it does not fall back to the focus.
        if (!c.repeat || (best.flags & FRAME_KEY_REPEAT))
            FrameMsgDispatch(best.frame, FRAME_MSG_CHAR, (uintptr_t)&msg, 0);
        return;
    }
    // The focus must hold some key, so a character whose key-down went to a hotkey elsewhere is
    // not typed into it.
    if (IsEligible(s_focus) && s_focus->key.m_dispatchList.Head())
        FrameMsgDispatch(s_focus, FRAME_MSG_CHAR, (uintptr_t)&msg, 0);
}

void FrameKeyOnImeChar(const EventInfo* info, const void* payload) {
    if (!PayloadIs(info, sizeof(EvtCharData), "input-method character"))
        return;
    EvtCharData c;
    MemCopy(&c, payload, sizeof(c));
    FrameCharMsg msg{c.character, c.repeat, c.modifiers};
    // Goes straight to the focus: all-keys registrations are passed over and no key need be held.
    SendToFocus(FRAME_MSG_CHAR, (uintptr_t)&msg);
}

void FrameKeyOnImeCandidate(const EventInfo* info, const void* payload) {
    FrameImeCandidateMsg msg;
    // Also keeps the subtraction for `tail` from wrapping below zero.
    if (info->bytes < sizeof(msg.header)) {
        LogMsg(LOG_ERROR, "Frame keys: candidate event of %u bytes dropped", info->bytes);
        return;
    }
    MemCopy(msg.header, payload, sizeof(msg.header));
    auto* strings = static_cast<const uint8_t*>(payload) + sizeof(msg.header);
    uint32_t tail = info->bytes - (uint32_t)sizeof(msg.header);
    // Word 7 must give the exact size of the string data and word 6 a count that fits in it. A
    // 36-byte payload has a tail of 4, so four zero bytes pass as two empty strings.
    if (msg.header[7] != tail || !HoldsStrings(strings, tail, msg.header[6])) {
        LogMsg(LOG_ERROR, "Frame keys: candidate event counting %u strings in %u bytes of %u dropped", msg.header[6],
               msg.header[7], tail);
        return;
    }
    // Points into the event's payload, not at a copy.
    msg.strings = strings;
    SendToFocus(info->id == EVENT_IME_CANDIDATE_OPEN ? FRAME_MSG_IME_CANDIDATE_OPEN : FRAME_MSG_IME_CANDIDATE_CHANGE,
                (uintptr_t)&msg);
}

void FrameKeyOnImeCandidateClose(const EventInfo*, const void*) {
    SendToFocus(FRAME_MSG_IME_CANDIDATE_CLOSE, 0);
}

void FrameKeyOnImeReading(const EventInfo* info, const void* payload) {
    FrameImeReadingMsg msg;
    if (info->bytes < sizeof(msg.header)) {
        LogMsg(LOG_ERROR, "Frame keys: reading event of %u bytes dropped", info->bytes);
        return;
    }
    MemCopy(msg.header, payload, sizeof(msg.header));
    uint32_t tail = info->bytes - (uint32_t)sizeof(msg.header);
    // Widened to 64 bits, because a count of 0x40000001 times 4 would wrap to 4 and pass. The tail
    // may be longer than the characters need.
    if (msg.header[3] != tail || (uint64_t)msg.header[1] * 4 > tail) {
        LogMsg(LOG_ERROR, "Frame keys: reading event counting %u characters in %u bytes dropped", msg.header[1], tail);
        return;
    }
    // A reading without characters is reported as a close.
    if (!msg.header[1]) {
        SendToFocus(FRAME_MSG_IME_READING_CLOSE, 0);
        return;
    }
    msg.chars = static_cast<const uint8_t*>(payload) + sizeof(msg.header);
    SendToFocus(FRAME_MSG_IME_READING, (uintptr_t)&msg);
}

void FrameKeyOnImeReadingClose(const EventInfo*, const void*) {
    SendToFocus(FRAME_MSG_IME_READING_CLOSE, 0);
}

void FrameKeyOnImeSelection(const EventInfo* info, const void* payload) {
    if (!PayloadIs(info, sizeof(FrameImeSelectionMsg), "input-method selection"))
        return;
    FrameImeSelectionMsg msg;
    MemCopy(&msg, payload, sizeof(msg));
    SendToFocus(FRAME_MSG_IME_SELECTION, (uintptr_t)&msg);
}

void FrameKeyOnImeComposition(const EventInfo* info, const void* payload) {
    uint32_t w[9];
    if (info->bytes < sizeof(w)) {
        LogMsg(LOG_ERROR, "Frame keys: composition event of %u bytes dropped", info->bytes);
        return;
    }
    MemCopy(w, payload, sizeof(w));
    uint32_t tail = info->bytes - (uint32_t)sizeof(w);
    // The text is whole characters ending with its zero; the clauses are
    // whole records of three words; both fill the payload exactly.
    auto* data = static_cast<const uint8_t*>(payload) + sizeof(w);
    // For two characters and one clause: w[6] is 6 with the zero, w[5] is 1, w[7] is 12 and w[8]
    // is 18, in a payload of 54 bytes. The size tests come first, so the last two text bytes are
    // read only once they are known to exist. The sums are 64-bit so that large counts can't wrap
    // into a match.
    if (w[8] != tail || (uint64_t)w[6] + w[7] != tail || w[6] < 2 || (w[6] & 1) || w[7] != (uint64_t)w[5] * 12 ||
        data[w[6] - 2] || data[w[6] - 1]) {
        LogMsg(LOG_ERROR, "Frame keys: composition event counting %u text and %u clause bytes in %u dropped", w[6],
               w[7], tail);
        return;
    }
    FrameImeCompositionMsg msg{w[0],
                               w[1],
                               w[2],
                               w[3],
                               w[4],
                               reinterpret_cast<const char16_t*>(data),
                               w[6] / 2,
                               w[5] ? data + w[6] : nullptr,
                               w[5]};
    SendToFocus(FRAME_MSG_IME_COMPOSITION, (uintptr_t)&msg);
}

// Works silently: no frame gets a focus or key-up message.
void FrameKeyReset() {
    s_focus = nullptr;
    s_modalStack.Clear();
    s_savedFocus.Clear();
    for (auto& [key, list] : s_registrations) {
        // Nodes go before their list, and each leaves its frame's list at the same time.
        while (FrameKeyNode* node = list->Head())
            FreeNode(node);
        delete list;
    }
    s_registrations.clear();
    while (FrameKeyNode* node = s_allKeys.Head())
        FreeNode(node);
    for (auto& [key, list] : s_keyDown) {
        while (FrameKeyNode* node = list->Head())
            FreeNode(node);
        delete list;
    }
    s_keyDown.clear();
    // Without this InitRemap would return at once and keep the old table.
    s_remapInitialised = false;
    InitRemap();
    s_inputState = 0;
}
