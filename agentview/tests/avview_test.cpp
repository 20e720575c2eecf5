/*
 * Exercises agent views from single calls up to whole frames: following and turning, fading,
 * names, markers, floating texts, picking and visibility. The fixtures open a test world, feed it
 * server records and step agents before views, so that a view reads positions of the same frame.
 * Name and text tests collect broadcasts in s_heard through Listen and compare them word by word.
 * Drawing tests restart the manager with world bounds, compute the map's visibility for an eye
 * point, set an eye in the manager, render, and then read what was hidden or can be picked.
 */
#include "agentview/avview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>

#include "agentview/avchardata.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avtrigger.h"
#include "agentview/avselectmarker.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestarchive.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "const/constgame.h"
#include "engine/agent/agentint.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapvis.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "tests/support/testrecord.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

using Rec = AvTestRecord;

class AvViewTest : public ::testing::Test {
protected:
    // The property context has to be current before the world is opened, and the manager starts
    // last, once there is a world for its views.
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ASSERT_TRUE(AvTestOpenWorld());
        ManagerStartup();
    }
    // Undoes the setup from the top down: views go before the agents they follow, and the map
    // before the context. The ground height is global to the fake terrain, so a test that raised
    // it must not pass it on to the next.
    void TearDown() override {
        ManagerShutdown();
        AgentRemoveAll(1);
        TrnFakeSetHeight(0.0f);
        MapUnload();
        PathTestMapReset();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Server time and a frame of the same length, then the views' frame.
    static void Frame(uint32_t ms) {
        Rec(30).U(ms).Send();
        AgentStep(ms);
        // The views run last because they copy what AgentStep has just produced. The manager
        // counts in seconds: 100 ms becomes 0.1.
        ManagerUpdate(ms / 1000.0f);
    }
    PropContext* m_context = nullptr;
};

TEST_F(AvViewTest, ViewsFollowTheirAgentsOnTheTestClock) {
    AvTestCreateAgent(1, 1000, 1000);
    AvTestCreateAgent(2, 3000, 1000);
    ManagerSetReferencePosition({1000, 1000, 0});
    ManagerSetEyePoint({1000, 1000, 0});
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(1, 0x3)));
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(2, 0x3)));
    // The refused view is destroyed with its unique_ptr, so the first view of agent 1 stays in
    // place and v below refers to that one.
    EXPECT_FALSE(ManagerAddAgent(std::make_unique<AvView>(1, 0x3))) << "one view per agent";
    AvView* v = ManagerFindAgent(1);
    AvView* far = ManagerFindAgent(2);
    EXPECT_EQ(v->m_position.x, 1000);

    // Northward: the agent turns to face its way.
    Rec(41).U(1).F(1000).F(2000).U(0).U(0).Send();
    for (int i = 0; i < 5; ++i)
        Frame(100);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_GT(p.y, 1000);
    // Exact equality is meant here: the view takes over the agent's position without smoothing it.
    // The velocity, in contrast, may lag behind the agent's.
    EXPECT_EQ(v->m_position.x, p.x) << "follows the predicted position";
    EXPECT_EQ(v->m_position.y, p.y);
    float vel[2];
    AgentGetVelocity(vel, 1);
    EXPECT_GT(v->m_velocity[1], 0);
    EXPECT_LE(v->m_velocity[1], vel[1]) << "smoothed toward the agent's";
    float dir[2];
    AgentGetDirection(dir, 1);
    EXPECT_NEAR(dir[1], 1, 1e-4) << dir[0];
    EXPECT_NEAR(v->m_facingAngle, kPi / 2, 1e-4) << "turned within half a second";
    EXPECT_TRUE(v->m_flags & AV_VIEW_NEAR_FOCUS);
    EXPECT_FALSE(far->m_flags & AV_VIEW_NEAR_FOCUS) << "2000 units from the focus";
    EXPECT_EQ(far->m_opacity, 255);

    // Places the eye at x = -1875, which is 4875 from agent 2 at x = 3000 and so in the middle of
    // the fading band. Agent 1 is about 2900 away and stays opaque. The reference position moves
    // far off as well, which ends the near-focus state.
    ManagerSetEyePoint({1000 - 4875 + 2000, 1000, 0});
    ManagerSetReferencePosition({9000, 9000, 0});
    Frame(100);
    EXPECT_FALSE(v->m_flags & AV_VIEW_NEAR_FOCUS);
    EXPECT_GT(far->m_opacity, 0);
    EXPECT_LT(far->m_opacity, 255) << "in the fading band";
    EXPECT_EQ(v->m_opacity, 255);
    ManagerSetEyePoint({-5000, 1000, 0});
    Frame(100);
    EXPECT_EQ(far->m_opacity, 0);

    ManagerRemoveAgent(2);
    // The count is the highest id in use plus one, not the number of views: agent 1 needs slots 0
    // and 1.
    EXPECT_EQ(ManagerArrayCount(), 2u) << "trimmed to agent 1";
    EXPECT_EQ(ManagerFindAgent(2), nullptr);
}

