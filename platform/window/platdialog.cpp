/*
 * Draws and runs small dialogs in plain SDL windows. The controls are records in a list, painted
 * in software into a 24-bit buffer that is copied to the window's surface; a change that shows
 * repaints the whole dialog. Input comes from SDL's one event queue: PlatDialogNextEvent applies
 * clicks and keys to the controls and returns only for a command, a close, a timer tick or the end
 * of its wait. The dialogs share one registered event type for ticks, told apart by window id. A
 * caller creates a dialog, fills in its texts, loops over events and destroys it, as
 * PlatMessageBox does.
 */
#include "platform/window/platdialog.h"
#include "platform/window/platwindowint.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/window/platwindow.h"

namespace {

constexpr int FONT_PIXELS = 11;
constexpr int MONO_PIXELS = 12;
constexpr uint32_t FACE = 0xF0F0F0;
constexpr uint32_t TEXT = 0x000000;
constexpr uint32_t GREY_TEXT = 0x6D6D6D;
constexpr uint32_t BORDER = 0x7A7A7A;
constexpr uint32_t WHITE = 0xFFFFFF;

struct Control {
    // Position and size here are in dialog units; DuX and DuY turn them into pixels wherever they
    // are used.
    PlatDialogControl def;
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    // The most characters, not bytes, that typing may reach; 0 means no limit.
    unsigned limit = 0;
};

// Dialog units to pixels, with the fraction dropped: DuX(95) is 285 / 2 = 142, and DuY(46) is 598
// / 8 = 74. Position and size are rounded separately, so neighbouring controls can miss each other
// by a pixel.
int DuX(int x) {
    return x * 3 / 2;
}
int DuY(int y) {
    return y * 13 / 8;
}

// The text without the "&" that marks a mnemonic ("&&" stays one "&").
std::string Label(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            if (s[i + 1] == '&')
                out += '&';
            ++i;
            out += s[i];
            continue;
        }
        out += s[i];
    }
    return out;
}

// Counts the bytes that do not continue a character (continuations look like 10xxxxxx), so "é",
// which is C3 A9, counts as one.
size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

