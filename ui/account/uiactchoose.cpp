// The choose-account dialog: a portal account holds several game accounts
// and the player picks the one to play.
#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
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
// Bounds the enumeration in OnCreate, so item codes run from 0 to 255 at most.
constexpr uint32_t MAX_ACCOUNTS = 256;

constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8;

// One row of the account list: a highlight with the name over it. The row does not select itself;
// it reports clicks and double clicks to its parent, and its selected look is set from outside
// through messages 70 and 71 in ActChooseAcctItemProc.
class ChooseAcctItem : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnMouseButton(uintptr_t input) override;
    void OnClick(uintptr_t input) override;
    void OnHover(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;
    void OnMeasure(uintptr_t input) override;
    void SetSelected(bool selected);
    const std::u16string& Name() const { return m_name; }

private:

    std::u16string m_name;
};

void ChooseAcctItem::OnCreate(uintptr_t input) {
    // input points at the creation parameter, which is itself the name pointer, hence the double
    // indirection. A null at either level gives an empty name, and the text is copied into m_name,
    // so the row does not depend on the caller's string afterwards.
    const auto* name = input ? *reinterpret_cast<const char16_t* const*>(input) : nullptr;
    m_name = name ? name : u"";
    // The highlight and the text fill the same rectangle, so the highlight goes on layer -1 to lie
    // under the text.
    FrameSetLayer(FrameCreate(m_frameId, 0, ACT_CHOOSE_ITEM_SELECTION, GmCtlSelectionProc, nullptr, nullptr), -1);
    // The text control takes coded text, so the raw name is passed as a string parameter of the
    // literal entry.
    CtlTextCreateParam text = {TextMakeCodedV(TEXT_LITERAL, TEXT_PARAM_STR1, m_name.c_str(), TEXT_PARAM_END)};
    FrameCreate(m_frameId, 0x20300, ACT_CHOOSE_ITEM_TEXT, CtlTextProc, &text, nullptr);
    SetSelected(false);
}

