// ATEX and ATTX files: detection, exact round trips of every block format,
// the run codes and pass costing, terrain borders and the bloat.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgatex.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/tests/imgtest.h"

namespace {

// Builds texture files and block images in memory, runs them through detection, encoding, decoding
// and chain completion, and compares bytes. The layout the helpers rely on is a 12-byte header,
// then one record per level: its size including 8 bytes of record header, its pass flags, and a
// payload whose codes fill 32-bit words from the top bit. Hand-made files test what detection
// refuses, while images with chosen blocks steer the encoder into a given pass. Fixed seeds keep
// the random blocks the same from run to run. Two tests also start an external Python tool, so
// they need an interpreter and a writable temporary folder.
std::vector<uint8_t> Header(uint32_t tag, uint32_t code, uint16_t w, uint16_t h) {
    std::vector<uint8_t> d(12);
    ByteStoreU32(d.data(), tag);
    ByteStoreU32(d.data() + 4, code);
    ByteStoreU16(d.data() + 8, w);
    ByteStoreU16(d.data() + 10, h);
    return d;
}

// The size field takes whatever the caller gives, apart from the payload really added, so a test
// can make the two disagree. The payload is zero filled. The data pointer is fetched again after
// the resize, which may move the buffer.
void AddRecord(std::vector<uint8_t>* d, uint32_t bytes, uint32_t flags, size_t payload) {
    size_t at = d->size();
    d->resize(at + 8 + payload);
    ByteStoreU32(d->data() + at, bytes);
    ByteStoreU32(d->data() + at + 4, flags);
}

constexpr uint32_t DXT1_CODE = 0x31545844, DXT5_CODE = 0x35545844;

TEST(ImgAtex, Detection) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t levels;  // 0: refused
    };
    std::vector<Case> cases;
    auto one = [](uint32_t tag, uint32_t code, uint16_t w, uint16_t h, uint32_t recordBytes, uint32_t flags,
                  size_t payload) {
        auto d = Header(tag, code, w, h);
        AddRecord(&d, recordBytes, flags, payload);
        return d;
    };
    // A header of 12 bytes and one record header of 8 make 20, so 19 is one byte short of the
    // least a file can be.
    cases.push_back({"19 bytes", std::vector<uint8_t>(19), 0});
    cases.push_back({"unknown code", one(ATEX_TAG, 0x36545844, 4, 4, 16, 0, 8), 0});
    cases.push_back({"unknown tag", one(0x58455442, DXT1_CODE, 4, 4, 16, 0, 8), 0});
    cases.push_back({"zero side", one(ATEX_TAG, DXT1_CODE, 0, 0, 16, 0, 8), 0});
    cases.push_back({"zero width", one(ATEX_TAG, DXT1_CODE, 0, 4, 16, 0, 8), 0});
    // A record's size counts its own 8-byte header, so 8 means an empty payload, which is refused
    // even though payload bytes follow it.
    cases.push_back({"record of 8", one(ATEX_TAG, DXT1_CODE, 4, 4, 8, 0, 8), 0});
    // Only 16 bytes remain after the file header, so a record of 20 would run 4 bytes past the
    // end.
    cases.push_back({"record past the end", one(ATEX_TAG, DXT1_CODE, 4, 4, 20, 0, 8), 0});
    cases.push_back({"flags 32", one(ATEX_TAG, DXT1_CODE, 4, 4, 16, 32, 8), 0});
    // The smallest sound file here: one DXT1 block of 8 bytes behind the record header, 16 in all.
    cases.push_back({"one level", one(ATEX_TAG, DXT1_CODE, 4, 4, 16, 0, 8), 1});
    cases.push_back({"terrain tag", one(ATTX_TAG, DXT5_CODE, 256, 256, 16, 0, 8), 1});
    {
        // A 1 x 1 texture has no further level, so the bytes after its record are not read as
        // another one and the file is still accepted.
        auto d = one(ATEX_TAG, DXT1_CODE, 1, 1, 16, 0, 8);
        d.insert(d.end(), {1, 2, 3, 4, 5, 6, 7});
        cases.push_back({"1 x 1 with bytes after its level", d, 1});
    }
    {
        // An 8 x 8 texture may have more levels, so what follows the first record is taken as the
        // next one. Four bytes cannot hold a record header, and the whole file is refused rather
        // than counted as one level.
        auto d = one(ATEX_TAG, DXT1_CODE, 8, 8, 16, 0, 8);
        d.insert(d.end(), {16, 0, 0, 0});
        cases.push_back({"ends inside a level header", d, 0});
    }
    {
        // The chain may stop early at the end of a record: 8 x 8 could go on down to 1 x 1, but
        // two records simply mean two levels.
        auto d = one(ATEX_TAG, DXT1_CODE, 8, 8, 16, 0, 8);
        AddRecord(&d, 12, 0, 4);
        cases.push_back({"two levels", d, 2});
    }
    // A level above 1024 x 1024 needs a record that can code its blocks: 6
    // per payload bit at best, so 2048 x 2048 of DXT1 takes 5462 bytes.
    cases.push_back({"2048 x 2048 in 5461 payload bytes", one(ATEX_TAG, DXT1_CODE, 2048, 2048, 8 + 5461, 0, 5461), 0});
    // 2048 x 2048 is 512 * 512 = 262144 blocks. 5461 bytes are 43688 bits and reach 262128 blocks
    // at 6 per bit, 16 too few; 5462 bytes reach 262176.
    cases.push_back({"2048 x 2048 in 5462 payload bytes", one(ATEX_TAG, DXT1_CODE, 2048, 2048, 8 + 5462, 0, 5462), 1});
    cases.push_back({"1024 x 1024 in 4 payload bytes", one(ATEX_TAG, DXT5_CODE, 1024, 1024, 12, 0, 4), 1});
    cases.push_back({"16384 x 16384 in 4 payload bytes", one(ATEX_TAG, DXT1_CODE, 16384, 16384, 12, 0, 4), 0});
    {
        // The first level has 1048576 blocks and 21846 * 48 = 1048608 covers them, so it passes.
        // The second is 2048 x 2048 with only 4 bytes, which shows that the rule is applied beyond
        // level 0 and that one bad level refuses the file.
        auto d = one(ATEX_TAG, DXT1_CODE, 4096, 4096, 8 + 21846, 0, 21846);
        AddRecord(&d, 12, 0, 4);
        cases.push_back({"second level too short for its blocks", d, 0});
    }
    for (const Case& c : cases) {
        // 99 is no expected result, so an accepted file whose level count was never written fails
        // the comparison below.
        uint32_t format = 99, levels = 99;
        Coord2u dims = {};
        uint32_t ok = ImgAtexDetect(c.data.data(), (uint32_t)c.data.size(), &format, &dims, &levels);
        EXPECT_EQ(ok != 0, c.levels != 0) << c.name;
        if (ok) {
            EXPECT_EQ(levels, c.levels) << c.name;
        }
    }
}

