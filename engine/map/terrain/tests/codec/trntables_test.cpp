// The chunk's bintree and box tables against a brute-force regeneration
// from their geometric rules (trntablesref.py), and the visiting order's
// curve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/map/terrain/trntables.h"

namespace {

// One row of integers for each line. A file that cannot be opened gives no rows, which the size
// checks at the start of the tests turn into a failure.
std::vector<std::vector<int>> ReadRows(const std::string& path) {
    std::vector<std::vector<int>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<int> row;
        for (int v; words >> v;)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

class TrnTables : public testing::Test {
protected:
    // Runs once for the whole suite: the tests only read the tables and the rows, so one build and
    // one run of the script serve them all.
    static void SetUpTestSuite() {
        TrnTablesBuild();
        std::string folder = testing::TempDir() + "trn_tables_ref-" + std::to_string(getpid());
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_TRN_TABLESREF + "' '" + folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_verts = ReadRows(folder + "/verts.txt");
        s_nodes = ReadRows(folder + "/nodes.txt");
        s_boxes = ReadRows(folder + "/boxes.txt");
        // The rows are in memory by now, so the files can go before the first test starts.
        std::filesystem::remove_all(folder);
    }
    static inline std::vector<std::vector<int>> s_verts, s_nodes, s_boxes;
};

TEST_F(TrnTables, VerticesAndTheirGridMatchTheRegeneration) {
    // Fatal, as the loop below indexes the rows by vertex number.
    ASSERT_EQ(s_verts.size(), TRN_CHUNK_VERTS);
    for (uint32_t v = 0; v < TRN_CHUNK_VERTS; ++v) {
        EXPECT_EQ(g_trnVerts[v].x, s_verts[v][0]) << v;
        EXPECT_EQ(g_trnVerts[v].y, s_verts[v][1]) << v;
        // The grid is the inverse of the vertex list: row * 33 + column leads back to the vertex
        // standing there.
        EXPECT_EQ(g_trnVertGrid[33 * g_trnVerts[v].y + g_trnVerts[v].x], v);
    }
    // Vertex numbers follow the subdivision, not the rows: the first corner is vertex 1, the end
    // of the first row 2, and the centre 4.
    EXPECT_EQ(g_trnVertGrid[0], 1);
    EXPECT_EQ(g_trnVertGrid[32], 2);
    EXPECT_EQ(g_trnVertGrid[33 * 16 + 16], 4);
    EXPECT_EQ(g_trnVerts[9].x, 8);
    EXPECT_EQ(g_trnVerts[12].y, 24);
}

TEST_F(TrnTables, NodesMatchTheRegeneration) {
    ASSERT_EQ(s_nodes.size(), TRN_TREE_NODES);
    uint32_t touching = 0, hypotenuseOnBorder = 0;
    for (uint32_t k = 0; k < TRN_TREE_NODES; ++k) {
        // The order of the columns is a contract with the script: apex, b, c, orientation, base
        // neighbour, border flag, size, square x and y.
        const std::vector<int>& r = s_nodes[k];
        const TrnTableNodeInfo& info = g_trnNodeInfo[k];
        EXPECT_EQ((int)g_trnNodes[k].apex, r[0]) << k;
        EXPECT_EQ((int)g_trnNodes[k].b, r[1]) << k;
        EXPECT_EQ((int)g_trnNodes[k].c, r[2]) << k;
        EXPECT_EQ((int)g_trnOrient[k], r[3]) << k;
        EXPECT_EQ((int)info.baseNeighbour, r[4]) << k;
        EXPECT_EQ((int)info.touchesBorder, r[5]) << k;
        EXPECT_EQ((int)info.size, r[6]) << k;
        EXPECT_EQ((int)info.squareX, r[7]) << k;
        EXPECT_EQ((int)info.squareY, r[8]) << k;
        touching += info.touchesBorder;
        const TrnTableVert& b = g_trnVerts[g_trnNodes[k].b];
        const TrnTableVert& c = g_trnVerts[g_trnNodes[k].c];
        // The hypotenuse runs from b to c and lies on the border when both ends share one of the
        // chunk's four outer lines.
        hypotenuseOnBorder += (b.x == c.x && (b.x == 0 || b.x == 32)) || (b.y == c.y && (b.y == 0 || b.y == 32));
    }
    EXPECT_EQ(touching, 374u);
    // 31 on each of the four sides: 1 + 2 + 4 + 8 + 16 hypotenuses, of lengths 32 down to 2.
    EXPECT_EQ(hypotenuseOnBorder, 124u);
    // The worked nodes.
    const uint32_t expect[6][4] = {{4, 0, 1, 4}, {4, 1, 2, 5}, {4, 2, 3, 6}, {4, 3, 0, 7}, {5, 4, 0, 0}, {5, 1, 4, 2}};
    // The table starts at node 2, hence k - 2; each entry is apex, b, c and orientation.
    for (uint32_t k = 2; k < 8; ++k) {
        EXPECT_EQ(g_trnNodes[k].apex, expect[k - 2][0]);
        EXPECT_EQ(g_trnNodes[k].b, expect[k - 2][1]);
        EXPECT_EQ(g_trnNodes[k].c, expect[k - 2][2]);
        EXPECT_EQ(g_trnOrient[k], expect[k - 2][3]);
    }
    EXPECT_EQ(g_trnNodeInfo[0].baseNeighbour, 1);
    // Node 2 has its hypotenuse on the border, so nothing inside the chunk lies across it. Its
    // entry is node 4, which has the opposite side, between vertices 2 and 3.
    EXPECT_EQ(g_trnNodeInfo[2].baseNeighbour, 4);
    EXPECT_EQ(g_trnNodeInfo[6].baseNeighbour, 13);
    EXPECT_EQ(g_trnNodeInfo[11].baseNeighbour, 12);
}

TEST_F(TrnTables, BoxesMatchTheRegeneration) {
    ASSERT_EQ(s_boxes.size(), TRN_BOXES);
    for (uint32_t b = 0; b < TRN_BOXES; ++b) {
        // Columns as the script writes them: size, x, y, edge mask, four adjacent boxes, bit
        // offset, two halves.
        const std::vector<int>& r = s_boxes[b];
        const TrnTableBox& box = g_trnBoxes[b];
        EXPECT_EQ(box.size, r[0]) << b;
        EXPECT_EQ(box.x, r[1]) << b;
        EXPECT_EQ(box.y, r[2]) << b;
        EXPECT_EQ(box.edgeMask, r[3]) << b;
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(box.adjacent[d], r[4 + d]) << b << " " << d;
            // Bit d of the edge mask and onBorder[d] say the same thing, so a mask of 5 sets
            // entries 0 and 2.
            EXPECT_EQ(box.onBorder[d], (r[3] >> d) & 1) << b << " " << d;
        }
        EXPECT_EQ(box.bitOffset, r[8]) << b;
        EXPECT_EQ(box.halves[0], r[9]) << b;
        EXPECT_EQ(box.halves[1], r[10]) << b;
    }
    EXPECT_EQ(g_trnBoxes[5].adjacent[0], 10);
    EXPECT_EQ(g_trnBoxes[5].adjacent[2], 15);
    EXPECT_EQ(g_trnBoxes[4].halves[0], 12);
    EXPECT_EQ(g_trnBoxes[4].halves[1], 11);
}

TEST_F(TrnTables, TheVisitingOrderIsOneCurveOfNeighbouringCells) {
    // Box b has the children 4b + 1 to 4b + 4, and each entry is an order of those four. The order
    // differs from box to box, so that the end of one box's walk meets the start of the next.
    const uint16_t first[5][4] = {{1, 2, 4, 3}, {7, 5, 6, 8}, {11, 9, 10, 12}, {14, 16, 15, 13}, {18, 20, 19, 17}};
    for (int b = 0; b < 5; ++b)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g_trnBoxes[b].hilbert[i], first[b][i]);
    // Every level of the full subdivision, visited in order, is a walk of
    // cells that share a side.
    for (uint32_t depth = 1; depth <= 5; ++depth) {
        // Starts from the root; each pass replaces every box by its four children in visiting
        // order, which leaves 4^depth boxes of equal size.
        std::vector<uint32_t> order = {0};
        for (uint32_t d = 0; d < depth; ++d) {
            std::vector<uint32_t> next;
            for (uint32_t b : order)
                for (int i = 0; i < 4; ++i)
                    next.push_back(g_trnBoxes[b].hilbert[i]);
            order = next;
        }
        ASSERT_EQ(order.size(), 1u << (2 * depth));
        for (size_t i = 1; i < order.size(); ++i) {
            const TrnTableBox& a = g_trnBoxes[order[i - 1]];
            const TrnTableBox& b = g_trnBoxes[order[i]];
            // Equal boxes that share a side have corners exactly one size apart along one axis; a
            // diagonal step would give twice the size.
            EXPECT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), a.size) << depth << " " << i;
        }
    }
}

