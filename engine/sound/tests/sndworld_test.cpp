// The world's sound set-up files, as its own writer (apart from this code)
// makes them: every value it wrote is what the loaders read, and the
// categories behind the two fixed keys are the world's.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/sound/sndcat.h"
#include "engine/sound/tests/sndtest.h"
#include "tests/support/testlog.h"

namespace {

// One line of expected.txt: what the writer put into the files. The text stays a string until the
// test knows whether to read it as an integer or a float, and index counts the parts of a key with
// several values, such as a pan.
struct Value {
    std::string kind, section, key;
    unsigned index;
    std::string text;
};

// Has the Python writer make the files in a folder of their own before each test, and reads its
// list of expected values into m_values.
class SoundWorldFiles : public SoundFixture {
protected:
    std::string m_folder;
    std::vector<Value> m_values;

    void SetUp() override {
        SoundFixture::SetUp();
        // The process id keeps test runs going on at the same time out of each other's folder.
        m_folder = ::testing::TempDir() + "sndworld_" + std::to_string(getpid());
        std::filesystem::create_directories(m_folder);
        std::string command = std::string("/usr/bin/python3 ") + TQ_WORLD_SOUND_WRITER + " " + m_folder;
        // A fatal failure in SetUp skips the test body, but TearDown still runs and removes the
        // folder.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(m_folder + "/expected.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            Value v;
            // Words are split at blanks, so no field of the list may contain one.
            words >> v.kind >> v.section >> v.key >> v.index >> v.text;
            m_values.push_back(v);
        }
        // With an empty list the loops of the test would check nothing and pass.
        ASSERT_FALSE(m_values.empty());
    }
    void TearDown() override {
        SndCategoryDestroyAll();
        SndReverbFreePresets();
        std::filesystem::remove_all(m_folder);
        SoundFixture::TearDown();
    }
    // Widens byte by byte, which holds for ASCII paths.
    std::u16string Path(const char* name) const {
        std::string path = m_folder + "/" + name;
        return std::u16string(path.begin(), path.end());
    }
};

// A reverb key's first word in the preset record and whether it is an
// integer word.
struct ReverbWord {
    const char* key;
    unsigned word;
    bool isInt;
};
// Words are four bytes wide. The gaps belong to the pans, which take three words each: ReverbPan
// with index 2 is word 20, at byte 80.
const ReverbWord REVERB_WORDS[] = {
    {"RoomEffect", 0, true},        {"RoomEffectHF", 1, true},    {"RoomEffectLF", 2, true},
    {"RoomRolloffFactor", 3, false}, {"DecayTime", 4, false},      {"DecayHFRatio", 5, false},
    {"DecayLFRatio", 6, false},     {"Reflections", 7, true},     {"ReflectionsDelay", 8, false},
    {"ReflectionsPan", 9, false},   {"EchoTime", 12, false},      {"EchoDepth", 13, false},
    {"ModulationTime", 14, false},  {"ModulationDepth", 15, false}, {"Reverb", 16, true},
    {"ReverbDelay", 17, false},     {"ReverbPan", 18, false},     {"EnvironmentDiffusion", 21, false},
    {"AirAbsorptionHF", 22, false},
};

TEST_F(SoundWorldFiles, TheLoadersReadEveryValueTheWorldWrote) {
    // Has to exist before the files are loaded, so that the loaders' complaints land in s_logged.
    LogCapture log;
    SndLoadCategories(Path("categories.ini").c_str());
    ASSERT_TRUE(SndLoadEax(Path("reverb.ini").c_str()));
    // Every value read as the number it was written as.
    for (const std::string& line : s_logged)
        EXPECT_EQ(line.find("The profile string"), std::string::npos) << line;

    // Categories: each value through the category's own operations.
    std::map<std::string, std::map<std::string, int32_t>> categories;
    std::vector<std::string> presets;
    // Presets are kept in order of first appearance, comparing only with the last one, so the
    // lines of one preset must stand together in the list.
    for (const Value& v : m_values) {
        if (v.kind == "category")
            categories[v.section][v.key] = std::stoi(v.text);
        else if (presets.empty() || presets.back() != v.section)
            presets.push_back(v.section);
    }
    ASSERT_TRUE(categories.count("default") && categories.count("music"));
    EXPECT_STREQ(SndCategoryLookup(SND_CATEGORY_DEFAULT)->Name(), "default");
    EXPECT_STREQ(SndCategoryLookup(SND_CATEGORY_MUSIC)->Name(), "music");
    for (const auto& [name, keys] : categories) {
        CSndCategory* c = SndCategoryLookup(SndCategoryKey(name.c_str()));
        // An unknown key gives the default category instead of null, so the name is checked before
        // any value is compared.
        ASSERT_STREQ(c->Name(), name.c_str()) << "a category the file named fell back to the default";
        EXPECT_EQ(c->Volume(), keys.at("Volume")) << name;
        EXPECT_EQ(c->Effects(), keys.at("Effects")) << name;
        EXPECT_EQ(c->SoundType(), keys.at("SoundType")) << name;
        EXPECT_EQ(c->ThreeDMode(), keys.at("3DMode")) << name;
        EXPECT_EQ(c->Allowance(), keys.at("MaxSounds")) << name << ": all voices free";
    }
    // No voice free: each allowance falls to its minimum where that is a
    // change of two or more.
    SndCategoryUpdateAllowances(0.0f);
    for (const auto& [name, keys] : categories) {
        int32_t low = keys.at("MinSounds"), high = keys.at("MaxSounds");
        EXPECT_EQ(SndCategoryLookup(SndCategoryKey(name.c_str()))->Allowance(), high - low >= 2 ? low : high)
            << name;
    }

    // Presets: in file order, every word written.
    ASSERT_EQ(SndReverbPresetCount(), presets.size());
    for (const Value& v : m_values) {
        if (v.kind != "reverb")
            continue;
        uint32_t index = (uint32_t)(std::find(presets.begin(), presets.end(), v.section) - presets.begin());
        const ReverbWord* w = std::find_if(std::begin(REVERB_WORDS), std::end(REVERB_WORDS),
                                           [&](const ReverbWord& r) { return v.key == r.key; });
        // Checked before w is dereferenced: a key the table lacks must fail here.
        ASSERT_NE(w, std::end(REVERB_WORDS)) << v.key;
        const auto* record = reinterpret_cast<const unsigned char*>(SndReverbPreset(index));
        unsigned char bytes[4];
        // Copied out as raw bytes, so the same four can be read as an integer or a float without
        // casting the record to either.
        std::memcpy(bytes, record + (w->word + v.index) * 4, 4);
        if (w->isInt) {
            int32_t got;
            std::memcpy(&got, bytes, 4);
            EXPECT_EQ(got, std::stoi(v.text)) << v.section << " " << v.key;
        } else {
            float got;
            std::memcpy(&got, bytes, 4);
            EXPECT_FLOAT_EQ(got, std::stof(v.text)) << v.section << " " << v.key << " " << v.index;
        }
    }
}

}  // namespace
