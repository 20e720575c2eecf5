// 2D textures: level counts, pixels handed over or copied, the placeholder,
// ownership and copy on write, change tracking towards the back end, and the
// texture up-calls as a back end calls them, with the blits checked against
// libsquish and the numpy model.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/mem.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlog.h"

namespace {

// An image block of the image library, freed with the test unless handed
// over.
struct Image {
    // The table of level pointers, and the one pointer to free: MemFree on it releases the whole
    // block. Null once Release has given the block away.
    uint8_t** bits;
    uint32_t format;
    Coord2u dims;
    // Read back from the block, because a request of 0 levels yields the full chain, for example 7
    // for 64 x 64.
    uint32_t levels;

    Image(uint32_t f, Coord2u d, uint32_t l, std::mt19937& rng) : format(f), dims(d) {
        bits = ImgMemAlloc(format, dims, l, nullptr);
        levels = ImgMemGetLevelCount(bits);
        for (uint32_t level = 0; level < levels; ++level) {
            for (uint64_t i = 0; i < ImgCalcLevelSize(format, dims, level); ++i)
                bits[level][i] = (uint8_t)rng();
        }
    }
    ~Image() { MemFree(bits); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // Gives up ownership, so that the destructor does not free a block a texture has taken. Call
    // it after GrTextureCreate, which still needs Levels() to point at the block.
    uint8_t** Release() {
        uint8_t** b = bits;
        bits = nullptr;
        return b;
    }
    const void* const* Levels() const { return (const void* const*)bits; }
    size_t Size(uint32_t level) const { return (size_t)ImgCalcLevelSize(format, dims, level); }
};

// The cast is unchecked, so the texture must be a 2D one. Fetch the data anew after
// IGrTextureMakeUnique, which can give the texture another data object.
CIGrTexture2dData* Data(HGrTexture texture) {
    return static_cast<CIGrTexture2dData*>(TextureObject(texture)->m_data);
}

// The id goes with the data, not with the handle: two owners of the same data answer the same id,
// and a clone gets a new one.
uint32_t TexId(HGrTexture texture) {
    return IGrTextureGetId(TextureObject(texture));
}

class GrTex : public GrTest {
protected:
    // The fixed seed gives every run the same pixels, so a failure can be repeated.
    std::mt19937 rng{2024};
};

// Without flags a format that has a generator gets the full chain whatever was given: the longer
// side 64 halves to 1 in 7 levels, for 64 x 4 as well. GR_TEXTURE_FORCE_MIP_LEVELS keeps the given
// count up to that limit, and GR_TEXTURE_NO_MIPS leaves one level.
TEST_F(GrTex, LevelCountsFollowTheFlags) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t flags, given, levels;
    } cases[] = {
        {GR_FMT_ARGB_8888, {64, 64}, 0, 3, 7},
        {GR_FMT_ARGB_8888, {64, 64}, GR_TEXTURE_FORCE_MIP_LEVELS, 3, 3},
        {GR_FMT_ARGB_8888, {64, 64}, GR_TEXTURE_NO_MIPS, 3, 1},
        {GR_FMT_ARGB_8888, {64, 64}, GR_TEXTURE_FORCE_MIP_LEVELS, 9, 7},  // never beyond the chain
        {GR_FMT_RGB_565, {64, 4}, 0, 1, 7},
        {GR_FMT_DXT1, {16, 64}, 0, 7, 7},
        {GR_FMT_DXT5, {64, 64}, 0, 1, 7},  // block formats have generators too
        {GR_FMT_DXTN, {64, 64}, 0, 1, 1},  // no generator: the given levels stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.flags << " " << c.given);
        Coord2u dims = c.dims;
        Image image(c.format, dims, 0, rng);
        HGrTexture texture = GrTextureCreate(image.Levels(), c.format, &dims, c.given, c.flags);
        CIGrTexture2dData* data = Data(texture);
        EXPECT_EQ(data->m_levels, c.levels);
        EXPECT_TRUE(data->m_ready);
        // Given levels are copied; the rest are the generator's.
        uint32_t copied = std::min(c.given, data->m_levels);
        // All levels of the image hold unrelated random bytes, so a given level that was generated
        // instead of copied would show here.
        for (uint32_t level = 0; level < copied; ++level)
            EXPECT_EQ(memcmp(data->m_bits[level], image.bits[level], image.Size(level)), 0) << level;
        if (copied < data->m_levels) {
            // Overwrites the image's own random levels from copied onward, which turns the image
            // into the expected chain. With 3 levels given of 7, levels 3 to 6 are made from the
            // first three. The DXTN case never gets here, as its one given level is all it has.
            ImgMipGenerate(image.bits, c.format, dims, nullptr, copied, data->m_levels);
            for (uint32_t level = copied; level < data->m_levels; ++level)
                EXPECT_EQ(memcmp(data->m_bits[level], image.bits[level], image.Size(level)), 0) << level;
        }
        HandleClose(texture);
    }
}