// Text colour and highlight change together here, so the two cannot disagree about the row's
// state.
void ChooseAcctItem::SetSelected(bool selected) {
    const uint32_t color = selected ? COLOR_SELECTED : COLOR_NORMAL;
    FrameSendMsg(FrameGetChild(m_frameId, ACT_CHOOSE_ITEM_TEXT), CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
    FrameSendMsg(FrameGetChild(m_frameId, ACT_CHOOSE_ITEM_SELECTION), GM_CTL_SELECTION_MSG_SELECT, selected, 0);
}

// The input layer marks a double click on the second press only; its
// release comes as a plain one.
void ChooseAcctItem::OnMouseButton(uintptr_t input) {
    const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(input);
    if (mouse->button == 0 && (mouse->doubleClick & 1))
        FrameNotify(m_frameId, ACT_CHOOSE_ITEM_NOTIFY_DOUBLE_CLICK, 0, 0);
}

void ChooseAcctItem::OnClick(uintptr_t input) {
    const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(input);
    // A press released away from the row is not a click on it.
    if (mouse->button != 0 || !mouse->over)
        return;
    FrameNotify(m_frameId, ACT_CHOOSE_ITEM_NOTIFY_CLICK, 0, 0);
}

void ChooseAcctItem::OnHover(uintptr_t input) {
    FrameSendMsg(FrameGetChild(m_frameId, ACT_CHOOSE_ITEM_SELECTION), GM_CTL_SELECTION_MSG_HOVER, input != 0, 0);
}

void ChooseAcctItem::OnLayout(uintptr_t input) {
    const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(input);
    const Coord2f at = {0, 0}, size = {layout->width, layout->height};
    FrameSetPosition(FrameGetChild(m_frameId, ACT_CHOOSE_ITEM_SELECTION), &at, &size);
    FrameSetPosition(FrameGetChild(m_frameId, ACT_CHOOSE_ITEM_TEXT), &at, &size);
}

void ChooseAcctItem::OnMeasure(uintptr_t input) {
    const auto* measure = reinterpret_cast<const FrameMeasureMsg*>(input);
    *measure->size = {measure->width, ACT_CHOOSE_ITEM_HEIGHT};
}

// m_names is the reference for the whole dialog: the list's item codes index into it, Selected
// turns a code back into a name, UpdateOk decides whether that name may be chosen, and Choose
// hands it to the parent. Closing the dialog is left to the parent, which gets
// ACT_CHOOSE_NOTIFY_CHOSEN or ACT_CHOOSE_NOTIFY_CANCEL.
class ChooseAcctDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;

private:
    const std::u16string* Selected() const;
    void UpdateOk();
    void Choose();

    // Set by Choose and not cleared again in this class, so one dialog issues at most one choice
    // and OK stays disabled after it.
    bool m_issued = false;
    // Sorted before the list is filled and left alone afterwards; adding, removing or reordering
    // names later would make the item codes point at the wrong accounts.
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
    uint32_t i = 0;
    // Accounts are read by index until the service reports none at that index or the limit is
    // reached.
    for (; i < MAX_ACCOUNTS && ACT_CALL(gameAccount, i, name, ACT_ACCOUNT_UNITS); ++i) {
        name[ACT_ACCOUNT_UNITS - 1] = 0;
        m_names.emplace_back(name);
    }
    // One more probe at index 256 tells a full list from an overflowing one: with exactly 256
    // accounts it fails and nothing is logged.
    if (i == MAX_ACCOUNTS && ACT_CALL(gameAccount, i, name, ACT_ACCOUNT_UNITS))
        LogMsg(LOG_WARNING, "ChooseAccount: more than %u game accounts, the rest not listed", MAX_ACCOUNTS);
    // The order is by UTF-16 code unit, so capitals come before small letters: "Beta" sorts ahead
    // of "alpha".
    std::sort(m_names.begin(), m_names.end());
    // Item codes are the indexes into the sorted names, so the list's order
    // is the names' order.
    FrameId list = FrameCreate(m_frameId, 0x20000, ACT_CHOOSE_LIST, CtlFrameListSelProc, nullptr, nullptr);
    // The row copies the name while it is being created; until then the pointer holds because
    // m_names no longer changes.
    for (uint32_t n = 0; n < m_names.size(); ++n)
        CtlFrameListAddItem(list, 0x100, (int32_t)n, ActChooseAcctItemProc, (void*)m_names[n].c_str());
    if (!m_names.empty())
        CtlFrameListSelectItem(list, 0);
    // The button's first state is set here explicitly and does not depend on a selection
    // notification arriving during setup.
    if (m_names.empty())
        FrameEnable(FrameGetChild(m_frameId, ACT_CHOOSE_OK), 0);
    else
        UpdateOk();
}

// The text on top, the buttons along the bottom at 100 each, the list
// between them (frame coordinates grow upwards).
void ChooseAcctDlg::OnLayout(uintptr_t input) {
    const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(input);
    const float w = layout->width, h = layout->height;
    const float margin = 8, textHeight = 48, buttonHeight = 30, buttonWidth = 100;
    ActPlaceChild(m_frameId, ACT_CHOOSE_TEXT, margin, h - margin - textHeight, w - 2 * margin, textHeight);
    // OK starts at w - 216 and ends at w - 116, one margin before Cancel, which starts at w - 108.
    ActPlaceChild(m_frameId, ACT_CHOOSE_OK, w - 2 * (buttonWidth + margin), margin, buttonWidth, buttonHeight);
    ActPlaceChild(m_frameId, ACT_CHOOSE_CANCEL, w - buttonWidth - margin, margin, buttonWidth, buttonHeight);
    // The list starts at 46 and is h - 110 high, so its top at h - 64 lies one margin under the
    // text's lower edge at h - 56.
    const float listBottom = 2 * margin + buttonHeight;
    ActPlaceChild(m_frameId, ACT_CHOOSE_LIST, margin, listBottom, w - 2 * margin,
                  h - 2 * margin - textHeight - listBottom);
}

// Returns a pointer into m_names, valid while the vector is unchanged, or null when there is no
// list, no selection, or a code outside the names. Callers must handle null.
const std::u16string* ChooseAcctDlg::Selected() const {
    FrameId list = FrameGetChild(m_frameId, ACT_CHOOSE_LIST);
    if (!list)
        return nullptr;
    const CtlFrameListSelection selection = CtlFrameListTryGetSelection(list);
    if (!selection.hasSelection)
        return nullptr;
    if (selection.selectedCode < 0 || (uint32_t)selection.selectedCode >= m_names.size()) {
        LogMsg(LOG_WARNING, "ChooseAccount: selected account %d of %zu, dropped", selection.selectedCode,
               m_names.size());
        return nullptr;
    }
    return &m_names[(uint32_t)selection.selectedCode];
}

