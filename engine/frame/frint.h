// The frame record and what the frame system's files share of it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/services/profile.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

struct FrameRelationPart {
    FrameRelationPart* m_parent = nullptr;  // null for the root and for markers
    int32_t m_code = 0;
    uint32_t m_nameHash = 0;
    TList<FrameRelationPart> m_childList;
    TList<FrameRelationPart> m_depthList;
    int32_t m_layer = 0;
    TLink m_childLink;
    TLink m_depthLink;

    FrameRelationPart();
};

struct FrameMarker {
    FrameRelationPart relation;  // m_parent stays null
    const FrameRelationPart* owner = nullptr;
};

struct FrameClassEntry {
    FrameProc proc;
    void* param;
    uint32_t flags;
};

struct FrameBroadcastReg;

struct FrameMsgPart {
    // Entries are held one by one: a handler keeps the address of its
    // parameter slot while it pushes further classes.
    TArray<FrameClassEntry*> m_classes{21};
    int32_t m_childCode = 0;
    FrameId m_id = 0;
    TList<FrameBroadcastReg> m_regs;

    FrameMsgPart();
    ~FrameMsgPart();
    FrameMsgPart(const FrameMsgPart&) = delete;
    FrameMsgPart& operator=(const FrameMsgPart&) = delete;
};

// Placement, limits and the computed rectangles (root coordinates).
struct FrameRectPart {
    TLink m_queueLink;  // in the layout queue
    FramePosition m_position{1, 0, 0, 0, 0};
    FrameRect m_client{};
    FrameRect m_clip{};
    FrameRect m_window{};
    int16_t m_maxSize[2] = {};
    int16_t m_minSize[2] = {};
    // Wider than the limits: a scrolled page may be taller than 32767.
    int32_t m_childOffset[2] = {};
};

class FrameLayoutItem;

// A key registration or, for a key that is down, the record of a frame that
// received its key-down.
struct FrameKeyNode {
    uint32_t key;
    uint32_t flags;
    Frame* frame;
    TLink frameLink;  // in the frame's m_registerList or m_dispatchList
    TLink keyLink;    // in the key record's list or the all-keys list
};
using FrameKeyNodeList = TListDeclare<FrameKeyNode, &FrameKeyNode::frameLink>;

struct FrameKeyPart {
    FrameKeyNodeList m_dispatchList;
    FrameKeyNodeList m_registerList;
};

// A button a frame holds (received its button-down).
struct FrameButtonRec {
    uint32_t button;
    Frame* frame;
    TLink frameLink;
    TLink globalLink;  // presses in order
};

struct FrameMousePart {
    uint32_t m_buttonState = 0;
    uint32_t flags = 0x11;
    TListDeclare<FrameButtonRec, &FrameButtonRec::frameLink> m_dispatchList;
};

struct FrameTimerNode {
    uint32_t key;
    float period;  // infinity for the markers of a walk
    float elapsed;
    TLink link;
    uint32_t walk = 0;  // the walk that set it, 0 outside walks
};

struct FrameTimerPart {
    TLink frameLink;  // in the list of frames with timers
    TListDeclare<FrameTimerNode, &FrameTimerNode::link> nodes;
    bool marker = false;
    uint32_t walk = 0;  // the last walk that visited it or cannot reach it
};

struct FrameCursorArt;

struct FrameContentPart;
struct FrameDarkening {
    float elapsed = 0;
    HGrModel quad = nullptr;
    TLink link;  // in the list of darkenings still fading in
    FrameContentPart* owner = nullptr;
};

struct FrameContentPart {
    Frame* frame = nullptr;
    float fadeDuration = 0;
    float fadeElapsed = 0;
    uint32_t fadeFlags = 0;
    float sourceOpacity = 0;
    float targetOpacity = 0;
    uint32_t invalid = 0xFFFFFFFF;
    FrameDarkening* darkening = nullptr;
    TArray<TArray<HGrModel>> layers;
    float opacity = 1.0f;
    TLink fadeLink;     // in the fade list, or the destroy list once faded out
    TLink repaintLink;  // in the repaint list
    // Paints in the current update: a frame that keeps invalidating itself
    // waits for the next one.
    uint32_t paintSerial = 0;
    uint32_t paints = 0;
};

struct Frame {
    uint32_t renderDepth = 0;
    FrameContentPart content;
    FrameCursorArt* cursor = nullptr;
    int32_t formIndex = -1;
    uint32_t formHash = 0xFFFFFFFF;
    FrameKeyPart key;
    TArray<FrameLayoutItem*> layout{64};
    FrameMousePart mouse;
    FrameMsgPart msg;
    FrameRectPart rect;
    FrameRelationPart relation;
    uint32_t state = 0x4100;
    uint32_t styles = 0;
    int32_t text = 0;
    FrameTimerPart timers;
    void* tip = nullptr;
    uint32_t userValue = 0;
    // Destruction under way past its children: a handler that destroys the
    // frame again changes nothing.
    bool tearingDown = false;
    // Asked to go while a child of it was tearing down: that child's end
    // destroys it.
    bool destroyPending = false;
};

Frame* FrameFromRelation(const FrameRelationPart* relation);
Frame* FrameFindChildByHash(const Frame* parent, uint32_t nameHash);
// The children in child order, markers skipped.
Frame* FrameFirstChild(const Frame* frame);
Frame* FrameNextChild(const Frame* child);
// The virtual screen recomputed from the last pixel size applied.
void FrameReapplyScreenSize();
// A frame's id that is 0 when the frame has gone.
inline bool FrameAlive(FrameId id, const Frame* frame) {
    return FrameIsValid(id) && FrameFromId(id) == frame;
}

