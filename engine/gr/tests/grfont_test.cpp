// Fonts and text models: ranges read on first use and dropped when idle,
// metrics, measuring with mnemonics and limits, the glyph pages, and the
// quads, UVs, materials and geosets of text models.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/grfontint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtexsheetint.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlogsink.h"

namespace {

constexpr uint32_t kCell = 8, kHeight = 12, kBoxW = 6, kBoxH = 8, kBoxTop = 2;

// A fixed-advance font file (every glyph a full kBoxW x kBoxH box at row
// kBoxTop) made by the world's font writer.
std::u16string FixedFontFile(uint32_t first, uint32_t term) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_grfont_fixed_" + std::to_string(first) + ".bin";
    const std::string line = std::string(TQ_GR_PYTHON) + " " + TQ_GR_TOOLS + "/worldlib/fontwrite.py fixed " +
                             std::to_string(kBoxW) + " " + std::to_string(kBoxH) + " " + std::to_string(kBoxTop) +
                             " " + std::to_string(first) + " " + std::to_string(term) + " " + path;
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return std::u16string(path.begin(), path.end());
}

class GrFontTest : public testing::Test {
protected:
    SimTime time;
    std::vector<std::string> files;

    void SetUp() override { LogCaptureAllInstall(); LogCaptureAllClear(); }
    void TearDown() override {
        LogCaptureAllRemove();
        EXPECT_EQ(IGrFontGetPages(), nullptr) << "a font outlived its test";
        EXPECT_EQ(FontColorCount(), 0u);
    }
    HGrFont Fixed() {
        const uint32_t metrics[2] = {kCell, kHeight};
        HGrFont font = GrFontCreate(0, metrics);
        GrFontAddRange(font, 33, 127, FixedFontFile(33, 127).c_str());
        return font;
    }
    static uint32_t Measure(HGrFont font, const std::u16string& text, uint32_t flags, uint32_t* chars = nullptr,
                            uint64_t max = UINT64_MAX) {
        uint32_t n = 0;
        uint32_t w = IGrFontMeasure(IGrFontFromHandle(font), text.c_str(), text.c_str() + text.size(), max, flags, &n);
        if (chars)
            *chars = n;
        return w;
    }
};

// Spacing (12 + 23) / 24 = 1 and space (12 + 3) / 4 = 3 for style 0x30.
constexpr uint32_t kSpacing = 1, kSpace = 3, kAdvance = kBoxW + kSpacing;

}  // namespace

TEST_F(GrFontTest, MeasuresFixedAdvanceAndSpaces) {
    HGrFont font = Fixed();
    uint32_t n;
    EXPECT_EQ(Measure(font, u"AB", 0, &n), kSpacing + kAdvance + kBoxW);
    EXPECT_EQ(n, 2u);
    // The space and a character outside every range advance by the space width.
    const uint32_t spaced = Measure(font, u"A B", 0);
    EXPECT_EQ(Measure(font, u"A\u4e00B", 0), spaced);
    EXPECT_EQ(spaced, kSpacing + kBoxW + kSpace + kSpacing + kBoxW);
    // Bold widens each gap by one pixel.
    EXPECT_EQ(Measure(font, u"AB", 0x1), 2 * (kSpacing + 1) + kAdvance - kSpacing + kBoxW - 1 + 1);
    // The limit stops before the character that would pass it.
    EXPECT_EQ(Measure(font, u"ABCD", 0, &n, 2 * kAdvance + kSpacing), kSpacing + kAdvance + kBoxW);
    EXPECT_EQ(n, 2u);

    // Through the handle: the limit and the width scale with the height.
    float width = 0;
    GrFontMeasureText(font, u"ABCD", 4, (float)(2 * kAdvance + kSpacing) * 2, 2.0f * kHeight, 0, &n, &width);
    EXPECT_EQ(n, 2u);
    EXPECT_FLOAT_EQ(width, 2.0f * (kSpacing + kAdvance + kBoxW));
    HandleClose(font);
}

