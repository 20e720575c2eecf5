#include "ui/controls/uictllook.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uiartclass.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/os/ime/imecore.h"
#include "base/os/osinput.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlime.h"
#include "engine/controls/ctltextsel.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctlview.h"
#include "engine/event/evtos.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "platform/window/api/platinputapi.h"

namespace {

std::u16string LookArt(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

constexpr uint32_t PROBE_LAYER = 7;
uint32_t s_probeLayer = PROBE_LAYER;
constexpr uint32_t CTL_PAINTED = ~0u;
constexpr int32_t EDIT_PROBE = 5;  // the edit draws into 4 and 6 to 9

int32_t BareProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}
uint32_t s_probePart = 0;

// Asks the frame for a part while the probe layer is painted.
int32_t ProbeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT &&
        (reinterpret_cast<const FramePaintMsg*>(first)->layers & (1u << s_probeLayer))) {
        FrameRect r = {0, 0, 64, 32};
        FrameSendMsgRect(hdr->frameId, s_probePart, 0, &r, s_probeLayer, nullptr);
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
                             164469u, 144524u, 156340u, 134696u, 134697u, 191395u, 134698u, 134716u, 134717u,
                             8959u, 157942u, 143005u, 284000u, 134733u, 142998u})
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
    // The art files a part request adds to a probe layer (one the control
    // leaves alone). A look may put a part into a layer of its own choosing.
    static std::vector<std::u16string> Part(FrameId id, uint32_t part, uint32_t probeLayer = PROBE_LAYER,
                                            int32_t readLayer = -1) {
        if (readLayer < 0)
            readLayer = (int32_t)probeLayer;
        s_probeLayer = probeLayer;
        if (!FrameHasClass(id, ProbeProc))
            FramePushClass(id, ProbeProc, 0);
        s_probePart = part;
        FrameInvalidateContentLayers(id, 1u << probeLayer);
        FrameContentUpdate(0);
        uint32_t skip = 0;
        std::vector<std::u16string> out;
        const TArray<HGrModel>* layer = FrameContentLayer(id, (uint32_t)readLayer);
        for (uint32_t i = skip; layer && i < layer->Count(); ++i) {
            GrFakeModel* m = GrFakeModelOf((*layer)[i]);
            out.push_back(m->material && !m->material->layers.empty() && m->material->layers[0]
                              ? m->material->layers[0]->file
                              : u"?");
        }
        return out;
    }
    // The art files a look paints into one of its content layers.
    static std::vector<std::u16string> Layer(FrameId id, uint32_t layer) {
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        std::vector<std::u16string> out;
        const TArray<HGrModel>* models = FrameContentLayer(id, layer);
        for (uint32_t i = 0; models && i < models->Count(); ++i) {
            GrFakeModel* m = GrFakeModelOf((*models)[i]);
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
    CtlViewPage popupPage = {0, CtlFrameListProc, nullptr};
    struct Case {
        const char* name;
        FrameProc proc;
        uint32_t styles;
        void* param;
        std::function<void(FrameId)> setup;
        uint32_t part;
        std::vector<uint32_t> art;  // empty: the part is not drawn by the look
        std::vector<float> border;
        // The art must match even when empty.
        bool exact = false;
        // CTL_PAINTED: what the look paints into this layer; otherwise the
        // probe's layer (-1: the usual one).
        int32_t layer = -1;
        int32_t readLayer = -1;  // a part the look puts into a fixed layer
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
        {"panel painted", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlPanelProc, 0); },
         CTL_PAINTED, {134698}, {6, 4, 6, 4}, true, 0},
        {"panel dark", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlPanelProc, 2); },
         CTL_PAINTED, {134696}, {6, 4, 6, 4}, true, 0},
        {"panel light", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlPanelProc, 4); },
         CTL_PAINTED, {134697}, {6, 4, 6, 4}, true, 0},
        {"panel inset", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlPanelProc, 8); },
         CTL_PAINTED, {156340}, {4, 9, 4, 10}, true, 0},
        {"panel framed", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlPanelProc, 0x10); },
         CTL_PAINTED, {191395}, {6, 4, 6, 4}, true, 0},
        {"panel overlay", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlPanelProc, 1); },
         CTL_PAINTED, {144524}, {0, 0, 0, 0}, true, 9},
        {"text panel", UiCtlTextPanelProc, 0, nullptr, nullptr, CTL_PAINTED, {164469}, {12, 8, 12, 8}, true, 2},
        {"page body", UiCtlPageBodyProc, 0, nullptr, nullptr, CTL_PAINTED, {134720}, {8, 8, 8, 12}, true, 0},
        {"tab", CtlBtnProc, CTL_BTN_STYLE_CHECKBOX, nullptr, [](FrameId id) { FramePushClass(id, UiCtlTabProc, 0); },
         CTL_PAINTED, {134722}, {16, 2, 16, 14}, true, 0},
        {"tab checked", CtlBtnProc, CTL_BTN_STYLE_CHECKBOX, nullptr,
         [](FrameId id) {
             FramePushClass(id, UiCtlTabProc, 0);
             CtlMsgSend71Value(id, 1);
         },
         CTL_PAINTED, {134721}, {16, 4, 16, 12}, true, 0},
        {"drop list open", UiCtlDropListProc, 0, nullptr, [](FrameId id) { CtlDropListOpen(id); }, 0, {134715},
         {14, 9, 36, 11}},
        {"check look down", UiCtlBtnProc, 0x28000, nullptr,
         [](FrameId id) {
             FramePushClass(id, UiCtlBtnProc, UI_BTN_FLAG_CHECKBOX);
             CtlMsgSend71Value(id, 1);
         },
         0, {134708}, {6, 4, 8, 7}},
        {"check look disabled", UiCtlBtnProc, 0x20000, nullptr,
         [](FrameId id) {
             FramePushClass(id, UiCtlBtnProc, UI_BTN_FLAG_CHECKBOX);
             FrameEnable(id, 0);
         },
         0, {134707}, {6, 5, 8, 6}},
        {"button default down", UiCtlBtnProc, 0x424000 | CTL_BTN_STYLE_CHECKBOX, nullptr,
         [](FrameId id) { CtlMsgSend71Value(id, 1); }, 0, {195338}, {11, 10, 9, 10}},
        {"text line", UiCtlTextLineProc, 0x20000, nullptr, nullptr, CTL_PAINTED, {}, {0, 6, 0, 6}, false, 0},
        {"text line plain", UiCtlTextLineProc, 0, nullptr, nullptr, CTL_PAINTED, {}, {0, 0, 0, 0}, false, 0},
        {"edit box", UiCtlEditProc, 0, nullptr, nullptr, 0, {134716}, {6, 3, 6, 3}, true, EDIT_PROBE},
        {"edit box focused", UiCtlEditProc, 0, nullptr, [](FrameId id) { FrameSetFocus(id); }, 0, {134717},
         {6, 3, 6, 3}, true, EDIT_PROBE},
        {"edit box read-only", UiCtlEditProc, 0, nullptr,
         [](FrameId id) {
             FrameSetFocus(id);
             CtlEditSetReadOnly(id, true);
         },
         0, {134716}, {6, 3, 6, 3}, true, EDIT_PROBE},
        {"edit box disabled", UiCtlEditProc, 0, nullptr, [](FrameId id) { FrameEnable(id, 0); }, 0, {134716},
         {6, 3, 6, 3}, true, EDIT_PROBE},
        {"tip", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlTipProc, 0); }, CTL_PAINTED,
         {143005}, {7, 9, 7, 9}, true, 1},
        {"tip tinted", BareProc, 0, nullptr,
         [](FrameId id) {
             FramePushClass(id, UiCtlTipProc, 0);
             FrameSendMsg(id, UI_TIP_MSG_SET_TINT, 0x80102030, 0);
         },
         CTL_PAINTED, {284000}, {7, 9, 7, 9}, true, 1},
        {"tip close box", BareProc, 0, nullptr, [](FrameId id) { FramePushClass(id, UiCtlTipProc, 1); },
         CTL_PAINTED, {134733}, {7, 9, 7, 20}, true, 2},
        {"input-method button", UiCtlImeButtonProc, 0x20000, nullptr, nullptr, 0, {}, {10, 10, 10, 10}, true},
        {"input-method button check", UiCtlImeButtonProc, 0x28000, nullptr,
         [](FrameId id) { CtlMsgSend71Value(id, 1); }, 1, {157942}, {10, 10, 10, 10}, true, -1, 4},
        {"input-method button unchecked", UiCtlImeButtonProc, 0x28000, nullptr, nullptr, 1, {}, {10, 10, 10, 10},
         true, -1, 4},
        {"menu entry", UiCtlMenuEntryProc, 0, nullptr, nullptr, CTL_PAINTED, {}, {1, 0, 1, 2}, true, 5},
        {"auto-complete edit", UiCtlEditAutoCompleteProc, 0, nullptr, nullptr, 0, {134716}, {6, 3, 6, 3}, true,
         EDIT_PROBE},
        // In the lower half of the screen the pop-up opens upwards: its
        // thin edge goes to the bottom.
        {"pop-up view", UiCtlPopupViewProc, 0, &popupPage, nullptr, CTL_PAINTED, {142998}, {4, 2, 4, 4}, true, 0},
        {"pop-up view above", UiCtlPopupViewProc, 0, &popupPage,
         [](FrameId id) {
             Coord2f at = {10, 700}, size = {120, 40};
             FrameSetPosition(id, &at, &size);
             FrameLayoutRun();
         },
         CTL_PAINTED, {}, {4, 4, 4, 2}, false, 0},
    };
    for (const Case& c : cases) {
        FrameId id = Make(c.proc, c.styles, c.param);
        if (c.setup)
            c.setup(id);
        std::vector<std::u16string> art;
        for (uint32_t a : c.art)
            art.push_back(LookArt(a));
        std::vector<std::u16string> drawn = c.part == CTL_PAINTED
                                             ? Layer(id, c.layer)
                                             : Part(id, c.part, c.layer < 0 ? PROBE_LAYER : c.layer, c.readLayer);
        if (c.part == 1 && c.proc == UiCtlScrollProc) {
            EXPECT_EQ(drawn.size(), 1u) << c.name << ": an arrow image";
        } else if (!art.empty() || c.exact) {
            EXPECT_EQ(drawn, art) << c.name;
        }
        EXPECT_EQ(Border(id), c.border) << c.name;
        FrameDestroy(id);
    }
}

