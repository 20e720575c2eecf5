#include "agentview/avcharview.h"
#include "agentview/avfootprint.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avcharanim.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharqueue.h"
#include "agentview/avcharscene.h"
#include "agentview/avcine.h"
#include "agentview/avcharviewout.h"
#include "agentview/avfacade.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avproj.h"
#include "agentview/avseq.h"
#include "agentview/avstreak.h"
#include "agentview/avtrigger.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestdevice.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "const/constgame.h"
#include "engine/agent/agentint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlmtlkey.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "engine/sound/fake/sndfake.h"
#include "tests/support/testlog.h"

namespace {

using Rec = AvTestRecord;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sequence lengths in 1e-5 s ticks; the walk has footfalls.
struct ModelSeq {
    uint32_t animation;
    uint32_t ticks;
    const char* marks;  // f: footfalls, r: a release at a third, h: a hit point half way
};
constexpr ModelSeq kSeqs[] = {
    {2, 100000, ""},   // stand, 1 s
    {4, 50000, ""},    // fidget of 0
    {6, 50000, ""},    // fidget of the stand
    {3, 100000, ""},   // combat idle (and the attack wait, 35)
    {7, 100000, ""},   // combat idle variant
    {17, 80000, "f"},  // walk, 0.8 s
    {24, 60000, "f"},  // run, 0.6 s
    {33, 50000, ""},   // pick up, 0.5 s
    {41, 60000, "rh"},  // attack, 0.6 s, its release at 0.2, its hit at 0.3
    {61, 100000, ""},  // dead
    {37, 50000, ""},   // wind-up towards another
    {51, 60000, "h"},  // cast at another, 0.6 s, its hit at 0.3
    {53, 30000, ""},   // hit reaction
    {14, 50000, ""},   // into the status pose
    {16, 50000, ""},   // out of it
    {56, 40000, ""},   // channel begin
    {58, 40000, ""},   // channel end
};

// An emote's sequence, under its own hash.
constexpr uint32_t kEmoteHash = 0x5A5A0001;
constexpr uint32_t kEmoteTicks = 40000;
// The model's swing sound (model sound index 5).
constexpr uint32_t kSwingSoundKey = 0x3282286F;

uint32_t KeyOf(uint32_t animation) {
    return AvSeqKey(AvCharAnimGetRow(animation).hash[0], AvSeqStanceLetter(0));
}

std::string s_modelPath;
std::string s_ownPointPath;
float s_scale = 1;
uint32_t s_built = 0;
bool s_inParty = false;
uint32_t s_waterKind = 0;
uint32_t s_defFlags = 0;

HComposite BuildModel(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    ++s_built;
    *model = ModelCreate(std::u16string(s_modelPath.begin(), s_modelPath.end()).c_str(), position, 0, nullptr);
    *scale = s_scale;
    return nullptr;
}

class AvCharViewTest : public AvDeviceTest {
protected:
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "avcharview-" + std::to_string(getpid());
        s_modelPath = s_folder + "/walker.mdl";
        std::string command = AvTestScript("avcharviewmodel.py", s_modelPath);
        char arg[64];
        for (const ModelSeq& s : kSeqs) {
            std::snprintf(arg, sizeof arg, " %x:%u:%s", KeyOf(s.animation), s.ticks, s.marks);
            command += arg;
        }
        std::snprintf(arg, sizeof arg, " %x:%u", kEmoteHash, kEmoteTicks);
        command += arg;
        std::snprintf(arg, sizeof arg, " sound:%x:swing.wav", kSwingSoundKey);
        command += arg;
        // Pain: the model sounds of indices 2 and 4.
        command += " sound:9d240aa8:painlight.wav sound:7f99cf5d:painheavy.wav";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The same walker with the character's own point (0x8EBF), where
        // links whose point it lacks go.
        const std::string walker = AvTestScript("avcharviewmodel.py", s_modelPath);
        s_ownPointPath = s_folder + "/ownpoint.mdl";
        std::string own = AvTestScript("avcharviewmodel.py", s_ownPointPath) + command.substr(walker.size());
        own += " attach:8ebf";
        ASSERT_EQ(std::system(own.c_str()), 0) << own;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    void SetUp() override {
        AvDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_DEVICE_CAPS, SHADOW_DEVICE_CAPS_RTT);
        ASSERT_TRUE(AvTestOpenWorld());

        s_scale = 1;
        s_built = 0;
        s_inParty = false;
        s_defFlags = 0;
        CharViewSetModelBuilder(BuildModel);
        CharViewSource source{};
        source.localPlayerId = [] { return 77u; };
        source.allegiance = [](AgentId agent) { return agent == 9 ? 3u : 1u; };
        source.inOwnParty = [](AgentId, uint32_t, uint32_t) { return s_inParty; };
        source.prefEnum = [](uint32_t) { return 3; };
        source.waterKind = [] { return s_waterKind; };
        source.defFlags = [](uint32_t) { return s_defFlags; };
        CharViewSetSource(source);
        CharViewSetOutlet(&m_out);
        ShadowSetQuality(2);
        AvStartup();
        Camera(1000, 1000);
    }
    void TearDown() override {
        AvShutdown();
        AgentRemoveAll(1);
        CharViewSetOutlet(nullptr);
        CharViewSetModelBuilder(nullptr);
        CharViewSetSource({});
        ShadowSetQuality(0);
        TrnFakeSetHeight(0.0f);
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    // The eye 500 units above the point, looking north.
    static void Camera(float x, float y) {
        const float eye[3] = {x, y, -500}, target[3] = {x, y + 100, 0};
        AvSetCamera(eye, target);
    }
    // Server time and a step of the same length, then the draw.
    void Frame(uint32_t ms = 100) {
        Rec(30).U(ms).Send();
        AvStep(ms / 1000.0f);
        std::vector<HGrModel> draw;
        AvRender(ms / 1000.0f, &draw, nullptr, nullptr);
        for (HGrModel h : draw)
            HandleClose(h);
        GrDeviceFlushCommands(m_device);
        m_rec.Clear();
    }
    static AvCharView* View(AgentId agent) { return static_cast<AvCharView*>(ManagerFindCharView(agent)); }
    // Character `agent` at (x, y) and its view; null when none was made.
    static AvCharView* Create(AgentId agent, float x = 1000, float y = 1000) {
        AvTestCreateAgent(agent, x, y);
        return AvCharCreate(agent, 5) ? View(agent) : nullptr;
    }
    // Character 1 at (1000, 1000), its view after a first frame.
    void CreateAndFrame(AvCharView** view) {
        *view = Create(1);
        ASSERT_NE(*view, nullptr);
        Frame();
    }
    static int32_t ModelSequence(AvCharView* v) { return (int32_t)ModelInstFrom(v->m_model)->current.sequence; }
    static int32_t SequenceOf(AvCharView* v, uint32_t animation) {
        uint32_t count = 0, first = 0;
        ModelFindSequences(v->m_model, KeyOf(animation), &count, &first);
        return count ? (int32_t)first : -1;
    }

    static inline std::string s_folder;
    AvCharViewRecorder m_out{0};
};

TEST(AvCharViewScale, OutsideTheModelsRangeIsClamped) {
    const float lowest = std::nextafter(0.05f, 1.0f), highest = std::nextafter(20.0f, 1.0f);
    const struct {
        float in, out;
        bool logged;
    } cases[] = {
        {1.0f, 1.0f, false},
        {2.5f, 2.5f, false},
        {lowest, lowest, false},
        {highest, highest, false},
        {0.05f, lowest, true},
        {1e-30f, lowest, true},
        {20.0f, highest, true},
        {1e30f, highest, true},
        {kInf, highest, true},
        {kNaN, 1.0f, true},
        {-kInf, 1.0f, true},
        {0.0f, 1.0f, true},
        {-0.0f, 1.0f, true},
        {-2.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const float out = CharViewClampScale(c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_TRUE(out > 0.05f && out < 20.0f) << c.in;
        EXPECT_EQ(!s_logged.empty(), c.logged) << c.in;
    }
}

// What the composite reports reaches the model only once it is usable.
TEST_F(AvCharViewTest, TheCharactersScaleIsClampedBeforeTheModelTakesIt) {
    const struct {
        float reported, model;
    } cases[] = {
        {1.5f, 1.5f}, {kNaN, 1.0f}, {kInf, std::nextafter(20.0f, 1.0f)}, {0.0f, 1.0f}, {-4.0f, 1.0f},
        {3e38f, std::nextafter(20.0f, 1.0f)}, {0.001f, std::nextafter(0.05f, 1.0f)},
    };
    AgentId agent = 1;
    for (const auto& c : cases) {
        s_scale = c.reported;
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(v->m_model, nullptr);
        EXPECT_EQ(ModelGetScale(v->m_model), c.model) << c.reported;
        EXPECT_EQ(v->m_scale, c.model) << c.reported;
        EXPECT_TRUE(std::isfinite(v->m_size[1][1])) << c.reported;
        Frame();
        AvCharDestroy(agent);
        ++agent;
    }
}

// The facade refuses ids the agents cannot hold, and replaces an existing
// view of the agent.
TEST_F(AvCharViewTest, TheFacadeMakesAndRemovesCharacterViews) {
    LogCapture log;
    EXPECT_FALSE(AvCharCreate(0, 5));
    EXPECT_FALSE(AvCharCreate(AGENT_MAX_ID, 5));
    EXPECT_FALSE(AvCharCreatePlayer(0xFFFFFFFF, 5, 3));
    EXPECT_FALSE(AvCharCreate(500, 5)) << "no such agent";
    EXPECT_EQ(s_built, 0u);
    EXPECT_EQ(LogCapture::Count("2:Character view refused: agent 500"), 1);
    AvTestCreateAgent(4, 1000, 1000);
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(4, 0x3)));
    ASSERT_TRUE(AvCharCreatePlayer(4, 5, 77));
    AvCharView* v = View(4);
    ASSERT_NE(v, nullptr) << "the base view was replaced";
    EXPECT_EQ(v->m_type, AV_TYPE_CHAR);
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_OWN) << "player 77 is the local player";
    EXPECT_EQ(v->m_playerId, 77u);
    AvCharDestroy(4);
    EXPECT_EQ(ManagerFindAgent(4), nullptr);
    AvCharDestroy(4);  // nothing left: no harm

    // The maker alone: a view of a live agent, none otherwise, nothing
    // registered.
    for (uint32_t agent : {0u, 500u, AGENT_MAX_ID, 0xFFFFFFFFu})
        EXPECT_EQ(AvCharViewMake(agent, 5, 0), nullptr) << agent;
    AvTestCreateAgent(9, 1000, 1000);
    std::unique_ptr<AvView> made = AvCharViewMake(9, 5, 12);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_type, AV_TYPE_CHAR);
    EXPECT_EQ(static_cast<AvCharView*>(made.get())->m_playerId, 12u);
    EXPECT_EQ(static_cast<AvCharView*>(made.get())->m_allegiance, 3u);
    EXPECT_EQ(ManagerFindAgent(9), nullptr);
    made.reset();
    // Removed but not yet let go (its owner hears of it now): no view.
    static uint32_t s_madeWhileGoing;
    s_madeWhileGoing = 1;
    AgentSetDefFactory(1, [](AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*,
                             uint32_t*) {
        *param = 0;
        *func = [](const AgentNotification* n) {
            if (n->kind == AGENT_NOTIFY_DESTROYED)
                s_madeWhileGoing = AvCharViewMake(n->agent, 5, 0) != nullptr;
        };
    });
    AvTestCreateAgent(10, 1000, 1000);
    Rec(33).U(10).Send();
    EXPECT_EQ(s_madeWhileGoing, 0u);
}

// An owner of character agents as the character client is: the view comes
// with the agent's creation and goes with its destruction.
void OwnerNotify(const AgentNotification* n) {
    if (n->kind == AGENT_NOTIFY_CREATED)
        AvCharCreate(n->agent, 5);
    else if (n->kind == AGENT_NOTIFY_DESTROYED)
        AvCharDestroy(n->agent);
}

void OwnerFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = OwnerNotify;
    *param = 0;
}

// The view follows its engine agent every frame, and a missing agent is
// fatal there. Every removal the server orders (one agent, or all of them
// by a notice for agent 0) reaches the agent's owner, which takes the view
// down, before the agents let go of the agent; the frames that follow meet
// no view without its agent.
TEST_F(AvCharViewTest, TheServersRemovalsTakeTheViewsDownBeforeTheirAgents) {
    AgentSetDefFactory(1, OwnerFactory);
    for (AgentId a : {1u, 2u, 3u})
        AvTestCreateAgent(a, 1000 + 50.0f * a, 1000);
    for (AgentId a : {1u, 2u, 3u})
        ASSERT_NE(View(a), nullptr) << a;
    Frame();

    Rec(33).U(2).Send();
    EXPECT_EQ(ManagerFindAgent(2), nullptr);
    EXPECT_FALSE(AgentFind(1, 2));
    EXPECT_NE(View(1), nullptr);
    Frame();
    Rec(33).U(2).Send();  // already gone: dropped
    Frame();

    // The same id made again before the next frame: a new view of the new
    // agent.
    Rec(33).U(3).Send();
    AvTestCreateAgent(3, 2000, 1000);
    ASSERT_NE(View(3), nullptr);
    Frame();
    EXPECT_EQ(View(3)->m_position.x, 2000);

    Rec(34).U(0).U(0).Send();
    for (AgentId a : {1u, 2u, 3u}) {
        EXPECT_EQ(ManagerFindAgent(a), nullptr) << a;
        EXPECT_FALSE(AgentFind(1, a)) << a;
    }
    Frame();
}

// Server values the view meets: broken positions, readings and trigger
// words it did not make are dropped or ride along, never fatal; the focus
// character reports the reference position; a stranger's data are
// forgotten with its view, an ally's kept.
TEST_F(AvCharViewTest, UntrustedValuesAndTheFocusCharacter) {
    s_inParty = true;
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(AvCharCreatePlayer(1, 5, 12));
    s_inParty = false;
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    ManagerSetFocusAgent(1);
    Frame();
    EXPECT_TRUE(View(1)->CharFlags() & CHAR_VIEW_LOCAL);
    EXPECT_FALSE(View(2)->CharFlags() & CHAR_VIEW_LOCAL);
    EXPECT_EQ(ManagerGetReferencePosition().x, View(1)->m_position.x);

    AvCharView* v = View(2);
    LogCapture log;
    const float bad[] = {kNaN, kInf, -kInf, 3e38f};
    for (float x : bad) {
        AvAgentReading r{};
        r.position = {x, x, 0, 0};
        r.velocity[0] = r.velocity[1] = x;
        r.direction[0] = x;
        r.direction[1] = 1;
        v->Follow(r, 0.1f);
        std::vector<HGrModel> models;
        v->Animate(false, x, &models);
        v->Animate(true, 0.1f, &models);
        for (HGrModel h : models)
            HandleClose(h);
    }
    v->Fired(3, 200, 0);           // no such animation
    v->Fired(4, 5, 0xFF000000u);   // a delayed swing of none
    v->Fired(4, 0, 41u << 24);     // no key: no sequence
    v->m_attackModifier = kNaN;
    const uint32_t params[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1};
    v->Actions().Queue(3, params, 4);
    Frame();
    Frame();

    CharCacheSetLevel(2, 9);
    CharCacheSetLevel(1, 9);
    AvCharDestroy(2);
    AvCharDestroy(1);
    EXPECT_EQ(CharDataGetLevel(2), AV_CHAR_LEVEL_UNKNOWN) << "a stranger is forgotten";
    EXPECT_EQ(CharDataGetLevel(1), 9) << "an ally stays known";
}

