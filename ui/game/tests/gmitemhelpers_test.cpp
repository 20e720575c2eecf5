/*
 * Checks which requests the item helpers send when an item is equipped, moved to a bag or taken
 * off, and how inventories map to agents. A fake world in s_w answers the helpers' queries through
 * the installed service table, and the request entries append a line of text to s_w.calls instead
 * of acting. Each test prepares the world, calls a helper and compares the recorded lines, so both
 * the choice of request and its order after the sound are pinned. Requests never change the world,
 * so its items stay where the test put them.
 */
#include "ui/game/gmitemhelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/testlog.h"

namespace gmitemhelpers_test {
namespace {

// The player's agent 10 owns inventory 10; heroes 20 and 30 own inventories
// 21 and 31. Bag slots 0 and 1 hold bags 100 and 101; slot 3 is empty.
constexpr uint32_t ME = 10, LOCAL = 10, HERO_A = 20, INV_A = 21, HERO_B = 30, INV_B = 31;

// The defaults describe a loose single item of the player's. The slot counts serve as "nowhere"
// values, one past the last valid index: equipSlot at its count means not worn, and attachedTo at
// its count means not in use as a bag.
struct FakeItem {
    uint32_t quantity = 1;
    uint32_t equipSlot = GM_ITEM_EQUIP_SLOTS;
    uint32_t owner = LOCAL;
    uint32_t attachedTo = GM_ITEM_BAG_SLOTS;  // bag slot it serves as a bag
    uint32_t bagItems = 0;
};

// Heroes are pairs of agent and inventory, and their position in the vector is the index the hero
// query takes. Bags map a bag slot to the id of the bag in it; a slot without an entry is empty.
struct World {
    std::map<uint32_t, FakeItem> items;
    uint32_t local = LOCAL;
    uint32_t controlled = ME;
    std::vector<std::pair<uint32_t, uint32_t>> heroes = {{HERO_A, INV_A}, {HERO_B, INV_B}};
    std::map<uint32_t, uint32_t> bags = {{0, 100}, {1, 101}};
    std::vector<std::string> calls;
};
World s_w;

void Call(const std::string& line) {
    s_w.calls.push_back(line);
}

// Puts a space before each value, so the result joins straight onto a request name: "equip" and
// {5} make "equip 5".
std::string Args(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values)
        out += " " + std::to_string(v);
    return out;
}

// Marks the test as failed when the item is not held, but still returns something so that the run
// can go on.
const FakeItem& ItemOf(uint32_t item) {
    // Queries about an item the client does not hold assert in the client.
    EXPECT_TRUE(s_w.items.count(item)) << "query of item " << item << " not held";
    static const FakeItem none;
    auto it = s_w.items.find(item);
    return it == s_w.items.end() ? none : it->second;
}

GmItemServices MakeServices() {
    GmItemServices s = {};
    s.itemValid = [](uint32_t item) { return s_w.items.count(item) != 0; };
    // Both answers come from the same item: the bag slot it occupies as a bag, and the number of
    // items inside it.
    s.bagInfo = [](uint32_t item, uint32_t* bagSlot, uint32_t* count) {
        *bagSlot = ItemOf(item).attachedTo;
        *count = ItemOf(item).bagItems;
    };
    s.equipSlot = [](uint32_t item) { return ItemOf(item).equipSlot; };
    s.quantity = [](uint32_t item) { return ItemOf(item).quantity; };
    s.owner = [](uint32_t item) { return ItemOf(item).owner; };
    s.localInventory = [] { return s_w.local; };
    s.bagId = [](uint32_t bagSlot) {
        // Helpers must check the slot before asking. This is what catches a "no bag chosen" value
        // of 0xFFFFFFFF being passed through as if it were a slot.
        EXPECT_LT(bagSlot, GM_ITEM_BAG_SLOTS);
        auto it = s_w.bags.find(bagSlot);
        return it == s_w.bags.end() ? 0u : it->second;
    };
    s.controlledAgent = [] { return s_w.controlled; };
    // Returns false past the last hero, which tells a caller walking the indices where to stop.
    // The outputs are not written in that case.
    s.hero = [](uint32_t index, uint32_t* agent, uint32_t* inventory) {
        if (index >= s_w.heroes.size())
            return false;
        *agent = s_w.heroes[index].first;
        *inventory = s_w.heroes[index].second;
        return true;
    };
    // An agent that is no hero gives 0, the value used for "no inventory".
    s.heroInventory = [](uint32_t agent) {
        for (const auto& [heroAgent, inventory] : s_w.heroes)
            if (heroAgent == agent)
                return inventory;
        return 0u;
    };
    s.moveBag = [](uint32_t item, uint32_t bag, uint32_t slot) { Call("moveBag" + Args({item, bag, slot})); };
    s.moveItem = [](uint32_t item, uint32_t bag, uint32_t slot) { Call("move" + Args({item, bag, slot})); };
    s.splitItem = [](uint32_t item, uint32_t n, uint32_t bag, uint32_t slot) {
        Call("split" + Args({item, n, bag, slot}));
    };
    s.equip = [](uint32_t item) { Call("equip" + Args({item})); };
    s.heroEquip = [](uint32_t agent, uint32_t item) { Call("heroEquip" + Args({agent, item})); };
    s.unequip = [](uint32_t slot, uint32_t bag, uint32_t at) { Call("unequip" + Args({slot, bag, at})); };
    s.heroUnequip = [](uint32_t agent, uint32_t slot, uint32_t bag, uint32_t at) {
        Call("heroUnequip" + Args({agent, slot, bag, at}));
    };
    // Goes into the same list as the requests, which is how the tests see that the sound comes
    // before the request and is not played when nothing is sent.
    s.playSound = [](uint32_t fileId) { Call("sound" + Args({fileId})); };
    return s;
}
const GmItemServices s_services = MakeServices();

using Calls = std::vector<std::string>;

class GmItemHelpersTest : public testing::Test {
protected:
    void SetUp() override {
        // A fresh world undoes whatever a test changed, including the recorded calls. The helpers
        // keep using the table until TearDown takes it away again.
        s_w = World();
        GmItemSetServices(&s_services);
    }
    void TearDown() override { GmItemSetServices(nullptr); }
};

// Bits 0 and 1 (0x3) form the low group and bits 2 to 8 (0x1fc) the high one. 0x101 has bits 0 and
// 8 set and so belongs to both, and an empty mask belongs to neither.
TEST_F(GmItemHelpersTest, EquipMasksSplitHandsFromTheRest) {
    struct Case {
        uint32_t mask;
        bool high, low;
    };
    const Case cases[] = {
        {0, false, false},     {0x1, false, true},  {0x2, false, true},   {0x3, false, true},
        {0x4, true, false},    {0x100, true, false}, {0x1fc, true, false}, {0x1ff, true, true},
        {0x101, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmItemEquipMaskHasHighBits(c.mask), c.high) << std::hex << c.mask;
        EXPECT_EQ(GmItemEquipMaskHasLowBits(c.mask), c.low) << std::hex << c.mask;
    }
}

TEST_F(GmItemHelpersTest, InventoriesMapToTheirAgentsAndBack) {
    const std::pair<uint32_t, uint32_t> owned[] = {{LOCAL, ME}, {INV_A, HERO_A}, {INV_B, HERO_B}};
    // Each pair is looked up in both directions, so a mapping that works one way only is noticed.
    for (const auto& [inventory, agent] : owned) {
        EXPECT_EQ(GmItemGetInventoryAgent(inventory), agent) << inventory;
        EXPECT_EQ(GmItemGetAgentInventory(agent), inventory) << agent;
    }
    EXPECT_EQ(GmItemGetInventoryAgent(99), 0u);  // a stranger's
    EXPECT_EQ(GmItemGetAgentInventory(99), 0u);
    // Before the game hands out an inventory, nothing belongs to the player.
    s_w.local = 0;
    s_w.heroes.clear();
    EXPECT_EQ(GmItemGetInventoryAgent(LOCAL), 0u);
    EXPECT_EQ(GmItemGetAgentInventory(ME), 0u);
}

TEST_F(GmItemHelpersTest, EquipGoesToTheControlledAgentOrAHero) {
    // The item has to be held, otherwise the helper drops the request before it looks at the
    // agent.
    s_w.items[5] = {};
    struct Case {
        uint32_t agent;
        Calls expected;
    };
    // The agent decides the request: the controlled agent takes the plain one, a hero the one that
    // names the hero first. An agent that is neither gets no sound either.
    const Case cases[] = {
        {ME, {"sound 91608", "equip 5"}},
        {HERO_B, {"sound 91608", "heroEquip 30 5"}},
        // A hero dismissed between the drag and the drop: nothing at all.
        {77, {}},
    };
    for (const Case& c : cases) {
        s_w.calls.clear();
        GmItemEquip(5, c.agent);
        EXPECT_EQ(s_w.calls, c.expected) << c.agent;
    }
}

TEST_F(GmItemHelpersTest, MoveChoosesTheRequestByWhatIsMoved) {
    struct Case {
        const char* what;
        FakeItem item;
        uint32_t quantity, bag, slot;
        Calls expected;
    };
    // Each item is copied from an earlier one and differs by a field, so a changed result can be
    // put down to that field.
    FakeItem stack;
    stack.quantity = 5;
    FakeItem emptyBag;
    emptyBag.attachedTo = 1;
    FakeItem fullBag = emptyBag;
    fullBag.bagItems = 2;
    FakeItem worn;
    worn.equipSlot = 4;
    FakeItem heroWorn = worn;
    heroWorn.owner = INV_A;
    FakeItem wornStack = worn;
    wornStack.quantity = 3;
    FakeItem orphan = worn;
    orphan.owner = 99;
    // Moves and splits pass the bag slot on as given, while unequip requests need the id of the
    // bag in it. The hero's item has owner 21, which leads to agent 20, and bag slot 0 holds bag
    // 100, hence "heroUnequip 20 4 100 0". Slot 3 is empty and gives bag 0. Taking one from a worn
    // stack of three sends nothing, and neither does moving a bag that still has items in it.
    const Case cases[] = {
        {"whole stack", stack, 5, 1, 3, {"move 7 1 3"}},
        {"part of a stack", stack, 2, 0, 4, {"split 7 2 0 4"}},
        {"attached empty bag", emptyBag, 1, 0, 2, {"moveBag 7 0 2"}},
        {"attached bag with items", fullBag, 1, 0, 2, {}},
        {"worn by the player", worn, 1, 1, 6, {"sound 91625", "unequip 4 101 6"}},
        {"worn by a hero", heroWorn, 1, 0, 0, {"sound 91625", "heroUnequip 20 4 100 0"}},
        {"worn into an empty bag slot", worn, 1, 3, 0, {"sound 91625", "unequip 4 0 0"}},
        {"part of a worn stack", wornStack, 1, 0, 0, {}},
        {"worn by no agent of ours", orphan, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        s_w.items.clear();
        s_w.items[7] = c.item;
        s_w.calls.clear();
        GmItemMoveToBag(7, c.quantity, c.bag, c.slot);
        EXPECT_EQ(s_w.calls, c.expected) << c.what;
    }
}

TEST_F(GmItemHelpersTest, AnItemGoneBeforeTheDropIsLoggedNotAsked) {
    // The capture has to exist before the calls whose lines it is searched for.
    LogCapture log;
    GmItemMoveToBag(7, 1, 0, 0);  // ItemOf would fail on any query
    GmItemEquip(7, ME);
    EXPECT_TRUE(s_w.calls.empty());
    EXPECT_TRUE(LogCapture::Has("1:Items: move of item 7, no longer held, dropped"));
    EXPECT_TRUE(LogCapture::Has("1:Items: equip of item 7, no longer held, dropped"));
}

// This path starts from an equip slot and not from an item, so the world needs no items. Equip
// slot 0 is a real slot here. An agent that is neither the player's nor a hero's sends nothing.
TEST_F(GmItemHelpersTest, UnequipTranslatesTheBagSlotAndFindsTheAgent) {
    struct Case {
        uint32_t agent, equipSlot, bag, slot;
        Calls expected;
    };
    const Case cases[] = {
        {ME, 0, 1, 2, {"sound 91625", "unequip 0 101 2"}},
        {HERO_B, 8, 0, 9, {"sound 91625", "heroUnequip 30 8 100 9"}},
        {ME, 2, 0xFFFFFFFF, 0, {"sound 91625", "unequip 2 0 0"}},  // no bag chosen: the server picks
        {55, 2, 0, 0, {}},
    };
    for (const Case& c : cases) {
        s_w.calls.clear();
        GmItemUnequipToBag(c.agent, c.equipSlot, c.bag, c.slot);
        EXPECT_EQ(s_w.calls, c.expected) << c.agent << " " << c.bag;
    }
}

// With no table installed the helpers must return quietly, the lookup with 0, instead of calling
// through a null table.
TEST_F(GmItemHelpersTest, AnEmptyTableSendsNothing) {
    GmItemSetServices(nullptr);
    GmItemEquip(5, ME);
    GmItemMoveToBag(5, 1, 0, 0);
    GmItemUnequipToBag(ME, 0, 0, 0);
    EXPECT_EQ(GmItemGetInventoryAgent(LOCAL), 0u);
    EXPECT_TRUE(s_w.calls.empty());
}

using GmItemHelpersDeathTest = GmItemHelpersTest;

TEST_F(GmItemHelpersDeathTest, CallersContractsAreFatal) {
    // Holding item 5 leaves the argument under test as the one thing wrong in the calls that use
    // it.
    s_w.items[5] = {};
    // 0x200 is the first bit above the nine valid ones. The expected text is a regular expression,
    // so the parentheses of the asserted condition are escaped.
    EXPECT_DEATH(GmItemEquipMaskHasHighBits(0x200), "!\\(mask & ~EQUIP_MASK_ALL\\)");
    EXPECT_DEATH(GmItemEquipMaskHasLowBits(0x80000000), "!\\(mask & ~EQUIP_MASK_ALL\\)");
    EXPECT_DEATH(GmItemGetInventoryAgent(0), "inventoryId");
    EXPECT_DEATH(GmItemGetAgentInventory(0), "agentId");
    EXPECT_DEATH(GmItemEquip(0, ME), "itemId");
    EXPECT_DEATH(GmItemEquip(5, 0), "targetAgentId");
    EXPECT_DEATH(GmItemMoveToBag(0, 1, 0, 0), "itemId");
    EXPECT_DEATH(GmItemMoveToBag(5, 0, 0, 0), "quantity");
    EXPECT_DEATH(GmItemMoveToBag(5, 1, GM_ITEM_BAG_SLOTS, 0), "targetBag < ITEM_BAG_SLOTS");
    // Moving needs a real bag slot. The same 0xFFFFFFFF is accepted by the unequip helper, where
    // it means that no bag was chosen.
    EXPECT_DEATH(GmItemMoveToBag(5, 1, 0xFFFFFFFF, 0), "targetBag < ITEM_BAG_SLOTS");
    EXPECT_DEATH(GmItemUnequipToBag(0, 0, 0, 0), "agentId");
}

}  // namespace
}  // namespace gmitemhelpers_test
