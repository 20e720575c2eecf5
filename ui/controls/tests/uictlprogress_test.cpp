#include "ui/controls/uictlprogress.h"

#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"

namespace {

// smoothstep against the closed form at points, and its edges.
TEST(UiCtlProgress, Smoothstep) {
    struct Row {
        float a, b, expected;
    } rows[] = {{0, 1, 1}, {1, 1, 0}, {0.5f, 1, 0.5f}, {0.25f, 1, 0.84375f}, {5, 0, 1}, {5, -1, 1},
                // Outside 0..b the cubic leaves 0..1 and is clamped.
                {2, 1, 1}, {-1, 1, 0}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(UiCtlProgressSmoothstep(r.a, r.b), r.expected) << r.a << " " << r.b;
}

// A flash runs 1.2 s: rising for 0.2 s, falling for 1 s.
TEST(UiCtlProgress, FlashWeight) {
    EXPECT_FLOAT_EQ(UiCtlProgressFlashWeight(0), 0);
    EXPECT_FLOAT_EQ(UiCtlProgressFlashWeight(0.1f), 0.5f);
    EXPECT_NEAR(UiCtlProgressFlashWeight(0.2f), 1, 1e-5);
    EXPECT_NEAR(UiCtlProgressFlashWeight(0.7f), 0.5f, 1e-5);
    EXPECT_NEAR(UiCtlProgressFlashWeight(1.19f), 0, 1e-3);
    EXPECT_FLOAT_EQ(UiCtlProgressFlashWeight(1.2f), 0);
    EXPECT_FLOAT_EQ(UiCtlProgressFlashWeight(5), 0);
    float last = 0;
    for (float t = 0; t < 0.2f; t += 0.01f) {
        EXPECT_GE(UiCtlProgressFlashWeight(t), last);
        last = UiCtlProgressFlashWeight(t);
    }
}

// The spring settles towards 0 without overshooting, whatever the steps.
TEST(UiCtlProgress, SpringSettles) {
    for (float dt : {0.001f, 1.0f / 60, 0.1f, 0.5f}) {
        float f = 1, v = 0;
        float t = 0;
        while (t < 3) {
            UiCtlProgressSpringStep(&f, &v, dt);
            EXPECT_GE(f, -1e-6f) << dt;
            EXPECT_LE(f, 1.0f) << dt;
            t += dt;
        }
        EXPECT_LT(f, 0.01f) << dt;
    }
    // One step against the closed form of the damped spring: x(t) =
    // (1 + w t) e^(-w t) for a start at rest, which the series follows
    // closely for small steps.
    float f = 1, v = 0;
    for (int i = 0; i < 1000; ++i)
        UiCtlProgressSpringStep(&f, &v, 0.0005f);
    float w = 4, t = 0.5f;
    EXPECT_NEAR(f, (1 + w * t) * std::exp(-w * t), 1e-3);
}

TEST(UiCtlProgress, MixColor) {
    EXPECT_EQ(UiCtlProgressMixColor(0xFF000000, 0xFFFFFFFF, 0), 0xFF000000u);
    EXPECT_EQ(UiCtlProgressMixColor(0xFF000000, 0xFFFFFFFF, 1), 0xFFFFFFFFu);
    EXPECT_EQ(UiCtlProgressMixColor(0x00FF0080, 0xFF00FF00, 0.5f), 0x80808040u);
}

// The stat bar's fill follows skin and colour id.
TEST(UiCtlProgress, StatFillSource) {
    struct Row {
        uint32_t skin, color, fill;
    } rows[] = {{0, 8, 0}, {6, 8, 6}, {7, 8, 8}, {8, 8, 9}, {9, 8, 18}, {5, 0, 10}, {5, 7, 17}, {4, 3, 18},
                {9, 0, 18}};
    for (const Row& r : rows)
        EXPECT_EQ(UiCtlProgressStatFillSource(r.skin, r.color), r.fill) << r.skin << " " << r.color;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UiCtlProgressStatFillSource(10, 8), "UI_CTL_PROGRESS_STAT_SKINS");
    EXPECT_DEATH(UiCtlProgressStatFillSource(0, 9), "COLOR_IDS");
}

// Rate +3 shows three right-pointing arrows after the text, -2 two to its
// left, 0 none; never past the bar's edges.
TEST(UiCtlProgress, RateArrows) {
    FrameRect bar = {0, 0, 200, 16};
    FrameRect out[8];
    EXPECT_EQ(UiCtlProgressRateArrows(0, bar, 40, 16, out, 8), 0u);
    ASSERT_EQ(UiCtlProgressRateArrows(3, bar, 40, 16, out, 8), 3u);
    EXPECT_FLOAT_EQ(out[0].x0, 120);
    EXPECT_FLOAT_EQ(out[0].x1, 130);
    EXPECT_FLOAT_EQ(out[2].x1, 150);
    EXPECT_FLOAT_EQ(out[0].y0, 0);
    EXPECT_FLOAT_EQ(out[0].y1, 16);
    ASSERT_EQ(UiCtlProgressRateArrows(-2, bar, 40, 16, out, 8), 2u);
    EXPECT_FLOAT_EQ(out[0].x1, 80);
    EXPECT_FLOAT_EQ(out[1].x0, 60);
    EXPECT_EQ(UiCtlProgressRateArrows(100, bar, 40, 16, out, 8), 8u);
    EXPECT_EQ(UiCtlProgressRateArrows(100, bar, 40, 16, out, 100 > 8 ? 8 : 100), 8u);
    FrameRect many[32];
    EXPECT_EQ(UiCtlProgressRateArrows(100, bar, 40, 16, many, 32), 8u);  // (200 - 120) / 10
    EXPECT_EQ(UiCtlProgressRateArrows(INT32_MIN, bar, 40, 16, many, 32), 8u);
}

TEST(UiCtlProgress, FlashRects) {
    FrameRect bg, fg;
    UiCtlProgressFlashRects(101.4f, 10.2f, 1, 50, 100, &bg, &fg);
    EXPECT_FLOAT_EQ(bg.x1, 101);
    EXPECT_FLOAT_EQ(bg.y1, 10);
    EXPECT_FLOAT_EQ(fg.x0, 1);
    EXPECT_FLOAT_EQ(fg.y0, 1);
    EXPECT_FLOAT_EQ(fg.x1, 51);
    EXPECT_FLOAT_EQ(fg.y1, 9);
    UiCtlProgressFlashRects(100, 10, 2, 0, 0, &bg, &fg);
    EXPECT_NEAR(fg.x1 - fg.x0, 0.002f, 1e-5);
}

class UiCtlProgressFrameTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
    }
    void TearDown() override {
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    static void Tick(float seconds) {
        FrameUpdateMsg msg = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
};

// The action and flash bars draw with their own opacity (state bit 0x400)
// from creation; the bar and stat looks keep their parent's.
TEST_F(UiCtlProgressFrameTest, ActionAndFlashBarsTakeTheirOwnOpacity) {
    const struct {
        const char* name;
        FrameProc proc;
        bool own;
    } cases[] = {
        {"action", UiCtlProgressActionProc, true},
        {"flash", UiCtlProgressFlashProc, true},
        {"bar", UiCtlProgressBarProc, false},
        {"stat", UiCtlProgressStatProc, false},
    };
    for (const auto& c : cases) {
        FrameId parent = MakeAt(0, 0, 0, 200, 20);
        FrameId bar = FrameCreate(parent, 0, 1, c.proc, nullptr, nullptr);
        ASSERT_TRUE(bar) << c.name;
        EXPECT_EQ((FrameGetState(FrameFromId(bar)) & FRAME_STATE_CUSTOM_OPACITY) != 0, c.own) << c.name;
        FrameDestroy(parent);
    }
}

// Skin changes cross-fade for 0.3 s unless either side is the plain skin;
// flashes restart and end after 1.2 s.
TEST_F(UiCtlProgressFrameTest, ActionSkinsAndFlash) {
    FrameId bar = MakeAt(0, 0, 0, 200, 20);
    FrameId action = FrameCreate(bar, 0, 1, UiCtlProgressActionProc, nullptr, nullptr);
    ASSERT_TRUE(action);
    EXPECT_TRUE(FrameHasClass(action, CtlProgressProc));
    UiCtlProgressActionState s;
    ASSERT_TRUE(UiCtlProgressGetActionState(action, &s));
    EXPECT_EQ(s.skin, 4u);
    EXPECT_LT(s.flashTime, 0);
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_SKIN, 0, 0);  // from the plain skin: at once
    UiCtlProgressGetActionState(action, &s);
    EXPECT_EQ(s.skin, 0u);
    EXPECT_EQ(s.fadingSkin, 5u);
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_SKIN, 2, 0);
    UiCtlProgressGetActionState(action, &s);
    EXPECT_EQ(s.fadingSkin, 0u);
    EXPECT_FLOAT_EQ(s.fadeLeft, 0.3f);
    Tick(0.2f);
    UiCtlProgressGetActionState(action, &s);
    EXPECT_NEAR(s.fadeLeft, 0.1f, 1e-6);
    Tick(0.2f);
    UiCtlProgressGetActionState(action, &s);
    EXPECT_EQ(s.fadingSkin, 5u);
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_FLASH, 0, 0);
    Tick(1.0f);
    UiCtlProgressGetActionState(action, &s);
    EXPECT_NEAR(s.flashTime, 1.0f, 1e-6);
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_FLASH2, 0, 0);  // restarts
    UiCtlProgressGetActionState(action, &s);
    EXPECT_FLOAT_EQ(s.flashTime, 0);
    Tick(1.25f);
    UiCtlProgressGetActionState(action, &s);
    EXPECT_LT(s.flashTime, 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FrameSendMsg(action, UI_CTL_PROGRESS_MSG_SKIN, 5, 0), "UI_CTL_PROGRESS_ACTION_SKINS");
    FrameDestroy(bar);
    EXPECT_FALSE(UiCtlProgressGetActionState(action, &s));
}

