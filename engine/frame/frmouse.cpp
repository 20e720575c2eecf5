// The mouse part: hit tests, hover, capture by button records, drag and
// drop, the ephemeral frame.
#include "engine/frame/frmouse.h"

#include <cmath>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"

namespace {

using ButtonList = TListDeclare<FrameButtonRec, &FrameButtonRec::globalLink>;

Frame* s_focus;  // the hover frame
// The frame under the cursor, whichever of its elements was hit; s_focus follows it only when that
// element is 1.
Frame* s_nonclientFocus;
// The innermost open ephemeral frame; those around it are found by walking up the parents.
Frame* s_ephemeral;
// Each record is also in its frame's m_dispatchList, and deleting it takes it out of both lists.
ButtonList s_buttons;  // in the order of the presses

// A drag runs exactly while `source` is set. `data` points either at the caller's memory or at
// `owned`, the copy that EndDrag frees.
struct Drag {
    Frame* source = nullptr;
    Frame* target = nullptr;
    uint32_t button = 0;
    uint32_t flags = 0;
    uint32_t type = 0;
    const void* data = nullptr;
    void* owned = nullptr;
    int32_t dropResult = 0;
};
Drag s_drag;

// Stored by moves only, after their tracking; it stands in for a real event when a track, a drag
// end or a forced release needs a position.
EvtMouseData s_last{EVT_NO_BUTTON, 0, 0, 0, 0, 0};
// Set when the frame under a resting cursor may have changed; FrameMouseTrackIfDue then repeats
// the tracking without a new event.
bool s_trackDue;

FrameId IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

Frame* Checked(FrameId id) {
    ASSERTMSG(id, "frameId");
    return id ? FrameFromId(id) : nullptr;
}

// Event positions are fractions of the window: x = 0.5 on a virtual screen 1024 wide gives 512.
Coord2f RootPoint(const EvtMouseData& e) {
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    return {e.x * w, e.y * h};
}

Coord2f FramePoint(const Frame* frame, const EvtMouseData& e) {
    Coord2f p = RootPoint(e);
    Coord2f rel = {p.x - frame->rect.m_client.x0, p.y - frame->rect.m_client.y0};
    if (frame->styles & FRAME_STYLE_CLIP_SELF)
        rel = FrameRectToNormalized(frame, &rel);
    return rel;
}

// Reads m_buttonState at once, so callers set or clear the button's bit before they build the
// message.
FrameMouseMsg MouseMsg(const Frame* frame, const EvtMouseData& e, uint32_t over) {
    Coord2f p = FramePoint(frame, e);
    return {e.button, e.doubleClick & 1, p.x, p.y, over, frame->mouse.m_buttonState, e.modifiers};
}

bool IsEnabled(const Frame* frame) {
    return frame && FrameIsEffectivelyEnabledRecord(frame);
}

// Algorithm 8: the hover frame (state 0x40, message 35) or the drag target
// (state 0x80, message 39) changes to `next`.
void Switch(Frame** slot, Frame* next, uint32_t stateBit, uint32_t msgId, bool hover) {
    Frame* old = *slot;
    ASSERTMSG(old != next, "currFocus[0] != nextFocus");
    if (old == next)
        return;
    // Taken before any message goes out: a handler may destroy either frame, after which only id
    // and pointer together can tell whether it still lives.
    FrameId oldId = IdOf(old), nextId = IdOf(next);
    *slot = nullptr;
    // The slot is already empty here, so a frame found in it after this dispatch was put there by
    // a handler. With `next` null, none of the branches below touches such a frame.
    if (old) {
        FrameStateChange(old, 0, stateBit, 0);
        FrameMsgDispatch(old, msgId, 0, 0);
    }
    bool placed = false;
    if (old && next && *slot) {
        // A handler chose another frame meanwhile: that stays.
    } else if (next && !FrameAlive(nextId, next)) {
        // It died: the slot stays empty.
    } else if (next) {
        *slot = next;
        placed = true;
        // The slot is filled before the frame is told, so a handler that asks for the hover frame
        // or drag target gets the new one.
        FrameStateChange(next, stateBit, 0, 0);
        FrameMsgDispatch(next, msgId, 1, 0);
    }
    if (!hover)
        return;
    FrameHoverChangedMsg msg{placed && FrameAlive(nextId, next) ? nextId : IdOf(*slot),
                             old && FrameAlive(oldId, old) ? oldId : 0};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, (uintptr_t)&msg, 0);
    // Uses s_focus and not `next`, as the handlers of the messages above may have moved the hover
    // on.
    FrameCursorSelect(s_focus);
}

