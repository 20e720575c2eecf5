/*
 * Files objects into the cells of a grid, finds the cells that a rectangle or the surroundings of
 * an eye touch, and walks rays through a grid cell by cell. A tag sits in two lists at once, its
 * object's and its cell's, so it can be dropped from either side. The entry inside the object
 * caches the covered cells, and PartitionSetRect compares new coverage with that cache so that
 * only the difference is relinked. The entry offset must be set and PartitionCreate called before
 * anything is linked. The walker uses no partition; it keeps its own state, which a start function
 * has to set up before the first step.
 */
#include "engine/services/partition.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

// Map visibility keeps one bit per 2 x 2 tiles over 5 mip levels; a cell
// must cover whole visibility bits of every level.
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY = 2;
// Base-2 logarithm of the constant above, so the two change together. PartitionCreate's upper
// limit becomes 1 << (1 + 5) = 64, which leaves chunks of 2, 4, 8, 16 or 32 tiles.
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr uint32_t MAP_VIS_MIP_LEVELS = 5;
constexpr float TERRAIN_TILE_SIZE = 96.0f;
// Tags and PartitionCellRect hold cell numbers and exclusive ends in uint8_t, so an axis can have
// at most 255 cells.
constexpr uint32_t PARTITION_MAX_DIM = 256;

// The part of the rectangle inside the bounds; a NaN coordinate takes the
// bound's.
MathRect ClipRect(const MathRect& rect, const MathRect& bounds) {
    // Rectangles that do not overlap come out with x0 >= x1 or y0 >= y1; both callers test for
    // that before using the result.
    return MathRect{MathMax(&rect.x0, &bounds.x0), MathMax(&rect.y0, &bounds.y0), MathMin(&rect.x1, &bounds.x1),
                    MathMin(&rect.y1, &bounds.y1)};
}

// The offset is in bytes from the pointer the caller passes as the object, so linking and removal
// must use the same pointer that the offset was measured from.
PartitionEntry* EntryOf(const IPartition* partition, void* object) {
    return reinterpret_cast<PartitionEntry*>(static_cast<uint8_t*>(object) + partition->m_entryOffset);
}

// The all-zero rectangle must go together with an empty tag list: PartitionSetRect skips its work
// when the cached cells equal the new ones, so a stale rectangle would leave the object unlinked.
void ResetEntry(PartitionEntry* entry) {
    entry->m_cellRect = PartitionCellRect{};
    entry->m_ownerData[0] = 0xFFFFFFFF;
    entry->m_ownerData[1] = 0xFFFFFFFF;
}

// The tag's links are gone afterwards, so a loop over a list has to fetch the next tag before
// calling this.
void FreeTag(IPartition* partition, IPartition::Tag* tag) {
    tag->~Tag();  // unlinks it from the object's and the cell's lists
    PoolFree(&partition->m_tagPool, tag);
}

bool CellRectContains(const PartitionCellRect& rect, uint32_t cx, uint32_t cy) {
    return cx >= rect.x0 && cx < rect.x1 && cy >= rect.y0 && cy < rect.y1;
}

// The order matters: tags go first because their links run through the cells, then the cells are
// destroyed by hand because they were built in raw memory, and only then is the memory freed. The
// result array is cleared because it points into that memory.
void DropCells(IPartition* partition) {
    PartitionUnlinkAll(partition);
    uint32_t count = partition->m_dims.x * partition->m_dims.y;
    for (uint32_t i = 0; i < count; ++i)
        partition->m_cells[i].~Cell();
    MemFree(partition->m_cells);
    partition->m_cells = nullptr;
    partition->m_dims = {0, 0};
    partition->m_result.Clear();
}

}  // namespace

IPartition::IPartition() {
    // PartitionInit reads this pointer to decide whether there is a grid to drop, so it has to be
    // null beforehand.
    m_cells = nullptr;
    m_dims = {0, 0};
    m_entryOffset = 0;
    PartitionInit(this);
}

IPartition::~IPartition() {
    DropCells(this);
}

// Also works on a partition in use: its grid is dropped first, which writes to the entries of the
// linked objects, so those must still exist.
void PartitionInit(IPartition* partition) {
    ASSERT(partition);
    if (partition->m_cells)
        DropCells(partition);
    partition->m_created = false;
    partition->m_dims = {0, 0};
    partition->m_invCellSize = 0.0f;
    partition->m_worldRect = MathRect{};
    partition->m_cells = nullptr;
    partition->m_result.Clear();
    partition->m_visibleRange = 0;
    partition->m_visLevel = 0;
}