// A drop list shows its art once, over its whole window: the base control's
// request for its face over the client area while it paints adds no second
// copy (whose border would stand inside the first), closed, open or off.
TEST_F(UiCtlLookTest, DropListArtIsDrawnOnceOverTheWindow) {
    struct Case {
        const char* name;
        std::function<void(FrameId)> setup;
        uint32_t art;
    } cases[] = {
        {"closed", nullptr, 134713},
        {"open", [](FrameId id) { CtlDropListOpen(id); }, 134715},
        {"disabled", [](FrameId id) { FrameEnable(id, 0); }, 300838},
    };
    for (const Case& c : cases) {
        FrameId id = Make(UiCtlDropListProc, 0);
        if (c.setup)
            c.setup(id);
        EXPECT_EQ(Layer(id, 0), std::vector<std::u16string>{LookArt(c.art)}) << c.name;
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

namespace {

std::vector<std::string> s_lookLog;

void LookLogSink(int, const char16_t* text) {
    std::string line;
    for (const char16_t* p = text; *p; ++p)
        line.push_back((char)*p);
    if (line.find("Edit box") != std::string::npos)
        s_lookLog.push_back(line);
}

class UiCtlEditBoxTest : public UiCtlLookTest {
protected:
    void SetUp() override {
        UiCtlLookTest::SetUp();
        s_lookLog.clear();
        LogSinkInstall(LookLogSink);
    }
    void TearDown() override {
        LogSinkRemove(LookLogSink);
        uint32_t closed[3] = {0, 0, 0};
        EvtImeStateData none = {0, 0, 0};
        EvtSetImeState(&none);
        FrameKeyInputState(closed);
        UiCtlLookTest::TearDown();
    }
    // The input method reports its state as the event system does: the
    // event state first, then the focus hears of it.
    static void ImeState(uint32_t mode, uint32_t language) {
        EvtImeStateData state = {0, mode, language};
        EvtSetImeState(&state);
        uint32_t record[3] = {0, mode, language};
        FrameKeyInputState(record);
    }
    static std::vector<GrFakeModel*> Models(FrameId id, uint32_t layer) {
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

// The indicator shows which input method and mode is on: the language's
// own image for a plain mode, a Chinese sub-mode's image past the language
// images. A sub-mode with any other language, or one past the list, shows
// nothing and is logged instead of stopping the game.
TEST_F(UiCtlEditBoxTest, TheImeIndicatorShowsTheImageOfTheLanguageAndMode) {
    Coord2u img = {17, 17}, art = {128, 128};
    HFrameImageList oracle =
        FrameImageListCreate(0, 0, 0, &img, &art, LookArt(8959).c_str(), 24);
    auto uvOf = [&](uint32_t image) {
        Coord2f dims, pos;
        HGrMaterial m = FrameImageListGetImage(oracle, image, &dims, &pos);
        HandleClose(m);
        return std::vector<float>{pos.x, pos.y};
    };
    struct Case {
        uint32_t language, mode;
        int32_t image;  // -1: none
        bool logged;
    } cases[] = {
        {1, 1, 1, false},         {4, 1, 4, false},        {2, 1, 2, false},         {3, 1, 3, false},
        {2, 0x30001, 7, false},   {3, 0x20001, 17, false}, {3, 0x80001, 23, false},  {2, 0x10001, 5, false},
        {1, 0x10001, -1, true},   {4, 0x20001, -1, true},  {3, 0x90001, -1, true},   {5, 1, -1, false},
        {5, 0x10001, -1, false},
    };
    FrameId id = Make(UiCtlEditProc, CTL_EDIT_STYLE_ENABLE_IME);
    FrameSetFocus(id);
    for (const Case& c : cases) {
        s_lookLog.clear();
        ImeState(c.mode, c.language);
        std::vector<GrFakeModel*> drawn = Models(id, CTL_EDIT_LAYER_INDICATOR);
        std::string name = std::to_string(c.language) + "/" + std::to_string(c.mode);
        if (c.image < 0) {
            EXPECT_TRUE(drawn.empty()) << name;
        } else {
            ASSERT_EQ(drawn.size(), 1u) << name;
            ASSERT_TRUE(drawn[0]->material && drawn[0]->geoset);
            EXPECT_EQ(drawn[0]->material->layers[0]->file, LookArt(8959)) << name;
            // The quad's third corner holds the image's texture origin.
            const std::vector<float>& v = drawn[0]->geoset->vertices;
            EXPECT_EQ((std::vector<float>{v[2 * 5 + 3], v[2 * 5 + 4]}), uvOf((uint32_t)c.image)) << name;
        }
        EXPECT_EQ(!s_lookLog.empty(), c.logged) << name;
    }
    // A closed input method has no indicator; a field without the focus
    // neither.
    ImeState(1, 2);
    FrameSetFocus(0);
    EXPECT_TRUE(Models(id, CTL_EDIT_LAYER_INDICATOR).empty());
    EXPECT_EQ(UiCtlEditBoxIndicatorImage(2, 0), 0u) << "mode 0: the plain image";
    EXPECT_EQ(UiCtlEditBoxIndicatorImage(0, 0x10001), UINT32_MAX);
    HandleClose(oracle);
}

// Switching the input language keeps the open value (1 for every language
// without a sub-mode): the indicator follows the language at once, without
// waiting for the field to be redrawn for another reason.
TEST_F(UiCtlEditBoxTest, TheImeIndicatorFollowsALanguageSwitchWithTheSameMode) {
    Coord2u img = {17, 17}, art = {128, 128};
    HFrameImageList oracle = FrameImageListCreate(0, 0, 0, &img, &art, LookArt(8959).c_str(), 24);
    auto uvOf = [&](uint32_t image) {
        Coord2f dims, pos;
        HGrMaterial m = FrameImageListGetImage(oracle, image, &dims, &pos);
        HandleClose(m);
        return std::vector<float>{pos.x, pos.y};
    };
    // What the screen shows: only what the frame system rebuilds by itself.
    auto shown = [](FrameId id) {
        FrameLayoutRun();
        FrameContentUpdate(0);
        const TArray<HGrModel>* models = FrameContentLayer(id, CTL_EDIT_LAYER_INDICATOR);
        if (!models || models->Count() != 1)
            return std::vector<float>{};
        const std::vector<float>& v = GrFakeModelOf((*models)[0])->geoset->vertices;
        return std::vector<float>{v[2 * 5 + 3], v[2 * 5 + 4]};
    };
    FrameId id = Make(UiCtlEditProc, CTL_EDIT_STYLE_ENABLE_IME);
    FrameSetFocus(id);
    ImeState(1, IME_LANG_JPN);
    EXPECT_EQ(shown(id), uvOf(IME_LANG_JPN));
    ImeState(1, IME_LANG_KOR);
    EXPECT_EQ(shown(id), uvOf(IME_LANG_KOR));
    ImeState(0x20001, IME_LANG_CHS);
    EXPECT_EQ(shown(id), uvOf(2 + 15));
    ImeState(0x20001, IME_LANG_CHT);
    EXPECT_EQ(shown(id), uvOf(2 + 4));
    ImeState(0x20001, 5);  // the value a field hands the event system when it takes the focus
    EXPECT_EQ(shown(id), std::vector<float>{}) << "no indicator while the language is not known";
    HandleClose(oracle);
}

// Caret and selection are quads of two shared solid materials; the text is
// light grey, darker when disabled.
TEST_F(UiCtlEditBoxTest, CaretSelectionAndTextWearTheBoxColours) {
    FrameId a = Make(UiCtlEditProc, 0);
    FrameId b = Make(UiCtlEditProc, 0);
    CtlEditSetText(a, u"hello");
    CtlEditSetText(b, u"world");
    FrameSetFocus(a);
    CtlEditSetSelection(a, 2, 2);
    std::vector<GrFakeModel*> caretA = Models(a, CTL_EDIT_LAYER_CARET);
    ASSERT_EQ(caretA.size(), 1u);
    // The shared materials outlive the models drawn with them.
    GrFakeMaterial* caret = caretA[0]->material;
    EXPECT_TRUE(caret->layers[0]->file.empty()) << "a solid, not an art file";
    CtlEditSetSelection(b, 1, 4);
    std::vector<GrFakeModel*> selB = Models(b, CTL_EDIT_LAYER_SELECTION);
    ASSERT_EQ(selB.size(), 1u);
    EXPECT_NE(caret, selB[0]->material);
    FrameSetFocus(b);
    CtlEditSetSelection(b, 5, 5);
    std::vector<GrFakeModel*> caretB = Models(b, CTL_EDIT_LAYER_CARET);
    ASSERT_EQ(caretB.size(), 1u);
    EXPECT_EQ(caretB[0]->material, caret) << "one caret material for every field";

    auto textColour = [&](FrameId id) {
        std::vector<GrFakeModel*> text = Models(id, FRAME_CONTENT_TEXT_LAYER);
        return text.empty() ? 0u : text[0]->text.color;
    };
    EXPECT_EQ(textColour(a), 0xFFF0F0F0u);
    FrameEnable(a, 0);
    EXPECT_EQ(textColour(a), 0xFFA0A0A0u);
}

// The box names the caps-lock warning's text and tip look and the game's
// input-method windows; the windows the edit opens wear them.
TEST_F(UiCtlEditBoxTest, TheBoxNamesTheWarningAndTheImeWindowsTheEditOpens) {
    FrameId password = Make(UiCtlEditProc, CTL_EDIT_STYLE_PASSWORD);
    ASSERT_TRUE(FrameHasClass(password, UiCtlEditBoxProc));
    CtlEditCapsWarning warning = {nullptr, nullptr};
    FrameSendMsg(password, CTL_EDIT_MSG_CAPS_WARNING, 0, (uintptr_t)&warning);
    ASSERT_TRUE(warning.createParam);
    EXPECT_EQ(warning.proc, UiCtlTipProc);
    EXPECT_EQ(std::u16string(static_cast<CtlTextCreateParam*>(warning.createParam)->codedText),
              std::u16string(TextMakeCoded(42)));
    FrameId id = Make(UiCtlEditProc, CTL_EDIT_STYLE_ENABLE_IME);
    CtlEditImeProcs procs = {};
    FrameSendMsg(id, CTL_EDIT_MSG_IME_PROCS, 0, (uintptr_t)&procs);
    EXPECT_EQ(procs.candidates, UiCtlImeCandProc);
    EXPECT_EQ(procs.reading, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scroll, UiCtlScrollProc);

    // A candidate page as the input method sends it.
    FrameSetFocus(id);
    std::u16string blob = std::u16string(u"ab") + u'\0' + u"cd" + u'\0';
    FrameImeCandidateMsg cand = {{0, 12, 1, 0, 0, 5, 2, (uint32_t)(blob.size() * 2)}, blob.data()};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_IME_CANDIDATE_OPEN, (uintptr_t)&cand, 0);
    FrameId window = FrameGetChild(id, CTL_EDIT_CHILD_CANDIDATES);
    ASSERT_TRUE(window);
    EXPECT_TRUE(FrameHasClass(window, UiCtlImeCandProc));
    EXPECT_TRUE(FrameHasClass(window, UiCtlPanelProc)) << "the game's panel draws it";
    FrameId next = FrameGetChild(window, CTL_IME_CHILD_NEXT), prev = FrameGetChild(window, CTL_IME_CHILD_PREV);
    EXPECT_TRUE(FrameHasClass(next, UiCtlImeButtonProc));
    EXPECT_TRUE(FrameHasClass(prev, UiCtlImeButtonProc));
    EXPECT_EQ(Border(next), (std::vector<float>{4, 4, 4, 4}));
    float box[3] = {};
    FrameSendMsg(next, CTL_BTN_MSG_BOX_METRICS, 0, (uintptr_t)box);
    EXPECT_EQ((std::vector<float>{box[0], box[1], box[2]}), (std::vector<float>{32, 32, 8}));
    FrameId item = FrameGetChild(window, CHILD_CANDIDATE_FIRST);
    EXPECT_TRUE(FrameHasClass(item, UiCtlMenuEntryProc));
    EXPECT_EQ(Border(item), (std::vector<float>{1, 0, 1, 2}));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(window, CTL_IME_CHILD_SCROLL), UiCtlScrollProc));
    // The selected candidate's text is the highlight colour, the others the
    // entry colour; a number label is centred.
    FrameLayoutRun();
    FrameContentUpdate(0);
    std::vector<uint32_t> colours;
    for (int32_t child : {CHILD_CANDIDATE_FIRST, CHILD_CANDIDATE_FIRST + 1}) {
        for (GrFakeModel* m : Models(FrameGetChild(window, child), FRAME_CONTENT_TEXT_LAYER))
            colours.push_back(m->text.color);
    }
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours.front(), 0xFFFFEAB8u) << "the selected candidate";
    EXPECT_EQ(colours.back(), 0xFFF0F0F0u);
    // The label "1" (6 wide) sits in the middle of its 16-unit box, which
    // ends where the candidate's text starts.
    float labelX = -1, textX = -1;
    for (GrFakeModel* m : Models(item, FRAME_CONTENT_TEXT_LAYER)) {
        if (m->text.text == u"1")
            labelX = m->text.pos[0];
        if (m->text.text == u"ab")
            textX = m->text.pos[0];
    }
    ASSERT_GE(labelX, 0);
    ASSERT_GE(textX, 0);
    EXPECT_FLOAT_EQ(textX - labelX, 16 - 5);
    // The page buttons are labelled.
    EXPECT_EQ(Models(next, FRAME_CONTENT_TEXT_LAYER).empty() ? u"" : Models(next, FRAME_CONTENT_TEXT_LAYER)[0]->text.text,
              u">");
    EXPECT_EQ(Models(prev, FRAME_CONTENT_TEXT_LAYER).empty() ? u"" : Models(prev, FRAME_CONTENT_TEXT_LAYER)[0]->text.text,
              u"<");

    std::u16string reading = std::u16string(u"ka") + u'\0';
    FrameImeReadingMsg rmsg = {{1, 1, 0, (uint32_t)(reading.size() * 2)}, reading.data()};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_IME_READING, (uintptr_t)&rmsg, 0);
    FrameId readingWindow = FrameGetChild(id, CTL_EDIT_CHILD_READING);
    ASSERT_TRUE(readingWindow);
    EXPECT_TRUE(FrameHasClass(readingWindow, UiCtlImeReadingProc));
    EXPECT_TRUE(FrameHasClass(readingWindow, UiCtlPanelProc));
    // Only the panel draws the background: the reading window's own dark
    // fill (part 0) is dropped.
    EXPECT_EQ(Part(readingWindow, 0, 5), (std::vector<std::u16string>{}));
    EXPECT_EQ(Layer(readingWindow, 0), (std::vector<std::u16string>{LookArt(134697)}));
}

}  // namespace

