// The texture phases of the work loop over a hill terrain with three tile
// types: every active chunk ends with its light map, its material and a
// model; the light maps follow the intensities, and new lighting values or
// a new display mode make them again.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmodelint.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trntex.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

// Tile types 0, 1 and 2 in bands across the map; names of tile files that
// do not exist (each loads as the solid tile).
TerrainInstance* TiledHills() {
    TerrainInstance* t = TrnHillTerrain(4, 4, 3);
    const uint8_t types[3] = {0, 1, 2}, classes[3] = {0, 0, 0};
    TrnMapSetTileTypes(&t->mapMgr, 3, types);
    TrnMapSetSurfaceClasses(&t->mapMgr, 3, classes);
    for (uint32_t r = 0; r <= 128; ++r)
        for (uint32_t c = 0; c <= 128; ++c)
            t->mapMgr.tileIds.At(c, r) = (uint8_t)((c / 7 + r / 11) % 3);
    const char16_t* names[3] = {u"no-such-tile-a.dds", u"no-such-tile-b.dds", u"no-such-tile-c.dds"};
    TrnTexSetTileTextures(t, names, 3);
    return t;
}

struct Counts {
    uint32_t built = 0, nearChunks = 0, complete = 0;
};

Counts CountChunks(TerrainInstance* t) {
    Counts n;
    for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
            continue;
        ++n.built;
        n.nearChunks += chunk->FlagTest(CHUNK_FLAG_NEAR) ? 1 : 0;
        void* const* h = chunk->handles;
        bool done = h[TRN_HANDLE_TEXTURE] && h[TRN_HANDLE_MATERIAL] && h[TRN_HANDLE_GEOSET] && h[TRN_HANDLE_MODEL] &&
                    !h[TRN_HANDLE_PENDING_MATERIAL] && !h[TRN_HANDLE_PENDING_GEOSET] &&
                    chunk->textureLevel >= 0 && chunk->textureLevel < (int32_t)TRN_LIGHT_LEVELS &&
                    !chunk->FlagTest(CHUNK_FLAG_TEXTURING);
        EXPECT_TRUE(done) << "chunk " << it.X() << "," << it.Y();
        n.complete += done ? 1 : 0;
    }
    return n;
}

TEST(TrnTexture, EveryActiveChunkGetsItsTexturesAndModel) {
    TerrainInstance* t = TiledHills();
    ASSERT_EQ(t->textureMgr.work->tiles.list.Count(), 3u);
    // One colour sample per tile, in list order: the solid tile's for each.
    uint32_t count = 0;
    const uint16_t* colours = TrnGetTileColours(t, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<uint16_t>(colours, colours + count), std::vector<uint16_t>(3, 0xFFFF));
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    Counts n = CountChunks(t);
    EXPECT_EQ(n.built, 16u);
    EXPECT_EQ(n.complete, n.built);
    EXPECT_GT(n.nearChunks, 0u);
    EXPECT_LT(n.nearChunks, n.built);
    // The work loop left no image behind.
    EXPECT_FALSE(t->textureMgr.work->light.m_lightMap);
    EXPECT_FALSE(t->textureMgr.work->blend.m_loResBuffer);
    TArray<HGrModel> models;
    TrnGetModels(t, 0, &models);
    EXPECT_EQ(models.Count(), n.built);
    TrnDestroy(t);
}

// The left half of chunk (2, 2) has no light: its light map is dark there,
// light on the right. New lighting values work the intensities out again
// from the heights, and the light maps follow.
TEST(TrnTexture, LightMapsFollowTheIntensitiesAndTheLighting) {
    TerrainInstance* t = TiledHills();
    for (uint32_t r = 64; r <= 96; ++r)
        for (uint32_t c = 64; c <= 80; ++c)
            t->mapMgr.intensity.At(c, r) = 0;
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    Coord2f centre = TrnChunkCentre(t, 2, 2);
    Coord2f left = {centre.x - 1000, centre.y}, right = {centre.x + 1000, centre.y};
    EXPECT_EQ(TrnQueryTextureAlpha(t, left), 1u);
    EXPECT_EQ(TrnQueryTextureAlpha(t, right), 0u);
    // Level 0 at every texture level: the dark corner reaches past the
    // texel rounding of the coarsest map.
    EXPECT_EQ(TrnQueryTextureAlpha(t, {centre.x - 1400, centre.y + 1400}), 1u);

    TrnTexSetAmbient(t, 0.6f);
    EXPECT_GT(t->taskMgr.total, 0u);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    EXPECT_EQ(TrnQueryTextureAlpha(t, left), 0u);
    EXPECT_GT(t->mapMgr.intensity.At(70, 80), 0u);
    Counts n = CountChunks(t);
    EXPECT_EQ(n.complete, n.built);
    TrnDestroy(t);
}

