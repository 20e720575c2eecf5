// The map sound: its chunk, its mixing against a numpy model, its mixers'
// switches, over the sound fake's record.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "base/rtl/strconv.h"
#include "engine/map/mapobjects.h"
#include "engine/map/sound/mapsound.h"
#include "engine/map/sound/mapsoundint.h"
#include "engine/map/sound/tests/mapsoundwriter.h"
#include "engine/sound/fake/sndfake.h"
#include "tests/support/testcommand.h"

namespace {

// Builds chunks with the writer helpers, imports them and moves a listener about, then judges the
// mixing by the calls the sound fake recorded. The fixture's Step replays the new part of that
// record into one line of text, which ExpectSameStep compares with an expected line, either
// written by hand or printed by the model. Because Step remembers its place in the record and the
// sounds still open, each expected line depends on the steps before it. The remaining tests cover
// refused chunks, skipped records, the mixer switches and the name table.
constexpr uint16_t NONE = 0xFFFF;
// MapSoundImport does not read its params, so these values have no bearing on the results.
const MapParams PARAMS{0, 0, 6144, 6144, 0, {}};

// Cuts each 16-bit unit to one char, which keeps only plain ASCII names intact.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The sounds the fake holds open, replayed from its record.
struct Heard {
    std::u16string path;
    uint32_t flags;
    float volume;
    // Set by the first volume call; Step expects it of every sound left open.
    bool hasVolume;
};

class MapSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndFakePlaysReset();
        SndFakeSetPlayHandles(true);
    }
    void TearDown() override {
        // Destroying comes first, because the two counts below reach zero only once the names and
        // handles are given back. A test that left m_sound null passes through here too.
        MapSoundDestroy(m_sound);
        m_sound = nullptr;
        EXPECT_EQ(MapSoundNameCount(), 0u);
        EXPECT_EQ(SndFakeOpenSounds(), 0u);
        SndFakePlaysReset();
    }

    // Name numbers are indices into m_names, so a test fills that list first. The bytes and the
    // list may die on return, since the name table keeps its own copies.
    MapSound* Import(uint16_t defaultA, uint16_t defaultB, const std::vector<MapSoundTestSource>& sources) {
        const std::vector<uint8_t> bytes = MapSoundTestChunk(defaultA, defaultB, sources);
        const std::u16string deps = MapSoundTestDeps(m_names);
        return MapSoundImport(PARAMS, (uint32_t)bytes.size(), bytes.data(), deps.c_str());
    }

    // Follows the record from where the last call stopped: the sounds open
    // now (as "flags,name,volume" sorted) and those stopped since, as the
    // model prints them.
    std::string Step() {
        const std::vector<SndFakePlay>& plays = SndFakePlays();
        std::vector<std::string> stops;
        // m_read outlives the call, so each call is counted in one step only. Whoever resets the
        // record must also reset m_read and m_open.
        for (; m_read < plays.size(); ++m_read) {
            const SndFakePlay& p = plays[m_read];
            switch (p.kind) {
                case SndFakePlay::PLAY:
                    // A play without a sound number was refused and opens nothing.
                    if (p.sound)
                        m_open[p.sound] = {p.path, p.flags, 0.0f, false};
                    break;
                case SndFakePlay::VOLUME:
                    // A number not open here would gain an entry with an empty path, which then
                    // shows up in the text and fails the comparison.
                    m_open[p.sound].volume = p.volume;
                    m_open[p.sound].hasVolume = true;
                    break;
                case SndFakePlay::STOP:
                    // The path is taken while the sound is still in m_open. A stop alone does not
                    // remove it; the close that the mixer issues right after does.
                    stops.push_back(Narrow(m_open[p.sound].path) + "," + std::to_string(p.value));
                    m_stopped.push_back(p.sound);
                    break;
                case SndFakePlay::CLOSED:
                    m_open.erase(p.sound);
                    break;
                default:
                    ADD_FAILURE() << "unexpected call " << p.kind;
            }
        }
        std::vector<std::tuple<uint32_t, std::string, float>> playing;
        for (const auto& [number, heard] : m_open) {
            EXPECT_TRUE(heard.hasVolume) << Narrow(heard.path) << " started without a volume";
            playing.emplace_back(heard.flags, Narrow(heard.path), heard.volume);
        }
        // Sorting by flags, then name, frees the text from the order of the handles: layered
        // sounds (flags 0) come before area sounds (flags 3).
        std::sort(playing.begin(), playing.end());
        std::sort(stops.begin(), stops.end());
        std::ostringstream text;
        for (size_t i = 0; i < playing.size(); ++i) {
            char volume[32];
            // Nine significant digits are enough to give back the same float.
            snprintf(volume, sizeof(volume), "%.9g", std::get<2>(playing[i]));
            text << (i ? " " : "") << std::get<0>(playing[i]) << "," << std::get<1>(playing[i]) << "," << volume;
        }
        // The bar is written even when nothing plays or stops, so the two halves can be told
        // apart: " | area,500" means silence after one stop with a 500 ms fade.
        text << " |";
        for (const std::string& stop : stops)
            text << " " << stop;
        return text.str();
    }

    std::vector<std::u16string> m_names;
    MapSound* m_sound = nullptr;
    size_t m_read = 0;
    std::map<uint32_t, Heard> m_open;
    std::vector<uint32_t> m_stopped;
};

