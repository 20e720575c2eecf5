// The trade client's record, its requests and its queries.
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "net/gamelib/gcapi.h"
#include "net/msg/msgconn.h"
#include "trade/tradeint.h"

namespace {

// While set, it receives the records in place of the game connection; null gives them back to the
// connection.
TradeSendObserver s_observer;

void* ContextCreate() {
    return TradeCliContextCreate();
}

void ContextDestroy(void* context) {
    TradeCliContextDestroy(static_cast<TradeCliContext*>(context));
}

// A record of the id and up to two 32-bit slots.
void Send(uint32_t id, uint32_t fields, uint32_t first = 0, uint32_t second = 0) {
    // All three words are filled, but just 4 + 4 * fields bytes go out: 4 for a cancel, 8 for a
    // submit with its gold, 12 for an add. The buffer allows at most two fields.
    uint8_t record[12];
    ByteStoreU32(record, id);
    ByteStoreU32(record + 4, first);
    ByteStoreU32(record + 8, second);
    TradeCliSend(4 + 4 * fields, record);
}

// The request starts waiting for its answer.
bool Start(TradeCliContext* context, uint32_t kind, uint32_t id, uint32_t fields, uint32_t first = 0,
           uint32_t second = 0) {
    // Set before the record leaves, so an observer that asks during the send already finds the
    // request waiting.
    context->pending = kind;
    Send(id, fields, first, second);
    return true;
}

// Returns the index of the first item with this id, or Count() when there is none, which callers
// must test before indexing.
uint32_t FindItem(const TArray<TradeItem>& items, uint32_t itemId) {
    for (uint32_t i = 0; i < items.Count(); ++i) {
        if (items[i].itemId == itemId)
            return i;
    }
    return items.Count();
}

}  // namespace

void TradeContextRegister() {
    PropRegister(PROP_SLOT_TRADE, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_TRADE, ContextDestroy);
}

TradeCliContext* TradeCliContextCreate() {
    return new TradeCliContext;
}

// Accepts null. The record owns the name as an array made by TradeCliSetPartnerName, hence the
// delete[].
void TradeCliContextDestroy(TradeCliContext* context) {
    if (!context)
        return;
    TradeOfferClear(&context->mine);
    TradeOfferClear(&context->partner);
    delete[] context->partnerName;
    delete context;
}

// The record belongs to the current property context, so a context must be set before any trade
// function that comes through here is called.
TradeCliContext* TradeCliGetContext() {
    TradeCliContext* context = static_cast<TradeCliContext*>(PropGet(PROP_SLOT_TRADE));
    ASSERTMSG(context, "TradeCliContext");
    return context;
}

void TradeOfferClear(TradeOffer* offer) {
    offer->gold = 0;
    offer->items.Destroy();
}

void TradeCliSetSendObserver(TradeSendObserver observer) {
    s_observer = observer;
}

// An observer replaces the connection and does not merely listen: while one is set, nothing goes
// to the network.
void TradeCliSend(uint32_t bytes, const void* record) {
    if (s_observer) {
        s_observer(bytes, record);
        return;
    }
    // Without a game connection there is no server to tell.
    if (MsgConn* conn = GcGetGameConnection())
        MsgConnSendStruct(conn, bytes, record);
}

// Broadcasts first and clears afterwards, since the loop walks the very list that is cleared. A
// receiver that asks during these broadcasts therefore still sees the old offers and flags.
void TradeCliEnd(uint32_t endMsg) {
    TradeCliContext* context = TradeCliGetContext();
    // The inventory shows the items as offered until it hears they are back.
    for (const TradeItem& item : context->mine.items) {
        // Lives for one turn of the loop, so a receiver that needs the id later must copy it.
        const uint32_t payload[1] = {item.itemId};
        FrameBroadcastMsg(TRADE_UI_ITEM_REMOVED, (uintptr_t)payload, 0);
    }
    FrameBroadcastMsg(endMsg, 0, 0);
    context->flags = 0;
    context->pending = TRADE_REQUEST_NONE;
    TradeOfferClear(&context->mine);
    TradeOfferClear(&context->partner);
}

// Without an open trade it returns true with nothing sent and nothing pending. A waiting request
// is checked first and refuses in either case.
bool TradeCliCancel() {
    TradeCliContext* context = TradeCliGetContext();
    if (context->pending)
        return false;
    if (!(context->flags & TRADE_FLAG_OPEN))
        return true;
    return Start(context, TRADE_REQUEST_CANCEL, TRADE_SEND_CANCEL, 0);
}

bool TradeCliAccept() {
    TradeCliContext* context = TradeCliGetContext();
    if (context->pending)
        return false;
    // Raised when the request is sent, not when it is answered. Confirm needs this flag, but the
    // pending check holds it back until the answer has come.
    context->flags |= TRADE_FLAG_ACCEPTED;
    return Start(context, TRADE_REQUEST_ACCEPT, TRADE_SEND_ACCEPT, 0);
}

