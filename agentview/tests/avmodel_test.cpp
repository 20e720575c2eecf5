// Sequence look-ups, attach points and the shared animation data of a model
// file written by the world's model writers (tests/avmodelfiles.py).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avanimdata.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avseq.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"

namespace {

// kHash is joined with a letter by AvSeqKey to make a key, while kFidget is passed as a complete
// key.
constexpr uint32_t kHash = 0x30321B82;
constexpr uint32_t kFidget = 0x3036F616;

// Gives each test a freshly loaded model and started modules, while the model files are written
// once for the whole suite.
class AvModelTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test runs going on at the same time apart. The
    // folder is removed first because an earlier process with the same id may have left files in
    // it.
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "agentview_models-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        const std::string command = AvTestScript("avmodelfiles.py", s_folder);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrTransformStacksInit();
        // The path is widened byte by byte, which gives the right UTF-16 text only as long as the
        // path is plain ASCII.
        std::string p = s_folder + "/hero.mdl";
        const float at[3] = {0, 0, 0};
        m_model = ModelCreate(std::u16string(p.begin(), p.end()).c_str(), at, 0, nullptr);
        ASSERT_TRUE(ModelIsLoaded(m_model));
        AvCharAnimStartup();
        TriggerClockReset();
        ManagerStartup();
    }
    // Ghosts go before the triggers and the manager they work with, and the model handle is closed
    // before the model module shuts down. The property context is cleared before it is destroyed,
    // so it is never current after its end.
    void TearDown() override {
        GhostShutdown();
        TriggerShutdown();
        ManagerShutdown();
        AvCharAnimShutdown();
        AvUtilShutdown();
        HandleClose(m_model);
        ModelShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    static inline std::string s_folder;
    PropContext* m_context = nullptr;
    HModel m_model = nullptr;
};

TEST_F(AvModelTest, SequencesByHashWithVariants) {
    // Keys ascending: the b key, the three u variants and the fidget sit in
    // some order; find where the u run starts.
    uint32_t count = 0, first = 0;
    ModelFindSequences(m_model, AvSeqKey(kHash, 'u'), &count, &first);
    ASSERT_EQ(count, 3u);
    // Variants count from 1 and wrap round the run: with three sequences, variant 5 gives (5 - 1)
    // % 3 = 1, the second one.
    struct Case {
        uint32_t variant;
        int32_t expected;
    } cases[] = {{1, (int32_t)first}, {2, (int32_t)first + 1}, {3, (int32_t)first + 2}, {5, (int32_t)first + 1}};
    for (const Case& c : cases)
        EXPECT_EQ(AvSeqGetIndex(m_model, AvSeqKey(kHash, 'u'), c.variant), c.expected) << c.variant;
    // Variant 0 leaves the choice open, so the test repeats the call and checks only that the
    // result lies within the run.
    for (int i = 0; i < 10; ++i) {
        int32_t any = AvSeqGetIndex(m_model, AvSeqKey(kHash, 'u'), 0);
        EXPECT_GE(any, (int32_t)first);
        EXPECT_LE(any, (int32_t)first + 2);
    }
    int32_t b = AvSeqGetIndex(m_model, AvSeqKey(kHash, 'b'), 7);
    EXPECT_GE(b, 0) << "one sequence: the variant does not matter";
    EXPECT_EQ(AvSeqGetIndex(m_model, AvSeqKey(kHash, 'w'), 1), -1);

    // Index -1 is what a failed look-up returns, so it can be passed straight on: the length is
    // then 1 and a trigger time is infinite.
    EXPECT_EQ(AvSeqGetLength(m_model, -1), 1.0f);
    EXPECT_GT(AvSeqGetLength(m_model, (int32_t)first + 1), AvSeqGetLength(m_model, (int32_t)first));
    EXPECT_TRUE(std::isinf(AvSeqGetTriggerTime(m_model, -1, 3)));
    EXPECT_TRUE(std::isinf(AvSeqGetTriggerTime(m_model, 0, 4))) << "no trigger of that kind";
}

