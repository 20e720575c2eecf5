// The paid rename dialog: the player types the character's name as
// confirmation, picks a new one and confirms once more; one of the
// account's paid renames is spent.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gmname.h"
#include "ui/char/uichint.h"
#include "ui/char/uichselect.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"

namespace {

constexpr uint32_t TEXT_CANCEL = 444;
constexpr uint32_t TEXT_RENAME = 445;
constexpr uint32_t TEXT_QUESTION = 87530;
constexpr uint32_t TEXT_TYPE_NAME = 87531;
constexpr uint32_t TEXT_NEW_NAME = 87532;
constexpr uint32_t TEXT_NONE_LEFT = 87733;
constexpr uint32_t TEXT_SOME_LEFT = 87734;
constexpr uint32_t TEXT_NO_MATCH = 87735;
constexpr uint32_t TEXT_MATCH = 87736;
constexpr uint32_t TEXT_CONFIRM = 87755;
constexpr uint32_t TEXT_YES = 25;
constexpr uint32_t TEXT_NO = 26;
constexpr uint32_t NAME_UNITS = GC_CHARACTER_NAME_UNITS;

bool SameName(const char16_t* a, const char16_t* b) {
    return !StrCmp(a, b, NAME_UNITS);
}

// The normalised text of an edit box; false when it is no valid name.
bool Normalised(FrameId edit, char16_t* name) {
    // The check works on the local buffer, which is then copied out as the normalised text.
    char16_t typed[NAME_UNITS + 1] = {};
    CtlEditGetText(edit, typed, NAME_UNITS);
    const bool valid = GmNameNormalize(typed) == 0;
    // Clearing everything and copying at most NAME_UNITS - 1 units keeps the result terminated.
    // The text is written even when the return value is false, so a caller that needs a valid name
    // must check it.
    std::memset(name, 0, NAME_UNITS * sizeof(char16_t));
    for (uint32_t i = 0; typed[i] && i + 1 < NAME_UNITS; ++i)
        name[i] = typed[i];
    return valid;
}

FrameId Text(FrameId parent, int32_t code, uint32_t styles, const char16_t* coded) {
    CtlTextCreateParam param = {coded};
    return FrameCreate(parent, styles, code, CtlTextProc, &param, nullptr);
}

// The dialog has two states. While it is enabled, Refresh decides from the two edit boxes whether
// Rename can be clicked; that button opens a confirmation, and its Yes runs Send. Send disables
// the dialog and adds the net cancel child, whose presence marks a request under way until
// OnPosted takes the answer.
class PaidRenameDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnEnable(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnPosted(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;

private:
    bool NewName(char16_t* name) const { return Normalised(FrameGetChild(m_frameId, UI_CHPAID_NAME), name); }
    bool Matches() const;
    void Refresh();
    void Send();
    // Filled once in OnCreate and always terminated; the typed confirmation, the request and the
    // answer are all compared with or built from this copy.
    char16_t m_oldName[NAME_UNITS] = {};
};

void PaidRenameDlg::OnCreate(uintptr_t input) {
    // The input points to the name pointer, not to the text itself, hence the extra indirection.
    // The text is copied below, so the dialog does not depend on the caller's string later.
    const auto* name = input ? *reinterpret_cast<const char16_t* const*>(input) : nullptr;
    ASSERTMSG(name, "msg.createParam");
    for (uint32_t i = 0; name[i] && i + 1 < NAME_UNITS; ++i)
        m_oldName[i] = name[i];
    // Read once for the log and the two texts, which are not updated afterwards; Refresh and Send
    // ask for the number again.
    const uint32_t left = UiCharPaidRenamesLeft();
    LogMsgW(LOG_NOTE, u"Character select: a paid rename of %s, %u left", m_oldName, left);
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x222300, UI_CHPAID_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    CtlBtnCreateParam rename = {TextMakeCoded(TEXT_RENAME)};
    FrameCreate(m_frameId, 0x224300, UI_CHPAID_RENAME, UiCtlBtnProc, &rename, nullptr);
    Text(m_frameId, UI_CHPAID_TYPE_LABEL, 0x300, TextMakeCoded(TEXT_TYPE_NAME));
    FrameId typed = FrameCreate(m_frameId, 0x2C300, UI_CHPAID_TYPED, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(typed, NAME_UNITS);
    Text(m_frameId, UI_CHPAID_NAME_LABEL, 0x300, TextMakeCoded(TEXT_NEW_NAME));
    FrameId entry = FrameCreate(m_frameId, 0x300, UI_CHPAID_NAME, UiCtlEditProc, nullptr, nullptr);
    CtlEditSetMaxChars(entry, NAME_UNITS);
    Text(m_frameId, UI_CHPAID_TEXT, 0x300,
         TextMakeCodedV(TEXT_QUESTION, TEXT_PARAM_STR1, m_oldName, TEXT_PARAM_NUM1, left, TEXT_PARAM_END));
    Text(m_frameId, UI_CHPAID_LEFT_TEXT, 0x20300, TextMakeCoded(left ? TEXT_SOME_LEFT : TEXT_NONE_LEFT));
    Text(m_frameId, UI_CHPAID_MATCH_TEXT, 0x20300, TextMakeCoded(TEXT_NEW_NAME));
    FrameSetFocus(typed);
    // Needs the children above to exist: it reads both edit boxes, replaces the first match text
    // and sets the state of the Rename button.
    Refresh();
    // The answer to the rename request arrives as a posted message, so without this OnPosted would
    // not see it.
    FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    // No form places it: its own size, centred on the screen select covers.
    float screenWidth = 0, screenHeight = 0;
    FrameGetVirtualScreen(&screenWidth, &screenHeight);
    const Coord2f size = {UI_CHPAID_WIDTH, UI_CHPAID_HEIGHT};
    const Coord2f at = {(screenWidth - size.x) / 2, (screenHeight - size.y) / 2};
    FrameSetPosition(m_frameId, &at, &size);
}

// The question on top, the typed name and the new name below it, each with
// its label and mark, the buttons along the bottom; the confirmation over
// the whole (frame coordinates grow upwards).
void PaidRenameDlg::OnLayout(uintptr_t input) {
    const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(input);
    const float w = layout->width, h = layout->height;
    const float margin = 8, line = 22, label = 140, buttonWidth = 120, buttonHeight = 30;
    const auto place = [&](int32_t code, float x, float y, float width, float height) {
        // A frame narrower than the margins and the label would give a negative size, so sizes are
        // held at zero.
        const Coord2f at = {x, y}, size = {width > 0 ? width : 0, height > 0 ? height : 0};
        // The confirmation exists only part of the time; a child that is absent is skipped.
        if (FrameId child = FrameGetChild(m_frameId, code))
            FrameSetPosition(child, &at, &size);
    };
    // top is the upper edge of the next row, while a position names the lower edge, so each row
    // sits at top minus its height. With h = 300 the question spans 248 to 292, top drops to 240
    // and the next row starts at 218.
    float top = h - margin;
    place(UI_CHPAID_TEXT, margin, top - 2 * line, w - 2 * margin, 2 * line);
    top -= 2 * line + margin;
    place(UI_CHPAID_TYPE_LABEL, margin, top - line, label, line);
    place(UI_CHPAID_TYPED, margin + label, top - line, w - 2 * margin - label, line);
    top -= line + margin;
    place(UI_CHPAID_MATCH_TEXT, margin + label, top - line, w - 2 * margin - label, line);
    top -= line + margin;
    place(UI_CHPAID_NAME_LABEL, margin, top - line, label, line);
    place(UI_CHPAID_NAME, margin + label, top - line, w - 2 * margin - label, line);
    top -= line + margin;
    place(UI_CHPAID_LEFT_TEXT, margin, top - line, w - 2 * margin, line);
    place(UI_CHPAID_RENAME, margin, margin, buttonWidth, buttonHeight);
    place(UI_CHPAID_CANCEL, w - buttonWidth - margin, margin, buttonWidth, buttonHeight);
    place(UI_CHPAID_CONFIRM, 0, 0, w, h);
}

bool PaidRenameDlg::Matches() const {
    char16_t typed[NAME_UNITS];
    // Text that is no valid name never matches. What was typed is normalised first, so a
    // difference that normalising removes does not count as a mismatch.
    return Normalised(FrameGetChild(m_frameId, UI_CHPAID_TYPED), typed) && SameName(typed, m_oldName);
}

// Recomputes the buttons and the match text from the present state and keeps nothing, so it can be
// called after any change. On a disabled dialog both buttons go off and the match text stays as it
// was.
void PaidRenameDlg::Refresh() {
    const bool enabled = FrameIsEnabled(m_frameId) != 0;
    FrameEnable(FrameGetChild(m_frameId, UI_CHPAID_CANCEL), enabled);
    bool ready = false;
    if (enabled) {
        const bool matches = Matches();
        CtlTextSetCodedText(FrameGetChild(m_frameId, UI_CHPAID_MATCH_TEXT),
                            TextMakeCoded(matches ? TEXT_MATCH : TEXT_NO_MATCH));
        char16_t name[NAME_UNITS];
        // Rename needs the old name typed correctly, a valid new name that differs from it and at
        // least one rename left. Send repeats these conditions, so a change here belongs there
        // too.
        ready = matches && NewName(name) && !SameName(name, m_oldName) && UiCharPaidRenamesLeft() > 0;
    }
    FrameEnable(FrameGetChild(m_frameId, UI_CHPAID_RENAME), ready);
}

// The new name box follows the frame directly; the Rename button goes through Refresh, because an
// enabled dialog alone is not enough to allow it.
void PaidRenameDlg::OnEnable(uintptr_t input) {
    FrameEnable(FrameGetChild(m_frameId, UI_CHPAID_NAME), input != 0);
    Refresh();
}

void PaidRenameDlg::Send() {
    char16_t name[NAME_UNITS];
    // Checked again: the texts may have changed behind the confirmation.
    if (!Matches() || !NewName(name) || SameName(name, m_oldName) || !UiCharPaidRenamesLeft() ||
        FrameGetChild(m_frameId, UI_CHPAID_NET_CANCEL))
        return;
    FrameEnable(m_frameId, 0);
    // Created before the request goes out, so that an answer finds it however early it comes. It
    // also makes a second Send return early while this one is pending.
    FrameCreate(m_frameId, 0, UI_CHPAID_NET_CANCEL, UiDlgNetCancelProc, nullptr, nullptr);
    UICH_CALL(paidRenameCharacter, m_oldName, name);
}

void PaidRenameDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    // Kept in a local because a notification's receiver may destroy this dialog, after which
    // m_frameId must not be read.
    const FrameId self = m_frameId;
    switch (rec->controlId) {
        case UI_CHPAID_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                FrameNotify(self, 7, 0, 0);
                // The receiver may already have closed the dialog; destroying it again is avoided
                // by asking about the saved id.
                if (FrameIsValid(self) && !FrameIsDestroying(self))
                    FrameDestroy(self);
            }
            break;
        case UI_CHPAID_RENAME:
            // An open confirmation blocks further clicks, so there is one at a time under this
            // control id.
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && !FrameGetChild(self, UI_CHPAID_CONFIRM)) {
                DlgMsgCreate text = {TextMakeCoded(TEXT_CONFIRM)};
                FrameId confirm = FrameCreate(self, 0x254000, UI_CHPAID_CONFIRM, DlgMsgProc, &text, nullptr);
                if (confirm) {
                    LogMsg(LOG_NOTE, "Character select: a paid rename asks to be confirmed");
                    FramePushClass(confirm, UiCtlDlgProc, 0);
                    FrameSendMsg(confirm, DLG_MSG_MSG_YES_LABEL, (uintptr_t)TextMakeCoded(TEXT_YES), 0);
                    FrameSendMsg(confirm, DLG_MSG_MSG_NO_LABEL, (uintptr_t)TextMakeCoded(TEXT_NO), 0);
                }
            }
            break;
        case UI_CHPAID_CONFIRM:
            // Only Yes sends the request; another answer starts nothing and leaves the entered
            // texts alone.
            if (rec->notifyId == DLG_MSG_NOTIFY_YES)
                Send();
            break;
        case UI_CHPAID_TYPED:
        case UI_CHPAID_NAME:
            if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                Refresh();
            break;
        case UI_CHPAID_ERROR:
            // The error dialog only reports that it was closed; its parent, this dialog, destroys
            // it.
            if (rec->notifyId == UI_ERROR_NOTIFY_CLOSED)
                FrameDestroy(rec->frameId);
            break;
        default:
            break;
    }
}

