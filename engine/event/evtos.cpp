// Operating-system input records to events, and the two input states.
#include "engine/event/evtos.h"

#include <algorithm>
#include <cmath>

#include "base/os/osinput.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/event/evtint.h"

namespace {

// Follows the records as they are translated.
struct TranslationState {
    // Keys whose press was translated and whose release was not yet; a release of any other key,
    // Print Screen aside, is dropped.
    CBitArray keys;
    uint32_t modifiers = 0;
    uint32_t buttons = 0;
    // A subset of buttons; relative mode lasts until the last bit here is cleared.
    uint32_t relativeButtons = 0;
    float x = 0, y = 0;
    uint32_t width = 0, height = 0;
    // The walking and camera sticks off their rest position.
    bool sticksHeld[2] = {};
};

// Follows the events as they are dispatched.
struct DispatchState {
    CBitArray keys;
    uint32_t buttonState = 0;
    EvtWindowSize size{};
    uint32_t ime[2] = {};
};

TranslationState s_state;
DispatchState s_asyncState;

// Modifier keys have the lowest key codes, so the code is also the bit number. Any key above
// KEY_SHIFT gives 0, which changes nothing whether it is set or cleared.
uint32_t ModifierOf(uint32_t key) {
    return key <= KEY_SHIFT ? 1u << key : 0;
}

void Append(EvtQueue* queue, uint32_t id, const void* data, uint32_t bytes) {
    EvtQueueAppendMarked(queue, id, data, bytes);
}

void AppendMouse(EvtQueue* queue, uint32_t id, uint32_t button, uint32_t dbl, float x, float y, uint32_t buttons) {
    EvtMouseData m{button, dbl, x, y, buttons, s_state.modifiers};
    Append(queue, id, &m, sizeof(m));
}

void AppendKey(EvtQueue* queue, uint32_t id, uint32_t key, uint32_t repeat, uint32_t modifiers) {
    EvtKeyData k{key, repeat, modifiers};
    Append(queue, id, &k, sizeof(k));
}

// Pixel rows count downwards and the result upwards. In an 800 by 600 window pixel (400, 599)
// gives (0.5, 0), and row 0 gives 1 - 1/600, about 0.998; the + 1 puts the bottom row exactly at
// 0.
void Normalize(int32_t px, int32_t py, float* x, float* y) {
    *x = s_state.width ? (float)px / (float)s_state.width : 0.0f;
    *y = s_state.height ? 1.0f - (float)(py + 1) / (float)s_state.height : 0.0f;
}

// Drops one button, or all of them, from relative mode. The system mode ends only with the last
// button, while the event with value 1 goes out on each call; EvtMouseCaptureRelative sends 0 for
// the start.
void RelativeRelease(EvtQueue* queue, uint32_t button, bool all) {
    s_state.relativeButtons &= all ? 0 : ~(1u << button);
    if (!s_state.relativeButtons)
        OsMouseRelativeEnd();
    uint32_t end = 1;
    Append(queue, EVENT_MOUSE_RELATIVE, &end, sizeof(end));
}

// A block an input-method record carries: `words` 32-bit words, the last of
// which counts the bytes that follow. Our own layer makes these blocks; a
// count beyond the block is still refused rather than read.
bool BlockFits(const void* block, uint32_t words, uint32_t* tail) {
    if (!block)
        return false;
    size_t size = MemSize(block);
    if (size < words * 4u)
        return false;
    MemCopy(tail, static_cast<const uint8_t*>(block) + (words - 1) * 4, 4);
    // A 40-byte block with 8 fixed words has room for a tail of 8 bytes at most. The second test
    // keeps the whole within the queue's 16-bit size field.
    return *tail <= size - words * 4u && words * 4u + *tail <= 0xFFFF;
}

// Takes over the block and frees it on both paths, which is possible because the queue copies the
// payload.
void AppendBlock(EvtQueue* queue, uint32_t id, void* block, uint32_t words) {
    uint32_t tail = 0;
    if (BlockFits(block, words, &tail))
        Append(queue, id, block, words * 4 + tail);
    else
        LogMsg(LOG_ERROR, "EvtOsPump: input-method record %u with a block that does not hold its count", id);
    MemFree(block);
}

void AppendComposition(EvtQueue* queue, void* block) {
    // Eight words, then their 7th and 8th as a ninth word n, then n bytes.
    uint32_t words[8];
    size_t size = block ? MemSize(block) : 0;
    if (size >= sizeof(words)) {
        MemCopy(words, block, sizeof(words));
        // Added in 64 bits so that two huge counts cannot wrap to a small sum and pass the test
        // below.
        uint64_t n = (uint64_t)words[6] + words[7];
        // 36 is the size of the nine-word head, so n can be 65499 at most. With counts of 10 and
        // 4, n is 14 and the event has 50 bytes.
        if (n <= size - sizeof(words) && n + 36 <= 0xFFFF) {
            uint32_t head[9];
            MemCopy(head, words, sizeof(words));
            head[8] = (uint32_t)n;
            EvtQueueAppend(queue, EVENT_IME_COMPOSITION, head, sizeof(head), static_cast<uint8_t*>(block) + 32,
                           (uint32_t)n, (queue->flags & EVT_QUEUE_SOURCE) != 0);
            MemFree(block);
            return;
        }
    }
    LogMsg(LOG_ERROR, "EvtOsPump: composition record with a block that does not hold its counts");
    MemFree(block);
}

// Turns one record into zero or more events. Key and button state is changed before the event is
// appended, so the event carries the state as it is after the change. Record types that bring a
// block hand r.data to a helper that frees it.
void Translate(EvtQueue* queue, const OsInputRecord& r) {
    switch (r.type) {
        case OS_INPUT_CHAR:
        case OS_INPUT_IME_CHAR: {
            EvtCharData c{(uint16_t)r.a, 0, r.b, s_state.modifiers};
            Append(queue, r.type == OS_INPUT_CHAR ? EVENT_CHAR : EVENT_IME_CHAR, &c, sizeof(c));
            break;
        }
        case OS_INPUT_PRIVATE_0: Append(queue, EVENT_APP_MESSAGE, nullptr, 0); break;
        case OS_INPUT_PRIVATE_1: Append(queue, EVENT_APP_MESSAGE2, nullptr, 0); break;
        case 4: AppendBlock(queue, EVENT_IME_CANDIDATE_CHANGE, r.data, EVT_IME_CANDIDATE_WORDS); break;
        case 5: AppendBlock(queue, EVENT_IME_CANDIDATE_OPEN, r.data, EVT_IME_CANDIDATE_WORDS); break;
        case 6: Append(queue, EVENT_IME_CANDIDATE_CLOSE, nullptr, 0); break;
        case 8: {
            EvtImeStateData s{(uint32_t)r.x, r.a, r.b};
            EvtSetImeState(&s);
            Append(queue, EVENT_IME_STATE, &s, sizeof(s));
            break;
        }
        case 9: AppendBlock(queue, EVENT_IME_READING, r.data, EVT_IME_READING_WORDS); break;
        case 10: Append(queue, EVENT_IME_READING_CLOSE, nullptr, 0); break;
        case 11: {
            EvtImeStateData s{(uint32_t)r.x, r.a, r.b};
            Append(queue, EVENT_IME_SELECTION, &s, sizeof(s));
            break;
        }
        case 12: AppendComposition(queue, r.data); break;
        case OS_INPUT_KEY_DOWN: {
            if (r.a >= EVT_KEYS)
                break;
            BitArraySet(&s_state.keys, r.a);
            // Set first, so the press of Shift already carries its own bit; the release below
            // clears it first and no longer does.
            s_state.modifiers |= ModifierOf(r.a);
            AppendKey(queue, EVENT_KEY_DOWN, r.a, r.b, s_state.modifiers);
            break;
        }
        case OS_INPUT_KEY_UP: {
            if (r.a >= EVT_KEYS)
                break;
            // This also swallows the real release of a key that deactivation has already released.
            if (!BitArrayTest(&s_state.keys, r.a)) {
                // The system reports Print Screen only on release.
                if (r.a != KEY_PRINT_SCREEN)
                    break;
                // A press is made up first, so handlers still see a down and up pair.
                AppendKey(queue, EVENT_KEY_DOWN, r.a, 0, s_state.modifiers);
            }
            BitArrayClearBit(&s_state.keys, r.a);
            s_state.modifiers &= ~ModifierOf(r.a);
            AppendKey(queue, EVENT_KEY_UP, r.a, r.b, s_state.modifiers);
            break;
        }
        case OS_INPUT_FOCUS_LOST: Append(queue, EVENT_DEACTIVATE, nullptr, 0); break;
        case OS_INPUT_ANALOG: {
            // -32768 is one step past full tilt.
            auto axis = [](int32_t v) { return std::clamp((float)v / 32767.0f, -1.0f, 1.0f); };
            EvtAnalogData stick{axis(r.x), axis(r.y)};
            Append(queue, r.a ? EVENT_ANALOG_CAMERA : EVENT_ANALOG_MOVE, &stick, sizeof(stick));
            s_state.sticksHeld[r.a ? 1 : 0] = r.x != 0 || r.y != 0;
            break;
        }
        case OS_INPUT_MOUSE_DOWN: {
            // A second press without a release between is dropped, so presses and releases stay
            // paired.
            if (r.a >= BUTTONS || (s_state.buttons & (1u << r.a)))
                break;
            float x = s_state.x, y = s_state.y;
            if (s_state.relativeButtons) {
                x = INFINITY;
            } else {
                Normalize(r.x, r.y, &x, &y);
                s_state.x = x;
                s_state.y = y;
            }
            s_state.buttons |= 1u << r.a;
            AppendMouse(queue, EVENT_MOUSE_DOWN, r.a, r.b, x, y, s_state.buttons);
            break;
        }
        case OS_INPUT_MOUSE_LEAVE: Append(queue, EVENT_MOUSE_LEAVE, nullptr, 0); break;
        case OS_INPUT_MOUSE_MOVE: {
            // In relative mode the record holds a movement, not a position: 8 pixels right in a
            // window 800 wide give 0.01. y is negated because events count it upwards.
            if (s_state.relativeButtons) {
                float dx = s_state.width ? (float)r.x / (float)s_state.width : 0.0f;
                float dy = s_state.height ? -(float)r.y / (float)s_state.height : 0.0f;
                AppendMouse(queue, EVENT_MOUSE_DELTA, EVT_NO_BUTTON, 0, dx, dy, s_state.buttons);
                break;
            }
            float x, y;
            Normalize(r.x, r.y, &x, &y);
            // An unchanged position sends nothing. Before the first size record every position
            // comes out as (0, 0), equal to the start state, so no move is sent.
            if (x == s_state.x && y == s_state.y)
                break;
            s_state.x = x;
            s_state.y = y;
            AppendMouse(queue, EVENT_MOUSE_MOVE, EVT_NO_BUTTON, 0, x, y, s_state.buttons);
            break;
        }
        case OS_INPUT_MOUSE_UP: {
            if (r.a >= BUTTONS || !(s_state.buttons & (1u << r.a)))
                break;
            if (s_state.relativeButtons & (1u << r.a)) {
                // EVENT_MOUSE_RELATIVE goes out before the button's release, which then reports
                // the stored position instead of the record's.
                RelativeRelease(queue, r.a, false);
            } else {
                float x, y;
                Normalize(r.x, r.y, &x, &y);
                s_state.x = x;
                s_state.y = y;
            }
            s_state.buttons &= ~(1u << r.a);
            AppendMouse(queue, EVENT_MOUSE_UP, r.a, 0, s_state.x, s_state.y, s_state.buttons);
            break;
        }
        // Releases every held button. Each of these events reports no buttons left: with 0 and 2
        // held, both releases carry a mask of 0.
        case OS_INPUT_CAPTURE_LOST: {
            if (s_state.relativeButtons)
                RelativeRelease(queue, 0, true);
            for (uint32_t b = 0; b < BUTTONS; ++b) {
                if (s_state.buttons & (1u << b))
                    AppendMouse(queue, EVENT_MOUSE_UP, b, 0, s_state.x, s_state.y, 0);
            }
            s_state.buttons = 0;
            break;
        }
        case OS_INPUT_MOUSE_WHEEL: {
            if (s_state.relativeButtons)
                break;
            Normalize(r.x, r.y, &s_state.x, &s_state.y);
            AppendMouse(queue, EVENT_MOUSE_WHEEL, r.a, 0, s_state.x, s_state.y, s_state.buttons);
            break;
        }
        case OS_INPUT_WINDOW_MOVE: {
            int32_t xy[2] = {r.x, r.y};
            Append(queue, EVENT_WINDOW_MOVE, xy, sizeof(xy));
            break;
        }
        case OS_INPUT_APP_ACTIVATE: {
            uint32_t active = r.a != 0;
            Append(queue, EVENT_ACTIVATE_APP, &active, sizeof(active));
            break;
        }
        case OS_INPUT_ACTIVATE: {
            if (r.a)
                break;
            // Without these made-up releases a held key would stay down in both states if the
            // system reports no release to an inactive window. Mouse buttons are left to the
            // capture-lost record.
            for (uint32_t key = 0; key < EVT_KEYS; ++key) {
                if (BitArrayTest(&s_state.keys, key))
                    AppendKey(queue, EVENT_KEY_UP, key, 0, 0);
            }
            s_state.keys.Clear();
            s_state.modifiers = 0;
            // Nor do the sticks report while the window is inactive: a held
            // one would walk or turn on by itself.
            for (uint32_t stick = 0; stick < 2; ++stick) {
                if (!s_state.sticksHeld[stick])
                    continue;
                const EvtAnalogData rest{0, 0};
                Append(queue, stick ? EVENT_ANALOG_CAMERA : EVENT_ANALOG_MOVE, &rest, sizeof(rest));
                s_state.sticksHeld[stick] = false;
            }
            break;
        }
        case OS_INPUT_FOCUS_GAINED: Append(queue, EVENT_ACTIVATE, nullptr, 0); break;
        case OS_INPUT_WINDOW_SIZE: {
            s_state.width = (uint32_t)r.x;
            s_state.height = (uint32_t)r.y;
            EvtWindowSize size{s_state.width, s_state.height};
            Append(queue, EVENT_WINDOW_SIZE, &size, sizeof(size));
            break;
        }
        default:
            // A block of a record type nobody reads is still ours to free.
            if (r.data)
                MemFree(r.data);
            break;
    }
}

}  // namespace

