// Blit and team textures, and the cape pattern styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "base/rtl/handle.h"
#include "composite/compositecomponent.h"
#include "composite/compositelayout.h"
#include "composite/compositeteam.h"
#include "const/constprog.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

TEST(CompositeTeam, TeamTextureFollowsTheResolution) {
    for (uint32_t res = 0; res < 2; ++res) {
        ASSERT_LT(CompositeBlitFormat(COMPOSITE_BLIT_EMBLEM), (uint32_t)GR_FORMATS);
        HGrTexture t = CompositeCreateTeamTexture(res);
        ASSERT_TRUE(t);
        auto* data = static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(t)->m_data);
        // Until its first blit the texture shows a stand-in; its own size
        // is kept aside.
        const Coord2u dims = data->m_dims;
        const Coord2u want = CompositeBlitDims(COMPOSITE_BLIT_EMBLEM, res);
        EXPECT_EQ(dims.x, want.x);
        EXPECT_EQ(dims.y, want.y);
        EXPECT_EQ(CompositeBlitDims(COMPOSITE_BLIT_EMBLEM, 0).x, want.x * (res + 1));
        EXPECT_TRUE(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
        EXPECT_EQ((data->GetFlags() & GR_TEXTURE_DETAIL_BIAS) != 0, res == 1);
        HandleClose(t);
    }
}

TEST(CompositeTeam, PatternStyles) {
    struct Case {
        uint32_t style;
        float values[5];
    } cases[] = {{1, {0.15f, 0.6f, 0, 0, 1.0f}}, {5, {0.15f, 1.0f, 3.8f, 0.8f, 0.5f}},
                 {9, {0.15f, 0, 0, 0, 0}},       {10, {0.3f, 0.8f, 0, 0, 1.0f}},
                 {13, {0.9f, 1.0f, 2.8f, 0.9f, 1.0f}}};
    for (const Case& c : cases) {
        float v[5];
        CompositeGetPatternStyle(c.style, v);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(v[i], c.values[i]) << c.style << " value " << i;
    }
    // The emblem sits two thirds across the 256-pixel cape, on a 4-pixel
    // grid, less 64.
    EXPECT_EQ(CompositeEmblemX(0), 104u);
    EXPECT_EQ(CompositeEmblemX(1), 52u);
}

// The constant tables give device format codes; the graphics formats have
// their own numbering, where 21 and 22 are other block formats.
TEST(CompositeTeam, BlitFormatsFromTheDeviceCodes) {
    struct Case {
        uint32_t code;
        uint32_t format;
    } cases[] = {{21, GR_FMT_ARGB_8888}, {22, GR_FMT_XRGB_8888}, {0x31545844, GR_FMT_DXT1},
                 {0x33545844, GR_FMT_DXT3}, {0x35545844, GR_FMT_DXT5}, {23, GR_FORMATS}};
    for (uint32_t blitId = 0; blitId < MODEL_NUM_TEX_BLITIDS; ++blitId) {
        const uint32_t code = ConstCompositeGetFormat(blitId);
        const Case* c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return k.code == code; });
        ASSERT_NE(c, std::end(cases)) << "blit " << blitId << " has an unknown format code " << code;
        EXPECT_EQ(CompositeBlitFormat(blitId), c->format) << "blit " << blitId;
    }
}

TEST(CompositeTeamDeathTest, PatternStylePastTheTable) {
    float v[5];
    EXPECT_DEATH(CompositeGetPatternStyle(14, v), "No valid case for switch variable 'style'");
    EXPECT_DEATH(CompositeGetPatternStyle(0, v), "No valid case for switch variable 'style'");
}

}  // namespace
