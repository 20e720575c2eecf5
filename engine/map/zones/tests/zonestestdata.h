// Zones chunk payloads written field by field for the tests, in both stages,
// from a small description of definitions, cluster models and zones.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/maplater.h"
#include "engine/map/mapobjects.h"
#include "engine/map/zones/zonesint.h"

// Builds zones chunk payloads in memory, so tests can feed a reader bytes whose every field they
// chose. A test fills a chunk description, and either the stripped or the bloated writer turns it
// into tagged sections through a little-endian byte appender. Both writers share the code for
// layer arrays and cluster models, but differ in the version's width, the section sizes and the
// fields kept for a zone. Nothing checks the description, so inconsistent input gives a malformed
// payload.
struct ZonesBytes {
    std::vector<uint8_t> b;

    ZonesBytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    ZonesBytes& U16(uint16_t v) {
        U8((uint8_t)v);
        return U8((uint8_t)(v >> 8));
    }
    ZonesBytes& U32(uint32_t v) {
        U16((uint16_t)v);
        return U16((uint16_t)(v >> 16));
    }
    ZonesBytes& F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    ZonesBytes& Str(const std::u16string& s) {
        for (char16_t c : s)
            U16(c);
        return U16(0);
    }
    // Writes a zero size and returns the offset just past it, for Finish to patch. An offset stays
    // valid when the vector reallocates, as a pointer would not. On an empty buffer it returns 5;
    // after one U32, Finish(5) stores 9 - 5 = 4 in bytes 1 to 4.
    size_t Open(uint8_t tag) {
        U8(tag).U32(0);
        return b.size();
    }
    void Finish(size_t at) { ByteStoreU32(&b[at - 4], (uint32_t)(b.size() - at)); }
};

struct ZonesTestLayer {
    uint32_t fadeClass = 0;
    float radius = 8;
    float clearance = 0;
    float density = 1;
    float scale = 0;
    uint8_t pattern = 0;
    std::vector<float> chance = {1.0f};
    // Needs as many entries as chance, since only the length of chance is written.
    std::vector<uint32_t> flags = {0};
};

struct ZonesTestDef {
    uint32_t id = 0;
    std::u16string name = u"meadow";
    std::vector<ZonesTestLayer> layers;
    // Written instead of the true sum when not ~0.
    uint32_t variantTotal = ~0u;
};

struct ZonesTestZone {
    uint32_t defId = 1;
    uint8_t seed = 7;
    // Reaches only the stripped form; the bloated one carries water in its place.
    uint16_t height = 32768;
    std::vector<Coord2f> vertices;
    // Bloated only: the mask when not computed by a bloat.
    uint32_t maskOffset = 0;
    int32_t maskRect[4] = {0, 0, 0, 0};
    float water = 0;
};

struct ZonesTestChunk {
    std::vector<ZonesTestDef> defs;
    std::vector<uint32_t> clusterNames;
    // Two codes to a byte, low nibble first, in the order of clusterNames.
    std::vector<uint8_t> clusterCodes;
    std::vector<ZonesTestZone> zones;
    std::vector<uint8_t> masks;
};

// Goes field by field, not layer by layer: one field for all layers, then the next. Layers with 1
// and 3 chances give a total of 4.
inline void ZonesTestDefArrays(ZonesBytes& w, const ZonesTestDef& d) {
    uint32_t total = 0;
    for (const auto& l : d.layers)
        total += (uint32_t)l.chance.size();
    w.U32((uint32_t)d.layers.size()).U32(d.variantTotal != ~0u ? d.variantTotal : total);
    for (const auto& l : d.layers)
        w.U32(l.fadeClass);
    for (const auto& l : d.layers)
        w.F32(l.radius);
    for (const auto& l : d.layers)
        w.F32(l.clearance);
    for (const auto& l : d.layers)
        w.F32(l.density);
    for (const auto& l : d.layers)
        w.F32(l.scale);
    for (const auto& l : d.layers)
        w.U8(l.pattern);
    for (const auto& l : d.layers)
        w.U32((uint32_t)l.chance.size());
    for (const auto& l : d.layers)
        for (float c : l.chance)
            w.F32(c);
    for (const auto& l : d.layers)
        for (uint32_t f : l.flags)
            w.U32(f);
}

