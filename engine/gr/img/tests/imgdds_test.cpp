// DDS: the header rules, the level fit, cube maps and the written header.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// A hand-made header for a DXT1 file of `levels` announced levels and
// `dataBytes` bytes after the header.
std::vector<uint8_t> DxtFile(Coord2u dims, uint32_t announced, uint64_t dataBytes, uint32_t headerSize = 124) {
    // The buffer starts zeroed, so a field not stored below reads as 0. The word at 112, which
    // marks cube maps, is one of them, so the file is a plain 2D texture until a test edits it.
    std::vector<uint8_t> b(4 + headerSize + dataBytes, 0);
    ByteStoreU32(&b[0], 0x20534444);
    ByteStoreU32(&b[4], headerSize);
    // 0x1007 sets the caps, height, width and pixel format bits. The level count bit 0x20000 goes
    // in only with a non-zero count, because a header with the flag and a count of 0 is refused.
    ByteStoreU32(&b[8], 0x1007 | (announced ? 0x20000 : 0));
    // Height comes before width in the header, the reverse of Coord2u's order.
    ByteStoreU32(&b[12], dims.y);
    ByteStoreU32(&b[16], dims.x);
    ByteStoreU32(&b[28], announced);
    ByteStoreU32(&b[76], 32);
    // Flag 4 says that the four-character code at offset 84 names the format. Without it the code
    // does not count.
    ByteStoreU32(&b[80], 4);
    std::memcpy(&b[84], "DXT1", 4);
    return b;
}

uint64_t Dxt1Bytes(Coord2u dims, uint32_t levels) {
    // DXT1 packs a 4 x 4 block into 8 bytes, 4 bits a pixel. One level of 8 x 8 is four blocks, 32
    // bytes.
    return ImgDdsDataSize(4, {4, 4}, dims, levels);
}

uint32_t Detect(const std::vector<uint8_t>& b, uint32_t* levels = nullptr, uint32_t* kind = nullptr,
                uint32_t* format = nullptr) {
    uint32_t f, l, k;
    Coord2u d;
    uint32_t ok = ImgDdsDetect(b.data(), (uint32_t)b.size(), &f, &d, &l, &k);
    if (levels)
        *levels = l;
    if (kind)
        *kind = k;
    if (format)
        *format = f;
    return ok;
}

// Every case spoils one rule of a file that is otherwise accepted, so a refusal can be traced to
// that rule. The "good" case proves the starting file itself passes.
TEST(ImgDds, HeaderRules) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*edit)(std::vector<uint8_t>&);
        bool accepted;
    };
    // The edits sit close to the limits: 0x1003 is 0x1007 without the width bit 4, 0x7C00 holds
    // five of the six face bits in 0xFC00, and 16385 is one more than 16384.
    const Case CASES[] = {
        {"good", [](std::vector<uint8_t>&) {}, true},
        {"header size 120", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[4], 120); }, true},
        {"header size 123", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[4], 123); }, false},
        {"header size past the data", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[4], 0xFFFFFFF0); }, false},
        {"no width flag", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[8], 0x1003); }, false},
        {"level flag with count 0",
         [](std::vector<uint8_t>& b) {
             ByteStoreU32(&b[8], 0x21007);
             ByteStoreU32(&b[28], 0);
         },
         false},
        {"pixel format size 31", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[76], 31); }, false},
        {"code without its flag", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[80], 0x40); }, false},
        {"unknown code", [](std::vector<uint8_t>& b) { std::memcpy(&b[84], "DXT6", 4); }, false},
        {"five face bits", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[112], 0x200 | 0x7C00); }, false},
        {"width 0", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[16], 0); }, false},
        {"height above the largest", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[12], 16385); }, false},
        {"magic", [](std::vector<uint8_t>& b) { b[3] = 'X'; }, false},
    };
    for (const Case& c : CASES) {
        // A fresh file for each case keeps edits from piling up. With 0 announced, the count flag
        // stays clear and the file passes as a single level.
        std::vector<uint8_t> b = DxtFile({8, 8}, 0, Dxt1Bytes({8, 8}, 1));
        c.edit(b);
        EXPECT_EQ(Detect(b) != 0, c.accepted) << c.what;
    }
}

