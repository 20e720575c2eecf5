// Streaks and projectiles as objects: a model file from the world's model
// writers (tests/avflyfiles.py) trails ribbons and flies over the map's
// ground. What the model's attach points and the map's ground gave is fed to
// the numpy models written apart (avstreakmodel.py, avprojmodel.py), whose
// ribbons and arcs the objects' vertex sets and model places must equal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/avghost.h"
#include "agentview/avproj.h"
#include "agentview/avseq.h"
#include "agentview/avsound.h"
#include "agentview/avstreak.h"
#include "agentview/avstreakclass.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/sound/fake/sndfake.h"
#include "tests/support/testcommand.h"
#include "tests/support/testpython.h"

namespace {

// Nine significant digits bring a float back exactly, so the Python models compute from the very
// values the objects had.
std::string Fmt(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", (double)v);
    return b;
}

// The suite writes its model files once into a folder of its own. A test then gets a fresh
// archive, property context and map, and hands the models it makes to m_models, which TearDown
// closes.
class AvFlyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps runs at the same time apart; what an earlier run with the same id
        // left is removed first.
        s_folder = testing::TempDir() + "agentview_fly-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        const std::string command = AvTestScript("avflyfiles.py", s_folder);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void SetUp() override {
        // Streak textures are archive files (none here: their placeholders).
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrTransformStacksInit();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        SndFakePlaysReset();
    }
    void TearDown() override {
        // Streaks and projectiles hold models, so they are shut down before the fixture's handles,
        // the map and the model system go.
        StreakShutdown();
        ProjShutdown();
        for (HModel m : m_models)
            HandleClose(m);
        MapUnload();
        AvUtilShutdown();
        ModelShutdown();
        // The context is taken out of use before it is destroyed, so the current context does not
        // point at freed memory.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        AvTestCloseArchive(m_archive);
    }
    static std::u16string File() {
        // The path is widened unit by unit, which is right for an ASCII folder name.
        const std::string p = s_folder + "/blade.mdl";
        return std::u16string(p.begin(), p.end());
    }
    // Makes a model and leaves its handle to the fixture. A test that closes the handles itself
    // must also clear m_models, or TearDown closes them twice.
    HModel Blade() {
        const float at[3] = {0, 0, 0};
        HModel m = ModelCreate(File().c_str(), at, 2, nullptr);
        EXPECT_TRUE(ModelIsLoaded(m));
        m_models.push_back(m);
        return m;
    }
    // The model placed and posed, as a character's weapon is every frame.
    static void Pose(HModel m, float x, float y, float z, float angle, float dt) {
        // The angle turns the model in the ground plane: 0 faces along x, a quarter turn along y.
        // Up is negative z, as heights in this world grow downwards.
        const float at[3] = {x, y, z}, forward[3] = {std::cos(angle), std::sin(angle), 0}, up[3] = {0, 0, -1};
        ModelSetPosition(m, at, forward, up);
        std::vector<HGrModel> scratch;
        // The attach points are read after this call. A dt of 0 poses the model without moving its
        // animation on.
        ModelAnimate(m, dt, &scratch, 0);
    }
    // A numpy model's answer to the lines, run as a replay; empty without
    // numpy.
    static std::vector<std::string> Replay(const char* script, const std::string& input) {
        // The empty answer tells the callers to skip their comparison; it is not a failure by
        // itself.
        const std::string python = TestPythonWith(TestPython(), "numpy");
        if (python.empty())
            return {};
        const std::string in = s_folder + "/" + script + ".in";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script reads it.
        std::ofstream(in) << input;
        std::string out;
        EXPECT_TRUE(TestCommandOutput(
            python + " '" TQ_SOURCE_DIR "/agentview/tests/" + script + "' replay < '" + in + "'", &out));
        std::vector<std::string> lines;
        std::istringstream s(out);
        for (std::string line; std::getline(s, line);)
            lines.push_back(line);
        return lines;
    }
    static inline std::string s_folder;
    HArchive m_archive = nullptr;
    PropContext* m_context = nullptr;
    std::vector<HModel> m_models;
};

// One unpacked vertex. x, y, z and u, v must stay adjacent and in this order, because VertexSet
// copies each group in one go.
struct Vertex {
    float x, y, z;
    uint32_t alpha;
    float u, v;
};

