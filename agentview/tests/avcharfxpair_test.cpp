// Character effects on live character views: effects that wait for the
// action they came with, the damage number's rules, the effect codes' stated
// values and footsteps.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "agentview/avcharaction.h"
#include "agentview/avcharfx.h"
#include "agentview/avcharqueue.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestdevice.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/model.h"
#include "tests/support/testlog.h"

namespace {

uint32_t FxpW(float f) {
    return std::bit_cast<uint32_t>(f);
}

struct FxpHeard {
    uint32_t msg;
    std::vector<uint32_t> words;
    uint32_t colour = 0;
};
std::vector<FxpHeard> s_fxpHeard;

void FxpListen(uint32_t msg, uintptr_t first, uintptr_t) {
    FxpHeard h{msg, {}};
    const auto* w = reinterpret_cast<const uint32_t*>(first);
    switch (msg) {
    case AV_MSG_CHAR_ALERT:
    case AV_MSG_CHAR_COMBO:
    case AV_MSG_CHAR_LEVEL:
    case AV_MSG_CHAR_LOSS:
    case AV_MSG_CHAR_UNSEEN_LOSS: h.words.assign(w, w + (msg == AV_MSG_CHAR_ALERT ? 3 : 2)); break;
    case AV_MSG_FLOAT_TEXT: {
        const auto* r = reinterpret_cast<const uintptr_t*>(first);
        h.words = {(uint32_t)r[0], (uint32_t)r[1], (uint32_t)r[5]};
        h.colour = (uint32_t)r[3];
        break;
    }
    case AV_MSG_FLOAT_NUMBER: {
        const auto* r = reinterpret_cast<const uintptr_t*>(first);
        h.words = {(uint32_t)r[0], (uint32_t)r[6], (uint32_t)r[8], (uint32_t)r[9]};
        break;
    }
    default: return;
    }
    s_fxpHeard.push_back(h);
}

std::vector<FxpHeard> FxpHeardOf(uint32_t msg) {
    std::vector<FxpHeard> out;
    for (const FxpHeard& h : s_fxpHeard)
        if (h.msg == msg)
            out.push_back(h);
    return out;
}

HComposite FxpNoModel(AgentId, uint32_t, uint32_t, const float*, HModel* model, float* scale) {
    *model = nullptr;
    *scale = 1;
    return nullptr;
}

class AvCharFxPairTest : public AvDeviceTest {
protected:
    void SetUp() override {
        AvDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        CharViewSetModelBuilder(FxpNoModel);
        CharViewSource source{};
        source.localPlayerId = [] { return 77u; };
        source.allegiance = [](AgentId agent) { return agent == 3 ? 3u : 1u; };
        CharViewSetSource(source);
        CharViewSetOutlet(nullptr);
        AvStartup();
        const float eye[3] = {1000, 1000, -500}, target[3] = {1000, 1100, 0};
        AvSetCamera(eye, target);
        m_fx = AvCharEffectsGet();
        m_fx->m_loaded = [](uint32_t) { return true; };
        m_fx->m_shown.clear();
        AvCharClearLastAction();
        s_fxpHeard.clear();
        AvSetBroadcast(FxpListen);
        for (AgentId a : {1u, 2u, 3u}) {
            AvTestCreateAgent(a, 1000 + 10.0f * a, 1000);
            ASSERT_TRUE(AvCharCreate(a, 5));
            View(a)->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH].maximum = 400;
        }
        Frame();
    }
    void TearDown() override {
        AvSetBroadcast(nullptr);
        m_fx->m_loaded = nullptr;
        AvShutdown();
        AgentRemoveAll(1);
        CharViewSetModelBuilder(nullptr);
        CharViewSetSource({});
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    static void Frame(uint32_t ms = 100) {
        AvTestRecord(30).U(ms).Send();
        AvStep(ms / 1000.0f);
    }
    static AvCharView* View(AgentId agent) { return static_cast<AvCharView*>(ManagerFindCharView(agent)); }
    static float HealthShown(AgentId agent) {
        return View(agent)->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH].shown;
    }
    // What the effects showed of a code for the agent.
    std::vector<AvFxShown> Shown(AgentId agent, uint32_t code) const {
        std::vector<AvFxShown> out;
        for (const AvFxShown& s : m_fx->m_shown)
            if (s.agent == agent && s.code == code)
                out.push_back(s);
        return out;
    }
    // Agent 1's next parked action of a type-6 wait comes at `seconds`.
    static void HitAt(float seconds) { View(1)->Actions().AddTrigger(seconds, 6, 0, 0); }
    void Run(AgentId agent, std::vector<AvCharEffect> effects) { m_fx->RunEffects(agent, &effects); }

