// What the window stand-in's files share of its windows.
#pragma once

#include <SDL.h>

#include "platform/window/platdevwin.h"

struct PlatWindow {
    SDL_Window* window;
    unsigned slot;
    SDL_TimerID timer;
    bool topmost;
    // A device window (PlatDevWindowApi) has a procedure; the others have
    // none and their traffic is queued as it comes.
    PlatWndProc proc;
    void* user;
    uint32_t style;
    PlatCursor* classCursor;
    // The client rectangle last reported by a move or size message: the
    // window system's late echo of our own moves reports nothing new.
    PlatRect reported;
    PlatRect windowed;  // the client rectangle before full screen
    // The first show tells the place and size (nothing told them before).
    bool shownOnce;
    // References: the window itself and each OpenGL context made on it. A
    // destroyed window that a context still holds stays, hidden, until the
    // context goes.
    unsigned refs;
    bool destroyed;
};

struct PlatCursor {
    SDL_Cursor* cursor;  // none in the recording implementation
    uint32_t argb[PLAT_CURSOR_SIZE * PLAT_CURSOR_SIZE];
    int hotX, hotY;
    unsigned number;  // the recording implementation's name for it
};

SDL_Window* PlatWindowSdl(PlatWindow* window);
PlatWindow* PlatWindowFromSdlId(Uint32 id);
// Wraps an SDL window made elsewhere (the device window) as one of ours.
PlatWindow* PlatWindowAdopt(SDL_Window* sdl, unsigned slot);
// False for a window destroyed (or never made).
bool PlatWindowIsLive(PlatWindow* window);
// Drops a reference; the last one destroys the SDL window.
void PlatWindowRelease(PlatWindow* window);

// Device windows: the messages of an SDL window event for a device window
// (beyond those every window gets), and the windows that a display change
// concerns.
constexpr unsigned PLAT_NOT_TRANSLATED = ~0u;  // the event's common messages apply
unsigned PlatDevWindowTranslate(const SDL_WindowEvent& event, PlatWindow* window, PlatWndMsg* out, unsigned max);
unsigned PlatDevWindowDisplayChanged(PlatWndMsg* out, unsigned max);
bool PlatDevWindowDispatch(const PlatWndMsg* msg);
// A window's end: the input messages still waiting for it, and its place
// among the device windows, go.
void PlatInputForgetWindow(PlatWindow* window);
void PlatDevWindowForget(PlatWindow* window);
// The program's first device window not yet destroyed, or null.
PlatWindow* PlatDevWindowFirst();
// The window's pointer left it: the system's own cursor comes back.
void PlatDevWindowPointerLeft(PlatWindow* window);

// The OpenGL attributes of device windows and their contexts: SDL picks a
// window's visual by them when the window is made.
void PlatGlSetAttributes();

// A cursor's pixels as 0xAARRGGBB (PLAT_CURSOR_SIZE squared): the colour
// widened to 8 bits a channel, alpha 0 where the AND mask is set, else 255.
void PlatCursorPixels(const void* colour, uint32_t bitsPerPixel, const uint8_t* andMask, uint32_t* argb);

// Gives a window just made the program's icon, when one was set.
void PlatWindowApplyIcon(SDL_Window* window);
// Follows the shown and hidden states of every window from when the video
// starts; a window leaves at its destruction.
void PlatWindowSeenWatch();
void PlatWindowSeenForget(SDL_Window* window);