// Reads a streak's vertices from the dynamic set's bytes, 24 a vertex: 12 of position, 4 of
// colour, 8 of texture coordinates. Alpha is the colour's top byte, so 0x20FFFFFF gives 32. It
// works as long as the streak's handle is open, even after the streak has ended.
std::vector<Vertex> VertexSet(HStreak h) {
    const CIGrDynaset* d = IGrDynasetFromHandle(StreakGetVertexSet(h));
    std::vector<Vertex> out(d->m_vertexCount);
    for (uint32_t i = 0; i < d->m_vertexCount; ++i) {
        const uint8_t* p = &d->m_vertices[i * 24];
        uint32_t color;
        std::memcpy(&out[i].x, p, 12);
        std::memcpy(&color, p + 12, 4);
        std::memcpy(&out[i].u, p + 16, 8);
        out[i].alpha = color >> 24;
        EXPECT_EQ(color & 0xFFFFFF, 0xFFFFFFu) << "white under the alpha";
    }
    return out;
}

// The tolerance grows with the expected value and has a floor: 0.002 for values up to 1, and 1 for
// a coordinate of 500.
void Near(float got, float want, const std::string& what) {
    EXPECT_NEAR(got, want, 2e-3f * std::max(1.0f, std::fabs(want))) << what;
}

}  // namespace

// Runs a streak to its end, writing down what it was given and keeping what it made, then has the
// numpy model answer the whole record at once. The record is one S line with the class's numbers,
// the duration and the first attach points, then one F line a frame with its time and the attach
// points.
TEST_F(AvFlyTest, StreaksOnAMovingModelEqualTheRibbonModelFrameByFrame) {
    struct Case {
        uint32_t streakClass;
        float duration;
        float dt[3];  // cycled: the third is a long frame owing several segments
        const char* what;
    } cases[] = {
        {5, 0.5f, {0.01f, 0.02f, 0.1f}, "class 5 over half a second: 256 segments a second"},
        {9, 1.0f, {0.03f, 0.016f, 0.25f}, "the longest lifetime, long frames"},
        {11, 75.0f, {0.05f, 0.05f, 0.3f}, "over a minute: shortened below it"},
        {1, 0.2f, {0.016f, 0.016f, 0.016f}, "a solid texture, alpha 32"},
    };
    // Counts compared vertices, so that a replay listing no segments cannot pass as agreement.
    int compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HModel m = Blade();
        // The model is posed before the streak is made, so the points read here are those the
        // streak starts from.
        Pose(m, 500, 500, -100, 0, 0);
        Coord3f p[2];
        ASSERT_TRUE(AvGetAttachPoints(m, STREAK_ATTACH_KEY, 2, p));
        HStreak h = StreakCreate(c.streakClass, m, c.duration, 0);
        ASSERT_TRUE(h);
        // The class's numbers are passed on to the numpy model, so this test checks the ribbon
        // made from them; the table itself has its own test.
        const AvStreakClass k = AvStreakClassGet(c.streakClass);
        std::string input = "S " + std::to_string(k.segments) + " " + Fmt(k.lifetime) + " " +
                            std::to_string(k.alpha) + " " + Fmt(c.duration);
        for (const Coord3f& q : p)
            input += " " + Fmt(q.x) + " " + Fmt(q.y) + " " + Fmt(q.z);
        input += "\n";
        // Frames until the streak ends (or three seconds for the long one).
        struct Seen {
            std::vector<Vertex> vertices;
            bool drawn;
            uint32_t active;
        };
        // The frames are kept by value, because the set is overwritten by later steps before the
        // replay is run.
        std::vector<Seen> seen;
        float t = 0;
        for (int i = 0; i < 400 && StreakActiveCount(); ++i) {
            const float dt = c.dt[i % 3];
            t += dt;
            // The model is moved before the streaks are stepped, so the new edge is taken at this
            // frame's place. The path moves on all three axes and turns, so that a mixed-up axis
            // shows.
            Pose(m, 500 + 300 * t, 500 + 40 * std::sin(6 * t), -100 - 20 * t, 3 * t, dt);
            ASSERT_TRUE(AvGetAttachPoints(m, STREAK_ATTACH_KEY, 2, p));
            input += "F " + Fmt(dt) + " 0";
            for (const Coord3f& q : p)
                input += " " + Fmt(q.x) + " " + Fmt(q.y) + " " + Fmt(q.z);
            input += "\n";
            std::vector<HGrModel> draw;
            const bool added = StreakStepAll(dt, &draw);
            // The one model drawn must be this streak's own. The vertices are read even in the
            // frame where the streak ends.
            seen.push_back({VertexSet(h), added && draw.size() == 1 && draw[0] == StreakGetModel(h),
                            StreakActiveCount()});
            // The 75 second case stops here: its three frames add up to 0.4, so t first passes 3
            // at the 24th frame, at 3.2.
            if (t > 3)
                break;
        }
        const std::vector<std::string> lines = Replay("avstreakmodel.py", input);
        if (lines.empty()) {
            // The skip below returns from the test, so the caller's handle is closed first.
            HandleClose(h);
            GTEST_SKIP() << "no Python with numpy";
        }
        // The S line is answered too, so frame f is found at line f + 1.
        ASSERT_EQ(lines.size(), seen.size() + 1);
        for (size_t f = 0; f < seen.size(); ++f) {
            // The numbers wanted start after the bar. Without a bar, find gives npos, the sum
            // wraps to 0 and the line is read whole.
            std::istringstream in(lines[f + 1].substr(lines[f + 1].find('|') + 1));
            int finished, last;
            uint32_t created, allocated, alphaSum, freeCount;
            in >> finished >> created >> last >> allocated >> alphaSum >> freeCount;
            const Seen& s = seen[f];
            const std::string at = "frame " + std::to_string(f);
            // A segment is a quad of two triangles that share no vertices, hence six for each
            // allocated segment.
            ASSERT_EQ(s.vertices.size(), allocated * 6) << at;
            // The sum runs over the whole set, so alpha left in a segment that the model's line
            // does not list is caught as well.
            uint32_t sum = 0;
            for (const Vertex& v : s.vertices)
                sum += v.alpha;
            EXPECT_EQ(sum, alphaSum) << at;
            EXPECT_EQ(s.drawn, !finished) << at;
            EXPECT_EQ(s.active, finished ? 0u : 1u) << at;
            // The rest of the line is groups of a segment index and its six vertices. The index
            // says where the segment lies in the set, so segment 2 starts at vertex 12.
            for (uint32_t index; in >> index;) {
                for (int j = 0; j < 6; ++j) {
                    float x, y, z, u, v;
                    uint32_t alpha;
                    in >> x >> y >> z >> alpha >> u >> v;
                    const Vertex& got = s.vertices[index * 6 + j];
                    const std::string w = at + " segment " + std::to_string(index) + " vertex " + std::to_string(j);
                    Near(got.x, x, w);
                    Near(got.y, y, w);
                    Near(got.z, z, w);
                    EXPECT_EQ(got.alpha, alpha) << w;
                    Near(got.u, u, w);
                    Near(got.v, v, w);
                    ++compared;
                }
            }
        }
        if (c.streakClass == 5) {
            // The last frame's created count is the total: 256 segments a second over half a
            // second make 128.
            std::istringstream in(lines.back().substr(lines.back().find('|') + 1));
            int finished, created;
            in >> finished >> created;
            EXPECT_EQ(created, 128) << "the class's segments, all made within the half second";
        }
        EXPECT_EQ(StreakActiveCount(), c.duration > 3 ? 1u : 0u) << "ended by itself";
        // The handle outlives the list's reference; its close frees the rest.
        EXPECT_NE(StreakGetVertexSet(h), nullptr);
        HandleClose(h);
        // The 75 second streak is still in the list here; it must go before the next case counts
        // active streaks.
        StreakShutdown();
    }
    EXPECT_GT(compared, 2000) << "segments written and compared";
}

