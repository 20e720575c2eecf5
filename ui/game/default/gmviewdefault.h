// The game view's neighbours as the program has them: the mission client's
// map, the preference store, the command line and the game connection; the
// world's map, models, agent view and post-processing; the
// game camera on the map's ground (gmcamworld.h). Walking input and the HUD frames' own
// code are not in the tree yet; their entries stay empty.
#pragma once

#include "ui/game/gmview.h"

const GmViewServices& GmViewServicesDefault();
void GmViewServicesInstallDefault();
// The last frame's models of the agent view, let go before the views end.
void GmViewDefaultReleaseAgentModels();
