// The login screens: the login frame (the pregame's first screen), its
// login dialog with the e-mail and password fields, and the road from a
// successful login to character select (validation error, licence, matrix
// card). What they ask of the network layer goes through UiAccountServices:
// the program installs the real calls, tests record.
#pragma once

#include <cstdint>
#include <random>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"

// The login frame's children.
constexpr int32_t ACT_LOGIN_BOTTOM_BAR = 0;
constexpr int32_t ACT_LOGIN_HIDE_UI = 1;
constexpr int32_t ACT_LOGIN_RATING = 2;
constexpr int32_t ACT_LOGIN_RATING_REASON = 3;
constexpr int32_t ACT_LOGIN_MOTD = 4;
constexpr int32_t ACT_LOGIN_RATING_TEXT = 9;
constexpr int32_t ACT_LOGIN_OPTIONS = 5;
constexpr int32_t ACT_LOGIN_MESSAGE = 6;
constexpr int32_t ACT_LOGIN_MATRIX_ERROR = 7;
constexpr int32_t ACT_LOGIN_DIALOG_BASE = 10;
// The message after an e-mail change (the validation road's message, child
// 6, goes on to the licence when closed; this one does not).
constexpr int32_t ACT_LOGIN_MESSAGE_CHANGED = 8;

// The login frame's dialogs: child ACT_LOGIN_DIALOG_BASE + index.
enum ActLoginDialog : uint32_t {
    DLG_EULA = 0,
    DLG_LOGIN = 1,
    DLG_MATRIX_CARD = 2,
    DLG_CHANGE_EMAIL = 3,
    DLG_VALIDATION_ERROR = 4,
    DLG_CHOOSE_ACCOUNT = 5,
    DLG_SECONDARY_AUTH = 6,
    DLGS = 7,
};

// The game's logo over the login screen by language: the art, its size and
// how far it sits above the top edge.
struct ActLoginLogo {
    uint32_t fileId;
    float width, height, offset;
};
ActLoginLogo ActLoginLogoFor(uint32_t textLanguage, uint32_t userLanguage);

// The login frame's notifications to the pregame.
constexpr uint32_t ACT_LOGIN_NOTIFY_DONE = 6;    // param: const UiLoginComplete*
constexpr uint32_t ACT_LOGIN_NOTIFY_CREATE = 7;  // param: const int32_t* territory
constexpr uint32_t ACT_LOGIN_NOTIFY_OTHER = 8;

// The login dialog's children and messages.
constexpr int32_t ACT_DLG_LOGIN_CONTROL = 1;
constexpr int32_t ACT_DLG_LOGIN_BTN_LOGIN = 2;
constexpr int32_t ACT_DLG_LOGIN_BTN_CREATE = 3;
constexpr int32_t ACT_DLG_LOGIN_TERRITORY_LIST = 4;
constexpr int32_t ACT_DLG_LOGIN_TERRITORY_TEXT = 5;
constexpr int32_t ACT_DLG_LOGIN_BTN_NET_DIAG = 9;
constexpr int32_t ACT_DLG_LOGIN_NET_CANCEL = 11;
constexpr int32_t ACT_DLG_LOGIN_ERROR = 12;
constexpr int32_t ACT_DLG_LOGIN_ERROR_3039 = 10;
constexpr uint32_t ACT_DLG_LOGIN_MSG_LOGIN = 70;  // first: the password
constexpr uint32_t ACT_DLG_LOGIN_MSG_CLEAR = 71;
constexpr uint32_t ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 72;
constexpr uint32_t ACT_DLG_LOGIN_MSG_CREDENTIALS = 73;  // second: ActCredentials*

// Notifications of the login dialog to the login frame.
struct ActLoginResult {
    const uint8_t* status;  // 344 bytes
    uint32_t emailStatus;
};
constexpr uint32_t ACT_DLG_NOTIFY_LOGGED_IN = 6;  // param: const ActLoginResult*
constexpr uint32_t ACT_DLG_NOTIFY_CREATE = 7;
constexpr uint32_t ACT_DLG_NOTIFY_OTHER = 8;
constexpr uint32_t ACT_DLG_NOTIFY_CHOOSE_ACCOUNT = 9;
constexpr uint32_t ACT_DLG_NOTIFY_SECONDARY = 10;  // param: the kind

