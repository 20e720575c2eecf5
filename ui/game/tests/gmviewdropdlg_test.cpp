// Dropping gold or a stack on the world through the real gold and item
// split dialogs: the amount typed and confirmed is dropped, checked against
// what is held when the answer comes; cancel drops nothing.
#include "ui/game/gmviewdrop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmitemsplit.h"
#include "ui/game/tests/gmviewfixture.h"

namespace gmviewdropdlgtest {
namespace {

constexpr uint32_t STACK = 8;

struct State {
    uint32_t gold = 0;
    std::map<uint32_t, uint32_t> items;  // quantity by item
    bool dialogSeesOne = false;          // the dialogs' item client lags
    std::vector<std::string> calls;
};
State* s_state;

GmViewServices ViewServices() {
    GmViewServices s = {};
    s.mapKind = [] { return GM_MAP_GAME; };
    s.goldCarried = [] { return s_state->gold; };
    s.heldItem = [](uint32_t item, uint32_t* quantity, uint32_t* flags) {
        auto it = s_state->items.find(item);
        if (it == s_state->items.end())
            return false;
        *quantity = it->second;
        *flags = 0;
        return true;
    };
    s.dropGold = [](uint32_t amount) { s_state->calls.push_back("dropGold " + std::to_string(amount)); };
    s.dropItem = [](uint32_t item, uint32_t count) {
        s_state->calls.push_back("dropItem " + std::to_string(item) + " " + std::to_string(count));
    };
    s.hudProc = [](int32_t code) -> FrameProc {
        if (code == GM_CODE_GOLD_DROP)
            return GmViewGoldDropProc;
        return code == GM_CODE_DROP_SPLIT ? GmViewDropSplitProc : nullptr;
    };
    return s;
}
const GmViewServices s_view = ViewServices();

// The item client as the dialogs read it: the same items and gold.
GmItemServices ItemServices() {
    GmItemServices s = {};
    s.itemValid = [](uint32_t item) { return s_state->items.count(item) != 0; };
    s.quantity = [](uint32_t item) {
        auto it = s_state->items.find(item);
        if (it == s_state->items.end())
            return 0u;
        return s_state->dialogSeesOne ? 1u : it->second;
    };
    s.gold = [] { return s_state->gold; };
    s.formatGold = [](uint32_t amount, bool) { return TextMakeCodedV(4, TEXT_PARAM_NUM1, amount, TEXT_PARAM_END); };
    return s;
}
const GmItemServices s_items = ItemServices();

// What happens to the dialog before its answer, and the answer.
enum class Then { NOTHING, GOLD_SPENT, STACK_SHRUNK, STACK_GONE, STACK_REMOVED_BROADCAST };
enum class Answer { OK, CANCEL };

class GmViewDropDialogTest : public GmViewFixture {
protected:
    State m_state;
    void SetUp() override {
        s_state = &m_state;
        SetUpView(&s_view);
        GmItemSetServices(&s_items);
    }
    void TearDown() override {
        GmViewFixture::TearDown();
        GmItemSetServices(nullptr);
        s_state = nullptr;
    }
    void Drop(uint32_t type, uint32_t word) {
        int32_t accept = 0;
        FrameDragTargetMsg msg = {0, 0, type, &word, &accept, 0, 0};
        FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_DRAG_OVER, (uintptr_t)&msg, 0);
        FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_DROP, (uintptr_t)&msg, 0);
    }
    FrameId Dialog(int32_t code) const {
        FrameId dialog = FrameGetChild(m_view, code);
        return dialog && FrameIsValid(dialog) && !FrameIsDestroying(dialog) ? dialog : 0;
    }
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // The box's change notice follows a key, not a text set from outside.
    static void Type(FrameId box, const char16_t* text) {
        CtlEditSetText(box, text);
        FrameNotify(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    static void Press(FrameId button) { FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0); }
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(m_state.calls);
        return calls;
    }
};

