// Anchor layout: the items of a frame place its children in regions or next
// to one another, and measure how much room they need.
#include <algorithm>

#include "engine/frame/frfont.h"
#include "engine/frame/frlayoutint.h"

namespace {

// Placement on one of these sides moves the item along one axis. The sibling size rules then act
// on the other axis, which is why the horizontal and vertical sides are also kept as separate
// masks.
constexpr uint32_t SIDE_BITS = FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF | FRAME_LAYOUT_BELOW;
constexpr uint32_t HORIZONTAL_SIDES = FRAME_LAYOUT_RIGHT_OF | FRAME_LAYOUT_LEFT_OF;
constexpr uint32_t VERTICAL_SIDES = FRAME_LAYOUT_ABOVE | FRAME_LAYOUT_BELOW;
// With none of these bits, the first two values of an item are a fixed width and height. Any one
// of them gives the values another meaning, so they no longer set the size directly.
constexpr uint32_t VALUE_BITS = FRAME_LAYOUT_VALUES_MAX | FRAME_LAYOUT_VALUES_MIN | FRAME_LAYOUT_VALUES_OFFSET;

float Width(const FrameRect& r) {
    return r.x1 - r.x0;
}

float Height(const FrameRect& r) {
    return r.y1 - r.y0;
}

// A region that holds nothing is still the point it is anchored at.
bool IsEmpty(const FrameRect& r) {
    // Both extents must be zero or less: a region with width but no height still counts as holding
    // something.
    return Width(r) <= 0 && Height(r) <= 0;
}

// Regions are numbered row * 3 + column with columns ordered centre, left, right, so the centre
// column is 0, 3 and 6, not 1, 4 and 7.
bool InCentreColumn(uint32_t region) {
    return region == 0 || region == 3 || region == 6;
}

bool InMiddleRow(uint32_t region) {
    return region == 3 || region == 4 || region == 5;
}

// The sibling's entry for an item about to be entry `limit`: the one before
// it, or the latest with the child code; -1 for none.
int32_t FindSibling(const FrameLayoutState& state, int32_t siblingCode, int32_t limit) {
    // For the first entry this gives -1, which is also the answer for "none".
    if (siblingCode == FRAME_LAYOUT_PREVIOUS)
        return limit - 1;
    // Searches backwards, so when a child code was placed twice the later entry wins.
    for (int32_t i = limit; i-- > 0;) {
        if (state.childCodes[(uint32_t)i] == siblingCode)
            return i;
    }
    return -1;
}

// The column or row of three regions that holds the region flags' region.
FrameRect Band(const FrameLayoutState& state, uint32_t flags) {
    // The lowest (highest) of one edge over three regions.
    auto lowest = [&](float FrameRect::*edge, uint32_t a, uint32_t b, uint32_t c) {
        // Empty regions need no special case: they are still points on their anchor line. An empty
        // right region has x0 at the frame's width and cannot pull the lowest x0 inwards.
        return std::min({state.regions[a].*edge, state.regions[b].*edge, state.regions[c].*edge});
    };
    auto highest = [&](float FrameRect::*edge, uint32_t a, uint32_t b, uint32_t c) {
        return std::max({state.regions[a].*edge, state.regions[b].*edge, state.regions[c].*edge});
    };
    FrameRect band;
    // Left is tested before right and bottom before top, as in FrameLayoutRegionOf, so
    // contradictory flags pick the same region in both.
    if (flags & FRAME_LAYOUT_LEFT) {
        band.x0 = 0;
        band.x1 = highest(&FrameRect::x1, 1, 4, 7);
    } else if (flags & FRAME_LAYOUT_RIGHT) {
        band.x0 = lowest(&FrameRect::x0, 2, 5, 8);
        band.x1 = state.width;
    } else {
        band.x0 = lowest(&FrameRect::x0, 0, 3, 6);
        band.x1 = highest(&FrameRect::x1, 0, 3, 6);
    }
    if (flags & FRAME_LAYOUT_BOTTOM) {
        band.y0 = 0;
        band.y1 = highest(&FrameRect::y1, 0, 1, 2);
    } else if (flags & FRAME_LAYOUT_TOP) {
        band.y0 = lowest(&FrameRect::y0, 6, 7, 8);
        band.y1 = state.height;
    } else {
        band.y0 = lowest(&FrameRect::y0, 3, 4, 5);
        band.y1 = highest(&FrameRect::y1, 3, 4, 5);
    }
    return band;
}

// One axis of the available size beside a sibling. lo/hi: the sides before
// and after the sibling; alignLo/alignHi: edges aligned; s0, s1: the
// sibling's extent; d: the offset; g: the gap; size: the frame's extent.
float AvailableAxis(uint32_t flags, uint32_t after, uint32_t before, uint32_t alignLo, uint32_t alignHi, float s0,
                    float s1, float d, float g, float size) {
    // With size 200, a sibling ending at 80, no offset and a gap of 10, 200 - 80 - 10 = 110 is
    // left after it.
    if (flags & after)
        return size - s1 - d - g;
    if (flags & before)
        return d + s0 - g;
    if (flags & alignLo)
        return size - s0 - d;
    // A centred frame can grow only until it meets the nearer edge. With the sibling's centre at
    // 60 in a size of 200 and no offset, that is 2 * min(60, 140) = 120.
    if (flags & FRAME_LAYOUT_CENTER) {
        float c = (s0 + s1) / 2;
        return 2 * std::min(c + d, size - c - d);
    }
    if (flags & alignHi)
        return d + s1;
    return size;
}

// Tests the flags in the same order as AvailableAxis, so the room offered and the position chosen
// follow the same rule. The offset is not included here; Place adds it afterwards.
float PositionAxis(uint32_t flags, uint32_t regionFlags, uint32_t after, uint32_t before, uint32_t alignLo,
                   uint32_t alignHi, float s0, float s1, float extent, float g, float size) {
    if (flags & after)
        return s1 + g;
    if (flags & before)
        return s0 - extent - g;
    if (flags & alignLo)
        return s0;
    if (flags & FRAME_LAYOUT_CENTER)
        return (s0 + s1) / 2 - extent / 2;
    if (flags & alignHi)
        return s1 - extent;
    // No flag relates this axis to the sibling, so the region decides. An item that is only right
    // of a sibling in the bottom row also sits at y = 0.
    if (regionFlags & alignLo)
        return 0;
    if (regionFlags & alignHi)
        return size - extent;
    return (size - extent) / 2;
}

// With size 200 and extent 40 the three results are 0, 160 and 80.
float RegionPosition(uint32_t flags, uint32_t alignLo, uint32_t alignHi, float extent, float size) {
    if (flags & alignLo)
        return 0;
    if (flags & alignHi)
        return size - extent;
    return (size - extent) / 2;
}

// The width a row (or height a column) of three regions needs: the outer
// two beside each other, or the centred one with room for the wider of them
// on both sides; spacing between the regions that hold something.
float LineExtent(const FrameLayoutState& state, const uint32_t regions[3], bool horizontal, float spacing) {
    float extents[3] = {};
    int counted = 0;
    for (int i = 0; i < 3; ++i) {
        const FrameRect& r = state.regions[regions[i]];
        if (IsEmpty(r))
            continue;
        ++counted;
        // The centred region may have grown unevenly, so its farther reach from the frame's middle
        // counts twice. In a width of 200, a region from 80 to 130 reaches 20 and 30 and needs 60.
        if (i == 1) {
            extents[i] = horizontal ? 2 * std::max(r.x1 - state.width / 2, state.width / 2 - r.x0)
                                    : 2 * std::max(r.y1 - state.height / 2, state.height / 2 - r.y0);
        } else {
            extents[i] = horizontal ? Width(r) : Height(r);
        }
    }
    bool centreEmpty = IsEmpty(state.regions[regions[1]]);
    // Extents of 30, 60 and 20 need 60 + 2 * 30 = 120, because the centre stays centred only if
    // both sides get the wider one's room.
    float extent = centreEmpty ? extents[0] + extents[2] : extents[1] + 2 * std::max(extents[0], extents[2]);
    // With nothing counted this is minus one spacing; FrameLayoutMeasure drops it by taking the
    // maximum with 0.
    return extent + (float)(counted - 1) * spacing;
}

}  // namespace

