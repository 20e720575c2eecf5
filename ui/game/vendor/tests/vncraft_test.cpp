#include "ui/game/vendor/vncraft.h"

#include <gtest/gtest.h>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frint.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/tests/vnmodel.h"
#include "ui/game/vendor/vnelement.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnguildfaction.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnquantity.h"

namespace {

constexpr uint32_t CRAFT_INVENTORY = 5;
constexpr uint32_t MATERIAL = 11;

VnFormula Formula(uint32_t gold, uint32_t points, std::initializer_list<std::pair<uint32_t, uint32_t>> costs) {
    VnFormula f = {};
    f.gold = gold;
    f.skillPoints = points;
    for (auto [element, pieces] : costs) {
        f.costs[f.costCount].element = element;
        f.costs[f.costCount].pieces = pieces;
        ++f.costCount;
    }
    return f;
}

class VnCraftTest : public VnTest {
protected:
    FrameId m_page = 0;
    uint32_t m_ids[8] = {};
    void SetUp() override {
        VnTest::SetUp();
        m_fake.inventory = CRAFT_INVENTORY;
    }
    void TearDown() override {
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        VnTest::TearDown();
    }
    // A material of an element with a stack, held in the bags.
    void Material(uint32_t item, uint32_t element, uint32_t stack, bool listed = true) {
        m_fake.types[item] = MATERIAL;
        m_fake.elements[item] = element;
        m_fake.stacks[item] = stack;
        if (listed)
            m_fake.bagList.push_back(item);
    }
    FrameId Open(std::initializer_list<uint32_t> items, int32_t code = 9) {
        uint32_t n = 0;
        for (uint32_t id : items)
            m_ids[n++] = id;
        const uintptr_t desc[7] = {CHAR_TRANSACTION_CRAFT, 77, 0, 0, 0, n, (uintptr_t)m_ids};
        FrameId page = FrameCreate(m_parent, 0, code, VnCraftProc, (void*)desc, nullptr);
        if (!m_page)
            m_page = page;
        return page;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    FrameId Detail() const { return Child(VN_CRAFT_DETAIL); }
    FrameId Quantity() const { return FrameGetChild(Detail(), VN_CRAFT_ITEM_QUANTITY); }
    void SetQuantity(uint32_t n) {
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET, n, 0);
        uint32_t v = 0;
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET, 0, (uintptr_t)&v);
        FrameNotify(Quantity(), VN_QUANTITY_NOTIFY_CHANGED, v, 0);
    }
    bool CraftEnabled() const { return FrameIsEnabled(Child(VN_CRAFT_BTN_CRAFT)) != 0; }
    void ClickCraft() { FrameNotify(Child(VN_CRAFT_BTN_CRAFT), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    void Broadcast(uint32_t msg, std::initializer_list<uint32_t> words) {
        std::vector<uint32_t> record(words);
        FrameBroadcastMsg(msg, (uintptr_t)record.data(), 0);
    }
    static std::u16string Number(uint32_t n) { return TextMakeCodedV(4, TEXT_PARAM_NUM1, n, TEXT_PARAM_END); }
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
    static uint32_t Color(FrameId text) {
        uintptr_t color = 0;
        FrameSendMsg(text, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&color);
        return (uint32_t)color;
    }
};

std::vector<uint32_t> Walk(uint32_t element) {
    std::vector<uint32_t> out;
    int32_t it = 0;
    while (uint32_t item = VnElementCacheEnum(element, &it))
        out.push_back(item);
    return out;
}

}  // namespace

// The cache files the bags' materials by element, smallest stacks first
// (equal stacks in arrival order); items that are no material or of an
// element beyond the table stay out; a stack that changes moves; a
// removal finds the item by id even when its element can no longer be
// read; an item announced twice is held once; two pages share one cache.
TEST_F(VnCraftTest, ElementCacheFollowsTheMaterials) {
    Material(20, 5, 10);
    Material(21, 5, 4);
    Material(22, 5, 10);
    Material(23, 7, 3);
    Material(24, 41, 9);
    m_fake.bagList.push_back(25);  // no material
    m_fake.stacks[25] = 50;
    VnElementCacheCreate();
    EXPECT_EQ(VnElementCacheGetTotal(5), 24u);
    EXPECT_EQ(VnElementCacheGetTotal(7), 3u);
    EXPECT_EQ(VnElementCacheGetTotal(0), 0u);
    EXPECT_EQ(Walk(5), (std::vector<uint32_t>{21, 20, 22}));
    EXPECT_EQ(Walk(40), (std::vector<uint32_t>{}));
    int32_t done = -1;
    EXPECT_EQ(VnElementCacheEnum(5, &done), 0u);
    EXPECT_EQ(done, -1);
    EXPECT_FALSE(VnElementCacheAddItem(20)) << "held once";
    EXPECT_FALSE(VnElementCacheAddItem(24)) << "element 41";
    EXPECT_FALSE(VnElementCacheAddItem(25)) << "no material";
    EXPECT_EQ(VnElementCacheGetTotal(5), 24u);
    // Every material stack is kept up to date, whatever its flags.
    m_fake.stacks[20] = 2;
    EXPECT_TRUE(VnElementCacheUpdateItem(20));
    EXPECT_FALSE(VnElementCacheUpdateItem(20)) << "no change";
    EXPECT_EQ(Walk(5), (std::vector<uint32_t>{20, 21, 22}));
    EXPECT_EQ(VnElementCacheGetTotal(5), 16u);
    m_fake.elements.erase(21);
    m_fake.types.erase(21);
    EXPECT_TRUE(VnElementCacheRemoveItem(21));
    EXPECT_FALSE(VnElementCacheRemoveItem(21));
    EXPECT_EQ(Walk(5), (std::vector<uint32_t>{20, 22}));
    EXPECT_EQ(VnElementCacheGetTotal(5), 12u);
    // The freed node serves the next item.
    Material(26, 5, 11, false);
    EXPECT_TRUE(VnElementCacheAddItem(26));
    EXPECT_EQ(Walk(5), (std::vector<uint32_t>{20, 22, 26}));
    VnElementCacheCreate();
    VnElementCacheDestroy();
    EXPECT_TRUE(VnElementCacheExists()) << "the second page's cache lives on";
    EXPECT_EQ(VnElementCacheGetTotal(5), 23u);
    VnElementCacheDestroy();
    EXPECT_FALSE(VnElementCacheExists());
}

using VnCraftDeathTest = VnCraftTest;

TEST_F(VnCraftDeathTest, ElementsBeyondTheTable) {
    VnElementCacheCreate();
    EXPECT_DEATH(VnElementCacheGetTotal(VN_ELEMENTS), "element < arrsize");
    int32_t it = 0;
    EXPECT_DEATH(VnElementCacheEnum(VN_ELEMENTS, &it), "element < arrsize");
    VnElementCacheDestroy();
}

TEST_F(VnCraftDeathTest, PageOfAnotherServiceOrNone) {
    const uintptr_t desc[7] = {CHAR_TRANSACTION_BUY, 77, 0, 0, 0, 0, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnCraftProc, (void*)desc, nullptr), "CHAR_TRANSACTION_CRAFT");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnCraftProc, nullptr, nullptr), "msg.createParam");
}

