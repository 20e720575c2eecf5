/*
 * Checks the image control from outside: a test creates an image frame, runs layout and then
 * content update, and looks at the quad the fake graphics layer recorded and at the answers to the
 * two point conversion messages. The conversions are asked after painting, because painting is
 * what sets the image rectangle they use. Expected values for the scale modes come from an
 * external Python program; the other tests carry theirs in the code.
 */
#include <array>
#include <sstream>

#include "base/rtl/handle.h"
#include "engine/controls/ctlimg.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"
#include "tests/support/testcommand.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

class CtlImgTest : public FrameScriptTest {
protected:
    HGrMaterial material = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        uint32_t color = 0xFF336699;
        material = GrMaterialCreateSolid(color, 0x3E0, 0);
    }
    void TearDown() override {
        HandleClose(material);
        FrameScriptTest::TearDown();
    }
    // The natural size comes first here but last in CtlImgImage. The record is a local whose
    // address goes to FrameCreate, so the control has to take what it needs before that call
    // returns.
    FrameId Image(uint32_t styles, float w, float h, Coord2f natural, Coord2f texSize = {1, 1},
                  Coord2f texOrigin = {0, 0}, FrameId parent = 0) {
        CtlImgImage image = {material, texSize, texOrigin, natural};
        FrameId id = FrameCreate(parent, styles, 0, CtlImgProc, &image, nullptr);
        Coord2f at = {10, 10}, size = {w, h};
        FrameSetPosition(id, &at, &size);
        return id;
    }
    static void Paint() {
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    // Gives null both for an empty layer and for more than one model, so asserting on it also
    // rules out a quad drawn twice.
    static const GrFakeModel* Quad(FrameId id) {
        const TArray<HGrModel>* layer = FrameContentLayer(id, 5);
        return layer && layer->Count() == 1 ? GrFakeModelOf((*layer)[0]) : nullptr;
    }
    // The result starts at -1, so a message that goes unanswered can be told from an answer of 0.
    static Coord2f ToFrame(FrameId id, Coord2f uv) {
        Coord2f out = {-1, -1};
        FrameSendMsg(id, CTLIMG_MSG_IMAGE_TO_FRAME, (uintptr_t)&uv, (uintptr_t)&out);
        return out;
    }
    static Coord2f ToImage(FrameId id, Coord2f p) {
        Coord2f out = {-1, -1};
        FrameSendMsg(id, CTLIMG_MSG_FRAME_TO_IMAGE, (uintptr_t)&p, (uintptr_t)&out);
        return out;
    }
};