FrameLayoutState::FrameLayoutState(Coord2f size, bool measuringRun)
    : width(size.x), height(size.y), measuring(measuringRun) {
    // The orders centre, left, right and bottom, middle, top must match FrameLayoutRegionOf. For a
    // 200 by 100 frame, region 5 starts as the point (200, 50).
    const float xs[3] = {size.x / 2, 0, size.x};
    const float ys[3] = {0, size.y / 2, size.y};
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t column = 0; column < 3; ++column)
            regions[row * 3 + column] = {xs[column], ys[row], xs[column], ys[row]};
    }
}

// No column flag means the centre column and no row flag the middle row, so flags of 0 give region
// 3, the middle of the frame.
uint32_t FrameLayoutRegionOf(uint32_t flags) {
    uint32_t row = (flags & FRAME_LAYOUT_BOTTOM) ? 0 : (flags & FRAME_LAYOUT_TOP) ? 2 : 1;
    uint32_t column = (flags & FRAME_LAYOUT_LEFT) ? 1 : (flags & FRAME_LAYOUT_RIGHT) ? 2 : 0;
    return row * 3 + column;
}

void FrameLayoutItem::AdjustMeasure(const FrameLayoutState&, int32_t, Coord2f*) const {}

bool FrameLayoutItem::MatchesChild(int32_t) const {
    return false;
}

