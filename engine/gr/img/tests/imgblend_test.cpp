// Blending: the alpha tables and every flagged pixel kernel against a numpy
// model of the blend rule written apart from the library.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/gr/img/imgalpha.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// Checks the tables behind blending on their own, so a failure here explains failures in the
// kernel tests below. Rows 8 and 7 are complementary weights: at value 1 they hold 0 and 1, and at
// 255 they hold 136 and 119, so each pair adds back up to the value itself. Plain rounding would
// give 1 and 1 for value 1, a total of 2.
TEST(ImgAlpha, TablesHoldTheirRules) {
    ImgAlphaCheckTables();
    EXPECT_EQ(g_alphaBlendTable[8][1], 0u);
    EXPECT_EQ(g_alphaBlendTable[7][1], 1u);
    EXPECT_EQ(g_alphaBlendTable[8][255], 136u);
    EXPECT_EQ(g_alphaBlendTable[7][255], 119u);
    EXPECT_EQ(g_alphaBlendTable[4][255], 68u);
    // Rows that differ from the plain rounding, 34 entries each.
    for (uint32_t row : {8u, 11u, 13u, 14u, 9u, 10u, 12u, 15u}) {
        int differ = 0;
        for (uint32_t v = 0; v < 256; ++v)
            differ += g_alphaBlendTable[row][v] != (v * row + 8) / 15;
        // Plain rounding takes both a row and its complement upwards when v * row leaves remainder
        // 7 or 8 modulo 15. For rows 8, 11, 13 and 14 that happens at 34 of the 256 values. Rows
        // 9, 10, 12 and 15 share a factor with 15, so they never leave such a remainder and must
        // match plain rounding throughout.
        EXPECT_EQ(differ, row == 8 || row == 11 || row == 13 || row == 14 ? 34 : 0) << row;
    }
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ(g_alphaExpandTable[n] >> 24, n * 17);
    // Level boundaries.
    const uint32_t starts[] = {9, 26, 43, 60, 77, 94, 111, 128, 145, 162, 179, 196, 213, 230, 247};
    for (uint32_t k = 1; k <= 15; ++k) {
        // Level k starts at 17 * k - 8, halfway between the expanded nibbles: 8 is still level 0,
        // 9 is level 1, and 247 is the first value of level 15.
        EXPECT_EQ(ImgAlphaLevel(starts[k - 1]), k);
        EXPECT_EQ(ImgAlphaLevel(starts[k - 1] - 1), k - 1);
    }
}

// Blends a single pixel through the registered kernel, called directly with no palettes. A missing
// kernel is reported by an EXPECT and answered with 0, because gtest's ASSERT macros cannot return
// from a function that has a result.
uint32_t RunOne(uint32_t dest, uint32_t source, uint32_t destPixel, uint32_t sourcePixel) {
    const ImgBltRegister* node = ImgBltFind(dest, source, GR_BLT_BLEND);
    EXPECT_NE(node, nullptr) << dest << " from " << source;
    if (!node)
        return 0;
    uint8_t d[4], s[4];
    std::memcpy(d, &destPixel, 4);
    std::memcpy(s, &sourcePixel, 4);
    Coord2u dims = {1, 1};
    node->m_kernel(d, nullptr, nullptr, 4, s, nullptr, 4, &dims);
    uint32_t out = 0;
    // Only the bytes of one destination pixel are copied into a zeroed word, so a 16-bit or 8-bit
    // result compares directly with the constants in the case table.
    std::memcpy(&out, d, ImgFmtGetBitCount(dest) / 8);
    return out;
}

TEST(ImgBlend, PartsEdgeCases) {
    struct Case {
        uint32_t dest, source, destPixel, sourcePixel, result;
    };
    // In the first case alpha 0x80 is level 8, so red becomes 136 (0x88), the blue underneath
    // becomes 119 (0x77), and the result takes the larger alpha, 0xFF. Alpha 0x08 is level 0 and
    // leaves the colour alone, yet still raises a destination alpha of 0 to 8. Alpha 0xF7 is level
    // 15 and replaces the colour outright. The last case expects the unused top bit of a 555 pixel
    // to come back as 0 even under a clear source.
    const Case CASES[] = {
        {GR_FMT_ARGB_8888, GR_FMT_ARGB_8888, 0xFF0000FF, 0x80FF0000, 0xFF880077},
        {GR_FMT_ARGB_8888, GR_FMT_ARGB_8888, 0x00000000, 0x40FFFFFF, 0x40444444},
        {GR_FMT_ARGB_8888, GR_FMT_ARGB_8888, 0x10123456, 0x08FFFFFF, 0x10123456},
        {GR_FMT_ARGB_8888, GR_FMT_ARGB_8888, 0x00123456, 0x08FFFFFF, 0x08123456},
        {GR_FMT_ARGB_8888, GR_FMT_ARGB_8888, 0x00123456, 0xF7ABCDEF, 0xF7ABCDEF},
        {GR_FMT_ARGB_4444, GR_FMT_ARGB_4444, 0xF00F, 0x8F00, 0xF807},
        {GR_FMT_ARGB_1555, GR_FMT_ARGB_1555, 0x1234, 0x001F, 0x1234},
        {GR_FMT_ARGB_1555, GR_FMT_ARGB_1555, 0x1234, 0x801F, 0x801F},
        {GR_FMT_AL_44, GR_FMT_AL_44, 0xF0, 0x8F, 0xF8},
        {GR_FMT_AL_88, GR_FMT_AL_88, 0xFF00, 0x80FF, 0xFF88},
        {GR_FMT_A_8, GR_FMT_A_8, 0x80, 0x40, 0x80},
        {GR_FMT_A_8, GR_FMT_A_8, 0x40, 0x80, 0x80},
        {GR_FMT_RGB_565, GR_FMT_ARGB_8888, 0x001F, 0x80FF0000, 0x880F},
        {GR_FMT_ARGB_1555, GR_FMT_ARGB_8888, 0x001F, 0x80FF0000, 0x8000 | 17 << 10 | 15},
        {GR_FMT_L_8, GR_FMT_ARGB_8888, 0x00, 0x80FFFFFF, 136},
        {GR_FMT_RGB_555, GR_FMT_ARGB_8888, 0x8000, 0x00000000, 0x0000},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(RunOne(c.dest, c.source, c.destPixel, c.sourcePixel), c.result)
            << c.dest << " from " << c.source << " " << std::hex << c.sourcePixel << " over " << c.destPixel;
    }
}