// The turning rate is the angle left times 20 / pi, and at least 5 rad/s. For 90 degrees that is
// 10 rad/s, so 0.1 s turns 1 rad and 0.158 s would overshoot and stops at pi / 2. For 0.1 rad the
// formula gives about 0.64, so the floor applies: 5 * 0.01 = 0.05.
TEST_F(AvViewTest, TurnsAtTwentyOverPiWithAFloorOfFive) {
    struct Case {
        const char* what;
        float target, seconds, expectedAngle;
        uint32_t turnFlag;
    } cases[] = {
        {"90 degrees at 10 rad/s", kPi / 2, 0.1f, 1.0f, AV_VIEW_TURN_UP},
        {"90 degrees reached by 0.157 s", kPi / 2, 0.158f, kPi / 2, AV_VIEW_TURN_UP},
        {"0.1 rad at the floor of 5", 0.1f, 0.01f, 0.05f, AV_VIEW_TURN_UP},
        {"clockwise", -kPi / 2, 0.1f, -1.0f, AV_VIEW_TURN_DOWN},
        {"under a degree snaps", 0.01f, 0.0001f, 0.01f, AV_VIEW_TURN_UP},
        {"the short way across pi", 3 * kPi / 4 + 2 * kPi, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AvView v(0, 0);
        AvAgentReading r = {{0, 0, 0, 0}, {0, 0}, {std::cos(c.target), std::sin(c.target)}};
        // A turn flag of 0 marks the row with its own setup. The target, time and angle in that
        // row are not used, since the reading's direction is overwritten and the loop continues
        // before the common checks.
        if (!c.turnFlag) {
            // Facing 170 degrees, asked for -170: 20 degrees across pi.
            v.m_facingAngle = 170 * kPi / 180;
            v.m_facing[0] = std::cos(v.m_facingAngle);
            v.m_facing[1] = std::sin(v.m_facingAngle);
            r.direction[0] = std::cos(-170 * kPi / 180);
            r.direction[1] = std::sin(-170 * kPi / 180);
            v.Follow(r, 0.01f);
            // A turn the long way round would lower the angle. Going up past 170 degrees shows
            // that the difference was wrapped to 20 degrees and not taken as -340.
            EXPECT_GT(v.m_facingAngle, 170 * kPi / 180) << c.what;
            EXPECT_TRUE(v.m_flags & AV_VIEW_TURN_UP) << c.what;
            continue;
        }
        v.Follow(r, c.seconds);
        EXPECT_NEAR(v.m_facingAngle, c.expectedAngle, 1e-4) << c.what;
        EXPECT_EQ(v.m_flags & (AV_VIEW_TURN_UP | AV_VIEW_TURN_DOWN), c.turnFlag) << c.what;
        // The facing vector must stay of unit length through a partial turn, not just at its ends.
        EXPECT_NEAR(v.m_facing[0] * v.m_facing[0] + v.m_facing[1] * v.m_facing[1], 1, 1e-5) << c.what;
    }
    AvView still(0, 0);
    // A new view already faces (1, 0), so a zero direction leaves nothing to turn and UpdateFacing
    // reports no change.
    AvAgentReading none = {{0, 0, 0, 0}, {0, 0}, {0, 0}};
    EXPECT_FALSE(still.UpdateFacing(none.direction, 0.1f)) << "no direction counts as (1, 0)";
}

TEST_F(AvViewTest, FadesByDistanceAndTellsTheModelOnlyOfChanges) {
    // The expected values fit a linear fade from 4750 to 5000: at 4875 half of 200 is 100, and
    // half of 255 is cut to 127. At 4751 a base of 1 scales to 0.996 and still gives 1, not 0. The
    // cinematic setting replaces the base by 255 unless the keep flag is set, and distance fades
    // that too.
    struct Case {
        float distance;
        uint8_t base;
        bool cinematic, keep;
        uint8_t opacity;
    } cases[] = {
        {4000, 200, false, false, 200}, {4875, 200, false, false, 100}, {5000, 200, false, false, 0},
        {5001, 200, false, false, 0},   {4000, 200, true, false, 255},  {4000, 200, true, true, 200},
        {4875, 255, true, false, 127},  {4751, 1, false, false, 1},
    };
    for (const Case& c : cases) {
        AvView v(0, 0);
        v.m_baseOpacity = c.base;
        v.SetFlags(AV_VIEW_KEEP_OPACITY, c.keep);
        v.FadeByDistance(c.distance, c.cinematic);
        EXPECT_EQ(v.m_opacity, c.opacity) << c.distance << " " << c.cinematic;
    }
    AvView v(0, 0);
    // 6000 is past the end of the fade, so the opacity is 0. The ray below runs along x at half
    // the view's height and would otherwise meet it.
    v.FadeByDistance(6000, false);
    float d = 1;
    const float o[3] = {-10, 0, -5}, dir[3] = {1, 0, 0};
    v.m_size[1][0] = 2;
    v.m_size[1][1] = 10;
    EXPECT_EQ(v.Intersect(o, dir, &d), 0u) << "a faded view is not hit";
}

TEST_F(AvViewTest, NameStatesAndMarkers) {
    // Hover takes precedence over selection for the marker, -4 before -5, and -6 means neither. A
    // name shown by distance needs both the near-focus flag and the filter, and can be vetoed.
    // Suspension hides the name but leaves the marker kind alone.
    struct Case {
        uint32_t flags;
        bool shown, byDistance;
        int32_t marker;
    } cases[] = {
        {0, false, false, -6},
        {AV_VIEW_HOVER, true, false, -4},
        {AV_VIEW_SELECTED, true, false, -5},
        {AV_VIEW_HOVER | AV_VIEW_SELECTED, true, false, -4},
        {AV_VIEW_NEAR_FOCUS | AV_VIEW_FILTER2, true, true, -6},
        {AV_VIEW_NEAR_FOCUS | AV_VIEW_FILTER2 | AV_VIEW_NO_DISTANCE_NAME, false, false, -6},
        {AV_VIEW_NEAR_FOCUS, false, false, -6},
        {AV_VIEW_SUSPENDED | AV_VIEW_SELECTED, false, false, -5},
        {AV_VIEW_TARGETED, true, false, -6},
    };
    // The three functions are static and depend on the flags alone, so the table needs no view.
    for (const Case& c : cases) {
        EXPECT_EQ(AvView::NameShown(c.flags), c.shown) << std::hex << c.flags;
        EXPECT_EQ(AvView::NameShownByDistance(c.flags), c.byDistance) << std::hex << c.flags;
        EXPECT_EQ(AvView::MarkerKind(c.flags), c.marker) << std::hex << c.flags;
    }
    ManagerSuspend();
    AvView v(0, 0);
    EXPECT_TRUE(v.m_flags & AV_VIEW_SUSPENDED) << "made while the views are suspended";
    ManagerResume();
}

TEST_F(AvViewTest, ConePickAndUprightRays) {
    AvView v(0, 0);
    v.m_position = {100, 0, 0};
    v.m_size[1][0] = 5;   // pick radius
    v.m_size[1][1] = 20;  // height, up is -z
    // The target is an upright cylinder at x = 100 from z = 0 to z = -20. The rising ray reaches
    // it at -10 - 15 = -25, above the top, while the descending one arrives at -25 + 15 = -10 and
    // hits. The spread widens the radius with distance: 5 + 0.05 * 100 = 10, which takes in a ray
    // 8 to the side.
    struct Case {
        const char* what;
        float p[3], d[3], maxT, spread;
        bool hit;
    } cases[] = {
        {"level ray at the axis", {0, 0, -10}, {1, 0, 0}, 1000, 0, true},
        {"beside by more than the radius", {0, 8, -10}, {1, 0, 0}, 1000, 0, false},
        {"beside, widened by the spread", {0, 8, -10}, {1, 0, 0}, 1000, 0.05f, true},
        {"beyond the maximum", {0, 0, -10}, {1, 0, 0}, 50, 0, false},
        {"over the top", {0, 0, -30}, {1, 0, 0}, 1000, 0, false},
        {"rising over the top", {0, 0, -10}, {1, 0, -0.15f}, 1000, 0, false},
        {"descending onto it", {0, 0, -25}, {1, 0, 0.15f}, 1000, 0, true},
        {"behind the ray's point", {200, 0, -10}, {1, 0, 0}, 1000, 0, false},
        // Upright rays have no foot point along the ground: they pick by
        // their distance to the axis.
        {"straight down on it", {102, 0, -100}, {0, 0, 1}, 1000, 0, true},
        {"straight down beside it", {110, 0, -100}, {0, 0, 1}, 1000, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.IntersectRay(c.p, c.d, c.maxT, c.spread), c.hit) << c.what;
}

}  // namespace

namespace {

struct Heard {
    uint32_t msg;
    std::vector<uintptr_t> words;
};
std::vector<Heard> s_heard;

// Messages with a record pass its address in first, and the table gives its length in words. For
// the rest the length is 0 and first is itself the payload, such as the agent id of a hide.
void Listen(uint32_t msg, uintptr_t first, uintptr_t) {
    uint32_t words = msg == AV_MSG_NAME_SHOW || msg == AV_MSG_NAME_CHANGE ? AV_NAME_RECORD_WORDS
                     : msg == AV_MSG_FLOAT_TEXT                           ? AV_FLOAT_TEXT_WORDS
                     : msg == AV_MSG_FLOAT_NUMBER                         ? AV_FLOAT_NUMBER_WORDS
                     : msg == AV_MSG_FLOAT_LABEL                          ? AV_FLOAT_LABEL_WORDS
                                                                          : 0;
    Heard h{msg, {}};
    if (words) {
        const uintptr_t* record = (const uintptr_t*)first;
        // The words are copied so that the tests can inspect them after the broadcast has
        // returned, whatever becomes of the sender's record.
        h.words.assign(record, record + words);
    } else {
        h.words.push_back(first);
    }
    s_heard.push_back(h);
}

// A view with a name record whose words tell them apart, and colours that
// say which marker was asked for.
class NamedView : public AvView {
public:
    // A name word of 0 makes the view nameless, which one of the tests relies on.
    NamedView(AgentId agent, uintptr_t nameWord) : AvView(agent, 1), m_nameWord(nameWord) {}
    void GetNameColor(bool highlight, uint32_t out[2]) override {
        out[0] = highlight ? 0xFF0000FF : 0xFF00FF00;
        out[1] = highlight ? 1 : 0;
        // Each request is logged with its highlight argument, so a test can tell how often a
        // marker was made and whether it was the selection's.
        m_colourAsks.push_back(highlight);
    }
    void GetNameText(uintptr_t name[5], uintptr_t subtitle[5]) override {
        const uintptr_t n[5] = {m_nameWord, 0, 0xA2, 0xA3, 0xA4};
        std::copy(n, n + 5, name);
        // The subtitle pointer may be null, when the caller wants the name alone.
        if (subtitle) {
            const uintptr_t s[5] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4};
            std::copy(s, s + 5, subtitle);
        }
    }
    uintptr_t m_nameWord;
    std::vector<bool> m_colourAsks;
};

class AvViewNameTest : public AvViewTest {
protected:
    void SetUp() override {
        // An archive without the marker textures: the rings take a plain
        // stand-in.
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        AvViewTest::SetUp();
        s_heard.clear();
        AvSetBroadcast(Listen);
    }
    void TearDown() override {
        // Views go first, while the listener, the marker resources and the archive they may still
        // use are in place. The markers are shut down before their archive closes.
        AvViewTest::TearDown();
        SelectMarkerShutdown();
        AvSetBroadcast(nullptr);
        AvTestCloseArchive(m_archive);
    }
    HArchive m_archive = nullptr;
};

}  // namespace

