/*
 * Asks for a number between one and the size of an item stack and hands it to the owner as a
 * GmItemSplitResult. GmItemSplitProc answers the target and item messages itself and leaves the
 * rest to UiCtlInstanceProc, which drives the ItemSplitDlg instance. Typing, the spinner and the
 * Max button all end in SetValue, which keeps the count, the edit box and the OK button in step.
 * Refresh follows the stack while the dialog is open and lowers the count when the stack shrinks
 * below it.
 */
#include "ui/game/gmitemsplit.h"

#include <cstdio>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlspinner.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr uint32_t SPLIT_CLASS_FLAGS = 0x30;
constexpr uint32_t SPLIT_BUTTON_CLASS_FLAG = 1;
// Stands for a quantity that was not read yet. It differs from a real stack size, so the first
// successful Refresh sees a change and fills in the Max button's text.
constexpr uint32_t SPLIT_UNREAD = 0xFFFFFFFF;

// Gives the value of a digit in bases up to 36, and 99 for any other character, the closing zero
// included. As 99 is above every base in use, the parse loop ends there; 'f' gives 15, which goes
// on in base 16 but ends a number in base 10.
int DigitOf(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

class ItemSplitDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;

    void OnItemChanged(uint32_t item);
    void OnItemRemoved(uint32_t item);
    void Close();
    // Kept for the creator alone: the dialog stores and returns it by message and does not act on
    // it.
    GmItemSplitTarget m_target = {};
    // Set in OnCreate and acted on when FRAME_MSG_CREATED reaches GmItemSplitProc.
    bool m_closeWhenCreated = false;

private:
    void SetValue(uint32_t value);
    void Refresh();
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    uint32_t m_itemId = 0;
    // Zero means that the box holds no number to take, and OK is disabled then.
    uint32_t m_count = 1;
    uint32_t m_maxCount = SPLIT_UNREAD;
    bool m_writing = false;  // the box's own change notice while we write it
};

// Builds the children before calling Refresh and SetValue, because both look the children up by
// their codes. A parameter with a nonzero item id is required.
void ItemSplitDlg::OnCreate(uintptr_t input) {
    const auto* param = input ? *reinterpret_cast<const GmItemSplitParam* const*>(input) : nullptr;
    ASSERTMSG(param, "msg.createParam");
    ASSERTMSG(param->itemId, "param->itemId");
    m_itemId = param->itemId;
    const FrameId self = m_frameId;
    CtlTextCreateParam prompt = {param->promptText};
    FrameCreate(self, 0, GM_ITEM_SPLIT_PROMPT, CtlTextProc, &prompt, u"TxtPrompt");
    const FrameId edit = FrameCreate(self, CTL_EDIT_STYLE_NUMERIC, GM_ITEM_SPLIT_EDIT, UiCtlEditProc, nullptr,
                                     u"EditValue");
    CtlEditSetMaxChars(edit, GM_ITEM_SPLIT_EDIT_CHARS + 1);
    const FrameId spinner =
        FrameCreate(self, CTL_SCROLL_STYLE_ARROWS_ONLY, GM_ITEM_SPLIT_SPINNER, UiCtlSpinnerProc, nullptr, u"Spinner");
    // The spinner's own position is not read. Its line notices step m_count, and OnChildNotify
    // checks the limits there.
    const CtlScrollRange range = {0, 1};
    FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, (uintptr_t)&range, 0);
    CtlBtnCreateParam ok = {param->okText};
    FrameCreate(self, 0x224000, GM_ITEM_SPLIT_OK, UiCtlBtnProc, &ok, u"BtnOk");
    CtlBtnCreateParam max = {nullptr};
    FrameCreate(self, 0x220000, GM_ITEM_SPLIT_MAX, UiCtlBtnProc, &max, u"BtnMax");
    CtlBtnCreateParam cancel = {TextMakeCoded(GM_ITEM_SPLIT_TEXT_CANCEL)};
    FrameCreate(self, 0x222000, GM_ITEM_SPLIT_CANCEL, UiCtlBtnProc, &cancel, u"BtnCancel");
    for (int32_t code : {GM_ITEM_SPLIT_OK, GM_ITEM_SPLIT_MAX, GM_ITEM_SPLIT_CANCEL})
        FrameSetClassFlags(Child(code), UiCtlBtnProc, SPLIT_BUTTON_CLASS_FLAG, 0);
    FrameApplyForm(self, u"GmItemSplit");
    FrameRegisterMsg(self, ITEM_UI_ITEM_CHANGED);
    FrameRegisterMsg(self, ITEM_UI_ITEM_REMOVED);
    // Reads the stack size that the test below relies on. If the services cannot give a quantity,
    // m_maxCount keeps SPLIT_UNREAD and the dialog closes as well.
    Refresh();
    // The stack may have shrunk or gone between the click and the dialog:
    // there is nothing left to split.
    if (m_maxCount < 2 || m_maxCount == SPLIT_UNREAD) {
        LogMsg(LOG_NOTE, "Items: split of item %u, which holds fewer than two, closed", m_itemId);
        m_closeWhenCreated = true;  // a frame being built cannot go yet
        return;
    }
    SetValue(1);
    FrameSetFocus(edit);
}

