/*
 * Runs the page where the player buys from a trader. The server's price list fills the list
 * control, one entry per good with the item id as its child code. Selecting an entry allows a
 * quote request, the quote fills the detail view, and Buy sends the deal at exactly that price.
 * The page's state field guards each step, so an answer that arrives in the wrong state is
 * ignored. Reset is the common way back to idle: it runs after a deal, a failure, a lost
 * selection, a tab change or a new price list, and it gives up a quote still open.
 */
#include <set>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frform.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnservice.h"
#include "ui/game/vendor/vntrade.h"

namespace {

constexpr uint32_t TBUY_TEXT_BUY = 964;
constexpr uint32_t TBUY_TEXT_QUOTE = 1050;
constexpr uint32_t TBUY_TEXT_HELP = 1051;
constexpr uint32_t TBUY_TEXT_HELP_OTHER = 99907;
constexpr uint32_t TBUY_TEXT_HELP_QUOTE = 1052;
constexpr uint32_t TBUY_TEXT_GOLD = 1043;
constexpr uint32_t TBUY_TEXT_PRICE = 1053;
constexpr uint32_t TBUY_TEXT_NO_PRICE = 1054;
constexpr uint32_t TBUY_COLOR_GOLD = 0xFFFFEAB8;
constexpr uint32_t TBUY_COLOR_LABEL = 0xFFA0A0A0;
// profBtn0..profBtn10 (child codes 3..13).
constexpr uint32_t TBUY_PROFESSIONS[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};

// The price list's items as the list form shows them: a label and the
// price, or the text for a price not known yet.
class VnTradeBuyItem : public VnItem {
public:
    using VnItem::VnItem;
    // The price goes to the gold child in both forms. A list row then swaps between gold and the
    // "no price" text: 0 hides the gold and shows the text, 250 does the reverse. The detail form
    // stops early because it is created without that text child.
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
};

// Factory handed to VnItemDispatch, so that the shared item code creates this class. The item
// procedure's casts to VnTradeBuyItem depend on it.
VnItem* MakeTradeBuyItem(FrameId frame) {
    return new VnTradeBuyItem(frame);
}

FrameId MakeText(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name,
                 const uint32_t* color = nullptr) {
    FrameId child = FrameCreate(parent, styles, code, CtlTextProc, nullptr, name);
    CtlTextSetCodedText(child, TextMakeCoded(text));
    if (color)
        FrameSendMsg(child, CTLTEXT_MSG_SET_COLOR, (uintptr_t)color, 0);
    return child;
}

FrameId MakeTradeButton(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name) {
    CtlBtnCreateParam param = {TextMakeCoded(text)};
    return FrameCreate(parent, styles, code, UiCtlBtnProc, &param, name);
}

// Without a gold service the player counts as having 0, so only a quote of 0 would enable Buy.
uint32_t Gold() {
    const VnServices& s = VnGetServices();
    return s.gold ? s.gold() : 0;
}

// Page state, owned by the frame through *hdr->param from create to destroy. quoteItem is set when
// a quote is requested, quotePrice when it arrives. Reset clears both on leaving any state but
// idle, so code that needs them must read them before calling it.
struct VnTradeBuy {
    FrameId frame = 0;
    uint32_t quoteItem = 0;
    uint32_t quotePrice = 0;
    bool professionFilter = false;
    // Second data word of the service descriptor, passed unchanged to each entry and to the detail
    // view with VN_ITEM_MSG_SET_DESC.
    uint32_t descParam = 0;
    // Stays at creating until the Reset inside Create moves it to idle. No quote exists in this
    // state, so that first Reset cancels nothing.
    VnTradeState state = VN_TRADE_CREATING;

