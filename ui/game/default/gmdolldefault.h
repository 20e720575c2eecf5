// The doll's services as the program has them: player composites and their
// models, the item client's check of held items, and drawing on the device.
#pragma once

#include "ui/game/gmdoll.h"

const GmDollServices& GmDollServicesDefault();
void GmDollServicesInstallDefault();