// 2+ gold asks how much with the gold dialog (its prompt and limit the
// carried gold), and the amount typed goes when confirmed and still carried.
TEST_F(GmViewDropDialogTest, GoldAsksHowMuchAndDropsIt) {
    struct Row {
        const char* what;
        const char16_t* typed;
        Then then;
        Answer answer;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"some gold", u"20", Then::NOTHING, Answer::OK, {"dropGold 20"}},
        {"all the gold", u"50", Then::NOTHING, Answer::OK, {"dropGold 50"}},
        {"more than carried is not taken", u"80", Then::NOTHING, Answer::OK, {}},
        {"cancelled", u"20", Then::NOTHING, Answer::CANCEL, {}},
        {"gold spent meanwhile", u"20", Then::GOLD_SPENT, Answer::OK, {}},
    };
    for (const Row& row : rows) {
        Create();
        m_state.gold = 50;
        Drop(GM_DRAG_GOLD, 0);
        const FrameId dialog = Dialog(GM_CODE_GOLD_DROP);
        ASSERT_TRUE(dialog) << row.what;
        EXPECT_EQ(Coded(FrameGetChild(dialog, GM_GOLD_SPLIT_PROMPT)), TextMakeCoded(GM_TEXT_GOLD_DROP_PROMPT))
            << row.what;
        const FrameId edit = FrameGetChild(dialog, GM_GOLD_SPLIT_EDIT);
        uint32_t most = 0;
        FrameSendMsg(edit, GM_GOLD_EDIT_MSG_GET_MAX, 0, (uintptr_t)&most);
        EXPECT_EQ(most, 50u) << row.what;
        Type(FrameGetChild(edit, GM_GOLD_EDIT_GOLD), row.typed);
        if (row.then == Then::GOLD_SPENT)
            m_state.gold = 10;
        Press(FrameGetChild(dialog, row.answer == Answer::OK ? GM_GOLD_SPLIT_OK : GM_GOLD_SPLIT_CANCEL));
        EXPECT_EQ(Take(), row.want) << row.what;
        EXPECT_FALSE(Dialog(GM_CODE_GOLD_DROP)) << row.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A stack asks how many with the split dialog, and the count typed goes
// when confirmed and the stack still holds it; an item gone drops nothing.
TEST_F(GmViewDropDialogTest, StackAsksHowManyAndDropsThem) {
    struct Row {
        const char* what;
        const char16_t* typed;
        Then then;
        Answer answer;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"part of the stack", u"3", Then::NOTHING, Answer::OK, {"dropItem 8 3"}},
        {"the whole stack", u"5", Then::NOTHING, Answer::OK, {"dropItem 8 5"}},
        {"cancelled", u"3", Then::NOTHING, Answer::CANCEL, {}},
        {"the stack shrank meanwhile, unseen", u"3", Then::STACK_SHRUNK, Answer::OK, {}},
        {"the stack gone meanwhile, unseen", u"3", Then::STACK_GONE, Answer::OK, {}},
        {"the stack left its bag", u"3", Then::STACK_REMOVED_BROADCAST, Answer::OK, {}},
    };
    for (const Row& row : rows) {
        Create();
        m_state.items[STACK] = 5;
        Drop(GM_DRAG_BAG_ITEM, STACK);
        const FrameId dialog = Dialog(GM_CODE_DROP_SPLIT);
        ASSERT_TRUE(dialog) << row.what;
        EXPECT_EQ(Coded(FrameGetChild(dialog, GM_ITEM_SPLIT_PROMPT)), TextMakeCoded(GM_TEXT_SPLIT_PROMPT))
            << row.what;
        Type(FrameGetChild(dialog, GM_ITEM_SPLIT_EDIT), row.typed);
        switch (row.then) {
            case Then::STACK_SHRUNK: m_state.items[STACK] = 2; break;
            case Then::STACK_GONE: m_state.items.erase(STACK); break;
            case Then::STACK_REMOVED_BROADCAST: {
                m_state.items.erase(STACK);
                const uint32_t words[4] = {1, STACK, 0, 2};
                FrameBroadcastMsg(ITEM_UI_ITEM_REMOVED, (uintptr_t)words, 0);
                break;
            }
            default: break;
        }
        if (Dialog(GM_CODE_DROP_SPLIT))
            Press(FrameGetChild(dialog, row.answer == Answer::OK ? GM_ITEM_SPLIT_OK : GM_ITEM_SPLIT_CANCEL));
        EXPECT_EQ(Take(), row.want) << row.what;
        EXPECT_FALSE(Dialog(GM_CODE_DROP_SPLIT)) << row.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A second drop replaces the open dialog; the answer of the new one drops
// its own item.
TEST_F(GmViewDropDialogTest, ASecondStackReplacesTheFirstsDialog) {
    Create();
    m_state.items = {{STACK, 5}, {STACK + 1, 4}};
    Drop(GM_DRAG_BAG_ITEM, STACK);
    Drop(GM_DRAG_BAG_ITEM, STACK + 1);
    const FrameId dialog = Dialog(GM_CODE_DROP_SPLIT);
    ASSERT_TRUE(dialog);
    Type(FrameGetChild(dialog, GM_ITEM_SPLIT_EDIT), u"4");
    Press(FrameGetChild(dialog, GM_ITEM_SPLIT_OK));
    EXPECT_EQ(Take(), std::vector<std::string>{"dropItem 9 4"});
}

// A stack the split dialog finds no longer splittable when it opens: the
// dialog closes at once, and the view neither keeps it nor drops anything.
TEST_F(GmViewDropDialogTest, AStackTheDialogSeesAsOneOpensNothing) {
    Create();
    m_state.items[STACK] = 5;
    m_state.dialogSeesOne = true;
    Drop(GM_DRAG_BAG_ITEM, STACK);
    EXPECT_FALSE(Dialog(GM_CODE_DROP_SPLIT));
    EXPECT_TRUE(Take().empty());
    // The next drop, the stack seen whole again, asks as usual.
    m_state.dialogSeesOne = false;
    Drop(GM_DRAG_BAG_ITEM, STACK);
    const FrameId dialog = Dialog(GM_CODE_DROP_SPLIT);
    ASSERT_TRUE(dialog);
    Type(FrameGetChild(dialog, GM_ITEM_SPLIT_EDIT), u"2");
    Press(FrameGetChild(dialog, GM_ITEM_SPLIT_OK));
    EXPECT_EQ(Take(), std::vector<std::string>{"dropItem 8 2"});
}

}  // namespace
}  // namespace gmviewdropdlgtest
