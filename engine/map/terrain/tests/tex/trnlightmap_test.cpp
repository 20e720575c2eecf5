// Chunk light maps: every texel of every level against a numpy model of the
// corner planes and shadow weights (trnlightref.py), the packed DXT5 chain
// decoded by libsquish against the model's means, and the stated cases.
#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trndxt.h"
#include "engine/map/terrain/trnlightmap.h"

namespace {

// The vectors start zeroed, so a fresh set means no shadow bit, no wholly shadowed cell and black
// corners. The intensity grid is 33 by 33 because 32 cells a side have 33 corners a side, and
// corner (i, j) is at j * 33 + i.
struct LightInputs {
    std::vector<uint8_t> intensity = std::vector<uint8_t>(33 * 33);
    std::vector<uint8_t> shadow = std::vector<uint8_t>(TRN_SHADOW_IMAGE_BYTES);
    std::vector<uint8_t> cells = std::vector<uint8_t>(TRN_SHADOW_CELL_BYTES);
};

// A file that can't be opened gives an empty vector rather than an error, so the callers' size
// checks are what catch a missing one.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the script
// started afterwards finds complete files.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// Runs the job's steps with a budget that covers each, as the work loop would.
uint8_t** RunLightTask(const LightInputs& in, uint32_t level, bool nearChunk, std::vector<uint8_t>* buffer,
                       std::vector<uint8_t>* levelValues) {
    // The last two fields matter later: the colour is the same 16-bit value twice, which the model
    // test looks for in the packed blocks, and the light map must be null when the pack step
    // begins.
    TrnLightJob job = {level, 0, TRN_TEX_PHASE_LIGHT, nearChunk, in.intensity.data(), in.shadow.data(),
                       in.cells.data(), buffer->data(), 0x84108410u, nullptr};
    uint32_t rowsSteps = 0;
    while (job.step < TRN_LIGHT_STEP_PACK) {
        // 100 is below the cheapest rows step (125 at level 3), so the step has to return 0 and
        // leave the budget as it was.
        int32_t shortBudget = 100;
        EXPECT_EQ(TrnTexLightStep(&job, &shortBudget), 0u);
        EXPECT_EQ(shortBudget, 100);
        int32_t budget = 1000;
        EXPECT_EQ(TrnTexLightStep(&job, &budget), 1u);
        // The charge is capped at 1000, or levels 0 and 1, with costs of 1500 and 1300, could
        // never run. At level 2 a cost of 210 leaves 790.
        EXPECT_EQ(budget, 1000 - std::min(TrnLightRowsCost(level), 1000));
        ++rowsSteps;
    }
    EXPECT_EQ(rowsSteps, level == 0 ? 2u : 1u);
    uint32_t side = 256 >> level;
    // Copied before the pack step runs, so the comparison sees just what the rows steps wrote.
    levelValues->assign(buffer->begin(), buffer->begin() + side * side);
    int32_t budget = 1000;
    EXPECT_EQ(TrnTexLightStep(&job, &budget), 1u);
    EXPECT_EQ(budget, 1000 - TrnLightPackCost(level));
    EXPECT_EQ(job.step, 0u);
    // Packing resets the step and picks the next phase: a near chunk goes straight to install,
    // another still needs its colour.
    EXPECT_EQ(job.phase, nearChunk ? TRN_TEX_PHASE_INSTALL : TRN_TEX_PHASE_COLOUR);
    // The packed chain passes to the caller, who releases it with GrImageFree.
    return job.m_lightMap;
}

class TrnLightModel : public testing::TestWithParam<int> {};

TEST_P(TrnLightModel, TexelsAndMipsEqualTheNumpyModel) {
    // Seeded from the parameter alone, so a failing case repeats with the same inputs.
    std::mt19937 rng((uint32_t)GetParam());
    LightInputs in;
    for (uint8_t& v : in.intensity)
        v = (uint8_t)rng();
    // Shadow densities from none to most, and a few cells wholly shadowed.
    uint32_t density = (uint32_t)GetParam() * 37 % 100;
    // Seeds 1, 2 and 3 give densities of 37, 74 and 11 per cent. Bits run from the high end of
    // each byte: bit 10 is mask 0x20 of byte 1.
    for (uint32_t b = 0; b < TRN_SHADOW_IMAGE_BYTES * 8; ++b)
        if (rng() % 100 < density)
            in.shadow[b / 8] |= (uint8_t)(0x80 >> (b % 8));
    for (uint32_t c = 0; c < 1024; ++c)
        if (rng() % 29 == 0)
            in.cells[c / 8] |= (uint8_t)(0x80 >> (c % 8));

    // The process id and the seed keep runs in parallel from sharing a folder.
    std::string folder = testing::TempDir() + "trn_light_ref-" + std::to_string(getpid()) + "-" +
                         std::to_string(GetParam());
    std::filesystem::create_directories(folder);
    WriteAll(folder + "/intensity.bin", in.intensity);
    WriteAll(folder + "/shadow.bin", in.shadow);
    WriteAll(folder + "/cells.bin", in.cells);
    std::string command = std::string(TQ_PYTHON3) + " '" + TQ_TRN_LIGHTREF + "' '" + folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<uint8_t> buffer(TRN_LIGHT_BUFFER_BYTES);
    // One buffer serves all the levels, so a level must not depend on what the one before left in
    // it.
    for (uint32_t level = 0; level < TRN_LIGHT_LEVELS; ++level) {
        std::vector<uint8_t> want = ReadAll(folder + "/light" + std::to_string(level) + ".bin");
        std::vector<uint8_t> mips = ReadAll(folder + "/mips" + std::to_string(level) + ".bin");
        uint32_t side = 256 >> level;
        ASSERT_EQ(want.size(), side * side);
        std::vector<uint8_t> got;
        uint8_t** bits = RunLightTask(in, level, level == 0, &buffer, &got);
        for (uint32_t t = 0; t < side * side; ++t)
            ASSERT_EQ(got[t], want[t]) << "level " << level << " texel (" << t % side << ", " << t / side << ")";

        // Each packed level decodes to the model's values of that level.
        size_t mipOffset = 0;
        // Mip 0 is compared with the level's own values. The smaller mips come from the second
        // file, where they lie end to end.
        const uint8_t* values = want.data();
        for (uint32_t lv = 0; side >> lv; ++lv) {
            // Rounded up, so that mips 2 and 1 texels wide still have one block.
            uint32_t w = side >> lv, blocks = (w + 3) / 4;
            for (uint32_t by = 0; by < blocks; ++by) {
                for (uint32_t bx = 0; bx < blocks; ++bx) {
                    const uint8_t* block = bits[lv] + (by * blocks + bx) * TRN_DXT5_BLOCK_BYTES;
                    // In a DXT5 block bytes 8 to 11 are the two colour endpoints and 12 to 15 the
                    // colour indices. Zero indices make all 16 texels take the first endpoint, so
                    // the colour is flat and only alpha varies.
                    ASSERT_EQ(ByteLoadU32(block + 8), 0x84108410u);
                    ASSERT_EQ(ByteLoadU32(block + 12), 0u);
                    uint8_t rgba[64];
                    squish::Decompress(rgba, block, squish::kDxt5);
                    // With the first endpoint above the second, eight alphas lie in seven equal
                    // steps, so the nearest is at most half a step off, a fourteenth of the span.
                    // The 1 allows for rounding: endpoints 200 and 60 give 140 / 14 + 1 = 11.
                    int tolerance = (block[0] - block[1]) / 14 + 1;
                    // The bounds skip the part of a block that lies outside a mip narrower than
                    // four texels.
                    for (uint32_t r = 0; r < 4 && 4 * by + r < w; ++r) {
                        for (uint32_t c = 0; c < 4 && 4 * bx + c < w; ++c) {
                            int value = values[(4 * by + r) * w + 4 * bx + c];
                            // Alpha holds the darkness, not the light: a value of 200 is stored as
                            // about 55.
                            ASSERT_NEAR(rgba[4 * (4 * r + c) + 3], 255 - value, tolerance)
                                << "level " << level << " mip " << lv;
                        }
                    }
                }
            }
            if (w == 1)
                break;
            values = mips.data() + mipOffset;
            mipOffset += (w / 2) * (w / 2);
        }
        // Shows that the whole mip file was used. Level 3, 32 texels wide, needs 256 + 64 + 16 + 4
        // + 1 = 341 bytes.
        EXPECT_EQ(mipOffset, mips.size());
        GrImageFree(bits);
    }
    // A failed ASSERT returns before this, so the files of a mismatch stay on disk.
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrnLightModel, testing::Values(1, 2, 3));

// Each step refuses a budget one unit short of its cost (a rows step costs
// at most 1000) and otherwise charges that cost.
TEST(TrnLightSteps, CostsAtTheirStatedValues) {
    struct Case {
        uint32_t level;
        int32_t rows, pack;
    } cases[] = {{0, 1500, 1000}, {1, 1300, 601}, {2, 210, 151}, {3, 125, 38}};
    LightInputs in;
    std::vector<uint8_t> buffer(TRN_LIGHT_BUFFER_BYTES);
    for (const Case& c : cases) {
        TrnLightJob job = {c.level, 0, TRN_TEX_PHASE_LIGHT, false, in.intensity.data(), in.shadow.data(),
                           in.cells.data(), buffer.data(), 0, nullptr};
        // For level 0 this is 1000 instead of 1500, so 999 must be refused and 1000 accepted with
        // nothing left.
        int32_t asked = c.rows < 1000 ? c.rows : 1000;
        // A refused call must leave the job as it was, since the same job is offered again at once
        // with one unit more.
        while (job.step < TRN_LIGHT_STEP_PACK) {
            int32_t budget = asked - 1;
            EXPECT_EQ(TrnTexLightStep(&job, &budget), 0u) << c.level;
            EXPECT_EQ(budget, asked - 1) << c.level;
            budget = asked;
            EXPECT_EQ(TrnTexLightStep(&job, &budget), 1u) << c.level;
            EXPECT_EQ(budget, 0) << c.level;
        }
        int32_t budget = c.pack - 1;
        EXPECT_EQ(TrnTexLightStep(&job, &budget), 0u) << c.level;
        EXPECT_EQ(budget, c.pack - 1) << c.level;
        // The chain must not exist until the pack step has been paid for.
        EXPECT_FALSE(job.m_lightMap) << c.level;
        budget = c.pack;
        EXPECT_EQ(TrnTexLightStep(&job, &budget), 1u) << c.level;
        EXPECT_EQ(budget, 0) << c.level;
        ASSERT_TRUE(job.m_lightMap) << c.level;
        GrImageFree(job.m_lightMap);
    }
}

TEST(TrnLightCells, StatedCases) {
    LightInputs in;
    std::memset(in.intensity.data(), 200, in.intensity.size());
    std::vector<uint8_t> buffer(TRN_LIGHT_BUFFER_BYTES);
    // No shadow and equal corners: the corner value everywhere.
    for (uint32_t level = 0; level < TRN_LIGHT_LEVELS; ++level) {
        TrnLightCells(level, 0, 32, in.intensity.data(), in.shadow.data(), in.cells.data(), buffer.data());
        uint32_t side = 256 >> level;
        for (uint32_t t = 0; t < side * side; ++t)
            ASSERT_EQ(buffer[t], 200) << level;
    }
    // Cell (5, 2) wholly shadowed: 0 at every level.
    in.cells[2 * 4 + 0] = 0x80 >> 5;
    for (uint32_t level = 0; level < TRN_LIGHT_LEVELS; ++level) {
        TrnLightCells(level, 0, 32, in.intensity.data(), in.shadow.data(), in.cells.data(), buffer.data());
        // A cell is n texels wide: 8, 4, 2 and 1 from level 0 to 3. At level 0 cell (5, 2) covers
        // x 40 to 47 and y 16 to 23. Its flag is in byte 8 because a row of 32 cells takes 4
        // bytes.
        uint32_t n = 8 >> level, side = 256 >> level;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                ASSERT_EQ(buffer[y * side + x], x / n == 5 && y / n == 2 ? 0 : 200) << level;
    }
    // Clears the flag of cell (5, 2), so the next case has the shadow bit as its only source of
    // darkness.
    in.cells[8] = 0;
    // Level 0: one shadowed bit at texel (20, 9) darkens itself by 4/16 and
    // its neighbours by 2/16 (sides) or 1/16 (corners).
    uint32_t bx = 20 + 8, by = 9 + 8;
    // The shadow image is offset by 8 texels on both axes, so texel (20, 9) is bit (28, 17): byte
    // 3 of row 17, mask 0x08.
    in.shadow[by * TRN_SHADOW_ROW_BYTES + bx / 8] |= (uint8_t)(0x80 >> (bx % 8));
    TrnLightCells(0, 0, 32, in.intensity.data(), in.shadow.data(), in.cells.data(), buffer.data());
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            // The weights are 4 at the centre, 2 at the sides, 1 at the corners and 0 in the outer
            // ring. From 200 they leave 150, 175, 187 (187.5 cut down) and 200.
            int w = (std::abs(dx) > 1 || std::abs(dy) > 1) ? 0 : (2 - std::abs(dx)) * (2 - std::abs(dy));
            EXPECT_EQ(buffer[(9 + dy) * 256 + 20 + dx], (16 - w) * 200 / 16) << dx << "," << dy;
        }
    }
    // Corner planes at level 2 (n = 2): c00, (c00 + c10 + 1) / 2,
    // (c00 + c01 + 1) / 2, (c10 + c01 + 1) / 2.
    std::memset(in.shadow.data(), 0, in.shadow.size());
    // These are the four corners of cell (0, 0): c00 = 10, c10 = 21, c01 = 40 and c11 = 255. The
    // extreme c11 would show at once if it leaked into a texel that should not use it.
    in.intensity[0] = 10;
    in.intensity[1] = 21;
    in.intensity[33] = 40;
    in.intensity[34] = 255;
    TrnLightCells(2, 0, 1, in.intensity.data(), in.shadow.data(), in.cells.data(), buffer.data());
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(buffer[1], 16);
    // Rows are 64 texels wide at level 2, so 64 and 65 are the cell's second row: (10 + 40 + 1) /
    // 2 = 25 and (21 + 40 + 1) / 2 = 31.
    EXPECT_EQ(buffer[64], 25);
    EXPECT_EQ(buffer[65], 31);
    // At level 3 a cell is one texel, which takes c00 unblended.
    TrnLightCells(3, 0, 1, in.intensity.data(), in.shadow.data(), in.cells.data(), buffer.data());
    EXPECT_EQ(buffer[0], 10);
}

