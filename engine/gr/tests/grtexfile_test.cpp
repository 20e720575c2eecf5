// Textures of image files: the cache, deferred and blocking loads, the
// warnings and placeholder of unusable files, the per-frame pass.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtexfileint.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Messages gathered by Capture since the last clear. The sink is a plain function with no context
// argument, so the list has to live outside the fixture. Tests clear it before a step when they
// must know that a message came from that step.
std::vector<std::u16string> s_logged;

void Capture(int, const char16_t* text) {
    s_logged.emplace_back(text);
}

bool Logged(const std::u16string& part) {
    for (const auto& line : s_logged) {
        if (line.find(part) != std::u16string::npos)
            return true;
    }
    return false;
}

// Each test gets an empty directory, an empty log and a fixed random seed, so the block contents
// repeat from run to run. A test must close its handles before it ends, because TearDown expects
// the file cache to be empty.
class GrTexFile : public GrTest {
protected:
    std::filesystem::path dir;
    std::mt19937 rng{41};

    void SetUp() override {
        GrTest::SetUp();
        // The random suffix keeps two runs on one machine from writing into, or removing, each
        // other's files.
        dir = std::filesystem::temp_directory_path() / ("tqtexfile-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        s_logged.clear();
        LogSinkInstall(Capture);
    }
    void TearDown() override {
        LogSinkRemove(Capture);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(IGrTextureFileGetCount(), 0u);
        GrTest::TearDown();
    }
    // Widens the path byte by byte, which gives the right name for ASCII paths.
    std::u16string Path(const std::string& name) {
        std::string p = (dir / name).string();
        return std::u16string(p.begin(), p.end());
    }
    // An ATEX file of random blocks.
    std::u16string Write(const std::string& name, Coord2u dims, uint32_t format = GR_FMT_DXT5) {
        uint8_t** bits = GrImageAlloc(format, &dims, 1, nullptr);
        // Fills the single level that was allocated. For DXT5 at 64 x 64 that is 16 x 16 blocks of
        // 16 bytes, 4,096 bytes in all.
        for (uint64_t i = 0; i < ImgCalcLevelSize(format, dims, 0); ++i)
            bits[0][i] = (uint8_t)rng();
        TArray<uint8_t> file;
        EXPECT_TRUE(GrImageWriteMemory(&file, u"atex", bits, nullptr, format, &dims, 1));
        GrImageFree(bits);
        // Binary mode keeps the bytes unchanged. The stream is a temporary, so it is flushed and
        // closed at the end of this statement and the file is complete before its name is
        // returned.
        std::ofstream((dir / name).string(), std::ios::binary).write((const char*)file.Ptr(), file.Count());
        return Path(name);
    }
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return static_cast<CIGrTexture2dData*>(TextureObject(texture)->m_data);
    }
    // Called as much for its effect as for its result: on a first load GetInfo blocks until the
    // file is decoded or found unusable. When the file has not arrived it returns the
    // placeholder's size, and for dropped pixels it starts a new read without waiting for it.
    static Coord2u Info(HGrTexture texture) {
        Coord2u dims;
        uint32_t levels, flags;
        Data(texture)->GetInfo(&dims, &levels, &flags);
        return dims;
    }
};

// The cache key is the name plus the mip choice, so four requests share two data objects. The
// modification flag makes a separate texture object but still points at the same data, while two
// identical requests share the texture object too.
TEST_F(GrTexFile, OneDataPerNameAndMipChoice) {
    std::u16string name = Write("a.atex", {64, 64});
    HGrTexture first = GrTextureCreateFromFile(name.c_str(), 0);
    HGrTexture second = GrTextureCreateFromFile(name.c_str(), 0);
    HGrTexture noMips = GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_NO_MIPS);
    HGrTexture modifiable = GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_EQ(TextureObject(first), TextureObject(second));
    EXPECT_NE(Data(first), Data(noMips));
    EXPECT_EQ(Data(first), Data(modifiable));
    EXPECT_NE(TextureObject(first), TextureObject(modifiable));
    EXPECT_EQ(IGrTextureFileGetCount(), 2u);
    // The read runs on its own and may already have ended; a blocking update
    // completes the load either way.
    Coord2u dims = Info(first);
    EXPECT_TRUE(Data(first)->IsReady());
    EXPECT_EQ(dims.x, 64u);
    // Halving 64 down to 1 passes through 64, 32, 16, 8, 4, 2 and 1, hence seven levels.
    EXPECT_EQ(Data(first)->m_levels, 7u);
    Info(noMips);
    EXPECT_EQ(Data(noMips)->m_levels, 1u);
    // The first two handles name one object, yet each holds its own reference and needs its own
    // close.
    for (HGrTexture t : {first, second, noMips, modifiable})
        HandleClose(t);
}

