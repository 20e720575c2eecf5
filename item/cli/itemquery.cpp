// The queries the user interface reads items, bags, inventories and gold
// with. Item arguments are ids the program holds: an id that names no item
// is fatal where a query requires one.
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcliint.h"
#include "item/itemname.h"

namespace {

ItemCliContext* Ctx() {
    return ItemCliGetContext();
}

// The lookup asserts an id that names no item, so queries built on this never test for null. It
// demands no detail level, unlike Detailed.
CItem* Item(uint32_t id) {
    return ItemGet(Ctx(), id, "ptr");
}

// For queries that need an item at high detail: both an unknown id and an item below that detail
// assert. ItemCliIsDetailed answers the same two questions without asserting, so it can be asked
// first.
CItem* Detailed(uint32_t id) {
    CItem* item = ItemGet(Ctx(), id, "item");
    ASSERTMSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    return item;
}

// Asserts while no local inventory is set. ItemCliHasInventory is the query that tests for one
// without asserting.
ItemInventory* Local() {
    ItemInventory* inventory = Ctx()->local;
    ASSERTMSG(inventory, "inventory");
    return inventory;
}

// Only the slot range is asserted. A missing local inventory and an empty bag slot both come back
// as null, which callers must turn into their own empty answer.
const CBag* LocalBag(uint32_t bagSlot) {
    ASSERTMSG(bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    const ItemInventory* inventory = Ctx()->local;
    return inventory ? inventory->bags[bagSlot] : nullptr;
}

}  // namespace

uint32_t ItemCliValidate(uint32_t item) {
    return ItemFind(Ctx(), item) ? 1 : 0;
}

bool ItemCliIsDetailed(uint32_t item) {
    const CItem* it = ItemFind(Ctx(), item);
    return it && it->IsDetailHigh();
}

const ItemData* ItemCliGetData(uint32_t item) {
    return &Item(item)->data;
}

uint32_t ItemCliGetQuantity(uint32_t item) {
    return Item(item)->quantity;
}

uint32_t ItemCliGetFormula(uint32_t item) {
    return Item(item)->formula;
}

uint32_t ItemCliGetFormulaByte(uint32_t item) {
    const CItem* it = Item(item);
    // ITEM_FORMULAS marks an item without a formula; the byte then reads as 0 whatever the field
    // holds.
    return it->formula == ITEM_FORMULAS ? 0 : it->formulaByte;
}

uint32_t ItemCliGetEquipSetMask(uint32_t item) {
    return Item(item)->equipSetMask;
}

uint32_t ItemCliGetSlot(uint32_t item) {
    const CItem* it = Item(item);
    // The slot field is an equipment slot only inside an equip-type bag. Anywhere else the answer
    // is ITEM_EQUIP_SLOTS, which ItemCliGetEquipSlotItem asserts on, so test for it before passing
    // it along.
    return it->container && it->container->type == ITEM_BAG_TYPE_EQUIP ? it->slot : ITEM_EQUIP_SLOTS;
}

uint32_t ItemCliGetSlotInBag(uint32_t item) {
    return Item(item)->slot;
}

uint32_t ItemCliGetContainerSlot(uint32_t item) {
    const CItem* it = Item(item);
    // ITEM_BAG_SLOTS means the item lies in no bag. It is outside the range LocalBag accepts.
    return it->container ? it->container->bagSlot : ITEM_BAG_SLOTS;
}

uint32_t ItemCliIsInInventory(uint32_t item) {
    return Item(item)->IsInInventory() ? 1 : 0;
}

uint32_t ItemCliGetOwner(uint32_t item) {
    const CItem* it = ItemFind(Ctx(), item);
    if (!it)
        return 0;
    // An item in no container may itself be a bag; its owner is then found through the bag record
    // it stands for.
    const CBag* bag = it->container ? it->container : it->bag;
    return bag && bag->inventory ? bag->inventory->agent : 0;
}

void ItemCliGetBagInfo(uint32_t item, uint32_t* bagSlot, uint32_t* itemCount) {
    const CItem* it = Item(item);
    // Both outputs are written on either path. Anything but a bag item with a bag record reports
    // ITEM_BAG_SLOTS and a count of 0.
    if (it->GetType() == ITEM_TYPE_BAG && it->bag) {
        *bagSlot = it->bag->bagSlot;
        *itemCount = it->bag->itemCount;
    } else {
        *bagSlot = ITEM_BAG_SLOTS;
        *itemCount = 0;
    }
}

uint32_t ItemCliCanCustomize(uint32_t item) {
    const CItem* it = Item(item);
    // A quantity of 0 or 1 passes, while a stack of 2 or more is refused, as is an item that
    // already carries custom text.
    return it->quantity <= 1 && !it->hasCustomText && !(it->data.flags & ITEM_FLAG_NO_CUSTOMIZE);
}

uint32_t ItemCliIsCustomized(uint32_t item) {
    return Detailed(item)->hasCustomText ? 1 : 0;
}

uint32_t ItemCliIsEquippable(uint32_t item) {
    const CItem* it = Detailed(item);
    // Items held in bag slot 6 are reported as not equippable whatever their type.
    if (it->container && it->container->bagSlot == 6)
        return 0;
    // Type 0 is refused on its own, independently of the kind the type table gives it.
    return ItemTypeGetKind(it->GetType()) != ITEM_KIND_NONE && it->GetType() != 0;
}

uint32_t ItemCliGetEquipSlotMask(uint32_t item) {
    return ItemTypeGetKindMask(Detailed(item)->GetType());
}

uint32_t ItemCliGetTypeSlot(uint32_t type) {
    return ItemTypeGetKind(type);
}

uint32_t ItemCliGetRarity(uint32_t item) {
    return Detailed(item)->classByte;
}

namespace {

// Backs both value queries. The flag on the item must equal the flagged argument, so a detailed
// item answers exactly one of the two. Failure, including an unknown id, returns false and leaves
// the value at 0 instead of asserting.
bool ValueOf(uint32_t item, uint32_t* value, bool flagged) {
    const CItem* it = ItemFind(Ctx(), item);
    *value = 0;
    if (!it || !it->IsDetailHigh() || ((it->data.flags & ITEM_FLAG_FLAGGED_VALUE) != 0) != flagged)
        return false;
    *value = it->value;
    return true;
}

}  // namespace

bool ItemCliGetValue(uint32_t item, uint32_t* value) {
    return ValueOf(item, value, false);
}

bool ItemCliGetFlaggedValue(uint32_t item, uint32_t* value) {
    return ValueOf(item, value, true);
}

namespace {

// Arguments from the server beyond their tables read as none, whose
// look-ups assert.
uint32_t Within(uint32_t value, uint32_t none) {
    // A result is either below none or exactly none: with none at 10, 7 stays 7 and 12 becomes 10.
    return value < none ? value : none;
}

}  // namespace

uint32_t ItemCliGetDyeColor(uint32_t item) {
    return Within(ItemCodeArgument(Detailed(item), 587, ITEM_COLORS), ITEM_COLORS);
}

uint32_t ItemCliGetComponents(uint32_t item, uint32_t* raw) {
    ASSERTMSG(raw, "components");
    const CItem* it = Item(item);
    *raw = ItemCodeValue(it, 590, 0);
    // The same code is read twice with a different last argument, 0 for the raw output and 14 for
    // the returned value.
    return ItemCodeValue(it, 590, 14);
}

uint32_t ItemCliGetElement(uint32_t item) {
    return Within(ItemCodeArgument(Detailed(item), 592, ITEM_ELEMENTS), ITEM_ELEMENTS);
}

uint32_t ItemCliGetCode598(uint32_t item) {
    return ItemCodeValue(Detailed(item), 598, 0);
}

uint32_t ItemCliGetInteraction(uint32_t item) {
    const CItem* it = Detailed(item);
    return it->GetType() == ITEM_TYPE_COMPONENT ? ItemCodeArgument(it, 603, ITEM_TYPES) : ITEM_TYPES;
}

uint32_t ItemCliGetAttribute(uint32_t item) {
    return ItemCodeArgument(Detailed(item), 606, 10);
}

uint32_t ItemCliGetCode614(uint32_t item) {
    return ItemCodeValue(Detailed(item), 614, 0);
}

// An answer of 0 covers a missing PvP flag, an index beyond the table and an unused table entry,
// so it cannot be told apart from index 0.
uint32_t ItemCliGetPvpItemIndex(uint32_t item) {
    const CItem* it = Item(item);
    if (!(it->data.flags & ITEM_FLAG_PVP))
        return 0;
    const uint32_t index = ItemCodeValue(it, 630, 0);
    // This bound must hold before the index reaches the table look-up below.
    if (index >= ITEM_PVP_ITEM_COUNT)
        return 0;
    return ConstItemPvpGetItem(index)[0] ? index : 0;
}

uint32_t ItemCliGetBook(uint32_t item) {
    return Within(ItemCodeValue(Detailed(item), 647, ITEM_BOOK_NONE), ITEM_BOOK_NONE);
}

uint32_t ItemCliGetBookValue(uint32_t item) {
    return ItemCodeValue(Detailed(item), 648, 0);
}

uint32_t ItemCliGetBookPage(uint32_t item, uint32_t page, const char16_t* texts[4]) {
    return BookPageGet(Ctx(), ItemCliGetBook(item), page, texts);
}

bool ItemCliCanApplyComponent(uint32_t baseItem, uint32_t componentItem) {
    const CItem* base = ItemGet(Ctx(), baseItem, "baseItem");
    ASSERTMSG(base->IsDetailHigh(), "baseItem->IsDetailHigh()");
    const CItem* component = ItemGet(Ctx(), componentItem, "componentItem");
    ASSERTMSG(component->IsDetailHigh(), "componentItem->IsDetailHigh()");
    if (component->GetType() != ITEM_TYPE_COMPONENT)
        return false;
    // A component of ITEM_CLASS_NONE fits a base of any class; otherwise the two class bytes must
    // be equal.
    if (component->classByte != ITEM_CLASS_NONE && component->classByte != base->classByte)
        return false;
    if (!ItemTypeAcceptsUpgrade(component->data.flags, base->GetType(), base->data.flags, true))
        return false;
    // A component may carry several 603 codes, and one that accepts the base type is enough. With
    // none, the component is refused even though the earlier checks passed.
    for (uint32_t word : component->codes) {
        if (word == ITEM_CODE_TERMINATOR)
            break;
        // Bits 20 to 29 hold the code number and bits 8 to 17 the item type it names. For example,
        // 0x25B00500 gives code 603 and type 5.
        if (((word >> 20) & 0x3FF) == 603 && ItemTypeAccepts((word >> 8) & 0x3FF, base->GetType()))
            return true;
    }
    return false;
}

const char16_t* ItemCliGetName(uint32_t item, uint32_t flags, uint32_t a) {
    const CItem* it = Detailed(item);
    const char16_t* result;
    // The stored text serves only when a is 0 and every bit of 0xe5 is set. Flags 0xF7 qualify,
    // while 0xE1 lacks bit 0x4 and makes the name be composed afresh.
    if (a || (flags & 0xe5) != 0xe5) {
        ItemNameTexts texts;
        // The count passed leaves out the terminator word, so codes must hold at least that one
        // word or the subtraction wraps.
        ItemNameCompose(it->baseName.c_str(), it->quantity, it->GetType(), a, flags, it->data.flags, it->data.u32,
                        it->extra, (uint32_t)it->codes.size() - 1, it->codes.data(), &texts);
        result = texts.desc;
    } else {
        // May be null, which is why the steps below test both the pointer and its first character.
        // With nothing to append either, null is returned.
        result = it->hasExtraText ? it->extraText.c_str() : nullptr;
    }
    if ((flags & 0x4) && it->hasCustomText) {
        if (result && result[0]) {
            // Text 2 goes in only between existing text and the addition, so a name that starts
            // with the custom text has no leading separator.
            result = TextAppendCoded(result, 2);
            result = TextAppendCodedV(result, 2503, TEXT_PARAM_STR1, it->customText.c_str(), TEXT_PARAM_END);
        } else {
            result = TextMakeCodedV(2503, TEXT_PARAM_STR1, it->customText.c_str(), TEXT_PARAM_END);
        }
    }
    // Comes after the custom text so that the note always ends the result.
    if ((flags & 0x10) && (it->data.flags & ITEM_FLAG_NOTE)) {
        if (result && result[0]) {
            result = TextAppendCoded(result, 2);
            result = TextAppendCoded(result, 77462);
        } else {
            result = TextMakeCoded(77462);
        }
    }
    return result;
}

const char16_t* ItemCliGetDisplayName(uint32_t item, uint32_t flags, uint32_t quantity) {
    const CItem* it = Detailed(item);
    // The stored full name is used only with both low flag bits set and no quantity override.
    // Flags 0x1 with quantity 0 composes instead, from the item's own quantity, and returns the
    // single form.
    if ((flags & 0x3) == 0x3 && !quantity)
        return it->fullName.c_str();
    ItemNameTexts texts;
    ItemNameCompose(it->baseName.c_str(), quantity ? quantity : it->quantity, it->GetType(), 0, flags, it->data.flags,
                    it->data.u32, it->extra, (uint32_t)it->codes.size() - 1, it->codes.data(), &texts);
    return (flags & 0x2) ? texts.name : texts.single;
}

uint32_t ItemCliGetPvpEquipment(uint32_t agent, uint32_t* count, uint32_t entries[ITEM_PVP_ENTRIES][7]) {
    const ItemInventory* inventory = InventoryFind(Ctx(), agent);
    ASSERTMSG(inventory, "inventory");
    *count = 0;
    // Clearing precedes the validity test, so a return of 0 still leaves the caller a zeroed
    // table.
    for (uint32_t i = 0; i < ITEM_PVP_ENTRIES; ++i) {
        for (uint32_t w = 0; w < 7; ++w)
            entries[i][w] = 0;
    }
    if (!inventory->equipSpec || !inventory->equipSpec->valid)
        return 0;
    *count = inventory->equipSpec->count;
    // Every row is copied; count is handed over separately and does not bound the loop.
    for (uint32_t i = 0; i < ITEM_PVP_ENTRIES; ++i) {
        for (uint32_t w = 0; w < 7; ++w)
            entries[i][w] = inventory->equipSpec->entries[i][w];
    }
    return 1;
}

// An agent without an inventory yields 0 here, where ItemCliGetPvpEquipment asserts.
uint32_t ItemCliHasPvpEquipment(uint32_t agent) {
    const ItemInventory* inventory = InventoryFind(Ctx(), agent);
    return inventory && inventory->equipSpec && inventory->equipSpec->valid;
}

// An empty slot or a missing equip bag gives id 0 and visibility 0. The visible pointer may be
// null when the caller does not need it.
uint32_t ItemCliGetEquipSlotItem(uint32_t agent, uint32_t slot, uint32_t* visible) {
    ASSERTMSG(slot < ITEM_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    const ItemInventory* inventory = InventoryFind(Ctx(), agent);
    ASSERTMSG(inventory, "inventory");
    const CItem* item = inventory->equipBag ? inventory->equipBag->GetItem(slot) : nullptr;
    if (visible)
        *visible = item ? InventoryIsVisible(inventory, item, slot) : 0;
    return item ? item->id : 0;
}

uint32_t ItemCliGetInventory() {
    return Local()->agent;
}

uint32_t ItemCliHasInventory() {
    return Ctx()->local ? 1 : 0;
}

uint32_t ItemCliGetGold() {
    return Local()->gold;
}

uint32_t ItemCliGetStorageGold() {
    return Local()->storageGold;
}

uint32_t ItemCliGetStorageBagCount() {
    return Local()->storageBagCount;
}

uint32_t ItemCliGetEquipSet() {
    return Local()->currentSet;
}

void ItemCliGetEquipSetItems(uint32_t set, uint32_t* first, uint32_t* second) {
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    const ItemInventory* inventory = Local();
    const CItem* a = inventory->equipSets[set][0];
    // The second item is reported as 0 when the first carries ITEM_FLAG_HIDES_SECOND, although the
    // set still holds it.
    const CItem* b = inventory->equipSets[set][1];
    *first = a ? a->id : 0;
    *second = b && !(a && (a->data.flags & ITEM_FLAG_HIDES_SECOND)) ? b->id : 0;
}

uint32_t ItemCliIsBagSlotPage(uint32_t bagSlot) {
    return bagSlot < 5;
}

uint32_t ItemCliGetBagId(int32_t bagSlot) {
    // Only -1 is accepted as "no bag"; other negative slots assert. ItemCliGetBagItemCount makes
    // no such exception.
    if (bagSlot == -1)
        return 0;
    ASSERTMSG(bagSlot >= 0, "bagSlot >= 0");
    const CBag* bag = LocalBag((uint32_t)bagSlot);
    return bag ? bag->id : 0;
}

uint32_t ItemCliGetBagItemCount(int32_t bagSlot) {
    ASSERTMSG(bagSlot >= 0, "bagSlot >= 0");
    const CBag* bag = LocalBag((uint32_t)bagSlot);
    return bag ? bag->itemCount : 0;
}

// Gives the id of the item that forms the bag, whereas ItemCliGetBagId gives the id of the bag
// itself.
uint32_t ItemCliGetBagItemId(uint32_t bagSlot) {
    const CBag* bag = LocalBag(bagSlot);
    return bag && bag->bagItem ? bag->bagItem->id : 0;
}

uint32_t ItemCliGetBagSize(uint32_t bagSlot) {
    const CBag* bag = LocalBag(bagSlot);
    return bag ? bag->Size() : 0;
}

void ItemCliEnumBagItems(uint32_t bagSlot, std::vector<uint32_t>* out) {
    const CBag* bag = LocalBag(bagSlot);
    out->clear();
    if (!bag)
        return;
    // Empty slots are kept as 0 so that a position in the output equals the slot in the bag.
    for (const CItem* item : bag->items)
        out->push_back(item ? item->id : 0);
}

// Lists the basic bags first and the equip bag last. The caller's array needs room for max ids;
// items beyond that are dropped, so a return equal to max may mean the list is incomplete.
uint32_t ItemCliEnumItems(uint32_t agent, uint32_t max, uint32_t* ids) {
    const ItemInventory* inventory = InventoryFind(Ctx(), agent);
    ASSERTMSG(inventory, "inventory");
    uint32_t count = 0;
    auto add = [&](const CBag* bag) {
        if (!bag)
            return;
        for (const CItem* item : bag->items) {
            if (item && count < max)
                ids[count++] = item->id;
        }
    };
    for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST; ++s)
        add(inventory->bags[s]);
    add(inventory->equipBag);
    return count;
}

// Finds one match per call. Pass 0 to start, then the id last returned to continue; 0 comes back
// when no match remains.
uint32_t ItemCliFindItemByValue(uint32_t value, uint32_t prevItem) {
    const ItemInventory* inventory = Local();
    uint32_t startBag = 0;
    uint32_t startSlot = 0;
    if (prevItem) {
        const CItem* prev = ItemGet(Ctx(), prevItem, "prevItem");
        const CBag* bag = prev->container;
        // A search can resume only from an item still lying in a basic bag of the local inventory.
        // If it has moved elsewhere, the search ends.
        if (!bag || bag->inventory != inventory || bag->bagSlot > ITEM_BAG_SLOT_BASIC_LAST)
            return 0;
        startBag = bag->bagSlot;
        startSlot = prev->slot + 1;
    }
    for (uint32_t s = startBag; s <= ITEM_BAG_SLOT_BASIC_LAST; ++s) {
        const CBag* bag = inventory->bags[s];
        if (!bag)
            continue;
        // The resume slot applies to the first bag alone. Continuing from bag 1, slot 3 searches
        // bag 1 from slot 4, then bag 2 from slot 0.
        for (uint32_t i = s == startBag ? startSlot : 0; i < bag->Size(); ++i) {
            const CItem* item = bag->items[i];
            if (item && item->value == value)
                return item->id;
        }
    }
    return 0;
}
