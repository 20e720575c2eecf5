// Distance levels, box selection, triangulation, stitching and modeling of
// chunks. A leaf box's triangles are a bintree (its size-32 tree scaled);
// forced refinement inserts a vertex by splitting the triangle that holds
// it, a split first splitting the coarser base neighbour, and a vertex made
// on a box side is inserted into the box across it, in this chunk or, by
// the chunk's edge split lists and stitch jobs, in the next.
#include "engine/map/terrain/trnlod.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlmath.h"
#include "engine/map/terrain/trntables.h"

namespace {

// The scale is stored with its reciprocal because DetailFactor multiplies by the first and
// TrnChunkComputeLevel by the second. TrnSetLodScale writes both together, and the two must stay
// in step.
float s_lodScale = 1.0f;
float s_lodRecip = 1.0f;

// A vertex that has to appear in the triangles of leaf `box`. x and y run from 0 to 32, one past
// the last cell, because a vertex may lie on the chunk's right or bottom edge.
struct Pending {
    uint16_t box;
    uint8_t x, y; // the vertex, in cells of the chunk
};
// Vertices still to be inserted. NotifyBorder adds to this list instead of calling Insert, so a
// refinement that spreads over many boxes grows the array and not the call stack.
TArray<Pending> s_pending;
// The edge splits a chunk had before the TrnChunkDecimate now running, held until they are
// compared with the new ones. The lists are empty again when that call ends.
TrnSplitList s_oldSend[DIRECTIONS];
// TrnChunkDecimate and TrnChunkStitch set this and s_work before they call Drain, because
// RecordEdgeSplit reads both and gets neither as a parameter. As shared statics they serve one
// chunk at a time.
Coord2u s_grid;
TrnLodWork* s_work;
// Sized for a chunk split down to single cells: 32 * 32 cells of 2 triangles with 3 indices each
// make 6144.
uint16_t s_indices[6144];

// ---------------------------------------------------------------------------
// Box maps

inline uint8_t& Nibbles(ChunkBox* map, uint32_t box) {
    // Two boxes share a byte, the odd one in the high nibble, and byte 0 belongs to no box. Box 5
    // is the high nibble of byte 3.
    return map->m_boxMap[1 + (box >> 1)];
}

// Splits a leaf whose parent is already split. One leaf becomes four, hence the 3 added to the
// count; splitting all 341 boxes gives 1 + 3 * 341 = 1024, the count SetAll writes directly.
void MarkSplit(ChunkBox* map, uint32_t box) {
    ASSERTMSG(box < TRN_SPLIT_BOXES, "boxIndex < 341");
    if (box)
        ASSERTMSG(TrnBoxIsSplit(map, (box - 1) >> 2), "m_boxMap[offset] & mask");
    Nibbles(map, box) |= (uint8_t)(0xF << ((box & 1) * 4));
    map->leafCount += 3;
    // The running leaf count goes into the hash, so the sum depends on the order of the splits.
    // SelectBoxes visits boxes in a fixed order, which is why equal selections get equal hashes.
    map->hash += (box ^ map->leafCount) | (box << 16);
}

// Splits the chunk down to single cells. The hash 0xFFFFFFFF marks this state, and
// TrnChunkPredecimate tests for it to see whether the map was already full. The leaf list is not
// built here.
void SetAll(ChunkBox* map) {
    std::memset(map->m_boxMap, 0xFF, sizeof(map->m_boxMap));
    std::memset(map->triMap, 0xFF, sizeof(map->triMap));
    map->leafCount = 1024;
    map->hash = 0xFFFFFFFF;
}

// Copies the bits but moves the leaf list. Whoever goes on using `source` must move the list back
// or build it again, as TrnChunkPredecimate and BuildLeafList do.
void CopyMap(ChunkBox* dest, ChunkBox* source) {
    dest->leafCount = source->leafCount;
    std::memcpy(dest->m_boxMap, source->m_boxMap, sizeof(dest->m_boxMap));
    std::memcpy(dest->triMap, source->triMap, sizeof(dest->triMap));
    dest->hash = source->hash;
    TrnChainMove(&dest->leaves, &source->leaves);
}

// Walks the quadtree depth first and lists the leaves in Hilbert order. A split pops one box and
// pushes four, so five levels need at most 1 + 5 * 3 = 16 stack entries.
void BuildLeafList(ChunkBox* map) {
    TrnChainClear(&map->leaves);
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        uint32_t box = stack[--top];
        if (TrnBoxIsSplit(map, box)) {
            // Children are pushed last to first so that the first one on the curve is popped
            // first.
            for (int i = 3; i >= 0; --i)
                stack[top++] = g_trnBoxes[box].hilbert[i];
        } else {
            TrnChainAppend(&map->leaves, (uint16_t)box);
        }
    }
    ASSERT(map->leaves.count == map->leafCount);
}

