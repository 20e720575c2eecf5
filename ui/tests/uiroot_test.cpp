// The root frame on the recording device: its children, the UI state, the
// quit dialog by key and broadcast and its answers, the forced return, and
// the anchor and address rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "chat/ctapi.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/event/evtos.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postproc.h"
#include "engine/text/textapi.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9rec.h"
#include "platform/window/platdevwin.h"
#include "pref/prapi.h"
#include "tests/support/testarchive.h"
#include "tests/support/testevent.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmchat.h"
#include "ui/game/gmview.h"
#include "ui/game/uigameframe.h"
#include "ui/game/uigameservices.h"
#include "ui/pregame/uipregame.h"
#include "ui/uiapi.h"
#include "ui/uinetstatus.h"
#include "ui/uistartservices.h"
#include "ui/uiwindowbutton.h"
#include "ui/uidistrict.h"
#include "ui/uiint.h"
#include "ui/uilang.h"

namespace {

// A scripted screen: answers the UI state it is given and keeps the returns
// to the pregame it hears.
uint32_t s_scriptedState = UI_STATE_NONE;
std::vector<std::pair<uintptr_t, uintptr_t>> s_returns;

int32_t ScriptProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterMsg(hdr->frameId, UI_MSG_STATE);
        FrameRegisterMsg(hdr->frameId, UI_MSG_RETURN_TO_PREGAME);
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_STATE) {
        if (s_scriptedState != UI_STATE_NONE)
            *reinterpret_cast<uint32_t*>(second) = s_scriptedState;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_RETURN_TO_PREGAME) {
        s_returns.push_back({first, second});
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

const DistrictCountsHost s_districtHost = {
    [] { return true; }, [] {}, [](uint32_t) { return 0u; }, [](uint32_t, uint32_t, uint32_t) {}};

class UiRoot : public testing::Test {
protected:
    HGrDevice device = nullptr;
    FrameId root = 0;
    HArchive archive = nullptr;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();

    // The image lists and handlers of the root want the game's context: each
    // case runs in a child process, inside a context's create handler.
    static inline UiRoot* s_self = nullptr;
    static inline std::function<void()> s_body;
    static void OnCreate(const EventInfo*, const void*) {
        s_self->Begin();
        if (!::testing::Test::HasFatalFailure())
            s_body();
        s_self->End();
        // The child's failures, for the parent's report.
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = 0; i < result->total_part_count(); ++i) {
            const testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.failed())
                fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    void Run(std::function<void()> body) {
        s_self = this;
        s_body = std::move(body);
        EXPECT_EXIT(InContext(), testing::ExitedWithCode(0), "");
    }
    void RunDeath(std::function<void()> body, const char* pattern) {
        s_self = this;
        s_body = std::move(body);
        EXPECT_DEATH(InContext(), pattern);
    }
    void InContext() {
        // The art and forms are named by archive ids: an empty default
        // archive, the process's, set outside any context.
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        EventDriver::ByHand();
        EvtContextCreate(OnCreate, 0, nullptr, nullptr);
        EventDriver::Step(0);
        std::exit(2);
    }
    void Begin() {
        ASSERT_TRUE(archive);
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        // The game frame shows the pregame placeholder, as the program's do.
        static UiGameServices s_services = [] {
            UiGameServices s = {};
            s.screens[5] = UiPregameProc;
            return s;
        }();
        UiGameSetServices(&s_services);
        D3d9SetImplementation("recording");
        PlatDevWindowSetImplementation("recording");
        D3d9RecReset();
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(device));
        GrDeviceSetCurrent(device);
        FrameIdsReset();
        FrameFontReset();
        FrameFormReset();
        FrameApplyScreenSize(1024, 768);
        FrameCreateRoot();
        s_scriptedState = UI_STATE_NONE;
        s_returns.clear();
    }
    void End() {
        if (root)
            FrameDestroy(root);
        if (FrameIsValid(1))
            FrameObjectDestroy(FrameFromId(1));
        FrameFreeReleasedIds();
        FrameKeyReset();
        FrameMouseReset();
        FrameFormReset();
        FrameFontReset();
        if (device)
            HandleClose(device);
        D3d9RecReset();
        UiCtlDlgSetFlagSource(nullptr);
        UiGameSetServices(nullptr);
    }
    void MakeRoot() {
        UiCreateRootFrame();
        root = FrameGetChild(0, 0);
        ASSERT_TRUE(root);
    }
    FrameId Game() { return FrameGetChild(root, UI_ROOT_CHILD_GAME); }
    // The game frame with a scripted screen in place of the pregame.
    void ScriptScreen(uint32_t state) {
        FrameDestroyChildren(Game());
        FrameCreate(Game(), 0, 5, ScriptProc, nullptr, nullptr);
        s_scriptedState = state;
    }
    void PressQuitKey() {
        FrameKeyMsg key = {UI_KEY_QUIT, 0, 0};
        FrameMsgDispatch(FrameFromId(root), FRAME_MSG_KEY_DOWN, (uintptr_t)&key, 0);
    }
    FrameId Quit() { return FrameGetChild(root, UI_ROOT_CHILD_QUIT); }
    void Answer(uint32_t notifyId) {
        FrameNotifyRec n = {Quit(), UI_ROOT_CHILD_QUIT, notifyId, 0, 0, 0};
        FrameMsgDispatch(FrameFromId(root), FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&n, 0);
    }
};

TEST_F(UiRoot, StateIsNoneWithoutAGameFrame) {
    Run([] {
        EXPECT_EQ(UiGetState(), (uint32_t)UI_STATE_NONE);
    });
}

