// A recording stand-in of the user interface's start, stop, frame-rate
// limit and root frame, as the game context's start and its handlers call
// them. It keeps a copy of the login record it was started with, the
// frame-rate requests in order, and writes one log line per call ("User
// interface stand-in: ..."); a start that succeeds registers the string
// files of the languages with the text module as the interface's own start
// does (ui/uilang.h); it opens no window and leaves the event
// system's frame rate alone. Once the root frame is made it does what the
// login screen will do with a record that names an e-mail address and a
// password: it logs in with them and logs the answer with the account's
// characters. From the root frame to the shut-down it also does the game
// view's simulation step: each frame advances the engine agents by its
// milliseconds.
#pragma once

#include <cstdint>
#include <vector>

#include "param/login.h"

struct LogQueue;

// 1 started, 0 failed.
uint32_t UiInitialize(LogQueue* startupLog, const LoginRecord* record);
void UiShutdown();
// fps 0: the user's own choice.
void UiSetFrameRateLimit(uint32_t fps);
void UiCreateRootFrame();

struct UiFakeRecord {
    uint32_t initializeCalls;
    LogQueue* startupLog;
    LoginRecord record;
    std::vector<uint32_t> frameRateLimits;
    uint32_t rootFrameCalls;
    uint32_t shutdownCalls;
};
const UiFakeRecord& UiFakeGet();
void UiFakeSetStartResult(uint32_t result);
// Called once the root frame is made (tests: what the user would do next).
void UiFakeSetRootFrameHook(void (*hook)());
void UiFakeReset();

// The mapping procedure of the user interface's mapped value preferences
// (its sort and view settings): the stand-in maps every one of them to the
// single pair {0, 0}.
struct PrefValueMapping;
void UiPrefMapping(uint32_t pref, const PrefValueMapping** table, uint32_t* length);
