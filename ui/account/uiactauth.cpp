// The re-authentication dialog: a running session needs the password again.
// The account is the current login's and cannot be changed; the character
// is the local player's, or the remembered security character.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/memwipe.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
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

constexpr uint32_t AUTH_TEXT_TITLE = 343;
constexpr uint32_t AUTH_TEXT_LOGIN = 344;
constexpr uint32_t AUTH_TEXT_CANCEL = 345;
constexpr uint32_t AUTH_CHARACTER_UNITS = 21;  // 20 characters and the terminator

// OnCreate builds the children, Login sends the request, and OnPosted receives the answer. The
// outcome leaves as a notification to the parent, ACT_AUTH_NOTIFY_DONE or ACT_AUTH_NOTIFY_CANCEL;
// nothing here destroys the dialog itself.
class ReauthDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;
    void OnMeasure(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;

private:
    FrameId Control() const { return FrameGetChild(m_frameId, ACT_AUTH_CONTROL); }
    void Login();
    // True from the moment Login starts a request until OnPosted has taken its status. It blocks a
    // second login and makes OnPosted drop login events nobody here is waiting for.
    bool m_waiting = false;
    char16_t m_email[ACT_ACCOUNT_UNITS] = {};
    char16_t m_character[AUTH_CHARACTER_UNITS] = {};
};

void ReauthDlg::OnCreate(uintptr_t) {
    CtlTextCreateParam title = {TextMakeCoded(AUTH_TEXT_TITLE)};
    FrameSetTextStyle(FrameCreate(m_frameId, 0, ACT_AUTH_TITLE, CtlTextProc, &title, u"TxtTitle"), 1);
    // The buffer starts zeroed and its last unit is forced to zero, so an address that fills it
    // still ends inside it.
    ACT_CALL(accountEmail, m_email, ACT_ACCOUNT_UNITS);
    m_email[ACT_ACCOUNT_UNITS - 1] = 0;
    // The result decides two things: whether the remembered name is used instead, and whether the
    // control gets the character-known style.
    const bool known = ACT_CALL(localCharacterName, m_character, AUTH_CHARACTER_UNITS);
    if (!known) {
        const char16_t* remembered = ACT_CALL(prefGetString, ACT_PREF_STRING_SECURITY_NAME);
        uint32_t i = 0;
        // Copies at most 20 characters, so index 20 stays free for the terminator: a name of 25
        // stops at i = 20. With no remembered name i stays 0 and the result is the empty string.
        for (; remembered && remembered[i] && i + 1 < AUTH_CHARACTER_UNITS; ++i)
            m_character[i] = remembered[i];
        m_character[i] = 0;
    }
    m_character[AUTH_CHARACTER_UNITS - 1] = 0;
    // The record only points at the member buffers and lives on this stack frame, so it serves the
    // creation call below and no longer.
    ActLoginRecord record = {m_email, m_character};
    const uint32_t styles = ACT_CTL_LOGIN_STYLE_ACCOUNT_DISABLED | ACT_CTL_LOGIN_STYLE_NO_REMEMBER |
                            (known ? ACT_CTL_LOGIN_STYLE_CHARACTER_KNOWN : 0);
    FrameCreate(m_frameId, styles, ACT_AUTH_CONTROL, ActCtlLoginProc, &record, u"CtlLogin");
    CtlBtnCreateParam login = {TextMakeCoded(AUTH_TEXT_LOGIN)};
    FrameId button = FrameCreate(m_frameId, 0x224002, ACT_AUTH_LOGIN, UiCtlBtnProc, &login, u"BtnLogin");
    uint32_t complete = 0;
    // Asks once for the starting state of the login button; later changes arrive as
    // ACT_CTL_NOTIFY_COMPLETE. The control has to exist by now, and complete stays 0 if it does
    // not answer.
    FrameSendMsg(Control(), ACT_CTL_MSG_IS_COMPLETE, 0, (uintptr_t)&complete);
    FrameEnable(button, complete != 0);
    CtlBtnCreateParam cancel = {TextMakeCoded(AUTH_TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x222000, ACT_AUTH_CANCEL, UiCtlBtnProc, &cancel, u"BtnCancel");
    FrameApplyForm(m_frameId, u"ActDlgAuth");
}

// The error dialog that holds it takes its size from here.
void ReauthDlg::OnMeasure(uintptr_t input) {
    const auto* measure = reinterpret_cast<const FrameMeasureMsg*>(input);
    if (measure && measure->size)
        *measure->size = {ACT_AUTH_WIDTH, ACT_AUTH_HEIGHT};
}

// The title on top, the fields below it, the buttons along the bottom
// (frame coordinates grow upwards).
void ReauthDlg::OnLayout(uintptr_t input) {
    const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(input);
    const float w = layout->width, h = layout->height;
    const float margin = 8, line = 24, buttonWidth = 150, buttonHeight = 30;
    ActPlaceChild(m_frameId, ACT_AUTH_TITLE, margin, h - margin - line, w - 2 * margin, line);
    // The buttons take 8 + 30 and another margin, so the fields start at 46. Their height is h -
    // 86, which puts their top at h - 40, one margin under the title's lower edge at h - 32.
    const float fieldsBottom = 2 * margin + buttonHeight;
    ActPlaceChild(m_frameId, ACT_AUTH_CONTROL, margin, fieldsBottom, w - 2 * margin,
                  h - 2 * margin - line - fieldsBottom);
    ActPlaceChild(m_frameId, ACT_AUTH_LOGIN, margin, margin, buttonWidth, buttonHeight);
    ActPlaceChild(m_frameId, ACT_AUTH_CANCEL, w - buttonWidth - margin, margin, buttonWidth, buttonHeight);
}

void ReauthDlg::Login() {
    if (m_waiting)
        return;
    ActCredentials credentials;
    FrameSendMsg(Control(), ACT_CTL_MSG_CREDENTIALS, 0, (uintptr_t)&credentials);
    FrameCreate(m_frameId, 0, ACT_AUTH_NET_CANCEL, UiDlgNetCancelProc, nullptr, nullptr);
    // The frame must be listening and m_waiting set before portalLogin runs; otherwise an answer
    // posted at once would be lost.
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    FrameEnable(m_frameId, 0);
    m_waiting = true;
    // The account the session runs on, whatever the field shows.
    ACT_CALL(portalLogin, m_email, credentials.password, nullptr);
    // The wipe has to follow portalLogin, which is handed a pointer into this stack copy of the
    // password.
    MemWipe(&credentials, sizeof(credentials));
}

void ReauthDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    switch (rec->controlId) {
        case ACT_AUTH_CONTROL:
            // notifyParam is the control's own completeness answer, 1 or 0, sent after each edit.
            if (rec->notifyId == ACT_CTL_NOTIFY_COMPLETE)
                FrameEnable(FrameGetChild(m_frameId, ACT_AUTH_LOGIN), rec->notifyParam != 0);
            break;
        case ACT_AUTH_LOGIN:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Login();
            break;
        case ACT_AUTH_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(m_frameId, ACT_AUTH_NOTIFY_CANCEL, 0, 0);
            break;
        case ACT_AUTH_NET_CANCEL:
            if (rec->notifyId == UI_NET_CANCEL_NOTIFY_CANCEL) {
                // Cancelling does not end the wait. m_waiting stays set and the dialog stays
                // disabled until OnPosted gets a status; disabling the cancel frame keeps it from
                // being pressed twice.
                ACT_CALL(cancelLogin);
                FrameEnable(rec->frameId, 0);
            }
            break;
        case ACT_AUTH_ERROR_RETRY:
        case ACT_AUTH_ERROR:
            if (rec->notifyId == UI_ERROR_NOTIFY_CLOSED) {
                // The child id chosen in OnPosted remembers the kind of failure, so no extra
                // member is needed to pick where the focus goes after the error closes.
                const bool retry = rec->controlId == ACT_AUTH_ERROR_RETRY;
                FrameDestroy(rec->frameId);
                FrameEnable(m_frameId, 1);
                FrameSendMsg(Control(), retry ? ACT_CTL_MSG_FOCUS_FIRST_EMPTY : ACT_CTL_MSG_FOCUS_ACCOUNT, 0, 0);
            }
            break;
        // OnPosted has already enabled the dialog for this result, so only the error frame is left
        // to remove.
        case ACT_AUTH_ERROR_247:
            if (rec->notifyId == UI_ERROR_NOTIFY_CLOSED)
                FrameDestroy(rec->frameId);
            break;
        default:
            break;
    }
}

