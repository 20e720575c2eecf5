// Cube textures from caller pixels: a cube block handed over is adopted when
// it holds the full chain and copied (and freed) otherwise, the levels not
// given are generated face by face, and the back end reads one face's level.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexcubeint.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Builds cube textures from memory blocks and from DDS files, then compares what the back end
// would receive with the colours that went in. The tests work through handles but also look into
// the data object behind them, and Face reads one level at a time through the back end's blit
// call. Log text lands in one list shared by the whole file, which the fixture clears before each
// test. Every test has to close its cubes before it ends, because the teardown expects no cube
// data to be left.
std::vector<std::u16string> s_logged;

// The sink is a plain function with no context argument, so the lines go to a file-level list.
// Each text is copied, so the pointer need only last for the call.
void Capture(int, const char16_t* text) {
    s_logged.emplace_back(text);
}

class GrTextureCube : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        s_logged.clear();
        LogSinkInstall(Capture);
    }
    void TearDown() override {
        // Removed before the base teardown, so nothing logged from there on is captured.
        LogSinkRemove(Capture);
        EXPECT_EQ(IGrTextureCubeGetDataCount(), 0u);
        GrTest::TearDown();
    }
    // Counts lines, not occurrences: each comparison adds 0 or 1.
    static int Rejections() {
        int n = 0;
        for (const std::u16string& line : s_logged)
            n += line.find(u"ownership rejected") != std::u16string::npos;
        return n;
    }
    // The cast is unchecked, so the handle must belong to a cube texture.
    static CIGrTextureCubeData* Data(HGrTextureCube cube) {
        return static_cast<CIGrTextureCubeData*>(TextureObject((HGrTexture)cube)->m_data);
    }
    // Every pixel of one face's level as the back end receives it.
    static std::vector<uint32_t> Face(HGrTextureCube cube, uint32_t face, uint32_t level) {
        CIGrTextureCubeData* data = Data(cube);
        Coord2u dims = ImgCalcLevelDims(data->m_dims, level);
        // The filler is none of the colours the tests expect, so a pixel the blit leaves unwritten
        // shows up as a mismatch.
        std::vector<uint32_t> pixels(dims.x * dims.y, 0xDEADBEEF);
        // The pitch is in bytes, four per pixel: level 1 of an 8 x 8 cube is 4 x 4, so 16 pixels
        // with a pitch of 16.
        DdiTextureCubeBlt(IGrTextureGetId(TextureObject((HGrTexture)cube)), face, pixels.data(), GR_FMT_ARGB_8888, dims.x * 4, level);
        return pixels;
    }
};

// All six differ, so swapped faces are caught. Face 2 is half transparent and face 4 has alpha 0
// over a non-zero colour, so a path that drops alpha or multiplies the colour by it fails.
constexpr uint32_t COLORS[6] = {0xFF102030, 0xFF405060, 0x80708090, 0xFFA0B0C0, 0x00D0E0F0, 0xFF00FF00};

// Each face one colour over the levels given.
void FillFaces(uint8_t* const* const* faces, Coord2u dims, uint32_t levels = 1) {
    // Blocks are indexed by face, then level. With one colour per face, averaging gives the same
    // colour again, so generated levels can be compared exactly.
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            Coord2u d = ImgCalcLevelDims(dims, level);
            auto* pixels = (uint32_t*)faces[face][level];
            for (uint32_t i = 0; i < d.x * d.y; ++i)
                pixels[i] = COLORS[face];
        }
    }
}

