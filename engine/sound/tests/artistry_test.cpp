// The music plug-in loader over the two stand-in libraries: what each kind of
// installation leaves as status, that only the running instance reaches the
// library, and that what the library hands back is held to what was asked.
#include "engine/sound/artistry/artistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/os/osreg.h"
#include "engine/sound/tests/artistrytest.h"
#include "platform/portal/portalload.h"
#include "platform/registry/registry.h"

namespace {

// Drives the loader end to end: it loads a real shared library through a path in the test's own
// registry, and the test steers and watches that library through an ArtistryDouble record. The
// fields at the top of the record set what the library answers, and its counters show which calls
// got through the loader. LoadDouble resets the record on each call, so a test changes answers
// only after it and before the loader call that should meet them. The two table tests load afresh
// for each row, so that no count or stream position carries over.
class Artistry : public ArtistryFixture {};

TEST_F(Artistry, InstallationsLeaveTheirStatus) {
    // No service at all.
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_ABSENT);
    // Unloading after a failed load has to be harmless, since the fixture's TearDown unloads
    // whatever state a test ends in.
    ArtistryUnload();
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_ABSENT);

    // A folder without the library: installed, not usable, and every call
    // answers 0 without a library behind it.
    SetMusicPath(m_dir);
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_UNUSABLE);
    const int32_t params[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ArtistryStartInstance(params), 0u);
    WAVEFORMATEX format{};
    EXPECT_FALSE(ArtistryGetFormatOf(1, &format));
    EXPECT_EQ(ArtistryGetVolumeOf(1), 0);
    // The 0xee fill makes the zeros below count: they can only come from ArtistryRead, which
    // clears the block even when it returns 0.
    std::vector<uint8_t> block(64, 0xee);
    EXPECT_EQ(ArtistryRead(1, block.data(), 64), 0u);
    EXPECT_EQ(block, std::vector<uint8_t>(64, 0));
    ArtistryUnload();
    // An unusable installation keeps its status through an unload, whereas a ready one falls back
    // to absent, as the end of this test shows.
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_UNUSABLE);

    // A library that lacks an entry point is found, never started and never
    // destroyed.
    ArtistryDouble* partial = DoubleState(TQ_ARTISTRY_PARTIAL);
    SetMusicPath(TQ_ARTISTRY_PARTIAL);
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_UNUSABLE);
    EXPECT_EQ(partial->initialized, 0);
    EXPECT_EQ(partial->destroyed, 0);

    // One whose start fails is not destroyed either.
    ArtistryDouble* lib = DoubleState(TQ_ARTISTRY_DOUBLE);
    // Set after DoubleState, which would put the answer back to 1.
    lib->initResult = 0;
    SetMusicPath(TQ_ARTISTRY_DOUBLE);
    EXPECT_FALSE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_UNUSABLE);
    EXPECT_EQ(lib->initialized, 1);
    EXPECT_EQ(lib->destroyed, 0);

    // A working one is ready, and destroyed once when unloaded.
    lib->initResult = 1;
    // Loads again with no unload in between, so a failed start must leave the loader able to
    // retry. The record is not reset here, which is why initialized reaches 2 while destroyed
    // counts just the one unload.
    EXPECT_TRUE(ArtistryLoad());
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_READY);
    EXPECT_EQ(lib->initialized, 2);
    ArtistryUnload();
    EXPECT_EQ(lib->destroyed, 1);
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_ABSENT);
}

TEST_F(Artistry, OnlyTheRunningInstanceReachesTheLibrary) {
    ArtistryDouble* lib = LoadDouble();
    // Six different values, so that a swapped or dropped parameter shows in the comparison below.
    const int32_t params[6] = {1, 7, 9, 11, 12, 13};

    lib->startResult = 0;
    EXPECT_EQ(ArtistryStartInstance(params), 0u);
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_READY);
    // The library's volume is -300 by default, so a 0 here is the loader's own answer.
    EXPECT_EQ(ArtistryGetVolumeOf(1), 0);

    lib->startResult = 1;
    const uint32_t first = ArtistryStartInstance(params);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_PLAYING);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lib->params[i], params[i]);
    // The expected value depends on the id: with the volume at -300, id 1 must give -301. This
    // checks that the library is handed the caller's id.
    EXPECT_EQ(ArtistryGetVolumeOf(first), lib->volume - (int32_t)first);
    EXPECT_EQ(ArtistryGetVolumeOf(first + 1), 0);
    EXPECT_EQ(ArtistryGetVolumeOf(0), 0);

    // A stop with an id that is not running must leave the playing instance alone, and so must the
    // repeated stop below once it has ended.
    ArtistryStopInstance(first + 1);
    EXPECT_EQ(lib->stopped, 0);
    ArtistryStopInstance(first);
    EXPECT_EQ(lib->stopped, 1);
    EXPECT_EQ(ArtistryGetStatus(), ARTISTRY_STATUS_READY);
    ArtistryStopInstance(first);
    EXPECT_EQ(lib->stopped, 1);

    // A stale id stays stale after a new instance has started.
    const uint32_t second = ArtistryStartInstance(params);
    // If ids were reused at once, the holder of the old one could read from or stop the new
    // instance.
    ASSERT_NE(second, first);
    uint8_t block[16];
    // Compared with the count just before the read, so that earlier calls do not matter.
    const int before = lib->getDataCalls;
    EXPECT_EQ(ArtistryRead(first, block, sizeof(block)), 0u);
    EXPECT_EQ(lib->getDataCalls, before);
    WAVEFORMATEX format{};
    EXPECT_FALSE(ArtistryGetFormatOf(first, &format));
    EXPECT_TRUE(ArtistryGetFormatOf(second, &format));
    EXPECT_EQ(ArtistryRead(second, block, sizeof(block)), sizeof(block));
    ArtistryUnload();
    EXPECT_EQ(lib->destroyed, 1);
}

