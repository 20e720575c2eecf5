/*
 * Drives the gold edit, the split dialog and the gold display as live frames and checks what they
 * show, hold and report. The tests put carried and stored gold into s_g, which the frames read
 * through an installed table of item services, while notifications and broadcasts play the part of
 * the player and the item client. What reaches the owner frame collects in s_notices and is
 * compared in order. The gold must be set before a frame is created or a gold message is
 * broadcast, because the limits are worked out then. The decimal parser is tested directly,
 * without frames.
 */
#include "ui/game/gmgold.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "tests/support/testtext.h"
#include "ui/game/gmitemhelpers.h"

namespace gmgold_test {
namespace {

// The inventory id reported as the player's own. GoldChanged sends LOCAL + 1 where a message has
// to be about somebody else's gold.
constexpr uint32_t LOCAL = 10;

// The gold that the service lambdas read at call time, so a test can change it while a frame is
// alive. The formatted list keeps each amount passed to formatGold, which lets a test see that a
// caption was built and with which number.
struct Gold {
    uint32_t carried = 0, stored = 0;
    std::vector<uint32_t> formatted;
};
Gold s_g;

// The lambdas capture nothing and go through s_g, so one constant table serves every test. Entries
// not assigned here stay null from the value initialisation.
GmItemServices MakeServices() {
    GmItemServices s = {};
    s.localInventory = [] { return LOCAL; };
    s.gold = [] { return s_g.carried; };
    s.storageGold = [] { return s_g.stored; };
    s.formatGold = [](uint32_t amount, bool) {
        s_g.formatted.push_back(amount);
        return TextMakeCodedV(2498, TEXT_PARAM_NUM1, amount, TEXT_PARAM_END);
    };
    return s;
}
const GmItemServices s_services = MakeServices();

// What the owner of an edit or a split dialog is told: {notice, data}.
using Notices = std::vector<std::pair<uint32_t, uint32_t>>;
// Filled by OwnerProc, a plain function with no fixture to write to, hence the file scope. It
// collects across steps, so tests clear it before an action whose own notices they compare.
Notices s_notices;
// Records notices from FRAME_NOTIFY_EX upwards and ignores the lower ids. Every message, recorded
// or not, still goes on to the default procedure.
int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId >= FRAME_NOTIFY_EX)
            s_notices.push_back({rec->notifyId, rec->notifyData});
    }
    return FrameDefProc(hdr, first, second);
}

class GmGoldTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_owner = 0;
    // The property context and the services have to be in place before a test creates a frame: an
    // edit with a limit style already asks for the gold while it is being created. Resetting s_g
    // and s_notices keeps one test's gold and notices out of the next.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_g = Gold();
        s_notices.clear();
        GmItemSetServices(&s_services);
        m_owner = FrameCreate(0, 0, 1, OwnerProc, nullptr, nullptr);
    }
    // Undoes SetUp from the frame inwards. The owner goes first, while the services, the text
    // buffers and the property context it was created with still exist.
    void TearDown() override {
        FrameDestroy(m_owner);
        GmItemSetServices(nullptr);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Edit(uint32_t styles) { return FrameCreate(m_owner, styles, 2, GmGoldEditProc, nullptr, nullptr); }
    // Reads a value through the message's out pointer. The odd start value shows up in a
    // comparison if the message never writes its answer, where a start of 0 would pass for a real
    // result.
    static uint32_t Get(FrameId edit, uint32_t msg) {
        uint32_t out = 0xDEAD;
        FrameSendMsg(edit, msg, 0, (uintptr_t)&out);
        return out;
    }
    static uint32_t Value(FrameId edit) { return Get(edit, GM_GOLD_EDIT_MSG_GET_VALUE); }
    static uint32_t Max(FrameId edit) { return Get(edit, GM_GOLD_EDIT_MSG_GET_MAX); }
    // Takes the text of one of the edit's two boxes. The buffer starts zeroed, so an empty box
    // gives an empty string; 16 units leave room for 15 characters and the terminator, more than
    // the ten digits of the largest 32-bit amount.
    static std::u16string Box(FrameId edit, int32_t code) {
        char16_t text[16] = {};
        CtlEditGetText(FrameGetChild(edit, code), text, 16);
        return text;
    }
    static std::pair<std::u16string, std::u16string> Boxes(FrameId edit) {
        return {Box(edit, GM_GOLD_EDIT_PLATINUM), Box(edit, GM_GOLD_EDIT_GOLD)};
    }
    // The box's change notice follows a key, not a text set from outside.
    static void Type(FrameId edit, int32_t code, const char16_t* text) {
        // The text goes in first because the notice carries no data: the edit can learn the new
        // amount only from the box itself.
        FrameId box = FrameGetChild(edit, code);
        CtlEditSetText(box, text);
        FrameNotify(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    // Line back is the upward step and line forward the downward one. The code selects the
    // spinner, and with it the size of the step.
    static void Spin(FrameId edit, int32_t code, bool up) {
        FrameNotify(FrameGetChild(edit, code), up ? CTL_SCROLL_NOTIFY_LINE_BACK : CTL_SCROLL_NOTIFY_LINE_FORWARD, 0,
                    0);
    }
    // An empty array may have no buffer to build a string from, so a count of 0 is answered
    // without touching the pointer.
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static void Set(FrameId edit, uint32_t msg, uint32_t amount) { FrameSendMsg(edit, msg, amount, 0); }
    // The payload is two words, inventory id first and then the total, and lives just for the
    // duration of the broadcast. The edits work from the services as well, so tests update
    // s_g.carried before calling this.
    static void GoldChanged(uint32_t msg, uint32_t inventory, uint32_t total) {
        const uint32_t words[2] = {inventory, total};
        FrameBroadcastMsg(msg, (uintptr_t)words, 0);
    }
};

// A deposit is limited by the carried gold and by the room left under 1000000 in storage: with 500
// carried and 999800 stored, the room is 200, so the max is 200. A withdrawal is limited by the
// stored gold and by the room left under 100000 carried: with 99000 carried and 5000 stored it is
// 1000. At either ceiling the max is 0.
TEST_F(GmGoldTest, LimitsFollowCarriedAndStoredGold) {
    struct Case {
        uint32_t style, carried, stored, max;
    };
    const Case cases[] = {
        {GM_GOLD_EDIT_STYLE_DEPOSIT, 500, 0, 500},
        {GM_GOLD_EDIT_STYLE_DEPOSIT, 500, 999800, 200},
        {GM_GOLD_EDIT_STYLE_DEPOSIT, 500, 1000000, 0},
        {GM_GOLD_EDIT_STYLE_DEPOSIT, 0, 10, 0},
        {GM_GOLD_EDIT_STYLE_WITHDRAW, 99000, 5000, 1000},
        {GM_GOLD_EDIT_STYLE_WITHDRAW, 0, 300, 300},
        {GM_GOLD_EDIT_STYLE_WITHDRAW, 100000, 5000, 0},
        {GM_GOLD_EDIT_STYLE_CARRIED, 750, 9, 750},
        {0, 750, 9, 0},  // only message 75 sets it
    };
    for (const Case& c : cases) {
        s_g.carried = c.carried;
        s_g.stored = c.stored;
        // Creating the edit is what sends the max notice, so the list is emptied just before it
        // and not after.
        s_notices.clear();
        FrameId edit = Edit(c.style);
        EXPECT_EQ(Max(edit), c.max) << std::hex << c.style << std::dec << " " << c.carried << " " << c.stored;
        // A max that stays 0 did not change: nothing to tell.
        const Notices expected = c.max ? Notices{{GM_GOLD_EDIT_NOTIFY_MAX, c.max}} : Notices{};
        EXPECT_EQ(s_notices, expected);
        // The free functions have to give the same limit as the edit for the same gold; the two
        // checks tie them together.
        if (c.style == GM_GOLD_EDIT_STYLE_DEPOSIT) {
            EXPECT_EQ(GmGoldGetDepositLimit(), c.max);
        }
        if (c.style == GM_GOLD_EDIT_STYLE_WITHDRAW) {
            EXPECT_EQ(GmGoldGetWithdrawLimit(), c.max);
        }
        FrameDestroy(edit);
    }
}

// Platinum counts 1000 and the two boxes are added up: "1" and "500" are 1500. A typed sum above
// the max is refused, which keeps the old value and rewrites both boxes from it.
TEST_F(GmGoldTest, TypingOutsideTheLimitsRestoresTheBoxes) {
    FrameId edit = Edit(0);
    // The max has to come first. It starts at 0 without a limit style, and a value set then would
    // be clamped to 0.
    Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, 5000);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 1500);
    EXPECT_EQ(Boxes(edit), std::make_pair(std::u16string(u"1"), std::u16string(u"500")));
    EXPECT_TRUE(s_notices.empty());  // messages tell nobody
    struct Case {
        int32_t box;
        const char16_t* typed;
        uint32_t value;
        const char16_t *platinum, *gold;
    };
    // The cases run in order on one edit, so each starts from the value the last one left. Typing
    // platinum 5 over 2500 makes 5500, above 5000, and the box returns to 2. In the last case 9999
    // platinum is refused at value 0, and the rewrite turns the emptied gold box into "0".
    const Case cases[] = {
        {GM_GOLD_EDIT_PLATINUM, u"2", 2500, u"2", u"500"},
        {GM_GOLD_EDIT_PLATINUM, u"5", 2500, u"2", u"500"},  // 5500 is above the max
        {GM_GOLD_EDIT_GOLD, u"999", 2999, u"2", u"999"},
        {GM_GOLD_EDIT_GOLD, u"", 2000, u"2", u""},  // the emptied box keeps its text
        {GM_GOLD_EDIT_PLATINUM, u"0", 0, u"0", u""},  // gold still 0: not rewritten
        {GM_GOLD_EDIT_PLATINUM, u"9999", 0, u"0", u"0"},
    };
    for (const Case& c : cases) {
        Type(edit, c.box, c.typed);
        EXPECT_EQ(Value(edit), c.value) << Narrow(c.typed);
        EXPECT_EQ(Boxes(edit), std::make_pair(std::u16string(c.platinum), std::u16string(c.gold))) << Narrow(c.typed);
    }
    // Six entries give four notices: the two refused ones leave the value unchanged and report
    // nothing. Id 6 carries the new value.
    EXPECT_EQ(s_notices, (Notices{{6, 2500}, {6, 2999}, {6, 2000}, {6, 0}}));
    FrameDestroy(edit);
}

