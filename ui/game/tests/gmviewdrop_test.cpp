// What the game view does with a drag over and dropped on the world: the
// accept codes by type and map, the requests sent at once or after a drop
// dialog, each checked against what is held when it goes, and the compass's
// messages.
#include "ui/game/gmviewdrop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/tests/frscript.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmview.h"
#include "ui/game/gmviewkeys.h"
#include "ui/game/gmwalk.h"
#include "ui/game/tests/gmviewfixture.h"

namespace gmviewdroptest {
namespace {

struct Item {
    uint32_t quantity;
    uint32_t flags;
};

// What the view sees and what it asked for.
struct State {
    // Defaults to the map kind where drops are accepted, so only the drag over test, which sets it
    // per row, has to think about maps.
    uint32_t mapKind = GM_MAP_GAME;
    bool observer = false;
    uint32_t gold = 0;
    std::map<uint32_t, Item> items;
    bool equippedDroppable = false;
    // Reaches the view only through TradeProc, so it has an effect only while the trade dialog is
    // shown.
    bool tradeOpen = false;
    // One log for requests, dialog creations, recorded messages and questions, in the order they
    // happened; tests empty it with Take.
    std::vector<std::string> calls;
};
// The service lambdas capture nothing and the frame procs are plain functions, so the running
// test's state has to be reached through this pointer. It is valid only between SetUp and
// TearDown.
State* s_state;

// Spells a coded text as the decimal value of each unit followed by a dot, so units 12 and 7 give
// "12.7." and a null text gives "". The dot keeps a unit from matching the start of a longer
// number when texts are compared by prefix.
std::string Coded(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += std::to_string((uint32_t)*text) + ".";
    return out;
}

// The drop dialogs and the compass: each logs its creation record and what
// it is sent.
int32_t RecordingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Messages that carry no frame go straight to the placeholder, as there is no code to log them
    // under.
    if (hdr->frameId) {
        const int32_t code = FrameGetCode(hdr->frameId);
        // The compass is left out because the record read below belongs to the drop dialogs.
        if (hdr->msgId == FRAME_MSG_CREATE && code != GM_CODE_COMPASS) {
            // The create message's first argument points at a pointer to the record, hence the
            // double indirection.
            const auto* p = *reinterpret_cast<const GmDropDialogParam* const*>(first);
            s_state->calls.push_back("open " + std::to_string(code) + " item " + std::to_string(p->item) + " most " +
                                     std::to_string(p->most) + " text " + Coded(p->promptText) + " ok " +
                                     Coded(p->okText));
        } else if (hdr->msgId >= 70 && hdr->msgId <= 75) {
            // Only the first argument is logged, as in "13 msg 74 8"; the second is dropped.
            // Returning here also keeps these messages from the placeholder, while a creation is
            // logged and then still passed on to it.
            s_state->calls.push_back(std::to_string(code) + " msg " + std::to_string(hdr->msgId) + " " +
                                     std::to_string(first));
            return 0;
        }
    }
    return GmPlaceholderProc(hdr, first, second);
}

// The trade dialog answers whether its session is open.
int32_t TradeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answers from the state at the moment of asking, so a test can open or close the session
    // after the dialog is shown.
    if (hdr->frameId && hdr->msgId == GM_MSG_TRADE_SESSION_OPEN)
        return s_state->tradeOpen ? 1 : 0;
    return GmPlaceholderProc(hdr, first, second);
}

GmViewServices Services() {
    // Zeroed first, so any service not set below stays empty.
    GmViewServices s = {};
    s.mapKind = [] { return s_state->mapKind; };
    s.isObserver = [] { return s_state->observer; };
    s.goldCarried = [] { return s_state->gold; };
    // On an unknown item this returns false and leaves both outputs unwritten.
    s.heldItem = [](uint32_t item, uint32_t* quantity, uint32_t* flags) {
        auto it = s_state->items.find(item);
        if (it == s_state->items.end())
            return false;
        *quantity = it->second.quantity;
        *flags = it->second.flags;
        return true;
    };
    // Ignores which item is asked about; one flag answers for all of them.
    s.equippedDroppable = [](uint32_t) { return s_state->equippedDroppable; };
    // Every item gets the same name. The question rows compare only a prefix of the text, so the
    // name itself is not pinned.
    s.itemName = [](uint32_t) { return TextMakeCoded(5); };
    s.dropGold = [](uint32_t amount) { s_state->calls.push_back("dropGold " + std::to_string(amount)); };
    // Only logs. The held quantity does not shrink after a drop, so tests that need an item gone
    // erase it themselves.
    s.dropItem = [](uint32_t item, uint32_t count) {
        s_state->calls.push_back("dropItem " + std::to_string(item) + " " + std::to_string(count));
    };
    s.hudProc = [](int32_t code) -> FrameProc {
        return code == GM_CODE_COMPASS || code == GM_CODE_GOLD_DROP || code == GM_CODE_DROP_SPLIT
                   ? RecordingProc
                   : nullptr;
    };
    s.dialogProc = [](uint32_t dialog) -> FrameProc { return dialog == DLG_TRADE ? TradeProc : nullptr; };
    return s;
}
// Built before any test runs, which works because the lambdas read s_state only when they are
// called.
const GmViewServices s_services = Services();

