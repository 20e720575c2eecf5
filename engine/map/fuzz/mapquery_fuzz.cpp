// The map's queries and forwarders with whatever the server or a script may
// hand them: random environment tags, planes (known, unknown, negative) and
// points (NaN, infinite, far off the map), against a map with walls,
// obstacles and prop planes. Each input is a list of calls: a selector
// byte, then the call's arguments.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/tests/maptest.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint32_t)U8() << (8 * i);
        return v;
    }
    // A coordinate: mostly on or near the map, sometimes anything at all.
    float Coord() {
        const uint8_t kind = U8();
        if (kind < 200)
            return (float)(int16_t)(U8() | U8() << 8);
        uint32_t bits = U32();
        float f;
        memcpy(&f, &bits, sizeof(f));
        return f;
    }
    // Planes as the server sends them: 16 bits, or anything.
    int32_t Plane() { return (U8() & 1) ? (int32_t)U32() : (int32_t)(U8() % 4); }
    MapPos Pos() {
        const float x = Coord(), y = Coord();
        return {x, y, Plane(), 0};
    }
    Coord3f Point() {
        const float x = Coord(), y = Coord(), z = Coord();
        return {x, y, z};
    }
    float Radius() { return (float)U8(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetStandIns();
    PathFakeAddWall(-500, -200, -500, 200);
    PathFakeAddObstacle(300, 300, 40);
    PathFakeAddPlane(0, 1);
    PathFakeSetRouting(1);
    SightFakeGet().blockAt = 0.5f;
    TestMap t(6144.0f);
    Input in{data, size};
    MapPos points[8];
    uint32_t count = 0;
    for (int calls = 0; in.More() && calls < 64; ++calls) {
        switch (in.U8() % 12) {
        case 0: {
            const uint32_t a = in.U32(), b = in.U32();
            float seconds;
            const uint32_t bits = in.U32();
            memcpy(&seconds, &bits, sizeof(seconds));
            MapEnvFade(a, b, seconds);
            break;
        }
        case 1: {
            float z;
            Coord3f normal;
            MapQueryAltitude(in.Pos(), in.Radius(), &z, (in.U8() & 1) ? &normal : nullptr);
            break;
        }
        case 2:
            MapGetTerrainAltitude(in.Coord(), in.Coord(), in.Radius());
            break;
        case 3: {
            const MapPos a = in.Pos(), b = in.Pos();
            const float limit = (float)in.U32() / 65536.0f;
            const float d = MapGetPathDistance(a, b, limit, in.U8() & 1);
            if (!(d <= limit + 1.0f))
                __builtin_trap();
            break;
        }
        case 4: {
            const MapPos a = in.Pos();
            const float step[2] = {in.Coord(), in.Coord()};
            const uint32_t max = 1 + in.U8() % 8;
            MapFindPath(a, step, in.U8(), max, &count, points);
            break;
        }
        case 5: {
            const MapPos a = in.Pos(), b = in.Pos();
            MapFindPathDirect(a, b, (float)in.U32(), 1 + in.U8() % 8, &count, points);
            break;
        }
        case 6:
            MapQuerySurfaceFlags(in.Pos());
            break;
        case 7: {
            float fraction = 1.0f;
            const Coord3f a = in.Point(), b = in.Point();
            MapQueryLineOfSight(a, b, in.U8(), &fraction, in.Radius());
            break;
        }
        case 8: {
            Coord3f hit;
            uint32_t plane;
            const Coord3f a = in.Point(), b = in.Point();
            MapQueryRay(a, b, &hit, &plane);
            break;
        }
        case 9:
            MapIsPositionValid(in.Pos());
            MapIsPositionClear(in.Pos());
            break;
        case 10: {
            const MapPos a = in.Pos();
            const float velocity[2] = {in.Coord(), in.Coord()};
            float centre[2], radius;
            MapQueryObstacle(a, velocity, in.Radius(), {-6144, -6144, 6144, 6144}, centre, &radius);
            break;
        }
        default: {
            Coord3f normal;
            MapQueryTerrainNormal(in.Pos(), in.Radius(), &normal);
            break;
        }
        }
    }
    ResetStandIns();
    return 0;
}
