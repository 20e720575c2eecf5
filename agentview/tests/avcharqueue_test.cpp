// The facade's attack and skill calls: the action each queues on the
// character's view, and nothing for agents without one.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avaction.h"
#include "agentview/avcharaction.h"
#include "agentview/avcharqueue.h"
#include "agentview/avmanager.h"
#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "base/rtl/prop.h"

namespace {

// Minimal view that owns an action list and is also the host that list reports to. The host
// callbacks are empty, so queuing an action has no effect in the view itself and the tests can
// judge the facade purely by what lands on the global list.
class AttackingView : public AvView, public AvCharActionHost {
public:
    // Bases are constructed before members, so passing this as the host while m_actions is being
    // built hands over an already constructed host base. On destruction m_actions goes first, so
    // the host base outlives it.
    AttackingView(AgentId agent, uint32_t type) : AvView(0, type), m_actions(agent, this) {
        // The base constructor is given 0, so the real agent id is written here, before Add hands
        // the view to the manager.
        m_agent = agent;
        m_type = type;
    }
    void Perform(AvActionChar*) override {}
    void Complete(uint32_t, AvActionChar*) override {}
    void Fired(uint32_t, uintptr_t, uint32_t) override {}
    void CombatChanged(bool) override {}
    void ClearSkill() override {}
    AvCharActions m_actions;
};

class AvCharQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context is made current before the manager starts, and TearDown undoes this last.
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        const MathRect world = {0, 0, 16384, 16384};
        ManagerStartup(&world);
        TriggerClockReset();
    }
    void TearDown() override {
        // The manager goes down first because it owns the views, and each view holds an action
        // list; the trigger and action modules are shut down only after that.
        ManagerShutdown();
        TriggerShutdown();
        AvActionShutdown();
        // Uncurrent the context before destroying it, so the current pointer never refers to a
        // freed one.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    static AttackingView* Add(AgentId agent, uint32_t type) {
        auto v = std::make_unique<AttackingView>(agent, type);
        // Ownership moves to the manager on the next line, so the raw pointer is taken first. It
        // is good only while the manager keeps the view.
        AttackingView* raw = v.get();
        EXPECT_TRUE(ManagerAddAgent(std::move(v)));
        return raw;
    }
    // The global list's actions, as "agent code p0 p1 ...".
    static std::vector<std::string> Queued() {
        std::vector<std::string> out;
        for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a)) {
            std::string s = std::to_string(a->agent) + " " + std::to_string(a->code);
            // Each action prints six parameters after agent and code. Action 3 on agent 4 with
            // arguments 9 and 77 gives "4 3 9 0 77 0 0 0": the second argument lands in p2, not
            // p1.
            for (uint32_t p : a->param)
                s += " " + std::to_string(p);
            out.push_back(s);
        }
        return out;
    }
    PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(AvCharQueueTest, EachCallQueuesItsActionOnTheCharacter) {
    Add(4, AV_TYPE_CHAR);
    const uint32_t point[3] = {1000, 2000, 3};
    // Parameters are 32-bit integers, so floats travel as their raw bits: 1.25f appears as
    // 1067450368 and 0.75f as 1061158912.
    const uint32_t f = std::bit_cast<uint32_t>(1.25f), s = std::bit_cast<uint32_t>(0.75f);
    struct Case {
        std::function<void(AgentId)> call;
        std::string queued;  // after "4 "
    } cases[] = {
        {[](AgentId a) { AvCharQueueAction3(a, 9, 77); }, "3 9 0 77 0 0 0"},
        {[&](AgentId a) { AvCharQueueAction11(a, point, 1.25f, 55, 66); },
         "11 66 " + std::to_string(f) + " 55 1000 2000 3"},
        {[](AgentId a) { AvCharQueueAction12(a, 66, 8); }, "12 66 8 0 0 0 0"},
        {[](AgentId a) { AvCharQueueAction17(a); }, "17 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharQueueAction18(a); }, "18 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharQueueAction19(a); }, "19 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharQueueAction21(a, 9, 5); }, "21 9 0 5 0 0 0"},
        {[](AgentId a) { AvCharQueueAction22(a); }, "22 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharQueueAction23(a); }, "23 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharSetSkillTime(a, 0.75f); }, "24 " + std::to_string(s) + " 0 0 0 0 0"},
        {[](AgentId a) { AvCharQueueAction25(a, 9, 5); }, "25 9 5 0 0 0 0"},
        // The character client's names for the same calls.
        {[](AgentId a) { AvCharEvent50(a, 9, 5); }, "21 9 0 5 0 0 0"},
        {[](AgentId a) { AvCharEvent60(a, 9, 5); }, "25 9 5 0 0 0 0"},
        {[](AgentId a) { AvCharActionAtPoint(a, {1000.5f, -2000.0f, 3, 7}, 1.25f, 55, 66); },
         "11 66 " + std::to_string(f) + " 55 " + std::to_string(std::bit_cast<uint32_t>(1000.5f)) + " " +
             std::to_string(std::bit_cast<uint32_t>(-2000.0f)) + " 3"},
        {[](AgentId a) { AvCharSetValues(a, 66, 8); }, "12 66 8 0 0 0 0"},
        {[](AgentId a) { AvCharEvent1(a); }, "0 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent2(a); }, "1 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent3(a); }, "2 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent4(a, 9, 0); }, "3 9 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent39(a, 31); }, "13 31 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent46(a); }, "17 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent47(a); }, "18 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent49(a); }, "19 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent58(a); }, "22 0 0 0 0 0 0"},
        {[](AgentId a) { AvCharEvent59(a); }, "23 0 0 0 0 0 0"},
        // Value code 19 flags the next attack, which the attack carries.
        {[](AgentId a) {
             // This call queues nothing by itself; its only trace is the 1 in p3 of the attack
             // that follows, so the case still expects a single entry.
             AvCharEvent19(a);
             AvCharEvent4(a, 9, 0);
         },
         "3 9 0 0 1 0 0"},
    };
    // Nothing is cleared between cases, so the list grows by one entry per case. An entry queued
    // for agent 7 or 0 would break the exact comparison below.
    for (const Case& c : cases) {
        c.call(4);
        c.call(7);  // no view
        c.call(0);
    }
    std::vector<std::string> want;
    for (const Case& c : cases)
        want.push_back("4 " + c.queued);
    EXPECT_EQ(Queued(), want) << "in call order, only for the agent with a character view";
}

