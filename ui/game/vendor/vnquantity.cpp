/*
 * Runs a number field whose one value is changed by typing, by a two-button spinner or by
 * messages. What the user does arrives as child notifications, passes through the parse, step and
 * clamp functions and ends in Changed, which stores the value and tells the parent. Messages end
 * in SetQuiet, which stores and shows the value without telling it. The spinner is a frame of its
 * own that turns button clicks into up and down notifications. While the user types, the shown
 * text may differ from the held value; leaving the field writes the held value back.
 */
#include "ui/game/vendor/vnquantity.h"

#include <cstdio>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t TEXT_QUANTITY = 1044;
constexpr uint32_t LABEL_STYLES = 0x28000;
constexpr uint32_t EDIT_STYLES = 0x800000;
constexpr uint32_t SPINNER_STYLES = 0x8000;
// Ten digits and the terminator.
constexpr uint32_t EDIT_CAPACITY = 11;
constexpr uint32_t EDIT_NOTIFY_FOCUS_KEYS_FIRST = 9;
constexpr uint32_t EDIT_NOTIFY_FOCUS_KEYS_LAST = 11;

struct VnQuantity {
    FrameId frame;
    uint32_t step = 1;
    uint32_t maximum = 1;
    uint32_t value = 1;
    bool creating = false;
};

// A step of 0 would make the remainder in VnQuantityClamp divide by zero, so it is replaced
// wherever it is used, not where it is stored.
uint32_t Step(uint32_t step) {
    return step ? step : 1;
}

void WriteValue(const VnQuantity* self) {
    char16_t text[12];
    char narrow[12];
    snprintf(narrow, sizeof(narrow), "%u", self->value);
    uint32_t i = 0;
    // The text holds decimal digits alone, so widening each char gives the same character in
    // UTF-16. Twelve places are enough for the ten digits of 4294967295 and the terminator.
    for (; narrow[i]; ++i)
        text[i] = (char16_t)narrow[i];
    text[i] = 0;
    if (FrameId edit = FrameGetChild(self->frame, VN_QUANTITY_EDIT))
        CtlEditSetText(edit, text);
}

void Changed(VnQuantity* self, uint32_t value, bool write) {
    if (value == self->value)
        return;
    // Stored before the notification, so a parent that asks back with VN_QUANTITY_MSG_GET gets the
    // new value.
    self->value = value;
    if (write)
        WriteValue(self);
    FrameNotify(self->frame, VN_QUANTITY_NOTIFY_CHANGED, value, 0);
}

// Messages set the value without telling the parent.
void SetQuiet(VnQuantity* self, uint32_t value) {
    if (value == self->value)
        return;
    self->value = value;
    WriteValue(self);
}

void OnTyped(VnQuantity* self, FrameId edit) {
    // The extra element is for the terminator, and the zero fill keeps the text terminated from
    // the start.
    std::vector<char16_t> text(CtlEditGetTextLength(edit) + 1, 0);
    CtlEditGetText(edit, text.data(), (uint32_t)text.size());
    // The field is not rewritten here, since that would change the text under the user's hands.
    // With step 5 and maximum 250, typing 12 holds and reports 10 while the field still shows 12.
    Changed(self, VnQuantityClamp(VnQuantityParse(text.data()), self->step, self->maximum), false);
}

void OnChild(VnQuantity* self, const FrameNotifyRec* rec) {
    if (rec->controlId == VN_QUANTITY_EDIT) {
        FrameId edit = rec->frameId;
        if (rec->notifyId == CTL_EDIT_NOTIFY_CHANGED)
            OnTyped(self, edit);
        else if (rec->notifyId == CTL_EDIT_NOTIFY_BLUR)
            WriteValue(self);
        else if (rec->notifyId >= EDIT_NOTIFY_FOCUS_KEYS_FIRST && rec->notifyId <= EDIT_NOTIFY_FOCUS_KEYS_LAST)
            FrameSetFocus(0);
    } else if (rec->controlId == VN_QUANTITY_SPINNER) {
        if (rec->notifyId == VN_SPINNER_NOTIFY_DOWN)
            Changed(self, VnQuantityDown(self->value, self->step, self->maximum), true);
        else if (rec->notifyId == VN_SPINNER_NOTIFY_UP)
            Changed(self, VnQuantityUp(self->value, self->step, self->maximum), true);
    }
}

