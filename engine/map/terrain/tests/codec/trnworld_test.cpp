// The world map's terrain (tools/worldlib/terrainwriter.py, written apart
// from the client): its Stripped chunk converts to exactly the writer's
// Bloated one, which imports with the writer's heights and shadows.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/byteio.h"
#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"

namespace {

// Runs the Python terrain writer once for the suite, holds its three output files in static byte
// vectors and checks the client's terrain code against them. One test converts the Stripped bytes
// and compares the result with the Bloated ones; the other imports the Bloated bytes and compares
// heights, shine and shadows. Both tests only read the shared vectors, so neither depends on the
// other having run.
std::vector<uint8_t> WorldSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TrnWorld : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's folder.
        std::string folder = testing::TempDir() + "trn_world-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        // The single quotes keep a path with spaces as one argument in the shell.
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/tools/worldlib/terrainwriter.py' '" +
                              folder + "/s' '" + folder + "/b' '" + folder + "/h'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_stripped = WorldSlurp(folder + "/s");
        s_bloated = WorldSlurp(folder + "/b");
        s_heights = WorldSlurp(folder + "/h");
        std::filesystem::remove_all(folder);
    }
    static inline std::vector<uint8_t> s_stripped, s_bloated, s_heights;
    // 6144 units a side: 96 for each of the 64 columns the import must give.
    const MathRect m_rect = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
};

TEST_F(TrnWorld, StrippedConvertsToTheWritersBloatedChunk) {
    ASSERT_FALSE(s_stripped.empty());
    TArray<uint8_t> out;
    ASSERT_TRUE(TrnBloat(m_rect, (uint32_t)s_stripped.size(), s_stripped.data(), TrnNoProgress(), &out));
    std::vector<uint8_t> converted(out.Ptr(), out.Term());
    // Equal sizes come first, since the loop indexes both vectors by the converted one's length.
    ASSERT_EQ(converted.size(), s_bloated.size());
    for (size_t i = 0; i < converted.size(); ++i)
        ASSERT_EQ(converted[i], s_bloated[i]) << "at byte " << i;
}

TEST_F(TrnWorld, TheBloatedChunkImportsWithHillsCliffAndShadow) {
    TerrainInstance* trn =
        TrnImport(m_rect, 0, (uint32_t)s_bloated.size(), s_bloated.data(), u"", TrnNoProgress());
    ASSERT_TRUE(trn);
    ASSERT_EQ(trn->dims.x, 64u);
    // One 4-byte float per sample, row by row: 16384 bytes, so the loop's last read, at offset
    // 16380, stays inside.
    ASSERT_EQ(s_heights.size(), 64u * 64 * 4);
    float lowest = 0, highest = 0;
    for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t c = 0; c < 64; ++c) {
            // Reinterprets the stored bits as a float, so the comparison below is exact, without
            // tolerance.
            float h = std::bit_cast<float>(ByteLoadU32(s_heights.data() + 4 * (r * 64 + c)));
            ASSERT_EQ(trn->mapMgr.heights.At(c, r), h) << c << "," << r;
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    }
    // Hills rise (z falls) and the cliff drops 260 units from one column to the next.
    EXPECT_LT(lowest, -250.0f);
    // Up is negative z: a difference below -200 puts column 41 more than 200 units above column
    // 38.
    EXPECT_LT(trn->mapMgr.heights.At(41, 10) - trn->mapMgr.heights.At(38, 10), -200.0f);
    EXPECT_EQ(trn->mapMgr.GetTileCount(), 3u);
    // The low ground between the hills shines: a part of the samples, none
    // on the hills.
    ASSERT_TRUE(trn->textureMgr.hasShiny);
    EXPECT_EQ(trn->textureMgr.shiny.shinyHeight, 4.0f);
    EXPECT_EQ(trn->textureMgr.shiny.shinyStrength, 0.5f);
    uint32_t low = 0;
    for (uint32_t r = 0; r < 64; ++r)
        for (uint32_t c = 0; c < 64; ++c)
            low += -trn->mapMgr.heights.At(c, r) < 4.0f ? 1 : 0;
    // Of 4096 samples, 410 to 3275 may lie less than 4 units up, the shiny height checked above.
    EXPECT_GT(low, 64u * 64 / 10);
    EXPECT_LT(low, 64u * 64 * 4 / 5);
    EXPECT_GT(-trn->mapMgr.heights.At(18, 20), 100.0f);
    std::vector<uint8_t> image(TRN_SHADOW_IMAGE_BYTES);
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 2; ++cx) {
            ASSERT_TRUE(TrnMapDecodeShadow(&trn->mapMgr.shadows, {cx, cy}, image.data()));
            uint32_t set = 0;
            for (uint8_t b : image)
                set += (uint32_t)std::popcount(b);
            // Only chunk (1, 0) holds shadow, 9216 set bits; the count checks the amount, not the
            // bits' places.
            EXPECT_EQ(set, cx == 1 && cy == 0 ? 24u * 8 * 6 * 8 : 0u) << cx << "," << cy;
        }
    }
    TrnDestroy(trn);
}

}  // namespace