TEST_F(GrTex, HandedOverBlocksAreAdoptedWhenTheirLayoutFits) {
    // Counts are compared with this starting value and not with zero, so data that is already
    // alive does not matter.
    uint32_t before = IGrTextureGetDataCount();
    Coord2u dims = {32, 16};
    Image fits(GR_FMT_ARGB_8888, dims, 0, rng);
    // Kept apart because Release sets the image's pointer to null, and the adopted pointer is
    // compared below.
    uint8_t** block = fits.bits;
    // Six levels are the full chain of 32 x 16 (32, 16, 8, 4, 2, 1), so the block has just the
    // layout the texture needs.
    HGrTexture adopted = GrTextureCreate(fits.Levels(), GR_FMT_ARGB_8888, &dims, 6, GR_TEXTURE_TRANSFER_OWNERSHIP);
    fits.Release();
    EXPECT_EQ(Data(adopted)->m_bits, block);
    // The flag is a request to the create call and is not kept as a property of the texture.
    EXPECT_EQ(Data(adopted)->m_flags & GR_TEXTURE_TRANSFER_OWNERSHIP, 0u);
    // A block laid out for other dimensions is copied, then freed (the leak
    // checker would see it otherwise).
    Image other(GR_FMT_ARGB_8888, {32, 32}, 0, rng);
    // The expected pixels must be saved first, since the create call frees the block. The first 32
    // * 16 * 4 = 2048 bytes of the 32 x 32 level are what a 32 x 16 level reads.
    std::vector<uint8_t> level0(other.bits[0], other.bits[0] + 32 * 16 * 4);
    HGrTexture copied = GrTextureCreate(other.Levels(), GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    other.Release();
    EXPECT_EQ(memcmp(Data(copied)->m_bits[0], level0.data(), level0.size()), 0);
    // Adopted or copied, each texture has one data object of its own, and closing its handle
    // releases it.
    EXPECT_EQ(IGrTextureGetDataCount(), before + 2);
    HandleClose(adopted);
    HandleClose(copied);
    EXPECT_EQ(IGrTextureGetDataCount(), before);
}

// Each EXPECT_DEATH runs its statement in a child process, so the image stays usable here. The
// patterns are regular expressions matched against the assertion's text, which is why brackets and
// bars are escaped.
TEST_F(GrTex, BadArgumentsAreFatal) {
    Image image(GR_FMT_ARGB_8888, {64, 64}, 0, rng);
    // One side below 4, one side that is not a power of two, and no size at all.
    for (Coord2u dims : {Coord2u{2, 8}, Coord2u{4, 12}, Coord2u{0, 0}})
        EXPECT_DEATH(GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &dims, 1, 0),
                     "!CIGrTexture2dData::CheckDimsError\\(dims\\)");
    // These dimensions are valid, so each call below fails on the one argument it is about.
    Coord2u dims = {8, 8};
    EXPECT_DEATH(GrTextureCreate(nullptr, GR_FMT_ARGB_8888, &dims, 1, 0), "Assertion: bits");
    EXPECT_DEATH(GrTextureCreate(image.Levels(), GR_FMT_P_8, &dims, 1, 0),
                 "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    // GR_FORMATS is one past the last format, the smallest value out of range.
    EXPECT_DEATH(GrTextureCreate(image.Levels(), GR_FORMATS, &dims, 1, 0), "format < GR_FORMATS");
    EXPECT_DEATH(GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &dims, 0, 0), "Assertion: levels");
    // An explicit level count for an empty texture needs the force flag; a count of 0 leaves the
    // choice to the texture.
    EXPECT_DEATH(GrTextureCreateEmpty(GR_FMT_ARGB_8888, &dims, 2, 0),
                 "!levels \\|\\| \\(flags & GR_TEXTURE_FORCE_MIP_LEVELS\\)");
    // Render targets take any size.
    Coord2u odd = {3, 5};
    HGrTexture target = GrTextureCreateRenderTarget(&odd, 0);
    EXPECT_EQ(Data(target)->m_format, (uint32_t)GR_FMT_XRGB_8888);
    EXPECT_EQ(Data(target)->m_flags, 0x10130u);
    HandleClose(target);
}

