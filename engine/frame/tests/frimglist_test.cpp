/*
 * Tests image lists, which hand out indices for equal-sized images, pack them into texture pages
 * and build materials from those pages. The graphics side is a fake that records texture writes,
 * material layers and flags, so the tests compare these records instead of pixels. A list is made
 * from an art file or empty. Images of an empty list need an allocated index before they are set
 * or fetched, and a material is reused until a layer gains a new page.
 */
#include "engine/frame/frimglist.h"

#include <gtest/gtest.h>

#include "tests/support/testlog.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

constexpr uint32_t DXT1 = 15;

// The page limits and file sizes are set on the fake before a list is made, since page layout
// depends on them. Live texture and material counts are taken last and compared in TearDown, so a
// handle a test leaves open makes it fail.
class ImageListTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrFakeSetMetric(GR_METRIC_TEXTURE_MAX_CX, 2048);
        GrFakeSetMetric(GR_METRIC_TEXTURE_MAX_CY, 2048);
        GrFakeSetFileDims(u"icons.tga", {256, 128});
        GrFakeSetFileDims(u"src.tga", {512, 512});
        textures = GrFakeLiveTextures();
        materials = GrFakeLiveMaterials();
    }
    void TearDown() override {
        EXPECT_EQ(textures, GrFakeLiveTextures());
        EXPECT_EQ(materials, GrFakeLiveMaterials());
    }
    uint32_t textures = 0, materials = 0;
};

// A 256 x 128 page holds 8 columns and 4 rows of 32 x 32 images, 32 in total, so 40 images need
// two pages. Index 33 is then the second image of page 1, at x 32, y 0.
TEST_F(ImageListTest, ArtListsPlaceImagesInRowsAndPages) {
    Coord2u img = {32, 32}, art = {256, 128};
    HFrameImageList list = FrameImageListCreate(0, 3, 0, &img, &art, u"icons.tga", 40);
    ASSERT_NE(nullptr, list);
    struct Case {
        uint32_t index, page, x, y;
    } cases[] = {{0, 0, 0, 0}, {7, 0, 224, 0}, {8, 0, 0, 32}, {31, 0, 224, 96}, {33, 1, 32, 0}, {39, 1, 224, 0}};
    for (const Case& c : cases) {
        Coord2u pos;
        EXPECT_EQ(c.page, FrameImageListGetPlacement(list, c.index, &pos)) << c.index;
        EXPECT_EQ(c.x, pos.x) << c.index;
        EXPECT_EQ(c.y, pos.y) << c.index;
    }
    Coord2f dims, pos;
    // Index 9 lies in column 1 and row 1, so its corner is at 32, 32. Losing half a texel on both
    // sides makes the width 31 / 256 and moves the start to 32.5 / 256, which keeps filtering from
    // mixing in neighbouring images.
    HGrMaterial m = FrameImageListGetImage(list, 9, &dims, &pos);
    // Half a texel in from every side.
    EXPECT_FLOAT_EQ(32.0f / 256 - 1.0f / 256, dims.x);
    EXPECT_FLOAT_EQ(32.0f / 128 - 1.0f / 128, dims.y);
    EXPECT_FLOAT_EQ(32.0f / 256 + 0.5f / 256, pos.x);
    EXPECT_FLOAT_EQ(32.0f / 128 + 0.5f / 128, pos.y);
    GrFakeMaterial* mat = GrFakeMaterialOf(m);
    ASSERT_EQ(1u, mat->layers.size());
    EXPECT_EQ(u"icons.tga", mat->layers[0]->file);
    EXPECT_EQ(0x70u, mat->layers[0]->flags);
    EXPECT_EQ(3u, mat->texOps[0]);
    EXPECT_EQ(0x180u, mat->texFlags[0]);
    EXPECT_EQ(0x3E0u, mat->flags);
    HandleClose(m);
    HandleClose(list);
}

