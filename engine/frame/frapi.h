// Frames: the retained tree of the user interface. A frame is named by its
// id; its behaviour is a stack of frame procedures (classes) that receive
// messages, the most derived on top. Everything here runs on the game
// context's thread.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

using FrameId = uint32_t;
struct Frame;

constexpr uint32_t FRAME_STATE_CHILD_OFFSET = 0x1;
constexpr uint32_t FRAME_STATE_CLIPPED_OUT = 0x2;
constexpr uint32_t FRAME_STATE_CREATED = 0x4;
constexpr uint32_t FRAME_STATE_DESTROYING = 0x8;
constexpr uint32_t FRAME_STATE_DISABLED = 0x10;
constexpr uint32_t FRAME_STATE_FOCUSED = 0x20;
constexpr uint32_t FRAME_STATE_MOUSE_OVER = 0x40;
constexpr uint32_t FRAME_STATE_DRAG_OVER = 0x80;
constexpr uint32_t FRAME_STATE_HIDDEN = 0x200;
constexpr uint32_t FRAME_STATE_CUSTOM_OPACITY = 0x400;
constexpr uint32_t FRAME_STATE_PLACED = 0x800;
constexpr uint32_t FRAME_STATE_NO_CUSTOM_RENDER = 0x1000;
constexpr uint32_t FRAME_STATE_LAYOUT_DIRTY = 0x2000;
constexpr uint32_t FRAME_STATE_INTERFACE = 0x4000;
constexpr uint32_t FRAME_STATE_MOVING = 0x8000;
constexpr uint32_t FRAME_STATE_RESIZING = 0x10000;
constexpr uint32_t FRAME_STATE_TRANSPARENT = 0x20000;
constexpr uint32_t FRAME_STATE_VISIBILITY_MASK = 0x20202;

constexpr uint32_t FRAME_STYLE_HIDDEN = 0x1;
constexpr uint32_t FRAME_STYLE_DISABLED = 0x2;
constexpr uint32_t FRAME_STYLE_EPHEMERAL = 0x8;
constexpr uint32_t FRAME_STYLE_MODAL = 0x10;
constexpr uint32_t FRAME_STYLE_POPUP = 0x20;
constexpr uint32_t FRAME_STYLE_CLIP_SELF = 0x40;
constexpr uint32_t FRAME_STYLE_FILL_PARENT = 0x80;
constexpr uint32_t FRAME_STYLE_PARENT_RELAYOUT = 0x100;
constexpr uint32_t FRAME_STYLE_PARENT_UPDATE = 0x200;
constexpr uint32_t FRAME_STYLE_OVERLAY = 0x400;

enum FrameRelation : uint32_t {
    FRAME_RELATION_DEPTH_FIRST = 0,
    FRAME_RELATION_CHILD_FIRST = 1,
    FRAME_RELATION_DEPTH_NEXT = 2,
    FRAME_RELATION_CHILD_LAST = 3,
    FRAME_RELATION_DEPTH_PREV = 4,
    FRAME_RELATION_CHILD_NEXT = 5,
    FRAME_RELATION_CHILD_PREV = 6,
    FRAME_RELATION_DEPTH_LAST = 7,
};

// Messages.
constexpr uint32_t FRAME_MSG_POPUP_ACTIVATE = 2;
constexpr uint32_t FRAME_MSG_CLOSE_QUERY = 7;  // second: pointer to a veto word
constexpr uint32_t FRAME_MSG_CLASS_QUERY = 4;
constexpr uint32_t FRAME_MSG_CLASS_REGISTERED = 5;
constexpr uint32_t FRAME_MSG_CLASS_UNREGISTERED = 6;
constexpr uint32_t FRAME_MSG_CREATE = 9;
constexpr uint32_t FRAME_MSG_CREATED = 10;
constexpr uint32_t FRAME_MSG_DESTROY = 11;
// To the frames registered for it: first points to four floats, the walking
// stick's x and y, then the camera stick's, each from -1 to 1.
constexpr uint32_t FRAME_MSG_ANALOG = 16;
constexpr uint32_t FRAME_MSG_NOTIFY_PARENT = 46;
constexpr uint32_t FRAME_MSG_NOTIFY_SELF = 47;
constexpr uint32_t FRAME_MSG_SCREEN_SIZE = 69;
constexpr uint32_t FRAME_MSG_EX = 70;