// These ids appear as numbers in the wanted calls: "dropItem 7 1" is one of SINGLE. GONE is never
// added to the items, so looking it up fails.
constexpr uint32_t SINGLE = 7, STACK = 8, KEPT = 9, GONE = 10;

// Drives the view by dispatching drag, drop and notify messages to it directly. The usual order is
// Create, set the state, Drop, then Notify or Answer, with Take between steps so that each check
// sees only its own calls.
class GmViewDropTest : public GmViewFixture {
protected:
    State m_state;
    void SetUp() override {
        m_state.items = {{SINGLE, {1, 0}}, {STACK, {5, 0}}, {KEPT, {1, GM_ITEM_FLAG_NO_DROP}}};
        // Has to come before SetUpView, which is handed services that dereference this pointer.
        s_state = &m_state;
        SetUpView(&s_services);
    }
    void TearDown() override {
        // The base goes first, so that services or procs called while it tears down still find the
        // state.
        GmViewFixture::TearDown();
        s_state = nullptr;
    }
    // Hides the base Create and clears the log afterwards, so calls made while the view is built
    // do not count against a test.
    void Create() {
        GmViewFixture::Create();
        m_state.calls.clear();
    }
    // Returns the accept code after a drag over. It is preset to "before", so -7 coming back means
    // the view wrote nothing, which is different from a written 0. An empty word list is sent as a
    // null pointer.
    int32_t Over(uint32_t type, std::vector<uint32_t> words, int32_t before = -7) {
        int32_t accept = before;
        FrameDragTargetMsg msg = {0, 0, type, words.empty() ? nullptr : words.data(), &accept, 0, 0};
        FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_DRAG_OVER, (uintptr_t)&msg, 0);
        return accept;
    }
    // A dialog being destroyed can still be found as a child, so it is treated as no question at
    // all.
    FrameId Question() const {
        FrameId dialog = FrameGetChild(m_view, GM_CODE_DROP_CONFIRM);
        return dialog && !FrameIsDestroying(dialog) ? dialog : 0;
    }
    // The drag over, then the drop with the accept code it gave; a question
    // it raises is logged as "ask item <user value> text <coded text>".
    void Drop(uint32_t type, std::vector<uint32_t> words) {
        // Remembered so that a question left open by an earlier drop is not logged again as if
        // this drop had raised it.
        const FrameId before = Question();
        // A type the view leaves alone carries the preset -7 on into the drop message.
        int32_t accept = Over(type, words);
        FrameDragTargetMsg msg = {0, 0, type, words.empty() ? nullptr : words.data(), &accept, 0, 0};
        FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_DROP, (uintptr_t)&msg, 0);
        const FrameId question = Question();
        if (!question || question == before)
            return;
        TArray<char16_t> text;
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(question, DLG_MSG_TEXT)), &text);
        // Coded reads up to a zero unit, so the text is terminated before it is passed on.
        text.Add(0);
        m_state.calls.push_back("ask item " + std::to_string(FrameGetUserData(question)) + " text " +
                                Coded(text.Ptr()));
    }
    // The question's yes or no button clicked.
    void Answer(bool yes) {
        FrameId button = FrameGetChild(Question(), yes ? DLG_MSG_BTN_YES : DLG_MSG_BTN_NO);
        // A fatal assertion returns only from this helper, so the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(button);
        FrameSendMsg(button, CTL_BTN_MSG_CLICK, 0, 0);
    }
    void Notify(int32_t code, uint32_t notifyId, uint32_t data) {
        FrameId from = FrameGetChild(m_view, code);
        FrameNotifyRec rec = {from, code, notifyId, data, 0, 0};
        FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&rec, 0);
    }
    // Swaps the log out, leaving it empty, so each call returns only what was logged since the one
    // before.
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(m_state.calls);
        return calls;
    }
};