TEST(TrnLightJob, GathersTheChunkFromTheTerrain) {
    TrnTestTerrain t;
    t.Fill([](uint32_t, uint32_t) { return 0.0f; });
    // Marks chunk 1 alone, so finding the byte in the job proves that the right chunk's cells were
    // taken.
    t.shadows[1].cells[5] = 0x21;
    std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
    TerrainInstance* terrain = TrnImport(t.Rect(), 0, (uint32_t)data.size(), data.data(), u"", TrnNoProgress());
    ASSERT_TRUE(terrain);
    std::vector<uint8_t> intensity(33 * 33), buffer(TRN_LIGHT_BUFFER_BYTES);
    // Chunk (1, 0) starts at corner x = 32. Its last column, x = 64, is the terrain's far edge, so
    // the gathering must include it.
    TrnLightJob job = TrnLightJobForChunk(terrain, {1, 0}, 2, false, intensity.data(), buffer.data());
    for (uint32_t j = 0; j <= 32; ++j)
        for (uint32_t i = 0; i <= 32; ++i)
            ASSERT_EQ(intensity[j * 33 + i], terrain->mapMgr.intensity.At(32 + i, j)) << i << "," << j;
    EXPECT_EQ(job.fullShadowCells[5], 0x21);
    EXPECT_EQ(job.shadow, terrain->textureMgr.shadowBuffer);
    // The multiplication copies the 16-bit colour into both halves, one for each endpoint of a
    // block: 0x8410 becomes 0x84108410.
    EXPECT_EQ(job.colour, (uint32_t)t.colour * 0x10001u);
    EXPECT_EQ(job.step, 0u);
    EXPECT_EQ(job.phase, TRN_TEX_PHASE_LIGHT);

    // The chunk's installed light map, as a handle of its own.
    int32_t level = 7;
    // The coordinate is a cell, and 40 / 32 puts it in chunk (1, 0). The 7 set before shows that
    // the level is written even when no texture is returned.
    EXPECT_EQ(TrnGetChunkLightTexture(terrain, {40, 3}, &level), nullptr);
    EXPECT_EQ(level, 0);
    TerrainChunk* chunk = TrnChunkGetOrCreate(&terrain->chunkMgr, {1, 0});
    chunk->textureLevel = 2;
    // A chunk with a level but no texture reports the level and still returns null.
    EXPECT_EQ(TrnGetChunkLightTexture(terrain, {40, 3}, &level), nullptr);
    EXPECT_EQ(level, 2);
    Coord2u dims = {4, 4};
    uint8_t** bits = GrImageAlloc(19, &dims, 1, nullptr);
    // A single 4 by 4 level is one block of 16 bytes.
    std::memset(bits[0], 0, 16);
    HGrTexture texture = GrTextureCreate((const void* const*)bits, 19, &dims, 1, 0);
    GrImageFree(bits);
    ASSERT_TRUE(texture);
    // The test does not close this handle afterwards; it is left to the chunk. The handle returned
    // by the lookup below is separate and must be closed.
    TrnChunkSetTexture(chunk, texture);
    // (63, 31) is the last cell of chunk (1, 0), and x = 64 below is the first outside the
    // terrain.
    HGrTexture got = TrnGetChunkLightTexture(terrain, {63, 31}, &level);
    EXPECT_TRUE(got);
    EXPECT_EQ(level, 2);
    HandleClose(got);
    EXPECT_DEATH(TrnGetChunkLightTexture(terrain, {64, 0}, &level),
                 "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    TrnDestroy(terrain);
}

TEST(TrnLightCellsDeathTest, ProgrammingErrors) {
    std::vector<uint8_t> buffer(TRN_LIGHT_BUFFER_BYTES);
    // The other fields can stay null because the checks are expected to fire before the inputs are
    // read.
    TrnLightJob job = {};
    job.lightBuffer = buffer.data();
    job.step = 0x10001;
    int32_t budget = 1000;
    EXPECT_DEATH(TrnTexLightStep(&job, &budget), "No valid case for switch variable 'task->step'");
    job.step = TRN_LIGHT_STEP_PACK;
    // Any non-null pointer will do here, as the assertion stops the step before the pointer is
    // followed.
    job.m_lightMap = (uint8_t**)buffer.data();
    EXPECT_DEATH(TrnTexLightStep(&job, &budget), "!m_lightMap");
    EXPECT_DEATH(TrnLightRowsCost(4), "level < 4");
}

}  // namespace