TEST_F(GrTextureCube, AHandedOverBlockIsAdoptedOnlyWhenItHoldsTheFullChain) {
    const Coord2u dims = {8, 8};
    struct Case {
        const char* name;
        // 0 asks for the whole chain, which for 8 x 8 is 8, 4, 2, 1: four levels.
        uint32_t blockLevels;  // levels the handed-over block was made with
        bool adopted;
    };
    const Case cases[] = {{"full chain", 0, true}, {"level 0 only", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_logged.clear();
        uint8_t*** block = ImgMemAllocCube(GR_FMT_ARGB_8888, dims, c.blockLevels);
        // Only level 0 is filled, even in the full block, so the colours found in levels 1 to 3
        // must have been generated.
        FillFaces(block, dims);
        // The block belongs to the texture from here on, adopted or not, so the test never frees
        // it.
        HGrTextureCube cube = GrTextureCubeCreate((const void* const* const*)block, GR_FMT_ARGB_8888, &dims, 1,
                                                  GR_TEXTURE_TRANSFER_OWNERSHIP);
        CIGrTextureCubeData* data = Data(cube);
        // Compares addresses only. A rejected block has been freed by now and must not be read
        // through.
        EXPECT_EQ(data->m_bits == block, c.adopted);
        EXPECT_EQ(Rejections(), c.adopted ? 0 : 1);
        ASSERT_EQ(data->m_levels, 4u);
        // Each face keeps its own colour down the generated chain.
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t level = 0; level < 4; ++level) {
                for (uint32_t pixel : Face(cube, face, level))
                    ASSERT_EQ(pixel, COLORS[face]) << "face " << face << " level " << level;
            }
        }
        HandleClose(cube);
    }
}

TEST_F(GrTextureCube, CallerPixelsAreCopiedAndTheLevelCountFollowsTheFlags) {
    const Coord2u dims = {16, 4};
    // Two filled levels, so that the last case can hand over both; the other cases pass only the
    // first.
    uint8_t*** pixels = ImgMemAllocCube(GR_FMT_ARGB_8888, dims, 2);
    FillFaces(pixels, dims, 2);
    struct Case {
        uint32_t flags, levelsGiven, levels;
    };
    // The full chain of 16 x 4 is 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1, hence 5. With
    // GR_TEXTURE_FORCE_MIP_LEVELS the count stays at the two levels given and is not extended to
    // 5.
    const Case cases[] = {{0, 1, 5}, {GR_TEXTURE_NO_MIPS, 1, 1}, {GR_TEXTURE_FORCE_MIP_LEVELS, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HGrTextureCube cube =
            GrTextureCubeCreate((const void* const* const*)pixels, GR_FMT_ARGB_8888, &dims, c.levelsGiven, c.flags);
        CIGrTextureCubeData* data = Data(cube);
        EXPECT_NE(data->m_bits, pixels);
        EXPECT_EQ(data->m_levels, c.levels);
        Coord2u reported;
        uint32_t levels, flags;
        GrUpTextureGetInfo(IGrTextureGetId(TextureObject((HGrTexture)cube)), &reported, &levels, &flags);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(reported.x, 16u);
        EXPECT_EQ(reported.y, 4u);
        // The last level is the one furthest from the caller's pixels: level 4, a single pixel, in
        // the first case.
        for (uint32_t pixel : Face(cube, 4, c.levels - 1))
            EXPECT_EQ(pixel, COLORS[4]);
        HandleClose(cube);
    }
    // The caller's pixels are the caller's still.
    EXPECT_EQ(((uint32_t*)pixels[2][0])[0], COLORS[2]);
    // One call frees the whole block, pointer tables and pixels together.
    MemFree(pixels);
    EXPECT_EQ(Rejections(), 0);
}

using GrTextureCubeDeathTest = GrTextureCube;

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(GrTextureCubeDeathTest, TheBackEndAsksOnlyForFacesAndLevelsTheCubeHas) {
    const Coord2u dims = {4, 4};
    uint8_t*** pixels = ImgMemAllocCube(GR_FMT_ARGB_8888, dims, 0);
    FillFaces(pixels, dims);
    HGrTextureCube cube =
        GrTextureCubeCreate((const void* const* const*)pixels, GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_NO_MIPS);
    // 16 pixels hold the 4 x 4 level, and the pitch of 16 below is 4 pixels of 4 bytes.
    uint32_t id = IGrTextureGetId(TextureObject((HGrTexture)cube)), out[16];
    // The dying call runs in a child process, so the cube is still open here and has to be closed
    // below. Face 6 is the first past the range 0 to 5.
    EXPECT_DEATH(DdiTextureCubeBlt(id, 6, out, GR_FMT_ARGB_8888, 16, 0), "face < IMG_CUBE_FACES");
    // GR_TEXTURE_NO_MIPS leaves one level, so level 1 is already out of range although a 4 x 4
    // cube could have three.
    EXPECT_DEATH(DdiTextureCubeBlt(id, 0, out, GR_FMT_ARGB_8888, 16, 1), "level < data->m_levels");
    HandleClose(cube);
    MemFree(pixels);
}

// Cube maps from DDS files.
class GrTextureCubeFiles : public GrTextureCube {
protected:
    // A prefix rather than a directory: file names are appended directly. The random number keeps
    // runs that share the temp directory apart.
    std::string m_dir = testing::TempDir() + "/grcube_" + std::to_string(std::random_device()()) + "_";
    std::vector<std::string> m_written;

    void TearDown() override {
        for (const std::string& path : m_written)
            std::remove(path.c_str());
        GrTextureCube::TearDown();
        // Checked after the base teardown, whereas the data count is checked before it.
        EXPECT_EQ(IGrTextureCubeFileGetCount(), 0u);
    }
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = m_dir + name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        m_written.push_back(path);
        // Widens byte by byte, which is right only for ASCII paths.
        return std::u16string(path.begin(), path.end());
    }
    static bool Logged(const char16_t* text) {
        for (const std::u16string& line : s_logged) {
            if (line.find(text) != std::u16string::npos)
                return true;
        }
        return false;
    }
    // What the back end asks first: the dims and levels (the load completes).
    static Coord2u Info(HGrTextureCube cube, uint32_t* levels) {
        Coord2u dims;
        uint32_t flags;
        GrUpTextureGetInfo(IGrTextureGetId(TextureObject((HGrTexture)cube)), &dims, levels, &flags);
        return dims;
    }
};