namespace {

// A tip with the close box answers its corner as the close element (2), and
// nothing elsewhere; a tip without one never does.
TEST_F(UiCtlLookTest, ATipsCloseBoxIsHitInItsCorner) {
    FrameId closing = Make(BareProc, 0);
    FramePushClass(closing, UiCtlTipProc, 1);
    FrameId plain = Make(BareProc, 0);
    FramePushClass(plain, UiCtlTipProc, 0);
    auto hit = [](FrameId id, float x, float y) {
        int32_t result = -1;
        FrameHitTestMsg m = {x, y, 120, 40, &result};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_HIT_TEST_WINDOW, (uintptr_t)&m, 0);
        return result;
    };
    struct Case {
        float x, y;
        int32_t closing, plain;
    } cases[] = {
        {110, 30, 2, -1}, {100, 20, 2, -1}, {115.9f, 35.9f, 2, -1}, {116, 30, -1, -1},
        {110, 36, -1, -1}, {99.9f, 30, -1, -1}, {10, 10, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hit(closing, c.x, c.y), c.closing) << c.x << "," << c.y;
        EXPECT_EQ(hit(plain, c.x, c.y), c.plain) << c.x << "," << c.y;
    }
}

}  // namespace

namespace {

bool CapsOn() {
    return true;
}

// With Caps Lock on, a focused password field shows the warning text in the
// game's tip.
TEST_F(UiCtlEditBoxTest, ThePasswordWarningWearsTheTip) {
    static PlatInputApi input = {};
    input.capsLockIsOn = CapsOn;
    OsInputApiSet(&input);
    FrameId id = Make(UiCtlEditProc, CTL_EDIT_STYLE_PASSWORD);
    FrameSetFocus(id);
    FrameId warning = FrameGetChild(id, CTL_EDIT_CHILD_CAPS_WARNING);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(FrameHasClass(warning, CtlTextProc));
    EXPECT_TRUE(FrameHasClass(warning, UiCtlTipProc));
    EXPECT_EQ(Border(warning), (std::vector<float>{7, 9, 7, 9}));
    // Its art is the tip's (the look table); without a string file the text
    // measures nothing here, so there is nothing to paint.
    FrameSetFocus(0);
    FrameDestroy(id);
    OsInputApiSet(nullptr);
}

}  // namespace

