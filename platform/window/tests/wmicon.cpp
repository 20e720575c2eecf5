// What the X server holds as a window's icon (_NET_WM_ICON: width, height,
// then one ARGB value a pixel), apart from the tests, whose names Xlib's
// macros clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

std::vector<uint32_t> WindowIcon(uint64_t window) {
    std::vector<uint32_t> values;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return values;
    Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, (Window)window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        // Format 32 comes as longs.
        const unsigned long* longs = (const unsigned long*)data;
        for (unsigned long i = 0; i < count; ++i)
            values.push_back((uint32_t)longs[i]);
    }
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return values;
}
