/*
 * Turns SDL events into window messages in the Win32 style and offers the matching mouse, keyboard
 * and window calls through one function table. PlatInputNextMessage serves a queue and polls SDL
 * when it is empty; PlatInputTranslateEvent then picks a translator by event type, which writes
 * zero or more messages. The translators and the table's functions share file-level state: held
 * buttons, relative mode, the window awaiting a leave message and the stick axes. Queued messages
 * hold plain window pointers, so PlatInputForgetWindow has to be called for a window that goes
 * away.
 */
#include "platform/window/platinput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/ime/platime.h"
#include "platform/window/platwindow.h"
#include "platform/window/platwindowint.h"

namespace {

// Marks an extended key, one bit above the 8-bit scan code: left Ctrl is 0x1D, right Ctrl 0x11D.
// TranslateKey moves the mark to bit 24 of lParam.
constexpr uint32_t EXT = 0x100;

// The table is searched in both directions and the first match wins. Two rows share 0x2B, so going
// back from scan code to key finds the backslash, which stands first.
struct ScanRow {
    SDL_Scancode sdl;
    uint32_t scan;
};

// Positions of the PC keyboard: SDL scancodes are positions too, so every
// layout gives the same scan code for the same key.
const ScanRow s_scanRows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},            {SDL_SCANCODE_4, 0x05},           {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},           {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},            {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_BACKSPACE, 0x0E},   {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},            {SDL_SCANCODE_W, 0x11},           {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},            {SDL_SCANCODE_I, 0x17},           {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},       {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},            {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},            {SDL_SCANCODE_H, 0x23},           {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},            {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},   {SDL_SCANCODE_GRAVE, 0x29},       {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_NONUSHASH, 0x2B},   {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},            {SDL_SCANCODE_C, 0x2E},           {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},            {SDL_SCANCODE_N, 0x31},           {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},        {SDL_SCANCODE_PERIOD, 0x34},      {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},       {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},        {SDL_SCANCODE_CAPSLOCK, 0x3A},    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},           {SDL_SCANCODE_F3, 0x3D},          {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},           {SDL_SCANCODE_F6, 0x40},          {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},           {SDL_SCANCODE_F9, 0x43},          {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, EXT | 0x45}, {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},         {SDL_SCANCODE_KP_8, 0x48},        {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},     {SDL_SCANCODE_KP_4, 0x4B},        {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},         {SDL_SCANCODE_KP_PLUS, 0x4E},     {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},         {SDL_SCANCODE_KP_3, 0x51},        {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},          {SDL_SCANCODE_LANG2, 0x71},       {SDL_SCANCODE_LANG1, 0x72},
    {SDL_SCANCODE_KP_ENTER, EXT | 0x1C}, {SDL_SCANCODE_RCTRL, EXT | 0x1D}, {SDL_SCANCODE_KP_DIVIDE, EXT | 0x35},
    {SDL_SCANCODE_PRINTSCREEN, EXT | 0x37}, {SDL_SCANCODE_RALT, EXT | 0x38}, {SDL_SCANCODE_HOME, EXT | 0x47},
    {SDL_SCANCODE_UP, EXT | 0x48},     {SDL_SCANCODE_PAGEUP, EXT | 0x49}, {SDL_SCANCODE_LEFT, EXT | 0x4B},
    {SDL_SCANCODE_RIGHT, EXT | 0x4D},  {SDL_SCANCODE_END, EXT | 0x4F},   {SDL_SCANCODE_DOWN, EXT | 0x50},
    {SDL_SCANCODE_PAGEDOWN, EXT | 0x51}, {SDL_SCANCODE_INSERT, EXT | 0x52}, {SDL_SCANCODE_DELETE, EXT | 0x53},
    {SDL_SCANCODE_LGUI, EXT | 0x5B},   {SDL_SCANCODE_RGUI, EXT | 0x5C},  {SDL_SCANCODE_APPLICATION, EXT | 0x5D},
};

constexpr uint64_t VK_SNAPSHOT = 0x2C;

