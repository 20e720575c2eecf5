#include "engine/map/terrain/trntables.h"

#include <cstring>

#include "base/rtl/rtlassert.h"

TrnTableVert g_trnVerts[TRN_CHUNK_VERTS];
TrnTableNode g_trnNodes[TRN_TREE_NODES];
uint8_t g_trnOrient[TRN_TREE_NODES];
uint16_t g_trnVertGrid[33 * 33];
TrnTableBox g_trnBoxes[TRN_BOXES];
TrnTableNodeInfo g_trnNodeInfo[TRN_TREE_NODES];
float g_trnTexCoord[33];

namespace {

bool s_built;

// Orientation of a child from its parent's and its parity.
const uint8_t CHILD_ORIENT[8][2] = {{4, 5}, {6, 7}, {7, 4}, {5, 6}, {0, 2}, {3, 0}, {1, 3}, {2, 1}};

void BuildVerts() {
    std::memset(g_trnVertGrid, 0xFF, sizeof(g_trnVertGrid));
    const TrnTableVert first[5] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}};
    for (uint32_t v = 0; v < 5; ++v) {
        g_trnVerts[v] = first[v];
        g_trnVertGrid[33 * first[v].y + first[v].x] = (uint16_t)v;
    }
    uint32_t next = 5;
    g_trnNodes[0] = {1, 2, 0};
    g_trnNodes[1] = {3, 0, 2};
    g_trnOrient[0] = 0;
    g_trnOrient[1] = 1;
    for (uint32_t k = 0; k < TRN_TREE_NODES / 2 - 1; ++k) {
        const TrnTableNode& n = g_trnNodes[k];
        const TrnTableVert& b = g_trnVerts[n.b];
        const TrnTableVert& c = g_trnVerts[n.c];
        ASSERTMSG(b.x != c.x || b.y != c.y, "No hypotenuse found\n");
        int32_t sx = (b.x + c.x) / 2, sy = (b.y + c.y) / 2;
        uint16_t& slot = g_trnVertGrid[33 * sy + sx];
        if (slot == 0xFFFF) {
            ASSERT(next < TRN_CHUNK_VERTS);
            g_trnVerts[next] = {sx, sy};
            slot = (uint16_t)next++;
        }
        uint32_t s = slot;
        if (TrnNodeLevel(k) % 2 == 0) {
            g_trnNodes[2 * k + 2] = {s, n.c, n.apex};
            g_trnNodes[2 * k + 3] = {s, n.apex, n.b};
        } else {
            g_trnNodes[2 * k + 2] = {s, n.apex, n.b};
            g_trnNodes[2 * k + 3] = {s, n.c, n.apex};
        }
        g_trnOrient[2 * k + 2] = CHILD_ORIENT[g_trnOrient[k]][0];
        g_trnOrient[2 * k + 3] = CHILD_ORIENT[g_trnOrient[k]][1];
    }
    ASSERT(next == TRN_CHUNK_VERTS);
}

bool OnBorder(const TrnTableVert& p, const TrnTableVert& q) {
    return (p.x == q.x && (p.x == 0 || p.x == 32)) || (p.y == q.y && (p.y == 0 || p.y == 32));
}

void BuildNodeInfo() {
    for (uint32_t k = 0; k < TRN_TREE_NODES; ++k) {
        const TrnTableNode& n = g_trnNodes[k];
        const TrnTableVert& a = g_trnVerts[n.apex];
        const TrnTableVert& b = g_trnVerts[n.b];
        const TrnTableVert& c = g_trnVerts[n.c];
        TrnTableNodeInfo& info = g_trnNodeInfo[k];
        info.level = (uint8_t)TrnNodeLevel(k);
        info.size = (uint16_t)(32 >> (info.level / 2));
        int32_t minX = a.x < b.x ? a.x : b.x, minY = a.y < b.y ? a.y : b.y;
        minX = c.x < minX ? c.x : minX;
        minY = c.y < minY ? c.y : minY;
        info.squareX = (uint16_t)(minX / info.size * info.size);
        info.squareY = (uint16_t)(minY / info.size * info.size);
        info.touchesBorder = OnBorder(a, b) || OnBorder(a, c) || OnBorder(b, c);
        info.orientation = g_trnOrient[k];
    }
    // Nodes of one level sharing a hypotenuse are each other's base
    // neighbours; the midpoint names the hypotenuse within a level. A
    // hypotenuse on the box border pairs with the opposite border's, as the
    // same-size box across that side sees it.
    for (uint32_t level = 0; level < TRN_TREE_LEVELS; ++level) {
        uint32_t first = (2u << level) - 2, last = (4u << level) - 3;
        static uint16_t owner[33 * 33];
        std::memset(owner, 0xFF, sizeof(owner));
        for (uint32_t k = first; k <= last; ++k) {
            const TrnTableVert& b = g_trnVerts[g_trnNodes[k].b];
            const TrnTableVert& c = g_trnVerts[g_trnNodes[k].c];
            uint32_t mid = 33 * ((b.y + c.y) / 2 % 32) + (b.x + c.x) / 2 % 32;
            if (owner[mid] == 0xFFFF) {
                owner[mid] = (uint16_t)k;
            } else {
                g_trnNodeInfo[k].baseNeighbour = owner[mid];
                g_trnNodeInfo[owner[mid]].baseNeighbour = (uint16_t)k;
            }
        }
    }
}

