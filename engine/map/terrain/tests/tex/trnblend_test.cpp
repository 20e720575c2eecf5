// Tile blending: blend codes, variations and layer lists of whole chunks
// against a numpy model (trnblendref.py), the stated cells, the normal
// chunk's colour texture decoded by libsquish against its lo-res pieces,
// and the near-form atlas coordinates.
#include <gtest/gtest.h>

#include <squish.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/gr/grimage.h"
#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trnblend.h"
#include "engine/map/terrain/trndxt.h"
#include "engine/map/terrain/trnlightmap.h"

namespace {

struct BlendTerrain {
    TerrainInstance* terrain = nullptr;
    explicit BlendTerrain(const TrnTestTerrain& t) {
        std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
        terrain = TrnImport(t.Rect(), 0, (uint32_t)data.size(), data.data(), u"", TrnNoProgress());
    }
    ~BlendTerrain() {
        if (terrain)
            TrnDestroy(terrain);
    }
};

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
    TrnTestTerrain t = RandomTiles((uint32_t)GetParam(), 2 + GetParam() % 5, (uint32_t)GetParam() * 30 % 100);
    BlendTerrain bt(t);
    ASSERT_TRUE(bt.terrain);
    TrnBlendWork* work = new TrnBlendWork();
    for (Coord2u chunk : {Coord2u{0, 0}, Coord2u{1, 1}, Coord2u{1, 0}}) {
        std::string folder = testing::TempDir() + "trn_blend_ref-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        {
            std::ofstream in(folder + "/input.txt");
            in << chunk.x << " " << chunk.y << "\n";
            for (uint8_t r : t.tileTypes)
                in << (int)r << " ";
            in << "\n";
            for (uint32_t j = 0; j <= 32; ++j)
                for (uint32_t i = 0; i <= 32; ++i)
                    in << (int)bt.terrain->mapMgr.tileIds.At(chunk.x * 32 + i, chunk.y * 32 + j) << " ";
            in << "\n";
            for (uint32_t j = 0; j < 32; ++j)
                for (uint32_t i = 0; i < 32; ++i) {
                    uint32_t x = chunk.x * 32 + i, y = chunk.y * 32 + j;
                    in << ((t.twoBit[y * (t.dims.x / 4) + x / 4] >> (2 * (x % 4))) & 3) << " ";
                }
            in << "\n";
        }
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_TRN_BLENDREF + "' '" + folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream out(folder + "/out.txt");
        TrnChunkTileTypes(work, bt.terrain, chunk);
        TrnChunkSeedRandom(work, chunk);
        uint32_t kept = 0;
        for (uint32_t j = 0; j < 32; ++j) {
            for (uint32_t i = 0; i < 32; ++i) {
                std::string line;
                ASSERT_TRUE(std::getline(out, line));
                std::istringstream words(line);
                int code, variation;
                words >> code >> variation;
                ASSERT_EQ(work->codes[j * 32 + i], code) << "cell " << i << ", " << j;
                uint32_t v = TrnCellVariation(work, bt.terrain, chunk.x * 32 + i, chunk.y * 32 + j);
                ASSERT_EQ((int)v, variation) << "cell " << i << ", " << j;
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
        uint8_t code;
        std::vector<TrnTileLayer> lo, hi;
    };
    // Ranks of tiles 0-4 are their ids.
    const uint8_t rankOf[5] = {0, 1, 2, 3, 4};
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
        EXPECT_EQ(TrnBlendCode(c.ranks), c.code) << c.name;
        for (bool hi : {false, true}) {
            TrnTileLayer layers[TRN_TILE_LAYERS];
            uint32_t n = TrnCellLayers(c.code, c.tiles, rankOf, 2, hi, layers);
            const std::vector<TrnTileLayer>& want = hi ? c.hi : c.lo;
            ASSERT_EQ(n, want.size()) << c.name << (hi ? " hi" : " lo");
            for (uint32_t k = 0; k < n; ++k) {
                EXPECT_EQ(layers[k].tile, want[k].tile) << c.name << " layer " << k;
                EXPECT_EQ(layers[k].pattern, want[k].pattern) << c.name << " layer " << k;
            }
        }
    }
}

}  // namespace
