// The scroll bar: a track with two arrows and a thumb over an integer range.
// It never moves by itself: presses, drags, keys and smooth scrolls ask the
// owner with notifications, and the owner sets the position.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t CTL_SCROLL_STYLE_HORIZONTAL = 0x2000;
constexpr uint32_t CTL_SCROLL_STYLE_REVERSED = 0x4000;
constexpr uint32_t CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000;

// Sent by the bar to itself; second: float[2] {thickness, arrow length},
// filled with the defaults first (an arrow length of 0 takes the thickness).
constexpr uint32_t CTL_SCROLL_MSG_METRICS = 70;
constexpr uint32_t CTL_SCROLL_MSG_GET_ELEMENT = 71;    // second: uint32_t*
constexpr uint32_t CTL_SCROLL_MSG_GET_PAGE = 72;       // second: int32_t*
constexpr uint32_t CTL_SCROLL_MSG_GET_POSITION = 73;   // second: int32_t*
constexpr uint32_t CTL_SCROLL_MSG_GET_RANGE = 74;      // second: CtlScrollRange*
constexpr uint32_t CTL_SCROLL_MSG_SMOOTH = 75;         // first: the amount
constexpr uint32_t CTL_SCROLL_MSG_KEEP_VISIBLE = 76;   // first: const CtlScrollRange*
constexpr uint32_t CTL_SCROLL_MSG_SET_PAGE = 77;       // first: the page size
constexpr uint32_t CTL_SCROLL_MSG_SET_POSITION = 78;   // first: the position
constexpr uint32_t CTL_SCROLL_MSG_SET_RANGE = 79;      // first: const CtlScrollRange*

// Elements.
constexpr uint32_t CTL_SCROLL_NONE = 0;
constexpr uint32_t CTL_SCROLL_ARROW_FORWARD = 1;
constexpr uint32_t CTL_SCROLL_ARROW_BACK = 2;
constexpr uint32_t CTL_SCROLL_TRACK_FORWARD = 3;
constexpr uint32_t CTL_SCROLL_TRACK_BACK = 4;
constexpr uint32_t CTL_SCROLL_THUMB = 5;

// Notifications to the owner.
constexpr uint32_t CTL_SCROLL_NOTIFY_LINE_FORWARD = 6;
constexpr uint32_t CTL_SCROLL_NOTIFY_LINE_BACK = 7;
constexpr uint32_t CTL_SCROLL_NOTIFY_PAGE_FORWARD = 8;
constexpr uint32_t CTL_SCROLL_NOTIFY_PAGE_BACK = 9;
constexpr uint32_t CTL_SCROLL_NOTIFY_POSITION = 10;  // value: the position asked for

// The smooth scroll's length in seconds of frame time.
constexpr float CTL_SCROLL_SMOOTH_SECONDS = 0.25f;

struct CtlScrollRange {
    int32_t min, max;
};

// The thumb along the track, measured from the track's start in the forward
// direction (down for a vertical bar, right for a horizontal one).
struct CtlScrollThumb {
    float start, length;
    float stepLength;  // per position; 0 when the thumb fills the track
};

int32_t CtlScrollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The thumb on a track of the given length.
CtlScrollThumb CtlScrollThumbGeometry(float trackLength, int32_t pageSize, int32_t position, int32_t min,
                                      int32_t max, bool reversed);
// p limited to min ... max - page + 1 while the page is below the count;
// otherwise the minimum.
int32_t CtlScrollClamp(int32_t position, int32_t pageSize, int32_t min, int32_t max);
// Whether the page size is below the range's count.
int CtlScrollIsScrollable(FrameId frameId);
void CtlScrollGetRange(FrameId frameId, CtlScrollRange* range);
