// Spatial partition: a grid of square cells over a world rectangle. Objects
// are linked by a tag into every cell their bounding rectangle covers, so
// that queries visit only nearby objects. Grid rows count from the top (the
// largest y) down; world y grows upward.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "base/rtl/rtlmath.h"

// Cells [x0, x1) x [y0, y1); all zero when no cell is covered.
struct PartitionCellRect {
    uint8_t x0, y0, x1, y1;

    bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const PartitionCellRect&) const = default;
};

struct IPartition {
    struct Tag {
        void* m_object;
        uint8_t m_cellX;
        uint8_t m_cellY;
        TLink m_objectLink;
        TLink m_cellLink;
    };

    struct Cell {
        TListDeclare<Tag, &Tag::m_cellLink> m_tags;
        MathRect m_rect;
    };

    struct Dims {
        uint32_t x, y;
    };

    bool m_created;
    Dims m_dims;
    float m_invCellSize;
    MathRect m_worldRect;
    Cell* m_cells;  // m_dims.x * m_dims.y, row by row from the top
    CBlockPool m_tagPool;
    // Where the PartitionEntry lies inside the linked objects; set by the
    // owner, kept by PartitionInit.
    uintptr_t m_entryOffset;
    TArray<Cell*> m_result;  // of the last PartitionQueryRect
    // Set by the owner after PartitionCreate for PartitionCollectVisible:
    // how many cells around the eye's cell it looks, and the visibility
    // level whose bits are one per cell (cells of 2^(level + 1) tiles).
    uint32_t m_visibleRange;
    uint32_t m_visLevel;

    IPartition();
    ~IPartition();
    IPartition(const IPartition&) = delete;
    IPartition& operator=(const IPartition&) = delete;

    Cell* CellAt(uint32_t cx, uint32_t cy) const { return m_cells + cy * m_dims.x + cx; }
};

// Embedded in every object that a partition links.
struct PartitionEntry {
    TListDeclare<IPartition::Tag, &IPartition::Tag::m_objectLink> m_tags;
    PartitionCellRect m_cellRect{};
    // The owner's; set to -1 whenever the partition drops all the tags.
    uint32_t m_ownerData[2] = {0xFFFFFFFF, 0xFFFFFFFF};
};

void PartitionInit(IPartition* partition);
// Sizes the grid to cells of chunkTilesXy terrain tiles. A world rectangle
// that would need 256 or more cells per axis (or none) comes from bad map data:
// it is logged and refused, leaving a grid without cells that links nothing.
bool PartitionCreate(IPartition* partition, const MathRect& worldRect, uint32_t chunkTilesXy);
// Links the object into exactly the cells the rectangle covers; returns them
// (all zero when the rectangle misses the grid, which unlinks the object).
PartitionCellRect PartitionSetRect(IPartition* partition, void* object, const MathRect& rect);
PartitionCellRect PartitionSetCircle(IPartition* partition, void* object, const Coord2f& centre, float radius);
void PartitionRemove(IPartition* partition, void* object);
void PartitionUnlinkAll(IPartition* partition);
PartitionCellRect PartitionRectToCells(const IPartition* partition, const MathRect& rect);
// Fills m_result with the cells of the rectangle that hold a tag, row by row
// from the top, left to right; a rectangle off the grid leaves it as it was.
void PartitionQueryRect(IPartition* partition, const PartitionCellRect& cells);

// A cell around the eye whose visibility bits are set: 0x1 from the first
// rows, 0x2 from the second.
struct PartitionVisibleCell {
    IPartition::Cell* cell;
    uint32_t bits;
};
// The cells within m_visibleRange cells of the eye's cell (every way) that
// hold a tag and whose bit is set in the visibility rows of m_visLevel:
// (400 >> level) rows of whole words over the 25 x 25 blocks of 32 tiles
// around the eye's block, which is block 12. Rows that are null give no
// data: every cell in range has that bit. Cells beyond the rows' blocks
// are not visible; an eye that is not a point sees nothing.
void PartitionCollectVisible(const IPartition* partition, const Coord3f& eye, const uint32_t* rows1,
                             const uint32_t* rows2, std::vector<PartitionVisibleCell>* out);

// Winding-number test; the polygon closes back to its first point. Points
// within a cross product of 1 of an edge's line count as on it.
bool PolygonContainsPoint(const Coord2f& point, const Coord2f* polygon, uint32_t count);
// The mean of the points and the largest squared distance of one from it.
void PointSetCentre(const Coord2f* points, uint32_t count, Coord2f* centre, float* radiusSq);

struct TileRect {
    int32_t x0, y0, x1, y1;
};
// Moves a tile rectangle of detail level (0 to 4) by the origin's offset from
// 12, 2^(4 - level) tiles per unit; a start never goes below 0 and the size
// stays.
TileRect PartitionShiftTileRect(const TileRect& rect, uint32_t level, int32_t ox, int32_t oy);

// Steps along a ray or a segment from cell to cell of a regular grid, in the
// order the ray crosses them. Rows count from the top, as in the partition.
struct GridWalker {
    // A cell edge: from `m_point` along `m_vec` (top edge from the top-left
    // corner rightward, bottom from bottom-right leftward, left from
    // bottom-left upward, right from top-right downward).
    struct Edge {
        Coord2f m_point;
        Coord2f m_vec;
    };

    MathRect m_rect;
    uint32_t m_nx, m_ny;
    float m_w, m_h;
    Coord2f m_pos;
    Coord2f m_dir;  // unit vector, or zero
    float m_remaining;
    int32_t m_cx, m_cy;
    Edge m_top, m_bottom, m_left, m_right;
    bool m_restricted;
    uint32_t m_restrictX0, m_restrictY0, m_restrictX1, m_restrictY1;  // end-exclusive
};

void GridWalkerInit(GridWalker* walker, const MathRect& gridRect, uint32_t nx, uint32_t ny);
// Walks the segment from -> to; true when it meets the grid.
bool GridWalkerStart(GridWalker* walker, const Coord2f& from, const Coord2f& to);
// Walks the ray without a length limit, restricted to the cells that
// `rect` covers; true when it starts in one of them.
bool GridWalkerStartInRect(GridWalker* walker, const Coord2f& point, const Coord2f& unitDir, const MathRect& rect);
// Moves to the next cell the ray crosses; false when there is none.
bool GridWalkerStep(GridWalker* walker);
MathRect GridWalkerCellRect(const GridWalker* walker);