TEST_F(UiRoot, TheRootHoldsTheWindowButtonsAndTheGameFrameWithThePregame) {
    Run([this] {
        MakeRoot();
        EXPECT_EQ(UiRootGetState().count, 1u);
        const struct {
            int32_t code;
            const char16_t* name;
        } children[] = {{UI_ROOT_CHILD_GAME, u"Game"},
                        {UI_ROOT_CHILD_EXIT, u"BtnExit"},
                        {UI_ROOT_CHILD_RESTORE, u"BtnRestore"},
                        {UI_ROOT_CHILD_MIN, u"BtnMin"}};
        for (const auto& c : children) {
            FrameId child = FrameGetChild(root, c.code);
            ASSERT_TRUE(child) << c.code;
            EXPECT_EQ(FrameFindChildByName(FrameFromId(root), c.name), FrameFromId(child)) << c.code;
        }
        EXPECT_TRUE(FrameHasClass(root, UiRootMenuProc));
        EXPECT_EQ(UiGetState(), (uint32_t)UI_STATE_PREGAME);
        FrameDestroy(root);
        root = 0;
        EXPECT_EQ(UiRootGetState().count, 0u);
        EXPECT_EQ(UiGetState(), (uint32_t)UI_STATE_NONE);
    });
}

// The root lets the status indicator show downloads from its creation on:
// the pregame's file downloads before any map show.
TEST_F(UiRoot, CreatingTheRootEnablesTheStatusIndicator) {
    Run([this] {
        UiStatusIndicatorEnable(0);
        MakeRoot();
        EXPECT_EQ(UiStatusIndicatorIsEnabled(), 1u);
    });
}

// The start's language host reads the interface state from the root: the
// store refuses a language the store has no texts in.
TEST_F(UiRoot, TheStartsLanguagesSeeTheRootsState) {
    Run([this] {
        MakeRoot();
        ScriptScreen(UI_STATE_STORE);
        // Each case is its own process: the store goes with it.
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        // The program's other modules as a player of a home territory sees
        // them; the state is the root's.
        UiLanguageHost base = *UiLanguageHostDefault();
        base.uiState = [] { return UI_LANGUAGE_STATE_NONE; };
        base.installTerritory = [] { return 0; };
        base.accountTerritory = [] { return 0; };
        base.gameMaster = [] { return false; };
        UiStartLanguages(&base);
        uint32_t why = 0;
        EXPECT_EQ(UiLanguageCanUse(6, LANGUAGE_USE_TEXT, &why), 0u);
        EXPECT_EQ(why, (uint32_t)UI_LANGUAGE_REASON_STORE);
        EXPECT_TRUE(UiLanguageCanUse(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_USE_TEXT, nullptr));
        UiLanguageSetHost(nullptr);
    });
}

// The window has buttons of its own in a framed window; a borderless or
// full-screen one needs the root's.
TEST_F(UiRoot, TheWindowButtonsShowOnlyWithoutTheWindowsFrame) {
    Run([this] {
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        MakeRoot();
        auto shown = [this] {
            std::vector<bool> out;
            for (int32_t code : {UI_ROOT_CHILD_EXIT, UI_ROOT_CHILD_RESTORE, UI_ROOT_CHILD_MIN})
                out.push_back(FrameIsShown(FrameGetChild(root, code)) != 0);
            return out;
        };
        EXPECT_EQ(shown(), std::vector<bool>(3, false)) << "framed";
        const uint32_t sizes[][2] = {{1000, 700}, {1024, 768}, {1000, 700}};
        const struct {
            uint32_t mode, borderless;
            bool shown;
        } cases[] = {{GR_MODE_WINDOWED, 1, true}, {GR_MODE_WINDOWED, 0, false}, {GR_MODE_FULLSCREEN, 0, true}};
        for (size_t i = 0; i < std::size(cases); ++i) {
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, cases[i].borderless);
            GrDeviceSetMode(device, cases[i].mode);
            ASSERT_TRUE(GrDeviceValidate(device));
            FrameApplyScreenSize(sizes[i][0], sizes[i][1]);
            EXPECT_EQ(shown(), std::vector<bool>(3, cases[i].shown)) << i;
        }
    });
}

