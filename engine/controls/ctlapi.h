// Controls: frame procedures that keep one instance record per frame, number
// their own messages from FRAME_MSG_EX up, and report to their parent with
// notifications. CtlDefProc gives every control keyboard focus on a click
// and Tab navigation; CtlDefDlgProc marks a dialog: it focuses its first tab
// stop, wraps Tab inside itself and passes its enabled state down.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Frame styles the controls read.
constexpr uint32_t CTL_STYLE_TAB_STOP = 0x1000;
constexpr uint32_t CTL_STYLE_KEEP_ENABLED = 0x20;  // not touched by the dialog's enable propagation

// The first child code the users of a control give to frames they add.
constexpr int32_t CTL_EX = 16;

constexpr uint32_t CTL_KEY_TAB = 22;
constexpr uint32_t CTL_MODIFIER_SHIFT = 4;

int32_t CtlDefProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t CtlDefDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Tab navigation from the start frame. visit returns nonzero to stop; with
// searchSelf the start's own subtree is searched first. 1 when a visit
// stopped the walk.
using CtlTabVisit = int (*)(FrameId frameId);
int CtlTabNavigate(FrameId start, bool forward, bool searchSelf, CtlTabVisit visit);
// The focus visit: a tab stop takes the focus.
int CtlTabFocusVisit(FrameId frameId);

// The shared senders of the control messages 70 to 82.
void CtlMsgSend70(FrameId frameId);
uintptr_t CtlMsgGet70(FrameId frameId);
void CtlMsgSend71Value(FrameId frameId, uintptr_t value);
uintptr_t CtlMsgGet71(FrameId frameId);
void CtlMsgSend72(FrameId frameId);
void CtlMsgSend72Value(FrameId frameId, uintptr_t value);
uintptr_t CtlMsgGet72(FrameId frameId);
void CtlMsgSend73Value(FrameId frameId, uintptr_t value);
void CtlMsgSend73Out(FrameId frameId, void* out);
uintptr_t CtlMsgGet73(FrameId frameId);
uintptr_t CtlMsgGet73Cleared(FrameId frameId);
void CtlMsgSend74Value(FrameId frameId, uintptr_t value);
uintptr_t CtlMsgGet74(FrameId frameId);
uintptr_t CtlMsgGet74Cleared(FrameId frameId);
void CtlMsgSend75Value(FrameId frameId, uintptr_t value);
void CtlMsgSend76Value(FrameId frameId, uintptr_t value);
void CtlMsgSend77Value(FrameId frameId, uintptr_t value);
void CtlMsgSend78Value(FrameId frameId, uintptr_t value);
void CtlMsgSend79Value(FrameId frameId, uintptr_t value);
void CtlMsgSend80Value(FrameId frameId, uintptr_t value);
void CtlMsgSend81Value(FrameId frameId, uintptr_t value);
void CtlMsgSend82Value(FrameId frameId, uintptr_t value);
