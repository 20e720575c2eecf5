// Driving event contexts in tests, one of two ways for each test: by hand
// (no worker threads, a test clock, the scheduler called directly) or by the worker back end (the scheduler runs on the
// workers; the test waits until the event system asks for shut-down).
// Reading files (a playback's recording) needs the workers, which run the
// scheduler once ExeRun has started them, as the program's main does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "engine/event/evtapi.h"

struct EventDriver {
    static inline std::atomic<uint32_t> s_clock{0xFFFFF000u};  // meets a wrap
    static inline std::mutex s_lock;
    static inline std::condition_variable s_changed;
    static inline int s_shutdowns = 0;
    static inline void (*s_backEndShutdown)() = nullptr;

    static void NoteShutdown() {
        if (s_backEndShutdown)
            s_backEndShutdown();
        std::lock_guard<std::mutex> hold(s_lock);
        ++s_shutdowns;
        s_changed.notify_all();
    }
    static uint32_t Clock() { return s_clock.load(); }

    // The worker back end's own table, as the process began with it: each
    // way starts from it, so one test's way does not carry into the next.
    static const IoApi& RealApi() {
        static const IoApi s_real = *IoApiGet();
        return s_real;
    }
    static void Begin() {
        EvtQuitResetForTests();
        IoApiSet(RealApi());
        ExeTimeSetSource(nullptr);
        std::lock_guard<std::mutex> hold(s_lock);
        s_shutdowns = 0;
        s_backEndShutdown = nullptr;
    }

    static void ByHand() {
        Begin();
        IoApi api = *IoApiGet();
        api.initialize = [] {};
        api.requestShutdown = NoteShutdown;
        api.sleep = [](uint32_t) {};
        IoApiSet(api);
        ExeTimeSetSource(Clock);
        EvtSetFrameRate(0);
    }
    static uint32_t Step(uint32_t ms) {
        s_clock += ms;
        return EvtSchedule(s_clock, 1);
    }

    static void ByWorkers() {
        Begin();
        IoApi api = *IoApiGet();
        s_backEndShutdown = api.requestShutdown;
        api.requestShutdown = NoteShutdown;
        IoApiSet(api);
        EvtSetFrameRate(0);
    }
    // Until `count` shut-down requests have come, or the time is up.
    static bool WaitForShutdowns(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> hold(s_lock);
        return s_changed.wait_for(hold, timeout, [&] { return s_shutdowns >= count; });
    }
    static int Shutdowns() {
        std::lock_guard<std::mutex> hold(s_lock);
        return s_shutdowns;
    }

    // ExeRun on a thread of its own for the object's life: the workers run
    // the scheduler until the event system asks for shut-down.
    struct Run {
        std::thread thread{ExeRun};
        ~Run() {
            if (!Shutdowns())
                ExeRequestShutdown();
            thread.join();
        }
    };

    // Whether this process is the child of a death or exit test.
    static bool InChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
};

// A folder for one test's files that a death or exit test's child shares
// with its parent (the child runs the test again and finds the parent's
// folder through the environment).
inline std::string SharedTestFolder(const char* variable) {
    if (EventDriver::InChild() && getenv(variable))
        return getenv(variable);
    const char* temp = getenv("TEST_TMPDIR");
    std::string base = temp && *temp ? temp : "/tmp/";
    if (base.back() != '/')
        base += '/';
    char unique[64];
    snprintf(unique, sizeof(unique), "%s%u", variable,
             (unsigned)std::chrono::steady_clock::now().time_since_epoch().count());
    std::string folder = base + unique;
    std::string command = "mkdir -p '" + folder + "'";
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << "cannot make " << folder;
    setenv(variable, folder.c_str(), 1);
    return folder;
}

// Removes the folder, in the parent only.
inline void RemoveSharedTestFolder(const std::string& folder) {
    if (EventDriver::InChild() || folder.empty())
        return;
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << folder;
}
