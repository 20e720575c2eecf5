// The tip part: tooltip records and the one tooltip frame.
#include "engine/frame/frtip.h"

#include <algorithm>
#include <new>

#include "base/rtl/mem.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"

namespace {

struct TipRecord {
    uint32_t styles;
    FrameProc proc;
    const void* createParam;
    uint32_t createBytes;
    uint32_t anchorFlags;
    uint32_t alignFlags;
    Coord2f offset;
    // The copied create data follows.
};

Frame* s_active;  // the owner whose tooltip is the current one

TipRecord* RecordOf(const Frame* frame) {
    return static_cast<TipRecord*>(frame->tip);
}

uint8_t* CopyOf(TipRecord* record) {
    return reinterpret_cast<uint8_t*>(record + 1);
}

Frame* TipFrame() {
    Frame* root = FrameRootOrNull();
    return root ? FrameFindChild(root, FRAME_TIP_CODE) : nullptr;
}

void DestroyTipFrame() {
    if (Frame* tip = TipFrame())
        FrameObjectDestroy(tip);
}

Frame* Checked(FrameId id) {
    ASSERTMSG(id, "frameId");
    return id ? FrameFromId(id) : nullptr;
}

// Where the tip starts on one axis: the owner's edge (LOW or HIGH bit of
// ANCHOR) and the tip's (of ALIGN). A tip that would leave the screen is
// put on the owner's other side, as long as it fits there, and is kept on
// the screen at last: one out of sight is of no use (an owner in a corner
// with a tip that opens away from the screen).
float PlaceAxis(float lo, float hi, uint32_t anchor, uint32_t align, uint32_t low, uint32_t high, float size,
                float offset, float min, float max, bool keepHigh) {
    auto place = [&](uint32_t an, uint32_t al, float off) {
        float a = (an & low) ? lo : (an & high) ? hi : (lo + hi) / 2;
        return ((al & low) ? a : (al & high) ? a - size : a - size / 2) + off;
    };
    auto fits = [&](float at) { return at >= min && at + size <= max; };
    auto mirrored = [&](uint32_t flags) {
        return (flags & ~(low | high)) | ((flags & low) ? high : 0) | ((flags & high) ? low : 0);
    };
    float at = place(anchor, align, offset);
    if (fits(at) || max <= min)
        return at;
    float other = place(mirrored(anchor), mirrored(align), -offset);
    if (fits(other))
        return other;
    // Too large for either side: its start (left; top, y growing upwards)
    // stays in sight.
    if (keepHigh)
        return std::min(std::max(at, min), max - size);
    return std::max(std::min(at, max - size), min);
}

Coord2f Where(const Frame* owner, const TipRecord* record, Coord2f size) {
    const FrameRect& r = owner->rect.m_window;
    const FrameRect& screen = FrameGetRoot()->rect.m_window;
    uint32_t anchor = record->anchorFlags, align = record->alignFlags;
    return {PlaceAxis(r.x0, r.x1, anchor, align, FRAME_TIP_X0, FRAME_TIP_X1, size.x, record->offset.x, screen.x0,
                      screen.x1, false),
            PlaceAxis(r.y0, r.y1, anchor, align, FRAME_TIP_Y0, FRAME_TIP_Y1, size.y, record->offset.y, screen.y0,
                      screen.y1, true)};
}

void Show() {
    Frame* owner = s_active;
    TipRecord* record = owner ? RecordOf(owner) : nullptr;
    if (!record || !record->proc)
        return;
    FrameId ownerId = owner->msg.m_id;
    Frame* tip = FrameObjectCreate(FrameGetRoot(), record->styles | FRAME_STYLE_POPUP, FRAME_TIP_CODE, record->proc,
                                   const_cast<void*>(record->createParam), nullptr);
    // None when its creation destroyed it (or its owner): nothing shows.
    if (!tip)
        return;
    FrameSetMouseFlags(tip->msg.m_id, 0, ~0u);
    Coord2f zero = {0, 0}, size = {0, 0};
    if ((tip = TipFrame()) && FrameAlive(ownerId, owner))
        FrameMeasure(&size, tip->msg.m_id, &zero);
    if (!(tip = TipFrame()))
        return;
    // Its owner went while it was made or measured: it belongs to no one.
    if (!FrameAlive(ownerId, owner)) {
        FrameObjectDestroy(tip);
        return;
    }
    record = RecordOf(owner);
    ASSERTMSG(record, "m_tip");
    if (!record)
        return;
    Coord2f at = Where(owner, record, size);
    FrameMoveTo(tip->msg.m_id, &at);
}

// A new record with room for `bytes`, keeping the placement of the old.
TipRecord* Grow(Frame* frame, uint32_t bytes, bool defaults) {
    TipRecord* old = RecordOf(frame);
    auto* record = static_cast<TipRecord*>(MEMALLOC(sizeof(TipRecord) + bytes, MEM_FLAG_ZERO));
    if (old) {
        record->anchorFlags = old->anchorFlags;
        record->alignFlags = old->alignFlags;
        record->offset = old->offset;
    } else if (defaults) {
        record->anchorFlags = FRAME_TIP_X1 | FRAME_TIP_Y1;
        record->alignFlags = FRAME_TIP_Y0 | FRAME_TIP_X0;
    }
    MemFree(old);
    frame->tip = record;
    return record;
}

}  // namespace

