/*
 * Pins down the small pure functions behind material keys and colours. Effect ids live in a
 * four-byte array that adding and removing keep sorted from largest to smallest, and that array
 * packs into one 32-bit key. The other tests map instance flags to creation flags, and turn float
 * parameters or a complexity count into ARGB values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/model/mdlmtlkey.h"

namespace {

// Widened to int so that a failed comparison prints numbers; gtest shows uint8_t values as
// characters.
std::vector<int> Ids(const uint8_t ids[4]) {
    return {ids[0], ids[1], ids[2], ids[3]};
}

TEST(ModelEffectIds, AddKeepsFourDescendingAndRemoveCloses) {
    uint8_t ids[4] = {};
    // The first four ids give 9, 7, 5, 3; adding 8 then pushes out the 3.
    for (uint8_t id : {5, 3, 9, 7, 8})
        ModelEffectIdsAdd(ids, id);
    EXPECT_EQ(Ids(ids), (std::vector<int>{9, 8, 7, 5}));
    // The first slot is the lowest byte: 9 | 8 << 8 | 7 << 16 | 5 << 24.
    EXPECT_EQ(ModelEffectIdsKey(ids), 0x05070809u);
    // Below the smallest of a full set: nowhere to go.
    EXPECT_FALSE(ModelEffectIdsAdd(ids, 1));
    EXPECT_EQ(Ids(ids), (std::vector<int>{9, 8, 7, 5}));
    // Above the largest: the smallest drops out.
    EXPECT_TRUE(ModelEffectIdsAdd(ids, 200));
    EXPECT_EQ(Ids(ids), (std::vector<int>{200, 9, 8, 7}));
    EXPECT_TRUE(ModelEffectIdsRemove(ids, 9));
    EXPECT_EQ(Ids(ids), (std::vector<int>{200, 8, 7, 0}));
    EXPECT_TRUE(ModelEffectIdsRemove(ids, 7));
    EXPECT_EQ(Ids(ids), (std::vector<int>{200, 8, 0, 0}));
}

TEST(ModelEffectIds, PresentZeroAndAbsentChangeNothing) {
    uint8_t ids[4] = {};
    for (uint8_t id : {5, 3, 9, 7, 8})
        ModelEffectIdsAdd(ids, id);
    ASSERT_TRUE(ModelEffectIdsRemove(ids, 7));
    ASSERT_EQ(Ids(ids), (std::vector<int>{9, 8, 5, 0}));
    // Zero marks an empty slot and is not an id. Adding or removing it returns false, although the
    // last slot here does hold a 0.
    struct Case {
        bool add;
        uint8_t id;
    } cases[] = {{true, 8}, {true, 0}, {false, 4}, {false, 0}, {false, 200}, {true, 9}};
    for (const Case& c : cases) {
        EXPECT_FALSE(c.add ? ModelEffectIdsAdd(ids, c.id) : ModelEffectIdsRemove(ids, c.id)) << (int)c.id;
        EXPECT_EQ(Ids(ids), (std::vector<int>{9, 8, 5, 0})) << (int)c.id;
    }
    uint8_t single[4] = {};
    ModelEffectIdsAdd(single, 1);
    EXPECT_EQ(ModelEffectIdsKey(single), 1u);  // the fade set's key
    ModelEffectIdsRemove(single, 1);
    ModelEffectIdsAdd(single, 2);
    EXPECT_EQ(ModelEffectIdsKey(single), 2u);  // the impostor set's key
}

TEST(ModelMtlFlags, CreationFlagsFromInstanceFlags) {
    struct Case {
        uint32_t instance;
        int32_t forced;
        uint32_t creation;
    } cases[] = {
        {0, 0, 0x2},         {0x20, 0, 0x0},   {0, 1, 0x0},         {0x40, 0, 0x1002},
        {0x80, 0, 0x102},    {0x100, 0, 0x802}, {0x1e0, 0, 0x1900}, {0x1000 | 0x800, 0, 0x2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelMtlCreationFlags(c.instance, c.forced), c.creation) << std::hex << c.instance;
}

TEST(ModelMtlColor, ParameterAndComplexityColours) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rgb[3];
        uint32_t argb;
    } cases[] = {
        {{1, 0.5f, 0}, 0xFFFF7F00},
        {{2, 0, 0}, 0xFFFE0000},        // 510: the low byte
        {{-0.5f, 0, 0}, 0xFF810000},    // -127, cut towards zero
        {{nan, 1e20f, -1e20f}, 0xFF000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelColorFromParam(c.rgb), c.argb) << std::hex << c.argb;
    // White fades to green at 5, to yellow at 10 and to red at 15, in steps of 51 per count;
    // larger counts stay red. At 3, red and blue are 255 - 3 * 51 = 102, or 66.
    const uint32_t complexity[][2] = {{0, 0xFFFFFFFF}, {3, 0xFF66FF66}, {5, 0xFF00FF00}, {6, 0xFF33FF00},
                                      {10, 0xFFFFFF00}, {12, 0xFFFF9900}, {15, 0xFFFF0000}, {40, 0xFFFF0000}};
    for (const auto& c : complexity)
        EXPECT_EQ(ModelComplexityColor(c[0]), c[1]) << c[0];
}

}  // namespace
