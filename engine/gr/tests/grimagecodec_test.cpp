// The image API over every codec: the decoders' order, the encoders by name,
// paletted files handed over without their palette, and cube maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Round-trips seeded random images through memory: an encoder picked by name writes them, the
// detectors read them back, and format, level count and pixels are compared. Picture supplies the
// source pixels and frees them when it leaves scope. What a decode hands out belongs to the test,
// which releases a single image with GrImageFree and a cube with MemFree. The cube file is
// assembled by hand from a written single DDS, and the last test decodes files piped in from a
// Python writer.
struct Picture {
    uint32_t* palette = nullptr;  // before the bits, which fill it
    uint8_t** bits;
    uint32_t format;
    Coord2u dims;
    // The fixed seed makes a failing byte repeat on the next run. Palette entries get alpha 255,
    // so a test that wants a translucent entry has to set one itself.
    Picture(uint32_t f, Coord2u d, uint32_t seed, uint32_t levels = 1)
        : bits(GrImageAlloc(f, &d, levels, &palette)), format(f), dims(d) {
        std::mt19937 rng(seed);
        for (uint32_t level = 0; level < levels; ++level) {
            for (uint64_t i = 0; i < ImgCalcLevelSize(format, dims, level); ++i)
                bits[level][i] = (uint8_t)rng();
        }
        if (palette) {
            for (uint32_t i = 0; i < 256; ++i)
                palette[i] = 0xFF000000 | (uint32_t)rng();
        }
    }
    // Frees through the one pointer it holds, so a Picture must not be copied: both copies would
    // free the same bits.
    ~Picture() { GrImageFree(bits); }
};