// Wading in: the focus character's entry effect and wake by the map's
// water kind, other characters only the flags; deep water past 24 units.
TEST_F(AvCharViewTest, EnteringWaterPlaysTheKindsEffectsForTheFocusOnly) {
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(1, 5));
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    ManagerSetFocusAgent(1);
    const struct {
        uint32_t kind;
        std::vector<AvCharViewCall> calls;
    } cases[] = {
        {0, {}},
        {1, {{"AddEffectModel", 1, {43043}}, {"AddWake", 1, {42631, CHAR_VIEW_WAKE_STILL}}}},
        {2, {{"AddEffectModel", 1, {74047}}, {"AddWake", 1, {74046, CHAR_VIEW_WAKE_STILL}}}},
        {3, {{"AddWake", 1, {143790, CHAR_VIEW_WAKE_STILL}}}},
        {9, {}},  // no such kind
    };
    for (const auto& c : cases) {
        s_waterKind = c.kind;
        Frame();
        m_out.m_calls.clear();
        // The views stand still: the depth below the water (level 0) is theirs.
        for (AgentId a : {1u, 2u})
            View(a)->m_position.z = 20;
        Frame();
        std::vector<AvCharViewCall> calls;
        for (const auto& call : m_out.m_calls)
            if (call.what != "Effect")
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls) << c.kind;
        for (AgentId a : {1u, 2u}) {
            EXPECT_TRUE(View(a)->CharFlags() & CHAR_VIEW_IN_WATER) << c.kind;
            EXPECT_FALSE(View(a)->CharFlags() & CHAR_VIEW_DEEP_WATER) << c.kind << ": 24 units down are not deep";
            View(a)->m_position.z = 30;
        }
        Frame();
        for (AgentId a : {1u, 2u}) {
            EXPECT_TRUE(View(a)->CharFlags() & CHAR_VIEW_DEEP_WATER) << c.kind;
            View(a)->m_position.z = -5;
        }
        EXPECT_EQ(m_out.CallsOf("AddWake").size(), c.calls.empty() ? 0u : 1u) << "going deeper enters nothing again";
        m_out.m_calls.clear();
        Frame();
        EXPECT_EQ(m_out.CallsOf("WakeEnd").size(), 2u) << "each one leaving ends its wake, if it has one";
        EXPECT_FALSE(View(2)->CharFlags() & (CHAR_VIEW_IN_WATER | CHAR_VIEW_DEEP_WATER));
    }
    s_waterKind = 0;
}

// The own character appearing where it stands: its first frame puts it on
// the ground and walks nowhere (no trail, footfall or walk), and it is in
// the water only when the ground there lies under the water's level (0,
// up is -z), where it shows the water kind's wake as it stands.
TEST_F(AvCharViewTest, AppearingOnTheGroundIsNoMove) {
    s_waterKind = 1;
    const struct {
        float ground;
        bool wet;
        std::vector<AvCharViewCall> calls;
    } cases[] = {
        {-120, false, {}},
        {-0.5f, false, {}},
        {10, true, {{"AddEffectModel", 0, {43043}}, {"AddWake", 0, {42631, CHAR_VIEW_WAKE_STILL}}}},
    };
    AgentId agent = 1;
    for (auto c : cases) {
        TrnFakeSetHeight(c.ground);
        AvTestCreateAgent(agent, 1000, 1000);
        ASSERT_TRUE(AvCharCreatePlayer(agent, 5, 77));
        ManagerSetFocusAgent(agent);
        AvCharView* v = View(agent);
        m_out.m_calls.clear();
        Frame();
        EXPECT_FLOAT_EQ(v->m_position.z, c.ground - 1) << c.ground;
        EXPECT_EQ(bool(v->CharFlags() & CHAR_VIEW_IN_WATER), c.wet) << c.ground;
        for (auto& call : c.calls)
            call.agent = agent;
        std::vector<AvCharViewCall> calls;
        for (const auto& call : m_out.m_calls)
            if (call.what != "Effect")
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls) << c.ground;
        EXPECT_EQ(v->m_velocity[0], 0) << c.ground;
        EXPECT_EQ(v->m_velocity[1], 0) << c.ground;
        EXPECT_EQ(ModelSequence(v), SequenceOf(v, 2)) << c.ground << ": the stand";
        AvCharDestroy(agent++);
    }
    s_waterKind = 0;
    TrnFakeSetHeight(0);
}

// The animation the view runs as its agent stands, walks, is busy with a
// higher priority animation, fights and dies: the row chosen and the
// sequence the model plays.
TEST_F(AvCharViewTest, AnimationFollowsStanceMovementAndPriority) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    for (const ModelSeq& s : kSeqs)
        ASSERT_GE(SequenceOf(v, s.animation), 0) << s.animation;

    enum Step { kNone, kWalk, kStop, kPickUp, kCombat, kPeace, kSpeed };
    const struct {
        Step step;
        uint32_t frames;
        uint32_t animation;  // 37: a combat idle, 3 or 7
        const char* what;
    } steps[] = {
        {kNone, 1, 2, "standing: the stand"},
        {kNone, 12, 2, "the stand repeats past its end"},
        {kWalk, 3, 17, "walking at 100 a second: the walk"},
        {kPickUp, 1, 33, "a pick-up outranks the walk"},
        {kNone, 4, 33, "the walk does not replace it while it runs"},
        {kNone, 2, 17, "after its half second: walking again"},
        {kSpeed, 3, 24, "at 200 a second the run takes over from the walk of the same rank"},
        {kSpeed, 3, 17, "back at 100 the walk takes over again"},
        {kStop, 25, 2, "arrived: the stand"},
        {kCombat, 1, 2, "combat alone changes nothing at once"},
        {kWalk, 3, 17, "walking in combat below 150 a second: the walk"},
        {kStop, 25, 37, "stopping in combat: a combat idle"},
        {kPeace, 1, 2, "leaving combat from a combat idle: the stand"},
    };
    float y = 1000;
    for (const auto& s : steps) {
        switch (s.step) {
        case kWalk:
            y += 1000;
            Rec(41).U(1).F(1000).F(y).U(0).U(0).Send();
            break;
        case kStop: {
            // The server stops it where it is.
            AgentPoint p;
            AgentGetPosition(&p, 1);
            Rec(41).U(1).F(p.x).F(p.y).U(0).U(0).Send();
            break;
        }
        case kPickUp:
            v->PlayAnimationById(33);
            break;
        case kCombat:
            v->Actions().EnterCombat();
            break;
        case kPeace:
            v->Actions().LeaveCombat();
            break;
        case kSpeed:
            Rec(39).U(1).F(s.animation == 24 ? 200 : 100).Send();
            break;
        case kNone:
            break;
        }
        for (uint32_t i = 0; i < s.frames; ++i)
            Frame();
        if (s.animation == 37)
            EXPECT_TRUE(v->m_animation == 3 || v->m_animation == 7) << s.what << ": " << v->m_animation;
        else
            EXPECT_EQ(v->m_animation, s.animation) << s.what;
        EXPECT_EQ(ModelSequence(v), SequenceOf(v, v->m_animation)) << s.what << ": the model plays it";
        EXPECT_EQ((v->AnimFlags() & AV_ANIM_STATE_MOVING) != 0, v->m_animation == 17 || v->m_animation == 24)
            << s.what;
    }
}

// A player that stops fidgets a while after it stopped; anyone else keeps
// the time it had.
TEST_F(AvCharViewTest, AStoppingPlayerFidgetsLater) {
    auto fidgetDue = [](AvCharView* v) {
        for (const IAgentView::CTrigger* t : v->Actions().Triggers())
            if (t->m_type == 9 && !t->m_fired)
                return t->m_due;
        return -1.0;
    };
    for (uint32_t player : {12u, 0u}) {
        const AgentId agent = player ? 1 : 2;
        const float x = 1000 + 200.0f * agent;
        AvTestCreateAgent(agent, x, 1000);
        ASSERT_TRUE(AvCharCreatePlayer(agent, 5, player));
        AvCharView* v = View(agent);
        Rec(41).U(agent).F(x).F(1060).U(0).U(0).Send();
        for (uint32_t i = 0; i < 3; ++i)
            Frame();
        ASSERT_EQ(v->m_animation, 17u) << player;
        double before = -1;
        for (uint32_t i = 0; i < 40 && v->m_animation != 2; ++i) {
            before = fidgetDue(v);
            Frame();
        }
        ASSERT_EQ(v->m_animation, 2u) << player;
        const double after = fidgetDue(v);
        ASSERT_GT(after, 0) << player;
        if (player) {
            EXPECT_NE(after, before);
            EXPECT_GE(after - TriggerGetClock(), 5 - 1e-3);
        } else {
            EXPECT_EQ(after, before);
        }
        AvCharDestroy(agent);
    }
}

// A status the model shows from the start: bit 0x4 as texture id 3.
TEST_F(AvCharViewTest, TheStatusTextureComesWithTheView) {
    const struct {
        uint32_t status;
        bool texture;
    } cases[] = {{0, false}, {0x4, true}, {0x4 | CHAR_STATUS_DEAD, true}, {0x8, false}};
    AgentId agent = 1;
    for (const auto& c : cases) {
        CharCacheSetStatus(agent, c.status, false);
        AvTestCreateAgent(agent, 1000, 1000);
        ASSERT_TRUE(AvCharCreate(agent, 5));
        const uint8_t* ids = MdlInstMtlTarget(ModelInstFrom(View(agent)->m_model)).mtl->effectIds;
        EXPECT_EQ(std::count(ids, ids + MODEL_MAX_EFFECT_IDS, 3), c.texture ? 1 : 0) << c.status;
        Frame();
        AvCharDestroy(agent++);
    }
}

TEST_F(AvCharViewTest, ADeadCharacterLiesDownWithoutABar) {
    CharCacheSetStatus(2, CHAR_STATUS_DEAD, false);
    CharDataGet(2)->stat[AV_CHAR_STAT_HEALTH].value = 0;
    CharDataGet(2)->stat[AV_CHAR_STAT_HEALTH].shown = 0;
    AvCharView* v = Create(2, 1000, 1200);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_DEAD);
    EXPECT_TRUE(v->m_flags & AV_VIEW_GROUND_ALIGNED);
    Frame();
    EXPECT_EQ(v->m_animation, 61u);
    EXPECT_EQ(ModelSequence(v), SequenceOf(v, 61));
    EXPECT_FALSE(v->BarShown());
    // A living one a few hundred units off shows its health, whatever its
    // energy: the lower of the server's and the shown fraction.
    const struct {
        float energy, health, healthShown;
        bool bar;
        float fraction;
    } cases[] = {
        {1, 0.5f, 0.5f, true, 0.5f},
        {0.2f, 1, 1, false, 1},
        {0.1f, 0.3f, 0.6f, true, 0.3f},
        {1, 0.8f, 0.25f, true, 0.25f},
    };
    AgentId agent = 3;
    for (const auto& c : cases) {
        auto* d = CharDataGet(agent);
        d->stat[AV_CHAR_STAT_ENERGY].value = d->stat[AV_CHAR_STAT_ENERGY].shown = c.energy;
        d->stat[AV_CHAR_STAT_HEALTH].value = c.health;
        d->stat[AV_CHAR_STAT_HEALTH].shown = c.healthShown;
        AvTestCreateAgent(agent, 1000, 1300);
        ASSERT_TRUE(AvCharCreate(agent, 5));
        Frame();
        EXPECT_EQ(View(agent)->BarShown(), c.bar) << c.energy << " " << c.health;
        EXPECT_FLOAT_EQ(View(agent)->BarFraction(), c.fraction) << c.energy << " " << c.health;
        AvCharDestroy(agent++);
    }
}

// A character that stands still from its creation on stands on the ground
// under it, as one that walked there does, not at height 0 (on a hill: in
// it).
TEST_F(AvCharViewTest, AStandingCharacterStandsOnTheGround) {
    AvTestCreateAgent(3, 1000, 1300);
    ASSERT_TRUE(AvCharCreate(3, 5));
    Frame();
    float ground = 0;
    ASSERT_TRUE(MapQueryAltitude({1000, 1300, 0, 0}, View(3)->m_size[1][0] / 4, &ground, nullptr));
    // A unit over it (z grows downwards), as the walking ones stand.
    EXPECT_EQ(View(3)->m_position.z, ground - 1);
    AvCharDestroy(3);
}

// The bar stands over the character's head facing the camera, larger while
// highlighted, with the bobbing pointer over a selected character.
TEST_F(AvCharViewTest, TheBarAndPointerAreDrawnOverTheHead) {
    CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].value = 0.5f;
    CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].shown = 0.5f;
    AvCharView* v = Create(3, 1000, 1300);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->BarModel(), nullptr);
    ASSERT_NE(v->PointerModel(), nullptr);
    auto drawn = [&](bool selected) {
        v->SetSelected(selected);
        Rec(30).U(100).Send();
        AvStep(0.1f);
        std::vector<HGrModel> draw;
        AvRender(0.1f, &draw, nullptr, nullptr);
        std::map<CIGrModel*, GrMatrix> out;
        for (HGrModel h : draw) {
            out[IGrModelFromHandle(h)] = *IGrModelGetTransform(IGrModelFromHandle(h), 0);
            HandleClose(h);
        }
        return out;
    };
    const struct {
        bool selected;
        float barScale;
    } cases[] = {{false, 1}, {true, 2.25f}, {false, 1}};
    for (const auto& c : cases) {
        auto models = drawn(c.selected);
        // The first step puts the view on the ground (the altitude minus 1).
        const float top = v->m_position.z - v->m_size[1][1];
        EXPECT_FLOAT_EQ(v->m_position.z, MapGetAltitude({1000, 1300, 0, 0}, 0) - 1);
        ASSERT_TRUE(models.count(IGrModelFromHandle(v->BarModel()))) << c.selected;
        const GrMatrix& m = models[IGrModelFromHandle(v->BarModel())];
        EXPECT_NEAR(m.m[0][3], 1000, 1e-3);
        EXPECT_NEAR(m.m[1][3], 1300, 1e-3);
        EXPECT_NEAR(m.m[2][3], top - 16, 1e-3);
        // The camera looks north (0, 1): the bar's own y runs east, across
        // the view.
        EXPECT_NEAR(m.m[0][1], c.barScale, 1e-5) << c.selected;
        EXPECT_NEAR(m.m[1][1], 0, 1e-5) << c.selected;
        EXPECT_NEAR(m.m[2][2], -c.barScale, 1e-5) << c.selected;
        EXPECT_EQ(models.count(IGrModelFromHandle(v->PointerModel())), c.selected ? 1u : 0u);
        if (c.selected) {
            const GrMatrix& p = models[IGrModelFromHandle(v->PointerModel())];
            EXPECT_NEAR(p.m[2][3], top - 29 + 2.5f * std::sin(CharViewPointerPhase()), 1e-3);
            EXPECT_NEAR(p.m[2][2], -1.5f, 1e-5);
        }
    }
    // Only from 100 to 3000 units off the eye.
    const struct {
        float up;
        bool shown;
    } eyes[] = {{50, false}, {90, false}, {110, true}, {2900, true}, {3100, false}};
    for (const auto& e : eyes) {
        const float eye[3] = {v->m_position.x, v->m_position.y, v->m_position.z - e.up};
        const float target[3] = {v->m_position.x, v->m_position.y + 100, v->m_position.z};
        AvSetCamera(eye, target);
        EXPECT_EQ(drawn(false).count(IGrModelFromHandle(v->BarModel())), e.shown ? 1u : 0u) << e.up;
    }
    Camera(1000, 1000);
    // Full health and not highlighted: no bar.
    CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].value = 1;
    CharDataGet(3)->stat[AV_CHAR_STAT_HEALTH].shown = 1;
    v->Data().RefreshVisible();
    v->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH].value = 1;
    EXPECT_FALSE(drawn(false).count(IGrModelFromHandle(v->BarModel())));
}

// Picking: a living character is hit through the middle of its body, a
// dead one near the ground; a transparent one not at all.
TEST_F(AvCharViewTest, PickingHitsTheBodyWhereItIs) {
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(1, 5));
    CharCacheSetStatus(2, CHAR_STATUS_DEAD, false);
    AvTestCreateAgent(2, 1000, 1200);
    ASSERT_TRUE(AvCharCreate(2, 5));
    Frame();
    // Heights as parts of the character's height above its feet.
    const struct {
        AgentId agent;
        float up;
        bool hit;
    } cases[] = {
        {1, 0.5f, true}, {1, 0.75f, true}, {1, 0.25f, true}, {1, 0.1f, false}, {1, 0.9f, false},
        {2, 0.1f, true}, {2, 0.5f, false}, {2, 0.25f, false},
    };
    for (const auto& c : cases) {
        AvCharView* v = View(c.agent);
        const float h = v->m_size[1][1];
        ASSERT_GT(h, 0);
        const float origin[3] = {v->m_position.x - 200, v->m_position.y, v->m_position.z - c.up * h};
        const float direction[3] = {1, 0, 0};
        float distance = 1e9f;
        EXPECT_EQ(v->Intersect(origin, direction, &distance), c.hit ? 1u : 0u) << c.agent << " " << c.up;
        if (c.hit) {
            EXPECT_NEAR(distance, 200 - v->m_size[1][0], 1) << c.agent << " " << c.up;
        }
    }
    AvCharView* v = View(1);
    v->SetFade(0, 0);
    const float origin[3] = {v->m_position.x - 200, v->m_position.y, v->m_position.z - 0.5f * v->m_size[1][1]};
    const float direction[3] = {1, 0, 0};
    float distance = 1e9f;
    EXPECT_EQ(v->Intersect(origin, direction, &distance), 0u) << "transparent";
}

