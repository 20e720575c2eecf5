// A chest gadget's view and a dropped item's view drawn through AvRender on
// the OpenGL device, beside the pictures avgadgetgl.py composes with numpy
// from the same model files' keys: the chest from its record's model and
// scale, shut in its idle sequence, swinging its lid up in the open one and
// shut again; the item turned to its agent's heading with the glow model
// lying under it, on the ground at the map's altitude and on raised ground.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/avgadget.h"
#include "agentview/avitem.h"
#include "agentview/avmanager.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestgl.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/model/mdlanim.h"
#include "engine/model/model.h"
#include "engine/model/tests/mdlglpicture.h"

namespace avgadgetgl {

constexpr uint32_t W = 160, H = 160;
constexpr float FOV = 0.9f;
constexpr int TOLERANCE = 3;  // per channel, in steps of 1/255
constexpr uint32_t CLEAR = 0xFF102030;
constexpr uint32_t WOOD = 0xFF8C5A28, IRON = 0xFF3C78C8, BRASS = 0xFFE6C83C, ITEM = 0xFFC83C8C, GLOW = 0xFF50E6A0;
constexpr float X = 1000, Y = 1000;
// The files avgadgetgl.py writes: the chest's and the item's models (the
// glow's is the client's own id).
constexpr uint32_t CHEST_MODEL = 71001, ITEM_MODEL = 71002;
// The chest's track in 1e-5 s: the idle ends shut, the open after it swings
// the lid from its start to its end.
constexpr double IDLE_END = 100000, OPEN_START = 110000, OPEN_END = 230000;
constexpr uint32_t DEF_GADGET = 2, DEF_ITEM = 4;

std::string s_folder;
std::map<uint32_t, GadgetViewRecord> s_gadgets;
std::map<uint32_t, ItemViewRecord> s_items;

// What avgadgetgl.py draws: a model standing at `at`, its forward turned to
// `forward`, scaled, posed at track time `ticks`.
struct Placed {
    const char* name;
    float at[3];
    float forward[2];
    float scale;
    double ticks;
};

class AvGadgetGl : public AvGlTest {
protected:
    AvGadgetGl() : AvGlTest(W, H) {}

    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "avgadgetgl-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        ASSERT_EQ(std::system((Script() + " files").c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    static std::string Script() { return AvTestScript("gl/avgadgetgl.py", s_folder); }

    void SetUp() override {
        AvGlTest::SetUp();
        if (!m_ready)
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        AgentSetDefFactory(DEF_GADGET, AvTestFactory);
        AgentSetDefFactory(DEF_ITEM, AvTestFactory);
        ASSERT_NO_FATAL_FAILURE(PutFiles());
        s_gadgets = {{1, {CHEST_MODEL, 0x2, 150}}};
        s_items = {{5, {9, ITEM_MODEL, 0, 0, 0}}, {6, {9, ITEM_MODEL, ITEM_RECORD_NO_GLOW, 0, 0}}};
        GadgetViewSource gadgets{};
        gadgets.record = [](uint32_t id, GadgetViewRecord* out) {
            auto it = s_gadgets.find(id);
            if (it == s_gadgets.end())
                return false;
            *out = it->second;
            return true;
        };
        GadgetViewSetSource(gadgets);
        ItemViewSource items{};
        items.record = [](uint32_t id, ItemViewRecord* out) {
            auto it = s_items.find(id);
            if (it == s_items.end())
                return false;
            *out = it->second;
            return true;
        };
        ItemViewSetSource(items);
        AvStartup();
        AvSetCamera(m_eye, m_target);
    }
    void TearDown() override {
        if (m_ready) {
            AvShutdown();
            AgentRemoveAll(1);
            GadgetViewSetSource({});
            ItemViewSetSource({});
            MapUnload();
            PathTestMapReset();
            TrnFakeSetHeight(0);
            ModelShutdown();
        }
        AvGlTest::TearDown();
    }

