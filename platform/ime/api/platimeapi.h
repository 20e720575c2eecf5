// The table of the input-method services: the system's input method as the
// game window sees it. Its editing and commit events come in as the window
// messages of an input method (start, composition, end); the layer reads the
// strings back here. base/os reaches the input method only through this
// table; the program's start-up installs platform/ime's (PlatImeGetApi) with
// ImeApiSet, and tests install their own.
#pragma once

#include <cstdint>

struct PlatWindow;

// The strings of the last composition message.
constexpr uint32_t PLAT_IME_COMPOSITION = 0x8;  // the string being composed
constexpr uint32_t PLAT_IME_RESULT = 0x800;     // the string committed

// One candidate list of the input method.
struct PlatImeCandidates {
    uint32_t total;
    uint32_t selection;
    uint32_t pageStart;
    uint32_t pageSize;
    const char16_t* const* strings;  // total strings
};

struct PlatImeApi {
    // Compositions reach the game (on) or the input method is left to
    // itself and only its committed text arrives as characters (off).
    void (*enable)(bool on);
    // Drops the composition in progress.
    void (*reset)();
    // Where the edited text lies, in the window's client pixels.
    void (*setTextRect)(PlatWindow* window, int left, int top, int right, int bottom);
    // The keyboard layout: its language id in the low word.
    uint32_t (*keyboardLayout)();
    // The window's input context: false without one; else its open status
    // and conversion mode.
    bool (*inputContext)(uint32_t* open, uint32_t* conversion);
    // One of the strings above: its characters (at most `max`) and count.
    uint32_t (*compositionString)(uint32_t kind, char16_t* out, uint32_t max);
    // The caret's place in the composition, in characters.
    uint32_t (*compositionCursor)();
    // The candidate list of the input method, when it reports one.
    bool (*candidates)(PlatImeCandidates* out);
    // Whether the key of a virtual key is held now.
    bool (*keyIsDown)(uint32_t vKey);
};