void SetHover(Frame* frame) {
    if (frame != s_focus)
        Switch(&s_focus, frame, FRAME_STATE_MOUSE_OVER, FRAME_MSG_HOVER, true);
}

void SetTarget(Frame* frame) {
    if (frame != s_drag.target)
        Switch(&s_drag.target, frame, FRAME_STATE_DRAG_OVER, FRAME_MSG_DRAG_TARGET, false);
}

void SetNonclient(Frame* frame) {
    if (frame == s_nonclientFocus)
        return;
    // The old frame is told while s_nonclientFocus still names it; the new one is stored
    // afterwards.
    if (Frame* old = s_nonclientFocus)
        FrameNonclientLeave(old);
    s_nonclientFocus = frame;
}

FrameDragTargetMsg TargetMsg(const Frame* frame, const EvtMouseData& e) {
    Coord2f p = FramePoint(frame, e);
    // The target gets the address of the live s_drag.dropResult, so what it writes is what the
    // next SourceMsg reports to the source.
    return {p.x, p.y, s_drag.type, s_drag.data, &s_drag.dropResult, e.modifiers, e.doubleClick & 1};
}

FrameDragSourceMsg SourceMsg(const Frame* frame, const EvtMouseData& e) {
    Coord2f p = FramePoint(frame, e);
    return {p.x, p.y, s_drag.type, s_drag.data, s_drag.dropResult, e.modifiers, e.doubleClick & 1};
}

// Algorithm 6, step 2.
void EndDrag() {
    // The source hears of the end first, while the drag data is still there to read. Callers set
    // dropResult beforehand, as it goes out in this message.
    if (Frame* source = s_drag.source) {
        FrameDragSourceMsg msg = SourceMsg(source, s_last);
        FrameMsgDispatch(source, FRAME_MSG_DRAG_END, (uintptr_t)&msg, 0);
    }
    MemFree(s_drag.owned);
    s_drag.owned = nullptr;
    s_drag.data = nullptr;
    s_drag.source = nullptr;
    FrameCloseDragFrame();
    // The target is let go last, so its leave message arrives when no source is set and the data
    // is gone.
    if (s_drag.target)
        SetTarget(nullptr);
    // Hover is not followed during a drag, so it has to be found anew.
    s_trackDue = true;
}

// Algorithm 6, step 1: true when the drag ended.
bool DragEndTest(const EvtMouseData& e, bool down) {
    if (!s_drag.source || e.button != s_drag.button)
        return false;
    // Only the button that began the drag can end it: on its next press with
    // FRAME_DRAG_DROP_ON_PRESS, otherwise on its release.
    bool onPress = (s_drag.flags & FRAME_DRAG_DROP_ON_PRESS) != 0;
    if (onPress != down)
        return false;
    s_drag.dropResult = 0;
    // The target is asked once more at the final position, and a drop follows only if it writes a
    // result other than 0. Its handler may change the target, so s_drag.target is read again.
    if (Frame* target = s_drag.target) {
        FrameDragTargetMsg msg = TargetMsg(target, e);
        FrameMsgDispatch(target, FRAME_MSG_DRAG_OVER, (uintptr_t)&msg, 0);
        if (s_drag.dropResult && s_drag.target) {
            msg = TargetMsg(s_drag.target, e);
            FrameMsgDispatch(s_drag.target, FRAME_MSG_DROP, (uintptr_t)&msg, 0);
        }
    }
    // A handler may already have ended the drag, and the source must not be told twice.
    if (s_drag.source)
        EndDrag();
    return true;
}

