/*
 * Tests the item tooltips by building real tooltip frames over a fake item world and comparing the
 * coded text their children hold. The fixture resets the shared s_w, which the service functions
 * read at each call and where the describing ones log their arguments, so a test can check both
 * what was asked and what was shown. Tests fill s_w, create a tip from a parameter record, then
 * broadcast item changes or measure the frame. Layout tests first hand the children plain text, so
 * sizes follow from the fixture's font of 6 by 12 units. The last test expects bad parameters to
 * end the process.
 */
#include "ui/game/gmtipitem.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/controls/uictllook.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invslot.h"

namespace gmtipitem_test {
namespace {

// LOCAL and HERO_INVENTORY are inventory ids, while ME and HERO are agent ids. All four differ, so
// mixing up an inventory with its agent changes the level that is looked up.
constexpr uint32_t LOCAL = 10, ME = 11, HERO = 20, HERO_INVENTORY = 21;
// Each kind of text has its own thousand, so a wrong text shows in the number: item 5 has name
// 1005, description 2005 and display name 3005.
constexpr uint32_t NAME_BASE = 1000, DESCRIPTION_BASE = 2000, DISPLAY_BASE = 3000;

// Items held: quantity; no description (the composer gives none); known
// only in outline; the inventory that holds it.
struct FakeItem {
    // The defaults give a single, fully described item in the local inventory, so a test sets just
    // the fields it varies.
    uint32_t quantity = 1;
    bool noDescription = false;
    bool outline = false;
    uint32_t owner = LOCAL;
};

// SetUp assigns a fresh World, so items, levels, log and revision do not carry over from one test
// to the next.
struct World {
    std::map<uint32_t, FakeItem> items;
    std::map<uint32_t, uint32_t> levels;  // agents the agent view knows
    std::vector<std::string> asked;
    uint32_t revision = 0;  // added to the texts, to see them renewed
};
World s_w;

// Turns a service call into one comparable string: Asked("item", {5, 255, 0, 17}) gives "item 5
// 255 0 17". The values keep the argument order of the service, not the word order of a tooltip's
// parameter record.
std::string Asked(const char* what, std::initializer_list<uint32_t> values) {
    std::string out = what;
    for (uint32_t v : values)
        out += " " + std::to_string(v);
    return out;
}

// The lambdas capture nothing and look into s_w when called, so a test can change the world after
// the services are installed and the next call sees it.
GmItemServices MakeServices() {
    GmItemServices s = {};
    s.itemValid = [](uint32_t item) { return s_w.items.count(item) != 0; };
    // at() throws for an id that is not held, so a caller has to ask itemValid before it asks for
    // details of an item.
    s.quantity = [](uint32_t item) { return s_w.items.at(item).quantity; };
    s.owner = [](uint32_t item) { return s_w.items.at(item).owner; };
    s.localInventory = [] { return LOCAL; };
    s.controlledAgent = [] { return ME; };
    s.heroInventory = [](uint32_t agent) { return agent == HERO ? HERO_INVENTORY : 0u; };
    // There is one hero, at index 0. For a higher index the function returns false and leaves both
    // outputs unwritten.
    s.hero = [](uint32_t index, uint32_t* agent, uint32_t* inventory) {
        if (index)
            return false;
        *agent = HERO;
        *inventory = HERO_INVENTORY;
        return true;
    };
    s.describeItem = [](uint32_t item, uint32_t flags, uint32_t quantity, uint32_t level, const char16_t** name,
                        const char16_t** description) {
        // Logged before the outline check, so a refused request still appears in the log.
        s_w.asked.push_back(Asked("item", {item, flags, quantity, level}));
        const FakeItem& it = s_w.items.at(item);
        if (it.outline)
            return false;
        *name = TextMakeCoded(NAME_BASE + item + s_w.revision);
        *description = it.noDescription ? nullptr : TextMakeCoded(DESCRIPTION_BASE + item + s_w.revision);
        return true;
    };
    // The index is not checked here: an index past the table would be logged and given texts. That
    // lets the tests prove the bounds check happens before this call.
    s.describePvpItem = [](uint32_t index, uint32_t flags, const char16_t** name, const char16_t** description) {
        s_w.asked.push_back(Asked("pvp", {index, flags}));
        *name = TextMakeCoded(NAME_BASE + index);
        *description = TextMakeCoded(DESCRIPTION_BASE + index);
        return true;
    };
    s.describeUnlock = [](uint32_t unlock, uint32_t flags, const char16_t** name, const char16_t** description) {
        s_w.asked.push_back(Asked("unlock", {unlock, flags}));
        *name = TextMakeCoded(NAME_BASE + unlock);
        *description = TextMakeCoded(DESCRIPTION_BASE + unlock);
        return true;
    };
    s.displayName = [](uint32_t item, uint32_t) { return TextMakeCoded(DISPLAY_BASE + item); };
    // count() comes first because operator[] would insert a missing agent. An unknown agent gets
    // level 0.
    s.agentLevel = [](uint32_t agent) { return s_w.levels.count(agent) ? s_w.levels[agent] : 0u; };
    return s;
}
// Handed to GmItemSetServices by address, so it has static storage and stays in place for the
// whole run.
const GmItemServices s_services = MakeServices();

class GmTipItemTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        // Both styles are registered with the same arguments, so a text measures alike in either.
        for (int32_t style : {0, 7})
            FrameRegisterTextStyle(style, 0, 0, 0xFF102030, u"Body");
        s_w = World();
        GmItemSetServices(&s_services);
    }
    // Undoes SetUp from the inside out: the base fixture is torn down while the property context
    // is still set, and the context is unset before it is destroyed, so the current context never
    // points at a dead one.
    void TearDown() override {
        GmItemSetServices(nullptr);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    static std::u16string Coded(FrameId tip, int32_t code) {
        const FrameId text = FrameGetChild(tip, code);
        if (!text)
            return u"<none>";
        TArray<char16_t> out;
        CtlTextMlGetCodedText(text, &out);
        return out.Ptr() ? out.Ptr() : u"";
    }
    static std::u16string Text(uint32_t id) { return TextMakeCoded(id); }
    // An empty line is a coded text of its own, not a string of length zero, so comparisons need
    // this value rather than u"".
    static std::u16string Empty() { return TextMakeCoded(GM_TIP_ITEM_TEXT_EMPTY); }
    // Sends a child readable text as a text tag message, so that its measured size depends on a
    // known number of glyphs. The message points into the caller's string, which has to live
    // through the dispatch.
    static void Decoded(FrameId tip, int32_t code, const std::u16string& text) {
        FrameTextTagMsg decoded = {0, text.c_str()};
        FrameMsgDispatch(FrameFromId(FrameGetChild(tip, code)), FRAME_MSG_TEXT_TAG, (uintptr_t)&decoded, 0);
    }
    // Sends the measure message with the room available. The answer comes back through the pointer
    // in the message, and stays {0, 0} if nothing writes to it.
    static Coord2f Measure(FrameId tip, float width, float height) {
        Coord2f size = {0, 0};
        FrameMeasureMsg msg = {width, height, &size};
        FrameMsgDispatch(FrameFromId(tip), FRAME_MSG_MEASURE, (uintptr_t)&msg, 0);
        return size;
    }
    // Broadcasts an item change. The payload is a pointer to a word array whose first word is the
    // item id, and the array exists only while the broadcast runs.
    static void Changed(uint32_t item) {
        const uint32_t words[1] = {item};
        FrameBroadcastMsg(ITEM_UI_ITEM_CHANGED, (uintptr_t)words, 0);
    }
};

TEST_F(GmTipItemTest, EachTooltipShowsWhatItsSourceComposes) {
    s_w.items[5] = {};
    // operator[] inserts item 6 with its defaults before the flag is set on it.
    s_w.items[6].noDescription = true;
    struct Case {
        const char* what;
        FrameProc proc;
        GmTipItemTripleParam param;  // the first two words serve the two-word tips
        std::vector<std::string> asked;
        std::u16string name, description;
    };
    // This prints as 255 in the expected log strings. The count record carries it in the third
    // word, after the count, yet the service receives it before the quantity: {5, 40, all} becomes
    // "item 5 255 40 0".
    const uint32_t all = GM_TIP_ITEM_FLAGS_ALL;
    const Case cases[] = {
        {"an item", GmTipItemBasicProc, {5, all, 0}, {"item 5 255 0 0"}, Text(1005), Text(2005)},
        {"an item with no description", GmTipItemBasicProc, {6, 3, 0}, {"item 6 3 0 0"}, Text(1006), Empty()},
        {"a count", GmTipItemCountProc, {5, 40, all}, {"item 5 255 40 0"}, Text(1005), Text(2005)},
        {"a PvP item", GmTipItemPvpProc, {339, all, 0}, {"pvp 339 255"}, Text(1339), Text(2339)},
        {"a PvP index past the table", GmTipItemPvpProc, {ITEM_PVP_ITEM_COUNT, all, 0}, {}, Empty(), Empty()},
        {"a PvP index far past", GmTipItemPvpProc, {0xFFFFFFFF, all, 0}, {}, Empty(), Empty()},
        {"an unlock", GmTipItemUnlockProc, {7, all, 0}, {"unlock 7 255"}, Text(1007), Text(2007)},
    };
    for (const Case& c : cases) {
        s_w.asked.clear();
        const FrameId tip = FrameCreate(0, 0, 9, c.proc, (void*)&c.param, nullptr);
        ASSERT_NE(tip, 0u) << c.what;
        EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc)) << c.what;
        EXPECT_EQ(s_w.asked, c.asked) << c.what;
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), c.name) << c.what;
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), c.description) << c.what;
        // The name line must carry no mouse flags.
        EXPECT_EQ(FrameGetMouseFlags(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME)), 0u) << c.what;
        FrameDestroy(tip);
    }
}