void Create(VnQuantity* self, const VnQuantityCreate* param) {
    FrameId id = self->frame;
    FrameId label = FrameCreate(id, LABEL_STYLES, VN_QUANTITY_LABEL, CtlTextProc, nullptr, u"TxtLabel");
    CtlTextSetCodedText(label, TextMakeCoded(TEXT_QUANTITY));
    FrameId edit = FrameCreate(id, EDIT_STYLES, VN_QUANTITY_EDIT, UiCtlEditProc, nullptr, u"Edit");
    CtlEditSetMaxChars(edit, EDIT_CAPACITY);
    FrameCreate(id, SPINNER_STYLES, VN_QUANTITY_SPINNER, VnQuantitySpinnerProc, nullptr, u"Spinner");
    // Without a parameter the step, maximum and value stay at 1, and the owner has to raise the
    // maximum by message before a larger value can be held.
    if (param) {
        self->step = param->step;
        self->maximum = param->maximum;
        self->value = VnQuantityClamp(param->value, param->step, param->maximum);
    }
    WriteValue(self);
    FrameApplyForm(id, u"VnQuantity");
}

}  // namespace

// With step 5 and maximum 12, a value of 13 gives 12, 3 gives 5 and 9 gives 5.
uint32_t VnQuantityClamp(uint32_t value, uint32_t step, uint32_t maximum) {
    step = Step(step);
    if (value > maximum)
        return maximum;
    if (value < step)
        return step;
    return value - value % step;
}

uint32_t VnQuantityDown(uint32_t value, uint32_t step, uint32_t maximum) {
    uint32_t s = Step(step);
    // The comparison comes before the subtraction because unsigned 3 - 5 would wrap to a huge
    // number and clamp to the maximum.
    return VnQuantityClamp(value < s ? s : value - s, step, maximum);
}

uint32_t VnQuantityUp(uint32_t value, uint32_t step, uint32_t maximum) {
    uint32_t s = Step(step);
    // Tests for room before adding: a sum that wrapped past 32 bits would come out small and make
    // the value fall.
    return VnQuantityClamp(value > UINT32_MAX - s ? maximum : value + s, step, maximum);
}

uint32_t VnQuantityParse(const char16_t* text) {
    uint64_t value = 0;
    for (; text && *text >= u'0' && *text <= u'9'; ++text) {
        // The value is at most UINT32_MAX before each step, so ten times it plus a digit cannot
        // overflow 64 bits. The text "12a3" gives 12, and a null text gives 0.
        value = value * 10 + (uint64_t)(*text - u'0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return (uint32_t)value;
}

int32_t VnQuantityProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnQuantity*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!self, "!*hdr.param");
            self = new VnQuantity{hdr->frameId};
            *hdr->param = self;
            // Writing the first value into the edit reports no change.
            self->creating = true;
            // The message carries the address of the create parameter pointer, hence the double
            // dereference; either may be null.
            Create(self, first ? *reinterpret_cast<const VnQuantityCreate* const*>(first) : nullptr);
            self->creating = false;
            break;
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self && !self->creating)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            break;
        case VN_QUANTITY_MSG_GET:
            if (second)
                *reinterpret_cast<uint32_t*>(second) = self ? self->value : 0;
            return 0;
        // Stores the step and leaves the held value as it is, so set the step before the maximum
        // or the value, which are clamped with it.
        case VN_QUANTITY_MSG_SET_STEP:
            if (self)
                self->step = (uint32_t)first;
            return 0;
        case VN_QUANTITY_MSG_SET_MAX:
            if (self) {
                self->maximum = (uint32_t)first;
                // A lower maximum pulls the value down with it; the parent gets no notification
                // and must read the value again if it shows anything derived from it.
                SetQuiet(self, VnQuantityClamp(self->value, self->step, self->maximum));
            }
            return 0;
        case VN_QUANTITY_MSG_SET:
            if (self)
                SetQuiet(self, VnQuantityClamp((uint32_t)first, self->step, self->maximum));
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The spinner's two buttons.
int32_t VnQuantitySpinnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlBtnCreateParam down = {nullptr}, up = {nullptr};
            FrameCreate(hdr->frameId, 0, VN_SPINNER_DOWN, UiCtlBtnProc, &down, u"BtnDown");
            FrameCreate(hdr->frameId, 0, VN_SPINNER_UP, UiCtlBtnProc, &up, u"BtnUp");
            FrameApplyForm(hdr->frameId, u"VnSpinner");
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            // The control id tells which button was clicked. The quantity control then sees a
            // notification from the spinner itself, with the direction as its id.
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(hdr->frameId, rec->controlId == VN_SPINNER_UP ? VN_SPINNER_NOTIFY_UP
                                                                          : VN_SPINNER_NOTIFY_DOWN,
                            0, 0);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