// The frames that hold a held button, each once, in the order of their
// oldest button record.
std::vector<std::pair<Frame*, FrameId>> Holders() {
    // A copy, since handlers may delete records during the caller's loop; the id lets the caller
    // skip a frame that has died.
    std::vector<std::pair<Frame*, FrameId>> out;
    for (FrameButtonRec* rec = s_buttons.Head(); rec; rec = s_buttons.Next(rec)) {
        bool seen = false;
        for (auto& held : out)
            seen |= held.first == rec->frame;
        if (!seen)
            out.push_back({rec->frame, rec->frame->msg.m_id});
    }
    return out;
}

// A mouse event the handlers can use: its size, and a position that is a
// number; moves are finite (only presses and releases may come without a
// cursor position).
bool Usable(const EventInfo* info, const void* payload, EvtMouseData* e) {
    if (info->bytes != sizeof(EvtMouseData)) {
        LogMsg(LOG_ERROR, "Frame mouse: mouse event of %u bytes dropped", info->bytes);
        return false;
    }
    MemCopy(e, payload, sizeof(*e));
    bool move = info->id == EVENT_MOUSE_MOVE || info->id == EVENT_MOUSE_DELTA;
    bool finite = std::isfinite(e->x) && std::isfinite(e->y);
    // An infinite position passes for a press or release. The hit test then finds no frame, but a
    // release still reaches the frames that hold the button.
    if (std::isnan(e->x) || std::isnan(e->y) || (move && !finite)) {
        LogMsg(LOG_ERROR, "Frame mouse: mouse event %u without a usable position dropped", info->id);
        return false;
    }
    return true;
}

bool ReadButtonEvent(const EventInfo* info, const void* payload, EvtMouseData* e) {
    if (!Usable(info, payload, e))
        return false;
    // Bounds the number before callers turn it into a bit mask or a key code.
    if (e->button >= BUTTONS) {
        LogMsg(LOG_ERROR, "Frame mouse: event of button %u dropped", e->button);
        return false;
    }
    return true;
}

// Releasing a frame (destroyed or disabled).
void Release(Frame* frame) {
    FrameId id = frame->msg.m_id;
    // Read at the start because a frame being torn down must go through every step, whatever
    // FrameAlive says, or the statics below would keep its pointer.
    bool tearingDown = frame->tearingDown;
    // Takes the head anew each time, since the button-up handler may change the list. Each held
    // button gets a button-up of its own at the last known position, with `over` 0.
    while (FrameButtonRec* rec = frame->mouse.m_dispatchList.Head()) {
        uint32_t b = rec->button;
        delete rec;
        frame->mouse.m_buttonState &= ~(1u << b);
        EvtMouseData e = s_last;
        e.button = b;
        FrameMouseMsg msg = MouseMsg(frame, e, 0);
        FrameMsgDispatch(frame, FRAME_MSG_MOUSE_UP, (uintptr_t)&msg, 0);
        if (!tearingDown && !FrameAlive(id, frame))
            return;
    }
    if (frame == s_drag.source) {
        s_drag.dropResult = 0;
        EndDrag();
        if (!tearingDown && !FrameAlive(id, frame))
            return;
    }
    if (frame == s_drag.target)
        SetTarget(nullptr);
    if (frame == s_focus)
        SetHover(nullptr);
    if (frame == s_nonclientFocus)
        SetNonclient(nullptr);
}

}  // namespace

Frame* FrameMouseNonclientFocus() {
    return s_nonclientFocus;
}

void FrameMousePartCreated() {
    s_trackDue = true;
}

void FrameMousePartDestroyed(Frame* frame) {
    // FrameMouseTearDown must have run before this: it gives up the buttons, the drag, the hover
    // and the ephemeral role checked here.
    ASSERTMSG(!frame->mouse.m_dispatchList.Head(), "!m_dispatchList.Head()");
    ASSERTMSG(!frame->mouse.m_buttonState, "!m_buttonState");
    ASSERT(frame != s_drag.source && frame != s_drag.target && frame != s_ephemeral && frame != s_focus &&
           frame != s_nonclientFocus);
    s_trackDue = true;
}