// ---------------------------------------------------------------------------
// A leaf box's bintree in the triangle map

struct Tree {
    // Node k has the children 2k + 2 and 2k + 3 and the parent k / 2 - 1; nodes 0 and 1 are the
    // two halves of the box. A box of size 1 has just these 2 nodes, one of size 2 has 14, in
    // levels of 2, 4 and 8.
    ChunkBox* map;
    uint32_t box, size, base, nodes;
    Tree(ChunkBox* m, uint32_t b) : map(m), box(b), size(g_trnBoxes[b].size), base(g_trnBoxes[b].bitOffset) {
        nodes = 4 * size * size - 2;
    }
    bool Present(uint32_t k) const {
        uint32_t i = base + k;
        return (map->triMap[i >> 3] >> (i & 7)) & 1;
    }
    void Set(uint32_t k) {
        uint32_t i = base + k;
        map->triMap[i >> 3] |= (uint8_t)(1 << (i & 7));
    }
    bool HasChildren(uint32_t k) const { return 2 * k + 3 < nodes; }
    // A triangle counts as split when both child bits are set. Its own bit stays set, so Present
    // alone does not tell that a triangle is drawn.
    bool IsSplit(uint32_t k) const { return HasChildren(k) && Present(2 * k + 2) && Present(2 * k + 3); }
    // Back to the two halves of the box. Bits are cleared singly because 4 * size * size - 2 is no
    // whole number of bytes, so a byte at an end of the range can hold bits of another tree.
    void Reset() {
        for (uint32_t k = 0; k < nodes; ++k) {
            uint32_t i = base + k;
            map->triMap[i >> 3] &= (uint8_t)~(1 << (i & 7));
        }
        Set(0);
        Set(1);
    }
    // A tree vertex in cells of the chunk.
    void Cell(uint32_t vert, int32_t* x, int32_t* y) const {
        *x = g_trnBoxes[box].x + g_trnVerts[vert].x * (int32_t)size / 32;
        *y = g_trnBoxes[box].y + g_trnVerts[vert].y * (int32_t)size / 32;
    }
};

