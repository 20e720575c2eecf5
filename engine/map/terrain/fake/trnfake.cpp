/*
 * Wraps the terrain's own create and import calls and keeps an Entry for each terrain, keyed by
 * its address. Calls come in through the FAKE table; most note what was asked in the entry's
 * record, or answer from flat ground at s_height. Real() decides the path: it gives the terrain
 * back when it was imported, and the call then goes on to the terrain's own code, or null when it
 * was made empty. Height, tile flags, scales and the last circle are shared by the whole process
 * and have no locking, so calls must not overlap between threads.
 */
#include "engine/map/terrain/fake/trnfake.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

struct Entry {
    bool imported = false;
    // The quality preference last applied, which lets ApplyPrefs skip a repeat.
    uint32_t quality = 0;
    // One-element arrays, because the look-ups hand out a pointer to them with a count of 1. The
    // pointer holds until the terrain is destroyed.
    uint32_t tileFlags[1] = {};
    uint16_t tileColors[1] = {};
    TrnFakeRecord record;
};

std::unordered_map<const TerrainInstance*, Entry> s_entries;
float s_height = 0.0f;
uint32_t s_tileFlags = 0;
// Kept as the reciprocal of the clamped scale; TrnFakeLodScale inverts it again.
float s_lodRecip = 1.0f;
uint32_t s_detailLevel = 1;
MathCircle s_lastCircle = {};

// The record keeps the value from this table, while an imported terrain is given the index.
constexpr uint32_t BUDGETS[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};

// A terrain made before the stand-in was installed is the terrain's own.
Entry& Of(const TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    const auto found = s_entries.find(terrain);
    if (found != s_entries.end())
        return found->second;
    // Adding an entry does not move the others in an unordered_map, so references to records held
    // by callers stay valid.
    Entry& e = s_entries[terrain];
    e.imported = true;
    return e;
}

// An imported terrain is the terrain's own: its camera, work loop, models
// and settings are the real ones; the record is kept beside them.
TerrainInstance* Real(const TerrainInstance* terrain) {
    return Of(terrain).imported ? const_cast<TerrainInstance*>(terrain) : nullptr;
}

// All four edges count as inside; a NaN coordinate does not.
bool Inside(const MathRect& rect, float x, float y) {
    return x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1;
}

// The nearest crossing (0..limit along dir) of the flat ground or, with the
// floor flag, of z = 0, inside the rectangle; HUGE_VALF when none.
float FirstCrossing(const TerrainInstance* t, const Coord3f& start, const Coord3f& dir, float limit) {
    float best = HUGE_VALF;
    const float planes[2] = {s_height, 0.0f};
    const uint32_t count = (TrnGetFlags(t) & TRN_LOAD_FLOOR) ? 2 : 1;
    const MathRect rect = TrnGetRect(t);
    for (uint32_t i = 0; i < count; ++i) {
        // A direction level with the ground meets neither plane, even when it starts on one.
        if (dir.z == 0.0f)
            continue;
        // With the ground at 25, a floor, a start at z = -30 and dir.z = 2, the ground is at 27.5
        // and the floor at 15. The floor wins if that point is inside the rectangle; otherwise the
        // ground can still be the answer.
        const float at = (planes[i] - start.z) / dir.z;
        // Written as a negated range so that a NaN is passed over too.
        if (!(at >= 0.0f && at <= limit) || at >= best)
            continue;
        if (Inside(rect, start.x + dir.x * at, start.y + dir.y * at))
            best = at;
    }
    return best;
}

