// The game camera's world as the program has it: agents of the world's
// agent layer, the agent view's focus agent, the controlled character's
// look direction, status and last move, the agent view's fade, the
// mission's map and the game's random numbers. What the tree does not hold
// yet answers the plainest way: every agent of one standard height.
#pragma once

#include "ui/game/gmcamera.h"

// The focus sits at 92 % of this above the feet: the chest, 60 units up.
constexpr float GM_CAM_AGENT_HEIGHT = 65.0f;

GmCamWorld GmCamProgramWorld();

// The controlled character's look direction, which the camera and the
// walking input share: false while it has none (or a broken one).
bool GmWorldLookDirection(Coord2f* out);
void GmWorldSetLookDirection(const Coord2f& direction);