// A display mode change finishes what is queued, re-textures the active
// chunks and finishes that too; the same mode again does nothing.
TEST(TrnTexture, DisplayModeChangeRetexturesAndFinishes) {
    TerrainInstance* t = TiledHills();
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    // Work still queued from a camera move is finished first.
    TrnUpdate(t, {TrnChunkCentre(t, 2, 2).x, TrnChunkCentre(t, 2, 2).y, -2000}, {}, 0);
    uint32_t before = t->textureMgr.retextures;
    TrnSetDisplayMode(t, 3);
    EXPECT_EQ(t->textureMgr.displayMode, 3u);
    EXPECT_EQ(t->taskMgr.total, 0u);
    EXPECT_EQ(t->textureMgr.retextures, before + 1);
    Counts n = CountChunks(t);
    EXPECT_EQ(n.complete, n.built);
    TrnSetDisplayMode(t, 3);
    EXPECT_EQ(t->textureMgr.retextures, before + 1);
    TrnTexSetOverbright(t, 1);
    EXPECT_EQ(t->taskMgr.total, 0u);
    EXPECT_EQ(t->textureMgr.retextures, before + 2);
    n = CountChunks(t);
    EXPECT_EQ(n.complete, n.built);
    TrnDestroy(t);
}

// A near chunk's vertices draw each cell's base layer from its tile's slot
// of the atlas: chunk (1, 1) is tile 1 throughout.
TEST(TrnTexture, NearVerticesTakeTheirTilesSlot) {
    TerrainInstance* t = TiledHills();
    for (uint32_t r = 32; r <= 64; ++r)
        for (uint32_t c = 32; c <= 64; ++c)
            t->mapMgr.tileIds.At(c, r) = 1;
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    const TrnTileSet& set = t->textureMgr.work->tiles;
    const TrnTileAtlas& atlas = set.atlas;
    ASSERT_EQ(set.list.Count(), 3u);
    // Every tile has a slot of its own.
    EXPECT_NE(set.list[0]->slotU + 10 * set.list[0]->slotV, set.list[1]->slotU + 10 * set.list[1]->slotV);
    EXPECT_NE(set.list[2]->slotU + 10 * set.list[2]->slotV, set.list[1]->slotU + 10 * set.list[1]->slotV);
    TrnChunkBuildNearGeometry(&t->update, t, {1, 1});
    ASSERT_TRUE(t->update.nearVertices);
    const TrnTileTexture* tile = set.list[1];
    float u0 = tile->slotU, v0 = tile->slotV, u1 = u0 + atlas.slotSize.x, v1 = v0 + atlas.slotSize.y;
    uint32_t inside = 0;
    for (uint32_t k = 0; k < TRN_NEAR_VERTICES; ++k) {
        const TrnNearVertex& v = t->update.nearVertices[k];
        bool in = v.tile[0][0] >= u0 - 1e-6f && v.tile[0][0] <= u1 + 1e-6f && v.tile[0][1] >= v0 - 1e-6f &&
                  v.tile[0][1] <= v1 + 1e-6f;
        EXPECT_TRUE(in) << k << ": " << v.tile[0][0] << ", " << v.tile[0][1];
        inside += in ? 1 : 0;
        if (!in)
            break;
    }
    EXPECT_EQ(inside, TRN_NEAR_VERTICES);
    // A mixed chunk's cells reach more than one slot.
    TrnChunkBuildNearGeometry(&t->update, t, {0, 0});
    uint32_t outside = 0;
    for (uint32_t k = 0; k < TRN_NEAR_VERTICES; ++k) {
        const TrnNearVertex& v = t->update.nearVertices[k];
        outside += (v.tile[0][0] < u0 - 1e-6f || v.tile[0][0] > u1 + 1e-6f || v.tile[0][1] < v0 - 1e-6f ||
                    v.tile[0][1] > v1 + 1e-6f) ? 1 : 0;
    }
    EXPECT_GT(outside, 0u);
    EXPECT_LT(outside, TRN_NEAR_VERTICES);
    TrnDestroy(t);
}

