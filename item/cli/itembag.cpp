// Inventories and bags: the bag table, the moves of items between bags, the
// equipment sets, gold and the announcements of every change.
#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "item/cli/itemcliint.h"

namespace {

// A bag in no inventory reports agent 0, which is what BagResize posts for such a bag.
uint32_t AgentOf(const CBag* bag) {
    return bag->inventory ? bag->inventory->agent : 0;
}

// Values beyond those given go out as zeros. The payload has five words, so a caller may pass at
// most five values.
void Post(uint32_t msg, std::initializer_list<uint32_t> values) {
    uint32_t payload[5] = {};
    uint32_t i = 0;
    for (uint32_t v : values)
        payload[i++] = v;
    ItemCliBroadcast(msg, payload);
}

// A range test, so it depends on the order of the bag type constants.
bool IsListedType(uint32_t type) {
    return type >= ITEM_BAG_TYPE_BASIC && type <= ITEM_BAG_TYPE_SLOT5;
}

// Posts a hand's item again because its visibility may have changed without the item moving. For
// hand 0 a carried item of the hand-carried type is posted last and as visible, after the equipped
// item, which is hidden while something is carried.
void RefreshHand(ItemInventory* inventory, uint32_t hand) {
    CBag* equip = inventory->equipBag;
    if (equip) {
        if (CItem* item = equip->GetItem(hand))
            Post(ITEM_UI_ITEM_EQUIPPED, {inventory->agent, item->id, hand, InventoryIsVisible(inventory, item, hand)});
    }
    if (hand == 0 && inventory->carriedItem && inventory->carriedItem->GetType() == ITEM_TYPE_HAND_CARRIED)
        Post(ITEM_UI_ITEM_EQUIPPED, {inventory->agent, inventory->carriedItem->id, 0, 1});
}

// After equipment slot 0 or 1 changed.
void HandChanged(CBag* bag, uint32_t slot) {
    ItemInventory* inventory = bag->inventory;
    if (!inventory || bag->type != ITEM_BAG_TYPE_EQUIP || slot > 1 || inventory->equipBag != bag)
        return;
    // The item in the other hand is posted again, since what lies in slot 0 decides whether slot 1
    // is visible.
    RefreshHand(inventory, 1 - slot);
    if (inventory->notLocal || bag->Size() < 2)
        return;
    // The selected set follows the hands: emptying slot 0 while set 2 is selected stores null as
    // the first item of set 2.
    InventorySetEquipSet(inventory, inventory->currentSet, bag->GetItem(0), bag->GetItem(1));
}

void AnnounceAdded(CBag* bag, CItem* item, uint32_t slot) {
    if (!bag->inventory)
        return;
    const uint32_t agent = AgentOf(bag);
    if (bag->type == ITEM_BAG_TYPE_EQUIP)
        Post(ITEM_UI_ITEM_EQUIPPED, {agent, item->id, slot, InventoryIsVisible(bag->inventory, item, slot)});
    else if (IsListedType(bag->type))
        Post(ITEM_UI_ITEM_ADDED, {agent, item->id, bag->bagSlot, slot});
}

// Takes the id and slot as values because BagRemoveItem has already cleared the item's own slot.
// Leaving equipment posts two messages, the second with ITEM_BAG_SLOTS as the bag number, one past
// the last index of the inventory's bag slots.
void AnnounceRemoved(CBag* bag, uint32_t itemId, uint32_t slot) {
    if (!bag->inventory)
        return;
    const uint32_t agent = AgentOf(bag);
    if (bag->type == ITEM_BAG_TYPE_EQUIP) {
        Post(ITEM_UI_ITEM_UNEQUIPPED, {agent, itemId, slot});
        Post(ITEM_UI_ITEM_REMOVED, {agent, itemId, ITEM_BAG_SLOTS, slot});
    } else if (IsListedType(bag->type)) {
        Post(ITEM_UI_ITEM_REMOVED, {agent, itemId, bag->bagSlot, slot});
    }
}

// The bag is posted before its contents, so a listener knows the bag when its items arrive. Types
// other than the basic one post nothing here.
void AnnounceBag(CBag* bag) {
    if (bag->type != ITEM_BAG_TYPE_BASIC)
        return;
    Post(ITEM_UI_BAG_ADDED, {AgentOf(bag), bag->bagSlot, bag->bagItem ? bag->bagItem->id : 0});
    for (uint32_t slot = 0; slot < bag->Size(); ++slot) {
        if (CItem* item = bag->items[slot])
            Post(ITEM_UI_ITEM_ADDED, {AgentOf(bag), item->id, bag->bagSlot, slot});
    }
}

// Leaves equipSetMask alone, so a caller that takes the item away for good also has to take it out
// of its sets.
void ClearInBag(CItem* item) {
    item->state &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item->container = nullptr;
    item->slot = 0;
}

// The bag's items leave it without announcement (the bag goes away).
void EmptyBag(CBag* bag) {
    for (CItem*& item : bag->items) {
        // An item that already names another bag keeps its state; only this bag's pointer to it is
        // dropped.
        if (item && item->container == bag)
            ClearInBag(item);
        item = nullptr;
    }
    bag->itemCount = 0;
}

}  // namespace

