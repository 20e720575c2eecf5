// The decoder's interface: frame sizes, the format record, restarting,
// a destination too small, the frame search and its limits, the fatal checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/sound/mp3/mp3int.h"
#include "engine/sound/mp3/tests/mp3test.h"

namespace {

using namespace mp3test;

// Shared ground for the interface tests: they take a fixture by name prefix, decode it whole
// through DecodeOurs or frame by frame through Mp3Open and Mp3Decode, and compare samples. Tests
// that cut or splice a stream find its frame boundaries with Frames, which reads the headers
// without the decoder under test.
class Mp3Api : public ::testing::Test {
protected:
    // Runs once per suite, and Mp3ApiDeathTest is a second suite on this same class, so Mp3Startup
    // has to bear being called twice in one process.
    static void SetUpTestSuite() { Mp3Startup(); }

    // The first fixture whose name starts with the prefix.
    static const Bytes& Stream(const std::string& prefix) {
        // rfind from position 0 can match only at the start of the name, which makes it a prefix
        // test.
        for (const Fixture& f : Fixtures())
            if (f.m_name.rfind(prefix, 0) == 0)
                return f.m_data;
        // ADD_FAILURE does not leave the function, so a reference must still be returned; the
        // static empty stream outlives the call.
        static const Bytes s_none;
        ADD_FAILURE() << "no fixture " << prefix;
        return s_none;
    }
};

// The frames of a stream: offset and length, from the headers alone.
struct Frame {
    size_t m_at;
    // The length the header gives, with header and padding; it is not cut to the data left, so the
    // last frame may reach past the end.
    size_t m_bytes;
    // How many bytes before this frame's own main data its coded data starts; 0 means that it
    // needs no earlier frame.
    uint32_t m_mainDataBegin;
};

// Steps from header to header by the computed length and stops at the first byte that is not 0xFF.
// It never searches for a sync, so the stream must start with a frame and hold nothing between
// frames.
std::vector<Frame> Frames(const Bytes& data) {
    // Rows are MPEG-1, MPEG-2 and MPEG-2.5, columns the header's rate code. Code 3 and bit-rate
    // index 15 have no entry, so only well-formed streams may be passed in.
    static const uint32_t rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    static const uint32_t kbps[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    std::vector<Frame> frames;
    size_t at = 0;
    while (at + 6 < data.size() && data[at] == 0xFF) {
        const uint8_t b1 = data[at + 1], b2 = data[at + 2];
        // The two version bits are 11 for MPEG-1, 10 for MPEG-2 and 00 for MPEG-2.5.
        const bool mpeg1 = (b1 & 0x18) == 0x18;
        const int version = mpeg1 ? 0 : ((b1 & 0x18) == 0x10 ? 1 : 2);
        // The division rounds down and the padding bit adds one byte: 128 kbps at 44100 gives 128
        // * 1000 * 144 / 44100 = 417, or 418 padded. The factor is 72 below MPEG-1, whose frames
        // hold twice the samples.
        const size_t bytes =
            kbps[mpeg1][b2 >> 4] * 1000 * (mpeg1 ? 144 : 72) / rates[version][(b2 >> 2) & 3] + ((b2 >> 1) & 1);
        // A set protection bit means no CRC; otherwise two CRC bytes stand between the header and
        // the side information.
        const size_t side = at + ((b1 & 1) ? 4 : 6);
        // The field has 9 bits in MPEG-1 and 8 in the others. Bytes 0x01 0x80 read as 2 | 1 = 3 in
        // MPEG-1.
        const uint32_t begin = mpeg1 ? (data[side] << 1 | data[side + 1] >> 7) : data[side];
        frames.push_back({at, bytes, begin});
        at += bytes;
    }
    return frames;
}

// A frame has 1152 samples per channel from 32000 up and 576 below, at two bytes each: 1152 * 2 *
// 2 = 4608. The 31999 case pins the threshold itself, though no stream has that rate.
TEST_F(Mp3Api, FrameBytesByRateAndChannels) {
    struct Case {
        uint32_t rate, channels, bytes;
    } cases[] = {
        {44100, 2, 4608}, {22050, 1, 1152}, {48000, 1, 2304}, {32000, 2, 4608}, {31999, 2, 2304}, {8000, 2, 2304},
        {11025, 1, 1152},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mp3GetFrameBytes(c.rate, c.channels, 2), c.bytes) << c.rate << " " << c.channels;
}

TEST_F(Mp3Api, OpenWritesTheFormatAndTheFirstFrameItsBytes) {
    struct Case {
        const char* stream;
        uint16_t channels;
        uint32_t rate;
        uint32_t frameBytes;
    } cases[] = {
        {"mpeg1-stereo-44100", 2, 44100, 4608},
        {"mpeg2-mono-22050", 1, 22050, 1152},
        {"mpeg25-joint-8000", 2, 8000, 2304},
    };
    for (const Case& c : cases) {
        const Bytes& data = Stream(c.stream);
        Mp3Decoder* mp = new Mp3Decoder;
        WAVEFORMATEX format;
        // The fill makes a field that Mp3Open leaves unwritten fail its check, cbSize included.
        std::memset(&format, 0xCD, sizeof(format));
        ASSERT_TRUE(Mp3Open(mp, data.data(), (uint32_t)data.size(), &format)) << c.stream;
        EXPECT_EQ(format.wFormatTag, 1);
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.nSamplesPerSec, c.rate);
        EXPECT_EQ(format.nAvgBytesPerSec, 2u * c.channels * c.rate);
        EXPECT_EQ(format.nBlockAlign, 2 * c.channels);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.cbSize, 0);
        // Room for more than two of the largest frames shows that one call writes one frame and
        // takes just its bytes off the room.
        std::vector<uint8_t> out(10000);
        uint8_t* dst = out.data();
        uint32_t room = (uint32_t)out.size();
        EXPECT_EQ(Mp3Decode(mp, &dst, &room), 1);
        EXPECT_EQ(dst - out.data(), (ptrdiff_t)c.frameBytes) << c.stream;
        EXPECT_EQ(room, out.size() - c.frameBytes);
        // The format pointer is optional, and a decoder already in use may be opened again.
        EXPECT_TRUE(Mp3Open(mp, data.data(), (uint32_t)data.size(), nullptr));
        delete mp;
    }
}

