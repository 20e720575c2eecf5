// The login dialog: the login control, the Login and Create Account
// buttons; it starts the portal login and reports its result to the login
// frame.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"

namespace {

// Takes an address and a password, checks the address and runs one portal login at a time. Input
// reaches Login() by two paths: a click on the Login button, which Enter is turned into, and the
// scripted-login message in ActDlgLoginProc. Login() locks the dialog, puts up the net-cancel
// child and registers for posted messages before it starts the request. The answer comes later
// through OnPosted to OnLoginResult, which notifies the parent, unlocks the dialog or shows an
// error. m_waiting and the net-cancel child mark a running login, and OnShow and OnEnable consult
// them.
constexpr uint32_t TEXT_LOGIN = 173;
constexpr uint32_t TEXT_CREATE = 174;
constexpr uint32_t TEXT_BAD_EMAIL = 1276;
constexpr uint32_t TEXT_TERRITORY = 47364;
constexpr uint32_t TEXT_NET_DIAG = 82770;
constexpr uint32_t LINK_COLOR = 0xFFFFEAB8, LINK_HOVER_COLOR = 0xFFFFF5DF;
constexpr uint32_t TEXT_BTN_MSG_COLOR = 75, TEXT_BTN_MSG_HOVER_COLOR = 77;
constexpr uint32_t NET_DIAG_SOUND_FADE_MS = 100;
constexpr uint32_t MSG_LANGUAGE = 64;
constexpr uint32_t LANGUAGE_CHINESE_SIMPLIFIED = 7;
// The territory list's rows: text, territory, login territory.
constexpr uint32_t TERRITORY_ROWS[3][3] = {{47369, 7, 0}, {47368, 5, 1}, {47759, 6, 2}};

// The lock on the input is made of three parts: the dialog's enabled state, the login control's
// enabled state and m_waiting. Login() takes them all, so code that ends a login must see that all
// are released: Reenable() does it after a failure, and after a success it happens in OnEnable
// when the login frame enables the dialog again.
class LoginDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnShow(uintptr_t input) override;
    void OnEnable(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;

    void Login(const char16_t* email, const char16_t* password);
    void UpdateTerritories();
    FrameId Control() const { return FrameGetChild(m_frameId, ACT_DLG_LOGIN_CONTROL); }

private:
    void UpdateLoginButton();
    void Reenable();
    void OnLoginResult(const void* status, uint32_t bytes);
    // The latest e-mail status posted, 0 until one comes. It arrives in a message of its own, so
    // it is held here until OnLoginResult can pass it on beside the login status.
    uint32_t m_emailStatus = 0;
    // Set just before the portal request and cleared once a full status record is taken; a status
    // that is too short leaves it set.
    bool m_waiting = false;
    // Members rather than locals, because ActLoginRecord carries pointers to this text and to
    // m_character.
    char16_t m_email[ACT_ACCOUNT_UNITS] = {};
    // The address the running login was started with: the one to remember,
    // as the status names the game account instead.
    char16_t m_loginEmail[ACT_ACCOUNT_UNITS] = {};
    char16_t m_character[ACT_ACCOUNT_UNITS] = {};
};

// Copies at most units - 1 characters and then terminates, so a long source is cut: with units =
// 4, "abcdef" becomes "abc". A null source gives an empty string. units must be at least 1, as the
// terminator is written in any case.
void CopyText(char16_t* dest, const char16_t* src, uint32_t units) {
    uint32_t i = 0;
    for (; src && src[i] && i + 1 < units; ++i)
        dest[i] = src[i];
    dest[i] = 0;
}

bool Empty(const char16_t* text) {
    return !text || !text[0];
}

void LoginDlg::OnCreate(uintptr_t) {
    // The remembered address, which the command line overrides.
    if (ACT_CALL(prefGetFlag, ACT_PREF_FLAG_EMAIL_ADDRESS)) {
        // If the preference service is not set, ACT_CALL gives a null pointer, which CopyText
        // turns into an empty text.
        CopyText(m_email, ACT_CALL(prefGetString, ACT_PREF_STRING_EMAIL), ACT_ACCOUNT_UNITS);
        CopyText(m_character, ACT_CALL(prefGetString, ACT_PREF_STRING_SECURITY_NAME), ACT_ACCOUNT_UNITS);
    }
    const char16_t* email = ACT_CALL(commandLineString, "email");
    // An empty or absent option leaves the remembered address as it is.
    if (!Empty(email))
        CopyText(m_email, email, ACT_ACCOUNT_UNITS);
    const char16_t* character = ACT_CALL(commandLineString, "character");
    if (!Empty(character))
        CopyText(m_character, character, ACT_ACCOUNT_UNITS);
    ActLoginRecord record = {m_email, m_character};
    // The login control has to exist before UpdateTerritories and UpdateLoginButton below, as both
    // send it messages.
    FrameId control = FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_CONTROL, ActCtlLoginProc, &record, u"Login");
    FrameSetLayer(control, -1);
    CtlBtnCreateParam login = {TextMakeCoded(TEXT_LOGIN)};
    FrameId button = FrameCreate(m_frameId, 0x224002, ACT_DLG_LOGIN_BTN_LOGIN, UiCtlBtnProc, &login, u"BtnLogin");
    FrameSetTextStyle(button, 1);
    CtlBtnCreateParam create = {TextMakeCoded(TEXT_CREATE)};
    CtlTextCreateParam territoryText = {TextMakeCoded(TEXT_TERRITORY)};
    FrameSetLayer(FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_TERRITORY_TEXT, CtlTextProc, &territoryText, u"TxtTerritory"),
                  1);
    FrameId territories = FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_TERRITORY_LIST, UiCtlDropListProc, nullptr,
                                      u"DrpTerritory");
    FrameSetLayer(territories, 1);
    // The row number goes in as the item's data and comes back as notifyData in OnChildNotify,
    // where it indexes TERRITORY_ROWS again.
    for (uint32_t row = 0; row < 3; ++row)
        CtlDropListAddItem(territories, TextMakeCoded(TERRITORY_ROWS[row][0]), row);
    UpdateTerritories();
    FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_BTN_CREATE, UiCtlBtnProc, &create, u"BtnCreate");
    if (FrameId diag = FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_BTN_NET_DIAG, CtlTextBtnProc,
                                   const_cast<char16_t*>(TextMakeCoded(TEXT_NET_DIAG)), u"BtnNetDiag")) {
        // The colours are passed by address; the constants have static storage, so the pointers
        // outlive this call.
        FrameSendMsg(diag, TEXT_BTN_MSG_COLOR, (uintptr_t)&LINK_COLOR, 0);
        FrameSendMsg(diag, TEXT_BTN_MSG_HOVER_COLOR, (uintptr_t)&LINK_HOVER_COLOR, 0);
    }
    // ActDlgLoginProc answers this message by running UpdateTerritories again.
    FrameRegisterMsg(m_frameId, MSG_LANGUAGE);
    m_emailStatus = 0;
    UpdateLoginButton();
    FrameApplyForm(m_frameId, u"ActDlgLogin");
}

