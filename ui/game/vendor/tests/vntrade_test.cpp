/*
 * Drives the trader's buy and sell pages through frame messages and checks what they show, enable
 * and send. Each test fills the fake client state, opens a page, then plays the server by
 * broadcasting price lists, quotes and answers, and the player by notifying buttons and entries.
 * What the page sends comes back as strings in m_fake.calls. A deal runs from quote request to
 * held quote to transaction to answer, and the tests disturb it at each stage. Fake state has to
 * be set before the creation or broadcast that makes the page read it.
 */
#include "ui/game/vendor/vntrade.h"

#include <gtest/gtest.h>

#include <random>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/tests/vnmodel.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"

namespace {

// The fake reports this as the player's inventory, and the item-removed record in the sell test
// carries the same number as its first word.
constexpr uint32_t TRADE_INVENTORY = 3;
using Calls = std::vector<std::string>;

// The members are public because the plain function pointers in QuotesLeftBehindAreCancelled reach
// them through a VnTradeTest pointer, which protected access from a derived test class would not
// allow.
class VnTradeTest : public VnTest {
public:
    // Holds one page at a time; a test that opens several destroys the current one first, since
    // the helpers look only here.
    FrameId m_page = 0;
    void SetUp() override {
        VnTest::SetUp();
        m_fake.inventory = TRADE_INVENTORY;
        m_fake.prefs = {{61, 1}};
    }
    // The descriptor is a local array of six words with the service first and the trader's kind
    // fifth, so the page can read it only while FrameCreate runs.
    void OpenBuy(uint32_t kind, uint32_t descParam = 5) {
        const uintptr_t desc[6] = {CHAR_TRANSACTION_TRADE_BUY, 77, 0, 0, kind, descParam};
        m_page = FrameCreate(m_parent, 0, 9, VnTradeBuyProc, (void*)desc, nullptr);
    }
    // The last word is the lot size, the number of units sold together; 0 counts as one.
    void OpenSell(uint32_t kind, uint32_t lot) {
        const uintptr_t desc[6] = {CHAR_TRANSACTION_TRADE_SELL, 77, 0, 0, kind, lot};
        m_page = FrameCreate(m_parent, 0, 9, VnTradeSellProc, (void*)desc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    // The two lists are parallel and only the length of items is sent, so prices needs at least as
    // many entries. The pointers lead into the by-value parameters and are valid only until this
    // returns.
    void PriceList(uint32_t service, std::vector<uint32_t> items, std::vector<uint32_t> prices) {
        const uintptr_t words[4] = {service, items.size(), (uintptr_t)items.data(), (uintptr_t)prices.data()};
        FrameBroadcastMsg(VN_MSG_QUOTE_LIST, (uintptr_t)words, 0);
    }
    // The record holds an item and a price but no service, so a page can judge a quote only by its
    // item and by whether it is waiting for one.
    void Quote(uint32_t item, uint32_t price) {
        const uintptr_t words[2] = {item, price};
        FrameBroadcastMsg(VN_MSG_QUOTE, (uintptr_t)words, 0);
    }
    // Serves both the done and the failed message; the failure word goes out with either and is 0
    // unless given.
    void Answer(uint32_t msg, uint32_t service, uint32_t failure = 0) {
        const uintptr_t words[2] = {service, failure};
        FrameBroadcastMsg(msg, (uintptr_t)words, 0);
    }
    // Notifies the page without asking whether the button is enabled or shown, so tests can also
    // aim at the page's own checks behind a disabled button.
    void Click(int32_t code) { FrameNotify(Child(code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    bool Enabled(int32_t code) const { return FrameIsEnabled(Child(code)) != 0; }
    bool Shown(int32_t code) const { return FrameIsShown(Child(code)) != 0; }
    // The list uses the item id as the child code of its entry, so a good taken off the list gives
    // no frame.
    FrameId BuyEntry(uint32_t item) const { return FrameGetChild(Child(VN_TBUY_LIST), (int32_t)item); }
    void PickGood(uint32_t item) { FrameNotify(BuyEntry(item), VN_ITEM_NOTIFY_CLICK, item, 0); }
    // The entries lie inside the inventory control, which is asked for the frame; the result stays
    // 0 if nothing is written.
    FrameId SellEntry(uint32_t item) const {
        FrameId frame = 0;
        FrameSendMsg(Child(VN_TSELL_INVENTORY), VN_INV_MSG_ITEM_FRAME, item, (uintptr_t)&frame);
        return frame;
    }
    void PickOwn(uint32_t item) { FrameNotify(SellEntry(item), VN_ITEM_NOTIFY_CLICK, item, 0); }
    // Empties the log as it returns it, so each check sees only what was sent since the last one.
    // Tests also call it just to drop requests they do not care about.
    Calls TakeCalls() {
        Calls calls;
        calls.swap(m_fake.calls);
        return calls;
    }
    static std::u16string Text(FrameId text) {
        TArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() ? std::u16string(decoded.Ptr()) : u"";
    }
};

}  // namespace

// The buy cycle: a quote for the chosen good, ignored for another item or
// outside a request; the buy button follows the gold; a deal at the quote;
// its success shows the price in the list and plays the sound.
TEST_F(VnTradeTest, BuyAtTheQuotedPrice) {
    m_fake.gold = 100;
    OpenBuy(0);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_FALSE(Enabled(VN_TBUY_BTN_QUOTE)) << "nothing chosen";
    m_fake.professions = {{80, 0}, {81, 11}, {82, 0}};
    // Price 0 stands for no known price, so item 80 shows the unknown mark in place of gold. The
    // list also repeats 81 and ends with item 0, and the page has to cope with both.
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {80, 81, 82, 81, 0}, {0, 50, 70, 9, 9});
    EXPECT_FALSE(FrameIsShown(FrameGetChild(BuyEntry(80), VN_TITEM_GOLD)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(BuyEntry(80), VN_TITEM_GOLD_UNKNOWN))) << "no price known";
    EXPECT_TRUE(FrameIsShown(FrameGetChild(BuyEntry(81), VN_TITEM_GOLD)));
    PickGood(81);
    ASSERT_TRUE(Enabled(VN_TBUY_BTN_QUOTE));
    Click(VN_TBUY_BTN_QUOTE);
    EXPECT_EQ(TakeCalls(), (Calls{"quote 12 give 0 [] receive 0 [81]"}));
    // The button stays off while the request is out, so a second one cannot be started.
    EXPECT_FALSE(Enabled(VN_TBUY_BTN_QUOTE));
    // This must not use up the request either: the quote for 81 that follows is still accepted.
    Quote(82, 1);
    EXPECT_FALSE(Shown(VN_TBUY_DETAIL)) << "a quote for another item";
    Quote(81, 60);
    EXPECT_TRUE(Shown(VN_TBUY_DETAIL));
    EXPECT_FALSE(Shown(VN_TBUY_BTN_QUOTE));
    EXPECT_FALSE(Shown(VN_TBUY_HELP_QUOTE));
    EXPECT_EQ(Text(FrameGetChild(FrameGetChild(Child(VN_TBUY_DETAIL), VN_TITEM_GOLD), GM_GOLD_TEXT)), u"60");
    EXPECT_TRUE(Enabled(VN_TBUY_BTN_BUY));
    Quote(81, 1);
    EXPECT_EQ(Text(FrameGetChild(FrameGetChild(Child(VN_TBUY_DETAIL), VN_TITEM_GOLD), GM_GOLD_TEXT)), u"60")
        << "no request outstanding";
    // One short of the quote of 60 turns the button off, and exactly 60 turns it on again.
    m_fake.gold = 59;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_FALSE(Enabled(VN_TBUY_BTN_BUY));
    m_fake.gold = 60;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    ASSERT_TRUE(Enabled(VN_TBUY_BTN_BUY));
    // Gold spent before the page heard of it: nothing is sent.
    m_fake.gold = 10;
    // The button is still enabled from the last broadcast, so the refusal has to come from reading
    // the gold again at the click. The quote survives it, as the next click shows.
    Click(VN_TBUY_BTN_BUY);
    EXPECT_TRUE(TakeCalls().empty());
    m_fake.gold = 60;
    Click(VN_TBUY_BTN_BUY);
    EXPECT_EQ(TakeCalls(), (Calls{"transact 12 give 60 [][] receive 0 [81][]"}));
    // Clearing the list's selection while buying keeps the deal.
    CtlFrameListClearSelection(Child(VN_TBUY_LIST));
    EXPECT_TRUE(TakeCalls().empty());
    Answer(VN_MSG_TRANSACTION_DONE, CHAR_TRANSACTION_TRADE_BUY);
    EXPECT_EQ(TakeCalls(), (Calls{"sound " + std::to_string(VN_SOUND_TRANSACTION)}));
    // The price list said 50; the finished deal replaces that with the 60 paid.
    EXPECT_EQ(Text(FrameGetChild(FrameGetChild(BuyEntry(81), VN_TITEM_GOLD), GM_GOLD_TEXT)), u"60");
    EXPECT_TRUE(Shown(VN_TBUY_BTN_QUOTE));
    EXPECT_FALSE(Shown(VN_TBUY_DETAIL));
}

// A quote walked away from is cancelled: another tab, another good, a new
// price list, the page's end. A refusal of a quote for a good no longer
// offered takes it off the list.
TEST_F(VnTradeTest, QuotesLeftBehindAreCancelled) {
    m_fake.gold = 100;
    OpenBuy(0);
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {80, 81}, {10, 20});
    // The actions are plain function pointers, so the lambdas capture nothing and get the fixture
    // as an argument.
    struct Leave {
        const char* how;
        void (*act)(VnTradeTest*);
    } leaves[] = {
        {"another tab", [](VnTradeTest* t) { FrameSendMsg(t->m_page, VN_MSG_TAB_CHANGED, 0, 0); }},
        {"another good", [](VnTradeTest* t) { t->PickGood(81); }},
        {"a new list", [](VnTradeTest* t) { t->PriceList(CHAR_TRANSACTION_TRADE_BUY, {80, 81}, {10, 20}); }},
    };
    for (const Leave& leave : leaves) {
        // Each way of leaving is tried with the request still unanswered and with the quote
        // already held; both must send exactly one cancel.
        for (bool held : {false, true}) {
            PickGood(80);
            Click(VN_TBUY_BTN_QUOTE);
            if (held)
                Quote(80, 10);
            // Drops the quote request itself, so that only what leaving sends is compared.
            TakeCalls();
            leave.act(this);
            EXPECT_EQ(TakeCalls(), (Calls{"cancel 12"})) << leave.how << " " << held;
            EXPECT_TRUE(Shown(VN_TBUY_BTN_QUOTE)) << leave.how;
            EXPECT_FALSE(Shown(VN_TBUY_DETAIL)) << leave.how;
        }
    }
    // The price list of the other trader page is not this one's.
    PriceList(CHAR_TRANSACTION_TRADE_SELL, {}, {});
    // The list just sent was empty, so the entry still being there shows that it was not applied.
    EXPECT_TRUE(BuyEntry(80));
    PickGood(81);
    Click(VN_TBUY_BTN_QUOTE);
    TakeCalls();
    Answer(VN_MSG_TRANSACTION_FAILED, CHAR_TRANSACTION_TRADE_BUY, VN_FAILURE_NOT_OFFERED);
    EXPECT_FALSE(BuyEntry(81));
    EXPECT_TRUE(Child(VN_TBUY_ERROR));
    PickGood(80);
    Click(VN_TBUY_BTN_QUOTE);
    TakeCalls();
    // The request for 80 is still unanswered, so destroying the page has to send the cancel
    // itself.
    FrameDestroy(m_page);
    EXPECT_EQ(TakeCalls(), (Calls{"cancel 12"}));
}

// Profession buttons: the player's primary profession's is checked and
// filters the goods; profession 0 shows goods of 0 and 11.
TEST_F(VnTradeTest, ProfessionButtonsFilterTheGoods) {
    m_fake.profession = 9;
    m_fake.professions = {{80, 9}, {81, 1}, {82, 0}, {83, 11}};
    OpenBuy(VN_TRADER_PROFESSIONS);
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {80, 81, 82, 83}, {1, 2, 3, 4});
    auto checked = [&](int32_t code) {
        uintptr_t on = 0;
        FrameSendMsg(Child(code), CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&on);
        return on != 0;
    };
    auto visible = [&] {
        std::vector<uint32_t> shown;
        for (uint32_t item : {80u, 81u, 82u, 83u})
            if (CtlFrameListIsItemShown(Child(VN_TBUY_LIST), (int32_t)item))
                shown.push_back(item);
        return shown;
    };
    // Button codes do not follow the profession numbers: offset 0 is profession 1, offset 8 is 10,
    // offset 9 is 9 and the last button is 0. Ask the button for its profession instead of
    // computing it from the code.
    const int32_t profBtn9 = VN_TBUY_PROF_FIRST + 9;
    EXPECT_EQ(FrameGetCode(FrameGetChild(m_page, profBtn9)), profBtn9);
    EXPECT_TRUE(checked(profBtn9));
    EXPECT_EQ(visible(), (std::vector<uint32_t>{80}));
    struct Row {
        int32_t code;
        uint32_t profession;
        std::vector<uint32_t> shown;
    } rows[] = {{VN_TBUY_PROF_FIRST, 1, {81}}, {VN_TBUY_PROF_LAST, 0, {82, 83}}, {VN_TBUY_PROF_FIRST + 8, 10, {}}};
    for (const Row& r : rows) {
        // No row expects 99, so a query that writes nothing fails the comparison.
        uint32_t profession = 99;
        FrameSendMsg(Child(r.code), VN_PROF_MSG_GET, 0, (uintptr_t)&profession);
        EXPECT_EQ(profession, r.profession);
        FrameSendMsg(Child(r.code), CTL_BTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(visible(), r.shown) << r.code;
    }
    // A player without a primary profession: "profBtn10" (profession 0)
    // is checked, the goods of 0 and 11 show.
    FrameDestroy(m_page);
    m_fake.profession = 0;
    OpenBuy(VN_TRADER_PROFESSIONS);
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {80, 81, 82, 83}, {1, 2, 3, 4});
    EXPECT_EQ(visible(), (std::vector<uint32_t>{82, 83}));
    // Asks every button in the range, so a second one left checked would fail too.
    for (int32_t code = VN_TBUY_PROF_FIRST; code <= VN_TBUY_PROF_LAST; ++code)
        EXPECT_EQ(checked(code), code == VN_TBUY_PROF_LAST) << code;
}

// A program whose item client names no profession of its goods: the
// player's button is still checked, but no good is hidden by it.
TEST_F(VnTradeTest, GoodsStayShownWithoutTheirProfessions) {
    // A copy of the fake table with one entry set to null; the shared table itself stays unchanged
    // for other tests.
    VnServices services = VN_FAKE_SERVICES;
    services.itemProfession = nullptr;
    VnSetServices(&services);
    m_fake.profession = 9;
    OpenBuy(VN_TRADER_PROFESSIONS);
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {80, 81}, {1, 2});
    uintptr_t on = 0;
    FrameSendMsg(Child(VN_TBUY_PROF_FIRST + 9), CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&on);
    EXPECT_NE(on, 0u);
    // Clicks the player's own button and then a different one, since either could wrongly hide
    // goods whose profession is unknown.
    for (int32_t code : {VN_TBUY_PROF_FIRST + 9, VN_TBUY_PROF_FIRST}) {
        FrameSendMsg(Child(code), CTL_BTN_MSG_CLICK, 0, 0);
        for (uint32_t item : {80u, 81u})
            EXPECT_TRUE(CtlFrameListIsItemShown(Child(VN_TBUY_LIST), (int32_t)item)) << code << " " << item;
    }
    // The page goes while the table it was opened with is still set. The shared table must then be
    // put back, because the copy is a local that ends with this test.
    FrameDestroy(m_page);
    VnSetServices(&VN_FAKE_SERVICES);
}

// The sell page: price checks of the shown items at creation, 16 at most
// a message, the last first; lots in the entries; a quote, a sale, and the
// sale done when the item leaves the bags before the answer.
TEST_F(VnTradeTest, SellInLotsAtTheQuotedPrice) {
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < 42; ++i) {
        const uint32_t item = 100 + i;
        items.push_back(item);
        m_fake.items[item] = {1, 0x80000};
        m_fake.stacks[item] = 10;
    }
    m_fake.types = {};
    for (uint32_t item : items)
        m_fake.types[item] = 14;
    m_fake.types[140] = 3;  // not the trader's: hidden, no price check
    m_fake.types[141] = 3;
    // With lots of 10, a stack of 25 makes 2 lots with 5 left over, and a stack of 7 makes none.
    m_fake.stacks[100] = 25;
    m_fake.stacks[101] = 7;
    m_fake.bags = {{0, {500, items}}};
    OpenSell(14, 10);
    auto ids = [](uint32_t from, uint32_t to) {
        std::string text = "[";
        for (uint32_t i = from; i < to; ++i)
            text += (i > from ? " " : "") + std::to_string(i);
        return text + "]";
    };
    // Of the 42 items two are hidden, which leaves 100 to 139. Taken from the end in groups of 16,
    // they give 124 to 139, 108 to 123 and a last group of the remaining 8, 100 to 107. Within a
    // message the ids still ascend.
    EXPECT_EQ(TakeCalls(), (Calls{"quote 13 check give 0 " + ids(124, 140) + " receive 0 []",
                                  "quote 13 check give 0 " + ids(108, 124) + " receive 0 []",
                                  "quote 13 check give 0 " + ids(100, 108) + " receive 0 []"}));
    FrameId lots100 = FrameGetChild(SellEntry(100), VN_TITEM_QUANTITY);
    FrameId lots101 = FrameGetChild(SellEntry(101), VN_TITEM_QUANTITY);
    EXPECT_TRUE(FrameIsShown(lots100));
    TArray<char16_t> coded;
    CtlTextGetCodedText(lots100, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextMakeCodedV(1044, TEXT_PARAM_NUM1, 2, TEXT_PARAM_END)));
    CtlTextGetCodedText(lots101, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextMakeCodedV(1044, TEXT_PARAM_NUM1, 0, TEXT_PARAM_END)));
    // A price list answers the entries it names.
    PriceList(CHAR_TRANSACTION_TRADE_SELL, {100, 999}, {40, 1});
    EXPECT_TRUE(FrameIsShown(FrameGetChild(SellEntry(100), VN_TITEM_GOLD)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(SellEntry(102), VN_TITEM_GOLD)));
    // 100 starts selected; 7 of 101 make no lot of 10.
    EXPECT_TRUE(Enabled(VN_TSELL_BTN_QUOTE));
    PickOwn(101);
    EXPECT_FALSE(Enabled(VN_TSELL_BTN_QUOTE));
    PickOwn(100);
    Click(VN_TSELL_BTN_QUOTE);
    EXPECT_EQ(TakeCalls(), (Calls{"quote 13 give 0 [100] receive 0 []"}));
    Quote(100, 44);
    EXPECT_TRUE(Shown(VN_TSELL_DETAIL));
    ASSERT_TRUE(Enabled(VN_TSELL_BTN_SELL));
    Click(VN_TSELL_BTN_SELL);
    // The sale names the item with no count beside it and asks for the quoted 44, not the 40 from
    // the price list.
    EXPECT_EQ(TakeCalls(), (Calls{"transact 13 give 0 [100][] receive 44 [][]"}));
    // The item leaves the bags before the answer: the sale is done.
    const uint32_t removed[4] = {TRADE_INVENTORY, 100, 0, 0};
    // Item records are arrays of 32-bit words, unlike the pointer-sized words of quotes and
    // answers, so the element type matters here.
    FrameBroadcastMsg(VN_MSG_ITEM_REMOVED, (uintptr_t)removed, 0);
    EXPECT_EQ(TakeCalls(), (Calls{"sound " + std::to_string(VN_SOUND_TRANSACTION)}));
    // The removal has already ended the deal, so the late answer finds nothing outstanding.
    Answer(VN_MSG_TRANSACTION_DONE, CHAR_TRANSACTION_TRADE_SELL);
    EXPECT_TRUE(TakeCalls().empty()) << "no second sound";
    // A held quote whose stack falls below the lot only resets.
    PickOwn(102);
    Click(VN_TSELL_BTN_QUOTE);
    Quote(102, 5);
    TakeCalls();
    // One unit short of a lot of 10. Only a cancel is expected and no sound, because no sale had
    // been sent; a shrinking stack must not be taken for a finished sale.
    m_fake.stacks[102] = 9;
    const uint32_t changed[1] = {102};
    FrameBroadcastMsg(VN_MSG_ITEM_CHANGED, (uintptr_t)changed, 0);
    EXPECT_EQ(TakeCalls(), (Calls{"cancel 13"}));
    EXPECT_FALSE(Enabled(VN_TSELL_BTN_QUOTE));
    EXPECT_FALSE(Enabled(VN_TSELL_BTN_SELL));
}

