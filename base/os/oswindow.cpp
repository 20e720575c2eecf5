/*
 * Runs the program's own small windows on top of a table of platform functions. Each window has a
 * record in a slot, and the slot number given to the platform at creation leads its events back to
 * the record. OsWindowPump takes one event at a time, and the window's owner paints into a pixel
 * buffer, which is then presented, or receives input records. Closing removes just the platform
 * window; the record, fonts and pixels stay until OsWindowDestroy. Apart from the atomic table
 * pointer the shared state has no lock, so windows belong to one thread, the pump's.
 */
#include "base/os/oswindow.h"

#include <atomic>
#include <cstring>

#include "base/os/osicon.h"
#include "base/os/osinput.h"
#include "base/os/oslock.h"
#include "base/os/osstr.h"
#include "base/os/ossysteminfo.h"
#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "platform/window/api/platwindowapi.h"

namespace {

// The dialog face colour (blue, green, red).
constexpr uint8_t FACE_COLOUR = 0xF0;
// A UTF-16 unit takes at most 3 bytes in UTF-8, so ToUtf8 accepts up to 1364 units: 4092 bytes and
// the terminator fit.
constexpr unsigned TEXT_BYTES = 4096;

// height is the size asked for, made positive; the platform's own line height may differ and is
// what drawing uses.
struct WindowFont {
    PlatFont* font;
    int height;
};

}  // namespace

// A record with a null window is closed or free. pixels appears at the first paint and holds width
// * height * 3 bytes. The table is kept per window so that a window goes on using the one that
// made it after OsWindowApiSet installs another.
struct OsWindow {
    unsigned slot;
    uint8_t* pixels;
    bool painting;
    TArray<WindowFont> fonts;
    IOsWindowOwner* owner;
    unsigned width;
    unsigned height;
    PlatWindow* window;
    const PlatWindowApi* api;  // the table that made the window
};