// Messages translated but not yet taken; one SDL event can yield several.
std::deque<PlatWndMsg> s_pending;
// The one window that asked to hear of the pointer leaving. It is cleared when that is reported,
// so the request has to be made again for the next time.
PlatWindow* s_trackLeave;
bool s_relative;
// One bit per mouse button: left 0, middle 1, right 2, X1 3, X2 4. A focus loss checks it to see
// whether a drag was cut short.
uint32_t s_buttonsHeld;

// x goes into the low 16 bits and y into the next 16. The casts through uint16_t stop a negative x
// from spilling into y: Pack(-1, 2) is 0x2FFFF. The reader has to sign-extend each half, and
// values outside 16 bits wrap.
int64_t Pack(int x, int y) {
    return (int64_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
}

// Raw axes of the controller that moved last (SDL's left x, left y, right
// x, right y, y growing towards the player), and its instance id.
int s_axes[4];
// -1 while no controller owns the axes: at the start, and after the owner is unplugged.
SDL_JoystickID s_stickOwner = -1;

// A quarter of the travel reads as rest: worn sticks do not come back to the
// centre. Beyond it the position is scaled so that it grows from 0.
constexpr double STICK_DEAD = 8192;

// Builds one message from both stored axes of a stick (0 left, 1 right), with y negated so that up
// is positive. The dead zone is a circle: a deflection of 8192 or less in any direction gives (0,
// 0), and one halfway between 8192 and PLAT_STICK_FULL gives half of PLAT_STICK_FULL in the same
// direction. The cap at 1.0 matters for diagonals, whose length can exceed a single axis's range.
unsigned StickMessage(unsigned stick, PlatWndMsg* out) {
    double x = s_axes[stick * 2], y = -(double)s_axes[stick * 2 + 1];
    double length = std::sqrt(x * x + y * y);
    int ox = 0, oy = 0;
    if (length > STICK_DEAD) {
        double scaled = std::min(1.0, (length - STICK_DEAD) / (PLAT_STICK_FULL - STICK_DEAD));
        ox = (int)std::lround(x / length * scaled * PLAT_STICK_FULL);
        oy = (int)std::lround(y / length * scaled * PLAT_STICK_FULL);
    }
    // Controller events name no window, so the message goes to the one with keyboard focus, or to
    // none.
    SDL_Window* focus = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardFocus() : nullptr;
    *out = {focus ? PlatWindowFromSdlId(SDL_GetWindowID(focus)) : nullptr, PLAT_MSG_ANALOG, stick, Pack(ox, oy)};
    return 1;
}

// Slots 0 and 1 are the left stick, 2 and 3 the right, so slot / 2 is the stick. A right stick
// taking over with slot 3 writes a rest message for stick 0 first, then its own for stick 1. The
// caller guarantees room for at least one message.
unsigned TranslateAxis(const SDL_ControllerAxisEvent& a, PlatWndMsg* out, unsigned max) {
    int slot;
    switch (a.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: slot = 0; break;
        case SDL_CONTROLLER_AXIS_LEFTY: slot = 1; break;
        case SDL_CONTROLLER_AXIS_RIGHTX: slot = 2; break;
        case SDL_CONTROLLER_AXIS_RIGHTY: slot = 3; break;
        default: return 0;
    }
    unsigned n = 0;
    if (a.which != s_stickOwner) {
        // Another controller takes over from its own rest position, once it
        // leaves the dead zone: an idle one's noise leaves the held stick be.
        if (s_stickOwner != -1 && std::fabs((double)a.value) <= STICK_DEAD)
            return 0;
        // Remembered before the owner changes: the very first controller has no predecessor whose
        // other stick would need a rest message.
        const bool tookOver = s_stickOwner != -1;
        s_stickOwner = a.which;
        for (int& axis : s_axes)
            axis = 0;
        // The last one's other stick goes to rest too: nothing else would
        // tell the game it was let go.
        if (tookOver && max > 1)
            n += StickMessage(1 - slot / 2, out);
    }
    // An event brings one axis but the message carries both, so the other comes from what was
    // stored earlier.
    s_axes[slot] = a.value;
    return n + StickMessage(slot / 2, out + n);
}

// For an added controller SDL puts a device index in which, for a removed one an instance id. That
// is why opening takes it directly while closing looks the controller up first.
unsigned TranslateDevice(const SDL_ControllerDeviceEvent& d, PlatWndMsg* out, unsigned max) {
    if (d.type == SDL_CONTROLLERDEVICEADDED) {
        // SDL reports the controllers present at start this way too.
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
            SDL_GameControllerOpen(d.which);
        return 0;
    }
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(d.which))
            SDL_GameControllerClose(pad);
    }
    if (d.which != s_stickOwner)
        return 0;
    // With no owner, the next controller to report an axis takes over without having to leave the
    // dead zone first. Both sticks are then reported at rest, as far as max allows, so that
    // nothing keeps moving after the unplugging.
    s_stickOwner = -1;
    for (int& axis : s_axes)
        axis = 0;
    unsigned n = 0;
    for (unsigned stick = 0; stick < 2 && n < max; ++stick)
        n += StickMessage(stick, out + n);
    return n;
}