    FrameId Child(int32_t code) const { return FrameGetChild(frame, code); }
    FrameId List() const { return Child(VN_TBUY_LIST); }
    // List entries are found by item id, used as a signed child code. Id 0 means no item, and an
    // id above INT32_MAX, such as 0x80000000, would turn negative, so both give frame 0.
    FrameId Entry(uint32_t item) const {
        return item && item <= (uint32_t)INT32_MAX ? FrameGetChild(List(), (int32_t)item) : 0;
    }
    bool HasSelection() const { return CtlFrameListTryGetSelection(List()).hasSelection != 0; }
};

// Returns the page to idle with no quote held. It touches the buttons, the detail view and the
// help text, so those children must exist before it is called.
void Reset(VnTradeBuy* self) {
    const VnServices& s = VnGetServices();
    // Tested before the state is overwritten, since the old state decides whether the server has a
    // quote to give up. An issued transaction is past that point and is not cancelled here.
    if ((self->state == VN_TRADE_HAVE_QUOTE || self->state == VN_TRADE_REQUESTING_QUOTE) && s.quoteCancel)
        s.quoteCancel(CHAR_TRANSACTION_TRADE_BUY);
    if (self->state != VN_TRADE_IDLE) {
        self->state = VN_TRADE_IDLE;
        self->quoteItem = self->quotePrice = 0;
    }
    FrameEnable(self->Child(VN_TBUY_BTN_BUY), 0);
    FrameId quote = self->Child(VN_TBUY_BTN_QUOTE);
    FrameShow(quote, 1);
    // An entry may still be selected after a deal or an error; the player can then ask for a new
    // quote without selecting it again.
    FrameEnable(quote, self->HasSelection());
    FrameId detail = self->Child(VN_TBUY_DETAIL);
    FrameSendMsg(detail, VN_ITEM_MSG_FORGET, 0, 0);
    FrameShow(detail, 0);
    FrameShow(self->Child(VN_TBUY_HELP_QUOTE), 1);
}

// Shows the goods of one profession and hides the rest. For profession 1 an item stays only if its
// own profession is 1. For profession 0 the goods tied to none stay, which the service may report
// as 0 or as VN_PROFESSION_NONE (11).
void FilterByProfession(VnTradeBuy* self, uint32_t profession) {
    const VnServices& s = VnGetServices();
    // Without the goods' professions a filter would hide every good from a
    // player who has one: all stay shown.
    const bool known = s.itemProfession != nullptr;
    FrameId list = self->List();
    FrameId entry = 0;
    int32_t code = 0;
    CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &entry, &code);
    while (entry) {
        const uint32_t own = known ? s.itemProfession((uint32_t)code) : 0;
        const bool shown = !known || (profession ? own == profession : own == 0 || own == VN_PROFESSION_NONE);
        CtlFrameListShowItem(list, code, shown);
        FrameId next = 0;
        int32_t nextCode = 0;
        // The walk continues from the current entry's code rather than from an index, so the entry
        // just handled must still be in the list here.
        CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, code, &next, &nextCode);
        entry = next;
        code = nextCode;
    }
}

// Rebuilds the whole list from the server's answer. Reset comes first because a held quote and the
// detail view refer to an entry that is about to be destroyed.
void OnPriceList(VnTradeBuy* self, const uintptr_t* words) {
    const uint32_t count = (uint32_t)words[1];
    const auto* items = reinterpret_cast<const uint32_t*>(words[2]);
    const auto* prices = reinterpret_cast<const uint32_t*>(words[3]);
    Reset(self);
    FrameId list = self->List();
    // Emptied whole: a new list replaces the old.
    while (FrameId first = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0))
        FrameDestroy(first);
    // The old entries are already gone at this point, so a refused list leaves the page empty. A
    // count of 4096 passes and 4097 does not; a count of 0 is accepted even with null arrays.
    if (count > VN_QUOTE_LIST_MAX || (count && (!items || !prices))) {
        LogMsg(LOG_WARNING, "Vendor: price list of %u items dropped", count);
        return;
    }
    // The item id becomes the child code, so each id may appear once or lookups by code would be
    // ambiguous. For ids 7, 7, 9 the second 7 is logged and skipped, and the first one's price
    // stands.
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t item = items[i];
        if (!item || item > (uint32_t)INT32_MAX || !seen.insert(item).second) {
            LogMsg(LOG_WARNING, "Vendor: priced item %u dropped", item);
            continue;
        }
        // The item procedure reads the id through this array when the entry is created, so the id
        // is in place before the description and price messages follow.
        uint32_t param[1] = {item};
        FrameId entry = CtlFrameListAddItem(list, 0, (int32_t)item, VnTradeBuyItemProc, param);
        FrameSendMsg(entry, VN_ITEM_MSG_SET_DESC, self->descParam, 0);
        FrameSendMsg(entry, VN_TITEM_MSG_PRICE, prices[i], 0);
    }
    if (!self->professionFilter)
        return;
    const VnServices& s = VnGetServices();
    // The page opens on the player's own profession. The button code is the table index plus 3:
    // profession 10 sits at index 8 and so is code 11, while profession 0 sits at index 10 and is
    // code 13.
    const uint32_t profession = s.primaryProfession ? s.primaryProfession() : 0;
    for (int32_t code = VN_TBUY_PROF_LAST; code >= VN_TBUY_PROF_FIRST; --code) {
        if (TBUY_PROFESSIONS[code - VN_TBUY_PROF_FIRST] == profession) {
            FrameSendMsg(self->Child(code), CTL_BTN_MSG_SET_CHECKED, 1, 0);
            break;
        }
    }
    // Called directly, so the filter is applied even when no button matches the player's
    // profession.
    FilterByProfession(self, profession);
}

