// Ramp values and cache life, band layout examples, and the converter choice.
#include <vector>

#include <gtest/gtest.h>

#include "engine/gr/fnt/fntband.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/fnt/fntconv.h"
#include "tests/support/testlogsink.h"

namespace {

const uint8_t kFull[2] = {0, 255};

uint32_t Channel(uint32_t v, int shift) {
    return v >> shift & 0xFF;
}

}  // namespace

TEST(FontColor, RampValues) {
    FontColorSetConverter(nullptr);
    const uint8_t white[4] = {255, 255, 255, 255};
    const uint8_t knees[2] = {255, 255};
    const uint32_t* ramp = FontColorGetRamp(0, white, kFull, knees);
    // With white text and both knees at 255 the colour is the same for every coverage, and the
    // coverage itself lands in the top byte.
    for (uint32_t j : {0u, 1u, 128u, 254u, 255u})
        EXPECT_EQ(ramp[FONT_RAMP_NORMAL + j], j << 24 | 0xFFFFFF) << j;

    const uint8_t grey[4] = {100, 100, 100, 255};
    const uint8_t highKnees[2] = {128, 255};
    ramp = FontColorGetRamp(0, grey, kFull, highKnees);
    for (int shift : {0, 8, 16}) {
        // Above a colour knee of 128 the channels go beyond the text colour of 100: 150 at
        // coverage 192 and 200 at 255.
        EXPECT_EQ(Channel(ramp[255], shift), 200u);
        EXPECT_EQ(Channel(ramp[192], shift), 150u);
    }
    // Row 0 of the blended rows is the plain ramp.
    for (uint32_t j = 0; j < 256; ++j)
        ASSERT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + j], ramp[FONT_RAMP_NORMAL + j]);

    // A colour knee of 0 counts as 1: coverage 1 and up is the text colour.
    const uint8_t zeroKnee[2] = {0, 255};
    ramp = FontColorGetRamp(0, grey, kFull, zeroKnee);
    EXPECT_EQ(Channel(ramp[1], 0), 100u);
    // The cache outlives a test, and the next one counts its ramps from zero, so this one has to
    // leave it empty.
    FontColorPurge(1);
    EXPECT_EQ(FontColorCount(), 0u);
}

TEST(FontColor, ConverterAndCacheLife) {
    // Mixing the format into the colour shows in one value that both arguments reach the converter
    // and that its result is what the ramp holds.
    FontColorSetConverter([](uint32_t format, uint32_t color) { return color ^ format; });
    const uint8_t red[4] = {0, 0, 255, 255};
    const uint8_t knees[2] = {255, 255};
    const uint32_t* ramp = FontColorGetRamp(7, red, kFull, knees);
    // The colour bytes run blue, green, red, alpha, so {0, 0, 255, 255} becomes 0xFFFF0000.
    EXPECT_EQ(ramp[255], 0xFFFF0000u ^ 7);
    // The same pointer means the second fetch came from the cache and built nothing new.
    EXPECT_EQ(FontColorGetRamp(7, red, kFull, knees), ramp);
    // Same key sum, other bytes: a ramp of its own.
    const uint8_t blue[4] = {255, 0, 0, 255};
    EXPECT_NE(FontColorGetRamp(7, blue, kFull, knees), ramp);
    EXPECT_EQ(FontColorCount(), 2u);

    // Fetching red again starts its age here. Blue is fetched halfway through the loop, so after
    // 6000 purges red has gone 6000 frames without a fetch and blue 3000, and both are still kept.
    FontColorGetRamp(7, red, kFull, knees);
    for (int i = 0; i < 6000; ++i) {
        FontColorPurge(0);
        if (i == 2999)
            FontColorGetRamp(7, blue, kFull, knees);
    }
    EXPECT_EQ(FontColorCount(), 2u);
    FontColorPurge(0);  // red's 6001st frame unfetched
    EXPECT_EQ(FontColorCount(), 1u);
    // A dropped ramp is built anew on the next fetch, with the converter still applied.
    const uint32_t* again = FontColorGetRamp(7, red, kFull, knees);
    EXPECT_EQ(again[255], 0xFFFF0000u ^ 7);
    EXPECT_EQ(FontColorCount(), 2u);
    FontColorPurge(1);
    EXPECT_EQ(FontColorCount(), 0u);
    // The converter is shared state as well; left in place it would change the ramps of later
    // tests.
    FontColorSetConverter(nullptr);
}

