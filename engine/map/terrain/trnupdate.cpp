// The camera's side of the terrain: the active rectangle around the eye,
// the chunks it requests and releases, the level rescans, the budget boost
// and the models handed to the renderer; and the terrain's preferences.
#include "engine/map/terrain/trnupdate.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnwork.h"

namespace {

// Shared by all terrains, kept within 1 to TRN_VIEW_RADIUS_MAX by its setter. MoveActiveRect alone
// reads it for the rectangle, and that runs only when the camera enters another chunk, so a new
// scale shows from the next crossing on.
uint32_t s_radiusScale = 1;
// The wanted values, one set for the whole process. Each terrain keeps the texture quality it was
// last made for in its own update state; TrnPrefApply compares the two and carries the change
// over.
struct Prefs {
    uint32_t reflections = 1;
    uint32_t texQuality = 2;
};
Prefs s_prefs;
TrnVisibilitySource s_visibility;

// A jump of more than half a chunk in the plane: its surroundings are new.
constexpr float kJumpSq = 1536.0f * 1536.0f;
// In world units; a whole chunk is 3072 wide.
constexpr double kHalfChunk = 1536.0;
// Cameras are kept within this many half chunks of the map's corner, so
// every chunk sum below stays far inside 32 bits.
constexpr double kCameraLimit = 1 << 24;

void Check(const TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

// Floor rather than truncation, so an offset of -1 falls in cell -1 and not in cell 0 beside the
// map. The clamp comes before the cast because converting a double outside the range of int32_t is
// undefined. A NaN would pass both comparisons, which is why TrnUpdate turns such cameras away
// first.
int32_t Cell(double offset, double size) {
    double v = std::floor(offset / size);
    v = v < -kCameraLimit ? -kCameraLimit : (v > kCameraLimit ? kCameraLimit : v);
    return (int32_t)v;
}

// Rectangles are half-open, and one with crossed edges, as Intersect gives for disjoint inputs,
// counts as empty too.
bool Empty(const TrnGridRect& r) {
    return !(r.x0 < r.x1 && r.y0 < r.y1);
}

// For disjoint inputs the result has x0 >= x1 or y0 >= y1, so callers test it with Empty before
// use.
TrnGridRect Intersect(const TrnGridRect& a, const TrnGridRect& b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1, a.y1 < b.y1 ? a.y1 : b.y1};
}

// Takes signed 64-bit cells so that a neighbour at -1 is refused here instead of wrapping to a
// huge unsigned column. Null also when the manager has no chunk there.
TerrainChunk* ChunkAt(TerrainInstance* terrain, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= terrain->gridDims.x || y >= terrain->gridDims.y)
        return nullptr;
    return TrnChunkGet(&terrain->chunkMgr, {(uint32_t)x, (uint32_t)y});
}

// Whether a chunk next to the camera, towards its quarter, still waits for
// its near form.
bool NearPending(TerrainInstance* terrain, int32_t hx, int32_t hy) {
    // The low bit of a half-chunk index tells which half of the chunk the camera is in. With hx =
    // 7 the chunk is 3 and the camera is in its right half, so sx = 1 and column 4 is looked at;
    // with hx = 6 it would be column 2.
    int64_t cx = hx >> 1, cy = hy >> 1;  // floor halves
    int64_t sx = (hx & 1) ? 1 : -1, sy = (hy & 1) ? 1 : -1;
    const int64_t offsets[4][2] = {{sx, sy}, {0, sy}, {sx, 0}, {0, 0}};
    for (const auto& o : offsets) {
        TerrainChunk* chunk = ChunkAt(terrain, cx + o[0], cy + o[1]);
        if (chunk && chunk->FlagTest(CHUNK_FLAG_DETAIL_PENDING))
            return true;
    }
    return false;
}

