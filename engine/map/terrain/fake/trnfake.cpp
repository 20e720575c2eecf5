#include "engine/map/terrain/fake/trnfake.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnupdate.h"

struct Terrain {
    TerrainInstance* instance;
    bool imported;
    MathRect rect;
    Coord2u dims;
    uint32_t flags;
    uint32_t state;
    uint32_t quality;
    uint32_t tileFlags[1];
    uint16_t tileColors[1];
    TrnFakeRecord record;
};

namespace {

// An imported terrain is the terrain's own: its camera, work loop, models
// and settings are the real ones; the record is kept beside them.
TerrainInstance* Real(const Terrain* t) {
    return t && t->imported ? t->instance : nullptr;
}

float s_height = 0.0f;
uint32_t s_tileFlags = 0;
float s_lodRecip = 1.0f;
uint32_t s_detailLevel = 1;
MathCircle s_lastCircle = {};

constexpr uint32_t BUDGETS[TRN_BUDGETS] = {3000, 5000, 5000000};

bool Inside(const Terrain* t, float x, float y) {
    return x >= t->rect.x0 && x <= t->rect.x1 && y >= t->rect.y0 && y <= t->rect.y1;
}

// The nearest crossing (0..limit along dir) of the flat ground or, with the
// floor flag, of z = 0, inside the rectangle; HUGE_VALF when none.
float FirstCrossing(const Terrain* t, const Coord3f& start, const Coord3f& dir, float limit) {
    float best = HUGE_VALF;
    const float planes[2] = {s_height, 0.0f};
    const uint32_t count = (t->flags & TRN_FLAG_FLOOR) ? 2 : 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (dir.z == 0.0f)
            continue;
        const float at = (planes[i] - start.z) / dir.z;
        if (!(at >= 0.0f && at <= limit) || at >= best)
            continue;
        if (Inside(t, start.x + dir.x * at, start.y + dir.y * at))
            best = at;
    }
    return best;
}

}  // namespace

Terrain* TrnFakeAttach(TerrainInstance* instance, bool imported) {
    if (!instance)
        return nullptr;
    auto* t = new Terrain();
    t->instance = instance;
    t->imported = imported;
    t->rect = TrnGetRect(instance);
    t->dims = TrnGetDims(instance);
    t->flags = TrnGetFlags(instance);
    t->tileFlags[0] = s_tileFlags;
    t->tileColors[0] = 0;
    TrnApplyPrefs(t);
    return t;
}

TerrainInstance* TrnFakeDetach(Terrain* terrain) {
    ASSERTMSG(terrain, "terrain");
    TerrainInstance* instance = terrain->instance;
    delete terrain;
    return instance;
}

TerrainInstance* TrnFakeInstance(const Terrain* terrain) {
    ASSERTMSG(terrain, "terrain");
    return terrain->instance;
}

void TrnDestroy(Terrain* terrain) {
    TrnDestroy(TrnFakeDetach(terrain));
}

MathRect TrnGetRect(const Terrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    return terrain->rect;
}

Coord2u TrnGetDims(const Terrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    return terrain->dims;
}

uint32_t TrnGetFlags(const Terrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    return terrain->flags;
}

uint32_t TrnQueryAltitude(const Terrain* terrain, const MathCircle& circle, float* altitude, Coord3f* normal) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(circle.r >= 0, "circle.radius >= 0");
    ASSERT(altitude);
    s_lastCircle = circle;
    if (terrain->imported)
        return TrnQueryAltitude(terrain->instance, TerrainCircle{circle.x, circle.y, circle.r}, altitude, normal);
    const float r = std::max(circle.r, 1.0f);
    const MathRect& b = terrain->rect;
    if (!(circle.x + r >= b.x0 && circle.x - r <= b.x1 && circle.y + r >= b.y0 && circle.y - r <= b.y1)) {
        *altitude = 0.0f;
        return 0;
    }
    float z = s_height;
    if ((terrain->flags & TRN_FLAG_FLOOR) && z > 0.0f)
        z = 0.0f;
    *altitude = z;
    if (normal)
        *normal = {0.0f, 0.0f, -1.0f};
    return 1;
}