// Calling it again drops the old grid with all its links, and the owner has to set every object's
// rectangle anew.
bool PartitionCreate(IPartition* partition, const MathRect& worldRect, uint32_t chunkTilesXy) {
    ASSERT(partition);
    ASSERT(MathIsPow2(chunkTilesXy));
    ASSERT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY);
    ASSERT(chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)));
    if (partition->m_created)
        DropCells(partition);

    // For example, 8 tiles make a cell of 8 * 96 = 768 units, and a world 7680 units wide gets 10
    // columns.
    float cellSize = (float)chunkTilesXy * TERRAIN_TILE_SIZE;
    float inv = 1.0f / cellSize;
    float cellsX = (worldRect.x1 - worldRect.x0) * inv;
    float cellsY = (worldRect.y1 - worldRect.y0) * inv;
    // Set before the size check, so after a refusal the other functions still pass their m_created
    // asserts and simply find a grid of 0 x 0 cells.
    partition->m_created = true;
    partition->m_invCellSize = inv;
    partition->m_worldRect = worldRect;
    // Between 1 and 255 cells per axis once rounded (half-way rounds to
    // even); written so that NaN fails too.
    if (!(cellsX > 0.5f && cellsX < PARTITION_MAX_DIM - 0.5f && cellsY > 0.5f &&
          cellsY < PARTITION_MAX_DIM - 0.5f)) {
        LogMsg(LOG_ERROR, "Partition: world rectangle (%g, %g)-(%g, %g) does not fit a grid of %u-unit cells",
               (double)worldRect.x0, (double)worldRect.y0, (double)worldRect.x1, (double)worldRect.y1,
               (unsigned)cellSize);
        partition->m_worldRect = MathRect{};
        return false;
    }

    // Nearest whole number of cells; the edge cells take up any remainder.
    partition->m_dims = {MathRoundU(cellsX), MathRoundU(cellsY)};
    ASSERT(partition->m_dims.x < 256);
    ASSERT(partition->m_dims.y < 256);
    uint32_t count = partition->m_dims.x * partition->m_dims.y;
    partition->m_cells = static_cast<IPartition::Cell*>(MEMALLOC(count * sizeof(IPartition::Cell), 0));
    for (uint32_t cy = 0; cy < partition->m_dims.y; ++cy) {
        for (uint32_t cx = 0; cx < partition->m_dims.x; ++cx) {
            IPartition::Cell* cell = new (partition->CellAt(cx, cy)) IPartition::Cell;
            // Row 0 touches the world's top, so a cell's lower edge comes from cy + 1. These
            // rectangles are always full cells: a world 1000 units high with 768-unit cells gets
            // one row spanning y1 - 768 to y1, and the 232 units below are in no m_rect although
            // PartitionRectToCells assigns them to that row.
            cell->m_rect = MathRect{worldRect.x0 + (float)cx * cellSize, worldRect.y1 - (float)(cy + 1) * cellSize,
                                  worldRect.x0 + (float)(cx + 1) * cellSize, worldRect.y1 - (float)cy * cellSize};
        }
    }
    return true;
}