// Asks the server for a price on the selected entry and remembers which item was asked for, so
// that OnQuote can match the answer.
void RequestQuote(VnTradeBuy* self) {
    const CtlFrameListSelection selection = CtlFrameListTryGetSelection(self->List());
    // The button is off outside these; a click that raced it does nothing.
    if (self->state != VN_TRADE_IDLE || !selection.hasSelection)
        return;
    const uint32_t item = (uint32_t)selection.selectedCode;
    const VnServices& s = VnGetServices();
    // The wanted item goes in the last count and pointer pair; the pair before it, for items the
    // player gives, stays empty. The sell page fills them the other way round.
    if (s.quoteRequest)
        s.quoteRequest(CHAR_TRANSACTION_TRADE_BUY, false, 0, 0, nullptr, 0, 1, &item);
    FrameEnable(self->Child(VN_TBUY_BTN_QUOTE), 0);
    self->state = VN_TRADE_REQUESTING_QUOTE;
    self->quoteItem = item;
}

// Takes a quote only while one is awaited and only for the item asked for. If the player asked for
// item 7 and then deselected it, the late answer finds the page idle and is dropped.
void OnQuote(VnTradeBuy* self, uint32_t item, uint32_t price) {
    if (self->state != VN_TRADE_REQUESTING_QUOTE || item != self->quoteItem)
        return;
    FrameId entry = self->Entry(item);
    // The entry may have left the list while the request was under way. The state is still
    // requesting here, so Reset also cancels the quote with the server.
    if (!entry) {
        Reset(self);
        return;
    }
    self->state = VN_TRADE_HAVE_QUOTE;
    self->quotePrice = price;
    // The detail view is given the item as the list entry reports it, so both show the same one.
    uint32_t id = 0;
    FrameSendMsg(entry, VN_ITEM_MSG_GET_INFO, 0, (uintptr_t)&id);
    FrameId detail = self->Child(VN_TBUY_DETAIL);
    FrameSendMsg(detail, VN_ITEM_MSG_SET, (uintptr_t)&id, 0);
    FrameSendMsg(detail, VN_ITEM_MSG_SET_DESC, self->descParam, 0);
    FrameSendMsg(detail, VN_TITEM_MSG_PRICE, price, 0);
    FrameShow(self->Child(VN_TBUY_BTN_QUOTE), 0);
    FrameShow(self->Child(VN_TBUY_HELP_QUOTE), 0);
    FrameShow(detail, 1);
    // Exactly enough gold will do: with a quote of 100, 100 gold enables Buy and 99 does not.
    // VnTradeBuyProc repeats this test whenever the gold changes.
    FrameEnable(self->Child(VN_TBUY_BTN_BUY), Gold() >= price);
}