// An imported terrain gets TrnPrefApply on every call; the record changes only when the quality
// does.
void ApplyPrefs(TerrainInstance* terrain) {
    Entry& e = Of(terrain);
    // The preferences are the terrain's own.
    const uint32_t quality = TrnPrefGet(2);
    if (TerrainInstance* real = Real(terrain))
        TrnPrefApply(real);
    // A new entry holds quality 0, so without the applies check a preference of 0 would look
    // already applied and the first call would go uncounted.
    if (e.quality == quality && e.record.applies)
        return;
    e.quality = quality;
    // Nothing in this table clears this bit again, so callers of EnableUpdates must mask the state
    // they get back.
    e.record.state |= TRN_STATE_REBUILD;
    e.record.appliedQuality = quality;
    ++e.record.applies;
}

// Null, a refused rectangle or import, passes through without an entry.
TerrainInstance* Attach(TerrainInstance* terrain, bool imported) {
    if (!terrain)
        return nullptr;
    Entry& e = s_entries[terrain];
    // Starts afresh in case an entry is still held under the same address.
    e = Entry();
    // Must be set before ApplyPrefs, which asks Real() whether to reach the terrain's own
    // settings.
    e.imported = imported;
    e.tileFlags[0] = s_tileFlags;
    ApplyPrefs(terrain);
    return terrain;
}

uint32_t QueryAltitude(const TerrainInstance* terrain, const MathCircle& circle, float* altitude, Coord3f* normal) {
    ASSERTMSG(circle.r >= 0, "circle.radius >= 0");
    ASSERT(altitude);
    // Noted before the paths part, so queries on imported terrains are seen as well.
    s_lastCircle = circle;
    if (Real(terrain))
        return TrnQueryAltitude(terrain, TerrainCircle{circle.x, circle.y, circle.r}, altitude, normal);
    const float r = std::max(circle.r, 1.0f);
    const MathRect b = TrnGetRect(terrain);
    // Tests the square around the circle, not the circle: at a corner, a centre 9 out on both axes
    // with radius 10 still finds ground, though the corner is 12.7 away. A miss sets the altitude
    // to 0 and leaves the normal alone.
    if (!(circle.x + r >= b.x0 && circle.x - r <= b.x1 && circle.y + r >= b.y0 && circle.y - r <= b.y1)) {
        *altitude = 0.0f;
        return 0;
    }
    float z = s_height;
    // Up is towards smaller z, so the floor hides ground below it: height 25 answers 0, height -25
    // stays -25.
    if ((TrnGetFlags(terrain) & TRN_LOAD_FLOOR) && z > 0.0f)
        z = 0.0f;
    *altitude = z;
    if (normal)
        *normal = {0.0f, 0.0f, -1.0f};
    return 1;
}

uint32_t QueryRay(const TerrainInstance* terrain, const Coord3f& start, const Coord3f& dir, float* distance) {
    ASSERT(distance);
    if (Real(terrain))
        return MapTerrainOwnServices()->queryRay(terrain, start, dir, distance);
    // The caller's distance is the limit, cut to 40000, and is left as it was on a miss. It counts
    // in lengths of dir, so it is a true distance only for a unit vector.
    const float limit = std::min(*distance, 40000.0f);
    const float at = FirstCrossing(terrain, start, dir, limit);
    if (at == HUGE_VALF)
        return 0;
    *distance = at;
    return 1;
}

uint32_t QuerySegment(const TerrainInstance* terrain, const Coord3f& from, const Coord3f& to, float* fraction) {
    if (Real(terrain))
        return MapTerrainOwnServices()->querySegment(terrain, from, to, fraction);
    // The whole span serves as the direction, so the crossing is directly the fraction from 0 to
    // 1.
    const Coord3f dir = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float at = FirstCrossing(terrain, from, dir, 1.0f);
    if (at == HUGE_VALF)
        return 0;
    *fraction = at;
    return 1;
}

void QueryCircleNormal(const TerrainInstance* terrain, const MathCircle& circle, Coord3f* normal) {
    ASSERTMSG(circle.r >= 0, "circle.radius >= 0");
    if (Real(terrain))
        return MapTerrainOwnServices()->queryCircleNormal(terrain, circle, normal);
    *normal = {0.0f, 0.0f, -1.0f};
}

