// Texture modifications: at once or queued within the frame's budget, in
// the order requested across the textures involved.
#include <gtest/gtest.h>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/tests/grtest.h"

namespace {

std::vector<std::string> s_logged;

void Capture(int, const char16_t* text) {
    // Messages are narrowed by keeping the low byte of each character, which is enough for the
    // ASCII texts searched for here.
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow += (char)*p;
    s_logged.push_back(narrow);
}

bool Logged(const std::string& part) {
    for (const auto& line : s_logged) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// The modify budget is shared by the whole library, not held per texture. SetUp and TearDown both
// set it to 1 and clear what was spent, so a test that uses it up does not make the next one queue
// its calls.
class GrTexMod : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        s_logged.clear();
        LogSinkInstall(Capture);
        GrTextureResetModifyBudget();
        GrTextureSetModifyBudget(1);
    }
    void TearDown() override {
        LogSinkRemove(Capture);
        GrTextureSetModifyBudget(1);
        GrTextureResetModifyBudget();
        GrTest::TearDown();
    }
    // A modifiable "ARGB 8888" texture of one colour.
    static HGrTexture Argb(Coord2u dims, uint32_t color, uint32_t flags = 0) {
        std::vector<uint32_t> pixels(dims.x * dims.y, color);
        const void* levels[1] = {pixels.data()};
        return GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION | flags);
    }
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return static_cast<CIGrTexture2dData*>(TextureObject(texture)->m_data);
    }
    // Reads the stored bits directly and applies nothing, so a test can see the pixels while
    // modifications are still queued. The level's width is halved per level but never below 1: in
    // an 8 x 4 texture, pixel (3, 1) of level 1 is at byte 4 * (1 * 4 + 3) = 28.
    static uint32_t Pixel(HGrTexture texture, uint32_t x, uint32_t y, uint32_t level = 0) {
        CIGrTexture2dData* d = Data(texture);
        Coord2u dims = {std::max(1u, d->m_dims.x >> level), std::max(1u, d->m_dims.y >> level)};
        return ByteLoadU32(d->m_bits[level] + 4 * (y * dims.x + x));
    }
};

TEST_F(GrTexMod, AdjustAndUnpackAtOnceWithinTheBudget) {
    HGrTexture t = Argb({4, 4}, 0x64102030);
    GrTextureAdjust(t, 0.5f, 1, 0, 1, 1);
    // An offset of 0.5 adds 0x80 to each colour channel, so 10 20 30 becomes 90 A0 B0, and alpha
    // keeps its 0x64.
    EXPECT_EQ(Pixel(t, 0, 0), 0x6490A0B0u);
    GrTextureUnpack(t, 1);
    // Alpha 0x64 is 100, and unpacking doubles it to 200.
    EXPECT_EQ(Pixel(t, 3, 3) >> 24, 200u);
    GrTextureUnpack(t, 0);
    EXPECT_EQ(Pixel(t, 3, 3) >> 24, 144u);
    HandleClose(t);
}

// Adjusting by offset 0 and scale 1 changes no pixel but still costs budget. Sixty such calls run
// at once and use it up, so the next one is queued. The other tests rely on the same count to
// force queueing.
TEST_F(GrTexMod, SpentBudgetQueuesUntilNeededOrTheNextFrames) {
    HGrTexture t = Argb({4, 4}, 0xFF000000);
    for (int i = 0; i < 60; ++i)
        GrTextureAdjust(t, 0, 1, 0, 1, 1);
    EXPECT_FALSE(Data(t)->m_modHead);
    GrTextureAdjust(t, 0.25f, 1, 0, 1, 1);
    EXPECT_TRUE(Data(t)->m_modHead);
    EXPECT_EQ(Pixel(t, 0, 0), 0xFF000000u);
    EXPECT_TRUE(Data(t)->m_dirtyAll);
    // The back end's fetch applies the chain whatever the budget.
    Coord2u dims;
    uint32_t levels, flags;
    // The values returned are not needed; the call stands in for the back end asking for the
    // texture, and that must not see pixels with changes outstanding.
    GrUpTextureGetInfo(IGrTextureGetId(TextureObject(t)), &dims, &levels, &flags);
    EXPECT_EQ(Pixel(t, 0, 0), 0xFF404040u);
    // Or the frame pass with new budget.
    GrTextureResetModifyBudget();
    for (int i = 0; i < 60; ++i)
        GrTextureAdjust(t, 0, 1, 0, 1, 1);
    GrTextureAdjust(t, 0.25f, 1, 0, 1, 1);
    // With the budget still spent, the pass leaves the chain alone. After the reset the same call
    // applies it, and the second 0.25 takes each channel from 0x40 to 0x80.
    GrTextureEndFrame();
    EXPECT_TRUE(Data(t)->m_modHead);
    GrTextureResetModifyBudget();
    GrTextureEndFrame();
    EXPECT_FALSE(Data(t)->m_modHead);
    EXPECT_EQ(Pixel(t, 0, 0), 0xFF808080u);
    HandleClose(t);
}

