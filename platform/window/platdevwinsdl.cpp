// The device window over SDL2. SDL reports moves and sizes after the window
// system has made them, so this file keeps Win32's order: a move the program
// makes is reported to the procedure at once, and the window system's late
// echo of it reports nothing new. Monitors are SDL's displays; cursor
// clipping is SDL's window grab; a class cursor is put up when the pointer
// enters the window, and the system's own comes back when it leaves.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/window/platdevwinrec.h"
#include "platform/window/platwindow.h"
#include "platform/window/platwindowint.h"

namespace {

// Device windows in order of creation. Being in this list is what makes a handle valid: Create
// adds to it, PlatDevWindowForget takes away, and the functions below ignore a handle that is not
// in it.
std::vector<PlatWindow*> s_windows;
SDL_Cursor* s_blank;
// False at start, so the SDL table is the one given out until "recording" is asked for.
bool s_recording;

bool IsDeviceWindow(PlatWindow* window) {
    return window && std::find(s_windows.begin(), s_windows.end(), window) != s_windows.end();
}

// Packs two 16-bit halves as Win32 does. The casts through uint16_t keep a negative low half from
// spilling its sign into the high one: Pack(-8, 30) gives 0x001EFFF8. Bits above the sixteenth are
// lost.
int64_t Pack(int32_t low, int32_t high) {
    return (int64_t)(((uint32_t)(uint16_t)high << 16) | (uint16_t)low);
}

// Cursor clipping and frames have no meaning for a window that a full-screen
// mode covers the display with.
bool FullScreen(PlatWindow* window) {
    // SDL's desktop full-screen flag contains this bit too, so both kinds of full screen count.
    return SDL_GetWindowFlags(window->window) & SDL_WINDOW_FULLSCREEN;
}

// Here a PlatRect holds four distances, not a rectangle. They stay zero for a window without a
// frame, in full screen, or when SDL cannot tell the border sizes.
void Insets(PlatWindow* window, PlatRect* insets) {
    *insets = {};
    if (!(window->style & PLAT_STYLE_FRAME) || FullScreen(window))
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL's order is top, left, bottom, right; PlatRect's is left, top, right, bottom.
    if (SDL_GetWindowBordersSize(window->window, &top, &left, &bottom, &right) == 0)
        *insets = {left, top, right, bottom};
}

// SDL's position and size leave out the borders, so this is the client area in screen coordinates.
// Right and bottom are exclusive: 640 x 480 at (100, 50) gives {100, 50, 740, 530}.
PlatRect ClientRect(PlatWindow* window) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->window, &x, &y);
    SDL_GetWindowSize(window->window, &w, &h);
    return {x, y, x + w, y + h};
}

// Reports a client rectangle that differs from the one last reported: the
// move first, then the size.
void Report(PlatWindow* window, const PlatRect& now, uint64_t sizeKind) {
    // The new rectangle is stored before the procedure is called, because the procedure may move
    // the window again from inside; that inner call must compare with this rectangle, not the old
    // one.
    PlatRect old = window->reported;
    window->reported = now;
    if (now.left != old.left || now.top != old.top)
        window->proc(window, PLAT_MSG_MOVE, 0, Pack(now.left, now.top));
    // The procedure may have destroyed the window while handling the move, and then its fields
    // must not be read.
    if (!PlatWindowIsLive(window))
        return;
    if (now.right - now.left != old.right - old.left || now.bottom - now.top != old.bottom - old.top)
        window->proc(window, PLAT_MSG_SIZE, sizeKind, Pack(now.right - now.left, now.bottom - now.top));
}

// A cursor of one transparent pixel, which hides the pointer by its shape. It is made on first use
// and kept; after a failure s_blank stays null and the next call tries again.
SDL_Cursor* Blank() {
    if (!s_blank) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface) {
            SDL_FillRect(surface, nullptr, 0);
            s_blank = SDL_CreateColorCursor(surface, 0, 0);
            SDL_FreeSurface(surface);
        }
    }
    return s_blank;
}