// The window buttons, where the world's form puts them, over a game screen
// that covers the whole window: the mouse finds each button, not the screen
// (the game frame and all it holds lie below them), and each shows its image
// of the shared art at rest and while pushed.
TEST_F(UiRoot, TheWindowButtonsLieAboveTheGamesScreensAndShowTheirImages) {
    Run([this] {
        constexpr uint32_t W = 1024, H = 768, SIDE = 21, TOP = 2;
        const uint32_t anchors = FORM_ANCHOR_RIGHT | FORM_ANCHOR_TOP;
        const FrameFormControl form[] = {
            {UI_ROOT_CHILD_GAME, 0, 0, W, H,
             FORM_ANCHOR_LEFT | FORM_ANCHOR_RIGHT | FORM_ANCHOR_TOP | FORM_ANCHOR_BOTTOM, 0, 0},
            {UI_ROOT_CHILD_MIN, (int32_t)(W - 3 * (SIDE + 2)), TOP, SIDE, SIDE, anchors, 0, 0},
            {UI_ROOT_CHILD_RESTORE, (int32_t)(W - 2 * (SIDE + 2)), TOP, SIDE, SIDE, anchors, 0, 0},
            {UI_ROOT_CHILD_EXIT, (int32_t)(W - (SIDE + 2)), TOP, SIDE, SIDE, anchors, 0, 0}};
        FrameApplyFormControls(0, u"UiRoot", W, H, (uint32_t)std::size(form), form);
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        MakeRoot();
        // Borderless: the root shows its buttons.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 1);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(device));
        // The root hears of the mode with a new screen size.
        FrameApplyScreenSize(W - 24, H - 68);
        FrameApplyScreenSize(W, H);
        // A screen over the whole game frame, as the login screen is.
        ScriptScreen(UI_STATE_PREGAME);
        FrameCreate(FrameGetChild(Game(), 5), FRAME_STYLE_FILL_PARENT, 0, ScriptProc, nullptr, nullptr);
        FrameRelayoutAll();
        FrameLayoutRun();

        HFrameImageList list = UiWindowButtonGetImageList();
        ASSERT_TRUE(list);
        EXPECT_EQ(FrameImageListGetDims(list).x, (float)SIDE);
        EXPECT_EQ(FrameImageListGetDims(list).y, (float)SIDE);
        EXPECT_EQ(FrameImageListGetPageDims(list).x, 128u);
        EXPECT_EQ(FrameImageListGetPageDims(list).y, 32u);

        auto send = [](EvtHandler handler, uint32_t id, EvtMouseData e) {
            uint32_t stop = 0;
            EventInfo info{EVENT_MODE_SOURCE, id, (uint32_t)sizeof(e), &stop, nullptr};
            EvtUpdateInputState(id, &e, sizeof(e));
            handler(&info, &e);
        };
        // A pixel's middle, from the window's top left, as the mouse reports it.
        auto at = [](float px, float py, uint32_t button, uint32_t buttons) {
            return EvtMouseData{button, 0, px / W, 1.0f - py / H, buttons, 0};
        };
        const struct {
            int32_t code;
            uint32_t rest;
            uint32_t fromRight;  // places from the window's right edge
        } buttons[] = {{UI_ROOT_CHILD_EXIT, 0, 1}, {UI_ROOT_CHILD_RESTORE, 2, 2}, {UI_ROOT_CHILD_MIN, 4, 3}};
        for (const auto& b : buttons) {
            FrameId button = FrameGetChild(root, b.code);
            ASSERT_TRUE(FrameIsShown(button)) << b.code;
            const float px = (float)(W - (SIDE + 2) * b.fromRight) + SIDE / 2.0f, py = TOP + SIDE / 2.0f;
            EvtMouseData over = at(px, py, EVT_NO_BUTTON, 0);
            int32_t element = 0;
            EXPECT_EQ(FrameMouseHitTest(&over, 1, &element), FrameFromId(button)) << b.code;
            send(FrameMouseOnMove, EVENT_MOUSE_MOVE, over);
            EXPECT_EQ(UiWindowButtonImage(button), b.rest) << "resting over " << b.code;
            send(FrameMouseOnDown, EVENT_MOUSE_DOWN, at(px, py, 0, 1));
            EXPECT_EQ(UiWindowButtonImage(button), b.rest + 1) << "pushed " << b.code;
            // Held while the pointer leaves, then let go there: no click.
            send(FrameMouseOnMove, EVENT_MOUSE_MOVE, at(W / 2.0f, H / 2.0f, EVT_NO_BUTTON, 1));
            EXPECT_EQ(UiWindowButtonImage(button), b.rest) << "left " << b.code;
            send(FrameMouseOnUp, EVENT_MOUSE_UP, at(W / 2.0f, H / 2.0f, 0, 0));
            EXPECT_EQ(UiWindowButtonImage(button), b.rest) << "let go " << b.code;
            EXPECT_TRUE(FrameIsValid(root));
        }
        // Away from the buttons the game's screens take the mouse.
        EvtMouseData middle = at(W / 2.0f, H / 2.0f, EVT_NO_BUTTON, 0);
        int32_t element = 0;
        Frame* hit = FrameMouseHitTest(&middle, 1, &element);
        EXPECT_TRUE(hit && FrameIsDescendantRecord(FrameFromId(Game()), hit));
        FrameDestroy(root);
        root = 0;
        EXPECT_TRUE(UiWindowButtonGetImageList()) << "the class lives while frames do";
        FrameObjectDestroy(FrameFromId(1));
        EXPECT_FALSE(UiWindowButtonGetImageList()) << "the art goes with the last button";
    });
}

// The root fills the screen it is given, whatever size its form was drawn
// at: a window over a larger monitor holds the interface in full.
TEST_F(UiRoot, TheRootFollowsTheScreenSize) {
    Run([this] {
        const FrameFormControl screen[] = {
            {0, 0, 0, 1024, 768, FORM_ANCHOR_LEFT | FORM_ANCHOR_RIGHT | FORM_ANCHOR_TOP | FORM_ANCHOR_BOTTOM, 0, 0}};
        FrameApplyFormControls(0, u"SCREEN", 1024, 768, 1, screen);
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        MakeRoot();
        const uint32_t sizes[][2] = {{1280, 1024}, {1024, 768}, {1600, 900}};
        for (const auto& s : sizes) {
            FrameApplyScreenSize(s[0], s[1]);
            FrameRelayoutAll();
            FrameLayoutRun();
            Coord2f size = {};
            FrameGetLayout(root, nullptr, &size, nullptr, nullptr);
            EXPECT_EQ(size.x, (float)s[0]) << s[0] << " x " << s[1];
            EXPECT_EQ(size.y, (float)s[1]) << s[0] << " x " << s[1];
        }
    });
}

