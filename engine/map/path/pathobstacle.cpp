// Obstacle circles in a grid of 1024-unit cells: built at bloat time, asked
// whether a point lies inside one and when a moving circle first meets one.
#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathint.h"
#include "engine/services/partition.h"

namespace {

constexpr float CELL = 1024.0f;
// Circles are filed this much beyond their radius, so a mover of radius up to 100 finds the circle
// listed in the cell where its centre makes contact.
constexpr float GROW = 100.0f;

// The cells of the grid cover whole 1024-unit squares from the rectangle's
// top-left corner, so walks and lookups meet the cells circles were filed in.
MathRect GridRect(const MathRect& mapRect, const PathObstacleGrid& grid) {
    // Rows count down from y1, so the surplus lies below the map: a height of 1500 makes two rows,
    // reaching 548 units under y0.
    return {mapRect.x0, mapRect.y1 - CELL * grid.rows, mapRect.x0 + CELL * grid.columns, mapRect.y1};
}

// When the ray s + t v leaves the cell.
float CellExit(const MathRect& cell, const Coord2f& s, const Coord2f& v) {
    // Measured in multiples of v, like the contact times it is compared with. An axis without
    // movement sets no limit.
    float exit = HUGE_VALF;
    if (v.x > 0)
        exit = std::fmin(exit, (cell.x1 - s.x) / v.x);
    else if (v.x < 0)
        exit = std::fmin(exit, (cell.x0 - s.x) / v.x);
    if (v.y > 0)
        exit = std::fmin(exit, (cell.y1 - s.y) / v.y);
    else if (v.y < 0)
        exit = std::fmin(exit, (cell.y0 - s.y) / v.y);
    return exit;
}

}  // namespace

const PathObstacleGrid* PathGetObstacleGrid(const PathState* path) {
    return path ? &path->staticData->obstacles : nullptr;
}

// rect must have the x0 and y1 the grid was built with, or the point is looked up in the wrong
// cell.
uint32_t PathObstacleContains(const PathObstacleGrid* grid, const MathRect& rect, const Coord2f& p) {
    if (!grid || !(rect.x0 < p.x && p.x < rect.x1 && rect.y0 < p.y && p.y < rect.y1))
        return 0;
    const float fx = std::floor((p.x - rect.x0) * (1.0f / CELL)), fy = std::floor((rect.y1 - p.y) * (1.0f / CELL));
    // Tested as floats, before the casts; an empty grid also ends here.
    if (!(fx >= 0 && fx < grid->columns && fy >= 0 && fy < grid->rows))
        return 0;
    const PathObstacleCell& cell = grid->cells[(size_t)fy * grid->columns + (size_t)fx];
    for (uint32_t i = 0; i < cell.count; i++) {
        const PathObstacle& c = cell.first[i];
        if (c.radius * c.radius > (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y))
            return 1;
    }
    return 0;
}

float PathSweepObstacles(const PathState* path, const MathRect& mapRect, const Coord2f& s, const Coord2f& v,
                         float r, const MathRect& clip, Coord2f* centre, float* radius) {
    ASSERTMSG(centre, "obstacleCenter");
    ASSERTMSG(radius, "obstacleRadius");
    *centre = {HUGE_VALF, HUGE_VALF};
    *radius = 0;
    const PathObstacleGrid& grid = path->staticData->obstacles;
    const float vv = v.x * v.x + v.y * v.y;
    if (vv == 0 || !std::isfinite(vv) || grid.columns == 0 || grid.rows == 0 || !std::isfinite(s.x) ||
        !std::isfinite(s.y) || !MathRectIsValid(mapRect) || !MathRectIsValid(clip))
        return HUGE_VALF;
    // The walker gets the unit vector, while contact times below are in multiples of v itself.
    const float len = std::sqrt(vv);
    const Coord2f unit = {v.x / len, v.y / len};
    GridWalker walker;
    GridWalkerInit(&walker, GridRect(mapRect, grid), grid.columns, grid.rows);
    if (!GridWalkerStartInRect(&walker, s, unit, clip))
        return HUGE_VALF;
    float best = HUGE_VALF;
    do {
        // In this loop continue goes on to the GridWalkerStep test, so the walk still advances.
        if (walker.m_cx < 0 || walker.m_cy < 0 || (uint32_t)walker.m_cx >= grid.columns ||
            (uint32_t)walker.m_cy >= grid.rows)
            continue;
        const PathObstacleCell& cell = grid.cells[(size_t)walker.m_cy * grid.columns + (size_t)walker.m_cx];
        for (uint32_t i = 0; i < cell.count; i++) {
            const PathObstacle& c = cell.first[i];
            const Coord2f w = {s.x - c.x, s.y - c.y};
            const float o = w.x * v.x + w.y * v.y;
            // Moving away or sideways never counts, even from within a circle, so an overlapping
            // mover can leave.
            if (o >= 0)
                continue;
            const float q = w.x * w.x + w.y * w.y;
            const float p = (c.radius + r) * (c.radius + r);
            if (p > q) {
                *centre = {c.x, c.y};
                *radius = c.radius;
                return 0;
            }
            // Solves |w + t v| = c.radius + r for the earlier root; a mere graze (d = 0) is a
            // miss. With s at the origin, v = (100, 0), r = 10 and a circle of radius 40 at (300,
            // 0): o = -30000, d = 25000000, t = (30000 - 5000) / 10000 = 2.5.
            const float d = o * o - vv * (q - p);
            float t = d <= 0 ? HUGE_VALF : (-o - std::sqrt(d)) / vv;
            if (t < 0)
                t = HUGE_VALF;
            if (t < best) {
                best = t;
                *centre = {c.x, c.y};
                *radius = c.radius;
            }
        }
        // A circle filed here may be met beyond this cell, after a circle of
        // a later cell: the contact counts once the walk has reached it.
        if (std::isfinite(best) && best <= CellExit(GridWalkerCellRect(&walker), s, v))
            return best;
    } while (GridWalkerStep(&walker));
    return best;
}

