// The Light chunk: records as stored, one graphics light each, and the
// chunks refused.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/maplight.h"
#include "engine/map/tests/maptestbytes.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/tests/maptestwriter.h"

namespace {

// Builds Light chunks in memory, imports each one into a fresh MapLight and compares what it then
// holds. A chunk opens with a signature, a version byte and a 16-bit count, and 24-byte records
// follow. The test that creates a MapLight also destroys it, even when the import returned 0.
class MapLightTest : public ::testing::Test {
protected:
    // googletest makes a new fixture per test, so the device is there before an import makes its
    // lights and is still there when MapLightDestroy runs.
    MapTestDevice gfx;
};

TEST_F(MapLightTest, TheWorldsLights) {
    std::vector<uint8_t> chunk = MapTestWorldChunk("light");
    MapLight* light = MapLightCreate();
    ASSERT_EQ(MapLightImport(light, (uint32_t)chunk.size(), chunk.data()), 1u);
    ASSERT_EQ(light->records.Count(), 2u);
    ASSERT_EQ(light->lights.Count(), 2u);
    const MapLightRecord& a = light->records[0];
    EXPECT_EQ(a.x, -600.0f);
    EXPECT_EQ(a.y, 400.0f);
    EXPECT_EQ(a.z, -300.0f);
    EXPECT_EQ(a.nearRange, 100.0f);
    EXPECT_EQ(a.farRange, 900.0f);
    EXPECT_EQ(a.rgb[0], 40);
    EXPECT_EQ(a.rgb[1], 160);
    EXPECT_EQ(a.rgb[2], 255);
    EXPECT_EQ(a.rgb[3], 0);
    // Code 200 gives 46.875 - 30 = 16.875.
    EXPECT_EQ(a.intensity, 0.234375f * 200 - 30);
    EXPECT_EQ(light->records[1].intensity, 0.0f);  // code 128
    EXPECT_TRUE(light->lights[0] && light->lights[1]);
    MapLightDestroy(light);
}

TEST_F(MapLightTest, IntensityCodes) {
    // A code is worth 15/64, which a float holds exactly, so plain equality works: 255 gives
    // 59.765625 - 30.
    EXPECT_EQ(MapLightIntensity(0), -30.0f);
    EXPECT_EQ(MapLightIntensity(128), 0.0f);
    EXPECT_EQ(MapLightIntensity(255), 29.765625f);
}

TEST_F(MapLightTest, UnsignedRangesAndNoLights) {
    MapTestBytes b;
    b.U32(MAP_LIGHT_SIGNATURE).U8(2).U16(1).I32(-1).I32(2).I32(3).U32(0xFFFFFF00).U32(7).U8(1).U8(2).U8(3).U8(4);
    MapLight* light = MapLightCreate();
    ASSERT_EQ(MapLightImport(light, (uint32_t)b.out.size(), b.out.data()), 1u);
    EXPECT_EQ(light->records[0].x, -1.0f);
    // Read as signed, 0xFFFFFF00 would come out as -256.
    EXPECT_EQ(light->records[0].nearRange, 4294967040.0f);
    MapLightDestroy(light);

    MapTestBytes none;
    none.U32(MAP_LIGHT_SIGNATURE).U8(2).U16(0);
    light = MapLightCreate();
    EXPECT_EQ(MapLightImport(light, (uint32_t)none.out.size(), none.out.data()), 1u);
    EXPECT_EQ(light->lights.Count(), 0u);
    MapLightDestroy(light);
}

TEST_F(MapLightTest, BadChunksFail) {
    MapTestBytes shortRecords;
    // Two records need 48 bytes, so this is one byte short.
    shortRecords.U32(MAP_LIGHT_SIGNATURE).U8(2).U16(2).Raw(std::vector<uint8_t>(47));
    MapTestBytes badVersion;
    badVersion.U32(MAP_LIGHT_SIGNATURE).U8(1).U16(0);
    MapTestBytes badSignature;
    badSignature.U32(0x4554494d).U8(2).U16(0);
    MapTestBytes noCount;
    // Only one byte follows the version, where the count takes two.
    noCount.U32(MAP_LIGHT_SIGNATURE).U8(2).U8(0);
    for (const auto& b : {shortRecords, badVersion, badSignature, noCount}) {
        MapLight* light = MapLightCreate();
        EXPECT_EQ(MapLightImport(light, (uint32_t)b.out.size(), b.out.data()), 0u);
        EXPECT_EQ(light->lights.Count(), 0u);
        MapLightDestroy(light);
    }
}

}  // namespace
