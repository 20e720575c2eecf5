// The loading screen's neighbours as the program has them.
#pragma once

#include "ui/loading/ldframe.h"

const LdServices& LdServicesDefault();
// Installs them as the loading screen's services.
void LdServicesInstallDefault();
// The size of the world's loading art (the bands and the region pictures).
Coord2f LdArtSize(uint32_t fileId);