// The strips of `outer` outside `inner` (inner lies within outer): left and
// right columns over outer's rows, then top and bottom rows over inner's
// columns.
template <class Fn>
void ForStrips(const TrnGridRect& outer, const TrnGridRect& inner, Fn fn) {
    // The corners go with the left and right columns, so no cell is passed twice. With outer
    // {0,0,5,5} and inner {1,1,5,5} the strips are {0,0,1,5} and {1,0,5,1}: 5 + 4 cells, which is
    // 25 less the 16 inside.
    if (outer.x0 < inner.x0)
        fn(TrnGridRect{outer.x0, outer.y0, inner.x0, outer.y1});
    if (inner.x1 < outer.x1)
        fn(TrnGridRect{inner.x1, outer.y0, outer.x1, outer.y1});
    if (outer.y0 < inner.y0)
        fn(TrnGridRect{inner.x0, outer.y0, inner.x1, inner.y0});
    if (inner.y1 < outer.y1)
        fn(TrnGridRect{inner.x0, inner.y1, inner.x1, outer.y1});
}

// Centres a square of chunks on the camera chunk, clips it to the grid, then releases what left
// the old rectangle and requests what entered the new one. The camera chunk must be up to date
// before the call.
void MoveActiveRect(TerrainInstance* terrain) {
    TerrainUpdate& u = terrain->update;
    // The product is taken in 64 bits, so a large radius times a large scale cannot wrap before it
    // is limited.
    uint64_t r = (uint64_t)u.viewRadius * s_radiusScale;
    if (r > TRN_VIEW_RADIUS_MAX - 1)
        r = TRN_VIEW_RADIUS_MAX;
    auto clamp = [](int64_t v, uint32_t hi) { return (uint32_t)(v < 0 ? 0 : (v > hi ? hi : v)); };
    int64_t cx = u.cameraChunk[0], cy = u.cameraChunk[1], ri = (int64_t)r;
    // The far edges are exclusive, hence the + 1. Camera column 2 with radius 5 on a grid 32 wide
    // gives -3 to 8, clamped to 0 to 8: columns 0 to 7.
    TrnGridRect next = {clamp(cx - ri, terrain->gridDims.x), clamp(cy - ri, terrain->gridDims.y),
                        clamp(cx + ri + 1, terrain->gridDims.x), clamp(cy + ri + 1, terrain->gridDims.y)};
    // A camera far off the map has both edges of an axis clamped to the same value. Every empty
    // result becomes the same zero rectangle, so moving about out there compares equal below and
    // ends early.
    if (Empty(next))
        next = {0, 0, 0, 0};
    const TrnGridRect old = u.active;
    if (old.x0 == next.x0 && old.y0 == next.y0 && old.x1 == next.x1 && old.y1 == next.y1)
        return;
    // Chunks in the overlap keep their records and their queued work; only the strips around it
    // are touched. Without an overlap the whole old rectangle goes and the whole new one is
    // requested.
    TrnGridRect both = Intersect(old, next);
    if (!Empty(old) && !Empty(next) && !Empty(both)) {
        // Both sides of an axis can change at once (a new radius): each
        // side's strip goes.
        ForStrips(old, both, [&](const TrnGridRect& strip) { TrnReleaseRect(terrain, strip); });
        ForStrips(next, both, [&](const TrnGridRect& strip) { TrnRequestRect(terrain, strip, 0); });
    } else {
        if (!Empty(old))
            TrnReleaseRect(terrain, old);
        if (!Empty(next))
            TrnRequestRect(terrain, next, 0);
    }
    // Stored last: until here the releases and requests above run with the old rectangle still in
    // place.
    u.active = next;
}

// Sets the queued flags together with the tasks, because the requests test those flags to avoid
// queuing a chunk again. The callers check CHUNK_FLAG_BUILD_QUEUED first and add a single decimate
// task after their loop.
void QueueThree(TerrainInstance* terrain, TerrainChunk* chunk, Coord2u at) {
    TerrainTaskMgr* tasks = &terrain->taskMgr;
    uint32_t g = terrain->update.generation;
    chunk->flags |= CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED;
    TrnTaskAdd(tasks, TASK_BUILD, g, at);
    TrnTaskAdd(tasks, TASK_PREDECIMATE, g, at);
    TrnTaskAdd(tasks, TASK_TEXTURE, g, at);
}

