/*
 * Checks which actions a target offers, which one is the default, what request each sends, and how
 * the button's menu shows and runs them. A fake world in s_w answers the queries of the code under
 * test through a table of services, and the requests it makes are logged there as strings. The
 * fixtures start each test with a new world holding just the controlled agent, then install the
 * services. A test shapes the world, calls the code and compares the returned codes or the log.
 */
#include "ui/game/gmcoreaction.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/controls/uictlsmall.h"

namespace gmcoreaction_test {
namespace {

// The controlled agent is 1; every other agent is made by the case.
constexpr uint32_t ME = 1, TARGET = 5;
constexpr uint32_t CHAR = 219, GADGET = 512, ITEM = 1024, PROP = 2048;
constexpr uint32_t DEAD = 0x10;

// The case tables fill this by position, so the field order matters: {CHAR, 1, 0, true, 9} sets
// type, allegiance, status, defFlag and player, and known keeps its default of true.
struct Agent {
    uint32_t type = CHAR;
    uint32_t allegiance = 1;
    uint32_t status = 0;
    bool defFlag = false;
    uint32_t player = 0;
    bool known = true;
};

struct World {
    std::map<uint32_t, Agent> agents;
    bool gameMap = false, observer = false, linkKey = false;
    uint32_t weaponFlags = 0, bundle = 0, autoSelection = 0;
    std::vector<std::string> calls;
};
// Global because the service lambdas capture nothing and can reach the state no other way.
World s_w;

// Looks up with find, since operator[] would insert the agent and make it valid. The fallback is
// static so that the returned reference outlives the call.
const Agent& Of(uint32_t agent) {
    static const Agent none = {0, 7, 0, false, 0, false};
    auto it = s_w.agents.find(agent);
    return it == s_w.agents.end() ? none : it->second;
}

// A second argument of ~0u means there is none: Call("follow", 5) logs "follow 5", while
// Call("attack", 5, 0) logs "attack 5 0".
void Call(const char* what, uint32_t a, uint32_t b = ~0u) {
    s_w.calls.push_back(std::string(what) + " " + std::to_string(a) + (b == ~0u ? "" : " " + std::to_string(b)));
}

GmCoreActionServices Services() {
    GmCoreActionServices s = {};
    s.valid = [](uint32_t a) { return s_w.agents.count(a) != 0; };
    s.viewType = [](uint32_t a) { return Of(a).type; };
    s.allegiance = [](uint32_t a) { return Of(a).allegiance; };
    s.status = [](uint32_t a) { return Of(a).status; };
    s.known = [](uint32_t a) { return Of(a).known; };
    s.defFlag = [](uint32_t a) { return Of(a).defFlag; };
    s.playerId = [](uint32_t a) { return Of(a).player; };
    s.onGameMap = [] { return s_w.gameMap; };
    s.isObserver = [] { return s_w.observer; };
    s.controlledAgent = [] { return ME; };
    s.weaponFlags = [] { return s_w.weaponFlags; };
    s.bundle = [] { return s_w.bundle; };
    s.linkKeyDown = [] { return s_w.linkKey; };
    s.autoSelection = [] { return s_w.autoSelection; };
    s.selectAgent = [](uint32_t a) { Call("select", a); };
    s.attack = [](uint32_t a, uint32_t c) { Call("attack", a, c); };
    s.follow = [](uint32_t a) { Call("follow", a); };
    s.walkTo = [](uint32_t a) { Call("walkTo", a); };
    s.talk = [](uint32_t a, uint32_t c) { Call("talk", a, c); };
    s.pickUp = [](uint32_t a, uint32_t c) { Call("pickUp", a, c); };
    s.use = [](uint32_t a, uint32_t c) { Call("use", a, c); };
    s.callOut = [](uint32_t k, uint32_t a) { Call("callOut", k, a); };
    // Other messages are logged under a different word, so a trade sent with the wrong message
    // fails the comparison.
    s.broadcast = [](uint32_t m, uint32_t a) { Call(m == GM_MSG_OFFER_TRADE ? "offerTrade" : "broadcast", a); };
    return s;
}
// Installed by pointer, so it lives as long as the program.
const GmCoreActionServices s_services = Services();

class GmCoreActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_w = World();
        s_w.agents[ME] = Agent();
        GmCoreActionSetServices(&s_services);
    }
    void TearDown() override { GmCoreActionSetServices(nullptr); }
    std::vector<uint32_t> List(uint32_t agent) {
        // Starts with a stray 99 to show that the list replaces what the vector held, even when
        // nothing is offered.
        std::vector<uint32_t> out = {99};
        GmCoreActionList(agent, &out);
        return out;
    }
};