std::vector<uint8_t> RunModel(const std::vector<uint8_t>& input) {
    ScratchDir dir;
    std::string in = dir / "in", out = dir / "out";
    WriteBytes(in, input.data(), input.size());
    EXPECT_EQ(RunShell(std::string(TQ_PYTHON3) + " " + TQ_IMGBLEND + " " + in + " " + out), 0);
    return ReadBytes(out);
}

// Runs each kernel in place on random pixels. The rows are packed without gaps, so the model needs
// only a pixel count and no width or pitch.
TEST(ImgBlend, EveryKernelEqualsTheModel) {
    const uint32_t SAME[] = {GR_FMT_ARGB_8888, GR_FMT_XRGB_8888, GR_FMT_ARGB_4444, GR_FMT_ARGB_1555, GR_FMT_AL_88,
                             GR_FMT_AL_44,     GR_FMT_AL_8,      GR_FMT_A_8,       GR_FMT_P_8};
    const uint32_t OVER[] = {GR_FMT_XRGB_8888, GR_FMT_ARGB_4444, GR_FMT_ARGB_1555, GR_FMT_RGB_888,
                             GR_FMT_RGB_565,   GR_FMT_RGB_555,   GR_FMT_AL_88,     GR_FMT_AL_44,
                             GR_FMT_AL_8,      GR_FMT_L_8,       GR_FMT_A_8,       GR_FMT_P_8};
    // Each entry is a destination and a source format; the flag is GR_BLT_BLEND throughout.
    std::vector<std::pair<uint32_t, uint32_t>> triples;
    for (uint32_t f : SAME)
        triples.push_back({f, f});
    for (uint32_t f : OVER)
        triples.push_back({f, GR_FMT_ARGB_8888});
    std::mt19937 rng(110);
    const Coord2u dims = {64, 32};
    const uint32_t count = dims.x * dims.y;
    for (auto [dest, source] : triples) {
        SCOPED_TRACE(std::to_string(dest) + " from " + std::to_string(source));
        TestImage d(dest, dims, 1), s(source, dims, 1);
        d.Fill(rng);
        s.Fill(rng);
        // Alphas at the level edges and the ends as well as anywhere.
        if (source == GR_FMT_ARGB_8888 || source == GR_FMT_XRGB_8888) {
            // The pairs 8 and 9, 127 and 128, 246 and 247 sit on either side of a level change.
            // Every third pixel takes the next of the eight values as its alpha, which is byte 3
            // of the pixel.
            const uint8_t edges[] = {0, 8, 9, 127, 128, 246, 247, 255};
            for (uint32_t i = 0; i < count; i += 3)
                s.bits[0][4 * i + 3] = edges[(i / 3) % 8];
        }
        uint32_t spal[256], dpal[256];
        for (uint32_t i = 0; i < 256; ++i) {
            spal[i] = (uint32_t)rng();
            // Three of every four destination entries get alpha of at least 128; the fourth keeps
            // whatever alpha the generator gave it.
            dpal[i] = (uint32_t)rng() | (i % 4 ? 0x80000000 : 0);
        }
        uint8_t* inverse = dest == GR_FMT_P_8 ? ImgPalBuildInverse(dpal) : nullptr;
        // The model's input has to be captured before the kernel runs, since the kernel overwrites
        // the destination pixels.
        RefInput in;
        in.U32(dest);
        in.U32(source);
        in.U32(count);
        in.Raw(d.bits[0], d.Size(0));
        in.Raw(s.bits[0], s.Size(0));
        // These tables follow the pixels only for a palettized destination. Sending the library's
        // own inverse table lets the model pick indices from the same table the kernel uses.
        if (inverse) {
            in.Raw((const uint8_t*)spal, 1024);
            in.Raw((const uint8_t*)dpal, 1024);
            in.Raw(inverse, IMG_INVERSE_TRANSPARENT + 1);
        }
        const ImgBltRegister* node = ImgBltFind(dest, source, GR_BLT_BLEND);
        ASSERT_NE(node, nullptr);
        node->m_kernel(d.bits[0], dpal, inverse, ImgCalcLevelPitch(dest, dims.x, 0), s.bits[0], spal,
                       ImgCalcLevelPitch(source, dims.x, 0), &dims);
        std::vector<uint8_t> want = RunModel(in.bytes);
        EXPECT_EQ(d.Level(0), want);
        if (inverse)
            ImgPalFreeInverse(inverse);
    }
}

}  // namespace
