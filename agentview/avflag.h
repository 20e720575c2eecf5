// Command flag markers: the flags with which the player directs the party
// and the heroes, each an effect model standing on the ground.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"

struct AvGhost;

constexpr uint32_t AV_FLAGS = 8;

// The program's own placement: the flag must be below AV_FLAGS. A position
// that is not finite, or one given while no map is loaded, is logged and
// places nothing. While the views are
// suspended the flag's marker goes and none is placed.
void AvFlagPlace(uint32_t flag, const AgentPoint& position);
// The server's placement (character message 136): its flag is checked
// (one the view has no marker for is logged and dropped) and the flag
// stands at its map point (x, y) on the terrain; the message's vector is
// not the view's.
void AvFlagPlace(uint32_t flag, const float vector[3], float x, float y);
void AvFlagRemove(uint32_t flag);
void AvFlagShutdown();
// The marker of a flag, null when none stands (tests, diagnostics).
AvGhost* AvFlagGetGhost(uint32_t flag);
// The effect model file of a flag's marker.
uint32_t AvFlagGetFile(uint32_t flag);

// The game view's names of the same.
inline void AvFlagSet(uint32_t flag, const AgentPoint& position) {
    AvFlagPlace(flag, position);
}
inline void AvFlagClear(uint32_t flag) {
    AvFlagRemove(flag);
}
