/*
 * Runs the vendor's buy page: a list of offered items, a detail pane with quantity and price, and
 * the Buy and Exit buttons. VnBuyProc owns a VnBuy holding the price factor and transaction state,
 * while list entries and the detail pane are both VnBuyItem objects. Items do not store the
 * factor; they ask for it by notification, and the page writes it through the supplied pointer.
 * Selecting an entry hands its item to the detail pane, which reports affordability to switch the
 * Buy button. Purchase then recomputes the price before sending the transaction.
 */
#include "ui/game/vendor/vnbuy.h"

#include <bit>
#include <set>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnprice.h"
#include "ui/game/vendor/vnquantity.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t TEXT_HELP = 965;
constexpr uint32_t TEXT_GOLD = 1043;
constexpr uint32_t TEXT_BUY = 964;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8;

// The item's value and flags; an item the client does not know counts as
// value 0.
void ItemData(uint32_t item, uint32_t* value, uint32_t* flags) {
    *value = *flags = 0;
    // The outputs are cleared again on failure, so values written by a lookup that then reports
    // failure are not used.
    const VnServices& s = VnGetServices();
    if (!s.itemData || !s.itemData(item, value, flags))
        *value = *flags = 0;
}

// Without a gold service the player counts as having none, so anything with a positive total is
// unaffordable.
uint32_t Gold() {
    const VnServices& s = VnGetServices();
    return s.gold ? s.gold() : 0;
}

// Adds pricing to the shared item frame. The same class serves list entries, which show the price
// of one unit, and the detail pane, which also has a quantity control and reports affordability.
class VnBuyItem : public VnItem {
public:
    using VnItem::VnItem;
    // Last affordability reported by the detail pane, kept so that partial updates notify the page
    // only when the answer changes.
    bool m_affordable = false;

    // The unit price with the page's factor; false when buying is disabled.
    bool UnitPrice(uint64_t* unit) const {
        float factor = 1.0f;
        // The page fills in factor during this call, before the price is computed. A detail pane's
        // request reaches OnChild directly, while a list entry's comes wrapped in a list
        // notification and is answered in OnListNotify. If nobody answers, the factor stays 1.
        FrameNotify(m_frame, VN_BUY_NOTIFY_FACTOR, 0, (uintptr_t)&factor);
        uint32_t value, flags;
        ItemData(m_itemId, &value, &flags);
        return VnBuyUnitPrice(value, factor, unit);
    }

    FrameId Quantity() const { return FrameGetChild(m_frame, VN_BUY_ITEM_QUANTITY); }

    // Refreshes the quantity limit from the current gold and returns the count to price. Only the
    // detail pane may call it, since list entries have no quantity child and would hit the
    // assertion. With reset the count goes back to 1; otherwise the control's own count is kept.
    uint32_t MaxQuantity(bool reset) {
        FrameId quantity = Quantity();
        ASSERTMSG(quantity, "quantFrame");
        uint64_t unit = 0;
        uint32_t value, flags;
        ItemData(m_itemId, &value, &flags);
        // If no unit price is available the limit is 1, which also hides the quantity control
        // below.
        uint32_t most = UnitPrice(&unit) ? VnBuyMaxQuantity(unit, Gold(), flags) : 1;
        FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, most, 0);
        FrameShow(quantity, most > 1);
        if (reset) {
            FrameSendMsg(quantity, VN_QUANTITY_MSG_SET, 1, 0);
            return 1;
        }
        uint32_t current = 1;
        // Read after the new maximum was set, so the price follows whatever count the control now
        // holds.
        FrameSendMsg(quantity, VN_QUANTITY_MSG_GET, 0, (uintptr_t)&current);
        return current;
    }

    // Recomputes the total for count units and shows it in the gold child. In the detail pane it
    // also works out whether the player can pay, which needs an item, a valid unit price and
    // enough gold; having exactly the total is enough.
    void UpdatePrice(bool full, uint32_t count) {
        uint64_t unit = 0;
        bool enabled = UnitPrice(&unit);
        uint64_t total = VnPriceTotal(unit, count);
        if (IsDetail()) {
            bool affordable = m_itemId && enabled && Gold() >= total;
            // A full update notifies even if the answer is unchanged. If the previous item was
            // affordable and the new one is too, a partial update would send nothing, while a full
            // one reports it again.
            if (full || affordable != m_affordable) {
                m_affordable = affordable;
                FrameNotify(m_frame, VN_BUY_NOTIFY_AFFORDABLE, affordable ? 1 : 0, 0);
                // The notified page may have destroyed this frame, and the object with it, so
                // neither may be used after the call until validity is confirmed.
                if (!FrameIsValid(m_frame))
                    return;
            }
        }
        if (FrameId gold = FrameGetChild(m_frame, VN_BUY_ITEM_GOLD))
            FrameSendMsg(gold, GM_GOLD_MSG_SET, (uintptr_t)total, 0);
    }

    // The base update runs first, then the quantity limit, then the price, because the count to
    // price comes out of the limit step.
    void Update(bool full) override {
        VnItem::Update(full);
        uint32_t count = IsDetail() ? MaxQuantity(full) : 1;
        UpdatePrice(full, count);
    }
};