void FrameMouseClassesBuilt(Frame* frame) {
    if (!(frame->styles & FRAME_STYLE_EPHEMERAL))
        return;
    FrameId id = frame->msg.m_id;
    // A frame opened inside the current ephemeral frame, such as a submenu, leaves it open and
    // takes over its place; opened anywhere else, it closes the current one.
    if (s_ephemeral && !FrameIsDescendantRecord(s_ephemeral, frame)) {
        Frame* old = s_ephemeral;
        FrameObjectDestroy(old);
        // The old menu's handlers may have taken the new one with them.
        if (!FrameAlive(id, frame))
            return;
    }
    s_ephemeral = frame;
}

void FrameMouseStateChanged(Frame* frame, uint32_t newState, uint32_t changed) {
    if (FrameVisibilityChanged(newState, changed))
        s_trackDue = true;
    // Acts only when the frame becomes disabled, not on other state changes while it already is.
    if ((changed & FRAME_STATE_DISABLED) && (newState & FRAME_STATE_DISABLED))
        Release(frame);
}

void FrameMouseTearDown(Frame* frame) {
    Release(frame);
    if (frame == s_ephemeral) {
        // Closing an inner ephemeral frame hands the role to the nearest ancestor with that style,
        // or to none.
        Frame* up = FrameGetParent(frame);
        while (up && !(up->styles & FRAME_STYLE_EPHEMERAL))
            up = FrameGetParent(up);
        s_ephemeral = up;
    }
}

void FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    if (Frame* frame = Checked(frameId))
        frame->mouse.flags = set | (frame->mouse.flags & ~clear);
}

uint32_t FrameGetMouseFlags(FrameId frameId) {
    Frame* frame = Checked(frameId);
    return frame ? frame->mouse.flags : 0;
}

FrameId FrameGetMouseFrame() {
    return IdOf(s_focus);
}

FrameId FrameGetDragSource() {
    return IdOf(s_drag.source);
}

FrameId FrameGetDragTarget() {
    return IdOf(s_drag.target);
}

FrameId FrameGetEphemeral() {
    return IdOf(s_ephemeral);
}

EvtMouseData FrameMouseLastEvent() {
    return s_last;
}

Frame* FrameMouseHitTest(const EvtMouseData* event, uint32_t flags, int32_t* element) {
    ASSERTMSG(element, "element");
    if (!element)
        return nullptr;
    *element = 0;
    if (std::isinf(event->x) || std::isinf(event->y) || std::isnan(event->x) || std::isnan(event->y))
        return nullptr;
    Coord2f p = RootPoint(*event);
    uint32_t count;
    Frame* const* list = FrameGetRenderList(&count);
    // Hit tests may destroy frames: the walk keeps ids, in a buffer kept
    // between calls (a nested hit test takes one of its own).
    static std::vector<std::pair<Frame*, FrameId>> s_order;
    static bool s_inUse;
    std::vector<std::pair<Frame*, FrameId>> nested;
    // The outermost call uses the shared buffer; a call made from a hit-test handler uses its
    // local one, so the outer walk is not overwritten.
    std::vector<std::pair<Frame*, FrameId>>& order = s_inUse ? nested : s_order;
    bool outer = !s_inUse;
    s_inUse = true;
    order.clear();
    // Backwards through the drawing order, so the frame drawn last, on top, is tested first.
    for (uint32_t i = count; i-- > 0;)
        order.push_back({list[i], list[i]->msg.m_id});
    Frame* found = nullptr;
    for (auto& [frame, id] : order) {
        if (!FrameAlive(id, frame))
            continue;
        // Read before the hit test, after which the frame may be gone.
        bool modal = frame->styles & FRAME_STYLE_MODAL;
        if ((frame->mouse.flags & flags) == flags) {
            int32_t hit = FrameRectHitTest(frame, &p);
            // A frame that died during its own test counts as a miss, and the search goes on below
            // it.
            if (hit && FrameAlive(id, frame)) {
                *element = hit;
                found = frame;
                break;
            }
        }
        // A modal frame ends the search even when it was missed or lacks the flags, so frames
        // beneath it get nothing.
        if (modal)
            break;
    }
    if (outer)
        s_inUse = false;
    return found;
}

