#include "agentview/avcharequip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agentview/avcharfx.h"
#include "agentview/avcharops.h"
#include "agentview/avmap.h"
#include "agentview/avsound.h"
#include "agentview/tests/avcharequiptest.h"
#include "base/rtl/file.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "const/constgame.h"
#include "engine/sound/fake/sndfake.h"
#include "tests/support/testlog.h"

namespace {

using namespace avequip;

TEST(AvCharEquipTables, HeldObjectsByTheField) {
    const struct {
        uint32_t v, h, mainType;
        bool shows;
        CharViewHeldObject want;
    } cases[] = {
        {1, 0, 2, true, {369360, 0, 0, 11}},
        {2, 0, 2, true, {369359, CHAR_VIEW_LINK_OFF_HAND_ALT, 369356, 1}},
        {3, 0, 2, true, {14392, 0, 0, 1}},
        {3, 0, 27, true, {14392, 0, 0, 1}},
        {3, 0, 5, false, {0, 0, 0, -1}},  // only with a sword or its like
        {4, 0, 5, true, {14392, CHAR_VIEW_LINK_OFF_HAND, 158394, 9}},
        {5, 0, 46, true, {14392, 0, 0, 2}},
        {6, 0, 2, false, {0, 0, 0, -1}},
        {0, 1, 5, true, {0, CHAR_VIEW_LINK_OFF_HAND, 175885, -1}},
        {1, 1, 5, true, {369360, CHAR_VIEW_LINK_OFF_HAND, 175885, 11}},
        {0, 2, 2, true, {0, CHAR_VIEW_LINK_OFF_HAND, 230701, 9}},
        {0, 2, 5, false, {0, 0, 0, -1}},
        {5, 2, 2, true, {14392, CHAR_VIEW_LINK_OFF_HAND, 230701, 9}},
    };
    for (const auto& c : cases) {
        CharViewHeldObject o;
        const uint32_t field = c.v << 16 | c.h << 24;
        EXPECT_EQ(CharViewHeldObjectOf(field, c.mainType, &o), c.shows) << c.v << " " << c.h << " " << c.mainType;
        EXPECT_EQ(o.mainFile, c.want.mainFile) << c.v << " " << c.h;
        EXPECT_EQ(o.offKind, c.want.offKind) << c.v << " " << c.h;
        EXPECT_EQ(o.offFile, c.want.offFile) << c.v << " " << c.h;
        EXPECT_EQ(o.stance, c.want.stance) << c.v << " " << c.h;
    }
}

TEST(AvCharEquipTables, SheathedModelsByType) {
    const struct {
        uint32_t type, kind, file;
    } rows[] = {{2, 9, 153621},  {5, 8, 153624},  {15, 8, 153627}, {22, 9, 153630}, {26, 9, 153633},
                {27, 9, 153636}, {32, 7, 164529}, {35, 8, 265607}, {36, 9, 265608}};
    for (const auto& r : rows) {
        uint32_t kind = 0, file = 0;
        ASSERT_TRUE(CharViewSheathedOf(r.type, &kind, &file)) << r.type;
        EXPECT_EQ(kind, r.kind) << r.type;
        EXPECT_EQ(file, r.file) << r.type;
    }
    for (uint32_t type : {0u, 6u, 24u, 46u, 255u}) {
        uint32_t kind, file;
        EXPECT_FALSE(CharViewSheathedOf(type, &kind, &file)) << type;
    }
}

TEST(AvCharEquipTables, ArmourSoundBits) {
    const struct {
        uint32_t flags, bits;
    } cases[] = {
        {1u << 0, 0x1},   {1u << 11, 0x2}, {1u << 10, 0x4},  {1u << 13, 0x10}, {1u << 4, 0x20},
        {1u << 3, 0x40},  {1u << 7, 0x80}, {1u << 8, 0x100}, {1u << 14, 0x200},
        {0, 0x8},                                   // nothing: bare
        {1u << 1 | 1u << 31, 0x8},                  // bits of no armour
        {1u << 0 | 1u << 14 | 1u << 3, 0x241},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharViewArmorBits(c.flags), c.bits) << std::hex << c.flags;
}

TEST(AvCharEquipTables, TeamColourShownAndGlowTints) {
    const struct {
        bool teamMap;
        uint32_t color;
        bool off;
        bool shown;
        uint32_t colour;
    } cases[] = {
        {true, 3, false, true, 3},  {true, 3, true, true, 3},   // a team map shows it even switched off
        {false, 3, false, true, 0}, {false, 3, true, false, 0}, // elsewhere no colour
        {true, 0, true, false, 0},  {true, 0, false, true, 0},
        {true, 200, false, true, 0},                            // beyond the table: none
    };
    for (const auto& c : cases) {
        bool shown;
        EXPECT_EQ(CharViewTeamColorShown(c.teamMap, c.color, c.off, &shown), c.colour)
            << c.teamMap << " " << c.color << " " << c.off;
        EXPECT_EQ(shown, c.shown) << c.teamMap << " " << c.color << " " << c.off;
    }
    for (uint32_t glow = 0; glow < 11; ++glow) {
        float rgba[4];
        ASSERT_TRUE(CharViewGlowTint(glow, rgba)) << glow;
        // Red, green and blue are the record's fifth to seventh bytes.
        uint8_t bytes[16];
        std::memcpy(bytes, ConstGlowGet(glow), sizeof bytes);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(rgba[i] * 255, (float)bytes[4 + i]) << glow << " " << i;
        EXPECT_EQ(rgba[3], 1.0f);
    }
    LogCapture log;
    float rgba[4];
    EXPECT_FALSE(CharViewGlowTint(11, rgba));
    EXPECT_FALSE(s_logged.empty());
}

TEST_F(AvCharEquipTest, EquipAndUnequipGoThroughTheQueue) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    const struct {
        bool equip;
        uint32_t slot, item;
        uint32_t weapon, offhand, weaponType, stance;
        uint32_t slot0, slot1, slot3;
    } steps[] = {
        {true, 0, kSword, kSword, 0, 2, 2, kSword, 0, 0},
        {true, 1, kShield, kSword, kShield, 2, 1, kSword, kShield, 0},  // a shield's stance
        {true, 3, kSword, kSword, kShield, 2, 1, kSword, kShield, kSword},
        {true, 0, kStaff, kStaff, kShield, 22, 7, kStaff, kShield, kSword},
        {false, 1, 0, kStaff, 0, 22, 7, kStaff, 0, kSword},
        {false, 0, 0, 0, 0, 46, 0, 0, 0, kSword},
        {false, 3, 0, 0, 0, 46, 0, 0, 0, 0},
    };
    for (const auto& s : steps) {
        const uint32_t before = v->m_slotItem[s.slot];
        if (s.equip)
            AvCharEquip(1, s.slot, s.item);
        else
            AvCharUnequip(1, s.slot);
        EXPECT_EQ(v->m_slotItem[s.slot], before) << "queued, not yet shown";
        Frame();
        const std::string at = std::to_string(s.slot) + " " + std::to_string(s.item);
        EXPECT_EQ(v->m_weaponItem, s.weapon) << at;
        EXPECT_EQ(v->m_offhandItem, s.offhand) << at;
        EXPECT_EQ(v->m_weaponType, s.weaponType) << at;
        EXPECT_EQ(v->m_stance, s.stance) << at;
        EXPECT_EQ(v->m_slotItem[0], s.slot0) << at;
        EXPECT_EQ(v->m_slotItem[1], s.slot1) << at;
        EXPECT_EQ(v->m_slotItem[3], s.slot3) << at;
    }
    // The staff's sound class is its sound type's.
    v->EquipItem(0, kStaff);
    EXPECT_EQ(v->m_weaponSoundClass, AvSoundGetItemClass(3));
}

