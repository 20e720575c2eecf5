// The filled table of the window services, for base/os.
#include "platform/window/platdialog.h"
#include "platform/window/platwindow.h"

namespace {

// Designated initialisers must stand in the order in which PlatWindowApi declares its members, and
// a member left out would be a null pointer, so a new service needs its entry here at the matching
// place. The entries are plain function addresses, so the table is complete before any constructor
// of a static object runs. PlatFontOpenMono has no entry: it is reached only by calling it
// directly.
const PlatWindowApi s_api = {
    .windowAvailable = PlatWindowAvailable,
    .windowAnySeen = PlatWindowAnySeen,
    .windowCreate = PlatWindowCreate,
    .windowDestroy = PlatWindowDestroy,
    .windowSlot = PlatWindowSlot,
    .windowPresent = PlatWindowPresent,
    .windowGetClientSize = PlatWindowGetClientSize,
    .windowCenter = PlatWindowCenter,
    .windowMinimize = PlatWindowMinimize,
    .windowRestore = PlatWindowRestore,
    .windowRaise = PlatWindowRaise,
    .windowIsMinimized = PlatWindowIsMinimized,
    .windowIsTopmost = PlatWindowIsTopmost,
    .windowHide = PlatWindowHide,
    .windowSetTopmost = PlatWindowSetTopmost,
    .windowNativeId = PlatWindowNativeId,
    .windowSetTimer = PlatWindowSetTimer,
    .windowKillTimer = PlatWindowKillTimer,
    .windowCaptureMouse = PlatWindowCaptureMouse,
    .windowNextEvent = PlatWindowNextEvent,
    .windowEventWaiting = PlatWindowEventWaiting,
    .fontOpen = PlatFontOpen,
    .fontClose = PlatFontClose,
    .fontHeight = PlatFontHeight,
    .fontTextWidth = PlatFontTextWidth,
    .fontFitChars = PlatFontFitChars,
    .fontDraw = PlatFontDraw,
    .clipboardGet = PlatClipboardGet,
    .clipboardSet = PlatClipboardSet,
    .dialogCreate = PlatDialogCreate,
    .dialogDestroy = PlatDialogDestroy,
    .dialogSetText = PlatDialogSetText,
    .dialogGetText = PlatDialogGetText,
    .dialogShowControl = PlatDialogShowControl,
    .dialogEnableControl = PlatDialogEnableControl,
    .dialogSetCheck = PlatDialogSetCheck,
    .dialogGetCheck = PlatDialogGetCheck,
    .dialogSetLimit = PlatDialogSetLimit,
    .dialogSetFocus = PlatDialogSetFocus,
    .dialogGetRect = PlatDialogGetRect,
    .dialogSetRect = PlatDialogSetRect,
    .dialogControlRect = PlatDialogControlRect,
    .dialogSetTimer = PlatDialogSetTimer,
    .dialogKillTimer = PlatDialogKillTimer,
    .dialogNextEvent = PlatDialogNextEvent,
    .messageBox = PlatMessageBox,
    .dialogOwnDeviceWindow = PlatDialogOwnDeviceWindow,
    .setIcon = PlatWindowSetIcon,
    .deviceWindowRaise = PlatDevWindowRaiseFirst,
};

}  // namespace

// Gives the same constant table on each call, with nothing for the caller to free. Fetching it
// does not start SDL's video; that waits for a call that needs it, such as windowAvailable,
// windowCreate or clipboardGet.
const PlatWindowApi* PlatWindowGetApi() {
    return &s_api;
}
