#include "char/chartimer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "engine/agent/agent.h"

namespace {

struct Probe : AgentTimer {
    void OnTimer() override {}
};

// The timers go into the agents' synchronised world of a context of their own.
struct CharTimerArmTest : testing::Test {
    PropContext* context = nullptr;
    Probe timer;
    void SetUp() override {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    void TearDown() override {
        AgentTimerRemove(&timer);
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

TEST_F(CharTimerArmTest, QueuesAtTheEarliestPendingTime) {
    // The server's clock just before the wrap, so that every time below
    // lies ahead of it (a time it has passed is due at once).
    const uint32_t reset[2] = {AGENT_MSG_FIRST_SERVER + 1, 0xFFFFFF00u};
    AgentMsgGetRecvRows()[1].dispatch(reset, nullptr);
    const struct {
        uint32_t mask;
        uint32_t times[3];
        uint32_t target;
    } cases[] = {
        {0x7, {300, 100, 200}, 100},
        {0x5, {300, 100, 200}, 200},                // bit 1 not pending
        {0x4, {300, 100, 200}, 200},
        {0x3, {0x00000010u, 0xFFFFFFF0u, 0}, 0xFFFFFFF0u},  // earlier across the wrap
    };
    for (const auto& c : cases) {
        CharTimerArm(&timer, c.mask, 3, c.times);
        ASSERT_TRUE(timer.IsLinked());
        EXPECT_EQ(timer.m_targetMs, c.target) << c.mask;
    }
}

TEST_F(CharTimerArmTest, MaskBitsRepeatEveryThirtyTwoTimes) {
    uint32_t times[40];
    for (uint32_t i = 0; i < 40; ++i)
        times[i] = 1000 - i;
    // Bit 1 marks times 1 and 33.
    CharTimerArm(&timer, 0x2, 40, times);
    EXPECT_EQ(timer.m_targetMs, 1000u - 33);
}

TEST_F(CharTimerArmTest, NothingPendingTakesTheTimerOffItsQueue) {
    const uint32_t times[2] = {50, 60};
    CharTimerArm(&timer, 0x0, 2, times);  // not queued: nothing to take off
    EXPECT_FALSE(timer.IsLinked());
    CharTimerArm(&timer, 0x1, 2, times);
    EXPECT_TRUE(timer.IsLinked());
    CharTimerArm(&timer, 0x0, 2, times);
    EXPECT_FALSE(timer.IsLinked());
    // Bits past the times name nothing.
    CharTimerArm(&timer, 0x1, 2, times);
    CharTimerArm(&timer, 0x4, 2, times);
    EXPECT_FALSE(timer.IsLinked());
}

TEST_F(CharTimerArmTest, PendingTimesFollowTheQueuedTarget) {
    const struct {
        uint32_t queued, mask;
        uint32_t shift;
        uint32_t after[2];
    } cases[] = {
        {100, 0x3, 0, {100, 150}},                        // where it was armed
        {101, 0x3, 1, {101, 151}},                        // deferred a millisecond
        {20, 0x3, (uint32_t)-80, {20, 70}},               // the clock set back
        {5000, 0x2, 4900, {100, 5050}},                   // only pending times move
        {0x10, 0x3, 0x10 - 100u, {0x10, 0x10 + 50}},      // across the wrap
    };
    for (const auto& c : cases) {
        uint32_t times[2] = {100, 150};
        uint32_t armed = 100;
        AgentTimerSchedule(&timer, c.queued);
        EXPECT_EQ(CharTimerFollowQueue(&timer, &armed, c.mask, 2, times), c.shift) << c.queued;
        EXPECT_EQ(times[0], c.after[0]) << c.queued;
        EXPECT_EQ(times[1], c.after[1]) << c.queued;
        EXPECT_EQ(armed, c.queued);
        EXPECT_EQ(CharTimerFollowQueue(&timer, &armed, c.mask, 2, times), 0u) << "followed once";
    }
    // A timer that is not queued has no target to follow.
    AgentTimerRemove(&timer);
    uint32_t times[2] = {100, 150};
    uint32_t armed = 7;
    EXPECT_EQ(CharTimerFollowQueue(&timer, &armed, 0x3, 2, times), 0u);
    EXPECT_EQ(times[0], 100u);
    EXPECT_EQ(armed, 7u);
}

TEST(CharContext, ContextsMadeAfterTheRegistrationHoldOne) {
    CharContextRegister();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    void* held = context->slots[PROP_SLOT_CHAR];
    ASSERT_NE(held, nullptr);
    const auto* chars = static_cast<const CharCliContext*>(held);
    EXPECT_TRUE(std::isinf(chars->heroFlagPoint.x) && std::isinf(chars->heroFlagPoint.y));
    EXPECT_TRUE(std::isinf(chars->lastReportedPos.x) && std::isinf(chars->lastReportedPos.y));
    EXPECT_EQ(chars->controlledPlayerId, 0u);
    // Under AddressSanitizer a destroyer that leaked the context fails here.
    PropContextDestroy(context);
    PropRegister(PROP_SLOT_CHAR, nullptr);
    PropRegisterDestroy(PROP_SLOT_CHAR, nullptr);
}

}  // namespace
