// The secondary-authentication dialog: the portal wants a one-time code
// before the login goes on.
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"

namespace {

// Builds a small frame that collects the code, hands it to the secondaryAuth service together with
// the state of the remember box, and then waits for the login result to come back as a posted
// event. OnCreate registers for posted messages at once, so the result finds the dialog listening
// whenever OK is pressed. OK only sends the code and leaves the dialog up. Cancel and an accepted
// login event both end in notification 6 from the dialog's frame; the dialog does not destroy
// itself.
constexpr uint32_t TEXT_KIND_4 = 99707;
constexpr uint32_t TEXT_OTHER_KINDS = 88922;
constexpr uint32_t TEXT_LINK = 100278;
constexpr uint32_t TEXT_CODE = 100276;
constexpr uint32_t TEXT_REMEMBER = 100277;
constexpr uint32_t TEXT_OK = 173;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t URL_CODES = 10;
// The edit's typing limit. The click handler reads the text with ACT_SECAUTH_CODE_UNITS, a
// separate constant, so a longer code needs both checked.
constexpr uint32_t CODE_CHARS = 8;
// Results after which the code may be asked for again.
constexpr uint32_t RETRY_RESULTS[4] = {42, 49, 241, 244};

class SecondaryAuthDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;
};

void SecondaryAuthDlg::OnCreate(uintptr_t input) {
    // The input points at a slot, and the kind is the number in that slot. A null input counts as
    // kind 0 and gets the text of the other kinds.
    const uint32_t kind = input ? (uint32_t) * reinterpret_cast<const uintptr_t*>(input) : 0;
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    LogMsg(LOG_NOTE, "Login: a one-time code is asked (kind %u)", kind);
    const char16_t* text = TextMakeCoded(kind == 4 ? TEXT_KIND_4 : TEXT_OTHER_KINDS);
    FrameCreate(m_frameId, 0, ACT_SECAUTH_TEXT, CtlTextMlProc, &text, nullptr);
    const char16_t* link = TextMakeCoded(TEXT_LINK);
    FrameCreate(m_frameId, 0, ACT_SECAUTH_LINK, CtlTextMlProc, &link, nullptr);
    CtlTextCreateParam label = {TextMakeCoded(TEXT_CODE)};
    FrameCreate(m_frameId, 0, ACT_SECAUTH_LABEL, CtlTextProc, &label, nullptr);
    FrameId code = FrameCreate(m_frameId, 0xC00100, ACT_SECAUTH_CODE, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(code, CODE_CHARS);
    CtlBtnCreateParam remember = {TextMakeCoded(TEXT_REMEMBER)};
    FrameId box = FrameCreate(m_frameId, 0x8000, ACT_SECAUTH_REMEMBER, UiCtlBtnProc, &remember, nullptr);
    // The box starts checked, so the service is told true unless the player clears it.
    FrameSendMsg(box, CTL_BTN_MSG_SET_CHECKED, 1, 0);
    CtlBtnCreateParam ok = {TextMakeCoded(TEXT_OK)};
    FrameCreate(m_frameId, 0x24100, ACT_SECAUTH_OK, UiCtlBtnProc, &ok, nullptr);
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x22100, ACT_SECAUTH_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    FrameSetFocus(code);
    // No form places it: its own size, centred on the screen the login
    // frame covers.
    float screenWidth = 0, screenHeight = 0;
    FrameGetVirtualScreen(&screenWidth, &screenHeight);
    const Coord2f size = {ACT_SECAUTH_WIDTH, ACT_SECAUTH_HEIGHT};
    // A dialog 400 wide on a screen 1024 wide would start at (1024 - 400) / 2 = 312.
    const Coord2f at = {(screenWidth - size.x) / 2, (screenHeight - size.y) / 2};
    FrameSetPosition(m_frameId, &at, &size);
}

// The texts from the top, the code and its check box below them, the
// buttons along the bottom (frame coordinates grow upwards).
void SecondaryAuthDlg::OnLayout(uintptr_t input) {
    const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(input);
    const float w = layout->width, h = layout->height;
    const float margin = 6, line = 20, buttonWidth = 120, buttonHeight = 28;
    float top = h - margin;
    // With h = 200, top starts at 194: the text takes 154 to 194, the link 114 to 154, and top
    // ends at 114 for the rows below.
    for (int32_t code : {ACT_SECAUTH_TEXT, ACT_SECAUTH_LINK}) {
        ActPlaceChild(m_frameId, code, margin, top - 2 * line, w - 2 * margin, 2 * line);
        top -= 2 * line;
    }
    ActPlaceChild(m_frameId, ACT_SECAUTH_LABEL, margin, top - line, 120, line);
    // Two units taller than the label at both ends, so their middles line up: with top at 114 the
    // label spans 94 to 114 and the edit 92 to 116.
    ActPlaceChild(m_frameId, ACT_SECAUTH_CODE, margin + 124, top - line - 2, 120, line + 4);
    ActPlaceChild(m_frameId, ACT_SECAUTH_REMEMBER, margin, top - 2 * line - margin, w - 2 * margin, line);
    // The buttons hang on the bottom edge and the other rows on the top one. The check box ends at
    // h - 132 and the buttons reach up to 34, so a height below 166 makes them overlap.
    ActPlaceChild(m_frameId, ACT_SECAUTH_OK, margin, margin, buttonWidth, buttonHeight);
    ActPlaceChild(m_frameId, ACT_SECAUTH_CANCEL, w - buttonWidth - margin, margin, buttonWidth, buttonHeight);
}

void SecondaryAuthDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (rec->controlId == ACT_SECAUTH_LINK && rec->notifyId == 7 && rec->notifyData == 1) {
        ACT_CALL(launchUrl, URL_CODES);
    } else if (rec->controlId == ACT_SECAUTH_OK && rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        // Disabled before the service is called, so a second click can't send the code twice.
        // Nothing in this class enables it again.
        FrameEnable(rec->frameId, 0);
        // Zeroed and one unit longer than the count passed below, so the text stays terminated
        // even when that count is filled.
        char16_t code[ACT_SECAUTH_CODE_UNITS + 1] = {};
        CtlEditGetText(FrameGetChild(m_frameId, ACT_SECAUTH_CODE), code, ACT_SECAUTH_CODE_UNITS);
        uintptr_t checked = 0;
        FrameSendMsg(FrameGetChild(m_frameId, ACT_SECAUTH_REMEMBER), CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
        ACT_CALL(secondaryAuth, code, checked != 0);
        // The service was given a pointer into this stack buffer, so it must have copied whatever
        // it needs by the time it returns; the code doesn't linger in memory here.
        MemWipe(code, sizeof(code));
    } else if (rec->controlId == ACT_SECAUTH_CANCEL && rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        FrameEnable(rec->frameId, 0);
        FrameNotify(m_frameId, 6, 0, 0);
    }
}

void SecondaryAuthDlg::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    // Four bytes are the least that ByteLoadU32 can read; a longer event is accepted and its rest
    // ignored.
    if (!post || post->channel != 0 || post->code != ACT_EVENT_LOGIN || !post->data || post->bytes < 4)
        return;
    const uint32_t result = ByteLoadU32(post->data);
    bool retry = false;
    for (uint32_t r : RETRY_RESULTS)
        retry |= r == result;
    // Result 49 is in the list and leaves Cancel usable; 0 matches no entry, so Cancel is disabled
    // before the notification goes out.
    if (!retry)
        FrameEnable(FrameGetChild(m_frameId, ACT_SECAUTH_CANCEL), 0);
    // The same notification, with the same empty data, as Cancel sends: the receiver can't tell
    // the two apart by it.
    FrameNotify(m_frameId, 6, 0, 0);
}

}  // namespace

int32_t ActDlgSecondaryAuthProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<SecondaryAuthDlg>(hdr, first, second);
}
