/*
 * Runs the page where the player sells to a trader. The player's inventory, filtered by what this
 * kind of trader takes, shows each item with a price and a count of whole lots. Prices are fetched
 * in batches as entries appear; a binding quote is then requested for the selected item and the
 * deal is sent at that price. Goods change hands in lots, so an item must hold at least one full
 * lot at each step. The page's state decides which answers count, and a sale can be completed
 * either by the server's answer or by the item leaving or shrinking, whichever comes first.
 */
#include <algorithm>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/game/vendor/vntrade.h"

namespace {

constexpr uint32_t TSELL_TEXT_QUOTE = 1057;
constexpr uint32_t TSELL_TEXT_SELL = 1045;
constexpr uint32_t TSELL_TEXT_HELP = 1058;
constexpr uint32_t TSELL_TEXT_HELP_QUOTE = 1059;
constexpr uint32_t TSELL_TEXT_PRICE = 1062;
constexpr uint32_t TSELL_TEXT_NO_PRICE = 1063;
constexpr uint32_t TSELL_TEXT_LOTS = 1044;
constexpr uint32_t TSELL_COLOR_LABEL = 0xFFA0A0A0;
constexpr uint32_t TSELL_FLAG_STACKABLE = 0x80000;

// A missing service or item 0 gives an empty stack, which can never fill a lot.
uint32_t Stack(uint32_t item) {
    const VnServices& s = VnGetServices();
    return s.stackCount && item ? s.stackCount(item) : 0;
}

FrameId TSellText(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
    FrameId child = FrameCreate(parent, styles, code, CtlTextProc, nullptr, name);
    CtlTextSetCodedText(child, TextMakeCoded(text));
    return child;
}

// An item of the sell page: the price display of the buy page's item, plus a line telling how many
// lots the stack makes.
class VnTradeSellItem : public VnItem {
public:
    using VnItem::VnItem;
    // Stays at least 1, since VN_TITEM_MSG_LOT turns 0 into 1. OnEntryAdded sets it on the
    // inventory entries; the detail view keeps the default and has no quantity text to show it.
    uint32_t m_lotSize = 1;

    // A price of 0 means not known and swaps the gold for the "no price" text. The detail form has
    // no such text and stops after setting the gold.
    void ShowPrice(uint32_t price) {
        FrameId gold = FrameGetChild(m_frame, VN_TITEM_GOLD);
        ASSERTMSG(gold, "goldFrameId");
        FrameSendMsg(gold, GM_GOLD_MSG_SET, price, 0);
        if (IsDetail())
            return;
        FrameId unknown = FrameGetChild(m_frame, VN_TITEM_GOLD_UNKNOWN);
        ASSERTMSG(unknown, "goldUnknownFrameId");
        FrameShow(gold, price != 0);
        FrameShow(unknown, price == 0);
    }

