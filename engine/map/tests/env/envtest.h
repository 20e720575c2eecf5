// What the environment tests share: a device on the graphics core's
// recording back end (the environment sets its haze), and a writer of
// Environment chunk payloads of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/envapi.h"
#include "engine/map/envnames.h"
#include "engine/services/postproc/postproc.h"

// Builds Environment chunk payloads byte by byte and gives tests a device on a recording back end.
// The record writers turn typed values into byte strings, which EnvChunk keeps in its eight
// tables. Bytes() then writes signature, tables, indices, locals, tags and optional polygons in
// one fixed order through EnvPayload, and Import hands the result with a name list to EnvImport.
// The fixture makes the device and sets its mode before a test; its teardown expects an empty name
// pool, so a test must release whatever holds names before it ends.
struct EnvPayload {
    std::vector<uint8_t> b;

    void U8(uint32_t v) { b.push_back((uint8_t)v); }
    // Low byte first: 0x1234 is stored as 34 12. The cast in U8 drops the higher bits, which is
    // why U32 can pass its whole value down without masking.
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void F32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        U32(v);
    }
    void Raw(const std::vector<uint8_t>& r) { b.insert(b.end(), r.begin(), r.end()); }
};

// Records of the eight tables, field by field.
inline std::vector<uint8_t> CloudRecord(uint8_t opacity, uint8_t fade, uint32_t altitude, uint8_t scale,
                                        uint8_t speed, uint16_t name) {
    EnvPayload p;
    p.U8(opacity);
    p.U8(fade);
    p.U32(altitude);
    p.U8(scale);
    p.U8(speed);
    p.U16(name);
    return p.b;
}
inline std::vector<uint8_t> PostRecord(uint8_t intensity, uint8_t saturation, uint8_t strength, EnvColor tint) {
    return {intensity, saturation, strength, tint.b, tint.g, tint.r};
}
inline std::vector<uint8_t> HazeRecord(EnvColor c, uint32_t start, uint32_t end, int32_t hs, int32_t he) {
    EnvPayload p;
    // Colours go out blue, green, red, the reverse of the usual reading order.
    p.U8(c.b);
    p.U8(c.g);
    p.U8(c.r);
    p.U32(start);
    p.U32(end);
    // The cast keeps the two's complement bits of a negative height: -1000 is written as
    // 0xFFFFFC18.
    p.U32((uint32_t)hs);
    p.U32((uint32_t)he);
    return p.b;
}
inline std::vector<uint8_t> LightRecord(EnvColor a, uint8_t ai, EnvColor d, uint8_t di) {
    return {a.b, a.g, a.r, ai, d.b, d.g, d.r, di};
}
inline std::vector<uint8_t> LabelRecord(uint16_t name) {
    return {(uint8_t)name, (uint8_t)(name >> 8)};
}
inline std::vector<uint8_t> SkyRecord(uint8_t dome, uint16_t t0, uint16_t sun, uint8_t hazeDistance, uint16_t s1,
                                      uint16_t s2, uint8_t sunSize, int hazeOffset = -1) {
    EnvPayload p;
    p.U8(dome);
    p.U16(t0);
    p.U16(0xFFFF);
    p.U16(0xFFFF);
    p.U16(sun);
    p.U8(hazeDistance);
    p.U16(s1);
    p.U16(s2);
    p.U8(sunSize);
    // The default of -1 leaves the last byte out, so a record has 15 bytes without the offset and
    // 16 with it; an offset of 0 is still written.
    if (hazeOffset >= 0)
        p.U8((uint32_t)hazeOffset);
    return p.b;
}
inline std::vector<uint8_t> WaterRecord(uint8_t kind, uint8_t flags, float level, uint16_t t1 = 0xFFFF,
                                        uint16_t t2 = 0xFFFF, uint32_t color1 = 0xC080B0D0) {
    EnvPayload p;
    p.U8(kind);
    p.U8(flags);
    // Three filler bytes, which put the level at offset 5 of the record.
    p.U8(0xAA);
    p.U8(0xBB);
    p.U8(0xCC);
    p.F32(level);
    // Nine values that all differ, so one read from a neighbour's place shows up as a wrong
    // number. With them the record is 57 bytes long.
    for (float f : {2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 0.25f, 0.5f, 0.75f})
        p.F32(f);
    p.U32(color1);
    p.U32(0x60808080);
    p.U16(t1);
    p.U16(t2);
    return p.b;
}
inline std::vector<uint8_t> WindRecord(uint8_t yaw, uint8_t pitch, uint8_t gust, uint8_t speed) {
    return {yaw, pitch, gust, speed};
}

struct EnvLocal {
    uint16_t indices[8];
    float x, y;
    uint32_t inner, outer;
};
struct EnvTagRecord {
    uint16_t id, env;
    uint8_t flags;
};
struct EnvPolygon {
    uint16_t env;
    std::vector<Coord2f> corners;
};