// The server's items and slots, and agents without a view: logged, never
// shown, never fatal.
TEST_F(AvCharEquipTest, UnknownItemsSlotsAndAgentsAreLoggedAndDropped) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kSword);
    LogCapture log;
    AvCharEquip(1, 0, kUnknown);
    AvCharEquip(1, 9, kSword);
    AvCharUnequip(1, 12);
    Frame();
    EXPECT_TRUE(log.Has("2:(AgentId=1) equipped unreported item #999"));
    EXPECT_TRUE(log.Has("2:(AgentId=1) equipped unreported item #101"));
    EXPECT_EQ(v->m_weaponItem, kSword);
    EXPECT_EQ(v->m_slotItem[0], kSword);
    s_logged.clear();
    AvCharEquip(42, 0, kSword);
    AvCharUnequip(42, 0);
    AvCharSetModel(42, kBeast);
    AvCharClearModel(42);
    AvCharEquip(0, 0, kSword);
    EXPECT_EQ(s_logged.size(), 5u);
}

TEST_F(AvCharEquipTest, SheathingMovesTheWeaponToItsSheath) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kBow);
    s_links.clear();
    v->StatusChange(CHAR_STATUS_SHEATHED);
    EXPECT_EQ(Held(1, CHAR_VIEW_LINK_OFF_HAND), std::vector<uint32_t>{153624});
    EXPECT_EQ(v->m_slotItem[0], 0u);
    EXPECT_EQ(v->m_weaponItem, kBow) << "still held, only shown sheathed";
    // Equipping while sheathed sheathes the new weapon.
    v->EquipItem(0, kSword);
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_OFF_HAND).empty());
    EXPECT_EQ(Held(1, CHAR_VIEW_LINK_MAIN_HAND), std::vector<uint32_t>{153621});
    EXPECT_EQ(v->m_slotItem[0], 0u);
    v->StatusChange(0);
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_MAIN_HAND).empty());
    EXPECT_EQ(v->m_slotItem[0], kSword);
    // A torch is carried, sheathed or not.
    v->EquipItem(0, kTorch);
    v->StatusChange(CHAR_STATUS_SHEATHED);
    EXPECT_EQ(v->m_slotItem[0], kTorch);
    // Unequipping a sheathed weapon empties the hand and the sheath.
    v->EquipItem(0, kSword);
    ASSERT_FALSE(Held(1, CHAR_VIEW_LINK_MAIN_HAND).empty());
    v->UnequipItem(0);
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_MAIN_HAND).empty());
    EXPECT_EQ(v->m_slotItem[0], 0u);
    EXPECT_EQ(v->m_weaponItem, 0u);
}

