// Props chunk payloads written field by field for the tests, in both
// stages, and the dependency name block they name models from.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/props/props.h"

// Writes props chunks into a byte vector, so tests can feed the importer and the converter
// payloads whose fields they control. A chaining writer puts down each value low byte first, and
// two builders drive it over plain structs whose defaults let a test set just the fields it cares
// about. The Stripped builder writes bare tags followed by data, while the Bloated one wraps each
// record in a tag and a byte length patched in afterwards. Counts come from the vectors' sizes,
// narrowed to the field's width.
struct PropsBytes {
    std::vector<uint8_t> b;

    PropsBytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    PropsBytes& U16(uint16_t v) {
        U8((uint8_t)v);
        return U8((uint8_t)(v >> 8));
    }
    PropsBytes& U32(uint32_t v) {
        U16((uint16_t)v);
        return U16((uint16_t)(v >> 16));
    }
    PropsBytes& F32(float v) {
        uint32_t bits;
        // Copies the bit pattern, where a cast would convert the value: 1.0f goes out as 00 00 80
        // 3F.
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    PropsBytes& Header(uint8_t version = PROPS_DATA_VERSION) { return U32(PROPS_DATA_SIGNATURE).U8(version); }
    // A Bloated sub-record header whose length is fixed by Finish.
    size_t Open(uint8_t tag) {
        U8(tag).U32(0);
        // An offset and not a pointer, because the vector may move as the body grows.
        return b.size();
    }
    // The length covers the body alone, so call this before the next Open. An empty prop list
    // after the 5-byte header has at = 10 and size 12, which stores 2 in bytes 6 to 9.
    void Finish(size_t at) { ByteStoreU32(&b[at - 4], (uint32_t)(b.size() - at)); }
};

struct StrippedProp {
    uint16_t name = 0;
    float x = 0, y = 0, z = 0;
    uint8_t a = 0, bb = 0, c = 0, scale = 126, flags = 0;
    std::vector<std::pair<int16_t, int16_t>> footprint;
};

struct BloatedProp {
    uint16_t name = 0;
    float position[3] = {0, 0, 0};
    // Height grows towards negative z, so an upright prop's up vector is -1 there.
    float up[3] = {0, 0, -1};
    float forward[3] = {0, 1, 0};
    float scale = 1.0f;
    float radius = 0.0f;
    uint8_t flags = 0;
    std::vector<std::pair<float, float>> footprint{};
};

inline std::vector<uint8_t> StrippedProps(const std::vector<StrippedProp>& props,
                                          const std::vector<std::pair<uint16_t, uint16_t>>& ids = {},
                                          const std::vector<std::pair<uint16_t, uint16_t>>* textures = nullptr,
                                          uint8_t version = PROPS_DATA_VERSION) {
    PropsBytes w;
    w.Header(version);
    w.U8(PROPS_TAG_LIST).U16((uint16_t)props.size());
    for (const StrippedProp& p : props) {
        w.U16(p.name).F32(p.x).F32(p.y).F32(p.z).U8(p.a).U8(p.bb).U8(p.c).U8(p.scale).U8(p.flags);
        // One byte holds the count, so a footprint must stay within 255 points.
        w.U8((uint8_t)p.footprint.size());
        for (auto [dx, dy] : p.footprint)
            w.U16((uint16_t)dx).U16((uint16_t)dy);
    }
    w.U8(PROPS_TAG_IDS).U16((uint16_t)ids.size());
    for (auto [id, index] : ids)
        w.U16(id).U16(index);
    // Null leaves the record out; a pointer to an empty vector still writes it, with a zero count.
    if (textures) {
        w.U8(PROPS_TAG_TEXTURES).U8(0).U16((uint16_t)textures->size());
        for (auto [index, name] : *textures)
            w.U16(index).U16(name);
    }
    w.U8(PROPS_TAG_END);
    return w.b;
}

struct BloatedExtras {
    std::vector<PropCollisionVertex> collision{};
    std::vector<uint16_t> owners{};
    std::vector<std::pair<float, float>> portals{};
    std::vector<std::pair<uint16_t, uint16_t>> ids{};
    // Needed beside the vector, since an empty one could mean either no record or a record without
    // entries.
    bool hasTextures = false;
    uint8_t texturesByte = 0;
    std::vector<std::pair<uint16_t, uint16_t>> textures{};
};

inline std::vector<uint8_t> BloatedProps(const std::vector<BloatedProp>& props, const BloatedExtras& x = {}) {
    PropsBytes w;
    w.Header();
    size_t at = w.Open(PROPS_TAG_LIST);
    w.U16((uint16_t)props.size());
    for (const BloatedProp& p : props) {
        w.U16(p.name);
        for (float v : p.position)
            w.F32(v);
        for (float v : p.up)
            w.F32(v);
        for (float v : p.forward)
            w.F32(v);
        // A prop takes 48 bytes plus 8 per footprint point.
        w.F32(p.scale).F32(p.radius).U8(p.flags).U8((uint8_t)p.footprint.size());
        for (auto [fx, fy] : p.footprint)
            w.F32(fx).F32(fy);
    }
    w.Finish(at);
    at = w.Open(PROPS_TAG_COLLISION);
    w.U32((uint32_t)x.collision.size());
    for (const PropCollisionVertex& v : x.collision)
        w.F32(v.x).F32(v.y).F32(v.z).U32(v.plane).U32(v.flags).U16(v.portal).U16(v.portalPlane);
    w.Finish(at);
    at = w.Open(PROPS_TAG_PLANE_OWNERS);
    w.U32((uint32_t)x.owners.size());
    for (uint16_t o : x.owners)
        w.U16(o);
    w.Finish(at);
    at = w.Open(PROPS_TAG_PORTALS);
    w.U32((uint32_t)x.portals.size());
    for (auto [px, py] : x.portals)
        w.F32(px).F32(py);
    w.Finish(at);
    at = w.Open(PROPS_TAG_IDS);
    w.U16((uint16_t)x.ids.size());
    for (auto [id, index] : x.ids)
        w.U16(id).U16(index);
    w.Finish(at);
    if (x.hasTextures) {
        at = w.Open(PROPS_TAG_TEXTURES);
        w.U8(x.texturesByte).U16((uint16_t)x.textures.size());
        for (auto [index, name] : x.textures)
            w.U16(index).U16(name);
        w.Finish(at);
    }
    // The placeholder zero is already the right length for an empty body, so no Finish follows.
    w.Open(PROPS_TAG_END);
    return w.b;
}

// The block of zero-terminated names, ended by an empty one.
inline std::u16string NameBlock(const std::vector<std::u16string>& names) {
    std::u16string block;
    for (const std::u16string& n : names) {
        block += n;
        block += u'\0';
    }
    // Two names "a" and "b" give a, 0, b, 0, 0. An empty name in the list would end the block
    // early.
    block += u'\0';
    return block;
}

inline MapParams PropsTestParams(float half = 3072.0f) {
    // A square centred on the origin: the default half gives sides of 6144.
    return MapParams{-half, -half, half, half, 3u << 24, {1, 2, 3, 4}};
}
