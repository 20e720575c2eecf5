// The character select as the program has it: the select frame in the
// pregame, reaching the account's characters, the requests and the
// preferences.
#pragma once

struct UiPregameServices;

void UiPregameCharInstall(UiPregameServices* services);