inline void ZonesTestClusters(ZonesBytes& w, const ZonesTestChunk& c) {
    // The count is one byte, so 256 names would write 0 and still be followed by the names.
    w.U8((uint8_t)c.clusterNames.size());
    for (uint32_t n : c.clusterNames)
        w.U32(n);
    // Rounds up: 3 names take 2 bytes. Missing codes become 0, an 8 x 8 model, and surplus ones
    // are dropped.
    for (size_t i = 0; i < (c.clusterNames.size() + 1) / 2; ++i)
        w.U8(i < c.clusterCodes.size() ? c.clusterCodes[i] : 0);
}

inline std::vector<uint8_t> ZonesTestStripped(const ZonesTestChunk& c) {
    ZonesBytes w;
    w.U32(ZONES_DATA_SIGNATURE).U8(ZONES_DATA_VERSION);
    // The word after tag 1 is a fixed value, not a length; the same slot of section 3 holds 0.
    // Only section 2 gives its true size here.
    w.U8(1).U32(0xDEADBEEF).U32((uint32_t)c.defs.size());
    for (const auto& d : c.defs) {
        w.U32(d.id).Str(d.name);
        ZonesTestDefArrays(w, d);
    }
    // Built apart because its size must precede its bytes.
    ZonesBytes clusters;
    ZonesTestClusters(clusters, c);
    w.U8(2).U32((uint32_t)clusters.b.size());
    w.b.insert(w.b.end(), clusters.b.begin(), clusters.b.end());
    w.U8(3).U32(0).U32((uint32_t)c.zones.size());
    for (const auto& z : c.zones) {
        w.U32(z.defId).U8(z.seed).U16(z.height).U32((uint32_t)z.vertices.size());
        for (const auto& v : z.vertices)
            w.F32(v.x).F32(v.y);
    }
    w.U8(255).U32(0);
    return w.b;
}

inline std::vector<uint8_t> ZonesTestBloated(const ZonesTestChunk& c) {
    ZonesBytes w;
    w.U32(ZONES_DATA_SIGNATURE).U32(ZONES_DATA_VERSION);
    size_t at = w.Open(1);
    w.U32((uint32_t)c.defs.size());
    for (const auto& d : c.defs) {
        // The name is left out in this form.
        w.U32(d.id);
        ZonesTestDefArrays(w, d);
    }
    w.Finish(at);
    at = w.Open(2);
    ZonesTestClusters(w, c);
    w.Finish(at);
    at = w.Open(3);
    w.U32((uint32_t)c.zones.size());
    for (const auto& z : c.zones) {
        w.U32(z.defId).U8(z.seed).F32(z.water).U32((uint32_t)z.vertices.size());
        for (const auto& v : z.vertices)
            w.F32(v.x).F32(v.y);
        w.U32(z.maskOffset);
        // The cast keeps the bits of negative edges: -1 becomes four 0xFF bytes.
        for (int32_t r : z.maskRect)
            w.U32((uint32_t)r);
    }
    w.Finish(at);
    at = w.Open(4);
    w.b.insert(w.b.end(), c.masks.begin(), c.masks.end());
    w.Finish(at);
    // Never finished, so the closing section keeps size 0.
    w.Open(255);
    return w.b;
}

// Zero-terminated names, then one more zero.
inline std::u16string ZonesTestNames(const std::vector<std::u16string>& names) {
    std::u16string block;
    for (const auto& n : names) {
        block += n;
        block.push_back(0);
    }
    // An empty list yields just this zero.
    block.push_back(0);
    return block;
}

inline MapParams ZonesTestParams(float half = 3072.0f) {
    MapParams p{};
    p.x0 = -half;
    p.y0 = -half;
    p.x1 = half;
    p.y1 = half;
    return p;
}

// Clockwise (x right, y up), as zones run: the inside lies right of each edge.
inline std::vector<Coord2f> ZonesTestSquare(float x0, float y0, float x1, float y1) {
    // Needs x0 < x1 and y0 < y1; swapping one pair reverses the winding and puts the inside on the
    // left.
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}