namespace {

constexpr int32_t VIS_BLOCK_TILES = 32;
constexpr int32_t VIS_WINDOW_BLOCKS = 25;
constexpr int32_t VIS_EYE_BLOCK = 12;
// 25 blocks of 32 tiles at 2 tiles per cell give 25 * 16 = 400 cells per side; each further level
// halves it, down to 25 at level 4.
constexpr uint32_t VIS_WINDOW_CELLS_L0 = 400;

// Bit of cell (cx, cy) in the rows of the level around the eye's block.
bool VisBit(const uint32_t* rows, uint32_t level, int32_t cx, int32_t cy, int32_t eyeBx, int32_t eyeBy) {
    if (!rows)
        return true;
    // A block has 32 tiles and a cell 2^(level + 1), so a block is 2^(4 - level) cells wide: 16 at
    // level 0, 1 at level 4.
    const int32_t shift = 4 - (int32_t)level;
    const int32_t perBlock = 1 << shift;
    // The cell's place within its block plus the block's place in the window. At level 2, with 4
    // cells per block, cx = 13 and eyeBx = 5 give 1 + (3 - 5 + 12) * 4 = 41.
    const int32_t bx = (cx & (perBlock - 1)) + ((cx >> shift) - eyeBx + VIS_EYE_BLOCK) * perBlock;
    const int32_t by = (cy & (perBlock - 1)) + ((cy >> shift) - eyeBy + VIS_EYE_BLOCK) * perBlock;
    const int32_t side = VIS_WINDOW_BLOCKS * perBlock;
    if (bx < 0 || by < 0 || bx >= side || by >= side)
        return false;
    // Each row is padded to whole words. At level 2 its 100 bits take 4 words, and column 41 is
    // bit 9 of the row's word 1.
    const uint32_t words = ((VIS_WINDOW_CELLS_L0 >> level) + 31) / 32;
    return (rows[(uint32_t)by * words + (uint32_t)bx / 32] >> (bx & 31)) & 1;
}

}  // namespace

void PartitionCollectVisible(const IPartition* partition, const Coord3f& eye, const uint32_t* rows1,
                             const uint32_t* rows2, std::vector<PartitionVisibleCell>* out) {
    // Cells are appended to what the vector already holds, row by row from the top. The pointers
    // last only until the grid is dropped.
    ASSERT(partition && out);
    const uint32_t level = partition->m_visLevel;
    ASSERT(level < MAP_VIS_MIP_LEVELS);
    // A NaN would pass through std::clamp below, and its conversion to int32_t is undefined.
    if (!partition->m_cells || !std::isfinite(eye.x) || !std::isfinite(eye.y))
        return;
    // The rows hold one bit per cell only when a cell is a bit of the level.
    ASSERT(std::fabs(1.0f / partition->m_invCellSize - TERRAIN_TILE_SIZE * (float)(2u << level)) < 0.5f);
    // The eye's tile as the visibility map places its window: clamped onto
    // the map's whole tiles, rows from the top.
    const MathRect& w = partition->m_worldRect;
    const int32_t tilesX = (int32_t)((w.x1 - w.x0) / TERRAIN_TILE_SIZE);
    const int32_t tilesY = (int32_t)((w.y1 - w.y0) / TERRAIN_TILE_SIZE);
    const float x = std::clamp(eye.x, w.x0, w.x1 - 1.0f), y = std::clamp(eye.y, w.y0, w.y1 - 1.0f);
    const int32_t column = std::clamp((int32_t)std::floor((x - w.x0) / TERRAIN_TILE_SIZE), 0, std::max(0, tilesX - 1));
    const int32_t row = std::clamp((int32_t)std::floor((w.y1 - y) / TERRAIN_TILE_SIZE), 0, std::max(0, tilesY - 1));
    const int32_t eyeBx = column / VIS_BLOCK_TILES, eyeBy = row / VIS_BLOCK_TILES;
    const int32_t dx = (int32_t)partition->m_dims.x, dy = (int32_t)partition->m_dims.y;
    // Tiles become cells by dividing by 2^(level + 1): at level 2, tile 37 lies in cell 37 >> 3 =
    // 4. The upper limit puts an eye on the strip beyond the last whole cell into the edge cell.
    const int32_t cx = std::min(column >> (level + 1), dx - 1), cy = std::min(row >> (level + 1), dy - 1);
    // Capped before the cast so that cx + r and cy + r cannot overflow; 256 already reaches across
    // the largest grid.
    const int32_t r = (int32_t)std::min<uint32_t>(partition->m_visibleRange, PARTITION_MAX_DIM);
    for (int32_t j = std::max(0, cy - r); j <= std::min(dy - 1, cy + r); ++j)
        for (int32_t i = std::max(0, cx - r); i <= std::min(dx - 1, cx + r); ++i) {
            IPartition::Cell* cell = partition->CellAt((uint32_t)i, (uint32_t)j);
            if (!cell->m_tags.Head())
                continue;
            uint32_t bits = (VisBit(rows1, level, i, j, eyeBx, eyeBy) ? 1u : 0u) |
                            (VisBit(rows2, level, i, j, eyeBx, eyeBy) ? 2u : 0u);
            if (bits)
                out->push_back({cell, bits});
        }
}