TEST(ImgDds, LevelCountFitsTheDataAndTheChain) {
    // A 256 x 256 chain has 9 levels, 256 down to 1. The accepted count is the smallest of the
    // announced count, that chain length and the levels the data holds.
    uint32_t levels = 0;
    // Announces 9, holds 5.
    ASSERT_TRUE(Detect(DxtFile({256, 256}, 9, Dxt1Bytes({256, 256}, 5)), &levels));
    // Five levels take 32768 + 8192 + 2048 + 512 + 128 = 43648 bytes. The sixth, 8 x 8, would need
    // 32 more.
    EXPECT_EQ(levels, 5u);
    // Announces 12 and holds them all: no more than the chain of 9.
    ASSERT_TRUE(Detect(DxtFile({256, 256}, 12, Dxt1Bytes({256, 256}, 9) + 64), &levels));
    // Three further 1 x 1 levels would take 24 of the 64 spare bytes, so here the chain sets the
    // limit and not the data.
    EXPECT_EQ(levels, 9u);
    // A count beyond the chain must not let a short file through: 12 levels
    // of 1 x 1 after a 256 x 256 chain are not read.
    ASSERT_TRUE(Detect(DxtFile({256, 256}, 255, Dxt1Bytes({256, 256}, 9)), &levels));
    EXPECT_EQ(levels, 9u);
    // Not even one level.
    EXPECT_FALSE(Detect(DxtFile({256, 256}, 9, Dxt1Bytes({256, 256}, 1) - 1)));
}

TEST(ImgDds, CubeMapsNeedSixChains) {
    Coord2u dims = {16, 16};
    // 128 + 32 + 8 + 8 + 8 = 184 bytes: levels smaller than a block still take a whole one.
    uint64_t chain = Dxt1Bytes(dims, 5);
    // Faces lie a whole announced chain apart: a cut file keeps the levels
    // its last face still holds, read from where each face really starts.
    for (uint64_t held : {6 * chain, 6 * chain - 1, 5 * chain + Dxt1Bytes(dims, 2), 6 * Dxt1Bytes(dims, 3), chain}) {
        // The sizes held are 1104, 1103, 1080, 1008 and 184 bytes, which should give 5, 4, 2, 0
        // and 0 levels. 1008 bytes would be three levels for six tightly packed faces, but the
        // last face starts at 920 and its first level needs 128.
        std::vector<uint8_t> b = DxtFile(dims, 5, held);
        // 0xFE00 is the cube bit 0x200 together with all six face bits.
        ByteStoreU32(&b[112], 0xFE00);
        // The pattern repeats every 256 bytes and the six face starts differ modulo 256, so
        // reading from the wrong face shows up in the comparison.
        for (size_t i = 128; i < b.size(); ++i)
            b[i] = (uint8_t)(i * 7);
        uint32_t levels = 0, kind = 0, format = 0;
        uint32_t ok = Detect(b, &levels, &kind, &format);
        uint32_t want = 0;
        // Counts the levels that fit behind the first five chains. Adding on the left, rather than
        // taking 5 * chain from held, avoids unsigned wrap when held is smaller.
        while (want < 5 && 5 * chain + Dxt1Bytes(dims, want + 1) <= held)
            ++want;
        ASSERT_EQ(ok != 0, want != 0) << held;
        if (!ok)
            continue;
        EXPECT_EQ(levels, want) << held;
        EXPECT_EQ(kind, IMG_DDS_KIND_CUBE);
        uint8_t*** faces = ImgMemAllocCube(format, dims, levels);
        ImgDdsDecodeCube(b.data(), (uint32_t)b.size(), format, dims, levels, faces);
        // Face f starts f chains of the announced 5 levels after the header.
        uint64_t faceBytes = chain;
        for (uint32_t f = 0; f < 6; ++f) {
            // 128 is the 4-byte magic plus the 124-byte header. The stride stays the announced
            // chain even when fewer levels were accepted.
            uint64_t at = 128 + f * faceBytes;
            for (uint32_t level = 0; level < levels; ++level) {
                size_t size = (size_t)ImgCalcLevelSize(format, dims, level);
                EXPECT_EQ(std::memcmp(faces[f][level], &b[at], size), 0) << f << " " << level;
                at += size;
            }
        }
        // The checks above are EXPECT and not ASSERT, so a mismatch still reaches this release.
        MemFree(faces);
    }
}