// Twice the signed area of the triangle a, b, p: its sign tells the side of the line a-b on which
// p lies, and 0 means on the line.
inline int64_t Side(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Closed triangle test in tree coordinates (0 to 32).
bool Holds(uint32_t k, int64_t px, int64_t py) {
    const TrnTableVert& a = g_trnVerts[g_trnNodes[k].apex];
    const TrnTableVert& b = g_trnVerts[g_trnNodes[k].b];
    const TrnTableVert& c = g_trnVerts[g_trnNodes[k].c];
    int64_t s1 = Side(a.x, a.y, b.x, b.y, px, py), s2 = Side(b.x, b.y, c.x, c.y, px, py),
            s3 = Side(c.x, c.y, a.x, a.y, px, py);
    // Both windings are accepted, and zeros count as inside, so a point on a shared edge is held
    // by the triangles on both sides and a descent cannot miss it.
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// Tells whether the long side lies on the box's outline. Such a triangle has no partner across
// that side in its own tree, so ForceSplit splits it alone and reports the new vertex outward.
bool HypotenuseOnBorder(uint32_t k) {
    const TrnTableVert& b = g_trnVerts[g_trnNodes[k].b];
    const TrnTableVert& c = g_trnVerts[g_trnNodes[k].c];
    return (b.x == c.x && (b.x == 0 || b.x == 32)) || (b.y == c.y && (b.y == 0 || b.y == 32));
}

void RecordEdgeSplit(TerrainChunk* chunk, uint32_t d, int32_t x, int32_t y);

// A vertex made on the border of leaf `box`, at cell (x, y) of the chunk.
void NotifyBorder(TerrainChunk* chunk, uint32_t box, int32_t x, int32_t y) {
    // The vertex is the middle of a side of the box, not a corner, so exactly one of the four
    // tests fits. (cx, cy) becomes the cell just across that side: on the left x - 1, on the right
    // x itself.
    const TrnTableBox& b = g_trnBoxes[box];
    uint32_t d;
    int32_t cx = x, cy = y;
    if (x == b.x) {
        d = TRN_DIR_LEFT;
        cx = x - 1;
    } else if (x == b.x + b.size) {
        d = TRN_DIR_RIGHT;
    } else if (y == b.y) {
        d = TRN_DIR_TOP;
        cy = y - 1;
    } else {
        ASSERT(y == b.y + b.size);
        d = TRN_DIR_BOTTOM;
    }
    // This must come before the leaf lookup: at the chunk's edge the cell across would be -1 or
    // 32, outside the range TrnBoxLeafAt accepts.
    if (b.onBorder[d]) {
        RecordEdgeSplit(chunk, d, x, y);
        return;
    }
    // A box has its corners as vertices from the start, so only a point inside a side of the leaf
    // across is queued. Vertex (16, 8) is a corner for a size-8 leaf at (16, 0) but needs
    // inserting in a size-16 one.
    uint32_t across = TrnBoxLeafAt(&chunk->boxMap, (uint32_t)cx, (uint32_t)cy);
    const TrnTableBox& a = g_trnBoxes[across];
    bool corner = (x == a.x || x == a.x + a.size) && (y == a.y || y == a.y + a.size);
    if (!corner)
        s_pending.Add({(uint16_t)across, (uint8_t)x, (uint8_t)y});
}

// Splits triangle k together with the triangle across its hypotenuse, so that the new midpoint is
// a vertex of both. The recursion goes toward the roots, which Reset makes present, and so it
// ends.
void ForceSplit(TerrainChunk* chunk, Tree& tree, uint32_t k) {
    if (tree.IsSplit(k))
        return;
    ASSERT(tree.HasChildren(k));
    // The triangle does not exist yet; splitting its parent creates it.
    if (!tree.Present(k)) {
        ASSERTMSG(k >= 2, "a split with no present ancestor");
        ForceSplit(chunk, tree, k / 2 - 1);
    }
    bool border = HypotenuseOnBorder(k);
    uint32_t h = g_trnNodeInfo[k].baseNeighbour;
    // The neighbour is still covered by a coarser triangle. Splitting that parent first brings it
    // to the same level, without which the midpoint would lie inside an edge of the coarser one.
    if (!border && !tree.Present(h))
        ForceSplit(chunk, tree, h / 2 - 1);
    tree.Set(2 * k + 2);
    tree.Set(2 * k + 3);
    if (!border && !tree.IsSplit(h)) {
        tree.Set(2 * h + 2);
        tree.Set(2 * h + 3);
    }
    // The midpoint of the hypotenuse is the apex of either child. On the box's outline the box
    // across must get it too.
    if (border) {
        int32_t x, y;
        tree.Cell(g_trnNodes[2 * k + 2].apex, &x, &y);
        NotifyBorder(chunk, tree.box, x, y);
    }
}

// Makes the cell vertex (x, y) a vertex of the leaf's triangles.
void Insert(TerrainChunk* chunk, uint32_t box, int32_t x, int32_t y) {
    Tree tree(&chunk->boxMap, box);
    const TrnTableBox& b = g_trnBoxes[box];
    // Box cells are scaled to the 32-unit tree. The division is exact because box sizes are powers
    // of two up to 32.
    int64_t px = (int64_t)(x - b.x) * 32 / b.size, py = (int64_t)(y - b.y) * 32 / b.size;
    ASSERT(px >= 0 && px <= 32 && py >= 0 && py <= 32);
    // Each pass descends to the drawn triangle that holds the point and splits it unless the point
    // is already a corner. For (1, 0) in a size-2 box the point is (16, 0): the first pass adds
    // the centre (16, 16), the second adds (16, 0), the third returns.
    for (;;) {
        uint32_t k = Holds(0, px, py) ? 0 : 1;
        while (tree.IsSplit(k))
            k = Holds(2 * k + 2, px, py) ? 2 * k + 2 : 2 * k + 3;
        const TrnTableNode& n = g_trnNodes[k];
        for (uint32_t v : {n.apex, n.b, n.c}) {
            if (g_trnVerts[v].x == px && g_trnVerts[v].y == py)
                return;
        }
        ForceSplit(chunk, tree, k);
    }
}

// Insert may queue further vertices while this runs. The loop still ends, because inserting only
// sets triangle bits and a vertex that already exists queues nothing.
void Drain(TerrainChunk* chunk) {
    while (s_pending.Count()) {
        Pending p = s_pending.Pop();
        Insert(chunk, p.box, p.x, p.y);
    }
}

void RecordEdgeSplit(TerrainChunk* chunk, uint32_t d, int32_t x, int32_t y) {
    // Beyond the terrain's edge there is no chunk that could need the vertex.
    bool terrainBorder = (d == TRN_DIR_LEFT && chunk->coord.x == 0) ||
                         (d == TRN_DIR_RIGHT && chunk->coord.x + 1 == s_grid.x) ||
                         (d == TRN_DIR_TOP && chunk->coord.y == 0) ||
                         (d == TRN_DIR_BOTTOM && chunk->coord.y + 1 == s_grid.y);
    if (terrainBorder)
        return;
    // The vertex as the neighbour numbers its cells.
    if (d == TRN_DIR_LEFT)
        x = 32;
    else if (d == TRN_DIR_RIGHT)
        x = 0;
    else if (d == TRN_DIR_TOP)
        y = 32;
    else
        y = 0;
    // 33 vertices to a row, so the code is unique on the chunk's vertex grid. A vertex at (0, 8)
    // on the left edge is (32, 8) for the neighbour and gives 8 * 33 + 32 = 296; TrnChunkStitch
    // decodes it with % and /.
    uint32_t code = (uint32_t)(y * 33 + x);
    TrnSplitList& list = chunk->edgeSplits[d];
    // A code is listed once, which lets TrnChunkDecimate take a smaller count as proof that a
    // split was dropped.
    for (TrnSplitNode* node = list.head; node; node = node->next) {
        if (node->box == code)
            return;
    }
    TrnSplitNode* node = TrnSplitNodeAlloc();
    node->box = code;
    node->next = list.head;
    list.head = node;
    ++list.count;
    // Directions come in opposite pairs that differ in the lowest bit, so d ^ 1 is this edge as
    // the neighbour sees it. The bit lets the neighbour ask for the splits again after its
    // triangles are reset.
    TerrainChunk* n = chunk->neighbour[d];
    if (n && n->FlagTest(CHUNK_FLAG_BUILT))
        n->splitsReceived |= (uint8_t)(1 << (d ^ 1));
    // One job per edge is enough, as the job reads the whole list when it runs and so picks up
    // splits recorded after it was queued. TrnChunkStitch clears the bit.
    if (!(chunk->m_splitsToBeSent & (1 << d))) {
        chunk->m_splitsToBeSent |= (uint8_t)(1 << d);
        s_work->stitch.Add({chunk->coord.x, chunk->coord.y, d});
    }
}

// Where the leaves across side d of `box` meet inside that side, the leaf
// needs those points as vertices.
void SeedSide(TerrainChunk* chunk, uint32_t box, uint32_t d) {
    const TrnTableBox& b = g_trnBoxes[box];
    const ChunkBox* across = &chunk->boxMap;
    int32_t fixed;
    if (b.onBorder[d]) {
        TerrainChunk* n = chunk->neighbour[d];
        if (!n || !n->FlagTest(CHUNK_FLAG_BUILT))
            return;
        across = &n->boxMap;
        // The row or column of the neighbour's cells that touches this edge: its last one to the
        // left or above, its first one to the right or below.
        fixed = d == TRN_DIR_LEFT || d == TRN_DIR_TOP ? 31 : 0;
    } else {
        fixed = d == TRN_DIR_LEFT ? b.x - 1 : d == TRN_DIR_RIGHT ? b.x + b.size : d == TRN_DIR_TOP ? b.y - 1 : b.y + b.size;
    }
    bool vertical = d == TRN_DIR_LEFT || d == TRN_DIR_RIGHT;
    uint32_t start = vertical ? b.y : b.x;
    uint32_t previous = vertical ? TrnBoxLeafAt(across, (uint32_t)fixed, start)
                                 : TrnBoxLeafAt(across, start, (uint32_t)fixed);
    // Walks the cells along the side; a change of leaf between p - 1 and p means a corner at
    // vertex p. Beside a size-8 box, two size-4 leaves give one vertex at the middle. Leaves as
    // large or larger give none, and the box's own corners are not visited.
    for (uint32_t p = start + 1; p < start + b.size; ++p) {
        uint32_t leaf = vertical ? TrnBoxLeafAt(across, (uint32_t)fixed, p) : TrnBoxLeafAt(across, p, (uint32_t)fixed);
        if (leaf != previous) {
            int32_t x = vertical ? (d == TRN_DIR_LEFT ? b.x : b.x + b.size) : (int32_t)p;
            int32_t y = vertical ? (int32_t)p : (d == TRN_DIR_TOP ? b.y : b.y + b.size);
            s_pending.Add({(uint16_t)box, (uint8_t)x, (uint8_t)y});
        }
        previous = leaf;
    }
}

bool ListHas(const TrnSplitList& list, uint32_t value) {
    for (const TrnSplitNode* node = list.head; node; node = node->next) {
        if (node->box == value)
            return true;
    }
    return false;
}

float DetailFactor(const Coord3f& p, const Coord3f& eye) {
    float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
    float sq = dx * dx + dy * dy + dz * dz;
    float d = sq > 0 ? MathFastSqrt(sq) : 0.0f;
    float d2 = d * d;
    // Grows about linearly near the eye, and the fourth power takes over far away. With scale 1,
    // distance 5000 gives about 1.01 and distance 50000 gives 135.
    float f = (d + 1e-13f * d2 * d2) * s_lodScale / 5000.0f;
    // Far enough for d^4 to overflow: an infinite factor would turn the
    // corners' weights of 0 into NaN.
    return f < 65536.0f ? f : 65536.0f;
}

// Chooses the boxes from the root down by distance and error, and returns a bit for each chunk
// edge where the selection differs from sentBoxMap. The caller must have saved the old map there
// first.
uint32_t SelectBoxes(TerrainChunk* chunk, const Coord3f& eye, bool* changed) {
    const float W = CHUNK_EXTENT;
    // Factors at the four corners, interpolated below. Box rows run toward smaller world y, so the
    // corners of the last row have origin.y - W.
    float f00 = DetailFactor({chunk->origin.x, chunk->origin.y, chunk->cornerHeight[0]}, eye);
    float f10 = DetailFactor({chunk->origin.x + W, chunk->origin.y, chunk->cornerHeight[1]}, eye);
    float f01 = DetailFactor({chunk->origin.x, chunk->origin.y - W, chunk->cornerHeight[2]}, eye);
    float f11 = DetailFactor({chunk->origin.x + W, chunk->origin.y - W, chunk->cornerHeight[3]}, eye);
    ChunkBox* map = &chunk->boxMap;
    const ChunkBox* previous = &chunk->sentBoxMap;
    map->leafCount = 1;
    map->hash = 0;
    std::memset(map->m_boxMap, 0, sizeof(map->m_boxMap));
    map->m_boxMap[0] = 0xFF;
    const uint8_t* error = chunk->m_errorField;
    uint32_t edges = 0;
    uint16_t stack[128];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        uint32_t box = stack[--top];
        const TrnTableBox& b = g_trnBoxes[box];
        uint32_t s = b.size;
        ASSERTMSG(s >= 2, "boxSize >= 2");
        float u = (float)b.x / 32.0f, v = (float)b.y / 32.0f;
        float f = (f00 * (1 - u) * (1 - v) + f10 * u * (1 - v) + f01 * (1 - u) * v + f11 * u * v) * 0.6666667f;
        f = f < 0 ? 0 : (f > 65536.0f ? 65536.0f : f);
        // The box size wanted at this distance: a factor below 1 gives 1, below 2 gives 2, below 4
        // gives 4, below 8 gives 8. It is capped at the size of the box at hand.
        uint32_t c = 1u << MathHighBitPos(2 * (uint32_t)MathFloorU(f) + 1);
        if (c > s)
            c = s;
        if (c < s) {
            // Steps down along first children to the first box of the wanted size, from which the
            // loop below climbs back while merging loses little detail.
            uint32_t p = box;
            for (uint32_t size = s; size > c; size /= 2)
                p = 4 * p + 1;
            while (c < s) {
                uint32_t parent = (p - 1) >> 2;
                bool merge = true;
                for (uint32_t j = 0; j < 4; ++j) {
                    uint32_t child = p + j;
                    uint32_t childError = child < TRN_SPLIT_BOXES ? error[child] : 0;
                    // Four children merge when the parent's error exceeds each of theirs by at
                    // most 6. The subtraction is unsigned, so a child with more error than its
                    // parent wraps to a huge value and prevents the merge. Parent 10 with children
                    // of 5 merges; with a child of 3 it does not.
                    if ((uint32_t)(error[parent] - childError) > 6)
                        merge = false;
                }
                if (!merge)
                    break;
                c *= 2;
                p = parent;
            }
        }
        // A box with a large error is split whatever the distance.
        if (c == s && error[box] > 40)
            c = s / 2;
        if (c < s) {
            if (!TrnBoxIsSplit(map, box)) {
                MarkSplit(map, box);
                if (!TrnBoxIsSplit(previous, box))
                    edges |= b.edgeMask;
            }
            // The children of a size-2 box are single cells, which cannot split and have no error
            // byte, so the descent stops here.
            if (s > 2) {
                for (int j = 3; j >= 0; --j)
                    stack[top++] = (uint16_t)(4 * box + 1 + j);
            }
        } else if (TrnBoxIsSplit(previous, box)) {
            // The box was split before and is a leaf now, so the neighbours on its edges hold
            // vertices for boxes that are gone.
            edges |= b.edgeMask;
        }
    }
    *changed = map->leafCount != previous->leafCount || map->hash != previous->hash;
    return edges;
}

// The flag keeps a chunk from entering the list twice; TrnChunkDecimate clears it.
void QueueDecimate(TerrainChunk* chunk, TrnLodWork* work) {
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
        return;
    chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
    work->decimate.Add(chunk->coord);
}

}  // namespace

