// The licence dialog: the territory's licence text with Accept and Decline.
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"

namespace {

// Shows one territory's licence and reports the player's choice to the parent: 6 with the licence
// version for Accept, 7 for Decline. LoadText sets the body and separately asks for the decoded
// string; OnDecoded enables Accept when a text that is not empty comes back. m_decoding tells
// whether a callback is pending, which a reload or the destruction must cancel first. A disabled
// Decline button is the record that a choice was made.
constexpr int32_t TXT_TITLE = 0;
constexpr uint32_t TEXT_TITLE = 82;
constexpr uint32_t TEXT_ACCEPT = 83;
constexpr uint32_t TEXT_DECLINE = 84;

class EulaDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnDestroy() override;
    void OnChildNotify(uintptr_t input) override;
    // The language changed: the text again, in the new language.
    void OnTextScale(uintptr_t input) override;

private:
    static void OnDecoded(void* param, const char16_t* text);
    void LoadText();
    uint32_t m_territory = 0;
    // Read once at creation and sent back with Accept, so the parent learns which version this
    // dialog was opened for.
    uint32_t m_version = 0;
    bool m_decoding = false;
};

void EulaDlg::OnCreate(uintptr_t input) {
    // input points at the creation parameter, whose value is the territory number itself and not
    // an address. Without a parameter the territory becomes ACT_TERRITORIES, one past the last
    // valid number, so the assertion catches it while territory 0 stays valid.
    m_territory = input ? (uint32_t)*reinterpret_cast<const uintptr_t*>(input) : ACT_TERRITORIES;
    ASSERTMSG(m_territory < ACT_TERRITORIES, "m_territory < TERRITORIES");
    CtlTextCreateParam title = {TextMakeCoded(TEXT_TITLE)};
    FrameCreate(m_frameId, 0, TXT_TITLE, CtlTextProc, &title, u"TxtTitle");
    m_version = ACT_CALL(eulaVersion, m_territory);
    FrameCreate(m_frameId, 0, ACT_EULA_TEXT, CtlTextProc, nullptr, u"TxtEula");
    CtlBtnCreateParam accept = {TextMakeCoded(TEXT_ACCEPT)};
    FrameCreate(m_frameId, 0x24000, ACT_EULA_ACCEPT, UiCtlBtnProc, &accept, u"BtnAccept");
    CtlBtnCreateParam decline = {TextMakeCoded(TEXT_DECLINE)};
    FrameCreate(m_frameId, 0x22000, ACT_EULA_DECLINE, UiCtlBtnProc, &decline, u"BtnDecline");
    FrameApplyForm(m_frameId, u"ActDlgEula");
    FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    // Comes after the children exist, as it sets the text child and disables Accept.
    LoadText();
}

// The body shows the string as it arrives; nothing can be accepted unread,
// so Accept waits for the text itself.
void EulaDlg::LoadText() {
    // At most one decode is to be pending: a late answer for the earlier language would otherwise
    // enable Accept for a text no longer shown.
    if (m_decoding)
        ACT_CALL(cancelDecode, OnDecoded, this);
    m_decoding = false;
    FrameEnable(FrameGetChild(m_frameId, ACT_EULA_ACCEPT), 0);
    const uint32_t textId = ACT_CALL(eulaText, m_territory);
    if (textId)
        CtlTextSetCodedText(FrameGetChild(m_frameId, ACT_EULA_TEXT), TextMakeCoded(textId));
    if (textId && UiAccountGetServices().decodeText) {
        // Set before the call, since OnDecoded clears it: should the service answer from within
        // decodeText, setting it afterwards would leave a decode marked as pending that is already
        // over.
        m_decoding = true;
        UiAccountGetServices().decodeText(TextMakeCoded(textId), OnDecoded, this);
    } else {
        // Reached with no text number and also with no decoding service. In the second case the
        // body has been set, but Accept stays disabled.
        LogMsg(LOG_WARNING, "Login: no licence text for territory %u; it cannot be accepted", m_territory);
    }
}

void EulaDlg::OnTextScale(uintptr_t) {
    // Not once a choice was made.
    if (FrameIsEnabled(FrameGetChild(m_frameId, ACT_EULA_DECLINE)))
        LoadText();
}

void EulaDlg::OnDestroy() {
    // The pending callback holds a plain pointer to this object, so it has to be cancelled before
    // the object goes.
    if (m_decoding)
        ACT_CALL(cancelDecode, OnDecoded, this);
    m_decoding = false;
}

// The text is looked at just to see that there is one; the body was set in LoadText. A null or
// empty text leaves Accept disabled, and Decline remains the way out.
void EulaDlg::OnDecoded(void* param, const char16_t* text) {
    auto* self = static_cast<EulaDlg*>(param);
    self->m_decoding = false;
    if (!text || !text[0]) {
        LogMsg(LOG_WARNING, "Login: the licence text of territory %u is empty; it cannot be accepted",
               self->m_territory);
        return;
    }
    LogMsg(LOG_NOTE, "Login: the licence text of territory %u shows; it may be accepted", self->m_territory);
    FrameId accept = FrameGetChild(self->m_frameId, ACT_EULA_ACCEPT);
    // Not after a choice was made.
    if (accept && FrameIsEnabled(FrameGetChild(self->m_frameId, ACT_EULA_DECLINE)))
        FrameEnable(accept, 1);
}

void EulaDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED ||
        (rec->controlId != ACT_EULA_ACCEPT && rec->controlId != ACT_EULA_DECLINE))
        return;
    // Both buttons go off before the parent is told, so a second click cannot send another choice.
    // The parent closes this dialog in answer to the notification, so that comes last.
    FrameEnable(FrameGetChild(m_frameId, ACT_EULA_ACCEPT), 0);
    FrameEnable(FrameGetChild(m_frameId, ACT_EULA_DECLINE), 0);
    if (rec->controlId == ACT_EULA_ACCEPT)
        FrameNotify(m_frameId, 6, 0, m_version);
    else
        FrameNotify(m_frameId, 7, 0, 0);
}

}  // namespace

int32_t ActDlgEulaProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<EulaDlg>(hdr, first, second);
}