TEST_F(AvCharEquipTest, AHeldObjectReplacesTheItemsAndTheStance) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kSword);
    v->EquipItem(1, kShield);
    ASSERT_EQ(v->m_stance, 1u);
    s_links.clear();
    v->StatusChange(4u << 16);
    EXPECT_EQ(Held(1, CHAR_VIEW_LINK_MAIN_HAND), std::vector<uint32_t>{14392});
    EXPECT_EQ(Held(1, CHAR_VIEW_LINK_OFF_HAND), std::vector<uint32_t>{158394});
    EXPECT_EQ(v->m_stance, 9u);
    EXPECT_EQ(v->m_slotItem[0], 0u);
    EXPECT_EQ(v->m_slotItem[1], 0u);
    // A sword equipped now waits behind the object.
    v->EquipItem(0, kSword);
    EXPECT_EQ(v->m_slotItem[0], 0u);
    v->StatusChange(0);
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_MAIN_HAND).empty());
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_OFF_HAND).empty());
    EXPECT_EQ(v->m_slotItem[0], kSword);
    EXPECT_EQ(v->m_slotItem[1], kShield);
    EXPECT_EQ(v->m_stance, 1u) << "the items' stance again";
    // Empty hands show nothing but object 5.
    v->UnequipItem(0);
    v->UnequipItem(1);
    s_links.clear();
    v->StatusChange(1u << 16);
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_MAIN_HAND).empty());
    v->StatusChange(5u << 16);
    EXPECT_EQ(Held(1, CHAR_VIEW_LINK_MAIN_HAND), std::vector<uint32_t>{14392});
    EXPECT_EQ(v->m_stance, 2u);
    // A torch is carried whatever the field says.
    v->StatusChange(0);
    v->EquipItem(0, kTorch);
    s_links.clear();
    v->StatusChange(4u << 16);
    EXPECT_EQ(v->m_slotItem[0], kTorch);
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_MAIN_HAND).empty());
    EXPECT_TRUE(Held(1, CHAR_VIEW_LINK_OFF_HAND).empty());
}

TEST_F(AvCharEquipTest, ATransformationReplacesTheModelAndReturns) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kSword);
    const ModelInst* own = ModelInstFrom(v->m_model);
    AvCharSetModel(1, kBeast);
    EXPECT_EQ(s_lastBuilt, kBeast);
    EXPECT_NE(ModelInstFrom(v->m_model), own);
    EXPECT_EQ(v->m_overrideModelId, kBeast);
    EXPECT_EQ(v->m_animation, CHAR_VIEW_ANIM_TRANSFORM);
    EXPECT_EQ(v->m_slotItem[0], kSword) << "the hands keep their items";
    Frame();
    // A second one, whose model lacks the transformation: straight to the
    // stand.
    AvCharSetModel(1, kPlainBeast);
    EXPECT_EQ(v->m_animation, 2u);
    Frame();
    AvCharClearModel(1);
    EXPECT_EQ(ModelInstFrom(v->m_model), own);
    EXPECT_EQ(v->m_overrideModelId, 0u);
    EXPECT_EQ(v->m_animation, 2u);
    Frame();
    // A restore without a replacement changes nothing.
    LogCapture log;
    AvCharClearModel(1);
    EXPECT_EQ(ModelInstFrom(v->m_model), own);
    EXPECT_TRUE(log.Has("1:(AgentId=1) model restored without a replacement"));
    // Id 0 means none: it replaces nothing and keeps nothing aside.
    AvCharSetModel(1, 0);
    EXPECT_EQ(ModelInstFrom(v->m_model), own);
    EXPECT_EQ(v->m_ownModel, nullptr);
    EXPECT_TRUE(log.Has("2:(AgentId=1) replacement model 0 refused"));
    // The view may go with its replacement on.
    AvCharSetModel(1, kBeast);
    Frame();
    AvCharDestroy(1);
}

