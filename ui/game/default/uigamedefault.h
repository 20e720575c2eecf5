// The game frame's neighbours as the program has them. Services whose
// module is not in the tree yet are left empty and the frame skips them.
#pragma once

#include "ui/game/uigameservices.h"

// The table the program installs; the mission client's calls need its
// context in the calling thread.
const UiGameServices& UiGameServicesDefault();
// Installs it as the game frame's services.
void UiGameServicesInstallDefault();
