// Single-colour textures and materials.
#include <gtest/gtest.h>

#include "engine/gr/grbuild.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grtexcubeint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/tests/grtest.h"

namespace {

class GrSolid : public GrTest {};

TEST_F(GrSolid, TexturesShowTheirColour) {
    const struct {
        uint32_t color, format;
    } cases[] = {{0x00123456, GR_FMT_DXT1}, {0x80FF2040, GR_FMT_DXT5}, {0xFF10E060, GR_FMT_DXT1},
                 {0xFFFFFFFF, GR_FMT_DXT1}, {0x01000000, GR_FMT_DXT5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.color);
        HGrTexture texture = GrTextureCreateSolid(c.color);
        auto* data = static_cast<CIGrTexture2dData*>(TextureObject(texture)->m_data);
        EXPECT_EQ(data->m_format, c.format);
        EXPECT_EQ(data->m_levels, 3u);
        EXPECT_EQ(data->m_dims.x, 4u);
        for (uint32_t level = 0; level < 3; ++level) {
            uint32_t pixels[16];
            if (c.format == GR_FMT_DXT1)
                ImgDxtExpandBlock(pixels, data->m_bits[level], IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
            else
                ImgDxtExpandBlock(pixels, data->m_bits[level], IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
            for (uint32_t p : pixels) {
                EXPECT_EQ(p >> 24, c.color >> 24);
                if (c.color >> 24) {
                    for (int s = 0; s < 24; s += 8)
                        EXPECT_NEAR((int)((p >> s) & 0xFF), (int)((c.color >> s) & 0xFF), (c.color >> 24) == 255 ? 4 : 8);
                }
            }
        }
        HandleClose(texture);
    }
}

TEST_F(GrSolid, CubeTexturesShowTheirColourOnEveryFaceAndLevel) {
    const struct {
        uint32_t color, format, flags, levels;
    } cases[] = {{0x00123456, GR_FMT_DXT1, 0, 3},
                 {0x80FF2040, GR_FMT_DXT5, 0, 3},
                 {0xFF10E060, GR_FMT_DXT1, GR_TEXTURE_NO_MIPS, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.color);
        HGrTextureCube cube = GrTextureCubeCreateSolid(c.color, c.flags);
        CIGrTexture* reference = TextureObject((HGrTexture)cube);
        ASSERT_EQ(IGrTextureGetType(reference), DDI_TEXTURE_CUBE);
        EXPECT_TRUE(IGrTextureIsReady(reference));
        uint32_t id = IGrTextureGetId(reference);
        Coord2u dims;
        uint32_t levels, flags, format, bpp;
        GrUpTextureGetInfo(id, &dims, &levels, &flags);
        EXPECT_EQ(dims.x, 4u);
        EXPECT_EQ(dims.y, 4u);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(flags & GR_TEXTURE_NO_MIPS, c.flags);
        ASSERT_TRUE(GrUpTextureGetFormat(id, 0, &format, &bpp));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(GrUpTextureGetType(id), DDI_TEXTURE_CUBE);
        // What the back end copies: each face's levels in "ARGB 8888".
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t level = 0; level < levels; ++level) {
                uint32_t side = 4 >> level, pixels[16] = {};
                DdiTextureCubeBlt(id, face, pixels, GR_FMT_ARGB_8888, side * 4, level);
                for (uint32_t i = 0; i < side * side; ++i) {
                    uint32_t p = pixels[i];
                    EXPECT_EQ(p >> 24, c.color >> 24) << face << " " << level;
                    for (int s = 0; s < 24 && (c.color >> 24); s += 8)
                        EXPECT_NEAR((int)((p >> s) & 0xFF), (int)((c.color >> s) & 0xFF), 8) << face << " " << level;
                }
            }
        }
        // A second handle shares the read-only reference.
        HGrTexture again = GrTextureDuplicate((HGrTexture)cube);
        EXPECT_EQ(TextureObject(again), reference);
        HandleClose(again);
        HandleClose(cube);
    }
    EXPECT_EQ(IGrTextureCubeGetDataCount(), 0u);
}

TEST_F(GrSolid, CubeMisuseIsFatal) {
    uint8_t block[8] = {};
    const void* const levels[1] = {block};
    const void* const* const faces[6] = {levels, levels, levels, levels, levels, levels};
    const Coord2u dims = {4, 4}, odd = {4, 6};
    EXPECT_DEATH(GrTextureCubeCreate(faces, GR_FMT_DXT1, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION),
                 "GR_TEXTURE_ENABLE_MODIFICATION");
    EXPECT_DEATH(GrTextureCubeCreate(faces, GR_FMT_DXT1, &odd, 1, 0), "CheckDimsError");
    EXPECT_DEATH(GrTextureCubeCreate(nullptr, GR_FMT_DXT1, &dims, 1, 0), "Assertion: bits");
}

TEST_F(GrSolid, MaterialsBlendOnlyWhenTranslucent) {
    for (uint32_t color : {0xFF336699u, 0x80336699u}) {
        HGrMaterial material = GrMaterialCreateSolidBasic(color);
        CIGrMaterial* m = IGrMaterialFromHandle(material);
        ASSERT_EQ(m->m_collage->m_texture.Count(), 1u);
        auto* data = static_cast<CIGrTexture2dData*>(m->m_collage->m_texture[0]->m_data);
        EXPECT_EQ(data->m_format, color >> 24 == 255 ? (uint32_t)GR_FMT_DXT1 : (uint32_t)GR_FMT_DXT5);
        EXPECT_EQ(m->m_shader->m_data->normal.op[0], color >> 24 == 255 ? 0u : 7u);
        HandleClose(material);
    }
    EXPECT_EQ(IGrTextureGetDataCount(), 0u);
}

}  // namespace
