// The light task's body and the texture task's shadow phase over imported
// terrains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnintensity.h"
#include "tests/support/testlog.h"

namespace {

// Waves of up to 300 units, with everything right of column 40 moved by -900. On terrains wider
// than one chunk the step falls inside the second chunk column, so the light varies strongly there
// and not only at chunk borders.
TrnTestTerrain Hills(Coord2u dims) {
    TrnTestTerrain t;
    t.dims = dims;
    t.Fill([](uint32_t c, uint32_t r) {
        return (float)(300.0 * std::sin(c * 0.31) * std::cos(r * 0.17) + (c > 40 ? -900.0f : 0.0f));
    });
    return t;
}

// The whole terrain's intensity as the conversion computes it, with the
// border copies the paged grid keeps: (dims.x + 1) x (dims.y + 1), row-major.
std::vector<uint8_t> Expected(const TerrainInstance* trn) {
    Coord2u dims = trn->dims;
    // Just the dims.x x dims.y real samples go in; the border row and column are added after
    // lighting. The sun elevation is read from the terrain, so a test must set it before it calls
    // this.
    std::vector<float> rows((size_t)dims.x * dims.y);
    for (uint32_t r = 0; r < dims.y; ++r)
        for (uint32_t c = 0; c < dims.x; ++c)
            rows[r * dims.x + c] = trn->mapMgr.heights.At(c, r);
    std::vector<uint8_t> lit(rows.size());
    TrnIntensityRect(dims, TrnLightDirection(trn->textureMgr.sunElevation), rows.data(), lit.data());
    std::vector<uint8_t> out;
    // The last row and column repeat their neighbour. On a 64 x 32 terrain the entry (64, 32)
    // takes lit sample (63, 31), index 31 * 64 + 63 = 2047.
    for (uint32_t r = 0; r <= dims.y; ++r)
        for (uint32_t c = 0; c <= dims.x; ++c)
            out.push_back(lit[(r < dims.y ? r : r - 1) * dims.x + (c < dims.x ? c : c - 1)]);
    return out;
}

// Reads the intensities the terrain holds now, in the same size and order as Expected, so the two
// vectors compare directly.
std::vector<uint8_t> Held(const TerrainInstance* trn) {
    std::vector<uint8_t> out;
    for (uint32_t r = 0; r <= trn->dims.y; ++r)
        for (uint32_t c = 0; c <= trn->dims.x; ++c)
            out.push_back(trn->mapMgr.intensity.At(c, r));
    return out;
}

// The rectangle's far ends are exclusive and reach one sample past the chunk's 32: chunk (1, 0) is
// {32, 0, 65, 33}. Neighbouring chunks thus both write the row or column they share, and the
// outermost chunks write the border copies.
void LightChunk(TerrainInstance* trn, uint32_t cx, uint32_t cy) {
    TrnLightTaskStep(trn, {32 * cx, 32 * cy, 32 * cx + 33, 32 * cy + 33});
}

TEST(TrnLightStep, ChunksTogetherMatchTheWholeTerrain) {
    // Chunk borders must read their neighbours, and the terrain's edges
    // the centre sample, exactly as the conversion does for the whole map.
    for (Coord2u dims : {Coord2u{64, 32}, Coord2u{96, 64}, Coord2u{32, 32}}) {
        TrnTestTerrain t = Hills(dims);
        TerrainInstance* trn = TrnImportBloated(t);
        ASSERT_TRUE(trn);
        // Has to come before Expected, which takes the elevation from the terrain.
        TrnTexSetSunElevation(trn, 0.5f);
        std::vector<uint8_t> expect = Expected(trn);
        ASSERT_NE(Held(trn), expect);  // the fixture's own pattern is still there
        for (uint32_t cy = 0; cy < dims.y / 32; ++cy)
            for (uint32_t cx = 0; cx < dims.x / 32; ++cx)
                LightChunk(trn, cx, cy);
        EXPECT_EQ(Held(trn), expect) << dims.x << " x " << dims.y;
        TrnDestroy(trn);
    }
}

TEST(TrnLightStep, MatchesWhatTheConversionComputed) {
    // The conversion lights the whole map at once; lighting chunk by chunk
    // must give the same bytes, edges included.
    TrnTestTerrain t;
    t.dims = {64, 64};
    t.Fill([](uint32_t c, uint32_t r) { return (float)(((c * 37 + r * 11) % 29) * 8) - (c > 30 ? 300.0f : 0.0f); });
    std::vector<uint8_t> stripped = TrnJoin(TrnStrippedRecords(t, 90));
    TArray<uint8_t> bloated;
    ASSERT_TRUE(TrnBloat(t.Rect(), (uint32_t)stripped.size(), stripped.data(), TrnNoProgress(), &bloated));
    TerrainInstance* trn = TrnImport(t.Rect(), 0, bloated.Count(), bloated.Ptr(), u"", TrnNoProgress());
    ASSERT_TRUE(trn);
    // Taken straight after the import, before any light step, so these bytes are the conversion's
    // own.
    std::vector<uint8_t> converted = Held(trn);
    std::set<uint8_t> distinct(converted.begin(), converted.end());
    // A nearly uniform map would match too easily, so the comparison below counts only with a good
    // spread of values.
    ASSERT_GT(distinct.size(), 10u);
    // Overwrites every held sample, border copies included, so that one the steps fail to write
    // stands out instead of passing with the conversion's old byte.
    for (uint32_t r = 0; r <= 64; ++r)
        for (uint32_t c = 0; c <= 64; ++c)
            trn->mapMgr.intensity.At(c, r) = 0x5A;
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 2; ++cx)
            LightChunk(trn, cx, cy);
    EXPECT_EQ(Held(trn), converted);
    TrnDestroy(trn);
}

