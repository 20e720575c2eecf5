// Blending block formats over themselves and over each other: every block
// does what the numpy model says, bit for bit (copies, or the model's
// pixels through the encoder), over source blocks of every class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

enum What : uint32_t { KEEP, COPY_BLOCK, COPY_COLOR, COPY_ALPHA, ENCODE, BYTES_GIVEN };

struct ModelBlock {
    uint32_t what = KEEP;
    uint32_t pixels[16] = {};
    uint8_t bytes[8] = {};
};

std::vector<ModelBlock> Model(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, uint32_t count,
                              const uint8_t* dest, const uint8_t* source) {
    RefInput in;
    in.U32(destFormat);
    in.U32(sourceFormat);
    in.U32(flags);
    in.U32(count);
    in.Raw(dest, (size_t)count * ImgFmtGetBlockBytes(destFormat));
    in.Raw(source, (size_t)count * ImgFmtGetBlockBytes(sourceFormat));
    ScratchDir dir;
    std::string inPath = dir / "in", outPath = dir / "out";
    WriteBytes(inPath, in.bytes.data(), in.bytes.size());
    EXPECT_EQ(RunShell(std::string(TQ_PYTHON3) + " " + TQ_IMGBLOCKOVER + " " + inPath + " " + outPath), 0);
    std::vector<uint8_t> out = ReadBytes(outPath);
    std::vector<ModelBlock> blocks(count);
    if (out.size() != (size_t)count * 76) {
        ADD_FAILURE() << "model answered " << out.size() << " bytes";
        return blocks;
    }
    for (uint32_t b = 0; b < count; ++b) {
        const uint8_t* p = out.data() + 76 * b;
        blocks[b].what = ByteLoadU32(p);
        for (int i = 0; i < 16; ++i)
            blocks[b].pixels[i] = ByteLoadU32(p + 4 + 4 * i);
        std::memcpy(blocks[b].bytes, p + 68, 8);
    }
    return blocks;
}

void SetAlphaIndices(uint8_t* part, uint32_t a0, uint32_t a1, const uint32_t indices[16]) {
    part[0] = (uint8_t)a0;
    part[1] = (uint8_t)a1;
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= (uint64_t)indices[i] << (3 * i);
    for (int i = 0; i < 6; ++i)
        part[2 + i] = (uint8_t)(bits >> (8 * i));
}

// Shapes the block by its slot: random, or one of the shapes that make a
// block opaque or clear throughout, or one that is all opaque but mixed in
// shape.
void Shape(uint32_t format, uint8_t* block, uint32_t slot) {
    uint32_t same[16], alternate[16];
    for (uint32_t i = 0; i < 16; ++i)
        alternate[i] = i & 1;
    auto fill = [&](uint32_t v) {
        for (uint32_t& s : same)
            s = v;
    };
    if (format == GR_FMT_DXT1) {
        uint16_t c0 = ByteLoadU16(block), c1 = ByteLoadU16(block + 2);
        if (c0 == c1)
            c1 = (uint16_t)(c0 ^ 1);
        if (slot % 8 == 4) {  // four colours
            ByteStoreU16(block, std::max(c0, c1));
            ByteStoreU16(block + 2, std::min(c0, c1));
        } else if (slot % 8 == 5) {  // clear: three colours, all index 3
            ByteStoreU16(block, std::min(c0, c1));
            ByteStoreU16(block + 2, std::max(c0, c1));
            ByteStoreU32(block + 4, 0xFFFFFFFF);
        }
        return;
    }
    if (format == GR_FMT_DXT2 || format == GR_FMT_DXT3) {
        if (slot % 8 == 4 || slot % 8 == 5)
            ByteStoreU64(block, slot % 8 == 4 ? ~(uint64_t)0 : 0);
        else if (slot % 8 == 6)
            ByteStoreU64(block, 0xFFFFFFFFFFFFFFEFull);
        return;
    }
    switch (slot % 8) {
    case 4:
        fill(0);
        SetAlphaIndices(block, 255, block[1], same);
        break;
    case 5:
        fill(1);
        SetAlphaIndices(block, block[0], 0, same);
        break;
    case 6:
        fill(7);
        SetAlphaIndices(block, 200, 255, same);
        break;
    case 7:
        fill(0);
        SetAlphaIndices(block, 0, block[1], same);
        break;
    case 3:  // every pixel 255, yet mixed in shape
        SetAlphaIndices(block, 255, 255, alternate);
        break;
    default:
        break;
    }
}

struct Case {
    uint32_t dest, source, flags;
};

const uint32_t BLEND = GR_BLT_BLEND, KEEP_ALPHA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
               KEEP_COLOR = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;

