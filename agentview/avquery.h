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
// The view's motion: smoothed velocity (x, y) and its vertical speed
// toward the ground, under the same rule.
void AvGetVelocity(float out[3], uint32_t agent);
// Sets the view's opacity (0 to 255) as it stands, under the same rule.
void AvSetOpacity(uint32_t agent, uint8_t opacity);
// The view's type word (a filter mask too), 0 for an agent without a view.
uint32_t AvGetType(uint32_t agent);
// Whether the agent's view accepts the filter mask; false without a view.
bool AvTestFilter(uint32_t agent, uint32_t mask);
// The camera's name for it.
inline void AvGetFacing(float out[2], uint32_t agent) {
    AvGetDirection(out, agent);
}
