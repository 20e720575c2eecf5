/*
 * Compares the colour conversions with Python's colorsys and checks the average of RGB colours by
 * hand-worked cases. RunColorsys writes the script to a temporary file, runs it and parses each
 * printed line into a Vector, which one test then feeds to the matching conversion. Grey colours
 * are tested apart because their results must be exact, not just close.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/services/color.h"
#include "tests/support/testpython.h"

namespace {

// Python's colorsys is the oracle: the script prints, for a grid of corner
// and edge colours and seeded random ones (all exact floats), the input and
// colorsys's answer. colorsys orders HSL as h, l, s.
const char* const COLORSYS_SCRIPT = R"PY(
import colorsys, random, struct
f = lambda x: struct.unpack('f', struct.pack('f', x))[0]
rnd = random.Random(1234)
vals = [0.0, 0.25, 0.5, 0.75, 1.0, 1 / 3, 2 / 3, 1 / 6, 0.999]
points = [(a, b, c) for a in vals for b in vals for c in vals]
points += [(rnd.random(), rnd.random(), rnd.random()) for _ in range(3000)]
for a, b, c in points:
    a, b, c = f(a), f(b), f(c)
    h, l, s = colorsys.rgb_to_hls(a, b, c)
    print('R %r %r %r %r %r %r' % (a, b, c, h, s, l))
    r, g, bl = colorsys.hls_to_rgb(a, c, b)
    print('H %r %r %r %r %r %r' % (a, b, c, r, g, bl))
)PY";

// One printed line. For kind 'R' the input is r, g, b and the output h, s, l; for 'H' it is the
// other way round. The script reorders the values of colorsys, so s comes before l here.
struct Vector {
    char kind;
    double in[3];
    double out[3];
};

// A script or pipe that can't be opened gives an empty list, which the size check in the caller
// turns into a failure.
std::vector<Vector> RunColorsys() {
    std::string path = testing::TempDir() + "colorsys_vectors.py";
    FILE* script = fopen(path.c_str(), "w");
    if (!script)
        return {};
    fputs(COLORSYS_SCRIPT, script);
    fclose(script);
    std::vector<Vector> vectors;
    FILE* pipe = popen((std::string(TestPython()) + " " + path).c_str(), "r");
    if (!pipe)
        return {};
    Vector v;
    // The space before %c skips the newline left by the previous line; without it the newline
    // would be read as the kind. The loop ends at the end of the output or at the first line that
    // doesn't parse.
    while (fscanf(pipe, " %c %lf %lf %lf %lf %lf %lf", &v.kind, &v.in[0], &v.in[1], &v.in[2], &v.out[0], &v.out[1],
                  &v.out[2]) == 7)
        vectors.push_back(v);
    pclose(pipe);
    remove(path.c_str());
    return vectors;
}

// Hue is a circle: 0 and 1 are the same hue.
double HueDiff(double a, double b) {
    // Both hues must lie in 0..1. For 0.999 and 0.001 the plain distance is 0.998, and the way
    // round the circle gives 0.002.
    double d = std::fabs(a - b);
    return d > 0.5 ? 1.0 - d : d;
}

TEST(Color, ConversionsAgreeWithColorsys) {
    std::vector<Vector> vectors = RunColorsys();
    // The full output is 9 * 9 * 9 + 3000 = 3729 points with two lines each, 7458 in all.
    ASSERT_GT(vectors.size(), 6000u) << "python3 with colorsys is needed for this test";
    for (const Vector& v : vectors) {
        // The script rounded the inputs to 32-bit floats before printing, so these casts lose
        // nothing.
        float a = (float)v.in[0], b = (float)v.in[1], c = (float)v.in[2];
        if (v.kind == 'R') {
            float h, s, l;
            ColorRgbToHsl(a, b, c, &h, &s, &l);
            EXPECT_LT(HueDiff(h, v.out[0]), 1e-5) << a << " " << b << " " << c;
            EXPECT_NEAR(s, v.out[1], 1e-5) << a << " " << b << " " << c;
            EXPECT_NEAR(l, v.out[2], 1e-5) << a << " " << b << " " << c;
            // HueDiff can't tell a hue from one a whole turn away: 1.2 against 0.2 gives 0. The
            // range check catches that.
            EXPECT_GE(h, 0.0f);
            EXPECT_LE(h, 1.0f);
        } else {
            float r, g, bl;
            ColorHslToRgb(a, b, c, &r, &g, &bl);
            EXPECT_NEAR(r, v.out[0], 1e-5) << a << " " << b << " " << c;
            EXPECT_NEAR(g, v.out[1], 1e-5) << a << " " << b << " " << c;
            EXPECT_NEAR(bl, v.out[2], 1e-5) << a << " " << b << " " << c;
        }
    }
}

TEST(Color, GreyHasNoHueOrSaturationAndRoundTrips) {
    for (float grey : {0.0f, 0.2f, 0.5f, 1.0f}) {
        // Starting at -1 exposes an output that is never written.
        float h = -1, s = -1, l = -1;
        ColorRgbToHsl(grey, grey, grey, &h, &s, &l);
        EXPECT_EQ(h, 0.0f);
        EXPECT_EQ(s, 0.0f);
        EXPECT_EQ(l, grey);
        float r, g, b;
        // With saturation 0 the hue 0.7 must have no effect on the result.
        ColorHslToRgb(0.7f, 0.0f, grey, &r, &g, &b);
        EXPECT_EQ(r, grey);
        EXPECT_EQ(g, grey);
        EXPECT_EQ(b, grey);
    }
}

TEST(Color, AverageRoundsEachChannelUp) {
    // The colours lie one after another as r, g, b triples. In the third case the red sum is 0 +
    // 255 + 1 = 256, and 256 / 3 = 85.3 rounds up to 86, while green 255 / 3 = 85 is exact and
    // stays.
    struct Case {
        std::vector<uint8_t> colors;
        uint8_t mean[3];
    } cases[] = {
        {{0, 0, 0, 1, 1, 1}, {1, 1, 1}},
        {{10, 200, 255}, {10, 200, 255}},
        {{0, 255, 7, 255, 0, 8, 1, 0, 9}, {86, 85, 8}},
        {{255, 255, 255, 255, 255, 254}, {255, 255, 255}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        uint8_t mean[3] = {};
        ColorAverageRgb((uint32_t)c.colors.size() / 3, c.colors.data(), mean);
        EXPECT_EQ(mean[0], c.mean[0]);
        EXPECT_EQ(mean[1], c.mean[1]);
        EXPECT_EQ(mean[2], c.mean[2]);
    }
}

TEST(ColorDeathTest, AverageOfNoColoursIsFatal) {
    // No colours have no mean, so a count of 0 is a caller error.
    uint8_t color[3] = {}, mean[3];
    EXPECT_DEATH(ColorAverageRgb(0, color, mean), "count >= 1");
}

}  // namespace