TEST_F(GrFontTest, DefaultFontMetrics) {
    HGrFont font = GrFontCreateDefault();
    uint32_t dims[2];
    GrFontGetMetrics(dims, font);
    EXPECT_EQ(dims[0], 18u);
    EXPECT_EQ(dims[1], 21u);
    CIGrFont* ptr = IGrFontFromHandle(font);
    ASSERT_EQ(ptr->m_ranges.size(), 1u);
    EXPECT_EQ(ptr->m_ranges[0].state, GR_FONT_RANGE_MEMORY);
    EXPECT_EQ(ptr->m_ranges[0].termChar, 127);
    // Height 21: space (21 + 3) / 4 = 6, spacing (21 + 23) / 24 = 1.
    const uint32_t a = Measure(font, u"a", 0);
    EXPECT_EQ(Measure(font, u"a ", 0), a + 6);
    EXPECT_EQ(ptr->m_spacing, 1u);
    HandleClose(font);
}

TEST_F(GrFontTest, MnemonicsSkipOneUnderscore) {
    HGrFont font = Fixed();
    uint32_t n;
    EXPECT_EQ(Measure(font, u"a_b", GR_FONT_MNEMONIC, &n), Measure(font, u"ab", 0));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(Measure(font, u"a__b", GR_FONT_MNEMONIC, &n), Measure(font, u"a_b", 0));
    EXPECT_EQ(n, 4u);
    HandleClose(font);
}

TEST_F(GrFontTest, MissingRangeLogsOnceAndIsNotRetried) {
    const uint32_t metrics[2] = {kCell, kHeight};
    HGrFont font = GrFontCreate(0, metrics);
    GrFontAddRange(font, 33, 127, u"/nonexistent/font.bin");
    const uint32_t spaces = Measure(font, u"AB", 0);
    EXPECT_EQ(spaces, 2 * kSpace);
    Measure(font, u"CD", 0);
    GrFontAddRange(font, 33, 127, FixedFontFile(33, 127).c_str());
    EXPECT_EQ(Measure(font, u"AB", 0), spaces);
    EXPECT_EQ(LogCaptureAllContaining("Failed to load font range 0x21 - 0x7f"), 1);
    // A range that ends at or before its start is refused.
    GrFontAddRange(font, 200, 200, u"x");
    EXPECT_EQ(IGrFontFromHandle(font)->m_ranges.size(), 2u);
    EXPECT_EQ(LogCaptureAllContaining("refused"), 1);
    HandleClose(font);
}

TEST_F(GrFontTest, DamagedAndOverlongFilesStopAtTheirEnd) {
    // Five good glyphs, then a record past the end of the file; a range of
    // three takes three and ignores the rest.
    std::u16string name = FixedFontFile(65, 70);
    std::string path(name.begin(), name.end());
    {
        FILE* f = std::fopen(path.c_str(), "ab");
        const uint8_t cut[2] = {0x77, 0x07};  // width 8, height 8, type 1, no pixels
        std::fwrite(cut, 1, sizeof(cut), f);
        std::fclose(f);
    }
    const uint32_t metrics[2] = {kCell, kHeight};
    HGrFont font = GrFontCreate(0, metrics);
    GrFontAddRange(font, 65, 71, name.c_str());  // six codes, five sound glyphs
    GrFontAddRange(font, 97, 100, name.c_str());  // three codes of the same file
    CIGrFont* ptr = IGrFontFromHandle(font);
    EXPECT_NE(IGrFontFindGlyph(ptr, 'E', nullptr), nullptr);
    EXPECT_EQ(IGrFontFindGlyph(ptr, 'F', nullptr), nullptr);
    EXPECT_EQ(LogCaptureAllContaining("damaged"), 1);
    EXPECT_NE(IGrFontFindGlyph(ptr, 'c', nullptr), nullptr);
    EXPECT_EQ(LogCaptureAllContaining("damaged"), 1);
    HandleClose(font);
}

