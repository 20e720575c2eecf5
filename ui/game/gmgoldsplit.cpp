/*
 * Shows a dialog that asks for an amount of gold and reports it to its owner. The gold edit inside
 * holds the amount and its limits; the dialog passes on the deposit or withdraw style and reacts
 * to the edit's notices by enabling OK, relabelling the Max button or closing. OK sends the amount
 * with FRAME_NOTIFY_EX and closes, while Cancel closes without a result. The buttons have to exist
 * before the edit, which can send notices while it is being created.
 */
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr uint32_t GOLD_SPLIT_CLASS_FLAGS = 0x30;
constexpr uint32_t GOLD_SPLIT_TEXT_CANCEL = 24;

class GoldSplitDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Does nothing for a frame that is gone or already being destroyed, so destruction is not
    // started twice.
    void Close() {
        if (FrameIsValid(m_frameId) && !FrameIsDestroying(m_frameId))
            FrameDestroy(m_frameId);
    }
};

void GoldSplitDlg::OnCreate(uintptr_t input) {
    // The message carries a pointer to the create parameter's pointer, hence the double
    // indirection. A missing parameter is fatal, as the prompt and OK texts come from it.
    const auto* param = input ? *reinterpret_cast<const GmGoldSplitParam* const*>(input) : nullptr;
    ASSERTMSG(param, "msg.createParam");
    const FrameId self = m_frameId;
    CtlTextCreateParam prompt = {param->promptText};
    FrameCreate(self, 0, GM_GOLD_SPLIT_PROMPT, CtlTextProc, &prompt, u"TxtPrompt");
    // Has no text yet: the label depends on the limit and is set when the edit reports its
    // maximum.
    CtlBtnCreateParam max = {nullptr};
    FrameCreate(self, 0x20000, GM_GOLD_SPLIT_MAX, UiCtlBtnProc, &max, u"BtnMax");
    CtlBtnCreateParam ok = {param->okText};
    FrameId okButton = FrameCreate(self, 0x24000, GM_GOLD_SPLIT_OK, UiCtlBtnProc, &ok, u"BtnOk");
    // The edit starts at 0, which is nothing to confirm. A value notice or the Max button enables
    // OK later.
    FrameEnable(okButton, 0);
    CtlBtnCreateParam cancel = {TextMakeCoded(GOLD_SPLIT_TEXT_CANCEL)};
    FrameCreate(self, 0x22000, GM_GOLD_SPLIT_CANCEL, UiCtlBtnProc, &cancel, u"BtnCancel");
    // Carried gold is the limit unless the dialog has the deposit or withdraw style; deposit is
    // tested first.
    uint32_t editStyle = GM_GOLD_EDIT_STYLE_CARRIED;
    if (FrameTestStyles(self, GM_GOLD_EDIT_STYLE_DEPOSIT))
        editStyle = GM_GOLD_EDIT_STYLE_DEPOSIT;
    else if (FrameTestStyles(self, GM_GOLD_EDIT_STYLE_WITHDRAW))
        editStyle = GM_GOLD_EDIT_STYLE_WITHDRAW;
    FrameId edit = FrameCreate(self, editStyle, GM_GOLD_SPLIT_EDIT, GmGoldEditProc, nullptr, u"GoldEdit");
    // The edit's notices run this dialog's own handler during the call above, so the dialog is
    // checked before it is used further.
    if (!FrameIsValid(self))
        return;
    FrameSetFocus(edit);
    FrameApplyForm(self, u"GmGoldSplit");
}

void GoldSplitDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    const FrameId self = m_frameId;
    switch (rec->controlId) {
        case GM_GOLD_SPLIT_EDIT:
            if (rec->notifyId == GM_GOLD_EDIT_NOTIFY_VALUE) {
                FrameEnable(Child(GM_GOLD_SPLIT_OK), rec->notifyData != 0);
            } else if (rec->notifyId == GM_GOLD_EDIT_NOTIFY_MAX) {
                const GmItemServices& s = GmItemGetServices();
                // Without a formatter there is no amount to show and the button keeps its label.
                const char16_t* amount = s.formatGold ? s.formatGold(rec->notifyData, true) : nullptr;
                if (amount && Child(GM_GOLD_SPLIT_MAX))
                    CtlBtnSetCodedText(Child(GM_GOLD_SPLIT_MAX),
                                       TextMakeCodedV(GM_GOLD_SPLIT_TEXT_MAX, TEXT_PARAM_CODED1,
                                                      amount, TEXT_PARAM_END));
            } else if (rec->notifyId == GM_GOLD_EDIT_NOTIFY_BELOW_MIN) {
                // The limit fell below the minimum, so no valid amount is left to enter.
                Close();
            }
            break;
        case GM_GOLD_SPLIT_MAX:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // A max of nothing leaves no amount to confirm.
                uint32_t amount = 0;
                // Setting the value by message sends no value notice, so the amount is read back
                // and OK is switched here. A maximum of 0 leaves OK disabled.
                FrameSendMsg(Child(GM_GOLD_SPLIT_EDIT), GM_GOLD_EDIT_MSG_SET_TO_MAX, 0, 0);
                FrameSendMsg(Child(GM_GOLD_SPLIT_EDIT), GM_GOLD_EDIT_MSG_GET_VALUE, 0, (uintptr_t)&amount);
                FrameEnable(Child(GM_GOLD_SPLIT_OK), amount != 0);
            }
            break;
        case GM_GOLD_SPLIT_OK:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                uint32_t amount = 0;
                // Read before Close, since the edit goes away with the dialog.
                FrameSendMsg(Child(GM_GOLD_SPLIT_EDIT), GM_GOLD_EDIT_MSG_GET_VALUE, 0, (uintptr_t)&amount);
                FrameNotify(self, FRAME_NOTIFY_EX, amount, 0);
                Close();
            }
            break;
        case GM_GOLD_SPLIT_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Close();
            break;
        default:
            break;
    }
}

}  // namespace

int32_t GmGoldSplitProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // Sets the dialog procedure as the base of this class. Messages other than this query go
        // to the instance procedure, which works on a GoldSplitDlg.
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = CtlDefDlgProc;
        *query->baseFlags = GOLD_SPLIT_CLASS_FLAGS;
        return 0;
    }
    return UiCtlInstanceProc<GoldSplitDlg>(hdr, first, second);
}