// The platinum spinner moves by 1000 and the gold spinner by 1. Upward steps stop at the max, so
// 4500 goes to 5000 and not 5500. A platinum step down from 999 would pass 0 and is dropped whole,
// leaving 999, while a gold step down from the min of 100 stays at 100.
TEST_F(GmGoldTest, SpinnersStepWithinTheLimits) {
    struct Case {
        uint32_t min, max, value;
        int32_t spinner;
        bool up;
        uint32_t expected;
    };
    // In the last case 0xFFFFFF00 plus 1000 would wrap to 744 in 32 bits. Comparing that wrapped
    // sum with the max would let it through, so the expected result is the max itself.
    const Case cases[] = {
        {0, 5000, 999, GM_GOLD_EDIT_SPIN_PLATINUM, false, 999},  // below 0: nothing at all
        {0, 5000, 999, GM_GOLD_EDIT_SPIN_PLATINUM, true, 1999},
        {0, 5000, 4500, GM_GOLD_EDIT_SPIN_PLATINUM, true, 5000},
        {0, 5000, 5000, GM_GOLD_EDIT_SPIN_PLATINUM, true, 5000},
        {0, 5000, 0, GM_GOLD_EDIT_SPIN_GOLD, false, 0},
        {0, 5000, 7, GM_GOLD_EDIT_SPIN_GOLD, false, 6},
        {100, 5000, 100, GM_GOLD_EDIT_SPIN_GOLD, false, 100},
        {0, 0xFFFFFFFF, 0xFFFFFF00, GM_GOLD_EDIT_SPIN_PLATINUM, true, 0xFFFFFFFF},  // overflow: the max
    };
    for (const Case& c : cases) {
        FrameId edit = Edit(0);
        // Limits before value, because setting the value clamps it to the limits in force at that
        // moment.
        Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, c.max);
        Set(edit, GM_GOLD_EDIT_MSG_SET_MIN, c.min);
        Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, c.value);
        s_notices.clear();
        Spin(edit, c.spinner, c.up);
        EXPECT_EQ(Value(edit), c.expected) << c.value << (c.up ? " up" : " down");
        // A step that ends where it began must stay silent, so the expected list is empty for it.
        const Notices expected = c.expected != c.value ? Notices{{6, c.expected}} : Notices{};
        EXPECT_EQ(s_notices, expected);
        FrameDestroy(edit);
    }
}

