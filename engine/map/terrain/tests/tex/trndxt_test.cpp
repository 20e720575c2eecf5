// The DXT block kernels: their start-up tables, the stated examples, and
// blocks decoded by libsquish (an independent DXT decoder) against the
// colours and light values they stand for.
#include <gtest/gtest.h>

#include <squish.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/rtl/byteio.h"
#include "engine/map/terrain/trndxt.h"

namespace {

struct Rgb8 {
    int r, g, b;
};

Rgb8 Expand565(uint16_t c) {
    int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return (uint16_t)(r << 11 | g << 5 | b);
}

// libsquish's RGBA texels of a block, row by row.
std::array<uint8_t, 64> Squish(const uint8_t* block, int flags) {
    std::array<uint8_t, 64> rgba{};
    squish::Decompress(rgba.data(), block, flags);
    return rgba;
}

void ExpectNear(const std::array<uint8_t, 64>& rgba, uint32_t texel, Rgb8 want, int tolerance, const char* what) {
    EXPECT_NEAR(rgba[4 * texel + 0], want.r, tolerance) << what << " texel " << texel;
    EXPECT_NEAR(rgba[4 * texel + 1], want.g, tolerance) << what << " texel " << texel;
    EXPECT_NEAR(rgba[4 * texel + 2], want.b, tolerance) << what << " texel " << texel;
}

// A DXT3 block of one colour under an alpha nibble per texel.
std::array<uint8_t, 16> FlatDxt3(uint16_t colour, const uint8_t alpha[16]) {
    std::array<uint8_t, 16> block{};
    uint64_t bits = 0;
    for (uint32_t t = 0; t < 16; ++t)
        bits |= (uint64_t)(alpha[t] & 15) << (4 * t);
    ByteStoreU64(block.data(), bits);
    ByteStoreU16(block.data() + 8, colour);
    ByteStoreU16(block.data() + 10, colour);
    return block;
}

TEST(TrnDxtTables, EntriesAtTheirStatedValues) {
    const TrnDxtTables& t = TrnDxtGetTables();
    EXPECT_EQ(t.alphaScale[0], 0u);
    EXPECT_EQ(t.alphaScale[1], 458752u);
    EXPECT_EQ(t.alphaScale[7], 65536u);
    EXPECT_EQ(t.alphaScale[255], 1799u);
    struct Row {
        uint32_t r;
        uint16_t scale, bias;
    };
    const Row rows[] = {{0, 1, 0x8000}, {1, 0xFFFF, 0}, {3, 0xFFFF, 0},  {4, 49152, 0},
                        {5, 39321, 0},  {6, 32768, 1}, {100, 1966, 16}, {439, 447, 73}};
    for (const Row& row : rows) {
        EXPECT_EQ(t.keyScale[row.r], row.scale) << row.r;
        EXPECT_EQ(t.keyBias[row.r], row.bias) << row.r;
        EXPECT_EQ(t.keyBase[row.r], row.r) << row.r;
    }
}

// Every entry against its closed form, worked out in plain integers: light
// steps are 7 / r and blend steps 3 / r in 16.16, the blend bias half a step.
TEST(TrnDxtTables, EveryEntryEqualsItsClosedForm) {
    const TrnDxtTables& t = TrnDxtGetTables();
    for (uint32_t r = 1; r < 256; ++r) {
        // The largest f with f * r <= 7 * 65536.
        uint32_t f = t.alphaScale[r];
        EXPECT_LE((uint64_t)f * r, 7u * 65536u) << r;
        EXPECT_GT((uint64_t)(f + 1) * r, 7u * 65536u) << r;
    }
    for (uint32_t r = 1; r < TRN_DXT_KEY_RANGE; ++r) {
        uint64_t exact = 3 * 65536 / r;
        uint64_t scale = exact < 0xFFFF ? exact : 0xFFFF;
        EXPECT_EQ(t.keyScale[r], scale) << r;
        EXPECT_EQ(t.keyBias[r], 0x8000 / scale) << r;
        EXPECT_EQ(t.keyBase[r], r) << r;
        // The bias is at most half a step of v: (bias + 1) x scale passes it.
        EXPECT_LE(t.keyBias[r] * scale, 0x8000u) << r;
        EXPECT_GT((t.keyBias[r] + 1) * scale, 0x8000u) << r;
    }
    for (uint32_t r = 1; r <= 5; ++r)
        EXPECT_EQ(t.keyBias[r], 0) << r;
}

// Values 10 to 17 give the factor 65536 and 13 the step 3, which libsquish
// decodes back to 255 - 13; every step of the range comes back exactly.
TEST(TrnDxtAlpha, ARangeOfSevenKeepsEveryValue) {
    EXPECT_EQ(TrnDxtGetTables().alphaScale[17 - 10], 65536u);
    uint8_t tile[16];
    for (uint32_t i = 0; i < 16; ++i)
        tile[i] = (uint8_t)(10 + i % 8);
    uint8_t half[4 + 2] = {};
    uint8_t out[16];
    TrnDxtAlphaBlock(tile, 4, 0, out, half);
    auto rgba = Squish(out, squish::kDxt5);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(rgba[4 * i + 3], 255 - tile[i]) << i;
    // Texel 3 holds 13: step 3 from the darkest, DXT5 index 4.
    uint64_t indices = 0;
    for (uint32_t k = 0; k < 6; ++k)
        indices |= (uint64_t)out[2 + k] << (8 * k);
    EXPECT_EQ((indices >> (3 * 3)) & 7, 4u);
}

TEST(TrnDxtAlpha, FlatTilesStoreTheirInvertedValue) {
    for (uint8_t v : {0, 1, 97, 254, 255}) {
        uint8_t tile[4 * 8];
        std::memset(tile, v, sizeof(tile));
        uint8_t half[8 + 2] = {};
        uint8_t out[16];
        TrnDxtAlphaBlock(tile, 8, 0x12345678, out, half);
        EXPECT_EQ(out[0], 255 - v);
        EXPECT_EQ(out[1], 255 - v);
        for (uint32_t k = 2; k < 8; ++k)
            EXPECT_EQ(out[k], 0) << (int)v;
        EXPECT_EQ(ByteLoadU32(out + 8), 0x12345678u);
        EXPECT_EQ(ByteLoadU32(out + 12), 0u);
        EXPECT_EQ(half[0], v);
        EXPECT_EQ(half[1], v);
        EXPECT_EQ(half[8], v);
        EXPECT_EQ(half[9], v);
        auto rgba = Squish(out, squish::kDxt5);
        for (uint32_t t = 0; t < 16; ++t)
            EXPECT_EQ(rgba[4 * t + 3], 255 - v);
    }
}

TEST(TrnDxtAlpha, RandomTilesDecodeToTheirValuesWithinAStep) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        const uint32_t pitch = 12;
        uint8_t tile[4 * pitch];
        uint32_t lo = rng() % 256, hi = lo + rng() % (256 - lo);
        for (uint8_t& b : tile)
            b = (uint8_t)(lo + rng() % (hi - lo + 1));
        uint8_t half[pitch + 2];
        uint8_t out[16];
        uint16_t colour = (uint16_t)rng();
        TrnDxtAlphaBlock(tile, pitch, colour | (uint32_t)colour << 16, out, half);
        auto rgba = Squish(out, squish::kDxt5);
        uint32_t tmin = 255, tmax = 0;
        for (uint32_t n = 0; n < 16; ++n) {
            tmin = std::min<uint32_t>(tmin, tile[(n / 4) * pitch + n % 4]);
            tmax = std::max<uint32_t>(tmax, tile[(n / 4) * pitch + n % 4]);
        }
        // Eight steps over the range: at most half a step off, plus the
        // decoder's rounding.
        int tolerance = (int)(tmax - tmin) / 14 + 1;
        for (uint32_t n = 0; n < 16; ++n) {
            int want = 255 - tile[(n / 4) * pitch + n % 4];
            ASSERT_NEAR(rgba[4 * n + 3], want, tolerance) << round << " texel " << n;
            Rgb8 c = Expand565(colour);
            ASSERT_EQ(rgba[4 * n + 0], c.r);
        }
        // The smallest input is index 0 (alpha0) and the largest index 1.
        EXPECT_EQ(out[0], 255 - tmin);
        EXPECT_EQ(out[1], 255 - tmax);
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t c = 0; c < 2; ++c) {
                const uint8_t* p = tile + 2 * r * pitch + 2 * c;
                EXPECT_EQ(half[r * pitch + c], (p[0] + p[1] + p[pitch] + p[pitch + 1]) / 4);
            }
        }
    }
}

