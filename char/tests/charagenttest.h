// The character client's test context with the character agents' own
// factory, the mission on a chosen map, a broadcast recorder of the agents'
// UI messages and a connection whose facing reports are decoded; agents
// come and go by the agent messages of the server, and time passes on the
// test clock.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charmsgint.h"
#include "char/tests/charclitest.h"
#include "char/tests/charmsgtest.h"
#include "engine/agent/agent.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "mission/cli/mscliint.h"
#include "tests/support/testbroadcast.h"
#include "tests/support/testlog.h"
#include "tests/support/testrecord.h"

// A record as the message layer hands it to the agent handlers.
class AgentRec : public TestRecordOf<AgentRec> {
public:
    using TestRecordOf::TestRecordOf;
    int Send() const {
        const uint32_t id = ByteLoadU32(m_bytes.data());
        EXPECT_EQ(m_bytes.size(), AgentMsgRecordBytes(id));
        return AgentMsgGetRecvRows()[id - AGENT_MSG_FIRST_SERVER].dispatch(m_bytes.data(), nullptr);
    }
};

struct FacingReport {
    float angle;
    float scale;
};

class CharAgentTest : public CharCliTest {
protected:
    static constexpr uint32_t TOKEN = 0x7465616d;

    void SetUp() override;
    void TearDown() override;

    // Agent messages 32, 33, 34 and 47.
    static void Create(uint32_t agent, uint32_t classId, float x, float y, uint32_t team = TOKEN,
                       float headingX = 1, float headingY = 0);
    static void Destroy(uint32_t agent);
    static void ServerNotify(uint32_t agent, uint32_t value);
    static void SetTeam(uint32_t agent, uint32_t team);
    // Server time and a frame of the same length.
    static constexpr uint32_t TICK_SLICE_MS = 50;
    static void Tick(uint32_t ms);
    static AgentPoint Pos(uint32_t agent);
    static CharBase* Char(uint32_t agent) { return CharBaseFind(agent); }
    static float Angle(uint32_t agent);
    // The controlled player 5 on agent 10 at (1000, 1000), facing +x, with
    // auto-face on.
    CharBase* MakeControlled();
    // Facing reports sent since the last call.
    std::vector<FacingReport> Reports();

    MissionCliContext* m_mission = nullptr;
    std::unique_ptr<BroadcastRecorder> m_agentUi;
    // Made after the base has registered its rows.
    std::unique_ptr<GameLoopback> m_loop;
};
