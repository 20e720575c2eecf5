// The item client's state: items, bags, inventories, the file table,
// assignment timers, book pages, market lists and world items, kept in the
// item module's property slot.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "item/cli/itemcli.h"
#include "item/itemtimer.h"

struct ItemInventory;

namespace ItemClient {

class CBag;

struct CItem {
    uint32_t id = 0;
    uint32_t agent = 0;
    CBag* bag = nullptr;
    CBag* container = nullptr;
    std::vector<uint32_t> codes;  // ends with ITEM_CODE_TERMINATOR when not empty
    std::u16string customText;
    bool hasCustomText = false;
    ItemData data = {};
    uint32_t value = 0;
    std::u16string extraText;
    bool hasExtraText = false;
    std::u16string baseName;
    std::u16string fullName;
    std::u16string shortName;
    uint32_t state = 0;
    uint32_t extra = 0;
    uint32_t formula = ITEM_FORMULAS;
    uint32_t formulaByte = 0;
    uint32_t quantity = 0;
    uint32_t equipSetMask = 0;
    uint32_t classByte = ITEM_CLASS_NONE;
    uint32_t slot = 0;

    bool IsAssigned() const { return (state & ITEM_STATE_ASSIGNED) != 0; }
    bool IsDetailHigh() const { return (state & ITEM_STATE_DETAIL_HIGH) != 0; }
    bool IsInInventory() const { return (state & ITEM_FLAG_INTERNAL_INVENTORY) != 0; }
    uint32_t GetType() const { return data.type; }
    CBag* GetBag() const { return bag; }
};

class CBag {
public:
    uint32_t type = ITEM_BAG_TYPE_NEW;
    uint32_t bagSlot = ITEM_BAG_SLOTS;
    uint32_t id = 0;
    CItem* bagItem = nullptr;
    uint32_t itemCount = 0;
    ItemInventory* inventory = nullptr;
    std::vector<CItem*> items;
    uint32_t tableSlot = 0;  // where the bag table holds it
    bool loose = false;      // counted among the bags no inventory holds

    uint32_t Size() const { return (uint32_t)items.size(); }
    CItem* GetItem(uint32_t slot) const { return slot < items.size() ? items[slot] : nullptr; }
};

}  // namespace ItemClient

using ItemClient::CBag;
using ItemClient::CItem;

struct ItemEquipSpec {
    uint32_t count = 0;
    uint32_t entries[ITEM_PVP_ENTRIES][7] = {};
    uint32_t valid = 0;
};

struct ItemInventory {
    uint32_t agent = 0;
    CBag* bags[ITEM_BAG_SLOTS] = {};
    CBag* equipBag = nullptr;
    CItem* carriedItem = nullptr;
    uint32_t storageBagCount = 0;
    CItem* equipSets[ITEM_PLAYER_EQUIP_SETS][2] = {};
    uint32_t currentSet = 0;
    std::unique_ptr<ItemEquipSpec> equipSpec;
    uint32_t notLocal = 0;
    uint32_t gold = 0;
    uint32_t storageGold = 0;
};

// An item's assignment: the timer of its key, with the server's value.
class ItemAssignTimer : public ItemTimer {
public:
    uint32_t m_value = 0;

protected:
    void OnDue(uintptr_t object, uint32_t value) override;
};

struct ItemMarketEntry {
    uint32_t item, value1, value2, time;
};
// The entries a server may send before publishing them; the rest are
// dropped (nothing bounds them otherwise).
constexpr uint32_t ITEM_MARKET_PENDING_MAX = 4096;

struct ItemMarketList {
    std::vector<ItemMarketEntry> entries;
    uint32_t value = 0;
};

struct ItemFileTable {
    std::unordered_map<uint32_t, uint32_t> entries;  // file id -> done
    std::vector<uint32_t> manifest;
    std::vector<uint32_t> waiting;
    uint32_t callbackRegistered = 0;
    uint32_t notify = 0;
};

struct ItemBookCell {
    std::u16string texts[4];
};

// Bags no inventory holds (detached, or made for no bag slot) that the
// client keeps; past this a server's flood of them is dropped.
constexpr uint32_t ITEM_LOOSE_BAGS_MAX = 256;

struct ItemCliContext {
    std::unordered_map<uint32_t, ItemAssignTimer*> timers;
    // The bag table: slots with a last-in-first-out list of free ones, and
    // the bags by id (a server's flood of bags must not make every lookup
    // walk them all).
    std::vector<CBag*> bagArray;
    std::vector<uint32_t> bagFree;
    std::unordered_map<uint32_t, CBag*> bagIds;
    uint32_t looseBags = 0;
    std::vector<std::vector<std::unique_ptr<ItemBookCell>>> books;
    ItemFileTable files;
    std::vector<CItem*> items;
    std::map<uint32_t, std::unique_ptr<ItemInventory>> inventories;
    ItemInventory* local = nullptr;
    std::vector<ItemMarketEntry> marketPending;
    uint32_t marketDropped = 0;
    std::unique_ptr<ItemMarketList> market[ITEM_MARKET_LISTS];
};

ItemCliContext* ItemCliGetContext();
void ItemCliBroadcast(uint32_t msg, const uint32_t* payload);