// While a texture has no pixels the back end sees a 4 x 4 transparent DXT1
// image.
TEST_F(GrTex, TexturesWithoutPixelsShowThePlaceholder) {
    HGrDevice device = Create();
    const DdiUpcalls* up = Up(device);
    // Must exist before the cursor is created, because the message it looks for is logged during
    // that call.
    LogCapture log;
    // A cursor of the wrong size is not fatal: the handle is valid, but the texture stays without
    // pixels and is not ready.
    Coord2u small = {16, 16};
    Image image(GR_FMT_ARGB_8888, small, 1, rng);
    HGrTexture cursor = GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &small, 1, GR_TEXTURE_CURSOR);
    EXPECT_TRUE(LogCapture::Has("2:Cursor dimensions must be 32x32"));
    EXPECT_FALSE(IGrTextureIsReady(TextureObject(cursor)));
    Coord2u dims = {0, 0};
    uint32_t levels = 0, flags = 0, format = 0, bits = 0;
    up->textureGetInfo(TexId(cursor), &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 4u);
    EXPECT_EQ(dims.y, 4u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(flags, (uint32_t)(GR_TEXTURE_CURSOR | GR_TEXTURE_NO_MIPS | GR_TEXTURE_FULL_DETAIL));
    EXPECT_EQ(up->textureGetFormat(TexId(cursor), 0, &format, &bits), 1u);
    EXPECT_EQ(format, (uint32_t)GR_FMT_DXT1);
    // A DXT1 block takes 8 bytes for 16 pixels, hence 4 bits each.
    EXPECT_EQ(bits, 4u);
    // A level of a texture without pixels: no bits, no format, the size of the
    // placeholder's level.
    uint8_t* levelBits = (uint8_t*)1;
    Data(cursor)->GetLevel(2, &levelBits, &format, &dims);
    EXPECT_EQ(levelBits, nullptr);
    EXPECT_EQ(format, GR_FORMATS);
    EXPECT_EQ(dims.x, 1u);
    // The blit copies the transparent block: 1 x 1 into ARGB, 8 bytes into
    // DXT1.
    uint32_t pixel = 0xDEADBEEF;
    // Level 2 of the 4 x 4 placeholder is 4 >> 2 = 1 pixel on a side, so a pitch of 4 bytes holds
    // its only row.
    up->textureBlt(TexId(cursor), &pixel, GR_FMT_ARGB_8888, 4, 2);
    EXPECT_EQ(pixel >> 24, 0u);
    // The ninth byte is a guard: it must still be 0 after the 8 bytes of the block are written.
    uint8_t block[9] = {};
    up->textureBlt(TexId(cursor), block, GR_FMT_DXT1, 8, 0);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 9),
              (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 0}));
    // An empty modifiable texture is the same until its first blit.
    Coord2u big = {64, 32};
    // No flags are passed, yet the texture comes out modifiable. It also counts as ready, unlike
    // the cursor, although it has no pixels either.
    HGrTexture empty = GrTextureCreateEmpty(GR_FMT_RGB_565, &big, 0, 0);
    EXPECT_TRUE(Data(empty)->m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_TRUE(IGrTextureIsReady(TextureObject(empty)));
    EXPECT_EQ(Data(empty)->m_levels, 7u);
    // The back end is told the placeholder's size, while the texture itself keeps the 7 levels of
    // 64 x 32.
    up->textureGetInfo(TexId(empty), &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 4u);
    up->textureGetFormat(TexId(empty), 0, &format, &bits);
    EXPECT_EQ(format, (uint32_t)GR_FMT_DXT1);
    // A value to recognise: the level blit must leave the destination alone when there are no
    // pixels, whereas textureBlt above writes the placeholder's block.
    std::vector<uint16_t> rect(4, 0x1234);
    Coord2u at = {0, 0}, rectDims = {2, 2};
    GrRect all = {0, 0, 2, 2};
    // Two pixels of 16 bits make a row of 4 bytes.
    uint32_t pitch = 4;
    void* dest[1] = {rect.data()};
    up->textureBltLevels(TexId(empty), dest, GR_FMT_RGB_565, &at, &rectDims, &pitch, &all, 1);
    EXPECT_EQ(rect, std::vector<uint16_t>(4, 0x1234));
    HandleClose(cursor);
    HandleClose(empty);
    HandleClose(device);
}