// How many units can be paid, against the model written apart.
TEST(VnCraftCost, MaxQuantityAgainstTheModel) {
    struct Row {
        const char* name;
        uint32_t gold, points, factor, carried, free, flags;
        std::vector<std::pair<uint32_t, uint32_t>> costs;  // {element, pieces}
        uint32_t expected;
    } rows[] = {
        {"10 gold a unit, 95 gold: 9", 10, 0, 0, 95, 0, 0, {}, 9},
        {"200 gold: 10, the cap", 10, 0, 0, 200, 0, 0, {}, 10},
        {"stackable: 20", 10, 0, 0, 200, 0, 0x80000, {}, 20},
        {"crafted singly: 1", 10, 0, 0, 200, 0, 0x80002, {}, 1},
        {"free: the cap", 0, 0, 0, 0, 0, 0x80000, {}, 250},
        {"skill points limit", 0, 3, 0, 0, 7, 0, {}, 2},
        {"pieces limit: 35 of element 5 at 3 x 2", 0, 0, 2, 0, 0, 0, {{5, 3}}, 5},
        {"a cost of no pieces limits nothing", 0, 0, 0, 0, 0, 0, {{5, 3}}, 10},
        {"an element beyond the table cannot be paid", 0, 0, 1, 0, 0, 0, {{41, 1}}, 0},
        {"too poor", 10, 0, 0, 9, 0, 0, {}, 0},
    };
    uint32_t totals[VN_ELEMENTS] = {};
    totals[5] = 35;
    std::vector<std::string> cases, answers;
    for (const Row& r : rows) {
        VnFormula f = {};
        f.gold = r.gold;
        f.skillPoints = r.points;
        std::string line = "craft " + std::to_string(r.gold) + " " + std::to_string(r.points) + " " +
                           std::to_string(r.factor) + " " + std::to_string(r.carried) + " " + std::to_string(r.free) +
                           " " + std::to_string(r.flags);
        for (auto [element, pieces] : r.costs) {
            f.costs[f.costCount++] = {element, pieces};
            line += " " + std::to_string(element) + ":" + std::to_string(pieces) + ":" +
                    std::to_string(element < VN_ELEMENTS ? totals[element] : 0);
        }
        const uint32_t most = VnCraftMaxQuantity(f, r.factor, r.carried, r.free, totals, r.flags);
        EXPECT_EQ(most, r.expected) << r.name;
        cases.push_back(line);
        answers.push_back(std::to_string(most));
    }
    EXPECT_EQ(VnRunModel(cases), answers);
}