namespace {

std::atomic<const PlatWindowApi*> s_api;
// A record's position here equals its slot number, so entries are not removed singly; freed
// numbers wait in s_freeSlots for reuse. s_current is the window created last, and null once that
// one closes.
TArray<OsWindow*> s_slots;
TArray<unsigned> s_freeSlots;
OsWindow* s_current;

OsWindow* SlotOf(const PlatWindowApi* api, PlatWindow* window) {
    if (!window)
        return nullptr;
    unsigned slot = api->windowSlot(window);
    ASSERTMSG(slot < s_slots.Count(), "index < m_count");
    return slot < s_slots.Count() ? s_slots[slot] : nullptr;
}

// Safe to repeat: a second call finds no platform window and returns. The pointer stays set until
// windowDestroy has used it.
void ForgetWindow(OsWindow* w) {
    if (!w->window)
        return;
    w->api->windowDestroy(w->window);
    w->window = nullptr;
    if (s_current == w)
        s_current = nullptr;
}

void Paint(OsWindow* w) {
    // The flag stops an owner that asks for a redraw from within its own Paint from recursing. It
    // also marks the time in which OsWindowDrawText may draw, since pixels is sure to exist then.
    if (w->painting || !w->window)
        return;
    w->painting = true;
    size_t bytes = (size_t)w->width * w->height * 3;
    // One buffer serves the record's whole window, as width and height do not change after
    // creation.
    if (!w->pixels)
        w->pixels = static_cast<uint8_t*>(MEMALLOC(bytes, 0));
    // The three channels share one value, so a byte fill gives the colour.
    memset(w->pixels, FACE_COLOUR, bytes);
    if (w->owner)
        w->owner->Paint(w->pixels, w->width);
    w->api->windowPresent(w->window, w->pixels, w->width, w->height);
    w->painting = false;
}

// The owner hears its window's traffic as input records, through the same
// translation as the game window.
void HandToOwner(OsWindow* w, const PlatEvent& e) {
    if (!w->owner)
        return;
    OsInputMsg msg = {w->window, 0, 0, 0, nullptr};
    bool down = e.type == PLAT_EVENT_MOUSE_DOWN;
    switch (e.type) {
        case PLAT_EVENT_MOUSE_DOWN:
        case PLAT_EVENT_MOUSE_UP:
            switch (e.button) {
                case 1: msg.message = down ? OS_MSG_LBUTTONDOWN : OS_MSG_LBUTTONUP; break;
                case 2: msg.message = down ? OS_MSG_MBUTTONDOWN : OS_MSG_MBUTTONUP; break;
                case 3: msg.message = down ? OS_MSG_RBUTTONDOWN : OS_MSG_RBUTTONUP; break;
                default: return;
            }
            // x goes into the low 16 bits and y above it. The 16-bit casts keep a negative x from
            // spilling into y: x = -1, y = 2 gives 0x0002FFFF.
            msg.lParam = (int64_t)(((uint32_t)(uint16_t)e.y << 16) | (uint16_t)e.x);
            break;
        case PLAT_EVENT_KEY_DOWN:
        case PLAT_EVENT_KEY_UP:
            // The low byte of the key goes to bits 16 to 23, its 0x100 bit to bit 24, and the low
            // word is a count of 1. A first press of key 0x148 gives 0x01480001.
            msg.message = e.type == PLAT_EVENT_KEY_DOWN ? OS_MSG_KEYDOWN : OS_MSG_KEYUP;
            // Bit 30 is the key's previous state: set for repeats and releases.
            msg.lParam = 1 | (int64_t)((e.key & 0xFF) << 16) | ((e.key & 0x100) ? 1 << 24 : 0) |
                         ((e.repeat || e.type == PLAT_EVENT_KEY_UP) ? 1 << 30 : 0);
            break;
        case PLAT_EVENT_MOUSE_MOVE: {
            // Not through the game window's translation: its leave tracking
            // and relative mode are not the dialog's.
            OsInputRecord move = {OS_INPUT_MOUSE_MOVE, e.x, e.y, 0, 0, nullptr};
            w->owner->Input(&move);
            return;
        }
        case PLAT_EVENT_TIMER: msg.message = OS_MSG_TIMER; break;
        case PLAT_EVENT_ACTIVATE: msg.message = OS_MSG_ACTIVATE; msg.wParam = 1; break;
        case PLAT_EVENT_DEACTIVATE: msg.message = OS_MSG_ACTIVATE; break;
        default: return;
    }
    OsInputRecord record;
    // Messages the translation turns down do not reach the owner.
    if (OsInputTranslate(&msg, &record))
        w->owner->Input(&record);
}

void Dispatch(const PlatWindowApi* api, const PlatEvent& e) {
    OsWindow* w = SlotOf(api, e.window);
    if (!w)
        return;
    switch (e.type) {
        case PLAT_EVENT_CLOSE:
            // The owner gets no call for this; it can tell by OsWindowExists turning false.
            ForgetWindow(w);
            break;
        case PLAT_EVENT_PAINT:
            Paint(w);
            break;
        case PLAT_EVENT_MOUSE_DOWN:
            // The capture starts before the owner hears of the press, so a drag that leaves the
            // window still ends with its release here.
            if (e.button == 1)
                w->api->windowCaptureMouse(true);
            HandToOwner(w, e);
            break;
        case PLAT_EVENT_MOUSE_UP:
            if (e.button == 1)
                w->api->windowCaptureMouse(false);
            HandToOwner(w, e);
            break;
        default:
            // Timers also wake the pump: owners do their work when idle.
            HandToOwner(w, e);
            break;
    }
}

OsWindow* AnyWindow() {
    for (uint32_t i = 0; i < s_slots.Count(); ++i) {
        if (s_slots[i] && s_slots[i]->window)
            return s_slots[i];
    }
    return nullptr;
}

PlatFont* FontOf(OsWindow* w, unsigned font) {
    ASSERTMSG(font < w->fonts.Count(), "index < m_count");
    return font < w->fonts.Count() ? w->fonts[font].font : nullptr;
}

// UTF-8 of count UTF-16 units; returns the bytes.
int ToUtf8(const char16_t* text, unsigned count, char* dest) {
    char16_t piece[TEXT_BYTES / 3];
    if (count >= TEXT_BYTES / 3)
        count = TEXT_BYTES / 3 - 1;
    memcpy(piece, text, count * sizeof(char16_t));
    piece[count] = 0;
    return (int)OsStrToNarrow(dest, piece, TEXT_BYTES);
}

// UTF-16 units taken by the first `chars` characters.
unsigned UnitsOf(const char16_t* text, unsigned length, unsigned chars) {
    // The font functions count characters while the text is indexed in units, and a surrogate pair
    // is one character of two units. For "A", a pair and "B", the first 2 characters take 3 units.
    unsigned i = 0;
    while (chars-- && i < length)
        i += (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < length) ? 2 : 1;
    return i;
}

// Breaking at spaces is for languages that use them; the East Asian ones
// break anywhere.
bool BreaksInsideWords() {
    unsigned cp = OsGetCodePageLanguage();
    unsigned lang = OsGetUserLanguage();
    // Both answers have to agree as a pair; 5 with 1, for instance, still breaks at spaces.
    return (cp == 5 && lang == 8) || (cp == 2 && lang == 1) || (cp == 3 && lang == 6) || (cp == 4 && lang == 7);
}

// A second copy of the program asks for this one's window: a start-up
// window, else the game's. Runs on the pump's thread, which owns the windows.
bool RaiseProgramWindow() {
    // s_current is null after the newest window closes even if older ones are open, hence the
    // search.
    OsWindow* w = s_current && s_current->window ? s_current : AnyWindow();
    if (!w) {
        const PlatWindowApi* api = s_api.load();
        return api && api->deviceWindowRaise && api->deviceWindowRaise();
    }
    w->api->windowRaise(w->window);
    return true;
}

}  // namespace