// Fills the gap with the last entry, so the order of the list is not kept. Only the first match
// goes; a coordinate not in the list changes nothing.
void RemoveCoord(TArray<Coord2u>* list, Coord2u at) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if ((*list)[i].x == at.x && (*list)[i].y == at.y) {
            (*list)[i] = (*list)[list->Count() - 1];
            list->SetCount(list->Count() - 1);
            return;
        }
    }
}

// The head task of a type when it is this chunk's, else any of its tasks.
void DropRunning(TerrainTaskMgr* tasks, uint32_t type, Coord2u at) {
    TrnTask* head = TrnTaskHead(tasks, type);
    if (head && head->coord.x == at.x && head->coord.y == at.y)
        TrnTaskPop(tasks, type);
    else
        TrnTaskRemoveChunk(tasks, type, at);
}

}  // namespace

// Works at two grains. Crossing into another half chunk starts a new generation and asks for a
// level rescan; crossing into another whole chunk also moves the active rectangle. Rows are
// counted down from the map's y1 edge, so row 0 lies at the greatest y.
void TrnUpdate(TerrainInstance* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run) {
    Check(terrain);
    TerrainUpdate& u = terrain->update;
    // A camera that is not a point says nothing of where to build.
    if (!std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z)) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Terrain: camera at a position that is not finite");
        if (run)
            TrnRunTasks(terrain, 0);
        // The stored eye, camera cells and active rectangle stay as the last finite camera left
        // them.
        return;
    }
    const MathRect& map = terrain->mapRect;
    // The eye of the previous update, read before it is replaced further down, for the jump test.
    float px = u.eye.x, py = u.eye.y;
    // With x0 = 0 and eye.x = 5000, 5000 / 1536 is 3.25, so hx = 3: the right half of chunk 1.
    int32_t hx = Cell((double)eye.x - map.x0, kHalfChunk), hy = Cell((double)map.y1 - eye.y, kHalfChunk);

    // Looked up before the rectangle moves, so chunks first requested in this update count from
    // the next one on.
    if (NearPending(terrain, hx, hy))
        u.flags |= TRN_UPDATE_NEAR_PENDING;
    else
        u.flags &= ~TRN_UPDATE_NEAR_PENDING;

    float dx = eye.x - px, dy = eye.y - py;
    // Budget levels in thousands of work units. A move of 2000 along one axis gives 4,000,000,
    // above 2,359,296, and flushes; a move of 1000 along both gives 2,000,000 and stays at 10 or
    // 3.
    uint32_t h = dx * dx + dy * dy > kJumpSq ? TRN_BUDGET_FLUSH : ((u.flags & TRN_UPDATE_NEAR_PENDING) ? 10u : 3u);
    // The flag says that the previous update did not run the work loop. Its boost is kept if
    // higher, so a jump seen in a skipped frame still gets its flush at the next run.
    if (u.flags & TRN_UPDATE_IDLE) {
        h = h > u.boost ? h : u.boost;
        u.flags &= ~TRN_UPDATE_IDLE;
    }
    u.boost = h;
    if (!run)
        u.flags |= TRN_UPDATE_IDLE;

    if (hx != u.cameraHalf[0] || hy != u.cameraHalf[1]) {
        // Raised before the rectangle moves, so the tasks queued by that move carry the new
        // generation.
        ++u.generation;
        u.cameraHalf[0] = hx;
        u.cameraHalf[1] = hy;
        int32_t cx = Cell((double)eye.x - map.x0, 2 * kHalfChunk), cy = Cell((double)map.y1 - eye.y, 2 * kHalfChunk);
        if (cx != u.cameraChunk[0] || cy != u.cameraChunk[1]) {
            u.cameraChunk[0] = cx;
            u.cameraChunk[1] = cy;
            MoveActiveRect(terrain);
        }
        u.flags |= TRN_UPDATE_RESCAN;
    }
    // Stored before the work loop runs, since TrnRescan measures the levels from this eye.
    u.eye = eye;
    u.target = target;
    if (run)
        TrnRunTasks(terrain, 0);
}