// Sends the deal for the held quote. When the gold falls short the quote is kept and only the
// button goes off, so a later gold change can enable it again.
void Buy(VnTradeBuy* self) {
    if (self->state != VN_TRADE_HAVE_QUOTE || !self->quoteItem)
        return;
    // The gold may have gone since the button was enabled.
    if (Gold() < self->quotePrice) {
        LogMsg(LOG_WARNING, "Vendor: quote of %u gold no longer affordable", self->quotePrice);
        FrameEnable(self->Child(VN_TBUY_BTN_BUY), 0);
        return;
    }
    const VnServices& s = VnGetServices();
    const uint32_t item = self->quoteItem;
    if (s.transact)
        s.transact(CHAR_TRANSACTION_TRADE_BUY, self->quotePrice, 0, nullptr, nullptr, 0, 1, &item, nullptr);
    // From here a second click is refused by the state test above, and Reset no longer sends a
    // cancel. The page now waits for OnAnswer.
    self->state = VN_TRADE_TRANSACTION_ISSUED;
    FrameEnable(self->Child(VN_TBUY_BTN_BUY), 0);
}

// Handles the result of a deal, and also the failure of a quote request. The first word names the
// service, so answers meant for other services are passed over.
void OnAnswer(VnTradeBuy* self, uint32_t msgId, const uintptr_t* words) {
    if (words[0] != CHAR_TRANSACTION_TRADE_BUY)
        return;
    if (msgId == VN_MSG_TRANSACTION_DONE) {
        if (self->state != VN_TRADE_TRANSACTION_ISSUED)
            return;
        // The entry takes over the price just paid as its latest known one. This must come before
        // Reset, which zeroes quoteItem and quotePrice.
        if (FrameId entry = self->Entry(self->quoteItem))
            FrameSendMsg(entry, VN_TITEM_MSG_PRICE, self->quotePrice, 0);
        Reset(self);
        const VnServices& s = VnGetServices();
        if (s.playSound)
            s.playSound(VN_SOUND_TRANSACTION);
        return;
    }
    if (self->state != VN_TRADE_TRANSACTION_ISSUED && self->state != VN_TRADE_REQUESTING_QUOTE)
        return;
    // The error dialog has one fixed child code, so an older dialog is removed before a new one is
    // created under it.
    if (FrameId old = self->Child(VN_TBUY_ERROR))
        FrameDestroy(old);
    // The entry is dropped only when a quote request was refused for this reason; the same failure
    // on an issued deal leaves it listed.
    const uint32_t failure = (uint32_t)words[1];
    // The trader no longer offers it.
    if (failure == VN_FAILURE_NOT_OFFERED && self->state == VN_TRADE_REQUESTING_QUOTE)
        if (FrameId entry = self->Entry(self->quoteItem))
            FrameDestroy(entry);
    UiErrorCreateDialogText(self->frame, VN_TBUY_ERROR,
                            TextMakeCoded(VnTransactionErrorText(CHAR_TRANSACTION_TRADE_BUY, failure)), false, false);
    Reset(self);
}

// Losing the selection gives up the quote, except while a deal is under way: quoteItem and
// quotePrice are still needed when its answer comes.
void OnListNotify(VnTradeBuy* self, const FrameNotifyRec* rec) {
    if (rec->notifyId == CTLFRAMELIST_NOTIFY_DESELECTED) {
        if (self->state != VN_TRADE_TRANSACTION_ISSUED)
            Reset(self);
    } else if (rec->notifyId == CTLFRAMELIST_NOTIFY_SELECTED) {
        // The list reports the old entry's deselection first, which reset
        // a quote held for it.
        FrameEnable(self->Child(VN_TBUY_BTN_QUOTE), self->state == VN_TRADE_IDLE);
    }
}

// Routes notifications by child code. The profession buttons share the range 3 to 13 and are
// handled first; of their notifications only "checked" matters, so a button being released does
// not filter again.
void OnChild(VnTradeBuy* self, const FrameNotifyRec* rec) {
    const int32_t code = rec->controlId;
    if (code >= VN_TBUY_PROF_FIRST && code <= VN_TBUY_PROF_LAST) {
        if (rec->notifyId == CTL_BTN_NOTIFY_CHECKED) {
            uint32_t profession = 0;
            FrameSendMsg(rec->frameId, VN_PROF_MSG_GET, 0, (uintptr_t)&profession);
            FilterByProfession(self, profession);
        }
        return;
    }
    switch (code) {
        case VN_TBUY_BTN_QUOTE:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                RequestQuote(self);
            return;
        case VN_TBUY_BTN_BUY:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                Buy(self);
            return;
        case VN_TBUY_BTN_EXIT:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotify(self->frame, VN_NOTIFY_CLOSE, 0, 0);
            return;
        case VN_TBUY_LIST: OnListNotify(self, rec); return;
        default: return;
    }
}