    // A full update also picks the form, which depends on the item; a partial one refreshes just
    // the lot count, enough when only the lot size has changed.
    void Update(bool full) override {
        VnItem::Update(full);
        if (full) {
            uint32_t value = 0, flags = 0;
            const VnServices& s = VnGetServices();
            // If the item's data can't be had, the flags are cleared and the row falls back to the
            // form for items that don't stack.
            if (!s.itemData || !s.itemData(m_itemId, &value, &flags))
                flags = 0;
            FrameApplyForm(m_frame, IsDetail()                         ? u"VnTradeSell-Item-Detail"
                                    : (flags & TSELL_FLAG_STACKABLE) ? u"VnTradeSell-Item"
                                                                     : u"VnTradeSell-Item-NonStackable");
        }
        FrameId text = FrameGetChild(m_frame, VN_TITEM_QUANTITY);
        // The detail view is created without a quantity text, so its update ends here.
        if (!text)
            return;
        const uint32_t stack = Stack(m_itemId);
        const uint32_t lots = VnTradeLots(stack, m_lotSize);
        // The count is left out where it says nothing: one item sold singly. A stack of 25 in lots
        // of 10 shows 2 in the normal colour; a stack of 7 shows 0 in the colour for too few.
        FrameShow(text, m_lotSize > 1 || lots > 1);
        CtlTextSetCodedText(text, TextMakeCodedV(TSELL_TEXT_LOTS, TEXT_PARAM_NUM1, lots, TEXT_PARAM_END));
        const uint32_t color = stack >= m_lotSize ? VN_TITEM_COLOR_LOTS : VN_TITEM_COLOR_SHORT;
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
    }
};

VnItem* MakeTradeSellItem(FrameId frame) {
    return new VnTradeSellItem(frame);
}

// Page state, owned by the frame through *hdr->param. The lot size is at least 1 from creation on.
// quoteItem and quotePrice belong to the current quote or deal and are cleared by Reset.
struct VnTradeSell {
    FrameId frame = 0;
    uint32_t kind = 0;
    uint32_t lotSize = 1;
    uint32_t quoteItem = 0;
    uint32_t quotePrice = 0;
    // Kept apart from quoteItem because the player may select another item while a deal is under
    // way; the answer must still find the item that was sold.
    uint32_t selected = 0;
    // Items waiting for a price check. They gather here while the inventory is being built, so
    // that they can go out in batches.
    std::vector<uint32_t> pending;
    VnTradeState state = VN_TRADE_CREATING;