// Factory passed to VnItemDispatch, which makes it valid for VnBuyItemProc to cast the frame's
// slot to VnBuyItem.
VnItem* MakeBuyItem(FrameId frame) {
    return new VnBuyItem(frame);
}

// State of one buy page, allocated on the create message and deleted on destroy through the
// frame's param slot.
struct VnBuy {
    FrameId frame;
    float factor;
    VnTransaction transaction;
};

FrameId Child(const VnBuy* self, int32_t code) {
    return FrameGetChild(self->frame, code);
}

FrameId MakeText(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
    FrameId child = FrameCreate(parent, styles, code, CtlTextProc, nullptr, name);
    CtlTextSetCodedText(child, TextMakeCoded(text));
    return child;
}

FrameId MakeButton(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
    CtlBtnCreateParam param = {TextMakeCoded(text)};
    return FrameCreate(parent, styles, code, UiCtlBtnProc, &param, name);
}

// Builds the page's children and fills the list from the service description. From VN_DESC_DATA
// on, the description holds the factor's bits, the item count and a pointer to the item ids.
void Create(VnBuy* self, const VnServiceDesc* desc) {
    FrameId id = self->frame;
    MakeText(id, 0x40000, VN_BUY_HELP, TEXT_HELP, u"TxtHelp");
    FrameCreate(id, 0xc000, VN_BUY_GOLD_INV, VnGoldProc, nullptr, u"GoldInv");
    FrameId gold = MakeText(id, 0x28000, VN_BUY_TXT_GOLD, TEXT_GOLD, u"TxtGold");
    // The message takes the colour by address; the constant has static storage, so the pointer
    // stays valid after this function returns.
    FrameSendMsg(gold, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&COLOR_SELECTED, 0);
    FrameId list = FrameCreate(id, 0x20000 | 0x18000, VN_BUY_LIST, CtlFrameListSelProc, nullptr, u"ListItems");
    FramePushClass(list, UiCtlPanelProc, 0);
    FrameId detail = FrameCreate(id, 0x1001 | VN_ITEM_STYLE_DETAIL, VN_BUY_DETAIL, VnBuyItemProc, nullptr, u"Detail");
    // Nothing is selected at first, so the detail pane starts hidden and the Buy button disabled
    // until an item is chosen and found affordable.
    FrameShow(detail, 0);
    MakeButton(id, 0x20002, VN_BUY_BTN_BUY, TEXT_BUY, u"BtnBuy");
    FrameEnable(Child(self, VN_BUY_BTN_BUY), 0);
    MakeButton(id, 0x20000, VN_BUY_BTN_EXIT, VN_TEXT_CLOSE, u"BtnExit");
    uint32_t count = (uint32_t)desc[VN_DESC_DATA + 1];
    // A null item pointer forces the count to 0, so the page opens with an empty list.
    const auto* items = reinterpret_cast<const uint32_t*>(desc[VN_DESC_DATA + 2]);
    if (!items)
        count = 0;
    // An id the list holds already, or none, makes no second entry.
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t item = items[i];
        // The id also serves as the entry's signed 32-bit code, hence the upper bound. The tests
        // run left to right, so only ids in range enter the set. Offering 7, 0, 7, 9 yields
        // entries 7 and 9 and two warnings.
        if (!item || item > (uint32_t)INT32_MAX || !seen.insert(item).second) {
            LogMsg(LOG_WARNING, "Vendor: offered item %u dropped", item);
            continue;
        }
        // Creation data for the entry, which VnBuyItemProc receives as a pointer and passes to
        // Init.
        uint32_t param[1] = {item};
        CtlFrameListAddItem(list, 0, (int32_t)item, VnBuyItemProc, param);
    }
    FrameApplyForm(id, u"VnBuy");
}