// The account already in play cannot be chosen again.
void ChooseAcctDlg::UpdateOk() {
    const std::u16string* name = Selected();
    char16_t local[ACT_ACCOUNT_UNITS] = {};
    const bool known = ACT_CALL(localAccountName, local, ACT_ACCOUNT_UNITS);
    local[ACT_ACCOUNT_UNITS - 1] = 0;
    // The comparison is exact, including case. If the local account is unknown, no name is ruled
    // out and a selection alone is enough.
    const bool ok = !m_issued && name && !(known && *name == local);
    FrameEnable(FrameGetChild(m_frameId, ACT_CHOOSE_OK), ok);
}

void ChooseAcctDlg::Choose() {
    // OnChildNotify tests m_issued before it calls, so a second call here is a programming error.
    ASSERTMSG(!m_issued, "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    const std::u16string* name = Selected();
    if (!name)
        return;
    // The receiver may destroy this dialog, and m_names with it, while handling the notification;
    // the local copy keeps the string alive until the call returns.
    const std::u16string chosen = *name;
    // The flag is set and OK disabled before the parent is told, so a click handled during the
    // notification cannot issue a second choice. After the notification no member is touched.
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
            // Deselecting matters as much as selecting: with nothing selected, OK must go dark.
            if (rec->notifyId == CTLFRAMELIST_NOTIFY_SELECTED || rec->notifyId == CTLFRAMELIST_NOTIFY_DESELECTED) {
                UpdateOk();
            } else if (rec->notifyId == CTLFRAMELIST_NOTIFY_ITEM && rec->notifyParam) {
                // The list wraps a row's own notification in its notifyParam. The inner record's
                // controlId is the item code, that is, the index into m_names.
                const auto* item = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
                if (item->notifyId != ACT_CHOOSE_ITEM_NOTIFY_DOUBLE_CLICK)
                    break;
                if (item->controlId < 0 || (uint32_t)item->controlId >= m_names.size()) {
                    LogMsg(LOG_WARNING, "ChooseAccount: double click on account %d of %zu, dropped",
                           item->controlId, m_names.size());
                    break;
                }
                // The item double-clicked is the one chosen, and only where
                // OK itself could be pressed.
                CtlFrameListSelectItem(FrameGetChild(m_frameId, ACT_CHOOSE_LIST), item->controlId);
                FrameId ok = FrameGetChild(m_frameId, ACT_CHOOSE_OK);
                // OK's enabled state carries the rules of UpdateOk, so they are not repeated here.
                if (FrameIsEnabled(ok))
                    CtlMsgSend70(ok);
            }
            break;
        case ACT_CHOOSE_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(m_frameId, ACT_CHOOSE_NOTIFY_CANCEL, 0, 0);
            break;
        case ACT_CHOOSE_OK:
            // The test keeps a late click from reaching the assertion in Choose.
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && !m_issued)
                Choose();
            break;
        default:
            break;
    }
}

}  // namespace

int32_t ActChooseAcctItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // These messages need a live instance. Before one is stored behind hdr->param, everything goes
    // to UiCtlInstanceProc.
    if (hdr->frameId && hdr->param && *hdr->param) {
        // The downcast holds because this procedure hands its frames to UiCtlInstanceProc with
        // ChooseAcctItem as the instance type.
        auto* item = static_cast<ChooseAcctItem*>(UiCtlInstanceFromHdr(hdr));
        switch (hdr->msgId) {
            case 70: item->SetSelected(false); return 0;
            case 71: item->SetSelected(true); return 0;
            // The caller passes the address of its own string and receives a copy, which outlives
            // the row.
            case ACT_CHOOSE_ITEM_MSG_NAME:
                ASSERTMSG(first, "name");
                *reinterpret_cast<std::u16string*>(first) = item->Name();
                return 0;
            default: break;
        }
    }
    return UiCtlInstanceProc<ChooseAcctItem>(hdr, first, second);
}

int32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<ChooseAcctDlg>(hdr, first, second);
}
