// The displayed-mesh altitude and the lookups: each answer against brute
// force over the triangles the terrain displays (from its own modeling) or
// the samples, at random points and in a table of edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/rtl/handle.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trnquery.h"

namespace {

// Highest point of the displayed surface within the disk, and of the
// samples of every box the query may answer whole (all four corners inside:
// its highest sample stands for it).
double BruteMeshAltitude(TerrainInstance* t, const std::vector<TrnTri>& tris, float x, float y, float r) {
    double best = INFINITY;
    for (const TrnTri& tri : tris)
        best = std::fmin(best, TrnTriDiskMinZ(tri, x, y, r));
    const TrnGridRect& a = t->update.active;
    for (uint32_t cy = a.y0; cy < a.y1; ++cy) {
        for (uint32_t cx = a.x0; cx < a.x1; ++cx) {
            TerrainChunk* chunk = TrnChunkGet(&t->chunkMgr, {cx, cy});
            if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
                continue;
            for (uint32_t b = 1; b < TRN_BOXES; ++b) {
                if (!TrnBoxIsSplit(chunk->activeBoxMap, (b - 1) / 4))
                    continue;
                const TrnTableBox& box = g_trnBoxes[b];
                bool covered = true;
                for (uint32_t k = 0; k < 4; ++k) {
                    Coord3f p = TrnSamplePoint(t, 32 * cx + box.x + (k & 1) * box.size,
                                               32 * cy + box.y + (k >> 1) * box.size);
                    covered = covered && (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) < r * r;
                }
                if (!covered)
                    continue;
                for (uint32_t j = 0; j <= box.size; ++j)
                    for (uint32_t i = 0; i <= box.size; ++i)
                        best = std::fmin(best, TrnH(t, 32 * cx + box.x + i, 32 * cy + box.y + j));
            }
        }
    }
    return best;
}

struct MeshCase {
    const char* name;
    uint32_t quality;
    uint32_t release;  // 1: chunk (1, 1)'s record is dropped, its cells stand in
};

class TrnMeshAltitudeTest : public ::testing::TestWithParam<MeshCase> {};

TEST_P(TrnMeshAltitudeTest, EqualsBruteForceOverTheDisplayedMesh) {
    const MeshCase& mc = GetParam();
    uint32_t quality = TrnPrefGet(TRN_PREF_TEX_QUALITY);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, mc.quality);
    TerrainInstance* t = TrnHillTerrain(4, 4, 3);
    TrnPrefApply(t);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    if (mc.release)
        TrnReleaseRect(t, {1, 1, 2, 2});
    std::vector<TrnTri> tris = TrnDisplayedTriangles(t);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> px(t->mapRect.x0 - 50, t->mapRect.x1 + 50),
        py(t->mapRect.y0 - 50, t->mapRect.y1 + 50), small(0.0f, 60.0f), large(60.0f, 700.0f);
    for (int i = 0; i < 400; ++i) {
        float x = px(rng), y = py(rng), r = i % 2 ? small(rng) : large(rng);
        float altitude = 12345;
        uint32_t found = TrnQueryMeshAltitude(t, {x, y, r}, &altitude);
        double expected = BruteMeshAltitude(t, tris, x, y, r > 1 ? r : 1);
        if (expected == INFINITY) {
            EXPECT_EQ(found, 0u) << i;
            EXPECT_EQ(altitude, 0.0f);
            continue;
        }
        ASSERT_EQ(found, 1u) << mc.name << " " << i << " at " << x << ", " << y << " r " << r;
        EXPECT_NEAR(altitude, expected, 0.02 + 1e-4 * std::fabs(expected)) << mc.name << " " << i;
    }
    TrnDestroy(t);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, quality);
}