bool TrnBoxIsSplit(const ChunkBox* map, uint32_t box) {
    return box < TRN_SPLIT_BOXES && ((map->m_boxMap[1 + (box >> 1)] >> ((box & 1) * 4)) & 0xF);
}

uint32_t TrnBoxLeafAt(const ChunkBox* map, uint32_t x, uint32_t y) {
    ASSERT(x < 32 && y < 32);
    uint32_t box = 0;
    // Each step takes one bit of x and y, from the highest down. With the root split, cell (20, 5)
    // goes to box 2, and if that is split too, to box 9. Numbers from 341 up count as unsplit,
    // which ends the loop at single cells.
    for (uint32_t half = 16; TrnBoxIsSplit(map, box); half /= 2)
        box = 4 * box + 1 + ((x & half) ? 1 : 0) + ((y & half) ? 2 : 0);
    return box;
}

// The lower limit keeps the reciprocal at 10 or less. A null terrain is allowed and just stores
// the scale.
void TrnSetLodScale(TerrainInstance* terrain, float s) {
    s_lodScale = s < 0.1f ? 0.1f : s;
    s_lodRecip = 1.0f / s_lodScale;
    if (terrain) {
        ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
        // Every level is evaluated again at the next run.
        terrain->update.flags |= TRN_UPDATE_RESCAN;
    }
}

