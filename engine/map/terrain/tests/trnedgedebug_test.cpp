// The chunk border debug model: which ribbons a chunk gets, where their
// vertices stand, and that the models come and go with the option.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gr/grgeoint.h"
#include "engine/gr/grmodelint.h"
#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trnapi.h"
#include "engine/map/terrain/trnupdate.h"

namespace trn_edge_debug {
namespace {

// A ribbon has 32 cell edges of six vertices and twelve indices.
constexpr size_t RIBBON_VERTICES = 32 * 6, RIBBON_INDICES = 32 * 12;

// On a grid of 5 x 5 chunks the blue ribbons stand in the second and
// second-to-last column (a middle column) and row (a middle row), never in
// the outer ring.
TEST(TrnEdgeDebug, MiddleRibbonsStandNextToTheTerrainsEdge) {
    TerrainInstance* t = TrnHillTerrain(5, 5, 3);
    const struct {
        Coord2u chunk;
        size_t middleRibbons;
    } cases[] = {
        {{1, 1}, 2}, {{3, 3}, 2}, {{1, 2}, 1}, {{2, 1}, 1}, {{3, 2}, 1}, {{2, 3}, 1},
        {{2, 2}, 0}, {{0, 1}, 0}, {{1, 0}, 0}, {{4, 3}, 0}, {{3, 4}, 0}, {{0, 0}, 0},
    };
    for (const auto& c : cases) {
        TerrainChunk chunk = {};
        chunk.coord = c.chunk;
        chunk.origin = {t->mapRect.x0 + CHUNK_EXTENT * c.chunk.x, t->mapRect.y1 - CHUNK_EXTENT * c.chunk.y};
        TrnEdgeDebugMesh border, middle;
        TrnEdgeDebugMeshes(t, &chunk, &border, &middle);
        EXPECT_EQ(border.colour, 0x6000FF00u);
        EXPECT_EQ(middle.colour, 0x600F0FFFu);
        EXPECT_EQ(border.vertices.size(), 2 * RIBBON_VERTICES) << c.chunk.x << "," << c.chunk.y;
        EXPECT_EQ(border.indices.size(), 2 * RIBBON_INDICES);
        EXPECT_EQ(middle.vertices.size(), c.middleRibbons * RIBBON_VERTICES) << c.chunk.x << "," << c.chunk.y;
        EXPECT_EQ(middle.indices.size(), c.middleRibbons * RIBBON_INDICES);
    }
    TrnDestroy(t);
}

// Each cell edge of the top row stands on its two samples, spread 12 units
// across the border (y) and rising 50 (-z); a column ribbon spreads in x.
// Every triangle joins both samples of its edge with one side.
TEST(TrnEdgeDebug, RibbonsStandOnTheSamples) {
    TerrainInstance* t = TrnHillTerrain(3, 3, 5);
    TerrainChunk chunk = {};
    chunk.coord = {1, 2};
    chunk.origin = {t->mapRect.x0 + CHUNK_EXTENT, t->mapRect.y1 - 2 * CHUNK_EXTENT};
    for (bool alongX : {true, false}) {
        const uint32_t line = alongX ? 0 : 16;
        TrnEdgeDebugMesh mesh = {0, {}, {}};
        TrnEdgeDebugAddRibbon(&mesh, t, &chunk, alongX, line);
        ASSERT_EQ(mesh.vertices.size(), RIBBON_VERTICES);
        for (uint32_t i = 0; i < 32; ++i) {
            for (uint32_t s = 0; s < 2; ++s) {
                const uint32_t x = alongX ? i + s : line, y = alongX ? line : i + s;
                const float h = t->mapMgr.heights.At(32 + x, 64 + y);
                const float wx = t->mapRect.x0 + 3072 + 96.0f * x, wy = t->mapRect.y1 - 6144 - 96.0f * y;
                const Coord3f* v = &mesh.vertices[6 * i + 3 * s];
                EXPECT_FLOAT_EQ(v[0].x, wx);
                EXPECT_FLOAT_EQ(v[0].y, wy);
                EXPECT_FLOAT_EQ(v[0].z, h);
                for (uint32_t side = 1; side <= 2; ++side) {
                    const float sign = side == 1 ? -1.0f : 1.0f;
                    EXPECT_FLOAT_EQ(v[side].x, wx + (alongX ? 0 : sign * 12));
                    EXPECT_FLOAT_EQ(v[side].y, wy + (alongX ? sign * 12 : 0));
                    EXPECT_FLOAT_EQ(v[side].z, h - 50);
                }
            }
            for (uint32_t tri = 0; tri < 4; ++tri) {
                const uint16_t* k = &mesh.indices[12 * i + 3 * tri];
                std::vector<uint16_t> samples, sides;
                for (uint32_t c = 0; c < 3; ++c) {
                    ASSERT_GE(k[c], 6 * i);
                    ASSERT_LT(k[c], 6 * i + 6);
                    (k[c] % 3 == 0 ? samples : sides).push_back(k[c]);
                }
                ASSERT_FALSE(samples.empty());
                ASSERT_FALSE(sides.empty());
                // Both of a triangle's side vertices are on one side.
                for (uint16_t s : sides)
                    EXPECT_EQ(s % 3, sides[0] % 3) << "edge " << i << " triangle " << tri;
            }
        }
    }
    TrnDestroy(t);
}

// The debug models come with the option, one per rendered chunk after its
// own model, each with a submodel per colour, and go with it.
TEST(TrnEdgeDebug, ModelsFollowTheOption) {
    TerrainInstance* t = TrnHillTerrain(4, 4, 2);
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    TArray<HGrModel> models;
    TrnGetModels(t, 0, &models);
    const uint32_t built = models.Count();
    ASSERT_GT(built, 1u);
    TrnToggleEdgeDebug(t);
    models.SetCount(0);
    TrnGetModels(t, 0, &models);
    ASSERT_EQ(models.Count(), 2 * built);
    TerrainChunk* inner = TrnChunkGet(&t->chunkMgr, {1, 1});
    ASSERT_TRUE(inner && inner->handles[TRN_HANDLE_EDGE_DEBUG_MODEL]);
    void* kept = inner->handles[TRN_HANDLE_EDGE_DEBUG_MODEL];
    for (uint32_t i = 0; i < models.Count(); i += 2)
        EXPECT_NE((void*)models[i], (void*)models[i + 1]);
    const CIGrModel* debug = static_cast<const CIGrModel*>(IGrModelFromHandle((HGrModel)kept));
    ASSERT_TRUE(debug);
    EXPECT_EQ(debug->m_submodel.Count(), 2u) << "green and blue";
    models.SetCount(0);
    TrnGetModels(t, 0, &models);
    EXPECT_EQ(inner->handles[TRN_HANDLE_EDGE_DEBUG_MODEL], kept) << "built once";
    TrnToggleEdgeDebug(t);
    models.SetCount(0);
    TrnGetModels(t, 0, &models);
    EXPECT_EQ(models.Count(), built);
    EXPECT_FALSE(inner->handles[TRN_HANDLE_EDGE_DEBUG_MODEL]);
    TrnDestroy(t);
}

}  // namespace
}  // namespace trn_edge_debug
