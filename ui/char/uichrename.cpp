// The rename dialog: a character the server wants renamed before it plays
// gets a new name here; the request is sent from the dialog.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gmname.h"
#include "ui/char/uichselect.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"

namespace {

constexpr uint32_t TEXT_CANCEL = 444;
constexpr uint32_t TEXT_RENAME = 445;
constexpr uint32_t TEXT_QUESTION = 446;
constexpr uint32_t NAME_UNITS = GC_CHARACTER_NAME_UNITS;

// StrCmp gives zero for equal names, hence the negation; the bound keeps the comparison within the
// fixed name field.
bool SameName(const char16_t* a, const char16_t* b) {
    return !StrCmp(a, b, NAME_UNITS);
}

// A rename runs in two halves. The button click disables the dialog, puts up the net-cancel child
// and sends the request; the posted answer takes that child down and either closes the dialog or
// hands it back to the player. The presence of UI_CHREN_NET_CANCEL is the only mark that a request
// is under way.
class RenameDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnEnable(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;

private:
    // The entered name, normalised; false when it is no name.
    bool Entered(char16_t* name) const;
    void Refresh();
    // A copy made at creation, so the caller's buffer is not needed later. The last unit is never
    // written and stays zero.
    char16_t m_oldName[NAME_UNITS] = {};
};

void RenameDlg::OnCreate(uintptr_t input) {
    // The input points at a slot that holds the creation parameter, so the name is one more
    // indirection away.
    const auto* name = input ? *reinterpret_cast<const char16_t* const*>(input) : nullptr;
    ASSERTMSG(name, "msg.createParam");
    for (uint32_t i = 0; name[i] && i + 1 < NAME_UNITS; ++i)
        m_oldName[i] = name[i];
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x222300, UI_CHREN_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    CtlBtnCreateParam rename = {TextMakeCoded(TEXT_RENAME)};
    FrameCreate(m_frameId, 0x224300, UI_CHREN_RENAME, UiCtlBtnProc, &rename, nullptr);
    FrameId entry = FrameCreate(m_frameId, 0x300, UI_CHREN_NAME, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(entry, NAME_UNITS);
    CtlTextCreateParam question = {TextMakeCodedV(TEXT_QUESTION, TEXT_PARAM_STR1, m_oldName, TEXT_PARAM_END)};
    FrameCreate(m_frameId, 0x300, UI_CHREN_TEXT, CtlTextProc, &question, nullptr);
    FrameSetFocus(entry);
    // Refresh reads the edit and sets both buttons, so it has to come after all three are created.
    Refresh();
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
}

bool RenameDlg::Entered(char16_t* name) const {
    // One unit longer than the edit's limit and zeroed, so a text that fills the limit is still
    // terminated when it is normalised.
    char16_t typed[NAME_UNITS + 1] = {};
    CtlEditGetText(FrameGetChild(m_frameId, UI_CHREN_NAME), typed, NAME_UNITS);
    // Normalising changes the text in place; what is copied out below is the normalised form, and
    // a result of zero means it is acceptable.
    const bool valid = GmNameNormalize(typed) == 0;
    // The output is filled even when the name is not valid, which lets OnPosted call this and
    // ignore the result.
    std::memset(name, 0, NAME_UNITS * sizeof(char16_t));
    for (uint32_t i = 0; typed[i] && i + 1 < NAME_UNITS; ++i)
        name[i] = typed[i];
    return valid;
}

void RenameDlg::Refresh() {
    const bool enabled = FrameIsEnabled(m_frameId) != 0;
    char16_t name[NAME_UNITS];
    // Keeping the old name is no rename, so an unchanged name leaves the button disabled just as
    // an invalid one does.
    const bool valid = Entered(name) && !SameName(name, m_oldName);
    FrameEnable(FrameGetChild(m_frameId, UI_CHREN_CANCEL), enabled);
    FrameEnable(FrameGetChild(m_frameId, UI_CHREN_RENAME), enabled && valid);
}

void RenameDlg::OnEnable(uintptr_t input) {
    FrameEnable(FrameGetChild(m_frameId, UI_CHREN_NAME), input != 0);
    Refresh();
}

void RenameDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    // A handler of the notification may destroy this dialog and the object with it; the copied id
    // can still be tested afterwards, a member could not.
    const FrameId self = m_frameId;
    switch (rec->controlId) {
        case UI_CHREN_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                FrameNotify(self, 7, 0, 0);
                if (FrameIsValid(self) && !FrameIsDestroying(self))
                    FrameDestroy(self);
            }
            break;
        case UI_CHREN_RENAME:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && !FrameGetChild(self, UI_CHREN_NET_CANCEL)) {
                char16_t name[NAME_UNITS];
                // The click is judged by the text as it stands now, not by the state Refresh last
                // gave the button.
                if (!Entered(name) || SameName(name, m_oldName))
                    break;
                // The waiting child must exist before the request goes out, because OnPosted
                // ignores an answer that arrives without one.
                FrameEnable(self, 0);
                FrameCreate(self, 0, UI_CHREN_NET_CANCEL, UiDlgNetCancelProc, nullptr, nullptr);
                UiCharSelectRename(m_oldName, name);
            }
            break;
        case UI_CHREN_NAME:
            if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                Refresh();
            break;
        case UI_CHREN_ERROR:
            if (rec->notifyId == UI_ERROR_NOTIFY_CLOSED)
                FrameDestroy(rec->frameId);
            break;
        default:
            break;
    }
}

