/*
 * Tests the skill image, GmCtlSkImageProc, then its overlays on their own and the functions behind
 * them, on a fake graphics core. Skills, icons held, target, combo state and weapon come from s_w
 * through the service table FAKE: a test alters s_w, sends a message or lets time pass, and looks
 * at the result. Results are read from the image's child frames, from the reference counts in
 * SkillImage::s_iconTextureCache, and from the models that the fake core keeps once the content is
 * rebuilt. The cache is static and shared by all images, so the fixture checks that it is gone
 * after each test.
 */
#include "ui/game/controls/gmctlskimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/game/controls/gmctlskimageeffect.h"

namespace gmctlskimage_test {
namespace {

using Controls::SkillImage;

// Gives the name under which the graphics core knows an archive file. The buffer holds two
// characters and the terminator that the string is built from.
std::u16string Art(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

// Skills of the fake table: id -> row; icon file = 700000 + id.
constexpr uint32_t ICON_BASE = 700000;
// Consecutive ids: SetUp gives an icon size to every skill from PLAIN to MISSING_ICON in one loop.
constexpr uint32_t PLAIN = 10, ELITE_SPELL = 11, STANCE_10 = 12, ATTACK = 13, COMBO_NEEDY = 14, SWORD_ONLY = 15,
                   MISSING_ICON = 16;
constexpr uint32_t ME = 5, FOE = 6, MY_INVENTORY = 50;

// The state behind the fake services. Changing it tells the image nothing; an image looks again
// only when a message makes it.
struct World {
    std::map<uint32_t, GmSkImageRow> rows;
    // A file without an entry counts as held, so a test lists only those it wants missing.
    std::map<uint32_t, bool> archive;  // file -> held
    uint32_t caps = 0;
    uint32_t target = 0, allegiance = 3, comboState = 0, status = 0;
    bool observer = false;
    uint32_t weaponType = 0;  // 0: none
};
World s_w;

// Filled by position, so the functions must keep the order of the fields in GmSkImageServices.
// MISSING_ICON is given file 0, that is, no icon at all, which differs from a file the archive
// lacks.
const GmSkImageServices FAKE = {
    [](uint32_t skill, GmSkImageRow* out) {
        auto it = s_w.rows.find(skill);
        if (it == s_w.rows.end())
            return false;
        *out = it->second;
        return true;
    },
    [](uint32_t skill) { return skill == MISSING_ICON ? 0u : ICON_BASE + skill; },
    [](uint32_t file) {
        auto it = s_w.archive.find(file);
        return it == s_w.archive.end() || it->second;
    },
    [] { return s_w.caps; },
    [] { return ME; },
    [] { return s_w.target; },
    [](uint32_t agent) { return agent == FOE; },
    [](uint32_t) { return s_w.allegiance; },
    [](uint32_t) { return s_w.comboState; },
    [](uint32_t) { return s_w.status; },
    [] { return s_w.observer; },
    [](uint32_t agent) { return agent == ME ? MY_INVENTORY : 0u; },
    [](uint32_t, uint32_t* type) {
        *type = s_w.weaponType;
        // The type is written in either case; the return value says whether a weapon is held.
        return s_w.weaponType != 0;
    },
};

// Installs the fake services and a table of skills, and offers helpers to create images, count
// references, rebuild content and let time pass.
class SkillImageTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World{};
        s_w.rows[PLAIN] = {1, 0, 1, 0, 0, 0};
        s_w.rows[ELITE_SPELL] = {4, 0x4, 2, 0, 0, 0};
        s_w.rows[STANCE_10] = {6, 0, 10, 0, 0, 0};
        s_w.rows[ATTACK] = {8, 0x4, 1, 2, 0, 0};
        // The fifth value is a mask of the combo states accepted: 0x2 takes state 1 and not state
        // 2, as the requirement cases below show.
        s_w.rows[COMBO_NEEDY] = {8, 0, 1, 0, 0x2, 0};
        // The last value masks the weapons allowed: a held type 32 meets 0x8 and type 2 does not.
        s_w.rows[SWORD_ONLY] = {8, 0, 1, 0, 0, 0x8};
        s_w.rows[MISSING_ICON] = {1, 0, 1, 0, 0, 0};
        for (uint32_t art : {265556u, 265559u, 157942u, 143772u, 265557u, 144753u, 143776u, 265562u, 143032u,
                             257172u, 143774u, 164476u, 164477u, 158160u, 158162u, 122685u})
            GrFakeSetFileDims(Art(art).c_str(), {256, 256});
        // The fake core supplies a texture for a file whose size it was told. A file left out here
        // has no art, which AnIconWithoutArtDrawsNothing relies on.
        for (uint32_t skill = PLAIN; skill <= MISSING_ICON; ++skill)
            GrFakeSetFileDims(Art(ICON_BASE + skill).c_str(), {64, 64});
        GmSkImageSetServices(&FAKE);
    }
    void TearDown() override {
        FrameScriptTest::TearDown();
        GmSkImageSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        // Checked after the frames are gone, because the image class holds its reference for as
        // long as it lives.
        EXPECT_FALSE(SkillImage::s_iconTextureCache) << "the class kept its cache reference";
    }
    // A root frame of 64 by 64. Images that exist side by side need different codes.
    static FrameId Image(uint32_t styles = 0, int32_t code = 1) {
        FrameId id = FrameCreate(0, styles, code, GmCtlSkImageProc, nullptr, nullptr);
        const Coord2f at = {0, 0}, size = {64, 64};
        FrameSetPosition(id, &at, &size);
        return id;
    }
    // Tells two states apart: 0 is a texture still in the cache that nobody holds, ~0u a file the
    // cache does not know.
    static uint32_t Refs(uint32_t file) {
        const Controls::TextureRecord* r = SkillImage::s_iconTextureCache->Find(file);
        return r ? r->m_referenceCount : ~0u;
    }
    static FrameId Child(FrameId image, int32_t code) { return FrameGetChild(image, code); }
    // Forces a rebuild, since content is otherwise made only on an update, and returns the single
    // model of content layer 5. Null means that there was no model there, or more than one. Call
    // it again after each change to see the new model.
    static const GrFakeModel* IconModel(FrameId image) {
        FrameInvalidateContent(image);
        FrameLayoutRun();
        FrameContentUpdate(0);
        const TArray<HGrModel>* models = FrameContentLayer(image, 5);
        if (!models || models->Count() != 1)
            return nullptr;
        return GrFakeModelOf((*models)[0]);
    }
    // Lets time pass for every frame at once by broadcasting an update.
    static void Tick(float seconds) {
        FrameUpdateMsg msg = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
};

TEST_F(SkillImageTest, AnImageHoldsItsSkillsIconWhileItShowsIt) {
    FrameId a = Image(), b = Image(0, 2);
    ASSERT_TRUE(SkillImage::s_iconTextureCache) << "the class takes the cache";
    EXPECT_EQ(Refs(SKILL_IMAGE_EMPTY_ART), 1u) << "the empty icon, for the class's life";
    FrameSendMsg(a, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
    FrameSendMsg(b, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
    // Two images of one skill share the texture and hold one reference each.
    EXPECT_EQ(Refs(ICON_BASE + PLAIN), 2u);
    FrameSendMsg(a, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
    EXPECT_EQ(Refs(ICON_BASE + PLAIN), 2u) << "the same skill again changes nothing";
    // The new icon is taken and the old one let go, which leaves only b's reference to PLAIN.
    FrameSendMsg(a, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, ELITE_SPELL, 0);
    EXPECT_EQ(Refs(ICON_BASE + PLAIN), 1u);
    EXPECT_EQ(Refs(ICON_BASE + ELITE_SPELL), 1u);
    FrameSendMsg(a, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 0, 0);
    // The count is 0 and not ~0u: letting go leaves the texture in the cache.
    EXPECT_EQ(Refs(ICON_BASE + ELITE_SPELL), 0u) << "no skill: the icon is let go";
    FrameSendMsg(a, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, MISSING_ICON, 0);
    // The three are the empty icon, PLAIN and ELITE_SPELL.
    EXPECT_EQ(SkillImage::s_iconTextureCache->Count(), 3u) << "a skill without an icon file takes none";
    FrameDestroy(b);
    EXPECT_EQ(Refs(ICON_BASE + PLAIN), 0u) << "a destroyed image lets its icon go";
    FrameDestroy(a);
}

// Skill ids reach the image from the server: one past the table shows the
// empty slot and lets the icon shown before go.
TEST_F(SkillImageTest, ASkillPastTheTableShowsNone) {
    LogCapture log;
    s_w.caps = 0x8000;  // icons kept as loaded: the model names its file
    FrameId image = Image();
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
    ASSERT_EQ(Refs(ICON_BASE + PLAIN), 1u);
    // The first id past the table and the largest possible one. On the second round the image
    // already shows none, and the refusal is logged again all the same.
    for (uint32_t skill : {3433u, 0xFFFFFFFFu}) {
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
        EXPECT_EQ(Refs(ICON_BASE + PLAIN), 0u);
        EXPECT_TRUE(LogCapture::Has("1:Skill image: no skill " + std::to_string(skill) + ", shown as none"));
    }
    const GrFakeModel* model = IconModel(image);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->material->layers[0]->file, Art(SKILL_IMAGE_EMPTY_ART)) << "the empty slot";
    EXPECT_EQ(SkillImage::s_iconTextureCache->Count(), 2u) << "the empty icon and the one let go, nothing new";
    FrameDestroy(image);
}

TEST_F(SkillImageTest, TheIconDrawsOverItsFramesCellScaledToTheImage) {
    // Devices with capability 0x8000 and without 0x200 keep icons as
    // loaded; on the others every icon is a 64 x 64 DXT1 copy.
    struct Case {
        uint32_t caps;
        bool converted;
    };
    // Icons stay as loaded only if 0x8000 is set and 0x200 is not: 0x8200 has both and is
    // converted.
    const Case cases[] = {{0x8000, false}, {0, true}, {0x8200, true}, {0x200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        // Set before the image is created, because the choice between loaded and converted icons
        // belongs to the cache that the first image brings in.
        s_w.caps = c.caps;
        FrameId image = Image();
        const GrFakeModel* empty = IconModel(image);
        ASSERT_TRUE(empty);
        // The icon is the first layer and the sheet of frames the second, with or without a skill.
        ASSERT_EQ(empty->material->layers.size(), 2u);
        EXPECT_EQ(empty->material->layers[1]->file, Art(SKILL_IMAGE_FRAMES_ART));
        EXPECT_EQ(empty->layer, 6u);
        EXPECT_EQ(empty->geoset->fvf, 0x301u);
        // A converted texture is a copy that no longer names its file, so only the loaded one can
        // be recognised this way.
        if (!c.converted) {
            EXPECT_EQ(empty->material->layers[0]->file, Art(SKILL_IMAGE_EMPTY_ART)) << "no skill: the empty icon";
        }

        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
        const GrFakeModel* icon = IconModel(image);
        ASSERT_TRUE(icon);
        const GrFakeTexture* texture = icon->material->layers[0];
        if (c.converted) {
            EXPECT_EQ(texture->format, (uint32_t)GR_FMT_DXT1);
            EXPECT_EQ(texture->dims.x, 64u);
            EXPECT_EQ(texture->writes.size(), 1u);
        } else {
            EXPECT_EQ(texture->file, Art(ICON_BASE + PLAIN));
        }
        // A plain skill without the type style: the unit quad over cell
        // (0, 0), the icon's inner seven eighths.
        ASSERT_EQ(icon->geoset->vertices.size(), 28u);
        // Seven floats a vertex: the position, the place in the icon and the place in the frames.
        // The icon is cut by 1/16 on each side, hence 0.0625 and 0.9375. In the sheet of 256
        // texels the cell is 56 high and is drawn in by half a texel, 0.5 / 256 = 1/512, so that
        // filtering does not pick up its neighbour.
        const std::vector<float> first(icon->geoset->vertices.begin(), icon->geoset->vertices.begin() + 7);
        EXPECT_EQ(first, (std::vector<float>{0, 0, 0, 0.0625f, 0.9375f, 1.0f / 512, 56.0f / 256 - 1.0f / 512}));

        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, 1, 0);
        const GrFakeModel* grey = IconModel(image);
        ASSERT_TRUE(grey);
        EXPECT_EQ(grey->material->layers.size(), 3u) << "greyed through the fallback colour";
        FrameDestroy(image);
        // Restarts only the frame engine, so the next case begins with a new image class and a new
        // cache for its capabilities, while s_w keeps its rows.
        FrameScriptTest::TearDown();
        FrameScriptTest::SetUp();
    }
}

// An icon the archive cannot give draws nothing rather than a broken
// material.
TEST_F(SkillImageTest, AnIconWithoutArtDrawsNothing) {
    // One past the skills that SetUp gave an icon size: its row exists and the archive claims its
    // file, but no texture can be made from it.
    constexpr uint32_t NO_ART = 17;
    s_w.rows[NO_ART] = {1, 0, 1, 0, 0, 0};
    FrameId image = Image();
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, NO_ART, 0);
    EXPECT_FALSE(IconModel(image));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
    // The failed icon leaves nothing behind that would stop the next one.
    EXPECT_TRUE(IconModel(image));
    FrameDestroy(image);
}

TEST_F(SkillImageTest, FramesCellsAndProgressColoursFollowTheSkillsType) {
    struct Case {
        uint32_t skill, styles, geoset, color;
    };
    const uint32_t TYPED = GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME;
    // Without the type style only two looks remain, cell 8 and cell 9 for the elite skill, in one
    // colour; an image without a skill is cell 8 in white under both styles. With the style, each
    // skill gets the cell and colour of its own kind.
    const Case cases[] = {
        {0, TYPED, 8, 0xFFFFFFFF},          {0, 0, 8, 0xFFFFFFFF},
        {PLAIN, 0, 8, 0xFFC3C1BB},          {ELITE_SPELL, 0, 9, 0xFFC3C1BB},
        {PLAIN, TYPED, 6, 0xFF4E9C49},      {ELITE_SPELL, TYPED, 5, 0xFFE93DB5},
        {STANCE_10, TYPED, 10, 0xFFBE9F49}, {ATTACK, TYPED, 1, 0xFFDFB13E},
        {COMBO_NEEDY, TYPED, 0, 0xFFDFB13E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skill " << c.skill << " styles " << c.styles);
        EXPECT_EQ(SkillImageGetGeoset(c.skill, c.styles), c.geoset);
        EXPECT_EQ(SkillImageGetTypeColor(c.skill, c.styles), c.color);
    }
    // The row is read on each call: the same skill moves from cell 6 to cell 2 and changes colour
    // as soon as its type and profession do.
    s_w.rows[PLAIN].type = 6;
    s_w.rows[PLAIN].profession = 3;
    EXPECT_EQ(SkillImageGetGeoset(PLAIN, TYPED), 2u);
    EXPECT_EQ(SkillImageGetTypeColor(PLAIN, TYPED), 0xFFA8D438u);
}

TEST_F(SkillImageTest, ShowMessagesKeepEachOverlayExactlyWhileAsked) {
    FrameId image = Image();
    struct Case {
        uint32_t msg;
        int32_t child;
        int32_t layer;
    };
    // The child's code equals the number in the message's name. The layer has no such rule, so it
    // is listed for each one.
    const Case cases[] = {
        {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0, 0, 8},   {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, 4, 11},
        {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_5, 5, 12},  {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8, 8, 13},
        {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9, 9, 6},   {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_10, 10, 9},
        {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14, 14, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        FrameSendMsg(image, c.msg, 1, 0);
        FrameId child = Child(image, c.child);
        ASSERT_TRUE(child);
        EXPECT_EQ(FrameGetLayer(FrameFromId(child)), c.layer);
        FrameSendMsg(image, c.msg, 1, 0);
        // Comparing the ids catches an overlay that is destroyed and made again, which would
        // restart any animation it runs.
        EXPECT_EQ(Child(image, c.child), child) << "shown twice: still the one";
        FrameSendMsg(image, c.msg, 0, 0);
        EXPECT_FALSE(Child(image, c.child));
        // Hiding one that is already gone must do nothing.
        FrameSendMsg(image, c.msg, 0, 0);
        EXPECT_FALSE(Child(image, c.child));
    }
    FrameDestroy(image);
}

TEST_F(SkillImageTest, ValueOverlaysGoWhenTheirValueRunsOut) {
    FrameId image = Image();
    // The pair is the charge so far and the charge needed. Both message arguments are addresses,
    // and a null one means no charge at all.
    const uint32_t half[2] = {5, 10}, full[2] = {10, 10};
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, (uintptr_t)half, 0);
    EXPECT_TRUE(Child(image, SKILL_IMAGE_CHILD_ADRENALINE));
    // A full charge removes the overlay, unlike the times below, which remove theirs at 0.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, (uintptr_t)full, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_ADRENALINE)) << "charged";
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, 0, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_ADRENALINE)) << "none asked";

    // Time left and total time, in that order.
    const float running[2] = {3, 10}, over[2] = {0, 10}, negative[2] = {-1, 10};
    for (uint32_t msg : {GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK}) {
        const int32_t code =
            msg == GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS ? SKILL_IMAGE_CHILD_PROGRESS : SKILL_IMAGE_CHILD_CLOCK;
        SCOPED_TRACE(code);
        FrameSendMsg(image, msg, (uintptr_t)running, 0);
        EXPECT_TRUE(Child(image, code));
        FrameSendMsg(image, msg, (uintptr_t)over, 0);
        EXPECT_FALSE(Child(image, code));
        // The overlay is put back before each way of ending it, so that its absence proves a
        // removal.
        FrameSendMsg(image, msg, (uintptr_t)running, 0);
        FrameSendMsg(image, msg, (uintptr_t)negative, 0);
        EXPECT_FALSE(Child(image, code));
        FrameSendMsg(image, msg, (uintptr_t)running, 0);
        FrameSendMsg(image, msg, 0, 0);
        EXPECT_FALSE(Child(image, code)) << "null is 0";
    }

    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, 3, 0);
    EXPECT_TRUE(Child(image, SKILL_IMAGE_CHILD_KEY));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, SKILL_IMAGE_KEY_NONE, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_KEY));
    FrameDestroy(image);
}