// Changed regions reach the devices that hold the texture as one rectangle
// per flush; a texture marked for re-upload sends none and is forgotten.
TEST_F(GrTex, ChangesReachTheDevicesHoldingTheTexture) {
    HGrDevice device = Create();
    Coord2u dims = {64, 64};
    Image image(GR_FMT_ARGB_8888, dims, 1, rng);
    HGrTexture texture = GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData* data = Data(texture);
    Coord2u d;
    uint32_t levels, flags;
    // After the back end has asked for the info, m_dirtyAll is clear. The rectangles below need
    // that state, because a texture that is dirty as a whole sends no regions.
    Up(device)->textureGetInfo(TexId(texture), &d, &levels, &flags);
    EXPECT_EQ(data->m_dirtyAll, 0u);
    // Marks the device as a holder of the texture, which makes it one of those that changes are
    // sent to.
    Up(device)->idSetHeld(Id(device), GR_ID_TEXTURE, TexId(texture));
    // Left, top, right, bottom. The region sent is the box around both: the smaller of 4 and 2, of
    // 8 and 9, then the larger of 10 and 6, of 12 and 20, which gives 2, 8, 10, 20.
    const uint32_t a[4] = {4, 8, 10, 12}, b[4] = {2, 9, 6, 20};
    data->MarkRectDirty(a);
    data->MarkRectDirty(b);
    GrDeviceFlushCommands(device);
    std::vector<RecRecord> records = rec.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, (uint32_t)DDI_CMD_TEXTURE_UPDATE);
    EXPECT_EQ(records[0].Field("texture"), TexId(texture));
    EXPECT_EQ(records[0].words.size(), 0u);
    EXPECT_EQ(records[0].Field("region[0]"), 2u);
    EXPECT_EQ(records[0].Field("region[1]"), 8u);
    EXPECT_EQ(records[0].Field("region[2]"), 10u);
    EXPECT_EQ(records[0].Field("region[3]"), 20u);
    rec.Clear();
    // The first flush used up the region, so a second one with no new mark sends nothing.
    GrDeviceFlushCommands(device);
    EXPECT_TRUE(rec.calls.empty());
    data->MarkRectDirty(a);
    // Placed between two rectangles to show that it overrides both the mark before it and the one
    // after it. The flush then sends only the release of the id.
    data->MarkAllDirty();
    data->MarkRectDirty(b);
    GrDeviceFlushCommands(device);
    EXPECT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_RELEASE_ID});
    HandleClose(texture);
    HandleClose(device);
}