// Stores the count, writes it to the box and enables OK for anything but zero. Zero leaves the box
// empty instead of showing "0", so the user can clear it and type anew. A 32-bit number has at
// most ten digits, which fit the 16 characters with their closing zero.
void ItemSplitDlg::SetValue(uint32_t value) {
    m_count = value;
    char16_t text[16] = {};
    if (value) {
        char narrow[16];
        snprintf(narrow, sizeof narrow, "%u", value);
        for (uint32_t i = 0; narrow[i] && i + 1 < 16; ++i)
            text[i] = (char16_t)narrow[i];
    }
    // Without the flag, a change notice raised by this write would have OnChildNotify parse the
    // text and call SetValue again from inside itself.
    m_writing = true;
    CtlEditSetText(Child(GM_ITEM_SPLIT_EDIT), text);
    m_writing = false;
    FrameEnable(Child(GM_ITEM_SPLIT_OK), value != 0);
}

// Reads the stack again and does nothing when the size is the same or the item cannot be read,
// which keeps the last known values. With a count of 30, a stack that falls from 40 to 25 gets a
// new Max text and a count of 25.
void ItemSplitDlg::Refresh() {
    const GmItemServices& s = GmItemGetServices();
    if (!s.itemValid || !s.itemValid(m_itemId) || !s.quantity)
        return;
    const uint32_t quantity = s.quantity(m_itemId);
    if (quantity == m_maxCount)
        return;
    m_maxCount = quantity;
    CtlBtnSetCodedText(Child(GM_ITEM_SPLIT_MAX),
                       TextMakeCodedV(GM_ITEM_SPLIT_TEXT_MAX, TEXT_PARAM_NUM1, quantity, TEXT_PARAM_END));
    if (m_count > m_maxCount)
        SetValue(m_maxCount);
}

// Cancel, the item's removal and the delayed close after creation all end here, so a frame that is
// gone or already being destroyed is left alone.
void ItemSplitDlg::Close() {
    if (FrameIsValid(m_frameId) && !FrameIsDestroying(m_frameId))
        FrameDestroy(m_frameId);
}

void ItemSplitDlg::OnItemChanged(uint32_t item) {
    if (item == m_itemId)
        Refresh();
}

void ItemSplitDlg::OnItemRemoved(uint32_t item) {
    if (item == m_itemId)
        Close();
}

void ItemSplitDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    switch (rec->controlId) {
        case GM_ITEM_SPLIT_EDIT: {
            if (rec->notifyId != CTL_EDIT_NOTIFY_CHANGED || m_writing)
                break;
            char16_t text[GM_ITEM_SPLIT_EDIT_CHARS + 2] = {};
            CtlEditGetText(Child(GM_ITEM_SPLIT_EDIT), text, GM_ITEM_SPLIT_EDIT_CHARS + 1);
            const uint64_t typed = GmItemSplitParseCount(text);
            // A number above the stack puts the old count back into the box. With a stack of 40
            // and a count of 12, "45" brings back 12 and "7" is taken, while an empty box gives 0
            // and disables OK. The comparison is made in 64 bits, before the cast, so that an
            // overflowing number cannot be cut down to a small one that would pass.
            SetValue(typed > m_maxCount ? m_count : (uint32_t)typed);
            break;
        }
        case GM_ITEM_SPLIT_SPINNER: {
            // The count stops at both ends instead of wrapping. From 1 a step down gives 0 and is
            // refused; from an empty box it wraps to 0xFFFFFFFF, which is above the stack and
            // refused too, while a step up gives 1.
            uint32_t next = m_count;
            if (rec->notifyId == CTL_SCROLL_NOTIFY_LINE_BACK)
                next = m_count + 1;
            else if (rec->notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD)
                next = m_count - 1;
            if (next != m_count && next != 0 && next <= m_maxCount)
                SetValue(next);
            break;
        }
        case GM_ITEM_SPLIT_OK:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && m_count) {
                // The owner may destroy the dialog while it handles the notice, so from there on
                // only this local copy of the id is used and no member. The result lives on the
                // stack, so a receiver that needs it later must copy it.
                const FrameId self = m_frameId;
                GmItemSplitResult result = {m_itemId, m_count};
                FrameNotify(self, FRAME_NOTIFY_EX, 0, (uintptr_t)&result);
                if (FrameIsValid(self) && !FrameIsDestroying(self))
                    FrameDestroy(self);
            }
            break;
        case GM_ITEM_SPLIT_MAX:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                SetValue(m_maxCount);
                FrameSetFocus(Child(GM_ITEM_SPLIT_EDIT));
            }
            break;
        case GM_ITEM_SPLIT_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Close();
            break;
        default:
            break;
    }
}

}  // namespace

// Skips white space, takes one sign, chooses the base from the prefix and then gathers digits
// until one does not fit the base. A leading zero means octal, so "010" gives 8, and "12abc" gives
// 12.
uint64_t GmItemSplitParseCount(const char16_t* text) {
    if (!text)
        return 0;
    const char16_t* p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r'))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    uint32_t base = 10;
    // The prefix counts only when a hexadecimal digit follows it. "0x1F" gives 31, but "0xg" is
    // read as octal, stops at the x and gives 0.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitOf(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == u'0') {
        base = 8;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (int d = DigitOf(*p); d < (int)base; d = DigitOf(*++p)) {
        // Tests for overflow before multiplying, since the product itself would wrap. In base 10,
        // 1844674407370955161 followed by 5 just fits as 2^64 - 1, and followed by 6 it is too
        // large. The flag stays set for the digits that follow.
        if (value > (UINT64_MAX - (uint64_t)d) / base)
            overflow = true;
        else
            value = value * base + (uint64_t)d;
    }
    // Overflow is decided before the sign, so a number that is too large gives the largest value
    // with a minus as well.
    if (overflow)
        return UINT64_MAX;
    return negative ? (uint64_t)0 - value : value;
}

int32_t GmItemSplitProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = CtlDefDlgProc;
        *query->baseFlags = SPLIT_CLASS_FLAGS;
        return 0;
    }
    // The instance pointer can still be null, as before creation; such messages go straight to
    // UiCtlInstanceProc.
    auto* dlg = hdr->param && *hdr->param ? static_cast<ItemSplitDlg*>(UiCtlInstanceFromHdr(hdr)) : nullptr;
    if (dlg) {
        const auto* words = reinterpret_cast<const uint32_t*>(first);
        switch (hdr->msgId) {
            case GM_ITEM_SPLIT_MSG_GET_TARGET: {
                auto* out = reinterpret_cast<GmItemSplitTarget*>(second);
                ASSERTMSG(out, "out");
                *out = dlg->m_target;
                return 0;
            }
            case GM_ITEM_SPLIT_MSG_SET_TARGET:
                if (words)
                    dlg->m_target = *reinterpret_cast<const GmItemSplitTarget*>(first);
                return 0;
            // The frame is complete by now, so the close that OnCreate put off can take place.
            case FRAME_MSG_CREATED:
                if (dlg->m_closeWhenCreated) {
                    dlg->Close();
                    return 0;
                }
                break;
            case ITEM_UI_ITEM_CHANGED:
                if (words)
                    dlg->OnItemChanged(words[0]);
                return 0;
            // The item id is the second word here, but the first word in the changed message.
            case ITEM_UI_ITEM_REMOVED:
                if (words)
                    dlg->OnItemRemoved(words[1]);
                return 0;
            default:
                break;
        }
    }
    return UiCtlInstanceProc<ItemSplitDlg>(hdr, first, second);
}