TEST_F(GrFontTest, IdleRangesUnloadAndReload) {
    HGrFont font = Fixed();
    CIGrFont* ptr = IGrFontFromHandle(font);
    GrFontEndFrame();
    Measure(font, u"A", 0);
    EXPECT_EQ(ptr->m_ranges[0].state, GR_FONT_RANGE_LOADED);
    time.Advance(300000);
    GrFontEndFrame();
    GrFontUnloadIdleRanges();
    EXPECT_EQ(ptr->m_ranges[0].state, GR_FONT_RANGE_LOADED);
    time.Advance(1);
    GrFontEndFrame();
    GrFontUnloadIdleRanges();
    EXPECT_EQ(ptr->m_ranges[0].state, GR_FONT_RANGE_UNLOADED);
    EXPECT_TRUE(ptr->m_ranges[0].data.empty());
    EXPECT_EQ(Measure(font, u"AB", 0), kSpacing + kAdvance + kBoxW);
    EXPECT_EQ(ptr->m_ranges[0].state, GR_FONT_RANGE_LOADED);
    HandleClose(font);
}

TEST_F(GrFontTest, TextModelQuadsUvsMaterialsAndGeosets) {
    HGrFont font = Fixed();
    const float pos[2] = {10, 20}, clip[4] = {-1000, -1000, 1000, 1000};
    const uint32_t white = 0xFFFFFFFF;
    HGrModel model = GrFontBuildModel(font, u"AB", 2, (float)kHeight, pos, clip, &white, 0);
    CIGrModel* m = IGrModelFromHandle(model);
    ASSERT_EQ(m->m_submodel.Count(), 1u);
    EXPECT_EQ(m->m_layer, 6u);
    const GrSubmodel& sub = m->m_submodel[0];
    uint32_t shader, shaderFlags, collage, materialFlags, sortOrder;
    IGrMaterialGetDrawInfo(sub.material, &shader, &shaderFlags, &collage, &materialFlags, &sortOrder);
    EXPECT_EQ(materialFlags, 0x3E0u);
    EXPECT_EQ(sortOrder, 11u);  // order 0 lets a translucent material take its default
    uint32_t count, fvf;
    const void* data;
    IGrGeosetGetVertexData(sub.geoset->m_id, &count, &data, &fvf);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(fvf, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1));
    const float* v = static_cast<const float*>(data);
    // Width 1 + 7 + 6 = 14 pixels: one band of 16 x 16 at (0, 0) of the
    // first page, its quad 15 columns wide (one column of overlap each side)
    // from one pixel before the text, where its empty first column shows.
    const float wd = 16, rows = kHeight;
    const float want[4][5] = {
        {9, 20 + rows, 0, 0 + 1.0f / 512, 0 + 1.0f / 512},
        {9 + (wd - 1), 20 + rows, 0, wd / 256 - 1.0f / 512, 1.0f / 512},
        {9, 20, 0, 1.0f / 512, rows / 256 + 1.0f / 512},
        {9 + (wd - 1), 20, 0, wd / 256 - 1.0f / 512, rows / 256 + 1.0f / 512},
    };
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 5; ++c)
            EXPECT_FLOAT_EQ(v[5 * k + c], want[k][c]) << k << "," << c;
    uint32_t indexCount, active;
    const uint16_t* idx;
    IGrGeosetGetIndexData(sub.geoset->m_id, &indexCount, &idx, &active);
    ASSERT_EQ(indexCount, 6u);
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

    // The page holds the band: "A" inked from column 2 (band column 0 is
    // raster column -1), rows 2 to 9, white with full alpha.
    CIGrFontPages* pages = IGrFontGetPages();
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->m_pages.size(), 1u);
    auto* page = static_cast<CIGrTexture2dData*>(pages->m_pages[0]->m_texture->m_data);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = page->m_bits[0] + 2 * (y * 256 + x);
        return (uint32_t)(p[0] | p[1] << 8);
    };
    EXPECT_EQ(pixel(2, 2), 0xFFFFu);
    EXPECT_EQ(pixel(7, 9), 0xFFFFu);
    EXPECT_EQ(pixel(1, 2) >> 12, 0u);
    EXPECT_EQ(pixel(2, 10) >> 12, 0u);
    EXPECT_EQ(pixel(9, 5), 0xFFFFu);  // "B" starts at raster column 8

    // A second text shares the page while it has room.
    HGrModel second = GrFontBuildModel(font, u"CD", 2, (float)kHeight, pos, clip, &white, GR_FONT_UNDERLINE);
    EXPECT_EQ(pages->m_pages.size(), 1u);
    HandleClose(second);
    HandleClose(model);
    HandleClose(font);
}