const Case CASES[] = {
    {GR_FMT_DXT1, GR_FMT_DXT1, BLEND},      {GR_FMT_DXT1, GR_FMT_DXT1, KEEP_ALPHA},
    {GR_FMT_DXT2, GR_FMT_DXT2, BLEND},      {GR_FMT_DXT2, GR_FMT_DXT2, KEEP_ALPHA},
    {GR_FMT_DXT3, GR_FMT_DXT3, BLEND},      {GR_FMT_DXT3, GR_FMT_DXT3, KEEP_ALPHA},
    {GR_FMT_DXT4, GR_FMT_DXT4, BLEND},      {GR_FMT_DXT4, GR_FMT_DXT4, KEEP_ALPHA},
    {GR_FMT_DXT5, GR_FMT_DXT5, BLEND},      {GR_FMT_DXT5, GR_FMT_DXT5, KEEP_ALPHA},
    {GR_FMT_DXT5, GR_FMT_DXT5, KEEP_COLOR}, {GR_FMT_DXT1, GR_FMT_DXT1, GR_BLT_PRESERVE_DEST_RGB},
    {GR_FMT_DXT3, GR_FMT_DXT2, BLEND},      {GR_FMT_DXT3, GR_FMT_DXT2, KEEP_ALPHA},
    {GR_FMT_DXT1, GR_FMT_DXT2, BLEND},      {GR_FMT_DXT1, GR_FMT_DXT3, BLEND},
    {GR_FMT_DXT1, GR_FMT_DXT5, KEEP_ALPHA},
};

TEST(ImgBlockOver, EveryBlockAsTheModelSays) {
    std::mt19937 rng(110);
    // 16 blocks; the rectangle ends inside the last column and row, which
    // are still blended whole.
    const Coord2u image = {16, 16}, dims = {14, 13};
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.dest) + " over " + std::to_string(c.source) + " flags " +
                     std::to_string(c.flags));
        TestImage dest(c.dest, image, 1), source(c.source, image, 1);
        dest.Fill(rng);
        source.Fill(rng);
        const uint32_t destBytes = ImgFmtGetBlockBytes(c.dest), sourceBytes = ImgFmtGetBlockBytes(c.source);
        for (uint32_t b = 0; b < 16; ++b) {
            Shape(c.source, source.bits[0] + b * sourceBytes, b);
            // Destinations of every "DXT1" kind too, the clear one where the
            // source is clear.
            Shape(c.dest, dest.bits[0] + b * destBytes, b + (b / 8) * 4);
        }
        std::vector<uint8_t> before = dest.Level(0);
        std::vector<ModelBlock> model = Model(c.dest, c.source, c.flags, 16, before.data(), source.bits[0]);
        const ImgBltRegister* node = ImgBltFind(c.dest, c.source, c.flags);
        ASSERT_NE(node, nullptr);
        node->m_kernel(dest.bits[0], nullptr, nullptr, 4 * destBytes, source.bits[0], nullptr, 4 * sourceBytes,
                       &dims);
        uint32_t alphaEnc = 0, colorTreat = 0;
        ASSERT_TRUE(ImgDxtFormatModes(c.dest, &alphaEnc, &colorTreat));
        std::map<uint32_t, int> seen;
        for (uint32_t b = 0; b < 16; ++b) {
            const uint8_t* got = dest.bits[0] + b * destBytes;
            const uint8_t* was = before.data() + b * destBytes;
            const uint8_t* from = source.bits[0] + b * sourceBytes;
            std::vector<uint8_t> want(was, was + destBytes);
            const ModelBlock& m = model[b];
            ++seen[m.what];
            switch (m.what) {
            case KEEP:
                break;
            case COPY_BLOCK:
                want.assign(from, from + sourceBytes);
                break;
            case COPY_COLOR:
                std::memcpy(want.data() + destBytes - 8, from + sourceBytes - 8, 8);
                break;
            case COPY_ALPHA:
                std::memcpy(want.data(), from, 8);
                break;
            case ENCODE: {
                uint32_t pixels[16], words[4], count = 0;
                std::memcpy(pixels, m.pixels, sizeof pixels);
                ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, colorTreat);
                ASSERT_EQ(count * 4, destBytes);
                for (uint32_t i = 0; i < count; ++i)
                    ByteStoreU32(want.data() + 4 * i, words[i]);
                break;
            }
            case BYTES_GIVEN:
                want.assign(m.bytes, m.bytes + 8);
                break;
            default:
                FAIL() << "model answered " << m.what;
            }
            EXPECT_EQ(std::vector<uint8_t>(got, got + destBytes), want) << "block " << b << " model " << m.what;
        }
        // The shapes reach both the shortcuts and the per-pixel way.
        EXPECT_GT(seen[c.flags == GR_BLT_PRESERVE_DEST_RGB ? BYTES_GIVEN : ENCODE], 0);
        EXPECT_GT(seen[KEEP], 0);
    }
}

