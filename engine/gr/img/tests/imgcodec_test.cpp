// The file codecs against files that ImageMagick, Pillow and netpbm write and
// read.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/imgpcx.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgtga.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

using DetectFn = uint32_t (*)(const void*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using DecodeFn = uint32_t (*)(const void*, uint32_t, uint32_t, Coord2u, uint32_t, uint8_t* const*, uint32_t*);
using EncodeFn = uint32_t (*)(uint8_t* const*, const uint32_t*, uint32_t, Coord2u, uint32_t, TArray<uint8_t>*);

// Drops the kind result so that the DDS detector fits DetectFn. The cube case needs the kind and
// calls ImgDdsDetect itself.
uint32_t DdsDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    return ImgDdsDetect(data, bytes, format, dims, levels, nullptr);
}

struct Codec {
    const char* name;
    DetectFn detect;
    DecodeFn decode;
};

// The image API's order after ATEX.
const Codec CODECS[] = {
    {"dds", DdsDetect, ImgDdsDecode},    {"bmp", ImgBmpDetect, ImgBmpDecode}, {"dcx", ImgDcxDetect, ImgDcxDecode},
    {"pcx", ImgPcxDetect, ImgPcxDecode}, {"psd", ImgPsdDetect, ImgPsdDecode}, {"tga", ImgTgaDetect, ImgTgaDecode},
};

// A decoded file, freed with the test.
struct Decoded {
    // Stays null when no detector accepts the file, which is how Decode tells failure.
    const Codec* codec = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    uint8_t** bits = nullptr;
    uint32_t* palette = nullptr;
    // The palette comes from the same ImgMemAlloc call as the bits and is not freed separately. A
    // copy of this struct would free the bits twice, so it is handed around by pointer.
    ~Decoded() { MemFree(bits); }
};

bool Decode(const std::vector<uint8_t>& file, Decoded* d) {
    // The first detector that accepts wins, so the order of CODECS decides. TGA files have no
    // signature at their start, which makes an early place in the table risky for that detector.
    for (const Codec& c : CODECS) {
        if (c.detect(file.data(), (uint32_t)file.size(), &d->format, &d->dims, &d->levels)) {
            d->codec = &c;
            break;
        }
    }
    // Runs before the allocation and takes the level count by address, so the decoder below gets
    // the count as this check leaves it.
    if (!d->codec || !ImgCalcCheckFileSize(d->dims, &d->levels))
        return false;
    d->bits = ImgMemAlloc(d->format, d->dims, 0, &d->palette);
    d->codec->decode(file.data(), (uint32_t)file.size(), d->format, d->dims, d->levels, d->bits, d->palette);
    return true;
}

bool HasAlpha(uint32_t format) {
    return ImgFmtClassify(format) & IMG_FMT_ALPHA;
}

TEST(ImgCodecTools, FilesTheToolsWriteDecodeToTheirPixels) {
    ScratchDir dir;
    ASSERT_EQ(RunShell(Oracle() + " make " + dir.path.string()), 0);
    // Both temporary vectors live until the end of the full expression, and the string copies the
    // bytes, so the pointer stays valid long enough.
    std::istringstream manifest(std::string((const char*)ReadBytes(dir / "manifest").data(),
                                            ReadBytes(dir / "manifest").size()));
    std::string name, file, raw;
    uint32_t width, height, bits, tol;
    int cases = 0;
    // Each case is seven fields split at white space, so names and paths can't contain spaces. The
    // paths are used as they stand, not joined to dir. A malformed field ends the loop quietly;
    // the count after the loop catches that.
    while (manifest >> name >> file >> width >> height >> raw >> bits >> tol) {
        ++cases;
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = ReadBytes(file), expected = ReadBytes(raw);
        uint32_t level = 0;
        // A name ending in "@2" compares mip level 2 of the file; a name without "@" compares
        // level 0.
        if (size_t at = name.find('@'); at != std::string::npos)
            level = (uint32_t)std::stoul(name.substr(at + 1));
        // Cube maps have their own allocator and decoder and skip the generic path below. The
        // asserts come before the allocation, so leaving the test early there leaks nothing.
        if (name == "cube") {
            uint32_t format, levels, kind;
            Coord2u dims;
            ASSERT_TRUE(ImgDdsDetect(bytes.data(), (uint32_t)bytes.size(), &format, &dims, &levels, &kind));
            ASSERT_EQ(kind, IMG_DDS_KIND_CUBE);
            ASSERT_EQ(dims.x, width);
            uint8_t*** faces = ImgMemAllocCube(format, dims, levels);
            ImgDdsDecodeCube(bytes.data(), (uint32_t)bytes.size(), format, dims, levels, faces);
            for (uint32_t face = 0; face < 6; ++face) {
                // The expected file holds six RGBA images back to back. With 64 x 64 faces, face 2
                // would start at 2 * 64 * 64 * 4 = 32768.
                EXPECT_EQ(CountMismatches(AsArgb(faces[face], nullptr, format, dims, 0),
                                          expected.data() + face * dims.x * dims.y * 4, bits, tol, true,
                                          name + " face " + std::to_string(face)),
                          0u);
            }
            MemFree(faces);
            continue;
        }
        Decoded d;
        ASSERT_TRUE(Decode(bytes, &d)) << "not recognised";
        // Has to hold before AsArgb indexes the level pointers with this level.
        ASSERT_LT(level, d.levels);
        // The manifest gives the size of the compared level, not of the whole image.
        Coord2u dims = ImgCalcLevelDims(d.dims, level);
        ASSERT_EQ(dims.x, width);
        ASSERT_EQ(dims.y, height);
        // Takes the full d.dims, since AsArgb works out the level's size itself; passing dims
        // would shrink it twice.
        EXPECT_EQ(CountMismatches(AsArgb(d.bits, d.palette, d.format, d.dims, level), expected.data(), bits, tol,
                                  HasAlpha(d.format), name + " as " + d.codec->name),
                  0u);
    }
    // Fails when the manifest is cut short or the oracle makes fewer cases, which the loop alone
    // would let pass.
    EXPECT_GE(cases, 38);
}

