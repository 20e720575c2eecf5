/*
 * Runs a dialog that asks whether to go ahead with removing an item, driven by the frame messages
 * sent to its handler. Creation allocates the state, hangs it on the frame's param slot and builds
 * a message and two buttons; later messages work from that state until the destroy message frees
 * it. Either button tells the parent the target item and then destroys the dialog, while a close
 * request only tells the parent. The describe callback is read once, at creation, so it has to be
 * set before a dialog opens for its message to name the item.
 */
#include "ui/game/marketplace/marpconfirm.h"

#include <algorithm>
#include <memory>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t TEXT_CONFIRM = 32;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t CONFIRM_STYLES = 0x24300;
constexpr uint32_t CANCEL_STYLES = 0x22300;
constexpr uint32_t MESSAGE_STYLES = 0x300;
constexpr uint32_t BUTTON_CLASS_FLAG = 0x2;
constexpr uint32_t DIALOG_OPTIONS = 0x30;
constexpr uint32_t DIALOG_CLASS_FLAGS = 0x1;

// Shared by all dialogs. While null, the message is shown without an item description.
const char16_t* (*s_describe)(uint32_t item);

struct MarpConfirmRemoval {
    FrameId frame;
    uint32_t targetItemId;
    uint32_t secondItemId;
    // The count of reasons stands for "none yet"; Create asserts that the real one is below it.
    uint32_t removalReason = MARKETPLACE_CONFIRM_REMOVAL_REASONS;
    // Null until MARP_MSG_SET_AGENT arrives, which keeps "never set" apart from an agent id of 0.
    std::unique_ptr<uint32_t> contextAgentId;
    std::unique_ptr<uint32_t[]> contextInventorySlot;
};

// A missing child measures 0 x 0, so the sums in Layout and Measure still hold.
Coord2f Measured(FrameId child, float width, float height) {
    Coord2f size = {0, 0}, limit = {width, height};
    if (child)
        FrameMeasure(&size, child, &limit);
    return size;
}

void Create(MarpConfirmRemoval* self, const MarpConfirmRemovalCreateParam* param) {
    ASSERTMSG(param, "msg.createParam");
    self->targetItemId = param->targetItemId;
    self->secondItemId = param->secondItemId;
    self->removalReason = param->removalReason;
    ASSERTMSG(self->targetItemId, "m_targetItemId");
    ASSERTMSG(self->removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS,
              "m_removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS");
    uint32_t text = MarpConfirmRemovalText(self->removalReason);
    FrameId id = self->frame;
    CtlBtnCreateParam confirm = {TextMakeCoded(TEXT_CONFIRM)};
    FrameId button = FrameCreate(id, CONFIRM_STYLES, MARP_CONFIRM, UiCtlBtnProc, &confirm, nullptr);
    FrameSetClassFlags(button, UiCtlBtnProc, BUTTON_CLASS_FLAG, 0);
    CtlBtnCreateParam cancel = {TextMakeCoded(TEXT_CANCEL)};
    button = FrameCreate(id, CANCEL_STYLES, MARP_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    FrameSetClassFlags(button, UiCtlBtnProc, BUTTON_CLASS_FLAG, 0);
    FrameId message = FrameCreate(id, MESSAGE_STYLES, MARP_MESSAGE, CtlTextMlProc, nullptr, nullptr);
    // The second item, when nonzero, is the one described, yet notifications still carry the
    // target item.
    const uint32_t described = self->secondItemId ? self->secondItemId : self->targetItemId;
    // Built from what the server sent: one the text module would refuse is
    // left out.
    const char16_t* description = s_describe ? s_describe(described) : nullptr;
    if (description && !TextValidateCoded(description))
        description = nullptr;
    CtlTextMlSetCodedText(message, description
                                       ? TextMakeCodedV(text, TEXT_PARAM_CODED1, description, TEXT_PARAM_END)
                                       : TextMakeCoded(text));
}

// The message on top; a text height below it the buttons side by side,
// cancel then confirm, as tall as the taller.
void Layout(const MarpConfirmRemoval* self, const FrameLayoutMsg* m) {
    FrameId id = self->frame;
    FrameId message = FrameGetChild(id, MARP_MESSAGE);
    FrameId confirm = FrameGetChild(id, MARP_CONFIRM), cancel = FrameGetChild(id, MARP_CANCEL);
    Coord2f text = Measured(message, m->width, 0);
    Coord2f yes = Measured(confirm, 0, 0), no = Measured(cancel, 0, 0);
    const float buttons = std::max(yes.y, no.y);
    // Heights count up from the bottom edge, so the top row starts at the full height less its
    // own.
    const Coord2f at = {0, m->height - text.y}, size = {m->width, text.y};
    FrameSetPosition(message, &at, &size);
    // With height 200, text 60, text height 20 and buttons of 25 and 30, the row is 30 tall and
    // starts at 200 - 60 - 20 - 30 = 90.
    const float y = m->height - text.y - FrameGetTextHeight(id) - buttons;
    const Coord2f noAt = {0, y}, noSize = {no.x, buttons};
    FrameSetPosition(cancel, &noAt, &noSize);
    const Coord2f yesAt = {no.x, y}, yesSize = {yes.x, buttons};
    FrameSetPosition(confirm, &yesAt, &yesSize);
}

// Adds up the same parts as Layout, so the two must change together. Text of 180 x 60 over buttons
// 80 and 70 wide and 30 tall, with a text height of 20, gives 180 x 110; at that height Layout
// puts the buttons at 0.
void Measure(const MarpConfirmRemoval* self, const FrameMeasureMsg* m) {
    FrameId id = self->frame;
    Coord2f text = Measured(FrameGetChild(id, MARP_MESSAGE), m->width, m->height);
    Coord2f yes = Measured(FrameGetChild(id, MARP_CONFIRM), 0, 0);
    Coord2f no = Measured(FrameGetChild(id, MARP_CANCEL), 0, 0);
    *m->size = {std::max(text.x, yes.x + no.x), text.y + FrameGetTextHeight(id) + std::max(yes.y, no.y)};
}

// The parent may destroy the dialog while handling the notice, which frees self. So the id is
// copied first, and only that copy is used afterwards.
void Answer(MarpConfirmRemoval* self, uint32_t notice) {
    FrameId id = self->frame;
    FrameNotify(id, notice, self->targetItemId, 0);
    if (FrameIsValid(id))
        FrameDestroy(id);
}

}  // namespace

