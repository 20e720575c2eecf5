#include "ui/game/vendor/vncollect.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/tests/vnmodel.h"
#include "ui/game/vendor/vninventory.h"
#include "ui/game/vendor/vnitem.h"

namespace {

constexpr uint32_t COLLECT_INVENTORY = 6;
constexpr uint32_t KEY = 0xBEEF;

class VnCollectTest : public VnTest {
protected:
    FrameId m_page = 0;
    uint32_t m_rewards[4] = {};
    std::u16string m_text;
    void SetUp() override {
        VnTest::SetUp();
        m_fake.inventory = COLLECT_INVENTORY;
        m_text = TextMakeCoded(5000);
    }
    // A trophy stack of the collector's kind (or another key).
    void Trophy(uint32_t item, uint32_t stack, bool listed = true, uint32_t key = KEY) {
        m_fake.stacks[item] = stack;
        m_fake.trophyKeys[item] = {true, key};
        if (listed)
            m_fake.bagList.push_back(item);
    }
    void Open(uint32_t sample, std::initializer_list<uint32_t> rewards) {
        uint32_t n = 0;
        for (uint32_t id : rewards)
            m_rewards[n++] = id;
        const uintptr_t desc[9] = {CHAR_TRANSACTION_COLLECT, 77, 0, 0, 0, n, (uintptr_t)m_rewards,
                                   (uintptr_t)m_text.c_str(), sample};
        m_page = FrameCreate(m_parent, 0, 9, VnCollectProc, (void*)desc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    bool DealEnabled() const { return FrameIsEnabled(Child(VN_COLLECT_BTN_DEAL)) != 0; }
    void Deal() { FrameNotify(Child(VN_COLLECT_BTN_DEAL), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    void Broadcast(uint32_t msg, std::initializer_list<uint32_t> words) {
        std::vector<uint32_t> record(words);
        FrameBroadcastMsg(msg, (uintptr_t)record.data(), 0);
    }
    std::u16string Coded(int32_t code) const {
        TArray<char16_t> coded;
        CtlTextGetCodedText(Child(code), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
};

}  // namespace

// Five pieces with stacks of 3 and 4: enough; the deal gives the stack of
// 3 whole and 2 of the 4. Trophies entering and leaving the bags move the
// count; bags past the fifth, other inventories, other kinds and a second
// announcement of one stack do not.
TEST_F(VnCollectTest, CountsTrophiesAndDealsSmallestFirst) {
    m_fake.items = {{50, {0, 0x40}}};
    Trophy(50, 5, false);
    Trophy(61, 4);
    Trophy(60, 3);
    Trophy(62, 9, true, KEY + 1);
    Open(50, {90, 91});
    EXPECT_TRUE(DealEnabled());
    EXPECT_FALSE(FrameIsShown(Child(VN_COLLECT_TXT_MISSING)));
    Deal();
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 2 give 0 [60 61][3 2] receive 0 [90][]"}));
    // One leaves: 2 missing, the line says so and the deal stops.
    Broadcast(VN_MSG_ITEM_REMOVED, {COLLECT_INVENTORY, 61, 0});
    EXPECT_FALSE(DealEnabled());
    ASSERT_TRUE(FrameIsShown(Child(VN_COLLECT_TXT_MISSING)));
    std::u16string missing = Coded(VN_COLLECT_TXT_MISSING);
    EXPECT_EQ(missing[0], char16_t(0x100 + VN_COLLECT_TEXT_MISSING));
    EXPECT_NE(missing.find(std::u16string{char16_t(0x100 + TEXT_PARAM_NUM1), char16_t(0x102)}), std::u16string::npos);
    Trophy(63, 2, false);
    Broadcast(VN_MSG_ITEM_ADDED, {COLLECT_INVENTORY, 63, 5});
    Broadcast(VN_MSG_ITEM_ADDED, {COLLECT_INVENTORY + 1, 63, 0});
    Broadcast(VN_MSG_ITEM_ADDED, {COLLECT_INVENTORY, 62, 0});
    EXPECT_FALSE(DealEnabled());
    Broadcast(VN_MSG_ITEM_ADDED, {COLLECT_INVENTORY, 63, 0});
    Broadcast(VN_MSG_ITEM_ADDED, {COLLECT_INVENTORY, 63, 0});
    EXPECT_TRUE(DealEnabled());
    // A stack that shrinks unheard: the deal is checked again and refused.
    m_fake.calls.clear();
    m_fake.stacks[63] = 1;
    Deal();
    EXPECT_TRUE(m_fake.calls.empty());
    EXPECT_FALSE(DealEnabled());
    // It grows again and says so.
    m_fake.stacks[63] = 2;
    Broadcast(VN_MSG_ITEM_CHANGED, {63});
    EXPECT_TRUE(DealEnabled());
    Deal();
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 2 give 0 [63 60][2 3] receive 0 [90][]"}));
}

// Without a sample the deal gives nothing for the reward; a sample the
// client cannot read never enables it; more than 16 stacks are refused
// with the crafter's text.
TEST_F(VnCollectTest, NoTrophyUnreadableTrophyAndTooManyStacks) {
    Open(0, {92});
    EXPECT_TRUE(DealEnabled());
    Deal();
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"transact 2 give 0 [][] receive 0 [92][]"}));
    FrameDestroy(m_page);
    m_fake.calls.clear();
    Open(51, {92});  // no key
    EXPECT_FALSE(DealEnabled());
    FrameDestroy(m_page);
    m_fake.items = {{52, {0, 0x40}}};
    Trophy(52, 17, false);
    for (uint32_t i = 0; i < 17; ++i)
        Trophy(200 + i, 1);
    Open(52, {92});
    ASSERT_TRUE(DealEnabled());
    Deal();
    EXPECT_TRUE(m_fake.calls.empty());
    EXPECT_TRUE(Child(VN_COLLECT_ERROR));
}

namespace {

// Every picture's messages by frame (the reward detail has one too).
std::vector<std::pair<FrameId, std::string>> s_trophyPictureMsgs;
int32_t SpyTrophyPictureProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE && first)
        s_trophyPictureMsgs.push_back(
            {hdr->frameId, "item " + std::to_string((*reinterpret_cast<const uint32_t* const*>(first))[2])});
    if (hdr->frameId && hdr->msgId == 73)
        s_trophyPictureMsgs.push_back({hdr->frameId, "display " + std::to_string(first)});
    return FrameDefProc(hdr, first, second);
}

std::vector<std::string> TrophyPictureMsgs(FrameId picture) {
    std::vector<std::string> out;
    for (const auto& [frame, msg] : s_trophyPictureMsgs)
        if (frame == picture)
            out.push_back(msg);
    return out;
}

}  // namespace

// The sample trophy heads the page with its picture, drawn again when its
// picture arrives (another item's leaves it); a collector asking for
// nothing has no picture.
TEST_F(VnCollectTest, TrophyPicture) {
    VnServices services = VN_FAKE_SERVICES;
    services.itemImage = SpyTrophyPictureProc;
    VnSetServices(&services);
    s_trophyPictureMsgs.clear();
    m_fake.items = {{50, {0, 0x40}}};
    Trophy(50, 5, false);
    Open(50, {});
    const FrameId picture = Child(VN_COLLECT_IMG_TROPHY);
    ASSERT_TRUE(picture);
    EXPECT_EQ(TrophyPictureMsgs(picture), (std::vector<std::string>{"item 50", "display 2"}));
    s_trophyPictureMsgs.clear();
    Broadcast(VN_MSG_ITEM_PICTURE, {51});
    EXPECT_TRUE(TrophyPictureMsgs(picture).empty());
    Broadcast(VN_MSG_ITEM_PICTURE, {50});
    EXPECT_EQ(TrophyPictureMsgs(picture), (std::vector<std::string>{"display 2"}));
    FrameDestroy(m_page);
    Open(0, {92});
    EXPECT_FALSE(Child(VN_COLLECT_IMG_TROPHY));
}

// The deal's stacks against the model written apart.
TEST(VnCollectGive, AgainstTheModel) {
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> rows = {
        {5, {3, 4}}, {5, {4, 3}}, {24, {20, 5, 10}}, {6, {2, 2, 2, 2}}, {3, {0, 5}},
        {9, {3, 4}}, {0, {1}},    {1, {}},           {7, {7, 1, 7}},
    };
    std::vector<std::string> cases, answers;
    for (const auto& [needed, counts] : rows) {
        std::vector<uint32_t> items;
        std::string line = "collect " + std::to_string(needed);
        for (size_t i = 0; i < counts.size(); ++i) {
            items.push_back((uint32_t)i);
            line += " " + std::to_string(counts[i]);
        }
        std::vector<uint32_t> given, pieces;
        std::string answer;
        if (!VnCollectGive(needed, items, counts, &given, &pieces)) {
            answer = "short";
        } else {
            for (size_t i = 0; i < given.size(); ++i)
                answer += (i ? " " : "") + std::to_string(given[i]) + ":" + std::to_string(pieces[i]);
        }
        cases.push_back(line);
        answers.push_back(answer);
        EXPECT_EQ(VnCollectRemaining(needed, counts) == 0, answer != "short" || !needed) << line;
    }
    EXPECT_EQ(VnRunModel(cases), answers);
}

using VnCollectDeathTest = VnCollectTest;

TEST_F(VnCollectDeathTest, PageOfAnotherServiceOrNone) {
    const uintptr_t desc[9] = {CHAR_TRANSACTION_CRAFT, 77, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnCollectProc, (void*)desc, nullptr), "CHAR_TRANSACTION_COLLECT");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnCollectProc, nullptr, nullptr), "msg.createParam");
}