// Works in two stages: the system's messages are pumped until there are none or a quit is seen,
// then every waiting record is translated in order.
void EvtOsPump(EvtQueue* queue) {
    int quit = 0;
    for (;;) {
        int sawQuit = 0;
        if (!OsInputPump(&sawQuit))
            break;
        if (sawQuit) {
            quit = 1;
            break;
        }
    }
    OsInputRecord record;
    while (OsInputNext(&record))
        Translate(queue, record);
    // Last on purpose: appending EVENT_QUIT closes the queue, which would refuse the records
    // translated after it.
    if (quit)
        Append(queue, EVENT_QUIT, nullptr, 0);
}

void EvtOsPumpContext(EvtContext* context) {
    EvtOsPump(&context->queue);
}

void EvtMouseCaptureRelative(uint32_t button) {
    EvtContext* context = EvtActiveContext();
    if (!context || (context->flags & EVT_FLAG_PLAYBACK))
        return;
    ASSERTMSG(s_asyncState.buttonState, "s_asyncState.buttonState");
    // Tests the translated state, which may be ahead of the event being handled. If the release is
    // already translated, no later record would end relative mode for this press, so it is not
    // begun.
    if (button >= BUTTONS || !(s_state.buttons & (1u << button)))
        return;
    if (!OsMouseRelativeBegin())
        return;
    s_state.relativeButtons |= 1u << button;
    uint32_t begin = 0;
    Append(&context->queue, EVENT_MOUSE_RELATIVE, &begin, sizeof(begin));
}

