// Every control's pixels against the drawing rules, on a canvas without a
// window (texts need the window's fonts: they are checked on screen).
#include <gtest/gtest.h>

#include <vector>

#include "alert/alertctl.h"
#include "alert/tests/alerttest.h"

namespace {

constexpr uint32_t BG = 0x1E140A;  // red 0x1E, green 0x14, blue 0x0A

struct Pixel {
    int x, y;
    uint32_t rgb;
};

void ExpectPixels(const TestCanvas& canvas, const std::vector<Pixel>& pixels, const char* name) {
    for (const Pixel& p : pixels)
        EXPECT_EQ(canvas.At(p.x, p.y), p.rgb) << name << " at " << p.x << "," << p.y;
}

TEST(AlertDraw, FillsOutlinesAndStripes) {
    const uint32_t pattern[] = {0x10FF0000, 0x10FF0000, 0x1000FF00, 0x100000FF};
    struct Case {
        const char* name;
        AlertControl* control;
        std::vector<Pixel> pixels;
    } cases[] = {
        {"opaque panel", new AlertPanel({2, 2, 6, 5}, 0xFFECE9D8),
         {{2, 2, 0xECE9D8}, {5, 4, 0xECE9D8}, {6, 4, BG}, {5, 5, BG}, {1, 2, BG}}},
        {"blended panel", new DnPanel({0, 0, 4, 4}, 0xC0C02040),
         {{0, 0, Blend(0xC0C02040, BG)}, {3, 3, Blend(0xC0C02040, BG)}, {4, 0, BG}}},
        {"frame two pixels wide", new DnFrame({0, 0, 8, 8}, 0xFFC02040),
         {{0, 0, 0xC02040}, {1, 1, 0xC02040}, {2, 2, BG}, {5, 5, BG}, {6, 6, 0xC02040}, {7, 3, 0xC02040},
          {3, 7, 0xC02040}, {3, 5, BG}}},
        {"stripes copy their colours whatever the alpha", new DnPattern({1, 0, 9, 2}, pattern, 4),
         {{1, 0, 0xFF0000}, {2, 0, 0xFF0000}, {3, 0, 0x00FF00}, {4, 1, 0x0000FF}, {5, 1, 0xFF0000},
          {8, 1, 0x0000FF}, {0, 0, BG}, {9, 0, BG}}},
    };
    for (Case& c : cases) {
        TestCanvas canvas(12, 10, BG);
        canvas.Draw(c.control);
        ExpectPixels(canvas, c.pixels, c.name);
    }
}

TEST(AlertDraw, BarsFillTheirShare) {
    struct Case {
        const char* name;
        bool percent;
        uint32_t value;
        int lastFilled;  // x of the last filled pixel of the inner row, -1 none
    } cases[] = {
        {"bar empty", false, 0, -1},         {"bar half", false, 2048, 49},  {"bar full", false, 4096, 99},
        {"bar past full", false, 9000, 99},  {"bar one unit", false, 41, 0},  {"percent none", true, 0, -1},
        {"percent half", true, 50, 51},      {"percent full", true, 100, 101}, {"percent past full", true, 250, 101},
        {"percent 1", true, 1, 2},
    };
    for (const Case& c : cases) {
        TestCanvas canvas(106, 12, BG);
        AlertControl* bar = c.percent ? (AlertControl*)new DnPercentBar(2, {0, 0, 104, 12}, 0xFF464646, 0xFFE0E0E0)
                                      : (AlertControl*)new DnBar(5, {0, 0, 100, 12}, 0xFF464646);
        bar->SetData(&c.value, 4);
        canvas.Draw(bar);
        const int inner = c.percent ? 2 : 0;
        const int y = 5;
        for (int x = inner; x < (c.percent ? 102 : 100); ++x)
            ASSERT_EQ(canvas.At(x, y), x <= c.lastFilled ? 0x464646u : BG) << c.name << " x " << x;
        if (c.percent) {
            // The outline: two pixels on every side, whatever the value.
            for (int x : {0, 1, 102, 103})
                EXPECT_EQ(canvas.At(x, y), 0x464646u) << c.name;
            for (int yy : {0, 1, 10, 11})
                EXPECT_EQ(canvas.At(50, yy), 0x464646u) << c.name;
        }
    }
}

// A 12 x 10 button at (2, 2) over the background.
TEST(AlertDraw, ButtonBevelsFollowPressAndDefaultLook) {
    const uint32_t face = 0xFF808080, light = 0xC0C0C0, dark = 0x404040, darkest = 0x202020, black = 0;
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<Pixel> pixels;
    } cases[] = {
        {"raised",
         0,
         {{2, 2, light}, {2, 9, light}, {11, 2, light}, {2, 10, dark}, {12, 2, dark}, {13, 2, darkest},
          {13, 11, darkest}, {2, 11, darkest}, {12, 10, dark}, {12, 3, dark}, {3, 10, dark}, {3, 3, 0x808080},
          {11, 9, 0x808080}, {1, 1, BG}, {14, 12, BG}}},
        {"pressed",
         ALERT_CTL_PRESSED,
         {{2, 2, dark}, {3, 3, dark}, {4, 4, 0x808080}, {13, 11, dark}, {12, 10, dark}, {11, 9, 0x808080},
          {13, 2, dark}}},
        {"default look",
         ALERT_CTL_DEFAULT_LOOK,
         {{2, 2, black}, {13, 11, black}, {8, 2, black}, {3, 3, light}, {12, 10, darkest}, {11, 9, dark},
          {4, 4, 0x808080}}},
        {"pressed with the default look",
         ALERT_CTL_PRESSED | ALERT_CTL_DEFAULT_LOOK,
         {{2, 2, black}, {3, 3, dark}, {4, 4, 0x808080}, {12, 10, dark}, {11, 9, 0x808080}}},
    };
    for (const Case& c : cases) {
        TestCanvas canvas(16, 14, BG);
        auto* button = new AlertButton("", 2, 0, {2, 2, 14, 12}, face, 0xFF000000);
        button->m_flags |= c.flags;
        canvas.Draw(button);
        ExpectPixels(canvas, c.pixels, c.name);
    }
}

