// The services an NPC offers, as the vendor frame and its pages see them:
// the service codes, the descriptor that opens a page, the texts of failed
// transactions, and what every page does with the answers to its requests.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frapi.h"

enum VnServiceCode : uint32_t {
    CHAR_TRANSACTION_SET_ACCOUNT_NAME = 0,
    CHAR_TRANSACTION_BUY = 1,
    CHAR_TRANSACTION_COLLECT = 2,
    CHAR_TRANSACTION_CRAFT = 3,
    CHAR_TRANSACTION_CUSTOMIZE = 4,
    CHAR_TRANSACTION_GUILD_ADD_SERVICE = 5,
    CHAR_TRANSACTION_GUILD_ADJUST_FACTION = 6,
    CHAR_TRANSACTION_RESERVED = 7,
    CHAR_TRANSACTION_GUILD_REGISTER = 8,
    CHAR_TRANSACTION_GUILD_TABARD = 9,
    CHAR_TRANSACTION_LEARN_SKILL = 10,
    CHAR_TRANSACTION_SELL = 11,
    CHAR_TRANSACTION_TRADE_BUY = 12,
    CHAR_TRANSACTION_TRADE_SELL = 13,
    CHAR_TRANSACTION_UNLOCK_HERO = 14,
    CHAR_TRANSACTION_UNLOCK_ITEM = 15,
    CHAR_TRANSACTION_UNLOCK_SKILL = 16,
};
constexpr uint32_t VN_SERVICES = 17;

// The service descriptor: the payload of UI message 0x100000b3 and every
// page's create parameter, words of uintptr_t (floats travel as their
// bits). Valid only while it is handled: a page copies what it keeps.
constexpr uint32_t VN_MSG_SERVICE = 0x100000b3;
constexpr uint32_t VN_DESC_SERVICE = 0;
constexpr uint32_t VN_DESC_AGENT = 1;
constexpr uint32_t VN_DESC_VALUE = 2;
constexpr uint32_t VN_DESC_NEW_VENDOR = 3;
constexpr uint32_t VN_DESC_DATA = 4;
using VnServiceDesc = uintptr_t;

// Transaction answers: {service, failure code} and {service}.
constexpr uint32_t VN_MSG_TRANSACTION_FAILED = 0x100000b4;
constexpr uint32_t VN_MSG_TRANSACTION_DONE = 0x100000b9;
constexpr uint32_t VN_SOUND_TRANSACTION = 144759;
// Every page's close button.
constexpr uint32_t VN_TEXT_CLOSE = 967;
// A page asks its parent to close the vendor frame.
constexpr uint32_t VN_NOTIFY_CLOSE = 6;
// The vendor frame tells its pages that the user chose a tab.
constexpr uint32_t VN_MSG_TAB_CHANGED = 70;

// The text id of a failure code for a service.
uint32_t VnTransactionErrorText(uint32_t service, uint32_t failure);

struct VnFormula;

// What the pages ask of the game's modules.
struct VnServices {
    uint32_t (*gold)();
    // An item's value and flags (words 2 and 3 of its data record); false
    // for an item the client does not hold.
    bool (*itemData)(uint32_t item, uint32_t* value, uint32_t* flags);
    uint32_t (*stackCount)(uint32_t item);
    // A transaction: gold and items (counts may be null) each way.
    void (*transact)(uint32_t service, uint32_t giveGold, uint32_t giveCount, const uint32_t* giveItems,
                     const uint32_t* giveCounts, uint32_t recvGold, uint32_t recvCount, const uint32_t* recvItems,
                     const uint32_t* recvCounts);
    void (*playSound)(uint32_t fileId);
    // An item's coded name and description for show flags and a
    // description parameter; null where there is none.
    void (*itemText)(uint32_t item, uint32_t flags, uint32_t descParam, const char16_t** name,
                     const char16_t** description);
    // Guild services and the chat.
    void (*guildAddService)(uint32_t service, uint32_t gold);
    void (*displayText)(uint32_t channel, const char16_t* codedText);
    // An amount of gold as a coded text; null where there is none.
    const char16_t* (*formatMoney)(uint32_t gold);
    // The player and his guild, for faction donations: the player's coded
    // name, a character stat, the faction he leans to (4: neither), his
    // guild (0: none), its faction (4: none) and faction points, and its
    // name; a donation of an amount of one faction's points.
    const char16_t* (*playerName)();
    uint32_t (*stat)(uint32_t stat);
    uint32_t (*factionLeaning)();
    uint32_t (*ownGuild)();
    void (*guildFaction)(uint32_t guild, uint32_t* faction, uint32_t* points);
    const char16_t* (*guildName)(uint32_t guild);
    void (*guildDonateFaction)(uint32_t faction, uint32_t amount);
    // The guild's cape (7 words; null without one), the player's rank in
    // his guild, and a new tabard for the guild at a price.
    const uint32_t* (*guildCape)(uint32_t guild);
    uint32_t (*guildRank)();
    void (*guildSetTabard)(uint32_t gold, const uint32_t* tabard);
    void (*guildRegister)(uint32_t gold, const char16_t* name, const char16_t* tag);