// Page sides are the image's rounded up to a power of two: 40 x 24 gives 64 x 32 and 600 x 3 gives
// 1024 x 4. An image of 2048 still fits the limit from SetUp, and one of 2049 yields no list but a
// logged message.
TEST_F(ImageListTest, EmptyListPagesHoldAtLeastOneImage) {
    struct Case {
        Coord2u img;
        bool made;
        Coord2u page;
    } cases[] = {
        {{40, 24}, true, {64, 32}},   {{32, 32}, true, {32, 32}},     {{600, 3}, true, {1024, 4}},
        {{2048, 1}, true, {2048, 1}}, {{2049, 8}, false, {0, 0}},     {{3000, 3000}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.img.x);
        LogCapture log;
        HFrameImageList list = FrameImageListCreateEmpty(DXT1, 0, 0, &c.img);
        ASSERT_EQ(c.made, list != nullptr);
        if (!list) {
            EXPECT_TRUE(LogCapture::Has("2:FrameImageListCreateEmpty(): image of " + std::to_string(c.img.x) + " x " +
                                        std::to_string(c.img.y) + " is larger than a texture page can be"));
            continue;
        }
        Coord2u page = FrameImageListGetPageDims(list);
        EXPECT_EQ(c.page.x, page.x);
        EXPECT_EQ(c.page.y, page.y);
        // Every image has a place, whatever its size.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(i, FrameImageListAllocIndex(list));
        Coord2u pos;
        // Index 2 is the third image. A 64 x 32 page has room for a single 40 x 24 image, so it
        // falls on page 2, at a position that is still inside the page.
        uint32_t p = FrameImageListGetPlacement(list, 2, &pos);
        EXPECT_LT(pos.x, page.x);
        EXPECT_LT(pos.y, page.y);
        if (c.img.x == 600 || c.img.x == 40) {
            EXPECT_EQ(2u, p);  // one image a page
        }
        Coord2f dims, tpos;
        HGrMaterial m = FrameImageListGetImage(list, 2, &dims, &tpos);
        EXPECT_NE(nullptr, m);
        HandleClose(m);
        HandleClose(list);
    }
}

// Freed indices form a stack: after freeing 1 and then 3, 3 comes back first. A new index, 5, is
// handed out once the stack is empty.
TEST_F(ImageListTest, FreedIndicesComeBackLastFirst) {
    Coord2u img = {16, 16};
    HFrameImageList list = FrameImageListCreateEmpty(0, 0, 0, &img);
    for (uint32_t i = 0; i < 5; ++i)
        FrameImageListAllocIndex(list);
    FrameImageListFreeIndex(list, 1);
    FrameImageListFreeIndex(list, 3);
    EXPECT_EQ(3u, FrameImageListAllocIndex(list));
    EXPECT_EQ(1u, FrameImageListAllocIndex(list));
    EXPECT_EQ(5u, FrameImageListAllocIndex(list));
    HandleClose(list);
}

// Follows a two-layer list through its life: a layer without a page is left out of the material,
// and giving it one makes the cached material out of date.
TEST_F(ImageListTest, WritingANewLayerPageRebuildsTheMaterial) {
    Coord2u img = {32, 32};
    HFrameImageList list = FrameImageListCreateEmpty(0, 7, 0x4, &img);
    FrameImageListAdd(list, DXT1, 9, 0x8);
    // These flags are added to the defaults, giving 0x1000 | 0x3E0 = 0x13E0 below, and 10 becomes
    // the sort order.
    FrameImageListSetParams(list, 0x1000, 10);
    uint32_t index = FrameImageListAllocIndex(list);
    HGrTexture src = GrTextureCreateFromFile(u"src.tga", 0x30);
    Coord2u at = {64, 32};
    FrameImageListSetImage(list, index, src, &at, 2, 1);
    Coord2f dims, pos;
    // Read before the first fetch, so the differences count new materials: one for the first two
    // fetches together, a second after the mask is written.
    uint32_t made = GrFakeMaterialsMade();
    HGrMaterial first = FrameImageListGetImage(list, index, &dims, &pos);
    HGrMaterial again = FrameImageListGetImage(list, index, &dims, &pos);
    EXPECT_EQ(made + 1, GrFakeMaterialsMade());
    EXPECT_EQ(GrFakeMaterialOf(first), GrFakeMaterialOf(again));
    ASSERT_EQ(1u, GrFakeMaterialOf(first)->layers.size());
    GrFakeTexture* page0 = GrFakeMaterialOf(first)->layers[0];
    ASSERT_EQ(1u, page0->writes.size());
    // The source rectangle starts at the given point and spans one image: 64, 32 to 96, 64. The
    // target is 0, 0 because this is the first image on its page.
    EXPECT_EQ("blt 0,0 <- " + std::to_string(GrFakeTextureOf(src)->serial) + " 64,32,96,64 m2 b1", page0->writes[0]);
    // The mask layer's page is made now: the material is made again with both.
    FrameImageListSetImage(list, index, src, &at, 0, 2);
    HGrMaterial second = FrameImageListGetImage(list, index, &dims, &pos);
    EXPECT_EQ(made + 2, GrFakeMaterialsMade());
    GrFakeMaterial* mat = GrFakeMaterialOf(second);
    ASSERT_EQ(2u, mat->layers.size());
    EXPECT_EQ(DXT1, mat->layers[1]->format);
    EXPECT_EQ((std::vector<uint32_t>{7, 9}), mat->texOps);
    EXPECT_EQ((std::vector<uint32_t>{0x184, 0x188}), mat->texFlags);
    EXPECT_EQ(0x13E0u, mat->flags);
    EXPECT_EQ(10u, mat->sortOrder);

    // Copies one image out of the pages into a texture of its own size, with one write per layer.
    // The half-texel inset is now measured against 32 instead of the page.
    HGrTexture bits = FrameImageListGetImageBits(list, index, &dims, &pos);
    GrFakeTexture* b = GrFakeTextureOf(bits);
    EXPECT_EQ(32u, b->dims.x);
    EXPECT_EQ(2u, b->writes.size());
    EXPECT_EQ(" b1", b->writes[1].substr(b->writes[1].size() - 3));  // the mask blends
    EXPECT_FLOAT_EQ(31.0f / 32, dims.x);
    EXPECT_FLOAT_EQ(0.5f / 32, pos.y);
    // The two fetches of the same material gave two handles, and both must be closed for the count
    // in TearDown to match.
    for (HGrMaterial m : {first, again, second})
        HandleClose(m);
    HandleClose(bits);
    HandleClose(src);
    HandleClose(list);
}

