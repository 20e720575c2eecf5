// The change-e-mail control: after a validation error the player gives a
// new address (twice) with the password; the login is then logged out and
// starts again.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"

namespace {

// Asks for a new address and sends it with the password as one request at a time. The edits feed
// UpdateSubmit, which gates the Submit button; Submit() checks the input, disables the control,
// puts up the net-cancel child and registers for posted messages, and OnPosted takes the answer.
// That child is the mark of a running request: Submit() will not start while it exists, and
// OnPosted ignores answers without it. The parent hears 6 with the new texts on success and 7 when
// the player cancels.
constexpr uint32_t TEXT_TITLE = 310;
constexpr uint32_t TEXT_EMAIL1 = 312;
constexpr uint32_t TEXT_EMAIL2 = 313;
constexpr uint32_t TEXT_PASSWORD = 172;
constexpr uint32_t TEXT_SUBMIT = 33;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_BAD_EMAIL = 1276;
constexpr uint32_t TEXT_MISMATCH = 316;
constexpr uint32_t TEXT_SAME = 317;
constexpr int32_t TXT_EMAIL1 = 4, TXT_EMAIL2 = 5, TXT_PASSWORD = 6;
// The size of an answer with its texts: a 4-byte result and two texts of ACT_ACCOUNT_UNITS
// two-byte characters, so 2 * 2 = 4 bytes for each unit.
constexpr uint32_t RESULT_BYTES = 4 + 4 * ACT_ACCOUNT_UNITS;

class ChangeEmailCtl : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;

private:
    // Text and Edit create one labelled part each; code is the child's number, by which the other
    // methods find it again.
    void Text(int32_t code, uint32_t text, const char16_t* key);
    FrameId Edit(int32_t code, uint32_t styles, uint32_t units, const char16_t* key);
    void UpdateSubmit();
    void Submit();
    void Error(const char16_t* coded);
};

void ChangeEmailCtl::Text(int32_t code, uint32_t text, const char16_t* key) {
    CtlTextCreateParam param = {TextMakeCoded(text)};
    FrameCreate(m_frameId, 0, code, CtlTextProc, &param, key);
}

FrameId ChangeEmailCtl::Edit(int32_t code, uint32_t styles, uint32_t units, const char16_t* key) {
    FrameId edit = FrameCreate(m_frameId, styles, code, UiCtlEditProc, nullptr, key);
    CtlEditSetMaxChars(edit, units);
    return edit;
}

void ChangeEmailCtl::OnCreate(uintptr_t) {
    char16_t current[ACT_ACCOUNT_UNITS] = {};
    ACT_CALL(accountEmail, current, ACT_ACCOUNT_UNITS);
    // Terminated here so that the title is built from a proper string even if the service fills
    // the whole buffer.
    current[ACT_ACCOUNT_UNITS - 1] = 0;
    CtlTextCreateParam title = {TextMakeCodedV(TEXT_TITLE, TEXT_PARAM_STR1, current, TEXT_PARAM_END)};
    FrameCreate(m_frameId, 0x40000, ACT_EMAIL_TITLE, CtlTextProc, &title, u"TxtTitle");
    Text(TXT_EMAIL1, TEXT_EMAIL1, u"TxtEmail1");
    FrameId first = Edit(ACT_EMAIL_EDIT1, 0, ACT_ACCOUNT_UNITS, u"EditEmail1");
    Text(TXT_EMAIL2, TEXT_EMAIL2, u"TxtEmail2");
    Edit(ACT_EMAIL_EDIT2, 0, ACT_ACCOUNT_UNITS, u"EditEmail2");
    Text(TXT_PASSWORD, TEXT_PASSWORD, u"TxtPass");
    Edit(ACT_EMAIL_PASSWORD, CTL_EDIT_STYLE_PASSWORD, ACT_PASSWORD_UNITS, u"EditPass");
    CtlBtnCreateParam submit = {TextMakeCoded(TEXT_SUBMIT)};
    FrameCreate(m_frameId, 0x224002, ACT_EMAIL_SUBMIT, UiCtlBtnProc, &submit, u"BtnSubmit");
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x222000, ACT_EMAIL_CANCEL, UiCtlBtnProc, &cancel, u"BtnCancel");
    // The edits are still empty, so this starts Submit off disabled.
    UpdateSubmit();
    FrameSetFocus(first);
    FrameApplyForm(m_frameId, u"ActCtlChangeEmail");
}