// Starts round down and ends round up, so a partly covered cell counts. The rows are flipped: the
// upper edge y1 gives the first row. With 192-unit cells and a world from 0 to 1920, x from 100 to
// 400 covers columns 0 to 2 and y from 1700 to 1900 covers rows 0 and 1.
PartitionCellRect PartitionRectToCells(const IPartition* partition, const MathRect& rect) {
    ASSERT(partition);
    const MathRect& world = partition->m_worldRect;
    if (!partition->m_dims.x || !partition->m_dims.y)
        return PartitionCellRect{};
    // Written so that NaN gives an empty rectangle.
    auto [x0, y0, x1, y1] = ClipRect(rect, world);
    // The unclipped rectangle is tested too, because ClipRect replaces a NaN with the world's
    // bound and the clipped one alone could then look like full coverage.
    if (!(x0 < x1) || !(y0 < y1) || !(rect.x0 < rect.x1) || !(rect.y0 < rect.y1))
        return PartitionCellRect{};

    float s = partition->m_invCellSize;
    uint32_t cx0 = MathFloorU((x0 - world.x0) * s);
    uint32_t cx1 = MathCeilU((x1 - world.x0) * s);
    uint32_t cy0 = MathFloorU((world.y1 - y1) * s);
    uint32_t cy1 = MathCeilU((world.y1 - y0) * s);
    // A world that is not a whole number of cells leaves a strip beyond the
    // last cell; it belongs to the edge cells.
    uint32_t dx = partition->m_dims.x, dy = partition->m_dims.y;
    cx0 = cx0 < dx ? cx0 : dx - 1;
    cy0 = cy0 < dy ? cy0 : dy - 1;
    // A sliver whose two ends round to the same whole number still gets one cell, so from here on
    // the result is never empty.
    cx1 = cx1 > cx0 ? (cx1 < dx ? cx1 : dx) : cx0 + 1;
    cy1 = cy1 > cy0 ? (cy1 < dy ? cy1 : dy) : cy0 + 1;
    return PartitionCellRect{(uint8_t)cx0, (uint8_t)cy0, (uint8_t)cx1, (uint8_t)cy1};
}

// Moving an object from columns 2 and 3 to columns 3 and 4 of one row frees the tag in column 2,
// leaves the one in column 3 and adds one in column 4.
PartitionCellRect PartitionSetRect(IPartition* partition, void* object, const MathRect& rect) {
    ASSERT(partition);
    ASSERT(object);
    ASSERT(partition->m_created);
    PartitionCellRect cells = PartitionRectToCells(partition, rect);
    if (cells.IsEmpty()) {
        PartitionRemove(partition, object);
        return PartitionCellRect{};
    }
    PartitionEntry* entry = EntryOf(partition, object);
    PartitionCellRect old = entry->m_cellRect;
    // Relies on the cached rectangle matching the tags, which is why each path that removes an
    // object's last tag also resets its entry.
    if (old == cells)
        return cells;

    // Cells in both rectangles keep their tags.
    for (IPartition::Tag* tag = entry->m_tags.Head(); tag;) {
        IPartition::Tag* next = entry->m_tags.Next(tag);
        if (!CellRectContains(cells, tag->m_cellX, tag->m_cellY))
            FreeTag(partition, tag);
        tag = next;
    }
    for (uint32_t cy = cells.y0; cy < cells.y1; ++cy) {
        for (uint32_t cx = cells.x0; cx < cells.x1; ++cx) {
            // For an object not yet linked the old rectangle is all zero and contains no cell, so
            // every covered cell gets a tag.
            if (CellRectContains(old, cx, cy))
                continue;
            void* block = PoolAlloc(&partition->m_tagPool, sizeof(IPartition::Tag), "IPartition::Tag");
            IPartition::Tag* tag = new (block) IPartition::Tag;
            // Lets PartitionUnlinkAll get from a cell's tag back to the object's entry.
            tag->m_object = object;
            tag->m_cellX = (uint8_t)cx;
            tag->m_cellY = (uint8_t)cy;
            entry->m_tags.LinkTail(tag);
            partition->CellAt(cx, cy)->m_tags.LinkTail(tag);
        }
    }
    entry->m_cellRect = cells;
    return cells;
}

