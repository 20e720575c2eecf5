/*
 * Tests the font table, font cache, interface scale and text styles through the engine's calls,
 * with fake graphics fonts standing in for real ones. Most cases register entries by language,
 * scale step and number, choose a language or step, then fetch a font and check which entry served
 * it by its glyph file, cell width, height, flags or serial. Table, selection and cache are shared
 * engine state, so the order of calls within a test matters. The later tests move on to the styles
 * that refer to fonts by number, the frames that inherit them, and the messages and layout that
 * follow a change.
 */
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "engine/frame/fralias.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

// Range i belongs to glyph file i of a registration. The second range lies above 0xFFFF on
// purpose, so that the cut to 16 bits shows: 0x13000 becomes 0x3000.
const FrameFontRange RANGES[] = {{33, 127}, {0x13000, 0x13021}};

class FrameFonts : public FrameScriptTest {
protected:
    // Fonts 0 to 7 of a language and scale step: cell width 6 + n, the
    // given height, flags 0x100 + n, one glyph file for ASCII and one for
    // the ideographic punctuation ("<language>-<step>-<n>-ascii", ...).
    void Register(uint32_t language, uint32_t step, uint32_t height) {
        for (uint32_t n = 0; n < 8; ++n) {
            std::u16string base = Name(language, step, n);
            m_names.push_back(base + u"-ascii");
            m_names.push_back(base + u"-cjk");
            // Both pointers are taken after the two pushes, because a push may reallocate the
            // vector and move the strings.
            const char16_t* files[2] = {m_names[m_names.size() - 2].c_str(), m_names.back().c_str()};
            Coord2u extents = {6 + n, height};
            FrameRegisterFont(language, step, n, 0x100 + n, &extents, 2, files, RANGES);
        }
    }
    static std::u16string Name(uint32_t language, uint32_t step, uint32_t n) {
        std::string s = std::to_string(language) + "-" + std::to_string(step) + "-" + std::to_string(n);
        // Digits, sign and dash are plain ASCII, so widening char by char gives valid UTF-16.
        return std::u16string(s.begin(), s.end());
    }
    struct Got {
        // Borrowed: Get has closed its handle by the time it returns, so this pointer lasts only
        // while the font cache, or another handle, holds the font. The serial is a copy and may
        // still be compared after the font is gone.
        GrFakeFont* font;
        uint32_t serial;
        float height;
        uint32_t flags;
    };
    static Got Get(uint32_t number) {
        HGrFont font;
        Got got;
        FrameGetFont(number, &font, &got.height, &got.flags);
        got.font = GrFakeFontOf(font);
        got.serial = got.font->serial;
        HandleClose(font);
        return got;
    }
    std::vector<std::u16string> m_names;
};