// Null means no visible cursor. If no blank one could be made, the present shape stays.
void ShowCursorNow(PlatCursor* cursor) {
    SDL_Cursor* shape = cursor ? cursor->cursor : Blank();
    if (shape)
        SDL_SetCursor(shape);
}

// The procedure gets PLAT_MSG_CREATE before the caller has the handle, with createValue as its
// lParam. The window starts hidden, and its first move and size messages wait for Show.
PlatWindow* Create(const char* titleUtf8, const PlatRect* outer, PlatWndProc proc, void* createValue) {
    if (!proc || !outer || !PlatWindowAvailable())
        return nullptr;
    // An empty or inverted rectangle still gives a window of at least one pixel each way.
    int w = std::max(1, outer->right - outer->left), h = std::max(1, outer->bottom - outer->top);
    // SDL reads the GL attributes when it creates an OpenGL window, so they must be set first.
    PlatGlSetAttributes();
    SDL_Window* sdl = SDL_CreateWindow(titleUtf8 ? titleUtf8 : "", outer->left, outer->top, w, h,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!sdl)
        return nullptr;
    PlatWindow* window = PlatWindowAdopt(sdl, 0);
    window->proc = proc;
    window->style = PLAT_STYLE_FRAME;
    window->reported = ClientRect(window);
    // The window must be listed before the create message goes out, or calls the procedure makes
    // on it, such as SetUser, would be ignored.
    s_windows.push_back(window);
    proc(window, PLAT_MSG_CREATE, 0, (int64_t)(intptr_t)createValue);
    // The procedure may destroy its window during creation; the caller then gets null, not a dead
    // handle.
    return PlatWindowIsLive(window) ? window : nullptr;
}

void Destroy(PlatWindow* window) {
    if (IsDeviceWindow(window))
        PlatWindowDestroy(window);
}

bool Exists(PlatWindow* window) {
    return IsDeviceWindow(window);
}

void SetUser(PlatWindow* window, void* value) {
    if (IsDeviceWindow(window))
        window->user = value;
}

void* GetUser(PlatWindow* window) {
    return IsDeviceWindow(window) ? window->user : nullptr;
}

// Calls the procedure directly, without a queue, so the message has been handled when this
// returns.
intptr_t Send(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return IsDeviceWindow(window) ? window->proc(window, message, wParam, lParam) : 0;
}

intptr_t DefProc(PlatWindow* window, uint32_t message, uint64_t, int64_t lParam) {
    if (!IsDeviceWindow(window))
        return 0;
    switch (message) {
    // The scan code is in bits 16 to 23, the extended flag is bit 24 and the repeat flag bit 30.
    // So 0x001C0001 passes and 0x401C0001, a key held down, does not. The command goes back
    // through the window's own procedure, which can act on it or refuse it.
    case PLAT_MSG_SYSKEYDOWN:
        // Alt+Enter: Enter's scan code, neither extended nor repeated.
        if ((lParam >> 16 & 0xFF) == 0x1C && !(lParam & (1 << 24)) && !(lParam & (1 << 30)))
            return window->proc(window, PLAT_MSG_SYSCOMMAND, PLAT_SC_KEYMENU, '\r');
        return 0;
    case PLAT_MSG_SETCURSOR:
        ShowCursorNow(window->classCursor);
        return 1;
    default:
        return 0;
    }
}

void SetStyle(PlatWindow* window, uint32_t style) {
    if (!IsDeviceWindow(window))
        return;
    // Insets reads the stored style, so Move and GetRects reckon with the new frame from here on.
    // No message is sent here.
    window->style = style;
    bool frame = style & PLAT_STYLE_FRAME;
    SDL_SetWindowBordered(window->window, frame ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window->window, frame ? SDL_TRUE : SDL_FALSE);
    window->topmost = style & PLAT_STYLE_TOPMOST;
    SDL_SetWindowAlwaysOnTop(window->window, window->topmost ? SDL_TRUE : SDL_FALSE);
}

