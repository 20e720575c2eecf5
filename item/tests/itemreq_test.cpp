// The item requests: the record each sends (laid out as its send row says),
// or nothing as its guard says; and the fatal checks of the program's own
// calls.
#include <iterator>

#include "item/tests/itemtest.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testlog.h"

namespace {

// Sets up the world the numbers in these tests refer to: item 14 is a stack of 5, item 15 is a bag
// item with no bag open, and bag 600 is of the slot 6 kind. Items 11 to 13, bag item 10 and bag
// 100 are there as well once PlayerScript has run.
class ItemReq : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        PlayerScript();
        Create({.id = 14, .type = 9, .quantity = 5});
        CreateLow(15, ITEM_TYPE_BAG);
        Bag(1, ITEM_BAG_TYPE_SLOT6, 0, 600, 3);
    }
    // The record's size must be the one its send row gives.
    static uint32_t RowBytes(uint32_t id) {
        uint32_t largest = 0;
        // Every acquire is paired with the release below. The row is reached through the channel,
        // so the size is worked out before the channel is let go.
        MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        const MsgSendRow* row = MsgChannelGetSendMsg(channel, id);
        const uint32_t bytes =
            MsgDefGetRecordBytes(row->codes, row->count, MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, false));
        MsgChannelRelease(channel);
        return bytes;
    }
};

