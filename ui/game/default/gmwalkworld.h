// The walking input's world as the program has it: the character client's
// controlled character and its movement requests, the agent layer and the
// agent view, the map under the view's cursor ray, the game camera, the
// frame system's key map and the game's event timers.
#pragma once

#include "ui/game/gmwalk.h"

GmWalkWorld GmWalkProgramWorld();
