#include "agentview/avcharfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "agentview/avcharsource.h"
#include "agentview/avghost.h"
#include "const/constgame.h"
#include "tests/support/testlog.h"

namespace {

uint32_t FxWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Ids from the server pick table rows; one past each table is logged and
// ignored, the last row is used.
TEST(AvCharFx, IdsOutsideTheirTablesAreLoggedAndIgnored) {
    struct Case {
        const char* what;
        bool (*pick)(uint32_t id, uint32_t* file);
        uint32_t rows;
        std::string logged;
    };
    const Case cases[] = {
        {"effect", [](uint32_t id, uint32_t* f) { return AvFxEffectFile(id, false, f); }, 2077,
         "2:Effect: no effect 2077"},
        {"aura", AvFxAuraFile, 44, "2:Effect: no aura 44"},
        {"marker", [](uint32_t id, uint32_t* f) { return AvFxMarkerFile(id, 0, f); }, 8,
         "2:Effect: no NPC marker 8"},
        {"glow",
         [](uint32_t id, uint32_t* f) {
             const uint32_t* row = nullptr;
             *f = 1;
             return AvFxGlowRow(id, &row) && row;
         },
         11, "2:Effect: no glow 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        uint32_t file = 0xDEAD;
        for (uint32_t id : {c.rows, c.rows + 1, 0xFFFFFFFFu})
            EXPECT_FALSE(c.pick(id, &file)) << id;
        EXPECT_EQ(LogCapture::Count(c.logged), 1) << "each refusal is logged";
        EXPECT_EQ(s_logged.size(), 3u);
        file = 0;
        c.pick(c.rows - 1, &file);
        EXPECT_EQ(LogCapture::Count(c.logged), 1) << "the last row is there";
    }
}

// The alternative file counts only in an Asian home territory, and only
// when the row has one; the marker's file follows the definition flags.
TEST(AvCharFx, TheTablesFileFollowsTheTerritoryAndTheDefinitionFlags) {
    uint32_t withAlt = 2077, withoutAlt = 2077;
    for (uint32_t e = 0; e < 2077; ++e) {
        const uint32_t* row = ConstEffectGet(e);
        if (row[1] && row[2] && row[1] != row[2] && withAlt == 2077)
            withAlt = e;
        if (row[1] && !row[2] && withoutAlt == 2077)
            withoutAlt = e;
    }
    ASSERT_LT(withAlt, 2077u);
    EXPECT_GE(ConstEffectGet(withAlt)[2], 2000000u) << "an alternative is a model file";
    uint32_t file = 0;
    ASSERT_TRUE(AvFxEffectFile(withAlt, false, &file));
    EXPECT_EQ(file, ConstEffectGet(withAlt)[1]);
    ASSERT_TRUE(AvFxEffectFile(withAlt, true, &file));
    EXPECT_EQ(file, ConstEffectGet(withAlt)[2]);
    if (withoutAlt < 2077) {
        ASSERT_TRUE(AvFxEffectFile(withoutAlt, true, &file));
        EXPECT_EQ(file, ConstEffectGet(withoutAlt)[1]);
    }
    // The effect runner asks whose territory it is as it shows a model.
    {
        AvCharViewRecorder rest;
        AvCharEffects fx(&rest);
        fx.m_loaded = [](uint32_t) { return false; };
        for (bool asian : {false, true}) {
            CharViewSource source{};
            if (asian)
                source.asianTerritory = [] { return true; };
            CharViewSetSource(source);
            std::vector<AvCharEffect> effects = {{AV_EFFECT_TARGETED, {0, withAlt}}};
            fx.RunEffects(4, &effects);
            ASSERT_EQ(fx.m_waiting.size(), 1u);
            EXPECT_EQ(fx.m_waiting[0].fileId, ConstEffectGet(withAlt)[asian ? 2 : 1]) << asian;
            fx.m_waiting.clear();
        }
        CharViewSetSource({});
    }
    const uint32_t* row = ConstNpcBangGet(5);
    const struct {
        uint32_t flags;
        uint32_t file;
    } markers[] = {{0, row[1]}, {0x80, row[0]}, {0x40, row[2]}, {0xC0, row[2]}, {0x3F, row[1]}};
    for (const auto& m : markers) {
        if (!m.file)
            continue;
        ASSERT_TRUE(AvFxMarkerFile(5, m.flags, &file)) << m.flags;
        EXPECT_EQ(file, m.file) << m.flags;
    }
}

// An aura's model is its row's second word, and an NPC marker row names
// three model files of its own: all are file ids the tables hand out (from
// 2000000 up), not a row's plain numbers.
TEST(AvCharFx, AuraAndMarkerRowsNameModelFiles) {
    constexpr uint32_t kFirstFile = 2000000;
    for (uint32_t a = 0; a < 44; ++a) {
        uint32_t file = 0;
        ASSERT_TRUE(AvFxAuraFile(a, &file)) << a;
        EXPECT_GE(file, kFirstFile) << a;
    }
    std::set<uint32_t> files;
    for (uint32_t m = 0; m < 8; ++m)
        for (uint32_t flags : {0x80u, 0u, 0x40u}) {
            uint32_t file = 0;
            ASSERT_TRUE(AvFxMarkerFile(m, flags, &file)) << m << " " << flags;
            EXPECT_GE(file, kFirstFile) << m << " " << flags;
            files.insert(file);
        }
    EXPECT_EQ(files.size(), 24u) << "three files of their own per marker";
}

// The queue runs from its head up to the first effect that waits for an
// action; what follows waits with it, and the queue tells it is not empty.
TEST(AvCharFx, TheQueueStopsAtAWaitingEffect) {
    AvCharViewRecorder rest;
    AvCharEffects fx(&rest);
    const AvActionChar* action = reinterpret_cast<const AvActionChar*>(&rest);
    std::vector<AvCharEffect> effects = {
        {AV_EFFECT_DAMAGE, {0, FxWord(-0.1f)}},
        {AV_EFFECT_DAMAGE, {0, FxWord(-0.2f)}, action},
        {AV_EFFECT_DAMAGE, {0, FxWord(-0.3f)}},
    };
    EXPECT_FALSE(fx.RunEffects(4, &effects));
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].wait, action);
    ASSERT_EQ(fx.m_shown.size(), 1u);
    EXPECT_EQ(fx.m_shown[0].value, -0.1f);
    effects[0].wait = nullptr;
    EXPECT_TRUE(fx.RunEffects(4, &effects));
    EXPECT_EQ(fx.m_shown.size(), 3u);
}

