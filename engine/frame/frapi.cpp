// The frame API by id: the checks of each entry point and the rules that
// live in the entry points themselves.
#include "engine/frame/frapi.h"

#include "engine/event/evtos.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"

namespace {

// The frame of a required id: 0 asserts with the argument's name.
Frame* Required(FrameId frameId, const char* name = "frameId") {
    // If the assert lets the program go on, the caller still gets null. The entry points test for
    // that and return 0 or do nothing.
    ASSERTMSG(frameId, name);
    return frameId ? FrameFromId(frameId) : nullptr;
}

// 0 is the root.
Frame* OrRoot(FrameId frameId) {
    return frameId ? FrameFromId(frameId) : FrameGetRoot();
}

// Null becomes 0, so a failed lookup or creation reaches the caller as "no frame".
FrameId IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

// Toggles the state bit when the request differs and tells the frame.
void ShowOrEnable(FrameId frameId, int on, uint32_t bit, uint32_t msgId) {
    Frame* frame = Required(frameId);
    // The bit is the negative state (hidden, disabled), hence the crossed test. With on = 1 and
    // the bit clear, both sides are true and nothing is left to do; with on = 0 and the bit clear
    // they differ, and the change goes ahead.
    if (!frame || (on != 0) == !(frame->state & bit))
        return;
    // The request is known to differ from the state here, so a toggle always lands on the
    // requested value.
    FrameStateChange(frame, 0, 0, bit);
    // The state change may run code that destroys the frame, so the id and the record are checked
    // again before the message goes out. The message carries the caller's value of on as given,
    // not reduced to 0 or 1.
    if (FrameAlive(frameId, frame))
        FrameMsgDispatch(frame, msgId, (uintptr_t)on, 0);
}

// Unlike ShowOrEnable, this neither compares with the present state nor sends a message of its
// own.
void SetOrClear(FrameId frameId, bool set, uint32_t bit) {
    if (Frame* frame = Required(frameId)) {
        if (set)
            FrameStateChange(frame, bit, 0, 0);
        else
            FrameStateChange(frame, 0, bit, 0);
    }
}

}  // namespace

// The result is 0 both when no parent record is found and when the creation yields no frame.
FrameId FrameCreate(FrameId parentId, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                    const char16_t* name) {
    Frame* parent = OrRoot(parentId);
    if (!parent)
        return 0;
    return IdOf(FrameObjectCreate(parent, styles, childCode, frameProc, createParam, name));
}

int FrameDestroy(FrameId frameId) {
    // The id is tested here instead of through Required, so that an id no longer valid gives 0
    // without an assert.
    if (!FrameIsValid(frameId))
        return 0;
    FrameObjectDestroy(FrameFromId(frameId));
    return 1;
}

void FrameDestroyChildren(FrameId frameId) {
    // The id is looked up again on each turn, because destroying a child may take the parent with
    // it.
    while (FrameIsValid(frameId)) {
        Frame* child = FrameGetRelativeRecord(FRAME_RELATION_CHILD_LAST, FrameFromId(frameId), nullptr);
        if (!child)
            return;
        // Read before the destruction, since the record may be gone afterwards. The check below
        // needs it: a child that stays would be fetched as the last one again, and the loop would
        // not end.
        FrameId childId = child->msg.m_id;
        FrameObjectDestroy(child);
        // A child still being built, or already going, stays for now.
        if (FrameAlive(childId, child))
            return;
    }
}

int FrameClose(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame ? FrameMsgClose(frame) : 0;
}

void FrameActivate(FrameId frameId) {
    if (Frame* frame = Required(frameId))
        FrameActivateRecord(frame);
}

// Runs the id checks only; the record found is dropped and nothing changes.
void FrameValidate(FrameId frameId) {
    Required(frameId);
}

int FrameIsDestroying(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame && (frame->state & FRAME_STATE_DESTROYING) ? 1 : 0;
}

FrameId FrameGetChild(FrameId parentId, int32_t childCode) {
    Frame* parent = OrRoot(parentId);
    return parent ? IdOf(FrameFindChild(parent, childCode)) : 0;
}

FrameId FrameGetParent(FrameId frameId) {
    Frame* frame = Required(frameId);
    // The inner call passes a record and so picks the Frame* overload, not this function. A null
    // parent comes out as 0.
    return frame ? IdOf(FrameGetParent(frame)) : 0;
}

// A missing frame gives 0, which can't be told from a child code of 0.
int32_t FrameGetCode(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame ? frame->msg.m_childCode : 0;
}

FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId referenceId) {
    Frame* frame = Required(frameId);
    if (!frame)
        return 0;
    // A reference of 0 goes on as a null record. It isn't turned into the root, as OrRoot does for
    // parents.
    Frame* reference = referenceId ? FrameFromId(referenceId) : nullptr;
    return IdOf(FrameGetRelativeRecord(relation, frame, reference));
}

// A frameId of 0 is a plain "no" without an assert, while an ancestorId of 0 means the root.
int FrameIsDescendant(FrameId ancestorId, FrameId frameId) {
    if (!frameId)
        return 0;
    Frame* frame = FrameFromId(frameId);
    Frame* ancestor = OrRoot(ancestorId);
    return frame && ancestor ? FrameIsDescendantRecord(ancestor, frame) : 0;
}

