// The interface's fonts: every entry of the constant font table registered
// with the frame system, each with the glyph files of its character ranges,
// and the text styles of the constant style table.
#pragma once

#include <cstdint>

#include "const/constgame.h"
#include "engine/frame/frfont.h"

// The glyph files of one row of the constant font table: for each character
// range its file's name (FileIdToName form) or null when the row has none.
struct UiFontFiles {
    char16_t names[CONST_FONT_RANGE_COUNT][3];
    const char16_t* files[CONST_FONT_RANGE_COUNT];
    FrameFontRange ranges[CONST_FONT_RANGE_COUNT];
};

void UiFontGetFiles(const uint32_t* row, UiFontFiles* out);
// The 120 entries and the 15 text styles, once per process (the frame system keeps them until
// exit and refuses a second registration).
void UiFontRegister();