// The territory to log in for: picked from the list where the game is
// sold under several, else taken from the language and the server.
void LoginDlg::UpdateTerritories() {
    // Simplified Chinese forces territory 5 whatever the server says; otherwise 5 and 6 are kept
    // and any other value becomes 7. With another language and a server territory of 6, wanted is
    // 6, the search stops at row 2 and the control is told login territory 2. A server territory
    // of 0 gives 7, which is row 0 and login territory 0.
    const uint32_t language = ACT_CALL(textLanguage);
    int32_t wanted = ACT_CALL(authTerritory);
    if (language == LANGUAGE_CHINESE_SIMPLIFIED)
        wanted = 5;
    else if (wanted != 5 && wanted != 6)
        wanted = 7;
    uint32_t row = 0;
    for (uint32_t r = 0; r < 3; ++r)
        if ((int32_t)TERRITORY_ROWS[r][1] == wanted) {
            row = r;
            break;
        }
    FrameSendMsg(FrameGetChild(m_frameId, ACT_DLG_LOGIN_TERRITORY_LIST), CTL_DROPLIST_MSG_SELECT, row, 0);
    // Sent outright, so the control's territory does not hang on whether selecting a row from code
    // also raises the list's selection notification.
    FrameSendMsg(Control(), ACT_CTL_MSG_SET_TERRITORY, TERRITORY_ROWS[row][2], 0);
    const int32_t installed = ACT_CALL(installTerritory);
    // Visibility depends on the installed territory and the language, not on the row chosen: the
    // row is selected and sent to the control even while the list is hidden.
    const bool shown = installed == 5 || installed == 6 || language == LANGUAGE_CHINESE_SIMPLIFIED;
    FrameShow(FrameGetChild(m_frameId, ACT_DLG_LOGIN_TERRITORY_LIST), shown);
    FrameShow(FrameGetChild(m_frameId, ACT_DLG_LOGIN_TERRITORY_TEXT), shown);
}

