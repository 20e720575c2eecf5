// The item module's messages on the game channel: the definitions of both
// directions and the handlers of the server's messages. Every value in a
// message is the server's: a message naming what the client does not have,
// or asking for what would break the client's tables, is logged and
// dropped.
#include <cmath>
#include <iterator>

#include "agentview/fake/avitemfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/rtlmath.h"
#include "engine/agent/agent.h"
#include "item/cli/itemcliint.h"
#include "item/itemname.h"
#include "net/msg/msgchannel.h"

namespace {

// The first word of a row is the message id, and registration reads it from there; the remaining
// words are the field codes.
#define ROW(name, ...) const uint32_t name[] = {__VA_ARGS__}

ROW(s99, 99, 0x404);
ROW(s100, 100, 0x404, 0x404, 0x104);
ROW(s101, 101, 0x404, 0x104, 0x204, 0x104);
ROW(s102, 102, 0x204);
ROW(s103, 103, 0x404);
ROW(s104, 104, 0x404, 0x42b, 0x6);
ROW(s105, 105, 0x404, 0x104);
ROW(s106, 106, 0x404, 0x404);
ROW(s107, 107, 0x404, 0x404);
ROW(s108, 108, 0x404, 0x404);
ROW(s109, 109, 0x404, 0x404);
ROW(s110, 110, 0x404);
ROW(s111, 111, 0x104, 0x60c, 0x104, 0x404);
ROW(s112, 112, 0x404, 0x204, 0x104);
ROW(s113, 113, 0x204);
ROW(s114, 114, 0x104, 0x104);
ROW(s115, 115, 0x404, 0x404, 0x204, 0x104);
ROW(s117, 117, 0x204, 0x404, 0x404);
ROW(s118, 118);
ROW(s119, 119);
ROW(s120, 120);
ROW(s121, 121, 0x104);
ROW(s122, 122, 0x404, 0x404);
ROW(s123, 123, 0x404, 0x204, 0x104);
ROW(s124, 124, 0x404);
ROW(s125, 125, 0x104, 0x404);
ROW(s126, 126, 0x204, 0x404);
ROW(s127, 127);
ROW(s128, 128);
ROW(s129, 129, 0x104);
ROW(s130, 130, 0x104, 0x104);
ROW(s131, 131, 0x204);
ROW(s132, 132, 0x204, 0x204, 0x41b, 0x6, 0x104, 0x104, 0x104);
ROW(s133, 133, 0x104, 0x104, 0x104);

// The size includes the id word.
#define SEND(n) {s##n, std::size(s##n)}

const MsgSendRow s_sendRows[] = {
    SEND(99),  SEND(100), SEND(101), SEND(102), SEND(103), SEND(104), SEND(105), SEND(106), SEND(107),
    SEND(108), SEND(109), SEND(110), SEND(111), SEND(112), SEND(113), SEND(114), SEND(115), SEND(117),
    SEND(118), SEND(119), SEND(120), SEND(121), SEND(122), SEND(123), SEND(124), SEND(125), SEND(126),
    SEND(127), SEND(128), SEND(129), SEND(130), SEND(131), SEND(132), SEND(133),
};
// Catches a row that was defined but not entered in the table, or the reverse. The ids 99 to 133
// would make 35; 116 has no row.
static_assert(std::size(s_sendRows) == 34);

#undef SEND

ROW(r308, 308, 0x404, 0x204, 0x404);
ROW(r309, 309, 0x404);
ROW(r310, 310, 0x404, 0x404);
ROW(r311, 311, 0x404, 0x104, 0x817, 0x817, 0x817, 0x817);
ROW(r312, 312, 0x404, 0x404);
ROW(r313, 313, 0x404, 0x2017);
ROW(r314, 314, 0x404, 0x404);
ROW(r315, 315, 0x104, 0x404);
ROW(r316, 316, 0x404, 0x204, 0x104);
ROW(r317, 317, 0x204, 0x404, 0x204, 0x104);
ROW(r318, 318, 0x204, 0x104, 0x104, 0x204, 0x104, 0x404);
ROW(r319, 319, 0x204, 0x404);
ROW(r320, 320, 0x204, 0x404);
ROW(r321, 321, 0x204);
ROW(r322, 322, 0x204, 0x204);
ROW(r323, 323, 0x204, 0x104);
ROW(r324, 324, 0x204);
ROW(r325, 325, 0x204, 0x104, 0x204, 0x104, 0x404);
ROW(r326, 326, 0x204, 0x104, 0x404, 0x404);
ROW(r327, 327, 0x204, 0x104);
ROW(r328, 328, 0x204, 0x204, 0x104);
ROW(r330, 330, 0x204, 0x404, 0x204, 0x104);
ROW(r331, 331, 0x204, 0x104, 0x104);
ROW(r332, 332, 0x204, 0x404);
ROW(r333, 333, 0x204, 0x204);
ROW(r334, 334, 0x204, 0x404);
ROW(r335, 335, 0x204, 0x404);
ROW(r336, 336, 0x204, 0x404);
ROW(r337, 337, 0x204, 0x404, 0x404);
ROW(r338, 338, 0x204, 0x404, 0x204, 0x104);
ROW(r339, 339, 0x404, 0x104, 0x104);
ROW(r340, 340, 0x404, 0x404);
ROW(r341, 341, 0x404);
ROW(r342, 342, 0x404, 0x404, 0x404, 0x404);
ROW(r343, 343, 0x104, 0x104);
ROW(r344, 344, 0x404, 0x204);
ROW(r345, 345, 0x404, 0x104);
ROW(r346, 346, 0x404, 0x404);
ROW(r347, 347, 0x204, 0x70c, 0x104, 0x204, 0x104, 0x204, 0x204, 0x204, 0x204);
ROW(r348, 348, 0x404, 0x404);
ROW(r349, 349, 0x404, 0x404, 0x104, 0x104, 0x204, 0x204, 0x104, 0x404, 0x404);
ROW(r350, 350, 0x404, 0x404, 0x104, 0x104, 0x204, 0x204, 0x104, 0x404, 0x404);
ROW(r351, 351, 0x404, 0x404, 0x404, 0x4017, 0x400c, 0x404);
ROW(r352, 352, 0x404, 0x404, 0x104, 0x104, 0x204, 0x204, 0x104, 0x404, 0x404, 0x404, 0x404, 0x4017, 0x400c, 0x404);
ROW(r353, 353, 0x404, 0x404, 0x104, 0x104, 0x204, 0x204, 0x104, 0x404, 0x404, 0x404, 0x404, 0x4017, 0x400c, 0x404);
ROW(r354, 354, 0x204, 0x404, 0x32b, 0x6);
ROW(r355, 355);
ROW(r356, 356);
ROW(r357, 357);
ROW(r358, 358, 0x104);
ROW(r359, 359, 0x204, 0x204);
ROW(r360, 360, 0x104, 0x404);
ROW(r361, 361, 0x204, 0x404, 0x32b, 0x6);
ROW(r362, 362);
ROW(r363, 363);
ROW(r364, 364, 0x104);

#undef ROW

constexpr uint32_t FIRST_ID = 308;
constexpr uint32_t LAST_ID = 364;
constexpr uint32_t UNUSED_ID = 329;
// Indexed by id minus 308, which gives 57 places. ItemCliRegisterMessages fills them, except the
// one of 329, which stays 0.
uint32_t s_recordBytes[LAST_ID - FIRST_ID + 1];
// Lengths of the inline arrays and texts in a record. The readers below step over exactly this
// many units, so they must agree with the message rows.
constexpr uint32_t CODE_UNITS = 64;
constexpr uint32_t NAME_UNITS = 64;
constexpr uint32_t BOOK_TEXT_UNITS = 8;
constexpr uint32_t CUSTOM_UNITS = 32;
// The delay MathRoundU takes.
constexpr float ASSIGNMENT_MAX_MS = (float)0x003FFFFF;

// A received record: one 32-bit slot per number, texts and arrays inline.
class Fields {
public:
    // The reader's limit comes from the size table, so registration must have run and the id must
    // be one of the received messages. Reading the id here leaves the next U32 at the first field.
    explicit Fields(const void* record) : m_reader(record, s_recordBytes[ByteLoadU32(record) - FIRST_ID]) {
        m_reader.U32();
    }
    uint32_t U32() { return m_reader.U32(); }
    float F32() { return m_reader.F32(); }
    // Gives a terminated text whatever was received: a failed read gives an empty one, and a text
    // filling all units loses its last unit to the terminator.
    template <size_t N>
    void Str(char16_t (&out)[N], uint32_t units) {
        static_assert(N > 0);
        ASSERT(units <= N);
        if (!m_reader.Utf16(out, units))
            out[0] = 0;
        out[units - 1] = 0;
    }
    bool Ok() const { return m_reader.Ok(); }

private:
    ByteReader m_reader;
};

ItemCliContext* Ctx() {
    return ItemCliGetContext();
}

// Unused payload words are 0. The payload has room for five values and the list is not checked
// against that.
void Post(uint32_t msg, std::initializer_list<uint32_t> values) {
    uint32_t payload[5] = {};
    uint32_t i = 0;
    for (uint32_t v : values)
        payload[i++] = v;
    ItemCliBroadcast(msg, payload);
}

// Answers 1, as the handlers do for a message they carried out; a dropped message differs just by
// its log line.
int Drop(uint32_t msg, const char* why, uint32_t value) {
    LogMsg(LOG_WARNING, "Item message %u dropped: %s %u", msg, why, value);
    return 1;
}

ItemInventory* InventoryOf(uint32_t agent) {
    return InventoryFind(Ctx(), agent);
}

// A slot of a bag that can take an item.
bool FreeSlot(const CBag* bag, uint32_t slot) {
    return slot < bag->Size() && !bag->GetItem(slot);
}

// An item that forms a bag forms only that one.
void ReleaseBagItem(CItem* bagItem, const CBag* keep) {
    // Both directions of the link are cut, but the bag's side only if it points back at this item:
    // it may already name another. With keep null, whatever bag the item forms is released.
    if (bagItem && bagItem->bag && bagItem->bag != keep) {
        if (bagItem->bag->bagItem == bagItem)
            bagItem->bag->bagItem = nullptr;
        bagItem->bag = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Handlers

int OnAssign(const void* record, void*) {
    // Starts an assignment or restarts a running one. The item needs its high detail, and the time
    // arrives in seconds.
    Fields f(record);
    const uint32_t itemId = f.U32();
    const uint32_t value = f.U32();
    float seconds = f.F32();
    ItemCliContext* context = Ctx();
    CItem* item = ItemFind(context, itemId);
    if (!item || !item->IsDetailHigh())
        return Drop(308, "no detailed item", itemId);
    // Written as a negation so that NaN ends up at 0 along with negative times; a plain comparison
    // with <= would let NaN through.
    if (!(seconds > 0.0f))
        seconds = 0.0f;
    // 5 seconds become 5000 ms. Anything above about 4194 seconds, infinity included, is held at
    // 4194303 ms so that the rounding stays in its range.
    const float ms = std::fmin(seconds * 1000.0f, ASSIGNMENT_MAX_MS);
    // Ending the old assignment first removes its timer and resets the value on the agent, so the
    // new one starts from a clean state.
    if (item->IsAssigned())
        AssignmentEnd(context, itemId);
    // Assigned before the timer starts: a delay of 0 ends it at once.
    item->state |= ITEM_STATE_ASSIGNED;
    AssignmentStart(context, itemId, MathRoundU(ms), value);
    return 1;
}

int OnValue1(const void* record, void*) {
    Fields f(record);
    Post(ITEM_UI_VALUE_309, {f.U32()});
    return 1;
}

int OnValue2(const void* record, void*) {
    Fields f(record);
    const uint32_t a = f.U32();
    Post(ITEM_UI_VALUE_310, {a, f.U32()});
    return 1;
}

// The four texts have a fixed length in the record and are read before the book is checked. That
// check is needed because BookPageSet asserts on the same limit.
int OnBookPage(const void* record, void*) {
    Fields f(record);
    const uint32_t book = f.U32();
    const uint32_t page = f.U32();
    char16_t texts[4][BOOK_TEXT_UNITS];
    for (auto& text : texts)
        f.Str(text, BOOK_TEXT_UNITS);
    if (book >= ITEM_BOOK_NONE)
        return Drop(311, "book", book);
    const char16_t* const pointers[4] = {texts[0], texts[1], texts[2], texts[3]};
    BookPageSet(Ctx(), book, page, pointers);
    return 1;
}

int OnQuantity(const void* record, void*) {
    Fields f(record);
    const uint32_t itemId = f.U32();
    const uint32_t quantity = f.U32();
    CItem* item = ItemFind(Ctx(), itemId);
    if (!item || !item->IsDetailHigh())
        return Drop(312, "no detailed item", itemId);
    // Stored first, since the texts below are composed from the stored 16-bit value and must agree
    // with it.
    item->quantity = (uint16_t)quantity;
    ItemNameTexts texts;
    const uint32_t count = (uint32_t)item->codes.size() - 1;
    // The flags 255 are the full set for which ItemCliGetDescription hands out stored texts, so
    // those texts must be renewed here or the old quantity would go on showing.
    ItemNameCompose(item->baseName.c_str(), item->quantity, item->data.type, 0, 255, item->data.flags, item->data.u32,
                    item->extra, count, item->codes.data(), &texts);
    // The composer's pointers may be null, which a string cannot be assigned from; an empty text
    // takes their place.
    item->fullName = texts.name ? texts.name : u"";
    item->hasExtraText = texts.desc && texts.desc[0];
    item->extraText = item->hasExtraText ? texts.desc : u"";
    ItemNotifyChanged(item);
    return 1;
}

int OnCustomText(const void* record, void*) {
    Fields f(record);
    const uint32_t itemId = f.U32();
    char16_t text[CUSTOM_UNITS];
    f.Str(text, CUSTOM_UNITS);
    CItem* item = ItemFind(Ctx(), itemId);
    if (!item)
        return Drop(313, "no item", itemId);
    item->customText = text;
    // Set for an empty text as well: the flag says that the server sent a text, not that it has
    // any characters. No detail is required of the item here.
    item->hasCustomText = true;
    ItemNotifyChanged(item);
    return 1;
}

int OnItemFile(const void* record, void*) {
    Fields f(record);
    const uint32_t itemId = f.U32();
    const uint32_t fileId = f.U32();
    // File 0 would otherwise enter the file table as something to download and wait for.
    if (!fileId)
        return Drop(314, "file", fileId);
    FileTableAdd(Ctx(), itemId, 1, &fileId);
    return 1;
}

int OnKindValue(const void* record, void*) {
    Fields f(record);
    const uint32_t kind = f.U32();
    const uint32_t value = f.U32();
    // Just kind 3 is passed on, behind a leading 0. Other kinds are accepted without a log line.
    if (kind == 3)
        Post(ITEM_UI_VALUE_315, {0, value});
    return 1;
}

// The message still needs a row and a handler, because the channel is given its definition along
// with the others.
int OnIgnore(const void*, void*) {
    return 1;
}

// Puts an item that lies in no bag into a free slot. Moving one that already lies in a bag is
// OnItemMoved's task, so that case is dropped here.
int OnItemPlaced(const void* record, void*) {
    Fields f(record);
    // The leading word is read just to reach the next field.
    f.U32();
    const uint32_t itemId = f.U32();
    const uint32_t bagId = f.U32();
    const uint32_t slot = f.U32();
    ItemCliContext* context = Ctx();
    CItem* item = ItemFind(context, itemId);
    CBag* bag = BagFind(context, bagId);
    if (!item)
        return Drop(317, "no item", itemId);
    if (!bag)
        return Drop(317, "no bag", bagId);
    if (!FreeSlot(bag, slot))
        return Drop(317, "slot", slot);
    if (item->container)
        return Drop(317, "item already in a bag", itemId);
    // An item has two links to bags: container is the bag it lies in, bag is the one it forms. A
    // bag item inside its own bag would close a circle.
    if (item->bag == bag)
        return Drop(317, "bag item into its own bag", itemId);
    BagAddItem(item, bag, slot);
    // The files a composite item is built from are requested once it has been placed, after the
    // checks above.
    if (item->data.flags & ITEM_FLAG_COMPOSITE)
        FileTableRequestManifest(context, item->data.fileId);
    return 1;
}

// Basic and storage bags use the slot the server names, and two types have fixed slots. The
// remaining types get ITEM_BAG_SLOTS, one past the last index, which the range tests below take as
// having no slot.
uint32_t SlotOfType(uint32_t type, uint32_t bagSlot) {
    switch (type) {
        case ITEM_BAG_TYPE_BASIC:
        case ITEM_BAG_TYPE_STORAGE:
            return bagSlot;
        case ITEM_BAG_TYPE_SLOT6:
            return 6;
        case ITEM_BAG_TYPE_SLOT5:
            return 5;
        default:
            return ITEM_BAG_SLOTS;
    }
}

int OnBagCreated(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t type = f.U32();
    // The slot field is read here even for types that ignore it, which keeps the following fields
    // in step.
    const uint32_t bagSlot = SlotOfType(type, f.U32());
    const uint32_t bagId = f.U32();
    const uint32_t size = f.U32();
    const uint32_t bagItemId = f.U32();
    ItemCliContext* context = Ctx();
    ItemInventory* inventory = InventoryOf(agent);
    if (!inventory)
        return Drop(318, "no inventory", agent);
    // Basic bags are confined to the first slots, so they cannot take the fixed slots 5 and 6 or a
    // storage slot.
    if (type == ITEM_BAG_TYPE_BASIC && bagSlot > ITEM_BAG_SLOT_BASIC_LAST)
        return Drop(318, "basic bag slot", bagSlot);
    CBag* old = BagFind(context, bagId);
    // A bag may replace itself under the same id, so a place is taken only if a different bag
    // holds it. These tests come before the first change, and a dropped message leaves the
    // inventory as it was.
    if (type == ITEM_BAG_TYPE_EQUIP && inventory->equipBag && inventory->equipBag != old)
        return Drop(318, "second equipment bag", bagId);
    if (type != ITEM_BAG_TYPE_EQUIP && bagSlot < ITEM_BAG_SLOTS && inventory->bags[bagSlot] &&
        inventory->bags[bagSlot] != old)
        return Drop(318, "occupied bag slot", bagSlot);
    // A known id means the bag is sent anew. The old one goes first, which frees its slot and its
    // id for the new bag.
    if (old)
        BagDelete(context, old);
    // Looked up after the old bag is deleted, so the pointer reflects what that left behind. Null
    // is accepted: such a bag is formed by no item.
    CItem* bagItem = ItemFind(context, bagItemId);
    // The item may still form another bag, and BagCreate is about to link it to the new one.
    ReleaseBagItem(bagItem, nullptr);
    CBag* bag = BagNew(context);
    BagCreate(context, bag, type, bagSlot, bagId, size, bagItem);
    InventoryAddBag(inventory, bag);
    BagKeepLoose(context, bag);
    return 1;
}

// Serves four messages: 319 and 334 change the carried gold, 320 and 335 the stored gold, and the
// later id of each pair takes away.
int OnGold(const void* record, void*) {
    Fields f(record);
    const uint32_t id = ByteLoadU32(record);
    const uint32_t agent = f.U32();
    const uint32_t n = f.U32();
    ItemInventory* inventory = InventoryOf(agent);
    if (!inventory)
        return Drop(id, "no inventory", agent);
    // Taking away is adding the 32-bit complement: 50 becomes 0xFFFFFFCE, and 200 plus that wraps
    // round to 150.
    const uint32_t amount = id == 334 || id == 335 ? 0u - n : n;
    if (id == 319 || id == 334)
        InventoryAddGold(inventory, amount);
    else
        InventoryAddStorageGold(inventory, amount);
    return 1;
}

int OnInventoryRemoved(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    if (!InventoryOf(agent))
        return Drop(ByteLoadU32(record), "no inventory", agent);
    InventoryDestroy(Ctx(), agent);
    return 1;
}

int OnBagCompacted(const void* record, void*) {
    Fields f(record);
    f.U32();
    const uint32_t bagId = f.U32();
    CBag* bag = BagFind(Ctx(), bagId);
    if (!bag)
        return Drop(322, "no bag", bagId);
    BagCompact(bag);
    return 1;
}

int OnInventoryCreated(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t notLocal = f.U32();
    // A second inventory for the same agent is refused rather than replaced; the server has to
    // remove the first one beforehand.
    if (InventoryOf(agent))
        return Drop(323, "inventory exists", agent);
    InventoryCreate(Ctx(), agent, notLocal);
    return 1;
}

// Turns an item into a basic bag in a given slot. Unlike in OnBagCreated, the item must exist, and
// if it lies in a bag it is taken out first.
int OnBagAttached(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t bagSlot = f.U32();
    const uint32_t bagId = f.U32();
    const uint32_t size = f.U32();
    const uint32_t bagItemId = f.U32();
    ItemCliContext* context = Ctx();
    ItemInventory* inventory = InventoryOf(agent);
    if (!inventory)
        return Drop(325, "no inventory", agent);
    CItem* bagItem = ItemFind(context, bagItemId);
    if (!bagItem)
        return Drop(325, "no bag item", bagItemId);
    // Must precede the look-up below, which uses the slot as an index.
    if (bagSlot >= ITEM_BAG_SLOTS)
        return Drop(325, "bag slot", bagSlot);
    CBag* old = BagFind(context, bagId);
    if (inventory->bags[bagSlot] && inventory->bags[bagSlot] != old)
        return Drop(325, "occupied bag slot", bagSlot);
    // The old bag is about to be deleted, and the item that is to form the new bag must not be
    // lying in it.
    if (old && old == bagItem->container)
        return Drop(325, "bag item inside its own bag", bagItemId);
    // An item cannot lie in a bag and sit in a bag slot at once. The container is another bag than
    // old, as tested above.
    if (bagItem->container)
        InventoryTakeOutItem(bagItem);
    if (old)
        BagDelete(context, old);
    // Cuts a link to any other bag the item still forms, so that in the end one bag alone names
    // it.
    ReleaseBagItem(bagItem, nullptr);
    CBag* bag = BagNew(context);
    BagCreate(context, bag, ITEM_BAG_TYPE_BASIC, bagSlot, bagId, size, bagItem);
    InventoryAttachBag(inventory, bag, bagSlot);
    return 1;
}

int OnEquipSet(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t set = f.U32();
    const uint32_t first = f.U32();
    const uint32_t second = f.U32();
    ItemCliContext* context = Ctx();
    ItemInventory* inventory = InventoryOf(agent);
    if (!inventory)
        return Drop(326, "no inventory", agent);
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        return Drop(326, "set", set);
    // Id 0 empties that half of the set. An id the client does not know has the same effect,
    // without a log line.
    InventorySetEquipSet(inventory, set, first ? ItemFind(context, first) : nullptr,
                         second ? ItemFind(context, second) : nullptr);
    return 1;
}

int OnSetSelected(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t set = f.U32();
    ItemInventory* inventory = InventoryOf(agent);
    if (!inventory)
        return Drop(327, "no inventory", agent);
    // The set is checked here because it comes from the server and goes on to the inventory as an
    // index.
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        return Drop(327, "set", set);
    InventorySelectSet(inventory, set);
    return 1;
}

int OnBagResized(const void* record, void*) {
    Fields f(record);
    f.U32();
    const uint32_t bagId = f.U32();
    const uint32_t size = f.U32();
    CBag* bag = BagFind(Ctx(), bagId);
    if (!bag)
        return Drop(328, "no bag", bagId);
    BagResize(bag, size);
    return 1;
}

int OnItemMoved(const void* record, void*) {
    Fields f(record);
    f.U32();
    const uint32_t itemId = f.U32();
    const uint32_t bagId = f.U32();
    const uint32_t slot = f.U32();
    ItemCliContext* context = Ctx();
    CItem* item = ItemFind(context, itemId);
    CBag* bag = BagFind(context, bagId);
    if (!item)
        return Drop(330, "no item", itemId);
    if (!bag)
        return Drop(330, "no bag", bagId);
    // The item itself may already be in the target slot, so a repeated move passes; another item
    // there blocks it.
    if (slot >= bag->Size() || (bag->GetItem(slot) && bag->GetItem(slot) != item))
        return Drop(330, "slot", slot);
    // Moving a bag's own item into that bag would make the bag contain itself.
    if (item->bag == bag)
        return Drop(330, "bag item into its own bag", itemId);
    InventoryMoveItem(item, bag, slot);
    return 1;
}

int OnBagSlotsSwapped(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t s1 = f.U32();
    const uint32_t s2 = f.U32();
    ItemInventory* inventory = InventoryOf(agent);
    if (!inventory)
        return Drop(331, "no inventory", agent);
    // Comes before the range test, so equal slots pass quietly whatever their number.
    if (s1 == s2)
        return 1;
    if (s1 > ITEM_BAG_SLOT_BASIC_LAST || s2 > ITEM_BAG_SLOT_BASIC_LAST)
        return Drop(331, "basic bag slot", s1 > ITEM_BAG_SLOT_BASIC_LAST ? s1 : s2);
    // The first slot must hold a bag, while the second may be empty: the exchange then amounts to
    // a move.
    if (!inventory->bags[s1])
        return Drop(331, "empty bag slot", s1);
    InventorySwapBagSlots(inventory, s1, s2);
    return 1;
}

int OnItemTakenOut(const void* record, void*) {
    Fields f(record);
    f.U32();
    const uint32_t itemId = f.U32();
    CItem* item = ItemFind(Ctx(), itemId);
    // An item the client no longer has is out of every bag anyway, so this is no reason for a log
    // line. An item that exists but lies in no bag is one.
    if (!item)
        return 1;
    if (!item->container)
        return Drop(332, "item in no bag", itemId);
    InventoryTakeOutItem(item);
    return 1;
}

int OnBagRemoved(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t bagId = f.U32();
    ItemInventory* inventory = InventoryOf(agent);
    CBag* bag = BagFind(Ctx(), bagId);
    if (!inventory)
        return Drop(333, "no inventory", agent);
    if (!bag)
        return Drop(333, "no bag", bagId);
    // The inventory must really hold this bag. An equipment bag is compared with equipBag; for the
    // others the slot range is tested first, since a bag without a slot carries ITEM_BAG_SLOTS,
    // which is no index.
    const bool held = bag->type == ITEM_BAG_TYPE_EQUIP
                          ? inventory->equipBag == bag
                          : bag->bagSlot < ITEM_BAG_SLOTS && inventory->bags[bag->bagSlot] == bag;
    if (!held)
        return Drop(333, "bag not in the inventory", bagId);
    // The item stops forming the bag before the bag leaves the inventory. The item's side is
    // cleared first, as it is reached through the bag's pointer.
    if (bag->bagItem && bag->bagItem->bag == bag) {
        bag->bagItem->bag = nullptr;
        bag->bagItem = nullptr;
    }
    InventoryDetachBag(inventory, bag);
    // The bag still exists after it is detached, perhaps with items in it, so it is handed on
    // rather than dropped.
    BagKeepLoose(Ctx(), bag);
    return 1;
}

int OnCarried(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t itemId = f.U32();
    ItemInventory* inventory = InventoryOf(agent);
    if (!inventory)
        return Drop(336, "no inventory", agent);
    // Id 0 means that nothing is carried, and an unknown id is treated the same way.
    InventorySetCarriedItem(inventory, itemId ? ItemFind(Ctx(), itemId) : nullptr);
    return 1;
}

int OnItemsSwapped(const void* record, void*) {
    Fields f(record);
    f.U32();
    const uint32_t id1 = f.U32();
    const uint32_t id2 = f.U32();
    ItemCliContext* context = Ctx();
    CItem* a = ItemFind(context, id1);
    CItem* b = ItemFind(context, id2);
    // An item cannot be swapped with itself. In that case, as when just the second is missing, the
    // log names the second id.
    if (!a || !b || a == b)
        return Drop(337, "items", !a ? id1 : id2);
    if (!a->container || !b->container)
        return Drop(337, "item in no bag", !a->container ? id1 : id2);
    // Items of a bag taken out of its inventory are no longer in one.
    if (!a->IsInInventory() || !b->IsInInventory())
        return Drop(337, "item in no inventory", !a->IsInInventory() ? id1 : id2);
    // After the swap each item lies in the other's container. If that container is the bag the
    // item forms, the bag would hold itself.
    if (a->bag == b->container || b->bag == a->container)
        return Drop(337, "bag item into its own bag", a->bag == b->container ? id1 : id2);
    InventorySwapItems(a, b);
    return 1;
}

// Takes a bag off its basic slot and stores the item that formed it in another bag, as an ordinary
// item.
int OnBagItemMoved(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    const uint32_t itemId = f.U32();
    const uint32_t bagId = f.U32();
    const uint32_t slot = f.U32();
    ItemCliContext* context = Ctx();
    ItemInventory* inventory = InventoryOf(agent);
    CItem* item = ItemFind(context, itemId);
    CBag* target = BagFind(context, bagId);
    if (!inventory)
        return Drop(338, "no inventory", agent);
    if (!item || !item->bag)
        return Drop(338, "no bag item", itemId);
    CBag* own = item->bag;
    // The range is tested before the slot is used as an index. The second half makes sure that the
    // bag sits in this agent's inventory and not in another's.
    if (own->bagSlot > ITEM_BAG_SLOT_BASIC_LAST || inventory->bags[own->bagSlot] != own)
        return Drop(338, "bag not in a basic bag slot", itemId);
    // The target must be a different bag, since the item is about to stop forming its own and
    // could not be stored inside it.
    if (!target || target == own)
        return Drop(338, "target bag", bagId);
    if (!FreeSlot(target, slot))
        return Drop(338, "slot", slot);
    // The order matters: the bag leaves its slot while the links still stand, then both links are
    // cut, and the item is free of any container before it enters the target.
    InventoryRemoveBasicBag(inventory, own);
    own->bagItem = nullptr;
    item->bag = nullptr;
    if (item->container)
        InventoryTakeOutItem(item);
    BagAddItem(item, target, slot);
    // The emptied slot's bag lives on without an item, and what it contains stays with it.
    BagKeepLoose(context, own);
    return 1;
}

int OnValue3(const void* record, void*) {
    Fields f(record);
    const uint32_t a = f.U32();
    const uint32_t b = f.U32();
    Post(ITEM_UI_VALUE_339, {a, b, f.U32()});
    return 1;
}

int OnExtra(const void* record, void*) {
    Fields f(record);
    const uint32_t id = ByteLoadU32(record);
    const uint32_t itemId = f.U32();
    // Message 341 has no value field and means 0, so the second read is made for 340 alone.
    const uint32_t value = id == 340 ? f.U32() : 0;
    CItem* item = ItemFind(Ctx(), itemId);
    // Resetting the value of an item that is gone needs nothing; setting one is logged as dropped.
    if (!item)
        return id == 340 ? Drop(340, "no item", itemId) : 1;
    ItemSetExtra(item, value);
    ItemNotifyChanged(item);
    return 1;
}

int OnMarketEntry(const void* record, void*) {
    Fields f(record);
    const uint32_t item = f.U32();
    const uint32_t value1 = f.U32();
    const uint32_t value2 = f.U32();
    // The last field is the entry's age. The entry stays pending until message 343 names the list
    // it belongs to.
    MarketAppend(Ctx(), item, value1, value2, f.U32());
    return 1;
}

int OnMarketPublish(const void* record, void*) {
    Fields f(record);
    const uint32_t list = f.U32();
    const uint32_t value = f.U32();
    // MarketPublish asserts on this limit, so a bad number from the server has to be stopped here.
    if (list >= ITEM_MARKET_LISTS)
        return Drop(343, "market list", list);
    MarketPublish(Ctx(), list, value);
    return 1;
}

int OnAssignmentEnded(const void* record, void*) {
    Fields f(record);
    const uint32_t itemId = f.U32();
    const uint32_t value = f.U32();
    ItemCliContext* context = Ctx();
    CItem* item = ItemFind(context, itemId);
    if (!item)
        return Drop(344, "no item", itemId);
    // Does nothing if the timer already ended the assignment. The flag below is cleared either
    // way, as it belongs to the item's data and not to the timer.
    AssignmentEnd(context, itemId);
    item->data.flags &= ~ITEM_FLAG_ASSIGNMENT;
    // Comes after AssignmentEnd, which sets the agent's value to 0.
    if (item->agent)
        AvItemSetTarget(item->agent, value);
    return 1;
}

int OnClassByte(const void* record, void*) {
    Fields f(record);
    const uint32_t itemId = f.U32();
    const uint32_t value = f.U32();
    CItem* item = ItemFind(Ctx(), itemId);
    if (!item)
        return Drop(345, "no item", itemId);
    // No change is announced, unlike for the quantity or the custom text.
    item->classByte = value;
    return 1;
}

int OnEqualValues(const void* record, void*) {
    Fields f(record);
    const uint32_t a = f.U32();
    // Posted only if both values are equal and not 0. With a first value of 0 the second is not
    // even read, which is harmless as it is the last field.
    if (a && a == f.U32())
        Post(ITEM_UI_VALUE_346, {a});
    return 1;
}

int OnPvpEquipment(const void* record, void*) {
    Fields f(record);
    const uint32_t agent = f.U32();
    ItemEquipSpec spec;
    spec.count = f.U32();
    // The record holds the full number of entries whatever the count says, so all of them are read
    // and the count is judged later.
    for (uint32_t i = 0; i < ITEM_PVP_ENTRIES; ++i) {
        for (uint32_t& word : spec.entries[i])
            word = f.U32();
    }
    ItemInventory* inventory = InventoryOf(agent);
    // An inventory without an equipment specification has no use for the message, and it is passed
    // over without a log line. Ok guards against a record too short for the reads above.
    if (!inventory || !inventory->equipSpec || !f.Ok())
        return 1;
    // The record's indices reach the PvP tables and the equipment slots,
    // whose look-ups assert.
    if (spec.count > ITEM_PVP_ENTRIES)
        return Drop(347, "entry count", spec.count);
    for (uint32_t i = 0; i < spec.count; ++i) {
        const uint32_t* entry = spec.entries[i];
        if (entry[0] > ITEM_EQUIP_SLOTS)
            return Drop(347, "equipment slot", entry[0]);
        if (entry[1] >= ITEM_PVP_ITEM_COUNT)
            return Drop(347, "PvP item", entry[1]);
        // Word 2 counts the upgrades, and their unlocks follow from word 3. The second limit keeps
        // a large count from running on into the colour and beyond.
        for (uint32_t u = 0; u < entry[2] && u < ITEM_UPGRADE_SLOTS; ++u) {
            if (entry[3 + u] >= ITEM_PVP_UNLOCK_COUNT)
                return Drop(347, "PvP unlock", entry[3 + u]);
        }
        if (entry[6] >= ITEM_COLORS)
            return Drop(347, "colour", entry[6]);
    }
    // Handed over once the entries have all passed, so a bad one late in the list leaves the
    // former equipment untouched.
    InventorySetEquipSpec(inventory, spec);
    return 1;
}

// Covers removal (new id 0), arrival (old id 0) and replacement. The new item is just announced
// here, not created.
int OnReplaced(const void* record, void*) {
    Fields f(record);
    const uint32_t newItem = f.U32();
    const uint32_t oldItem = f.U32();
    // Equal ids announce the item as unchanged in identity, and it must not be deleted.
    if (newItem && newItem == oldItem) {
        Post(ITEM_UI_ITEM_SAME, {newItem});
        return 1;
    }
    ItemCliContext* context = Ctx();
    if (oldItem) {
        CItem* item = ItemFind(context, oldItem);
        if (!item) {
            // A missing old item is logged, but the new one is still announced below.
            Drop(348, "no item", oldItem);
        } else {
            // The item leaves its bag first, so the slot does not keep a pointer to a deleted
            // item. The announcement follows the deletion, when a look-up finds nothing.
            if (item->container)
                InventoryTakeOutItem(item);
            ItemDelete(context, item);
            Post(ITEM_UI_ITEM_DELETED, {oldItem});
        }
    }
    if (newItem)
        Post(ITEM_UI_ITEM_NEW, {newItem});
    return 1;
}

// The fields that messages 349, 350, 352 and 353 share at their start, in record order.
struct CreateFields {
    uint32_t item, fileId, type, byte2, u16, formulaPlusOne, formulaByte, flags, u32;
};

// One statement per field, because each read advances the reader and the order has to be that of
// the record.
CreateFields ReadCreate(Fields& f) {
    CreateFields c;
    c.item = f.U32();
    c.fileId = f.U32();
    c.type = f.U32();
    c.byte2 = f.U32();
    c.u16 = f.U32();
    c.formulaPlusOne = f.U32();
    c.formulaByte = f.U32();
    c.flags = f.U32();
    c.u32 = f.U32();
    return c;
}

struct DetailFields {
    uint32_t value, quantity;
    char16_t name[NAME_UNITS];
    uint32_t count;
    uint32_t codes[CODE_UNITS];
};

// Reads the detail block that ends messages 351, 352 and 353. The reader must stand right at its
// start.
void ReadDetail(Fields& f, DetailFields* d) {
    d->value = f.U32();
    d->quantity = f.U32();
    f.Str(d->name, NAME_UNITS);
    d->count = f.U32();
    // The array takes its full length in the record, so all 64 words are read, not just count of
    // them.
    for (uint32_t& code : d->codes)
        code = f.U32();
    // Keeps a count from the server within the array, as ItemSetDetail is given both.
    if (d->count > CODE_UNITS)
        d->count = CODE_UNITS;
}

// Messages 349, 350, 352 and 353.
int OnCreate(const void* record, void*) {
    Fields f(record);
    const uint32_t id = ByteLoadU32(record);
    const CreateFields c = ReadCreate(f);
    // The four ids combine two choices: 352 and 353 bring the detail along, 350 and 353 replace an
    // existing item instead of updating it.
    const bool detail = id == 352 || id == 353;
    DetailFields d = {};
    if (detail)
        ReadDetail(f, &d);
    // Item 0 names no item: the composites and the equipment take it so.
    if (!c.item || c.item >= ITEM_ID_LIMIT)
        return Drop(id, "item", c.item);
    // The top bit is left out of the test, so 0x80000000 counts as no file just as 0 does.
    if (!(c.fileId & 0x7FFFFFFF)) {
        if (detail)
            LogMsg(LOG_ERROR, "FileId=0, item name=%d. type=%d", (int)d.name[0], (int)c.type);
        else
            LogMsg(LOG_ERROR, "FileId=0, type=%d", (int)c.type);
        return 1;
    }
    ItemCliContext* context = Ctx();
    const bool recreate = id == 350 || id == 353;
    if (recreate) {
        // The old item goes before the new one is created under the same id, and its entries leave
        // the market lists with it. The id is taken from the message, as old no longer exists by
        // then.
        if (CItem* old = ItemFind(context, c.item)) {
            ItemDelete(context, old);
            MarketRemoveItem(context, c.item);
        }
    }
    bool wasPresent = false;
    CItem* item = ItemCreate(context, c.item, c.fileId, c.type, c.byte2, c.u16, c.formulaPlusOne, c.formulaByte,
                             c.flags, c.u32, &wasPresent);
    // Set before the notification below, so listeners see the new data and the new detail
    // together.
    if (detail)
        ItemSetDetail(context, item, d.value, d.quantity, d.name, d.count, d.codes);
    // An item updated in place is announced as changed. After a replacement the old one was
    // deleted, so there is nothing that changed.
    if (wasPresent && !recreate)
        ItemNotifyChanged(item);
    return 1;
}

int OnDetail(const void* record, void*) {
    Fields f(record);
    const uint32_t itemId = f.U32();
    DetailFields d = {};
    // The detail is read before the item is looked up, in the same layout as in the creating
    // messages.
    ReadDetail(f, &d);
    ItemCliContext* context = Ctx();
    CItem* item = ItemFind(context, itemId);
    if (!item)
        return Drop(351, "no item", itemId);
    ItemSetDetail(context, item, d.value, d.quantity, d.name, d.count, d.codes);
    return 1;
}

int OnThreeValues(const void* record, void*) {
    Fields f(record);
    // Messages 354 and 361 have the same layout and differ just in the event they are broadcast
    // as.
    const uint32_t id = ByteLoadU32(record);
    uint32_t payload[5];
    payload[0] = f.U32();
    payload[1] = f.U32();
    f.U32();  // the count: all three slots are passed on
    payload[2] = f.U32();
    payload[3] = f.U32();
    payload[4] = f.U32();
    ItemCliBroadcast(id == 354 ? ITEM_UI_SALVAGE : ITEM_UI_VALUE_361, payload);
    return 1;
}

int OnEmpty(const void* record, void*) {
    switch (ByteLoadU32(record)) {
        case 355:
            ItemCliBroadcast(ITEM_UI_VALUE_355, nullptr);
            break;
        case 356:
            ItemCliBroadcast(ITEM_UI_VALUE_356, nullptr);
            break;
        case 357:
            ItemCliBroadcast(ITEM_UI_VALUE_357, nullptr);
            break;
        case 362:
            ItemCliBroadcast(ITEM_UI_VALUE_362, nullptr);
            break;
        // Of the ids registered for this handler, 363 is the one left. These events carry no
        // payload, so listeners get null instead of five zeros.
        default:
            ItemCliBroadcast(ITEM_UI_VALUE_363, nullptr);
            break;
    }
    return 1;
}

int OnByte(const void* record, void*) {
    Fields f(record);
    const uint32_t id = ByteLoadU32(record);
    // The handler is registered for 358 and 364, so whatever is not 358 is 364.
    Post(id == 358 ? ITEM_UI_VALUE_358 : ITEM_UI_VALUE_364, {f.U32()});
    return 1;
}

int OnAgentEvent(const void* record, void*) {
    Fields f(record);
    const uint32_t value = f.U32();
    AvAgentItemEvent(value, f.U32());
    return 1;
}

int On360(const void* record, void*) {
    Fields f(record);
    const uint32_t a = f.U32();
    Post(ITEM_UI_VALUE_360, {a, f.U32()});
    return 1;
}

#define RECV(n, handler) {r##n, std::size(r##n), handler}

const MsgRecvRow s_recvRows[] = {
    RECV(308, OnAssign),           RECV(309, OnValue1),          RECV(310, OnValue2),
    RECV(311, OnBookPage),         RECV(312, OnQuantity),        RECV(313, OnCustomText),
    RECV(314, OnItemFile),         RECV(315, OnKindValue),       RECV(316, OnIgnore),
    RECV(317, OnItemPlaced),       RECV(318, OnBagCreated),      RECV(319, OnGold),
    RECV(320, OnGold),             RECV(321, OnInventoryRemoved), RECV(322, OnBagCompacted),
    RECV(323, OnInventoryCreated), RECV(324, OnInventoryRemoved), RECV(325, OnBagAttached),
    RECV(326, OnEquipSet),         RECV(327, OnSetSelected),     RECV(328, OnBagResized),
    RECV(330, OnItemMoved),        RECV(331, OnBagSlotsSwapped), RECV(332, OnItemTakenOut),
    RECV(333, OnBagRemoved),       RECV(334, OnGold),            RECV(335, OnGold),
    RECV(336, OnCarried),          RECV(337, OnItemsSwapped),    RECV(338, OnBagItemMoved),
    RECV(339, OnValue3),           RECV(340, OnExtra),           RECV(341, OnExtra),
    RECV(342, OnMarketEntry),      RECV(343, OnMarketPublish),   RECV(344, OnAssignmentEnded),
    RECV(345, OnClassByte),        RECV(346, OnEqualValues),     RECV(347, OnPvpEquipment),
    RECV(348, OnReplaced),         RECV(349, OnCreate),          RECV(350, OnCreate),
    RECV(351, OnDetail),           RECV(352, OnCreate),          RECV(353, OnCreate),
    RECV(354, OnThreeValues),      RECV(355, OnEmpty),           RECV(356, OnEmpty),
    RECV(357, OnEmpty),            RECV(358, OnByte),            RECV(359, OnAgentEvent),
    RECV(360, On360),              RECV(361, OnThreeValues),     RECV(362, OnEmpty),
    RECV(363, OnEmpty),            RECV(364, OnByte),
};
// The ids 308 to 364 are 57, and all but 329 have a row, which leaves 56 = 364 - 308.
static_assert(std::size(s_recvRows) == LAST_ID - FIRST_ID);

#undef RECV

}  // namespace

// The record sizes are computed before the handlers are registered, because Fields needs them as
// soon as the first message arrives.
void ItemCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    // The size is filed under the id in the row's first word, so the order of the table does not
    // matter.
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0] - FIRST_ID] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    // The count test on the receive table relies on exactly one gap inside the range; an unused id
    // at either end would call for a different range.
    static_assert(UNUSED_ID > FIRST_ID && UNUSED_ID < LAST_ID);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, std::size(s_sendRows), s_recvRows,
                       std::size(s_recvRows));
}

// Answers 0 for an id outside the range and for 329. For the others it answers 0 as well until
// ItemCliRegisterMessages has run.
uint32_t ItemCliRecordBytes(uint32_t id) {
    if (id < FIRST_ID || id > LAST_ID || id == UNUSED_ID)
        return 0;
    return s_recordBytes[id - FIRST_ID];
}