// One edit goes through the sequence, and the value is followed as the limits move: 1200 is cut to
// the max of 900, lowering the max to 300 pulls the value down with it, and 10 is raised to the
// min of 50.
TEST_F(GmGoldTest, MessagesClampTheValueBetweenMinAndMax) {
    FrameId edit = Edit(0);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 70);
    EXPECT_EQ(Value(edit), 0u);  // max 0
    Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, 900);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 1200);
    EXPECT_EQ(Value(edit), 900u);
    Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, 300);
    EXPECT_EQ(Value(edit), 300u);
    Set(edit, GM_GOLD_EDIT_MSG_SET_MIN, 50);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 10);
    EXPECT_EQ(Value(edit), 50u);
    FrameSendMsg(edit, GM_GOLD_EDIT_MSG_SET_TO_MAX, 0, 0);
    EXPECT_EQ(Value(edit), 300u);
    Set(edit, GM_GOLD_EDIT_MSG_SET_MAX, 20);  // below the min: the min wins
    EXPECT_EQ(Value(edit), 50u);
    // This holds even for the max set below the min. The same crossing caused by a gold broadcast
    // does send a notice.
    EXPECT_TRUE(s_notices.empty());
    FrameDestroy(edit);
}

// With 90000 carried there is room for 10000 more, less than the 50000 stored, so the max starts
// at 10000. At 100000 carried the room is gone, and the max and the value both drop to 0.
TEST_F(GmGoldTest, AWithdrawalEditFollowsTheCarriedGold) {
    s_g.carried = 90000;
    s_g.stored = 50000;
    FrameId edit = Edit(GM_GOLD_EDIT_STYLE_WITHDRAW);
    Set(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 5000);
    s_notices.clear();
    // The carried gold changes before the other inventory's message goes out. The max staying at
    // 10000 therefore shows that the message was ignored by its inventory id, not that there was
    // nothing new to read.
    s_g.carried = 100000;
    GoldChanged(ITEM_UI_GOLD, LOCAL + 1, 100000);  // a hero's gold
    EXPECT_EQ(Max(edit), 10000u);
    GoldChanged(ITEM_UI_GOLD, LOCAL, 100000);
    EXPECT_EQ(Value(edit), 0u);
    // The order matters: the value notice (6) comes before the max notice (7).
    EXPECT_EQ(s_notices, (Notices{{6, 0}, {7, 0}}));
    // With a min the max falls below it.
    s_g.carried = 95000;
    // A storage message also makes the edit work out its limits again. With 95000 carried the max
    // is back at 5000, which leaves room for a min of 100.
    GoldChanged(ITEM_UI_STORAGE_GOLD, LOCAL, 50000);
    Set(edit, GM_GOLD_EDIT_MSG_SET_MIN, 100);
    s_notices.clear();
    s_g.carried = 100000;
    GoldChanged(ITEM_UI_GOLD, LOCAL, 100000);
    // The new max of 0 lies below the min of 100, which adds notice 8 after the max notice. There
    // is no notice 6 this time.
    EXPECT_EQ(s_notices, (Notices{{7, 0}, {8, 0}}));
    // Unregistered, it no longer follows.
    FrameSendMsg(edit, GM_GOLD_EDIT_MSG_REGISTER, 0, 0);
    // Had the edit still been following, 0 carried and 50000 stored would have given a max of
    // 50000. A max that stays at 0 proves it stopped listening.
    s_g.carried = 0;
    GoldChanged(ITEM_UI_GOLD, LOCAL, 0);
    EXPECT_EQ(Max(edit), 0u);
    FrameDestroy(edit);
}