TEST_F(AvViewNameTest, NameBroadcastsFollowTheFlags) {
    // The steps build on each other: the flags of one row stay set for the next, so rows cannot be
    // reordered or removed singly. A kind is sent as a 32-bit pattern, -6 as 0xFFFFFFFA, hence the
    // casts that keep it from being sign-extended to 64 bits.
    struct Step {
        const char* what;
        uint32_t bits;
        bool on;
        uint32_t msg;  // 0: nothing
        uintptr_t f, kind, word5, highlight, subtitle0;
    } steps[] = {
        {"near the focus alone shows nothing", AV_VIEW_NEAR_FOCUS, true, 0, 0, 0, 0, 0, 0},
        {"filter 2 shows it by distance", AV_VIEW_FILTER2, true, AV_MSG_NAME_SHOW, 0, (uint32_t)-6, 0xA3, 0, 0},
        {"the same bits again send nothing", AV_VIEW_FILTER2, true, 0, 0, 0, 0, 0, 0},
        {"hover changes the marker kind", AV_VIEW_HOVER, true, AV_MSG_NAME_CHANGE, 0, (uint32_t)-4, 0xA3, 0x100, 0xB0},
        {"selected while hovered: same kind and states", AV_VIEW_SELECTED, true, 0, 0, 0, 0, 0, 0},
        {"the hover goes", AV_VIEW_HOVER, false, AV_MSG_NAME_CHANGE, 1, (uint32_t)-5, 0xA2, 0, 0},
        {"no longer by distance", AV_VIEW_NEAR_FOCUS, false, AV_MSG_NAME_CHANGE, 1, (uint32_t)-5, 0xA2, 0, 0},
        {"unselected far away: hidden", AV_VIEW_SELECTED, false, AV_MSG_NAME_HIDE, 0, 0, 0, 0, 0},
    };
    AvTestCreateAgent(7, 100, 100);
    NamedView v(7, 0xA0);
    for (const Step& s : steps) {
        s_heard.clear();
        v.SetFlags(s.bits, s.on);
        // A message of 0 is the table's way to say that this step must be silent.
        if (!s.msg) {
            EXPECT_TRUE(s_heard.empty()) << s.what;
            continue;
        }
        ASSERT_EQ(s_heard.size(), 1u) << s.what;
        const Heard& h = s_heard[0];
        EXPECT_EQ(h.msg, s.msg) << s.what;
        if (s.msg == AV_MSG_NAME_HIDE) {
            EXPECT_EQ(h.words[0], 7u) << s.what;
            continue;
        }
        // The f value appears twice in the record. Words 0xA3 and 0xA2 show which part of the name
        // was chosen, and without a subtitle its three words are all 0.
        const std::vector<uintptr_t> want = {7, s.f, s.f, 0xA0, s.kind, s.word5, 0xA4, s.highlight,
                                             s.subtitle0, s.subtitle0 ? 0xB2u : 0u, s.subtitle0 ? 0xB4u : 0u};
        EXPECT_EQ(h.words, want) << s.what;
    }
    s_heard.clear();
    // Old and new flags are the same, so without the force argument there would be no change to
    // send.
    v.RefreshName(v.m_flags, v.m_flags, true);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].msg, AV_MSG_NAME_CHANGE) << "forced: sent though nothing changed";
}

