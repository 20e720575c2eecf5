// Tile blending: blend codes, variations and layer lists of whole chunks
// against a numpy model (trnblendref.py), the stated cells, the normal
// chunk's colour texture decoded by libsquish against its lo-res pieces,
// and the near-form atlas coordinates.
#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trnblend.h"
#include "engine/map/terrain/trndxt.h"
#include "engine/map/terrain/trnlightmap.h"

namespace {

// Holds one imported terrain for the length of a test and destroys it on scope exit. A failed
// import leaves the pointer null, so each test that reads the terrain asserts on it first.
struct BlendTerrain {
    TerrainInstance* terrain = nullptr;
    // The records are joined into a buffer that dies with this constructor, so the import must not
    // leave the terrain pointing into it.
    explicit BlendTerrain(const TrnTestTerrain& t) {
        std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
        terrain = TrnImport(t.Rect(), 0, (uint32_t)data.size(), data.data(), u"", TrnNoProgress());
    }
    ~BlendTerrain() {
        if (terrain)
            TrnDestroy(terrain);
    }
};

// Builds a 64 x 64 tile map that depends only on its arguments: the same seed gives the same map
// on every run. variantShare is the chance in percent that a tile gets a non-zero two-bit value; 0
// leaves them all zero.
TrnTestTerrain RandomTiles(uint32_t seed, uint32_t tiles, uint32_t variantShare) {
    TrnTestTerrain t;
    t.dims = {64, 64};
    t.Fill([](uint32_t, uint32_t) { return 0.0f; });
    std::mt19937 rng(seed);
    t.tileTypes.resize(tiles);
    t.surfaceClasses.assign(tiles, 4);
    for (uint8_t& r : t.tileTypes)
        r = (uint8_t)(rng() % 4);  // ties on purpose
    // Patches of tiles, so that cells see one to four of them.
    for (uint32_t r = 0; r < t.dims.y; ++r)
        for (uint32_t c = 0; c < t.dims.x; ++c)
            t.tileIds[r * t.dims.x + c] = (uint8_t)(rng() % 3 ? (c / 3 + r / 5) % tiles : rng() % tiles);
    // Four tiles share a byte, the first in the lowest bits: value 3 for k = 2 is stored as 3 << 4
    // = 0x30.
    for (uint8_t& b : t.twoBit) {
        b = 0;
        for (uint32_t k = 0; k < 4; ++k)
            if (rng() % 100 < variantShare)
                b |= (uint8_t)((1 + rng() % 3) << (2 * k));
    }
    return t;
}

class TrnBlendModel : public testing::TestWithParam<int> {};

TEST_P(TrnBlendModel, CodesVariationsAndLayersEqualTheNumpyModel) {
    // Seeds 1 to 4 give 3, 4, 5 and 6 tiles, with 30, 60, 90 and 20 percent of them varied.
    TrnTestTerrain t = RandomTiles((uint32_t)GetParam(), 2 + GetParam() % 5, (uint32_t)GetParam() * 30 % 100);
    BlendTerrain bt(t);
    ASSERT_TRUE(bt.terrain);
    // One work object serves all three chunks, so anything left from one chunk has to be
    // overwritten when the next is set up.
    TrnBlendWork* work = new TrnBlendWork();
    // The map is 2 x 2 chunks of 32 cells. The chunks with x = 1 or y = 1 also read corner 64, one
    // past the tiles that RandomTiles filled in.
    for (Coord2u chunk : {Coord2u{0, 0}, Coord2u{1, 1}, Coord2u{1, 0}}) {
        // The process id keeps test processes that run at the same time out of each other's files.
        std::string folder = testing::TempDir() + "trn_blend_ref-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        {
            // The inner braces close this stream before the model starts; text still in its buffer
            // would otherwise be missing from the file. The order is chunk, tile ranks, corner
            // tiles, two-bit values, and the model has to read it the same way.
            std::ofstream in(folder + "/input.txt");
            in << chunk.x << " " << chunk.y << "\n";
            for (uint8_t r : t.tileTypes)
                in << (int)r << " ";
            in << "\n";
            // A cell blends the tiles at its four corners, so 32 cells a side need 33 corners a
            // side.
            for (uint32_t j = 0; j <= 32; ++j)
                for (uint32_t i = 0; i <= 32; ++i)
                    in << (int)bt.terrain->mapMgr.tileIds.At(chunk.x * 32 + i, chunk.y * 32 + j) << " ";
            in << "\n";
            for (uint32_t j = 0; j < 32; ++j)
                for (uint32_t i = 0; i < 32; ++i) {
                    // Rows are 64 / 4 = 16 bytes. Cell (37, 2) is in byte 2 * 16 + 9 = 41, and as
                    // 37 % 4 = 1 it takes bits 2 and 3.
                    uint32_t x = chunk.x * 32 + i, y = chunk.y * 32 + j;
                    in << ((t.twoBit[y * (t.dims.x / 4) + x / 4] >> (2 * (x % 4))) & 3) << " ";
                }
            in << "\n";
        }
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_TRN_BLENDREF + "' '" + folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream out(folder + "/out.txt");
        // The codes of the whole chunk are computed up front, then the random sequence is started.
        // TrnCellVariation draws from that sequence, so the loops below must ask for each cell
        // once, row by row, or every later variation shifts.
        TrnChunkTileTypes(work, bt.terrain, chunk);
        TrnChunkSeedRandom(work, chunk);
        uint32_t kept = 0;
        for (uint32_t j = 0; j < 32; ++j) {
            for (uint32_t i = 0; i < 32; ++i) {
                // The model writes one line a cell: code, variation, then for lo and again for hi
                // a layer count followed by that many tile and pattern pairs.
                std::string line;
                ASSERT_TRUE(std::getline(out, line));
                std::istringstream words(line);
                int code, variation;
                words >> code >> variation;
                ASSERT_EQ(work->codes[j * 32 + i], code) << "cell " << i << ", " << j;
                uint32_t v = TrnCellVariation(work, bt.terrain, chunk.x * 32 + i, chunk.y * 32 + j);
                ASSERT_EQ((int)v, variation) << "cell " << i << ", " << j;
                // Corner order used throughout: 0 is the cell's own position, 1 is one step in x,
                // 2 one step in y, 3 both.
                uint8_t tiles[4] = {bt.terrain->mapMgr.tileIds.At(chunk.x * 32 + i, chunk.y * 32 + j),
                                    bt.terrain->mapMgr.tileIds.At(chunk.x * 32 + i + 1, chunk.y * 32 + j),
                                    bt.terrain->mapMgr.tileIds.At(chunk.x * 32 + i, chunk.y * 32 + j + 1),
                                    bt.terrain->mapMgr.tileIds.At(chunk.x * 32 + i + 1, chunk.y * 32 + j + 1)};
                for (bool hi : {false, true}) {
                    int n;
                    words >> n;
                    TrnTileLayer layers[TRN_TILE_LAYERS];
                    uint32_t count = TrnCellLayers((uint8_t)code, tiles, t.tileTypes.data(), v, hi, layers);
                    ASSERT_EQ((int)count, n) << "cell " << i << ", " << j << (hi ? " hi" : " lo");
                    // Counts the layer lists of full length, so that the check after the loops can
                    // tell whether the random map reached that case at all.
                    kept += n == 3;
                    for (int k = 0; k < n; ++k) {
                        int tile, pattern;
                        words >> tile >> pattern;
                        EXPECT_EQ((int)layers[k].tile, tile) << "cell " << i << ", " << j << " layer " << k;
                        EXPECT_EQ((int)layers[k].pattern, pattern) << "cell " << i << ", " << j << " layer " << k;
                    }
                }
            }
        }
        // Without a single three-layer list, the comparisons above would pass while leaving the
        // longest lists untried.
        EXPECT_GT(kept, 0u);
        std::filesystem::remove_all(folder);
    }
    delete work;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrnBlendModel, testing::Values(1, 2, 3, 4));