unsigned TranslateKey(const SDL_KeyboardEvent& k, PlatWindow* window, PlatWndMsg* out) {
    uint32_t scan = PlatInputScanCode(k.keysym.scancode);
    bool down = k.type == SDL_KEYDOWN;
    // The Alt keys are checked by scancode too, because SDL has already dropped the modifier when
    // it reports Alt's own release.
    bool alt = (k.keysym.mod & KMOD_ALT) || k.keysym.scancode == SDL_SCANCODE_LALT ||
               k.keysym.scancode == SDL_SCANCODE_RALT;
    // Ctrl together with Alt makes an ordinary key message, not a system one.
    bool system = alt && !(k.keysym.mod & KMOD_CTRL);
    // Worked example for the arrow key Up, scan code 0x148: the first press gives lParam
    // 0x01480001 (count 1, code 0x48 from bit 16, extended bit 24), and its release adds bits 30
    // and 31 for 0xC1480001. A key absent from the table is still sent, with scan code 0.
    out->window = window;
    out->message = down ? (system ? PLAT_MSG_SYSKEYDOWN : PLAT_MSG_KEYDOWN) : (system ? PLAT_MSG_SYSKEYUP : PLAT_MSG_KEYUP);
    out->wParam = k.keysym.scancode == SDL_SCANCODE_PRINTSCREEN ? VK_SNAPSHOT : 0;
    // Bit 30 is the key's previous state: set for repeats and for every release.
    out->lParam = 1 | (int64_t)((scan & 0xFF) << 16) | ((scan & EXT) ? 1 << 24 : 0) |
                  ((k.repeat || !down) ? 1 << 30 : 0) | (down ? 0 : (int64_t)1 << 31);
    return 1;
}

// The X buttons share one message and are told apart by 1 or 2 in the high word of wParam. Other
// buttons yield nothing and leave s_buttonsHeld alone.
unsigned TranslateButton(const SDL_MouseButtonEvent& b, PlatWindow* window, PlatWndMsg* out) {
    uint32_t base;
    uint64_t wParam = 0;
    unsigned bit;
    switch (b.button) {
        case SDL_BUTTON_LEFT: base = PLAT_MSG_LBUTTONDOWN; bit = 0; break;
        case SDL_BUTTON_MIDDLE: base = PLAT_MSG_MBUTTONDOWN; bit = 1; break;
        case SDL_BUTTON_RIGHT: base = PLAT_MSG_RBUTTONDOWN; bit = 2; break;
        case SDL_BUTTON_X1: base = PLAT_MSG_XBUTTONDOWN; wParam = 1 << 16; bit = 3; break;
        case SDL_BUTTON_X2: base = PLAT_MSG_XBUTTONDOWN; wParam = 2 << 16; bit = 4; break;
        default: return 0;
    }
    if (b.type == SDL_MOUSEBUTTONDOWN)
        s_buttonsHeld |= 1u << bit;
    else
        s_buttonsHeld &= ~(1u << bit);
    out->window = window;
    // Relies on the message numbers lying in a row: down, up, double click. Only the second click
    // of a series is a double click; a third is a plain press again.
    out->message = b.type == SDL_MOUSEBUTTONUP ? base + 1 : b.clicks == 2 ? base + 2 : base;
    out->wParam = wParam;
    out->lParam = Pack(b.x, b.y);
    return 1;
}