struct EncodeCase {
    const char* ext;
    EncodeFn encode;
    uint32_t format;
    uint32_t bits;  // precision compared
    uint32_t tol;
    // Readers; ":colour" compares colour only (ImageMagick takes no alpha
    // from a PSD without layers, Pillow none from 16-bit TGA). ImageMagick reads TGA rows of a bottom-left
    // origin top-first, against Pillow, netpbm and the format's description,
    // so TGA goes to those two.
    const char* tools;
};

// Runs of equal pixels beside noise, so that the run-length coders pack some.
void FillImage(TestImage& image, std::mt19937& rng) {
    image.Fill(rng);
    // Formats below 8 bits a pixel come out as 0 here and keep their plain random fill, since
    // single pixels can't be copied by whole bytes.
    size_t pixel = ImgFmtGetBitCount(image.format) / 8;
    if (!pixel)
        return;
    for (uint32_t y = 0; y < image.dims.y; y += 2) {
        uint8_t* row = image.bits[0] + (size_t)y * image.dims.x * pixel;
        // On even rows pixel 0 is repeated over the rest of the left half: at width 14, pixels 1
        // to 6 copy it, which makes a run of at least 7 before the noise. Odd rows stay noise
        // throughout.
        for (uint32_t x = 1; x < image.dims.x / 2; ++x)
            std::memcpy(row + x * pixel, row, pixel);
    }
    if (image.palette) {
        for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i)
            image.palette[i] |= 0xFF000000;
    }
}