    AvCharEffects* m_fx = nullptr;
};

// A damage queued right after an action that waits for its hit is shown at
// the hit, not before: the number, the bar and the queue behind it wait.
// Without such an action it is shown in the next frame.
TEST_F(AvCharFxPairTest, ADamageWaitsForTheHitOfItsAction) {
    HitAt(0.5f);
    AvCharQueueAction22(1);
    View(2)->Data().Damage(1, -0.25f, 0, 0);
    View(2)->Data().SetComboState(4);
    ASSERT_EQ(View(2)->Data().m_effects.size(), 2u);
    EXPECT_NE(View(2)->Data().m_effects[0].wait, nullptr) << "paired with action 22";
    EXPECT_NE(View(2)->Data().m_effects[1].wait, nullptr);
    for (int i = 0; i < 4; ++i) {
        Frame();
        EXPECT_TRUE(Shown(2, AV_EFFECT_DAMAGE).empty()) << "frame " << i;
        EXPECT_FLOAT_EQ(HealthShown(2), 1.0f) << "the bar waits too";
        EXPECT_EQ(View(2)->Data().m_comboState, 0u);
    }
    Frame();
    ASSERT_EQ(Shown(2, AV_EFFECT_DAMAGE).size(), 1u) << "at the hit";
    EXPECT_FLOAT_EQ(HealthShown(2), 0.75f);
    EXPECT_EQ(View(2)->Data().m_comboState, 4u);
    EXPECT_TRUE(View(2)->Data().m_effects.empty());

    // A later action clears the record: nothing waits.
    AvCharQueueAction3(1, 2, 0);
    View(2)->Data().Damage(1, -0.25f, 0, 0);
    EXPECT_EQ(View(2)->Data().m_effects.back().wait, nullptr);
    Frame();
    EXPECT_EQ(Shown(2, AV_EFFECT_DAMAGE).size(), 2u);
}

// The attacker's flush (also as its view goes) brings its hit and the
// effects with it; an action finished otherwise lets its effects go to the
// next frame; the target's own flush shows what waits at once.
TEST_F(AvCharFxPairTest, EffectsNeverWaitForAnActionThatIsGone) {
    HitAt(30.0f);
    AvCharQueueAction22(1);
    View(2)->Data().Damage(1, -0.5f, 0, 0);
    Frame();
    EXPECT_TRUE(Shown(2, AV_EFFECT_DAMAGE).empty());
    View(1)->Flush();
    EXPECT_EQ(Shown(2, AV_EFFECT_DAMAGE).size(), 1u) << "the flush fires the hit";

    // An action finished however it ends frees what waits for it.
    HitAt(30.0f);
    AvCharQueueAction22(1);
    View(2)->Data().Damage(1, -0.25f, 0, 0);
    Frame();
    ASSERT_EQ(View(2)->Data().m_effects.size(), 1u);
    AvCharFxActionFinished(View(2)->Data().m_effects[0].wait);
    EXPECT_EQ(View(2)->Data().m_effects[0].wait, nullptr);
    Frame();
    EXPECT_EQ(Shown(2, AV_EFFECT_DAMAGE).size(), 2u);
    // The attacker's view goes: it flushes its hit.
    HitAt(30.0f);
    AvCharQueueAction22(1);
    View(2)->Data().Damage(1, -0.25f, 0, 0);
    Frame();
    AvCharDestroy(1);
    EXPECT_EQ(Shown(2, AV_EFFECT_DAMAGE).size(), 3u);
    EXPECT_TRUE(View(2)->Data().m_effects.empty());

    ASSERT_TRUE(AvCharCreate(1, 5));
    Frame();
    HitAt(30.0f);
    AvCharQueueAction22(1);
    View(2)->Data().Damage(1, -0.25f, 0, 0);
    Frame();
    View(2)->Flush();
    EXPECT_EQ(Shown(2, AV_EFFECT_DAMAGE).size(), 4u);
    EXPECT_TRUE(View(2)->Data().m_effects.empty());
}

