// The game window's input over SDL2: SDL's events become the window messages
// that base/os translates into input records. Keys are reported by position
// (SDL scancodes to PC scan codes), text as one character message per UTF-16
// unit.
#pragma once

#include <cstdint>

#include "platform/window/api/platinputapi.h"

union SDL_Event;

// These services as the table that base/os holds (OsInputApiSet).
const PlatInputApi* PlatInputGetApi();

// A window whose events reach the input queue; null without a display.
PlatWindow* PlatInputWindowCreate(const char* titleUtf8, int clientWidth, int clientHeight);

// The messages of one SDL event (at most `max`); their count.
unsigned PlatInputTranslateEvent(const SDL_Event* event, PlatWndMsg* out, unsigned max);

// The set-1 scan code (0x100 = extended) of an SDL scancode; 0 when none.
uint32_t PlatInputScanCode(int sdlScancode);

bool PlatInputNextMessage(PlatWndMsg* msg, bool remove);
