/*
 * Drives the top level of the game's interface: one frame procedure receives broadcasts and child
 * notifications and answers them by opening, closing or disabling child screens. Engine and
 * network work goes out through a table of optional callbacks, so the logic also runs with
 * callbacks left unset. The usual path goes from pregame to a travel request, a loading screen, a
 * loaded map and the game view, and a finished request leads back to the pregame. The handlers
 * share file-level state (frame id, flags, connect flags, download mode, last travel), which
 * serves a single live frame. The callback table has to be set before the frame is created, or the
 * calls made during creation are skipped.
 */
#include "ui/game/uigameframe.h"

#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "lang/langapi.h"
#include "param/login.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierror.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/gmcontext.h"
#include "ui/game/uigameservices.h"
#include "ui/game/uireconnectparam.h"

namespace {

// Set when the pregame asks for character creation (notification 14). While it is set, a
// loading-begin broadcast is ignored and ShutdownMap sends no character summary.
constexpr uint32_t FLAG_CREATING = 0x1;
// Set next to FLAG_CREATING when the creation request carried a parameter; it becomes the creation
// screen's 0 or 1 argument.
constexpr uint32_t FLAG_FROM_TEMPLATE = 0x2;
// Makes OnRequestDone log out, where it would otherwise reopen the pregame without a logout.
constexpr uint32_t FLAG_LOGOUT_ON_LEAVE = 0x4;
// Changes nothing but the state CurrentState reports while the game view exists; it goes when
// s_flags is reset as a whole.
constexpr uint32_t FLAG_LEAVING = 0x8;
// Bit of the map's connect flags. When set, the loading screen is told it is done by
// UI_MSG_LOADING_DONE instead of by CreateGameView.
constexpr uint32_t CONNECT_NO_LOADING_SCREEN = 0x1;
constexpr uint32_t LOADING_MSG_DONE = 70;
// The game view lies below every other screen of the game frame.
constexpr int32_t UI_GAME_VIEW_LAYER = -1;

// The frame registers for each of these at creation, so a new broadcast case in UiGameFrameProc
// needs an entry here too.
const uint32_t BROADCASTS[] = {
    UI_MSG_GAME_ENTER,        UI_MSG_AGENT_INIT_REPORTING, UI_MSG_LOADING_DONE,       UI_MSG_SEND_READY,
    UI_MSG_CHAR_CREATE_READY, UI_MSG_MAP_LOADED,           UI_MSG_SEND_SUMMARY,       UI_MSG_RETURN_TO_PREGAME,
    UI_MSG_SHOW_MESSAGE,      UI_MSG_REQUEST_DONE,         UI_MSG_LOADING_BEGIN,      UI_MSG_REQUEST_FAILED,
    UI_MSG_PRELOAD_SKILLS,    UI_MSG_QUESTION,             UI_MSG_ENTER_WORLD,        UI_MSG_STATE,
    UI_MSG_TRAVEL_DEFAULT_MAP, UI_MSG_TRAVEL_KEY,          UI_MSG_TRAVEL_DISTRICT_MAP, UI_MSG_TRAVEL_HOME,
    UI_MSG_TRAVEL_MAP,
};

// Static storage zeroes this table, so every callback in it is null. Pointing s_services here by
// default means the pointer itself needs no null test, just its members.
UiGameServices s_none;
const UiGameServices* s_services = &s_none;

// Number of live game frames. The asserts at creation and destruction hold it to one, because the
// variables below have room for one frame's state.
uint32_t s_instance;
FrameId s_frame;
uint32_t s_flags;
// Taken from the last map that loaded successfully and handed to the game view as its creation
// parameter.
uint32_t s_missionConnectFlags;
// The mode last asked for. After SetDownloadMode it reaches the download service two updates
// later; OnMapLoaded passes it on at once.
uint32_t s_downloadMode;
uint32_t s_downloadModeFrameCount;
// Kept so that accepting the question dialog can repeat the same travel.
UiTravelRecord s_lastTravel = UiTravelNone();
UiGameCharSummary s_summary;

// Skips a callback that is not set, in which case its arguments are not evaluated either. The
// do/while makes it one statement, so it can stand as the body of an if with an else. Results are
// dropped; callbacks whose answer matters are tested and called by hand.
#define CALL(fn, ...)               \
    do {                            \
        if (s_services->fn)         \
            s_services->fn(__VA_ARGS__); \
    } while (0)

// A child that is already being destroyed counts as absent, although FrameGetChild can still
// return it.
bool Exists(int32_t code) {
    FrameId child = FrameGetChild(s_frame, code);
    return child && !FrameIsDestroying(child);
}

// The screen table is indexed by child code, 0 to 10; a code outside that range or an empty entry
// gives 0 and a log line, so callers must cope with no frame. A negative layer leaves the new
// frame's layer untouched.
FrameId CreateScreen(int32_t code, uint32_t styles, void* param, int32_t layer) {
    FrameProc proc = code >= 0 && code < 11 ? s_services->screens[code] : nullptr;
    if (!proc) {
        LogMsg(LOG_NOTE, "Game frame: no screen for child %d yet", code);
        return 0;
    }
    FrameId id = FrameCreate(s_frame, styles, code, proc, param, nullptr);
    if (id && layer >= 0)
        FrameSetLayer(id, layer);
    return id;
}

void Close(int32_t code) {
    if (FrameId child = FrameGetChild(s_frame, code))
        FrameDestroy(child);
}

// Used in pairs: 0 when a cancel dialog opens over the screens, 1 when the player cancels. Screens
// that do not exist are passed over.
void EnableScreens(int enable) {
    for (int32_t code : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, CONTROL_GAME_VIEW})
        if (FrameId child = FrameGetChild(s_frame, code))
            FrameEnable(child, enable);
}

// Records the mode and restarts the count; OnFrameTime applies it on the second update. If two
// modes are set before that, the later one wins and the wait starts again.
void SetDownloadMode(uint32_t mode) {
    s_downloadMode = mode;
    s_downloadModeFrameCount = 0;
    FrameRegisterMsg(s_frame, FRAME_MSG_UPDATE);
}

// An earlier dialog under the same code is destroyed first, so a repeated request does not leave
// two of them.
void CreateNetCancel(int32_t code) {
    Close(code);
    FrameCreate(s_frame, 0x80, code, UiDlgNetCancelProc, nullptr, nullptr);
}

