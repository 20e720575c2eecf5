/*
 * Answers spatial questions about the current map by asking its terrain, props, path maps and
 * sight data, or the path engine's mesh where the map has one. Queries that need a map fetch it
 * with MapCurrentChecked; those that agents make while moving test for a missing map and answer as
 * if the ground were open. Planes pass through CheckPlane before they reach a path map lookup,
 * then Walk and Route turn positions into path points and the results back. The only state kept
 * here is the static flags that stop a warning from repeating.
 */
#include "engine/map/mapquery.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/mapterrain.h"
#include "engine/map/sight/sight.h"

namespace {

// Compared with a squared distance, so points closer than about 0.00035 count as the same.
constexpr float SAME_POINT_SQ = 1.1920929e-7f;
// Up is towards negative z, so of two altitudes the smaller number is the higher one.
constexpr Coord3f UP = {0.0f, 0.0f, -1.0f};

// b when the two are equal.
float MathMin(float a, float b) {
    // The comparison is also false when either value is a NaN, and b is returned then too.
    return a < b ? a : b;
}

// A position whose plane the path maps hold: planes come from the server,
// and the path code's lookups are fatal for any other.
MapPos CheckPlane(const MapInstance* map, const MapPos& pos, const char* query) {
    // Plane 0 is the terrain and passes whatever the count. With 3 path maps, planes 0, 1 and 2
    // pass while 3 and -1 become 0. The sign is tested before the cast, which would turn a
    // negative plane into a huge index.
    if (pos.plane == 0 || (pos.plane > 0 && (uint32_t)pos.plane < PathGetMapCount(map->path)))
        return pos;
    LogMsg(LOG_WARNING, "%s: plane %d is not on map %d, the terrain's taken", query, pos.plane, map->mapId);
    MapPos fixed = pos;
    fixed.plane = 0;
    return fixed;
}

// The server can move agents before a map is installed, and the agents ask
// their way as they move: with no map they see open ground. Logged once a
// query.
MapInstance* MapOrOpenGround(const char* query, bool* logged) {
    // The flag belongs to the calling query, which keeps it in a static of its own, so one query's
    // warning does not silence another's.
    MapInstance* map = MapCurrent();
    if (!map && !*logged) {
        *logged = true;
        LogMsg(LOG_WARNING, "%s: no map, open ground is taken", query);
    }
    return map;
}

MathRect Rect(const MapInstance* map) {
    return {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
}

// Planes are checked against the path maps before they get here.
PathPoint ToPath(const MapPos& p) {
    return {p.x, p.y, (uint32_t)p.plane, nullptr};
}

void ToMap(const PathPoint* in, uint32_t count, MapPos* out) {
    for (uint32_t i = 0; i < count; ++i)
        out[i] = {in[i].x, in[i].y, (int32_t)in[i].map, 0};
}

// Walks from start along dir and writes the points in map form. The caller's array must have room
// for maxCount entries, since the path code may fill the scratch buffer up to that number and all
// of *count are copied.
void Walk(MapInstance* map, const MapPos& start, const Coord2f& dir, float distance, uint32_t mode,
          uint32_t maxCount, uint32_t* count, MapPos* points) {
    std::vector<PathPoint> out(maxCount);
    *count = 0;
    PathMoveDir(map->path, ToPath(start), dir, distance, mode, maxCount, count, out.data());
    ToMap(out.data(), *count, points);
}

void Route(MapInstance* map, const MapPos& from, const MapPos& to, float limit, uint32_t maxCount, uint32_t* count,
           MapPos* points) {
    std::vector<PathPoint> out(maxCount);
    *count = 0;
    PathFindRoute(map->path, ToPath(from), ToPath(to), limit, maxCount, count, out.data());
    ToMap(out.data(), *count, points);
}

float Leg(float ax, float ay, float bx, float by) {
    return std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
}

// Tells a route that got there from one that stopped short. The last point must lie within 1 unit
// of the destination on the same plane or, failing that, of the place PathLocateGoal moves the
// destination to. The plane is compared as well because two planes can share the same x and y.
bool RouteArrives(MapInstance* map, const MapPos& last, const MapPos& to) {
    if (last.plane == to.plane && Leg(last.x, last.y, to.x, to.y) <= 1.0f)
        return true;
    PathPoint goal;
    if (!PathLocateGoal(map->path, ToPath(to), &goal))
        return false;
    return last.plane == (int32_t)goal.map && Leg(last.x, last.y, goal.x, goal.y) <= 1.0f;
}

}  // namespace

// Returns nonzero when an altitude was found; altitude and normal may each be null. A map with a
// mesh answers from the mesh alone, without using the plane or radius. Otherwise the terrain is
// asked first, and for a plane above 0 the prop that carries the plane is asked as well.
uint32_t MapQueryAltitude(const MapPos& in, float radius, float* altitude, Coord3f* normal) {
    MapInstance* map = MapCurrentChecked();
    if (PeBridgeHasMesh(map->pathEngine)) {
        if (normal)
            *normal = UP;
        float z = 0.0f;
        const uint32_t found = PeQueryAltitude(map->pathEngine, {in.x, in.y}, &z);
        if (altitude)
            *altitude = found ? z : 0.0f;
        return found;
    }
    const MapPos pos = CheckPlane(map, in, "MapQueryAltitude");
    const MapParams& r = map->params;
    float x = pos.x, y = pos.y;
    // Negated as a whole so that a NaN coordinate, which fails every comparison, also goes into
    // the clamping.
    if (!(x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)) {
        LogMsg(LOG_ERROR, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", (double)x,
               (double)y, (uint32_t)pos.plane, (double)r.x0, (double)r.y0, (double)r.x1, (double)r.y1);
        // The point is moved up to 1 unit inside the edge: in a rect from 0 to 100, x = -5 becomes
        // 1 and x = 130 becomes 99. On a map narrower than 1 unit the inset shrinks to its width,
        // so the point still lands on the map.
        const float mx = MathMin(1.0f, r.x1 - r.x0), my = MathMin(1.0f, r.y1 - r.y0);
        // Written so that a NaN lands on the low edge.
        if (!(x >= r.x0 + mx))
            x = r.x0 + mx;
        if (!(x <= r.x1 - mx))
            x = r.x1 - mx;
        if (!(y >= r.y0 + my))
            y = r.y0 + my;
        if (!(y <= r.y1 - my))
            y = r.y1 - my;
    }
    float ground = 0.0f;
    const uint32_t found = TerrainQueryAltitude(map->terrain, {x, y, radius}, &ground, normal);
    if (!found)
        ground = 0.0f;
    if (altitude)
        *altitude = ground;
    if (pos.plane == 0)
        return found;
    // Replaces the terrain's normal, which says nothing about the prop's surface.
    if (normal)
        *normal = UP;
    // With no altitude wanted the prop is not asked, and the result tells only whether the terrain
    // was found.
    if (!altitude)
        return found;
    uint32_t prop = 0, layer = 0;
    PathGetProp(map->path, (uint32_t)pos.plane, &prop, &layer);
    float onProp = 0.0f;
    // The higher surface wins: ground at -10 and the prop at -25 give -25. When the prop has no
    // altitude here the call returns 0, yet *altitude already holds the ground's, so callers must
    // go by the return value.
    if (!PropsQueryAltitude(map->props, prop, layer, {x, y, ground}, radius, &onProp))
        return 0;
    *altitude = MathMin(ground, onProp);
    return 1;
}

float MapGetAltitude(const MapPos& pos, float radius) {
    float altitude = 0.0f;
    // Tests the result and not just the altitude, because a failed query on a prop's plane can
    // leave the ground's height behind.
    return MapQueryAltitude(pos, radius, &altitude, nullptr) ? altitude : 0.0f;
}

float MapGetTerrainAltitude(float x, float y, float radius) {
    float altitude = 0.0f;
    if (!TerrainQueryAltitude(MapCurrentChecked()->terrain, {x, y, radius}, &altitude, nullptr)) {
        // Callers ask each frame: the first point off the terrain is enough.
        static bool s_logged = false;
        if (!s_logged) {
            s_logged = true;
            LogMsg(LOG_WARNING, "MapGetTerrainAltitude: (%f,%f) is off the terrain, altitude 0", (double)x,
                   (double)y);
        }
        return 0.0f;
    }
    return altitude;
}

uint32_t MapQueryRay(const Coord3f& start, const Coord3f& dir, Coord3f* hit, uint32_t* plane) {
    MapInstance* map = MapCurrentChecked();
    // Counted in lengths of dir, as the hit point is start + dir * distance: with a dir of length
    // 2 this reaches 50000 units.
    float distance = MAP_RAY_REACH;
    bool found = false;
    uint32_t prop = 0, layer = 0;
    // Props go first, and the terrain is then handed the distance they left. A terrain hit after
    // that takes over, setting the plane back to 0.
    if (PropsIntersectLayers(map->props, start, dir, &distance, &prop, &layer)) {
        // Layer 0 means the hit belongs to no path plane and gives plane 0. Other layers count
        // from 1 here but from 0 in PathGetPlane, so layer 3 is looked up as 2.
        found = true;
        *plane = layer ? PathGetPlane(map->path, prop, layer - 1) : 0;
    }
    if (TerrainQueryRay(map->terrain, start, dir, &distance)) {
        found = true;
        *plane = 0;
    }
    if (!found) {
        *hit = {0.0f, 0.0f, 0.0f};
        *plane = 0;
        return 0;
    }
    *hit = {start.x + dir.x * distance, start.y + dir.y * distance, start.z + dir.z * distance};
    return 1;
}

// Reads *distance as the bound on entry, so the caller must set it first. On a miss *propIndex is
// 0, which is also a valid index; only the return value tells them apart.
uint32_t MapQueryPropHit(const Coord3f& start, const Coord3f& dir, float* distance, uint32_t* propIndex) {
    MapInstance* map = MapCurrentChecked();
    *propIndex = 0;
    uint32_t hit = 0;
    const uint32_t count = PropsGetCount(map->props);
    for (uint32_t i = 0; i < count; ++i) {
        // The footprint test gets a copy, so that passing or failing it cannot change the distance
        // the model test works with. That distance is carried from prop to prop, and *propIndex
        // names the last one whose models were hit.
        float bound = *distance;
        if (!PropsIntersectFootprint(map->props, i, start, dir, &bound))
            continue;
        if (PropsIntersectModels(map->props, i, start, dir, distance)) {
            *propIndex = i;
            hit = 1;
        }
    }
    return hit;
}

uint32_t MapQueryTerrainIntersect(const Coord3f& start, const Coord3f& dir, float* distance) {
    return TerrainQueryRay(MapCurrentChecked()->terrain, start, dir, distance);
}

uint32_t MapQuerySurfaceFlags(const MapPos& in) {
    MapInstance* map = MapCurrentChecked();
    const MapPos pos = CheckPlane(map, in, "MapQuerySurfaceFlags");
    // On a prop's plane the class comes from its model flags and the order of the tests decides:
    // 0x180 gives MAP_SURFACE_CLASS_100, as 0x100 is looked at before 0x80. A model with none of
    // the three gives 0.
    if (pos.plane > 0) {
        uint32_t prop = 0, layer = 0;
        PathGetProp(map->path, (uint32_t)pos.plane, &prop, &layer);
        const uint32_t flags = PropsGetModelFlags(map->props, prop);
        if (flags & 0x100)
            return MAP_SURFACE_CLASS_100;
        if (flags & 0x10)
            return MAP_SURFACE_CLASS_10;
        if (flags & 0x80)
            return MAP_SURFACE_CLASS_80;
        return 0;
    }
    Coord2u sample;
    if (!TerrainPointToSample(map->terrain, {pos.x, pos.y}, &sample))
        return 0;
    // Keeps the bits the surface classes are made of. Tile flags of 0x4d leave 0x0c, which is
    // MAP_SURFACE_CLASS_80, and 0x43 leaves nothing and counts as plain ground. A point off the
    // terrain has already returned 0.
    const uint32_t flags = TerrainGetTileFlags(map->terrain, sample) & 0x3c;
    return flags ? flags : MAP_SURFACE_GROUND;
}

uint32_t MapQueryTerrainLine(const Coord3f& start, const Coord3f& end, std::vector<Coord3f>* points) {
    return TerrainQueryLine(MapCurrentChecked()->terrain, start, end, points);
}

// The answer is capped at maxDistance + 1, so a result above maxDistance tells the caller that the
// destination is too far or has no path.
float MapGetPathDistance(const MapPos& inFrom, const MapPos& inTo, float maxDistance, uint32_t straight) {
    MapInstance* map = MapCurrent();
    if (!map) {
        // Agents the server moves before a map is installed walk in straight
        // lines: there is nothing to search yet.
        static bool s_logged = false;
        if (!s_logged) {
            s_logged = true;
            LogMsg(LOG_WARNING, "MapGetPathDistance: no map, the straight distance is taken");
        }
        const float dx = inTo.x - inFrom.x, dy = inTo.y - inFrom.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        // With a maxDistance of 100, a destination 80 away gives 80 and one 250 away gives 101. A
        // NaN distance fails the test and gives the cap.
        return d <= maxDistance + 1.0f ? d : maxDistance + 1.0f;
    }
    const MapPos from = CheckPlane(map, inFrom, "MapGetPathDistance");
    const MapPos to = CheckPlane(map, inTo, "MapGetPathDistance");
    const float limit = maxDistance + 1.0f;
    const float d2 = (to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y);
    float result;
    // No search is made when the caller asks for the straight distance, or when both ends are
    // within 1 unit on one plane.
    if ((from.plane == to.plane && d2 <= 1.0f) || straight) {
        result = std::sqrt(d2);
    } else {
        MapPos points[MAP_DISTANCE_POINTS];
        uint32_t count = 0;
        // The search may go MAP_DISTANCE_SEARCH_SLACK past the wanted distance, but the sum of the
        // legs is still capped below.
        Route(map, from, to, maxDistance + MAP_DISTANCE_SEARCH_SLACK, MAP_DISTANCE_POINTS, &count, points);
        // Without a route the path maps answer their straight walk towards
        // the destination, which ends short of it or on another plane: no
        // path either. A destination just off the walkable area is reached
        // where the search moved it onto the area.
        if (count && RouteArrives(map, points[count - 1], to)) {
            // Adds up the legs from the start through each point to the destination. From (0,0) by
            // (30,40) to (30,100) is 50 + 60 = 110, which comes back as 101 when maxDistance is
            // 100.
            result = 0.0f;
            float x = from.x, y = from.y;
            for (uint32_t i = 0; i < count; ++i) {
                result += Leg(x, y, points[i].x, points[i].y);
                x = points[i].x;
                y = points[i].y;
            }
            // Closes the gap between the route's last point and the destination, which is not 0
            // when the goal was moved onto the walkable area.
            result += Leg(x, y, to.x, to.y);
        } else {
            result = limit;
        }
    }
    // Written so that a NaN gives the limit too.
    return result <= limit ? result : limit;
}

// Moves by a displacement, not to a destination, and writes the points passed on the way. No map
// gives one free step, a mesh is walked by the path engine, and otherwise the path maps are walked
// in the displacement's direction.
void MapFindPath(const MapPos& in, const float displacement[2], uint32_t flags, uint32_t maxCount, uint32_t* count,
                 MapPos* points) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    static bool s_noMap = false;
    MapInstance* map = MapOrOpenGround("MapFindPath", &s_noMap);
    if (!map) {
        // A free move; one that goes nowhere a number can say stays put.
        points[0] = in;
        if (std::isfinite(displacement[0]) && std::isfinite(displacement[1])) {
            points[0].x += displacement[0];
            points[0].y += displacement[1];
        }
        *count = 1;
    } else if (PeBridgeHasMesh(map->pathEngine)) {
        // The mode is the stop-at-first-contact flag: 1 stops at the first wall.
        std::vector<PathPoint> out(maxCount);
        PeWalk(map->pathEngine, {in.x, in.y}, {displacement[0], displacement[1]}, flags, maxCount, count, out.data());
        ToMap(out.data(), *count, points);
    } else {
        const MapPos start = CheckPlane(map, in, "MapFindPath");
        // hypot: the squares of a long displacement overflow, and a length of
        // infinity would leave no direction to walk in.
        const float length = std::hypot(displacement[0], displacement[1]);
        // A zero length has no direction and would divide by zero, so the answer is the start
        // itself, with its plane already checked.
        if (length == 0.0f) {
            points[0] = start;
            *count = 1;
        } else {
            const Coord2f dir = {displacement[0] / length, displacement[1] / length};
            // A displacement of (3,4) has length 5, so the direction is (0.6,0.8) and the walk is
            // asked for 5.5.
            Walk(map, start, dir, length + 0.5f, flags, maxCount, count, points);
        }
    }
    ASSERTMSG(*count <= maxCount, "*pathCount <= maxCount");
}

