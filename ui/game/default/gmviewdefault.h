// The game view's neighbours as the program has them: the mission client's
// map, the preference store, the command line and the game connection.
// Camera, walking input, post-processing and the HUD frames' own code are
// not in the tree yet; their entries stay empty.
#pragma once

#include "ui/game/gmview.h"

const GmViewServices& GmViewServicesDefault();
void GmViewServicesInstallDefault();