// A texture task left half done, holding its light map (and a normal
// chunk's colour image): releasing its chunk frees them at once, and the
// terrain's end frees what a task still holds. ASan's leak check sees the
// rest; the next tasks start clean and finish.
TEST(TrnTexture, AbandonedTasksFreeTheirImages) {
    struct Case {
        bool nearChunk, colourBegun, release;
    } cases[] = {{true, false, true},  {true, false, false}, {false, false, true},
                 {false, true, true},  {false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nearChunk << c.colourBegun << c.release);
        TerrainInstance* t = TiledHills();
        TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
        TrnGridRect at = {0, 0, 0, 0};
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next())
            if (it.Slot() && it.Slot()->FlagTest(CHUNK_FLAG_NEAR) == c.nearChunk)
                at = {it.X(), it.Y(), it.X() + 1, it.Y() + 1};
        ASSERT_LT(at.x0, at.x1);
        TrnRequestRetexture(t, at, TRN_REQUEST_DIRTY);
        const TrnTexWork* w = t->textureMgr.work;
        auto held = [&] { return c.colourBegun ? w->blend.m_loResBuffer : w->light.m_lightMap; };
        for (int i = 0; i < 200 && !held() && t->taskMgr.total; ++i)
            TrnRunTasks(t, 1);
        ASSERT_TRUE(held());
        ASSERT_TRUE(w->light.m_lightMap);
        TrnTask* head = TrnTaskHead(&t->taskMgr, TASK_TEXTURE);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->coord.x, at.x0);
        EXPECT_EQ(head->coord.y, at.y0);
        if (!c.release) {
            TrnDestroy(t);
            continue;
        }
        TrnReleaseRect(t, at);
        EXPECT_FALSE(w->light.m_lightMap);
        EXPECT_FALSE(w->blend.m_loResBuffer);
        // The other chunks' work goes on (the released one waits for the
        // camera's next rectangle).
        TrnRequestRetexture(t, t->update.active, TRN_REQUEST_DIRTY);
        while (t->taskMgr.total)
            TrnRunTasks(t, TRN_BUDGET_FLUSH);
        Counts n = CountChunks(t);
        EXPECT_EQ(n.complete, n.built);
        EXPECT_EQ(n.built, 15u);
        TrnDestroy(t);
    }
}

// In the overlay mode each chunk's model maps the chunk's own texture
// coordinates (0..1) into its share of the overlay, which spans the map.
TEST(TrnTexture, OverlayModeMapsEachChunkIntoTheOverlay) {
    TerrainInstance* t = TiledHills();
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    HGrTexture overlay = GrTextureCreateSolid(0xFF00FF00);
    TrnSetOverlayTexture(t, overlay);
    HandleClose(overlay);
    TrnSetDisplayMode(t, 1);
    uint32_t models = 0;
    for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        ASSERT_TRUE(chunk && chunk->handles[TRN_HANDLE_MODEL]);
        const CIGrModel* model = IGrModelFromHandle((HGrModel)chunk->handles[TRN_HANDLE_MODEL]);
        ASSERT_GE(model->m_textureTransforms.Count(), 1u);
        const float(*m)[4] = model->m_textureTransforms[0].m;
        for (float u : {0.0f, 1.0f}) {
            const float x = m[0][0] * u + m[0][1] * u + m[0][3], y = m[1][0] * u + m[1][1] * u + m[1][3];
            EXPECT_NEAR(x, ((float)it.X() + u - 1.0f / 64.0f) / 4.0f, 1e-6f) << it.X() << "," << it.Y();
            EXPECT_NEAR(y, ((float)it.Y() + u - 1.0f / 64.0f) / 4.0f, 1e-6f) << it.X() << "," << it.Y();
        }
        ++models;
    }
    EXPECT_EQ(models, 16u);
    TrnDestroy(t);
}

}  // namespace