TEST_F(ImageListTest, CopyTakesTheSourcesFirstLayer) {
    Coord2u img = {8, 8};
    HFrameImageList a = FrameImageListCreateEmpty(0, 0, 0, &img);
    HFrameImageList b = FrameImageListCreateEmpty(0, 0, 0, &img);
    HGrTexture src = GrTextureCreateFromFile(u"src.tga", 0x30);
    uint32_t i = FrameImageListAllocIndex(a);
    Coord2u at = {0, 0};
    FrameImageListSetImage(a, i, src, &at, 0, 0);
    // Uses up index 0, so the copy lands on a different index and page than it had in the source
    // list.
    FrameImageListAllocIndex(b);
    uint32_t j = FrameImageListAllocIndex(b);
    FrameImageListCopy(b, j, a, i, 0);
    Coord2f dims, pos;
    HGrMaterial m = FrameImageListGetImage(b, j, &dims, &pos);
    ASSERT_EQ(1u, GrFakeMaterialOf(m)->layers[0]->writes.size());
    Coord2u placed;
    EXPECT_EQ(1u, FrameImageListGetPlacement(b, j, &placed));  // 8 x 8 pages: one image each
    // The copy reads from the source list's page and not from src, so the serial after the arrow
    // is left out of the comparison.
    EXPECT_EQ("blt 0,0 <- ", GrFakeMaterialOf(m)->layers[0]->writes[0].substr(0, 11));
    HandleClose(m);
    HandleClose(src);
    HandleClose(a);
    HandleClose(b);
}

// A plain TEST without the fixture, so it sets the page limits itself. The deaths happen in
// separate processes and leave the lists here usable.
TEST(ImageListDeath, MisuseIsFatal) {
    GrFakeSetMetric(GR_METRIC_TEXTURE_MAX_CX, 2048);
    GrFakeSetMetric(GR_METRIC_TEXTURE_MAX_CY, 2048);
    Coord2u img = {8, 8}, other = {16, 16};
    HFrameImageList list = FrameImageListCreateEmpty(0, 0, 0, &img);
    FrameImageListAllocIndex(list);
    FrameImageListAllocIndex(list);
    // Index 1 is now on the free list, while 2 was not handed out yet. The two checks below tell
    // these kinds of bad index apart.
    FrameImageListFreeIndex(list, 1);
    Coord2f d, p;
    EXPECT_DEATH(FrameImageListGetImage(list, 1, &d, &p), "index != \\*ptr");
    EXPECT_DEATH(FrameImageListGetImage(list, 2, &d, &p), "index < m_nextIndex");
    // The list starts with one layer, so this second one is still allowed and the third is fatal.
    FrameImageListAdd(list, 0, 0, 0);
    EXPECT_DEATH(FrameImageListAdd(list, 0, 0, 0), "layer < LAYERS");
    HFrameImageList big = FrameImageListCreateEmpty(0, 0, 0, &other);
    FrameImageListAllocIndex(big);
    EXPECT_DEATH(FrameImageListCopy(big, 0, list, 0, 0), "m_imgDims == srcList.m_imgDims");
    Coord2u art = {4, 4};
    // A page of 4 x 4 cannot hold one 8 x 8 image, which would leave no columns or rows to place
    // images in.
    EXPECT_DEATH(FrameImageListCreate(0, 0, 0, &img, &art, u"icons.tga", 1), "artDims.x >= imgDims.x");
    HandleClose(big);
    HandleClose(list);
}

}  // namespace
