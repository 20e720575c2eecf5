// BMP and RAW: the detector's limits, the run-length codes and the encoder's
// choices.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// A bitmap header for hand-made files: 8-bit paletted unless told otherwise.
struct BmpFile {
    std::vector<uint8_t> bytes;
    // The bytes are zeroed before the fields are stored, so a field not written here, such as the
    // image size at 34, stays 0. Pixel bytes come after header and palette: a 40-byte header with
    // 16 palette entries puts them at 14 + 40 + 64 = 118.
    BmpFile(uint32_t width, int32_t height, uint32_t bitCount, uint32_t compression, uint32_t headerSize = 40,
            uint32_t paletteEntries = 0, uint32_t pixelBytes = 0) {
        uint32_t offset = 14 + headerSize + 4 * paletteEntries;
        bytes.assign(offset + pixelBytes, 0);
        uint8_t* b = bytes.data();
        b[0] = 'B', b[1] = 'M';
        // The detector refuses a stored size one off either way, so this must be the real length,
        // palette and pixels included.
        ByteStoreU32(b + 2, (uint32_t)bytes.size());
        ByteStoreU32(b + 10, offset);
        ByteStoreU32(b + 14, headerSize);
        ByteStoreU32(b + 18, width);
        ByteStoreU32(b + 22, (uint32_t)height);
        ByteStoreU16(b + 26, 1);
        ByteStoreU16(b + 28, (uint16_t)bitCount);
        // These fields end at 34 and 50, inside a 40-byte header, which ends at 54. A shorter
        // header need not reach them.
        if (headerSize >= 40) {
            ByteStoreU32(b + 30, compression);
            ByteStoreU32(b + 46, paletteEntries);
        }
    }
    // Reads the offset back from the file, so a test that moves the pixels has to store the new
    // offset before it calls this.
    uint8_t* Pixels() { return bytes.data() + ByteLoadU32(bytes.data() + 10); }
    // The locals start without a value, so format and dims count only after a nonzero result.
    // Callers assert the result before they use either.
    uint32_t Detect(uint32_t* format = nullptr, Coord2u* dims = nullptr) const {
        uint32_t f, levels;
        Coord2u d;
        uint32_t ok = ImgBmpDetect(bytes.data(), (uint32_t)bytes.size(), &f, &d, &levels);
        if (format)
            *format = f;
        if (dims)
            *dims = d;
        return ok;
    }
};

TEST(ImgBmp, DetectorRefusesWhatItCannotRead) {
    // Each file differs from a good 4 x 2 24-bit one in one way.
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. The edit patches the
        // finished file, after the constructor has stored consistent fields.
        void (*edit)(std::vector<uint8_t>&);
        bool accepted;
    };
    const Case CASES[] = {
        {"good", [](std::vector<uint8_t>&) {}, true},
        {"file size one more", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[2], (uint32_t)b.size() + 1); }, false},
        {"file size one less", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[2], (uint32_t)b.size() - 1); }, false},
        {"negative height", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[22], (uint32_t)-2); }, false},
        {"width 0", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[18], 0); }, false},
        {"width above the largest", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[18], 16385); }, false},
        {"rows past the data", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[22], 3); }, false},
        {"rows past the data, image size too small",
         [](std::vector<uint8_t>& b) {
             // Three 12-byte rows need 36 bytes where the file has 24. The image size field then
             // claims just those 24, and the file must still be refused, so that field can't stand
             // in for the size the dimensions give.
             ByteStoreU32(&b[22], 3);
             ByteStoreU32(&b[34], 24);
         },
         false},
        {"pixel offset inside the header", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[10], 53); }, false},
        {"two planes", [](std::vector<uint8_t>& b) { ByteStoreU16(&b[26], 2); }, false},
        {"4 bits", [](std::vector<uint8_t>& b) { ByteStoreU16(&b[28], 4); }, false},
        {"RLE8 on 24 bits", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[30], 1); }, false},
        {"compression 2", [](std::vector<uint8_t>& b) { ByteStoreU32(&b[30], 2); }, false},
    };
    for (const Case& c : CASES) {
        // Four 3-byte pixels make a 12-byte row that needs no padding, so two rows fill the 24
        // pixel bytes and the file is 78 bytes long. A new file for each case keeps one edit from
        // reaching the next.
        BmpFile file(4, 2, 24, 0, 40, 0, 24);
        c.edit(file.bytes);
        EXPECT_EQ(file.Detect() != 0, c.accepted) << c.what;
    }
}

