// The part texture cache: keys by file and resolution, stand-ins built from
// the low-resolution twin and replaced once the file arrives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "composite/composite.h"
#include "composite/data/compositecache.h"
#include "composite/data/compositecacheint.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgcalc.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"

namespace {

constexpr uint32_t FILE_A = 5000;  // twin 5001

class CompositeCache : public ::testing::Test {
protected:
    void SetUp() override {
        FileSetArchiveApi(&s_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        CompositeCacheFlush();
        EXPECT_EQ(ICompositeCacheCount(), 0u);
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // An "ARGB 8888" image of the given size and full level chain, each
    // pixel distinct, stored as a DDS file under the id.
    std::vector<std::vector<uint8_t>> Put(uint32_t fileId, Coord2u dims) {
        uint32_t levels = GrImageGetLevelCount(&dims);
        uint8_t** bits = GrImageAlloc(GR_FMT_ARGB_8888, &dims, levels, nullptr);
        std::vector<std::vector<uint8_t>> copy;
        for (uint32_t level = 0; level < levels; ++level) {
            size_t size = ImgCalcLevelSize(GR_FMT_ARGB_8888, dims, level);
            for (size_t i = 0; i < size; ++i)
                bits[level][i] = (uint8_t)(i * 7 + level * 31 + fileId);
            copy.emplace_back(bits[level], bits[level] + size);
        }
        TArray<uint8_t> file;
        EXPECT_TRUE(GrImageWriteMemory(&file, u"dds", bits, nullptr, GR_FMT_ARGB_8888, &dims, levels));
        GrImageFree(bits);
        HFile f = FileOpenArchive(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        EXPECT_TRUE(f);
        FileWrite(f, file.Ptr(), file.Count());
        HandleClose(f);
        return copy;
    }
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(texture)->m_data);
    }

    HArchive m_archive = nullptr;
    static inline const FileArchiveApi s_api = TestArchiveApi();
};

// A stand-in of twice the twin's size: the twin's levels below an upscaled
// level 0; the file's arrival replaces it on the next full request.
TEST_F(CompositeCache, PlaceholderFromTheTwinUntilTheFileArrives) {
    std::vector<std::vector<uint8_t>> twin = Put(FILE_A + 1, {16, 8});
    uint32_t placeholder = 7;
    HGrTexture first = CompositeCacheGetTexture(FILE_A, COMPOSITE_CACHE_PLACEHOLDER, &placeholder);
    ASSERT_TRUE(first);
    EXPECT_EQ(placeholder, 1u);
    CIGrTexture2dData* data = Data(first);
    ASSERT_TRUE(data->m_bits);
    EXPECT_EQ(data->m_dims.x, 32u);
    EXPECT_EQ(data->m_dims.y, 16u);
    ASSERT_EQ(data->m_levels, twin.size() + 1);
    for (uint32_t level = 0; level < twin.size(); ++level) {
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims = {};
        data->GetLevel(level + 1, &bits, &format, &dims);
        ASSERT_EQ(format, (uint32_t)GR_FMT_ARGB_8888);
        ASSERT_TRUE(bits);
        EXPECT_EQ(std::vector<uint8_t>(bits, bits + twin[level].size()), twin[level]) << level;
    }
    // Still missing: the same stand-in.
    HGrTexture again = CompositeCacheGetTexture(FILE_A, COMPOSITE_CACHE_PLACEHOLDER, &placeholder);
    EXPECT_EQ(placeholder, 1u);
    EXPECT_EQ(Data(again), Data(first));
    EXPECT_EQ(ICompositeCacheCount(), 1u);

    Put(FILE_A, {32, 16});
    // A half-resolution request is another key and does not replace it.
    HGrTexture half = CompositeCacheGetTexture(FILE_A, COMPOSITE_CACHE_HALF, &placeholder);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(ICompositeCacheCount(), 2u);
    HGrTexture real = CompositeCacheGetTexture(FILE_A, COMPOSITE_CACHE_PLACEHOLDER, &placeholder);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(ICompositeCacheCount(), 2u);
    uint32_t cached = 9;
    EXPECT_TRUE(ICompositeCacheFind(FILE_A, &cached));
    EXPECT_EQ(cached, 0u);
    EXPECT_NE(Data(real), Data(first));
    // Handles given out earlier stay valid.
    EXPECT_EQ(Data(first)->m_dims.x, 32u);
    for (HGrTexture t : {first, again, half, real})
        HandleClose(t);
}

// One entry per file and resolution; null placeholder outputs are fine.
TEST_F(CompositeCache, KeysByFileAndResolution) {
    Put(FILE_A, {8, 8});
    Put(FILE_A + 1, {4, 4});
    struct Case {
        uint32_t flags;
        uint32_t key;
    } cases[] = {{0, FILE_A}, {COMPOSITE_CACHE_HALF, FILE_A | FILE_ID_RESERVED_BIT},
                 {COMPOSITE_CACHE_PLACEHOLDER, FILE_A},
                 {COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_PLACEHOLDER, FILE_A | FILE_ID_RESERVED_BIT}};
    std::vector<HGrTexture> handles;
    for (const Case& c : cases) {
        handles.push_back(CompositeCacheGetTexture(FILE_A, c.flags, nullptr));
        ASSERT_TRUE(handles.back());
        uint32_t placeholder = 5;
        EXPECT_TRUE(ICompositeCacheFind(c.key, &placeholder)) << c.flags;
        EXPECT_EQ(placeholder, 0u);
    }
    EXPECT_EQ(ICompositeCacheCount(), 2u);
    for (HGrTexture t : handles)
        HandleClose(t);
    CompositeCacheFlush();
    EXPECT_FALSE(ICompositeCacheFind(FILE_A, nullptr));
}

// Neither file nor twin: logged once, cached as a real entry.
TEST_F(CompositeCache, MissingFileAndTwinAreLogged) {
    LogCapture log;
    uint32_t placeholder = 3;
    HGrTexture t = CompositeCacheGetTexture(FILE_A, COMPOSITE_CACHE_PLACEHOLDER, &placeholder);
    ASSERT_TRUE(t);
    EXPECT_EQ(placeholder, 0u);
    EXPECT_EQ(LogCapture::Count("2:Composite texture file 5000 missing."), 1);
    // The half-resolution request reads the twin: its id is the one logged.
    HGrTexture half = CompositeCacheGetTexture(FILE_A, COMPOSITE_CACHE_HALF, &placeholder);
    EXPECT_EQ(LogCapture::Count("2:Composite texture file 5001 missing."), 1);
    HGrTexture again = CompositeCacheGetTexture(FILE_A, COMPOSITE_CACHE_PLACEHOLDER, &placeholder);
    EXPECT_EQ(LogCapture::Count("2:Composite texture file 5000 missing."), 1);
    EXPECT_EQ(ICompositeCacheCount(), 2u);
    for (HGrTexture h : {t, half, again})
        HandleClose(h);
}

// Shut-down empties the cache; start-up reads the data file by its id.
TEST_F(CompositeCache, StartAndStop) {
    Put(FILE_A, {8, 8});
    HGrTexture t = CompositeCacheGetTexture(FILE_A, 0, nullptr);
    CompositeShutdown();
    EXPECT_EQ(ICompositeCacheCount(), 0u);
    HandleClose(t);
    const uint8_t noRaces[] = {0, 0, 0, 0, 0};
    HFile f = FileOpenArchive(m_archive, COMPOSITE_DATA_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(f);
    FileWrite(f, noRaces, sizeof(noRaces));
    HandleClose(f);
    CompositeStartup();
    uint32_t records = 0;
    CompositeDataGetRecords(&records);
    EXPECT_EQ(records, 1u);
    CompositeDataClear();
}

using CompositeCacheDeathTest = CompositeCache;

TEST_F(CompositeCacheDeathTest, CallersPassRealFileIds) {
    EXPECT_DEATH(CompositeCacheGetTexture(0, 0, nullptr), "fileId != 0");
    EXPECT_DEATH(CompositeCacheGetTexture(FILE_A, 4, nullptr), "flags <=");
}

}  // namespace