uint32_t TrnQueryRay(const Terrain* terrain, const Coord3f& start, const Coord3f& dir, float* distance) {
    ASSERTMSG(terrain, "terrain");
    ASSERT(distance);
    if (TerrainInstance* real = Real(terrain))
        return TerrainQueryRay(real, start, dir, distance);
    const float limit = std::min(*distance, 40000.0f);
    const float at = FirstCrossing(terrain, start, dir, limit);
    if (at == HUGE_VALF)
        return 0;
    *distance = at;
    return 1;
}

uint32_t TrnQuerySegment(const Terrain* terrain, const Coord3f& from, const Coord3f& to, float* fraction) {
    ASSERTMSG(terrain, "terrain");
    if (TerrainInstance* real = Real(terrain)) {
        float t = 0.0f;
        if (!TerrainQuerySegment(real, from, to, &t))
            return 0;
        *fraction = t;
        return 1;
    }
    const Coord3f dir = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float at = FirstCrossing(terrain, from, dir, 1.0f);
    if (at == HUGE_VALF)
        return 0;
    *fraction = at;
    return 1;
}

void TrnQueryNormal(const Terrain* terrain, const Coord2f&, Coord3f* normal) {
    ASSERTMSG(terrain, "terrainPtr");
    *normal = {0.0f, 0.0f, -1.0f};
}

void TrnQueryCircleNormal(const Terrain* terrain, const MathCircle& circle, Coord3f* normal) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(circle.r >= 0, "circle.radius >= 0");
    TrnQueryNormal(terrain, {circle.x, circle.y}, normal);
}

uint32_t TrnQueryLine(const Terrain* terrain, const Coord3f& from, const Coord3f& to, std::vector<Coord3f>* points) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(points, "lineVertices");
    if (TerrainInstance* real = Real(terrain)) {
        TArray<Coord3f> own;
        const uint32_t walked = TrnQueryLine(real, {from.x, from.y}, {to.x, to.y}, &own);
        points->insert(points->end(), own.Ptr(), own.Ptr() + own.Count());
        return walked;
    }
    // Clip the 2D line to the rectangle (Liang-Barsky); flat ground needs
    // only the two ends.
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {from.x - terrain->rect.x0, terrain->rect.x1 - from.x, from.y - terrain->rect.y0,
                        terrain->rect.y1 - from.y};
    bool met = true;
    for (int i = 0; i < 4 && met; ++i) {
        if (p[i] == 0.0f) {
            met = q[i] >= 0.0f;
            continue;
        }
        const float r = q[i] / p[i];
        if (p[i] < 0.0f)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        met = t0 <= t1;
    }
    if (met) {
        points->push_back({from.x + dx * t0, from.y + dy * t0, s_height});
        if (t1 > t0)
            points->push_back({from.x + dx * t1, from.y + dy * t1, s_height});
    }
    if (points->size() < 2)
        *points = {{from.x, from.y, 0.0f}, {to.x, to.y, 0.0f}};
    return met ? 1 : 0;
}

bool TrnPointToSample(const Terrain* terrain, const Coord2f& point, Coord2u* sample) {
    ASSERTMSG(sample, "coord");
    const float cx = point.x - terrain->rect.x0, cy = terrain->rect.y1 - point.y;
    const float half = TRN_XY_DIST / 2;
    if (!(cx >= -half && cy >= -half && cx < (float)terrain->dims.x * TRN_XY_DIST + half &&
          cy < (float)terrain->dims.y * TRN_XY_DIST + half))
        return false;
    sample->x = (uint32_t)std::max(0L, std::lround(cx / TRN_XY_DIST));
    sample->y = (uint32_t)std::max(0L, std::lround(cy / TRN_XY_DIST));
    return true;
}