    // The models where the program opens them by file id (the archive's
    // full stream), their textures where they name them.
    void PutFiles() {
        for (const char* kind : {"models", "textures"}) {
            uint32_t files = 0;
            for (const auto& entry : std::filesystem::directory_iterator(s_folder + "/" + kind)) {
                std::ifstream in(entry.path(), std::ios::binary);
                const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                ASSERT_FALSE(bytes.empty());
                const uint32_t id = (uint32_t)std::stoul(entry.path().filename().string());
                int error = 0;
                HFile f = nullptr;
                if (std::string(kind) == "models") {
                    f = FileOpenArchive(m_archive, id, 2, FILE_OPEN_WRITE, &error);
                } else {
                    char16_t name[3];
                    FileIdToName(id, name);
                    f = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
                }
                ASSERT_TRUE(f) << id << ": " << error;
                FileWrite(f, bytes.data(), (uint32_t)bytes.size());
                HandleClose(f);
                ++files;
            }
            EXPECT_GE(files, 3u) << kind;
        }
    }

    // The server's creation of an agent of the definition at (x, y), headed
    // along `heading`.
    static void Agent(AgentId agent, uint32_t definition, const float heading[2], float x = X, float y = Y) {
        AvTestRecord r(32);
        r.U(agent).U(7).U(definition).U(AGENT_FLAG_SOLID).F(x).F(y).U(0).F(heading[0]).F(heading[1]).U(1).F(100);
        r.F(1).F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
        r.F(HUGE_VALF).F(HUGE_VALF).U(0).U(0).F(HUGE_VALF).F(HUGE_VALF).U(0);
        r.Send();
    }

    // One step of the server and the views on the test clock, then the
    // frame drawn as the game view draws it and captured.
    std::vector<uint32_t> Frame(uint32_t ms = 100) {
        AvTestRecord(30).U(ms).Send();
        AvStep(ms / 1000.0f);
        ModelAdvanceTime(ms / 1000.0f);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, 5000.0f, (float)W / (float)H,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {m_eye[0], m_eye[1], m_eye[2]}, target = {m_target[0], m_target[1], m_target[2]},
                      up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        std::vector<HGrModel> draw;
        AvRender(ms / 1000.0f, &draw, nullptr, nullptr);
        for (HGrModel h : draw)
            GrModelSetFrustum(h);
        const std::vector<uint32_t> pixels = Picture(draw, CLEAR);
        for (HGrModel h : draw)
            HandleClose(h);
        return pixels;
    }

    // avgadgetgl.py's picture of the placed models.
    std::vector<ModelGlExpected> Composed(const std::vector<Placed>& placed) {
        std::string args;
        char word[512];
        std::snprintf(word, sizeof word, " frame %u %u %.9g %.9g %.9g %.9g %.9g %.9g %.9g", W, H, FOV, m_eye[0],
                      m_eye[1], m_eye[2], m_target[0], m_target[1], m_target[2]);
        args += word;
        for (const Placed& p : placed) {
            std::snprintf(word, sizeof word, " %s %.9g %.9g %.9g %.9g %.9g %.9g %.3f", p.name, p.at[0], p.at[1],
                          p.at[2], p.forward[0], p.forward[1], p.scale, p.ticks);
            args += word;
        }
        EXPECT_EQ(std::system((Script() + args).c_str()), 0);
        std::vector<ModelGlExpected> want = ModelGlReadExpected(s_folder + "/expected.txt");
        EXPECT_EQ(want.size(), (size_t)W * H);
        return want;
    }

    static uint32_t Count(const std::vector<ModelGlExpected>& want, uint32_t argb) {
        uint32_t n = 0;
        for (const ModelGlExpected& e : want)
            n += !e.edge && e.argb == argb;
        return n;
    }

    // The frame against the composition of `placed` (none off), and
    // against that of `broken`, which it must miss by more than `margin`
    // pixels; the count of the latter.
    uint32_t Check(const char* name, const std::vector<uint32_t>& shot, const std::vector<Placed>& placed,
                   const std::vector<Placed>& broken, const char* how, uint32_t margin) {
        SCOPED_TRACE(name);
        const std::vector<ModelGlExpected> want = Composed(placed);
        EXPECT_EQ(ModelGlWrong(shot, want, W, TOLERANCE, true), 0u);
        const uint32_t off = ModelGlWrong(shot, Composed(broken), W, TOLERANCE, false);
        std::printf("%s: broken (%s): %u pixels off\n", name, how, off);
        EXPECT_GT(off, margin) << how;
        m_last = want;
        return off;
    }

