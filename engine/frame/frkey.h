// Keyboard focus and keys: which frame receives each keyboard and text-input
// event. Key-downs go to the best hotkey registration or to the focus
// (through the key remap table), characters to an all-keys registration or
// to a focus that holds a key, and every key-up to exactly the frames that
// received the key's down. Modal frames confine input to their subtrees.
#pragma once

#include <cstdint>

#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"

constexpr uint32_t FRAME_KEYS = 117;
constexpr uint32_t FRAME_KEY_ALL = 0xFFFFFFFF;  // an all-keys registration

// Registration flags.
constexpr uint32_t FRAME_KEY_PRIORITY = 0x1;
constexpr uint32_t FRAME_KEY_ALT = 0x2;
constexpr uint32_t FRAME_KEY_ANY_MODIFIERS = 0x4;
constexpr uint32_t FRAME_KEY_CTRL = 0x8;
constexpr uint32_t FRAME_KEY_REPEAT = 0x10;
constexpr uint32_t FRAME_KEY_SHIFT = 0x20;
constexpr uint32_t FRAME_KEY_REGISTERED = 0x40;

// Messages of the key part.
constexpr uint32_t FRAME_MSG_CHAR = 3;
constexpr uint32_t FRAME_MSG_IME_CANDIDATE_CHANGE = 22;
constexpr uint32_t FRAME_MSG_IME_CANDIDATE_CLOSE = 23;
constexpr uint32_t FRAME_MSG_IME_CANDIDATE_OPEN = 24;
constexpr uint32_t FRAME_MSG_INPUT_STATE = 25;
constexpr uint32_t FRAME_MSG_IME_READING_CLOSE = 26;
constexpr uint32_t FRAME_MSG_IME_READING = 27;
constexpr uint32_t FRAME_MSG_IME_SELECTION = 28;
constexpr uint32_t FRAME_MSG_IME_COMPOSITION = 29;
constexpr uint32_t FRAME_MSG_KEY_DOWN = 30;
constexpr uint32_t FRAME_MSG_FOCUS = 31;
constexpr uint32_t FRAME_MSG_KEY_UP = 32;
constexpr uint32_t FRAME_MSG_KEY_REMAP_CHANGED = 63;

// Message 3: a UTF-16 code unit.
struct FrameCharMsg {
    uint16_t character;
    uint32_t repeat;
    uint32_t modifiers;
};
// Message 30: the key as delivered; repeat 0 for a first press.
struct FrameKeyMsg {
    uint32_t key;
    uint32_t repeat;
    uint32_t modifiers;
};
// Message 32: the key as delivered at its key-down and the key-up event's
// second and third words (0 and 0 when the frame lets go of its keys).
struct FrameKeyUpMsg {
    uint32_t key;
    uint32_t repeat;
    uint32_t modifiers;
};
// Messages 22 and 24: the candidate record's 8 words and its strings.
struct FrameImeCandidateMsg {
    uint32_t header[8];
    const void* strings;
};
// Message 25.
struct FrameInputStateMsg {
    uint32_t value;  // event 19's second word
    uint32_t language;
};
// Message 27: the reading record's 4 words and its characters.
struct FrameImeReadingMsg {
    uint32_t header[4];
    const void* chars;
};
// Message 28.
struct FrameImeSelectionMsg {
    uint32_t caret, start, end;
};
// Message 29: the composition with the field's whole text (`textChars`
// counts its zero) and, for Japanese, its clauses {start, end, attribute}.
struct FrameImeCompositionMsg {
    uint32_t start, end, caret, composing, korean;
    const char16_t* text;
    uint32_t textChars;
    const void* clauses;  // null without clauses; 2-byte aligned only
    uint32_t clauseCount;
};

// 1 when the focus changed.
int FrameSetFocus(FrameId frameId);
FrameId FrameGetFocus();
void FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags);
void FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags);
void FrameRegisterAllKeys(FrameId frameId, uint32_t flags);
void FrameUnregisterAllKeys(FrameId frameId);
void FrameClearKeys(FrameId frameId);
void FrameGetKeyRemapTable(uint32_t count, uint32_t* table);
void FrameSetKeyRemapTable(uint32_t count, const uint32_t* table);
// The next incoming key at or after *enumIndex that the table delivers as
// `key`; 0 when none is left.
int FrameEnumKeyMap(uint32_t key, uint32_t* enumIndex, uint32_t* osKey);
uint32_t FrameGetInputState();
// Event 19's record {x, a, b}: b becomes the input state; the focus hears of
// it (message 25). The previous state is returned, for the caller's
// broadcast of a change.
uint32_t FrameKeyInputState(const uint32_t record[3]);

// The event handlers of the key part.
void FrameKeyOnChar(const EventInfo* info, const void* payload);
void FrameKeyOnImeCandidate(const EventInfo* info, const void* payload);
void FrameKeyOnImeCandidateClose(const EventInfo* info, const void* payload);
void FrameKeyOnImeChar(const EventInfo* info, const void* payload);
void FrameKeyOnImeReading(const EventInfo* info, const void* payload);
void FrameKeyOnImeReadingClose(const EventInfo* info, const void* payload);
void FrameKeyOnImeSelection(const EventInfo* info, const void* payload);
void FrameKeyOnImeComposition(const EventInfo* info, const void* payload);
void FrameKeyOnKeyDown(const EventInfo* info, const void* payload);
void FrameKeyOnKeyUp(const EventInfo* info, const void* payload);

// The key-down and key-up steps themselves (the mouse part feeds buttons 3
// and 4 through them as keys 110 and 111).
void FrameKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers);
void FrameKeyUp(uint32_t key, uint32_t repeat, uint32_t modifiers);

// Forgets every registration, key-down record, modal frame and the focus,
// and makes the remap table the identity (tests start afresh with it).
void FrameKeyReset();
