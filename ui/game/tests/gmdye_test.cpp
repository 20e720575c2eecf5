/*
 * Tests dyeing from the bottom up: first the functions that mix, count and judge colour codes,
 * then those that ask the item services, and last the dialog that joins them. The services read
 * item data from s_items and log dye requests and sounds to s_calls, so a test changes the world
 * by editing the map and sees the outcome in the log. The dialog is driven by drag, drop and click
 * messages and read back through its child frames. Both fixtures refill the map and clear the log
 * before each test, and install the services the code under test relies on.
 */
#include "ui/game/gmdye.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "tests/support/testlog.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invslot.h"

namespace gmdye_test {
namespace {

// Colour codes as the cases use them.
constexpr uint32_t RED = 2, BLUE = 5, GREEN = 7;

// Each code taken shifts the mix up by one nibble and goes in at the bottom. From 0x321 and 0x54
// the codes come as 1, 2, 3, 4, 5; the fifth pushes the 1 out, which leaves 0x2345. The code count
// stops at 4 as well.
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
        // Starts at a value no case expects, so a count that is never written shows up.
        uint32_t codes = 99;
        EXPECT_EQ(GmDyeMix(c.slots.data(), &codes), c.mix) << c.slots[0] << " " << c.slots[1];
        EXPECT_EQ(codes, c.codes) << c.slots[0] << " " << c.slots[1];
    }
}

// The count for code c sits at bit 2c: RED is 2, so one red is 1 << 4. Two bits hold at most 3,
// and a fourth red turns into 1 << 6, the same value as a single code 3. The order of the codes
// plays no part, so 0x52 and 0x25 agree.
TEST(GmDyeColorCounts, TwoBitsACodeCarryingIntoTheNextField) {
    EXPECT_EQ(GmDyeColorCounts(0), 0u);
    EXPECT_EQ(GmDyeColorCounts(RED), 1u << 4);
    EXPECT_EQ(GmDyeColorCounts(0x22), 2u << 4);
    EXPECT_EQ(GmDyeColorCounts(0x222), 3u << 4);
    EXPECT_EQ(GmDyeColorCounts(0x2222), 1u << 6);  // the fourth carries
    EXPECT_EQ(GmDyeColorCounts(0x52), GmDyeColorCounts(0x25));
    EXPECT_EQ(GmDyeColorCounts(0xD1), 1u << 2 | 1u << 26);
}

// The checks depend on each other: the current colours matter only when the item carries the dyed
// flag, and are compared regardless of order. One dye of a single code is fine, but the same code
// twice is refused, whether from two slots or from inside one mixed dye. Codes above 13 share the
// text for mixing a mixed dye with a plain one.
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

// The result is a mask of the slots that had to give up the dye, so the caller can clear them on
// screen. With 9 in slots 0 and 1 and a stack of two, putting it in slot 3 keeps slot 0, empties
// slot 1 and returns 0x2. Emptying a slot on request, with dye 0, is not reported in the mask.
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
    // GM_DYE_SLOTS is the first index past the array. The brackets are escaped because the
    // expected message is a regular expression.
    EXPECT_DEATH(GmDyeFillSlot(slots, GM_DYE_SLOTS, 9, 1), "slot < arrsize\\(m_dyeId\\)");
}

// Items of the dialog: the player's agent 1 owns inventory 10.
struct DyeItem {
    // The order of the fields matters, because tests fill them by position: {0, 0, 2, 77} changes
    // only the owner. Left alone, an item is a single undyed piece that the player owns and can
    // wear.
    uint32_t type = 0, flags = 0, slot = 2, owner = 10;
    uint32_t components = 0, quantity = 1, dye = 0;
};
// An item counts as gone once it is erased from here, with or without a broadcast to the dialog.
std::map<uint32_t, DyeItem> s_items;
// Dye requests and sounds share one log, so their order is checked too.
std::vector<std::string> s_calls;

// Apart from itemValid, the item lookups use at(), which throws for an item that is not in the
// map. Code that asks about an item without checking first that it is valid therefore fails its
// test.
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
        // Writes all four entries and not just the counted ones, so the zeros after the last dye
        // are checked as well.
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
            line += " " + std::to_string(dyes[i]);
        s_calls.push_back(line);
    };
    s.playSound = [](uint32_t file) { s_calls.push_back("sound " + std::to_string(file)); };
    s.dyeComponents = [](uint32_t item) { return s_items.at(item).components; };
    s.quantity = [](uint32_t item) { return s_items.at(item).quantity; };
    s.itemDye = [](uint32_t item) { return s_items.at(item).dye; };
    return s;
}
const GmItemServices s_dyeServices = DyeServices();