// Without a limit style the dialog offers the carried gold, here 750. OK follows the amount in the
// edit: off at 0, on at 120, off again when 0 is typed, and on after Max.
TEST_F(GmGoldTest, SplitDialogAsksForAnAmountOfTheCarriedGold) {
    s_g.carried = 750;
    GmGoldSplitParam param = {TextMakeCoded(809), TextMakeCoded(808)};
    FrameId dlg = FrameCreate(m_owner, 0, 105, GmGoldSplitProc, &param, nullptr);
    ASSERT_TRUE(FrameIsValid(dlg));
    const FrameId ok = FrameGetChild(dlg, GM_GOLD_SPLIT_OK), edit = FrameGetChild(dlg, GM_GOLD_SPLIT_EDIT);
    EXPECT_EQ(s_g.formatted, std::vector<uint32_t>{750});  // the Max caption
    EXPECT_FALSE(FrameIsEnabled(ok));
    Type(edit, GM_GOLD_EDIT_GOLD, u"120");
    EXPECT_TRUE(FrameIsEnabled(ok));
    Type(edit, GM_GOLD_EDIT_GOLD, u"0");
    EXPECT_FALSE(FrameIsEnabled(ok));
    FrameNotify(FrameGetChild(dlg, GM_GOLD_SPLIT_MAX), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(ok));
    EXPECT_EQ(Value(edit), 750u);
    // The edit reports to the dialog, its parent, and the owner should hear a single notice with
    // the final amount once OK is pressed. Clearing here leaves just that one to compare.
    s_notices.clear();
    FrameNotify(ok, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // OK destroys the dialog, so the child ids fetched above must not be used from here on.
    EXPECT_FALSE(FrameIsValid(dlg));
    EXPECT_EQ(s_notices, (Notices{{6, 750}}));
}

TEST_F(GmGoldTest, SplitDialogClosesWithoutAnAmount) {
    // Cancelled, or a withdrawal whose max falls below its min.
    s_g.carried = 90000;
    s_g.stored = 500;
    GmGoldSplitParam param = {TextMakeCoded(809), TextMakeCoded(808)};
    FrameId dlg = FrameCreate(m_owner, 0, 105, GmGoldSplitProc, &param, nullptr);
    FrameNotify(FrameGetChild(dlg, GM_GOLD_SPLIT_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameIsValid(dlg));
    // The dialog's style decides the limit of the edit inside it: the 500 stored is less than the
    // 10000 of room, so the max is 500.
    dlg = FrameCreate(m_owner, GM_GOLD_EDIT_STYLE_WITHDRAW, 105, GmGoldSplitProc, &param, nullptr);
    FrameId edit = FrameGetChild(dlg, GM_GOLD_SPLIT_EDIT);
    EXPECT_EQ(Max(edit), 500u);
    // The min is what makes the dialog close. At 100000 carried the max becomes 0, which lies
    // below 1 but would not lie below a min of 0.
    Set(edit, GM_GOLD_EDIT_MSG_SET_MIN, 1);
    s_g.carried = 100000;
    s_notices.clear();
    GoldChanged(ITEM_UI_GOLD, LOCAL, 100000);
    EXPECT_FALSE(FrameIsValid(dlg));
    EXPECT_TRUE(s_notices.empty());
}

// Max with nothing to move (a withdrawal while the carried gold is at its
// limit, or no gold at all) leaves OK off: there is no amount to ask for.
TEST_F(GmGoldTest, SplitDialogMaxOfNothingKeepsOkOff) {
    GmGoldSplitParam param = {TextMakeCoded(809), TextMakeCoded(808)};
    // Three ways to reach a max of 0: no gold at all, 100000 carried with no room for more, and
    // 1000000 stored with no room for a deposit.
    const struct {
        uint32_t styles, carried, stored;
    } cases[] = {{0, 0, 0}, {GM_GOLD_EDIT_STYLE_WITHDRAW, 100000, 500}, {GM_GOLD_EDIT_STYLE_DEPOSIT, 20, 1000000}};
    for (const auto& c : cases) {
        s_g.carried = c.carried;
        s_g.stored = c.stored;
        FrameId dlg = FrameCreate(m_owner, c.styles, 105, GmGoldSplitProc, &param, nullptr);
        ASSERT_TRUE(FrameIsValid(dlg));
        FrameNotify(FrameGetChild(dlg, GM_GOLD_SPLIT_MAX), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dlg, GM_GOLD_SPLIT_OK))) << c.styles;
        FrameDestroy(dlg);
    }
}

