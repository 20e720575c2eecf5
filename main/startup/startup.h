// Start-up and shut-down of the program. The entry does no game work: it
// runs StartupRun on the main thread, waits in the operating-system layer
// until shut-down is requested and runs ShutdownRun. The game's work starts
// in StartupOnCreate, the create handler of the game's event context.
#pragma once

#include <cstdint>

#include "param/login.h"

struct EventInfo;
struct LogQueue;

// The entry, once the command line is set: the process's exit status (0,
// 1 when start-up failed, 2 for a bad command line).
int StartupMain();
// Called once start-up knows the user data folder (not for -exit or a bad
// command line): the program's log goes there.
void StartupSetUserDataProc(void (*proc)(const char16_t* folder));

void StartupRun();
void ShutdownRun();

void StartupOnCreate(const EventInfo* info, const void* payload);
void StartupOnQuit(const EventInfo* info, const void* payload);
void StartupOnActivateApp(const EventInfo* info, const void* payload);
void StartupOnUpdate(const EventInfo* info, const void* payload);
void StartupOnDeactivate(const EventInfo* info, const void* payload);
void StartupOnActivate(const EventInfo* info, const void* payload);
void StartupSetActive(uint32_t active);
uint32_t StartupIsActive();

void LoginRecordFill(LoginRecord* record);
// Wipes the password the command line gave, in the line and in the options,
// once the login has it.
void LoginForgetPassword();
// The archive through the download layer, with the flags of the command
// line; 1 ready.
uint32_t StartupOpenArchive();
// What failed when the download layer's start answered 0 (its failure
// code); null when the program ends as asked.
const char* StartupDownloadFailure(uint32_t failure);
// The sound device and options the command line asks for.
void StartupChooseSoundDevice();

// 1 to go on starting, 0 to stop.
uint32_t InstallLocationCheck(uint32_t mode);
uint32_t StartupIsInstalledHere();
void StartupInstallerTexts();

// Why the user interface did not start, for the failure's line: with no
// display to open (none named, or the one named cannot be opened) it says
// so and names it.
void StartupUiFailureText(bool screen, const char* display, const char* wayland, char* text, size_t bytes);

// The seed StartupOnCreate gives the context's generator for a file time.
void StartupSeedFromFileTime(uint64_t fileTime, uint32_t* a, uint32_t* b);

// A part of start-up failed: one line on the standard error stream naming
// it, and the process ends with status 1 (the part's own message stays).
void StartupFail(const char* what);
int StartupGetExitStatus();
LogQueue* StartupGetLogQueue();