// Tries the straight line first and falls back to a route search when the line does not reach the
// destination. maxDistance limits only the searches, on the mesh or by Route, and not the straight
// walk.
void MapFindPathDirect(const MapPos& inFrom, const MapPos& inTo, float maxDistance, uint32_t maxCount,
                       uint32_t* count, MapPos* points) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(points, "pathArray");
    static bool s_noMap = false;
    MapInstance* map = MapOrOpenGround("MapFindPathDirect", &s_noMap);
    const float dx = inTo.x - inFrom.x, dy = inTo.y - inFrom.y;
    const float d2 = dx * dx + dy * dy;
    // Coinciding points would leave next to nothing to divide by for a direction, so the
    // destination is the whole path. Without a map it is too, however far away it lies.
    if (d2 < SAME_POINT_SQ || !map) {
        points[0] = inTo;
        *count = 1;
        return;
    }
    if (PeBridgeHasMesh(map->pathEngine)) {
        std::vector<PathPoint> out(maxCount);
        PeFindPath(map->pathEngine, {inFrom.x, inFrom.y}, {inTo.x, inTo.y}, 0, maxDistance, maxCount, count,
                   out.data());
        ToMap(out.data(), *count, points);
        return;
    }
    const MapPos from = CheckPlane(map, inFrom, "MapFindPathDirect");
    const MapPos to = CheckPlane(map, inTo, "MapFindPathDirect");
    const float distance = std::sqrt(d2);
    // The extra half unit lets an unhindered walk pass the destination, so that rounding does not
    // make the length test below fail.
    Walk(map, from, {dx / distance, dy / distance}, distance + 0.5f, 1, maxCount, count, points);
    if (*count) {
        const MapPos& last = points[*count - 1];
        const bool reached = Leg(from.x, from.y, last.x, last.y) >= distance;
        // Length alone is not enough: the walk may have ended on another plane, or the destination
        // itself may not be a valid position.
        if (reached && last.plane == to.plane && PathIsPositionValid(map->path, Rect(map), ToPath(to))) {
            // Swaps the overshot end for the exact destination, after dropping points that repeat
            // it. Points A, L, L go from n = 2 to n = 1, giving A, to and a count of 2. The array
            // cannot outgrow maxCount, since a point is replaced and none is added. last refers
            // into the array, so it must not be overwritten before the loop is done.
            uint32_t n = *count - 1;
            while (n && points[n - 1].x == last.x && points[n - 1].y == last.y)
                --n;
            points[n] = to;
            *count = n + 1;
            return;
        }
    }
    Route(map, from, to, maxDistance, maxCount, count, points);
}

