// Footprints cut to the ground under them, gathered per square region of the
// map into one vertex ring and one model each, and the controlled character's
// sparse trail of visited spots that the world map draws.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/path/path.h"

constexpr float FOOTPRINT_REGION_SIZE = 3072.0f;
constexpr uint32_t FOOTPRINT_REGION_MAX = 256;
constexpr uint32_t FOOTPRINT_REGION_VERTICES = 512;
// The terrain's cells, whose lines and diagonals a print is cut along.
constexpr float FOOTPRINT_CELL = 96.0f;
constexpr float TRAIL_CELL = 1152.0f;
constexpr uint16_t TRAIL_MARK = 0x8000;

struct FootprintVertex {
    float x, y, z, u, v;
};

// One print, before it is stored: triangles indexed from `indexBase`.
struct FootprintPrint {
    std::vector<FootprintVertex> vertices;
    std::vector<uint16_t> indices;
    Coord3f tangent, binormal;
};

// Ground height under a point (z grows downwards).
using FootprintAltitude = std::function<float(float x, float y)>;

// The print at foot position p on ground of normal n facing along `forward`
// (unit, in the ground's plane). Foot code bit 0x1 mirrors it, bit 0x2 takes
// the texture's other print; `half` picks the texture's lower half;
// `randomBit` its second variant. False, with nothing built, when the print
// would need more vertices than a region holds.
bool FootprintBuild(const Coord3f& p, const Coord3f& n, const Coord3f& forward, float scale, uint32_t footCode,
                    uint32_t half, uint32_t randomBit, uint32_t indexBase, const FootprintAltitude& altitude,
                    FootprintPrint* out);

// The print factor and half of a surface class in shader mode.
struct FootprintSurface {
    float factor;
    uint32_t half;
};
FootprintSurface FootprintSurfaceOf(uint32_t surfaceClass, bool shaderMode);

// What the footprints ask of the map; the current map's queries unless set
// (tests give their own ground). A null function keeps the map's.
struct FootprintGround {
    std::function<bool(MathRect*)> rect;
    FootprintAltitude altitude;
    std::function<uint32_t(const MapPos&)> surface;
    // False when the point is not on the terrain.
    std::function<bool(float x, float y, Coord3f*)> normal;
};
void FootprintSetGround(const FootprintGround* ground);

void FootprintStartup();
void FootprintShutdown();
// A footstep's print at `foot` (facing x, y) on the ground point's plane.
// Positions come from the server's agents: anything off the map, not a
// number or too close to the last print is silently refused.
void FootprintAdd(const MapPos& ground, const Coord3f& foot, const float facing[2], float scale, uint32_t footCode);
// The regions around the eye, into the draw list (borrowed models).
void FootprintRender(const Coord3f& eye, std::vector<HGrModel>* drawList);

// The controlled character at x, y.
void TrailMark(float x, float y);
// The trail grid's cells, row by row; none before a map.
const uint16_t* AvGetTrailGrid(uint32_t* width, uint32_t* height);

// What a region holds, for the tests and the debug view.
struct FootprintRegionState {
    uint32_t prints;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t freeVertices;
    uint32_t ringCursor;
    float minZ, maxZ;
    std::vector<FootprintVertex> vertices;
    std::vector<uint16_t> indices;
    HGrModel model;  // borrowed
};
uint32_t FootprintRegionCount();
bool FootprintGetRegion(int32_t cellX, int32_t cellY, FootprintRegionState* out);
// Region keys from least to most recently used.
std::vector<std::pair<int32_t, int32_t>> FootprintRegionOrder();
bool FootprintShaderMode();