float TrnGetLodScale() {
    return s_lodScale;
}

uint32_t TrnChunkComputeLevel(TerrainChunk* chunk, uint32_t textureQuality, const Coord2f& eye) {
    ASSERT(textureQuality < 5);
    float x0 = chunk->origin.x, x1 = x0 + CHUNK_EXTENT, y1 = chunk->origin.y, y0 = y1 - CHUNK_EXTENT;
    // Gap between the eye and the chunk along each axis, 0 within its span. The larger gap is the
    // distance, so the levels form square rings around the eye.
    float gx = eye.x < x0 ? x0 - eye.x : (eye.x > x1 ? eye.x - x1 : 0.0f);
    float gy = eye.y < y0 ? y0 - eye.y : (eye.y > y1 ? eye.y - y1 : 0.0f);
    float d = (gx > gy ? gx : gy) * s_lodRecip;
    chunk->lodDistance = d;
    int32_t level = 0;
    if (d != 0) {
        float over = d - TRN_LOD_LEVEL_OFFSET[textureQuality];
        // The level is the number of chunk widths begun beyond the offset, up to 3: one and a half
        // widths give 2. Large distances are caught before the conversion to an integer.
        level = over <= 0 ? 0 : (over >= 3 * CHUNK_EXTENT ? 3 : (int32_t)MathCeilU(over / CHUNK_EXTENT));
        level = level > 3 ? 3 : level;
    }
    uint32_t action = 0;
    bool wasLevel0 = chunk->FlagTest(CHUNK_FLAG_LEVEL0);
    if (textureQuality >= 2) {
        if (level == 0) {
            // Detail is requested just when the chunk enters the near state, not again while it
            // stays there.
            if (!chunk->FlagTest(CHUNK_FLAG_NEAR))
                chunk->flags |= CHUNK_FLAG_DETAIL_PENDING;
            chunk->flags |= CHUNK_FLAG_LEVEL0 | CHUNK_FLAG_NEAR;
            action = wasLevel0 ? 0 : 1;
        } else {
            chunk->flags &= ~(CHUNK_FLAG_DETAIL_PENDING | CHUNK_FLAG_NEAR | CHUNK_FLAG_LEVEL0);
            // Leaving level 0 calls for a rebuild, because the full grid gives way to a box
            // selection. Between the farther levels only the texture changes.
            action = wasLevel0 ? 1 : (level != chunk->lodLevel ? 2 : 0);
        }
    } else {
        if (level == 0) {
            chunk->flags |= CHUNK_FLAG_LEVEL0;
            chunk->flags &= ~(CHUNK_FLAG_NEAR | CHUNK_FLAG_DETAIL_PENDING);
        } else {
            chunk->flags &= ~(CHUNK_FLAG_LEVEL0 | CHUNK_FLAG_NEAR | CHUNK_FLAG_DETAIL_PENDING);
        }
        action = level != chunk->lodLevel ? 2 : 0;
    }
    // Stored last, since the actions above compare the new level with the old one.
    chunk->lodLevel = level;
    return action;
}

