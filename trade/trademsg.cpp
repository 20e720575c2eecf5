// The trade messages of the game channel and the server's side of a trade.
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "char/charcontext.h"
#include "engine/frame/frapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "trade/tradeint.h"

namespace {

// Describes the trade records in both directions and applies what the server sends to the trade
// context. The rows are handed to the message channel by TradeCliRegisterMessages, and each
// incoming record then reaches TradeMsgHandle through OnRecord, which carries the id and the
// unpacked size as template arguments. From there a message opens or ends the trade, changes the
// partner's offer, or settles the one request held in pending. Offers and flags change before the
// matching broadcast goes out, so a frame that reads the client while handling it sees the new
// state.
constexpr uint32_t U32 = MSG_INT(4);
constexpr uint32_t U8 = MSG_INT(1);

const uint32_t s0[] = {0, U32};
const uint32_t s1[] = {1};
const uint32_t s2[] = {2, U32, U8};
const uint32_t s3[] = {3, U32};
const uint32_t s4[] = {4};
const uint32_t s5[] = {5, U32, U8};
const uint32_t s6[] = {6};
const uint32_t s7[] = {7};
#define SEND(n) {s##n, (uint32_t)std::size(s##n)}
const MsgSendRow s_sendRows[] = {SEND(0), SEND(1), SEND(2), SEND(3), SEND(4), SEND(5), SEND(6), SEND(7)};
#undef SEND

const uint32_t r0[] = {0, U32};
const uint32_t r1[] = {1, U8};
const uint32_t r2[] = {2, U8, U32};
const uint32_t r3[] = {3, U32};
const uint32_t r4[] = {4, U32, U8};
const uint32_t r5[] = {5, U32};
const uint32_t r6[] = {6};
const uint32_t r7[] = {7};
const uint32_t r8[] = {8};
const uint32_t r9[] = {9};

// Every field of the trade table unpacks into one 32-bit slot.
template <uint32_t ID, uint32_t FIELDS>
int OnRecord(const void* record, void*) {
    // The leading 4 bytes are the message id. Message 2 with its two fields gives 4 + 4 * 2 = 12
    // bytes, although its first field is declared as one byte.
    return TradeMsgHandle(ID, record, 4 + 4 * FIELDS);
}

// A row array starts with the id, so its size less one is the field count: r4 has three entries
// and becomes OnRecord<4, 2>.
#define RECV(n) {r##n, (uint32_t)std::size(r##n), OnRecord<n, (uint32_t)std::size(r##n) - 1>}
const MsgRecvRow s_recvRows[] = {RECV(0), RECV(1), RECV(2), RECV(3), RECV(4),
                                 RECV(5), RECV(6), RECV(7), RECV(8), RECV(9)};
#undef RECV

// The payload lives on this stack frame, so a receiver may read it during the broadcast but must
// copy whatever it wants to keep.
void Broadcast(uint32_t msg, uint32_t first, uint32_t second) {
    const uint32_t payload[2] = {first, second};
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

void Open(uint32_t asked, uint32_t partner) {
    // An open trade is ended by the server first; a second one over it would
    // mix two partners' offers in one window.
    if (TradeCliGetContext()->flags & TRADE_FLAG_OPEN) {
        LogMsg(LOG_WARNING, "Trade: a trade with %#x over the open one, dropped", partner);
        return;
    }
    // A partner is a player's agent; an id with class bits names a class.
    if (partner & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_WARNING, "Trade: partner %#x has class bits, dropped", partner);
        return;
    }
    TradeCliGetContext()->flags |= TRADE_FLAG_OPEN;
    // Message 0 comes here with asked set and is answered with a join record naming the partner;
    // message 5 opens the trade without sending anything.
    if (asked) {
        uint8_t record[8];
        ByteStoreU32(record, TRADE_SEND_JOIN);
        ByteStoreU32(record + 4, partner);
        TradeCliSend(sizeof(record), record);
    }
    Broadcast(TRADE_UI_OPENED, asked, partner);
}

// Settles the waiting request from argA and argB: item id and quantity for items, gold in argA for
// a submit. It reads pending, so the caller may reset that only afterwards.
void Accepted(TradeCliContext* context) {
    switch (context->pending) {
        case TRADE_REQUEST_ADD_ITEM: {
            context->mine.items.Add({context->argA, context->argB});
            const uint32_t payload[1] = {context->argA};
            FrameBroadcastMsg(TRADE_UI_ITEM_ADDED, (uintptr_t)payload, 0);
            context->argA = context->argB = 0;
            break;
        }
        case TRADE_REQUEST_CONFIRM:
            context->flags &= ~(TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED);
            break;
        case TRADE_REQUEST_REMOVE_ITEM: {
            TArray<TradeItem>& items = context->mine.items;
            for (uint32_t i = 0; i < items.Count(); ++i) {
                // Both id and quantity must match, and one entry goes at most. With {7, 2} and {7,
                // 5} offered and arguments 7 and 5, the second is deleted. The break leaves just
                // the loop, so the arguments are still cleared below.
                if (items[i].itemId == context->argA && items[i].quantity == context->argB) {
                    items.DeleteOrdered(i);
                    const uint32_t payload[1] = {context->argA};
                    FrameBroadcastMsg(TRADE_UI_ITEM_REMOVED, (uintptr_t)payload, 0);
                    break;
                }
            }
            context->argA = context->argB = 0;
            break;
        }
        case TRADE_REQUEST_RETRACT:
            context->flags &= ~TRADE_FLAG_SUBMITTED;
            break;
        case TRADE_REQUEST_SUBMIT:
            context->mine.gold = context->argA;
            context->argA = 0;
            break;
        default:
            break;
    }
}

// The offer itself is left as it was, since items and gold are written only on acceptance; what
// goes back are the arguments and the flags.
void Refused(TradeCliContext* context) {
    switch (context->pending) {
        case TRADE_REQUEST_ACCEPT:
            context->flags &= ~TRADE_FLAG_ACCEPTED;
            break;
        case TRADE_REQUEST_ADD_ITEM:
        case TRADE_REQUEST_REMOVE_ITEM:
            context->argA = context->argB = 0;
            break;
        case TRADE_REQUEST_SUBMIT:
            context->argA = 0;
            context->flags &= ~TRADE_FLAG_SUBMITTED;
            break;
        default:
            break;
    }
}

void Answer(uint32_t answer) {
    TradeCliContext* context = TradeCliGetContext();
    if (!(context->flags & TRADE_FLAG_OPEN)) {
        LogMsg(LOG_WARNING, "Trade: answer %u without an open trade dropped", answer);
        return;
    }
    switch (answer) {
        case 0:
            Accepted(context);
            // Reset before the broadcast, so a frame reacting to the answer finds no request
            // waiting.
            context->pending = TRADE_REQUEST_NONE;
            FrameBroadcastMsg(TRADE_UI_ACCEPTED, 0, 0);
            break;
        case 1:
            Refused(context);
            context->pending = TRADE_REQUEST_NONE;
            FrameBroadcastMsg(TRADE_UI_REFUSED, 0, 0);
            break;
        case 2:
            TradeCliEnd(TRADE_UI_CLOSED);
            break;
        case 3:
            // The request stays pending here: a later answer 0 or 1 still has to settle it.
            FrameBroadcastMsg(TRADE_UI_ANSWER_WAIT, 0, 0);
            break;
        default:
            LogMsg(LOG_WARNING, "Trade: answer %u dropped", answer);
            break;
    }
}

}  // namespace

