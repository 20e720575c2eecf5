#include "ui/game/vendor/vnsell.h"

#include <gtest/gtest.h>

#include <random>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/text/textapi.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/tests/vnmodel.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnquantity.h"

namespace {

constexpr uint32_t SELL_INVENTORY = 3;

class VnSellTest : public VnTest {
protected:
    FrameId m_page = 0;
    void SetUp() override {
        VnTest::SetUp();
        m_fake.inventory = SELL_INVENTORY;
        m_fake.prefs = {{61, 1}};
    }
    void Open() {
        const uintptr_t desc[4] = {CHAR_TRANSACTION_SELL, 77, 0, 0};
        m_page = FrameCreate(m_parent, 0, 9, VnSellProc, (void*)desc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    FrameId Inventory() const { return Child(VN_SELL_INVENTORY); }
    FrameId Entry(uint32_t item) const {
        FrameId frame = 0;
        FrameSendMsg(Inventory(), VN_INV_MSG_ITEM_FRAME, item, (uintptr_t)&frame);
        return frame;
    }
    FrameId Quantity() const { return FrameGetChild(Child(VN_SELL_DETAIL), VN_SELL_ITEM_QUANTITY); }
    uint32_t QuantityValue() const {
        uint32_t v = 0;
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET, 0, (uintptr_t)&v);
        return v;
    }
    void SetQuantity(uint32_t n) {
        FrameId q = Quantity();
        FrameSendMsg(q, VN_QUANTITY_MSG_SET, n, 0);
        FrameNotify(q, VN_QUANTITY_NOTIFY_CHANGED, QuantityValue(), 0);
    }
    static std::u16string Text(FrameId text) {
        TArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() ? std::u16string(decoded.Ptr()) : u"";
    }
    std::u16string DetailGold() const {
        return Text(FrameGetChild(FrameGetChild(Child(VN_SELL_DETAIL), VN_SELL_ITEM_GOLD), GM_GOLD_TEXT));
    }
    uint32_t DetailItem() const {
        uint32_t id = 0;
        FrameSendMsg(Child(VN_SELL_DETAIL), VN_ITEM_MSG_GET_ID, 0, (uintptr_t)&id);
        return id;
    }
    bool SellEnabled() const { return FrameIsEnabled(Child(VN_SELL_BTN_SELL)) != 0; }
    void ClickSell() { FrameNotify(Child(VN_SELL_BTN_SELL), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    void Pick(uint32_t item) { FrameNotify(Entry(item), VN_ITEM_NOTIFY_CLICK, item, 0); }
};

}  // namespace

// The first item starts selected with its whole stack offered; the gold
// follows the quantity; a sale sends the item with its count and the
// total; a sale the stack no longer covers, or of an item worth nothing,
// sends nothing.
TEST_F(VnSellTest, SellsWhatIsHeldAtItsValue) {
    m_fake.bags = {{0, {500, {40, 41, 43}}}};
    m_fake.items = {{40, {3, 0}}, {41, {0, 0}}, {43, {9, 0}}};
    m_fake.stacks = {{40, 7}, {41, 1}, {43, 1}};
    Open();
    EXPECT_EQ(DetailItem(), 40u);
    EXPECT_TRUE(FrameIsShown(Child(VN_SELL_DETAIL)));
    EXPECT_EQ(QuantityValue(), 7u) << "the whole stack at first";
    EXPECT_TRUE(FrameIsShown(Quantity()));
    EXPECT_EQ(DetailGold(), u"21");
    FrameId count = FrameGetChild(Entry(40), VN_SELL_ITEM_COUNT);
    EXPECT_TRUE(FrameIsShown(count));
    TArray<char16_t> coded;
    CtlTextGetCodedText(count, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextMakeCodedV(1044, TEXT_PARAM_NUM1, 7, TEXT_PARAM_END)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Entry(43), VN_SELL_ITEM_COUNT))) << "a single item shows no count";
    SetQuantity(3);
    EXPECT_EQ(DetailGold(), u"9");
    ASSERT_TRUE(SellEnabled());
    ClickSell();
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 11 give 0 [40][3] receive 9 [][]"}));
    // Two were sold meanwhile: three are no longer held.
    m_fake.stacks[40] = 2;
    ClickSell();
    EXPECT_EQ(m_fake.calls.size(), 1u);
    // Value 0: nothing to sell; a single item shows no quantity.
    Pick(41);
    EXPECT_EQ(DetailItem(), 41u);
    EXPECT_FALSE(SellEnabled());
    EXPECT_FALSE(FrameIsShown(Quantity()));
    // Double-clicking the selection sells; another entry's does not.
    Pick(43);
    FrameNotify(Entry(40), VN_ITEM_NOTIFY_DOUBLE_CLICK, 40, 0);
    EXPECT_EQ(m_fake.calls.size(), 1u);
    FrameNotify(Entry(43), VN_ITEM_NOTIFY_DOUBLE_CLICK, 43, 0);
    EXPECT_EQ(m_fake.calls.back(), "transact 11 give 0 [43][1] receive 9 [][]");
    // The answer: an error dialog of its own code, or the sound.
    const uintptr_t failed[2] = {CHAR_TRANSACTION_SELL, 3};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_FAILED, (uintptr_t)failed, 0);
    EXPECT_TRUE(Child(VN_SELL_ERROR));
    // The item leaves the bag: the selection moves back to 41 and the
    // detail follows.
    const uint32_t removed[4] = {SELL_INVENTORY, 43, 0, 2};
    FrameBroadcastMsg(VN_MSG_ITEM_REMOVED, (uintptr_t)removed, 0);
    EXPECT_EQ(DetailItem(), 41u);
    // Every entry gone: the detail hides and the button is off.
    for (uint32_t item : {40u, 41u}) {
        const uint32_t gone[4] = {SELL_INVENTORY, item, 0, 0};
        FrameBroadcastMsg(VN_MSG_ITEM_REMOVED, (uintptr_t)gone, 0);
    }
    EXPECT_FALSE(FrameIsShown(Child(VN_SELL_DETAIL)));
    EXPECT_FALSE(SellEnabled());
}