// An opaque colour part in three-colour mode shows its index-3 pixels as
// the midpoint in a 16-byte block; carried into "DXT1" unchanged they would
// turn clear.
TEST(ImgBlockOver, OpaqueThreeColourPartsStayOpaqueInDxt1) {
    const Case CARRIERS[] = {
        {GR_FMT_DXT1, GR_FMT_DXT3, 0},     {GR_FMT_DXT1, GR_FMT_DXTL, 0},
        {GR_FMT_DXT1, GR_FMT_DXT3, BLEND}, {GR_FMT_DXT1, GR_FMT_DXT2, BLEND},
        {GR_FMT_DXT1, GR_FMT_DXT5, KEEP_ALPHA},
    };
    for (const Case& c : CARRIERS) {
        SCOPED_TRACE(std::to_string(c.source) + " flags " + std::to_string(c.flags));
        uint8_t source[16] = {}, dest[8] = {};
        if (c.source == GR_FMT_DXT2 || c.source == GR_FMT_DXT3)
            ByteStoreU64(source, ~(uint64_t)0);
        else
            source[0] = 255;  // a0 255, every index 0
        ByteStoreU16(source + 8, 0x1000);
        ByteStoreU16(source + 10, 0x2000);
        ByteStoreU32(source + 12, 0xFFFFFFFF);
        ByteStoreU16(dest, 0xFFFF);  // four colours: opaque throughout
        const Coord2u dims = {4, 4};
        ImgBltFind(c.dest, c.source, c.flags)->m_kernel(dest, nullptr, nullptr, 8, source, nullptr, 16, &dims);
        uint32_t pixels[16];
        ImgDxtDecodeBlock(GR_FMT_DXT1, dest, pixels);
        uint32_t want = 0;
        {
            uint32_t shown[16];
            ImgDxtDecodeBlock(GR_FMT_DXT3, source, shown);
            want = shown[0];
        }
        for (uint32_t p : pixels) {
            EXPECT_EQ(p >> 24, 255u);
            // The encoder may round the midpoint to its own ends.
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR((double)((p >> shift) & 0xFF), (double)((want >> shift) & 0xFF), 8);
        }
    }
}

}  // namespace

namespace {

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int diff = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        sum += (uint32_t)(diff * diff);
    }
    return sum;
}

