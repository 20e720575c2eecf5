// The recording device window: Win32's window rules kept in memory.
#include "platform/window/platdevwinrec.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>

#include "platform/window/platwindowint.h"

namespace {

struct RecWindow {
    std::string name;
    PlatWndProc proc;
    void* user = nullptr;
    PlatDevWinRecWindow state;
};

PlatDevWinRecProfile s_profile = PlatDevWinRecDefaultProfile();
// Being a key here is what makes a handle valid: handles are looked up, not dereferenced, so a
// destroyed or foreign one is simply not found. Map nodes stay put, so a RecWindow pointer
// survives other windows being created.
std::map<PlatWindow*, RecWindow> s_windows;
std::set<PlatCursor*> s_cursors;
std::vector<std::string> s_log;
// Numbers windows and cursors from one sequence: a window and then a cursor are w1 and c2.
uint32_t s_counter;
PlatCursor* s_current;
PlatWindow* s_clip;
uint32_t s_quitPosts;

// An entry longer than 255 characters is cut off, not split.
void Log(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_log.emplace_back(line);
}

RecWindow* Find(PlatWindow* window) {
    auto it = s_windows.find(window);
    return it == s_windows.end() ? nullptr : &it->second;
}

const char* NameOf(PlatWindow* window) {
    RecWindow* rec = Find(window);
    return rec ? rec->name.c_str() : "null";
}

// Membership is tested before the number is read, so a cursor already destroyed logs as "null" and
// its memory is not touched.
std::string NameOf(PlatCursor* cursor) {
    return cursor && s_cursors.count(cursor) ? "c" + std::to_string(cursor->number) : "null";
}

// The client rectangle is derived on each call from the outer one, the style and the profile's
// current insets. A frameless window's client area is its whole outer rectangle.
PlatRect Client(const RecWindow& rec) {
    PlatRect r = rec.state.outer;
    if (rec.state.style & PLAT_STYLE_FRAME) {
        r.left += s_profile.insets.left;
        r.top += s_profile.insets.top;
        r.right -= s_profile.insets.right;
        r.bottom -= s_profile.insets.bottom;
    }
    return r;
}

// The 16-bit casts keep a negative low word from spilling its sign into the high one: Pack(-8, 31)
// gives 0x001FFFF8.
int64_t Pack(int32_t low, int32_t high) {
    return (int64_t)(((uint32_t)(uint16_t)high << 16) | (uint16_t)low);
}

// What a change of the outer rectangle tells the procedure.
void SendMoveAndSize(PlatWindow* window, const PlatRect& oldClient) {
    RecWindow* rec = Find(window);
    if (!rec)
        return;
    // Compares client rectangles, not outer ones, and sends the move before the size. A change
    // that leaves the client area alone sends nothing.
    PlatRect now = Client(*rec);
    if (now.left != oldClient.left || now.top != oldClient.top)
        rec->proc(window, PLAT_MSG_MOVE, 0, Pack(now.left, now.top));
    // The procedure may have destroyed the window while handling the move, so it is looked up
    // again before the size message.
    rec = Find(window);
    if (rec && (now.right - now.left != oldClient.right - oldClient.left ||
                now.bottom - now.top != oldClient.bottom - oldClient.top))
        rec->proc(window, PLAT_MSG_SIZE, PLAT_SIZE_RESTORED, Pack(now.right - now.left, now.bottom - now.top));
}

// Area in common, computed in 64 bits so that large coordinates do not overflow. Rectangles that
// only share an edge give 0.
int64_t Overlap(const PlatRect& a, const PlatRect& b) {
    int64_t w = (int64_t)std::min(a.right, b.right) - std::max(a.left, b.left);
    int64_t h = (int64_t)std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared length of the gap between the rectangles, 0 when they touch or overlap. The square is
// enough because the results are only compared: a left edge at 1100 against a right edge at 1024
// gives dx = 76.
int64_t Distance(const PlatRect& a, const PlatRect& b) {
    int64_t dx = std::max<int64_t>({0, (int64_t)b.left - a.right, (int64_t)a.left - b.right});
    int64_t dy = std::max<int64_t>({0, (int64_t)b.top - a.bottom, (int64_t)a.top - b.bottom});
    return dx * dx + dy * dy;
}

PlatWindow* Create(const char* titleUtf8, const PlatRect* outer, PlatWndProc proc, void* createValue) {
    if (s_profile.createFails || !proc || !outer) {
        Log("create(%s) -> failed", titleUtf8 ? titleUtf8 : "");
        return nullptr;
    }
    // The handle: a window of no window system.
    auto* window = new PlatWindow{};
    RecWindow& rec = s_windows[window];
    rec.name = "w" + std::to_string(++s_counter);
    rec.proc = proc;
    rec.state.title = titleUtf8 ? titleUtf8 : "";
    rec.state.style = PLAT_STYLE_FRAME;
    rec.state.outer = *outer;
    Log("create(%s, %d, %d, %d, %d) -> %s", rec.state.title.c_str(), outer->left, outer->top, outer->right,
        outer->bottom, rec.name.c_str());
    // The window is fully registered before this call, so the procedure can already store its user
    // value or ask for rectangles. Its answer is ignored and cannot refuse the creation.
    proc(window, PLAT_MSG_CREATE, 0, (int64_t)(intptr_t)createValue);
    return window;
}

void Destroy(PlatWindow* window) {
    RecWindow* rec = Find(window);
    Log("destroy(%s)", NameOf(window));
    if (!rec)
        return;
    PlatWndProc proc = rec->proc;
    // The window is still registered here, so the procedure can reach its user value one last
    // time. The entry and the handle go only afterwards.
    proc(window, PLAT_MSG_DESTROY, 0, 0);
    if (s_clip == window)
        s_clip = nullptr;
    s_windows.erase(window);
    delete window;
}

bool Exists(PlatWindow* window) {
    return Find(window) != nullptr;
}

void SetUser(PlatWindow* window, void* value) {
    if (RecWindow* rec = Find(window))
        rec->user = value;
}

void* GetUser(PlatWindow* window) {
    RecWindow* rec = Find(window);
    return rec ? rec->user : nullptr;
}

intptr_t Send(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    RecWindow* rec = Find(window);
    return rec ? rec->proc(window, message, wParam, lParam) : 0;
}

void SetCursorNow(PlatCursor* cursor) {
    s_current = cursor && s_cursors.count(cursor) ? cursor : nullptr;
}

// Meant to be called from a window procedure for messages it does not handle itself. The key-menu
// command goes back into that same procedure, whose answer is returned.
intptr_t DefProc(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    RecWindow* rec = Find(window);
    if (!rec)
        return 0;
    switch (message) {
    case PLAT_MSG_SYSKEYDOWN:
        // Alt+Enter: Enter's scan code, neither extended nor repeated.
        if ((lParam >> 16 & 0xFF) == 0x1C && !(lParam & (1 << 24)) && !(lParam & (1 << 30)))
            return rec->proc(window, PLAT_MSG_SYSCOMMAND, PLAT_SC_KEYMENU, '\r');
        return 0;
    case PLAT_MSG_SETCURSOR:
        // Uses SetCursorNow rather than SetCursor, so cursor changes made by the default handling
        // leave no line in the log.
        SetCursorNow(rec->state.classCursor);
        return 1;
    default:
        (void)wParam;
        return 0;
    }
}

void SetStyle(PlatWindow* window, uint32_t style) {
    RecWindow* rec = Find(window);
    Log("setStyle(%s, 0x%x)", NameOf(window), style);
    if (!rec)
        return;
    // Must be taken before the style changes, since Client depends on it. The outer rectangle is
    // then rebuilt around the same client area: with a left inset of 8, a client left of 100 gives
    // an outer left of 92 with a frame and 100 without. No message is sent.
    PlatRect client = Client(*rec);
    rec->state.style = style;
    if (style & PLAT_STYLE_FRAME) {
        client.left -= s_profile.insets.left;
        client.top -= s_profile.insets.top;
        client.right += s_profile.insets.right;
        client.bottom += s_profile.insets.bottom;
    }
    rec->state.outer = client;
}

void Show(PlatWindow* window, bool show) {
    Log("show(%s, %d)", NameOf(window), show);
    if (RecWindow* rec = Find(window))
        rec->state.visible = show;
}

bool IsVisible(PlatWindow* window) {
    RecWindow* rec = Find(window);
    return rec && rec->state.visible;
}

bool IsMinimized(PlatWindow* window) {
    RecWindow* rec = Find(window);
    return rec && rec->state.minimized;
}

void Restore(PlatWindow* window) {
    Log("restore(%s)", NameOf(window));
    if (RecWindow* rec = Find(window))
        rec->state.minimized = false;
}

void Move(PlatWindow* window, const PlatRect* outer) {
    // Logs width and height after the position, whereas create logs the right and bottom edges.
    Log("move(%s, %d, %d, %d, %d)", NameOf(window), outer->left, outer->top, outer->right - outer->left,
        outer->bottom - outer->top);
    RecWindow* rec = Find(window);
    if (!rec)
        return;
    // The old client area has to be read before the new rectangle is stored, or SendMoveAndSize
    // would find no difference and stay silent.
    PlatRect old = Client(*rec);
    rec->state.outer = *outer;
    SendMoveAndSize(window, old);
}

void GetRects(PlatWindow* window, PlatRect* outer, PlatRect* client) {
    RecWindow* rec = Find(window);
    PlatRect none = {};
    if (outer)
        *outer = rec ? rec->state.outer : none;
    if (client)
        *client = rec ? Client(*rec) : none;
}

void SetTitle(PlatWindow* window, const char* titleUtf8) {
    Log("setTitle(%s, %s)", NameOf(window), titleUtf8);
    if (RecWindow* rec = Find(window))
        rec->state.title = titleUtf8;
}

// Answers a 1-based monitor number, so 0 is left to mean an unknown window or a profile without
// monitors.
uint32_t MonitorFromWindow(PlatWindow* window) {
    RecWindow* rec = Find(window);
    if (!rec || s_profile.monitors.empty())
        return 0;
    const PlatRect& outer = rec->state.outer;
    uint32_t best = 0;
    int64_t bestOverlap = 0, bestDistance = INT64_MAX;
    for (uint32_t i = 0; i < s_profile.monitors.size(); ++i) {
        const PlatRect& rect = s_profile.monitors[i].rect;
        int64_t overlap = Overlap(outer, rect), distance = Distance(outer, rect);
        // The largest overlap wins; distance counts only while no monitor overlaps at all. Ties
        // keep the earlier monitor. A window from x = 900 to 1300 over monitors split at 1024 has
        // 124 columns on the first and 276 on the second, so the answer is 2.
        if (overlap > bestOverlap || (!bestOverlap && !overlap && distance < bestDistance)) {
            best = i;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best + 1;
}

// On false, neither output is written.
bool MonitorInfo(uint32_t monitor, PlatRect* rect, PlatRect* work) {
    if (!monitor || monitor > s_profile.monitors.size())
        return false;
    *rect = s_profile.monitors[monitor - 1].rect;
    *work = s_profile.monitors[monitor - 1].work;
    return true;
}

// The first monitor of the profile counts as the primary one; with no monitors the area is all
// zeros.
void WorkArea(PlatRect* work) {
    *work = s_profile.monitors.empty() ? PlatRect{} : s_profile.monitors[0].work;
}

PlatCursor* CursorCreate(const void* colour, uint32_t bitsPerPixel, const uint8_t* andMask, int hotX, int hotY) {
    auto* cursor = new PlatCursor{};
    cursor->number = ++s_counter;
    PlatCursorPixels(colour, bitsPerPixel, andMask, cursor->argb);
    cursor->hotX = hotX;
    cursor->hotY = hotY;
    // Must come before the log line, because NameOf names only registered cursors.
    s_cursors.insert(cursor);
    Log("cursorCreate(%u, %d, %d) -> %s", bitsPerPixel, hotX, hotY, NameOf(cursor).c_str());
    return cursor;
}

void CursorDestroy(PlatCursor* cursor) {
    // Logged before the erase, while the cursor still has a name.
    Log("cursorDestroy(%s)", NameOf(cursor).c_str());
    // Erasing nothing means the cursor is null, unknown or already destroyed, which also prevents
    // a second delete. Past this point every window using it as class cursor, and the current
    // cursor, must drop the pointer before it is freed.
    if (!s_cursors.erase(cursor))
        return;
    for (auto& entry : s_windows) {
        if (entry.second.state.classCursor == cursor)
            entry.second.state.classCursor = nullptr;
    }
    if (s_current == cursor)
        s_current = nullptr;
    delete cursor;
}

void SetClassCursor(PlatWindow* window, PlatCursor* cursor) {
    Log("setClassCursor(%s, %s)", NameOf(window), NameOf(cursor).c_str());
    if (RecWindow* rec = Find(window))
        rec->state.classCursor = cursor && s_cursors.count(cursor) ? cursor : nullptr;
}

void SetCursor(PlatCursor* cursor) {
    Log("setCursor(%s)", NameOf(cursor).c_str());
    SetCursorNow(cursor);
}

// Only the window is remembered; null or an unknown window releases the clip.
void ClipCursor(PlatWindow* window) {
    Log("clipCursor(%s)", NameOf(window));
    s_clip = Find(window) ? window : nullptr;
}

// Counts the request and queues no message, so a test reads it through PlatDevWinRecQuitPosts.
void PostQuit() {
    Log("postQuit()");
    ++s_quitPosts;
}

// The entries share this file's static state, so all users of the table see the same windows,
// cursors and log.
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

const PlatDevWindowApi* PlatDevWinRecApi() {
    return &s_api;
}

// One 1024 x 768 monitor whose work area stops 40 pixels short of the bottom. It also initialises
// s_profile, so it must not read the other statics.
PlatDevWinRecProfile PlatDevWinRecDefaultProfile() {
    PlatDevWinRecProfile profile;
    profile.monitors.push_back({{0, 0, 1024, 768}, {0, 0, 1024, 728}});
    return profile;
}

// Takes effect at once, also for windows that already exist: their outer rectangles stay, and
// their client areas follow the new insets.
void PlatDevWinRecSetProfile(const PlatDevWinRecProfile& profile) {
    s_profile = profile;
}

// Hands out a copy of the state, so later changes to the window do not show in it. out is
// untouched when the window is unknown.
bool PlatDevWinRecGet(PlatWindow* window, PlatDevWinRecWindow* out) {
    RecWindow* rec = Find(window);
    if (rec)
        *out = rec->state;
    return rec != nullptr;
}

// Sets the state directly, with no log line and no message to the procedure.
void PlatDevWinRecSetMinimized(PlatWindow* window, bool minimized) {
    if (RecWindow* rec = Find(window))
        rec->state.minimized = minimized;
}

bool PlatDevWinRecCursorGet(PlatCursor* cursor, PlatDevWinRecCursor* out) {
    if (!cursor || !s_cursors.count(cursor))
        return false;
    out->argb.assign(cursor->argb, cursor->argb + PLAT_CURSOR_SIZE * PLAT_CURSOR_SIZE);
    out->hotX = cursor->hotX;
    out->hotY = cursor->hotY;
    out->number = cursor->number;
    return true;
}

PlatCursor* PlatDevWinRecCurrentCursor() {
    return s_current;
}

PlatWindow* PlatDevWinRecClip() {
    return s_clip;
}

uint32_t PlatDevWinRecQuitPosts() {
    return s_quitPosts;
}

// A reference to the live log: later calls add to it and clearing empties it, so copy it to
// compare before and after.
const std::vector<std::string>& PlatDevWinRecLog() {
    return s_log;
}

void PlatDevWinRecClearLog() {
    s_log.clear();
}

uint32_t PlatDevWinRecLiveObjects() {
    return (uint32_t)(s_windows.size() + s_cursors.size());
}

// Names whatever a test left behind on the standard error stream, then frees it without sending
// PLAT_MSG_DESTROY. The names must be printed before the deletes, as a cursor's name is read from
// the cursor itself.
void PlatDevWinRecReset() {
    if (PlatDevWinRecLiveObjects()) {
        fprintf(stderr, "recording window: %u objects left:", PlatDevWinRecLiveObjects());
        for (auto& entry : s_windows)
            fprintf(stderr, " %s", entry.second.name.c_str());
        for (PlatCursor* cursor : s_cursors)
            fprintf(stderr, " %s", NameOf(cursor).c_str());
        fprintf(stderr, "\n");
    }
    for (auto& entry : s_windows)
        delete entry.first;
    s_windows.clear();
    for (PlatCursor* cursor : s_cursors)
        delete cursor;
    s_cursors.clear();
    s_log.clear();
    // Restarting the numbers makes the next object 1 again, so expected logs do not depend on
    // which tests ran earlier.
    s_counter = 0;
    s_current = nullptr;
    s_clip = nullptr;
    s_quitPosts = 0;
    s_profile = PlatDevWinRecDefaultProfile();
}
