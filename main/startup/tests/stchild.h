// What a start-up child does besides starting, set by a run's set-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Quit with SIGTERM a dozen updates after the root frame is made (not in
// replays).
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
// Window messages {message, wParam} the window hands over once the root
// frame is made (the context pumps them when its input pump is set).
extern std::vector<std::pair<uint32_t, uint64_t>> g_startWindowMessages;
// The file client's port is a listener of the child's own; once the root
// frame is made the game connects to 127.0.0.1 on the network layer's port,
// and the quit waits until the listener saw it (or gives up).
extern bool g_startPortCheck;
// Changes a local setting as the user would (the sort order of characters).
void StartChildChangeSetting();
// The preferences at their defaults, without the archive.
void StartPrefsAtDefaults();
// Runs once, on the logging thread, when a stand-in line holding the text
// is logged.
void StartOnLine(const std::string& text, std::function<void()> action);
// Before the start: puts things into the run's archive (folder/Tq.dat).
void StartWriteArchiveFile(const std::string& folder, uint32_t fileId, const std::string& bytes);
// Named local preferences {name, value} as the "Prefs" section of the
// archive's file 3.
void StartWriteLocalPrefs(const std::string& folder,
                          const std::vector<std::pair<std::u16string, std::u16string>>& keys);
// Takes from the calling thread, and the threads it makes from then on, the
// right to write where file modes forbid it (a superuser's override);
// false when it could not.
bool StartDropWriteOverride();
