// Operating-system input records: the game window's messages are queued as
// they arrive and read back, translated, when the game context runs. Keys
// become positional key codes (the United States layout whatever layout the
// user has); mouse capture, leave tracking and relative mode live here too.
#pragma once

#include <cstdint>

struct PlatWindow;
struct PlatInputApi;

// Window messages the translation knows.
constexpr uint32_t OS_MSG_MOVE = 0x0003;
constexpr uint32_t OS_MSG_SIZE = 0x0005;
constexpr uint32_t OS_MSG_ACTIVATE = 0x0006;
constexpr uint32_t OS_MSG_SETFOCUS = 0x0007;
constexpr uint32_t OS_MSG_KILLFOCUS = 0x0008;
constexpr uint32_t OS_MSG_CLOSE = 0x0010;
constexpr uint32_t OS_MSG_QUIT = 0x0012;
constexpr uint32_t OS_MSG_ACTIVATEAPP = 0x001C;
constexpr uint32_t OS_MSG_KEYDOWN = 0x0100;
constexpr uint32_t OS_MSG_KEYUP = 0x0101;
constexpr uint32_t OS_MSG_CHAR = 0x0102;
constexpr uint32_t OS_MSG_SYSKEYDOWN = 0x0104;
constexpr uint32_t OS_MSG_SYSKEYUP = 0x0105;
constexpr uint32_t OS_MSG_MOUSEMOVE = 0x0200;
constexpr uint32_t OS_MSG_LBUTTONDOWN = 0x0201;
constexpr uint32_t OS_MSG_LBUTTONUP = 0x0202;
constexpr uint32_t OS_MSG_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t OS_MSG_RBUTTONDOWN = 0x0204;
constexpr uint32_t OS_MSG_RBUTTONUP = 0x0205;
constexpr uint32_t OS_MSG_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t OS_MSG_MBUTTONDOWN = 0x0207;
constexpr uint32_t OS_MSG_MBUTTONUP = 0x0208;
constexpr uint32_t OS_MSG_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t OS_MSG_MOUSEWHEEL = 0x020A;
constexpr uint32_t OS_MSG_XBUTTONDOWN = 0x020B;
constexpr uint32_t OS_MSG_XBUTTONUP = 0x020C;
constexpr uint32_t OS_MSG_XBUTTONDBLCLK = 0x020D;
constexpr uint32_t OS_MSG_CAPTURECHANGED = 0x0215;
constexpr uint32_t OS_MSG_MOUSELEAVE = 0x02A3;
constexpr uint32_t OS_MSG_DEVICECHANGE = 0x0219;
constexpr uint32_t OS_MSG_TIMER = 0x0113;
// Private messages: 0x8000 to 0x8003 are the program's own, 0x8002 and
// 0x8004 to 0x800A belong to the input-method layer (0x8004 carries a
// prepared record in `extra`).
constexpr uint32_t OS_MSG_PRIVATE = 0x8000;
constexpr uint32_t OS_MSG_IME_RECORD = 0x8004;
// A controller stick (platform/window's PLAT_MSG_ANALOG): wParam the stick,
// 0 walking or 1 camera; lParam its signed x (low) and y words.
constexpr uint32_t OS_MSG_ANALOG = 0x8010;

constexpr uint32_t OS_VK_SNAPSHOT = 0x2C;
constexpr uint32_t OS_VK_PROCESSKEY = 229;
constexpr uint32_t OS_VK_EXTENDED = 0x80000000;

