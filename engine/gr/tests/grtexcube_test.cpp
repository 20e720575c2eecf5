// Cube textures from caller pixels: a cube block handed over is adopted when
// it holds the full chain and copied (and freed) otherwise, the levels not
// given are generated face by face, and the back end reads one face's level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/grtexcubeint.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/tests/grtest.h"

namespace {

std::vector<std::u16string> s_logged;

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
        LogSinkRemove(Capture);
        EXPECT_EQ(IGrTextureCubeGetDataCount(), 0u);
        GrTest::TearDown();
    }
    static int Rejections() {
        int n = 0;
        for (const std::u16string& line : s_logged)
            n += line.find(u"ownership rejected") != std::u16string::npos;
        return n;
    }
    static CIGrTextureCubeData* Data(HGrTextureCube cube) {
        return static_cast<CIGrTextureCubeData*>(TextureObject((HGrTexture)cube)->m_data);
    }
    // Every pixel of one face's level as the back end receives it.
    static std::vector<uint32_t> Face(HGrTextureCube cube, uint32_t face, uint32_t level) {
        CIGrTextureCubeData* data = Data(cube);
        Coord2u dims = ImgCalcLevelDims(data->m_dims, level);
        std::vector<uint32_t> pixels(dims.x * dims.y, 0xDEADBEEF);
        DdiTextureCubeBlt(IGrTextureGetId(TextureObject((HGrTexture)cube)), face, pixels.data(), GR_FMT_ARGB_8888, dims.x * 4, level);
        return pixels;
    }
};

constexpr uint32_t COLORS[6] = {0xFF102030, 0xFF405060, 0x80708090, 0xFFA0B0C0, 0x00D0E0F0, 0xFF00FF00};

// Each face one colour over the levels given.
void FillFaces(uint8_t* const* const* faces, Coord2u dims, uint32_t levels = 1) {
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
        uint32_t blockLevels;  // levels the handed-over block was made with
        bool adopted;
    };
    const Case cases[] = {{"full chain", 0, true}, {"level 0 only", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_logged.clear();
        uint8_t*** block = ImgMemAllocCube(GR_FMT_ARGB_8888, dims, c.blockLevels);
        FillFaces(block, dims);
        HGrTextureCube cube = GrTextureCubeCreate((const void* const* const*)block, GR_FMT_ARGB_8888, &dims, 1,
                                                  GR_TEXTURE_TRANSFER_OWNERSHIP);
        CIGrTextureCubeData* data = Data(cube);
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
    uint8_t*** pixels = ImgMemAllocCube(GR_FMT_ARGB_8888, dims, 2);
    FillFaces(pixels, dims, 2);
    struct Case {
        uint32_t flags, levelsGiven, levels;
    };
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
        for (uint32_t pixel : Face(cube, 4, c.levels - 1))
            EXPECT_EQ(pixel, COLORS[4]);
        HandleClose(cube);
    }
    // The caller's pixels are the caller's still.
    EXPECT_EQ(((uint32_t*)pixels[2][0])[0], COLORS[2]);
    MemFree(pixels);
    EXPECT_EQ(Rejections(), 0);
}

using GrTextureCubeDeathTest = GrTextureCube;

TEST_F(GrTextureCubeDeathTest, TheBackEndAsksOnlyForFacesAndLevelsTheCubeHas) {
    const Coord2u dims = {4, 4};
    uint8_t*** pixels = ImgMemAllocCube(GR_FMT_ARGB_8888, dims, 0);
    FillFaces(pixels, dims);
    HGrTextureCube cube =
        GrTextureCubeCreate((const void* const* const*)pixels, GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_NO_MIPS);
    uint32_t id = IGrTextureGetId(TextureObject((HGrTexture)cube)), out[16];
    EXPECT_DEATH(DdiTextureCubeBlt(id, 6, out, GR_FMT_ARGB_8888, 16, 0), "face < IMG_CUBE_FACES");
    EXPECT_DEATH(DdiTextureCubeBlt(id, 0, out, GR_FMT_ARGB_8888, 16, 1), "level < data->m_levels");
    HandleClose(cube);
    MemFree(pixels);
}

}  // namespace