void RenameDlg::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    if (!post || post->channel != 0 || post->code != UI_CHSEL_EVENT_RENAMED || !post->data)
        return;
    FrameId cancel = FrameGetChild(m_frameId, UI_CHREN_NET_CANCEL);
    if (!cancel)
        return;  // not ours
    // The layout is a 4-byte result, then the new name, then the old name, each NAME_UNITS units
    // of two bytes. With names of 10 units that would be 4 + 40 = 44 bytes.
    if (post->bytes < 4 + 4 * NAME_UNITS) {
        LogMsg(LOG_WARNING, "Rename: an answer of %u bytes, dropped", post->bytes);
        return;
    }
    const uint8_t* data = static_cast<const uint8_t*>(post->data);
    UiCharRenameRecord record = {};
    // The last unit of each name is not read, so the zeroed record keeps both terminated whatever
    // was sent.
    for (uint32_t i = 0; i + 1 < NAME_UNITS; ++i) {
        record.newName[i] = ByteLoadU16(data + 4 + 2 * i);
        record.oldName[i] = ByteLoadU16(data + 4 + 2 * NAME_UNITS + 2 * i);
    }
    // The wait ends before the result is looked at, so a refusal also gives the player an enabled
    // dialog again.
    FrameDestroy(cancel);
    FrameEnable(m_frameId, 1);
    const uint32_t result = ByteLoadU32(data);
    // Result 1 goes back to the dialog without a message; other nonzero results open an error
    // dialog, and zero is success.
    if (result == 1)
        return;
    if (result) {
        UiErrorCreateDialogEvent(m_frameId, UI_CHREN_ERROR, post->code, post->data, post->bytes);
        return;
    }
    // The answer must be for this rename: names changed on the way are not
    // taken.
    char16_t entered[NAME_UNITS];
    Entered(entered);
    if (!SameName(record.oldName, m_oldName) || !SameName(record.newName, entered)) {
        LogMsg(LOG_WARNING, "Rename: the answer names another rename; not taken");
        return;
    }
    const FrameId self = m_frameId;
    // The record lives on this stack frame: the receiver has to use or copy it within the call.
    FrameNotify(self, 6, 0, (uintptr_t)&record);
    if (FrameIsValid(self) && !FrameIsDestroying(self))
        FrameDestroy(self);
}

}  // namespace

int32_t UiCharRenameDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<RenameDlg>(hdr, first, second);
}
