// Map overlays: the sizes they are clamped to, their parameters, the layers'
// alpha and texture coordinates against a numpy model (mapoverlayref.py),
// and the list the map draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/tests/maptest.h"

namespace {

// Layer textures on the test device.
struct OverlayTextures {
    // Owned here; overlays are given the array and a layer count, and use the first one or two
    // entries.
    HGrTexture t[3];
    OverlayTextures() {
        const Coord2u size = {8, 8};
        for (HGrTexture& x : t)
            x = GrTextureCreateRenderTarget(&size, 1);
    }
    // Tests declare this after their TestMap, so the textures are released before the map is.
    ~OverlayTextures() {
        for (HGrTexture x : t)
            HandleClose(x);
    }
};

TEST(MapOverlay, SizesAreClampedAsAtCreation) {
    TestMap t;
    OverlayTextures tex;
    float radius;
    MathRect rect;
    uint32_t circle, rebuild;
    // A radius of 0.2 is raised to 1, which also gives the rectangle from -1 to 1.
    HMapOverlay sized = MapOverlayCreateSized(0.2f, 1, tex.t, nullptr);
    MapOverlayGetShape(sized, &radius, &rect, &circle, &rebuild);
    EXPECT_EQ(radius, 1.0f);
    EXPECT_EQ(rect.x0, -1.0f);
    EXPECT_EQ(circle, 1u);
    // Only the side that is too short grows: 0.5 becomes 1 and 3 stays. The radius is half the
    // diagonal of the clamped rectangle, 0.5 x sqrt(1 + 9), about 1.58.
    HMapOverlay thin = MapOverlayCreateRect({0, 0, 0.5f, 3}, 1, tex.t, nullptr);
    MapOverlayGetShape(thin, &radius, &rect, &circle, &rebuild);
    EXPECT_EQ(rect.x1, 1.0f);
    EXPECT_EQ(rect.y1, 3.0f);
    EXPECT_EQ(circle, 0u);
    EXPECT_FLOAT_EQ(radius, 0.5f * std::sqrt(10.0f));
    // Later changes keep the same bounds.
    MapOverlaySetRadius(thin, 0.0f);
    MapOverlayGetShape(thin, &radius, &rect, &circle, &rebuild);
    EXPECT_EQ(radius, 1.0f);
    // Setting a radius turns a rectangular overlay into a circle; setting a rectangle, below, does
    // the reverse.
    EXPECT_EQ(circle, 1u);
    MapOverlaySetRect(sized, {5, 5, 5, 7});
    MapOverlayGetShape(sized, &radius, &rect, &circle, &rebuild);
    // The rectangle had no width, so its right edge moves to 5 + 1 = 6.
    EXPECT_EQ(rect.x1, 6.0f);
    EXPECT_EQ(circle, 0u);
    // A vanishing scale leaves finite texture coordinates.
    const float turn[2] = {0, 1};
    MapOverlayUpdate(sized, {10, 10, 0, 0}, turn);
    MapOverlaySetScale(sized, 0.0f);
    MapOverlayLayerState state;
    MapOverlayGetLayerState(sized, 0, 0.0, &state);
    for (float v : state.transform)
        EXPECT_TRUE(std::isfinite(v));
    // So does a size pulse of full amplitude at its peak, where the texture
    // would grow without bound: sin((0 + 1) x 2 pi x 0.25) is 1.
    const uint32_t pulsing = MAP_OVERLAY_LAYER_SIZE_PULSE;
    HMapOverlay pulse = MapOverlayCreateSized(10.0f, 1, tex.t, &pulsing);
    MapOverlayUpdate(pulse, {10, 10, 0, 0}, turn);
    // Entries are layer, parameter, value. Parameters 3, 4 and 5 are the size pulse's amplitude,
    // phase and frequency.
    const MapOverlayParam peak[] = {{0, 3, 1.0f}, {0, 4, 0.0f}, {0, 5, 0.25f}};
    MapOverlaySetParams(pulse, 3, peak);
    MapOverlayGetLayerState(pulse, 0, 1.0, &state);
    for (float v : state.transform)
        EXPECT_TRUE(std::isfinite(v));
    HandleClose(pulse);
    HGrTexture back = MapOverlayGetLayerTexture(sized, 0);
    // Compares the objects behind the handles, as the getter returns a handle of its own that the
    // caller must close.
    EXPECT_EQ(HandleLookup(back, 0x67727478), HandleLookup(tex.t[0], 0x67727478));  // 'grtx'
    HandleClose(back);
    HandleClose(sized);
    HandleClose(thin);
    // Closing the last handle to an overlay also takes it off the map's list.
    EXPECT_EQ(t.map.overlays.Count(), 0u);
}

// Builds 40 random overlays and samples 3 points on each of 2 layers, 240 in all. Every sample
// becomes one input line for the Python model, whose answers are then compared in the same order.
TEST(MapOverlay, LayersFollowTheNumpyModel) {
    TestMap t;
    OverlayTextures tex;
    // A fixed seed makes a failure repeatable. Adding or moving a draw changes all the values
    // after it.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Keeps the overlay's handle because the layer state is asked for only after the model has
    // run; the overlays must stay open until then.
    struct Sample {
        HMapOverlay overlay;
        uint32_t layer;
        double time;
        float x, y;
    };
    std::vector<Sample> samples;
    std::vector<HMapOverlay> overlays;
    std::ostringstream lines;
    // Nine significant digits carry a float through text without loss.
    lines.precision(9);
    for (int k = 0; k < 40; ++k) {
        const uint32_t flags[2] = {(uint32_t)(rng() & 0x1F), (uint32_t)(rng() & 0x14)};
        // Odd cases are circles, even ones rectangles around the origin. Radii start at 5 and
        // sides at 2, so none of them is clamped.
        HMapOverlay o = (k & 1) ? MapOverlayCreateSized(5 + 200 * u(rng), 2, tex.t, flags)
                                : MapOverlayCreateRect({-50 * u(rng) - 1, -80 * u(rng) - 1, 60 * u(rng) + 1,
                                                        30 * u(rng) + 1},
                                                       2, tex.t, flags);
        overlays.push_back(o);
        float layerParams[2][MAP_OVERLAY_PARAMS];
        // Drawn once per overlay, not per layer: layers that both pulse their alpha must agree on
        // these three values or MapOverlaySetParams stops the program.
        const float amplitude = 0.05f + 0.95f * u(rng), phase = u(rng), frequency = 3 * u(rng);
        std::vector<MapOverlayParam> params;
        for (uint32_t layer = 0; layer < 2; ++layer) {
            // A transparency pulse is shared by the layers that have one.
            float* p = layerParams[layer];
            p[0] = amplitude;
            p[1] = phase;
            p[2] = frequency;
            p[3] = 0.05f + 0.95f * u(rng);
            p[4] = 3 * u(rng);
            p[5] = 4 * u(rng);
            p[6] = 6 * u(rng) - 3;
            for (int32_t i = 0; i < (int32_t)MAP_OVERLAY_PARAMS; ++i)
                params.push_back({layer, i, p[i]});
        }
        // Both layers go in one call, because changing a shared pulse value in one layer alone is
        // refused.
        MapOverlaySetParams(o, (uint32_t)params.size(), params.data());
        const float angle = 6.2831853f * u(rng);
        // Sine first, then cosine, so the {0, 1} used in the other tests means no rotation.
        const float turn[2] = {std::sin(angle), std::cos(angle)};
        const MapOverlayPos pos = {4000 * u(rng) - 2000, 4000 * u(rng) - 2000, 0, 0};
        MapOverlayUpdate(o, pos, turn);
        float scale = 1.0f;
        if (k % 3 == 0) {
            scale = 0.2f + 0.8f * u(rng);
            MapOverlaySetScale(o, scale);
        }
        const uint8_t color[4] = {10, 20, 30, (uint8_t)(rng() & 0xFF)};
        MapOverlaySetColor(o, color);
        float radius;
        MathRect rect;
        uint32_t circle, rebuild;
        // The shape is read back, so the model works from the rectangle the overlay really holds.
        MapOverlayGetShape(o, &radius, &rect, &circle, &rebuild);
        for (uint32_t layer = 0; layer < 2; ++layer)
            for (int n = 0; n < 3; ++n) {
                // A world position inside the overlay's unrotated rectangle, at a time between 0
                // and 20.
                Sample sample{o, layer, 20.0 * u(rng), pos.x + rect.x0 + (rect.x1 - rect.x0) * u(rng),
                              pos.y + rect.y0 + (rect.y1 - rect.y0) * u(rng)};
                samples.push_back(sample);
                // The field order is the script's input format, so change both together. The scale
                // is passed as its reciprocal: 0.5 is written as 2.
                lines << pos.x << ' ' << pos.y << ' ' << rect.x0 << ' ' << rect.y0 << ' ' << rect.x1 << ' '
                      << rect.y1 << ' ' << circle << ' ' << turn[0] << ' ' << turn[1] << ' ' << 1.0f / scale << ' '
                      << (int)color[3] << ' ' << flags[layer];
                for (float p : layerParams[layer])
                    lines << ' ' << p;
                lines << ' ' << sample.time << ' ' << sample.x << ' ' << sample.y << '\n';
            }
    }
    // The process id keeps test runs that share a temporary folder from overwriting each other's
    // files.
    const std::string in = testing::TempDir() + "overlay-in-" + std::to_string(getpid());
    const std::string out = in + ".out";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script reads it.
    std::ofstream(in) << lines.str();
    const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                "/engine/map/tests/facade/mapoverlayref.py' < '" + in + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream results(out);
    for (const Sample& s : samples) {
        int alpha;
        float eu, ev;
        // Stops at the first missing or unreadable answer, as when the script wrote too few lines.
        ASSERT_TRUE(results >> alpha >> eu >> ev);
        MapOverlayLayerState state;
        MapOverlayGetLayerState(s.overlay, s.layer, s.time, &state);
        const float* m = state.transform;
        // Alpha may round the other way where it lies half way.
        EXPECT_NEAR(state.alpha, alpha, 1);
        // The transform is two rows of three, mapping a world position straight to u and v; the
        // third entry is the offset.
        EXPECT_NEAR(m[0] * s.x + m[1] * s.y + m[2], eu, 2e-3f);
        EXPECT_NEAR(m[3] * s.x + m[4] * s.y + m[5], ev, 2e-3f);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    for (HMapOverlay o : overlays)
        HandleClose(o);
}

TEST(MapOverlay, TheListDrawsWhatLiesUnderShownOverlays) {
    TestMap t;
    OverlayTextures tex;
    HMapOverlay o = MapOverlayCreateSized(30, 1, tex.t, nullptr);
    const float turn[2] = {0, 1};
    MapOverlayUpdate(o, {100, 100, 0, 0}, turn);
    float radius;
    MathRect rect;
    uint32_t circle, rebuild;
    MapOverlayGetShape(o, &radius, &rect, &circle, &rebuild);
    // A new overlay starts out waiting for its first rebuild; rendering clears the mark.
    EXPECT_EQ(rebuild, 1u);
    // No camera has made the ground active yet, so nothing lies under the
    // overlay: it is rebuilt and draws nothing.
    std::vector<HGrModel> models;
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    MapOverlayGetShape(o, &radius, &rect, &circle, &rebuild);
    EXPECT_EQ(rebuild, 0u);
    // Hidden or transparent overlays are not rebuilt.
    MapOverlayHide(o);
    MapOverlayUpdate(o, {200, 100, 0, 0}, turn);
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    MapOverlayGetShape(o, &radius, &rect, &circle, &rebuild);
    // The move asked for a rebuild, and rendering left it pending because the overlay was hidden.
    EXPECT_EQ(rebuild, 1u);
    MapOverlayShow(o);
    MapOverlaySetAlpha(o, 0);
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    MapOverlayGetShape(o, &radius, &rect, &circle, &rebuild);
    // Shown again but with alpha 0, it still waits; the rebuild comes once it is both shown and
    // opaque.
    EXPECT_EQ(rebuild, 1u);
    MapOverlaySetAlpha(o, 255);
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    MapOverlayGetShape(o, &radius, &rect, &circle, &rebuild);
    EXPECT_EQ(rebuild, 0u);
    HandleClose(o);
}

TEST(MapOverlayDeathTest, ProgramErrorsAreFatal) {
    TestMap t;
    OverlayTextures tex;
    // Both layers pulse their alpha, so the rule that they share its values applies.
    const uint32_t pulses[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE, MAP_OVERLAY_LAYER_ALPHA_PULSE};
    HMapOverlay o = MapOverlayCreateSized(10, 2, tex.t, pulses);
    // Each breaks one rule: parameter 7 is just past the last, 6; layer 2 is past a two-layer
    // overlay; the frequency 0.9 is set in one layer only; the amplitude 1.5 is above 1.
    const MapOverlayParam badParam = {0, 7, 1.0f}, badLayer = {2, 0, 0.5f}, apart = {1, 2, 0.9f},
                          amplitude = {0, 0, 1.5f};
    // Each fatal call runs in a child process, so the overlay here is unchanged for the next
    // check.
    EXPECT_DEATH(MapOverlaySetParams(o, 1, &badParam), "ptr->param < MAP_OVERLAY_PARAMS");
    EXPECT_DEATH(MapOverlaySetParams(o, 1, &badLayer), "ptr->layerIndex < m_layerArray.Count");
    EXPECT_DEATH(MapOverlaySetParams(o, 1, &apart), "validated");
    EXPECT_DEATH(MapOverlaySetParams(o, 1, &amplitude), "validated");
    EXPECT_DEATH(MapOverlayGetLayerTexture(o, 2), "index < m_count");
    // A rectangle with neither width nor height is refused, while one merely too thin is widened.
    EXPECT_DEATH(MapOverlayCreateRect({4, 4, 4, 4}, 1, tex.t, nullptr), "MathRectIsEmpty");
    HandleClose(o);
}

}  // namespace