// The mark (status 0x4) and the glow the view put on its model pass to
// each model that takes over: a replacement, the own one back, a rebuilt one.
TEST_F(AvCharEquipTest, ANewModelKeepsTheMarkAndTheTint) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->StatusChange(0x4);
    AvCharSetGlow(1, 3);
    const struct {
        const char* what;
        void (*step)();
    } steps[] = {
        {"replaced", [] { AvCharSetModel(1, kBeast); }},
        {"restored", [] { AvCharClearModel(1); }},
        {"rebuilt", [] { AvCharRefreshLook(1, 0); }},
    };
    for (const auto& s : steps) {
        const ModelInst* before = ModelInstFrom(v->m_model);
        s.step();
        ASSERT_NE(ModelInstFrom(v->m_model), before) << s.what;
        EXPECT_TRUE(HasTexture(v, 3)) << s.what;
        EXPECT_TRUE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT)) << s.what;
        Frame();
    }
}

// A replacement's scale comes from files and the server: outside the
// model's range it is brought in and logged, never fatal.
TEST_F(AvCharEquipTest, AReplacementsScaleOutOfRangeIsClamped) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    const struct {
        float scale, want;
        bool logged;
    } cases[] = {{2.0f, 2.0f, false}, {50.0f, std::nextafter(CHAR_VIEW_SCALE_MAX, 1.0f), true},
                 {0.01f, std::nextafter(CHAR_VIEW_SCALE_MIN, 1.0f), true}};
    for (const auto& c : cases) {
        s_replacementScale = c.scale;
        LogCapture log;
        AvCharSetModel(1, kBeast);
        EXPECT_FLOAT_EQ(v->m_scale, c.want) << c.scale;
        const bool logged = std::any_of(s_logged.begin(), s_logged.end(),
                                        [](const std::string& l) { return l.starts_with("2:Character scale"); });
        EXPECT_EQ(logged, c.logged) << c.scale;
        AvCharClearModel(1);
        EXPECT_FLOAT_EQ(v->m_scale, 1.0f);
    }
}

TEST_F(AvCharEquipTest, ARefreshedLookKeepsItsItemsAndWhatTheHandsShow) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kBow);
    v->EquipItem(3, kSword);
    v->StatusChange(CHAR_STATUS_SHEATHED);
    s_links.clear();
    s_lastBuilt = 0;
    AvCharRefreshLook(1, 77);
    EXPECT_EQ(s_lastBuilt, kDefinition);
    EXPECT_EQ(v->m_slotItem[3], kSword);
    EXPECT_EQ(v->m_slotItem[0], 0u);
    EXPECT_EQ(Held(1, CHAR_VIEW_LINK_OFF_HAND), std::vector<uint32_t>{153624}) << "still sheathed";
    EXPECT_EQ(v->m_animation, 6u);
    Frame();
    // A new look on the dead leaves them lying.
    v->StatusChange(CHAR_STATUS_SHEATHED | CHAR_STATUS_DEAD);
    Frame();
    ASSERT_EQ(v->m_animation, 62u);
    AvCharRefreshLook(1, 0);
    EXPECT_EQ(v->m_animation, 61u);
}

TEST_F(AvCharEquipTest, AGlowKeepsItsTintWhenTheTeamColourGoes) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT));
    AvCharSetGlow(1, 3);
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_TINT);
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_GLOW);
    EXPECT_TRUE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT));
    float want[4];
    ASSERT_TRUE(CharViewGlowTint(3, want));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(v->m_tint[i], want[i]);
    AvCharSetTeamColorShown(1, false);
    AvCharSetTeamColor(1, 0);
    v->ApplyTeamColor();
    EXPECT_TRUE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT));
    EXPECT_TRUE(v->CharFlags() & CHAR_VIEW_TINT);
    // A glow row beyond the table is logged and leaves the tint alone.
    AvCharView* w = Create(2);
    ASSERT_NE(w, nullptr);
    LogCapture log;
    AvCharSetGlow(2, 200);
    EXPECT_FALSE(w->CharFlags() & CHAR_VIEW_TINT);
    EXPECT_FALSE(s_logged.empty());
}