constexpr uint32_t FRAME_NOTIFY_CLOSE = 1;
constexpr uint32_t FRAME_NOTIFY_CREATED = 2;
constexpr uint32_t FRAME_NOTIFY_DESTROYED = 3;
constexpr uint32_t FRAME_NOTIFY_EX = 6;

constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000;

struct FrameMsgHdr {
    FrameId frameId;
    uint32_t msgId;
    void** param;
    uint32_t styles;
    uint32_t classFlags;
    uint32_t reserved;
};

// Arguments are pointer-sized: as a rule the first points at the message's
// record, the second at an output word.
using FrameProc = int32_t (*)(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

struct FrameClassQuery {
    FrameId parentId;
    uint32_t* styles;
    void* createParam;
    FrameProc* baseProc;
    uint32_t* baseFlags;
    void** baseCreateParam;
};

struct FrameNotifyRec {
    FrameId frameId;
    int32_t controlId;
    uint32_t notifyId;
    uint32_t notifyData;
    uintptr_t notifyParam;
    uint32_t handled;
};

// Records and the tree.
Frame* FrameFromId(FrameId id);
int FrameIsValid(FrameId id);
FrameId FrameGetId(const Frame* frame);
Frame* FrameObjectCreate(Frame* parent, uint32_t styles, int32_t childCode, FrameProc proc, void* createParam,
                         const char16_t* name);
void FrameObjectDestroy(Frame* frame);
Frame* FrameGetRoot();
Frame* FrameGetParent(const Frame* frame);
Frame* FrameFindChild(const Frame* parent, int32_t childCode);
Frame* FrameFindChildByName(const Frame* parent, const char16_t* name);
Frame* FrameGetRelativeRecord(uint32_t relation, const Frame* frame, const Frame* reference);
Frame* FrameGetRelativeLayer(uint32_t relation, const Frame* frame, const Frame* reference, int* layerDiffers);
void FrameSetLayer(Frame* frame, int32_t layer);
int32_t FrameGetLayer(const Frame* frame);
void FrameSetSiblingOrderRecord(Frame* frame, uint32_t where, Frame* sibling);
int FrameIsDescendantRecord(const Frame* ancestor, const Frame* frame);
void FrameActivateRecord(Frame* frame);
void FrameCollectPopups(TArray<Frame*>* out);
void FrameCollectOverlays(TArray<Frame*>* out);
uint32_t FrameGetState(const Frame* frame);
uint32_t FrameGetStyles(const Frame* frame);
void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle);
uint32_t FrameStateTest(const Frame* frame, uint32_t mask);
int FrameIsEffectivelyEnabledRecord(const Frame* frame);
int FrameIsVisibleRecord(const Frame* frame);
int FrameVisibilityChanged(uint32_t newState, uint32_t changed);

// Markers: entries of a frame's child or depth list that a walk moves along,
// untouched by frames destroyed or reordered meanwhile.
struct FrameMarker;
FrameMarker* FrameMarkerCreate();
void FrameMarkerDestroy(FrameMarker* marker);
// Puts the marker before the first entry of the walk (codes 0 and 1) or
// after its last (3 and 7).
void FrameMarkerStart(FrameMarker* marker, const Frame* frame, uint32_t relation);
// None once the marker is out of the walk's list (its frame was destroyed).
Frame* FrameAdvanceMarker(uint32_t relation, FrameMarker* marker);

// The root and the ids. The root is made first and gets id 1.
Frame* FrameCreateRoot();
// Frees the ids released since the last call (the update event calls it).
void FrameFreeReleasedIds();

// Virtual screen.
void FrameApplyScreenSize(uint32_t width, uint32_t height);
float FrameGetPixelUnit();
void FrameGetVirtualScreen(float* width, float* height);

// The drag frame of the cursor part, placed apart by popup activation.
void FrameSetDragFrame(Frame* frame);