uint32_t QueryLine(TerrainInstance* terrain, const Coord3f& from, const Coord3f& to, std::vector<Coord3f>* points) {
    ASSERTMSG(points, "lineVertices");
    if (TerrainInstance* real = Real(terrain))
        return MapTerrainOwnServices()->queryLine(real, from, to, points);
    // Clip the 2D line to the rectangle (Liang-Barsky); flat ground needs
    // only the two ends.
    const MathRect rect = TrnGetRect(terrain);
    // t0 and t1 bound the part of the line still inside. For a rectangle from 0 to 3072 and a line
    // from (-1000, 100) to (1000, 100), the left side gives -1000 / -2000 = 0.5 for t0 and the
    // right gives 2.04, leaving t1 at 1. The points are then x = 0 and x = 1000.
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {from.x - rect.x0, rect.x1 - from.x, from.y - rect.y0, rect.y1 - from.y};
    bool met = true;
    for (int i = 0; i < 4 && met; ++i) {
        // Parallel to this side: there is no crossing to divide for, and the line is out only if
        // it lies beyond the side.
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
        // Points are added behind what the vector holds. A line touching at one place adds one
        // point.
        points->push_back({from.x + dx * t0, from.y + dy * t0, s_height});
        if (t1 > t0)
            points->push_back({from.x + dx * t1, from.y + dy * t1, s_height});
    }
    // Given an empty vector, a miss or a single touch yields the unclipped ends at z = 0, so there
    // are two points to draw. The return value still tells the touch (1) from the miss (0).
    if (points->size() < 2)
        *points = {{from.x, from.y, 0.0f}, {to.x, to.y, 0.0f}};
    return met ? 1 : 0;
}

// Every sample of an empty terrain holds tile 0.
uint32_t GetTileFlags(const TerrainInstance* terrain, const Coord2u& sample) {
    if (Real(terrain))
        return MapTerrainOwnServices()->getTileFlags(terrain, sample);
    // The sample is not looked at, so one outside the terrain gets the same answer.
    return Of(terrain).tileFlags[0];
}

const uint32_t* GetTextureFlags(const TerrainInstance* terrain, uint32_t* count) {
    ASSERTMSG(count, "count");
    if (Real(terrain))
        return TrnMapGetSurfaceClassTable(terrain, count);
    *count = 1;
    return Of(terrain).tileFlags;
}

const uint16_t* GetTileColors(const TerrainInstance* terrain, uint32_t* count) {
    if (Real(terrain))
        return TrnGetTileColours(terrain, count);
    *count = 1;
    return Of(terrain).tileColors;
}

void Update(TerrainInstance* terrain, const Coord3f& eye, const Coord3f& target, uint32_t run) {
    // The reference stays good through Real(), which finds the same entry again.
    TrnFakeRecord& r = Of(terrain).record;
    ++r.updates;
    r.lastRun = run;
    r.lastEye = eye;
    if (TerrainInstance* real = Real(terrain))
        TrnUpdate(real, eye, target, run);
}

void Render(TerrainInstance* terrain, uint32_t reflection, std::vector<HGrModel>* models) {
    ASSERTMSG(models, "models");
    ++Of(terrain).record.renders[reflection ? 1 : 0];
    if (TerrainInstance* real = Real(terrain))
        MapTerrainOwnServices()->render(real, reflection, models);
}

void SetLight(TerrainInstance* terrain, const uint8_t diffuse[4], float diffuseIntensity, const uint8_t ambient[4],
              float ambientIntensity, const Coord3f& direction) {
    // A null terrain is ignored here, where the calls that go straight to Of() assert.
    if (!terrain)
        return;
    TrnFakeRecord& r = Of(terrain).record;
    ++r.lights;
    // The intensities and the ambient colour are not recorded; they reach imported terrains only.
    std::copy(diffuse, diffuse + 4, r.diffuse);
    r.lightDirection = direction;
    if (TerrainInstance* real = Real(terrain))
        TrnSetLightConstants(real, diffuse, diffuseIntensity, ambient, ambientIntensity, direction);
}

