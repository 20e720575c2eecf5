/*
 * Turns requests from the item windows into calls on an installed table of services. Each request
 * first checks that its item or agent is still there, then picks the call for the controlled agent
 * or for a hero. Moving a worn item is passed on as an unequip, after its owner has been traced
 * from inventory to agent. The table pointer is the only shared state, and it points to an empty
 * table until services are set.
 */
#include "ui/game/gmitemhelpers.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

const GmItemServices s_itemNone = {};
// Never null, so the code here tests the single entries and not the table.
const GmItemServices* s_items = &s_itemNone;

const GmItemServices& ItemSvc() {
    return *s_items;
}

bool ItemHeld(uint32_t item) {
    return ItemSvc().itemValid && ItemSvc().itemValid(item);
}

uint32_t ItemLocalInventory() {
    return ItemSvc().localInventory ? ItemSvc().localInventory() : 0;
}

uint32_t ItemControlled() {
    return ItemSvc().controlledAgent ? ItemSvc().controlledAgent() : 0;
}

void ItemSound(uint32_t fileId) {
    if (ItemSvc().playSound)
        ItemSvc().playSound(fileId);
}

// The agent a request goes to: the controlled agent, one of the heroes, or
// neither (0) once a hero has left between the click and the drop.
enum class ItemTarget { None, Controlled, Hero };

// Callers pass an agent other than 0, so a controlled agent of 0, meaning none, cannot match.
ItemTarget ItemTargetOf(uint32_t agent) {
    if (agent == ItemControlled())
        return ItemTarget::Controlled;
    return ItemSvc().heroInventory && ItemSvc().heroInventory(agent) ? ItemTarget::Hero : ItemTarget::None;
}

}  // namespace

// Keeps the pointer and copies nothing: the table must live until another one is set.
void GmItemSetServices(const GmItemServices* services) {
    s_items = services ? services : &s_itemNone;
}

const GmItemServices& GmItemGetServices() {
    return *s_items;
}

// Tests for slots other than the two lowest bits: 0x2 gives false and 0x5 gives true, because of
// its bit 0x4.
bool GmItemEquipMaskHasHighBits(uint32_t mask) {
    ASSERTMSG(!(mask & ~EQUIP_MASK_ALL), "!(mask & ~EQUIP_MASK_ALL)");
    return (mask & (EQUIP_MASK_ALL & ~GM_ITEM_EQUIP_MASK_HANDS)) != 0;
}

bool GmItemEquipMaskHasLowBits(uint32_t mask) {
    ASSERTMSG(!(mask & ~EQUIP_MASK_ALL), "!(mask & ~EQUIP_MASK_ALL)");
    return (mask & GM_ITEM_EQUIP_MASK_HANDS) != 0;
}

// Heroes can be found by inventory only by walking their records, which end when the service
// returns false. As inventory is not 0, a missing local inventory cannot match.
uint32_t GmItemGetInventoryAgent(uint32_t inventory) {
    ASSERTMSG(inventory, "inventoryId");
    if (inventory == ItemLocalInventory())
        return ItemControlled();
    if (!ItemSvc().hero)
        return 0;
    uint32_t agent = 0, heroInventory = 0;
    for (uint32_t index = 0; ItemSvc().hero(index, &agent, &heroInventory); ++index)
        if (heroInventory == inventory)
            return agent;
    return 0;
}

uint32_t GmItemGetAgentInventory(uint32_t agent) {
    ASSERTMSG(agent, "agentId");
    if (agent == ItemControlled())
        return ItemLocalInventory();
    return ItemSvc().heroInventory ? ItemSvc().heroInventory(agent) : 0;
}

void GmItemEquip(uint32_t itemId, uint32_t targetAgent) {
    ASSERTMSG(itemId, "itemId");
    ASSERTMSG(targetAgent, "targetAgentId");
    if (!ItemHeld(itemId)) {
        LogMsg(LOG_WARNING, "Items: equip of item %u, no longer held, dropped", itemId);
        return;
    }
    const ItemTarget target = ItemTargetOf(targetAgent);
    if (target == ItemTarget::None) {
        LogMsg(LOG_WARNING, "Items: equip of item %u on agent %u, neither controlled nor a hero, dropped", itemId,
               targetAgent);
        return;
    }
    // Played only once the item and agent have passed the checks, so a dropped request stays
    // silent.
    ItemSound(GM_ITEM_SOUND_EQUIP);
    if (target == ItemTarget::Controlled) {
        if (ItemSvc().equip)
            ItemSvc().equip(itemId);
    } else if (ItemSvc().heroEquip) {
        ItemSvc().heroEquip(targetAgent, itemId);
    }
}

