// Random cameras, budgets, radii, preferences, requests and queries through
// the terrain's update and work loop. After every step the chunk records
// must be exactly the active rectangle's, and every task must belong to one.
//
// Input: byte 0 the chunk grid (1 to 4 a side each way), byte 1 the heights'
// seed, then steps of a selector byte and its arguments.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t U8() {
        if (!left)
            return 0;
        --left;
        return *p++;
    }
    uint16_t U16() { return (uint16_t)(U8() | (U8() << 8)); }
    float F32() {
        uint32_t v = (uint32_t)U16() | ((uint32_t)U16() << 16);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
};

// A point over the map or a little around it.
float Along(uint16_t v, float lo, float hi) {
    return lo - 4000.0f + (hi - lo + 8000.0f) * (float)v / 65535.0f;
}

void Check(TerrainInstance* t) {
    const TrnGridRect& a = t->update.active;
    for (uint32_t y = 0; y < t->gridDims.y; ++y) {
        for (uint32_t x = 0; x < t->gridDims.x; ++x) {
            bool inside = x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1;
            if ((TrnChunkGet(&t->chunkMgr, {x, y}) != nullptr) != inside)
                std::abort();
        }
    }
    for (uint32_t type = 0; type < TASKS; ++type) {
        if (type == TASK_DECIMATE)
            continue;
        for (TrnTask* task = TrnTaskHead(&t->taskMgr, type); task; task = t->taskMgr.queues[type].tasks.Next(task))
            if (!TrnChunkGet(&t->chunkMgr, task->coord))
                std::abort();
    }
    if (t->update.lastSpent < 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in = {data, size};
    uint8_t shape = in.U8();
    uint32_t gx = 1 + (shape & 3), gy = 1 + ((shape >> 2) & 3);
    uint32_t seed = in.U8();
    MathRect rect = {-2000.0f, 1000.0f, -2000.0f + 3072.0f * (float)gx, 1000.0f + 3072.0f * (float)gy};
    TerrainInstance* t = TrnCreate(rect, shape & 0x10 ? TRN_LOAD_FLOOR : 0);
    for (uint32_t r = 0; r <= 32 * gy; ++r)
        for (uint32_t c = 0; c <= 32 * gx; ++c)
            t->mapMgr.heights.At(c, r) = 300.0f * std::sin(0.13f * (float)c + (float)seed) * std::cos(0.11f * (float)r) +
                                        (float)((c * 7 + r * 13 + seed) % 23) * 9.0f;
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0, changed = 0;
    for (uint32_t steps = 0; in.left && steps < 256; ++steps) {
        switch (in.U8() % 12) {
            case 0: {  // a camera over the map
                Coord3f eye = {Along(in.U16(), rect.x0, rect.x1), Along(in.U16(), rect.y0, rect.y1), -1000.0f};
                TrnUpdate(t, eye, eye, in.U8() & 1);
                break;
            }
            case 1: {  // any camera at all
                Coord3f eye = {in.F32(), in.F32(), in.F32()};
                TrnUpdate(t, eye, eye, in.U8() & 1);
                break;
            }
            case 2: {
                // A run spends at most the units of the level it was given
                // or chose, and what its last step was charged beyond them
                // (a level-0 install runs while the budget covers 1000 of
                // its 1300).
                uint32_t level = in.U8() % 12;
                const TerrainUpdate& u = t->update;
                uint32_t chosen = level ? level : (u.budgetLevel > u.boost ? u.budgetLevel : u.boost);
                TrnRunTasks(t, level);
                if ((int64_t)u.lastSpent > (int64_t)chosen * 1000 + 300)
                    std::abort();
                break;
            }
            case 3:
                TrnSetBudget(t, in.U8() % MAP_TERRAIN_BUDGETS);
                break;
            case 4:
                TrnSetRadiusScale(in.U8());
                TrnSetViewRadius(&t->update, in.F32());
                break;
            case 5:
                TrnPrefSet(TRN_PREF_TEX_QUALITY, in.U8() % MAP_PREF_TEX_QUALITY_TERM);
                TrnPrefApply(t);
                break;
            case 6:
                TrnEnableUpdates(t, in.U8() & 1);
                break;
            case 7: {
                uint8_t b = in.U8(), f = in.U8();
                TrnGridRect r = {(uint32_t)(b & 3), (uint32_t)((b >> 2) & 3), (uint32_t)((b >> 4) & 3) + 1,
                                 (uint32_t)(b >> 6) + 1};
                if (f & 4)
                    TrnRequestRetexture(t, r, f & 3);
                else
                    TrnRequestRebuild(t, r, f & 3);
                break;
            }
            case 8: {
                float altitude;
                TerrainCircle c = {Along(in.U16(), rect.x0, rect.x1), Along(in.U16(), rect.y0, rect.y1),
                                   (float)in.U8() * 4.0f};
                TrnQueryMeshAltitude(t, c, &altitude);
                break;
            }
            case 9: {
                TerrainCircle c = {Along(in.U16(), rect.x0, rect.x1), Along(in.U16(), rect.y0, rect.y1),
                                   (float)in.U16() / 16.0f};
                TrnQueryDiskGeoset(t, c, &geoset, &hash, &changed);
                break;
            }
            case 10:
                TrnDisplayModeChanged(t);
                break;
            default: {
                Coord3f n;
                TrnQueryGroundNormal(t, {Along(in.U16(), rect.x0, rect.x1), Along(in.U16(), rect.y0, rect.y1),
                                         (float)in.U8() * 8.0f},
                                     &n);
                break;
            }
        }
        Check(t);
    }
    HandleCloseSafe(geoset);
    TrnDestroy(t);
    TrnSetRadiusScale(1);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, 2);
    return 0;
}