// For the functions that need items but no frames. Item 40 is plain and wearable; 41 and 42 are
// dyes, with no colour set.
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
    // Each added item differs from the default in one respect: the undyeable flag, the equip slot
    // or the owner. A wrong answer thus points at one condition. Item 99 is never added and stands
    // for one that is gone.
    s_items[43] = {0, GM_DYE_ITEM_FLAG_UNDYEABLE};
    s_items[44] = {0, 0, GM_ITEM_EQUIP_SLOTS};  // goes to no equip slot
    s_items[45] = {0, 0, 2, 77};                // someone else's
    s_items[46] = {0, 0, 8};
    // {item, a dye may go on it, it shows in the preview}: one worn nowhere
    // is dyed at once, without the preview.
    const std::tuple<uint32_t, bool, bool> cases[] = {{0, false, false},  {40, true, true},   {41, false, false},
                                                      {43, false, false}, {44, true, false},  {45, false, false},
                                                      {46, true, true},   {99, false, false}};
    for (const auto& [item, can, preview] : cases) {
        EXPECT_EQ(GmDyeCanDyeItem(item), can) << item;
        EXPECT_EQ(GmDyeCanPreviewItem(item), preview) << item;
    }
}

TEST_F(GmDyeItemTest, ApplySendsTheDyesInSlotOrderUnlessOneHasGone) {
    const uint32_t dyes[GM_DYE_SLOTS] = {0, 42, 0, 41};
    EXPECT_TRUE(GmDyeApply(40, dyes));
    // The gaps in {0, 42, 0, 41} close up while the order stays, and the sound comes after the
    // request.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"dye 40 2 42 41 0 0", "sound 91632"}));
    s_calls.clear();
    LogCapture log;
    // With one of the two dyes gone nothing is sent at all, not even the dye that is left.
    s_items.erase(41);
    EXPECT_FALSE(GmDyeApply(40, dyes));
    const uint32_t none[GM_DYE_SLOTS] = {};
    EXPECT_FALSE(GmDyeApply(40, none));
    const uint32_t one[GM_DYE_SLOTS] = {42};
    EXPECT_FALSE(GmDyeApply(0, one));
    EXPECT_TRUE(s_calls.empty());
    // Three calls were refused, but this text fits only the first, which had an item and two dyes
    // to name.
    EXPECT_EQ(log.Count("1:Dye: item 40 or one of 2 dyes is gone, nothing dyed"), 1);
}

TEST(GmDyePreviewColor, TheAverageOfTheMixsColoursGreyWithoutOne) {
    auto channel = [](uint32_t color, uint32_t shift) { return (color >> shift) & 0xFF; };
    // The average worked out channel by channel from the colour table, as
    // the mean of the complements rounded down: halves round up.
    auto average = [&](std::vector<uint32_t> codes) {
        uint32_t out = 0xFF000000;
        // Complementing before and after the division turns rounding down into rounding up. For
        // channels 10 and 11 the complements 245 and 244 add up to 489, half of that is 244, and
        // 255 - 244 is 11. With four codes a mean of 10.25 also becomes 11.
        for (uint32_t shift : {16u, 8u, 0u}) {
            uint32_t sum = 0;
            for (uint32_t code : codes)
                sum += 255 - channel(ConstItemGetColor(code), shift);
            out |= (255 - sum / (uint32_t)codes.size()) << shift;
        }
        return out;
    };
    EXPECT_EQ(GmDyePreviewColor(0), GM_DYE_PREVIEW_NONE);
    EXPECT_EQ(GmDyePreviewColor(RED), ConstItemGetColor(RED) | 0xFF000000);
    EXPECT_EQ(GmDyePreviewColor(RED << 4 | BLUE), average({RED, BLUE}));
    // The codes may stand in any order, but a repeated one weighs twice: half of this mix is red.
    EXPECT_EQ(GmDyePreviewColor(0x2572), average({RED, GREEN, BLUE, RED}));
    // Every pair of colours: odd sums round up, not down.
    for (uint32_t a = 1; a < GM_DYE_COLORS; ++a)
        for (uint32_t b = 1; b < GM_DYE_COLORS; ++b)
            EXPECT_EQ(GmDyePreviewColor(a << 4 | b), average({a, b})) << a << " " << b;
    // A code no dye the game makes has (a hostile item's) adds nothing.
    EXPECT_EQ(GmDyePreviewColor(0xE2), ConstItemGetColor(RED) | 0xFF000000);
    EXPECT_EQ(GmDyePreviewColor(0xFF), GM_DYE_PREVIEW_NONE);
}

