// The DirectSound-shaped facade from the sound device's two threads: the
// decode thread fades a voice (its volume) while the game thread moves the
// listener and the voice. ThreadSanitizer watches what the two share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/platds.h"

namespace {

// SDL's dummy output for this test; the driver the process had comes back.
struct DummyOutput {
    std::string before;
    bool had;
    DummyOutput() {
        const char* value = getenv("SDL_AUDIODRIVER");
        // An unset variable and an empty one are told apart, so the destructor can restore either.
        had = value != nullptr;
        before = had ? value : "";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    ~DummyOutput() {
        if (had)
            setenv("SDL_AUDIODRIVER", before.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }
};

TEST(PlatDsThreads, AFadeOnOneThreadBesideListenerMovesOnTheOther) {
    DummyOutput output;
    const PlatDsLibrary* lib = PlatDsLoad();
    PlatDs* ds = nullptr;
    ASSERT_EQ(lib->create(&ds), PLATDS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(1, PLATDSSCL_PRIORITY), PLATDS_OK);
    PlatDsBufferDesc primaryDesc{PLATDS_DESC_FULL, PLATDSBCAPS_PRIMARYBUFFER | PLATDSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    PlatDsBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&primaryDesc, &primary), PLATDS_OK);
    PlatDsListener* listener = nullptr;
    ASSERT_EQ(primary->QueryListener(&listener), PLATDS_OK);
    PlatDsFormat format = {1, 1, 44100, 88200, 2, 16, 0};
    // A tenth of a second of mono at a constant level; the looping play below keeps it sounding
    // for the whole test.
    std::vector<int16_t> tone(4410, 1000);
    PlatDsBufferDesc desc{PLATDS_DESC_FULL,
                          PLATDSBCAPS_CTRLVOLUME | PLATDSBCAPS_CTRL3D,
                          (uint32_t)tone.size() * 2,
                          0,
                          &format,
                          {}};
    PlatDsBuffer* buffer = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer), PLATDS_OK);
    PlatDs3dBuffer* place = nullptr;
    ASSERT_EQ(buffer->Query3d(&place), PLATDS_OK);
    ASSERT_EQ(buffer->Play(0, 0, PLATDSBPLAY_LOOPING), PLATDS_OK);

    std::atomic<bool> done{false};
    // The ASSERTs all come before this line: an early return with the thread still joinable would
    // end the process.
    std::thread fade([&] {
        // Walks the volume from 0 down to -9900 hundredths of a decibel, then jumps back to 0,
        // until done is set.
        for (int32_t step = 0; !done.load(); step = (step + 1) % 100)
            EXPECT_EQ(buffer->SetVolume(-100 * step), PLATDS_OK);
    });
    for (int i = 0; i < 2000; ++i) {
        // x runs from 0 to 49 over and over, so its value differs on each pass. The positions are
        // deferred and take effect together at the commit, while the minimum distance applies at
        // once: two paths to run beside SetVolume.
        float x = (float)(i % 50);
        listener->SetPosition(x, 0, 0, PLATDS3D_DEFERRED);
        listener->SetOrientation(1, 0, 0, 0, 0, -1, PLATDS3D_DEFERRED);
        place->SetPosition(0, x, 0, PLATDS3D_DEFERRED);
        listener->CommitDeferredSettings();
        place->SetMinDistance(1.0f + x, PLATDS3D_IMMEDIATE);
    }
    // Set before the join, which would otherwise wait forever. The join in turn comes before the
    // releases, so that the fade no longer uses buffer.
    done = true;
    fade.join();
    place->Release();
    buffer->Release();
    listener->Release();
    primary->Release();
    ds->Release();
}

}  // namespace