// The recharge clock runs down by itself and goes when it is done.
TEST_F(SkillImageTest, TheRechargeClockEndsItself) {
    FrameId image = Image();
    // One second left of four: the first tick leaves 0.4 s and the second passes the end, with no
    // message sent to the image in between.
    const float recharge[2] = {1.0f, 4.0f};
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, (uintptr_t)recharge, 0);
    ASSERT_TRUE(Child(image, SKILL_IMAGE_CHILD_CLOCK));
    Tick(0.6f);
    EXPECT_TRUE(Child(image, SKILL_IMAGE_CHILD_CLOCK));
    Tick(0.6f);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_CLOCK));
    FrameDestroy(image);
}

// The server's times: a clock of no length, a negative or an undefined one
// shows nothing and takes a running clock away.
TEST_F(SkillImageTest, AClockWithoutALengthShowsNothing) {
    FrameId image = Image();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN makes every ordinary comparison false, so a plain test for zero or less would let it
    // through; it appears here both as the length and as the time left.
    const float cases[][2] = {{1.0f, -4.0f}, {1.0f, 0.0f}, {1.0f, nan}, {nan, 4.0f}, {5.0f, 4.0f}};
    for (const auto& times : cases) {
        const float running[2] = {1.0f, 4.0f};
        // Starts from a running clock, so a bad time has to take it away and not merely fail to
        // show one.
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, (uintptr_t)running, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, (uintptr_t)times, 0);
        const bool shown = Child(image, SKILL_IMAGE_CHILD_CLOCK) != 0;
        // More left than its length: a whole clock.
        EXPECT_EQ(shown, times[0] == 5.0f) << times[0] << " of " << times[1];
        // Lets an update run over whatever is left, including the clock that was given more time
        // than its length.
        Tick(0.1f);
    }
    FrameDestroy(image);
}