TEST(VnCraftCost, ElementPictures) {
    EXPECT_EQ(VnCraftElementImage(0), 0);
    EXPECT_EQ(VnCraftElementImage(37), 37);
    EXPECT_EQ(VnCraftElementImage(38), 40);
    EXPECT_EQ(VnCraftElementImage(39), 39);
    EXPECT_EQ(VnCraftElementImage(40), 38);
    EXPECT_EQ(VnCraftElementImage(41), -1);
}

// 3 pieces of element 5 at factor 2: 4 units need 24 pieces, which the
// stacks of 5, 10 and 20 cover in that order; the gold goes along.
TEST_F(VnCraftTest, CraftHandsOverTheSmallestStacks) {
    Material(30, 5, 20);
    Material(31, 5, 5);
    Material(32, 5, 10);
    Material(33, 5, 40, false);
    m_fake.items = {{70, {0, 0x80000}}};
    m_fake.itemFormulas = {{70, {12, 2}}};
    m_fake.formulas = {{12, Formula(10, 0, {{5, 3}})}};
    m_fake.gold = 1000;
    Open({70});
    ASSERT_TRUE(CraftEnabled());
    EXPECT_TRUE(FrameIsShown(Quantity())) << "35 pieces pay 5 units";
    SetQuantity(4);
    FrameId cost = FrameGetChild(FrameGetChild(Detail(), VN_CRAFT_ITEM_FORMULA), 0);
    EXPECT_EQ(Coded(FrameGetChild(cost, VN_CRAFT_COST_TEXT)), Number(24));
    EXPECT_EQ(Color(FrameGetChild(cost, VN_CRAFT_COST_TEXT)), VN_CRAFT_COLOR_ENOUGH);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(FrameGetChild(Detail(), VN_CRAFT_ITEM_FORMULA), 1)));
    ClickCraft();
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 3 give 40 [31 32 30][] receive 0 [70][4]"}));
    // Gold spent unheard: the count asked is beyond what can be paid.
    m_fake.calls.clear();
    m_fake.gold = 30;
    ClickCraft();
    EXPECT_TRUE(m_fake.calls.empty()) << "30 gold pay 3 units";
    m_fake.gold = 1000;
    // A stack shrinks: 16 pieces pay 2 units.
    m_fake.stacks[30] = 1;
    Broadcast(VN_MSG_ITEM_CHANGED, {30});
    EXPECT_EQ(VnElementCacheGetTotal(5), 16u);
    SetQuantity(4);
    EXPECT_EQ(Coded(FrameGetChild(cost, VN_CRAFT_COST_TEXT)), Number(12));
    // A stack joins: the cache, the detail and the list follow.
    Broadcast(VN_MSG_ITEM_ADDED, {CRAFT_INVENTORY, 33, 0});
    EXPECT_EQ(VnElementCacheGetTotal(5), 56u);
    SetQuantity(9);
    EXPECT_EQ(Coded(FrameGetChild(cost, VN_CRAFT_COST_TEXT)), Number(54));
    // Another inventory's, or a bag beyond the first five, does not count.
    Material(34, 5, 30, false);
    Broadcast(VN_MSG_ITEM_ADDED, {CRAFT_INVENTORY + 1, 34, 0});
    Broadcast(VN_MSG_ITEM_ADDED, {CRAFT_INVENTORY, 34, 5});
    EXPECT_EQ(VnElementCacheGetTotal(5), 56u);
    Broadcast(VN_MSG_ITEM_REMOVED, {CRAFT_INVENTORY, 33, 0});
    EXPECT_EQ(VnElementCacheGetTotal(5), 16u);
}