// The attacker's hit preparation reads the last damage its parked actions
// carry: fatal when a death comes with it, and marked as reacted so the
// damage does not react again. At the hit the blow before a death is fatal.
TEST_F(AvCharFxPairTest, TheBlowThatKillsIsMarkedFatal) {
    const struct {
        bool death;
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.death);
        HitAt(0.3f);
        AvCharQueueAction22(1);
        View(2)->Data().Damage(1, -0.25f, 0, 0x1);
        View(2)->Data().Damage(1, -0.5f, 0, 0);
        if (c.death)
            View(2)->Data().SetStatusChanged(CHAR_STATUS_DEAD);
        Frame();
        CharViewDamage d{};
        ASSERT_TRUE(m_fx->LastDamage(1, &d));
        EXPECT_EQ(d.target, 2u);
        EXPECT_EQ(d.fatal, c.death);
        EXPECT_EQ(d.flags, c.death ? AV_DAMAGE_FATAL : 0u) << "the last damage's flags";
        const std::vector<AvCharEffect>& q = View(2)->Data().m_effects;
        EXPECT_EQ(q.at(0).word[4], 0x1u) << "only the last damage is marked";
        EXPECT_EQ(q.at(1).word[4], AV_DAMAGE_REACTED | (c.death ? AV_DAMAGE_FATAL : 0));
        EXPECT_FALSE(m_fx->LastDamage(3, &d)) << "nothing waits for agent 3";
        View(2)->Data().m_effects.clear();
        View(1)->Flush();
    }
    // Marked at the hit without a preparation.
    HitAt(0.2f);
    AvCharQueueAction22(1);
    View(3)->Data().Damage(1, -0.5f, 0, 0);
    View(3)->Data().Damage(1, -0.5f, 0, 0);
    View(3)->Data().SetStatusChanged(CHAR_STATUS_DEAD);
    m_fx->m_shown.clear();
    Frame();
    Frame();
    const std::vector<AvFxShown> damage = Shown(3, AV_EFFECT_DAMAGE);
    ASSERT_EQ(damage.size(), 2u);
    EXPECT_EQ(damage[0].fileId & AV_DAMAGE_FATAL, 0u);
    EXPECT_EQ(damage[1].fileId & AV_DAMAGE_FATAL, AV_DAMAGE_FATAL) << "the blow before the death";
}

// Damage dealt by a third party to an enemy shows no number, but the bar
// still drops; the own character's losses and those it deals are shown, and
// an observer sees the focus character's.
TEST_F(AvCharFxPairTest, ThirdPartyDamageShowsNoNumber) {
    const struct {
        AgentId target, source;
        uint32_t ownFlag;  // the agent that is the own character
        int32_t number;    // 1: a number is shown
        uint32_t colour;
    } cases[] = {
        {2, 1, 0, 0, 0},              // third party
        {2, 1, 2, 1, 0xFFFF8080},     // the own character hurt
        {3, 1, 1, 1, 0xFFFFFF00},     // the own character hits an enemy (allegiance 3)
        {2, 1, 1, 1, 0xFFFF8080},     // the own character hits a friend
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.ownFlag);
        for (AgentId a : {1u, 2u, 3u}) {
            View(a)->Actions().m_charFlags &= ~CHAR_VIEW_OWN;
            View(a)->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH].shown = 1.0f;
        }
        if (c.ownFlag)
            View(c.ownFlag)->Actions().m_charFlags |= CHAR_VIEW_OWN;
        m_fx->m_shown.clear();
        s_fxpHeard.clear();
        Run(c.target, {{AV_EFFECT_DAMAGE, {c.source, FxpW(-0.25f), FxpW(-0.25f), 0, 0}}});
        EXPECT_FLOAT_EQ(HealthShown(c.target), 0.75f) << "the bar drops";
        const std::vector<AvFxShown> numbers = Shown(c.target, 0x300);
        ASSERT_EQ(numbers.size(), (size_t)c.number);
        if (!c.number) {
            EXPECT_TRUE(FxpHeardOf(AV_MSG_FLOAT_NUMBER).empty());
            continue;
        }
        EXPECT_EQ(numbers[0].value, -100.0f) << "a quarter of 400";
        EXPECT_EQ(numbers[0].color, c.colour);
        const std::vector<FxpHeard> floating = FxpHeardOf(AV_MSG_FLOAT_NUMBER);
        ASSERT_EQ(floating.size(), 1u);
        EXPECT_EQ(floating[0].words[2], c.source);
        EXPECT_EQ((int32_t)floating[0].words[3], -100);
        EXPECT_EQ(FxpHeardOf(AV_MSG_CHAR_LOSS).size(), c.colour == 0xFFFF8080 ? 1u : 0u);
    }
}