    FrameId Child(int32_t code) const { return FrameGetChild(frame, code); }
    // The inventory maps an item id to its frame. The result is 0 for item 0, before the inventory
    // exists, or when it reports no frame; callers test for that.
    FrameId EntryOf(uint32_t item) const {
        FrameId entry = 0;
        if (FrameId inventory = Child(VN_TSELL_INVENTORY); inventory && item)
            FrameSendMsg(inventory, VN_INV_MSG_ITEM_FRAME, item, (uintptr_t)&entry);
        return entry;
    }
    bool EnoughForALot(uint32_t item) const { return item && Stack(item) >= lotSize; }
};

// Drops any quote and returns the page to idle. The quote button comes back on only if the current
// selection still makes a full lot.
void Reset(VnTradeSell* self) {
    const VnServices& s = VnGetServices();
    // Must look at the old state, before it is set to idle, to know whether the server has a quote
    // to give up.
    if ((self->state == VN_TRADE_HAVE_QUOTE || self->state == VN_TRADE_REQUESTING_QUOTE) && s.quoteCancel)
        s.quoteCancel(CHAR_TRANSACTION_TRADE_SELL);
    if (self->state != VN_TRADE_IDLE) {
        self->state = VN_TRADE_IDLE;
        self->quoteItem = self->quotePrice = 0;
    }
    FrameId detail = self->Child(VN_TSELL_DETAIL);
    FrameSendMsg(detail, VN_ITEM_MSG_FORGET, 0, 0);
    FrameShow(detail, 0);
    FrameId quote = self->Child(VN_TSELL_BTN_QUOTE);
    FrameShow(quote, 1);
    FrameEnable(quote, self->state == VN_TRADE_IDLE && self->EnoughForALot(self->selected));
    FrameEnable(self->Child(VN_TSELL_BTN_SELL), 0);
    FrameShow(self->Child(VN_TSELL_HELP_QUOTE), 1);
}

void PlaySound() {
    const VnServices& s = VnGetServices();
    if (s.playSound)
        s.playSound(VN_SOUND_TRANSACTION);
}

// Price checks go out in messages of at most 16 ids, the last ones first.
void SendPriceChecks(VnTradeSell* self) {
    const VnServices& s = VnGetServices();
    while (!self->pending.empty()) {
        const size_t n = std::min<size_t>(self->pending.size(), VN_QUOTE_MAX_ITEMS);
        // Takes the ids from the tail, so the vector can simply be shortened after the send. With
        // 40 waiting, entries 24 to 39 go first, then 8 to 23, then the remaining 8. The pointer
        // is into the vector, hence the resize afterwards.
        const uint32_t* ids = self->pending.data() + self->pending.size() - n;
        // The true argument sets a price check apart from the quote request in RequestQuote, which
        // passes false. The results come back through OnPriceList.
        if (s.quoteRequest)
            s.quoteRequest(CHAR_TRANSACTION_TRADE_SELL, true, 0, (uint32_t)n, ids, 0, 0, nullptr);
        self->pending.resize(self->pending.size() - n);
    }
}

// Prepares a new inventory entry and queues it for a price. Entries the filter hides get their lot
// size too, but no price is asked for them.
void OnEntryAdded(VnTradeSell* self, uint32_t item) {
    FrameId entry = self->EntryOf(item);
    FrameId inventory = self->Child(VN_TSELL_INVENTORY);
    if (!entry || !inventory)
        return;
    FrameSendMsg(entry, VN_ITEM_MSG_SET_DESC, self->lotSize, 0);
    FrameSendMsg(entry, VN_TITEM_MSG_LOT, self->lotSize, 0);
    uint32_t shown = 0;
    FrameSendMsg(inventory, VN_INV_MSG_ITEM_SHOWN, item, (uintptr_t)&shown);
    if (!shown)
        return;
    self->pending.push_back(item);
    // While the page is being created the ids are only collected and Create sends them together.
    // Later additions are sent at once.
    if (self->state != VN_TRADE_CREATING)
        SendPriceChecks(self);
}

// Asks for a quote on the selected item. The state test keeps it to one request at a time.
void RequestQuote(VnTradeSell* self) {
    if (self->state != VN_TRADE_IDLE || !self->selected)
        return;
    // Counts are checked again: the stack may have shrunk since.
    if (!self->EnoughForALot(self->selected)) {
        FrameEnable(self->Child(VN_TSELL_BTN_QUOTE), 0);
        return;
    }
    const uint32_t item = self->selected;
    const VnServices& s = VnGetServices();
    // The item goes in the first count and pointer pair, for what the player gives; the pair for
    // items received stays empty.
    if (s.quoteRequest)
        s.quoteRequest(CHAR_TRANSACTION_TRADE_SELL, false, 0, 1, &item, 0, 0, nullptr);
    FrameEnable(self->Child(VN_TSELL_BTN_QUOTE), 0);
    self->state = VN_TRADE_REQUESTING_QUOTE;
    self->quoteItem = item;
}

// Accepts a quote only while waiting for one, and only for the requested item; a late answer to an
// abandoned request is dropped.
void OnQuote(VnTradeSell* self, uint32_t item, uint32_t price) {
    if (self->state != VN_TRADE_REQUESTING_QUOTE || item != self->quoteItem)
        return;
    FrameId entry = self->EntryOf(item);
    // The item may have left the inventory since the request. The state is still requesting, so
    // Reset also sends the cancel.
    if (!entry) {
        Reset(self);
        return;
    }
    self->state = VN_TRADE_HAVE_QUOTE;
    self->quotePrice = price;
    uint32_t id = 0;
    FrameSendMsg(entry, VN_ITEM_MSG_GET_INFO, 0, (uintptr_t)&id);
    FrameId detail = self->Child(VN_TSELL_DETAIL);
    FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&id, 0);
    FrameSendMsg(detail, VN_ITEM_MSG_SET_DESC, self->lotSize, 0);
    FrameSendMsg(detail, VN_TITEM_MSG_PRICE, price, 0);
    FrameShow(self->Child(VN_TSELL_BTN_QUOTE), 0);
    FrameShow(self->Child(VN_TSELL_HELP_QUOTE), 0);
    FrameShow(detail, 1);
    // No gold is needed to sell, so the button goes on without a test. The stack size is checked
    // in Sell instead.
    FrameEnable(self->Child(VN_TSELL_BTN_SELL), 1);
}

