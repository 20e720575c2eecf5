// The core actions' services as the program has them: the agent view, the
// character, mission and item clients, the chat's link key and walking.
#pragma once

#include "ui/game/gmcoreaction.h"

const GmCoreActionServices& GmCoreActionServicesDefault();
void GmCoreActionServicesInstallDefault();
