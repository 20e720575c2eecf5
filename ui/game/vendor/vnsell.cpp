/*
 * Lets the player pick an item from the inventory, shows what the merchant pays for it and sends
 * the sale. A selection sets the page's selected item and fills the detail item, whose quantity
 * control supplies the count. The sell button leads to Ask, which sells at once or opens a
 * question whose confirmation leads to Sell. Sell checks the deal against the services again and
 * marks the transaction issued, so that the page accepts its answer. One item class serves both
 * the detail and the inventory's items and differs by IsDetail.
 */
#include "ui/game/vendor/vnsell.h"

#include <string>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnprice.h"
#include "ui/game/vendor/vnquantity.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t SELL_TEXT_HELP = 1046;
constexpr uint32_t SELL_TEXT_SELL = 1045;
constexpr uint32_t SELL_TEXT_COUNT = 1044;
constexpr uint32_t NAME_FLAGS_QUESTION = 255;
constexpr uint32_t SELL_TEXT_CONFIRM = 25;
constexpr uint32_t SELL_TEXT_KEEP = 26;

// The sell unit price of an item; 0 for one the client does not know.
uint64_t SellUnit(uint32_t item) {
    const VnServices& s = VnGetServices();
    uint32_t value = 0, flags = 0;
    // A known item of value 0 also gives 0, so unknown and worthless items are treated alike: the
    // sell button is disabled and Sell refuses them.
    if (!s.itemData || !s.itemData(item, &value, &flags))
        return 0;
    return VnSellUnitPrice(value);
}

// Gives 0 for no item and when the service is not set; Sell then refuses, as no count fits a stack
// of 0.
uint32_t StackCount(uint32_t item) {
    const VnServices& s = VnGetServices();
    return s.stackCount && item ? s.stackCount(item) : 0;
}

// An item window with the price of what would be sold: the chosen count in the detail, the whole
// stack elsewhere.
class VnSellItem : public VnItem {
public:
    using VnItem::VnItem;

    // Gives no frame outside the detail, as VnSellItemProc creates the control for the detail
    // alone.
    FrameId Quantity() const { return FrameGetChild(m_frame, VN_SELL_ITEM_QUANTITY); }

    // The total is worked out afresh from the item's current value: 4 of an item worth 15 show 60.
    void ShowTotal(uint32_t count) {
        if (FrameId gold = FrameGetChild(m_frame, VN_SELL_ITEM_GOLD))
            FrameSendMsg(gold, GM_GOLD_MSG_SET, (uintptr_t)VnPriceTotal(SellUnit(m_itemId), count), 0);
    }

    void Update(bool full) override {
        VnItem::Update(full);
        const uint32_t stack = StackCount(m_itemId);
        uint32_t count = stack;
        if (IsDetail()) {
            FrameId quantity = Quantity();
            ASSERTMSG(quantity, "quantFrame");
            // The maximum goes first because setting the value clamps it to the maximum: with the
            // maximum still at 1, a stack of 20 would be set as 1.
            FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, stack, 0);
            // A full update proposes the whole stack. Any other update keeps the count the user
            // chose, lowered if the stack has shrunk below it.
            if (full)
                FrameSendMsg(quantity, VN_QUANTITY_MSG_SET, stack, 0);
            // A single item leaves nothing to choose. The hidden control still holds its value,
            // which is read below and by a sale.
            FrameShow(quantity, stack > 1);
            // Read back because the user's count may be less than the stack. The messages above do
            // not notify, so the total has to be refreshed here.
            FrameSendMsg(quantity, VN_QUANTITY_MSG_GET, 0, (uintptr_t)&count);
        } else if (FrameId text = FrameGetChild(m_frame, VN_SELL_ITEM_COUNT)) {
            FrameShow(text, stack > 1);
            if (stack > 1)
                CtlTextSetCodedText(text, TextMakeCodedV(SELL_TEXT_COUNT, TEXT_PARAM_NUM1, stack, TEXT_PARAM_END));
        }
        ShowTotal(count);
    }
};

// VnSellItemProc casts the frame's object to VnSellItem, which holds because both of its dispatch
// calls pass this maker.
VnItem* MakeSellItem(FrameId frame) {
    return new VnSellItem(frame);
}

struct VnSell {
    FrameId frame;
    // The id of the picked item, 0 when there is none; Ask and Sell must not be called while it is
    // 0.
    uint32_t selected;
    VnTransaction transaction;
};

