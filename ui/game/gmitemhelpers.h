// The item windows' one road to equipment: equip masks, the agent that owns
// an inventory, and the requests that equip an item, move it (or part of
// its stack) into a bag slot and take off what an equip slot holds, each
// with its interface sound.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_ITEM_EQUIP_SLOTS = 9;  // also "not worn"
constexpr uint32_t GM_ITEM_BAG_SLOTS = 21;   // also "no bag slot"
constexpr uint32_t EQUIP_MASK_ALL = 0x1ff;
constexpr uint32_t GM_ITEM_EQUIP_MASK_HANDS = 0x3;

constexpr uint32_t GM_ITEM_SOUND_EQUIP = 91608;
constexpr uint32_t GM_ITEM_SOUND_UNEQUIP = 91625;

// What the helpers ask of the item and character clients and of sound; the
// program installs the real ones (ui/game/default), tests their own. A null
// entry answers nothing (false, 0) and sends nothing.
struct GmItemServices {
    // Item queries; asked only of an item the client holds.
    bool (*itemValid)(uint32_t item);
    void (*bagInfo)(uint32_t item, uint32_t* bagSlot, uint32_t* itemCount);
    uint32_t (*equipSlot)(uint32_t item);
    uint32_t (*quantity)(uint32_t item);
    uint32_t (*owner)(uint32_t item);  // the inventory holding it
    // The local inventory (0 while there is none) and the bag id in one of
    // its bag slots (0 when empty).
    uint32_t (*localInventory)();
    uint32_t (*bagId)(uint32_t bagSlot);
    // Character client: the controlled agent; the hero records in order
    // (false past the last); the inventory of a hero's agent (0: no hero).
    uint32_t (*controlledAgent)();
    bool (*hero)(uint32_t index, uint32_t* agent, uint32_t* inventory);
    uint32_t (*heroInventory)(uint32_t agent);
    // Requests.
    void (*moveBag)(uint32_t bagItem, uint32_t bagSlot, uint32_t slot);
    void (*moveItem)(uint32_t item, uint32_t bagSlot, uint32_t slot);
    void (*splitItem)(uint32_t item, uint32_t quantity, uint32_t bagSlot, uint32_t slot);
    void (*equip)(uint32_t item);
    void (*heroEquip)(uint32_t agent, uint32_t item);
    void (*unequip)(uint32_t equipSlot, uint32_t bagId, uint32_t slot);
    void (*heroUnequip)(uint32_t agent, uint32_t equipSlot, uint32_t bagId, uint32_t slot);
    void (*playSound)(uint32_t fileId);
    // Gold carried and stored by the local inventory (0 without one); an
    // amount as a coded text of platinum and gold (flag: the short form).
    uint32_t (*gold)();
    uint32_t (*storageGold)();
    const char16_t* (*formatGold)(uint32_t amount, bool flag);
    // The tooltip of a fixed coded text (create parameter: the text).
    FrameProc tipTextProc;
    // Inventory windows: item queries (asked only of held items), the items
    // of a local bag slot by slot index (0 for an empty place), and
    // requests.
    bool (*isEquippable)(uint32_t item);
    uint32_t (*equipMask)(uint32_t item);
    uint32_t (*itemType)(uint32_t item);
    uint32_t (*itemFlags)(uint32_t item);
    bool (*isCustomized)(uint32_t item);
    void (*enumBagItems)(uint32_t bagSlot, std::vector<uint32_t>* out);
    uint32_t (*bagSlotCount)(uint32_t bagSlot);
    void (*attachBag)(uint32_t bagItem, int32_t bagSlot);  // -1: the first free one
    void (*useItem)(uint32_t item);
    void (*moveToPage)(uint32_t item, uint32_t page, uint32_t bagSlot, uint32_t slot);
    // The bag item in a local bag slot (0: none); two bag slots swapped.
    uint32_t (*bagItemId)(uint32_t bagSlot);
    void (*swapBags)(uint32_t bagSlot1, uint32_t bagSlot2);
    // The item worn in an equip slot of an inventory (0: none) and whether
    // it shows.
    uint32_t (*equipSlotItem)(uint32_t inventory, uint32_t slot, uint32_t* visible);
    // Value preferences.
    uint32_t (*prefValue)(uint32_t pref);
    void (*setPrefValue)(uint32_t pref, uint32_t value);

    // Item tooltips: name and description as coded texts (the description
    // may come back null), false when there is nothing to describe (an item
    // gone or known only in outline, an index the tables do not hold); an
    // item's display name; the level of an agent the agent view knows (0:
    // unknown).
    bool (*describeItem)(uint32_t item, uint32_t flags, uint32_t quantity, uint32_t ownerLevel,
                         const char16_t** name, const char16_t** description);
    bool (*describePvpItem)(uint32_t index, uint32_t flags, const char16_t** name, const char16_t** description);
    bool (*describeUnlock)(uint32_t unlock, uint32_t flags, const char16_t** name, const char16_t** description);
    const char16_t* (*displayName)(uint32_t item, uint32_t flags);
    uint32_t (*agentLevel)(uint32_t agent);
    // Account storage: the local inventory's storage bags, the account's
    // bought pages (the access mask's expansion bits and the storage
    // feature's count), and a gold move to the new carried and stored sums.
    uint32_t (*storageBagCount)();
    uint32_t (*accessMaskA)();
    uint32_t (*storageFeatureCount)();
    void (*transferGold)(uint32_t carried, uint32_t stored);
    // Dyes: a dye item's colour codes (its dye property), an item's
    // current dye (its data's 16-bit field), the equip slot an item's type
    // goes to (9: none), and the dye request.
    uint32_t (*dyeComponents)(uint32_t item);
    uint32_t (*itemDye)(uint32_t item);
    uint32_t (*typeEquipSlot)(uint32_t item);
    void (*dyeItem)(uint32_t item, uint32_t count, const uint32_t* dyes);
    // Flag preferences (the aggregate window's continuous layout).
    uint32_t (*prefFlag)(uint32_t pref);
    // The crafting material element of an item (41: none), as the
    // material storage sorts it.
    uint32_t (*itemElement)(uint32_t item);
};

// Null restores the empty table.
void GmItemSetServices(const GmItemServices* services);
const GmItemServices& GmItemGetServices();

// Masks hold no bit past EQUIP_MASK_ALL (fatal otherwise).
bool GmItemEquipMaskHasHighBits(uint32_t mask);
bool GmItemEquipMaskHasLowBits(uint32_t mask);

// The controlled agent for the local inventory, a hero's agent for its
// inventory, 0 for any other; inventory not 0 (fatal).
uint32_t GmItemGetInventoryAgent(uint32_t inventory);
// The reverse; agent not 0 (fatal).
uint32_t GmItemGetAgentInventory(uint32_t agent);

// The answers come back later as item and character broadcasts. Ids,
// quantities and bag slots are the caller's to get right (fatal); an item,
// hero or inventory that has gone since the caller read it is logged and
// nothing is sent.
void GmItemEquip(uint32_t itemId, uint32_t targetAgent);
void GmItemMoveToBag(uint32_t itemId, uint32_t quantity, uint32_t targetBag, uint32_t targetSlot);
void GmItemUnequipToBag(uint32_t agent, uint32_t equipSlot, uint32_t targetBag, uint32_t targetSlot);