TEST(AlertDraw, ButtonEdgesBlendAndClampAndFocusDots) {
    // A see-through face: every pixel of it blends once.
    {
        TestCanvas canvas(16, 14, BG);
        canvas.Draw(new DnButton("", 6, 0, {0, 0, 16, 14}, 0xE0E0E0C0, 0x20202020));
        EXPECT_EQ(canvas.At(5, 5), Blend(0xE0E0E0C0, BG));
        EXPECT_EQ(canvas.At(0, 0), Blend(0xE0FFFFFF, BG));  // E0 + 64 clamps to FF
        EXPECT_EQ(canvas.At(14, 5), Blend(0xE0A0A080, BG));
        EXPECT_EQ(canvas.At(15, 5), Blend(0xE0505040, BG));
    }
    // Focused and larger than 8 x 8: every other pixel of the rectangle 4
    // inside, from its corner; 8 x 8 or smaller: none.
    {
        TestCanvas canvas(20, 16, BG);
        auto* button = new AlertButton("", 2, 0, {0, 0, 20, 16}, 0xFF808080, 0xFF000000);
        button->m_flags |= ALERT_CTL_FOCUSED;
        canvas.Draw(button);
        ExpectPixels(canvas, {{4, 4, 0}, {5, 4, 0x808080}, {6, 4, 0}, {15, 4, 0x808080}, {15, 5, 0}, {4, 5, 0x808080},
                              {8, 8, 0x808080}},
                     "focused");
    }
    {
        TestCanvas canvas(10, 10, BG);
        auto* button = new AlertButton("", 2, 0, {0, 0, 8, 8}, 0xFF808080, 0xFF000000);
        button->m_flags |= ALERT_CTL_FOCUSED;
        canvas.Draw(button);
        EXPECT_EQ(canvas.At(4, 4), 0x808080u);
    }
    // Too thin to draw.
    {
        TestCanvas canvas(10, 10, BG);
        canvas.Draw(new AlertButton("", 2, 0, {0, 0, 1, 8}, 0xFF808080, 0xFF000000));
        EXPECT_EQ(canvas.At(0, 0), BG);
    }
}

// One block: colour 0 red, colour 1 blue; three-colour order (c0 <= c1), so
// index 2 is the midpoint and index 3 transparent. Row 0: 0 1 2 3, rows 1-3
// all index 0.
TestPicture BlockPicture() {
    return TestPicture(Dxt1Block(0x001F, 0xF800, 0xE4), 4, 4);
}