// The dialog: target 40 (chest armour of the player), dyes 41 red and 42
// blue (one unit each), 43 a plain item.
class GmDyeDialogTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_owner = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_items = {{40, {}}, {41, {GM_DYE_ITEM_TYPE}}, {42, {GM_DYE_ITEM_TYPE}}, {43, {}}};
        // The colours are set separately because the short lists above give only the type.
        s_items[41].components = RED;
        s_items[42].components = BLUE;
        s_calls.clear();
        GmItemSetServices(&s_dyeServices);
        m_owner = Make(0);
    }
    // The owner goes first, while the item services and the property context are still in place
    // for the frames below it. The text buffers are released before the base class shuts down.
    void TearDown() override {
        FrameDestroy(m_owner);
        GmItemSetServices(nullptr);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Dialog(uint32_t dye, uint32_t item) {
        // The parameter lives on this stack frame, so the dialog can read it only while
        // FrameCreate runs.
        const GmDyeParam param = {dye, item};
        return FrameCreate(m_owner, 0, 29, GmDyeProc, (void*)&param, nullptr);
    }
    static FrameId Slot(FrameId dialog, uint32_t i) { return FrameGetChild(dialog, GM_DYE_CODE_SLOT_FIRST + (int32_t)i); }
    static std::vector<uint32_t> Dyes(FrameId dialog) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i) {
            // The filler keeps a slot that does not answer apart from an empty one, which answers
            // 0.
            uint32_t dye = 0xDEAD;
            FrameSendMsg(Slot(dialog, i), GM_DYE_SLOT_MSG_GET, 0, (uintptr_t)&dye);
            out.push_back(dye);
        }
        return out;
    }
    static std::u16string Warning(FrameId dialog) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(dialog, GM_DYE_CODE_WARNING), &coded);
        // The string is built up to the terminating null, so an empty array, which has none, is
        // handled separately.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static bool ApplyEnabled(FrameId dialog) { return FrameIsEnabled(FrameGetChild(dialog, GM_DYE_CODE_APPLY)) != 0; }
    // Returns what the frame under the drag answers, or -1 if it writes nothing. The item travels
    // as a number in the pointer field, not as an address.
    static int32_t Over(FrameId frame, uint32_t kind, uint32_t item) {
        int32_t code = -1;
        FrameDragTargetMsg m = {5, 5, kind, (const void*)(uintptr_t)item, &code, 0, 0};
        FrameMsgDispatch(FrameFromId(frame), FRAME_MSG_DRAG_OVER, (uintptr_t)&m, 0);
        return code;
    }
    // Asks with a drag-over first and passes that answer on in the drop. The drop is sent even
    // after a refusal, so the target also has to turn down an unsuitable item by itself.
    static void Drop(FrameId frame, uint32_t kind, uint32_t item) {
        int32_t code = Over(frame, kind, item);
        FrameDragTargetMsg m = {5, 5, kind, (const void*)(uintptr_t)item, &code, 0, 0};
        FrameMsgDispatch(FrameFromId(frame), FRAME_MSG_DROP, (uintptr_t)&m, 0);
    }
    // Sends the button's own notification, so the dialog hears a click without the mouse being
    // involved.
    static void Click(FrameId dialog, int32_t code) {
        FrameNotify(FrameGetChild(dialog, code), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    }
    static uint32_t PreviewColor(FrameId dialog) {
        uint32_t color = 0;
        FrameSendMsg(FrameGetChild(dialog, GM_DYE_CODE_PREVIEW), GM_DYE_PREVIEW_MSG_GET_COLOR, 0, (uintptr_t)&color);
        return color;
    }
};

