/*
 * Turns SDL2's text events into input-method window messages and keeps the strings those messages
 * refer to. PlatImeTranslateEvent updates the state in the file's static variables first and then
 * returns the messages, so a handler can read the matching text and cursor through the PlatImeApi
 * table. Enable decides whether compositions are reported or committed text comes only as
 * characters. The state is shared by all windows and has no locking.
 */
#include "platform/ime/platime.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

enum : uint32_t {
    MSG_CHAR = 0x0102,
    MSG_IME_STARTCOMPOSITION = 0x010D,
    MSG_IME_ENDCOMPOSITION = 0x010E,
    MSG_IME_COMPOSITION = 0x010F,
    // The string flags have the values of PLAT_IME_COMPOSITION and PLAT_IME_RESULT, so a bit from
    // a message's lParam also serves as the kind to read back.
    GCS_COMPSTR = 0x8,
    GCS_CURSORPOS = 0x80,
    GCS_RESULTSTR = 0x800,
    MAX_STRING = 255,
};

bool s_enabled;
// True from the start message until the end message, or until Enable, Reset or PlatImeReset drops
// the composition.
bool s_composing;
// Neither string is terminated; the count beside it gives its length.
char16_t s_composition[MAX_STRING];
uint32_t s_compositionCount;
uint32_t s_cursor;
char16_t s_result[MAX_STRING];
uint32_t s_resultCount;

bool IsCjk(uint32_t langId) {
    // The low ten bits of a language id are the primary language: 0x0404 and 0x0804 both give
    // 0x04.
    uint32_t primary = langId & 0x3FF;
    return primary == 0x04 || primary == 0x11 || primary == 0x12;
}

void Enable(bool on) {
    if (on) {
        SDL_StartTextInput();
    } else if (s_composing || !SDL_IsTextInputActive()) {
        // Without text input SDL would send no characters at all: the
        // input method's composition is dropped, its text still arrives.
        SDL_StopTextInput();
        SDL_StartTextInput();
    }
    s_enabled = on;
    s_composing = false;
    s_compositionCount = 0;
}

void Reset() {
    // Stopping and restarting text input makes SDL abandon its composition. Clearing the flag as
    // well makes text that arrives later plain characters instead of a result.
    SDL_StopTextInput();
    SDL_StartTextInput();
    s_composing = false;
    s_compositionCount = 0;
}

void SetTextRect(PlatWindow*, int left, int top, int right, int bottom) {
    // SDL wants a width and height: left 10 and right 110 give a width of 100.
    SDL_Rect rect = {left, top, right - left, bottom - top};
    SDL_SetTextInputRect(&rect);
}

uint32_t KeyboardLayout() {
    // The usual precedence of the locale variables; one that is set but empty counts as unset.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return PlatImeLayoutOfLocale(value);
    }
    return PlatImeLayoutOfLocale("C");
}

bool InputContext(uint32_t* open, uint32_t* conversion) {
    *open = s_enabled ? 1 : 0;
    *conversion = s_enabled && IsCjk(KeyboardLayout() & 0xFFFF) ? 1 : 0;
    return true;
}

uint32_t CompositionString(uint32_t kind, char16_t* out, uint32_t max) {
    // Any kind other than PLAT_IME_RESULT reads the composition. Text longer than `max` is cut,
    // and no terminator is written.
    const char16_t* s = kind == PLAT_IME_RESULT ? s_result : s_composition;
    uint32_t n = kind == PLAT_IME_RESULT ? s_resultCount : s_compositionCount;
    if (n > max)
        n = max;
    std::memcpy(out, s, n * sizeof(char16_t));
    return n;
}

uint32_t CompositionCursor() {
    return s_cursor;
}

bool KeyIsDown(uint32_t vKey) {
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    switch (vKey) {
        case 0x10: return state[SDL_SCANCODE_LSHIFT] || state[SDL_SCANCODE_RSHIFT];
        case 0x11: return state[SDL_SCANCODE_LCTRL] || state[SDL_SCANCODE_RCTRL];
        case 0x6A: return state[SDL_SCANCODE_KP_MULTIPLY];
        case 0x6B: return state[SDL_SCANCODE_KP_PLUS];
        case 0x6D: return state[SDL_SCANCODE_KP_MINUS];
        case 0x6E: return state[SDL_SCANCODE_KP_PERIOD];
        case 0x6F: return state[SDL_SCANCODE_KP_DIVIDE];
        default:
            // SDL's scancodes run from keypad 1 to 9 with 0 after them, so 0 is picked out: 0x63
            // becomes SDL_SCANCODE_KP_1 + 2, keypad 3.
            if (vKey >= 0x60 && vKey <= 0x69)
                return state[vKey == 0x60 ? SDL_SCANCODE_KP_0 : SDL_SCANCODE_KP_1 + (int)(vKey - 0x61)];
            return false;
    }
}

// The candidates entry is null, so callers must test it before calling.
const PlatImeApi s_api = {
    .enable = Enable,
    .reset = Reset,
    .setTextRect = SetTextRect,
    .keyboardLayout = KeyboardLayout,
    .inputContext = InputContext,
    .compositionString = CompositionString,
    .compositionCursor = CompositionCursor,
    .candidates = nullptr,
    .keyIsDown = KeyIsDown,
};