// Solid colours that their own solid part shows exactly.
uint32_t SettledColor(uint32_t color, bool three) {
    // Encodes the colour, reads back what the part shows and tries again with that, until a colour
    // comes back unchanged. The tests need such a fixed point because the solid pass stores a
    // colour, and only a settled one rebuilds the same bytes. After eight rounds the last shown
    // colour is returned as it is.
    for (int i = 0; i < 8; ++i) {
        uint32_t part[2];
        ImgDxtSolidColor(part, color, three);
        uint32_t shown = ImgAtexSolidColor(part) & 0xFFFFFF;
        if (shown == color)
            break;
        color = shown;
    }
    return color;
}

// Blocks of the kinds the passes code, in their canonical form, between
// plain random ones.
void FillCanonical(std::mt19937& rng, uint32_t format, uint8_t* level, size_t blocks) {
    uint32_t blockBytes = ImgFmtGetBlockBytes(format);
    // DXT1 has no part ahead of its colours and DXTA has no colour part, so these two flags keep
    // the writes below inside the 8 or 16 bytes of a block.
    bool first = format != GR_FMT_DXT1, color = format != GR_FMT_DXTA;
    uint32_t colorOffset = format == GR_FMT_DXT1 ? 0 : 8;
    const uint32_t solid = SettledColor(0x3070B0, format == GR_FMT_DXT1);
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t* b = level + i * blockBytes;
        for (uint32_t k = 0; k < blockBytes; ++k)
            b[k] = (uint8_t)rng();
        // 0 leaves the block random, 1 makes its alpha one value, 2 makes its alpha zero, and 3 to
        // 5 give it the shared solid colour. A pick that does not suit the format also leaves
        // random bytes, so coded and plain blocks alternate irregularly.
        uint32_t pick = rng() % 6;
        if (first && pick == 1) {
            // Four-bit alpha is one value when all sixteen nibbles agree. The other alpha formats
            // get both ends 0xC8 and every index 0, so each texel shows 200.
            if (format == GR_FMT_DXT2 || format == GR_FMT_DXT3)
                ByteStoreU64(b, 0xAAAAAAAAAAAAAAAAull);
            else if (format != GR_FMT_DXTN)
                ByteStoreU64(b, 0xC8C8);
        }
        if (first && pick == 2 && format != GR_FMT_DXTN)
            ByteStoreU64(b, 0);
        if (color && pick >= 3) {
            uint32_t part[2];
            ImgDxtSolidColor(part, solid, format == GR_FMT_DXT1);
            ByteStoreU32(b + colorOffset, part[0]);
            ByteStoreU32(b + colorOffset + 4, part[1]);
        }
        // Overwrites the solid colour just written. The first end 0xFFFE is not above the second,
        // 0xFFFF, which selects the three-colour mode, where index 3 is transparent. The decoder
        // writes these same bytes, so the round trip can be compared exactly.
        if (format == GR_FMT_DXT1 && pick == 5) {
            ByteStoreU32(b, 0xFFFFFFFE);
            ByteStoreU32(b + 4, 0xFFFFFFFF);
        }
    }
}

