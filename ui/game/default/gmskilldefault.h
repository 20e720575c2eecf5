// The skill helpers' services as the program has them: the skill table, the
// preferences, the character, mission and agent-view clients.
#pragma once

#include "ui/game/gmskill.h"

const GmSkillServices& GmSkillServicesDefault();
void GmSkillServicesInstallDefault();
