// The world map's neighbours as the program has them.
#pragma once

struct GmMapServices;

const GmMapServices& GmMapServicesDefault();
void GmMapServicesInstallDefault();
