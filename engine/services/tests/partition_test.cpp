/*
 * Checks a world grid that links objects into the cells their rectangles cover, largely by
 * comparing its answers with slower, independent calculations. Each object carries a
 * PartitionEntry, which the grid finds by a byte offset; the entry and the covered cells list the
 * same Tag records, so a link can be walked from either side. The fixture sets the offset before a
 * grid is created, and its helpers compare both sides after moves. Later tests cover the
 * collection of visible cells with optional bit rows, fatal caller errors, and geometry routines
 * for polygons, point sets and tile rectangles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/services/partition.h"
#include "tests/support/testtext.h"

namespace {

// The entry deliberately follows another member, so its offset is not 0 and a grid that ignored
// m_entryOffset would read the wrong memory.
struct Object {
    int m_id = 0;
    PartitionEntry m_entry;
};

// Measures the offset on a real object by subtracting addresses. Grid calls receive only the
// object's address and need this distance to reach its entry.
uintptr_t EntryOffset() {
    static Object probe;
    return (uintptr_t)&probe.m_entry - (uintptr_t)&probe;
}

constexpr float CELL = 192.0f;  // chunkTilesXy 2

// The cells [x0, x1) x [y0, y1) that a rectangle covers, worked out in
// doubles from the cell rectangles themselves; edge cells reach the world's
// edge when the world is not a whole number of cells.
PartitionCellRect CoveredCells(const MathRect& world, uint32_t dimX, uint32_t dimY, const MathRect& r) {
    // Starts as an inverted range, so the first overlapping cell sets all four bounds. x1 still
    // being -1 at the end means that no cell overlapped.
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (uint32_t cy = 0; cy < dimY; ++cy) {
        for (uint32_t cx = 0; cx < dimX; ++cx) {
            // Columns count from the left edge but rows from the top one, so cy 0 ends at
            // world.y1.
            double cx0 = world.x0 + (double)cx * CELL, cx1 = world.x0 + (double)(cx + 1) * CELL;
            double cy1 = world.y1 - (double)cy * CELL, cy0 = world.y1 - (double)(cy + 1) * CELL;
            // A world 2.4 cells wide has two columns, and the second must also cover the remaining
            // 0.4. With 2.6 cells the third column already overhangs the world, and max leaves it
            // so.
            if (cx + 1 == dimX)
                cx1 = std::max<double>(cx1, world.x1);
            if (cy + 1 == dimY)
                cy0 = std::min<double>(cy0, world.y0);
            double ix0 = std::max<double>({r.x0, cx0, world.x0}), ix1 = std::min<double>({r.x1, cx1, world.x1});
            double iy0 = std::max<double>({r.y0, cy0, world.y0}), iy1 = std::min<double>({r.y1, cy1, world.y1});
            // The strict comparison keeps a rectangle that merely touches a cell's edge, or has no
            // area, from covering that cell.
            if (ix0 < ix1 && iy0 < iy1) {
                x0 = std::min(x0, (int)cx), x1 = std::max(x1, (int)cx + 1);
                y0 = std::min(y0, (int)cy), y1 = std::max(y1, (int)cy + 1);
            }
        }
    }
    if (x1 < 0)
        return PartitionCellRect{};
    return PartitionCellRect{(uint8_t)x0, (uint8_t)y0, (uint8_t)x1, (uint8_t)y1};
}

// Comparing cell rectangles as text makes a failed check print both, as in "0,3-1,4", with the
// upper bounds exclusive.
std::string Str(const PartitionCellRect& c) {
    return std::to_string(c.x0) + "," + std::to_string(c.y0) + "-" + std::to_string(c.x1) + "," +
           std::to_string(c.y1);
}

class PartitionTest : public testing::Test {
protected:
    void SetUp() override {
        partition.m_entryOffset = EntryOffset();
        for (int i = 0; i < (int)std::size(objects); ++i)
            objects[i].m_id = i;
    }
    // Unlinks the objects while the grid and all of them are still alive. Tests that never created
    // a grid have nothing to unlink.
    void TearDown() override {
        for (Object& o : objects)
            if (partition.m_created)
                PartitionRemove(&partition, &o);
    }

    // Collects the ids on one cell's tag list and checks on the way that each tag names this very
    // cell and that no object is listed twice.
    std::set<int> ObjectsIn(uint32_t cx, uint32_t cy) {
        std::set<int> ids;
        IPartition::Cell* cell = partition.CellAt(cx, cy);
        for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            EXPECT_EQ(tag->m_cellX, cx);
            EXPECT_EQ(tag->m_cellY, cy);
            EXPECT_TRUE(ids.insert(static_cast<Object*>(tag->m_object)->m_id).second) << "object twice in a cell";
        }
        return ids;
    }

    // Every cell holds exactly the objects whose cell rectangle covers it.
    void CheckCells() {
        for (uint32_t cy = 0; cy < partition.m_dims.y; ++cy) {
            for (uint32_t cx = 0; cx < partition.m_dims.x; ++cx) {
                std::set<int> expected;
                for (const Object& o : objects) {
                    const PartitionCellRect& c = o.m_entry.m_cellRect;
                    if (cx >= c.x0 && cx < c.x1 && cy >= c.y0 && cy < c.y1)
                        expected.insert(o.m_id);
                }
                ASSERT_EQ(ObjectsIn(cx, cy), expected) << cx << "," << cy;
            }
        }
        // The cell lists alone would not show a stale tag left on an object's own list. The object
        // must have one tag per covered cell: 0,2-2,4 needs 2 * 2 = 4.
        for (const Object& o : objects) {
            const PartitionCellRect& c = o.m_entry.m_cellRect;
            uint32_t tags = 0;
            for (IPartition::Tag* t = o.m_entry.m_tags.Head(); t; t = o.m_entry.m_tags.Next(t))
                ++tags;
            EXPECT_EQ(tags, c.IsEmpty() ? 0u : (uint32_t)(c.x1 - c.x0) * (c.y1 - c.y0));
        }
    }

    IPartition partition;
    Object objects[40];
};

// Moves, resizes and removes 40 objects at random, so that links are made, kept and dropped in
// many orders, and checks each new placement against CoveredCells.
TEST_F(PartitionTest, LinksAgreeWithCoveredCellsUnderRandomMoves) {
    const MathRect world{-500.0f, 300.0f, -500.0f + 8 * CELL, 300.0f + 6 * CELL};
    ASSERT_TRUE(PartitionCreate(&partition, world, 2));
    ASSERT_EQ(partition.m_dims.x, 8u);
    ASSERT_EQ(partition.m_dims.y, 6u);

    std::mt19937 rng(5);
    // Coordinates keep at least one unit from every cell edge.
    auto coord = [&](float origin, int cells) {
        // The cell number runs from -2 to cells + 1, so some positions lie outside the world on
        // either side. The offset within the 192-unit cell is 1 to 190, which keeps rounding from
        // moving the point into a neighbour.
        return origin + (float)((int)(rng() % (cells + 4)) - 2) * CELL + 1.0f + (float)(rng() % 190);
    };
    for (int round = 0; round < 300; ++round) {
        Object& o = objects[rng() % std::size(objects)];
        PartitionCellRect got;
        MathRect r;
        switch (rng() % 6) {
        case 0:
            PartitionRemove(&partition, &o);
            EXPECT_TRUE(o.m_entry.m_cellRect.IsEmpty());
            EXPECT_EQ(o.m_entry.m_ownerData[0], 0xFFFFFFFFu);
            // This continues the loop rather than leaving the switch: r and got have no value
            // after a removal, so the comparisons below must be skipped.
            continue;
        case 1: {
            Coord2f c{coord(world.x0, 8), coord(world.y0, 6)};
            float radius = (float)(rng() % 300);
            got = PartitionSetCircle(&partition, &o, c, radius);
            // A circle is expected to link to the cells of its bounding square, even a corner cell
            // that the disc itself does not reach. A radius of 0 gives a square without area and
            // so no cells.
            r = MathRect{c.x - radius, c.y - radius, c.x + radius, c.y + radius};
            break;
        }
        default:
            float x0 = coord(world.x0, 8), y0 = coord(world.y0, 6);
            r = MathRect{x0, y0, x0 + (float)(rng() % 500), y0 + (float)(rng() % 500)};
            got = PartitionSetRect(&partition, &o, r);
            break;
        }
        PartitionCellRect expected = CoveredCells(world, 8, 6, r);
        // The returned cells, those stored in the entry and those of the lookup that links nothing
        // must all agree.
        ASSERT_EQ(Str(got), Str(expected)) << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
        ASSERT_EQ(Str(o.m_entry.m_cellRect), Str(expected));
        ASSERT_EQ(Str(PartitionRectToCells(&partition, r)), Str(expected));
        if (round % 10 == 0)
            CheckCells();
    }
    CheckCells();

    // Queries list the occupied cells row by row from the top.
    for (int q = 0; q < 200; ++q) {
        // Starts reach 9 and 7 and ends reach 11 and 9, so a query may stick out of the 8 x 6
        // grid, lie wholly outside it, or have its end at or before its start.
        PartitionCellRect query{(uint8_t)(rng() % 10), (uint8_t)(rng() % 8), (uint8_t)(rng() % 12),
                                (uint8_t)(rng() % 10)};
        partition.m_result.Clear();
        partition.m_result.Add(nullptr);  // a marker for "left as it was"
        std::vector<IPartition::Cell*> expected;
        bool any = false;
        for (uint32_t cy = query.y0; cy < std::min<uint32_t>(query.y1, 6); ++cy) {
            for (uint32_t cx = query.x0; cx < std::min<uint32_t>(query.x1, 8); ++cx) {
                any = true;
                if (!partition.CellAt(cx, cy)->m_tags.IsEmpty())
                    expected.push_back(partition.CellAt(cx, cy));
            }
        }
        // Two kinds of empty answer are told apart here. A query over cells without objects clears
        // the old result, while one that covers no cell at all, such as 3,2-3,5, leaves it alone,
        // marker included.
        if (!any)
            expected.push_back(nullptr);
        PartitionQueryRect(&partition, query);
        ASSERT_EQ(std::vector<IPartition::Cell*>(partition.m_result.begin(), partition.m_result.end()), expected)
            << Str(query);
    }
}

TEST_F(PartitionTest, CellRectanglesAndEdgeCases) {
    const MathRect world{0.0f, 0.0f, 4 * CELL, 4 * CELL};
    ASSERT_TRUE(PartitionCreate(&partition, world, 2));
    IPartition::Cell* cell = partition.CellAt(1, 0);
    EXPECT_EQ(cell->m_rect.x0, CELL);
    EXPECT_EQ(cell->m_rect.x1, 2 * CELL);
    EXPECT_EQ(cell->m_rect.y0, 3 * CELL);  // row 0 is the top row
    EXPECT_EQ(cell->m_rect.y1, 4 * CELL);

    // Cells are 192 units and row 0 is at the top, so a rectangle near y = 0 falls in row 3 of 4.
    // The second case runs from x 10 to 193, just into column 1, which makes its exclusive x1 2.
    struct Case {
        MathRect rect;
        PartitionCellRect cells;
    } cases[] = {
        {{0, 0, CELL, CELL}, {0, 3, 1, 4}},              // ends on cell edges: one cell
        {{10, 10, CELL + 1, 20}, {0, 3, 2, 4}},          // crosses one edge
        {{-1e30f, -1e30f, 1e30f, 1e30f}, {0, 0, 4, 4}},  // clipped to the world
        {{5000, 0, 6000, 10}, {}},                        // wholly outside
        {{10, 10, 10, 20}, {}},                           // no width
        {{NAN, 0, 10, 10}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(PartitionRectToCells(&partition, c.rect)), Str(c.cells));

    Object& o = objects[0];
    EXPECT_EQ(Str(PartitionSetRect(&partition, &o, {10, 10, 50, 50})), Str({0, 3, 1, 4}));
    IPartition::Tag* tag = o.m_entry.m_tags.Head();
    // Owner data goes back to 0xFFFFFFFF when an object is unlinked, so a 7 that survives the next
    // move shows that the link was never dropped in between.
    o.m_entry.m_ownerData[0] = 7;
    // A move within the cell keeps the very same tag.
    PartitionSetRect(&partition, &o, {100, 100, 150, 150});
    EXPECT_EQ(o.m_entry.m_tags.Head(), tag);
    EXPECT_EQ(o.m_entry.m_ownerData[0], 7u);
    // A rectangle outside the world unlinks the object.
    EXPECT_TRUE(PartitionSetRect(&partition, &o, {5000, 5000, 5100, 5100}).IsEmpty());
    EXPECT_TRUE(o.m_entry.m_tags.IsEmpty());
    EXPECT_TRUE(partition.CellAt(0, 3)->m_tags.IsEmpty());
    EXPECT_EQ(o.m_entry.m_ownerData[0], 0xFFFFFFFFu);
    // So does a circle of radius 0.
    PartitionSetRect(&partition, &o, {10, 10, 50, 50});
    EXPECT_TRUE(PartitionSetCircle(&partition, &o, {30, 30}, 0.0f).IsEmpty());
    EXPECT_TRUE(o.m_entry.m_tags.IsEmpty());
    CheckCells();
}

TEST_F(PartitionTest, UnlinkAllAndRecreateLeaveObjectsReadyToRelink) {
    const MathRect world{0.0f, 0.0f, 4 * CELL, 4 * CELL};
    ASSERT_TRUE(PartitionCreate(&partition, world, 2));
    // 300 / 192 is about 1.56, so the rectangle reaches the second column and the second row from
    // the bottom: 2 x 2 cells.
    const MathRect r{10, 10, 300, 300};
    PartitionSetRect(&partition, &objects[0], r);
    PartitionSetRect(&partition, &objects[1], {500, 500, 600, 600});
    // Drops the links but keeps the grid, so its dimensions stay and objects can be linked again
    // without another PartitionCreate.
    PartitionUnlinkAll(&partition);
    EXPECT_EQ(partition.m_dims.x, 4u);
    for (const Object& o : objects) {
        EXPECT_TRUE(o.m_entry.m_tags.IsEmpty());
        EXPECT_TRUE(o.m_entry.m_cellRect.IsEmpty());
    }
    // The same rectangle again links anew, not "unchanged".
    EXPECT_EQ(Str(PartitionSetRect(&partition, &objects[0], r)), Str({0, 2, 2, 4}));
    CheckCells();

    // Recreates the grid while objects[0] is still linked. Creation has to empty that object's
    // entry, or its tags would refer to the old grid's cells.
    ASSERT_TRUE(PartitionCreate(&partition, {0.0f, 0.0f, 2 * CELL, 2 * CELL}, 2));
    EXPECT_TRUE(objects[0].m_entry.m_tags.IsEmpty());
    // The same rectangle now covers the whole 2 x 2 world. Its rows start at 0 instead of 2
    // because the top edge has come down.
    EXPECT_EQ(Str(PartitionSetRect(&partition, &objects[0], r)), Str({0, 0, 2, 2}));
    CheckCells();
}

// The number of cells is the world's size in cells rounded to the nearest whole number, so the
// last column or row may end short of the world's edge or beyond it. Positions in a leftover strip
// must still map to the last cell.
TEST_F(PartitionTest, WorldsOfPartCellsClampToTheGrid) {
    struct Case {
        float cellsX, cellsY;
        uint32_t dimX, dimY;
    } cases[] = {{2.4f, 3.0f, 2, 3}, {2.6f, 1.2f, 3, 1}, {254.9f, 1.0f, 255, 1},
                 // Half-way rounds to even.
                 {2.5f, 3.5f, 2, 4}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        const MathRect world{100.0f, 100.0f, 100.0f + c.cellsX * CELL, 100.0f + c.cellsY * CELL};
        ASSERT_TRUE(PartitionCreate(&partition, world, 2));
        ASSERT_EQ(partition.m_dims.x, c.dimX);
        ASSERT_EQ(partition.m_dims.y, c.dimY);
        for (int i = 0; i < 200; ++i) {
            float x = world.x0 + (float)(rng() % 100000) / 100000.0f * (world.x1 - world.x0);
            float y = world.y0 + (float)(rng() % 100000) / 100000.0f * (world.y1 - world.y0);
            MathRect r{x, y, x + (float)(rng() % 400), y + (float)(rng() % 400)};
            PartitionCellRect got = PartitionSetRect(&partition, &objects[i % 10], r);
            // In the world 2.4 cells wide, x can lie up to 460 units from the left edge although
            // two columns end at 384. Without clamping it would give column 2, which does not
            // exist.
            ASSERT_LE(got.x1, c.dimX);
            ASSERT_LE(got.y1, c.dimY);
            // Random sizes can be 0; such rectangles only have to stay within the bounds checked
            // above.
            if (r.x1 > r.x0 && r.y1 > r.y0) {
                ASSERT_EQ(Str(got), Str(CoveredCells(world, c.dimX, c.dimY, r)));
            }
        }
        CheckCells();
        for (Object& o : objects)
            PartitionRemove(&partition, &o);
    }
}

// The log sink is a plain function without a context argument, so the captured lines have to live
// outside the test.
std::vector<std::string> s_logged;
void CaptureLog(int, const char16_t* text) {
    s_logged.push_back(Narrow(text));
}

TEST_F(PartitionTest, WorldsTooLargeOrEmptyAreRefusedWithALog) {
    ASSERT_TRUE(LogSinkInstall(CaptureLog));
    // Cell bounds are stored in 8 bits, so 255 cells a side is the most whose exclusive end still
    // fits; 256 rows are refused, while the 254.9 cells of the test above round to 255 and pass.
    // Half a cell rounds to even, which is 0.
    const MathRect bad[] = {
        {0, 0, 300 * CELL, CELL},
        {0, 0, CELL, 256 * CELL},
        {0, 0, CELL / 2, CELL},  // rounds to no cell
        {0, 0, 0, 0},
        {0, 0, -CELL, CELL},
        {0, 0, NAN, CELL},
        {0, 0, INFINITY, CELL},
    };
    for (const MathRect& world : bad) {
        // Emptied for each world, so that the count below proves exactly one line per refusal.
        s_logged.clear();
        EXPECT_FALSE(PartitionCreate(&partition, world, 2));
        ASSERT_EQ(s_logged.size(), 1u);
        EXPECT_NE(s_logged[0].find("Partition: world rectangle (0, 0)-("), std::string::npos) << s_logged[0];
        // The refused grid links nothing and answers nothing.
        EXPECT_TRUE(PartitionSetRect(&partition, &objects[0], {0, 0, 50, 50}).IsEmpty());
        EXPECT_TRUE(PartitionRectToCells(&partition, {-1e9f, -1e9f, 1e9f, 1e9f}).IsEmpty());
        partition.m_result.Clear();
        PartitionQueryRect(&partition, {0, 0, 255, 255});
        EXPECT_EQ(partition.m_result.Count(), 0u);
    }
    LogSinkRemove(CaptureLog);
    // A good world afterwards works as usual.
    ASSERT_TRUE(PartitionCreate(&partition, {0, 0, 2 * CELL, CELL}, 2));
    EXPECT_EQ(Str(PartitionSetRect(&partition, &objects[0], {0, 0, 50, 50})), Str({0, 0, 1, 1}));
}

// Visibility rows of a level, bits addressed by window cell: the window
// starts (eye block - 12) blocks of 32 tiles before the map's origin.
struct VisRows {
    // Must stay declared before words: members are initialised in declaration order, and the size
    // of words is computed through Words(), which reads level.
    uint32_t level;
    std::vector<uint32_t> words;
    explicit VisRows(uint32_t l, uint32_t fill = 0) : level(l), words((400u >> l) * Words(), fill) {}
    // Rounds up to whole words. At level 2 a row has 400 >> 2 = 100 bits and takes 4 words.
    uint32_t Words() const { return ((400u >> level) + 31) / 32; }
    // Window cell of a partition cell: cells of 2^(level + 1) tiles, so a
    // block holds 32 >> (level + 1) of them.
    void Set(int32_t cx, int32_t cy, int32_t eyeBx, int32_t eyeBy, bool on) {
        // At level 2 a block holds 4 cells. With the eye in block (2, 1), cell (3, 5) becomes
        // window cell (3 + 40, 5 + 44) = (43, 49), which is bit 11 of word 49 * 4 + 1 = 197.
        int32_t perBlock = 32 >> (level + 1);
        int32_t wx = cx - (eyeBx - 12) * perBlock, wy = cy - (eyeBy - 12) * perBlock;
        ASSERT_TRUE(wx >= 0 && wy >= 0 && wx < 25 * perBlock && wy < 25 * perBlock);
        uint32_t& word = words[(size_t)wy * Words() + (size_t)wx / 32];
        word = on ? word | (1u << (wx & 31)) : word & ~(1u << (wx & 31));
    }
};

std::vector<std::pair<int, uint32_t>> Visible(const IPartition& p, const Coord3f& eye, const VisRows* a,
                                              const VisRows* b) {
    std::vector<PartitionVisibleCell> cells;
    PartitionCollectVisible(&p, eye, a ? a->words.data() : nullptr, b ? b->words.data() : nullptr, &cells);
    std::vector<std::pair<int, uint32_t>> out;
    // A cell's distance from the start of the cell array is its row * dimX + column, the numbering
    // the expected lists use. Sorting keeps the checks independent of the order in which cells are
    // collected.
    for (const PartitionVisibleCell& c : cells)
        out.push_back({(int)(c.cell - p.m_cells), c.bits});
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PartitionTest, VisibleCellsByRangeAndTheTwoBitRows) {
    // Cells of 8 tiles (768 units) and the bits of visibility level 2; a
    // world of 130 x 20 cells, so the far cells lie beyond the rows' 25
    // blocks around the eye's.
    const float kCell = 768.0f;
    ASSERT_TRUE(PartitionCreate(&partition, {0, 0, 130 * kCell, 20 * kCell}, 8));
    partition.m_visLevel = 2;
    const uint32_t dimX = partition.m_dims.x;
    // One object in the middle of every third cell of row 5 (rows from the
    // top), and one in cell (2, 15).
    std::vector<int> occupied;
    // The limit of 39 leaves the last object free for cell (2, 15). The occupied columns are
    // therefore 0, 3, 6 and so on up to 114.
    for (uint32_t cx = 0, i = 0; cx < dimX && i < 39; cx += 3, ++i) {
        float x = ((float)cx + 0.5f) * kCell, y = (20 - 5.5f) * kCell;
        PartitionSetRect(&partition, &objects[i], {x - 1, y - 1, x + 1, y + 1});
        occupied.push_back((int)(5 * dimX + cx));
    }
    float x = 2.5f * kCell, y = (20 - 15.5f) * kCell;
    PartitionSetRect(&partition, &objects[39], {x - 1, y - 1, x + 1, y + 1});

    // An eye in cell (10, 5): tile (80 + 4, 40 + 4), block (2, 1).
    const Coord3f eye = {10.5f * kCell, (20 - 5.5f) * kCell, -500};
    // Expected answer when no rows are given: the occupied cells of row 5 between two columns,
    // both ends included, with both visibility bits set.
    auto inRange = [&](int cx0, int cx1) {
        std::vector<std::pair<int, uint32_t>> out;
        for (int id : occupied)
            if ((int)(id % dimX) >= cx0 && (int)(id % dimX) <= cx1)
                out.push_back({id, 3u});
        return out;
    };
    partition.m_visibleRange = 7;
    EXPECT_EQ(Visible(partition, eye, nullptr, nullptr), inRange(3, 17)) << "no rows: every cell in range";
    partition.m_visibleRange = 0;
    EXPECT_EQ(Visible(partition, eye, nullptr, nullptr), (std::vector<std::pair<int, uint32_t>>{}))
        << "the eye's own cell is empty";
    // The range applies to rows as well as columns: 10 cells from row 5 reach row 15 and so bring
    // in the lone object in column 2. Its index, 15 * 130 + 2 = 1952, is the highest, so appending
    // it keeps the list sorted.
    partition.m_visibleRange = 10;
    auto withFar = inRange(0, 20);
    withFar.push_back({15 * (int)dimX + 2, 3u});
    EXPECT_EQ(Visible(partition, eye, nullptr, nullptr), withFar) << "down to row 15";

    // Rows: the first with cells 3 and 9 of row 5 set, the second with 9
    // and 12; all else clear.
    VisRows main(2), reflection(2);
    main.Set(3, 5, 2, 1, true);
    main.Set(9, 5, 2, 1, true);
    reflection.Set(9, 5, 2, 1, true);
    reflection.Set(12, 5, 2, 1, true);
    const int row5 = 5 * (int)dimX;
    partition.m_visibleRange = 7;
    // The first rows give bit 1 and the second bit 2, so cell 9, set in both, has 3. Cells 6 and
    // 15 are occupied and in range but set in neither, so they are left out.
    EXPECT_EQ(Visible(partition, eye, &main, &reflection),
              (std::vector<std::pair<int, uint32_t>>{{row5 + 3, 1u}, {row5 + 9, 3u}, {row5 + 12, 2u}}));
    // Although the first rows show only cells 3 and 9, the missing second rows set bit 2
    // everywhere, so all five occupied cells in range come back.
    EXPECT_EQ(Visible(partition, eye, &main, nullptr).size(), inRange(3, 17).size())
        << "missing second rows: that bit everywhere";

    // Beyond the 25 blocks: an eye in block 0 sees window cells up to
    // 12 blocks of 4 cells past its block, so cells 52 and on never show.
    VisRows all(2, 0xFFFFFFFF);
    partition.m_visibleRange = 60;
    const Coord3f west = {100, (20 - 5.5f) * kCell, 0};
    auto lastInRow5 = [&](const std::vector<std::pair<int, uint32_t>>& seen) {
        int last = -1;
        for (auto [id, bits] : seen)
            if (id / (int)dimX == 5)
                last = std::max(last, id % (int)dimX);
        return last;
    };
    // Column 51 is a multiple of three and thus occupied, and the next object stands in 54, so
    // this result shows where the rows end. Column 60, expected below, is occupied for the same
    // reason.
    EXPECT_EQ(lastInRow5(Visible(partition, west, &all, &all)), 51) << "the last cell inside the rows";
    EXPECT_EQ(lastInRow5(Visible(partition, west, nullptr, nullptr)), 60) << "without rows, the range";

    // From column 0 a range of 7 reaches the objects in columns 0, 3 and 6. From column 10 it
    // reaches 3, 6, 9, 12 and 15. An eye that is not finite has no cell, so nothing is visible.
    struct Eye {
        const char* what;
        Coord3f at;
        size_t count;
    } eyes[] = {
        {"beyond the west edge: clamped onto cell 0", {-5000, (20 - 5.5f) * kCell, 0}, 3},
        {"beyond the top: clamped onto row 0, row 5 in range", {10.5f * kCell, 1e6f, 0}, 5},
        {"not a number", {NAN, 100, 0}, 0},
        {"infinite", {INFINITY, 100, 0}, 0},
    };
    partition.m_visibleRange = 7;
    for (const Eye& e : eyes)
        EXPECT_EQ(Visible(partition, e.at, nullptr, nullptr).size(), e.count) << e.what;
}

// Level 2 needs cells of 2^3 = 8 tiles, the size one visibility bit stands for. This grid has
// cells of 16, so its cells and the bits could not be matched one to one.
TEST(PartitionDeathTest, VisibleCellsNeedCellsOfTheLevel) {
    IPartition partition;
    ASSERT_TRUE(PartitionCreate(&partition, {0, 0, 10000, 10000}, 16));
    partition.m_visLevel = 2;
    std::vector<PartitionVisibleCell> out;
    EXPECT_DEATH(PartitionCollectVisible(&partition, {10, 10, 0}, nullptr, nullptr, &out), "m_invCellSize");
}

// Each death check runs its statement in a child process, so the grid here stays uncreated
// throughout. The first two calls fail for want of a grid, the other three on the tiles per cell:
// not a power of two, too few, too many.
TEST(PartitionDeathTest, ProgramErrorsAreFatal) {
    IPartition partition;
    Object o;
    partition.m_entryOffset = EntryOffset();
    EXPECT_DEATH(PartitionSetRect(&partition, &o, {0, 0, 1, 1}), "m_created");
    EXPECT_DEATH(PartitionQueryRect(&partition, {0, 0, 1, 1}), "m_created");
    EXPECT_DEATH(PartitionCreate(&partition, {0, 0, 1000, 1000}, 3), "MathIsPow2");
    EXPECT_DEATH(PartitionCreate(&partition, {0, 0, 1000, 1000}, 1), "MAP_VIS_TILES_PER_BIT_XY");
    EXPECT_DEATH(PartitionCreate(&partition, {0, 0, 1000, 1000}, 64), "MAP_VIS_MIP_LEVELS");
}

TEST(Geometry, PolygonWindingAgreesWithRayCasting) {
    const std::vector<std::vector<Coord2f>> polygons = {
        {{0, 0}, {100, 0}, {100, 100}, {0, 100}},                            // counter-clockwise square
        {{0, 0}, {0, 100}, {100, 100}, {100, 0}},                            // clockwise square
        {{0, 0}, {200, 0}, {200, 50}, {50, 50}, {50, 200}, {0, 200}},        // L shape
        {{100, 0}, {130, 70}, {200, 80}, {140, 120}, {160, 200}, {100, 150},  // star
         {40, 200}, {60, 120}, {0, 80}, {70, 70}},
    };
    std::mt19937 rng(9);
    for (const auto& poly : polygons) {
        uint32_t n = (uint32_t)poly.size();
        for (int i = 0; i < 3000; ++i) {
            // Points run from -30 to 229.9 on both axes, so they surround the polygons, which span
            // 0 to 200, on every side.
            Coord2f p{(float)(rng() % 2600) / 10.0f - 30.0f, (float)(rng() % 2600) / 10.0f - 30.0f};
            // Independent oracle (even-odd crossings, exact for simple
            // polygons); points near an edge are left out.
            bool inside = false, nearEdge = false;
            for (uint32_t k = 0; k < n; ++k) {
                Coord2f a = poly[k], b = poly[(k + 1) % n];
                double dx = b.x - a.x, dy = b.y - a.y;
                // Projects the point onto the edge and clamps to its ends, so the distance is to
                // the segment and not to the endless line through it.
                double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) < 1.0)
                    nearEdge = true;
                // Counts edges that cross the point's height to its right. An end at exactly that
                // height counts as not above, so a corner shared by two edges is not counted
                // twice, and the division is reached only when dy is not 0.
                if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * dx / dy)
                    inside = !inside;
            }
            if (!nearEdge) {
                ASSERT_EQ(PolygonContainsPoint(p, poly.data(), n), inside) << p.x << "," << p.y;
            }
        }
    }
    // A cross product below 1 in magnitude counts as on the edge, so a
    // point just inside a thin sliver is outside.
    const Coord2f sliver[] = {{0, 0}, {1000, 0}, {1000, 0.0005f}};
    // Against the bottom edge the cross product is 1000 * 0.0001 = 0.1, well below 1.
    EXPECT_FALSE(PolygonContainsPoint({999.0f, 0.0001f}, sliver, 3));
    EXPECT_FALSE(PolygonContainsPoint({5, 5}, sliver, 0));
}

TEST(Geometry, PointSetCentreAndShiftTileRect) {
    const Coord2f points[] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {2, 7}};
    Coord2f centre;
    float radiusSq;
    // The centre is the mean of the points, not the middle of their bounds: y is (0 + 0 + 2 + 2 +
    // 7) / 5 = 2.2 rather than 3.5. The squared radius reaches the farthest point, (2, 7), which
    // is 4.8 away.
    PointSetCentre(points, 5, &centre, &radiusSq);
    EXPECT_FLOAT_EQ(centre.x, 2.0f);
    EXPECT_FLOAT_EQ(centre.y, 2.2f);
    EXPECT_FLOAT_EQ(radiusSq, 4.8f * 4.8f);
    PointSetCentre(points, 1, &centre, &radiusSq);
    EXPECT_EQ(radiusSq, 0.0f);

    // The shift is (12 - offset) units, and a unit is 16 >> level tiles. In the last case level 1
    // has 8 tiles per unit, so offsets 15 and 17 move the rectangle by -24 and -40, from (40, 40)
    // to (16, 0).
    struct Case {
        TileRect in;
        uint32_t level;
        int32_t ox, oy;
        TileRect out;
    } cases[] = {
        {{5, 6, 9, 10}, 4, 12, 12, {5, 6, 9, 10}},
        {{5, 6, 9, 10}, 4, 11, 13, {6, 5, 10, 9}},      // whole tiles at level 4
        {{5, 6, 9, 10}, 0, 11, 12, {21, 6, 25, 10}},    // 16 tiles per unit at level 0
        {{5, 6, 9, 10}, 2, 14, 12, {0, 6, 4, 10}},      // start held at 0, size kept
        {{40, 40, 48, 44}, 1, 15, 17, {16, 0, 24, 4}},
    };
    for (const Case& c : cases) {
        TileRect r = PartitionShiftTileRect(c.in, c.level, c.ox, c.oy);
        EXPECT_EQ(r.x0, c.out.x0);
        EXPECT_EQ(r.y0, c.out.y0);
        EXPECT_EQ(r.x1, c.out.x1);
        EXPECT_EQ(r.y1, c.out.y1);
    }
}

// A mean of no points does not exist, and a unit shrinks to a single tile at level 4, so level 5
// would leave no whole tile to shift by.
TEST(GeometryDeathTest, CallerErrorsAreFatal) {
    Coord2f centre, p{0, 0};
    float r;
    EXPECT_DEATH(PointSetCentre(&p, 0, &centre, &r), "count");
    EXPECT_DEATH(PartitionShiftTileRect({0, 0, 1, 1}, 5, 0, 0), "level <= 4");
}

}  // namespace