// The team colour the server sends with a character, before the view has
// drawn, shows with its first frame; the server's glow (value 29) tints.
TEST_F(AvCharEquipTest, ATeamColourSentBeforeTheFirstDrawShowsWithIt) {
    static uint32_t s_teamMap = MISSIONS;
    for (uint32_t id = 0; id < MISSIONS && s_teamMap == MISSIONS; ++id)
        if (ConstMissionGetClientData(id)[MISSION_WORD_FLAGS] & CHAR_VIEW_MAP_TEAM_COLORS)
            s_teamMap = id;
    ASSERT_LT(s_teamMap, MISSIONS);
    AvMapShutdown();
    AvMapSetSource({nullptr, [] { return s_teamMap; }});
    AvMapStartup();
    AvTestCreateAgent(1, 1000, 1000);
    ASSERT_TRUE(AvCharCreatePlayer(1, kDefinition, 0));
    AvCharView* v = View(1);
    ASSERT_NE(v, nullptr);
    AvCharSetTeamColor(1, 2);
    EXPECT_FALSE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT)) << "not before it draws";
    Frame();
    EXPECT_TRUE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT));
    float want[4];
    CharViewTeamTint(2, want);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(v->m_tint[i], want[i]) << i;
    // Once drawn, a change shows at once.
    AvCharSetTeamColor(1, 0);
    EXPECT_FALSE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT));
    AvCharSetTeamColor(1, 2);
    EXPECT_TRUE(HasTexture(v, CHAR_VIEW_TEXTURE_TINT));
    AvMapSetSource({});

    AvCharView* w = Create(2);
    ASSERT_NE(w, nullptr);
    AvCharEvent29(2, 4);
    ASSERT_TRUE(CharViewGlowTint(4, want));
    EXPECT_TRUE(w->CharFlags() & CHAR_VIEW_GLOW);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(w->m_tint[i], want[i]) << i;
}

TEST_F(AvCharEquipTest, TheDollIsASeparateModelOfTheLook) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    HModel model = (HModel)1;
    HComposite composite = (HComposite)1;
    EXPECT_FALSE(AvCharCreateDoll(9, &model, &composite));
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(composite, nullptr);
    ASSERT_TRUE(AvCharCreateDoll(1, &model, &composite));
    EXPECT_EQ(s_lastBuilt, kDefinition);
    EXPECT_NE(model, nullptr);
    EXPECT_NE(model, v->m_model);
    HandleClose(model);
    AvCharSetModel(1, kBeast);
    ASSERT_TRUE(AvCharCreateDoll(1, &model, &composite));
    EXPECT_EQ(s_lastBuilt, kBeast) << "the replacement's look";
    HandleClose(model);
}

// Hiding the hands' items empties both; showing them again takes what the
// character client says the hands hold.
TEST_F(AvCharEquipTest, HiddenHandItemsComeBackFromTheCharacterClient) {
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kSword);
    v->EquipItem(1, kShield);
    AvCharHideHandItems(1, 1);
    Frame();
    EXPECT_EQ(v->m_weaponItem, 0u);
    EXPECT_EQ(v->m_offhandItem, 0u);
    EXPECT_EQ(v->m_slotItem[0], 0u);
    EXPECT_EQ(v->m_slotItem[1], 0u);
    s_held = {{0, kBow}};
    AvCharHideHandItems(1, 0);
    Frame();
    EXPECT_EQ(v->m_weaponItem, kBow);
    EXPECT_EQ(v->m_offhandItem, 0u) << "an empty hand stays empty";
}

// A blow's outcome and a step sound of what the struck or stepping character
// wears: the armoured model's class flag bit 4 is armour bit 0x20 (the
// struck sound's armour 5, the rustle 230139); a bare one is 0x8 (3, no
// rustle).
TEST_F(AvCharEquipTest, BlowsAndStepsSoundOfTheArmourWorn) {
    ASSERT_NE(Create(1, 0, kArmoured), nullptr);
    ASSERT_NE(Create(2), nullptr);
    ASSERT_NE(Create(3), nullptr);
    AvCharEffects* fx = AvCharEffectsGet();
    char16_t rustle[3];
    FileIdToName(230139, rustle);
    SndFakeSetQuality(2);
    const struct {
        AgentId agent;
        int32_t armour;
        bool rustles;
    } cases[] = {{1, 5, true}, {2, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        EXPECT_EQ(View(c.agent)->ArmorSoundFlags(2), c.rustles ? 0x20u : 0x8u);
        SndFakePlaysReset();
        AvCharEffect outcome{AV_EFFECT_OUTCOME, {3, 1}};
        outcome.actionAgent = 3;
        fx->RunEffect(c.agent, outcome);
        fx->Footstep(c.agent, 0);
        std::vector<int32_t> armour;
        bool rustled = false;
        for (const SndFakePlay& p : SndFakePlays()) {
            if (p.kind == SndFakePlay::SCRIPT_VAR && p.key == 0x590BC668)
                armour.push_back(p.value);
            rustled |= p.kind == SndFakePlay::PLAY_3D && p.path == rustle;
        }
        EXPECT_EQ(armour, std::vector<int32_t>{c.armour});
        EXPECT_EQ(rustled, c.rustles);
    }
    SndFakePlaysReset();
}

// The effects' models take their time to fade out, for as long as the test.
struct SlowFadeOut {
    AvCharEffects* fx = AvCharEffectsGet();
    SlowFadeOut() { fx->m_fadeOut = [](HModel) { return 0.35f; }; }
    ~SlowFadeOut() { fx->m_fadeOut = nullptr; }
    SlowFadeOut(const SlowFadeOut&) = delete;
    SlowFadeOut& operator=(const SlowFadeOut&) = delete;
};

// With the effects' own links a drawn weapon's sheath fades out (its models
// take their time) while the weapon is back in hand.
TEST_F(AvCharEquipTest, ADrawnWeaponsSheathFadesOut) {
    CharViewSetHooks({});
    SlowFadeOut slow;
    AvCharEffects* fx = slow.fx;
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kBow);
    v->StatusChange(CHAR_STATUS_SHEATHED);
    ASSERT_EQ(fx->m_links.size(), 1u);
    EXPECT_EQ(fx->m_links[0].kind, CHAR_VIEW_LINK_OFF_HAND);
    v->StatusChange(0);
    EXPECT_EQ(v->m_slotItem[0], kBow);
    ASSERT_EQ(fx->m_links.size(), 1u);
    EXPECT_TRUE(fx->m_links[0].ending);
    Frame(400);
    EXPECT_TRUE(fx->m_links.empty());
}