TEST_F(GrTexFile, UnusableFilesWarnAndShowThePlaceholder) {
    // A width of 0 marks the case that is not an image: Write is skipped and plain text is stored
    // under that name instead.
    const struct {
        std::string name;
        Coord2u dims;
        const char16_t* message;
    } cases[] = {{"small.atex", {2, 2}, u"dimensions too small"},
                 {"odd.atex", {48, 64}, u"dimensions not a power of two"},
                 {"junk.bin", {0, 0}, u"format unrecognized"}};
    for (const auto& c : cases) {
        std::u16string name = c.dims.x ? Write(c.name, c.dims) : Path(c.name);
        if (!c.dims.x)
            std::ofstream((dir / c.name).string()) << "not an image at all";
        s_logged.clear();
        HGrTexture texture = GrTextureCreateFromFile(name.c_str(), 0);
        // This call forces the load to finish, and with it the warning, so it has to come before
        // the log is searched.
        Coord2u dims = Info(texture);
        EXPECT_TRUE(Logged(c.message)) << c.name;
        EXPECT_TRUE(Logged(name)) << c.name;
        EXPECT_EQ(dims.x, 4u);
        // The placeholder is a real 4-wide DXT1 image, so callers can still draw with it. A zero
        // m_valid is what tells it apart from the file's own pixels.
        EXPECT_EQ(Data(texture)->m_valid, 0u);
        EXPECT_EQ(Data(texture)->m_format, (uint32_t)GR_FMT_DXT1);
        HandleClose(texture);
    }
    // A missing disk file: warned at once, the entry goes, the next request
    // tries again.
    std::u16string missing = Path("missing.atex");
    // The second round shows that the failure was not cached. Had the entry stayed, the second
    // request would have found it and logged nothing.
    for (int i = 0; i < 2; ++i) {
        s_logged.clear();
        HGrTexture texture = GrTextureCreateFromFile(missing.c_str(), 0);
        EXPECT_TRUE(Logged(u"Texture '" + missing + u"' file not found"));
        EXPECT_EQ(IGrTextureFileGetCount(), 0u);
        EXPECT_EQ(Data(texture)->m_valid, 0u);
        // Ready means that there is nothing left to wait for, not that the file was usable: here
        // it is true while m_valid is 0.
        EXPECT_TRUE(Data(texture)->IsReady());
        HandleClose(texture);
    }
}