// The login control: account and password fields.
constexpr int32_t ACT_CTL_LOGIN_ACCOUNT = 1;
constexpr int32_t ACT_CTL_LOGIN_REMEMBER = 2;
constexpr int32_t ACT_CTL_LOGIN_PASSWORD = 4;
constexpr uint32_t ACT_CTL_LOGIN_STYLE_ACCOUNT_DISABLED = 0x1000;
constexpr uint32_t ACT_CTL_LOGIN_STYLE_NO_REMEMBER = 0x4000;
constexpr uint32_t ACT_CTL_LOGIN_STYLE_CHARACTER_KNOWN = 0x2000;
constexpr uint32_t ACT_CTL_MSG_CREDENTIALS = 1070;  // second: ActCredentials*
constexpr uint32_t ACT_CTL_MSG_CLEAR = 1071;
constexpr uint32_t ACT_CTL_MSG_CLEAR_PASSWORD = 1072;
constexpr uint32_t ACT_CTL_MSG_IS_COMPLETE = 1073;  // second: uint32_t*
constexpr uint32_t ACT_CTL_MSG_FOCUS_ACCOUNT = 1074;
constexpr uint32_t ACT_CTL_MSG_FOCUS_FIRST_EMPTY = 1075;
constexpr uint32_t ACT_CTL_MSG_SET_TERRITORY = 1076;  // first: login territory 0..2
constexpr uint32_t ACT_LOGIN_TERRITORIES = 3;
// The regional account suffix the account field shows (a page child in
// the account field's place); the credentials' account carries it.
constexpr int32_t ACT_CTL_LOGIN_SUFFIX = 5;
// The suffix kind (0 none) for a login territory (3 none), text language
// and authentication server territory.
uint32_t ActLoginSuffixKind(uint32_t loginTerritory, uint32_t language, int32_t authTerritory);
// The suffix text of a kind: '@' and a regional account domain.
const char16_t* ActLoginSuffixText(uint32_t kind);
constexpr uint32_t ACT_CTL_NOTIFY_COMPLETE = 6;  // param: 1 complete, 0 not
constexpr uint32_t ACT_ACCOUNT_UNITS = 64;
constexpr uint32_t ACT_PASSWORD_UNITS = 101;

struct ActLoginRecord {
    const char16_t* email;
    const char16_t* characterName;
};
// 532 bytes: the account at byte 0, the password at byte 128.
struct ActCredentials {
    char16_t account[ACT_ACCOUNT_UNITS];
    char16_t password[ACT_PASSWORD_UNITS];
    char16_t reserved[101];
};
static_assert(sizeof(ActCredentials) == 532);

// Pregame forwards the scripted login: the password, with the e-mail the
// control holds.
void ActFrLoginSendLogin(FrameId login, const char16_t* password);
// The same with the account put in the account field first (the command
// line's automatic login).
void ActFrLoginSendLoginAs(FrameId login, const char16_t* email, const char16_t* password);

