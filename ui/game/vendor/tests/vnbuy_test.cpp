#include "ui/game/vendor/vnbuy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/text/textapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/vnframe.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnitem.h"
#include "ui/game/vendor/vnquantity.h"

namespace {

constexpr uint32_t STACKABLE = 0x80000;

// A buy descriptor with its list.
struct BuyDesc {
    uint32_t ids[8];
    uintptr_t words[7];
    BuyDesc(float factor, std::initializer_list<uint32_t> items, uint32_t newVendor = 0) : ids{} {
        uint32_t n = 0;
        for (uint32_t id : items)
            ids[n++] = id;
        const uintptr_t w[7] = {CHAR_TRANSACTION_BUY, 77, 0, newVendor, std::bit_cast<uint32_t>(factor), n,
                                (uintptr_t)ids};
        std::copy(w, w + 7, words);
    }
};

class VnBuyTest : public VnTest {
protected:
    FrameId m_page = 0;
    void Open(float factor, std::initializer_list<uint32_t> items) {
        BuyDesc desc(factor, items);
        m_page = FrameCreate(m_parent, 0, 9, VnBuyProc, desc.words, nullptr);
        // The descriptor's list is gone once the page is made.
        std::fill(desc.ids, desc.ids + 8, 0xDEAD);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    FrameId Entry(uint32_t item) const { return CtlFrameListGetItemFrameId(Child(VN_BUY_LIST), (int32_t)item); }
    void Select(uint32_t item) { FrameNotify(Entry(item), VN_ITEM_NOTIFY_CLICK, item, 0); }
    uint32_t DetailItem() const {
        uint32_t id = 0;
        FrameSendMsg(Child(VN_BUY_DETAIL), VN_ITEM_MSG_GET_ID, 0, (uintptr_t)&id);
        return id;
    }
    FrameId Quantity() const { return FrameGetChild(Child(VN_BUY_DETAIL), VN_BUY_ITEM_QUANTITY); }
    uint32_t QuantityValue() const {
        uint32_t v = 0;
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_GET, 0, (uintptr_t)&v);
        return v;
    }
    void SetQuantity(uint32_t n) {
        // As the spinner would: a change the control reports.
        FrameId q = Quantity();
        FrameSendMsg(q, VN_QUANTITY_MSG_SET, n, 0);
        FrameNotify(q, VN_QUANTITY_NOTIFY_CHANGED, QuantityValue(), 0);
    }
    std::u16string GoldText(FrameId owner, int32_t code) const {
        TArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(FrameGetChild(owner, code), GM_GOLD_TEXT), &text);
        return text.Count() ? std::u16string(text.Ptr()) : u"";
    }
    static std::u16string Name(FrameId item) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(item, VN_ITEM_NAME), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
    bool BuyEnabled() const { return FrameIsEnabled(Child(VN_BUY_BTN_BUY)) != 0; }
    void Click(int32_t code) { FrameNotify(Child(code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
};

}  // namespace

// Selecting an item fills the detail: the quantity control shows only when
// more than one is affordable, "BtnBuy" follows the gold; a purchase sends
// the total and the item with its count.
TEST_F(VnBuyTest, SelectChooseAndBuy) {
    m_fake.items = {{10, {10, 0}}, {11, {5, 0}}, {12, {5, STACKABLE}}, {13, {0, 0}}};
    m_fake.gold = 45;
    Open(1.0f, {10, 11, 12, 13});
    EXPECT_EQ(DetailItem(), 10u) << "the first entry starts selected";
    EXPECT_EQ(GoldText(Entry(11), VN_BUY_ITEM_GOLD), u"10") << "entries show the unit price";
    EXPECT_EQ(GoldText(m_page, VN_BUY_GOLD_INV), u"45");
    Select(11);
    EXPECT_EQ(DetailItem(), 11u);
    Select(10);
    EXPECT_EQ(DetailItem(), 10u);
    EXPECT_TRUE(FrameIsShown(Child(VN_BUY_DETAIL)));
    EXPECT_TRUE(FrameIsShown(Quantity())) << "45 gold buys 2";
    EXPECT_TRUE(BuyEnabled());
    SetQuantity(2);
    EXPECT_EQ(GoldText(Child(VN_BUY_DETAIL), VN_BUY_ITEM_GOLD), u"40");
    SetQuantity(3);
    EXPECT_EQ(QuantityValue(), 2u) << "the maximum holds";
    Click(VN_BUY_BTN_BUY);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 1 give 40 [][] receive 0 [10][2]"}));
    // Gold spent before the page heard of it: the click sends nothing.
    m_fake.gold = 39;
    Click(VN_BUY_BTN_BUY);
    EXPECT_EQ(m_fake.calls.size(), 1u);
    // Gold falls to 30: one at most, the control hides, still affordable.
    m_fake.gold = 30;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_EQ(QuantityValue(), 1u);
    EXPECT_FALSE(FrameIsShown(Quantity()));
    EXPECT_TRUE(BuyEnabled());
    m_fake.gold = 19;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_FALSE(BuyEnabled()) << "below the price of one";
    // Single items cap at 10, stackable ones at 250; free ones too.
    struct Row {
        uint32_t item, gold, most;
    } rows[] = {{11, 10000, 10}, {12, 10000, 250}, {13, 0, 10}};
    for (const Row& r : rows) {
        m_fake.gold = r.gold;
        Select(r.item);
        FrameSendMsg(Quantity(), VN_QUANTITY_MSG_SET, 0xFFFFFFFF, 0);
        EXPECT_EQ(QuantityValue(), r.most) << r.item;
        EXPECT_TRUE(BuyEnabled()) << r.item;
    }
}

// A double click on an entry buys through "BtnBuy"; "BtnExit" asks to
// close; answers for the page's service while its request is out show the
// error dialog (child 7) or play the sound.
TEST_F(VnBuyTest, DoubleClickExitAndAnswers) {
    m_fake.items = {{10, {10, 0}}};
    m_fake.gold = 100;
    Open(1.0f, {10});
    Select(10);
    FrameNotify(Entry(10), VN_ITEM_NOTIFY_DOUBLE_CLICK, 10, 0);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 1 give 20 [][] receive 0 [10][1]"}));
    const uintptr_t failed[2] = {CHAR_TRANSACTION_BUY, 10};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_FAILED, (uintptr_t)failed, 0);
    EXPECT_TRUE(Child(VN_BUY_ERROR));
    s_vnNotices.clear();
    Click(VN_BUY_BTN_EXIT);
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"9 6 0"}));
}