// A repeated capture starts the flourish again rather than stacking one.
TEST_F(SkillImageTest, ACaptureRepeatedKeepsOneFlourish) {
    FrameId image = Image();
    for (int i = 0; i < 3; ++i)
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE, 0, 0);
    uint32_t flourishes = 0;
    // Walks through all children, because a lookup by code returns one frame and would not show a
    // second under the same code.
    for (FrameId c = FrameGetRelative(image, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(image, FRAME_RELATION_CHILD_NEXT, c))
        flourishes += FrameGetCode(c) == SKILL_IMAGE_CHILD_CAPTURE;
    EXPECT_EQ(flourishes, 1u);
    FrameDestroy(image);
}

TEST_F(SkillImageTest, TheCoverOrThePulseHideTheClockAndTheCharge) {
    FrameId image = Image();
    const float recharge[2] = {3, 10};
    const uint32_t charge[2] = {1, 4};
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, (uintptr_t)recharge, 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, (uintptr_t)charge, 0);
    // The same ids are used to the end of the test: hiding keeps the overlay and its state, so it
    // can come back without being set again.
    FrameId clock = Child(image, SKILL_IMAGE_CHILD_CLOCK), adrenaline = Child(image, SKILL_IMAGE_CHILD_ADRENALINE);
    EXPECT_TRUE(FrameIsShown(clock));
    EXPECT_TRUE(FrameIsShown(adrenaline));
    // The cover wins over both; once it is lifted, what it hid is shown again.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, 1, 0);
    EXPECT_FALSE(FrameIsShown(clock));
    EXPECT_FALSE(FrameIsShown(adrenaline));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, 0, 0);
    EXPECT_TRUE(FrameIsShown(clock));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9, 1, 0);
    EXPECT_TRUE(FrameIsShown(clock)) << "the clock comes before the pulse";
    EXPECT_FALSE(FrameIsShown(Child(image, SKILL_IMAGE_CHILD_PULSE)));
    // The pulse hides the charge only while it is itself on show. Here the clock holds the pulse
    // back, so the charge stays.
    EXPECT_TRUE(FrameIsShown(adrenaline));
    // With the clock gone the pulse comes forward, and now the charge gives way.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK, 0, 0);
    EXPECT_TRUE(FrameIsShown(Child(image, SKILL_IMAGE_CHILD_PULSE)));
    EXPECT_FALSE(FrameIsShown(adrenaline));

    // The idle mark shows only over an image with nothing else on it.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_IDLE, 1, 0);
    // The pulse and the charge are still there, so the mark does not appear, but the request is
    // kept.
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_IDLE));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9, 0, 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, 0, 0);
    // Nobody asked again: the mark came as soon as the last overlay went.
    EXPECT_TRUE(Child(image, SKILL_IMAGE_CHILD_IDLE));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_IDLE, 0, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_IDLE));
    FrameDestroy(image);
}