TEST_F(GrTex, OwnersShareUntilOneWrites) {
    Coord2u dims = {8, 8};
    Image image(GR_FMT_ARGB_8888, dims, 0, rng);
    // Without modification: one owner, duplicates share the reference.
    HGrTexture fixed = GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &dims, 4, 0);
    // A second handle to the same texture object. The owner count stays 1 because it counts
    // texture objects and not handles, and both handles still have to be closed.
    HGrTexture fixedCopy = GrTextureDuplicate(fixed);
    EXPECT_EQ(TextureObject(fixedCopy), TextureObject(fixed));
    EXPECT_EQ(Data(fixed)->m_ownerCount, 1u);
    EXPECT_EQ(Data(fixed)->m_readOnlyTexture, TextureObject(fixed));
    // Data that cannot be modified accepts a single owner, so asking for another texture object on
    // it is fatal.
    EXPECT_DEATH(IGrTextureCreateRef(Data(fixed), 0), "!m_ownerCount");
    HandleClose(fixedCopy);
    HandleClose(fixed);
    // With it: a second owner of the same data, until one of them is made
    // unique; the other keeps the old pixels.
    HGrTexture a = GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &dims, 4, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture b = GrTextureDuplicate(a);
    EXPECT_NE(TextureObject(a), TextureObject(b));
    EXPECT_EQ(Data(a), Data(b));
    EXPECT_EQ(Data(a)->m_ownerCount, 2u);
    // Both are read before the split, to tell afterwards which owner kept the data and whether
    // exactly one clone was made.
    uint32_t oldId = TexId(a), clones = IGrTextureGetCloneCount();
    // The texture passed in is the one that moves to a clone. The other owner keeps the old data
    // and its id, so what a back end holds under that id still matches.
    IGrTextureMakeUnique(TextureObject(b));
    EXPECT_EQ(IGrTextureGetCloneCount(), clones + 1);
    EXPECT_NE(Data(a), Data(b));
    EXPECT_EQ(TexId(a), oldId);
    EXPECT_NE(TexId(b), oldId);
    EXPECT_EQ(Data(a)->m_ownerCount, 1u);
    EXPECT_EQ(Data(b)->m_ownerCount, 1u);
    EXPECT_EQ(Data(b)->m_levels, 4u);
    EXPECT_EQ(Data(b)->m_flags, Data(a)->m_flags);
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(memcmp(Data(b)->m_bits[level], Data(a)->m_bits[level], image.Size(level)), 0);
    // A write through one owner must not show in the other, which proves that the pixels were
    // copied and not just the table of pointers.
    Data(b)->m_bits[0][0] ^= 0xFF;
    EXPECT_EQ(Data(a)->m_bits[0][0], image.bits[0][0]);
    // The only owner writes in place.
    CIGrTexture2dData* own = Data(b);
    // With an owner count of 1 there is nobody to protect, so the data stays and no clone is
    // counted.
    IGrTextureMakeUnique(TextureObject(b));
    EXPECT_EQ(Data(b), own);
    EXPECT_EQ(IGrTextureGetCloneCount(), clones + 1);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(GrTex, ReleaseProceduresRunWhenTheReferenceGoes) {
    // Static, because a lambda that becomes a plain function pointer cannot capture a local
    // variable. The assignment below resets it in case the test is repeated in one process.
    static int s_calls;
    s_calls = 0;
    Coord2u dims = {4, 4};
    HGrTexture target = GrTextureCreateRenderTarget(&dims, 1);
    IGrTextureSetReleaseProc(
        TextureObject(target), [](CIGrTexture*, void* param) { s_calls += *(int*)param; }, new int(3));
    // The parameter has to be fetched before the handle is closed, since the texture may not be
    // touched after that.
    CIGrTexture* reference = TextureObject(target);
    auto* param = (int*)reference->m_releaseParam;
    HandleClose(target);
    // The procedure adds the 3 it finds behind its parameter, so a second call would make this 6.
    EXPECT_EQ(s_calls, 3);
    // The texture only passes the parameter on; freeing it is left to whoever set it.
    delete param;
}

// The device formats offered for each pixel format, in rank order.
TEST_F(GrTex, CandidateFormatsFollowTheClassOfTheFormat) {
    // The order must follow the numbering of the GR_FMT_ values: the table is indexed by format
    // number, and its entries are compared with the numbers the up-call returns.
    enum : uint32_t { A8888, X8888, A4444, A1555, R888, R565, R555, R32F, AL88, AL44, AL8, L8, A8, P8, VU88, DXT1,
                      DXT2, DXT3, DXT4, DXT5, DXTA, DXTL, DXTN };
    // Each row begins with the format itself, followed by the fallbacks of its class. AL88 appears
    // twice in its own row because the fallbacks shared with AL44 and AL8 begin with it. VU88 has
    // no fallback.
    const std::vector<std::vector<uint32_t>> expected = {
        {A8888, A4444},
        {X8888, R565, R555, A1555, A4444, R888, A8888},
        {A4444, A8888},
        {A1555, A4444, A8888},
        {R888, A8888, R565, R555, A1555, A4444},
        {R565, R555, A1555, A4444, R888, X8888, A8888},
        {R555, A1555, R565, A4444, R888, X8888, A8888},
        {R32F, R565, R555, A1555, A4444, R888, X8888, A8888},
        {AL88, AL88, A4444, A8888},
        {AL44, AL88, A4444, A8888},
        {AL8, AL88, A4444, A8888},
        {L8, AL88, R565, R555, A1555, A4444, R888, X8888, A8888},
        {A8, A4444, A8888},
        {P8, A1555, A4444, A8888},
        {VU88},
        {DXT1, DXT3, A1555, A4444, A8888},
        {DXT2, A4444, A8888},
        {DXT3, A4444, A8888},
        {DXT4, A4444, A8888},
        {DXT5, A4444, A8888},
        {DXTA, DXT5, A4444, A8888},
        {DXTL, R565, R555, A1555, A4444, R888, X8888, A8888},
        {DXTN, R565, R555, A1555, A4444, R888, X8888, A8888},
    };
    HGrDevice device = Create();
    const DdiUpcalls* up = Up(device);
    Coord2u dims = {4, 4};
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        // A render target needs no pixels, so one can be made in any format, even those
        // GrTextureCreate refuses.
        HGrTexture target = GrTextureCreateRenderTargetFormat(&dims, f, 0);
        std::vector<uint32_t> got;
        uint32_t format = 99, bits = 99;
        // Ranks are asked for until the call answers 0. Both variables live outside the loop so
        // that the values written by that last call can be checked after it.
        for (uint32_t rank = 0; up->textureGetFormat(TexId(target), rank, &format, &bits); ++rank) {
            got.push_back(format);
            EXPECT_EQ(bits, ImgFmtGetBitCount(format));
        }
        EXPECT_EQ(got, expected[f]) << "format " << f;
        EXPECT_EQ(format, GR_FORMATS);
        EXPECT_EQ(bits, 0u);
        HandleClose(target);
    }
    HandleClose(device);
}

