// Plain windows over SDL2: a software surface that receives a 24-bit image,
// TrueType text, window timers and the event queue.
#pragma once

#include <cstdint>

#include "platform/window/api/platwindowapi.h"

// These services as the table that base/os holds (OsWindowApiSet).
const PlatWindowApi* PlatWindowGetApi();

// False when no window can be shown: no display, or SDL's dummy or
// offscreen driver.
bool PlatWindowAvailable();
// Whether a window of the program is shown and not minimised (any thread).
bool PlatWindowAnySeen();
// The icon of the windows made from now on (the program's windows, dialogs
// and device windows): size x size pixels, red, green, blue and alpha bytes.
void PlatWindowSetIcon(const uint8_t* rgba, int size);

PlatWindow* PlatWindowCreate(const char* titleUtf8, int clientWidth, int clientHeight, bool minimizable,
                             unsigned slot);
void PlatWindowDestroy(PlatWindow* window);
unsigned PlatWindowSlot(const PlatWindow* window);
// Copies a top-down image of 3-byte pixels (blue, green, red) to the window.
void PlatWindowPresent(PlatWindow* window, const uint8_t* pixels, unsigned width, unsigned height);
void PlatWindowGetClientSize(PlatWindow* window, int* width, int* height);
void PlatWindowCenter(PlatWindow* window);
void PlatWindowMinimize(PlatWindow* window);
void PlatWindowRestore(PlatWindow* window);
// Shows the window, restored, above the others, with the input focus.
void PlatWindowRaise(PlatWindow* window);
bool PlatWindowIsMinimized(PlatWindow* window);
bool PlatWindowIsTopmost(PlatWindow* window);
void PlatWindowHide(PlatWindow* window);
void PlatWindowSetTopmost(PlatWindow* window, bool topmost);
// The window system's own id of the window (an X11 window on X), 0 if none.
uint64_t PlatWindowNativeId(PlatWindow* window);
void PlatWindowSetTimer(PlatWindow* window, unsigned ms);
void PlatWindowKillTimer(PlatWindow* window);
void PlatWindowCaptureMouse(bool capture);

// True with an event; waits for one when asked.
bool PlatWindowNextEvent(PlatEvent* event, bool wait);
bool PlatWindowEventWaiting();

PlatFont* PlatFontOpen(int pixelHeight, bool bold, bool underline);
// The fixed-pitch face, for texts laid out in columns.
PlatFont* PlatFontOpenMono(int pixelHeight);
void PlatFontClose(PlatFont* font);
int PlatFontHeight(PlatFont* font);
int PlatFontTextWidth(PlatFont* font, const char* utf8, int bytes);
// Characters of the text whose extent fits in the width.
int PlatFontFitChars(PlatFont* font, const char* utf8, int bytes, int width);
// Blends the text into a top-down image of 3-byte pixels, clipped to the
// given rectangle (right and bottom exclusive).
void PlatFontDraw(PlatFont* font, uint8_t* pixels, unsigned width, unsigned height, int x, int y, uint32_t bgr,
                  const char* utf8, int bytes, int clipLeft, int clipTop, int clipRight, int clipBottom);

// Clipboard text (UTF-8); false when it cannot be reached.
bool PlatClipboardGet(char* dest, unsigned bytes);
bool PlatClipboardSet(const char* utf8);
