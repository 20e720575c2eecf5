// The device window: its creation, its placement for the device's mode on
// the right monitor, its moves, the desktop's display mode and work area, and
// its window procedure, which reports moves and sizes as metrics, answers the
// system commands for full screen, and passes every message of a shown
// window to the input queue.
#include <algorithm>

#include "base/os/ime/ctf.h"
#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "base/os/oswindow.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

// Keeps the device window, the context's metrics and the display in step. DxWindowCreate makes the
// window and measures its frame; DxWindowPlace turns mode and metrics into a back buffer rectangle
// and writes it back to the metrics; DxWindowMove then applies those metrics to the window. In the
// other direction, DxDeviceWndProc hands each message to Handle, which stores moves and sizes as
// metrics unless s_updating is set, and then offers it to the input queue. Metrics hold the client
// area, so the frame is added when the window is moved.
constexpr uint32_t COMPAT_OWN_CURSOR = 0x2;
constexpr uint32_t DX_KEYMENU_ENTER = '\r';
constexpr intptr_t DX_HIT_CLIENT = 1;
// The Tab key's set-1 scan code.
constexpr uint64_t DX_SCAN_TAB = 0x0F;

int32_t Width(const PlatRect& r) {
    return r.right - r.left;
}

int32_t Height(const PlatRect& r) {
    return r.bottom - r.top;
}

// The result is signed because window positions may be negative: a low word of 0xFFF0 gives -16.
// Callers that want a size cast it back to unsigned.
int16_t LowWord(int64_t v) {
    return (int16_t)(uint16_t)(v & 0xFFFF);
}

int16_t HighWord(int64_t v) {
    return (int16_t)(uint16_t)(v >> 16 & 0xFFFF);
}

void SetMode(DxContext* context, uint32_t mode) {
    context->upcalls.deviceSetMode(context->deviceIndex, mode, 0);
}

// Maximising asks for full screen; a device that cannot show it comes back.
void Maximize(DxContext* context, PlatWindow* window) {
    const PlatDevWindowApi& win = DxWindowApi();
    if (win.isMinimized(window))
        win.restore(window);
    // Kept so that a failed reset can be undone: the old mode is set again and the device reset a
    // second time.
    uint32_t previous = context->devMode;
    SetMode(context, DX_MODE_FULLSCREEN);
    if (!DxDeviceUpdate(context, DX_CHANGE_RESET)) {
        SetMode(context, previous);
        DxDeviceUpdate(context, DX_CHANGE_RESET);
    }
}

// Alt+Enter switches between windowed and full screen. A display that
// refuses the full-screen refresh rate is asked again with its own; one that
// refuses full screen altogether leaves the window as it was.
void ToggleFullScreen(DxContext* context) {
    uint32_t previous = context->devMode;
    // In other modes, such as hidden, the key does nothing.
    if (previous != DX_MODE_WINDOWED && previous != DX_MODE_FULLSCREEN)
        return;
    uint32_t next = previous == DX_MODE_WINDOWED ? DX_MODE_FULLSCREEN : DX_MODE_WINDOWED;
    SetMode(context, next);
    if (DxDeviceUpdate(context, DX_CHANGE_RESET))
        return;
    // When leaving full screen fails, the device goes back to it at once; the refresh rate retry
    // below serves the opposite direction.
    if (previous == DX_MODE_FULLSCREEN) {
        SetMode(context, DX_MODE_FULLSCREEN);
        DxDeviceUpdate(context, DX_CHANGE_RESET);
        return;
    }
    const DdiUpcalls& up = context->upcalls;
    // The rate is saved before it is zeroed for the second attempt. It is put back if that attempt
    // fails too, whereas after a success the zero stays.
    uint32_t refresh = DxMetricOr(context, DX_METRIC_REFRESH, 0);
    up.deviceSetMetric(context->deviceIndex, DX_MODE_FULLSCREEN, DX_METRIC_REFRESH, 0, 0);
    if (DxDeviceUpdate(context, DX_CHANGE_RESET))
        return;
    up.deviceSetMetric(context->deviceIndex, DX_MODE_FULLSCREEN, DX_METRIC_REFRESH, refresh, 0);
    SetMode(context, previous);
    DxDeviceUpdate(context, DX_CHANGE_RESET);
}

