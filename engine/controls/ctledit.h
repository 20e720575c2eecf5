// The edit control: one line of 16-bit text with a cursor and a selection,
// characters filtered by the control's styles, the input method's
// composition, candidate and reading windows, the clipboard, a hint shown
// while empty, masked passwords with a Caps Lock warning, and character
// marks drawn under the text. Everything it draws goes through part-drawing
// requests (message 1) to its own frame, so a look class pushed above it
// can draw art instead.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t CTL_EDIT_STYLE_ALPHA = 0x2000;
constexpr uint32_t CTL_EDIT_STYLE_LOWERCASE = 0x4000;
constexpr uint32_t CTL_EDIT_STYLE_UPPERCASE = 0x8000;  // with LOWERCASE: first letter of each word upper case
constexpr uint32_t CTL_EDIT_STYLE_NO_PASTE = 0x10000;
constexpr uint32_t CTL_EDIT_STYLE_ENABLE_IME = 0x20000;
constexpr uint32_t CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000;
constexpr uint32_t CTL_EDIT_STYLE_MULTILINE = 0x80000;
constexpr uint32_t CTL_EDIT_STYLE_MULTIWORD = 0x100000;
constexpr uint32_t CTL_EDIT_STYLE_NO_NEWLINE = 0x200000;
constexpr uint32_t CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000;
constexpr uint32_t CTL_EDIT_STYLE_NUMERIC = 0x800000;
constexpr uint32_t CTL_EDIT_STYLE_PASSWORD = 0x1000000;
constexpr uint32_t CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000;

// Control messages.
constexpr uint32_t CTL_EDIT_MSG_IS_READ_ONLY = 70;      // second: uint32_t*
constexpr uint32_t CTL_EDIT_MSG_GET_TEXT = 71;          // first: buffer size in characters; second: char16_t*
constexpr uint32_t CTL_EDIT_MSG_GET_TEXT_LENGTH = 72;   // second: uint32_t*
constexpr uint32_t CTL_EDIT_MSG_SET_MARKS = 73;         // first: const CtlEditMarks*
constexpr uint32_t CTL_EDIT_MSG_SET_MAX_CHARS = 74;     // first: capacity with the terminator (>= 1)
constexpr uint32_t CTL_EDIT_MSG_SET_READ_ONLY = 75;     // first: bool
constexpr uint32_t CTL_EDIT_MSG_SET_HINT = 76;          // first: coded string or null
constexpr uint32_t CTL_EDIT_MSG_SET_SELECTION = 77;     // first: const CtlEditSelection*
constexpr uint32_t CTL_EDIT_MSG_SET_TEXT = 78;          // first: string
constexpr uint32_t CTL_EDIT_MSG_DRAW_TEXT = 79;         // first: const FrameDrawTextRecord* (to itself)
constexpr uint32_t CTL_EDIT_MSG_CAPS_WARNING = 80;      // second: CtlEditCapsWarning* (to itself)
constexpr uint32_t CTL_EDIT_MSG_IME_PROCS = 81;         // second: CtlEditImeProcs* (to itself)
constexpr uint32_t CTL_EDIT_MSG_GET_SELECTION = 82;     // second: CtlEditSelection*

// Notifications to the parent.
constexpr uint32_t CTL_EDIT_NOTIFY_CHANGED = 6;
constexpr uint32_t CTL_EDIT_NOTIFY_FOCUS = 7;
constexpr uint32_t CTL_EDIT_NOTIFY_BLUR = 8;
constexpr uint32_t CTL_EDIT_NOTIFY_ENTER = 9;
constexpr uint32_t CTL_EDIT_NOTIFY_ESCAPE = 10;
constexpr uint32_t CTL_EDIT_NOTIFY_TAB = 11;

// Parts of the part-drawing requests: mark m is part m + 2, composition
// clause attribute a part a + 5.
constexpr uint32_t CTL_EDIT_PART_BORDER = 0;
constexpr uint32_t CTL_EDIT_PART_CARET = 1;
constexpr uint32_t CTL_EDIT_PART_MARK_BASE = 2;
constexpr uint32_t CTL_EDIT_PART_CLAUSE_BASE = 5;
constexpr uint32_t CTL_EDIT_PART_IME_INDICATOR = 12;
constexpr uint32_t CTL_EDIT_PART_SELECTION = 13;

// Content layers.
constexpr uint32_t CTL_EDIT_LAYER_MARKS = 4;
constexpr uint32_t CTL_EDIT_LAYER_CARET = 7;
constexpr uint32_t CTL_EDIT_LAYER_SELECTION = 8;
constexpr uint32_t CTL_EDIT_LAYER_INDICATOR = 9;

// Child codes.
constexpr int32_t CTL_EDIT_CHILD_SCROLL = 0;
constexpr int32_t CTL_EDIT_CHILD_CANDIDATES = 1;
constexpr int32_t CTL_EDIT_CHILD_READING = 2;
constexpr int32_t CTL_EDIT_CHILD_CAPS_WARNING = 3;

struct CtlEditMarks {
    uint32_t count;
    const uint32_t* values;
};

struct CtlEditSelection {
    uint32_t cursor;
    uint32_t selectionTerm;
};

// The Caps Lock warning a class above supplies: a text create parameter
// (null: no warning) and a procedure pushed above the text, or null.
struct CtlEditCapsWarning {
    void* createParam;
    FrameProc proc;
};

// The procedures of the candidate and reading windows and of the scroll bar.
struct CtlEditImeProcs {
    FrameProc candidates;
    FrameProc reading;
    FrameProc scroll;
};

int32_t CtlEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

bool CtlEditIsReadOnly(FrameId frameId);
// Copies at most size - 1 characters and a terminator.
void CtlEditGetText(FrameId frameId, char16_t* buffer, uint32_t size);
uint32_t CtlEditGetTextLength(FrameId frameId);
void CtlEditSetMarks(FrameId frameId, uint32_t count, const uint32_t* marks);
void CtlEditSetMaxChars(FrameId frameId, uint32_t charCount);
void CtlEditSetReadOnly(FrameId frameId, bool readOnly);
void CtlEditSetHint(FrameId frameId, const char16_t* coded);
void CtlEditSetSelection(FrameId frameId, uint32_t cursor, uint32_t selectionTerm);
void CtlEditSetText(FrameId frameId, const char16_t* text);
CtlEditSelection CtlEditGetSelection(FrameId frameId);

// The character filter: whether c, between p and n, is accepted by a
// control of these styles, and what it becomes (*out).
bool CtlEditFilterChar(uint32_t styles, char16_t p, char16_t c, char16_t n, char16_t* out);