FrameId Child(const VnSell* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

void Create(VnSell* self) {
    const FrameId id = self->frame;
    FrameId help = FrameCreate(id, 0x40000, VN_SELL_HELP, CtlTextProc, nullptr, u"TxtHelp");
    CtlTextSetCodedText(help, TextMakeCoded(SELL_TEXT_HELP));
    FrameId detail = FrameCreate(id, 0x1001 | VN_ITEM_STYLE_DETAIL, VN_SELL_DETAIL, VnSellItemProc, nullptr,
                                 u"ItemDetail");
    // Nothing is selected yet, so the detail starts hidden and the sell button disabled until
    // OnSelection changes them.
    FrameShow(detail, 0);
    CtlBtnCreateParam sell = {TextMakeCoded(SELL_TEXT_SELL)};
    FrameEnable(FrameCreate(id, 0x20002, VN_SELL_BTN_SELL, UiCtlBtnProc, &sell, u"BtnSell"), 0);
    CtlBtnCreateParam exit = {TextMakeCoded(VN_TEXT_CLOSE)};
    FrameCreate(id, 0x20000, VN_SELL_BTN_EXIT, UiCtlBtnProc, &exit, u"BtnExit");
    VnInventoryCreate inventory = {0, nullptr, 0, VnSellItemProc};
    // Created after the detail and the button, so a selection reported by the inventory finds both
    // in place.
    FrameCreate(id, 0, VN_SELL_INVENTORY, VnPlayerInventoryProc, &inventory, u"PlayerInventory");
    if (FrameIsValid(id))
        FrameApplyForm(id, u"VnSell");
}

// What the button showed may be stale: the item must still be held, the
// count within its stack and the total within the gold a deal carries.
void Sell(VnSell* self) {
    ASSERTMSG(self->selected, "m_selectedItemId");
    const uint32_t item = self->selected;
    uint32_t count = 0;
    // The detail passes this on to its quantity control, so the count is the one held there now.
    FrameSendMsg(Child(self, VN_SELL_DETAIL), VN_ITEM_MSG_QUANTITY, 0, (uintptr_t)&count);
    const uint32_t stack = StackCount(item);
    const uint64_t total = VnPriceTotal(SellUnit(item), count);
    // The limit on the total makes the cast to 32 bits below lossless and also catches the capped
    // result of VnPriceTotal. Two items at 3000000000 make 6000000000, which is refused.
    if (!count || count > stack || !SellUnit(item) || total > UINT32_MAX) {
        LogMsg(LOG_WARNING, "Vendor: sale of %u of item %u (stack %u) refused", count, item, stack);
        return;
    }
    const VnServices& s = VnGetServices();
    // The player gives one kind of item and no gold, and receives the total in gold. The item and
    // count are locals, so their addresses are good for the length of the call.
    if (s.transact)
        s.transact(CHAR_TRANSACTION_SELL, 0, 1, &item, &count, (uint32_t)total, 0, nullptr, nullptr);
    // Without the mark VnTransactionOnMsg would ignore the answer, and a failed sale would show no
    // error.
    VnTransactionIssued(&self->transaction);
}

void Ask(VnSell* self) {
    ASSERTMSG(self->selected, "m_selectedItemId");
    if (!VnSellNeedsQuestion(self->selected)) {
        Sell(self);
        return;
    }
    // The new dialog takes the same child id, so a question left from an earlier click has to go
    // first.
    if (FrameId old = Child(self, VN_SELL_QUESTION))
        FrameDestroy(old);
    const VnServices& s = VnGetServices();
    const char16_t* name = s.displayName ? s.displayName(self->selected, NAME_FLAGS_QUESTION) : nullptr;
    // The name becomes part of another coded text, so it is used only if it is present and passes
    // validation.
    std::u16string copy = name && TextValidateCoded(name) ? name : u"";
    const char16_t* text = TextMakeCodedV(VN_SELL_TEXT_QUESTION, TEXT_PARAM_CODED1, copy.c_str(), TEXT_PARAM_END);
    FrameId question = UiErrorCreateDialog(self->frame, VN_SELL_QUESTION, text, UI_ERROR_CODE_QUESTION);
    if (FrameId message = FrameGetChild(question, 0)) {
        FrameSendMsg(message, DLG_MSG_MSG_OK_LABEL, (uintptr_t)TextMakeCoded(SELL_TEXT_CONFIRM), 0);
        FrameSendMsg(message, DLG_MSG_MSG_CANCEL_LABEL, (uintptr_t)TextMakeCoded(SELL_TEXT_KEEP), 0);
    }
}

void OnSelection(VnSell* self, const uint32_t* item) {
    // Confirming sells whatever is selected at that moment, so a question about the previous item
    // must not outlive a change of selection.
    if (FrameId question = Child(self, VN_SELL_QUESTION))
        FrameDestroy(question);
    FrameId detail = Child(self, VN_SELL_DETAIL);
    FrameId sell = Child(self, VN_SELL_BTN_SELL);
    // Both a null pointer and an item id of 0 mean that the selection was cleared.
    if (item && *item) {
        self->selected = *item;
        FrameEnable(sell, SellUnit(*item) != 0);
        FrameShow(detail, 1);
        FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)item, 0);
    } else {
        FrameSendMsg(detail, VN_ITEM_MSG_FORGET, 0, 0);
        FrameShow(detail, 0);
        self->selected = 0;
        FrameEnable(sell, 0);
    }
}