// Submit is enabled when none of the three edits is empty. Whether the addresses are acceptable is
// left to Submit(), which can say what is wrong.
void ChangeEmailCtl::UpdateSubmit() {
    bool filled = true;
    for (int32_t code : {ACT_EMAIL_EDIT1, ACT_EMAIL_EDIT2, ACT_EMAIL_PASSWORD}) {
        // Room for one character and the terminator is enough to tell empty from filled, and it
        // keeps the password itself out of this buffer but for its first character.
        char16_t first[2] = {};
        CtlEditGetText(FrameGetChild(m_frameId, code), first, 2);
        filled &= first[0] != 0;
    }
    FrameEnable(FrameGetChild(m_frameId, ACT_EMAIL_SUBMIT), filled);
}

// The child number is shared by all errors, so one still open is destroyed before the next takes
// its place.
void ChangeEmailCtl::Error(const char16_t* coded) {
    if (FrameId old = FrameGetChild(m_frameId, ACT_EMAIL_ERROR))
        FrameDestroy(old);
    UiErrorCreateDialogText(m_frameId, ACT_EMAIL_ERROR, coded, false, false);
}

// The checks run in a fixed order and the first to fail shows its error and ends the attempt: the
// filter, the comparison with the account's current address, then the repeat. An address equal to
// the current one is thus reported as such even if the repeat differs too.
void ChangeEmailCtl::Submit() {
    if (FrameGetChild(m_frameId, ACT_EMAIL_NET_CANCEL))
        return;
    char16_t email[ACT_ACCOUNT_UNITS + 1] = {}, again[ACT_PASSWORD_UNITS + 1] = {};
    CtlEditGetText(FrameGetChild(m_frameId, ACT_EMAIL_EDIT1), email, ACT_ACCOUNT_UNITS);
    CtlEditGetText(FrameGetChild(m_frameId, ACT_EMAIL_EDIT2), again, ACT_PASSWORD_UNITS);
    char16_t shown[ACT_ACCOUNT_UNITS + 1] = {};
    const auto& services = UiAccountGetServices();
    // The stricter choice falls to the new-address filter when there is one, else the login filter
    // serves. With neither, the address is refused, whereas the login dialog accepts a non-empty
    // one in that case.
    const auto filter = services.filterNewEmail ? services.filterNewEmail : services.filterEmail;
    if (!filter || !filter(email, shown, ACT_ACCOUNT_UNITS + 1))
        return Error(TextMakeCodedV(TEXT_BAD_EMAIL, TEXT_PARAM_STR1, shown, TEXT_PARAM_END));
    char16_t current[ACT_ACCOUNT_UNITS] = {};
    ACT_CALL(accountEmail, current, ACT_ACCOUNT_UNITS);
    current[ACT_ACCOUNT_UNITS - 1] = 0;
    // StrCmp gives 0 for equal texts, so this branch is the one where nothing would change.
    if (!StrCmp(email, current, ACT_ACCOUNT_UNITS))
        return Error(TextMakeCoded(TEXT_SAME));
    if (StrCmp(email, again, ACT_PASSWORD_UNITS))
        return Error(TextMakeCoded(TEXT_MISMATCH));
    // Read after the checks, so that none of the early returns leaves a copy of the password on
    // the stack.
    char16_t password[ACT_PASSWORD_UNITS + 1] = {};
    CtlEditGetText(FrameGetChild(m_frameId, ACT_EMAIL_PASSWORD), password, ACT_PASSWORD_UNITS);
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, ACT_EMAIL_NET_CANCEL, UiDlgNetCancelProc, nullptr, nullptr);
    // Registered before the request goes out, so the answer cannot come before this control
    // listens for it.
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    ACT_CALL(changeEmail, email, password);
    // The edit still holds the password, which lets the error dialog's 7 send the request again
    // without typing it anew.
    MemWipe(password, sizeof(password));
}

