// The exploration's visibility: corner shares, the satellite's DXT3 alpha
// (PIL decodes it as the oracle), the blocks a change rewrites and the
// chunk tiles' geometry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ui/game/map/gmmapvis.h"
#include "ui/game/map/tests/gmmapfake.h"

namespace {

class GmMapVisTest : public GmMapTest {
protected:
    // A world-sized grid (world 0 is 16 x 32 chunks: 256 x 512 cells).
    void Grid(uint32_t w, uint32_t h) {
        m_fake.dims[0] = w;
        m_fake.dims[1] = h;
    }
    void Explore(uint32_t x, uint32_t y) { m_fake.explored.insert({x, y}); }
    // The 4-bit alpha of texel (row i, column j) of a block.
    static uint32_t Alpha(const std::vector<uint8_t>& image, uint32_t block, uint32_t i, uint32_t j) {
        const uint32_t texel = 4 * i + j;
        return (image[block * GM_MAP_DXT3_BLOCK_BYTES + texel / 2] >> (4 * (texel & 1))) & 15;
    }
};

TEST_F(GmMapVisTest, CornersCountTheExploredCellsAroundThem) {
    struct Case {
        uint32_t mask;
        uint32_t corners[4];
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {1u << 4, {1, 1, 1, 1}},      // the cell alone
        {0x1FF, {4, 4, 4, 4}},        // everything
        {1u << 0, {1, 0, 0, 0}},      // top-left neighbour
        {1u << 8, {0, 0, 0, 1}},      // bottom-right neighbour
        {(1u << 1) | (1u << 7), {1, 1, 1, 1}},
        {(1u << 2) | (1u << 5), {0, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        uint32_t corners[4];
        GmMapVisCorners(c.mask, corners);
        EXPECT_EQ(std::vector<uint32_t>(corners, corners + 4), std::vector<uint32_t>(c.corners, c.corners + 4))
            << std::hex << c.mask;
    }
}

// Outside the grid, and everywhere while the server's grid is empty or of
// another width than the world's, nothing is explored.
TEST_F(GmMapVisTest, CellsOutsideOrOfAnotherGridAreUnexplored) {
    Grid(8, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            Explore(x, y);
    CGmMapExploredWindow fits(0, 0, 8, 8, 8, 8);
    EXPECT_EQ(fits.Mask(0, 0), (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8));
    EXPECT_EQ(fits.Mask(7, 7), (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4));
    EXPECT_EQ(fits.Mask(3, 3), 0x1FFu);
    EXPECT_EQ(fits.Mask(-2, 3), 0u);
    EXPECT_EQ(fits.Mask(3, 9), 0u);
    // An image made for a wider world.
    CGmMapExploredWindow wider(0, 0, 8, 8, 16, 8);
    EXPECT_EQ(wider.Mask(3, 3), 0u);
    Grid(0, 0);
    CGmMapExploredWindow empty(0, 0, 8, 8, 8, 8);
    EXPECT_EQ(empty.Mask(3, 3), 0u);
    // A window far past any grid reads nothing and answers none.
    CGmMapExploredWindow far(-(int64_t)1 << 40, 0, ((int64_t)1 << 40) + 5, 3, 8, 8);
    EXPECT_EQ(far.Mask(0, 0), 0u);
}

// An explored cell among unexplored ones is a soft spot: alpha 3 of 15 in
// its own block, fading from its side in the neighbours' and nothing
// further out.
TEST_F(GmMapVisTest, LoneCellIsASoftSpot) {
    Grid(16, 16);
    Explore(5, 5);
    CGmMapExploredWindow explored(3, 3, 8, 8, 16, 16);
    // Blocks of cells 3..7 x 3..7, the spot in the middle one.
    const std::vector<uint8_t> image = GmMapBuildSatelliteAlpha(explored, 12, 12, 20, 20);
    ASSERT_EQ(image.size(), 25u * GM_MAP_DXT3_BLOCK_BYTES);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j)
            EXPECT_EQ(Alpha(image, 12, i, j), 3u) << i << "," << j;
    // The block to its right: left corners 1/4, right ones 0.
    const uint32_t right[4] = {3, 2, 1, 0};
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j)
            EXPECT_EQ(Alpha(image, 13, i, j), right[j]) << i << "," << j;
    // The diagonal block below-left: only its top-right corner, at 1/4.
    EXPECT_EQ(Alpha(image, 16, 0, 3), 2u);  // floor(15 x 3/16)
    EXPECT_EQ(Alpha(image, 16, 0, 0), 0u);
    EXPECT_EQ(Alpha(image, 16, 3, 3), 0u);  // floor(15 x 3/64)
    // Two cells away: zero bits, colour bits too.
    for (uint32_t b : {0u, 4u, 20u, 24u})
        for (uint32_t k = 0; k < GM_MAP_DXT3_BLOCK_BYTES; ++k)
            EXPECT_EQ(image[b * GM_MAP_DXT3_BLOCK_BYTES + k], 0u) << b;
}

// The packed blocks of a patchy exploration, edges of the grid included,
// decode in PIL to the alpha an independent blend of the cells gives.
TEST_F(GmMapVisTest, SatelliteAlphaDecodesToTheBlendOfTheCells) {
    const uint32_t gw = 12, gh = 10;
    Grid(gw, gh);
    std::vector<std::string> rows(gh, std::string(gw, '0'));
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < gh; ++y)
        for (uint32_t x = 0; x < gw; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The first column and last row fully, to reach the grid's edges.
            if ((seed >> 16) % 3 == 0 || x == 0 || y == gh - 1) {
                Explore(x, y);
                rows[y][x] = '1';
            }
        }
    // The whole grid: 48 x 40 texels, and a part that starts inside it.
    struct Part {
        uint32_t left, top, width, height;
    } parts[] = {{0, 0, 48, 40}, {16, 8, 32, 32}};
    for (const Part& part : parts) {
        CGmMapExploredWindow explored(part.left / 4, part.top / 4, (part.left + part.width) / 4,
                                      (part.top + part.height) / 4, gw, gh);
        const std::vector<uint8_t> image =
            GmMapBuildSatelliteAlpha(explored, part.left, part.top, part.width, part.height);
        char dds[] = "/tmp/gmmapvisXXXXXX";
        const int fd = mkstemp(dds);
        ASSERT_GE(fd, 0);
        close(fd);
        {
            std::ofstream out(dds, std::ios::binary);
            uint32_t header[32] = {};
            header[0] = 0x20534444;  // "DDS "
            header[1] = 124;
            header[2] = 0x1007 | 0x80000;
            header[3] = part.height;
            header[4] = part.width;
            header[5] = (uint32_t)image.size();
            header[19] = 32;
            header[20] = 4;           // a four-character code
            header[21] = 0x33545844;  // "DXT3"
            header[27] = 0x1000;
            out.write(reinterpret_cast<const char*>(header), sizeof(header));
            out.write(reinterpret_cast<const char*>(image.data()), (std::streamsize)image.size());
        }
        const std::string grid = std::string(dds) + ".txt";
        {
            std::ofstream out(grid);
            out << part.left << " " << part.top << " " << gw << " " << gh << "\n";
            for (const std::string& row : rows)
                out << row << "\n";
        }
        const std::string command = std::string(TQ_PYTHON3) + " " + TQ_SOURCE_DIR +
                                    "/ui/game/map/tests/gmmapvis_oracle.py " + dds + " " + grid;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        char line[256] = {};
        const bool read = fgets(line, sizeof(line), pipe) != nullptr;
        pclose(pipe);
        std::remove(dds);
        std::remove(grid.c_str());
        ASSERT_TRUE(read);
        EXPECT_EQ(std::string(line), "ok\n") << part.left << "," << part.top;
    }
}

// A change lands as power-of-two block rectangles inside each tile it
// touches, moved back where they would run past the tile.
TEST_F(GmMapVisTest, ChangesRewritePowerOfTwoBlocksPerTile) {
    struct Case {
        const char* name;
        uint32_t x0, y0, x1, y1;
        std::vector<GmMapSatelliteUpdate> want;
    } cases[] = {
        {"inside one tile, lowered to the block", 10, 6, 30, 18, {{0, 0, 8, 4, 32, 16}}},
        // 12 texels left of the seam: 16, moved back to end at the edge.
        {"across the tiles' seam", 500, 100, 530, 110,
         {{0, 0, 496, 100, 16, 16}, {1, 0, 0, 100, 32, 16}}},
        {"past the image: clipped", 1000, 1000, 5000, 5000, {{1, 1, 480, 480, 32, 32}}},
        {"whole image", 0, 0, 1024, 1024,
         {{0, 0, 0, 0, 512, 512}, {1, 0, 0, 0, 512, 512}, {0, 1, 0, 0, 512, 512}, {1, 1, 0, 0, 512, 512}}},
        {"empty", 40, 40, 40, 90, {}},
        {"outside", 2000, 0, 3000, 10, {}},
    };
    for (const Case& c : cases) {
        const std::vector<GmMapSatelliteUpdate> got = GmMapSatelliteUpdates(512, 2, 2, c.x0, c.y0, c.x1, c.y1);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const GmMapSatelliteUpdate& g = got[i];
            const GmMapSatelliteUpdate& w = c.want[i];
            EXPECT_EQ(std::vector<uint32_t>({g.tileX, g.tileY, g.x, g.y, g.width, g.height}),
                      std::vector<uint32_t>({w.tileX, w.tileY, w.x, w.y, w.width, w.height}))
                << c.name << " " << i;
        }
    }
}

