// Other names under which parts of the program call frame functions.
#pragma once

#include <cstdint>

#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frnonclient.h"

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

// The decoded title of the frame's non-client record.
inline const char16_t* FrameGetTitleText(FrameId frameId) {
    return FrameGetTitle(frameId);
}

inline int FrameGetKeyToggle(uint32_t key) {
    return FrameIsKeyToggled(key);
}

inline void FrameMouseCapture(uint32_t button) {
    FrameMouseCaptureRelative(button);
}

inline void FrameDefineCursor(uint32_t cursor, const char16_t* artFilename, const int32_t hotSpot[2]) {
    FrameSetSystemCursorArt(cursor, artFilename, hotSpot);
}

// The default answer of the controls' text-drawing messages.
inline void FrameDrawTextMsg(FrameId frameId, const FrameDrawTextRecord* record) {
    FrameDrawTextParams(frameId, record);
}

// The whole-pixel offset of a frame's content: its children move by it and
// are laid out again, while the frame itself stays put.
inline void FrameSetPixelPos(FrameId frameId, const Coord2f* position) {
    FrameSetScroll(frameId, position);
}
