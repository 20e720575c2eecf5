// PSD and TGA: channel counts, packed rows, orientation, colour maps, packets
// and the bounds of every length.
#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgtga.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// A PSD in RGB mode with `channels` channels, raw or packed, of w x h pixels
// whose channel c, pixel i holds c * 50 + i.
std::vector<uint8_t> Psd(uint32_t channels, Coord2u dims, bool rle) {
    // PSD numbers are big-endian, and the height comes before the width. The two-byte fields,
    // version at 4, channels at 12, depth at 22 and colour mode at 24, get just their low byte,
    // since the values are small. Mode 3 is RGB.
    std::vector<uint8_t> b(26, 0);
    ByteStoreU32Be(&b[0], 0x38425053);
    b[5] = 1;
    b[13] = (uint8_t)channels;
    ByteStoreU32Be(&b[14], dims.y);
    ByteStoreU32Be(&b[18], dims.x);
    b[23] = 8;
    b[25] = 3;
    // The 12 bytes are three section lengths at 26, 30 and 34, all 0. The other two, at 38, are
    // the compression: 0 for raw, 1 for packed.
    b.resize(26 + 12 + 2, 0);  // no colour data, resources or layers
    b[39] = rle ? 1 : 0;
    if (!rle) {
        // Channels are stored one after another as whole planes, not pixel by pixel.
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                b.push_back((uint8_t)(c * 50 + i));
        }
        return b;
    }
    // Each row as literals: one control byte and the row.
    for (uint32_t r = 0; r < channels * dims.y; ++r) {
        // The byte counts of all rows of all channels come before the first packed row, two bytes
        // each with the high one first. A row of 3 pixels counts 4.
        b.push_back(0);
        b.push_back((uint8_t)(dims.x + 1));
    }
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t y = 0; y < dims.y; ++y) {
            // A control byte below 128 is the number of literals less one, so 3 pixels are
            // announced by 2.
            b.push_back((uint8_t)(dims.x - 1));
            for (uint32_t x = 0; x < dims.x; ++x)
                b.push_back((uint8_t)(c * 50 + y * dims.x + x));
        }
    }
    return b;
}

TEST(ImgPsd, ChannelsChooseTheFormat) {
    struct Case {
        uint32_t channels;
        uint32_t format;
    };
    // GR_FORMATS stands for a refusal. Two channels are too few for RGB, while a fifth changes
    // nothing: the image stays ARGB with the fourth channel as alpha.
    const Case CASES[] = {{2, GR_FORMATS}, {3, GR_FMT_RGB_888}, {4, GR_FMT_ARGB_8888}, {5, GR_FMT_ARGB_8888}};
    for (bool rle : {false, true}) {
        for (const Case& c : CASES) {
            std::vector<uint8_t> b = Psd(c.channels, {3, 2}, rle);
            uint32_t format = GR_FORMATS, levels;
            Coord2u dims;
            uint32_t ok = ImgPsdDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels);
            ASSERT_EQ(ok != 0, c.format != GR_FORMATS) << c.channels;
            if (!ok)
                continue;
            EXPECT_EQ(format, c.format);
            TestImage image(format, dims, 1);
            ImgPsdDecode(b.data(), (uint32_t)b.size(), format, dims, 1, image.bits, nullptr);
            uint32_t pixel = ImgFmtGetBitCount(format) / 8;
            for (uint32_t i = 0; i < 6; ++i) {
                // The planes run red, green, blue, alpha, but a pixel in memory starts with blue.
                // Pixel 4 must therefore read 104, 54, 4 and, with alpha, 154.
                const uint8_t* p = image.bits[0] + i * pixel;
                EXPECT_EQ(p[2], i) << "red";
                EXPECT_EQ(p[1], 50 + i) << "green";
                EXPECT_EQ(p[0], 100 + i) << "blue";
                if (pixel == 4) {
                    EXPECT_EQ(p[3], 150 + i) << "alpha from the fourth channel";
                }
            }
        }
    }
}

