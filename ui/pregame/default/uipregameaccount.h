// The login screens as the program has them: the login frame in the
// pregame, reaching the network layer, the preferences and the tables.
#pragma once

struct UiPregameServices;

void UiPregameAccountInstall(UiPregameServices* services);