// A text cut on both sides inks only the columns inside its clip, and its
// quad, whose first pixel shows the band's first column, ends at the clip.
TEST_F(GrFontTest, ClippedTextInksOnlyInsideItsClip) {
    // "AB": A at raster columns 1-6, B at 8-13, rows 2-9. The clip keeps
    // columns 2 to 10: the band holds raster columns 1 to 11 at band
    // columns 0 to 10.
    const float pos[2] = {10, 20}, clip[4] = {12, -1000, 21, 1000};
    const uint32_t white = 0xFFFFFFFF;
    const struct {
        uint32_t flags;
        uint32_t lineRow;  // a row every shown column inks, or 0
    } cases[] = {{0, 0}, {GR_FONT_UNDERLINE, kHeight - 1}, {GR_FONT_STRIKEOUT, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        HGrFont font = Fixed();
        HGrModel model = GrFontBuildModel(font, u"AB", 2, (float)kHeight, pos, clip, &white, c.flags);
        CIGrModel* m = IGrModelFromHandle(model);
        ASSERT_EQ(m->m_submodel.Count(), 1u);
        uint32_t count, fvf;
        const void* data;
        IGrGeosetGetVertexData(m->m_submodel[0].geoset->m_id, &count, &data, &fvf);
        ASSERT_EQ(count, 4u);
        const float* v = static_cast<const float*>(data);
        EXPECT_FLOAT_EQ(v[0], clip[0] - 1);
        EXPECT_FLOAT_EQ(v[5], clip[2]);

        auto* page = static_cast<CIGrTexture2dData*>(IGrFontGetPages()->m_pages[0]->m_texture->m_data);
        auto alpha = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = page->m_bits[0] + 2 * (y * 256 + x);
            return (uint32_t)(p[0] | p[1] << 8) >> 12;
        };
        for (uint32_t y = 0; y < kHeight; ++y) {
            EXPECT_EQ(alpha(0, y), 0u) << y;
            EXPECT_EQ(alpha(10, y), 0u) << y;
        }
        EXPECT_EQ(alpha(1, kBoxTop), 15u);
        EXPECT_EQ(alpha(9, kBoxTop + kBoxH - 1), 15u);
        for (uint32_t x = 1; c.lineRow && x < 10; ++x)
            EXPECT_EQ(alpha(x, c.lineRow), 15u) << x;
        HandleClose(model);
        HandleClose(font);
    }
}