// The label values are text ids. Id 23 labels a single OK button, another id labels the yes
// button, and a nonzero second id adds the no label: 23 and 0 give a plain message, 26 and 25 a
// question.
FrameId CreateMessageDialog(int32_t code, uint32_t styles, const char16_t* text, uint32_t ok, uint32_t second) {
    Close(code);
    DlgMsgCreate create = {text};
    FrameId id = FrameCreate(s_frame, styles, code, UiCtlDlgMsgProc, &create, nullptr);
    if (!id)
        return 0;
    FramePushClass(id, UiCtlDlgProc, 0);
    FrameSendMsg(id, ok == 23 ? DLG_MSG_MSG_OK_LABEL : DLG_MSG_MSG_YES_LABEL, (uintptr_t)TextMakeCoded(ok), 0);
    if (second)
        FrameSendMsg(id, DLG_MSG_MSG_NO_LABEL, (uintptr_t)TextMakeCoded(second), 0);
    return id;
}

const LoginRecord* StartRecord() {
    return s_services->startRecord ? s_services->startRecord() : nullptr;
}

bool Empty(const char16_t* text) {
    return !text || !text[0];
}

// Starts over: flags are cleared and all children destroyed, so any dialog meant to stay visible
// must be created after this call. Automatic login needs the pregame frame, an account name, and a
// password and character name from the start record; if one is empty, the pregame just opens.
void ShowPregame(bool autoLogin) {
    s_flags = 0;
    SetDownloadMode(1);
    FrameDestroyChildren(s_frame);
    const char16_t* account = s_services->missionGetAccountName ? s_services->missionGetAccountName() : nullptr;
    // Without the login's data (back from a game, still logged in) the
    // pregame opens on character select, not on the login screen.
    FrameId pregame = CreateScreen(UI_GAME_CHILD_PREGAME, 0x80, autoLogin ? (void*)account : nullptr, -1);
    const LoginRecord* start = StartRecord();
    if (autoLogin && pregame && start && !Empty(account) && !Empty(start->password) &&
        !Empty(start->characterName)) {
        // The message carries a pointer to this local, so the pregame may use it during the send
        // but must not keep it.
        UiAutoLogin login = {account, start->password, start->characterName};
        FrameSendMsg(pregame, UI_PREGAME_MSG_AUTO_LOGIN, (uintptr_t)&login, 0);
    }
    FrameBroadcastMsg(UI_MSG_RATING_STOP, 0, 0);
}

void ReturnToPregame() {
    ShowPregame(true);
}

// Differs from Logout in that the logout callback is not called and the pregame gets neither an
// account name nor an automatic login.
void ShowPregameAgain() {
    CALL(friendSetStatus, 0);
    FrameBroadcastMsg(UI_MSG_LOGIN_STATE, 0, 0);
    ShowPregame(false);
}

// The chat log is closed and the friend status set to 0 before the logout itself. The pregame then
// opens with the account name, so a complete start record is sent for login again.
void Logout() {
    CALL(chatLogClose);
    CALL(friendSetStatus, 0);
    CALL(logout);
    FrameBroadcastMsg(UI_MSG_LOGIN_STATE, 0, 0);
    ReturnToPregame();
}

// The login record's e-mail names the account until the login layer
// gives the real name.
void GiveStartAccount(bool asCharacter) {
    const LoginRecord* start = StartRecord();
    if (!start)
        return;
    char16_t email[LOGIN_EMAIL_CHARS];
    // The field is copied at full size and its last character overwritten with the terminator, so
    // text that fills the field loses its last character instead of running on.
    memcpy(email, start->email, sizeof(email));
    email[LOGIN_EMAIL_CHARS - 1] = 0;
    CALL(missionSetAccountName, email);
    if (asCharacter) {
        char16_t name[UI_CHAR_NAME_CHARS + 1];
        // Takes the first UI_CHAR_NAME_CHARS characters of the e-mail, which relies on the e-mail
        // field being at least that long.
        memcpy(name, email, sizeof(char16_t) * UI_CHAR_NAME_CHARS);
        name[UI_CHAR_NAME_CHARS] = 0;
        CALL(missionSetCharName, name);
    }
    CALL(crashSetAccount, email);
}

// The dialog reads {countdown flag, coded text}; after a failure the accept
// button waits out the countdown.
void OpenReconnect(int32_t code, uint32_t text, uint32_t countdown) {
    Close(code);
    UiReconnectCreateParam param = {countdown, TextMakeCoded(text)};
    CreateScreen(code, 0x20, &param, -1);
}

// The order of the tests is a priority, since several children can live at once. Character
// creation, for example, opens while the pregame still exists, so it has to be tested first;
// likewise the game view wins over a loading screen that is still fading out.
uint32_t CurrentState() {
    if (Exists(UI_GAME_CHILD_CHAR_CREATE))
        return UI_STATE_CHAR_CREATE;
    if (Exists(UI_GAME_CHILD_STORE))
        return UI_STATE_STORE;
    if (Exists(CONTROL_GAME_VIEW))
        return (s_flags & FLAG_LEAVING) ? UI_STATE_IN_GAME_LEAVING : UI_STATE_IN_GAME;
    if (Exists(UI_GAME_CHILD_LOADING))
        return UI_STATE_LOADING;
    if (Exists(UI_GAME_CHILD_ACCOUNT_EDIT))
        return UI_STATE_ACCOUNT_EDIT;
    // The pregame has states of its own, so it is asked through the callback; the plain pregame
    // state is reported when that callback is not set.
    if (Exists(UI_GAME_CHILD_PREGAME))
        return s_services->pregameState ? s_services->pregameState(FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME))
                                        : UI_STATE_PREGAME;
    return UI_STATE_NONE;
}

// An outpost's district becomes the last visited one. The values come from
// the server: out of range they are logged and not stored.
void StoreDistrict() {
    // Map kind 0 is the kind whose district is kept. Without the callback the kind is unknown and
    // nothing is stored.
    if (!s_services->missionGetMapKind || s_services->missionGetMapKind() != 0)
        return;
    uint32_t region = s_services->missionGetCurrentRegionType ? s_services->missionGetCurrentRegionType() : 0;
    if (region == 4 || region == 19)
        return;
    uint32_t language = s_services->missionGetDistrictLanguage ? s_services->missionGetDistrictLanguage() : 0;
    int32_t territory = s_services->currentTerritory ? s_services->currentTerritory() : 0;
    // The language is unsigned, so one bound is enough. The international territory is tested by
    // itself, because it is accepted even if it lies outside 0 to UI_TERRITORIES - 1.
    if (language >= UI_DISTRICT_LANGUAGES ||
        !((territory >= 0 && territory < UI_TERRITORIES) || territory == TERRITORY_INTERNATIONAL)) {
        LogMsg(LOG_ERROR, "Game frame: district out of range (language %u, territory %d), not stored", language,
               territory);
        return;
    }
    CALL(prefSetValue, UI_PREF_DISTRICT_LANGUAGE, language);
    CALL(prefSetValue, UI_PREF_DISTRICT_TERRITORY, (uint32_t)territory);
    // A second pair remembers the last district outside the international territory, so a visit to
    // an international one leaves that pair as it was.
    if (territory != TERRITORY_INTERNATIONAL) {
        CALL(prefSetValue, UI_PREF_DISTRICT_LANGUAGE_NON_INTL, language);
        CALL(prefSetValue, UI_PREF_DISTRICT_TERRITORY_NON_INTL, (uint32_t)territory);
    }
}

