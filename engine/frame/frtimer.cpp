// The timer part: nodes from one pool, the list of frames with timers, and
// walks that advance markers.
#include "engine/frame/frtimer.h"

#include <cmath>
#include <new>

#include "base/rtl/pool.h"
#include "engine/frame/frint.h"

namespace {

using PartList = TListDeclare<FrameTimerPart, &FrameTimerPart::frameLink>;

// Live for the process: frames may still hold nodes at exit.
CBlockPool& Pool() {
    static auto* pool = new CBlockPool;
    return *pool;
}

PartList& Frames() {
    static auto* frames = new PartList;
    return *frames;
}

// The walk running now (0: none) and the last number given to one.
uint32_t s_walk;
uint32_t s_walks;

uintptr_t TimersOffset() {
    alignas(Frame) static unsigned char probe[sizeof(Frame)];
    Frame* frame = reinterpret_cast<Frame*>(probe);
    return (uintptr_t)&frame->timers - (uintptr_t)frame;
}

Frame* FromPart(FrameTimerPart* part) {
    static const uintptr_t offset = TimersOffset();
    return reinterpret_cast<Frame*>((uintptr_t)part - offset);
}

bool IsMarker(const FrameTimerNode* node) {
    return std::isinf(node->period);
}

// Real nodes go back to the pool; markers are only unlinked.
void RemoveNode(FrameTimerPart* part, FrameTimerNode* node) {
    part->nodes.Unlink(node);
    if (!IsMarker(node)) {
        node->~FrameTimerNode();
        PoolFree(&Pool(), node);
    }
    if (part->nodes.IsEmpty() && part->frameLink.IsLinked())
        Frames().Unlink(part);
}

Frame* Checked(FrameId id) {
    ASSERTMSG(id, "frameId");
    return id ? FrameFromId(id) : nullptr;
}

// Advances one frame's timers; stops when the frame goes meanwhile.
void AdvanceFrame(FrameTimerPart* part, float t) {
    Frame* frame = FromPart(part);
    FrameId id = frame->msg.m_id;
    FrameTimerNode marker{0, INFINITY, 0, {}};
    part->nodes.LinkHead(&marker);
    for (;;) {
        FrameTimerNode* node = part->nodes.Next(&marker);
        if (!node)
            break;
        part->nodes.Unlink(&marker);
        part->nodes.Link(&marker, LIST_LINK_AFTER, node);
        if (IsMarker(node) || node->walk == s_walk)
            continue;  // the marker of another walk, or set during this one
        node->elapsed += t;
        if (node->period > node->elapsed)
            continue;
        FrameTimerMsg msg{node->key, node->elapsed};
        RemoveNode(part, node);
        FrameMsgDispatch(frame, FRAME_MSG_TIMER, (uintptr_t)&msg, 0);
        if (!marker.link.IsLinked())
            return;  // the frame was destroyed
    }
    if (!FrameAlive(id, frame))
        return;
    part->nodes.Unlink(&marker);
    if (part->nodes.IsEmpty() && part->frameLink.IsLinked())
        Frames().Unlink(part);
}

}  // namespace

void FrameSetTimer(FrameId frameId, uint32_t key, float seconds) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    ASSERTMSG(seconds < (float)HUGE_VAL, "seconds < (float)HUGE_VAL");
    Frame* frame = Checked(frameId);
    if (!frame || !(seconds >= 0) || !(seconds < (float)HUGE_VAL))
        return;
    auto* node = new (PoolAlloc(&Pool(), sizeof(FrameTimerNode), "IFrame::CTimer::Node")) FrameTimerNode;
    node->key = key;
    node->period = seconds;
    node->elapsed = 0;
    node->walk = s_walk;
    FrameTimerPart* part = &frame->timers;
    part->nodes.LinkHead(node);
    // A frame that the running walk has still to visit keeps its place:
    // moved in front of the walk, its other timers would miss this render.
    if (s_walk && part->frameLink.IsLinked() && part->walk != s_walk)
        return;
    if (part->frameLink.IsLinked())
        Frames().Unlink(part);
    // In front of the walk now, as if visited: set again, it goes to the head.
    part->walk = s_walk;
    Frames().LinkHead(part);
}

void FrameKillTimer(FrameId frameId, uint32_t key) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    FrameTimerPart* part = &frame->timers;
    for (FrameTimerNode* node = part->nodes.Head(); node;) {
        FrameTimerNode* next = part->nodes.Next(node);
        // A walk's marker carries a key too, but is no timer: taking it
        // out would end the walk and hold the frame's other timers back.
        if (node->key == key && !IsMarker(node))
            RemoveNode(part, node);
        node = next;
    }
}

void FrameTimerAdvance(float seconds) {
    if (!++s_walks)
        ++s_walks;  // 0 stands for no walk
    uint32_t outer = s_walk;
    s_walk = s_walks;
    FrameTimerPart marker;
    marker.marker = true;
    PartList& frames = Frames();
    frames.LinkHead(&marker);
    for (;;) {
        FrameTimerPart* part = frames.Next(&marker);
        if (!part)
            break;
        frames.Unlink(&marker);
        frames.Link(&marker, LIST_LINK_AFTER, part);
        if (part->marker)
            continue;
        part->walk = s_walk;
        AdvanceFrame(part, seconds);
    }
    frames.Unlink(&marker);
    s_walk = outer;
}

void FrameTimerTearDown(Frame* frame) {
    FrameTimerPart* part = &frame->timers;
    while (FrameTimerNode* node = part->nodes.Head())
        RemoveNode(part, node);
    if (part->frameLink.IsLinked())
        Frames().Unlink(part);
}

uint32_t FrameTimerCount(FrameId frameId) {
    Frame* frame = Checked(frameId);
    uint32_t n = 0;
    if (frame) {
        for (FrameTimerNode* node = frame->timers.nodes.Head(); node; node = frame->timers.nodes.Next(node))
            n += !IsMarker(node);
    }
    return n;
}
