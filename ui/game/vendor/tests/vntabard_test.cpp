#include "ui/game/vendor/vntabard.h"

#include <gtest/gtest.h>

#include "base/rtl/random.h"
#include "const/constprog.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlslider.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/vngold.h"

namespace {

class VnTabardTest : public VnTest {
protected:
    FrameId m_page = 0;
    void Open(uint32_t cost = 500) {
        uintptr_t desc[4] = {CHAR_TRANSACTION_GUILD_TABARD, 77, cost, 0};
        m_page = FrameCreate(m_parent, 0, 9, VnGuildTabardProc, desc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    void Click(FrameId parent, int32_t code) { FrameNotify(FrameGetChild(parent, code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    static std::vector<uint32_t> Written(FrameId picker) {
        std::vector<uint32_t> tabard(VN_TABARD_WORDS, 0xEE);
        FrameSendMsg(picker, VN_PICKER_MSG_WRITE, (uintptr_t)tabard.data(), 0);
        return tabard;
    }
    bool AcceptEnabled() const { return FrameIsEnabled(Child(VN_TABARD_BTN_ACCEPT)) != 0; }
    // A member of rank 5 with a cape and enough gold.
    void Member() {
        m_fake.guild = 3;
        m_fake.rank = 5;
        m_fake.gold = 1000;
        m_fake.cape = {0x18, 0x2F, 0x35, 4, 7, 12, 0x40};
    }
};

}  // namespace

// The design picker's arrows step through 9 designs of 32 variants,
// wrapping at both ends; each step notifies the page. It writes the
// guild's own flags into word 6.
TEST_F(VnTabardTest, DesignArrowsWrap) {
    struct Step {
        uint32_t design, variant;
        int32_t button;
        uint32_t wantDesign, wantVariant;
    };
    const Step steps[] = {
        {0, 0, VN_PATTERN_BTN_LEFT, 8, 31},       {8, 31, VN_PATTERN_BTN_RIGHT, 0, 0},
        {0, 0, VN_PATTERN_BTN_LEFT_LARGE, 8, 0},  {8, 5, VN_PATTERN_BTN_RIGHT_LARGE, 0, 5},
        {3, 31, VN_PATTERN_BTN_RIGHT, 4, 0},      {3, 0, VN_PATTERN_BTN_LEFT, 2, 31},
        {3, 4, VN_PATTERN_BTN_RIGHT, 3, 5},       {3, 4, VN_PATTERN_BTN_LEFT, 3, 3},
    };
    m_fake.guild = 3;
    m_fake.cape = {0, 0, 0, 0, 0, 0, 0x40};
    for (const Step& s : steps) {
        uint32_t cape[VN_TABARD_WORDS] = {0, 0, 0, s.design, s.variant, 0, 0};
        FrameId picker = FrameCreate(m_parent, 0, 4, VnGuildTabardPatternProc, cape, nullptr);
        s_vnNotices.clear();
        Click(picker, s.button);
        std::vector<uint32_t> tabard = Written(picker);
        EXPECT_EQ(tabard[VN_TABARD_DESIGN], s.wantDesign) << s.design << " " << s.variant << " " << s.button;
        EXPECT_EQ(tabard[VN_TABARD_VARIANT], s.wantVariant) << s.design << " " << s.variant << " " << s.button;
        EXPECT_EQ(tabard[VN_TABARD_FLAGS], 0x40u);
        EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"4 6 0"}));
        FrameDestroy(picker);
    }
}

// The colour picker: created from the cape (words 0 background, 2 emblem,
// 1 design), editing the emblem's colour first; a colour button switches
// the edited colour without notifying, the brightness and the swatches
// notify and change only the edited colour.
TEST_F(VnTabardTest, ColourPickerEditsOneColour) {
    uint32_t cape[VN_TABARD_WORDS] = {0x18, 0x2F, 0x35, 0, 0, 0, 0};
    FrameId picker = FrameCreate(m_parent, 0, 2, VnGuildTabardColorProc, cape, nullptr);
    FrameId slider = FrameGetChild(picker, VN_COLOR_BRIGHTNESS);
    FrameId swatches = FrameGetChild(picker, VN_COLOR_SWATCHES);
    uint32_t shown[17] = {};
    FrameSendMsg(swatches, VN_SWATCH_MSG_GET, 0, (uintptr_t)shown);
    EXPECT_EQ(CtlSliderGetPosition(slider), 5) << "the emblem colour 0x35";
    EXPECT_EQ(shown[16], 3u);
    EXPECT_EQ(shown[0], 0x05u);
    EXPECT_EQ(shown[15], 0xF5u);
    EXPECT_EQ(Written(picker), (std::vector<uint32_t>{0x18, 0x2F, 0x35, 0xEE, 0xEE, 0xEE, 0xEE}));
    s_vnNotices.clear();
    Click(picker, VN_COLOR_BTN_BACKGROUND);
    EXPECT_TRUE(s_vnNotices.empty());
    EXPECT_EQ(CtlSliderGetPosition(slider), 8);
    CtlSliderSetPosition(slider, 2);
    FrameNotify(slider, CTLSLIDER_NOTIFY_CHANGED, 2, 0);
    FrameNotify(swatches, VN_SWATCH_NOTIFY_CHOSEN, 9, 0);
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"2 6 0", "2 6 0"}));
    EXPECT_EQ(Written(picker), (std::vector<uint32_t>{0x92, 0x2F, 0x35, 0xEE, 0xEE, 0xEE, 0xEE}));
    FrameSendMsg(swatches, VN_SWATCH_MSG_GET, 0, (uintptr_t)shown);
    EXPECT_EQ(shown[0], 0x02u) << "the swatches at the new brightness";
    // A swatch past the sixteen changes nothing.
    FrameNotify(swatches, VN_SWATCH_NOTIFY_CHOSEN, 16, 0);
    EXPECT_EQ(Written(picker)[0], 0x92u);
    // Randomized: every colour in range.
    RandomSeed(7, 11);
    FrameSendMsg(picker, VN_PICKER_MSG_RANDOMIZE, 0, 0);
    for (uint32_t word : {0u, 1u, 2u})
        EXPECT_LT(Written(picker)[word], 256u);
    FrameDestroy(picker);
    // Without a cape: all three {0, 8}.
    picker = FrameCreate(m_parent, 0, 2, VnGuildTabardColorProc, nullptr, nullptr);
    EXPECT_EQ(Written(picker), (std::vector<uint32_t>{0x08, 0x08, 0x08, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// The emblem picker selects the cape's emblem; a click selects another and
// notifies; randomizing never keeps the emblem selected.
TEST_F(VnTabardTest, EmblemPickerSelectsAndRandomizes) {
    uint32_t cape[VN_TABARD_WORDS] = {0, 0, 0, 0, 0, 12, 0};
    FrameId picker = FrameCreate(m_parent, 0, 3, VnGuildTabardEmblemProc, cape, nullptr);
    FrameId list = FrameGetChild(picker, VN_EMBLEM_LIST);
    auto selected = [&](uint32_t emblem) {
        return FrameSendMsg(CtlFrameListGetItemFrameId(list, (int32_t)emblem), VN_EMBLEM_ENTRY_MSG_IS_SELECTED, 0, 0);
    };
    EXPECT_EQ(Written(picker)[VN_TABARD_EMBLEM], 12u);
    EXPECT_TRUE(selected(12));
    s_vnNotices.clear();
    FrameNotify(CtlFrameListGetItemFrameId(list, 40), VN_EMBLEM_ENTRY_NOTIFY_CLICK, 40, 0);
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"3 6 0"}));
    EXPECT_EQ(Written(picker)[VN_TABARD_EMBLEM], 40u);
    EXPECT_FALSE(selected(12));
    EXPECT_TRUE(selected(40));
    // The generator's next draw picks the emblem already chosen: the next
    // one is taken instead.
    uint32_t count = ConstGuildGetValidEmblemCount();
    for (uint32_t seed = 0; seed < 20; ++seed) {
        RandomSeed(seed, seed * 3 + 1);
        uint32_t draw = RandomGet() % count;
        FrameNotify(CtlFrameListGetItemFrameId(list, (int32_t)draw), VN_EMBLEM_ENTRY_NOTIFY_CLICK, draw, 0);
        RandomSeed(seed, seed * 3 + 1);
        FrameSendMsg(picker, VN_PICKER_MSG_RANDOMIZE, 0, 0);
        EXPECT_EQ(Written(picker)[VN_TABARD_EMBLEM], (draw + 1) % count) << seed;
        EXPECT_TRUE(selected((draw + 1) % count));
        EXPECT_FALSE(selected(draw));
    }
}