void ExpectRoundTrip(uint32_t format, Coord2u dims, uint32_t tag, std::mt19937& rng, uint32_t* flagsSeen) {
    TestImage image(format, dims);
    for (uint32_t level = 0; level < image.levels; ++level)
        FillCanonical(rng, format, image.bits[level], image.Size(level) / ImgFmtGetBlockBytes(format));
    TArray<uint8_t> file;
    // An ASSERT leaves only this helper and not the calling test, and it compiles only because the
    // helper returns void.
    ASSERT_EQ(ImgAtexEncode(image.bits, format, dims, image.levels, tag, &file), 1u);
    uint32_t detected, levels;
    Coord2u detectedDims;
    ASSERT_TRUE(ImgAtexDetect(file.Ptr(), file.Count(), &detected, &detectedDims, &levels));
    EXPECT_EQ(detected, format);
    EXPECT_EQ(levels, image.levels);
    EXPECT_EQ(detectedDims.x, dims.x);
    TestImage back(format, dims);
    ImgAtexDecode(file.Ptr(), file.Count(), format, dims, levels, back.bits, nullptr);
    // One offset walks the real records by their stored sizes while the other adds up what the
    // file would take with every level stored plainly. The first must land exactly on the end of
    // the file, and the passes may never make it larger than the second.
    size_t at = 12, raw = 12;
    for (uint32_t level = 0; level < image.levels; ++level) {
        EXPECT_EQ(back.Level(level), image.Level(level)) << "format " << format << " level " << level;
        uint32_t bytes = ByteLoadU32(file.Ptr() + at);
        *flagsSeen |= ByteLoadU32(file.Ptr() + at + 4);
        EXPECT_EQ(bytes % 4, 0u);
        at += bytes;
        raw += 8 + image.Size(level);
    }
    EXPECT_EQ(at, file.Count());
    EXPECT_LE(file.Count(), raw);
}

TEST(ImgAtex, EveryFormatRoundTripsExactly) {
    std::mt19937 rng(17);
    for (uint32_t format = GR_FMT_DXT1; format <= GR_FMT_DXTN; ++format) {
        uint32_t flags = 0;
        // The sizes cover a square, a wide and a tall chain, a single texel, and one whose sides
        // are not powers of two. The flags are gathered over all of them, since a tiny level may
        // not hold every kind of block.
        for (Coord2u dims : {Coord2u{64, 64}, Coord2u{32, 8}, Coord2u{4, 128}, Coord2u{1, 1}, Coord2u{12, 20}})
            ExpectRoundTrip(format, dims, ATEX_TAG, rng, &flags);
        // Each format's passes come into play.
        uint32_t expected = ATEX_PASS_SOLID;
        if (format == GR_FMT_DXT1)
            expected |= ATEX_PASS_TRANSPARENT;
        else if (format == GR_FMT_DXT2 || format == GR_FMT_DXT3)
            expected |= ATEX_PASS_ALPHA4;
        else if (format != GR_FMT_DXTN)
            expected |= ATEX_PASS_ALPHA8;
        // With no colour part there is no solid pass, so this replaces the mask instead of adding
        // to it.
        if (format == GR_FMT_DXTA)
            expected = ATEX_PASS_ALPHA8;
        // Equality also catches a pass that should not have been used for the format.
        EXPECT_EQ(flags, expected) << format;
    }
}

// Skips the 12-byte file header and the first record's 8 bytes, so the index counts 32-bit words
// within level 0 only.
uint32_t PayloadWord(const TArray<uint8_t>& file, uint32_t index) {
    return ByteLoadU32(file.Ptr() + 20 + 4 * index);
}

TEST(ImgAtex, RunCodes) {
    // 40 transparent blocks: runs of 18, 18 and 4 (01 1, 01 1, 001101 1).
    TestImage image(GR_FMT_DXT1, {32, 20}, 1);
    // The first end 0x0008 is below the second, 0x0010, so with every index 3 these blocks are
    // transparent too, but with other end colours than the canonical form. That lets the last
    // check tell a rebuilt block from a copied one.
    for (int i = 0; i < 40; ++i) {
        ByteStoreU32(image.bits[0] + 8 * i, 0x00100008);
        ByteStoreU32(image.bits[0] + 8 * i + 4, 0xFFFFFFFF);
    }
    TArray<uint8_t> file;
    ImgAtexEncode(image.bits, GR_FMT_DXT1, image.dims, 1, ATEX_TAG, &file);
    // The record is 8 bytes of header and a single word: all 40 blocks are covered by the runs, so
    // no block data follows.
    ASSERT_EQ(file.Count(), 12u + 12u);
    EXPECT_EQ(ByteLoadU32(file.Ptr() + 16), ATEX_PASS_TRANSPARENT);
    // The code is 3 + 3 + 7 = 13 bits long. Shifting by 32 - 13 = 19 puts its first bit at the top
    // of the word and leaves the rest zero.
    EXPECT_EQ(PayloadWord(file, 0), 0b0110110011011u << 19);
    // Decoded in their canonical form.
    TestImage back(GR_FMT_DXT1, image.dims, 1);
    ImgAtexDecode(file.Ptr(), file.Count(), GR_FMT_DXT1, image.dims, 1, back.bits, nullptr);
    EXPECT_EQ(ByteLoadU32(back.bits[0] + 8 * 39), 0xFFFFFFFEu);
}