// Items with a customization, an equipment slot, a dye, or flags 0x10 and
// 0x20000 ask first; the question's first answer sells, the other keeps.
TEST_F(VnSellTest, SomeItemsAskFirst) {
    m_fake.items = {{50, {4, 0}}, {51, {4, 0}}, {52, {4, 0}}, {53, {4, 0}}, {54, {4, 0x10}}, {55, {4, 0x20000}},
                    {56, {4, 0x80000}}};
    m_fake.customized = {{51, 1}};
    m_fake.equipSlots = {{52, 2}};
    m_fake.dyes = {{53, 7}};
    const std::pair<uint32_t, bool> rows[] = {{50, false}, {51, true}, {52, true}, {53, true},
                                              {54, true},  {55, true}, {56, false}};
    for (const auto& [item, asks] : rows)
        EXPECT_EQ(VnSellNeedsQuestion(item), asks) << item;
    m_fake.bags = {{0, {500, {50, 52}}}};
    m_fake.names[52] = TextMakeCoded(2002);
    Open();
    ClickSell();
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 11 give 0 [50][1] receive 4 [][]"}));
    m_fake.calls.clear();
    Pick(52);
    ClickSell();
    EXPECT_TRUE(Child(VN_SELL_QUESTION));
    EXPECT_TRUE(m_fake.calls.empty());
    // The other answer keeps the item.
    FrameNotify(Child(VN_SELL_QUESTION), UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_TRUE(m_fake.calls.empty());
    ClickSell();
    // A new selection takes the question away.
    Pick(50);
    EXPECT_FALSE(Child(VN_SELL_QUESTION));
    Pick(52);
    ClickSell();
    FrameNotify(Child(VN_SELL_QUESTION), UI_ERROR_NOTIFY_FIRST, 0, 0);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 11 give 0 [52][1] receive 4 [][]"}));
}

// Random values, stacks, chosen counts and what is still held when the
// button is pressed, through the page: what it offers, shows and sends
// equals the model's.
TEST_F(VnSellTest, MatchesTheModel) {
    std::mt19937 rng(20261218);
    std::vector<std::string> cases, answers;
    for (int i = 0; i < 60; ++i) {
        const uint32_t value = i % 6 == 0 ? (uint32_t)rng() : i % 11 == 0 ? 0 : (uint32_t)(rng() % 3000);
        const uint32_t stack = 1 + rng() % 250;
        const uint32_t count = 1 + rng() % stack;
        const uint32_t held = i % 3 == 0 ? 1 + rng() % stack : stack;
        m_fake.calls.clear();
        m_fake.bags = {{0, {500, {60}}}};
        m_fake.items = {{60, {value, 0x80000}}};
        m_fake.stacks = {{60, stack}};
        Open();
        const std::u16string shown = DetailGold();
        std::string answer = std::to_string(QuantityValue()) + " " + std::string(shown.begin(), shown.end());
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET, count, 0);
        m_fake.stacks[60] = held;
        ClickSell();
        std::string sent = "refused";
        if (!m_fake.calls.empty()) {
            const std::string& call = m_fake.calls.back();
            sent = call.substr(call.find("receive ") + 8);
            sent = sent.substr(0, sent.find(' '));
        }
        answers.push_back(answer + " " + sent);
        cases.push_back("sell " + std::to_string(value) + " " + std::to_string(stack) + " " +
                        std::to_string(count) + " " + std::to_string(held));
        FrameDestroy(m_page);
    }
    std::vector<std::string> model = VnRunModel(cases);
    ASSERT_EQ(model.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i], model[i]) << cases[i];
}

using VnSellDeathTest = VnSellTest;

TEST_F(VnSellDeathTest, PageOfAnotherService) {
    const uintptr_t desc[4] = {CHAR_TRANSACTION_BUY, 77, 0, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnSellProc, (void*)desc, nullptr), "CHAR_TRANSACTION_SELL");
}

// The item-changed broadcast is a record of 32-bit words: the entry and
// the detail of that item read their texts again, others do not.
TEST_F(VnSellTest, AnItemChangeRereadsItsTexts) {
    m_fake.bags = {{0, {500, {70, 71}}}};
    m_fake.items = {{70, {2, 0}}, {71, {2, 0}}};
    const std::u16string before = TextMakeCoded(2100), after = TextMakeCoded(2101);
    m_fake.texts = {{70, {before, u""}}, {71, {before, u""}}};
    Open();
    auto name = [](FrameId item) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(item, VN_ITEM_NAME), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    };
    m_fake.texts = {{70, {after, u""}}, {71, {after, u""}}};
    // The word after the item's is another record's.
    const uint32_t changed[2] = {70, 0x77};
    FrameBroadcastMsg(VN_MSG_ITEM_CHANGED, (uintptr_t)changed, 0);
    EXPECT_EQ(name(Entry(70)), after);
    EXPECT_EQ(name(Child(VN_SELL_DETAIL)), after);
    EXPECT_EQ(name(Entry(71)), before);
}