// Items.
CItem* ItemFind(ItemCliContext* context, uint32_t id);
// Fatal when the id names no item (the program's own calls).
CItem* ItemGet(ItemCliContext* context, uint32_t id, const char* text);
CItem* ItemCreate(ItemCliContext* context, uint32_t id, uint32_t fileId, uint32_t type, uint32_t byte2, uint32_t u16,
                  uint32_t formulaPlusOne, uint32_t formulaByte, uint32_t flags, uint32_t u32, bool* wasPresent);
void ItemSetDetail(ItemCliContext* context, CItem* item, uint32_t value, uint32_t quantity, const char16_t* baseName,
                   uint32_t codeCount, const uint32_t* codes);
void ItemDelete(ItemCliContext* context, CItem* item);
void ItemSetExtra(CItem* item, uint32_t value);
void ItemComposeNames(CItem* item);
void ItemNotifyChanged(CItem* item);
uint32_t ItemCodeArgument(const CItem* item, uint32_t codeId, uint32_t fallback);
uint32_t ItemCodeValue(const CItem* item, uint32_t codeId, uint32_t fallback);
void ItemTableReset(ItemCliContext* context);

// Bags and inventories.
CBag* BagFind(ItemCliContext* context, uint32_t id);
CBag* BagNew(ItemCliContext* context);
void BagDelete(ItemCliContext* context, CBag* bag);
// After a bag lost its inventory or was made without one: kept among the
// loose bags, or deleted (logged) when they are at their bound. False when
// deleted.
bool BagKeepLoose(ItemCliContext* context, CBag* bag);
// Also files the bag under its id in the item client's table.
void BagCreate(ItemCliContext* context, CBag* bag, uint32_t type, uint32_t bagSlot, uint32_t id, uint32_t size,
               CItem* bagItem);
void BagAddItem(CItem* item, CBag* bag, uint32_t slot);
void BagRemoveItem(CItem* item, CBag* bag, uint32_t slot);
void BagCompact(CBag* bag);
void BagResize(CBag* bag, uint32_t size);
ItemInventory* InventoryFind(ItemCliContext* context, uint32_t agent);
void InventoryCreate(ItemCliContext* context, uint32_t agent, uint32_t notLocal);
void InventoryDestroy(ItemCliContext* context, uint32_t agent);
void InventoryAddBag(ItemInventory* inventory, CBag* bag);
void InventoryAttachBag(ItemInventory* inventory, CBag* bag, uint32_t bagSlot);
void InventoryDetachBag(ItemInventory* inventory, CBag* bag);
void InventoryRemoveBasicBag(ItemInventory* inventory, CBag* bag);
void InventorySwapBagSlots(ItemInventory* inventory, uint32_t s1, uint32_t s2);
void InventoryMoveItem(CItem* item, CBag* bag, uint32_t slot);
void InventorySwapItems(CItem* a, CItem* b);
void InventoryTakeOutItem(CItem* item);
void InventorySetCarriedItem(ItemInventory* inventory, CItem* item);
void InventoryAddGold(ItemInventory* inventory, uint32_t n);
void InventoryAddStorageGold(ItemInventory* inventory, uint32_t n);
void InventorySetEquipSet(ItemInventory* inventory, uint32_t set, CItem* first, CItem* second);
void InventorySelectSet(ItemInventory* inventory, uint32_t set);
void InventorySetEquipSpec(ItemInventory* inventory, const ItemEquipSpec& spec);
void InventoryLeaveSets(ItemInventory* inventory, CItem* item);
uint32_t InventoryIsVisible(const ItemInventory* inventory, const CItem* item, uint32_t equipSlot);
// Items out of every bag, then the bags and inventories (a reset).
void InventoryResetAll(ItemCliContext* context);
// An item about to be freed leaves its bag, its sets and the hands.
void ItemForget(ItemCliContext* context, CItem* item);

// Files, assignments, books, markets.
void FileTableAdd(ItemCliContext* context, uint32_t itemId, uint32_t count, const uint32_t* fileIds);
void FileTableRequestManifest(ItemCliContext* context, uint32_t fileId);
void FileTableReset(ItemCliContext* context);
void AssignmentStart(ItemCliContext* context, uint32_t itemId, uint32_t ms, uint32_t value);
void AssignmentEnd(ItemCliContext* context, uint32_t itemId);
void BookPageSet(ItemCliContext* context, uint32_t book, uint32_t page, const char16_t* const texts[4]);
uint32_t BookPageGet(const ItemCliContext* context, uint32_t book, uint32_t page, const char16_t* texts[4]);
void MarketAppend(ItemCliContext* context, uint32_t item, uint32_t value1, uint32_t value2, uint32_t age);
void MarketPublish(ItemCliContext* context, uint32_t list, uint32_t value);
void MarketRemoveItem(ItemCliContext* context, uint32_t item);
void MarketReset(ItemCliContext* context);
void ItemWorldRegister();

// Requests go through the net operations.
void ItemCliSend(uint32_t bytes, const void* record);

// The PvP code scan of ItemCliGetPvpItemCodes over one PvP item row.
uint32_t ItemPvpRowCodes(const uint32_t* row, uint32_t* a, uint32_t* b);
