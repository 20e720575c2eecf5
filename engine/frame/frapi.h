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
void FrameSetClassFlags(FrameId id, FrameProc proc, uint32_t set, uint32_t clear);
int FrameHasClass(FrameId id, FrameProc proc);
int32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t FrameSendMsg(FrameId id, uint32_t msgId, uintptr_t first, uintptr_t second);
int32_t FrameNotify(FrameId id, uint32_t notifyId, uint32_t data, uintptr_t param);
void FrameRegisterMsg(FrameId id, uint32_t msgId);
void FrameUnregisterMsg(FrameId id, uint32_t msgId);
void FrameBroadcastMsg(uint32_t msgId, uintptr_t first, uintptr_t second);
