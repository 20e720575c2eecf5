// The shared controls beside the small ones: the animated selection's bands
// and slide, the hide-UI panel's fade under the mouse, the title and
// style-3 texts and the game's scroll frame.
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frinput.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/gr/grmat.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextbtn.h"
#include "ui/controls/uictlgroupheader.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

namespace {

class UiCtlSharedTest : public FrameInputTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_notes;  // {notification, data}

    void SetUp() override {
        FrameInputTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        char16_t name[3];
        FileIdToName(UI_ART_ANIM_SELECTION, name);
        GrFakeSetFileDims(name, {64, 64});
        m_parent = Make("P", 0, 0, 0, 400, 300);
        Of(m_parent).hook = [this](uint32_t msg, uintptr_t first) {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (msg == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
                m_notes.push_back({n->notifyId, n->notifyData});
        };
    }
    void TearDown() override {
        FrameInputTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Control(FrameProc proc, uint32_t styles, void* param = nullptr, int32_t code = 1) {
        const FrameId id = FrameCreate(m_parent, styles, code, proc, param, nullptr);
        const Coord2f at = {100, 100}, size = {200, 40};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
    static std::vector<GrFakeModel*> Layer(FrameId id, uint32_t layer) {
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        std::vector<GrFakeModel*> out;
        const TArray<HGrModel>* models = FrameContentLayer(id, layer);
        for (uint32_t i = 0; models && i < models->Count(); ++i)
            out.push_back(GrFakeModelOf((*models)[i]));
        return out;
    }
};

// Two bands run round the frame in layer 9: the outer takes the art's lower
// half and stays, the inner its upper half and slides with the texture
// transform; each is a ring of eight triangles between the unit square and
// the square moved in by the band's width (the frame's size scales it).
// The slide wraps at 1; the thin style is narrower and slower.
TEST_F(UiCtlSharedTest, TheAnimatedSelectionSlidesItsBandRoundTheFrame) {
    char16_t art[3];
    FileIdToName(UI_ART_ANIM_SELECTION, art);
    const struct {
        uint32_t styles;
        float band, speed;
    } cases[] = {{0, 10.0f / 77, 0.5f}, {UI_ANIM_SELECTION_STYLE_THIN, 4.0f / 77, 0.2f}};
    for (const auto& c : cases) {
        const FrameId id = Control(FrameDefProc, c.styles);
        FramePushClass(id, UiCtlAnimSelectionProc, 0);
        const std::vector<GrFakeModel*> bands = Layer(id, UI_ANIM_SELECTION_LAYER);
        ASSERT_EQ(bands.size(), 2u) << c.styles;
        for (uint32_t b = 0; b < 2; ++b) {
            const GrFakeModel* m = bands[b];
            ASSERT_TRUE(m->geoset && m->material && !m->material->layers.empty());
            EXPECT_EQ(m->material->layers[0]->file, art);
            EXPECT_EQ((m->material->texFlags[0] & GR_TEXFLAG_TRANSFORM) != 0, b == 1) << "only the inner slides";
            const std::vector<float>& v = m->geoset->vertices;
            ASSERT_EQ(v.size(), 10u * 5);
            EXPECT_EQ(m->geoset->indices.size(), 24u);
            const float vOuter = b == 0 ? 1.0f : 0.5f, vInner = b == 0 ? 0.5f : 0.0f;
            for (uint32_t k = 0; k < 10; ++k) {
                const float x = v[5 * k], y = v[5 * k + 1], u = v[5 * k + 3], tv = v[5 * k + 4];
                const bool inner = k % 2 == 1;
                const float lo = inner ? c.band : 0, hi = inner ? 1 - c.band : 1;
                EXPECT_TRUE((std::fabs(x - lo) < 1e-5f || std::fabs(x - hi) < 1e-5f) &&
                            (std::fabs(y - lo) < 1e-5f || std::fabs(y - hi) < 1e-5f))
                    << c.styles << " vertex " << k << " at " << x << "," << y;
                EXPECT_FLOAT_EQ(u, 0.25f * (float)(k / 2));
                EXPECT_FLOAT_EQ(tv, inner ? vInner : vOuter);
            }
        }
        // 150 ticks of 1/60 s: 2.5 s of slide.
        for (int tick = 0; tick < 150; ++tick)
            FrameTimerAdvance(1.0f / 60);
        const std::vector<GrFakeModel*> slid = Layer(id, UI_ANIM_SELECTION_LAYER);
        ASSERT_EQ(slid.size(), 2u);
        ASSERT_TRUE(slid[1]->texTransforms.count(0));
        const float expected = std::fmod(c.speed * 2.5f, 1.0f);
        EXPECT_NEAR(-slid[1]->texTransforms[0][3], expected, 1e-3f) << c.styles;
        FrameDestroy(id);
    }
}

// The class's end takes its tick and its models with it, whether it is
// popped off a frame that stays or goes with its frame.
TEST_F(UiCtlSharedTest, TheAnimatedSelectionsEndStopsItsTick) {
    const uint32_t models = GrFakeLiveModels();
    const FrameId id = Control(FrameDefProc, 0);
    const uint32_t index = FramePushClass(id, UiCtlAnimSelectionProc, 0);
    EXPECT_EQ(FrameTimerCount(id), 1u);
    FramePopClass(id, index);
    EXPECT_EQ(FrameTimerCount(id), 0u);
    FrameContentUpdate(0);
    const FrameId other = Control(FrameDefProc, 0, nullptr, 2);
    FramePushClass(other, UiCtlAnimSelectionProc, 0);
    Layer(other, UI_ANIM_SELECTION_LAYER);
    FrameDestroy(other);
    FrameDestroy(id);
    FrameFreeReleasedIds();
    FrameContentUpdate(0);
    EXPECT_EQ(GrFakeLiveModels(), models);
}

// The hide-UI panel stays at 0.7 until the mouse is over it or its box,
// then fades up over 0.2 s, and back when the mouse leaves; its box fills
// it and it measures as the box.
TEST_F(UiCtlSharedTest, TheHideUiPanelBrightensUnderTheMouse) {
    const FrameId panel = Control(UiCtlHideUiPanelProc, 0);
    const FrameId box = Make("B", panel, 0, 0, 10, 10);
    Of(box).hook = [](uint32_t msg, uintptr_t first) {
        if (msg == FRAME_MSG_MEASURE)
            *reinterpret_cast<const FrameMeasureMsg*>(first)->size = {80, 24};
    };
    FrameInvalidateLayout(panel);
    FrameLayoutRun();
    EXPECT_EQ(FrameFromId(box)->rect.m_window.x1 - FrameFromId(box)->rect.m_window.x0, 200);
    Coord2f size = {0, 0};
    const Coord2f most = {400, 300};
    FrameMeasure(&size, panel, &most);
    EXPECT_EQ(size.x, 80);
    EXPECT_EQ(size.y, 24);
    auto opacityAfter = [panel](float seconds) {
        FrameContentUpdate(seconds);
        return FrameGetOpacity(panel);
    };
    EXPECT_FLOAT_EQ(opacityAfter(1), UI_HIDE_UI_PANEL_FAINT);
    Move(150, 120);  // over the box
    EXPECT_NEAR(opacityAfter(0.1f), 0.85f, 0.01f);
    EXPECT_NEAR(opacityAfter(0.1f), 1.0f, 0.01f);
    Move(120, 105);  // still within
    EXPECT_NEAR(opacityAfter(1), 1.0f, 0.01f);
    Move(10, 10);
    EXPECT_NEAR(opacityAfter(0.1f), 0.85f, 0.01f);
    EXPECT_NEAR(opacityAfter(0.1f), UI_HIDE_UI_PANEL_FAINT, 0.01f);
}

// The title and the key dialog's text wear their text styles; the title
// its colour too.
TEST_F(UiCtlSharedTest, TheStyledTextsWearTheirStyles) {
    const FrameId title = Control(UiCtlTitleProc, 0);
    const FrameId style3 = Control(UiCtlTextStyle3Proc, 0, nullptr, 2);
    EXPECT_TRUE(FrameHasClass(title, CtlTextProc));
    EXPECT_EQ(FrameFromId(title)->text, UI_TITLE_TEXT_STYLE);
    EXPECT_EQ(FrameFromId(style3)->text, 3);
    uintptr_t colour = 0;
    FrameSendMsg(title, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&colour);
    EXPECT_EQ(colour, UI_TITLE_COLOR);
}

// The scroll frame is the game's view with its content made from the
// procedure, its parameter and styles.
TEST_F(UiCtlSharedTest, TheScrollFrameMakesItsContent) {
    const UiScrollFrameCreate create = {0x300, CtlTextMlProc, nullptr};
    const FrameId frame = Control(UiScrollFrameProc, 0, (void*)&create);
    EXPECT_TRUE(FrameHasClass(frame, UiCtlViewProc));
    const FrameId page = CtlViewGetPage(frame);
    ASSERT_TRUE(page);
    EXPECT_TRUE(FrameHasClass(page, CtlTextMlProc));
    EXPECT_TRUE(FrameTestStyles(page, 0x300) == 0x300);
}

// The group header: the mark "CheckOpen" and the name "TxtName" in the
// header's colours. A click on the mark, the name or the line asks for the
// other state; the owner's message 72 shows it; a decoded name is told.
// The plain style has no mark and asks for nothing.
TEST_F(UiCtlSharedTest, TheGroupHeaderAsksToOpenOrCloseAndShowsTheOwnersState) {
    const FrameId header = Control(UiCtlGroupHeaderProc, 0);
    const FrameId mark = FrameGetChild(header, UI_GROUP_HEADER_CHILD_MARK);
    const FrameId name = FrameGetChild(header, UI_GROUP_HEADER_CHILD_TEXT);
    ASSERT_TRUE(mark && name);
    EXPECT_TRUE(FrameHasClass(mark, UiCtlBtnExpandProc));
    EXPECT_TRUE(FrameHasClass(name, CtlTextBtnProc));
    uintptr_t colour = 0, hover = 0;
    FrameSendMsg(name, 71, 0, (uintptr_t)&colour);
    FrameSendMsg(name, 72, 0, (uintptr_t)&hover);
    EXPECT_EQ(colour, UI_GROUP_HEADER_NAME_COLOR);
    EXPECT_EQ(hover, UI_GROUP_HEADER_NAME_HOVER_COLOR);
    auto state = [header] {
        uintptr_t open = 9;
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_GET_STATE, 0, (uintptr_t)&open);
        return open;
    };
    auto checked = [mark] {
        uintptr_t on = 9;
        FrameSendMsg(mark, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&on);
        return on;
    };
    EXPECT_EQ(state(), 0u);
    Click(108, 120);  // the mark
    EXPECT_EQ(m_notes, (std::vector<std::pair<uint32_t, uint32_t>>{{UI_GROUP_HEADER_NOTIFY_CLICKED, 1}}));
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_STATE, 1, 0);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(checked(), 1u);
    m_notes.clear();
    Click(250, 120);  // the name
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_STATE, 0, 0);
    Click(108, 103);  // the line under the mark
    FrameNotify(name, CTLTEXTBTN_NOTIFY_ACTIVATED, 1, 0);  // a double click's second press asks nothing
    FrameNotify(name, CTLTEXTBTN_NOTIFY_DECODED, 0, 0);
    EXPECT_EQ(m_notes, (std::vector<std::pair<uint32_t, uint32_t>>{{UI_GROUP_HEADER_NOTIFY_CLICKED, 0},
                                                                  {UI_GROUP_HEADER_NOTIFY_CLICKED, 1},
                                                                  {UI_GROUP_HEADER_NOTIFY_DECODED, 0}}));