TEST(TrnDxtEncode, StatedBlocks) {
    struct Case {
        const char* name;
        uint16_t a, b;   // texels alternate a (even) and b (odd), row by row
        uint16_t c0, c1;
        uint32_t indexA, indexB;
    };
    const Case cases[] = {
        {"one colour", 0x1234, 0x1234, 0x1234, 0x1234, 0, 0},
        // Keys 0 and 5: every texel comes out as cMin; cMin below cMax.
        {"range 5, cMin below", 0x0000, Rgb565(0, 1, 0), Rgb565(0, 1, 0), 0x0000, 1, 1},
        // Keys 3 (0x0800) and 5 (0x0005): cMin above cMax as a number.
        {"range 2, cMin above", Rgb565(1, 0, 0), Rgb565(0, 0, 5), Rgb565(1, 0, 0), Rgb565(0, 0, 5), 0, 0},
        {"black and blue", 0x0000, 0x001F, 0x001F, 0x0000, 1, 0},
    };
    for (const Case& c : cases) {
        uint16_t texels[16];
        for (uint32_t t = 0; t < 16; ++t)
            texels[t] = t % 2 ? c.b : c.a;
        uint8_t out[8];
        TrnDxtEncodeColours(texels, out);
        EXPECT_EQ(ByteLoadU16(out), c.c0) << c.name;
        EXPECT_EQ(ByteLoadU16(out + 2), c.c1) << c.name;
        uint32_t indices = ByteLoadU32(out + 4);
        for (uint32_t t = 0; t < 16; ++t)
            EXPECT_EQ((indices >> (2 * t)) & 3, t % 2 ? c.indexB : c.indexA) << c.name << " texel " << t;
    }
}