TEST(ImgAtex, APassIsAppliedOnlyWhenItCostsLessThanItSaves) {
    // n opaque blocks then one transparent one: 360 cost 62 bits, 361 cost 64.
    std::mt19937 rng(3);
    // A transparent block saves its 64 bits. 360 opaque blocks are 20 runs of 18 at 3 bits, 60 in
    // all, and the final run of one takes 2, giving 62. With 361 another run of one is needed,
    // giving 64, which no longer gains anything.
    for (uint32_t opaque : {360u, 361u}) {
        TestImage image(GR_FMT_DXT1, {4 * (opaque + 1), 4}, 1);
        for (uint32_t i = 0; i < opaque; ++i) {
            // The first end, 0xF000 and up, is above 0x1234, so the block has four colours and is
            // opaque. Adding i makes the ends of each block differ, and three of its rows use all
            // four indices, so the solid pass finds nothing either.
            ByteStoreU32(image.bits[0] + 8 * i, 0x1234F000u + i);
            ByteStoreU32(image.bits[0] + 8 * i + 4, 0x1B1B1B1Bu ^ (uint32_t)(rng() & 0x00FF0000));
        }
        ByteStoreU32(image.bits[0] + 8 * opaque, 0xFFFF0000);
        ByteStoreU32(image.bits[0] + 8 * opaque + 4, 0xFFFFFFFF);
        TArray<uint8_t> file;
        ImgAtexEncode(image.bits, GR_FMT_DXT1, image.dims, 1, ATEX_TAG, &file);
        EXPECT_EQ(ByteLoadU32(file.Ptr() + 16), opaque == 360 ? ATEX_PASS_TRANSPARENT : 0u) << opaque;
    }
    // A four-colour block of all index 3 is opaque: not coded as transparent.
    TestImage image(GR_FMT_DXT1, {64, 4}, 1);
    // The first end 0xFFFF is above 0, which selects the four-colour mode. Index 3 is then a blend
    // of the two ends, not transparency, so looking at the indices alone would lose these blocks.
    for (int i = 0; i < 16; ++i) {
        ByteStoreU32(image.bits[0] + 8 * i, 0x0000FFFF);
        ByteStoreU32(image.bits[0] + 8 * i + 4, 0xFFFFFFFF);
    }
    TArray<uint8_t> file;
    ImgAtexEncode(image.bits, GR_FMT_DXT1, image.dims, 1, ATEX_TAG, &file);
    EXPECT_FALSE(ByteLoadU32(file.Ptr() + 16) & ATEX_PASS_TRANSPARENT);
}

TEST(ImgAtex, SideValuesOnTies) {
    // Two solid colours four times each: the smaller is the level colour.
    uint32_t x = SettledColor(0x204060, true), y = SettledColor(0x80A0C0, true);
    ASSERT_LT(x, y);
    TestImage solid(GR_FMT_DXT1, {32, 4}, 1);
    // The larger colour comes first, so a rule that favoured the first one seen would pick y and
    // fail.
    for (int i = 0; i < 8; ++i) {
        uint32_t part[2];
        ImgDxtSolidColor(part, i % 2 ? x : y, true);
        ByteStoreU32(solid.bits[0] + 8 * i, part[0]);
        ByteStoreU32(solid.bits[0] + 8 * i + 4, part[1]);
    }
    TArray<uint8_t> file;
    ImgAtexEncode(solid.bits, GR_FMT_DXT1, solid.dims, 1, ATEX_TAG, &file);
    EXPECT_EQ(ByteLoadU32(file.Ptr() + 16), ATEX_PASS_SOLID);
    // The level colour takes the top 24 bits of the payload, ahead of the run codes.
    EXPECT_EQ(PayloadWord(file, 0) >> 8, x);

    // Alpha values A, B, B, A: B reached the top count first.
    TestImage alpha(GR_FMT_DXT5, {16, 4}, 1);
    const uint32_t values[4] = {0x40, 0x90, 0x90, 0x40};
    for (int i = 0; i < 4; ++i) {
        // Multiplying by 0x101 puts the value in both end bytes and leaves every index 0, so 0x40
        // becomes 0x4040. The colour halves all differ, which keeps the solid pass out and puts
        // the 8-bit alpha first in the payload.
        ByteStoreU64(alpha.bits[0] + 16 * i, values[i] * 0x101);
        ByteStoreU64(alpha.bits[0] + 16 * i + 8, 0x123456789ABCDEFull * (i + 3));
    }
    ImgAtexEncode(alpha.bits, GR_FMT_DXT5, alpha.dims, 1, ATEX_TAG, &file);
    EXPECT_EQ(ByteLoadU32(file.Ptr() + 16), ATEX_PASS_ALPHA8);
    EXPECT_EQ(PayloadWord(file, 0) >> 24, 0x90u);
}

