// What an OpenGL device needs of the window system: a 3.3 core context on a
// device window (platdevwin.h, "sdl"), its entry points, swaps and swap
// interval, the drawable's size, full-screen display, and the displays'
// modes.
#pragma once

#include <cstdint>

struct PlatWindow;
struct PlatGlContext;

// A 3.3 core context, double-buffered, without depth or stencil of its own,
// made current on the window; null when the window is not a device window
// of the SDL implementation or the driver gives no such context.
PlatGlContext* PlatGlContextCreate(PlatWindow* window);
void PlatGlContextDestroy(PlatGlContext* context);
// A context outlives its window's destruction (the window stays, hidden, to
// draw on); its swaps then show nothing.
bool PlatGlMakeCurrent(PlatGlContext* context);
void* PlatGlGetProcAddress(const char* name);
void PlatGlSwap(PlatGlContext* context);
// 0 presents at once, 1 waits for the retrace.
void PlatGlSetSwapInterval(PlatGlContext* context, int interval);
void PlatGlDrawableSize(PlatGlContext* context, int* width, int* height);
// Full screen covers the window's display at the desktop's resolution; the
// picture is scaled to it.
bool PlatGlSetFullScreen(PlatGlContext* context, bool on);

struct PlatDisplayMode {
    uint32_t width, height, refreshRate;
};
// The modes of the first display, and its desktop mode; 0 and false without
// a display.
uint32_t PlatDisplayModeCount();
bool PlatDisplayModeGet(uint32_t index, PlatDisplayMode* mode);
bool PlatDisplayDesktopMode(PlatDisplayMode* mode);