TEST(TrnDxtEncode, ColoursOnAPaletteDecodeToThemselves) {
    std::mt19937 rng(5);
    int blocks = 0;
    while (blocks < 300) {
        uint16_t e0 = (uint16_t)rng(), e1 = (uint16_t)rng();
        uint8_t ends[8] = {};
        ByteStoreU16(ends, e0);
        ByteStoreU16(ends + 2, e1);
        uint16_t palette[16];
        ByteStoreU32(ends + 4, 0xE4E4E4E4);  // texels 0..3 are entries 0..3
        TrnDxtDecodeColours(ends, palette);
        auto key = [](uint16_t c) { return (c & 31) + 5 * ((c >> 5) & 63) + 3 * (c >> 11); };
        int range = std::abs(key(e0) - key(e1));
        if (range < 60)
            continue;
        ++blocks;
        uint16_t texels[16];
        for (uint32_t t = 0; t < 16; ++t)
            texels[t] = palette[t < 2 ? t : rng() % 4];  // both ends present
        uint8_t out[8];
        TrnDxtEncodeColours(texels, out);
        EXPECT_GT(ByteLoadU16(out), ByteLoadU16(out + 2)) << "a four-colour DXT1 block";
        auto rgba = Squish(out, squish::kDxt1);
        for (uint32_t t = 0; t < 16; ++t)
            ExpectNear(rgba, t, Expand565(texels[t]), 5, "palette");
    }
}

