/*
 * Answers the item helpers' questions and carries out their requests through one table of
 * functions. Some entries are the clients' own functions; others are small wrappers that check
 * that an inventory exists, that an item id is valid or that its details are known before they
 * ask. A refused question gets a neutral answer such as 0, false or null, or a count constant
 * where 0 could be taken for a real value. BuildItemServices fills the table once, and installing
 * it passes its address on.
 */
#include "ui/game/default/gmitemdefault.h"

#include "account/cli/acctcli.h"
#include "char/charcmd.h"
#include "char/charheroapi.h"
#include "agentview/avcharops.h"
#include "char/charquery.h"
#include "const/constgame.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"
#include "pref/prapi.h"
#include "ui/uiapi.h"
#include "ui/uitip.h"

namespace {

// The account feature that counts bought storage pages.
constexpr uint32_t ITEM_STORAGE_FEATURE = 100;

// Members not assigned below keep the zero value they get from the empty initializer.
GmItemServices BuildItemServices() {
    GmItemServices s = {};
    s.itemValid = [](uint32_t item) { return ItemCliValidate(item) != 0; };
    s.bagInfo = ItemCliGetBagInfo;
    s.equipSlot = ItemCliGetSlot;
    s.quantity = ItemCliGetQuantity;
    s.owner = ItemCliGetOwner;
    // Without an inventory the answer is 0. The entries for gold, bag ids, bag sizes and storage
    // bags follow the same pattern, so the interface can ask before the inventory exists.
    s.localInventory = [] { return ItemCliHasInventory() ? ItemCliGetInventory() : 0u; };
    s.bagId = [](uint32_t bagSlot) { return ItemCliHasInventory() ? ItemCliGetBagId((int32_t)bagSlot) : 0u; };
    s.controlledAgent = CharCliAgentGetControlled;
    // The index is this function's own copy, so whatever the enumeration does to it is not seen by
    // the caller, who must count up itself. When no hero is found, agent and inventory are left
    // unwritten.
    s.hero = [](uint32_t index, uint32_t* agent, uint32_t* inventory) {
        const CharHeroActive* hero = CharCliHeroEnum(&index);
        if (!hero)
            return false;
        *agent = hero->agent;
        *inventory = hero->inventory;
        return true;
    };
    // An agent that is no active hero gives 0.
    s.heroInventory = [](uint32_t agent) {
        const CharHeroActive* hero = CharCliHeroGetByAgent(agent);
        return hero ? hero->inventory : 0u;
    };
    s.moveBag = ItemCliCloseBag;
    s.moveItem = [](uint32_t item, uint32_t bagSlot, uint32_t slot) { ItemCliMoveToBag(item, (int32_t)bagSlot, slot); };
    s.splitItem = [](uint32_t item, uint32_t quantity, uint32_t bagSlot, uint32_t slot) {
        ItemCliSplitToBag(item, quantity, (int32_t)bagSlot, slot);
    };
    s.equip = CharCliItemEquip;
    s.heroEquip = CharCliItemEquipOn;
    s.unequip = CharCliItemUnequip;
    s.heroUnequip = CharCliItemUnequipOn;
    s.playSound = [](uint32_t fileId) { UiPlaySound(fileId); };
    s.gold = [] { return ItemCliHasInventory() ? ItemCliGetGold() : 0u; };
    s.storageGold = [] { return ItemCliHasInventory() ? ItemCliGetStorageGold() : 0u; };
    s.formatGold = ItemCliFormatName;
    s.tipTextProc = UiTipTextProc;
    // Items known only in outline (bags often are) have no details to ask
    // of: the client asserts on them.
    s.isEquippable = [](uint32_t item) { return ItemCliIsDetailed(item) && ItemCliIsEquippable(item) != 0; };
    s.equipMask = [](uint32_t item) { return ItemCliIsDetailed(item) ? ItemCliGetEquipSlotMask(item) : 0u; };
    // This and itemFlags read the item's record without a check, unlike itemDye below, so ask
    // itemValid first if the id may be stale.
    s.itemType = [](uint32_t item) { return (uint32_t)ItemCliGetData(item)->type; };
    s.itemFlags = [](uint32_t item) { return ItemCliGetData(item)->flags; };
    s.isCustomized = [](uint32_t item) { return ItemCliIsDetailed(item) && ItemCliIsCustomized(item) != 0; };
    s.enumBagItems = [](uint32_t bagSlot, std::vector<uint32_t>* out) {
        // Clearing comes before the inventory test, so without an inventory the caller gets an
        // empty list and not the items of an earlier call.
        out->clear();
        if (ItemCliHasInventory())
            ItemCliEnumBagItems(bagSlot, out);
    };
    s.bagSlotCount = [](uint32_t bagSlot) { return ItemCliHasInventory() ? ItemCliGetBagSize(bagSlot) : 0u; };
    s.attachBag = [](uint32_t bagItem, int32_t bagSlot) { ItemCliOpenBag(bagItem, (uint32_t)bagSlot); };
    s.useItem = ItemCliRequest124;
    s.bagItemId = [](uint32_t bagSlot) { return ItemCliHasInventory() ? ItemCliGetBagItemId(bagSlot) : 0u; };
    s.swapBags = [](uint32_t a, uint32_t b) { ItemCliRequest114((int32_t)a, (int32_t)b); };
    // Only the local inventory can be asked without the client asserting.
    s.equipSlotItem = [](uint32_t inventory, uint32_t slot, uint32_t* visible) {
        *visible = 0;
        // The output is already cleared, so a refused call gives 0 both as result and as visible
        // item. The tests run in this order because the inventory's id is asked for only once
        // there is an inventory.
        if (!ItemCliHasInventory() || ItemCliGetInventory() != inventory || slot >= ITEM_EQUIP_SLOTS)
            return 0u;
        return ItemCliGetEquipSlotItem(inventory, slot, visible);
    };
    s.prefValue = PrefGetValue;
    s.setPrefValue = PrefSetValue;
    s.moveToPage = [](uint32_t item, uint32_t page, uint32_t bagSlot, uint32_t slot) {
        ItemCliMoveToPage(item, page, (int32_t)bagSlot, slot);
    };
    // Item tooltips. The client asserts on items it holds only in outline.
    s.describeItem = [](uint32_t item, uint32_t flags, uint32_t quantity, uint32_t ownerLevel, const char16_t** name,
                        const char16_t** description) {
        // Validity is tested before detail, so a stale id never reaches the second question. On
        // this path name and description are left unwritten.
        if (!ItemCliValidate(item) || !ItemCliIsDetailed(item))
            return false;
        const char16_t* extra = nullptr;
        *description = ItemCliGetDescription(item, flags, quantity, ownerLevel, name, &extra);
        // Success depends on the name alone. The extra text is required by the call and dropped.
        return *name != nullptr;
    };
    s.describePvpItem = [](uint32_t index, uint32_t flags, const char16_t** name, const char16_t** description) {
        // This index counts within the PvP item table and is not an item id, hence a range check
        // in place of ItemCliValidate.
        return index < ITEM_PVP_ITEM_COUNT && ItemCliGetPvpItemName(index, flags, name, description);
    };
    s.describeUnlock = AcctCliUnlockQuery;
    s.displayName = [](uint32_t item, uint32_t flags) {
        return ItemCliValidate(item) && ItemCliIsDetailed(item) ? ItemCliGetDisplayName(item, flags, 0) : nullptr;
    };
    // An agent not known to the agent view has level 0.
    s.agentLevel = [](uint32_t agent) { return AvCharIsKnown(agent) ? (uint32_t)AvCharGetLevel(agent) : 0u; };
    // Account storage.
    s.storageBagCount = [] { return ItemCliHasInventory() ? ItemCliGetStorageBagCount() : 0u; };
    s.accessMaskA = MissionCliGetAccessMaskA;
    s.storageFeatureCount = [] { return AccountCliGetFeatureTotal(ITEM_STORAGE_FEATURE); };
    s.transferGold = [](uint32_t carried, uint32_t stored) {
        if (ItemCliHasInventory())
            ItemCliRequest122(carried, stored);
    };
    // Dyes; an item gone since the click, or known only in outline, has no
    // properties to ask of (the item client asserts on both).
    s.dyeComponents = [](uint32_t item) {
        uint32_t raw = 0;
        // The call also wants a place for a raw value, which is not passed on. An answer of 0 can
        // mean that the item could not be asked.
        return ItemCliValidate(item) && ItemCliIsDetailed(item) ? ItemCliGetComponents(item, &raw) : 0u;
    };
    // A valid id is enough here and in typeEquipSlot, because both read the item's record and ask
    // for no details.
    s.itemDye = [](uint32_t item) { return ItemCliValidate(item) ? (uint32_t)ItemCliGetData(item)->u16 : 0u; };
    s.typeEquipSlot = [](uint32_t item) {
        // An invalid item gives ITEM_EQUIP_SLOTS, one past the last slot, because 0 is itself a
        // slot. equipSlotItem refuses that value, so it can be passed on without reading a wrong
        // slot.
        return ItemCliValidate(item) ? ItemCliGetTypeSlot(ItemCliGetData(item)->type) : (uint32_t)ITEM_EQUIP_SLOTS;
    };
    s.dyeItem = ItemCliDye;
    s.prefFlag = PrefGetFlag;
    s.itemElement = [](uint32_t item) {
        // ITEM_ELEMENTS plays the same part for elements: it means no answer, where 0 could be
        // read as an element.
        return ItemCliValidate(item) && ItemCliIsDetailed(item) ? ItemCliGetElement(item) : (uint32_t)ITEM_ELEMENTS;
    };
    return s;
}

const GmItemServices s_itemDefault = BuildItemServices();

}  // namespace

const GmItemServices& GmItemServicesDefault() {
    return s_itemDefault;
}

void GmItemServicesInstallDefault() {
    // The table itself is handed over by address; it has static storage, so the pointer holds
    // until the program ends.
    GmItemSetServices(&s_itemDefault);
}
