// Single-colour textures and materials.
#include <gtest/gtest.h>

#include "engine/gr/grbuild.h"
#include "engine/gr/grmatint.h"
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