// The bar's segments: filled edges, middle and the empty rest.
TEST(AvCharViewBar, SegmentsByFraction) {
    const struct {
        float f, cap;
    } cases[] = {{1.0f, 1 / 63.0f}, {0.5f, 1 / 63.0f}, {0.02f, 0.01f}, {0.0f, 0.0f}, {kNaN, 0.0f}, {7.0f, 1 / 63.0f}};
    for (const auto& c : cases) {
        CharBarVertex v[CHAR_VIEW_BAR_VERTICES];
        CharViewBarBuild(c.f, false, v);
        const float f = std::isnan(c.f) ? 0 : std::min(c.f, 1.0f);
        auto y = [](float p) { return p * 27 - 13.5f; };
        // Quads of four: left-top, right-top, left-bottom, right-bottom.
        const float edges[4][2] = {{0, c.cap}, {c.cap, f - c.cap}, {f - c.cap, f}, {f, 1}};
        for (uint32_t s = 0; s < 4; ++s) {
            EXPECT_NEAR(v[s * 4].y, y(edges[s][0]), 1e-4) << c.f << " segment " << s;
            EXPECT_NEAR(v[s * 4 + 1].y, y(edges[s][1]), 1e-4) << c.f << " segment " << s;
            EXPECT_EQ(v[s * 4].z, -1.5f);
            EXPECT_EQ(v[s * 4 + 3].z, 1.5f);
            // Layer 1: the filled row 2, the empty row 3.
            EXPECT_NEAR(v[s * 4].v1, (s < 3 ? 66.0f : 98.0f) / 128, 1e-6);
            EXPECT_NEAR(v[s * 4 + 2].v1 - v[s * 4].v1, 0.21875f, 1e-6);
        }
        // The right edge's texture is the image's right edge.
        EXPECT_NEAR(v[9].u1, (252 + 2) / 256.0f, 1e-6) << c.f;
    }
    CharBarVertex h[CHAR_VIEW_BAR_VERTICES];
    CharViewBarBuild(0.5f, true, h);
    EXPECT_NEAR(h[0].v2, 34.0f / 128, 1e-6) << "highlighted: row 1 on layer 2";
}

// The shadow is made with the view near the eye, let go beyond the shadow
// range, and goes with the view: the next character finds the one pool
// texture free.
TEST_F(AvCharViewTest, TheShadowComesAndGoesWithTheView) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_shadow, nullptr) << "made on first need";
    Frame();
    ASSERT_NE(v->m_shadow, nullptr);
    ShadowState s;
    ShadowGetState(v->m_shadow, &s);
    EXPECT_EQ(s.group, 0) << "the only character takes the texture";

    Camera(1000, 3000);  // 2000 away: beyond 1500
    Frame();
    EXPECT_EQ(v->m_shadow, nullptr);
    Camera(1000, 1000);
    Frame();
    ASSERT_NE(v->m_shadow, nullptr) << "back in range";

    AvCharDestroy(1);
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    for (int i = 0; i < 4; ++i)
        Frame();
    AvCharView* w = View(2);
    ASSERT_NE(w->m_shadow, nullptr);
    ShadowGetState(w->m_shadow, &s);
    EXPECT_EQ(s.group, 0) << "the removed view's shadow gave its texture back";
}

// In the program the walk's footfalls leave prints in the region under the
// character, drawn with the frame, and the own character marks the trail.
TEST_F(AvCharViewTest, ProgramOutletLeavesPrintsDrawnInTheFrameAndTheTrail) {
    CharViewSetOutlet(nullptr);
    s_inParty = true;
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(AvCharCreatePlayer(1, 5, 77));
    Frame();
    Rec(41).U(1).F(1000).F(3000).U(0).U(0).Send();
    for (int i = 0; i < 13; ++i)
        Frame();
    FootprintRegionState r = {};
    ASSERT_TRUE(FootprintGetRegion(0, 0, &r));
    EXPECT_EQ(r.prints, 3u) << "foot 0, foot 1, foot 0 of the next loop";
    EXPECT_GT(r.indexCount, 0u);
    ASSERT_NE(r.model, nullptr);
    // The frame's list holds a handle of its own on the region's model.
    const CIGrModel* region = IGrModelFromHandle(r.model);
    auto Drawn = [region] {
        std::vector<HGrModel> draw;
        AvRender(0.1f, &draw, nullptr, nullptr);
        int n = 0;
        for (HGrModel h : draw) {
            n += IGrModelFromHandle(h) == region;
            HandleClose(h);
        }
        return n;
    };
    EXPECT_EQ(Drawn(), 1);
    // Far from the eye the region is not drawn.
    Camera(20000, 20000);
    EXPECT_EQ(Drawn(), 0);
    uint32_t width = 0, height = 0;
    const uint16_t* grid = AvGetTrailGrid(&width, &height);
    ASSERT_TRUE(grid);
    EXPECT_GT(std::count_if(grid, grid + (size_t)width * height, [](uint16_t c) { return c != 0; }), 0);
}

// The own character marks the trail as it walks; counted allies' walks
// leave footfalls at the sequence's events; the effects the data queue are
// handed over.
TEST_F(AvCharViewTest, TrailFootstepsAndEffectsAreHandedOver) {
    s_inParty = true;
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(AvCharCreatePlayer(1, 5, 77));
    AvTestCreateAgent(2, 1200, 1000);
    s_inParty = false;
    ASSERT_TRUE(AvCharCreate(2, 5));
    ASSERT_TRUE(View(1)->CharFlags() & CHAR_VIEW_ALLY);
    ASSERT_FALSE(View(2)->CharFlags() & CHAR_VIEW_ALLY);
    Frame();
    EXPECT_TRUE(m_out.CallsOf("TrailMark").empty()) << "standing";
    Rec(41).U(1).F(1000).F(3000).U(0).U(0).Send();
    Rec(41).U(2).F(1200).F(3000).U(0).U(0).Send();
    for (int i = 0; i < 13; ++i)
        Frame();
    const auto marks = m_out.CallsOf("TrailMark");
    ASSERT_EQ(marks.size(), 13u) << "every frame of the walk";
    for (const auto& m : marks)
        EXPECT_EQ(m.agent, 1u) << "only the own character";
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(marks.back().args, (std::vector<double>{p.x, p.y}));
    // 1.3 s of a 0.8 s walk: footfalls at 0.2 and 0.6 of each loop.
    const auto steps = m_out.CallsOf("Footstep");
    std::vector<double> feet;
    for (const auto& s : steps) {
        EXPECT_EQ(s.agent, 1u) << "the stranger leaves none";
        feet.push_back(s.args[0]);
    }
    EXPECT_EQ(feet, (std::vector<double>{0, 1, 0})) << "foot 0, foot 1, foot 0 of the next loop";
    // Each footfall asks for its print on the character's ground, at the
    // foot, the kind by the foot.
    const auto prints = m_out.CallsOf("Footprint");
    ASSERT_EQ(prints.size(), steps.size());
    for (size_t i = 0; i < prints.size(); ++i) {
        const std::vector<double>& a = prints[i].args;
        EXPECT_EQ(prints[i].agent, 1u);
        EXPECT_EQ(a[2], 0) << "plane";
        EXPECT_EQ(a[8], View(1)->m_scale);
        EXPECT_EQ(a[9], feet[i] ? 3 : 2) << "kind of foot " << feet[i];
        // At the foot's attach point: foot 0's lies 6 units from the model's
        // origin, foot 1's 9.
        EXPECT_NEAR(std::hypot(a[3] - a[0], a[4] - a[1]), feet[i] ? 9 : 6, 0.1) << "foot " << feet[i];
    }

    View(2)->Data().SetLevel(12, true);
    Frame();
    const auto effects = m_out.CallsOf("Effect");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].agent, 2u);
    EXPECT_EQ(effects[0].args[0], AV_EFFECT_LEVEL);
    EXPECT_TRUE(View(2)->Data().m_effects.empty());
    AvCharDestroy(2);
    EXPECT_EQ(m_out.CallsOf("RemoveEffects").size(), 1u);

    // A view without a shadow size leaves its prints where it stands.
    View(1)->m_size[0][0] = 0;
    for (int i = 0; i < 4; ++i)
        Frame();
    const auto later = m_out.CallsOf("Footprint");
    ASSERT_GT(later.size(), prints.size());
    const std::vector<double>& a = later.back().args;
    EXPECT_EQ(a[3], a[0]);
    EXPECT_EQ(a[4], a[1]);
}

uint32_t FloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// A swung weapon's streak: classes the table holds make one on the model,
// any other (a server's flag byte) is logged and dropped, never fatal.
// The weapon a composite holds is handed out duplicated: a swing's sound
// leaves no reference on it behind (a swing a blow kept the link model, and
// its file's materials, alive past the end).
TEST_F(AvCharViewTest, ASwingLeavesNoReferenceOnTheCompositesWeapon) {
    AvCharView* v = Create(10);
    ASSERT_NE(v, nullptr);
    Frame();
    std::vector<HGrModel> models;
    v->Animate(false, 0.1f, &models);
    for (HGrModel h : models)
        HandleClose(h);
    const float at[3] = {1000, 1000, 0};
    HComposite composite = CompositeCreate(0x2001, 0, at, nullptr, nullptr);
    ASSERT_TRUE(composite);
    // The weapon's link in the main hand's slot: any model serves.
    CICompositeBase* c = CompositeFromHandle(composite);
    c->m_linkSlot[0] = 0;
    c->m_linkModels[0] = (HModel)HandleDuplicate(v->m_model);
    HandleObject* weapon = ModelInstFrom(c->m_linkModels[0]);
    const uint32_t before = weapon->GetRefCount();
    v->m_composite = composite;
    v->m_weaponType = 2;
    for (int i = 0; i < 3; ++i)
        v->Fired(18, 0, 0);
    EXPECT_EQ(weapon->GetRefCount(), before) << "three swings";
    // A delayed swing with its hit still to come starts the weapon's
    // streak: a streak made keeps its own reference till it ends.
    v->Actions().AddTrigger(1.0f, 6, 0, 0);
    v->Fired(4, 0, 41u << 24 | 1u << 16);
    StreakShutdown();
    EXPECT_EQ(weapon->GetRefCount(), before) << "a streak";
    // And the character's own model when it holds none.
    v->m_weaponType = 46;
    HandleObject* own = ModelInstFrom(v->m_model);
    const uint32_t ownBefore = own->GetRefCount();
    v->Fired(18, 0, 0);
    EXPECT_EQ(own->GetRefCount(), ownBefore);
    v->m_composite = nullptr;
    HandleClose(composite);
}

TEST_F(AvCharViewTest, AWeaponStreakOfAClassBeyondTheTableIsDropped) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    const struct {
        uint32_t streakClass;
        float seconds;
        bool made;
    } cases[] = {
        {1, 0.5f, true},   {11, 0.5f, true},  {5, 0.25f, true},
        {12, 0.5f, false}, {127, 0.5f, false}, {0xFFFFFFFF, 0.5f, false},
        {1, 0, false},     {1, -1, false},     {1, kNaN, false},
        {1, 600.0f, true},  // a server's minute and more: shortened below it
    };
    for (const auto& c : cases) {
        LogCapture log;
        StreakShutdown();
        CharViewStartStreak(v->m_model, c.streakClass, c.seconds);
        EXPECT_EQ(StreakActiveCount(), c.made ? 1u : 0u) << c.streakClass << " " << c.seconds;
        HModel source = nullptr;
        float duration = 0;
        if (c.made) {
            ASSERT_TRUE(StreakGetActive(0, &source, &duration));
            EXPECT_NEAR(duration, std::min(c.seconds, 59.99f), 1e-3);
        }
        const bool logged = c.streakClass >= 12;
        EXPECT_EQ(log.Has("1:Weapon streak class " + std::to_string(c.streakClass) + " dropped"), logged)
            << c.streakClass;
    }
    CharViewStartStreak(nullptr, 1, 0.5f);
    Frame();
}

// A launch at the type-6 trigger flies the effect row's model over the
// ground through the projectile objects, trailing its streak class.
TEST_F(AvCharViewTest, ALaunchFliesTheEffectsModelAsAProjectile) {
    // The effect's model file is the test character's model, put in the
    // archive under the effect row's file id.
    constexpr uint32_t kEffect = 143;
    const uint32_t fileId = ConstEffectGet(kEffect)[1];
    {
        std::ifstream in(s_modelPath, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty());
        // The full stream (2), where a converted model file is read from.
        int error = 0;
        HFile f = FileOpenArchive(nullptr, fileId, 2, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f);
        FileWrite(f, bytes.data(), (uint32_t)bytes.size());
        HandleClose(f);
    }
    const struct {
        uint32_t effect;
        float flight;
        float x, y;
        uint32_t streakClass;  // the view's at the launch
        bool flies;
        bool streak;
    } cases[] = {
        {kEffect, 0.5f, 1300, 1200, 0, true, false},
        {kEffect, 0.5f, 1300, 1200, 10, true, true},    // trailing the attack's streak
        {kEffect, 0.5f, 1300, 1200, 200, true, false},  // a class beyond the table: no streak
        {kEffect, 3.0f, 1300, 1200, 0, true, false},
        {kEffect, 1e30f, 1300, 1200, 0, false, false},  // a minute at most: no arc flies that long
        {2077, 0.5f, 1300, 1200, 0, false, false},      // the effect none
        {0xFFFFFFFF, 0.5f, 1300, 1200, 0, false, false},
        {kEffect, 0, 1300, 1200, 0, false, false},      // no flight: its effects show at once
        {kEffect, kNaN, 1300, 1200, 0, false, false},
        {kEffect, -1, 1300, 1200, 0, false, false},
        {kEffect, 0.5f, kNaN, 1200, 0, false, false},   // nowhere to land
        {kEffect, 0.5f, kInf, -kInf, 0, false, false},
        {kEffect, 0.5f, 1005, 1005, 0, false, false},   // too near
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        LogCapture log;
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        Frame();
        ProjShutdown();
        StreakShutdown();
        v->m_streakClass = (uint8_t)std::min(c.streakClass, 255u);
        const uint32_t shot[6] = {33, FloatWord(c.flight), c.effect, FloatWord(c.x), FloatWord(c.y), 0};
        v->Actions().Queue(11, shot, 6);
        // Parked on a trigger of no delay, which fires in the next frame.
        Frame();
        EXPECT_EQ(ProjActiveCount(), 0u);
        Frame();
        EXPECT_EQ(ProjActiveCount(), c.flies ? 1u : 0u) << c.effect << " " << c.flight << " " << c.x;
        char launched[128];
        std::snprintf(launched, sizeof launched, "0:Agent view: character %u launched a projectile (model %u, %.2f s)",
                      agent, fileId, (double)std::min(c.flight, 60.0f));
        EXPECT_EQ(log.Has(launched), c.flies) << launched;
        // The streak is made on the projectile's first step.
        EXPECT_EQ(StreakActiveCount(), c.streak ? 1u : 0u) << c.streakClass;
        EXPECT_EQ(log.Has("1:Character " + std::to_string(agent) + ": projectile streak class 200 dropped"),
                  c.streakClass == 200);
        // The arrow in hand goes with the shot, through the link objects.
        const auto links = m_out.CallsOf("Link");
        ASSERT_FALSE(links.empty());
        EXPECT_EQ(links.back().agent, agent);
        EXPECT_EQ(links.back().args, (std::vector<double>{0, 0, 0}));
        for (int i = 0; i < 8; ++i)
            Frame();
        EXPECT_EQ(v->Actions().QueueHead(), nullptr);
        AvCharDestroy(agent++);
        ProjShutdown();
    }
}

