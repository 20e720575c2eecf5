// The camera update and the work loop: the active rectangle's requests and
// releases along scripted camera paths (checked against the rectangle the
// camera should have, chunk by chunk), the budget boost, and the work loop's
// budget frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/gr/grgeoint.h"
#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

// A flat terrain of 64 x 64 chunks, map x0 = 0, y1 = 196608.
TerrainInstance* Flat64() {
    TerrainInstance* t = TrnCreate({0, 0, 3072.0f * 64, 3072.0f * 64}, 0);
    return t;
}

Coord3f Over(const TerrainInstance* t, float cx, float cy) {
    return {t->mapRect.x0 + 3072.0f * cx, t->mapRect.y1 - 3072.0f * cy, -1000.0f};
}

uint32_t Queued(TerrainInstance* t, uint32_t type) {
    uint32_t n = 0;
    for (TrnTask* task = TrnTaskHead(&t->taskMgr, type); task; task = t->taskMgr.queues[type].tasks.Next(task))
        ++n;
    return n;
}

// The rectangle the camera's chunk asks for, and the records held: exactly
// its chunks, and tasks only for them.
void ExpectRecordsMatch(TerrainInstance* t, int64_t cx, int64_t cy, const char* where) {
    int64_t r = (int64_t)t->update.viewRadius * TrnGetRadiusScale();
    r = r > 11 ? 12 : r;
    auto clamp = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    int64_t x0 = clamp(cx - r, t->gridDims.x), x1 = clamp(cx + r + 1, t->gridDims.x);
    int64_t y0 = clamp(cy - r, t->gridDims.y), y1 = clamp(cy + r + 1, t->gridDims.y);
    bool empty = !(x0 < x1 && y0 < y1);
    const TrnGridRect& a = t->update.active;
    if (empty) {
        EXPECT_TRUE(a.x0 == 0 && a.x1 == 0 && a.y0 == 0 && a.y1 == 0) << where;
    } else {
        EXPECT_EQ((int64_t)a.x0, x0) << where;
        EXPECT_EQ((int64_t)a.y0, y0) << where;
        EXPECT_EQ((int64_t)a.x1, x1) << where;
        EXPECT_EQ((int64_t)a.y1, y1) << where;
    }
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < t->gridDims.y; ++y) {
        for (uint32_t x = 0; x < t->gridDims.x; ++x) {
            bool inside = !empty && x >= x0 && x < x1 && y >= y0 && y < y1;
            wrong += (TrnChunkGet(&t->chunkMgr, {x, y}) != nullptr) != inside;
        }
    }
    EXPECT_EQ(wrong, 0u) << where;
    for (uint32_t type = 0; type < TASKS; ++type) {
        if (type == TASK_DECIMATE)
            continue;
        for (TrnTask* task = TrnTaskHead(&t->taskMgr, type); task; task = t->taskMgr.queues[type].tasks.Next(task))
            EXPECT_TRUE(TrnChunkGet(&t->chunkMgr, task->coord)) << where << " a task of a released chunk";
    }
}

TEST(TrnUpdate, FirstCameraRequestsItsRectangle) {
    struct Case {
        uint32_t scale;
        float cx, cy;
        TrnGridRect want;
    } cases[] = {
        {1, 10.5f, 10.5f, {2, 2, 19, 19}},
        {2, 20.5f, 20.5f, {8, 8, 33, 33}},  // 8 x 2 = 16 is taken as 12
        {1, 0.5f, 63.5f, {0, 55, 9, 64}},
        {1, -30.0f, 10.0f, {0, 0, 0, 0}},    // far west: nothing to build
    };
    for (const Case& c : cases) {
        TrnSetRadiusScale(c.scale);
        TerrainInstance* t = Flat64();
        Coord3f eye = Over(t, c.cx, c.cy);
        TrnUpdate(t, eye, eye, 0);
        const TrnGridRect& a = t->update.active;
        EXPECT_EQ(a.x0, c.want.x0);
        EXPECT_EQ(a.y0, c.want.y0);
        EXPECT_EQ(a.x1, c.want.x1);
        EXPECT_EQ(a.y1, c.want.y1);
        uint32_t chunks = (c.want.x1 - c.want.x0) * (c.want.y1 - c.want.y0);
        EXPECT_EQ(Queued(t, TASK_BUILD), chunks);
        EXPECT_EQ(Queued(t, TASK_PREDECIMATE), chunks);
        EXPECT_EQ(Queued(t, TASK_TEXTURE), chunks);
        EXPECT_EQ(Queued(t, TASK_DECIMATE), chunks ? 1u : 0u);
        EXPECT_EQ(t->update.generation, 1u);
        TrnDestroy(t);
    }
    TrnSetRadiusScale(0);
    EXPECT_EQ(TrnGetRadiusScale(), 1u);
}

