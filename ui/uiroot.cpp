// The root frame "Root": the window buttons, the game frame, the cursors and
// message-dialog icons every screen shares, the frame-time step, the
// presentation and debug toggles, web addresses and the forced return; and
// the root menu class with the quit dialog.
#include <cstring>
#include <string>

#include "base/os/osshell.h"
#include "base/os/oswindow.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "download/download.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grdev.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gcapi.h"
#include "pref/prapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/uiapi.h"
#include "ui/uiint.h"
#include "ui/uilang.h"
#include "ui/game/gmchat.h"
#include "ui/game/gmview.h"
#include "ui/game/uigameframeproc.h"
#include "ui/uinetstatus.h"
#include "ui/uioptions.h"
#include "ui/uiscreenshot.h"
#include "ui/uiwindowbutton.h"

namespace {

UiRootState s_root;
FrameId s_rootId;
bool s_windowMoves;
// The address the open web-address dialog asks about.
char* s_urlCopy;

constexpr uint32_t SEND_DELAY_MS = 16;
constexpr uint32_t SMALL_WIDTH = 800, SMALL_HEIGHT = 600;
constexpr int32_t FRAME_UI_SCALE_SMALLEST = -1;
// Key registration flags.
constexpr uint32_t KEY_FLAGS_SCREEN = 5, KEY_FLAGS_PRESENTATION = 41, KEY_FLAGS_DEBUG = 33;
constexpr uint32_t KEY_STATE_DEBUG = 4, KEY_STATE_PRESENTATION = 6;
// The menu class's keys, whatever the modifiers.
constexpr uint32_t MENU_KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;

constexpr uint32_t TEXT_QUIT = 1145, TEXT_QUIT_IN_GAME = 58772, TEXT_QUIT_YES = 25, TEXT_QUIT_NO = 26;
constexpr uint32_t TEXT_URL_ASK = 68604, TEXT_URL_CHECK = 68605, TEXT_URL_WIKI_A = 7, TEXT_URL_WIKI_B = 69099;
constexpr uint32_t TEXT_OK = 23, TEXT_CANCEL = 24, TEXT_FORCED_RETURN = 87737;
constexpr uint32_t URL_DLG_STYLES = 0x2B000, FORCED_DLG_STYLES = 0x89000;
constexpr uint32_t TEXT_OPTIONS_TITLE = UI_TEXT_OPTIONS_TITLE, TEXT_ID_EMPTY = 1;
constexpr uint32_t OPTIONS_DLG_FLAGS = UI_DLG_FLAG_CLOSE | UI_DLG_FLAG_CAPTION | UI_DLG_FLAG_SIZE_X | UI_DLG_FLAG_SIZE_Y;
constexpr uint32_t QUIT_DLG_STYLES = DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL;

constexpr uint32_t ROOT_BROADCASTS[] = {UI_MSG_GAME_ENTER,        UI_MSG_AGENT_INIT_REPORTING, UI_MSG_LOGIN_STATE,
                                        UI_MSG_RETURN_TO_PREGAME, UI_MSG_RATING_ARM,           UI_MSG_RATING_STOP,
                                        UI_MSG_FORCED_RETURN,     UI_MSG_FORCED_RETURN_GET,    FRAME_MSG_RENDER_BEGIN};
// The game's broadcasts that stop the frame-time step while a map runs it.
constexpr uint32_t GAME_STEP_MSGS[] = {FRAME_MSG_RENDER_BEGIN, UI_MSG_GAME_ENTER, UI_MSG_AGENT_INIT_REPORTING};

// The chat's display broadcasts: the lines the chat module's store keeps
// for a log made later (after a map change) and for its time stamps.
constexpr uint32_t CHAT_LINE_MSGS[] = {GM_CHAT_UI_TEXT, GM_CHAT_UI_AGENT, GM_CHAT_UI_NAMED, GM_CHAT_UI_PLAYER};

struct CursorSpot {
    int32_t x, y;
};
constexpr CursorSpot CURSOR_SPOTS[FRAME_CURSORS] = {{0, 0}, {8, 0}, {16, 16}, {16, 16}, {16, 16}, {16, 16}};

const char16_t* ArtPath(uint32_t fileId, char16_t path[3]) {
    FileIdToName(fileId, path);
    return path;
}

void OnWindowMove(const EventInfo*, const void*) {
    if (!GrDeviceExists() || GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED)
        return;
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_X, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_Y, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

void FrameStep(const FrameRenderBeginMsg* msg) {
    DownloadUpdate();
    TextUpdate(msg ? (uint32_t)(msg->raw * 1000.0f) : 0);
    TextBuffersRelease();
    GcSetSendDelay(SEND_DELAY_MS);
    SndUpdate();
}

// A game message dialog on the root: the message box in the game's looks
// inside the game's dialog frame.
FrameId MakeDialog(FrameId parent, int32_t code, uint32_t styles, const char16_t* codedText) {
    if (FrameId old = FrameGetChild(parent, code))
        FrameDestroy(old);
    DlgMsgCreate create = {codedText};
    FrameId dialog = FrameCreate(parent, styles, code, UiCtlDlgMsgProc, &create, nullptr);
    FramePushClass(dialog, UiCtlDlgProc, UI_DLG_FLAG_CAPTION);
    return dialog;
}

void OpenAddress(const char* address) {
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED) {
        if (void* window = GrDeviceGetWindow(nullptr))
            OsWindowMinimizeSystem(window);
    }
    // Only web addresses reach the shell, whole, as one argument.
    if (strncmp(address, "http://", 7) && strncmp(address, "https://", 8)) {
        LogMsg(LOG_WARNING, "User interface: not a web address, not opened: %s", address);
        return;
    }
    OsShellOpen(address);
    FrameBroadcastMsg(UI_MSG_URL_OPENED, 0, 0);
}

void AskAddress(FrameId root, const char* address) {
    const bool wiki = UiIsWikiUrl(address);
    if (!PrefGetFlag(wiki ? UI_PREF_FLAG_WARN_URL_WIKI : UI_PREF_FLAG_WARN_URL_GENERIC)) {
        OpenAddress(address);
        return;
    }
    const char16_t* text = TextMakeCoded(TEXT_URL_ASK);
    if (wiki)
        text = TextAppendCoded(TextAppendCoded(text, TEXT_URL_WIKI_A), TEXT_URL_WIKI_B);
    FrameId dialog = MakeDialog(root, UI_ROOT_CHILD_URL, URL_DLG_STYLES, text);
    FrameSetUserData(dialog, 0);
    // The copy lives until the dialog's destruction notice.
    char* copy = new char[strlen(address) + 1];
    strcpy(copy, address);
    s_urlCopy = copy;
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_CHECKED, 1, 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_CHECK_LABEL, (uintptr_t)TextMakeCoded(TEXT_URL_CHECK), 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(TEXT_OK), 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_CANCEL_LABEL, (uintptr_t)TextMakeCoded(TEXT_CANCEL), 0);
}

}  // namespace

