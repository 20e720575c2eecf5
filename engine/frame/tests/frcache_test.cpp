// The render cache against hand-computed drawing sequences: depths, popups,
// overlays, the hidden interface and hidden subtrees, batches per depth,
// viewports and the custom-render message.
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/tests/frpaint.h"
#include "tests/support/testlog.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

using Trace = std::vector<std::string>;

class RenderCacheTest : public PaintTest {};

// The first non-empty layers of the frames of one depth share a draw, the
// second ones the next; a later layer of siblings is drawn above.
TEST_F(RenderCacheTest, SiblingsOfOneDepthShareBatches) {
    FrameId a = Painted(0, "A", 0x3, 0, 0, 200, 100);
    FrameId b = Painted(0, "B", 0x3, 100, 50, 200, 100);
    FrameId c = Painted(0, "C", 0x1, 50, 50, 100, 100);
    FrameSetLayer(c, 1);
    Paint();
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw A0 B0", "draw A1 B1", "draw C0", "view 0,0,1,1"}));
    // Raising A above C: A now draws alone, above C.
    FrameSetLayer(a, 2);
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw B0", "draw B1", "draw C0", "draw A0", "draw A1", "view 0,0,1,1"}));
    (void)b;
}

// Popups are drawn above the whole tree in popup order, overlays above every
// popup by ascending layer, whatever their place in the tree.
TEST_F(RenderCacheTest, PopupsAboveTheTreeAndOverlaysAbovePopups) {
    FrameId a = Painted(0, "A", 0x1, 0, 0, 300, 300);
    FrameId p = Painted(a, "P", 0x1, 10, 10, 50, 50, FRAME_STYLE_POPUP);
    FrameId x = Painted(0, "X", 0x1, 20, 20, 50, 50, FRAME_STYLE_OVERLAY);
    FrameId q = Painted(0, "Q", 0x1, 30, 30, 50, 50, FRAME_STYLE_POPUP);
    FrameId y = Painted(a, "Y", 0x1, 40, 40, 50, 50, FRAME_STYLE_OVERLAY);
    FrameId d = Painted(0, "D", 0x1, 60, 60, 50, 50);
    FrameSetLayer(d, 3);
    FrameSetLayer(x, 2);
    FrameSetLayer(y, 1);
    Paint();
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw A0", "draw D0", "draw P0", "draw Q0", "draw Y0", "draw X0",
                             "view 0,0,1,1"}));
    FrameActivate(p);
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw A0", "draw D0", "draw Q0", "draw P0", "draw Y0", "draw X0",
                             "view 0,0,1,1"}));
    // The drawing order also ranks the frames for the mouse and the keys.
    EXPECT_LT(FrameGetDrawDepth(FrameFromId(q)), FrameGetDrawDepth(FrameFromId(p)));
    EXPECT_LT(FrameGetDrawDepth(FrameFromId(p)), FrameGetDrawDepth(FrameFromId(y)));
}

// Hiding a frame takes its subtree out; a hidden interface takes out the
// interface frames but keeps their children that are not.
TEST_F(RenderCacheTest, HiddenInterfaceAndHiddenSubtrees) {
    FrameId a = Painted(0, "A", 0x1, 0, 0, 300, 300);
    FrameId childA = Painted(a, "a", 0x1, 10, 10, 50, 50);
    FrameId b = Painted(0, "B", 0x1, 400, 0, 300, 300);
    FrameId childB = Painted(b, "b", 0x1, 10, 10, 50, 50);
    FrameSetHideWithInterface(childA, 0);
    FrameSetHideWithInterface(b, 0);
    FrameSetHideWithInterface(childB, 0);
    Paint();
    const Trace all = {"view 0,0,1,1", "draw A0 B0", "draw a0 b0", "view 0,0,1,1"};
    EXPECT_EQ(Draw(), all);
    FrameShow(b, 0);
    Paint();
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw A0", "draw a0", "view 0,0,1,1"}));
    FrameShowInterface(0);
    EXPECT_FALSE(FrameIsInterfaceShown());
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw a0", "view 0,0,1,1"}));
    FrameShowInterface(0);
    FrameShowInterface(1);  // still below 0
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw a0", "view 0,0,1,1"}));
    FrameShowInterface(1);
    FrameShow(b, 1);
    Paint();
    EXPECT_EQ(Draw(), all);
}