TEST_F(GrTex, RenderTargetsAndTheGenericUpCalls) {
    HGrDevice device = Create();
    const DdiUpcalls* up = Up(device);
    Coord2u dims = {100, 60};
    // Neither side is a power of two. The back end gets the real size here and not the
    // placeholder's, although a render target has no pixels in memory.
    HGrTexture target = GrTextureCreateRenderTargetFormat(&dims, GR_FMT_RGB_565, 1);
    uint32_t id = TexId(target);
    EXPECT_EQ(Data(target)->m_flags, 0x10330u);
    Coord2u d;
    uint32_t levels, flags;
    up->textureGetInfo(id, &d, &levels, &flags);
    EXPECT_EQ(d.x, 100u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(up->textureGetType(id), (uint32_t)DDI_TEXTURE_2D);
    EXPECT_EQ(up->textureIsValid(id), 1u);
    // The device has to hold the texture, or the resize below would have nothing to release there.
    up->idSetHeld(Id(device), GR_ID_TEXTURE, id);
    Coord2u bigger = {128, 64};
    // The handle and the id survive a resize. The back end is told to release the id, and its next
    // questions get the new size and format.
    GrTextureResizeRenderTarget(target, &bigger, GR_FMT_ARGB_8888);
    GrDeviceFlushCommands(device);
    EXPECT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_RELEASE_ID});
    up->textureGetInfo(id, &d, &levels, &flags);
    EXPECT_EQ(d.x, 128u);
    uint32_t format, bits;
    up->textureGetFormat(id, 0, &format, &bits);
    EXPECT_EQ(format, (uint32_t)GR_FMT_ARGB_8888);
    // A render target has no bits to hand out, so asking for a level is fatal even with no output
    // requested.
    EXPECT_DEATH(Data(target)->GetLevel(0, nullptr, nullptr, nullptr),
                 "!\\(m_flags & DDI_TEXTURE_RENDER_TARGET\\)");
    EXPECT_DEATH(up->textureDiscardBits(id), "m_flags & DDI_TEXTURE_TRANSFER_DEVICE");
    HandleClose(target);
    // Once the texture is gone its id may still be tested for validity, but asking for its type is
    // fatal.
    EXPECT_EQ(up->textureIsValid(id), 0u);
    EXPECT_DEATH(up->textureGetType(id), "Assertion");
    Coord2u small = {8, 8};
    Image image(GR_FMT_ARGB_8888, small, 1, rng);
    HGrTexture plain = GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &small, 1, 0);
    EXPECT_DEATH(GrTextureResizeRenderTarget(plain, &small, 0), "data->GetFlags\\(\\) & DDI_TEXTURE_RENDER_TARGET");
    HandleClose(plain);
    HandleClose(device);
}