TEST(FontBand, WideRasterAndClipping) {
    const float pos[2] = {0, 0};
    const float open[4] = {-1000, -1000, 1000, 1000};
    FontBand band;
    FontBandSetup(&band, 16, pos, open, {300, 16});
    EXPECT_EQ(band.m_bandDims.x, 256u);
    Coord2u dims;
    FontBandClip clip;
    ASSERT_TRUE(FontBandGetBand(&band, 1, &dims, &clip, nullptr));
    // The second band starts before column 256, since neighbours overlap, and ends one column past
    // the raster's 300. Its 301 - 254 = 47 columns are held in a band 64 wide.
    EXPECT_EQ(clip.x0, 254);
    EXPECT_EQ(clip.x1, 301);
    EXPECT_EQ(dims.x, 64u);
    // 300 columns take two bands, so index 2 is past the last one.
    EXPECT_FALSE(FontBandGetBand(&band, 2, &dims, nullptr, nullptr));
    uint32_t pages;
    FontBandGetPages(&band, &pages, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(pages, 1u);

    // A clip far away, on each side: nothing shows, and nothing overflows.
    const float far[][4] = {{1e9f, 0, 2e9f, 16}, {-2e9f, 0, -1e9f, 16}, {0, 1e9f, 300, 2e9f}, {0, -2e9f, 300, -1e9f}};
    // The bounds come close to the limits of a signed 32-bit integer. Each clip misses the raster
    // on one axis and overlaps it on the other, yet both ends must come out as 0.
    for (const auto& c : far) {
        FontBandSetup(&band, 16, pos, c, {300, 16});
        EXPECT_EQ(band.m_x1, 0u);
        EXPECT_EQ(band.m_y1, 0u);
    }
    // Clipped halves: the left half of the raster and the bottom rows.
    const float half[4] = {150, 4, 1000, 1000};
    FontBandSetup(&band, 16, pos, half, {300, 16});
    EXPECT_EQ(band.m_x0, 150u);
    EXPECT_EQ(band.m_x1, 300u);
    EXPECT_EQ(band.m_y0, 0u);
    // The clip's y grows upward while raster rows count from the top, so cutting away y below 4
    // leaves rows 0 to 11 of the 16.
    EXPECT_EQ(band.m_y1, 12u);
    FontBandDestroy(&band);
}

TEST(FontBandDeath, NoOutputs) {
    const float pos[2] = {0, 0}, clip[4] = {0, 0, 100, 100};
    FontBand band;
    FontBandSetup(&band, 16, pos, clip, {30, 16});
    // A call has to ask for at least one output. The bars are escaped because the message is
    // matched as a regular expression.
    EXPECT_DEATH(FontBandGetBand(&band, 0, nullptr, nullptr, nullptr), "bandDims \\|\\| bandClip \\|\\| nextClipLeft");
    FontBandDestroy(&band);
}

TEST(FontConvert, ChoosesTheConverterOrFallsBack) {
    // In an identity ramp each entry is its own index, so a pixel of 200 on the page is coverage
    // 200 looked up unchanged.
    std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
    for (uint32_t i = 0; i < FONT_RAMP_ENTRIES; ++i)
        ramp[i] = i;
    const uint8_t cov[4] = {200, 0, 0, 0};  // 4 x 1
    const uint8_t* levels[1] = {cov};
    struct Case {
        uint32_t effects;
        uint16_t second;  // the pixel right of the inked one
        int warnings;
    };
    // Bold widens; the hotkey bit is not a converter's; bold with shadow has
    // no converter and is drawn plainly.
    for (const Case& c : {Case{0x3, 200, 0}, Case{0x1, 200, 0}, Case{0x11, 0, 1}, Case{0x0, 0, 0}}) {
        SCOPED_TRACE(c.effects);
        LogCaptureAllInstall();
        LogCaptureAllClear();
        uint16_t page[4] = {};
        uint8_t* pageLevels[1] = {(uint8_t*)page};
        FontConvert(pageLevels, {0, 0}, 4, levels, {4, 1}, 1, c.effects, ramp.data(), 2);
        EXPECT_EQ(page[0], 200);
        EXPECT_EQ(page[1], c.second);
        EXPECT_EQ(LogCaptureAllContaining("No converter available for effects 0x11"), c.warnings);
        LogCaptureAllRemove();
    }
    EXPECT_TRUE(FontConvertHas(4, FONT_EFFECT_SHADOW));
    EXPECT_FALSE(FontConvertHas(4, FONT_EFFECT_BOLD));
}

TEST(FontConvertDeath, PageNarrowerThanBand) {
    std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
    uint8_t cov[8] = {};
    const uint8_t* levels[1] = {cov};
    uint16_t page[8] = {};
    uint8_t* pageLevels[1] = {(uint8_t*)page};
    // The page is 4 pixels wide and the band 8, so the call must die on its width check.
    EXPECT_DEATH(FontConvert(pageLevels, {0, 0}, 4, levels, {8, 1}, 1, 0, ramp.data(), 2), "destWidth >= bandDims.x");
}