// A sheath drawn, put back and drawn again within its fade: each fade ends
// after its own time, the first one's end does not cut the second short.
TEST_F(AvCharEquipTest, EachSheathFadesForItsOwnTime) {
    CharViewSetHooks({});
    SlowFadeOut slow;
    AvCharEffects* fx = slow.fx;
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kBow);
    v->StatusChange(CHAR_STATUS_SHEATHED);
    v->StatusChange(0);
    Frame(200);
    v->StatusChange(CHAR_STATUS_SHEATHED);
    v->StatusChange(0);
    ASSERT_EQ(fx->m_links.size(), 2u);
    Frame(200);
    ASSERT_EQ(fx->m_links.size(), 1u) << "the first fade is over";
    EXPECT_TRUE(fx->m_links[0].ending) << "the second still fades";
    Frame(200);
    EXPECT_TRUE(fx->m_links.empty());
}

// A held object put away fades out of both hands while the items are back.
TEST_F(AvCharEquipTest, AHeldObjectPutAwayFadesOut) {
    CharViewSetHooks({});
    SlowFadeOut slow;
    AvCharEffects* fx = slow.fx;
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    v->EquipItem(0, kSword);
    v->EquipItem(1, kShield);
    v->StatusChange(4u << 16);
    const auto links = [&] {
        std::vector<std::pair<uint32_t, bool>> out;
        for (const AvLinkObject& l : fx->m_links)
            out.emplace_back(l.kind, l.ending);
        return out;
    };
    using Links = std::vector<std::pair<uint32_t, bool>>;
    ASSERT_EQ(links(), (Links{{CHAR_VIEW_LINK_MAIN_HAND, false}, {CHAR_VIEW_LINK_OFF_HAND, false}}));
    v->StatusChange(0);
    EXPECT_EQ(links(), (Links{{CHAR_VIEW_LINK_MAIN_HAND, true}, {CHAR_VIEW_LINK_OFF_HAND, true}}));
    EXPECT_EQ(v->m_slotItem[0], kSword);
    EXPECT_EQ(v->m_slotItem[1], kShield);
    Frame(400);
    EXPECT_TRUE(fx->m_links.empty());
}

uint32_t s_equipMapKind = AV_MAP_OUTPOST;
uint32_t s_equipPref82 = 0;

// The walker's model over a player's composite (a stand-in without parts)
// whose appearance word is the agent: the controlled player's summary tells
// whose it is.
HComposite BuildPlayer(AgentId agent, uint32_t definition, uint32_t player, const float position[3], HModel* model,
                       float* scale) {
    Build(agent, definition, player, position, model, scale);
    return player ? (HComposite)CompositePlayerCreate(0, 0, agent, position, nullptr, nullptr) : nullptr;
}

AgentId Controlled() {
    uint32_t summary[COMPOSITE_SUMMARY_WORDS];
    return CompositeGetSummary(nullptr, summary) ? summary[0] : 0;
}

