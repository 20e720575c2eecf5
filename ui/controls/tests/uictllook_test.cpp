#include "ui/controls/uictllook.h"

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

std::u16string LookArt(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

constexpr uint32_t PROBE_LAYER = 7;
uint32_t s_probePart = 0;

// Asks the frame for a part while the probe layer is painted.
int32_t ProbeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT &&
        (reinterpret_cast<const FramePaintMsg*>(first)->layers & (1u << PROBE_LAYER))) {
        FrameRect r = {0, 0, 64, 32};
        FrameSendMsgRect(hdr->frameId, s_probePart, 0, &r, PROBE_LAYER, nullptr);
    }
    return FrameDefProc(hdr, first, second);
}

class UiCtlLookTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        for (uint32_t art : {134699u, 134700u, 134702u, 134703u, 134704u, 134705u, 134707u, 134708u, 134709u,
                             195338u, 134723u, 134724u, 134725u, 134726u, 134727u, 134728u, 134729u, 134730u,
                             205451u, 205452u, 134713u, 134714u, 134715u, 300838u, 134720u, 134721u, 134722u,
                             164469u, 144524u, 156340u, 134696u, 134697u, 191395u, 134698u})
            GrFakeSetFileDims(LookArt(art).c_str(), {128, 128});
    }
    void TearDown() override {
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    static FrameId Make(FrameProc proc, uint32_t styles, void* param = nullptr) {
        FrameId id = FrameCreate(0, styles, 1, proc, param, nullptr);
        Coord2f at = {10, 10}, size = {120, 40};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
    // The art files a part request adds to a probe layer.
    static std::vector<std::u16string> Part(FrameId id, uint32_t part) {
        if (!FrameHasClass(id, ProbeProc))
            FramePushClass(id, ProbeProc, 0);
        s_probePart = part;
        FrameInvalidateContentLayers(id, 1u << PROBE_LAYER);
        FrameContentUpdate(0);
        uint32_t skip = 0;
        std::vector<std::u16string> out;
        const TArray<HGrModel>* layer = FrameContentLayer(id, PROBE_LAYER);
        for (uint32_t i = skip; layer && i < layer->Count(); ++i) {
            GrFakeModel* m = GrFakeModelOf((*layer)[i]);
            out.push_back(m->material && !m->material->layers.empty() && m->material->layers[0]
                              ? m->material->layers[0]->file
                              : u"?");
        }
        return out;
    }
    static std::vector<float> Border(FrameId id) {
        FrameInsets b = {};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_CLIENT_INSETS, 0, (uintptr_t)&b);
        return {b.left, b.bottom, b.right, b.top};
    }
};

// Each look: the control it is made as, the art of its parts, its border.
TEST_F(UiCtlLookTest, EachLookAnswersItsPartsWithItsArtAndBorder) {
    CtlListCreate list = {1, nullptr, nullptr};
    struct Case {
        const char* name;
        FrameProc proc;
        uint32_t styles;
        void* param;
        std::function<void(FrameId)> setup;
        uint32_t part;
        std::vector<uint32_t> art;  // empty: the part is not drawn by the look
        std::vector<float> border;
    } cases[] = {
        {"button", UiCtlBtnProc, 0x20000, nullptr, nullptr, 0, {134705}, {10, 11, 10, 9}},
        {"button pushed", UiCtlBtnProc, 0x20000, nullptr, [](FrameId id) { CtlMsgSend71Value(id, 1); }, 0,
         {134704}, {11, 10, 9, 10}},
        {"button default", UiCtlBtnProc, 0x424000, nullptr, nullptr, 0, {134702}, {10, 11, 10, 9}},
        {"button disabled", UiCtlBtnProc, 0x20000, nullptr, [](FrameId id) { FrameEnable(id, 0); }, 0, {134703},
         {10, 11, 10, 9}},
        {"button check look", UiCtlBtnProc, 0x20000, nullptr,
         [](FrameId id) { FramePushClass(id, UiCtlBtnProc, UI_BTN_FLAG_CHECKBOX); }, 0, {134709}, {6, 5, 8, 6}},
        {"button without art", UiCtlBtnProc, 0, nullptr, nullptr, 0, {}, {0, 0, 0, 0}},
        {"scroll thumb", UiCtlScrollProc, 0, nullptr, nullptr, 3, {134725}, {0, 0, 0, 0}},
        {"scroll thumb across", UiCtlScrollProc, CTL_SCROLL_STYLE_HORIZONTAL, nullptr, nullptr, 3, {134726},
         {0, 0, 0, 0}},
        {"scroll track", UiCtlScrollProc, 0, nullptr, nullptr, 4, {134727}, {0, 0, 0, 0}},
        {"scroll track across", UiCtlScrollProc, CTL_SCROLL_STYLE_HORIZONTAL, nullptr, nullptr, 4, {134728},
         {0, 0, 0, 0}},
        {"scroll arrow", UiCtlScrollProc, 0, nullptr, nullptr, 1, {134723}, {0, 0, 0, 0}},
        {"slider track", UiCtlSliderProc, 0, nullptr, nullptr, 1, {134729}, {0, 0, 0, 0}},
        {"slider thumb", UiCtlSliderProc, 0, nullptr, nullptr, 2, {134730}, {0, 0, 0, 0}},
        {"slider disabled", UiCtlSliderProc, 0, nullptr, [](FrameId id) { FrameEnable(id, 0); }, 1, {205451},
         {0, 0, 0, 0}},
        {"drop list", UiCtlDropListProc, 0, nullptr, nullptr, 0, {134713}, {14, 9, 36, 11}},
        {"drop list disabled", UiCtlDropListProc, 0, nullptr, [](FrameId id) { FrameEnable(id, 0); }, 0,
         {300838}, {14, 9, 36, 11}},
        {"drop list pop-up", UiCtlDropListPopupProc, 0, &list, nullptr, 0, {134714}, {4, 4, 4, 2}},
        {"list", UiCtlListProc, 0, &list, nullptr, 1, {}, {0, 0, 0, 0}},
        {"page", UiCtlPageProc, 0, nullptr, nullptr, 0, {}, {0, 0, 0, 0}},
        {"panel", UiCtlPanelProc, 0, nullptr, nullptr, 0, {}, {6, 4, 6, 4}},
    };
    for (const Case& c : cases) {
        FrameId id = Make(c.proc, c.styles, c.param);
        if (c.setup)
            c.setup(id);
        std::vector<std::u16string> art;
        for (uint32_t a : c.art)
            art.push_back(LookArt(a));
        std::vector<std::u16string> drawn = Part(id, c.part);
        if (c.part == 1 && c.proc == UiCtlScrollProc) {
            EXPECT_EQ(drawn.size(), 1u) << c.name << ": an arrow image";
        } else if (!art.empty()) {
            EXPECT_EQ(drawn, art) << c.name;
        }
        EXPECT_EQ(Border(id), c.border) << c.name;
        FrameDestroy(id);
    }
}

