// The zones chunk's readers over untrusted bytes. The first byte picks the
// call: 0 the import of a Bloated payload, 1 the conversion of a Stripped
// one and the import of its output (each imported object then fills the
// cells around the map's middle at every level and collects its
// obstacles), 2 the cell coverage of a zone whose mask rectangle, offset
// and mask bytes come from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/map/mapobjects.h"
#include "engine/map/zones/zonesint.h"

namespace {

void Quiet(int, const char16_t*) {}

const char16_t NAMES[] = u"grass.mdl\0stone.mdl\0tree.mdl\0bush.mdl\0reeds.mdl\0lily.mdl\0";
const MapParams PARAMS = {-3072, -3072, 3072, 3072, 3u << 24, {1, 2, 3, 4}};

void Populate(Zones* zones) {
    for (uint32_t level = ZONE_LEVEL_COUNT; level-- > 0;)
        for (int32_t cy = -3; cy < 3; ++cy)
            for (int32_t cx = -3; cx < 3; ++cx)
                ZonePopulateCell(zones, level, cx, cy);
    std::vector<ZoneObstacle> obstacles;
    ZonesGetPlacements(zones, 3, 1, &obstacles);
}

void Import(const uint8_t* data, size_t size) {
    Zones* zones = ZonesImport(PARAMS, PARAMS.flags, (uint32_t)size, data, NAMES);
    if (!zones)
        return;
    Populate(zones);
    ZonesDestroy(zones);
}

void Coverage(const uint8_t* data, size_t size) {
    ByteReader r(data, size);
    int32_t rect[4];
    for (auto& c : rect)
        c = (int32_t)(int16_t)r.U16();
    uint32_t offset = r.U16();
    if (r.Failed())
        return;
    ZoneDefs defs;
    ZoneSet set;
    ZoneSetInit(&set, &defs, MathRect{-3072, -3072, 3072, 3072}, false);
    set.masks.assign(data + r.Offset(), data + size);
    const Coord2f square[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    Zone* zone = ZoneCreate(&set, 0, 4, square, 0, 0, offset, rect);
    if (zone && ZoneMaskValid(&set, zone)) {
        for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
            for (int32_t cy = -40; cy < 40; cy += 3)
                for (int32_t cx = -40; cx < 40; cx += 3)
                    ZoneCellCoverage(&set, zone, level, cx, cy);
    }
    ZoneSetClear(&set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_setup = [] {
        LogSinkInstall(Quiet);
        return true;
    }();
    (void)s_setup;
    // Polygons of thousands of vertices cost a conversion seconds per input
    // and find nothing new.
    if (size < 2 || size > 16384)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        Import(data, size);
    } else if (mode == 1) {
        TArray<uint8_t> out;
        if (ZonesBloat(PARAMS, PARAMS.flags, (uint32_t)size, data, &out))
            Import(out.Ptr(), out.Count());
    } else {
        Coverage(data, size);
    }
    return 0;
}