// Builds the children, applies the form, then makes the page idle. The profession buttons exist
// only for a trader of kind VN_TRADER_PROFESSIONS, so other pages have no children with codes 3 to
// 13.
void Create(VnTradeBuy* self, uint32_t kind) {
    const FrameId id = self->frame;
    if (self->professionFilter) {
        for (int32_t code = VN_TBUY_PROF_LAST; code >= VN_TBUY_PROF_FIRST; --code) {
            const uint32_t styles = code == VN_TBUY_PROF_LAST ? 0xc0100 : 0x40100;
            // The initializer fills the rest of the array with zeros, so the name stays terminated
            // after the digits are added: index 7 gives "profBtn7" and index 10 gives "profBtn10".
            char16_t name[16] = u"profBtn";
            const int32_t index = code - VN_TBUY_PROF_FIRST;
            if (index >= 10) {
                name[7] = u'1';
                name[8] = u'0';
            } else {
                name[7] = (char16_t)(u'0' + index);
            }
            FrameId button = FrameCreate(id, styles, code, CtlBtnProc, nullptr, name);
            // The pushed class is what answers the profession messages, so it has to be in place
            // before the profession is set on the next line.
            FramePushClass(button, VnProfessionButtonProc, 0);
            FrameSendMsg(button, VN_PROF_MSG_SET, TBUY_PROFESSIONS[index], 0);
        }
    }
    FrameId background = FrameCreate(id, 0, VN_TBUY_QUOTE_BACKGROUND, UiCtlPanelProc, nullptr, u"QuoteBackground");
    FrameSetClassFlags(background, UiCtlPanelProc, 2, 0);
    FrameSetLayer(background, -1);
    MakeTradeButton(id, 0x20000, VN_TBUY_BTN_BUY, TBUY_TEXT_BUY, u"BtnBuy");
    MakeTradeButton(id, 0x20000, VN_TBUY_BTN_EXIT, VN_TEXT_CLOSE, u"BtnExit");
    MakeTradeButton(id, 0x20000, VN_TBUY_BTN_QUOTE, TBUY_TEXT_QUOTE, u"BtnRequestQuote");
    FrameCreate(id, 0xc000, VN_TBUY_GOLD_INV, VnGoldProc, nullptr, u"GoldInv");
    FrameCreate(id, 0x1000 | VN_ITEM_STYLE_DETAIL, VN_TBUY_DETAIL, VnTradeBuyItemProc, nullptr, u"ItemDetail");
    FrameId list = FrameCreate(id, 0x20000 | 0x18000, VN_TBUY_LIST, CtlFrameListSelProc, nullptr, u"ListItems");
    FramePushClass(list, UiCtlPanelProc, 0);
    MakeText(id, 0x28000, VN_TBUY_TXT_GOLD, TBUY_TEXT_GOLD, u"TxtGoldLabel", &TBUY_COLOR_GOLD);
    MakeText(id, 0, VN_TBUY_HELP, kind == VN_TRADER_HELP_OTHER ? TBUY_TEXT_HELP_OTHER : TBUY_TEXT_HELP, u"TxtHelp");
    MakeText(id, 0, VN_TBUY_HELP_QUOTE, TBUY_TEXT_HELP_QUOTE, u"TxtHelpQuote");
    FrameApplyForm(id, u"VnTradeBuy");
    Reset(self);
    // Registered last, when the children exist and the state is idle, so the handlers find a
    // complete page.
    for (uint32_t msg : {VN_MSG_TRANSACTION_FAILED, VN_MSG_QUOTE_LIST, VN_MSG_TRANSACTION_DONE, VN_MSG_QUOTE,
                         GM_MSG_GOLD_CHANGED})
        FrameRegisterMsg(id, msg);
}

}  // namespace

