// The item client: the client's copy of the items, bags and inventories the
// game server tells it about, the requests that act on them and the
// queries the user interface reads them with. Item ids, agent ids and bag
// ids are the server's.
#pragma once

#include <cstdint>
#include <vector>

#include "const/constgame.h"
#include "item/itemtype.h"

constexpr uint32_t ITEM_CODE_TERMINATOR = 0xc0000000;
constexpr uint32_t ITEM_CLASS_NONE = 11;
constexpr uint32_t ITEM_BAG_SLOTS = 21;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr uint32_t ITEM_EQUIP_SLOTS = 9;
constexpr uint32_t ITEM_PLAYER_EQUIP_SETS = 4;
constexpr uint32_t ITEM_EQUIP_SET_MASK = 0xF;
constexpr uint32_t ITEM_DYE_MIX_MAX = 4;
constexpr uint32_t ITEM_UPGRADE_SLOTS = 3;
constexpr uint32_t ITEM_UPGRADE_SLOTS_MAX = 4;
constexpr uint32_t ITEM_PVP_ENTRIES = 7;
constexpr uint32_t ITEM_MARKET_LISTS = 6;
constexpr uint32_t ITEM_STORAGE_PAGES = 18;
// Ids the client keeps tables for; the server sends lower ones.
constexpr uint32_t ITEM_ID_LIMIT = 1u << 20;
constexpr uint32_t ITEM_BOOK_NONE = ITEM_BOOKS;
constexpr uint32_t ITEM_TYPE_BOOK = 43;
constexpr uint32_t ITEM_TYPE_HAND_CARRIED = 6;

// Item state bits.
constexpr uint32_t ITEM_STATE_ASSIGNED = 0x1;
constexpr uint32_t ITEM_STATE_DETAIL_HIGH = 0x2;
constexpr uint32_t ITEM_FLAG_INTERNAL_INVENTORY = 0x4;

// Item flags the item client tests.
constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t ITEM_FLAG_FLAGGED_VALUE = 0x40;
constexpr uint32_t ITEM_FLAG_NO_CUSTOMIZE = 0x80;
constexpr uint32_t ITEM_FLAG_ASSIGNMENT = 0x2000;
constexpr uint32_t ITEM_FLAG_HIDES_SECOND = 0x200000;
constexpr uint32_t ITEM_FLAG_PVP = 0x10000000;
constexpr uint32_t ITEM_FLAG_NOTE = 0x40000000;

// Bag types.
constexpr uint32_t ITEM_BAG_TYPE_BASIC = 1;
constexpr uint32_t ITEM_BAG_TYPE_EQUIP = 2;
constexpr uint32_t ITEM_BAG_TYPE_SLOT6 = 3;
constexpr uint32_t ITEM_BAG_TYPE_STORAGE = 4;
constexpr uint32_t ITEM_BAG_TYPE_SLOT5 = 5;
constexpr uint32_t ITEM_BAG_TYPE_NEW = 7;

// The world agents of this definition show items on the ground.
constexpr uint32_t ITEM_AGENT_DEF = 4;

// Broadcasts; payloads are records of 32-bit values.
enum ItemUiMsg : uint32_t {
    ITEM_UI_BAG_ADDED = 0x100000e1,      // {agent, bagSlot, bag item or 0}
    ITEM_UI_BAG_COMPACTED = 0x100000e2,  // {agent, bagSlot}
    ITEM_UI_BAG_SWAPPED = 0x100000e3,    // {agent, s1, s2}
    ITEM_UI_BAG_REMOVED = 0x100000e4,    // {agent, bagSlot}
    ITEM_UI_BAG_RESIZED = 0x100000e5,    // {agent, bagSlot, size}
    ITEM_UI_SET_SELECTED = 0x100000e7,   // {agent, set}
    ITEM_UI_VALUE_315 = 0x100000e8,      // {0, value}
    ITEM_UI_SET_CHANGED = 0x100000e9,    // {agent, set}
    ITEM_UI_GOLD = 0x100000ea,           // {agent, gold}
    ITEM_UI_STORAGE_GOLD = 0x100000eb,   // {agent, storage gold}
    ITEM_UI_ITEM_ADDED = 0x100000ec,     // {agent, item, bagSlot, slot}
    ITEM_UI_ITEM_EQUIPPED = 0x100000ed,  // {agent, item, equipment slot, visible}
    ITEM_UI_SET_MASK = 0x100000ee,       // {agent, item, set mask}
    ITEM_UI_ITEM_REMOVED = 0x100000ef,   // {agent, item, bagSlot, slot}
    ITEM_UI_ITEM_UNEQUIPPED = 0x100000f0,  // {agent, item, equipment slot}
    ITEM_UI_VALUE_309 = 0x100000f1,
    ITEM_UI_VALUE_310 = 0x100000f2,
    ITEM_UI_MARKET = 0x100000f3,  // {list}
    ITEM_UI_VALUE_346 = 0x100000f5,
    ITEM_UI_ITEM_NEW = 0x100000f6,      // {new item}
    ITEM_UI_ITEM_DELETED = 0x100000f7,  // {old item}
    ITEM_UI_PVP_EQUIPMENT = 0x100000f8,  // {agent}
    ITEM_UI_ITEM_SAME = 0x100000f9,      // {item}
    ITEM_UI_SALVAGE = 0x100000fb,
    ITEM_UI_VALUE_355 = 0x100000fc,
    ITEM_UI_VALUE_356 = 0x100000fd,
    ITEM_UI_VALUE_357 = 0x100000fe,
    ITEM_UI_VALUE_358 = 0x100000ff,
    ITEM_UI_VALUE_339 = 0x10000101,
    ITEM_UI_ITEM_CHANGED = 0x10000104,  // {item}
    ITEM_UI_FILES_READY = 0x10000105,   // {item}
    ITEM_UI_VALUE_361 = 0x10000106,
    ITEM_UI_VALUE_360 = 0x10000107,
    ITEM_UI_VALUE_362 = 0x10000108,
    ITEM_UI_VALUE_363 = 0x10000109,
    ITEM_UI_VALUE_364 = 0x1000010a,
};