// Volumes as the model prints them: "flags,name,volume"; compared with a
// tolerance, the rest exactly.
void ExpectSameStep(const std::string& ours, const std::string& model, const std::string& where) {
    std::istringstream a(ours), b(model);
    std::string x, y;
    while (true) {
        // Reading by words makes extra spaces harmless, while a missing or surplus sound shows as
        // one line ending before the other.
        const bool hasX = (bool)(a >> x), hasY = (bool)(b >> y);
        ASSERT_EQ(hasX, hasY) << where << "\nours:  " << ours << "\nmodel: " << model;
        if (!hasX)
            return;
        const size_t cx = x.rfind(','), cy = y.rfind(',');
        // Two commas mark a playing sound, as in "0,src1,0.34375", whose last part is compared as
        // a number. A stop such as "src1,1000" has one comma and the bar none, so both must match
        // exactly.
        if (x.find(',') != cx && cx != std::string::npos && cy != std::string::npos && x != "|") {
            ASSERT_EQ(x.substr(0, cx), y.substr(0, cy)) << where << "\nours:  " << ours << "\nmodel: " << model;
            const double vx = std::stod(x.substr(cx + 1)), vy = std::stod(y.substr(cy + 1));
            ASSERT_NEAR(vx, vy, 2e-6) << where << " " << x;
        } else {
            ASSERT_EQ(x, y) << where << "\nours:  " << ours << "\nmodel: " << model;
        }
    }
}