TEST_F(Artistry, ReadsFillTheBlockAndNoMore) {
    struct Case {
        const char* name;
        uint32_t limit;
        uint32_t chunk;
        uint32_t overclaim;
        uint32_t bytes;
        uint32_t expected;
    };
    // With pieces of at most 1000 bytes, a 4096-byte block takes at least five calls. A limit of
    // 2500 gives 1000, 1000 and 500, and the remaining 1596 bytes must be silence. The overclaim
    // rows check that the returned count never exceeds the request.
    const Case cases[] = {
        {"pieces fill the block", 0xffffffff, 1000, 0, 4096, 4096},
        {"the library runs dry", 2500, 1000, 0, 4096, 2500},
        {"claims beyond the room", 0xffffffff, 4096, 5000, 4096, 4096},
        {"claims beyond the room in pieces", 0xffffffff, 1500, 700, 4096, 4096},
        {"nothing at all", 0, 1000, 0, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArtistryDouble* lib = LoadDouble();
        lib->dataLimit = c.limit;
        lib->chunk = c.chunk;
        lib->overclaim = c.overclaim;
        const int32_t params[6] = {};
        const uint32_t id = ArtistryStartInstance(params);
        // Sixteen spare bytes past the requested size act as a guard: they must still hold 0xee at
        // the end, or the read ran over.
        std::vector<uint8_t> block(c.bytes + 16, 0xee);
        EXPECT_EQ(ArtistryRead(id, block.data(), c.bytes), c.expected);
        // What the library wrote stands where it wrote it; an overclaim
        // skips none of the next piece.
        uint32_t n = 0;
        for (uint32_t i = 0; i < c.expected; ++i) {
            // The pattern does not repeat every 256 bytes: byte 0 is 0 but byte 256 is 1, so a
            // piece misplaced by 256 bytes is noticed.
            if (block[i] != ArtistryDoubleByte(n)) {
                if (!c.overclaim)
                    ADD_FAILURE() << "byte " << i;
                break;
            }
            ++n;
        }
        // A short read is padded with zeros up to the requested size, so a caller can play the
        // whole block.
        for (uint32_t i = c.expected; i < c.bytes; ++i)
            ASSERT_EQ(block[i], 0) << "byte " << i;
        for (uint32_t i = c.bytes; i < c.bytes + 16; ++i)
            ASSERT_EQ(block[i], 0xee) << "byte " << i;
        ArtistryUnload();
    }
}

TEST_F(Artistry, OnlyPlayableFormatsPass) {
    struct Case {
        const char* name;
        int32_t result;
        WAVEFORMATEX format;
        bool playable;
    };
    // Playable means 16-bit PCM, one or two channels, 8000 to 48000 Hz, with a block of two bytes
    // per channel and a byte rate of block times samples: 4 * 44100 = 176400. Most refused rows
    // keep the derived fields consistent, so that the named fault decides. The six-channel row,
    // for one, has 12 and 529200.
    const Case cases[] = {
        {"stereo 44.1 kHz", 1, {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, true},
        {"mono 8 kHz", 1, {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0}, true},
        {"stereo 48 kHz, extra size ignored", 1, {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 22}, true},
        {"no format given", 0, {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, false},
        {"not PCM", 1, {3, 2, 44100, 352800, 8, 32, 0}, false},
        {"8-bit", 1, {WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0}, false},
        {"no channels", 1, {WAVE_FORMAT_PCM, 0, 44100, 0, 0, 16, 0}, false},
        {"six channels", 1, {WAVE_FORMAT_PCM, 6, 44100, 529200, 12, 16, 0}, false},
        {"below 8 kHz", 1, {WAVE_FORMAT_PCM, 1, 7999, 15998, 2, 16, 0}, false},
        {"above 48 kHz", 1, {WAVE_FORMAT_PCM, 2, 96000, 384000, 4, 16, 0}, false},
        {"block alignment of mono for stereo", 1, {WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 16, 0}, false},
        {"rate not the block times the samples", 1, {WAVE_FORMAT_PCM, 2, 44100, 176000, 4, 16, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArtistryDouble* lib = LoadDouble();
        lib->formatResult = c.result;
        lib->format = c.format;
        const int32_t params[6] = {};
        const uint32_t id = ArtistryStartInstance(params);
        WAVEFORMATEX format{};
        // No row has 99 channels, so the value tells whether the loader wrote to the caller's
        // format.
        format.nChannels = 99;
        EXPECT_EQ(ArtistryGetFormatOf(id, &format), c.playable);
        if (c.playable) {
            EXPECT_EQ(format.nChannels, c.format.nChannels);
            EXPECT_EQ(format.nSamplesPerSec, c.format.nSamplesPerSec);
            EXPECT_EQ(format.nBlockAlign, c.format.nBlockAlign);
            // The loader reports 0 even where the library gave 22, so a caller does not look for
            // extra bytes behind the structure.
            EXPECT_EQ(format.cbSize, 0);
        } else {
            // A refused format must leave the caller's structure as it was.
            EXPECT_EQ(format.nChannels, 99);
        }
        ArtistryUnload();
    }
}

}  // namespace