TEST(TrnUpdate, OneChunkRightReleasesAColumnAndRequestsOne) {
    TerrainInstance* t = Flat64();
    Coord3f eye = Over(t, 10.5f, 10.5f);
    TrnUpdate(t, eye, eye, 0);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    eye.x += 3072.0f;
    TrnUpdate(t, eye, eye, 0);
    for (uint32_t y = 0; y < 64; ++y) {
        EXPECT_EQ(TrnChunkGet(&t->chunkMgr, {2, y}) != nullptr, false) << y;
        EXPECT_EQ(TrnChunkGet(&t->chunkMgr, {19, y}) != nullptr, y >= 2 && y < 19) << y;
    }
    EXPECT_EQ(Queued(t, TASK_BUILD), 17u);
    // Moving within the half chunk changes nothing but the eye.
    uint32_t generation = t->update.generation;
    eye.x += 100.0f;
    TrnUpdate(t, eye, eye, 0);
    EXPECT_EQ(t->update.generation, generation);
    TrnDestroy(t);
}

// Random walks, jumps and radius changes: after every camera report the
// records are exactly the rectangle's, with or without work in between.
TEST(TrnUpdate, ScriptedPathsKeepRecordsToTheRectangle) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> step(-1.7f, 1.7f), jump(-20.0f, 84.0f);
    std::uniform_int_distribution<int> coin(0, 9);
    TerrainInstance* t = Flat64();
    float cx = 30.2f, cy = 30.7f;
    for (int i = 0; i < 300; ++i) {
        int what = coin(rng);
        if (what == 0) {
            cx = jump(rng), cy = jump(rng);
        } else if (what == 1) {
            TrnSetRadiusScale(1 + coin(rng) % 3);
            // A new radius shows when the camera next changes chunks.
            cx += 1.0f;
        } else if (what == 2) {
            TrnSetViewRadius(&t->update, 3072.0f * (float)(coin(rng) + 1));
            cx -= 1.0f;
        } else {
            cx += step(rng), cy += step(rng);
        }
        Coord3f eye = Over(t, cx, cy);
        TrnUpdate(t, eye, eye, i % 3 == 0);
        char where[64];
        std::snprintf(where, sizeof where, "step %d at %.2f, %.2f", i, cx, cy);
        ExpectRecordsMatch(t, (int64_t)std::floor(cx), (int64_t)std::floor(cy), where);
        if (::testing::Test::HasFailure())
            break;
    }
    TrnSetRadiusScale(1);
    TrnDestroy(t);
}

// Two light requests queue two tasks; the first clears the chunk's flag.
// Releasing the chunk must still drop the second.
TEST(TrnUpdate, ReleaseDropsEveryTaskOfAChunk) {
    TerrainInstance* t = TrnHillTerrain(4, 4, 1);
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    TrnRequestRetexture(t, {3, 3, 4, 4}, TRN_REQUEST_LIGHT);
    TrnRequestRetexture(t, {3, 3, 4, 4}, TRN_REQUEST_LIGHT);
    EXPECT_EQ(Queued(t, TASK_LIGHT), 2u);
    TrnRunTasks(t, 1);
    EXPECT_EQ(Queued(t, TASK_LIGHT), 1u);
    EXPECT_FALSE(TrnChunkGet(&t->chunkMgr, {3, 3})->FlagTest(CHUNK_FLAG_LIGHT_QUEUED));
    TrnReleaseRect(t, {3, 3, 4, 4});
    EXPECT_EQ(Queued(t, TASK_LIGHT), 0u);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    TrnDestroy(t);
}

