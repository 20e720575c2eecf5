// Other names under which parts of the program call frame functions.
#pragma once

#include <cstdint>

#include "engine/frame/frfont.h"
#include "engine/frame/frlayout.h"

// The font table entry of (language, scale step, font number).
inline void FrameFontCreate(uint32_t language, uint32_t scaleStep, uint32_t fontNumber, uint32_t flags,
                            const Coord2u* extents, uint32_t fileCount, const char16_t* const* filenames,
                            const FrameFontRange* charRange) {
    FrameRegisterFont(language, scaleStep, fontNumber, flags, extents, fileCount, filenames, charRange);
}

// The fifth argument, called the shadow there, is the style's markup tag.
inline void FrameTextStyleSet(uint32_t style, uint32_t fontNumber, uint32_t flags, uint32_t color,
                              const char16_t* tag) {
    FrameRegisterTextStyle(style, fontNumber, flags, color, tag);
}

inline void FrameSetTextScale(uint32_t language, uint32_t use) {
    FrameSetLanguage(language, use);
}

// value: the sibling code (-1 for the item before).
inline void FrameAddLayoutRule(FrameId frameId, int32_t childCode, uint32_t flags, int32_t value) {
    FrameAddLayout(frameId, childCode, flags, value);
}
