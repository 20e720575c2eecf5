#include "ui/game/gmdye.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/testlog.h"
#include "ui/game/gmitemhelpers.h"

namespace gmdye_test {
namespace {

// Colour codes as the cases use them.
constexpr uint32_t RED = 2, BLUE = 5, GREEN = 7;

TEST(GmDyeMix, CodesGoInSlotBySlotFromEachDyesLowestNibbleKeepingTheLastFour) {
    struct Case {
        std::vector<uint32_t> slots;
        uint32_t mix, codes;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, 0},
        {{RED, 0, 0, 0}, RED, 1},
        {{0, 0, 0, BLUE}, BLUE, 1},
        {{RED, BLUE, 0, 0}, RED << 4 | BLUE, 2},
        // A mixed dye gives its codes from the lowest nibble up.
        {{0x75, 0, 0, 0}, 0x57, 2},
        // An inner code 0 counts.
        {{0x302, 0, 0, 0}, 0x203, 3},
        {{0x321, 0x54, 0, 0}, 0x2345, 4},
        {{0x321, 0x654, 0, 0}, 0x3456, 4},
    };
    for (const Case& c : cases) {
        uint32_t codes = 99;
        EXPECT_EQ(GmDyeMix(c.slots.data(), &codes), c.mix) << c.slots[0] << " " << c.slots[1];
        EXPECT_EQ(codes, c.codes) << c.slots[0] << " " << c.slots[1];
    }
}

TEST(GmDyeColorCounts, TwoBitsACodeCarryingIntoTheNextField) {
    EXPECT_EQ(GmDyeColorCounts(0), 0u);
    EXPECT_EQ(GmDyeColorCounts(RED), 1u << 4);
    EXPECT_EQ(GmDyeColorCounts(0x22), 2u << 4);
    EXPECT_EQ(GmDyeColorCounts(0x222), 3u << 4);
    EXPECT_EQ(GmDyeColorCounts(0x2222), 1u << 6);  // the fourth carries
    EXPECT_EQ(GmDyeColorCounts(0x52), GmDyeColorCounts(0x25));
    EXPECT_EQ(GmDyeColorCounts(0xD1), 1u << 2 | 1u << 26);
}

TEST(GmDyeWarning, EachCombinationTheServerWouldRefuseIsExplained) {
    constexpr uint32_t ITEM = 40, DYED = GM_DYE_ITEM_FLAG_DYED;
    struct Case {
        const char* name;
        uint32_t target, flags, current;
        std::vector<uint32_t> slots;
        uint32_t text;
    };
    const Case cases[] = {
        {"no item", 0, 0, 0, {RED, 0, 0, 0}, GM_DYE_TEXT_NO_ITEM},
        {"no dye", ITEM, 0, 0, {0, 0, 0, 0}, GM_DYE_TEXT_NO_DYE},
        {"one red", ITEM, 0, 0, {RED, 0, 0, 0}, GM_DYE_TEXT_READY},
        {"one red on a red item", ITEM, DYED, RED, {RED, 0, 0, 0}, GM_DYE_TEXT_SAME_COLOR},
        {"one red on an item red but not dyed", ITEM, 0, RED, {RED, 0, 0, 0}, GM_DYE_TEXT_READY},
        {"two reds", ITEM, 0, 0, {RED, RED, 0, 0}, GM_DYE_TEXT_ONE_COLOR},
        {"red and blue", ITEM, 0, 0, {RED, 0, BLUE, 0}, GM_DYE_TEXT_READY},
        {"blue and red on an item dyed red and blue", ITEM, DYED, RED << 4 | BLUE, {BLUE, RED, 0, 0},
         GM_DYE_TEXT_SAME_COLOR},
        {"a mixed dye and a plain one", ITEM, 0, 0, {0x52, GREEN, 0, 0}, GM_DYE_TEXT_MIXED_AND_PLAIN},
        {"a mixed dye alone", ITEM, 0, 0, {0x52, 0, 0, 0}, GM_DYE_TEXT_READY},
        {"a mixed dye of one colour", ITEM, 0, 0, {0x22, 0, 0, 0}, GM_DYE_TEXT_ONE_COLOR},
        {"code 14", ITEM, 0, 0, {14, 0, 0, 0}, GM_DYE_TEXT_MIXED_AND_PLAIN},
        {"code 15 inside a mixed dye", ITEM, 0, 0, {0xF2, 0, 0, 0}, GM_DYE_TEXT_MIXED_AND_PLAIN},
        {"code 13, the last colour", ITEM, 0, 0, {13, 0, 0, 0}, GM_DYE_TEXT_READY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmDyeWarning(c.target, c.flags, c.current, c.slots.data()), c.text) << c.name;
}

TEST(GmDyeFillSlot, AStackFillsNoMoreSlotsThanItHasUnits) {
    struct Case {
        const char* name;
        std::vector<uint32_t> before;
        uint32_t slot, dye, quantity;
        std::vector<uint32_t> after;
        uint32_t emptied;
    };
    const Case cases[] = {
        {"into an empty dialog", {0, 0, 0, 0}, 0, 9, 1, {9, 0, 0, 0}, 0},
        {"the same dye again changes nothing", {9, 0, 0, 0}, 0, 9, 1, {9, 0, 0, 0}, 0},
        {"a stack of one moves to its new slot", {9, 0, 0, 0}, 2, 9, 1, {0, 0, 9, 0}, 0x1},
        {"a stack of two fills two", {9, 0, 0, 0}, 1, 9, 2, {9, 9, 0, 0}, 0},
        {"a stack of two fills no third", {9, 9, 0, 0}, 3, 9, 2, {9, 0, 0, 9}, 0x2},
        {"emptying a slot", {9, 8, 0, 0}, 1, 0, 0, {9, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> slots = c.before;
        EXPECT_EQ(GmDyeFillSlot(slots.data(), c.slot, c.dye, c.quantity), c.emptied) << c.name;
        EXPECT_EQ(slots, c.after) << c.name;
    }
    uint32_t slots[GM_DYE_SLOTS] = {};
    EXPECT_DEATH(GmDyeFillSlot(slots, GM_DYE_SLOTS, 9, 1), "slot < arrsize\\(m_dyeId\\)");
}

// Items of the dialog: the player's agent 1 owns inventory 10.
struct DyeItem {
    uint32_t type = 0, flags = 0, slot = 2, owner = 10;
};
std::map<uint32_t, DyeItem> s_items;
std::vector<std::string> s_calls;

GmItemServices DyeServices() {
    GmItemServices s = {};
    s.itemValid = [](uint32_t item) { return s_items.count(item) != 0; };
    s.itemType = [](uint32_t item) { return s_items.at(item).type; };
    s.itemFlags = [](uint32_t item) { return s_items.at(item).flags; };
    s.typeEquipSlot = [](uint32_t item) { return s_items.at(item).slot; };
    s.owner = [](uint32_t item) { return s_items.at(item).owner; };
    s.localInventory = [] { return 10u; };
    s.controlledAgent = [] { return 1u; };
    s.dyeItem = [](uint32_t item, uint32_t count, const uint32_t* dyes) {
        std::string line = "dye " + std::to_string(item) + " " + std::to_string(count);
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
            line += " " + std::to_string(dyes[i]);
        s_calls.push_back(line);
    };
    s.playSound = [](uint32_t file) { s_calls.push_back("sound " + std::to_string(file)); };
    return s;
}
const GmItemServices s_dyeServices = DyeServices();

class GmDyeItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_items = {{40, {}}, {41, {GM_DYE_ITEM_TYPE}}, {42, {GM_DYE_ITEM_TYPE}}};
        s_calls.clear();
        GmItemSetServices(&s_dyeServices);
    }
    void TearDown() override { GmItemSetServices(nullptr); }
};

TEST_F(GmDyeItemTest, OnlyTheControlledAgentsWearablesGoIntoThePreview) {
    s_items[43] = {0, GM_DYE_ITEM_FLAG_UNDYEABLE};
    s_items[44] = {0, 0, GM_ITEM_EQUIP_SLOTS};  // goes to no equip slot
    s_items[45] = {0, 0, 2, 77};                // someone else's
    s_items[46] = {0, 0, 8};
    const std::pair<uint32_t, bool> cases[] = {{0, false},  {40, true},  {41, false}, {43, false},
                                               {44, false}, {45, false}, {46, true},  {99, false}};
    for (const auto& [item, can] : cases)
        EXPECT_EQ(GmDyeCanDyeItem(item), can) << item;
}

TEST_F(GmDyeItemTest, ApplySendsTheDyesInSlotOrderUnlessOneHasGone) {
    const uint32_t dyes[GM_DYE_SLOTS] = {0, 42, 0, 41};
    EXPECT_TRUE(GmDyeApply(40, dyes));
    EXPECT_EQ(s_calls, (std::vector<std::string>{"dye 40 2 42 41 0 0", "sound 91632"}));
    s_calls.clear();
    LogCapture log;
    s_items.erase(41);
    EXPECT_FALSE(GmDyeApply(40, dyes));
    const uint32_t none[GM_DYE_SLOTS] = {};
    EXPECT_FALSE(GmDyeApply(40, none));
    const uint32_t one[GM_DYE_SLOTS] = {42};
    EXPECT_FALSE(GmDyeApply(0, one));
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(log.Count("1:Dye: item 40 or one of 2 dyes is gone, nothing dyed"), 1);
}

}  // namespace
}  // namespace gmdye_test
