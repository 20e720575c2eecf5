/*
 * Checks how reverb presets are read from an ini file, blended and handed to the sound device.
 * Each test writes its own small file, loads it with SndLoadEax, and looks at the presets or at
 * the blended result in SndReverbCurrent. The largest test gives the same random values to a model
 * through RunModel and compares the two results word by word, which works only while the tables of
 * keys and types here match the layout of SndReverb.
 */
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"

namespace {

// Puts a zero byte after each character, behind the byte order mark FF FE, which is right for
// ASCII text only. The stream closes on return, so the caller can load the file at once.
std::u16string WriteText(const std::string& name, const std::string& body) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    out.put((char)0xFF);
    out.put((char)0xFE);
    for (char c : body) {
        out.put(c);
        out.put(0);
    }
    return std::u16string(path.begin(), path.end());
}

// Indexed by the position of the 32-bit word in SndReverb. The null entries, 9 to 11 and 18 to 20,
// belong to the two pan vectors, which the file gives as one key with three comma-separated
// numbers.
const char* KEYS[] = {"RoomEffect", "RoomEffectHF", "RoomEffectLF", "RoomRolloffFactor", "DecayTime",
                      "DecayHFRatio", "DecayLFRatio", "Reflections", "ReflectionsDelay", nullptr, nullptr,
                      nullptr, "EchoTime", "EchoDepth", "ModulationTime", "ModulationDepth", "Reverb",
                      "ReverbDelay", nullptr, nullptr, nullptr, "EnvironmentDiffusion", "AirAbsorptionHF"};