// A chunk released while the texture manager works on it: the manager
// forgets it, its running texture task goes and the next chunk's runs.
Coord2u s_forgotten = {0xFFFFFFFF, 0xFFFFFFFF};
uint32_t s_forgets = 0;
void ForgetTextured(TerrainInstance*, Coord2u at) {
    s_forgotten = at;
    ++s_forgets;
}
uint32_t PhaseNeverEnds(TerrainInstance*, int32_t* budget) {
    if (*budget < 1000)
        return 0;
    *budget -= 1000;
    return 1;
}

TEST(TrnUpdate, ReleasingTheChunkBeingTexturedForgetsIt) {
    TerrainInstance* t = TrnHillTerrain(4, 4, 1);
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    TrnTexturePhases phases = {[](TerrainInstance*, TerrainChunk*) {}, PhaseNeverEnds, PhaseNeverEnds, PhaseNeverEnds,
                               [](TerrainInstance*, TerrainChunk*, int32_t*) { return 1u; }, ForgetTextured};
    TrnSetTexturePhases(&phases);
    TrnRequestRetexture(t, {3, 3, 4, 4}, TRN_REQUEST_DIRTY);
    TrnRequestRetexture(t, {2, 3, 3, 4}, TRN_REQUEST_DIRTY);
    ASSERT_EQ(Queued(t, TASK_TEXTURE), 2u);
    // Phase 2 never finishes here: the chunk stays the manager's.
    for (int i = 0; i < 3; ++i)
        TrnRunTasks(t, 3);
    TerrainChunk* chunk = TrnChunkGet(&t->chunkMgr, {3, 3});
    ASSERT_TRUE(chunk->FlagTest(CHUNK_FLAG_TEXTURING));
    ASSERT_EQ(TrnTaskHead(&t->taskMgr, TASK_TEXTURE)->phase, 2u);
    TrnReleaseRect(t, {3, 3, 4, 4});
    EXPECT_EQ(s_forgets, 1u);
    EXPECT_EQ(s_forgotten.x, 3u);
    EXPECT_EQ(s_forgotten.y, 3u);
    ASSERT_EQ(Queued(t, TASK_TEXTURE), 1u);
    TrnTask* next = TrnTaskHead(&t->taskMgr, TASK_TEXTURE);
    EXPECT_EQ(next->coord.x, 2u);
    EXPECT_EQ(next->phase, 0u);
    // Releasing a chunk the manager does not hold forgets nothing.
    TrnReleaseRect(t, {0, 0, 1, 1});
    EXPECT_EQ(s_forgets, 1u);
    TrnSetTexturePhases(nullptr);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    EXPECT_FALSE(TrnChunkGet(&t->chunkMgr, {2, 3})->FlagTest(CHUNK_FLAG_TEXTURING));
    TrnDestroy(t);
}

TEST(TrnUpdate, BoostOfACameraJump) {
    struct Case {
        float dx;
        uint32_t run;
        uint32_t boost;
    } cases[] = {
        {1537.0f, 1, TRN_BUDGET_FLUSH},
        {1536.0f, 1, 3},
        {1537.0f, 0, TRN_BUDGET_FLUSH},
    };
    for (const Case& c : cases) {
        TerrainInstance* t = Flat64();
        Coord3f eye = Over(t, 10.1f, 10.1f);
        TrnUpdate(t, eye, eye, 1);
        while (t->taskMgr.total)
            TrnRunTasks(t, TRN_BUDGET_FLUSH);
        TrnUpdate(t, eye, eye, 1);
        EXPECT_EQ(t->update.boost, 3u);
        eye.x += c.dx;
        // Boost as the update chose it, before a run takes it.
        TrnUpdate(t, eye, eye, 0);
        EXPECT_EQ(t->update.boost, c.boost);
        // A jump seen by a frame that runs nothing waits for the next run.
        eye.x += 10.0f;
        TrnUpdate(t, eye, eye, c.run);
        if (!c.run) {
            EXPECT_EQ(t->update.boost, TRN_BUDGET_FLUSH);
        }
        TrnDestroy(t);
    }
    TerrainInstance* t = Flat64();
    TrnSetBudget(t, 2);
    EXPECT_EQ(t->update.budgetLevel, 5000u);
    TrnSetBudget(t, 0);
    EXPECT_EQ(t->update.budgetLevel, 3u);
    EXPECT_DEATH(TrnSetBudget(t, 3), "budget < MAP_TERRAIN_BUDGETS");
    TrnDestroy(t);
}