// The blit up-call widens packed formats as the numpy model does. Every
// level goes to the model in one run: starting it costs far more than its work.
TEST_F(GrTex, BlitsOfPackedFormatsMatchNumpy) {
    HGrDevice device = Create();
    const DdiUpcalls* up = Up(device);
    const uint32_t formats[] = {GR_FMT_XRGB_8888, GR_FMT_ARGB_4444, GR_FMT_ARGB_1555, GR_FMT_RGB_888, GR_FMT_RGB_565,
                                GR_FMT_RGB_555, GR_FMT_AL_88, GR_FMT_AL_44, GR_FMT_L_8, GR_FMT_A_8};
    // Keeps each result with its shape until the model has answered for all of them.
    struct Blit {
        uint32_t format, level, width, height, pitch;
        std::vector<uint8_t> dest;
    };
    std::vector<Blit> blits;
    OracleInput in;
    for (uint32_t format : formats) {
        Coord2u dims = {16, 8};
        Image image(format, dims, 0, rng);
        HGrTexture texture = GrTextureCreate(image.Levels(), format, &dims, image.levels, 0);
        // Sizes 16 x 8, 8 x 4 and 2 x 1; the last has rows of an odd byte count in no format but a
        // single line, far below one block.
        for (uint32_t level : {0u, 1u, 3u}) {
            Coord2u ld = ImgCalcLevelDims(dims, level);
            // Twelve spare bytes follow each row, for example 16 * 4 + 12 = 76, so a blit that
            // ignored the pitch would put its rows in the wrong place.
            Blit blit{format, level, ld.x, ld.y, ld.x * 4 + 12, {}};
            blit.dest.assign(blit.pitch * ld.y, 0xEE);
            up->textureBlt(TexId(texture), blit.dest.data(), GR_FMT_ARGB_8888, blit.pitch, level);
            // One record for each level: the format, the number of pixels, then the raw bytes. The
            // model's answers come back in the same order.
            in.U32(format);
            in.U32(ld.x * ld.y);
            in.Raw(image.bits[level], image.Size(level));
            blits.push_back(std::move(blit));
        }
        HandleClose(texture);
    }
    std::vector<uint8_t> expected = RunOracle("argb", in.bytes);
    size_t at = 0;
    for (const Blit& blit : blits) {
        SCOPED_TRACE(testing::Message() << "format " << blit.format << " level " << blit.level);
        size_t rowBytes = (size_t)blit.width * 4;
        // Has to stop the test, as the comparison below would otherwise read past the end of a
        // short answer.
        ASSERT_LE(at + rowBytes * blit.height, expected.size());
        for (uint32_t y = 0; y < blit.height; ++y) {
            // The model's rows are packed without gaps, so the two sides step by different
            // amounts.
            EXPECT_EQ(memcmp(&blit.dest[y * blit.pitch], &expected[at + y * rowBytes], rowBytes), 0) << "row " << y;
            // The first spare byte after the row must keep its fill value, which shows that the
            // blit stops at the width.
            EXPECT_EQ(blit.dest[y * blit.pitch + rowBytes], 0xEE);
        }
        at += rowBytes * blit.height;
    }
    // Nothing may be left over: a surplus would mean that the model and the test disagree on the
    // sizes.
    EXPECT_EQ(at, expected.size());
    HandleClose(device);
}

