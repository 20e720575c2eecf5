// The input method's candidate and reading windows, drawn by the game in
// place of the system's: children 1 and 2 of the composing edit, fed with
// the input method's records as message 70.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t CTL_IME_MSG_SHOW = 70;          // first: const CtlImeCandidates* / CtlImeReading*
constexpr uint32_t CTL_IME_MSG_LOOK = 71;          // candidates, to itself: second: CtlImeCandLook*
constexpr uint32_t CTL_IME_MSG_DRAW_STRING = 71;   // reading, to itself: first: const FrameDrawTextRecord*

constexpr int32_t CTL_IME_CHILD_NEXT = 0;
constexpr int32_t CTL_IME_CHILD_PREV = 1;
constexpr int32_t CHILD_CANDIDATE_FIRST = 2;
constexpr int32_t CHILD_CANDIDATE_TERM = 12;
constexpr int32_t CTL_IME_CHILD_SCROLL = 13;
constexpr int32_t CTL_IME_CHILD_PAGE = 14;

constexpr uint32_t CTL_IME_MAX_PAGE = 10;
constexpr uint32_t CTL_IME_MAX_READING = 20;

// The candidate record: {vertical, count, first label, selected (-1 none),
// page start, page size, candidates on this page, unused} and the page's
// strings one after another, each zero-terminated, within `bytes`.
struct CtlImeCandidates {
    uint32_t header[8];
    const void* strings;  // any alignment
    uint32_t bytes;
};

// The reading record: {horizontal, count, selected, unused} and the
// strings, each zero-terminated, within `bytes`.
struct CtlImeReading {
    uint32_t header[4];
    const void* strings;  // any alignment
    uint32_t bytes;
};

struct CtlImeCandLook {
    FrameProc nextProc;
    FrameProc prevProc;
    FrameProc itemProc;
    FrameProc scrollProc;
    FrameProc pageProc;
    float gapPrev;        // left of the previous-page button
    float gapButtons;     // between the page buttons
    float gapPage;        // between the next-page button and the page number
    float labelWidth;     // horizontal
    float minWidth;       // vertical
    float labelWidthV;    // vertical
};

int32_t CtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t CtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
