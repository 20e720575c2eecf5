// The item requests: each checks the caller's arguments (fatal: these are
// the program's own calls) and sends its record on the game connection.
// Items and inventories the server removed just before the click are not
// the caller's fault: such a request is logged and dropped.
#include <initializer_list>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "item/cli/itemcliint.h"

namespace {

ItemCliContext* Ctx() {
    return ItemCliGetContext();
}

// A record of 32-bit slots, id first.
void Send(std::initializer_list<uint32_t> slots) {
    // The record has room for 16 slots, so a longer list must not be passed; the longest in this
    // file has five. Each value takes a full 32-bit slot, even where the caller has cut it to a
    // byte.
    uint32_t record[16] = {};
    uint32_t n = 0;
    for (uint32_t slot : slots)
        record[n++] = slot;
    // ItemCliSend takes bytes, not slots: the two slots of request 99 go out as 8.
    ItemCliSend(n * 4, record);
}

// The item, or null with the request logged as dropped.
CItem* Held(uint32_t request, uint32_t itemId) {
    CItem* item = ItemFind(Ctx(), itemId);
    if (!item)
        LogMsg(LOG_WARNING, "Item: request %u on item %u, which is gone, dropped", request, itemId);
    return item;
}

// The counterpart of Held for requests that name an inventory by its agent; Local serves those
// that act on the player's own.
ItemInventory* HeldInventory(uint32_t request, uint32_t agent) {
    ItemInventory* inventory = InventoryFind(Ctx(), agent);
    if (!inventory)
        LogMsg(LOG_WARNING, "Item: request %u on the inventory of %u, which is gone, dropped", request, agent);
    return inventory;
}

ItemInventory* Local(uint32_t request) {
    ItemInventory* inventory = Ctx()->local;
    if (!inventory)
        LogMsg(LOG_WARNING, "Item: request %u without an inventory, dropped", request);
    return inventory;
}

// The bag of the local inventory at a bag slot; -1 takes the first basic
// bag with a free slot. Null when there is none.
CBag* TargetBag(ItemInventory* inventory, int32_t bagSlot) {
    if (bagSlot == -1) {
        // The bags are tried in slot order, so the lowest one with room wins. A bag whose
        // itemCount equals its Size is full and passed over.
        for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST; ++s) {
            CBag* bag = inventory->bags[s];
            if (bag && bag->itemCount < bag->Size())
                return bag;
        }
        return nullptr;
    }
    // -1 has been dealt with above, so a lower number is a caller's error and fatal, as is
    // ITEM_BAG_SLOTS itself.
    ASSERTMSG(bagSlot >= 0 && (uint32_t)bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    // A bag asked for by slot is not tested for room, and an empty bag slot gives null without a
    // log line.
    return inventory->bags[bagSlot];
}

}  // namespace

void ItemCliRequest99(uint32_t item) {
    if (Held(99, item))
        Send({99, item});
}

void ItemCliRequest100(uint32_t source, uint32_t target, uint32_t b) {
    // The && stops at the first item that is gone, so a dropped request logs one line. Only the
    // low byte of b is sent: 0x1FF goes out as 0xFF.
    if (Held(100, source) && Held(100, target))
        Send({100, source, target, b & 0xFF});
}

void ItemCliMoveToPage(uint32_t item, uint32_t page, int32_t bagSlot, uint32_t slot) {
    ASSERTMSG(page < ITEM_STORAGE_PAGES, "page < 18");
    ItemInventory* inventory = Local(101);
    if (!inventory || !Held(101, item))
        return;
    uint32_t bagId = 0;
    // Both -1 and ITEM_BAG_SLOTS mean no bag here and send bag id 0. TargetBag is therefore not
    // called with -1, and its search for a free slot plays no part in this request.
    if (bagSlot != -1 && bagSlot != (int32_t)ITEM_BAG_SLOTS) {
        const CBag* bag = TargetBag(inventory, bagSlot);
        if (!bag)
            return;
        bagId = bag->id;
    }
    Send({101, item, page, bagId & 0xFFFF, slot & 0xFF});
}

void ItemCliDestroy(uint32_t item) {
    if (Held(103, item))
        Send({103, item});
}