TEST(ImgPsd, LengthsBeyondTheDataAreRefused) {
    struct Case {
        const char* what;
        bool rle;
        void (*edit)(std::vector<uint8_t>&);
    };
    // Offset 26 is the length of the colour data, 30 that of the resources, 39 the compression and
    // 41 the low byte of the first row's count. Adding 0xFFFFFFF0 to an offset in 32 bits would
    // wrap, 34 giving 18, so a length must be held against the bytes that are left. The raw case
    // needs 4 x 6 = 24 bytes and has 23.
    const Case CASES[] = {
        {"resources past the end", false, [](std::vector<uint8_t>& b) { ByteStoreU32Be(&b[30], 0xFFFFFFF0); }},
        {"colour data past the end", false, [](std::vector<uint8_t>& b) { ByteStoreU32Be(&b[26], 0x7FFFFFFF); }},
        {"compression 2", false, [](std::vector<uint8_t>& b) { b[39] = 2; }},
        {"raw channel short", false, [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"packed rows past the end", true, [](std::vector<uint8_t>& b) { b[41] = 0xF0; }},
    };
    for (const Case& c : CASES) {
        std::vector<uint8_t> b = Psd(4, {3, 2}, c.rle);
        c.edit(b);
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_FALSE(ImgPsdDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels)) << c.what;
    }
}

