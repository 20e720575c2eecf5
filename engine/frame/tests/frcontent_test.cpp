// Content layers: the repaint list, opacity and transparency, fades,
// destruction after a fade, the darkening behind modal frames, the caret,
// the checks on adding models, and frames that keep invalidating themselves.
#include <cmath>
#include <string>
#include <vector>

#include "engine/frame/frkey.h"
#include "engine/frame/frtext.h"
#include "engine/frame/tests/frpaint.h"
#include "tests/support/testlog.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

using Trace = std::vector<std::string>;

class ContentTest : public PaintTest {
protected:
    static uint32_t Models(FrameId id, uint32_t layer) {
        const TArray<HGrModel>* models = FrameContentLayer(id, layer);
        return models ? models->Count() : 0;
    }
    static GrFakeModel* Model(FrameId id, uint32_t layer, uint32_t index = 0) {
        return GrFakeModelOf((*FrameContentLayer(id, layer))[index]);
    }
    static Trace Paints() {
        Trace out;
        for (const std::string& line : s_paintLog) {
            if (line.find(":paint") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
};

// Every new frame is painted once; a frame invalidated twice before the
// next update is painted once, after those invalidated before its second
// invalidation, with both masks.
TEST_F(ContentTest, RepaintOrderFollowsTheLastInvalidation) {
    FrameId a = Painted(0, "A", 0x1, 0, 0, 100, 100);
    FrameId b = Painted(0, "B", 0x50, 0, 0, 100, 100);
    FrameId c = Painted(0, "C", 0x1, 0, 0, 100, 100);
    Paint();
    EXPECT_EQ(Paints(), (Trace{"A:paint ffffffff", "B:paint ffffffff", "C:paint ffffffff"}));
    s_paintLog.clear();
    FrameInvalidateContentLayers(b, 0x40);
    FrameInvalidateContentLayers(c, 0x1);
    FrameInvalidateContentLayers(a, 0x1);
    FrameInvalidateContentLayers(b, 0x10);
    TArray<FrameId> order;
    FrameContentRepaintOrder(&order);
    EXPECT_EQ(std::vector<FrameId>(order.begin(), order.end()), (std::vector<FrameId>{c, a, b}));
    EXPECT_EQ(FrameContentInvalidLayers(b), 0x50u);
    Paint();
    EXPECT_EQ(Paints(), (Trace{"C:paint 1", "A:paint 1", "B:paint 50"}));
    // Message 1 comes before layer 0 is painted, over the window relative to
    // the client origin.
    EXPECT_EQ(s_paintLog.front(), "C:content 0 0 0,0,100,100");
    EXPECT_EQ(FrameContentInvalidLayers(b), 0u);
    EXPECT_EQ(Models(b, 4), 1u);
    EXPECT_EQ(Models(b, 6), 1u);
}

// Opacity reaches the models' alpha through the ancestors; at 0 a frame
// counts as hidden and its subtree's layers go, and come back above 0.
TEST_F(ContentTest, OpacityAndTransparency) {
    FrameId a = Painted(0, "A", 0x1, 0, 0, 100, 100);
    FrameId child = Painted(a, "a", 0x1, 0, 0, 50, 50);
    Paint();
    FrameSetOpacity(child, 0.5f);
    EXPECT_EQ(Model(child, 0)->alpha, 128u);
    FrameSetOpacity(a, 0.5f);
    EXPECT_EQ(Model(a, 0)->alpha, 128u);
    EXPECT_EQ(Model(child, 0)->alpha, 64u);  // 0.25 x 255
    FrameSetOpacity(a, 0);
    EXPECT_TRUE(FrameGetState(FrameFromId(a)) & FRAME_STATE_TRANSPARENT);
    EXPECT_TRUE(FrameGetState(FrameFromId(child)) & FRAME_STATE_TRANSPARENT);
    EXPECT_FALSE(FrameIsVisible(child));
    s_paintLog.clear();
    Paint();
    EXPECT_EQ(Models(a, 0) + Models(child, 0), 0u);
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "view 0,0,1,1"}));
    FrameSetOpacity(a, 1);
    EXPECT_FALSE(FrameGetState(FrameFromId(child)) & FRAME_STATE_TRANSPARENT);
    Paint();
    // A's subtree is listed (the child first), then the child's own change
    // moves it behind A.
    EXPECT_EQ(Paints(), (Trace{"A:paint ffffffff", "a:paint ffffffff"}));
    EXPECT_EQ(Model(a, 0)->alpha, 255u);
    EXPECT_EQ(Model(child, 0)->alpha, 128u);
}