// Buys what the detail pane currently holds, at the page's own factor. It asserts that an item is
// set, so it relies on the Buy button being disabled while nothing is selected.
void Purchase(VnBuy* self) {
    FrameId detail = Child(self, VN_BUY_DETAIL);
    uint32_t item = 0, count = 0;
    FrameSendMsg(detail, VN_ITEM_MSG_GET_ID, 0, (uintptr_t)&item);
    ASSERTMSG(item, "itemId");
    FrameSendMsg(detail, VN_ITEM_MSG_QUANTITY, 0, (uintptr_t)&count);
    uint32_t value, flags;
    ItemData(item, &value, &flags);
    uint64_t unit = 0;
    // What the button showed may be stale: the gold and the count are
    // checked again before anything is sent.
    if (!VnBuyUnitPrice(value, self->factor, &unit) || !count) {
        LogMsg(LOG_WARNING, "Vendor: purchase of item %u refused", item);
        return;
    }
    // The total is 64-bit so that it can be compared with the gold before being narrowed. Anything
    // above the 32-bit gold amount is rejected here, which is why the cast in the transact call
    // loses nothing.
    uint64_t total = VnPriceTotal(unit, count);
    if (total > Gold())
        return;
    const VnServices& s = VnGetServices();
    // One item is sent, with its id and count passed as one-element arrays. Both are locals, so
    // their addresses hold only until this function returns.
    if (s.transact)
        s.transact(CHAR_TRANSACTION_BUY, (uint32_t)total, 0, nullptr, nullptr, 0, 1, &item, &count);
    VnTransactionIssued(&self->transaction);
}

// Handles what the list reports: messages relayed from its entries, and changes of selection that
// drive the detail pane.
void OnListNotify(VnBuy* self, const FrameNotifyRec* rec) {
    switch (rec->notifyId) {
        case CTLFRAMELIST_NOTIFY_ITEM: {
            // The list wraps an entry's notification, so the original record is reached through
            // notifyParam and has its own id and parameter.
            const auto* entry = reinterpret_cast<const FrameNotifyRec*>(rec->notifyParam);
            if (!entry)
                return;
            if (entry->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK) {
                FrameId buy = Child(self, VN_BUY_BTN_BUY);
                // A double click acts as a click on Buy and takes the same path through OnChild to
                // Purchase. The enabled test keeps it from buying when the button itself could not
                // be pressed.
                if (FrameIsEnabled(buy))
                    FrameNotify(buy, CTL_BTN_NOTIFY_CLICKED, 0, 0);
            } else if (entry->notifyId == VN_BUY_NOTIFY_FACTOR && entry->notifyParam) {
                *reinterpret_cast<float*>(entry->notifyParam) = self->factor;
            }
            return;
        }
        case CTLFRAMELIST_NOTIFY_DESELECTED: {
            FrameId detail = Child(self, VN_BUY_DETAIL);
            // The detail pane forgets its item as well as being hidden; gold changes then skip it,
            // because they are acted on only while an item is set.
            FrameSendMsg(detail, VN_ITEM_MSG_FORGET, 0, 0);
            FrameShow(detail, 0);
            FrameEnable(Child(self, VN_BUY_BTN_BUY), 0);
            return;
        }
        case CTLFRAMELIST_NOTIFY_SELECTED: {
            // Entries were added with the item id as their code, and the code of the selected one
            // comes back in notifyData. If no frame is found, the detail pane is left as it was.
            FrameId entry = CtlFrameListGetItemFrameId(rec->frameId, (int32_t)rec->notifyData);
            if (!entry)
                return;
            uint32_t item = 0;
            FrameSendMsg(entry, VN_ITEM_MSG_GET_INFO, 0, (uintptr_t)&item);
            FrameId detail = Child(self, VN_BUY_DETAIL);
            FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&item, 0);
            FrameShow(detail, 1);
            return;
        }
        default: return;
    }
}