TEST_F(GrTexFile, ArchiveFilesWaitQuietlyUntilTheyArrive) {
    int error = -1;
    std::u16string archivePath = Path("Tq.dat");
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    // The short name made from a file id below is looked up in the default archive, so this must
    // be set before the texture is requested.
    ArchiveSetDefault(archive);
    char16_t name[3];
    FileIdToName(0x00ABCDEF, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    EXPECT_FALSE(Data(texture)->IsReady());
    // New entries are first visited after ten frames, so 25 frames make sure that the pass has
    // looked for the file and neither warned nor given up.
    for (int frame = 0; frame < 25; ++frame)
        GrTextureEndFrame();
    EXPECT_FALSE(Data(texture)->IsReady());
    EXPECT_TRUE(s_logged.empty());
    // A blocking request does not hang on an absent archive file; it answers with the
    // placeholder's width of 4.
    EXPECT_EQ(Info(texture).x, 4u);
    // The file arrives; a later pass loads it.
    std::u16string disk = Write("arrives.atex", {32, 32});
    // Write makes the image on disk; its bytes are then read back and stored in the archive under
    // the id's name, which is the one the waiting texture looks for.
    std::ifstream in((dir / "arrives.atex").string(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, content.data(), (uint32_t)content.size());
    HandleClose(file);
    // The read ends on its own time, so the loop sleeps 1 ms in every ten frames, up to 400 times.
    // The bound turns a load that never ends into a failed check instead of a hang.
    for (int frame = 0; frame < 4000 && !Data(texture)->IsReady(); ++frame) {
        GrTextureEndFrame();
        if (frame % 10 == 9)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(Data(texture)->IsReady());
    EXPECT_EQ(Info(texture).x, 32u);
    EXPECT_TRUE(s_logged.empty());
    HandleClose(texture);
    HandleClose(archive);
}

TEST_F(GrTexFile, ThePassLoadsAtMostItsBudgetAFrame) {
    // Each file holds 64 KiB of blocks: one file ends a frame's pass.
    HGrTexture textures[3];
    for (int i = 0; i < 3; ++i) {
        std::u16string name = Write("big" + std::to_string(i) + ".atex", {256, 256});
        textures[i] = GrTextureCreateFromFile(name.c_str(), 0);
    }
    auto ready = [&] {
        int n = 0;
        for (HGrTexture t : textures)
            n += Data(t)->IsReady();
        return n;
    };
    // A read already complete is decoded at creation; the pass visits new
    // entries only ten frames later.
    int atCreation = ready();
    // Nine frames stay just short of the ten-frame delay, so the count must not move, even if the
    // reads have ended meanwhile.
    for (int frame = 0; frame < 9; ++frame)
        GrTextureEndFrame();
    EXPECT_EQ(ready(), atCreation);
    int previous = atCreation;
    // From the tenth frame on, each pass may finish one file at most, since the first one decoded
    // already uses up the frame's budget. The count is compared frame by frame because a total at
    // the end would not show two files finished in one pass.
    for (int frame = 0; frame < 4000 && previous < 3; ++frame) {
        GrTextureEndFrame();
        int now = ready();
        EXPECT_LE(now - previous, 1) << "frame " << frame;
        previous = now;
        if (frame % 10 == 9)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(previous, 3);
    for (HGrTexture t : textures)
        HandleClose(t);
}

TEST_F(GrTexFile, DroppedPixelsAreReadAgainAndAFailedReReadStops) {
    std::u16string name = Write("drop.atex", {32, 32});
    HGrTexture texture = GrTextureCreateFromFile(name.c_str(), DDI_TEXTURE_TRANSFER_DEVICE);
    EXPECT_EQ(Info(texture).x, 32u);
    // The pointer stays good for the whole test because the texture handle holds the data;
    // dropping the pixels does not replace the data object.
    CIGrTexture2dData* data = Data(texture);
    ASSERT_TRUE(data->m_bits);
    auto runFrames = [&] {
        for (int frame = 0; frame < 4000 && !data->IsReady(); ++frame) {
            GrTextureEndFrame();
            if (frame % 10 == 9)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // The back end took the pixels; asking for them reads the file again.
    data->DiscardBits();
    // The size is already known, so this returns at once and leaves the read pending, as the next
    // line checks.
    Info(texture);
    EXPECT_TRUE(IGrTextureFileIsPending(data->m_file));
    runFrames();
    EXPECT_TRUE(data->IsReady());
    EXPECT_TRUE(data->m_bits);
    EXPECT_EQ(data->m_valid, 1u);
    EXPECT_TRUE(Logged(u"Forcing reload of texture data from file"));

    // The file is gone before the next re-read: one warning, the
    // placeholder, and the entry is not tried again.
    data->DiscardBits();
    // The file must go before Info is called, because that call is what starts the read.
    std::filesystem::remove(dir / "drop.atex");
    s_logged.clear();
    Info(texture);
    // Forty frames leave room for several visits by the pass, so a retry would show up as a second
    // warning in the count below.
    for (int frame = 0; frame < 40; ++frame)
        GrTextureEndFrame();
    int warnings = 0;
    for (const auto& line : s_logged)
        warnings += line.find(u"file not found") != std::u16string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(IGrTextureFileIsPending(data->m_file));
    EXPECT_EQ(data->m_valid, 0u);
    EXPECT_EQ(Info(texture).x, 4u);
    HandleClose(texture);
}

TEST_F(GrTexFile, ABlitFromDroppedPixelsWaitsForTheReRead) {
    std::u16string name = Write("source.atex", {16, 16});
    HGrTexture source = GrTextureCreateFromFile(name.c_str(), DDI_TEXTURE_TRANSFER_DEVICE);
    EXPECT_EQ(Info(source).x, 16u);
    // Saved before the pixels are dropped. A 16 x 16 DXT5 level has 4 x 4 blocks of 16 bytes,
    // which makes 256.
    std::vector<uint8_t> expected(Data(source)->m_bits[0], Data(source)->m_bits[0] + 256);
    Data(source)->DiscardBits();
    std::vector<uint8_t> zero(256);
    const void* const levels[1] = {zero.data()};
    const Coord2u dims = {16, 16};
    // The target starts as zeros, so it cannot match the random source by accident, and it has a
    // single level, so comparing level 0 covers it entirely.
    HGrTexture target = GrTextureCreate(levels, GR_FMT_DXT5, &dims, 1,
                                        GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS);
    const Coord2u at = {0, 0};
    const GrRect whole = {0, 0, 16, 16};
    GrTextureBlt(target, &at, source, &whole, 0, 0);
    CIGrTexture2dData* data = Data(target);
    // The source has no pixels at this point, so the blit must sit in the target's queue instead
    // of running or being dropped.
    EXPECT_TRUE(data->m_modHead);
    for (int frame = 0; frame < 4000 && data->m_modHead; ++frame) {
        GrTextureEndFrame();
        if (frame % 10 == 9)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(data->m_modHead);
    ASSERT_TRUE(data->m_bits);
    // Both sides are DXT5 and the rectangle covers whole blocks, so the blocks arrive byte for
    // byte, without being encoded again.
    EXPECT_EQ(std::vector<uint8_t>(data->m_bits[0], data->m_bits[0] + 256), expected);
    HandleClose(target);
    HandleClose(source);
}

TEST_F(GrTexFile, PrivateDataLeavesTheCache) {
    std::u16string name = Write("mod.atex", {16, 16});
    HGrTexture a = GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    Info(a);
    EXPECT_TRUE(Data(a)->m_file);
    // The only owner makes its data private: the finished entry goes.
    IGrTextureMakeUnique(TextureObject(a));
    Data(a)->MakeExclusive();
    EXPECT_FALSE(Data(a)->m_file);
    EXPECT_EQ(IGrTextureFileGetCount(), 0u);
    // A later request reads the file into new data.
    HGrTexture b = GrTextureCreateFromFile(name.c_str(), 0);
    // The first texture is still open here, so the two addresses can be compared: the new data
    // cannot have reused the old one's memory.
    EXPECT_NE(Data(a), Data(b));
    HandleClose(a);
    HandleClose(b);
}

}  // namespace
