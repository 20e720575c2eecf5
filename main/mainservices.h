// The program's service tables: what the game frame, the pregame, the login
// and character screens, the loading screen, the game view and the
// interface's start reach of their neighbours. Every entry is wired but
// those listed as waiting: what owns them (a window, or the piece of a
// module behind it) is not built yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Installs every table (and the agent view's sources); once, before start-up.
void MainInstallServices();

// An entry left empty, by its table and its place in it, with what it
// waits for.
struct MainWaitingEntry {
    const char* table;
    size_t offset;
    const char* entry;
    const char* waitsFor;
};
std::span<const MainWaitingEntry> MainWaitingEntries();

// The map "-map" names for the first travel; MISSIONS when it names none.
uint32_t MainStartMapOf(const char16_t* text);

// The network diagnostics' log in the (user data) folder, made when
// missing; false (logged) when the folder cannot be made or the path does
// not fit.
bool MainDiagLogPath(const char16_t* folder, char16_t* dest, unsigned chars);