int32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t ActDlgLoginProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t ActCtlLoginProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The re-authentication dialog (form "ActDlgAuth"): the current account's
// password once more; it notifies 6 once logged in again, 7 when cancelled.
constexpr int32_t ACT_AUTH_TITLE = 0;
constexpr int32_t ACT_AUTH_CONTROL = 1;
constexpr int32_t ACT_AUTH_LOGIN = 2;
constexpr int32_t ACT_AUTH_CANCEL = 3;
constexpr int32_t ACT_AUTH_NET_CANCEL = 4;
constexpr int32_t ACT_AUTH_ERROR_RETRY = 5;
constexpr int32_t ACT_AUTH_ERROR_247 = 6;
constexpr int32_t ACT_AUTH_ERROR = 7;
// No form places it: its own size, its children laid out within it.
constexpr float ACT_AUTH_WIDTH = 400;
constexpr float ACT_AUTH_HEIGHT = 260;
constexpr uint32_t ACT_AUTH_NOTIFY_DONE = 6;
constexpr uint32_t ACT_AUTH_NOTIFY_CANCEL = 7;
int32_t ActDlgAuthProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The licence dialog's children; it notifies 6 (accepted, param the
// version) or 7 (declined).
constexpr int32_t ACT_EULA_TEXT = 1;
constexpr int32_t ACT_EULA_ACCEPT = 2;
constexpr int32_t ACT_EULA_DECLINE = 3;
// The matrix-card dialog (create parameter: the 12-byte challenge); it
// notifies 7 with the answer text, 6 when cancelled.
constexpr int32_t ACT_MATRIX_TITLE = 0;
constexpr int32_t ACT_MATRIX_CANCEL = 1;
constexpr int32_t ACT_MATRIX_OK = 2;
constexpr int32_t ACT_MATRIX_EDIT = 3;
constexpr int32_t ACT_MATRIX_HINT = 4;
constexpr int32_t ACT_MATRIX_KEYPAD = 6;
constexpr int32_t ACT_MATRIX_KEY_CLEAR = 10;
constexpr uint32_t ACT_MATRIX_CELLS = 81;
// The grid cells (of 10 x 10, labels in row and column 0) of the three
// asked numbers; false when a number is not on the card.
bool ActMatrixAskedCells(const uint8_t challenge[12], uint32_t cells[3]);
// The card's picture (child 5): 100 cells, row-major from the bottom left
// row; labels and asked cells carry a colour.
constexpr int32_t ACT_MATRIX_GRID = 5;
constexpr uint32_t ACT_MATRIX_GRID_CELLS = 100;
enum : uint32_t { ACT_MATRIX_CELL_PLAIN = 0, ACT_MATRIX_CELL_LABEL = 1, ACT_MATRIX_CELL_ASKED = 2 };
// Each cell's character and type: 'A'..'I' along row 0, '1'..'9' down
// column 0, and '1', '2', '3' on the asked cells in asking order (none for
// a challenge that is null or off the card).
void ActMatrixGrid(const uint8_t* challenge, char16_t labels[ACT_MATRIX_GRID_CELLS],
                   uint32_t types[ACT_MATRIX_GRID_CELLS]);