// The circle is linked by its bounding square, so it may hold tags in corner cells it does not
// touch. A radius of zero, below zero or NaN gives an empty rectangle and unlinks the object.
PartitionCellRect PartitionSetCircle(IPartition* partition, void* object, const Coord2f& centre, float radius) {
    return PartitionSetRect(partition, object,
                            MathRect{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius});
}

void PartitionRemove(IPartition* partition, void* object) {
    ASSERT(partition);
    ASSERT(object);
    ASSERT(partition->m_created);
    // An object without tags may be passed: the loop ends at once and only the entry is reset, the
    // owner's data included.
    PartitionEntry* entry = EntryOf(partition, object);
    while (IPartition::Tag* tag = entry->m_tags.Head())
        FreeTag(partition, tag);
    ResetEntry(entry);
}

// The partition has no list of its objects, so they are reached through the cells. Entries inside
// the objects are written, so every linked object must still exist.
void PartitionUnlinkAll(IPartition* partition) {
    ASSERT(partition);
    uint32_t count = partition->m_dims.x * partition->m_dims.y;
    for (uint32_t i = 0; i < count; ++i) {
        IPartition::Cell* cell = partition->m_cells + i;
        while (IPartition::Tag* tag = cell->m_tags.Head()) {
            // An object keeps no cached cells once its last tag is gone, so
            // setting the same rectangle again links it anew.
            PartitionEntry* entry = EntryOf(partition, tag->m_object);
            // The entry has to be looked up before this, since the tag holds the only pointer to
            // the object here.
            FreeTag(partition, tag);
            if (entry->m_tags.IsEmpty())
                ResetEntry(entry);
        }
    }
}

// The result is cells, not objects: an object linked into several of them is met once in each, and
// callers that need it once must filter the repeats.
void PartitionQueryRect(IPartition* partition, const PartitionCellRect& cells) {
    ASSERT(partition);
    ASSERT(partition->m_created);
    uint32_t x0 = cells.x0, y0 = cells.y0;
    uint32_t x1 = cells.x1 < partition->m_dims.x ? cells.x1 : partition->m_dims.x;
    uint32_t y1 = cells.y1 < partition->m_dims.y ? cells.y1 : partition->m_dims.y;
    if (x0 >= x1 || y0 >= y1)
        return;
    partition->m_result.Clear();
    for (uint32_t cy = y0; cy < y1; ++cy) {
        for (uint32_t cx = x0; cx < x1; ++cx) {
            IPartition::Cell* cell = partition->CellAt(cx, cy);
            if (!cell->m_tags.IsEmpty())
                partition->m_result.Add(cell);
        }
    }
}

// Counts the edges that pass the point's height: upward ones with the point on their left add 1,
// downward ones with it on their right subtract 1. Either orientation of the polygon works, as
// only zero means outside. For the square (0,0), (10,0), (10,10), (0,10) and the point (5,5), the
// right edge has side 50 and adds 1, while the left edge, going down with side 50, adds nothing.
bool PolygonContainsPoint(const Coord2f& point, const Coord2f* polygon, uint32_t count) {
    ASSERT(polygon || !count);
    int winding = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Coord2f& a = polygon[i];
        const Coord2f& b = polygon[i + 1 < count ? i + 1 : 0];
        // The side, truncated toward zero: below 1 in magnitude is on the line.
        float side = (b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y);
        // The height range includes one end only, so a corner level with the point is not counted
        // for both edges that share it, and horizontal edges never count.
        if (a.y <= point.y && point.y < b.y) {
            if (side >= 1.0f)
                ++winding;
        } else if (b.y <= point.y && point.y < a.y) {
            if (side <= -1.0f)
                --winding;
        }
    }
    return winding != 0;
}

// The centre is the average, not that of the smallest enclosing circle, so repeated points pull
// it. For (0,0), (0,0) and (3,0) it is (1,0) with a squared radius of 4, where a circle around
// (1.5,0) would need only 2.25.
void PointSetCentre(const Coord2f* points, uint32_t count, Coord2f* centre, float* radiusSq) {
    ASSERT(points);
    ASSERT(count);
    ASSERT(centre && radiusSq);
    float sumX = 0.0f, sumY = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        sumX += points[i].x;
        sumY += points[i].y;
    }
    Coord2f mean{sumX / (float)count, sumY / (float)count};
    float largest = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        float dx = points[i].x - mean.x, dy = points[i].y - mean.y;
        float distSq = dx * dx + dy * dy;
        if (distSq > largest)
            largest = distSq;
    }
    *centre = mean;
    *radiusSq = largest;
}