// Asks the login control instead of reading its fields. complete starts at 0, so the button stays
// disabled if nothing fills it in.
void LoginDlg::UpdateLoginButton() {
    uint32_t complete = 0;
    FrameSendMsg(Control(), ACT_CTL_MSG_IS_COMPLETE, 0, (uintptr_t)&complete);
    FrameEnable(FrameGetChild(m_frameId, ACT_DLG_LOGIN_BTN_LOGIN), complete != 0);
}

void LoginDlg::OnShow(uintptr_t input) {
    // While a login runs the dialog may be hidden and shown again for the account choice or the
    // secondary authentication; neither may clear the password or move the focus then.
    if (FrameGetChild(m_frameId, ACT_DLG_LOGIN_NET_CANCEL))
        return;
    if (input) {
        FrameSendMsg(Control(), ACT_CTL_MSG_FOCUS_FIRST_EMPTY, 0, 0);
        UpdateLoginButton();
    } else {
        FrameSendMsg(Control(), ACT_CTL_MSG_CLEAR_PASSWORD, 0, 0);
    }
}

// Enabled again with no login running (the road went back to the login):
// the fields take input again.
void LoginDlg::OnEnable(uintptr_t input) {
    // The login frame enables the dialog whenever it shows it again, even in the middle of a
    // login, as after an account was chosen. The fields must stay locked then. They stay locked
    // under an open error too, since closing that error runs Reenable().
    if (!input || m_waiting || FrameGetChild(m_frameId, ACT_DLG_LOGIN_NET_CANCEL) ||
        FrameGetChild(m_frameId, ACT_DLG_LOGIN_ERROR) || FrameGetChild(m_frameId, ACT_DLG_LOGIN_ERROR_3039))
        return;
    FrameEnable(Control(), 1);
    UpdateLoginButton();
}

// The way back to input after a cancelled or failed login. The order matters: the control is
// enabled before it gets the focus, and the password is cleared before the button state and the
// first empty field are worked out, so both see the emptied field.
void LoginDlg::Reenable() {
    FrameEnable(m_frameId, 1);
    FrameEnable(Control(), 1);
    FrameSendMsg(Control(), ACT_CTL_MSG_CLEAR_PASSWORD, 0, 0);
    UpdateLoginButton();
    FrameSendMsg(Control(), ACT_CTL_MSG_FOCUS_FIRST_EMPTY, 0, 0);
}

// Starts a login or refuses the address. Both ways leave the dialog disabled on return: a refusal
// is undone when its error box closes, a started login when its result arrives. The pointers are
// needed just for the call as far as this dialog goes, and the callers wipe their credentials
// right after it.
void LoginDlg::Login(const char16_t* email, const char16_t* password) {
    if (m_waiting) {
        LogMsg(LOG_WARNING, "Login: a login is already running");
        return;
    }
    FrameEnable(m_frameId, 0);
    FrameEnable(Control(), 0);
    char16_t shown[ACT_ACCOUNT_UNITS + 1] = {};
    // With no filter service an address passes if it is not empty; shown then stays empty as well.
    const bool allowed = UiAccountGetServices().filterEmail
                             ? UiAccountGetServices().filterEmail(email, shown, ACT_ACCOUNT_UNITS + 1)
                             : !Empty(email);
    if (!allowed) {
        LogMsgW(LOG_WARNING, u"Login: the e-mail address %s is refused (\"#\" marks what it may not hold)", shown);
        const char16_t* text = TextMakeCodedV(TEXT_BAD_EMAIL, TEXT_PARAM_STR1, shown, TEXT_PARAM_END);
        if (FrameId error = UiErrorCreateDialogText(m_frameId, ACT_DLG_LOGIN_ERROR, text, false, false)) {
            const Coord2f size = {500, 500};
            FrameSetSize(error, &size);
        }
        // m_waiting is still false here and nothing was registered, so there is no request to
        // undo.
        return;
    }
    // Copied now because the result comes in a later message, when the caller's credentials are
    // gone.
    CopyText(m_loginEmail, email, ACT_ACCOUNT_UNITS);
    FrameCreate(m_frameId, 0, ACT_DLG_LOGIN_NET_CANCEL, UiDlgNetCancelProc, nullptr, nullptr);
    // Registration and m_waiting come before the request, since OnLoginResult drops a status that
    // arrives while m_waiting is false.
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    m_waiting = true;
    ACT_CALL(friendReset);
    // Just the command line's character goes with the request; the remembered one was given to the
    // login control in OnCreate.
    ACT_CALL(portalLogin, email, password, ACT_CALL(commandLineString, "character"));
}

void LoginDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    switch (rec->controlId) {
        case ACT_DLG_LOGIN_CONTROL:
            if (rec->notifyId == ACT_CTL_NOTIFY_COMPLETE) {
                FrameEnable(FrameGetChild(m_frameId, ACT_DLG_LOGIN_BTN_LOGIN), rec->notifyParam != 0);
            } else if (rec->notifyId == ACT_CTL_NOTIFY_ENTER) {
                // Enter is sent on as a button click, so it takes the same path as the mouse, and
                // the enabled check keeps incomplete fields from starting a login.
                FrameId button = FrameGetChild(m_frameId, ACT_DLG_LOGIN_BTN_LOGIN);
                if (FrameIsEnabled(button))
                    FrameSendMsg(button, CTL_BTN_MSG_CLICK, 0, 0);
            }
            break;
        case ACT_DLG_LOGIN_TERRITORY_LIST:
            // The bound keeps the index inside the three rows of TERRITORY_ROWS.
            if (rec->notifyId == CTL_DROPLIST_NOTIFY_SELECTION && rec->notifyData < 3)
                FrameSendMsg(Control(), ACT_CTL_MSG_SET_TERRITORY, TERRITORY_ROWS[rec->notifyData][2], 0);
            return;
        case ACT_DLG_LOGIN_BTN_LOGIN:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // The stack copy holds the password in clear, so it is wiped as soon as Login()
                // returns, whether or not a login was started.
                ActCredentials credentials;
                FrameSendMsg(Control(), ACT_CTL_MSG_CREDENTIALS, 0, (uintptr_t)&credentials);
                Login(credentials.account, credentials.password);
                MemWipe(&credentials, sizeof(credentials));
            }
            break;
        case ACT_DLG_LOGIN_BTN_CREATE:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(m_frameId, ACT_DLG_NOTIFY_CREATE, 0, 0);
            break;
        case ACT_DLG_LOGIN_BTN_NET_DIAG:
            // The diagnostics take the machine for a while: the music and
            // sounds fade out first.
            if (rec->notifyId == CTLTEXTBTN_NOTIFY_ACTIVATED) {
                ACT_CALL(stopSounds, NET_DIAG_SOUND_FADE_MS);
                ACT_CALL(runNetworkDiagnostics);
            }
            break;
        case ACT_DLG_LOGIN_NET_CANCEL:
            if (rec->notifyId == UI_NET_CANCEL_NOTIFY_CANCEL) {
                // Cancelling is a request, not the end: the dialog goes on waiting until a status
                // arrives, and a cancelled result then unlocks it. The net-cancel child is
                // disabled so that the request is not sent twice.
                ACT_CALL(cancelLogin);
                FrameEnable(FrameGetChild(m_frameId, ACT_DLG_LOGIN_NET_CANCEL), 0);
            }
            break;
        case ACT_DLG_LOGIN_ERROR:
        case ACT_DLG_LOGIN_ERROR_3039:
            if (rec->notifyId == UI_ERROR_NOTIFY_CLOSED) {
                // The error goes first, because OnEnable does nothing while the error child
                // exists.
                FrameDestroy(rec->frameId);
                Reenable();
            }
            break;
        default:
            break;
    }
}

// Takes messages of channel 0. Payloads are checked for their 4 bytes before they are read, and
// shorter ones are ignored.
void LoginDlg::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    if (!post || post->channel != 0)
        return;
    switch (post->code) {
        case ACT_EVENT_LOGIN:
            OnLoginResult(post->data, post->bytes);
            break;
        case ACT_EVENT_EMAIL_STATUS:
            if (post->bytes >= 4)
                m_emailStatus = ByteLoadU32(post->data);
            break;
        case ACT_EVENT_SECONDARY_AUTH:
            if (post->bytes >= 4)
                FrameNotify(m_frameId, ACT_DLG_NOTIFY_SECONDARY, 0, ByteLoadU32(post->data));
            break;
        case ACT_EVENT_CHOOSE_ACCOUNT:
            // Only while this dialog's login runs.
            if (m_waiting)
                FrameNotify(m_frameId, ACT_DLG_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
            break;
        default:
            break;
    }
}