// A server's stray quotes on the sell page: for an item not asked about,
// again after the quote was cancelled, or without any request, none is
// shown or can be sold at.
TEST_F(VnTradeTest, SellIgnoresQuotesNotAskedFor) {
    m_fake.bags = {{0, {500, {100, 101}}}};
    m_fake.items = {{100, {1, 0x80000}}, {101, {1, 0x80000}}};
    m_fake.types = {{100, 14}, {101, 14}};
    m_fake.stacks = {{100, 5}, {101, 5}};
    OpenSell(14, 1);
    const FrameId detailGold = FrameGetChild(Child(VN_TSELL_DETAIL), VN_TITEM_GOLD);
    // Quotes both items, the selected one included, and then notifies a sell click although the
    // button is off, so the display, the button state and the page's own check are all covered.
    auto stray = [&](const char* when) {
        for (uint32_t item : {100u, 101u})
            Quote(item, 9999);
        EXPECT_FALSE(Shown(VN_TSELL_DETAIL)) << when;
        EXPECT_FALSE(Enabled(VN_TSELL_BTN_SELL)) << when;
        Click(VN_TSELL_BTN_SELL);
        EXPECT_TRUE(TakeCalls().empty()) << when;
    };
    PickOwn(100);
    // Opening the page sends price checks, which would otherwise fail the empty-log check in
    // stray.
    TakeCalls();
    stray("before any request");
    Click(VN_TSELL_BTN_QUOTE);
    TakeCalls();
    Quote(101, 9999);
    EXPECT_FALSE(Shown(VN_TSELL_DETAIL)) << "a quote for the other item";
    // The cancel expected next also shows that the quote for 101 left the request for 100 open.
    FrameSendMsg(m_page, VN_MSG_TAB_CHANGED, 0, 0);
    EXPECT_EQ(TakeCalls(), (Calls{"cancel 13"}));
    stray("after the request was cancelled");
    Click(VN_TSELL_BTN_QUOTE);
    Quote(100, 12);
    // The first quote ended the waiting, so this one must change neither the price shown nor the
    // 12 that the sale below sends.
    Quote(100, 9999);
    EXPECT_EQ(Text(FrameGetChild(detailGold, GM_GOLD_TEXT)), u"12") << "a second quote for a held one";
    TakeCalls();
    Click(VN_TSELL_BTN_SELL);
    EXPECT_EQ(TakeCalls(), (Calls{"transact 13 give 0 [100][] receive 12 [][]"}));
}