bool TradeCliAddItem(uint32_t itemId, uint32_t quantity) {
    TradeCliContext* context = TradeCliGetContext();
    // The wire carries a byte: a larger count would be offered as another.
    if (context->pending || quantity > 0xff)
        return false;
    // The offer is not changed here; the item and quantity are kept with the pending request, and
    // 255 is the largest quantity that gets this far.
    context->argA = itemId;
    context->argB = quantity;
    return Start(context, TRADE_REQUEST_ADD_ITEM, TRADE_SEND_ADD_ITEM, 2, itemId, quantity);
}

bool TradeCliConfirm() {
    TradeCliContext* context = TradeCliGetContext();
    if (context->pending || !(context->flags & TRADE_FLAG_ACCEPTED))
        return false;
    return Start(context, TRADE_REQUEST_CONFIRM, TRADE_SEND_CONFIRM, 0);
}

// The quantity comes from the local offer and not from the caller: removing item 9, offered as 3,
// sends 9 and 3.
bool TradeCliRemoveItem(uint32_t itemId) {
    TradeCliContext* context = TradeCliGetContext();
    if (context->pending)
        return false;
    const uint32_t at = FindItem(context->mine.items, itemId);
    if (at == context->mine.items.Count())
        return false;
    context->argA = itemId;
    context->argB = context->mine.items[at].quantity;
    return Start(context, TRADE_REQUEST_REMOVE_ITEM, TRADE_SEND_REMOVE_ITEM, 2, itemId, context->argB);
}

// Leaves the submitted flag up while the request waits.
bool TradeCliRetract() {
    TradeCliContext* context = TradeCliGetContext();
    if (context->pending || !(context->flags & TRADE_FLAG_SUBMITTED))
        return false;
    return Start(context, TRADE_REQUEST_RETRACT, TRADE_SEND_RETRACT, 0);
}

bool TradeCliSubmit(uint32_t gold) {
    TradeCliContext* context = TradeCliGetContext();
    if (context->pending || (context->flags & TRADE_FLAG_SUBMITTED))
        return false;
    // Raised on sending, and it refuses a second submit for as long as it stays up. The gold is
    // kept in argA, while the offer's own gold is not touched here.
    context->flags |= TRADE_FLAG_SUBMITTED;
    context->argA = gold;
    return Start(context, TRADE_REQUEST_SUBMIT, TRADE_SEND_SUBMIT, 1, gold);
}

bool TradeCliIsPending() {
    return TradeCliGetContext()->pending != TRADE_REQUEST_NONE;
}

uint32_t TradeCliGetFlags() {
    return TradeCliGetContext()->flags;
}

// Lends the offer's own array without copying, so the pointer must not be kept across a change or
// clearing of the offer.
void TradeCliGetMyOffer(const TradeItem** items, uint32_t* count, uint32_t* gold) {
    const TradeOffer& offer = TradeCliGetContext()->mine;
    *items = offer.items.Ptr();
    *count = offer.items.Count();
    *gold = offer.gold;
}

void TradeCliGetPartnerOffer(const TradeItem** items, uint32_t* count, uint32_t* gold) {
    const TradeOffer& offer = TradeCliGetContext()->partner;
    *items = offer.items.Ptr();
    *count = offer.items.Count();
    *gold = offer.gold;
}

// Keeps a copy of its own, with one unit more for the terminator: "Kel" takes 4. Null forgets the
// name. The old copy is freed first, so the argument must not point into it.
void TradeCliSetPartnerName(const char16_t* name) {
    TradeCliContext* context = TradeCliGetContext();
    delete[] context->partnerName;
    context->partnerName = nullptr;
    if (name) {
        const unsigned units = StrLen(name) + 1;
        context->partnerName = new char16_t[units];
        StrCopy(context->partnerName, name, units);
    }
}

// A missing name on either side is no match, so null does not equal an unset partner.
bool TradeCliIsPartnerName(const char16_t* name) {
    const TradeCliContext* context = TradeCliGetContext();
    return context->partnerName && name && !StrCmp(context->partnerName, name);
}

// Clears the offers, flags and pending request as TradeCliEnd does but broadcasts nothing, so no
// receiver hears that items are back. The partner's name stays.
void TradeCliReset() {
    TradeCliContext* context = TradeCliGetContext();
    TradeOfferClear(&context->mine);
    TradeOfferClear(&context->partner);
    context->flags = 0;
    context->pending = TRADE_REQUEST_NONE;
    context->argA = 0;
    LogMsg(LOG_NOTE, "Trade client: reset");
}
