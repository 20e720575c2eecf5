/*
 * Lets the player enter an amount of gold in two number boxes, one for platinum and one for gold,
 * and keeps it as a single total between a minimum and a maximum. Accepted typing, spinner arrows
 * and value messages end in SetValue, which clamps the total, rewrites the boxes that differ and,
 * where asked, notifies the parent. With a limit style the maximum follows the gold carried and
 * stored: gold broadcasts lead to FollowGold, which works out the limit again. The coin images
 * belong to the frame class and are shared by its controls.
 */
#include <algorithm>
#include <cstdio>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlspinner.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr uint32_t GOLD_EDIT_MOUSE_FLAGS = 16;

// Created when the class is registered and closed when it is unregistered, so it must not be
// closed by a single control.
HFrameImageList s_goldEditCoins;

uint32_t CarriedGold() {
    const GmItemServices& s = GmItemGetServices();
    return s.gold ? s.gold() : 0;
}

uint32_t StoredGold() {
    const GmItemServices& s = GmItemGetServices();
    return s.storageGold ? s.storageGold() : 0;
}

// The user data remembers the number last put in the box, so Show can tell whether a box is out of
// date without reading its text.
void WriteNumber(FrameId box, uint32_t number) {
    // A 32-bit number has at most 10 digits, so 16 characters hold it and its terminator. The wide
    // copy starts zeroed and so ends itself.
    char narrow[16];
    snprintf(narrow, sizeof narrow, "%u", number);
    char16_t text[16] = {};
    for (uint32_t i = 0; narrow[i]; ++i)
        text[i] = (char16_t)narrow[i];
    CtlEditSetText(box, text);
    FrameSetUserData(box, number);
}

class GoldEdit : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnEnable(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;

    void Register(bool on);
    void SetValue(uint64_t value, bool notify);
    void SetMax(uint32_t max);
    void SetMin(uint32_t min);
    void FollowGold();

    // The total and its limits, in gold. Change m_value through SetValue, or the boxes no longer
    // match it.
    uint32_t m_value = 0, m_max = 0, m_min = 0;

private:
    // The minimum is applied last and wins if the limits cross: with m_min 10 and m_max 5 the
    // result is 10. The 64-bit argument lets a sum too large for 32 bits be cut to m_max instead
    // of wrapping first.
    uint32_t Clamp(uint64_t value) const {
        return (uint32_t)std::max<uint64_t>(std::min<uint64_t>(value, m_max), m_min);
    }
    void Show(bool force);
    void Typed(int32_t code);
    void Step(uint32_t step, bool up);
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Set while Show fills the boxes, so that a change notice caused by that is not taken for
    // typing.
    bool m_writing = false;
};