void ItemCliDye(uint32_t item, uint32_t count, const uint32_t* dyeItems) {
    ASSERTMSG(count > 0, "dyeItemCount > 0");
    // The count bounds the writes into the record below, so it has to be checked before the first
    // dye is stored.
    ASSERTMSG(count <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    if (!Held(104, item))
        return;
    uint32_t record[2 + 1 + ITEM_DYE_MIX_MAX] = {104, item, count};
    for (uint32_t i = 0; i < count; ++i) {
        // The dyes are checked while the record is filled and nothing is sent before the loop
        // ends, so one missing dye drops the whole request.
        if (!Held(104, dyeItems[i]))
            return;
        record[3 + i] = dyeItems[i];
    }
    // The record has a fixed size and the count tells how many dyes are real; the places after
    // them stay zero. Send would size it by the number of slots, so it is not used here.
    ItemCliSend(sizeof(record), record);
}

void ItemCliOpenBag(uint32_t bagItem, uint32_t bagSlot) {
    const CItem* item = Held(105, bagItem);
    if (!item)
        return;
    // The type can only be read once Held has found the item. A gone item is dropped, while a
    // present item of another type is fatal.
    ASSERTMSG(item->GetType() == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    // The server may have opened it since the click.
    if (item->GetBag()) {
        LogMsg(LOG_WARNING, "Item: request 105 on bag item %u, whose bag is open, dropped", bagItem);
        return;
    }
    // The bag slot travels as one more than its number, in a byte: 0 is sent as 1, and 255 wraps
    // to 0.
    Send({105, bagItem, (bagSlot + 1) & 0xFF});
}

void ItemCliApply(uint32_t source, uint32_t target) {
    if (Held(106, source) && Held(106, target))
        Send({106, source, target});
}

void ItemCliUseWithValue(uint32_t item, uint32_t value) {
    if (Held(107, item))
        Send({107, item, value});
}

void ItemCliRequest110(uint32_t item) {
    if (Held(110, item))
        Send({110, item});
}

namespace {

// Shared by whole moves and splits: a null count moves the whole item, any other pointer makes it
// a split. Returns 1 when a request was sent and 0 when nothing was.
uint32_t MoveOrSplit(uint32_t id, uint32_t item, const uint32_t* count, int32_t bagSlot, uint32_t slot) {
    ItemInventory* inventory = Local(id);
    if (!inventory)
        return 0;
    // The bag is settled first, so that -1 has become a real bag by the time the item's present
    // place is compared with the target.
    const CBag* bag = TargetBag(inventory, bagSlot);
    if (!bag)
        return 0;
    const CItem* moved = Held(id, item);
    if (!moved)
        return 0;
    // An item already at the target place needs no request; this ends a split onto its own place
    // too.
    if (moved->container == bag && moved->slot == slot)
        return 0;
    if (count) {
        // With a quantity of 5, a count of 5 still passes and 6 ends the request.
        if (*count > moved->quantity)
            return 0;
        Send({id, item, *count, bag->id & 0xFFFF, slot & 0xFF});
    } else {
        Send({id, item, bag->id & 0xFFFF, slot & 0xFF});
    }
    // 1 says only that the request went out; no item or bag is changed here.
    return 1;
}

}  // namespace

uint32_t ItemCliMoveToBag(uint32_t item, int32_t bagSlot, uint32_t slot) {
    return MoveOrSplit(112, item, nullptr, bagSlot, slot);
}

void ItemCliRequestSlot6Bag(uint32_t kind) {
    if (kind != 6)
        return;
    const ItemInventory* inventory = Ctx()->local;
    // A missing inventory or bag ends this quietly, without the log line that Local would write.
    if (inventory && inventory->bags[6])
        Send({113, inventory->bags[6]->id & 0xFFFF});
}

void ItemCliRequest114(int32_t bagSlot, int32_t value) {
    // Bad numbers return quietly here instead of being fatal. The signs are tested before the
    // casts to unsigned.
    if (bagSlot < 0 || value < 0 || (uint32_t)bagSlot >= ITEM_BAG_SLOTS)
        return;
    const ItemInventory* inventory = Ctx()->local;
    if (!inventory || !inventory->bags[bagSlot])
        return;
    // This request carries the bag's slot, not its id; the bag is looked up only to make sure
    // there is one.
    Send({114, (uint32_t)bagSlot & 0xFF, (uint32_t)value & 0xFF});
}

uint32_t ItemCliSplitToBag(uint32_t item, uint32_t count, int32_t bagSlot, uint32_t slot) {
    // The address of count is never null, so this is a split even when count is the whole
    // quantity.
    return MoveOrSplit(115, item, &count, bagSlot, slot);
}

void ItemCliApplyToInventory(uint32_t item, uint32_t inventoryAgent, uint32_t targetItem) {
    // A zero id is the caller's error and fatal; a nonzero id that is no longer found is only
    // dropped.
    ASSERTMSG(inventoryAgent, "targetInventoryId");
    ASSERTMSG(item, "sourceItemId");
    ASSERTMSG(targetItem, "targetItemId");
    if (HeldInventory(117, inventoryAgent) && Held(117, item) && Held(117, targetItem))
        Send({117, inventoryAgent & 0xFFFF, item, targetItem});
}

void ItemCliSalvageRequest() {
    Send({118});
}

void ItemCliRequest119() {
    Send({119});
}

void ItemCliSalvageRequest2() {
    Send({120});
}

void ItemCliRequest121(uint32_t b) {
    Send({121, b & 0xFF});
}

void ItemCliRequest122(uint32_t a, uint32_t b) {
    Send({122, a, b});
}

void ItemCliCloseBag(uint32_t bagItem, uint32_t bagSlot, uint32_t slot) {
    ASSERTMSG(bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    const CItem* item = Held(123, bagItem);
    if (!item)
        return;
    ASSERTMSG(item->GetType() == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    // The server may have taken its bag away since the click.
    if (!item->GetBag()) {
        LogMsg(LOG_WARNING, "Item: request 123 on bag item %u, which holds no bag, dropped", bagItem);
        return;
    }
    ItemInventory* inventory = Local(123);
    if (!inventory)
        return;
    const CBag* bag = inventory->bags[bagSlot];
    // An empty bag slot does not drop this request but goes out as bag id 0. The slot is sent as
    // one more than its number, so 0 goes as 1.
    Send({123, bagItem, bag ? bag->id & 0xFFFF : 0, (slot + 1) & 0xFF});
}

void ItemCliRequest124(uint32_t item) {
    ASSERTMSG(item, "itemId");
    if (Held(124, item))
        Send({124, item});
}

void ItemCliApplyUpgrade(uint32_t b, uint32_t upgradeItem) {
    ASSERTMSG(upgradeItem, "upgradeItemId");
    if (Held(125, upgradeItem))
        Send({125, b & 0xFF, upgradeItem});
}

void ItemCliRequest126(uint32_t inventoryAgent, uint32_t targetItem) {
    if (HeldInventory(126, inventoryAgent) && Held(126, targetItem))
        Send({126, inventoryAgent & 0xFFFF, targetItem});
}

void ItemCliRequest127() {
    Send({127});
}

void ItemCliRequest128() {
    Send({128});
}

void ItemCliSetEquipColor(uint32_t equipSlot, uint32_t color) {
    ASSERTMSG(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    // Both values were checked against their ranges above, so they are sent without a mask.
    Send({130, equipSlot, color});
}

void ItemCliClearPvpEquipment(uint32_t agent) {
    ItemInventory* inventory = HeldInventory(131, agent);
    if (!inventory)
        return;
    // An inventory may not have an equipment spec yet; one is made so that there is a flag to
    // clear.
    if (!inventory->equipSpec)
        inventory->equipSpec = std::make_unique<ItemEquipSpec>();
    // The local spec is marked invalid at once, without waiting for an answer from the server.
    inventory->equipSpec->valid = 0;
    Send({131, agent & 0xFFFF});
}

void ItemCliSetPvpItem(uint32_t agent, uint32_t pvpItemIndex, uint32_t unlockCount, const uint32_t* unlocks,
                       uint32_t b, uint32_t equipSlot, uint32_t c) {
    ASSERTMSG(unlockCount <= ITEM_UPGRADE_SLOTS, "unlockCount <= ITEM_UPGRADE_SLOTS");
    ASSERTMSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    // ITEM_EQUIP_SLOTS itself is allowed here, one more than ItemCliSetEquipColor accepts.
    ASSERTMSG(equipSlot <= ITEM_EQUIP_SLOTS, "equipSlot <= ITEM_EQUIP_SLOTS");
    for (uint32_t i = 0; i < unlockCount; ++i)
        ASSERTMSG(unlocks[i] < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    ASSERTMSG(unlockCount < ITEM_UPGRADE_SLOTS_MAX, "unlockCount < ITEM_UPGRADE_SLOTS_MAX");
    if (!HeldInventory(132, agent))
        return;
    // {id, agent, index, count, 4 two-byte unlocks, b, slot, c}
    uint8_t record[4 * 4 + 8 + 4 * 3] = {};
    // Writes the low byte first whatever the machine's byte order: 132 becomes the bytes 132, 0,
    // 0, 0.
    auto store = [&](uint32_t offset, uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i)
            record[offset + i] = (uint8_t)(v >> (8 * i));
    };
    store(0, 132);
    store(4, agent & 0xFFFF);
    store(8, pvpItemIndex & 0xFFFF);
    store(12, unlockCount);
    // The unlocks are packed two bytes apiece from offset 16, the second at 18. Unused places stay
    // zero, so b is at offset 24 however many there are.
    for (uint32_t i = 0; i < unlockCount; ++i) {
        record[16 + 2 * i] = (uint8_t)unlocks[i];
        record[17 + 2 * i] = (uint8_t)(unlocks[i] >> 8);
    }
    store(24, b & 0xFF);
    store(28, equipSlot & 0xFF);
    store(32, c & 0xFF);
    ItemCliSend(sizeof(record), record);
}