void FrameMouseRequestTrack() {
    s_trackDue = true;
}

void FrameMouseTrackIfDue() {
    if (s_trackDue)
        FrameMouseTrack(&s_last);
}

void FrameMouseTrack(const EvtMouseData* event) {
    // Cleared before the work, so that a change made by a handler during tracking asks for another
    // round.
    s_trackDue = false;
    // `event` may be s_last itself, which can change while handlers run.
    EvtMouseData e = *event;
    int32_t element = 0;
    if (s_drag.source) {
        Frame* found = FrameMouseHitTest(&e, FRAME_MOUSE_DROP, &element);
        FrameId foundId = IdOf(found);
        FrameTipActivate(found);
        if (found && (!FrameAlive(foundId, found) || !IsEnabled(found)))
            found = nullptr;
        if (found != s_drag.target)
            SetTarget(found);
        // Each round starts from 0: the target writes its answer during the drag-over message, and
        // the source gets that answer in the drag-move message after it.
        s_drag.dropResult = 0;
        if (Frame* target = s_drag.target) {
            FrameDragTargetMsg msg = TargetMsg(target, e);
            FrameMsgDispatch(target, FRAME_MSG_DRAG_OVER, (uintptr_t)&msg, 0);
        }
        // Read again, because the target's handler may have cancelled the drag.
        if (Frame* source = s_drag.source) {
            FrameDragSourceMsg msg = SourceMsg(source, e);
            FrameMsgDispatch(source, FRAME_MSG_DRAG_MOVE, (uintptr_t)&msg, 0);
        }
        return;
    }
    Frame* found = FrameMouseHitTest(&e, FRAME_MOUSE_HOVER, &element);
    FrameId foundId = IdOf(found);
    FrameTipActivate(found);
    if (found && (!FrameAlive(foundId, found) || !IsEnabled(found)))
        found = nullptr;
    // While a button is held the hover stays put and moves go to the holding frames, with `over`
    // telling whether the cursor is on them. A frame pressed and then left still gets moves, with
    // `over` 0.
    if (e.buttons) {
        for (auto& [frame, id] : Holders()) {
            if (!FrameAlive(id, frame))
                continue;
            FrameMouseMsg msg = MouseMsg(frame, e, frame == found);
            FrameMsgDispatch(frame, FRAME_MSG_MOUSE_MOVE, (uintptr_t)&msg, 0);
        }
    } else {
        SetNonclient(found && FrameAlive(foundId, found) ? found : nullptr);
        SetHover(s_nonclientFocus && element == 1 ? s_nonclientFocus : nullptr);
        if (Frame* hover = s_focus) {
            FrameMouseMsg msg = MouseMsg(hover, e, 1);
            FrameMsgDispatch(hover, FRAME_MSG_MOUSE_MOVE, (uintptr_t)&msg, 0);
        }
    }
    if (Frame* nc = s_nonclientFocus)
        FrameNonclientMove(nc, &e, nc == found && FrameAlive(foundId, found) ? element : 0);
}