namespace {

// A selected menu entry shows its selection by its text colour alone: the
// engine's grey band never reaches it.
TEST_F(UiCtlLookTest, ASelectedMenuEntryDrawsNoDefaultBand) {
    FrameId id = Make(UiCtlMenuEntryProc, 0);
    FrameSendMsg(id, CTL_TEXTSEL_MSG_SET_PLAIN, (uintptr_t)u"entry", 0);
    FrameSendMsg(id, CTL_TEXTSEL_MSG_SELECT, 0, 0);
    uintptr_t selected = 0;
    FrameSendMsg(id, CTL_TEXTSEL_MSG_GET_SELECTED, 0, (uintptr_t)&selected);
    ASSERT_TRUE(selected);
    EXPECT_TRUE(Layer(id, 0).empty());
    FrameId bare = Make(CtlTextSelectableProc, 0);
    FrameSendMsg(bare, CTL_TEXTSEL_MSG_SELECT, 0, 0);
    EXPECT_EQ(Layer(bare, 0).size(), 1u) << "the engine's own entry has its band";
}

// The selection frame behind a row shows the highlight for its state:
// nothing, hovered, selected, both; and drops it again when cleared.
TEST_F(UiCtlLookTest, TheSelectionFrameDrawsTheHighlightOfItsState) {
    for (uint32_t art : {UI_ART_HIGHLIGHT_HOVER, UI_ART_HIGHLIGHT_SELECTED, UI_ART_HIGHLIGHT_BOTH})
        GrFakeSetFileDims(LookArt(art).c_str(), {16, 16});
    struct Case {
        bool hover, selected;
        std::vector<std::u16string> art;
    } cases[] = {
        {false, false, {}},
        {true, false, {LookArt(UI_ART_HIGHLIGHT_HOVER)}},
        {false, true, {LookArt(UI_ART_HIGHLIGHT_SELECTED)}},
        {true, true, {LookArt(UI_ART_HIGHLIGHT_BOTH)}},
    };
    FrameId id = Make(GmCtlSelectionProc, 0x100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hover << c.selected);
        FrameSendMsg(id, GM_CTL_SELECTION_MSG_HOVER, c.hover, 0);
        FrameSendMsg(id, GM_CTL_SELECTION_MSG_SELECT, c.selected, 0);
        // The art is a nine-part frame: nine quads of the one file.
        std::vector<std::u16string> drawn = Layer(id, 0);
        std::sort(drawn.begin(), drawn.end());
        drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
        EXPECT_EQ(drawn, c.art);
    }
    // Still both: the highlight stands 2 units out from the 120 x 40 row on
    // every side, its art drawn with mode 7.
    FrameInvalidateContent(id);
    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* models = FrameContentLayer(id, 0);
    ASSERT_TRUE(models && models->Count());
    FrameRect span = {1e9f, 1e9f, -1e9f, -1e9f};
    std::vector<float> xs;
    for (uint32_t i = 0; i < models->Count(); ++i) {
        GrFakeModel* m = GrFakeModelOf((*models)[i]);
        ASSERT_TRUE(m->geoset && m->material);
        EXPECT_EQ(m->material->texOps, std::vector<uint32_t>{7});
        for (size_t v = 0; v + 4 < m->geoset->vertices.size(); v += 5) {
            span.x0 = std::min(span.x0, m->geoset->vertices[v]);
            xs.push_back(m->geoset->vertices[v]);
            span.x1 = std::max(span.x1, m->geoset->vertices[v]);
            span.y0 = std::min(span.y0, m->geoset->vertices[v + 1]);
            span.y1 = std::max(span.y1, m->geoset->vertices[v + 1]);
        }
    }
    EXPECT_EQ((std::vector<float>{span.x0, span.y0, span.x1, span.y1}), (std::vector<float>{-2, -2, 122, 42}));
    // Nine parts: the corners a third of the 16-unit art wide.
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_NEAR(xs[1] - xs[0], 16.0f / 3, 1e-4);
    EXPECT_NEAR(xs[3] - xs[2], 16.0f / 3, 1e-4);
    FrameSendMsg(id, GM_CTL_SELECTION_MSG_HOVER, 0, 0);
    FrameSendMsg(id, GM_CTL_SELECTION_MSG_SELECT, 0, 0);
    EXPECT_TRUE(Layer(id, 0).empty());
}