// Quadrants: 0 top-left, 1 top-right (+x), 2 bottom-left (+y), 3 bottom-right.
struct Quad {
    uint8_t q[4];
};

// A U-shaped visit continues in its first quadrant turned about the entry
// corner, in the middle two as it is, and in the last turned about the exit.
Quad ChildOrder(const Quad& order, uint32_t position) {
    const uint8_t* q = order.q;
    if (position == 0)
        return {{q[0], q[3], q[2], q[1]}};
    if (position == 3)
        return {{q[2], q[1], q[0], q[3]}};
    return order;
}

void BuildBoxes() {
    g_trnBoxes[0] = {};
    g_trnBoxes[0].size = 32;
    g_trnBoxes[0].edgeMask = 15;
    const uint8_t TOUCH[4] = {1 | 4, 2 | 4, 1 | 8, 2 | 8};
    uint32_t offset[TRN_BOXES] = {};
    for (uint32_t p = 0; p < TRN_SPLIT_BOXES; ++p) {
        const TrnTableBox& parent = g_trnBoxes[p];
        uint16_t half = parent.size / 2;
        for (uint32_t j = 0; j < 4; ++j) {
            TrnTableBox& child = g_trnBoxes[4 * p + 1 + j];
            child = {};
            child.size = half;
            child.x = (uint16_t)(parent.x + (j & 1) * half);
            child.y = (uint16_t)(parent.y + (j >> 1) * half);
            child.edgeMask = parent.edgeMask & TOUCH[j];
            offset[4 * p + 1 + j] = offset[p] + j * 4u * half * half;
        }
    }
    for (uint32_t b = 0; b < TRN_BOXES; ++b) {
        TrnTableBox& box = g_trnBoxes[b];
        box.bitOffset = (uint16_t)offset[b];
        for (uint32_t d = 0; d < 4; ++d)
            box.onBorder[d] = (box.edgeMask >> d) & 1;
        uint32_t s = box.size;
        box.adjacent[TRN_DIR_LEFT] = (uint16_t)TrnBoxFind(s, (box.x + 32 - s) % 32, box.y);
        box.adjacent[TRN_DIR_RIGHT] = (uint16_t)TrnBoxFind(s, (box.x + s) % 32, box.y);
        box.adjacent[TRN_DIR_TOP] = (uint16_t)TrnBoxFind(s, box.x, (box.y + 32 - s) % 32);
        box.adjacent[TRN_DIR_BOTTOM] = (uint16_t)TrnBoxFind(s, box.x, (box.y + s) % 32);
    }
    // Visiting orders: box 0 and its children as the curve starts, then
    // every deeper box continues its parent's U.
    static Quad order[TRN_SPLIT_BOXES];
    order[0] = {{0, 1, 3, 2}};
    order[1] = order[2] = {{2, 0, 1, 3}};
    order[3] = order[4] = {{1, 3, 2, 0}};
    for (uint32_t p = 1; p < TRN_SPLIT_BOXES; ++p) {
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t child = 4 * p + 1 + order[p].q[i];
            if (child >= 5 && child < TRN_SPLIT_BOXES)
                order[child] = ChildOrder(order[p], i);
        }
    }
    for (uint32_t p = 0; p < TRN_SPLIT_BOXES; ++p) {
        for (uint32_t i = 0; i < 4; ++i)
            g_trnBoxes[p].hilbert[i] = (uint16_t)(4 * p + 1 + order[p].q[i]);
    }
    // The two halves of each sub-square, as nodes of a leaf's tree (the
    // tree of size 32 scaled): the nodes whose three vertices are corners of
    // the square.
    for (uint32_t k = 0; k < TRN_TREE_NODES; ++k) {
        const TrnTableNodeInfo& info = g_trnNodeInfo[k];
        if (info.level % 2)
            continue;
        uint32_t b = TrnBoxFind(info.size, info.squareX, info.squareY);
        const TrnTableVert& a = g_trnVerts[g_trnNodes[k].apex];
        // The half holding the square's left side has its apex on it.
        bool left = a.x == info.squareX;
        g_trnBoxes[b].halves[left ? 0 : 1] = (uint16_t)k;
    }
}

}  // namespace

uint32_t TrnBoxFind(uint32_t size, uint32_t x, uint32_t y) {
    ASSERT(size && size <= 32 && !(size & (size - 1)));
    ASSERT(x % size == 0 && y % size == 0 && x < 32 && y < 32);
    uint32_t box = 0;
    for (uint32_t s = 32; s > size; s /= 2) {
        uint32_t half = s / 2;
        uint32_t j = ((x & half) ? 1 : 0) | ((y & half) ? 2 : 0);
        box = 4 * box + 1 + j;
    }
    return box;
}

void TrnTablesBuild() {
    if (s_built)
        return;
    BuildVerts();
    BuildNodeInfo();
    BuildBoxes();
    for (uint32_t i = 0; i <= 32; ++i)
        g_trnTexCoord[i] = 1.0f / 2048 + (float)i / 32 * (2047.0f / 2048 - 1.0f / 2048);
    s_built = true;
}