TEST(TrnBlendCells, StatedCells) {
    struct Case {
        const char* name;
        uint32_t ranks[4];
        uint8_t tiles[4];
        // Two bits for each place in the order, lowest rank first, holding the corner found there.
        // Ranks 0, 1, 0, 0 give corners 0, 2, 3, 1. Equal ranks need not keep corner order: 0, 1,
        // 1, 0 gives 0, 3, 2, 1, but 0, 1, 1, 2 gives 0, 1, 2, 3.
        uint8_t code;
        std::vector<TrnTileLayer> lo, hi;
    };
    // Ranks of tiles 0-4 are their ids.
    const uint8_t rankOf[5] = {0, 1, 2, 3, 4};
    // Above the base, a lo pattern here is a mask with bit k for corner k: corner 1 is 2, corners
    // 1 and 2 are 6, corner 3 is 8. A hi layer for corner 1 is pattern 1 and for corner 2 is
    // 0x8001, so corners 1 and 2 together take two layers, which is why corner 3 finds no room in
    // the last case.
    const Case cases[] = {
        {"one tile", {0, 0, 0, 0}, {2, 2, 2, 2}, 0xE4, {{2, 5}}, {{2, 2}}},
        {"corner 1 higher", {0, 1, 0, 0}, {0, 1, 0, 0}, 0 | 2 << 2 | 3 << 4 | 1 << 6, {{0, 5}, {1, 2}}, {{0, 2}, {1, 1}}},
        {"corners 1 and 2 higher", {0, 1, 1, 0}, {0, 1, 1, 0}, 0 | 3 << 2 | 2 << 4 | 1 << 6, {{0, 5}, {1, 6}},
         {{0, 2}, {1, 0x8001}, {1, 1}}},
        // Four ranks need four layers: the first three are kept.
        {"four ranks", {3, 2, 1, 0}, {3, 2, 1, 0}, 3 | 2 << 2 | 1 << 4 | 0 << 6, {{0, 5}, {1, 4}, {2, 2}},
         {{0, 2}, {1, 0x8001}, {2, 1}}},
        // One two-pattern group and another group: three of four.
        {"two-pattern group then one", {0, 1, 1, 2}, {0, 1, 1, 2}, 0 | 1 << 2 | 2 << 4 | 3 << 6, {{0, 5}, {1, 6}, {2, 8}},
         {{0, 2}, {1, 0x8001}, {1, 1}}},
    };
    for (const Case& c : cases) {
        // The code is checked here and then passed on from the table, so an error in TrnBlendCode
        // does not also upset the layer checks.
        EXPECT_EQ(TrnBlendCode(c.ranks), c.code) << c.name;
        for (bool hi : {false, true}) {
            TrnTileLayer layers[TRN_TILE_LAYERS];
            uint32_t n = TrnCellLayers(c.code, c.tiles, rankOf, 2, hi, layers);
            const std::vector<TrnTileLayer>& want = hi ? c.hi : c.lo;
            // Has to stop the test on a mismatch, because the loop below indexes want up to n.
            ASSERT_EQ(n, want.size()) << c.name << (hi ? " hi" : " lo");
            for (uint32_t k = 0; k < n; ++k) {
                EXPECT_EQ(layers[k].tile, want[k].tile) << c.name << " layer " << k;
                EXPECT_EQ(layers[k].pattern, want[k].pattern) << c.name << " layer " << k;
            }
        }
    }
}