// Gives (0, 0) when the window has no SDL window behind it.
void ClientCentre(PlatWindow* window, int* x, int* y) {
    int w = 0, h = 0;
    if (SDL_Window* sdl = PlatWindowSdl(window))
        SDL_GetWindowSize(sdl, &w, &h);
    *x = w / 2;
    *y = h / 2;
}

unsigned TranslateWindowEvent(const SDL_WindowEvent& e, PlatWindow* window, PlatWndMsg* out, unsigned max) {
    // A device window reports its moves, sizes and system commands in its
    // own way.
    if (window && window->proc) {
        // PLAT_NOT_TRANSLATED differs from 0: 0 means the event was dealt with and yields no
        // message, while PLAT_NOT_TRANSLATED lets the common handling below run.
        unsigned n = PlatDevWindowTranslate(e, window, out, max);
        if (n != PLAT_NOT_TRANSLATED)
            return n;
    }
    // Messages are gathered here first and cut to max at the end, so the cases need not check for
    // room. The longest adds four; a new case must not exceed five.
    PlatWndMsg m[5];
    unsigned n = 0;
    auto add = [&](uint32_t message, uint64_t wParam, int64_t lParam) { m[n++] = {window, message, wParam, lParam}; };
    switch (e.event) {
        case SDL_WINDOWEVENT_MOVED: add(PLAT_MSG_MOVE, 0, Pack(e.data1, e.data2)); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: add(PLAT_MSG_SIZE, 0, Pack(e.data1, e.data2)); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            add(PLAT_MSG_ACTIVATEAPP, 1, 0);
            add(PLAT_MSG_ACTIVATE, 1, 0);
            add(PLAT_MSG_IME_SETCONTEXT, 1, 0);
            add(PLAT_MSG_SETFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The release of a held button may go to another window, so the loss of capture is
            // announced before the deactivation. Clearing the mask keeps a second focus loss from
            // announcing it again.
            if (s_buttonsHeld) {
                s_buttonsHeld = 0;
                add(PLAT_MSG_CAPTURECHANGED, 0, 0);
            }
            // The deactivation rests the game's sticks; controllers report
            // nothing until the focus is back, so each axis starts from rest.
            for (int& axis : s_axes)
                axis = 0;
            add(PLAT_MSG_ACTIVATE, 0, 0);
            add(PLAT_MSG_KILLFOCUS, 0, 0);
            add(PLAT_MSG_ACTIVATEAPP, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE: add(PLAT_MSG_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_LEAVE:
            if (s_trackLeave == window) {
                s_trackLeave = nullptr;
                add(PLAT_MSG_MOUSELEAVE, 0, 0);
            }
            break;
        default: break;
    }
    // What does not fit into max is dropped from the end, so the order within a case decides which
    // messages survive.
    unsigned count = n < max ? n : max;
    for (unsigned i = 0; i < count; ++i)
        out[i] = m[i];
    return count;
}

void DestroyWindow(PlatWindow* window) {
    // Cleared before the window goes, so that no later leave event is compared with a stale
    // pointer.
    if (s_trackLeave == window)
        s_trackLeave = nullptr;
    PlatWindowDestroy(window);
}

// SDL's capture call takes no window, so the argument goes unused.
void SetCapture(PlatWindow*, bool capture) {
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void TrackLeave(PlatWindow* window) {
    s_trackLeave = window;
}

// Moves a point by the window's position on the screen (sign 1: client to
// screen, -1: back).
bool ShiftByWindow(PlatWindow* window, int* x, int* y, int sign) {
    // With the window at (100, 50), client point (10, 20) becomes screen point (110, 70), and sign
    // -1 reverses it. Without an SDL window the point stays unchanged and the result is false.
    SDL_Window* sdl = PlatWindowSdl(window);
    if (!sdl)
        return false;
    int wx, wy;
    SDL_GetWindowPosition(sdl, &wx, &wy);
    *x += sign * wx;
    *y += sign * wy;
    return true;
}

bool ClientToScreen(PlatWindow* window, int* x, int* y) {
    return ShiftByWindow(window, x, y, 1);
}

bool ScreenToClient(PlatWindow* window, int* x, int* y) {
    return ShiftByWindow(window, x, y, -1);
}

void GetCursorPos(int* x, int* y) {
    SDL_GetGlobalMouseState(x, y);
}

void SetCursorPos(int x, int y) {
    // In relative mode SDL holds the pointer itself.
    if (!s_relative)
        SDL_WarpMouseGlobal(x, y);
}

void ShowCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// The answer is in screen coordinates: an 800x600 window at (100, 50) gives (500, 350). Without a
// focused window x and y are left alone.
bool FocusCentre(int* x, int* y) {
    SDL_Window* sdl = SDL_GetKeyboardFocus();
    if (!sdl)
        return false;
    int wx, wy, w, h;
    SDL_GetWindowPosition(sdl, &wx, &wy);
    SDL_GetWindowSize(sdl, &w, &h);
    *x = wx + w / 2;
    *y = wy + h / 2;
    return true;
}

void SetRelativeMode(bool on) {
    // The flag also decides how motion events are translated and whether SetCursorPos moves the
    // pointer, so the mode has to be switched through here to keep SDL and this state in step.
    s_relative = on;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

// Takes Win32 virtual-key codes and knows the five listed; others read as up. SDL refreshes this
// state while it processes events, so it is as recent as the last poll.
bool KeyIsDown(uint32_t vKey) {
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    switch (vKey) {
        case 0x12: return state[SDL_SCANCODE_LALT] || state[SDL_SCANCODE_RALT];
        case 0x11: return state[SDL_SCANCODE_LCTRL] || state[SDL_SCANCODE_RCTRL];
        case 0x10: return state[SDL_SCANCODE_LSHIFT] || state[SDL_SCANCODE_RSHIFT];
        case 0x20: return state[SDL_SCANCODE_SPACE];
        case 0x27: return state[SDL_SCANCODE_RIGHT];
        default: return false;
    }
}

bool ShiftIsDown() {
    return (SDL_GetModState() & KMOD_SHIFT) != 0;
}

bool CapsLockIsOn() {
    return (SDL_GetModState() & KMOD_CAPS) != 0;
}

// Goes back from scan code to key position and asks SDL for the unshifted character there in the
// current layout: 0x1E gives 'a' on a US keyboard and 'q' on a French one. Extended keys match
// only with their EXT bit set.
char16_t ScanCodeToChar(uint32_t scan) {
    for (const ScanRow& row : s_scanRows) {
        if (row.scan != scan)
            continue;
        SDL_Keycode key = SDL_GetKeyFromScancode(row.sdl);
        // Keys without a character carry SDLK_SCANCODE_MASK. Control codes such as Return (13) and
        // characters too large for one char16_t also give 0.
        if (key & SDLK_SCANCODE_MASK || key < 32 || key == 127 || key > 0xFFFF)
            return 0;
        return (char16_t)key;
    }
    return 0;
}

bool DispatchMessage(const PlatWndMsg* msg) {
    return PlatDevWindowDispatch(msg);
}

const PlatInputApi s_api = {
    .nextMessage = PlatInputNextMessage,
    .destroyWindow = DestroyWindow,
    .setCapture = SetCapture,
    .trackLeave = TrackLeave,
    .clientToScreen = ClientToScreen,
    .screenToClient = ScreenToClient,
    .getCursorPos = GetCursorPos,
    .setCursorPos = SetCursorPos,
    .showCursor = ShowCursor,
    .focusCentre = FocusCentre,
    .setRelativeMode = SetRelativeMode,
    .keyIsDown = KeyIsDown,
    .shiftIsDown = ShiftIsDown,
    .capsLockIsOn = CapsLockIsOn,
    .scanCodeToChar = ScanCodeToChar,
    .dispatchMessage = DispatchMessage,
};

}  // namespace

const PlatInputApi* PlatInputGetApi() {
    return &s_api;
}

// No row uses 0, so 0 means that the key is not in the table.
uint32_t PlatInputScanCode(int sdlScancode) {
    for (const ScanRow& row : s_scanRows) {
        if (row.sdl == sdlScancode)
            return row.scan;
    }
    return 0;
}

PlatWindow* PlatInputWindowCreate(const char* titleUtf8, int clientWidth, int clientHeight) {
    PlatWindow* window = PlatWindowCreate(titleUtf8, clientWidth, clientHeight, true, 0);
    // SDL sends text events only while text input is on; those are what reaches
    // PlatImeTranslateEvent.
    if (window)
        SDL_StartTextInput();
    return window;
}

unsigned PlatInputTranslateEvent(const SDL_Event* e, PlatWndMsg* out, unsigned max) {
    // The cases below write out[0] without checking, so they need room for at least one message.
    if (!max)
        return 0;
    switch (e->type) {
        case SDL_QUIT:
            // Quit belongs to no window, so forgetting a window does not remove it from the queue.
            out[0] = {nullptr, PLAT_MSG_QUIT, 0, 0};
            return 1;
        case SDL_WINDOWEVENT:
            return TranslateWindowEvent(e->window, PlatWindowFromSdlId(e->window.windowID), out, max);
        case SDL_DISPLAYEVENT:
            return PlatDevWindowDisplayChanged(out, max);
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return TranslateKey(e->key, PlatWindowFromSdlId(e->key.windowID), out);
        case SDL_TEXTINPUT:
            return PlatImeTranslateEvent(e, PlatWindowFromSdlId(e->text.windowID), out, max);
        case SDL_TEXTEDITING:
            return PlatImeTranslateEvent(e, PlatWindowFromSdlId(e->edit.windowID), out, max);
        case SDL_MOUSEMOTION: {
            PlatWindow* window = PlatWindowFromSdlId(e->motion.windowID);
            int x = e->motion.x, y = e->motion.y;
            if (s_relative) {
                // Offsets from the client centre, which base/os subtracts again.
                ClientCentre(window, &x, &y);
                // With a client area of 800x600, a motion of (5, -3) is reported as (405, 297)
                // whatever the pointer's real place.
                x += e->motion.xrel;
                y += e->motion.yrel;
            }
            out[0] = {window, PLAT_MSG_MOUSEMOVE, 0, Pack(x, y)};
            return 1;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return TranslateButton(e->button, PlatWindowFromSdlId(e->button.windowID), out);
        case SDL_MOUSEWHEEL: {
            // One wheel notch counts 120. A notch towards the user is -120, which the cast to 16
            // bits makes 0xFF88, so wParam becomes 0xFF880000. Flipped scrolling is turned back
            // first.
            int delta = e->wheel.y * 120;
            if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                delta = -delta;
            if (!delta)
                return 0;
            int x = 0, y = 0;
            // Wheel messages carry the pointer's place on the screen, unlike button and motion
            // messages, which use client coordinates.
            SDL_GetGlobalMouseState(&x, &y);
            out[0] = {PlatWindowFromSdlId(e->wheel.windowID), PLAT_MSG_MOUSEWHEEL, (uint64_t)(uint16_t)delta << 16,
                      Pack(x, y)};
            return 1;
        }
        case SDL_CONTROLLERAXISMOTION:
            return TranslateAxis(e->caxis, out, max);
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            return TranslateDevice(e->cdevice, out, max);
        default:
            return 0;
    }
}

bool PlatInputNextMessage(PlatWndMsg* msg, bool remove) {
    // Loops because many events translate to no message; it ends with a message queued or with
    // SDL's queue empty.
    while (s_pending.empty()) {
        if (!SDL_WasInit(SDL_INIT_EVENTS))
            return false;
        SDL_Event e;
        if (!SDL_PollEvent(&e))
            return false;
        // Sized by the longest text one SDL text event can hold, so that even one message per byte
        // would fit.
        PlatWndMsg out[SDL_TEXTINPUTEVENT_TEXT_SIZE];
        unsigned n = PlatInputTranslateEvent(&e, out, SDL_TEXTINPUTEVENT_TEXT_SIZE);
        for (unsigned i = 0; i < n; ++i)
            s_pending.push_back(out[i]);
    }
    *msg = s_pending.front();
    // Without remove the message stays at the front, and the next call returns the same one.
    if (remove)
        s_pending.pop_front();
    return true;
}

// Has to run before the window's address becomes invalid, or a queued message would still deliver
// it. erase returns the following element, so the iterator advances by itself only when nothing
// was erased.
void PlatInputForgetWindow(PlatWindow* window) {
    for (auto it = s_pending.begin(); it != s_pending.end();) {
        if (it->window == window)
            it = s_pending.erase(it);
        else
            ++it;
    }
    if (s_trackLeave == window)
        s_trackLeave = nullptr;
}