// Asks the requirements overlay for its result, written through the second argument. A value of
// ~0u means that there is no overlay, which is not the same as an overlay with nothing failed (0).
uint32_t Failed(FrameId image) {
    FrameId child = FrameGetChild(image, SKILL_IMAGE_CHILD_REQUIREMENTS);
    if (!child)
        return ~0u;
    uint32_t failed = 0;
    FrameSendMsg(child, SKILL_EFFECT_MSG_SET, 0, (uintptr_t)&failed);
    return failed;
}

TEST_F(SkillImageTest, RequirementWarningsShowOnlyWhenARequirementFails) {
    const uint32_t WARN = GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS;
    struct Case {
        const char* name;
        uint32_t skill, styles;
        uint32_t target, comboState, weaponType;
        bool child;
        uint32_t failed;
    };
    // With the style the overlay appears when something fails, or when the skill provides a combo.
    // Without it a required combo is shown but never marked as failed, and a weapon brings up
    // nothing.
    const Case cases[] = {
        {"combo met", COMBO_NEEDY, WARN, FOE, 1, 0, false, 0},
        {"combo unmet", COMBO_NEEDY, WARN, FOE, 2, 0, true, 1},
        {"no target", COMBO_NEEDY, WARN, 0, 0, 0, true, 1},
        {"combo without warnings: the link always shows", COMBO_NEEDY, 0, FOE, 1, 0, true, 0},
        {"sword held", SWORD_ONLY, WARN, 0, 0, 32, false, 0},
        {"no sword", SWORD_ONLY, WARN, 0, 0, 2, true, 1},
        {"weapons never warn without the style", SWORD_ONLY, 0, 0, 0, 2, false, 0},
        {"a provided combo always shows", ATTACK, WARN, 0, 0, 0, true, 0},
        {"nothing to show", PLAIN, WARN, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The world is set before the image exists, so its first look at the requirements already
        // sees the case's values.
        s_w.target = c.target;
        s_w.comboState = c.comboState;
        s_w.weaponType = c.weaponType;
        FrameId image = Image(c.styles);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, ME, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, c.skill, 0);
        EXPECT_EQ(Child(image, SKILL_IMAGE_CHILD_REQUIREMENTS) != 0, c.child);
        if (c.child) {
            EXPECT_EQ(Failed(image), c.failed);
        }
        FrameDestroy(image);
    }
}

