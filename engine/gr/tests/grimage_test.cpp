// The image API over the image library: decoding with its checks, encoder
// choice by name, conversions and their notices, mips, files, expansion.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grperf.h"
#include "engine/gr/img/imgatex.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Owns a full mip chain filled with pseudo-random bytes. The same format, size and seed give the
// same bytes, so a test can rebuild an original for comparison instead of keeping it.
struct Image {
    uint8_t** bits;
    uint32_t format;
    Coord2u dims;
    // Members are initialised in the order they are declared, so bits comes first and has to use
    // the parameters f and d. The members format and dims hold nothing yet at that point.
    Image(uint32_t f, Coord2u d, uint32_t seed) : bits(GrImageAlloc(f, &d, 0, nullptr)), format(f), dims(d) {
        std::mt19937 rng(seed);
        // Level 0 is filled first and the generator runs on through the smaller levels, so
        // changing this order would change the bytes that a seed stands for.
        for (uint32_t level = 0; level < GrImageGetLevelCount(&dims); ++level) {
            for (uint64_t i = 0; i < ImgCalcLevelSize(format, dims, level); ++i)
                bits[level][i] = (uint8_t)rng();
        }
    }
    ~Image() { GrImageFree(bits); }
};

// A level count of 0 writes the whole chain. The source image is freed on return, and the file
// keeps its own encoded bytes.
TArray<uint8_t> AtexFile(uint32_t format, Coord2u dims, uint32_t levels, uint32_t seed) {
    Image image(format, dims, seed);
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageWriteMemory(&file, u"atex", image.bits, nullptr, format, &dims, levels));
    return file;
}