// Lots and the lot text against the model, lot sizes 0 (one) to 12.
TEST_F(VnTradeTest, LotsMatchTheModel) {
    // The fixed seed gives the same cases on each run, so a failure can be repeated.
    std::mt19937 rng(20261219);
    std::vector<std::string> cases, answers;
    for (int i = 0; i < 40; ++i) {
        // The lot is drawn before the stack; changing the order or number of draws changes all
        // later cases. Stacks run from 0 to 39, so both empty stacks and ones smaller than a lot
        // can occur.
        const uint32_t lot = (uint32_t)(rng() % 13), stack = (uint32_t)(rng() % 40);
        m_fake.bags = {{0, {500, {110}}}};
        m_fake.items = {{110, {1, 0x80000}}};
        m_fake.types = {{110, 31}};
        m_fake.stacks = {{110, stack}};
        OpenSell(31, lot);
        FrameId text = FrameGetChild(SellEntry(110), VN_TITEM_QUANTITY);
        // The expected text is built from this same function, so the text check only ties the
        // entry to it. The number itself is judged by the model.
        const uint32_t lots = VnTradeLots(stack, lot);
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()),
                  std::u16string(TextMakeCodedV(1044, TEXT_PARAM_NUM1, lots, TEXT_PARAM_END)));
        uintptr_t color = 0;
        FrameSendMsg(text, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&color);
        // The four fields are the lots, whether the text is shown, whether it has the short colour
        // and whether a quote can be asked. Their order has to match the model's output.
        answers.push_back(std::to_string(lots) + " " + (FrameIsShown(text) ? "1" : "0") + " " +
                          (color == VN_TITEM_COLOR_SHORT ? "1" : "0") + " " + (Enabled(VN_TSELL_BTN_QUOTE) ? "1" : "0"));
        cases.push_back("lots " + std::to_string(stack) + " " + std::to_string(lot));
        FrameDestroy(m_page);
    }
    std::vector<std::string> model = VnRunModel(cases);
    // Stops here on a differing count, since the loop below indexes both vectors with the same
    // number.
    ASSERT_EQ(model.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i], model[i]) << cases[i];
}

