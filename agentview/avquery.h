// Where an agent's view stands, for the cut-scenes that place their camera
// and texts by it.
#pragma once

#include <cstdint>

// Nonzero when the agent has a view and the engine still holds the agent.
uint32_t AvValidate(uint32_t agent);
// The view's position (x, y, ground z) and its model's height. The agent
// must have a view (a fatal assertion otherwise): callers ask AvValidate
// first.
void AvGetPosition(uint32_t agent, float position[3]);
float AvGetHeight(uint32_t agent);
// The view's facing (x, y), under the same rule.
void AvGetDirection(float out[2], uint32_t agent);
// The camera's name for it.
inline void AvGetFacing(float out[2], uint32_t agent) {
    AvGetDirection(out, agent);
}