enum OsInputType : uint32_t {
    OS_INPUT_CHAR = 0,
    OS_INPUT_DEVICE_CHANGE = 1,
    OS_INPUT_PRIVATE_0 = 2,
    OS_INPUT_PRIVATE_1 = 3,
    OS_INPUT_IME_CHAR = 7,
    OS_INPUT_KEY_DOWN = 13,
    OS_INPUT_KEY_UP = 14,
    OS_INPUT_FOCUS_LOST = 15,
    OS_INPUT_MOUSE_DOWN = 16,
    OS_INPUT_MOUSE_LEAVE = 17,
    OS_INPUT_MOUSE_MOVE = 18,
    OS_INPUT_MOUSE_UP = 19,
    OS_INPUT_CAPTURE_LOST = 20,
    OS_INPUT_MOUSE_WHEEL = 21,
    OS_INPUT_WINDOW_MOVE = 22,
    OS_INPUT_APP_ACTIVATE = 23,
    OS_INPUT_ACTIVATE = 24,
    OS_INPUT_FOCUS_GAINED = 25,
    OS_INPUT_WINDOW_SIZE = 26,
    OS_INPUT_TIMER = 27,
    OS_INPUT_ANALOG = 28,  // a: stick; x, y: position, +-32767 at full tilt
};

constexpr uint32_t OS_INPUT_REPEAT = 0x4000;

// Key codes: physical positions of the United States layout.
constexpr uint32_t KEY_ALT = 0;
constexpr uint32_t KEY_CONTROL = 1;
constexpr uint32_t KEY_SHIFT = 2;
constexpr uint32_t KEY_CAPS_LOCK = 5;
constexpr uint32_t KEY_PRINT_SCREEN = 16;
constexpr uint32_t KEY_ENTER = 20;
constexpr uint32_t KEY_SPACE = 21;
constexpr uint32_t KEY_RIGHT = 30;
constexpr uint32_t KEY_F4 = 35;
constexpr uint32_t KEY_UNMAPPED = 116;
constexpr uint32_t KEYS = 117;

// A queued window message. `extra` is owned by the queue: for 0x8004 it is
// a MemAlloc'ed OsInputRecord whose `data`, when set, is a MemAlloc'ed block.
struct OsInputMsg {
    PlatWindow* window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    void* extra;
};

// One translated record. For the input-method records that carry a block
// (`data`), the reader owns the block and frees it with MemFree.
struct OsInputRecord {
    uint32_t type;
    int32_t x, y;
    uint32_t a, b;
    void* data;
};

// The input services in use (platform/window/api/platinputapi.h); none at
// start. Null removes them.
void OsInputApiSet(const PlatInputApi* api);

intptr_t OsInputQueueAdd(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);
void OsInputQueueAddRaw(const OsInputMsg* msg);
void OsInputQueueTrim(PlatWindow* window);
int OsInputNext(OsInputRecord* record);
// Translates one message; false when it gives no record. Dialog windows use
// it for their own traffic.
bool OsInputTranslate(const OsInputMsg* msg, OsInputRecord* record);
int OsInputPump(int* quit);
// The next message of the input services (taken when `remove`); false when
// none is waiting.
bool OsInputPlatformMessage(OsInputMsg* msg, bool remove);
// The window procedure of the game window until the graphics back end's
// device window takes over: queues the message.
intptr_t OsInputWindowProc(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);

bool OsKeyIsDown(uint32_t key);
bool OsShiftIsDown(uint32_t key);
bool OsCapsLockIsOn(uint32_t key);
int OsMouseRelativeBegin();
void OsMouseRelativeEnd();
char16_t OsKeyToChar(uint32_t key);

// The key code of a United States virtual key (OS_VK_EXTENDED for extended
// keys); KEY_UNMAPPED when the table has no row.
uint32_t OsInputKeyFromVirtualKey(uint32_t vKey);
// The United States layout: set-1 scan code to virtual key (0 when none).
uint32_t OsInputUsVirtualKey(uint32_t scanCode);
// The set-1 scan code (0x100 = extended) of a key code; 0 when none.
uint32_t OsInputScanCodeFromKey(uint32_t key);

// Queue contents for tests: messages held, and the buttons held.
uint32_t OsInputQueueCount();
uint32_t OsInputButtonsHeld();
void OsInputReset();
