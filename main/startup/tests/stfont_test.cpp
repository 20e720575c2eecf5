// The user interface's start registers the font table: a font number of any
// table language and scale step is drawn with that row's glyph files, not
// with the built-in font.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "download/fake/dnstartupfake.h"
#include "engine/frame/frfont.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "ui/fake/uistartupfake.h"
#include "ui/uifont.h"

TEST(StartupFonts, TheInterfaceStartDrawsWithTheFontTablesFiles) {
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    UiFakeReset();
    DownloadFakeReset();
    ASSERT_EQ(UiInitialize(nullptr, nullptr), 1u);
    // The last row: the last language slot, scale step and font number.
    const uint32_t slot = CONST_FONT_LANGUAGE_COUNT - 1, step = CONST_FONT_STEPS - 1,
                   number = CONST_FONT_NUMBERS - 1;
    FrameSetFontLanguage(CONST_FONT_LANGUAGES[slot]);
    FrameSetFontScale((int32_t)step);
    HGrFont font = nullptr;
    FrameGetFont(number, &font, nullptr, nullptr);
    const GrFakeFont* fake = GrFakeFontOf(font);
    ASSERT_NE(fake, nullptr);
    EXPECT_FALSE(fake->builtIn);
    UiFontFiles files;
    const uint32_t* row = ConstFontGet((slot * CONST_FONT_STEPS + step) * CONST_FONT_NUMBERS + number);
    UiFontGetFiles(row, &files);
    size_t named = 0;
    for (uint32_t i = 0; i < CONST_FONT_RANGE_COUNT; ++i) {
        if (!files.files[i])
            continue;
        ASSERT_LT(named, fake->ranges.size());
        EXPECT_EQ(fake->ranges[named].file, std::u16string(files.files[i])) << i;
        EXPECT_EQ(fake->ranges[named].first, CONST_FONT_RANGES[i][0]) << i;
        ++named;
    }
    EXPECT_GT(named, 0u);
    EXPECT_EQ(fake->ranges.size(), named);
    EXPECT_EQ(fake->metrics[1], row[CONST_FONT_HEIGHT]);
    HandleClose(font);
    FrameSetFontLanguage(0);
    FrameSetFontScale(0);
    FrameFlushFonts();
    PropContextSet(nullptr);
    PropContextDestroy(property);
    UiFakeReset();
    DownloadFakeReset();
}