INSTANTIATE_TEST_SUITE_P(Forms, TrnMeshAltitudeTest,
                         ::testing::Values(MeshCase{"near form near the eye", 2, 0},
                                           MeshCase{"full detail without near form", 0, 0},
                                           MeshCase{"a slot without record", 2, 1}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(TrnMeshAltitude, EdgeCases) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 5, TRN_LOAD_FLOOR);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    std::vector<TrnTri> tris = TrnDisplayedTriangles(t);
    Coord3f s = TrnSamplePoint(t, 40, 20);
    float a0, a1;
    // Radius 0 is radius 1.
    EXPECT_EQ(TrnQueryMeshAltitude(t, {s.x, s.y, 0.0f}, &a0), 1u);
    EXPECT_EQ(TrnQueryMeshAltitude(t, {s.x, s.y, 1.0f}, &a1), 1u);
    EXPECT_EQ(a0, a1);
    // Wholly west of the map: nothing, altitude 0.
    EXPECT_EQ(TrnQueryMeshAltitude(t, {t->mapRect.x0 - 500, s.y, 100}, &a0), 0u);
    EXPECT_EQ(a0, 0.0f);
    // A disk that is not a number touches nothing, whether its centre or
    // its radius is.
    EXPECT_EQ(TrnQueryMeshAltitude(t, {NAN, s.y, 10}, &a0), 0u);
    a0 = 1;
    EXPECT_EQ(TrnQueryMeshAltitude(t, {s.x, s.y, NAN}, &a0), 0u);
    EXPECT_EQ(a0, 0.0f);
    EXPECT_EQ(TrnQueryMeshAltitude(t, {s.x, s.y, INFINITY}, &a0), 0u);
    // A disk over the whole map covers boxes whole: they count as found.
    EXPECT_EQ(TrnQueryMeshAltitude(t, {t->mapRect.x0 + 3072, t->mapRect.y1 - 3072, 1e5f}, &a0), 1u);
    EXPECT_NEAR(a0, std::fmin(0.0, BruteMeshAltitude(t, tris, t->mapRect.x0 + 3072, t->mapRect.y1 - 3072, 1e5f)),
                0.02);
    EXPECT_DEATH(TrnQueryMeshAltitude(t, {s.x, s.y, -1}, &a0), "circle.radius >= 0");
    TrnDestroy(t);

    // On a floor terrain ground below z = 0 stands on the floor.
    TerrainInstance* low = TrnCreate({0, 0, 3072, 3072}, TRN_LOAD_FLOOR);
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 32; ++c)
            low->mapMgr.heights.At(c, r) = 250.0f;
    TrnBuildAround(low, {1536, 1536});
    EXPECT_EQ(TrnQueryMeshAltitude(low, {1536, 1536, 30}, &a0), 1u);
    EXPECT_EQ(a0, 0.0f);
    TrnDestroy(low);
}

// The mesh query builds what it reads: after the camera's first report,
// with no work run yet (and updates paused), the chunks come up triangulated.
TEST(TrnMeshAltitude, TriangulatesTheChunksItReads) {
    TerrainInstance* t = TrnHillTerrain(4, 4, 9);
    Coord2f at = TrnChunkCentre(t, 1, 1);
    TrnUpdate(t, {at.x, at.y, -2000}, {at.x, at.y, 0}, 0);
    // One small run takes the first camera's boost; the far chunk waits.
    TrnRunTasks(t, 1);
    TrnEnableUpdates(t, 0);
    TerrainChunk* chunk = TrnChunkGet(&t->chunkMgr, {3, 3});
    ASSERT_TRUE(chunk);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    Coord2f far = TrnChunkCentre(t, 3, 3);
    float altitude;
    EXPECT_EQ(TrnQueryMeshAltitude(t, {far.x + 100, far.y - 40, 50}, &altitude), 1u);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    // Paused before, paused after: the work loop runs nothing.
    EXPECT_TRUE(t->update.flags & TRN_UPDATE_PAUSED);
    TrnRequestRetexture(t, {0, 0, 4, 4}, TRN_REQUEST_LIGHT);
    uint32_t queued = t->taskMgr.total;
    EXPECT_EQ(TrnRunTasks(t, TRN_BUDGET_FLUSH), 0u);
    EXPECT_EQ(t->taskMgr.total, queued);
    TrnEnableUpdates(t, 1);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    std::vector<TrnTri> tris = TrnDisplayedTriangles(t);
    EXPECT_EQ(TrnQueryMeshAltitude(t, {far.x + 100, far.y - 40, 50}, &altitude), 1u);
    EXPECT_NEAR(altitude, BruteMeshAltitude(t, tris, far.x + 100, far.y - 40, 50), 0.02);
    TrnDestroy(t);
}

