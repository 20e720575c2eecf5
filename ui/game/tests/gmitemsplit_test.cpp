/*
 * Drives the dialog that asks how many items of a stack to split off, and checks the count it
 * shows and the result it reports. The item client is reduced to one stack, described by
 * s_quantity and s_held and read through the service table, and tests change those before
 * broadcasting an item message. The owner frame collects results in s_results, which stays empty
 * unless OK is pressed. The parser for the typed count is compared separately with the C library.
 */
#include "ui/game/gmitemsplit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "tests/support/testlog.h"
#include "ui/game/gmitemhelpers.h"

namespace gmitemsplit_test {
namespace {

constexpr uint32_t ITEM = 7;

// The item client as far as the dialog reads it: one stack, or none.
uint32_t s_quantity = 5;
// Together with s_quantity this is the whole world of the dialog. SetUp restores both, because
// tests change them in place.
bool s_held = true;

// The check inside quantity fails the test if the dialog ever asks about a different item. That is
// how a broadcast about another item is shown to cause no query.
GmItemServices MakeServices() {
    GmItemServices s = {};
    s.itemValid = [](uint32_t item) { return s_held && item == ITEM; };
    s.quantity = [](uint32_t item) {
        EXPECT_EQ(item, ITEM);
        return s_quantity;
    };
    return s;
}
const GmItemServices s_services = MakeServices();

// The dialog's owner: what it was told.
std::vector<GmItemSplitResult> s_results;
// Only a notice with exactly the id FRAME_NOTIFY_EX and a parameter counts as a result. The struct
// is copied during the call, so nothing depends on the sender's memory afterwards, when the dialog
// has closed.
int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId == FRAME_NOTIFY_EX && rec->notifyParam)
            s_results.push_back(*reinterpret_cast<const GmItemSplitResult*>(rec->notifyParam));
    }
    return FrameDefProc(hdr, first, second);
}

// Widens character by character, which is right for the plain ASCII texts used here.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

class GmItemSplitTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_owner = 0;
    // The services come before any dialog, since the dialog reads the stack while it is being
    // created and may close at once. The stack starts at 5, the number the expected counts below
    // rely on.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_quantity = 5;
        s_held = true;
        s_results.clear();
        GmItemSetServices(&s_services);
        m_owner = FrameCreate(0, 0, 1, OwnerProc, nullptr, nullptr);
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        GmItemSetServices(nullptr);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The parameter block is a local that ends with this function, so it has to serve during
    // creation alone. The returned id may already be invalid when there was nothing to split.
    FrameId Open(uint32_t item = ITEM) {
        GmItemSplitParam param = {item, TextMakeCoded(806), TextMakeCoded(807)};
        return FrameCreate(m_owner, 0, 106, GmItemSplitProc, &param, nullptr);
    }
    static FrameId Edit(FrameId dlg) { return FrameGetChild(dlg, GM_ITEM_SPLIT_EDIT); }
    static std::u16string Shown(FrameId dlg) {
        char16_t text[32] = {};
        CtlEditGetText(Edit(dlg), text, 32);
        return text;
    }
    static bool OkEnabled(FrameId dlg) { return FrameIsEnabled(FrameGetChild(dlg, GM_ITEM_SPLIT_OK)) != 0; }
    // The box keeps digits only; its change notice follows a key, not a
    // text set from outside.
    static void Type(FrameId dlg, const char16_t* text) {
        CtlEditSetText(Edit(dlg), text);
        // The notice has no data, so the dialog has to read the text set just before. That makes
        // the order of the two calls matter.
        FrameNotify(Edit(dlg), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    static void Press(FrameId dlg, int32_t code) {
        FrameNotify(FrameGetChild(dlg, code), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    }
    // Takes the scroll notice itself: line back raises the count and line forward lowers it.
    static void Spin(FrameId dlg, uint32_t notice) { FrameNotify(FrameGetChild(dlg, GM_ITEM_SPLIT_SPINNER), notice, 0, 0); }
    // The words are held by value, so they stay alive until the broadcast returns.
    static void Broadcast(uint32_t msg, std::vector<uint32_t> words) {
        FrameBroadcastMsg(msg, (uintptr_t)words.data(), 0);
    }
};

// The dialog starts with a valid count, 1, so OK can be pressed without typing anything.
TEST_F(GmItemSplitTest, OpensAtOneWithTheChildrenOfItsForm) {
    FrameId dlg = Open();
    ASSERT_TRUE(FrameIsValid(dlg));
    EXPECT_EQ(Shown(dlg), u"1");
    EXPECT_TRUE(OkEnabled(dlg));
    for (int32_t code : {GM_ITEM_SPLIT_PROMPT, GM_ITEM_SPLIT_EDIT, GM_ITEM_SPLIT_SPINNER, GM_ITEM_SPLIT_OK,
                         GM_ITEM_SPLIT_MAX, GM_ITEM_SPLIT_CANCEL})
        EXPECT_NE(FrameGetChild(dlg, code), 0) << code;
    FrameDestroy(dlg);
}

// What the box holds after typing: numbers as the C library reads them, an
// amount above the stack goes back to the count before it, 0 or no number
// empties the box and disables OK.
TEST_F(GmItemSplitTest, TypingTakesCountsWithinTheStack) {
    struct Case {
        const char16_t* typed;
        const char16_t* shown;
        bool ok;
    };
    // The cases share one dialog and build on each other. "6" shows 5 because 5 was the count
    // before it, and "99999" shows 2 because "02" came before. Accepted text is written back as a
    // plain number, which is why "04" becomes "4".
    const Case cases[] = {
        {u"3", u"3", true},     {u"5", u"5", true},  {u"6", u"5", true},     {u"0", u"", false},
        {u"00", u"", false},    {u"04", u"4", true}, {u"010", u"4", true},   // octal 8: above the stack
        {u"02", u"2", true},    {u"99999", u"2", true}, {u"", u"", false},    {u"1", u"1", true},
    };
    FrameId dlg = Open();
    for (const Case& c : cases) {
        Type(dlg, c.typed);
        EXPECT_EQ(Shown(dlg), c.shown) << Narrow(c.typed);
        EXPECT_EQ(OkEnabled(dlg), c.ok) << Narrow(c.typed);
    }
    FrameDestroy(dlg);
}

// The stack is 5, and steps past either end leave the count as it is.
TEST_F(GmItemSplitTest, SpinnerAndMaxStayWithinOneAndTheStack) {
    FrameId dlg = Open();
    Spin(dlg, CTL_SCROLL_NOTIFY_LINE_FORWARD);  // down at 1
    EXPECT_EQ(Shown(dlg), u"1");
    Spin(dlg, CTL_SCROLL_NOTIFY_LINE_BACK);
    EXPECT_EQ(Shown(dlg), u"2");
    Press(dlg, GM_ITEM_SPLIT_MAX);
    EXPECT_EQ(Shown(dlg), u"5");
    Spin(dlg, CTL_SCROLL_NOTIFY_LINE_BACK);  // up at the stack
    EXPECT_EQ(Shown(dlg), u"5");
    Spin(dlg, CTL_SCROLL_NOTIFY_LINE_FORWARD);
    EXPECT_EQ(Shown(dlg), u"4");
    Spin(dlg, CTL_SCROLL_NOTIFY_LINE_BACK);  // the spinner reaches the stack
    EXPECT_EQ(Shown(dlg), u"5");
    // From an empty box the spinner does not go below 1.
    Type(dlg, u"0");
    Spin(dlg, CTL_SCROLL_NOTIFY_LINE_FORWARD);
    EXPECT_EQ(Shown(dlg), u"");
    Spin(dlg, CTL_SCROLL_NOTIFY_LINE_BACK);
    EXPECT_EQ(Shown(dlg), u"1");
    FrameDestroy(dlg);
}

// The stack size changes silently in the service; the dialog acts on it when the message names its
// own item. The count of 4 then drops to 3, and 3 becomes the new bound for typing.
TEST_F(GmItemSplitTest, AShrinkingStackLowersTheCount) {
    FrameId dlg = Open();
    Type(dlg, u"4");
    s_quantity = 3;
    Broadcast(ITEM_UI_ITEM_CHANGED, {ITEM + 1});  // another item: nothing read
    EXPECT_EQ(Shown(dlg), u"4");
    Broadcast(ITEM_UI_ITEM_CHANGED, {ITEM});
    EXPECT_EQ(Shown(dlg), u"3");
    Type(dlg, u"4");  // above the new stack
    EXPECT_EQ(Shown(dlg), u"3");
    s_quantity = 9;  // growing keeps the count
    Broadcast(ITEM_UI_ITEM_CHANGED, {ITEM});
    EXPECT_EQ(Shown(dlg), u"3");
    // Max uses the size after the growth, 9, which shows that the last message updated the bound
    // although the count stayed at 3.
    Press(dlg, GM_ITEM_SPLIT_MAX);
    EXPECT_EQ(Shown(dlg), u"9");
    FrameDestroy(dlg);
}

TEST_F(GmItemSplitTest, OkReportsTheCountAndCloses) {
    FrameId dlg = Open();
    Type(dlg, u"3");
    Press(dlg, GM_ITEM_SPLIT_OK);
    EXPECT_FALSE(FrameIsValid(dlg));
    // An assertion that ends the test, because the next lines index into the list.
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].itemId, ITEM);
    EXPECT_EQ(s_results[0].count, 3u);
}