// The hit preparation asks the outlet for the damage the attack carries and
// shows its reaction on the target.
TEST_F(AvCharViewTest, TheHitPreparationFindsTheDamageThroughTheOutlet) {
    struct DamageOutlet : AvCharViewRecorder {
        bool LastDamage(AgentId attacker, CharViewDamage* out) override {
            asked.push_back(attacker);
            *out = {2, 0, false};
            return true;
        }
        std::vector<AgentId> asked;
    } outlet;
    CharViewSetOutlet(&outlet);
    AvTestCreateAgent(2, 1050, 1000);
    AvTestCreateAgent(3, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    ASSERT_TRUE(AvCharCreate(3, 5));
    View(3)->m_attackInterval = 1.0f;
    Frame();
    const uint32_t attack[4] = {2, 0, 0, 0};
    View(3)->Actions().Queue(3, attack, 4);
    View(3)->Actions().Queue(0);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(outlet.asked, std::vector<AgentId>{3});
    EXPECT_FLOAT_EQ(ModelInstFrom(View(2)->m_model)->blendRatio, 0.5f) << "the target flinched";
    EXPECT_EQ(outlet.CallsOf("AddEffectModel").size(), 1u) << "the spark";
    AvCharDestroy(2);
    AvCharDestroy(3);
    CharViewSetOutlet(&m_out);
}

// Skills from the program's constant table: its activation word holds
// milliseconds, and a cast of one second shows its effects at one second.
TEST_F(AvCharViewTest, ASkillFromTheTableCastsForItsActivationTime) {
    uint32_t skill = SKILLS;
    for (uint32_t s = 0; s < SKILLS && skill == SKILLS; ++s) {
        const uint32_t* row = ConstSkillGetData(s);
        if (row[SKILL_WORD_ACTIVATION] == 1000 && row[SKILL_WORD_TYPE] != 14 && !(row[SKILL_WORD_FLAGS] & 0x100))
            skill = s;
    }
    ASSERT_LT(skill, SKILLS);
    CharViewSkill row{};
    ASSERT_TRUE(CharViewSkillFromTable(skill, &row));
    EXPECT_EQ(row.activation, 1.0f);
    EXPECT_FALSE(CharViewSkillFromTable(SKILLS, &row)) << "beyond the table";
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    AvCharView* v = Create(10);
    ASSERT_NE(v, nullptr);
    Frame();
    AvCharEvent60(10, 2, skill);
    Frame();
    EXPECT_EQ(v->m_skillId, skill);
    EXPECT_EQ(v->m_animation, 37u) << "winding up towards the other";
    double due = -1;
    for (const AvTrigger* t : v->Actions().Triggers())
        if (t->m_type == 6 && !t->m_fired)
            due = t->m_due - TriggerGetClock();
    EXPECT_NEAR(due, 1.0, 1e-3) << "completes one second after the cast began, in this frame";
}

// The projectile's model by the Parts' rule.
TEST(AvCharViewProjectileModel, AThrownItemFliesItselfAnythingElseTheEffectsModel) {
    const uint32_t effectFile = ConstEffectGet(143)[1];
    const struct {
        uint32_t weaponType, effect, weaponFile, want;
    } cases[] = {
        {36, 143, 5000, 5000},               // thrown: the item's own model
        {36, 143, 0, 0},                     // its model not known: nothing
        {36, 12, 5000, ConstEffectGet(12)[1]},
        {46, 143, 5000, effectFile},
        {5, 143, 0, effectFile},
        {46, 2077, 0, 0},                    // none
        {46, 0xFFFFFFFF, 0, 0},              // beyond the table
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharViewProjectileModel(c.weaponType, c.effect, c.weaponFile), c.want)
            << c.weaponType << " " << c.effect;
}

// An attack times its swing so that the sequence's hit point meets the
// server's moment: sped up when the hit comes early enough, else the wait
// pose first and the swing after. Server intervals of any value stay usable.
TEST_F(AvCharViewTest, AnAttackSwingsInTimeWithTheServer) {
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    const struct {
        float interval;
        bool waits;
        float scale;       // of the swing
        float streak;      // the hit's time left when a frame starts the swing; 0 none
        uint32_t waitMs;   // until the swing, when it waits
    } cases[] = {
        {1.0f, true, 1.0f, 0.2f, 200},   // H 0.5 > 0.3 + 0.05: wait 0.2 s
        {0.5f, false, 1.2f, 0.25f, 0},   // H 0.25: 0.6 s played in 0.5
        {kNaN, false, 1.0f, 0, 0},       // no duration: at once, own speed
        {-3.0f, false, 1.0f, 0, 0},
        {kInf, true, 1.0f, 0.2f, 29700},  // 60 s at most
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        LogCapture log;
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        v->m_attackInterval = c.interval;
        Frame();
        m_out.m_calls.clear();
        StreakShutdown();
        const uint32_t params[4] = {2, 0, 0, 0};
        v->Actions().Queue(3, params, 4);
        Frame();
        EXPECT_TRUE(View(2)->CharFlags() & CHAR_VIEW_COMBAT) << "the target fights back";
        if (c.waits) {
            EXPECT_EQ(v->m_animation, 35u) << c.interval;
            for (uint32_t ms = 0; ms <= c.waitMs; ms += 100)
                Frame();
        }
        EXPECT_EQ(v->m_animation, 41u) << c.interval;
        EXPECT_EQ(ModelSequence(v), SequenceOf(v, 41)) << c.interval;
        EXPECT_NEAR(v->m_animScale, c.scale, 1e-5) << c.interval;
        // The swung weapon (the model's own) trails a streak until the hit.
        HModel source = nullptr;
        float duration = 0;
        if (c.streak) {
            ASSERT_EQ(StreakActiveCount(), 1u) << c.interval;
            ASSERT_TRUE(StreakGetActive(0, &source, &duration));
            EXPECT_EQ(ModelInstFrom(source), ModelInstFrom(v->m_model));
            EXPECT_NEAR(duration, c.streak, 2e-3) << c.interval;
        } else {
            EXPECT_EQ(StreakActiveCount(), 0u) << c.interval;
        }
        for (const AvTrigger* t : v->Actions().Triggers())
            EXPECT_TRUE(std::isfinite(t->m_due)) << c.interval << " type " << t->m_type;
        // The swing ends in the combat stance.
        for (int i = 0; i < 10; ++i)
            Frame();
        EXPECT_TRUE(v->m_animation == 3 || v->m_animation == 7) << c.interval << ": " << v->m_animation;
        AvCharDestroy(agent++);
    }
    // A target the server names that has no view, or beyond every id.
    AvTestCreateAgent(30, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(30, 5));
    View(30)->m_attackInterval = 0.5f;
    for (uint32_t target : {0u, 31u, 0xFFFFFFFFu, 30u}) {
        const uint32_t params[4] = {target, 0, 0, 0};
        View(30)->Actions().Queue(3, params, 4);
    }
    Frame();
    Frame();
}

// Removal in the middle of an attack and with actions waiting: the view's
// actions leave the global list, its triggers the clock, its shadow and bar
// their handles (ASan checks the rest).
TEST_F(AvCharViewTest, RemovalMidAttackLeavesNothingBehind) {
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(1, 5));
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    Frame();
    const uint32_t triggersBefore = TriggerCount();
    AvCharView* v = View(1);
    v->m_attackInterval = 1;
    const uint32_t params[4] = {2, 0, 0, 0};
    v->Actions().Queue(3, params, 4);
    Frame();
    ASSERT_EQ(v->m_animation, 35u) << "waiting to swing";
    for (int i = 0; i < 3; ++i)
        v->Actions().Queue(5, params, 4);
    v->Actions().Queue(0, nullptr, 0);
    ASSERT_GT(TriggerCount(), triggersBefore);
    ASSERT_NE(AvActionGlobalHead(), nullptr);
    AvCharDestroy(1);
    for (const AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
        EXPECT_NE(a->agent, 1u) << "code " << a->code;
    Frame();
    AvCharDestroy(2);
    EXPECT_EQ(AvActionGlobalHead(), nullptr);
    EXPECT_EQ(TriggerCount(), 0u) << "no view's trigger outlives it";
}

// Emotes play over standing and walking but not over an attack; a looping
// one already playing is not restarted; a hash the model lacks falls back.
// Idle fidgets by the animation they interrupt, each scheduling the next.
// A pick-up plays unless something more important does, and its moment
// comes at the sequence's hit point.
TEST_F(AvCharViewTest, EmotesFidgetsAndPickUps) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    uint32_t count = 0, emote = 0;
    ModelFindSequences(v->m_model, kEmoteHash, &count, &emote);
    ASSERT_EQ(count, 1u);
    auto queue = [&](uint32_t code, uint32_t hash, uint32_t flags) {
        const uint32_t params[3] = {hash, flags, 1};
        v->Actions().Queue(code, params, 3);
        Frame();
    };
    queue(5, kEmoteHash, 0);
    EXPECT_EQ(v->m_animation, 12u);
    EXPECT_EQ(ModelSequence(v), (int32_t)emote);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(v->m_animation, 2u) << "the emote's end: the stand";
    queue(5, 0x5A5A0099, 0);
    EXPECT_EQ(v->m_animation, 2u) << "no such sequence";
    queue(5, kEmoteHash, 0x10);
    EXPECT_EQ(v->m_animation, 13u) << "looping";
    const float time = (float)ModelInstFrom(v->m_model)->current.time;
    queue(5, kEmoteHash, 0x18);
    EXPECT_GT((float)ModelInstFrom(v->m_model)->current.time, time) << "playing on, not restarted";
    v->PlayAnimationById(2);
    Frame();
    v->m_attackInterval = 2;
    const uint32_t attack[4] = {0, 0, 0, 0};
    v->Actions().Queue(3, attack, 4);
    Frame();
    ASSERT_EQ(v->m_animation, 35u);
    queue(5, kEmoteHash, 0);
    EXPECT_EQ(v->m_animation, 35u) << "the attack goes on";
    queue(13, 0, 0);
    EXPECT_EQ(v->m_animation, 35u) << "so does the pick-up";
    EXPECT_TRUE(v->Actions().HasPending(16)) << "its moment all the same";

    const struct {
        uint32_t from, to;
    } fidgets[] = {{2, 6}, {0, 4}, {1, 5}, {17, 17}, {3, 3}};
    for (const auto& f : fidgets) {
        v->PlayAnimationById(f.from);
        v->Actions().DiscardTriggers(9);
        v->Fired(9, 0, 0);
        EXPECT_EQ(v->m_animation, f.to) << f.from;
        EXPECT_TRUE(v->Actions().HasPending(9)) << f.from << ": the next one";
    }
    v->PlayAnimationById(2);
    queue(13, 0, 0);
    EXPECT_EQ(v->m_animation, 33u) << "a pick-up from standing";
}

// The end of an activity lets go of the pose it held: the attack wait and
// swings on an end (code 2), the skill swing on an interruption (code 19,
// with its effect), a cast on a skill's interruption (code 23, with its
// effect); other animations play on. An interruption tells which skill
// ended; an end or interruption of the activity lets go of the arrow in hand
// and of the swing's pending triggers.
TEST_F(AvCharViewTest, TheEndOfAnActivityLetsGoOfItsPose) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    static std::vector<CharViewSkillEnd> s_ends;
    AvSetBroadcast([](uint32_t msg, uintptr_t first, uintptr_t) {
        if (msg == AV_MSG_SKILL_INTERRUPTED)
            s_ends.push_back(*reinterpret_cast<const CharViewSkillEnd*>(first));
    });
    const struct {
        uint32_t playing, code;
        bool released;
    } cases[] = {
        {35, 2, true},  {41, 2, true},   {44, 2, true},   {45, 2, false},  {33, 2, false},
        {45, 19, true}, {41, 19, false}, {12, 19, false},
        {37, 23, true}, {51, 23, true},  {52, 23, true},  {45, 23, false}, {41, 23, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playing << " code " << c.code);
        v->PlayAnimationById(c.playing);
        v->m_skillId = 7;
        v->m_streakClass = 2;
        m_out.m_calls.clear();
        s_ends.clear();
        // A swing's sound, hit preparation and hit pending.
        for (uint32_t type : {18u, 8u, 6u})
            v->Actions().AddTrigger(1.0f, type, 0, 0);
        v->Actions().Queue(c.code, nullptr, 0);
        v->Actions().ProcessActions();
        EXPECT_EQ(v->m_animation, c.released ? 2u : c.playing);
        EXPECT_EQ(v->m_skillId, 0);
        EXPECT_EQ(v->m_streakClass, 0);
        EXPECT_EQ(m_out.CallsOf("AddEffectModel").size(), c.code == 2 ? 0u : 1u);
        ASSERT_EQ(s_ends.size(), c.code == 2 ? 0u : 1u);
        if (!s_ends.empty()) {
            EXPECT_EQ(s_ends[0].agent, 1u);
            EXPECT_EQ(s_ends[0].skill, 7u);
        }
        // The arrow in hand goes with an activity's end, not with a skill's.
        const auto links = m_out.CallsOf("Link");
        EXPECT_EQ(links.size(), c.code == 23 ? 0u : 1u);
        if (!links.empty()) {
            EXPECT_EQ(links[0].args, (std::vector<double>{0, 0, 0}));
        }
        // An interrupted skill's hit still comes for a skill's interruption
        // (code 23 drops only its completion); the others drop the swing.
        uint32_t pending[3] = {};
        for (const AvTrigger* t : v->Actions().Triggers())
            if (!t->m_fired)
                for (uint32_t i = 0; i < 3; ++i)
                    pending[i] += t->m_type == std::array<uint32_t, 3>{18, 8, 6}[i];
        const uint32_t kept = c.code == 23 ? 1u : 0u;
        EXPECT_EQ(pending[0], kept) << "swing sound";
        EXPECT_EQ(pending[1], kept) << "hit preparation";
        EXPECT_EQ(pending[2], 0u) << "hit";
        v->Actions().DiscardTriggers(18);
        v->Actions().DiscardTriggers(8);
    }
    AvSetBroadcast(nullptr);
}

// The module's own recorder runs for the whole game: it keeps the newest.
TEST(AvCharViewRecorder, KeepsTheNewestWithinItsLimit) {
    AvCharViewRecorder r(8);
    for (uint32_t i = 0; i < 100; ++i)
        r.Footstep(i, 0);
    EXPECT_LE(r.m_calls.size(), 8u);
    EXPECT_EQ(r.m_calls.back().agent, 99u);
}

// Skills, projectiles, hit reactions, channels and status poses.
CharViewSkill s_skill;
std::vector<CharViewLaunch> s_launches;
std::vector<std::vector<uint32_t>> s_links;
CharViewDamage s_damage;
bool s_hasDamage = false;

std::vector<CharViewSkillTiming> s_timings;

class AvCharViewSkillTest : public AvCharViewTest {
protected:
    void SetUp() override {
        AvCharViewTest::SetUp();
        s_timings.clear();
        AvSetBroadcast([](uint32_t msg, uintptr_t first, uintptr_t) {
            if (msg == AV_MSG_SKILL_TIMING)
                s_timings.push_back(*reinterpret_cast<const CharViewSkillTiming*>(first));
        });
        s_skill = {};
        s_launches.clear();
        s_links.clear();
        s_hasDamage = false;
        CharViewHooks hooks{};
        hooks.skill = [](uint32_t skill, CharViewSkill* out) {
            *out = s_skill;
            return skill != 999;
        };
        hooks.launch = [](const CharViewLaunch& l) { s_launches.push_back(l); };
        hooks.link = [](AgentId agent, uint32_t kind, uint32_t file, bool add) {
            s_links.push_back({agent, kind, file, add});
        };
        hooks.lastDamage = [](AgentId, CharViewDamage* out) {
            *out = s_damage;
            return s_hasDamage;
        };
        CharViewSetHooks(hooks);
    }
    void TearDown() override {
        AvSetBroadcast(nullptr);
        CharViewSetHooks({});
        AvCharViewTest::TearDown();
    }
    static double DueIn(AvCharView* v, uint32_t type) {
        for (const AvTrigger* t : v->Actions().Triggers())
            if (t->m_type == type && !t->m_fired)
                return t->m_due - TriggerGetClock();
        return -1;
    }
};