TEST(GrImage, DecodeFillsWhatIsAskedFor) {
    TArray<uint8_t> file = AtexFile(GR_FMT_DXT5, {64, 32}, 0, 1);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ASSERT_TRUE(GrImageDecode(file.Count(), file.Ptr(), &bits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, (uint32_t)GR_FMT_DXT5);
    EXPECT_EQ(dims.x, 64u);
    EXPECT_EQ(dims.y, 32u);
    // The larger side sets the count: 64, 32, 16, 8, 4, 2, 1 makes seven levels, with the shorter
    // side held at 1 once it gets there.
    EXPECT_EQ(levels, 7u);
    ASSERT_NE(bits, nullptr);
    // Seed 1 is the one the file was made from, so this repeats its pixels exactly.
    Image original(GR_FMT_DXT5, {64, 32}, 1);
    EXPECT_EQ(MemCompare(bits[0], original.bits[0], (size_t)ImgCalcLevelSize(format, dims, 0)), 0);
    GrImageFree(bits);
    // Only the description.
    ASSERT_TRUE(GrImageDecode(file.Count(), file.Ptr(), nullptr, nullptr, &format, &dims, &levels));
    EXPECT_EQ(levels, 7u);
}

TEST(GrImage, DecodeRefusesWhatNoCodecReadsAndSizesOutOfRange) {
    std::vector<std::vector<uint8_t>> refused;
    refused.push_back(std::vector<uint8_t>(64, 0x41));
    // One width below the valid range and one above it, each with a height of 4, so that the width
    // is what gets the file refused.
    for (uint16_t side : {(uint16_t)0, (uint16_t)20000}) {
        std::vector<uint8_t> d(28);
        ByteStoreU32(d.data(), ATEX_TAG);
        ByteStoreU32(d.data() + 4, 0x31545844);
        ByteStoreU16(d.data() + 8, side);
        ByteStoreU16(d.data() + 10, 4);
        ByteStoreU32(d.data() + 12, 16);
        refused.push_back(d);
    }
    // A volume texture: its smaller levels would hold further slices of the
    // first. The same file as a plain texture decodes.
    {
        Image image(GR_FMT_ARGB_8888, {8, 8}, 3);
        Coord2u dims = {8, 8};
        TArray<uint8_t> dds;
        ASSERT_TRUE(GrImageWriteMemory(&dds, u"dds", image.bits, nullptr, GR_FMT_ARGB_8888, &dims, 0));
        // Decoding the untouched file first shows that the later refusal comes from the three
        // edits below and not from the file itself.
        ASSERT_TRUE(GrImageDecode(dds.Count(), dds.Ptr(), nullptr, nullptr, nullptr, nullptr, nullptr));
        std::vector<uint8_t> d(dds.Ptr(), dds.Ptr() + dds.Count());
        // Offsets count from the start of the file, including the 4-byte magic: the header flags
        // are at 8, the depth at 24 and the second caps word at 112.
        ByteStoreU32(d.data() + 8, ByteLoadU32(d.data() + 8) | 0x800000);  // a depth
        ByteStoreU32(d.data() + 24, 2);
        ByteStoreU32(d.data() + 112, 0x200000);  // volume
        refused.push_back(d);
    }
    for (const auto& d : refused) {
        // The outputs start with values that differ from the expected ones, so the checks prove
        // that a failed decode resets each of them and does not merely leave them alone.
        uint8_t** bits = (uint8_t**)1;
        uint32_t format = 0, levels = 9;
        Coord2u dims = {1, 1};
        EXPECT_FALSE(GrImageDecode((uint32_t)d.size(), d.data(), &bits, nullptr, &format, &dims, &levels));
        EXPECT_EQ(bits, nullptr);
        EXPECT_EQ(format, GR_FORMATS);
        EXPECT_EQ(dims.x, 0u);
        EXPECT_EQ(levels, 0u);
    }
    EXPECT_FALSE(GrImageDecode(0, refused[0].data(), nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A cube map read where a 2D texture is wanted gives its first face, every
// level of it, whatever the other faces hold.
TEST(GrImage, ACubeDecodesAsItsFirstFace) {
    Image image(GR_FMT_ARGB_8888, {8, 8}, 5);
    Coord2u dims = {8, 8};
    TArray<uint8_t> dds;
    ASSERT_TRUE(GrImageWriteMemory(&dds, u"dds", image.bits, nullptr, GR_FMT_ARGB_8888, &dims, 0));
    uint8_t** plain = nullptr;
    uint32_t plainLevels = 0;
    ASSERT_TRUE(GrImageDecode(dds.Count(), dds.Ptr(), &plain, nullptr, nullptr, nullptr, &plainLevels));
    // With a single level the test could not tell whether the smaller levels were read from the
    // right place.
    ASSERT_GT(plainLevels, 1u);
    std::vector<uint8_t> cube(dds.Ptr(), dds.Ptr() + dds.Count());
    ByteStoreU32(cube.data() + 112, 0x200 | 0xFC00);  // a cube with all six faces
    // What follows the 4-byte magic and the 124-byte header is one face with all its levels. For a
    // full 8x8 chain that is 64 + 16 + 4 + 1 = 85 pixels, or 340 bytes.
    const size_t face = dds.Count() - 128;
    // The five added faces hold the constant bytes 0x11 to 0x55, so a level taken from a wrong
    // face cannot match the random first one.
    for (uint8_t other = 1; other < 6; ++other)
        cube.insert(cube.end(), face, (uint8_t)(0x11 * other));
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u size = {};
    ASSERT_TRUE(GrImageDecode((uint32_t)cube.size(), cube.data(), &bits, nullptr, &format, &size, &levels));
    EXPECT_EQ(format, (uint32_t)GR_FMT_ARGB_8888);
    EXPECT_EQ(size.x, 8u);
    EXPECT_EQ(size.y, 8u);
    ASSERT_EQ(levels, plainLevels);
    for (uint32_t level = 0; level < levels; ++level)
        EXPECT_EQ(MemCompare(bits[level], plain[level], (size_t)ImgCalcLevelSize(format, size, level)), 0) << level;
    GrImageFree(bits);
    GrImageFree(plain);
}

TEST(GrImage, EncoderByName) {
    Image image(GR_FMT_DXT1, {8, 8}, 2);
    // The text after the last dot picks the encoder, or the whole name when it has no dot, and
    // case is ignored. So "dir.x/picture.AtEx" gives AtEx, "atex." gives an empty extension, and
    // "picture" is itself looked up and not found.
    const struct {
        const char16_t* name;
        uint32_t tag;  // 0: no encoder
    } cases[] = {{u"atex", ATEX_TAG}, {u"ATTX", ATTX_TAG}, {u"dir.x/picture.AtEx", ATEX_TAG},
                 {u".atex", ATEX_TAG}, {u"atex.", 0},   {u"picture", 0}, {u"shot.unknown", 0}};
    for (const auto& c : cases) {
        TArray<uint8_t> out;
        // Stale contents show that the call empties the array even when no encoder is found.
        out.SetCount(5);
        uint32_t ok = GrImageEncodeByExtension(c.name, image.bits, nullptr, GR_FMT_DXT1, &image.dims, 4, &out);
        EXPECT_EQ(ok != 0, c.tag != 0);
        if (c.tag) {
            EXPECT_EQ(ByteLoadU32(out.Ptr()), c.tag);
        } else {
            EXPECT_EQ(out.Count(), 0u);
        }
        EXPECT_EQ(out.m_chunkSize, 65536u);
    }
}

// The sink below is a lambda without captures, so it needs a static to leave its text in.
std::string s_notice;

TEST(GrImage, SlowConversionsAreNoticed) {
    // The sink is shared by the whole process, so the previous one is kept and put back at the
    // end. Otherwise later tests would write their notices here.
    GrPerfConversionSink previous = GrPerfSetConversionSink([](const char* text) { s_notice = text; });
    Image source(GR_FMT_DXT1, {8, 8}, 3);
    Coord2u dims = {8, 8};
    // "DXT1" into "DXT4" has no kernel of its own ("DXT5" has one).
    uint8_t** dest = GrImageAlloc(GR_FMT_DXT4, &dims, 0, nullptr);
    s_notice.clear();
    GrImageBlt(dest, nullptr, GR_FMT_DXT4, source.bits, nullptr, GR_FMT_DXT1, &dims, 0, 0);
    EXPECT_EQ(s_notice, "GrImageBlt(): No direct blitter for conversion from DXT1 to DXT4");
    s_notice.clear();
    uint8_t** argb = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 0, nullptr);
    GrImageBlt(argb, nullptr, GR_FMT_ARGB_8888, source.bits, nullptr, GR_FMT_DXT1, &dims, 0, 0);
    EXPECT_EQ(s_notice, "");
    // The destination format comes before the source, so the text names them the other way round:
    // from ARGB 4444 to DXT1. The value 7 sets three flag bits, and each adds its own note in
    // brackets.
    GrPerfWarnConversion("f", 1, "x()", GR_FMT_DXT1, GR_FMT_ARGB_4444, 7);
    EXPECT_EQ(s_notice,
              "x(): No direct blitter for conversion from ARGB 4444 to DXT1 (blending) (preserve rgb) (preserve alpha)");
    GrImageFree(dest);
    GrImageFree(argb);
    GrPerfSetConversionSink(previous);
}

TEST(GrImage, GenerateMipsFillsTheChain) {
    Coord2u dims = {64, 16};
    uint8_t** bits = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 0, nullptr);
    for (uint32_t i = 0; i < 64 * 16; ++i)
        ByteStoreU32(bits[0] + 4 * i, 0xFF336699);
    // Clears the first pixel of each smaller level, so that a level the call skipped cannot pass
    // by chance.
    for (uint32_t level = 1; level < 7; ++level)
        ByteStoreU32(bits[level], 0);
    // Level 0 has a single colour, so averaging any of its pixels gives that colour again and the
    // expected value needs no rounding allowance.
    GrImageGenerateMips(bits, nullptr, GR_FMT_ARGB_8888, &dims, 1, 0, 0.5f);
    for (uint32_t level = 1; level < 7; ++level)
        EXPECT_EQ(ByteLoadU32(bits[level]), 0xFF336699u) << level;
    GrImageFree(bits);
    // Other formats through "ARGB 8888" and back.
    Coord2u small = {16, 16};
    uint8_t** dxt = GrImageAlloc(GR_FMT_DXT1, &small, 0, nullptr);
    // A 16x16 picture has 4 by 4 blocks of 8 bytes. Both end colours are 0xF800, which is full red
    // in 5:6:5, and the zero indices choose the first of them for every pixel.
    for (uint32_t i = 0; i < 16; ++i) {
        ByteStoreU32(dxt[0] + 8 * i, 0xF800F800);
        ByteStoreU32(dxt[0] + 8 * i + 4, 0);
    }
    GrImageGenerateMips(dxt, nullptr, GR_FMT_DXT1, &small, 1, 3, 0.5f);
    // Level 2 is 4x4, a single block. The top five bits of its first colour are the red part, and
    // 31 is the full value.
    EXPECT_EQ(ByteLoadU16(dxt[2]) >> 11, 31u);
    GrImageFree(dxt);
}

TEST(GrImageDeathTest, RectanglesMustHoldWholeBlocks) {
    // Blocks are 4 pixels wide, so x = 2 would start in the middle of one. The image pointers can
    // be null because the check comes before any pixel is touched.
    Coord2u dims = {8, 8}, pos = {2, 0};
    const GrRect rect = {0, 0, 4, 4};
    EXPECT_DEATH(GrImageBltRect(nullptr, nullptr, GR_FMT_DXT5, &pos, &dims, nullptr, nullptr, GR_FMT_ARGB_8888,
                                &rect, &dims, 0, 0),
                 "destPos.x \\| destDims.x");
    // The position is made valid again so that the source rectangle is the only thing left to
    // fail.
    pos = {0, 0};
    const GrRect bad = {2, 0, 4, 4};
    EXPECT_DEATH(GrImageBltRect(nullptr, nullptr, GR_FMT_DXT5, &pos, &dims, nullptr, nullptr, GR_FMT_ARGB_8888, &bad,
                                &dims, 0, 0),
                 "sourceRect.x0");
    // Asking for the palette without the bits is refused. The cast only supplies a pointer that is
    // not null.
    EXPECT_DEATH(GrImageDecode(0, nullptr, nullptr, (uint32_t**)&dims, nullptr, nullptr, nullptr), "bits \\|\\| !palette");
}

TEST(GrImage, FilesWrittenAndLoaded) {
    // The random number keeps runs at the same time from sharing a file, and the capital extension
    // has the encoder chosen regardless of case.
    std::string path = (std::filesystem::temp_directory_path() / ("tqgrimage-" + std::to_string(std::random_device{}()) + ".ATEX")).string();
    std::u16string wide(path.begin(), path.end());
    Image image(GR_FMT_DXT3, {16, 16}, 4);
    ASSERT_TRUE(GrImageWriteFile(wide.c_str(), image.bits, nullptr, GR_FMT_DXT3, &image.dims, 0));
    uint8_t** bits = nullptr;
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(GrImageLoad(wide.c_str(), &bits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, (uint32_t)GR_FMT_DXT3);
    EXPECT_EQ(levels, 5u);
    // Level 4 is a single pixel but still takes a whole 16-byte DXT3 block.
    EXPECT_EQ(MemCompare(bits[4], image.bits[4], 16), 0);
    GrImageFree(bits);
    std::filesystem::remove(path);
    std::u16string missing = wide + u".missing";
    // bits still holds the pointer freed above, so the failed load has to set it to null.
    EXPECT_FALSE(GrImageLoad(missing.c_str(), &bits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(format, GR_FORMATS);
}

TEST(GrImage, ExpandAtexStepwiseThroughItsCell) {
    TArray<uint8_t> file = AtexFile(GR_FMT_DXT1, {32, 32}, 1, 5);
    TArray<uint8_t> once, stepwise;
    // Without a cell the whole expansion is done in one call, which gives the result to compare
    // the stepwise one with.
    EXPECT_TRUE(GrImageExpandAtex(file.Count(), file.Ptr(), &once, nullptr));
    // Two expansions at once keep their own states.
    TArray<uint8_t> other = AtexFile(GR_FMT_DXT5, {16, 16}, 1, 6), otherOut;
    // A cell of 0 starts an expansion. The call leaves it nonzero while work remains and sets it
    // back to 0 when finished.
    uint32_t cell = 0, otherCell = 0, result = 0, otherResult = 0, calls = 0;
    do {
        result = GrImageExpandAtex(file.Count(), file.Ptr(), &stepwise, &cell);
        // The other expansion is started on the first pass and then called only while its cell is
        // nonzero. Calling it again after that would start it over.
        if (calls++ == 0 || otherCell)
            otherResult = GrImageExpandAtex(other.Count(), other.Ptr(), &otherOut, &otherCell);
        // Stops the test if the cell never returns to 0, where the loop would otherwise run for
        // ever.
        ASSERT_LT(calls, 100u);
    } while (cell);
    // Finishes the other expansion in case it needs more steps than the first one.
    while (otherCell)
        otherResult = GrImageExpandAtex(other.Count(), other.Ptr(), &otherOut, &otherCell);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(otherResult, 1u);
    ASSERT_EQ(once.Count(), stepwise.Count());
    EXPECT_EQ(MemCompare(once.Ptr(), stepwise.Ptr(), once.Count()), 0);
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(GrImageDecode(otherOut.Count(), otherOut.Ptr(), nullptr, nullptr, &format, &dims, &levels));
    // The file went in with one level and comes out with the full chain for 16x16: 16, 8, 4, 2, 1.
    EXPECT_EQ(levels, 5u);
    // Only "ATEX" data is expanded.
    ByteStoreU32(file.Ptr(), ATTX_TAG);
    EXPECT_FALSE(GrImageExpandAtex(file.Count(), file.Ptr(), &once, &cell));
    EXPECT_EQ(cell, 0u);
}

}  // namespace