TEST(TrnLightStep, OnlyTheRectangleChanges) {
    TrnTestTerrain t = Hills({96, 64});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    // Lights all 3 x 2 chunks first, so the held intensities agree with the heights before any of
    // them change.
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 3; ++cx)
            LightChunk(trn, cx, cy);
    // Raise a block inside chunk (1, 0) and light that chunk alone.
    for (uint32_t r = 10; r < 20; ++r)
        for (uint32_t c = 40; c < 50; ++c)
            trn->mapMgr.heights.At(c, r) -= 500.0f;
    // Taken after the heights change but before the relight: it still shows the light of the old
    // heights, which is what samples outside the rectangle must keep.
    std::vector<uint8_t> before = Held(trn);
    LightChunk(trn, 1, 0);
    std::vector<uint8_t> after = Held(trn), expect = Expected(trn);
    uint32_t changed = 0;
    for (uint32_t r = 0; r <= 64; ++r) {
        for (uint32_t c = 0; c <= 96; ++c) {
            // A row holds 97 entries, the 96 samples and the border copy.
            size_t i = r * 97 + c;
            // Columns 32 to 64 and rows 0 to 32, the exact rectangle LightChunk passes for chunk
            // (1, 0).
            bool inside = c >= 32 && c < 65 && r < 33;
            ASSERT_EQ(after[i], inside ? expect[i] : before[i]) << c << ", " << r;
            changed += after[i] != before[i];
        }
    }
    // Without this the test would also pass if the relight did nothing visible. The changed block
    // has 10 x 10 = 100 samples, and more than 40 entries must differ.
    EXPECT_GT(changed, 40u);
    TrnDestroy(trn);
}

TEST(TrnLightStep, RectanglesAreClippedToTheTerrain) {
    TrnTestTerrain t = Hills({64, 32});
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    std::vector<uint8_t> before = Held(trn);
    // Column 64 is held only as a copy of column 63, so a rectangle that starts there covers no
    // real sample and must leave even the copy alone.
    TrnLightTaskStep(trn, {64, 0, 97, 33});  // wholly beyond the last column
    TrnLightTaskStep(trn, {5, 5, 5, 30});    // empty
    EXPECT_EQ(Held(trn), before);
    // Far ends at the largest uint32_t value must be cut to the terrain without wrapping; the
    // result is the whole map, border copies included.
    TrnLightTaskStep(trn, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF});
    EXPECT_EQ(Held(trn), Expected(trn));
    TrnDestroy(trn);
}