TEST_F(AvViewNameTest, NamelessSuspendedAndDestroyedViews) {
    AvTestCreateAgent(7, 100, 100);
    {
        NamedView nameless(7, 0);
        nameless.SetFlags(AV_VIEW_NEAR_FOCUS | AV_VIEW_FILTER2, true);
        EXPECT_TRUE(s_heard.empty()) << "no name, nothing to show";
    }
    // The nameless view sent nothing when its flags made it shown. The one message comes from its
    // destructor, which goes by the shown state and not by whether a name was ever broadcast.
    EXPECT_EQ(s_heard.size(), 1u) << "its shown state still ends with a hide";
    s_heard.clear();
    ManagerSuspend();
    {
        NamedView suspended(7, 0xA0);
        // Selection moves the marker kind from -6 to -5, which sends a change even while
        // suspended. As the name never counted as shown, the destructor adds no hide, so a single
        // message remains.
        suspended.SetFlags(AV_VIEW_SELECTED | AV_VIEW_FILTER1, true);
        EXPECT_FALSE(suspended.IsNameShown());
    }
    ManagerResume();
    // The marker kind changed, so a change is sent; never a show or a hide.
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].msg, AV_MSG_NAME_CHANGE) << "suspended views never show their names";
    {
        NamedView v(7, 0xA0);
        v.SetFlags(AV_VIEW_FILTER1, true);
        EXPECT_TRUE(v.IsNameShown());
        // Drops the show message, so that what remains at the end of the block comes from the
        // destructor.
        s_heard.clear();
    }
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].msg, AV_MSG_NAME_HIDE);
    EXPECT_EQ(s_heard[0].words[0], 7u);
}

TEST_F(AvViewNameTest, HoverAndSelectionMarkers) {
    AvTestCreateAgent(7, 100, 100);
    NamedView v(7, 0xA0);
    v.m_size[1][0] = 30;
    // Reads the ring's radius back from the map overlay. The other outputs are required by the
    // call and ignored.
    auto radius = [&] {
        float r = 0;
        MathRect rect;
        uint32_t circle, rebuild;
        MapOverlayGetShape(v.m_marker, &r, &rect, &circle, &rebuild);
        return r;
    };
    v.SetHover(true);
    ASSERT_TRUE(v.m_marker);
    EXPECT_FLOAT_EQ(radius(), 30) << "the pick radius";
    v.SetSelected(true);
    v.SetHover(false);
    v.SetHover(true);
    // The first request came from the hover and the second from the selection. Ending and renewing
    // the hover under a selection makes no third.
    EXPECT_EQ(v.m_colourAsks, std::vector<bool>({false, true})) << "hovering a selection keeps its marker";
    EXPECT_TRUE(v.m_marker);
    // The hover is still on, so its marker has to be made again, with the plain colour.
    v.SetSelected(false);
    EXPECT_EQ(v.m_colourAsks.back(), false) << "the hover marker returns";
    ASSERT_TRUE(v.m_marker);
    v.SetHover(false);
    EXPECT_FALSE(v.m_marker);
    v.SetSelected(false);
    EXPECT_EQ(v.m_colourAsks.size(), 3u) << "unchanged: nothing";

    Frame(100);
    v.SetSelected(true);
    ManagerSuspend();
    v.SetHover(true);
    // At this point the view is hovered and not selected, which brought the hover marker back
    // earlier in this test. Under suspension it must not.
    v.SetSelected(false);
    EXPECT_FALSE(v.m_marker) << "no markers while suspended";
    ManagerResume();
}

TEST_F(AvViewNameTest, FloatingTextsNearTheEye) {
    AvTestCreateAgent(7, 100, 100);
    NamedView v(7, 0xA0);
    v.m_position = {100, 100, 0};
    // Static because the broadcast carries the text's address, which the recorded words are
    // compared with after the calls.
    static const char16_t kText[] = u"Miss";
    const uint32_t colour = 0xFFFFFF00;
    // The range includes its end: the view is at x = 100, so an eye at 5100 is exactly 5000 away
    // and still counts, and 5101 does not. A base opacity of 2 is enough, 1 is not.
    struct Case {
        const char* what;
        float eyeX;
        uint8_t baseOpacity;
        bool suspended, heard;
    } cases[] = {
        {"near", 100, 255, false, true},
        {"at the edge", 5100, 2, false, true},
        {"beyond 5000", 5101, 255, false, false},
        {"nearly transparent", 100, 1, false, false},
        {"suspended", 100, 255, true, false},
    };
    for (const Case& c : cases) {
        ManagerSetEyePoint({c.eyeX, 100, 0});
        v.SetBaseOpacity(c.baseOpacity);
        if (c.suspended)
            ManagerSuspend();
        s_heard.clear();
        v.ShowFloatingText(1, kText, &colour, 12, 9);
        v.ShowFloatingNumber(-40, 8, 1);
        v.ShowFloatingLabel(kText, colour, 14, 2);
        if (c.suspended)
            ManagerResume();
        // All three kinds of text obey the same conditions, so a case yields either three messages
        // or none.
        EXPECT_EQ(s_heard.size(), c.heard ? 3u : 0u) << c.what;
    }
    ManagerSetEyePoint({100, 100, 0});
    v.SetBaseOpacity(255);
    s_heard.clear();
    v.ShowFloatingText(1, kText, &colour, 12, 9);
    v.ShowFloatingNumber(-40, 8, 1);
    v.ShowFloatingLabel(kText, colour, 14, 2);
    ASSERT_EQ(s_heard.size(), 3u);
    EXPECT_EQ(s_heard[0].msg, AV_MSG_FLOAT_TEXT);
    // The colour is handed over by address but broadcast by value, while the text stays an
    // address.
    EXPECT_EQ(s_heard[0].words, std::vector<uintptr_t>({7, 1, (uintptr_t)kText, colour, 12, 9}));
    EXPECT_EQ(s_heard[1].msg, AV_MSG_FLOAT_NUMBER);
    // The negative number travels as its 32-bit pattern in word 9. The unused words must be 0 and
    // not left over from anything else.
    EXPECT_EQ(s_heard[1].words, std::vector<uintptr_t>({7, 1, 0, 0, 0, 0, 0, 0, 8, (uint32_t)-40, 0}));
    EXPECT_EQ(s_heard[2].msg, AV_MSG_FLOAT_LABEL);
    EXPECT_EQ(s_heard[2].words, std::vector<uintptr_t>({7, 2, (uintptr_t)kText, colour, 14, 0, 0, 0, 0, 0}));
}