TEST_F(Mp3Api, OpeningAgainRestartsAtTheFirstFrame) {
    const Bytes& data = Stream("mpeg1-joint-44100");
    const Pcm whole = DecodeOurs(data);
    Mp3Decoder* mp = new Mp3Decoder;
    ASSERT_TRUE(Mp3Open(mp, data.data(), (uint32_t)data.size(), nullptr));
    std::vector<uint8_t> out(4608);
    // Seven frames leave the decoder in mid-stream; anything carried over the second Mp3Open would
    // show in the first samples after it.
    for (int i = 0; i < 7; ++i) {
        uint8_t* dst = out.data();
        uint32_t room = 4608;
        ASSERT_EQ(Mp3Decode(mp, &dst, &room), 1);
    }
    ASSERT_TRUE(Mp3Open(mp, data.data(), (uint32_t)data.size(), nullptr));
    std::vector<int16_t> again;
    for (;;) {
        uint8_t* dst = out.data();
        uint32_t room = 4608;
        if (Mp3Decode(mp, &dst, &room) != 1)
            break;
        // Mp3Decode moves dst past what it wrote, so the range from out to dst is the PCM of this
        // call.
        again.insert(again.end(), (int16_t*)out.data(), (int16_t*)dst);
    }
    EXPECT_EQ(again, whole.m_samples);
    delete mp;
}

TEST_F(Mp3Api, TooLittleRoomLosesThatFrameOnly) {
    const Bytes& data = Stream("mpeg1-stereo-48000");
    const Pcm whole = DecodeOurs(data);
    ASSERT_GE(whole.m_samples.size(), 3u * 2304);
    Mp3Decoder* mp = new Mp3Decoder;
    ASSERT_TRUE(Mp3Open(mp, data.data(), (uint32_t)data.size(), nullptr));
    std::vector<uint8_t> out(4608);
    uint8_t* dst = out.data();
    // One byte short of a stereo frame: the call must return -2 and leave both dst and room as
    // they were.
    uint32_t room = 4607;
    EXPECT_EQ(Mp3Decode(mp, &dst, &room), -2);
    EXPECT_EQ(dst, out.data());
    EXPECT_EQ(room, 4607u);
    room = 4608;
    EXPECT_EQ(Mp3Decode(mp, &dst, &room), 1);
    EXPECT_EQ(room, 0u);
    // The refused frame is used up, not kept for a retry: the next call gives the second frame,
    // which starts at sample 1152 * 2 = 2304 of the whole decode.
    EXPECT_EQ(0, std::memcmp(out.data(), whole.m_samples.data() + 2304, 4608));
    delete mp;
}