// The class rows come packed from the generated constant tables: each one
// unpacked must be the client's class, its colour bytes signed and in
// hue, saturation, value order.
TEST(AvStreakClassTest, RowsUnpackToTheClientsClasses) {
    // Class 0 is a row of zeros with no segments; the projectile cases further down use 0 for no
    // streak.
    const struct {
        uint32_t segments;
        float lifetime;
        uint32_t texture;
        // The bytes must be read as signed: -100 taken as 156 would turn a scale of 0 into 2.56.
        int8_t hsv[3];
        uint8_t alpha;
    } rows[STREAK_CLASSES] = {
        {0, 0, 0, {0, 0, 0}, 0},
        {128, 0.1f, 0, {0, -100, 100}, 32},
        {128, 0.1f, 0, {0, -100, 100}, 64},
        {128, 0.3f, 0, {19, 0, -10}, 128},
        {128, 0.3f, 0, {6, 50, 10}, 128},
        {128, 0.2f, 9192, {35, 10, 30}, 192},
        {128, 0.2f, 9192, {0, 0, 0}, 192},
        {128, 0.2f, 85014, {91, 4, -7}, 192},
        {128, 0.2f, 85014, {39, 98, 0}, 192},
        {128, 1.5f, 9192, {-120, -120, -120}, 200},
        {128, 0.5f, 0, {46, 20, 125}, 100},
        {128, 1.0f, 9192, {-2, 120, 120}, 128},
    };
    for (uint32_t i = 0; i < STREAK_CLASSES; ++i) {
        SCOPED_TRACE("class " + std::to_string(i));
        const AvStreakClass c = AvStreakClassGet(i);
        EXPECT_EQ(c.segments, rows[i].segments);
        EXPECT_EQ(c.lifetime, rows[i].lifetime);
        EXPECT_EQ(c.textureFileId, rows[i].texture);
        EXPECT_EQ(c.alpha, rows[i].alpha);
        // The colour conversion: a negative hue byte turns a hundred steps
        // on, 0.06283186 radians a step; the scales are 1 + byte / 100.
        const int8_t* b = rows[i].hsv;
        // By example, -2 becomes 98 steps or about 6.158 radians, while -120 becomes -20 steps and
        // a hue still below zero, about -1.257. A value byte of 120 gives a scale of 2.2.
        EXPECT_FLOAT_EQ(c.hue, (float)(b[0] < 0 ? b[0] + 100 : b[0]) * 0.06283186f);
        EXPECT_FLOAT_EQ(c.saturation, 1.0f + (float)b[1] * 0.01f);
        EXPECT_FLOAT_EQ(c.value, 1.0f + (float)b[2] * 0.01f);
    }
}

