/*
 * Counts each mismatch notice and logs it; the clear zeroes the count but leaves the log.
 */
#include "engine/agent/fake/agentpathfake.h"

#include "base/rtl/log.h"

namespace {

uint32_t s_calls;

}  // namespace

void AgentSetPathDataMismatch() {
    ++s_calls;
    LogMsg(LOG_NOTE, "Agent stand-in: path data mismatch");
}

uint32_t AgentPathFakeCalls() {
    return s_calls;
}

void AgentPathFakeClear() {
    s_calls = 0;
}