TEST_F(SkillImageTest, WarningsFollowTheTargetAndTheWeapon) {
    FrameId image = Image(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, ME, 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, SWORD_ONLY, 0);
    EXPECT_EQ(Failed(image), 1u);
    // The sword is in hand from here on, but the warning stays until a message makes the image
    // look again.
    s_w.weaponType = 32;
    // The first word is the inventory and the last the slot. Only slot 0 of the agent's own
    // inventory concerns the weapon.
    const uint32_t otherSlot[3] = {MY_INVENTORY, 77, 3}, otherInventory[3] = {99, 77, 0},
                   weaponSlot[3] = {MY_INVENTORY, 77, 0};
    FrameBroadcastMsg(0x100000ED, (uintptr_t)otherSlot, 0);
    FrameBroadcastMsg(0x100000ED, (uintptr_t)otherInventory, 0);
    // The old result is still there although the sword would now pass, which proves that both
    // messages were ignored.
    EXPECT_EQ(Failed(image), 1u) << "another slot or another's inventory";
    FrameBroadcastMsg(0x100000ED, (uintptr_t)weaponSlot, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_REQUIREMENTS)) << "the sword was equipped";

    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, COMBO_NEEDY, 0);
    // There is no target yet, which counts as a combo that is not met.
    EXPECT_EQ(Failed(image), 1u);
    s_w.target = FOE;
    s_w.comboState = 1;
    // The first word names the agent whose state changed; only a message about the current target
    // leads to a new check.
    const uint32_t someoneElse[3] = {FOE + 1, 0, 0}, theTarget[3] = {FOE, 0, 0};
    FrameBroadcastMsg(0x10000009, (uintptr_t)someoneElse, 0);
    EXPECT_EQ(Failed(image), 1u);
    FrameBroadcastMsg(0x10000009, (uintptr_t)theTarget, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_REQUIREMENTS));
    FrameDestroy(image);
}