// A tint's colour id comes from the server: one outside the colour table
// is logged and leaves the ghost alone.
TEST(AvCharFx, AGhostsColourOutsideTheTableIsLoggedAndIgnored) {
    AvGhost ghost;
    for (uint32_t color : {0u, 8u, 255u}) {
        LogCapture log;
        GhostSetColor(&ghost, color);
        EXPECT_EQ(LogCapture::Count("2:Ghost: no colour " + std::to_string(color)), 1) << color;
    }
}

// A damage is a loss: a positive amount counts with the healing flag only;
// anything else positive or not a number is taken as 0 and logged.
TEST(AvCharFx, DamageAboveZeroWithoutItsFlagIsTakenAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float amount;
        uint32_t flags;
        float taken;
        bool logged;
    } cases[] = {
        {-0.3f, 0, -0.3f, false}, {0, 0, 0, false},          {-1, 0x10000, -1, false},
        {0.5f, 0, 0, true},       {0.5f, 0x1, 0, true},       {0.5f, 0x2, 0.5f, false},
        {1e30f, 0x20000, 0, true}, {nan, 0, 0, true},          {nan, 0x2, 0, true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(FxWord(AvFxDamageAmount(4, c.amount, c.flags)), FxWord(c.taken)) << c.amount << " " << c.flags;
        EXPECT_EQ(!s_logged.empty(), c.logged) << c.amount << " " << c.flags;
    }
}

