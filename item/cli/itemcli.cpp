// The item client's context and its items: creation, detail, names,
// deletion and the change announcement.
#include "item/cli/itemcli.h"

#include "agentview/fake/avitemfake.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "composite/composite.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "item/cli/itemcliint.h"
#include "item/itemname.h"

namespace {

void* ContextCreate() {
    return ItemCliContextCreate();
}

// Casts back to the real type before destroying, since deleting through a void pointer would not
// run the context's destructor.
void ContextDestroy(void* value) {
    ItemCliContextDestroy(static_cast<ItemCliContext*>(value));
}

// Null reads as an empty string; building a u16string from a null pointer is undefined.
std::u16string Copy(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Clears only codes and texts. The detail bit stays set, so a caller that keeps the item must
// clear it too, as ItemCreate does.
void FreeOwned(CItem* item) {
    item->codes.clear();
    item->customText.clear();
    item->hasCustomText = false;
    item->extraText.clear();
    item->hasExtraText = false;
    item->baseName.clear();
    item->fullName.clear();
    item->shortName.clear();
}

// Inventories go first, so that items have left their bags before ItemTableReset deletes them.
void ResetContext(ItemCliContext* context) {
    InventoryResetAll(context);
    ItemTableReset(context);
    FileTableReset(context);
    MarketReset(context);
}

}  // namespace

void ItemContextRegister() {
    PropRegister(PROP_SLOT_ITEM, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_ITEM, ContextDestroy);
}

ItemCliContext* ItemCliContextCreate() {
    ItemCliContext* context = new ItemCliContext;
    ItemWorldRegister();
    void* previous = PropGet(PROP_SLOT_ITEM);
    // The slot points at the new context during the reset, so that code reached from it finds this
    // one through ItemCliGetContext; the earlier occupant is put back afterwards.
    PropSet(PROP_SLOT_ITEM, context);
    ResetContext(context);
    PropSet(PROP_SLOT_ITEM, previous);
    return context;
}

void ItemCliContextDestroy(ItemCliContext* context) {
    if (!context)
        return;
    void* previous = PropGet(PROP_SLOT_ITEM);
    PropSet(PROP_SLOT_ITEM, context);
    ResetContext(context);
    // Timers left by items that outlived the reset's deletions.
    while (!context->timers.empty()) {
        // The pointer is taken before the erase invalidates the iterator, and the entry goes
        // before Destroy, so the map never holds a destroyed timer.
        ItemAssignTimer* timer = context->timers.begin()->second;
        context->timers.erase(context->timers.begin());
        timer->Destroy();
    }
    // If the slot already held this context, restoring it would leave a dangling pointer, so it
    // becomes null.
    PropSet(PROP_SLOT_ITEM, previous == context ? nullptr : previous);
    delete context;
}

ItemCliContext* ItemCliGetContext() {
    ItemCliContext* context = static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM));
    ASSERT(context);
    return context;
}