void Show(PlatWindow* window, bool show) {
    if (!IsDeviceWindow(window))
        return;
    if (show) {
        SDL_ShowWindow(window->window);
        // Create recorded the rectangle without telling the procedure, so the first show reports
        // both place and size even if neither changed. Later shows send nothing.
        if (!window->shownOnce) {
            window->shownOnce = true;
            PlatRect now = ClientRect(window);
            window->reported = now;
            window->proc(window, PLAT_MSG_MOVE, 0, Pack(now.left, now.top));
            if (PlatWindowIsLive(window))
                window->proc(window, PLAT_MSG_SIZE, PLAT_SIZE_RESTORED,
                             Pack(now.right - now.left, now.bottom - now.top));
        }
    } else
        SDL_HideWindow(window->window);
}

bool IsVisible(PlatWindow* window) {
    return IsDeviceWindow(window) && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_SHOWN);
}

bool IsMinimized(PlatWindow* window) {
    return IsDeviceWindow(window) && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MINIMIZED);
}

void Restore(PlatWindow* window) {
    if (IsDeviceWindow(window))
        SDL_RestoreWindow(window->window);
}

// Takes the outer rectangle, while SDL wants the client one. With insets {4, 24, 4, 4}, outer {0,
// 0, 648, 508} becomes client {4, 24, 644, 504}, which is 640 x 480.
void Move(PlatWindow* window, const PlatRect* outer) {
    if (!IsDeviceWindow(window) || FullScreen(window))
        return;
    PlatRect insets;
    Insets(window, &insets);
    PlatRect client = {outer->left + insets.left, outer->top + insets.top, outer->right - insets.right,
                       outer->bottom - insets.bottom};
    // A rectangle smaller than its own frame would give a negative size; one pixel is the least.
    client.right = std::max(client.right, client.left + 1);
    client.bottom = std::max(client.bottom, client.top + 1);
    SDL_SetWindowPosition(window->window, client.left, client.top);
    SDL_SetWindowSize(window->window, client.right - client.left, client.bottom - client.top);
    // Reports the rectangle asked for without waiting for SDL's event. When that event comes with
    // the same rectangle, PlatDevWindowTranslate finds no difference and yields no message.
    Report(window, client, PLAT_SIZE_RESTORED);
}

// Either pointer may be null. A window that is not listed gives zero rectangles.
void GetRects(PlatWindow* window, PlatRect* outer, PlatRect* client) {
    PlatRect c = {}, insets = {};
    if (IsDeviceWindow(window)) {
        c = ClientRect(window);
        Insets(window, &insets);
    }
    if (client)
        *client = c;
    if (outer)
        *outer = {c.left - insets.left, c.top - insets.top, c.right + insets.right, c.bottom + insets.bottom};
}

void SetTitle(PlatWindow* window, const char* titleUtf8) {
    if (IsDeviceWindow(window))
        SDL_SetWindowTitle(window->window, titleUtf8);
}

// Monitor numbers are SDL's display indices plus one, leaving 0 for "none". If SDL cannot place
// the window, it counts as being on monitor 1.
uint32_t MonitorFromWindow(PlatWindow* window) {
    if (!IsDeviceWindow(window) || SDL_GetNumVideoDisplays() < 1)
        return 0;
    int display = SDL_GetWindowDisplayIndex(window->window);
    return display < 0 ? 1 : (uint32_t)display + 1;
}