struct ItemData {
    uint32_t fileId;
    uint8_t type;
    uint8_t byte2;
    uint16_t u16;
    uint32_t u32;
    uint32_t flags;
};

struct ItemCliContext;
struct CompositeItemData;

// Property slot 16: creator and destroyer.
void ItemContextRegister();
ItemCliContext* ItemCliContextCreate();
void ItemCliContextDestroy(ItemCliContext* context);
// The item module's definitions on the game channel, once at start-up.
void ItemCliRegisterMessages();
// The bytes of the record a received item message is unpacked into; 0 for
// an id the item module does not receive.
uint32_t ItemCliRecordBytes(uint32_t id);

void ItemCliReset();
void ItemCliEnableFileNotify();
// The mission client's name for it.
inline void ItemCliReleaseNotices() {
    ItemCliEnableFileNotify();
}

// Where requests and downloads go; null restores the network layers.
struct ItemNetOps {
    // A record of 32-bit slots (id first), as the channel's send row lays it.
    void (*send)(uint32_t bytes, const void* record);
    void (*queueFiles)(uint32_t count, const uint32_t* ids, uint32_t flags);
    void (*callWhenDone)(void (*function)(), uint32_t whenComplete);
    void (*removeCallback)(void (*function)());
};
void ItemCliSetNet(const ItemNetOps* ops);

// Requests.
void ItemCliRequest99(uint32_t item);
void ItemCliRequest100(uint32_t source, uint32_t target, uint32_t b);
void ItemCliMoveToPage(uint32_t item, uint32_t page, int32_t bagSlot, uint32_t slot);
void ItemCliDestroy(uint32_t item);
void ItemCliDye(uint32_t item, uint32_t count, const uint32_t* dyeItems);
void ItemCliOpenBag(uint32_t bagItem, uint32_t bagSlot);
void ItemCliApply(uint32_t source, uint32_t target);
void ItemCliUseWithValue(uint32_t item, uint32_t value);
// A tome teaches the skill: the item use that carries the skill. An item
// gone since the tome's dialog opened is logged and dropped.
inline void ItemCliUseTome(uint32_t tomeItem, uint32_t skill) {
    ItemCliUseWithValue(tomeItem, skill);
}
void ItemCliRequest110(uint32_t item);
uint32_t ItemCliMoveToBag(uint32_t item, int32_t bagSlot, uint32_t slot);
void ItemCliRequestSlot6Bag(uint32_t kind);
void ItemCliRequest114(int32_t bagSlot, int32_t value);
uint32_t ItemCliSplitToBag(uint32_t item, uint32_t count, int32_t bagSlot, uint32_t slot);
void ItemCliApplyToInventory(uint32_t item, uint32_t inventoryAgent, uint32_t targetItem);
void ItemCliSalvageRequest();
void ItemCliRequest119();
void ItemCliSalvageRequest2();
void ItemCliRequest121(uint32_t b);
void ItemCliRequest122(uint32_t a, uint32_t b);
void ItemCliCloseBag(uint32_t bagItem, uint32_t bagSlot, uint32_t slot);
void ItemCliRequest124(uint32_t item);
void ItemCliApplyUpgrade(uint32_t b, uint32_t upgradeItem);
void ItemCliRequest126(uint32_t inventoryAgent, uint32_t targetItem);
void ItemCliRequest127();
void ItemCliRequest128();
void ItemCliSetEquipColor(uint32_t equipSlot, uint32_t color);
void ItemCliClearPvpEquipment(uint32_t agent);
void ItemCliSetPvpItem(uint32_t agent, uint32_t pvpItemIndex, uint32_t unlockCount, const uint32_t* unlocks,
                       uint32_t b, uint32_t equipSlot, uint32_t c);