void OnMapLoaded(const UiMapLoaded* m) {
    // Cancels a mode change still waiting for its second update: mode 4 is applied right here, and
    // OnFrameTime must not run for the older request.
    FrameUnregisterMsg(s_frame, FRAME_MSG_UPDATE);
    s_downloadMode = 4;
    CALL(downloadSetMode, 4);
    if (!m)
        return;
    CALL(soundStopAll, 500);
    bool ok = m->fileName && s_services->mapLoad && s_services->mapLoad(m->fileName);
    // The sender learns the outcome through this pointer, on failure as well as on success. A
    // failed load returns just below and leaves the connect flags and map id unchanged.
    if (m->result)
        *m->result = ok ? 1 : 0;
    if (!ok)
        return;
    // Saved now because CreateGameView runs on a later message that does not hand it these flags.
    s_missionConnectFlags = m->connectFlags;
    CALL(mapSetId, m->mapId);
    CALL(soundSetMapId, m->mapId);
    CALL(soundSetMusicState, m->musicFlag ? 0u : 1u);
    CALL(agentSetWorldToMap);
    CALL(agentViewsReset);
    float eye[3] = {0, 0, 0}, target[3] = {0, 0, 0};
    // Up is minus z, so height grows toward negative z.
    const float up[3] = {0, 0, -1};
    // The point comes from the game server: the camera and the map take
    // only finite numbers.
    float x = m->cameraX, y = m->cameraY, yaw = m->cameraYaw;
    // One bad value discards the whole point: with x = 100, y = 50 and a NaN yaw, all three become
    // 0, so a half-valid position is never mixed with a replaced angle.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(yaw)) {
        LogMsg(LOG_WARNING, "Game frame: the map's first camera point is not a number; the map's origin instead");
        x = y = yaw = 0;
    }
    // Turns the point into eye and target positions, which the two map calls after it use. If this
    // callback is not set, both stay at the zeros they were given above.
    CALL(cameraEye, x, y, yaw, eye, target);
    CALL(mapUpdate, eye, target, up);
    CALL(mapWarmRender, eye, target);
}

// Sends the character summary before the map goes away, unless creation is under way. Listeners
// report a pending creation by writing to the pointed-to value, so zero afterwards means that
// nobody claimed it. The map is shut down in either case.
void ShutdownMap() {
    if (!(s_flags & FLAG_CREATING)) {
        uint32_t answered = 0;
        FrameBroadcastMsg(UI_MSG_CREATE_PENDING, 0, (uintptr_t)&answered);
        if (!answered)
            UiGameSendCharacterSummary(MISSIONS, 0);
    }
    CALL(mapShutdown);
}

void OnCharCreateReady() {
    // Comes before the checks, so the waiting dialog goes away even when the answer itself is
    // dropped.
    Close(UI_GAME_CHILD_NET_CANCEL_CREATE);
    // Cancelling the wait clears this flag, so an answer that arrives after the cancel opens
    // nothing.
    if (!(s_flags & FLAG_CREATING))
        return;
    // The mission client broadcasts on every server query: a second one, or
    // one that finds the pregame elsewhere, changes nothing.
    if (FrameGetChild(s_frame, UI_GAME_CHILD_CHAR_CREATE)) {
        LogMsg(LOG_WARNING, "Game frame: character creation is already open; the server's query is dropped");
        return;
    }
    if (uint32_t state = CurrentState(); state != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(LOG_WARNING, "Game frame: character creation is ready in state %u; dropped", state);
        return;
    }
    CALL(cancelDownloads);
    SetDownloadMode(2);
    FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME);
    if (pregame)
        FrameSendMsg(pregame, 71, 0, 0);
    // A plain 0 or 1 passed in the pointer-sized parameter, not an address.
    uintptr_t param = (s_flags & FLAG_FROM_TEMPLATE) ? 1 : 0;
    CreateScreen(UI_GAME_CHILD_CHAR_CREATE, 0x80, (void*)param, 1);
}

// Ends a game session: the view is closed before the map under it is shut down, then the next
// screen is chosen. The checks run in order: a listener that takes over, a pending game, a pending
// creation, a reconnect offer, a logout and last the pregame.
void OnRequestDone(uint32_t result) {
    Close(CONTROL_GAME_VIEW);
    CALL(districtCountsPrune);
    ShutdownMap();
    CALL(skillCacheTrim);
    // A listener that sets this takes over everything that follows, including the error dialog.
    uint32_t handled = 0;
    FrameBroadcastMsg(UI_MSG_HANDLES_RESULT, result, (uintptr_t)&handled);
    if (handled)
        return;
    if (s_services->missionHasPendingGame && s_services->missionHasPendingGame())
        return;
    uint32_t pending = 0;
    FrameBroadcastMsg(UI_MSG_CREATE_PENDING, 0, (uintptr_t)&pending);
    // The pregame still exists behind the creation screen, so it is told to carry on instead of
    // being rebuilt; both frames are required here, hence the asserts.
    if (pending) {
        FrameId create = FrameGetChild(s_frame, UI_GAME_CHILD_CHAR_CREATE);
        ASSERTMSG(create, "createFrame");
        FrameDestroy(create);
        FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME);
        ASSERTMSG(pregame, "pregameFrame");
        FrameSendMsg(pregame, 70, 0, 0);
        SetDownloadMode(1);
    } else if (result == 7 && s_services->missionReconnectMatchesDistrict &&
               s_services->missionReconnectMatchesDistrict()) {
        OpenReconnect(UI_GAME_CHILD_RECONNECT, 47342, 1);
    } else if (s_flags & (FLAG_CREATING | FLAG_LOGOUT_ON_LEAVE)) {
        s_flags &= ~(FLAG_CREATING | FLAG_LOGOUT_ON_LEAVE);
        Logout();
    } else {
        CALL(statusIndicatorEnable, 0);
        ShowPregameAgain();
    }
    // Results 0 and 1 show no error. The dialog comes last because Logout and ShowPregameAgain
    // destroy all children of this frame and would take it with them. A result 7 with a matching
    // reconnect shows the reconnect screen and this dialog.
    if (result != 0 && result != 1) {
        Close(UI_GAME_CHILD_ERROR_DONE);
        uint8_t record[4];
        memcpy(record, &result, 4);
        UiErrorCreateDialogEvent(s_frame, UI_GAME_CHILD_ERROR_DONE, UI_ERROR_KIND_REQUEST_DONE, record,
                                 sizeof(record));
    }
}