// The view radius and its scale are bounded: no product of the two wraps
// around into a small rectangle.
TEST(TrnUpdate, ViewRadiusIsBounded) {
    TerrainInstance* t = Flat64();
    TrnSetViewRadius(&t->update, 3.0e38f);
    EXPECT_EQ(t->update.viewRadius, TRN_VIEW_RADIUS_MAX);
    TrnSetViewRadius(&t->update, NAN);
    EXPECT_EQ(t->update.viewRadius, 3u);
    TrnSetViewRadius(&t->update, -5000.0f);
    EXPECT_EQ(t->update.viewRadius, 3u);
    TrnSetViewRadius(&t->update, 3.0e38f);
    TrnSetRadiusScale(0xFFFFFFFFu);
    Coord3f eye = Over(t, 30.5f, 30.5f);
    TrnUpdate(t, eye, eye, 0);
    EXPECT_EQ(t->update.active.x0, 18u);
    EXPECT_EQ(t->update.active.x1, 43u);
    TrnSetRadiusScale(1);
    // A camera that is not a point changes nothing.
    TrnUpdate(t, {NAN, 0, 0}, eye, 0);
    TrnUpdate(t, {INFINITY, 1e30f, 0}, eye, 0);
    EXPECT_EQ(t->update.active.x0, 18u);
    EXPECT_EQ(t->update.eye.x, eye.x);
    // Requests outside the active rectangle or inverted make no records.
    uint32_t tasks = t->taskMgr.total;
    TrnRequestRebuild(t, {50, 50, 60, 60}, TRN_REQUEST_DIRTY);
    TrnRequestRetexture(t, {30, 30, 20, 40}, TRN_REQUEST_LIGHT);
    EXPECT_EQ(t->taskMgr.total, tasks);
    ExpectRecordsMatch(t, 30, 30, "requests");
    // Cameras far off the map: an empty rectangle, nothing held.
    TrnUpdate(t, {-3e38f, 3e38f, 0}, eye, 0);
    ExpectRecordsMatch(t, -1000000, -1000000, "far off");
    TrnDestroy(t);
}

// Frame by frame at the smallest budget every run stays within its units,
// and the work still comes to an end.
TEST(TrnWork, RunsKeepTheirBudget) {
    TerrainInstance* t = TrnHillTerrain(8, 8, 2);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> step(-0.4f, 0.4f);
    float cx = 3.5f, cy = 3.5f;
    Coord3f eye = {t->mapRect.x0 + 3072 * cx, t->mapRect.y1 - 3072 * cy, -900};
    TrnUpdate(t, eye, eye, 0);
    TrnRunTasks(t, TRN_BUDGET_FLUSH);
    uint32_t frames = 0;
    uint64_t spent = 0;
    for (int i = 0; i < 4000 && (i < 200 || t->taskMgr.total); ++i, ++frames) {
        if (i < 200) {
            cx += step(rng), cy += step(rng);
            cx = std::fmin(std::fmax(cx, 0.2f), 7.8f), cy = std::fmin(std::fmax(cy, 0.2f), 7.8f);
        }
        eye = {t->mapRect.x0 + 3072 * cx, t->mapRect.y1 - 3072 * cy, -900};
        // The camera, then the frame's run with the budget the update chose.
        TrnUpdate(t, eye, eye, 0);
        int32_t level = (int32_t)(t->update.budgetLevel > t->update.boost ? t->update.budgetLevel : t->update.boost);
        TrnRunTasks(t, 0);
        // A step is taken while the budget covers the lesser of its cost and
        // 1000: only a level-0 install, charged its full 1300, may overrun a
        // run, by 300.
        ASSERT_LE(t->update.lastSpent, 1000 * level + 300) << i;
        ASSERT_GE(t->update.lastSpent, 0) << i;
        spent += (uint64_t)t->update.lastSpent;
    }
    EXPECT_GT(spent, 100000u);
    EXPECT_EQ(t->taskMgr.total, 0u) << frames;
    EXPECT_EQ(t->update.generation, 0u);
    // The run after the last task sees the value 0 and installs what is left.
    TrnRunTasks(t, 0);
    EXPECT_EQ(t->update.lastValue, 0u);
    // Everything in reach is built and installed.
    for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        ASSERT_TRUE(chunk);
        EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILT));
        EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_AWAITING_INSTALL));
    }
    TrnDestroy(t);
}