// An edit without the focus has its caret built but hidden; the focused one
// shows it (the caret layer blinks from shown).
TEST_F(UiCtlLookTest, OnlyTheFocusedEditShowsItsCaret) {
    FrameId a = Make(UiCtlEditProc, 0), b = Make(UiCtlEditProc, 0);
    CtlEditSetText(a, u"one");
    CtlEditSetText(b, u"two");
    FrameSetFocus(a);
    CtlEditSetSelection(a, 1, 1);
    FrameSetFocus(b);
    CtlEditSetSelection(b, 1, 1);
    auto caretShown = [](FrameId id) {
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        const TArray<HGrModel>* layer = FrameContentLayer(id, CTL_EDIT_LAYER_CARET);
        EXPECT_TRUE(layer && layer->Count() == 1) << "the caret is built";
        return layer && layer->Count() && GrFakeModelOf((*layer)[0])->visible;
    };
    EXPECT_FALSE(caretShown(a));
    EXPECT_TRUE(caretShown(b));
    FrameSetFocus(a);  // selects all: no caret until the selection collapses
    CtlEditSetSelection(a, 2, 2);
    EXPECT_TRUE(caretShown(a));
    EXPECT_FALSE(caretShown(b));
}

}  // namespace

namespace {

using UiCtlLookDeathTest = UiCtlEditBoxTest;

// The program's own requests: a missing output record, and a class set up
// twice without being shut down between.
TEST_F(UiCtlLookDeathTest, MissingRecordsAndSecondClassSetUpsAssert) {
    FrameId edit = Make(UiCtlEditProc, CTL_EDIT_STYLE_ENABLE_IME);
    EXPECT_DEATH(FrameSendMsg(edit, CTL_EDIT_MSG_IME_PROCS, 0, 0), "param");
    FrameSetFocus(edit);
    std::u16string blob = std::u16string(u"ab") + u'\0';
    FrameImeCandidateMsg cand = {{0, 1, 1, 0, 0, 1, 1, (uint32_t)(blob.size() * 2)}, blob.data()};
    FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_IME_CANDIDATE_OPEN, (uintptr_t)&cand, 0);
    FrameId window = FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES);
    ASSERT_TRUE(window);
    EXPECT_DEATH(FrameSendMsg(window, CTL_IME_MSG_LOOK, 0, 0), "param");
    FrameMsgHdr classLevel = {0, FRAME_MSG_CLASS_REGISTERED, nullptr, 0, 0, 0};
    EXPECT_DEATH(UiCtlEditBoxProc(&classLevel, 0, 0), "!s_editImeIndicators");
    FrameId tip = Make(BareProc, 0);
    FramePushClass(tip, UiCtlTipProc, 0);
    EXPECT_DEATH(UiCtlTipProc(&classLevel, 0, 0), "!s_closeImgList");
}

}  // namespace