void SetBudget(TerrainInstance* terrain, uint32_t budget) {
    ASSERTMSG(budget < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    Of(terrain).record.budget = BUDGETS[budget];
    if (TerrainInstance* real = Real(terrain))
        TrnSetBudget(real, budget);
}

uint32_t EnableUpdates(TerrainInstance* terrain, uint32_t on) {
    TrnFakeRecord& r = Of(terrain).record;
    if (on)
        r.state &= ~TRN_STATE_PAUSED;
    else
        r.state |= TRN_STATE_PAUSED;
    if (TerrainInstance* real = Real(terrain))
        TrnEnableUpdates(real, on);
    // The new state, taken from the record for imported terrains too.
    return r.state;
}

void SetLodScale(TerrainInstance* terrain, float scale) {
    // Clamped before dividing: a scale of 0.01 is held as 10 and reads back as 0.1. Null changes
    // just this process-wide value, and an imported terrain receives the scale unclamped.
    s_lodRecip = 1.0f / std::max(scale, 0.1f);
    if (terrain)
        Of(terrain).record.state |= TRN_STATE_REBUILD;
    if (TerrainInstance* real = terrain ? Real(terrain) : nullptr)
        TrnSetLodScale(real, scale);
}

void SetDetailLevel(uint32_t level) {
    s_detailLevel = level ? level : 1;
    TrnSetRadiusScale(level);
}

void ToggleDebug(TerrainInstance* terrain) {
    Of(terrain).record.debug ^= 1;
}

void SetDisplayMode(TerrainInstance* terrain, uint32_t mode) {
    Of(terrain).record.displayMode = mode;
    if (TerrainInstance* real = Real(terrain))
        TrnSetDisplayMode(real, mode);
}

// The initialisers are matched by position, so their order must follow the members of
// MapTerrainServices.
const MapTerrainServices FAKE = {
    [](const MathRect& rect, uint32_t flags) { return Attach(TrnCreate(rect, flags), false); },
    [](const MathRect& rect, uint32_t flags, uint32_t bytes, const void* data, const char16_t* deps,
       const TrnProgress* progress) { return Attach(TrnImport(rect, flags, bytes, data, deps, progress), true); },
    [](TerrainInstance* terrain) {
        ASSERTMSG(terrain, "terrain");
        // Ends the references from TrnFakeGet and the table pointers. Asking about this address
        // afterwards would add a new entry marked as imported.
        s_entries.erase(terrain);
        TrnDestroy(terrain);
    },
    QueryAltitude,
    QueryRay,
    QuerySegment,
    QueryCircleNormal,
    QueryLine,
    GetTileFlags,
    GetTextureFlags,
    GetTileColors,
    Update,
    Render,
    SetLight,
    SetBudget,
    EnableUpdates,
    SetLodScale,
    SetDetailLevel,
    ApplyPrefs,
    ToggleDebug,
    SetDisplayMode,
};

// Linking the stand-in is what installs it.
const bool s_installed = (TrnFakeInstall(), true);

}  // namespace

extern "C" void TrnFakeInstall() {
    MapSetTerrainServices(&FAKE);
}

const MapTerrainServices* TrnFakeServices() {
    return &FAKE;
}

// A live view: the counters go on changing with later calls, so copy the record to compare before
// and after.
const TrnFakeRecord& TrnFakeGet(const TerrainInstance* terrain) {
    return Of(terrain).record;
}

void TrnFakeSetHeight(float z) {
    s_height = z;
}

void TrnFakeSetTileFlags(uint32_t flags) {
    s_tileFlags = flags;
}

// Leaves the entries, the last circle and the installed table as they are.
void TrnFakeReset() {
    (void)s_installed;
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