// The own character's composite is the controlled player's from its
// creation and its rebuilds; action 15 hands it to another player, never to
// a character without a player's composite.
TEST_F(AvCharEquipTest, TheOwnCompositeIsTheControlledPlayers) {
    struct Restore {
        ~Restore() { CompositeSetControlledPlayer(nullptr); }
    } restore;
    CharViewSetModelBuilder(BuildPlayer);
    ASSERT_NE(Create(1, 500), nullptr);
    EXPECT_EQ(Controlled(), 0u) << "another's";
    AvCharView* own = Create(2, 77);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Controlled(), 2u);
    AvCharAddGeometry(1);
    Frame();
    EXPECT_EQ(Controlled(), 1u);
    ASSERT_NE(Create(3), nullptr);
    AvCharAddGeometry(3);
    Frame();
    EXPECT_EQ(Controlled(), 1u) << "no player's composite";
    own->RebuildModelKeepItems();
    EXPECT_EQ(Controlled(), 2u);
}

// The program's own builder: the own character's composite takes the model
// flags and full detail; others full detail on game maps or with flag
// preference 82, else the lesser.
TEST_F(AvCharEquipTest, PlayersAreComposedInTheirDetail) {
    struct Restore {
        ~Restore() {
            CompositeSetControlledPlayer(nullptr);
            AvMapSetSource({});
        }
    } restore;
    CharViewSetModelBuilder(nullptr);
    CharViewSource source{};
    source.localPlayerId = [] { return 77u; };
    source.allegiance = [](AgentId) { return 3u; };
    source.prefFlag = [](uint32_t pref) { return pref == 82 ? s_equipPref82 : 0u; };
    CharViewSetSource(source);
    AvMapSetSource({[] { return s_equipMapKind; }, [] { return 0u; }});
    const struct {
        uint32_t player, mapKind, pref82;
        uint32_t flags, resolution;
    } cases[] = {
        {77, AV_MAP_OUTPOST, 0, COMPOSITE_CREATE_MODEL_FLAGS, 0},
        {500, AV_MAP_OUTPOST, 0, 0, 1},
        {500, AV_MAP_OUTPOST, 1, 0, 0},
        {500, AV_MAP_GAME, 0, 0, 0},
    };
    AgentId agent = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(agent);
        s_equipMapKind = c.mapKind;
        s_equipPref82 = c.pref82;
        AvMapShutdown();
        AvMapStartup();
        AvTestCreateAgent(agent, 1000, 1000);
        ASSERT_TRUE(AvCharCreatePlayer(agent, kDefinition, c.player));
        const auto* p = dynamic_cast<const CICompositePlayer*>(CompositeFromHandle(View(agent)->m_composite));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_flags, c.flags);
        EXPECT_EQ(p->m_resolution, c.resolution);
        ++agent;
    }
}

uint32_t s_equipMap = 0;

// A player on a map of type 3 or 19 wears the map's decoration from its
// creation on; a non-player there does not, nor a player elsewhere.
TEST_F(AvCharEquipTest, APlayerOnADecoratedMapWearsItFromItsCreation) {
    uint32_t decorated = MISSIONS, plain = MISSIONS;
    for (uint32_t id = 0; id < MISSIONS; ++id) {
        const uint32_t type = ConstMissionGetClientData(id)[MISSION_WORD_REGION];
        uint32_t& found = type == 3 || type == 19 ? decorated : plain;
        if (found == MISSIONS)
            found = id;
    }
    ASSERT_LT(decorated, MISSIONS);
    ASSERT_LT(plain, MISSIONS);
    struct Restore {
        ~Restore() { AvMapSetSource({}); }
    } restore;
    AvMapSetSource({[] { return 1u; }, [] { return s_equipMap; }});
    const struct {
        uint32_t map;
        AgentId agent;
        uint32_t player;
        bool wears;
    } cases[] = {{decorated, 1, 500, true}, {decorated, 2, 0, false}, {plain, 3, 501, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        s_equipMap = c.map;
        AvMapShutdown();
        AvMapStartup();
        s_links.clear();
        ASSERT_NE(Create(c.agent, c.player), nullptr);
        EXPECT_EQ(Held(c.agent, CHAR_VIEW_LINK_MAP_DECORATION),
                  c.wears ? std::vector<uint32_t>{CHAR_VIEW_MAP_DECORATION_FILE} : std::vector<uint32_t>{});
    }
}

}  // namespace