TEST_F(AvModelTest, AttachPoints) {
    // Before the model is posed its attach points stand at its position.
    const float at[3] = {100, 200, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(m_model, at, forward, up);
    Coord3f p{9, 9, 9};
    EXPECT_EQ(AvGetAttachPoint(m_model, 0xA1, &p), 1u);
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.y, 200);
    // A miss returns 0 and also overwrites the point with zeros, so the values from the call
    // before do not remain.
    EXPECT_EQ(AvGetAttachPoint(m_model, 0xB2, &p), 0u);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.z, 0);
    Coord3f two[2] = {{7, 7, 7}, {7, 7, 7}};
    // The model has two points of this id, as the attach id list in the next test shows, so a
    // request for two succeeds and fills both.
    EXPECT_EQ(AvGetAttachPoints(m_model, 0xA1, 2, two), 1u);
    EXPECT_FLOAT_EQ(two[1].x, 100);
    Coord3f untouched[2] = {{7, 7, 7}, {7, 7, 7}};
    // 0xFFFFFFFB is -5 as a signed id. The model has one such point, fewer than the two asked for,
    // and unlike the single look-up this one then writes nothing.
    EXPECT_EQ(AvGetAttachPoints(m_model, 0xFFFFFFFB, 2, untouched), 0u);
    EXPECT_EQ(untouched[0].x, 7) << "left alone when too few";
}

TEST_F(AvModelTest, AnimationDataFromTheModel) {
    AvCharAnimData* d = AvCharAnimGet(m_model, true);
    ASSERT_EQ(d->m_dataArray.size(), 4u) << "entry 0, b, the u run and the fidget";
    // Entry 0 belongs to no key, which lets AnimFindEntry use 0 to say that nothing was found.
    uint32_t u = AnimFindEntry(d, AvSeqKey(kHash, 'u'));
    ASSERT_NE(u, 0u);
    EXPECT_EQ(d->m_dataArray[u].count, 3u);
    EXPECT_EQ(d->m_fidgetKeys, (std::vector<uint32_t>{kFidget}));
    // Sorted as unsigned numbers, -5 would be 0xFFFFFFFB and come last.
    EXPECT_EQ(d->m_attachIds, (std::vector<int32_t>{-5, 0xA1, 0xA1})) << "signed order";
    EXPECT_TRUE(AnimHasAttachPoint(d, -5));
    uint32_t index = 0;
    EXPECT_TRUE(AnimFindSequence(d, 3, kHash, &index));  // h missing: b
    EXPECT_EQ((int32_t)index, AvSeqGetIndex(m_model, AvSeqKey(kHash, 'b'), 1));
    // The same data is handed out again, not a second copy. Both gets are paired with a release.
    AvCharAnimData* again = AvCharAnimGet(m_model, false);
    EXPECT_EQ(again, d);
    AvCharAnimRelease(again);
    AvCharAnimRelease(d);
}

// A view without a model has no size of its own, so the height of 80 is set by hand; points at
// half the height then lie 40 above the position.
std::unique_ptr<AvView> ViewAt(AgentId agent, float x, float y, float z) {
    auto v = std::make_unique<AvView>(0, 1);
    v->m_agent = agent;
    v->m_position = {x, y, z};
    v->m_size[1][1] = 80;
    return v;
}

