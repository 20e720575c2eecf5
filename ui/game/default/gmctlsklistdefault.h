// The skill lists' services as the program has them: the skill table, the
// character client's professions, heroes and attributes, the preferences,
// the map and the skill tooltip.
#pragma once

#include "ui/game/controls/gmctlsklist.h"

const GmCtlSkListServices& GmCtlSkListServicesDefault();
void GmCtlSkListServicesInstallDefault();
