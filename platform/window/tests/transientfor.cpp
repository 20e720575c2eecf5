// What the X server holds as a window's owner (its transient-for hint),
// apart from the tests, whose names Xlib's macros clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

uint64_t TransientFor(uint64_t window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Window owner = 0;
    if (!XGetTransientForHint(display, (Window)window, &owner))
        owner = 0;
    XCloseDisplay(display);
    return owner;
}