TEST_F(ItemReq, EachRequestSendsItsRecord) {
    struct Case {
        const char* what;
        std::function<void()> call;
        Words slots;  // empty: nothing is sent
    };
    const uint32_t dyes[] = {11, 13};
    // The expected words are the record as handed to the net layer, message id first. Unlike the
    // wire form, it has a fixed size: 104 with two dyes still has four dye words, the unused ones
    // 0. For 101, slots -1 and 21 both mean "no bag" and send 0, while slot 3 is a valid slot with
    // no bag in it and sends nothing. For 112, slot -1 searches instead and finds bag 100. Calls
    // that return a result are checked too: 1 when a record went out, 0 when not.
    const std::vector<Case> cases = {
        {"99", [] { ItemCliRequest99(11); }, {99, 11}},
        {"100", [] { ItemCliRequest100(11, 12, 0x1FF); }, {100, 11, 12, 0xFF}},
        {"101 to a bag", [] { ItemCliMoveToPage(11, 17, 0, 4); }, {101, 11, 17, 100, 4}},
        {"101 with no bag", [] { ItemCliMoveToPage(11, 2, -1, 4); }, {101, 11, 2, 0, 4}},
        {"101 bag slot 21", [] { ItemCliMoveToPage(11, 2, 21, 4); }, {101, 11, 2, 0, 4}},
        {"101 to an empty bag slot", [] { ItemCliMoveToPage(11, 2, 3, 4); }, {}},
        {"103", [] { ItemCliDestroy(12); }, {103, 12}},
        {"104", [&] { ItemCliDye(12, 2, dyes); }, {104, 12, 2, 11, 13, 0, 0}},
        {"105", [] { ItemCliOpenBag(15, 2); }, {105, 15, 3}},
        {"106", [] { ItemCliApply(11, 12); }, {106, 11, 12}},
        {"107", [] { ItemCliUseWithValue(11, 9); }, {107, 11, 9}},
        {"110", [] { ItemCliRequest110(11); }, {110, 11}},
        {"112", [] { EXPECT_EQ(ItemCliMoveToBag(14, 0, 2), 1u); }, {112, 14, 100, 2}},
        {"112 first free bag", [] { EXPECT_EQ(ItemCliMoveToBag(14, -1, 2), 1u); }, {112, 14, 100, 2}},
        {"112 to its own place", [] { EXPECT_EQ(ItemCliMoveToBag(11, 0, 0), 0u); }, {}},
        {"112 to an empty bag slot", [] { EXPECT_EQ(ItemCliMoveToBag(14, 4, 0), 0u); }, {}},
        {"113", [] { ItemCliRequestSlot6Bag(6); }, {113, 600}},
        {"113 of another kind", [] { ItemCliRequestSlot6Bag(5); }, {}},
        {"114", [] { ItemCliRequest114(0, 3); }, {114, 0, 3}},
        {"114 negative", [] { ItemCliRequest114(-1, 3); }, {}},
        {"114 empty slot", [] { ItemCliRequest114(2, 3); }, {}},
        {"115", [] { EXPECT_EQ(ItemCliSplitToBag(14, 5, 0, 1), 1u); }, {115, 14, 5, 100, 1}},
        {"115 beyond the stack", [] { EXPECT_EQ(ItemCliSplitToBag(14, 6, 0, 1), 0u); }, {}},
        {"117", [] { ItemCliApplyToInventory(11, 1, 12); }, {117, 1, 11, 12}},
        {"118", [] { ItemCliSalvageRequest(); }, {118}},
        {"119", [] { ItemCliRequest119(); }, {119}},
        {"120", [] { ItemCliSalvageRequest2(); }, {120}},
        {"121", [] { ItemCliRequest121(4); }, {121, 4}},
        {"122", [] { ItemCliRequest122(4, 5); }, {122, 4, 5}},
        {"123", [] { ItemCliCloseBag(10, 0, 2); }, {123, 10, 100, 3}},
        {"124", [] { ItemCliRequest124(11); }, {124, 11}},
        {"125", [] { ItemCliApplyUpgrade(1, 11); }, {125, 1, 11}},
        {"126", [] { ItemCliRequest126(1, 11); }, {126, 1, 11}},
        {"127", [] { ItemCliRequest127(); }, {127}},
        {"128", [] { ItemCliRequest128(); }, {128}},
        {"130", [] { ItemCliSetEquipColor(8, 13); }, {130, 8, 13}},
        {"131", [] { ItemCliClearPvpEquipment(1); }, {131, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Records pile up in s_sent, so it is emptied for each case; otherwise the count of one
        // below would fail from the second case on.
        s_sent.clear();
        c.call();
        if (c.slots.empty()) {
            EXPECT_TRUE(s_sent.empty());
            continue;
        }
        // An ASSERT, since the next lines read the first element.
        ASSERT_EQ(s_sent.size(), 1u);
        EXPECT_EQ(s_sent[0].Slots(), c.slots);
        // The words alone do not prove the layout, so the length is also checked against the send
        // row of the id in the first word.
        EXPECT_EQ(s_sent[0].bytes.size(), RowBytes(c.slots[0]));
    }
}

// Compared byte by byte because the unlocks are two bytes wide, and a view in 32-bit words would
// run two of them together.
TEST_F(ItemReq, PvpItemRecordHoldsTwoByteUnlocks) {
    const uint32_t unlocks[] = {0x101, 389};
    ItemCliSetPvpItem(1, 339, 2, unlocks, 7, 9, 8);
    ASSERT_EQ(s_sent.size(), 1u);
    const std::vector<uint8_t>& b = s_sent[0].bytes;
    ASSERT_EQ(b.size(), RowBytes(132));
    // Little-endian throughout: 339 is 0x153 and gives 0x53, 1; unlock 0x101 gives 1, 1; unlock
    // 389 is 0x185 and gives 0x85, 1. The third unlock is unused and zero, and two bytes of
    // padding bring the next field to a multiple of four. That makes 4 words, 8 bytes and 3 words,
    // 36 bytes in all.
    const std::vector<uint8_t> want = {132, 0, 0, 0, 1,    0, 0, 0, 0x53, 1, 0, 0, 2, 0, 0, 0, 1, 1, 0x85, 1,
                                       0,   0, 0, 0, 7,    0, 0, 0, 9,    0, 0, 0, 8, 0, 0, 0};
    EXPECT_EQ(b, want);
}

TEST_F(ItemReq, MoveToAnyBagWhenEveryBasicBagIsFull) {
    Deliver(Rec(328).U(1).U(100).U(1));  // bag 100 holds only item 11
    // Slot 0 of bag 100 is taken by item 11, so the search for a bag with that slot free ends
    // empty-handed. Bag 600 is no help, as it is not a basic bag. The caller learns of it by the 0
    // returned, and no record goes out.
    EXPECT_EQ(ItemCliMoveToBag(14, -1, 0), 0u);
    EXPECT_TRUE(s_sent.empty());
}

// Lines of the captured log that start with `prefix`.
int LinesStartingWith(const std::string& prefix) {
    int n = 0;
    // The search is pinned to position 0, so a line that merely contains the prefix further on
    // does not count; each match adds 1.
    for (const std::string& line : s_logged)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// The server may remove an item or an inventory, or open or take away a bag,
// just before the click that names it: the request is logged and dropped,
// nothing is sent.
TEST_F(ItemReq, RequestsOnWhatTheServerRemovedAreDropped) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* logged;
    };
    // The first dye exists and the second does not, so the request must look at the whole list
    // before sending any of it.
    const uint32_t dyes[] = {11, 99};
    const uint32_t unlocks[] = {1};
    // Each case has one thing wrong and the rest valid, so the logged line shows which check
    // stopped it. Item 99 was never created and 9 has no inventory. Bag item 10 has its bag open,
    // which rules out opening it again, and bag item 15 has none, which rules out closing it.
    // Where a request names two things, as 117 and 126 do, each is missing in a case of its own.
    // Calls that return a result must give 0.
    const std::vector<Case> cases = {
        {"99", [] { ItemCliRequest99(99); }, "request 99 on item 99, which is gone"},
        {"100 target", [] { ItemCliRequest100(11, 99, 0); }, "request 100 on item 99, which is gone"},
        {"101", [] { ItemCliMoveToPage(99, 2, 0, 4); }, "request 101 on item 99, which is gone"},
        {"103", [] { ItemCliDestroy(99); }, "request 103 on item 99, which is gone"},
        {"104 a dye", [&] { ItemCliDye(12, 2, dyes); }, "request 104 on item 99, which is gone"},
        {"105", [] { ItemCliOpenBag(99, 2); }, "request 105 on item 99, which is gone"},
        {"106", [] { ItemCliApply(99, 11); }, "request 106 on item 99, which is gone"},
        {"107", [] { ItemCliUseWithValue(99, 1); }, "request 107 on item 99, which is gone"},
        {"110", [] { ItemCliRequest110(99); }, "request 110 on item 99, which is gone"},
        {"112", [] { EXPECT_EQ(ItemCliMoveToBag(99, 0, 2), 0u); }, "request 112 on item 99, which is gone"},
        {"115", [] { EXPECT_EQ(ItemCliSplitToBag(99, 1, 0, 1), 0u); }, "request 115 on item 99, which is gone"},
        {"117 inventory", [] { ItemCliApplyToInventory(11, 9, 12); }, "request 117 on the inventory of 9"},
        {"117 item", [] { ItemCliApplyToInventory(11, 1, 99); }, "request 117 on item 99, which is gone"},
        {"123", [] { ItemCliCloseBag(99, 0, 2); }, "request 123 on item 99, which is gone"},
        {"105 on a bag opened meanwhile", [] { ItemCliOpenBag(10, 0); },
         "request 105 on bag item 10, whose bag is open"},
        {"123 on a bag taken away meanwhile", [] { ItemCliCloseBag(15, 0, 0); },
         "request 123 on bag item 15, which holds no bag"},
        {"124", [] { ItemCliRequest124(99); }, "request 124 on item 99, which is gone"},
        {"125", [] { ItemCliApplyUpgrade(1, 99); }, "request 125 on item 99, which is gone"},
        {"126 inventory", [] { ItemCliRequest126(9, 11); }, "request 126 on the inventory of 9"},
        {"126 item", [] { ItemCliRequest126(1, 99); }, "request 126 on item 99, which is gone"},
        {"131", [] { ItemCliClearPvpEquipment(9); }, "request 131 on the inventory of 9"},
        {"132", [&] { ItemCliSetPvpItem(9, 0, 1, unlocks, 0, 0, 0); }, "request 132 on the inventory of 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so the count below sees only the lines of this call.
        LogCapture log;
        s_sent.clear();
        c.call();
        EXPECT_TRUE(s_sent.empty());
        // Exactly one line: a dropped request must leave a trace, but must not be reported twice.
        EXPECT_EQ(LinesStartingWith(std::string("1:Item: ") + c.logged), 1);
    }
    // Without the local inventory, which the server destroyed.
    Deliver(Rec(321).U(1));
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // its own type and the braced list could not be deduced. The casts to void drop the results,
    // so that all three have the same signature.
    for (auto call : {+[] { ItemCliMoveToPage(11, 2, 0, 4); }, +[] { (void)ItemCliMoveToBag(11, 0, 0); },
                      +[] { (void)ItemCliSplitToBag(14, 1, 0, 0); }}) {
        LogCapture log;
        s_sent.clear();
        call();
        EXPECT_TRUE(s_sent.empty());
        // Only the common start of the message is compared here, since the three requests have
        // different numbers.
        EXPECT_EQ(LinesStartingWith("1:Item: request"), 1);
    }
}

using ItemReqDeathTest = ItemReq;

// A call that must abort and the text of the failed check. The text is used as a regular
// expression, so brackets and parentheses in it have to be escaped.
struct DeathCase {
    std::function<void()> call;
    const char* text;
};

// EXPECT_DEATH runs each call in a child process, so the abort and any change made before it stay
// there. Every case therefore starts from the same fixture state, and their order does not matter.
void ExpectDeaths(const std::vector<DeathCase>& cases) {
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DEATH(c.call(), c.text);
    }
}

// These are mistakes of the program, not of timing, so they abort where a vanished item is only
// logged. Most cases sit one step past the last good value used in the other tests: page 18 after
// 17, equipment slot 9 after 8, colour 14 after 13, item index 340 after 339, unlock 390 after
// 389. In 132 the equipment slot may equal ITEM_EQUIP_SLOTS, so 9 is accepted there and the
// failing case is 10.
TEST_F(ItemReqDeathTest, RequestPreconditionsAreFatal) {
    // Five entries, so that the case with a count of 5 stays within the array.
    const uint32_t dyes[] = {11, 13, 13, 12, 11};
    const uint32_t unlocks[] = {390};
    ExpectDeaths({
        {[] { ItemCliMoveToPage(11, 18, 0, 0); }, "page < 18"},
        {[&] { ItemCliDye(12, 0, dyes); }, "dyeItemCount > 0"},
        {[&] { ItemCliDye(12, 5, dyes); }, "dyeItemCount <= ITEM_DYE_MIX_MAX"},
        {[] { ItemCliOpenBag(11, 0); }, "item->GetType\\(\\) == ITEM_TYPE_BAG"},
        {[] { ItemCliApplyToInventory(0, 1, 12); }, "sourceItemId"},
        {[] { ItemCliApplyUpgrade(0, 0); }, "upgradeItemId"},
        {[] { ItemCliRequest124(0); }, "itemId"},
        {[] { ItemCliSetEquipColor(9, 0); }, "equipSlot < ITEM_EQUIP_SLOTS"},
        {[] { ItemCliSetEquipColor(0, 14); }, "color < ITEM_COLORS"},
        {[&] { ItemCliSetPvpItem(1, 340, 0, unlocks, 0, 0, 0); }, "pvpItemIndex < ITEM_PVP_ITEM_COUNT"},
        {[&] { ItemCliSetPvpItem(1, 0, 4, unlocks, 0, 0, 0); }, "unlockCount <= ITEM_UPGRADE_SLOTS"},
        {[&] { ItemCliSetPvpItem(1, 0, 1, unlocks, 0, 0, 0); }, "unlockIndex < ITEM_PVP_UNLOCK_COUNT"},
        {[&] { ItemCliSetPvpItem(1, 0, 0, unlocks, 0, 10, 0); }, "equipSlot <= ITEM_EQUIP_SLOTS"},
    });
}

// Queries have to return something, so unlike the requests they treat a missing item as fatal:
// item 99 is logged and dropped there but aborts here. Rarity and component checks also need the
// item's high detail, which bag item 10 does not have. The bag slot -2 is one below -1, the value
// that other calls take for "no bag".
TEST_F(ItemReqDeathTest, QueryPreconditionsAreFatal) {
    ExpectDeaths({
        {[] { ItemCliGetData(99); }, "ptr"},
        {[] { ItemCliGetRarity(10); }, "item->IsDetailHigh\\(\\)"},
        {[] { ItemCliGetEquipSetItems(4, nullptr, nullptr); }, "set < ITEM_PLAYER_EQUIP_SETS"},
        {[] { ItemCliGetEquipSlotItem(1, 9, nullptr); }, "slot < ITEM_EQUIP_SLOTS"},
        {[] { ItemCliGetEquipSlotItem(9, 0, nullptr); }, "inventory"},
        {[] { ItemCliGetBagItemCount(-2); }, "bagSlot >= 0"},
        {[] { ItemCliGetBagSize(21); }, "bagSlot < ITEM_BAG_SLOTS"},
        {[] { ItemCliGetComponents(11, nullptr); }, "components"},
        {[] { ItemCliCanApplyComponent(10, 11); }, "baseItem->IsDetailHigh\\(\\)"},
    });
}

// These work directly on the tables, so each must refuse a call that would break the links between
// items, bags and inventories. Slot 0 of bag 100 already holds item 11, and slot 5 is just past
// its end. Slot 1 does not hold item 14, so removing it from there would clear the wrong place.
// Player 1 already has an inventory and 9 has none.
TEST_F(ItemReqDeathTest, TableOperationsCheckTheirCallers) {
    ExpectDeaths({
        {[] { BagAddItem(Find(14), BagFind(Ctx(), 100), 0); }, "!bagParent->GetItem\\(slot\\)"},
        {[] { BagAddItem(Find(14), BagFind(Ctx(), 100), 5); }, "slot < bagParent->GetSize\\(\\)"},
        {[] { BagRemoveItem(Find(14), BagFind(Ctx(), 100), 1); }, "bag->GetItem\\(slot\\) == item"},
        {[] { InventoryCreate(Ctx(), 1, 0); }, "!inventory"},
        {[] { InventoryDestroy(Ctx(), 9); }, "inventory"},
        {[] { InventorySwapBagSlots(InventoryFind(Ctx(), 1), 2, 0); }, "m_bag\\[slot1\\]"},
        {[] { InventorySwapBagSlots(InventoryFind(Ctx(), 1), 0, 5); }, "slot2 >= ITEM_BAG_SLOT_BASIC_FIRST"},
        {[] { InventorySelectSet(InventoryFind(Ctx(), 1), 4); }, "set < ITEM_PLAYER_EQUIP_SETS"},
        {[] { InventorySetEquipSpec(InventoryFind(Ctx(), 1), ItemEquipSpec{}); }, "m_equipSpec"},
        {[] { ItemDelete(Ctx(), nullptr); }, "item"},
        {[] { AssignmentEnd(Ctx(), 99); }, "item"},
    });
}

// Record 321 destroys the local inventory. Looking up a bag's id or size then answers 0, but gold
// and the inventory itself have no such answer and abort, so callers have to ask
// ItemCliHasInventory first.
TEST_F(ItemReqDeathTest, QueriesOfTheLocalInventoryNeedOne) {
    Deliver(Rec(321).U(1));
    EXPECT_EQ(ItemCliHasInventory(), 0u);
    EXPECT_EQ(ItemCliGetBagId(-1), 0u);
    EXPECT_EQ(ItemCliGetBagSize(0), 0u);
    EXPECT_DEATH(ItemCliGetGold(), "inventory");
    EXPECT_DEATH(ItemCliGetInventory(), "inventory");
}

}  // namespace