TEST_F(AvViewNameTest, SkillNumbersAndUnknownSkills) {
    AvTestCreateAgent(7, 100, 100);
    NamedView v(7, 0xA0);
    ManagerSetEyePoint({100, 100, 0});
    int camera = 0;
    // SKILLS is the first id past the end of the table, and 0xFFFFFFFF is far beyond it. Both
    // still send the number, with the skill words at 0 and no name. Word 7 is 1 without a camera
    // and 2 with one.
    struct Case {
        uint32_t skill;
        const void* camera;
        uintptr_t kind, skillWord, cameraWord;
        bool named;
    } cases[] = {
        {1, nullptr, 7, 1, 1, true},
        {1, &camera, 7, 1, 2, true},
        {SKILLS, nullptr, 0, 0, 0, false},
        {0xFFFFFFFF, &camera, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        ManagerSetCamera(c.camera);
        s_heard.clear();
        v.ShowFloatingSkillNumber(c.skill, 25, 8, 1);
        ASSERT_EQ(s_heard.size(), 1u) << c.skill;
        const std::vector<uintptr_t>& w = s_heard[0].words;
        EXPECT_EQ(s_heard[0].msg, AV_MSG_FLOAT_NUMBER);
        EXPECT_EQ(w[4], c.kind) << c.skill;
        EXPECT_EQ(w[6], c.skillWord) << c.skill;
        EXPECT_EQ(w[7], c.cameraWord) << c.skill;
        EXPECT_EQ(w[2] != 0, c.named) << c.skill;
        EXPECT_EQ(w[9], 25u);
    }
    // The manager would otherwise keep the address of a local variable that ends with this test.
    ManagerSetCamera(nullptr);
}

TEST_F(AvViewTest, AViewStandsOnTheGroundItWasCreatedOverBeforeAnyMove) {
    // Raised ground (up is -z); the agent never moves.
    TrnFakeSetHeight(-120.0f);
    AvTestCreateAgent(7, 2000, 2000);
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(7, 1)));
    AvView* v = ManagerFindAgent(7);
    EXPECT_EQ(v->m_position.z, 0) << "nothing asked of the map before the first frame";
    Frame(100);
    // One unit above the ground, since up is -z: -120 - 1 = -121.
    EXPECT_FLOAT_EQ(v->m_groundHeight, -121) << "the altitude minus 1";
    EXPECT_FLOAT_EQ(v->m_position.z, -121) << "standing on the hill, not inside it";
    EXPECT_FALSE(v->m_flags & AV_VIEW_NO_GROUND);
    EXPECT_EQ(v->m_velocity[0], 0);
    EXPECT_EQ(v->m_velocity[1], 0);

    // Once found, a standing view keeps its ground: the map is not asked again.
    TrnFakeSetHeight(-300.0f);
    // Had the view asked again, it would now stand at -301.
    Frame(100);
    EXPECT_FLOAT_EQ(v->m_position.z, -121);
    TrnFakeSetHeight(0.0f);
}

TEST_F(AvViewTest, PointAndMotionWithoutAModel) {
    AvTestCreateAgent(7, 100, 100);
    AvView v(7, 1);
    v.m_size[1][1] = 80;
    v.m_position = {100, 100, -50};
    v.m_groundHeight = -40;
    // Asks for picking by the model although there is none, so the point has to come from the
    // size: z = -50 less half of 80 gives -90.
    v.SetFlags(AV_VIEW_PICK_MODEL, true);
    Coord3f p;
    v.GetPoint(0xA1, &p);
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.z, -90) << "half the height above the feet (up is -z)";
    v.m_velocity[0] = 3;
    v.m_velocity[1] = -4;
    Coord3f m;
    // The vertical part is the height over the ground closed in 0.1 s: (-50 + 40) / 0.1 = -100.
    // The horizontal part is the view's own velocity.
    v.GetMotion(&m);
    EXPECT_FLOAT_EQ(m.x, 3);
    EXPECT_FLOAT_EQ(m.y, -4);
    EXPECT_FLOAT_EQ(m.z, -100) << "(z - ground) / 0.1";
    EXPECT_FLOAT_EQ(v.m_verticalSpeed, -100) << "kept";
    EXPECT_FALSE(v.IntersectModel(nullptr, {0, 0, 0}, {1, 0, 0}, nullptr)) << "no graphics model";
}

TEST_F(AvViewTest, FocusMarkerTakesThePlaceOfTheFocusAgent) {
    AvTestCreateAgent(7, 100, 100);
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(7, 1)));
    ManagerSetFocusAgent(7);
    // Cleared first, so that finding the flag set afterwards proves that the marker set it.
    ManagerClearFlags(MANAGER_FLAG_NOT_OWN_FOCUS);
    ManagerSetFocusMarker(12, 300, 400);
    EXPECT_EQ(ManagerGetFocusAgent(), 0u);
    EXPECT_EQ(ManagerGetFocusMarker(), 12u);
    EXPECT_TRUE(ManagerTestFlags(MANAGER_FLAG_NOT_OWN_FOCUS));
    EXPECT_TRUE(ManagerIsObserving()) << "watching a place, not the player";
    const Coord3f& r = ManagerGetReferencePosition();
    EXPECT_FLOAT_EQ(r.x, 300);
    EXPECT_FLOAT_EQ(r.y, 400);
    EXPECT_FLOAT_EQ(r.z, MapGetAltitude({300, 400, 0, 0}, 0)) << "on the ground";
    // Focus on an agent and focus on a marker exclude each other. The marker's number drops to 0
    // without a call to clear it.
    ManagerSetFocusAgent(7);
    EXPECT_EQ(ManagerGetFocusMarker(), 0u) << "an agent ends the marker's focus";
    EXPECT_EQ(ManagerGetFocusAgent(), 7u);
    EXPECT_FALSE(ManagerIsObserving()) << "no player's side: the agent counts as the player's";
}

namespace {

int s_frameFired;
double s_frameFiredAt;
void CountFire(AvTrigger*) {
    ++s_frameFired;
    // Keeping the clock at the moment of firing shows which step ran the trigger, not just that it
    // ran.
    s_frameFiredAt = TriggerGetClock();
}

}  // namespace