uint32_t MapQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction, float radius) {
    // A line without length is never blocked; *fraction is left untouched.
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return 0;
    MapInstance* map = MapCurrentChecked();
    uint32_t blocked = SightQueryLine(map->sight, from, to, flags, fraction, radius);
    if (flags & MAP_LOS_TERRAIN) {
        float ground = 1.0f;
        // Keeps the nearer of the two blocks: sight at 0.7 and terrain at 0.4 give 0.4. *fraction
        // is read only when the sight query reported a block, so it need not hold a value
        // otherwise.
        if (TerrainQuerySegment(map->terrain, from, to, &ground) && (!blocked || ground < *fraction)) {
            *fraction = ground;
            blocked = 1;
        }
    }
    return blocked;
}

void MapGetRect(MapRect* rect) {
    const MapParams& p = MapCurrentChecked()->params;
    *rect = {p.x0, p.y0, p.x1, p.y1};
}

void MapGetTerrainVertexRect(TrnRect* rect) {
    TerrainGetVertexRect(rect, MapCurrentChecked()->terrain);
}

const uint16_t* MapGetTerrainTileColors(uint32_t* count) {
    return TerrainGetTileColors(MapCurrentChecked()->terrain, count);
}

Coord2f* MapGetElementSize(Coord2f* size, uint32_t element) {
    if (element >= MAP_ELEMENTS) {
        FATAL("element < MAP_ELEMENTS");
        *size = {0.0f, 0.0f};
        return size;
    }
    return TerrainGetElementSize(size, element);
}