TileRect PartitionShiftTileRect(const TileRect& rect, uint32_t level, int32_t ox, int32_t oy) {
    ASSERT(level <= 4);
    int32_t k = 1 << (4 - level);
    int32_t x0 = rect.x0 + (12 - ox) * k;
    int32_t y0 = rect.y0 + (12 - oy) * k;
    x0 = x0 > 0 ? x0 : 0;
    y0 = y0 > 0 ? y0 : 0;
    // The end moves by what the start really moved after the limit at 0. At level 2 with ox = 13
    // the shift is -4 tiles: x from 2 to 12 becomes 0 to 10, not 0 to 8.
    return TileRect{x0, y0, rect.x1 + (x0 - rect.x0), rect.y1 + (y0 - rect.y0)};
}

namespace {

// Zero for parallel vectors, positive when b points counterclockwise from a.
float Cross(const Coord2f& a, const Coord2f& b) {
    return a.x * b.y - a.y * b.x;
}

// Where the walker's ray crosses the edge: the distance along the ray, when
// it meets the edge between its ends within the remaining length.
bool HitEdge(const GridWalker* walker, const GridWalker::Edge& edge, float* dist) {
    // Solves m_pos + t * m_dir = m_point + u * m_vec. As m_dir has unit length, t is a distance in
    // world units. From (1,1) along (1,0), a right edge from (4,4) along (0,-4) gives denom -4, t
    // = -12 / -4 = 3 and u = -3 / -4 = 0.75, which is the point (4,1).
    float denom = Cross(walker->m_dir, edge.m_vec);
    // Parallel to the edge, or a direction of zero; there is no single crossing.
    if (denom == 0.0f)
        return false;
    Coord2f rel{edge.m_point.x - walker->m_pos.x, edge.m_point.y - walker->m_pos.y};
    float t = Cross(rel, edge.m_vec) / denom;
    float u = Cross(rel, walker->m_dir) / denom;
    // A ray through a cell corner meets both edges there at u = 0 or 1;
    // rounding must not make it miss both.
    constexpr float U_SLACK = 1e-5f;
    // The negated comparisons also turn away NaN. The distance is written only on a hit.
    if (!(u >= -U_SLACK && u <= 1.0f + U_SLACK) || !(t >= 0.0f) || t > walker->m_remaining)
        return false;
    *dist = t;
    return true;
}

// Each start point carries the border that GridWalkerStep reads back: y from the top and bottom
// edges, x from the left and right ones.
void RectEdges(const MathRect& r, GridWalker::Edge* top, GridWalker::Edge* bottom, GridWalker::Edge* left,
               GridWalker::Edge* right) {
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    *top = {{r.x0, r.y1}, {w, 0.0f}};
    *bottom = {{r.x1, r.y0}, {-w, 0.0f}};
    *left = {{r.x0, r.y0}, {0.0f, h}};
    *right = {{r.x1, r.y1}, {0.0f, -h}};
}

// Only the start points move; all cells have the same size, so the edge vectors stay valid.
void MoveEdges(GridWalker* walker, float dx, float dy) {
    for (GridWalker::Edge* e : {&walker->m_top, &walker->m_bottom, &walker->m_left, &walker->m_right}) {
        e->m_point.x += dx;
        e->m_point.y += dy;
    }
}

// The remaining length is measured from m_pos, so both change together. An infinite length stays
// infinite.
void Advance(GridWalker* walker, float dist) {
    walker->m_pos.x += walker->m_dir.x * dist;
    walker->m_pos.y += walker->m_dir.y * dist;
    walker->m_remaining -= dist;
}

// The cell is signed because a step over the left or top border arrives here as -1, which must be
// refused before the casts to unsigned.
bool CellAllowed(const GridWalker* walker, int32_t cx, int32_t cy) {
    if (cx < 0 || cy < 0 || (uint32_t)cx >= walker->m_nx || (uint32_t)cy >= walker->m_ny)
        return false;
    if (walker->m_restricted)
        return (uint32_t)cx >= walker->m_restrictX0 && (uint32_t)cx < walker->m_restrictX1 &&
               (uint32_t)cy >= walker->m_restrictY0 && (uint32_t)cy < walker->m_restrictY1;
    return true;
}

// Finds the cell where the walk begins, first moving a position outside the grid along the ray to
// the border. When this returns false the cell and edges have not been set for the new ray, so
// GridWalkerStep must not follow.
bool Locate(GridWalker* walker) {
    const MathRect& r = walker->m_rect;
    Coord2f& p = walker->m_pos;
    // The grid's top and right edges belong to its last cells here: a
    // segment running along one of them meets no edge ahead of it, and
    // would find no way in.
    if (!(p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1)) {
        if (walker->m_dir.x == 0.0f && walker->m_dir.y == 0.0f)
            return false;
        GridWalker::Edge edges[4];
        RectEdges(r, &edges[0], &edges[1], &edges[2], &edges[3]);
        float best = 0.0f;
        bool found = false;
        for (const GridWalker::Edge& edge : edges) {
            float dist;
            // A ray that passes through the grid meets its border twice; the nearer hit is the way
            // in.
            if (HitEdge(walker, edge, &dist) && (!found || dist < best)) {
                best = dist;
                found = true;
            }
        }
        if (!found)
            return false;
        Advance(walker, best);
    }

    // Advance can land a rounding step outside the border, and the differences converted to
    // unsigned below must not be negative.
    p.x = p.x < r.x0 ? r.x0 : p.x > r.x1 ? r.x1 : p.x;
    p.y = p.y < r.y0 ? r.y0 : p.y > r.y1 ? r.y1 : p.y;
    uint32_t cx = MathFloorU((p.x - r.x0) / walker->m_w);
    uint32_t cy = MathFloorU((r.y1 - p.y) / walker->m_h);
    // A position on the right or bottom border divides to m_nx or m_ny, one past the last cell: in
    // 10 columns over 100 units, x = 100 gives 10 and becomes 9.
    cx = cx < walker->m_nx ? cx : walker->m_nx - 1;
    cy = cy < walker->m_ny ? cy : walker->m_ny - 1;
    if (!CellAllowed(walker, (int32_t)cx, (int32_t)cy))
        return false;
    walker->m_cx = (int32_t)cx;
    walker->m_cy = (int32_t)cy;
    const MathRect cell = GridWalkerCellRect(walker);
    RectEdges(cell, &walker->m_top, &walker->m_bottom, &walker->m_left, &walker->m_right);
    // An entry point rounded a step past the cell's corner would put every
    // edge ahead of it behind it, and the walk would end at once.
    p.x = std::clamp(p.x, cell.x0, cell.x1);
    p.y = std::clamp(p.y, cell.y0, cell.y1);
    return true;
}

}  // namespace