TEST(ImgAtex, BlackInIndexThreeIsTheLevelColourZero) {
    // Colour parts 0, 0 with every index 3 collect no opaque colour, so the
    // level colour is 0 and they are its blocks; DXT1 codes them transparent
    // first. Either way every texel shows as before.
    for (uint32_t format : {GR_FMT_DXT5, GR_FMT_DXT3, GR_FMT_DXT1}) {
        uint32_t blockBytes = ImgFmtGetBlockBytes(format), colorOffset = format == GR_FMT_DXT1 ? 0 : 8;
        TestImage image(format, {32, 20}, 1);
        std::mt19937 rng(41);
        for (uint32_t i = 0; i < 40; ++i) {
            uint8_t* b = image.bits[0] + i * blockBytes;
            // The random number changes the low half of the first part from block to block, so
            // there is no common alpha value for a pass to use. DXT1 has no first part and must
            // skip this, or the write would land on its colours.
            if (colorOffset)
                ByteStoreU64(b, 0x0123456789ABCDEFull ^ rng());
            ByteStoreU32(b + colorOffset, 0);
            ByteStoreU32(b + colorOffset + 4, 0xFFFFFFFF);
        }
        TArray<uint8_t> file;
        ASSERT_EQ(ImgAtexEncode(image.bits, format, image.dims, 1, ATEX_TAG, &file), 1u);
        uint32_t flags = ByteLoadU32(file.Ptr() + 16);
        EXPECT_EQ(flags & (ATEX_PASS_SOLID | ATEX_PASS_TRANSPARENT),
                  format == GR_FMT_DXT1 ? ATEX_PASS_TRANSPARENT : ATEX_PASS_SOLID)
            << format;
        if (format != GR_FMT_DXT1) {
            // No alpha pass: the payload opens with the 24-bit side colour.
            EXPECT_EQ(flags, ATEX_PASS_SOLID) << format;
            EXPECT_EQ(PayloadWord(file, 0) >> 8, 0u) << format;
        }
        TestImage back(format, image.dims, 1);
        ImgAtexDecode(file.Ptr(), file.Count(), format, image.dims, 1, back.bits, nullptr);
        for (uint32_t i = 0; i < 40; ++i) {
            // Compares what the blocks show and not their bytes, since the decoder may write a
            // colour of 0 with other indices than the source had.
            uint32_t before[16], after[16];
            ImgDxtDecodeBlock(format, image.bits[0] + i * blockBytes, before);
            ImgDxtDecodeBlock(format, back.bits[0] + i * blockBytes, after);
            // DXT1's transparent blocks come back in canonical form: alpha 0
            // stays, the hidden colour may not.
            uint32_t mask = format == GR_FMT_DXT1 ? 0xFF000000u : 0xFFFFFFFFu;
            for (int t = 0; t < 16; ++t)
                EXPECT_EQ(before[t] & mask, after[t] & mask) << format << " block " << i << " texel " << t;
        }
    }
}

TEST(ImgAtex, RawLevelsDecodeInPartOrder) {
    // flags 0: first parts, then endpoint words, then index words.
    auto d = Header(ATEX_TAG, DXT5_CODE, 8, 4);
    AddRecord(&d, 8 + 32, 0, 32);
    // The payload words are numbered in file order, so the result shows where each one went. Block
    // 0 gets 0x10 and 0x11 as its first part, 0x14 as its ends and 0x16 as its indices; block 1
    // gets the words between.
    for (uint32_t i = 0; i < 8; ++i)
        ByteStoreU32(d.data() + 20 + 4 * i, 0x10 + i);
    TestImage image(GR_FMT_DXT5, {8, 4}, 1);
    ImgAtexDecode(d.data(), (uint32_t)d.size(), GR_FMT_DXT5, {8, 4}, 1, image.bits, nullptr);
    const uint32_t expected[8] = {0x10, 0x11, 0x14, 0x16, 0x12, 0x13, 0x15, 0x17};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ByteLoadU32(image.bits[0] + 4 * i), expected[i]) << i;
}

// Reverses the texels within each row of a DXT3 block and keeps the rows in place. An alpha row
// 0x4321 becomes 0x1234, and an index byte 0xE4 (indices 0, 1, 2, 3) becomes 0x1B. The end colours
// are copied unchanged, because mirroring moves texels and not the palette. Source and dest must
// not overlap, as rows are written while later ones are still to be read.
void MirrorBlockLeftRight(const uint8_t* source, uint8_t* dest) {
    for (int r = 0; r < 4; ++r) {
        uint32_t row = ByteLoadU16(source + 2 * r), out = 0;
        for (int t = 0; t < 4; ++t)
            out |= ((row >> (4 * t)) & 0xF) << (4 * (3 - t));
        ByteStoreU16(dest + 2 * r, (uint16_t)out);
        uint32_t index = source[12 + r], outIndex = 0;
        for (int t = 0; t < 4; ++t)
            outIndex |= ((index >> (2 * t)) & 3) << (2 * (3 - t));
        dest[12 + r] = (uint8_t)outIndex;
    }
    ByteStoreU32(dest + 8, ByteLoadU32(source + 8));
}