TEST_F(SkillImageTest, AMissingIconShowsThePlaceholderUntilItArrives) {
    s_w.archive[ICON_BASE + PLAIN] = false;
    FrameId image = Image();
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
    // The content is built before the child is looked up, here and below. The icon keeps a model
    // of its own even while its file is missing.
    ASSERT_TRUE(IconModel(image));
    FrameId pending = Child(image, SKILL_IMAGE_CHILD_PENDING);
    ASSERT_TRUE(pending);
    // The placeholder asks for the file on a timer; a second later the file is still missing and
    // the fade has not begun.
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(FrameGetOpacity(pending), 1.0f) << "still missing";
    s_w.archive[ICON_BASE + PLAIN] = true;
    FrameTimerAdvance(1.0f);
    // Two seconds of content updates give the fade time to finish and the placeholder to remove
    // itself.
    for (int i = 0; i < 4; ++i)
        FrameContentUpdate(0.5f);
    FrameFreeReleasedIds();
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_PENDING)) << "faded out once the file came";
    // A new skill drops the old placeholder at once.
    s_w.archive[ICON_BASE + ATTACK] = false;
    // PLAIN has arrived by now, so a second missing icon is needed to bring the placeholder back.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, ATTACK, 0);
    IconModel(image);
    ASSERT_TRUE(Child(image, SKILL_IMAGE_CHILD_PENDING));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN, 0);
    // No time has passed since the change, so the placeholder was dropped without a fade.
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_PENDING));
    // The placeholder's timer dies with the image.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, ATTACK, 0);
    IconModel(image);
    FrameDestroy(image);
    // A timer left behind would fire now, on a frame that no longer exists.
    FrameTimerAdvance(2.0f);
}