struct PlatDialog {
    SDL_Window* window = nullptr;
    std::vector<Control> controls;
    PlatFont* font = nullptr;
    PlatFont* mono = nullptr;
    // An index into controls, not a control's id; -1 while nothing has the focus.
    int focus = -1;
    SDL_TimerID timer = 0;
    // Three bytes a pixel, rows without padding, sized anew by each Render.
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

namespace {

// The start value means "not registered". SDL_RegisterEvents returns the same value when it fails,
// so the next dialog created tries again.
Uint32 s_dialogTimerEvent = (Uint32)-1;

// The pointer leads into the vector; it stays good because controls are added only while the
// dialog is being created.
Control* Find(PlatDialog* d, int id) {
    for (Control& c : d->controls) {
        if (c.def.id == id)
            return &c;
    }
    return nullptr;
}

void Fill(PlatDialog* d, int x, int y, int w, int h, uint32_t rgb) {
    // Clipped to the dialog on all four sides, so a control that reaches past the edge cannot
    // write outside the buffer.
    for (int row = y < 0 ? 0 : y; row < y + h && row < d->height; ++row) {
        for (int col = x < 0 ? 0 : x; col < x + w && col < d->width; ++col) {
            uint8_t* p = &d->pixels[((size_t)row * d->width + col) * 3];
            // Lowest byte first, which is blue, as SDL_PIXELFORMAT_BGR24 lies in memory: 0x0078D7
            // is stored as D7 78 00.
            p[0] = (uint8_t)rgb;
            p[1] = (uint8_t)(rgb >> 8);
            p[2] = (uint8_t)(rgb >> 16);
        }
    }
}

void Frame(PlatDialog* d, int x, int y, int w, int h, uint32_t rgb) {
    Fill(d, x, y, w, 1, rgb);
    Fill(d, x, y + h - 1, w, 1, rgb);
    Fill(d, x, y, 1, h, rgb);
    Fill(d, x + w - 1, y, 1, h, rgb);
}

// The last four arguments are the clip rectangle's left, top, right and bottom.
void Text(PlatDialog* d, PlatFont* f, int x, int y, uint32_t rgb, const std::string& s, int cl, int ct, int cr, int cb) {
    if (!f || s.empty())
        return;
    PlatFontDraw(f, d->pixels.data(), (unsigned)d->width, (unsigned)d->height, x, y, rgb, s.data(), (int)s.size(), cl,
                 ct, cr, cb);
}

// Lines of a text wrapped at blanks to the width (line feeds break too).
std::vector<std::string> Wrap(PlatFont* f, const std::string& s, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The test allows start to equal the size, so an empty text still passes once and gives one
    // empty line.
    while (start <= s.size()) {
        size_t end = s.find('\n', start);
        std::string para = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!para.empty() && para.back() == '\r')
            para.pop_back();
        while (!para.empty()) {
            // The font answers in characters while the string is cut in bytes. The loop takes a
            // lead byte and then its continuations, so a fit of 2 in "aé b" becomes 3 bytes and no
            // character is split.
            int fit = PlatFontFitChars(f, para.data(), (int)para.size(), width);
            size_t bytes = 0;
            for (int n = 0; bytes < para.size() && n < fit; ++n) {
                ++bytes;
                while (bytes < para.size() && ((unsigned char)para[bytes] & 0xC0) == 0x80)
                    ++bytes;
            }
            if (bytes >= para.size()) {
                lines.push_back(para);
                break;
            }
            // The search includes the byte just after the part that fits, as a blank there does
            // not need to fit itself. In "one two three" with room for 9 characters, the last
            // blank is at 7, so the line is "one two" and "three" remains.
            size_t cut = para.rfind(' ', bytes);
            // A word longer than the line is cut where the room ends. At least one byte is taken,
            // or the loop would never finish when nothing fits.
            if (cut == std::string::npos || cut == 0)
                cut = bytes ? bytes : 1;
            lines.push_back(para.substr(0, cut));
            size_t next = cut;
            while (next < para.size() && para[next] == ' ')
                ++next;
            para.erase(0, next);
        }
        // Keeps blank lines between breaks: "a\n\nb" gives "a", an empty line and "b".
        if (para.empty() && (lines.empty() || end != std::string::npos))
            lines.emplace_back();
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void Render(PlatDialog* d) {
    // The size is read afresh each time, because the buffer and the clipping in Fill both depend
    // on it.
    SDL_GetWindowSize(d->window, &d->width, &d->height);
    d->pixels.assign((size_t)d->width * d->height * 3, 0);
    Fill(d, 0, 0, d->width, d->height, FACE);
    int lineHeight = d->font ? PlatFontHeight(d->font) : FONT_PIXELS;
    // Painted in list order, so a later control covers an earlier one where they overlap.
    for (size_t i = 0; i < d->controls.size(); ++i) {
        Control& c = d->controls[i];
        if (!c.visible)
            continue;
        int x = DuX(c.def.x), y = DuY(c.def.y), w = DuX(c.def.width), h = DuY(c.def.height);
        uint32_t ink = c.enabled ? TEXT : GREY_TEXT;
        std::string label = Label(c.text);
        switch (c.def.kind) {
            case PLAT_CONTROL_STATIC: {
                int ty = y;
                for (const std::string& l : Wrap(d->font, label, w)) {
                    Text(d, d->font, x, ty, ink, l, x, y, x + w, y + h);
                    ty += lineHeight;
                }
                break;
            }
            case PLAT_CONTROL_BUTTON:
            case PLAT_CONTROL_DEFAULT_BUTTON: {
                Fill(d, x, y, w, h, 0xE1E1E1);
                Frame(d, x, y, w, h, c.def.kind == PLAT_CONTROL_DEFAULT_BUTTON ? 0x0078D7 : 0xADADAD);
                int tw = d->font ? PlatFontTextWidth(d->font, label.data(), (int)label.size()) : 0;
                Text(d, d->font, x + (w - tw) / 2, y + (h - lineHeight) / 2, ink, label, x, y, x + w, y + h);
                break;
            }
            case PLAT_CONTROL_CHECKBOX: {
                // The box is at most 13 pixels and centred in the height; the mark is a square 3
                // pixels inside it, so 7 wide in a full-sized box.
                int box = h < 13 ? h : 13;
                Fill(d, x, y + (h - box) / 2, box, box, WHITE);
                Frame(d, x, y + (h - box) / 2, box, box, 0x333333);
                if (c.checked)
                    Fill(d, x + 3, y + (h - box) / 2 + 3, box - 6, box - 6, c.enabled ? 0x333333 : GREY_TEXT);
                Text(d, d->font, x + box + 4, y + (h - lineHeight) / 2, ink, label, x, y, x + w, y + h);
                break;
            }
            case PLAT_CONTROL_EDIT:
            case PLAT_CONTROL_EDIT_READONLY: {
                bool ro = c.def.kind == PLAT_CONTROL_EDIT_READONLY;
                Fill(d, x, y, w, h, ro || !c.enabled ? FACE : WHITE);
                Frame(d, x, y, w, h, (int)i == d->focus ? 0x0078D7 : BORDER);
                PlatFont* f = ro ? d->mono : d->font;
                int lh = f ? PlatFontHeight(f) : lineHeight;
                // Uses the raw text, not the label, since "&" in an edit is an ordinary character.
                // The 6 pixels are a margin of 3 on each side.
                std::vector<std::string> lines = Wrap(f, c.text, w - 6);
                // Edits show their end (where typing goes); the report its start.
                size_t visibleLines = (size_t)((h - 4) / (lh ? lh : 1));
                size_t first = (!ro && lines.size() > visibleLines) ? lines.size() - visibleLines : 0;
                int ty = y + 2;
                for (size_t l = first; l < lines.size() && ty < y + h; ++l, ty += lh)
                    Text(d, f, x + 3, ty, ink, lines[l], x + 1, y + 1, x + w - 1, y + h - 1);
                break;
            }
        }
    }
    // Fetched for each paint, because SDL invalidates a window's surface when the window changes
    // size.
    SDL_Surface* surface = SDL_GetWindowSurface(d->window);
    if (!surface)
        return;
    // This surface borrows the buffer without a copy, so it is freed here before the next paint
    // can resize the buffer.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(d->pixels.data(), d->width, d->height, 24, d->width * 3,
                                                          SDL_PIXELFORMAT_BGR24);
    if (src) {
        SDL_BlitSurface(src, nullptr, surface, nullptr);
        SDL_FreeSurface(src);
    }
    SDL_UpdateWindowSurface(d->window);
}

// Converts units just as Render does, so the areas that react match those drawn. The first match
// in the list wins, and a static text counts as a match too; hidden and disabled controls are
// passed over.
int HitTest(PlatDialog* d, int px, int py) {
    for (size_t i = 0; i < d->controls.size(); ++i) {
        const Control& c = d->controls[i];
        int x = DuX(c.def.x), y = DuY(c.def.y), w = DuX(c.def.width), h = DuY(c.def.height);
        if (c.visible && c.enabled && px >= x && px < x + w && py >= y && py < y + h)
            return (int)i;
    }
    return -1;
}

// Runs on SDL's timer thread, so it touches no dialog and only pushes an event. It carries the
// window id instead of a pointer, so a tick still queued after the dialog has gone refers to no
// freed memory. Returning the interval keeps the timer running.
Uint32 DialogTimerProc(Uint32 interval, void* param) {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = s_dialogTimerEvent;
    e.user.windowID = (Uint32)(uintptr_t)param;
    SDL_PushEvent(&e);
    return interval;
}

// Returns true when event holds a command for the caller. A checkbox is toggled before it falls
// through to the command, so the caller already reads its new state. An edit only takes the focus.
bool Press(PlatDialog* d, int index, PlatDialogEvent* event) {
    Control& c = d->controls[(size_t)index];
    switch (c.def.kind) {
        case PLAT_CONTROL_CHECKBOX:
            c.checked = !c.checked;
            [[fallthrough]];
        case PLAT_CONTROL_BUTTON:
        case PLAT_CONTROL_DEFAULT_BUTTON:
            event->type = PLAT_DIALOG_COMMAND;
            event->id = c.def.id;
            return true;
        case PLAT_CONTROL_EDIT:
        case PLAT_CONTROL_EDIT_READONLY:
            d->focus = index;
            return false;
        default:
            return false;
    }
}

void Type(PlatDialog* d, const char* utf8) {
    if (d->focus < 0)
        return;
    Control& c = d->controls[(size_t)d->focus];
    if (c.def.kind != PLAT_CONTROL_EDIT || !c.enabled)
        return;
    std::string add(utf8);
    // The added text goes in whole or not at all: with a limit of 5 and "abcd" present, "xy" would
    // make 6 and is refused.
    if (c.limit && Utf8Length(c.text) + Utf8Length(add) > c.limit)
        return;
    c.text += add;
}

}  // namespace

// Width, height and control positions are in dialog units. The definitions are copied, so the
// caller's array need not outlive the call. Returns null without video or if the window cannot be
// made.
PlatDialog* PlatDialogCreate(const char* caption, int width, int height, const PlatDialogControl* controls,
                             unsigned count) {
    if (!PlatWindowAvailable())
        return nullptr;
    if (s_dialogTimerEvent == (Uint32)-1)
        s_dialogTimerEvent = SDL_RegisterEvents(1);
    auto* d = new PlatDialog();
    d->window = SDL_CreateWindow(caption ? caption : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, DuX(width),
                                 DuY(height), SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!d->window) {
        delete d;
        return nullptr;
    }
    PlatWindowApplyIcon(d->window);
    d->font = PlatFontOpen(FONT_PIXELS, false, false);
    d->mono = PlatFontOpenMono(MONO_PIXELS);
    for (unsigned i = 0; i < count; ++i) {
        Control c;
        c.def = controls[i];
        d->controls.push_back(c);
    }
    SDL_RaiseWindow(d->window);
    // SDL sends SDL_TEXTINPUT only while text input is on, and Type gets its characters from those
    // events.
    SDL_StartTextInput();
    Render(d);
    return d;
}

void PlatDialogDestroy(PlatDialog* dialog) {
    if (!dialog)
        return;
    // The timer goes first, so that no new ticks are pushed for a window about to be destroyed.
    PlatDialogKillTimer(dialog);
    SDL_StopTextInput();
    PlatFontClose(dialog->font);
    PlatFontClose(dialog->mono);
    PlatWindowSeenForget(dialog->window);
    SDL_DestroyWindow(dialog->window);
    delete dialog;
}

void PlatDialogSetText(PlatDialog* dialog, int id, const char* utf8) {
    if (Control* c = Find(dialog, id)) {
        c->text = utf8 ? utf8 : "";
        Render(dialog);
    }
}

// Returns the bytes copied without the terminator. An unknown id gives an empty string; with no
// room at all, dest is not touched.
size_t PlatDialogGetText(PlatDialog* dialog, int id, char* dest, size_t bytes) {
    Control* c = Find(dialog, id);
    if (!bytes)
        return 0;
    size_t n = c ? c->text.size() : 0;
    // Shortens at a character boundary: "aé" is 61 C3 A9, so 3 bytes of room leave n at 2, which
    // points at A9, and it steps back to 1 and copies "a".
    if (n >= bytes) {
        n = bytes - 1;
        while (n && ((unsigned char)c->text[n] & 0xC0) == 0x80)
            --n;
    }
    if (n)
        memcpy(dest, c->text.data(), n);
    dest[n] = 0;
    return n;
}

void PlatDialogShowControl(PlatDialog* dialog, int id, bool show) {
    if (Control* c = Find(dialog, id)) {
        c->visible = show;
        Render(dialog);
    }
}

bool PlatDialogControlVisible(PlatDialog* dialog, int id) {
    Control* c = Find(dialog, id);
    return c && c->visible;
}

void PlatDialogEnableControl(PlatDialog* dialog, int id, bool enable) {
    if (Control* c = Find(dialog, id)) {
        c->enabled = enable;
        Render(dialog);
    }
}

void PlatDialogSetCheck(PlatDialog* dialog, int id, bool checked) {
    if (Control* c = Find(dialog, id)) {
        c->checked = checked;
        Render(dialog);
    }
}

bool PlatDialogGetCheck(PlatDialog* dialog, int id) {
    Control* c = Find(dialog, id);
    return c && c->checked;
}

void PlatDialogSetLimit(PlatDialog* dialog, int id, unsigned chars) {
    // Only Type looks at the limit: text already there is not shortened, and PlatDialogSetText may
    // exceed it.
    if (Control* c = Find(dialog, id))
        c->limit = chars;
}

// An id that is not found leaves the focus where it was.
void PlatDialogSetFocus(PlatDialog* dialog, int id) {
    for (size_t i = 0; i < dialog->controls.size(); ++i) {
        if (dialog->controls[i].def.id == id)
            dialog->focus = (int)i;
    }
    Render(dialog);
}

void PlatDialogGetRect(PlatDialog* dialog, int* x, int* y, int* width, int* height) {
    SDL_GetWindowPosition(dialog->window, x, y);
    SDL_GetWindowSize(dialog->window, width, height);
}

// In screen pixels, unlike the dialog units that PlatDialogCreate takes.
void PlatDialogSetRect(PlatDialog* dialog, int x, int y, int width, int height) {
    SDL_SetWindowSize(dialog->window, width, height);
    SDL_SetWindowPosition(dialog->window, x, y);
    Render(dialog);
}

void PlatDialogControlRect(PlatDialog* dialog, int id, int* x, int* y, int* width, int* height) {
    // The result is in pixels from the corner of the client area, as Render places the control; an
    // unknown id gives zeros.
    Control* c = Find(dialog, id);
    *x = c ? DuX(c->def.x) : 0;
    *y = c ? DuY(c->def.y) : 0;
    *width = c ? DuX(c->def.width) : 0;
    *height = c ? DuY(c->def.height) : 0;
}

void PlatDialogSetTimer(PlatDialog* dialog, unsigned ms) {
    // One timer per dialog, so the old one is removed first. Zero becomes 1 because
    // DialogTimerProc returns its interval, and a returned 0 would end the timer after one tick.
    PlatDialogKillTimer(dialog);
    dialog->timer = SDL_AddTimer(ms ? ms : 1, DialogTimerProc, (void*)(uintptr_t)SDL_GetWindowID(dialog->window));
}

// A tick already in the queue is not taken back, so PlatDialogNextEvent can still report one after
// this.
void PlatDialogKillTimer(PlatDialog* dialog) {
    if (dialog->timer) {
        SDL_RemoveTimer(dialog->timer);
        dialog->timer = 0;
    }
}

void PlatDialogOwnDeviceWindow(PlatDialog* dialog) {
    if (!dialog)
        return;
    if (PlatWindow* device = PlatDevWindowFirst()) {
        SDL_SetWindowModalFor(dialog->window, PlatWindowSdl(device));
        // A topmost device window could cover the dialog, so it is hidden; nothing here shows it
        // again.
        if (device->topmost) {
            SDL_HideWindow(PlatWindowSdl(device));
            SDL_RaiseWindow(dialog->window);
        }
        SDL_SetWindowGrab(PlatWindowSdl(device), SDL_FALSE);
    }
    // Done even without a device window: the dialog needs a free, visible pointer, whatever mode
    // the program left it in.
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_ShowCursor(SDL_ENABLE);
}

bool PlatDevWindowRaiseFirst() {
    PlatWindow* device = PlatDevWindowFirst();
    if (!device)
        return false;
    SDL_Window* window = PlatWindowSdl(device);
    // A minimised window has to be restored first, as raising alone does not bring it back.
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(window);
    SDL_RaiseWindow(window);
    return true;
}

uint32_t PlatDialogWindowId(PlatDialog* dialog) {
    return SDL_GetWindowID(dialog->window);
}

// A negative waitMs waits without end, 0 only looks at what is queued, and a positive one limits
// the whole call. False means the time ran out. Events for other windows are taken from the queue
// and not put back.
bool PlatDialogNextEvent(PlatDialog* dialog, PlatDialogEvent* event, int waitMs) {
    event->type = PLAT_DIALOG_NONE;
    event->id = 0;
    Uint32 self = SDL_GetWindowID(dialog->window);
    Uint32 start = SDL_GetTicks();
    for (;;) {
        SDL_Event e;
        // Reckoned anew on each pass, so events that return nothing do not lengthen the wait:
        // after 30 of 100 ms, 70 are left.
        int left = waitMs < 0 ? -1 : waitMs - (int)(SDL_GetTicks() - start);
        // When the time is up, events already queued are still worked off; the call ends once the
        // queue is empty.
        if (waitMs >= 0 && left <= 0) {
            if (!SDL_PollEvent(&e))
                return false;
        } else if (!(left < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, left))) {
            if (waitMs >= 0)
                return false;
            continue;
        }
        // Tested outside the switch because the type is only known at run time and cannot be a
        // case label.
        if (e.type == s_dialogTimerEvent) {
            if (e.user.windowID != self)
                continue;
            event->type = PLAT_DIALOG_TIMER;
            return true;
        }
        switch (e.type) {
            case SDL_QUIT:
                event->type = PLAT_DIALOG_CLOSE;
                return true;
            case SDL_WINDOWEVENT:
                if (e.window.windowID != self)
                    break;
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    event->type = PLAT_DIALOG_CLOSE;
                    return true;
                }
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    Render(dialog);
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.windowID == self && e.button.button == SDL_BUTTON_LEFT) {
                    int hit = HitTest(dialog, e.button.x, e.button.y);
                    bool pressed = hit >= 0 && Press(dialog, hit, event);
                    // Painted before returning, so a checkbox shows its new state while the caller
                    // handles the command.
                    Render(dialog);
                    if (pressed)
                        return true;
                }
                break;
            case SDL_TEXTINPUT:
                if (e.text.windowID == self) {
                    Type(dialog, e.text.text);
                    Render(dialog);
                }
                break;
            case SDL_KEYDOWN: {
                if (e.key.windowID != self)
                    break;
                SDL_Keycode k = e.key.keysym.sym;
                Control* focused = dialog->focus >= 0 ? &dialog->controls[(size_t)dialog->focus] : nullptr;
                bool editing = focused && focused->def.kind == PLAT_CONTROL_EDIT && focused->enabled;
                if (k == SDLK_ESCAPE) {
                    event->type = PLAT_DIALOG_CLOSE;
                    return true;
                }
                if (k == SDLK_BACKSPACE && editing && !focused->text.empty()) {
                    std::string& t = focused->text;
                    // Finds the start of the last character: in "aé" it steps from A9 back to C3
                    // and leaves "a". For "ab\r\n" it goes back over both bytes of the break and
                    // leaves "ab".
                    size_t n = t.size() - 1;
                    while (n && ((unsigned char)t[n] & 0xC0) == 0x80)
                        --n;
                    // A line break is one key press.
                    if (n && t[n] == '\n' && t[n - 1] == '\r')
                        --n;
                    t.erase(n);
                    Render(dialog);
                } else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && editing) {
                    // Goes through Type like other text, so a line break counts as two characters
                    // against the limit.
                    Type(dialog, "\r\n");
                    Render(dialog);
                } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
                    // Outside an edit, Enter stands for the first default button that is visible
                    // and enabled; without one the key does nothing.
                    for (size_t i = 0; i < dialog->controls.size(); ++i) {
                        const Control& c = dialog->controls[i];
                        if (c.def.kind == PLAT_CONTROL_DEFAULT_BUTTON && c.visible && c.enabled) {
                            event->type = PLAT_DIALOG_COMMAND;
                            event->id = c.def.id;
                            return true;
                        }
                    }
                }
                break;
            }
            default:
                break;
        }
    }
}

// Blocks until the box is closed or its button is pressed. If the dialog cannot be created, it
// returns without showing anything.
void PlatMessageBox(const char* caption, const char* text) {
    const PlatDialogControl controls[] = {
        {1000, PLAT_CONTROL_STATIC, 10, 8, 230, 32},
        {1, PLAT_CONTROL_DEFAULT_BUTTON, 95, 46, 60, 14},
    };
    PlatDialog* box = PlatDialogCreate(caption, 250, 68, controls, 2);
    if (!box)
        return;
    PlatDialogSetText(box, 1000, text);
    PlatDialogSetText(box, 1, "OK");
    PlatDialogEvent e;
    // With an endless wait the call does not return false, so the break is the way out of this
    // loop.
    while (PlatDialogNextEvent(box, &e, -1)) {
        if (e.type == PLAT_DIALOG_CLOSE || (e.type == PLAT_DIALOG_COMMAND && e.id == 1))
            break;
    }
    PlatDialogDestroy(box);
}