TEST(ImgAtex, TerrainBorders) {
    std::mt19937 rng(23);
    TestImage image(GR_FMT_DXT3, {256, 256}, 2);
    image.Fill(rng);
    TArray<uint8_t> attx, atex;
    ImgAtexEncode(image.bits, GR_FMT_DXT3, image.dims, 2, ATTX_TAG, &attx);
    ImgAtexEncode(image.bits, GR_FMT_DXT3, image.dims, 2, ATEX_TAG, &atex);
    // Level 0 stores no border block (960 of 4096); level 1 is as in ATEX.
    uint32_t level0 = ByteLoadU32(attx.Ptr() + 12);
    EXPECT_EQ(ByteLoadU32(attx.Ptr() + 16), ATEX_PASS_TERRAIN);
    // The 3136 blocks left are 56 * 56, eight fewer than 64 along each side. Random blocks give
    // the other passes nothing to code, so each stored block takes its full 16 bytes.
    EXPECT_EQ(level0, 8u + (4096 - 960) * 16);
    uint32_t atexLevel0 = ByteLoadU32(atex.Ptr() + 12);
    // Everything after the first record must match byte for byte, though it starts at different
    // offsets because the two first records differ in size.
    EXPECT_TRUE(std::equal(attx.Ptr() + 12 + level0, attx.Term(), atex.Ptr() + 12 + atexLevel0));

    TestImage back(GR_FMT_DXT3, image.dims, 2);
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(ImgAtexDetect(attx.Ptr(), attx.Count(), &format, &dims, &levels));
    ImgAtexDecode(attx.Ptr(), attx.Count(), format, dims, levels, back.bits, nullptr);
    // Valid for level 0 alone: 256 texels make 64 blocks per row, at 16 bytes a block.
    auto block = [](uint8_t* level, uint32_t x, uint32_t y) { return level + (y * 64 + x) * 16; };
    // These rows lie away from the top and bottom borders, so only the left to right mirror
    // applies. Column 0 repeats column 3 and column 30 repeats column 29, while column 10 is
    // stored and must equal the original image.
    for (uint32_t y : {5u, 40u}) {
        uint8_t mirrored[16];
        MirrorBlockLeftRight(block(back.bits[0], 3, y), mirrored);
        EXPECT_TRUE(std::equal(mirrored, mirrored + 16, block(back.bits[0], 0, y)));
        MirrorBlockLeftRight(block(back.bits[0], 29, y), mirrored);
        EXPECT_TRUE(std::equal(mirrored, mirrored + 16, block(back.bits[0], 30, y)));
        EXPECT_TRUE(std::equal(block(image.bits[0], 10, y), block(image.bits[0], 10, y) + 16, block(back.bits[0], 10, y)));
    }
    // Corner (0, 0) mirrors (3, 3) both ways: its alpha row 0 is row 3 of the
    // source reversed.
    uint32_t sourceRow3 = ByteLoadU16(block(back.bits[0], 3, 3) + 6), cornerRow0 = ByteLoadU16(block(back.bits[0], 0, 0));
    // Swaps the four nibbles end for end, so 0x4321 gives 0x1234. The row offset of 6 bytes above
    // is row 3 at 2 bytes a row.
    EXPECT_EQ(cornerRow0, ((sourceRow3 & 0xF) << 12) | ((sourceRow3 & 0xF0) << 4) | ((sourceRow3 >> 4) & 0xF0) |
                              (sourceRow3 >> 12));
    EXPECT_EQ(back.Level(1), image.Level(1));

    // Other terrain textures are the ATEX file under the other tag.
    for (auto [format2, side] : {std::pair{GR_FMT_DXT5, 256u}, std::pair{GR_FMT_DXT3, 512u}}) {
        TestImage other(format2, {side, side}, 1);
        other.Fill(rng);
        ImgAtexEncode(other.bits, format2, other.dims, 1, ATTX_TAG, &attx);
        ImgAtexEncode(other.bits, format2, other.dims, 1, ATEX_TAG, &atex);
        ASSERT_EQ(attx.Count(), atex.Count());
        EXPECT_TRUE(std::equal(attx.Ptr() + 4, attx.Term(), atex.Ptr() + 4));
    }
}