    const FrameId plain = Control(UiCtlGroupHeaderProc, UI_GROUP_HEADER_STYLE_PLAIN, nullptr, 2);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(plain, UI_GROUP_HEADER_CHILD_MARK)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(plain, UI_GROUP_HEADER_CHILD_TEXT)));
    FrameDestroy(header);
    m_notes.clear();
    Click(108, 120);
    Click(108, 103);
    Click(250, 120);
    EXPECT_TRUE(m_notes.empty());
}

// The decoded name reaches the owner with the header's notification 7 (data
// 0, as the name's own), so that an owner ordering its groups by name has it.
TEST_F(UiCtlSharedTest, TheGroupHeaderTellsItsOwnerTheDecodedName) {
    std::vector<std::u16string> names;
    Of(m_parent).hook = [&names](uint32_t msg, uintptr_t first) {
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (msg == FRAME_MSG_NOTIFY_PARENT && n->notifyId == UI_GROUP_HEADER_NOTIFY_DECODED) {
            EXPECT_EQ(n->notifyData, 0u);
            names.push_back(n->notifyParam ? reinterpret_cast<const char16_t*>(n->notifyParam) : u"(none)");
        }
    };
    const FrameId header = Control(UiCtlGroupHeaderProc, 0);
    const FrameId name = FrameGetChild(header, UI_GROUP_HEADER_CHILD_TEXT);
    ASSERT_TRUE(name);
    for (const char16_t* text : {u"Fire Magic", u"Earth Prayers"})
        FrameNotify(name, CTLTEXTBTN_NOTIFY_DECODED, 0, (uintptr_t)text);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Fire Magic", u"Earth Prayers"}));
}

using UiCtlSharedDeathTest = UiCtlSharedTest;

// The group header's own callers must give it somewhere to answer and a name.
TEST_F(UiCtlSharedDeathTest, TheGroupHeaderWantsItsOutputAndItsName) {
    const FrameId header = Control(UiCtlGroupHeaderProc, 0);
    const struct {
        uint32_t msg;
        const char* assertion;
    } cases[] = {{UI_GROUP_HEADER_MSG_GET_STATE, "isOpen"}, {UI_GROUP_HEADER_MSG_SET_TEXT, "codedName"}};
    for (const auto& c : cases)
        EXPECT_DEATH(FrameSendMsg(header, c.msg, 0, 0), c.assertion) << c.msg;
}

}  // namespace