// One call serves any number of starts, since the start functions leave the grid's rectangle and
// cell size alone. Cells need not be square here.
void GridWalkerInit(GridWalker* walker, const MathRect& gridRect, uint32_t nx, uint32_t ny) {
    ASSERT(walker);
    ASSERT(nx && ny);
    ASSERT(gridRect.x1 > gridRect.x0 && gridRect.y1 > gridRect.y0);
    *walker = GridWalker{};
    walker->m_rect = gridRect;
    walker->m_nx = nx;
    walker->m_ny = ny;
    walker->m_w = (gridRect.x1 - gridRect.x0) / (float)nx;
    walker->m_h = (gridRect.y1 - gridRect.y0) / (float)ny;
}

bool GridWalkerStart(GridWalker* walker, const Coord2f& from, const Coord2f& to) {
    ASSERT(walker);
    // Clears the limit that an earlier GridWalkerStartInRect may have left.
    walker->m_restricted = false;
    walker->m_pos = from;
    Coord2f d{to.x - from.x, to.y - from.y};
    float length = sqrtf(d.x * d.x + d.y * d.y);
    if (length > 0.0f) {
        walker->m_dir = {d.x / length, d.y / length};
        walker->m_remaining = length;
    } else {
        // A segment without length still finds the cell of its point, but with a zero direction no
        // branch of GridWalkerStep applies, so the walk ends there.
        walker->m_dir = {0.0f, 0.0f};
        walker->m_remaining = 0.0f;
    }
    return Locate(walker);
}