// The accept code by drag type, map and what is dragged; types the view has
// no word on keep the code they came with.
TEST_F(GmViewDropTest, DragOverAcceptsByTypeAndMap) {
    struct Row {
        const char* what;
        uint32_t type;
        std::vector<uint32_t> words;
        uint32_t mapKind;
        bool equippedDroppable;
        // 0 is a refusal the view wrote; -7 is the preset code left untouched.
        int32_t accept;
    };
    const Row rows[] = {
        {"a compass marker", GM_DRAG_COMPASS_MARKER, {}, GM_MAP_OUTPOST, false, GM_ACCEPT_MARKER},
        {"gold in a game map", GM_DRAG_GOLD, {}, GM_MAP_GAME, false, GM_ACCEPT_DROP},
        {"gold in an outpost", GM_DRAG_GOLD, {}, GM_MAP_OUTPOST, false, 0},
        {"an item", GM_DRAG_BAG_ITEM, {SINGLE}, GM_MAP_GAME, false, GM_ACCEPT_DROP},
        {"an item kept in its bag", GM_DRAG_BAG_ITEM, {KEPT}, GM_MAP_GAME, false, 0},
        {"an item gone", GM_DRAG_BAG_ITEM, {GONE}, GM_MAP_GAME, false, 0},
        {"an item in an outpost", GM_DRAG_BAG_ITEM, {SINGLE}, GM_MAP_OUTPOST, false, 0},
        {"an equipped item that may go", GM_DRAG_EQUIPPED_ITEM, {SINGLE}, GM_MAP_GAME, true, GM_ACCEPT_DROP},
        {"an equipped item that stays", GM_DRAG_EQUIPPED_ITEM, {SINGLE}, GM_MAP_GAME, false, 0},
        {"an equipped item in an outpost", GM_DRAG_EQUIPPED_ITEM, {SINGLE}, GM_MAP_OUTPOST, true, 0},
        {"a skill", GM_DRAG_SKILL, {}, GM_MAP_OUTPOST, false, GM_ACCEPT_DROP},
        {"a party entry in an outpost", GM_DRAG_PARTY_ENTRY, {1, 2, 3}, GM_MAP_OUTPOST, false, GM_ACCEPT_DROP},
        {"a kept party entry", GM_DRAG_PARTY_ENTRY, {1, 2, GM_PARTY_ENTRY_KEPT}, GM_MAP_OUTPOST, false, -7},
        {"a party entry in a game map", GM_DRAG_PARTY_ENTRY, {1, 2, 3}, GM_MAP_GAME, false, -7},
        {"something else", 99, {}, GM_MAP_GAME, false, -7},
    };
    // One view serves all the rows, since the state is read through the services again on every
    // drag over.
    Create();
    for (const Row& row : rows) {
        m_state.mapKind = row.mapKind;
        m_state.equippedDroppable = row.equippedDroppable;
        EXPECT_EQ(Over(row.type, row.words), row.accept) << row.what;
    }
    // Dragging over must not send, open or ask anything, whatever the row.
    EXPECT_TRUE(Take().empty());
}

