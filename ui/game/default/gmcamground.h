// The game camera's ground as the program has it: the current map's
// altitude, terrain profile, line of sight and terrain clearance. Without a map every call
// answers open, flat ground.
#pragma once

#include "ui/game/gmcamsolve.h"

GmCamGround GmCamMapGround();