TEST(ImgBmp, ThirtyTwoBitFilesByTheirMasks) {
    // Both alpha bytes are neither 0 nor 0xFF, so dropping, clearing or forcing alpha to opaque
    // would show in the ARGB case.
    const uint32_t pixels[2] = {0x80112233, 0x40445566};
    struct Case {
        uint32_t headerSize;
        uint32_t compression;
        uint32_t format;
    };
    const Case CASES[] = {
        {40, 0, GR_FMT_RGB_888},     // no bit fields: the fourth byte is dropped
        {56, 3, GR_FMT_ARGB_8888},   // masks with alpha
        {40, 3, GR_FMT_XRGB_8888},   // masks after a 40-byte header, no alpha
    };
    for (const Case& c : CASES) {
        // With a 40-byte header the three masks sit between header and pixels. The 56-byte header
        // holds its four masks itself, at 54 to 69, so it needs no extra room.
        uint32_t maskBytes = c.headerSize == 40 && c.compression == 3 ? 12 : 0;
        BmpFile file(2, 1, 32, c.compression, c.headerSize, 0, 8 + maskBytes);
        uint8_t* b = file.bytes.data();
        // The constructor counted the masks as pixel bytes and so set the offset to 54. Here it
        // moves past them to 54 + 12 = 66; for the 56-byte header it stays 70. This has to come
        // before Pixels() is used.
        ByteStoreU32(b + 10, 14 + c.headerSize + maskBytes);
        if (c.compression == 3) {
            ByteStoreU32(b + 54, 0xFF0000);
            ByteStoreU32(b + 58, 0xFF00);
            ByteStoreU32(b + 62, 0xFF);
            if (c.headerSize >= 56)
                ByteStoreU32(b + 66, 0xFF000000);
        }
        std::memcpy(file.Pixels(), pixels, 8);
        uint32_t format;
        Coord2u dims;
        ASSERT_TRUE(file.Detect(&format, &dims)) << c.headerSize;
        EXPECT_EQ(format, c.format);
        TestImage image(format, dims, 1);
        ImgBmpDecode(file.bytes.data(), (uint32_t)file.bytes.size(), format, dims, 1, image.bits, nullptr);
        for (uint32_t i = 0; i < 2; ++i) {
            uint32_t want = c.format == GR_FMT_ARGB_8888 ? pixels[i] : pixels[i] & 0xFFFFFF;
            uint32_t got = 0;
            // RGB 888 fills three bytes per pixel, so pixel 1 starts at byte 3 and the top byte of
            // got keeps its 0. The other two formats copy all four bytes.
            std::memcpy(&got, image.bits[0] + i * ImgFmtGetBitCount(format) / 8, ImgFmtGetBitCount(format) / 8);
            // The fourth byte of an XRGB pixel carries no alpha, so whatever the decoder leaves
            // there is masked off.
            if (c.format == GR_FMT_XRGB_8888)
                got &= 0xFFFFFF;
            EXPECT_EQ(got, want) << c.format;
        }
    }
}