TEST_F(AvFlyTest, StreaksRefusedAndOwnerless) {
    // Counted before a model is made, so the check at the end covers the blade, the bare model and
    // what the streaks held.
    const uint32_t models = ModelLiveInstanceCount();
    HModel m = Blade();
    Pose(m, 100, 100, 0, 0, 0);
    const float at[3] = {0, 0, 0};
    // A file that does not exist still gives a model handle to pass on, but one without attach
    // points.
    HModel bare = ModelCreate(u"no-such-model.mdl", at, 2, nullptr);
    m_models.push_back(bare);
    struct Case {
        HModel model;
        float duration;
        const char* what;
    } refused[] = {
        {nullptr, 1, "no model"},
        {m, 0, "no duration"},
        {m, -1, "a negative duration"},
        {m, NAN, "a duration that is not a number"},
        {m, 1e-40f, "a duration too short for a finite rate"},
        {bare, 1, "a model without the attach points"},
    };
    // The duration 1e-40 is above zero, yet class 3's 128 segments divided by it give 1.28e42,
    // beyond the range of a float.
    for (const Case& c : refused) {
        EXPECT_EQ(StreakCreate(3, c.model, c.duration, 0), nullptr) << c.what;
        // With this flag a successful call returns null too, so the active count checked after the
        // loop is what shows the refusal.
        EXPECT_EQ(StreakCreate(3, c.model, c.duration, STREAK_FLAG_NO_HANDLE), nullptr) << c.what;
    }
    EXPECT_EQ(StreakActiveCount(), 0u) << "refusals leave nothing";

    // Without a handle the streak lives on its own and ends by itself; one
    // whose caller keeps a handle and one still growing go at shut-down.
    EXPECT_EQ(StreakCreate(2, m, 0.1f, STREAK_FLAG_NO_HANDLE), nullptr);
    EXPECT_EQ(StreakActiveCount(), 1u);
    std::vector<HGrModel> draw;
    // The 0.4 seconds stepped here outlast the 0.1 of growth and class 2's lifetime of 0.1. The
    // list is emptied before each step, so the check after the loop speaks of the last frame
    // alone.
    for (int i = 0; i < 40; ++i) {
        draw.clear();
        StreakStepAll(0.01f, &draw);
    }
    EXPECT_EQ(StreakActiveCount(), 0u);
    EXPECT_TRUE(draw.empty());
    HStreak kept = StreakCreate(4, m, 30, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(StreakCreate(4, m, 30, STREAK_FLAG_NO_HANDLE), nullptr);
    EXPECT_TRUE(StreakStepAll(0.1f, &draw));
    StreakShutdown();
    EXPECT_EQ(StreakActiveCount(), 0u);
    EXPECT_NE(StreakGetModel(kept), nullptr) << "the caller's reference keeps it";
    EXPECT_EQ(IGrModelFromHandle(StreakGetModel(kept))->m_layer, 2u);
    HandleClose(kept);
    for (HModel h : m_models)
        HandleClose(h);
    // The handles are closed here so that the instance count can be compared, and forgotten so
    // that TearDown does not close them again.
    m_models.clear();
    EXPECT_EQ(ModelLiveInstanceCount(), models) << "ended streaks let their models go";
}

TEST_F(AvFlyTest, AStreakClassBeyondTheTableDeathTest) {
    HModel m = Blade();
    EXPECT_DEATH(StreakCreate(STREAK_CLASSES, m, 1, 0), "streakClass < STREAK_CLASSES");
}

// Flies a projectile to its arrival, recording its attach points each frame, then compares them
// with the arc the numpy model computes from the same ends, flight time, ground points and elapsed
// times. The last case lands in its first frame, so it records no places and checks the arrival
// alone.
TEST_F(AvFlyTest, ProjectilesFlyTheModelsArcAndSoundOnArrival) {
    struct Case {
        float start[3], end[3];
        float T;
        uint32_t flags, streakClass;
        float dt;
        bool sounds;
        const char* what;
    } cases[] = {
        {{100, 100, 0}, {1100, 100, 0}, 1, 0, 0, 0.1f, true, "flat, T = 1: the middle 180 higher"},
        {{2000, 1500, -50}, {700, 3000, 40}, 2.5f, PROJ_FLAG_BACKWARDS, 5, 0.3f, true, "long, backwards, streak"},
        {{500, 500, -200}, {540, 470, -180}, 0.2f, 0, 3, 0.05f, true, "short and quick"},
        {{0, 0, 0}, {900, 900, 0}, 0.5f, 0, 0, 1.7f, false, "a frame overshooting by a second arrives silently"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SndFakePlaysReset();
        AvProj* p = ProjCreate(File().c_str(), c.start, c.end, c.T, c.flags);
        ASSERT_NE(p, nullptr);
        if (c.streakClass)
            ProjSetStreakClass(p, c.streakClass);
        std::vector<Coord3f> ground;
        // The ground under the same line is handed to the numpy model, which has no map to ask.
        ASSERT_TRUE(MapQueryTerrainLine({c.start[0], c.start[1], c.start[2]}, {c.end[0], c.end[1], c.end[2]}, &ground));
        std::string input;
        for (float v : c.start)
            input += Fmt(v) + " ";
        for (float v : c.end)
            input += Fmt(v) + " ";
        input += Fmt(c.T) + " " + std::to_string(c.flags & PROJ_FLAG_BACKWARDS ? 1 : 0) + " " +
                 std::to_string(ground.size());
        for (const Coord3f& g : ground)
            input += " " + Fmt(g.x) + " " + Fmt(g.y) + " " + Fmt(g.z);
        input += " |";
        std::vector<std::array<Coord3f, 2>> places;
        std::vector<size_t> drawn;
        bool streaked = false;
        float t = 0;
        float streakU = 0;
        // The step that lands leaves no active projectile and breaks out before anything is
        // recorded, so the places are those of the flight alone.
        while (ProjActiveCount()) {
            std::vector<HGrModel> draw;
            ProjStepAll(c.dt, &draw);
            // The draw pass steps the streaks after the projectiles.
            const size_t flying = draw.size();
            StreakStepAll(c.dt, &draw);
            t += c.dt;
            if (!ProjActiveCount())
                break;
            // Exact equality holds because both sides add the same float steps in the same order.
            ASSERT_EQ(p->elapsed, t);
            input += " " + Fmt(t);
            Coord3f q[2];
            ASSERT_TRUE(AvGetAttachPoints(p->model, STREAK_ATTACH_KEY, 2, q)) << "the model is posed at its place";
            places.push_back({q[0], q[1]});
            drawn.push_back(flying);
            streaked = streaked || StreakActiveCount();
            // The newest edge's u counts the segments the streak made.
            for (size_t i = flying; i < draw.size(); ++i) {
                const auto* set = static_cast<const CIGrDynaset*>(
                    GrModelGetSubmodelGeometry(IGrModelFromHandle(draw[i]), 0));
                for (uint32_t v = 0; v < set->m_vertexCount; ++v) {
                    float u;
                    std::memcpy(&u, &set->m_vertices[v * 24 + 16], 4);
                    streakU = std::max(streakU, u);
                }
            }
        }
        EXPECT_EQ(streaked, c.streakClass != 0);
        // Each segment adds 0.1 to u, so a streak of 128 segments must reach 12.8.
        if (c.streakClass)
            Near(streakU, (float)AvStreakClassGet(c.streakClass).segments * 0.1f,
                 "the streak spreads all its segments over the rest of the flight");
        const std::vector<std::string> lines = Replay("avprojmodel.py", input + "\n");
        if (lines.empty())
            GTEST_SKIP() << "no Python with numpy";
        ASSERT_EQ(lines.size(), 1u);
        std::istringstream in(lines[0]);
        int ok;
        float vx, vy, vz, k;
        in >> ok >> vx >> vy >> vz >> k;
        ASSERT_EQ(ok, 1);
        size_t steps = 0;
        // The steps are added up as in the flight above, so rounding falls the same way. In the
        // flat case ten times 0.1f comes to just over 1, which leaves nine places and not ten.
        for (float e = c.dt; e <= c.T; e += c.dt)
            ++steps;
        EXPECT_EQ(places.size(), steps) << "placed while the flight lasts";
        // The model's frame: a model placed with the arc's forward and
        // second axis must hold its attach points where the flying one does
        // (the second one lies off the origin, so it turns with the frame).
        HModel frame = Blade();
        for (size_t i = 0; i < places.size(); ++i) {
            // Each step's answer is nine numbers: the place, the forward axis and the second axis,
            // read in this order.
            float at[3], forward[3], up[3];
            for (float* v : {at, forward, up})
                in >> v[0] >> v[1] >> v[2];
            ModelSetPosition(frame, at, forward, up);
            std::vector<HGrModel> scratch;
            ModelAnimate(frame, 0, &scratch, 0);
            Coord3f want[2];
            ASSERT_TRUE(AvGetAttachPoints(frame, STREAK_ATTACH_KEY, 2, want));
            const std::string w = "flight step " + std::to_string(i);
            for (int j = 0; j < 2; ++j) {
                const std::string wj = w + " attach point " + std::to_string(j);
                Near(places[i][j].x, want[j].x, wj);
                Near(places[i][j].y, want[j].y, wj);
                Near(places[i][j].z, want[j].z, wj);
            }
            EXPECT_GE(drawn[i], 1u) << w;
        }
        // The case is picked by the first word of its description, so that word must stay. Its
        // height follows vz * t + k * t * t: at 0.5 that is -360 + 180 = -180, which is 180 up.
        // Index 4 is the fifth step of 0.1.
        if (std::string(c.what).starts_with("flat")) {
            EXPECT_EQ(vz, -720);
            EXPECT_EQ(k, 720);
            Near(places[4][0].z, -180, "t = 0.5");
        }
        // The arrival: the model's sound at the end of the arc, unless the
        // frame overshot by a second or more.
        std::vector<SndFakePlay> plays;
        // Plays of another kind or file are passed over, so the count below concerns the impact
        // sound alone.
        for (const SndFakePlay& s : SndFakePlays())
            if (s.kind == SndFakePlay::PLAY_3D && s.path == u"blade-impact.wav")
                plays.push_back(s);
        // The last case steps 1.7 over a flight of 0.5 and so overshoots by 1.2, which is silent.
        // The long one lands at 2.7 for 2.5, just 0.2 over, and sounds.
        ASSERT_EQ(plays.size(), c.sounds ? 1u : 0u);
        if (c.sounds) {
            Near(plays[0].position[0], c.end[0], "arrival x");
            Near(plays[0].position[1], c.end[1], "arrival y");
        }
        // A streak can outlast its projectile, so it is cleared before the next case looks for
        // streaks of its own.
        StreakShutdown();
    }
    EXPECT_EQ(SndFakeOpenSounds(), 0u) << "arrival sounds are not held";
}

TEST_F(AvFlyTest, LaunchesThatMakeNoProjectile) {
    const float inf = INFINITY, nan = NAN;
    struct Case {
        float start[3], end[3];
        float T;
        const char* what;
    } cases[] = {
        {{0, 0, 0}, {1000, 0, 0}, 0, "no flight time"},
        {{0, 0, 0}, {1000, 0, 0}, -1, "a negative flight time"},
        {{0, 0, 0}, {1000, 0, 0}, nan, "a flight time that is not a number"},
        {{0, 0, 0}, {1000, 0, 0}, inf, "an endless flight"},
        {{inf, 0, 0}, {1000, 0, 0}, 1, "an infinite start x"},
        {{0, nan, 0}, {1000, 0, 0}, 1, "a start y that is not a number"},
        {{0, 0, inf}, {1000, 0, 0}, 1, "an infinite start height"},
        {{0, 0, 0}, {1000, 0, nan}, 1, "an end height that is not a number"},
        {{0, 0, 0}, {11.9f, 0, 0}, 1, "under 12 units apart"},
        {{0, 0, 0}, {0, 0, -500}, 1, "straight up"},
        {{0, 0, 0}, {3000, 4001, 0}, 1, "over 5000 units apart"},
        {{0, 0, 0}, {1000, 0, 0}, 1e-17f, "too quick for its speed to square"},
    };
    const uint32_t models = ModelLiveInstanceCount();
    // Distance is measured along the ground, so 500 straight up counts as none, and 3000 by 4001
    // comes to about 5000.8. A time of 1e-17 makes the speed 1e20, whose square is beyond a float.
    for (const Case& c : cases)
        EXPECT_EQ(ProjCreate(File().c_str(), c.start, c.end, c.T, 0), nullptr) << c.what;
    EXPECT_EQ(ProjActiveCount(), 0u);
    EXPECT_EQ(ModelLiveInstanceCount(), models) << "refused launches leave no model";
    const float start[3] = {0, 0, 0}, twelve[3] = {12, 0, 0};
    EXPECT_NE(ProjCreate(File().c_str(), start, twelve, 1, 0), nullptr) << "exactly 12 units is taken";
    ProjShutdown();
    EXPECT_EQ(ModelLiveInstanceCount(), models) << "shut-down closes the flying models";
    MapUnload();
    const float end[3] = {1000, 0, 0};
    EXPECT_EQ(ProjCreate(File().c_str(), start, end, 1, 0), nullptr) << "no map, no ground under the line";
    // The map is loaded again so that TearDown has one to unload.
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
}

TEST_F(AvFlyTest, FinishedRecordsAreReused) {
    const float start[3] = {0, 0, 0}, end[3] = {600, 0, 0};
    AvProj* first = ProjCreate(File().c_str(), start, end, 0.2f, 0);
    ASSERT_TRUE(first);
    std::vector<HGrModel> draw;
    // One step of 0.5 passes the flight time of 0.2 and lands the projectile.
    ProjStepAll(0.5f, &draw);
    EXPECT_EQ(ProjActiveCount(), 0u);
    // The record may still be read after landing, because finished records are kept for the next
    // launch. A pointer held this long then names whatever projectile is launched into it.
    EXPECT_EQ(first->model, nullptr) << "the model closed on arrival";
    EXPECT_EQ(ProjCreate(File().c_str(), start, end, 0.3f, 0), first) << "the finished record flies again";
    // The first flight left its elapsed time in the record, so a launch that reuses it must start
    // again from zero.
    EXPECT_EQ(first->elapsed, 0.0f);
    EXPECT_EQ(first->streakClass, 0u);
    EXPECT_DEATH(ProjSetStreakClass(first, STREAK_CLASSES), "streakClass < STREAK_CLASSES");
}

TEST_F(AvFlyTest, AProjectileTrailsOneStreakThoughItsFirstFramesTakeNoTime) {
    const float start[3] = {100, 100, 0}, end[3] = {1100, 100, 0};
    AvProj* p = ProjCreate(File().c_str(), start, end, 1, 0);
    ASSERT_NE(p, nullptr);
    ProjSetStreakClass(p, 3);
    std::vector<HGrModel> draw;
    // After a step of 0 the elapsed time is still 0, so a streak started on that sign would be
    // made again in the next frame. Four steps must leave one.
    for (float dt : {0.0f, 0.0f, 0.1f, 0.1f})
        ProjStepAll(dt, &draw);
    EXPECT_EQ(StreakActiveCount(), 1u);
    ProjShutdown();
    StreakShutdown();
}

// The frame's draw list holds a reference of its own of every model: the
// game view lets the last frame's go at the next draw, after a projectile
// has landed, and after the agent view has ended with its ghost and
// streaks. A model only lent is let go twice (ASan); one handed twice stays.
TEST_F(AvFlyTest, EveryModelTheFrameDrawsComesWithAReferenceOfItsOwn) {
    AvStartup();
    HModel blade = Blade();
    // Taken with the blade already open, so the count at the end must come back to the blade and
    // nothing more.
    const uint32_t instances = ModelLiveInstanceCount();
    HStreak kept = StreakCreate(5, blade, 0.5f, 0);
    ASSERT_NE(kept, nullptr);
    StreakCreate(2, blade, 0.3f, STREAK_FLAG_NO_HANDLE);
    ASSERT_EQ(StreakActiveCount(), 2u);
    const float start[3] = {100, 100, 0}, end[3] = {1100, 100, 0}, at[3] = {300, 300, 0};
    AvProj* p = ProjCreate(File().c_str(), start, end, 0.3f, 0);
    ASSERT_NE(p, nullptr);
    ProjSetStreakClass(p, 3);
    ASSERT_NE(GhostCreateFromModel(blade, 0, 0, at, 0), nullptr);
    std::vector<HGrModel> last;
    // Closes the references of the frame before and empties the list, as it must be before the
    // next frame is drawn into it.
    auto letGo = [&] {
        for (HGrModel h : last)
            HandleClose(h);
        last.clear();
    };
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        Pose(blade, 10.0f * frame, 0, 0, 0.3f * frame, 0);
        // The old references go after the pose and just before the draw, so a projectile that
        // landed in the last frame has already closed its model while the list still held it.
        letGo();
        uint32_t first = 0, count = 0;
        AvRender(0.1f, &last, &first, &count);
        EXPECT_EQ(count, 0u) << "no views";
        // The third step brings the elapsed time to about the full 0.3, where rounding would
        // decide, so the flight is checked in the first two frames.
        if (frame < 2) {
            EXPECT_EQ(ProjActiveCount(), 1u);
        }
        // The kept streak's model: the streak's reference and the frame's.
        const CIGrModel* streak = IGrModelFromHandle(StreakGetModel(kept));
        uint32_t seen = 0;
        for (HGrModel h : last) {
            if (IGrModelFromHandle(h) != streak)
                continue;
            ++seen;
            EXPECT_NE(h, StreakGetModel(kept)) << "a handle of the frame's own";
            EXPECT_EQ(streak->GetRefCount(), 2u);
        }
        // From frame 3 on this compares the count with itself and passes; the next check then
        // still holds it to one at most.
        EXPECT_EQ(seen, frame < 3 ? 1u : seen) << "drawn while it lasts";
        EXPECT_LE(seen, 1u);
    }
    EXPECT_EQ(ProjActiveCount(), 0u) << "landed while the frame before still held its model";
    ASSERT_FALSE(last.empty()) << "the ghost is still drawn";
    // The view ends while the list still holds the last frame's models, so closing them afterwards
    // must find them alive.
    AvShutdown();
    letGo();
    HandleClose(kept);
    EXPECT_EQ(StreakActiveCount(), 0u);
    EXPECT_EQ(ModelLiveInstanceCount(), instances);
}

TEST_F(AvFlyTest, OnADeviceAStreakTakesTheFramesFrustumAndItsTriangleList) {
    RecBackend rec;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    ASSERT_TRUE(device);
    const uint32_t id = IGrDeviceFromHandle(device)->m_id;
    // The test reports the windowed mode to the device itself, in the back end's place.
    rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
    HModel m = Blade();
    Pose(m, 100, 100, 0, 0, 0);
    HStreak h = StreakCreate(6, m, 0.5f, 0);
    ASSERT_TRUE(h);
    // Read once: the streak must keep the same set while it grows, as the checks in the loop ask
    // by this id.
    const uint32_t set = IGrDynasetFromHandle(StreakGetVertexSet(h))->m_id;
    for (int i = 1; i <= 5; ++i) {
        Pose(m, 100 + 20.0f * (float)i, 100, 0, 0.3f * (float)i, 0.05f);
        std::vector<HGrModel> draw;
        ASSERT_TRUE(StreakStepAll(0.05f, &draw));
        ASSERT_EQ(draw.size(), 1u);
        EXPECT_NE(IGrModelFromHandle(draw[0])->m_frustum, nullptr) << "the frame's frustum";
        // What the back end is handed when it draws the set.
        const uint32_t vertices = (uint32_t)VertexSet(h).size();
        EXPECT_GT(vertices, 0u);
        EXPECT_EQ(IGrDynamicGetVertexCount(set), vertices);
        // Index and vertex counts are equal because the two triangles of a quad each bring their
        // own three vertices.
        EXPECT_EQ(IGrDynamicGetIndexCount(set), vertices) << "a triangle list of the quads";
        EXPECT_EQ(IGrDynamicGetVertexFvf(set), STREAK_VERTEX_FVF);
    }
    HandleClose(h);
    StreakShutdown();
    for (HModel model : m_models)
        HandleClose(model);
    // Closed here while the device is still open, and forgotten so that TearDown does not close
    // them again.
    m_models.clear();
    HandleClose(device);
}