TEST(ImgPsd, PackedRowsStopAtTheirCountAndWidth) {
    // One channel of 4 x 1 (greyscale): a repeat of 129 (control 128) must
    // stop at the row's width; a row count of 2 stops after the first run.
    std::vector<uint8_t> b = Psd(3, {4, 1}, true);
    b[25] = 1;                                    // greyscale
    // Keeps the header, the section lengths and the compression, still 1, and drops the packed
    // rows so that the ones below take their place.
    b.resize(40);
    // The header still says three channels, so three counts of 2 come before three runs of two
    // bytes. A control byte from 128 up repeats 257 less its value: 128 gives 129 and 0xFE gives
    // 3. The grey image takes the first channel, so a 7 or 8 in the result would mean that reading
    // went on into the others.
    const uint8_t rows[] = {0, 2, 0, 2, 0, 2, 128, 9, 0xFE, 7, 0xFE, 8};
    b.insert(b.end(), rows, rows + sizeof(rows));
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(ImgPsdDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels));
    ASSERT_EQ(format, GR_FMT_L_8);
    TestImage image(format, dims, 1);
    ImgPsdDecode(b.data(), (uint32_t)b.size(), format, dims, 1, image.bits, nullptr);
    EXPECT_EQ(image.Level(0), (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST(ImgPsd, EncodesPlanarChannels) {
    std::mt19937 rng(4);
    for (uint32_t format : {GR_FMT_ARGB_8888, GR_FMT_RGB_888, GR_FMT_L_8, GR_FMT_P_8}) {
        TestImage image(format, {5, 3}, 1);
        image.Fill(rng);
        if (image.palette) {
            for (uint32_t i = 0; i < 256; ++i)
                image.palette[i] = 0xFF000000 | (uint32_t)rng();
        }
        TArray<uint8_t> out;
        ASSERT_TRUE(ImgPsdEncode(image.bits, image.palette, format, image.dims, 1, &out));
        uint32_t pixel = ImgFmtGetBitCount(format) / 8;
        // 15 pixels stored raw after 40 bytes of header, section lengths and compression. A
        // palette adds 256 x 3 bytes of colour data.
        EXPECT_EQ(out.Count(), 15u * pixel + 40 + (image.palette ? 768 : 0));
        // One channel for each byte of a pixel, so a paletted image has one.
        EXPECT_EQ(out.Ptr()[13], pixel) << "channels";
        uint32_t f, levels;
        Coord2u dims;
        ASSERT_TRUE(ImgPsdDetect(out.Ptr(), out.Count(), &f, &dims, &levels));
        EXPECT_EQ(f, format);
        TestImage back(f, dims, 1);
        ImgPsdDecode(out.Ptr(), out.Count(), f, dims, 1, back.bits, back.palette);
        EXPECT_EQ(back.Level(0), image.Level(0)) << format;
    }
}

// A TGA header followed by `rest`.
std::vector<uint8_t> Tga(uint8_t type, uint8_t depth, uint8_t descriptor, Coord2u dims,
                         const std::vector<uint8_t>& rest, uint8_t mapType = 0, uint16_t mapLength = 0,
                         uint8_t mapBits = 0) {
    // TGA numbers are little-endian. The id length at 0, the map's first entry at 3 and the origin
    // at 8 stay 0, so `rest` starts at byte 18 with the colour map, if there is one, and then the
    // pixels.
    std::vector<uint8_t> b(18, 0);
    b[1] = mapType;
    b[2] = type;
    ByteStoreU16(&b[5], mapLength);
    b[7] = mapBits;
    ByteStoreU16(&b[12], (uint16_t)dims.x);
    ByteStoreU16(&b[14], (uint16_t)dims.y);
    b[16] = depth;
    b[17] = descriptor;
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// An empty result means that the detector refused the file, and `formatOut` and `palette` then
// keep their old values. `palette` also stays as it was when the format has none.
std::vector<uint8_t> DecodeTga(const std::vector<uint8_t>& b, uint32_t* formatOut = nullptr,
                               std::vector<uint32_t>* palette = nullptr) {
    uint32_t format, levels;
    Coord2u dims;
    if (!ImgTgaDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels))
        return {};
    TestImage image(format, dims, 1);
    ImgTgaDecode(b.data(), (uint32_t)b.size(), format, dims, 1, image.bits, image.palette);
    if (formatOut)
        *formatOut = format;
    if (palette && image.palette)
        palette->assign(image.palette, image.palette + 256);
    return image.Level(0);
}

TEST(ImgTga, OrientationAndColourMaps) {
    // Greyscale 2 x 2, stored 1 2 / 3 4.
    const std::vector<uint8_t> stored = {1, 2, 3, 4};
    // Descriptor bit 0x20 says that the first stored row is the top one, 0x10 that the first
    // stored pixel is the rightmost. With neither, the decoder has to swap the rows; with both, it
    // mirrors each row.
    EXPECT_EQ(DecodeTga(Tga(3, 8, 0x00, {2, 2}, stored)), (std::vector<uint8_t>{3, 4, 1, 2})) << "bottom-left";
    EXPECT_EQ(DecodeTga(Tga(3, 8, 0x20, {2, 2}, stored)), (std::vector<uint8_t>{1, 2, 3, 4})) << "top-left";
    EXPECT_EQ(DecodeTga(Tga(3, 8, 0x30, {2, 2}, stored)), (std::vector<uint8_t>{2, 1, 4, 3})) << "top-right";

    // True colour after a colour map of two 24-bit entries.
    std::vector<uint8_t> rest = {9, 9, 9, 8, 8, 8, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(DecodeTga(Tga(2, 24, 0x20, {2, 1}, rest, 1, 2, 24)),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));

    // A colour map of 15-bit entries starting at entry 1.
    std::vector<uint8_t> mapped = {0xFF, 0x7F, 0x1F, 0x00, 1, 2};
    std::vector<uint8_t> b = Tga(1, 8, 0x20, {2, 1}, mapped, 1, 2, 15);
    // Shifts the two entries to 1 and 2. Entries 0 and 3, which the map does not cover, must come
    // out as opaque black.
    ByteStoreU16(&b[3], 1);
    std::vector<uint32_t> palette;
    uint32_t format;
    EXPECT_EQ(DecodeTga(b, &format, &palette), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(format, GR_FMT_P_8);
    EXPECT_EQ(palette[0], 0xFF000000u);
    EXPECT_EQ(palette[1], 0xFFFFFFFFu);
    EXPECT_EQ(palette[2], 0xFF0000FFu);
    EXPECT_EQ(palette[3], 0xFF000000u);
}

// Type 11 is run-length greyscale. A packet byte holds the length less one in its low seven bits,
// with 0x80 set for a run: 0xFF repeats a pixel 128 times, 0x02 copies 3 pixels.
TEST(ImgTga, RunsStopAtTheImageEndAndTheData) {
    // A run of 128 on a 2 x 2 image, then nothing.
    EXPECT_EQ(DecodeTga(Tga(11, 8, 0x20, {2, 2}, {0xFF, 7})), (std::vector<uint8_t>{7, 7, 7, 7}));
    // A raw packet of 3 with only 2 bytes held: the rest reads as 0.
    EXPECT_EQ(DecodeTga(Tga(11, 8, 0x20, {2, 2}, {0x02, 5, 6})), (std::vector<uint8_t>{5, 6, 0, 0}));
    // The footer's offsets end the data: the run's value past them reads 0.
    std::vector<uint8_t> rest = {0x83, 7, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> b = Tga(11, 8, 0x20, {2, 2}, rest);
    // The header fills bytes 0 to 17, so the packet byte 0x83 is at 18 and the value 7 at 19. Data
    // ending at 19 keeps the length of 4 but loses the value.
    uint32_t ext = 19;
    // The footer is two 4-byte offsets and an 18-byte signature, the last byte of which is the
    // zero that ends the text.
    b.resize(b.size() + 26, 0);
    ByteStoreU32(&b[b.size() - 26], ext);
    std::memcpy(&b[b.size() - 18], "TRUEVISION-XFILE.", 18);
    EXPECT_EQ(DecodeTga(b), (std::vector<uint8_t>{0, 0, 0, 0})) << "the extension area starts at the run's value";
}

TEST(ImgTga, DetectorRefusesWhatItCannotRead) {
    std::vector<uint8_t> four = {1, 2, 3, 4};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool accepted;
    };
    // Correct but for its footer: offset 5 points into the 18-byte header.
    std::vector<uint8_t> footerInside = Tga(3, 8, 0, {2, 2}, four);
    footerInside.resize(footerInside.size() + 26, 0);
    ByteStoreU32(&footerInside[footerInside.size() - 26], 5);
    std::memcpy(&footerInside[footerInside.size() - 18], "TRUEVISION-XFILE.", 18);
    // 2 x 3 grey pixels need 6 bytes and find 4. Descriptor 2 claims two alpha bits, for which a
    // 24-bit pixel has no room. The map of 257 entries comes with all its 771 bytes and a pixel,
    // so its length alone is the reason to refuse it.
    const Case CASES[] = {
        {"good", Tga(3, 8, 0, {2, 2}, four), true},
        {"width 0", Tga(3, 8, 0, {0, 2}, four), false},
        {"short pixels", Tga(3, 8, 0, {2, 3}, four), false},
        {"alpha bits above the depth", Tga(2, 24, 2, {1, 1}, {1, 2, 3}), false},
        {"mapped without a map", Tga(1, 8, 0, {2, 2}, four), false},
        {"map past 256", Tga(1, 8, 0, {1, 1}, std::vector<uint8_t>(3 * 257 + 1), 1, 257, 24), false},
        {"depth 12", Tga(2, 12, 0, {1, 1}, four), false},
        {"footer offset inside the header", footerInside, false},
    };
    for (const Case& c : CASES) {
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgTgaDetect(c.file.data(), (uint32_t)c.file.size(), &format, &dims, &levels) != 0, c.accepted)
            << c.what;
    }
}

// A packet covers at most 128 pixels with a header and one pixel: fewer
// bytes than that claim a size they cannot fill, and are refused before any
// allocation. Bytes are counted to the file's end, a footer's included.
TEST(ImgTga, RunLengthSizesTheBytesCannotFillAreRefused) {
    struct Case {
        const char* what;
        uint32_t depth;
        Coord2u dims;
        size_t data;
        bool accepted;
    };
    // 256 grey pixels take two packets of 2 bytes, 128 pixels of 32 bits one packet of 1 + 4. The
    // largest side needs 16384 x 16384 / 128 = 2097152 packets, so 4194304 bytes, which the last
    // case just reaches.
    const Case CASES[] = {
        {"two packets for 256 grey pixels", 8, {256, 1}, 4, true},
        {"a byte short", 8, {256, 1}, 3, false},
        {"one packet of 32-bit pixels", 32, {128, 1}, 5, true},
        {"its pixel cut", 32, {128, 1}, 4, false},
        {"the largest side from a few bytes", 8, {16384, 16384}, 64, false},
        {"as many bytes as packets need", 8, {16384, 16384}, 4194304, true},
    };
    for (const Case& c : CASES) {
        // Type 10 is run-length true colour, and descriptor 8 states the eight alpha bits of a
        // 32-bit pixel.
        const std::vector<uint8_t> b = Tga(10 + (c.depth == 8 ? 1 : 0), c.depth, c.depth == 32 ? 8 : 0, c.dims,
                                           std::vector<uint8_t>(c.data, 0xFF));
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgTgaDetect(b.data(), (uint32_t)b.size(), &format, &dims, &levels) != 0, c.accepted) << c.what;
    }
}

TEST(ImgTga, EncoderPacketsAndRoundTrips) {
    std::vector<uint8_t> same(300 * 3, 0x42);
    std::vector<uint8_t> out(2000);
    // 300 pixels split into runs of 128, 128 and 44, each a packet byte and one 3-byte pixel. That
    // makes 12 bytes with packets at 0, 4 and 8, the last holding 44 - 1 = 43.
    size_t n = ImgTgaRleEncode(same.data(), 300, 3, out.data(), out.size());
    ASSERT_EQ(n, 12u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[8], 0x80 + 43);

    std::mt19937 rng(9);
    for (uint32_t format : {GR_FMT_ARGB_8888, GR_FMT_ARGB_1555, GR_FMT_RGB_888, GR_FMT_RGB_555, GR_FMT_L_8,
                            GR_FMT_A_8, GR_FMT_P_8}) {
        TestImage image(format, {7, 3}, 1);
        image.Fill(rng);
        // The second half stays random, which leaves pixels for raw packets as well.
        std::memset(image.bits[0], image.bits[0][0], image.Size(0) / 2);  // some runs
        if (image.palette) {
            // Odd entries are opaque and even ones keep a random alpha. Whole entries are compared
            // at the end, so the colour map has to carry the alpha.
            for (uint32_t i = 0; i < 256; ++i)
                image.palette[i] = (uint32_t)rng() | (i & 1 ? 0xFF000000 : 0);
        }
        TArray<uint8_t> file;
        ASSERT_TRUE(ImgTgaEncode(image.bits, image.palette, format, image.dims, 1, &file));
        EXPECT_EQ(std::memcmp(file.Ptr() + file.Count() - 18, "TRUEVISION-XFILE.", 18), 0);
        std::vector<uint32_t> palette;
        // Stays at GR_FORMATS if the detector refuses the file, so that the format check below
        // fails.
        uint32_t back = GR_FORMATS;
        std::vector<uint8_t> pixels = DecodeTga(std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()), &back,
                                                &palette);
        // L_8 and A_8 have pixels of one size, and so do the two 16-bit formats, so the file has
        // to tell them apart by more than its depth.
        EXPECT_EQ(back, format);
        if (format == GR_FMT_RGB_555) {
            // The top bit of each pixel is not part of the format.
            for (size_t i = 1; i < pixels.size(); i += 2) {
                // Bit 15 is the top of every second byte. It is cleared on both sides, so that the
                // comparison covers the fifteen colour bits.
                pixels[i] &= 0x7F;
                image.bits[0][i] &= 0x7F;
            }
        }
        EXPECT_EQ(pixels, image.Level(0)) << format;
        if (image.palette) {
            EXPECT_EQ(palette, std::vector<uint32_t>(image.palette, image.palette + 256));
        }
    }
}

}  // namespace
