#include "ui/uifont.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "tests/support/testcommand.h"

namespace {

struct WorldFont {
    uint32_t baseId;
    std::string face;
    uint32_t height, first, term;
};

// The font files the local world stores, as its writer lists them.
std::vector<WorldFont> WorldFonts() {
    std::string python = TestPythonWith(TQ_PYTHON, "freetype");
    if (python.empty())
        return {};
    std::string out;
    std::string command = python + " -c \"import sys; sys.path.insert(0, '" TQ_UI_TOOLS
                                   "'); from worldlib import fonts; "
                                   "[print(f[0], f[1], f[2], f[3], f[4]) for f in fonts.files()]\"";
    EXPECT_TRUE(TestCommandOutput(command, &out)) << command;
    std::vector<WorldFont> fonts;
    std::istringstream in(out);
    WorldFont f;
    while (in >> f.baseId >> f.face >> f.height >> f.first >> f.term)
        fonts.push_back(f);
    return fonts;
}

using Files = std::set<std::tuple<std::u16string, uint32_t, uint32_t>>;

// Every entry of the font table, as the frame system makes its font, names
// the world's files of its face at its height, one for each range the
// world wrote, and nothing else.
TEST(UiFont, EveryTableEntryNamesTheWorldsFilesOfItsFaceAndHeight) {
    std::vector<WorldFont> world = WorldFonts();
    if (world.empty())
        GTEST_SKIP() << "no python3-freetype";
    UiFontRegister();
    // Registering again is harmless.
    UiFontRegister();
    const uint32_t fonts = GrFakeLiveFonts();
    for (uint32_t slot = 0; slot < CONST_FONT_LANGUAGE_COUNT; ++slot) {
        FrameSetFontLanguage(CONST_FONT_LANGUAGES[slot]);
        for (uint32_t step = 0; step < CONST_FONT_STEPS; ++step) {
            FrameSetFontScale((int32_t)step);
            for (uint32_t number = 0; number < CONST_FONT_NUMBERS; ++number) {
                SCOPED_TRACE(testing::Message() << "language " << CONST_FONT_LANGUAGES[slot] << " step " << step
                                                << " font " << number);
                const uint32_t* row = ConstFontGet((slot * CONST_FONT_STEPS + step) * CONST_FONT_NUMBERS + number);
                const std::string face = number < 4 ? "dejavu-sans" : "liberation-sans";
                Files want;
                for (const WorldFont& w : world) {
                    if (w.face != face || w.height != row[CONST_FONT_HEIGHT])
                        continue;
                    char16_t name[3];
                    FileIdToName(w.baseId, name);
                    want.insert({name, w.first, w.term});
                }
                EXPECT_FALSE(want.empty());
                HGrFont font = nullptr;
                FrameGetFont(number, &font, nullptr, nullptr);
                GrFakeFont* fake = GrFakeFontOf(font);
                ASSERT_NE(nullptr, fake);
                EXPECT_FALSE(fake->builtIn);
                EXPECT_EQ(row[CONST_FONT_HEIGHT], fake->metrics[1]);
                Files have;
                for (const GrFakeFont::Range& r : fake->ranges)
                    have.insert({r.file, r.first, r.termChar});
                EXPECT_EQ(want.size(), fake->ranges.size());
                EXPECT_TRUE(want == have);
                HandleClose(font);
            }
        }
    }
    FrameSetFontLanguage(0);
    FrameSetFontScale(0);
    FrameFlushFonts();
    EXPECT_EQ(fonts, GrFakeLiveFonts());
}

// Each text style is the style table's: its font number, effects and
// colour, opaque, as the world's constant tables write them. Without them
// every styled text took the stand-in, the first font in white.
TEST(UiFont, TextStylesAreTheStyleTables) {
    std::string python = TestPythonWith(TQ_PYTHON, "json");
    if (python.empty())
        GTEST_SKIP() << "no python3";
    std::string out;
    std::string command = python + " -c \"import sys; sys.path.insert(0, '" TQ_UI_TOOLS
                                   "'); import genconsttables; "
                                   "[print(*r) for r in genconsttables.build()['textStyle']]\"";
    ASSERT_TRUE(TestCommandOutput(command, &out)) << command;
    std::istringstream in(out);
    std::vector<std::vector<uint32_t>> rows;
    uint32_t font, effects, red, green, blue;
    while (in >> font >> effects >> red >> green >> blue)
        rows.push_back({font, effects, red, green, blue});
    ASSERT_EQ((size_t)CONST_TEXT_STYLES, rows.size());
    UiFontRegister();
    std::set<std::pair<uint32_t, uint32_t>> looks;
    for (uint32_t style = 0; style < CONST_TEXT_STYLES; ++style) {
        SCOPED_TRACE(style);
        const FrameTextStyle got = FrameGetTextStyle((int32_t)style);
        EXPECT_EQ(rows[style][0], got.font);
        EXPECT_EQ(rows[style][1], got.flags);
        EXPECT_EQ(0xFF000000u | rows[style][2] << 16 | rows[style][3] << 8 | rows[style][4], got.color);
        looks.insert({got.font, got.color});
    }
    // The world's styles differ from one another.
    EXPECT_GT(looks.size(), 1u);
}

// A row names its ranges' files in range order from its first id, and no
// file for a range outside its mask.
TEST(UiFont, RowsNameConsecutiveFilesForTheirMaskedRanges) {
    const uint32_t row[5] = {5000, 0, 18, 12, 0x1005};
    UiFontFiles files;
    UiFontGetFiles(row, &files);
    const struct {
        uint32_t range, id;
    } named[] = {{0, 5000}, {2, 5001}, {12, 5002}};
    uint32_t count = 0;
    for (uint32_t i = 0; i < CONST_FONT_RANGE_COUNT; ++i) {
        EXPECT_EQ(CONST_FONT_RANGES[i][0], files.ranges[i].first);
        EXPECT_EQ(CONST_FONT_RANGES[i][1], files.ranges[i].termChar);
        count += files.files[i] != nullptr;
    }
    EXPECT_EQ(3u, count);
    for (const auto& n : named) {
        ASSERT_NE(nullptr, files.files[n.range]) << n.range;
        EXPECT_EQ(n.id, FileIdFromName(files.files[n.range])) << n.range;
    }
}

}  // namespace