    // The player's inventory as the item client holds it. inventory: the
    // local player's inventory (the first word of its item broadcasts), 0
    // without one; bagItem: the bag in a bag slot, 0 for none.
    uint32_t (*inventory)();
    uint32_t (*bagItem)(uint32_t bagSlot);
    void (*bagItems)(uint32_t bagSlot, std::vector<uint32_t>* out);
    uint32_t (*equipItem)(uint32_t equipSlot);
    // The item type field of an item's data record; the bag slot it lies
    // in (false when it lies in none).
    uint32_t (*itemType)(uint32_t item);
    bool (*bagSlotOf)(uint32_t item, uint32_t* bagSlot);
    // A coded display name, null where there is none.
    const char16_t* (*displayName)(uint32_t item, uint32_t flags);
    uint32_t (*prefFlag)(uint32_t pref);
    void (*setPrefFlag)(uint32_t pref, uint32_t value);
    // What makes a sale worth a question.
    uint32_t (*isCustomized)(uint32_t item);
    uint32_t (*equipSlot)(uint32_t item);
    uint32_t (*dyeColor)(uint32_t item);

    // The traders' quotes: a quote request (or price check) with gold and
    // items each way, and its cancellation.
    void (*quoteRequest)(uint32_t service, bool priceCheck, uint32_t giveGold, uint32_t giveCount,
                         const uint32_t* giveItems, uint32_t recvGold, uint32_t recvCount, const uint32_t* recvItems);
    void (*quoteCancel)(uint32_t service);
    // The controlled character's primary profession; an item's profession,
    // component query and target item type, as the traders filter them.
    uint32_t (*primaryProfession)();
    uint32_t (*itemProfession)(uint32_t item);
    int32_t (*components)(uint32_t item);
    uint32_t (*targetItemType)(uint32_t item);

    // The crafter: an item's formula (VN_FORMULA_NONE for none) and the
    // factor of its element costs; a formula's costs (false for none); a
    // crafting material's element (VN_ELEMENTS for none); an element's coded
    // name (null for none).
    uint32_t (*itemFormula)(uint32_t item, uint32_t* factor);
    bool (*formula)(uint32_t formula, VnFormula* out);
    uint32_t (*materialElement)(uint32_t item);
    const char16_t* (*elementName)(uint32_t element);
    // At most `max` ids of the bags of bag type 1, then of bag type 2.
    uint32_t (*listBagItems)(uint32_t max, uint32_t* ids);
    // The collector: an item's loot definition key (loot true) or its item
    // definition key; false when it has none of that kind.
    bool (*trophyKey)(uint32_t item, bool loot, uint32_t* key);
    // The customizer: a single item, not customized, that may be.
    uint32_t (*canCustomize)(uint32_t item);
    // Whether an action takes the item off the marketplace (the player is
    // asked first).
    uint32_t (*onMarket)(uint32_t item);
    // The item windows' picture control (create parameter {size, 0, item,
    // kind}; 73 sets its display word, 75 {0, item, kind} its item) and
    // item tooltip (create parameter {item, description flags}); null
    // leaves the item controls without them.
    FrameProc itemImage;
    FrameProc itemTip;
};

// A crafting formula: gold and skill points per unit and up to four element
// costs of pieces per unit (times the item's factor).
constexpr uint32_t VN_FORMULA_NONE = 1498;
constexpr uint32_t VN_ELEMENTS = 41;
constexpr uint32_t VN_FORMULA_COSTS = 4;
struct VnFormula {
    uint32_t gold;
    uint32_t skillPoints;
    uint32_t costCount;
    struct {
        uint32_t element;
        uint32_t pieces;
    } costs[VN_FORMULA_COSTS];
};
// Item types and flags the crafter and collector read.
constexpr uint32_t VN_ITEM_TYPE_MATERIAL = 11;
constexpr uint32_t VN_ITEM_FLAG_ONE_PER_CRAFT = 0x2;
constexpr uint32_t VN_ITEM_FLAG_LOOT_TROPHY = 0x40;
constexpr uint32_t VN_ITEM_FLAG_CUSTOMIZABLE = 0x2000000;
// The most items a transaction carries each way; the most bag items the
// crafter and collector look at.
constexpr uint32_t VN_TRANSACT_ITEMS = 16;
constexpr uint32_t VN_BAG_LIST_MAX = 54;
// A character stat: the free skill points.
constexpr uint32_t VN_STAT_FREE_SKILL_POINTS = 13;
// Null entries are skipped (and answer 0).
void VnSetServices(const VnServices* services);
const VnServices& VnGetServices();

// A page's outstanding request. A page registers for the two answers when
// it is made and hands every message to VnTransactionOnMsg.
struct VnTransaction {
    uint32_t service;
    int32_t errorChild;
    bool issued;
};
void VnTransactionRegister(FrameId page);
// Marks the request outstanding.
void VnTransactionIssued(VnTransaction* transaction);
// The page's own answer while its request is outstanding: a failure shows
// its error dialog (replacing the one before), a success plays the
// transaction sound; either clears the mark. True when it was one.
bool VnTransactionOnMsg(FrameId page, VnTransaction* transaction, uint32_t msgId, uintptr_t first);

// Reads `count` 32-bit words of a broadcast's record; false (and zeroes)
// when there is no record.
bool VnReadWords(uintptr_t payload, uint32_t count, uint32_t* out);
