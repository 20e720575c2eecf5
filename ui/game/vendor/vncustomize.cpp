/*
 * Runs the vendor page that spends a fixed gold price on customizing one inventory item. The
 * inventory reports a selection, the page passes price and item to the detail control, and the
 * detail answers whether the item can be paid, which enables or disables the button. A click
 * checks gold and item again, asks first when the item is on the market, and then issues the
 * transaction. Until the answer arrives the button stays disabled; after it the detail is set
 * again and reports anew. Detail and inventory rows share one item class and one procedure.
 */
#include "ui/game/vendor/vncustomize.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/marketplace/marpconfirm.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t CUSTOMIZE_TEXT_HELP = 978;
constexpr uint32_t CUSTOMIZE_TEXT_BUTTON = 977;
// The name of an item already customized is greyed.
constexpr uint32_t CUSTOMIZE_NAME_DONE = 0xFFA0A0A0;
constexpr uint32_t CUSTOMIZE_NAME = 0xFFF0F0F0;
constexpr uint32_t MARKUP_MSG_SET_COLOR = 78;

// Without a gold service the player counts as having 0 gold, so only a price of 0 can be met.
uint32_t CustomizeGold() {
    const VnServices& s = VnGetServices();
    return s.gold ? s.gold() : 0;
}

bool CanCustomize(uint32_t item) {
    const VnServices& s = VnGetServices();
    return item && s.canCustomize && s.canCustomize(item);
}

bool IsCustomized(uint32_t item) {
    const VnServices& s = VnGetServices();
    return item && s.isCustomized && s.isCustomized(item);
}

// One item control, used both as the page's detail and as an inventory row. Both kinds work out
// affordability, but only the detail reports it to its parent.
class VnCustomizeItem : public VnItem {
public:
    using VnItem::VnItem;
    // The last result of TestAffordable, kept so that a gold change which does not alter it sends
    // no notification.
    bool m_affordable = false;
    // Stays 0 until VN_CUSTOMIZE_ITEM_MSG_PRICE sets it.
    uint32_t m_price = 0;

    // full: a new item, whose answer the page always hears (the button may
    // have been disabled while no item was chosen).
    void TestAffordable(bool full) {
        // At a price of 100, 99 gold fails and 100 passes, provided the service still accepts the
        // item.
        const bool affordable = m_itemId && CustomizeGold() >= m_price && CanCustomize(m_itemId);
        if (!full && affordable == m_affordable)
            return;
        m_affordable = affordable;
        if (IsDetail())
            FrameNotify(m_frame, VN_CUSTOMIZE_NOTIFY_AFFORDABLE, affordable ? 1 : 0, 0);
    }

    void Update(bool full) override {
        // The base update comes first, so the colour and label below are applied on top of its
        // result.
        VnItem::Update(full);
        const bool customized = IsCustomized(m_itemId);
        if (FrameId name = FrameGetChild(m_frame, VN_ITEM_NAME)) {
            const uint32_t color = customized ? CUSTOMIZE_NAME_DONE : CUSTOMIZE_NAME;
            // The message carries the address of a local variable, which is valid only during this
            // call.
            FrameSendMsg(name, MARKUP_MSG_SET_COLOR, (uintptr_t)&color, 0);
        }
        // The label is created for rows and not for the detail, hence the lookup.
        if (FrameId done = FrameGetChild(m_frame, VN_CUSTOMIZE_ITEM_DONE)) {
            FrameShow(done, customized);
            if (customized)
                CtlTextSetCodedText(done, TextMakeCoded(VN_CUSTOMIZE_TEXT_DONE));
        }
        TestAffordable(full);
    }
};

VnItem* MakeCustomizeItem(FrameId frame) {
    return new VnCustomizeItem(frame);
}

struct VnCustomize {
    FrameId frame;
    // Gold for one item, read from the service descriptor at creation and not changed afterwards.
    uint32_t price;
    // The id of the chosen item, 0 while none is chosen. OnSelection keeps it in step with what
    // the detail shows.
    uint32_t selected;
    // While its issued flag is set, OnChild neither enables the button nor acts on a market
    // confirmation.
    VnTransaction transaction;
};