// DXT levels decoded by the blit up-call against libsquish. The two decoders
// round the interpolated palette entries differently (libsquish truncates
// thirds), so those may differ by one; endpoint colours, explicit alphas and
// transparency must agree exactly.
TEST_F(GrTex, BlitsOfDxtLevelsMatchLibsquish) {
    HGrDevice device = Create();
    const DdiUpcalls* up = Up(device);
    struct Case {
        uint32_t format;
        int flags;
        uint32_t blockBytes;
    } cases[] = {{GR_FMT_DXT1, squish::kDxt1, 8}, {GR_FMT_DXT3, squish::kDxt3, 16}, {GR_FMT_DXT5, squish::kDxt5, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Coord2u dims = {32, 16};
        Image image(c.format, dims, 2, rng);
        // Colour blocks of DXT3 and DXT5 in the four-colour order (first end
        // colour above the second): the decoders read the other order of
        // these formats differently.
        for (uint32_t level = 0; c.blockBytes == 16 && level < 2; ++level) {
            // A 16-byte block holds 8 bytes of alpha and then the colours, so the colour halves
            // start at 8, 24, 40 and so on. DXT1 has blocks of 8 bytes and skips this loop.
            for (size_t at = 8; at < image.Size(level); at += 16) {
                uint8_t* colour = image.bits[level] + at;
                uint16_t c0 = (uint16_t)(colour[0] | colour[1] << 8), c1 = (uint16_t)(colour[2] | colour[3] << 8);
                if (c0 < c1)
                    std::swap(c0, c1);
                // Equal ends are moved apart by one so that the first is strictly greater. 0xFFFF
                // cannot grow, so there the second drops to 0xFFFE instead.
                if (c0 == c1)
                    c0 == 0xFFFF ? --c1 : ++c0;
                colour[0] = (uint8_t)c0, colour[1] = (uint8_t)(c0 >> 8);
                colour[2] = (uint8_t)c1, colour[3] = (uint8_t)(c1 >> 8);
            }
        }
        // Forcing the count keeps the texture at the two levels given, with no generated ones
        // after them.
        HGrTexture texture = GrTextureCreate(image.Levels(), c.format, &dims, 2, GR_TEXTURE_FORCE_MIP_LEVELS);
        for (uint32_t level = 0; level < 2; ++level) {
            Coord2u ld = ImgCalcLevelDims(dims, level);
            uint32_t pitch = ld.x * 4;
            std::vector<uint8_t> dest(pitch * ld.y);
            up->textureBlt(TexId(texture), dest.data(), GR_FMT_ARGB_8888, pitch, level);
            std::vector<uint8_t> theirs(ld.x * ld.y * 4);
            // Decodes the same source bytes that the texture was made from, so only the decoders
            // can differ.
            squish::DecompressImage(theirs.data(), (int)ld.x, (int)ld.y, image.bits[level], c.flags);
            uint32_t exact = 0;
            for (uint32_t p = 0; p < ld.x * ld.y; ++p) {
                const uint8_t* o = &dest[4 * p];  // blue, green, red, alpha
                const uint8_t* t = &theirs[4 * p];  // red, green, blue, alpha
                // DXT5 interpolates alpha, so rounding may differ by one. DXT1 and DXT3 store it
                // directly and have to agree.
                ASSERT_LE(std::abs(o[3] - t[3]), c.format == GR_FMT_DXT5 ? 1 : 0) << "pixel " << p;
                // The colour of a fully transparent DXT1 pixel has no effect, so only its alpha is
                // compared.
                if (c.format == GR_FMT_DXT1 && !t[3])
                    continue;
                // The two outputs order their channels differently, so red at index 2 is compared
                // with red at index 0.
                int worst = std::max({std::abs(o[2] - t[0]), std::abs(o[1] - t[1]), std::abs(o[0] - t[2])});
                ASSERT_LE(worst, 1) << "pixel " << p;
                exact += worst == 0;
            }
            // Guards the tolerance: a decoder that was off by one everywhere would pass the check
            // above but fail here. For 32 x 16 more than 170 of the 512 pixels must match exactly.
            EXPECT_GT(exact, ld.x * ld.y / 3);
        }
        HandleClose(texture);
    }
    HandleClose(device);
}

TEST_F(GrTex, LevelBlitsCopyARectangleOfSeveralLevels) {
    HGrDevice device = Create();
    const DdiUpcalls* up = Up(device);
    Coord2u dims = {16, 16};
    Image image(GR_FMT_ARGB_8888, dims, 0, rng);
    HGrTexture texture = GrTextureCreate(image.Levels(), GR_FMT_ARGB_8888, &dims, image.levels, 0);
    // Rows 4 to 11, columns 8 to 15 of levels 0 and 1, to (2, 2) of a 16 x 16
    // destination.
    std::vector<uint32_t> level0(16 * 16, 0), level1(8 * 8, 0);
    void* dest[2] = {level0.data(), level1.data()};
    // Bytes for one row of each level: 16 * 4 and 8 * 4.
    uint32_t pitches[2] = {64, 32};
    Coord2u at = {2, 2}, destDims = {16, 16};
    // Left, top, right, bottom, with the last two exclusive. All coordinates are those of level 0
    // and are halved for level 1, where the 4 x 4 pixels from (4, 2) go to (1, 1).
    GrRect rect = {8, 4, 16, 12};
    up->textureBltLevels(TexId(texture), dest, GR_FMT_ARGB_8888, &at, &destDims, pitches, &rect, 2);
    // Reads a pixel of the source's level 0; a row there is 16 pixels.
    auto source = [&](uint32_t x, uint32_t y) {
        uint32_t v;
        memcpy(&v, image.bits[0] + 4 * (y * 16 + x), 4);
        return v;
    };
    EXPECT_EQ(level0[2 * 16 + 2], source(8, 4));
    // The last pixel of the 8 x 8 rectangle: 2 + 7 = 9 in the destination, 8 + 7 = 15 and 4 + 7 =
    // 11 in the source. The two checks after it look just outside the rectangle, where the zeros
    // must remain.
    EXPECT_EQ(level0[9 * 16 + 9], source(15, 11));
    EXPECT_EQ(level0[10 * 16 + 10], 0u);
    EXPECT_EQ(level0[1 * 16 + 2], 0u);
    EXPECT_NE(level1[1 * 8 + 1], 0u);
    // A dead id is passed over.
    uint32_t id = TexId(texture);
    HandleClose(texture);
    // Cleared so that anything the call with the dead id wrote would stand out.
    level0.assign(level0.size(), 0);
    up->textureBltLevels(id, dest, GR_FMT_ARGB_8888, &at, &destDims, pitches, &rect, 2);
    EXPECT_EQ(level0, std::vector<uint32_t>(256, 0));
    HandleClose(device);
}

}  // namespace
