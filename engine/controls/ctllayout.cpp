/*
 * Measures and places child frames from a tree of rows, columns, frames and spaces. The tree is a
 * flat list in which a container is followed by its children and then a null end mark. MeasureNode
 * and ApplyNode walk it recursively, and each returns the index of the last entry it covered, so
 * that the caller goes on one past it. A layout is built with matching Begin and End calls around
 * a single root, and needs its frame set before Measure or Apply. The y axis points up: BOTTOM
 * works on y0 and TOP on y1.
 */
#include "engine/controls/ctllayout.h"

#include <algorithm>

#include "base/rtl/pool.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frmargin.h"

namespace Ui {

namespace {

// Shared by all layouts; each gives its nodes back in Clear.
CBlockPool s_nodePool;

bool IsTrue(uint32_t bits) {
    return bits != 0;
}

// CENTER is one bit for both axes, so it means centred here only when no horizontal edge or fill
// is set. LEFT with CENTER is left-aligned and centred vertically.
bool CentredH(uint32_t flags) {
    return (flags & CLayout::CENTER) && !(flags & (CLayout::LEFT | CLayout::RIGHT | CLayout::FILL_H));
}

bool CentredV(uint32_t flags) {
    return (flags & CLayout::VERTICAL_MASK) == CLayout::CENTER ||
           ((flags & CLayout::CENTER) && !(flags & (CLayout::BOTTOM | CLayout::TOP | CLayout::FILL_V)));
}

void Shrink(float distance, uint32_t edges, FrameRect* rect) {
    if (edges && distance != 0)
        FrameMarginsShrink(distance, edges, rect);
}

}  // namespace

// Zero means "not set" for minimum and fixed sizes. For a maximum it is turned into UNBOUNDED,
// since taking the smaller of the limit and 0 would leave no room at all. The hidden flag survives
// a change of dimensions; the other kinds replace each other.
void CLayout::SizeNode::SetDims(const Coord2f& dims, uint32_t dimsType) {
    m_dims = dims;
    m_dimFlags &= FLAG_COUNT_HIDDEN;
    switch (dimsType) {
        case DIMS_MAX:
            m_dimFlags |= FLAG_MAX;
            if (m_dims.x == 0)
                m_dims.x = UNBOUNDED;
            if (m_dims.y == 0)
                m_dims.y = UNBOUNDED;
            break;
        case DIMS_MIN: m_dimFlags |= FLAG_MIN; break;
        case DIMS_FIXED: m_dimFlags |= FLAG_FIXED; break;
        default: ASSERT_SWITCH(dimsType);
    }
}

void CLayout::SizeNode::SetMargins(const MathRect& margins) {
    m_margins = margins;
}

// With the flag set, a hidden child frame is still measured and placed, so its neighbours do not
// move when it is hidden.
void CLayout::SizeNode::SetCountWhenHidden(bool flag) {
    if (flag)
        m_dimFlags |= FLAG_COUNT_HIDDEN;
    else
        m_dimFlags &= ~FLAG_COUNT_HIDDEN;
}

CLayout::~CLayout() {
    Clear();
}

// Turns the two places (0 to 3 each) into flags. A centred axis gets no consume bit because there
// is no edge to take the room from: places 0 and 1 with consume give LEFT, CENTER and CONSUME_H.
uint32_t CLayout::PlacementFlags(uint32_t hPlace, uint32_t vPlace, bool consume) {
    uint32_t flags = 0;
    switch (hPlace) {
        case 0: flags |= LEFT; break;
        case 1: flags |= CENTER; break;
        case 2: flags |= RIGHT; break;
        case 3: flags |= FILL_H; break;
        default: ASSERT_SWITCH(hPlace);
    }
    switch (vPlace) {
        case 0: flags |= TOP; break;
        case 1: flags |= CENTER; break;
        case 2: flags |= BOTTOM; break;
        case 3: flags |= FILL_V; break;
        default: ASSERT_SWITCH(vPlace);
    }
    if (consume) {
        if (hPlace != 1)
            flags |= CONSUME_H;
        if (vPlace != 1)
            flags |= CONSUME_V;
    }
    return flags;
}

// Each axis needs a placement, and opposite edges, or an edge together with a fill, exclude each
// other. CENTER beside an edge is allowed because it may belong to the other axis.
void CLayout::VerifyFlags(uint32_t marginFlags) {
    ASSERTMSG(IsTrue(marginFlags & HORIZONTAL_MASK), "marginFlags & HORIZONTAL_MASK");
    ASSERTMSG(IsTrue(marginFlags & VERTICAL_MASK), "marginFlags & VERTICAL_MASK");
    ASSERTMSG((marginFlags & (LEFT | RIGHT)) != (LEFT | RIGHT), "!(marginFlags & LEFT && marginFlags & RIGHT)");
    ASSERTMSG((marginFlags & (BOTTOM | TOP)) != (BOTTOM | TOP), "!(marginFlags & BOTTOM && marginFlags & TOP)");
    ASSERTMSG(!(marginFlags & FILL_H) || !(marginFlags & (LEFT | RIGHT)),
              "!(marginFlags & FILL_H && marginFlags & (LEFT | RIGHT))");
    ASSERTMSG(!(marginFlags & FILL_V) || !(marginFlags & (BOTTOM | TOP)),
              "!(marginFlags & FILL_V && marginFlags & (BOTTOM | TOP))");
}

// The pool hands out plain memory and no constructor runs, so the fields are filled in by hand.
// The default is a maximum of UNBOUNDED, which limits nothing. The layout owns the node, and the
// returned pointer is good until Clear.
CLayout::SizeNode* CLayout::Append(uint32_t type, uint32_t flags) {
    auto* node = static_cast<SizeNode*>(PoolAlloc(&s_nodePool, sizeof(SizeNode), "CLayout::SizeNode"));
    node->m_childCode = 0;
    node->m_dims = {UNBOUNDED, UNBOUNDED};
    node->m_dimFlags = SizeNode::FLAG_MAX;
    node->m_margins = {0, 0, 0, 0};
    node->m_marginFlags = flags;
    node->m_nodeType = type;
    m_nodes.Add(node);
    return node;
}

CLayout::SizeNode* CLayout::BeginColumn(uint32_t hPlace, uint32_t vPlace, bool consume) {
    uint32_t flags = PlacementFlags(hPlace, vPlace, consume);
    if (flags || m_nodes.Count())
        VerifyFlags(flags);
    return Append(CODE_COLUMN, flags);
}

CLayout::SizeNode* CLayout::BeginRow(uint32_t hPlace, uint32_t vPlace, bool consume) {
    uint32_t flags = PlacementFlags(hPlace, vPlace, consume);
    if (flags || m_nodes.Count())
        VerifyFlags(flags);
    return Append(CODE_ROW, flags);
}

CLayout::SizeNode* CLayout::AddFrame(int32_t childCode, uint32_t hPlace, uint32_t vPlace, bool consume) {
    // A frame cannot be the root: a container has to be begun first.
    ASSERTMSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    uint32_t flags = PlacementFlags(hPlace, vPlace, consume);
    VerifyFlags(flags);
    SizeNode* node = Append(CODE_FRAME, flags);
    node->m_childCode = childCode;
    return node;
}

// A space may name an edge on both axes, and the axis of its container decides which one counts.
// With places 0 and 0 and a size of 8 it takes 8 from the left in a row and 8 from the top in a
// column. Fills are refused, since a space has a size of its own.
CLayout::SizeNode* CLayout::AddSpace(float size, uint32_t hPlace, uint32_t vPlace) {
    uint32_t flags = PlacementFlags(hPlace, vPlace, true);
    if (flags & (LEFT | RIGHT))
        flags |= CONSUME_H;
    if (flags & (BOTTOM | TOP))
        flags |= CONSUME_V;
    ASSERTMSG(flags, "marginFlags");
    ASSERTMSG(!IsTrue(flags & (FILL_H | FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    SizeNode* node = Append(CODE_SPACE, flags);
    node->m_size = size;
    return node;
}

// Writes the end mark that the walks stop at, so every Begin needs exactly one End.
void CLayout::End() {
    ASSERTMSG(m_nodes.Count(), "m_nodes.Count()");
    m_nodes.Add(nullptr);
}

void CLayout::Clear() {
    // The list also holds the end marks, so PoolFree is called with null for those.
    for (SizeNode* node : m_nodes)
        PoolFree(&s_nodePool, node);
    m_nodes.Clear();
}

// Drops the placement on an axis that the node does not consume. CENTER belongs to both masks and
// goes with either.
uint32_t CLayout::AxisFilter(uint32_t marginFlags) const {
    if (!(marginFlags & CONSUME_H))
        marginFlags &= ~HORIZONTAL_MASK;
    if (!(marginFlags & CONSUME_V))
        marginFlags &= ~VERTICAL_MASK;
    return marginFlags;
}

// Containers and spaces always count as shown. A child frame that does not exist never does, even
// with FLAG_COUNT_HIDDEN.
bool CLayout::IsShown(const SizeNode* node) const {
    if (node->m_nodeType != CODE_FRAME)
        return true;
    FrameId child = FrameGetChild(m_frameId, node->m_childCode);
    if (!child)
        return false;
    return FrameIsShown(child) || (node->m_dimFlags & SizeNode::FLAG_COUNT_HIDDEN);
}

// The walk from the root must end on the final entry, and that must be an end mark. This catches a
// missing End as well as anything added after the root was closed.
void CLayout::CheckEnd(uint32_t index) const {
    ASSERTMSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERTMSG(m_nodes.Top() == nullptr, "*m_nodes.Top() == NULL");
}

// Computes the size of one node, margins included, within maxDims. The axis is the consume bit of
// the container's direction and matters only to spaces here.
uint32_t CLayout::MeasureNode(uint32_t index, Coord2f maxDims, uint32_t axis, Coord2f* size) const {
    const SizeNode* node = m_nodes[index];
    ASSERTMSG(node, "node");
    Coord2f local = maxDims;
    bool skipQuery = false;
    if (node->m_dimFlags & SizeNode::FLAG_MAX) {
        local.x = std::min(local.x, node->m_dims.x);
        local.y = std::min(local.y, node->m_dims.y);
    } else if (node->m_dimFlags & SizeNode::FLAG_FIXED) {
        // With one side fixed, that side limits the query and the other side comes from the
        // content. With both fixed, the content has no say and is not asked.
        if (node->m_dims.x != 0 && node->m_dims.y == 0)
            local.x = node->m_dims.x;
        else if (node->m_dims.y != 0 && node->m_dims.x == 0)
            local.y = node->m_dims.y;
        else if (node->m_dims.x != 0 && node->m_dims.y != 0)
            skipQuery = true;
    }
    float mh = node->m_margins.x0 + node->m_margins.x1;
    float mv = node->m_margins.y0 + node->m_margins.y1;
    // Margins come off the limit before the content is measured: a maximum of 100 with margins of
    // 10 and 10 offers the content 80.
    local.x = std::max(0.0f, local.x - mh);
    local.y = std::max(0.0f, local.y - mv);
    Coord2f result = {0, 0};
    bool shown = IsShown(node);
    uint32_t last = index;

    switch (node->m_nodeType) {
        case CODE_COLUMN:
        case CODE_ROW: {
            bool row = node->m_nodeType == CODE_ROW;
            uint32_t childAxis = row ? CONSUME_H : CONSUME_V;
            uint32_t i = index + 1;
            float used = 0;  // along the container's axis
            for (;;) {
                // Children are walked even when their sizes are ignored, because the index of the
                // end mark has to be found.
                ASSERTMSG(i < m_nodes.Count(), "node == NULL");
                const SizeNode* child = m_nodes[i];
                if (!child)
                    break;
                Coord2f childSize;
                uint32_t childLast = MeasureNode(i, local, childAxis, &childSize);
                // A child may report more than the room left. Cutting it down keeps local from
                // going negative when it is subtracted below.
                childSize.x = std::min(childSize.x, local.x);
                childSize.y = std::min(childSize.y, local.y);
                if (!skipQuery) {
                    bool consumes = child->m_marginFlags & (CONSUME_H | CONSUME_V);
                    if (row) {
                        ASSERTMSG(IsTrue(child->m_marginFlags & HORIZONTAL_MASK),
                                  "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
                        // A child that takes no room still needs its own
                        // width past what the children before it took.
                        result.x = std::max(result.x, used + childSize.x);
                        if (consumes) {
                            used += childSize.x;
                            local.x -= childSize.x;
                            ASSERTMSG(local.x >= 0.0f, "localMaxDims.x >= 0.0f");
                        }
                        result.y = std::max(result.y, childSize.y);
                    } else {
                        ASSERTMSG(IsTrue(child->m_marginFlags & VERTICAL_MASK),
                                  "node->m_marginFlags.TestBits(VERTICAL_MASK)");
                        result.x = std::max(result.x, childSize.x);
                        // The column works as the row does, along y. If a child of 30 consumes and
                        // the next one of 50 does not, the height is 80 and used stays at 30, so a
                        // further child of 20 still fits within the 80.
                        result.y = std::max(result.y, used + childSize.y);
                        if (consumes) {
                            used += childSize.y;
                            local.y -= childSize.y;
                            ASSERTMSG(local.y >= 0.0f, "localMaxDims.y >= 0.0f");
                        }
                    }
                }
                i = childLast + 1;
            }
            last = i;
            break;
        }
        case CODE_FRAME:
            if (!skipQuery && shown) {
                FrameId child = FrameGetChild(m_frameId, node->m_childCode);
                FrameMeasure(&result, child, &local);
            }
            break;
        case CODE_SPACE: {
            ASSERTMSG(!skipQuery, "!skipQuery");
            // Removes the consume bit of the other axis, and the filter then drops that axis's
            // edge, so a space has a size in one direction only.
            uint32_t flags = AxisFilter(node->m_marginFlags & ~((CONSUME_H | CONSUME_V) & ~axis));
            if (flags & (LEFT | RIGHT))
                result.x = node->m_size;
            else if (flags & (BOTTOM | TOP))
                result.y = node->m_size;
            break;
        }
        default: ASSERT_SWITCH(node->m_nodeType);
    }

    // A hidden frame adds neither size nor margins. For fixed and minimum sizes a side of zero
    // keeps the measured value.
    if (shown) {
        if (node->m_dimFlags & SizeNode::FLAG_FIXED) {
            if (node->m_dims.x != 0)
                result.x = node->m_dims.x;
            if (node->m_dims.y != 0)
                result.y = node->m_dims.y;
        } else if (node->m_dimFlags & SizeNode::FLAG_MIN) {
            if (node->m_dims.x != 0)
                result.x = std::max(result.x, node->m_dims.x);
            if (node->m_dims.y != 0)
                result.y = std::max(result.y, node->m_dims.y);
        }
        result.x += mh;
        result.y += mv;
    }
    // A side whose room has run out reports the whole limit: with a limit of 10 and margins of 6
    // and 6 the result is 10, not 12.
    if (local.x == 0)
        result.x = maxDims.x;
    if (local.y == 0)
        result.y = maxDims.y;
    *size = result;
    return last;
}

// Places one node inside free and leaves in free what remains for the siblings after it. The axis
// is the consume bit of the container's direction; a node takes room along that axis only.
uint32_t CLayout::ApplyNode(uint32_t index, FrameRect* free, uint32_t axis) const {
    const SizeNode* node = m_nodes[index];
    ASSERTMSG(node, "node");
    // The cast relies on FrameRect and MathRect having the same four fields in the same order.
    ASSERTMSG(MathRectIsValid(reinterpret_cast<const MathRect*>(free)), "MathRectIsValid(rect)");
    float width = free->x1 - free->x0;
    float height = free->y1 - free->y0;
    if (node->m_dimFlags & SizeNode::FLAG_MAX) {
        width = std::min(width, node->m_dims.x);
        height = std::min(height, node->m_dims.y);
    }
    uint32_t flags = node->m_marginFlags;
    // The consume bit of the other axis is removed: in a column, LEFT and TOP with both consume
    // bits become LEFT, TOP and CONSUME_V.
    uint32_t effective = (flags & ~(CONSUME_H | CONSUME_V)) == CENTER
                             ? CENTER
                             : flags & ~((CONSUME_H | CONSUME_V) & ~axis);
    const MathRect& m = node->m_margins;
    float mh = m.x0 + m.x1;
    float mv = m.y0 + m.y1;
    bool shown = IsShown(node);
    // Kept so that an axis which is not consumed can get its edges back once the node is placed.
    FrameRect entry = *free;

    if (shown) {
        bool centreH = CentredH(effective);
        bool centreV = CentredV(effective);
        // Only the margin on the side the node is attached to comes off now; fills and centred
        // nodes lose both. For an attached node the opposite margin is dealt with after placing,
        // as a gap before the next sibling.
        if ((effective & (LEFT | FILL_H)) || centreH)
            Shrink(m.x0, FRAME_MARGINS_X0, free);
        if ((effective & (RIGHT | FILL_H)) || centreH)
            Shrink(m.x1, FRAME_MARGINS_X1, free);
        if ((effective & (BOTTOM | FILL_V)) || centreV)
            Shrink(m.y0, FRAME_MARGINS_Y0, free);
        if ((effective & (TOP | FILL_V)) || centreV)
            Shrink(m.y1, FRAME_MARGINS_Y1, free);
    }

    uint32_t last = index;
    switch (node->m_nodeType) {
        case CODE_COLUMN:
        case CODE_ROW: {
            bool row = node->m_nodeType == CODE_ROW;
            uint32_t childAxis = row ? CONSUME_H : CONSUME_V;
            Coord2f s;
            // The width and height were taken before the margins came off, because MeasureNode
            // subtracts them itself. Its result includes them again, so they are removed to get
            // the size of the content.
            MeasureNode(index, {width, height}, childAxis, &s);
            s.x = std::max(0.0f, s.x - mh);
            s.y = std::max(0.0f, s.y - mv);
            FrameRect c = *free;
            // The children's box is cut to the measured size at its edge: a content height of 30
            // at the top of 0 to 100 gives 70 to 100. A filling axis matches no branch and keeps
            // all the room.
            if (effective & BOTTOM)
                c.y1 = c.y0 + s.y;
            else if (effective & TOP)
                c.y0 = c.y1 - s.y;
            else if ((effective & VERTICAL_MASK) == CENTER) {
                float mid = (free->y0 + free->y1) * 0.5f;
                c.y0 = mid - s.y * 0.5f;
                c.y1 = mid + s.y * 0.5f;
            }
            if (effective & LEFT)
                c.x1 = c.x0 + s.x;
            else if (effective & RIGHT)
                c.x0 = c.x1 - s.x;
            else if (CentredH(effective)) {
                float mid = (free->x0 + free->x1) * 0.5f;
                c.x0 = mid - s.x * 0.5f;
                c.x1 = mid + s.x * 0.5f;
            }
            uint32_t i = index + 1;
            for (;;) {
                ASSERTMSG(i < m_nodes.Count(), "node == NULL");
                const SizeNode* child = m_nodes[i];
                if (!child)
                    break;
                if (row)
                    ASSERTMSG(IsTrue(child->m_marginFlags & HORIZONTAL_MASK),
                              "thisNode->m_nodeType != CODE_ROW || IS_TRUE(node->m_marginFlags & HORIZONTAL_MASK)");
                else
                    ASSERTMSG(IsTrue(child->m_marginFlags & VERTICAL_MASK),
                              "thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(node->m_marginFlags & VERTICAL_MASK)");
                // Each child shrinks c by what it consumes, so the order of the nodes is the order
                // in which they claim room.
                i = ApplyNode(i, &c, childAxis) + 1;
            }
            last = i;
            // Takes the content size off free for the siblings. A container that fills the axis
            // has no edge here and takes nothing off.
            if (effective & CONSUME_V) {
                if (effective & BOTTOM)
                    Shrink(s.y, FRAME_MARGINS_Y0, free);
                else if (effective & TOP)
                    Shrink(s.y, FRAME_MARGINS_Y1, free);
            } else if (effective & CONSUME_H) {
                if (effective & LEFT)
                    Shrink(s.x, FRAME_MARGINS_X0, free);
                else if (effective & RIGHT)
                    Shrink(s.x, FRAME_MARGINS_X1, free);
            }
            break;
        }
        case CODE_FRAME:
            if (shown) {
                FrameMarginsParams params = {};
                const Coord2f& d = node->m_dims;
                bool fixed = node->m_dimFlags & SizeNode::FLAG_FIXED;
                bool minimum = node->m_dimFlags & SizeNode::FLAG_MIN;
                // A fixed side goes in as an upper limit when the node fills that axis, because
                // the fill sets the size there. A maximum of 100 with margins of 5 and 5 lets the
                // frame itself be at most 90.
                if (d.x != 0) {
                    params.inputMask |= fixed && !(effective & FILL_H) ? FrameMarginsParams::INPUT_WIDTH
                                        : minimum                      ? FrameMarginsParams::INPUT_MIN_WIDTH
                                                                       : FrameMarginsParams::INPUT_MAX_WIDTH;
                    params.width = std::max(0.0f, d.x - mh);
                }
                if (d.y != 0) {
                    params.inputMask |= fixed && !(effective & FILL_V) ? FrameMarginsParams::INPUT_HEIGHT
                                        : minimum                      ? FrameMarginsParams::INPUT_MIN_HEIGHT
                                                                       : FrameMarginsParams::INPUT_MAX_HEIGHT;
                    params.height = std::max(0.0f, d.y - mv);
                }
                FrameId child = FrameGetChild(m_frameId, node->m_childCode);
                // This function does not take the frame's own size off free; the call receives
                // free by pointer along with the consume bits.
                FramePlaceInMargins(child, effective, free, &params);
            }
            break;
        case CODE_SPACE:
            // The placement bits are used directly as edge flags, so LEFT, RIGHT, BOTTOM and TOP
            // must keep the same values as the FRAME_MARGINS edges.
            Shrink(node->m_size, AxisFilter(effective) & FRAME_MARGINS_EDGE_FLAGS, free);
            break;
        default: ASSERT_SWITCH(node->m_nodeType);
    }

    if (shown) {
        // The far margin becomes a gap on the consumed edge. In a row from x = 0, a left container
        // 20 wide with margins of 5 and 3 sits at 5 to 25, and the next sibling starts at 28. On
        // an axis that is not consumed the old edges return, so one child's margins do not narrow
        // the next.
        if (effective & CONSUME_H) {
            if (effective & LEFT)
                Shrink(m.x1, FRAME_MARGINS_X0, free);
            else if (effective & RIGHT)
                Shrink(m.x0, FRAME_MARGINS_X1, free);
        } else if (mh != 0) {
            free->x0 = entry.x0;
            free->x1 = entry.x1;
        }
        if (effective & CONSUME_V) {
            if (effective & BOTTOM)
                Shrink(m.y1, FRAME_MARGINS_Y0, free);
            else if (effective & TOP)
                Shrink(m.y0, FRAME_MARGINS_Y1, free);
        } else if (mv != 0) {
            free->y0 = entry.y0;
            free->y1 = entry.y1;
        }
    }
    ASSERTMSG(MathRectIsValid(reinterpret_cast<const MathRect*>(free)), "MathRectIsValid(rect)");
    return last;
}

// A limit of zero means no limit on that side. An empty layout gives zero for both sides. The root
// is treated as if it stood in a column.
Coord2f CLayout::Measure(const Coord2f& maxDims) const {
    if (!m_nodes.Count())
        return {0, 0};
    ASSERTMSG(m_frameId, "m_frameId");
    Coord2f limit = {maxDims.x != 0 ? maxDims.x : UNBOUNDED, maxDims.y != 0 ? maxDims.y : UNBOUNDED};
    Coord2f size;
    uint32_t last = MeasureNode(0, limit, CONSUME_V, &size);
    CheckEnd(last);
    return size;
}

void CLayout::Apply(const FrameRect& rect) const {
    if (!m_nodes.Count())
        return;
    ASSERTMSG(m_frameId, "m_frameId");
    // Works on a copy: the caller's rectangle stays as it was, and the room left over is dropped.
    FrameRect free = rect;
    uint32_t last = ApplyNode(0, &free, CONSUME_V);
    CheckEnd(last);
}

}  // namespace Ui