// Classes and messages.
uint32_t FramePushClass(FrameId id, FrameProc proc, uint32_t flags);
int32_t FrameSetClass(FrameId id, uint32_t index, FrameProc proc, uint32_t flags);
void FramePopClass(FrameId id, uint32_t index);
// Fills an entry of the class stack (one pushed with a null procedure, to be
// filled later) with the procedure and flags; a procedure already there is
// destroyed first.
int32_t FrameInsertClass(FrameId id, uint32_t index, FrameProc proc, uint32_t flags);
void FrameSetClassFlags(FrameId id, FrameProc proc, uint32_t set, uint32_t clear);
int FrameHasClass(FrameId id, FrameProc proc);
int32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t FrameSendMsg(FrameId id, uint32_t msgId, uintptr_t first, uintptr_t second);
int32_t FrameNotify(FrameId id, uint32_t notifyId, uint32_t data, uintptr_t param);
void FrameRegisterMsg(FrameId id, uint32_t msgId);
void FrameUnregisterMsg(FrameId id, uint32_t msgId);
void FrameBroadcastMsg(uint32_t msgId, uintptr_t first, uintptr_t second);

// ---------------------------------------------------------------------------
// The frame API by id. A frame argument of 0 where a frame is required
// asserts; where a parent or reference frame is optional, 0 is the root. An
// id that is not 0 must name a live frame, except for FrameIsValid and
// FrameDestroy.

constexpr uint32_t FRAME_MSG_ENABLE = 12;  // first: the requested enabled value
constexpr uint32_t FRAME_MSG_SHOW = 50;    // first: the requested shown value

FrameId FrameCreate(FrameId parentId, uint32_t styles, int32_t childCode, FrameProc frameProc, void* createParam,
                    const char16_t* name);
// 1 when the frame was destroyed; a stale id does nothing.
int FrameDestroy(FrameId frameId);
// The children, the last first, until none is left.
void FrameDestroyChildren(FrameId frameId);
// The close query: message 7, then notification 1 to the parent, then the
// destruction unless either vetoed; 1 when the frame is gone afterwards.
int FrameClose(FrameId frameId);
void FrameActivate(FrameId frameId);
void FrameValidate(FrameId frameId);
int FrameIsDestroying(FrameId frameId);
FrameId FrameGetChild(FrameId parentId, int32_t childCode);
FrameId FrameGetParent(FrameId frameId);
int32_t FrameGetCode(FrameId frameId);
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId referenceId);
int FrameIsDescendant(FrameId ancestorId, FrameId frameId);
void FrameSetLayer(FrameId frameId, int32_t layer);
// where: 0 after the sibling (first without one), 1 before it (last without).
void FrameSetSiblingOrder(FrameId frameId, uint32_t where, FrameId siblingId);
void FrameSetUserData(FrameId frameId, uint32_t value);
uint32_t FrameGetUserData(FrameId frameId);

// A control message (70 or more) with the record below as first argument.
struct FrameTextMsg {
    const char16_t* text;
    uint32_t length;  // at most this many characters (0xFFFFFFFF: all)
    float rect[4];
    uint32_t values[3];
    const void* data;
    void* out;
};
struct FrameRect;
int32_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t* text, uint32_t length,
                         const FrameRect* rect, uint32_t value1, uint32_t value2, uint32_t value3, const void* data,
                         void* out);

// State, styles and visibility.
void FrameShow(FrameId frameId, int show);
void FrameEnable(FrameId frameId, int enable);
int FrameIsShown(FrameId frameId);
int FrameIsVisible(FrameId frameId);
int FrameIsEnabled(FrameId frameId);
int FrameIsEffectivelyEnabled(FrameId frameId);
int FrameIsFocused(FrameId frameId);
int FrameIsMouseOver(FrameId frameId);
uint32_t FrameTestStyles(FrameId frameId, uint32_t mask);
void FrameSetCustomOpacity(FrameId frameId, int flag);
void FrameEnableCustomRender(FrameId frameId, int enable);
void FrameSetHideWithInterface(FrameId frameId, int flag);

// The event layer's input state, through the frame API.
void FrameMouseCaptureRelative(uint32_t button);
int FrameIsButtonDown(uint32_t button);
int FrameIsKeyDown(uint32_t key);
// Only Caps Lock (5) has a toggle state.
int FrameIsKeyToggled(uint32_t key);