// A frame that applies its opacity itself is told it and keeps its models;
// its children still follow.
TEST_F(ContentTest, CustomOpacityFramesAreToldTheirOpacity) {
    FrameId a = Painted(0, "A", 0x1, 0, 0, 100, 100);
    FrameId child = Painted(a, "a", 0x1, 0, 0, 50, 50);
    FrameSetCustomOpacity(a, 1);
    Paint();
    s_paintLog.clear();
    FrameSetOpacity(a, 0.25f);
    EXPECT_EQ(s_paintLog, (Trace{"A:33 0.25"}));
    EXPECT_EQ(Model(a, 0)->alpha, 255u);
    EXPECT_EQ(Model(child, 0)->alpha, 64u);
    FrameSetOpacity(a, 0.25f);  // unchanged: nothing
    EXPECT_EQ(s_paintLog.size(), 1u);
}

// Fades, each step an update of the given seconds; opacities after each.
TEST_F(ContentTest, Fades) {
    struct Step {
        float seconds;
        float opacity;
    };
    struct Case {
        const char* name;
        float start, source, target, seconds;
        uint32_t flags;
        float setMidway;  // set this opacity after the first step (< 0: no)
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Started while the opacity is 0.5: the 2 s fade ends after 1 s.
        {"midway", 0.5f, 1, 0, 2, 0, -1, {{0.5f, 0.25f}, {0.5f, 0}, {0.5f, 0}}},
        {"from the source", 1, 0.2f, 1, 1, FRAME_FADE_FROM_SOURCE, -1, {{0, 0.2f}, {0.5f, 0.6f}, {0.5f, 1}}},
        // Setting the opacity during a fade continues it from there.
        {"set during", 0, 0, 1, 1, 0, 0.75f, {{0.25f, 0.25f}, {0.25f, 1}}},
        {"no time", 1, 1, 0.5f, 0, 0, -1, {{0, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId f = Painted(0, "F", 0x1, 0, 0, 100, 100);
        Paint();
        FrameSetOpacity(f, c.start);
        FrameFadeOpacity(f, c.source, c.target, c.seconds, c.flags);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Paint(c.steps[i].seconds);
            EXPECT_NEAR(FrameGetOpacity(f), c.steps[i].opacity, 1e-6) << "step " << i;
            if (i == 0 && c.setMidway >= 0)
                FrameSetOpacity(f, c.setMidway);
        }
        if (FrameGetOpacity(f) > 0)
            EXPECT_EQ(Model(f, 0)->alpha, (uint32_t)std::lround(FrameGetOpacity(f) * 255));
        else
            EXPECT_EQ(Models(f, 0), 0u);  // transparent: released
        FrameDestroy(f);
    }
}

// A fade that destroys its frame does so at the start of the next update,
// not within the fade step; one that focuses it gives it the focus.
TEST_F(ContentTest, FadeEndsDestroyAtNextUpdateAndFocus) {
    FrameId gone = Painted(0, "G", 0x1, 0, 0, 100, 100);
    FrameId focused = Painted(0, "F", 0x1, 0, 0, 100, 100);
    Paint();
    FrameFadeOpacity(gone, 1, 0, 0.125f, FRAME_FADE_DESTROY);
    FrameFadeOpacity(focused, 0, 1, 0.125f, FRAME_FADE_FOCUS | FRAME_FADE_FROM_SOURCE);
    Paint(0.0625f);
    EXPECT_TRUE(FrameIsValid(gone));
    EXPECT_NE(FrameGetFocus(), focused);
    Paint(0.0625f);
    EXPECT_TRUE(FrameIsValid(gone));
    EXPECT_EQ(FrameGetFocus(), focused);
    Paint(0);
    EXPECT_FALSE(FrameIsValid(gone));
}

// A modal frame darkens the screen behind it: alpha 0 at its creation, 51
// of 255 a quarter second later, quickly at first; a later repaint keeps 51.
TEST_F(ContentTest, ModalDarkening) {
    Painted(0, "A", 0x1, 0, 0, 100, 100);
    FrameId m = Painted(0, "M", 0x1, 300, 300, 200, 100, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
    Paint();
    HGrModel quad = FrameContentDarkening(m);
    ASSERT_TRUE(quad);
    s_modelNames[GrFakeModelSerial(quad)] = "dark";
    GrFakeModel* q = GrFakeModelOf(quad);
    EXPECT_EQ(q->alpha, 0u);
    // The quad covers the root: the screen.
    EXPECT_EQ(q->geoset->vertices[0], 0);
    EXPECT_EQ(q->geoset->vertices[15], 1024);
    EXPECT_EQ(q->geoset->vertices[16], 768);
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw A0", "draw dark M0", "view 0,0,1,1"}));
    // c = (0.25 - 0.125) x 4: (0.2 - 0.2 x 0.25) x 255 = 38.25.
    Paint(0.125f);
    EXPECT_EQ(q->alpha, 38u);
    Paint(0.125f);
    EXPECT_EQ(q->alpha, 51u);
    Paint(1);
    EXPECT_EQ(q->alpha, 51u);
    FrameInvalidateContentLayers(m, 1);
    Paint(0);
    ASSERT_NE(FrameContentDarkening(m), quad);
    EXPECT_EQ(GrFakeModelOf(FrameContentDarkening(m))->alpha, 51u);
    uint32_t materials = GrFakeLiveMaterials();
    FrameDestroy(m);
    // Its quad's and the shared darkening material went with the last one.
    EXPECT_LT(GrFakeLiveMaterials(), materials - 1);
}

// The focused frame's caret (layer 7) blinks half a second on, half off,
// starting shown when the focus arrives; other frames' carets stay hidden.
TEST_F(ContentTest, CaretBlinks) {
    FrameId e = Painted(0, "E", 0x80, 0, 0, 100, 100);
    FrameId f = Painted(0, "F", 0x80, 0, 200, 100, 100);
    FrameSetFocus(e);
    Paint();
    auto shown = [&](FrameId id) { return Model(id, 7)->visible; };
    EXPECT_TRUE(shown(e));
    EXPECT_FALSE(shown(f));
    const std::vector<std::pair<float, bool>> steps = {{0.3f, true}, {0.3f, false}, {0.5f, false},
                                                       {0.1f, true}, {0.6f, false}};
    for (size_t i = 0; i < steps.size(); ++i) {
        Paint(steps[i].first);
        EXPECT_EQ(shown(e), steps[i].second) << "step " << i;
    }
    FrameSetFocus(f);
    EXPECT_FALSE(shown(e));
    EXPECT_TRUE(shown(f));
    // A repaint of the caret layer keeps the phase.
    Paint(0.6f);
    FrameInvalidateContentLayers(f, 0x80);
    Paint(0);
    EXPECT_FALSE(shown(f));
}

// A frame that invalidates what it is painting is painted again in the same
// update, at most four times, with the warning each time; then it waits for
// the next update.
TEST_F(ContentTest, SelfInvalidationIsCappedPerUpdate) {
    FrameId f = Painted(0, "F", 0x40, 0, 0, 100, 100);
    Paint();
    s_paint[f].hook = [](FrameId id, uint32_t msg, uintptr_t) {
        if (msg == FRAME_MSG_PAINT)
            FrameInvalidateContentLayers(id, 0x40);
    };
    FrameInvalidateContentLayers(f, 0x40);
    LogCapture log;
    s_paintLog.clear();
    Paint();
    EXPECT_EQ(Paints(), (Trace(4, "F:paint 40")));
    EXPECT_EQ(LogCapture::Count("1:Frame: Cyclical model invalidation detected (layers:64)"), 4);
    EXPECT_EQ(FrameContentInvalidLayers(f), 0x40u);
    s_paintLog.clear();
    Paint();
    EXPECT_EQ(Paints().size(), 4u);
    EXPECT_EQ(Models(f, 6), 1u);
}

// Moving keeps the models and renews their frustums; a resize repaints.
TEST_F(ContentTest, LayoutChangesRenewOrRepaint) {
    FrameId f = Painted(0, "F", 0x41, 0, 0, 100, 100);
    Paint();
    HGrModel border = (*FrameContentLayer(f, 0))[0];
    uint32_t frustums = GrFakeModelFrustum(border).count;
    s_paintLog.clear();
    Coord2f at = {50, 60};
    FrameMoveTo(f, &at);
    Paint();
    EXPECT_TRUE(Paints().empty());
    EXPECT_EQ((*FrameContentLayer(f, 0))[0], border);
    EXPECT_GT(GrFakeModelFrustum(border).count, frustums);
    EXPECT_EQ(GrFakeModelFrustum(border).view.x, 50);
    EXPECT_EQ(GrFakeModelFrustum(border).view.y, 60);
    Coord2f size = {120, 100};
    FrameSetSize(f, &size);
    Paint();
    EXPECT_EQ(Paints(), (Trace{"F:paint ffffffff"}));
}

// The texts frames lay out to show reach the listener (the diagnostics'
// dump): drawn or set, cut at their length or terminator; measuring is not
// showing, and without a listener nothing is told.
std::vector<std::pair<FrameId, std::u16string>> s_shown;

void OnShown(FrameId id, const char16_t* text, uint32_t length) {
    s_shown.emplace_back(id, std::u16string(text, length));
}

TEST_F(ContentTest, ShownTextsReachTheListener) {
    const Coord2u glyphs = {6, 12};
    const char16_t* files[1] = {u"body.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    FrameRegisterFont(0, 0, 0, 0, &glyphs, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    FrameId g = Painted(0, "G", 0, 0, 0, 200, 100);
    TArray<HGrModel> models;
    s_paint[g].hook = [&](FrameId id, uint32_t msg, uintptr_t) {
        if (msg != FRAME_MSG_PAINT)
            return;
        FrameRect text = {0, 0, 200, 100};
        FrameDrawText(id, u"two words", 0xFFFFFFFF, &text, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, nullptr, 6);
        FrameDrawText(id, u"abcdef", 3, &text, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, nullptr, 6);
        FrameDrawText(id, u"cut\0off", 7, &text, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, nullptr, 6);
        Coord2f size;
        FrameMeasureText(&size, id, u"measured", 0xFFFFFFFF, &text, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        FrameSetText(id, u"set", 0xFFFFFFFF, &text, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, &models);
    };
    s_shown.clear();
    FrameSetTextShownListener(OnShown);
    Paint();
    using Shown = std::vector<std::pair<FrameId, std::u16string>>;
    EXPECT_EQ(s_shown, (Shown{{g, u"two words"}, {g, u"abc"}, {g, u"cut"}, {g, u"set"}}));
    FrameSetTextShownListener(nullptr);
    s_shown.clear();
    FrameInvalidateContent(g);
    Paint();
    EXPECT_TRUE(s_shown.empty());
    for (HGrModel model : models)
        HandleClose(model);
    FrameDestroy(g);
}

// The add functions: a model handed to the layer or shared with the caller,
// the colour quads of FrameLayerColorProc, text, and the models' release.
TEST_F(ContentTest, AddFunctionsAndRelease) {
    const Coord2u glyphs = {6, 12};
    const char16_t* files[1] = {u"body.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    FrameRegisterFont(0, 0, 0, 0, &glyphs, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    uint32_t modelsBefore = GrFakeLiveModels();
    HGrModel shared = nullptr;
    TArray<HGrModel> lines;
    FrameId f = FrameCreate(0, 0, 0, FrameLayerColorProc, nullptr, nullptr);
    FrameId g = Painted(0, "G", 0, 0, 0, 200, 100);
    Coord2f at = {0, 0}, size = {200, 100};
    FrameSetPosition(f, &at, &size);
    s_paint[g].hook = [&](FrameId id, uint32_t msg, uintptr_t) {
        if (msg != FRAME_MSG_PAINT)
            return;
        FrameRect r = {0.4f, 0.6f, 20.2f, 10.0f};
        FrameAddContentSolid(id, &r, 0xFF00FF00, 0, 3, &shared);
        FrameRect text = {0, 0, 40, 100};
        FrameDrawText(id, u"two words", 0xFFFFFFFF, &text, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, &lines, 6);
        FrameDrawText(id, u"owned", 0xFFFFFFFF, &text, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, nullptr, 6);
    };
    Paint();
    // The colour procedure's quad of layer 0 over the frame, opaque black.
    ASSERT_EQ(Models(f, 0), 1u);
    GrFakeModel* black = Model(f, 0);
    EXPECT_EQ(GrFakeTextureTexels(black->material->layers[0]).at(0), 0xFF000000u);
    EXPECT_EQ(black->geoset->vertices[5], 200);
    // The solid quad is snapped to whole pixels and shared with the caller.
    ASSERT_TRUE(shared);
    EXPECT_EQ(Model(g, 3), GrFakeModelOf(shared));
    EXPECT_EQ(GrFakeModelOf(shared)->GetRefCount(), 2u);
    const std::vector<float>& v = GrFakeModelOf(shared)->geoset->vertices;
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[15], 21);
    EXPECT_EQ(v[16], 10);
    // Text: the caller's lines are shared, the others owned by the layer.
    ASSERT_EQ(lines.Count(), 2u);  // "two" and "words" in 40 units
    EXPECT_EQ(Models(g, 6), 3u);
    EXPECT_EQ(GrFakeModelOf(lines[0])->GetRefCount(), 2u);
    EXPECT_EQ(GrFakeModelOf((*FrameContentLayer(g, 6))[2])->GetRefCount(), 1u);
    EXPECT_EQ(GrFakeModelOf((*FrameContentLayer(g, 6))[2])->text.text, u"owned");
    HandleClose(shared);
    for (HGrModel line : lines)
        HandleClose(line);
    FrameDestroy(f);
    FrameDestroy(g);
    EXPECT_EQ(GrFakeLiveModels(), modelsBefore);
}

// Art names come from the archive: a missing file is logged and its parts
// are left out, the frame's other content still drawn.
TEST_F(ContentTest, MissingArtDrawsNothing) {
    GrFakeSetFileDims(u"frame.tga", {64, 64});
    LogCapture log;
    uint32_t modelsBefore = GrFakeLiveModels();
    HGrModel image = reinterpret_cast<HGrModel>(1), nine = reinterpret_cast<HGrModel>(1);
    FrameId g = Painted(0, "G", 0x40, 0, 0, 200, 100);
    s_paint[g].hook = [&](FrameId id, uint32_t msg, uintptr_t) {
        if (msg != FRAME_MSG_PAINT)
            return;
        FrameRect r = {0, 0, 32, 32};
        FrameInsets in = {8, 8, 8, 8};
        Coord2f dims = {64, 64}, pos = {0, 0}, size = {32, 32};
        FrameAddContentArt(id, &r, u"absent.tga", &dims, &pos, &size, 3, 0, 6, &image);
        FrameAddContentArtFrame(id, &r, &in, u"absent.tga", &dims, 3, 0, 6, &nine);
        FrameAddContentArtFrameThirds(id, &r, u"absent.tga", &dims, 3, 0, 6, nullptr);
        FrameAddContentArtFrame(id, &r, &in, u"frame.tga", &dims, 3, 0, 6, nullptr);
    };
    Paint();
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(nine, nullptr);
    EXPECT_EQ(Models(g, 6), 2u);  // the script's own quad and the art that loads
    EXPECT_EQ(LogCapture::Count("1:Frame: Art file 'absent.tga' could not be loaded; it is not drawn."), 3);
    FrameDestroy(g);
    EXPECT_EQ(GrFakeLiveModels(), modelsBefore);
}

TEST_F(ContentTest, ProgrammingErrors) {
    FrameId f = Painted(0, "F", 0x40, 0, 0, 100, 100);
    Paint();
    FrameRect r = {0, 0, 10, 10};
    // Adding to layer 5 while only layer 6 is painted.
    s_paint[f].hook = [&](FrameId id, uint32_t msg, uintptr_t) {
        if (msg == FRAME_MSG_PAINT)
            FrameAddContentSolid(id, &r, 0xFF000000, 0, 5, nullptr);
    };
    FrameInvalidateContentLayers(f, 0x40);
    EXPECT_DEATH(Paint(), "s_layerInvalid & 1 << layer");
    EXPECT_DEATH(FrameAddContentSolid(f, &r, 0xFF000000, 0, 6, nullptr), "s_layerInvalid & 1 << layer");
    EXPECT_DEATH(FrameAddContentSolid(f, &r, 0xFF000000, 0, 10, nullptr), "layer < FRAME_CONTENT_LAYERS");
    EXPECT_DEATH(FrameSetContentModels(f, 2, nullptr, 6), "!modelCount \\|\\| models");
    EXPECT_DEATH(FrameInvalidateContentLayers(f, 0), "flags");
    EXPECT_DEATH(FrameSetOpacity(f, 1.5f), "opacity <= 1.0f");
    EXPECT_DEATH(FrameFadeOpacity(f, 0, 1, -1, 0), "seconds >= 0.0f");
    EXPECT_DEATH(FrameFadeOpacity(f, 0, 2, 1, 0), "targetOpacity <= 1.0f");
    EXPECT_DEATH(FrameContentInvalidate(&FrameFromId(f)->content, 5, 1), "No valid case for switch variable");
    FrameSetContentModels(f, 0, nullptr, 6);  // nothing to add
}

}  // namespace
