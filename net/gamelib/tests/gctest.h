// The network layer's tests: one event context per test process, driven by
// hand on a test clock without worker threads; an archive held in memory;
// the recording fakes; and the scripted servers of tests/peers on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/gamelib/gcint.h"
#include "tests/support/testpeer.h"

using Bytes = std::vector<uint8_t>;

// The default archive, in memory.
void TestArchivePut(uint32_t fileId, uint8_t stream, const Bytes& bytes);
bool TestArchiveGet(uint32_t fileId, uint8_t stream, Bytes* bytes);

// A message posted on the context, as a handler ahead of the network
// layer's own saw it.
struct SpiedPost {
    uint32_t code;
    uint32_t target;
    Bytes data;
};

// Log lines "severity:text" from every thread.
std::vector<std::string> LoggedLines();
bool Logged(const std::string& line);
int LoggedCount(const std::string& line);
// Lines that contain the text.
int LoggedContaining(const std::string& text);

uint32_t LoadU32(const Bytes& bytes, size_t offset = 0);
std::string Hex(const Bytes& bytes);
uint32_t ZlibCrc(const Bytes& bytes);
// The host name the auth lookup asks for, with the fully-qualified flag set.
std::string AuthHostName();

class GcTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Advances the test clock and runs the context once.
    static void Step(uint32_t ms = 20);
    // Runs the function inside the context (on its next update).
    static void InContext(const std::function<void()>& fn);
    // Steps until `done` holds, waiting for the socket and lookup threads'
    // messages in between; false when the time ran out first.
    static bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs = 10000);
    // Steps through `ms` of test time in steps of at most `step`.
    static void Advance(uint32_t ms, uint32_t step = 600000);

    // The peer with its script; options of the form name=value or --flag.
    void StartPeer(const std::string& script, const std::vector<std::string>& options = {});
    // The network layer started with this default port; the auth host name
    // resolves to 127.0.0.1 unless `lookup` is false.
    void Startup(uint16_t port, bool lookup = true);
    void Shutdown();
    // Shuts down and answers the peer's exit status.
    int Finish();

    // Forgets the posted messages seen so far.
    static void ClearRecords();
    static const std::vector<SpiedPost>& Spied();
    static uint32_t SpiedCount(uint32_t code);
    static uint32_t UiCount(uint32_t code);
    // The data of the n-th posted result with this code.
    static Bytes UiData(uint32_t code, uint32_t n = 0);
    static uint32_t ContextTimerCount();
    static int32_t AuthStatus();
    // Steps until GcAuthGetStatus answers `status`.
    static bool WaitAuthStatus(int32_t status);

    TestPeer m_peer;
    bool m_started = false;
};