TEST(TrnWork, StepsTheBudgetDoesNotCoverWait) {
    TerrainInstance* t = TrnHillTerrain(4, 4, 1);
    Coord2f at = TrnChunkCentre(t, 1, 1);
    TrnBuildAround(t, at);
    // Three light steps fit 3000 units; the fourth waits.
    TrnRequestRetexture(t, {0, 0, 2, 2}, TRN_REQUEST_LIGHT);
    EXPECT_EQ(Queued(t, TASK_LIGHT), 4u);
    TrnRunTasks(t, 3);
    EXPECT_EQ(Queued(t, TASK_LIGHT), 1u);
    EXPECT_EQ(t->update.lastSpent, 3000);
    TrnRunTasks(t, 3);
    EXPECT_EQ(Queued(t, TASK_LIGHT), 0u);
    // A near chunk's first build step takes a whole 1000-unit run; its
    // second step waits for the next run (the chunk alone: a rebuild would
    // queue its neighbours first).
    TrnRequestRect(t, {1, 1, 2, 2}, TRN_REQUEST_DIRTY);
    TerrainChunk* chunk = TrnChunkGet(&t->chunkMgr, {1, 1});
    ASSERT_TRUE(chunk->FlagTest(CHUNK_FLAG_NEAR));
    TrnRunTasks(t, 1);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILDING));
    EXPECT_EQ(TrnTaskHead(&t->taskMgr, TASK_BUILD)->phase, 1u);
    EXPECT_EQ(t->update.lastSpent, 1000);
    TrnRunTasks(t, 1);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_BUILDING));
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    // A new request after all work is done starts from generation 1.
    EXPECT_EQ(t->update.generation, 0u);
    Coord3f eye = {at.x + 1600, at.y, -900};
    TrnUpdate(t, eye, eye, 0);
    EXPECT_EQ(t->update.generation, 1u);
    TrnDestroy(t);
}

// Chunks finished under one request are installed together, when the loop
// first sees the next request's value (or the end of all work): until then
// no chunk's index list has gone to its geometry.
TEST(TrnWork, ChunksOfOneRequestInstallTogether) {
    uint32_t quality = TrnPrefGet(TRN_PREF_TEX_QUALITY);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, 0);  // no near forms: every chunk is indexed
    TerrainInstance* t = TrnHillTerrain(4, 4, 6);
    TrnPrefApply(t);
    Coord2f at = TrnChunkCentre(t, 1, 1);
    Coord3f eye = {at.x, at.y, -900};
    TrnUpdate(t, eye, eye, 0);
    uint32_t runs = 0;
    auto installed = [&] {
        uint32_t n = 0;
        for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next())
            n += it.Slot() && it.Slot()->triangleCount > 0;
        return n;
    };
    while (t->taskMgr.total) {
        TrnRunTasks(t, 1);
        ++runs;
        if (t->taskMgr.total && t->update.lastValue == 1) {
            ASSERT_EQ(installed(), 0u) << runs;
        }
    }
    EXPECT_GT(runs, 10u);
    EXPECT_EQ(installed(), 16u);
    for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next())
        EXPECT_FALSE(it.Slot()->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
    TrnDestroy(t);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, quality);
}

// A chunk on the edge of the active rectangle may force splits towards a
// neighbour that has no record. Its stitch job goes without the send; left
// pending, the chunk's next predecimation would fail its check.
TEST(TrnWork, SplitsTowardsAChunkOutsideTheRectangleAreDropped) {
    TerrainInstance* t = TrnHillTerrain(16, 2, 5);
    TrnSetViewRadius(&t->update, 3.0f * 3072.0f);
    Coord2f at = TrnChunkCentre(t, 3, 0);
    TrnBuildAround(t, at);
    ASSERT_EQ(t->update.active.x1, 7u);
    TerrainChunk* edge = TrnChunkGet(&t->chunkMgr, {6, 0});
    ASSERT_TRUE(edge && edge->FlagTest(CHUNK_FLAG_BUILT));
    ASSERT_FALSE(TrnChunkGet(&t->chunkMgr, {7, 0}));
    // What the triangulation does for a split on the right side.
    edge->m_splitsToBeSent |= 1u << TRN_DIR_RIGHT;
    t->update.lod.stitch.Add({6, 0, TRN_DIR_RIGHT});
    TrnTaskAddDecimate(&t->taskMgr, TASK_DECIMATE, ++t->update.generation);
    TrnFlushTasks(t);
    EXPECT_EQ(edge->m_splitsToBeSent, 0);
    // Across a half chunk: the rescan predecimates the edge chunk again.
    Coord3f eye = {at.x + 1700.0f, at.y, -900.0f};
    TrnUpdate(t, eye, eye, 0);
    while (t->taskMgr.total || (t->update.flags & TRN_UPDATE_RESCAN))
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    EXPECT_FALSE(edge->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED));
    TrnDestroy(t);
}