void OsWindowApiSet(const PlatWindowApi* api) {
    s_api.store(api);
    // Every window of the program shows its icon.
    if (api && api->setIcon) {
        uint8_t icon[OS_ICON_BYTES];
        OsGetAppIcon(icon);
        api->setIcon(icon, (int)OS_ICON_SIZE);
    }
    // Without a table there is nothing to raise, so the callback is withdrawn. Windows already
    // open keep the table they were made with.
    InstanceLockSetRaise(api ? RaiseProgramWindow : nullptr);
}

const PlatWindowApi* OsWindowApiGet() {
    return s_api.load();
}

bool OsWindowAvailable() {
    const PlatWindowApi* api = s_api.load();
    return api && api->windowAvailable && api->windowAvailable();
}

OsWindow* OsWindowCreate(IOsWindowOwner* owner, const char16_t* title, unsigned width, unsigned height,
                         bool minimizable) {
    const PlatWindowApi* api = s_api.load();
    if (!api || !api->windowAvailable())
        return nullptr;
    OsWindow* w;
    // A reused record comes back from OsWindowDestroy without fonts or pixels, still in its place
    // in s_slots.
    if (s_freeSlots.Count()) {
        unsigned slot = s_freeSlots.Pop();
        w = s_slots[slot];
    } else {
        w = new OsWindow();
        w->slot = s_slots.Count();
        s_slots.Add(w);
    }
    w->owner = owner;
    // Sizes are rounded up to a multiple of 4, 301 to 304, so a row of 3-byte pixels is also a
    // multiple of 4 bytes long.
    w->width = (width + 3) & ~3u;
    w->height = (height + 3) & ~3u;
    w->pixels = nullptr;
    w->painting = false;
    char narrow[1024];
    OsStrToNarrow(narrow, title ? title : u"", sizeof(narrow));
    w->api = api;
    w->window = api->windowCreate(narrow, (int)w->width, (int)w->height, minimizable, w->slot);
    if (!w->window) {
        // The record stays in s_slots for the next attempt; its slot is merely marked free again.
        s_freeSlots.Add(w->slot);
        return nullptr;
    }
    s_current = w;
    return w;
}

// Call it once for each window created, as every call hands the slot back, and not from the
// owner's Paint, because Paint still presents the pixels after the owner returns.
void OsWindowDestroy(OsWindow* window) {
    if (!window)
        return;
    ASSERTMSG(!window->painting, "!data->memDc");
    ForgetWindow(window);
    for (uint32_t i = 0; i < window->fonts.Count(); ++i)
        window->api->fontClose(window->fonts[i].font);
    window->fonts.Clear();
    MemFree(window->pixels);
    window->pixels = nullptr;
    window->owner = nullptr;
    s_freeSlots.Add(window->slot);
    // Records are deleted together, once all slots are free, so slot numbers stay valid while any
    // window is in use. Pointers to earlier windows are dead from then on.
    if (s_freeSlots.Count() == s_slots.Count()) {
        for (uint32_t i = 0; i < s_slots.Count(); ++i)
            delete s_slots[i];
        s_slots.Clear();
        s_freeSlots.Clear();
    }
}