void FrameSetLayer(FrameId frameId, int32_t layer) {
    if (Frame* frame = Required(frameId))
        FrameSetLayer(frame, layer);
}

void FrameSetSiblingOrder(FrameId frameId, uint32_t where, FrameId siblingId) {
    Frame* frame = Required(frameId);
    if (!frame)
        return;
    FrameSetSiblingOrderRecord(frame, where, siblingId ? FrameFromId(siblingId) : nullptr);
}

void FrameSetUserData(FrameId frameId, uint32_t value) {
    if (Frame* frame = Required(frameId))
        frame->userValue = value;
}

uint32_t FrameGetUserData(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame ? frame->userValue : 0;
}

int32_t FrameSendMsgRect(FrameId frameId, uint32_t kind, uint32_t value, const FrameRect* rect, uint32_t layer,
                         HGrModel* model) {
    Frame* frame = Required(frameId);
    ASSERTMSG(rect, "rect");
    if (!frame || !rect)
        return 0;
    // The record, with its copy of the rectangle, lives on this stack frame. A handler must not
    // keep the pointer after the dispatch returns.
    FrameContentMsg msg = {kind, value, *rect, layer, model};
    return FrameMsgDispatch(frame, FRAME_MSG_CONTENT, (uintptr_t)&msg, 0);
}

int32_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t* text, uint32_t length,
                         const FrameRect* rect, uint32_t value1, uint32_t value2, uint32_t value3, const void* data,
                         void* out) {
    Frame* frame = Required(frameId);
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERTMSG(text, "text");
    if (!frame || msgId < FRAME_MSG_EX || !text)
        return 0;
    // The empty braces zero the rectangle, which is what a handler sees when rect is null. As in
    // FrameSendMsgRect, the record lasts only for the dispatch.
    FrameTextMsg msg = {text, length, {}, {value1, value2, value3}, data, out};
    if (rect) {
        msg.rect[0] = rect->x0;
        msg.rect[1] = rect->y0;
        msg.rect[2] = rect->x1;
        msg.rect[3] = rect->y1;
    }
    return FrameMsgDispatch(frame, msgId, (uintptr_t)&msg, 0);
}

void FrameShow(FrameId frameId, int show) {
    ShowOrEnable(frameId, show, FRAME_STATE_HIDDEN, FRAME_MSG_SHOW);
}

void FrameEnable(FrameId frameId, int enable) {
    ShowOrEnable(frameId, enable, FRAME_STATE_DISABLED, FRAME_MSG_ENABLE);
}

// Reads this frame's own hidden bit and no other state. A missing frame counts as not shown.
int FrameIsShown(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame && !(frame->state & FRAME_STATE_HIDDEN);
}

int FrameIsVisible(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame ? FrameIsVisibleRecord(frame) : 0;
}

int FrameIsEnabled(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame && !(frame->state & FRAME_STATE_DISABLED);
}

int FrameIsEffectivelyEnabled(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame ? FrameIsEffectivelyEnabledRecord(frame) : 0;
}

int FrameIsFocused(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame && (frame->state & FRAME_STATE_FOCUSED);
}

int FrameIsMouseOver(FrameId frameId) {
    Frame* frame = Required(frameId);
    return frame && (frame->state & FRAME_STATE_MOUSE_OVER);
}

// Returns the matching bits themselves, not 0 or 1: styles 0x30 with mask 0x10 give 0x10.
uint32_t FrameTestStyles(FrameId frameId, uint32_t mask) {
    Frame* frame = Required(frameId);
    return frame ? frame->styles & mask : 0;
}

void FrameSetCustomOpacity(FrameId frameId, int flag) {
    SetOrClear(frameId, flag != 0, FRAME_STATE_CUSTOM_OPACITY);
}

void FrameEnableCustomRender(FrameId frameId, int enable) {
    // The stored bit is the negative one, so enable = 0 sets it. The replay of the render commands
    // tests it each time before it sends the custom render message.
    SetOrClear(frameId, enable == 0, FRAME_STATE_NO_CUSTOM_RENDER);
}

void FrameSetHideWithInterface(FrameId frameId, int flag) {
    // Frames with this bit are left out of the render list while FrameShowInterface has the
    // interface hidden.
    SetOrClear(frameId, flag != 0, FRAME_STATE_INTERFACE);
}

void FrameMouseCaptureRelative(uint32_t button) {
    EvtMouseCaptureRelative(button);
}

int FrameIsButtonDown(uint32_t button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    // The range is tested again after the assert, so a number out of range gives 0 and never
    // reaches the event layer.
    return button < BUTTONS ? EvtButtonIsDown(button) : 0;
}

int FrameIsKeyDown(uint32_t key) {
    ASSERTMSG(key < EVT_KEYS, "key < KEYS");
    return key < EVT_KEYS ? EvtKeyIsDown(key) : 0;
}

int FrameIsKeyToggled(uint32_t key) {
    switch (key) {
        case 5: return EvtKeyIsToggled(key);
        default: ASSERT_SWITCH(key);
    }
}
