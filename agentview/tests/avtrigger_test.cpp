/*
 * Tests the trigger queue: when triggers fire, in what order, and what becomes of those made,
 * released or fired early. Callbacks and the recording view append to one shared vector, s_fired,
 * and the tests read the order of events from it after stepping the clock. s_list plays the part
 * of an owner's list, which a trigger must leave once fired or released. The fixture resets the
 * clock and starts the view manager before each test, and afterwards checks that no trigger
 * survives the shutdown.
 */
#include "agentview/avtrigger.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "agentview/avmanager.h"

namespace {

using IAgentView::CTriggerList;

std::vector<uintptr_t> s_fired;
CTriggerList s_list;

void Record(AvTrigger* t) {
    s_fired.push_back(t->m_value);
}

// Value 100 makes a trigger due at once and one due later; value 200
// releases the trigger kept in s_pending.
AvTrigger* s_pending = nullptr;
void Chain(AvTrigger* t) {
    s_fired.push_back(t->m_value);
    if (t->m_value == 100) {
        // Made while a step is running: 101 has no delay and still fires in that step, whereas 102
        // waits until 0.3 + 0.5 = 0.8 s.
        TriggerCreateWithCallback(1, 0, 101, nullptr, Chain);
        TriggerCreateWithCallback(1, 0.5f, 102, nullptr, Chain);
    } else if (t->m_value == 200 && s_pending) {
        TriggerRelease(s_pending);
        // Clearing the pointer keeps a later trigger of value 200 from releasing the same one
        // twice.
        s_pending = nullptr;
    }
}

class RecordingView : public AvView {
public:
    // The base is built for agent 0 and the id set afterwards, so no real agent with this id has
    // to exist.
    explicit RecordingView(AgentId agent) : AvView(0, 0) { m_agent = agent; }
    // The offset of 1000 tells view events from callback values in the same vector: type 6 appears
    // as 1006.
    void OnTrigger(AvTrigger* t) override { s_fired.push_back(1000 + t->m_type); }
};

class AvTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fired.clear();
        s_list.clear();
        TriggerClockReset();
        ManagerStartup();
    }
    void TearDown() override {
        TriggerShutdown();
        EXPECT_EQ(TriggerCount(), 0u);
        ManagerShutdown();
    }
};

TEST_F(AvTriggerTest, FireInDueOrderAndEqualTimesInTheOrderMade) {
    struct Made {
        float delay;
        uintptr_t value;
    } made[] = {{0.3f, 3}, {0.1f, 1}, {0.2f, 2}, {0.1f, 11}, {0, 0}};
    for (const Made& m : made)
        TriggerCreateWithCallback(5, m.delay, m.value, nullptr, Record, &s_list);
    EXPECT_EQ(s_list.size(), 5u);
    // The clock stands at 0.15, past the triggers due at 0 and 0.1. Of the two due at 0.1, value 1
    // comes before 11 because it was made first.
    TriggerStep(0.15f);
    EXPECT_EQ(s_fired, (std::vector<uintptr_t>{0, 1, 11}));
    EXPECT_EQ(s_list.size(), 2u) << "fired triggers leave their owner's list";
    TriggerStep(0.05f);
    EXPECT_EQ(s_fired.size(), 4u) << "due at 0.2 fires at 0.2";
    TriggerStep(1);
    EXPECT_EQ(s_fired, (std::vector<uintptr_t>{0, 1, 11, 2, 3}));
    EXPECT_TRUE(s_list.empty());
    EXPECT_NEAR(TriggerGetClock(), 1.2, 1e-6);
}

TEST_F(AvTriggerTest, TriggersMadeOrReleasedDuringAStep) {
    TriggerCreateWithCallback(1, 0.1f, 100, nullptr, Chain);
    TriggerCreateWithCallback(1, 0.2f, 200, nullptr, Chain);
    s_pending = TriggerCreateWithCallback(1, 0.25f, 300, nullptr, Chain, &s_list);
    TriggerStep(0.3f);
    // 101 is due at the clock (0.3), after 200.
    EXPECT_EQ(s_fired, (std::vector<uintptr_t>{100, 200, 101})) << "made due at once, fired in the step; 300 released";
    EXPECT_TRUE(s_list.empty());
    EXPECT_EQ(TriggerCount(), 1u);
    TriggerStep(0.5f);
    EXPECT_EQ(s_fired.back(), 102u);
}

TEST_F(AvTriggerTest, AgentTriggersReachTheirViewOrNothing) {
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<RecordingView>(7)));
    TriggerCreateForAgent(TRIGGER_TYPE_SEQUENCE_CHANGE, 0.1f, 0, nullptr, 7);
    TriggerCreateForAgent(4, 0.1f, 0, nullptr, 8);  // no view for agent 8
    AvTrigger* later = TriggerCreateForAgent(6, 0.5f, 0, nullptr, 7, &s_list);
    TriggerStep(0.2f);
    EXPECT_EQ(s_fired, (std::vector<uintptr_t>{1000 + TRIGGER_TYPE_SEQUENCE_CHANGE}));
    EXPECT_EQ(TriggerCount(), 1u) << "the viewless one is freed";

    // At clock 0.2 this fires a trigger due at 0.5, and takes it off the list and out of the count
    // just as a timed firing does.
    TriggerFireNow(later);
    EXPECT_EQ(s_fired.back(), 1006u);
    EXPECT_TRUE(s_list.empty());
    EXPECT_EQ(TriggerCount(), 0u);

    AvTrigger* dropped = TriggerCreateForAgent(6, 0.1f, 0, nullptr, 7, &s_list);
    TriggerRelease(dropped);
    EXPECT_TRUE(s_list.empty());
    ManagerRemoveAgent(7);
    TriggerCreateForAgent(6, 0.1f, 0, nullptr, 7);
    TriggerStep(1);
    EXPECT_EQ(s_fired.size(), 2u) << "released before it was due; the view gone before the other";
}

TEST_F(AvTriggerTest, ANotANumberDelayHoldsNothingBack) {
    // Comparisons with NaN are false, which could upset a queue ordered by time. The trigger is
    // expected in the very first step, ahead of the one due at 0.1.
    TriggerCreateWithCallback(1, std::numeric_limits<float>::quiet_NaN(), 7, nullptr, Record);
    TriggerCreateWithCallback(1, 0.1f, 8, nullptr, Record);
    TriggerStep(0.2f);
    EXPECT_EQ(s_fired, (std::vector<uintptr_t>{7, 8}));
    EXPECT_EQ(TriggerCount(), 0u);
}

}  // namespace