// Sends the held quote as a deal. A stack that has become too small for a lot can't be sold at
// this quote, so the quote is given up rather than kept.
void Sell(VnTradeSell* self) {
    if (self->state != VN_TRADE_HAVE_QUOTE || !self->quoteItem)
        return;
    if (!self->EnoughForALot(self->quoteItem)) {
        LogMsg(LOG_WARNING, "Vendor: item %u no longer makes a lot of %u", self->quoteItem, self->lotSize);
        Reset(self);
        return;
    }
    const uint32_t item = self->quoteItem;
    const VnServices& s = VnGetServices();
    // The quoted price stands on the receiving side, after the given item; the buy page passes its
    // price as the second argument, on the paying side.
    if (s.transact)
        s.transact(CHAR_TRANSACTION_TRADE_SELL, 0, 1, &item, nullptr, self->quotePrice, 0, nullptr, nullptr);
    self->state = VN_TRADE_TRANSACTION_ISSUED;
    FrameEnable(self->Child(VN_TSELL_BTN_SELL), 0);
}

// Handles the result of a deal or the failure of a quote request. If OnItemLeft or OnItemChanged
// has already completed the sale, the page is no longer in the issued state, so the later answer
// is ignored and the sound isn't played twice.
void OnAnswer(VnTradeSell* self, uint32_t msgId, const uintptr_t* words) {
    if (words[0] != CHAR_TRANSACTION_TRADE_SELL)
        return;
    if (msgId == VN_MSG_TRANSACTION_DONE) {
        if (self->state != VN_TRADE_TRANSACTION_ISSUED)
            return;
        // Done before Reset clears the item and price. The entry may be gone if the whole stack
        // was sold.
        if (FrameId entry = self->EntryOf(self->quoteItem))
            FrameSendMsg(entry, VN_TITEM_MSG_PRICE, self->quotePrice, 0);
        Reset(self);
        PlaySound();
        return;
    }
    if (self->state != VN_TRADE_TRANSACTION_ISSUED && self->state != VN_TRADE_REQUESTING_QUOTE)
        return;
    if (FrameId old = self->Child(VN_TSELL_ERROR))
        FrameDestroy(old);
    UiErrorCreateDialogText(
        self->frame, VN_TSELL_ERROR,
        TextMakeCoded(VnTransactionErrorText(CHAR_TRANSACTION_TRADE_SELL, (uint32_t)words[1])), false, false);
    Reset(self);
}