// Chooses the chunk's boxes and queues the triangulation; TrnChunkDecimate does that work later.
// The old map is saved first, as SelectBoxes compares against it.
void TrnChunkPredecimate(TerrainChunk* chunk, const Coord3f& eye, TrnLodWork* work) {
    TrnTablesBuild();
    CopyMap(&chunk->sentBoxMap, &chunk->boxMap);
    bool changed;
    uint32_t edges;
    if (chunk->FlagTest(CHUNK_FLAG_LEVEL0)) {
        changed = chunk->sentBoxMap.hash != 0xFFFFFFFF;
        SetAll(&chunk->boxMap);
        edges = changed ? 15 : 0;
    } else {
        edges = SelectBoxes(chunk, eye, &changed);
    }
    ASSERTMSG(!chunk->m_splitsToBeSent, "!m_splitsToBeSent");
    // The flag forces one triangulation even when the boxes did not change, and is used up by it.
    if (chunk->FlagTest(CHUNK_FLAG_HAS_GEOMETRY)) {
        changed = true;
        chunk->flags &= ~CHUNK_FLAG_HAS_GEOMETRY;
    }
    if (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED))
        edges = 15;
    if (changed) {
        // Until TrnChunkDecimate has run, the active map is the old one, whose triangles are
        // complete.
        chunk->activeBoxMap = &chunk->sentBoxMap;
        QueueDecimate(chunk, work);
    } else {
        // Unchanged: the triangles stand; the leaf list comes back.
        std::memcpy(chunk->boxMap.triMap, chunk->sentBoxMap.triMap, sizeof(chunk->boxMap.triMap));
        TrnChainMove(&chunk->boxMap.leaves, &chunk->sentBoxMap.leaves);
    }
    // A neighbour seeds its sides from this chunk's boxes, so it must be triangulated again where
    // they changed along the shared edge.
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        TerrainChunk* n = chunk->neighbour[d];
        if ((edges & (1u << d)) && n && n->FlagTest(CHUNK_FLAG_BUILT))
            QueueDecimate(n, work);
    }
}