void OnChild(VnSell* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_SELL_BTN_EXIT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_SELL_BTN_SELL:
            // The selection is tested here because Ask asserts it.
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && self->selected)
                Ask(self);
            return;
        case VN_SELL_INVENTORY:
            if (rec->notifyId == VN_INV_NOTIFY_SELECTION) {
                OnSelection(self, reinterpret_cast<const uint32_t*>(rec->notifyParam));
            } else if (rec->notifyId == VN_INV_NOTIFY_DOUBLE_CLICK && rec->notifyData == self->selected &&
                       self->selected) {
                // A double click counts only on the item already selected. It is sent on as a
                // click of the sell button, so it respects the disabled state and goes through the
                // same question.
                FrameId sell = Child(self, VN_SELL_BTN_SELL);
                if (FrameIsEnabled(sell))
                    FrameNotify(sell, CTL_BTN_NOTIFY_CLICKED, 0, 0);
            }
            return;
        // The count is read from the detail only after the answer, so a quantity changed while the
        // question was open is the one sold.
        case VN_SELL_QUESTION:
            // The question closes itself after answering.
            if (rec->notifyId == UI_ERROR_NOTIFY_FIRST && self->selected)
                Sell(self);
            return;
        default: return;
    }
}

}  // namespace

// One reason is enough, and a service that is not set gives none. Flags of 0x20000 alone already
// ask, whatever the other checks would say.
bool VnSellNeedsQuestion(uint32_t item) {
    const VnServices& s = VnGetServices();
    uint32_t value = 0, flags = 0;
    if (s.itemData && s.itemData(item, &value, &flags) && (flags & VN_SELL_ASK_FLAGS))
        return true;
    // The equipment slot is compared with the value for none instead of tested for zero, so slot 0
    // counts as a slot.
    return (s.isCustomized && s.isCustomized(item)) ||
           (s.equipSlot && s.equipSlot(item) != VN_SELL_NO_EQUIP_SLOT) || (s.dyeColor && s.dyeColor(item));
}

int32_t VnSellItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        // Runs first because it puts the object into the frame's slot, from which the next line
        // takes it.
        int32_t result = VnItemDispatch(MakeSellItem, hdr, first, second);
        auto* self = static_cast<VnSellItem*>(*hdr->param);
        FrameCreate(hdr->frameId, 0, VN_SELL_ITEM_GOLD, VnGoldProc, nullptr, u"Gold");
        if (self->IsDetail())
            FrameCreate(hdr->frameId, 0, VN_SELL_ITEM_QUANTITY, VnQuantityProc, nullptr, u"QuantityEdit");
        else
            FrameCreate(hdr->frameId, 0x20000, VN_SELL_ITEM_COUNT, CtlTextProc, nullptr, u"TxtQuantity");
        // Comes after the children are made, since Update asserts that the detail has its quantity
        // control.
        self->Init(first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
        FrameApplyForm(hdr->frameId, self->IsDetail() ? u"VnSell-Item-Detail" : u"VnSell-Item");
        return result;
    }
    auto* self = hdr->frameId ? static_cast<VnSellItem*>(*hdr->param) : nullptr;
    if (self) {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY_PARENT: {
                const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
                if (rec->controlId == VN_SELL_ITEM_QUANTITY && rec->notifyId == VN_QUANTITY_NOTIFY_CHANGED) {
                    // The new value comes with the notification, so the total follows the user's
                    // change without a full update.
                    self->ShowTotal(rec->notifyData);
                    return 0;
                }
                break;
            }
            // For the detail alone: any other item has no quantity control and trips the second
            // assertion.
            case VN_ITEM_MSG_QUANTITY: {
                ASSERTMSG(second, "quantity");
                FrameId quantity = self->Quantity();
                ASSERTMSG(quantity, "quantFrame");
                FrameSendMsg(quantity, VN_QUANTITY_MSG_GET, 0, second);
                return 0;
            }
            default: break;
        }
    }
    return VnItemDispatch(MakeSellItem, hdr, first, second);
}

int32_t VnSellProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnSell*>(*hdr->param);
    // Answers to the page's own transaction are taken before the switch and go no further; other
    // messages fall through to it.
    if (self && VnTransactionOnMsg(hdr->frameId, &self->transaction, hdr->msgId, first))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_SELL, "service.service == CHAR_TRANSACTION_SELL");
            // The object is stored in the frame's slot before Create runs, so notifications that
            // the children send while being made already reach OnChild.
            self = new VnSell{hdr->frameId, 0, {CHAR_TRANSACTION_SELL, VN_SELL_ERROR, false}};
            *hdr->param = self;
            VnTransactionRegister(hdr->frameId);
            int32_t result = FrameDefProc(hdr, first, second);
            Create(self);
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // Handling the notification may have closed the page, for example through the exit
            // button. The object is then already deleted, and the message must not be passed on
            // for a frame that is gone.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
