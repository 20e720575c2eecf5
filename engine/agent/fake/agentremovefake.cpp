/*
 * Logs and counts each remove-all call but keeps the argument of the latest alone; nothing here
 * resets either value.
 */
#include "base/rtl/log.h"
#include "engine/agent/fake/agentfake.h"

namespace {

uint32_t s_removeAll;
uint32_t s_removeAllStep;

}  // namespace

void AgentRemoveAll(uint32_t stepFirst) {
    ++s_removeAll;
    s_removeAllStep = stepFirst;
    LogMsg(LOG_NOTE, "Agent stand-in: remove all %u", stepFirst);
}

uint32_t AgentFakeRemoveAllCount() {
    return s_removeAll;
}

uint32_t AgentFakeRemoveAllStep() {
    return s_removeAllStep;
}