// The element's row: its name text, and bit 0 of its flag word choosing
// between two descriptions; an id from past the table shows empty lines.
TEST_F(GmTipItemTest, ElementsDescribeThemselvesFromTheirRow) {
    // ITEM_ELEMENTS serves as "not found" for both. The scan then keeps the last row of each kind.
    uint32_t flagged = ITEM_ELEMENTS, plain = ITEM_ELEMENTS;
    for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
        (ConstItemGetElement(e)[1] & 1 ? flagged : plain) = e;
    ASSERT_LT(plain, ITEM_ELEMENTS);
    struct Case {
        uint32_t element;
        std::u16string name, description;
    };
    std::vector<Case> cases = {
        {plain, Text(ConstItemGetElement(plain)[0]), Text(GM_TIP_ITEM_TEXT_ELEMENT)},
        {ITEM_ELEMENTS, Empty(), Empty()},
        {0xFFFFFFFF, Empty(), Empty()},
    };
    // The table may hold no flagged row, in which case this variant is left out. A plain row is
    // required by the assertion above.
    if (flagged < ITEM_ELEMENTS)
        cases.push_back({flagged, Text(ConstItemGetElement(flagged)[0]), Text(GM_TIP_ITEM_TEXT_ELEMENT_FLAGGED)});
    for (const Case& c : cases) {
        // The element id itself travels in the pointer, unlike the other tips, whose parameter
        // points to a record. It must not be dereferenced.
        const FrameId tip = FrameCreate(0, 0, 9, GmTipItemElementProc, (void*)(uintptr_t)c.element, nullptr);
        ASSERT_NE(tip, 0u) << c.element;
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), c.name) << c.element;
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), c.description) << c.element;
        FrameDestroy(tip);
    }
}