// The back end's own handling of a message; false when the message is not
// to go on to the system's default handling, with the answer in *result.
bool Handle(DxContext* context, PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam,
            intptr_t* result) {
    const PlatDevWindowApi& win = DxWindowApi();
    switch (message) {
    case PLAT_MSG_CREATE:
        win.setUser(window, context);
        DxDesktopModeRefresh(context);
        return true;
    case PLAT_MSG_DESTROY:
        // A window already hidden is not in the count, so destroying it must not lower it.
        if (context->devMode != DX_MODE_HIDDEN) {
            // The last shown window ends the program (its priority stays the
            // system's own here).
            if (!--s_shownWindows)
                win.postQuit();
            // DxDeviceWndProc looks at the mode again after Handle returns, so the destroy message
            // itself no longer reaches the input queue.
            context->devMode = DX_MODE_HIDDEN;
        }
        ImeShutdown(window);
        context->devWindow = nullptr;
        context->monitor = 0;
        win.clipCursor(nullptr);
        return true;
    case PLAT_MSG_MOVE:
        if (s_updating || win.isMinimized(window))
            return true;
        // The position is sign-extended before it is stored: a window 16 pixels left of the origin
        // arrives as 0xFFF0 and is kept as 0xFFFFFFF0, which DxWindowPlace casts back to -16.
        DxMetricSet(context, DX_METRIC_X, (uint32_t)(int32_t)LowWord(lParam), 1);
        DxMetricSet(context, DX_METRIC_Y, (uint32_t)(int32_t)HighWord(lParam), 1);
        // On another monitor the picture is made anew for it.
        if (context->devMode == DX_MODE_WINDOWED && win.monitorFromWindow(window) != context->monitor)
            DxMetricSet(context, DX_METRIC_WIDTH, DxMetricOr(context, DX_METRIC_WIDTH, context->backBufferDesc.width),
                        1);
        return true;
    case PLAT_MSG_SIZE:
        // Full screen sizes, which DxWindowMove sends as maximised, stop here too, so they do not
        // write back the metrics they came from.
        if (wParam == PLAT_SIZE_MINIMIZED || wParam == PLAT_SIZE_MAXIMIZED || s_updating)
            return true;
        // Sizes are unsigned, unlike positions: 40000 must not turn into a negative number.
        DxMetricSet(context, DX_METRIC_WIDTH, (uint16_t)LowWord(lParam), 1);
        DxMetricSet(context, DX_METRIC_HEIGHT, (uint16_t)HighWord(lParam), 1);
        return true;
    // Withheld from the default handling, which would destroy the window; the message still goes
    // to the input queue if the window is shown.
    case PLAT_MSG_CLOSE:
        *result = 0;
        return false;
    case PLAT_MSG_ERASEBKGND:
        *result = 1;
        return false;
    // The cursor is confined to the window while the program is active in full screen; losing
    // activation, or any other mode, releases it.
    case PLAT_MSG_ACTIVATEAPP:
        // The desktop's sticky keys are the system's own here.
        win.clipCursor(wParam && context->devMode == DX_MODE_FULLSCREEN ? window : nullptr);
        return true;
    case PLAT_MSG_SETCURSOR:
        // For adapters with this flag the default handling, which would set the cursor itself, is
        // skipped.
        if (context->adapter.compatFlags & COMPAT_OWN_CURSOR) {
            *result = 0;
            return false;
        }
        return true;
    case PLAT_MSG_DISPLAYCHANGE:
        if (context->devMode == DX_MODE_WINDOWED) {
            // During an update the change is noted in deferredChanges, so that DxDeviceUpdate is
            // not entered again from within itself.
            if (s_updating)
                context->deferredChanges = DX_CHANGE_DISPLAY;
            else
                DxDeviceUpdate(context, DX_CHANGE_DISPLAY);
        } else if (context->devMode == DX_MODE_FULLSCREEN) {
            DxDesktopModeRefresh(context);
        }
        return true;
    case PLAT_MSG_NCHITTEST:
        // In full screen every point counts as client area, so no border or caption can be
        // grabbed.
        if (context->devMode != DX_MODE_FULLSCREEN)
            return true;
        *result = DX_HIT_CLIENT;
        return false;
    case PLAT_MSG_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so 0xF032 has to be
        // compared as 0xF030.
        switch (wParam & 0xFFF0) {
        case PLAT_SC_MAXIMIZE:
            Maximize(context, window);
            break;
        case PLAT_SC_KEYMENU:
            // Other menu keys fall through to the same zero answer, so the default handling does
            // not enter its menu loop for them.
            if (lParam == DX_KEYMENU_ENTER)
                ToggleFullScreen(context);
            break;
        default:
            return true;
        }
        *result = 0;
        return false;
    case PLAT_MSG_KEYDOWN:
        // Tab and Shift+Tab walk the overlay's graphs while it shows.
        if (DxPerfHudShows(context->perfHud) && ((uint64_t)lParam >> 16 & 0x1FF) == DX_SCAN_TAB)
            DxPerfHudCycle(context->perfHud, OsShiftIsDown(KEY_SHIFT));
        return true;
    case PLAT_MSG_CHAR:
        // The overlay sees the character first, but the message goes on to the queue all the same.
        if (DxPerfHudShows(context->perfHud))
            DxPerfHudKey(context->perfHud, (uint32_t)wParam);
        return true;
    case PLAT_MSG_MOUSEMOVE:
        if (context->cursorIcon)
            win.setCursor(context->cursorIcon);
        return true;
    default:
        return true;
    }
}

}  // namespace