void TrnChunkDecimate(TerrainChunk* chunk, Coord2u gridDims, TrnLodWork* work) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION), "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    TrnTablesBuild();
    s_grid = gridDims;
    s_work = work;
    BuildLeafList(&chunk->boxMap);
    // Sets the old edge splits aside and starts with empty lists. The neighbours' received bits
    // are dropped too; RecordEdgeSplit sets them again where splits are still needed.
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        ASSERT(!s_oldSend[d].head && !s_oldSend[d].count);
        s_oldSend[d] = chunk->edgeSplits[d];
        chunk->edgeSplits[d] = {0, nullptr};
        if (TerrainChunk* n = chunk->neighbour[d])
            n->splitsReceived &= (uint8_t)~(1 << (d ^ 1));
    }
    // At level 0 SetAll has already set every triangle bit, and neighbours find the single cells
    // through SeedSide.
    if (!chunk->FlagTest(CHUNK_FLAG_LEVEL0)) {
        s_pending.SetCount(0);
        const TrnChain* leaves = &chunk->boxMap.leaves;
        // All trees are reset before Drain runs, because an insertion can reach any leaf of the
        // chunk and a later reset would erase its work.
        for (uint32_t i = 0; i < leaves->count; ++i)
            Tree(&chunk->boxMap, TrnChainAt(leaves, i)).Reset();
        for (uint32_t i = 0; i < leaves->count; ++i) {
            uint32_t box = TrnChainAt(leaves, i);
            if (g_trnBoxes[box].size < 2)
                continue;
            for (uint32_t d = 0; d < DIRECTIONS; ++d)
                SeedSide(chunk, box, d);
        }
        Drain(chunk);
    }
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        TerrainChunk* n = chunk->neighbour[d];
        if (n && n->FlagTest(CHUNK_FLAG_BUILT) && !n->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            // An equal count can still hide an exchanged vertex, so the codes are compared as
            // well. Stitching just adds vertices; to lose one, the neighbour has to be
            // triangulated anew.
            bool dropped = chunk->edgeSplits[d].count < s_oldSend[d].count;
            for (const TrnSplitNode* node = s_oldSend[d].head; node && !dropped; node = node->next)
                dropped = !ListHas(chunk->edgeSplits[d], node->box);
            // The neighbour holds splits this chunk no longer asks for.
            if (dropped)
                QueueDecimate(n, work);
        }
        TrnSplitListClear(&s_oldSend[d]);
    }
    chunk->flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED);
    chunk->activeBoxMap = &chunk->boxMap;
    TrnChainClear(&chunk->sentBoxMap.leaves);
    // The reset also removed vertices that neighbours had sent, so their splits are requested once
    // more.
    TrnChunkRequestIncomingSplits(chunk, work);
}

