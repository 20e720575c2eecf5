// Font sets and text styles. Texts name a style; a style names a font
// number; the font table turns a font number into a graphics-core font for
// the current font language and interface scale step, created on first use
// and cached until either changes. The fonts of scale steps above 0 also set
// how much larger the whole interface is drawn.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

// A text operation's style argument naming the frame's own style.
constexpr int32_t FRAME_TEXT_STYLE_DEFAULT = -1;

constexpr uint32_t FRAME_MSG_TEXT_STYLE = 53;
constexpr uint32_t FRAME_MSG_LANGUAGE = 64;  // broadcast: FrameLanguageMsg*

// The characters first <= c < termChar of a glyph file.
struct FrameFontRange {
    uint32_t first, termChar;
};

struct FrameTextStyle {
    uint32_t font;
    uint32_t flags;  // effect bits ORed into every text of the style
    uint32_t color;  // ARGB
    const char16_t* tag;  // markup tag name, not copied; may be null
};

struct FrameLanguageMsg {
    uint32_t language;
    uint32_t flag;
};

// One entry of the font table. A file name may be null; fileCount 0 makes
// the entry use the graphics core's built-in font. extents.y (the height)
// must not be 0.
void FrameRegisterFont(uint32_t language, uint32_t scaleStep, uint32_t fontNumber, uint32_t flags,
                       const Coord2u* extents, uint32_t fileCount, const char16_t* const* filenames,
                       const FrameFontRange* charRange);
// The colour's alpha must not be 0; the tag is kept, not copied.
void FrameRegisterTextStyle(uint32_t style, uint32_t fontNumber, uint32_t flags, uint32_t color,
                            const char16_t* tag);
// The first style whose tag equals the name (case ignored), or -1.
int32_t FrameFindTextStyle(const char16_t* textMlFontTag);
// A style beyond the last registered one is the last one.
FrameTextStyle FrameGetTextStyle(int32_t style);
// Each output may be null; the font is a new handle that the caller closes;
// the height is in frame units.
void FrameGetFont(uint32_t fontNumber, HGrFont* font, float* height, uint32_t* flags);
float FrameGetTextHeight(FrameId frameId);
float FrameGetStyleHeight(int32_t style);
void FrameSetTextStyle(FrameId frameId, int32_t style);

// How much larger than at scale step 0 the interface is drawn.
float FrameGetUiScaleFactor();
void FrameSetFontLanguage(uint32_t language);
void FrameSetFontScale(int32_t scaleStep);
// Closes every cached font.
void FrameFlushFonts();

// The font language (unless bit 0 of use is set), with the screen and every
// frame laid out again; then message 64 {language, bit 1 of use} to all.
void FrameSetLanguage(uint32_t language, uint32_t use);
// The interface scale step (-1 to 2), with the screen and every frame laid
// out again.
void FrameSetUiScale(int32_t scale);
int32_t FrameGetUiScale();
// The interface scale is always the one last set.
int FrameIsUiScaleAutomatic();