void FrameMouseOnDown(const EventInfo* info, const void* payload) {
    EvtMouseData e;
    if (!ReadButtonEvent(info, payload, &e))
        return;
    uint32_t b = e.button;
    // Buttons from 3 up act as keys: button 3 becomes key 110 and button 4 key 111. They take no
    // part in capture or drags.
    if (b >= 3) {
        FrameKeyDown(b + 107, 0, e.modifiers);
        return;
    }
    // A second press without a release (a recording may hold one) would
    // leave a frame holding the button twice.
    for (FrameButtonRec* rec = s_buttons.Head(); rec; rec = s_buttons.Next(rec)) {
        if (rec->button == b) {
            LogMsg(LOG_ERROR, "Frame mouse: press of button %u, already held, dropped", b);
            return;
        }
    }
    // A press that ends a drag is used up and reaches no frame.
    if (s_drag.source && DragEndTest(e, true))
        return;
    int32_t element = 0;
    // The mask lines up with the FRAME_MOUSE_BUTTON flags: button 1 tests for 0x2.
    Frame* hit = FrameMouseHitTest(&e, 1u << b, &element);
    FrameId hitId = IdOf(hit);
    if (hit) {
        FrameActivateRecord(hit);
        if (!FrameAlive(hitId, hit))
            hit = nullptr;
    }
    if (Frame* eph = s_ephemeral) {
        // The ephemeral frame stays open for a press on itself, on a frame inside it or on its
        // direct parent; any other press, or one that hits nothing, closes it.
        if (!hit || (hit != eph && !FrameIsDescendantRecord(eph, hit) && hit != FrameGetParent(eph))) {
            FrameObjectDestroy(eph);
            if (hit && !FrameAlive(hitId, hit))
                hit = nullptr;
        }
    }
    // True only when this is the sole button down. A further press leaves the hover alone and goes
    // to the frame that has it: with button 0 held, pressing button 1 gives 3, not 2.
    if (e.buttons == (1u << b)) {
        if (hit && !IsEnabled(hit))
            hit = nullptr;
        SetNonclient(hit);
        SetHover(s_nonclientFocus && element == 1 ? s_nonclientFocus : nullptr);
    }
    if (Frame* hover = s_focus) {
        FrameId id = hover->msg.m_id;
        // The record and the state bit are in place before the message, so a handler that disables
        // or destroys the frame finds the button to release.
        auto* rec = new FrameButtonRec{b, hover, {}, {}};
        s_buttons.LinkTail(rec);
        hover->mouse.m_dispatchList.LinkTail(rec);
        hover->mouse.m_buttonState |= 1u << b;
        FrameMouseMsg msg = MouseMsg(hover, e, 1);
        FrameMsgDispatch(hover, FRAME_MSG_MOUSE_DOWN, (uintptr_t)&msg, 0);
        if (FrameAlive(id, hover))
            FrameMsgNotify(hover, FRAME_NOTIFY_MOUSE_DOWN, 0, (uintptr_t)&msg);
    }
    if (Frame* nc = s_nonclientFocus)
        FrameNonclientButtonDown(nc, &e, element);
}

void FrameMouseOnUp(const EventInfo* info, const void* payload) {
    EvtMouseData e;
    if (!ReadButtonEvent(info, payload, &e))
        return;
    uint32_t b = e.button;
    s_drag.dropResult = 0;
    if (b >= 3) {
        FrameKeyUp(b + 107, 0, e.modifiers);
        return;
    }
    // Unlike a press, a release that ends a drag carries on, since the frames holding the button
    // still need their button-up.
    if (s_drag.source)
        DragEndTest(e, false);
    int32_t element = 0;
    Frame* hit = FrameMouseHitTest(&e, 1u << b, &element);
    FrameId hitId = IdOf(hit);
    if (Frame* nc = s_nonclientFocus)
        FrameNonclientButtonUp(nc, &e, nc == hit ? element : 0);
    // Records of b in the order of the presses; each message may change
    // the list.
    for (;;) {
        // The search restarts from the head after every message. The record is deleted before its
        // message goes out, so it cannot be found twice.
        FrameButtonRec* rec = s_buttons.Head();
        while (rec && rec->button != b)
            rec = s_buttons.Next(rec);
        if (!rec)
            break;
        Frame* frame = rec->frame;
        delete rec;
        ASSERTMSG(frame->mouse.m_buttonState & (1u << b), "m_buttonState & (1 << evt.button)");
        frame->mouse.m_buttonState &= ~(1u << b);
        FrameMouseMsg msg = MouseMsg(frame, e, frame == hit && FrameAlive(hitId, hit));
        FrameMsgDispatch(frame, FRAME_MSG_MOUSE_UP, (uintptr_t)&msg, 0);
    }
}

void FrameMouseOnMove(const EventInfo* info, const void* payload) {
    EvtMouseData e;
    if (!Usable(info, payload, &e))
        return;
    FrameCursorMoved(&e);
    FrameMouseTrack(&e);
    // Stored last, so handlers that ask for the last event during this tracking still get the one
    // before.
    s_last = e;
}