TEST_F(SkillImageTest, MisuseIsFatal) {
    struct Case {
        const char* name;
        void (*run)(FrameId);
        const char* message;
    };
    // 118 is one past the last key allowed. The other three leave out something the message needs:
    // an output, a time, or the style that the requirement messages belong to.
    const Case cases[] = {
        {"a key past the last", [](FrameId i) { FrameSendMsg(i, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, 118, 0); },
         "keyIndex <= 117"},
        {"no place for the icon model", [](FrameId i) { FrameSendMsg(i, GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL, 0, 0); },
         "out"},
        {"clearing the adrenaline timer",
         [](FrameId i) { FrameSendMsg(i, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER, 0, 0); }, "seconds"},
        {"a requirement message without the warning style", [](FrameId i) { FrameSendMsg(i, 0x1000000A, 0, 0); },
         "style 0x2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is created inside the statement, so each case breaks a new one in the child
        // process and this process keeps none.
        EXPECT_DEATH(c.run(Image()), c.message);
    }
}

// ---------------------------------------------------------------------------
// The overlays on their own.

FrameId Overlay(FrameProc proc, void* param = nullptr) {
    // Runs one overlay's procedure as a root frame of 64 by 64, so it can be tested without an
    // image around it.
    FrameId id = FrameCreate(0, 0x80, 1, proc, param, nullptr);
    const Coord2f at = {0, 0}, size = {64, 64};
    FrameSetPosition(id, &at, &size);
    return id;
}

struct AdrenalineView {
    uint32_t blink;
};

TEST_F(SkillImageTest, TheChargeBlinksFasterAsItsTimeRunsOut) {
    // The blink is seen as the bottom quad's height: 0 while blinking.
    auto blinking = [](FrameId id) {
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        const TArray<HGrModel>* models = FrameContentLayer(id, 0);
        EXPECT_TRUE(models && models->Count() == 2);
        if (!models || models->Count() != 2)
            return false;
        const GrFakeModel* lower = GrFakeModelOf((*models)[1]);
        float y0 = 1e9f, y1 = -1e9f;
        // Five floats a vertex, the second of them y. The quad's height is the distance between
        // its lowest and highest vertex.
        for (size_t v = 0; v + 4 < lower->geoset->vertices.size(); v += 5) {
            y0 = std::min(y0, lower->geoset->vertices[v + 1]);
            y1 = std::max(y1, lower->geoset->vertices[v + 1]);
        }
        return y1 - y0 < 1e-3f;
    };
    struct Case {
        float timer;
        float firstToggleAfter;  // seconds until the first blink
    };
    // Blinking begins with 4 s left: a timer of 10 s gets there after 6, while one of 2 s is below
    // it from the start and changes at the first short tick.
    const Case cases[] = {{10, 6}, {2, 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        FrameId id = Overlay(SkillImageEffectAdrenalineProc);
        const float progress = 0.5f;
        FrameSendMsg(id, SKILL_EFFECT_MSG_SET, (uintptr_t)&progress, 0);
        FrameSendMsg(id, SKILL_EFFECT_MSG_SET_2, (uintptr_t)&c.timer, 0);
        EXPECT_FALSE(blinking(id));
        if (c.firstToggleAfter > 0.1f) {
            // Stops at 5.95 s, with 4.05 s left and no blinking; the next tenth takes it to 3.95.
            Tick(c.firstToggleAfter - 0.05f);
            EXPECT_FALSE(blinking(id)) << "more than 4 s left";
        }
        Tick(0.1f);
        EXPECT_TRUE(blinking(id));
        // Carries the timer past zero.
        Tick(c.timer);
        EXPECT_TRUE(blinking(id)) << "run out: stays as blinking";
        Tick(0.5f);
        EXPECT_TRUE(blinking(id));
        FrameDestroy(id);
    }
}

// The charge fills the icon from the bottom: the lower quad spans the
// charged part, the upper one the rest.
TEST_F(SkillImageTest, TheChargeFillsFromTheBottom) {
    struct Case {
        float progress;
        float charged;  // the lower quad's share of the icon's height
    };
    // Progress is held to 0..1: 1.5 fills the icon like 1, and -1 leaves it empty like 0.
    const Case cases[] = {{0, 0}, {0.25f, 0.25f}, {1, 1}, {1.5f, 1}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        FrameId id = Overlay(SkillImageEffectAdrenalineProc);
        FrameSendMsg(id, SKILL_EFFECT_MSG_SET, (uintptr_t)&c.progress, 0);
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        const TArray<HGrModel>* models = FrameContentLayer(id, 0);
        // There are two quads in every case, even when one has no height; the first is the upper
        // one.
        ASSERT_TRUE(models && models->Count() == 2);
        auto height = [](const GrFakeModel* m) {
            float y0 = 1e9f, y1 = -1e9f;
            for (size_t v = 0; v + 4 < m->geoset->vertices.size(); v += 5) {
                y0 = std::min(y0, m->geoset->vertices[v + 1]);
                y1 = std::max(y1, m->geoset->vertices[v + 1]);
            }
            return y1 - y0;
        };
        const float upper = height(GrFakeModelOf((*models)[0])), lower = height(GrFakeModelOf((*models)[1]));
        // The sum is the divisor below, so it must not be 0.
        ASSERT_GT(upper + lower, 0);
        EXPECT_NEAR(lower / (upper + lower), c.charged, 1e-4f);
        FrameDestroy(id);
    }
}

TEST_F(SkillImageTest, KeyLabelsNameDigitsAndFunctionKeys) {
    struct Case {
        uint32_t key, image;
    };
    // Two runs of nine keys, 49 to 57 and 96 to 104, give images 0 to 8, and their zeros, 48 and
    // 95, share image 9. Twelve more follow from key 32, so 43 gives 10 + (43 - 32) = 21. Key 44
    // is just past them and has none.
    const Case cases[] = {{49, 0},  {57, 8},  {96, 0},  {104, 8},  {48, 9},
                          {95, 9},  {32, 10}, {43, 21}, {44, SKILL_IMAGE_KEY_NO_IMAGE},
                          {117, SKILL_IMAGE_KEY_NO_IMAGE}, {0, SKILL_IMAGE_KEY_NO_IMAGE}};
    for (const Case& c : cases)
        EXPECT_EQ(SkillImageKeyImage(c.key), c.image) << c.key;
}

// The key label sits in the image's lower right corner at its own size,
// also when the key comes after the image was laid out.
TEST_F(SkillImageTest, TheKeyLabelSitsInTheLowerRightCorner) {
    FrameId image = Image();
    // Laid out once without the key, so the label has to find its place in an image whose size is
    // already settled.
    FrameLayoutRun();
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, 49, 0);
    FrameLayoutRun();
    const FrameId key = Child(image, SKILL_IMAGE_CHILD_KEY);
    ASSERT_TRUE(key);
    Coord2f at = {}, dims = {};
    FrameGetLayout(key, &at, &dims, nullptr, nullptr);
    EXPECT_EQ(dims.x, 24.0f);
    EXPECT_EQ(dims.y, 24.0f);
    // 64 - 24 = 40 puts it at the right edge; y grows upwards, so 0 is the bottom.
    EXPECT_EQ(at.x, 40.0f);
    EXPECT_EQ(at.y, 0.0f);
    FrameDestroy(image);
}

// SkillCaptureGetState depends on its arguments alone, so this test needs neither frames nor
// graphics.
TEST(SkillCaptureEffect, FlaresUpShrinksAndTurns) {
    struct Case {
        float elapsed, brightness;
        float scale0, scale2, angle0;
    };
    // At 1.5 of 3 s the effect is half over: the outer scale is 40 x (1 - 0.5 / 4) = 35, the third
    // 40 x (0.5 x 0.5 + 0.5) x 1.5 = 45, and the angle half of pi. Brightness rises over the first
    // 0.3 s and falls over the last, so it is 0.5 at 0.15 and at 2.85. Past the end, 5 s gives the
    // same as 3.
    const float pi = 3.1415927f;
    // A 40 x 60 frame: base scale 0.8 x 50 = 40.
    const Case cases[] = {
        {0, 0, 40, 60, 0},
        {0.15f, 0.5f, 40 * (1 - 0.05f / 4), 40 * ((1 - 0.05f) * 0.5f + 0.5f) * 1.5f, 0.05f * pi},
        {0.3f, 1, 40 * (1 - 0.1f / 4), 40 * 0.95f * 1.5f, 0.1f * pi},
        {1.5f, 1, 35, 45, pi / 2},
        {2.7f, 1, 40 * (1 - 0.9f / 4), 40 * 0.55f * 1.5f, 0.9f * pi},
        {2.85f, 0.5f, 40 * (1 - 0.95f / 4), 40 * 0.525f * 1.5f, 0.95f * pi},
        {3, 0, 30, 30, pi},
        {5, 0, 30, 30, pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        SkillCaptureState state;
        SkillCaptureGetState(c.elapsed, 40, 60, &state);
        EXPECT_NEAR(state.brightness, c.brightness, 1e-4f);
        EXPECT_NEAR(state.scale[0], c.scale0, 1e-3f);
        EXPECT_NEAR(state.scale[1], c.scale0, 1e-3f);
        EXPECT_NEAR(state.scale[2], c.scale2, 1e-3f);
        EXPECT_NEAR(state.angle[0], c.angle0, 1e-4f);
        // The three quads turn at different speeds from one angle: the second backwards at three
        // fifths of it, the third at half.
        EXPECT_NEAR(state.angle[1], -c.angle0 * 3 / 5, 1e-4f);
        EXPECT_NEAR(state.angle[2], c.angle0 / 2, 1e-4f);
        // The offset is the middle of the 40 by 60 frame.
        EXPECT_EQ(state.offset[0], 20.0f);
        EXPECT_EQ(state.offset[1], 30.0f);
    }
}

TEST_F(SkillImageTest, TheRequirementOverlayRedrawsOnlyOnAChange) {
    FrameId id = Overlay(SkillImageEffectRequirementsProc);
    const uint32_t values[4] = {1, 6, 2, 1};
    // Starts as neither 0 nor 1, so an answer that was never written would fail the check.
    uint32_t changed = 7;
    FrameSendMsg(id, SKILL_EFFECT_MSG_SET_2, (uintptr_t)values, (uintptr_t)&changed);
    EXPECT_EQ(changed, 1u);
    FrameSendMsg(id, SKILL_EFFECT_MSG_SET_2, (uintptr_t)values, (uintptr_t)&changed);
    EXPECT_EQ(changed, 0u);
    // A weapon warning is drawn instead of the required combo.
    const uint32_t both[4] = {6, 0, 2, 1};
    FrameSendMsg(id, SKILL_EFFECT_MSG_SET_2, (uintptr_t)both, (uintptr_t)&changed);
    FrameInvalidateContent(id);
    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* top = FrameContentLayer(id, 5);
    ASSERT_TRUE(top);
    // One model in this layer means that only one of the two was drawn.
    EXPECT_EQ(top->Count(), 1u);
    // The third value is the one over the limit: 6 was accepted above in both of the places before
    // it.
    const uint32_t tooFar[4] = {6, 6, 10, 0};
    EXPECT_DEATH(FrameSendMsg(id, SKILL_EFFECT_MSG_SET_2, (uintptr_t)tooFar, (uintptr_t)&changed),
                 "weaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
    FrameDestroy(id);
}

TEST_F(SkillImageTest, TheCountdownBarEmptiesInItsTime) {
    FrameId id = Overlay(SkillImageEffectProgressProc);
    FrameId bar = FrameGetChild(id, 0);
    ASSERT_TRUE(bar);
    // The bar's position comes back through the second argument, in thousandths: 5 of 10 seconds
    // read as 5000.
    auto current = [bar] {
        uintptr_t v = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, 0, (uintptr_t)&v);
        return v;
    };
    struct Case {
        float value, total;
        uintptr_t bar;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last four are the server's odd times: an empty bar that stays so.
    const Case cases[] = {{5, 10, 5000}, {inf, 10, 10000}, {3, 0, 0},   {10, 10, 10000}, {2.5f, 10, 2500},
                          {nan, 10, 0},  {5, -10, 0},      {5, nan, 0}, {-inf, 10, 0}};
    // All cases go through one overlay, so each new pair must fully replace the last. An infinite
    // time is cut to the total, 10000, while minus infinity and NaN end up at 0.
    for (const Case& c : cases) {
        const float pair[2] = {c.value, c.total};
        FrameSendMsg(id, SKILL_EFFECT_MSG_SET_2, (uintptr_t)pair, 0);
        EXPECT_EQ(current(), c.bar) << c.value << " of " << c.total;
        Tick(0.5f);
        // After an update an empty bar must still read 0 and not have picked up a value from the
        // odd time or total.
        if (c.bar == 0) {
            EXPECT_EQ(current(), 0u) << c.value << " of " << c.total << " stays empty";
        }
    }
    FrameDestroy(id);
}

// A countdown value that is no number shows no countdown bar.
TEST_F(SkillImageTest, ACountdownOfNoNumberShowsNoBar) {
    FrameId image = Image();
    const float running[2] = {3, 10}, nan[2] = {std::numeric_limits<float>::quiet_NaN(), 10};
    // Tried first without a bar and then over a running one: the value must neither create a bar
    // nor leave the old one standing.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, (uintptr_t)nan, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_PROGRESS));
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, (uintptr_t)running, 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, (uintptr_t)nan, 0);
    EXPECT_FALSE(Child(image, SKILL_IMAGE_CHILD_PROGRESS)) << "a running bar goes";
    FrameDestroy(image);
}

}  // namespace
}  // namespace gmctlskimage_test