void MapQueryTerrainNormal(const MapPos& pos, float radius, Coord3f* normal) {
    // Any plane but the terrain's counts as level, the same answer MapQueryAltitude gives on a
    // prop. The plane is not checked against the path maps because none is looked up.
    if (pos.plane != 0) {
        *normal = UP;
        return;
    }
    TerrainQueryCircleNormal(MapCurrentChecked()->terrain, {pos.x, pos.y, radius}, normal);
}

const uint32_t* MapGetTerrainTextureFlags(uint32_t* count) {
    return TerrainGetTextureFlags(MapCurrentChecked()->terrain, count);
}

uint32_t MapQueryTerrainVertexRect(const MapRect& worldRect, uint32_t alignment, TrnRect* vertexRect,
                                   Coord2u* centre, Coord2u* size) {
    if (!vertexRect) {
        FATAL("vertexRect");
        return 0;
    }
    return TerrainQueryVertexRect(MapCurrentChecked()->terrain, worldRect, alignment, vertexRect, centre, size);
}

// The no-map answer is an obstacle infinitely far off with radius 0, and an infinite result to go
// with it.
float MapQueryObstacle(const MapPos& pos, const float velocity[2], float radius, const MapRect& bounds,
                       float obstacleCenter[2], float* obstacleRadius) {
    ASSERTMSG(obstacleCenter, "obstacleCenter");
    ASSERTMSG(obstacleRadius, "obstacleRadius");
    static bool s_noMap = false;
    MapInstance* map = MapOrOpenGround("MapQueryObstacle", &s_noMap);
    if (!map) {
        obstacleCenter[0] = obstacleCenter[1] = HUGE_VALF;
        *obstacleRadius = 0.0f;
        return HUGE_VALF;
    }
    const MapPos at = CheckPlane(map, pos, "MapQueryObstacle");
    Coord2f centre;
    const float t = PathQueryObstacle(map->path, Rect(map), {at.x, at.y}, {velocity[0], velocity[1]}, radius, bounds,
                                      &centre, obstacleRadius);
    obstacleCenter[0] = centre.x;
    obstacleCenter[1] = centre.y;
    return t;
}

// Stricter inputs than MapIsPositionValid: this one also hands the map's rect to the path code.
// Both give 1 without a map.
uint32_t MapIsPositionClear(const MapPos& pos) {
    static bool s_noMap = false;
    MapInstance* map = MapOrOpenGround("MapIsPositionClear", &s_noMap);
    if (!map)
        return 1;
    return PathIsPositionValid(map->path, Rect(map), ToPath(CheckPlane(map, pos, "MapIsPositionClear")));
}

// Asks whether the position is on the path maps, without the rect. A plane they do not hold is
// tested as plane 0 and is not refused outright.
uint32_t MapIsPositionValid(const MapPos& pos) {
    static bool s_noMap = false;
    MapInstance* map = MapOrOpenGround("MapIsPositionValid", &s_noMap);
    if (!map)
        return 1;
    return PathIsPositionOnMap(map->path, ToPath(CheckPlane(map, pos, "MapIsPositionValid")));
}

void MapSightSetValue(uint32_t propId, uint32_t value) {
    SightSetValue(MapCurrentChecked()->sight, propId, value);
}
