// The walk of a chunk's displayed mesh that the queries share: boxes of the
// active box map pruned by a box test, then each leaf box's bintree opened
// where a node is split and touches.
#pragma once

#include <cstdint>

#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trntables.h"

enum TrnBoxHit : uint32_t {
    TRN_BOX_MISS,
    TRN_BOX_TOUCH,    // opened, or walked as a leaf
    TRN_BOX_COVERED,  // answered whole by the test
};

// A cell corner of a chunk, in cells.
struct TrnCellPoint {
    int32_t x, y;
};

inline bool TrnTriPresent(const ChunkBox* map, uint32_t bitOffset, uint32_t node) {
    uint32_t i = bitOffset + node;
    return (map->triMap[i >> 3] >> (i & 7)) & 1;
}

// boxTest(box) -> TrnBoxHit; triTest(split, corners[3]) -> touches. A
// touching split node opens its children; what an unsplit node that touches
// means is the triangle test's to record.
template <class BoxTest, class TriTest>
void TrnMeshWalk(const TerrainChunk* chunk, BoxTest boxTest, TriTest triTest) {
    TrnTablesBuild();
    const ChunkBox* map = chunk->activeBoxMap;
    ASSERTMSG(map, "activeBoxMap");
    uint16_t boxes[64];
    uint32_t boxTop = 0;
    uint16_t leaves[TRN_BOXES];
    uint32_t leafCount = 0;
    if (TrnBoxIsSplit(map, 0)) {
        for (uint16_t b = 4; b >= 1; --b)
            boxes[boxTop++] = b;
    } else {
        leaves[leafCount++] = 0;
    }
    while (boxTop) {
        uint32_t b = boxes[--boxTop];
        if (boxTest(b) != TRN_BOX_TOUCH)
            continue;
        if (b < TRN_SPLIT_BOXES && TrnBoxIsSplit(map, b)) {
            ASSERT(boxTop + 4 <= 64);
            for (uint32_t j = 4; j >= 1; --j)
                boxes[boxTop++] = (uint16_t)(4 * b + j);
        } else {
            leaves[leafCount++] = (uint16_t)b;
        }
    }
    for (uint32_t i = 0; i < leafCount; ++i) {
        const TrnTableBox& box = g_trnBoxes[leaves[i]];
        int32_t s = box.size;
        uint32_t splittable = 2u * (uint32_t)(s * s) - 2u;
        uint16_t nodes[64];
        uint32_t top = 0;
        nodes[top++] = 1;
        nodes[top++] = 0;
        while (top) {
            uint32_t t = nodes[--top];
            bool split = t < splittable && TrnTriPresent(map, box.bitOffset, 2 * t + 2) &&
                         TrnTriPresent(map, box.bitOffset, 2 * t + 3);
            const TrnTableNode& n = g_trnNodes[t];
            TrnCellPoint corners[3];
            const uint32_t verts[3] = {n.apex, n.b, n.c};
            for (uint32_t k = 0; k < 3; ++k) {
                corners[k].x = box.x + g_trnVerts[verts[k]].x * s / 32;
                corners[k].y = box.y + g_trnVerts[verts[k]].y * s / 32;
            }
            if (triTest(split, corners) && split) {
                ASSERT(top + 2 <= 64);
                nodes[top++] = (uint16_t)(2 * t + 3);
                nodes[top++] = (uint16_t)(2 * t + 2);
            }
        }
    }
}