// Over an inventory slot: a tooltip for an item held in full; none for an
// item gone since the slot showed it or known only in outline.
TEST_F(GmTipItemTest, ASlotsTooltipShowsOnlyForAnItemHeldInFull) {
    s_w.items[5] = {};
    s_w.items[6].outline = true;
    s_w.items[7] = {};
    const FrameId slot = FrameCreate(0, 0, 9, InvSlotProc, nullptr, nullptr);
    const Coord2f at = {100, 100}, size = {40, 40};
    // The slot gets a position and a layout pass before its tip is activated.
    FrameSetPosition(slot, &at, &size);
    FrameLayoutRun();
    EXPECT_FALSE(FrameHasTip(slot)) << "an empty slot";
    struct Case {
        uint32_t item;
        bool gone;
        bool shows;
    } cases[] = {{5, false, true}, {6, false, false}, {7, true, false}, {0, false, false}};
    // The item is removed after the slot has been told to show it, so for item 7 the slot holds an
    // id that is no longer valid by the time its tip is asked for.
    for (const Case& c : cases) {
        FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, c.item, 0);
        if (c.gone)
            s_w.items.erase(c.item);
        FrameTipActivate(FrameFromId(slot));
        FrameLayoutRun();
        const FrameId tip = FrameGetTipFrame();
        EXPECT_EQ(tip != 0, c.shows) << c.item;
        if (tip) {
            EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), Text(NAME_BASE + c.item));
        }
        // Ends the active tip, so that one left from this case is not taken for the next case's.
        FrameTipActivate(nullptr);
    }
    FrameDestroy(slot);
}