TEST(AlertDraw, PicturesTileAndLeaveTransparentTexels) {
    TestPicture block = BlockPicture();
    TestCanvas canvas(10, 6, BG);
    canvas.Draw(new DnPicture(&block.picture, {1, 1, 9, 6}));
    const uint32_t blue = 0x0000FF, red = 0xFF0000, mid = 0x800080;
    ExpectPixels(canvas,
                 {{1, 1, blue}, {2, 1, red}, {3, 1, mid}, {4, 1, BG}, {5, 1, blue}, {8, 1, BG}, {1, 2, blue},
                  {4, 4, blue}, {2, 5, red}, {4, 5, BG}, {0, 1, BG}, {9, 1, BG}, {1, 0, BG}},
                 "tiled");
}

// A picture is decoded when first drawn, once: a dialog that nobody sees
// (no window, nothing drawn) decodes none.
TEST(AlertDraw, PicturesAreDecodedWhenFirstDrawn) {
    TestPicture block = BlockPicture();
    AlertDialog dialog;
    auto* picture = new DnPicture(&block.picture, {0, 0, 4, 4});
    auto* shade = new DnShade(&block.picture, {0, 0, 4, 4});
    dialog.AddControl(picture);
    dialog.AddControl(shade);
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_FALSE(picture->Decoded());
    EXPECT_FALSE(shade->Decoded());
    std::vector<uint8_t> pixels(4 * 4 * 3, 0);
    dialog.DrawControls(pixels.data(), 4, 4);
    EXPECT_TRUE(picture->Decoded());
    EXPECT_TRUE(shade->Decoded());
    // Drawn from what was decoded: the second texel of the first row is red.
    EXPECT_EQ(pixels[3 + 2], 0xFFu);
}

TEST(AlertDraw, ShadeMultipliesAndRounds) {
    // A grey texel of 0x84 (565: 16, 33, 16 -> 0x84, 0x86, 0x84) over 200.
    TestPicture grey(Dxt1Block(0x8430, 0x8430, 0), 4, 4);
    TestCanvas canvas(4, 4, 0xC8C8C8);
    canvas.Set(1, 1, 0xFF00FF);
    canvas.Draw(new DnShade(&grey.picture, {0, 0, 4, 4}));
    auto mul = [](uint32_t p, uint32_t c) { return (p * c + 127) / 255; };
    EXPECT_EQ(canvas.At(0, 0), (mul(200, 0x84) << 16) | (mul(200, 0x86) << 8) | mul(200, 0x84));
    EXPECT_EQ(canvas.At(1, 1), (mul(255, 0x84) << 16) | mul(255, 0x84));
}

TEST(AlertDraw, BusyBarShinesOnlyOverItsGreys) {
    struct Case {
        uint32_t value;
        int x;
        uint32_t pixel;
        uint32_t expected;
    } cases[] = {
        // Band start = value mod (100 + 64) - 64: value 64 puts the band at 0..63.
        {64, 0, 0x505050, 0x505050},
        {64, 63, 0x505050, 0xC6C6C6},  // + 118 x 63 / 63
        {64, 32, 0x505050, 0x505050 + 0x3B3B3B},  // + 118 x 32 / 63 = 59
        {64, 64, 0x505050, 0x505050},
        {64, 40, 0x3F5050, 0x3F5050},  // red below the third colour
        {64, 40, 0x506B50, 0x506B50},  // green above the second
        {64, 40, 0x404040, 0x404040 + 0x4A4A4A},  // + 118 x 40 / 63 = 74
        {0, 0, 0x505050, 0x505050},      // band wholly left of the bar
        {164, 0, 0x505050, 0x505050},    // wrapped round
        {200, 35, 0x6A6A6A, 0xE0E0E0},   // band at -28..35: its last column
        {200, 36, 0x6A6A6A, 0x6A6A6A},
    };
    for (const Case& c : cases) {
        TestCanvas canvas(100, 1, c.pixel);
        auto* bar = new DnBusyBar(1, {0, 0, 100, 1}, 0xFFE0E0E0, 0xFF6A6A6A, 0xFF404040);
        bar->SetData(&c.value, 4);
        canvas.Draw(bar);
        EXPECT_EQ(canvas.At(c.x, 0), c.expected) << c.value << " " << c.x;
    }
}

}  // namespace