constexpr uint32_t CAN_ATTACK = GM_ITEM_FLAG_CAN_ATTACK;

// The two expectations use different numbers: expectDefault is a world action, expectList holds
// button codes, which are the world action plus 24. Talk is 2 as a default and 26 in the list; 3
// is the call-out, which has no world action.
struct TargetCase {
    const char* name;
    Agent target;
    bool gameMap;
    uint32_t weaponFlags;
    uint32_t bundle;
    uint32_t expectDefault;
    std::vector<uint32_t> expectList;
};

TEST_F(GmCoreActionTest, TheDefaultActionAndTheButtonsListFollowTheTarget) {
    // Where there is a default, its code comes first in the list; WORLD_ACTIONS stands for no
    // default, yet 25 and 3 are still offered. Attack needs a living target of allegiance 2 or 3,
    // the attack flag and empty hands. CAN_ATTACK >> 1 shows that some other weapon flag is not
    // enough. On a game map the friendly player loses talk but keeps trade.
    const TargetCase cases[] = {
        {"an armed player meets an enemy", {CHAR, 3}, false, CAN_ATTACK, 0, 0, {24, 25, 3}},
        {"an enemy while holding a bundle", {CHAR, 3}, false, CAN_ATTACK, 77, 1, {25, 3}},
        {"an enemy without a weapon that attacks", {CHAR, 3}, false, CAN_ATTACK >> 1, 0, 1, {25, 3}},
        {"a neutral creature is fought like an enemy", {CHAR, 2}, false, CAN_ATTACK, 0, 0, {24, 25, 3}},
        {"a friendly player in an outpost", {CHAR, 1, 0, true, 9}, false, 0, 0, 2, {26, 25, 28, 3}},
        {"the same player on a game map", {CHAR, 1, 0, true, 9}, true, 0, 0, 1, {25, 28, 3}},
        {"an ally without the definition flag", {CHAR, 4, 0, false}, false, 0, 0, 1, {25, 3}},
        {"a non-combatant talks anywhere", {CHAR, 6}, true, 0, 0, 2, {26, 25, 3}},
        {"a dead enemy is walked to", {CHAR, 3, DEAD}, false, CAN_ATTACK, 0, 1, {25, 3}},
        {"a dead friendly player can still trade", {CHAR, 1, DEAD, true, 9}, false, 0, 0, 1, {25, 28, 3}},
        {"an enemy player is never offered a trade", {CHAR, 3, 0, false, 9}, false, 0, 0, 1, {25, 3}},
        {"an allegiance outside 1..6", {CHAR, 7}, false, CAN_ATTACK, 0, WORLD_ACTIONS, {25, 3}},
        {"allegiance 0", {CHAR, 0}, false, CAN_ATTACK, 0, WORLD_ACTIONS, {25, 3}},
        {"a gadget", {GADGET}, false, 0, 0, 5, {29, 25, 3}},
        {"an item", {ITEM}, false, 0, 0, 3, {27, 25, 3}},
        {"any other agent", {PROP}, false, 0, 0, WORLD_ACTIONS, {25, 3}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole agent, and the lines below set the other inputs, so nothing carries
        // over from the case before.
        s_w.agents[TARGET] = c.target;
        s_w.gameMap = c.gameMap;
        s_w.weaponFlags = c.weaponFlags;
        s_w.bundle = c.bundle;
        EXPECT_EQ(GmCoreActionGetDefault(TARGET), c.expectDefault);
        EXPECT_EQ(List(TARGET), c.expectList);
    }
}

TEST_F(GmCoreActionTest, OnlyTheCallOutIsOfferedForOneselfADeadPlayerOrNothing) {
    // A gadget would otherwise offer use and walking as well, so the short lists below come from
    // the controlled agent's side.
    s_w.agents[TARGET] = {GADGET};
    EXPECT_EQ(List(ME), (std::vector<uint32_t>{3}));
    s_w.agents[ME].status = DEAD;
    EXPECT_EQ(List(TARGET), (std::vector<uint32_t>{3}));
    // No valid target, or an observer: nothing at all.
    EXPECT_EQ(List(42), (std::vector<uint32_t>{}));
    // The target is still valid here; observing removes even the call-out.
    s_w.observer = true;
    EXPECT_EQ(List(TARGET), (std::vector<uint32_t>{}));
}

// Here action is the bare world action, not the button code. The strings in expect must match the
// log in order and number.
struct RunCase {
    const char* name;
    Agent target;
    uint32_t action;
    bool linkKey;
    uint32_t suppress;
    std::vector<std::string> expect;
};

TEST_F(GmCoreActionTest, EachWorldActionSendsItsRequestWithTheCallOutOfTheLinkKey) {
    // For attack, talk, pick up and use the last number is the call-out: the link key makes it 1
    // unless suppress is set, so key down with suppress 1 gives "attack 5 0". Follow has no such
    // argument and sends a separate callOut after it. Trade is the same with the key down. Only a
    // living character is followed; a dead one or a gadget is walked to.
    const RunCase cases[] = {
        {"attack", {CHAR, 3}, 0, false, 0, {"attack 5 0"}},
        {"attack calling out", {CHAR, 3}, 0, true, 0, {"attack 5 1"}},
        {"a double click suppresses the call-out", {CHAR, 3}, 0, true, 1, {"attack 5 0"}},
        {"follow a living character", {CHAR, 1}, 1, false, 0, {"follow 5"}},
        {"follow calling out", {CHAR, 1}, 1, true, 0, {"follow 5", "callOut 3 5"}},
        {"walk to a dead one", {CHAR, 1, DEAD}, 1, false, 0, {"walkTo 5"}},
        {"walk to a gadget", {GADGET}, 1, false, 0, {"walkTo 5"}},
        {"talk", {CHAR, 6}, 2, true, 0, {"talk 5 1"}},
        {"pick up", {ITEM}, 3, false, 0, {"pickUp 5 0"}},
        {"trade", {CHAR, 1, 0, true, 9}, 4, true, 0, {"offerTrade 5"}},
        {"use", {GADGET}, 5, false, 0, {"use 5 0"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        s_w.agents[TARGET] = c.target;
        s_w.linkKey = c.linkKey;
        s_w.calls.clear();
        GmCoreActionRun(c.action, TARGET, c.suppress);
        EXPECT_EQ(s_w.calls, c.expect);
    }
}

TEST_F(GmCoreActionTest, AttackingTheAutomaticTargetMakesItTheChosenOne) {
    s_w.agents[TARGET] = {CHAR, 3};
    // With the automatic selection equal to the target, a select follows the attack. The table
    // above leaves it at 0, so its attacks log no select.
    s_w.autoSelection = TARGET;
    GmCoreActionRun(WORLD_ACTION_ATTACK, TARGET, 0);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"attack 5 0", "select 5"}));
}