TEST_F(GmTipItemTest, OwnerLevelNeedsTheStyleAndAnAgentTheViewKnows) {
    s_w.items[5] = {};
    s_w.items[6].owner = HERO_INVENTORY;
    s_w.items[7].owner = 99;  // nobody's
    // Only ME has a level at first. Item 5 leads from LOCAL to ME and gives 17, item 6 leads to
    // HERO, who is unknown, and owner 99 matches no inventory; the last two fall back to 0.
    s_w.levels = {{ME, 17}};
    struct Case {
        uint32_t item, styles;
        uint32_t level;
    } cases[] = {
        {5, GM_TIP_ITEM_STYLE_OWNER_LEVEL, 17},
        {5, 0, 0},
        {6, GM_TIP_ITEM_STYLE_OWNER_LEVEL, 0},  // a hero the agent view does not know
        {7, GM_TIP_ITEM_STYLE_OWNER_LEVEL, 0},
    };
    for (const Case& c : cases) {
        s_w.asked.clear();
        const GmTipItemParam param = {c.item, 255};
        const FrameId tip = FrameCreate(0, c.styles, 9, GmTipItemBasicProc, (void*)&param, nullptr);
        EXPECT_EQ(s_w.asked, std::vector<std::string>{Asked("item", {c.item, 255, 0, c.level})}) << c.item;
        FrameDestroy(tip);
    }
    // With the hero now known, the same item 6 is described at level 9. This shows that the
    // earlier 0 came from the missing level and not from a failed owner lookup.
    s_w.levels[HERO] = 9;
    s_w.asked.clear();
    const GmTipItemParam param = {6, 255};
    FrameDestroy(FrameCreate(0, GM_TIP_ITEM_STYLE_OWNER_LEVEL, 9, GmTipItemBasicProc, (void*)&param, nullptr));
    EXPECT_EQ(s_w.asked, std::vector<std::string>{Asked("item", {6, 255, 0, 9})});
    // The count tooltip never asks for a level.
    s_w.asked.clear();
    // The words are item, count and flags, so the log reads "item 5 255 3 0". The final 0 is the
    // level, although the style is set and ME has one.
    const GmTipItemTripleParam count = {5, 3, 255};
    FrameDestroy(FrameCreate(0, GM_TIP_ITEM_STYLE_OWNER_LEVEL, 9, GmTipItemCountProc, (void*)&count, nullptr));
    EXPECT_EQ(s_w.asked, std::vector<std::string>{Asked("item", {5, 255, 3, 0})});
}

