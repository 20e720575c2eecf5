/*
 * Drives a character's action queue through a view that writes down what the queue asks of it, and
 * compares those entries with the expected order. An action goes from Queue into the queue and a
 * global list; RunActions performs it or parks it on the sideline until a matching trigger comes,
 * and Drain finishes what is left. Time is moved by hand with TriggerStep, mostly followed by a
 * RunActions that stands for one frame. The log, the global list and the trigger clock are shared
 * by the tests, so the fixture resets them around each one.
 */
#include "agentview/avcharaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avmanager.h"
#include "agentview/avview.h"
#include "base/rtl/prop.h"
#include "tests/support/testlog.h"

namespace {

// What the views were asked, kept beyond a view's removal.
std::vector<std::string> s_actLog;

// A character view that hosts the queue and writes down what it is asked.
class ActView : public AvView, public AvCharActionHost {
public:
    // The queue gets this view as its host while the view is still being built. Base classes are
    // constructed before members, so the host part exists by then, but m_endless is initialized
    // after m_actions.
    explicit ActView(AgentId agent) : AvView(0, AV_TYPE_CHAR), m_actions(agent, this) {
        m_agent = agent;
        m_type = AV_TYPE_CHAR;
    }
    void Update(float) override {}
    void Flush() override { m_actions.Drain(); }
    // A due trigger is handed to the view; the queue learns of it through this call and can then
    // complete the actions parked on it.
    void OnTrigger(AvTrigger* t) override { m_actions.OnTrigger(t); }

    // In the expected logs a code shows up either as "run", from here, or as "complete" if it was
    // parked first.
    void Perform(AvActionChar* a) override {
        s_actLog.push_back("run " + std::to_string(a->code));
        if (a->code == 3) {
            // An attack's timing: the hit's preparation, the hit and the
            // second hit.
            m_actions.AddTrigger(0.25f, 8, 0, 0);
            // The delays count from the moment the attack is performed. The 42 comes back as
            // Fired's argument, so the second hit is logged as "fired 7 42".
            m_actions.AddTrigger(0.3f, 6, 0, 0);
            m_actions.AddTrigger(0.5f, 7, 42, 0);
        } else if (a->code == 9 && m_endless) {
            // The action queues its successor while it is itself being performed, so the queue
            // does not run empty by itself and a drain needs a bound of its own.
            m_actions.Queue(9);
        }
    }
    // The type is that of the trigger that completes the action, which can differ from the one it
    // parked on: code 0 parks on 8 but is logged as "complete 0 on 6".
    void Complete(uint32_t type, AvActionChar* a) override {
        s_actLog.push_back("complete " + std::to_string(a->code) + " on " + std::to_string(type));
    }
    // The hit itself, type 6, has no "fired" entry in the expected logs; it shows through the
    // completions it causes.
    void Fired(uint32_t type, uintptr_t a, uint32_t) override {
        s_actLog.push_back("fired " + std::to_string(type) + " " + std::to_string(a));
    }
    void CombatChanged(bool on) override { s_actLog.push_back(on ? "combat on" : "combat off"); }
    void ClearSkill() override { s_actLog.push_back("clear skill"); }

    AvCharActions m_actions;
    bool m_endless = false;
};

// Follows the global list from its head, so the codes come out in the order they were queued.
std::vector<uint32_t> GlobalCodes() {
    std::vector<uint32_t> codes;
    for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
        codes.push_back(a->code);
    return codes;
}

std::vector<std::string> s_callbacks;

class CharActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManagerStartup();
        TriggerClockReset();
        s_callbacks.clear();
        s_actLog.clear();
        auto v = std::make_unique<ActView>(5);
        // The raw pointer is taken before the move, since the manager owns the view afterwards. It
        // must not be used once the agent has been removed.
        m_view = v.get();
        ASSERT_TRUE(ManagerAddAgent(std::move(v)));
    }
    void TearDown() override {
        // The views go first, because their queues hold triggers and actions that the two later
        // calls shut down.
        ManagerShutdown();
        TriggerShutdown();
        AvActionShutdown();
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> log;
        // The swap leaves the shared log empty, so a comparison sees just the entries made since
        // the previous call.
        log.swap(s_actLog);
        return log;
    }
    ActView* m_view = nullptr;
};