// A duration of 0 stands for the length of the sequence, at whose end the ghost's trigger fires;
// an infinite duration sets no such trigger, and the ghost lasts until it is faded out.
TEST_F(AvModelTest, GhostOfDurationZeroPlaysOnceThenEnds) {
    const float at[3] = {1, 2, 3};
    uint32_t count = 0, first = 0;
    ModelFindSequences(m_model, AvSeqKey(kHash, 'u'), &count, &first);
    float length = AvSeqGetLength(m_model, (int32_t)first);
    ASSERT_GT(length, 0);
    AvGhost* g = GhostCreateFromModel(m_model, AvSeqKey(kHash, 'u'), 0, at, 0);
    EXPECT_EQ(g->triggers.size(), 1u);
    std::vector<HGrModel> draw;
    GhostStepAll(0.01f, &draw);
    TriggerStep(length * 0.9f);
    EXPECT_EQ(GhostActiveCount(), 1u);
    // The two steps add up to 1.1 times the length, which is past the end.
    TriggerStep(length * 0.2f);
    EXPECT_EQ(GhostActiveCount(), 0u) << "no fade-out time: gone when its end begins";
    GhostStepAll(0.01f, &draw);
    AvGhost* again = GhostCreateFromModel(m_model, 0x12345678, INFINITY, at, 0);
    // g is only compared as an address here; its ghost has already ended.
    EXPECT_EQ(again, g) << "the freed record is reused";
    EXPECT_TRUE(again->triggers.empty()) << "an endless ghost has no end trigger";
    TriggerStep(1000);
    EXPECT_EQ(GhostActiveCount(), 1u);
    GhostFadeOut(again, 0.5f);
    // Steps of 0.4 and 0.2 stay inside the fade of 0.5 and then pass it.
    TriggerStep(0.4f);
    EXPECT_EQ(GhostActiveCount(), 1u);
    TriggerStep(0.2f);
    EXPECT_EQ(GhostActiveCount(), 0u);
}

// Takes ghosts through following a view, turning to a target and lying on the water, and then
// through the removal of the view they follow.
TEST_F(AvModelTest, GhostsFollowFaceAndSitOnTheWater) {
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));  // the water level
    ManagerAddAgent(ViewAt(4, 100, 200, -5));
    ManagerAddAgent(ViewAt(5, 100, 300, 0));
    const float at[3] = {0, 0, 0};
    AvGhost* body = GhostCreateAtAgent(m_model, 0, INFINITY, 4, GHOST_FLAG_CENTER_ON_BODY);
    // View 4 is at z -5 with a height of 80, so the middle of its body is at -5 - 40 = -45.
    EXPECT_FLOAT_EQ(body->position[2], -45) << "half the height up (up is -z)";
    GhostFollowAgent(body, 4);
    GhostSetFaceTarget(body, 5);
    // Only the view is moved. The ghost picks up the new position, and the direction that follows
    // from it, at the next step.
    ManagerFindAgent(4)->m_position = {150, 200, -5};
    std::vector<HGrModel> draw;
    GhostStepAll(0.1f, &draw);
    EXPECT_FLOAT_EQ(body->position[0], 150);
    EXPECT_FLOAT_EQ(body->position[2], -45);
    // From (150, 200) to view 5 at (100, 300) is (-50, 100), which is divided by its length of
    // about 111.8 to give roughly (-0.447, 0.894).
    EXPECT_NEAR(body->direction[0], -50 / std::sqrt(50.0f * 50 + 100 * 100), 1e-5);
    EXPECT_NEAR(body->direction[1], 100 / std::sqrt(50.0f * 50 + 100 * 100), 1e-5);
    // The vector is zero. After this call the ghost no longer turns to view 5 but takes the facing
    // of the view it follows.
    const float east[2] = {0, 0};
    GhostSetDirection(body, east);
    ManagerFindAgent(4)->m_facing[0] = 0;
    ManagerFindAgent(4)->m_facing[1] = -1;
    GhostStepAll(0.1f, &draw);
    EXPECT_EQ(body->direction[1], -1) << "no face target: the followed view's facing";

    AvGhost* wake = GhostCreateFromModel(m_model, 0, INFINITY, at, GHOST_FLAG_WATER_EFFECT);
    // Two wakes are needed, because removing the first of them has to leave the second one
    // findable.
    AvGhost* wake2 = GhostCreateFromModel(m_model, 0, INFINITY, at, GHOST_FLAG_WATER_EFFECT);
    GhostFollowAgent(wake, 4);
    GhostFollowAgent(wake2, 5);
    EXPECT_EQ(GhostFindWater(4), wake);
    EXPECT_EQ(GhostFindWater(5), wake2);
    GhostDestroy(wake);
    EXPECT_EQ(GhostFindWater(4), nullptr);
    EXPECT_EQ(GhostFindWater(5), wake2) << "the last pair moved into the freed place";
    GhostFadeOut(wake2, 1);
    EXPECT_EQ(GhostFindWater(5), nullptr) << "fading wakes leave the water list at once";
    // The body and the fading wake: leaving the water list does not end a ghost.
    EXPECT_EQ(GhostActiveCount(), 2u);
    // Only view 4 goes. The body was following it and keeps its last position, while the second
    // wake still follows view 5 to y 300.
    ManagerRemoveAgent(4);
    GhostStepAll(0.1f, &draw);
    EXPECT_FLOAT_EQ(body->position[0], 150) << "without a view the ghost stays";
    EXPECT_FLOAT_EQ(wake2->position[1], 300);
    // Up is -z, so subtracting 0.5 puts the wake half a unit above the surface.
    EXPECT_FLOAT_EQ(wake2->position[2], MapGetWaterLevel() - 0.5f) << "on the water, not the view's height";
    // This test loaded the map, and the fixture does not unload it. The ghosts go first; TearDown
    // then calls GhostShutdown a second time, which must be harmless.
    GhostShutdown();
    MapUnload();
}