// Must stay in step with KEYS: words 0, 1, 2, 7 and 16 hold an int32_t, the rest a float.
const bool IS_INT[23] = {1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// Copies the struct out four bytes at a time with memcpy, which avoids reading an int or a float
// through a pointer of the wrong type. It relies on SndReverb being 23 packed words in the order
// of KEYS.
std::vector<std::string> Words(const SndReverb& r) {
    std::vector<std::string> out;
    for (int n = 0; n < 23; ++n) {
        char text[32];
        if (IS_INT[n]) {
            int32_t v;
            std::memcpy(&v, reinterpret_cast<const char*>(&r) + n * 4, 4);
            snprintf(text, sizeof(text), "%d", v);
        } else {
            float v;
            std::memcpy(&v, reinterpret_cast<const char*>(&r) + n * 4, 4);
            snprintf(text, sizeof(text), "%.5f", v);
        }
        out.push_back(text);
    }
    return out;
}

using SoundReverb = SoundFixture;

TEST_F(SoundReverb, MissingKeysTakeTheirDefaults) {
    // [cave] sets a single key, so the other cave fields checked below must come from the
    // defaults.
    ASSERT_TRUE(SndLoadEax(WriteText("eax1.ini", "[cave]\r\nDecayTime=3.5\r\n[hall]\r\nReverbPan=0.5,-0.25,1\r\n").c_str()));
    ASSERT_EQ(SndReverbPresetCount(), 2u);
    const SndReverb* cave = SndReverbPreset(0);
    EXPECT_EQ(cave->room, -1000);
    EXPECT_EQ(cave->roomHF, -100);
    EXPECT_FLOAT_EQ(cave->decayTime, 3.5f);
    EXPECT_FLOAT_EQ(cave->decayHFRatio, 0.83f);
    EXPECT_EQ(cave->reflections, -2602);
    EXPECT_EQ(cave->reverb, 200);
    EXPECT_FLOAT_EQ(cave->reverbPan[0], 1.0f);
    EXPECT_FLOAT_EQ(cave->airAbsorptionHF, -5.0f);
    const SndReverb* hall = SndReverbPreset(1);
    EXPECT_FLOAT_EQ(hall->reverbPan[0], 0.5f);
    EXPECT_FLOAT_EQ(hall->reverbPan[1], -0.25f);
    EXPECT_FLOAT_EQ(hall->reverbPan[2], 1.0f);
    EXPECT_EQ(SndReverbPreset(2), nullptr);
}

TEST_F(SoundReverb, AMissingFileLeavesNoPresets) {
    LogCapture log;
    EXPECT_FALSE(SndLoadEax(u"/nonexistent/eax.ini"));
    EXPECT_TRUE(LogCapture::Has("2:Sound: Failed to load eax init file /nonexistent/eax.ini"));
    // With no preset loaded, index 0 names nothing, and the current reverb must stay the same down
    // to the byte.
    SndReverb before = *SndReverbCurrent();
    SndEnvSound s = {0, 0};
    SndReverbBlend(&s, 1);  // nothing to blend
    EXPECT_EQ(std::memcmp(&before, SndReverbCurrent(), sizeof(before)), 0);
}

TEST_F(SoundReverb, BlendEqualsTheModel) {
    std::mt19937 random(11);
    std::ostringstream file, presets;
    // Bounds of each word in the order of KEYS. Word 4 runs from 0.1 to 20.1, a span of 20, so the
    // draws below reach from -4.9 to 25.1.
    const float lo[23] = {-10000, -10000, -10000, 0, 0.1f, 0.1f, 0.1f, -10000, 0, -1, -1, -1,
                          0.075f, 0, 0.04f, 0, -10000, 0, -1, -1, -1, 0, -100};
    const float hi[23] = {0, 0, 0, 10, 20.1f, 2, 2, 1000, 0.3f, 1, 1, 1, 0.25f, 1, 4, 1, 2000, 1, 1, 1, 1, 1, 0};
    for (int p = 0; p < 5; ++p) {
        file << "[p" << p << "]\r\n";
        std::vector<std::string> values(23);
        for (int n = 0; n < 23; ++n) {
            // Values up to a quarter beyond the range, so the clamp works too.
            float span = hi[n] - lo[n];
            std::uniform_real_distribution<float> d(lo[n] - span / 4, hi[n] + span / 4);
            char text[32];
            if (IS_INT[n])
                snprintf(text, sizeof(text), "%d", (int)d(random));
            else
                snprintf(text, sizeof(text), "%.4f", d(random));
            // The text is made once and goes to both the ini file and the model, so rounding to
            // four decimals cannot make them differ.
            values[n] = text;
        }
        for (int n = 0; n < 23; ++n) {
            if (KEYS[n])
                file << KEYS[n] << "=" << values[n] << "\r\n";
        }
        file << "ReflectionsPan=" << values[9] << "," << values[10] << "," << values[11] << "\r\n";
        file << "ReverbPan=" << values[18] << "," << values[19] << "," << values[20] << "\r\n";
        for (int n = 0; n < 23; ++n)
            presets << values[n] << (n == 22 ? "\n" : " ");
    }
    ASSERT_TRUE(SndLoadEax(WriteText("eax2.ini", file.str()).c_str()));
    SndInitialize(1);
    SndSetEax(true);
    const std::vector<std::vector<SndEnvSound>> sets = {
        {{0, 0}}, {{1, -6000}}, {{2, -300}, {3, -1200}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, {{4, -10000}}};
    for (const auto& set : sets) {
        std::ostringstream input;
        input << presets.str() << "\n";
        for (const SndEnvSound& s : set)
            input << s.preset << " " << s.volume << "\n";
        std::vector<std::string> model = RunModel("blend", input.str());
        ASSERT_EQ(model.size(), 1u);
        SndReverbBlend(set.data(), (uint32_t)set.size());
        std::vector<std::string> ours = Words(*SndReverbCurrent());
        std::istringstream m(model[0]);
        for (int n = 0; n < 23; ++n) {
            std::string want;
            m >> want;
            // Floats get a tolerance because Words has already rounded ours to five decimals.
            if (IS_INT[n])
                EXPECT_NEAR(std::stoi(ours[n]), std::stoi(want), 1) << "set " << set.size() << " word " << n;
            else
                EXPECT_NEAR(std::stof(ours[n]), std::stof(want), 2e-4) << "word " << n;
        }
    }
    // With EAX on the device was handed each change.
    EXPECT_GE(m_fmod.Count("SetReverb"), 4);
    EXPECT_EQ(std::memcmp(&m_fmod.reverb, SndReverbCurrent(), sizeof(SndReverb)), 0);
}

// Words at the limits of their type: the blend saturates instead of
// overflowing, and ends inside the table's ranges.
TEST_F(SoundReverb, BlendOfWordsAtTheTypeLimitsStaysInRange) {
    // 1e39 is above the largest float, about 3.4e38, so both decay times become infinite. The
    // integers are the two ends of int32_t.
    ASSERT_TRUE(SndLoadEax(WriteText("eax4.ini",
                                     "[hi]\r\nRoomEffect=2147483647\r\nReverb=2147483647\r\nDecayTime=1e39\r\n"
                                     "[lo]\r\nRoomEffect=-2147483648\r\nReflections=-2147483648\r\n"
                                     "DecayTime=-1e39\r\n")
                               .c_str()));
    ASSERT_EQ(SndReverbPresetCount(), 2u);
    SndInitialize(1);
    SndEnvSound hi = {0, 0};
    SndReverbBlend(&hi, 1);
    EXPECT_EQ(SndReverbCurrent()->room, 0);
    EXPECT_EQ(SndReverbCurrent()->reverb, 2000);
    EXPECT_FLOAT_EQ(SndReverbCurrent()->decayTime, 20.1f);
    SndEnvSound both[2] = {{0, 0}, {1, 0}};
    SndReverbBlend(both, 2);
    // [hi] leaves Reflections at its default of -2602, so a plain sum with -2147483648 would fall
    // below int32_t.
    EXPECT_EQ(SndReverbCurrent()->reflections, -10000);
    EXPECT_GE(SndReverbCurrent()->room, -10000);
    EXPECT_LE(SndReverbCurrent()->room, 0);
    // Infinite decay times of both signs sum to no number: the minimum.
    EXPECT_FLOAT_EQ(SndReverbCurrent()->decayTime, 0.1f);
}

TEST_F(SoundReverb, OffAndUnknownPresets) {
    LogCapture log;
    ASSERT_TRUE(SndLoadEax(WriteText("eax3.ini", "[one]\r\nRoomEffect=-500\r\n").c_str()));
    SndInitialize(1);
    SndEnvSound bad = {7, 0};
    SndReverbBlend(&bad, 1);
    EXPECT_TRUE(LogCapture::Has("1:Sound: reverb preset 7 out of range"));
    SndEnvSound good = {0, 0};
    SndSetEax(true);
    SndReverbBlend(&good, 1);
    EXPECT_EQ(SndReverbCurrent()->room, -500);
    SndSetEax(false);
    // Turning EAX off hands the device a reverb with the room at the low end of its range,
    // although the last blend left it at -500.
    EXPECT_EQ(m_fmod.reverb.room, -10000);
    EXPECT_EQ(m_fmod.reverb.roomHF, 0);
    EXPECT_EQ(m_fmod.reverb.roomLF, 0);
    EXPECT_EQ(m_fmod.reverb.reflections, -2602);
}

}  // namespace
