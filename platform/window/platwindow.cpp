/*
 * Implements plain windows, their timers and events, TrueType text and the clipboard over SDL2.
 * VideoUp starts SDL's video once, on first need; window creation and the clipboard go through it,
 * and the event calls return false until it has succeeded. PlatWindowAdopt wraps an SDL window in
 * a PlatWindow, hangs the wrapper on it under "plat" and enters it in s_live, so that FromId can
 * turn the id in an event back into the wrapper. Timers push events into the same queue that
 * PlatWindowNextEvent reads. Destruction takes a window out of s_live at once, but its SDL window
 * lasts until the last reference is released.
 */
#include "platform/window/platwindow.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindowint.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

struct PlatFont {
    TTF_Font* font;
};

namespace {

// Until VideoUp registers a type, this is the value SDL_RegisterEvents returns on failure, which
// no SDL event carries.
Uint32 s_timerEvent = (Uint32)-1;
// Windows not yet destroyed: a handle that a queue kept past its window's
// end names none of them.
std::set<PlatWindow*> s_live;
// Set before the attempt, so a failure is final: later calls return s_videoUp, still false,
// without trying again.
bool s_videoTried;
bool s_videoUp;

// PlatFontOpen tries the entries in order with a loop bound of 2, so this list and s_boldFonts
// must each hold two.
const char* const s_regularFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
const char* const s_monoFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
};
const char* const s_boldFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
};

bool VideoUp() {
    if (s_videoTried)
        return s_videoUp;
    s_videoTried = true;
    const char* driver = getenv("SDL_VIDEODRIVER");
    // These drivers show nothing on a screen, so SDL is not even initialised for them.
    if (driver && (!strcmp(driver, "dummy") || !strcmp(driver, "offscreen") || !strcmp(driver, "evdev")))
        return false;
    // With no driver named, X or Wayland must name a display. A driver named explicitly, such as
    // "x11", skips this check and SDL_InitSubSystem decides.
    if (!driver || !*driver) {
        const char* x = getenv("DISPLAY");
        const char* wl = getenv("WAYLAND_DISPLAY");
        if ((!x || !*x) && (!wl || !*wl))
            return false;
    }
    // The click that focuses a window is the player's, as on the game's
    // own system: SDL would drop it when the pump sees the focus with it.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0)
        return false;
    // A display that cannot be opened makes SDL fall back to a driver
    // that shows nothing: that is no screen either.
    const char* chosen = SDL_GetCurrentVideoDriver();
    if (!chosen || !strcmp(chosen, "dummy") || !strcmp(chosen, "offscreen") || !strcmp(chosen, "evdev")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
        SDL_Quit();
        return false;
    }
    // PlatWindowCreate makes a window only after this, so a timer on it always has its event type.
    s_timerEvent = SDL_RegisterEvents(1);
    // Without controllers the game is still played with keys and mouse.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Added before PlatWindowCreate makes its first window, so that window's shown event is
    // counted too.
    PlatWindowSeenWatch();
    s_videoUp = true;
    return true;
}

// Needs no display, and unlike VideoUp it tries again on the next call after a failure.
bool FontsUp() {
    return TTF_WasInit() || TTF_Init() == 0;
}

// Null for an id SDL no longer knows and for a window without "plat" data. PlatWindowDestroy
// clears that data, so events still queued for the window name none.
PlatWindow* FromId(Uint32 id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    return w ? static_cast<PlatWindow*>(SDL_GetWindowData(w, "plat")) : nullptr;
}

constexpr unsigned TEXT_BYTES = 4096;

// The first bytes of a text (at most TEXT_BYTES - 1), terminated.
void Terminate(char (&buffer)[TEXT_BYTES], const char* utf8, int bytes) {
    // The callers turn away counts below 1, so the cast is exact. A text of 4096 bytes is cut to
    // 4095, which leaves index 4095 for the terminator.
    if ((size_t)bytes >= sizeof(buffer))
        bytes = (int)sizeof(buffer) - 1;
    memcpy(buffer, utf8, (size_t)bytes);
    buffer[bytes] = 0;
}

