#include "agentview/avquery.h"

#include "agentview/avmanager.h"
#include "base/rtl/rtlassert.h"
#include "engine/agent/agent.h"

uint32_t AvValidate(uint32_t agent) {
    return ManagerFindAgent(agent) && AgentIsValid(agent) ? 1 : 0;
}

void AvGetPosition(uint32_t agent, float position[3]) {
    const AvView* view = ManagerFindAgent(agent);
    ASSERTMSG(view, "ptr");
    position[0] = view->m_position.x;
    position[1] = view->m_position.y;
    position[2] = view->m_position.z;
}

float AvGetHeight(uint32_t agent) {
    const AvView* view = ManagerFindAgent(agent);
    ASSERTMSG(view, "ptr");
    return view->m_size[1][1];
}

void AvGetDirection(float out[2], uint32_t agent) {
    const AvView* view = ManagerFindAgent(agent);
    ASSERTMSG(view, "ptr");
    out[0] = view->m_facing[0];
    out[1] = view->m_facing[1];
}