TEST_F(AvCharQueueTest, TheNextAttackFlagRidesOnceAndOnlyOnCharacters) {
    Add(4, AV_TYPE_CHAR);
    // The gadget is the same class with its own action list, so only its type can make the facade
    // pass it over.
    Add(5, AV_TYPE_GADGET);
    AvCharFlagNextAttack(4);
    AvCharFlagNextAttack(5);  // a gadget has no attacks
    AvCharFlagNextAttack(8);  // nor an agent without a view
    AvCharQueueAction21(4, 1, 2);
    AvCharQueueAction3(4, 1, 2);
    AvCharQueueAction3(5, 1, 2);
    // Removing the view takes its two queued actions off the global list, which is why the first
    // check expects just the one queued afterwards.
    ManagerRemoveAgent(4);
    Add(4, AV_TYPE_CHAR);
    AvCharFlagNextAttack(4);
    AvCharQueueAction3(4, 1, 3);
    AvCharQueueAction3(8, 1, 3);
    // Reads as agent 4, code 3, p0 = 1, p2 = 3, and p3 = 1 for the flag. The single entry also
    // shows that agents 5 and 8 queued nothing.
    EXPECT_EQ(Queued(), (std::vector<std::string>{"4 3 1 0 3 1 0 0"}))
        << "the removed view's actions went with it; the new view's attack carries the flag";
    // The flag is the view's: one made anew for the agent (the server
    // replaced the character, or the view started again) starts without it.
    AvCharFlagNextAttack(4);
    ManagerRemoveAgent(4);
    Add(4, AV_TYPE_CHAR);
    // Same call as before with 4 as the last argument; p3 is now 0 because the flag was set on the
    // view just removed.
    AvCharQueueAction3(4, 1, 4);
    EXPECT_EQ(Queued().back(), "4 3 1 0 4 0 0 0") << "forgotten with the view";
    AvCharFlagNextAttack(4);
    ManagerShutdown();
    const MathRect world = {0, 0, 16384, 16384};
    // The manager must be running again before a view can be added, and TearDown will shut it down
    // once more.
    ManagerStartup(&world);
    Add(4, AV_TYPE_CHAR);
    AvCharQueueAction21(4, 1, 6);
    EXPECT_EQ(Queued().back(), "4 21 1 0 6 0 0 0") << "forgotten at shut-down";
}