TEST_F(VnTradeTest, SellFilterByKind) {
    // A row's last field is 1 when the filter hides the item. Kind 10 keeps type 10 with 2 or -1
    // components but hides 1 and 14, and flag 0x100 hides it even with 3. Type 11 is split by flag
    // 0x20: kind 11 wants it set, kind 258 wants it clear. Kind 14 keeps its type even with all
    // flags set, while kind 12 hides an item of type 12.
    struct Row {
        uint32_t kind, type, flags;
        int32_t components;
        uint32_t target;
        uint32_t hidden;
    } rows[] = {
        {10, 10, 0, 2, 0, 0},         {10, 10, 0, -1, 0, 0},       {10, 10, 0, 14, 0, 1},
        {10, 10, 0, 1, 0, 1},         {10, 10, 0x100, 3, 0, 1},    {10, 11, 0, 3, 0, 1},
        {11, 11, 0x20, 0, 0, 0},      {11, 11, 0, 0, 0, 1},        {11, 11, 0x120, 0, 0, 1},
        {14, 14, 0xFFFFFFFF, 0, 0, 0}, {14, 13, 0, 0, 0, 1},       {31, 31, 0, 0, 0, 0},
        {257, 8, 0, 0, 0, 0},         {257, 8, 0, 0, 3, 1},        {257, 8, 0x800000, 0, 0, 1},
        {258, 11, 0, 0, 0, 0},        {258, 11, 0x20000, 0, 0, 1}, {258, 11, 0x20, 0, 0, 1},
        {258, 11, 0x100, 0, 0, 1},    {12, 12, 0, 0, 0, 1},
    };
    for (const Row& r : rows) {
        // Each map is replaced as a whole, so no row inherits a value from the one before.
        m_fake.items = {{7, {1, r.flags}}};
        m_fake.types = {{7, r.type}};
        m_fake.components = {{7, r.components}};
        m_fake.targetTypes = {{7, r.target}};
        EXPECT_EQ(VnTradeSellFilter(7, r.kind), r.hidden) << r.kind << " " << r.type << " " << std::hex << r.flags;
    }
    EXPECT_EQ(VnTradeSellFilter(8, 14), 1u) << "an item the client does not hold";
}

using VnTradeDeathTest = VnTradeTest;

TEST_F(VnTradeDeathTest, PagesOfOtherServicesAndQueriesWithoutAnswer) {
    const uintptr_t buy[6] = {CHAR_TRANSACTION_BUY, 0, 0, 0, 0, 0};
    // A death test runs its statement in a child process, so the failed creation leaves this
    // process and its parent frame intact. The pattern must appear in the error output, which ties
    // the test to the wording of the assertion.
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnTradeBuyProc, (void*)buy, nullptr), "CHAR_TRANSACTION_TRADE_BUY");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnTradeSellProc, (void*)buy, nullptr), "CHAR_TRANSACTION_TRADE_SELL");
    OpenBuy(VN_TRADER_PROFESSIONS);
    // The null last argument leaves the button nowhere to write its profession, which has to stop
    // the program.
    EXPECT_DEATH(FrameSendMsg(Child(VN_TBUY_PROF_FIRST), VN_PROF_MSG_GET, 0, 0), "profession");
}
