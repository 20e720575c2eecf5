// The map's terrain table: the terrain's own calls under the map's names,
// or a stand-in a test installs.
#include "engine/map/mapterrain.h"

#include "base/rtl/array.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

TerrainCircle Circle(const MathCircle& circle) {
    return {circle.x, circle.y, circle.r};
}

// Back from the terrain's unsigned sides; a side that wrapped from a negative value comes out
// negative again.
TrnRect SignedRect(const TrnGridRect& r) {
    return {(int32_t)r.x0, (int32_t)r.y0, (int32_t)r.x1, (int32_t)r.y1};
}

// Filled by position, so the order must follow MapTerrainServices. Captureless lambdas turn into
// plain function pointers and adapt the calls whose types or results differ.
const MapTerrainServices OWN = {
    TrnCreate,
    TrnImport,
    [](TerrainInstance* terrain) { TrnDestroy(terrain); },
    [](const TerrainInstance* terrain, const MathCircle& circle, float* altitude, Coord3f* normal) {
        return TrnQueryAltitude(terrain, Circle(circle), altitude, normal);
    },
    [](const TerrainInstance* terrain, const Coord3f& start, const Coord3f& dir, float* distance) {
        // The ray goes to TrnQuerySegment as a start and a direction, unlike the segment query
        // below, which passes two end points to TrnQuerySegmentT.
        return TrnQuerySegment(terrain, start, dir, distance);
    },
    [](const TerrainInstance* terrain, const Coord3f& from, const Coord3f& to, float* fraction) -> uint32_t {
        // A local takes the result so that a miss leaves the caller's fraction untouched.
        float t = 0.0f;
        if (!TrnQuerySegmentT(terrain, from, to, &t))
            return 0;
        *fraction = t;
        return 1;
    },
    [](const TerrainInstance* terrain, const MathCircle& circle, Coord3f* normal) {
        TrnQueryGroundNormal(terrain, Circle(circle), normal);
    },
    [](TerrainInstance* terrain, const Coord3f& from, const Coord3f& to, std::vector<Coord3f>* points) {
        ASSERTMSG(points, "lineVertices");
        TArray<Coord3f> line;
        // The line is given in plan only: the z of both ends is dropped.
        const uint32_t met = TrnQueryLine(terrain, {from.x, from.y}, {to.x, to.y}, &line);
        // Copied over because the terrain fills a TArray while callers keep a std::vector;
        // appending keeps the points already there.
        points->insert(points->end(), line.Ptr(), line.Ptr() + line.Count());
        return met;
    },
    [](const TerrainInstance* terrain, const Coord2u& sample) -> uint32_t {
        // A terrain without tiles (an empty one), or a sample on the grid's
        // far edge, has no tile to ask about.
        uint32_t count = 0;
        // Called for the count alone; zero means there are no tiles, and the check below then
        // answers 0 before TrnMapGetSurfaceClass is reached.
        TrnMapGetSurfaceClassTable(terrain, &count);
        const Coord2u dims = TrnGetDims(terrain);
        if (!count || sample.x >= dims.x || sample.y >= dims.y)
            return 0;
        return TrnMapGetSurfaceClass(terrain, sample);
    },
    TrnMapGetSurfaceClassTable,
    TrnGetTileColours,
    TrnUpdate,
    [](TerrainInstance* terrain, uint32_t reflection, std::vector<HGrModel>* models) {
        ASSERTMSG(models, "models");
        TArray<HGrModel> own;
        // Any nonzero reflection is narrowed to 1.
        TrnGetModels(terrain, reflection ? 1 : 0, &own);
        models->insert(models->end(), own.Ptr(), own.Ptr() + own.Count());
    },
    [](TerrainInstance* terrain, const uint8_t diffuse[4], float diffuseIntensity, const uint8_t ambient[4],
       float ambientIntensity, const Coord3f& direction) {
        TrnSetLightConstants(terrain, diffuse, diffuseIntensity, ambient, ambientIntensity, direction);
    },
    TrnSetBudget,
    [](TerrainInstance* terrain, uint32_t on) {
        // The answer is read after this call, so it holds the flags as TrnEnableUpdates left them.
        TrnEnableUpdates(terrain, on);
        return terrain->update.flags;
    },
    TrnSetLodScale,
    TrnSetRadiusScale,
    TrnPrefApply,
    TrnToggleEdgeDebug,
    TrnSetDisplayMode,
};

// Starts on the terrain's own table, so MapTerrain has something to return before anything is
// installed.
const MapTerrainServices* s_services = &OWN;

}  // namespace

const MapTerrainServices* MapTerrainOwnServices() {
    return &OWN;
}

// Keeps the pointer, not a copy: the table must outlive its use.
void MapSetTerrainServices(const MapTerrainServices* services) {
    s_services = services ? services : &OWN;
}

const MapTerrainServices& MapTerrain() {
    return *s_services;
}

bool TerrainPointToSample(const TerrainInstance* terrain, const Coord2f& point, Coord2u* sample) {
    return TrnQuerySample(terrain, point, sample) != 0;
}

Coord2f* TerrainGetElementSize(Coord2f* size, uint32_t element) {
    return TrnQueryElementSize(size, element);
}

void TerrainGetVertexRect(TrnRect* rect, const TerrainInstance* terrain) {
    TrnGridRect grid;
    TrnGetVertexRect(&grid, terrain);
    *rect = SignedRect(grid);
}

uint32_t TerrainQueryVertexRect(const TerrainInstance* terrain, const MathRect& worldRect, uint32_t alignment,
                                TrnRect* vertexRect, Coord2u* centre, Coord2u* size) {
    ASSERTMSG(vertexRect, "vertexRect");
    TrnGridRect grid;
    // Centre and size go straight through; only the rectangle needs converting.
    const uint32_t found = TrnQueryVertexRect(terrain, worldRect, alignment, &grid, centre, size);
    *vertexRect = SignedRect(grid);
    return found;
}

uint32_t TerrainPrefGet(uint32_t pref) {
    return TrnPrefGet(pref);
}

void TerrainPrefSet(uint32_t pref, uint32_t value) {
    TrnPrefSet(pref, value);
}