void LoginDlg::OnLoginResult(const void* data, uint32_t bytes) {
    uint8_t status[ACT_STATUS_BYTES];
    // A status that is refused returns before m_waiting is cleared, so the login goes on and a
    // later, complete status can still end it.
    if (!m_waiting || !ActLoginTakeStatus(m_frameId, ACT_DLG_LOGIN_NET_CANCEL, data, bytes, status))
        return;
    // Cleared before the parent is notified: the login frame may show and enable this dialog again
    // inside that call, and OnEnable would leave the fields locked if a login still seemed to run.
    m_waiting = false;
    const uint32_t result = ByteLoadU32(status);
    if (result)
        LogMsg(LOG_NOTE, "OnAccountLogin err=%u", result);
    if (result == 0) {
        // Both texts start empty and are stored even when the flag is off, so a successful login
        // then erases what was remembered before. The security name is 20 characters; the 21st
        // unit stays 0 and ends it.
        char16_t email[ACT_ACCOUNT_UNITS] = {}, security[20 + 1] = {};
        if (ACT_CALL(prefGetFlag, ACT_PREF_FLAG_EMAIL_ADDRESS)) {
            CopyText(email, m_loginEmail, ACT_ACCOUNT_UNITS);
            for (uint32_t i = 0; i < 20; ++i)
                security[i] = ByteLoadU16(status + ACT_STATUS_SECURITY_NAME + 2 * i);
        }
        ACT_CALL(prefSetString, ACT_PREF_STRING_EMAIL, email);
        ACT_CALL(prefSetString, ACT_PREF_STRING_SECURITY_NAME, security);
        ACT_CALL(resetAccessMasks);
        // The record points at the local status buffer, so it is valid during the notification and
        // no longer; the login frame copies it there.
        ActLoginResult done = {status, m_emailStatus};
        FrameNotify(m_frameId, ACT_DLG_NOTIFY_LOGGED_IN, 0, (uintptr_t)&done);
        return;
    }
    // A cancelled login needs no message. In the other case the dialog stays locked under the
    // error until that is closed.
    if (result == ACT_LOGIN_RESULT_CANCELLED)
        Reenable();
    else
        ActLoginShowError(m_frameId, ACT_DLG_LOGIN_ERROR, status);
}

}  // namespace

int32_t ActDlgLoginProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        return FrameDefProc(hdr, first, second);
    // The dialog's own messages need the instance, so they are skipped while the slot holds none.
    if (hdr->param && *hdr->param) {
        auto* dlg = static_cast<LoginDlg*>(static_cast<UiControlInstance*>(*hdr->param));
        switch (hdr->msgId) {
            // The scripted login: first points at the password, while the address is the one now
            // in the login control. The control's own password comes along in the credentials
            // unused and is wiped with them.
            case ACT_DLG_LOGIN_MSG_LOGIN: {
                ActCredentials credentials;
                FrameSendMsg(dlg->Control(), ACT_CTL_MSG_CREDENTIALS, 0, (uintptr_t)&credentials);
                dlg->Login(credentials.account, reinterpret_cast<const char16_t*>(first));
                MemWipe(&credentials, sizeof(credentials));
                return 0;
            }
            case ACT_DLG_LOGIN_MSG_CLEAR:
                return FrameSendMsg(dlg->Control(), ACT_CTL_MSG_CLEAR, first, second);
            case ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD:
                return FrameSendMsg(dlg->Control(), ACT_CTL_MSG_CLEAR_PASSWORD, first, second);
            case ACT_DLG_LOGIN_MSG_CREDENTIALS:
                return FrameSendMsg(dlg->Control(), ACT_CTL_MSG_CREDENTIALS, first, second);
            // Unlike the messages above, this one still goes on to the instance procedure below.
            case MSG_LANGUAGE:
                dlg->UpdateTerritories();
                break;
            default:
                break;
        }
    }
    return UiCtlInstanceProc<LoginDlg>(hdr, first, second);
}
