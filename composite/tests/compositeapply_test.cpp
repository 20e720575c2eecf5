// Part textures painted into a model's blit textures through the layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/rtl/handle.h"
#include "composite/compositecomponent.h"
#include "composite/compositelayout.h"
#include "composite/compositeteam.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtexmodint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"

namespace {

// Part textures painted into a model's blit textures: each rectangle of the
// layout receives the matching pixels of the part texture's box; a blit
// texture where the component has no rectangle is left alone.
class CompositeApplyTest : public ::testing::Test {
protected:
  void SetUp() override { GrTransformStacksInit(); }
  void TearDown() override {
    EXPECT_EQ(ModelLiveInstanceCount(), 0u);
    ModelShutdown();
  }
  static CIGrTexture2dData *Data(HGrTexture t) {
    return static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(t)->m_data);
  }
  // A part texture, every pixel distinct.
  static HGrTexture Part(Coord2u dims, bool blank = false) {
    std::vector<uint32_t> pixels(dims.x * dims.y);
    for (uint32_t i = 0; i < pixels.size() && !blank; ++i)
      pixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
    const void *levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1,
                           GR_TEXTURE_ENABLE_MODIFICATION);
  }
};

TEST_F(CompositeApplyTest, RectanglesReceiveTheirPartOfTheBox) {
  // Components of the armour blit with and without rectangles.
  struct Pick {
    uint32_t profession, sex, component;
  };
  std::vector<Pick> with, without;
  for (uint32_t p = 0; p < 11; ++p) {
    for (uint32_t s = 0; s < 2; ++s) {
      for (uint32_t c = 0; c < COMPOSITE_PART_COMPONENTS; ++c) {
        std::vector<CompositeBox> rects;
        CompositeGetRects(p, s, COMPOSITE_BLIT_ARMOR, c, &rects);
        (rects.empty() ? without : with).push_back({p, s, c});
      }
    }
  }
  ASSERT_FALSE(with.empty());
  ASSERT_FALSE(without.empty());

  for (uint32_t res = 0; res < 2; ++res) {
    // The armour blit's size in a 32-bit format, so that every pixel can be
    // compared exactly. The game's own DXT armour texture, and the masked
    // and coloured blit into it, are compared with a model in
    // compositetexture_test.
    HGrTexture blits[6] = {};
    const Coord2u dims = CompositeBlitDims(COMPOSITE_BLIT_ARMOR, res);
    blits[COMPOSITE_BLIT_ARMOR] =
        GrTextureCreateEmpty(GR_FMT_ARGB_8888, &dims, 0, 64);
    const float at[3] = {0, 0, 0};
    HModel model = ModelCreate(u"/nonexistent/composite.mdl", at, 0, blits);
    ASSERT_TRUE(model);
    CIGrTexture2dData *dest = Data(blits[COMPOSITE_BLIT_ARMOR]);

    // Without rectangles in this blit, neither the plain nor the coloured
    // blit queues anything.
    const Pick none = without.front();
    for (bool colored : {false, true}) {
      CICompositeComponent comp;
      comp.Init();
      comp.m_id = 1;
      comp.m_texture[0] = Part({16, 16});
      if (colored) {
        const float neutral[5] = {0, 1, 0, 1, 1};
        comp.m_flags = COMPOSITE_COMP_ARMOR_COLOR;
        comp.SetColors(neutral);
        comp.m_texture[1] = Part({16, 16}, true);
      }
      comp.ApplyTextures(model, none.profession, none.sex, none.component,
                         res);
      EXPECT_FALSE(dest->m_bits) << "res " << res << " colored " << colored;
      EXPECT_FALSE(dest->m_modHead)
          << "res " << res << " colored " << colored;
      comp.Clear();
    }

    // Every rectangle receives exactly the matching pixels of the box.
    const Pick pick = with[(res * 7) % with.size()];
    std::vector<CompositeBlitStep> steps;
    CompositeBox box;
    ASSERT_TRUE(CompositeGetBlitSteps(pick.profession, pick.sex,
                                      COMPOSITE_BLIT_ARMOR, pick.component, res,
                                      &steps, &box));
    // Part texture files are powers of two that hold the box.
    const Coord2u partDims =
        CompositeMaskTextureDims(box.right - box.left, box.bottom - box.top);
    CICompositeComponent comp;
    comp.Init();
    comp.m_id = 1;
    comp.m_texture[0] = Part(partDims);
    const CIGrTexture2dData *part = Data(comp.m_texture[0]);
    ASSERT_TRUE(part->m_bits);
    std::vector<uint32_t> source((const uint32_t *)part->m_bits[0],
                                 (const uint32_t *)part->m_bits[0] +
                                     partDims.x * partDims.y);
    comp.ApplyTextures(model, pick.profession, pick.sex, pick.component, res);
    IGrTextureProcessModifications(dest, true);
    ASSERT_FALSE(dest->m_modHead);
    ASSERT_TRUE(dest->m_bits);
    ASSERT_EQ(dest->m_dims.x, dims.x);
    const uint32_t *got = (const uint32_t *)dest->m_bits[0];
    uint32_t checked = 0;
    for (const CompositeBlitStep &s : steps) {
      for (uint32_t y = s.source.y0; y < s.source.y1; ++y) {
        for (uint32_t x = s.source.x0; x < s.source.x1; ++x) {
          const uint32_t dx = s.dest.x + x - s.source.x0,
                         dy = s.dest.y + y - s.source.y0;
          ASSERT_EQ(got[dy * dims.x + dx], source[y * partDims.x + x])
              << "res " << res << " at " << dx << "," << dy;
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 0u);
    comp.Clear();
    HandleClose(model);
    HandleClose(blits[COMPOSITE_BLIT_ARMOR]);
  }
}

} // namespace