// Untrusted descriptors: duplicate ids and id 0 make no entries, a bad
// factor disables buying, a list that is not there gives no entries.
TEST_F(VnBuyTest, HostileDescriptors) {
    m_fake.items = {{10, {10, 0}}, {11, {10, 0}}};
    m_fake.gold = 1000;
    Open(1.0f, {10, 0, 10, 11, 11});
    std::vector<int32_t> entries;
    FrameId f = 0;
    int32_t code = 0;
    for (CtlFrameListGetItem(Child(VN_BUY_LIST), CTLFRAMELIST_FIRST, 0, &f, &code); f;
         CtlFrameListGetItem(Child(VN_BUY_LIST), CTLFRAMELIST_AFTER, code, &f, &code))
        entries.push_back(code);
    EXPECT_EQ(entries, (std::vector<int32_t>{10, 11}));
    FrameDestroy(m_page);
    for (float factor : {std::nanf(""), -1.0f, std::numeric_limits<float>::infinity()}) {
        Open(factor, {10});
        Select(10);
        EXPECT_FALSE(BuyEnabled()) << factor;
        Click(VN_BUY_BTN_BUY);
        EXPECT_TRUE(m_fake.calls.empty()) << factor;
        FrameDestroy(m_page);
    }
    // A detail that forgot its item reports nothing affordable.
    Open(1.0f, {10});
    FrameSendMsg(Child(VN_BUY_DETAIL), VN_ITEM_MSG_FORGET, 0, 0);
    FrameEnable(Child(VN_BUY_BTN_BUY), 0);
    FrameNotify(Quantity(), VN_QUANTITY_NOTIFY_CHANGED, 1, 0);
    EXPECT_FALSE(BuyEnabled());
    FrameDestroy(m_page);
    // Names and descriptions the text module would refuse show as none.
    const std::u16string named = TextMakeCoded(500);
    m_fake.texts = {{10, {u"", u"\x0001\x0002"}}, {11, {u"\x0001\x0002", u""}}};
    Open(1.0f, {10, 11});
    Select(11);
    EXPECT_EQ(Name(Entry(10)), std::u16string(TextMakeCoded(VN_ITEM_TEXT_NONE)));
    EXPECT_EQ(Name(Child(VN_BUY_DETAIL)), std::u16string(TextMakeCoded(VN_ITEM_TEXT_NONE)));
    m_fake.texts[11].first = named;
    Select(10);
    Select(11);
    EXPECT_EQ(Name(Child(VN_BUY_DETAIL)), named);
    FrameDestroy(m_page);
    BuyDesc desc(1.0f, {10});
    desc.words[6] = 0;
    m_page = FrameCreate(m_parent, 0, 9, VnBuyProc, desc.words, nullptr);
    EXPECT_TRUE(CtlFrameListIsEmpty(Child(VN_BUY_LIST)));
}

