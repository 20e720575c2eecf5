// The device window of the graphics back end, in the shape the back end's
// window code expects of the system's windows: a top-level window with a
// window procedure that receives messages by their Win32 numbers (created,
// destroyed, moved, sized, system commands ...), a frame or none, top-most or
// not, placement on the monitors and their work areas, a title, a class
// cursor, cursor clipping and the quit request.
//
// Two implementations, chosen by a setting: "sdl" (SDL2 windows that take an
// OpenGL context, platgl.h; the default) and "recording" (in memory, for
// tests; platdevwinrec.h).
#pragma once

#include <cstdint>

#include "platform/window/api/platinputapi.h"

struct PlatCursor;

struct PlatRect {
    int32_t left, top, right, bottom;
};

// Procedures answer what a Win32 window procedure answers.
using PlatWndProc = intptr_t (*)(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);

// Window styles: a caption and sizing border (none: a pop-up without
// frame), and above every window that is not top-most itself.
constexpr uint32_t PLAT_STYLE_FRAME = 0x1;
constexpr uint32_t PLAT_STYLE_TOPMOST = 0x2;

constexpr unsigned PLAT_CURSOR_SIZE = 32;

struct PlatDevWindowApi {
    // A hidden window with a frame whose outer rectangle is the one given.
    // The procedure receives PLAT_MSG_CREATE (lParam: the creation value)
    // before this answers; null when no window can be made.
    PlatWindow* (*create)(const char* titleUtf8, const PlatRect* outer, PlatWndProc proc, void* createValue);
    // Sends PLAT_MSG_DESTROY, then the window is gone.
    void (*destroy)(PlatWindow* window);
    bool (*exists)(PlatWindow* window);
    // A value the window keeps for its procedure (null at first).
    void (*setUser)(PlatWindow* window, void* value);
    void* (*getUser)(PlatWindow* window);
    // Calls the window's procedure now.
    intptr_t (*send)(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);
    // What the system does with a message the procedure passes on: Alt+Enter
    // (a system key-down of Enter) becomes the key-menu system command with
    // lParam 13, and the set-cursor message puts up the class cursor.
    intptr_t (*defProc)(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);
    // Changes the frame and the top-most state; position and client size
    // stay.
    void (*setStyle)(PlatWindow* window, uint32_t style);
    void (*show)(PlatWindow* window, bool show);
    bool (*isVisible)(PlatWindow* window);
    bool (*isMinimized)(PlatWindow* window);
    void (*restore)(PlatWindow* window);
    // Moves and sizes the window to the outer rectangle; the procedure
    // receives the move and size messages of what changed before this
    // answers.
    void (*move)(PlatWindow* window, const PlatRect* outer);
    // Outer and client rectangles in screen coordinates (either may be null).
    void (*getRects)(PlatWindow* window, PlatRect* outer, PlatRect* client);
    void (*setTitle)(PlatWindow* window, const char* titleUtf8);
    // The monitor nearest the window (never 0 while a display exists), its
    // rectangle and its work area.
    uint32_t (*monitorFromWindow)(PlatWindow* window);
    bool (*monitorInfo)(uint32_t monitor, PlatRect* rect, PlatRect* work);
    // The work area of the primary monitor.
    void (*workArea)(PlatRect* work);
    // A PLAT_CURSOR_SIZE square cursor from colour pixels (32 bits: 0xXXRRGGBB;
    // 16 bits: R5G6B5) and an AND mask of one bit per pixel (set: transparent),
    // rows of 4 bytes, the leftmost pixel in the highest bit.
    PlatCursor* (*cursorCreate)(const void* colour, uint32_t bitsPerPixel, const uint8_t* andMask, int hotX,
                                int hotY);
    // A window's class cursor that is destroyed becomes none.
    void (*cursorDestroy)(PlatCursor* cursor);
    // The cursor shown while the pointer is over the window; none: no cursor.
    void (*setClassCursor)(PlatWindow* window, PlatCursor* cursor);
    // The cursor shown now; none hides it.
    void (*setCursor)(PlatCursor* cursor);
    // Holds the pointer inside the window's client area; null lets it go.
    void (*clipCursor)(PlatWindow* window);
    // Ends the program's message loop: the input pump reads PLAT_MSG_QUIT.
    void (*postQuit)();
};

// "sdl" or "recording"; false for another name.
bool PlatDevWindowSetImplementation(const char* name);
const PlatDevWindowApi* PlatDevWindowGetApi();

// The SDL implementation's table.
const PlatDevWindowApi* PlatDevWindowSdlApi();