// Too few pieces keep the button off until the bags fill; more than 16
// stacks are refused with their own text; the answers follow the page
// contract.
TEST_F(VnCraftTest, ButtonFollowsThePiecesAndTheStackLimit) {
    for (uint32_t i = 0; i < 17; ++i)
        Material(100 + i, 9, 1, i < 5);
    m_fake.items = {{71, {0, 0}}};
    m_fake.itemFormulas = {{71, {3, 1}}};
    m_fake.formulas = {{3, Formula(0, 0, {{9, 17}})}};
    Open({71});
    EXPECT_FALSE(CraftEnabled());
    for (uint32_t i = 5; i < 17; ++i)
        Broadcast(VN_MSG_ITEM_ADDED, {CRAFT_INVENTORY, 100 + i, 1});
    EXPECT_TRUE(CraftEnabled());
    ClickCraft();
    EXPECT_TRUE(m_fake.calls.empty());
    ASSERT_TRUE(Child(VN_CRAFT_ERROR));
    // Sixteen stacks do.
    m_fake.formulas = {{3, Formula(0, 0, {{9, 16}})}};
    Broadcast(VN_MSG_ITEM_REMOVED, {CRAFT_INVENTORY, 116, 1});
    ClickCraft();
    ASSERT_EQ(m_fake.calls.size(), 1u);
    EXPECT_EQ(m_fake.calls[0].substr(0, 18), "transact 3 give 0 ");
    const uintptr_t done[1] = {CHAR_TRANSACTION_CRAFT};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_DONE, (uintptr_t)done, 0);
    EXPECT_EQ(m_fake.calls.back(), "sound 144759");
}

// An item the server offers without a formula cannot be crafted; two
// crafter pages (two descriptors) share the cache instead of stopping
// the program.
TEST_F(VnCraftTest, HostileOffers) {
    Material(40, 2, 10);
    m_fake.itemFormulas = {{80, {VN_FORMULA_NONE, 0}}, {81, {9, 1}}};
    m_fake.formulas = {{9, Formula(0, 0, {{2, 1}})}};
    Open({80, 0, 80});
    EXPECT_FALSE(CraftEnabled());
    EXPECT_EQ(FrameGetChild(Child(VN_CRAFT_LIST), 0), 0u);
    ClickCraft();
    EXPECT_TRUE(m_fake.calls.empty());
    FrameId second = Open({81}, 10);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(second, VN_CRAFT_BTN_CRAFT)));
    FrameDestroy(m_page);
    m_page = second;
    EXPECT_EQ(VnElementCacheGetTotal(2), 10u);
    FrameDestroy(second);
    m_page = 0;
    EXPECT_FALSE(VnElementCacheExists());
}