    float m_eye[3] = {X + 60, Y - 110, -90}, m_target[3] = {X, Y, -15};
    std::vector<ModelGlExpected> m_last;
};

// The chest of a record at 150 per cent, headed south-east so that its
// brass lock faces the camera: shut as made (the idle from its end), its
// lid swinging up when it opens with the animating flag (the open sequence
// played from its start once the cross-fade from the idle has run out),
// held open at the end, and shut at once by a close without it.
TEST_F(AvGadgetGl, TheChestShutOpeningOpenAndShutAgain) {
    const float heading[2] = {0.6f, -0.8f};
    Agent(10, DEF_GADGET, heading);
    AvGadgetCreate(10, 1);
    ASSERT_NE(ManagerFindGadgetView(10), nullptr);
    // The model stands 1 above the map's ground, at z = 0.
    const float at[3] = {X, Y, -1};
    auto chest = [&](double ticks, float scale = 1.5f, const float* forward = nullptr) {
        const float* f = forward ? forward : heading;
        return std::vector<Placed>{{"chest", {at[0], at[1], at[2]}, {f[0], f[1]}, scale, ticks}};
    };
    std::vector<uint32_t> shot;
    for (int i = 0; i < 2; ++i)
        shot = Frame();
    Check("shut", shot, chest(IDLE_END), chest(IDLE_END, 1.0f), "unscaled", 200);
    EXPECT_GT(Count(m_last, WOOD), 400u);
    EXPECT_GT(Count(m_last, IRON), 400u);
    EXPECT_GT(Count(m_last, BRASS), 20u) << "the lock faces the camera";
    const float turned[2] = {-heading[0], -heading[1]};
    const uint32_t backwards = ModelGlWrong(shot, Composed(chest(IDLE_END, 1.5f, turned)), W, TOLERANCE, false);
    std::printf("shut: broken (turned round): %u pixels off\n", backwards);
    EXPECT_GT(backwards, 20u);

    // Opened with the animating flag (0x2): the open sequence from its start.
    // After 0.5 s its pose is 0.5 s in; the comparison sees 0.1 s.
    AvGadgetOpen(10, 0x2);
    for (int i = 0; i < 5; ++i)
        shot = Frame();
    Check("opening", shot, chest(OPEN_START + 50000), chest(OPEN_START + 60000), "0.1 s later", 20);
    for (int i = 0; i < 10; ++i)
        shot = Frame();
    // Played once, held at its end.
    Check("open", shot, chest(OPEN_END), chest(OPEN_START + 50000), "still opening", 200);

    // Shut without the animating flag: the idle's end at once.
    AvGadgetClose(10, 0);
    shot = Frame();
    Check("shut again", shot, chest(IDLE_END), chest(OPEN_END), "left open", 200);
}

// A dropped item turned to its agent's heading with the glow under it, on
// the map's ground and on ground raised 40 units; a record that asks for
// no glow shows the item alone.
TEST_F(AvGadgetGl, TheDroppedItemWithItsGlowUnderIt) {
    const struct {
        const char* name;
        uint32_t item;
        float ground;  // the map's altitude
        bool glow;
    } cases[] = {
        {"on the ground", 5, 0, true},
        {"on raised ground", 5, -40, true},
        {"without a glow", 6, 0, false},
    };
    const float heading[2] = {0.8f, 0.6f};
    // Nearer: the item is small.
    const float eye[3] = {X + 30, Y - 55, -45}, target[3] = {X, Y, -3};
    AgentId agent = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrnFakeSetHeight(c.ground);
        for (int k = 0; k < 3; ++k)
            m_eye[k] = eye[k] + (k == 2 ? c.ground : 0), m_target[k] = target[k] + (k == 2 ? c.ground : 0);
        AvSetCamera(m_eye, m_target);
        Agent(agent, DEF_ITEM, heading);
        AvItemCreate(agent, c.item);
        ASSERT_NE(ManagerFindItemView(agent), nullptr);
        std::vector<uint32_t> shot;
        for (int i = 0; i < 2; ++i)
            shot = Frame();
        // Both stand 1 above the ground; the glow keeps the model's own
        // forward (+y).
        const float z = c.ground - 1;
        const Placed item = {"item", {X, Y, z}, {heading[0], heading[1]}, 1, 0};
        const Placed glow = {"glow", {X, Y, z}, {0, 1}, 1, 0};
        std::vector<Placed> placed = {item}, broken = {item};
        if (c.glow)
            placed.push_back(glow);
        else
            broken.push_back(glow);
        Check(c.name, shot, placed, broken, c.glow ? "no glow" : "a glow", 200);
        EXPECT_GT(Count(m_last, ITEM), 100u);
        EXPECT_EQ(Count(m_last, GLOW) > 200u, c.glow);
        // The item the other way round.
        const Placed turned = {"item", {X, Y, z}, {-heading[1], heading[0]}, 1, 0};
        placed[0] = turned;
        const uint32_t off = ModelGlWrong(shot, Composed(placed), W, TOLERANCE, false);
        std::printf("%s: broken (turned a quarter): %u pixels off\n", c.name, off);
        EXPECT_GT(off, 20u);
        AvItemDestroy(agent);
        ++agent;
    }
}