void CustomizeCreate(VnCustomize* self) {
    const FrameId id = self->frame;
    FrameId help = FrameCreate(id, 0x40000, VN_CUSTOMIZE_HELP, CtlTextProc, nullptr, u"TxtHelp");
    CtlTextSetCodedText(help, TextMakeCoded(CUSTOMIZE_TEXT_HELP));
    FrameShow(FrameCreate(id, 0x1001 | VN_ITEM_STYLE_DETAIL, VN_CUSTOMIZE_DETAIL, VnCustomizeItemProc, nullptr,
                          u"ItemDetail"),
              0);
    CtlBtnCreateParam customize = {TextMakeCoded(CUSTOMIZE_TEXT_BUTTON)};
    // Starts disabled; the detail's affordability notification in OnChild is what enables it.
    FrameEnable(FrameCreate(id, 0x20002, VN_CUSTOMIZE_BTN_CUSTOMIZE, UiCtlBtnProc, &customize, u"BtnCustomize"), 0);
    CtlBtnCreateParam exit = {TextMakeCoded(VN_TEXT_CLOSE)};
    FrameCreate(id, 0x20000, VN_CUSTOMIZE_BTN_EXIT, UiCtlBtnProc, &exit, u"BtnExit");
    // The filter decides which items are listed, and the rows run the same procedure as the detail
    // but without the detail style.
    VnInventoryCreate inventory = {VN_BAG_ROW_STYLE_EQUIPPED, VnCustomizeFilter, 0, VnCustomizeItemProc};
    FrameCreate(id, 0, VN_CUSTOMIZE_INVENTORY, VnPlayerInventoryProc, &inventory, u"PlayerInventory");
    // The form is applied last, when the named children exist, and only if the page itself
    // survived their creation.
    if (FrameIsValid(id))
        FrameApplyForm(id, u"VnCustomize");
}

// A null pointer and an item id of 0 both mean that nothing is selected.
void OnSelection(VnCustomize* self, const uint32_t* item) {
    FrameId detail = FrameGetChild(self->frame, VN_CUSTOMIZE_DETAIL);
    if (!detail)
        return;
    if (item && *item) {
        self->selected = *item;
        // The price must precede the item: the affordability test compares the gold with the
        // stored price, so a new item would otherwise be judged by the old one, which is 0 at
        // first.
        FrameSendMsg(detail, VN_CUSTOMIZE_ITEM_MSG_PRICE, self->price, 0);
        FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)item, 0);
        FrameShow(detail, 1);
    } else {
        FrameSendMsg(detail, VN_ITEM_MSG_FORGET, 0, 0);
        FrameShow(detail, 0);
        self->selected = 0;
        // The button is disabled directly here, without relying on a notification from the emptied
        // detail.
        if (FrameId button = FrameGetChild(self->frame, VN_CUSTOMIZE_BTN_CUSTOMIZE))
            FrameEnable(button, 0);
    }
}

// What the button showed may be stale: the gold and the item are checked
// again before anything is sent, also after the player confirmed.
void Customize(VnCustomize* self, bool confirmed) {
    ASSERTMSG(self->selected, "m_selectedItemId");
    const uint32_t item = self->selected;
    if (CustomizeGold() < self->price || !CanCustomize(item)) {
        LogMsg(LOG_WARNING, "Vendor: customizing item %u refused", item);
        return;
    }
    const VnServices& s = VnGetServices();
    if (!confirmed && s.onMarket && s.onMarket(item)) {
        // A question left over from an earlier click holds the same control id, so it is destroyed
        // before the new one is created.
        if (FrameId old = FrameGetChild(self->frame, VN_CUSTOMIZE_MARKET))
            FrameDestroy(old);
        MarpConfirmRemovalCreateParam ask = {item, 0, VN_CUSTOMIZE_MARKET_REASON};
        FrameCreate(self->frame, 0, VN_CUSTOMIZE_MARKET, MarpConfirmRemovalProc, &ask, nullptr);
        // Nothing has been sent yet. A confirmation returns through OnChild, which calls this
        // function again with confirmed set and so skips the question.
        return;
    }
    if (s.transact)
        s.transact(CHAR_TRANSACTION_CUSTOMIZE, self->price, 1, &item, nullptr, 0, 0, nullptr, nullptr);
    // Prevents a second click while the answer is outstanding. VnCustomizeProc sets the detail
    // again when it arrives, and the resulting notification decides the button's state.
    FrameEnable(FrameGetChild(self->frame, VN_CUSTOMIZE_BTN_CUSTOMIZE), 0);
    VnTransactionIssued(&self->transaction);
}

void OnChild(VnCustomize* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_CUSTOMIZE_BTN_EXIT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_CUSTOMIZE_BTN_CUSTOMIZE:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && self->selected)
                Customize(self, false);
            return;
        // If the question was asked for item 5 and the player has since chosen item 7, the
        // confirmation carries 5 and is ignored.
        case VN_CUSTOMIZE_MARKET:
            // The answer names its item: one chosen since is not customized.
            if (rec->notifyId == MARP_NOTIFY_CONFIRMED && self->selected && rec->notifyData == self->selected &&
                !self->transaction.issued)
                Customize(self, true);
            else if (rec->notifyId == MARP_NOTIFY_CANCELLED)
                if (FrameId ask = FrameGetChild(self->frame, VN_CUSTOMIZE_MARKET))
                    FrameDestroy(ask);
            return;
        case VN_CUSTOMIZE_DETAIL:
            if (rec->notifyId == VN_CUSTOMIZE_NOTIFY_AFFORDABLE)
                if (FrameId button = FrameGetChild(self->frame, VN_CUSTOMIZE_BTN_CUSTOMIZE))
                    FrameEnable(button, rec->notifyData != 0 && !self->transaction.issued);
            return;
        case VN_CUSTOMIZE_INVENTORY:
            if (rec->notifyId == VN_INV_NOTIFY_SELECTION) {
                OnSelection(self, reinterpret_cast<const uint32_t*>(rec->notifyParam));
            } else if (rec->notifyId == VN_INV_NOTIFY_DOUBLE_CLICK && self->selected &&
                       rec->notifyData == self->selected) {
                // A double click on the selected item is replayed as the button's own click, so it
                // takes the same path through Customize and does nothing while the button is
                // disabled.
                FrameId button = FrameGetChild(self->frame, VN_CUSTOMIZE_BTN_CUSTOMIZE);
                if (button && FrameIsEnabled(button))
                    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
            }
            return;
        default: return;
    }
}

}  // namespace