void TrnChunkRequestIncomingSplits(TerrainChunk* chunk, TrnLodWork* work) {
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        TerrainChunk* n = chunk->neighbour[d];
        if (!(chunk->splitsReceived & (1 << d)) || !n || !n->FlagTest(CHUNK_FLAG_BUILT))
            continue;
        // The neighbour is the sender here, so the job carries its coordinates and its direction
        // toward this chunk.
        if (!(n->m_splitsToBeSent & (1 << (d ^ 1)))) {
            n->m_splitsToBeSent |= (uint8_t)(1 << (d ^ 1));
            work->stitch.Add({n->coord.x, n->coord.y, d ^ 1});
        }
    }
}

void TrnChunkStitch(TerrainChunk* sender, TerrainChunk* receiver, uint32_t direction, Coord2u gridDims,
                    TrnLodWork* work) {
    ASSERT(direction < DIRECTIONS);
    // Cleared before any return, so that splits recorded later can queue a new job.
    sender->m_splitsToBeSent &= (uint8_t)~(1 << direction);
    // A receiver about to be triangulated asks for the splits again then.
    if (!receiver || !receiver->FlagTest(CHUNK_FLAG_BUILT) || receiver->FlagTest(CHUNK_FLAG_LEVEL0) ||
        receiver->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED))
        return;
    TrnTablesBuild();
    s_grid = gridDims;
    s_work = work;
    s_pending.SetCount(0);
    for (const TrnSplitNode* node = sender->edgeSplits[direction].head; node; node = node->next) {
        int32_t x = (int32_t)(node->box % 33), y = (int32_t)(node->box / 33);
        // Vertex 32 lies past the last cell, so the lookup uses cell 31, whose leaf has that
        // vertex on its side.
        uint32_t cx = (uint32_t)(x == 32 ? 31 : x), cy = (uint32_t)(y == 32 ? 31 : y);
        uint32_t box = TrnBoxLeafAt(&receiver->boxMap, cx, cy);
        const TrnTableBox& b = g_trnBoxes[box];
        bool corner = (x == b.x || x == b.x + b.size) && (y == b.y || y == b.y + b.size);
        if (!corner)
            s_pending.Add({(uint16_t)box, (uint8_t)x, (uint8_t)y});
    }
    // New vertices can reach the receiver's other edges and queue further jobs there. Those on the
    // shared edge are sent back too, and end where the sender already has them.
    Drain(receiver);
}

void TrnChunkModel(TerrainChunk* chunk) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    ASSERTMSG(!chunk->m_indexBuffer, "!m_indexBuffer.indices");
    chunk->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    if (chunk->FlagTest(CHUNK_FLAG_NEAR)) {
        // The near form draws its own fixed list.
        chunk->indexCount = 4096;
        chunk->vertexCount = 0;
        return;
    }
    TrnTablesBuild();
    // The list is missing or stale when its count differs from the map's leaf count.
    if (chunk->boxMap.leaves.count != chunk->boxMap.leafCount)
        BuildLeafList(&chunk->boxMap);
    uint32_t count = 0;
    uint32_t highest = 0;
    const TrnChain* leaves = &chunk->boxMap.leaves;
    for (uint32_t i = 0; i < leaves->count; ++i) {
        Tree tree(&chunk->boxMap, TrnChainAt(leaves, i));
        // A tree of size n has its smallest triangles at level 2 * log2(n), for size 8 at level 6.
        // They have no children and are drawn without a look at their bits.
        uint32_t lastLevel = 2 * MathHighBitPos(tree.size);
        uint16_t stack[64];
        uint32_t top = 0;
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            uint32_t k = stack[--top];
            bool emit = TrnNodeLevel(k) == lastLevel || (!tree.IsSplit(k) && tree.Present(k));
            if (!emit) {
                stack[top++] = (uint16_t)(2 * k + 3);
                stack[top++] = (uint16_t)(2 * k + 2);
                continue;
            }
            const TrnTableNode& n = g_trnNodes[k];
            for (uint32_t v : {n.apex, n.b, n.c}) {
                int32_t x, y;
                tree.Cell(v, &x, &y);
                uint16_t index = g_trnVertGrid[y * 33 + x];
                ASSERT(count < 6144);
                s_indices[count++] = index;
                highest = index > highest ? index : highest;
            }
        }
    }
    // The chunk owns this buffer. It must be null on entry, since the pointer is overwritten here
    // without being freed.
    chunk->m_indexBuffer = (uint16_t*)MEMALLOC(count * sizeof(uint16_t), 0);
    std::memcpy(chunk->m_indexBuffer, s_indices, count * sizeof(uint16_t));
    chunk->indexCount = count;
    // Only the vertices up to the highest index are needed to draw the chunk.
    chunk->vertexCount = highest + 1;
}

void TrnLodScratchRelease() {
    for (TrnSplitList& list : s_oldSend)
        TrnSplitListClear(&list);
    s_pending.Destroy();
}
