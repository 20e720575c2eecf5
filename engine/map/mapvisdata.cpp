/*
 * Turns the bytes of a map's visibility chunk into heights per cell. The import checks a 16-byte
 * header, walks a table with one offset per terrain chunk, and decodes each distinct block from
 * 256 one-byte codes into 256 floats. Terrain chunks refer to their heights by index, so several
 * can share a block, and one without a usable block keeps -1. The caller owns the result and ends
 * it with the destroy function.
 */
#include "engine/map/mapvisdata.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/map/mapparams.h"

namespace {

// Rounds up, so a part chunk at the edge counts: a span of 76800 gives 25, one of 76801 gives 26.
// A NaN, a span of zero or less, and 65536 chunks or more give 0.
uint32_t Chunks(float span) {
    double chunks = std::ceil((double)span / MAP_VIS_CHUNK_UNITS);
    return chunks > 0 && chunks < 65536 ? (uint32_t)chunks : 0;
}

}  // namespace

bool MapVisDataDecodeRuns(const uint8_t* data, uint32_t bytes, uint8_t codes[MAP_VISDATA_CELLS]) {
    ByteReader in(data, bytes);
    uint32_t cell = 0;
    int32_t previous = -1;
    while (cell < MAP_VISDATA_CELLS) {
        uint8_t code = in.U8();
        if (!in.Ok())
            return false;
        codes[cell++] = code;
        // The same code twice in a row is followed by a count of further repeats: 5 5 3 fills five
        // cells. A pair that ends on the last cell still needs its count, which must then be 0.
        if (code != previous) {
            previous = code;
            continue;
        }
        uint32_t count = in.U8();
        if (!in.Ok() || cell + count > MAP_VISDATA_CELLS)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            codes[cell++] = code;
        // After a run the next code starts afresh, even when it equals the run's code.
        previous = -1;
    }
    return true;
}

MapVisData* MapVisDataImport(const MapParams& params, uint32_t bytes, const void* data) {
    ByteReader in(data, bytes);
    uint32_t signature = in.U32();
    uint32_t zero = in.U32();
    float heightOffset = in.F32();
    uint32_t length = in.U32();
    if (!in.Ok() || signature != MAP_VISDATA_SIGNATURE || zero != 0 || length > in.Remaining() ||
        !std::isfinite(heightOffset)) {
        LogMsg(LOG_ERROR, "Map VisData: bad header; no visibility data");
        return nullptr;
    }
    const uint8_t* body = in.Take(length);
    MapVisData* vis = new MapVisData();
    vis->heightOffset = heightOffset;
    vis->across = Chunks(params.x1 - params.x0);
    vis->down = Chunks(params.y1 - params.y0);
    const uint64_t chunks = (uint64_t)vis->across * vis->down;
    if (chunks * 4 > length) {
        LogMsg(LOG_ERROR, "Map VisData: %u bytes hold no table of %llu chunks", length, (unsigned long long)chunks);
        delete vis;
        return nullptr;
    }
    vis->block.assign((size_t)chunks, -1);
    // Chunks may share a block: it is decoded once, or a table of four-byte
    // offsets would grow a kilobyte of heights each.
    std::unordered_map<uint32_t, int32_t> decoded;
    uint8_t codes[MAP_VISDATA_CELLS];
    for (size_t i = 0; i < chunks; ++i) {
        uint32_t offset = ByteLoadU32(body + i * 4);
        if (offset == 0xFFFFFFFF)
            continue;
        auto known = decoded.find(offset);
        if (known != decoded.end()) {
            vis->block[i] = known->second;
            continue;
        }
        // Entered as -1 before decoding, so later chunks with the same bad offset take the -1
        // without another try or log line.
        decoded.emplace(offset, -1);
        // A block that does not lie in the data or does not decode is left
        // out; the map keeps its other blocks.
        if (offset > length || length - offset < 8 ||
            !MapVisDataDecodeRuns(body + offset + 8, length - offset - 8, codes)) {
            LogMsg(LOG_ERROR, "Map VisData: block %u is bad; ignored", (uint32_t)i);
            continue;
        }
        float base, scale;
        uint32_t bits = ByteLoadU32(body + offset);
        std::memcpy(&base, &bits, 4);
        bits = ByteLoadU32(body + offset + 4);
        std::memcpy(&scale, &bits, 4);
        vis->block[i] = decoded[offset] = (int32_t)(vis->heights.size() / MAP_VISDATA_CELLS);
        for (uint8_t code : codes)
            vis->heights.push_back(code ? code * scale + base : NAN);
    }
    return vis;
}

void MapVisDataDestroy(MapVisData* visData) {
    delete visData;
}
