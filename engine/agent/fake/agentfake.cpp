/*
 * Keeps the last connection handed over and counts each handover, null ones included, until the
 * reset clears both.
 */
#include "engine/agent/fake/agentfake.h"

#include <atomic>

namespace {

std::atomic<MsgConn*> s_conn;
std::atomic<uint32_t> s_sets;

}  // namespace

void AgentSetConnection(MsgConn* conn) {
    s_conn = conn;
    ++s_sets;
}

MsgConn* AgentFakeGetConnection() {
    return s_conn;
}

uint32_t AgentFakeSetCount() {
    return s_sets;
}

void AgentFakeReset() {
    s_conn = nullptr;
    s_sets = 0;
}