// Procedure for both the list rows and the detail view. On creation the shared dispatcher runs
// first, because the object it stores in *hdr->param decides which children are made.
int32_t VnTradeBuyItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        int32_t result = VnItemDispatch(MakeTradeBuyItem, hdr, first, second);
        auto* self = static_cast<VnTradeBuyItem*>(*hdr->param);
        const bool detail = self->IsDetail();
        FrameId gold = FrameCreate(hdr->frameId, detail ? 0x20000 : 0, VN_TITEM_GOLD, VnGoldProc, nullptr, u"Gold");
        if (!detail) {
            // A new row starts with its price hidden and the "no price" text in its place, until
            // VN_TITEM_MSG_PRICE brings a price other than 0.
            FrameShow(gold, 0);
            MakeText(hdr->frameId, 0x8000, VN_TITEM_GOLD_LABEL, TBUY_TEXT_PRICE, u"TxtGoldLabel", &TBUY_COLOR_LABEL);
            MakeText(hdr->frameId, 0x8000, VN_TITEM_GOLD_UNKNOWN, TBUY_TEXT_NO_PRICE, u"TxtGoldUnknown");
        }
        // The create argument points to the parameter pointer, hence the double step. A list row
        // gets its item id this way; the detail view is created with a null parameter and receives
        // its item later, from OnQuote.
        self->Init(first ? *reinterpret_cast<const uint32_t* const*>(first) : nullptr);
        FrameApplyForm(hdr->frameId, detail ? u"VnTradeBuy-Item-Detail" : u"VnTradeBuy-Item");
        return result;
    }
    auto* self = hdr->frameId ? static_cast<VnTradeBuyItem*>(*hdr->param) : nullptr;
    if (self && hdr->msgId == VN_TITEM_MSG_PRICE) {
        self->ShowPrice((uint32_t)first);
        return 0;
    }
    return VnItemDispatch(MakeTradeBuyItem, hdr, first, second);
}

// The page's entry point: it owns the VnTradeBuy object and passes server messages and child
// notifications to the functions above. Messages that can come without an object are guarded by
// the test of self.
int32_t VnTradeBuyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnTradeBuy*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            const auto* desc = first ? *reinterpret_cast<const VnServiceDesc* const*>(first) : nullptr;
            ASSERTMSG(desc, "msg.createParam");
            ASSERTMSG(desc[VN_DESC_SERVICE] == CHAR_TRANSACTION_TRADE_BUY,
                      "CHAR_TRANSACTION_TRADE_BUY == createParam.service");
            self = new VnTradeBuy;
            self->frame = hdr->frameId;
            const uint32_t kind = (uint32_t)desc[VN_DESC_DATA];
            self->professionFilter = kind == VN_TRADER_PROFESSIONS;
            self->descParam = (uint32_t)desc[VN_DESC_DATA + 1];
            *hdr->param = self;
            // The default handling of creation runs before any child is added, and its result is
            // what the caller gets back.
            int32_t result = FrameDefProc(hdr, first, second);
            Create(self, kind);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // An open quote is cancelled here directly rather than through Reset, which would also
            // work on child controls while the page is being torn down.
            if (self && (self->state == VN_TRADE_HAVE_QUOTE || self->state == VN_TRADE_REQUESTING_QUOTE))
                if (VnGetServices().quoteCancel)
                    VnGetServices().quoteCancel(CHAR_TRANSACTION_TRADE_BUY);
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_NOTIFY_PARENT:
            if (self)
                OnChild(self, reinterpret_cast<const FrameNotifyRec*>(first));
            // The close button's notification may lead to this page being destroyed. A frame that
            // is gone must not reach the default procedure.
            if (!FrameIsValid(hdr->frameId))
                return 0;
            break;
        case VN_MSG_TAB_CHANGED:
            if (self)
                Reset(self);
            return 0;
        case VN_MSG_QUOTE_LIST: {
            const auto* words = reinterpret_cast<const uintptr_t*>(first);
            if (self && words && words[0] == CHAR_TRANSACTION_TRADE_BUY)
                OnPriceList(self, words);
            return 0;
        }
        // A quote carries no service word, unlike the other answers, so OnQuote has to recognise
        // its own by state and item id.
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
        // Works both ways: gold gained can enable Buy for the held quote, and gold spent elsewhere
        // disables it.
        case GM_MSG_GOLD_CHANGED:
            if (self && self->state == VN_TRADE_HAVE_QUOTE)
                FrameEnable(self->Child(VN_TBUY_BTN_BUY), Gold() >= self->quotePrice);
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