TEST_F(GrFontTest, FullPagesOpenNewOnes) {
    HGrFont font = Fixed();
    const float pos[2] = {0, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    const uint32_t white = 0xFFFFFFFF;
    // 36 glyphs: 1 + 36 * 7 - 1 = 252 pixels wide, one band of 256 x 16; a
    // page takes 16 of them.
    std::u16string text(36, u'M');
    std::vector<HGrModel> models;
    for (int i = 0; i < 17; ++i)
        models.push_back(GrFontBuildModel(font, text.c_str(), (uint32_t)text.size(), (float)kHeight, pos, clip,
                                          &white, 0));
    EXPECT_EQ(IGrFontGetPages()->m_pages.size(), 2u);
    // Freed rectangles are taken again before a new page opens.
    HandleClose(models[3]);
    models[3] = GrFontBuildModel(font, text.c_str(), (uint32_t)text.size(), (float)kHeight, pos, clip, &white, 0);
    EXPECT_EQ(IGrFontGetPages()->m_pages.size(), 2u);
    for (HGrModel m : models)
        HandleClose(m);
    HandleClose(font);
}

TEST_F(GrFontTest, EndFrameScoresHeavyStreaks) {
    HGrFont font = Fixed();
    const float pos[2] = {0, 0}, clip[4] = {0, 0, 100, 100};
    const uint32_t white = 0xFFFFFFFF;
    // 60 calls a frame, frames 10 ms apart: the first heavy frame counts
    // nothing, each later one 60, until the score passes 800.
    int traced = 0;
    for (int frame = 0; frame < 20 && !traced; ++frame) {
        for (int i = 0; i < 60; ++i)
            HandleClose(GrFontBuildModel(font, u"A", 1, (float)kHeight, pos, clip, &white, 0));
        time.Advance(10);
        GrFontEndFrame();
        traced = LogCaptureAllContaining("Extremely frequent calls. 1 pages allocated.");
        if (traced) {
            EXPECT_EQ(frame, 14);
        }
    }
    EXPECT_EQ(traced, 1);
    HandleClose(font);
}

TEST_F(GrFontTest, LinesUnderTheMnemonicGlyphAndTheWholeText) {
    HGrFont font = Fixed();
    const float pos[2] = {0, 0}, clip[4] = {-1000, -1000, 1000, 1000};
    const uint32_t white = 0xFFFFFFFF;
    struct Case {
        const char16_t* text;
        uint32_t flags;
        uint32_t inkedFrom, inkedTo;  // band columns inked on the last glyph row
    };
    // "a" covers raster columns 1..6, the next glyph 8..13; band column =
    // raster column + 1. The whole row is the text's 14 columns, not the
    // band's empty columns beside them.
    const Case cases[] = {
        {u"a_b", GR_FONT_MNEMONIC, 9, 15},
        {u"a__b", GR_FONT_MNEMONIC, 0, 0},
        {u"ab", GR_FONT_UNDERLINE, 1, 15},
        {u"ab", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::u16string text(c.text);
        HGrModel model = GrFontBuildModel(font, text.c_str(), (uint32_t)text.size(), (float)kHeight, pos, clip, &white,
                                          c.flags);
        auto* page = static_cast<CIGrTexture2dData*>(IGrFontGetPages()->m_pages[0]->m_texture->m_data);
        for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t* p = page->m_bits[0] + 2 * (11 * 256 + x);
            const bool inked = x >= c.inkedFrom && x < c.inkedTo;
            EXPECT_EQ(p[1] >> 4, inked ? 15 : 0) << "column " << x;
        }
        HandleClose(model);
    }
    HandleClose(font);
}

// A range read in the middle of a text changes the automatic levels and with
// them every letter's profile; the text measures as it will from then on.
TEST_F(GrFontTest, RangeReadMidTextMeasuresAsLater) {
    const uint32_t metrics[2] = {18, 21};
    HGrFont font = GrFontCreate(1, metrics);
    const std::string latin = ::testing::TempDir() + std::to_string(getpid()) + "_grfont_mid_latin.bin";
    const std::string line = std::string(TQ_GR_PYTHON) + " " + TQ_GR_TOOLS +
                             "/worldlib/fontwrite.py range /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 12 33 127 " +
                             latin;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    GrFontAddRange(font, 33, 127, std::u16string(latin.begin(), latin.end()).c_str());
    // One 8 x 5 glyph at U+2000: ten pixels of coverage 206, thirty of 231,
    // which raises the low level (and the letters' cut-off) to 206.
    const std::string mark = ::testing::TempDir() + std::to_string(getpid()) + "_grfont_mid_mark.bin";
    {
        std::vector<uint8_t> nibbles = {0, 7, 4, 1};
        nibbles.insert(nibbles.end(), 10, 9);
        nibbles.insert(nibbles.end(), 30, 12);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < nibbles.size(); i += 2)
            bytes.push_back((uint8_t)(nibbles[i] | nibbles[i + 1] << 4));
        FILE* f = std::fopen(mark.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    GrFontAddRange(font, 0x2000, 0x2001, std::u16string(mark.begin(), mark.end()).c_str());
    CIGrFont* ptr = IGrFontFromHandle(font);
    const std::u16string text = u"AVAWAvaTo\u2000VAWTo";
    const uint32_t first = Measure(font, text, 0);
    EXPECT_EQ(ptr->m_low, 206u);
    EXPECT_EQ(Measure(font, text, 0), first);
    HandleClose(font);
    std::remove(latin.c_str());
    std::remove(mark.c_str());
}

// A font taller than a band: lines under its last glyph row fall outside the
// band and are not drawn.
TEST_F(GrFontTest, LinesOfAFontTallerThanABandStayInTheBand) {
    const uint32_t metrics[2] = {kCell, 400};
    HGrFont font = GrFontCreate(0, metrics);
    GrFontAddRange(font, 33, 127, FixedFontFile(33, 127).c_str());
    const float pos[2] = {0, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    const uint32_t white = 0xFFFFFFFF;
    for (uint32_t flags : {(uint32_t)GR_FONT_MNEMONIC, (uint32_t)GR_FONT_UNDERLINE, (uint32_t)GR_FONT_STRIKEOUT}) {
        HGrModel model = GrFontBuildModel(font, u"a_b", 3, 400.0f, pos, clip, &white, flags);
        EXPECT_EQ(IGrModelFromHandle(model)->m_submodel.Count(), 1u);
        HandleClose(model);
    }
    HandleClose(font);
}

TEST_F(GrFontTest, ATextOutsideItsClipIsAModelOfNothing) {
    HGrFont font = Fixed();
    const uint32_t white = 0xFFFFFFFF;
    const float pos[2] = {10, 20};
    // Beside, above and below the clip, and a clip of no width.
    const float clips[4][4] = {{200, -1000, 300, 1000}, {-1000, 100, 1000, 200}, {-1000, -200, 1000, -100},
                               {15, -1000, 15, 1000}};
    for (const auto& clip : clips) {
        HGrModel model = GrFontBuildModel(font, u"AB", 2, (float)kHeight, pos, clip, &white, 0);
        ASSERT_TRUE(model);
        EXPECT_EQ(IGrModelFromHandle(model)->m_submodel.Count(), 0u);
        // As a draw asks for its bounds: there are none.
        uint32_t count = 1;
        const GrSphere* spheres = nullptr;
        GrModelGetTransformedBounds(IGrModelFromHandle(model), &count, &spheres);
        EXPECT_EQ(count, 0u);
        HandleClose(model);
    }
    HandleClose(font);
}

// The text's effect bits reach the glyph page: each picks, pixel by pixel,
// the ramp entry its rule names (plain or over black of a strength), around
// one box glyph "A" inked at band columns 2 to 7 (3 to 8 with bold's wider
// gap), rows 2 to 9. A combination
// without a converter is drawn plainly, with a log line.
TEST_F(GrFontTest, EffectsPickTheirRampEntriesOnThePage) {
    constexpr uint32_t N = FONT_RAMP_NORMAL;
    auto row = [](uint32_t r) { return FONT_RAMP_BLENDED_BLACK + 256 * r; };
    struct Pixel {
        uint32_t x, y, entry;
    };
    struct Case {
        uint32_t flags;
        std::vector<Pixel> pixels;
        bool logged;
    };
    const Case cases[] = {
        {0, {{1, 5, N + 0}, {2, 5, N + 255}, {8, 5, N + 0}}, false},
        // Bold: one pixel more before the glyph (columns 3 to 8), and the
        // left neighbour's coverage when larger.
        {0x1, {{9, 5, N + 255}, {2, 5, N + 0}, {3, 5, N + 255}}, false},
        {0x3, {{9, 5, N + 255}}, false},
        {0x4, {{1, 5, N + 255}, {2, 5, N + 0}}, false},
        // Outline: 3 x 3 sums of 765 and 255, the pixel's own coverage 0.
        {0x8, {{1, 5, row(15) + 0}, {1, 1, row(7) + 0}, {4, 5, row(15) + 255}, {0, 0, N + 0}}, false},
        // Shadows: the up-left, then the down-right neighbour.
        {0x10, {{8, 10, row(15) + 0}, {2, 2, N + 255}, {1, 1, N + 0}}, false},
        {0x20, {{1, 1, row(15) + 0}, {8, 10, N + 0}, {7, 9, N + 255}}, false},
        // Soft shadow: 5 x 5 sums of 2550, 510 and 1020 over 12 give rows
        // 13, 2 and 5; inside the glyph row 15 under full coverage.
        {0x40, {{1, 5, row(13) + 0}, {0, 1, row(2) + 0}, {8, 1, row(5) + 0}, {4, 5, row(15) + 255}}, false},
        // Bold's gap stays, its look and the shadow go.
        {0x11, {{9, 5, N + 0}, {9, 10, N + 0}, {3, 5, N + 255}}, true},
    };
    const float pos[2] = {0, 0}, clip[4] = {-1000, -1000, 1000, 1000};
    const uint32_t white = 0xFFFFFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        LogCaptureAllClear();
        HGrFont font = Fixed();
        HGrModel model = GrFontBuildModel(font, u"A", 1, (float)kHeight, pos, clip, &white, c.flags);
        ASSERT_EQ(IGrModelFromHandle(model)->m_submodel.Count(), 1u);
        // The builder's ramp: white, the levels of a font without automatic
        // ones (0, 255, 255, 255).
        const uint8_t colour[4] = {255, 255, 255, 255}, alphaKnees[2] = {0, 255}, colourKnees[2] = {255, 255};
        const uint32_t* ramp = FontColorGetRamp(GR_FMT_ARGB_4444, colour, alphaKnees, colourKnees);
        auto* page = static_cast<CIGrTexture2dData*>(IGrFontGetPages()->m_pages[0]->m_texture->m_data);
        for (const Pixel& p : c.pixels) {
            const uint8_t* at = page->m_bits[0] + 2 * (p.y * 256 + p.x);
            EXPECT_EQ((uint32_t)(at[0] | at[1] << 8), ramp[p.entry] & 0xFFFF) << p.x << "," << p.y;
        }
        EXPECT_EQ(LogCaptureAllContaining("No converter available for effects 0x11"), c.logged ? 1 : 0);
        HandleClose(model);
        HandleClose(font);
    }
    // The soft shadow's strength 13 of 16 is black at alpha 208: 12 of 15.
    HGrFont font = Fixed();
    HGrModel model = GrFontBuildModel(font, u"A", 1, (float)kHeight, pos, clip, &white, 0x40);
    auto* page = static_cast<CIGrTexture2dData*>(IGrFontGetPages()->m_pages[0]->m_texture->m_data);
    const uint8_t* shadow = page->m_bits[0] + 2 * (5 * 256 + 1);
    EXPECT_EQ(shadow[1] >> 4, 12);
    EXPECT_EQ(shadow[0] | (shadow[1] & 0xF) << 8, 0);
    HandleClose(model);
    HandleClose(font);
}