uint32_t TrnGetTileFlags(const Terrain* terrain, const Coord2u&) {
    ASSERTMSG(terrain, "terrain");
    // Every sample of the stand-in holds tile 0.
    return terrain->tileFlags[0];
}

const uint32_t* TrnGetTextureFlags(const Terrain* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(count, "count");
    *count = 1;
    return terrain->tileFlags;
}

const uint16_t* TrnGetTileColors(const Terrain* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrainPtr");
    if (TerrainInstance* real = Real(terrain))
        return TrnGetTileColours(real, count);
    *count = 1;
    return terrain->tileColors;
}

Coord2f* TrnGetElementSize(Coord2f* size, uint32_t element) {
    switch (element) {
    case 0:
        *size = {TRN_XY_DIST * TRN_CHUNK_SAMPLES, TRN_XY_DIST * TRN_CHUNK_SAMPLES};
        break;
    case 1:
        *size = {TRN_XY_DIST, TRN_XY_DIST};
        break;
    default:
        FATAL("No valid case for switch variable 'element'");
    }
    return size;
}

void TrnGetVertexRect(TrnRect* rect, const Terrain* terrain) {
    *rect = {0, 0, (int32_t)terrain->dims.x + 1, (int32_t)terrain->dims.y + 1};
}

uint32_t TrnQueryVertexRect(const Terrain* terrain, const MathRect& worldRect, uint32_t alignment,
                            TrnRect* vertexRect, Coord2u* centre, Coord2u* size) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(vertexRect, "vertexRect");
    ASSERTMSG(worldRect.x1 >= worldRect.x0, "worldRect.x1 >= worldRect.x0");
    ASSERTMSG(worldRect.y1 >= worldRect.y0, "worldRect.y1 >= worldRect.y0");
    ASSERTMSG(std::popcount(alignment) == 1, "MathBitCount(alignment) == 1");
    const float w = worldRect.x1 - worldRect.x0, h = worldRect.y1 - worldRect.y0;
    const float cx = std::round((worldRect.x0 + worldRect.x1) / 2 / TRN_XY_DIST) * TRN_XY_DIST;
    const float cy = std::round((worldRect.y0 + worldRect.y1) / 2 / TRN_XY_DIST) * TRN_XY_DIST;
    const MathRect moved = {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    if (size)
        *size = {(uint32_t)std::lround(w / TRN_XY_DIST) + 1, (uint32_t)std::lround(h / TRN_XY_DIST) + 1};
    const auto clampTo = [](double v, int32_t hi) { return (int32_t)std::clamp(v, 0.0, (double)hi); };
    const int32_t cols = (int32_t)terrain->dims.x + 1, rows = (int32_t)terrain->dims.y + 1;
    TrnRect r;
    r.x0 = clampTo(std::round((moved.x0 - terrain->rect.x0) / TRN_XY_DIST), cols);
    r.x1 = clampTo(std::round((moved.x1 - terrain->rect.x0) / TRN_XY_DIST) + 1, cols);
    r.y0 = clampTo(std::round((terrain->rect.y1 - moved.y1) / TRN_XY_DIST), rows);
    r.y1 = clampTo(std::round((terrain->rect.y1 - moved.y0) / TRN_XY_DIST) + 1, rows);
    if (alignment > 1) {
        const int32_t a = (int32_t)alignment;
        r.x0 = r.x0 / a * a;
        r.y0 = r.y0 / a * a;
        r.x1 = std::min((r.x1 + a - 1) / a * a, (int32_t)terrain->dims.x);
        r.y1 = std::min((r.y1 + a - 1) / a * a, (int32_t)terrain->dims.y);
    }
    *vertexRect = r;
    if (centre)
        *centre = {(uint32_t)std::max(0.0f, (cx - terrain->rect.x0) / TRN_XY_DIST),
                   (uint32_t)std::max(0.0f, (terrain->rect.y1 - cy) / TRN_XY_DIST)};
    return r.x1 > r.x0 && r.y1 > r.y0;
}

