// A property context with an agent context, a world rectangle, a factory
// that records every notification, and message builders that write the
// records the message layer hands the handlers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "tests/support/testrecord.h"

inline std::vector<AgentNotification> s_notes;

inline void TestNotify(const AgentNotification* n) {
    s_notes.push_back(*n);
}

inline void TestFactory(AgentId agent, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*,
                        uint32_t*) {
    *func = TestNotify;
    *param = 1000 + agent;
}

// A record as the message layer decodes it: 32-bit slots.
class Rec : public TestRecordOf<Rec> {
public:
    using TestRecordOf::TestRecordOf;
    int Send() const {
        const uint32_t id = ByteLoadU32(m_bytes.data());
        const AgentMsgRow& row = AgentMsgGetRecvRows()[id - AGENT_MSG_FIRST_SERVER];
        EXPECT_EQ(m_bytes.size(), AgentMsgRecordBytes(id));
        return row.dispatch(m_bytes.data(), nullptr);
    }
};

struct CreateArgs {
    uint32_t agent = 1;
    uint32_t def = 1;
    uint32_t flags = AGENT_FLAG_SOLID;
    float x = 1000, y = 1000;
    float maxSpeed = 100, moveSpeed = 1;
    float bounding = 10, teamRadius = 5;
    uint32_t team = 0;
    uint32_t facing = 1;
};

inline Rec CreateMsg(const CreateArgs& c) {
    Rec r(32);
    r.U(c.agent).U(7).U(c.def).U(c.flags).F(c.x).F(c.y).U(0).F(1).F(0).U(c.facing).F(c.maxSpeed).F(c.moveSpeed);
    r.F(c.bounding).U(c.team).F(c.teamRadius).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
    return r;
}

inline Rec MoveMsg(uint32_t agent, float x, float y, uint32_t targetAgent = 0) {
    Rec r(targetAgent ? 42 : 41);
    r.U(agent).F(x).F(y).U(0).U(0);
    if (targetAgent)
        r.U(targetAgent);
    return r;
}

inline Rec TimeMsg(uint32_t ms) {
    return Rec(30).U(ms);
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_notes.clear();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // A default map around the agents' whole world, walkable over it
        // (the obstacle grid covers the map's rectangle).
        const float dims[2] = {12 * 3072, 12 * 3072};
        MapLoadDefaultSized(dims);
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapInstall();
        const float rect[4] = {0, 0, 16384, 16384};
        ASSERT_TRUE(AgentSetWorldDims(rect));
        for (uint32_t def = 1; def <= 5; ++def)
            AgentSetDefFactory(def, TestFactory);
    }
    void TearDown() override {
        AgentRemoveAll(1);
        MapUnload();
        PathTestMapReset();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    static AgentContext* Ctx() { return AgentContextGet(); }
    static uint32_t Time(uint32_t world) { return Ctx()->worlds[world].timerQueue.m_time; }
    static AgentPoint Pos(uint32_t world, AgentId a) {
        CAgent* agent = AgentFind(world, a);
        return agent->GetPointAt(agent->Now());
    }
    static int Count(uint32_t kind) {
        int n = 0;
        for (const AgentNotification& note : s_notes)
            n += note.kind == kind;
        return n;
    }
    // Server time and a frame of the same length.
    static void Tick(uint32_t ms) {
        TimeMsg(ms).Send();
        AgentStep(ms);
    }

    PropContext* m_context = nullptr;
};