const UiRootState& UiRootGetState() {
    return s_root;
}

void UiCreateRootFrame() {
    FrameCreate(0, 0, 0, UiRootFrameProc, nullptr, u"Root");
    // The form places "Root" on the screen, so it follows the window's size.
    FrameApplyForm(0, u"SCREEN");
}

void UiRootDestroy() {
    if (s_rootId && FrameIsValid(s_rootId))
        FrameDestroy(s_rootId);
}

uint32_t UiGetState() {
    uint32_t state = UI_STATE_NONE;
    FrameBroadcastMsg(UI_MSG_STATE, 0, (uintptr_t)&state);
    return state;
}

namespace {

// The window has its own buttons unless it is full screen or borderless.
void ShowWindowButtons(FrameId frame) {
    bool show = true;
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
        show = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS) != 0;
    for (int32_t code : {UI_ROOT_CHILD_EXIT, UI_ROOT_CHILD_RESTORE, UI_ROOT_CHILD_MIN}) {
        if (FrameId button = FrameGetChild(frame, code))
            FrameShow(button, show);
    }
}

// The next start opens the mode and size the player left it in.
void StoreMode() {
    if (!GrDeviceExists())
        return;
    const uint32_t mode = GrDeviceGetMode(nullptr);
    if (mode != GR_MODE_WINDOWED && mode != GR_MODE_FULLSCREEN)
        return;
    const uint32_t width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    if (!width || !height)
        return;
    const bool windowed = mode == GR_MODE_WINDOWED;
    PrefSetFlag(UI_PREF_FLAG_WINDOWED, windowed ? 1 : 0);
    PrefSetValue(UI_PREF_VALUE_BORDERLESS, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS));
    PrefSetValue(windowed ? UI_PREF_VALUE_WINDOW_X : UI_PREF_VALUE_SCREEN_X, width);
    PrefSetValue(windowed ? UI_PREF_VALUE_WINDOW_Y : UI_PREF_VALUE_SCREEN_Y, height);
}

