// The skill cards', progress rows' and statistics' services as the program
// has them: the skill table, the skill helpers and the tooltips.
#pragma once

#include "ui/game/controls/gmctlskill.h"

const GmCtlSkillServices& GmCtlSkillServicesDefault();
void GmCtlSkillServicesInstallDefault();