TEST(ImgCodecTools, FilesWeWriteOpenInTheToolsWithTheSamePixels) {
    const EncodeCase CASES[] = {
        {"bmp", ImgBmpEncode, GR_FMT_XRGB_8888, 8, 0, "magick pil netpbm"},
        {"bmp", ImgBmpEncode, GR_FMT_RGB_888, 8, 0, "magick pil netpbm"},
        {"bmp", ImgBmpEncode, GR_FMT_RGB_565, 8, 4, "magick pil"},
        {"bmp", ImgBmpEncode, GR_FMT_RGB_555, 8, 4, "magick pil netpbm"},
        {"bmp", ImgBmpEncode, GR_FMT_P_8, 8, 0, "magick pil netpbm"},
        {"bmp", ImgBmpEncodeRle, GR_FMT_P_8, 8, 0, "magick pil"},
        {"dds", ImgDdsEncode, GR_FMT_ARGB_8888, 8, 0, "magick pil"},
        {"dds", ImgDdsEncode, GR_FMT_XRGB_8888, 8, 0, "magick"},
        {"dds", ImgDdsEncode, GR_FMT_RGB_565, 8, 4, "magick"},
        {"dds", ImgDdsEncode, GR_FMT_DXT1, 8, 8, "magick pil"},
        {"dds", ImgDdsEncode, GR_FMT_DXT3, 8, 8, "magick pil"},
        {"dds", ImgDdsEncode, GR_FMT_DXT5, 8, 8, "magick pil"},
        {"pcx", ImgPcxEncode, GR_FMT_RGB_888, 8, 0, "magick pil netpbm"},
        {"pcx", ImgPcxEncode, GR_FMT_P_8, 8, 0, "magick pil netpbm"},
        {"pcx", ImgPcxEncode, GR_FMT_L_8, 8, 0, "magick pil netpbm"},
        {"dcx", ImgDcxEncode, GR_FMT_RGB_888, 8, 0, "magick pil"},
        {"psd", ImgPsdEncode, GR_FMT_ARGB_8888, 8, 0, "magick:colour pil"},
        {"psd", ImgPsdEncode, GR_FMT_RGB_888, 8, 0, "magick pil"},
        {"psd", ImgPsdEncode, GR_FMT_L_8, 8, 0, "magick pil"},
        {"psd", ImgPsdEncode, GR_FMT_P_8, 8, 0, "pil"},
        {"tga", ImgTgaEncode, GR_FMT_ARGB_8888, 8, 0, "pil"},
        {"tga", ImgTgaEncode, GR_FMT_ARGB_1555, 8, 4, "pil:colour"},
        {"tga", ImgTgaEncode, GR_FMT_RGB_888, 8, 0, "pil netpbm"},
        {"tga", ImgTgaEncode, GR_FMT_RGB_555, 8, 4, "pil netpbm"},
        {"tga", ImgTgaEncode, GR_FMT_L_8, 8, 0, "pil netpbm"},
        {"tga", ImgTgaEncode, GR_FMT_P_8, 8, 0, "pil netpbm"},
    };
    ScratchDir dir;
    std::mt19937 rng(46);
    int n = 0;
    // Every file is written first, then read by the tools in one start.
    struct Written {
        // Points into CASES, which lives as long as the test body.
        const EncodeCase* c;
        std::string file;
        Coord2u dims;
        // The source pixels, converted while the image still exists; it is gone when the tools'
        // answers are compared.
        std::vector<uint32_t> mine;
        std::vector<std::pair<std::string, bool>> tools;  // {tool, colour only}
    };
    std::vector<Written> written;
    std::vector<std::pair<std::string, std::string>> reads;
    for (const EncodeCase& c : CASES) {
        bool block = ImgFmtClassify(c.format) & IMG_FMT_COMPRESSED;
        // Block formats get whole 4 x 4 blocks. The others get a width of 14, which leaves row
        // ends uneven: 14 * 3 = 42 bytes is padded to 44 in a BMP, so padding errors show.
        TestImage image(c.format, block ? Coord2u{16, 8} : Coord2u{14, 6}, 1);
        FillImage(image, rng);
        if (block) {
            // Blocks of the encoder, so that every block is one a tool reads
            // the same way.
            TestImage argb(GR_FMT_ARGB_8888, image.dims, 1);
            argb.Fill(rng);
            // Replaces what FillImage put in the bits with encoded blocks.
            ImgBltImage(image.bits, nullptr, c.format, nullptr, argb.bits, nullptr, GR_FMT_ARGB_8888, nullptr,
                        image.dims, 1, 0, nullptr);
        }
        TArray<uint8_t> out;
        ASSERT_EQ(c.encode(image.bits, image.palette, c.format, image.dims, 1, &out), 1u) << c.ext << c.format;
        // The number keeps names unique where cases share an extension. The tools' answers are
        // named after the file, as in case0.bmp.magick, so equal names would overwrite each other.
        std::string file = dir / ("case" + std::to_string(n++) + "." + c.ext);
        WriteBytes(file, out.Ptr(), out.Count());
        // The reference comes from the stored format, not from the ARGB noise behind the blocks,
        // so loss in the block encoder doesn't count against the file codec.
        Written w = {&c, file, image.dims, AsArgb(image.bits, image.palette, c.format, image.dims, 0), {}};
        std::istringstream tools(c.tools);
        for (std::string tool; tools >> tool;) {
            bool colourOnly = tool.ends_with(":colour");
            // Cuts the 7 characters of ":colour", so "magick:colour" becomes "magick", the name
            // the oracle is given.
            if (colourOnly)
                tool.resize(tool.size() - 7);
            w.tools.emplace_back(tool, colourOnly);
            reads.emplace_back(tool, file);
        }
        written.push_back(std::move(w));
    }
    // Only an expectation, so the files that were read are still compared. A missing answer comes
    // back as 0 x 0 and stops the test at the width check.
    EXPECT_TRUE(ToolReadAll(reads, dir)) << "a tool could not read a file; the oracle says which above";
    for (const Written& w : written) {
        const EncodeCase& c = *w.c;
        for (const auto& [tool, colourOnly] : w.tools) {
            SCOPED_TRACE(std::string(c.ext) + " format " + std::to_string(c.format) + " by " + tool);
            ToolPixels theirs = ToolResultRead(tool, w.file, dir);
            // Size must match before the pixels are compared, because CountMismatches reads four
            // bytes for each of our pixels without knowing how many the tool returned.
            ASSERT_EQ(theirs.width, w.dims.x) << w.file;
            ASSERT_EQ(theirs.height, w.dims.y) << w.file;
            // Three conditions must hold for alpha to count. The ARGB PSD, for example, is
            // compared on three channels for "magick:colour" and on four for "pil", if the format
            // is classed as having alpha.
            bool alpha = HasAlpha(c.format) && tool != "netpbm" && !colourOnly;
            EXPECT_EQ(CountMismatches(w.mine, theirs.rgba.data(), c.bits, c.tol, alpha,
                                      std::string(c.ext) + " format " + std::to_string(c.format) + " " + tool),
                      0u);
        }
    }
}

}  // namespace