void TrnUpdate(Terrain* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run) {
    ASSERTMSG(terrain, "terrainPtr");
    ++terrain->record.updates;
    terrain->record.lastRun = run;
    terrain->record.lastEye = eye;
    if (TerrainInstance* real = Real(terrain))
        TrnUpdate(real, eye, target, run);
}

void TrnRender(Terrain* terrain, uint32_t reflection, std::vector<HGrModel>* models) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(models, "models");
    ++terrain->record.renders[reflection ? 1 : 0];
    if (TerrainInstance* real = Real(terrain)) {
        TArray<HGrModel> own;
        TrnGetModels(real, reflection ? 1 : 0, &own);
        models->insert(models->end(), own.Ptr(), own.Ptr() + own.Count());
    }
}

void TrnSetLight(Terrain* terrain, const uint8_t diffuse[4], float diffuseIntensity, const uint8_t ambient[4],
                 float ambientIntensity, const Coord3f& direction) {
    if (!terrain)
        return;
    ++terrain->record.lights;
    std::copy(diffuse, diffuse + 4, terrain->record.diffuse);
    terrain->record.lightDirection = direction;
    if (TerrainInstance* real = Real(terrain))
        TrnSetLightConstants(real, diffuse, diffuseIntensity, ambient, ambientIntensity, direction);
}

void TrnSetBudget(Terrain* terrain, uint32_t budget) {
    ASSERTMSG(budget < TRN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    terrain->record.budget = BUDGETS[budget];
    if (TerrainInstance* real = Real(terrain))
        TrnSetBudget(real, budget);
}

uint32_t TrnEnableUpdates(Terrain* terrain, uint32_t on) {
    if (on)
        terrain->state &= ~TRN_STATE_PAUSED;
    else
        terrain->state |= TRN_STATE_PAUSED;
    if (TerrainInstance* real = Real(terrain))
        TrnEnableUpdates(real, on);
    return terrain->state;
}

void TrnSetLodScale(Terrain* terrain, float scale) {
    s_lodRecip = 1.0f / std::max(scale, 0.1f);
    if (terrain)
        terrain->state |= TRN_STATE_REBUILD;
    if (TerrainInstance* real = Real(terrain))
        TrnSetLodScale(real, scale);
}

void TrnSetDetailLevel(uint32_t level) {
    s_detailLevel = level ? level : 1;
    TrnSetRadiusScale(level);
}

void TrnApplyPrefs(Terrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    // The preferences are the terrain's own.
    const uint32_t quality = TrnPrefGet(2);
    if (TerrainInstance* real = Real(terrain))
        TrnPrefApply(real);
    if (terrain->quality == quality && terrain->record.applies)
        return;
    terrain->quality = quality;
    terrain->state |= TRN_STATE_REBUILD;
    terrain->record.appliedQuality = quality;
    ++terrain->record.applies;
}

void TrnToggleDebug(Terrain* terrain) {
    terrain->record.debug ^= 1;
}

void TrnSetDisplayMode(Terrain* terrain, uint32_t mode) {
    ASSERTMSG(terrain, "terrainPtr");
    terrain->record.displayMode = mode;
    if (TerrainInstance* real = Real(terrain))
        TrnSetDisplayMode(real, mode);
}

const TrnFakeRecord& TrnFakeGet(const Terrain* terrain) {
    return terrain->record;
}

void TrnFakeSetHeight(float z) {
    s_height = z;
}

void TrnFakeSetTileFlags(uint32_t flags) {
    s_tileFlags = flags;
}

void TrnFakeReset() {
    s_height = 0.0f;
    s_tileFlags = 0;
    s_lodRecip = 1.0f;
    s_detailLevel = 1;
}

MathCircle TrnFakeLastAltitudeCircle() {
    return s_lastCircle;
}

float TrnFakeLodScale() {
    return 1.0f / s_lodRecip;
}

uint32_t TrnFakeDetailLevel() {
    return s_detailLevel;
}