TEST(ImgDds, WrittenHeaders) {
    struct Case {
        uint32_t format;
        uint32_t levels;
        uint32_t flags, pfFlags, alphaMask, caps, countField;
    };
    // 0x100F adds the pitch bit 8 to 0x1007, while DXT5 has the linear size bit 0x80000 instead.
    // Three levels add 0x20000 to the flags and 0x400008 to the caps; a single level leaves the
    // count field 0.
    const Case CASES[] = {
        {GR_FMT_A_8, 1, 0x100F, 0x2, 0xFF, 0x1000, 0},
        {GR_FMT_XRGB_8888, 1, 0x100F, 0x40, 0, 0x1000, 0},
        {GR_FMT_ARGB_8888, 3, 0x2100F, 0x41, 0xFF000000, 0x401008, 3},
        {GR_FMT_DXT5, 1, 0x81007, 0x4, 0, 0x1000, 0},
        {GR_FMT_L_8, 1, 0x100F, 0x20000, 0, 0x1000, 0},
        {GR_FMT_VU_88, 1, 0x100F, 0x80000, 0, 0x1000, 0},
    };
    std::mt19937 rng(3);
    for (const Case& c : CASES) {
        TestImage image(c.format, {8, 4}, c.levels);
        image.Fill(rng);
        TArray<uint8_t> out;
        ASSERT_TRUE(ImgDdsEncode(image.bits, nullptr, c.format, image.dims, c.levels, &out));
        const uint8_t* b = out.Ptr();
        EXPECT_EQ(ByteLoadU32(b + 4), 124u);
        EXPECT_EQ(ByteLoadU32(b + 8), c.flags) << c.format;
        EXPECT_EQ(ByteLoadU32(b + 28), c.countField) << c.format;
        EXPECT_EQ(ByteLoadU32(b + 80), c.pfFlags) << c.format;
        EXPECT_EQ(ByteLoadU32(b + 104), c.alphaMask) << c.format;
        EXPECT_EQ(ByteLoadU32(b + 108), c.caps) << c.format;
        // And it reads back as itself.
        uint32_t levels, kind, format;
        // A_8 and L_8 are both 8 bits a pixel, so getting the same format back depends on the
        // flags and masks written.
        ASSERT_TRUE(Detect(std::vector<uint8_t>(b, b + out.Count()), &levels, &kind, &format)) << c.format;
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(levels, c.levels);
        TestImage back(format, image.dims, levels);
        ImgDdsDecode(b, out.Count(), format, image.dims, levels, back.bits, nullptr);
        for (uint32_t level = 0; level < levels; ++level)
            EXPECT_EQ(back.Level(level), image.Level(level)) << c.format << " level " << level;
    }
    // A palette format has no DDS form here: the encoder returns 0 even when given the palette.
    TestImage p8(GR_FMT_P_8, {4, 4}, 1);
    TArray<uint8_t> out;
    EXPECT_EQ(ImgDdsEncode(p8.bits, p8.palette, GR_FMT_P_8, p8.dims, 1, &out), 0u);
}

TEST(ImgDds, TwentyFourBitFilesAreNotReadAsThirtyTwo) {
    // Masks of "XRGB 8888" at 24 bits: the format with those masks and bits.
    TestImage image(GR_FMT_RGB_888, {5, 3}, 1);
    std::mt19937 rng(5);
    image.Fill(rng);
    std::vector<uint8_t> b(128 + image.Size(0), 0);
    ByteStoreU32(&b[0], 0x20534444);
    ByteStoreU32(&b[4], 124);
    ByteStoreU32(&b[8], 0x100F);
    ByteStoreU32(&b[12], 3);
    ByteStoreU32(&b[16], 5);
    ByteStoreU32(&b[76], 32);
    ByteStoreU32(&b[80], 0x40);
    // The bit count is what tells this file from a 32-bit one, since the three colour masks are
    // the same. The alpha mask at 104 stays 0.
    ByteStoreU32(&b[88], 24);
    ByteStoreU32(&b[92], 0xFF0000);
    ByteStoreU32(&b[96], 0xFF00);
    ByteStoreU32(&b[100], 0xFF);
    std::memcpy(&b[128], image.bits[0], image.Size(0));
    uint32_t format = 0;
    ASSERT_TRUE(Detect(b, nullptr, nullptr, &format));
    EXPECT_EQ(format, GR_FMT_RGB_888);
}

}  // namespace
