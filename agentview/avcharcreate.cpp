#include "agentview/avcharcreate.h"

#include "agentview/avchardata.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "base/rtl/log.h"

namespace {

constexpr uint32_t MSG_CHAR_CREATED = 0x10000007;
constexpr uint32_t MSG_CHAR_DESTROYED = 0x10000008;

AvCharViewMaker s_maker;

}  // namespace

void AvCharSetViewMaker(AvCharViewMaker maker) {
    s_maker = maker;
}

void AvCharCreate(uint32_t agent, uint32_t definition, uint32_t player) {
    if (!agent || agent >= AGENT_MAX_ID || !AgentIsValid(agent)) {
        LogMsg(LOG_WARNING, "Agent view: a character of agent %u refused (definition %08x)", agent, definition);
        return;
    }
    // A second creation of a shown agent replaces its view: the server
    // created the agent again.
    if (ManagerFindAgent(agent))
        ManagerRemoveAgent(agent);
    CharDataGet(agent);
    std::unique_ptr<AvView> view = s_maker ? s_maker(agent, definition, player) : nullptr;
    const bool shown = view && ManagerAddAgent(std::move(view));
    LogMsg(LOG_NOTE, "Agent view: character %u created (definition %08x, player %u), %s", agent, definition, player,
           shown ? "shown" : "known by its data");
    if (shown)
        SelectOnCharCreated(agent);
    AvBroadcast(MSG_CHAR_CREATED, agent, 0);
}

void AvAgentDestroy(uint32_t agent) {
    if (agent && ManagerFindAgent(agent))
        ManagerRemoveAgent(agent);
    LogMsg(LOG_NOTE, "Agent view: character %u destroyed", agent);
    AvBroadcast(MSG_CHAR_DESTROYED, agent, 0);
}

void AvSetControlledAgent(uint32_t agent) {
    AvSetFocusAgent(agent);
}
