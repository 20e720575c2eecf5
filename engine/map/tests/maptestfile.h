// Map files built in the tests: chunk containers of any stage, with the
// map core's own chunks written field by field.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapmission.h"

// Collects chunks as id and payload pairs, then lays them out as one container in the order they
// were added. The container is a five-byte prefix, whose last byte is containerType, followed by
// an eight-byte head (id, size) and the payload for each chunk. The static readers walk that same
// layout, so tests can pick chunks out of converted files as well as built ones. The free
// functions below supply payloads for the core chunks.
struct MapTestFile {
    uint8_t containerType = 3;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;

    MapTestFile& Add(uint32_t chunkType, uint32_t stage, std::vector<uint8_t> data) {
        chunks.push_back({MapChunkId(chunkType, stage), std::move(data)});
        return *this;
    }
    MapTestFile& Add(uint32_t chunkType, uint32_t stage, const std::string& text) {
        return Add(chunkType, stage, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Writes the signature, a byte of 1, then each name as UTF-16 with the low byte first and a
    // zero terminator. The single name "ab" gives 61 00 62 00 00 00 after the five-byte prefix, 11
    // bytes in all.
    MapTestFile& Deps(uint32_t chunkType, uint32_t stage, const std::vector<std::u16string>& names) {
        std::vector<uint8_t> out(5);
        ByteStoreU32(out.data(), MAP_PATH_SIGNATURE);
        out[4] = 1;
        for (const std::u16string& name : names) {
            for (char16_t c : name + u'\0') {
                out.push_back((uint8_t)c);
                out.push_back((uint8_t)(c >> 8));
            }
        }
        chunks.push_back({MapChunkId(chunkType, stage, true), out});
        return *this;
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = {'f', 'f', 'v', 'k', containerType};
        for (const auto& [id, data] : chunks) {
            // An empty payload writes no head either, so for a file built here an empty result
            // from Chunk means the id is absent.
            if (data.empty())
                continue;
            uint8_t head[8];
            ByteStoreU32(head, id);
            ByteStoreU32(head + 4, (uint32_t)data.size());
            out.insert(out.end(), head, head + 8);
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
    // The chunk of that id in a container's bytes, or empty.
    static std::vector<uint8_t> Chunk(const std::vector<uint8_t>& file, uint32_t id) {
        size_t pos = 5;
        while (pos + 8 <= file.size()) {
            uint32_t cid = ByteLoadU32(&file[pos]);
            uint32_t size = ByteLoadU32(&file[pos + 4]);
            // The first match wins if an id occurs twice.
            if (cid == id)
                return std::vector<uint8_t>(file.begin() + pos + 8, file.begin() + pos + 8 + size);
            pos += 8 + size;
        }
        return {};
    }
    // The chunk ids in file order.
    static std::vector<uint32_t> Ids(const std::vector<uint8_t>& file) {
        std::vector<uint32_t> ids;
        size_t pos = 5;
        while (pos + 8 <= file.size()) {
            ids.push_back(ByteLoadU32(&file[pos]));
            // Steps over head and payload: a first chunk of 8 bytes starts at 5, and the next at
            // 21.
            pos += 8 + ByteLoadU32(&file[pos + 4]);
        }
        return ids;
    }
};

inline std::vector<uint8_t> MapTestHeader() {
    std::vector<uint8_t> out(8);
    ByteStoreU32(out.data(), MAP_HEADER_MAGIC);
    ByteStoreU32(out.data() + 4, MAP_HEADER_VERSION);
    return out;
}

// Map Parameters of a rectangle; the GUID stored as given.
inline std::vector<uint8_t> MapTestParams(float x0, float y0, float x1, float y1, uint32_t version = 3) {
    // 41 is 4 + 1 + 16 for the rectangle + 4 for the flags + 16 for the GUID.
    std::vector<uint8_t> out(41);
    ByteWriter w(out.data(), out.size());
    w.U32(0x5943eeef);
    w.U8(2);
    w.F32(x0);
    w.F32(y0);
    w.F32(x1);
    w.F32(y1);
    // The version sits in the top byte of the flags, so 3 gives 0x03000000.
    w.U32(version << 24);
    for (int i = 0; i < 4; ++i)
        w.U32(0);
    return out;
}

inline std::vector<uint8_t> MapTestMission() {
    std::vector<uint8_t> out(5 + 24 + 6);
    ByteWriter w(out.data(), out.size());
    w.U32(MAP_MISSION_SIGNATURE);
    w.U8(MAP_MISSION_VERSION);
    for (int i = 0; i < 6; ++i)
        w.F32((float)i);
    w.U16(0);
    w.U16(0);
    w.U16(0);
    return out;
}

// A Bloated client map with the core chunks and the given others.
inline MapTestFile MapTestClient(uint32_t stage = MAP_STAGE_BLOAT) {
    // The stage changes only the chunk ids; the payload bytes are the same for each.
    MapTestFile f;
    f.Add(MAP_CHUNK_HEADER, stage, MapTestHeader());
    f.Add(MAP_CHUNK_PARAMS, stage, MapTestParams(-3072, -3072, 3072, 3072));
    f.Add(MAP_CHUNK_MISSION, stage, MapTestMission());
    return f;
}
