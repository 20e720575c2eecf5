// The skill dialogs' services as the program has them: the skill table, the
// character, mission, account and item clients.
#pragma once

#include "ui/game/gmskdlg.h"

const GmSkDlgServices& GmSkDlgServicesDefault();
void GmSkDlgServicesInstallDefault();
