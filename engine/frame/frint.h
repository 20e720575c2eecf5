// The frame record and what the frame system's files share of it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "engine/frame/frapi.h"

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
    TArray<FrameClassEntry> m_classes{21};
    int32_t m_childCode = 0;
    FrameId m_id = 0;
    TList<FrameBroadcastReg> m_regs;

    FrameMsgPart();
};

struct Frame {
    uint32_t renderDepth = 0;
    void* cursor = nullptr;
    int32_t formIndex = -1;
    uint32_t formHash = 0xFFFFFFFF;
    FrameMsgPart msg;
    FrameRelationPart relation;
    uint32_t state = 0x4100;
    uint32_t styles = 0;
    int32_t text = 0;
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
