// The table of window services: plain windows with a 24-bit image, TrueType
// text, timers and events, the clipboard, small modal dialogs and the message
// box. base/os reaches the window stand-in only through this table, so the
// operating-system layer links no window system; the program's start-up (and
// a test that shows windows) installs platform/window's filled table
// (PlatWindowGetApi) with OsWindowApiSet.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatWindow;
struct PlatFont;
struct PlatDialog;

enum PlatEventType {
    PLAT_EVENT_NONE,
    PLAT_EVENT_CLOSE,
    PLAT_EVENT_PAINT,
    PLAT_EVENT_TIMER,
    PLAT_EVENT_MOUSE_DOWN,
    PLAT_EVENT_MOUSE_UP,
    PLAT_EVENT_ACTIVATE,
    PLAT_EVENT_DEACTIVATE,
    PLAT_EVENT_OTHER,
    PLAT_EVENT_KEY_DOWN,
    PLAT_EVENT_KEY_UP,
    PLAT_EVENT_MOUSE_MOVE,
};

// Keys carry the set-1 scan code of the PC keyboard in `key` (0x100 marks an
// extended key) and 1 in `repeat` for an automatic repeat.
struct PlatEvent {
    PlatEventType type;
    PlatWindow* window;  // null for events of no window of ours
    int x, y, button;
    uint32_t key;
    int repeat;
};

enum PlatControlKind {
    PLAT_CONTROL_STATIC,
    PLAT_CONTROL_BUTTON,
    PLAT_CONTROL_DEFAULT_BUTTON,
    PLAT_CONTROL_CHECKBOX,
    PLAT_CONTROL_EDIT,           // multi-line, takes Enter
    PLAT_CONTROL_EDIT_READONLY,  // multi-line, fixed-pitch
};

struct PlatDialogControl {
    int id;
    PlatControlKind kind;
    int x, y, width, height;  // dialog units
};

enum PlatDialogEventType {
    PLAT_DIALOG_NONE,
    PLAT_DIALOG_COMMAND,  // a button or the check box was pressed
    PLAT_DIALOG_TIMER,
    PLAT_DIALOG_CLOSE,    // the window's close command or Escape
};

struct PlatDialogEvent {
    PlatDialogEventType type;
    int id;
};

// Each slot behaves as the function of the same name in platform/window
// (windowCreate as PlatWindowCreate, dialogSetText as PlatDialogSetText ...).
struct PlatWindowApi {
    // Windows and their events.
    bool (*windowAvailable)();
    bool (*windowAnySeen)();
    PlatWindow* (*windowCreate)(const char* titleUtf8, int clientWidth, int clientHeight, bool minimizable,
                                unsigned slot);
    void (*windowDestroy)(PlatWindow* window);
    unsigned (*windowSlot)(const PlatWindow* window);
    void (*windowPresent)(PlatWindow* window, const uint8_t* pixels, unsigned width, unsigned height);
    void (*windowGetClientSize)(PlatWindow* window, int* width, int* height);
    void (*windowCenter)(PlatWindow* window);
    void (*windowMinimize)(PlatWindow* window);
    void (*windowRestore)(PlatWindow* window);
    void (*windowRaise)(PlatWindow* window);
    bool (*windowIsMinimized)(PlatWindow* window);
    bool (*windowIsTopmost)(PlatWindow* window);
    void (*windowHide)(PlatWindow* window);
    void (*windowSetTopmost)(PlatWindow* window, bool topmost);
    uint64_t (*windowNativeId)(PlatWindow* window);
    void (*windowSetTimer)(PlatWindow* window, unsigned ms);
    void (*windowKillTimer)(PlatWindow* window);
    void (*windowCaptureMouse)(bool capture);
    bool (*windowNextEvent)(PlatEvent* event, bool wait);
    bool (*windowEventWaiting)();
    // Fonts.
    PlatFont* (*fontOpen)(int pixelHeight, bool bold, bool underline);
    void (*fontClose)(PlatFont* font);
    int (*fontHeight)(PlatFont* font);
    int (*fontTextWidth)(PlatFont* font, const char* utf8, int bytes);
    int (*fontFitChars)(PlatFont* font, const char* utf8, int bytes, int width);
    void (*fontDraw)(PlatFont* font, uint8_t* pixels, unsigned width, unsigned height, int x, int y, uint32_t bgr,
                     const char* utf8, int bytes, int clipLeft, int clipTop, int clipRight, int clipBottom);
    // Clipboard text (UTF-8).
    bool (*clipboardGet)(char* dest, unsigned bytes);
    bool (*clipboardSet)(const char* utf8);
    // Dialogs and the message box.
    PlatDialog* (*dialogCreate)(const char* caption, int width, int height, const PlatDialogControl* controls,
                                unsigned count);
    void (*dialogDestroy)(PlatDialog* dialog);
    void (*dialogSetText)(PlatDialog* dialog, int id, const char* utf8);
    size_t (*dialogGetText)(PlatDialog* dialog, int id, char* dest, size_t bytes);
    void (*dialogShowControl)(PlatDialog* dialog, int id, bool show);
    void (*dialogEnableControl)(PlatDialog* dialog, int id, bool enable);
    void (*dialogSetCheck)(PlatDialog* dialog, int id, bool checked);
    bool (*dialogGetCheck)(PlatDialog* dialog, int id);
    void (*dialogSetLimit)(PlatDialog* dialog, int id, unsigned chars);
    void (*dialogSetFocus)(PlatDialog* dialog, int id);
    void (*dialogGetRect)(PlatDialog* dialog, int* x, int* y, int* width, int* height);
    void (*dialogSetRect)(PlatDialog* dialog, int x, int y, int width, int height);
    void (*dialogControlRect)(PlatDialog* dialog, int id, int* x, int* y, int* width, int* height);
    void (*dialogSetTimer)(PlatDialog* dialog, unsigned ms);
    void (*dialogKillTimer)(PlatDialog* dialog);
    bool (*dialogNextEvent)(PlatDialog* dialog, PlatDialogEvent* event, int waitMs);
    void (*messageBox)(const char* caption, const char* text);
    // Makes the program's device window (the game's window, if there is
    // one) the dialog's owner, hiding it when it is top-most so that the
    // dialog can be seen over a full-screen game, and gives the pointer back
    // to the user. May be null.
    void (*dialogOwnDeviceWindow)(PlatDialog* dialog);
    // The icon of every window made from then on: size x size pixels of 4
    // bytes (red, green, blue, alpha), rows top to bottom. May be null.
    void (*setIcon)(const uint8_t* rgba, int size);
    // Brings the program's device window (the game's window) to the front,
    // restored when minimised; false when there is none. May be null.
    bool (*deviceWindowRaise)();
};
