// The map's queries and forwarders with whatever the server or a script may
// hand them: random environment tags, planes (known, unknown, negative) and
// points (NaN, infinite, far off the map), against a map with walls,
// obstacles and prop planes; the frame's update and render passes with any
// view; and, while selector 12 takes the map away, the calls the server's
// messages reach before a map is installed. Each input is a list of calls:
// a selector byte, then the call's arguments.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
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
    PathTestMapAddWall(-500, -200, -500, 200);
    PathTestMapAddObstacle(300, 300, 40);
    PathTestMapAddLayer(0);
    PathTestMapAddLayer(0);
    TestMap t(6144.0f);
    t.UseSight(MapTestSightFloor(-100.0f, 77, 8 | 2));
    Input in{data, size};
    MapPos points[8];
    uint32_t count = 0;
    bool noMap = false;
    // Without a map only what the server's messages reach is asked.
    constexpr bool WITHOUT_MAP[] = {1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1};
    for (int calls = 0; in.More() && calls < 64; ++calls) {
        const uint8_t selector = in.U8() % 15;
        if (noMap && !WITHOUT_MAP[selector])
            continue;
        switch (selector) {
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
        case 11: {
            Coord3f normal;
            MapQueryTerrainNormal(in.Pos(), in.Radius(), &normal);
            break;
        }
        case 12:
            noMap = !noMap;
            PropSet(PROP_SLOT_MAP, noMap ? nullptr : &t.map);
            break;
        case 13: {
            // A frame seen from anywhere, water or not.
            const Coord3f eye = in.Point(), target = in.Point();
            const uint8_t flags = in.U8();
            MapUpdate((float)(flags >> 4) / 16.0f, eye, target, {0, 0, -1}, nullptr);
            if (flags & 1)
                t.map.renderFlags |= MAP_RENDER_WATER_VISIBLE;
            std::vector<HGrModel> models;
            uint32_t clear = 0, colour = 0;
            MapRender(0.016f, &models, nullptr, &clear, &colour);
            MapRenderReflection(0.016f, 0, nullptr);
            uint8_t record[20];
            MapEnvGetRecord(flags & 2 ? 1 : 0, record);
            break;
        }
        default: {
            const uint8_t what = in.U8();
            if (what & 1)
                MapSuspendUpdates();
            else
                MapResumeUpdates();
            if (what & 2)
                MapEnvStopFireworks();
            MapPathIsInSync();
            MapGetId();
            break;
        }
        }
    }
    PropSet(PROP_SLOT_MAP, &t.map);
    ResetStandIns();
    return 0;
}
