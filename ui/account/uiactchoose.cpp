// The choose-account dialog: a portal account holds several game accounts
// and the player picks the one to play.
#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t TEXT_CHOOSE = 88097;
constexpr uint32_t TEXT_OK = 173;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_LITERAL = 8;
constexpr uint32_t URL_ACCOUNTS = 10;
constexpr uint32_t MAX_ACCOUNTS = 256;

class ChooseAcctDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;

private:
    const std::u16string* Selected() const;
    void UpdateOk();
    void Choose();

    bool m_issued = false;
    std::vector<std::u16string> m_names;
};

void ChooseAcctDlg::OnCreate(uintptr_t) {
    const char16_t* text = TextMakeCoded(TEXT_CHOOSE);
    FrameCreate(m_frameId, 0x100, ACT_CHOOSE_TEXT, CtlTextMlProc, &text, nullptr);
    CtlBtnCreateParam ok = {TextMakeCoded(TEXT_OK)};
    FrameCreate(m_frameId, 0x20100, ACT_CHOOSE_OK, UiCtlBtnProc, &ok, nullptr);
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    FrameCreate(m_frameId, 0x20100, ACT_CHOOSE_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    char16_t name[ACT_ACCOUNT_UNITS];
    for (uint32_t i = 0; i < MAX_ACCOUNTS && ACT_CALL(gameAccount, i, name, ACT_ACCOUNT_UNITS); ++i) {
        name[ACT_ACCOUNT_UNITS - 1] = 0;
        m_names.emplace_back(name);
    }
    std::sort(m_names.begin(), m_names.end());
    FrameId list = FrameCreate(m_frameId, 0x20000, ACT_CHOOSE_LIST, UiCtlDropListProc, nullptr, nullptr);
    for (uint32_t i = 0; i < m_names.size(); ++i)
        CtlDropListAddItem(list, TextMakeCodedV(TEXT_LITERAL, TEXT_PARAM_STR1, m_names[i].c_str(), TEXT_PARAM_END), i);
    if (!m_names.empty())
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 0, 0);
    if (m_names.empty())
        FrameEnable(FrameGetChild(m_frameId, ACT_CHOOSE_OK), 0);
    else
        UpdateOk();
}

const std::u16string* ChooseAcctDlg::Selected() const {
    FrameId list = FrameGetChild(m_frameId, ACT_CHOOSE_LIST);
    if (!list || !CtlDropListGetCount(list))
        return nullptr;
    const uint32_t selection = CtlDropListGetSelection(list);
    if (selection >= CtlDropListGetCount(list))
        return nullptr;
    const uint32_t index = CtlDropListGetItemData(list, selection);
    return index < m_names.size() ? &m_names[index] : nullptr;
}

// The account already in play cannot be chosen again.
void ChooseAcctDlg::UpdateOk() {
    const std::u16string* name = Selected();
    char16_t local[ACT_ACCOUNT_UNITS] = {};
    const bool known = ACT_CALL(localAccountName, local, ACT_ACCOUNT_UNITS);
    local[ACT_ACCOUNT_UNITS - 1] = 0;
    const bool ok = !m_issued && name && !(known && *name == local);
    FrameEnable(FrameGetChild(m_frameId, ACT_CHOOSE_OK), ok);
}

void ChooseAcctDlg::Choose() {
    ASSERTMSG(!m_issued, "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    const std::u16string* name = Selected();
    if (!name)
        return;
    const std::u16string chosen = *name;
    m_issued = true;
    UpdateOk();
    FrameNotify(m_frameId, ACT_CHOOSE_NOTIFY_CHOSEN, 0, (uintptr_t)chosen.c_str());
}

void ChooseAcctDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    switch (rec->controlId) {
        case ACT_CHOOSE_TEXT:
            if (rec->notifyId == 7 && rec->notifyData == 1)
                ACT_CALL(launchUrl, URL_ACCOUNTS);
            break;
        case ACT_CHOOSE_LIST:
            if (rec->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                UpdateOk();
            break;
        case ACT_CHOOSE_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(m_frameId, ACT_CHOOSE_NOTIFY_CANCEL, 0, 0);
            break;
        case ACT_CHOOSE_OK:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && !m_issued)
                Choose();
            break;
        default:
            break;
    }
}

}  // namespace

int32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<ChooseAcctDlg>(hdr, first, second);
}