const PlatDevWindowApi& DxWindowApi() {
    return *PlatDevWindowGetApi();
}

// Returns 0 when the window cannot be made, with devWindow and the input method left untouched,
// and 1 otherwise.
uint32_t DxWindowCreate(DxContext* context) {
    const PlatDevWindowApi& win = DxWindowApi();
    // The class cursor is none (no cursor over the window) until a cursor
    // texture is set; another program's window and the icon are not this
    // system's concern.
    win.workArea(&context->workArea);
    PlatRect first = context->workArea;
    PlatWindow* window =
        win.create(context->upcalls.deviceGetTitle(context->deviceIndex), &first, DxDeviceWndProc, context);
    if (!window)
        return 0;
    context->devWindow = window;
    ImeInitialize();
    ImeAttachWindow(window);
    PlatRect outer, client;
    win.getRects(window, &outer, &client);
    // Frame thickness on each side. With the outer rectangle at 0, 0, 816, 639 and the client at
    // 8, 31, 808, 631 the insets are 8, 31, 8, 8. DxWindowPlace takes the top one as the caption's
    // height.
    context->frameInsets = {client.left - outer.left, client.top - outer.top, outer.right - client.right,
                            outer.bottom - client.bottom};
    return 1;
}

void DxDesktopModeRefresh(DxContext* context) {
    D3d9Result result =
        DxApi().getAdapterDisplayMode(DxGetDirect3D(), context->adapter.ordinal, &context->desktopMode);
    // A lost device is tolerated with an assumed mode, since placement needs some desktop size;
    // other results go through DX_CHECK.
    if (result == D3DERR_DEVICELOST)
        context->desktopMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    else
        DX_CHECK(result);
    DxWindowApi().workArea(&context->workArea);
    DxMetricSet(context, DX_METRIC_DESKTOP_REFRESH, context->desktopMode.refreshRate, 0);
}

void DxWindowPlace(DxContext* context, uint32_t bits) {
    const PlatDevWindowApi& win = DxWindowApi();
    // These defaults serve a hidden device. Width and height metrics override them in every mode,
    // x and y metrics in windowed mode alone, so full screen stays at 0, 0 as DxWindowMove
    // asserts.
    int32_t x = 0, y = 0, width = 256, height = 256;
    if (context->devMode == DX_MODE_FULLSCREEN) {
        width = (int32_t)context->desktopMode.width;
        height = (int32_t)context->desktopMode.height;
    } else if (context->devMode == DX_MODE_WINDOWED) {
        PlatRect client;
        win.getRects(context->devWindow, nullptr, &client);
        width = Width(client);
        height = Height(client);
        uint32_t value;
        if (DxMetricGet(context, DX_METRIC_X, &value))
            x = (int32_t)value;
        if (DxMetricGet(context, DX_METRIC_Y, &value))
            y = (int32_t)value;
    }
    uint32_t value;
    if (DxMetricGet(context, DX_METRIC_WIDTH, &value))
        width = (int32_t)value;
    if (DxMetricGet(context, DX_METRIC_HEIGHT, &value))
        height = (int32_t)value;
    bool parent = context->upcalls.deviceGetParentWindow(context->deviceIndex) != nullptr;
    uint32_t style = DxMetricOr(context, DX_METRIC_WINDOW_STYLE, 0);

    // Remembered for the move message, which compares it with the window's current monitor to
    // notice a crossing.
    context->monitor = win.monitorFromWindow(context->devWindow);
    PlatRect rect = {x, y, x + width, y + height};
    if (context->devMode == DX_MODE_WINDOWED) {
        PlatRect monitor, work;
        bool found = context->monitor && win.monitorInfo(context->monitor, &monitor, &work);
        if (!found) {
            monitor = {0, 0, (int32_t)context->desktopMode.width, (int32_t)context->desktopMode.height};
            work = context->workArea;
        }
        // Style 1 fills the work area and style 2 the whole monitor, both ignoring the requested
        // size and position; other styles keep the request within limits.
        if (style == 1) {
            rect = work;
        } else if (style == 2) {
            rect = monitor;
        } else {
            int32_t caption = parent ? 0 : context->frameInsets.top;
            // Height must leave room for the caption: a work area 1040 high with a caption of 30
            // allows 1010. Width may reach the wider of this monitor's work area and the
            // context's.
            width = std::min(width, std::max(Width(work), Width(context->workArea)));
            height = std::min(height, Height(work) - caption);
            // A work area lower than the caption would otherwise give a negative height.
            width = std::max(width, 0);
            height = std::max(height, 0);
            if (bits & DX_CHANGE_KEEP_TOP) {
                y = work.top + caption;
            } else {
                // At least the caption's height of the window stays on the
                // work area across, and its top below the work area's top.
                if (found) {
                    // With a work area from 0 to 1920, a caption of 30 and a width of 800, x stays
                    // between -770 and 1890, leaving 30 pixels in view at either side.
                    x = std::max(x, work.left + caption - width);
                    x = std::min(x, work.right - caption);
                }
                y = std::max(y, work.top + caption);
                y = std::min(y, work.bottom);
            }
            rect = {x, y, x + width, y + height};
        }
    }
    // The adjusted rectangle replaces the request in the metrics, and DxWindowMove reads it from
    // there, so placement has to come first.
    context->backBufferRect = rect;
    DxMetricSet(context, DX_METRIC_X, (uint32_t)rect.left, 0);
    DxMetricSet(context, DX_METRIC_Y, (uint32_t)rect.top, 0);
    DxMetricSet(context, DX_METRIC_WIDTH, (uint32_t)Width(rect), 0);
    DxMetricSet(context, DX_METRIC_HEIGHT, (uint32_t)Height(rect), 0);
}