// The stated values: the pain sound's index by amount, the stat change's
// colours, the outcome texts and effect 5's colours.
TEST(AvCharFx, TheStatedValues) {
    const struct {
        float amount;
        uint32_t index;
    } pain[] = {{-1, 4}, {-0.5f, 4}, {-0.4999f, 3}, {-0.25f, 3}, {-0.2499f, 2}, {-0.01f, 2}};
    for (const auto& p : pain)
        EXPECT_EQ(AvFxPainSoundIndex(p.amount), p.index) << p.amount;

    const struct {
        uint32_t flags;
        bool observing;
        uint32_t allegiance;
        uint32_t color;
    } colors[] = {
        {0x2, false, 3, 0xFF00FFFF}, {0x3, true, 1, 0xFF00FFFF}, {0, true, 3, 0xFFFF8080},
        {0, false, 1, 0xFFFF8080},   {0, false, 3, 0xFFFFFF00},  {0x1, false, 3, 0xFFFFFF00},
    };
    for (const auto& c : colors)
        EXPECT_EQ(AvFxStatChangeColor(c.flags, c.observing, c.allegiance), c.color)
            << c.flags << " " << c.observing << " " << c.allegiance;

    const uint32_t texts[][2] = {{0, 471}, {1, 473}, {2, 475}, {3, 476}, {4, 478}, {5, 480}, {0xFFFFFFFF, 480}};
    for (const auto& t : texts)
        EXPECT_EQ(AvFxOutcomeText(t[0]), t[1]) << t[0];

    const uint32_t kinds[][2] = {
        {0, 0xFF0000FF}, {1, 0xFFFF0000}, {2, 0xFFFADC46}, {3, 0xFF7D6E96}, {4, 0xFFFFFFFF}, {99, 0xFFFFFFFF}};
    for (const auto& k : kinds)
        EXPECT_EQ(AvFxCodedTextColor(k[0]), k[1]) << k[0];
}

bool s_fxListAll = true;
bool FxListed(uint32_t key) {
    return s_fxListAll || key == 0x5F19EA9B;
}

// Link models by kind and hand; a point of 0, or one the animation data
// does not list, is the character's own.
TEST(AvCharFx, LinkAttachPoints) {
    const struct {
        uint32_t kind, fileAttach, hand, point;
    } cases[] = {
        {0, 0x1234, 0, 0x5F19EA9B}, {9, 0, 1, 0x5F19EA9B},      {2, 0x1234, 0, 0x9A20},
        {3, 0x1234, 0, 0x8EBF},     {5, 0x1234, 0, 0x932B878},  {5, 0x1234, 1, 0x5F19EA9B},
        {7, 0, 0, 0x932B878},       {7, 0, 1, 0x5F19EA9B},      {8, 0x1234, 1, 0x932B878},
        {10, 0, 0, 0x2AE38F},       {1, 0x1234, 0, 0x1234},     {6, 0x4321, 1, 0x4321},
        {1, 0, 0, 0x8EBF},          {4, 0, 0, 0x8EBF},
    };
    s_fxListAll = true;
    for (const auto& c : cases)
        EXPECT_EQ(AvFxLinkAttachPoint(c.kind, c.fileAttach, c.hand, FxListed), c.point) << c.kind << "/" << c.hand;
    s_fxListAll = false;
    EXPECT_EQ(AvFxLinkAttachPoint(0, 0, 0, FxListed), 0x5F19EA9Bu);
    EXPECT_EQ(AvFxLinkAttachPoint(8, 0, 0, FxListed), 0x8EBFu) << "not in the animation data";
    EXPECT_EQ(AvFxLinkAttachPoint(1, 0x1234, 0, FxListed), 0x8EBFu);
}