// The world's sky writer, run by the Debian Python.
std::vector<uint8_t> SkyCube() {
    // The shell strips the double quotes and Python sees the single ones. Writing to
    // sys.stdout.buffer keeps the bytes free of text conversion.
    std::string line = std::string(TQ_GR_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + TQ_GR_TOOLS +
                       "'); from worldlib import ddswriter; sys.stdout.buffer.write(ddswriter.sky_cube())\"";
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    // An empty result is left to the callers, which assert on the size before they index into the
    // bytes.
    if (!pipe)
        return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    // Waits for the writer to exit. A non-zero status fails the test, but the bytes read so far
    // are still returned.
    EXPECT_EQ(pclose(pipe), 0) << line;
    return out;
}

TEST_F(GrTextureCubeFiles, TheSkyFileShowsEachFaceAsStored) {
    std::vector<uint8_t> sky = SkyCube();
    ASSERT_GT(sky.size(), 128u);
    HGrTextureCube cube = GrTextureCubeCreateFromFile(Write("sky.dds", sky).c_str(), 0);
    uint32_t levels = 0;
    // Must come before the look at m_valid, since asking for the info is what completes the load.
    Coord2u dims = Info(cube, &levels);
    EXPECT_EQ(dims.x, 32u);
    EXPECT_EQ(levels, 6u);
    EXPECT_TRUE(Data(cube)->m_valid);
    // The file: a 128-byte header, then each face's chain of 32-bit pixels.
    size_t chain = 0;
    // 4096 + 1024 + 256 + 64 + 16 + 4 = 5460 bytes per face, so the file is 128 + 6 * 5460 = 32888
    // bytes.
    for (uint32_t l = 0; l < 6; ++l)
        chain += (size_t)(32 >> l) * (32 >> l) * 4;
    ASSERT_EQ(sky.size(), 128 + 6 * chain);
    for (uint32_t face = 0; face < 6; ++face) {
        // Face 1 starts at 128 + 5460 = 5588. The offset then runs on through the levels without a
        // reset, as they are stored back to back.
        size_t at = 128 + face * chain;
        for (uint32_t level = 0; level < 6; ++level) {
            std::vector<uint32_t> got = Face(cube, face, level);
            for (size_t i = 0; i < got.size(); ++i) {
                // Stored as blue, green, red, then a fourth byte that is skipped; the comparison
                // masks off alpha to match.
                uint32_t stored = sky[at] | sky[at + 1] << 8 | sky[at + 2] << 16;
                at += 4;
                ASSERT_EQ(got[i] & 0xFFFFFF, stored) << face << " " << level << " " << i;
            }
        }
    }
    // A second request finds the entry: the same reference, flags added.
    HGrTextureCube again = GrTextureCubeCreateFromFile(Write("sky.dds", sky).c_str(), GR_TEXTURE_FORCE_MIP_LEVELS);
    EXPECT_EQ(TextureObject((HGrTexture)again), TextureObject((HGrTexture)cube));
    EXPECT_TRUE(Data(cube)->m_flags & GR_TEXTURE_FORCE_MIP_LEVELS);
    // Each create call is paired with its own close, though both handles lead to one texture.
    HandleClose(again);
    HandleClose(cube);
    EXPECT_TRUE(s_logged.empty());
}

TEST_F(GrTextureCubeFiles, FilesThatAreNoCubeMapShowThePlaceholder) {
    const Coord2u dims = {8, 8};
    // The pixels are left unset: the file is refused for being a flat image, whatever it shows.
    uint8_t** plain = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
    TArray<uint8_t> flat;
    ASSERT_TRUE(GrImageWriteMemory(&flat, u"dds", plain, nullptr, GR_FMT_ARGB_8888, &dims, 1));
    GrImageFree(plain);
    // The sky's cube map with other face sizes written in its header.
    const std::vector<uint8_t> sky = SkyCube();
    ASSERT_GT(sky.size(), 128u);
    // A DDS header holds the height at byte 12 and the width at byte 16, both little-endian. For
    // 16 x 32, byte 16 becomes 0x10 and byte 12 becomes 0x20; the pixel data stays that of the 32
    // x 32 cube.
    auto resized = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> bytes = sky;
        for (int i = 0; i < 4; ++i) {
            bytes[12 + i] = (uint8_t)(height >> (8 * i));
            bytes[16 + i] = (uint8_t)(width >> (8 * i));
        }
        return bytes;
    };
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
        // Text the log must contain. 16 x 32 has two powers of two but unequal sides, and gets the
        // same message as 24 x 24.
        const char16_t* message;
    } cases[] = {
        {"flat.dds", std::vector<uint8_t>(flat.Ptr(), flat.Ptr() + flat.Count()), u"format unrecognized"},
        {"junk.dds", std::vector<uint8_t>(300, 0x41), u"format unrecognized"},
        {"", {}, u"file not found"},
        {"tiny.dds", resized(2, 2), u"dimensions too small"},
        {"odd.dds", resized(24, 24), u"dimensions not a power of two"},
        {"wide.dds", resized(16, 32), u"dimensions not a power of two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_logged.clear();
        // An empty name stands for the case where no file is written at all.
        std::u16string name = c.name.empty() ? u"/nonexistent/cube.dds" : Write(c.name, c.bytes);
        HGrTextureCube cube = GrTextureCubeCreateFromFile(name.c_str(), 0);
        uint32_t levels = 0;
        Coord2u dims4 = Info(cube, &levels);
        EXPECT_EQ(dims4.x, 4u);
        // Ready means the load is over, not that it worked; m_valid tells whether the file's own
        // pixels are in use.
        EXPECT_TRUE(IGrTextureIsReady(TextureObject((HGrTexture)cube)));
        EXPECT_FALSE(Data(cube)->m_valid);
        EXPECT_TRUE(Logged(u"Cube texture '")) << (s_logged.empty() ? "" : "other text");
        EXPECT_TRUE(Logged(c.message));
        // Transparent on every face and level; level 2 is 1 x 1.
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t level = 0; level < levels; ++level) {
                for (uint32_t p : Face(cube, face, level))
                    EXPECT_EQ(p >> 24, 0u);
            }
        }
        EXPECT_EQ(ImgCalcLevelDims(Data(cube)->m_dims, 2).x, 1u);
        HandleClose(cube);
    }
}