TEST_F(GmTipItemTest, TheStackLineCountsWholeStacks) {
    struct Case {
        uint32_t quantity, stack;
        std::u16string line;
    };
    // Whole stacks come from integer division: 7 by 3 gives 2 stacks of 3, and 3 by 3 gives 1. 2
    // by 5 gives none, so another text names just the stack size.
    const Case cases[] = {
        {7, 3,
         TextMakeCodedV(GM_TIP_ITEM_TEXT_STACKS, TEXT_PARAM_CODED1, TextMakeCoded(3005), TEXT_PARAM_NUM1, 2,
                        TEXT_PARAM_NUM1 + 1, 3, TEXT_PARAM_END)},
        {3, 3,
         TextMakeCodedV(GM_TIP_ITEM_TEXT_STACKS, TEXT_PARAM_CODED1, TextMakeCoded(3005), TEXT_PARAM_NUM1, 1,
                        TEXT_PARAM_NUM1 + 1, 3, TEXT_PARAM_END)},
        {2, 5,
         TextMakeCodedV(GM_TIP_ITEM_TEXT_STACK_SIZE, TEXT_PARAM_CODED1, TextMakeCoded(3005), TEXT_PARAM_NUM1, 5,
                        TEXT_PARAM_END)},
    };
    for (const Case& c : cases) {
        s_w.items[5].quantity = c.quantity;
        const GmTipItemTripleParam param = {5, c.stack, 255};
        const FrameId tip = FrameCreate(0, 0, 9, GmTipItemStackProc, (void*)&param, nullptr);
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_STACK), c.line) << c.quantity << " by " << c.stack;
        // The line follows the item's quantity.
        s_w.items[5].quantity = c.stack * 4;
        Changed(5);
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_STACK),
                  std::u16string(TextMakeCodedV(GM_TIP_ITEM_TEXT_STACKS, TEXT_PARAM_CODED1, TextMakeCoded(3005),
                                                TEXT_PARAM_NUM1, 4, TEXT_PARAM_NUM1 + 1, c.stack, TEXT_PARAM_END)));
        FrameDestroy(tip);
    }
}

// Names and descriptions on 6-unit glyphs and 12-unit lines, 2 apart.
TEST_F(GmTipItemTest, MeasuresWithinFourHundredAndGapsOnlyAboveADescription) {
    s_w.items[5] = {};
    std::u16string longText;
    // Joins 40 words with single spaces and none at the end.
    for (int i = 0; i < 40; ++i)
        longText += i ? u" abcd" : u"abcd";
    struct Case {
        const char* what;
        std::u16string name, description;
        float room;
        Coord2f size;
    };
    // 40 words of 30 units: 13 a line within 400 (388 wide), 4 lines of
    // 14 less 2 = 54.
    const Case cases[] = {
        {"short texts", u"abcd", u"abcdefgh", 1000, {48, 12 + 5 + 12}},
        {"no description", u"abcd", u"", 1000, {24, 12}},
        {"a long description", u"abcd", longText, 1000, {384, 12 + 5 + 54}},
        {"a long name, little room", longText, u"", 200, {174, 7 * 14 - 2}},
        {"a description cut at the height", u"abcd", longText, 1000 /* height 30 */, {384, 30}},
    };
    for (const Case& c : cases) {
        const GmTipItemParam param = {5, 255};
        const FrameId tip = FrameCreate(0, 0, 9, GmTipItemBasicProc, (void*)&param, nullptr);
        Decoded(tip, GM_TIP_ITEM_CHILD_NAME, c.name);
        Decoded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION, c.description);
        // The case's name picks the height: one containing "height" is measured in 30, the others
        // in 1000. Keep that word out of the names of other cases. The cut case would otherwise be
        // 12 + 5 + 54 = 71 high.
        const float height = std::string(c.what).find("height") != std::string::npos ? 30 : 1000;
        const Coord2f size = Measure(tip, c.room, height);
        EXPECT_EQ(size.x, c.size.x) << c.what;
        EXPECT_EQ(size.y, c.size.y) << c.what;
        FrameDestroy(tip);
    }
}

