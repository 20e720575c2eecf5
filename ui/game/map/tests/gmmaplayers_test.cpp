// The view's plain layers: the border's frame and fading band, its ramp,
// and the footprint points of the agent view's grid.
#include <gtest/gtest.h>

#include <vector>

#include "ui/game/map/gmmaplayers.h"

namespace {

TEST(GmMapLayers, BorderRampFadesFromOpaqueToClearDownItsRows) {
    const std::vector<uint8_t> texels = GmMapBorderRampTexels();
    ASSERT_EQ(texels.size(), GM_MAP_BORDER_RAMP * GM_MAP_BORDER_RAMP);
    const uint32_t rows[][2] = {{0, 255}, {1, 247}, {15, 132}, {30, 9}, {31, 0}};
    for (const auto& r : rows)
        for (uint32_t j : {0u, 31u})
            EXPECT_EQ(texels[r[0] * GM_MAP_BORDER_RAMP + j], r[1]) << r[0];
}

// Opaque between the outer and the inner rectangle, fading over the band
// inside the inner one; nothing covers the middle.
TEST(GmMapLayers, BorderIsAnOpaqueFrameAndAFadingBand) {
    GmMapQuadGeometry g;
    GmMapBuildBorderGeometry({0, 0, 1000, 800}, {100, 50, 900, 750}, 85, &g);
    ASSERT_EQ(g.indices.size(), 16u * 6);
    const float opaque = 0.5f / 32, clear = 1.0f - 0.5f / 32;
    uint32_t clearCount = 0;
    for (const GmMapQuadVertex& v : g.vertices) {
        const float x = v.x, y = -v.y;
        const bool onFaded = (x == 185 || x == 815) && (y == 135 || y == 665);
        EXPECT_EQ(v.v, onFaded ? clear : opaque) << x << "," << y;
        clearCount += onFaded;
    }
    EXPECT_EQ(clearCount, 4u);
    // No triangle reaches into the middle (every triangle has a vertex
    // outside the faded rectangle's interior).
    for (size_t t = 0; t < g.indices.size(); t += 3) {
        float cx = 0, cy = 0;
        for (size_t k = 0; k < 3; ++k) {
            cx += g.vertices[g.indices[t + k]].x / 3;
            cy += -g.vertices[g.indices[t + k]].y / 3;
        }
        EXPECT_FALSE(cx > 185 && cx < 815 && cy > 135 && cy < 665) << t;
    }
}

TEST(GmMapLayers, FootprintPointsSitInTheirCells) {
    // 3 x 2 cells of 12 map pixels; area left 100, bottom 500.
    const uint16_t cells[6] = {0, (uint16_t)(63 | (0 << 6)), 0, (uint16_t)(0 | (63 << 6)), 0, 1};
    std::vector<float> points;
    GmMapFootprintPoints({cells, 3, 2}, 100.0f, 500.0f, &points);
    const std::vector<float> want = {100 + 12 + 12, 500,  // row 0 col 1: right edge of its cell
                                     100, 500 - 12 - 12,  // row 1 col 0: top of its cell
                                     100 + 24 + 12.0f / 63, 500 - 12};
    ASSERT_EQ(points.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(points[i], want[i], 1e-3) << i;
    GmMapFootprintPoints({nullptr, 3, 2}, 0, 0, &points);
    EXPECT_TRUE(points.empty());
}

// A grid of footprints everywhere stops at what 16-bit indices can draw.
TEST(GmMapLayers, FootprintsStopAtTheIndexLimit) {
    std::vector<uint16_t> cells(200 * 200, 1);
    std::vector<float> points;
    GmMapFootprintPoints({cells.data(), 200, 200}, 0, 0, &points);
    EXPECT_EQ(points.size(), 2u * GM_MAP_FOOTPRINTS_MAX);
}

}  // namespace