// The engine bar stops its update broadcast when its own value animation
// ends; the looks' fades and flashes still run on afterwards.
TEST_F(UiCtlProgressFrameTest, FadesAndFlashesOutliveTheValueAnimation) {
    FrameId bar = MakeAt(0, 0, 0, 200, 20);
    FrameId action = FrameCreate(bar, 0, 1, UiCtlProgressActionProc, nullptr, nullptr);
    FrameId flash = FrameCreate(bar, 0, 2, UiCtlProgressFlashProc, nullptr, nullptr);
    ASSERT_TRUE(action && flash);
    float rate = 1000;
    for (FrameId id : {action, flash}) {
        FrameSendMsg(id, CTL_PROGRESS_MSG_SET_MAX, 100, 0);
        FrameSendMsg(id, CTL_PROGRESS_MSG_SET_CURRENT, 50, 0);
        FrameSendMsg(id, UI_CTL_PROGRESS_MSG_FLASH, 0, 0);  // looks start ticking first
        FrameSendMsg(id, CTL_PROGRESS_MSG_SET_RATE, (uintptr_t)&rate, 0);
    }
    Tick(0.1f);  // the value reaches the maximum: the engine bar is done
    uintptr_t current = 0;
    FrameSendMsg(action, CTL_PROGRESS_MSG_GET_CURRENT, 0, (uintptr_t)&current);
    ASSERT_EQ(current, 100u);
    Tick(0.5f);
    UiCtlProgressActionState a;
    ASSERT_TRUE(UiCtlProgressGetActionState(action, &a));
    EXPECT_NEAR(a.flashTime, 0.6f, 1e-5);
    Tick(1.0f);
    UiCtlProgressGetActionState(action, &a);
    EXPECT_LT(a.flashTime, 0);  // over, not held lit
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_FLASH, 0, 0);  // and a later flash runs too
    Tick(0.5f);
    UiCtlProgressGetActionState(action, &a);
    EXPECT_NEAR(a.flashTime, 0.5f, 1e-5);
    UiCtlProgressFlashState f;
    ASSERT_TRUE(UiCtlProgressGetFlashState(flash, &f));
    EXPECT_LT(f.flash, 0.1f);
    FrameDestroy(bar);
}