TEST_F(AvViewNameTest, TheFrameStepsAgentsTriggersViewsAndDraws) {
    // AvStartup brings up a manager of its own, so the fixture's has to end first. At the end of
    // the test a fresh one is started for TearDown to shut down.
    ManagerShutdown();
    AvStartup();
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<AvView>(1, 0x3)));
    AvView* v = ManagerFindAgent(1);
    const float eye[3] = {1000, 1000, -500}, target[3] = {1000, 1100, 0};
    AvSetCamera(eye, target);
    EXPECT_NEAR(AvGetEyeDistance({1000, 1000, 0}), 500, 1e-3);
    EXPECT_NE(ManagerGetCamera(), nullptr);
    s_frameFired = 0;
    // Due at 0.25, between the steps that end at 0.2 and 0.3, so it fires in the third one with
    // the clock at 0.3.
    TriggerCreateWithCallback(1, 0.25f, 0, nullptr, CountFire);
    Rec(41).U(1).F(1000).F(2000).U(0).U(0).Send();
    for (int i = 0; i < 3; ++i) {
        Rec(30).U(100).Send();
        // Unlike Frame, this makes no separate call to AgentStep or ManagerUpdate: the single call
        // has to drive agents, triggers and views.
        AvStep(0.1f);
    }
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_GT(p.y, 1000) << "the agents stepped";
    EXPECT_EQ(v->m_position.y, p.y) << "the view followed in the same step";
    EXPECT_EQ(s_frameFired, 1);
    EXPECT_NEAR(s_frameFiredAt, 0.3, 1e-6) << "on the view clock, in the step it came due";
    AvStep(0);
    EXPECT_NEAR(TriggerGetClock(), 0.3, 1e-6) << "0 seconds: nothing";

    // A composite waiting for its parts, as a character's is once made.
    const float at[3] = {1000, 1000, 0};
    HComposite composite = CompositeCreate(0x2001, 0, at, nullptr, nullptr);
    ASSERT_TRUE(composite);
    // Queues an update so that there is something pending for the draw to apply.
    CompositeFromHandle(composite)->ScheduleUpdate();
    std::vector<HGrModel> draw;
    // Starting from 9 shows that AvRender writes both outputs even when it draws nothing.
    uint32_t first = 9, count = 9;
    EXPECT_FALSE(AvRender(0.1f, &draw, &first, &count));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 0u) << "a base view draws nothing";
    EXPECT_FALSE(CompositeFromHandle(composite)->m_scheduled) << "the draw applies the composites' changes";
    // Released while the module is still up, before AvShutdown.
    HandleClose(composite);
    CharCacheSetLevel(1, 12);
    ASSERT_NE(CharDataFind(1), nullptr);
    AvShutdown();
    EXPECT_EQ(CharDataFind(1), nullptr) << "character records end with the module";
    ManagerStartup();  // for the fixture's own shut-down
}

TEST_F(AvViewTest, PickUnderTheScreenPoint) {
    ManagerShutdown();
    const MathRect world = {0, 0, 16384, 16384};
    ManagerStartup(&world);
    // Built for agent 0 and given its id afterwards, so the view can be placed by hand with no
    // agent behind it.
    auto v = std::make_unique<AvView>(0, 1);
    v->m_agent = 7;
    v->m_position = {1000, 1000, 0};
    v->m_size[1][0] = 20;
    v->m_size[1][1] = 100;
    AvView* raw = v.get();
    ASSERT_TRUE(ManagerAddAgent(std::move(v)));
    GrTransformStacksInit();
    // The eye is at half the view's height and looks straight along +x, so the centre of the
    // screen falls on the view 1000 units ahead.
    const Coord3f eye = {0, 1000, -50}, target = {1000, 1000, -50}, up = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 0.5f, 10.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    ManagerSetEyePoint(eye);
    std::vector<HGrModel> draw;
    // The pick works on what the last draw showed, so without this render it would find nothing.
    ManagerRender(0.1f, &draw);
    const float centre[2] = {0, 0}, aside[2] = {0.9f, 0};
    EXPECT_EQ(ManagerPickAgent(1, centre), raw);
    EXPECT_EQ(ManagerPickAgent(1, aside), nullptr);
    EXPECT_EQ(ManagerPickAgent(2, centre), nullptr) << "by the mask";
    // The facade returns an agent id where the manager returns a view, and 0 stands for nothing
    // picked.
    EXPECT_EQ(AvPickAgent(1, centre), 7u);
    EXPECT_EQ(AvPickAgent(1, aside), 0u);
}

namespace {

// A view of a real agent that records whether the last draw found it.
class SeenView : public AvView {
public:
    using AvView::AvView;
    bool Animate(bool hidden, float, std::vector<HGrModel>*) override {
        m_hidden = hidden;
        return true;
    }
    // Starts as hidden, so a view that the draw never animates also reads as not seen.
    bool m_hidden = true;
};

// Flat ground with a wall 5000 high (z points down) across samples
// 40 to 42 (x 3840 to 4128), from row 66 to 108 (y 10048 down to 6016).
void WallHeights(void*, int32_t x, int32_t y, int32_t w, int32_t h, float* out) {
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col) {
            // The samples are 96 units apart and rows count downward from the top of the map: row
            // 66 is at 16384 - 66 * 96 = 10048. The offsets x and y matter, since the caller may
            // ask for any rectangle.
            bool wall = x + col >= 40 && x + col <= 42 && y + row >= 66 && y + row <= 108;
            out[row * w + col] = wall ? -5000.0f : 0.0f;
        }
}

}  // namespace

TEST_F(AvViewTest, TheDrawShowsWhatTheMapsVisibilityShowsNearTheEye) {
    ManagerShutdown();
    const MathRect world = {0, 0, 16384, 16384};
    ManagerStartup(&world);
    struct Placed {
        AgentId agent;
        float x, y;
    } placed[] = {
        {1, 2500, 8000},   // between the eye and the wall
        {2, 5000, 8000},   // behind the wall, 4000 from the eye
        {3, 4500, 11000},  // as far, past the wall's end
        {4, 1000, 3500},   // open ground to the south
        {5, 7500, 8000},   // beyond the views' range
    };
    std::map<AgentId, SeenView*> views;
    for (const Placed& p : placed) {
        AvTestCreateAgent(p.agent, p.x, p.y);
        auto v = std::make_unique<SeenView>(p.agent, 0x3);
        views[p.agent] = v.get();
        ASSERT_TRUE(ManagerAddAgent(std::move(v)));
    }
    // The views get their positions from the agents in this frame; until then the draw would test
    // them in the wrong place.
    Frame(100);  // the views take their agents' places
    ASSERT_EQ(views[2]->m_position.x, 5000);

    const MapVisSource source = {world.x0, world.y0, world.x1, world.y1, WallHeights, nullptr, nullptr};
    // From the western eye, agent 5 is hidden by range and not by the wall: x = 1000 is in cell 1
    // and x = 7500 in cell 9, which is 8 cells apart where 7 are allowed. From 20000 up the wall,
    // 5000 high, covers nobody.
    struct Case {
        const char* what;
        Coord3f eye;
        std::map<AgentId, bool> hidden;
    } cases[] = {
        {"west of the wall", {1000, 8000, -300}, {{1, false}, {2, true}, {3, false}, {4, false}, {5, true}}},
        // Agent 4 lies 7100 away but within 7 cells each way, and the line
        // to it passes the wall's southern end: drawn (its fade hides it).
        {"east of the wall", {6500, 8000, -300}, {{1, true}, {2, false}, {3, false}, {4, false}, {5, false}}},
        {"high over it", {4000, 8000, -20000}, {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}}},
    };
    for (const Case& c : cases) {
        MapVisReset();
        uint32_t changed = 0, reflected = 0;
        // The water far below the ground: no reflection shows anything.
        MapVisCompute(source, c.eye, 1e6f, nullptr, &changed, &reflected);
        // With nothing seen in the reflection, the main view alone decides the expected results.
        ASSERT_EQ(reflected, 0u) << c.what;
        ManagerSetEyePoint(c.eye);
        std::vector<HGrModel> draw;
        ManagerRender(0.1f, &draw);
        for (auto [agent, hidden] : c.hidden)
            EXPECT_EQ(views[agent]->m_hidden, hidden) << c.what << ", agent " << agent;
    }

    // Before the map's visibility has run, or after a reset, nearness alone
    // decides.
    MapVisReset();
    ManagerSetEyePoint({1000, 8000, -300});
    std::vector<HGrModel> draw;
    ManagerRender(0.1f, &draw);
    // Agent 2 is now drawn although the wall stands between, and agent 5 is still out of range.
    for (auto [agent, hidden] : std::map<AgentId, bool>{{1, false}, {2, false}, {3, false}, {4, false}, {5, true}})
        EXPECT_EQ(views[agent]->m_hidden, hidden) << "no planes, agent " << agent;
}