void GoldEdit::OnCreate(uintptr_t) {
    const FrameId self = m_frameId;
    const int32_t boxes[2] = {GM_GOLD_EDIT_GOLD, GM_GOLD_EDIT_PLATINUM};
    const char16_t* boxNames[2] = {u"EditGold", u"EditPlat"};
    const uint32_t boxChars[2] = {4, 5};
    for (uint32_t i = 0; i < 2; ++i) {
        FrameId box = FrameCreate(self, CTL_EDIT_STYLE_NUMERIC, boxes[i], UiCtlEditProc, nullptr, boxNames[i]);
        CtlEditSetMaxChars(box, boxChars[i]);
    }
    const GmItemServices& s = GmItemGetServices();
    const int32_t icons[2] = {GM_GOLD_EDIT_ICON_GOLD, GM_GOLD_EDIT_ICON_PLATINUM};
    const char16_t* iconNames[2] = {u"IconGold", u"IconPlat"};
    const uint32_t tips[2] = {GM_GOLD_TEXT_GOLD_TIP, GM_GOLD_TEXT_PLATINUM_TIP};
    for (uint32_t i = 0; i < 2; ++i) {
        // The list holds platinum as image 0 and gold as image 1, the reverse of the order of
        // these arrays.
        CtlImageListImage image = {s_goldEditCoins, i == 0 ? 1 : 0};
        FrameId icon = FrameCreate(self, 0, icons[i], CtlImageListProc, &image, iconNames[i]);
        FrameSetMouseFlags(icon, GOLD_EDIT_MOUSE_FLAGS, 0);
        if (s.tipTextProc) {
            const std::u16string tip = TextMakeCoded(tips[i]);
            // The size is in bytes and includes the terminator: a tip of 5 characters gives 12.
            FrameSetTip(icon, 0, s.tipTextProc, tip.c_str(), (uint32_t)(tip.size() + 1) * sizeof(char16_t));
        }
    }
    // This range does not limit the amount. The spinners serve for their arrow notices, and Step
    // does the arithmetic.
    const CtlScrollRange range = {0, 1};
    const int32_t spinners[2] = {GM_GOLD_EDIT_SPIN_GOLD, GM_GOLD_EDIT_SPIN_PLATINUM};
    const char16_t* spinnerNames[2] = {u"SpinGold", u"SpinPlat"};
    for (uint32_t i = 0; i < 2; ++i) {
        FrameId spinner = FrameCreate(self, CTL_SCROLL_STYLE_ARROWS_ONLY, spinners[i], UiCtlSpinnerProc, nullptr,
                                      spinnerNames[i]);
        FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, (uintptr_t)&range, 0);
    }
    FrameApplyForm(self, u"GmGoldEdit");
    // Forced, so both boxes get a number whatever their user data holds at this point.
    Show(true);
    if (FrameTestStyles(self, GM_GOLD_EDIT_STYLE_LIMITS)) {
        // Comes last because FollowGold may rewrite the boxes and notify the parent at once.
        Register(true);
        FollowGold();
    }
}

void GoldEdit::Register(bool on) {
    const FrameId self = m_frameId;
    if (!FrameTestStyles(self, GM_GOLD_EDIT_STYLE_LIMITS))
        return;
    // Stored gold counts only towards the deposit and withdraw limits, so a control limited by
    // carried gold alone does not listen for it.
    const bool storage = FrameTestStyles(self, GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW) != 0;
    for (uint32_t msg : {(uint32_t)ITEM_UI_GOLD, (uint32_t)ITEM_UI_STORAGE_GOLD}) {
        if (msg == ITEM_UI_STORAGE_GOLD && !storage)
            continue;
        if (on)
            FrameRegisterMsg(self, msg);
        else
            FrameUnregisterMsg(self, msg);
    }
}

// Splits the total into its two boxes. Without force a box whose remembered number already matches
// is left alone, which keeps the player's text and caret there.
void GoldEdit::Show(bool force) {
    const uint32_t parts[2] = {m_value % GM_GOLD_PER_PLATINUM, m_value / GM_GOLD_PER_PLATINUM};
    const int32_t boxes[2] = {GM_GOLD_EDIT_GOLD, GM_GOLD_EDIT_PLATINUM};
    m_writing = true;
    for (uint32_t i = 0; i < 2; ++i) {
        const FrameId box = Child(boxes[i]);
        if (box && (force || FrameGetUserData(box) != parts[i]))
            WriteNumber(box, parts[i]);
    }
    m_writing = false;
}