// Makes the records that are missing and queues build, predecimate and texture work for each chunk
// without a waiting build. The decimate task is added once for the whole rectangle, and not at all
// when nothing was queued.
void TrnRequestRect(TerrainInstance* terrain, const TrnGridRect& rect, uint32_t flags) {
    Check(terrain);
    bool any = false;
    for (TrnChunkIter it(&terrain->chunkMgr, rect); !it.Done(); it.Next()) {
        TerrainChunk* chunk = TrnChunkGetOrCreate(&terrain->chunkMgr, {it.X(), it.Y()});
        // A build already queued must still see that the heights changed.
        if (flags & TRN_REQUEST_DIRTY)
            chunk->flags |= CHUNK_FLAG_DIRTY;
        if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
            continue;
        any = true;
        QueueThree(terrain, chunk, {it.X(), it.Y()});
        if (flags & TRN_REQUEST_LIGHT) {
            chunk->flags |= CHUNK_FLAG_LIGHT_QUEUED;
            TrnTaskAdd(&terrain->taskMgr, TASK_LIGHT, terrain->update.generation, {it.X(), it.Y()});
        }
    }
    if (any)
        TrnTaskAddDecimate(&terrain->taskMgr, TASK_DECIMATE, terrain->update.generation);
}

void TrnRequestRebuild(TerrainInstance* terrain, const TrnGridRect& rect, uint32_t flags) {
    Check(terrain);
    TerrainUpdate& u = terrain->update;
    ++u.generation;
    // Chunks outside the active rectangle are built when they enter it; a
    // record made for them now would outlive every release.
    TrnGridRect area = rect;
    // The tests against 0 and UINT32_MAX keep the growth from wrapping at the edges. A changed
    // {4,4,6,6} becomes {3,3,7,7}, then is cut to the active rectangle.
    if ((flags & TRN_REQUEST_DIRTY) && !Empty(rect)) {
        // Edge normals read one sample past their chunk: every chunk that
        // touches the changed area grown by a sample holds vertices of the
        // old heights.
        area = {rect.x0 ? rect.x0 - 1 : 0, rect.y0 ? rect.y0 - 1 : 0, rect.x1 < UINT32_MAX ? rect.x1 + 1 : rect.x1,
                rect.y1 < UINT32_MAX ? rect.y1 + 1 : rect.y1};
    }
    TrnGridRect inside = Intersect(area, u.active);
    if (!Empty(inside))
        TrnRequestRect(terrain, inside, flags);
    // The two columns right of a rebuilt rectangle read its heights in
    // their textures' borders.
    if (rect.x1 < u.active.x1) {
        // For rect {4,4,6,6} in a larger active rectangle this is columns 6 and 7, rows 4 and 5.
        // After a dirty request column 6 was already queued through the grown area, so the
        // retexture finds its flags set and adds nothing twice.
        TrnGridRect strip = {u.active.x0 > rect.x1 ? u.active.x0 : rect.x1, u.active.y0 > rect.y0 ? u.active.y0 : rect.y0,
                             rect.x1 + 2 < u.active.x1 ? rect.x1 + 2 : u.active.x1,
                             rect.y1 < u.active.y1 ? rect.y1 : u.active.y1};
        if (!Empty(strip))
            TrnRequestRetexture(terrain, strip, TRN_REQUEST_DIRTY);
    }
}

