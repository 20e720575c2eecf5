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
};
