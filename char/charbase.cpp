/*
 * Casts the agent layer's object word to CharBase only when the definition matches; agent 0 gives
 * null.
 */
#include "char/charbase.h"

CharBase* CharBaseFind(uint32_t agent) {
    uint32_t def = 0;
    uintptr_t object = 0;
    if (!agent || !AgentGetDefObject(agent, &def, &object) || def != TQ_AGENTDEF_CHAR || !object)
        return nullptr;
    return reinterpret_cast<CharBase*>(object);
}