// The effect codes' stated values on a view.
TEST_F(AvCharFxPairTest, EffectCodesShowTheirStatedValues) {
    AvCharView* v = View(2);
    Run(2, {{AV_EFFECT_ALERT, {}}});
    ASSERT_EQ(FxpHeardOf(AV_MSG_CHAR_ALERT).size(), 1u);
    EXPECT_EQ(FxpHeardOf(AV_MSG_CHAR_ALERT)[0].words, (std::vector<uint32_t>{FxpW(16.0f), FxpW(0.25f), 2}));

    Run(2, {{AV_EFFECT_COMBO, {3}}});
    EXPECT_EQ(v->Data().m_comboState, 3u);
    EXPECT_EQ(FxpHeardOf(AV_MSG_CHAR_COMBO).back().words, (std::vector<uint32_t>{2, 3}));

    const struct {
        uint32_t code, p0, colour;
    } texts[] = {
        {AV_EFFECT_GAIN_TEXT, 12, 0xFF00FF00}, {AV_EFFECT_TEXT, 0, 0xFF0000FF}, {AV_EFFECT_TEXT, 1, 0xFFFF0000},
        {AV_EFFECT_TEXT, 2, 0xFFFADC46},       {AV_EFFECT_TEXT, 3, 0xFF7D6E96}, {AV_EFFECT_TEXT, 9, 0xFFFFFFFF},
    };
    for (const auto& t : texts) {
        s_fxpHeard.clear();
        Run(2, {{t.code, {t.p0, 5}}});
        const std::vector<FxpHeard> heard = FxpHeardOf(AV_MSG_FLOAT_TEXT);
        ASSERT_EQ(heard.size(), 1u) << t.code << " " << t.p0;
        EXPECT_EQ(heard[0].colour, t.colour) << t.code << " " << t.p0;
        EXPECT_EQ(heard[0].words[1], 2u) << "kind 2";
        EXPECT_EQ(heard[0].words[2], 8u) << "flags 8";
    }

    s_fxpHeard.clear();
    Run(2, {{AV_EFFECT_LEVEL, {17}}});
    EXPECT_EQ(v->Data().m_dataVisible.level, 17);
    EXPECT_EQ(FxpHeardOf(AV_MSG_CHAR_LEVEL).back().words, (std::vector<uint32_t>{2, 17}));

    s_fxpHeard.clear();
    Run(2, {{AV_EFFECT_NUMBER, {0, (uint32_t)-42}}});
    ASSERT_EQ(FxpHeardOf(AV_MSG_FLOAT_NUMBER).size(), 1u);
    EXPECT_EQ((int32_t)FxpHeardOf(AV_MSG_FLOAT_NUMBER)[0].words[3], -42);
    EXPECT_EQ(FxpHeardOf(AV_MSG_FLOAT_NUMBER)[0].words[2], 2u) << "from the character";

    // Allegiances are 1 to 6; another is logged and not stored.
    Run(2, {{AV_EFFECT_ALLEGIANCE, {3}}});
    EXPECT_EQ(v->m_allegiance, 3);
    {
        LogCapture log;
        Run(2, {{AV_EFFECT_ALLEGIANCE, {7}}, {AV_EFFECT_ALLEGIANCE, {0}}});
        EXPECT_EQ(LogCapture::Count("2:Effect: agent 2: no allegiance 7"), 1);
        EXPECT_EQ(v->m_allegiance, 3);
    }

    // The visible stats: value and rate, maximum (rescaled alive), shown
    // rate, energy spent; a stat index beyond the two is logged.
    CharStat& h = v->Data().m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
    h.shown = 0.5f;
    Run(2, {{AV_EFFECT_STAT_VALUE, {1, FxpW(0.6f), FxpW(0.01f)}},
            {AV_EFFECT_STAT_MAXIMUM, {1, 800}},
            {AV_EFFECT_STAT_SHOWN_RATE, {1, FxpW(0.02f)}},
            {AV_EFFECT_ENERGY, {0, FxpW(-0.25f)}}});
    // A new maximum keeps the missing amounts.
    EXPECT_FLOAT_EQ(h.value, 1 - 0.4f * 400 / 800);
    EXPECT_FLOAT_EQ(h.valueRate, 0.01f * 400 / 800);
    EXPECT_EQ(h.maximum, 800u);
    EXPECT_FLOAT_EQ(h.shown, 1 - 0.5f * 400 / 800);
    EXPECT_FLOAT_EQ(h.shownRate, 0.02f);
    EXPECT_FLOAT_EQ(v->Data().m_dataVisible.stat[AV_CHAR_STAT_ENERGY].shown, 0.75f);
    {
        LogCapture log;
        Run(2, {{AV_EFFECT_STAT_VALUE, {2, FxpW(0.5f)}}, {AV_EFFECT_STAT_MAXIMUM, {0xFFFFFFFF, 1}}});
        EXPECT_EQ(s_logged.size(), 2u);
    }

    // A channel of a time from the server that is no time is dropped.
    {
        LogCapture log;
        Run(2, {{AV_EFFECT_CHANNEL, {FxpW(std::numeric_limits<float>::quiet_NaN())}}, {AV_EFFECT_CHANNEL, {FxpW(-1)}}});
        EXPECT_EQ(s_logged.size(), 2u);
        EXPECT_TRUE(Shown(2, AV_EFFECT_CHANNEL).empty());
        Run(2, {{AV_EFFECT_CHANNEL, {FxpW(2.5f)}}});
        EXPECT_EQ(Shown(2, AV_EFFECT_CHANNEL).size(), 1u);
    }
}