TEST_F(UiCtlLookTest, LooksAnswerTheirControlsMetricsQueries) {
    FrameId btn = Make(UiCtlBtnProc, 0);
    float box[3] = {};
    FrameSendMsg(btn, CTL_BTN_MSG_BOX_METRICS, 0, (uintptr_t)box);
    EXPECT_EQ((std::vector<float>{box[0], box[1], box[2]}), (std::vector<float>{18, 18, 4}));

    FrameId scroll = Make(UiCtlScrollProc, 0);
    float arrows[2] = {};
    FrameSendMsg(scroll, CTL_SCROLL_MSG_METRICS, 0, (uintptr_t)arrows);
    EXPECT_EQ((std::vector<float>{arrows[0], arrows[1]}), (std::vector<float>{16, 16}));

    FrameId slider = Make(UiCtlSliderProc, 0);
    float thumb[3] = {};
    FrameSendMsg(slider, CTLSLIDER_MSG_METRICS, 0, (uintptr_t)thumb);
    EXPECT_EQ((std::vector<float>{thumb[0], thumb[1], thumb[2]}), (std::vector<float>{16, 32, 32}));

    CtlListCreate create = {1, nullptr, nullptr};
    FrameId list = Make(UiCtlListProc, 0, &create);
    CtlListMetrics lm = {};
    FrameSendMsg(list, CTL_LIST_MSG_METRICS, 0, (uintptr_t)&lm);
    EXPECT_EQ(lm.scrollProc, UiCtlScrollProc);
    EXPECT_EQ((std::vector<float>{lm.leftBorder, lm.topBorder, lm.rightBorder, lm.bottomBorder, lm.rowSpacing,
                                  lm.columnSpacing}),
              (std::vector<float>{4, 2, 4, 2, 2, 2}));

    FrameId drop = Make(UiCtlDropListProc, 0);
    CtlDropListPopup popup = {};
    FrameSendMsg(drop, CTL_DROPLIST_MSG_POPUP, 0, (uintptr_t)&popup);
    EXPECT_EQ(popup.listProc, UiCtlDropListPopupProc);
    EXPECT_EQ((std::vector<float>{popup.left, popup.top, popup.right, popup.bottom}),
              (std::vector<float>{4, -4, 5, -5}));
    CtlDropListOpen(drop);
    FrameId open = FrameGetChild(drop, CTL_LIST);
    EXPECT_TRUE(FrameHasClass(open, UiCtlDropListPopupProc)) << "the pop-up comes from the look, not the caller";
    EXPECT_TRUE(FrameHasClass(open, UiCtlListProc));

    FrameId page = Make(UiCtlPageProc, 0);
    CtlPageMetrics pm = {};
    FrameSendMsg(page, CTL_PAGE_MSG_METRICS, 0, (uintptr_t)&pm);
    EXPECT_EQ(pm.pageProc, UiCtlPageBodyProc);
    EXPECT_EQ(pm.buttonProc, UiCtlTabProc);
    EXPECT_EQ((std::vector<float>{pm.leftInset, pm.spacing, pm.gap, pm.tabHeight, pm.minTabWidth}),
              (std::vector<float>{8, 0, -2, 26, 0}));
    FrameSendMsg(page, CTL_PAGE_MSG_METRICS, 1, (uintptr_t)&pm);
    EXPECT_EQ(pm.pageProc, nullptr);
    EXPECT_EQ(pm.tabHeight, 0);
    CtlPageAdd add = {nullptr, 0, 0, ScriptProc, nullptr};
    FrameId body = CtlPageAddPage(page, &add);
    EXPECT_TRUE(FrameHasClass(body, UiCtlPageBodyProc));
    EXPECT_EQ(Border(body), (std::vector<float>{8, 8, 8, 12}));
    FrameId tab = FrameGetChild(page, ~0);
    EXPECT_TRUE(FrameHasClass(tab, UiCtlTabProc));
    EXPECT_EQ(Border(tab), (std::vector<float>{16, 4, 16, 12})) << "the current tab is checked";

    FrameId view = Make(UiCtlViewProc, 0);
    FrameProc skin = nullptr;
    FrameSendMsg(view, CTL_VIEW_MSG_SCROLL_SKIN, 0, (uintptr_t)&skin);
    EXPECT_EQ(skin, UiCtlScrollProc);

    FrameId dlg = Make(UiCtlDlgMsgProc, DLG_MSG_STYLE_BTN_OK);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(dlg, DLG_MSG_BTN_OK), UiCtlBtnProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(dlg, DLG_MSG_TEXT), UiCtlViewProc));
}

