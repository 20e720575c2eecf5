// What the store's tests share: one event context for the whole program that
// runs only when a test steps its clock, a frame that records the store's
// notices, the user interface's mapping tables as test doubles, and the
// servers' ends (the account upload held in the request queue, the
// character client's fake with a character in play).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"

#include "pref/prapi.h"
#include "pref/prapiint.h"

struct PrefNoticeSeen {
    uint32_t msgId;
    uint32_t pref;
    uint32_t value;     // enum, flag and value notices
    PrefWindow record;  // window notices: the stored record at the time
};

class PrefTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The store as start-up leaves it; tests that need another start-up
    // override it.
    virtual void Initialize();

    // Each test has a data archive of its own on disk, the default archive.
    void OpenArchive();
    void CloseArchive();
    // Closes and reopens the archive and starts the store anew.
    void Restart();
    // The local file's text as the archive holds it; "<missing>" without one.
    static std::u16string LocalFileText();
    // Makes the archive refuse to open files for writing.
    static void FailArchiveWrites(bool fail);

    // Runs the function as the game context's own code.
    static void In(const std::function<void()>& fn);
    // Moves the clock and runs the context once (its timers fire).
    static void Step(uint32_t ms);
    // The context's millisecond time.
    static uint32_t Now();
    static void SetPlayback(bool on);

    // The account blob last handed to the authentication server, and how
    // many uploads are queued.
    static std::vector<uint8_t> AccountUpload();
    static uint32_t AccountUploads();

    std::vector<PrefNoticeSeen>& Notices();

    std::filesystem::path m_path;
    HArchive m_archive = nullptr;

public:
    static std::vector<PrefNoticeSeen> s_notices;
};

// The character client's preference message: a controlled character of the
// test context in play or not, and the blobs its sends carried.
void PrefTestCharacterInPlay(bool inPlay);
const std::vector<std::vector<uint8_t>>& PrefTestCharacterSends();
// No sends, no character in play.
void PrefTestCharacterClear();

// The mapping tables the tests install (the oracle has the same ones).
void PrefTestMapping(uint32_t pref, const PrefValueMapping** table, uint32_t* length);

// A Python that can run the oracles; empty when none can.
std::string PrefTestPython();
std::string PrefTestHex(const uint8_t* data, size_t bytes);
std::vector<uint8_t> PrefTestUnhex(const std::string& text);