TEST_F(GrTextureCubeFiles, AnArchiveFileWaitsQuietlyAndThePassLoadsIt) {
    int error = -1;
    // Called only to get a unique path that the teardown will delete. The empty file is removed at
    // once, so the archive is created afresh, and its path stays on the list.
    std::u16string archivePath = Write("Tq.dat", {});
    std::remove(m_written.back().c_str());
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    char16_t name[3];
    FileIdToName(0x00ABCDEE, name);
    HGrTextureCube cube = GrTextureCubeCreateFromFile(name, GR_TEXTURE_NO_MIPS);
    // Info is not used here because it would complete the load. A file missing from the archive
    // leaves the cube waiting without a log line, unlike the missing path above, which logs and
    // shows the placeholder.
    for (int frame = 0; frame < 25; ++frame)
        GrTextureCubeEndFrame();
    EXPECT_FALSE(IGrTextureIsReady(TextureObject((HGrTexture)cube)));
    EXPECT_TRUE(s_logged.empty());
    // The file arrives; a later pass loads it.
    std::vector<uint8_t> sky = SkyCube();
    HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, sky.data(), (uint32_t)sky.size());
    // Closed before the passes resume, so that they find the file fully written.
    HandleClose(file);
    // Bounded, so a load that never finishes fails the check below instead of hanging. The sleep
    // on every tenth pass adds up to at least 0.4 seconds over all 4000.
    for (int frame = 0; frame < 4000 && !IGrTextureIsReady(TextureObject((HGrTexture)cube)); ++frame) {
        GrTextureCubeEndFrame();
        if (frame % 10 == 9)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(IGrTextureIsReady(TextureObject((HGrTexture)cube)));
    // The file holds six levels, but GR_TEXTURE_NO_MIPS keeps just the first.
    EXPECT_EQ(Data(cube)->m_levels, 1u);
    EXPECT_EQ(Data(cube)->m_dims.x, 32u);
    EXPECT_TRUE(s_logged.empty());
    HandleClose(cube);
    HandleClose(archive);
}