TEST(ImgBmp, ShortPaletteEndsInOpaqueBlack) {
    // The row of two 1-byte pixels is padded to 4 bytes, hence the 4 pixel bytes. The colour count
    // at 46 says 16.
    BmpFile file(2, 1, 8, 0, 40, 16, 4);
    // Entry 0 becomes 0x00010203 and entry 15 becomes 16 times that, 0x00102030. The top byte is 0
    // in the file, yet the decoder must return 0xFF there.
    for (uint32_t i = 0; i < 16; ++i)
        ByteStoreU32(file.bytes.data() + 54 + 4 * i, 0x00010203 * (i + 1));
    uint32_t format;
    Coord2u dims;
    ASSERT_TRUE(file.Detect(&format, &dims));
    ASSERT_EQ(format, GR_FMT_P_8);
    TestImage image(format, dims, 1);
    ImgBmpDecode(file.bytes.data(), (uint32_t)file.bytes.size(), format, dims, 1, image.bits, image.palette);
    EXPECT_EQ(image.palette[0], 0xFF010203u);
    EXPECT_EQ(image.palette[15], 0xFF102030u);
    for (uint32_t i = 16; i < 256; ++i)
        EXPECT_EQ(image.palette[i], 0xFF000000u) << i;
}

TEST(ImgBmp, RunLengthCodes) {
    struct Case {
        const char* what;
        Coord2u dims;
        std::vector<uint8_t> codes;
        std::vector<uint8_t> image;  // top row first
    };
    // Codes fill the image from the bottom row up. Pixels left over at an end of line (0, 0) or
    // end of image (0, 1) become 255, while pixels a delta (0, 2, right, up) jumps over become 0.
    // In the delta case the jump of 2 right and 1 up zeroes the bottom row and two pixels of the
    // middle one, the run of three 5s is cut to two, and the top row gets 255. An end of line
    // after a full row doesn't skip another row.
    const Case CASES[] = {
        {"run then end of line", {5, 1}, {3, 7, 0, 0}, {7, 7, 7, 255, 255}},
        {"a run filling the row", {5, 2}, {5, 1, 0, 0, 2, 9, 0, 1}, {9, 9, 255, 255, 255, 1, 1, 1, 1, 1}},
        {"delta", {4, 3}, {0, 2, 2, 1, 3, 5, 0, 1}, {255, 255, 255, 255, 0, 0, 5, 5, 0, 0, 0, 0}},
        {"absolute group with pad", {4, 1}, {0, 3, 1, 2, 3, 0, 1, 4}, {1, 2, 3, 4}},
        {"a run past the row end is cut", {3, 2}, {5, 6, 2, 7, 0, 0, 1, 8, 0, 1}, {8, 255, 255, 6, 6, 6}},
        {"a delta past the image end stops there", {2, 2}, {1, 3, 0, 2, 200, 200, 9, 9}, {0, 0, 3, 0}},
        {"codes past the data read as 0", {3, 2}, {2, 4}, {255, 255, 255, 4, 4, 255}},
    };
    for (const Case& c : CASES) {
        // 0xAA is in none of the expected images, so a pixel the decoder fails to write shows up.
        std::vector<uint8_t> out(c.image.size(), 0xAA);
        ImgBmpRleDecode(c.codes.data(), c.codes.size(), out.data(), c.dims);
        EXPECT_EQ(out, c.image) << c.what;
    }
}