// The tabard page's forms follow the guild: a player without one sees the
// empty form, joining brings the full form and leaving takes it away.
// Accept needs a member of rank 5, the gold and a tabard that differs from
// the cape; it sends the cost and the 7 words; success closes, failure
// shows its error under its own code and "TxtHelp" stays.
TEST_F(VnTabardTest, PageFormsAndAccept) {
    Open(500);
    EXPECT_TRUE(Child(VN_TABARD_BTN_CANCEL));
    EXPECT_FALSE(Child(VN_TABARD_COLOR_PICKER)) << "no guild: the empty form";
    Member();
    FrameBroadcastMsg(0x100000c9, 0, 0);
    ASSERT_TRUE(Child(VN_TABARD_COLOR_PICKER));
    EXPECT_EQ(Written(Child(VN_TABARD_COLOR_PICKER)), (std::vector<uint32_t>{0x18, 0x2F, 0x35, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_FALSE(AcceptEnabled()) << "the cape unchanged";
    // One brightness step of the emblem's colour makes it differ.
    FrameId slider = FrameGetChild(Child(VN_TABARD_COLOR_PICKER), VN_COLOR_BRIGHTNESS);
    CtlSliderSetPosition(slider, 6);
    FrameNotify(slider, CTLSLIDER_NOTIFY_CHANGED, 6, 0);
    EXPECT_TRUE(AcceptEnabled());
    struct Gate {
        const char* what;
        uint32_t rank, gold;
    };
    for (const Gate& g : {Gate{"rank 4", 4, 1000}, Gate{"499 gold", 5, 499}}) {
        m_fake.rank = g.rank;
        m_fake.gold = g.gold;
        FrameBroadcastMsg(VN_MSG_GUILD_RANK_CHANGED, 0, 0);
        EXPECT_FALSE(AcceptEnabled()) << g.what;
        Click(m_page, VN_TABARD_BTN_ACCEPT);
        EXPECT_TRUE(m_fake.calls.empty()) << g.what;
    }
    m_fake.rank = 5;
    m_fake.gold = 500;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    Click(m_page, VN_TABARD_BTN_ACCEPT);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"tabard 500 [24 47 54 4 7 12 64]"}));
    EXPECT_FALSE(AcceptEnabled());
    // Gold or rank that changes while the tabard is out does not free the
    // button for a second one.
    for (uint32_t msg : {GM_MSG_GOLD_CHANGED, VN_MSG_GUILD_RANK_CHANGED}) {
        FrameBroadcastMsg(msg, 0, 0);
        EXPECT_FALSE(AcceptEnabled()) << std::hex << msg;
        Click(m_page, VN_TABARD_BTN_ACCEPT);
        EXPECT_EQ(m_fake.calls.size(), 1u) << std::hex << msg;
    }
    const uintptr_t failed[2] = {CHAR_TRANSACTION_GUILD_TABARD, 3};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_FAILED, (uintptr_t)failed, 0);
    EXPECT_TRUE(Child(VN_TABARD_ERROR));
    EXPECT_TRUE(Child(VN_TABARD_TXT_HELP));
    EXPECT_NE(Child(VN_TABARD_ERROR), Child(VN_TABARD_TXT_HELP));
    EXPECT_TRUE(AcceptEnabled());
    Click(m_page, VN_TABARD_BTN_ACCEPT);
    s_vnNotices.clear();
    const uintptr_t done[1] = {CHAR_TRANSACTION_GUILD_TABARD};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_DONE, (uintptr_t)done, 0);
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"9 6 0"}));
    // Leaving the guild: the empty form.
    m_fake.guild = 0;
    FrameBroadcastMsg(0x100000ca, 0, 0);
    EXPECT_FALSE(Child(VN_TABARD_COLOR_PICKER));
    EXPECT_TRUE(Child(VN_TABARD_BTN_CANCEL));
}