// Ids (frrelation.cpp) for the message part.
FrameId FrameIdTake(Frame* frame);
void FrameIdRelease(FrameId id);
// Forgets every id; only when no frame lives (tests start afresh with it).
void FrameIdsReset();

// Messages (frmsg.cpp) for the tree.
// The create parameters come back in class order (the most basic first).
void FrameMsgBuildClasses(Frame* frame, FrameProc proc, void* createParam, TArray<void*>* params);
void FrameMsgSendCreates(Frame* frame, const TArray<void*>& params);
void FrameMsgSendDestroys(Frame* frame);
void FrameMsgTearDown(Frame* frame);
int32_t FrameMsgDispatch(Frame* frame, uint32_t msgId, uintptr_t first, uintptr_t second);
int32_t FrameMsgNotify(Frame* frame, uint32_t notifyId, uint32_t data, uintptr_t param);
void FrameMsgBroadcast(uint32_t msgId, uintptr_t first, uintptr_t second);
void FrameMsgFrameBorn();

// Rectangles (frrect.cpp).
// Puts the frame at the tail of the layout queue; dirty: message 51 follows.
void FrameRectQueue(Frame* frame, bool dirty);
// The frame and its subtree unplaced, zeroed and queued.
void FrameRectReset(Frame* frame);
// A frame's layout change reaching its parent (styles 0x200 and 0x100), at
// creation and on the way out.
void FrameRectParentSteps(Frame* frame);
void FrameRectTearDown(Frame* frame);
// The margins rectangle relative to the parent's client origin.
FrameRect FrameRectMargins(const Frame* frame);
Coord2f FrameRectMeasure(Frame* frame, Coord2f maximum);
Coord2f FrameRectMinSize(const Frame* frame);
// A non-client move: anchored left and top at (x, y) from the parent's
// top-left corner, keeping the size.
void FrameRectMoveTopLeft(Frame* frame, float x, float y);
// 0: not hit; else the element code the frame answers.
int32_t FrameRectHitTest(Frame* frame, const Coord2f* point);
Coord2f FrameRectToNormalized(const Frame* frame, const Coord2f* point);
FrameRect FrameGetSnappedClip(const Frame* frame);
FrameRect FrameGetVisibleClip(const Frame* frame);
void FrameSetDrawTransformParentClip(const Frame* frame);
void FrameSetDrawTransformOwnClip(const Frame* frame);
void FrameRectQueueReset();

// Anchor layout (frlayout.cpp).
void FrameLayoutPlace(Frame* frame, Coord2f clientSize);
Coord2f FrameLayoutMeasure(Frame* frame, Coord2f available);
void FrameLayoutDestroy(Frame* frame);

// Text (frtext.cpp): every pending decode of the frame's tags cancelled.
void FrameTextDestroyTags(Frame* frame);

// Forms (frform.cpp): every form of a profile; the table emptied (tests).
void FrameLoadFormProfile(HProfile profile);
void FrameFormReset();

// Fonts (frfont.cpp): the tables and styles emptied (tests).
void FrameFontReset();

// The parts of the input (frkey, frmouse, frnonclient, frcursor, frtip,
// frtimer, frcache): what each does when a frame is made, when its class
// chain is built, when its state changes and when it is torn down.
void FrameKeyClassesBuilt(Frame* frame);
void FrameKeyStateChanged(Frame* frame, uint32_t newState, uint32_t changed);
void FrameKeyTearDown(Frame* frame);
void FrameMouseClassesBuilt(Frame* frame);
void FrameMouseStateChanged(Frame* frame, uint32_t newState, uint32_t changed);
void FrameMouseTearDown(Frame* frame);
void FrameMousePartCreated();
void FrameMousePartDestroyed(Frame* frame);
void FrameNonclientTearDown(Frame* frame);
void FrameCursorPartCreate(Frame* frame);
void FrameCursorPartDestroy(Frame* frame);
void FrameTipTearDown(Frame* frame);
void FrameTimerTearDown(Frame* frame);
void FrameRenderPartCreate(Frame* frame);
void FrameRenderPartDestroy(Frame* frame);
void FrameRenderStateChanged(uint32_t newState, uint32_t changed);
// Drops the cached command list (its models' cache references go).
void FrameRenderDrop();
void FrameContentPartCreate(Frame* frame);
// The darkening of a modal frame, once its classes are known.
void FrameContentAddDarkening(Frame* frame);
void FrameContentStateChanged(Frame* frame, uint32_t newState, uint32_t changed);
void FrameContentPartDestroy(Frame* frame);
// The content state forgotten (tests start afresh with it).
void FrameContentReset();
// The frame's depth in the drawing order (the render list rebuilt first if
// it is invalid).
uint32_t FrameGetDrawDepth(const Frame* frame);
// The drawing order, ascending depth; valid until the tree changes.
Frame* const* FrameGetRenderList(uint32_t* count);
void FrameRenderListInvalidate();
// A frame's tip part is shown, hidden or replaced through these
// (frtip.cpp); the mouse part tells it the frame under the mouse.
void FrameTipActivate(Frame* frame);
// The non-client frame of the mouse part.
Frame* FrameMouseNonclientFocus();
// The close query (message 7, then notification 1 to the parent, then the
// destruction unless either vetoed): 1 when the frame is gone afterwards.
int FrameMsgClose(Frame* frame);
// The root, or none before it is made and after it is gone.
Frame* FrameRootOrNull();
