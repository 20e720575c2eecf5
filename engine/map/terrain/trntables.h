// The bintree and box quadtree of a chunk, the same in every chunk, built
// once: the 1089 vertices in the order the splits create them, the 4094
// nodes with their vertices and orientations, and the 1365 boxes with their
// sizes, neighbours, visiting orders and triangle-map ranges.
#pragma once

#include <cstdint>

#include "engine/map/terrain/trn.h"

constexpr uint32_t TRN_CHUNK_VERTS = 1089;
constexpr uint32_t TRN_TREE_NODES = 4094;
constexpr uint32_t TRN_TREE_LEVELS = 11;

struct TrnTableVert {
    int32_t x, y;
};

struct TrnTableNode {
    uint32_t apex, b, c; // b-c is the hypotenuse
};

// Sides of a box or chunk: 0 left, 1 right, 2 top, 3 bottom; mask bits
// 1, 2, 4, 8.
constexpr uint32_t TRN_DIR_LEFT = 0;
constexpr uint32_t TRN_DIR_RIGHT = 1;
constexpr uint32_t TRN_DIR_TOP = 2;
constexpr uint32_t TRN_DIR_BOTTOM = 3;

struct TrnTableBox {
    uint16_t size;
    uint16_t x, y;         // origin in cells inside the chunk
    uint8_t edgeMask;      // chunk sides the box lies on
    uint8_t onBorder[4];   // per side
    uint16_t adjacent[4];  // same-size box across each side; on a chunk side the neighbour chunk's
    uint16_t bitOffset;    // first bit of its range in the triangle map
    uint16_t hilbert[4];   // children in visiting order (boxes 0 to 340)
    uint16_t halves[2];    // nodes of a leaf's tree halving this square, left side first
};

struct TrnTableNodeInfo {
    uint16_t baseNeighbour; // node sharing the hypotenuse (across the box border when on it)
    uint8_t touchesBorder;  // a side of the triangle lies on the box border
    uint8_t level;
    uint16_t size;          // 32 >> (level / 2)
    uint16_t squareX, squareY;
    uint8_t orientation;    // apex direction from the hypotenuse midpoint
};

extern TrnTableVert g_trnVerts[TRN_CHUNK_VERTS];
extern TrnTableNode g_trnNodes[TRN_TREE_NODES];
extern uint8_t g_trnOrient[TRN_TREE_NODES];
extern uint16_t g_trnVertGrid[33 * 33];
extern TrnTableBox g_trnBoxes[TRN_BOXES];
extern TrnTableNodeInfo g_trnNodeInfo[TRN_TREE_NODES];
extern float g_trnTexCoord[33];

// Builds every table; later calls do nothing.
void TrnTablesBuild();

inline uint32_t TrnNodeLevel(uint32_t node) {
    uint32_t v = node + 2;
    uint32_t l = 0;
    while (v >= 4) {
        v >>= 1;
        ++l;
    }
    return l;
}

// The box of a size (a power of two up to 32) whose origin is (x, y).
uint32_t TrnBoxFind(uint32_t size, uint32_t x, uint32_t y);
