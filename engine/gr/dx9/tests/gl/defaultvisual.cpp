// The display's default visual for the windows of the tests: true colour on
// Xvfb, which the X tools decode. SDL reads the choice before its first
// window. Apart from the tests themselves, whose names Xlib's macros clash
// with.
//
// DisplayWithDefaultVisual: a display (DISPLAY or the tests' own Xvfb) with
// that visual chosen, on which windows can be made.
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

void UseDefaultVisual() {
    if (getenv("SDL_VIDEO_X11_VISUALID"))
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    VisualID id = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
    XCloseDisplay(display);
    setenv("SDL_VIDEO_X11_VISUALID", std::to_string(id).c_str(), 1);
}

bool DisplayWithDefaultVisual() {
    if (!EnsureDisplay())
        return false;
    UseDefaultVisual();
    return PlatWindowAvailable();
}