// A UTF-8 prefix of `chars` characters: its UTF-16 units.
uint32_t UnitsOfChars(const char* text, uint32_t chars) {
    uint32_t units = 0;
    auto* p = reinterpret_cast<const unsigned char*>(text);
    // A count beyond the end of the text gives the units of the whole text. For U+2000B and
    // U+304B, one character is 2 units and two are 3.
    while (*p && chars) {
        unsigned extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : 3;
        units += extra == 3 ? 2 : 1;
        p += 1;
        while (extra-- && (*p & 0xC0) == 0x80)
            ++p;
        --chars;
    }
    return units;
}

}  // namespace

const PlatImeApi* PlatImeGetApi() {
    return &s_api;
}

uint32_t PlatImeLayoutOfLocale(const char* locale) {
    uint32_t lang = 0x0409;
    // The regions with traditional characters must be tested before the plain "zh" prefix, which
    // would match them too.
    if (!std::strncmp(locale, "zh_TW", 5) || !std::strncmp(locale, "zh_HK", 5) || !std::strncmp(locale, "zh_MO", 5))
        lang = 0x0404;
    else if (!std::strncmp(locale, "zh", 2))
        lang = 0x0804;
    else if (!std::strncmp(locale, "ja", 2))
        lang = 0x0411;
    else if (!std::strncmp(locale, "ko", 2))
        lang = 0x0412;
    // Japanese, 0x0411, becomes 0x04110411.
    return lang << 16 | lang;
}

unsigned PlatImeUtf16(const char* text, char16_t* out, unsigned max) {
    unsigned n = 0;
    auto* p = reinterpret_cast<const unsigned char*>(text);
    // Room for a surrogate pair is required before each character, so a pair is never split; the
    // last unit of the buffer can stay unused. The output is not terminated.
    while (*p && n + 2 <= max) {
        uint32_t c = *p;
        // 9 marks a byte that cannot begin a sequence; that one byte is skipped.
        unsigned extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (extra == 9) {
            ++p;
            continue;
        }
        // Keeps the lead byte's payload: five bits with one byte to follow, four with two, three
        // with three.
        c &= extra ? 0x3F >> extra : 0x7F;
        unsigned i = 1;
        for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        // Steps over only the bytes that belonged to the sequence, so the character after a
        // cut-short one survives.
        p += i;
        // Cut short, beyond Unicode, a surrogate, or an overlong form of a
        // character that has a shorter one (an overlong '/' or NUL would slip
        // past a check of the bytes).
        static const uint32_t s_least[4] = {0, 0x80, 0x800, 0x10000};
        if (i <= extra || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c < s_least[extra])
            continue;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower bits 0x200 give
            // 0xDE00.
            c -= 0x10000;
            out[n++] = (char16_t)(0xD800 + (c >> 10));
            out[n++] = (char16_t)(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = (char16_t)c;
        }
    }
    return n;
}

unsigned PlatImeTranslateEvent(const SDL_Event* e, PlatWindow* window, PlatWndMsg* out, unsigned max) {
    PlatWndMsg m[3];
    unsigned n = 0;
    if (e->type == SDL_TEXTEDITING) {
        if (!s_enabled)
            return 0;
        if (!e->edit.text[0]) {
            // Without this an empty event would send an end message that had no start.
            if (!s_composing)
                return 0;
            s_composing = false;
            s_compositionCount = 0;
            s_cursor = 0;
            m[n++] = {window, MSG_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS};
            m[n++] = {window, MSG_IME_ENDCOMPOSITION, 0, 0};
        } else {
            if (!s_composing) {
                s_composing = true;
                m[n++] = {window, MSG_IME_STARTCOMPOSITION, 0, 0};
            }
            s_compositionCount = PlatImeUtf16(e->edit.text, s_composition, MAX_STRING);
            // SDL counts the cursor in characters; the layer in UTF-16 units.
            s_cursor = e->edit.start < 0 ? 0 : UnitsOfChars(e->edit.text, (uint32_t)e->edit.start);
            m[n++] = {window, MSG_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS};
        }
    } else if (e->type == SDL_TEXTINPUT) {
        if (s_composing && s_enabled) {
            s_composing = false;
            s_resultCount = PlatImeUtf16(e->text.text, s_result, MAX_STRING);
            s_compositionCount = 0;
            m[n++] = {window, MSG_IME_COMPOSITION, 0, GCS_RESULTSTR};
            m[n++] = {window, MSG_IME_ENDCOMPOSITION, 0, 0};
        } else {
            // Each UTF-16 unit takes at least one byte of UTF-8, so a buffer of the event's text
            // size holds all of its text.
            char16_t units[SDL_TEXTINPUTEVENT_TEXT_SIZE];
            unsigned count = PlatImeUtf16(e->text.text, units, SDL_TEXTINPUTEVENT_TEXT_SIZE);
            if (count > max)
                count = max;
            for (unsigned i = 0; i < count; ++i)
                out[i] = {window, MSG_CHAR, units[i], 1};
            return count;
        }
    } else {
        return 0;
    }
    // A small `max` cuts the messages, but the composition state has already moved on.
    unsigned count = n < max ? n : max;
    for (unsigned i = 0; i < count; ++i)
        out[i] = m[i];
    return count;
}

// Touches only the state here, not SDL's text input. The old characters stay in the buffers,
// hidden by the zero counts.
void PlatImeReset() {
    s_enabled = false;
    s_composing = false;
    s_compositionCount = s_resultCount = s_cursor = 0;
}