// The bits are what a pending trigger of the type shows in m_animFlags, such as 0x80 for type 10.
// The flush column tells whether a drain fires the trigger or discards it.
TEST(CharActionTableTest, TriggerTypesAndActionFlags) {
    struct Type {
        uint32_t type, bits;
        bool flushFires;
    } types[] = {{0, 0, false},  {1, 0, true},   {2, 0, true},   {3, 0x40, true}, {4, 0x100, true},
                 {5, 0x200, true}, {6, 0, true},  {7, 0, true},   {8, 0, true},    {9, 0, false},
                 {10, 0x80, false}, {11, 0, false}, {12, 0, false}, {13, 0, true},   {14, 0, true},
                 {15, 0, true},   {16, 0, true},  {17, 0, false}, {18, 0, true},   {19, 0, true},
                 {20, 0, false},  {21, 0, true}};
    for (const Type& t : types) {
        EXPECT_EQ(AvCharTriggerBits(t.type), t.bits) << t.type;
        EXPECT_EQ(AvCharTriggerFlushFires(t.type), t.flushFires) << t.type;
    }
    struct Code {
        uint32_t code, flags, parksOn;
    } codes[] = {{0, 0x5, 8},   {17, 0x5, 8},  {1, 0x2, 7},  {18, 0x2, 7},  {11, 0x1, 6}, {22, 0x1, 6},
                 {2, 0, 22},    {3, 0, 22},    {12, 0, 22},  {23, 0, 22},   {25, 0, 22},  {27, 0, 22}};
    for (const Code& c : codes) {
        EXPECT_EQ(AvCharActionFlags(c.code), c.flags) << c.code;
        // The parking type follows from the flags: 0x4 leads to 8, 0x2 to 7, 0x1 to 6 and no flag
        // to 22. Since 0x5 also contains 0x1, the bit 0x4 has to win; code 0 would otherwise park
        // on the hit and not on its preparation.
        EXPECT_EQ(AvCharParkingType(AvCharActionFlags(c.code)), c.parksOn) << c.code;
    }
}

// Code 22 parks on the hit and code 1 on the second hit, while 5 stays queued. The steps add up to
// 0.2, 0.35, 0.55, 3.55 and 4.55 s, so the triggers at 0.25, 0.3 and 0.5 s and the stance's end at
// 4 s each fall clearly between two checks.
TEST_F(CharActionTest, ActionsWaitForTheirMomentOfTheAttack) {
    AvCharActions& q = m_view->m_actions;
    q.Queue(3);
    q.Queue(22);
    q.Queue(1);
    q.Queue(5);
    q.RunActions();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"run 3", "combat on"}));
    EXPECT_TRUE(q.m_animFlags & AV_ANIM_WAITING);
    EXPECT_EQ(q.QueueCount(), 1u) << "the emote waits for the parked ones";
    EXPECT_EQ(GlobalCodes(), (std::vector<uint32_t>{22, 1, 5})) << "parked ones stay in the global order";

    struct Frame {
        float seconds;
        std::vector<std::string> log;
    } frames[] = {
        {0.2f, {}},
        // the hit: the completion runs; the second hit is still to come
        {0.15f, {"fired 8 0", "complete 22 on 6", "run 5"}},
        {0.2f, {"fired 7 42", "complete 1 on 7", "clear skill"}},
        {3.0f, {}},
        // four seconds after the last parking the stance ends
        {1.0f, {"combat off"}},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.seconds);
        TriggerStep(f.seconds);
        q.RunActions();
        EXPECT_EQ(TakeLog(), f.log);
    }
    EXPECT_TRUE(GlobalCodes().empty());
    EXPECT_FALSE(q.SidelineHead());
    EXPECT_TRUE(q.Triggers().empty());
}