// A mode of at most 800 x 600 has no room for a larger interface.
void FitUiScale() {
    if (!GrDeviceExists())
        return;
    const uint32_t mode = GrDeviceGetMode(nullptr);
    if (mode >= GR_MODES)
        return;
    const uint32_t width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    // No size reported yet: nothing to fit.
    if (!width || !height)
        return;
    const int32_t scale = width <= SMALL_WIDTH && height <= SMALL_HEIGHT ? FRAME_UI_SCALE_SMALLEST
                                                                          : PrefGetEnum(UI_PREF_ENUM_UI_SCALE);
    if (scale != FrameGetUiScale())
        FrameSetUiScale(scale);
}

void OnCreate(FrameId frame) {
    ASSERTMSG(!s_root.count++, "!s_count++");
    s_rootId = frame;
    // A root made outside the game's context (a tool's) has no window to follow.
    s_windowMoves = EventContextGetActive() != nullptr;
    if (s_windowMoves)
        EvtRegisterHandler(EVENT_WINDOW_MOVE, OnWindowMove, 0);
    OsSetAppName(UI_PRODUCT_NAME, 0);

    char16_t path[3];
    const Coord2u icon = {64, 64}, iconArt = {256, 64};
    // The message dialogs keep their own reference until the quit.
    if (HFrameImageList icons = FrameImageListCreate(0, 0, 0, &icon, &iconArt, ArtPath(UI_ART_DLG_ICONS, path), 3)) {
        DlgMsgSetImageList(icons);
        HandleClose(icons);
    }
    for (uint32_t c = 0; c < FRAME_CURSORS; ++c) {
        const int32_t spot[2] = {CURSOR_SPOTS[c].x, CURSOR_SPOTS[c].y};
        FrameSetSystemCursorArt(c, ArtPath(UI_ART_CURSORS[c], path), spot);
    }
    FrameRegisterKey(frame, UI_KEY_SCREENSHOT, KEY_FLAGS_SCREEN);
    FrameRegisterKey(frame, UI_KEY_ALT_LANGUAGE, KEY_FLAGS_SCREEN);
    FrameRegisterKey(frame, UI_KEY_PRESENTATION, KEY_FLAGS_PRESENTATION);
    FrameRegisterKey(frame, UI_KEY_DEBUG, KEY_FLAGS_DEBUG);
    for (uint32_t msg : ROOT_BROADCASTS)
        FrameRegisterMsg(frame, msg);
    UiStatusIndicatorEnable(1);

    FrameCreate(frame, 0, UI_ROOT_CHILD_EXIT, UiWindowButtonProc, nullptr, u"BtnExit");
    FrameCreate(frame, 0, UI_ROOT_CHILD_RESTORE, UiWindowButtonProc, nullptr, u"BtnRestore");
    FrameCreate(frame, 0, UI_ROOT_CHILD_MIN, UiWindowButtonProc, nullptr, u"BtnMin");
    ShowWindowButtons(frame);
    FrameId game = FrameCreate(frame, FRAME_STYLE_FILL_PARENT, UI_ROOT_CHILD_GAME, UiGameFrameProc, nullptr, u"Game");
    // Below the window buttons with all its screens, for drawing and for the
    // mouse: a layer of its own, not just the first place among siblings.
    FrameSetLayer(game, UI_ROOT_GAME_LAYER);
    FramePushClass(frame, UiRootMenuProc, 0);
    // The chat's completion names follow the guild roster and the party.
    ChatEditWatchRoster(frame);
    FrameRegisterKey(frame, UI_KEY_OPTIONS_IN_GAME, MENU_KEY_FLAGS);
    FrameRegisterKey(frame, UI_KEY_OPTIONS, MENU_KEY_FLAGS);
    FrameRegisterKey(frame, UI_KEY_QUIT, MENU_KEY_FLAGS);
    FrameRegisterMsg(frame, UI_MSG_LOADING_BEGIN);
    FrameRegisterMsg(frame, UI_MSG_QUIT_ASK);
    FrameRegisterMsg(frame, UI_MSG_OPTIONS_TOGGLE);
    FrameApplyForm(frame, u"UiRoot");
    FrameRegisterMsg(frame, UI_MSG_LAUNCH_URL);
    FrameRegisterMsg(frame, FRAME_MSG_SCREEN_SIZE);
}

