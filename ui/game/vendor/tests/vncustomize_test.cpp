/*
 * Drives the item customizing page against a fake of the vendor services and checks what it lists,
 * when its button is enabled and what it sends. A test fills the fake's items, bags and gold first
 * and then opens the page, which takes its list and first selection from them. From there it acts
 * through frame notifications and broadcasts, and reads results back from child frames and the
 * fake's log of calls. A change to the fake reaches the page by a broadcast or when the page next
 * asks, and the tests use that gap on purpose.
 */
#include "ui/game/vendor/vncustomize.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frint.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/marketplace/marpconfirm.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"

namespace {

constexpr uint32_t CUSTOM_INVENTORY = 7;
constexpr uint32_t CUSTOMIZABLE = 0x2000000;

class VnCustomizeTest : public VnTest {
protected:
    FrameId m_page = 0;
    void SetUp() override {
        VnTest::SetUp();
        m_fake.inventory = CUSTOM_INVENTORY;
        m_fake.prefs = {{61, 1}};
    }
    // The descriptor holds the service, 77, the price and 0. It lives on this stack, so the
    // pointer handed to the page is valid only until Open returns.
    void Open(uint32_t price) {
        const uintptr_t desc[4] = {CHAR_TRANSACTION_CUSTOMIZE, 77, price, 0};
        m_page = FrameCreate(m_parent, 0, 9, VnCustomizeProc, (void*)desc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    // Asks the inventory for the item's frame by message. The result stays 0 if the handler writes
    // nothing, so Pick needs an item that is listed.
    FrameId Entry(uint32_t item) const {
        FrameId frame = 0;
        FrameSendMsg(Child(VN_CUSTOMIZE_INVENTORY), VN_INV_MSG_ITEM_FRAME, item, (uintptr_t)&frame);
        return frame;
    }
    bool Shown(uint32_t item) const {
        uint32_t shown = 0;
        FrameSendMsg(Child(VN_CUSTOMIZE_INVENTORY), VN_INV_MSG_ITEM_SHOWN, item, (uintptr_t)&shown);
        return shown != 0;
    }
    bool ButtonEnabled() const { return FrameIsEnabled(Child(VN_CUSTOMIZE_BTN_CUSTOMIZE)) != 0; }
    void Click() { FrameNotify(Child(VN_CUSTOMIZE_BTN_CUSTOMIZE), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    void Pick(uint32_t item) { FrameNotify(Entry(item), VN_ITEM_NOTIFY_CLICK, item, 0); }
    // The colour the name is drawn in, once its text is decoded.
    static uint32_t NameColor(FrameId entry) {
        FrameId name = FrameGetChild(entry, VN_ITEM_NAME);
        FrameTextTagMsg msg = {0, u"Name"};
        // Hands the name frame its decoded text directly, under tag 0. Layout has to run before
        // the lines are read, because their colour is taken from the laid out runs.
        FrameMsgDispatch(FrameFromId(name), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
        FrameLayoutRun();
        TArray<CtlTextMlRunLine> runs;
        CtlTextMlGetRunLinesForTest(name, &runs);
        return runs.Count() ? runs[0].state.color : 0;
    }
    void Deselect() {
        FrameNotify(Child(VN_CUSTOMIZE_INVENTORY), VN_INV_NOTIFY_SELECTION, 0, 0);
    }
};

}  // namespace

// Only customizable kinds are listed: open to it, or customized already
// (shown greyed with its note); a stack of two only when customized.
TEST_F(VnCustomizeTest, FilterAndNotes) {
    struct Row {
        const char* name;
        uint32_t item, flags, customized, open;
        bool shown;
    } rows[] = {
        {"open to it", 10, CUSTOMIZABLE, 0, 1, true},
        {"customized", 11, CUSTOMIZABLE, 1, 0, true},
        {"a stack of two, not customized", 12, CUSTOMIZABLE, 0, 0, false},
        {"not of a customizable kind", 13, 0, 0, 1, false},
        {"unknown to the client", 14, 0, 0, 0, false},
    };
    std::vector<uint32_t> bag;
    for (const Row& r : rows) {
        // Item 14 sits in the bag but gets no item data, so the fake's itemData answers false for
        // it.
        if (r.item != 14)
            m_fake.items[r.item] = {5, r.flags};
        m_fake.customized[r.item] = r.customized;
        m_fake.canCustomize[r.item] = r.open;
        bag.push_back(r.item);
    }
    // Bag slot 0 holds bag item 500, which contains the items of all five rows.
    m_fake.bags = {{0, {500, bag}}};
    Open(50);
    for (const Row& r : rows)
        EXPECT_EQ(Shown(r.item), r.shown) << r.name;
    // Item 11 is the customized row, so its note shows; item 10 is still open to it and keeps the
    // note hidden.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Entry(11), VN_CUSTOMIZE_ITEM_DONE)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Entry(10), VN_CUSTOMIZE_ITEM_DONE)));
    const std::pair<uint32_t, uint32_t> names[] = {{10, 0xFFF0F0F0}, {11, 0xFFA0A0A0}};
    for (auto [item, color] : names)
        EXPECT_EQ(NameColor(Entry(item)), color) << item;
}

// The first listed item is chosen; the button follows the gold and
// whether the item may still be customized; a customization sends the
// price and the item, and nothing when the gold went unheard; after
// choosing nothing, an affordable item enables the button again.
TEST_F(VnCustomizeTest, CustomizesForThePrice) {
    m_fake.items = {{20, {5, CUSTOMIZABLE}}, {21, {5, CUSTOMIZABLE}}};
    m_fake.canCustomize = {{20, 1}, {21, 1}};
    m_fake.bags = {{0, {500, {20, 21}}}};
    m_fake.gold = 60;
    Open(50);
    EXPECT_TRUE(FrameIsShown(Child(VN_CUSTOMIZE_DETAIL)));
    EXPECT_TRUE(ButtonEnabled());
    // 40 gold is below the price of 50, but the page learns of the fall only through the broadcast
    // that follows.
    m_fake.gold = 40;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_FALSE(ButtonEnabled());
    m_fake.gold = 60;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_TRUE(ButtonEnabled());
    Deselect();
    EXPECT_FALSE(ButtonEnabled());
    EXPECT_FALSE(FrameIsShown(Child(VN_CUSTOMIZE_DETAIL)));
    Pick(21);
    EXPECT_TRUE(ButtonEnabled()) << "a new item is always told to the page";
    Click();
    // The item was given without a counts array, which prints as [21][]; nothing is received,
    // hence 0 and [][].
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 4 give 50 [21][] receive 0 [][]"}));
    EXPECT_FALSE(ButtonEnabled());
    // Customized now: the answer leaves the button off for it.
    m_fake.customized[21] = 1;
    // Both answers change before the broadcast, so the page finds the finished state when it
    // handles the message.
    m_fake.canCustomize[21] = 0;
    const uintptr_t done[1] = {CHAR_TRANSACTION_CUSTOMIZE};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_DONE, (uintptr_t)done, 0);
    EXPECT_EQ(m_fake.calls.back(), "sound 144759");
    EXPECT_FALSE(ButtonEnabled());
    Pick(20);
    ASSERT_TRUE(ButtonEnabled());
    m_fake.calls.clear();
    // No broadcast follows this fall, so the click itself has to compare 10 gold with the price of
    // 50.
    m_fake.gold = 10;
    Click();
    EXPECT_TRUE(m_fake.calls.empty());
}

// An item on the marketplace is customized only once the player confirms;
// a cancel or a confirmation for an item no longer chosen sends nothing.
TEST_F(VnCustomizeTest, MarketItemsAskFirst) {
    m_fake.items = {{30, {5, CUSTOMIZABLE}}, {31, {5, CUSTOMIZABLE}}};
    m_fake.canCustomize = {{30, 1}, {31, 1}};
    m_fake.onMarket = {{30, 1}};
    m_fake.bags = {{0, {500, {30, 31}}}};
    m_fake.gold = 60;
    UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
    Open(50);
    // A failed ASSERT_TRUE returns from this lambda only; the test that called it carries on.
    auto answer = [&](int32_t button) {
        FrameId ask = Child(VN_CUSTOMIZE_MARKET);
        ASSERT_TRUE(ask);
        FrameNotify(FrameGetChild(ask, button), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        EXPECT_FALSE(Child(VN_CUSTOMIZE_MARKET)) << "the answer closes it";
    };
    Click();
    EXPECT_TRUE(m_fake.calls.empty());
    answer(MARP_CANCEL);
    EXPECT_TRUE(m_fake.calls.empty());
    // The question is raised for item 30, and 31 is chosen while it is still open.
    Click();
    Pick(31);
    answer(MARP_CONFIRM);
    EXPECT_TRUE(m_fake.calls.empty()) << "asked for another item";
    Pick(30);
    Click();
    answer(MARP_CONFIRM);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 4 give 50 [30][] receive 0 [][]"}));
    Pick(31);
    Click();
    // One request from item 30 and one from item 31 make two.
    EXPECT_EQ(m_fake.calls.size(), 2u) << "not on the marketplace: at once";
    // The page is destroyed while the flag source is still set. The source outlives the test, so
    // it is reset here and later tests do not inherit it.
    FrameDestroy(m_page);
    UiCtlDlgSetFlagSource(nullptr);
}

using VnCustomizeDeathTest = VnCustomizeTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. The quoted text is
// matched against what the dying process prints, so renaming the checked expression breaks the
// match.
TEST_F(VnCustomizeDeathTest, PageOfAnotherServiceOrNone) {
    const uintptr_t desc[4] = {CHAR_TRANSACTION_COLLECT, 77, 0, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnCustomizeProc, (void*)desc, nullptr), "CHAR_TRANSACTION_CUSTOMIZE");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnCustomizeProc, nullptr, nullptr), "msg.createParam");
}