// The colour a cell of the type stands on (0: none).
uint32_t ActMatrixCellColor(uint32_t type);
// The keypad's places for the digits 0 to 9, a uniformly random order.
void ActMatrixKeypadOrder(std::mt19937& random, uint32_t order[10]);
int32_t ActDlgMatrixCardProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The validation error dialog (create parameter: const ActLoginResult*
// whose e-mail status is 2 or 3).
constexpr int32_t ACT_VALIDATION_TEXT = 0;
constexpr int32_t ACT_VALIDATION_CHANGE = 1;
constexpr int32_t ACT_VALIDATION_RESEND = 2;
constexpr int32_t ACT_VALIDATION_CONTINUE = 3;
constexpr int32_t ACT_VALIDATION_CANCEL = 4;
constexpr int32_t ACT_VALIDATION_ERROR = 5;
constexpr int32_t ACT_VALIDATION_NET_CANCEL = 6;
constexpr uint32_t ACT_VALIDATION_NOTIFY_CHANGE = 6;
constexpr uint32_t ACT_VALIDATION_NOTIFY_CANCEL = 7;
constexpr uint32_t ACT_VALIDATION_NOTIFY_CONTINUE = 8;
constexpr uint32_t ACT_VALIDATION_NOTIFY_SENT = 9;
int32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t ActDlgEulaProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The choose-account dialog: the portal account's game accounts by name; it
// notifies 6 with the chosen name (once), 7 when cancelled.
constexpr int32_t ACT_CHOOSE_TEXT = 0;
constexpr int32_t ACT_CHOOSE_LIST = 1;
constexpr int32_t ACT_CHOOSE_CANCEL = 2;
constexpr int32_t ACT_CHOOSE_OK = 3;
constexpr uint32_t ACT_CHOOSE_NOTIFY_CHOSEN = 6;
constexpr uint32_t ACT_CHOOSE_NOTIFY_CANCEL = 7;
int32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// An account row of the choice (create parameter: the name); 70 and 71
// deselect and select it, 72 copies its name into a std::u16string*; a click
// notifies 7, a double click 8.
constexpr int32_t ACT_CHOOSE_ITEM_SELECTION = 0;
constexpr int32_t ACT_CHOOSE_ITEM_TEXT = 1;
constexpr float ACT_CHOOSE_ITEM_HEIGHT = 32;
constexpr uint32_t ACT_CHOOSE_ITEM_MSG_NAME = 72;
constexpr uint32_t ACT_CHOOSE_ITEM_NOTIFY_CLICK = 7;
constexpr uint32_t ACT_CHOOSE_ITEM_NOTIFY_DOUBLE_CLICK = 8;
int32_t ActChooseAcctItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The secondary-authentication dialog (create parameter: the kind): a
// one-time code for the portal; it notifies 6 when it is done with.
constexpr int32_t ACT_SECAUTH_TEXT = 0;
constexpr int32_t ACT_SECAUTH_LINK = 1;
constexpr int32_t ACT_SECAUTH_LABEL = 2;
constexpr int32_t ACT_SECAUTH_CODE = 3;
constexpr int32_t ACT_SECAUTH_REMEMBER = 4;
constexpr int32_t ACT_SECAUTH_OK = 5;
constexpr int32_t ACT_SECAUTH_CANCEL = 6;
constexpr uint32_t ACT_SECAUTH_CODE_UNITS = 16;
constexpr float ACT_SECAUTH_WIDTH = 400;
constexpr float ACT_SECAUTH_HEIGHT = 200;
int32_t ActDlgSecondaryAuthProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The change-e-mail control: the new address twice and the password; it
// notifies 6 with the change's result record (ActEmailChanged), 7 when
// cancelled.
constexpr int32_t ACT_EMAIL_TITLE = 0;
constexpr int32_t ACT_EMAIL_EDIT1 = 1;
constexpr int32_t ACT_EMAIL_EDIT2 = 2;
constexpr int32_t ACT_EMAIL_PASSWORD = 3;
constexpr int32_t ACT_EMAIL_SUBMIT = 7;
constexpr int32_t ACT_EMAIL_CANCEL = 8;
constexpr int32_t ACT_EMAIL_NET_CANCEL = 9;
constexpr int32_t ACT_EMAIL_ERROR = 10;
constexpr uint32_t ACT_EVENT_EMAIL_CHANGED = 16;
struct ActEmailChanged {
    uint32_t result;
    char16_t email[ACT_ACCOUNT_UNITS];
    char16_t second[ACT_ACCOUNT_UNITS];
};
int32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Login status fields the screens read.
constexpr uint32_t ACT_STATUS_BYTES = 344;
constexpr uint32_t ACT_STATUS_EMAIL = 4;
constexpr uint32_t ACT_STATUS_SECURITY_NAME = 172;
constexpr uint32_t ACT_STATUS_TERRITORY = 236;
constexpr uint32_t ACT_STATUS_ACCOUNT_KEY = 260;
constexpr uint32_t ACT_STATUS_EULA_VERSION = 312;
constexpr uint32_t ACT_STATUS_MATRIX_FLAG = 328;
constexpr uint32_t ACT_STATUS_MATRIX = 332;
constexpr uint32_t ACT_TERRITORIES = 7;
constexpr uint32_t ACT_MAIL_VALIDATION_REJECTED = 2;
constexpr uint32_t ACT_MAIL_VALIDATION_RETURNED = 3;

// GC events the screens take.
constexpr uint32_t ACT_EVENT_TERRITORY = 10;
constexpr uint32_t ACT_EVENT_LOGIN = 14;
constexpr uint32_t ACT_EVENT_EMAIL_STATUS = 15;
constexpr uint32_t ACT_EVENT_RESEND_VALIDATION = 17;
constexpr uint32_t ACT_EVENT_MATRIX_RESULT = 191;
constexpr uint32_t ACT_EVENT_SECONDARY_AUTH = 205;
// The portal named several game accounts: the player chooses one.
constexpr uint32_t ACT_EVENT_CHOOSE_ACCOUNT = 206;
constexpr uint32_t ACT_EVENT_MOTD = 51;

struct UiAccountServices {
    void (*portalLogin)(const char16_t* email, const char16_t* password, const char16_t* characterName);
    void (*logout)();
    void (*cancelLogin)();
    // -1 while unknown.
    int32_t (*authTerritory)();
    int32_t (*accountTerritory)();
    void (*sendEulaAccepted)(uint8_t version);
    void (*sendMatrixAnswer)(const char16_t* text);
    void (*friendReset)();
    void (*resetAccessMasks)();
    // Writes the address with every character an address cannot hold shown
    // as '#'; false when there is any, or the pattern does not match.
    bool (*filterEmail)(const char16_t* email, char16_t* shown, uint32_t units);
    // The telephone country code of the user's locale, -1 for none known.
    int (*userCountry)();
    // The licence version of a territory; 0: none to accept.
    uint32_t (*eulaVersion)(uint32_t territory);
    const char16_t* (*commandLineString)(const char* name);
    // The string that holds a territory's licence text (it arrives with the
    // string files of the text language); 0: none.
    uint32_t (*eulaText)(uint32_t territory);
    // Whether an address may hold the (lower-case) character; null: any.
    bool (*emailCharAllowed)(char16_t c);
    // The validation mail sent again (answered by event 17), and its cancel.
    void (*resendValidation)();
    void (*cancelResend)();
    // The preferences the screens keep (the remember-e-mail flag and texts).
    uint32_t (*prefGetFlag)(uint32_t pref);
    void (*prefSetFlag)(uint32_t pref, uint32_t value);
    const char16_t* (*prefGetString)(uint32_t pref);
    void (*prefSetString)(uint32_t pref, const char16_t* text);
    // The portal's game accounts (false past the last) and the one chosen.
    bool (*gameAccount)(uint32_t index, char16_t* name, uint32_t units);
    void (*chooseGameAccount)(const char16_t* name);
    // The local player's account name; false while there is none.
    bool (*localAccountName)(char16_t* name, uint32_t units);
    void (*launchUrl)(uint32_t id);
    // The one-time code of a secondary authentication.
    void (*secondaryAuth)(const char16_t* code, bool remember);
    // The account's address, a change of it (answered by event 16) and the
    // change's cancel.
    void (*accountEmail)(char16_t* email, uint32_t units);
    void (*changeEmail)(const char16_t* email, const char16_t* password);
    void (*cancelEmailChange)();
    // The filter for a new address: the plain "*@*" pattern, no stand-in
    // for the '@'.
    bool (*filterNewEmail)(const char16_t* email, char16_t* shown, uint32_t units);
    // The text language, and the territory the game was installed for.
    uint32_t (*textLanguage)();
    int32_t (*installTerritory)();
    uint32_t (*userLanguage)();
    // Whether the archive holds a file already: the logo is drawn from what
    // is there and never waits for a download.
    bool (*archiveHasFile)(uint32_t fileId);
    // A coded text decoded in the text language (the answer may come later,
    // or never while the strings are missing), and the wait given up.
    void (*decodeText)(const char16_t* coded, void (*done)(void* param, const char16_t* text), void* param);
    void (*cancelDecode)(void (*done)(void* param, const char16_t* text), void* param);
    // The local player's character name; false while there is none.
    bool (*localCharacterName)(char16_t* name, uint32_t units);
    // Every sound stopped, fading out over the milliseconds given.
    void (*stopSounds)(uint32_t fadeMs);
    // The network diagnostics, their log in the user data folder (made when
    // missing); returns when they end.
    void (*runNetworkDiagnostics)();
};
// Null: nothing is installed and every call is skipped.
void UiAccountSetServices(const UiAccountServices* services);
const UiAccountServices& UiAccountGetServices();
