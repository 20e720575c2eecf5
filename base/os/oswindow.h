// Simple dialog windows outside the 3D user interface: a fixed-size window
// whose owner paints a 24-bit pixel buffer and receives operating-system
// input records; the message pump; and small process-wide services kept with
// them (application name and flags, the user data path, x87 precision).
#pragma once

#include <cstdint>

struct OsInputRecord;
struct OsWindow;
struct PlatWindowApi;

// The window services in use (platform/window/api/platwindowapi.h). None is
// installed by default: no window, dialog or box is shown, as when there is
// no display. The program's start-up installs platform/window's table
// (PlatWindowGetApi), and so do the tests that show windows; install it
// before the first window opens. Null removes it.
void OsWindowApiSet(const PlatWindowApi* api);
const PlatWindowApi* OsWindowApiGet();
// Whether windows can be shown: a display is open.
bool OsWindowAvailable();

class IOsWindowOwner {
public:
    virtual void Idle() = 0;
    virtual void Input(const OsInputRecord* record) = 0;
    // pixels: width x height pixels of 3 bytes (blue, green, red), rows top
    // to bottom.
    virtual void Paint(uint8_t* pixels, unsigned width) = 0;

protected:
    ~IOsWindowOwner() = default;
};

struct OsRect {
    int left, top, right, bottom;
};

constexpr uint32_t OS_TEXT_CENTER = 0x1;
constexpr uint32_t OS_TEXT_RIGHT = 0x2;
constexpr uint32_t OS_TEXT_VCENTER = 0x4;
constexpr uint32_t OS_TEXT_BOTTOM = 0x8;
constexpr uint32_t OS_TEXT_WRAP = 0x10;

// Null when no window can be shown (no display); the caller takes its path
// without a dialog.
OsWindow* OsWindowCreate(IOsWindowOwner* owner, const char16_t* title, unsigned width, unsigned height,
                         bool minimizable);
void OsWindowDestroy(OsWindow* window);
unsigned OsWindowAddFont(OsWindow* window, int height, bool bold, bool underline);
void OsWindowDrawText(OsWindow* window, unsigned font, uint32_t colour, const OsRect* rect, uint32_t flags,
                      const char16_t* text, const char16_t** rest);
unsigned OsWindowTextWidth(OsWindow* window, unsigned font, const char16_t* text);
unsigned OsWindowFontHeight(OsWindow* window, unsigned font);
unsigned OsWindowFontClass(OsWindow* window, unsigned font);
void OsWindowRedraw(OsWindow* window);
void OsWindowSetTimer(OsWindow* window, unsigned ms);
void OsWindowKillTimer(OsWindow* window);
void OsWindowClose(OsWindow* window);
// Also answers a second copy of the program asking for this one's window.
unsigned OsWindowPump(bool wait);
void OsWindowCenter(OsWindow* window);
void OsWindowMinimize(OsWindow* window);
// False once the window is gone (closed by the user, or never shown).
bool OsWindowExists(OsWindow* window);
// Whether a window of the program is on a screen, shown and not minimised
// (any thread; false without a screen).
bool OsWindowAnySeen();
// Minimises a window of the window services that is not a dialog of this
// layer (the graphics device's window); null does nothing.
void OsWindowMinimizeSystem(void* systemWindow);
void OsWindowRestore(OsWindow* window);
OsWindow* OsWindowGetCurrent();
// The client size as the window system has it (0 when the window is gone),
// and its own id of the window (an X11 window id, 0 if none).
void OsWindowGetClientSize(OsWindow* window, unsigned* width, unsigned* height);
uint64_t OsWindowNativeId(OsWindow* window);

void OsSetAppName(const char16_t* name, uint32_t flags);
const char16_t* OsGetAppName();
// True once the user interface has named the application: from then on the
// program is interactive and may ask the user in dialogs.
bool OsHasAppName();
uint32_t OsGetAppFlags();
void OsHideTopmostWindow();

void OsSetUserDataPath(const char16_t* path);
void OsGetUserDataPath(char16_t* dest, unsigned chars);

unsigned OsFpuGetPrecision();
unsigned OsFpuSetPrecision(unsigned bits);