TEST_F(Mp3Api, TheSearchLooksAt4096BytesBeyondItsStart) {
    const Bytes& data = Stream("mpeg1-mono-44100");
    struct Case {
        size_t junk;
        uint8_t fill;
        bool opens;
    } cases[] = {{4096, 0x00, true}, {4097, 0x00, false}, {5000, 0x55, false}, {4000, 0xFF, true}};
    for (const Case& c : cases) {
        Bytes junked(c.junk, c.fill);
        junked.insert(junked.end(), data.begin(), data.end());
        Mp3Decoder* mp = new Mp3Decoder;
        EXPECT_EQ(Mp3Open(mp, junked.data(), (uint32_t)junked.size(), nullptr), c.opens) << c.junk;
        delete mp;
    }
    Mp3Decoder* mp = new Mp3Decoder;
    EXPECT_FALSE(Mp3Open(mp, nullptr, 0, nullptr));
    // A well-formed MPEG-1 header with no side information behind it is not enough to open.
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    EXPECT_FALSE(Mp3Open(mp, header, sizeof(header), nullptr));
    delete mp;
}

TEST_F(Mp3Api, ProtectedStreamsDecodeAsUnprotectedOnes) {
    for (const char* v : {"mpeg1-44100", "mpeg2-22050"}) {
        const Pcm off = DecodeOurs(Stream(std::string("writer-crc-") + v + "-off"));
        const Pcm on = DecodeOurs(Stream(std::string("writer-crc-") + v + "-on"));
        ASSERT_TRUE(on.m_ok);
        // Without this check, two empty decodes would pass as equal.
        EXPECT_GT(on.m_samples.size(), 0u);
        EXPECT_EQ(on.m_samples, off.m_samples) << v;
    }
}

// A stream cut at a frame boundary: frames whose main data began in the
// frames cut away play as silence of their length, and the stream goes on,
// frame for frame as libmpg123 decodes the same bytes.
TEST_F(Mp3Api, FramesThatReferBackPastTheCutPlaySilence) {
    for (const char* name : {"mpeg1-joint-44100", "mpeg2-mono-22050"}) {
        const Bytes& data = Stream(name);
        const std::vector<Frame> frames = Frames(data);
        size_t cut = 0;
        // Starts at frame 1 because a cut at 0 would remove nothing, and 0 also stands for "none
        // found yet".
        for (size_t i = 1; i < frames.size() && !cut; ++i)
            if (frames[i].m_mainDataBegin > 0)
                cut = frames[i].m_at;
        ASSERT_GT(cut, 0u) << name << ": no frame uses the reservoir";
        const Bytes rest(data.begin() + (ptrdiff_t)cut, data.end());
        Mp3Decoder* mp = new Mp3Decoder;
        WAVEFORMATEX format{};
        ASSERT_TRUE(Mp3Open(mp, rest.data(), (uint32_t)rest.size(), &format));
        const uint32_t frameBytes = Mp3GetFrameBytes(format.nSamplesPerSec, format.nChannels, 2);
        // Filled with a nonzero byte, so that the zeros counted below can come only from the
        // decoder: silence has to be written, not skipped.
        std::vector<uint8_t> out(frameBytes, 0xCD);
        uint8_t* dst = out.data();
        uint32_t room = frameBytes;
        EXPECT_EQ(Mp3Decode(mp, &dst, &room), 1) << name;
        EXPECT_EQ(room, 0u) << name;
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), (ptrdiff_t)frameBytes) << name;
        delete mp;

        const Pcm ours = DecodeOurs(rest);
        const Pcm theirs = DecodeMpg123(rest);
        ASSERT_TRUE(theirs.m_ok) << name;
        EXPECT_EQ(ours.m_samples.size(), theirs.m_samples.size()) << name;
        // The whole stream minus the frames before the cut.
        EXPECT_EQ(ours.m_samples.size(), DecodeOurs(data).m_samples.size() -
                                             (size_t)(std::find_if(frames.begin(), frames.end(),
                                                                   [&](const Frame& f) { return f.m_at == cut; }) -
                                                      frames.begin()) * frameBytes / 2)
            << name;
        const Comparison c = Compare(ours.m_samples, theirs.m_samples);
        EXPECT_GT(c.m_psnr, 90.0) << name << " worst " << c.m_worst;
    }
}

