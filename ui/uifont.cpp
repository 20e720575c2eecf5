/*
 * Walks the constant font and text style tables and registers each row with the frame system,
 * working out a font's glyph file names from its first file id and its range mask.
 */
#include "ui/uifont.h"

#include "base/rtl/file.h"

void UiFontGetFiles(const uint32_t* row, UiFontFiles* out) {
    uint32_t fileId = row[CONST_FONT_FILE];
    for (uint32_t i = 0; i < CONST_FONT_RANGE_COUNT; ++i) {
        out->ranges[i] = {CONST_FONT_RANGES[i][0], CONST_FONT_RANGES[i][1]};
        out->files[i] = nullptr;
        // Files are numbered without gaps over the ranges present: mask 5 with file 500 gives
        // range 0 file 500, range 1 none and range 2 file 501. files points into names of the same
        // struct, so a copy would still point at the original.
        if (row[CONST_FONT_RANGE_MASK] & (1u << i)) {
            FileIdToName(fileId++, out->names[i]);
            out->files[i] = out->names[i];
        }
    }
}

void UiFontRegister() {
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    for (uint32_t index = 0; index < CONST_FONT_ROWS; ++index) {
        const uint32_t* row = ConstFontGet(index);
        // The number varies fastest, then the step, then the language.
        const uint32_t slot = index / (CONST_FONT_STEPS * CONST_FONT_NUMBERS);
        const uint32_t step = index / CONST_FONT_NUMBERS % CONST_FONT_STEPS;
        UiFontFiles files;
        UiFontGetFiles(row, &files);
        const Coord2u extents = {row[CONST_FONT_WIDTH], row[CONST_FONT_HEIGHT]};
        FrameRegisterFont(CONST_FONT_LANGUAGES[slot], step, index % CONST_FONT_NUMBERS, row[CONST_FONT_FLAGS],
                          &extents, CONST_FONT_RANGE_COUNT, files.files, files.ranges);
    }
    // Texts name their look by style; without these every one of them
    // took the frame system's stand-in, the first font in white.
    for (uint32_t style = 0; style < CONST_TEXT_STYLES; ++style) {
        const uint32_t* row = ConstTextStyleGet(style);
        // Opaque ARGB: red 255, green 128, blue 0 gives 0xFFFF8000.
        const uint32_t color = 0xFF000000u | (row[CONST_TEXT_STYLE_RED] & 0xFF) << 16 |
                               (row[CONST_TEXT_STYLE_GREEN] & 0xFF) << 8 | (row[CONST_TEXT_STYLE_BLUE] & 0xFF);
        FrameRegisterTextStyle(style, row[CONST_TEXT_STYLE_FONT], row[CONST_TEXT_STYLE_EFFECTS], color, nullptr);
    }
}