// The map's planes belong to the window of its last pass. When the eye has
// since moved to another block of 32 tiles, they would be read at cells
// 4 apart from those they describe: until the next pass nearness decides.
TEST_F(AvViewTest, PlanesOfAWindowPlacedForAnotherEyeAreNotRead) {
    ManagerShutdown();
    const MathRect world = {0, 0, 16384, 16384};
    ManagerStartup(&world);
    std::map<AgentId, SeenView*> views;
    AgentId id = 0;
    // Seven rows of ten views, numbered from 1 along each row. They sit on both sides of the wall,
    // so planes read at the wrong cells would change the outcome for some.
    for (float y = 5000; y <= 11000; y += 1000)
        for (float x = 500; x <= 9500; x += 1000) {
            auto v = std::make_unique<SeenView>(0, 1);
            v->m_agent = ++id;
            v->m_position = {x, y, 0};
            views[id] = v.get();
            ASSERT_TRUE(ManagerAddAgent(std::move(v)));
        }
    // Moves the eye without recomputing the map's visibility, then draws. The caller decides which
    // planes, if any, are in force.
    auto hiddenAt = [&](const Coord3f& eye) {
        ManagerSetEyePoint(eye);
        std::vector<HGrModel> draw;
        ManagerRender(0.1f, &draw);
        std::map<AgentId, bool> hidden;
        for (auto [agent, v] : views)
            hidden[agent] = v->m_hidden;
        return hidden;
    };
    const MapVisSource source = {world.x0, world.y0, world.x1, world.y1, WallHeights, nullptr, nullptr};
    const Coord3f west = {1000, 8000, -300};
    // A block is 32 tiles of 96 units, 3072 in all. The pass is made at x = 1000, in block 0,
    // while 4300 is in block 1 and 7000 in block 2.
    struct Case {
        const char* what;
        Coord3f eye;
    } cases[] = {
        {"a block east", {4300, 8000, -300}},
        {"a block north", {1000, 11500, -300}},
        {"two blocks east", {7000, 8000, -300}},
    };
    for (const Case& c : cases) {
        MapVisReset();
        // Taken right after a reset, this is the pure nearness result that the draw must repeat
        // once planes for the western eye exist.
        std::map<AgentId, bool> nearness = hiddenAt(c.eye);
        uint32_t changed = 0, reflected = 0;
        MapVisCompute(source, west, 1e6f, nullptr, &changed, &reflected);
        EXPECT_EQ(hiddenAt(c.eye), nearness) << c.what;
    }
    // In the pass's own block the planes decide: behind the wall is hidden.
    std::map<AgentId, bool> planes = hiddenAt({1500, 8500, -300});
    // Turns a grid place back into an id: column 5 of row 3 is 3 * 10 + 5 + 1 = 36.
    auto at = [](int col, int row) { return (AgentId)(row * 10 + col + 1); };
    EXPECT_TRUE(planes[at(5, 3)]) << "5500, 8000: behind the wall";
    EXPECT_FALSE(planes[at(1, 3)]) << "1500, 8000: beside the eye";
    MapVisReset();
}

TEST_F(AvViewTest, APickAfterARectangleQuerySeesWhatTheDrawShowed) {
    ManagerShutdown();
    const MathRect world = {0, 0, 16384, 16384};
    ManagerStartup(&world);
    auto v = std::make_unique<AvView>(0, 1);
    v->m_agent = 7;
    v->m_position = {1000, 8000, 0};
    v->m_size[1][0] = 20;
    v->m_size[1][1] = 100;
    AvView* raw = v.get();
    ASSERT_TRUE(ManagerAddAgent(std::move(v)));
    // Flat ground and the water far below: the view's cell is seen in the
    // main view only.
    const MapVisSource source = {world.x0, world.y0, world.x1, world.y1, WallHeights, nullptr, nullptr};
    const Coord3f eye = {0, 8000, -50};
    MapVisReset();
    uint32_t changed = 0, reflected = 0;
    MapVisCompute(source, eye, 1e6f, nullptr, &changed, &reflected);
    ASSERT_EQ(reflected, 0u);
    ManagerSetEyePoint(eye);
    std::vector<HGrModel> draw;
    ManagerRender(0.1f, &draw);
    ASSERT_TRUE(ManagerWasDrawn(raw));
    // The ray runs 50 above the ground through a view 100 high, with the wall far behind it, so
    // the view itself is what it meets.
    const Coord3f east = {1, 0, 0};
    EXPECT_EQ(ManagerPickRay(1, {0, 8000, -50}, east, 5000), raw);
    std::vector<AgentId> found;
    // The query sits between two identical picks. If it disturbed what the draw recorded, the
    // second pick would differ from the first.
    ManagerEnumAgentsInRect({900, 7900, 1100, 8100}, 1, &found);
    EXPECT_EQ(found, (std::vector<AgentId>{7}));
    EXPECT_EQ(ManagerPickRay(1, {0, 8000, -50}, east, 5000), raw) << "the query leaves the last draw as it was";
    MapVisReset();
}

namespace {

// Rolling ground with ridges and towers from a seeded hash of the sample,
// so that some places hide others and some lie below the water.
uint32_t SampleHash(uint32_t seed, int32_t x, int32_t y) {
    uint32_t h = seed ^ (uint32_t)x * 0x9E3779B1u ^ (uint32_t)y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

void RandomHeights(void* user, int32_t x, int32_t y, int32_t w, int32_t h, float* out) {
    // The user pointer refers to the seed, which must stay alive while the map is computed.
    const uint32_t seed = *static_cast<const uint32_t*>(user);
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col) {
            int32_t sx = x + col, sy = y + row;
            float z = -200.0f * std::sin((float)sx * 0.07f + (float)seed) * std::cos((float)sy * 0.05f);
            // Dividing by 6 gives neighbouring samples the same hash, so a tower rises as a block
            // and not as single spikes. About one block in 23 gets one.
            if (SampleHash(seed, sx / 6, sy / 6) % 23 == 0)
                z -= 4000.0f;  // a tower over 6 x 6 samples
            out[row * w + col] = z;
        }
}

}  // namespace