// No attack runs here, yet a preparation fires within the first 0.15 s, so parking codes 0 and 17
// is enough to get one. With a hit pending at 0.4 s they move on to it and complete in the third
// frame, at 0.45 s; without one they complete in the frame of the preparation.
TEST_F(CharActionTest, TheHitPreparationHandsItsActionsToTheHit) {
    AvCharActions& q = m_view->m_actions;
    struct Case {
        const char* name;
        float hitDelay;  // < 0: no hit pending
        std::vector<std::vector<std::string>> frames;
    } cases[] = {
        {"hit pending",
         0.4f,
         {{"fired 8 0"}, {}, {"complete 0 on 6", "complete 17 on 6", "clear skill", "run 5"}}},
        {"no hit", -1.0f, {{"fired 8 0", "complete 0 on 6", "complete 17 on 6", "clear skill", "run 5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hitDelay >= 0)
            q.AddTrigger(c.hitDelay, 6, 0, 0);
        q.Queue(0);
        q.Queue(17);
        q.Queue(5);
        q.RunActions();
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"combat on"}));
        for (const auto& frame : c.frames) {
            TriggerStep(0.15f);
            q.RunActions();
            EXPECT_EQ(TakeLog(), frame);
            // The sideline stays occupied until the last frame, which is told by its address. The
            // loop variable therefore has to be a reference; the address of a copy would not
            // match.
            EXPECT_EQ(q.SidelineHead() != nullptr, &frame != &c.frames.back());
        }
        // The drain also ends the stance, so that the next case sees "combat on" again. What it
        // logs is thrown away.
        q.Drain();
        TakeLog();
    }
    // Caught up or flushed, what the preparation hands on is still shown
    // before the actions queued behind it.
    const std::vector<std::string> inOrder{"fired 8 0", "complete 0 on 6", "complete 17 on 6", "clear skill"};
    for (bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "flush" : "catch-up");
        q.Queue(0);
        q.Queue(17);
        q.Queue(5);
        if (flush) {
            q.Drain();
        } else {
            // After 2.5 s without a RunActions the queued actions count as old, and the queue no
            // longer waits for the due times of their triggers.
            TriggerStep(2.5f);
            q.RunActions();
        }
        std::vector<std::string> log = TakeLog();
        // The moment at which the stance changes is not part of this check, so its entries are
        // taken out before the comparison.
        log.erase(std::remove_if(log.begin(), log.end(),
                                 [](const std::string& l) { return l.rfind("combat", 0) == 0; }),
                  log.end());
        std::vector<std::string> expected = inOrder;
        expected.push_back("run 5");
        EXPECT_EQ(log, expected);
        EXPECT_FALSE(q.SidelineHead());
        EXPECT_FALSE(q.QueueHead());
        q.Drain();
        TakeLog();
    }
}

// A frame handles at most 500 actions: 1200 leave 700, then 200, then none. A rest that is not
// empty is reported in the log.
TEST_F(CharActionTest, OverFiveHundredActionsInAFrameWaitForTheNext) {
    LogCapture log;
    AvCharActions& q = m_view->m_actions;
    for (int i = 0; i < 1200; ++i)
        q.Queue(9);
    struct Frame {
        float seconds;
        uint32_t left;
    } frames[] = {{0.016f, 700}, {0.016f, 200}, {0.016f, 0}};
    for (const Frame& f : frames) {
        TriggerStep(f.seconds);
        q.RunActions();
        EXPECT_EQ(q.QueueCount(), f.left);
    }
    EXPECT_EQ(LogCapture::Count("2:ActionChar queue: agent 5 has 700 actions left for the next frame"), 1);
    EXPECT_EQ(LogCapture::Count("2:ActionChar queue: agent 5 has 200 actions left for the next frame"), 1);
    // The catch-up of old actions keeps the same bound.
    for (int i = 0; i < 800; ++i)
        q.Queue(9);
    // All 800 are old after 3 s, but the catch-up stops at 500 as well and leaves 300.
    TriggerStep(3.0f);
    q.RunActions();
    EXPECT_EQ(q.QueueCount(), 300u);
    TriggerStep(0.016f);
    q.RunActions();
    EXPECT_EQ(q.QueueCount(), 0u);
}

TEST_F(CharActionTest, AParkedActionHoldsTheQueueForSixSecondsAtMost) {
    LogCapture log;
    AvCharActions& q = m_view->m_actions;
    q.AddTrigger(100.0f, 6, 0, 0);  // a hit that will not come in time
    q.Queue(22);
    q.Queue(5);
    q.RunActions();
    TakeLog();
    struct Frame {
        float seconds;
        bool ran;
    } frames[] = {{1.0f, false}, {4.0f, false}, {1.0f, false}, {0.01f, true}};
    // The steps add up to 1, 5, 6 and 6.01 s. At exactly 6 s the queue still waits, so the limit
    // has to be passed, not just reached. The "combat off" in the final log is the stance's end at
    // 4 s, which falls into the wait.
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.seconds);
        TriggerStep(f.seconds);
        q.RunActions();
        EXPECT_EQ(LogCapture::Has("2:ActionChar queue congestion"), f.ran);
        EXPECT_EQ(q.QueueCount(), f.ran ? 0u : 1u);
    }
    // Past the wait the queue catches up: the pending hit is fired early.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"combat off", "complete 22 on 6", "clear skill", "run 5"}));
    EXPECT_FALSE(q.SidelineHead());
}