using VnBuyDeathTest = VnBuyTest;

TEST_F(VnBuyDeathTest, PageOfAnotherServiceOrNone) {
    BuyDesc desc(1.0f, {});
    desc.words[0] = CHAR_TRANSACTION_SELL;
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnBuyProc, desc.words, nullptr), "CHAR_TRANSACTION_BUY");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnBuyProc, nullptr, nullptr), "msg.createParam");
}

// The vendor frame: one tab per descriptor in order, the first shown;
// services without a page add none; choosing a tab tells every page; a
// page's close request destroys the frame.
namespace {

std::vector<std::string> s_tabMsgs;
int32_t SpyPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == VN_MSG_TAB_CHANGED)
        s_tabMsgs.push_back(std::to_string(FrameGetCode(hdr->frameId)) + (first ? " with" : " bare"));
    return FrameDefProc(hdr, first, second);
}

}  // namespace

TEST_F(VnBuyTest, FrameGathersTabs) {
    m_fake.items = {{10, {10, 0}}};
    FrameId frame = FrameCreate(m_parent, 0, 3, VnFrameProc, nullptr, nullptr);
    FrameId pages = FrameGetChild(frame, VN_CTL_PAGE);
    ASSERT_TRUE(pages);
    BuyDesc first(1.0f, {10}), second(2.0f, {10});
    FrameSendMsg(frame, VN_MSG_ADD_SERVICE, (uintptr_t)first.words, 0);
    for (uint32_t service : {7u, 17u, 0xFFFFu, 10u}) {
        uintptr_t other[4] = {service, 77, 0, 0};
        FrameSendMsg(frame, VN_MSG_ADD_SERVICE, (uintptr_t)other, 0);
    }
    FrameSendMsg(frame, VN_MSG_ADD_SERVICE, (uintptr_t)second.words, 0);
    FrameSendMsg(frame, VN_MSG_ADD_SERVICE, 0, 0);
    FrameId page0 = CtlPageGetPageFrame(pages, 0), page1 = CtlPageGetPageFrame(pages, 1);
    ASSERT_TRUE(page0);
    ASSERT_TRUE(page1);
    EXPECT_FALSE(CtlPageGetPageFrame(pages, 2));
    EXPECT_EQ(CtlPageGetCurrent(pages), 0);
    EXPECT_TRUE(FrameHasClass(page0, VnBuyProc));
    // The second page has its own factor: 40 for value 10.
    FrameNotify(CtlFrameListGetItemFrameId(FrameGetChild(page1, VN_BUY_LIST), 10), VN_ITEM_NOTIFY_CLICK, 10, 0);
    TArray<char16_t> text;
    FrameId detail = FrameGetChild(page1, VN_BUY_DETAIL);
    CtlTextGetDecodedText(FrameGetChild(FrameGetChild(detail, VN_BUY_ITEM_GOLD), GM_GOLD_TEXT), &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"40");
    // Choosing the second tab tells both pages.
    FramePushClass(page0, SpyPageProc, 0);
    FramePushClass(page1, SpyPageProc, 0);
    s_tabMsgs.clear();
    FrameNotify(FrameGetChild(pages, ~1), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(CtlPageGetCurrent(pages), 1);
    EXPECT_EQ(s_tabMsgs, (std::vector<std::string>{"0 bare", "1 bare"}));
    // A page's other notifications leave the frame; its close button ends it.
    for (uint32_t notice : {7u, 8u, 9u})
        FrameNotify(page1, notice, 0, 0);
    ASSERT_TRUE(FrameIsValid(frame));
    FrameNotify(FrameGetChild(page1, VN_BUY_BTN_EXIT), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameIsValid(frame));
}

// With the item windows' picture and tooltip at hand, every item control
// shows its item's picture (marked for an inscribed item that is dyed or
// has a slot) and the list entries carry the item's tooltip; a picture that
// arrives is drawn again, an item that changes gets its mark anew.
namespace {

std::vector<std::string> s_pictureMsgs;
int32_t SpyPictureProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == 73)
        s_pictureMsgs.push_back("display " + std::to_string(first));
    if (hdr->frameId && hdr->msgId == 75 && first)
        s_pictureMsgs.push_back("item " + std::to_string(reinterpret_cast<const uint32_t*>(first)[1]));
    return FrameDefProc(hdr, first, second);
}