TEST_F(AvCharViewSkillTest, ACastWindsUpAndCompletesWhenTheServerSays) {
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    const struct {
        float activation;
        float nextSkillTime;  // code 24 before it; NaN none
        AgentId target;       // 0: itself
        uint32_t first;       // animation at once
        uint32_t firstMs;     // how long it lasts
        uint32_t then;
        double hitIn;  // the completion (type 6) from now
    } cases[] = {
        {1.0f, kNaN, 2, 37, 700, 51, 1.0},     // wind-up 0.7 s, then the cast hits at 0.3
        {3.0f, 1.0f, 2, 37, 700, 51, 1.0},     // the server's next skill time wins
        {0.05f, kNaN, 2, 2, 0, 2, 0.05},       // too quick for any cast
        {kNaN, kNaN, 2, 2, 0, 2, 0},           // no time: at once
        {-4.0f, kNaN, 2, 2, 0, 2, 0},
        {kInf, kNaN, 2, 37, 60000, 49, 60.0},  // at most a minute; the long cast
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        Frame();
        s_skill.activation = c.activation;
        if (!std::isnan(c.nextSkillTime)) {
            const uint32_t p[1] = {FloatWord(c.nextSkillTime)};
            v->Actions().Queue(24, p, 1);
        }
        const uint32_t params[2] = {c.target, 7};
        v->Actions().Queue(25, params, 2);
        v->Actions().RunActions();
        EXPECT_EQ(v->m_skillId, 7u);
        EXPECT_EQ(v->m_animation, c.first) << c.activation;
        EXPECT_NEAR(DueIn(v, 6), c.hitIn, 1e-3) << c.activation;
        EXPECT_TRUE(std::isinf(AvCharGetNextSkillTime())) << "taken by the activation";
        // The skill monitor learns when the skill shows.
        ASSERT_EQ(s_timings.size(), 1u) << c.activation;
        EXPECT_EQ(s_timings[0].agent, agent);
        EXPECT_EQ(s_timings[0].skill, 7u);
        EXPECT_NEAR(s_timings[0].shown, c.hitIn, 1e-3) << c.activation;
        EXPECT_NEAR(s_timings[0].activation, c.hitIn, 1e-3) << c.activation;
        s_timings.clear();
        if (c.firstMs) {
            EXPECT_NEAR(DueIn(v, 5), c.firstMs / 1000.0, 1e-3);
            for (uint32_t ms = 100; ms < c.firstMs; ms += 100)
                Frame();
            EXPECT_EQ(v->m_animation, c.first) << c.activation;
            Frame();
            Frame();
            EXPECT_EQ(v->m_animation, c.then) << c.activation;
            if (SequenceOf(v, c.then) >= 0) {
                EXPECT_EQ(ModelSequence(v), SequenceOf(v, c.then));
            }
        }
        AvCharDestroy(agent++);
    }
    // A skill the table lacks is not shown, and the server's time for it
    // is not left to the next one.
    AvTestCreateAgent(agent, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(agent, 5));
    const uint32_t time[1] = {FloatWord(3.0f)};
    View(agent)->Actions().Queue(24, time, 1);
    const uint32_t params[2] = {2, 999};
    View(agent)->Actions().Queue(25, params, 2);
    Frame();
    EXPECT_EQ(View(agent)->m_skillId, 0u);
    EXPECT_EQ(DueIn(View(agent), 6), -1);
    EXPECT_TRUE(std::isinf(AvCharGetNextSkillTime()));
    EXPECT_TRUE(s_timings.empty());
}

TEST_F(AvCharViewSkillTest, TheNextSkillTimeDoesNotOutliveTheAgentViews) {
    AvTestCreateAgent(10, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(10, 5));
    const uint32_t time[1] = {FloatWord(3.0f)};
    View(10)->Actions().Queue(24, time, 1);
    Frame();
    ASSERT_EQ(AvCharGetNextSkillTime(), 3.0f);
    AvShutdown();
    AvStartup();
    EXPECT_TRUE(std::isinf(AvCharGetNextSkillTime()));
}

TEST_F(AvCharViewSkillTest, AProjectileLeavesAtTheReleaseAndItsEffectsWaitForIt) {
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    const struct {
        float flight;
        float x, y;
        uint32_t plane;
        double arrivesIn;  // after the launch
    } cases[] = {
        {0.5f, 1300, 1200, 0, 0.5},
        {kNaN, 1300, 1200, 0, 0},  // no flight time: shown at once
        {1e30f, 1300, 1200, 0, 60.1},
        {0.5f, kNaN, kInf, 0xFFFFFFFF, 0.5},
        {0.5f, 1e30f, -1e30f, 200, 0.5},  // off the map, on a plane nobody has
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        v->m_streakClass = 0;
        Frame();
        s_launches.clear();
        s_skill.activation = 1.0f;
        const uint32_t skill[2] = {2, 7};
        v->Actions().Queue(25, skill, 2);
        const uint32_t shot[6] = {33, FloatWord(c.flight), 143, FloatWord(c.x), FloatWord(c.y), c.plane};
        v->Actions().Queue(11, shot, 6);
        const uint32_t wait[2] = {33, 0};
        v->Actions().Queue(12, wait, 2);
        for (int i = 0; i < 9; ++i)
            Frame();
        EXPECT_TRUE(s_launches.empty()) << "not before the release";
        Frame();
        Frame();
        ASSERT_EQ(s_launches.size(), 1u) << c.flight;
        const CharViewLaunch& l = s_launches[0];
        EXPECT_EQ(l.agent, agent);
        EXPECT_EQ(l.key, 33u);
        EXPECT_EQ(l.effect, 143u);
        EXPECT_EQ(FloatWord(l.seconds), FloatWord(c.flight));
        for (float f : l.start)
            EXPECT_TRUE(std::isfinite(f));
        if (std::isfinite(c.x)) {
            EXPECT_EQ(l.end[0], c.x);
            EXPECT_EQ(l.end[1], c.y);
            EXPECT_TRUE(std::isfinite(l.end[2]));
        } else {
            EXPECT_FALSE(std::isfinite(l.end[2])) << "nowhere to land: the flight is refused downstream";
        }
        // The arrow in hand goes with the shot.
        ASSERT_FALSE(s_links.empty());
        EXPECT_EQ(s_links.back(), (std::vector<uint32_t>{agent, 0, 0, 0}));
        const double in = DueIn(v, 14);
        if (c.arrivesIn > 0) {
            EXPECT_NEAR(in, c.arrivesIn - 0.1, 0.1) << c.flight;
            EXPECT_NE(v->Actions().SidelineHead(), nullptr) << "the effects wait for the arrival";
        }
        for (int i = 0; i <= (int)(c.arrivesIn * 10) + 1; ++i)
            Frame();
        EXPECT_EQ(v->Actions().SidelineHead(), nullptr) << c.flight;
        EXPECT_EQ(v->Actions().QueueHead(), nullptr) << c.flight;
        AvCharDestroy(agent++);
    }
    // The wait reported before the shot: it waits for this shot's arrival.
    AvCharView* v = Create(agent);
    ASSERT_NE(v, nullptr);
    Frame();
    const uint32_t wait[2] = {44, 0};
    v->Actions().Queue(12, wait, 2);
    const uint32_t shot[6] = {44, FloatWord(0.5f), 143, FloatWord(1300.0f), FloatWord(1200.0f), 0};
    v->Actions().Queue(11, shot, 6);
    Frame();
    ASSERT_NE(v->Actions().SidelineHead(), nullptr);
    for (int i = 0; i < 8 && v->Actions().SidelineHead(); ++i)
        Frame();
    EXPECT_EQ(v->Actions().SidelineHead(), nullptr) << "shown at the arrival, 0.5 s after the launch";
}

TEST_F(AvCharViewSkillTest, TheHitReactionPlaysOverWhatTheTargetDoes) {
    SndFakePlaysReset();
    const struct {
        uint32_t flags;
        bool walking, dead, channelling;
        float overlay;  // blend ratio, 0 none
        uint32_t spark;
    } cases[] = {
        {0, false, false, false, 0.5f, 9172},
        {0x1, false, false, false, 0.8f, 80843},   // critical: heavier
        {0, true, false, false, 0.5f, 9172},       // walking on under it
        {0x10000, false, false, false, 0, 9172},   // no sequence asked
        {0, false, true, false, 0, 9172},          // the dead do not flinch
        {0, false, false, true, 0, 9172},          // nor the channelling
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        AvTestCreateAgent(agent, 1000, 1000);
        AvTestCreateAgent(agent + 1, 1050, 1000);
        ASSERT_TRUE(AvCharCreate(agent, 5));
        ASSERT_TRUE(AvCharCreate(agent + 1, 5));
        AvCharView* a = View(agent);
        AvCharView* t = View(agent + 1);
        if (c.walking)
            Rec(41).U(agent + 1).F(1050).F(3000).U(0).U(0).Send();
        Frame();
        Frame();
        if (c.dead)
            t->PlayAnimationById(62), t->Actions().m_charFlags |= CHAR_VIEW_DEAD;
        if (c.channelling)
            t->PlayAnimationById(56);
        Frame();
        const uint32_t before = t->m_animation;
        const int32_t current = ModelSequence(t);
        m_out.m_calls.clear();
        a->m_weaponSoundClass = 1;
        SndFakePlaysReset();
        a->HitReaction(agent + 1, c.flags, 0);
        EXPECT_EQ(t->m_animation, before) << "the reaction never replaces the animation";
        EXPECT_EQ(ModelSequence(t), current);
        const ModelInst* inst = ModelInstFrom(t->m_model);
        if (c.overlay) {
            EXPECT_EQ((int32_t)inst->previous.sequence, SequenceOf(t, 53));
            EXPECT_FLOAT_EQ(inst->blendRatio, c.overlay);
        } else {
            EXPECT_FALSE(inst->flags & MODEL_FLAG_BLEND_RUNNING) << c.flags;
        }
        const auto sparks = m_out.CallsOf("AddEffectModel");
        ASSERT_EQ(sparks.size(), 1u);
        EXPECT_EQ(sparks[0].agent, agent + 1);
        EXPECT_EQ(sparks[0].args[0], c.spark);
        bool sound = false;
        for (const SndFakePlay& p : SndFakePlays())
            sound |= p.kind == SndFakePlay::PLAY_3D && p.position[0] == 1050;
        EXPECT_TRUE(sound) << "the blow is heard where it lands";
        AvCharDestroy(agent);
        AvCharDestroy(agent + 1);
        agent += 2;
    }
    // A target the server names without a view: nothing.
    AvTestCreateAgent(30, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(30, 5));
    m_out.m_calls.clear();
    for (AgentId target : {0u, 31u, 0xFFFFFFFFu})
        View(30)->HitReaction(target, 0, 0);
    EXPECT_TRUE(m_out.m_calls.empty());
}

TEST_F(AvCharViewSkillTest, TheHitPreparationShowsTheReactionBeforeTheDamage) {
    AvTestCreateAgent(2, 1050, 1000);
    AvTestCreateAgent(3, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    ASSERT_TRUE(AvCharCreate(3, 5));
    AvCharView* a = View(3);
    a->m_attackInterval = 1.0f;
    Frame();
    s_damage = {2, 0, false};
    s_hasDamage = true;
    m_out.m_calls.clear();
    const uint32_t attack[4] = {2, 0, 0, 0};
    a->Actions().Queue(3, attack, 4);
    a->Actions().Queue(0);
    // Preparation at H - 0.05 = 0.45 s; the damage waits for the hit at 0.5.
    uint32_t ms = 0;
    while (m_out.CallsOf("AddEffectModel").empty() && ms < 1000) {
        Frame(10);
        ms += 10;
    }
    EXPECT_NEAR(ms, 450, 20) << "the spark at the preparation";
    EXPECT_NE(a->Actions().SidelineHead(), nullptr) << "the damage still waits for the hit";
    EXPECT_FLOAT_EQ(ModelInstFrom(View(2)->m_model)->blendRatio, 0.5f);
    while (a->Actions().SidelineHead() && ms < 1000) {
        Frame(10);
        ms += 10;
    }
    EXPECT_NEAR(ms, 500, 20) << "the damage at the hit";
}

TEST_F(AvCharViewSkillTest, AChannelBeginsHoldsAndEnds) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    v->Channel(2.0f);
    EXPECT_EQ(v->m_animation, 56u);
    EXPECT_NEAR(DueIn(v, 19), 1.6, 1e-3);
    for (int i = 0; i < 15; ++i)
        Frame();
    EXPECT_NE(v->m_animation, 58u);
    Frame();
    Frame();
    EXPECT_EQ(v->m_animation, 58u);
    EXPECT_NEAR(v->m_animScale, 1.0, 1e-4) << "0.4 s played in its own 0.4";
    // Shorter than both: each is squeezed to fit.
    Frame();
    v->PlayAnimationById(2);
    Frame();
    v->Channel(0.4f);
    EXPECT_EQ(v->m_animation, 56u);
    EXPECT_NEAR(v->m_animScale, 2.0, 1e-4);
    EXPECT_NEAR(DueIn(v, 19), 0.2, 1e-3);
    for (float bad : {kNaN, -1.0f, kInf})
        v->Channel(bad);
}

TEST_F(AvCharViewSkillTest, AChannelRenewedKeepsOneEndAndNoneStartsOverTheDead) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    auto ends = [v] {
        uint32_t n = 0;
        for (const AvTrigger* t : v->Actions().Triggers())
            n += t->m_type == 19 && !t->m_fired;
        return n;
    };
    v->Channel(2.0f);
    Frame();
    // Renewed while it begins: the begin goes on, one end at the new time.
    v->Channel(2.0f);
    EXPECT_EQ(v->m_animation, 56u);
    EXPECT_EQ(ends(), 1u);
    EXPECT_NEAR(DueIn(v, 19), 1.6, 1e-3);
    // Over an animation of a higher rank (the dead lying) none starts.
    v->PlayAnimationById(61);
    Frame();
    v->Channel(2.0f);
    EXPECT_EQ(v->m_animation, 61u);
    EXPECT_EQ(ends(), 1u) << "only the earlier channel's end";
}

TEST_F(AvCharViewSkillTest, StatusPosesAndTheStatusModel) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    const struct {
        uint32_t status;
        uint32_t animation;
        std::vector<uint32_t> link;  // kind, file, add; empty none
    } steps[] = {
        {0x1000, 14, {}},
        {0x1200, 14, {6, 195371, 1}},
        {0x0200, 16, {}},
        {0x0000, 16, {6, 0, 0}},
        {0x0020, 16, {}},
    };
    for (const auto& s : steps) {
        s_links.clear();
        v->StatusChange(s.status);
        EXPECT_EQ(v->m_animation, s.animation) << std::hex << s.status;
        EXPECT_EQ(v->Data().m_dataVisible.status, s.status);
        if (s.link.empty()) {
            EXPECT_TRUE(s_links.empty()) << std::hex << s.status;
        } else {
            ASSERT_EQ(s_links.size(), 1u);
            EXPECT_EQ(s_links[0], (std::vector<uint32_t>{1, s.link[0], s.link[1], s.link[2]}));
        }
        Frame();
    }
    // No shadow in the pose.
    v->StatusChange(0x1000);
    Frame();
    EXPECT_EQ(v->m_shadow, nullptr);
}

TEST_F(AvCharViewSkillTest, AViewMadeInThePoseStartsInItAndLeavesItQuietlyOnce) {
    CharCacheSetStatus(1, 0x1000, false);
    CharCacheSetPoseVariant(1, 3);  // a variant the model lacks: the plain pose
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_animation, 16u);
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_STATUS_POSE);
    for (int i = 0; i < 8; ++i)
        Frame();
    ASSERT_NE(v->m_animation, 16u) << "the pose's sequence has ended";
    v->StatusChange(0);
    EXPECT_NE(v->m_animation, 16u) << "made in the pose: the way out is not played";
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_STATUS_POSE);
    v->StatusChange(0x1000);
    v->StatusChange(0);
    EXPECT_EQ(v->m_animation, 16u) << "later ways out are";
}