// The mode and size a player leaves are the next start's.
TEST_F(UiRoot, TheModeAndSizeAreKeptForTheNextStart) {
    Run([this] {
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        MakeRoot();
        const struct {
            uint32_t mode, borderless, width, height;
        } cases[] = {{GR_MODE_WINDOWED, 0, 1000, 700}, {GR_MODE_FULLSCREEN, 1, 800, 600},
                     {GR_MODE_WINDOWED, 1, 0, 0}};
        for (const auto& c : cases) {
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, c.borderless);
            if (c.width) {
                GrDeviceSetModeMetric(device, c.mode, GR_METRIC_WIDTH, c.width);
                GrDeviceSetModeMetric(device, c.mode, GR_METRIC_HEIGHT, c.height);
            }
            GrDeviceSetMode(device, c.mode);
            ASSERT_TRUE(GrDeviceValidate(device));
            const uint32_t width = GrDeviceGetModeMetric(device, c.mode, GR_METRIC_WIDTH);
            const uint32_t height = GrDeviceGetModeMetric(device, c.mode, GR_METRIC_HEIGHT);
            if (c.width) {
                ASSERT_EQ(width, c.width);
                ASSERT_EQ(height, c.height);
            }
            FrameApplyScreenSize(width + 1, height + 1);
            const bool windowed = c.mode == GR_MODE_WINDOWED;
            EXPECT_EQ(PrefGetFlag(UI_PREF_FLAG_WINDOWED) != 0, windowed) << c.mode;
            EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_BORDERLESS), c.borderless) << c.mode;
            EXPECT_EQ(PrefGetValue(windowed ? UI_PREF_VALUE_WINDOW_X : UI_PREF_VALUE_SCREEN_X), width) << c.mode;
            EXPECT_EQ(PrefGetValue(windowed ? UI_PREF_VALUE_WINDOW_Y : UI_PREF_VALUE_SCREEN_Y), height) << c.mode;
        }
        // A full-screen size stays apart from the window's.
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_SCREEN_X), 800u);
    });
}

// A mode of at most 800 x 600 draws the interface at its smallest; a larger
// one at the preference's scale.
TEST_F(UiRoot, ASmallModeTakesTheSmallestInterfaceScale) {
    Run([this] {
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        MakeRoot();
        PrefSetEnum(UI_PREF_ENUM_UI_SCALE, 1);
        const struct {
            uint32_t width, height;
            int32_t scale;
        } cases[] = {{800, 600, -1}, {1024, 768, 1}, {640, 480, -1}, {800, 601, 1}};
        for (const auto& c : cases) {
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, c.width);
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
            ASSERT_TRUE(GrDeviceValidate(device));
            ASSERT_EQ(GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH), c.width);
            FrameApplyScreenSize(c.width, c.height);
            EXPECT_EQ(FrameGetUiScale(), c.scale) << c.width << " x " << c.height;
        }
        PrefSetEnum(UI_PREF_ENUM_UI_SCALE, 0);
    });
}

// The held key shows the other language; letting it go shows the player's.
TEST_F(UiRoot, TheAlternateLanguageKeyShowsTheOtherLanguageWhileHeld) {
    Run([this] {
        MakeRoot();
        UiLanguageHost host = *UiLanguageHostDefault();
        host.uiState = [] { return UI_LANGUAGE_STATE_NONE; };
        host.installTerritory = [] { return 0; };
        host.accountTerritory = [] { return 0; };
        host.gameMaster = [] { return false; };
        UiLanguageSetHost(&host);
        UiLanguageStartup(3, 0);
        constexpr uint32_t OS_KEY = 50;
        uint32_t table[FRAME_KEYS];
        for (uint32_t i = 0; i < FRAME_KEYS; ++i)
            table[i] = i;
        table[OS_KEY] = UI_KEY_ALT_LANGUAGE;
        FrameSetKeyRemapTable(FRAME_KEYS, table);
        FrameKeyDown(OS_KEY, 0, 0);
        EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 0u);
        EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 3u);
        FrameKeyUp(OS_KEY, 0, 0);
        EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 3u);
        UiLanguageSetHost(nullptr);
    });
}

// The login layer's posted district counts reach the context's cache; a
// post claiming more bytes than it holds is dropped.
TEST_F(UiRoot, PostedDistrictCountsReachTheContextsCache) {
    Run([] {
        UiContextCreate();
        uint8_t bytes[sizeof(EvtPostData) + DISTRICT_ANSWER_BYTES] = {};
        uint8_t* answer = bytes + sizeof(EvtPostData);
        ByteStoreU32(answer + DISTRICT_ANSWER_MAP, 12);
        ByteStoreU32(answer + DISTRICT_ANSWER_KEY, 3);
        ByteStoreU32(answer + DISTRICT_ANSWER_COUNTS + 4 * 2, 9);
        auto post = [&](uint32_t code, uint32_t claimed) {
            EvtPostData head = {code, 0, claimed};
            memcpy(bytes, &head, sizeof(head));
            EventInfo info = {0, EVENT_POST, (uint32_t)sizeof(bytes), nullptr, nullptr};
            UiOnPosted(&info, bytes);
        };
        DistrictCountsSetHost(&s_districtHost);
        DistrictCountsRequest(12, 3);
        post(26, DISTRICT_ANSWER_BYTES);
        post(27, DISTRICT_ANSWER_BYTES + 1);
        EXPECT_EQ(DistrictCountsGet(12, 3, 2), 0u);
        post(27, DISTRICT_ANSWER_BYTES);
        EXPECT_EQ(DistrictCountsGet(12, 3, 2), 9u);
        DistrictCountsSetHost(nullptr);
        UiContextDestroy();
    });
}

