/*
 * Answers questions about an agent by looking up its view in the manager on each call and reading
 * the view's fields; nothing is cached here. The getters and AvSetOpacity assert that the view
 * exists, while AvValidate, AvGetType and AvTestFilter accept an agent without one.
 */
#include "agentview/avquery.h"

#include "agentview/avmanager.h"
#include "base/rtl/rtlassert.h"
#include "engine/agent/agent.h"

uint32_t AvValidate(uint32_t agent) {
    // Both have to hold, since a view can be found for an agent that the engine no longer counts
    // as valid.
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

void AvGetVelocity(float out[3], uint32_t agent) {
    AvView* view = ManagerFindAgent(agent);
    ASSERTMSG(view, "ptr");
    Coord3f motion;
    view->GetMotion(&motion);
    out[0] = motion.x;
    out[1] = motion.y;
    out[2] = motion.z;
}

void AvSetOpacity(uint32_t agent, uint8_t opacity) {
    AvView* view = ManagerFindAgent(agent);
    ASSERTMSG(view, "ptr");
    view->m_opacity = opacity;
}

uint32_t AvGetType(uint32_t agent) {
    const AvView* view = ManagerFindAgent(agent);
    return view ? view->m_type : 0;
}

bool AvTestFilter(uint32_t agent, uint32_t mask) {
    AvView* view = ManagerFindAgent(agent);
    // MatchesFilter also reports a preference, which is of no use to a yes or no answer and is
    // dropped.
    float preference;
    return view && view->MatchesFilter(mask, &preference) != 0;
}