// Two different messages lead here, so whichever comes second finds the view in place and changes
// nothing.
void CreateGameView() {
    if (Exists(CONTROL_GAME_VIEW)) {
        LogMsg(LOG_WARNING, "Game frame: the game view already exists");
        return;
    }
    // Closes child codes 1 to 17 apart from the view's own; code 0 is not touched.
    for (int32_t code = 1; code <= 17; ++code)
        if (code != CONTROL_GAME_VIEW)
            Close(code);
    // Below the loading screen, which fades out over it.
    if (FrameId view = CreateScreen(CONTROL_GAME_VIEW, 0x80, (void*)(uintptr_t)s_missionConnectFlags, -1)) {
        // The layer is negative, which CreateScreen would skip, so it is set separately.
        FrameSetLayer(view, UI_GAME_VIEW_LAYER);
        LogMsg(LOG_NOTE, "Game frame: the game view replaces the pregame");
    }
    if (!(s_missionConnectFlags & CONNECT_NO_LOADING_SCREEN)) {
        FrameId loading = FrameGetChild(s_frame, UI_GAME_CHILD_LOADING);
        // The server can report agents without a load having begun; that is
        // its fault, not a reason to end the program.
        if (loading)
            FrameSendMsg(loading, LOADING_MSG_DONE, 0, 0);
        else
            LogMsg(LOG_ERROR,
                   "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                   "(s_missionConnectFlags = %u)",
                   s_flags, s_missionConnectFlags);
    }
    CALL(statusIndicatorEnable, 1);
    StoreDistrict();
}

// A null record or code 0 just ends the travel wait. Codes 5 and 187 offer a reconnect if the
// stored one matches the district, code 1 logs out without a dialog, and 106 and 116 lead to the
// account screen. The rest get an error dialog, whose buttons come back through OnNotify as a
// retry or a logout.
void OnRequestFailed(const UiRequestFailed* failed) {
    Close(UI_GAME_CHILD_NET_CANCEL_TRAVEL);
    if (!failed || !failed->code)
        return;
    Close(UI_GAME_CHILD_NET_CANCEL_CREATE);
    if (failed->code == 5 || failed->code == 187) {
        if (s_services->missionReconnectMatchesDistrict && s_services->missionReconnectMatchesDistrict()) {
            OpenReconnect(UI_GAME_CHILD_RECONNECT, 47343, 1);
            return;
        }
    }
    // Reached by every failure that did not end in a reconnect offer, so the stored reconnect data
    // does not outlive the failure.
    CALL(missionDeleteReconnect);
    if (failed->code == 1) {
        // During character creation the player stays where they are; otherwise code 1 ends the
        // session.
        if (!(s_flags & FLAG_CREATING))
            Logout();
        return;
    }
    if (failed->code == 106 || failed->code == 116) {
        CreateScreen(UI_GAME_CHILD_ACCOUNT_EDIT, 0x4000, nullptr, -1);
        Close(UI_GAME_CHILD_ERROR_ACCOUNT);
        UiErrorCreateDialog(s_frame, UI_GAME_CHILD_ERROR_ACCOUNT, TextMakeCoded(1260), failed->code);
        return;
    }
    // Starts zeroed so that bytes between the copied fields have a known value. The code sits at
    // offset 0, flags and address at their named offsets.
    uint8_t record[UI_ERROR_GAME_RECORD_BYTES] = {};
    memcpy(record, &failed->code, 4);
    memcpy(record + UI_ERROR_GAME_FLAGS_OFFSET, &failed->flags, 4);
    memcpy(record + UI_ERROR_GAME_ADDRESS_OFFSET, failed->address, sizeof(failed->address));
    Close(UI_GAME_CHILD_ERROR_REQUEST);
    UiErrorCreateDialogEvent(s_frame, UI_GAME_CHILD_ERROR_REQUEST, UI_ERROR_KIND_GAME, record, sizeof(record));
}

// The first value must be nonzero for anything to happen. The second chooses the end: nonzero
// leads back to the pregame without a logout, zero marks the session for logout once the request
// is done.
void OnLeaveGame(uint32_t a, uint32_t b) {
    if (!a)
        return;
    if (b)
        s_flags = (s_flags | FLAG_LEAVING) & ~FLAG_LOGOUT_ON_LEAVE;
    else
        s_flags |= FLAG_LEAVING | FLAG_LOGOUT_ON_LEAVE;
    // The map is left through the game server: its closed connection comes
    // back as the request done that takes the player on.
    if (Exists(CONTROL_GAME_VIEW))
        CALL(missionLeave);
}

// Counts updates after SetDownloadMode: the first raises the count from 0 to 1 and returns, the
// second makes it 2 and applies the mode. Unregistering at the end is what keeps a third update
// from tripping the assert.
void OnFrameTime() {
    ASSERTMSG(s_downloadModeFrameCount < 2, "s_downloadModeFrameCount < 2");
    if (++s_downloadModeFrameCount < 2)
        return;
    CALL(downloadSetMode, s_downloadMode);
    if (s_downloadMode == 1)
        CALL(downloadRaisePending);
    FrameUnregisterMsg(s_frame, FRAME_MSG_UPDATE);
}

void OpenAccountCreate(uint32_t styles, void* record) {
    uint32_t language = s_services->textLanguage ? s_services->textLanguage() : 0;
    int32_t territory = s_services->installTerritory ? s_services->installTerritory() : 0;
    // Language 7 together with territory 5 or 6 opens the web page; every other combination uses
    // the screen in the game.
    if (language == 7 && (territory == 5 || territory == 6)) {
        CALL(openUrl, UI_URL_ACCOUNT_CREATE);
        return;
    }
    // Message 83 goes to the pregame with 0 before a screen opens over it, and with 1 when that
    // screen sends notification 6.
    if (FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, 83, 0, 0);
    CreateScreen(UI_GAME_CHILD_ACCOUNT_CREATE, styles, record, -1);
}

// The chosen (or just created) character enters the world.
void EnterWithCharacter(const UiCharChosen& c, bool created) {
    char16_t name[UI_CHAR_NAME_CHARS + 1];
    // Copies the whole source field, so the field must not be larger than this buffer; the next
    // line ends the text.
    memcpy(name, c.name, sizeof(c.name));
    name[UI_CHAR_NAME_CHARS] = 0;
    // Key and name have to be in place before UiGameBuildTravel, which ends by sending the travel
    // request for that character.
    CALL(missionSetCharKey, c.key);
    CALL(missionSetCharName, name);
    const uint32_t none[4] = {0, 0, 0, 0};
    // A character that was just created has no summary to pass, so its travel rests on the map
    // given or on the fallbacks of UiGameBuildTravel.
    if (created)
        UiGameBuildTravel(c.map, none, UI_FRIEND_STATUS_TRAVEL, 0, nullptr, 0);
    else
        UiGameBuildTravel(c.map, none, c.friendStatus, c.summaryKind, c.summary, c.summaryBytes);
}