unsigned OsWindowAddFont(OsWindow* window, int height, bool bold, bool underline) {
    int abs = height < 0 ? -height : height;
    WindowFont f{window->api->fontOpen(abs, bold, underline), abs};
    // A font that failed to open is added too: its index is valid and its height known, but
    // drawing with it does nothing. Indexes hold until the window is destroyed.
    window->fonts.Add(f);
    return window->fonts.Count() - 1;
}

// Draws one line and sets rest to where the next one starts, so a caller can loop until rest
// reaches the terminator. Outside painting nothing is drawn and rest stays at text.
void OsWindowDrawText(OsWindow* window, unsigned font, uint32_t colour, const OsRect* rect, uint32_t flags,
                      const char16_t* text, const char16_t** rest) {
    if (rest)
        *rest = text;
    if (!window->painting || !text)
        return;
    PlatFont* pf = FontOf(window, font);
    unsigned lineLength = 0;
    while (text[lineLength] && text[lineLength] != '\n')
        ++lineLength;
    unsigned cut = lineLength;
    char utf8[TEXT_BYTES];
    if ((flags & OS_TEXT_WRAP) && pf) {
        int bytes = ToUtf8(text, lineLength, utf8);
        unsigned fit = (unsigned)window->api->fontFitChars(pf, utf8, bytes, rect->right - rect->left);
        unsigned n = UnitsOf(text, lineLength, fit);
        if (n < lineLength) {
            // At least one character per line, and never more than fit.
            cut = n ? n : UnitsOf(text, lineLength, 1);
            // Steps back to just after the last space that fits. If 7 characters of "Hello big
            // world" fit, cut goes from 7 to 6 and the next line starts at "big". A word with no
            // space before it is split. cut is at least 1 here, so cut - 1 does not wrap.
            if (!BreaksInsideWords() && text[cut] != ' ') {
                for (unsigned i = cut - 1; i >= 1; --i) {
                    if (text[i] == ' ') {
                        cut = i + 1;
                        break;
                    }
                }
            }
        }
    }
    // Set before the font check, so that a loop over the lines advances even without a font. One
    // line break at most is skipped, which keeps empty lines: for "a", two breaks and "b", the
    // second call draws nothing and the third draws "b".
    if (rest) {
        const char16_t* r = text + cut;
        while (*r == ' ')
            ++r;
        if (*r == '\n')
            ++r;
        *rest = r;
    }
    if (!pf)
        return;
    unsigned drawn = cut;
    if (drawn && text[drawn - 1] == '\r')
        --drawn;
    int bytes = ToUtf8(text, drawn, utf8);
    int tw = window->api->fontTextWidth(pf, utf8, bytes);
    int fh = window->api->fontHeight(pf);
    int x = rect->left, y = rect->top;
    // In a rectangle from 10 to 110, text 40 wide starts at 70 when right-aligned and at 40 when
    // centred.
    if (flags & OS_TEXT_RIGHT)
        x = rect->right - tw;
    else if (flags & OS_TEXT_CENTER)
        x = rect->left + (rect->right - rect->left - tw) / 2;
    if (flags & OS_TEXT_BOTTOM)
        y = rect->bottom - fh;
    else if ((flags & OS_TEXT_VCENTER) && fh < rect->bottom - rect->top)
        y = rect->top + (rect->bottom - rect->top - fh) / 2;
    // Single lines are cut at the rectangle; wrapped ones may run past it, up to the window's
    // edge.
    bool clip = !(flags & OS_TEXT_WRAP);
    window->api->fontDraw(pf, window->pixels, window->width, window->height, x, y, colour, utf8, bytes,
                 clip ? rect->left : 0, clip ? rect->top : 0, clip ? rect->right : (int)window->width,
                 clip ? rect->bottom : (int)window->height);
}

unsigned OsWindowTextWidth(OsWindow* window, unsigned font, const char16_t* text) {
    PlatFont* pf = FontOf(window, font);
    if (!pf || !text)
        return 0;
    char utf8[TEXT_BYTES];
    // The whole string is measured as one line, up to the limit of ToUtf8.
    int bytes = ToUtf8(text, StrLen(text), utf8);
    return (unsigned)window->api->fontTextWidth(pf, utf8, bytes);
}

