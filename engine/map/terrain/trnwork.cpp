// The work loop: queued chunk tasks run step by step while the run's budget
// of work units covers each step; a step that does not fit waits for the
// next run. Chunks finished within one request are installed together.
#include "engine/map/terrain/trnwork.h"

#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

// Spends a run's budget on the active task, one step at a time, until a step cannot be paid for or
// no task is left. Build, decimate and light work is charged before it changes anything, so
// refused work is simply tried again; what is done so far lives in the task's phase and in the
// update's lists and counters. Chunks with something new go on installList, and TrnChunkInstall
// brings their pending parts to the model when the task value changes, ahead of any rescan.
constexpr uint32_t kDoneValue = 0xFFFFFFFF;
constexpr uint32_t kFormNormal = 0x105;
constexpr uint32_t kFormNear = 0xF05;
// More than any single decimate charge, which stops at 1000, so a refill pays for the next piece
// of work.
constexpr int32_t kFlushUnits = 5000000;

// Phases not yet filled in move on at no cost.
void NoBegin(TerrainInstance*, TerrainChunk*) {}
// A texture phase has to raise the head task's phase itself, since TextureStep only sets it to 1;
// a phase that returned without doing so would be run again.
uint32_t NextPhase(TerrainInstance* terrain, int32_t*) {
    ++TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE)->phase;
    return 1;
}
uint32_t NoInstall(TerrainInstance*, TerrainChunk*, int32_t*) {
    return 1;
}
void NoForget(TerrainInstance*, Coord2u) {}

const TrnTexturePhases kNoPhases = {NoBegin, NextPhase, NextPhase, NextPhase, NoInstall, NoForget};
TrnTexturePhases s_phases = kNoPhases;

// May be null, since a queued task or a list entry can outlive its chunk; Built accepts the null.
TerrainChunk* ChunkOf(TerrainInstance* terrain, Coord2u at) {
    return TrnChunkGet(&terrain->chunkMgr, at);
}

bool Built(const TerrainChunk* chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT);
}

// All or nothing: with 100 left, a cost of 120 is refused and the 100 stay, while a cost of 100 is
// paid and leaves 0.
bool Charge(int32_t* budget, int32_t cost) {
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

// The flag keeps a chunk from being listed twice until TrnChunkInstall clears it. Chunks not yet
// built are left out because InstallAll asserts that its entries are built.
void MarkInstall(TerrainUpdate* u, TerrainChunk* chunk) {
    if (Built(chunk) && !chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
        chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
        u->installList.Add(chunk->coord);
    }
}

void MarkModeling(TerrainUpdate* u, TerrainChunk* chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
        chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
        u->modelingList.Add(chunk->coord);
    }
}

void LinkNeighbours(TerrainInstance* terrain, TerrainChunk* chunk) {
    // Opposite directions sit side by side, so d ^ 1 turns 0 into 1 and 2 into 3, and back.
    const int32_t step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        int64_t x = (int64_t)chunk->coord.x + step[d][0], y = (int64_t)chunk->coord.y + step[d][1];
        TerrainChunk* n = nullptr;
        if (x >= 0 && y >= 0 && x < terrain->gridDims.x && y < terrain->gridDims.y)
            n = ChunkOf(terrain, {(uint32_t)x, (uint32_t)y});
        if (!Built(n)) {
            chunk->neighbour[d] = nullptr;
            continue;
        }
        // Both ends are linked here because the neighbour was built earlier, when this chunk did
        // not yet count as built.
        chunk->neighbour[d] = n;
        n->neighbour[d ^ 1] = chunk;
        // Splits already held on the shared edge count as received on the other side: with d 2,
        // the neighbour gets bit 3.
        if (chunk->edgeSplits[d].count)
            n->splitsReceived |= (uint8_t)(1u << (d ^ 1));
        if (n->edgeSplits[d ^ 1].count)
            chunk->splitsReceived |= (uint8_t)(1u << d);
    }
}