TEST_F(AvCharViewSkillTest, AnAttackSkillSwingsLikeAnAttack) {
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    const struct {
        uint32_t type;
        float activation;
        uint32_t streakClass;
        uint32_t first;   // at once
        uint32_t waitMs;  // until the swing (45)
        uint32_t kept;    // m_streakClass after
    } cases[] = {
        {14, 1.0f, 0, 35, 200, 2},   // H 0.5 after a hit at 0.3: the wait pose first
        {14, 0.5f, 5, 45, 0, 5},     // H 0.25: the swing at once, sped up
        {14, kNaN, 0, 45, 0, 2},     // no time: the attack interval (0.5)
        {3, 1.0f, 0, 2, 0, 0},       // not an attack skill: no swing
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        v->m_attackInterval = 0.5f;
        Frame();
        s_skill = {c.activation, c.type, 0, {0, 0}, c.streakClass, 0};
        const uint32_t params[4] = {2, 0, 9, 0};
        v->Actions().Queue(21, params, 4);
        v->Actions().RunActions();
        EXPECT_EQ(v->m_skillId, 9u);
        EXPECT_EQ(v->m_animation, c.first) << c.type << " " << c.activation;
        // Used at once: shown after its activation (none for no time).
        const float t = std::isnan(c.activation) ? 0 : c.activation;
        ASSERT_EQ(s_timings.size(), 1u);
        EXPECT_EQ(s_timings[0].agent, agent);
        EXPECT_EQ(s_timings[0].skill, 9u);
        EXPECT_EQ(s_timings[0].shown, t);
        EXPECT_EQ(s_timings[0].activation, t);
        s_timings.clear();
        EXPECT_EQ(v->m_streakClass, c.kept);
        if (c.type == 14) {
            EXPECT_GE(DueIn(v, 18), 0) << "the swing is heard";
            EXPECT_NEAR(DueIn(v, 8) - DueIn(v, 18), 0.05, 1e-4) << "then prepared";
        } else {
            EXPECT_EQ(DueIn(v, 6), -1);
        }
        for (uint32_t ms = 0; ms < c.waitMs; ms += 100)
            Frame();
        if (c.type == 14) {
            Frame();
            EXPECT_EQ(v->m_animation, 45u) << c.activation;
            EXPECT_EQ(ModelSequence(v), SequenceOf(v, 41)) << "the attack's own sequence";
        }
        AvCharDestroy(agent++);
    }
}

// The character client passes value code 50 as it passes an attack: the
// source's target first, the skill as the value. The skill used is the value
// and the target is who fights back.
TEST_F(AvCharViewSkillTest, ASkillUsedAtOnceTakesTheSkillFromTheValueAndTheTargetFromTheSource) {
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    AvCharView* v = Create(10);
    ASSERT_NE(v, nullptr);
    v->m_attackInterval = 0.5f;
    Frame();
    s_skill = {0.5f, 14, 0, {0, 0}, 0, 0};
    AvCharEvent50(10, 2, 9);
    Frame();
    EXPECT_EQ(v->m_skillId, 9u);
    ASSERT_EQ(s_timings.size(), 1u);
    EXPECT_EQ(s_timings[0].skill, 9u);
    EXPECT_TRUE(View(2)->CharFlags() & CHAR_VIEW_COMBAT) << "the target fights back";
}

// A skill's use shows its effects at the character as it begins: the
// row's own effect, an attack skill's and the quick or long one of a
// player's or hero's type-27 skill; ids the table lacks show nothing.
TEST_F(AvCharViewSkillTest, ASkillShowsItsEffectsAtTheCharacter) {
    auto file = [](uint32_t effect) { return double(ConstEffectGet(effect)[1]); };
    const struct {
        uint32_t code;  // 21 used at once, 25 activated
        uint32_t type, effect;
        float activation;
        uint32_t defFlags;
        bool player;
        std::vector<double> files;
    } cases[] = {
        {21, 14, 0, 0.5f, 0, false, {file(620)}},
        {25, 14, 0, 0.5f, 0, false, {file(620)}},
        {21, 3, 143, 0.5f, 0, false, {file(143)}},
        {25, 14, 143, 1.0f, 0, false, {file(143), file(620)}},
        {25, 3, 2076, 1.0f, 0, false, {file(2076)}},
        {25, 3, 2077, 1.0f, 0, false, {}},  // none
        {21, 3, 0xFFFFFFFF, 0.5f, 0, false, {}},
        {25, 3, 0, 1.0f, 0, false, {}},
        {25, 27, 0, 1.0f, 0, false, {}},  // not a player's, hero's or henchman's
        {25, 27, 0, 1.0f, 0x10, false, {file(1587)}},
        {25, 27, 0, 1.5f, 0x20, false, {file(1588)}},
        {21, 27, 0, 0.5f, 0, true, {file(1587)}},
        {25, 27, 9, 3.0f, 0, true, {file(1588), file(9)}},
    };
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    AgentId agent = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " type " << c.type << " effect " << c.effect << " flags "
                                        << c.defFlags << " player " << c.player);
        s_defFlags = c.defFlags;
        AvTestCreateAgent(agent, 1000, 1000);
        ASSERT_TRUE(c.player ? AvCharCreatePlayer(agent, 5, 3) : AvCharCreate(agent, 5));
        AvCharView* v = View(agent);
        v->m_attackInterval = 0.5f;
        Frame();
        m_out.m_calls.clear();
        s_skill = {c.activation, c.type, 0, {0, 0}, 0, c.effect};
        if (c.code == 21)
            AvCharEvent50(agent, 2, 9);
        else
            AvCharEvent60(agent, 2, 9);
        Frame();
        EXPECT_EQ(v->m_skillId, 9u);
        std::vector<double> shown;
        for (const AvCharViewCall& call : m_out.CallsOf("AddEffectModel"))
            if (call.agent == agent)
                shown.push_back(call.args[0]);
        EXPECT_EQ(shown, c.files);
        AvCharDestroy(agent++);
    }
}

// What waits for an activation's completion or a hit acts when it comes: a
// skill's execution (codes 22 and 17) says which skill was done, the hit's
// wait (code 0) lets go of the arrow in hand.
TEST_F(AvCharViewSkillTest, WhatWaitsForTheCompletionActsWhenItComes) {
    static std::vector<CharViewSkillEnd> s_done;
    s_done.clear();
    AvSetBroadcast([](uint32_t msg, uintptr_t first, uintptr_t) {
        if (msg == AV_MSG_SKILL_DONE)
            s_done.push_back(*reinterpret_cast<const CharViewSkillEnd*>(first));
    });
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    const struct {
        uint32_t code;   // queued behind the use
        bool attack;     // behind an attack, else a skill's activation
        bool done;       // the skill done is told
        bool dropped;    // the arrow in hand let go
    } cases[] = {
        {22, false, true, false},
        {17, true, true, false},
        {0, true, false, true},
        {18, true, false, false},
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        v->m_attackInterval = 0.5f;
        Frame();
        s_done.clear();
        s_links.clear();
        s_skill = {0.5f, 3, 0, {0, 0}, 0, 0};
        if (c.attack)
            AvCharQueueAction3(agent, 2, 0);
        else
            AvCharEvent60(agent, 2, 9);
        v->Actions().Queue(c.code, nullptr, 0);
        Frame();
        EXPECT_TRUE(s_done.empty()) << "not before the moment";
        for (int i = 0; i < 12; ++i)
            Frame();
        ASSERT_EQ(s_done.size(), c.done ? 1u : 0u);
        if (c.done) {
            EXPECT_EQ(s_done[0].agent, agent);
            EXPECT_EQ(s_done[0].skill, c.attack ? 0u : 9u);
        }
        EXPECT_EQ(std::count(s_links.begin(), s_links.end(), std::vector<uint32_t>{agent, 0, 0, 0}),
                  c.dropped ? 1 : 0);
        EXPECT_EQ(v->Actions().QueueHead(), nullptr);
        AvCharDestroy(agent++);
    }
}

TEST_F(AvCharViewSkillTest, ASkillPlaysItsOwnSequenceWhereTheModelHasIt) {
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    // The skill's own sequences are named like the animations' (first one
    // missing, the second one the model has), so the model keeps them under
    // the stance's key.
    const uint32_t missing = 0x5A5A0777;
    const struct {
        uint32_t code, type;
        float activation;
        uint32_t own;       // whose sequence the skill names
        uint32_t waitMs;    // until the skill's animation
        uint32_t animation;
    } cases[] = {
        {25, 3, 1.0f, 41, 700, 51},  // a cast: wind-up, then the skill's own sequence
        {21, 14, 0.5f, 51, 0, 45},   // an attack skill swings its own sequence
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        v->m_attackInterval = 0.5f;
        Frame();
        s_skill = {c.activation, c.type, 0, {missing, AvCharAnimGetRow(c.own).hash[0]}, 0, 0};
        if (c.code == 25) {
            const uint32_t params[2] = {2, 7};
            v->Actions().Queue(25, params, 2);
        } else {
            const uint32_t params[4] = {2, 0, 7, 0};
            v->Actions().Queue(21, params, 4);
        }
        v->Actions().RunActions();
        for (uint32_t ms = 0; ms < c.waitMs; ms += 100)
            Frame();
        Frame();
        EXPECT_EQ(v->m_animation, c.animation) << c.code;
        ASSERT_GE(SequenceOf(v, c.own), 0);
        EXPECT_EQ(ModelSequence(v), SequenceOf(v, c.own)) << c.code;
        AvCharDestroy(agent++);
    }
}

TEST_F(AvCharViewSkillTest, TheSwingIsHeardOnceTheCharacterWasDrawn) {
    const struct {
        bool drawn;
        uint8_t weaponType;
        bool heard;
    } cases[] = {
        {true, 46, true},    // its own model swings
        {false, 46, false},  // never drawn: not heard
        {true, 5, true},     // a held weapon without a composite: the model's own
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        AvCharView* v = Create(agent, 1000 + 10 * agent, 1000);
        ASSERT_NE(v, nullptr);
        v->m_weaponType = c.weaponType;
        if (c.drawn)
            Frame();
        SndFakePlaysReset();
        v->Fired(18, 0, 0);
        uint32_t heard = 0;
        for (const SndFakePlay& p : SndFakePlays())
            if (p.kind == SndFakePlay::PLAY_3D) {
                ++heard;
                EXPECT_NE(p.path.find(u"swing.wav"), std::u16string::npos);
                EXPECT_EQ(p.position[0], 1000 + 10 * agent);
            }
        EXPECT_EQ(heard, c.heard ? 1u : 0u) << c.drawn << " " << int(c.weaponType);
        EXPECT_EQ(SndFakeOpenSounds(), 0u) << "nothing held";
        AvCharDestroy(agent++);
    }
    // An attack swings it at T = H - 0.1.
    AvTestCreateAgent(30, 1000, 1000);
    ASSERT_TRUE(AvCharCreate(30, 5));
    View(30)->m_attackInterval = 1.0f;
    Frame();
    SndFakePlaysReset();
    const uint32_t attack[4] = {0, 0, 0, 0};
    View(30)->Actions().Queue(3, attack, 4);
    uint32_t ms = 0;
    auto heard = [] {
        for (const SndFakePlay& p : SndFakePlays())
            if (p.kind == SndFakePlay::PLAY_3D && p.path.find(u"swing.wav") != std::u16string::npos)
                return true;
        return false;
    };
    while (!heard() && ms < 1000) {
        Frame(10);
        ms += 10;
    }
    EXPECT_NEAR(ms, 400, 20);
}

TEST_F(AvCharViewSkillTest, ABowTakesItsArrowAtTheRelease) {
    const struct {
        uint8_t weaponType;
        uint32_t atMs;  // 0: never
    } cases[] = {
        {5, 400},  // wait 0.2 s, then the release 0.2 s into the swing
        {46, 0},   // no bow, no arrow
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        AvCharView* v = Create(agent);
        ASSERT_NE(v, nullptr);
        v->m_weaponType = c.weaponType;
        v->m_attackInterval = 1.0f;
        Frame();
        s_links.clear();
        const uint32_t attack[4] = {0, 0, 0, 0};
        v->Actions().Queue(3, attack, 4);
        uint32_t ms = 0;
        while (s_links.empty() && ms < 1500) {
            Frame(10);
            ms += 10;
        }
        if (c.atMs) {
            ASSERT_EQ(s_links.size(), 1u);
            EXPECT_EQ(s_links[0], (std::vector<uint32_t>{agent, 0, 8502, 1}));
            EXPECT_NEAR(ms, c.atMs, 20);
        } else {
            EXPECT_TRUE(s_links.empty());
        }
        AvCharDestroy(agent++);
    }
}

// The program's own outlet: a skill's effects become effect models at the
// character, playing as ghosts, not records.
TEST_F(AvCharViewSkillTest, TheDefaultOutletShowsASkillsEffectsAsRealModels) {
    CharViewSetOutlet(nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    ASSERT_EQ(CharViewGetOutlet(), fx);
    fx->m_shown.clear();
    AvTestCreateAgent(2, 1100, 1000);
    ASSERT_TRUE(AvCharCreate(2, 5));
    AvCharView* v = Create(10);
    ASSERT_NE(v, nullptr);
    v->m_attackInterval = 0.5f;
    Frame();
    const uint32_t ghosts = GhostActiveCount();
    s_skill = {0.5f, 3, 0, {0, 0}, 0, 143};
    AvCharEvent50(10, 2, 9);
    Frame();
    std::vector<uint32_t> files;
    for (const AvFxShown& shown : fx->m_shown)
        if (shown.agent == 10 && shown.code == 0x100)
            files.push_back(shown.fileId);
    EXPECT_EQ(files, std::vector<uint32_t>{ConstEffectGet(143)[1]});
    EXPECT_EQ(GhostActiveCount(), ghosts + 1) << "the effect plays";
    AvCharDestroy(10);
    AvCharDestroy(2);
    CharViewSetOutlet(&m_out);
}

bool s_fxLoaded = false;

// An effect model whose file is loading waits and shows in the first frame
// after the file has come; a waiting model of a view that went is dropped.
TEST_F(AvCharViewTest, APendingEffectModelShowsOnceItsFileIsLoaded) {
    CharViewSetOutlet(nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    fx->m_loaded = [](uint32_t) { return s_fxLoaded; };
    s_fxLoaded = false;
    fx->m_shown.clear();
    ASSERT_NE(Create(1), nullptr);
    ASSERT_NE(Create(2, 1050, 1000), nullptr);
    Frame();
    const uint32_t ghosts = GhostActiveCount();
    fx->AddEffectModel(1, 9182);
    fx->AddEffectModel(2, 9185);
    EXPECT_EQ(fx->m_waiting.size(), 2u);
    Frame();
    Frame();
    EXPECT_EQ(GhostActiveCount(), ghosts);
    AvCharDestroy(2);
    EXPECT_EQ(fx->m_waiting.size(), 1u) << "went with its view";
    const uint32_t models = ModelLiveInstanceCount();
    s_fxLoaded = true;
    Frame();
    EXPECT_TRUE(fx->m_waiting.empty());
    EXPECT_EQ(GhostActiveCount(), ghosts + 1);
    ASSERT_EQ(fx->m_shown.size(), 1u);
    EXPECT_EQ(fx->m_shown[0].fileId, 9182u);
    // The ghost holds the only reference: its end frees the model.
    GhostShutdown();
    EXPECT_EQ(ModelLiveInstanceCount(), models);
    fx->m_loaded = nullptr;
    AvCharDestroy(1);
    CharViewSetOutlet(&m_out);
}

// Links: flag 0x1 keeps one link of a kind and key; an aura whose model is
// not loaded is skipped and not retried; the NPC marker replaces another
// and sets the view's flag; the view's end takes its links.
TEST_F(AvCharViewTest, LinksToTheCharactersModel) {
    CharViewSetOutlet(nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    fx->m_loaded = [](uint32_t) { return s_fxLoaded; };
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    Frame();
    s_fxLoaded = true;
    EXPECT_TRUE(fx->LinkAdd(1, AV_LINK_PROP, 7, 9190, 1.0f, 0x1));
    EXPECT_FALSE(fx->LinkAdd(1, AV_LINK_PROP, 7, 9190, 1.0f, 0x1));
    ASSERT_EQ(fx->m_links.size(), 1u);
    EXPECT_NE(fx->m_links[0].models[0], nullptr);
    EXPECT_NE(fx->m_links[0].models[1], nullptr) << "kind 5 holds a model per hand";

    uint32_t aura = 44;
    for (uint32_t a = 0; a < 44 && aura == 44; ++a)
        if (ConstAuraGet(a)[1])
            aura = a;
    ASSERT_LT(aura, 44u);
    s_fxLoaded = false;
    std::vector<AvCharEffect> effects = {{AV_EFFECT_AURA, {aura, 1}}};
    fx->RunEffects(1, &effects);
    s_fxLoaded = true;
    Frame();
    EXPECT_EQ(fx->m_links.size(), 1u) << "the aura was skipped, not retried";
    effects = {{AV_EFFECT_AURA, {aura, 1}}};
    fx->RunEffects(1, &effects);
    ASSERT_EQ(fx->m_links.size(), 2u);
    EXPECT_EQ(fx->m_links[1].kind, AV_LINK_AURA);
    EXPECT_EQ(fx->m_links[1].key, aura);
    effects = {{AV_EFFECT_AURA, {aura, 0}}};
    fx->RunEffects(1, &effects);
    EXPECT_EQ(fx->m_links.size(), 1u) << "the aura off";

    uint32_t marker = 8, other = 8;
    for (uint32_t m = 0; m < 8; ++m)
        if (ConstNpcBangGet(m)[1])
            (marker == 8 ? marker : other) = m;
    ASSERT_LT(other, 8u);
    fx->MarkerShow(1, marker, 0);
    fx->MarkerShow(1, other, 0);
    uint32_t markers = 0;
    for (const AvLinkObject& l : fx->m_links)
        if (l.kind == AV_LINK_MARKER) {
            ++markers;
            EXPECT_EQ(l.key, other);
        }
    EXPECT_EQ(markers, 1u);
    EXPECT_TRUE(v->CharFlags() & 0x2);
    {
        LogCapture log;
        fx->MarkerShow(1, 8, 0);
        EXPECT_TRUE(LogCapture::Has("2:Effect: no NPC marker 8"));
    }
    fx->MarkerHide(1);
    EXPECT_FALSE(v->CharFlags() & 0x2);
    EXPECT_EQ(fx->m_links.size(), 1u);
    AvCharDestroy(1);
    EXPECT_TRUE(fx->m_links.empty()) << "the view took its links";
    fx->m_loaded = nullptr;
    CharViewSetOutlet(&m_out);
}

// A link whose models take time to fade out stays, ending, until its view's
// trigger: a new link of the kind and key may come meanwhile and stays. One
// without a fade-out time goes at once; the view's flush ends a fading one.
TEST_F(AvCharViewTest, ALinkFadesOutBeforeItGoes) {
    CharViewSetOutlet(nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    fx->m_loaded = [](uint32_t) { return true; };
    fx->m_fadeOut = [](HModel) { return 0.35f; };
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    Frame();
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_PROP, 7, 9190, 1.0f, 0x1));
    fx->LinkRemove(1, AV_LINK_PROP, 7);
    ASSERT_EQ(fx->m_links.size(), 1u);
    EXPECT_TRUE(fx->m_links[0].ending);
    EXPECT_TRUE(fx->LinkAdd(1, AV_LINK_PROP, 7, 9190, 1.0f, 0x1)) << "an ending link does not count";
    Frame(300);
    EXPECT_EQ(fx->m_links.size(), 2u) << "still fading";
    Frame(100);
    ASSERT_EQ(fx->m_links.size(), 1u);
    EXPECT_FALSE(fx->m_links[0].ending) << "the new link stays";

    fx->LinkRemove(1, AV_LINK_PROP, 7);
    EXPECT_EQ(fx->m_links.size(), 1u);
    v->Flush();
    EXPECT_TRUE(fx->m_links.empty()) << "the flush fires the end";

    fx->m_fadeOut = [](HModel) { return 0.0f; };
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_PROP, 7, 9190, 1.0f, 0x1));
    fx->LinkRemove(1, AV_LINK_PROP, 7);
    EXPECT_TRUE(fx->m_links.empty()) << "nothing to fade";
    fx->m_fadeOut = nullptr;
    fx->m_loaded = nullptr;
    AvCharDestroy(1);
    CharViewSetOutlet(&m_out);
}