// Runs on SDL's timer thread, so it only pushes an event. The parameter is a window id, not a
// pointer: if the window goes first, FromId finds nothing instead of reading freed memory.
// Returning the interval keeps the timer running.
Uint32 TimerProc(Uint32 interval, void* param) {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = s_timerEvent;
    e.user.windowID = (Uint32)(uintptr_t)param;
    SDL_PushEvent(&e);
    return interval;
}

}  // namespace

// The first call may start SDL's video; later ones return the remembered answer.
bool PlatWindowAvailable() {
    return VideoUp();
}

SDL_Window* PlatWindowSdl(PlatWindow* window) {
    return window ? window->window : nullptr;
}

PlatWindow* PlatWindowFromSdlId(Uint32 id) {
    return FromId(id);
}

// The size is that of the client area, without the frame. Null when there is no display or SDL
// makes no window; otherwise the caller ends the window with PlatWindowDestroy.
PlatWindow* PlatWindowCreate(const char* titleUtf8, int clientWidth, int clientHeight, bool minimizable,
                             unsigned slot) {
    if (!VideoUp())
        return nullptr;
    (void)minimizable;  // every window here can be minimised by the window manager
    SDL_Window* w = SDL_CreateWindow(titleUtf8, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth,
                                     clientHeight, SDL_WINDOW_SHOWN);
    if (!w)
        return nullptr;
    return PlatWindowAdopt(w, slot);
}

namespace {

std::vector<uint8_t> s_icon;
int s_iconSize;

}  // namespace

// Keeps its own copy, so the caller's pixels may go afterwards. Null or a size below 1 drops the
// icon for later windows; those already made keep theirs.
void PlatWindowSetIcon(const uint8_t* rgba, int size) {
    if (!rgba || size <= 0) {
        s_icon.clear();
        s_iconSize = 0;
        return;
    }
    // The cast makes the product size_t from the first factor on. A size of 32 copies 4096 bytes.
    s_icon.assign(rgba, rgba + (size_t)size * size * 4);
    s_iconSize = size;
}

void PlatWindowApplyIcon(SDL_Window* window) {
    if (s_icon.empty() || !window)
        return;
    // The surface borrows s_icon's bytes, and SDL_SetWindowIcon makes its own copy, so the surface
    // can be freed right after.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(s_icon.data(), s_iconSize, s_iconSize, 32,
                                                           s_iconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon)
        return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

PlatWindow* PlatWindowAdopt(SDL_Window* sdl, unsigned slot) {
    PlatWindowApplyIcon(sdl);
    // The empty braces zero the fields not set below: no timer, no procedure, not topmost.
    auto* pw = new PlatWindow{};
    pw->window = sdl;
    pw->slot = slot;
    // The window's own reference, which PlatWindowDestroy gives up.
    pw->refs = 1;
    SDL_SetWindowData(sdl, "plat", pw);
    s_live.insert(pw);
    return pw;
}

// Looks the address up without reading through it, so it can be asked about a handle whose window
// was deleted.
bool PlatWindowIsLive(PlatWindow* window) {
    return window && s_live.count(window);
}

void PlatWindowDestroy(PlatWindow* window) {
    if (!PlatWindowIsLive(window))
        return;
    // Taken out first: a procedure that destroys the window again while it handles the message
    // below stops at the check above.
    s_live.erase(window);
    // A device window's procedure hears of its end while it can still act.
    if (window->proc)
        window->proc(window, PLAT_MSG_DESTROY, 0, 0);
    PlatWindowKillTimer(window);
    window->destroyed = true;
    PlatInputForgetWindow(window);
    PlatDevWindowForget(window);
    // A window that is still referenced keeps its SDL window, so the link must go for its late
    // events to find no wrapper.
    SDL_SetWindowData(window->window, "plat", nullptr);
    SDL_HideWindow(window->window);
    // Must come last, since it may delete the window.
    PlatWindowRelease(window);
}