TEST_F(FrameFonts, NumbersBeyondTheTableTakeTheLastFont) {
    Register(0, 0, 12);
    Got seven = Get(7);
    Got nine = Get(9);
    EXPECT_EQ(seven.serial, nine.serial);
    EXPECT_FLOAT_EQ(12, nine.height);
    EXPECT_EQ(0x107u, nine.flags);
    // However far past it.
    for (uint32_t far : {0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(seven.serial, Get(far).serial) << far;
    // Metric 0 is the cell width: 6 + 7 = 13 for font 7.
    EXPECT_EQ(13u, seven.font->metrics[0]);
    // The glyph files with the low 16 bits of their ranges.
    ASSERT_EQ(2u, seven.font->ranges.size());
    EXPECT_EQ(u"0-0-7-ascii", seven.font->ranges[0].file);
    EXPECT_EQ(33u, seven.font->ranges[0].first);
    EXPECT_EQ(127u, seven.font->ranges[0].termChar);
    EXPECT_EQ(0x3000u, seven.font->ranges[1].first);
    EXPECT_EQ(0x3021u, seven.font->ranges[1].termChar);
    EXPECT_EQ(0u, seven.font->automatic);
}

TEST_F(FrameFonts, GapsInTheTableAreServedByTheEntryBelow) {
    const char16_t* files[2] = {u"low.fnt", nullptr};
    Coord2u low = {5, 10}, high = {9, 18};
    FrameRegisterFont(0, 0, 1, 0x40, &low, 2, files, RANGES);
    FrameRegisterFont(0, 0, 4, 0, &high, 1, files, RANGES);
    Got three = Get(3);
    Got one = Get(1);
    EXPECT_EQ(one.serial, three.serial);
    EXPECT_FLOAT_EQ(10, three.height);
    EXPECT_EQ(0x40u, three.flags);
    // A null file name is left out.
    EXPECT_EQ(1u, one.font->ranges.size());
    // Number 6 is past the last entry, 4, and so gets that one, with cell width 9.
    EXPECT_EQ(9u, Get(6).font->metrics[0]);
}

TEST_F(FrameFonts, LanguagesWithoutFontsUseLanguageZero) {
    Register(0, 0, 12);
    Register(1, 0, 13);
    FrameSetFontLanguage(2);
    EXPECT_EQ(u"0-0-3-ascii", Get(3).font->ranges[0].file);
    FrameSetFontLanguage(1);
    Got korean = Get(3);
    EXPECT_EQ(u"1-0-3-ascii", korean.font->ranges[0].file);
    EXPECT_FLOAT_EQ(13, korean.height);
    // Language 40, like 2, has no fonts registered, so the selection goes back from language 1 to
    // language 0.
    FrameSetFontLanguage(40);
    EXPECT_EQ(u"0-0-3-ascii", Get(3).font->ranges[0].file);
}

TEST_F(FrameFonts, ScaleStepsAndTheScaleFactor) {
    Register(0, 0, 12);
    Register(0, 1, 14);
    Register(0, 2, 16);
    struct Case {
        int32_t step;
        float factor;
        const char16_t* file;
    } cases[] = {
        {-1, 0.9f, u"0-0-0-ascii"},
        {0, 1.0f, u"0-0-0-ascii"},
        {1, 14.0f / 12, u"0-1-0-ascii"},
        {2, 16.0f / 12, u"0-2-0-ascii"},
        {5, 16.0f / 12, u"0-2-0-ascii"},
    };
    // The factor is the height of font 0 at the step over its height in language 0 at step 0, so
    // step 1 gives 14 / 12. Step 5 is past the last registered step and takes step 2's fonts and
    // factor; step -1 keeps step 0's fonts but scales by 0.9. The step reported back is the one
    // asked for, not the one served.
    for (const Case& c : cases) {
        FrameSetUiScale(c.step);
        EXPECT_EQ(c.step, FrameGetUiScale());
        EXPECT_FLOAT_EQ(c.factor, FrameGetUiScaleFactor()) << c.step;
        EXPECT_EQ(c.file, Get(0).font->ranges[0].file) << c.step;
        // The interface grows with the fonts: the pixel unit shrinks.
        EXPECT_FLOAT_EQ(1 / c.factor, FrameGetPixelUnit()) << c.step;
    }
    // At step 2 a 16-pixel font is 12 units high.
    EXPECT_FLOAT_EQ(12, Get(0).height);
    EXPECT_FALSE(FrameIsUiScaleAutomatic());
    // A language of its own scales by its own fonts against English step 0.
    Register(1, 0, 15);
    // Language 1 has only step 0, so step 1 falls back to its 15-pixel font; divided by language
    // 0's 12 this gives 1.25.
    FrameSetUiScale(1);
    FrameSetFontLanguage(1);
    EXPECT_FLOAT_EQ(15.0f / 12, FrameGetUiScaleFactor());
}

TEST_F(FrameFonts, AStepWithoutAFontZeroKeepsTheScale) {
    Register(0, 0, 12);
    // Step 1 has only font 3: its font 0 has no height to scale by.
    Coord2u extents = {6, 15};
    const char16_t* files[1] = {u"big.fnt"};
    FrameRegisterFont(0, 1, 3, 0, &extents, 1, files, RANGES);
    FrameSetUiScale(1);
    EXPECT_FLOAT_EQ(1, FrameGetUiScaleFactor());
    EXPECT_FLOAT_EQ(1, FrameGetPixelUnit());
    Coord2f screen;
    FrameGetScreenSize(&screen);
    EXPECT_FLOAT_EQ(1024, screen.x);
    EXPECT_FLOAT_EQ(768, screen.y);
    // Only the scale is kept: fonts are still taken from step 1 where it has them.
    EXPECT_EQ(u"big.fnt", Get(3).font->ranges[0].file);
}

TEST_F(FrameFonts, TheCacheIsEmptiedWhenTheSelectionChanges) {
    Register(0, 0, 12);
    Register(1, 0, 12);
    // Counted after registering but before the first Get: registering alone makes no font, so the
    // first Get adds one and the second finds it in the cache.
    uint32_t live = GrFakeLiveFonts();
    uint32_t first = Get(2).serial;
    EXPECT_EQ(first, Get(2).serial);
    EXPECT_EQ(live + 1, GrFakeLiveFonts());
    // A handle given out outlives the cache.
    HGrFont held;
    FrameGetFont(2, &held, nullptr, nullptr);
    FrameSetFontLanguage(1);
    // The cache has let go of the font, and the held handle alone keeps it alive until it is
    // closed.
    EXPECT_EQ(live + 1, GrFakeLiveFonts());
    HandleClose(held);
    EXPECT_EQ(live, GrFakeLiveFonts());
    EXPECT_NE(first, Get(2).serial);
    FrameSetFontScale(0);
    FrameFlushFonts();
    EXPECT_EQ(live, GrFakeLiveFonts());
}

TEST_F(FrameFonts, WithoutFilesTheBuiltInFontIsUsed) {
    Got none = Get(3);
    EXPECT_TRUE(none.font->builtIn);
    EXPECT_FLOAT_EQ(14, none.height);
    // With an empty table even the largest number gets the same built-in font.
    EXPECT_EQ(none.serial, Get(0xFFFFFFFF).serial);
    FrameFlushFonts();
    Coord2u extents = {0, 20};
    FrameRegisterFont(0, 0, 0, 0x8, &extents, 0, nullptr, nullptr);
    Got own = Get(0);
    EXPECT_TRUE(own.font->builtIn);
    EXPECT_FLOAT_EQ(20, own.height);
    EXPECT_EQ(0x8u, own.flags);
    // Files may follow an entry registered without them.
    const char16_t* files[1] = {u"late.fnt"};
    // A second registration of the same entry is accepted only because the first had no files;
    // over an entry with files it is fatal.
    FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, RANGES);
    // Drops the font already made without files, so that the next Get makes one from the new file.
    FrameFlushFonts();
    EXPECT_FALSE(Get(0).font->builtIn);
}

TEST_F(FrameFonts, TextStyles) {
    // The user interface's fifteen styles, six of them with markup tags.
    const char16_t* tags[15] = {u"Body", u"Emphasis", u"Deemphasis", u"", u"", u"", u"", u"Header1",
                                u"Header2", u"BannerSub", u"", u"", u"", u"", u""};
    EXPECT_EQ(0xFFFFFFFFu, FrameGetTextStyle(4).color);
    for (uint32_t i = 0; i < 15; ++i)
        FrameTextStyleSet(i, i % 8, i, 0xFF000000 | i, tags[i]);
    // Tags match without regard to case but only as a whole: "Header" finds neither Header1 nor
    // Header2.
    EXPECT_EQ(7, FrameFindTextStyle(u"header1"));
    EXPECT_EQ(0, FrameFindTextStyle(u"BODY"));
    EXPECT_EQ(-1, FrameFindTextStyle(u"Header"));
    EXPECT_EQ(3, FrameFindTextStyle(u""));
    // Indices out of range on either side, 40 as well as -3, give the last style, 14, whose font
    // is 14 % 8 = 6.
    FrameTextStyle last = FrameGetTextStyle(40);
    EXPECT_EQ(14u, last.flags);
    EXPECT_EQ(14u, FrameGetTextStyle(-3).flags);
    EXPECT_EQ(6u, FrameGetTextStyle(14).font);
    // Grown slots are white on font 0.
    FrameRegisterTextStyle(20, 1, 0, 0x80000000, nullptr);
    FrameTextStyle grown = FrameGetTextStyle(17);
    EXPECT_EQ(0u, grown.font);
    EXPECT_EQ(0xFFFFFFFFu, grown.color);
    EXPECT_EQ(nullptr, grown.tag);
}

TEST_F(FrameFonts, FramesInheritTheirStyleAndAskItsHeight) {
    Register(0, 0, 12);
    Coord2u tall = {7, 20};
    const char16_t* files[1] = {u"tall.fnt"};
    FrameRegisterFont(0, 0, 9, 0, &tall, 1, files, RANGES);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
    FrameRegisterTextStyle(1, 9, 0, 0xFFFFFFFF, u"Big");
    FrameId parent = Make(0);
    FrameSetTextStyle(parent, 1);
    EXPECT_EQ((std::vector<uint32_t>{FRAME_MSG_TEXT_STYLE}), Sent(parent, {FRAME_MSG_TEXT_STYLE}));
    // Created after the parent's style was set, the child starts with style 1 and so with font 9's
    // height of 20.
    FrameId child = Make(parent);
    EXPECT_EQ(1, FrameFromId(child)->text);
    EXPECT_FLOAT_EQ(20, FrameGetTextHeight(child));
    EXPECT_FLOAT_EQ(12, FrameGetStyleHeight(0));
    EXPECT_EQ(0, FrameFromId(Make(0))->text);
}

TEST_F(FrameFonts, LanguageAndScaleChangesLayEverythingOutAgain) {
    Register(0, 0, 12);
    Register(0, 1, 15);
    FrameId f = MakeAt(0, 10, 10, 100, 100);
    FrameRegisterMsg(f, FRAME_MSG_LANGUAGE);
    FrameLayoutRun();
    // Forgets the messages of creation and first layout, so that only those caused by the changes
    // below are compared.
    s_sent.clear();
    FrameSetTextScale(1, 2);
    // The values are the language given and a second one, which is 1 here with flags 2 and 0
    // below, where bit 0 is set.
    EXPECT_EQ((std::vector<float>{1, 1}), Last(f, FRAME_MSG_LANGUAGE)->values);
    FrameLayoutRun();
    EXPECT_EQ((std::vector<uint32_t>{64, 51, 48}), Sent(f, {48, 51, 64}));
    // Bit 0 keeps the fonts and the layout; the others are still told.
    s_sent.clear();
    FrameSetLanguage(0, 1);
    EXPECT_EQ((std::vector<float>{0, 0}), Last(f, FRAME_MSG_LANGUAGE)->values);
    // Not being linked in the queue means that the frame is not waiting for a layout.
    EXPECT_FALSE(FrameFromId(f)->rect.m_queueLink.IsLinked());
    // A new scale step changes the screen size.
    FrameSetUiScale(1);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // Font 0 grows from 12 to 15, a factor of 1.25, so the screen is 1024 / 1.25 = 819.2 units
    // wide.
    EXPECT_FLOAT_EQ(1024 * 12.0f / 15, screen.x);
    FrameLayoutRun();
    // The log was last cleared before the language change with bit 0, so finding 51 and 48 once
    // each also shows that this change laid nothing out.
    EXPECT_EQ((std::vector<uint32_t>{51, 48}), Sent(f, {48, 51}));
}

TEST_F(FrameFonts, FatalMisuse) {
    const char16_t* files[1] = {u"a.fnt"};
    Coord2u extents = {6, 12}, flat = {6, 0};
    // Fills entry 0 with a file, which the first check needs. The death checks run in a child
    // process, so entry 1 stays unregistered here from one check to the next.
    FrameFontCreate(0, 0, 0, 0, &extents, 1, files, RANGES);
    EXPECT_DEATH(FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, RANGES), "data->fileCount == 0");
    EXPECT_DEATH(FrameRegisterFont(0, 0, 1, 0, &flat, 0, nullptr, nullptr), "extents.y");
    EXPECT_DEATH(FrameRegisterFont(0, 0, 1, 0, &extents, 1, nullptr, RANGES), "!fileCount \\|\\| filenames");
    EXPECT_DEATH(FrameRegisterFont(0, 0, 1, 0, &extents, 1, files, nullptr), "!fileCount \\|\\| charRange");
    EXPECT_DEATH(FrameRegisterTextStyle(0, 0, 0, 0x00FFFFFF, nullptr), "color.a != 0");
    EXPECT_DEATH(FrameFindTextStyle(nullptr), "textMlFontTag");
    EXPECT_DEATH(FrameGetStyleHeight(FRAME_TEXT_STYLE_DEFAULT), "style != FRAME_TEXT_STYLE_DEFAULT");
    EXPECT_DEATH(FrameSetFontScale(-10), "s_curScale > -10");
}

}  // namespace