// The "combat off" comes before the stance's four seconds are over, because the first attack's
// remaining triggers are fired early, the stance's end among them. The second 22 then parks on the
// new attack's hit and is what the sideline still holds.
TEST_F(CharActionTest, OldActionsCatchUpInOneFrame) {
    AvCharActions& q = m_view->m_actions;
    q.Queue(3);
    q.Queue(22);
    q.Queue(3);
    q.Queue(22);
    TriggerStep(2.5f);  // the view was not updated meanwhile
    // Each pass fires the triggers it starts with: the first attack's hit
    // lets its completion go before the second attack runs; the second
    // attack's own triggers wait for their time.
    q.RunActions();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"run 3", "combat on", "fired 8 0", "complete 22 on 6",
                                                   "fired 7 42", "combat off", "run 3", "combat on"}));
    EXPECT_EQ(q.QueueCount(), 0u);
    EXPECT_EQ(q.SidelineHead()->code, 22u);
}

TEST_F(CharActionTest, AFlushRunsEverythingAndLeavesNothing) {
    AvCharActions& q = m_view->m_actions;
    q.Queue(3);
    q.Queue(0);
    q.Queue(18);
    q.Queue(5);
    // The callback takes its place behind the four actions in the global order and gets 7 as its
    // argument.
    WorldQueueCallback([](uintptr_t p) { s_callbacks.push_back("after " + std::to_string(p)); }, 7);
    q.AddTrigger(50.0f, 9, 0, 0);   // a fidget: discarded
    q.AddTrigger(50.0f, 10, 1, 0);  // a footstep: discarded
    // It is added before the drain performs the attack, so it is older than the attack's own
    // triggers and fires ahead of them.
    q.AddTrigger(50.0f, 13, 0, 0);  // the hit flash's end: fired
    EXPECT_EQ(q.m_animFlags & 0x80, 0x80u);
    // Removing the agent flushes its view, so m_view and q are not touched from here on; the
    // checks below read state kept outside the view.
    ManagerRemoveAgent(5);
    // Triggers fire or go by the flush column, in the order they were made;
    // the callback runs once the emote queued before it is done.
    // Code 0 waits on the attack's preparation, which hands it to the hit.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"run 3", "combat on", "fired 13 0", "fired 8 0",
                                                   "complete 0 on 6", "fired 7 42", "complete 18 on 7",
                                                   "clear skill", "combat off", "run 5"}));
    EXPECT_EQ(s_callbacks, (std::vector<std::string>{"after 7"}));
    EXPECT_TRUE(GlobalCodes().empty());
}

TEST_F(CharActionTest, ADrainThatNeverEndsStopsWithoutAnAssertion) {
    LogCapture log;
    m_view->m_endless = true;
    m_view->m_actions.Queue(9);
    m_view->Flush();
    EXPECT_FALSE(m_view->m_actions.QueueHead());
    EXPECT_TRUE(m_view->m_actions.Triggers().empty());
    // Each performed 9 queues exactly one more, so a single action is left when the drain gives
    // up, however many it has run.
    EXPECT_EQ(LogCapture::Count("2:ActionChar drain: agent 5 finishes 1 actions unshown"), 1);
    EXPECT_TRUE(GlobalCodes().empty());
}

TEST_F(CharActionTest, ProjectileWaitsLeaveTheGlobalOrder) {
    AvCharActions& q = m_view->m_actions;
    // The first word is what CompleteImpact compares: 78 leaves the action parked, 77 completes
    // it.
    const uint32_t key[2] = {77, 0};
    q.Queue(12, key, 2);
    WorldQueueCallback([](uintptr_t) { s_callbacks.push_back("ran"); }, 0);
    // The callback still has code 12 before it in the global list. RunActions parks that action
    // and takes it out of the list, which lets the callback go.
    EXPECT_TRUE(s_callbacks.empty());
    q.RunActions();
    EXPECT_EQ(s_callbacks, (std::vector<std::string>{"ran"})) << "nothing before it is left in the list";
    // This kind of parking does not set the waiting bit, so 5 runs while 12 is still parked. It
    // does not start the combat stance either, as the next log shows.
    EXPECT_FALSE(q.m_animFlags & AV_ANIM_WAITING);
    q.Queue(5);
    q.RunActions();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"run 5"}));
    q.CompleteImpact(78);
    EXPECT_TRUE(q.SidelineHead());
    q.CompleteImpact(77);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"complete 12 on 14"}));
    EXPECT_FALSE(q.SidelineHead());
    EXPECT_TRUE(q.Triggers().empty());
}

