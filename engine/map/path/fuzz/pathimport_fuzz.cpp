// Input: u32 chunk length, the chunk, then queries of 10 bytes each {u8 kind,
// u8 map, 4 x u16 fractions of the map's bounds}: locates, walks in both
// modes, routes and map switches.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/path/pathint.h"

namespace {

// Drives the path import and its queries with arbitrary bytes. Once a chunk imports, the bounds of
// its maps are computed, and the rest of the input is read as queries whose 16-bit fractions are
// stretched over those bounds. The queries share one path state, so a map switched off by one
// stays off for those after it until another switches it on.
struct Bounds {
    float x0 = HUGE_VALF, y0 = HUGE_VALF, x1 = -HUGE_VALF, y1 = -HUGE_VALF;
};

// A map without trapezoids keeps the inverted infinite box, which the caller recognises by x0 not
// being finite.
Bounds MapBounds(const PathMap& map) {
    Bounds b;
    for (uint32_t i = 0; i < map.trapezoidCount; i++) {
        const PathTrapezoid& t = map.trapezoids[i];
        b.x0 = std::fmin(b.x0, std::fmin(t.topLeftX, t.bottomLeftX)) - 60;
        b.x1 = std::fmax(b.x1, std::fmax(t.topRightX, t.bottomRightX)) + 60;
        b.y0 = std::fmin(b.y0, t.yBottom) - 60;
        b.y1 = std::fmax(b.y1, t.yTop) + 60;
    }
    return b;
}

float Lerp(float a, float b, uint16_t f) {
    return a + (b - a) * (f / 65535.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    size_t length = ByteLoadU32(data);
    if (length > size - 4)
        length = size - 4;
    const uint32_t guid[4] = {1, 2, 3, 4};
    PathState* path = PathImport(guid, (uint32_t)length, data + 4, nullptr);
    if (!path)
        return 0;
    ByteReader in(data + 4 + length, size - 4 - length);
    std::vector<Bounds> bounds;
    for (const PathMap& map : path->staticData->map)
        bounds.push_back(MapBounds(map));
    const uint32_t maps = PathGetMapCount(path);
    PathPoint out[8];
    for (uint32_t q = 0; q < 64 && in.Remaining() >= 10; q++) {
        const uint8_t kind = in.U8();
        // The remainder by maps + 1 can also be maps itself, one past the last index, so an index
        // out of range is tried too.
        const uint32_t map = in.U8() % (maps + 1);
        uint16_t f[4];
        for (uint16_t& v : f)
            v = in.U16();
        // Also catches a path without maps, which would otherwise reach the remainder by maps
        // below and divide by zero.
        if (map >= maps || !std::isfinite(bounds[map].x0)) {
            PathPoint p = {0, 0, map, nullptr};
            PathLocateGoal(path, p, &out[0]);
            continue;
        }
        const Bounds& b = bounds[map];
        const PathPoint a = {Lerp(b.x0, b.x1, f[0]), Lerp(b.y0, b.y1, f[1]), map, nullptr};
        const PathPoint g = {Lerp(b.x0, b.x1, f[2]), Lerp(b.y0, b.y1, f[3]), (uint32_t)(kind >> 4) % maps, nullptr};
        uint32_t count = 0;
        switch (kind % 5) {
        case 0:
            FindTrapezoid(path, a);
            FindBufferTrapezoid(path, a);
            PathLocateGoal(path, a, &out[0]);
            break;
        case 1:
        case 2: {
            Coord2f d = {g.x - a.x, g.y - a.y};
            MathNormalize2(&d);
            // Kind 11 gives mode 0 and kind 12 mode 1; the limit 1 + kind % 8 stays within 1 to 8,
            // the size of out.
            PathWalk(path, a, d, std::hypot(g.x - a.x, g.y - a.y), kind % 5 - 1, 1 + kind % 8, &count, out);
            break;
        }
        case 3:
            PathFindRoute(path, a, g, 1e6f, 1 + kind % 8, &count, out);
            break;
        default:
            if (path->mapFlags[map])
                PathEnableMap(path, map);
            else
                PathDisableMap(path, map);
            break;
        }
        if (count > 8)
            __builtin_trap();
    }
    PathDestroy(path);
    return 0;
}