int TradeMsgHandle(uint32_t id, const void* record, uint32_t bytes) {
    ByteReader reader(record, bytes);
    // Skips the id word, which the caller has already passed as a template constant.
    reader.U32();
    const uint32_t first = reader.U32();
    const uint32_t second = reader.U32();
    TradeCliContext* context = TradeCliGetContext();
    switch (id) {
        case 0:
            Open(1, first);
            break;
        case 5:
            Open(0, first);
            break;
        case 1:
            Answer(first);
            break;
        case 2:
            if (first != TRADE_STATUS_OFFER_COUNT) {
                LogMsg(LOG_WARNING, "Trade: status %u dropped", first);
                break;
            }
            Broadcast(TRADE_UI_OFFER_COUNT, second, 0);
            break;
        case 3:
            context->partner.gold = first;
            FrameBroadcastMsg(TRADE_UI_PARTNER_GOLD, 0, 0);
            break;
        case 4:
            // Tested before adding, so the list stops at exactly TRADE_PARTNER_ITEMS_MAX entries
            // and further items are logged and ignored.
            if (context->partner.items.Count() >= TRADE_PARTNER_ITEMS_MAX) {
                LogMsg(LOG_WARNING, "Trade: more than %u partner items, dropped", TRADE_PARTNER_ITEMS_MAX);
                break;
            }
            context->partner.items.Add({first, second});
            break;
        case 6:
            FrameBroadcastMsg(TRADE_UI_PARTNER_SUBMIT, 0, 0);
            break;
        case 7:
            TradeOfferClear(&context->partner);
            // Message 7 also withdraws the local acceptance, because the offer it was given for is
            // gone; message 8 clears the same offer but leaves the flags.
            context->flags &= ~TRADE_FLAG_ACCEPTED;
            FrameBroadcastMsg(TRADE_UI_PARTNER_CLEARED, 0, 0);
            break;
        case 8:
            TradeOfferClear(&context->partner);
            FrameBroadcastMsg(TRADE_UI_PARTNER_CLEARED, 0, 0);
            break;
        case 9:
            TradeCliEnd(TRADE_UI_ENDED);
            break;
        default:
            LogMsg(LOG_WARNING, "Trade: message %u dropped", id);
            break;
    }
    return 1;
}

void TradeCliRegisterMessages() {
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, (uint32_t)std::size(s_sendRows), s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}