// Notification numbers belong to the sending child: 6 from the pregame opens account creation,
// while 6 from the creation screen logs out. A new case must therefore be added under its sender.
void OnNotify(const FrameNotifyRec* n) {
    switch (n->controlId) {
        case UI_GAME_CHILD_NET_CANCEL_CREATE:
            if (n->notifyId == UI_NET_CANCEL_NOTIFY_CANCEL) {
                CALL(missionCancelPrepare);
                // Clearing the flags also makes OnCharCreateReady ignore an answer that is already
                // on its way.
                s_flags &= ~(FLAG_CREATING | FLAG_FROM_TEMPLATE);
                EnableScreens(1);
                Close(UI_GAME_CHILD_NET_CANCEL_CREATE);
            }
            break;
        case UI_GAME_CHILD_NET_CANCEL_TRAVEL:
            if (n->notifyId == UI_NET_CANCEL_NOTIFY_CANCEL) {
                CALL(downloadCancelRequests);
                EnableScreens(1);
                Close(UI_GAME_CHILD_NET_CANCEL_TRAVEL);
                FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            }
            break;
        case UI_GAME_CHILD_RECONNECT:
            if (n->notifyId == 7) {
                CALL(missionDeleteReconnect);
                Logout();
            } else if (n->notifyId == 6) {
                Close(UI_GAME_CHILD_RECONNECT);
                if (!s_services->missionReconnect || !s_services->missionReconnect()) {
                    // Logout rebuilds the children, so the error dialog is created after it; the
                    // other way round the dialog would be destroyed at once.
                    Logout();
                    UiErrorCreateDialogText(s_frame, UI_GAME_CHILD_ERROR_DONE, TextMakeCoded(47358), false, false);
                }
            }
            break;
        case UI_GAME_CHILD_PREGAME:
            if (n->notifyId == 6 || n->notifyId == 8) {
                OpenAccountCreate(n->notifyId == 8 ? 0x8000 : 0, (void*)n->notifyParam);
            } else if (n->notifyId == 7 || n->notifyId == 9) {
                if (FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME))
                    FrameSendMsg(pregame, 83, 0, 0);
                CreateScreen(UI_GAME_CHILD_ACCOUNT_EDIT, n->notifyId == 9 ? 0x2000 : 0, nullptr, -1);
            } else if (n->notifyId == 11) {
                if (n->notifyParam)
                    UiGameOnLoginComplete(*reinterpret_cast<const UiLoginComplete*>(n->notifyParam));
            } else if (n->notifyId == 12) {
                if (n->notifyParam)
                    EnterWithCharacter(*reinterpret_cast<const UiCharChosen*>(n->notifyParam), false);
            } else if (n->notifyId == 13) {
                auto* name = reinterpret_cast<const char16_t*>(n->notifyParam);
                if (!name) {
                    LogMsg(LOG_WARNING, "Game frame: account name notification without a name");
                    break;
                }
                CALL(missionSetAccountName, name);
                CALL(crashSetAccount, name);
            } else if (n->notifyId == 10) {
                CALL(downloadCancelRequests);
                SetDownloadMode(2);
                if (FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME)) {
                    // The pregame stays disabled behind the store until the store sends
                    // notification 6, which enables it again.
                    FrameEnable(pregame, 0);
                    FrameSendMsg(pregame, 83, 0, 0);
                }
                CreateScreen(UI_GAME_CHILD_STORE, 0x40, (void*)n->notifyParam, -1);
            } else if (n->notifyId == 14) {
                CreateNetCancel(UI_GAME_CHILD_NET_CANCEL_CREATE);
                EnableScreens(0);
                // The flag is set before the preparation is requested, because OnCharCreateReady
                // drops an answer that finds it clear.
                s_flags |= FLAG_CREATING | (n->notifyParam ? FLAG_FROM_TEMPLATE : 0);
                CALL(missionPrepareCreation, (const void*)n->notifyParam);
            }
            break;
        case UI_GAME_CHILD_ACCOUNT_CREATE:
        case UI_GAME_CHILD_ACCOUNT_EDIT:
            if (n->notifyId == 6) {
                if (FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME))
                    FrameSendMsg(pregame, 83, 1, 0);
            } else if (n->notifyId == 7 && n->controlId == UI_GAME_CHILD_ACCOUNT_EDIT) {
                CALL(openUrl, UI_URL_ACCOUNT_EDIT);
            }
            break;
        case UI_GAME_CHILD_STORE:
            if (n->notifyId == 6) {
                if (FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME)) {
                    FrameEnable(pregame, 1);
                    FrameSendMsg(pregame, 83, 1, 0);
                    FrameSendMsg(pregame, 82, 0, 0);
                }
            }
            break;
        case UI_GAME_CHILD_CHAR_CREATE:
            if (n->notifyId == 6) {
                Logout();
            } else if (n->notifyId == 7) {
                s_flags &= ~FLAG_CREATING;
                FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, 0, 0);
            } else if (n->notifyId == 8) {
                // Cleared before the travel starts; otherwise the loading-begin broadcast that
                // follows would be ignored as part of character creation.
                s_flags &= ~FLAG_CREATING;
                if (n->notifyParam)
                    EnterWithCharacter(*reinterpret_cast<const UiCharChosen*>(n->notifyParam), true);
            }
            break;
        case UI_GAME_CHILD_RECONNECT_LOGIN:
            if (n->notifyId == 7) {
                Close(UI_GAME_CHILD_RECONNECT_LOGIN);
                CALL(missionDeleteReconnect);
            } else if (n->notifyId == 6) {
                Close(UI_GAME_CHILD_RECONNECT_LOGIN);
                if (s_services->currentCharacter) {
                    uint8_t key[16] = {};
                    char16_t name[UI_CHAR_NAME_CHARS + 1] = {};
                    // Key and name are passed on just when the callback reports a current
                    // character; the reconnect is tried either way.
                    if (s_services->currentCharacter(key, name)) {
                        name[UI_CHAR_NAME_CHARS] = 0;
                        CALL(missionSetCharKey, key);
                        CALL(missionSetCharName, name);
                    }
                }
                // Travel normally announces this login state in UiGameBuildTravel. A reconnect
                // bypasses that function, so state and friend status are set here.
                FrameBroadcastMsg(UI_MSG_LOGIN_STATE, 1, 0);
                CALL(friendSetStatus, 1);
                // A failed reconnect at login shows an error and leaves the pregame open, unlike
                // the reconnect screen after a lost game, which logs out.
                if (!s_services->missionReconnect || !s_services->missionReconnect())
                    UiErrorCreateDialogText(s_frame, UI_GAME_CHILD_ERROR_DONE, TextMakeCoded(47358), false, false);
            }
            break;
        case UI_GAME_CHILD_ERROR_LOGIN:
            if (n->notifyId == 6)
                Logout();
            else if (n->notifyId == 7)
                ShowPregameAgain();
            break;
        case UI_GAME_CHILD_QUESTION:
            // Accepting repeats the stored travel. The argument is s_lastTravel itself, so the
            // store at the start of UiGameTravel is a harmless self-assignment.
            if (n->notifyId == 11)
                UiGameTravel(s_lastTravel, false);
            else if (n->notifyId == 9)
                FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            break;
        case UI_GAME_CHILD_ERROR_REQUEST:
            if (n->notifyId == UI_ERROR_NOTIFY_CLOSED) {
                Logout();
                FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            } else if (n->notifyId == UI_ERROR_NOTIFY_FIRST) {
                // A retry goes back to waiting: the cancel dialog is up and the screens are
                // disabled before the request is sent again.
                CreateNetCancel(UI_GAME_CHILD_NET_CANCEL_TRAVEL);
                EnableScreens(0);
                CALL(missionRetry);
            }
            break;
        default: break;
    }
}

}  // namespace