// Footsteps: water first (not on map 677), the splash or dust of four
// surfaces, a surface of 0 never splashes yet steps as 4 or 12, and the
// print kinds.
TEST(AvCharFx, Footsteps) {
    const struct {
        bool water, deep;
        uint32_t map, surface, result;
    } surfaces[] = {
        {true, false, 1, 8, 32}, {true, true, 1, 8, 36}, {true, true, 677, 8, 8}, {false, true, 1, 44, 44},
        {false, false, 1, 0, 0},
    };
    for (const auto& s : surfaces)
        EXPECT_EQ(AvFxFootstepSurface(s.water, s.deep, s.map, s.surface), s.result) << s.map << " " << s.surface;
    const uint32_t splash[][2] = {{4, 9167}, {44, 51367}, {24, 74041}, {48, 153614}, {0, 0}, {32, 0}, {12, 0}};
    for (const auto& s : splash)
        EXPECT_EQ(AvFxSplashFile(s[0]), s[1]) << s[0];
    const uint32_t tiles[][3] = {{0, 0, 1}, {0, 2, 3}, {36, 0, 9}, {7, 1, 1}, {44, 0, 11}};
    for (const auto& t : tiles)
        EXPECT_EQ(AvFxStepTile(t[0], t[1]), t[2]) << t[0] << " " << t[1];
    const uint32_t prints[][3] = {{0x200, 1, 1}, {0x200, 0, 0}, {0, 1, 3}, {0, 0, 2}, {0x1FF, 0, 2}};
    for (const auto& p : prints)
        EXPECT_EQ(AvFxPrintKind(p[0], p[1]), p[2]) << p[0] << " " << p[1];
}

// The effect runner with ids and values from the server and no view: out
// of table ids are logged and dropped, a positive damage without its flag
// counts as 0, nothing asserts.
TEST(AvCharFx, ServerValuesWithoutViewsNeverAssert) {
    AvCharViewRecorder rest;
    AvCharEffects fx(&rest);
    fx.m_loaded = [](uint32_t) { return true; };
    LogCapture log;
    std::vector<AvCharEffect> effects = {
        {AV_EFFECT_AURA, {44, 1}},
        {AV_EFFECT_AURA, {0xFFFFFFFF, 1}},
        {AV_EFFECT_AURA, {3, 0}},
        {AV_EFFECT_TARGETED, {9, 2077}},
        {AV_EFFECT_AT_POINT, {0, 0xFFFFFFFF, FxWord(1), FxWord(2), 0, 0xFFFF}},
        {AV_EFFECT_DAMAGE, {9, FxWord(0.75f), 0, 0, 0}},
        {AV_EFFECT_DAMAGE, {9, FxWord(0.75f), 0, 0, 0x2}},
        {AV_EFFECT_DAMAGE, {9, FxWord(-0.5f), 0, 0, 0}},
        {0xFFFFFFFF, {1, 2, 3, 4, 5, 6}},
    };
    EXPECT_TRUE(fx.RunEffects(4, &effects));
    EXPECT_TRUE(effects.empty());
    EXPECT_TRUE(LogCapture::Has("2:Effect: no aura 44"));
    EXPECT_TRUE(LogCapture::Has("2:Effect: no aura 4294967295"));
    EXPECT_EQ(LogCapture::Count("2:Effect: no effect 2077"), 1);
    EXPECT_EQ(LogCapture::Count("2:Effect: no effect 4294967295"), 1);
    EXPECT_TRUE(fx.m_links.empty());
    EXPECT_TRUE(fx.m_waiting.empty());
    std::vector<float> damage;
    for (const AvFxShown& s : fx.m_shown)
        if (s.code == AV_EFFECT_DAMAGE)
            damage.push_back(s.value);
    EXPECT_EQ(damage, (std::vector<float>{0, 0.75f, -0.5f}));
    fx.RemoveEffects(4);
    EXPECT_EQ(rest.CallsOf("RemoveEffects").size(), 1u) << "the rest of the outlet hears of it";
}

}  // namespace