// The copy stands in the chains of both textures and can run only when it heads both. A's chain
// is: add 0.5, copy to B, subtract 0.25. B must therefore receive the state between the two
// adjustments.
TEST_F(GrTexMod, BlitsWaitForTheirSourceAndReadItAsItWas) {
    HGrTexture a = Argb({4, 4}, 0xFF102030), b = Argb({4, 4}, 0xFF000000);
    GrTextureSetModifyBudget(1);
    for (int i = 0; i < 60; ++i)
        GrTextureAdjust(a, 0, 1, 0, 1, 1);
    GrTextureAdjust(a, 0.5f, 1, 0, 1, 1);  // queued on A
    const Coord2u origin = {0, 0};
    GrTextureCopy(b, &origin, a, 0);       // waits for A's adjustment
    GrTextureAdjust(a, -0.25f, 1, 0, 1, 1);  // after the copy
    GrTextureResetModifyBudget();
    // B alone cannot go on: its copy is not yet at the head of A's chain.
    Data(b)->Update();
    EXPECT_EQ(Pixel(b, 1, 1), 0xFF000000u);
    // Updating A runs its whole chain in order: 10 20 30 becomes 90 A0 B0, that is copied to B,
    // then A drops by 0x40 to 50 60 70. B's queue empties along the way.
    Data(a)->Update();
    EXPECT_EQ(Pixel(b, 1, 1), 0xFF90A0B0u);
    EXPECT_EQ(Pixel(a, 1, 1), 0xFF506070u);
    EXPECT_FALSE(Data(a)->m_modHead);
    EXPECT_FALSE(Data(b)->m_modHead);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(GrTexMod, BlitsClampAndRefuseWhatLiesOutside) {
    HGrTexture small = Argb({16, 16}, 0xFF0000FF);
    Coord2u dims = {64, 64};
    HGrTexture empty = GrTextureCreateEmpty(GR_FMT_ARGB_8888, &dims, 0, 0);
    const Coord2u at = {8, 8};
    GrTextureCopy(empty, &at, small, 0);
    EXPECT_EQ(Pixel(empty, 0, 0), 0u);  // cleared first
    // A 16 x 16 source placed at 8 covers 8 to 23 in both directions, so 23 is the last pixel
    // written and 24 still has the cleared value.
    EXPECT_EQ(Pixel(empty, 8, 8), 0xFF0000FFu);
    EXPECT_EQ(Pixel(empty, 23, 23), 0xFF0000FFu);
    EXPECT_EQ(Pixel(empty, 24, 24), 0u);
    const Coord2u far = {100, 100};
    GrTextureCopy(empty, &far, small, 0);
    EXPECT_TRUE(Logged("ProcessBlt(): Rectangle entirely outside bounds"));
    const GrRect rect = {0, 0, 4, 4};
    // Level offset 9 lies beyond both chains: 16 x 16 has five levels and 64 x 64 has seven. Such
    // calls are logged and dropped, they do not stop the program.
    GrTextureBlt(empty, &at, small, &rect, 9, 0);
    EXPECT_TRUE(Logged("ProcessBlt(): Level offset beyond available level data"));
    HandleClose(small);
    HandleClose(empty);
}

TEST_F(GrTexMod, RemovingLevels) {
    HGrTexture t = Argb({8, 4}, 0xFF112233);
    // The chain is 8 x 4, 4 x 2, 2 x 1 and 1 x 1. Removing the top one leaves three levels and
    // makes 4 x 2 the new size, whose last pixel is (3, 1).
    EXPECT_EQ(Data(t)->m_levels, 4u);
    GrTextureRemoveLevel(t, 1);
    EXPECT_EQ(Data(t)->m_dims.x, 4u);
    EXPECT_EQ(Data(t)->m_levels, 3u);
    EXPECT_EQ(Pixel(t, 3, 1), 0xFF112233u);
    HandleClose(t);
    // A 4 x 8 block texture is at its last level.
    std::vector<uint8_t> blocks(16, 0);
    const void* levels[1] = {blocks.data()};
    Coord2u dims = {4, 8};
    HGrTexture dxt = GrTextureCreate(levels, GR_FMT_DXT1, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    // One more halving would make the texture 2 wide, narrower than a block, so the request is
    // refused with a warning.
    GrTextureRemoveLevel(dxt, 0);
    EXPECT_TRUE(Logged("ProcessRemoveLevel(): Attempted to remove last level"));
    HandleClose(dxt);
}

TEST_F(GrTexMod, EmptyTexturesIgnoreAdjustmentsAndSamplesClampTheLevel) {
    Coord2u dims = {8, 8};
    HGrTexture empty = GrTextureCreateEmpty(GR_FMT_ARGB_8888, &dims, 0, 0);
    GrTextureAdjust(empty, 0.5f, 1, 0, 1, 1);
    GrTextureUnpack(empty, 1);
    EXPECT_TRUE(Logged("ProcessAdjust(): texture has no pixels yet"));
    EXPECT_TRUE(Logged("ProcessUnpack(): texture has no pixels yet"));
    HandleClose(empty);

    std::vector<uint8_t> blocks(16);
    uint32_t part[2];
    ImgDxtSolidAlpha(part, 77);
    // A DXT5 block keeps its alpha in the first 8 bytes and its colour in the last 8. Storing the
    // two words here gives the whole block alpha 77; the colour half stays zero.
    ByteStoreU32(blocks.data(), part[0]);
    ByteStoreU32(blocks.data() + 4, part[1]);
    const void* levels[1] = {blocks.data()};
    Coord2u four = {4, 4};
    HGrTexture dxt5 = GrTextureCreate(levels, GR_FMT_DXT5, &four, 1, 0);
    const float uv[2] = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(dxt5, uv, 0), 77u);
    // A level far past the end of the chain is clamped to the last one, so the answer is the same
    // 77.
    EXPECT_EQ(GrTextureSampleAlpha(dxt5, uv, 40), 77u);
    HandleClose(dxt5);
}

TEST_F(GrTexMod, PairsTheImageLibraryCannotJoinAreRefusedNotFatal) {
    // A cape picture kept as "ARGB 8888" blended, colour kept, into a DXT5
    // team texture: the library has no such kernel.
    std::vector<uint8_t> blocks(16);
    uint32_t part[2];
    ImgDxtSolidAlpha(part, 77);
    ByteStoreU32(blocks.data(), part[0]);
    ByteStoreU32(blocks.data() + 4, part[1]);
    const void* levels[1] = {blocks.data()};
    Coord2u four = {4, 4};
    HGrTexture dxt5 = GrTextureCreate(levels, GR_FMT_DXT5, &four, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture picture = Argb({4, 4}, 0x80FF0000);
    const uint32_t flags = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;
    // The test means something only while the library lacks this kernel, so it stops here if that
    // changes.
    ASSERT_FALSE(ImgBltSupported(GR_FMT_DXT5, GR_FMT_ARGB_8888, flags));
    const Coord2u origin = {0, 0};
    GrTextureCopy(dxt5, &origin, picture, flags);
    const float uv[2] = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(dxt5, uv, 0), 77u) << "left as it was";
    const std::string refused = "ProcessBlt(): No blit from format " + std::to_string(GR_FMT_ARGB_8888) +
                                " to format " + std::to_string(GR_FMT_DXT5) + " with flags " + std::to_string(flags);
    EXPECT_TRUE(Logged(refused));
    // Pairs it has still go.
    struct Pair {
        uint32_t dest, source, flags;
        bool supported;
    } pairs[] = {
        {GR_FMT_DXT5, GR_FMT_DXT5, flags, true},
        {GR_FMT_ARGB_8888, GR_FMT_DXT5, 0, true},
        {GR_FMT_DXT5, GR_FMT_ARGB_8888, 0, true},
        {GR_FORMATS, GR_FMT_DXT5, 0, false},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(ImgBltSupported(p.dest, p.source, p.flags), p.supported) << p.dest << " " << p.source;
    HandleClose(picture);
    HandleClose(dxt5);
}

// A queued blit is linked into its source's chain as well as its target's. Closing the target must
// unlink it from the source, which would otherwise wait on a texture that no longer exists, and
// must give up its hold on the source, as the final count of 0 shows.
TEST_F(GrTexMod, ReleasingTheTargetDropsItsQueuedBlitAndItsSource) {
    HGrTexture a = Argb({4, 4}, 0xFF102030), b = Argb({4, 4}, 0xFF000000);
    for (int i = 0; i < 60; ++i)
        GrTextureAdjust(b, 0, 1, 0, 1, 1);
    GrTextureAdjust(b, 0.5f, 1, 0, 1, 1);
    const Coord2u origin = {0, 0};
    GrTextureCopy(b, &origin, a, GR_BLT_BLEND);
    CIGrTexture2dData* source = Data(a);
    EXPECT_TRUE(source->m_modHead);
    HandleClose(b);
    EXPECT_FALSE(source->m_modHead);
    HandleClose(a);
    EXPECT_EQ(IGrTextureGetDataCount(), 0u);
}

TEST_F(GrTexMod, FlipsMirrorEveryLevelInTheirTurn) {
    Coord2u dims = {8, 4};
    std::vector<uint32_t> pixels(32);
    for (uint32_t i = 0; i < 32; ++i)
        pixels[i] = 0xFF000000u | i * 0x070503u;
    const void* levels[1] = {pixels.data()};
    HGrTexture t = GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT_EQ(Data(t)->m_levels, 4u);
    const uint32_t level1 = Pixel(t, 3, 1, 1);
    GrTextureFlip(t, 1);
    EXPECT_EQ(Pixel(t, 0, 0), pixels[7]);
    // Mirroring left to right brings the start of row 3, index 3 * 8 = 24, to its end. The top to
    // bottom flip that follows moves 24 + 7 = 31 to the first pixel.
    EXPECT_EQ(Pixel(t, 7, 3), pixels[24]);
    GrTextureFlip(t, 2);
    EXPECT_EQ(Pixel(t, 0, 0), pixels[31]);
    EXPECT_EQ(Pixel(t, 0, 0, 1), level1);
    // Behind a queued adjustment the flip waits, then applies.
    for (int i = 0; i < 60; ++i)
        GrTextureAdjust(t, 0, 1, 0, 1, 1);
    GrTextureAdjust(t, 0.5f, 1, 0, 1, 1);
    // Value 3 mirrors both ways and so undoes the two earlier flips. Once the queue runs, the
    // first pixel is again pixels[0], black, plus the 0x80 from the adjustment.
    GrTextureFlip(t, 3);
    EXPECT_EQ(Pixel(t, 0, 0), pixels[31]);
    Data(t)->Update();
    EXPECT_FALSE(Data(t)->m_modHead);
    EXPECT_EQ(Pixel(t, 0, 0), 0xFF808080u);
    HandleClose(t);

    // Blocks move and mirror without decoding; "DXTN" is refused.
    GrTextureResetModifyBudget();
    std::vector<uint8_t> blocks(16, 0);
    ByteStoreU32(blocks.data() + 4, 0x000000E4);  // first row: indices 0, 1, 2, 3
    levels[0] = blocks.data();
    Coord2u four = {4, 4};
    HGrTexture dxt = GrTextureCreate(levels, GR_FMT_DXT1, &four, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    GrTextureFlip(dxt, 2);
    // Each row of a DXT1 block has one index byte, the top row in the lowest. A vertical flip
    // reverses the four bytes and leaves the indices within a row as they are, so E4 moves from
    // the lowest byte to the highest.
    EXPECT_EQ(ByteLoadU32(Data(dxt)->m_bits[0] + 4), 0xE4000000u);
    HandleClose(dxt);
    HGrTexture normals = GrTextureCreate(levels, GR_FMT_DXTN, &four, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    GrTextureFlip(normals, 1);
    EXPECT_TRUE(Logged("ProcessFlip(): \"DXTN\" textures cannot be flipped"));
    HandleClose(normals);
}

TEST_F(GrTexMod, CallsOnTexturesThatCannotChangeAreFatal) {
    Coord2u dims = {4, 4};
    std::vector<uint32_t> pixels(16);
    const void* levels[1] = {pixels.data()};
    HGrTexture fixed = GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1, 0);
    // The death test runs the call in a child process, so the texture is still intact here and has
    // to be closed as usual.
    EXPECT_DEATH(GrTextureAdjust(fixed, 0, 1, 0, 1, 1), "GR_TEXTURE_ENABLE_MODIFICATION");
    EXPECT_DEATH(GrTextureUnpack(nullptr, 1), "texturePtr");
    HandleClose(fixed);
}

}  // namespace