bool FrameAnchorItem::MatchesChild(int32_t childCode) const {
    return childCode == m_childCode;
}

// Settles the child's size first, then its position, then records the result for later items, and
// moves the child only in a placing run. A missing child still leaves an entry of zero size, so
// items that name it as sibling find a place to follow.
bool FrameAnchorItem::Place(Frame* frame, FrameLayoutState* state, int32_t* entry) {
    // The members are copied first: measuring a child may destroy the frame,
    // and this item with it.
    const uint32_t flags = m_flags;
    const int32_t childCode = m_childCode;
    const float v[4] = {m_values[0], m_values[1], m_values[2], m_values[3]};
    FrameId frameId = frame->msg.m_id;
    const float W = state->width, H = state->height;

    Frame* child = FrameFindChild(frame, childCode);
    bool popup = child && (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY));
    *entry = -1;
    // Popups and overlays take no room in a measuring run. They leave no entry, so a following
    // item that asks for the previous one gets the entry before them.
    if (state->measuring && popup)
        return true;

    // The count before adding is the index this item's own entry will get.
    int32_t count = (int32_t)state->rects.Count();
    int32_t sibling = FindSibling(*state, m_siblingCode, count);
    FrameRect s = sibling >= 0 ? state->rects[(uint32_t)sibling] : FrameRect{0, 0, 0, 0};
    // An item beside a sibling inherits the sibling's region flags. A whole chain thus grows the
    // region its first item was put in.
    uint32_t regionFlags = (flags & FRAME_LAYOUT_REGION) ? flags
                           : sibling >= 0                ? state->anchorFlags[(uint32_t)sibling]
                                                         : 0;
    // Widens only the side the item goes to, on a local copy. An item right of its sibling then
    // clears everything in that column of regions, not just the sibling.
    if (flags & FRAME_LAYOUT_BAND) {
        FrameRect band = Band(*state, regionFlags);
        if (flags & FRAME_LAYOUT_RIGHT_OF)
            s.x1 = band.x1;
        if (flags & FRAME_LAYOUT_LEFT_OF)
            s.x0 = band.x0;
        if (flags & FRAME_LAYOUT_ABOVE)
            s.y1 = band.y1;
        if (flags & FRAME_LAYOUT_BELOW)
            s.y0 = band.y0;
    }
    float g = (flags & FRAME_LAYOUT_GAP) ? FrameGetStyleHeight(0) : 0;
    float dx = (flags & FRAME_LAYOUT_VALUES_OFFSET) ? v[0] : 0;
    float dy = (flags & FRAME_LAYOUT_VALUES_OFFSET) ? v[1] : 0;
    float sw = Width(s), sh = Height(s);

    // A missing child, or a hidden one with the skip flag, keeps this zero size but is still
    // recorded below.
    float w = 0, h = 0;
    bool takesRoom = child && !((flags & FRAME_LAYOUT_SKIP_INVISIBLE) && (child->state & FRAME_STATE_VISIBILITY_MASK));
    if (takesRoom) {
        // A value of 0 leaves that dimension open, to be measured further down.
        if (!(flags & VALUE_BITS)) {
            w = v[0];
            h = v[1];
        }
        float aw, ah;
        if (popup) {
            aw = ah = 1;
        } else if (flags & FRAME_LAYOUT_REGION) {
            aw = W;
            ah = H;
        } else {
            aw = AvailableAxis(flags, FRAME_LAYOUT_RIGHT_OF, FRAME_LAYOUT_LEFT_OF, FRAME_LAYOUT_LEFT,
                               FRAME_LAYOUT_RIGHT, s.x0, s.x1, dx, g, W);
            ah = AvailableAxis(flags, FRAME_LAYOUT_ABOVE, FRAME_LAYOUT_BELOW, FRAME_LAYOUT_BOTTOM, FRAME_LAYOUT_TOP,
                               s.y0, s.y1, dy, g, H);
        }
        // A negative offset can make the room beside a sibling larger than the frame, so it is
        // capped.
        if (!popup) {
            aw = std::min(aw, W);
            ah = std::min(ah, H);
        }
        // Filling applies only when placing. In a measuring run it would report all the room
        // offered instead of what the child needs.
        if (!state->measuring) {
            if (flags & FRAME_LAYOUT_FILL_WIDTH)
                w = aw;
            if (flags & FRAME_LAYOUT_FILL_HEIGHT)
                h = ah;
        }
        if (flags & FRAME_LAYOUT_VALUES_MAX) {
            // When both limits are given, the minimum takes the first two values and the maximum
            // the last two. A maximum of 0 means no limit.
            bool both = flags & FRAME_LAYOUT_VALUES_MIN;
            float mw = both ? v[2] : v[0], mh = both ? v[3] : v[1];
            if (mw != 0)
                aw = std::min(aw, mw);
            if (mh != 0)
                ah = std::min(ah, mh);
        }
        // The sibling limits the axis across the placement: its height for an item to the left or
        // right, its width for one above or below.
        if (flags & FRAME_LAYOUT_SIBLING_MAX) {
            if (flags & HORIZONTAL_SIDES)
                ah = std::min(ah, sh);
            if (flags & VERTICAL_SIDES)
                aw = std::min(aw, sw);
        }
        // Runs after the maximums, so a minimum wins where the two conflict.
        if (flags & FRAME_LAYOUT_VALUES_MIN) {
            aw = std::max(aw, v[0]);
            ah = std::max(ah, v[1]);
        }
        if (flags & FRAME_LAYOUT_SIBLING_MIN) {
            if (flags & HORIZONTAL_SIDES)
                ah = std::max(ah, sh);
            if (flags & VERTICAL_SIDES)
                aw = std::max(aw, sw);
        }
        if (flags & FRAME_LAYOUT_SIBLING_SIZE) {
            if (flags & HORIZONTAL_SIDES)
                h = sh;
            if (flags & VERTICAL_SIDES)
                w = sw;
        }
        // Zero marks a dimension that is still open. One already known is passed as the limit, so
        // the child measures the other against it.
        if (w == 0 || h == 0) {
            FrameId childId = child->msg.m_id;
            Coord2f measured = FrameRectMeasure(child, {w != 0 ? w : aw, h != 0 ? h : ah});
            // Measuring may have destroyed the frame, so this check comes before any further use
            // of it. The ids were read beforehand for that reason.
            if (!FrameAlive(frameId, frame))
                return false;
            if (w == 0)
                w = measured.x;
            if (h == 0)
                h = measured.y;
            if (FrameAlive(childId, child)) {
                // Its own layout changes now reach this frame.
                child->styles |= FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_UPDATE;
            } else {
                // The frame outlived its child: the entry is still recorded, but there is nothing
                // left to clamp or move.
                child = nullptr;
            }
        }
        // Raising the limits did not bind the child, which may have measured smaller, so the
        // minimums are applied again to the result.
        if (flags & FRAME_LAYOUT_VALUES_MIN) {
            w = std::max(w, v[0]);
            h = std::max(h, v[1]);
        }
        if (flags & FRAME_LAYOUT_SIBLING_MIN) {
            if (flags & HORIZONTAL_SIDES)
                h = std::max(h, sh);
            if (flags & VERTICAL_SIDES)
                w = std::max(w, sw);
        }
        if (state->measuring) {
            if (flags & FRAME_LAYOUT_MEASURE_NO_WIDTH)
                w = 0;
            if (flags & FRAME_LAYOUT_MEASURE_NO_HEIGHT)
                h = 0;
        }
        // Filling beside a sibling that ends at the frame's edge gives minus the gap; a negative
        // size would turn the recorded rectangle inside out.
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }

    float x, y;
    // The region flag wins over side flags here; AdjustMeasure is where an item with both still
    // takes account of its sibling.
    if (flags & FRAME_LAYOUT_REGION) {
        x = RegionPosition(flags, FRAME_LAYOUT_LEFT, FRAME_LAYOUT_RIGHT, w, W);
        y = RegionPosition(flags, FRAME_LAYOUT_BOTTOM, FRAME_LAYOUT_TOP, h, H);
    } else {
        x = PositionAxis(flags, regionFlags, FRAME_LAYOUT_RIGHT_OF, FRAME_LAYOUT_LEFT_OF, FRAME_LAYOUT_LEFT,
                         FRAME_LAYOUT_RIGHT, s.x0, s.x1, w, g, W);
        y = PositionAxis(flags, regionFlags, FRAME_LAYOUT_ABOVE, FRAME_LAYOUT_BELOW, FRAME_LAYOUT_BOTTOM,
                         FRAME_LAYOUT_TOP, s.y0, s.y1, h, g, H);
    }
    x += dx;
    y += dy;
    // The lower bound is applied last, so a child too big for the frame starts at 0 and runs over
    // the far edge. With W 100, w 120 and x 10, min(10, -20) becomes 0.
    if (child && !(child->styles & FRAME_STYLE_POPUP)) {
        x = std::max(0.0f, std::min(x, W - w));
        y = std::max(0.0f, std::min(y, H - h));
    }

    FrameRect& region = state->regions[FrameLayoutRegionOf(regionFlags)];
    region = {std::min(region.x0, x), std::min(region.y0, y), std::max(region.x1, x + w), std::max(region.y1, y + h)};
    *entry = (int32_t)state->rects.Count();
    // The three arrays share one index and must grow together. The flags stored are the region's,
    // inherited or own, which is what later siblings read.
    state->anchorFlags.Add(regionFlags);
    state->childCodes.Add(childCode);
    state->rects.Add(FrameRect{x, y, x + w, y + h});

    if (!state->measuring && child) {
        FrameId childId = child->msg.m_id;
        Coord2f at = {x, y}, size = {w, h};
        FrameMoveTo(childId, &at);
        FrameSetSize(childId, &size);
    }
    return true;
}