TEST(TrnDxtBlend, ShortCutsAndStatedExamples) {
    const uint8_t all15[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    const uint8_t none[16] = {};
    uint8_t half8[16];
    std::memset(half8, 8, sizeof(half8));
    const uint16_t red = Rgb565(31, 0, 0), blue = Rgb565(0, 0, 31), green = Rgb565(0, 63, 0);
    auto bottom = FlatDxt3(red, none);
    auto overHalf = FlatDxt3(blue, half8);
    auto overFull = FlatDxt3(green, all15);
    auto clear = FlatDxt3(0x8410, none);
    // A gradient block with c0 > c1 is copied as it stands.
    std::array<uint8_t, 16> gradient = overFull;
    ByteStoreU16(gradient.data() + 8, 0xF800);
    ByteStoreU16(gradient.data() + 10, 0x001F);
    ByteStoreU32(gradient.data() + 12, 0x1B1B1B1B);

    struct Case {
        const char* name;
        const uint8_t* layers[3];
        Rgb8 want;
    };
    // a = 17 x 8 = 136: ((136 x 31) x 258) >> 16 = 16 and ((119 x 31) x 258) >> 16 = 14.
    const Case cases[] = {
        {"top opaque", {bottom.data(), overHalf.data(), overFull.data()}, Expand565(green)},
        {"middle opaque, top clear", {bottom.data(), overFull.data(), clear.data()}, Expand565(green)},
        {"both clear", {bottom.data(), clear.data(), clear.data()}, Expand565(red)},
        {"half over the bottom", {bottom.data(), overHalf.data(), clear.data()}, Expand565(Rgb565(14, 0, 16))},
        {"half over an opaque middle", {bottom.data(), overFull.data(), overHalf.data()},
         Expand565(Rgb565(0, (119 * 63 * 258) >> 16, 16))},
    };
    for (const Case& c : cases) {
        uint8_t out[8];
        TrnDxtBlendLayers(c.layers, out);
        auto rgba = Squish(out, squish::kDxt1);
        for (uint32_t t = 0; t < 16; ++t)
            ExpectNear(rgba, t, c.want, 0, c.name);
    }
    const uint8_t* layers[3] = {bottom.data(), clear.data(), gradient.data()};
    uint8_t out[8];
    TrnDxtBlendLayers(layers, out);
    EXPECT_EQ(0, std::memcmp(out, gradient.data() + 8, 8)) << "an opaque top layer's block unchanged";
}

// Where DXT1 would read a copied DXT3 colour block in its three-colour form
// (c0 <= c1), the block is rewritten to decode as the tile did.
TEST(TrnDxtBlend, CopiedBlocksDecodeAsTheTile) {
    std::mt19937 rng(9);
    const uint8_t all15[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    const uint8_t none[16] = {};
    for (int round = 0; round < 200; ++round) {
        std::array<uint8_t, 16> top = FlatDxt3(0, all15);
        uint16_t c0 = (uint16_t)rng(), c1 = round % 4 == 0 ? c0 : (uint16_t)rng();
        if (c0 > c1)
            std::swap(c0, c1);
        ByteStoreU16(top.data() + 8, c0);
        ByteStoreU16(top.data() + 10, c1);
        ByteStoreU32(top.data() + 12, (uint32_t)rng());
        auto under = FlatDxt3(0x1234, none);
        const uint8_t* layers[3] = {under.data(), under.data(), top.data()};
        uint8_t out[8];
        TrnDxtBlendLayers(layers, out);
        auto want = Squish(top.data(), squish::kDxt3);
        auto got = Squish(out, squish::kDxt1);
        for (uint32_t t = 0; t < 16; ++t)
            ExpectNear(got, t, {want[4 * t], want[4 * t + 1], want[4 * t + 2]}, 0, "copied");
    }
}

TEST(TrnDxtBlend, TwoAlphaLevelsOverAFlatBase) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        uint16_t base = (uint16_t)rng(), over = (uint16_t)rng();
        uint8_t alpha[16];
        uint8_t levels[2] = {(uint8_t)(rng() % 16), (uint8_t)(rng() % 16)};
        for (uint8_t& a : alpha)
            a = levels[rng() % 2];
        const uint8_t none[16] = {};
        auto bottom = FlatDxt3(base, none);
        auto middle = FlatDxt3(over, alpha);
        auto top = FlatDxt3(0, none);
        const uint8_t* layers[3] = {bottom.data(), middle.data(), top.data()};
        uint8_t out[8];
        TrnDxtBlendLayers(layers, out);
        auto rgba = Squish(out, squish::kDxt1);
        uint16_t want[16];
        int kmin = 1000, kmax = -1;
        for (uint32_t t = 0; t < 16; ++t) {
            uint32_t a = 17 * alpha[t];
            auto mix = [a](uint32_t o, uint32_t u) { return ((a * o + (255 - a) * u) * 258) >> 16; };
            want[t] = Rgb565(mix(over >> 11, base >> 11), mix((over >> 5) & 63, (base >> 5) & 63),
                             mix(over & 31, base & 31));
            int key = (want[t] & 31) + 5 * ((want[t] >> 5) & 63) + 3 * (want[t] >> 11);
            kmin = std::min(kmin, key);
            kmax = std::max(kmax, key);
        }
        for (uint32_t t = 0; t < 16; ++t) {
            if (kmax - kmin >= 7) {
                // Two colours are the block's two ends, held exactly.
                ExpectNear(rgba, t, Expand565(want[t]), 0, "two levels");
            } else {
                // Too close to tell apart: one flat colour.
                ExpectNear(rgba, t, {rgba[0], rgba[1], rgba[2]}, 0, "close levels");
            }
        }
    }
}