// After the mode, a case is 24 numbers: natural size 0..1, frame size 2..3, texture size 4..5 and
// origin 6..7, an image point 8..9 and a frame point 10..11 to convert. The expected results
// follow: two opposite corners 12..15, first texture coordinates 16..17, their extents 18..19, the
// converted points 20..23.
TEST_F(CtlImgTest, ScaleModesAndPointsMatchNumpy) {
    std::string python = PythonWith("numpy");
    if (python.empty())
        GTEST_SKIP() << "no Python with numpy";
    std::string output;
    ASSERT_TRUE(TestCommandOutput(python + " " + TQ_IMG_ORACLE + " 106 200", &output));
    std::istringstream in(output);
    const uint32_t styles[4] = {0, CTLIMG_STYLE_FILL, CTLIMG_STYLE_FILL_ORIGIN, CTLIMG_STYLE_FIT};
    int mode, cases = 0;
    while (in >> mode) {
        float v[24];
        for (float& x : v)
            in >> x;
        SCOPED_TRACE(::testing::Message() << "case " << cases << " mode " << mode << " natural " << v[0] << "x"
                                          << v[1] << " frame " << v[2] << "x" << v[3]);
        FrameId id = Image(styles[mode], v[2], v[3], {v[0], v[1]}, {v[4], v[5]}, {v[6], v[7]});
        Paint();
        const GrFakeModel* quad = Quad(id);
        ASSERT_TRUE(quad);
        const std::vector<float>& vx = quad->geoset->vertices;
        // Four vertices of five floats, with x, y at offsets 0 and 1 and u, v at 3 and 4. The last
        // vertex starts at 15 and has the top v, so v0 is read at 19 and the v extent is vx[4] -
        // vx[19].
        ASSERT_EQ(vx.size(), 20u);
        // Corners snap to whole pixels; texture coordinates do not.
        EXPECT_NEAR(vx[0], v[12], 1.0);
        EXPECT_NEAR(vx[1], v[13], 1.0);
        EXPECT_NEAR(vx[15], v[14], 1.0);
        EXPECT_NEAR(vx[16], v[15], 1.0);
        EXPECT_NEAR(vx[3], v[16], 1e-5);                // u0
        EXPECT_NEAR(vx[19], v[17], 1e-5);               // v0 (top)
        EXPECT_NEAR(vx[18] - vx[3], v[18], 1e-5);       // u extent
        EXPECT_NEAR(vx[4] - vx[19], v[19], 1e-5);       // v extent
        Coord2f p = ToFrame(id, {v[8], v[9]});
        EXPECT_NEAR(p.x, v[20], 1e-2 + 1e-5 * std::abs(v[20]));
        EXPECT_NEAR(p.y, v[21], 1e-2 + 1e-5 * std::abs(v[21]));
        Coord2f uv = ToImage(id, {v[10], v[11]});
        EXPECT_NEAR(uv.x, v[22], 1e-4 + 1e-5 * std::abs(v[22]));
        EXPECT_NEAR(uv.y, v[23], 1e-4 + 1e-5 * std::abs(v[23]));
        FrameDestroy(id);
        ++cases;
        if (HasFailure())
            break;
    }
    // The loop ends quietly when a mode cannot be read, so this count is what reports output that
    // stops short.
    EXPECT_EQ(cases, 200);
}

// The scale is the smallest of 1, max.x / natural.x and max.y / natural.y. For 200x100 in 300x40
// that is min(1, 1.5, 0.4) = 0.4, giving 80x40; in 400x400 it stays at 1, as an image is not
// enlarged.
TEST_F(CtlImgTest, MeasureScalesTheNaturalSizeDownKeepingItsAspect) {
    struct Case {
        Coord2f natural, max, size;
    } cases[] = {
        {{200, 100}, {100, 100}, {100, 50}},
        {{200, 100}, {300, 40}, {80, 40}},
        {{200, 100}, {400, 400}, {200, 100}},
    };
    FrameId id = Image(0, 10, 10, {1, 1});
    for (const Case& c : cases) {
        CtlImgSetImage(id, material, &c.natural, &c.natural, &c.natural);
        Coord2f size;
        FrameMeasure(&size, id, &c.max);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
    }
}

TEST_F(CtlImgTest, NothingIsDrawnWithoutAnAspect) {
    // The frame system never paints an empty frame, so the paint message
    // comes straight from the test for those.
    struct Case {
        Coord2f natural, frame;
    } cases[] = {{{0, 10}, {50, 50}}, {{10, 0}, {50, 50}}, {{10, 10}, {0, 50}}, {{10, 10}, {50, 0}}};
    for (const Case& c : cases) {
        for (uint32_t style : {0u, CTLIMG_STYLE_FILL, CTLIMG_STYLE_FILL_ORIGIN, CTLIMG_STYLE_FIT}) {
            FrameId id = Image(style, 50, 50, c.natural);
            // A zero natural size goes the normal way in a 50x50 frame. In the other cases the
            // frame still measures 50x50 and the empty size travels in the message alone, so the
            // control has to judge by the message.
            if (c.frame.x == 50 && c.frame.y == 50) {
                Paint();
            } else {
                FramePaintMsg paint = {0x20, c.frame.x, c.frame.y, {0, 0, c.frame.x, c.frame.y}, {}, 0, 0};
                FrameMsgDispatch(FrameFromId(id), FRAME_MSG_PAINT, (uintptr_t)&paint, 0);
            }
            const TArray<HGrModel>* layer = FrameContentLayer(id, 5);
            EXPECT_TRUE(!layer || layer->Count() == 0) << style;
            Coord2f uv = ToImage(id, {5, 5});
            EXPECT_EQ(uv.x, 0) << style;
            EXPECT_EQ(uv.y, 0) << style;
            Coord2f p = ToFrame(id, {0.5f, 0.5f});
            EXPECT_EQ(p.x, 0) << "no NaN rectangle";
            FrameDestroy(id);
        }
    }
}

