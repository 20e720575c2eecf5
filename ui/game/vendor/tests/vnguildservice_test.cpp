#include "ui/game/vendor/vnguildservice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "const/constprog.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frint.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/vngold.h"

namespace {

class VnGuildServiceTest : public VnTest {
protected:
    FrameId m_page = 0;
    void Open(uint32_t offered, uint32_t owned) {
        uintptr_t desc[6] = {CHAR_TRANSACTION_GUILD_ADD_SERVICE, 77, 0, 0, offered, owned};
        m_page = FrameCreate(m_parent, 0, 9, VnGuildAddServiceProc, desc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    FrameId Entry(uint32_t service) const {
        return CtlFrameListGetItemFrameId(Child(VN_GUILD_SVC_LIST), (int32_t)service);
    }
    std::vector<int32_t> Listed() const {
        std::vector<int32_t> codes;
        FrameId f = 0;
        int32_t code = 0;
        for (CtlFrameListGetItem(Child(VN_GUILD_SVC_LIST), CTLFRAMELIST_FIRST, 0, &f, &code); f;
             CtlFrameListGetItem(Child(VN_GUILD_SVC_LIST), CTLFRAMELIST_AFTER, code, &f, &code))
            codes.push_back(code);
        return codes;
    }
    void Select(uint32_t service) { FrameNotify(Entry(service), VN_GUILD_ENTRY_NOTIFY_CLICK, service, 0); }
    void Click(int32_t code) { FrameNotify(Child(code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    bool BuyEnabled() const { return FrameIsEnabled(Child(VN_GUILD_SVC_BTN_BUY)) != 0; }
    bool BuyHasTip() const { return FrameHasTip(Child(VN_GUILD_SVC_BTN_BUY)) != 0; }
    static bool Owned(FrameId entry) {
        return FrameIsShown(FrameGetChild(entry, VN_GUILD_ENTRY_OWNED)) &&
               !FrameIsShown(FrameGetChild(entry, VN_GUILD_ENTRY_GOLD));
    }
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
    static std::u16string GoldText(FrameId entry) {
        TArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(FrameGetChild(entry, VN_GUILD_ENTRY_GOLD), GM_GOLD_TEXT), &text);
        return text.Count() ? std::u16string(text.Ptr()) : u"";
    }
    void Answer(uint32_t msg, uint32_t service, uint32_t code = 0) {
        const uintptr_t payload[2] = {service, code};
        FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
    }
};

}  // namespace

// Names, descriptions, icons and costs of the fourteen services, as the
// guild hall's price list has them; other numbers name none.
TEST_F(VnGuildServiceTest, ServiceTable) {
    struct Row {
        uint32_t service, name, desc;
        int32_t icon;
        uint32_t cost;
    };
    const Row rows[] = {
        {0, 100298, 100298, -1, 1000},     {1, 986, 987, 0, 10000},          {2, 988, 989, 1, 100000},
        {3, 990, 991, 2, 50000},           {7, 998, 999, 6, 50000},         {11, 1006, 1007, 10, 10000},
        {12, 79112, 79113, 13, 10000},     {13, 79114, 79115, 11, 10000},    {14, 79116, 79117, 12, 10000},
        {15, 100298, 100298, -1, 0},       {0xFFFFFFFF, 100298, 100298, -1, 0},
    };
    for (const Row& r : rows) {
        VnGuildServiceInfo info = VnGuildGetServiceInfo(r.service);
        EXPECT_EQ(info.nameText, r.name) << r.service;
        EXPECT_EQ(info.descText, r.desc) << r.service;
        EXPECT_EQ(info.icon, r.icon) << r.service;
        EXPECT_EQ(VnGuildGetServiceCost(r.service), r.cost) << r.service;
    }
}

// The offered mask lists its services from the lowest bit up; bit 0 and
// bits past 14 name nothing to buy and list nothing (nor count as owned).
// An owned service shows its mark instead of its price.
TEST_F(VnGuildServiceTest, OfferedAndOwnedMasks) {
    struct Case {
        uint32_t offered, owned;
        std::vector<int32_t> listed;
        std::vector<uint32_t> ownedShown;
    };
    const Case cases[] = {
        {0x6, 0x2, {1, 2}, {1}},
        {0x4001 | 0x8000 | 0x80000000, 0x8001, {14}, {}},
        {0x0, 0xFFFFFFFF, {}, {}},
        {0x7FFE, 0x7FFE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        Open(c.offered, c.owned);
        EXPECT_EQ(Listed(), c.listed) << std::hex << c.offered;
        for (int32_t service : c.listed) {
            bool owned = std::find(c.ownedShown.begin(), c.ownedShown.end(), (uint32_t)service) != c.ownedShown.end();
            EXPECT_EQ(Owned(Entry(service)), owned) << service;
            EXPECT_EQ(Coded(FrameGetChild(Entry(service), VN_GUILD_ENTRY_NAME)),
                      std::u16string(TextMakeCoded(VnGuildGetServiceInfo(service).nameText)));
        }
        FrameDestroy(m_page);
    }
    Open(0x6, 0x2);
    EXPECT_EQ(GoldText(Entry(2)), u"100000");
}

// The buy button: off with nothing selected or for an owned service (with
// its tooltip), off with a tooltip while the gold is short, on otherwise;
// it follows the gold. A purchase sends the service and its cost and keeps
// the button off while it is out; success marks it owned and tells the
// chat, failure shows the error and frees the button.
TEST_F(VnGuildServiceTest, BuyOwnedAndAnswers) {
    m_fake.gold = 20000;
    Open(0x16, 0x2);
    Select(1);
    EXPECT_FALSE(BuyEnabled());
    EXPECT_TRUE(BuyHasTip()) << "owned";
    {
        // The tip reads its text when it shows, after the page set it.
        FrameTipActivate(FrameFromId(Child(VN_GUILD_SVC_BTN_BUY)));
        FrameLayoutRun();
        const FrameId tip = FrameGetTipFrame();
        ASSERT_TRUE(tip);
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(tip, 0), &coded);
        ASSERT_TRUE(coded.Count());
        EXPECT_EQ(coded.Ptr()[0], char16_t(0x100 + 984));
        FrameTipActivate(nullptr);
    }
    EXPECT_TRUE(Owned(Child(VN_GUILD_SVC_DETAIL)));
    Select(2);
    EXPECT_FALSE(BuyEnabled()) << "100000 gold asked of 20000";
    EXPECT_TRUE(BuyHasTip());
    EXPECT_FALSE(Owned(Child(VN_GUILD_SVC_DETAIL)));
    m_fake.gold = 100000;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_TRUE(BuyEnabled());
    EXPECT_FALSE(BuyHasTip());
    // A failure of another service or of none outstanding shows nothing.
    Answer(VN_MSG_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_ADD_SERVICE, 3);
    EXPECT_FALSE(Child(VN_GUILD_SVC_ERROR));
    Click(VN_GUILD_SVC_BTN_BUY);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"guild service 2 for 100000"}));
    EXPECT_FALSE(BuyEnabled()) << "a purchase is out";
    Answer(VN_MSG_TRANSACTION_FAILED, CHAR_TRANSACTION_BUY, 3);
    EXPECT_FALSE(Child(VN_GUILD_SVC_ERROR));
    Answer(VN_MSG_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_ADD_SERVICE, 3);
    EXPECT_TRUE(Child(VN_GUILD_SVC_ERROR));
    EXPECT_TRUE(BuyEnabled()) << "a failure frees the purchase";
    // Double click buys through the button; success marks the entry owned.
    m_fake.calls.clear();
    FrameNotify(Entry(2), VN_GUILD_ENTRY_NOTIFY_DOUBLE_CLICK, 2, 0);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"guild service 2 for 100000"}));
    Answer(VN_MSG_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_ADD_SERVICE);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"guild service 2 for 100000", "chat 10"}));
    ASSERT_EQ(m_fake.chat.size(), 1u);
    EXPECT_EQ(m_fake.chat[0], std::u16string(TextMakeCodedV(1834, TEXT_PARAM_CODED1, TextMakeCoded(988),
                                                             TEXT_PARAM_END)));
    EXPECT_TRUE(Owned(Entry(2)));
    EXPECT_TRUE(Owned(Child(VN_GUILD_SVC_DETAIL)));
    EXPECT_FALSE(BuyEnabled());
    // A second success with nothing out changes nothing.
    Answer(VN_MSG_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_ADD_SERVICE);
    EXPECT_EQ(m_fake.calls.size(), 2u);
    s_vnNotices.clear();
    Click(VN_GUILD_SVC_BTN_CLOSE);
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"9 6 0"}));
}

// What enabled the button is checked again when it is clicked: gold spent
// since, an owned service or no selection send nothing.
TEST_F(VnGuildServiceTest, StaleButtonSendsNothing) {
    m_fake.gold = 10000;
    Open(0x12, 0);
    Select(1);
    ASSERT_TRUE(BuyEnabled());
    m_fake.gold = 9999;
    Click(VN_GUILD_SVC_BTN_BUY);
    EXPECT_TRUE(m_fake.calls.empty());
    EXPECT_FALSE(BuyEnabled()) << "the button learns of the gold";
    Select(4);
    m_fake.gold = 100000;
    Click(VN_GUILD_SVC_BTN_BUY);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"guild service 4 for 100000"}));
}

using VnGuildServiceDeathTest = VnGuildServiceTest;

TEST_F(VnGuildServiceDeathTest, PageOfAnotherServiceOrNone) {
    uintptr_t desc[6] = {CHAR_TRANSACTION_BUY, 77, 0, 0, 2, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnGuildAddServiceProc, desc, nullptr),
                 "CHAR_TRANSACTION_GUILD_ADD_SERVICE");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnGuildAddServiceProc, nullptr, nullptr), "msg.createParam");
}