// A drop sends its request at once when nothing needs asking, opens the
// dialog that asks otherwise, and sends nothing for what is not held.
TEST_F(GmViewDropTest, DropsSendOrAsk) {
    const std::string askAfterPrompt = Coded(TextMakeCoded(GM_TEXT_DROP_AFTER_TRADE_PROMPT));
    std::string whileTrading = Coded(TextMakeCoded(GM_TEXT_DROP_WHILE_TRADING));
    // Only the final dot is cut, so the digits of every unit still have to match.
    whileTrading.pop_back();  // its parameter follows
    struct Row {
        const char* what;
        uint32_t gold;
        bool tradeOpen;
        bool prompted;
        uint32_t type;
        std::vector<uint32_t> words;
        std::string want;  // a prefix of the single call wanted, "" none
    };
    // The gold dialog asks with text 809 and confirms with 808; the split
    // dialog confirms with 806 and asks with 807.
    const std::string goldTexts = " text " + Coded(TextMakeCoded(809)) + " ok " + Coded(TextMakeCoded(808));
    const std::string splitTexts = " text " + Coded(TextMakeCoded(807)) + " ok " + Coded(TextMakeCoded(806));
    const Row rows[] = {
        {"no gold", 0, false, false, GM_DRAG_GOLD, {}, ""},
        {"a single gold piece", 1, false, false, GM_DRAG_GOLD, {}, "dropGold 1"},
        {"gold to choose from", 50, false, false, GM_DRAG_GOLD, {}, "open 105 item 0 most 50" + goldTexts},
        {"a single item", 0, false, false, GM_DRAG_BAG_ITEM, {SINGLE}, "dropItem 7 1"},
        {"an equipped item", 0, false, false, GM_DRAG_EQUIPPED_ITEM, {SINGLE}, "dropItem 7 1"},
        {"an item gone", 0, false, false, GM_DRAG_BAG_ITEM, {GONE}, ""},
        {"a stack", 0, false, false, GM_DRAG_BAG_ITEM, {STACK}, "open 106 item 8 most 5" + splitTexts},
        {"while trading", 0, true, false, GM_DRAG_BAG_ITEM, {SINGLE}, "ask item 7 text " + whileTrading},
        {"after a trade prompt", 0, false, true, GM_DRAG_BAG_ITEM, {SINGLE},
         "ask item 7 text " + askAfterPrompt},
        {"a compass marker", 0, false, false, GM_DRAG_COMPASS_MARKER, {}, ""},
    };
    // Needed by the equipped item row, which would otherwise be refused.
    m_state.equippedDroppable = true;
    for (const Row& row : rows) {
        // A new view for each row, so that a trade prompt or an open dialog from one row cannot
        // turn the next row's drop into a question.
        Create();
        // Shown in every row so that TradeProc is there to answer; whether a session is open is
        // then up to tradeOpen.
        GmViewShowDialog(m_view, DLG_TRADE, true, nullptr);
        m_state.gold = row.gold;
        m_state.tradeOpen = row.tradeOpen;
        if (row.prompted)
            Notify((int32_t)DLG_TRADE + CONTROL_DIALOG_FIRST, GM_NOTIFY_TRADE_PROMPT, 0);
        // Discards whatever the setup logged, leaving only the drop's own calls.
        Take();
        Drop(row.type, row.words);
        const std::vector<std::string> calls = Take();
        // The marker row's empty "want" does not mean silence: the compass must get message 70.
        // Its argument is left out of the comparison.
        if (row.type == GM_DRAG_COMPASS_MARKER) {
            ASSERT_EQ(calls.size(), 1u) << row.what;
            EXPECT_EQ(calls[0].rfind("13 msg 70 ", 0), 0u) << calls[0];
        } else if (row.want.empty()) {
            EXPECT_TRUE(calls.empty()) << row.what << ": " << (calls.empty() ? "" : calls[0]);
        } else {
            ASSERT_EQ(calls.size(), 1u) << row.what;
            // rfind from position 0 is a starts-with test, which lets the question's text run on
            // into the item's name.
            EXPECT_EQ(calls[0].rfind(row.want, 0), 0u) << row.what << ": " << calls[0];
        }
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// The dialogs' answers send the drop they chose, checked again against
// what is held by then.
TEST_F(GmViewDropTest, DialogAnswersSendWhatIsStillHeld) {
    struct Row {
        const char* what;
        int32_t code;
        uint32_t notifyId;
        uint32_t data;
        // The gold held when the answer arrives, set after the dialog opened with 50. With 20
        // asked for and 10 left, nothing is sent.
        uint32_t goldThen;
        bool stackGone;
        std::string want;
    };
    const Row rows[] = {
        {"some gold", GM_CODE_GOLD_DROP, GM_NOTIFY_DROP_AMOUNT, 20, 50, false, "dropGold 20"},
        {"all the gold", GM_CODE_GOLD_DROP, GM_NOTIFY_DROP_AMOUNT, 50, 50, false, "dropGold 50"},
        {"no gold", GM_CODE_GOLD_DROP, GM_NOTIFY_DROP_AMOUNT, 0, 50, false, ""},
        {"gold spent meanwhile", GM_CODE_GOLD_DROP, GM_NOTIFY_DROP_AMOUNT, 20, 10, false, ""},
        {"part of a stack", GM_CODE_DROP_SPLIT, GM_NOTIFY_DROP_AMOUNT, 3, 50, false, "dropItem 8 3"},
        {"more than the stack", GM_CODE_DROP_SPLIT, GM_NOTIFY_DROP_AMOUNT, 6, 50, false, ""},
        {"none of the stack", GM_CODE_DROP_SPLIT, GM_NOTIFY_DROP_AMOUNT, 0, 50, false, ""},
        {"a stack gone meanwhile", GM_CODE_DROP_SPLIT, GM_NOTIFY_DROP_AMOUNT, 3, 50, true, ""},
    };
    for (const Row& row : rows) {
        Create();
        m_state.gold = 50;
        // Puts the stack back for each row, since the items outlive the view and an earlier row
        // may have erased them.
        m_state.items[STACK] = {5, 0};
        Drop(row.code == GM_CODE_GOLD_DROP ? GM_DRAG_GOLD : GM_DRAG_BAG_ITEM, {STACK});
        // Without an open dialog an answer drops nothing, so the rows wanting no call would pass
        // for the wrong reason.
        ASSERT_TRUE(FrameGetChild(m_view, row.code)) << row.what;
        Take();
        m_state.gold = row.goldThen;
        if (row.stackGone)
            m_state.items.erase(STACK);
        Notify(row.code, row.notifyId, row.data);
        const std::vector<std::string> calls = Take();
        // The whole log is compared, so a second or extra request fails the row too.
        EXPECT_EQ(calls, row.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.want})
            << row.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
    // The question: yes drops the item it asked about, no nothing; either
    // closes it.
    struct Answered {
        const char* what;
        bool yes;
        bool gone;
        std::vector<std::string> want;
    };
    const Answered answers[] = {
        {"no", false, false, {}},
        {"yes", true, false, {"dropItem 7 1"}},
        {"yes, the item gone meanwhile", true, true, {}},
    };
    for (const Answered& a : answers) {
        Create();
        GmViewShowDialog(m_view, DLG_TRADE, true, nullptr);
        // An open trade is what makes the drop of a single item ask instead of going at once.
        m_state.tradeOpen = true;
        m_state.items[SINGLE] = {1, 0};
        Drop(GM_DRAG_BAG_ITEM, {SINGLE});
        Take();
        if (a.gone)
            m_state.items.erase(SINGLE);
        ASSERT_NO_FATAL_FAILURE(Answer(a.yes)) << a.what;
        EXPECT_EQ(Take(), a.want) << a.what;
        EXPECT_FALSE(Question()) << a.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
    // An answer naming no dialog (none is open) drops nothing.
    Create();
    // This view has had no drop, so neither answer has a dialog or an item behind it.
    Notify(GM_CODE_DROP_SPLIT, GM_NOTIFY_DROP_AMOUNT, 1);
    Notify(GM_CODE_DROP_CONFIRM, DLG_MSG_NOTIFY_YES, 0);
    EXPECT_TRUE(Take().empty());
}

// A drop asks for a minute after a trade prompt, on the test clock; the
// time the view starts with is no prompt.
TEST_F(GmViewDropTest, TradePromptAsksForAMinute) {
    Create();
    // If the view's starting time counted as a prompt, this drop would ask instead of sending.
    Drop(GM_DRAG_BAG_ITEM, {SINGLE});
    EXPECT_EQ(Take(), std::vector<std::string>{"dropItem 7 1"}) << "just after the view was made";
    Notify((int32_t)DLG_TRADE + CONTROL_DIALOG_FIRST, GM_NOTIFY_TRADE_PROMPT, 0);
    // One millisecond short of the limit still asks. The trade dialog is not shown in this test,
    // so only the prompt's time can raise the question.
    TimeAdvance(GM_DROP_AFTER_TRADE_MS - 1);
    Drop(GM_DRAG_BAG_ITEM, {SINGLE});
    std::vector<std::string> calls = Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("ask item 7 ", 0), 0u) << calls[0];
    // Now exactly the full period has passed, and the drop goes at once: the limit itself is
    // already outside the asking time.
    TimeAdvance(1);
    Drop(GM_DRAG_BAG_ITEM, {SINGLE});
    EXPECT_EQ(Take(), std::vector<std::string>{"dropItem 7 1"});
}

// The cancel key tells the compass; an observer has no cancel key.
TEST_F(GmViewDropTest, CancelKeyTellsTheCompass) {
    for (bool observer : {false, true}) {
        m_state.observer = observer;
        Create();
        const FrameKeyMsg key = {GM_KEY_CANCEL, 0, 0};
        GmViewKeyDown(m_view, key);
        const std::vector<std::string> want =
            observer ? std::vector<std::string>{} : std::vector<std::string>{"13 msg 74 8"};
        // The observer's log must be empty, so the key may not reach the compass with any of the
        // recorded messages.
        EXPECT_EQ(Take(), want) << observer;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

}  // namespace
}  // namespace gmviewdroptest
