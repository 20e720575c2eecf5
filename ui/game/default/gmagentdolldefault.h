// The agent doll's and the roster's services as the program has them: the
// character, agent view, mission and party clients and the composites.
#pragma once

#include "ui/game/gmagentdoll.h"

const GmAgentDollServices& GmAgentDollServicesDefault();
void GmAgentDollServicesInstallDefault();