void ReauthDlg::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    if (!post || post->channel != 0 || post->code != ACT_EVENT_LOGIN || !m_waiting)
        return;
    uint8_t status[ACT_STATUS_BYTES];
    // When no status is taken, m_waiting stays true and a later post can still finish the login.
    if (!ActLoginTakeStatus(m_frameId, ACT_AUTH_NET_CANCEL, post->data, post->bytes, status))
        return;
    m_waiting = false;
    // The first four status bytes hold the result code, with 0 for success; the whole buffer goes
    // on to the error display.
    const uint32_t result = ByteLoadU32(status);
    if (result == 0) {
        // The masks are reset before the parent hears of the success. The dialog is left disabled,
        // since its work is done.
        ACT_CALL(resetAccessMasks);
        FrameNotify(m_frameId, ACT_AUTH_NOTIFY_DONE, 0, 0);
    } else if (result == ACT_LOGIN_RESULT_CANCELLED) {
        FrameEnable(m_frameId, 1);
    } else {
        // Results other than retry and 247 share the plain error child. For those two groups,
        // retry and plain, the dialog stays disabled until the error is closed; only 247 enables
        // it at once.
        const int32_t child = result == ACT_LOGIN_RESULT_RETRY         ? ACT_AUTH_ERROR_RETRY
                              : result == ACT_LOGIN_RESULT_SHOWN_AS_247 ? ACT_AUTH_ERROR_247
                                                                        : ACT_AUTH_ERROR;
        ActLoginShowError(m_frameId, child, status);
        if (result == ACT_LOGIN_RESULT_SHOWN_AS_247)
            FrameEnable(m_frameId, 1);
    }
}

}  // namespace

int32_t ActDlgAuthProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // The dialog look's class and styles.
        return FrameDefProc(hdr, first, second);
    }
    return UiCtlInstanceProc<ReauthDlg>(hdr, first, second);
}