TEST_F(GmCoreActionTest, AnAgentGoneBeforeTheActionRunsSendsNothing) {
    // The target was never added to this world, so both entry points meet an agent that is not
    // valid.
    GmCoreActionRun(WORLD_ACTION_TALK, TARGET, 0);
    GmCoreActionExecute(CORE_ACTION_CALL_OUT, TARGET);
    EXPECT_TRUE(s_w.calls.empty());
}

TEST_F(GmCoreActionTest, TheButtonsCodesCallOutOrRunTheirWorldAction) {
    s_w.agents[TARGET] = {CHAR, 3};
    s_w.linkKey = true;
    GmCoreActionExecute(CORE_ACTION_CALL_OUT, TARGET);
    // Death alone changes the call-out kind from 10 to 0; once the agent is also unknown, it is 10
    // again.
    s_w.agents[TARGET].status = DEAD;
    GmCoreActionExecute(CORE_ACTION_CALL_OUT, TARGET);
    // A dead agent the client does not know of is called out as any agent.
    s_w.agents[TARGET].known = false;
    GmCoreActionExecute(CORE_ACTION_CALL_OUT, TARGET);
    // Sent although the target is a dead enemy, whose list offers no talk: what is offered is
    // decided by the list, not here. The final 1 comes from the link key.
    GmCoreActionExecute(CORE_ACTION_WORLD_FIRST + WORLD_ACTION_TALK, TARGET);
    // One past the last world action. This code and the 4 below, which lies between the call-out
    // and the world actions, send nothing, so the log ends with the talk.
    GmCoreActionExecute(CORE_ACTION_WORLD_FIRST + WORLD_ACTIONS, TARGET);
    GmCoreActionExecute(4, TARGET);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"callOut 10 5", "callOut 0 5", "callOut 10 5", "talk 5 1"}));
}