// The attack outcome: the focus attacker sees the outcome's text in
// yellow (kind 9, flags 2) above the character; others see none.
TEST_F(AvCharFxPairTest, AnAttackOutcomeTellsTheFocusAttacker) {
    ManagerSetFocusAgent(1);
    const uint32_t outcomes[][2] = {{0, 471}, {1, 473}, {2, 475}, {3, 476}, {4, 478}, {5, 480}};
    for (const auto& o : outcomes) {
        s_fxpHeard.clear();
        Run(2, {{AV_EFFECT_OUTCOME, {1, o[0]}}});
        const std::vector<FxpHeard> heard = FxpHeardOf(AV_MSG_FLOAT_TEXT);
        ASSERT_EQ(heard.size(), 1u) << o[0];
        EXPECT_EQ(heard[0].colour, 0xFFFFFF00u);
        EXPECT_EQ(heard[0].words[1], 9u);
        EXPECT_EQ(heard[0].words[2], 2u);
        EXPECT_EQ(Shown(2, AV_EFFECT_OUTCOME).back().fileId, 0u);
        EXPECT_EQ(Shown(2, AV_EFFECT_OUTCOME).back().color, o[1]);
    }
    EXPECT_TRUE(View(2)->CharFlags() & CHAR_VIEW_COMBAT) << "the struck character fights";
    s_fxpHeard.clear();
    Run(2, {{AV_EFFECT_OUTCOME, {3, 0}}});
    EXPECT_TRUE(FxpHeardOf(AV_MSG_FLOAT_TEXT).empty()) << "not the focus agent's blow";
}