// Plays the same random scene to the code and to the model. Every input is also written to a
// script, one line each: D for the defaults, S for a source, F for the failing name, E for a
// switch and U for a listener. The model reads the script afterwards and its output is compared
// frame by frame.
TEST_F(MapSoundTest, MixingAtRandomTargetsMatchesTheModel) {
    const std::string python = TQ_MAPSOUND_PYTHON;
    m_names = {u"amb_wind", u"amb_birds", u"amb_river", u"amb_crowd", u"area_forest", u"area_town", u"area_cave",
               u"amb_bell"};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        // A fixed seed per round repeats the same scene, so a mismatch can be reproduced.
        std::mt19937 rng(seed);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        auto pick = [&](uint32_t n) { return (uint32_t)std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
        auto name = [&](bool some) { return some ? (uint16_t)pick((uint32_t)m_names.size()) : NONE; };

        std::vector<MapSoundTestSource> sources;
        const uint32_t count = 6 + pick(10);
        for (uint32_t i = 0; i < count; ++i) {
            // About four in five sources have a layered sound and two in three an area sound. The
            // braces fix the order of the random draws from left to right.
            MapSoundTestSource s{name(pick(5) != 0), name(pick(3) != 0), uniform(0, 3000), uniform(0, 3000), 0, 0, 0};
            // Built by adding, so r0 <= r1 <= r2 holds until the switch below breaks it on
            // purpose.
            s.r0 = 50 + pick(500);
            s.r1 = s.r0 + pick(500);
            s.r2 = s.r1 + pick(800);
            switch (pick(8)) {
                case 0: s.r0 = 0; break;  // unused
                // Radii 100, 200, 300 become 100, 300, 299.
                case 1: std::swap(s.r1, s.r2); s.r2 = s.r1 - 1; break;  // r1 beyond r2: unused
                // With equal radii there is no fade zone, which takes the mixing past its
                // divisions.
                case 2: s.r1 = s.r2 = s.r0; break;  // one radius
                default: break;
            }
            sources.push_back(s);
        }
        // Seed 3 runs without a default layer and seed 4 without a default area sound.
        const uint16_t defaultA = name(seed != 3), defaultB = name(seed != 4);
        std::ostringstream script;
        auto token = [&](uint16_t index) { return index == NONE ? std::string("-") : Narrow(m_names[index]); };
        script << "D " << token(defaultA) << " " << token(defaultB) << "\n";
        for (const MapSoundTestSource& s : sources) {
            char xy[64];
            // Nine digits carry the exact float, so the model works from the same place as the
            // code.
            snprintf(xy, sizeof(xy), "%.9g %.9g", s.x, s.y);
            script << "S " << token(s.nameA) << " " << token(s.nameB) << " " << xy << " " << s.r0 << " " << s.r1
                   << " " << s.r2 << "\n";
        }
        // A sound that SndPlay refuses stays in its mixer: it still fills one of the four places
        // and its weight still lowers the volume of the others.
        const std::string failing = Narrow(m_names[pick((uint32_t)m_names.size())]);
        SndFakeFailPath(std::u16string(failing.begin(), failing.end()));
        script << "F " << failing << "\n";

        m_sound = Import(defaultA, defaultB, sources);
        ASSERT_TRUE(m_sound);
        std::vector<std::string> ours;
        Coord3f target{uniform(0, 3000), uniform(0, 3000), 0};
        for (uint32_t frame = 0; frame < 300; ++frame) {
            // Each frame writes exactly one E or U line and takes one Step, so frame i of ours
            // pairs with line i of the model. About one frame in 40 is a switch.
            if (pick(40) == 0) {
                const uint32_t b = pick(2), a = pick(2);
                script << "E " << b << " " << a << "\n";
                MapSoundSetEnabled(m_sound, b, a);
            } else {
                // Walks, with a jump now and then; a source's own centre and
                // radii are met now and then too.
                if (pick(25) == 0) {
                    target = {uniform(-200, 3200), uniform(-200, 3200), 0};
                } else if (pick(30) == 0) {
                    const MapSoundTestSource& s = sources[pick(count)];
                    // Stands due east of the source at r0 or r2, where the comparisons tip over. A
                    // source whose r0 was set to 0 puts the listener on its centre.
                    const float r = (float)(pick(2) ? s.r0 : s.r2);
                    target = {s.x + r, s.y, 0};
                } else {
                    target.x += uniform(-60, 60);
                    target.y += uniform(-60, 60);
                }
                char xy[64];
                snprintf(xy, sizeof(xy), "%.9g %.9g", target.x, target.y);
                script << "U " << xy << "\n";
                MapSoundUpdate(m_sound, target);
            }
            ours.push_back(Step());
        }
        const std::string path = "mapsound_script_" + std::to_string(seed) + ".txt";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the model opens it.
        std::ofstream(path) << script.str();
        std::string model;
        ASSERT_TRUE(TestCommandOutput(python + " " + TQ_MAPSOUND_REF + " " + path, &model));
        std::istringstream lines(model);
        std::string line;
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_TRUE(std::getline(lines, line)) << "model ended at step " << i;
            ExpectSameStep(ours[i], line, "step " + std::to_string(i));
        }
        // The destroy comes before the reset because it adds close calls to the record. The next
        // seed then reads an empty record from index 0 with no sounds open.
        MapSoundDestroy(m_sound);
        m_sound = nullptr;
        SndFakePlaysReset();
        SndFakeSetPlayHandles(true);
        m_read = 0;
        m_open.clear();
        std::remove(path.c_str());
    }
}