TEST_F(GmCoreActionTest, AnActionOutsideTheTableIsFatal) {
    // The target is valid, so the action number is all that is wrong. A bad number is fatal here,
    // while GmCoreActionExecute ignores a code outside its range.
    s_w.agents[TARGET] = {CHAR, 3};
    EXPECT_DEATH(GmCoreActionRun(WORLD_ACTIONS, TARGET, 0), "action < WORLD_ACTIONS");
}

// The button: its menu lists the target's actions by their texts and runs
// the chosen one on the target.
class GmCoreActionBtnTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_button = 0;
    void SetUp() override {
        // The base fixture comes first, and the property context is set before the button is
        // created.
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World();
        s_w.agents[ME] = Agent();
        GmCoreActionSetServices(&s_services);
        m_button = FrameCreate(0, 0, 3, GmCoreActionBtnProc, nullptr, nullptr);
    }
    void TearDown() override {
        // The button goes while the services and the frame system are still up; the property
        // context is unset before it is destroyed.
        FrameDestroy(m_button);
        GmCoreActionSetServices(nullptr);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Menu() const { return FrameGetChild(m_button, GM_CORE_BTN_CHILD_MENU); }
    // {code, text, enabled} of each entry as the menu opens.
    std::vector<std::tuple<uint32_t, std::u16string, bool>> Open() const {
        // Stands in for a click that opens the menu. The entries are read while it is open, and
        // the matching OFF below closes it so that the next call opens it anew.
        FrameNotify(FrameGetChild(Menu(), UI_DROP_MENU_CHILD_BUTTON), UI_TOGGLE_NOTIFY_ON, 0, 0);
        std::vector<std::tuple<uint32_t, std::u16string, bool>> out;
        const FrameId list = FrameGetChild(Menu(), UI_DROP_MENU_CHILD_LIST);
        // Walks the child codes from 0 up to the first gap. If there is no list, the result is
        // empty.
        for (int32_t code = 0; list && FrameGetChild(list, code); ++code) {
            const FrameId entry = FrameGetChild(list, code);
            TArray<char16_t> text;
            CtlTextGetCodedText(FrameGetChild(entry, UI_DROP_ENTRY_CHILD_TEXT), &text);
            // The entry's user data carries the action code. An array without elements is read as
            // an empty string rather than through its pointer.
            out.emplace_back((uint32_t)FrameGetUserData(entry), text.Count() ? text.Ptr() : u"",
                             FrameIsEnabled(entry) != 0);
        }
        FrameNotify(FrameGetChild(Menu(), UI_DROP_MENU_CHILD_BUTTON), UI_TOGGLE_NOTIFY_OFF, 0, 0);
        return out;
    }
    // Expected texts are compared in coded form, so the tests depend on the text id and not on its
    // wording.
    static std::u16string T(uint32_t id) { return TextMakeCoded(id); }
};