// Returns false, with out untouched, when the grid exceeds what the record's fields hold. Unusable
// circles are skipped without failing the build.
bool PathObstacleGridBuild(const MathRect& rect, const PathObstaclePlacement* placements, uint32_t count,
                           std::vector<uint8_t>* out) {
    ASSERTMSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    const float w = std::ceil((rect.x1 - rect.x0) / CELL), h = std::ceil((rect.y1 - rect.y0) / CELL);
    // Written as a negated test so that NaN fails too.
    if (!(w <= 0xFFFF && h <= 0xFFFF))
        return false;
    const uint32_t columns = (uint32_t)w, rows = (uint32_t)h;
    std::vector<std::vector<PathObstacle>> cells((size_t)columns * rows);
    size_t total = 0;
    for (uint32_t i = 0; i < count; i++) {
        const PathObstaclePlacement& c = placements[i];
        if (c.radius == 0)
            continue;
        if (!(c.radius > 0) || !std::isfinite(c.radius) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
            LogMsg(2, "Path: obstacle with radius %g skipped", (double)c.radius);
            continue;
        }
        const float left = std::fmax(c.x - c.radius - GROW, rect.x0), right = std::fmin(c.x + c.radius + GROW, rect.x1);
        const float bottom = std::fmax(c.y - c.radius - GROW, rect.y0), top = std::fmin(c.y + c.radius + GROW, rect.y1);
        if (!(right > left && top > bottom))
            continue;
        // First column inclusive, last exclusive. With x0 = 0, a circle at x = 1000 of radius 50
        // spans 850 to 1150, giving c0 = 0 and c1 = 2: columns 0 and 1.
        const uint32_t c0 = (uint32_t)std::floor((left - rect.x0) / CELL);
        const uint32_t c1 = (uint32_t)std::ceil((right - rect.x0) / CELL);
        const uint32_t r0 = (uint32_t)std::floor((rect.y1 - top) / CELL);
        const uint32_t r1 = (uint32_t)std::ceil((rect.y1 - bottom) / CELL);
        for (uint32_t row = r0; row < r1 && row < rows; row++)
            for (uint32_t col = c0; col < c1 && col < columns; col++) {
                // Newest first, as a list linked at its head.
                std::vector<PathObstacle>& list = cells[(size_t)row * columns + col];
                list.insert(list.begin(), PathObstacle{c.x, c.y, c.radius});
                // Counts entries, not circles: one filed in four cells adds four.
                total++;
            }
    }
    // The record's fields: a u8 count per cell, u16 indices and total.
    if (total > 0xFFFF)
        return false;
    for (const std::vector<PathObstacle>& list : cells)
        if (list.size() > 0xFF)
            return false;
    // 6 bytes of header, 3 per cell, 12 per entry: two cells with three entries take 48.
    out->assign(6 + cells.size() * 3 + total * 12, 0);
    ByteWriter writer(out->data(), out->size());
    writer.U16((uint16_t)columns);
    writer.U16((uint16_t)rows);
    writer.U16((uint16_t)total);
    // Running sum of the counts: cells holding 2, 0 and 1 entries start at 0, 2 and 2. The circles
    // must follow in the same cell order for these indices to hold.
    uint32_t first = 0;
    for (const std::vector<PathObstacle>& list : cells) {
        writer.U8((uint8_t)list.size());
        writer.U16((uint16_t)first);
        first += (uint32_t)list.size();
    }
    for (const std::vector<PathObstacle>& list : cells)
        for (const PathObstacle& c : list) {
            writer.F32(c.x);
            writer.F32(c.y);
            writer.F32(c.radius);
        }
    return true;
}
