/*
 * Thin wrappers that put a numbered message on a frame through FrameSendMsg. The numbers carry no
 * meaning of their own: the receiving class decides, so 70 adds a page on the tabbed control and
 * sets the model on the drag model. Value forms pass their argument as the first word, while the
 * getters share one helper that passes the address of a local as the second.
 */
#include "engine/controls/ctlapi.h"

void CtlMsgSend70(FrameId frameId) {
    FrameSendMsg(frameId, 70, 0, 0);
}

// An output word that no class writes reads 0 (the cleared getters' promise,
// kept by the plain ones too rather than returning stack garbage).
static uintptr_t Get(FrameId frameId, uint32_t msgId) {
    // A class that writes less than a whole word leaves the rest zero: an int32_t answer of -1
    // reads as 0xFFFFFFFF on a little-endian 64-bit build.
    uintptr_t out = 0;
    FrameSendMsg(frameId, msgId, 0, (uintptr_t)&out);
    return out;
}

uintptr_t CtlMsgGet70(FrameId frameId) {
    return Get(frameId, 70);
}
void CtlMsgSend71Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 71, value, 0);
}
uintptr_t CtlMsgGet71(FrameId frameId) {
    return Get(frameId, 71);
}
void CtlMsgSend72(FrameId frameId) {
    FrameSendMsg(frameId, 72, 0, 0);
}
void CtlMsgSend72Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 72, value, 0);
}
uintptr_t CtlMsgGet72(FrameId frameId) {
    return Get(frameId, 72);
}
void CtlMsgSend73Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 73, value, 0);
}
// The receiver casts the pointer to its own type, so the caller's buffer must match what that
// class writes.
void CtlMsgSend73Out(FrameId frameId, void* out) {
    FrameSendMsg(frameId, 73, 0, (uintptr_t)out);
}
uintptr_t CtlMsgGet73(FrameId frameId) {
    return Get(frameId, 73);
}
uintptr_t CtlMsgGet73Cleared(FrameId frameId) {
    return Get(frameId, 73);
}
void CtlMsgSend74Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 74, value, 0);
}
uintptr_t CtlMsgGet74(FrameId frameId) {
    return Get(frameId, 74);
}
uintptr_t CtlMsgGet74Cleared(FrameId frameId) {
    return Get(frameId, 74);
}
void CtlMsgSend75Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 75, value, 0);
}
void CtlMsgSend76Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 76, value, 0);
}
void CtlMsgSend77Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 77, value, 0);
}
void CtlMsgSend78Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 78, value, 0);
}
void CtlMsgSend79Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 79, value, 0);
}
void CtlMsgSend80Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 80, value, 0);
}
void CtlMsgSend81Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 81, value, 0);
}
void CtlMsgSend82Value(FrameId frameId, uintptr_t value) {
    FrameSendMsg(frameId, 82, value, 0);
}