// A skin change between two art skins shows the previous skin over the
// filled part in the second layer, fading out over 0.3 s; nothing remains
// there once the fade has run.
TEST_F(UiCtlProgressFrameTest, ActionSkinCrossFadeDrawsThePreviousSkin) {
    for (uint32_t art : {205419u, 205421u}) {
        char16_t name[3];
        FileIdToName(art, name);
        GrFakeSetFileDims(name, {256, 16});
    }
    FrameId action = FrameCreate(0, 0, 1, UiCtlProgressActionProc, nullptr, nullptr);
    ASSERT_TRUE(action);
    Coord2f at = {10, 10}, size = {200, 20};
    FrameSetPosition(action, &at, &size);
    FrameSendMsg(action, CTL_PROGRESS_MSG_SET_MAX, 100, 0);
    FrameSendMsg(action, CTL_PROGRESS_MSG_SET_CURRENT, 50, 0);
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_SKIN, 0, 0);
    FrameLayoutRun();
    FrameContentUpdate(0);
    struct Drawn {
        std::u16string file;
        uint32_t alpha;
    };
    auto second = [&] {
        FrameInvalidateContent(action);
        FrameLayoutRun();
        FrameContentUpdate(0);
        std::vector<Drawn> out;
        const TArray<HGrModel>* models = FrameContentLayer(action, 5);
        for (uint32_t i = 0; models && i < models->Count(); ++i) {
            GrFakeModel* m = GrFakeModelOf((*models)[i]);
            std::u16string file = m->material && !m->material->layers.empty() && m->material->layers[0]
                                      ? m->material->layers[0]->file
                                      : u"?";
            out.push_back({file, m->modelColor >> 24});
        }
        return out;
    };
    EXPECT_TRUE(second().empty());
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_SKIN, 2, 0);
    char16_t skin0[3];
    FileIdToName(205419, skin0);
    std::vector<Drawn> drawn = second();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].file, std::u16string(skin0));
    EXPECT_EQ(drawn[0].alpha, 255u);
    Tick(0.15f);
    drawn = second();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR((double)drawn[0].alpha, 128, 1);  // smoothstep at the middle
    Tick(0.2f);
    EXPECT_TRUE(second().empty());
    FrameDestroy(action);
}