TEST_F(GmDyeDialogTest, TheWarningFollowsTheSlotsAndThePreviewsItem) {
    const FrameId dialog = Dialog(41, 40);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Dyes(dialog), (std::vector<uint32_t>{41, 0, 0, 0}));
    EXPECT_EQ(Warning(dialog), TextMakeCoded(GM_DYE_TEXT_READY));
    EXPECT_TRUE(ApplyEnabled(dialog));
    EXPECT_EQ(PreviewColor(dialog), GmDyePreviewColor(RED));
    // Red and blue mix; a second red unit gives one colour twice.
    Drop(Slot(dialog, 1), INV_DRAG_ITEM, 42);
    EXPECT_EQ(PreviewColor(dialog), GmDyePreviewColor(RED << 4 | BLUE));
    EXPECT_TRUE(ApplyEnabled(dialog));
    // With two units the dye can stay in slot 0 while it replaces the blue one in slot 1; with one
    // it would have moved.
    s_items[41].quantity = 2;
    Drop(Slot(dialog, 1), INV_DRAG_ITEM, 41);
    EXPECT_EQ(Dyes(dialog), (std::vector<uint32_t>{41, 41, 0, 0}));
    EXPECT_EQ(Warning(dialog), TextMakeCoded(GM_DYE_TEXT_ONE_COLOR));
    EXPECT_FALSE(ApplyEnabled(dialog));
    // The item leaving the bag leaves the preview and the dialog without
    // a target.
    const uint32_t removed[4] = {10, 40, 0, 3};
    FrameBroadcastMsg(ITEM_UI_ITEM_REMOVED, (uintptr_t)removed, 0);
    EXPECT_EQ(Warning(dialog), TextMakeCoded(GM_DYE_TEXT_NO_ITEM));
    EXPECT_FALSE(ApplyEnabled(dialog));
    // Only what the player may dye goes into the preview.
    const FrameId preview = FrameGetChild(dialog, GM_DYE_CODE_PREVIEW);
    EXPECT_EQ(Over(preview, INV_DRAG_ITEM, 41), INV_ACCEPT_NONE);
    EXPECT_EQ(Over(preview, INV_DRAG_ITEM, 43), INV_ACCEPT_MOVE);
    Drop(preview, INV_DRAG_ITEM, 43);
    // The slots kept both reds while there was no target, so the earlier warning returns as soon
    // as an item is there.
    EXPECT_EQ(Warning(dialog), TextMakeCoded(GM_DYE_TEXT_ONE_COLOR));
    FrameDestroy(dialog);
}

TEST_F(GmDyeDialogTest, SlotsTakeDyesAndOneUnitFillsOneSlot) {
    const FrameId dialog = Dialog(0, 40);
    EXPECT_EQ(Warning(dialog), TextMakeCoded(GM_DYE_TEXT_NO_DYE));
    struct Case {
        uint32_t kind, item;
        int32_t code;
    };
    // Two drag kinds are accepted, and the kind is checked as well as the item: carried gold is
    // refused even with a dye's number.
    const Case cases[] = {{INV_DRAG_ITEM, 41, INV_ACCEPT_MOVE}, {2, 42, INV_ACCEPT_MOVE},
                          {INV_DRAG_ITEM, 43, INV_ACCEPT_NONE}, {INV_DRAG_ITEM, 99, INV_ACCEPT_NONE},
                          {INV_DRAG_CARRIED_GOLD, 41, INV_ACCEPT_NONE}};
    // Only asks and drops nothing, so the slots are still empty for the steps that follow.
    for (const Case& c : cases)
        EXPECT_EQ(Over(Slot(dialog, 0), c.kind, c.item), c.code) << c.kind << " " << c.item;
    Drop(Slot(dialog, 0), INV_DRAG_ITEM, 41);
    Drop(Slot(dialog, 2), INV_DRAG_ITEM, 41);  // its only unit moves on
    Drop(Slot(dialog, 3), INV_DRAG_ITEM, 43);  // no dye
    EXPECT_EQ(Dyes(dialog), (std::vector<uint32_t>{0, 0, 41, 0}));
    // A dye used up leaves its slot.
    const uint32_t removed[4] = {10, 41, 0, 1};
    FrameBroadcastMsg(ITEM_UI_ITEM_REMOVED, (uintptr_t)removed, 0);
    EXPECT_EQ(Dyes(dialog), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Warning(dialog), TextMakeCoded(GM_DYE_TEXT_NO_DYE));
    FrameDestroy(dialog);
}