// The direction is used as given and must have unit length, or the distances would not be in world
// units.
bool GridWalkerStartInRect(GridWalker* walker, const Coord2f& point, const Coord2f& unitDir, const MathRect& rect) {
    ASSERT(walker);
    walker->m_pos = point;
    walker->m_dir = unitDir;
    // With no length limit, the walk ends when it leaves the grid or the allowed cells.
    walker->m_remaining = INFINITY;

    // The cells the rectangle covers, by the partition's rule.
    const MathRect& g = walker->m_rect;
    auto [x0, y0, x1, y1] = ClipRect(rect, g);
    walker->m_restricted = true;
    if (!(x0 < x1) || !(y0 < y1)) {
        // Empty ranges make CellAllowed refuse every cell, so the start fails.
        walker->m_restrictX0 = walker->m_restrictY0 = walker->m_restrictX1 = walker->m_restrictY1 = 0;
    } else {
        // Rounded outward as in PartitionRectToCells, but not cut to the grid, since CellAllowed
        // checks the grid's own limits as well.
        walker->m_restrictX0 = MathFloorU((x0 - g.x0) / walker->m_w);
        walker->m_restrictX1 = MathCeilU((x1 - g.x0) / walker->m_w);
        walker->m_restrictY0 = MathFloorU((g.y1 - y1) / walker->m_h);
        walker->m_restrictY1 = MathCeilU((g.y1 - y0) / walker->m_h);
    }
    return Locate(walker);
}

bool GridWalkerStep(GridWalker* walker) {
    ASSERT(walker);
    float dist;
    int32_t cx = walker->m_cx, cy = walker->m_cy;
    float dx = 0.0f, dy = 0.0f;
    // Only edges ahead of the direction are tried, so the edge just crossed, at distance 0, is not
    // hit again. A ray through a corner takes the vertical step first and the sideways one next at
    // about zero distance, so it visits a side cell rather than jumping diagonally.
    if (walker->m_dir.y > 0.0f && HitEdge(walker, walker->m_top, &dist)) {
        --cy;
        dy = walker->m_h;
    } else if (walker->m_dir.y < 0.0f && HitEdge(walker, walker->m_bottom, &dist)) {
        ++cy;
        dy = -walker->m_h;
    } else if (walker->m_dir.x > 0.0f && HitEdge(walker, walker->m_right, &dist)) {
        ++cx;
        dx = walker->m_w;
    } else if (walker->m_dir.x < 0.0f && HitEdge(walker, walker->m_left, &dist)) {
        --cx;
        dx = -walker->m_w;
    } else {
        return false;
    }
    Advance(walker, dist);
    // The position is put exactly on the crossed edge, within the cell's
    // span: a position a rounding step past a corner would put the next
    // edge behind it.
    Coord2f& p = walker->m_pos;
    if (dy != 0.0f) {
        p.y = dy > 0.0f ? walker->m_top.m_point.y : walker->m_bottom.m_point.y;
        p.x = std::clamp(p.x, walker->m_left.m_point.x, walker->m_right.m_point.x);
    } else {
        p.x = dx > 0.0f ? walker->m_right.m_point.x : walker->m_left.m_point.x;
        p.y = std::clamp(p.y, walker->m_bottom.m_point.y, walker->m_top.m_point.y);
    }
    // On refusal the position already lies on the crossed edge, while the cell and its edges
    // remain those of the last allowed cell.
    if (!CellAllowed(walker, cx, cy))
        return false;
    walker->m_cx = cx;
    walker->m_cy = cy;
    // Must come after the position is fixed up, because that reads the edges of the cell being
    // left.
    MoveEdges(walker, dx, dy);
    return true;
}

// Worked out from the cell's indices, not from the edges carried along, so Locate can use it to
// set those edges. In a 10 x 10 grid over (0,0)-(100,100), cell (2,0) is (20,90)-(30,100).
MathRect GridWalkerCellRect(const GridWalker* walker) {
    ASSERT(walker);
    const MathRect& r = walker->m_rect;
    return MathRect{r.x0 + (float)walker->m_cx * walker->m_w, r.y1 - (float)(walker->m_cy + 1) * walker->m_h,
                  r.x0 + (float)(walker->m_cx + 1) * walker->m_w, r.y1 - (float)walker->m_cy * walker->m_h};
}
