// The trade client: the state of one trade with another player, kept in
// property slot 22. The trade window drives it; the game server answers
// with the trade messages, and every change is broadcast to the frames.
#pragma once

#include <cstdint>

// UI messages (FrameBroadcastMsg; the first argument points at the payload).
constexpr uint32_t TRADE_UI_ITEM_ADDED = 0x10000102;        // {item id}
constexpr uint32_t TRADE_UI_ITEM_REMOVED = 0x10000103;      // {item id}
constexpr uint32_t TRADE_UI_CLOSED = 0x1000015d;            // answer 2
constexpr uint32_t TRADE_UI_PARTNER_GOLD = 0x1000015e;      // none
constexpr uint32_t TRADE_UI_ENDED = 0x1000015f;             // message 9
constexpr uint32_t TRADE_UI_OPENED = 0x10000160;            // {asked, partner}
constexpr uint32_t TRADE_UI_PARTNER_SUBMIT = 0x10000161;    // none
constexpr uint32_t TRADE_UI_PARTNER_CLEARED = 0x10000162;   // none
constexpr uint32_t TRADE_UI_ANSWER_WAIT = 0x10000163;       // answer 3
constexpr uint32_t TRADE_UI_OFFER_COUNT = 0x10000164;       // {value}
constexpr uint32_t TRADE_UI_REFUSED = 0x10000165;           // answer 1
constexpr uint32_t TRADE_UI_ACCEPTED = 0x10000166;          // answer 0

constexpr uint32_t TRADE_FLAG_OPEN = 1u << 0;
constexpr uint32_t TRADE_FLAG_SUBMITTED = 1u << 1;
constexpr uint32_t TRADE_FLAG_ACCEPTED = 1u << 2;

constexpr uint32_t TRADE_STATUS_OFFER_COUNT = 0;

struct TradeItem {
    uint32_t itemId;
    uint32_t quantity;
};

struct TradeCliContext;

// Slot 22's creator and destroyer, and their registration.
void TradeContextRegister();
TradeCliContext* TradeCliContextCreate();
void TradeCliContextDestroy(TradeCliContext* context);
// The trade table pair of the game channel (ids 0-7 out, 0-9 in); once at
// start-up, after the mission and party tables.
void TradeCliRegisterMessages();

// Requests: true when the record went out, false (nothing changed) while
// another request waits or when the state does not allow it.
bool TradeCliCancel();
bool TradeCliAccept();
bool TradeCliAddItem(uint32_t itemId, uint32_t quantity);
bool TradeCliConfirm();
bool TradeCliRemoveItem(uint32_t itemId);
bool TradeCliRetract();
bool TradeCliSubmit(uint32_t gold);

bool TradeCliIsPending();
uint32_t TradeCliGetFlags();
// The arrays stay valid until the next change of that offer.
void TradeCliGetMyOffer(const TradeItem** items, uint32_t* count, uint32_t* gold);
void TradeCliGetPartnerOffer(const TradeItem** items, uint32_t* count, uint32_t* gold);
void TradeCliSetPartnerName(const char16_t* name);
bool TradeCliIsPartnerName(const char16_t* name);
// Leaving a map: both offers cleared, no request waits, no broadcast.
void TradeCliReset();
