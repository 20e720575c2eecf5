// Operating-system input to events: at the start of each run of an
// interactive context the window's messages are pumped and every input
// record becomes an event in the context's queue. Two copies of the input
// state are kept: one follows the records as they are translated, the other
// (the dispatch state) follows the events as they are dispatched, so that
// handlers and a playback see the state of the event being handled.
#pragma once

#include <cstdint>

#include "engine/event/evtapi.h"

struct EvtQueue;

constexpr uint32_t BUTTONS = 5;
constexpr uint32_t EVT_KEYS = 117;
constexpr uint32_t EVT_NO_BUTTON = 5;

// Modifier bits of key, character and mouse payloads.
constexpr uint32_t EVT_MOD_ALT = 0x1;
constexpr uint32_t EVT_MOD_CONTROL = 0x2;
constexpr uint32_t EVT_MOD_SHIFT = 0x4;

// EVENT_MOUSE_DELTA to EVENT_MOUSE_WHEEL (24 bytes). For the wheel `button`
// is the signed wheel delta. x and y are fractions of the window with y
// upwards; x is +infinity when a button was pressed in relative mode; for
// EVENT_MOUSE_DELTA they are the movement.
struct EvtMouseData {
    uint32_t button;
    uint32_t doubleClick;
    float x, y;
    uint32_t buttons;
    uint32_t modifiers;
};

// EVENT_ANALOG_MOVE and EVENT_ANALOG_CAMERA (8 bytes): a controller stick,
// each axis from -1 to 1, +y pushed away from the player; (0, 0) at rest.
struct EvtAnalogData {
    float x, y;
};

// EVENT_KEY_DOWN and EVENT_KEY_UP (12 bytes).
struct EvtKeyData {
    uint32_t key;
    uint32_t repeat;
    uint32_t modifiers;
};

// EVENT_CHAR and EVENT_IME_CHAR (12 bytes); the two bytes after the
// character are padding that no reader looks at.
struct EvtCharData {
    uint16_t character;
    uint16_t pad;
    uint32_t repeat;
    uint32_t modifiers;
};

// EVENT_IME_STATE and EVENT_IME_SELECTION (12 bytes).
struct EvtImeStateData {
    uint32_t x, a, b;
};

// Fixed parts of the variable input-method events, in 32-bit words: the
// candidate events (15, 17) carry 8 words (the 8th the byte size of the
// strings) before the strings, the reading event (20) 4 words (the 4th the
// byte size of the characters), the composition event (23) 9 words (the 7th
// and 8th the text and clause byte sizes, the 9th their sum).
constexpr uint32_t EVT_IME_CANDIDATE_WORDS = 8;
constexpr uint32_t EVT_IME_READING_WORDS = 4;
constexpr uint32_t EVT_IME_COMPOSITION_WORDS = 9;

struct EvtWindowSize {
    uint32_t width, height;
};

// Pumps the window's messages and appends the events of every input record
// to the queue (marked as the queue marks its own appends).
void EvtOsPump(EvtQueue* queue);
// The same for a context's queue: the form the scheduler's input hook takes
// (EvtSetInputPump(EvtOsPumpContext)).
void EvtOsPumpContext(EvtContext* context);

// Relative mouse mode while the button is held (nothing in a playback).
void EvtMouseCaptureRelative(uint32_t button);
int EvtButtonIsDown(uint32_t button);
int EvtKeyIsDown(uint32_t key);
// Only Caps Lock (5) has a toggle state.
int EvtKeyIsToggled(uint32_t key);
EvtWindowSize EvtGetWindowSize();
// The two input-method values (open value, language).
void EvtGetImeState(uint32_t out[2]);
// From the record's second and third words.
void EvtSetImeState(const EvtImeStateData* record);
// The dispatch state's update, before the handlers of every dispatched event.
void EvtUpdateInputState(uint32_t id, const void* payload, uint32_t bytes);

// Both states back to their start (tests, and a new context).
void EvtOsReset();