PlatRect FromSdl(const SDL_Rect& r) {
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

// On failure the outputs are left untouched. A display whose usable part is unknown gives its
// whole bounds as work area.
bool MonitorInfo(uint32_t monitor, PlatRect* rect, PlatRect* work) {
    SDL_Rect bounds, usable;
    if (!monitor || SDL_GetDisplayBounds((int)monitor - 1, &bounds) != 0)
        return false;
    if (SDL_GetDisplayUsableBounds((int)monitor - 1, &usable) != 0)
        usable = bounds;
    *rect = FromSdl(bounds);
    *work = FromSdl(usable);
    return true;
}

void WorkArea(PlatRect* work) {
    PlatRect rect;
    if (!PlatWindowAvailable() || !MonitorInfo(1, &rect, work))
        *work = {};
}

PlatCursor* CursorCreate(const void* colour, uint32_t bitsPerPixel, const uint8_t* andMask, int hotX, int hotY) {
    auto* cursor = new PlatCursor{};
    PlatCursorPixels(colour, bitsPerPixel, andMask, cursor->argb);
    cursor->hotX = hotX;
    cursor->hotY = hotY;
    // The surface borrows cursor->argb, without a copy, at 4 bytes a pixel. It is needed only
    // while SDL builds the cursor, so it is freed straight after.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(cursor->argb, PLAT_CURSOR_SIZE, PLAT_CURSOR_SIZE, 32,
                                                              PLAT_CURSOR_SIZE * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface) {
        cursor->cursor = SDL_CreateColorCursor(surface, hotX, hotY);
        SDL_FreeSurface(surface);
    }
    // Covers both failures, no surface and no SDL cursor, since the field is null in either case.
    if (!cursor->cursor) {
        delete cursor;
        return nullptr;
    }
    return cursor;
}

void CursorDestroy(PlatCursor* cursor) {
    if (!cursor)
        return;
    // Every use of the cursor ends before it is freed: a class cursor left behind would be shown
    // again by the next PLAT_MSG_SETCURSOR, and the shape on screen is replaced by the blank one.
    for (PlatWindow* window : s_windows) {
        if (window->classCursor == cursor)
            window->classCursor = nullptr;
    }
    if (SDL_GetCursor() == cursor->cursor)
        ShowCursorNow(nullptr);
    SDL_FreeCursor(cursor->cursor);
    delete cursor;
}

void SetClassCursor(PlatWindow* window, PlatCursor* cursor) {
    if (!IsDeviceWindow(window))
        return;
    window->classCursor = cursor;
    // The shape changes at once only if the pointer is in this window; otherwise the enter event
    // brings it up through the procedure and DefProc.
    if (SDL_GetMouseFocus() == window->window)
        ShowCursorNow(cursor);
}

void SetCursor(PlatCursor* cursor) {
    ShowCursorNow(cursor);
}

// At most one window keeps the grab. Null matches no window and so releases them all.
void ClipCursor(PlatWindow* window) {
    for (PlatWindow* each : s_windows)
        SDL_SetWindowGrab(each->window, each == window ? SDL_TRUE : SDL_FALSE);
}

void PostQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Designated initialisers must follow the order in which PlatDevWindowApi declares its members.
const PlatDevWindowApi s_api = {
    .create = Create,
    .destroy = Destroy,
    .exists = Exists,
    .setUser = SetUser,
    .getUser = GetUser,
    .send = Send,
    .defProc = DefProc,
    .setStyle = SetStyle,
    .show = Show,
    .isVisible = IsVisible,
    .isMinimized = IsMinimized,
    .restore = Restore,
    .move = Move,
    .getRects = GetRects,
    .setTitle = SetTitle,
    .monitorFromWindow = MonitorFromWindow,
    .monitorInfo = MonitorInfo,
    .workArea = WorkArea,
    .cursorCreate = CursorCreate,
    .cursorDestroy = CursorDestroy,
    .setClassCursor = SetClassCursor,
    .setCursor = SetCursor,
    .clipCursor = ClipCursor,
    .postQuit = PostQuit,
};

}  // namespace

const PlatDevWindowApi* PlatDevWindowSdlApi() {
    return &s_api;
}

// A null or unknown name leaves the choice as it was. Only later calls of PlatDevWindowGetApi are
// affected; a table already fetched stays the same.
bool PlatDevWindowSetImplementation(const char* name) {
    if (!name)
        return false;
    if (!strcmp(name, "sdl"))
        s_recording = false;
    else if (!strcmp(name, "recording"))
        s_recording = true;
    else
        return false;
    return true;
}

const PlatDevWindowApi* PlatDevWindowGetApi() {
    return s_recording ? PlatDevWinRecApi() : &s_api;
}