TEST(TrnDxtDownsample, FlatAndQuadrantBlocks) {
    auto flat = [](uint16_t c) {
        std::array<uint8_t, 8> b{};
        ByteStoreU16(b.data(), c);
        ByteStoreU16(b.data() + 2, c);
        return b;
    };
    // Four identical blocks, in a row of three to test the stride.
    std::array<uint8_t, 8> row[2][3] = {{flat(0x5A5A), flat(0x5A5A), flat(0)}, {flat(0x5A5A), flat(0x5A5A), flat(0)}};
    uint8_t grid[2 * 3 * 8];
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            std::memcpy(grid + (y * 3 + x) * 8, row[y][x].data(), 8);
    uint8_t out[8];
    TrnDxtDownsample(grid, 3, out);
    EXPECT_EQ(ByteLoadU16(out), 0x5A5A);
    EXPECT_EQ(ByteLoadU16(out + 2), 0x5A5A);
    EXPECT_EQ(ByteLoadU32(out + 4), 0u);

    // Four flat quadrants on one palette line: each lands in its corner.
    const uint16_t q[4] = {Rgb565(0, 0, 0), Rgb565(10, 20, 10), Rgb565(20, 40, 20), Rgb565(30, 60, 30)};
    uint8_t quad[4 * 8];
    for (uint32_t k = 0; k < 4; ++k)
        std::memcpy(quad + 8 * k, flat(q[k]).data(), 8);
    TrnDxtDownsample(quad, 2, out);
    auto rgba = Squish(out, squish::kDxt1);
    for (uint32_t t = 0; t < 16; ++t)
        ExpectNear(rgba, t, Expand565(q[((t / 4) / 2) * 2 + (t % 4) / 2]), 2, "quadrant");

    // Means of 2 x 2 groups, rounded down: a block of 0 and 3 in blue alternating
    // by column averages to 1.
    std::array<uint8_t, 8> stripes{};
    ByteStoreU16(stripes.data(), 3);
    ByteStoreU16(stripes.data() + 2, 0);
    ByteStoreU32(stripes.data() + 4, 0x44444444);  // columns 0, 2: entry 0; 1, 3: entry 1
    uint8_t four[4 * 8];
    for (uint32_t k = 0; k < 4; ++k)
        std::memcpy(four + 8 * k, stripes.data(), 8);
    TrnDxtDownsample(four, 2, out);
    EXPECT_EQ(ByteLoadU16(out), 1);
    EXPECT_EQ(ByteLoadU16(out + 2), 1);
}

}  // namespace