uint32_t VnCustomizeFilter(uint32_t item, uintptr_t) {
    const VnServices& s = VnGetServices();
    uint32_t value = 0, flags = 0;
    // Without an item data service every item is hidden, since its flags cannot be read.
    if (!s.itemData || !s.itemData(item, &value, &flags) || !(flags & VN_ITEM_FLAG_CUSTOMIZABLE))
        return 1;
    return IsCustomized(item) || CanCustomize(item) ? 0 : 1;
}

int32_t VnCustomizeItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        // The dispatch stores the new item object in the frame's param, so it has to run before
        // self is read.
        int32_t result = VnItemDispatch(MakeCustomizeItem, hdr, first, second);
        auto* self = static_cast<VnCustomizeItem*>(*hdr->param);
        if (self->IsDetail())
            FrameCreate(hdr->frameId, 0x20000, VN_CUSTOMIZE_ITEM_GOLD, VnGoldProc, nullptr, u"Gold");
        else
            FrameShow(FrameCreate(hdr->frameId, 0x28000, VN_CUSTOMIZE_ITEM_DONE, CtlTextProc, nullptr,
                                  u"TxtCustomized"),
                      0);
        // Runs after the gold or label child exists, so that a refresh can fill it. The create
        // message holds the address of the create parameter, itself a pointer to the item id;
        // without it Init gets null.
        self->Init(first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
        FrameApplyForm(hdr->frameId, self->IsDetail() ? u"VnCustomize-Item-Detail" : u"VnCustomize-Item");
        FrameRegisterMsg(hdr->frameId, GM_MSG_GOLD_CHANGED);
        return result;
    }
    auto* self = hdr->frameId ? static_cast<VnCustomizeItem*>(*hdr->param) : nullptr;
    if (self) {
        switch (hdr->msgId) {
            case VN_CUSTOMIZE_ITEM_MSG_PRICE:
                self->m_price = (uint32_t)first;
                if (FrameId gold = FrameGetChild(hdr->frameId, VN_CUSTOMIZE_ITEM_GOLD))
                    FrameSendMsg(gold, GM_GOLD_MSG_SET, (uintptr_t)self->m_price, 0);
                return 0;
            // Not a full test: the parent hears of a gold change only when it crosses the price.
            // At a price of 100, going from 150 to 120 gold is silent, going to 80 is reported.
            case GM_MSG_GOLD_CHANGED: self->TestAffordable(false); return 0;
            default: break;
        }
    }
    return VnItemDispatch(MakeCustomizeItem, hdr, first, second);
}

int32_t VnCustomizeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnCustomize*>(*hdr->param);
    // Transaction messages are tried before the switch; those the helper handles end here and do
    // not reach the default procedure.
    if (self && VnTransactionOnMsg(hdr->frameId, &self->transaction, hdr->msgId, first)) {
        // The answer frees the button for the next item.
        if (FrameId detail = FrameGetChild(hdr->frameId, VN_CUSTOMIZE_DETAIL))
            if (self->selected)
                FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&self->selected, 0);
        return 0;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            // The create parameter points to an array of descriptor values indexed by the VN_DESC
            // constants; it must be present and name the customize service.
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_CUSTOMIZE,
                      "service.service == CHAR_TRANSACTION_CUSTOMIZE");
            // The state is stored in the frame's param before any child is created, because
            // notifications sent by children during creation look it up there.
            self = new VnCustomize{hdr->frameId, (uint32_t)desc[VN_DESC_VALUE], 0,
                                   {CHAR_TRANSACTION_CUSTOMIZE, VN_CUSTOMIZE_ERROR, false}};
            *hdr->param = self;
            VnTransactionRegister(hdr->frameId);
            int32_t result = FrameDefProc(hdr, first, second);
            CustomizeCreate(self);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // The param is cleared along with the delete, so a later message finds null instead of
            // freed state.
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // Handling a notification, such as the exit click passed on to the parent, can destroy
            // this page. Its state is then gone, so the default procedure must not run.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