// The payload travels as a bare pointer without a length; receivers must know from msg how many
// words to read.
void ItemCliBroadcast(uint32_t msg, const uint32_t* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

void ItemCliReset() {
    LogMsg(LOG_NOTE, "Item client: reset");
    ResetContext(ItemCliGetContext());
}

// ---------------------------------------------------------------------------
// Items

CItem* ItemFind(ItemCliContext* context, uint32_t id) {
    // Null covers both an id past the table's end and a gap inside it, such as ItemDelete leaves.
    return id < context->items.size() ? context->items[id] : nullptr;
}

CItem* ItemGet(ItemCliContext* context, uint32_t id, const char* text) {
    CItem* item = ItemFind(context, id);
    ASSERTMSG(item, text);
    return item;
}

// Creates an item, or refills an existing one in place so that pointers to it stay valid. Codes
// and names stay empty until ItemSetDetail supplies them.
CItem* ItemCreate(ItemCliContext* context, uint32_t id, uint32_t fileId, uint32_t type, uint32_t byte2, uint32_t u16,
                  uint32_t formulaPlusOne, uint32_t formulaByte, uint32_t flags, uint32_t u32, bool* wasPresent) {
    ASSERT(id < ITEM_ID_LIMIT);
    CItem* item = ItemFind(context, id);
    uint32_t extra = 0;
    uint32_t inBag = 0;
    if (item) {
        // Must run while the assigned bit is still set; the state written below drops it.
        if (item->IsAssigned())
            AssignmentEnd(context, id);
        *wasPresent = true;
        extra = item->extra;
        inBag = item->state & ITEM_FLAG_INTERNAL_INVENTORY;
        FreeOwned(item);
        item->state &= ~ITEM_STATE_DETAIL_HIGH;
        item->extra = 0;
    } else {
        *wasPresent = false;
        // The id is the index, so gaps are filled with null: id 9 in an empty table makes ten
        // entries. The assertion on ITEM_ID_LIMIT bounds this growth.
        if (context->items.size() < id + 1)
            context->items.resize(id + 1, nullptr);
        item = new CItem;
        item->id = id;
        context->items[id] = item;
    }
    // The top bit is a marker, not part of the id: 0x80000005 stores file 5, and the marker is
    // tested again below to enter that file in the file table.
    item->data.fileId = fileId & 0x7FFFFFFF;
    item->data.type = (uint8_t)type;
    item->data.byte2 = (uint8_t)byte2;
    item->data.u16 = (uint16_t)u16;
    item->data.u32 = u32;
    item->data.flags = flags;
    item->quantity = 1;
    // A formula the table does not hold reads as none: its look-ups assert.
    if (formulaPlusOne > ITEM_FORMULAS)
        LogMsg(LOG_WARNING, "Item %u: formula %u read as none", id, formulaPlusOne - 1);
    // Zero means no formula and other values are one too high, so 1 selects formula 0.
    // ITEM_FORMULAS, one past the last index, marks none.
    if (formulaPlusOne && formulaPlusOne <= ITEM_FORMULAS) {
        item->formula = formulaPlusOne - 1;
        item->formulaByte = formulaByte;
    } else {
        item->formula = ITEM_FORMULAS;
        item->formulaByte = 0;
    }
    item->classByte = ITEM_CLASS_NONE;
    item->extra = extra;
    // Only the inventory bit survives a refill.
    item->state = inBag;
    // An item still held by a bag (one taken out of its inventory too) keeps
    // its place: the bag's slot keeps pointing at it.
    if (!inBag)
        item->equipSetMask = 0;
    if (!item->container)
        item->slot = 0;
    if ((fileId & 0x80000000) && !(flags & ITEM_FLAG_COMPOSITE)) {
        const uint32_t file = item->data.fileId;
        FileTableAdd(context, id, 1, &file);
    }
    return item;
}

void ItemComposeNames(CItem* item) {
    ItemNameTexts texts;
    // The count leaves out the terminator: three codes are stored as four words and give 3.
    const uint32_t count = item->codes.empty() ? 0 : (uint32_t)item->codes.size() - 1;
    ItemNameCompose(item->baseName.c_str(), item->quantity, item->data.type, 0, 255, item->data.flags, item->data.u32,
                    item->extra, count, item->codes.data(), &texts);
    item->fullName = Copy(texts.name);
    item->shortName = Copy(texts.single);
    item->hasExtraText = texts.desc && texts.desc[0];
    item->extraText = item->hasExtraText ? Copy(texts.desc) : std::u16string();
}

void ItemSetDetail(ItemCliContext* context, CItem* item, uint32_t value, uint32_t quantity, const char16_t* baseName,
                   uint32_t codeCount, const uint32_t* codes) {
    ASSERTMSG(item, "item");
    item->value = value;
    item->quantity = quantity;
    // The list ends at its first terminator, whatever follows it.
    item->codes.clear();
    for (uint32_t i = 0; i < codeCount && codes[i] != ITEM_CODE_TERMINATOR; ++i)
        item->codes.push_back(codes[i]);
    // Even an item without codes gets the terminator, so the list is never empty after this.
    item->codes.push_back(ITEM_CODE_TERMINATOR);
    item->baseName = Copy(baseName);
    ItemComposeNames(item);
    item->state |= ITEM_STATE_DETAIL_HIGH;
    if (item->data.type != ITEM_TYPE_BOOK)
        return;
    // A missing code yields ITEM_BOOK_NONE, which equals ITEM_BOOKS and so fails the range test
    // below.
    const uint32_t book = ItemCodeValue(item, 647, ITEM_BOOK_NONE);
    if (book >= ITEM_BOOKS)
        return;
    const uint32_t* row = ConstItemGetBook(book);
    uint32_t files[2];
    uint32_t count = 0;
    // Packs the non-zero files to the front: a row starting 0, 7 gives one file, 7. If both are
    // zero, FileTableAdd still gets a count of 0.
    for (uint32_t i = 0; i < 2; ++i) {
        if (row[i])
            files[count++] = row[i];
    }
    FileTableAdd(context, item->id, count, files);
}

// The assignment and the bag links are undone while the table still holds the item. Its slot is
// then nulled, not removed, so other ids keep their index.
void ItemDelete(ItemCliContext* context, CItem* item) {
    ASSERTMSG(item, "item");
    if (item->IsAssigned())
        AssignmentEnd(context, item->id);
    ItemForget(context, item);
    ASSERTMSG(context->items[item->id] == item, "m_itemArray[itemId] == item");
    context->items[item->id] = nullptr;
    delete item;
}

void ItemSetExtra(CItem* item, uint32_t value) {
    ASSERTMSG(item, "item");
    // The composer takes this value as input, so a detailed item's names must be rebuilt. One
    // without detail has no base name yet and is composed later by ItemSetDetail.
    item->extra = value;
    if (item->IsDetailHigh())
        ItemComposeNames(item);
}

void ItemNotifyChanged(CItem* item) {
    if (item->agent)
        AvItemRefresh(item->agent);
    // The four remaining words are zero.
    const uint32_t payload[5] = {item->id};
    ItemCliBroadcast(ITEM_UI_ITEM_CHANGED, payload);
    CompositeItemChanged(item->id);
}

// A code word keeps its id in bits 20 to 29 and this argument in bits 8 to 17: 0x28700500 is code
// 647 with argument 5. The first match wins.
uint32_t ItemCodeArgument(const CItem* item, uint32_t codeId, uint32_t fallback) {
    for (uint32_t word : item->codes) {
        // The terminator's own id field reads as 0, so without this stop a search for code 0 would
        // match it.
        if (word == ITEM_CODE_TERMINATOR)
            break;
        if (((word >> 20) & 0x3FF) == codeId)
            return (word >> 8) & 0x3FF;
    }
    return fallback;
}

// Reads the low 18 bits, which overlap the argument's: 0x28700500 gives 5 as argument but 1280
// here.
uint32_t ItemCodeValue(const CItem* item, uint32_t codeId, uint32_t fallback) {
    for (uint32_t word : item->codes) {
        if (word == ITEM_CODE_TERMINATOR)
            break;
        if (((word >> 20) & 0x3FF) == codeId)
            return word & 0x3FFFF;
    }
    return fallback;
}

void ItemTableReset(ItemCliContext* context) {
    // ItemDelete nulls the entry this reference names but does not resize the table, so the loop
    // stays valid.
    for (CItem*& item : context->items) {
        if (item)
            ItemDelete(context, item);
    }
    context->items.clear();
    context->items.shrink_to_fit();
}