// Fills in prices on entries that exist. Unlike the buy page it neither adds nor removes any,
// since the inventory decides what is listed, and it leaves a current quote alone. Ids without an
// entry are skipped.
void OnPriceList(VnTradeSell* self, const uintptr_t* words) {
    const uint32_t count = (uint32_t)words[1];
    const auto* items = reinterpret_cast<const uint32_t*>(words[2]);
    const auto* prices = reinterpret_cast<const uint32_t*>(words[3]);
    if (count > VN_QUOTE_LIST_MAX || (count && (!items || !prices))) {
        LogMsg(LOG_WARNING, "Vendor: price list of %u items dropped", count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (FrameId entry = self->EntryOf(items[i]))
            FrameSendMsg(entry, VN_TITEM_MSG_PRICE, prices[i], 0);
}

// Called when an item leaves the player's inventory. A leaving item completes its own pending
// deal, or ends a quote held or awaited for it.
void OnItemLeft(VnTradeSell* self, uint32_t item) {
    if (item && item == self->quoteItem) {
        if (self->state == VN_TRADE_TRANSACTION_ISSUED) {
            // The sale is done as soon as the item goes.
            Reset(self);
            PlaySound();
        } else if (self->state == VN_TRADE_HAVE_QUOTE || self->state == VN_TRADE_REQUESTING_QUOTE) {
            Reset(self);
        }
    }
    // An item that is gone needs no price check. Order doesn't matter in the queue, so the last id
    // fills the gap: removing 4 from 4, 5, 6 leaves 6, 5.
    auto it = std::find(self->pending.begin(), self->pending.end(), item);
    if (it != self->pending.end()) {
        *it = self->pending.back();
        self->pending.pop_back();
    }
}

// While idle, a changed stack only affects the quote button of the selected item. Otherwise it
// matters when the quoted item no longer makes a lot.
void OnItemChanged(VnTradeSell* self, uint32_t item) {
    if (self->state == VN_TRADE_IDLE) {
        if (item == self->selected)
            FrameEnable(self->Child(VN_TSELL_BTN_QUOTE), self->EnoughForALot(item));
        return;
    }
    if (item != self->quoteItem || self->EnoughForALot(item))
        return;
    // A stack that drops below a lot during a deal counts as sold. In lots of 10, a stack of 12
    // falling to 2 ends the deal here, while 25 falling to 15 leaves it to the server's answer.
    if (self->state == VN_TRADE_TRANSACTION_ISSUED) {
        Reset(self);
        PlaySound();
    } else if (self->state == VN_TRADE_HAVE_QUOTE || self->state == VN_TRADE_REQUESTING_QUOTE) {
        Reset(self);
    }
}

void OnChild(VnTradeSell* self, const FrameNotifyRec* rec) {
    switch (rec->controlId) {
        case VN_TSELL_BTN_EXIT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_TSELL_BTN_QUOTE:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                RequestQuote(self);
            return;
        case VN_TSELL_BTN_SELL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Sell(self);
            return;
        case VN_TSELL_INVENTORY:
            if (rec->notifyId == VN_INV_NOTIFY_ADDED) {
                OnEntryAdded(self, rec->notifyData);
            } else if (rec->notifyId == VN_INV_NOTIFY_SELECTION) {
                // A null parameter means nothing is selected. The selection is recorded in every
                // state, even when the Reset below is held back.
                const auto* item = reinterpret_cast<const uint32_t*>(rec->notifyParam);
                self->selected = item ? *item : 0;
                // During a deal a Reset would forget the item being sold. During creation it would
                // touch children not made yet and end the batching of price checks too early.
                if (self->state != VN_TRADE_TRANSACTION_ISSUED && self->state != VN_TRADE_CREATING)
                    Reset(self);
            }
            return;
        default: return;
    }
}

// Builds the children, sends the price checks collected meanwhile, then makes the page idle. The
// inventory can report entries while it is being created, which is why the state remains creating
// until the Reset.
void Create(VnTradeSell* self) {
    const FrameId id = self->frame;
    FrameId background = FrameCreate(id, 0, VN_TSELL_QUOTE_BACKGROUND, UiCtlPanelProc, nullptr, u"QuoteBackground");
    FrameSetClassFlags(background, UiCtlPanelProc, 2, 0);
    FrameSetLayer(background, -1);
    CtlBtnCreateParam exit = {TextMakeCoded(VN_TEXT_CLOSE)};
    FrameCreate(id, 0x20000, VN_TSELL_BTN_EXIT, UiCtlBtnProc, &exit, u"BtnExit");
    CtlBtnCreateParam quote = {TextMakeCoded(TSELL_TEXT_QUOTE)};
    FrameCreate(id, 0x20000, VN_TSELL_BTN_QUOTE, UiCtlBtnProc, &quote, u"BtnRequestQuote");
    CtlBtnCreateParam sell = {TextMakeCoded(TSELL_TEXT_SELL)};
    FrameCreate(id, 0x20000, VN_TSELL_BTN_SELL, UiCtlBtnProc, &sell, u"BtnSell");
    FrameCreate(id, 0x1000 | VN_ITEM_STYLE_DETAIL, VN_TSELL_DETAIL, VnTradeSellItemProc, nullptr, u"ItemDetail");
    // The trader's kind goes along with the filter, which needs it to judge each item.
    VnInventoryCreate inventory = {0, VnTradeSellFilter, self->kind, VnTradeSellItemProc};
    FrameCreate(id, 0, VN_TSELL_INVENTORY, VnPlayerInventoryProc, &inventory, u"PlayerInventory");
    TSellText(id, 0, VN_TSELL_HELP, TSELL_TEXT_HELP, u"TxtHelp");
    TSellText(id, 0, VN_TSELL_HELP_QUOTE, TSELL_TEXT_HELP_QUOTE, u"TxtHelpQuote");
    FrameApplyForm(id, u"VnTradeSell");
    SendPriceChecks(self);
    Reset(self);
    // Besides the trade answers the page listens for inventory changes, since these can invalidate
    // a quote or complete a sale.
    for (uint32_t msg : {VN_MSG_TRANSACTION_FAILED, VN_MSG_QUOTE_LIST, VN_MSG_TRANSACTION_DONE, VN_MSG_QUOTE,
                         VN_MSG_ITEM_REMOVED, VN_MSG_ITEM_CHANGED})
        FrameRegisterMsg(id, msg);
}

// A 32-bit word of an item broadcast's record.
bool ItemWord(uintptr_t payload, uint32_t index, uint32_t* word) {
    // Reads words 0 up to the wanted one and keeps the last, so index 1 consumes 8 bytes. The
    // result is false for a null payload or when the reader reports an error, and the word should
    // not be used then.
    if (!payload)
        return false;
    ByteReader reader(reinterpret_cast<const void*>(payload), (size_t)(index + 1) * 4);
    for (uint32_t i = 0; i <= index; ++i)
        *word = reader.U32();
    return reader.Ok();
}

}  // namespace

// The division rounds down: 25 in lots of 10 makes 2, and 7 makes 0. A lot size of 0 would divide
// by zero and is taken as 1.
uint32_t VnTradeLots(uint32_t stack, uint32_t lotSize) {
    return stack / (lotSize ? lotSize : 1);
}

// Decides by item type and flags what each kind of trader takes. An item whose data is unavailable
// is hidden, and a missing type service gives type 0, which no case accepts.
uint32_t VnTradeSellFilter(uint32_t item, uintptr_t kind) {
    const VnServices& s = VnGetServices();
    uint32_t value = 0, flags = 0;
    if (!s.itemData || !s.itemData(item, &value, &flags))
        return 1;
    const uint32_t type = s.itemType ? s.itemType(item) : 0;
    bool shown = false;
    switch (kind) {
        case 10: {
            // A negative component count passes, as does 2 or more except 14. Counts of 0 and 1
            // are hidden, and so is every item when the service is missing, since that gives 0.
            const int32_t components = s.components ? s.components(item) : 0;
            shown = type == 10 && !(flags & 0x100) && (components < 0 || (components >= 2 && components != 14));
            break;
        }
        case 11: shown = type == 11 && (flags & 0x20) && !(flags & 0x100); break;
        case 14: shown = type == 14; break;
        case 31: shown = type == 31; break;
        case 257:
            // A missing target type service counts as type 0, so it does not by itself hide the
            // item.
            shown = type == 8 && (s.targetItemType ? s.targetItemType(item) : 0) == 0 && !(flags & 0x800000);
            break;
        // Kinds 11 and 258 share item type 11 and are split by flag 0x20: the first needs it set,
        // this one needs it clear, so no item is shown to both.
        case 258: shown = type == 11 && !(flags & (0x100 | 0x20 | 0x20000)); break;
        // A kind not listed above takes nothing, which leaves its inventory page empty.
        default: shown = false; break;
    }
    return shown ? 0 : 1;
}

// Procedure for the inventory entries and the detail view. No form is applied here, unlike on the
// buy page, because Update chooses it from the item's flags.
int32_t VnTradeSellItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        int32_t result = VnItemDispatch(MakeTradeSellItem, hdr, first, second);
        auto* self = static_cast<VnTradeSellItem*>(*hdr->param);
        FrameId gold = FrameCreate(hdr->frameId, 0, VN_TITEM_GOLD, VnGoldProc, nullptr, u"Gold");
        if (!self->IsDetail()) {
            FrameShow(gold, 0);
            FrameId label = TSellText(hdr->frameId, 0x8000, VN_TITEM_GOLD_LABEL, TSELL_TEXT_PRICE, u"TxtGoldLabel");
            FrameSendMsg(label, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&TSELL_COLOR_LABEL, 0);
            TSellText(hdr->frameId, 0x8000, VN_TITEM_GOLD_UNKNOWN, TSELL_TEXT_NO_PRICE, u"TxtGoldUnknown");
            // Made before Init, so that the text is there for updates once the item is set.
            FrameCreate(hdr->frameId, 0x20000, VN_TITEM_QUANTITY, CtlTextProc, nullptr, u"TxtQuantity");
        }
        self->Init(first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
        return result;
    }
    auto* self = hdr->frameId ? static_cast<VnTradeSellItem*>(*hdr->param) : nullptr;
    if (self && hdr->msgId == VN_TITEM_MSG_PRICE) {
        self->ShowPrice((uint32_t)first);
        return 0;
    }
    if (self && hdr->msgId == VN_TITEM_MSG_LOT) {
        // Keeps the lot size at 1 or more, then refreshes the tip and the lot count that depend on
        // it.
        self->m_lotSize = first ? (uint32_t)first : 1;
        self->SetTip();
        self->Update(false);
        return 0;
    }
    return VnItemDispatch(MakeTradeSellItem, hdr, first, second);
}