// At scale 0.5 the 200x100 image fills 100x50 of the frame, leaving 25 below and 25 above; y grows
// upward, so its top is at 75. The second image, 100x200, would reach up to 100, but painting
// without a material leaves the old rectangle in place.
TEST_F(CtlImgTest, WithoutAMaterialTheImageRectangleStays) {
    FrameId id = Image(CTLIMG_STYLE_FIT, 100, 100, {200, 100});
    Paint();
    EXPECT_EQ(ToFrame(id, {0, 0}).y, 75.0f) << "a bar of a quarter above";
    CtlImgImage none = {nullptr, {1, 1}, {0, 0}, {100, 200}};
    FrameSendMsg(id, CTLIMG_MSG_SET_IMAGE, (uintptr_t)&none, 0);
    Paint();
    const TArray<HGrModel>* layer = FrameContentLayer(id, 5);
    EXPECT_TRUE(!layer || layer->Count() == 0);
    EXPECT_EQ(ToFrame(id, {0, 0}).y, 75.0f);
    EXPECT_DEATH(FrameSendMsg(id, CTLIMG_MSG_SET_IMAGE, 0, 0), "prop");
}

TEST_F(CtlImgTest, TextureTransformsReachTheQuadPerStageAndAreReplacedWhole) {
    FrameId id = Image(CTLIMG_STYLE_FIT, 100, 100, {200, 100});
    const CtlImgTexTransform two[2] = {
        {0, {2, 0, 0, 0.25f}, {0, 2, 0, 0.5f}, {0, 0, 1, 0}},
        {3, {0, -1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}},
    };
    auto Rows = [](const CtlImgTexTransform& t) {
        std::array<float, 12> rows;
        for (int c = 0; c < 4; ++c) {
            rows[c] = t.row0[c];
            rows[4 + c] = t.row1[c];
            rows[8 + c] = t.row2[c];
        }
        return rows;
    };
    Paint();
    ASSERT_TRUE(Quad(id));
    EXPECT_TRUE(Quad(id)->texTransforms.empty());

    CtlImgTexTransforms set = {2, two};
    FrameSendMsg(id, CTLIMG_MSG_SET_TEX_TRANSFORMS, (uintptr_t)&set, 0);
    // The message rebuilds the content by itself, and each build starts each
    // stage from the identity (two builds compose nothing).
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        // The first pass depends on the message alone to cause a rebuild; the second forces one.
        // If a build multiplied onto the previous transforms, the scale of 2 in stage 0 would
        // become 4.
        if (build)
            FrameInvalidateContent(id);
        Paint();
        const GrFakeModel* quad = Quad(id);
        ASSERT_TRUE(quad);
        ASSERT_EQ(quad->texTransforms.size(), 2u);
        EXPECT_EQ(quad->texTransforms.at(0), Rows(two[0]));
        EXPECT_EQ(quad->texTransforms.at(3), Rows(two[1]));
    }

    // A new image keeps the transforms; a new set replaces them all.
    Coord2f natural = {50, 50}, texSize = {1, 1}, origin = {0, 0};
    CtlImgSetImage(id, material, &natural, &texSize, &origin);
    Paint();
    ASSERT_TRUE(Quad(id));
    EXPECT_EQ(Quad(id)->texTransforms.size(), 2u);
    set = {1, two + 1};
    FrameSendMsg(id, CTLIMG_MSG_SET_TEX_TRANSFORMS, (uintptr_t)&set, 0);
    Paint();
    ASSERT_TRUE(Quad(id));
    ASSERT_EQ(Quad(id)->texTransforms.size(), 1u);
    EXPECT_EQ(Quad(id)->texTransforms.at(3), Rows(two[1]));
    // A count of 0 may come with a null pointer and clears the transforms; a count of 1 with null,
    // further down, asserts.
    set = {0, nullptr};
    FrameSendMsg(id, CTLIMG_MSG_SET_TEX_TRANSFORMS, (uintptr_t)&set, 0);
    Paint();
    ASSERT_TRUE(Quad(id));
    EXPECT_TRUE(Quad(id)->texTransforms.empty());

    // The caller's records are copied, not kept.
    CtlImgTexTransform mine = two[0];
    set = {1, &mine};
    FrameSendMsg(id, CTLIMG_MSG_SET_TEX_TRANSFORMS, (uintptr_t)&set, 0);
    // Changed after the message but before painting, so a control that kept the pointer would show
    // 9 instead of 0.25.
    mine.row0[3] = 9;
    Paint();
    ASSERT_TRUE(Quad(id));
    EXPECT_EQ(Quad(id)->texTransforms.at(0), Rows(two[0]));

    CtlImgTexTransform beyond = two[0];
    // The lowest stage number out of range. EXPECT_DEATH runs its statement in a child process, so
    // the frame here is not affected.
    beyond.stage = CTLIMG_TEXTURE_STAGES;
    set = {1, &beyond};
    EXPECT_DEATH(FrameSendMsg(id, CTLIMG_MSG_SET_TEX_TRANSFORMS, (uintptr_t)&set, 0), "stage < CTLIMG_TEXTURE_STAGES");
    set = {1, nullptr};
    EXPECT_DEATH(FrameSendMsg(id, CTLIMG_MSG_SET_TEX_TRANSFORMS, (uintptr_t)&set, 0), "transforms->records");
    EXPECT_DEATH(FrameSendMsg(id, CTLIMG_MSG_SET_TEX_TRANSFORMS, 0, 0), "transforms");
}