void FrameMouseOnDelta(const EventInfo* info, const void* payload) {
    EvtMouseData e;
    if (!Usable(info, payload, &e))
        return;
    if (!e.buttons) {
        LogMsg(LOG_ERROR, "Frame mouse: relative move with no button held dropped");
        return;
    }
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    for (auto& [frame, id] : Holders()) {
        if (!FrameAlive(id, frame))
            continue;
        // Here x and y are a movement, not a position, so they are scaled to root units without
        // taking off the client origin: 0.01 on a width of 800 gives 8.
        FrameMouseMsg msg{e.button, e.doubleClick & 1, e.x * w, e.y * h, 0, frame->mouse.m_buttonState,
                          e.modifiers};
        FrameMsgDispatch(frame, FRAME_MSG_MOUSE_MOTION, (uintptr_t)&msg, 0);
    }
}

void FrameMouseOnLeave(const EventInfo*, const void*) {
    // Drops the hover only; held buttons, a running drag and the non-client focus stay as they
    // are.
    SetHover(nullptr);
}

void FrameMouseOnWheel(const EventInfo* info, const void* payload) {
    EvtMouseData e;
    if (!Usable(info, payload, &e))
        return;
    int32_t element = 0;
    Frame* found = FrameMouseHitTest(&e, FRAME_MOUSE_WHEEL, &element);
    // A disabled frame on top swallows the wheel event; it is not passed to a frame below.
    if (!found || !IsEnabled(found))
        return;
    FrameMouseMsg msg = MouseMsg(found, e, 1);
    FrameMsgDispatch(found, FRAME_MSG_MOUSE_WHEEL, (uintptr_t)&msg, 0);
}

void FrameDragStart(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t type, const void* data,
                    uint32_t size) {
    ASSERTMSG(sourceFrameId, "sourceFrameId");
    Frame* source = sourceFrameId ? FrameFromId(sourceFrameId) : nullptr;
    ASSERTMSG(source, "sourceFrame");
    if (!source)
        return;
    // Only one drag runs at a time. The old one ends with result 0, and its handlers may destroy
    // the new source.
    if (s_drag.source) {
        s_drag.dropResult = 0;
        EndDrag();
        if (!FrameAlive(sourceFrameId, source))
            return;
    }
    s_drag.button = button;
    s_drag.flags = flags;
    s_drag.source = source;
    s_drag.type = type;
    s_drag.dropResult = -1;
    if (size && data) {
        s_drag.owned = MEMDUP(data, size, 0);
        s_drag.data = s_drag.owned;
    } else {
        // Without a copy, the caller's memory must last until the drag ends.
        s_drag.data = data;
    }
    // Done before tracking, which leaves the hover alone while a drag runs.
    if (source != s_focus)
        SetHover(source);
    // Finds the first target at once from the last known position, without waiting for a move.
    FrameMouseTrack(&s_last);
}

void FrameDragCancel() {
    s_drag.dropResult = 0;
    if (s_drag.source)
        EndDrag();
}

bool FrameMouseEscape(uint32_t key) {
    if (key != 9)
        return false;
    // One key press does one thing: a running drag is cancelled first, and the ephemeral frame
    // closes only on a later press.
    if (s_drag.source) {
        s_drag.dropResult = 0;
        EndDrag();
        return true;
    }
    if (Frame* eph = s_ephemeral) {
        FrameObjectDestroy(eph);
        return true;
    }
    return false;
}

void FrameMouseReset() {
    // Sends no messages and leaves the frames' state bits alone, but does write to the frames in
    // the records, so those must still exist.
    while (FrameButtonRec* rec = s_buttons.Head()) {
        rec->frame->mouse.m_buttonState = 0;
        delete rec;
    }
    s_focus = s_nonclientFocus = s_ephemeral = nullptr;
    // Freed before the assignment below overwrites the only pointer to the copy.
    MemFree(s_drag.owned);
    s_drag = Drag{};
    s_last = EvtMouseData{EVT_NO_BUTTON, 0, 0, 0, 0, 0};
    s_trackDue = false;
}