// Queries.
uint32_t ItemCliValidate(uint32_t item);
// A held item the server has described in full (queries on its details
// require it), not only in outline.
bool ItemCliIsDetailed(uint32_t item);
const ItemData* ItemCliGetData(uint32_t item);
// The composites' item source: an item's leading data fields, false for an
// item the client does not hold (or without a game).
bool ItemCliGetCompositeData(uint32_t item, CompositeItemData* data);
uint32_t ItemCliGetQuantity(uint32_t item);
uint32_t ItemCliGetFormula(uint32_t item);
uint32_t ItemCliGetFormulaByte(uint32_t item);
uint32_t ItemCliGetEquipSetMask(uint32_t item);
uint32_t ItemCliGetSlot(uint32_t item);
uint32_t ItemCliGetSlotInBag(uint32_t item);
uint32_t ItemCliGetContainerSlot(uint32_t item);
uint32_t ItemCliIsInInventory(uint32_t item);
uint32_t ItemCliGetOwner(uint32_t item);
void ItemCliGetBagInfo(uint32_t item, uint32_t* bagSlot, uint32_t* itemCount);
uint32_t ItemCliCanCustomize(uint32_t item);
uint32_t ItemCliIsCustomized(uint32_t item);
uint32_t ItemCliIsEquippable(uint32_t item);
uint32_t ItemCliGetEquipSlotMask(uint32_t item);
uint32_t ItemCliGetTypeSlot(uint32_t type);
uint32_t ItemCliGetRarity(uint32_t item);
bool ItemCliGetValue(uint32_t item, uint32_t* value);
bool ItemCliGetFlaggedValue(uint32_t item, uint32_t* value);
uint32_t ItemCliGetDyeColor(uint32_t item);
uint32_t ItemCliGetComponents(uint32_t item, uint32_t* raw);
uint32_t ItemCliGetElement(uint32_t item);
uint32_t ItemCliGetCode598(uint32_t item);
uint32_t ItemCliGetInteraction(uint32_t item);
uint32_t ItemCliGetAttribute(uint32_t item);
uint32_t ItemCliGetCode614(uint32_t item);
uint32_t ItemCliGetPvpItemIndex(uint32_t item);
uint32_t ItemCliGetBook(uint32_t item);
uint32_t ItemCliGetBookValue(uint32_t item);
uint32_t ItemCliGetBookPage(uint32_t item, uint32_t page, const char16_t* texts[4]);
bool ItemCliCanApplyComponent(uint32_t baseItem, uint32_t componentItem);
// Names: coded texts valid until the next composition.
const char16_t* ItemCliGetName(uint32_t item, uint32_t flags, uint32_t a);
const char16_t* ItemCliGetDisplayName(uint32_t item, uint32_t flags, uint32_t quantity);
// Name and description (extra may be null). The answer: the description
// as composed or stored, with what flags 0x4 and 0x10 append; null when the
// composer refused the item's texts. Without extra, flag 0x4 on a
// customised item answers the customisation's coded line.
const char16_t* ItemCliGetDescription(uint32_t item, uint32_t flags, uint32_t quantity, uint32_t a,
                                      const char16_t** name, const char16_t** extra);
const char16_t* ItemCliGetDescriptionDefault(uint32_t item, uint32_t flags, uint32_t quantity,
                                             const char16_t** name, const char16_t** extra);
const char16_t* ItemCliFormatName(uint32_t amount, bool flag);
// The constant PvP items and unlocks: a PvP item row holds its name text
// (word 1), type (word 2), profession (word 4), chapter (word 5), item
// flags (word 6) and up to two code words (words 7-8); an unlock row its
// name text (word 1) and item flags (word 4). False when the composer
// refused the texts.
bool ItemCliGetPvpItemName(uint32_t pvpItemIndex, uint32_t flags, const char16_t** name, const char16_t** extra);
uint32_t ItemCliGetPvpItemCodes(uint32_t pvpItemIndex, uint32_t* a, uint32_t* b);
bool ItemCliPvpUnlockGetText(uint32_t unlockIndex, uint32_t flags, uint32_t wordCount, const uint32_t* words,
                             const char16_t** name, const char16_t** description);
uint32_t ItemCliGetPvpEquipment(uint32_t agent, uint32_t* count, uint32_t entries[ITEM_PVP_ENTRIES][7]);
uint32_t ItemCliHasPvpEquipment(uint32_t agent);
uint32_t ItemCliGetEquipSlotItem(uint32_t agent, uint32_t slot, uint32_t* visible);
uint32_t ItemCliGetInventory();
uint32_t ItemCliHasInventory();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetStorageGold();
uint32_t ItemCliGetStorageBagCount();
uint32_t ItemCliGetEquipSet();
void ItemCliGetEquipSetItems(uint32_t set, uint32_t* first, uint32_t* second);
uint32_t ItemCliIsBagSlotPage(uint32_t bagSlot);
uint32_t ItemCliGetBagId(int32_t bagSlot);
uint32_t ItemCliGetBagItemCount(int32_t bagSlot);
uint32_t ItemCliGetBagItemId(uint32_t bagSlot);
uint32_t ItemCliGetBagSize(uint32_t bagSlot);
void ItemCliEnumBagItems(uint32_t bagSlot, std::vector<uint32_t>* out);
uint32_t ItemCliEnumItems(uint32_t agent, uint32_t max, uint32_t* ids);
uint32_t ItemCliFindItemByValue(uint32_t value, uint32_t prevItem);