// The page's entry point: it owns the VnTradeSell object, checks that a message is meant for this
// page and hands it to the functions above.
int32_t VnTradeSellProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnTradeSell*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_TRADE_SELL,
                      "CHAR_TRANSACTION_TRADE_SELL == createParam.service");
            self = new VnTradeSell;
            self->frame = hdr->frameId;
            self->kind = (uint32_t)desc[VN_DESC_DATA];
            // A lot of none is a lot of one.
            self->lotSize = desc[VN_DESC_DATA + 1] ? (uint32_t)desc[VN_DESC_DATA + 1] : 1;
            // Room for 32 ids spares reallocations while the inventory is built; it is not a
            // limit.
            self->pending.reserve(32);
            *hdr->param = self;
            int32_t result = FrameDefProc(hdr, first, second);
            Create(self);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // Only the server's side of the quote is settled here. Reset isn't used, as it also
            // works on the child controls.
            if (self && (self->state == VN_TRADE_HAVE_QUOTE || self->state == VN_TRADE_REQUESTING_QUOTE))
                if (VnGetServices().quoteCancel)
                    VnGetServices().quoteCancel(CHAR_TRANSACTION_TRADE_SELL);
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // Handling the close button may destroy the page, and then nothing more may be done
            // with its frame.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        case VN_MSG_TAB_CHANGED:
            if (self)
                Reset(self);
            return 0;
        case VN_MSG_QUOTE_LIST: {
            const auto* words = reinterpret_cast<const uintptr_t*>(first);
            if (self && words && words[0] == CHAR_TRANSACTION_TRADE_SELL)
                OnPriceList(self, words);
            return 0;
        }
        // The record holds just item and price, with no service, so OnQuote matches it against the
        // item this page asked for.
        case VN_MSG_QUOTE: {
            const auto* words = reinterpret_cast<const uintptr_t*>(first);
            if (self && words)
                OnQuote(self, (uint32_t)words[0], (uint32_t)words[1]);
            return 0;
        }
        case VN_MSG_TRANSACTION_DONE:
        case VN_MSG_TRANSACTION_FAILED: {
            const auto* words = reinterpret_cast<const uintptr_t*>(first);
            if (self && words)
                OnAnswer(self, hdr->msgId, words);
            return 0;
        }
        case VN_MSG_ITEM_REMOVED: {
            uint32_t inventory = 0, item = 0;
            const VnServices& s = VnGetServices();
            const uint32_t local = s.inventory ? s.inventory() : 0;
            // The record gives the inventory first and the item second. Only removals from the
            // player's own inventory count, and if that inventory is unknown (0) the message is
            // ignored.
            if (self && ItemWord(first, 0, &inventory) && local && inventory == local && ItemWord(first, 1, &item))
                OnItemLeft(self, item);
            return 0;
        }
        case VN_MSG_ITEM_CHANGED: {
            uint32_t item = 0;
            // This record starts with the item itself. No inventory is compared, as OnItemChanged
            // acts only on the selected or quoted item.
            if (self && ItemWord(first, 0, &item))
                OnItemChanged(self, item);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