TEST(GrImageCodecs, EveryEncoderByNameAndBackThroughTheDetectors) {
    // Names come as a bare extension, a file name or a path, in mixed case, and must still find
    // their encoder.
    const struct {
        const char16_t* name;
        uint32_t format;
        uint32_t levels;
        const char* magic;
    } cases[] = {
        {u"shot.BMP", GR_FMT_RGB_888, 1, "BM"},     {u"rle", GR_FMT_P_8, 1, "BM"},
        {u"dds", GR_FMT_DXT5, 3, "DDS "},           {u"a/b.Dcx", GR_FMT_RGB_888, 2, "\xB1\x68\xDE\x3A"},
        {u"x.pcx", GR_FMT_L_8, 1, "\x0A\x05"},       {u"psd", GR_FMT_ARGB_8888, 1, "8BPS"},
        {u"y.tga", GR_FMT_ARGB_1555, 1, ""},
    };
    for (const auto& c : cases) {
        Picture image(c.format, {16, 8}, 7, c.levels);
        TArray<uint8_t> out;
        ASSERT_TRUE(GrImageWriteMemory(&out, c.name, image.bits, image.palette, c.format, &image.dims, c.levels))
            << c.format;
        EXPECT_EQ(std::memcmp(out.Ptr(), c.magic, std::strlen(c.magic)), 0) << c.format;
        uint8_t** bits = nullptr;
        uint32_t* palette = nullptr;
        // GR_FORMATS and 0 are not among the expected answers, so a decoder that succeeds without
        // filling them in fails the checks below.
        uint32_t format = GR_FORMATS, levels = 0;
        Coord2u dims = {};
        ASSERT_TRUE(GrImageDecode(out.Count(), out.Ptr(), &bits, &palette, &format, &dims, &levels)) << c.format;
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(dims.x, 16u);
        for (uint32_t level = 0; level < levels; ++level) {
            EXPECT_EQ(std::memcmp(bits[level], image.bits[level], (size_t)ImgCalcLevelSize(format, dims, level)), 0)
                << c.format << " level " << level;
        }
        GrImageFree(bits);
    }
    // RAW has no detector; "jpg" writes a JPEG only from "XRGB 8888".
    Picture xrgb(GR_FMT_XRGB_8888, {16, 8}, 8);
    TArray<uint8_t> out;
    ASSERT_TRUE(GrImageWriteMemory(&out, u"RAW", xrgb.bits, nullptr, GR_FMT_XRGB_8888, &xrgb.dims, 1));
    // 16 x 8 pixels of 4 bytes make 512, so the output is the pixels with no header around them.
    EXPECT_EQ(out.Count(), 16u * 8 * 4);
    EXPECT_FALSE(GrImageDecode(out.Count(), out.Ptr(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(GrImageWriteMemory(&out, u"shot.JPG", xrgb.bits, nullptr, GR_FMT_XRGB_8888, &xrgb.dims, 1));
    // A JPEG starts with the bytes FF D8, which a little-endian load reads as 0xD8FF. Finding them
    // at the start also shows that the writer replaced the RAW bytes left in the array.
    EXPECT_EQ(ByteLoadU16(out.Ptr()), 0xD8FF);
    EXPECT_FALSE(GrImageWriteMemory(&out, u"jpg", xrgb.bits, nullptr, GR_FMT_ARGB_8888, &xrgb.dims, 1));
    EXPECT_FALSE(GrImageWriteMemory(&out, u"png", xrgb.bits, nullptr, GR_FMT_XRGB_8888, &xrgb.dims, 1));
}

TEST(GrImageCodecs, PalettedFilesWithoutTheirPalette) {
    for (bool alpha : {false, true}) {
        Picture image(GR_FMT_P_8, {6, 3}, 9);
        if (alpha)
            image.palette[200] &= 0x7FFFFFFF;
        TArray<uint8_t> out;
        // TGA keeps palette alpha; BMP drops it, so always answers RGB 888.
        ASSERT_TRUE(GrImageWriteMemory(&out, u"tga", image.bits, image.palette, GR_FMT_P_8, &image.dims, 1));
        uint8_t** bits = nullptr;
        uint32_t format = GR_FORMATS;
        Coord2u dims;
        // With no place to put a palette, the decoder must turn the indices into colours. One
        // entry with alpha 127 in place of 255 is enough to make the answer ARGB 8888.
        ASSERT_TRUE(GrImageDecode(out.Count(), out.Ptr(), &bits, nullptr, &format, &dims, nullptr));
        EXPECT_EQ(format, alpha ? GR_FMT_ARGB_8888 : GR_FMT_RGB_888);
        GrImageFree(bits);
        uint32_t* palette = nullptr;
        // The same bytes decoded with a palette pointer stay P 8, and entry 200 comes back with
        // its alpha intact.
        ASSERT_TRUE(GrImageDecode(out.Count(), out.Ptr(), &bits, &palette, &format, &dims, nullptr));
        EXPECT_EQ(format, GR_FMT_P_8);
        EXPECT_EQ(palette[200], image.palette[200]);
        GrImageFree(bits);
    }
}

TEST(GrImageCodecs, TallPalettedFileWithoutItsPalette) {
    // A side above 4096 has a chain longer than one blit takes; only the
    // level the file holds is converted.
    Picture image(GR_FMT_P_8, {2, 8200}, 11);
    TArray<uint8_t> out;
    ASSERT_TRUE(GrImageWriteMemory(&out, u"pcx", image.bits, image.palette, GR_FMT_P_8, &image.dims, 1));
    uint8_t** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims;
    ASSERT_TRUE(GrImageDecode(out.Count(), out.Ptr(), &bits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, GR_FMT_RGB_888);
    EXPECT_EQ(levels, 1u);
    // The first two pixels and the last one: 2 x 8200 gives 16400 pixels, so the last index is
    // 16399.
    for (uint32_t i : {0u, 1u, 16399u}) {
        uint32_t c = image.palette[image.bits[0][i]];
        // The three bytes are joined lowest first, which gives the palette's colour without its
        // alpha byte.
        EXPECT_EQ(bits[0][3 * i] | bits[0][3 * i + 1] << 8 | bits[0][3 * i + 2] << 16, (int)(c & 0xFFFFFF)) << i;
    }
    GrImageFree(bits);
}

TEST(GrImageCodecs, CubeMaps) {
    // Four levels are the full chain of an 8 x 8 image: 256 + 64 + 16 + 4 = 340 bytes a face.
    Picture face(GR_FMT_ARGB_8888, {8, 8}, 10, 4);
    TArray<uint8_t> one;
    ASSERT_TRUE(GrImageWriteMemory(&one, u"dds", face.bits, nullptr, GR_FMT_ARGB_8888, &face.dims, 4));
    // Not a cube.
    uint8_t*** faces = nullptr;
    EXPECT_FALSE(GrImageDecodeCube(one.Count(), one.Ptr(), &faces, nullptr, nullptr, nullptr));
    EXPECT_EQ(faces, nullptr);
    // Six chains, face f's bytes all f + 1 plus the first face's pattern.
    std::vector<uint8_t> cube(one.Ptr(), one.Ptr() + one.Count());
    // Offset 112 is the second caps field of a DDS file: 0x200 marks a cube map and 0xFC00 its six
    // faces.
    ByteStoreU32(&cube[112], 0xFE00);
    // A DDS file has 4 bytes of magic and a 124-byte header before the pixels.
    size_t chain = one.Count() - 128;
    // Starts at 1 because the copied file already holds face 0. Adding f wraps at 256, so a byte
    // 0xFF of face 0 is 0x00 in face 1; the comparison below casts to wrap the same way.
    for (uint8_t f = 1; f < 6; ++f) {
        for (size_t i = 0; i < chain; ++i)
            cube.push_back((uint8_t)(one.Ptr()[128 + i] + f));
    }
    uint32_t format = 0, levels = 0;
    Coord2u dims;
    ASSERT_TRUE(GrImageDecodeCube((uint32_t)cube.size(), cube.data(), &faces, &format, &dims, &levels));
    EXPECT_EQ(format, GR_FMT_ARGB_8888);
    EXPECT_EQ(levels, 4u);
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t level = 0; level < 4; ++level) {
            size_t size = (size_t)ImgCalcLevelSize(format, dims, level);
            for (size_t i = 0; i < size; ++i) {
                if (faces[f][level][i] != (uint8_t)(face.bits[level][i] + f)) {
                    ADD_FAILURE() << "face " << f << " level " << level << " byte " << i;
                    // Leaves just the byte loop, so a wrong level reports its first bad byte and
                    // the other levels are still checked.
                    break;
                }
            }
        }
    }
    MemFree(faces);
    // One byte short of six chains: as many levels as all six hold.
    cube.pop_back();
    // The last face now has 3 of the 4 bytes of its 1 x 1 level, so that level is dropped from all
    // six faces. Passing no faces pointer asks for the description alone.
    ASSERT_TRUE(GrImageDecodeCube((uint32_t)cube.size(), cube.data(), nullptr, &format, &dims, &levels));
    EXPECT_EQ(levels, 3u);
    // And no cube through the plain decoder's route for a non-DDS file.
    EXPECT_FALSE(GrImageDecodeCube(4, "BM\0\0", &faces, &format, &dims, &levels));
    // The successful call before left ARGB 8888 here, so this value was written by the refused
    // one.
    EXPECT_EQ(format, GR_FORMATS);
}

}  // namespace

namespace {

// The local world's DDS files, from its own writer, read as the client
// reads them.
std::vector<uint8_t> WorldFile(const char* writer) {
    // The writer's name is pasted into the Python source and must be a function that runs without
    // arguments. Output goes through stdout.buffer because text output could alter the bytes.
    std::string line = std::string(TQ_GR_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + TQ_GR_TOOLS +
                       "'); from worldlib import ddswriter; sys.stdout.buffer.write(ddswriter." + writer + "())\"";
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    // A Python error shows up here with its command line; whatever was read before it is still
    // returned.
    EXPECT_EQ(pclose(pipe), 0) << line;
    return out;
}

TEST(GrImageCodecs, TheWorldsDdsFilesRead) {
    std::vector<uint8_t> sky = WorldFile("sky_cube");
    uint8_t*** faces = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims;
    ASSERT_TRUE(GrImageDecodeCube((uint32_t)sky.size(), sky.data(), &faces, &format, &dims, &levels));
    EXPECT_EQ(format, GR_FMT_XRGB_8888);
    EXPECT_EQ(dims.x, 32u);
    // Sides 32, 16, 8, 4, 2 and 1: the chain runs down to a single pixel.
    EXPECT_EQ(levels, 6u);
    // The face above is the sky's one colour, at every level.
    for (uint32_t level = 0; level < levels; ++level)
        EXPECT_EQ(ByteLoadU32(faces[2][level]) & 0xFFFFFF, 0x1E3C82u) << level;
    MemFree(faces);

    std::vector<uint8_t> cobble = WorldFile("cobble_texture");
    uint8_t** bits = nullptr;
    ASSERT_TRUE(GrImageDecode((uint32_t)cobble.size(), cobble.data(), &bits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, GR_FMT_DXT1);
    EXPECT_EQ(dims.x, 64u);
    EXPECT_EQ(levels, 7u);
    GrImageFree(bits);
}

}  // namespace