TEST_F(GmCoreActionBtnTest, TheMenuOffersTheTargetsActionsByTheirTexts) {
    using Entries = std::vector<std::tuple<uint32_t, std::u16string, bool>>;
    // With no target yet, the menu holds one disabled entry whose code is CORE_ACTIONS.
    EXPECT_EQ(Open(), (Entries{{CORE_ACTIONS, T(38889), false}}));
    // A friendly player in an outpost: talk first, then go, trade, call out.
    s_w.agents[TARGET] = Agent();
    s_w.agents[TARGET].defFlag = true;
    s_w.agents[TARGET].player = 9;
    FrameSendMsg(m_button, GM_CORE_BTN_MSG_SET_AGENT, TARGET, 0);
    EXPECT_EQ(Open(), (Entries{{26, T(38892), true}, {25, T(38890), true}, {28, T(38894), true}, {3, T(38888), true}}));
    // A gadget: use, then go (not to a living one).
    s_w.agents[TARGET] = Agent();
    s_w.agents[TARGET].type = GADGET;
    // The agent is not set again, so this shows that the entries are worked out anew from the
    // target's present state when the menu opens. Code 25 now has text 38891 instead of 38890.
    EXPECT_EQ(Open(), (Entries{{29, T(38895), true}, {25, T(38891), true}, {3, T(38888), true}}));
    // A name for a target leaves no agent; observing offers nothing.
    FrameSendMsg(m_button, GM_CORE_BTN_MSG_SET_NAME, (uintptr_t)u"Orwen", 0);
    EXPECT_EQ(Open(), (Entries{{CORE_ACTIONS, T(38889), false}}));
    // Needed because setting a name dropped the agent; without it the empty menu below would not
    // be due to observing.
    FrameSendMsg(m_button, GM_CORE_BTN_MSG_SET_AGENT, TARGET, 0);
    s_w.observer = true;
    EXPECT_EQ(Open(), (Entries{{CORE_ACTIONS, T(38889), false}}));
}

TEST_F(GmCoreActionBtnTest, TheChosenActionRunsOnTheTargetStillThere) {
    s_w.agents[TARGET] = Agent();
    s_w.agents[TARGET].allegiance = 6;
    FrameSendMsg(m_button, GM_CORE_BTN_MSG_SET_AGENT, TARGET, 0);
    // Sends the menu's choice directly, without opening the list. The link key is up, so talk logs
    // 0.
    FrameNotify(Menu(), UI_DROP_MENU_NOTIFY_CHOSEN, CORE_ACTION_WORLD_FIRST + WORLD_ACTION_TALK, 0);
    FrameNotify(Menu(), UI_DROP_MENU_NOTIFY_CHOSEN, CORE_ACTION_CALL_OUT, 0);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"talk 5 0", "callOut 10 5"}));
    // Gone while the list was open, or before it was set: nothing runs.
    s_w.calls.clear();
    // The button still holds agent 5, so the check has to happen when the choice arrives.
    s_w.agents.erase(TARGET);
    // Created before the notifications, so that both log lines fall within the capture.
    LogCapture log;
    FrameNotify(Menu(), UI_DROP_MENU_NOTIFY_CHOSEN, CORE_ACTION_WORLD_FIRST + WORLD_ACTION_TALK, 0);
    FrameSendMsg(m_button, GM_CORE_BTN_MSG_SET_AGENT, TARGET, 0);
    // The button has no target after the refused agent, so this choice sends nothing.
    FrameNotify(Menu(), UI_DROP_MENU_NOTIFY_CHOSEN, CORE_ACTION_CALL_OUT, 0);
    EXPECT_TRUE(s_w.calls.empty());
    // Action 26 is the button code of talk, 24 plus 2.
    EXPECT_EQ(log.Count("0:Core action: target 5 gone, action 26 not run"), 1);
    EXPECT_EQ(log.Count("0:Core action: agent 5 is gone, no target"), 1);
}

}  // namespace
}  // namespace gmcoreaction_test