namespace {

// The span {x0, y0, x1, y1} of a content layer's models, the distinct x of
// their corners, their art, texture operations and layer flags.
struct ArtDrawn {
    std::vector<float> span;
    std::vector<float> xs;
    std::vector<std::u16string> files;
    std::vector<uint32_t> texOps, flags;
};

ArtDrawn ArtDrawnIn(FrameId id, uint32_t layer) {
    ArtDrawn out;
    FrameRect span = {1e9f, 1e9f, -1e9f, -1e9f};
    const TArray<HGrModel>* models = FrameContentLayer(id, layer);
    for (uint32_t i = 0; models && i < models->Count(); ++i) {
        GrFakeModel* m = GrFakeModelOf((*models)[i]);
        if (!m->geoset || !m->material)
            continue;
        out.files.push_back(m->material->layers.empty() || !m->material->layers[0] ? u"?"
                                                                                   : m->material->layers[0]->file);
        out.texOps.insert(out.texOps.end(), m->material->texOps.begin(), m->material->texOps.end());
        out.flags.insert(out.flags.end(), m->material->texFlags.begin(), m->material->texFlags.end());
        for (size_t v = 0; v + 4 < m->geoset->vertices.size(); v += 5) {
            span.x0 = std::min(span.x0, m->geoset->vertices[v]);
            span.x1 = std::max(span.x1, m->geoset->vertices[v]);
            out.xs.push_back(m->geoset->vertices[v]);
            span.y0 = std::min(span.y0, m->geoset->vertices[v + 1]);
            span.y1 = std::max(span.y1, m->geoset->vertices[v + 1]);
        }
    }
    std::sort(out.xs.begin(), out.xs.end());
    out.xs.erase(std::unique(out.xs.begin(), out.xs.end()), out.xs.end());
    if (!out.files.empty())
        out.span = {span.x0, span.y0, span.x1, span.y1};
    return out;
}

class UiArtClassTest : public UiCtlLookTest {
protected:
    void SetUp() override {
        UiCtlLookTest::SetUp();
        GrFakeSetFileDims(LookArt(UI_ART_TITLE_BAND).c_str(), {256, 64});
        GrFakeSetFileDims(LookArt(UI_ART_PANEL).c_str(), {128, 128});
        GrFakeSetFileDims(LookArt(UI_ART_BULLET).c_str(), {16, 16});
        GrFakeSetFileDims(LookArt(UI_ART_STATE_BUTTON).c_str(), {128, 16});
    }
    static FrameId MakeSized(FrameProc proc, float w, float h) {
        FrameId id = FrameCreate(0, 0, 1, proc, nullptr, nullptr);
        Coord2f at = {10, 10}, size = {w, h};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
};

float s_bandWidth = 0;
// With a border, the client area is inset 4 left, 6 below, 2 right, 10 above.
bool s_bandBorder = false;
int32_t TitleBandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT && (reinterpret_cast<const FramePaintMsg*>(first)->layers & 8))
        UiArtDrawTitleBand(hdr->frameId, s_bandWidth, 3);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CLIENT_INSETS && s_bandBorder) {
        *reinterpret_cast<FrameInsets*>(second) = {4, 6, 2, 10};
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// The band hangs from the top of the client area (y grows upwards) over
// the width asked, whatever the frame's size, as one quad of the whole
// 256 x 64 art, mode 7 with flags 18 (the art layer's blend bits beside the
// frame's own 0x180); a width of 0 draws nothing.
TEST_F(UiArtClassTest, TheTitleBandHangsFromTheTopOverTheWidthAsked) {
    const struct {
        float w, h;
        bool border;
        float width;
        std::vector<float> span;
    } cases[] = {
        {120, 40, false, 300, {0, -24, 300, 40}},
        {120, 40, false, 100, {0, -24, 100, 40}},
        {200, 100, false, 150, {0, 36, 150, 100}},
        {200, 100, true, 150, {0, 20, 150, 84}},
        {120, 40, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.border ? " with a border" : "") << ", band "
                                        << c.width);
        s_bandWidth = c.width;
        s_bandBorder = c.border;
        FrameId id = MakeSized(TitleBandProc, c.w, c.h);
        FrameInvalidateContent(id);
        FrameContentUpdate(0);
        ArtDrawn d = ArtDrawnIn(id, 3);
        EXPECT_EQ(d.span, c.span);
        FrameDestroy(id);
        if (c.span.empty())
            continue;
        EXPECT_EQ(d.files, std::vector<std::u16string>{LookArt(UI_ART_TITLE_BAND)});
        EXPECT_EQ(d.texOps, std::vector<uint32_t>{7});
        EXPECT_EQ(d.flags, std::vector<uint32_t>{18 | 0x180});
    }
    s_bandBorder = false;
}