TEST_F(GmItemSplitTest, CancelOrTheItemLeavingClosesWithoutAResult) {
    FrameId dlg = Open();
    Press(dlg, GM_ITEM_SPLIT_CANCEL);
    EXPECT_FALSE(FrameIsValid(dlg));
    dlg = Open();
    // The item id is the second word of this message. The first call differs from the second in
    // that word alone, so the closing can be put down to it.
    Broadcast(ITEM_UI_ITEM_REMOVED, {1, ITEM + 1, 0, 2});  // another item
    EXPECT_TRUE(FrameIsValid(dlg));
    Broadcast(ITEM_UI_ITEM_REMOVED, {1, ITEM, 0, 2});
    EXPECT_FALSE(FrameIsValid(dlg));
    EXPECT_TRUE(s_results.empty());
}

// A stack that shrank to one, or an item gone, before the dialog opened.
TEST_F(GmItemSplitTest, NothingToSplitClosesSilently) {
    s_quantity = 1;
    EXPECT_FALSE(FrameIsValid(Open()));
    // Back to a stack that could be split, so that the second closing comes from the item being
    // gone and not from its size.
    s_quantity = 5;
    s_held = false;
    EXPECT_FALSE(FrameIsValid(Open()));
    EXPECT_TRUE(s_results.empty());
}

TEST_F(GmItemSplitTest, KeepsTheCreatorsTargetSlot) {
    FrameId dlg = Open();
    const GmItemSplitTarget target = {3, 17};
    // The target travels by pointer in the first argument and is read back through the second. The
    // struct it is read into starts zeroed, so 3 and 17 can only have come from the dialog.
    FrameSendMsg(dlg, GM_ITEM_SPLIT_MSG_SET_TARGET, (uintptr_t)&target, 0);
    GmItemSplitTarget read = {};
    FrameSendMsg(dlg, GM_ITEM_SPLIT_MSG_GET_TARGET, 0, (uintptr_t)&read);
    EXPECT_EQ(read.bag, 3u);
    EXPECT_EQ(read.slot, 17u);
    FrameDestroy(dlg);
}

// The C library's strtoul with base 0 is the oracle, over chosen texts and
// random ones from the characters that matter.
TEST(GmItemSplitParse, ReadsAsStrtoul) {
    std::vector<std::string> texts = {"",     "0",    "7",     "007",  "08",   "0x",   "0x1f", "0XfF", "0xg",
                                      "-0",   "-1",   "+12",   " 42",  "\t9z", "1 2",  "--1",  "0x-1", "999999",
                                      "18446744073709551615", "18446744073709551616", "0x10000000000000000"};
    // The fixed seed produces the same texts on every run, so a failure can be repeated.
    std::mt19937 random(126);
    const std::string alphabet = "0123456789abfxX+- 8";
    for (int i = 0; i < 400; ++i) {
        std::string text;
        // The lengths run from 0 to 6, short enough for prefixes, signs and digits that do not fit
        // the base to meet often.
        for (int n = (int)(random() % 7); n > 0; --n)
            text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const uint64_t expected = std::strtoul(text.c_str(), nullptr, 0);
        EXPECT_EQ(GmItemSplitParseCount(Wide(text).c_str()), expected) << '"' << text << '"';
    }
    // Checked on its own, because strtoul has no answer for a null pointer to compare with.
    EXPECT_EQ(GmItemSplitParseCount(nullptr), 0u);
}

using GmItemSplitDeathTest = GmItemSplitTest;

// A missing parameter block and an item id of 0 are both errors of the owner and end the program.
// A stack that has merely gone closes the dialog without a word.
TEST_F(GmItemSplitDeathTest, TheOwnerMustNameAnItem) {
    EXPECT_DEATH(FrameCreate(m_owner, 0, 106, GmItemSplitProc, nullptr, nullptr), "msg.createParam");
    EXPECT_DEATH(Open(0), "param->itemId");
    // Opened in this process and not inside the death check, so the read without an out pointer is
    // the one thing that can fail there.
    FrameId dlg = Open();
    EXPECT_DEATH(FrameSendMsg(dlg, GM_ITEM_SPLIT_MSG_GET_TARGET, 0, 0), "out");
    FrameDestroy(dlg);
}

}  // namespace
}  // namespace gmitemsplit_test
