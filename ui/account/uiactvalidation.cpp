// The e-mail validation error dialog: the account's address was refused or
// its mail came back. The player may change the address, have the
// validation mail sent again, or go on.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"

namespace {

// Shows the address in question with three links and a cancel button, and turns the player's
// choices into notifications from its frame. Sending the mail again is the one job it does itself:
// Resend disables the dialog, puts up a net-cancel child and calls the service; OnPosted then
// removes the child and reports success, gives the dialog back or opens an error dialog, which can
// lead into Resend again. The class has no fields: the net-cancel child's existence is the record
// that a request is running.
constexpr uint32_t TEXT_ADDRESS = 334;
// OnCreate gives entry i the control id ACT_VALIDATION_CHANGE + i, so this order must follow the
// order of the control ids that OnChildNotify switches on.
constexpr uint32_t TEXT_LINKS[3] = {335, 336, 337};
constexpr uint32_t TEXT_CANCEL = 24;

class ValidationDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;

private:
    void Resend();
};

void ValidationDlg::OnCreate(uintptr_t input) {
    const auto* result = input ? *reinterpret_cast<const ActLoginResult* const*>(input) : nullptr;
    // The lines below use result->status without another test, so the creator must pass a result
    // that has a status; a null input ends up here as a null result.
    ASSERTMSG(result && result->status &&
                  (result->emailStatus == ACT_MAIL_VALIDATION_REJECTED ||
                   result->emailStatus == ACT_MAIL_VALIDATION_RETURNED),
              "status is NET_MAIL_VALIDATION_REJECTED or NET_MAIL_VALIDATION_RETURNED");
    char16_t email[ACT_ACCOUNT_UNITS];
    ActStatusEmail(result->status, email);
    CtlTextCreateParam address = {TextMakeCodedV(TEXT_ADDRESS, TEXT_PARAM_STR1, email, TEXT_PARAM_END)};
    FrameCreate(m_frameId, 0x20300, ACT_VALIDATION_TEXT, CtlTextProc, &address, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        const char16_t* coded = TextMakeCoded(TEXT_LINKS[i]);
        FrameCreate(m_frameId, 0, ACT_VALIDATION_CHANGE + (int32_t)i, CtlTextMlProc, &coded, nullptr);
    }
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x222300, ACT_VALIDATION_CANCEL, UiCtlBtnProc, &cancel, nullptr);
}

// The order matters: the child and the registration are in place before the service is called, so
// even an answer posted at once is received and finds the child that OnPosted insists on.
void ValidationDlg::Resend() {
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, ACT_VALIDATION_NET_CANCEL, UiDlgNetCancelProc, nullptr, nullptr);
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    ACT_CALL(resendValidation);
}

void ValidationDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    const uint32_t id = rec->notifyId;
    switch (rec->controlId) {
        case ACT_VALIDATION_CHANGE:
            if (id == CTLTEXTML_NOTIFY_ACTIVATED)
                FrameNotify(m_frameId, ACT_VALIDATION_NOTIFY_CHANGE, 0, 0);
            break;
        case ACT_VALIDATION_RESEND:
            // The child is there while a request runs, so a second activation can't start another.
            if (id == CTLTEXTML_NOTIFY_ACTIVATED && !FrameGetChild(m_frameId, ACT_VALIDATION_NET_CANCEL))
                Resend();
            break;
        case ACT_VALIDATION_CONTINUE:
            if (id == CTLTEXTML_NOTIFY_ACTIVATED)
                FrameNotify(m_frameId, ACT_VALIDATION_NOTIFY_CONTINUE, 0, 0);
            break;
        case ACT_VALIDATION_CANCEL:
            if (id == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(m_frameId, ACT_VALIDATION_NOTIFY_CANCEL, 0, 0);
            break;
        case ACT_VALIDATION_ERROR:
            // The dialog has been disabled since the Resend that failed. Trying again keeps it so;
            // only closing the error enables it.
            if (id == UI_ERROR_NOTIFY_FIRST) {
                FrameDestroy(rec->frameId);
                Resend();
            } else if (id == UI_ERROR_NOTIFY_CLOSED) {
                FrameDestroy(rec->frameId);
                FrameEnable(m_frameId, 1);
            }
            break;
        case ACT_VALIDATION_NET_CANCEL:
            if (id == UI_NET_CANCEL_NOTIFY_CANCEL) {
                // The child is disabled but not destroyed: OnPosted drops events when it is gone,
                // and the dialog would then stay disabled.
                FrameEnable(rec->frameId, 0);
                ACT_CALL(cancelResend);
            }
            break;
        default:
            break;
    }
}

void ValidationDlg::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    if (!post || post->channel != 0 || post->code != ACT_EVENT_RESEND_VALIDATION || !post->data || post->bytes < 4)
        return;
    FrameId cancel = FrameGetChild(m_frameId, ACT_VALIDATION_NET_CANCEL);
    if (!cancel)
        return;
    // Undoes the registration made in Resend, which registers afresh for each request.
    FrameUnregisterMsg(m_frameId, FRAME_MSG_POSTED);
    FrameDestroy(cancel);
    const uint32_t result = ByteLoadU32(post->data);
    // 0 reports the mail as sent and leaves the dialog disabled, 1 gives the dialog back without a
    // message, and another value, 5 say, opens the error dialog with the whole event, not just its
    // first four bytes.
    if (result == 0) {
        FrameNotify(m_frameId, ACT_VALIDATION_NOTIFY_SENT, 0, 0);
    } else if (result == 1) {
        FrameEnable(m_frameId, 1);
    } else {
        UiErrorCreateDialogEvent(m_frameId, ACT_VALIDATION_ERROR, ACT_EVENT_RESEND_VALIDATION, post->data,
                                 post->bytes);
    }
}

}  // namespace

int32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<ValidationDlg>(hdr, first, second);
}