// Handles items that have a region and also name a side of a sibling. Place ignores that side, so
// the size is raised here until both regions fit next to each other.
void FrameAnchorItem::AdjustMeasure(const FrameLayoutState& state, int32_t entry, Coord2f* size) const {
    if (entry < 0 || !(m_flags & FRAME_LAYOUT_REGION) || !(m_flags & SIDE_BITS))
        return;
    // A first item that was meant to follow a sibling has none.
    int32_t sibling = FindSibling(state, m_siblingCode, entry);
    if (sibling < 0)
        return;
    ASSERTMSG((uint32_t)sibling < state.anchorFlags.Count(), "siblingIndex < state.anchorFlags.Count()");
    uint32_t r = FrameLayoutRegionOf(m_flags);
    uint32_t s = FrameLayoutRegionOf(state.anchorFlags[(uint32_t)sibling]);
    float t = FrameGetStyleHeight(0);
    // With t 10, er 40 and es 60, two outer regions need 110. A centred own region needs 2 * (60 +
    // 10) + 40 = 180, and a centred sibling 2 * (40 + 10) + 60 = 160.
    auto need = [t](float er, float es, bool ownCentred, bool siblingCentred) {
        if (ownCentred)
            return 2 * (es + t) + er;
        if (siblingCentred)
            return 2 * (er + t) + es;
        return t + er + es;
    };
    const FrameRect& own = state.regions[r];
    const FrameRect& other = state.regions[s];
    if (m_flags & HORIZONTAL_SIDES)
        size->x = std::max(size->x, need(Width(own), Width(other), InCentreColumn(r), InCentreColumn(s)));
    if (m_flags & VERTICAL_SIDES)
        size->y = std::max(size->y, need(Height(own), Height(other), InMiddleRow(r), InMiddleRow(s)));
}