// A record no queued work reaches (none of the camera's) is answered from
// the full samples, not waited for.
TEST(TrnWork, AQueryDoesNotWaitForARecordNoWorkReaches) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 5);
    TerrainChunk* lone = TrnChunkGetOrCreate(&t->chunkMgr, {1, 0});
    ASSERT_TRUE(lone->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    Coord2f at = TrnChunkCentre(t, 1, 0);
    float mesh, full;
    EXPECT_EQ(TrnQueryMeshAltitude(t, {at.x, at.y, 40}, &mesh), 1u);
    EXPECT_EQ(TrnQueryAltitude(t, {at.x, at.y, 40}, &full, nullptr), 1u);
    EXPECT_EQ(mesh, full);
    TrnDestroy(t);
}

// A new detail scale re-evaluates every active chunk's level at the next
// run: far chunks come nearer in detail.
TEST(TrnWork, ANewLodScaleRescans) {
    TerrainInstance* t = TrnHillTerrain(8, 1, 3);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    TerrainChunk* far = TrnChunkGet(&t->chunkMgr, {6, 0});
    ASSERT_GT(far->lodLevel, 0);
    TrnSetLodScale(t, 10.0f);
    EXPECT_TRUE(t->update.flags & TRN_UPDATE_RESCAN);
    TrnRunTasks(t, TRN_BUDGET_FLUSH);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    EXPECT_FALSE(t->update.flags & TRN_UPDATE_RESCAN);
    EXPECT_EQ(far->lodLevel, 0);
    TrnSetLodScale(nullptr, 1.0f);
    TrnDestroy(t);
}

TEST(TrnPrefs, ApplyRebuildsAndFlushes) {
    uint32_t quality = TrnPrefGet(TRN_PREF_TEX_QUALITY);
    TerrainInstance* t = TrnHillTerrain(4, 4, 2);
    Coord2f at = TrnChunkCentre(t, 1, 1);
    TrnBuildAround(t, at);
    ASSERT_TRUE(TrnChunkGet(&t->chunkMgr, {1, 1})->FlagTest(CHUNK_FLAG_NEAR));
    TrnPrefSet(TRN_PREF_TEX_QUALITY, 1);
    TrnPrefApply(t);
    // One flush with 5,000 thousand units does it all.
    EXPECT_EQ(t->taskMgr.total, 0u);
    EXPECT_EQ(TrnGetTextureQuality(t), 1u);
    EXPECT_FALSE(TrnChunkGet(&t->chunkMgr, {1, 1})->FlagTest(CHUNK_FLAG_NEAR));
    // The same quality again: nothing to do.
    TrnRequestRetexture(t, {0, 0, 1, 1}, TRN_REQUEST_LIGHT);
    TrnPrefApply(t);
    EXPECT_EQ(t->taskMgr.total, 1u);
    // A display-mode change finishes whatever is queued.
    TrnRequestRetexture(t, {0, 0, 4, 4}, TRN_REQUEST_LIGHT | TRN_REQUEST_DIRTY);
    TrnDisplayModeChanged(t);
    EXPECT_EQ(t->taskMgr.total, 0u);
    TrnPrefSet(TRN_PREF_REFLECTIONS, 3);
    EXPECT_EQ(TrnPrefGet(TRN_PREF_REFLECTIONS), 3u);
    TrnPrefSet(TRN_PREF_REFLECTIONS, 1);
    TrnPrefSet(7, 99);
    EXPECT_DEATH(TrnPrefSet(TRN_PREF_REFLECTIONS, 4), "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    EXPECT_DEATH(TrnPrefSet(TRN_PREF_TEX_QUALITY, 5), "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
    EXPECT_DEATH(TrnPrefGet(3), "Invalid pref");
    TrnDestroy(t);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, quality);
}