TEST_F(GmTipItemTest, APairStacksTwoItemsAndRenewsOnlyTheSideThatChanged) {
    s_w.items[5] = {};
    s_w.items[6] = {};
    const GmTipItemTripleParam param = {5, 6, 255};
    const FrameId tip = FrameCreate(0, 0, 9, GmTipItemPairProc, (void*)&param, nullptr);
    // Children 0 and 1 are the description and name of the first item, 2 and 3 those of the
    // second.
    const std::u16string before[4] = {Text(2005), Text(1005), Text(2006), Text(1006)};
    for (int32_t code = 0; code < 4; ++code)
        EXPECT_EQ(Coded(tip, code), before[code]) << code;
    // From here a text that is composed again comes out 100 higher, 2006 becoming 2106, so the
    // codes tell which side was renewed.
    s_w.revision = 100;
    s_w.asked.clear();
    Changed(77);
    EXPECT_TRUE(s_w.asked.empty()) << "another item";
    Changed(6);
    EXPECT_EQ(s_w.asked, std::vector<std::string>{"item 6 255 0 0"});
    const std::u16string after[4] = {Text(2005), Text(1005), Text(2106), Text(1106)};
    for (int32_t code = 0; code < 4; ++code)
        EXPECT_EQ(Coded(tip, code), after[code]) << code;
    // Measured: both pairs and half a line between them.
    for (int32_t code = 0; code < 4; ++code)
        Decoded(tip, code, u"abcd");
    const Coord2f size = Measure(tip, 1000, 1000);
    EXPECT_EQ(size.x, 24);
    EXPECT_EQ(size.y, (12 + 5 + 12) * 2 + FrameGetTextHeight(tip) / 2);
    // Laid out from the top: name, gap, description, half a line, then the
    // second pair.
    const Coord2f at = {0, 0}, box = {200, 200};
    FrameSetPosition(tip, &at, &box);
    FrameLayoutRun();
    // y1 is the top edge and y grows upwards, so the higher line has the larger value. 17 is the
    // name's 12 plus the gap of 5.
    const float top1 = Window(FrameGetChild(tip, 1)).y1, top0 = Window(FrameGetChild(tip, 0)).y1;
    const float top3 = Window(FrameGetChild(tip, 3)).y1, top2 = Window(FrameGetChild(tip, 2)).y1;
    EXPECT_EQ(top1 - top0, 17);
    EXPECT_EQ(top0 - top3, 12 + FrameGetTextHeight(tip) / 2);
    EXPECT_EQ(top3 - top2, 17);
    FrameDestroy(tip);
}

TEST_F(GmTipItemTest, ABasicTooltipRenewsForItsOwnItemOnly) {
    s_w.items[5] = {};
    const GmTipItemParam param = {5, 255};
    const FrameId tip = FrameCreate(0, 0, 9, GmTipItemBasicProc, (void*)&param, nullptr);
    s_w.revision = 100;
    Changed(6);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), Text(1005));
    Changed(5);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), Text(1105));
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Text(2105));
    FrameDestroy(tip);
    // The PvP variant does not renew.
    const GmTipItemParam pvp = {5, 255};
    const FrameId pvpTip = FrameCreate(0, 0, 9, GmTipItemPvpProc, (void*)&pvp, nullptr);
    s_w.asked.clear();
    Changed(5);
    EXPECT_TRUE(s_w.asked.empty());
    FrameDestroy(pvpTip);
}

using GmTipItemDeathTest = GmTipItemTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. The flag is
// process-wide, so the old style is saved here and put back at the end.
TEST_F(GmTipItemDeathTest, TheProgramsOwnParametersAreChecked) {
    // Forked without running the program again.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    // Item 5 must exist, so that the stack case fails on its stack size and not on its item.
    s_w.items[5] = {};
    const GmTipItemParam noItem = {0, 255};
    const GmTipItemTripleParam noStack = {5, 0, 255};
    EXPECT_DEATH(FrameCreate(0, 0, 9, GmTipItemBasicProc, (void*)&noItem, nullptr), "itemId");
    EXPECT_DEATH(FrameCreate(0, 0, 9, GmTipItemStackProc, (void*)&noStack, nullptr), "m_stackSize");
    EXPECT_DEATH(FrameCreate(0, 0, 9, GmTipItemCountProc, nullptr, nullptr), "msg.createParam");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace gmtipitem_test