// Runs the items in list order, since each can refer only to entries made before it.
void FrameLayoutPlace(Frame* frame, Coord2f clientSize) {
    if (!frame->layout.Count())
        return;
    FrameId id = frame->msg.m_id;
    FrameLayoutState state(clientSize, false);
    // Counted afresh each time: an item's messages may add items.
    for (uint32_t i = 0; i < frame->layout.Count(); ++i) {
        int32_t entry;
        // Place is asked first: after false the frame must not be touched. After true it may still
        // have died while the child was moved or resized, hence the second check.
        if (!frame->layout[i]->Place(frame, &state, &entry) || !FrameAlive(id, frame))
            return;
    }
}

Coord2f FrameLayoutMeasure(Frame* frame, Coord2f available) {
    if (!frame->layout.Count())
        return {0, 0};
    FrameId id = frame->msg.m_id;
    FrameLayoutState state(available, true);
    TArray<int32_t> entries;
    for (uint32_t i = 0; i < frame->layout.Count(); ++i) {
        int32_t entry;
        if (!frame->layout[i]->Place(frame, &state, &entry) || !FrameAlive(id, frame))
            return {0, 0};
        // Skipped items add their -1 too, so entries[i] keeps belonging to layout item i.
        entries.Add(entry);
    }
    float t = FrameGetStyleHeight(0);
    // Each line has its centred region in the middle, as LineExtent expects.
    static const uint32_t rows[3][3] = {{1, 0, 2}, {4, 3, 5}, {7, 6, 8}};
    static const uint32_t columns[3][3] = {{1, 4, 7}, {0, 3, 6}, {2, 5, 8}};
    Coord2f size = {0, 0};
    for (const uint32_t* row : rows)
        size.x = std::max(size.x, LineExtent(state, row, true, t));
    for (const uint32_t* column : columns)
        size.y = std::max(size.y, LineExtent(state, column, false, t));
    // Needs the finished regions, so it runs after all items are placed. Both counts are checked
    // because messages sent while measuring may have changed the list.
    for (uint32_t i = 0; i < entries.Count() && i < frame->layout.Count(); ++i)
        frame->layout[i]->AdjustMeasure(state, entries[i], &size);
    return size;
}

void FrameLayoutDestroy(Frame* frame) {
    // The frame owns its items. Each is taken off the list before it is deleted, so the list holds
    // no deleted item.
    while (frame->layout.Count())
        delete frame->layout.Pop();
    frame->layout.Destroy();
}

void FrameAddLayout(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingCode) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId)
        return;
    Frame* frame = FrameFromId(frameId);
    // The first item has no sibling to stand beside. Any side flags it has stay set, and
    // AdjustMeasure passes over them when it finds no sibling.
    if (!frame->layout.Count())
        flags |= FRAME_LAYOUT_REGION;
    frame->layout.Add(new FrameAnchorItem(childCode, flags, siblingCode));
    FrameUpdateLayout(frameId);
    // Updating the layout may destroy the frame, so the pointer is checked against the id before
    // it is used again.
    if (FrameAlive(frameId, frame))
        FrameRectQueue(frame, false);
}