TEST(ImgBmp, RunLengthEncodingRoundTripsAndFallsBack) {
    std::mt19937 rng(7);
    TestImage runs(GR_FMT_P_8, {40, 5}, 1), noise(GR_FMT_P_8, {40, 5}, 1);
    noise.Fill(rng);
    for (size_t i = 0; i < 200; ++i) {
        // Runs of 13 don't divide the 40-pixel rows evenly, so some of them cross a row end.
        runs.bits[0][i] = (uint8_t)(i / 13);
        // Alpha is forced to 0xFF because the decoder returns opaque palette entries; random alpha
        // would not survive the round trip.
        noise.palette[i] = runs.palette[i] = 0xFF000000 | (uint32_t)rng();
        noise.bits[0][i] = (uint8_t)i;  // no two neighbours equal
    }
    for (uint32_t i = 200; i < 256; ++i)
        noise.palette[i] = runs.palette[i] = 0xFF000000;
    TArray<uint8_t> out;
    ASSERT_TRUE(ImgBmpEncodeRle(runs.bits, runs.palette, GR_FMT_P_8, runs.dims, 1, &out));
    EXPECT_EQ(ByteLoadU32(out.Ptr() + 30), 1u);
    // 14 + 40 + 4 * 256 = 1078: a full palette is written, and run-length codes follow it
    // directly, without the padding that raw pixels get below.
    EXPECT_EQ(ByteLoadU32(out.Ptr() + 10), 1078u);
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(ImgBmpDetect(out.Ptr(), out.Count(), &format, &dims, &levels));
    TestImage back(GR_FMT_P_8, dims, 1);
    ImgBmpDecode(out.Ptr(), out.Count(), format, dims, 1, back.bits, back.palette);
    EXPECT_EQ(back.Level(0), runs.Level(0));
    EXPECT_EQ(std::vector<uint32_t>(back.palette, back.palette + 256),
              std::vector<uint32_t>(runs.palette, runs.palette + 256));

    // The array still holds the run-length file, so the exact count below also shows that the
    // encoder replaces old contents.
    ASSERT_TRUE(ImgBmpEncodeRle(noise.bits, noise.palette, GR_FMT_P_8, noise.dims, 1, &out));
    EXPECT_EQ(ByteLoadU32(out.Ptr() + 30), 0u) << "no runs: raw";
    EXPECT_EQ(out.Count(), 1080u + 200) << "pixels at 1078 raised to 4";

    TestImage rgb(GR_FMT_RGB_888, {3, 3}, 1);
    rgb.Fill(rng);
    ASSERT_TRUE(ImgBmpEncodeRle(rgb.bits, nullptr, GR_FMT_RGB_888, rgb.dims, 1, &out));
    EXPECT_EQ(ByteLoadU32(out.Ptr() + 30), 0u);
    EXPECT_EQ(ByteLoadU32(out.Ptr() + 10), 56u) << "header 54 raised to 4";
}

TEST(ImgBmp, EncoderAndRawTakeOnlyTheirFormats) {
    TArray<uint8_t> out;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        TestImage image(format, {4, 2}, 1);
        std::memset(image.bits[0], 0x5A, image.Size(0));
        if (image.palette)
            std::memset(image.palette, 0, IMG_PALETTE_BYTES);
        // Formats outside this list must make the BMP encoder return 0, which tells the caller
        // that nothing was encoded.
        bool bmp = format == GR_FMT_XRGB_8888 || format == GR_FMT_RGB_888 || format == GR_FMT_RGB_565 ||
                   format == GR_FMT_RGB_555 || format == GR_FMT_P_8;
        EXPECT_EQ(ImgBmpEncode(image.bits, image.palette, format, image.dims, 1, &out) != 0, bmp) << format;
        bool raw = format != GR_FMT_P_8;
        // Emptied so that the count below covers the raw encoder's bytes alone.
        out.SetCount(0);
        EXPECT_EQ(ImgRawEncode(image.bits, image.palette, format, image.dims, 1, &out) != 0, raw) << format;
        if (raw) {
            // The image has 4 * 2 = 8 pixels and raw output has no header, so a 16-bit format
            // gives 16 bytes.
            EXPECT_EQ(out.Count(), 8u * ImgFmtGetBitCount(format) / 8) << format;
        }
    }
    // RGB 565 passes with one level above, so the second level alone causes this refusal.
    TestImage two(GR_FMT_RGB_565, {4, 2}, 2);
    EXPECT_EQ(ImgBmpEncode(two.bits, nullptr, GR_FMT_RGB_565, two.dims, 2, &out), 0u);
}

TEST(ImgBmpDeathTest, DecoderWantsOneLevel) {
    BmpFile file(4, 2, 24, 0, 40, 0, 24);
    // The image really has two levels, and the file is the good one from the detector test, so the
    // level count is the only thing the decoder can object to.
    TestImage image(GR_FMT_RGB_888, {4, 2}, 2);
    // The call runs in a child process, which must die with this text in its error output.
    EXPECT_DEATH(ImgBmpDecode(file.bytes.data(), (uint32_t)file.bytes.size(), GR_FMT_RGB_888, {4, 2}, 2, image.bits,
                              nullptr),
                 "levels == 1");
}

}  // namespace
