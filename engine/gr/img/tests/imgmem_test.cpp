/*
 * Checks the arithmetic for mip chains and the single memory block that holds one. A block starts
 * with pointer slots, followed by a palette if the format has one and then the levels from
 * smallest to largest. The allocation tests pin these offsets, the level-change tests rely on them
 * to add or drop large levels at the end, and the validation tests break them one at a time.
 * Blocks are released with MemFree through their first pointer, which may have changed after a
 * level change.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "tests/support/testlog.h"

namespace {

constexpr size_t S = IMG_SLOT_BYTES;

// Distance of a level from the start of its block. Expected values are written as slots times S
// plus bytes, and stay comparable after the block has moved.
size_t Offset(uint8_t* const* bits, uint32_t level) {
    return (size_t)(bits[level] - (const uint8_t*)bits);
}

// For sides that are not powers of two the counts fit rounding the longer side to the nearest
// power, with ties going up: 5 counts as 4 and gives 3 levels, 6 counts as 8 and gives 4.
TEST(ImgCalc, LevelCounts) {
    struct Case {
        Coord2u dims;
        uint32_t levels;
    } cases[] = {{{256, 64}, 9}, {{6, 2}, 4}, {{5, 5}, 3}, {{1, 1}, 1}, {{4096, 1}, 13},
                 {{1, 3}, 3},    {{7, 1}, 4}, {{2, 2}, 2}, {{16384, 16384}, 15}};
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels) << c.dims.x << " x " << c.dims.y;
}

TEST(ImgCalc, LevelSizesAndPitches) {
    // Level 7 is 2 x 2 pixels and level 8 is 1 x 1, yet each still takes a whole 8-byte block.
    EXPECT_EQ(ImgCalcLevelSize(GR_FMT_DXT1, {256, 256}, 7), 8u);
    EXPECT_EQ(ImgCalcLevelSize(GR_FMT_DXT1, {256, 256}, 8), 8u);
    EXPECT_EQ(ImgCalcLevelSize(GR_FMT_DXT5, {256, 256}, 0), 65536u);
    EXPECT_EQ(ImgCalcLevelSize(GR_FMT_RGB_888, {3, 1}, 0), 9u);
    // This form takes bits per pixel and block size in place of a format. Level 1 of 16 x 8 is 8 x
    // 4, which is two blocks of 8 bytes.
    EXPECT_EQ(ImgCalcLevelSize(4, {4, 4}, {16, 8}, 1), 16u);
    // 64-bit sizes: a level of the largest file side in a 32-bit format.
    EXPECT_EQ(ImgCalcLevelSize(GR_FMT_R_32F, {16384, 16384}, 0), 1ull << 30);
    EXPECT_EQ(ImgCalcLevelPitch(GR_FMT_RGB_888, 5, 0), 15u);
    // For block formats the pitch spans a row of blocks, not of pixels: 16 pixels are 4 blocks of
    // 8 bytes.
    EXPECT_EQ(ImgCalcLevelPitch(GR_FMT_DXT1, 16, 0), 32u);
    EXPECT_EQ(ImgCalcLevelPitch(GR_FMT_DXT5, 16, 3), 16u);
    const uint32_t pitches[] = {100, 0};
    // A pitch given by the caller wins. A zero entry, or no array at all, falls back to the packed
    // pitch: at level 1, 8 pixels of 4 bytes make 32.
    EXPECT_EQ(ImgCalcPitch(pitches, GR_FMT_ARGB_8888, 16, 0), 100u);
    EXPECT_EQ(ImgCalcPitch(pitches, GR_FMT_ARGB_8888, 16, 1), 32u);
    EXPECT_EQ(ImgCalcPitch(nullptr, GR_FMT_ARGB_8888, 16, 1), 32u);
}

TEST(ImgCalcDeathTest, RefusesEmptySidesAndBadBlocks) {
    EXPECT_DEATH(ImgCalcLevelCount({0, 4}), "dims.x");
    EXPECT_DEATH(ImgCalcLevelCount({4, 0}), "dims.y");
    EXPECT_DEATH(ImgCalcLevelSize(8, {3, 1}, {4, 4}, 0), "MathIsPow2\\(multiple\\)");
    EXPECT_DEATH(ImgCalcLevelSize(8, {0, 1}, {4, 4}, 0), "multiple");
}

TEST(ImgCalc, FileSizeCheckRefusesAndClamps) {
    LogCapture log;
    struct Case {
        Coord2u dims;
        uint32_t levels;
        bool ok;
        // Levels end up between 1 and the smaller of 12 and the full chain. A side of 16384 has 15
        // levels and is cut to 12, 256 x 256 stops at 9, and a request for 0 becomes 1.
        uint32_t clamped;
    } cases[] = {
        {{0, 16}, 1, false, 0},          {{16, 0}, 1, false, 0},
        {{16385, 16}, 1, false, 0},      {{16, 0xFFFFFFFF}, 1, false, 0},
        {{16384, 16384}, 15, true, 12},  {{4096, 4096}, 13, true, 12},
        {{256, 256}, 100, true, 9},      {{256, 256}, 0, true, 1},
        {{5, 3}, 2, true, 2},            {{1, 1}, 0xFFFFFFFF, true, 1},
    };
    for (const Case& c : cases) {
        // Passed by pointer and rewritten, so each case works on its own copy. After a refusal the
        // value is not looked at.
        uint32_t levels = c.levels;
        EXPECT_EQ(ImgCalcCheckFileSize(c.dims, &levels), c.ok) << c.dims.x << " x " << c.dims.y;
        if (c.ok) {
            EXPECT_EQ(levels, c.clamped);
        }
    }
    EXPECT_TRUE(LogCapture::Has("2:Image: invalid size 16385 x 16"));
}

TEST(ImgMem, LayoutOfAFullChain) {
    // A junk value, to show that the call overwrites it with null for a format without a palette.
    uint32_t* palette = (uint32_t*)1;
    uint8_t** bits = ImgMemAlloc(GR_FMT_ARGB_8888, {4, 4}, 0, &palette);
    EXPECT_EQ(palette, nullptr);
    // 12 pointer slots, then level 2 (4 bytes), level 1 (16), level 0 (64).
    EXPECT_EQ(Offset(bits, 2), 12 * S);
    EXPECT_EQ(Offset(bits, 1), 12 * S + 4);
    EXPECT_EQ(Offset(bits, 0), 12 * S + 20);
    // The null after the last level marks the end of the chain, so the unused slots have to be
    // cleared.
    for (int slot = 3; slot < 12; ++slot)
        EXPECT_EQ(bits[slot], nullptr);
    EXPECT_GE(MemSize(bits), 12 * S + 84);
    EXPECT_EQ(ImgMemGetLevelCount(bits), 3u);
    memset(bits[0], 0xAB, 64);  // the sanitizer sees the level inside the block
    MemFree(bits);
}

TEST(ImgMem, LevelsRoundToFourBytesAndThePaletteFollowsTheSlots) {
    uint32_t* palette = nullptr;
    uint8_t** bits = ImgMemAlloc(GR_FMT_P_8, {3, 3}, 0, &palette);
    // Sizes are 9, 1 and 1 bytes, stored as 12, 4 and 4. The palette of 256 four-byte entries
    // pushes the first level to 1024 past the slots.
    ASSERT_EQ(ImgMemGetLevelCount(bits), 3u);  // 3 x 3, 1 x 1, ... by the rule for non powers of two
    EXPECT_EQ((uint8_t*)palette, (uint8_t*)bits + 12 * S);
    EXPECT_EQ(Offset(bits, 2), 12 * S + 1024);
    EXPECT_EQ(Offset(bits, 1), 12 * S + 1024 + 4);
    EXPECT_EQ(Offset(bits, 0), 12 * S + 1024 + 8);
    MemFree(bits);

    bits = ImgMemAlloc(GR_FMT_RGB_888, {3, 1}, 1, nullptr);
    EXPECT_EQ(ImgMemGetLevelCount(bits), 1u);
    EXPECT_GE(MemSize(bits), 12 * S + 12);  // 9 bytes take 12
    MemFree(bits);

    // Many levels get more slots: max(levels + 5, 12).
    bits = ImgMemAlloc(GR_FMT_L_8, {4096, 2}, 0, nullptr);
    EXPECT_EQ(ImgMemGetLevelCount(bits), 13u);
    // 13 levels need 13 + 5 = 18 slots, and the smallest level begins right behind them.
    EXPECT_EQ(Offset(bits, 12), 18 * S);
    MemFree(bits);
}

TEST(ImgMem, CubeBlocks) {
    uint8_t*** faces = ImgMemAllocCube(GR_FMT_ARGB_8888, {4, 4}, 0);
    // Face record: 12 slots and 84 bytes of levels, rounded up to a slot.
    size_t faceBytes = (12 * S + 84 + S - 1) / S * S;
    // The six face pointers come first, then equal records. The rounding keeps each record's own
    // slots aligned: with 8-byte slots, 96 + 84 = 180 becomes 184.
    for (size_t f = 0; f < IMG_CUBE_FACES; ++f) {
        EXPECT_EQ((uint8_t*)faces[f], (uint8_t*)faces + 6 * S + f * faceBytes);
        EXPECT_EQ(Offset(faces[f], 2), 12 * S);
        EXPECT_EQ(Offset(faces[f], 0), 12 * S + 20);
        EXPECT_EQ(faces[f][3], nullptr);
    }
    EXPECT_GE(MemSize(faces), 6 * S + 6 * faceBytes);
    EXPECT_TRUE(ImgMemValidateCube(faces, GR_FMT_ARGB_8888, {4, 4}, 0));
    EXPECT_FALSE(ImgMemValidateCube(faces, GR_FMT_ARGB_8888, {8, 8}, 0));
    EXPECT_FALSE(ImgMemValidateCube(faces, GR_FMT_RGB_565, {4, 4}, 0));
    // A level pointer that is off by four bytes still points into the block, so only a comparison
    // with the exact layout can reject it.
    faces[3][1] += 4;
    EXPECT_FALSE(ImgMemValidateCube(faces, GR_FMT_ARGB_8888, {4, 4}, 0));
    MemFree(faces);
    EXPECT_FALSE(ImgMemValidateCube(nullptr, GR_FMT_ARGB_8888, {4, 4}, 0));
}

TEST(ImgMemDeathTest, CubesAndLevelChangesRefusePalettes) {
    EXPECT_DEATH(ImgMemAllocCube(GR_FMT_P_8, {4, 4}, 0), "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_DEATH(ImgMemAlloc(GR_FORMATS, {4, 4}, 0, nullptr), "format < GR_FORMATS");
    // The allocation happens inside the death statement, so it is left to the process that dies.
    EXPECT_DEATH(
        {
            uint8_t** bits = ImgMemAlloc(GR_FMT_P_8, {4, 4}, 1, nullptr);
            ImgMemSetLevelCount(bits, GR_FMT_P_8, {8, 8}, 2);
        },
        "IMG_FMT_PALETTED");
}

TEST(ImgMem, AddingALevelOnTopKeepsTheOldLevels) {
    uint8_t** bits = ImgMemAlloc(GR_FMT_ARGB_8888, {4, 4}, 1, nullptr);
    size_t before = Offset(bits, 0);
    for (int i = 0; i < 64; ++i)
        bits[0][i] = (uint8_t)i;
    // The size passed is that of the new top level, so the old 4 x 4 picture becomes level 1. The
    // result must replace the old pointer, because the block may have moved.
    bits = ImgMemSetLevelCount(bits, GR_FMT_ARGB_8888, {8, 8}, 2);
    ASSERT_EQ(ImgMemGetLevelCount(bits), 2u);
    // In place or moved, the old level is the new level 1 at the same offset,
    // and level 0 follows it.
    EXPECT_EQ(Offset(bits, 1), before);
    EXPECT_EQ(Offset(bits, 0), before + 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(bits[1][i], (uint8_t)i);
    // Writes all 8 x 8 x 4 bytes, so a block that had not really grown would be overrun here.
    memset(bits[0], 0, 256);
    EXPECT_TRUE(ImgMemValidate(bits, GR_FMT_ARGB_8888, {8, 8}, 2, false));
    MemFree(bits);
}

TEST(ImgMem, DroppingTheTopLevelShrinksInPlace) {
    uint8_t** bits = ImgMemAlloc(GR_FMT_RGB_565, {8, 8}, 0, nullptr);
    for (uint32_t level = 0; level < 4; ++level)
        memset(bits[level], (int)level + 1, ImgCalcLevelSize(GR_FMT_RGB_565, {8, 8}, level));
    // The largest level lies at the end of the block, so dropping it moves no pixels; only the
    // slots shift down by one. The first byte of new level 0 is then the 2 written to old level 1.
    uint8_t** same = ImgMemSetLevelCount(bits, GR_FMT_RGB_565, {4, 4}, 3);
    EXPECT_EQ(same, bits);
    ASSERT_EQ(ImgMemGetLevelCount(same), 3u);
    for (uint32_t level = 0; level < 3; ++level)
        EXPECT_EQ(same[level][0], level + 2);
    // The same count is a no-op.
    EXPECT_EQ(ImgMemSetLevelCount(same, GR_FMT_RGB_565, {4, 4}, 3), same);
    MemFree(same);
}

TEST(ImgMem, GrowingPastTheSlotsMovesTheBlock) {
    // 7 levels get 12 slots, too few for 12 levels: a fresh block.
    uint8_t** bits = ImgMemAlloc(GR_FMT_A_8, {64, 1}, 0, nullptr);
    ASSERT_EQ(ImgMemGetLevelCount(bits), 7u);
    for (uint32_t level = 0; level < 7; ++level)
        bits[level][0] = (uint8_t)(100 + level);
    // Twelve levels ask for 17 slots. Going from 64 to 2048 adds five levels on top, so old level
    // 0 reappears as level 5 with its 100, while the five new ones hold no defined pixels yet.
    uint8_t** moved = ImgMemSetLevelCount(bits, GR_FMT_A_8, {2048, 1}, 12);
    ASSERT_EQ(ImgMemGetLevelCount(moved), 12u);
    for (uint32_t level = 5; level < 12; ++level)
        EXPECT_EQ(moved[level][0], 100 + level - 5);
    EXPECT_EQ(Offset(moved, 11), 17 * S);
    EXPECT_TRUE(ImgMemValidate(moved, GR_FMT_A_8, {2048, 1}, 0, false));
    // Two levels off the top, in place: the small levels stay where they are.
    uint8_t** fewer = ImgMemSetLevelCount(moved, GR_FMT_A_8, {512, 1}, 10);
    EXPECT_EQ(fewer, moved);
    ASSERT_EQ(ImgMemGetLevelCount(fewer), 10u);
    // Two levels are gone, so level 9 is the former 11, which began as level 6 of the first block
    // and holds 106.
    EXPECT_EQ(fewer[9][0], 106);
    EXPECT_EQ(fewer[3][0], 100);
    MemFree(fewer);
}

TEST(ImgMem, ValidationOfHandedOverBlocks) {
    uint8_t** bits = ImgMemAlloc(GR_FMT_DXT1, {16, 16}, 0, nullptr);
    EXPECT_TRUE(ImgMemValidate(bits, GR_FMT_DXT1, {16, 16}, 0, false));
    // 0 asks for the full chain, which for a side of 16 is 5 levels, so both calls describe the
    // same block.
    EXPECT_TRUE(ImgMemValidate(bits, GR_FMT_DXT1, {16, 16}, 5, false));
    EXPECT_FALSE(ImgMemValidate(bits, GR_FMT_DXT5, {16, 16}, 0, false));
    EXPECT_FALSE(ImgMemValidate(bits, GR_FMT_DXT1, {16, 16}, 0, true));
    EXPECT_FALSE(ImgMemValidate(bits, GR_FMT_DXT1, {0, 16}, 0, false));
    EXPECT_FALSE(ImgMemValidate(bits, GR_FORMATS, {16, 16}, 0, false));
    EXPECT_FALSE(ImgMemValidate(nullptr, GR_FMT_DXT1, {16, 16}, 0, false));
    // Fewer levels than the block holds: the next slot is not null.
    EXPECT_FALSE(ImgMemValidate(bits, GR_FMT_DXT1, {16, 16}, 3, false));
    // Slot 7 lies behind the end of the chain. A stray pointer there is refused although the five
    // levels themselves are right.
    bits[7] = bits[0];
    EXPECT_FALSE(ImgMemValidate(bits, GR_FMT_DXT1, {16, 16}, 0, false));
    MemFree(bits);

    uint32_t* palette;
    bits = ImgMemAlloc(GR_FMT_P_8, {8, 8}, 0, &palette);
    memset(palette, 0xFF, 1024);
    EXPECT_TRUE(ImgMemValidate(bits, GR_FMT_P_8, {8, 8}, 0, true));
    EXPECT_FALSE(ImgMemValidate(bits, GR_FMT_P_8, {8, 8}, 0, false));
    MemFree(bits);
}

// A block built by another component: the layout, plus some slack.
uint8_t** BuildWithSlack(size_t slack) {
    const size_t total = 12 * S + 4 + 16 + 64;
    // Zeroed memory supplies the nulls in slots 3 to 11, without which validation would fail for a
    // reason other than the slack.
    uint8_t* block = (uint8_t*)MEMALLOC(total + slack, MEM_FLAG_ZERO);
    uint8_t** slots = (uint8_t**)block;
    slots[2] = block + 12 * S;
    slots[1] = block + 12 * S + 4;
    slots[0] = block + 12 * S + 20;
    return slots;
}

TEST(ImgMem, ValidationSlack) {
    uint8_t** bits = BuildWithSlack(1);
    EXPECT_TRUE(ImgMemValidate(bits, GR_FMT_ARGB_8888, {4, 4}, 0, false));
    MemFree(bits);
    // One spare byte passes and 4097 do not; the limit between them is not pinned by this test.
    bits = BuildWithSlack(4097);
    EXPECT_FALSE(ImgMemValidate(bits, GR_FMT_ARGB_8888, {4, 4}, 0, false));
    MemFree(bits);
    // Too small to hold even the level pointers.
    uint8_t* tiny = (uint8_t*)MEMALLOC(2 * S, MEM_FLAG_ZERO);
    // The block ends after two slots, so its size has to be checked before slot 2 is read.
    EXPECT_FALSE(ImgMemValidate((uint8_t**)tiny, GR_FMT_ARGB_8888, {4, 4}, 0, false));
    MemFree(tiny);
}

}  // namespace