unsigned OsWindowFontHeight(OsWindow* window, unsigned font) {
    ASSERTMSG(font < window->fonts.Count(), "index < m_count");
    return font < window->fonts.Count() ? (unsigned)window->fonts[font].height : 0;
}

unsigned OsWindowFontClass(OsWindow* window, unsigned font) {
    if (!OsGetCodePageLanguage() || !OsGetUserLanguage())
        return 0;
    unsigned h = OsWindowFontHeight(window, font);
    // Heights up to 11 are class 1, 12 to 17 class 2, and larger ones class 3.
    return h <= 11 ? 1 : h <= 17 ? 2 : 3;
}

void OsWindowRedraw(OsWindow* window) {
    Paint(window);
}

void OsWindowSetTimer(OsWindow* window, unsigned ms) {
    if (window->window)
        window->api->windowSetTimer(window->window, ms);
}

void OsWindowKillTimer(OsWindow* window) {
    if (window->window)
        window->api->windowKillTimer(window->window);
}

void OsWindowClose(OsWindow* window) {
    ForgetWindow(window);
}

unsigned OsWindowPump(bool wait) {
    // Polled ahead of the early return, so that it also happens when no window is open.
    InstanceLockPoll();
    OsWindow* any = AnyWindow();
    if (!any)
        return 0;
    // Taken now because an owner's Idle may destroy the window it came from. The loop below reads
    // s_slots afresh at each step for the same reason.
    const PlatWindowApi* api = any->api;
    if (!api->windowEventWaiting()) {
        for (uint32_t i = 0; i < s_slots.Count(); ++i) {
            OsWindow* w = s_slots[i];
            if (w && w->window && w->owner)
                w->owner->Idle();
        }
        // Without wait the call returns after the idle round; with it, it blocks below until an
        // event, such as a timer, arrives. The result is 0 if no window was open at the start.
        if (!wait)
            return 1;
    }
    PlatEvent e;
    if (api->windowNextEvent(&e, true)) {
        // Handlers may change the floating-point precision; the pump's caller gets its own setting
        // back.
        unsigned precision = OsFpuGetPrecision();
        Dispatch(api, e);
        OsFpuSetPrecision(precision);
    }
    return 1;
}

void OsWindowCenter(OsWindow* window) {
    if (window && window->window)
        window->api->windowCenter(window->window);
}

bool OsWindowExists(OsWindow* window) {
    return window && window->window;
}

void OsWindowMinimizeSystem(void* systemWindow) {
    // A bare platform window has no record naming its table, so the current one is used.
    const PlatWindowApi* api = s_api.load();
    auto* w = static_cast<PlatWindow*>(systemWindow);
    if (api && w && !api->windowIsMinimized(w))
        api->windowMinimize(w);
}

void OsWindowMinimize(OsWindow* window) {
    if (window && window->window && !window->api->windowIsMinimized(window->window))
        window->api->windowMinimize(window->window);
}

void OsWindowRestore(OsWindow* window) {
    if (window && window->window)
        window->api->windowRestore(window->window);
}

bool OsWindowAnySeen() {
    const PlatWindowApi* api = s_api.load();
    return api && api->windowAnySeen && api->windowAnySeen();
}

OsWindow* OsWindowGetCurrent() {
    return s_current;
}

void OsWindowGetClientSize(OsWindow* window, unsigned* width, unsigned* height) {
    int w = 0, h = 0;
    if (window && window->window)
        window->api->windowGetClientSize(window->window, &w, &h);
    *width = (unsigned)w;
    *height = (unsigned)h;
}

uint64_t OsWindowNativeId(OsWindow* window) {
    return window && window->window ? window->api->windowNativeId(window->window) : 0;
}

void OsHideTopmostWindow() {
    OsWindow* w = s_current;
    if (w && w->window && w->api->windowIsTopmost(w->window)) {
        // The window gives up its topmost place before it is hidden. It stays open and current, so
        // OsWindowExists still holds.
        w->api->windowSetTopmost(w->window, false);
        w->api->windowHide(w->window);
    }
}