TEST_F(CharActionTest, IdleFidgetsWaitByKindOfCharacter) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    AvCharActions& q = m_view->m_actions;
    struct Case {
        bool player;
        uint32_t defFlags;
        double low, high;
    } cases[] = {{true, 0x200, 5, 20}, {false, 0x200, 60, 400}, {false, 0x1, 5, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.player << " " << c.defFlags);
        double lowest = 1e9, highest = 0;
        // With even draws, the chance that 400 of them all miss the lowest twentieth of the range
        // is 0.95 to the power of 400, about 1e-9. For 60 to 400 s the lowest wait must be under
        // 77 s and the highest over 383 s.
        for (int i = 0; i < 400; ++i) {
            q.ScheduleFidget(c.player, c.defFlags, false);
            ASSERT_EQ(q.Triggers().size(), 1u) << "the pending one is replaced";
            double wait = q.Triggers()[0]->GetDueTime() - TriggerGetClock();
            lowest = std::min(lowest, wait);
            highest = std::max(highest, wait);
        }
        EXPECT_GE(lowest, c.low);
        EXPECT_LT(lowest, c.low + (c.high - c.low) * 0.05);
        EXPECT_LE(highest, c.high);
        EXPECT_GT(highest, c.high - (c.high - c.low) * 0.05);
    }
    q.ScheduleFidget(false, 0, true);
    EXPECT_TRUE(q.Triggers().empty()) << "none while a cinematic runs";
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

TEST_F(CharActionTest, EndingAnActivityDiscardsItsUnusedTriggers) {
    AvCharActions& q = m_view->m_actions;
    // Types 4 and 5 own the bits 0x100 and 0x200, hence the mask 0x300 below. Code 2 removes one
    // trigger each of types 2, 4, 6, 7, 8 and 18.
    for (uint32_t type : {2u, 4u, 6u, 7u, 8u, 18u, 5u, 9u})
        q.AddTrigger(10.0f, type, 0, 0);
    q.AddTrigger(10.0f, 4, 0, 0);
    EXPECT_EQ(q.m_animFlags & 0x300, 0x300u);
    q.Queue(2);
    q.RunActions();
    std::vector<uint32_t> left;
    for (AvTrigger* t : q.Triggers())
        left.push_back(t->m_type);
    EXPECT_EQ(left, (std::vector<uint32_t>{5, 9, 4})) << "one of each, the second type 4 kept";
    EXPECT_EQ(q.m_animFlags & 0x300, 0x300u);
    q.Queue(23);
    q.RunActions();
    left.clear();
    for (AvTrigger* t : q.Triggers())
        left.push_back(t->m_type);
    EXPECT_EQ(left, (std::vector<uint32_t>{9, 4}));
    // Code 23 took the last type 5 trigger and with it the bit 0x200. The bit 0x100 stays as long
    // as one trigger of type 4 is pending.
    EXPECT_EQ(q.m_animFlags & 0x300, 0x100u);
    // Skill time: set by 24, reset by 2.
    float time = 1.5f;
    uint32_t bits;
    // An action's arguments are 32-bit words, so the float travels as its bit pattern. A plain
    // conversion would turn 1.5 into 1.
    std::memcpy(&bits, &time, 4);
    q.Queue(24, &bits, 1);
    q.RunActions();
    EXPECT_EQ(AvCharGetNextSkillTime(), 1.5f);
    q.Queue(2);
    q.RunActions();
    EXPECT_EQ(AvCharGetNextSkillTime(), std::numeric_limits<float>::infinity());
    // Code 4 is refused by an assertion as soon as it is queued. The statement runs in a child
    // process, so this queue is not changed.
    EXPECT_DEATH(q.Queue(4), "action->code");
}

}  // namespace