// RGB of a DXT block's texel t, through libsquish.
void SquishTexels(const uint8_t* block, int flags, float out[16][3]) {
    uint8_t rgba[64];
    squish::Decompress(rgba, block, flags);
    for (uint32_t t = 0; t < 16; ++t)
        for (uint32_t c = 0; c < 3; ++c)
            out[t][c] = rgba[4 * t + c];
}
void SquishAlpha(const uint8_t* block, float out[16]) {
    // DXT3 stores four bits of alpha a texel, which decode to multiples of 17, so the result runs
    // from exactly 0 to exactly 1.
    uint8_t rgba[64];
    squish::Decompress(rgba, block, squish::kDxt3);
    for (uint32_t t = 0; t < 16; ++t)
        out[t] = rgba[4 * t + 3] / 255.0f;
}

// The parameter is the finest level the job composes. The fixture owns a folder for the tile
// files, which TearDown removes even when an assertion ends the test early.
class TrnBlendColour : public testing::TestWithParam<uint32_t> {
protected:
    std::string folder = testing::TempDir() + "trn_blend_tiles-" + std::to_string(getpid());
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Smooth tiles (a few colours a tile, whole blocks opaque or clear), so
    // that a blend of them is a fair task for a four-colour block.
    std::u16string Tile(uint32_t seed) {
        // 256 x 256 texels are 64 x 64 blocks of 16 bytes: eight of alpha, two 16-bit colours,
        // then two index bits a texel.
        Coord2u dims = {256, 256};
        uint8_t** bits = GrImageAlloc(GR_FMT_DXT3, &dims, 1, nullptr);
        std::mt19937 rng(seed);
        uint16_t colours[2] = {(uint16_t)rng(), (uint16_t)rng()};
        for (uint32_t b = 0; b < 64 * 64; ++b) {
            uint8_t* block = bits[0] + 16 * b;
            uint32_t x = b % 64, y = b / 64;
            // Alpha changes in patches of 5 x 3 blocks, one patch in three being clear. The seed
            // shifts the patches, so the three tiles are not clear in the same places.
            ByteStoreU64(block, ((x / 5 + y / 3 + seed) % 3) ? ~0ull : 0);
            ByteStoreU16(block + 8, colours[0]);
            ByteStoreU16(block + 10, colours[1]);
            // Index 1 in all sixteen texels or index 0 in all of them: each block is flat, and
            // neighbours alternate between the two colours.
            ByteStoreU32(block + 12, (x + y) % 2 ? 0x55555555 : 0);
        }
        TArray<uint8_t> out;
        EXPECT_TRUE(GrImageWriteMemory(&out, u"dds", bits, nullptr, GR_FMT_DXT3, &dims, 1));
        GrImageFree(bits);
        std::string path = folder + "/tile" + std::to_string(seed) + ".dds";
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its name is returned for loading.
        std::ofstream(path, std::ios::binary).write((const char*)out.Ptr(), out.Count());
        return std::u16string(path.begin(), path.end());
    }
};