void PaidRenameDlg::OnPosted(uintptr_t input) {
    const auto* post = reinterpret_cast<const FramePostedMsg*>(input);
    // Lets through only the rename answer on channel 0 that carries data; other posted events are
    // ignored.
    if (!post || post->channel != 0 || post->code != UI_CHSEL_EVENT_PAID_RENAMED || !post->data)
        return;
    FrameId cancel = FrameGetChild(m_frameId, UI_CHPAID_NET_CANCEL);
    if (!cancel)
        return;  // not ours
    // The answer holds a four-byte result, the new name and then the old name. Each name is
    // NAME_UNITS units of two bytes, which makes 4 * NAME_UNITS bytes for both.
    if (post->bytes < 4 + 4 * NAME_UNITS) {
        LogMsg(LOG_WARNING, "Paid rename: an answer of %u bytes, dropped", post->bytes);
        return;
    }
    const uint8_t* data = static_cast<const uint8_t*>(post->data);
    UiCharRenameRecord record = {};
    // The last unit of each name is not read and stays zero from the initialiser, so both are
    // terminated whatever the answer holds.
    for (uint32_t i = 0; i + 1 < NAME_UNITS; ++i) {
        record.newName[i] = ByteLoadU16(data + 4 + 2 * i);
        record.oldName[i] = ByteLoadU16(data + 4 + 2 * NAME_UNITS + 2 * i);
    }
    // The waiting state ends before the result is looked at, so every outcome below leaves the
    // dialog enabled or closes it.
    FrameDestroy(cancel);
    FrameEnable(m_frameId, 1);
    const uint32_t result = ByteLoadU32(data);
    // Result 1 ends the wait without an error dialog; the player stays in the rename dialog with
    // the texts still entered.
    if (result == 1)
        return;
    if (result) {
        // Any other non-zero result goes on with the whole posted event, so the error dialog gets
        // the same code and bytes as this handler.
        UiErrorCreateDialogEvent(m_frameId, UI_CHPAID_ERROR, post->code, post->data, post->bytes);
        return;
    }
    char16_t entered[NAME_UNITS];
    // The return value is not needed: the text is only compared with the answer. A success counts
    // only when both the old and the new name agree with this dialog.
    NewName(entered);
    if (!SameName(record.oldName, m_oldName) || !SameName(record.newName, entered)) {
        LogMsg(LOG_WARNING, "Paid rename: the answer names another rename; not taken");
        return;
    }
    // Counted before the notification, since its receiver may close this dialog.
    UICH_CALL(countPaidRename);
    const FrameId self = m_frameId;
    // The record lives on this function's stack, so the receiver must copy whatever it wants to
    // keep.
    FrameNotify(self, 6, 0, (uintptr_t)&record);
    if (FrameIsValid(self) && !FrameIsDestroying(self))
        FrameDestroy(self);
}

}  // namespace

uint32_t UiCharPaidRenamesLeft() {
    const uint32_t bought = UICH_CALL(accountFeature, UI_CHSEL_FEATURE_PAID_RENAMES);
    const uint32_t used = UICH_CALL(paidRenamesUsed);
    // Both numbers are unsigned, so a plain subtraction would wrap: 2 bought and 3 used give 0
    // here instead of 4294967295.
    return bought > used ? bought - used : 0;
}

int32_t UiCharPaidRenameDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<PaidRenameDlg>(hdr, first, second);
}