// Changes or cuts one spot of a good chunk at a time, and expects a null result with no name still
// held.
TEST_F(MapSoundTest, ImportRefusesBadChunksAndReleasesTheirNames) {
    m_names = {u"a", u"b"};
    const std::vector<MapSoundTestSource> sources = {{0, 1, 10, 10, 5, 6, 7}};
    const std::vector<uint8_t> good = MapSoundTestChunk(0, 1, sources);
    struct Case {
        const char* what;
        size_t offset;  // byte changed, or cut at when `cut`
        uint8_t value;
        bool cut;
    };
    // Offsets follow the written layout: signature 0, version 4, defaults tag 8, its names 9 and
    // 11, sources tag 13, count 14, the single record from 16 to 39, end tag 40. The raised count
    // asks for at least 48 bytes where 25 are left. The bad second name fails after both defaults
    // and the record's first name were taken, so it tests the release of all three.
    const Case cases[] = {
        {"signature", 0, 0x00, false},
        {"version", 4, 3, false},
        {"defaults tag", 8, 1, false},
        {"sources tag", 13, 0, false},
        {"count beyond the bytes", 14, 2, false},
        {"name index beyond the list", 16, 2, false},
        {"second name beyond the list", 18, 9, false},
        {"end tag", good.size() - 1, 254, false},
        {"no end", good.size() - 1, 0, true},
        {"cut record", 30, 0, true},
        {"cut header", 6, 0, true},
    };
    const std::u16string deps = MapSoundTestDeps(m_names);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.cut)
            bytes.resize(c.offset);
        else
            bytes[c.offset] = c.value;
        EXPECT_EQ(MapSoundImport(PARAMS, (uint32_t)bytes.size(), bytes.data(), deps.c_str()), nullptr);
        EXPECT_EQ(MapSoundNameCount(), 0u);
    }
    // The unchanged chunk must load, which shows that the refusals above come from the changes.
    MapSound* sound = MapSoundImport(PARAMS, (uint32_t)good.size(), good.data(), deps.c_str());
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sources.size(), 1u);
    MapSoundDestroy(sound);
    // No names at all: every index but "none" is beyond the list.
    EXPECT_EQ(MapSoundImport(PARAMS, (uint32_t)good.size(), good.data(), nullptr), nullptr);
}

TEST_F(MapSoundTest, RecordsWithBadRadiiOrPlacesAreSkipped) {
    m_names = {u"a", u"layer"};
    m_sound = Import(1, NONE,
                     {{0, NONE, 0, 0, 0, 5, 9}, {0, NONE, 0, 0, 5, 10, 9}, {0, NONE, 0, 0, 5, 4, 9},
                      {0, NONE, 1, 2, 5, 5, 5}, {0, NONE, NAN, 0, 1, 2, 3}, {0, NONE, 0, INFINITY, 1, 2, 3},
                      {0, NONE, 3, 4, 1, 2, 3}});
    ASSERT_TRUE(m_sound);
    // Only the records with radii 5, 5, 5 and 1, 2, 3 at finite places remain. The others have a
    // zero r0, r1 above r2, r1 below r0, or a place that is not finite.
    ASSERT_EQ(m_sound->sources.size(), 2u);
    EXPECT_EQ(m_sound->sources[0].x, 1.0f);
    EXPECT_EQ(m_sound->sources[1].r2Sq, 9.0f);
    // A listener that is no point hears only the default sound.
    MapSoundUpdate(m_sound, {NAN, 0, 0});
    // A NaN distance fails the range test of every source, so the layered weights sum to 0 and the
    // default gets the full 1. No area default was given, so mixer B is silent.
    ExpectSameStep(Step(), "0,layer,1 |", "no point");
}

