/*
 * Runs the pixel kernels directly, found by target and source format, without the code that
 * normally chooses and calls them. Small formats are tried with all their values, wide ones and
 * blocks with seeded random data, so a failure can be repeated. Results are held against worked
 * values, against pixman, SDL and libsquish, and against a numpy decoder. Most checks pass through
 * ARGB 8888, either as the target or as the middle step of a round trip.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <pixman.h>
#include <squish.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// Runs the registered kernel of one triple over a packed rectangle.
void RunKernel(uint32_t dest, uint32_t source, void* destBits, const void* sourceBits, Coord2u dims,
               const uint32_t* sourcePalette = nullptr, const uint8_t* inverse = nullptr) {
    // A missing kernel ends only this helper, not the test that called it. The caller goes on with
    // its buffer as it was and reports wrong pixels as well.
    const ImgBltRegister* node = ImgBltFind(dest, source, 0);
    ASSERT_NE(node, nullptr) << dest << " from " << source;
    // Both pitches are those of level 0 without padding, so the caller's buffers must hold tightly
    // packed rows.
    uint32_t destPitch = (uint32_t)ImgCalcLevelPitch(dest, dims.x, 0);
    uint32_t sourcePitch = (uint32_t)ImgCalcLevelPitch(source, dims.x, 0);
    // The inverse table serves conversions to a palette, the source palette conversions from one.
    // Each is null when the caller leaves it out.
    node->m_kernel((uint8_t*)destBits, nullptr, inverse, destPitch, (const uint8_t*)sourceBits, sourcePalette,
                   sourcePitch, &dims);
}

std::vector<uint32_t> ToArgb(uint32_t format, const std::vector<uint8_t>& pixels, uint32_t count,
                             const uint32_t* palette = nullptr) {
    std::vector<uint32_t> out(count);
    // All pixels form a single row, so pitch plays no part in the result.
    RunKernel(GR_FMT_ARGB_8888, format, out.data(), pixels.data(), {count, 1}, palette);
    return out;
}

// Every value of a format of 1 or 2 bytes, as pixels.
std::vector<uint8_t> AllValues(unsigned bytes) {
    std::vector<uint8_t> out;
    // Low byte first, as the kernels read pixels: 0x1234 is stored as 34 12. Two bytes give 65536
    // values in 131072 bytes.
    for (uint32_t v = 0; v < (1u << (8 * bytes)); ++v) {
        for (unsigned i = 0; i < bytes; ++i)
            out.push_back((uint8_t)(v >> (8 * i)));
    }
    return out;
}

TEST(ImgKern, LosslessFormatsSurviveTheRoadThroughArgb8888) {
    struct Case {
        uint32_t format;
        unsigned bytes;
        // Cleared from the expected value only. For "RGB 555" the top bit has no channel, so
        // 0x8001 has to come back as 0x0001.
        uint32_t ignored;  // bits no conversion keeps
    } cases[] = {
        {GR_FMT_ARGB_4444, 2, 0}, {GR_FMT_ARGB_1555, 2, 0}, {GR_FMT_RGB_565, 2, 0}, {GR_FMT_RGB_555, 2, 0x8000},
        {GR_FMT_AL_88, 2, 0},     {GR_FMT_AL_44, 1, 0},     {GR_FMT_AL_8, 1, 0},    {GR_FMT_L_8, 1, 0},
        {GR_FMT_A_8, 1, 0},       {GR_FMT_VU_88, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> all = AllValues(c.bytes);
        uint32_t count = (uint32_t)(all.size() / c.bytes);
        std::vector<uint32_t> argb = ToArgb(c.format, all, count);
        std::vector<uint8_t> back(all.size());
        RunKernel(c.format, GR_FMT_ARGB_8888, back.data(), argb.data(), {count, 1});
        for (uint32_t v = 0; v < count; ++v) {
            // The second byte is read only when the format has one; for a one-byte format it would
            // belong to the next pixel and, at the last value, lie past the end.
            uint32_t got = back[c.bytes * v] | (c.bytes > 1 ? back[c.bytes * v + 1] << 8 : 0);
            ASSERT_EQ(got, v & ~c.ignored) << std::hex << v;
        }
    }
    // "AL 8" and "L 8" share one kernel back; "AL 8" reads as grey with alpha.
    EXPECT_EQ(ImgBltFind(GR_FMT_AL_8, GR_FMT_ARGB_8888, 0)->m_kernel,
              ImgBltFind(GR_FMT_L_8, GR_FMT_ARGB_8888, 0)->m_kernel);
}

TEST(ImgKern, WideFormatsSurviveOnRandomPixels) {
    std::mt19937 rng(7);
    std::vector<uint32_t> argb(4096);
    for (uint32_t& v : argb)
        v = rng();
    // "XRGB 8888" keeps even the alpha byte; "RGB 888" keeps the colour.
    std::vector<uint32_t> xrgb(4096), back(4096);
    RunKernel(GR_FMT_XRGB_8888, GR_FMT_ARGB_8888, xrgb.data(), argb.data(), {64, 64});
    EXPECT_EQ(xrgb, argb);
    RunKernel(GR_FMT_ARGB_8888, GR_FMT_XRGB_8888, back.data(), xrgb.data(), {64, 64});
    std::vector<uint8_t> rgb(3 * 4096);
    RunKernel(GR_FMT_RGB_888, GR_FMT_ARGB_8888, rgb.data(), argb.data(), {64, 64});
    std::vector<uint32_t> fromRgb(4096);
    RunKernel(GR_FMT_ARGB_8888, GR_FMT_RGB_888, fromRgb.data(), rgb.data(), {64, 64});
    for (size_t i = 0; i < argb.size(); ++i) {
        // Reading "XRGB 8888" forces alpha to 0xFF even though the copy into it kept the old byte,
        // so the round trip is not an identity.
        ASSERT_EQ(back[i], argb[i] | 0xFF000000u);
        ASSERT_EQ(fromRgb[i], argb[i] | 0xFF000000u);
    }
}

TEST(ImgKern, PartCases) {
    auto one = [](uint32_t format, std::vector<uint8_t> bytes) { return ToArgb(format, bytes, 1)[0]; };
    // The bytes make the word 0x8F3C: alpha 8, red F, green 3, blue C, and each digit is doubled.
    EXPECT_EQ(one(GR_FMT_ARGB_4444, {0x3C, 0x8F}), 0x88FF33CCu);
    EXPECT_EQ(one(GR_FMT_RGB_565, {0x1F, 0xF8}), 0xFFFF00FFu);
    // A clear alpha bit gives alpha 0 but leaves the colour white; it is not blackened.
    EXPECT_EQ(one(GR_FMT_ARGB_1555, {0xFF, 0x7F}), 0x00FFFFFFu);
    EXPECT_EQ(one(GR_FMT_ARGB_1555, {0x00, 0x80}), 0xFF000000u);
    // The two channels are signed and get shifted by 128. The low byte 0x00 becomes red 0x80, the
    // high byte 0xFF, which is -1, becomes green 0x7F, and blue is filled with 0xFF. The way back
    // below undoes exactly this.
    EXPECT_EQ(one(GR_FMT_VU_88, {0x00, 0xFF}), 0xFF807FFFu);
    EXPECT_EQ(one(GR_FMT_XRGB_8888, {1, 2, 3, 4}), 0xFF030201u);

    uint32_t vu = 0xFF807FFF;
    uint8_t back[2];
    RunKernel(GR_FMT_VU_88, GR_FMT_ARGB_8888, back, &vu, {1, 1});
    EXPECT_EQ(back[0], 0x00);
    EXPECT_EQ(back[1], 0xFF);

    const uint32_t colours[] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    uint8_t grey[4];
    RunKernel(GR_FMT_L_8, GR_FMT_ARGB_8888, grey, colours, {4, 1});
    // The greys of pure red, green and blue, 56 + 181 + 18, add up to the 255 of white, so no
    // brightness is lost to the weights.
    EXPECT_EQ(grey[0], 255);
    EXPECT_EQ(grey[1], 56);
    EXPECT_EQ(grey[2], 181);
    EXPECT_EQ(grey[3], 18);
}

// The value times 255 is cut, not rounded: 0.5 gives 127.5 and so 127, 0.25 gives 63.75 and so 63.
// Converting a NaN or a value out of range to an integer is undefined in C++, so the limits must
// apply before the conversion; NaN of either sign has to end as 0.
TEST(ImgKern, FloatGreyIsFlooredAndLimited) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.5f, 1.0f, 0.0f, 0.25f, -0.5f, 2.0f, nan, -nan, inf, -inf, 1e30f, -0.0f};
    const uint32_t grey[] = {127, 255, 0, 63, 0, 255, 0, 0, 255, 0, 255, 0};
    std::vector<uint32_t> out(std::size(values));
    RunKernel(GR_FMT_ARGB_8888, GR_FMT_R_32F, out.data(), values, {(uint32_t)std::size(values), 1});
    // Multiplying by 0x010101 copies the grey into all three colour channels under an opaque
    // alpha.
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(out[i], 0xFF000000u | grey[i] * 0x010101u) << values[i];
}

TEST(ImgKern, PalettesBothWays) {
    uint32_t palette[256];
    // The alpha byte equals the index, so no two entries match and a wrong lookup cannot go
    // unnoticed.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = (i << 24) | (i * 0x010203u);
    std::vector<uint8_t> indices = AllValues(1);
    std::vector<uint32_t> argb = ToArgb(GR_FMT_P_8, indices, 256, palette);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(argb[i], palette[i]);

    // Black, white and transparent entries: alpha 127 takes the transparent
    // index whatever its colour, alpha 128 its colour's.
    uint32_t small[256] = {0xFF000000, 0xFFFFFFFF};
    // Entries 2 to 255 are zero, so index 2 is the first transparent one and the expected answer
    // for low alpha. The inverse belongs to the caller and is released with ImgPalFreeInverse
    // after the last use.
    uint8_t* inverse = ImgPalBuildInverse(small);
    const uint32_t pixels[] = {0x7FFFFFFF, 0x80FFFFFF, 0x80000000, 0x00FFFFFF};
    uint8_t out[4];
    RunKernel(GR_FMT_P_8, GR_FMT_ARGB_8888, out, pixels, {4, 1}, nullptr, inverse);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 2);
    ImgPalFreeInverse(inverse);
}

// Every 16-bit value as 256 x 256 pixels, or 256 x 64 random wider ones.
std::vector<uint8_t> OracleInput(unsigned bytes, std::mt19937& rng) {
    // The generator is left untouched here, so only the wider formats advance the random sequence.
    if (bytes == 2)
        return AllValues(2);
    std::vector<uint8_t> pixels(256 * 64 * bytes);
    for (uint8_t& b : pixels)
        b = (uint8_t)rng();
    return pixels;
}

// pixman composites with the source operator as an independent widening.
TEST(ImgKern, WideningEqualsPixman) {
    struct Case {
        uint32_t format;
        pixman_format_code_t pixman;
        // Also decides the picture height: two-byte formats need 256 rows to show all 65536
        // values, wider ones use 64.
        unsigned bytes;
    } cases[] = {
        {GR_FMT_ARGB_4444, PIXMAN_a4r4g4b4, 2}, {GR_FMT_ARGB_1555, PIXMAN_a1r5g5b5, 2},
        {GR_FMT_RGB_565, PIXMAN_r5g6b5, 2},     {GR_FMT_RGB_555, PIXMAN_x1r5g5b5, 2},
        {GR_FMT_XRGB_8888, PIXMAN_x8r8g8b8, 4}, {GR_FMT_RGB_888, PIXMAN_r8g8b8, 3},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const uint32_t width = 256, height = c.bytes == 2 ? 256 : 64;
        std::vector<uint8_t> pixels = OracleInput(c.bytes, rng);
        std::vector<uint32_t> ours(width * height), theirs(width * height);
        RunKernel(GR_FMT_ARGB_8888, c.format, ours.data(), pixels.data(), {width, height});
        // pixman wants a stride that is a multiple of four bytes; a width of 256 meets this even
        // at three bytes a pixel, with 768.
        pixman_image_t* src = pixman_image_create_bits(c.pixman, (int)width, (int)height, (uint32_t*)pixels.data(),
                                                       (int)(width * c.bytes));
        pixman_image_t* dst =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, (int)width, (int)height, theirs.data(), (int)(width * 4));
        // The source operator replaces the target without blending, and formats without alpha are
        // read as opaque, which is what the kernels must produce too.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, (int)width, (int)height);
        // Drops the image objects only. The pixel memory was handed in and stays with the vectors,
        // so it can be compared afterwards.
        pixman_image_unref(src);
        pixman_image_unref(dst);
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], theirs[i]) << i;
    }
}

// SDL widens 4-bit channels by replication as well; 5- and 6-bit ones it
// scales and truncates (v x 255 / 31), which replication meets or exceeds by 1.
TEST(ImgKern, WideningEqualsSdlConvertPixels) {
    struct Case {
        uint32_t format;
        // SDL's RGB888 is a 32-bit word with an unused top byte, and BGR24 names the bytes in
        // memory order. They therefore pair with "XRGB 8888" and "RGB 888" despite their names.
        Uint32 sdl;
        unsigned bytes;
        // Set for formats with 5- or 6-bit channels, where a difference of one is accepted in one
        // direction only.
        bool truncated;
    } cases[] = {
        {GR_FMT_ARGB_4444, SDL_PIXELFORMAT_ARGB4444, 2, false}, {GR_FMT_ARGB_1555, SDL_PIXELFORMAT_ARGB1555, 2, true},
        {GR_FMT_RGB_565, SDL_PIXELFORMAT_RGB565, 2, true},      {GR_FMT_RGB_555, SDL_PIXELFORMAT_RGB555, 2, true},
        {GR_FMT_XRGB_8888, SDL_PIXELFORMAT_RGB888, 4, false},   {GR_FMT_RGB_888, SDL_PIXELFORMAT_BGR24, 3, false},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const uint32_t width = 256, height = c.bytes == 2 ? 256 : 64;
        std::vector<uint8_t> pixels = OracleInput(c.bytes, rng);
        std::vector<uint32_t> ours(width * height), theirs(width * height);
        RunKernel(GR_FMT_ARGB_8888, c.format, ours.data(), pixels.data(), {width, height});
        ASSERT_EQ(SDL_ConvertPixels((int)width, (int)height, c.sdl, pixels.data(), (int)(width * c.bytes),
                                    SDL_PIXELFORMAT_ARGB8888, theirs.data(), (int)(width * 4)),
                  0)
            << SDL_GetError();
        for (size_t i = 0; i < ours.size(); ++i) {
            if (!c.truncated) {
                ASSERT_EQ(ours[i], theirs[i]) << i;
                continue;
            }
            // Alpha has either one bit or none in the truncated formats, so there is nothing to
            // round and it must match exactly.
            ASSERT_EQ(ours[i] >> 24, theirs[i] >> 24) << i;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t mine = (ours[i] >> shift) & 0xFF, other = (theirs[i] >> shift) & 0xFF;
                // Five-bit 4 shows the gap: replication gives 33, while 4 x 255 / 31 = 32.9 is cut
                // to 32.
                ASSERT_TRUE(mine == other || mine == other + 1) << i;
            }
        }
    }
}

std::vector<uint8_t> RandomBlocks(uint32_t format, uint32_t count, std::mt19937& rng) {
    // Each block gets 16 bytes whatever the format, so all callers step by 16. "DXT1" uses the
    // first 8 of them.
    std::vector<uint8_t> blocks(16 * count);
    for (uint8_t& b : blocks)
        b = (uint8_t)rng();
    // The colour parts of 16-byte blocks in four-colour order, as written.
    if (format != GR_FMT_DXT1) {
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* colour = &blocks[16 * i + 8];
            // The two end colours are little-endian words at the start of the colour half. Only
            // they are exchanged; the pixel indices stay as drawn.
            uint16_t c0 = (uint16_t)(colour[0] | colour[1] << 8), c1 = (uint16_t)(colour[2] | colour[3] << 8);
            if (c0 <= c1) {
                std::swap(colour[0], colour[2]);
                std::swap(colour[1], colour[3]);
                // Equal colours end with the lowest bit set in the first and clear in the second,
                // which makes the first larger by one. For example, 0x1234 twice becomes 0x1235
                // and 0x1234.
                if (c0 == c1)
                    colour[0] ^= 1, colour[2] &= 0xFE, colour[0] |= 1;
            }
        }
    }
    return blocks;
}

// One block decoded through the engine's kernel into 4 x 4 pixels.
void Decode(uint32_t format, const uint8_t* block, uint32_t pixels[16], Coord2u dims = {4, 4}) {
    // The result is not checked for null, so a format without a registered decoder must not be
    // passed. The target pitch stays 16 bytes for smaller sizes too: row 1 starts at pixels[4]
    // even when the picture is one pixel wide.
    const ImgBltRegister* node = ImgBltFind(GR_FMT_ARGB_8888, format, 0);
    node->m_kernel((uint8_t*)pixels, nullptr, nullptr, 16, block, nullptr, 16, &dims);
}

// One step of tolerance covers the different rounding of interpolated colours and alphas; the
// exact rounding is fixed by the numpy comparison further down.
TEST(ImgKern, DxtDecodesWithinOneOfLibsquish) {
    struct Case {
        uint32_t format;
        int flags;
        unsigned size;
    } cases[] = {{GR_FMT_DXT1, squish::kDxt1, 8}, {GR_FMT_DXT3, squish::kDxt3, 16}, {GR_FMT_DXT5, squish::kDxt5, 16}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> blocks = RandomBlocks(c.format, 2000, rng);
        for (uint32_t i = 0; i < 2000; ++i) {
            const uint8_t* block = &blocks[16 * i];
            uint32_t ours[16];
            Decode(c.format, block, ours);
            uint8_t theirs[64];
            squish::Decompress(theirs, block, c.flags);
            for (int p = 0; p < 16; ++p) {
                int alpha = (int)(ours[p] >> 24);
                ASSERT_LE(std::abs(alpha - theirs[4 * p + 3]), 1) << "block " << i << " pixel " << p;
                // A transparent pixel's colour is ours alone: the midpoint, where
                // the other decoder writes black.
                if (c.format == GR_FMT_DXT1 && alpha == 0)
                    continue;
                for (int ch = 0; ch < 3; ++ch) {
                    // libsquish writes red, green, blue, alpha as bytes, while ours is a word with
                    // red at bit 16. Channel 0 therefore shifts by 16, channel 1 by 8 and channel
                    // 2 by 0.
                    int mine = (int)((ours[p] >> (16 - 8 * ch)) & 0xFF);
                    ASSERT_LE(std::abs(mine - theirs[4 * p + ch]), 1) << "block " << i << " pixel " << p;
                }
            }
        }
    }
}

TEST(ImgKern, DxtPartCases) {
    uint32_t pixels[16];
    // Four-colour mode: red to blue.
    uint8_t block[16] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};  // indices 0, 1, 2, 3 in the first row
    // Indices are two bits each from the low end, so 0xE4, or 11 10 01 00, reads as 0, 1, 2, 3.
    Decode(GR_FMT_DXT1, block, pixels);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[1], 0xFF0000FFu);
    // Two thirds of red and one third of blue: 170 and 85, which are 0xAA and 0x55.
    EXPECT_EQ(pixels[2], 0xFFAA0055u);
    EXPECT_EQ(pixels[3], 0xFF5500AAu);
    // Swapped: three-colour mode, index 3 the midpoint made transparent.
    uint8_t swapped[16] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    Decode(GR_FMT_DXT1, swapped, pixels);
    // Half of 255 is 127.5 and rounds up to 0x80 in both channels.
    EXPECT_EQ(pixels[2], 0xFF800080u);
    EXPECT_EQ(pixels[3], 0x00800080u);
    // Equal colours are three-colour mode too.
    uint8_t equal[16] = {0xE0, 0x07, 0xE0, 0x07, 0xFF, 0xFF, 0xFF, 0xFF};
    Decode(GR_FMT_DXT1, equal, pixels);
    // All index bits are set, so the last pixel has index 3: alpha 0, with the green of the two
    // equal ends kept.
    EXPECT_EQ(pixels[15], 0x0000FF00u);

    // Interpolated alphas, both orders, through "DXTA".
    uint8_t a[8] = {255, 0, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};  // indices 0..7 twice
    Decode(GR_FMT_DXTA, a, pixels);
    // The first alpha is larger, so six steps lie between the ends in sevenths: index 2 is 6 x 255
    // / 7 = 218.6, rounded to 219.
    const uint32_t down[] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pixels[i], (down[i] << 24) | 0xFFFFFF) << i;
    a[0] = 0, a[1] = 255;
    Decode(GR_FMT_DXTA, a, pixels);
    // With the first alpha smaller there are four steps in fifths, 51 apart, and indices 6 and 7
    // stand for the fixed values 0 and 255.
    const uint32_t upward[] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pixels[i] >> 24, upward[i]) << i;

    // "DXT2": explicit alpha 8 (136) over stored 64 grey gives 120; alpha 0 keeps the colour.
    uint8_t dxt2[16] = {0x08, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x42, 0x08, 0x42, 0, 0, 0, 0};
    // The colour word 0x4208 holds 8, 16 and 8, which widen to 66, 65 and 66. Only pixel 0 has a
    // nonzero alpha digit, so its neighbour shows the path that must not divide.
    Decode(GR_FMT_DXT2, dxt2, pixels);
    // Stored 66, 65, 66 (the nearest to 64 a colour part holds) under alpha
    // 136: (255 c + 68) / 136 gives 124, 122, 124; alpha 0 keeps the colour.
    EXPECT_EQ(pixels[0], 0x887C7A7Cu);
    EXPECT_EQ(pixels[1], 0x00424142u);
    // "DXTL": level 128 over white gives 128.
    uint8_t dxtl[16] = {128, 128, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    Decode(GR_FMT_DXTL, dxtl, pixels);
    EXPECT_EQ(pixels[0], 0xFF808080u);
}

TEST(ImgKern, SmallLevelsDecodeOnlyTheirPixels) {
    uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    for (Coord2u dims : {Coord2u{2, 2}, Coord2u{1, 1}, Coord2u{1, 4}}) {
        uint32_t pixels[16];
        // The filler shows writes outside the requested size. A decoder that stored the full 4 x 4
        // pixels would overrun the memory of small mip levels.
        std::fill(std::begin(pixels), std::end(pixels), 0x12345678u);
        Decode(GR_FMT_DXT1, block, pixels, dims);
        for (uint32_t i = 0; i < 16; ++i) {
            bool inside = i % 4 < dims.x && i / 4 < dims.y;
            EXPECT_EQ(pixels[i], inside ? 0xFFFF0000u : 0x12345678u) << i;
        }
    }
}

TEST(ImgKern, BlockCopiesMoveWholeBlockRows) {
    // 8 x 4 pixels of "DXT5": one row of 32 bytes, between different pitches.
    uint8_t source[64], dest[96];
    for (int i = 0; i < 64; ++i)
        source[i] = (uint8_t)i;
    memset(dest, 0xEE, sizeof(dest));
    const ImgBltRegister* node = ImgBltFind(GR_FMT_DXT5, GR_FMT_DXT5, 0);
    Coord2u dims = {8, 4};
    // The pitches differ on purpose, 48 against 32, since with equal ones a single copy over
    // everything would pass too.
    node->m_kernel(dest, nullptr, nullptr, 48, source, nullptr, 32, &dims);
    EXPECT_EQ(memcmp(dest, source, 32), 0);
    EXPECT_EQ(dest[32], 0xEE);
    // Two block rows now: the second is read at 32 and written at 48, and the 16 bytes between the
    // written rows keep their filler.
    dims = {8, 8};
    node->m_kernel(dest, nullptr, nullptr, 48, source, nullptr, 32, &dims);
    EXPECT_EQ(memcmp(dest + 48, source + 32, 32), 0);
    EXPECT_EQ(dest[40], 0xEE);
}

// The other block formats against the numpy decoder.
TEST(ImgKern, BlockFormatsEqualTheNumpyDecoder) {
    std::mt19937 rng(13);
    // Relies on the block formats having consecutive numbers from "DXT1" to "DXTN".
    for (uint32_t format = GR_FMT_DXT1; format <= GR_FMT_DXTN; ++format) {
        SCOPED_TRACE(format);
        const uint32_t count = 300;
        std::vector<uint8_t> blocks(16 * count);
        for (uint8_t& b : blocks)
            b = (uint8_t)rng();
        // Include low alphas, where un-premultiplying saturates and rounds.
        for (uint32_t i = 0; i < count; i += 3)
            blocks[16 * i] = (uint8_t)(i % 5), blocks[16 * i + 1] = (uint8_t)(i % 7);
        // The reference expects the format, the count and then 16 bytes per block, including for
        // formats with 8-byte blocks.
        RefInput input;
        input.U32(format);
        input.U32(count);
        input.Raw(blocks.data(), blocks.size());
        std::vector<uint8_t> ref = RunRef("dxt", input);
        ASSERT_EQ(ref.size(), 64u * count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t pixels[16];
            Decode(format, &blocks[16 * i], pixels);
            // Equality is exact here, so the colour of transparent pixels and the rounding are
            // pinned as well.
            for (int p = 0; p < 16; ++p)
                ASSERT_EQ(pixels[p], LoadU32(ref, 16 * i + p)) << "block " << i << " pixel " << p;
        }
    }
}

}  // namespace