// "DXT1" alpha under the destination's colour where end colours are equal
// (a block whose two colours tie is in three-colour mode): every pixel is
// clear exactly where the source's is, the others show the destination's
// colour as closely as the rewritten block's palette allows, and the
// kernel does what the model says.
TEST(ImgBlockOver, Dxt1AlphaOnlyWithTiedEndColours) {
    struct Pair {
        uint16_t d0, d1;
        uint32_t destWord;
        uint16_t s0, s1;
        uint32_t sourceWord;
    };
    const Pair PAIRS[] = {
        {0x1234, 0x1234, 0xFFFFFFFF, 0x0100, 0x0200, 0xFFFFFFFF},  // both clear, the destination's colours tie
        {0x0100, 0x0200, 0xFFFFFFFF, 0x4321, 0x4321, 0xFFFFFFFF},  // both clear, the source's colours tie
        {0x1234, 0x1234, 0xFFFFFFFF, 0x4321, 0x4321, 0xFFFFFFFF},  // both clear, both tie
        {0xF800, 0x001F, 0x1B1B1B1B, 0x4321, 0x4321, 0xFFFFFFFF},  // a tied clear source over an opaque one
        {0xF800, 0x001F, 0x1B1B1B1B, 0x4321, 0x4321, 0xC3C3C3C3},  // a tied mixed source over an opaque one
        {0x07E0, 0x07E0, 0xC3C3C3C3, 0xF800, 0x001F, 0x12345678},  // an opaque source over a tied mixed one
        {0x07E0, 0x07E0, 0x12345678, 0x001F, 0x001F, 0x3C3C3C3C},  // both tie, both mixed
        {0x001F, 0xF800, 0x8D8D8D8D, 0x4321, 0x4321, 0x00000000},  // a tied source with no clear pixel
    };
    const uint32_t count = sizeof PAIRS / sizeof PAIRS[0];
    std::vector<uint8_t> dest(8 * count), source(8 * count);
    for (uint32_t b = 0; b < count; ++b) {
        ByteStoreU16(&dest[8 * b], PAIRS[b].d0);
        ByteStoreU16(&dest[8 * b + 2], PAIRS[b].d1);
        ByteStoreU32(&dest[8 * b + 4], PAIRS[b].destWord);
        ByteStoreU16(&source[8 * b], PAIRS[b].s0);
        ByteStoreU16(&source[8 * b + 2], PAIRS[b].s1);
        ByteStoreU32(&source[8 * b + 4], PAIRS[b].sourceWord);
    }
    std::vector<ModelBlock> model =
        Model(GR_FMT_DXT1, GR_FMT_DXT1, GR_BLT_PRESERVE_DEST_RGB, count, dest.data(), source.data());
    const ImgBltRegister* node = ImgBltFind(GR_FMT_DXT1, GR_FMT_DXT1, GR_BLT_PRESERVE_DEST_RGB);
    ASSERT_NE(node, nullptr);
    for (uint32_t b = 0; b < count; ++b) {
        SCOPED_TRACE("pair " + std::to_string(b));
        uint8_t got[8];
        std::memcpy(got, &dest[8 * b], 8);
        const Coord2u dims = {4, 4};
        node->m_kernel(got, nullptr, nullptr, 8, &source[8 * b], nullptr, 8, &dims);
        uint32_t was[16], from[16], now[16], palette[4];
        ImgDxtDecodeBlock(GR_FMT_DXT1, &dest[8 * b], was);
        ImgDxtDecodeBlock(GR_FMT_DXT1, &source[8 * b], from);
        ImgDxtDecodeBlock(GR_FMT_DXT1, got, now);
        ImgDxtDecodeColors(got, true, palette);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(now[i] >> 24, from[i] >> 24) << "pixel " << i;
            if (!(now[i] >> 24) || !std::memcmp(got, &dest[8 * b], 8))
                continue;
            // Rewritten: three colours, the smaller end first.
            EXPECT_LE(ByteLoadU16(got), ByteLoadU16(got + 2));
            uint32_t best = std::min({Distance(palette[0], was[i]), Distance(palette[1], was[i]),
                                      Distance(palette[2], was[i])});
            EXPECT_EQ(Distance(now[i], was[i]), best) << "pixel " << i;
        }
        std::vector<uint8_t> want(&dest[8 * b], &dest[8 * b] + 8);
        ASSERT_TRUE(model[b].what == KEEP || model[b].what == BYTES_GIVEN) << model[b].what;
        if (model[b].what == BYTES_GIVEN)
            want.assign(model[b].bytes, model[b].bytes + 8);
        EXPECT_EQ(std::vector<uint8_t>(got, got + 8), want);
    }
}

}  // namespace

namespace {

// "DXT1" alpha under the destination's colour: a source opaque at every
// pixel over a four-colour destination changes no alpha, so the
// destination keeps its four colours, also when the source is a
// three-colour block that happens to have no clear pixel.
TEST(ImgBlockOver, Dxt1AlphaOnlyLeavesAllOpaqueOverAllOpaque) {
    const ImgBltRegister* node = ImgBltFind(GR_FMT_DXT1, GR_FMT_DXT1, GR_BLT_PRESERVE_DEST_RGB);
    ASSERT_NE(node, nullptr);
    const uint32_t SOURCE_WORDS[] = {0x00000000, 0x99999999, 0x12212112};
    for (uint32_t sourceWord : SOURCE_WORDS) {
        for (uint16_t s1 : {(uint16_t)0x0200, (uint16_t)0x0100}) {
            SCOPED_TRACE(std::to_string(sourceWord) + " " + std::to_string(s1));
            uint8_t dest[8], source[8];
            ByteStoreU16(dest, 0xF800);
            ByteStoreU16(dest + 2, 0x001F);
            ByteStoreU32(dest + 4, 0xE4E4E4E4);  // every row 0, 1, 2, 3
            ByteStoreU16(source, 0x0100);
            ByteStoreU16(source + 2, s1);
            ByteStoreU32(source + 4, sourceWord);
            uint8_t got[8];
            std::memcpy(got, dest, 8);
            const Coord2u dims = {4, 4};
            node->m_kernel(got, nullptr, nullptr, 8, source, nullptr, 8, &dims);
            EXPECT_EQ(std::vector<uint8_t>(got, got + 8), std::vector<uint8_t>(dest, dest + 8));
            std::vector<ModelBlock> model =
                Model(GR_FMT_DXT1, GR_FMT_DXT1, GR_BLT_PRESERVE_DEST_RGB, 1, dest, source);
            EXPECT_EQ(model[0].what, (uint32_t)KEEP);
        }
    }
}

}  // namespace