// A frame of style 0x40 draws its client layers in its own snapped clip and
// is told the viewport every rendered frame, with no layers at all too;
// switching its custom render off silences it.
TEST_F(RenderCacheTest, OwnClipViewportAndCustomRenderEveryFrame) {
    FrameId v = Painted(0, "V", 0x10, 256, 192, 256, 192, FRAME_STYLE_CLIP_SELF);
    FrameId w = Painted(0, "W", 0, 512, 384, 512, 384, FRAME_STYLE_CLIP_SELF);
    Paint();
    s_paintLog.clear();
    // W starts a new viewport for its frame pass although it has no layers.
    EXPECT_EQ(Draw(0.25f), (Trace{"view 0,0,1,1", "view 0.25,0.25,0.5,0.5", "draw V4", "view 0,0,1,1",
                                  "view 0.5,0.5,1,1", "view 0,0,1,1"}));
    EXPECT_EQ(s_paintLog, (Trace{"V:49 0.25,0.25,0.5,0.5 0.25", "W:49 0.5,0.5,1,1 0.25"}));
    s_paintLog.clear();
    Draw(0.5f);
    EXPECT_EQ(s_paintLog, (Trace{"V:49 0.25,0.25,0.5,0.5 0.5", "W:49 0.5,0.5,1,1 0.5"}));
    s_paintLog.clear();
    FrameEnableCustomRender(w, 0);
    Draw(0.5f);
    EXPECT_EQ(s_paintLog, (Trace{"V:49 0.25,0.25,0.5,0.5 0.5"}));
    (void)v;
}

// Viewports come from the frames' clips at every replay: one that no longer
// fits the screen is logged each time and the previous viewport stays.
TEST_F(RenderCacheTest, InvalidViewportIsLoggedAndSkipped) {
    Painted(0, "V", 0x10, 900, 400, 100, 100, FRAME_STYLE_CLIP_SELF);
    Paint();
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "view 0.878906,0.520833,0.976562,0.651042", "draw V4", "view 0,0,1,1"}));
    LogCapture log;
    // 800 x 600 pixels make a screen of 888.9 x 666.7 units; without a
    // layout pass the frame's clip still starts at 900.
    FrameApplyScreenSize(800, 600);
    const std::string line = "1:FrCache: ignored invalid client viewport rect (1.012500,0.600000,1.000000,0.750000)";
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw V4", "view 0,0,1,1"}));
    EXPECT_EQ(LogCapture::Count(line), 1);
    Draw();
    EXPECT_EQ(LogCapture::Count(line), 2);
}

// A frame whose clip lies off the screen gets no viewport and no draws; as
// the last of its depth it does not keep the others' batches from drawing.
TEST_F(RenderCacheTest, OffScreenClipDrawsNothing) {
    Painted(0, "A", 0x1, 0, 0, 100, 100);
    Painted(0, "B", 0x1, 50, 0, 100, 100);
    FrameId z = Painted(0, "Z", 0x11, 200, 0, 100, 100, FRAME_STYLE_CLIP_SELF);
    // Insets wider than the frame leave it no client, so no own clip.
    s_paint[z].insets = {60, 0, 60, 0};
    FrameEnableCustomRender(z, 0);
    Paint();
    // Its frame passes still have the parent's clip: the last one cuts the
    // batch with a viewport of its own.
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw A0 B0 Z0", "view 0,0,1,1", "view 0,0,1,1"}));
}