// Chunk texture coordinates: 1/2048 to 2047/2048 in 32 equal steps, each
// exactly (1023 k + 16) / 32768 in single precision.
TEST(TrnTexCoords, EveryEntryIsItsExactFraction) {
    // This test does not use the fixture, so it builds the tables itself and also works when run
    // alone.
    TrnTablesBuild();
    // Comparing with EXPECT_EQ is sound: the numerators stay at or below 32752 and the divisor is
    // 2^15, so each fraction is exact in a float. For k = 16 it is 16384 / 32768 = 0.5.
    for (uint32_t k = 0; k <= 32; ++k)
        EXPECT_EQ(g_trnTexCoord[k], (float)(1023 * k + 16) / 32768.0f) << k;
    EXPECT_EQ(g_trnTexCoord[0], 0.00048828125f);
    EXPECT_EQ(g_trnTexCoord[1], 0.031707763671875f);
    EXPECT_EQ(g_trnTexCoord[16], 0.5f);
    EXPECT_EQ(g_trnTexCoord[32], 0.99951171875f);
    // The step is 1023 / 32768, and the differences are exact as well, so it must not vary in the
    // last bit.
    for (uint32_t k = 1; k <= 32; ++k)
        EXPECT_EQ(g_trnTexCoord[k] - g_trnTexCoord[k - 1], 0.031219482421875f) << k;
}

}  // namespace