// An item the chest holds: its view is made unseen, the open's execute
// point reveals it falling from the drop model's point (turned as the drop
// model, which keeps its own forward) without a glow, and once the drop's
// sequence has run it lies on the ground turned to its own heading with
// the glow under it.
TEST_F(AvGadgetGl, TheChestsItemFallsOutAsItOpens) {
    const float heading[2] = {0.6f, -0.8f}, itemHeading[2] = {0.8f, 0.6f};
    const float ix = X + 50, iy = Y - 40;
    const float eye[3] = {X + 90, Y - 150, -90}, target[3] = {X + 25, Y - 15, -15};
    std::copy(eye, eye + 3, m_eye);
    std::copy(target, target + 3, m_target);
    AvSetCamera(m_eye, m_target);
    Agent(10, DEF_GADGET, heading);
    AvGadgetCreate(10, 1);
    AvAgentItemEvent(30, 10);
    Agent(30, DEF_ITEM, itemHeading, ix, iy);
    AvItemCreate(30, 5);
    auto* item = static_cast<AvItemView*>(ManagerFindItemView(30));
    ASSERT_NE(item, nullptr);
    Placed chest = {"chest", {X, Y, -1}, {heading[0], heading[1]}, 1.5f, IDLE_END};
    const Placed lying = {"item", {ix, iy, -1}, {itemHeading[0], itemHeading[1]}, 1, 0};
    const Placed glow = {"glow", {ix, iy, -1}, {0, 1}, 1, 0};
    std::vector<uint32_t> shot;
    for (int i = 0; i < 2; ++i)
        shot = Frame();
    // Not held, it would lie there glowing.
    Check("held", shot, {chest}, {chest, lying, glow}, "shown", 100);

    // Opened with the animating flag: the item comes out at the open's
    // execute point, 0.6 s into the open (1.7 s into the track). The drop model is made in that frame's step
    // and drawn 0.1 s into its sequence in its draw.
    AvGadgetOpen(10, 0x2);
    uint32_t frames = 0, revealed = 0;
    while (frames < 20 && (!revealed || frames < revealed + 2)) {
        shot = Frame();
        ++frames;
        if (!revealed && item->m_dropModel)
            revealed = frames;
    }
    EXPECT_EQ(revealed, 6u);
    chest.ticks = OPEN_START + frames * 10000.0;
    const Placed fall = {"fall", {ix, iy, -1}, {0, 1}, 1, (frames - revealed + 1) * 10000.0};
    Check("falling", shot, {chest, fall}, {chest, lying}, "landed at once", 100);

    // The drop's 0.5 s: it lands, turns to its heading and glows.
    while (frames < 30 && item->m_dropModel) {
        shot = Frame();
        ++frames;
    }
    EXPECT_EQ(frames, revealed + 5);
    chest.ticks = std::min(OPEN_END, OPEN_START + frames * 10000.0);
    Check("landed", shot, {chest, lying, glow}, {chest, lying}, "no glow", 200);
}

}  // namespace avgadgetgl
