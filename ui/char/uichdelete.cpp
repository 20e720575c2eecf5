// The delete dialog: the player types the character's name before Delete
// works; the select frame sends the request when the dialog confirms.
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gmname.h"
#include "ui/char/uichselect.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t TEXT_QUESTION = 469;
constexpr uint32_t TEXT_DELETE = 448;
constexpr uint32_t TEXT_CANCEL = 24;

// OnCreate keeps a copy of the name and builds the controls, each change of the edit enables or
// disables Delete through Matches, and a click ends in a notification followed by the dialog
// destroying itself.
class DeleteDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;

private:
    bool Matches() const;
    char16_t m_name[GC_CHARACTER_NAME_UNITS] = {};
};

void DeleteDlg::OnCreate(uintptr_t input) {
    // The input is the address of the create parameter, which is itself the pointer to the name,
    // hence the double indirection.
    const auto* name = input ? *reinterpret_cast<const char16_t* const*>(input) : nullptr;
    ASSERTMSG(name, "msg.createParam");
    // Stops one unit short of the array, so the zero from the initializer always ends the name.
    for (uint32_t i = 0; name[i] && i + 1 < GC_CHARACTER_NAME_UNITS; ++i)
        m_name[i] = name[i];
    CtlTextCreateParam question = {TextMakeCodedV(TEXT_QUESTION, TEXT_PARAM_STR1, m_name, TEXT_PARAM_END)};
    FrameCreate(m_frameId, 0x300, UI_CHDEL_TEXT, CtlTextProc, &question, nullptr);
    FrameId edit = FrameCreate(m_frameId, 0x2C300, UI_CHDEL_EDIT, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(edit, GC_CHARACTER_NAME_UNITS);
    CtlBtnCreateParam del = {TextMakeCoded(TEXT_DELETE)};
    // Delete starts disabled because nothing has been typed yet; OnChildNotify enables it.
    FrameEnable(FrameCreate(m_frameId, 0x24300, UI_CHDEL_DELETE, UiCtlBtnProc, &del, nullptr), 0);
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x22300, UI_CHDEL_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    FrameSetTextStyle(m_frameId, 8);
    FrameSetFocus(edit);
}

bool DeleteDlg::Matches() const {
    // One unit larger than the limit given to CtlEditGetText and zeroed, so text that fills the
    // limit is still terminated.
    char16_t typed[GC_CHARACTER_NAME_UNITS + 1] = {};
    CtlEditGetText(FrameGetChild(m_frameId, UI_CHDEL_EDIT), typed, GC_CHARACTER_NAME_UNITS);
    // Only the typed text is normalized; m_name is compared just as the creator passed it.
    GmNameNormalize(typed);
    return !StrCmp(typed, m_name, GC_CHARACTER_NAME_UNITS);
}

void DeleteDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (rec->controlId == UI_CHDEL_EDIT && rec->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
        FrameEnable(FrameGetChild(m_frameId, UI_CHDEL_DELETE), Matches());
    } else if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED &&
               (rec->controlId == UI_CHDEL_DELETE || rec->controlId == UI_CHDEL_CANCEL)) {
        // The typed name is checked again: a click is not proof of it.
        const bool confirmed = rec->controlId == UI_CHDEL_DELETE && Matches();
        // A receiver of the notification may destroy this frame. The id is therefore copied first,
        // and after FrameNotify only the copy is used, never a member. A Delete click whose text
        // does not match returns early and leaves the dialog open.
        const FrameId self = m_frameId;
        if (confirmed)
            FrameNotify(self, 6, 0, (uintptr_t)m_name);
        else if (rec->controlId == UI_CHDEL_CANCEL)
            FrameNotify(self, 7, 0, 0);
        else
            return;
        if (FrameIsValid(self) && !FrameIsDestroying(self))
            FrameDestroy(self);
    }
}

}  // namespace

int32_t UiCharDeleteDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<DeleteDlg>(hdr, first, second);
}