void FrameTipActivate(Frame* frame) {
    if (frame == s_active)
        return;
    Frame* tip = TipFrame();
    if (tip && frame && FrameIsDescendantRecord(tip, frame))
        return;
    FrameId id = 0;
    if (frame) {
        id = frame->msg.m_id;
        ASSERTMSG(FrameIsValid(id), "CMsg::Validate(id)");
    }
    if (tip)
        FrameObjectDestroy(tip);
    // The old tooltip's handlers may have taken the frame with them.
    s_active = frame && FrameAlive(id, frame) ? frame : nullptr;
    if (s_active)
        Show();
}

void FrameSetTip(FrameId frameId, uint32_t styles, FrameProc frameProc, const void* createParam,
                 uint32_t createBytes) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(frameProc, "frameProc");
    ASSERTMSG(!createBytes || createParam, "!createBytes || createParam");
    Frame* frame = Checked(frameId);
    if (!frame || !frameProc || (createBytes && !createParam))
        return;
    TipRecord* record = RecordOf(frame);
    if (!record || record->createBytes < createBytes)
        record = Grow(frame, createBytes, true);
    record->styles = styles;
    record->proc = frameProc;
    record->createBytes = createBytes;
    if (createBytes) {
        MemCopy(CopyOf(record), createParam, createBytes);
        record->createParam = CopyOf(record);
    } else {
        record->createParam = createParam;
    }
    if (frame == s_active) {
        DestroyTipFrame();
        Show();
    }
}

void FrameSetTipPos(FrameId frameId, uint32_t anchorFlags, uint32_t alignFlags, const Coord2f* offset) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    TipRecord* record = RecordOf(frame);
    if (!record)
        record = Grow(frame, 0, false);
    record->anchorFlags = anchorFlags;
    record->alignFlags = alignFlags;
    record->offset = offset ? *offset : Coord2f{0, 0};
    if (frame == s_active) {
        DestroyTipFrame();
        Show();
    }
}

void FrameKillTip(FrameId frameId) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    if (TipRecord* record = RecordOf(frame)) {
        record->styles = 0;
        record->proc = nullptr;
        record->createParam = nullptr;
        record->createBytes = 0;
    }
    if (frame == s_active)
        DestroyTipFrame();
}

void FrameTipPlaceAgain() {
    Frame* owner = s_active;
    Frame* tip = TipFrame();
    if (!owner || !tip || !RecordOf(owner))
        return;
    FrameId ownerId = owner->msg.m_id, tipId = tip->msg.m_id;
    Coord2f zero = {0, 0}, size = {0, 0};
    FrameMeasure(&size, tipId, &zero);
    // Measuring may have taken either away.
    if (!FrameAlive(ownerId, owner) || TipFrame() != tip || !FrameIsValid(tipId) || !RecordOf(owner))
        return;
    Coord2f at = Where(owner, RecordOf(owner), size);
    FrameSetPosition(tipId, &at, &size);
}

int FrameHasTip(FrameId frameId) {
    Frame* frame = Checked(frameId);
    return frame && RecordOf(frame) && RecordOf(frame)->proc;
}

FrameId FrameGetTipFrame() {
    Frame* tip = TipFrame();
    return tip ? tip->msg.m_id : 0;
}

void FrameTipTearDown(Frame* frame) {
    if (frame == s_active) {
        DestroyTipFrame();
        s_active = nullptr;
    }
    MemFree(frame->tip);
    frame->tip = nullptr;
}