// The command list survives rendered frames until content changes: each
// drawn model holds one cache reference, renewed with the list.
TEST_F(RenderCacheTest, CommandListPersistsUntilContentChanges) {
    FrameId a = Painted(0, "A", 0x11, 0, 0, 100, 100);
    Painted(0, "B", 0x1, 0, 0, 100, 100);
    Paint();
    const Trace first = Draw();
    uint32_t commands = FrameRenderCommandCount();
    EXPECT_EQ(GrFakeCachedModels(), 3u);
    EXPECT_EQ(Draw(), first);
    EXPECT_EQ(FrameRenderCommandCount(), commands);
    EXPECT_EQ(GrFakeCachedModels(), 3u);
    // A repaint of one layer releases its models and the list with them.
    FrameInvalidateContentLayers(a, 0x10);
    Paint();
    EXPECT_EQ(FrameRenderCommandCount(), 0u);
    EXPECT_EQ(GrFakeCachedModels(), 0u);
    EXPECT_EQ(Draw(), first);
    EXPECT_EQ(GrFakeCachedModels(), 3u);
    // Moving a frame keeps the list: the transforms are renewed in place.
    Coord2f at = {10, 10};
    FrameMoveTo(a, &at);
    FrameLayoutRun();
    EXPECT_EQ(FrameRenderCommandCount(), commands);
    FrameDestroy(a);
    EXPECT_EQ(GrFakeCachedModels(), 0u);
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "draw B0", "view 0,0,1,1"}));
}

// A custom-render handler that destroys frames stops the replay there: the
// rest of the list is not drawn from freed frames and models.
TEST_F(RenderCacheTest, CustomRenderThatDestroysFramesEndsTheReplay) {
    FrameId v = Painted(0, "V", 0, 0, 0, 100, 100, FRAME_STYLE_CLIP_SELF);
    FrameId b = Painted(0, "B", 0x10, 0, 0, 100, 100, FRAME_STYLE_CLIP_SELF);
    s_paint[v].hook = [b](FrameId, uint32_t msg, uintptr_t) {
        if (msg == FRAME_MSG_CUSTOM_RENDER)
            FrameDestroy(b);
    };
    Paint();
    EXPECT_EQ(Draw(), (Trace{"view 0,0,1,1", "view 0,0,0.0976562,0.130208", "view 0,0,1,1"}));
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(GrFakeCachedModels(), 0u);
}

// A custom-render handler that only creates, shows or hides frames frees
// nothing: the rest of the list is still drawn in that rendered frame, and
// the next one is drawn from the new order.
TEST_F(RenderCacheTest, CustomRenderThatOnlyChangesTheOrderDrawsTheRest) {
    // V's own clip, then B's frame pass in the whole screen and its client
    // pass in its own clip.
    const Trace drawn = {"view 0,0,1,1", "view 0,0,0.0976562,0.130208", "view 0,0,1,1",
                         "view 0,0,0.0976562,0.130208", "draw B4"};
    auto then = [&](Trace more) {
        Trace all = drawn;
        all.insert(all.end(), more.begin(), more.end());
        all.push_back("view 0,0,1,1");
        return all;
    };
    struct Case {
        const char* name;
        std::function<void(FrameId hidden)> change;
        Trace next;
    };
    const Case cases[] = {
        {"creates a frame", [](FrameId) { Painted(0, "N", 0, 0, 0, 10, 10); }, then({"view 0,0,1,1"})},
        {"shows a frame", [](FrameId hidden) { FrameShow(hidden, 1); }, then({"view 0,0,1,1", "draw H0"})},
        {"hides the interface", [](FrameId) { FrameShowInterface(0); }, Trace{"view 0,0,1,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId v = Painted(0, "V", 0, 0, 0, 100, 100, FRAME_STYLE_CLIP_SELF);
        Painted(0, "B", 0x10, 0, 0, 100, 100, FRAME_STYLE_CLIP_SELF);
        FrameId h = Painted(0, "H", 0x1, 0, 0, 100, 100);
        FrameShow(h, 0);
        Paint();
        bool once = true;
        s_paint[v].hook = [&](FrameId, uint32_t msg, uintptr_t) {
            if (msg == FRAME_MSG_CUSTOM_RENDER && once) {
                once = false;
                c.change(h);
            }
        };
        EXPECT_EQ(Draw(), then({}));
        Paint();
        EXPECT_EQ(Draw(), c.next);
        if (!FrameIsInterfaceShown())
            FrameShowInterface(1);
        FrameDestroyChildren(FrameId{1});
        Paint();
    }
}

TEST_F(RenderCacheTest, ProgrammingErrors) {
    EXPECT_DEATH(FrameGetRenderList(nullptr), "count");
}

}  // namespace