TEST_F(GrTextureCubeFiles, AFileWithoutTheFullChainGetsItsLevelsMade) {
    // One 8 x 8 level per face, face f all (f + 1) * 0x20 grey.
    const Coord2u dims = {8, 8};
    uint8_t** plain = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
    TArray<uint8_t> flat;
    ASSERT_TRUE(GrImageWriteMemory(&flat, u"dds", plain, nullptr, GR_FMT_ARGB_8888, &dims, 1));
    GrImageFree(plain);
    // Borrows the header of a flat 8 x 8 image, which already has the right size and pixel format,
    // and drops its pixels.
    std::vector<uint8_t> cube(flat.Ptr(), flat.Ptr() + 128);
    // Bytes 112 and 113 form 0xFE00 in the header's second caps field: 0x200 marks a cube map and
    // 0xFC00 holds the six face bits.
    cube[112] = 0x00;
    cube[113] = 0xFE;  // every face present
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t i = 0; i < 64; ++i) {
            // Runs from 0x20 for face 0 to 0xC0 for face 5, so it fits a byte. Face 0 is then
            // expected as 0xFF202020 on every level.
            const uint8_t grey = (uint8_t)((face + 1) * 0x20);
            cube.insert(cube.end(), {grey, grey, grey, 0xFF});
        }
    }
    HGrTextureCube texture = GrTextureCubeCreateFromFile(Write("short.dds", cube).c_str(), 0);
    uint32_t levels = 0;
    EXPECT_EQ(Info(texture, &levels).x, 8u);
    EXPECT_EQ(levels, 4u);
    // A missing chain is no error: the file still counts as valid and the other three levels are
    // generated.
    EXPECT_TRUE(Data(texture)->m_valid);
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            for (uint32_t p : Face(texture, face, level))
                ASSERT_EQ(p, 0xFF000000u | 0x010101u * ((face + 1) * 0x20)) << face << " " << level;
        }
    }
    HandleClose(texture);
}

// A null name or one of these flags ends the process, unlike a bad file, which only logs and shows
// the placeholder. The expected text names the offending argument or flag.
TEST_F(GrTextureCubeFiles, MisuseIsFatal) {
    EXPECT_DEATH(GrTextureCubeCreateFromFile(nullptr, 0), "filename");
    EXPECT_DEATH(GrTextureCubeCreateFromFile(u"a.dds", GR_TEXTURE_CURSOR), "GR_TEXTURE_CURSOR");
    EXPECT_DEATH(GrTextureCubeCreateFromFile(u"a.dds", GR_TEXTURE_TRANSFER_OWNERSHIP), "GR_TEXTURE_TRANSFER_OWNERSHIP");
    EXPECT_DEATH(GrTextureCubeCreateFromFile(u"a.dds", GR_TEXTURE_ENABLE_MODIFICATION), "GR_TEXTURE_ENABLE_MODIFICATION");
}

}  // namespace