// Checks the weights where a listener stands on or next to a radius, against values worked out by
// hand.
TEST_F(MapSoundTest, EdgeWeights) {
    m_names = {u"src1", u"src2", u"layer", u"area", u"same"};
    struct Case {
        const char* what;
        Coord3f at;
        const char* heard;
    };
    // Source 0 at (0, 0) radii 100/200/300; source 1 at (1000, 0) 100/150/200
    // (mixer A only); source 2 at (0, 1000) with one radius of 50.
    m_sound = Import(2, 3,
                     {{0, 0, 0, 0, 100, 200, 300}, {1, NONE, 1000, 0, 100, 150, 200}, {4, NONE, 0, 1000, 50, 50, 50}});
    ASSERT_TRUE(m_sound);
    // The cases run in order on one sound, and the stops after the bar belong to what the case
    // before was playing. At r2 src1 plays at volume 0, and only the step beyond it stops the
    // sound. src1 stops twice later on because both mixers were playing it.
    const Case cases[] = {
        {"nothing in range", {5000, 5000, 0}, "0,layer,1 3,area,1 |"},
        {"exactly at r2 hears weight 0", {300, 0, 0}, "0,layer,1 0,src1,0 3,area,1 |"},
        {"beyond r2", {300.5f, 0, 0}, "0,layer,1 3,area,1 | src1,1000"},
        // (250^2 - 200^2) / (300^2 - 200^2) = 0.45 of the area sound; A:
        // (300^2 - 250^2) / (300^2 - 100^2) = 0.34375 beside 0.65625 layer.
        {"between r1 and r2", {250, 0, 0}, "0,layer,0.65625 0,src1,0.34375 3,area,0.45 |"},
        {"inside r0", {50, 0, 0}, "0,src1,1 3,src1,1 | area,1000 layer,1000"},
        {"the other source", {1000, 0, 0}, "0,src2,1 3,area,1 | src1,1000 src1,1000"},
        {"one radius, at it", {50, 1000, 0}, "0,same,1 3,area,1 | src2,1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapSoundUpdate(m_sound, c.at);
        ExpectSameStep(Step(), c.heard, c.what);
    }
    // Two layered sources 1.0 and 0.4 share volume 1.
    MapSoundDestroy(m_sound);
    m_sound = Import(2, NONE, {{0, NONE, 0, 0, 100, 100, 200}, {1, NONE, 0, 160, 100, 100, 200}});
    // Destroying the first sound added close calls that no Step has read. Forgetting the open
    // sounds and jumping to the end of the record leaves them out of the next line.
    m_open.clear();
    m_read = SndFakePlays().size();
    // Source 1 at d^2 = 160^2: (200^2 - 160^2) / (200^2 - 100^2) = 0.48.
    MapSoundUpdate(m_sound, {0, 0, 0});
    // The weights sum to 1.48, so the volumes are 1 / 1.48 and 0.48 / 1.48. The sum is above 1, so
    // the default layer is not added.
    ExpectSameStep(Step(), "0,src1,0.675675676 0,src2,0.324324324 |", "1.0 and 0.48");
}

TEST_F(MapSoundTest, OnlyTheFourHeaviestLayersSound) {
    m_names = {u"s0", u"s1", u"s2", u"s3", u"s4", u"s5"};
    std::vector<MapSoundTestSource> sources;
    for (uint16_t i = 0; i < 6; ++i)
        sources.push_back({i, NONE, 100.0f * i, 0, 10, 10, i == 5 ? 150u : 1000u});
    // There are no defaults, so only the six sources compete. From x = 500 the weights run from 1
    // for s5 through about 0.99, 0.96, 0.91 and 0.84 down to 0.75 for s0.
    m_sound = Import(NONE, NONE, sources);
    ASSERT_TRUE(m_sound);
    MapSoundUpdate(m_sound, {500, 0, 0});
    const std::string first = Step();
    // The nearest weigh most: s5, s4, s3 and s2 sound.
    EXPECT_NE(first.find("s5"), std::string::npos) << first;
    EXPECT_NE(first.find("s4"), std::string::npos) << first;
    EXPECT_NE(first.find("s3"), std::string::npos) << first;
    EXPECT_EQ(first.find("s0"), std::string::npos) << first;
    // s5 falls out of range and s0 to s4 are asked for: the four heaviest
    // of them (s0 to s3) sound, not s4, which was playing before.
    MapSoundUpdate(m_sound, {0, 0, 0});
    const std::string second = Step();
    for (const char* heard : {"0,s0,", "0,s1,", "0,s2,", "0,s3,"})
        EXPECT_NE(second.find(heard), std::string::npos) << heard << " in " << second;
    // s4 now weighs about 0.84 against 0.91 for s3, and loses its place though it was already
    // playing. Both stops use the 1000 ms fade of a dropped sound.
    EXPECT_NE(second.find("| s4,1000 s5,1000"), std::string::npos) << second;
}

TEST_F(MapSoundTest, SwitchingMixers) {
    m_names = {u"layer", u"area"};
    // Without sources both defaults play at full weight wherever the listener stands.
    m_sound = Import(0, 1, {});
    ASSERT_TRUE(m_sound);
    MapSoundUpdate(m_sound, {0, 0, 0});
    ExpectSameStep(Step(), "0,layer,1 3,area,1 |", "both");
    // The switch for mixer B is the first argument, the one for mixer A the second.
    MapSoundSetEnabled(m_sound, 0, 1);
    // The stop is recorded by the switch itself, with no update in between, and fades over 500 ms
    // instead of 1000.
    ExpectSameStep(Step(), "0,layer,1 | area,500", "mixer B off");
    MapSoundUpdate(m_sound, {0, 0, 0});
    ExpectSameStep(Step(), "0,layer,1 |", "B stays off");
    MapSoundSetEnabled(m_sound, 1, 1);
    MapSoundUpdate(m_sound, {0, 0, 0});
    // The disabled mixer was emptied, so the area sound is started afresh here.
    ExpectSameStep(Step(), "0,layer,1 3,area,1 |", "B again");
    MapSoundSetEnabled(m_sound, 0, 0);
    ExpectSameStep(Step(), "| area,500 layer,500", "both off");
}

// Two spellings of one name share a single entry, and the pointer handed out is the same for both.
TEST_F(MapSoundTest, NamesAreSharedWithoutCase) {
    const char16_t* a = MapSoundNameAcquire(u"Amb\\Wind.wav");
    const char16_t* b = MapSoundNameAcquire(u"amb\\wind.WAV");
    EXPECT_EQ(a, b);
    // The spelling acquired first is the one kept.
    EXPECT_EQ(std::u16string(b), u"Amb\\Wind.wav");
    EXPECT_EQ(MapSoundNameCount(), 1u);
    MapSoundNameRelease(b);
    // The count is of names, not references: one release leaves the entry held by the other.
    EXPECT_EQ(MapSoundNameCount(), 1u);
    MapSoundNameRelease(a);
    EXPECT_EQ(MapSoundNameCount(), 0u);
}

// EXPECT_DEATH runs each call in a child process and looks for the given text in its error output,
// so the name table of this process is left as it was. The import dies because it is given 4 bytes
// but no data; zero bytes without data would pass that check.
TEST(MapSoundDeathTest, ProgramErrorsAreFatal) {
    EXPECT_DEATH(MapSoundNameRelease(u"never held"), "obj");
    EXPECT_DEATH(MapSoundImport(PARAMS, 4, nullptr, nullptr), "bloatData");
    EXPECT_DEATH(MapSoundUpdate(nullptr, {0, 0, 0}), "mapSound");
}

}  // namespace