// The amount shown: platinum and gold texts, which parts show, the colour.
TEST_F(GmGoldTest, ShowsPlatinumAndGold) {
    struct Case {
        uint32_t styles, amount, carried, stored;
        bool platinumShown;
        uint32_t gold, platinum, colour;
    };
    constexpr uint32_t OK = GM_GOLD_COLOR_AMOUNT, RED = GM_GOLD_COLOR_UNAFFORDABLE;
    // The split is by 1000: 123456 shows as 123 and 456, and platinum appears from 1000 up unless
    // a style forces or forbids it. The first afford style looks at carried gold alone, so 499
    // cannot pay 500 although 1000 is stored. The storage variant adds both, and 500 plus 1000
    // just pays 1500, while 500 plus 999 does not.
    const Case cases[] = {
        {0, 999, 0, 0, false, 999, 0, OK},
        {0, 1000, 0, 0, true, 0, 1, OK},
        {0, 123456, 0, 0, true, 456, 123, OK},
        {GM_GOLD_STYLE_ALWAYS_PLATINUM, 5, 0, 0, true, 5, 0, OK},
        {GM_GOLD_STYLE_GOLD_ONLY, 123456, 0, 0, false, 123456, 0, OK},
        {GM_GOLD_STYLE_AFFORD, 500, 499, 1000, false, 500, 0, RED},
        {GM_GOLD_STYLE_AFFORD, 500, 500, 0, false, 500, 0, OK},
        {GM_GOLD_STYLE_AFFORD_WITH_STORAGE, 1500, 500, 1000, true, 500, 1, OK},
        {GM_GOLD_STYLE_AFFORD_WITH_STORAGE, 1500, 500, 999, true, 500, 1, RED},
    };
    for (const Case& c : cases) {
        s_g.carried = c.carried;
        s_g.stored = c.stored;
        FrameId gold = FrameCreate(m_owner, c.styles, 3, GmGoldProc, nullptr, nullptr);
        FrameSendMsg(gold, GM_GOLD_MSG_SHOW, c.amount, 0);
        const FrameId goldText = FrameGetChild(gold, GM_GOLD_AMOUNT_GOLD);
        const FrameId platinumText = FrameGetChild(gold, GM_GOLD_AMOUNT_PLATINUM);
        EXPECT_EQ(Coded(goldText), std::u16string(TextMakeCodedV(4, TEXT_PARAM_NUM1, c.gold, TEXT_PARAM_END)))
            << c.amount;
        EXPECT_EQ(FrameIsShown(platinumText) != 0, c.platinumShown) << c.amount;
        EXPECT_EQ(FrameIsShown(FrameGetChild(gold, GM_GOLD_COIN_PLATINUM)) != 0, c.platinumShown) << c.amount;
        // The platinum text is compared only where it is shown; what it holds while hidden is left
        // open.
        if (c.platinumShown) {
            EXPECT_EQ(Coded(platinumText),
                      std::u16string(TextMakeCodedV(4, TEXT_PARAM_NUM1, c.platinum, TEXT_PARAM_END)))
                << c.amount;
        }
        // The message writes through a pointer-sized out value, so the variable has that width and
        // is narrowed for the comparison.
        uintptr_t colour = 0;
        FrameSendMsg(goldText, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&colour);
        EXPECT_EQ((uint32_t)colour, c.colour) << c.amount << " " << c.carried;
        FrameDestroy(gold);
    }
}

