// What a start-up child does besides starting, set by a run's set-up.
#pragma once

#include <cstdint>
#include <string>

// Quit with SIGTERM shortly after the root frame is made (not in replays).
extern bool g_startQuitAfterRoot;
// Read the local preferences back from the archive after the run.
extern bool g_startReadPrefs;
// Keys held: bit 0 Shift, 1 Control, 2 Alt.
extern uint32_t g_startKeysHeld;
// An input table whose keys are those held above.
struct PlatInputApi;
const PlatInputApi* StartKeysApi();
// An installed copy recorded in the registry (empty: none).
extern std::string g_startInstalledAt;
// Changes a local setting as the user would (the sort order of characters).
void StartChildChangeSetting();
// The preferences at their defaults, without the archive.
void StartPrefsAtDefaults();