TEST_F(AvModelTest, GhostFlagsThatExcludeEachOther) {
    const float at[3] = {0, 0, 0};
    // One flag puts the ghost at the middle of the body and the other on the water, so both cannot
    // hold at once. The pattern looks for the flag's name in the message of the process that dies.
    EXPECT_DEATH(GhostCreateFromModel(m_model, 0, 1, at, GHOST_FLAG_CENTER_ON_BODY | GHOST_FLAG_WATER_EFFECT),
                 "GHOST_FLAG_WATER_EFFECT");
}

}  // namespace

TEST_F(AvModelTest, ViewSizesPointsAndModelPicks) {
    AvView v(0, 1);
    // The view gets a duplicate handle because the fixture still closes m_model itself in
    // TearDown.
    v.SetModel((HModel)HandleDuplicate(m_model));
    // Slot 1 of the writer's cylinders: radius 15 over 90 - 0.
    EXPECT_FLOAT_EQ(v.m_size[0][0], 12);
    EXPECT_FLOAT_EQ(v.m_size[0][1], 80);
    EXPECT_FLOAT_EQ(v.m_size[1][0], 15) << "the pick radius";
    EXPECT_FLOAT_EQ(v.m_size[1][1], 90) << "the height";
    EXPECT_FLOAT_EQ(v.m_size[2][0], 20);
    v.SetScale(2, true);
    EXPECT_FLOAT_EQ(v.m_size[1][0], 30);
    EXPECT_FLOAT_EQ(v.m_size[1][1], 180);
    // The sizes go back from 30 to 15, so they are worked out from the model's own values each
    // time and not from the sizes scaled before.
    v.SetScale(0, true);
    EXPECT_FLOAT_EQ(v.m_size[1][0], 15) << "0 means 1";

    Coord3f p;
    v.GetPoint(0xA1, &p);
    EXPECT_FLOAT_EQ(p.z, -45) << "without flag 0x2: half the height up";
    v.SetFlags(AV_VIEW_PICK_MODEL, true);
    v.GetPoint(0xB2, &p);
    EXPECT_FLOAT_EQ(p.z, -45) << "no such attach point";
    // The view and its model are placed apart on purpose: an x of 50 can then come only from the
    // model's attach point and not from the view's position.
    v.m_position = {0, 0, -45};
    const float at[3] = {50, 60, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(v.m_model, at, forward, up);
    v.GetPoint(0xA1, &p);
    EXPECT_FLOAT_EQ(p.x, 50) << "the model's attach point";

    v.SetModel(nullptr);
    EXPECT_EQ(v.m_size[1][0], 0) << "no model, no size";
}

TEST_F(AvModelTest, ModelFallbacksReachTheModelModuleOnce) {
    // Starts from an empty list and empties it again at the end, so the test neither depends on an
    // earlier registration nor leaves its own behind.
    MdlAnimFallbacksReset();
    AvSeqRegisterModelFallbacks();
    AvSeqRegisterModelFallbacks();  // the model module would assert on a second list
    // The letter counts as well as the hash: the first hash has a replacement for b and d but none
    // for x.
    struct Case {
        uint32_t hash;
        char letter;
        bool has;
    } cases[] = {
        {0x337C96C1, 'b', true}, {0x337C96C1, 'd', true}, {0x34D2901F, 'u', true},
        {0x33E47BF0, 'b', false}, {0x337C96C1, 'x', false},
    };
    for (const Case& c : cases) {
        uint32_t replacement = 0;
        EXPECT_EQ(MdlAnimFallback(AvSeqKey(c.hash, c.letter), &replacement), c.has) << std::hex << c.hash << c.letter;
        if (c.has) {
            EXPECT_EQ(replacement, 0x9F04883Fu);
        }
    }
    MdlAnimFallbacksReset();
}

// A beam runs from the followed view to the target view, and its two ends are read back from the
// shader parameters of the ghost's model.
TEST_F(AvModelTest, BeamsStretchBetweenTwoViews) {
    auto hero = [] {
        std::string p = s_folder + "/hero.mdl";
        const float at[3] = {0, 0, 0};
        return ModelCreate(std::u16string(p.begin(), p.end()).c_str(), at, 0, nullptr);
    };
    auto source = ViewAt(4, 100, 200, -5);
    auto target = ViewAt(5, 400, 600, 0);
    // Setting the model replaces the height of 80 from ViewAt with the model's 90, which is where
    // the 45 in the last checks comes from.
    source->SetModel(hero());
    // The manager takes over both views below, so a plain pointer is kept to give the target its
    // model later.
    AvView* t = target.get();
    ManagerAddAgent(std::move(source));
    ManagerAddAgent(std::move(target));
    const float at[3] = {0, 0, 0};
    AvGhost* beam = GhostCreateFromModel(m_model, 0, INFINITY, at, 0);
    GhostFollowAgent(beam, 4);
    GhostSetBeamTarget(beam, 5);
    beam->attachPoint = 0xA1;
    // Reads three floats of one parameter: 1 holds the source end of the beam and 2 the target
    // end.
    auto point = [&](uint32_t which) {
        const float* v = ModelInstFrom(beam->model)->m_mtl.shaderParams[which];
        return std::vector<float>(v, v + 3);
    };
    std::vector<HGrModel> draw;
    GhostStepAll(0.1f, &draw);
    EXPECT_EQ(point(2), (std::vector<float>{0, 0, 0})) << "a target without a model: no beam";
    t->SetModel(hero());
    GhostStepAll(0.1f, &draw);
    // Unposed models give their position for every attach point.
    EXPECT_EQ(point(1), (std::vector<float>{100, 200, -5}));
    EXPECT_EQ(point(2), (std::vector<float>{400, 600, 0}));
    EXPECT_FLOAT_EQ(beam->position[0], 100) << "the ghost stands at the source view";
    beam->attachPoint = 0xB2;  // neither model has it
    // Without the attach point each end falls back to the middle of the body: -5 - 45 = -50 at the
    // source and 0 - 45 = -45 at the target.
    GhostStepAll(0.1f, &draw);
    // Half the model's height (90) up from each view.
    EXPECT_EQ(point(1), (std::vector<float>{100, 200, -50}));
    EXPECT_EQ(point(2), (std::vector<float>{400, 600, -45}));
    GhostShutdown();
}

TEST_F(AvModelTest, SequenceChangesQueuedBehindAGhostTrigger) {
    const float at[3] = {0, 0, 0};
    const uint32_t b = AvSeqKey(kHash, 'b'), u = AvSeqKey(kHash, 'u');
    auto first = [&](uint32_t key) {
        uint32_t count = 0, index = 0;
        ModelFindSequences(m_model, key, &count, &index);
        EXPECT_GT(count, 0u);
        return index;
    };
    // Endless, so it has no end trigger, and the queued change is the only entry in its trigger
    // list.
    AvGhost* g = GhostCreateFromModel(m_model, kFidget, INFINITY, at, 0);
    AvTrigger* t = GhostQueueSequenceChange(g, 0.5f);
    // Actions run in the order they were added, so the sequence that remains is b, not u.
    t->m_actions.push_back({ACTION_GHOST_CHANGE_SEQUENCE, u});
    t->m_actions.push_back({ACTION_GHOST_CHANGE_SEQUENCE, b});
    ASSERT_EQ(g->triggers.size(), 1u);
    // The steps come to 0.4 and then 0.6, one on each side of the delay of 0.5.
    TriggerStep(0.4f);
    EXPECT_EQ(ModelInstFrom(g->model)->current.sequence, first(kFidget)) << "not yet due";
    TriggerStep(0.2f);
    EXPECT_EQ(ModelInstFrom(g->model)->current.sequence, first(b)) << "both played, the last stays";
    EXPECT_TRUE(g->triggers.empty()) << "the trigger left the ghost's list";

    // A ghost destroyed first frees its queued changes unplayed.
    AvTrigger* later = GhostQueueSequenceChange(g, 1);
    later->m_actions.push_back({ACTION_GHOST_CHANGE_SEQUENCE, u});
    GhostDestroy(g);
    EXPECT_EQ(TriggerCount(), 0u);
    // Goes past the delay of 1, so a trigger left behind would now run on a ghost that is gone.
    TriggerStep(2);
}

TEST_F(AvModelTest, OnlySequenceChangesQueueBehindAGhostTriggerDeathTest) {
    const float at[3] = {0, 0, 0};
    AvGhost* g = GhostCreateFromModel(m_model, kFidget, INFINITY, at, 0);
    AvTrigger* t = GhostQueueSequenceChange(g, 0);
    // Adding a foreign action code is not stopped here. The check comes when the trigger fires,
    // which is why the step and not this line is expected to die.
    t->m_actions.push_back({5, kHash});
    EXPECT_DEATH(TriggerStep(0.1f), "ptr->code == ACTION_GHOST_CHANGE_SEQUENCE");
}

// Both views are hovered in the same way and differ only in which of them is the focus agent.
TEST_F(AvModelTest, HoverLightsTheModelUnlessItIsTheFocus) {
    auto hero = [] {
        std::string p = s_folder + "/hero.mdl";
        const float at[3] = {0, 0, 0};
        return ModelCreate(std::u16string(p.begin(), p.end()).c_str(), at, 0, nullptr);
    };
    // Searches the whole fixed-size array of effect ids for the hover texture; reaching its end
    // means the model is not lit.
    auto lit = [](AvView* v) {
        const uint8_t* ids = ModelInstFrom(v->m_model)->m_mtl.effectIds;
        return std::find(ids, ids + MODEL_MAX_EFFECT_IDS, AV_HOVER_TEXTURE_ID) != ids + MODEL_MAX_EFFECT_IDS;
    };
    ManagerSuspend();  // no rings: this is about the model
    auto other = ViewAt(4, 0, 0, 0);
    auto focus = ViewAt(5, 0, 0, 0);
    other->SetModel(hero());
    focus->SetModel(hero());
    AvView* o = other.get();
    AvView* f = focus.get();
    ManagerAddAgent(std::move(other));
    ManagerAddAgent(std::move(focus));
    // The focus is set before the hover calls, since SetHover has to know it when it decides
    // whether to light the model.
    ManagerSetFocusAgent(5);
    o->SetHover(true);
    f->SetHover(true);
    EXPECT_TRUE(lit(o));
    EXPECT_FALSE(lit(f)) << "the focus agent is not lit";
    EXPECT_FALSE(o->m_marker);
    o->SetHover(false);
    EXPECT_FALSE(lit(o));
    ManagerResume();
}