TEST(TrnLightStep, LevelGroundFollowsTheSun) {
    TrnTestTerrain t;
    t.Fill([](uint32_t, uint32_t) { return 250.0f; });
    TerrainInstance* trn = TrnImportBloated(t);
    ASSERT_TRUE(trn);
    // With no slope, one value must fill all 65 x 33 entries, edges too. It runs from 0 at
    // elevation 0 to 255 at half pi.
    const struct {
        float elevation;
        uint8_t intensity;
    } cases[] = {{0.6981317f, 251}, {0.0f, 0}, {1.5707964f, 255}};
    for (const auto& c : cases) {
        TrnTexSetSunElevation(trn, c.elevation);
        LightChunk(trn, 0, 0);
        LightChunk(trn, 1, 0);
        EXPECT_EQ(Held(trn), std::vector<uint8_t>(65 * 33, c.intensity)) << c.elevation;
    }
    TrnDestroy(trn);
}

// A 272 x 272 image with a few shadowed shapes and its run code.
struct ShadowImage {
    std::vector<uint8_t> image = std::vector<uint8_t>(TRN_SHADOW_IMAGE_BYTES, 0);
    std::vector<uint8_t> code;
    ShadowImage() {
        // Sets a block (columns 31 to 89, rows 101 to 139) and diagonal stripes three pixels wide,
        // which gives the encoder both long and short runs. Pixels are single bits, highest bit
        // first: x = 10 is bit 0x20 of the row's byte 1.
        for (uint32_t y = 0; y < TRN_SHADOW_SIDE; ++y)
            for (uint32_t x = 0; x < TRN_SHADOW_SIDE; ++x)
                if ((x > 30 && x < 90 && y > 100 && y < 140) || (x + y) % 97 < 3)
                    image[y * TRN_SHADOW_ROW_BYTES + x / 8] |= (uint8_t)(0x80 >> (x % 8));
        code.resize(TRN_SHADOW_IMAGE_BYTES * 2);
        uint32_t n = TrnShadowEncode(image.data(), TRN_SHADOW_SIDE, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_SIDE,
                                     code.data(), (uint32_t)code.size());
        // Checked before the resize, which would otherwise pad the code with zeros if the encoder
        // reported more than the buffer holds.
        EXPECT_LE(n, code.size());
        code.resize(n);
    }
};

struct ShadowTerrain {
    ShadowImage shadow;
    TerrainInstance* trn = nullptr;
    // Chunk 0 gets a good code, chunk 1 `second`.
    explicit ShadowTerrain(const std::vector<uint8_t>& second) {
        TrnTestTerrain t;
        t.Fill([](uint32_t, uint32_t) { return 0.0f; });
        t.shadows[0].code = shadow.code;
        t.shadows[1].code = second;
        trn = TrnImportBloated(t);
        // A constructor cannot use the ASSERT macros, since they return from the function, so each
        // test asserts trn itself before going on.
        EXPECT_TRUE(trn);
    }
    ~ShadowTerrain() { TrnDestroy(trn); }

    // A texture task at its shadow phase for chunk x, its chunk present.
    TrnTask* Queue(uint32_t x) {
        TrnChunkGetOrCreate(&trn->chunkMgr, {x, 0});
        TrnTaskAdd(&trn->taskMgr, TASK_TEXTURE, 1, {x, 0});
        // The head is the task just added only while the queue was empty, so call this once per
        // fixture.
        TrnTask* task = TrnTaskHead(&trn->taskMgr, TASK_TEXTURE);
        task->phase = 1;
        // Any nonzero value would do: it lets a test see that the finished phase sets extra back
        // to 0.
        task->extra = 77;
        return task;
    }
    std::vector<uint8_t> Buffer() const {
        return std::vector<uint8_t>(trn->textureMgr.shadowBuffer,
                                    trn->textureMgr.shadowBuffer + TRN_SHADOW_IMAGE_BYTES);
    }
};