TEST(TrnQuerySample, EdgesOfTheGrid) {
    TerrainInstance* t = TrnHillTerrain(2, 1, 1);
    const MathRect& m = t->mapRect;
    struct Case {
        float x, y;
        uint32_t found, c, r;
    } cases[] = {
        {m.x0 - 47, m.y1 + 47, 1, 0, 0},
        {m.x0 - 49, m.y1, 0, 0, 0},
        {m.x0, m.y1 + 49, 0, 0, 0},
        {m.x0 + 96 * 10 + 47, m.y1 - 96 * 3 - 49, 1, 10, 4},
        {m.x0 + 96 * 64 + 47, m.y1 - 96 * 32 - 47, 1, 64, 32},
        {m.x0 + 96 * 64 + 48, m.y1, 0, 0, 0},
        {NAN, m.y1, 0, 0, 0},
        {m.x0, INFINITY, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Coord2u s = {99, 99};
        EXPECT_EQ(TrnQuerySample(t, {c.x, c.y}, &s), c.found) << c.x << ", " << c.y;
        if (c.found) {
            EXPECT_EQ(s.x, c.c);
            EXPECT_EQ(s.y, c.r);
        }
    }
    EXPECT_DEATH(TrnQuerySample(t, {0, 0}, nullptr), "coord");
    TrnDestroy(t);
}

TEST(TrnQueryVertexRect, RecentredClippedAligned) {
    TerrainInstance* t = TrnCreate({0, 0, 96 * 64, 96 * 64}, 0);
    struct Case {
        MathRect world;
        uint32_t alignment, found;
        TrnGridRect v;
        Coord2u centre, size;
    } cases[] = {
        // 4 cells wide around (960, 960): samples 8..12 by rows 52..56.
        {{770, 770, 1154, 1154}, 1, 1, {8, 52, 13, 57}, {10, 54}, {5, 5}},
        {{770, 770, 1154, 1154}, 4, 1, {8, 52, 16, 60}, {10, 54}, {5, 5}},
        // Over the right edge: alignment 1 may reach dims + 1, 4 stops at dims.
        {{6000, 3000, 6300, 3200}, 1, 1, {62, 31, 65, 34}, {64, 32}, {5, 3}},
        {{6000, 3000, 6300, 3200}, 4, 1, {60, 28, 64, 36}, {64, 32}, {5, 3}},
        // Wholly off the map.
        {{-900, -900, -500, -500}, 1, 0, {0, 0, 0, 0}, {0, 0}, {5, 5}},
        // Far wider than the map: all of it; the size counts past the
        // rounding's range.
        {{-1e9f, -1e9f, 1e9f, 1e9f}, 1, 1, {0, 0, 65, 65}, {0, 64}, {20833335, 20833335}},
        // Not a number, infinite, or too wide for a float: nothing.
        {{NAN, 0, 10, 10}, 1, 0, {0, 0, 0, 0}, {0, 0}, {0, 0}},
        {{-INFINITY, -INFINITY, INFINITY, INFINITY}, 4, 0, {0, 0, 0, 0}, {0, 0}, {0, 0}},
        {{-3e38f, 0, 3e38f, 10}, 1, 0, {0, 0, 0, 0}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        TrnGridRect v = {9, 9, 9, 9};
        Coord2u centre, size;
        EXPECT_EQ(TrnQueryVertexRect(t, c.world, c.alignment, &v, &centre, &size), c.found);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
        if (!c.found)
            continue;
        EXPECT_EQ(v.x0, c.v.x0);
        EXPECT_EQ(v.y0, c.v.y0);
        EXPECT_EQ(v.x1, c.v.x1);
        EXPECT_EQ(v.y1, c.v.y1);
        EXPECT_EQ(centre.x, c.centre.x);
        EXPECT_EQ(centre.y, c.centre.y);
    }
    TrnGridRect all;
    TrnGetVertexRect(&all, t);
    EXPECT_EQ(all.x1, 65u);
    EXPECT_EQ(all.y1, 65u);
    TrnGridRect v;
    EXPECT_DEATH(TrnQueryVertexRect(t, {0, 0, 10, 10}, 3, &v, nullptr, nullptr), "MathBitCount");
    EXPECT_DEATH(TrnQueryVertexRect(t, {10, 0, 0, 10}, 1, &v, nullptr, nullptr), "worldRect.x1 >= worldRect.x0");
    EXPECT_DEATH(TrnQueryVertexRect(t, {0, 0, 10, 10}, 1, nullptr, nullptr, nullptr), "vertexRect");
    TrnDestroy(t);
}

TEST(TrnQueryElementSize, ChunkAndCell) {
    Coord2f s;
    EXPECT_EQ(TrnQueryElementSize(&s, 0)->x, 3072.0f);
    EXPECT_EQ(TrnQueryElementSize(&s, 1)->y, 96.0f);
    EXPECT_DEATH(TrnQueryElementSize(&s, 2), "element");
}

// A light map whose texels are fully dark (alpha 255) in the chunk's left
// half, at mip level 2 only: the query must read that level.
HGrTexture s_dark;
int32_t s_level;
Coord2u s_asked;
HGrTexture DarkLeftHalf(TerrainInstance*, Coord2u sample, int32_t* level) {
    s_asked = sample;
    *level = s_level;
    return s_dark ? (HGrTexture)HandleDuplicate(s_dark) : nullptr;
}

TEST(TrnQueryTextureAlpha, ReadsTheChunksLightMap) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 2);
    Coord2f in = {t->mapRect.x0 + 3072 + 300, t->mapRect.y1 - 3072 - 1000};
    // Not built, no light maps yet: never dark.
    EXPECT_EQ(TrnQueryTextureAlpha(t, in), 0u);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    EXPECT_EQ(TrnQueryTextureAlpha(t, in), 0u);
    // DXT5 levels of 64, 32, 16 texels a side (4 x 4 blocks of 16 bytes,
    // the two alpha end points first); level 2 is dark on its left half.
    auto level = [](uint32_t side, bool darkLeft) {
        uint32_t blocks = side / 4;
        std::vector<uint8_t> bytes(blocks * blocks * 16, 0);
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks / 2 && darkLeft; ++bx)
                bytes[(by * blocks + bx) * 16] = bytes[(by * blocks + bx) * 16 + 1] = 255;
        return bytes;
    };
    std::vector<uint8_t> l0 = level(64, false), l1 = level(32, false), l2 = level(16, true);
    const void* bits[3] = {l0.data(), l1.data(), l2.data()};
    Coord2u dims = {64, 64};
    s_dark = GrTextureCreate(bits, GR_FMT_DXT5, &dims, 3, 0);
    ASSERT_TRUE(s_dark);
    TrnSetLightTextureSource(DarkLeftHalf);
    s_level = 0;
    EXPECT_EQ(TrnQueryTextureAlpha(t, in), 1u);
    EXPECT_EQ(s_asked.x, 32u);
    EXPECT_EQ(s_asked.y, 32u);
    EXPECT_EQ(TrnQueryTextureAlpha(t, {in.x + 1536, in.y}), 0u);
    // Texture level 2 reads mip 0, which is all light.
    s_level = 2;
    EXPECT_EQ(TrnQueryTextureAlpha(t, in), 0u);
    // Off the map.
    s_level = 0;
    EXPECT_EQ(TrnQueryTextureAlpha(t, {t->mapRect.x1, in.y}), 0u);
    EXPECT_EQ(TrnQueryTextureAlpha(t, {NAN, in.y}), 0u);
    TrnSetLightTextureSource(nullptr);
    HandleClose(s_dark);
    s_dark = nullptr;
    TrnDestroy(t);
}

}  // namespace