void BuildNear(TerrainInstance* terrain, Coord2u at) {
    TrnChunkBuildNearGeometry(&terrain->update, terrain, at);
    terrain->update.nearChunk = at;
}

// Takes two steps, with the task left at the head between them: the first sets up the record and
// makes the vertices, the second turns them into a geoset. Other work may come between the two, so
// the second looks at the form and the near buffer afresh.
uint32_t BuildStep(TerrainInstance* terrain, int32_t* budget) {
    TerrainUpdate& u = terrain->update;
    TrnTask* task = TrnTaskHead(&terrain->taskMgr, TASK_BUILD);
    Coord2u at = task->coord;
    TerrainChunk* chunk = ChunkOf(terrain, at);
    ASSERTMSG(chunk, "chunk");
    bool near = chunk->FlagTest(CHUNK_FLAG_NEAR);
    if (task->phase == 0) {
        if (!Charge(budget, near ? 1000 : 120))
            return 0;
        // A chunk can be queued again after it was built; its origin, links, corners and level are
        // set here only the first time.
        if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) {
            TrnChunkSetOrigin(chunk, at, terrain->mapRect);
            LinkNeighbours(terrain, chunk);
            const TrnPagedGrid<float>& h = terrain->mapMgr.heights;
            uint32_t x = CHUNK_SIZE * at.x, y = CHUNK_SIZE * at.y;
            TrnChunkSetCorners(chunk, h.At(x, y), h.At(x + CHUNK_SIZE, y), h.At(x, y + CHUNK_SIZE),
                               h.At(x + CHUNK_SIZE, y + CHUNK_SIZE));
            TrnChunkComputeLevel(chunk, TrnGetTextureQuality(terrain), {u.eye.x, u.eye.y});
            chunk->flags |= CHUNK_FLAG_BUILT;
        }
        if (chunk->FlagTest(CHUNK_FLAG_NEAR))
            BuildNear(terrain, at);
        else
            TrnChunkBuildGeometry(&u, terrain, at);
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_BUILD_QUEUED) | CHUNK_FLAG_BUILDING;
        task->phase = 1;
        return 1;
    }
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_BUILT), "ChunkIsBuilt(chunk)");
    bool dirty = chunk->FlagTest(CHUNK_FLAG_DIRTY);
    // A dirty chunk costs more because its errors and peaks are computed too: 970 against 100 in
    // the normal form, 1000 against 130 in the near form.
    if (!Charge(budget, dirty ? (near ? 1000 : 970) : (near ? 130 : 100)))
        return 0;
    if (dirty) {
        TrnChunkComputeBoxErrors(&u, terrain, at);
        TrnChunkComputePeaks(&u, terrain, at);
        chunk->flags &= ~CHUNK_FLAG_DIRTY;
    }
    // A rescan between the two steps may have changed the chunk's form:
    // the vertices are those of the form it has now.
    HGrGeoset geoset;
    if (near) {
        if (!u.nearVertices || u.nearChunk.x != at.x || u.nearChunk.y != at.y)
            BuildNear(terrain, at);
        uint16_t* indices = (uint16_t*)MEMALLOC(TRN_NEAR_INDICES * sizeof(uint16_t), 0);
        TrnQuadIndexFill(indices, CHUNK_SAMPLES);
        ASSERTMSG(u.nearVertices, "vertex");
        geoset = GrGeosetCreate(TRN_NEAR_VERTICES, kFormNear, u.nearVertices, TRN_NEAR_INDICES, indices,
                                GR_GEOSET_TAKE_INDICES | GR_GEOSET_TAKE_VERTICES);
        // Must follow the handover: with the pointer left in place, the next near build would free
        // vertices the geoset owns.
        u.nearVertices = nullptr;
        u.nearChunk = {0xFFFFFFFF, 0xFFFFFFFF};
    } else {
        TrnChunkBuildGeometry(&u, terrain, at);
        geoset = GrGeosetCreate(TRN_NORMAL_VERTICES, kFormNormal, u.staging, 0, nullptr, 0);
    }
    TrnChunkSetGeometry(chunk, geoset);
    HandleCloseSafe(geoset);
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_BUILDING) | CHUNK_FLAG_HAS_GEOMETRY;
    MarkInstall(&u, chunk);
    TrnTaskPop(&terrain->taskMgr, TASK_BUILD);
    return 1;
}