// Writes the messages for one SDL event to out and returns their number; it does not call the
// procedure, which is left to PlatDevWindowDispatch. Zero means the event was used up without a
// message, PLAT_NOT_TRANSLATED that it is left to the caller.
unsigned PlatDevWindowTranslate(const SDL_WindowEvent& e, PlatWindow* window, PlatWndMsg* out, unsigned max) {
    if (!max)
        return 0;
    PlatRect now = ClientRect(window);
    switch (e.event) {
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // The window system's own moves and sizes; echoes of ours say nothing.
        PlatRect old = window->reported;
        // One event can give both messages, so out needs room for two: dragging the left edge from
        // {100, 50, 740, 530} to {90, 50, 740, 530} moves the window and widens it to 650.
        bool moved = now.left != old.left || now.top != old.top;
        bool sized = now.right - now.left != old.right - old.left || now.bottom - now.top != old.bottom - old.top;
        window->reported = now;
        // A maximised or full-screen window keeps the size its mode asked for.
        uint64_t kind = SDL_GetWindowFlags(window->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)
                            ? PLAT_SIZE_MAXIMIZED
                            : PLAT_SIZE_RESTORED;
        unsigned n = 0;
        if (moved && n < max)
            out[n++] = {window, PLAT_MSG_MOVE, 0, Pack(now.left, now.top)};
        if (sized && n < max)
            out[n++] = {window, PLAT_MSG_SIZE, kind, Pack(now.right - now.left, now.bottom - now.top)};
        return n;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        out[0] = {window, PLAT_MSG_SIZE, PLAT_SIZE_MINIMIZED, 0};
        return 1;
    case SDL_WINDOWEVENT_MAXIMIZED:
        // Maximising asks for full screen; a full-screen mode that the
        // window system counts as maximised asks for nothing.
        if (FullScreen(window))
            return 0;
        out[0] = {window, PLAT_MSG_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0};
        return 1;
    case SDL_WINDOWEVENT_ENTER:
        // Sent as a message instead of setting the shape here, so that the procedure can choose
        // its own cursor; passed on to DefProc, it shows the class cursor.
        out[0] = {window, PLAT_MSG_SETCURSOR, 0, Pack(1, PLAT_MSG_MOUSEMOVE)};
        return 1;
    case SDL_WINDOWEVENT_LEAVE:
        PlatDevWindowPointerLeft(window);
        return PLAT_NOT_TRANSLATED;
    default:
        return PLAT_NOT_TRANSLATED;
    }
}

// Gives one message for each window while there is room, all with the desktop mode of SDL's first
// display. If that mode cannot be read, the values are zero.
unsigned PlatDevWindowDisplayChanged(PlatWndMsg* out, unsigned max) {
    SDL_DisplayMode mode = {};
    SDL_GetDesktopDisplayMode(0, &mode);
    unsigned n = 0;
    for (PlatWindow* window : s_windows) {
        if (n < max)
            out[n++] = {window, PLAT_MSG_DISPLAYCHANGE, SDL_BITSPERPIXEL(mode.format), Pack(mode.w, mode.h)};
    }
    return n;
}

bool PlatDevWindowDispatch(const PlatWndMsg* msg) {
    // Checked again at delivery, because an earlier message of the same batch may have destroyed
    // the window.
    if (!IsDeviceWindow(msg->window))
        return false;
    msg->window->proc(msg->window, msg->message, msg->wParam, msg->lParam);
    return true;
}

void PlatDevWindowPointerLeft(PlatWindow*) {
    SDL_SetCursor(SDL_GetDefaultCursor());
}

// Must run while the SDL window still exists, since the grab is released and the pointer focus
// compared through it.
void PlatDevWindowForget(PlatWindow* window) {
    auto it = std::find(s_windows.begin(), s_windows.end(), window);
    if (it == s_windows.end())
        return;
    s_windows.erase(it);
    SDL_SetWindowGrab(window->window, SDL_FALSE);
    if (SDL_GetMouseFocus() == window->window)
        PlatDevWindowPointerLeft(window);
}

PlatWindow* PlatDevWindowFirst() {
    return s_windows.empty() ? nullptr : s_windows.front();
}
