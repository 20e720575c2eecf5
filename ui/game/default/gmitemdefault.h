// The item helpers' services as the program has them: the item client, the
// character client's commands and hero records, and interface sounds.
#pragma once

#include "ui/game/gmitemhelpers.h"

const GmItemServices& GmItemServicesDefault();
void GmItemServicesInstallDefault();