// A damage's pain sound: a heavy blow (at most -0.5) always cries out with
// the model's sound 4; none without a loss, nor for a positive amount
// without the healing flag (taken as 0).
TEST_F(AvCharViewTest, ADamageCriesOutByItsAmount) {
    CharViewSetOutlet(nullptr);
    ASSERT_NE(Create(1), nullptr);
    Frame();
    const auto word = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        return w;
    };
    const struct {
        float amount;
        uint32_t flags;
        const char16_t* heard;
    } cases[] = {{-0.5f, 0, u"painheavy.wav"}, {-1.0f, 0, u"painheavy.wav"}, {0, 0, nullptr}, {0.75f, 0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        SndFakePlaysReset();
        std::vector<AvCharEffect> damage = {{AV_EFFECT_DAMAGE, {0, word(c.amount), 0, 0, c.flags}}};
        AvCharEffectsGet()->RunEffects(1, &damage);
        std::vector<std::u16string> heard;
        for (const SndFakePlay& p : SndFakePlays())
            if (p.kind == SndFakePlay::PLAY_3D)
                heard.push_back(p.path);
        if (!c.heard) {
            EXPECT_TRUE(heard.empty());
            continue;
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_NE(heard[0].find(c.heard), std::u16string::npos);
    }
    AvCharDestroy(1);
    CharViewSetOutlet(&m_out);
}

// A link the character's model has no point for is not drawn: the view
// says so rather than keep a link nobody sees (the test model has neither
// hand's point nor its own, where the hands' links go instead).
TEST_F(AvCharViewTest, ALinkWithoutItsPointIsLogged) {
    CharViewSetOutlet(nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    fx->m_loaded = [](uint32_t) { return true; };
    ASSERT_NE(Create(1), nullptr);
    Frame();
    {
        LogCapture log;
        ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_PROP, 7, 9190, 1.0f, 0x1));
        EXPECT_EQ(LogCapture::Count("1:Agent view: character 1 link kind 5: file 9190 not linked at point 8ebf"), 2);
    }
    fx->m_loaded = nullptr;
    AvCharDestroy(1);
    CharViewSetOutlet(&m_out);
}

// A prop of the auras' kind keeps out of their way: aura 1 on or off
// neither stops it nor takes it along. Taken off by its file, it leaves the
// kind's others; without a file the kind goes.
TEST_F(AvCharViewTest, ALinkTakenOffByItsFileLeavesTheKindsOthers) {
    CharViewSetOutlet(nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    fx->m_loaded = [](uint32_t) { return true; };
    fx->m_fadeOut = [](HModel) { return 0.0f; };
    ASSERT_NE(Create(1), nullptr);
    Frame();
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_AURA, 1, 9190, 1.0f, 0));
    fx->Link(1, AV_LINK_AURA, 272500, true);
    ASSERT_EQ(fx->m_links.size(), 2u) << "aura 1 worn, the prop still comes";
    fx->LinkRemove(1, AV_LINK_AURA, 1);
    ASSERT_EQ(fx->m_links.size(), 1u);
    EXPECT_EQ(fx->m_links[0].fileId, 272500u) << "aura 1 goes, the prop stays";
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_AURA, 2, 9190, 1.0f, 0));
    fx->Link(1, AV_LINK_AURA, 272500, false);
    ASSERT_EQ(fx->m_links.size(), 1u);
    EXPECT_EQ(fx->m_links[0].fileId, 9190u);
    fx->Link(1, AV_LINK_AURA, 0, false);
    EXPECT_TRUE(fx->m_links.empty());
    AvCharDestroy(1);
    fx->m_fadeOut = nullptr;
    fx->m_loaded = nullptr;
    CharViewSetOutlet(&m_out);
}

// Every kind of link hangs on the character's model, at its own point
// where the model lacks the kind's (this walker has no hand points), and is
// let go when taken off: a model still held goes on being drawn.
TEST_F(AvCharViewTest, EveryLinkHangsOnTheModelAndIsLetGo) {
    CharViewSetOutlet(nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    fx->m_loaded = [](uint32_t) { return true; };
    fx->m_fadeOut = [](HModel) { return 0.0f; };
    const std::string walker = s_modelPath;
    s_modelPath = s_ownPointPath;
    ASSERT_NE(Create(1), nullptr);
    Frame();
    const uint32_t before = ModelLiveInstanceCount();
    for (uint32_t kind : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(kind);
        const uint32_t models = kind == 5 || kind == 7 ? 2 : 1;
        {
            // The model's only point of the kinds' is 0x8EBF: linked there.
            LogCapture log;
            ASSERT_TRUE(fx->LinkAdd(1, kind, 3, 9190, 1.0f, 0x1));
            bool wears = false;
            for (const std::string& line : s_logged) {
                EXPECT_EQ(line.find("not linked"), std::string::npos) << line;
                wears |= line.find("wears link kind") != std::string::npos;
            }
            EXPECT_TRUE(wears);
        }
        ASSERT_EQ(fx->m_links.size(), 1u);
        EXPECT_EQ(ModelLiveInstanceCount(), before + models);
        fx->LinkRemove(1, kind, 3);
        EXPECT_TRUE(fx->m_links.empty());
        EXPECT_EQ(ModelLiveInstanceCount(), before) << "the character's model let it go";
    }
    // Taken off at once: the view's removal of a kind, as a death or a new
    // model does.
    ASSERT_TRUE(fx->LinkAdd(1, AV_LINK_PROP, 3, 9190, 1.0f, 0x1));
    fx->Link(1, AV_LINK_PROP, 0, false);
    EXPECT_EQ(ModelLiveInstanceCount(), before);
    AvCharDestroy(1);
    s_modelPath = walker;
    // A model without the point: the link is kept for its removal, but the
    // log does not say it is worn.
    ASSERT_NE(Create(1), nullptr);
    Frame();
    {
        LogCapture log;
        ASSERT_TRUE(fx->LinkAdd(1, 3, 3, 9190, 1.0f, 0x1));
        bool refused = false;
        for (const std::string& line : s_logged) {
            EXPECT_EQ(line.find("wears link kind"), std::string::npos) << line;
            refused |= line.find("not linked at point 8ebf") != std::string::npos;
        }
        EXPECT_TRUE(refused);
    }
    ASSERT_EQ(fx->m_links.size(), 1u);
    fx->LinkRemove(1, 3, 3);
    EXPECT_TRUE(fx->m_links.empty());
    AvCharDestroy(1);
    fx->m_fadeOut = nullptr;
    fx->m_loaded = nullptr;
    CharViewSetOutlet(&m_out);
}

}  // namespace

namespace {

// A cut-scene's sequence: looping until ended, or once and back to the
// stand; one the model lacks leaves the animation; a pose above the
// cut-scene's priority is not interrupted and its priority comes back.
TEST_F(AvCharViewTest, ACutScenesSequencePlaysUntilEnded) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    uint32_t count = 0, emote = 0;
    ModelFindSequences(v->m_model, kEmoteHash, &count, &emote);
    ASSERT_EQ(count, 1u);

    EXPECT_EQ(AvCharPlaySequence(1, kEmoteHash, 1, 0), 0);
    Frame();
    EXPECT_EQ(v->m_animation, 60u);
    EXPECT_EQ(ModelSequence(v), (int32_t)emote);
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_EQ(v->m_animation, 60u) << "looping past its length";
    AvCharAnimateLoopEnd(1);
    Frame();
    EXPECT_EQ(v->m_animation, 2u);
    AvCinematicBegin();
    AvCharAnimate(1, kEmoteHash, 1, 0);
    Frame();
    EXPECT_EQ(v->m_animation, 60u);
    AvCinematicEnd();
    EXPECT_EQ(v->m_animation, 2u) << "the scene's end ends it";

    AvCharAnimate(1, kEmoteHash, 0, 1);
    Frame();
    EXPECT_EQ(v->m_animation, 59u);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(v->m_animation, 2u) << "once, then the stand";
    AvCharEndSequence(1);
    EXPECT_EQ(v->m_animation, 2u) << "nothing looping to end";

    EXPECT_EQ(AvCharPlaySequence(1, 0x5A5A0099, 1, 0), -1);
    EXPECT_EQ(v->m_animation, 2u);

    v->PlayAnimationById(61);
    Frame();
    EXPECT_EQ(AvCharPlaySequence(1, kEmoteHash, 1, 0), 0x500);
    EXPECT_EQ(v->m_animation, 61u);
}

// A sound from the character: at its position, a player's first; none
// while the last plays, which follows the character until it ends. With
// flag 0x10000 (or a cut-scene's voice) the mouth's weight follows the
// loudness frame by frame, at most 1, and closes when the voice ends.
TEST_F(AvCharViewTest, ACharactersSoundFollowsItAndMovesItsMouth) {
    AvCharView* v = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateAndFrame(&v));
    SndFakePlaysReset();
    auto plays = [] {
        std::vector<SndFakePlay> out;
        for (const SndFakePlay& p : SndFakePlays())
            if (p.kind == SndFakePlay::PLAY_3D)
                out.push_back(p);
        return out;
    };
    auto count = [](SndFakePlay::Kind kind, uint32_t sound) {
        uint32_t n = 0;
        for (const SndFakePlay& p : SndFakePlays())
            n += p.kind == kind && p.sound == sound;
        return n;
    };
    AvCharPlaySound(1, u"voice", 0x10044);
    ASSERT_EQ(plays().size(), 1u);
    EXPECT_EQ(plays()[0].path, u"voice");
    EXPECT_EQ(plays()[0].flags, 0x10004u);
    EXPECT_EQ(plays()[0].position[0], v->m_position.x);
    EXPECT_EQ(plays()[0].position[1], v->m_position.y);
    const uint32_t sound = plays()[0].sound;
    AvCharPlaySound(1, u"other", 0);
    EXPECT_EQ(plays().size(), 1u) << "the last still plays";

    const struct {
        float level, weight;
    } levels[] = {{0.3f, 0.3f}, {2.5f, 1.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {0.75f, 0.75f}};
    for (const auto& l : levels) {
        SndFakeSetLevel(sound, l.level);
        Frame();
        EXPECT_EQ(v->m_lipSyncWeight, l.weight) << l.level;
    }
    EXPECT_GE(count(SndFakePlay::SET_POSITION, sound), 5u) << "it follows the character";

    SndFakeEndSound(sound);
    Frame();
    EXPECT_EQ(v->m_lastSound, nullptr);
    EXPECT_EQ(v->m_lipSyncSound, nullptr);
    EXPECT_EQ(v->m_lipSyncWeight, 0.0f);
    EXPECT_EQ(SndFakeOpenSounds(), 0u);

    v->m_playerId = 0x30000005;
    AvCharPlaySound(1, u"other", 0x40);
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays()[1].flags, 0x2000u) << "a player's";
    EXPECT_EQ(v->m_lipSyncSound, nullptr);

    // A cut-scene's voice: a second stops the first; the facade stops it.
    const float at[3] = {0, 0, 0};
    HSound first = SndPlay3d(u"first", 0, at, 0), second = SndPlay3d(u"second", 0, at, 0);
    const uint32_t firstNumber = plays()[2].sound, secondNumber = plays()[3].sound;
    AvCharLipSyncAttach(1, first);
    AvCharLipSyncAttach(1, second);
    EXPECT_EQ(count(SndFakePlay::STOP, firstNumber), 1u);
    HandleClose(first);
    HandleClose(second);
    SndFakeSetLevel(secondNumber, 0.5f);
    Frame();
    EXPECT_EQ(v->m_lipSyncWeight, 0.5f);
    AvCharLipSyncStop(1);
    EXPECT_EQ(count(SndFakePlay::STOP, secondNumber), 1u);
    EXPECT_EQ(count(SndFakePlay::CLOSED, secondNumber), 1u);
    EXPECT_EQ(v->m_lipSyncWeight, 0.0f);

    // The view's end gives back what it held.
    HSound voice = SndPlay3d(u"third", 0, at, 0);
    AvCharLipSyncStart(1, voice);
    HandleClose(voice);
    AvCharDestroy(1);
    EXPECT_EQ(SndFakeOpenSounds(), 0u);
}

// Emotes that bring something along: the dance's dancer, the dance's prop
// and the professions' props. The character's model has the dance and the
// plain dance; each dancer's model has the dance and a sequence keyed by its
// own file id, by which the test tells them apart.
constexpr uint32_t kDancerFiles[4] = {193187, 193192, 193193, 193194};
// The definitions' professions: each test character has a definition of
// its own.
std::map<uint32_t, uint32_t> s_defProfession;