TEST_F(GmDyeDialogTest, ApplyDyesAndClosesCancelOnlyCloses) {
    FrameId dialog = Dialog(41, 40);
    Drop(Slot(dialog, 3), INV_DRAG_ITEM, 42);
    Click(dialog, GM_DYE_CODE_APPLY);
    EXPECT_FALSE(FrameIsValid(dialog));
    // The dyes were in slots 0 and 3 and are sent side by side. The click has already destroyed
    // the dialog, so the test does not do so.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"dye 40 2 41 42 0 0", "sound 91632"}));
    s_calls.clear();
    dialog = Dialog(41, 40);
    Click(dialog, GM_DYE_CODE_CANCEL);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_TRUE(s_calls.empty());
}

// Apply pressed while the warning stands (a stale button state, or the
// dye used up without a broadcast yet) sends nothing and keeps the dialog.
TEST_F(GmDyeDialogTest, ApplyWithAStandingWarningOrAGoneDyeSendsNothing) {
    FrameId dialog = Dialog(41, 40);
    // Two units of blue let it fill slots 1 and 2 together. The red has one unit and only wanders
    // from slot 0 to 1 and back.
    s_items[42].quantity = 2;
    Drop(Slot(dialog, 1), INV_DRAG_ITEM, 41);  // quantity 1: moves, slot 0 empties
    Drop(Slot(dialog, 0), INV_DRAG_ITEM, 41);
    Drop(Slot(dialog, 1), INV_DRAG_ITEM, 42);
    Drop(Slot(dialog, 2), INV_DRAG_ITEM, 42);
    EXPECT_EQ(Dyes(dialog), (std::vector<uint32_t>{41, 42, 42, 0}));
    EXPECT_TRUE(ApplyEnabled(dialog));
    // Changed without telling the dialog, so the Apply button is still enabled. The slots mix to
    // 0x255 and the item now has 0x525: two blues and a red in both. The click has to work the
    // warning out again to notice.
    s_items[40].flags = GM_DYE_ITEM_FLAG_DYED;
    s_items[40].dye = BLUE << 8 | RED << 4 | BLUE;  // the same colours already
    Click(dialog, GM_DYE_CODE_APPLY);
    EXPECT_TRUE(FrameIsValid(dialog));
    EXPECT_EQ(Warning(dialog), TextMakeCoded(GM_DYE_TEXT_SAME_COLOR));
    // With the item back to undyed the colours no longer clash, so this time it is the missing dye
    // that stops the request.
    s_items[40] = {};
    s_items.erase(42);
    LogCapture log;
    Click(dialog, GM_DYE_CODE_APPLY);
    EXPECT_TRUE(FrameIsValid(dialog));
    EXPECT_TRUE(s_calls.empty());
    FrameDestroy(dialog);
}

TEST_F(GmDyeDialogTest, WhatTheOpenerNamesIsCheckedAgainstWhatIsHeld) {
    struct Case {
        uint32_t dye, item;
        std::vector<uint32_t> slots;
        uint32_t text;
    };
    // The warning shows which half survived: after a bad dye the item is still the target and only
    // a dye is asked for, while after a bad item the dye keeps slot 0.
    const Case cases[] = {
        {43, 40, {0, 0, 0, 0}, GM_DYE_TEXT_NO_DYE},   // no dye
        {99, 40, {0, 0, 0, 0}, GM_DYE_TEXT_NO_DYE},   // gone
        {41, 99, {41, 0, 0, 0}, GM_DYE_TEXT_NO_ITEM},  // gone
        {41, 42, {41, 0, 0, 0}, GM_DYE_TEXT_NO_ITEM},  // a dye is not dyed
    };
    for (const Case& c : cases) {
        LogCapture log;
        const FrameId dialog = Dialog(c.dye, c.item);
        EXPECT_EQ(Dyes(dialog), c.slots) << c.dye << " " << c.item;
        EXPECT_EQ(Warning(dialog), TextMakeCoded(c.text)) << c.dye << " " << c.item;
        // One line names both numbers, whichever of the two was refused, and is expected once for
        // each dialog opened.
        EXPECT_EQ(log.Count("0:Dye: dye " + std::to_string(c.dye) + " or item " + std::to_string(c.item) +
                            " cannot go into the dialog, left out"),
                  1);
        FrameDestroy(dialog);
    }
}

}  // namespace
}  // namespace gmdye_test