namespace {

// Whether the child model hangs on one of the parent's attach points.
bool HangsOn(HModel parent, HModel child) {
    if (!parent || !child)
        return false;
    const ModelInst* p = ModelInstFrom(parent);
    const ModelAnim* c = ModelInstFrom(child);
    for (const ModelAttachState& a : p->attach)
        if (std::find(a.children.begin(), a.children.end(), c) != a.children.end())
            return true;
    return false;
}

// Every character and replacement gets a model of its own of a file with
// the point the effects' links hang on when their file names none.
std::string HangerFile() {
    const std::string path = s_walker.substr(0, s_walker.rfind('/')) + "/hanger.mdl";
    if (std::filesystem::exists(path))
        return path;
    std::string command = AvTestScript("avcharviewmodel.py", path) + " attach:8ebf";
    char arg[64];
    for (uint32_t a : {2u, 6u, 61u}) {
        std::snprintf(arg, sizeof arg, " %x:%u:", Key(a), 50000u);
        command += arg;
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

HComposite BuildHanger(AgentId, uint32_t, uint32_t, const float position[3], HModel* model, float* scale) {
    const std::string path = HangerFile();
    *model = ModelCreate(std::u16string(path.begin(), path.end()).c_str(), position, 0, nullptr);
    *scale = 1;
    return nullptr;
}

HComposite BuildNoModel(AgentId, uint32_t, uint32_t, const float*, HModel* model, float* scale) {
    *model = nullptr;
    *scale = 1;
    return nullptr;
}

// The effects take every file as loaded, for as long as the test.
struct AllLoaded {
    AvCharEffects* fx = AvCharEffectsGet();
    AllLoaded() { fx->m_loaded = [](uint32_t) { return true; }; }
    ~AllLoaded() { fx->m_loaded = nullptr; }
    AllLoaded(const AllLoaded&) = delete;
    AllLoaded& operator=(const AllLoaded&) = delete;
};

std::vector<const AvLinkObject*> Auras(const AvCharEffects* fx) {
    std::vector<const AvLinkObject*> out;
    for (const AvLinkObject& l : fx->m_links)
        if (l.kind == AV_LINK_AURA)
            out.push_back(&l);
    return out;
}

// An aura the server put on stays through every change of the character's
// model and hangs on the one shown from the next frame; asked for again it
// is still worn once, and taken off it is gone.
TEST_F(AvCharEquipTest, AnAuraMovesToEachNewModel) {
    CharViewSetHooks({});
    AllLoaded loaded;
    AvCharEffects* fx = loaded.fx;
    CharViewSetModelBuilder(BuildHanger);
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    const AvCharEffect aura = {AV_EFFECT_AURA, {3, 1}};
    fx->RunEffect(1, aura);
    fx->RunEffect(1, aura);
    ASSERT_EQ(Auras(fx).size(), 1u) << "a second request wears no second aura";
    ASSERT_TRUE(HangsOn(v->m_model, Auras(fx)[0]->models[0]));
    struct Change {
        const char* what;
        void (*change)(AvCharView*);
    } changes[] = {
        {"replaced", [](AvCharView*) { AvCharSetModel(1, kBeast); }},
        {"replaced again", [](AvCharView*) { AvCharSetModel(1, kPlainBeast); }},
        {"restored", [](AvCharView*) { AvCharClearModel(1); }},
        {"rebuilt", [](AvCharView* view) { view->RebuildModelKeepItems(); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.change(v);
        ASSERT_EQ(Auras(fx).size(), 1u) << "the aura stays";
        Frame();
        ASSERT_EQ(Auras(fx).size(), 1u);
        EXPECT_TRUE(HangsOn(v->m_model, Auras(fx)[0]->models[0]));
        if (v->m_ownModel) {
            EXPECT_FALSE(HangsOn(v->m_ownModel, Auras(fx)[0]->models[0])) << "off the model put aside";
        }
    }
    fx->RunEffect(1, {AV_EFFECT_AURA, {3, 0}});
    EXPECT_TRUE(Auras(fx).empty());
}

// A link put on a character still without a model hangs on the model once
// it comes, at the next frame.
TEST_F(AvCharEquipTest, ALinkBeforeTheModelHangsOnceItComes) {
    CharViewSetHooks({});
    AllLoaded loaded;
    AvCharEffects* fx = loaded.fx;
    CharViewSetModelBuilder(BuildNoModel);
    AvCharView* v = Create(1);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->m_model, nullptr);
    fx->RunEffect(1, {AV_EFFECT_AURA, {3, 1}});
    ASSERT_EQ(Auras(fx).size(), 1u) << "kept while there is nothing to hang on";
    Frame();
    CharViewSetModelBuilder(BuildHanger);
    v->RebuildModelKeepItems();
    ASSERT_NE(v->m_model, nullptr);
    Frame();
    ASSERT_EQ(Auras(fx).size(), 1u);
    EXPECT_TRUE(HangsOn(v->m_model, Auras(fx)[0]->models[0]));
    // Its removal takes it off the model it hangs on.
    HModel aura = (HModel)HandleDuplicate(Auras(fx)[0]->models[0]);
    fx->RunEffect(1, {AV_EFFECT_AURA, {3, 0}});
    EXPECT_FALSE(HangsOn(v->m_model, aura));
    HandleClose(aura);
}

}  // namespace