// A health change: a loss enters the combat stance and flashes; a gain is
// shown in the healing colour; flag 0x1 shows no number.
TEST_F(AvCharFxPairTest, AStatChangeShowsByItsSign) {
    View(2)->Actions().m_charFlags |= CHAR_VIEW_OWN;
    Run(2, {{AV_EFFECT_STAT_CHANGE, {1, 1, FxpW(0.25f), FxpW(0.0f), 0, 0}}});
    ASSERT_EQ(Shown(2, 0x300).size(), 1u);
    EXPECT_EQ(Shown(2, 0x300)[0].color, 0xFF00FFFFu);
    EXPECT_EQ(Shown(2, 0x300)[0].value, 100.0f);
    EXPECT_FALSE(View(2)->CharFlags() & CHAR_VIEW_COMBAT);
    Run(2, {{AV_EFFECT_STAT_CHANGE, {1, 1, FxpW(-0.25f), FxpW(-0.25f), 0, 0}}});
    ASSERT_EQ(Shown(2, 0x300).size(), 2u);
    EXPECT_EQ(Shown(2, 0x300)[1].color, 0xFFFF8080u);
    EXPECT_TRUE(View(2)->CharFlags() & CHAR_VIEW_COMBAT);
    EXPECT_TRUE(View(2)->CharFlags() & CHAR_VIEW_HIT_FLASH);
    Frame(200);
    EXPECT_FALSE(View(2)->CharFlags() & CHAR_VIEW_HIT_FLASH) << "over after 0.15 s";
    Run(2, {{AV_EFFECT_STAT_CHANGE, {1, 1, FxpW(-0.25f), FxpW(-0.25f), 0, 0x1}}});
    EXPECT_EQ(Shown(2, 0x300).size(), 2u);
}

// Footsteps by surface: the map's own (4 on the test map), water (32) and
// deep water (36); the tile type is the surface over 4. The focus
// character's step on surface 4 splashes ahead of it, others' do not.
TEST_F(AvCharFxPairTest, FootstepsBySurface) {
    AvCharView* v = View(2);
    v->m_velocity[0] = 100;
    v->m_velocity[1] = -50;
    const struct {
        uint32_t flags;
        AgentId focus;
        uint32_t surface, tile, splash;
    } cases[] = {
        {0, 2, 4, 1, 9167},
        {0, 1, 4, 1, 0},
        {CHAR_VIEW_IN_WATER, 2, 32, 8, 0},
        {CHAR_VIEW_IN_WATER | CHAR_VIEW_DEEP_WATER, 2, 36, 9, 0},
    };
    m_fx->m_loaded = [](uint32_t) { return false; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.focus);
        v->Actions().m_charFlags = (v->Actions().m_charFlags & ~(CHAR_VIEW_IN_WATER | CHAR_VIEW_DEEP_WATER)) | c.flags;
        ManagerSetFocusAgent(c.focus);
        m_fx->m_shown.clear();
        m_fx->m_waiting.clear();
        m_fx->Footstep(2, 1);
        const std::vector<AvFxShown> steps = Shown(2, 0x401);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].value, (float)c.surface);
        EXPECT_EQ(steps[0].fileId, c.tile);
        if (!c.splash) {
            EXPECT_TRUE(m_fx->m_waiting.empty());
            continue;
        }
        ASSERT_EQ(m_fx->m_waiting.size(), 1u);
        const AvPendingGhost& g = m_fx->m_waiting[0];
        EXPECT_EQ(g.fileId, c.splash);
        EXPECT_EQ(g.kind, AV_GHOST_KIND_POINT);
        EXPECT_FLOAT_EQ(g.point[0], v->m_position.x + 6);
        EXPECT_FLOAT_EQ(g.point[1], v->m_position.y - 3);
    }
    m_fx->m_waiting.clear();
}

// The step class is the shown profession, or for a character shown without
// one the definition's own when its flags say it has one (0x2030).
TEST_F(AvCharFxPairTest, FootstepsStepAsTheProfession) {
    CharViewSource source{};
    source.localPlayerId = [] { return 77u; };
    source.allegiance = [](AgentId) { return 1u; };
    source.defFlags = [](uint32_t definition) { return definition == 6 ? 0x2000u : 0u; };
    source.defProfession = [](uint32_t) { return 4u; };
    CharViewSetSource(source);
    const struct {
        AgentId agent;
        uint32_t definition, shown, step;
    } cases[] = {{8, 6, 0, 4}, {9, 6, 2, 2}, {10, 5, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        AvTestCreateAgent(c.agent, 1000, 1010);
        ASSERT_TRUE(AvCharCreate(c.agent, c.definition));
        View(c.agent)->Data().m_dataVisible.primaryProfession = (uint8_t)c.shown;
        m_fx->Footstep(c.agent, 0);
        const std::vector<AvFxShown> steps = Shown(c.agent, 0x400);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].color, c.step);
    }
    m_fx->m_waiting.clear();
}

}  // namespace