// Every view against a plain reading of the map's planes: a view is drawn
// when a cell its circle touches lies within the visible range (7 cells of
// 8 tiles each way from the eye's cell) and the plane of level 2 of the
// main view or of the reflection shows that cell at the place the map put
// its window.
TEST_F(AvViewTest, DrawnViewsAreThoseTheMapsPlanesShowOverRandomViews) {
    constexpr float kCell = 768.0f;
    constexpr int32_t kRange = 7;
    uint32_t seen[4] = {};  // by bits: hidden, main, reflection, both
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // Ends the fixture's manager on the first round and the previous round's, with its views,
        // after that.
        ManagerShutdown();
        // Whole cells (the map's width in tiles need not be whole blocks),
        // away from the origin.
        const float x0 = -30000.0f + 1536.0f * (float)(SampleHash(seed, 1, 0) % 20);
        const float y0 = -20000.0f + 1536.0f * (float)(SampleHash(seed, 2, 0) % 20);
        const int32_t cellsX = 40 + (int32_t)(SampleHash(seed, 3, 0) % 90);
        const int32_t cellsY = 40 + (int32_t)(SampleHash(seed, 4, 0) % 90);
        const MathRect world = {x0, y0, x0 + (float)cellsX * kCell, y0 + (float)cellsY * kCell};
        ManagerStartup(&world);

        // Each call raises the counter n and so gives the next number of the sequence. The draws
        // sit inside braces, which C++ evaluates from left to right, so the sequence does not
        // depend on the compiler.
        auto frand = [&, n = 0u](float lo, float hi) mutable {
            return lo + (hi - lo) * (float)(SampleHash(seed, 77, (int32_t)++n) % 100000) / 100000.0f;
        };
        // The eye may lie up to 2000 outside the map, which tests the clamping to the edge cells.
        const Coord3f eye = {frand(world.x0 - 2000, world.x1 + 2000), frand(world.y0 - 2000, world.y1 + 2000),
                             frand(-3000, -150)};
        std::vector<SeenView*> views;
        for (AgentId id = 1; id <= 300; ++id) {
            auto v = std::make_unique<SeenView>(0, 1);
            v->m_agent = id;
            // Mostly near the eye, where the range and the planes decide.
            float spread = id % 3 ? 9000.0f : 40000.0f;
            v->m_position = {std::clamp(eye.x + frand(-spread, spread), world.x0, world.x1 - 1),
                             std::clamp(eye.y + frand(-spread, spread), world.y0, world.y1 - 1), 0};
            // One view in four has a radius of 300 to 900 and covers several cells of 768, so it
            // can be drawn for a cell other than the one its centre is in.
            v->m_size[1][0] = id % 4 ? frand(0, 100) : frand(300, 900);
            views.push_back(v.get());
            ASSERT_TRUE(ManagerAddAgent(std::move(v)));
        }

        MapVisReset();
        const MapVisSource source = {world.x0, world.y0, world.x1, world.y1, RandomHeights, &seed, nullptr};
        uint32_t changed = 0, reflected = 0;
        // The water near the ground in half the maps, so the reflection shows.
        MapVisCompute(source, eye, seed % 2 ? -150.0f : 1e6f, nullptr, &changed, &reflected);
        ManagerSetEyePoint(eye);
        std::vector<HGrModel> draw;
        ManagerRender(0.1f, &draw);

        const MapVisWindow& win = MapVisGetWindow();
        const uint32_t words = MapVisLevelWords(2);
        const uint32_t* planes[2] = {MapVisGetLevelData(0, 2, nullptr), MapVisGetLevelData(1, 2, nullptr)};
        auto shows = [&](int plane, int32_t i, int32_t j) {
            // Window cells of level 2 are 8 samples from the window's origin.
            int32_t wx = (i * 8 - win.originX) / 8, wy = (j * 8 - win.originY) / 8;
            // Cells outside the window count as not shown. Inside it, column 40 is read from word
            // 1, bit 8 of its row.
            if (wx < 0 || wy < 0 || wx >= 100 || wy >= 100)
                return false;
            return ((planes[plane][(size_t)wy * words + (size_t)wx / 32] >> (wx & 31)) & 1) != 0;
        };
        // A position on the upper edge would come out as cell n, so the index is clamped to n - 1.
        // Positions outside the map take the nearest edge cell.
        auto cellOf = [](float v, float lo, float hi, int32_t n) {
            return std::clamp((int32_t)std::floor((std::clamp(v, lo, hi) - lo) / kCell), 0, n - 1);
        };
        const int32_t eyeI = cellOf(eye.x, world.x0, world.x1, cellsX);
        // Plane rows run from the top of the map downward while y grows upward, so the row is
        // flipped.
        const int32_t eyeJ = cellsY - 1 - cellOf(eye.y, world.y0, world.y1, cellsY);
        for (SeenView* v : views) {
            // The lower limit lets a view of size 0 still touch the cell it stands in.
            const float r = std::max(v->m_size[1][0], 0.5f);
            uint32_t bits = 0;
            for (int32_t j = 0; j < cellsY; ++j)
                for (int32_t i = 0; i < cellsX; ++i) {
                    float cx0 = world.x0 + (float)i * kCell, cy1 = world.y1 - (float)j * kCell;
                    // Uses the square around the circle, with strict comparisons: a view that
                    // merely meets a cell's border does not touch it.
                    bool touches = v->m_position.x + r > cx0 && v->m_position.x - r < cx0 + kCell &&
                                   v->m_position.y + r > cy1 - kCell && v->m_position.y - r < cy1;
                    if (!touches || std::abs(i - eyeI) > kRange || std::abs(j - eyeJ) > kRange)
                        continue;
                    // One visible cell is enough, so the bits of all cells touched are joined.
                    bits |= (shows(0, i, j) ? 1u : 0u) | (shows(1, i, j) ? 2u : 0u);
                }
            ++seen[bits];
            // The draw uses its own method, so this brute-force scan over each cell of the map is
            // an independent check on it.
            EXPECT_EQ(v->m_hidden, bits == 0) << "seed " << seed << ", agent " << v->m_agent << " at "
                                              << v->m_position.x << ", " << v->m_position.y << ", bits " << bits;
        }
    }
    // Hidden, main view only and both met (the map's reflection shows a
    // part of what the main view shows, so never the second alone).
    for (uint32_t bits : {0u, 1u, 3u})
        EXPECT_GT(seen[bits], 20u) << "views with bits " << bits;
    EXPECT_EQ(seen[2], 0u);
    MapVisReset();
}