// MISSIONS in the map field stands for no map, and -1 for no language. A null key is accepted and
// leaves the key all zero.
UiTravelRecord UiTravelByKey(const uint32_t key[4]) {
    UiTravelRecord r = {{0, 0, 0, 0}, 0, -1, MISSIONS, TERRITORY_ANY, UI_TRAVEL_BY_KEY};
    if (key)
        memcpy(r.key, key, sizeof(r.key));
    return r;
}

UiTravelRecord UiTravelByMap(uint32_t map) {
    return {{0, 0, 0, 0}, 0, -1, map, TERRITORY_ANY, UI_TRAVEL_BY_MAP};
}

// The initialiser follows the record's field order (key, district, language, map, territory,
// kind), which differs from the order of the parameters.
UiTravelRecord UiTravelByMapIn(uint32_t map, int32_t territory, int32_t language, uint32_t district) {
    return {{0, 0, 0, 0}, district, language, map, territory, UI_TRAVEL_BY_MAP};
}

UiTravelRecord UiTravelNone() {
    return {{0, 0, 0, 0}, 0, -1, MISSIONS, TERRITORY_ANY, UI_TRAVEL_NONE};
}

// Keeps the pointer, not a copy, so the table must live as long as it is in use. Null goes back to
// the empty table.
void UiGameSetServices(const UiGameServices* services) {
    s_services = services ? services : &s_none;
}

const UiGameServices& UiGameGetServices() {
    return *s_services;
}

uint32_t UiGameGetFlags() {
    return s_flags;
}
uint32_t UiGameGetMissionConnectFlags() {
    return s_missionConnectFlags;
}
uint32_t UiGameGetDownloadMode() {
    return s_downloadMode;
}
const UiTravelRecord& UiGameGetLastTravel() {
    return s_lastTravel;
}
const UiGameCharSummary& UiGameGetSummary() {
    return s_summary;
}

namespace {

// The words are ORed together, so a single nonzero one is enough: {0, 0, 0, 5} counts as given.
bool KeyGiven(const uint32_t key[4]) {
    return key && (key[0] | key[1] | key[2] | key[3]);
}

// The summary comes from the server: a profession or item the client does
// not know is logged and the summary is not kept.
bool SummaryParse(uint32_t kind, const uint8_t* blob, uint32_t bytes) {
    // Cleared before parsing and again on failure, because the callback may have filled part of it
    // before giving up.
    s_summary = {};
    if (!blob || !s_services->summaryParse || !s_services->summaryParse(kind, blob, bytes, &s_summary)) {
        s_summary = {};
        return false;
    }
    bool good = true;
    if (s_summary.profession > UI_SUMMARY_PROFESSION_MAX) {
        LogMsg(LOG_ERROR, "Character summary profession invalid (%u); not kept", s_summary.profession);
        good = false;
    } else if (s_summary.itemCount > UI_SUMMARY_ITEMS_MAX) {
        LogMsg(LOG_ERROR, "Character summary holds %u items; not kept", s_summary.itemCount);
        good = false;
    } else {
        // The count has been checked against the array's size by now, so the loop stays inside
        // items. Without an itemKnown callback every item passes.
        for (uint32_t i = 0; i < s_summary.itemCount; ++i) {
            if (s_services->itemKnown && !s_services->itemKnown(s_summary.items[i])) {
                LogMsg(LOG_ERROR, "Character summary item invalid (%u); not kept", s_summary.items[i]);
                good = false;
                break;
            }
        }
    }
    if (!good)
        s_summary = {};
    return good;
}

}  // namespace

// Picks the destination from the first source that has one: the map given, the key given, the
// reset option, the start map option, the summary's key, the summary's map, then map 0. Login
// state, friend status and summary are handled before the choice, since the summary is one of the
// sources.
void UiGameBuildTravel(uint32_t map, const uint32_t key[4], uint32_t friendStatus, uint32_t summaryKind,
                       const uint8_t* summary, uint32_t summaryBytes) {
    FrameBroadcastMsg(UI_MSG_LOGIN_STATE, 1, 0);
    // The travel status is the highest value accepted and is sent as 1; lower values go out
    // unchanged, and anything above is logged and skipped.
    if (friendStatus > UI_FRIEND_STATUS_TRAVEL)
        LogMsg(LOG_ERROR, "Game frame: friend status %u out of range, not set", friendStatus);
    else
        CALL(friendSetStatus, friendStatus == UI_FRIEND_STATUS_TRAVEL ? 1u : friendStatus);
    bool parsed = SummaryParse(summaryKind, summary, summaryBytes);
    uint32_t startMap = s_services->optionStartMap ? s_services->optionStartMap() : MISSIONS;
    UiTravelRecord r;
    if (map != MISSIONS) {
        r = UiTravelByMap(map);
    } else if (KeyGiven(key)) {
        r = UiTravelByKey(key);
    } else if (s_services->optionResetMap && s_services->optionResetMap()) {
        r = UiTravelByMap(0);
    } else if (startMap != MISSIONS) {
        r = UiTravelByMap(startMap);
    } else if (parsed) {
        if (KeyGiven(s_summary.lastKey)) {
            r = UiTravelByKey(s_summary.lastKey);
        } else {
            // Stay at any territory and no language if the callback is not set. With last map 5,
            // no last key and a preferred territory 2 in language 1 that is reachable, the record
            // is map 5, territory 2, language 1, district 0; if it is unreachable, just map 5.
            int32_t territory = TERRITORY_ANY, language = -1;
            CALL(preferredDistrict, &territory, &language);
            if (s_services->territoryReachable && s_services->territoryReachable(territory))
                r = UiTravelByMapIn(s_summary.lastMap, territory, language, 0);
            else
                r = UiTravelByMap(s_summary.lastMap);
        }
    } else {
        r = UiTravelByMap(0);
    }
    // Last check for every map choice, wherever it came from: an id at or above MISSIONS, or a
    // region that allows no travel, is replaced by map 0. Travel by key is not tested, as it names
    // no map.
    if (r.kind == UI_TRAVEL_BY_MAP &&
        (r.map >= MISSIONS ||
         (s_services->missionGetRegionType && s_services->missionGetRegionType(r.map) == UI_REGION_NO_TRAVEL)))
        r = UiTravelByMap(0);
    UiGameTravel(r, false);
}