uint32_t PredecimateStep(TerrainInstance* terrain, int32_t* budget) {
    if (!Charge(budget, 45))
        return 0;
    TerrainUpdate& u = terrain->update;
    TrnTask* task = TrnTaskHead(&terrain->taskMgr, TASK_PREDECIMATE);
    TerrainChunk* chunk = ChunkOf(terrain, task->coord);
    if (Built(chunk)) {
        chunk->flags &= ~CHUNK_FLAG_PREDECIMATE_QUEUED;
        TrnChunkPredecimate(chunk, u.eye, &u.lod);
    }
    TrnTaskPop(&terrain->taskMgr, TASK_PREDECIMATE);
    return 1;
}

// Returns false and leaves out unset at the map's edge; signed 64 bits let column 0 step left to
// -1 and fail the range test.
bool NeighbourAt(TerrainInstance* terrain, uint32_t x, uint32_t y, uint32_t side, Coord2u* out) {
    int64_t nx = x, ny = y;
    if (side == TRN_DIR_LEFT)
        --nx;
    else if (side == TRN_DIR_RIGHT)
        ++nx;
    else if (side == TRN_DIR_TOP)
        --ny;
    else
        ++ny;
    if (nx < 0 || ny < 0 || nx >= terrain->gridDims.x || ny >= terrain->gridDims.y)
        return false;
    *out = {(uint32_t)nx, (uint32_t)ny};
    return true;
}

void EndDecimate(TerrainInstance* terrain) {
    TerrainUpdate& u = terrain->update;
    TrnTaskPop(&terrain->taskMgr, TASK_DECIMATE);
    u.lod.decimate.SetCount(0);
    u.lod.stitch.SetCount(0);
    u.modelingList.SetCount(0);
    // These counters index the lists emptied above; left standing, they would make the next
    // decimate task skip its first entries.
    u.progress[0] = u.progress[1] = u.progress[2] = 0;
}