// Touches only chunks already built and makes no records. With the dirty flag a near chunk without
// a waiting build is queued for all three tasks, the others for their texture alone; with no flag
// only the generation moves.
void TrnRequestRetexture(TerrainInstance* terrain, const TrnGridRect& rect, uint32_t flags) {
    Check(terrain);
    TerrainUpdate& u = terrain->update;
    ++u.generation;
    bool built = false;
    TrnGridRect clipped = Intersect(rect, {0, 0, terrain->gridDims.x, terrain->gridDims.y});
    if (Empty(clipped))
        return;
    for (TrnChunkIter it(&terrain->chunkMgr, clipped); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
            continue;
        Coord2u at = {it.X(), it.Y()};
        // Added without testing the queued flag, so two light requests leave two tasks;
        // TrnReleaseRect allows for that.
        if (flags & TRN_REQUEST_LIGHT) {
            chunk->flags |= CHUNK_FLAG_LIGHT_QUEUED;
            TrnTaskAdd(&terrain->taskMgr, TASK_LIGHT, u.generation, at);
        }
        if (flags & TRN_REQUEST_DIRTY) {
            if (chunk->FlagTest(CHUNK_FLAG_NEAR) && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
                QueueThree(terrain, chunk, at);
                built = true;
            } else if (!chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
                chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
                TrnTaskAdd(&terrain->taskMgr, TASK_TEXTURE, u.generation, at);
            }
        }
    }
    if (built)
        TrnTaskAddDecimate(&terrain->taskMgr, TASK_DECIMATE, u.generation);
}

// Undoes all that refers to a chunk before its record goes: running and waiting tasks, its place
// in the install list and the links of its neighbours.
void TrnReleaseRect(TerrainInstance* terrain, const TrnGridRect& rect) {
    Check(terrain);
    TerrainTaskMgr* tasks = &terrain->taskMgr;
    TerrainUpdate& u = terrain->update;
    // The call is made for its effect: its result is dropped and the active task is read after it.
    // An active decimate is finished while the chunks of the rectangle still exist.
    if (TrnTaskNextValue(tasks), tasks->m_activeTask == TASK_DECIMATE)
        TrnFinishDecimate(terrain);
    TrnTexForgetIn(terrain, rect);
    for (TrnChunkIter it(&terrain->chunkMgr, rect); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        if (!chunk)
            continue;
        Coord2u at = {it.X(), it.Y()};
        if (chunk->FlagTest(CHUNK_FLAG_BUILDING)) {
            DropRunning(tasks, TASK_BUILD, at);
            chunk->flags &= ~CHUNK_FLAG_BUILDING;
        } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            DropRunning(tasks, TASK_TEXTURE, at);
            chunk->flags &= ~CHUNK_FLAG_TEXTURING;
        }
        const uint32_t queued[4][2] = {{CHUNK_FLAG_BUILD_QUEUED, TASK_BUILD},
                                       {CHUNK_FLAG_PREDECIMATE_QUEUED, TASK_PREDECIMATE},
                                       {CHUNK_FLAG_LIGHT_QUEUED, TASK_LIGHT},
                                       {CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE}};
        // A chunk can hold a task whose flag an earlier task of its kind
        // already cleared (two light requests): every task of it goes.
        for (const auto& q : queued) {
            TrnTaskRemoveChunk(tasks, q[1], at);
            chunk->flags &= ~q[0];
        }
        // Otherwise the list would still name a coordinate whose chunk is gone.
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
            RemoveCoord(&u.installList, at);
        // Directions are paired so that d ^ 1 is the opposite one: 2 gives 3 and 3 gives 2. For d
        // = 2 the neighbour's link 3 and bit 3 of its received splits are cleared, or it would
        // keep a pointer to the released chunk.
        for (uint32_t d = 0; d < DIRECTIONS; ++d) {
            TerrainChunk* n = chunk->neighbour[d];
            if (!n || !n->FlagTest(CHUNK_FLAG_BUILT))
                continue;
            n->neighbour[d ^ 1] = nullptr;
            n->splitsReceived &= (uint8_t)~(1u << (d ^ 1));
        }
        TrnChunkRelease(&terrain->chunkMgr, at);
    }
}

