// The auto-complete edit: an edit control that keeps candidate strings and,
// while the player types, lists those that start with the typed text under
// the field, completes the text to the first of them (the completed tail
// selected) and lets Up and Down walk the list.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_ALL = 0x4000000;
// The candidate list: a scrolling view whose page is a frame list.
constexpr int32_t CTL_EDIT_AUTOCOMPLETE_CHILD_LIST = 0;

// first: const CtlEditAutoCompleteSet*: replaces the candidates. (The
// edit's own message 82 reads its selection, so the set takes an id of the
// edit's unused top range.)
constexpr uint32_t CTL_EDIT_AUTOCOMPLETE_MSG_SET = 0x7ffffff0;
// To itself; second: CtlEditAutoCompleteList* (pre-filled) for a look to
// change.
constexpr uint32_t CTL_EDIT_AUTOCOMPLETE_MSG_LIST = 83;

// Coded strings placed one after another, each with its zero, `chars` in
// all.
struct CtlEditAutoCompleteSet {
    const char16_t* strings;
    uint32_t unused;
    uint32_t chars;
};

struct CtlEditAutoCompleteList {
    FrameProc itemProc;
    FrameProc viewProc;
    float left, widen, above, below, maxHeight;
};

int32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The candidate list's frame list; 0 while the list is closed.
FrameId CtlEditAutoCompleteGetList(FrameId frameId);