// With two references the first call leaves one and returns; the second frees both the SDL window
// and the wrapper.
void PlatWindowRelease(PlatWindow* window) {
    if (--window->refs)
        return;
    // Looks the window up by its SDL id, so it must run before SDL_DestroyWindow.
    PlatWindowSeenForget(window->window);
    SDL_DestroyWindow(window->window);
    delete window;
}

unsigned PlatWindowSlot(const PlatWindow* window) {
    return window->slot;
}

void PlatWindowPresent(PlatWindow* window, const uint8_t* pixels, unsigned width, unsigned height) {
    // Fetched anew each time because a resize invalidates the earlier surface.
    SDL_Surface* surface = SDL_GetWindowSurface(window->window);
    if (!surface)
        return;
    // Rows are taken as packed, width * 3 bytes each with no padding. The blit only reads the
    // pixels, which is why the const can be cast away.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), (int)width, (int)height, 24,
                                                          (int)width * 3, SDL_PIXELFORMAT_BGR24);
    if (src) {
        // Copies to the top left corner without scaling: what goes past the surface is clipped,
        // and what a smaller image leaves uncovered is not redrawn.
        SDL_BlitSurface(src, nullptr, surface, nullptr);
        SDL_FreeSurface(src);
    }
    SDL_UpdateWindowSurface(window->window);
}

void PlatWindowGetClientSize(PlatWindow* window, int* width, int* height) {
    SDL_GetWindowSize(window->window, width, height);
}

// Centres the window with its frame. On a 1920x1080 display at (0, 0), a client of 800x600 with
// borders of 2 and a 30 pixel title has an outer size of 804x632, so its frame goes to (558, 224)
// and its client area to (560, 254).
void PlatWindowCenter(PlatWindow* window) {
    SDL_Rect bounds;
    int display = SDL_GetWindowDisplayIndex(window->window);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0)
        return;
    int w, h, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowSize(window->window, &w, &h);
    SDL_GetWindowBordersSize(window->window, &top, &left, &bottom, &right);
    int outerW = w + left + right, outerH = h + top + bottom;
    int x = bounds.x + (bounds.w - outerW) / 2;
    int y = bounds.y + (bounds.h - outerH) / 2;
    // The right and bottom edges are fitted first and the left and top last, so a window too large
    // for the display keeps its top left corner on it. At 2000 wide on 1920, x goes from -40 to
    // -80 and then to 0.
    if (x + outerW > bounds.x + bounds.w)
        x = bounds.x + bounds.w - outerW;
    if (y + outerH > bounds.y + bounds.h)
        y = bounds.y + bounds.h - outerH;
    if (x < bounds.x)
        x = bounds.x;
    if (y < bounds.y)
        y = bounds.y;
    // SDL places the client area, so the frame's left and top are added back.
    SDL_SetWindowPosition(window->window, x + left, y + top);
}

void PlatWindowMinimize(PlatWindow* window) {
    SDL_MinimizeWindow(window->window);
}

void PlatWindowRestore(PlatWindow* window) {
    SDL_RestoreWindow(window->window);
}

void PlatWindowRaise(PlatWindow* window) {
    SDL_ShowWindow(window->window);
    // Only when minimised: SDL_RestoreWindow would also undo a maximised window.
    if (PlatWindowIsMinimized(window))
        SDL_RestoreWindow(window->window);
    SDL_RaiseWindow(window->window);
}

bool PlatWindowIsMinimized(PlatWindow* window) {
    return (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MINIMIZED) != 0;
}

bool PlatWindowIsTopmost(PlatWindow* window) {
    return window->topmost;
}

void PlatWindowHide(PlatWindow* window) {
    SDL_HideWindow(window->window);
}

void PlatWindowSetTopmost(PlatWindow* window, bool topmost) {
    SDL_SetWindowAlwaysOnTop(window->window, topmost ? SDL_TRUE : SDL_FALSE);
    // PlatWindowIsTopmost answers from this field, the last request made here, without asking SDL.
    window->topmost = topmost;
}