TEST(TrnTexShadowStep, DecodesTheChunksImageWhenTheBudgetCoversIt) {
    ShadowTerrain s({});
    ASSERT_TRUE(s.trn);
    TrnTask* task = s.Queue(0);
    // One unit short of the cost: the step must answer 0 and leave the budget, the phase and the
    // buffer as they were.
    int32_t budget = TRN_SHADOW_STEP_COST - 1;
    EXPECT_EQ(TrnTexShadowStep(s.trn, &budget), 0u);
    EXPECT_EQ(budget, TRN_SHADOW_STEP_COST - 1);
    EXPECT_EQ(task->phase, 1u);
    EXPECT_EQ(s.Buffer(), std::vector<uint8_t>(TRN_SHADOW_IMAGE_BYTES, 0));

    // Five units over: the step takes exactly its cost, leaves 5 and moves the task on to phase 2.
    budget = TRN_SHADOW_STEP_COST + 5;
    EXPECT_EQ(TrnTexShadowStep(s.trn, &budget), 1u);
    EXPECT_EQ(budget, 5);
    EXPECT_EQ(task->phase, 2u);
    EXPECT_EQ(task->extra, 0u);
    EXPECT_EQ(s.Buffer(), s.shadow.image);
}

TEST(TrnTexShadowStep, AChunkWithoutAGoodCodeIsUnshadowed) {
    // A missing code is normal and logs nothing; a broken one logs a single failure. Either way
    // the image ends all zero and the task advances, so bad data cannot hold up the queue.
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        int logged;
    } cases[] = {
        {"no code", {}, 0},
        {"code ends inside a row", {0x12, 0x34}, 1},
        {"run crosses a row's end", std::vector<uint8_t>(64, 0xFF), 1},
    };
    for (const auto& c : cases) {
        ShadowTerrain s(c.code);
        ASSERT_TRUE(s.trn);
        // Dirties the buffer so that the zeros expected below must have been written by the step.
        std::memset(s.trn->textureMgr.shadowBuffer, 0xA5, TRN_SHADOW_IMAGE_BYTES);
        TrnTask* task = s.Queue(1);
        LogCapture log;
        int32_t budget = 1000;
        EXPECT_EQ(TrnTexShadowStep(s.trn, &budget), 1u) << c.name;
        EXPECT_EQ(task->phase, 2u) << c.name;
        EXPECT_EQ(s.Buffer(), std::vector<uint8_t>(TRN_SHADOW_IMAGE_BYTES, 0)) << c.name;
        EXPECT_EQ(LogCapture::Count("2:Shadow decompression failure"), c.logged) << c.name;
        // The total must match as well, so no other message may slip in beside the expected one.
        EXPECT_EQ((int)s_logged.size(), c.logged) << c.name;
    }
}

TEST(TrnTexShadowStepDeathTest, NeedsItsTaskAndChunk) {
    ShadowTerrain s({});
    ASSERT_TRUE(s.trn);
    int32_t budget = 1000;
    EXPECT_DEATH(TrnTexShadowStep(s.trn, &budget), "task");
    // Now the task exists, at the shadow phase, but its chunk has no record, so the step gets past
    // the first check and stops at the second. EXPECT_DEATH runs its statement in a child process,
    // which leaves this terrain usable.
    TrnTaskAdd(&s.trn->taskMgr, TASK_TEXTURE, 1, {0, 0});
    TrnTaskHead(&s.trn->taskMgr, TASK_TEXTURE)->phase = 1;
    EXPECT_DEATH(TrnTexShadowStep(s.trn, &budget), "chunk");
}

}  // namespace
