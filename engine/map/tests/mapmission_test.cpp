// The mission record: defaults, the three start lists, truncations and
// lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/mapmission.h"

namespace {

// Builds a mission record byte by byte, low byte first, so the bytes come out the same whatever
// the host's byte order. Nothing checks a count against the records that follow it, which lets a
// test write a list that claims more than it holds.
struct Writer {
    std::vector<uint8_t> out;
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) {
        U8((uint8_t)v);
        U8((uint8_t)(v >> 8));
    }
    void U32(uint32_t v) {
        U16((uint16_t)v);
        U16((uint16_t)(v >> 16));
    }
    void F32(float f) {
        // The bits are copied rather than read through a cast pointer, which the aliasing rules of
        // C++ forbid.
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    // The part every accepted record has: 4 bytes of signature, 1 of version and 24 for the two
    // camera points, 29 in all.
    void Head() {
        U32(MAP_MISSION_SIGNATURE);
        U8(MAP_MISSION_VERSION);
        for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
            F32(f);
    }
    // A record of the type 0 and type 1 lists, 13 bytes long. Type 2 records are two bare floats,
    // so tests write those with F32.
    void Start(int32_t x, int32_t y, int8_t angle, uint32_t value) {
        U32((uint32_t)x);
        U32((uint32_t)y);
        U8((uint8_t)angle);
        U32(value);
    }
};

TEST(MapMission, CreateGivesOneZeroPointEachAndDefaultCameras) {
    MapMission m;
    MapMissionCreate(&m);
    for (uint32_t t = 0; t < MAP_MISSION_START_TYPES; ++t) {
        ASSERT_EQ(MapMissionGetStartCountOf(m, t), 1u);
        const MapStartPoint* p = MapMissionGetStart(m, t, 0);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->x, 0);
        EXPECT_EQ(p->value, 0u);
        EXPECT_EQ(MapMissionGetStart(m, t, 1), nullptr);
    }
    Coord3f a, b;
    MapMissionGetCamera(m, &a, &b);
    EXPECT_EQ(a.z, -7000.0f);
    EXPECT_EQ(b.y, 1.0f);
    MapMissionClear(&m);
}

TEST(MapMission, ImportReadsEveryList) {
    Writer w;
    w.Head();
    w.U16(2);
    w.Start(-100, 200, 127, 9);
    w.Start(5, 6, -127, 10);
    w.U16(1);
    w.Start(7, 8, 0, 11);
    w.U16(1);
    w.F32(1.5f);
    w.F32(-2.5f);
    MapMission m;
    ASSERT_EQ(MapMissionImport(&m, (uint32_t)w.out.size(), w.out.data()), 1u);
    Coord3f a, b;
    MapMissionGetCamera(m, &a, &b);
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(b.z, 6.0f);
    ASSERT_EQ(MapMissionGetStartCountOf(m, 0), 2u);
    EXPECT_EQ(MapMissionGetStart(m, 0, 0)->x, -100.0f);
    // The angle is stored as a signed byte in which 127 stands for pi and -127 for -pi.
    EXPECT_EQ(MapMissionGetStart(m, 0, 0)->angle, 3.1415927f);
    EXPECT_EQ(MapMissionGetStart(m, 0, 1)->angle, -3.1415927f);
    EXPECT_EQ(MapMissionGetStart(m, 0, 1)->value, 10u);
    EXPECT_EQ(MapMissionGetStart(m, 0, 2), nullptr);
    ASSERT_EQ(MapMissionGetStartCountOf(m, 1), 1u);
    EXPECT_EQ(MapMissionGetStart(m, 1, 0)->value, 11u);
    ASSERT_EQ(MapMissionGetStartCountOf(m, 2), 1u);
    EXPECT_EQ(MapMissionGetStart(m, 2, 0)->y, -2.5f);
    // A type 2 record carries only a position, so its angle and value read back as zero.
    EXPECT_EQ(MapMissionGetStart(m, 2, 0)->angle, 0.0f);
    EXPECT_EQ(MapMissionGetStart(m, 2, 0)->value, 0u);
}

TEST(MapMission, TruncationsAndRefusals) {
    // Type 2 cut short: types 0 and 1 still read.
    Writer w;
    w.Head();
    w.U16(1);
    w.Start(1, 1, 0, 1);
    w.U16(0);
    // Two records need 16 bytes and only 4 follow, so the list stays empty while the import still
    // succeeds.
    w.U16(2);
    w.F32(1.0f);
    MapMission m;
    ASSERT_EQ(MapMissionImport(&m, (uint32_t)w.out.size(), w.out.data()), 1u);
    EXPECT_EQ(MapMissionGetStartCountOf(m, 0), 1u);
    EXPECT_EQ(MapMissionGetStartCountOf(m, 1), 0u);
    EXPECT_EQ(MapMissionGetStartCountOf(m, 2), 0u);

    // A type-0 list that does not fit is skipped; its count's bytes pass and
    // the next list is read from there.
    Writer x;
    x.Head();
    // At 13 bytes a record this claims 3328 bytes, and 2 remain.
    x.U16(0x0100);  // 256 records: far more than follow
    x.U16(0);       // read as type 1's count
    MapMission n;
    ASSERT_EQ(MapMissionImport(&n, (uint32_t)x.out.size(), x.out.data()), 1u);
    EXPECT_EQ(MapMissionGetStartCountOf(n, 0), 0u);

    // Only the camera points: nothing else read, still a mission.
    Writer y;
    y.Head();
    MapMission o;
    EXPECT_EQ(MapMissionImport(&o, (uint32_t)y.out.size(), y.out.data()), 1u);

    // Refused: short, signature, version, cameras cut short.
    std::vector<uint8_t> full = y.out;
    // Created first so that it holds the defaults; the checks at the end show that four refused
    // imports left them alone.
    MapMission p;
    MapMissionCreate(&p);
    EXPECT_EQ(MapMissionImport(&p, 4, full.data()), 0u);
    EXPECT_EQ(MapMissionImport(&p, (uint32_t)full.size() - 1, full.data()), 0u);
    // Flips one signature bit. The same flip below restores it, so that the version is the only
    // thing wrong in the last case.
    full[0] ^= 1;
    EXPECT_EQ(MapMissionImport(&p, (uint32_t)full.size(), full.data()), 0u);
    full[0] ^= 1;
    full[4] = 9;
    EXPECT_EQ(MapMissionImport(&p, (uint32_t)full.size(), full.data()), 0u);
    Coord3f a;
    MapMissionGetCamera(p, &a, nullptr);
    EXPECT_EQ(a.z, -7000.0f);
    EXPECT_EQ(MapMissionGetStartCountOf(p, 0), 1u);
}

TEST(MapMissionDeathTest, TypeThreeIsTheProgramsFault) {
    // The record is never created, so the type check has to fire before anything in it is used.
    MapMission m;
    EXPECT_DEATH(MapMissionGetStart(m, 3, 0), "type < MAP_MISSION_START_TYPES");
    EXPECT_DEATH(MapMissionGetStartCountOf(m, 3), "type < MAP_MISSION_START_TYPES");
}

}  // namespace
