// The skill image's services as the program has them: the skill table, the
// archive, the device, the agent view and the item client.
#pragma once

#include "ui/game/controls/gmctlskimage.h"

const GmSkImageServices& GmSkImageServicesDefault();
void GmSkImageServicesInstallDefault();