// The action bar's text is drawn in its own light grey, not the style's
// colour.
TEST_F(UiCtlProgressFrameTest, ActionTextColour) {
    const char16_t* files[1] = {u"body.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    Coord2u extents = {6, 12};
    FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    FrameId action = FrameCreate(0, CTL_PROGRESS_STYLE_PERCENT, 1, UiCtlProgressActionProc, nullptr, nullptr);
    ASSERT_TRUE(action);
    Coord2f at = {10, 10}, size = {200, 20};
    FrameSetPosition(action, &at, &size);
    FrameSendMsg(action, CTL_PROGRESS_MSG_SET_CURRENT, 40, 0);
    FrameInvalidateContent(action);
    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* layer = FrameContentLayer(action, FRAME_CONTENT_TEXT_LAYER);
    ASSERT_TRUE(layer && layer->Count());
    EXPECT_EQ(GrFakeModelOf((*layer)[0])->text.color, 0xFFF0F0F0u);
    FrameDestroy(action);
}

// The flash bar lightens its colour by the flash and decays on the spring.
TEST_F(UiCtlProgressFrameTest, FlashBarColours) {
    FrameId bar = MakeAt(0, 0, 0, 200, 20);
    FrameId flash = FrameCreate(bar, 0, 1, UiCtlProgressFlashProc, nullptr, nullptr);
    FrameSendMsg(flash, UI_CTL_PROGRESS_MSG_FLASH2, 0xFF204080, 0);
    UiCtlProgressFlashState s;
    ASSERT_TRUE(UiCtlProgressGetFlashState(flash, &s));
    EXPECT_EQ(s.background, 0xFF000000u);
    EXPECT_EQ(s.foreground, 0xFF204080u);
    FrameSendMsg(flash, UI_CTL_PROGRESS_MSG_FLASH, 0, 0);
    UiCtlProgressGetFlashState(flash, &s);
    EXPECT_EQ(s.foreground, 0xFFFFFFFFu);
    for (int i = 0; i < 180; ++i)
        Tick(1.0f / 60);
    UiCtlProgressGetFlashState(flash, &s);
    EXPECT_LT(s.flash, 0.02f);
    EXPECT_NEAR((double)((s.foreground >> 16) & 0xFF), 0x20, 4);
    float scale = 0.5f;
    FrameMsgDispatch(FrameFromId(flash), FRAME_MSG_OPACITY, (uintptr_t)&scale, 0);
    UiCtlProgressGetFlashState(flash, &s);
    EXPECT_EQ(s.background >> 24, 64u);  // round(0.25 x 255)
    FrameDestroy(bar);
}

}  // namespace
