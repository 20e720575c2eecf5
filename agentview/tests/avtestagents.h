// Agents the views' tests make through the server's own messages.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/rtl/byteio.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "tests/support/testrecord.h"

// A server record handed straight to the agents' receive rows.
class AvTestRecord : public TestRecordOf<AvTestRecord> {
public:
    using TestRecordOf::TestRecordOf;
    void Send() const {
        const uint32_t id = ByteLoadU32(m_bytes.data());
        AgentMsgGetRecvRows()[id - AGENT_MSG_FIRST_SERVER].dispatch(m_bytes.data(), nullptr);
    }
};

inline void AvTestNoNotify(const AgentNotification*) {}

// The definition factory of agents that want no notifications.
inline void AvTestFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = AvTestNoNotify;
    *param = 0;
}

// The server's agent creation (message 32): a solid agent of definition 1
// standing at (x, y).
inline void AvTestCreateAgent(AgentId agent, float x, float y) {
    AvTestRecord r(32);
    r.U(agent).U(7).U(1).U(AGENT_FLAG_SOLID).F(x).F(y).U(0).F(1).F(0).U(1).F(100).F(1);
    r.F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
    r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
    r.Send();
}

// The world the views' agents stand in: the empty map, walkable over the
// whole square of 16384, its agents of definition 1 wanting no notifications.
[[nodiscard]] inline bool AvTestOpenWorld() {
    if (!MapLoad(u"(null)", nullptr, nullptr))
        return false;
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapInstall();
    const float rect[4] = {0, 0, 16384, 16384};
    if (!AgentSetWorldDims(rect))
        return false;
    AgentSetDefFactory(1, AvTestFactory);
    return true;
}