// Answers for the event being handled: while a press is dispatched the button is down, even if its
// release already waits in the queue. A button out of range reads as up.
int EvtButtonIsDown(uint32_t button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    return button < BUTTONS && (s_asyncState.buttonState & (1u << button)) != 0;
}

int EvtKeyIsDown(uint32_t key) {
    ASSERTMSG(key < EVT_KEYS, "key < KEYS");
    return key < EVT_KEYS && BitArrayTest(&s_asyncState.keys, key);
}

// Asks the system directly, so the answer is the present state and not that of the event being
// handled.
int EvtKeyIsToggled(uint32_t key) {
    if (key != KEY_CAPS_LOCK)
        ASSERT_SWITCH(key);
    return OsCapsLockIsOn(key) ? 1 : 0;
}

EvtWindowSize EvtGetWindowSize() {
    return s_asyncState.size;
}

void EvtGetImeState(uint32_t out[2]) {
    out[0] = s_asyncState.ime[0];
    out[1] = s_asyncState.ime[1];
}

void EvtSetImeState(const EvtImeStateData* record) {
    s_asyncState.ime[0] = record->a;
    s_asyncState.ime[1] = record->b;
}

// A payload too short for its structure leaves the state unchanged, so the copy never reads past
// its end.
void EvtUpdateInputState(uint32_t id, const void* payload, uint32_t bytes) {
    switch (id) {
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP: {
            EvtKeyData k;
            if (bytes < sizeof(k))
                return;
            MemCopy(&k, payload, sizeof(k));
            // A recording may hold any key; only real ones have a bit.
            if (k.key >= EVT_KEYS)
                return;
            if (id == EVENT_KEY_DOWN)
                BitArraySet(&s_asyncState.keys, k.key);
            else
                BitArrayClearBit(&s_asyncState.keys, k.key);
            return;
        }
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_UP:
        case EVENT_MOUSE_WHEEL: {
            EvtMouseData m;
            if (bytes < sizeof(m))
                return;
            MemCopy(&m, payload, sizeof(m));
            // Each event carries the full button mask, so it replaces the state instead of
            // changing one bit. Bits above the five buttons are cut: 0x3F becomes 0x1F.
            s_asyncState.buttonState = m.buttons & ((1u << BUTTONS) - 1);
            return;
        }
        case EVENT_WINDOW_SIZE:
            if (bytes >= sizeof(EvtWindowSize))
                MemCopy(&s_asyncState.size, payload, sizeof(EvtWindowSize));
            return;
        default:
            return;
    }
}

void EvtOsReset() {
    s_state.keys.Clear();
    s_state.modifiers = s_state.buttons = s_state.relativeButtons = 0;
    s_state.x = s_state.y = 0;
    // With no size the pointer position stays at (0, 0) until the next size record.
    s_state.width = s_state.height = 0;
    s_state.sticksHeld[0] = s_state.sticksHeld[1] = false;
    s_asyncState.keys.Clear();
    s_asyncState.buttonState = 0;
    s_asyncState.size = {};
    s_asyncState.ime[0] = s_asyncState.ime[1] = 0;
}