// The list's look answers only after the engine list is created: its scroll
// bar still wears the game's look, whether the list is made with the look or
// the look is pushed on a list later; once, however often it is laid out.
TEST_F(UiCtlLookTest, TheGameListsScrollBarWearsTheGameLook) {
    auto looks = [](FrameId bar) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < FrameFromId(bar)->msg.m_classes.Count(); ++i)
            n += FrameFromId(bar)->msg.m_classes[i]->proc == UiCtlScrollProc;
        return n;
    };
    CtlListCreate create = {1, nullptr, nullptr};
    FrameId list = Make(UiCtlListProc, 0, &create);
    FrameId bar = FrameGetChild(list, 0);
    ASSERT_TRUE(bar);
    EXPECT_EQ(looks(bar), 1u);
    float arrows[2] = {};
    FrameSendMsg(bar, CTL_SCROLL_MSG_METRICS, 0, (uintptr_t)arrows);
    EXPECT_EQ((std::vector<float>{arrows[0], arrows[1]}), (std::vector<float>{16, 16}));

    FrameId bare = Make(CtlListProc, 0, &create);
    FrameId bareBar = FrameGetChild(bare, 0);
    ASSERT_TRUE(bareBar);
    EXPECT_EQ(looks(bareBar), 0u);
    FramePushClass(bare, UiCtlListProc, 0);
    FrameInvalidateLayout(bare);
    FrameLayoutRun();
    EXPECT_EQ(looks(bareBar), 1u);
    FrameInvalidateLayout(bare);
    FrameInvalidateLayout(list);
    FrameLayoutRun();
    EXPECT_EQ(looks(bareBar), 1u);
    EXPECT_EQ(looks(bar), 1u);
}

TEST_F(UiCtlLookTest, AButtonPushedAgainWithAFlagIsAtLeast100WideAndGreyWhenDisabled) {
    FrameId id = Make(UiCtlBtnProc, 0x20000);
    CtlBtnSetText(id, u"Go");
    Coord2f size = {0, 0};
    FrameGetNaturalSize(&size, id);
    EXPECT_LT(size.x, 100);
    FramePushClass(id, UiCtlBtnProc, UI_BTN_FLAG_MIN_100);
    FrameGetNaturalSize(&size, id);
    EXPECT_GE(size.x, 100);
    FrameId wide = Make(UiCtlBtnProc, 0x20000);
    FramePushClass(wide, UiCtlBtnProc, UI_BTN_FLAG_MIN_120);
    FrameGetNaturalSize(&size, wide);
    EXPECT_GE(size.x, 120);

    auto labelColour = [&] {
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        const TArray<HGrModel>* layer = FrameContentLayer(id, FRAME_CONTENT_TEXT_LAYER);
        return layer && layer->Count() ? GrFakeModelOf((*layer)[0])->text.color : 0u;
    };
    EXPECT_EQ(labelColour(), 0xFFFFFFFFu);
    FrameEnable(id, 0);
    EXPECT_EQ(labelColour(), 0xFFA0A0A0u);
}

}  // namespace