// A chunk's 256 quads lie on their cells (y negated), sample the image in
// sixteenths and carry their cells' corner visibility.
TEST_F(GmMapVisTest, ChunkGeometryCarriesTheCornersOfItsCells) {
    Grid(32, 32);
    Explore(16, 16);  // the first cell of chunk (1, 1)
    GmMapChunkGeometry g;
    GmMapBuildChunkGeometry(1, 1, 32, 32, &g);
    ASSERT_EQ(g.vertices.size(), 16u * 16 * 4);
    ASSERT_EQ(g.indices.size(), 16u * 16 * 6);
    const GmMapChunkVertex& tl = g.vertices[0];
    EXPECT_EQ(tl.x, 512.0f);
    EXPECT_EQ(tl.y, -512.0f);
    EXPECT_EQ(tl.u, 0.0f);
    const GmMapChunkVertex& br = g.vertices[3];
    EXPECT_EQ(br.x, 544.0f);
    EXPECT_EQ(br.y, -544.0f);
    EXPECT_EQ(br.u, 1.0f / 16);
    EXPECT_EQ(br.v, 1.0f / 16);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(g.vertices[k].visU, 0.25f) << k;
        EXPECT_EQ(g.vertices[k].visV, g.vertices[k].visU);
    }
    // Quad (0, 1): its left corners share the explored cell.
    EXPECT_EQ(g.vertices[4].visU, 0.25f);
    EXPECT_EQ(g.vertices[5].visU, 0.0f);
    // The last quad's bottom-right vertex.
    const GmMapChunkVertex& last = g.vertices.back();
    EXPECT_EQ(last.x, 1024.0f);
    EXPECT_EQ(last.y, -1024.0f);
    EXPECT_EQ(last.visU, 0.0f);
    EXPECT_EQ(std::vector<uint16_t>(g.indices.begin(), g.indices.begin() + 6),
              (std::vector<uint16_t>{0, 3, 2, 0, 1, 3}));
    EXPECT_EQ(g.indices.back(), 16u * 16 * 4 - 1);
}

}  // namespace
