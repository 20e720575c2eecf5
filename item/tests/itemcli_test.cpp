// The item client driven by the server's item messages: inventories, bags,
// gold, sets, visibility, item records and the broadcasts of each change.
#include <cmath>
#include <limits>

#include "composite/composite.h"
#include "item/itemname.h"
#include "item/tests/itemtest.h"
#include "tests/support/testlogsink.h"

namespace {

// Reads the first n words of a payload at 4-byte steps. The payload's size is not looked at, so n
// must be no more than the words the message carries.
Words W(const BroadcastRecorder::Seen& seen, uint32_t n) {
    Words out(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = ByteLoadU32(seen.data.data() + 4 * i);
    return out;
}

// Every broadcast as {id, first n payload words}.
struct Cast {
    uint32_t msg;
    Words words;
    bool operator==(const Cast&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Cast& c) {
    os << std::hex << c.msg << std::dec << "{";
    for (uint32_t w : c.words)
        os << w << ",";
    return os << "}";
}

// How many leading words of a broadcast the tests compare. A message without a case here is
// compared by its first word alone, so a new message with a longer payload needs a case or its
// other words go unchecked; too high a count makes W read past the payload.
uint32_t PayloadWords(uint32_t msg) {
    switch (msg) {
        case ITEM_UI_ITEM_ADDED:
        case ITEM_UI_ITEM_EQUIPPED:
        case ITEM_UI_ITEM_REMOVED:
            return 4;
        case ITEM_UI_BAG_ADDED:
        case ITEM_UI_BAG_SWAPPED:
        case ITEM_UI_BAG_RESIZED:
        case ITEM_UI_SET_MASK:
        case ITEM_UI_ITEM_UNEQUIPPED:
            return 3;
        case ITEM_UI_BAG_COMPACTED:
        case ITEM_UI_BAG_REMOVED:
        case ITEM_UI_SET_SELECTED:
        case ITEM_UI_SET_CHANGED:
        case ITEM_UI_GOLD:
        case ITEM_UI_STORAGE_GOLD:
        case ITEM_UI_VALUE_315:
        case ITEM_UI_VALUE_310:
        case ITEM_UI_VALUE_360:
            return 2;
        case ITEM_UI_SALVAGE:
        case ITEM_UI_VALUE_361:
            return 5;
        case ITEM_UI_VALUE_339:
            return 3;
        default:
            return 1;
    }
}

class ItemCli : public ItemTest {
protected:
    // Turns the recorded broadcasts, in the order the recorder holds them, into comparable values.
    // An empty payload becomes an empty word list, since W would otherwise read at least one word
    // from it.
    std::vector<Cast> Casts() const {
        std::vector<Cast> out;
        for (const auto& seen : m_ui->All())
            out.push_back({seen.msg, seen.data.empty() ? Words{} : W(seen, PayloadWords(seen.msg))});
        return out;
    }
    // One id per slot of the bag in that bag slot, 0 where the slot is empty, so the length of the
    // result is also the bag's size.
    static Words Items(uint32_t bagSlot) {
        std::vector<uint32_t> ids;
        ItemCliEnumBagItems(bagSlot, &ids);
        return ids;
    }
};

// Pins what PlayerScript sets up, which many later tests build on: inventory 1 with bag 100 in bag
// slot 0, formed by bag item 10 and holding item 11 in slot 0; equipment bag 200 with items 12 and
// 13 in slots 0 and 1; and 500 gold.
TEST_F(ItemCli, PlayerScriptBuildsBagsEquipmentSetsAndGold) {
    PlayerScript();
    EXPECT_EQ(ItemCliGetInventory(), 1u);
    EXPECT_EQ(Items(0), (Words{11, 0, 0, 0, 0}));
    EXPECT_EQ(ItemCliGetBagItemId(0), 10u);
    EXPECT_EQ(ItemCliGetBagItemCount(0), 1u);
    EXPECT_EQ(ItemCliGetGold(), 500u);
    uint32_t visible = 9;
    EXPECT_EQ(ItemCliGetEquipSlotItem(1, 0, &visible), 12u);
    EXPECT_EQ(visible, 1u);
    EXPECT_EQ(ItemCliGetEquipSlotItem(1, 1, &visible), 13u);
    EXPECT_EQ(visible, 1u);
    uint32_t first = 0, second = 0;
    ItemCliGetEquipSetItems(0, &first, &second);
    EXPECT_EQ(first, 12u);
    EXPECT_EQ(second, 13u);
    EXPECT_EQ(ItemCliGetEquipSetMask(12), 1u);
    EXPECT_EQ(ItemCliGetSlot(12), 0u);
    // Item 11 lies in an ordinary bag, and ITEM_EQUIP_SLOTS, one past the last slot, is the answer
    // for an item that is not worn.
    EXPECT_EQ(ItemCliGetSlot(11), ITEM_EQUIP_SLOTS);
    EXPECT_EQ(ItemCliGetContainerSlot(11), 0u);
    EXPECT_EQ(ItemCliGetOwner(11), 1u);
    EXPECT_EQ(ItemCliGetOwner(10), 1u);
    uint32_t bagSlot = 0, count = 0;
    ItemCliGetBagInfo(10, &bagSlot, &count);
    EXPECT_EQ(bagSlot, 0u);
    EXPECT_EQ(count, 1u);
    uint32_t ids[8];
    // Must be an ASSERT: ids is uninitialised, and the next line reads three of its entries, which
    // are filled only if the count is 3.
    ASSERT_EQ(ItemCliEnumItems(1, 8, ids), 3u);
    EXPECT_EQ(Words(ids, ids + 3), (Words{11, 12, 13}));
    EXPECT_EQ(ItemCliFindItemByValue(7, 0), 11u);
    EXPECT_EQ(ItemCliFindItemByValue(7, 11), 0u);
}

// Item 13 goes on before item 12 so that slot 1 is seen first visible, then hidden once the first
// item arrives. The whole list is compared, so a broadcast too many fails as much as a missing
// one.
TEST_F(ItemCli, BroadcastsFollowTheirOrder) {
    Inventory(1);
    CreateLow(10, ITEM_TYPE_BAG);
    Create({.id = 11, .type = 9});
    Create({.id = 12, .type = 2, .flags = ITEM_FLAG_HIDES_SECOND});
    Create({.id = 13, .type = 12});
    Place(1, 11, 100, 0);  // no bag yet: dropped
    m_ui->Clear();
    Bag(1, ITEM_BAG_TYPE_BASIC, 0, 100, 5, 10);
    Bag(1, ITEM_BAG_TYPE_EQUIP, 0, 200, ITEM_EQUIP_SLOTS);
    Place(1, 11, 100, 3);
    Place(1, 13, 200, 1);
    Place(1, 12, 200, 0);
    Deliver(Rec(336).U(1).U(11));
    Deliver(Rec(319).U(1).U(50));
    // Gold broadcasts carry the resulting total, not the change: 50 after 319, then 50 - 20 = 30
    // after 334. Message 320 feeds the storage gold, which has its own broadcast.
    Deliver(Rec(334).U(1).U(20));
    Deliver(Rec(320).U(1).U(9));
    // Two bags are made but there is one BAG_ADDED: the equipment bag comes without an
    // announcement. Placing into it posts ITEM_EQUIPPED, placing into the basic bag ITEM_ADDED.
    const std::vector<Cast> want = {
        {ITEM_UI_BAG_ADDED, {1, 0, 10}},
        {ITEM_UI_ITEM_ADDED, {1, 11, 0, 3}},
        // Slot 1 alone: visible; its hand refresh finds slot 0 empty.
        {ITEM_UI_ITEM_EQUIPPED, {1, 13, 1, 1}},
        {ITEM_UI_SET_MASK, {1, 13, 1}},
        {ITEM_UI_SET_CHANGED, {1, 0}},
        // Slot 0 hides slot 1 now: the refresh of hand 1 says so.
        {ITEM_UI_ITEM_EQUIPPED, {1, 12, 0, 1}},
        {ITEM_UI_ITEM_EQUIPPED, {1, 13, 1, 0}},
        {ITEM_UI_SET_MASK, {1, 12, 1}},
        {ITEM_UI_SET_CHANGED, {1, 0}},
        // A carried item hides both hands.
        {ITEM_UI_ITEM_EQUIPPED, {1, 12, 0, 0}},
        {ITEM_UI_ITEM_EQUIPPED, {1, 13, 1, 0}},
        {ITEM_UI_GOLD, {1, 50}},
        {ITEM_UI_GOLD, {1, 30}},
        {ITEM_UI_STORAGE_GOLD, {1, 9}},
    };
    EXPECT_EQ(Casts(), want);
    uint32_t first = 0, second = 0;
    ItemCliGetEquipSetItems(0, &first, &second);
    EXPECT_EQ(first, 12u);
    EXPECT_EQ(second, 0u) << "the first item hides the second";
}

// The equipment bag sits in no bag slot, so ITEM_REMOVED carries ITEM_BAG_SLOTS where a basic
// bag's slot would stand, then the item's slot 1. After that the other hand is refreshed, and the
// set mask of item 13 drops to 0 because the current set 0 loses it.
TEST_F(ItemCli, UnequipPostsUnequippedThenRemovedWithSlot21) {
    PlayerScript();
    m_ui->Clear();
    Deliver(Rec(332).U(1).U(13));
    const std::vector<Cast> want = {
        {ITEM_UI_ITEM_UNEQUIPPED, {1, 13, 1}},
        {ITEM_UI_ITEM_REMOVED, {1, 13, ITEM_BAG_SLOTS, 1}},
        {ITEM_UI_ITEM_EQUIPPED, {1, 12, 0, 1}},
        {ITEM_UI_SET_MASK, {1, 13, 0}},
        {ITEM_UI_SET_CHANGED, {1, 0}},
    };
    EXPECT_EQ(Casts(), want);
    EXPECT_FALSE(ItemCliIsInInventory(13));
}

TEST_F(ItemCli, SetsSelectAndLeaveWithStorage) {
    PlayerScript();
    Inventory(2, 1);
    m_ui->Clear();
    Deliver(Rec(327).U(1).U(0));  // already current
    Deliver(Rec(327).U(2).U(3));  // not local
    EXPECT_TRUE(m_ui->All().empty());
    Deliver(Rec(327).U(1).U(2));
    EXPECT_EQ(ItemCliGetEquipSet(), 2u);
    Deliver(Rec(326).U(1).U(2).U(12).U(999999));  // an id out of the table is none
    uint32_t first = 0, second = 0;
    ItemCliGetEquipSetItems(2, &first, &second);
    EXPECT_EQ(first, 12u);
    EXPECT_EQ(second, 0u);
    // Bits 0 and 2: item 12 is still in set 0 from the player's equipment and now also in set 2
    // from message 326.
    EXPECT_EQ(ItemCliGetEquipSetMask(12), 0b101u);
    // A storage bag takes the weapon: it leaves every set.
    Bag(1, ITEM_BAG_TYPE_STORAGE, 8, 300, 4);
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
    // Item 12 moves from the equipment bag to slot 2 of storage bag 300. Both its sets lose it,
    // while item 13 stays as the second item of set 0.
    Deliver(Rec(330).U(1).U(12).U(300).U(2));
    EXPECT_EQ(ItemCliGetEquipSetMask(12), 0u);
    ItemCliGetEquipSetItems(0, &first, &second);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 13u);
    Deliver(Rec(333).U(1).U(300));
    EXPECT_EQ(ItemCliGetStorageBagCount(), 0u);
}

TEST_F(ItemCli, BagSlotsSwapCompactResize) {
    PlayerScript();
    Create({.id = 14, .type = 9});
    Place(1, 14, 100, 4);
    m_ui->Clear();
    // Compacting closes the gaps and keeps the order: item 14 slides from slot 4 to slot 1 behind
    // item 11. A single BAG_COMPACTED stands for the moves, with no broadcast per item.
    Deliver(Rec(322).U(1).U(100));
    EXPECT_EQ(Items(0), (Words{11, 14, 0, 0, 0}));
    EXPECT_EQ(ItemCliGetSlotInBag(14), 1u);
    // Bag slot 3 is empty, so the swap amounts to a move. The contents travel with the bag, which
    // is why item 14 reports container slot 3 afterwards.
    Deliver(Rec(331).U(1).U(0).U(3));
    EXPECT_EQ(ItemCliGetBagId(3), 100u);
    EXPECT_EQ(ItemCliGetBagId(0), 0u);
    EXPECT_EQ(ItemCliGetContainerSlot(14), 3u);
    Deliver(Rec(328).U(1).U(100).U(7));
    EXPECT_EQ(Items(3), (Words{11, 14, 0, 0, 0, 0, 0}));
    const std::vector<Cast> want = {
        {ITEM_UI_BAG_COMPACTED, {1, 0}},
        {ITEM_UI_BAG_SWAPPED, {1, 0, 3}},
        {ITEM_UI_BAG_RESIZED, {1, 3, 7}},
    };
    EXPECT_EQ(Casts(), want);
}

// A shrinking bag takes the items of its cut slots out.
TEST_F(ItemCli, ShrinkingABagTakesItsCutItemsOut) {
    PlayerScript();
    Create({.id = 14, .type = 9});
    Place(1, 14, 100, 4);
    m_ui->Clear();
    // Cutting the bag from 5 slots to 2 drops slots 2 to 4, and item 14 lay in slot 4. Its removal
    // is posted before the resize, so a listener hears of slot 4 before it learns of the smaller
    // size.
    Deliver(Rec(328).U(1).U(100).U(2));
    EXPECT_EQ(Items(0), (Words{11, 0}));
    EXPECT_EQ(ItemCliGetBagItemCount(0), 1u);
    EXPECT_FALSE(ItemCliIsInInventory(14));
    EXPECT_EQ(ItemCliGetOwner(14), 0u);
    const std::vector<Cast> want = {
        {ITEM_UI_ITEM_REMOVED, {1, 14, 0, 4}},
        {ITEM_UI_BAG_RESIZED, {1, 0, 2}},
    };
    EXPECT_EQ(Casts(), want);
    // The item is free to go elsewhere, and the bag can grow again.
    Deliver(Rec(328).U(1).U(100).U(5));
    Place(1, 14, 100, 4);
    EXPECT_EQ(Items(0), (Words{11, 0, 0, 0, 14}));
}

// Replacing or deleting a bag leaves no item pointing at it.
TEST_F(ItemCli, ReplacedBagsLeaveNoItemOnFreedMemory) {
    PlayerScript();
    Bag(1, ITEM_BAG_TYPE_BASIC, 0, 100, 5, 10);  // same id, same slot
    EXPECT_FALSE(ItemCliIsInInventory(11));
    EXPECT_EQ(ItemCliGetOwner(11), 0u);
    EXPECT_EQ(Items(0), (Words{0, 0, 0, 0, 0}));
    // Message 330 also takes an item that lies in no bag, and here puts item 11 into slot 2 of the
    // new bag.
    Deliver(Rec(330).U(1).U(11).U(100).U(2));
    EXPECT_EQ(Items(0), (Words{0, 0, 11, 0, 0}));
    // The bag item attached anew (325) replaces bag 100 again.
    Deliver(Rec(325).U(1).U(0).U(100).U(3).U(10));
    EXPECT_FALSE(ItemCliIsInInventory(11));
    Deliver(Rec(332).U(1).U(11));  // in no bag now: dropped
    EXPECT_EQ(LoggedContaining("Item message 332 dropped"), 1);
    Deliver(Rec(348).U(0).U(10));  // the bag item goes
    EXPECT_EQ(ItemCliGetBagItemId(0), 0u);
    // The bag outlives the item that formed it: only the link to item 10 is gone, the 3 slots
    // stay.
    EXPECT_EQ(ItemCliGetBagSize(0), 3u);
}

TEST_F(ItemCli, DestroyingAnInventoryReleasesItsEquipmentBag) {
    PlayerScript();
    // Message 321 ends the inventory together with its bags, while the item records stay and only
    // lose their container.
    Deliver(Rec(321).U(1));
    EXPECT_FALSE(ItemCliHasInventory());
    EXPECT_EQ(ItemCliGetOwner(12), 0u);
    EXPECT_FALSE(ItemCliIsInInventory(11));
    // The equipment bag went with it: its items are in no bag.
    EXPECT_EQ(BagFind(Ctx(), 200), nullptr);
    EXPECT_EQ(Find(12)->container, nullptr);
    Create({.id = 14, .type = 4});
    Place(1, 14, 200, 4);
    EXPECT_EQ(LoggedContaining("Item message 317 dropped: no bag 200"), 1);
    // A new inventory of that agent starts empty, and its new equipment bag
    // takes the items of the old one.
    Inventory(1);
    EXPECT_EQ(ItemCliGetGold(), 0u);
    EXPECT_EQ(ItemCliGetEquipSlotItem(1, 0, nullptr), 0u);
    Bag(1, ITEM_BAG_TYPE_EQUIP, 0, 201, ITEM_EQUIP_SLOTS);
    Place(1, 12, 201, 0);
    Place(1, 13, 201, 1);
    // A container pointer left over from the old equipment bag would have these placements refused
    // with this log line.
    EXPECT_EQ(LoggedContaining("already in a bag"), 0);
    EXPECT_EQ(ItemCliGetEquipSlotItem(1, 0, nullptr), 12u);
    EXPECT_EQ(ItemCliGetEquipSlotItem(1, 1, nullptr), 13u);
    EXPECT_EQ(ItemCliGetOwner(13), 1u);
}

// Bags no inventory holds come from creations for no bag slot, detaching
// (333) and a bag item moved into another bag (338). Past their bound each
// new one is dropped; held bags and lookups by id are untouched.
TEST_F(ItemCli, BagsNoInventoryHoldsAreBounded) {
    struct Case {
        const char* what;
        std::function<void(uint32_t)> loosen;  // makes one loose bag of id 1000 + i
    };
    const std::vector<Case> cases = {
        {"created for no slot", [](uint32_t i) { Bag(1, ITEM_BAG_TYPE_NEW, 0, 1000 + i, 2); }},
        {"detached",
         [](uint32_t i) {
             // The detach frees bag slot 2 again, so each round can attach its next bag there.
             Bag(1, ITEM_BAG_TYPE_BASIC, 2, 1000 + i, 2);
             Deliver(Rec(333).U(1).U(1000 + i));
         }},
        {"moved into another bag",
         [](uint32_t i) {
             CreateLow(5000 + i, ITEM_TYPE_BAG);
             // Message 325 forms bag 1000 + i from the bag item in bag slot 3. Message 338 then
             // moves that item into slot 4 of bag 100, which leaves the bag it formed in no
             // inventory. Message 332 takes the item out again so that slot 4 is empty for the
             // next round.
             Deliver(Rec(325).U(1).U(3).U(1000 + i).U(2).U(5000 + i));
             Deliver(Rec(338).U(1).U(5000 + i).U(100).U(4));
             Deliver(Rec(332).U(1).U(5000 + i));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, since its loose bags would count towards the bound of
        // this one.
        InventoryResetAll(Ctx());
        PlayerScript();
        LogCaptureAllClear();
        const uint32_t extra = 5;
        // The first ITEM_LOOSE_BAGS_MAX rounds fill the bound and the last 5 are dropped, so ids
        // from 1000 + ITEM_LOOSE_BAGS_MAX on must not exist.
        for (uint32_t i = 0; i < ITEM_LOOSE_BAGS_MAX + extra; ++i)
            c.loosen(i);
        uint32_t live = 0;
        // Counts the real entries as a cross-check of the looseBags counter; null entries are left
        // out, so the array's size would not do.
        for (const CBag* bag : Ctx()->bagArray)
            live += bag != nullptr;
        EXPECT_EQ(Ctx()->looseBags, ITEM_LOOSE_BAGS_MAX);
        EXPECT_EQ(live, ITEM_LOOSE_BAGS_MAX + 2) << "the two bags of the player's inventory and the loose ones";
        EXPECT_EQ(LoggedContaining("bags in no inventory"), (int)extra);
        EXPECT_NE(BagFind(Ctx(), 1000), nullptr);
        EXPECT_NE(BagFind(Ctx(), 1000 + ITEM_LOOSE_BAGS_MAX - 1), nullptr);
        EXPECT_EQ(BagFind(Ctx(), 1000 + ITEM_LOOSE_BAGS_MAX), nullptr);
        // The player's bags still work.
        Create({.id = 14, .type = 9});
        Place(1, 14, 100, 1);
        EXPECT_TRUE(ItemCliIsInInventory(14));
        // A replaced loose bag leaves room for another.
        Bag(1, ITEM_BAG_TYPE_BASIC, 1, 1000, 2);
        EXPECT_EQ(Ctx()->looseBags, ITEM_LOOSE_BAGS_MAX - 1);
    }
}

TEST_F(ItemCli, DetachedBagKeepsItsItemsOutOfTheInventory) {
    PlayerScript();
    m_ui->Clear();
    // Message 333 takes the bag off the inventory but leaves item 11 inside it. For a listener the
    // item is gone all the same, so its ITEM_REMOVED comes first and BAG_REMOVED after it.
    Deliver(Rec(333).U(1).U(100));
    EXPECT_EQ(ItemCliGetBagSize(0), 0u);
    EXPECT_FALSE(ItemCliIsInInventory(11));
    const std::vector<Cast> want = {
        {ITEM_UI_ITEM_REMOVED, {1, 11, 0, 0}},
        {ITEM_UI_BAG_REMOVED, {1, 0}},
    };
    EXPECT_EQ(Casts(), want);
    uint32_t bagSlot = 0, count = 0;
    ItemCliGetBagInfo(10, &bagSlot, &count);
    EXPECT_EQ(bagSlot, ITEM_BAG_SLOTS) << "the bag item forgot its bag";
    // Its items can still move on.
    Bag(1, ITEM_BAG_TYPE_BASIC, 1, 101, 2);
    Deliver(Rec(330).U(1).U(11).U(101).U(1));
    EXPECT_EQ(Items(1), (Words{0, 11}));
}

// A swap would put bag item 10 into its own bag 100, as 317 and 330 would.
TEST_F(ItemCli, SwapCannotPutABagItemIntoItsOwnBag) {
    PlayerScript();
    // Bag item 10 needs a slot of its own before it can be swapped at all, as a swap with an item
    // in no bag is refused for that reason instead.
    Place(1, 10, 200, 4);
    // Both orders are tried because either id may be the one headed for bag 100, where item 11
    // lies.
    for (const Words& ids : {Words{10, 11}, Words{11, 10}}) {
        const std::string before = Snapshot();
        LogCaptureAllClear();
        Deliver(Rec(337).U(1).U(ids[0]).U(ids[1]));
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(LoggedContaining("Item message 337 dropped: bag item into its own bag 10"), 1);
    }
    EXPECT_EQ(Find(10)->container, BagFind(Ctx(), 200));
}

// Items left in a bag taken out of the inventory: a swap is refused, and
// an item recreated there stays held by the bag until it is deleted.
TEST_F(ItemCli, ItemsOfADetachedBagStayConsistent) {
    PlayerScript();
    Create({.id = 14, .type = 9});
    Place(1, 14, 100, 1);
    Deliver(Rec(333).U(1).U(100));
    LogCaptureAllClear();
    Deliver(Rec(337).U(1).U(11).U(12));
    EXPECT_EQ(LoggedContaining("Item message 337 dropped: item in no inventory 11"), 1);
    EXPECT_EQ(ItemCliGetEquipSlotItem(1, 0, nullptr), 12u);
    CBag* bag = BagFind(Ctx(), 100);
    ASSERT_TRUE(bag);
    // Both ways of creating an item, 349 without detail and 352 with it, must keep the existing
    // link between item 11 and slot 0, or bag and item would disagree.
    for (uint32_t id : {349u, 352u}) {
        SCOPED_TRACE(id);
        if (id == 349)
            CreateLow(11, 9);
        else
            Create({.id = 11, .type = 9});
        EXPECT_EQ(Find(11)->container, bag);
        EXPECT_EQ(Find(11)->slot, 0u);
    }
    Deliver(Rec(348).U(0).U(11));
    EXPECT_EQ(bag->GetItem(0), nullptr) << "the deleted item left its bag";
    EXPECT_EQ(bag->itemCount, 1u);
    // Compacting works on a detached bag too: item 14 moves from slot 1 into the slot item 11
    // left.
    Deliver(Rec(322).U(1).U(100));
    EXPECT_EQ(bag->GetItem(0), Find(14));
    Bag(1, ITEM_BAG_TYPE_BASIC, 0, 100, 5, 10);
    // Creating bag 100 anew replaces the detached one, so item 14 must no longer point at it.
    EXPECT_EQ(Find(14)->container, nullptr);
}

TEST_F(ItemCli, BagItemMovesIntoAnotherBag) {
    PlayerScript();
    Bag(1, ITEM_BAG_TYPE_BASIC, 1, 101, 2);
    // Bag item 10 goes into bag 101, so bag 100, which it formed, leaves bag slot 0.
    Deliver(Rec(338).U(1).U(10).U(101).U(0));
    EXPECT_EQ(ItemCliGetBagId(0), 0u);
    EXPECT_EQ(Items(1), (Words{10, 0}));
    uint32_t bagSlot = 0, count = 0;
    ItemCliGetBagInfo(10, &bagSlot, &count);
    EXPECT_EQ(bagSlot, ITEM_BAG_SLOTS);
    // Deleting the old bag's former item touches no freed bag.
    Deliver(Rec(348).U(0).U(10));
    EXPECT_EQ(Items(1), (Words{0, 0}));
}

TEST_F(ItemCli, SwapItemsAcrossBags) {
    PlayerScript();
    Create({.id = 14, .type = 2});
    Place(1, 14, 100, 2);
    // Item 14 from slot 2 of bag 100 and item 12 from equipment slot 0 trade places. The current
    // set follows the equipment bag, so its first item becomes 14 without a set message.
    Deliver(Rec(337).U(1).U(14).U(12));
    EXPECT_EQ(ItemCliGetEquipSlotItem(1, 0, nullptr), 14u);
    EXPECT_EQ(Items(0), (Words{11, 0, 12, 0, 0}));
    uint32_t first = 0, second = 0;
    ItemCliGetEquipSetItems(0, &first, &second);
    EXPECT_EQ(first, 14u);
}

TEST_F(ItemCli, RecreatingAnItemKeepsItsBagAndExtra) {
    PlayerScript();
    Deliver(Rec(340).U(11).U(77));
    Deliver(Rec(345).U(11).U(3));
    m_ui->Clear();
    // Message 352 for an id that exists renews the record but keeps its bag and the value message
    // 340 stored; the rarity reads as none afterwards. One ITEM_CHANGED tells listeners.
    Create({.id = 11, .type = 9, .quantity = 4}, 352);
    EXPECT_TRUE(ItemCliIsInInventory(11));
    EXPECT_EQ(Find(11)->extra, 77u);
    EXPECT_EQ(ItemCliGetRarity(11), ITEM_CLASS_NONE);
    EXPECT_EQ(ItemCliGetQuantity(11), 4u);
    EXPECT_EQ(m_ui->Count(ITEM_UI_ITEM_CHANGED), 1u);
    // 353 deletes first: the new item lies in no bag and nothing is announced.
    m_ui->Clear();
    Create({.id = 11, .type = 9}, 353);
    EXPECT_FALSE(ItemCliIsInInventory(11));
    EXPECT_EQ(Find(11)->extra, 0u);
    EXPECT_EQ(m_ui->Count(ITEM_UI_ITEM_CHANGED), 0u);
    EXPECT_EQ(Items(0), (Words{0, 0, 0, 0, 0}));
}

TEST_F(ItemCli, DetailCodesAndQueries) {
    // A code word holds its id from bit 20 up, one argument from bit 8 and another in the low
    // byte: 587 with argument 5 is what the dye query reads as 5.
    const uint32_t dye = (587u << 20) | (5u << 8);
    const uint32_t element = (592u << 20) | (7u << 8);
    const uint32_t second587 = (587u << 20) | (9u << 8);
    Create({.id = 20, .type = 8, .codes = {dye, element, second587, (603u << 20) | (2u << 8)}});
    EXPECT_EQ(ItemCliGetDyeColor(20), 5u) << "the first word of an id wins";
    EXPECT_EQ(ItemCliGetElement(20), 7u);
    EXPECT_EQ(ItemCliGetInteraction(20), 2u);
    EXPECT_EQ(ItemCliGetAttribute(20), 10u);
    EXPECT_EQ(Find(20)->codes.size(), 5u);
    // An empty list holds only the terminator; a terminator ends the list.
    Create({.id = 21, .type = 9});
    EXPECT_EQ(Find(21)->codes, (Words{ITEM_CODE_TERMINATOR}));
    Create({.id = 22, .type = 9, .codes = {dye, ITEM_CODE_TERMINATOR, element}});
    // The terminator inside the list cuts off the element code behind it, and no second one is
    // added.
    EXPECT_EQ(Find(22)->codes, (Words{dye, ITEM_CODE_TERMINATOR}));
    EXPECT_EQ(ItemCliGetElement(22), ITEM_ELEMENTS);
    // Arguments and values past their tables read as none.
    Create({.id = 23, .type = 5, .codes = {(587u << 20) | (14u << 8), (592u << 20) | (41u << 8), (647u << 20) | 33u}});
    // Each value lies one past its table: colour 14, element 41 and book 33. The record after this
    // one holds the last good element, 40, and book, 32, plus 1023, the largest argument ten bits
    // can hold.
    EXPECT_EQ(ItemCliGetDyeColor(23), ITEM_COLORS);
    EXPECT_EQ(ItemCliGetElement(23), ITEM_ELEMENTS);
    EXPECT_EQ(ItemCliGetBook(23), ITEM_BOOK_NONE);
    Create({.id = 23, .type = 5, .codes = {(587u << 20) | (1023u << 8), (592u << 20) | (40u << 8), (647u << 20) | 32u}});
    EXPECT_EQ(ItemCliGetDyeColor(23), ITEM_COLORS);
    EXPECT_EQ(ItemCliGetElement(23), 40u);
    EXPECT_EQ(ItemCliGetBook(23), 32u);
    // The data record is the item's own.
    const ItemData* data = ItemCliGetData(21);
    Deliver(Rec(349).U(21).U(0x2222).U(4).U(1).U(2).U(3).U(4).U(0).U(5));
    EXPECT_EQ(data->fileId, 0x2222u);
    // The composites read the leading fields (tint and dye from the second
    // byte and the short); an item the client does not hold is none.
    CompositeItemData composite{};
    ASSERT_TRUE(ItemCliGetCompositeData(21, &composite));
    EXPECT_EQ(composite.fileId, 0x2222u);
    EXPECT_EQ(composite.type, 4u);
    EXPECT_EQ(composite.tint, 1u);
    EXPECT_EQ(composite.dye, 2u);
    EXPECT_EQ(composite.extra, 5u);
    EXPECT_EQ(composite.flags, 0u);
    EXPECT_FALSE(ItemCliGetCompositeData(99, &composite));
    EXPECT_FALSE(ItemCliGetCompositeData(0, &composite));
    // The message sends the formula plus one, so its 3 reads back as 2; the 4 behind it is the
    // formula byte.
    EXPECT_EQ(ItemCliGetFormula(21), 2u);
    EXPECT_EQ(ItemCliGetFormulaByte(21), 4u);
    // A formula past the table reads as none; the last one is kept.
    struct FormulaCase {
        uint32_t plusOne, formula, byte;
    };
    // ITEM_FORMULAS as sent means the last index, ITEM_FORMULAS - 1, and keeps its byte 4. One
    // more is past the table and reads as ITEM_FORMULAS with byte 0, as does 0xFFFF.
    for (const FormulaCase& c : {FormulaCase{ITEM_FORMULAS, ITEM_FORMULAS - 1, 4}, FormulaCase{ITEM_FORMULAS + 1, ITEM_FORMULAS, 0},
                                 FormulaCase{0xFFFF, ITEM_FORMULAS, 0}}) {
        SCOPED_TRACE(c.plusOne);
        Deliver(Rec(349).U(21).U(0x2222).U(4).U(1).U(2).U(c.plusOne).U(4).U(0).U(5));
        EXPECT_EQ(ItemCliGetFormula(21), c.formula);
        EXPECT_EQ(ItemCliGetFormulaByte(21), c.byte);
    }
    uint32_t value = 1;
    EXPECT_FALSE(ItemCliGetValue(21, &value)) << "low detail again";
    EXPECT_EQ(value, 0u);
    // Neither value: the program asks no name of an item without detail.
    EXPECT_FALSE(ItemCliGetFlaggedValue(21, &value));
}

TEST_F(ItemCli, NamesComeFromTheComposer) {
    Create({.id = 30, .type = 9, .name = std::u16string(1, (char16_t)0x100) + u"\x8101" + u"\x0100"});
    const CItem* item = Find(30);
    ASSERT_TRUE(item->IsDetailHigh());
    ItemNameTexts texts;
    ItemNameCompose(item->baseName.c_str(), 1, 9, 0, 255, 0, 0, 0, 0, item->codes.data(), &texts);
    // The composer's results lie in temporary text buffers, so both sides are copied into strings
    // to compare their content; comparing the pointers would compare addresses.
    EXPECT_EQ(std::u16string(ItemCliGetDisplayName(30, 3, 0)), std::u16string(texts.name));
    // 312 changes the quantity: the full name follows, the short name stays.
    const std::u16string shortBefore = item->shortName;
    Deliver(Rec(312).U(30).U(5));
    ItemNameCompose(item->baseName.c_str(), 5, 9, 0, 255, 0, 0, 0, 0, item->codes.data(), &texts);
    EXPECT_EQ(item->fullName, std::u16string(texts.name));
    EXPECT_EQ(item->shortName, shortBefore);
    // The custom text joins the name.
    Deliver(Rec(313).U(30).Str(u"Mine", 32));
    EXPECT_TRUE(ItemCliIsCustomized(30));
    EXPECT_FALSE(ItemCliCanCustomize(30));
    const std::u16string name = ItemCliGetName(30, 0x4, 0);
    EXPECT_NE(name.find(u"Mine"), std::u16string::npos);
}

// 348: the replacement rules.
TEST_F(ItemCli, ReplaceOrDelete) {
    struct Case {
        uint32_t newItem, oldItem;
        std::vector<uint32_t> casts;
        bool oldGone;
    };
    const Case cases[] = {
        {11, 11, {ITEM_UI_ITEM_SAME}, false},
        {0, 11, {ITEM_UI_ITEM_REMOVED, ITEM_UI_ITEM_DELETED}, true},
        {40, 11, {ITEM_UI_ITEM_REMOVED, ITEM_UI_ITEM_DELETED, ITEM_UI_ITEM_NEW}, true},
        {40, 0, {ITEM_UI_ITEM_NEW}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.newItem << "/" << c.oldItem);
        // The framework calls SetUp once per test, so the fixture is rebuilt by hand to give each
        // row a fresh client.
        TearDown();
        SetUp();
        PlayerScript();
        m_ui->Clear();
        // The first word is the new item, the second the old one. Equal ids only report ITEM_SAME;
        // an old id with new id 0 is removed from its bag, then deleted; with two different ids
        // ITEM_NEW follows last; an old id of 0 deletes nothing.
        Deliver(Rec(348).U(c.newItem).U(c.oldItem));
        EXPECT_EQ(m_ui->Ids(), c.casts);
        EXPECT_EQ(ItemCliValidate(11), c.oldGone ? 0u : 1u);
        EXPECT_EQ(ItemCliGetBagItemCount(0), c.oldGone ? 0u : 1u);
    }
}

TEST_F(ItemCli, PlainBroadcastMessages) {
    struct Case {
        Rec rec;
        uint32_t msg;  // 0: nothing
        Words words;
    };
    // Rows with message 0 show the conditions: 315 posts for a first word of 3 and not for 2, and
    // replaces it by 0 in the broadcast; 346 posts when both words are equal and not 0. Message
    // 354 with an array of one pads the payload to {1, 2, 3, 0, 0}.
    const Case cases[] = {
        {Rec(309).U(4), ITEM_UI_VALUE_309, {4}},
        {Rec(310).U(4).U(5), ITEM_UI_VALUE_310, {4, 5}},
        {Rec(315).U(3).U(8), ITEM_UI_VALUE_315, {0, 8}},
        {Rec(315).U(2).U(8), 0, {}},
        {Rec(339).U(1).U(2).U(3), ITEM_UI_VALUE_339, {1, 2, 3}},
        {Rec(346).U(6).U(6), ITEM_UI_VALUE_346, {6}},
        {Rec(346).U(6).U(7), 0, {}},
        {Rec(346).U(0).U(0), 0, {}},
        {Rec(354).U(1).U(2).Array({3}, 3), ITEM_UI_SALVAGE, {1, 2, 3, 0, 0}},
        {Rec(361).U(1).U(2).Array({3, 4, 5}, 3), ITEM_UI_VALUE_361, {1, 2, 3, 4, 5}},
        {Rec(358).U(9), ITEM_UI_VALUE_358, {9}},
        {Rec(360).U(9).U(10), ITEM_UI_VALUE_360, {9, 10}},
        {Rec(364).U(9), ITEM_UI_VALUE_364, {9}},
        {Rec(316).U(1).U(2).U(3), 0, {}},
    };
    for (const Case& c : cases) {
        m_ui->Clear();
        EXPECT_EQ(Deliver(c.rec), 1);
        if (!c.msg) {
            EXPECT_TRUE(m_ui->All().empty());
            continue;
        }
        ASSERT_EQ(m_ui->All().size(), 1u) << std::hex << c.msg;
        EXPECT_EQ(m_ui->All()[0].msg, c.msg);
        // The row's own word count decides how much is read, not PayloadWords.
        EXPECT_EQ(W(m_ui->All()[0], (uint32_t)c.words.size()), c.words);
    }
    for (uint32_t id : {355u, 356u, 357u, 362u, 363u}) {
        m_ui->Clear();
        Deliver(Rec(id));
        EXPECT_EQ(m_ui->Count(id == 355   ? ITEM_UI_VALUE_355
                              : id == 356 ? ITEM_UI_VALUE_356
                              : id == 357 ? ITEM_UI_VALUE_357
                              : id == 362 ? ITEM_UI_VALUE_362
                                          : ITEM_UI_VALUE_363),
                  1u);
    }
    Deliver(Rec(359).U(5).U(6));
    // Message 359 goes to the agent side instead of the UI, with its words in reverse: sent as 5,
    // 6 and recorded as 6, 5.
    EXPECT_EQ(AvItemFakeGet().calls.back(), (AvItemFakeRecord{AV_AGENT_ITEM_EVENT, 6, 5}));
}

TEST_F(ItemCli, PvpEquipmentArrivesOnlyAfterItsRecordExists) {
    PlayerScript();
    Rec rec(347);
    rec.U(1).U(2);
    // An entry is seven words: equipment slot, item, unlock count, three unlocks, colour. Entry 0
    // claims 9 unlocks where there is room for three, the others 2.
    for (uint32_t e = 0; e < ITEM_PVP_ENTRIES; ++e)
        rec.U(e).U(100 + e).U(e == 0 ? 9 : 2).U(1).U(2).U(3).U(4);
    Deliver(rec);
    EXPECT_FALSE(ItemCliHasPvpEquipment(1));
    // Despite its name, this call is what brings the empty record into being; the same message,
    // ignored above, is taken the second time.
    ItemCliClearPvpEquipment(1);
    Deliver(rec);
    ASSERT_TRUE(ItemCliHasPvpEquipment(1));
    uint32_t count = 0;
    uint32_t entries[ITEM_PVP_ENTRIES][7];
    ASSERT_TRUE(ItemCliGetPvpEquipment(1, &count, entries));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Words(entries[0], entries[0] + 7), (Words{0, 100, 9, 1, 2, 3, 4}));
    EXPECT_EQ(Words(entries[1], entries[1] + 7), (Words{1, 101, 2, 1, 2, 0, 4})) << "beyond the count: not copied";
    EXPECT_EQ(m_ui->Count(ITEM_UI_PVP_EQUIPMENT), 1u);
}

// Indices of a PvP record that the tables do not hold: the record is
// dropped whole and stays as it was; those past an entry's counts are not
// looked at.
TEST_F(ItemCli, PvpEquipmentOutsideTheTablesIsDropped) {
    struct Case {
        const char* what;
        std::vector<Words> entries;
        const char* log;  // null: taken
    };
    // The first row holds the highest valid values: equipment slot 9, item 339, unlock 389, colour
    // 13. The rows that must be dropped go one past them: 10, 340, 390 and 14. The two rows
    // between put 390 or 340 where a count excludes it, so it goes unread.
    const Case cases[] = {
        {"taken", {{0, 339, 3, 389, 1, 2, 13}, {9, 1, 0, 0, 0, 0, 0}}, nullptr},
        {"an unlock past the upgrade count", {{0, 5, 1, 7, 390, 390, 3}}, nullptr},
        {"an entry past the count", {{0, 5, 1, 7, 0, 0, 3}, {0, 340, 0, 0, 0, 0, 0}}, nullptr},
        {"PvP item 340", {{0, 5, 0, 0, 0, 0, 0}, {1, 340, 0, 0, 0, 0, 0}}, "PvP item 340"},
        {"PvP unlock 390", {{0, 5, 3, 1, 2, 390, 0}}, "PvP unlock 390"},
        {"colour 14", {{0, 5, 0, 0, 0, 0, 14}}, "colour 14"},
        {"equipment slot 10", {{10, 5, 0, 0, 0, 0, 0}}, "equipment slot 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        PlayerScript();
        // Makes the empty record first; without it the message would be ignored and the valid rows
        // would fail.
        ItemCliClearPvpEquipment(1);
        // "an entry past the count" sends one entry fewer than it holds.
        const uint32_t count = std::string(c.what) == "an entry past the count" ? 1u : (uint32_t)c.entries.size();
        Rec rec(347);
        rec.U(1).U(count);
        for (uint32_t e = 0; e < ITEM_PVP_ENTRIES; ++e) {
            const Words entry = e < c.entries.size() ? c.entries[e] : Words(7, 0);
            for (uint32_t word : entry)
                rec.U(word);
        }
        m_ui->Clear();
        LogCaptureAllClear();
        EXPECT_EQ(Deliver(rec), 1);
        // A record that was made but not filled counts as no equipment, so 0 here shows that
        // nothing was stored, not even a good entry 0 ahead of the bad one.
        EXPECT_EQ(ItemCliHasPvpEquipment(1), c.log ? 0u : 1u);
        EXPECT_EQ(m_ui->Count(ITEM_UI_PVP_EQUIPMENT), c.log ? 0u : 1u);
        if (c.log) {
            EXPECT_GE(LoggedContaining(std::string("Item message 347 dropped: ") + c.log), 1)
                << testing::PrintToString(Logged());
        }
    }
}

// A hostile server: each message below must change nothing but the log.
TEST_F(ItemCli, HostileMessagesChangeOnlyTheLog) {
    // `log` is a piece of the expected drop message; it ties each row to the check it is meant
    // for, since several checks could refuse the same message.
    struct Case {
        const char* what;
        Rec rec;
        const char* log;
    };
    // The rows count on the state built in the loop: item 14 exists but lies in no bag, and bag
    // 100 has 5 slots, 0 to 4, with item 11 in slot 0. ITEM_ID_LIMIT itself, 1048576, is already
    // out of range. File id 0x80000000 is logged as 0, so its top bit is no part of the id.
    const Case cases[] = {
        {"item id of 2^20", Rec(349).U(ITEM_ID_LIMIT).U(0x1000).U(1), "dropped: item 1048576"},
        // Item 0 names no item; a second message would tell the composites
        // that item 0 changed, which they refuse with an assertion.
        {"item id 0", Rec(349).U(0).U(0x1000).U(1), "dropped: item 0"},
        {"file id 0, low", Rec(349).U(50).U(0x80000000).U(7), "FileId=0, type=7"},
        {"file id 0, high", Rec(352).U(50).U(0).U(7), "FileId=0, item name="},
        {"occupied slot", Rec(317).U(1).U(14).U(100).U(0), "dropped: slot 0"},
        {"too high slot", Rec(317).U(1).U(14).U(100).U(5), "dropped: slot 5"},
        {"item already in a bag", Rec(317).U(1).U(11).U(100).U(1), "item already in a bag"},
        {"into a missing bag", Rec(317).U(1).U(14).U(999).U(0), "no bag 999"},
        {"missing item", Rec(317).U(1).U(77).U(100).U(1), "no item 77"},
        {"second 323", Rec(323).U(1).U(0), "inventory exists 1"},
        {"second equipment bag", Rec(318).U(1).U(2).U(0).U(201).U(9).U(0), "second equipment bag"},
        {"basic bag slot 5", Rec(318).U(1).U(1).U(5).U(102).U(3).U(0), "basic bag slot 5"},
        {"occupied bag slot", Rec(318).U(1).U(1).U(0).U(102).U(3).U(0), "occupied bag slot 0"},
        {"bag of no inventory", Rec(318).U(9).U(1).U(1).U(102).U(3).U(0), "no inventory 9"},
        {"set 4", Rec(326).U(1).U(4).U(12).U(13), "set 4"},
        {"select set 4", Rec(327).U(1).U(4), "set 4"},
        {"market list 6", Rec(343).U(6).U(0), "market list 6"},
        {"swap from empty slot", Rec(331).U(1).U(2).U(0), "empty bag slot 2"},
        {"swap slot 5", Rec(331).U(1).U(0).U(5), "basic bag slot 5"},
        {"324 of no inventory", Rec(324).U(9), "no inventory 9"},
        {"321 of no inventory", Rec(321).U(9), "no inventory 9"},
        {"gold of no inventory", Rec(319).U(9).U(5), "no inventory 9"},
        {"book 33", Rec(311).U(33).U(0), "book 33"},
        {"308 on a low item", Rec(308).U(10).U(1).F(5), "no detailed item 10"},
        {"312 on a missing item", Rec(312).U(88).U(1), "no detailed item 88"},
        {"340 on a missing item", Rec(340).U(88).U(1), "no item 88"},
        {"344 on a missing item", Rec(344).U(88).U(1), "no item 88"},
        {"345 on a missing item", Rec(345).U(88).U(1), "no item 88"},
        {"351 on a missing item", Rec(351).U(88).U(1), "no item 88"},
        {"move to an occupied slot", Rec(330).U(1).U(14).U(200).U(0), "dropped: slot 0"},
        {"move a bag item into its bag", Rec(330).U(1).U(10).U(100).U(1), "into its own bag"},
        {"place a bag item into its bag", Rec(317).U(1).U(10).U(100).U(1), "into its own bag"},
        {"swap with a loose item", Rec(337).U(1).U(11).U(14), "item in no bag 14"},
        {"swap an item with itself", Rec(337).U(1).U(11).U(11), "items 11"},
        {"338 of an item that forms no bag", Rec(338).U(1).U(11).U(200).U(3), "no bag item 11"},
        {"338 into its own bag", Rec(338).U(1).U(10).U(100).U(1), "target bag 100"},
        {"325 of a missing bag item", Rec(325).U(1).U(1).U(103).U(3).U(88), "no bag item 88"},
        {"325 into an occupied slot", Rec(325).U(1).U(0).U(103).U(3).U(14), "occupied bag slot 0"},
        {"325 of bag slot 21", Rec(325).U(1).U(21).U(103).U(3).U(14), "bag slot 21"},
        {"333 of another inventory's bag", Rec(333).U(2).U(100), "bag not in the inventory 100"},
        {"322 of a missing bag", Rec(322).U(1).U(999), "no bag 999"},
        {"328 of a missing bag", Rec(328).U(1).U(999).U(3), "no bag 999"},
        {"314 of file 0", Rec(314).U(11).U(0), "file 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        PlayerScript();
        // Inventory 2 lets the row that names bag 100 under it fail because the bag belongs
        // elsewhere, not because the inventory is missing.
        Inventory(2, 1);
        Create({.id = 14, .type = 9});
        const std::string before = Snapshot();
        m_ui->Clear();
        LogCaptureAllClear();
        // A dropped message still returns 1; the refusal shows only in the log.
        EXPECT_EQ(Deliver(c.rec), 1);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(m_ui->All().empty());
        EXPECT_GE(LoggedContaining(c.log), 1) << testing::PrintToString(Logged());
    }
}

// Orders a real server never uses still leave consistent tables.
TEST_F(ItemCli, OrdersOfAHostileServer) {
    // Items before their bags, 324 before 323, 317 into a deleted bag.
    Create({.id = 11, .type = 9});
    Place(1, 11, 100, 0);
    Deliver(Rec(324).U(1));
    Inventory(1);
    Bag(1, ITEM_BAG_TYPE_BASIC, 0, 100, 5);
    Place(1, 11, 100, 0);
    // Leaves item 11 inside the detached bag 100. The second creation of bag 100 below replaces
    // that bag, so the item can be placed again without counting as already in a bag.
    Deliver(Rec(333).U(1).U(100));
    Bag(1, ITEM_BAG_TYPE_BASIC, 0, 101, 5);
    Bag(1, ITEM_BAG_TYPE_BASIC, 1, 100, 2);  // replaces the detached 100
    Place(1, 11, 100, 1);
    EXPECT_EQ(Items(1), (Words{0, 11}));
    Deliver(Rec(321).U(1));
    Place(1, 11, 100, 0);  // the bag went with its inventory
    // Two drops: the placement before any bag existed and the one after message 321.
    EXPECT_EQ(LoggedContaining("Item message 317 dropped: no bag 100"), 2);
    EXPECT_EQ(LoggedContaining("Item message 324 dropped"), 1);
}

TEST_F(ItemCli, ResetEmptiesEverythingButBooks) {
    PlayerScript();
    // Stores page 1 of book 3, read back at the end to show that the reset leaves the books alone.
    Deliver(Rec(311).U(3).U(1).Str(u"\x101", 8).Str(u"", 8).Str(u"", 8).Str(u"", 8));
    Deliver(Rec(342).U(11).U(1).U(2).U(0));
    Deliver(Rec(343).U(2).U(5));
    // Cleared after the messages, so the one ITEM_UI_MARKET below can come only from the reset.
    m_ui->Clear();
    ItemCliReset();
    EXPECT_FALSE(ItemCliHasInventory());
    EXPECT_FALSE(ItemCliValidate(11));
    EXPECT_TRUE(Ctx()->bagArray.empty());
    EXPECT_EQ(m_ui->Ids(), (std::vector<uint32_t>{ITEM_UI_MARKET}));
    const char16_t* texts[4];
    EXPECT_EQ(BookPageGet(Ctx(), 3, 1, texts), 1u);
    EXPECT_EQ(std::u16string(texts[0]), u"\x101");
}

}  // namespace