// Tests edit the public fields and then call Bytes(). Nothing is checked on the way, so a chunk
// with a wrong signature, a missing end tag or an odd record can be written as easily as a good
// one.
struct EnvChunk {
    uint32_t signature = 0x92991030;
    uint16_t version = 16;
    uint16_t revision = 0;
    std::vector<std::vector<uint8_t>> tables[8];
    uint16_t global[8] = {};
    uint8_t sunAngle = 32;
    std::vector<EnvLocal> locals;
    std::vector<EnvTagRecord> tags;
    bool withPolygons = false;
    std::vector<EnvPolygon> polygons;
    bool endTag = true;

    // One record in every table: the built-in values.
    EnvChunk() {
        tables[0].push_back(CloudRecord(255, 0, 1600, 48, 128, 0xFFFF));
        tables[1].push_back(PostRecord(0, 255, 0, {255, 255, 255}));
        tables[2].push_back(HazeRecord({0x80, 0x80, 0x60}, 5000, 15000, -1000, -1000));
        tables[3].push_back(LightRecord({0xFF, 0xC8, 0xC8}, 179, {0x80, 0xFF, 0xFF}, 204));
        tables[4].push_back(LabelRecord(0xFFFF));
        tables[5].push_back(SkyRecord(255, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0));
        tables[6].push_back(WaterRecord(1, 7, 0.0f));
        tables[7].push_back(WindRecord(0, 0, 0, 0));
    }

    // Each section after the header opens with a tag byte: 0 to 7 for the tables, then 8, 9, 11,
    // 12 and 255 for the end. The counts come from the vectors, so they follow whatever a test
    // adds.
    std::vector<uint8_t> Bytes() const {
        EnvPayload p;
        p.U32(signature);
        p.U16(version);
        p.U16(revision);
        for (uint32_t k = 0; k < 8; ++k) {
            p.U8(k);
            // Only the number of records is written, not their size. A record of another length
            // therefore shifts everything a reader finds after it.
            p.U16((uint32_t)tables[k].size());
            for (const auto& r : tables[k])
                p.Raw(r);
        }
        p.U8(8);
        for (uint16_t i : global)
            p.U16(i);
        p.U8(sunAngle);
        p.U8(9);
        p.U16((uint32_t)locals.size());
        for (const EnvLocal& l : locals) {
            for (uint16_t i : l.indices)
                p.U16(i);
            p.F32(l.x);
            p.F32(l.y);
            p.U32(l.inner);
            p.U32(l.outer);
        }
        p.U8(11);
        p.U16((uint32_t)tags.size());
        for (const EnvTagRecord& t : tags) {
            p.U16(t.id);
            p.U16(t.env);
            p.U8(t.flags);
        }
        // With the flag set and no polygons, the tag and a zero count are still written; with it
        // clear the section is absent altogether.
        if (withPolygons) {
            p.U8(12);
            p.U16((uint32_t)polygons.size());
            for (const EnvPolygon& poly : polygons) {
                // The corner count is one byte, so a polygon can have at most 255 corners here;
                // 256 would be written as 0.
                p.U8((uint32_t)poly.corners.size());
                p.U16(poly.env);
                for (const Coord2f& c : poly.corners) {
                    p.F32(c.x);
                    p.F32(c.y);
                }
            }
        }
        if (endTag)
            p.U8(255);
        return p.b;
    }
};

// File names as the map loader hands them over.
inline std::u16string NameList(const std::vector<std::u16string>& names) {
    std::u16string list;
    for (const auto& n : names) {
        list += n;
        list += u'\0';
    }
    // A second terminator closes the list: one name "a" gives a, 0, 0, and an empty list is a
    // single 0.
    list += u'\0';
    return list;
}

constexpr MathRect ENV_TEST_RECT = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};

class EnvTest : public testing::Test {
protected:
    RecBackend rec;
    HGrDevice device = nullptr;

    void SetUp() override {
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        // These two take no device or environment: the state they set is shared, so each test
        // starts by putting it back.
        PostProcReset();
        EnvSetHazeScale(1.0f);
    }
    void TearDown() override {
        HandleClose(device);
        EXPECT_EQ(EnvNamePoolCount(), 0u);
    }

    const GrHazeState& DeviceHaze() const { return IGrDeviceFromHandle(device)->m_hazeStack.Top(); }

    static Environment* Import(const EnvChunk& chunk, const std::u16string& names = NameList({})) {
        // The payload lives only until Import returns. The null passed last means that no water
        // takes part; tests that need one call EnvImport themselves.
        std::vector<uint8_t> b = chunk.Bytes();
        return EnvImport(ENV_TEST_RECT, (uint32_t)b.size(), b.data(), names.c_str(), nullptr);
    }
};
