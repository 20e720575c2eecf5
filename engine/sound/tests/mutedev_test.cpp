/*
 * Takes the mute device through identity queries, timed playback, looping, shared handles and
 * locking. The fixture selects that device and starts sound; Step then moves the test clock and
 * runs an update. Expected play positions therefore follow from elapsed milliseconds and the
 * format's byte rate. Tests release each reference they take.
 */
#include "engine/sound/tests/sndtest.h"

namespace {

// The rate fields must agree: 2 channels of 16 bits make a 4-byte block, and 44100 blocks a second
// make 176400 bytes. At that rate 50 ms is 8820 bytes.
const WAVEFORMATEX STEREO = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

struct SilentDevice : SoundFixture {
    ISndDevice* dev = MuteDevice();
    void SetUp() override {
        SoundFixture::SetUp();
        // The preference must be in place before SndInitialize for the mute device to be chosen.
        // If another one was, the assertion keeps the test body from running.
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), dev);
    }
    void Step(uint32_t ms) {
        Advance(ms);
        SndUpdate();
    }
};

using SilentDeviceDeath = SilentDevice;

TEST_F(SilentDevice, AnswersLikeNoHardware) {
    EXPECT_STREQ(dev->GetName(), "Unknown Device");
    EXPECT_STREQ(dev->GetVendor(), "Unknown Vendor");
    EXPECT_EQ(dev->GetEaxLevel(), 0);
    EXPECT_EQ(dev->Get3dChannels(), 0);
    EXPECT_EQ(dev->GetError(), 0);
}

TEST_F(SilentDevice, PlaysInRealTimeAndEnds) {
    SndUpdate();
    DeviceBuffer b = dev->CreateSound(0, &STEREO, 176400, nullptr);  // one second
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(dev->IsPlaying(b));
    SndInfo info{};
    dev->Play(&info, &STEREO, b);
    EXPECT_TRUE(dev->IsPlaying(b));
    // The position follows every update, whether or not the listener moved.
    for (int i = 0; i < 10; ++i)
        Step(50);
    uint32_t position = 0;
    ASSERT_TRUE(dev->GetPlayPosition(b, &position));
    EXPECT_EQ(position, 88200u);
    // 500 ms plus 600 ms passes the one-second end, and the position then rests on the last byte,
    // not on the length.
    Step(600);
    EXPECT_FALSE(dev->IsPlaying(b));
    ASSERT_TRUE(dev->GetPlayPosition(b, &position));
    EXPECT_EQ(position, 176399u);
    dev->Release(b);
}

TEST_F(SilentDevice, LoopsUntilToldToStop) {
    SndUpdate();
    DeviceBuffer b = dev->CreateSound(SND_FLAG_LOOPING, &STEREO, 17640, nullptr);  // 100 ms
    SndInfo info{};
    dev->Play(&info, &STEREO, b);
    // 250 ms is 44100 bytes; two whole passes of 17640 leave 8820.
    Step(250);
    uint32_t position = 0;
    dev->GetPlayPosition(b, &position);
    EXPECT_EQ(position, 8820u);
    EXPECT_TRUE(dev->IsPlaying(b));
    dev->StopLooping(b);
    // Only 50 ms of the current pass remained when looping was stopped, so this step runs past its
    // end.
    Step(100);
    EXPECT_FALSE(dev->IsPlaying(b));
    dev->Release(b);
}

TEST_F(SilentDevice, EmptyLoopingBufferHasEnded) {
    SndUpdate();
    DeviceBuffer b = dev->CreateSound(SND_FLAG_STREAMING, &STEREO, 0, nullptr);
    SndInfo info{};
    dev->Play(&info, &STEREO, b);
    Step(20);
    EXPECT_FALSE(dev->IsPlaying(b));
    dev->Release(b);
}

TEST_F(SilentDevice, DuplicatesShareTheirState) {
    SndUpdate();
    DeviceBuffer b = dev->CreateSound(0, &STEREO, 176400, nullptr);
    DeviceBuffer d = dev->DuplicateSound(b);
    EXPECT_EQ(d, b);
    SndInfo info{};
    dev->Play(&info, &STEREO, d);
    EXPECT_TRUE(dev->IsPlaying(b));
    Step(100);
    // Playing through either handle restarts the one shared position, 100 ms in by now.
    dev->Play(&info, &STEREO, b);
    uint32_t position = 1;
    dev->GetPlayPosition(d, &position);
    EXPECT_EQ(position, 0u);
    dev->Release(d);
    EXPECT_TRUE(dev->IsPlaying(b));
    dev->Release(b);
}

TEST_F(SilentDevice, LockGivesOnePart) {
    DeviceBuffer b = dev->CreateSound(0, &STEREO, 8000000, nullptr);
    // The second part starts out non-null and non-zero, so the checks below prove that Lock
    // overwrites both.
    void *p1 = nullptr, *p2 = &p1;
    uint32_t n1 = 0, n2 = 7;
    // Offset plus length passes the buffer's end by 4000 bytes, yet the range comes back unsplit.
    ASSERT_TRUE(dev->Lock(b, 4000, 8000000, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 8000000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    static_cast<uint8_t*>(p1)[n1 - 1] = 1;  // the whole range is writable
    dev->Unlock(b, p1, n1, p2, n2);
    ASSERT_TRUE(dev->Lock(b, 0, 16, &p1, &n1, nullptr, nullptr));
    dev->Unlock(b, p1, n1, nullptr, 0);
    dev->Release(b);
}

TEST_F(SilentDeviceDeath, LockingTwiceOrUnlockingUnlockedIsFatal) {
    DeviceBuffer b = dev->CreateSound(0, &STEREO, 64, nullptr);
    void* p = nullptr;
    uint32_t n = 0;
    // The death statement runs in a child process, so its first Lock leaves this process unlocked
    // for the Unlock check below.
    EXPECT_DEATH(
        {
            dev->Lock(b, 0, 4, &p, &n, nullptr, nullptr);
            dev->Lock(b, 0, 4, &p, &n, nullptr, nullptr);
        },
        "!s_bufferLocked");
    EXPECT_DEATH(dev->Unlock(b, p, 0, nullptr, 0), "s_bufferLocked");
    dev->Release(b);
}

}  // namespace
