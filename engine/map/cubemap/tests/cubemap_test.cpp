// Cube-map samples: the world's chunk, the nearest sample against a scan of
// every sample, the grey texture of a map without samples, the global one,
// and the chunks refused.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/tests/maptestbytes.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/tests/maptestwriter.h"
#include "tests/support/testlog.h"

namespace {

// The test framework builds a new fixture for each test, so every test has its own device, which
// outlives the cube maps that the test body destroys.
class CubeMapTest : public ::testing::Test {
protected:
    MapTestDevice gfx;
};

// These are the first 8 bytes of a chunk, so the samples tag that follows lies at offset 8.
MapTestBytes Header() {
    MapTestBytes b;
    b.U32(CUBEMAP_SIGNATURE).U32(CUBEMAP_VERSION);
    return b;
}

// Samples with images that no decoder reads: each gets the white stand-in.
std::vector<uint8_t> Chunk(const std::vector<Coord3f>& points, uint32_t firstFlags = 0) {
    // Each record takes 20 header bytes and 3 image bytes, so a chunk with one sample has 8 + 1 +
    // 2 + 23 + 1 = 35 bytes. Only the first sample can be given flags.
    MapTestBytes b = Header();
    b.U8(0).U16((uint16_t)points.size());
    for (size_t i = 0; i < points.size(); ++i)
        b.U32(3).F32(points[i].x).F32(points[i].y).F32(points[i].z).U32(i ? 0 : firstFlags).U8(1).U8(2).U8(3);
    b.U8(255);
    return b.out;
}

CubeMap* Import(const std::vector<uint8_t>& bytes) {
    return CubeMapImport((uint32_t)bytes.size(), bytes.data());
}

TEST_F(CubeMapTest, TheWorldsSamples) {
    std::vector<uint8_t> chunk = MapTestWorldChunk("cubemap");
    ASSERT_FALSE(chunk.empty());
    // Capturing starts before the import, so the empty log below shows that both images decoded
    // and neither sample fell back to the white texture.
    LogCapture log;
    CubeMap* cube = Import(chunk);
    ASSERT_TRUE(cube);
    EXPECT_TRUE(s_logged.empty());
    ASSERT_EQ(cube->samples.Count(), 2u);
    EXPECT_EQ(cube->samples[0].position.z, -200.0f);
    EXPECT_EQ(cube->samples[1].position.x, 2000.0f);
    EXPECT_EQ(cube->samples[0].flags, 1u);
    ASSERT_TRUE(cube->samples[0].texture && cube->samples[1].texture);
    EXPECT_EQ(CubeMapFindTexture(cube, {1900, -1400, 0}), cube->samples[1].texture);
    EXPECT_EQ(CubeMapFindTexture(cube, {10, 10, 0}), cube->samples[0].texture);

    HGrTextureCube global = CubeMapGetGlobal(cube, CUBEMAP_KIND_GLOBAL);
    ASSERT_TRUE(global);
    EXPECT_NE(global, cube->samples[0].texture);  // a reference of its own
    // Closed apart from the cube map, which still holds and later closes its own handle.
    HandleClose(global);
    EXPECT_EQ(CubeMapGetGlobal(cube, 0), nullptr);
    EXPECT_EQ(CubeMapGetGlobal(cube, 2), nullptr);
    CubeMapDestroy(cube);
}

TEST_F(CubeMapTest, AnImageThatDoesNotDecodeKeepsItsPlace) {
    LogCapture log;
    CubeMap* cube = Import(Chunk({{0, 0, 0}, {100, 0, 0}}, CUBEMAP_FLAG_GLOBAL));
    ASSERT_TRUE(cube);
    ASSERT_EQ(cube->samples.Count(), 2u);
    EXPECT_TRUE(cube->samples[0].texture && cube->samples[1].texture);
    // One error per sample: the import goes on after the first bad image, and the second keeps its
    // index.
    EXPECT_EQ(LogCapture::Count("2:Failed to load cubeMap sample cube texture data."), 2);
    // Only the first sample can be the global one.
    HGrTextureCube global = CubeMapGetGlobal(cube, CUBEMAP_KIND_GLOBAL);
    EXPECT_TRUE(global);
    HandleCloseSafe(global);
    CubeMapDestroy(cube);

    CubeMap* second = Import(Chunk({{0, 0, 0}, {1, 1, 1}}, 0));
    ASSERT_TRUE(second);
    // Set by hand, as Chunk gives flags to the first sample only. The lookup looks at no other
    // sample, so the flag here has no effect.
    second->samples[1].flags = CUBEMAP_FLAG_GLOBAL;
    EXPECT_EQ(CubeMapGetGlobal(second, CUBEMAP_KIND_GLOBAL), nullptr);
    CubeMapDestroy(second);
    EXPECT_EQ(CubeMapGetGlobal(nullptr, CUBEMAP_KIND_GLOBAL), nullptr);
}

// A refused image does not fail the import: the single sample is still there with a texture, and
// only the log tells that its own was not used.
TEST_F(CubeMapTest, FacesTooSmallForATextureGetTheWhiteOne) {
    std::vector<uint8_t> chunk = MapTestWorldChunk("smallcube");
    ASSERT_FALSE(chunk.empty());
    LogCapture log;
    CubeMap* cube = Import(chunk);
    ASSERT_TRUE(cube);
    ASSERT_EQ(cube->samples.Count(), 1u);
    EXPECT_TRUE(cube->samples[0].texture);
    EXPECT_TRUE(LogCapture::Has("2:Failed to load cubeMap sample cube texture data."));
    CubeMapDestroy(cube);
}

TEST_F(CubeMapTest, NearestSampleMatchesAScan) {
    // The fixed seed gives the same layouts and probes on each run, so a failure can be repeated
    // from the layout and probe numbers in its message.
    std::mt19937 random(12);
    std::uniform_real_distribution<float> coord(-5000, 5000);
    for (int layout = 0; layout < 20; ++layout) {
        std::vector<Coord3f> points(1 + random() % 40);
        for (Coord3f& p : points)
            p = {coord(random), coord(random), coord(random) / 10};
        // Ties: a copy of an earlier sample later in the chunk never wins.
        points.push_back(points[0]);
        CubeMap* cube = Import(Chunk(points));
        ASSERT_TRUE(cube);
        for (int probe = 0; probe < 50; ++probe) {
            // The first probe stands exactly on the first point, where the copy at the end is also
            // at distance 0. So every layout has at least one real tie, which random positions
            // would hardly give.
            Coord3f at = probe ? Coord3f{coord(random), coord(random), 0} : points[0];
            size_t best = 0;
            double bestDistance = 1e300;
            for (size_t i = 0; i < points.size(); ++i) {
                double dx = points[i].x - at.x, dy = points[i].y - at.y, dz = points[i].z - at.z;
                double d = dx * dx + dy * dy + dz * dz;
                // Strictly less, as in the lookup, so that both take the earlier of two equal
                // samples.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            EXPECT_EQ(CubeMapFindTexture(cube, at), cube->samples[(uint32_t)best].texture) << layout << " " << probe;
        }
        CubeMapDestroy(cube);
    }
}

TEST_F(CubeMapTest, EqualDistancesTakeTheEarlierSample) {
    CubeMap* cube = Import(Chunk({{100, 0, 0}, {-100, 0, 0}, {0, 100, 0}}));
    ASSERT_TRUE(cube);
    // All three samples have the squared distance 10000 from the origin, so the first wins. From x
    // = -1 they have 10201, 9801 and 10001, and the second wins.
    EXPECT_EQ(CubeMapFindTexture(cube, {0, 0, 0}), cube->samples[0].texture);
    EXPECT_EQ(CubeMapFindTexture(cube, {-1, 0, 0}), cube->samples[1].texture);
    CubeMapDestroy(cube);
}

TEST_F(CubeMapTest, ASampleWithNoFinitePositionIsNeverTheNearest) {
    // Positions are the chunk's bytes: one that is no number must not
    // capture every lookup by being first.
    CubeMap* cube = Import(Chunk({{NAN, 0, 0}, {100, 0, 0}, {0, NAN, 0}, {-100, 0, 0}}));
    ASSERT_TRUE(cube);
    // Samples 0 and 2 have no usable distance and are skipped. Of the other two, sample 1 is 10
    // units away and sample 3 is 190.
    EXPECT_EQ(CubeMapFindTexture(cube, {90, 0, 0}), cube->samples[1].texture);
    EXPECT_EQ(CubeMapFindTexture(cube, {-90, 0, 0}), cube->samples[3].texture);
    // An eye that is no point still gets a texture.
    EXPECT_NE(CubeMapFindTexture(cube, {NAN, 0, 0}), nullptr);
    CubeMapDestroy(cube);
    CubeMap* alone = Import(Chunk({{NAN, NAN, NAN}}));
    ASSERT_TRUE(alone);
    // With its only sample skipped the lookup has no nearest one and falls back to the first, not
    // to the grey texture, which is for an empty list.
    EXPECT_EQ(CubeMapFindTexture(alone, {0, 0, 0}), alone->samples[0].texture);
    CubeMapDestroy(alone);
}

TEST_F(CubeMapTest, WithoutSamplesEveryLookupGetsTheSameGreyTexture) {
    // An object made empty and one imported from a chunk with a count of 0 must behave alike.
    for (CubeMap* cube : {CubeMapCreate(), Import(Chunk({}))}) {
        ASSERT_TRUE(cube);
        HGrTextureCube grey = CubeMapFindTexture(cube, {0, 0, 0});
        ASSERT_TRUE(grey);
        EXPECT_EQ(CubeMapFindTexture(cube, {5000, -300, 20}), grey);
        EXPECT_EQ(CubeMapGetGlobal(cube, CUBEMAP_KIND_GLOBAL), nullptr);
        // Also closes the grey texture, which the test only borrowed.
        CubeMapDestroy(cube);
    }
}

TEST_F(CubeMapTest, BadChunksFail) {
    std::vector<uint8_t> good = Chunk({{1, 2, 3}});
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 1);
    // Drops the end tag and the last image byte, so the image is shorter than its stated size.
    std::vector<uint8_t> shortImage(good.begin(), good.end() - 2);
    // The record starts at offset 11, so only 9 of its 20 header bytes are left.
    std::vector<uint8_t> shortRecord(good.begin(), good.begin() + 20);
    std::vector<uint8_t> badVersion = good;
    // Offset 4 is the low byte of the version, which turns 2 into 1; offset 8 below is the samples
    // tag.
    badVersion[4] = 1;
    std::vector<uint8_t> badTag = good;
    badTag[8] = 1;
    MapTestBytes huge = Header();
    // The image claims 0xFFFFFFFF bytes with a single one left, so it must be refused by its size
    // before any decoding.
    huge.U8(0).U16(1).U32(0xFFFFFFFF).F32(0).F32(0).F32(0).U32(0).U8(255);
    for (const auto& bytes : {noEnd, shortImage, shortRecord, badVersion, badTag, huge.out})
        EXPECT_EQ(Import(bytes), nullptr);
    EXPECT_EQ(CubeMapImport(0, nullptr), nullptr);
}

}  // namespace