// A cape with a word out of range counts as none: the page randomizes a
// tabard in range and accepts it, and no picker reads the bad words.
TEST_F(VnTabardTest, BadCapeWordsAreIgnored) {
    const std::vector<uint32_t> bad[] = {
        {256, 0, 0, 0, 0, 0, 0}, {0, 0x1000, 0, 0, 0, 0, 0}, {0, 0, 999, 0, 0, 0, 0},
        {0, 0, 0, 9, 0, 0, 0},   {0, 0, 0, 0, 32, 0, 0},     {0, 0, 0, 0, 0, ConstGuildGetValidEmblemCount(), 0},
    };
    for (const auto& cape : bad) {
        EXPECT_FALSE(VnTabardCapeIsValid(cape.data()));
        Member();
        m_fake.cape = cape;
        RandomSeed(1, 2);
        Open(500);
        EXPECT_TRUE(AcceptEnabled()) << "a cape that is none always differs";
        m_fake.calls.clear();
        Click(m_page, VN_TABARD_BTN_ACCEPT);
        ASSERT_EQ(m_fake.calls.size(), 1u);
        std::vector<uint32_t> sent(VN_TABARD_WORDS);
        FrameSendMsg(Child(VN_TABARD_COLOR_PICKER), VN_PICKER_MSG_WRITE, (uintptr_t)sent.data(), 0);
        FrameSendMsg(Child(VN_TABARD_EMBLEM_PICKER), VN_PICKER_MSG_WRITE, (uintptr_t)sent.data(), 0);
        FrameSendMsg(Child(VN_TABARD_PATTERN_PICKER), VN_PICKER_MSG_WRITE, (uintptr_t)sent.data(), 0);
        EXPECT_TRUE(VnTabardCapeIsValid(sent.data()));
        FrameDestroy(m_page);
    }
    EXPECT_TRUE(VnTabardCapeIsValid(std::vector<uint32_t>{255, 255, 255, 8, 31, 0, 0xFFFFFFFF}.data()));
}

using VnTabardDeathTest = VnTabardTest;

TEST_F(VnTabardDeathTest, PageOfAnotherServiceOrPickerWithoutTabard) {
    uintptr_t desc[4] = {CHAR_TRANSACTION_GUILD_REGISTER, 77, 500, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnGuildTabardProc, desc, nullptr), "CHAR_TRANSACTION_GUILD_TABARD");
    FrameId picker = FrameCreate(m_parent, 0, 4, VnGuildTabardPatternProc, nullptr, nullptr);
    EXPECT_DEATH(FrameSendMsg(picker, VN_PICKER_MSG_WRITE, 0, 0), "tabard");
}