// Reasons 6 to 9 share one text. Reason 1 has none and takes the default, as does anything above
// 9.
uint32_t MarpConfirmRemovalText(uint32_t reason) {
    switch (reason) {
        case 0: return 78775;
        case 2: return 79421;
        case 3: return 78776;
        case 4: return 78777;
        case 5: return 78778;
        case 6:
        case 7:
        case 8:
        case 9: return 78779;
        default: ASSERTMSG(false, "No valid case for switch variable '\"\"'"); return 0;
    }
}

void MarpSetDescribe(const char16_t* (*describe)(uint32_t item)) {
    s_describe = describe;
}

int32_t MarpConfirmRemovalProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        if (query && query->styles)
            *query->styles |= DIALOG_OPTIONS;
        return 0;
    }
    // Without a frame the param slot is not read.
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<MarpConfirmRemoval*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!self, "!*hdr.param");
            // Stored on the frame before the children are built, so a message arriving meanwhile
            // finds the state.
            self = new MarpConfirmRemoval{hdr->frameId, 0, 0, MARKETPLACE_CONFIRM_REMOVAL_REASONS, nullptr, nullptr};
            *hdr->param = self;
            // The message carries a pointer to the parameter pointer; a null one is passed on for
            // Create to assert.
            Create(self, first ? *reinterpret_cast<const MarpConfirmRemovalCreateParam* const*>(first) : nullptr);
            break;
        case FRAME_MSG_CREATED: FramePushClass(hdr->frameId, UiCtlDlgProc, DIALOG_CLASS_FLAGS); break;
        case FRAME_MSG_DESTROY:
            // Frees the agent and slot values too. The slot is then cleared, as the default
            // handler still gets this message.
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CLOSE_QUERY:
            // The parent decides: a close is a cancel that leaves the dialog
            // to it.
            if (second)
                *reinterpret_cast<uint32_t*>(second) = 1;
            FrameNotify(hdr->frameId, MARP_NOTIFY_CANCELLED, self->targetItemId, 0);
            return 0;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && rec->controlId == MARP_CONFIRM) {
                // Return at once: self may already be deleted here.
                Answer(self, MARP_NOTIFY_CONFIRMED);
                return 0;
            }
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && rec->controlId == MARP_CANCEL) {
                Answer(self, MARP_NOTIFY_CANCELLED);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: Layout(self, reinterpret_cast<const FrameLayoutMsg*>(first)); break;
        case FRAME_MSG_MEASURE: Measure(self, reinterpret_cast<const FrameMeasureMsg*>(first)); return 0;
        case MARP_MSG_GET_ITEM:
            ASSERTMSG(second, "itemId");
            *reinterpret_cast<uint32_t*>(second) = self->targetItemId;
            return 0;
        case MARP_MSG_GET_AGENT:
            ASSERTMSG(second, "agentId");
            ASSERTMSG(self->contextAgentId, "m_contextAgentId");
            *reinterpret_cast<uint32_t*>(second) = *self->contextAgentId;
            return 0;
        case MARP_MSG_GET_SLOT:
            ASSERTMSG(second, "inventorySlot");
            ASSERTMSG(self->contextInventorySlot, "m_contextInventorySlot");
            // The caller's buffer must hold two values.
            std::copy(self->contextInventorySlot.get(), self->contextInventorySlot.get() + 2,
                      reinterpret_cast<uint32_t*>(second));
            return 0;
        // The id travels in the argument itself, whereas the slot message passes a pointer.
        case MARP_MSG_SET_AGENT: self->contextAgentId = std::make_unique<uint32_t>((uint32_t)first); return 0;
        case MARP_MSG_SET_SLOT: {
            const auto* slot = reinterpret_cast<const uint32_t*>(first);
            ASSERTMSG(slot, "inventorySlot");
            // A copy, so the sender's array need not outlive the message; an earlier slot is
            // freed.
            self->contextInventorySlot = std::make_unique<uint32_t[]>(2);
            std::copy(slot, slot + 2, self->contextInventorySlot.get());
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
