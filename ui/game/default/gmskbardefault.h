// The skill bar's services as the program has them: the character, mission,
// account and agent-view clients, the skill table, the preferences and the
// chat.
#pragma once

#include "ui/game/gmskbar.h"

const GmSkBarServices& GmSkBarServicesDefault();
void GmSkBarServicesInstallDefault();