// A frame of another sampling rate or channel count inside a stream is
// passed over; the stream decodes as without it.
TEST_F(Mp3Api, FramesThatDisagreeWithTheFirstAreSkipped) {
    const Bytes& base = Stream("writer-blocks-mpeg1-mono-48000");
    const std::vector<Frame> frames = Frames(base);
    ASSERT_GT(frames.size(), 4u);
    const Pcm plain = DecodeOurs(base);
    for (const char* other : {"writer-tables-mpeg1-44100", "writer-blocks-mpeg1-ms-44100", "writer-dual-mpeg1-32000"}) {
        const Bytes& odd = Stream(other);
        const std::vector<Frame> oddFrames = Frames(odd);
        ASSERT_FALSE(oddFrames.empty());
        // The odd frame goes between the third and fourth frames, once the first has fixed the
        // format. Equal samples also show that its bytes did not disturb the main data or filter
        // state of the frames after it.
        Bytes mixed(base.begin(), base.begin() + (ptrdiff_t)frames[3].m_at);
        mixed.insert(mixed.end(), odd.begin(), odd.begin() + (ptrdiff_t)oddFrames[0].m_bytes);
        mixed.insert(mixed.end(), base.begin() + (ptrdiff_t)frames[3].m_at, base.end());
        const Pcm decoded = DecodeOurs(mixed);
        EXPECT_EQ(decoded.m_samples, plain.m_samples) << other;
    }
    // A stereo frame of the same rate inside a mono stream, too.
    const Bytes& stereo = Stream("writer-blocks-mpeg1-ms-44100");
    const Bytes& mono = Stream("writer-tables-mpeg1-44100");
    const std::vector<Frame> monoFrames = Frames(mono);
    // Here the odd frame follows the second one, and only the channel count differs.
    Bytes mixed(mono.begin(), mono.begin() + (ptrdiff_t)monoFrames[2].m_at);
    mixed.insert(mixed.end(), stereo.begin(), stereo.begin() + (ptrdiff_t)Frames(stereo)[0].m_bytes);
    mixed.insert(mixed.end(), mono.begin() + (ptrdiff_t)monoFrames[2].m_at, mono.end());
    EXPECT_EQ(DecodeOurs(mixed).m_samples, DecodeOurs(mono).m_samples);
}

TEST_F(Mp3Api, PortableAndVectorKernelsAgree) {
    for (const char* name : {"mpeg1-short-44100", "mpeg2-joint-24000", "writer-blocks-mpeg1-ms-44100"}) {
        const Bytes& data = Stream(name);
        Mp3UseKernels(0);
        const Pcm portable = DecodeOurs(data);
        Mp3UseKernels(MP3_CPU_SSE);
        const Pcm vector = DecodeOurs(data);
        // The kernel choice is not tied to a decoder and would carry over into later tests. It is
        // put back before the ASSERT, which leaves the test when it fails.
        Mp3UseKernels(Mp3CpuFeatures());
        ASSERT_EQ(portable.m_samples.size(), vector.m_samples.size());
        // The two forms may round a sum to neighbouring integers, so a difference of 1 is allowed.
        EXPECT_LE(Compare(portable.m_samples, vector.m_samples).m_worst, 1) << name;
    }
}

TEST_F(Mp3Api, CpuFeaturesOfThisProcessor) {
    const uint32_t features = Mp3CpuFeatures();
    // Every x86-64 processor has MMX and SSE; none that runs it has 3DNow!.
    EXPECT_EQ(features, MP3_CPU_MMX | MP3_CPU_SSE);
}

using Mp3ApiDeathTest = Mp3Api;

// The alias gives the suite a name ending in DeathTest, which GoogleTest runs ahead of other
// suites. Each EXPECT_DEATH statement runs in a child process, and its text is a regular
// expression, hence the escaped bars.
TEST_F(Mp3ApiDeathTest, FatalChecks) {
    Mp3Decoder* mp = new Mp3Decoder;
    uint8_t buffer[16];
    uint8_t* dst = buffer;
    uint32_t room = sizeof(buffer);
    EXPECT_DEATH(Mp3GetFrameBytes(44100, 3, 2), "channels==1 \\|\\| channels==2");
    EXPECT_DEATH(Mp3GetFrameBytes(44100, 0, 2), "channels==1 \\|\\| channels==2");
    EXPECT_DEATH(Mp3GetFrameBytes(44100, 2, 4), "bytesPerSample == 2");
    EXPECT_DEATH(Mp3Decode(nullptr, &dst, &room), "mp");
    EXPECT_DEATH(Mp3Decode(mp, nullptr, &room), "dstPtr");
    EXPECT_DEATH(Mp3Decode(mp, &dst, nullptr), "dstBytes");
    // The shutdown happens in the child alone, so the parent stays started for the checks and
    // tests that follow.
    EXPECT_DEATH(
        {
            Mp3Shutdown();
            Mp3Open(mp, buffer, sizeof(buffer), nullptr);
        },
        "s_mp3Started");
    EXPECT_DEATH(
        {
            Mp3Shutdown();
            Mp3Decode(mp, &dst, &room);
        },
        "s_mp3Started");
    delete mp;
}

}  // namespace