TEST_P(TrnBlendColour, ComposedBlocksShowTheirLayers) {
    const uint32_t level = GetParam();
    TrnTestTerrain t = RandomTiles(9, 3, 40);
    BlendTerrain bt(t);
    ASSERT_TRUE(bt.terrain);
    std::u16string names[3] = {Tile(1), Tile(2), Tile(3)};
    const char16_t* list[3] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    TrnTileSet set;
    TrnTileSetInit(&set);
    TrnTileSetLoadList(&set, 3, list);
    TrnBlendWork* work = new TrnBlendWork();
    TrnColourJob job = {{1, 0}, level, 0, TRN_TEX_PHASE_COLOUR};
    uint32_t steps = 0;
    while (job.phase == TRN_TEX_PHASE_COLOUR) {
        // One unit short of a step's price: the call must return 0 and leave the job where it was.
        // The next call, with exactly 1000, then does one step and uses up the budget.
        int32_t shortBudget = 999;
        ASSERT_EQ(TrnTexColourStep(work, bt.terrain, &set, &job, &shortBudget), 0u);
        int32_t budget = 1000;
        ASSERT_EQ(TrnTexColourStep(work, bt.terrain, &set, &job, &budget), 1u);
        EXPECT_EQ(budget, 0);
        ++steps;
    }
    // Steps for each level, finest first. A job composes its own level and all coarser ones up to
    // 3: 43 steps from level 0, 3 from level 2 and 1 from level 3.
    const uint32_t stepsOfLevel[4] = {32, 8, 2, 1};
    uint32_t wantSteps = 0;
    for (uint32_t b = level; b < 4; ++b)
        wantSteps += stepsOfLevel[b];
    EXPECT_EQ(steps, wantSteps);
    EXPECT_EQ(job.phase, TRN_TEX_PHASE_MIPS);
    int32_t budget = 265;
    ASSERT_EQ(TrnTexColourMips(work, &job, &budget), 1u);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(job.phase, TRN_TEX_PHASE_INSTALL);

    // Replay the variations and compare every composed level with the
    // layers' pieces blended in floating point.
    const uint8_t* ranks = bt.terrain->mapMgr.tileTypes.Ptr();
    for (uint32_t b = level; b < 4; ++b) {
        // The codes are still in work from the composing steps, but the random sequence has moved
        // on. It restarts for each level because a cell has the same variation at every level.
        TrnChunkSeedRandom(work, job.chunk);
        // n is the blocks along a cell's side and wide the blocks in a row of the chunk. At level
        // 2 they are 2 and 64, for 32 cells.
        uint32_t n = 8 >> b, wide = (1024 >> b) / 4;
        double error = 0;
        uint32_t texels = 0;
        for (uint32_t j = 0; j < 32; ++j) {
            for (uint32_t i = 0; i < 32; ++i) {
                uint32_t x = 32 + i, y = j;
                uint8_t tiles[4] = {bt.terrain->mapMgr.tileIds.At(x, y), bt.terrain->mapMgr.tileIds.At(x + 1, y),
                                    bt.terrain->mapMgr.tileIds.At(x, y + 1),
                                    bt.terrain->mapMgr.tileIds.At(x + 1, y + 1)};
                uint32_t v = TrnCellVariation(work, bt.terrain, x, y);
                TrnTileLayer layers[TRN_TILE_LAYERS];
                uint32_t count = TrnCellLayers(work->codes[j * 32 + i], tiles, ranks, v, false, layers);
                for (uint32_t by = 0; by < n; ++by) {
                    for (uint32_t bx = 0; bx < n; ++bx) {
                        float want[16][3], layer[16][3], alpha[16], got[16][3];
                        for (uint32_t k = 0; k < count; ++k) {
                            const uint8_t* piece =
                                set.list[layers[k].tile]->loRes[b] + TrnTilePieceBlock(b, layers[k].pattern, bx, by);
                            // The base layer decodes straight into want and its alpha is ignored,
                            // since nothing lies under it. Later layers are mixed over the result
                            // in list order.
                            SquishTexels(piece, squish::kDxt3, k ? layer : want);
                            SquishAlpha(piece, alpha);
                            for (uint32_t t = 0; k && t < 16; ++t)
                                for (uint32_t c = 0; c < 3; ++c)
                                    want[t][c] = alpha[t] * layer[t][c] + (1 - alpha[t]) * want[t][c];
                        }
                        // Buffer entry 0 is the job's own level, hence b - level. At level 2, cell
                        // (3, 1) with bx = 1 and by = 0 is block 2 * 64 + 7 = 135.
                        const uint8_t* out =
                            work->m_loResBuffer[b - level] + ((n * j + by) * wide + n * i + bx) * TRN_DXT1_BLOCK_BYTES;
                        SquishTexels(out, squish::kDxt1, got);
                        for (uint32_t t = 0; t < 16; ++t) {
                            for (uint32_t c = 0; c < 3; ++c) {
                                float d = std::abs(got[t][c] - want[t][c]);
                                error += d;
                                // Counts colour channels, three for each texel, so the quotient
                                // checked below is a mean error per channel.
                                ++texels;
                                // A mean over the chunk could hide a few wrong blocks. Cells with
                                // one layer involve no blending, so they are held to an exact
                                // match.
                                if (count == 1) {
                                    ASSERT_LE(d, 0.0f) << "a base-only block is its piece, cell " << i << "," << j;
                                }
                            }
                        }
                    }
                }
            }
        }
        // A four-colour block cannot hold every blend of two tiles' colours
        // (level 0 pieces, from filtered tile levels, have the most); a
        // wrong piece, layer or order shows as about twice these.
        const double bound[4] = {13, 8, 7, 4};
        EXPECT_LT(error / texels, bound[b]) << "level " << b;
    }
    // Each mip texel is near the mean of the four above it.
    uint32_t side = 1024 >> level;
    // Entries 0 to 3 - level were composed, so the first one made by averaging is 4 - level. It is
    // 64 texels wide whatever the level, and the loop ends at 4 texels, a single block.
    for (uint32_t lv = 4 - level; (side >> lv) >= 4; ++lv) {
        uint32_t w = side >> lv, above = w * 2;
        double error = 0;
        for (uint32_t y = 0; y < w; y += 4) {
            for (uint32_t x = 0; x < w; x += 4) {
                float got[16][3];
                SquishTexels(work->m_loResBuffer[lv] + ((y / 4) * (w / 4) + x / 4) * 8, squish::kDxt1, got);
                for (uint32_t t = 0; t < 16; ++t) {
                    // Doubling a texel's position gives the top left of its 2 x 2 group in the
                    // level above. The group can fall in any block there, so each source texel
                    // looks up its own.
                    uint32_t tx = 2 * (x + t % 4), ty = 2 * (y + t / 4);
                    float sum[3] = {};
                    for (uint32_t k = 0; k < 4; ++k) {
                        uint32_t sx = tx + k % 2, sy = ty + k / 2;
                        float src[16][3];
                        SquishTexels(work->m_loResBuffer[lv - 1] + ((sy / 4) * (above / 4) + sx / 4) * 8, squish::kDxt1,
                                     src);
                        for (uint32_t c = 0; c < 3; ++c)
                            sum[c] += src[(sy % 4) * 4 + sx % 4][c] / 4;
                    }
                    for (uint32_t c = 0; c < 3; ++c)
                        error += std::abs(got[t][c] - sum[c]);
                }
            }
        }
        EXPECT_LT(error / (w * w * 3), 11.0) << "mip " << lv;
    }
    // The job stops before its install phase, so the finished buffer is still held by work and the
    // test frees it.
    GrImageFree(work->m_loResBuffer);
    work->m_loResBuffer = nullptr;
    delete work;
    TrnTileTexturesDestroy(&set);
}

