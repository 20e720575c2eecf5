// The input-method services over SDL2: SDL's editing events become the
// window messages of a composition (start, composition, end), text
// committed while composing its result, other text plain characters (one
// per UTF-16 unit). The language of the input method follows the locale.
#pragma once

#include <cstdint>

#include "platform/ime/api/platimeapi.h"
#include "platform/window/api/platwindowapi.h"
#include "platform/window/api/platinputapi.h"

union SDL_Event;

// These services as the table that base/os holds (ImeApiSet).
const PlatImeApi* PlatImeGetApi();

// The messages of an SDL text event (editing or text input), at most `max`;
// their count.
unsigned PlatImeTranslateEvent(const SDL_Event* event, PlatWindow* window, PlatWndMsg* out, unsigned max);

// The keyboard layout of a locale name ("zh_TW.UTF-8" ...): its language id
// in both words.
uint32_t PlatImeLayoutOfLocale(const char* locale);

// UTF-8 text to UTF-16 units; their count. Malformed sequences (cut short,
// overlong, surrogates, beyond U+10FFFF) are skipped.
unsigned PlatImeUtf16(const char* text, char16_t* out, unsigned max);

// Composition state forgotten (tests).
void PlatImeReset();