// Routes child notifications by control id. Affordability is accepted only from the detail pane,
// so list entries cannot change the Buy button.
void OnChild(VnBuy* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_BUY_BTN_BUY:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Purchase(self);
            return;
        case VN_BUY_BTN_EXIT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_BUY_LIST: OnListNotify(self, rec); return;
        case VN_BUY_DETAIL:
            if (rec->notifyId == VN_BUY_NOTIFY_AFFORDABLE)
                FrameEnable(Child(self, VN_BUY_BTN_BUY), rec->notifyData != 0);
            else if (rec->notifyId == VN_BUY_NOTIFY_FACTOR && rec->notifyParam)
                *reinterpret_cast<float*>(rec->notifyParam) = self->factor;
            return;
        default: return;
    }
}

}  // namespace

int32_t VnBuyItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        // The dispatch creates the object, so the param slot can be read only after this call.
        int32_t result = VnItemDispatch(MakeBuyItem, hdr, first, second);
        auto* self = static_cast<VnBuyItem*>(*hdr->param);
        FrameRegisterMsg(hdr->frameId, GM_MSG_GOLD_CHANGED);
        FrameCreate(hdr->frameId, 0x20000, VN_BUY_ITEM_GOLD, VnGoldProc, nullptr, u"Gold");
        // The quantity control exists only in the detail pane. It is created before Init because a
        // detail update asserts that it is present.
        if (self->IsDetail())
            FrameCreate(hdr->frameId, 1, VN_BUY_ITEM_QUANTITY, VnQuantityProc, nullptr, u"QuantityEdit");
        self->Init(first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
        FrameApplyForm(hdr->frameId, self->IsDetail() ? u"VnBuy-Item-Detail" : u"VnBuy-Item");
        return result;
    }
    auto* self = hdr->frameId ? static_cast<VnBuyItem*>(*hdr->param) : nullptr;
    if (self) {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY_PARENT: {
                const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
                // The notification carries the new count, so only the price and affordability are
                // recomputed; the limit depends on gold and item, not on the count. The message
                // still goes on to the shared item code.
                if (rec->controlId == VN_BUY_ITEM_QUANTITY && rec->notifyId == VN_QUANTITY_NOTIFY_CHANGED)
                    self->UpdatePrice(false, rec->notifyData);
                break;
            }
            // Answered only by a frame with both an item and a quantity child, meaning the detail
            // pane; the count is written straight to the caller's pointer.
            case VN_ITEM_MSG_QUANTITY: {
                ASSERTMSG(self->m_itemId, "m_itemId");
                ASSERTMSG(second, "quantity");
                FrameId quantity = self->Quantity();
                ASSERTMSG(quantity, "quantFrame");
                FrameSendMsg(quantity, VN_QUANTITY_MSG_GET, 0, second);
                return 0;
            }
            case GM_MSG_GOLD_CHANGED:
                // More or less gold moves the quantity limit as well as affordability, so the
                // limit is refreshed first and the resulting count priced. List entries show a
                // unit price that does not depend on gold and need no update.
                if (self->m_itemId && self->IsDetail())
                    self->UpdatePrice(false, self->MaxQuantity(false));
                return 0;
            default: break;
        }
    }
    return VnItemDispatch(MakeBuyItem, hdr, first, second);
}

int32_t VnBuyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnBuy*>(*hdr->param);
    // The transaction state sees messages before the page does, and a true result ends handling
    // here.
    if (self && VnTransactionOnMsg(hdr->frameId, &self->transaction, hdr->msgId, first))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_BUY, "service.service == CHAR_TRANSACTION_BUY");
            // The factor travels as raw float bits in an integer slot, so it is reinterpreted
            // rather than converted: 0x3F800000 becomes 1.0, not a huge number.
            float factor = std::bit_cast<float>((uint32_t)desc[VN_DESC_DATA]);
            self = new VnBuy{hdr->frameId, factor, {CHAR_TRANSACTION_BUY, VN_BUY_ERROR, false}};
            *hdr->param = self;
            // The slot is set before Create runs, because notifications from the new children are
            // handled only once self can be found there.
            VnTransactionRegister(hdr->frameId);
            Create(self, desc);
            break;
        }
        case FRAME_MSG_DESTROY:
            // Clearing the slot makes later messages see no page and skip the handlers that need
            // one; deleting null is harmless if creation never completed.
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // Handling a child may close the page, for example through the Exit button, so the
            // default handling is skipped when the frame no longer exists.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