// Hands the account's identity to the services first, then tells the pregame, and opens screens
// last. Several of them can open from one login: account edit, a language error, a reconnect offer
// and the offer screen.
void UiGameOnLoginComplete(const UiLoginComplete& record) {
    // The name need not end within its field.
    char16_t name[UI_ACCOUNT_NAME_CHARS + 1];
    memcpy(name, record.accountName, sizeof(record.accountName));
    name[UI_ACCOUNT_NAME_CHARS] = 0;
    GmContextOnLogin(name);
    CALL(contextSetAccount, record.accountKey);
    CALL(prefResetLoginFlags);
    CALL(guildRefresh);
    // Replaces the e-mail that GiveStartAccount set as the account name when the frame was
    // created.
    CALL(missionSetAccountName, name);
    CALL(crashSetAccount, name);
    CALL(prefLoadServerBlob);
    if (FrameId pregame = FrameGetChild(s_frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_MSG_LOGIN_DONE, (uintptr_t)&record, 0);
    static const uint8_t NO_KEY[16] = {};
    if (record.territory == -1 && !memcmp(record.accountKey, NO_KEY, sizeof(NO_KEY)))
        CreateScreen(UI_GAME_CHILD_ACCOUNT_EDIT, 0x4000, nullptr, -1);
    // Three kinds of value are stored: -1, the international territory, and 0 to UI_TERRITORIES -
    // 1. Anything else is logged and the stored value stays.
    if (record.territory == -1 || record.territory == TERRITORY_INTERNATIONAL ||
        (record.territory >= 0 && record.territory < UI_TERRITORIES))
        CALL(installSetTerritory, record.territory);
    else
        LogMsg(LOG_ERROR, "Game frame: account territory %d out of range, not stored", record.territory);
    uint32_t language = 0;
    // Zero means the language is accepted. Any other reason revalidates it, but reason 1 alone
    // shows a dialog, and that needs a name for the language.
    uint32_t reason = s_services->languageRefused ? s_services->languageRefused(&language) : 0;
    if (reason) {
        CALL(languageRevalidate);
        uint32_t nameId = LangGetNameTextId((LanguageId)language);
        if (reason == 1 && nameId < TEXT_STRING_IDS) {
            // The dialog hangs on the parent under code 0, so it survives when this frame destroys
            // its own children.
            FrameId root = FrameGetParent(s_frame);
            if (FrameId old = FrameGetChild(root, 0))
                FrameDestroy(old);
            UiErrorCreateDialogText(
                root, 0, TextMakeCodedV(UI_TEXT_LANGUAGE_REFUSED, TEXT_PARAM_CODED1, TextMakeCoded(nameId), TEXT_PARAM_END),
                false, false);
        } else if (reason == 1) {
            LogMsg(LOG_ERROR, "Game frame: refused language %u has no name", language);
        }
    }
    if (s_services->missionReconnectMatchesDistrict && s_services->missionReconnectMatchesDistrict()) {
        OpenReconnect(UI_GAME_CHILD_RECONNECT_LOGIN, 47344, 0);
    }
    if (s_services->prefGetFlag && s_services->prefGetFlag(UI_PREF_FLAG_OFFER)) {
        Close(UI_GAME_CHILD_OFFER);
        CreateScreen(UI_GAME_CHILD_OFFER, 0, nullptr, -1);
    }
}

// Checks the character's profession and items before anything is sent, and sends nothing if one is
// invalid or the summary cannot be read. The items are read for the check alone; the send callback
// receives just the two arguments. Without a summaryGet callback the checks are skipped and the
// send still happens.
void UiGameSendCharacterSummary(uint32_t map, uint32_t value) {
    if (s_services->summaryGet) {
        uint32_t profession = 0, count = 0;
        uint32_t items[UI_SUMMARY_ITEMS_MAX];
        if (!s_services->summaryGet(&profession, items, UI_SUMMARY_ITEMS_MAX, &count))
            return;
        if (profession > UI_SUMMARY_PROFESSION_MAX) {
            LogMsg(LOG_ERROR, "Character summary profession invalid (%u); not sent", profession);
            return;
        }
        // Bounded by the array's size as well as the count, so a larger count does not read past
        // items.
        for (uint32_t i = 0; i < count && i < UI_SUMMARY_ITEMS_MAX; ++i) {
            if (s_services->itemKnown && !s_services->itemKnown(items[i])) {
                LogMsg(LOG_ERROR, "Character summary item invalid (%u); not sent", items[i]);
                return;
            }
        }
    }
    CALL(sendCharacterSummary, map, value);
}

void UiGameTravel(const UiTravelRecord& record, bool user) {
    // Stored before the split below, so a party follower's travel can be repeated from the
    // question dialog too.
    s_lastTravel = record;
    // A follower is in a party, is known not to lead it, and is neither observing nor under the
    // mode flag. If the leader callback is not set, the player counts as free to travel alone.
    bool follower = s_services->missionInParty && s_services->missionInParty() && s_services->missionIsPartyLeader &&
                    !s_services->missionIsPartyLeader() &&
                    !(s_services->missionIsObserver && s_services->missionIsObserver()) &&
                    !(s_services->missionGetModeFlag && s_services->missionGetModeFlag());
    // A follower's travel goes to the party callbacks, so no cancel dialog opens and the screens
    // stay enabled.
    if (follower) {
        switch (record.kind) {
            case UI_TRAVEL_BY_KEY: CALL(partyTravelByKey, record.key, user); break;
            case UI_TRAVEL_BY_MAP:
                // The language is narrowed to one byte here, so -1 (none given) arrives as 255.
                CALL(partyTravelToMap, record.map, record.territory, record.district, (uint8_t)record.language, user);
                break;
            case UI_TRAVEL_DEFAULT: CALL(partyTravelDefault, user); break;
            default: LogMsg(LOG_WARNING, "Game frame: no travel of kind %u", record.kind); break;
        }
        return;
    }
    // The wait is set up before the request goes out, so the dialog is already there when an
    // answer closes it.
    CreateNetCancel(UI_GAME_CHILD_NET_CANCEL_TRAVEL);
    EnableScreens(0);
    switch (record.kind) {
        case UI_TRAVEL_BY_MAP: {
            uint32_t region = s_services->missionGetRegionType ? s_services->missionGetRegionType(record.map) : 0;
            // Regions 2, 14 and 18 ask for game type 1, the rest for 0. Without the region
            // callback the region is 0 and so is the type.
            uint32_t gameType = (region == 2 || region == 14 || region == 18) ? 1 : 0;
            CALL(missionRedirect, gameType, record.map, record.territory, record.district, record.language);
            break;
        }
        case UI_TRAVEL_BY_KEY: CALL(missionTravelByKey, 2, record.key); break;
        case UI_TRAVEL_DEFAULT: CALL(missionRedirect, 1, 0, TERRITORY_ANY, 0, -1); break;
        default: LogMsg(LOG_WARNING, "Game frame: no travel of kind %u", record.kind); break;
    }
}

// Cases that return 0 keep the message from the default procedure. Creation, destruction and
// notifications break out of the switch instead, so FrameDefProc sees them as well.
int32_t UiGameFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!s_instance++, "!s_instance++");
            s_frame = id;
            s_flags = 0;
            s_missionConnectFlags = 0;
            s_lastTravel = UiTravelNone();
            CALL(friendStart);
            for (uint32_t msg : BROADCASTS)
                FrameRegisterMsg(id, msg);
            // Must come before ReturnToPregame, which reads the account name back to fill the
            // pregame and the automatic login.
            GiveStartAccount(false);
            CALL(skillCacheAddRef);
            ReturnToPregame();
            break;
        case FRAME_MSG_DESTROY:
            ASSERTMSG(!--s_instance, "!--s_instance");
            // Runs while s_frame and the services are still in place, since it may broadcast and
            // send the summary. The two calls after it undo friendStart and skillCacheAddRef from
            // creation.
            ShutdownMap();
            CALL(friendStop);
            CALL(skillCacheRelease);
            s_frame = 0;
            break;
        case FRAME_MSG_UPDATE: OnFrameTime(); return 0;
        case FRAME_MSG_NOTIFY_PARENT: OnNotify(reinterpret_cast<const FrameNotifyRec*>(first)); break;
        case UI_MSG_STATE: {
            // The sender passes the address for the answer as the second argument and must not
            // leave it null.
            auto* state = reinterpret_cast<uint32_t*>(second);
            ASSERTMSG(state, "state");
            *state = CurrentState();
            return 0;
        }
        case UI_MSG_GAME_ENTER:
        case UI_MSG_AGENT_INIT_REPORTING: CreateGameView(); return 0;
        case UI_MSG_LOADING_DONE:
            if ((s_missionConnectFlags & CONNECT_NO_LOADING_SCREEN) && Exists(UI_GAME_CHILD_LOADING))
                FrameSendMsg(FrameGetChild(id, UI_GAME_CHILD_LOADING), LOADING_MSG_DONE, 0, 0);
            return 0;
        case UI_MSG_SEND_READY: CALL(missionSendReady); return 0;
        case UI_MSG_CHAR_CREATE_READY: OnCharCreateReady(); return 0;
        case UI_MSG_MAP_LOADED: OnMapLoaded(reinterpret_cast<const UiMapLoaded*>(first)); return 0;
        case UI_MSG_REQUEST_DONE: OnRequestDone((uint32_t)first); return 0;
        case UI_MSG_SEND_SUMMARY: {
            // An array of at least three words: the first is the map, the third the value, and the
            // second is not read here.
            const auto* w = reinterpret_cast<const uint32_t*>(first);
            if (w)
                UiGameSendCharacterSummary(w[0], w[2]);
            return 0;
        }
        case UI_MSG_RETURN_TO_PREGAME: OnLeaveGame((uint32_t)first, (uint32_t)second); return 0;
        case UI_MSG_SHOW_MESSAGE:
            if (first)
                CreateMessageDialog(UI_GAME_CHILD_MESSAGE, 0x288000, reinterpret_cast<const char16_t*>(first), 23, 0);
            return 0;
        case UI_MSG_QUESTION:
            if (second)
                CreateMessageDialog(UI_GAME_CHILD_QUESTION, 0x294000, reinterpret_cast<const char16_t*>(second), 26,
                                    25);
            return 0;
        case UI_MSG_REQUEST_FAILED: OnRequestFailed(reinterpret_cast<const UiRequestFailed*>(first)); return 0;
        case UI_MSG_LOADING_BEGIN:
            // Destroying all children here would also remove the creation screen and its pregame,
            // so nothing happens while a character is being created.
            if (!(s_flags & FLAG_CREATING)) {
                s_flags = 0;
                CALL(statusIndicatorEnable, 0);
                FrameDestroyChildren(id);
                if (CreateScreen(UI_GAME_CHILD_LOADING, 0x80, (void*)first, 0))
                    LogMsg(LOG_NOTE, "Game frame: the loading screen opens");
                SetDownloadMode(3);
            }
            return 0;
        case UI_MSG_ENTER_WORLD: {
            // No character was chosen on this path, so the start record's e-mail also serves as
            // the character name. With no map, key or summary, the destination comes from the
            // options or falls back to map 0.
            GiveStartAccount(true);
            const uint32_t none[4] = {0, 0, 0, 0};
            UiGameBuildTravel(MISSIONS, none, UI_FRIEND_STATUS_TRAVEL, 0, nullptr, 0);
            return 0;
        }
        case UI_MSG_PRELOAD_SKILLS: {
            const auto* report = reinterpret_cast<const UiSkillIconReport*>(first);
            if (report)
                CALL(skillIconsPreload, report->count, report->fileIds);
            return 0;
        }
        case UI_MSG_TRAVEL_DEFAULT_MAP: UiGameTravel(UiTravelByMap(UI_TRAVEL_USER_MAP), true); return 0;
        case UI_MSG_TRAVEL_KEY:
            UiGameTravel(UiTravelByKey(reinterpret_cast<const uint32_t*>(first)), true);
            return 0;
        case UI_MSG_TRAVEL_DISTRICT_MAP: {
            uint32_t map = s_services->missionGetDistrictMapId ? s_services->missionGetDistrictMapId() : MISSIONS;
            // MISSIONS means there is no district map, or no callback to ask, and then no travel
            // starts.
            if (map != MISSIONS)
                UiGameTravel(UiTravelByMap(map), false);
            return 0;
        }
        case UI_MSG_TRAVEL_HOME: {
            UiTravelRecord r = UiTravelNone();
            // The kind alone matters here: UiGameTravel reads no other field for a default travel.
            r.kind = UI_TRAVEL_DEFAULT;
            UiGameTravel(r, true);
            return 0;
        }
        case UI_MSG_TRAVEL_MAP: {
            // Four integers in the order map, territory, language, district.
            const auto* w = reinterpret_cast<const int32_t*>(first);
            if (w)
                UiGameTravel(UiTravelByMapIn((uint32_t)w[0], w[1], w[2], (uint32_t)w[3]), true);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