uint64_t PlatWindowNativeId(PlatWindow* window) {
    SDL_SysWMinfo info;
    // SDL reads the version to know the structure's layout, so it must be filled in before the
    // call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->window, &info))
        return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return (uint64_t)info.info.x11.window;
#endif
    return 0;
}

// A window has one timer at most; setting it again replaces the old one. 0 ms becomes 1, as
// TimerProc returns its interval and a returned 0 would end the timer.
void PlatWindowSetTimer(PlatWindow* window, unsigned ms) {
    PlatWindowKillTimer(window);
    window->timer =
        SDL_AddTimer(ms ? ms : 1, TimerProc, (void*)(uintptr_t)SDL_GetWindowID(window->window));
}

// Events the timer has already pushed stay queued, so one can still arrive after this.
void PlatWindowKillTimer(PlatWindow* window) {
    if (window->timer) {
        SDL_RemoveTimer(window->timer);
        window->timer = 0;
    }
}

void PlatWindowCaptureMouse(bool capture) {
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

bool PlatWindowEventWaiting() {
    if (!s_videoUp)
        return false;
    // Collects what the system has waiting; the peek below then only counts and removes nothing.
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// True means an event was taken, not that it was translated: others come out as PLAT_EVENT_OTHER,
// so a caller's loop should go on past them. The window may be null.
bool PlatWindowNextEvent(PlatEvent* event, bool wait) {
    memset(event, 0, sizeof(*event));
    if (!s_videoUp)
        return false;
    SDL_Event e;
    if (wait ? !SDL_WaitEvent(&e) : !SDL_PollEvent(&e))
        return false;
    event->type = PLAT_EVENT_OTHER;
    // The type is known only at run time, so it cannot be a case of the switch below.
    if (e.type == s_timerEvent) {
        event->type = PLAT_EVENT_TIMER;
        event->window = FromId(e.user.windowID);
        return true;
    }
    switch (e.type) {
        case SDL_WINDOWEVENT:
            event->window = FromId(e.window.windowID);
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: event->type = PLAT_EVENT_CLOSE; break;
                case SDL_WINDOWEVENT_EXPOSED: event->type = PLAT_EVENT_PAINT; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: event->type = PLAT_EVENT_ACTIVATE; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: event->type = PLAT_EVENT_DEACTIVATE; break;
                default: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            event->window = FromId(e.button.windowID);
            event->type = e.type == SDL_MOUSEBUTTONDOWN ? PLAT_EVENT_MOUSE_DOWN : PLAT_EVENT_MOUSE_UP;
            event->x = e.button.x;
            event->y = e.button.y;
            // SDL's number passes unchanged: 1 left, 2 middle, 3 right.
            event->button = e.button.button;
            break;
        case SDL_MOUSEMOTION:
            event->window = FromId(e.motion.windowID);
            event->type = PLAT_EVENT_MOUSE_MOVE;
            event->x = e.motion.x;
            event->y = e.motion.y;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event->window = FromId(e.key.windowID);
            event->type = e.type == SDL_KEYDOWN ? PLAT_EVENT_KEY_DOWN : PLAT_EVENT_KEY_UP;
            event->key = PlatInputScanCode(e.key.keysym.scancode);
            event->repeat = e.key.repeat ? 1 : 0;
            break;
        default:
            break;
    }
    return true;
}

PlatFont* PlatFontOpen(int pixelHeight, bool bold, bool underline) {
    if (!FontsUp())
        return nullptr;
    TTF_Font* font = nullptr;
    const char* const* names = bold ? s_boldFonts : s_regularFonts;
    for (unsigned i = 0; i < 2 && !font; ++i)
        font = TTF_OpenFont(names[i], pixelHeight > 0 ? pixelHeight : 1);
    if (!font)
        return nullptr;
    if (underline)
        TTF_SetFontStyle(font, TTF_STYLE_UNDERLINE);
    return new PlatFont{font};
}

PlatFont* PlatFontOpenMono(int pixelHeight) {
    if (!FontsUp())
        return nullptr;
    TTF_Font* font = nullptr;
    for (unsigned i = 0; i < 2 && !font; ++i)
        font = TTF_OpenFont(s_monoFonts[i], pixelHeight > 0 ? pixelHeight : 1);
    return font ? new PlatFont{font} : nullptr;
}

void PlatFontClose(PlatFont* font) {
    if (!font)
        return;
    TTF_CloseFont(font->font);
    delete font;
}

int PlatFontHeight(PlatFont* font) {
    return TTF_FontHeight(font->font);
}

int PlatFontTextWidth(PlatFont* font, const char* utf8, int bytes) {
    if (bytes <= 0)
        return 0;
    char buffer[TEXT_BYTES];
    Terminate(buffer, utf8, bytes);
    int w = 0, h = 0;
    TTF_SizeUTF8(font->font, buffer, &w, &h);
    return w;
}

// Counts characters, not bytes: a two-byte letter counts once.
int PlatFontFitChars(PlatFont* font, const char* utf8, int bytes, int width) {
    if (bytes <= 0)
        return 0;
    char buffer[TEXT_BYTES];
    Terminate(buffer, utf8, bytes);
    int extent = 0, count = 0;
    if (TTF_MeasureUTF8(font->font, buffer, width, &extent, &count) != 0)
        return 0;
    return count;
}

void PlatFontDraw(PlatFont* font, uint8_t* pixels, unsigned width, unsigned height, int x, int y, uint32_t bgr,
                  const char* utf8, int bytes, int clipLeft, int clipTop, int clipRight, int clipBottom) {
    if (bytes <= 0)
        return;
    char buffer[TEXT_BYTES];
    Terminate(buffer, utf8, bytes);
    // Red is in bits 16 to 23 and blue in the low byte: 0xFF0000 draws red.
    SDL_Color colour{(Uint8)(bgr >> 16), (Uint8)(bgr >> 8), (Uint8)bgr, 255};
    SDL_Surface* text = TTF_RenderUTF8_Blended(font->font, buffer, colour);
    if (!text)
        return;
    // Gives the loop below one known layout, with alpha in the top 8 bits.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(text, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(text);
    if (!argb)
        return;
    // Fitting the clip to the image is what keeps the writes below inside the buffer, also for a
    // negative x or y.
    if (clipLeft < 0)
        clipLeft = 0;
    if (clipTop < 0)
        clipTop = 0;
    if (clipRight > (int)width)
        clipRight = (int)width;
    if (clipBottom > (int)height)
        clipBottom = (int)height;
    SDL_LockSurface(argb);
    for (int row = 0; row < argb->h; ++row) {
        int py = y + row;
        if (py < clipTop || py >= clipBottom)
            continue;
        const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + row * argb->pitch);
        for (int col = 0; col < argb->w; ++col) {
            int px = x + col;
            if (px < clipLeft || px >= clipRight)
                continue;
            uint32_t p = src[col];
            unsigned a = p >> 24;
            if (!a)
                continue;
            uint8_t* d = pixels + ((size_t)py * width + (size_t)px) * 3;
            const unsigned c[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};  // blue, green, red
            // Weighs text and background by alpha; the 127 rounds to nearest. Text 200 over 100 at
            // alpha 128 gives (25600 + 12700 + 127) / 255 = 150, and alpha 255 gives the text
            // colour exactly.
            for (int k = 0; k < 3; ++k)
                d[k] = (uint8_t)((c[k] * a + d[k] * (255 - a) + 127) / 255);
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
}

bool PlatClipboardGet(char* dest, unsigned bytes) {
    if (!bytes || !VideoUp())
        return false;
    if (!SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    strncpy(dest, text, bytes - 1);
    // strncpy leaves no terminator when the text fills the space, so it is set here; longer text
    // is cut to bytes - 1.
    dest[bytes - 1] = 0;
    SDL_free(text);
    return true;
}

bool PlatClipboardSet(const char* utf8) {
    return VideoUp() && SDL_SetClipboardText(utf8) == 0;
}
