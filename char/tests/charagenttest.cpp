/*
 * Drives character agents the way a server would: each helper builds a numbered record, and its
 * Send passes the bytes straight to the matching receive handler, with no socket between. Tick
 * moves server time and the agent simulation on together. What the client sends back lands in the
 * loopback, where Reports decodes it. SetUp must have installed the factory and the connection
 * before an agent is created.
 */
#include "char/tests/charagenttest.h"

#include "engine/frame/frapi.h"
#include "mission/cli/mscliint.h"

void CharAgentTest::SetUp() {
    CharCliTest::SetUp();
    AgentSetDefFactory(TQ_AGENTDEF_CHAR, CharBaseCreate);
    m_mission = MissionCliGetContext();
    m_mission->map = MISSION_MAP_GAME;
    m_loop = std::make_unique<GameLoopback>();
    CharMsgSetConnection(m_loop->Conn());
    m_agentUi = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
        0x10000007, 0x10000008, 0x10000013, 0x10000021, 0x10000022, 0x1000004f});
}

void CharAgentTest::TearDown() {
    // Agents go first, while the connection and the base context still exist; the count then
    // proves that each one left the character list.
    AgentRemoveAll(1);
    EXPECT_EQ(Ctx()->charList.Count(), 0u);
    m_agentUi.reset();
    // Unhook the connection before the loopback that owns it is destroyed, or a dangling pointer
    // would stay behind.
    CharMsgSetConnection(nullptr);
    m_loop.reset();
    CharCliTest::TearDown();
}

void CharAgentTest::Create(uint32_t agent, uint32_t classId, float x, float y, uint32_t team, float headingX,
                           float headingY) {
    AgentRec r(32);
    // Field order and count matter: Send compares the record's size with the one registered for
    // message 32.
    r.U(agent).U(classId).U(TQ_AGENTDEF_CHAR).U(AGENT_FLAG_SOLID).F(x).F(y).U(0).F(headingX).F(headingY).U(1);
    r.F(100).F(1).F(10).U(team).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
    r.Send();
}

void CharAgentTest::Destroy(uint32_t agent) {
    AgentRec(33).U(agent).Send();
}

void CharAgentTest::ServerNotify(uint32_t agent, uint32_t value) {
    AgentRec(34).U(agent).U(value).Send();
}

void CharAgentTest::SetTeam(uint32_t agent, uint32_t team) {
    AgentRec(47).U(agent).U(team).Send();
}

void CharAgentTest::Tick(uint32_t ms) {
    // The server's clock arrives in frame-sized slices: a whole tick ahead of
    // the predicted world would read as lag and speed the prediction up.
    while (ms) {
        // Tick(120) runs slices of 50, 50 and 20; Tick(0) does nothing.
        const uint32_t slice = ms < TICK_SLICE_MS ? ms : TICK_SLICE_MS;
        AgentRec(30).U(slice).Send();
        AgentStep(slice);
        ms -= slice;
    }
}

AgentPoint CharAgentTest::Pos(uint32_t agent) {
    AgentPoint p;
    AgentGetPosition(&p, agent);
    return p;
}

float CharAgentTest::Angle(uint32_t agent) {
    float d[2];
    AgentGetDirection(d, agent);
    return std::atan2(d[1], d[0]);
}

CharBase* CharAgentTest::MakeControlled() {
    Ctx()->controlledPlayerId = 5;
    Ctx()->playerTeamToken = TOKEN;
    // The class carries player number 5, matching controlledPlayerId set above, before the agent
    // exists.
    Create(10, CHAR_CLASS_PLAYER_BASE + 5, 1000, 1000);
    CharBase* c = Char(10);
    EXPECT_NE(c, nullptr);
    if (c)
        c->SetAutoFace(1);
    return c;
}

std::vector<FacingReport> CharAgentTest::Reports() {
    const Bytes wire = m_loop->Sent();
    std::vector<FacingReport> out;
    const ExpectedDef* def = FindSendDef(62);
    EXPECT_NE(def, nullptr);
    size_t offset = 0;
    while (def && offset < wire.size()) {
        Decoded decoded;
        if (!DecodeMessage(wire, offset, *def, &decoded)) {
            ADD_FAILURE() << "not a facing report at " << offset;
            // Without a decoded length the next message can't be found, so stop here.
            break;
        }
        EXPECT_EQ(decoded.values.size(), 2u);
        FacingReport r;
        // The decoded words hold raw float bits, so copy them; a cast would convert the integer.
        memcpy(&r.angle, &decoded.values[0], 4);
        memcpy(&r.scale, &decoded.values[1], 4);
        out.push_back(r);
        offset += decoded.bytes;
    }
    return out;
}
