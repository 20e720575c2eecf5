/*
 * Tests a store of objects found by id, each a row of AV_OBJECT_FIELDS numbers, and the separate
 * check of a point event's position and agent. The store outlives a single test, so the fixture
 * empties it after each one. Refusals are checked by their log lines as well as by results.
 */
#include "agentview/avobject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tests/support/testlog.h"

namespace {

class ObjectTest : public ::testing::Test {
protected:
    // The first test has already shut the store down itself, so shutdown must bear a second call.
    void TearDown() override { AvObjectShutdown(); }
    static void Add(uint32_t id, uint32_t first) {
        uint32_t fields[AV_OBJECT_FIELDS];
        // Distinct values show up a misplaced field: with first 20, field 17 holds 37. Field 0 is
        // then overwritten by the id.
        for (uint32_t i = 0; i < AV_OBJECT_FIELDS; ++i)
            fields[i] = first + i;
        fields[0] = id;
        AvObjectAdd(fields);
    }
};

TEST_F(ObjectTest, HeldByIdUntilRemovedOrShutDown) {
    Add(0, 10);
    Add(255, 20);
    ASSERT_EQ(AvObjectCount(), 2u);
    ASSERT_TRUE(AvObjectGet(255));
    EXPECT_EQ((*AvObjectGet(255))[0], 255u);
    EXPECT_EQ((*AvObjectGet(255))[17], 37u);
    Add(255, 40);
    EXPECT_EQ(AvObjectCount(), 2u) << "the same id takes the new values";
    EXPECT_EQ((*AvObjectGet(255))[1], 41u);
    AvObjectRemove(0);
    EXPECT_EQ(AvObjectGet(0), nullptr);
    EXPECT_EQ(AvObjectCount(), 1u);
    AvObjectShutdown();
    EXPECT_EQ(AvObjectGet(255), nullptr);
    EXPECT_EQ(AvObjectCount(), 0u);
}

TEST_F(ObjectTest, IdsItCannotHoldAreLoggedAndRefused) {
    LogCapture log;
    // AV_OBJECTS is 256, one past the highest id, 255.
    Add(AV_OBJECTS, 1);
    Add(0xFFFFFFFF, 1);
    EXPECT_TRUE(LogCapture::Has("2:Agent view: object 256 refused"));
    EXPECT_TRUE(LogCapture::Has("2:Agent view: object 4294967295 refused"));
    EXPECT_EQ(AvObjectCount(), 0u);
    EXPECT_EQ(AvObjectGet(AV_OBJECTS), nullptr);
    // Id 7 is in range but was never added; it gets the same message as an id out of range.
    AvObjectRemove(7);
    AvObjectRemove(0xFFFFFFFF);
    EXPECT_TRUE(LogCapture::Has("1:Agent view: object 7 to remove is not held"));
    EXPECT_TRUE(LogCapture::Has("1:Agent view: object 4294967295 to remove is not held"));
    EXPECT_EQ(AvObjectCount(), 0u);
}

TEST_F(ObjectTest, APointEventsPlaceAndAgentAreChecked) {
    struct Case {
        AgentPoint point;
        uint32_t agent;
        const char* logged;  // null: taken
    };
    // Each refused case breaks one condition alone: x, y, then the agent.
    const Case cases[] = {
        {{7.5f, 8, 1, 0}, 42, nullptr},
        {{NAN, 8, 0, 0}, 42, "2:Agent view: point event (nan, 8.000000) of agent 42 refused"},
        {{7, -INFINITY, 0, 0}, 42, "2:Agent view: point event (7.000000, -inf) of agent 42 refused"},
        {{7, 8, 0, 0}, 0x10000, "2:Agent view: point event (7.000000, 8.000000) of agent 65536 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged ? c.logged : "taken");
        LogCapture log;
        EXPECT_EQ(AvPointEventValid(c.point, c.agent), c.logged == nullptr);
        EXPECT_EQ(s_logged.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(LogCapture::Has(c.logged));
        }
    }
}

}  // namespace