const uint32_t* s_rows;
const uint32_t* Rows(uint32_t) {
    return s_rows;
}

// Models of the built chunks, only where the map's visibility rows allow.
TEST(TrnGetModels, VisibleBuiltChunks) {
    TerrainInstance* t = TrnHillTerrain(4, 4, 2);
    TArray<HGrModel> models;
    TrnGetModels(t, 0, &models);
    EXPECT_EQ(models.Count(), 0u);
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    // Every built chunk has its model once its textures gave it a material.
    uint32_t built = 0;
    for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next())
        if (it.Slot() && it.Slot()->FlagTest(CHUNK_FLAG_BUILT)) {
            ++built;
            EXPECT_TRUE(it.Slot()->handles[TRN_HANDLE_MODEL]) << it.X() << "," << it.Y();
        }
    ASSERT_GT(built, 1u);
    TrnGetModels(t, 0, &models);
    EXPECT_EQ(models.Count(), built);
    TerrainChunk* c = TrnChunkGet(&t->chunkMgr, {2, 1});
    ASSERT_TRUE(c && c->handles[TRN_HANDLE_MODEL]);
    uint32_t rows[25] = {};
    s_rows = rows;
    TrnSetVisibilitySource(Rows);
    models.SetCount(0);
    TrnGetModels(t, 0, &models);
    EXPECT_EQ(models.Count(), 0u);
    rows[1 - 1 + 12] = 1u << (2 - 1 + 12);
    TrnGetModels(t, 0, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ((void*)models[0], c->handles[TRN_HANDLE_MODEL]);
    TrnSetVisibilitySource(nullptr);
    EXPECT_DEATH(TrnGetModels(t, 0, nullptr), "models");
    TrnDestroy(t);
}

// Edge normals read one sample into the neighbours. Heights changed in
// chunk (3, 3) along its left column and top row: the chunks left of it,
// above it and on the diagonal are drawn from new vertices too, even the
// one whose vertices were staged last.
TEST(TrnUpdate, ARebuildReachesEveryChunkTouchingTheArea) {
    TerrainInstance* t = TrnHillTerrain(4, 4, 5);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    const Coord2u left = {2, 3};
    ASSERT_FALSE(TrnChunkGet(&t->chunkMgr, left)->FlagTest(CHUNK_FLAG_NEAR));
    TrnChunkBuildGeometry(&t->update, t, left);
    for (uint32_t k = 96; k <= 128; ++k) {
        t->mapMgr.heights.At(97, k) -= 500.0f;
        t->mapMgr.heights.At(k, 97) -= 300.0f;
    }
    TrnRequestRebuild(t, {3, 3, 4, 4}, TRN_REQUEST_DIRTY);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
    uint32_t checked = 0;
    for (TrnChunkIter it(&t->chunkMgr, t->update.active); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        ASSERT_TRUE(chunk && chunk->FlagTest(CHUNK_FLAG_BUILT));
        if (chunk->FlagTest(CHUNK_FLAG_NEAR))
            continue;
        HGrGeoset geoset = (HGrGeoset)chunk->handles[TRN_HANDLE_GEOSET];
        ASSERT_TRUE(geoset);
        const CIGrGeosetData* drawn = IGrGeosetFromHandle(geoset)->m_data;
        ASSERT_EQ(drawn->m_vertexStride, sizeof(TrnVertex));
        ASSERT_EQ(drawn->m_vertexCount, TRN_NORMAL_VERTICES);
        t->update.stagingChunk = {UINT32_MAX, UINT32_MAX};
        TrnChunkBuildGeometry(&t->update, t, {it.X(), it.Y()});
        const TrnVertex* have = (const TrnVertex*)drawn->m_vertices.Ptr();
        uint32_t stale = 0;
        for (uint32_t k = 0; k < TRN_NORMAL_VERTICES; ++k) {
            const TrnVertex& want = t->update.staging[k];
            stale += have[k].z != want.z || have[k].nx != want.nx || have[k].ny != want.ny ? 1 : 0;
        }
        EXPECT_EQ(stale, 0u) << "chunk " << it.X() << ", " << it.Y();
        ++checked;
    }
    EXPECT_GE(checked, 4u);
    TrnDestroy(t);
}

}  // namespace