// Logs the notices sent to the parent in s_sent, with the data word in values[0] and, in
// values[1], 1 or 0 for whether a parameter came along. Logged messages still go on to
// FrameDefProc.
int32_t NotifyLog(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
        s_sent.push_back({hdr->frameId, rec->notifyId, {(float)rec->notifyData, (float)(rec->notifyParam != 0)}, {}});
    }
    return FrameDefProc(hdr, first, second);
}

TEST_F(CtlImgTest, PressHoverAndDragEndNotifyTheParent) {
    FrameId parent = FrameCreate(0, 0, 3, NotifyLog, nullptr, nullptr);
    FrameId id = Image(0, 10, 10, {1, 1}, {1, 1}, {0, 0}, parent);
    EXPECT_EQ(FrameGetMouseFlags(id), 0u) << "mouse-transparent until its owner says otherwise";
    s_sent.clear();
    FrameMouseMsg mouse = {0, 0, 1, 1, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&mouse, 0);
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_HOVER, 1, 0);
    FrameDragSourceMsg drag = {};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_DRAG_END, (uintptr_t)&drag, 0);
    ASSERT_EQ(s_sent.size(), 3u);
    EXPECT_EQ(s_sent[0].msg, CTLIMG_NOTIFY_PRESSED);
    EXPECT_EQ(s_sent[0].values[1], 1.0f);
    EXPECT_EQ(s_sent[1].msg, CTLIMG_NOTIFY_HOVER);
    EXPECT_EQ(s_sent[1].values[0], 1.0f);
    EXPECT_EQ(s_sent[2].msg, CTLIMG_NOTIFY_DRAG_END);
}

}  // namespace