void OnDestroy() {
    ASSERTMSG(!--s_root.count, "!--s_count");
    // A capture the root began is not left raising the detail.
    UiScreenshotCancel();
    // What this interface was shown is not the next one's.
    ChatLogClose();
    if (s_windowMoves)
        EvtUnregisterHandler(EVENT_WINDOW_MOVE, OnWindowMove);
    s_windowMoves = false;
    delete[] s_urlCopy;
    s_urlCopy = nullptr;
    s_rootId = 0;
}

void OnKey(FrameId frame, const FrameKeyMsg* key) {
    switch (key->key) {
        case UI_KEY_SCREENSHOT:
            if (!UiScreenshotIsPending()) {
                UiScreenshotBegin((key->modifiers & UI_SCREENSHOT_KEEP_CURSOR) != 0);
                // The picture is the next frame's, complete before it shows.
                FrameRegisterMsg(frame, FRAME_MSG_RENDER_END);
            }
            break;
        case UI_KEY_DEBUG:
            if (key->modifiers == KEY_STATE_DEBUG && GrDeviceExists()) {
                s_root.debugMode = !s_root.debugMode;
                GrDeviceSetDebugMode(nullptr, s_root.debugMode ? 1 : 0);
            }
            break;
        case UI_KEY_ALT_LANGUAGE: UiLanguageUseAlternate(); break;
        case UI_KEY_PRESENTATION:
            if (key->modifiers == KEY_STATE_PRESENTATION) {
                s_root.presentation = !s_root.presentation;
                FrameShowCursor(s_root.presentation ? 0 : 1);
            }
            break;
        default: break;
    }
}

void OnNotify(FrameId root, const FrameNotifyRec* n) {
    const int32_t code = FrameGetCode(n->frameId);
    if (n->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        switch (code) {
            case UI_ROOT_CHILD_EXIT: EvtQuit(); return;
            case UI_ROOT_CHILD_RESTORE:
                if (!GrDeviceExists())
                    return;
                if (GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
                    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
                GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
                GrDeviceValidate(nullptr);
                return;
            case UI_ROOT_CHILD_MIN:
                if (GrDeviceExists()) {
                    if (void* window = GrDeviceGetWindow(nullptr))
                        OsWindowMinimizeSystem(window);
                }
                return;
            default: break;
        }
    }
    if (code == UI_ROOT_CHILD_URL && s_urlCopy) {
        if (n->notifyId == FRAME_NOTIFY_DESTROYED) {
            delete[] s_urlCopy;
            s_urlCopy = nullptr;
        } else if (n->notifyId == DLG_MSG_NOTIFY_CANCEL) {
            FrameBroadcastMsg(UI_MSG_URL_DECLINED, (uintptr_t)s_urlCopy, 0);
        } else if (n->notifyId == DLG_MSG_NOTIFY_OK) {
            if (DlgMsgIsChecked(n->frameId))
                PrefSetFlag(UiIsWikiUrl(s_urlCopy) ? UI_PREF_FLAG_WARN_URL_WIKI : UI_PREF_FLAG_WARN_URL_GENERIC, 0);
            OpenAddress(s_urlCopy);
        }
        return;
    }
    if (code == UI_ROOT_CHILD_FORCED_RETURN && n->notifyId == DLG_MSG_NOTIFY_OK) {
        s_root.forcedReturn = 1;
        FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, 1, 1);
    }
    (void)root;
}

}  // namespace