// Level 0 composes all four levels, level 3 only one and averages the rest.
INSTANTIATE_TEST_SUITE_P(Levels, TrnBlendColour, testing::Values(0u, 2u, 3u));

TEST(TrnBlendColourDeathTest, ABufferStillPending) {
    TrnTestTerrain t = RandomTiles(2, 2, 0);
    BlendTerrain bt(t);
    TrnTileSet set;
    TrnTileSetInit(&set);
    TrnBlendWork work;
    // Only the pointer's being non-null matters: the step has to stop on its check before it
    // touches the buffer, the empty tile set or the terrain.
    uint8_t* pending[1] = {nullptr};
    work.m_loResBuffer = pending;
    TrnColourJob job = {{0, 0}, 3, 0, TRN_TEX_PHASE_COLOUR};
    int32_t budget = 1000;
    EXPECT_DEATH(TrnTexColourStep(&work, bt.terrain, &set, &job, &budget), "!m_loResBuffer");
    // The death happens in a child process, so here work still points at the local array and must
    // let go of it.
    work.m_loResBuffer = nullptr;
    TrnTileTexturesDestroy(&set);
}

TEST(TrnBlendNear, AtlasCoordinatesOfTheLayers) {
    TrnTileSet set;
    TrnTileSetInit(&set);
    TrnTileSetLoadList(&set, 0, nullptr);
    TrnAtlasReset(&set, 4);  // 8 slots, 4 x 2
    // Adds two tiles without files. They take atlas slots in the order of the calls, so list[1]
    // starts at u = 0.25 and list[2] at u = 0.5.
    for (uint32_t k = 0; k < 2; ++k) {
        TrnTileTexture* record = TrnTileTextureSolidWhite();
        set.list.Add(record);
        set.byName.Add(record, k + 100);
        TrnAtlasAddTile(&set, record);
    }
    // list[0] is the solid tile of the empty list, in slot 1 of the old
    // atlas; list[1] and list[2] sit in slots 1 and 2 of this one.
    set.list[0]->slotU = 0.75f;
    set.list[0]->slotV = 0.5f;
    const uint8_t ranks[3] = {0, 1, 2};
    const uint8_t tiles[4] = {0, 1, 0, 0};  // corner 1 higher: base, pattern 1
    TrnNearVertex v[4] = {};
    TrnNearVertex* vs[4] = {&v[0], &v[1], &v[2], &v[3]};
    // Rank of the tile at each corner, which must agree with ranks[tiles[k]].
    uint32_t ranksOf[4] = {0, 1, 0, 0};
    TrnCellTileCoords(&set, ranks, tiles, TrnBlendCode(ranksOf), 3, vs);
    // du and dv are one texel of a 1024 x 512 atlas. A window starting at 8.5 or 136.5 and 111
    // texels long ends at 119.5 or 247.5, so it stays 8.5 texels inside its 128-texel quadrant on
    // both sides.
    const float du = 1.0f / 1024, dv = 1.0f / 512, w = 111 * du, h = 111 * dv;
    // Set 0: tile 0, quadrant 3 window at (136.5, 136.5) texels.
    float a = 0.75f + 136.5f * du, b = 0.5f + 136.5f * dv;
    float want0[4][2] = {{a, b}, {a + w, b}, {a, b + h}, {a + w, b + h}};
    // Set 1: tile 1 in slot 1 (u 0.25), quadrant 1.
    float c = 0.25f + 136.5f * du, d = 8.5f * dv;
    float want1[4][2] = {{c, d}, {c + w, d}, {c, d + h}, {c + w, d + h}};
    // Set 2: the clear tile's centre, one texel of extent.
    float e = 0.125f, f = 0.25f;
    // The cell has only two layers, but the third set is still written. It points at texel (128,
    // 128) of slot 0, so sampling it adds nothing.
    float want2[4][2] = {{e, f}, {e + du, f}, {e, f + dv}, {e + du, f + dv}};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].tile[0][0], want0[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[0][1], want0[k][1]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[1][0], want1[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[1][1], want1[k][1]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[2][0], want2[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[2][1], want2[k][1]) << k;
    }
    // Corners 1 and 2 higher (mask 6): patterns 1 turned, then 1: the
    // turned window's corners come in reverse order.
    const uint8_t tiles6[4] = {0, 2, 2, 0};
    uint32_t ranks6[4] = {0, 2, 2, 0};
    // Reuses the vertices of the first cell, so sets 1 and 2 must be overwritten in full. Tile 2
    // sits in slot 2, which puts its window at u = 0.5 plus 136.5 texels.
    TrnCellTileCoords(&set, ranks, tiles6, TrnBlendCode(ranks6), 0, vs);
    float g = 0.5f + 136.5f * du, k8 = 8.5f * dv;
    float quad[4][2] = {{g, k8}, {g + w, k8}, {g, k8 + h}, {g + w, k8 + h}};
    for (uint32_t k = 0; k < 4; ++k) {
        // Both layers use the same window of the same tile. Reading it as 3 - k is a half turn,
        // which moves the shape drawn for corner 1 to corner 2.
        EXPECT_FLOAT_EQ(v[k].tile[1][0], quad[3 - k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[1][1], quad[3 - k][1]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[2][0], quad[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].tile[2][1], quad[k][1]) << k;
    }
    TrnTileTexturesDestroy(&set);
}

}  // namespace