TEST_F(UiRoot, ASecondRootIsFatal) {
    RunDeath(
        [this] {
            MakeRoot();
            UiCreateRootFrame();
        },
        "!s_count\\+\\+");
}

TEST_F(UiRoot, TheQuitKeyOpensTheQuitDialogOutsideLoginLoadingAndLeaving) {
    Run([this] {
        MakeRoot();
        const struct {
            uint32_t state;
            bool opens;
        } cases[] = {
            {UI_STATE_ACCOUNT_EDIT, false}, {UI_STATE_LOGIN, false},     {UI_STATE_CHAR_SELECT, true},
            {UI_STATE_CHAR_CREATE, true},   {UI_STATE_PREGAME, true},    {UI_STATE_STORE, true},
            {UI_STATE_LOADING, false},      {UI_STATE_IN_GAME, true},    {UI_STATE_IN_GAME_LEAVING, false},
        };
        for (const auto& c : cases) {
            ScriptScreen(c.state);
            PressQuitKey();
            EXPECT_EQ(Quit() != 0, c.opens) << c.state;
            if (Quit()) {
                EXPECT_TRUE(FrameHasClass(Quit(), UiCtlDlgProc)) << c.state;
                EXPECT_EQ(FrameGetChild(Quit(), DLG_MSG_BTN_NO) != 0, c.state == UI_STATE_IN_GAME) << c.state;
                FrameDestroy(Quit());
            }
        }
        // The broadcast asks the same.
        ScriptScreen(UI_STATE_CHAR_SELECT);
        FrameBroadcastMsg(UI_MSG_QUIT_ASK, 0, 0);
        EXPECT_TRUE(Quit());
        // Loading closes it.
        FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, 0, 0);
        EXPECT_FALSE(Quit());
    });
}

TEST_F(UiRoot, QuitAnswersReturnToThePregameOrStay) {
    Run([this] {
        MakeRoot();
        const struct {
            uint32_t state, answer;
            bool closes;
            std::vector<std::pair<uintptr_t, uintptr_t>> returns;
        } cases[] = {
            {UI_STATE_CHAR_SELECT, DLG_MSG_NOTIFY_CANCEL, true, {}},
            {UI_STATE_CHAR_SELECT, DLG_MSG_NOTIFY_YES, true, {{1, 0}}},
            {UI_STATE_CHAR_SELECT, DLG_MSG_NOTIFY_NO, false, {}},  // no character screen answer outside a game
            {UI_STATE_IN_GAME, DLG_MSG_NOTIFY_NO, true, {{1, 1}}},
            {UI_STATE_IN_GAME, DLG_MSG_NOTIFY_YES, true, {{1, 0}}},
        };
        for (const auto& c : cases) {
            ScriptScreen(c.state);
            PressQuitKey();
            ASSERT_TRUE(Quit()) << c.state;
            s_returns.clear();
            Answer(c.answer);
            EXPECT_EQ(Quit() == 0, c.closes) << c.state << " " << c.answer;
            EXPECT_EQ(s_returns, c.returns) << c.state << " " << c.answer;
            if (Quit())
                FrameDestroy(Quit());
        }
        // While loading nothing is acted on.
        ScriptScreen(UI_STATE_CHAR_SELECT);
        PressQuitKey();
        s_scriptedState = UI_STATE_LOADING;
        Answer(DLG_MSG_NOTIFY_YES);
        EXPECT_TRUE(Quit());
    });
}

TEST_F(UiRoot, TheForcedReturnIsKeptAndAsksInADialog) {
    Run([this] {
        MakeRoot();
        uint32_t value = 7;
        FrameBroadcastMsg(UI_MSG_FORCED_RETURN_GET, 0, (uintptr_t)&value);
        EXPECT_EQ(value, 0u);
        FrameBroadcastMsg(UI_MSG_FORCED_RETURN, 3, 0);
        FrameBroadcastMsg(UI_MSG_FORCED_RETURN_GET, 0, (uintptr_t)&value);
        EXPECT_EQ(value, 3u);
        FrameId dialog = FrameGetChild(root, UI_ROOT_CHILD_FORCED_RETURN);
        ASSERT_TRUE(dialog);
        ScriptScreen(UI_STATE_IN_GAME);
        FrameNotifyRec n = {dialog, UI_ROOT_CHILD_FORCED_RETURN, DLG_MSG_NOTIFY_OK, 0, 0, 0};
        FrameMsgDispatch(FrameFromId(root), FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&n, 0);
        FrameBroadcastMsg(UI_MSG_FORCED_RETURN_GET, 0, (uintptr_t)&value);
        EXPECT_EQ(value, 1u);
        EXPECT_EQ(s_returns, (std::vector<std::pair<uintptr_t, uintptr_t>>{{1, 1}}));
    });
}

// The chat's display broadcasts, as the chat and character modules send
// them; what the store then holds.
bool s_stamps = false;
const GmChatServices CHAT_SERVICES = [] {
    GmChatServices s = {};
    s.playerName = [](uint32_t player) -> const char16_t* { return player == 5 ? u"Mara Quill" : nullptr; };
    s.prefFlag = [](uint32_t flag) { return flag == GM_CHAT_PREF_TIMES && s_stamps; };
    s.clockText = [](uint64_t) { return TextMakeCodedV(8, TEXT_PARAM_STR1, u"12:34", TEXT_PARAM_END); };
    return s;
}();

