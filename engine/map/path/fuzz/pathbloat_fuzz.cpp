// Input: u16 length and a Stripped path chunk, then synthetic geometry:
// u8 seed count and seeds {u8 map, i16 x, i16 y}, u8 placement count and
// placements {i16 x, i16 y, u8 radius}, then walls {u8 map, u8 portal,
// i16 x0, y0, x1, y1} to the end. With bit 15 of the length set a terrain
// comes before the walls, map 0 flooded from it: {u8 columns, u8 rows, u8
// style (bit 7 the flood flag), i16 x0, i16 y1, heights as i8 x 4 (-128 is
// not a number), u8 portal point pairs, pairs {i16 x0, y0, x1, y1}}. A chunk
// that bloats must import and bloat to the same bytes again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const uint16_t head = in.U16();
    const uint16_t length = head & 0x7FFF;
    if (in.Failed() || length > in.Remaining())
        return 0;
    const uint8_t* stripped = data + 2;
    in.Skip(length);
    PathBloatInputs inputs;
    const uint8_t seeds = in.U8() % 16;
    for (uint8_t i = 0; i < seeds && !in.Failed(); ++i) {
        const uint32_t map = in.U8() % 4;
        const double x = (int16_t)in.U16(), y = (int16_t)in.U16();
        inputs.seeds.push_back({x, y, map});
    }
    const uint8_t placements = in.U8() % 32;
    for (uint8_t i = 0; i < placements && !in.Failed(); ++i) {
        const float x = (int16_t)in.U16(), y = (int16_t)in.U16();
        inputs.placements.push_back({x, y, (float)in.U8()});
    }
    PathFloodInputs terrain;
    std::vector<float> heights;
    std::vector<Coord2f> portalPoints;
    if (head & 0x8000) {
        const uint32_t w = in.U8() % 48, h = in.U8() % 48;
        const uint8_t style = in.U8();
        terrain.style = style & 3;
        terrain.flag = (style & 0x80) != 0;
        terrain.x0 = (int16_t)in.U16();
        terrain.y1 = (int16_t)in.U16();
        for (uint32_t i = 0; i < w * h && !in.Failed(); ++i) {
            const int8_t z = (int8_t)in.U8();
            heights.push_back(z == -128 ? NAN : 4.0f * z);
        }
        for (uint32_t n = in.U8() % 8; n-- > 0 && !in.Failed();)
            for (int k = 0; k < 2; ++k) {
                const float x = (int16_t)in.U16(), y = (int16_t)in.U16();
                portalPoints.push_back({x, y});
            }
        if (in.Failed())
            return 0;
        terrain.dims = {w, h};
        terrain.heights = heights.data();
        terrain.heightCount = heights.size();
        terrain.portalPoints = portalPoints.data();
        terrain.portalPointCount = (uint32_t)portalPoints.size();
        inputs.terrain = &terrain;
    }
    std::vector<PathBuildSegment> walls;
    while (in.Remaining() >= 10 && walls.size() < 400) {
        const uint16_t map = in.U8() % 4;
        const uint8_t portal = in.U8();
        double x0 = (int16_t)in.U16(), y0 = (int16_t)in.U16(), x1 = (int16_t)in.U16(), y1 = (int16_t)in.U16();
        if (y1 > y0 || (y1 == y0 && x1 > x0)) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        if (x0 == x1 && y0 == y1)
            continue;
        walls.push_back({x0, y0, x1, y1, x1 - x0, y1 - y0, map, portal});
    }
    // Maps in rising order without a gap; portal indices count within a map.
    std::stable_sort(walls.begin(), walls.end(),
                     [](const PathBuildSegment& a, const PathBuildSegment& b) { return a.map < b.map; });
    uint16_t maps = 0, last = 0xFFFF;
    std::vector<uint16_t> renumber(4, 0xFFFF);
    for (PathBuildSegment& w : walls) {
        if (w.map != last) {
            last = w.map;
            renumber[w.map] = maps++;
        }
        w.map = renumber[last];
        const uint8_t spec = (uint8_t)w.portal;
        w.portal = 0xFFFF;
        if (spec & 1) {
            uint16_t index = 0;
            for (const PathBuildPortalDef& d : inputs.portals)
                index += d.map == w.map;
            w.portal = index;
            inputs.portals.push_back({w.map, (uint16_t)((spec >> 1) % 4), (uint16_t)(spec >> 3), (uint8_t)((spec >> 5) & 3)});
        }
    }
    for (PathBuildPortalDef& d : inputs.portals)
        d.pairMap = d.pairMap < maps ? d.pairMap : 0;
    std::vector<PathBuildSeed> kept;
    for (PathBuildSeed s : inputs.seeds)
        if (renumber[s.map] != 0xFFFF) {
            s.map = renumber[s.map];
            kept.push_back(s);
        }
    std::stable_sort(kept.begin(), kept.end(), [](const PathBuildSeed& a, const PathBuildSeed& b) { return a.map < b.map; });
    inputs.seeds = kept;
    inputs.segments = walls;
    inputs.propTable.assign(maps, 0xFFFF);
    const MathRect rect = {-40000, -40000, 40000, 40000};
    std::vector<uint8_t> first, second;
    const uint32_t ok = PathBloat(stripped, length, inputs, rect, nullptr, &first);
    if (!ok)
        return 0;
    if (PathBloat(stripped, length, inputs, rect, nullptr, &second) != 1 || first != second)
        abort();
    ByteReader header(first.data(), first.size());
    header.Skip(8);
    if (header.U32() == PATH_SEQUENCE_FAST_SAVE)
        return 0;  // the import refuses a fast save
    const uint32_t guid[4] = {1, 2, 3, 4};
    PathState* path = PathDataImport(guid, first.data(), first.size(), nullptr);
    if (!path)
        abort();
    if (inputs.terrain) {
        std::vector<uint8_t> tiles((size_t)terrain.dims.x * terrain.dims.y, 1);
        PathFloodTileMap(path, terrain.x0, terrain.y1, terrain.dims, tiles.data(), tiles.size());
    }
    PathStateDestroy(path);
    return 0;
}