int32_t SpyTipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}

}  // namespace

TEST_F(VnBuyTest, ItemPicturesAndTips) {
    VnServices services = VN_FAKE_SERVICES;
    services.itemImage = SpyPictureProc;
    services.itemTip = SpyTipProc;
    VnSetServices(&services);
    m_fake.items = {{10, {10, 0}}, {11, {10, 0x2}}, {12, {10, 0x2}}};
    m_fake.dyes = {{11, 4}};
    m_fake.gold = 100;
    s_pictureMsgs.clear();
    Open(1.0f, {10, 11, 12});
    for (uint32_t item : {10u, 11u, 12u}) {
        EXPECT_TRUE(FrameGetChild(Entry(item), VN_ITEM_IMAGE)) << item;
        EXPECT_TRUE(FrameHasTip(Entry(item))) << item;
    }
    EXPECT_FALSE(FrameHasTip(Child(VN_BUY_DETAIL))) << "the detail shows its description instead";
    std::vector<std::string> expected = {"item 10", "display 2", "item 10", "display 2", "item 11",
                                         "display 66", "item 12", "display 2"};
    // The entries' pictures, then the detail's for the first entry chosen.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = s_pictureMsgs;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    s_pictureMsgs.clear();
    const uint32_t arrived[1] = {11};
    FrameBroadcastMsg(VN_MSG_ITEM_PICTURE, (uintptr_t)arrived, 0);
    EXPECT_EQ(s_pictureMsgs, (std::vector<std::string>{"display 66"}));
    // An item dyed while shown gets its mark.
    s_pictureMsgs.clear();
    m_fake.dyes[12] = 3;
    const uint32_t dyed[1] = {12};
    FrameBroadcastMsg(VN_MSG_ITEM_CHANGED, (uintptr_t)dyed, 0);
    EXPECT_EQ(s_pictureMsgs, (std::vector<std::string>{"display 66"}));
    // An entry's tip opens towards the screen's wider side, below its top:
    // where the tip is put as the entry is placed in either half.
    Frame* entry = FrameFromId(Entry(10));
    for (const float x0 : {800.0f, 100.0f}) {
        entry->rect.m_window = entry->rect.m_client = {x0, 300, x0 + 100, 320};
        FramePlacedMsg placed = {x0, 300, 100, 20, 1024, 768};
        FrameMsgDispatch(entry, FRAME_MSG_PLACED, (uintptr_t)&placed, 0);
        FrameTipActivate(entry);
        const FrameId tip = FrameGetTipFrame();
        ASSERT_TRUE(tip);
        Coord2f size = {0, 0};
        const Coord2f none = {0, 0};
        FrameMeasure(&size, tip, &none);
        FramePosition at = {};
        FrameGetPosition(tip, &at);
        if (x0 > 512)
            EXPECT_EQ(at.left + size.x, x0) << "left of an item in the right half";
        else
            EXPECT_EQ(at.left, x0 + 100) << "right of an item in the left half";
        EXPECT_EQ(at.bottom + size.y, 300) << x0;
        FrameTipActivate(nullptr);
    }
}