std::u16string Coded(const char16_t* text) {
    return TextMakeCodedV(8, TEXT_PARAM_STR1, text, TEXT_PARAM_END);
}

struct ChatBroadcast {
    const char* what;
    uint32_t msg;
    uint32_t channel;
    const char16_t* message;
    // The sender (coded for GM_CHAT_UI_AGENT, literal for GM_CHAT_UI_NAMED),
    // the title after a name, the player.
    const char16_t* sender;
    const char16_t* suffix;
    uint32_t player;
    // What the stored line shows besides its message; stored at all.
    const char16_t* shows;
    bool stored;
};
const ChatBroadcast CHAT_BROADCASTS[] = {
    {"a text", GM_CHAT_UI_TEXT, 3, u"on the quay", nullptr, nullptr, 0, u"on the quay", true},
    {"an agent's", GM_CHAT_UI_AGENT, 0, u"by the nets", u"Tide Warden", nullptr, 0, u"Tide Warden", true},
    {"a name with its title", GM_CHAT_UI_NAMED, 3, u"by the mill", u"Ann Quill", u"Reeve", 0, u"Reeve", true},
    {"a name alone", GM_CHAT_UI_NAMED, 6, u"at the gate", u"Ann Quill", u"", 0, u"Ann Quill", true},
    {"a player's", GM_CHAT_UI_PLAYER, 1, u"to the party", nullptr, nullptr, 5, u"Mara Quill", true},
    {"a system line", GM_CHAT_UI_TEXT, CHAT_CHANNEL_SYSTEM, u"system", nullptr, nullptr, 0, nullptr, false},
    {"no such channel", GM_CHAT_UI_TEXT, 15, u"nowhere", nullptr, nullptr, 0, nullptr, false},
    {"a damaged name", GM_CHAT_UI_NAMED, 3, u"damaged", u"Ann\x01", u"", 0, nullptr, false},
};

void BroadcastLine(const ChatBroadcast& c) {
    const std::u16string message = Coded(c.message);
    const std::u16string sender = c.msg == GM_CHAT_UI_AGENT ? Coded(c.sender) : u"";
    uintptr_t words[4] = {c.channel, (uintptr_t)message.c_str(), 0, 0};
    if (c.msg == GM_CHAT_UI_AGENT)
        words[2] = (uintptr_t)sender.c_str();
    else if (c.msg == GM_CHAT_UI_NAMED)
        words[2] = (uintptr_t)c.sender, words[3] = (uintptr_t)c.suffix;
    else if (c.msg == GM_CHAT_UI_PLAYER)
        words[2] = c.player;
    FrameBroadcastMsg(c.msg, (uintptr_t)words, 0);
}

std::u16string LineCoded(FrameId log, uint32_t slot) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(GmChatLogItem(log, slot), 0), &coded);
    return coded.Count() ? coded.Ptr() : u"";
}

FrameId MakeChatLog() {
    FrameId log = FrameCreate(0, 0, GM_CHAT_LOG, GmChatLogProc, nullptr, u"Log");
    const Coord2f point = {0, 0}, size = {400, 200};
    FrameSetPosition(log, &point, &size);
    return log;
}

// Once logged in, the lines the chat shows go to the chat module's store
// too: the log of the next map (made anew) shows them at once, faded, as
// they were; turning time stamps on sets them again, stamped.
TEST_F(UiRoot, ChatLinesReachTheStoreForTheNextMapsLogAndTheTimeStamps) {
    Run([&] {
        MakeRoot();
        ChatStartup();
        static const ChatPrefs prefs = {[](uint32_t) { return 0u; }, [] { return 1u; }};
        ChatSetPrefs(&prefs);
        GmChatSetServices(&CHAT_SERVICES);
        s_stamps = false;
        FrameId log = MakeChatLog();
        // Before the login the store takes nothing.
        BroadcastLine(CHAT_BROADCASTS[0]);
        uint32_t index = 0, channel = 0;
        uint64_t fileTime = 0;
        EXPECT_FALSE(ChatLogGetEntry(&index, &channel, &fileTime));
        ASSERT_EQ(GmChatLogItemCount(log), 1u);

        // A second login state keeps one registration: each line is
        // stored once.
        FrameBroadcastMsg(UI_MSG_LOGIN_STATE, 1, 0);
        FrameBroadcastMsg(UI_MSG_LOGIN_STATE, 1, 0);
        for (const ChatBroadcast& c : CHAT_BROADCASTS)
            BroadcastLine(c);
        std::vector<std::u16string> shown;
        for (uint32_t slot = 1; slot < GmChatLogItemCount(log); ++slot)
            shown.push_back(LineCoded(log, slot));
        index = 0;
        size_t n = 0;
        for (const ChatBroadcast& c : CHAT_BROADCASTS) {
            if (!c.stored)
                continue;
            const char16_t* text = ChatLogGetEntry(&index, &channel, &fileTime);
            ASSERT_TRUE(text) << c.what;
            const std::u16string stored = text;
            EXPECT_EQ(channel, c.channel) << c.what;
            EXPECT_NE(stored.find(c.message), std::u16string::npos) << c.what;
            EXPECT_NE(stored.find(c.shows), std::u16string::npos) << c.what;
            // The live log shows the same line.
            ASSERT_LT(n, shown.size()) << c.what;
            EXPECT_NE(shown[n].find(stored), std::u16string::npos) << c.what;
            ++n;
        }
        EXPECT_FALSE(ChatLogGetEntry(&index, &channel, &fileTime));
        EXPECT_EQ(shown.size(), n);

        // The next map's game frame makes its chat anew.
        FrameDestroy(log);
        log = MakeChatLog();
        ASSERT_EQ(GmChatLogItemCount(log), n);
        std::vector<uint32_t> channels;
        for (const ChatBroadcast& c : CHAT_BROADCASTS) {
            if (c.stored)
                channels.push_back(c.channel);
        }
        for (uint32_t slot = 0; slot < n; ++slot) {
            EXPECT_EQ(LineCoded(log, slot), shown[slot]) << slot;
            EXPECT_EQ(FrameGetUserData(GmChatLogItem(log, slot)), channels[slot]) << slot;
            EXPECT_NE(FrameSendMsg(GmChatLogItem(log, slot), 71, 0, 0), 0) << "faded " << slot;
        }

        s_stamps = true;
        const uint32_t notice[2] = {GM_CHAT_PREF_TIMES, 1};
        FrameBroadcastMsg(GM_CHAT_UI_PREF_FLAG, (uintptr_t)notice, 0);
        for (uint32_t slot = 0; slot < n; ++slot) {
            const std::u16string stamped = LineCoded(log, slot);
            EXPECT_NE(stamped, shown[slot]) << slot;
            EXPECT_NE(stamped.find(u"12:34"), std::u16string::npos) << slot;
            EXPECT_NE(stamped.find(shown[slot].substr(shown[slot].size() / 2)), std::u16string::npos) << slot;
        }
        FrameDestroy(log);
        // The root's end closes the log: the store is empty.
        FrameDestroy(root);
        root = 0;
        index = 0;
        EXPECT_FALSE(ChatLogGetEntry(&index, &channel, &fileTime));
        GmChatSetServices(nullptr);
        ChatSetPrefs(nullptr);
        ChatShutdown();
    });
}