int32_t UiRootFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId frame = hdr->frameId;
    if (!frame)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: OnCreate(frame); break;
        case FRAME_MSG_DESTROY: OnDestroy(); break;
        case FRAME_MSG_KEY_DOWN: OnKey(frame, reinterpret_cast<const FrameKeyMsg*>(first)); return 1;
        case FRAME_MSG_NOTIFY_PARENT: OnNotify(frame, reinterpret_cast<const FrameNotifyRec*>(first)); break;
        case FRAME_MSG_KEY_UP:
            if (reinterpret_cast<const FrameKeyUpMsg*>(first)->key == UI_KEY_ALT_LANGUAGE) {
                UiLanguageRevertAlternate();
                return 1;
            }
            break;
        case FRAME_MSG_SCREEN_SIZE:
            ShowWindowButtons(frame);
            StoreMode();
            FitUiScale();
            break;
        case FRAME_MSG_RENDER_BEGIN: FrameStep(reinterpret_cast<const FrameRenderBeginMsg*>(first)); return 0;
        case FRAME_MSG_RENDER_END:
            FrameUnregisterMsg(frame, FRAME_MSG_RENDER_END);
            if (UiScreenshotIsPending())
                UiScreenshotComplete();
            return 0;
        case UI_MSG_GAME_ENTER:
        case UI_MSG_AGENT_INIT_REPORTING:
            // The map's update runs the step while a map is up.
            for (uint32_t msg : GAME_STEP_MSGS)
                FrameUnregisterMsg(frame, msg);
            return 0;
        case UI_MSG_RETURN_TO_PREGAME:
            for (uint32_t msg : GAME_STEP_MSGS)
                FrameRegisterMsg(frame, msg);
            return 0;
        case UI_MSG_LOGIN_STATE:
            if (first || second) {
                for (uint32_t msg : CHAT_LINE_MSGS)
                    FrameRegisterMsg(frame, msg);
            }
            return 0;
        case GM_CHAT_UI_TEXT:
        case GM_CHAT_UI_AGENT:
        case GM_CHAT_UI_NAMED:
        case GM_CHAT_UI_PLAYER: {
            // A dropped line is the log's to report.
            uint32_t channel = 0;
            const char16_t* coded = nullptr;
            if (GmChatLogLineOf(hdr->msgId, first, &channel, &coded) == GM_CHAT_LINE_OK)
                ChatLogAdd(coded, channel);
            return 0;
        }
        case UI_MSG_LAUNCH_URL: {
            const char* address = reinterpret_cast<const char*>(first);
            ASSERTMSG(address, "url");
            ASSERTMSG(address && address[0], "url[0]");
            if (address && address[0])
                AskAddress(frame, address);
            return 0;
        }
        case UI_MSG_FORCED_RETURN:
            s_root.forcedReturn = (uint32_t)first;
            if (first) {
                FrameId dialog =
                    MakeDialog(frame, UI_ROOT_CHILD_FORCED_RETURN, FORCED_DLG_STYLES, TextMakeCoded(TEXT_FORCED_RETURN));
                FrameSendMsg(dialog, DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(TEXT_OK), 0);
                FrameSendMsg(dialog, DLG_MSG_MSG_CANCEL_LABEL, (uintptr_t)TextMakeCoded(TEXT_CANCEL), 0);
            }
            return 0;
        case UI_MSG_FORCED_RETURN_GET:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = s_root.forcedReturn;
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The root menu class: the quit dialog and the options.
namespace {

bool InGame(uint32_t state) {
    return state == UI_STATE_IN_GAME || state == UI_STATE_IN_GAME_LEAVING;
}

void (*s_quitProc)() = EvtQuit;

// The login screen asks too: its own way out is the window's.
void OpenQuit(FrameId root) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_ACCOUNT_EDIT || state == UI_STATE_LOADING || state == UI_STATE_IN_GAME_LEAVING)
        return;
    // In game a third answer leaves the game for the character screen. Out
    // of a game the answers are Quit and Stay: a message box shows its Yes
    // only beside a No, so Quit is its OK there.
    const bool inGame = state == UI_STATE_IN_GAME;
    const uint32_t styles = inGame ? QUIT_DLG_STYLES : DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL;
    FrameId dialog = MakeDialog(root, UI_ROOT_CHILD_QUIT, styles, TextMakeCoded(TEXT_QUIT));
    FrameSendMsg(dialog, inGame ? DLG_MSG_MSG_YES_LABEL : DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(TEXT_QUIT_YES),
                 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_CANCEL_LABEL, (uintptr_t)TextMakeCoded(TEXT_QUIT_NO), 0);
    if (inGame)
        FrameSendMsg(dialog, DLG_MSG_MSG_NO_LABEL, (uintptr_t)TextMakeCoded(TEXT_QUIT_IN_GAME), 0);
}