// Runs the world's "atex.py <command> in out".
std::vector<uint8_t> RunWorldAtex(const std::string& command, const std::vector<uint8_t>& input) {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tqworldatex-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    std::string in = (dir / "in").string(), out = (dir / "out").string();
    // The stream is a temporary and is closed at the end of this statement, so the whole input is
    // on disk before the command starts.
    std::ofstream(in, std::ios::binary).write((const char*)input.data(), (std::streamsize)input.size());
    std::string line = std::string(TQ_PYTHON3) + " " + TQ_WORLD_ATEX + " " + command + " " + in + " " + out;
    // This function returns a value, so it cannot use ASSERT. It goes on after a failed command,
    // and callers compare the size of the result before reading from it.
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    std::ifstream file(out, std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    std::vector<uint8_t> result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return result;
}

TEST(ImgAtex, TheWorldsWriterAndReaderAgreeWithOurs) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t tag;
    };
    std::vector<Case> cases;
    for (uint32_t format = GR_FMT_DXT1; format <= GR_FMT_DXTN; ++format) {
        cases.push_back({format, {64, 32}, ATEX_TAG});
        cases.push_back({format, {12, 20}, ATEX_TAG});
    }
    cases.push_back({GR_FMT_DXT3, {256, 256}, ATTX_TAG});
    cases.push_back({GR_FMT_DXT2, {256, 256}, ATTX_TAG});
    cases.push_back({GR_FMT_DXT5, {256, 256}, ATTX_TAG});
    std::mt19937 rng(53);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.dims.x << " x " << c.dims.y);
        TestImage image(c.format, c.dims);
        std::vector<uint8_t> request;
        // The request opens with five 32-bit numbers, low byte first, followed by the bytes of the
        // levels from the largest down. The format is passed as our own enum value, so the tool
        // depends on that numbering.
        for (uint32_t v : {c.format, c.dims.x, c.dims.y, image.levels, c.tag}) {
            for (int i = 0; i < 4; ++i)
                request.push_back((uint8_t)(v >> (8 * i)));
        }
        for (uint32_t level = 0; level < image.levels; ++level) {
            FillCanonical(rng, c.format, image.bits[level], image.Size(level) / ImgFmtGetBlockBytes(c.format));
            request.insert(request.end(), image.bits[level], image.bits[level] + image.Size(level));
        }
        // The same blocks make the same file, pass for pass and bit for bit.
        TArray<uint8_t> ours;
        ASSERT_EQ(ImgAtexEncode(image.bits, c.format, c.dims, image.levels, c.tag, &ours), 1u);
        std::vector<uint8_t> theirs = RunWorldAtex("encode", request);
        // Must stop here on a mismatch, as the comparison below reads as many bytes from our file
        // as theirs has.
        ASSERT_EQ(theirs.size(), ours.Count());
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.Ptr()));
        // Each side reads the other's file as it reads its own.
        uint32_t format, levels;
        Coord2u dims;
        ASSERT_TRUE(ImgAtexDetect(theirs.data(), (uint32_t)theirs.size(), &format, &dims, &levels));
        ASSERT_EQ(levels, image.levels);
        // The two decodes are compared with each other and not with the source image, because a
        // terrain texture gets mirrored blocks in place of its original border.
        TestImage fromTheirs(c.format, c.dims), fromOurs(c.format, c.dims);
        ImgAtexDecode(theirs.data(), (uint32_t)theirs.size(), format, dims, levels, fromTheirs.bits, nullptr);
        ImgAtexDecode(ours.Ptr(), ours.Count(), format, dims, levels, fromOurs.bits, nullptr);
        std::vector<uint8_t> decoded = RunWorldAtex("decode", std::vector<uint8_t>(ours.Ptr(), ours.Term()));
        // The tool answers with 16 bytes of header, whose last number is the level count, and then
        // the decoded levels without gaps.
        ASSERT_GE(decoded.size(), 16u);
        EXPECT_EQ(ByteLoadU32(decoded.data() + 12), image.levels);
        size_t at = 16;
        for (uint32_t level = 0; level < image.levels; ++level) {
            EXPECT_EQ(fromTheirs.Level(level), fromOurs.Level(level)) << "level " << level;
            ASSERT_LE(at + image.Size(level), decoded.size());
            EXPECT_TRUE(std::equal(decoded.begin() + at, decoded.begin() + at + image.Size(level),
                                   fromOurs.bits[level]))
                << "level " << level;
            at += image.Size(level);
        }
    }
}

// The world's own textures (level 0 only) complete to their chains with their
// own bytes ahead, as the download expects of every texture it stores.
TEST(ImgAtex, TheWorldsTexturesExpandWithTheirOwnBytesAhead) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tqworldtex-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    // Going up twice from the script gives the folder above its own. The command changes to it
    // first so that Python can find the worldlib package there.
    std::filesystem::path tools = std::filesystem::path(TQ_WORLD_ATEX).parent_path().parent_path();
    std::string line = "cd " + tools.string() + " && " + TQ_PYTHON3 + " -m worldlib.textures " + dir.string();
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint32_t format, levels;
        Coord2u dims;
        ASSERT_TRUE(ImgAtexDetect(data.data(), (uint32_t)data.size(), &format, &dims, &levels));
        EXPECT_EQ(levels, 1u);
        TArray<uint8_t> out;
        // With a null state the whole job is done in this one call.
        ASSERT_EQ(ImgAtexBloat((uint32_t)data.size(), data.data(), &out, nullptr), 1u);
        // Besides proving that levels were added, this keeps the comparison of the leading bytes
        // inside the output.
        ASSERT_GT(out.Count(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.Ptr()));
        ASSERT_TRUE(ImgAtexDetect(out.Ptr(), out.Count(), &format, &dims, &levels));
        EXPECT_EQ(levels, ImgCalcLevelCount(dims));
        ++files;
    }
    // Without a lower bound the test would pass on an empty folder, having checked nothing.
    EXPECT_GE(files, 4);
    std::filesystem::remove_all(dir);
}

TEST(ImgAtex, EncoderRefusals) {
    TestImage image(GR_FMT_ARGB_8888, {4, 4}, 1);
    TArray<uint8_t> file;
    // Three elements put there beforehand show at the end that a refused call leaves the caller's
    // array alone.
    file.SetCount(3);
    EXPECT_EQ(ImgAtexEncode(image.bits, GR_FMT_ARGB_8888, image.dims, 1, ATEX_TAG, &file), 0u);
    // The header keeps each side in 16 bits, so 65536 cannot be written. The image behind the
    // pointer is only 4 x 4, so the refusal has to come before any block is read.
    EXPECT_EQ(ImgAtexEncode(image.bits, GR_FMT_DXT1, {65536, 4}, 1, ATEX_TAG, &file), 0u);
    EXPECT_EQ(ImgAtexEncode(image.bits, GR_FMT_DXT1, {4, 4}, 0, ATEX_TAG, &file), 0u);
    EXPECT_EQ(file.Count(), 3u);
}