// Following the carried gold, the player's own only; affordability turns
// red when the gold falls.
TEST_F(GmGoldTest, FollowsTheCarriedGold) {
    s_g.carried = 750;
    // The carried style needs no show message: the amount is there as soon as the frame exists.
    // The price frame gets its 700 by message and compares it with the carried gold.
    FrameId carried = FrameCreate(m_owner, GM_GOLD_STYLE_CARRIED | GM_GOLD_STYLE_LEFT, 3, GmGoldProc, nullptr, nullptr);
    FrameId price = FrameCreate(m_owner, GM_GOLD_STYLE_AFFORD, 4, GmGoldProc, nullptr, nullptr);
    FrameSendMsg(price, GM_GOLD_MSG_SHOW, 700, 0);
    const FrameId text = FrameGetChild(carried, GM_GOLD_AMOUNT_GOLD);
    EXPECT_EQ(Coded(text), std::u16string(TextMakeCodedV(4, TEXT_PARAM_NUM1, 750, TEXT_PARAM_END)));
    // The total of 20 differs from what is shown, so a display that took it without checking the
    // inventory id would fail the next comparison.
    GoldChanged(ITEM_UI_GOLD, LOCAL + 1, 20);
    EXPECT_EQ(Coded(text), std::u16string(TextMakeCodedV(4, TEXT_PARAM_NUM1, 750, TEXT_PARAM_END)));
    s_g.carried = 600;
    GoldChanged(ITEM_UI_GOLD, LOCAL, 600);
    EXPECT_EQ(Coded(text), std::u16string(TextMakeCodedV(4, TEXT_PARAM_NUM1, 600, TEXT_PARAM_END)));
    uintptr_t colour = 0;
    // One broadcast serves both frames. The price of 700 was covered by 750 and is not by 600, so
    // it turns red without being shown again.
    FrameSendMsg(FrameGetChild(price, GM_GOLD_AMOUNT_GOLD), CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&colour);
    EXPECT_EQ((uint32_t)colour, GM_GOLD_COLOR_UNAFFORDABLE);
    FrameDestroy(price);
    FrameDestroy(carried);
}

// Reading stops at the first character that is no digit, so "12a3" gives 12 and "x1" gives 0. A
// leading zero does not switch to octal. Numbers too large for 64 bits stop at UINT64_MAX instead
// of wrapping, and a null text counts as 0.
TEST(GmGoldParse, ReadsDecimalDigits) {
    const std::pair<const char16_t*, uint64_t> cases[] = {
        {u"", 0}, {u"0", 0}, {u"042", 42}, {u"12a3", 12}, {u"x1", 0}, {u"18446744073709551615", UINT64_MAX},
        {u"18446744073709551616", UINT64_MAX}, {u"99999999999999999999999", UINT64_MAX}, {nullptr, 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(GmGoldParseDecimal(text), value) << (text ? Narrow(text) : "null");
}

using GmGoldDeathTest = GmGoldTest;

// Each statement runs in a child process that has to die with the given text on its error output,
// so the fixture in this process stays usable. Covered are a split dialog without parameters, both
// afford styles at once, and reads without an out pointer.
TEST_F(GmGoldDeathTest, CallersContractsAreFatal) {
    EXPECT_DEATH(FrameCreate(m_owner, 0, 105, GmGoldSplitProc, nullptr, nullptr), "msg.createParam");
    EXPECT_DEATH(FrameCreate(m_owner, GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_WITH_STORAGE, 3, GmGoldProc, nullptr,
                             nullptr),
                 "showAffordability && showAffordabilityWithAccount");
    FrameId edit = Edit(0);
    EXPECT_DEATH(FrameSendMsg(edit, GM_GOLD_EDIT_MSG_GET_VALUE, 0, 0), "out");
    EXPECT_DEATH(FrameSendMsg(edit, GM_GOLD_EDIT_MSG_GET_MAX, 0, 0), "out");
    FrameDestroy(edit);
}

}  // namespace
}  // namespace gmgold_test