// Asks each built chunk of the active rectangle for its level from the stored eye. Action 1 queues
// the full three tasks, action 2 only the texture.
void TrnRescan(TerrainInstance* terrain) {
    TerrainUpdate& u = terrain->update;
    u.flags &= ~TRN_UPDATE_RESCAN;
    bool any = false;
    uint32_t g = u.generation;
    for (TrnChunkIter it(&terrain->chunkMgr, u.active); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
            continue;
        any = true;
        Coord2u at = {it.X(), it.Y()};
        uint32_t action = TrnChunkComputeLevel(chunk, TrnGetTextureQuality(terrain), {u.eye.x, u.eye.y});
        if (action == 1 && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            QueueThree(terrain, chunk, at);
        } else if (action == 2 && !chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
            TrnTaskAdd(&terrain->taskMgr, TASK_TEXTURE, g, at);
        }
        // Built chunks are predecimated again even when their level stays. A chunk just passed to
        // QueueThree has the flag set already and is not queued twice.
        if (!chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_PREDECIMATE_QUEUED;
            TrnTaskAdd(&terrain->taskMgr, TASK_PREDECIMATE, g, at);
        }
    }
    if (any)
        TrnTaskAddDecimate(&terrain->taskMgr, TASK_DECIMATE, g);
}

// Lifts the pause for the length of the call, so that waiting for the chunk also works while
// updates are disabled.
void TrnChunkEnsureTriangulated(TerrainInstance* terrain, TerrainChunk* chunk, uint32_t budget) {
    Check(terrain);
    ASSERTMSG(chunk, "chunk");
    TerrainUpdate& u = terrain->update;
    uint32_t saved = u.flags;
    u.flags &= ~TRN_UPDATE_PAUSED;
    if (u.boost == TRN_BUDGET_FLUSH) {
        TrnRunTasks(terrain, TRN_BUDGET_FLUSH);
    } else {
        // A chunk no queued work reaches would be waited for forever: stop
        // when a run does nothing.
        while (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED)) {
            // A budget of 0 becomes 3 here, because level 0 would make the work loop take the
            // terrain's chosen budget.
            if (!TrnRunTasks(terrain, budget ? budget : 3))
                break;
        }
    }
    // Puts back the pause bit alone, so that changes the runs made to the other flags are kept.
    u.flags = (u.flags & ~TRN_UPDATE_PAUSED) | (saved & TRN_UPDATE_PAUSED);
}

void TrnFlushTasks(TerrainInstance* terrain) {
    Check(terrain);
    if (terrain->taskMgr.total)
        TrnRunTasks(terrain, TRN_BUDGET_FLUSH);
}

void TrnDisplayModeChanged(TerrainInstance* terrain) {
    Check(terrain);
    // A budget run may stop short of the end: run until nothing is queued.
    while (terrain->taskMgr.total) {
        if (!TrnRunTasks(terrain, TRN_BUDGET_FLUSH))
            break;
    }
}

void TrnGetModels(TerrainInstance* terrain, uint32_t visibilityIndex, TArray<HGrModel>* models) {
    Check(terrain);
    ASSERTMSG(models, "models");
    const TerrainUpdate& u = terrain->update;
    const TrnGridRect& a = u.active;
    if (Empty(a))
        return;
    // Room for two models a chunk, its own and its border debug model: 1250 more for an active
    // rectangle of 25 x 25.
    models->SetCapacity(models->Count() + 2 * (a.x1 - a.x0) * (a.y1 - a.y0), models->Count());
    const uint32_t* rows = s_visibility ? s_visibility(visibilityIndex) : nullptr;
    for (TrnChunkIter it(&terrain->chunkMgr, a); !it.Done(); it.Next()) {
        TerrainChunk* chunk = it.Slot();
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
            continue;
        if (rows) {
            // Signed 64-bit, as the difference can be negative. With the camera in column 10, a
            // chunk in column 15 has bit 17. Once there are rows, chunks more than 12 away on
            // either axis are left out.
            int64_t row = (int64_t)it.Y() - u.cameraChunk[1] + 12, bit = (int64_t)it.X() - u.cameraChunk[0] + 12;
            if (row < 0 || row > 24 || bit < 0 || bit > 24 || !((rows[row] >> bit) & 1))
                continue;
        }
        // Comes before the handles are read, since it can make or close the debug model. Chunks
        // skipped as not visible do not get this update.
        TrnChunkUpdateEdgeDebugModel(chunk, terrain);
        if (chunk->handles[TRN_HANDLE_MODEL])
            models->Add((HGrModel)chunk->handles[TRN_HANDLE_MODEL]);
        if (chunk->handles[TRN_HANDLE_EDGE_DEBUG_MODEL])
            models->Add((HGrModel)chunk->handles[TRN_HANDLE_EDGE_DEBUG_MODEL]);
    }
}