// The chat lives from the interface's start to its stop: a line logged in
// between is there, and gone once the interface stops.
bool ChatHoldsALine() {
    uint32_t index = 0, channel = 0;
    uint64_t fileTime = 0;
    return ChatLogGetEntry(&index, &channel, &fileTime) != nullptr;
}

void ChatRunsWithTheInterface(const EventInfo*, const void*) {
    D3d9SetImplementation("recording");
    PlatDevWindowSetImplementation("recording");
    D3d9RecReset();
    // The installation's territory, which the language rules read.
    static const char* const texts[INSTALL_STRINGS] = {"TARNHOLLOW", "", "", "", "", "", "", "",
                                                       "",           "", "", "", "", "", ""};
    InstallInit(texts, nullptr);
    PrefSetMappingProc(UiPrefGetDefaults);
    PrefInitialize();
    EXPECT_FALSE(ChatHoldsALine());
    if (UiInitialize(nullptr, nullptr) != 1)
        std::_Exit(3);
    ChatLogAdd(u"line", 0);
    const bool during = ChatHoldsALine();
    UiShutdown();
    const bool after = ChatHoldsALine();
    fprintf(stderr, "chat during %d after %d\n", during, after);
    fflush(stderr);
    // The device is the event system's until the context ends, which this
    // child does not wait for.
    std::_Exit(during && !after ? 0 : 1);
}

TEST(UiStartChat, TheChatRunsFromTheInterfacesStartToItsStop) {
    EXPECT_EXIT(
        {
            static const FileArchiveApi memoryApi = TestArchiveApi();
            FileSetArchiveApi(&memoryApi);
            ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
            EventDriver::ByHand();
            EvtContextCreate(ChatRunsWithTheInterface, 0, nullptr, nullptr);
            EventDriver::Step(0);
            std::exit(2);
        },
        testing::ExitedWithCode(0), "");
}

// The start record's "PostProcess" flag starts the screen effects with the
// interface; its stop ends them (their targets are the device's).
uint32_t s_postProcessFlag = 0;

void PostProcessingRunsWithTheInterface(const EventInfo*, const void*) {
    D3d9SetImplementation("recording");
    PlatDevWindowSetImplementation("recording");
    D3d9RecReset();
    static const char* const texts[INSTALL_STRINGS] = {"TARNHOLLOW", "", "", "", "", "", "", "",
                                                       "",           "", "", "", "", "", ""};
    InstallInit(texts, nullptr);
    PrefSetMappingProc(UiPrefGetDefaults);
    PrefInitialize();
    LoginRecord record = {};
    record.prefFlag44 = s_postProcessFlag;
    const bool before = PostProcIsEnabled();
    if (UiInitialize(nullptr, &record) != 1)
        std::_Exit(3);
    const bool during = PostProcIsEnabled();
    UiShutdown();
    const bool after = PostProcIsEnabled();
    fprintf(stderr, "post-processing before %d during %d after %d\n", before, during, after);
    fflush(stderr);
    std::_Exit(!before && during == (s_postProcessFlag != 0) && !after ? 0 : 1);
}

TEST(UiStartPostProcessing, TheFlagStartsItWithTheInterfaceAndTheStopEndsIt) {
    for (uint32_t flag : {0u, 1u}) {
        s_postProcessFlag = flag;
        EXPECT_EXIT(
            {
                static const FileArchiveApi memoryApi = TestArchiveApi();
                FileSetArchiveApi(&memoryApi);
                ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
                EventDriver::ByHand();
                EvtContextCreate(PostProcessingRunsWithTheInterface, 0, nullptr, nullptr);
                EventDriver::Step(0);
                std::exit(2);
            },
            testing::ExitedWithCode(0), "")
            << "flag " << flag;
    }
}

