// The layout items of a frame and the state of one placing or measuring run.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frint.h"
#include "engine/frame/frlayout.h"

constexpr uint32_t FRAME_LAYOUT_REGIONS = 9;

struct FrameLayoutState {
    // Each region starts as the point it is anchored at and grows to hold
    // the items placed in it.
    FrameRect regions[FRAME_LAYOUT_REGIONS];
    float width, height;
    bool measuring;
    // One entry per item placed so far.
    TArray<uint32_t> anchorFlags;
    TArray<int32_t> childCodes;
    TArray<FrameRect> rects;

    FrameLayoutState(Coord2f size, bool measuring);
};

// The region that a word of region flags names.
uint32_t FrameLayoutRegionOf(uint32_t flags);

class FrameLayoutItem {
public:
    virtual ~FrameLayoutItem() = default;
    // After a measuring run: raises the measured size for the item's
    // entry (-1 when it has none).
    virtual void AdjustMeasure(const FrameLayoutState& state, int32_t entry, Coord2f* size) const;
    // Places the item's child and appends its entry (entry: its index, or -1
    // when the item was skipped). False when the frame died meanwhile; the
    // item is gone with it then.
    virtual bool Place(Frame* frame, FrameLayoutState* state, int32_t* entry) = 0;
    virtual bool MatchesChild(int32_t childCode) const;
};

class FrameAnchorItem : public FrameLayoutItem {
public:
    int32_t m_childCode;
    uint32_t m_flags;
    int32_t m_siblingCode;
    float m_values[4] = {};

    FrameAnchorItem(int32_t childCode, uint32_t flags, int32_t siblingCode)
        : m_childCode(childCode), m_flags(flags), m_siblingCode(siblingCode) {}
    void AdjustMeasure(const FrameLayoutState& state, int32_t entry, Coord2f* size) const override;
    bool Place(Frame* frame, FrameLayoutState* state, int32_t* entry) override;
    bool MatchesChild(int32_t childCode) const override;
};