void TrnEnableUpdates(TerrainInstance* terrain, uint32_t enable) {
    Check(terrain);
    if (enable)
        terrain->update.flags &= ~TRN_UPDATE_PAUSED;
    else
        terrain->update.flags |= TRN_UPDATE_PAUSED;
}

// The stored value is a level in thousands of work units, not the index. An index out of range
// that gets past the assert falls back to the lowest level, 3.
void TrnSetBudget(TerrainInstance* terrain, uint32_t budget) {
    Check(terrain);
    ASSERTMSG(budget < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    static const uint32_t kLevels[MAP_TERRAIN_BUDGETS] = {3, 5, TRN_BUDGET_FLUSH};
    terrain->update.budgetLevel = kLevels[budget < MAP_TERRAIN_BUDGETS ? budget : 0];
}

void TrnSetRadiusScale(uint32_t scale) {
    // Anything past the rectangle's reach changes nothing but overflow.
    s_radiusScale = scale ? (scale < TRN_VIEW_RADIUS_MAX ? scale : TRN_VIEW_RADIUS_MAX) : 1;
}

uint32_t TrnGetRadiusScale() {
    return s_radiusScale;
}

// Changes the process-wide value only; terrains keep their quality until TrnPrefApply. An unknown
// preference is ignored here, while TrnPrefGet ends in FATAL for one.
void TrnPrefSet(uint32_t pref, uint32_t value) {
    if (pref == TRN_PREF_REFLECTIONS) {
        s_prefs.reflections = value;
        ASSERTMSG(s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM, "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    } else if (pref == TRN_PREF_TEX_QUALITY) {
        s_prefs.texQuality = value;
        ASSERTMSG(s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM, "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
    }
}

uint32_t TrnPrefGet(uint32_t pref) {
    switch (pref) {
        case TRN_PREF_REFLECTIONS:
            return s_prefs.reflections;
        case TRN_PREF_TEX_QUALITY:
            return s_prefs.texQuality;
        default:
            FATAL("No valid case for switch variable '\"Invalid pref\"'");
    }
    return 0;
}

uint32_t TrnGetTextureQuality(const TerrainInstance* terrain) {
    return terrain->update.textureQuality;
}

// Does nothing when the terrain already has the wanted quality. Otherwise the new value is stored
// before the rebuild is queued and run, because TrnRescan reads it back through
// TrnGetTextureQuality.
void TrnPrefApply(TerrainInstance* terrain) {
    Check(terrain);
    TerrainUpdate& u = terrain->update;
    if (s_prefs.texQuality == u.textureQuality)
        return;
    u.textureQuality = s_prefs.texQuality;
    // Without the dirty flag the area is not grown, and as it is the whole active rectangle there
    // is no strip to its right to retexture.
    TrnRequestRebuild(terrain, u.active, 0);
    u.flags |= TRN_UPDATE_RESCAN;
    TrnFlushTasks(terrain);
}

// One source serves all terrains; passing null makes TrnGetModels treat every built chunk as
// visible.
void TrnSetVisibilitySource(TrnVisibilitySource source) {
    s_visibility = source;
}