// The start hands the map its preferences, the camera its field of view
// and rotation speed, the agent views their shadow quality and starts the
// impostors on a device with render targets; the stop ends the impostors
// before the device goes.
std::string* s_startCalls;

// The record's reflections, terrain quality and shadows, and what the
// modules must get. The record comes as bytes: values that are no option
// of their preference give way to the preference's own (the interface's
// defaults 2, 3, 2), as the terrain stops on a quality it does not know.
struct StartPrefCase {
    uint32_t reflections, terrain, shadows;
    const char* want;
};
const StartPrefCase START_PREF_CASES[] = {
    {3, 1, 2, "map 1 3;map 2 1;map 3 1;apply;fov 60;rotation 150;shadow 2;"},
    {4, 4, 4, "map 1 2;map 2 4;map 3 1;apply;fov 60;rotation 150;shadow 4;"},
    {7, 0xFFFFFFFF, 9, "map 1 2;map 2 3;map 3 1;apply;fov 60;rotation 150;shadow 2;"},
};
const StartPrefCase* s_startPrefCase;

void PreferencesGoToTheirModules(const EventInfo*, const void*) {
    D3d9SetImplementation("recording");
    PlatDevWindowSetImplementation("recording");
    D3d9RecReset();
    static const char* const texts[INSTALL_STRINGS] = {"TARNHOLLOW", "", "", "", "", "", "", "",
                                                       "",           "", "", "", "", "", ""};
    InstallInit(texts, nullptr);
    PrefSetMappingProc(UiPrefGetDefaults);
    PrefInitialize();
    PrefSetValue(36, 60);
    PrefSetValue(37, 150);
    static std::string calls;
    s_startCalls = &calls;
    auto log = [](const std::string& line) { *s_startCalls += line + ";"; };
    static UiStartServices start = {};
    start.mapPrefSet = [](uint32_t pref, uint32_t value) {
        *s_startCalls += "map " + std::to_string(pref) + " " + std::to_string(value) + ";";
    };
    start.mapApplyPrefs = [] { *s_startCalls += "apply;"; };
    start.agentShadowSet = [](uint32_t quality) { *s_startCalls += "shadow " + std::to_string(quality) + ";"; };
    start.impostorsInitialize = [](bool targets) { *s_startCalls += "impostors " + std::to_string(targets) + ";"; };
    start.impostorsShutdown = [] { *s_startCalls += "impostors off;"; };
    UiSetStartServices(&start);
    static GmViewServices view = {};
    view.camSetFov = [](float degrees) { *s_startCalls += "fov " + std::to_string((int)degrees) + ";"; };
    view.camSetRotationSpeed = [](float speed) {
        *s_startCalls += "rotation " + std::to_string((int)(speed * 100 + 0.5f)) + ";";
    };
    GmViewSetServices(&view);
    LoginRecord record = {};
    record.prefEnum2 = s_startPrefCase->reflections;
    record.prefEnum5 = s_startPrefCase->terrain;
    record.prefFlag84 = 1;  // no level of detail
    record.prefEnum4 = s_startPrefCase->shadows;
    if (UiInitialize(nullptr, &record) != 1)
        std::_Exit(3);
    const bool targets = (GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & UI_CAP_RENDER_TARGETS) != 0;
    log("started");
    UiShutdown();
    const std::string want =
        std::string(s_startPrefCase->want) + "impostors " + std::to_string(targets) + ";started;impostors off;";
    fprintf(stderr, "calls %s\nwant  %s\n", calls.c_str(), want.c_str());
    fflush(stderr);
    std::_Exit(calls == want ? 0 : 1);
}

TEST(UiStartPreferences, TheMapCameraAgentViewsAndImpostorsGetTheirs) {
    for (const StartPrefCase& c : START_PREF_CASES) {
        SCOPED_TRACE(c.want);
        s_startPrefCase = &c;
        EXPECT_EXIT(
            {
                static const FileArchiveApi memoryApi = TestArchiveApi();
                FileSetArchiveApi(&memoryApi);
                ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
                EventDriver::ByHand();
                EvtContextCreate(PreferencesGoToTheirModules, 0, nullptr, nullptr);
                EventDriver::Step(0);
                std::exit(2);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(UiRootRules, AnchorFlagsFollowTheNearerEdgeOrTheCentre) {
    const float screen[2] = {1000, 800};
    const struct {
        float point[2], size[2];
        bool keep;
        uint32_t flags;
    } cases[] = {
        {{10, 10}, {100, 100}, false, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
        {{880, 690}, {100, 100}, false, UI_ANCHOR_RIGHT | UI_ANCHOR_BOTTOM},
        {{450, 350}, {100, 100}, false, 0},  // centred both ways
        {{450, 350}, {100, 100}, true, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
        {{450, 10}, {100, 100}, false, UI_ANCHOR_TOP},
        {{600, 350}, {100, 100}, false, 0},  // nearer the centre than either edge
        {{800, 350}, {100, 100}, false, UI_ANCHOR_RIGHT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiGetAnchorFlags(c.point, c.size, screen, c.keep), c.flags) << c.point[0] << " " << c.point[1];
}

TEST(UiRootRules, WikiAddressesAreThoseNamingWiki) {
    EXPECT_TRUE(UiIsWikiUrl("https://wiki.tarnhollow.example/Lantern"));
    EXPECT_FALSE(UiIsWikiUrl("https://www.tarnhollow.example/wiki"));
    EXPECT_FALSE(UiIsWikiUrl(""));
}

}  // namespace