// Two crafter pages share the cache: both follow a material that comes,
// changes its count and goes, whichever of them hears the broadcast first.
TEST_F(VnCraftTest, TwoPagesFollowTheSameMaterials) {
    m_fake.items = {{81, {0, 0}}};
    m_fake.itemFormulas = {{81, {9, 1}}};
    m_fake.formulas = {{9, Formula(0, 0, {{2, 10}})}};
    const FrameId pages[2] = {Open({81}, 9), Open({81}, 10)};
    auto enabled = [&](int i) { return FrameIsEnabled(FrameGetChild(pages[i], VN_CRAFT_BTN_CRAFT)) != 0; };
    auto costColor = [&](int i) {
        FrameId cost = FrameGetChild(FrameGetChild(FrameGetChild(pages[i], VN_CRAFT_DETAIL), VN_CRAFT_ITEM_FORMULA), 0);
        return Color(FrameGetChild(cost, VN_CRAFT_COST_TEXT));
    };
    Material(40, 2, 10, false);
    struct Step {
        uint32_t msg;
        uint32_t stack;
        bool enabled;
    } steps[] = {
        {VN_MSG_ITEM_ADDED, 10, true},
        {VN_MSG_ITEM_CHANGED, 6, false},
        {VN_MSG_ITEM_CHANGED, 12, true},
        {VN_MSG_ITEM_REMOVED, 12, false},
    };
    for (const Step& step : steps) {
        m_fake.stacks[40] = step.stack;
        if (step.msg == VN_MSG_ITEM_CHANGED)
            Broadcast(step.msg, {40});
        else
            Broadcast(step.msg, {CRAFT_INVENTORY, 40, 1});
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(enabled(i), step.enabled) << "page " << i << " after " << std::hex << step.msg << std::dec
                                                << " of " << step.stack;
            EXPECT_EQ(costColor(i), step.enabled ? VN_CRAFT_COLOR_ENOUGH : VN_CRAFT_COLOR_MISSING) << i;
        }
    }
    FrameDestroy(pages[1]);
}

// Skill points beyond the free ones show red with the shortfall in the
// tip; enough show white with the plain line. The tip opens above.
TEST_F(VnCraftTest, SkillPointCost) {
    m_fake.items = {{72, {0, 0}}};
    m_fake.itemFormulas = {{72, {4, 0}}};
    m_fake.formulas = {{4, Formula(0, 5, {})}};
    m_fake.stats[VN_STAT_FREE_SKILL_POINTS] = 3;
    Open({72});
    EXPECT_FALSE(CraftEnabled());
    FrameId points = FrameGetChild(Detail(), VN_CRAFT_ITEM_SKILL_POINTS);
    ASSERT_TRUE(FrameIsShown(points));
    EXPECT_EQ(Color(FrameGetChild(points, VN_CRAFT_POINTS_TEXT)), VN_CRAFT_POINTS_COLOR_MISSING);
    const char16_t* tip = nullptr;
    FrameSendMsg(points, VN_CRAFT_COST_MSG_GET_TIP, 0, (uintptr_t)&tip);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip[0], char16_t(0x100 + 974));
    std::u16string shortfall = {char16_t(0x100 + TEXT_PARAM_NUM1), char16_t(0x100 + 2)};
    EXPECT_NE(std::u16string(tip).find(shortfall), std::u16string::npos);
    // The character module broadcasts the stat's number as the value: other
    // stats change nothing, the free skill points refresh the cost.
    m_fake.stats[VN_STAT_FREE_SKILL_POINTS] = 5;
    for (uintptr_t other : {1, 3, 12})
        FrameBroadcastMsg(VN_MSG_STAT_CHANGED, other, 0);
    EXPECT_FALSE(CraftEnabled());
    FrameBroadcastMsg(VN_MSG_STAT_CHANGED, VN_STAT_FREE_SKILL_POINTS, 0);
    EXPECT_TRUE(CraftEnabled());
    EXPECT_EQ(Color(FrameGetChild(points, VN_CRAFT_POINTS_TEXT)), VN_CRAFT_POINTS_COLOR);
    FrameSendMsg(points, VN_CRAFT_COST_MSG_GET_TIP, 0, (uintptr_t)&tip);
    EXPECT_EQ(tip[0], char16_t(0x100 + 973));
    // The tip shown reads the same text.
    FrameTipActivate(FrameFromId(points));
    FrameLayoutRun();
    const FrameId shown = FrameGetTipFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(Coded(FrameGetChild(shown, 0)), std::u16string(tip));
    FrameTipActivate(nullptr);
    // The tip opens above the cost, flush with its left edge.
    FrameFromId(points)->rect.m_window = {100, 200, 140, 216};
    FrameTipActivate(FrameFromId(points));
    FrameLayoutRun();
    ASSERT_TRUE(FrameGetTipFrame());
    const FrameRect& at = FrameFromId(FrameGetTipFrame())->rect.m_window;
    EXPECT_EQ(at.x0, 100);
    EXPECT_EQ(at.y0, 216);
    FrameTipActivate(nullptr);
}