void ChangeEmailCtl::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    switch (rec->controlId) {
        case ACT_EMAIL_EDIT1:
        case ACT_EMAIL_EDIT2:
        case ACT_EMAIL_PASSWORD:
            if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                UpdateSubmit();
            break;
        case ACT_EMAIL_SUBMIT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Submit();
            break;
        case ACT_EMAIL_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(m_frameId, 7, 0, 0);
            break;
        case ACT_EMAIL_NET_CANCEL:
            if (rec->notifyId == UI_NET_CANCEL_NOTIFY_CANCEL) {
                // The child is disabled but not destroyed: OnPosted needs it to recognise the
                // answer that ends the request.
                FrameEnable(rec->frameId, 0);
                ACT_CALL(cancelEmailChange);
            }
            break;
        case ACT_EMAIL_ERROR:
            // A second try with the fields as they are. It works because OnPosted has already
            // destroyed the net-cancel child, which would stop Submit() at its first line.
            if (rec->notifyId == 7) {
                FrameDestroy(rec->frameId);
                Submit();
            } else if (rec->notifyId == UI_ERROR_NOTIFY_CLOSED) {
                FrameId password = FrameGetChild(m_frameId, ACT_EMAIL_PASSWORD);
                // The addresses stay and the password has to be typed again. UpdateSubmit then
                // finds the empty field and disables Submit, and the focus is set after the
                // control is enabled.
                CtlEditSetText(password, u"");
                FrameDestroy(rec->frameId);
                FrameEnable(m_frameId, 1);
                UpdateSubmit();
                FrameSetFocus(password);
            }
            break;
        default:
            break;
    }
}

void ChangeEmailCtl::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    if (!post || post->channel != 0 || post->code != ACT_EVENT_EMAIL_CHANGED || !post->data)
        return;
    FrameId cancel = FrameGetChild(m_frameId, ACT_EMAIL_NET_CANCEL);
    if (!cancel)
        return;  // not ours
    // An answer too short to hold a result is dropped with the request left running, so the
    // net-cancel child and the registration stay for the next one.
    if (post->bytes < 4) {
        LogMsg(LOG_WARNING, "Change e-mail: an answer of %u bytes, dropped", post->bytes);
        return;
    }
    FrameDestroy(cancel);
    FrameUnregisterMsg(m_frameId, FRAME_MSG_POSTED);
    const uint8_t* data = static_cast<const uint8_t*>(post->data);
    // Zeroed, so the texts are empty if the answer carries none and terminated if it does.
    ActEmailChanged changed = {};
    changed.result = ByteLoadU32(data);
    // Result 1 shows no error: the control just takes input again with its fields as they were.
    if (changed.result == 1) {
        FrameEnable(m_frameId, 1);
        return;
    }
    if (changed.result) {
        // The control stays disabled under the error; closing the error enables it.
        UiErrorCreateDialogEvent(m_frameId, ACT_EMAIL_ERROR, post->code, post->data, post->bytes);
        return;
    }
    // The texts follow the result when the answer holds them.
    for (uint32_t i = 0; i + 1 < ACT_ACCOUNT_UNITS && post->bytes >= RESULT_BYTES; ++i) {
        changed.email[i] = ByteLoadU16(data + 4 + 2 * i);
        changed.second[i] = ByteLoadU16(data + 4 + 2 * ACT_ACCOUNT_UNITS + 2 * i);
    }
    // changed lives on this stack, and the login frame closes this control while it handles the
    // notification. Nothing may touch the control's members after this line.
    FrameNotify(m_frameId, 6, 0, (uintptr_t)&changed);
}

}  // namespace

int32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<ChangeEmailCtl>(hdr, first, second);
}
