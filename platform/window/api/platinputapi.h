// The table of the game window's input services: a window that reports its
// traffic as window messages (keys as positional scan codes, characters as
// UTF-16 units, buttons, wheel, move, size, activation, focus, close, leave),
// mouse capture, leave tracking, cursor placement, relative mouse mode and
// key states. base/os reads input only through this table; the program's
// start-up installs platform/window's (PlatInputGetApi) with OsInputApiSet,
// and tests install their own.
#pragma once

#include <cstdint>

struct PlatWindow;

// Window messages by their Win32 numbers: those the input window reports,
// and those the graphics back end's device window receives besides.
constexpr uint32_t PLAT_MSG_CREATE = 0x0001;
constexpr uint32_t PLAT_MSG_DESTROY = 0x0002;
constexpr uint32_t PLAT_MSG_MOVE = 0x0003;
constexpr uint32_t PLAT_MSG_SIZE = 0x0005;
constexpr uint32_t PLAT_MSG_ACTIVATE = 0x0006;
constexpr uint32_t PLAT_MSG_SETFOCUS = 0x0007;
constexpr uint32_t PLAT_MSG_KILLFOCUS = 0x0008;
constexpr uint32_t PLAT_MSG_CLOSE = 0x0010;
constexpr uint32_t PLAT_MSG_QUIT = 0x0012;
constexpr uint32_t PLAT_MSG_ERASEBKGND = 0x0014;
constexpr uint32_t PLAT_MSG_ACTIVATEAPP = 0x001C;
constexpr uint32_t PLAT_MSG_SETCURSOR = 0x0020;
constexpr uint32_t PLAT_MSG_DISPLAYCHANGE = 0x007E;
constexpr uint32_t PLAT_MSG_NCHITTEST = 0x0084;
constexpr uint32_t PLAT_MSG_KEYDOWN = 0x0100;
constexpr uint32_t PLAT_MSG_KEYUP = 0x0101;
constexpr uint32_t PLAT_MSG_CHAR = 0x0102;
constexpr uint32_t PLAT_MSG_SYSKEYDOWN = 0x0104;
constexpr uint32_t PLAT_MSG_SYSKEYUP = 0x0105;
constexpr uint32_t PLAT_MSG_SYSCHAR = 0x0106;
constexpr uint32_t PLAT_MSG_SYSCOMMAND = 0x0112;
constexpr uint32_t PLAT_MSG_MOUSEMOVE = 0x0200;
constexpr uint32_t PLAT_MSG_LBUTTONDOWN = 0x0201;
constexpr uint32_t PLAT_MSG_RBUTTONDOWN = 0x0204;
constexpr uint32_t PLAT_MSG_MBUTTONDOWN = 0x0207;
constexpr uint32_t PLAT_MSG_MOUSEWHEEL = 0x020A;
constexpr uint32_t PLAT_MSG_XBUTTONDOWN = 0x020B;
constexpr uint32_t PLAT_MSG_CAPTURECHANGED = 0x0215;
constexpr uint32_t PLAT_MSG_IME_SETCONTEXT = 0x0281;
constexpr uint32_t PLAT_MSG_MOUSELEAVE = 0x02A3;
// A game controller's stick: wParam the stick (PLAT_STICK_*), lParam its
// position as two signed 16-bit words (x low; y positive when pushed away
// from the player), +-PLAT_STICK_FULL at full tilt, 0 inside the dead zone.
// A controller that goes away reports both sticks at rest.
constexpr uint32_t PLAT_MSG_ANALOG = 0x8010;
constexpr uint64_t PLAT_STICK_MOVE = 0;
constexpr uint64_t PLAT_STICK_CAMERA = 1;
constexpr int PLAT_STICK_FULL = 32767;

// wParam of PLAT_MSG_SIZE, and the system commands of PLAT_MSG_SYSCOMMAND.
constexpr uint64_t PLAT_SIZE_RESTORED = 0;
constexpr uint64_t PLAT_SIZE_MINIMIZED = 1;
constexpr uint64_t PLAT_SIZE_MAXIMIZED = 2;
constexpr uint64_t PLAT_SC_MAXIMIZE = 0xF030;
constexpr uint64_t PLAT_SC_KEYMENU = 0xF100;

// One window message. lParam of a key message: bits 16-23 the scan code of
// the PC keyboard (set 1), bit 24 the extended-key flag, bit 30 set for a
// repeat; wParam the key's United States virtual key. Mouse messages pack
// the client position as two signed 16-bit words (x low).
struct PlatWndMsg {
    PlatWindow* window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};

struct PlatInputApi {
    // Takes (remove) or peeks at the next message of the input window; false
    // when none is waiting.
    bool (*nextMessage)(PlatWndMsg* msg, bool remove);
    void (*destroyWindow)(PlatWindow* window);
    void (*setCapture)(PlatWindow* window, bool capture);
    // Asks for one "mouse left" message when the pointer leaves the window.
    void (*trackLeave)(PlatWindow* window);
    bool (*clientToScreen)(PlatWindow* window, int* x, int* y);
    bool (*screenToClient)(PlatWindow* window, int* x, int* y);
    void (*getCursorPos)(int* x, int* y);
    void (*setCursorPos)(int x, int y);
    void (*showCursor)(bool show);
    // Screen position of the centre of the focus window's client area.
    bool (*focusCentre)(int* x, int* y);
    // Relative mouse mode of the window system (pointer hidden and held).
    void (*setRelativeMode)(bool on);
    // Whether the key of a United States virtual key is held now.
    bool (*keyIsDown)(uint32_t vKey);
    // Modifier state as the event queue last reported it.
    bool (*shiftIsDown)();
    bool (*capsLockIsOn)();
    // The character the key at a set-1 scan code (0x100 = extended) gives in
    // the user's layout; 0 when none.
    char16_t (*scanCodeToChar)(uint32_t scanCode);
    // Hands a message to the procedure of its window, for windows that have
    // one (the graphics back end's device window); false for the others,
    // whose messages the caller queues itself. May be null.
    bool (*dispatchMessage)(const PlatWndMsg* msg);
};
