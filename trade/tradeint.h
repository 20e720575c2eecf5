// The trade client's record and its sender.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "trade/tradecli.h"

// The request kinds; at most one waits for the server's answer.
enum TradeRequest : uint32_t {
    TRADE_REQUEST_NONE = 0,
    TRADE_REQUEST_CANCEL = 1,
    TRADE_REQUEST_ACCEPT = 2,
    TRADE_REQUEST_ADD_ITEM = 3,
    TRADE_REQUEST_CONFIRM = 4,
    TRADE_REQUEST_REMOVE_ITEM = 5,
    TRADE_REQUEST_RETRACT = 6,
    TRADE_REQUEST_SUBMIT = 7,
};

// Client-to-server ids.
enum TradeSend : uint32_t {
    TRADE_SEND_JOIN = 0,
    TRADE_SEND_CANCEL = 1,
    TRADE_SEND_ADD_ITEM = 2,
    TRADE_SEND_SUBMIT = 3,
    TRADE_SEND_CONFIRM = 4,
    TRADE_SEND_REMOVE_ITEM = 5,
    TRADE_SEND_RETRACT = 6,
    TRADE_SEND_ACCEPT = 7,
};

// Items a partner's offer holds at most: a server that never clears it
// would otherwise grow it without end.
constexpr uint32_t TRADE_PARTNER_ITEMS_MAX = 4096;

struct TradeOffer {
    uint32_t gold = 0;
    TArray<TradeItem> items{32};
};

struct TradeCliContext {
    uint32_t flags = 0;
    uint32_t pending = TRADE_REQUEST_NONE;
    uint32_t argA = 0;
    uint32_t argB = 0;
    TradeOffer mine;
    TradeOffer partner;
    char16_t* partnerName = nullptr;
};

TradeCliContext* TradeCliGetContext();
void TradeOfferClear(TradeOffer* offer);
// Ends the open trade: each local item announced, then `endMsg`.
void TradeCliEnd(uint32_t endMsg);

// Records go out on the game connection unless a test watches them.
using TradeSendObserver = void (*)(uint32_t bytes, const void* record);
void TradeCliSetSendObserver(TradeSendObserver observer);
void TradeCliSend(uint32_t bytes, const void* record);

// Server-to-client handlers, by id.
int TradeMsgHandle(uint32_t id, const void* record, uint32_t bytes);