void GmItemUnequipToBag(uint32_t agent, uint32_t equipSlot, uint32_t targetBag, uint32_t targetSlot) {
    ASSERTMSG(agent, "agentId");
    const ItemTarget target = ItemTargetOf(agent);
    if (target == ItemTarget::None) {
        LogMsg(LOG_WARNING, "Items: unequip of slot %u from agent %u, neither controlled nor a hero, dropped",
               equipSlot, agent);
        return;
    }
    ItemSound(GM_ITEM_SOUND_UNEQUIP);
    // The unequip calls take a bag id, not a bag slot. It stays 0 for a slot out of range or when
    // there is no service to ask.
    const uint32_t bagId = targetBag < GM_ITEM_BAG_SLOTS && ItemSvc().bagId ? ItemSvc().bagId(targetBag) : 0;
    if (target == ItemTarget::Controlled) {
        if (ItemSvc().unequip)
            ItemSvc().unequip(equipSlot, bagId, targetSlot);
    } else if (ItemSvc().heroUnequip) {
        ItemSvc().heroUnequip(agent, equipSlot, bagId, targetSlot);
    }
}

// Sorts the item into one of four cases: a bag, a whole stack, part of a stack, or something worn.
// From a stack of 20, a quantity of 20 moves the item and a quantity of 5 splits it.
void GmItemMoveToBag(uint32_t itemId, uint32_t quantity, uint32_t targetBag, uint32_t targetSlot) {
    ASSERTMSG(itemId, "itemId");
    ASSERTMSG(quantity, "quantity");
    ASSERTMSG(targetBag < GM_ITEM_BAG_SLOTS, "targetBag < ITEM_BAG_SLOTS");
    // A drag outlives what it carries when the server takes the item away
    // meanwhile.
    if (!ItemHeld(itemId)) {
        LogMsg(LOG_WARNING, "Items: move of item %u, no longer held, dropped", itemId);
        return;
    }
    // Starts as "no bag slot", which stands if the service is missing or leaves it unset.
    uint32_t bagSlot = GM_ITEM_BAG_SLOTS, bagItems = 0;
    if (ItemSvc().bagInfo)
        ItemSvc().bagInfo(itemId, &bagSlot, &bagItems);
    // The item is itself a bag in a bag slot and still holds items, so it stays where it is and
    // nothing is logged.
    if (bagSlot < GM_ITEM_BAG_SLOTS && bagItems)
        return;
    const uint32_t equipSlot = ItemSvc().equipSlot ? ItemSvc().equipSlot(itemId) : GM_ITEM_EQUIP_SLOTS;
    const uint32_t total = ItemSvc().quantity ? ItemSvc().quantity(itemId) : 0;
    if (equipSlot >= GM_ITEM_EQUIP_SLOTS) {
        // An empty bag is moved as a bag, and quantity plays no part.
        if (bagSlot < GM_ITEM_BAG_SLOTS) {
            if (ItemSvc().moveBag)
                ItemSvc().moveBag(itemId, targetBag, targetSlot);
        } else if (quantity == total) {
            if (ItemSvc().moveItem)
                ItemSvc().moveItem(itemId, targetBag, targetSlot);
        } else if (ItemSvc().splitItem) {
            ItemSvc().splitItem(itemId, quantity, targetBag, targetSlot);
        }
        return;
    }
    // A worn item goes whole; its stack may have changed since the drag read
    // it.
    if (quantity != total) {
        LogMsg(LOG_WARNING, "Items: move of %u of worn item %u, which holds %u, dropped", quantity, itemId, total);
        return;
    }
    const uint32_t inventory = ItemSvc().owner ? ItemSvc().owner(itemId) : 0;
    // An owner of 0 is not looked up, since GmItemGetInventoryAgent is fatal on it.
    const uint32_t agent = inventory ? GmItemGetInventoryAgent(inventory) : 0;
    if (!agent) {
        LogMsg(LOG_WARNING, "Items: move of worn item %u, whose owner is gone, dropped", itemId);
        return;
    }
    // Unequipping names the agent and equip slot instead of the item, and plays its own sound.
    GmItemUnequipToBag(agent, equipSlot, targetBag, targetSlot);
}