void DxWindowMove(DxContext* context) {
    if (context->devMode == DX_MODE_HIDDEN)
        return;
    int32_t x = (int32_t)DxMetricOr(context, DX_METRIC_X, 0);
    int32_t y = (int32_t)DxMetricOr(context, DX_METRIC_Y, 0);
    int32_t width = (int32_t)DxMetricOr(context, DX_METRIC_WIDTH, 0);
    int32_t height = (int32_t)DxMetricOr(context, DX_METRIC_HEIGHT, 0);
    const PlatDevWindowApi& win = DxWindowApi();
    if (context->devMode == DX_MODE_FULLSCREEN) {
        ASSERT(!x);
        ASSERT(!y);
        // The window is not moved in full screen; it is sent its size instead, height in the high
        // word: 1920 by 1080 becomes 0x04380780.
        win.send(context->devWindow, PLAT_MSG_SIZE, PLAT_SIZE_MAXIMIZED,
                 (int64_t)(((uint32_t)(uint16_t)height << 16) | (uint16_t)width));
        return;
    }
    const PlatRect& insets = context->frameInsets;
    // A window with a parent or a nonzero style is moved to the client rectangle as it stands.
    // Otherwise insets of 8, 31, 8, 8 turn 800 by 600 at 100, 100 into 816 by 639 at 92, 69.
    if (!context->upcalls.deviceGetParentWindow(context->deviceIndex) &&
        !DxMetricOr(context, DX_METRIC_WINDOW_STYLE, 0)) {
        x -= insets.left;
        y -= insets.top;
        width += insets.left + insets.right;
        height += insets.top + insets.bottom;
    }
    PlatRect outer = {x, y, x + width, y + height};
    win.move(context->devWindow, &outer);
}

intptr_t DxDeviceWndProc(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    const PlatDevWindowApi& win = DxWindowApi();
    unsigned precision = OsFpuSetPrecision(0);
    // The create message brings the context in lParam, because Handle stores it on the window
    // during that very message. Messages that arrive earlier find no context and get the default
    // handling.
    auto* context = static_cast<DxContext*>(message == PLAT_MSG_CREATE ? (void*)(intptr_t)lParam
                                                                        : win.getUser(window));
    intptr_t result = 0;
    bool passOn = !context || Handle(context, window, message, wParam, lParam, &result);
    if (context && context->devMode != DX_MODE_HIDDEN) {
        // A nonzero answer from the queue overrides Handle's result and stops the default
        // handling; zero leaves Handle's decision in force.
        if (intptr_t answer = OsInputQueueAdd(window, message, wParam, lParam)) {
            passOn = false;
            result = answer;
        }
    }
    if (passOn)
        result = win.defProc(window, message, wParam, lParam);
    OsFpuSetPrecision(precision);
    return result;
}
