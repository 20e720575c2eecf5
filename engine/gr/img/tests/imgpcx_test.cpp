// PCX and DCX: header limits, runs, and DCX pages as levels.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgpcx.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// Gives a random image as PCX for one level and as DCX for more. The check is an EXPECT because
// the fatal ASSERT macros need a function returning void. `rng` moves on, so repeated calls give
// other pixels.
std::vector<uint8_t> Encode(uint32_t format, Coord2u dims, uint32_t levels, std::mt19937& rng) {
    TestImage image(format, dims, levels);
    image.Fill(rng);
    TArray<uint8_t> out;
    uint32_t ok = levels == 1 ? ImgPcxEncode(image.bits, image.palette, format, dims, 1, &out)
                              : ImgDcxEncode(image.bits, image.palette, format, dims, levels, &out);
    EXPECT_TRUE(ok);
    return {out.Ptr(), out.Ptr() + out.Count()};
}

TEST(ImgPcx, DetectorRefusesWhatItCannotRead) {
    std::mt19937 rng(1);
    struct Case {
        const char* what;
        void (*edit)(std::vector<uint8_t>&);
        bool accepted;
    };
    // Each edit breaks one thing. Offset 4 is xMin, set to 9 above an xMax of 5; 10 is yMax, where
    // 1000 claims 1001 rows; 66 is the bytes per line, 6 for this width. The palette marker, 12,
    // stands 769 bytes before the end, ahead of 256 entries of 3 bytes.
    const Case CASES[] = {
        {"good", [](std::vector<uint8_t>&) {}, true},
        {"bytes per line one more", [](std::vector<uint8_t>& b) { ByteStoreU16(&b[66], 7); }, false},
        {"version 4", [](std::vector<uint8_t>& b) { b[1] = 4; }, false},
        {"two planes", [](std::vector<uint8_t>& b) { b[65] = 2; }, false},
        {"reserved byte", [](std::vector<uint8_t>& b) { b[64] = 1; }, false},
        {"xMax below xMin", [](std::vector<uint8_t>& b) { ByteStoreU16(&b[4], 9); }, false},
        {"no palette marker", [](std::vector<uint8_t>& b) { b[b.size() - 769] = 11; }, false},
        {"fewer bytes than rows", [](std::vector<uint8_t>& b) { ByteStoreU16(&b[10], 1000); }, false},
    };
    for (const Case& c : CASES) {
        // Encoded anew for every case, so that no edit carries over into the next.
        std::vector<uint8_t> b = Encode(GR_FMT_P_8, {6, 4}, 1, rng);
        c.edit(b);
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgPcxDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels) != 0, c.accepted) << c.what;
    }
}

TEST(ImgPcx, RunsOfSeventyAndHighBytes) {
    TestImage image(GR_FMT_L_8, {72, 1}, 1);
    std::memset(image.bits[0], 0x21, 70);
    image.bits[0][70] = 0xC5;
    image.bits[0][71] = 0x10;
    TArray<uint8_t> out;
    ASSERT_TRUE(ImgPcxEncode(image.bits, nullptr, GR_FMT_L_8, image.dims, 1, &out));
    // A count byte is 0xC0 plus a length of at most 63, so 70 splits into 0xFF (63) and 0xC7 (7).
    // 0xC5 would itself read as a count and needs a run of one, 0xC1; 0x10 is below 0xC0 and
    // stands alone. The closing 12 is the palette marker.
    const std::vector<uint8_t> want = {0xFF, 0x21, 0xC7, 0x21, 0xC1, 0xC5, 0x10, 12};
    EXPECT_EQ(std::vector<uint8_t>(out.Ptr() + 128, out.Ptr() + 136), want);
    // The header, seven bytes of runs, then the marker with its 768 palette bytes.
    EXPECT_EQ(out.Count(), 128u + 7 + 769);
    // The grey ramp's last sixteen entries in the header's small palette.
    EXPECT_EQ(out.Ptr()[16], 240);
    // The small palette is 16 entries of 3 bytes from offset 16, so 47 is its last byte.
    EXPECT_EQ(out.Ptr()[16 + 47], 255);
    // The header's palette type, where 2 means greyscale.
    EXPECT_EQ(ByteLoadU16(out.Ptr() + 68), 2);
}

TEST(ImgPcx, RoundTripsEveryFormat) {
    std::mt19937 rng(2);
    for (uint32_t format : {GR_FMT_RGB_888, GR_FMT_L_8, GR_FMT_P_8}) {
        TestImage image(format, {9, 5}, 1);
        image.Fill(rng);
        if (image.palette) {
            // The file keeps three bytes per entry and the decoder fills in full alpha, so a
            // random alpha would not come back.
            for (uint32_t i = 0; i < 256; ++i)
                image.palette[i] = 0xFF000000 | (uint32_t)rng();
        }
        TArray<uint8_t> out;
        ASSERT_TRUE(ImgPcxEncode(image.bits, image.palette, format, image.dims, 1, &out));
        uint32_t f, levels;
        Coord2u dims;
        ASSERT_TRUE(ImgPcxDetect(out.Ptr(), out.Count(), &f, &dims, &levels));
        // Grey must come back as L_8 and not as P_8, although its file ends in a palette as well.
        EXPECT_EQ(f, format == GR_FMT_L_8 ? GR_FMT_L_8 : format);
        TestImage back(f, dims, 1);
        ImgPcxDecode(out.Ptr(), out.Count(), f, dims, 1, back.bits, back.palette);
        EXPECT_EQ(back.Level(0), image.Level(0)) << format;
        if (image.palette) {
            EXPECT_EQ(std::vector<uint32_t>(back.palette, back.palette + 256),
                      std::vector<uint32_t>(image.palette, image.palette + 256));
        }
    }
}