// The panel: a nine-part frame of its 128 x 128 art under the whole frame,
// corners a third of the art, and the client area inset 8 left, 14 top,
// 16 right and 10 bottom, at any size.
TEST_F(UiArtClassTest, ThePanelFramesTheWindowAndInsetsItsClient) {
    const struct {
        float w, h;
    } sizes[] = {{200, 100}, {90, 80}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        FrameId id = MakeSized(UiArtPanelProc, s.w, s.h);
        EXPECT_EQ(Border(id), (std::vector<float>{8, 10, 16, 14}));
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        ArtDrawn d = ArtDrawnIn(id, 0);
        EXPECT_EQ(d.files, std::vector<std::u16string>{LookArt(UI_ART_PANEL)});
        // The window is the client grown by the insets.
        EXPECT_EQ(d.span, (std::vector<float>{-8, -10, s.w - 8, s.h - 10}));
        ASSERT_EQ(d.xs.size(), 4u) << "nine parts";
        EXPECT_NEAR(d.xs[1] - d.xs[0], 128.0f / 3, 1e-3);
        EXPECT_NEAR(d.xs[3] - d.xs[2], 128.0f / 3, 1e-3);
        FrameDestroy(id);
    }
}

// The bullet stands 16 units left of the text's start at the client's top
// left, from 12 below the top to 4 above it, at any frame size; no other art.
TEST_F(UiArtClassTest, TheBulletStandsBeforeTheTextStart) {
    const struct {
        float w, h;
    } sizes[] = {{120, 40}, {50, 16}, {10, 1}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        FrameId id = MakeSized(UiArtBulletProc, s.w, s.h);
        FrameInvalidateContent(id);
        FrameContentUpdate(0);
        ArtDrawn d = ArtDrawnIn(id, 0);
        EXPECT_EQ(d.files, std::vector<std::u16string>{LookArt(UI_ART_BULLET)});
        EXPECT_EQ(d.span, (std::vector<float>{-16, s.h - 12, 0, s.h + 4}));
        FrameDestroy(id);
    }
}