// Stores the new total before Show, which reads it, and notifies last, since the parent may react
// by destroying this frame. Nothing is sent when clamping gives the old value again.
void GoldEdit::SetValue(uint64_t value, bool notify) {
    const uint32_t clamped = Clamp(value);
    const bool changed = clamped != m_value;
    m_value = clamped;
    Show(false);
    if (changed && notify)
        FrameNotify(m_frameId, GM_GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
}

void GoldEdit::SetMax(uint32_t max) {
    m_max = max;
    // Clamps the present value again under the new limit. No notice goes out, so a sender that
    // needs the result has to ask for it.
    SetValue(m_value, false);
}

void GoldEdit::SetMin(uint32_t min) {
    m_min = min;
    SetValue(m_value, false);
}

// If carried gold drops from 500 to 300 while 400 is entered, the value becomes 300 and the parent
// hears of the value first, then of the maximum. Without a deposit, withdraw or carried style the
// maximum stays as it was set.
void GoldEdit::FollowGold() {
    const FrameId self = m_frameId;
    uint32_t max = m_max;
    if (FrameTestStyles(self, GM_GOLD_EDIT_STYLE_DEPOSIT))
        max = GmGoldGetDepositLimit();
    else if (FrameTestStyles(self, GM_GOLD_EDIT_STYLE_WITHDRAW))
        max = GmGoldGetWithdrawLimit();
    else if (FrameTestStyles(self, GM_GOLD_EDIT_STYLE_CARRIED))
        max = CarriedGold();
    if (max == m_max)
        return;
    m_max = max;
    SetValue(m_value, true);
    // The value notice may have led the parent to destroy this control. The local copy of the id
    // allows the test without touching a member.
    if (!FrameIsValid(self))
        return;
    FrameNotify(self, GM_GOLD_EDIT_NOTIFY_MAX, m_max, 0);
    // Tells the parent that no amount can meet the minimum any more; the split dialog closes on
    // it.
    if (FrameIsValid(self) && m_max < m_min)
        FrameNotify(self, GM_GOLD_EDIT_NOTIFY_BELOW_MIN, m_max, 0);
}

// Combines the number typed in one box with the other box's share of m_value, then accepts or
// rejects the whole.
void GoldEdit::Typed(int32_t code) {
    const FrameId box = Child(code);
    char16_t text[8] = {};
    CtlEditGetText(box, text, 8);
    const uint64_t n = GmGoldParseDecimal(text);
    const uint64_t rest = m_value % GM_GOLD_PER_PLATINUM, whole = m_value / GM_GOLD_PER_PLATINUM;
    // Wide enough that no typed number wraps into range.
    const uint64_t result = code == GM_GOLD_EDIT_PLATINUM
                                ? (n > UINT32_MAX ? UINT64_MAX : n * GM_GOLD_PER_PLATINUM + rest)
                                : (n > UINT32_MAX ? UINT64_MAX : n + whole * GM_GOLD_PER_PLATINUM);
    // Rejected, not clamped: with a maximum of 50 and a value of 7, typing 70 in the gold box puts
    // 7 back. Both boxes are rewritten by force, as the remembered numbers still match the old
    // value while the text does not.
    if (result < m_min || result > m_max) {
        Show(true);
        return;
    }
    // The box typed in keeps its text and caret.
    FrameSetUserData(box, (uint32_t)(code == GM_GOLD_EDIT_PLATINUM ? result / GM_GOLD_PER_PLATINUM
                                                                    : result % GM_GOLD_PER_PLATINUM));
    SetValue(result, true);
}

// Going up may stop at the maximum: from 40 with a step of 1 and a maximum of 40 nothing changes.
void GoldEdit::Step(uint32_t step, bool up) {
    uint64_t next;
    if (up) {
        next = (uint64_t)m_value + step > UINT32_MAX ? m_max : (uint64_t)m_value + step;
    } else {
        // Without this test the unsigned subtraction would wrap to a huge number, which Clamp
        // would turn into the maximum.
        if (m_value < step)
            return;
        next = m_value - step;
    }
    SetValue(next, true);
}

// On disabling, takes the focus from a box that has it, so keys no longer reach it. Focus held
// elsewhere is left alone.
void GoldEdit::OnEnable(uintptr_t input) {
    if (input)
        return;
    const FrameId focus = FrameGetFocus();
    if (focus && (focus == Child(GM_GOLD_EDIT_GOLD) || focus == Child(GM_GOLD_EDIT_PLATINUM)))
        FrameSetFocus(0);
}

void GoldEdit::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    switch (rec->controlId) {
        case GM_GOLD_EDIT_GOLD:
        case GM_GOLD_EDIT_PLATINUM:
            if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED && !m_writing)
                Typed(rec->controlId);
            else if (rec->notifyId == CTL_EDIT_NOTIFY_ENTER || rec->notifyId == CTL_EDIT_NOTIFY_ESCAPE)
                FrameSetFocus(0);
            break;
        case GM_GOLD_EDIT_SPIN_GOLD:
        case GM_GOLD_EDIT_SPIN_PLATINUM: {
            const uint32_t step = rec->controlId == GM_GOLD_EDIT_SPIN_GOLD ? 1 : GM_GOLD_PER_PLATINUM;
            // The back arrow raises the amount and the forward arrow lowers it.
            if (rec->notifyId == CTL_SCROLL_NOTIFY_LINE_BACK)
                Step(step, true);
            else if (rec->notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD)
                Step(step, false);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// The smaller of what is carried and the room left in storage. With 250 carried and room for 100
// the limit is 100. The comparison comes first so that the subtraction cannot wrap when storage is
// full.
uint32_t GmGoldGetDepositLimit() {
    const uint32_t stored = StoredGold();
    return stored < GM_GOLD_MAX_STORED ? std::min(CarriedGold(), GM_GOLD_MAX_STORED - stored) : 0;
}

// The same in the other direction: stored gold against the room left on the character.
uint32_t GmGoldGetWithdrawLimit() {
    const uint32_t carried = CarriedGold();
    return carried < GM_GOLD_MAX_CARRIED ? std::min(StoredGold(), GM_GOLD_MAX_CARRIED - carried) : 0;
}

// Reads leading digits and stops at the first other character: "12a" gives 12, while null or empty
// text gives 0. A number that does not fit becomes UINT64_MAX.
uint64_t GmGoldParseDecimal(const char16_t* text) {
    uint64_t value = 0;
    for (const char16_t* p = text; p && *p >= u'0' && *p <= u'9'; ++p) {
        const uint64_t digit = (uint64_t)(*p - u'0');
        // Tested before multiplying, since afterwards the overflow could no longer be seen.
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

int32_t GmGoldEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(GM_GOLD_ART_COINS, name);
            const Coord2u image = {32, 32}, art = {64, 32};
            s_goldEditCoins = FrameImageListCreate(0, 0, 0, &image, &art, name, 2);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_goldEditCoins);
            s_goldEditCoins = nullptr;
            return 0;
        default:
            break;
    }
    // Class messages are answered above because they need no instance. Here the instance may still
    // be absent, and then the message goes on to the instance procedure.
    auto* edit = hdr->param && *hdr->param ? static_cast<GoldEdit*>(UiCtlInstanceFromHdr(hdr)) : nullptr;
    if (edit) {
        // Only the gold broadcasts pass a pointer here. For the other messages first is a plain
        // number and must not be read through.
        const auto* words = reinterpret_cast<const uint32_t*>(first);
        switch (hdr->msgId) {
            case GM_GOLD_EDIT_MSG_REGISTER: edit->Register(first != 0); return 0;
            case GM_GOLD_EDIT_MSG_GET_VALUE:
                ASSERTMSG(second, "out");
                *reinterpret_cast<uint32_t*>(second) = edit->m_value;
                return 0;
            case GM_GOLD_EDIT_MSG_GET_MAX:
                ASSERTMSG(second, "out");
                *reinterpret_cast<uint32_t*>(second) = edit->m_max;
                return 0;
            case GM_GOLD_EDIT_MSG_SET_VALUE: edit->SetValue((uint32_t)first, false); return 0;
            case GM_GOLD_EDIT_MSG_SET_TO_MAX: edit->SetValue(edit->m_max, false); return 0;
            case GM_GOLD_EDIT_MSG_SET_MAX: edit->SetMax((uint32_t)first); return 0;
            case GM_GOLD_EDIT_MSG_SET_MIN: edit->SetMin((uint32_t)first); return 0;
            case ITEM_UI_GOLD:
            case ITEM_UI_STORAGE_GOLD: {
                // Another inventory's gold (a hero's) moves no limit.
                const GmItemServices& s = GmItemGetServices();
                const uint32_t local = s.localInventory ? s.localInventory() : 0;
                // A local inventory of 0 means there is none, and then no broadcast can match.
                if (words && local && words[0] == local)
                    edit->FollowGold();
                return 0;
            }
            default:
                break;
        }
    }
    return UiCtlInstanceProc<GoldEdit>(hdr, first, second);
}