TEST(ImgPcx, WidthsItsHeaderCannotHoldAreRefused) {
    // Bytes per line is 16 bits: 65536 would be written as 0.
    for (Coord2u dims : {Coord2u{65536, 1}, Coord2u{1, 65536}}) {
        TestImage image(GR_FMT_L_8, dims, 1);
        TArray<uint8_t> out;
        EXPECT_FALSE(ImgPcxEncode(image.bits, nullptr, GR_FMT_L_8, dims, 1, &out)) << dims.x;
        // A DCX of a single page meets the same limit as a plain PCX.
        EXPECT_FALSE(ImgDcxEncode(image.bits, nullptr, GR_FMT_L_8, dims, 1, &out)) << dims.x;
    }
}

TEST(ImgDcx, PagesAreHalvingLevels) {
    std::mt19937 rng(3);
    // The pages are 64, 32 and 16 wide. Their offsets start at byte 4, four bytes each, so the
    // third is at 12.
    std::vector<uint8_t> b = Encode(GR_FMT_RGB_888, {64, 64}, 3, rng);
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(ImgDcxDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels));
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(dims.x, 64u);

    // 64, 32, 32: the third page is not half the second.
    TestImage page(GR_FMT_RGB_888, {32, 32}, 1);
    page.Fill(rng);
    TArray<uint8_t> pcx;
    ASSERT_TRUE(ImgPcxEncode(page.bits, nullptr, GR_FMT_RGB_888, page.dims, 1, &pcx));
    std::vector<uint8_t> bad = b;
    uint32_t third = ByteLoadU32(&bad[12]);
    // Cutting the file at the third page and putting a valid 32 x 32 page in its place keeps the
    // offset table right. The size of that page is then the one thing to refuse.
    bad.resize(third);
    bad.insert(bad.end(), pcx.Ptr(), pcx.Ptr() + pcx.Count());
    EXPECT_FALSE(ImgDcxDetect(bad.data(), (uint32_t)bad.size(), &format, &dims, &levels));

    // A page inside the offset table.
    std::vector<uint8_t> inside = b;
    // 8 is where the second offset itself is stored.
    ByteStoreU32(&inside[4], 8);
    EXPECT_FALSE(ImgDcxDetect(inside.data(), (uint32_t)inside.size(), &format, &dims, &levels));
    // Offsets not rising.
    std::vector<uint8_t> falling = b;
    // Two equal offsets must be refused, not just a lower one after a higher.
    ByteStoreU32(&falling[8], ByteLoadU32(&falling[4]));
    EXPECT_FALSE(ImgDcxDetect(falling.data(), (uint32_t)falling.size(), &format, &dims, &levels));
    // A page past the data.
    std::vector<uint8_t> past = b;
    ByteStoreU32(&past[12], (uint32_t)past.size() + 10);
    EXPECT_FALSE(ImgDcxDetect(past.data(), (uint32_t)past.size(), &format, &dims, &levels));
}

}  // namespace

namespace {

// A grey PCX header of `width` x `height` and `data` bytes of runs.
std::vector<uint8_t> GreyPcx(uint32_t width, uint32_t height, size_t data) {
    // The header stores the last column and row, hence the - 1 below, and both minimums stay 0.
    std::vector<uint8_t> b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    ByteStoreU16(&b[8], (uint16_t)(width - 1));
    ByteStoreU16(&b[10], (uint16_t)(height - 1));
    b[65] = 1;
    ByteStoreU16(&b[66], (uint16_t)width);
    ByteStoreU16(&b[68], 2);
    // Eight bytes of 0xC1 would decode to four pixels, far fewer than 63 x 4, yet the first case
    // below is accepted: the detector weighs the number of bytes and does not decode them.
    b.resize(128 + data, 0xC1);
    return b;
}

// Each line needs a run per 63 bytes, two bytes each: fewer bytes than that
// claim a size they cannot fill, and are refused before any allocation.
TEST(ImgPcx, SizesTheRunsCannotFillAreRefused) {
    struct Case {
        const char* what;
        uint32_t width, height;
        size_t data;
        bool accepted;
    };
    // 63 x 4 needs 4 x 2 = 8 bytes. 64 pixels are a run of 63 in two bytes and one more pixel in a
    // third, so 3 bytes will do and 2 will not. A line of 16384 is 260 full runs and 4 pixels
    // over, so more than 520 bytes, against 64 for the whole image.
    const Case CASES[] = {
        {"one run per line", 63, 4, 8, true},
        {"a byte short of one run per line", 63, 4, 7, false},
        {"two runs per line, 64 wide", 64, 1, 3, true},
        {"one run for 64", 64, 1, 2, false},
        {"the largest side from a few bytes", 16384, 16384, 64, false},
    };
    for (const Case& c : CASES) {
        const std::vector<uint8_t> b = GreyPcx(c.width, c.height, c.data);
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgPcxDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels) != 0, c.accepted) << c.what;
    }
}

}  // namespace