// The state button's image: grey when disabled whatever else holds, lit
// under the mouse, ticked or pushed, else at rest; drawn from its own art.
TEST_F(UiArtClassTest, TheStateButtonShowsTheImageOfItsState) {
    const struct {
        const char* name;
        bool disabled, over, ticked, pushed;
        uint32_t image;
    } cases[] = {
        {"rest", false, false, false, false, UI_ART_STATE_BUTTON_REST},
        {"over", false, true, false, false, UI_ART_STATE_BUTTON_LIT},
        {"ticked", false, false, true, false, UI_ART_STATE_BUTTON_LIT},
        {"pushed", false, false, false, true, UI_ART_STATE_BUTTON_LIT},
        {"ticked and over", false, true, true, false, UI_ART_STATE_BUTTON_LIT},
        {"disabled", true, false, false, false, UI_ART_STATE_BUTTON_DISABLED},
        {"disabled and ticked", true, false, true, false, UI_ART_STATE_BUTTON_DISABLED},
        {"disabled and over", true, true, false, false, UI_ART_STATE_BUTTON_DISABLED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId id = Make(UiArtStateButtonProc, 0);
        if (c.ticked)
            FrameSendMsg(id, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        if (c.pushed) {
            FrameMouseMsg m = {0, 0, 5, 5, 1, 1, 0};
            FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&m, 0);
            ASSERT_TRUE(CtlMsgGet73(id));
        }
        if (c.over)
            FrameStateChange(FrameFromId(id), FRAME_STATE_MOUSE_OVER, 0, 0);
        if (c.disabled)
            FrameEnable(id, 0);
        EXPECT_EQ(UiArtStateButtonImage(id), c.image);
        EXPECT_EQ(Part(id, 0), std::vector<std::u16string>{LookArt(UI_ART_STATE_BUTTON)});
        FrameDestroy(id);
    }
}

// Every state button answers the size query with 32 x 16, whatever size
// it is offered; its image list is made with the class, three 32 x 16
// images of a 128 x 16 art, and let go with it.
TEST_F(UiArtClassTest, TheStateButtonIs32By16AndSharesOneList) {
    EXPECT_FALSE(UiArtStateButtonGetImageList());
    FrameId a = Make(UiArtStateButtonProc, 0), b = Make(UiArtStateButtonProc, 0);
    HFrameImageList list = UiArtStateButtonGetImageList();
    ASSERT_TRUE(list);
    EXPECT_EQ(FrameImageListGetDims(list).x, 32.0f);
    EXPECT_EQ(FrameImageListGetDims(list).y, 16.0f);
    EXPECT_EQ(FrameImageListGetPageDims(list).x, 128u);
    EXPECT_EQ(FrameImageListGetPageDims(list).y, 16u);
    for (const Coord2f offered : {Coord2f{200, 100}, Coord2f{0, 0}}) {
        Coord2f size = {-1, -1};
        FrameMeasureMsg m = {offered.x, offered.y, &size};
        FrameMsgDispatch(FrameFromId(b), FRAME_MSG_MEASURE, (uintptr_t)&m, 0);
        EXPECT_EQ(size.x, 32.0f);
        EXPECT_EQ(size.y, 16.0f);
    }
    FrameDestroy(a);
    EXPECT_EQ(UiArtStateButtonGetImageList(), list) << "the class lives while a button does";
    FrameDestroy(b);
    FrameObjectDestroy(FrameFromId(1));
    EXPECT_FALSE(UiArtStateButtonGetImageList());
}

using UiArtClassDeathTest = UiArtClassTest;

TEST_F(UiArtClassDeathTest, TheStateButtonClassSetUpTwiceAsserts) {
    Make(UiArtStateButtonProc, 0);
    FrameMsgHdr classLevel = {0, FRAME_MSG_CLASS_REGISTERED, nullptr, 0, 0, 0};
    EXPECT_DEATH(UiArtStateButtonProc(&classLevel, 0, 0), "!s_stateButtonImages");
}

}  // namespace