// Anything carried hides both hands. Slot 1 is also hidden when the item in slot 0 has
// ITEM_FLAG_HIDES_SECOND. Other slots show whatever is in the inventory.
uint32_t InventoryIsVisible(const ItemInventory* inventory, const CItem* item, uint32_t equipSlot) {
    if (!item->IsInInventory())
        return 0;
    if (equipSlot == 0)
        return !inventory->carriedItem;
    if (equipSlot == 1) {
        if (inventory->carriedItem)
            return 0;
        const CItem* first = inventory->equipBag ? inventory->equipBag->GetItem(0) : nullptr;
        return !first || !(first->data.flags & ITEM_FLAG_HIDES_SECOND);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The bag table

CBag* BagFind(ItemCliContext* context, uint32_t id) {
    const auto found = context->bagIds.find(id);
    return found == context->bagIds.end() ? nullptr : found->second;
}

// Takes the most recently freed table slot before growing the table: with three slots and slot 1
// free, the new bag gets 1, not 3. The bag cannot be found by id until BagCreate has entered it.
CBag* BagNew(ItemCliContext* context) {
    CBag* bag = new CBag;
    if (!context->bagFree.empty()) {
        bag->tableSlot = context->bagFree.back();
        context->bagArray[bag->tableSlot] = bag;
        context->bagFree.pop_back();
    } else {
        bag->tableSlot = (uint32_t)context->bagArray.size();
        context->bagArray.push_back(bag);
    }
    return bag;
}

// Unlinks the bag from its items, bag item, inventory, id index and loose count before freeing it.
// Nothing is posted, so a caller that wants announcements must make them first. The items
// themselves are not freed.
void BagDelete(ItemCliContext* context, CBag* bag) {
    ASSERTMSG(bag->tableSlot < context->bagArray.size() && context->bagArray[bag->tableSlot] == bag,
              "slot != m_bagArray.Count()");
    // Nothing may keep pointing at the bag: its items, its bag item and the
    // inventory that holds it.
    EmptyBag(bag);
    if (bag->bagItem && bag->bagItem->bag == bag)
        bag->bagItem->bag = nullptr;
    if (ItemInventory* inventory = bag->inventory) {
        if (inventory->equipBag == bag)
            inventory->equipBag = nullptr;
        for (CBag*& slot : inventory->bags) {
            if (slot == bag) {
                slot = nullptr;
                if (bag->type == ITEM_BAG_TYPE_STORAGE && inventory->storageBagCount)
                    --inventory->storageBagCount;
            }
        }
    }
    // A later bag may have taken over the same id in BagCreate, so the entry is erased only if it
    // still leads to this bag.
    const auto indexed = context->bagIds.find(bag->id);
    if (indexed != context->bagIds.end() && indexed->second == bag)
        context->bagIds.erase(indexed);
    if (bag->loose)
        --context->looseBags;
    // The table entry is set to null rather than removed, which keeps the tableSlot of the other
    // bags right.
    context->bagArray[bag->tableSlot] = nullptr;
    context->bagFree.push_back(bag->tableSlot);
    delete bag;
}

// Counts a bag without an inventory against the limit, once per bag. When it returns false the bag
// has been deleted, and the caller must not touch it again.
bool BagKeepLoose(ItemCliContext* context, CBag* bag) {
    if (bag->inventory || bag->loose)
        return true;
    if (context->looseBags >= ITEM_LOOSE_BAGS_MAX) {
        LogMsg(LOG_WARNING, "Item: more than %u bags in no inventory, bag %u dropped", ITEM_LOOSE_BAGS_MAX, bag->id);
        BagDelete(context, bag);
        return false;
    }
    bag->loose = true;
    ++context->looseBags;
    return true;
}

// Sets up a bag from BagNew or gives an existing one a new identity, dropping its old id entry
// first. All slots start empty, and the bag item, if there is one, is linked in both directions.
void BagCreate(ItemCliContext* context, CBag* bag, uint32_t type, uint32_t bagSlot, uint32_t id, uint32_t size,
               CItem* bagItem) {
    const auto indexed = context->bagIds.find(bag->id);
    if (indexed != context->bagIds.end() && indexed->second == bag)
        context->bagIds.erase(indexed);
    context->bagIds[id] = bag;
    bag->type = type;
    bag->bagSlot = bagSlot;
    bag->id = id;
    bag->bagItem = bagItem;
    bag->itemCount = 0;
    bag->items.assign(size, nullptr);
    if (bagItem) {
        bagItem->state |= ITEM_FLAG_INTERNAL_INVENTORY;
        bagItem->bag = bag;
    }
}

// The slot must be empty and the item in no other bag; InventoryMoveItem takes it out of its old
// one first. The slot is filled before HandChanged runs, because that reads both hands back from
// the bag.
void BagAddItem(CItem* item, CBag* bag, uint32_t slot) {
    ASSERTMSG(bag, "bagParent");
    ASSERTMSG(slot < bag->Size(), "slot < bagParent->GetSize()");
    ASSERTMSG(!bag->GetItem(slot), "!bagParent->GetItem(slot)");
    bag->items[slot] = item;
    ++bag->itemCount;
    item->state |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->container = bag;
    item->slot = slot;
    AnnounceAdded(bag, item, slot);
    HandChanged(bag, slot);
}

// The slot is emptied before HandChanged, so an item leaving a hand also leaves the selected set
// there. The item stays alive, and its membership in other sets is left to the caller.
void BagRemoveItem(CItem* item, CBag* bag, uint32_t slot) {
    ASSERTMSG(bag, "bag");
    ASSERTMSG(bag->GetItem(slot) == item, "bag->GetItem(slot) == item");
    bag->items[slot] = nullptr;
    --bag->itemCount;
    ClearInBag(item);
    AnnounceRemoved(bag, item->id, slot);
    HandChanged(bag, slot);
}

void BagCompact(CBag* bag) {
    uint32_t to = 0;
    for (uint32_t from = 0; from < bag->Size(); ++from) {
        CItem* item = bag->items[from];
        if (!item)
            continue;
        // Clearing the old slot first matters when from equals to, where the opposite order would
        // lose the item. Slots A, empty, B become A, B, empty, and B gets slot 1.
        bag->items[from] = nullptr;
        bag->items[to] = item;
        item->slot = to++;
    }
    if (bag->type == ITEM_BAG_TYPE_BASIC)
        Post(ITEM_UI_BAG_COMPACTED, {AgentOf(bag), bag->bagSlot});
}

// Cutting from 10 to 8 takes out the items in slots 8 and 9 with the usual announcements; growing
// skips the loop and adds empty slots. The new size is posted last.
void BagResize(CBag* bag, uint32_t size) {
    // The items of cut slots leave the bag first, so none keeps a slot
    // that no longer exists.
    for (uint32_t slot = size; slot < bag->Size(); ++slot) {
        if (CItem* item = bag->items[slot]) {
            if (item->equipSetMask && bag->inventory)
                InventoryLeaveSets(bag->inventory, item);
            BagRemoveItem(item, bag, slot);
        }
    }
    bag->items.resize(size, nullptr);
    Post(ITEM_UI_BAG_RESIZED, {AgentOf(bag), bag->bagSlot, size});
}

// ---------------------------------------------------------------------------
// Inventories

ItemInventory* InventoryFind(ItemCliContext* context, uint32_t agent) {
    const auto found = context->inventories.find(agent);
    return found == context->inventories.end() ? nullptr : found->second.get();
}

void InventoryCreate(ItemCliContext* context, uint32_t agent, uint32_t notLocal) {
    ASSERTMSG(!InventoryFind(context, agent), "!inventory");
    auto inventory = std::make_unique<ItemInventory>();
    inventory->agent = agent;
    inventory->notLocal = notLocal ? 1 : 0;
    // context->local points at an object the map owns. Moving the unique_ptr does not move the
    // object, but InventoryDestroy has to clear the pointer before the erase.
    if (!notLocal)
        context->local = inventory.get();
    context->inventories[agent] = std::move(inventory);
}

// Deletes the inventory's bags, then clears its equipment sets and erases it. None of this is
// posted to the UI, and the items outlive it.
void InventoryDestroy(ItemCliContext* context, uint32_t agent) {
    ItemInventory* inventory = InventoryFind(context, agent);
    ASSERTMSG(inventory, "inventory");
    if (context->local == inventory)
        context->local = nullptr;
    for (CBag*& bag : inventory->bags) {
        if (!bag)
            continue;
        CBag* gone = bag;
        // The slot and the back pointer are cleared first, so BagDelete finds no inventory to
        // unlink the bag from.
        bag = nullptr;
        gone->inventory = nullptr;
        if (gone->bagItem && gone->bagItem->bag == gone)
            gone->bagItem->state &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        BagDelete(context, gone);
    }
    // The equipment bag goes with its inventory: kept, it would hold on to
    // its items, which a re-created inventory's new equipment bag could then
    // never take. (Bags taken out of a slot no longer name the inventory.)
    if (CBag* equip = inventory->equipBag) {
        inventory->equipBag = nullptr;
        equip->inventory = nullptr;
        BagDelete(context, equip);
    }
    for (auto& set : inventory->equipSets) {
        for (CItem*& item : set) {
            // The items live on, so their masks are zeroed lest they claim sets of an inventory
            // that no longer exists.
            if (item)
                item->equipSetMask = 0;
            item = nullptr;
        }
    }
    context->inventories.erase(agent);
}

// The slot the bag goes to must be free. A bag number out of range returns before bag->inventory
// is set, so the bag still counts as being in no inventory and BagKeepLoose can deal with it.
void InventoryAddBag(ItemInventory* inventory, CBag* bag) {
    if (bag->type == ITEM_BAG_TYPE_EQUIP) {
        ASSERTMSG(!inventory->equipBag, "!m_bagEquip");
        inventory->equipBag = bag;
    } else {
        if (bag->bagSlot >= ITEM_BAG_SLOTS)
            return;
        ASSERTMSG(!inventory->bags[bag->bagSlot], "!m_bag[bagSlot]");
        inventory->bags[bag->bagSlot] = bag;
    }
    if (bag->type == ITEM_BAG_TYPE_STORAGE)
        ++inventory->storageBagCount;
    // InventoryDetachBag clears this flag on the contents, so a bag that comes back with items in
    // it needs it set again.
    for (CItem* item : bag->items) {
        if (item)
            item->state |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
    bag->inventory = inventory;
    AnnounceBag(bag);
}

// Works on a bag that is already filled and leaves the flags of its items as they are. The
// messages and a later detach go by bag->bagSlot, so bagSlot has to agree with it.
void InventoryAttachBag(ItemInventory* inventory, CBag* bag, uint32_t bagSlot) {
    ASSERTMSG(bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    if (CItem* bagItem = bag->bagItem) {
        bagItem->state |= ITEM_FLAG_INTERNAL_INVENTORY;
        bagItem->bag = bag;
        // An item that serves as a bag in an inventory slot no longer lies in another bag.
        bagItem->container = nullptr;
    }
    bag->inventory = inventory;
    inventory->bags[bagSlot] = bag;
    AnnounceBag(bag);
}

// Takes a bag with its contents out of the inventory. The items stay in the bag and keep their
// container and slot, but lose the inventory flag and their places in the equipment sets.
void InventoryDetachBag(ItemInventory* inventory, CBag* bag) {
    for (uint32_t slot = 0; slot < bag->Size(); ++slot) {
        CItem* item = bag->items[slot];
        if (!item)
            continue;
        item->state &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        if (item->equipSetMask)
            InventoryLeaveSets(inventory, item);
    }
    if (bag->type == ITEM_BAG_TYPE_EQUIP) {
        ASSERTMSG(inventory->equipBag, "m_bagEquip");
        inventory->equipBag = nullptr;
    } else {
        ASSERTMSG(bag->bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
        ASSERTMSG(inventory->bags[bag->bagSlot], "m_bag[bagSlot]");
        inventory->bags[bag->bagSlot] = nullptr;
        if (bag->type == ITEM_BAG_TYPE_STORAGE && inventory->storageBagCount)
            --inventory->storageBagCount;
    }
    // The removals are posted while bag->inventory is still set, because AnnounceRemoved returns
    // at once for a bag without one. The items go before the bag's own message.
    for (uint32_t slot = 0; slot < bag->Size(); ++slot) {
        if (CItem* item = bag->items[slot])
            AnnounceRemoved(bag, item->id, slot);
    }
    if (bag->type == ITEM_BAG_TYPE_BASIC)
        Post(ITEM_UI_BAG_REMOVED, {inventory->agent, bag->bagSlot});
    bag->inventory = nullptr;
}

// Removes only the bag. Unlike InventoryDetachBag it posts no item removals and leaves item flags
// and sets alone.
void InventoryRemoveBasicBag(ItemInventory* inventory, CBag* bag) {
    ASSERTMSG(bag->bagSlot <= ITEM_BAG_SLOT_BASIC_LAST, "bagSlot <= ITEM_BAG_SLOT_BASIC_LAST");
    inventory->bags[bag->bagSlot] = nullptr;
    Post(ITEM_UI_BAG_REMOVED, {inventory->agent, bag->bagSlot});
    bag->inventory = nullptr;
}

// Slot s1 must hold a bag, while s2 may be empty. With a bag in 1 and nothing in 2, the swap
// leaves 1 empty and the bag in 2 with bagSlot 2, so only s1 needs the null test afterwards.
void InventorySwapBagSlots(ItemInventory* inventory, uint32_t s1, uint32_t s2) {
    ASSERTMSG(s1 <= ITEM_BAG_SLOT_BASIC_LAST, "slot1 >= ITEM_BAG_SLOT_BASIC_FIRST && slot1 <= ITEM_BAG_SLOT_BASIC_LAST");
    ASSERTMSG(s2 <= ITEM_BAG_SLOT_BASIC_LAST, "slot2 >= ITEM_BAG_SLOT_BASIC_FIRST && slot2 <= ITEM_BAG_SLOT_BASIC_LAST");
    ASSERTMSG(inventory->bags[s1], "m_bag[slot1]");
    std::swap(inventory->bags[s1], inventory->bags[s2]);
    if (inventory->bags[s1])
        inventory->bags[s1]->bagSlot = s1;
    inventory->bags[s2]->bagSlot = s2;
    Post(ITEM_UI_BAG_SWAPPED, {inventory->agent, s1, s2});
}

// The item leaves its old slot before the target is checked for being empty, so moving it to the
// slot it already has works too. Listeners get a removal and then an addition.
void InventoryMoveItem(CItem* item, CBag* bag, uint32_t slot) {
    if (item->container)
        BagRemoveItem(item, item->container, item->slot);
    BagAddItem(item, bag, slot);
    // Items put into storage do not stay in equipment sets.
    if (bag->type == ITEM_BAG_TYPE_STORAGE && item->equipSetMask && bag->inventory)
        InventoryLeaveSets(bag->inventory, item);
}

// The bags and slots are saved first because BagRemoveItem clears them on the item. Both items
// come out before either goes in, since BagAddItem requires an empty slot.
void InventorySwapItems(CItem* a, CItem* b) {
    ASSERTMSG(a->IsInInventory() && a->container, "item1->IsInInventory()");
    ASSERTMSG(b->IsInInventory() && b->container, "item2->IsInInventory()");
    CBag* bagA = a->container;
    CBag* bagB = b->container;
    const uint32_t slotA = a->slot;
    const uint32_t slotB = b->slot;
    if (bagA->type == ITEM_BAG_TYPE_STORAGE && b->equipSetMask && bagB->inventory)
        InventoryLeaveSets(bagB->inventory, b);
    if (bagB->type == ITEM_BAG_TYPE_STORAGE && a->equipSetMask && bagA->inventory)
        InventoryLeaveSets(bagA->inventory, a);
    BagRemoveItem(a, bagA, slotA);
    BagRemoveItem(b, bagB, slotB);
    BagAddItem(a, bagB, slotB);
    BagAddItem(b, bagA, slotA);
}

void InventoryTakeOutItem(CItem* item) {
    CBag* bag = item->container;
    ASSERTMSG(bag, "bag");
    // Fetched before the removal, which sets item->container to null.
    ItemInventory* inventory = bag->inventory;
    BagRemoveItem(item, bag, item->slot);
    if (item->equipSetMask && inventory)
        InventoryLeaveSets(inventory, item);
}

// Carrying something or putting it down changes the visibility of both hands, so both are posted
// again once the new value is stored.
void InventorySetCarriedItem(ItemInventory* inventory, CItem* item) {
    inventory->carriedItem = item;
    RefreshHand(inventory, 0);
    RefreshHand(inventory, 1);
}

// The message carries the new total, not the change. The addition is unsigned and wraps: 100 plus
// 4294967266 gives 70.
void InventoryAddGold(ItemInventory* inventory, uint32_t n) {
    inventory->gold += n;
    Post(ITEM_UI_GOLD, {inventory->agent, inventory->gold});
}

void InventoryAddStorageGold(ItemInventory* inventory, uint32_t n) {
    inventory->storageGold += n;
    Post(ITEM_UI_STORAGE_GOLD, {inventory->agent, inventory->storageGold});
}

// Each set owns one bit of an item's mask: an item in sets 0 and 2 has mask 5, and dropping it
// from set 2 leaves 1. Positions that already match are skipped, but ITEM_UI_SET_CHANGED is posted
// even when both do.
void InventorySetEquipSet(ItemInventory* inventory, uint32_t set, CItem* first, CItem* second) {
    if (inventory->notLocal)
        return;
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    CItem* wanted[2] = {first, second};
    for (uint32_t position = 0; position < 2; ++position) {
        CItem*& stored = inventory->equipSets[set][position];
        if (stored == wanted[position])
            continue;
        if (stored) {
            stored->equipSetMask &= ~(1u << set);
            Post(ITEM_UI_SET_MASK, {inventory->agent, stored->id, stored->equipSetMask});
        }
        if (CItem* item = wanted[position]) {
            item->equipSetMask |= 1u << set;
            Post(ITEM_UI_SET_MASK, {inventory->agent, item->id, item->equipSetMask});
        }
        stored = wanted[position];
    }
    Post(ITEM_UI_SET_CHANGED, {inventory->agent, set});
}

// Records the selection without moving items. From then on HandChanged writes changes of the hands
// into this set.
void InventorySelectSet(ItemInventory* inventory, uint32_t set) {
    if (inventory->notLocal)
        return;
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    if (set == inventory->currentSet)
        return;
    inventory->currentSet = set;
    Post(ITEM_UI_SET_SELECTED, {inventory->agent, set});
}

// Copies into the spec the inventory already has, so equipSpec must exist beforehand. All entries
// are copied whatever spec.count says.
void InventorySetEquipSpec(ItemInventory* inventory, const ItemEquipSpec& spec) {
    ASSERTMSG(inventory->equipSpec, "m_equipSpec");
    ItemEquipSpec& out = *inventory->equipSpec;
    out.count = spec.count;
    for (uint32_t i = 0; i < ITEM_PVP_ENTRIES; ++i) {
        const uint32_t* in = spec.entries[i];
        uint32_t* entry = out.entries[i];
        entry[0] = in[0];
        entry[1] = in[1];
        entry[2] = in[2];
        // Word 2 says how many of words 3 to 5 are in use, and the rest become zero: a count of 1
        // keeps word 3 and clears 4 and 5. A count above 3 still copies just three words.
        for (uint32_t u = 0; u < 3; ++u)
            entry[3 + u] = u < in[2] ? in[3 + u] : 0;
        entry[6] = in[6];
    }
    out.valid = 1;
    Post(ITEM_UI_PVP_EQUIPMENT, {inventory->agent});
}

// Takes the item out of each set its mask names. The item's kind tells its position, 0 for the
// first and 1 for the second, and other kinds return early.
void InventoryLeaveSets(ItemInventory* inventory, CItem* item) {
    if (inventory->notLocal)
        return;
    const uint32_t kind = ItemTypeGetKind(item->GetType());
    if (kind > 1)
        return;
    ASSERTMSG(!(item->equipSetMask & ~ITEM_EQUIP_SET_MASK), "!(setMask & ~ITEM_EQUIP_SET_MASK)");
    // InventorySetEquipSet clears bits in the item's mask during the loop, so the loop tests a
    // copy.
    const uint32_t mask = item->equipSetMask;
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(mask & (1u << set)))
            continue;
        // The item in the other position is passed back unchanged, so only this item's place is
        // emptied.
        if (kind == 1)
            InventorySetEquipSet(inventory, set, inventory->equipSets[set][0], nullptr);
        else
            InventorySetEquipSet(inventory, set, nullptr, inventory->equipSets[set][1]);
    }
}

void InventoryResetAll(ItemCliContext* context) {
    while (!context->inventories.empty())
        InventoryDestroy(context, context->inventories.begin()->first);
    // Inventories are gone by now, so these are the bags that belonged to none. BagDelete nulls
    // the table entry and never resizes the table, so iterating over it here holds.
    for (CBag* bag : context->bagArray) {
        if (bag)
            BagDelete(context, bag);
    }
    context->bagArray.clear();
    // Free slot numbers refer to the old table, so both are emptied together and the next bag
    // starts at slot 0.
    context->bagFree.clear();
    context->bagIds.clear();
    context->looseBags = 0;
}

// An item about to be freed: nothing may keep pointing at it.
void ItemForget(ItemCliContext* context, CItem* item) {
    // Taken out the normal way, so listeners hear of the removal while the item still exists.
    if (item->container)
        InventoryTakeOutItem(item);
    // The bag itself survives; it just no longer has an item behind it.
    if (item->bag && item->bag->bagItem == item)
        item->bag->bagItem = nullptr;
    item->bag = nullptr;
    // InventoryLeaveSets skips inventories that are not local and some item kinds, so every
    // inventory is searched for remaining pointers. These are cleared without a message.
    for (auto& [agent, inventory] : context->inventories) {
        if (inventory->carriedItem == item)
            inventory->carriedItem = nullptr;
        for (auto& set : inventory->equipSets) {
            for (CItem*& entry : set) {
                if (entry == item)
                    entry = nullptr;
            }
        }
    }
    item->equipSetMask = 0;
}