TEST(ImgAtex, TheDensestLevelsAreHeldAndTinyFilesClaimingHugeOnesRefused) {
    // A single colour over 2048 x 2048 is coded in runs of 18 blocks at 3 bits
    // each, close to the least a record may hold for its level.
    for (uint32_t format : {GR_FMT_DXT1, GR_FMT_DXT5}) {
        TestImage image(format, {2048, 2048}, 1);
        uint32_t blockBytes = ImgFmtGetBlockBytes(format), colorOffset = format == GR_FMT_DXT1 ? 0 : 8;
        uint32_t part[2];
        ImgDxtSolidColor(part, SettledColor(0x3070B0, format == GR_FMT_DXT1), format == GR_FMT_DXT1);
        for (uint32_t i = 0; i < 512 * 512; ++i) {
            uint8_t* b = image.bits[0] + (size_t)i * blockBytes;
            if (colorOffset)
                ByteStoreU64(b, 0x80 * 0x101);
            ByteStoreU32(b + colorOffset, part[0]);
            ByteStoreU32(b + colorOffset + 4, part[1]);
        }
        TArray<uint8_t> file;
        ASSERT_EQ(ImgAtexEncode(image.bits, format, image.dims, 1, ATEX_TAG, &file), 1u);
        if (format == GR_FMT_DXT1) {
            // 14563 runs of 18 cover 262134 of the 262144 blocks in 43689 bits. The limit of 5470
            // bytes is 43760 bits, which leaves 71 for the 24-bit colour, the last 10 blocks and
            // the padding to a whole word.
            EXPECT_LE(ByteLoadU32(file.Ptr() + 12) - 8, 5462u + 8);
        }
        uint32_t detected, levels;
        Coord2u dims;
        // This is the other side of the size rule in detection: the tightest files the encoder
        // makes must not be taken for false claims.
        ASSERT_TRUE(ImgAtexDetect(file.Ptr(), file.Count(), &detected, &dims, &levels)) << format;
        TestImage back(format, image.dims, 1);
        ImgAtexDecode(file.Ptr(), file.Count(), format, dims, levels, back.bits, nullptr);
        EXPECT_EQ(back.Level(0), image.Level(0)) << format;
    }
    // 20 bytes claiming 16384 x 16384 (a full chain in "ARGB 8888" would
    // take 1.4 GB): refused before anything of that size is made, stepwise
    // or at once.
    auto d = Header(ATEX_TAG, DXT1_CODE, 16384, 16384);
    // Four payload bytes are 32 bits and reach 192 blocks at 6 per bit, against the 4096 * 4096
    // the header claims.
    AddRecord(&d, 12, ATEX_PASS_SOLID, 4);
    ByteStoreU32(d.data() + 20, 0xFFFFFF00);
    TArray<uint8_t> out;
    EXPECT_EQ(ImgAtexBloat((uint32_t)d.size(), d.data(), &out, nullptr), 0u);
    ImgAtexBloatState* state = nullptr;
    EXPECT_EQ(ImgAtexBloat((uint32_t)d.size(), d.data(), &out, &state), 0u);
    // A refusal on the first call leaves no state behind, so a caller that loops while the state
    // is set stops at once and has nothing to release.
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgAtex, BloatCompletesTheChainStepwiseAsInOneCall) {
    std::mt19937 rng(29);
    for (uint32_t format : {GR_FMT_DXT1, GR_FMT_DXT5, GR_FMT_DXTN}) {
        TestImage image(format, {64, 32});
        image.Fill(rng);
        // DXTN starts with two levels, so completing a chain from more than its first level is
        // tested as well.
        uint32_t provided = format == GR_FMT_DXTN ? 2 : 1;
        TArray<uint8_t> input, once, stepwise;
        ImgAtexEncode(image.bits, format, image.dims, provided, ATEX_TAG, &input);
        ASSERT_EQ(ImgAtexBloat(input.Count(), input.Ptr(), &once, nullptr), 1u);
        ImgAtexBloatState* state = nullptr;
        uint32_t calls = 0, result;
        // The caller passes the same input and output on every call and goes on while the state is
        // set. Only the result of the last call counts.
        do {
            result = ImgAtexBloat(input.Count(), input.Ptr(), &stepwise, &state);
            ++calls;
        } while (state);
        EXPECT_EQ(result, 1u);
        // Decode, conversion, 6 - provided + 1 scaled and converted levels, encode.
        EXPECT_EQ(calls, 2 + 2 * (7 - provided) + 1);
        ASSERT_EQ(once.Count(), stepwise.Count());
        EXPECT_TRUE(std::equal(once.Ptr(), once.Term(), stepwise.Ptr()));
        // The input comes back as the head of the output.
        ASSERT_GT(once.Count(), input.Count());
        EXPECT_TRUE(std::equal(input.Ptr(), input.Term(), once.Ptr()));
        uint32_t f, levels;
        Coord2u dims;
        ASSERT_TRUE(ImgAtexDetect(once.Ptr(), once.Count(), &f, &dims, &levels));
        EXPECT_EQ(levels, 7u);
    }
    TArray<uint8_t> out;
    // The tag is right and the length is enough for a header and a record, but the format code and
    // the sides are zero, so it is the content that gets it refused.
    const uint8_t junk[24] = {'A', 'T', 'E', 'X'};
    ImgAtexBloatState* state = nullptr;
    EXPECT_EQ(ImgAtexBloat(sizeof(junk), junk, &out, &state), 0u);
    EXPECT_EQ(state, nullptr);
}

}  // namespace