void QuitResult(FrameId root, FrameId dialog, uint32_t result) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_IN_GAME_LEAVING)
        return;
    if (result == DLG_MSG_NOTIFY_CANCEL) {
        FrameDestroy(dialog);
    } else if ((result == DLG_MSG_NOTIFY_OK || result == DLG_MSG_NOTIFY_YES) && !InGame(state)) {
        // No game to leave: Quit ends the program.
        FrameDestroy(dialog);
        LogMsg(LOG_NOTE, "Quit chosen: the program ends");
        s_quitProc();
    } else if ((result == DLG_MSG_NOTIFY_NO && InGame(state)) || result == DLG_MSG_NOTIFY_YES) {
        FrameDestroy(dialog);
        FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, 1, result != DLG_MSG_NOTIFY_YES);
        if (FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS))
            FrameDestroy(options);
        // Quit leaves the game (the broadcast tells the game server) and
        // the program.
        if (result == DLG_MSG_NOTIFY_YES) {
            LogMsg(LOG_NOTE, "Quit chosen: the program ends");
            s_quitProc();
        }
    }
}

// Opens the options window, or closes it when open; not while loading or
// before any screen answers.
void ToggleOptions(FrameId root) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    if (FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(options);
        LogMsg(LOG_NOTE, "User interface: the options window closes");
        return;
    }
    LogMsg(LOG_NOTE, "User interface: the options window opens");
    const uint32_t styles = InGame(state) ? 0 : UI_OPTIONS_STYLE_OUT_OF_GAME;
    FrameId options = FrameCreate(root, styles, UI_ROOT_CHILD_OPTIONS, UiOptionsProc, nullptr, u"Options");
    FramePushClass(options, UiCtlDlgProc, OPTIONS_DLG_FLAGS);
    FrameSetTitle(options, TextMakeCoded(TEXT_OPTIONS_TITLE));
    const char16_t* key = GmViewHotkeyText(UI_KEY_OPTIONS);
    FrameSetHotkey(options, key ? key : TextMakeCoded(TEXT_ID_EMPTY));
    FrameApplyForm(options, u"UiOptions");
}

}  // namespace

void UiRootSetQuitProc(void (*quit)()) {
    s_quitProc = quit ? quit : EvtQuit;
}

int32_t UiRootMenuProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId frame = hdr->frameId;
    if (!frame)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const FrameKeyMsg*>(first)->key;
            if (key == UI_KEY_QUIT) {
                OpenQuit(frame);
                return 1;
            }
            if (key == UI_KEY_OPTIONS || (key == UI_KEY_OPTIONS_IN_GAME && InGame(UiGetState()))) {
                ToggleOptions(frame);
                return 1;
            }
            break;
        }
        case UI_MSG_QUIT_ASK: OpenQuit(frame); return 0;
        case UI_MSG_OPTIONS_TOGGLE: ToggleOptions(frame); return 0;
        case UI_MSG_LOADING_BEGIN:
            for (int32_t code : {UI_ROOT_CHILD_QUIT, UI_ROOT_CHILD_OPTIONS}) {
                if (FrameId child = FrameGetChild(frame, code))
                    FrameDestroy(child);
            }
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (FrameGetCode(n->frameId) == UI_ROOT_CHILD_QUIT && n->notifyId >= DLG_MSG_NOTIFY_CANCEL &&
                n->notifyId <= DLG_MSG_NOTIFY_YES) {
                QuitResult(frame, n->frameId, n->notifyId);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