// Phase 0 triangulates the listed chunks, phase 1 passes edge splits to neighbours and phase 2
// makes the index lists, each with its own list and its own counter in u.progress. A result of 0
// means that not even one entry could be paid for.
uint32_t DecimateStep(TerrainInstance* terrain, int32_t* budget) {
    TerrainUpdate& u = terrain->update;
    TrnTask* task = TrnTaskHead(&terrain->taskMgr, TASK_DECIMATE);
    // A phase the budget cuts short still reports the chunks it did.
    uint32_t did = 0;
    switch (task->phase) {
        case 0: {
            // A reference into the update, so the position survives the return; an entry that
            // could not be paid for is not counted and comes first next time.
            uint32_t& at = u.progress[2];
            for (; at < u.lod.decimate.Count(); ++at) {
                TerrainChunk* chunk = ChunkOf(terrain, u.lod.decimate[at]);
                // An entry of a chunk released (and maybe requested anew)
                // since it was listed is no longer due.
                if (!Built(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                    continue;
                uint32_t c = chunk->boxMap.leafCount;
                // About 200 units plus 1.4 for each leaf: 100 leaves give 348100 / 1024 = 339.
                // From 572 leaves on the cap of 1000 holds, which a run at level 1 can still pay.
                uint32_t cost = (c * 1433 + 204800) / 1024;
                if (!Charge(budget, (int32_t)(cost < 1000 ? cost : 1000)))
                    return did;
                did = 1;
                TrnChunkDecimate(chunk, terrain->gridDims, &u.lod);
                MarkModeling(&u, chunk);
                MarkInstall(&u, chunk);
            }
            task->phase = u.lod.stitch.Count() ? 1 : 2;
            return 1;
        }
        case 1: {
            uint32_t& at = u.progress[1];
            for (; at < u.lod.stitch.Count(); ++at) {
                TrnStitchJob job = u.lod.stitch[at];
                TerrainChunk* sender = ChunkOf(terrain, {job.x, job.y});
                if (!Built(sender))
                    continue;
                Coord2u nc;
                TerrainChunk* receiver = NeighbourAt(terrain, job.x, job.y, job.direction, &nc) ? ChunkOf(terrain, nc)
                                                                                              : nullptr;
                if (!Built(receiver)) {
                    // The receiver asks for these splits when it is built; the
                    // sender must not keep waiting to send them.
                    sender->m_splitsToBeSent &= (uint8_t)~(1u << job.direction);
                    continue;
                }
                if (!Charge(budget, 5))
                    return did;
                did = 1;
                TrnChunkStitch(sender, receiver, job.direction, terrain->gridDims, &u.lod);
                MarkModeling(&u, receiver);
                MarkInstall(&u, receiver);
            }
            task->phase = 2;
            return 1;
        }
        case 2: {
            uint32_t& at = u.progress[0];
            for (; at < u.modelingList.Count(); ++at) {
                TerrainChunk* chunk = ChunkOf(terrain, u.modelingList[at]);
                if (!Built(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
                    continue;
                uint32_t c = chunk->boxMap.leafCount + 100;
                if (!Charge(budget, (int32_t)(c < 1000 ? c : 1000)))
                    return did;
                did = 1;
                // A newer triangulation supersedes an index list not yet
                // installed.
                if (chunk->m_indexBuffer) {
                    MemFree(chunk->m_indexBuffer);
                    chunk->m_indexBuffer = nullptr;
                }
                TrnChunkModel(chunk);
            }
            EndDecimate(terrain);
            return 1;
        }
        default:
            ASSERT_SWITCH(phase);
    }
    return 0;
}

uint32_t LightStep(TerrainInstance* terrain, int32_t* budget) {
    if (!Charge(budget, 1000))
        return 0;
    TrnTask* task = TrnTaskHead(&terrain->taskMgr, TASK_LIGHT);
    Coord2u at = task->coord;
    TerrainChunk* chunk = ChunkOf(terrain, at);
    if (Built(chunk)) {
        // The lighting flag stands only during the call below, whose rectangle takes 33 samples a
        // side to include the shared edges.
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_LIGHT_QUEUED) | CHUNK_FLAG_LIGHTING;
        TrnLightTaskStep(terrain, {CHUNK_SIZE * at.x, CHUNK_SIZE * at.y, CHUNK_SIZE * at.x + 33, CHUNK_SIZE * at.y + 33});
        chunk->flags &= ~CHUNK_FLAG_LIGHTING;
    }
    TrnTaskPop(&terrain->taskMgr, TASK_LIGHT);
    return 1;
}

// Phases 0 to 5 are begin, shadow, light, colour, mips and install; a task whose chunk has gone is
// popped at whatever phase it stands. Beginning is free, and the later phase functions get the
// budget to charge.
uint32_t TextureStep(TerrainInstance* terrain, int32_t* budget) {
    TerrainUpdate& u = terrain->update;
    TrnTask* task = TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE);
    TerrainChunk* chunk = ChunkOf(terrain, task->coord);
    if (!Built(chunk)) {
        TrnTaskPop(&terrain->taskMgr, TASK_TEXTURE);
        return 1;
    }
    switch (task->phase) {
        case 0:
            chunk->textureLevel = chunk->lodLevel;
            chunk->flags = (chunk->flags & ~CHUNK_FLAG_TEXTURE_QUEUED) | CHUNK_FLAG_TEXTURING;
            s_phases.begin(terrain, chunk);
            task->phase = 1;
            return 1;
        case 1:
            return TrnTexShadowStep(terrain, budget);
        case 2:
            return s_phases.light(terrain, budget);
        case 3:
            return s_phases.colour(terrain, budget);
        case 4:
            return s_phases.mips(terrain, budget);
        case 5:
            if (!s_phases.install(terrain, chunk, budget))
                return 0;
            MarkInstall(&u, chunk);
            chunk->flags &= ~CHUNK_FLAG_TEXTURING;
            TrnTaskPop(&terrain->taskMgr, TASK_TEXTURE);
            return 1;
        default:
            ASSERT_SWITCH(task->phase);
    }
    return 0;
}

// Each entry must still be a built chunk awaiting its install, so a chunk may not be released
// while it stays listed.
void InstallAll(TerrainInstance* terrain) {
    TerrainUpdate& u = terrain->update;
    for (uint32_t i = 0; i < u.installList.Count(); ++i) {
        TerrainChunk* chunk = ChunkOf(terrain, u.installList[i]);
        ASSERTMSG(Built(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
                  "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        TrnChunkInstall(chunk, terrain);
    }
    u.installList.SetCount(0);
}

uint32_t RunSteps(TerrainInstance* terrain, int32_t* budgetPtr) {
    TerrainUpdate& u = terrain->update;
    TerrainTaskMgr* tasks = &terrain->taskMgr;
    int32_t& budget = *budgetPtr;
    uint32_t progress = 0;
    for (uint32_t step = 1; step;) {
        uint32_t v = TrnTaskNextValue(tasks);
        if (v != u.lastValue) {
            // A new value marks the end of one request's work, so its chunks go in together, and
            // before a rescan can alter them.
            InstallAll(terrain);
            u.lastValue = v;
            if (u.flags & TRN_UPDATE_RESCAN)
                TrnRescan(terrain);
            // Asked again because the rescan may have queued or dropped tasks and the switch needs
            // a current m_activeTask. The result is ignored: a value the rescan changed still
            // differs from lastValue on the next pass.
            TrnTaskNextValue(tasks);
        }
        switch (tasks->m_activeTask) {
            case TASK_NONE:
                return progress;
            case TASK_BUILD:
                step = BuildStep(terrain, &budget);
                break;
            case TASK_PREDECIMATE:
                step = PredecimateStep(terrain, &budget);
                break;
            case TASK_DECIMATE:
                step = DecimateStep(terrain, &budget);
                break;
            case TASK_LIGHT:
                step = LightStep(terrain, &budget);
                break;
            case TASK_TEXTURE:
                step = TextureStep(terrain, &budget);
                break;
            default:
                ASSERT_SWITCH(taskType);
                return progress;
        }
        progress |= step;
        if (!tasks->total) {
            u.generation = 0;
            u.lastValue = kDoneValue;
        }
        if (budget < 1)
            return progress;
    }
    return progress;
}

}  // namespace

// Null restores the phases that do nothing. The table is copied, so the caller's may go away, but
// all six functions must be set, as they are called untested.
void TrnSetTexturePhases(const TrnTexturePhases* phases) {
    s_phases = phases ? *phases : kNoPhases;
}

void TrnTexForgetIn(TerrainInstance* terrain, const TrnGridRect& rect) {
    TrnTask* head = TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE);
    if (!head || !head->phase)
        return;
    Coord2u at = head->coord;
    // The far bounds are exclusive: x0 2 and x1 4 cover columns 2 and 3. The task itself stays
    // queued.
    if (at.x >= rect.x0 && at.x < rect.x1 && at.y >= rect.y0 && at.y < rect.y1)
        s_phases.forget(terrain, at);
}

uint32_t TrnRunTasks(TerrainInstance* terrain, uint32_t level) {
    ASSERTMSG(terrain, "terrainPtr");
    TerrainUpdate& u = terrain->update;
    TerrainTaskMgr* tasks = &terrain->taskMgr;
    u.lastSpent = 0;
    if (u.flags & TRN_UPDATE_PAUSED)
        return 0;
    if (!tasks->total && (u.flags & TRN_UPDATE_RESCAN)) {
        TrnRescan(terrain);
        if (!tasks->total)
            return 0;
    }
    uint32_t chosen = level ? level : (u.budgetLevel > u.boost ? u.budgetLevel : u.boost);
    // Each run that gets this far lowers the boost by one towards 3, so 10 becomes 9, while a
    // flush lasts one run and drops to 3 at once.
    u.boost = u.boost == TRN_BUDGET_FLUSH ? 3 : (u.boost - 1 > 3 ? u.boost - 1 : 3);
    // Multiplied in 64 bits and then capped: level 3 gives 3000 units, but level 3000000 would not
    // fit a signed 32-bit budget.
    uint64_t units = (uint64_t)chosen * 1000;
    int32_t budget = units > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)units;
    if (budget <= 0)
        return 0;
    int32_t start = budget;
    uint32_t progress = RunSteps(terrain, &budget);
    u.lastSpent = start - budget;
    return progress;
}

void TrnFinishDecimate(TerrainInstance* terrain) {
    TerrainTaskMgr* tasks = &terrain->taskMgr;
    int32_t budget = kFlushUnits;
    // TrnTaskNextValue comes first because it brings m_activeTask up to date for the test. Other
    // kinds of task are left alone, and chunks put on installList wait there for the next
    // InstallAll.
    while (TrnTaskNextValue(tasks), tasks->m_activeTask == TASK_DECIMATE) {
        if (!DecimateStep(terrain, &budget))
            budget = kFlushUnits;
    }
}

// A pending geoset or material of the model's own form is swapped in place. One of the other form
// waits, with the old model kept, until its counterpart of the same form has arrived; then the
// model is made anew from both.
void TrnChunkInstall(TerrainChunk* chunk, TerrainInstance* terrain) {
    ASSERTMSG(chunk, "chunk");
    void** h = chunk->handles;
    bool state = chunk->FlagTest(CHUNK_FLAG_MODEL_STATE);
    bool rebuild = false;
    if (h[TRN_HANDLE_PENDING_GEOSET]) {
        HandleCloseSafe(h[TRN_HANDLE_EDGE_DEBUG_MODEL]);
        h[TRN_HANDLE_EDGE_DEBUG_MODEL] = nullptr;
        if (h[TRN_HANDLE_MODEL] && chunk->FlagTest(CHUNK_FLAG_NEAR_GEOMETRY) == state) {
            GrModelSetSubmodelGeoset((HGrModel)h[TRN_HANDLE_MODEL], 0, (HGrGeoset)h[TRN_HANDLE_PENDING_GEOSET]);
            HandleCloseSafe(h[TRN_HANDLE_GEOSET]);
            h[TRN_HANDLE_GEOSET] = h[TRN_HANDLE_PENDING_GEOSET];
            h[TRN_HANDLE_PENDING_GEOSET] = nullptr;
        } else {
            rebuild = true;
        }
    }
    if (h[TRN_HANDLE_PENDING_MATERIAL]) {
        if (h[TRN_HANDLE_MODEL] && chunk->FlagTest(CHUNK_FLAG_NEAR_TEXTURE) == state) {
            GrModelSetSubmodelMaterial((HGrModel)h[TRN_HANDLE_MODEL], 0, (HGrMaterial)h[TRN_HANDLE_PENDING_MATERIAL]);
            HandleCloseSafe(h[TRN_HANDLE_MATERIAL]);
            h[TRN_HANDLE_MATERIAL] = h[TRN_HANDLE_PENDING_MATERIAL];
            h[TRN_HANDLE_PENDING_MATERIAL] = nullptr;
        } else {
            rebuild = true;
        }
    }
    bool nearGeo = chunk->FlagTest(CHUNK_FLAG_NEAR_GEOMETRY), nearTex = chunk->FlagTest(CHUNK_FLAG_NEAR_TEXTURE);
    // A lone near geoset on a normal model stops here and stays pending, since going on would pair
    // the vertices of one form with the texture of the other.
    if (rebuild && h[TRN_HANDLE_PENDING_GEOSET] && h[TRN_HANDLE_PENDING_MATERIAL] && nearGeo == nearTex) {
        for (uint32_t slot : {TRN_HANDLE_GEOSET, TRN_HANDLE_MATERIAL, TRN_HANDLE_MODEL})
            HandleCloseSafe(h[slot]);
        h[TRN_HANDLE_GEOSET] = h[TRN_HANDLE_PENDING_GEOSET];
        h[TRN_HANDLE_MATERIAL] = h[TRN_HANDLE_PENDING_MATERIAL];
        h[TRN_HANDLE_PENDING_GEOSET] = h[TRN_HANDLE_PENDING_MATERIAL] = nullptr;
        HGrGeometry geometry = (HGrGeometry)h[TRN_HANDLE_GEOSET];
        HGrMaterial material = (HGrMaterial)h[TRN_HANDLE_MATERIAL];
        HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (model) {
            // Chunk vertices are in world space: without a transform of its
            // own the model draws nowhere.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(model, 0);
            // Puts back the world transform that was in force before, so the identity set for this
            // model does not reach the caller.
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            GrModelSetLayer(model, 5);
        }
        h[TRN_HANDLE_MODEL] = model;
        // Records which form the model has; the tests at the top compare the next pending parts
        // with it.
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_MODEL_STATE) | (nearGeo ? CHUNK_FLAG_MODEL_STATE : 0);
    }
    if (chunk->m_indexBuffer) {
        void* target = h[TRN_HANDLE_GEOSET] ? h[TRN_HANDLE_GEOSET] : h[TRN_HANDLE_PENDING_GEOSET];
        // Near geosets carry their own quad indices, so a triangulated list is dropped for them,
        // as it is without a geoset to take it. An installed geoset has the model's form, a
        // pending one that of its own flag.
        bool nearForm = chunk->FlagTest(CHUNK_FLAG_NEAR) ||
                        (h[TRN_HANDLE_GEOSET] ? chunk->FlagTest(CHUNK_FLAG_MODEL_STATE) : nearGeo);
        if (nearForm || !target) {
            MemFree(chunk->m_indexBuffer);
        } else {
            GrGeosetSetIndices((HGrGeoset)target, chunk->indexCount, chunk->m_indexBuffer, chunk->vertexCount, 1);
            chunk->triangleCount = chunk->indexCount / 3;
        }
        chunk->m_indexBuffer = nullptr;
    }
    chunk->flags &= ~(CHUNK_FLAG_DETAIL_PENDING | CHUNK_FLAG_AWAITING_INSTALL);
    if (h[TRN_HANDLE_MODEL] && terrain->textureMgr.displayMode == 1) {
        // The overlay spans the whole map: the chunk's coordinates (0..1)
        // go to its share of it.
        const float w = (float)terrain->gridDims.x, hh = (float)terrain->gridDims.y;
        // On a map 8 chunks wide, chunk 2 gets the offset 2 / 8 - 1 / 512 = 0.248 and the scale
        // 0.125. The shift of 1 / 64 is half of one of the chunk's 32 cells.
        const Coord3f offset = {(float)chunk->coord.x / w - (1.0f / 64.0f) / w,
                                (float)chunk->coord.y / hh - (1.0f / 64.0f) / hh, 0.0f};
        const Coord3f scale = {1.0f / w, 1.0f / hh, 0.0f};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrTransformScale(GR_TRANSFORM_TEXTURE, &scale);
        GrModelSetTexTransform((HGrModel)h[TRN_HANDLE_MODEL], 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}