class AvCharViewEmoteTest : public AvCharViewTest {
protected:
    static void SetUpTestSuite() {
        AvCharViewTest::SetUpTestSuite();
        s_dancePath = s_folder + "/dance.mdl";
        char arg[64];
        std::string command = AvTestScript("avcharviewmodel.py", s_dancePath);
        for (uint32_t animation : {2u, 17u, 24u}) {
            std::snprintf(arg, sizeof arg, " %x:100000", KeyOf(animation));
            command += arg;
        }
        std::snprintf(arg, sizeof arg, " %x:%u %x:50000 %x:50000", kEmoteHash, kEmoteTicks, CHAR_VIEW_DANCE,
                      CHAR_VIEW_DANCE_GENERIC);
        command += arg;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (uint32_t file : kDancerFiles) {
            const std::string path = s_folder + "/dancer" + std::to_string(file) + ".mdl";
            std::snprintf(arg, sizeof arg, " %x:50000 %x:10000", CHAR_VIEW_DANCE, file);
            const std::string dancer = AvTestScript("avcharviewmodel.py", path) + arg;
            ASSERT_EQ(std::system(dancer.c_str()), 0) << dancer;
        }
    }
    void SetUp() override {
        AvCharViewTest::SetUp();
        if (HasFatalFailure())
            return;
        s_walkerPath = s_modelPath;
        s_modelPath = s_dancePath;
        s_defProfession.clear();
        CharViewSource source{};
        source.localPlayerId = [] { return 77u; };
        source.allegiance = [](AgentId) { return 1u; };
        source.prefEnum = [](uint32_t) { return 3; };
        source.defFlags = [](uint32_t) { return s_defFlags; };
        source.defProfession = [](uint32_t definition) { return s_defProfession[definition]; };
        CharViewSetSource(source);
    }
    void TearDown() override {
        s_modelPath = s_walkerPath;
        AvCharViewTest::TearDown();
    }
    // The dancers' models in the archive, or only some of them.
    void PutDancers(std::initializer_list<uint32_t> files) {
        for (uint32_t file : files) {
            std::ifstream in(s_folder + "/dancer" + std::to_string(file) + ".mdl", std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            ASSERT_FALSE(bytes.empty());
            int error = 0;
            HFile f = FileOpenArchive(nullptr, file, 2, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(f);
            FileWrite(f, bytes.data(), (uint32_t)bytes.size());
            HandleClose(f);
        }
    }
    // A character of the visible and the definition's profession.
    AvCharView* Dancer(AgentId agent, uint32_t shown, uint32_t own, uint32_t defFlags = 0) {
        s_defFlags = defFlags;
        s_defProfession[1000 + agent] = own;
        AvTestCreateAgent(agent, 1000, 1000);
        AvCharView* v = AvCharCreate(agent, 1000 + agent) ? View(agent) : nullptr;
        if (v)
            v->Data().SetProfessions((uint8_t)shown, 0);
        return v;
    }
    void Emote(AvCharView* v, uint32_t hash, uint32_t flags) {
        const uint32_t params[3] = {hash, flags, 0};
        v->Actions().Queue(5, params, 3);
        Frame();
    }
    // The links added to the agent: {kind, file} each.
    std::vector<std::vector<double>> Added(AgentId agent) const {
        std::vector<std::vector<double>> out;
        for (const AvCharViewCall& c : m_out.CallsOf("Link"))
            if (c.agent == agent && c.args[2] == 1)
                out.push_back({c.args[0], c.args[1]});
        return out;
    }
    // The links taken off: {kind, file}, file 0 for the whole kind.
    std::vector<std::vector<double>> Removed(AgentId agent) const {
        std::vector<std::vector<double>> out;
        for (const AvCharViewCall& c : m_out.CallsOf("Link"))
            if (c.agent == agent && c.args[2] == 0)
                out.push_back({c.args[0], c.args[1]});
        return out;
    }
    // The file the agent's dancer was made of (by its own sequence), 0
    // without one; its model must be dancing.
    static uint32_t DancerFile(AgentId agent) {
        AvGhost* g = CharViewDancer(agent);
        if (!g)
            return 0;
        uint32_t count = 0, dance = 0;
        ModelFindSequences(g->model, CHAR_VIEW_DANCE, &count, &dance);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(ModelInstFrom(g->model)->current.sequence, dance) << "the dancer dances";
        for (uint32_t file : kDancerFiles) {
            ModelFindSequences(g->model, file, &count, &dance);
            if (count)
                return file;
        }
        return 1;
    }

    static inline std::string s_dancePath, s_walkerPath;
};

// The dance by the emote's flags, the profession shown (the definition's
// for none where its flags give it one) and the definition's own: the
// dancer of professions 7 and 8 by the appearance's variant, the prop of
// 9 and 10, the plain dance otherwise; a replacement model takes neither.
TEST_F(AvCharViewEmoteTest, TheDanceBringsItsDancerOrItsPropByProfession) {
    PutDancers({193187, 193192, 193193, 193194});
    constexpr uint32_t D = CHAR_VIEW_DANCE, G = CHAR_VIEW_DANCE_GENERIC;
    const struct {
        const char* what;
        uint32_t flags, shown, own, defFlags;
        bool variant, replaced;
        uint32_t sequence, dancer;
        std::vector<std::vector<double>> links;
    } cases[] = {
        {"7's dancer", 0x2, 7, 7, 0, false, false, D, 193187, {}},
        {"7's other dancer", 0x2, 7, 7, 0, true, false, D, 193192, {}},
        {"8's dancer", 0x2, 8, 8, 0, false, false, D, 193193, {}},
        {"8's other dancer", 0x12, 8, 8, 0, true, false, D, 193194, {}},
        {"the definition's 7 chooses", 0x2, 8, 7, 0, false, false, D, 193187, {}},
        {"a definition of another has none", 0x2, 8, 5, 0, false, false, D, 0, {}},
        {"the definition's profession shown", 0x2, 0, 7, 0x2000, false, false, D, 193187, {}},
        {"no profession shown", 0x2, 0, 7, 0, false, false, G, 0, {}},
        {"7 replaced", 0x2, 7, 7, 0, false, true, G, 0, {}},
        {"7 without the flag", 0x0, 7, 7, 0, false, false, G, 0, {}},
        {"7 with the prop's flag", 0x4, 7, 7, 0, false, false, G, 0, {}},
        {"9's prop", 0x4, 9, 9, 0, false, false, D, 0, {{1, 272500}}},
        {"10's prop", 0x4, 10, 10, 0, false, false, D, 0, {{1, 272495}}},
        {"the definition's 10 chooses", 0x4, 9, 10, 0, false, false, D, 0, {{1, 272495}}},
        {"a definition of another has no prop", 0x4, 9, 4, 0, false, false, G, 0, {}},
        {"9 replaced", 0x4, 9, 9, 0, false, true, G, 0, {}},
        {"9 with the dancer's flag", 0x6, 9, 9, 0, false, false, D, 0, {{1, 272500}}},
        {"9 without the flag", 0x0, 9, 9, 0, false, false, G, 0, {}},
        {"the plain dance takes a profession's prop", 0x1, 3, 4, 0, false, false, G, 0, {{5, 144779}}},
        {"the dance's prop and no other", 0x5, 9, 9, 0, false, false, D, 0, {{1, 272500}}},
        {"the dancer and no prop", 0x3, 7, 7, 0, false, false, D, 193187, {}},
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AvCharView* v = Dancer(agent, c.shown, c.own, c.defFlags);
        ASSERT_NE(v, nullptr);
        if (c.variant)
            v->Actions().m_charFlags |= CHAR_VIEW_SUMMARY6;
        if (c.replaced) {
            v->ReplaceModel(50);
            ASSERT_NE(v->m_overrideModelId, 0u);
            v->PlayAnimationById(2);
        }
        Frame();
        m_out.m_calls.clear();
        Emote(v, CHAR_VIEW_DANCE, c.flags);
        EXPECT_EQ(v->m_animation, c.flags & 0x10 ? 13u : 12u);
        EXPECT_EQ(v->m_seqHash, c.sequence);
        EXPECT_EQ(DancerFile(agent), c.dancer);
        EXPECT_EQ((v->CharFlags() & CHAR_VIEW_DANCER) != 0, c.dancer != 0);
        EXPECT_EQ(Added(agent), c.links);
        EXPECT_EQ((v->CharFlags() & CHAR_VIEW_PROP) != 0, !c.links.empty());
        AvCharDestroy(agent++);
    }
}

// An emote's prop by the definition's profession, one at a time; none on a
// replacement model or without the flag.
TEST_F(AvCharViewEmoteTest, AnEmotesPropIsTheDefinitionsProfessions) {
    const struct {
        uint32_t own, flags;
        bool replaced;
        double file;  // 0: none
    } cases[] = {
        {0, 0x1, false, 144780},  {1, 0x1, false, 144781},  {2, 0x1, false, 144782},
        {3, 0x1, false, 144780},  {4, 0x1, false, 144779},  {5, 0x1, false, 144776},
        {6, 0x1, false, 175338},  {7, 0x1, false, 175337},  {8, 0x1, false, 175343},
        {9, 0x1, false, 275022},  {10, 0x1, false, 275021}, {11, 0x1, false, 144780},
        {0xFFFFFFFF, 0x1, false, 144780}, {4, 0x11, false, 144779}, {4, 0x0, false, 0},
        {4, 0x1, true, 0},
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own << " " << c.flags);
        AvCharView* v = Dancer(agent, 1, c.own);
        ASSERT_NE(v, nullptr);
        if (c.replaced) {
            v->ReplaceModel(50);
            v->PlayAnimationById(2);
        }
        Frame();
        m_out.m_calls.clear();
        Emote(v, kEmoteHash, c.flags);
        const std::vector<std::vector<double>> expected =
            c.file ? std::vector<std::vector<double>>{{5, c.file}} : std::vector<std::vector<double>>{};
        EXPECT_EQ(Added(agent), expected);
        // One at a time: a second emote keeps the first prop.
        Emote(v, kEmoteHash, c.flags);
        EXPECT_EQ(Added(agent), expected);
        AvCharDestroy(agent++);
    }
}

// The props stay while the emote plays (and while a looping one loops) and
// go when it ends, both kinds.
TEST_F(AvCharViewEmoteTest, TheEmotesPropsGoWhenItEnds) {
    AvCharView* v = Dancer(10, 9, 9);
    ASSERT_NE(v, nullptr);
    Frame();
    m_out.m_calls.clear();
    Emote(v, kEmoteHash, 0x11);
    Emote(v, CHAR_VIEW_DANCE, 0x1C);
    EXPECT_EQ(Added(10), (std::vector<std::vector<double>>{{5, 275022}}));
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(v->m_animation, 13u);
    EXPECT_TRUE(Removed(10).empty()) << "the looping emote goes on";
    v->PlayAnimationById(2);
    Frame();
    EXPECT_EQ(Removed(10), (std::vector<std::vector<double>>{{5, 0}})) << "no dance prop: the auras stay";
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_PROP);

    // The dance's prop, and its end with the sequence's.
    m_out.m_calls.clear();
    Emote(v, CHAR_VIEW_DANCE, 0x4);
    EXPECT_EQ(Added(10), (std::vector<std::vector<double>>{{1, 272500}}));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(Removed(10).empty());
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(v->m_animation, 2u);
    EXPECT_EQ(Removed(10), (std::vector<std::vector<double>>{{5, 0}, {1, 272500}}));
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_PROP);
    // Then another prop may come.
    Emote(v, kEmoteHash, 0x1);
    EXPECT_EQ(Added(10).size(), 2u);
    AvCharDestroy(10);
}

// A dancer dances while the dance goes on: an emote that plays on (0x8)
// keeps it, another ends it, and so do the emote's end, the character's
// death and the view's end. Its ghost goes each time.
TEST_F(AvCharViewEmoteTest, ADancerEndsWithTheDance) {
    PutDancers({193187, 193193});
    AvCharView* v = Dancer(10, 7, 7);
    AvCharView* w = Dancer(11, 8, 8);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(w, nullptr);
    Frame();
    const uint32_t ghosts = GhostActiveCount();
    Emote(w, CHAR_VIEW_DANCE, 0x12);
    Emote(v, CHAR_VIEW_DANCE, 0x12);
    EXPECT_EQ(DancerFile(10), 193187u);
    EXPECT_EQ(DancerFile(11), 193193u);
    EXPECT_EQ(GhostActiveCount(), ghosts + 2);
    // It follows the character.
    AvGhost* g = CharViewDancer(10);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->flags & GHOST_FLAG_FOLLOW_AGENT);
    EXPECT_EQ(g->followedAgent, 10u);

    Emote(v, CHAR_VIEW_DANCE, 0x1A);
    Emote(v, kEmoteHash, 0x8);
    EXPECT_EQ(CharViewDancer(10), g) << "played on";
    Emote(v, CHAR_VIEW_DANCE, 0x2);
    EXPECT_EQ(DancerFile(10), 193187u);
    EXPECT_NE(CharViewDancer(10), g) << "a new dance, a new dancer";
    Emote(v, kEmoteHash, 0x0);
    EXPECT_EQ(CharViewDancer(10), nullptr);
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_DANCER);
    Frame();
    EXPECT_EQ(GhostActiveCount(), ghosts + 1) << "the other dances on";
    EXPECT_NE(CharViewDancer(11), nullptr);

    // The dance's end.
    Emote(v, CHAR_VIEW_DANCE, 0x2);
    ASSERT_NE(CharViewDancer(10), nullptr);
    for (int i = 0; i < 8 && v->m_animation == 12; ++i)
        Frame();
    EXPECT_NE(v->m_animation, 12u);
    EXPECT_EQ(CharViewDancer(10), nullptr);
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_DANCER);
    Frame();
    EXPECT_EQ(GhostActiveCount(), ghosts + 1);

    // Death ends the dance.
    Emote(v, CHAR_VIEW_DANCE, 0x12);
    ASSERT_NE(CharViewDancer(10), nullptr);
    v->StatusChange(CHAR_STATUS_DEAD);
    Frame();
    Frame();
    EXPECT_EQ(CharViewDancer(10), nullptr);
    EXPECT_EQ(GhostActiveCount(), ghosts + 1);

    // The view's end.
    AvCharDestroy(11);
    EXPECT_EQ(CharViewDancer(11), nullptr);
    Frame();
    EXPECT_EQ(GhostActiveCount(), ghosts);

    // One left dancing at the views' shutdown goes before the ghosts do.
    AvCharView* x = Dancer(12, 8, 8);
    ASSERT_NE(x, nullptr);
    Emote(x, CHAR_VIEW_DANCE, 0x12);
    EXPECT_NE(CharViewDancer(12), nullptr);
}

// A dancer whose model the archive lacks does not come, and the character
// dances alone; one that comes later is taken at the next dance.
TEST_F(AvCharViewEmoteTest, ADancerWithoutItsModelIsLeftOut) {
    LogCapture log;
    AvCharView* v = Dancer(10, 7, 7);
    ASSERT_NE(v, nullptr);
    Frame();
    const uint32_t ghosts = GhostActiveCount();
    Emote(v, CHAR_VIEW_DANCE, 0x12);
    EXPECT_EQ(v->m_seqHash, CHAR_VIEW_DANCE);
    EXPECT_EQ(CharViewDancer(10), nullptr);
    EXPECT_FALSE(v->CharFlags() & CHAR_VIEW_DANCER);
    EXPECT_EQ(GhostActiveCount(), ghosts);
    EXPECT_TRUE(LogCapture::Has("1:Agent view: character 10's dancer (file 193187) cannot be shown"));
    PutDancers({193187});
    Emote(v, CHAR_VIEW_DANCE, 0x2);
    EXPECT_EQ(DancerFile(10), 193187u);
    AvCharDestroy(10);
}

// A dancer whose model is still being read comes all the same: the dance
// is sent once, and the model shows when it has arrived.
TEST_F(AvCharViewEmoteTest, ADancerStillBeingReadComes) {
    PutDancers({193187});
    static FileArchiveApi reading = TestArchiveApi();
    reading.fileIsReady = [](CIoObject*, uint32_t fileId, uint8_t, uint32_t) { return fileId != 193187; };
    FileSetArchiveApi(&reading);
    AvCharView* v = Dancer(10, 7, 7);
    ASSERT_NE(v, nullptr);
    Frame();
    Emote(v, CHAR_VIEW_DANCE, 0x12);
    EXPECT_NE(CharViewDancer(10), nullptr);
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_DANCER);
    static const FileArchiveApi ready = TestArchiveApi();
    FileSetArchiveApi(&ready);
    Frame();
    EXPECT_EQ(DancerFile(10), 193187u);
    AvCharDestroy(10);
}

}  // namespace
