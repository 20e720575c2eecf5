// The root frame on the recording device: its children, the UI state, the
// quit dialog by key and broadcast and its answers, the forced return, and
// the anchor and address rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/install/ininstall.h"
#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "chat/ctapi.h"
#include "comm/commcli.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctldroplist.h"
#include "engine/frame/frtip.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/event/evtos.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postproc.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndint.h"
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
#include "ui/uioptions.h"
#include "ui/uiterritory.h"
#include "ui/uiscreenshot.h"
#include "ui/uistartservices.h"
#include "ui/uiwindowbutton.h"
#include "ui/uidistrict.h"
#include "ui/uiint.h"
#include "ui/uilang.h"

namespace {

// A scripted screen: answers the UI state it is given and keeps the returns
// to the pregame it hears.
uint32_t s_scriptedState = UI_STATE_NONE;
// Holds both words of each return message, in the order heard. The answers differ only in the
// second word, so both are kept.
std::vector<std::pair<uintptr_t, uintptr_t>> s_returns;

// Takes the place of a game screen. It has to register for the two interface messages when it is
// created, since they are sent as broadcasts. UI_STATE_NONE means it gives no answer and leaves
// the asker's value alone.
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

// Filled by position with functions that do nothing or return 0, so that counts can only come from
// the posted answer.
const DistrictCountsHost s_districtHost = {
    [] { return true; }, [] {}, [](uint32_t) { return 0u; }, [](uint32_t, uint32_t, uint32_t) {}};

// Base of the root and options cases. A case passes its body to Run, which forks a child; there
// InContext opens the archive and the context, the context's create handler runs Begin, the body
// and End, and the exit code carries the verdict back. Changes to members happen in the child, so
// the parent's fixture keeps its initial values.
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
    // Ends the child by itself and does not return to the event loop. A fatal failure in Begin
    // skips the body, which would run without a device, but End still runs. The results are read
    // after End so that failures during teardown count too.
    static void OnCreate(const EventInfo*, const void*) {
        s_self->Begin();
        if (!::testing::Test::HasFatalFailure())
            s_body();
        s_self->End();
        // The child's failures, for the parent's report.
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        // The child's results die with it. Printing each failed part to stderr is what lets the
        // parent's report show where the body failed, as the exit code alone is 0 or 1.
        for (int i = 0; i < result->total_part_count(); ++i) {
            const testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.failed())
                fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    // Expects exit code 0, which OnCreate gives only when no expectation failed. The empty pattern
    // accepts whatever was written to stderr.
    void Run(std::function<void()> body) {
        s_self = this;
        s_body = std::move(body);
        EXPECT_EXIT(InContext(), testing::ExitedWithCode(0), "");
    }
    // For bodies that must stop the program: the pattern is matched against what the dying child
    // wrote to stderr.
    void RunDeath(std::function<void()> body, const char* pattern) {
        s_self = this;
        s_body = std::move(body);
        EXPECT_DEATH(InContext(), pattern);
    }
    void InContext() {
        // The art and forms are named by archive ids: an empty default
        // archive, the process's, set outside any context.
        FileSetArchiveApi(&s_memoryApi);
        // A name under /memory is served by the test's archive functions, which therefore have to
        // be installed first.
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ArchiveSetDefault(archive);
        // The driver is stepped by hand, so the context's create event runs inside Step on this
        // thread and at a known moment.
        EventDriver::ByHand();
        EvtContextCreate(OnCreate, 0, nullptr, nullptr);
        EventDriver::Step(0);
        // Reached only if the create handler did not end the process. Code 2 differs from both of
        // the handler's codes, so a body that never ran cannot pass as a success.
        std::exit(2);
    }
    // Builds the surroundings in order of need: the recording implementations are chosen before a
    // device is created, the device is validated and made current before frames exist, and the
    // frame tables are reset before the frame system's own root is made. The 1024 x 768 set here
    // is the size later positions are worked out from.
    void Begin() {
        ASSERT_TRUE(archive);
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        // The game frame shows the pregame placeholder, as the program's do.
        static UiGameServices s_services = [] {
            UiGameServices s = {};
            // The same child code, 5, is used by ScriptScreen when it puts its own screen in the
            // pregame's place.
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
    // Undoes Begin from the top down: the interface root, then the frame system's root with id 1,
    // then the tables, and the device last, because frames may hold resources of it. Each step
    // tests first, since a body may have destroyed its frames already or Begin may have stopped
    // early.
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
    // The root's creation hands back no id, so it is looked up as child 0 of the top level. A
    // fatal failure here only leaves this helper.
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
    // Goes straight to the root's procedure, so neither keyboard focus nor the remap table plays a
    // part.
    void PressQuitKey() {
        FrameKeyMsg key = {UI_KEY_QUIT, 0, 0};
        FrameMsgDispatch(FrameFromId(root), FRAME_MSG_KEY_DOWN, (uintptr_t)&key, 0);
    }
    FrameId Quit() { return FrameGetChild(root, UI_ROOT_CHILD_QUIT); }
    // Sends the root the notice the quit dialog would send, without pressing a button. The dialog
    // itself does not take part, so its closing is the root's doing.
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
        // Counts the roots alive: 1 after creation and 0 again after the destruction below.
        EXPECT_EQ(UiRootGetState().count, 1u);
        const struct {
            int32_t code;
            const char16_t* name;
        } children[] = {{UI_ROOT_CHILD_GAME, u"Game"},
                        {UI_ROOT_CHILD_EXIT, u"BtnExit"},
                        {UI_ROOT_CHILD_RESTORE, u"BtnRestore"},
                        {UI_ROOT_CHILD_MIN, u"BtnMin"}};
        // Each child must be found by code and by name and be the same frame both ways, as code
        // looks it up by the one and stored forms by the other.
        for (const auto& c : children) {
            FrameId child = FrameGetChild(root, c.code);
            ASSERT_TRUE(child) << c.code;
            EXPECT_EQ(FrameFindChildByName(FrameFromId(root), c.name), FrameFromId(child)) << c.code;
        }
        EXPECT_TRUE(FrameHasClass(root, UiRootMenuProc));
        EXPECT_EQ(UiGetState(), (uint32_t)UI_STATE_PREGAME);
        FrameDestroy(root);
        // Cleared so that End does not destroy the root a second time.
        root = 0;
        EXPECT_EQ(UiRootGetState().count, 0u);
        EXPECT_EQ(UiGetState(), (uint32_t)UI_STATE_NONE);
    });
}

// The root lets the status indicator show downloads from its creation on:
// the pregame's file downloads before any map show.
TEST_F(UiRoot, CreatingTheRootEnablesTheStatusIndicator) {
    Run([this] {
        // Switched off beforehand, so the 1 afterwards can only come from the root's creation.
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
        // The host passed in answers that there is no state. If the language start did not put the
        // root's state in its place, the store would go unnoticed and language 6 would be
        // accepted.
        base.uiState = [] { return UI_LANGUAGE_STATE_NONE; };
        base.installTerritory = [] { return 0; };
        base.accountTerritory = [] { return 0; };
        base.gameMaster = [] { return false; };
        UiStartLanguages(&base);
        uint32_t why = 0;
        EXPECT_EQ(UiLanguageCanUse(6, LANGUAGE_USE_TEXT, &why), 0u);
        EXPECT_EQ(why, (uint32_t)UI_LANGUAGE_REASON_STORE);
        // The language in use stays allowed in the store; only the change to one without texts is
        // refused.
        EXPECT_TRUE(UiLanguageCanUse(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_USE_TEXT, nullptr));
        // The host was set up from a local object, so it is taken out before the body ends.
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
        // Collects the visibility of the three buttons in one vector, so that one button out of
        // step fails the comparison.
        auto shown = [this] {
            std::vector<bool> out;
            for (int32_t code : {UI_ROOT_CHILD_EXIT, UI_ROOT_CHILD_RESTORE, UI_ROOT_CHILD_MIN})
                out.push_back(FrameIsShown(FrameGetChild(root, code)) != 0);
            return out;
        };
        EXPECT_EQ(shown(), std::vector<bool>(3, false)) << "framed";
        // Each size differs from the one before it, starting from the 1024 x 768 of Begin, because
        // the root looks at the window mode when the screen size changes.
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
        // Each button takes 21 pixels and a gap of 2, so their left edges lie at 1024 - 69 = 955,
        // 1024 - 46 = 978 and 1024 - 23 = 1001, in the order minimise, restore, exit.
        constexpr uint32_t W = 1024, H = 768, SIDE = 21, TOP = 2;
        const uint32_t anchors = FORM_ANCHOR_RIGHT | FORM_ANCHOR_TOP;
        const FrameFormControl form[] = {
            {UI_ROOT_CHILD_GAME, 0, 0, W, H,
             FORM_ANCHOR_LEFT | FORM_ANCHOR_RIGHT | FORM_ANCHOR_TOP | FORM_ANCHOR_BOTTOM, 0, 0},
            {UI_ROOT_CHILD_MIN, (int32_t)(W - 3 * (SIDE + 2)), TOP, SIDE, SIDE, anchors, 0, 0},
            {UI_ROOT_CHILD_RESTORE, (int32_t)(W - 2 * (SIDE + 2)), TOP, SIDE, SIDE, anchors, 0, 0},
            {UI_ROOT_CHILD_EXIT, (int32_t)(W - (SIDE + 2)), TOP, SIDE, SIDE, anchors, 0, 0}};
        // The form is applied before the root is created, so that the children can take their
        // places from it.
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
        // This child fills the scripted screen, which makes it a frame that would win the hit test
        // if the buttons did not lie above the game frame.
        FrameCreate(FrameGetChild(Game(), 5), FRAME_STYLE_FILL_PARENT, 0, ScriptProc, nullptr, nullptr);
        FrameRelayoutAll();
        // Hit tests read the laid-out rectangles, so the layout has to be run after the last frame
        // is added.
        FrameLayoutRun();

        HFrameImageList list = UiWindowButtonGetImageList();
        ASSERT_TRUE(list);
        EXPECT_EQ(FrameImageListGetDims(list).x, (float)SIDE);
        EXPECT_EQ(FrameImageListGetDims(list).y, (float)SIDE);
        EXPECT_EQ(FrameImageListGetPageDims(list).x, 128u);
        EXPECT_EQ(FrameImageListGetPageDims(list).y, 32u);

        // Does what the event source does for a mouse event: the input state is updated first and
        // the handler is called after it, so a handler that asks for the current state sees this
        // event.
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
            // The hit test is asked directly before any event is sent, so a wrong stacking order
            // is told apart from a wrong image.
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
        // A descendant is enough, since the filling child and not the scripted screen itself is on
        // top.
        EXPECT_TRUE(hit && FrameIsDescendantRecord(FrameFromId(Game()), hit));
        FrameDestroy(root);
        root = 0;
        EXPECT_TRUE(UiWindowButtonGetImageList()) << "the class lives while frames do";
        // The image list belongs to the button class and outlives the root. Destroying the frame
        // system's root removes the last frames, and only then may the list be gone.
        FrameObjectDestroy(FrameFromId(1));
        EXPECT_FALSE(UiWindowButtonGetImageList()) << "the art goes with the last button";
    });
}

// The root fills the screen it is given, whatever size its form was drawn
// at: a window over a larger monitor holds the interface in full.
TEST_F(UiRoot, TheRootFollowsTheScreenSize) {
    Run([this] {
        // One control with code 0, anchored to all four edges: its margins are 0 at the form's own
        // size and stay 0 at any other.
        const FrameFormControl screen[] = {
            {0, 0, 0, 1024, 768, FORM_ANCHOR_LEFT | FORM_ANCHOR_RIGHT | FORM_ANCHOR_TOP | FORM_ANCHOR_BOTTOM, 0, 0}};
        FrameApplyFormControls(0, u"SCREEN", 1024, 768, 1, screen);
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        MakeRoot();
        // A larger, an equal and a wider but lower screen than the form's, so that each axis is
        // seen to grow and to shrink by itself.
        const uint32_t sizes[][2] = {{1280, 1024}, {1024, 768}, {1600, 900}};
        for (const auto& s : sizes) {
            FrameApplyScreenSize(s[0], s[1]);
            // The new size marks nothing as laid out; the layout is requested and run before the
            // root's size is read.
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
            // A width of 0 leaves the sizes as they are. The last case therefore returns to a
            // window and must find the 1000 x 700 of the first one again.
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
            // Read back from the device after validation, since it is the mode's own size that
            // must end up in the preferences.
            const uint32_t width = GrDeviceGetModeMetric(device, c.mode, GR_METRIC_WIDTH);
            const uint32_t height = GrDeviceGetModeMetric(device, c.mode, GR_METRIC_HEIGHT);
            if (c.width) {
                ASSERT_EQ(width, c.width);
                ASSERT_EQ(height, c.height);
            }
            // One pixel more than the mode's size guarantees a change the root hears of. It also
            // shows where the stored size comes from: the expectations below want the mode's
            // width, not this one.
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
        // The player's text language is 3. The language shown under the held key is 0, so the two
        // cannot be confused.
        UiLanguageStartup(3, 0);
        constexpr uint32_t OS_KEY = 50;
        uint32_t table[FRAME_KEYS];
        // The table maps each key to itself except one, so that the key 50 of the keyboard arrives
        // as the alternate language key. FrameKeyDown goes through this table, unlike a message
        // dispatched to the root.
        for (uint32_t i = 0; i < FRAME_KEYS; ++i)
            table[i] = i;
        table[OS_KEY] = UI_KEY_ALT_LANGUAGE;
        FrameSetKeyRemapTable(FRAME_KEYS, table);
        FrameKeyDown(OS_KEY, 0, 0);
        EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 0u);
        // Holding the key changes what is shown but not the player's choice, which is what makes
        // the way back on release possible.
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
        // The posted block is a header followed directly by the answer, in one buffer. The answer
        // is written once, and each post replaces only the header in front of it.
        uint8_t bytes[sizeof(EvtPostData) + DISTRICT_ANSWER_BYTES] = {};
        uint8_t* answer = bytes + sizeof(EvtPostData);
        ByteStoreU32(answer + DISTRICT_ANSWER_MAP, 12);
        ByteStoreU32(answer + DISTRICT_ANSWER_KEY, 3);
        // Counts are four bytes each, so this is the count with index 2, the one asked for below.
        ByteStoreU32(answer + DISTRICT_ANSWER_COUNTS + 4 * 2, 9);
        // The event states the true size of the buffer while the header claims a size of its own.
        // The two are separate so that a claim can be larger than what is there.
        auto post = [&](uint32_t code, uint32_t claimed) {
            EvtPostData head = {code, 0, claimed};
            memcpy(bytes, &head, sizeof(head));
            EventInfo info = {0, EVENT_POST, (uint32_t)sizeof(bytes), nullptr, nullptr};
            UiOnPosted(&info, bytes);
        };
        DistrictCountsSetHost(&s_districtHost);
        // The request names the map and key the answer carries, 12 and 3.
        DistrictCountsRequest(12, 3);
        // First another code with a proper size, then the right code with one byte too many
        // claimed. After both, the count must still be 0; only then does the matching post bring
        // the 9.
        post(26, DISTRICT_ANSWER_BYTES);
        post(27, DISTRICT_ANSWER_BYTES + 1);
        EXPECT_EQ(DistrictCountsGet(12, 3, 2), 0u);
        post(27, DISTRICT_ANSWER_BYTES);
        EXPECT_EQ(DistrictCountsGet(12, 3, 2), 9u);
        DistrictCountsSetHost(nullptr);
        UiContextDestroy();
    });
}

// The pattern is a regular expression, so the plus signs of the assertion's text are escaped.
TEST_F(UiRoot, ASecondRootIsFatal) {
    RunDeath(
        [this] {
            MakeRoot();
            UiCreateRootFrame();
        },
        "!s_count\\+\\+");
}

// The screenshot key raises the detail once however often it is pressed
// before the frame ends; the frame's end writes the next name in the user's
// "Screens" folder, says so in the chat and puts everything back.
std::string* s_shotCalls;
// The channel and the text of each line shown, copied while the message is being handled.
std::vector<std::pair<uint32_t, std::u16string>> s_chatLines;

// Stands in for the chat window and listens for the display message only. It registers at
// creation, as the message reaches it by broadcast.
int32_t ChatLinesProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, COMM_UI_DISPLAY_TEXT);
    if (hdr->frameId && hdr->msgId == COMM_UI_DISPLAY_TEXT) {
        const auto* line = reinterpret_cast<const CommUiText*>(first);
        s_chatLines.push_back({line->channel, line->text});
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

TEST_F(UiRoot, TheScreenshotKeyTakesTheNextFrameOnceAndPutsTheDetailBack) {
    Run([this] {
        ASSERT_TRUE(ExeInitialize());
        char folder[] = "/tmp/tqrootshotXXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        // The user's data folder is looked for below this variable, so the pictures go to a
        // temporary folder and the numbering starts from an empty one.
        setenv("XDG_DATA_HOME", folder, 1);
        static const char* const texts[INSTALL_STRINGS] = {"TARNHOLLOW", "", "", "", "", "", "", "",
                                                           "",           "", "", "", "", "", ""};
        InstallInit(texts, nullptr);
        char16_t userData[MAX_PATH];
        ASSERT_TRUE(InstallGetUserDataPath(userData, MAX_PATH));
        char native[MAX_PATH];
        ASSERT_TRUE(OsPathToNative(userData, native, sizeof(native)));
        const std::string screens = std::string(native) + "/Screens";

        static std::string calls;
        s_shotCalls = &calls;
        static UiStartServices services = {};
        // The old values are chosen to differ, reflections 1 and the other preferences 2, with
        // shadows at 1. A mix-up on the way back would then show in the recorded calls.
        services.mapPrefGet = [](uint32_t pref) { return pref == UI_MAP_PREF_REFLECTIONS ? 1u : 2u; };
        services.mapPrefSet = [](uint32_t pref, uint32_t value) {
            *s_shotCalls += "map " + std::to_string(pref) + " " + std::to_string(value) + ";";
        };
        services.mapApplyPrefs = [] { *s_shotCalls += "apply;"; };
        services.agentShadowGet = [] { return 1u; };
        services.agentShadowSet = [](uint32_t q) { *s_shotCalls += "shadow " + std::to_string(q) + ";"; };
        services.modelForceFullDetail = [](bool on) { *s_shotCalls += on ? "detail on;" : "detail off;"; };
        services.agentViewsSuspend = [](bool on) { *s_shotCalls += on ? "views off;" : "views on;"; };
        UiSetStartServices(&services);
        MakeRoot();
        FrameCreate(root, 0, 40, ChatLinesProc, nullptr, nullptr);
        s_chatLines.clear();
        // The two modes get different texture levels, 2 and 1, so each has to be remembered and
        // restored for itself.
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_TEXTURE_LOD, 2);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, UI_METRIC_TEXTURE_LOD, 1);

        FrameKeyMsg key = {UI_KEY_SCREENSHOT, 0, 0};
        for (int press = 0; press < 2; ++press)
            FrameMsgDispatch(FrameFromId(root), FRAME_MSG_KEY_DOWN, (uintptr_t)&key, 0);
        EXPECT_TRUE(UiScreenshotIsPending());
        // Two presses give one set of calls. If the second press saved the settings again, it
        // would save the raised values and the old ones would be lost.
        EXPECT_EQ(calls, "views off;detail on;map 2 3;map 1 3;apply;shadow 3;");
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_TEXTURE_LOD), 0u);
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, UI_METRIC_TEXTURE_LOD), 0u);
        // The key only prepares the next frame; the file must not appear before that frame has
        // been rendered.
        EXPECT_FALSE(std::filesystem::exists(screens));

        calls.clear();
        // The end of rendering does the work: the picture is written, then the views, detail, map
        // and shadow settings return to the values read before, as the recorded order shows.
        FrameMsgBroadcast(FRAME_MSG_RENDER_END, 0, 0);
        EXPECT_FALSE(UiScreenshotIsPending());
        EXPECT_EQ(calls, "views on;detail off;map 2 2;map 1 1;apply;shadow 1;");
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_TEXTURE_LOD), 2u);
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, UI_METRIC_TEXTURE_LOD), 1u);
        EXPECT_TRUE(std::filesystem::is_regular_file(screens + "/tq001.jpg"));
        ASSERT_EQ(s_chatLines.size(), 1u);
        EXPECT_EQ(s_chatLines[0].first, 10u);
        const std::string path = screens + "/tq001.jpg";
        // The path is plain ASCII, so widening each byte gives the same text in UTF-16.
        EXPECT_NE(s_chatLines[0].second.find(std::u16string(path.begin(), path.end())), std::u16string::npos);

        // The next frame's end takes nothing; the next press the next name.
        calls.clear();
        FrameMsgBroadcast(FRAME_MSG_RENDER_END, 0, 0);
        EXPECT_EQ(calls, "");
        // With this modifier the agent views are not suspended, so no "views" call may appear,
        // while the picture is still taken under the next free number.
        key.modifiers = UI_SCREENSHOT_KEEP_CURSOR;
        FrameMsgDispatch(FrameFromId(root), FRAME_MSG_KEY_DOWN, (uintptr_t)&key, 0);
        FrameMsgBroadcast(FRAME_MSG_RENDER_END, 0, 0);
        EXPECT_EQ(calls.find("views"), std::string::npos) << calls;
        EXPECT_TRUE(std::filesystem::is_regular_file(screens + "/tq002.jpg"));
        EXPECT_EQ(s_chatLines.size(), 2u);
        UiSetStartServices(nullptr);
        std::filesystem::remove_all(folder);
    });
}

TEST(UiScreenshotDeath, CompletingWithoutACaptureIsFatal) {
    EXPECT_DEATH(UiScreenshotComplete(), "s_waitComplete");
}

TEST_F(UiRoot, TheQuitKeyOpensTheQuitDialogOutsideLoadingAndLeaving) {
    Run([this] {
        MakeRoot();
        const struct {
            uint32_t state;
            bool opens;
        } cases[] = {
            {UI_STATE_ACCOUNT_EDIT, false}, {UI_STATE_LOGIN, true},      {UI_STATE_CHAR_SELECT, true},
            {UI_STATE_CHAR_CREATE, true},   {UI_STATE_PREGAME, true},    {UI_STATE_STORE, true},
            {UI_STATE_LOADING, false},      {UI_STATE_IN_GAME, true},    {UI_STATE_IN_GAME_LEAVING, false},
        };
        for (const auto& c : cases) {
            ScriptScreen(c.state);
            PressQuitKey();
            EXPECT_EQ(Quit() != 0, c.opens) << c.state;
            if (Quit()) {
                EXPECT_TRUE(FrameHasClass(Quit(), UiCtlDlgProc)) << c.state;
                // The No button exists only in a game, where there is a character screen to go
                // back to. Outside a game the dialog has OK in the place of Yes.
                EXPECT_EQ(FrameGetChild(Quit(), DLG_MSG_BTN_NO) != 0, c.state == UI_STATE_IN_GAME) << c.state;
                // Quit: Yes beside No in a game, else OK beside Stay.
                EXPECT_TRUE(FrameGetChild(Quit(), c.state == UI_STATE_IN_GAME ? DLG_MSG_BTN_YES : DLG_MSG_BTN_OK))
                    << c.state;
                EXPECT_TRUE(FrameGetChild(Quit(), DLG_MSG_BTN_CANCEL)) << c.state;
                // The dialog is removed before the next state, so that the next result comes from
                // the next key press alone.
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

// Out of a game Quit ends the program (there is nothing to leave); in a
// game both answers leave it, Quit with a logout and the program's end.
TEST_F(UiRoot, QuitAnswersQuitReturnToThePregameOrStay) {
    Run([this] {
        MakeRoot();
        static int s_quits;
        // The program's end is replaced by a counter; the real one would end the child before the
        // expectations are read.
        UiRootSetQuitProc([] { ++s_quits; });
        const struct {
            uint32_t state, answer;
            bool closes;
            std::vector<std::pair<uintptr_t, uintptr_t>> returns;
            int quits;
        } cases[] = {
            {UI_STATE_LOGIN, DLG_MSG_NOTIFY_CANCEL, true, {}, 0},
            {UI_STATE_LOGIN, DLG_MSG_NOTIFY_OK, true, {}, 1},
            {UI_STATE_CHAR_SELECT, DLG_MSG_NOTIFY_CANCEL, true, {}, 0},
            {UI_STATE_CHAR_SELECT, DLG_MSG_NOTIFY_OK, true, {}, 1},
            {UI_STATE_CHAR_SELECT, DLG_MSG_NOTIFY_NO, false, {}, 0},  // no character screen answer outside a game
            {UI_STATE_IN_GAME, DLG_MSG_NOTIFY_NO, true, {{1, 1}}, 0},
            {UI_STATE_IN_GAME, DLG_MSG_NOTIFY_YES, true, {{1, 0}}, 1},
        };
        for (const auto& c : cases) {
            ScriptScreen(c.state);
            PressQuitKey();
            ASSERT_TRUE(Quit()) << c.state;
            // Both records are emptied after the dialog is open, so only what the answer causes is
            // compared.
            s_returns.clear();
            s_quits = 0;
            Answer(c.answer);
            EXPECT_EQ(Quit() == 0, c.closes) << c.state << " " << c.answer;
            EXPECT_EQ(s_returns, c.returns) << c.state << " " << c.answer;
            EXPECT_EQ(s_quits, c.quits) << c.state << " " << c.answer;
            if (Quit())
                FrameDestroy(Quit());
            // The key asks again once the question is gone.
            if (c.state != UI_STATE_IN_GAME) {
                PressQuitKey();
                EXPECT_TRUE(Quit()) << c.state << " " << c.answer;
                FrameDestroy(Quit());
            }
        }
        UiRootSetQuitProc(nullptr);
        // While loading nothing is acted on.
        ScriptScreen(UI_STATE_CHAR_SELECT);
        PressQuitKey();
        // The state changes beneath an open dialog without the loading broadcast that would close
        // it. The answer must then be ignored, so the dialog is still there.
        s_scriptedState = UI_STATE_LOADING;
        Answer(DLG_MSG_NOTIFY_YES);
        EXPECT_TRUE(Quit());
    });
}

TEST_F(UiRoot, TheForcedReturnIsKeptAndAsksInADialog) {
    Run([this] {
        MakeRoot();
        // Starts at a value the root would not give, so the 0 read back shows that the question
        // was answered and not merely left alone.
        uint32_t value = 7;
        FrameBroadcastMsg(UI_MSG_FORCED_RETURN_GET, 0, (uintptr_t)&value);
        EXPECT_EQ(value, 0u);
        // The value 3 is kept and opens the dialog. After the OK below it reads 1, and the game
        // screen hears one return with the words 1 and 1.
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
// Gives the chat a single known player, number 5, a time stamp that is the same for every line,
// and a stamp setting that a case can turn on while the log is open.
const GmChatServices CHAT_SERVICES = [] {
    GmChatServices s = {};
    s.playerName = [](uint32_t player) -> const char16_t* { return player == 5 ? u"Mara Quill" : nullptr; };
    s.prefFlag = [](uint32_t flag) { return flag == GM_CHAT_PREF_TIMES && s_stamps; };
    s.clockText = [](uint64_t) { return TextMakeCodedV(8, TEXT_PARAM_STR1, u"12:34", TEXT_PARAM_END); };
    return s;
}();

// Wraps plain text in a coded text with one string parameter, the form in which messages and agent
// names are broadcast.
std::u16string Coded(const char16_t* text) {
    return TextMakeCodedV(8, TEXT_PARAM_STR1, text, TEXT_PARAM_END);
}

// One broadcast as the senders make it, with what must become of it. The sender's form depends on
// the message: coded for an agent, literal for a name, and for a player only the number.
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
// The stored lines cover each of the four message kinds. The last three rows must leave no trace:
// the system channel, a channel that does not exist and a name with a control character in it.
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

// Packs the line into the four words the message expects: channel, text, then the sender or
// player, then the title. The words point into local strings, which is enough because the
// broadcast is delivered before the function returns.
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

// A log item is a frame around its text, and the text is its child 0. An empty array gives an
// empty string.
std::u16string LineCoded(FrameId log, uint32_t slot) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(GmChatLogItem(log, slot), 0), &coded);
    return coded.Count() ? coded.Ptr() : u"";
}

// Makes the log at the top level as a map's game frame would, and gives it a size, since no form
// does that here.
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
        // Sent twice on purpose. If each login registered the store again, every line after it
        // would be stored double and the counts below would not match.
        FrameBroadcastMsg(UI_MSG_LOGIN_STATE, 1, 0);
        for (const ChatBroadcast& c : CHAT_BROADCASTS)
            BroadcastLine(c);
        std::vector<std::u16string> shown;
        for (uint32_t slot = 1; slot < GmChatLogItemCount(log); ++slot)
            shown.push_back(LineCoded(log, slot));
        index = 0;
        size_t n = 0;
        // Walks the expected lines and the store side by side. ChatLogGetEntry moves index on with
        // each call, and n counts the live lines in step, skipping the rows that are not stored.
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
        // The store must be at its end after the last expected line, so a rejected row cannot have
        // slipped in behind the others.
        EXPECT_FALSE(ChatLogGetEntry(&index, &channel, &fileTime));
        EXPECT_EQ(shown.size(), n);

        // The next map's game frame makes its chat anew.
        FrameDestroy(log);
        // The new log is filled from the store at creation. It has exactly n lines: the one from
        // before the login was never stored and is gone with the old log.
        log = MakeChatLog();
        ASSERT_EQ(GmChatLogItemCount(log), n);
        std::vector<uint32_t> channels;
        for (const ChatBroadcast& c : CHAT_BROADCASTS) {
            if (c.stored)
                channels.push_back(c.channel);
        }
        for (uint32_t slot = 0; slot < n; ++slot) {
            EXPECT_EQ(LineCoded(log, slot), shown[slot]) << slot;
            // Each item carries its channel as user data, which must survive the way through the
            // store.
            EXPECT_EQ(FrameGetUserData(GmChatLogItem(log, slot)), channels[slot]) << slot;
            EXPECT_NE(FrameSendMsg(GmChatLogItem(log, slot), 71, 0, 0), 0) << "faded " << slot;
        }

        s_stamps = true;
        // The setting is changed first and announced second, because the log asks the setting
        // again while it handles the notice.
        const uint32_t notice[2] = {GM_CHAT_PREF_TIMES, 1};
        FrameBroadcastMsg(GM_CHAT_UI_PREF_FLAG, (uintptr_t)notice, 0);
        for (uint32_t slot = 0; slot < n; ++slot) {
            const std::u16string stamped = LineCoded(log, slot);
            EXPECT_NE(stamped, shown[slot]) << slot;
            EXPECT_NE(stamped.find(u"12:34"), std::u16string::npos) << slot;
            // The stamp changes the beginning of the line. Only the second half of the earlier
            // text is therefore looked for, as it must still be there unchanged.
            EXPECT_NE(stamped.find(shown[slot].substr(shown[slot].size() / 2)), std::u16string::npos) << slot;
        }
        FrameDestroy(log);
        // The root's end closes the log: the store is empty.
        FrameDestroy(root);
        root = 0;
        index = 0;
        // The root closes the chat's log when it ends, so no line is left for a later root.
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

// Runs as a context's create handler in a child process and ends it with its own codes: 0 for the
// expected course, 1 for a wrong one and 3 when the interface did not start. A line is added while
// the interface runs, and its presence is taken before and after the stop.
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
    // Asked after UiShutdown on purpose: the store has to answer that it is empty even when the
    // chat is no longer running.
    const bool after = ChatHoldsALine();
    fprintf(stderr, "chat during %d after %d\n", during, after);
    fflush(stderr);
    // The device is the event system's until the context ends, which this
    // child does not wait for.
    std::_Exit(during && !after ? 0 : 1);
}

// The context and archive are set up inside the child. Exit code 2 would mean that the create
// handler never ran.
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

// Takes the state of the effects at three moments: before the start, while the interface runs and
// after its stop. Only the middle one may follow the flag; the other two must be off in either
// case.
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
    // The flag travels in the start record, so it is set before UiInitialize reads that record.
    record.prefFlag44 = s_postProcessFlag;
    const bool before = PostProcIsEnabled();
    if (UiInitialize(nullptr, &record) != 1)
        std::_Exit(3);
    const bool during = PostProcIsEnabled();
    UiShutdown();
    const bool after = PostProcIsEnabled();
    fprintf(stderr, "post-processing before %d during %d after %d\n", before, during, after);
    fflush(stderr);
    // _Exit skips destructors and exit handlers, which is why stderr is flushed by hand before it.
    std::_Exit(!before && during == (s_postProcessFlag != 0) && !after ? 0 : 1);
}

TEST(UiStartPostProcessing, TheFlagStartsItWithTheInterfaceAndTheStopEndsIt) {
    for (uint32_t flag : {0u, 1u}) {
        // Set before the fork, so the child inherits the value; the handler itself gets no
        // argument for it.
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
    // What the record holds and the calls it must lead to, as one text. Comparing the whole text
    // checks the order of the calls as well as their values.
    uint32_t reflections, terrain, shadows;
    const char* want;
};
// In the calls, map preference 1 is the reflections, 2 the terrain and 3 the switch for the level
// of detail. The second row shows that the ranges differ: 4 is no option for the reflections and
// becomes 2, while terrain 4 and shadows 4 pass. In the third row all three fall back, to 2, 3 and
// 2.
const StartPrefCase START_PREF_CASES[] = {
    {3, 1, 2, "map 1 3;map 2 1;map 3 1;apply;fov 60;rotation 150;shadow 2;"},
    {4, 4, 4, "map 1 2;map 2 4;map 3 1;apply;fov 60;rotation 150;shadow 4;"},
    {7, 0xFFFFFFFF, 9, "map 1 2;map 2 3;map 3 1;apply;fov 60;rotation 150;shadow 2;"},
};
const StartPrefCase* s_startPrefCase;

// Runs one row in a child. The services write each call into one string, and the result is
// compared after the stop so that the end of the impostors is part of it.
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
    // 150 is stored as a percentage: the camera gets 1.5, and the recorder below multiplies it by
    // 100 again.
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
    // The added half rounds to the nearest whole number; 1.5 times 100 might otherwise land just
    // below 150 and be cut to 149.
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
    // Read while the device is there. The impostors get the same capability as an argument, so the
    // wanted text works on devices with and without render targets.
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
        // The child sees the row through this pointer, which has to be set before the fork.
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

// The options window.

// Keeps the broadcasts the options window sends.
std::vector<uintptr_t> s_customizeShown, s_filterLevels;

// Listens below the root for two broadcasts of the options window. They carry their value
// differently: one in the first word itself, the other behind a pointer in it, which is read
// before the handler returns.
int32_t OptionsListenerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterMsg(hdr->frameId, UI_MSG_OPTIONS_CUSTOMIZE_SHOWN);
        FrameRegisterMsg(hdr->frameId, UI_MSG_CHAT_FILTER_CHANGED);
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_OPTIONS_CUSTOMIZE_SHOWN) {
        s_customizeShown.push_back(first);
        return 0;
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_CHAT_FILTER_CHANGED) {
        s_filterLevels.push_back(*reinterpret_cast<const uint32_t*>(first));
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// The territory is a variable read at each question, so a case can change it between two openings
// of the window. Both the installation and the account give the same one.
int32_t s_territory;
const UiTerritoryHost s_territoryHost = {[](uint32_t pref) { return PrefGetValue(pref); }, [] { return s_territory; },
                                         [] { return s_territory; }, [] { return 0u; }};

// What the camera is told, call by call. An empty list means it was told nothing, which a single
// last value could not show.
std::vector<float> s_fov, s_rotation;
const GmViewServices s_cameraServices = [] {
    GmViewServices s = {};
    s.camSetFov = [](float degrees) { s_fov.push_back(degrees); };
    s.camSetRotationSpeed = [](float speed) { s_rotation.push_back(speed); };
    return s;
}();

// The language rules see the scripted territory and state; switches are
// kept, not carried out.
uint32_t s_languageState = 8;
// Records the use and the language of each switch that the rules let through to the text or the
// mission audio.
std::vector<std::pair<uint32_t, uint32_t>> s_languageSwitches;
const UiLanguageHost s_optionsLanguageHost = [] {
    UiLanguageHost h = *UiLanguageHostDefault();
    h.uiState = [] { return s_languageState; };
    h.installTerritory = [] { return s_territory; };
    h.accountTerritory = [] { return s_territory; };
    h.gameMaster = [] { return false; };
    h.storePref = [](uint32_t pref, uint32_t value) { PrefSetValue(pref, value); };
    h.textSetLanguage = [](uint32_t language) { s_languageSwitches.push_back({LANGUAGE_USE_TEXT, language}); };
    h.loginSetLanguage = [](uint32_t) {};
    h.urlSetLanguage = [](uint32_t) {};
    h.missionSetTextLanguage = [](uint32_t) {};
    h.missionSetAudioLanguage = [](uint32_t language) {
        s_languageSwitches.push_back({LANGUAGE_USE_AUDIO, language});
    };
    h.frameSetLanguage = [](uint32_t, uint32_t) {};
    return h;
}();

// Adds the options window to the root's fixture. The cases look frames up again through these
// helpers after each opening, since a closed window takes its pages with it.
class UiOptions : public UiRoot {
protected:
    // Preferences and hosts come before the root, whose children may ask for them while they are
    // created. The listener is then added under the root, and the root gets the full screen so
    // that window positions can be computed.
    void Prepare() {
        PrefSetMappingProc(UiPrefGetDefaults);
        PrefInitialize();
        UiTerritorySetHost(&s_territoryHost);
        UiLanguageSetHost(&s_optionsLanguageHost);
        s_languageState = 8;
        s_languageSwitches.clear();
        GmViewSetServices(&s_cameraServices);
        s_territory = 0;
        MakeRoot();
        FrameCreate(FrameGetChild(0, 0), 0, 40, OptionsListenerProc, nullptr, nullptr);
        // The world's form would spread the root over the screen.
        const Coord2f origin = {0, 0}, screen = {1024, 768};
        FrameSetPosition(root, &origin, &screen);
        FrameLayoutRun();
    }
    FrameId Options() { return FrameGetChild(root, UI_ROOT_CHILD_OPTIONS); }
    FrameId Pages() { return FrameGetChild(Options(), UI_OPTIONS_CHILD_PAGES); }
    // A page is a scrolling view whose content is the first item of a frame list inside it. A page
    // that was not created gives 0 and not a lookup in a missing view.
    FrameId PageContent(int32_t page) {
        FrameId view = CtlPageGetPageFrame(Pages(), page);
        return view ? CtlFrameListGetItemFrameId(CtlViewGetPage(view), 0) : 0;
    }
    FrameId General() { return PageContent(UI_OPTIONS_PAGE_GENERAL); }
    FrameId Sound() { return PageContent(UI_OPTIONS_PAGE_SOUND); }
    static bool Checked(FrameId box) {
        uintptr_t checked = 0;
        FrameSendMsg(box, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
        return checked != 0;
    }
    // The broadcast toggles, so it is sent only while the window is closed; sent to an open window
    // it would close it.
    void Open(uint32_t state) {
        ScriptScreen(state);
        if (!Options())
            FrameBroadcastMsg(UI_MSG_OPTIONS_TOGGLE, 0, 0);
    }
    void Close() {
        if (Options())
            FrameDestroy(Options());
    }
    void PressKey(uint32_t key) {
        FrameKeyMsg msg = {key, 0, 0};
        FrameMsgDispatch(FrameFromId(root), FRAME_MSG_KEY_DOWN, (uintptr_t)&msg, 0);
    }
    // Builds the notice a control sends its parent, with the child's real code, and delivers it to
    // the parent alone. The control's own state does not change by it, so cases that depend on
    // that state set it first.
    static void Notify(FrameId parent, FrameId child, uint32_t notifyId, uint32_t data) {
        FrameNotifyRec n = {child, FrameGetCode(child), notifyId, data, 0, 0};
        FrameMsgDispatch(FrameFromId(parent), FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&n, 0);
    }
};

TEST_F(UiOptions, TheOptionsKeysToggleTheWindowOutsideLoading) {
    Run([this] {
        Prepare();
        const struct {
            uint32_t state, key;
            bool opens;
        } cases[] = {
            {UI_STATE_LOGIN, UI_KEY_OPTIONS, true},
            {UI_STATE_CHAR_SELECT, UI_KEY_OPTIONS, true},
            {UI_STATE_CHAR_SELECT, UI_KEY_OPTIONS_IN_GAME, false},  // the second key only in game
            {UI_STATE_IN_GAME, UI_KEY_OPTIONS, true},
            {UI_STATE_IN_GAME, UI_KEY_OPTIONS_IN_GAME, true},
            {UI_STATE_IN_GAME_LEAVING, UI_KEY_OPTIONS_IN_GAME, true},
            {UI_STATE_LOADING, UI_KEY_OPTIONS, false},
        };
        for (const auto& c : cases) {
            ScriptScreen(c.state);
            PressKey(c.key);
            ASSERT_EQ(Options() != 0, c.opens) << c.state << " " << c.key;
            if (!c.opens)
                continue;
            EXPECT_TRUE(FrameHasClass(Options(), UiCtlDlgProc)) << c.state;
            const bool inGame = c.state == UI_STATE_IN_GAME || c.state == UI_STATE_IN_GAME_LEAVING;
            // The style bit marks a window opened outside a game; the state is looked at when the
            // window is created.
            EXPECT_EQ((FrameGetStyles(FrameFromId(Options())) & UI_OPTIONS_STYLE_OUT_OF_GAME) != 0, !inGame)
                << c.state;
            PressKey(c.key);
            EXPECT_FALSE(Options()) << "the same key closes it: " << c.state;
        }
        // The broadcast asks the same; loading closes the window.
        ScriptScreen(UI_STATE_CHAR_SELECT);
        FrameBroadcastMsg(UI_MSG_OPTIONS_TOGGLE, 0, 0);
        EXPECT_TRUE(Options());
        FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, 0, 0);
        EXPECT_FALSE(Options());
    });
}

TEST_F(UiOptions, TheChosenPageIsRememberedAndTheCustomizePageAnnounced) {
    Run([this] {
        Prepare();
        // Each round opens a new window and must start on the general page, as nothing was chosen
        // yet. The enabled pages differ only in the two that need a game.
        for (uint32_t state : {UI_STATE_CHAR_SELECT, UI_STATE_IN_GAME}) {
            Open(state);
            ASSERT_TRUE(Pages()) << state;
            // Only pages that are there can be chosen: general, graphics and
            // sound, and in game the keys and customize pages.
            for (int32_t p = 0; p < UI_OPTIONS_PAGES; ++p)
                EXPECT_EQ(CtlPageIsPageEnabled(Pages(), p) != 0,
                          p == UI_OPTIONS_PAGE_GENERAL || p == UI_OPTIONS_PAGE_GRAPHICS ||
                              p == UI_OPTIONS_PAGE_SOUND ||
                              ((p == UI_OPTIONS_PAGE_KEYS || p == UI_OPTIONS_PAGE_CUSTOMIZE) &&
                               state == UI_STATE_IN_GAME))
                    << state << " " << p;
            EXPECT_EQ(CtlPageGetCurrent(Pages()), UI_OPTIONS_PAGE_GENERAL) << state;
            EXPECT_TRUE(General()) << state;
            Close();
        }
        Open(UI_STATE_IN_GAME);
        // Cleared after the opening, which may itself announce the page it starts with.
        s_customizeShown.clear();
        const struct {
            int32_t page;
            uintptr_t shown;
        } choices[] = {{UI_OPTIONS_PAGE_CUSTOMIZE, 1}, {UI_OPTIONS_PAGE_SOUND, 0}};
        for (const auto& c : choices) {
            Notify(Options(), Pages(), CTL_PAGE_NOTIFY_CHOSEN, (uint32_t)c.page);
            EXPECT_EQ(UiOptionsGetRememberedPage(), c.page);
            ASSERT_FALSE(s_customizeShown.empty());
            EXPECT_EQ(s_customizeShown.back(), c.shown) << c.page;
        }
        Close();
        // Opened on the customize page, the player's choice is not kept.
        FrameCreate(root, UI_OPTIONS_STYLE_CUSTOMIZE, UI_ROOT_CHILD_OPTIONS, UiOptionsProc, nullptr, u"Options");
        Notify(Options(), Pages(), CTL_PAGE_NOTIFY_CHOSEN, UI_OPTIONS_PAGE_GRAPHICS);
        EXPECT_EQ(UiOptionsGetRememberedPage(), UI_OPTIONS_PAGE_SOUND);
        Close();
        // Opened again, the window shows the remembered page...
        Open(UI_STATE_CHAR_SELECT);
        EXPECT_EQ(CtlPageGetCurrent(Pages()), UI_OPTIONS_PAGE_SOUND);
        // ... unless its tab is disabled.
        Notify(Options(), Pages(), CTL_PAGE_NOTIFY_CHOSEN, UI_OPTIONS_PAGE_KEYS);
        Close();
        Open(UI_STATE_CHAR_SELECT);
        EXPECT_EQ(CtlPageGetCurrent(Pages()), UI_OPTIONS_PAGE_GENERAL);
    });
}

TEST_F(UiOptions, TheWindowKeepsItsPlaceApartInAndOutOfGame) {
    Run([this] {
        Prepare();
        const struct {
            uint32_t state, pref, other;
        } cases[] = {{UI_STATE_CHAR_SELECT, UI_PREF_WINDOW_OPTIONS_OUT_OF_GAME, UI_PREF_WINDOW_OPTIONS},
                     {UI_STATE_IN_GAME, UI_PREF_WINDOW_OPTIONS, UI_PREF_WINDOW_OPTIONS_OUT_OF_GAME}};
        for (const auto& c : cases) {
            PrefResetWindow(c.pref);
            PrefResetWindow(c.other);
            // A copy of the other record is taken before the window opens and compared byte for
            // byte after the move, so that not even a flag of it may change.
            PrefWindow before = {};
            PrefGetWindow(c.other, &before);
            Open(c.state);
            const Coord2f at = {100, 50}, size = {500, 400};
            FrameSetPosition(Options(), &at, &size);
            FrameLayoutRun();
            // The place is stored when a move ends, not while the frame is being positioned, so
            // the message is sent by hand after the layout has run.
            FrameMsgDispatch(FrameFromId(Options()), FRAME_MSG_MOVE_END, 0, 0);
            PrefWindow stored = {};
            PrefGetWindow(c.pref, &stored);
            EXPECT_EQ(stored.flags, PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP) << c.state;
            EXPECT_EQ(stored.left, 100.0f) << c.state;
            // The record holds edges and not a size: 100 + 500 = 600.
            EXPECT_EQ(stored.right, 600.0f) << c.state;
            PrefWindow after = {};
            PrefGetWindow(c.other, &after);
            EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0) << "the other place is kept: " << c.state;
            Close();
            // Open again, it is where the player left it.
            Open(c.state);
            FrameLayoutRun();
            Coord2f reAt = {}, reSize = {};
            FrameGetLayout(Options(), &reAt, &reSize, nullptr, nullptr);
            EXPECT_EQ(reAt.x, at.x) << c.state;
            EXPECT_EQ(reAt.y, at.y) << c.state;
            EXPECT_EQ(reSize.x, size.x) << c.state;
            EXPECT_EQ(reSize.y, size.y) << c.state;
            // Positions count from the lower left: the heading tops the pages.
            Coord2f headerAt = {}, pagesAt = {}, pagesSize = {};
            FrameGetLayout(FrameGetChild(Options(), UI_OPTIONS_CHILD_HEADER), &headerAt, nullptr, nullptr, nullptr);
            FrameGetLayout(Pages(), &pagesAt, &pagesSize, nullptr, nullptr);
            EXPECT_GT(pagesSize.y, 0.0f) << c.state;
            // Both positions are lower edges counted upwards, so the heading must start at or
            // above the pages' upper edge, which is their y plus their height.
            EXPECT_GE(headerAt.y, pagesAt.y + pagesSize.y) << c.state;
            Close();
        }
    });
}

TEST_F(UiOptions, OnlyALeftAndTopAnchoredRecordPlacesTheWindow) {
    Run([this] {
        Prepare();
        const struct {
            uint32_t flags;
            bool applied;
        } cases[] = {{12, true}, {13, true}, {0, false}, {4, false}, {14, false}, {28, false}};
        for (const auto& c : cases) {
            // 400 x 300 at (10, 68) from the lower left of a 1024 x 768 root.
            const PrefWindow record = {c.flags, 10, 700, 410, 400};
            PrefSetWindow(UI_PREF_WINDOW_OPTIONS, &record);
            PrefWindow stored = {};
            PrefGetWindow(UI_PREF_WINDOW_OPTIONS, &stored);
            // The store must keep even the odd flags unchanged. Otherwise the record would be
            // refused there, and the window's own check would not be reached.
            ASSERT_EQ(stored.flags, c.flags);
            Open(UI_STATE_IN_GAME);
            FrameLayoutRun();
            Coord2f at = {}, size = {};
            FrameGetLayout(Options(), &at, &size, nullptr, nullptr);
            if (c.applied) {
                EXPECT_EQ(at.x, 10.0f) << c.flags;
                EXPECT_EQ(at.y, 68.0f) << c.flags;
                EXPECT_EQ(size.x, 400.0f) << c.flags;
                EXPECT_EQ(size.y, 300.0f) << c.flags;
            } else {
                // Centred at its usual size.
                EXPECT_EQ(at.x, (1024.0f - 640.0f) / 2) << c.flags;
                EXPECT_EQ(size.x, 640.0f) << c.flags;
            }
            Close();
        }
    });
}

TEST_F(UiOptions, TheGeneralPagesBoxesEditTheirFlags) {
    Run([this] {
        Prepare();
        // The ratings box with code 9 exists only for territory 1.
        s_territory = 1;
        const struct {
            int32_t child;
            const char16_t* name;
            uint32_t flag;
            // An inverted box says the opposite of its flag, for example disabling something the
            // flag enables; checked then means that the flag is 0.
            bool inverted;
        } boxes[] = {
            {5, u"CheckCompassLock", 92, false},
            {6, u"CheckMouseDisableAction", 21, true},
            {7, u"CheckMouseDisableWalk", 23, true},
            {8, u"CheckMouseInvertVertical", 22, false},
            {9, u"CheckShowKoreanRatings", 18, false},
            {10, u"CheckSkillDescriptionUseConciseText", 50, false},
            {11, u"CheckIgnoreNonFriendWhispers", 85, false},
            {12, u"CheckChatTimestamps", 86, false},
            {13, u"CheckSkillEffectDisableTip", 51, false},
            {14, u"CheckSkillHotkeyDisableTip", 52, false},
            {15, u"CheckInventoryCollapseBags", 87, false},
            {16, u"CheckInventoryShowRarity", 88, false},
            {17, u"CheckNameplatesShowOther", 89, false},
            {18, u"CheckNameplatesShowTargets", 90, false},
            {19, u"CheckTargetEnableAutoForCombat", 57, false},
            {20, u"CheckTargetEnableAutoForNonCombat", 58, false},
            {21, u"CheckTargetHighlight", 59, false},
            {22, u"CheckTargetTagDistanceFadeEnable", 60, true},
            {23, u"CheckWalkDoubleTap", 66, false},
            {24, u"CheckWindowDisableClose", 69, false},
            {25, u"CheckFloaterSkillShowText", 17, false},
        };
        // Both stored values are tried, since a box that ignores its flag would look right for one
        // of them.
        for (uint32_t stored : {0u, 1u}) {
            for (const auto& b : boxes)
                PrefSetFlag(b.flag, stored);
            Open(UI_STATE_IN_GAME);
            const FrameId page = General();
            ASSERT_TRUE(page);
            for (const auto& b : boxes) {
                const FrameId box = FrameGetChild(page, b.child);
                ASSERT_TRUE(box) << b.child;
                EXPECT_EQ(FrameFindChildByName(FrameFromId(page), b.name), FrameFromId(box)) << b.child;
                // 2 is neither answer, so a box that does not reply is noticed.
                uintptr_t checked = 2;
                FrameSendMsg(box, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
                // Checked is the stored flag, turned round for an inverted box: flag 1 gives 1 for
                // a plain box and 0 for an inverted one.
                EXPECT_EQ(checked, (uintptr_t)((stored != 0) != b.inverted)) << b.child << " flag " << stored;
                Notify(page, box, CTL_BTN_NOTIFY_CHECKED, 0);
                EXPECT_EQ(PrefGetFlag(b.flag), b.inverted ? 0u : 1u) << b.child;
                Notify(page, box, CTL_BTN_NOTIFY_UNCHECKED, 0);
                EXPECT_EQ(PrefGetFlag(b.flag), b.inverted ? 1u : 0u) << b.child;
            }
            Close();
        }
    });
}

TEST_F(UiOptions, TheAccountsTerritoryShapesTheGeneralPage) {
    Run([this] {
        Prepare();
        const struct {
            int32_t territory;
            bool ratings, filter;
        } cases[] = {{0, false, true}, {1, true, true}, {2, false, true}, {5, false, false}, {6, false, false}};
        for (const auto& c : cases) {
            s_territory = c.territory;
            Open(UI_STATE_IN_GAME);
            const FrameId page = General();
            ASSERT_TRUE(page);
            EXPECT_EQ(FrameGetChild(page, UI_OPTGEN_CHILD_RATINGS) != 0, c.ratings) << c.territory;
            const FrameId filter = FrameGetChild(page, UI_OPTGEN_CHILD_FILTER_LIST);
            ASSERT_TRUE(filter);
            EXPECT_EQ(FrameIsEnabled(filter) != 0, c.filter) << c.territory;
            Close();
        }
    });
}

TEST_F(UiOptions, TheGeneralPagesListsAndSlidersStoreTheirValues) {
    Run([this] {
        Prepare();
        PrefSetValue(UI_PREF_VALUE_CLOCK_MODE, 2);
        // The stored values are set before the page is opened, because its lists and sliders take
        // their positions when they are created.
        PrefSetChatFilter(1);
        PrefSetValue(UI_PREF_VALUE_CAMERA_FOV, 70);
        Open(UI_STATE_IN_GAME);
        const FrameId page = General();
        ASSERT_TRUE(page);
        const FrameId clock = FrameGetChild(page, UI_OPTGEN_CHILD_CLOCK_LIST);
        const FrameId filter = FrameGetChild(page, UI_OPTGEN_CHILD_FILTER_LIST);
        ASSERT_TRUE(clock && filter);
        EXPECT_EQ(CtlDropListGetCount(clock), 3u);
        EXPECT_EQ(CtlDropListGetSelection(clock), 2u);
        EXPECT_EQ(CtlDropListGetSelection(filter), 1u);
        EXPECT_EQ(CtlSliderGetPosition(FrameGetChild(page, UI_OPTGEN_CHILD_FOV_SLIDER)), 70);

        Notify(page, clock, CTL_DROPLIST_NOTIFY_SELECTION, 1);
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_CLOCK_MODE), 1u);
        // Emptied just before the choice, so that exactly one broadcast, carrying the new level,
        // must follow.
        s_filterLevels.clear();
        Notify(page, filter, CTL_DROPLIST_NOTIFY_SELECTION, 2);
        EXPECT_EQ(PrefGetChatFilter(), 2u);
        ASSERT_EQ(s_filterLevels.size(), 1u);
        EXPECT_EQ(s_filterLevels[0], 2u);

        const struct {
            int32_t slider;
            uint32_t sent, pref, stored;
            float fov, rotation;  // what the camera is told; 0: nothing
        } sliders[] = {
            {UI_OPTGEN_CHILD_FLOATER_SLIDER, 55, UI_PREF_VALUE_FLOATER_SCALE, 55, 0, 0},
            {UI_OPTGEN_CHILD_FOV_SLIDER, 80, UI_PREF_VALUE_CAMERA_FOV, 80, 80, 0},
            {UI_OPTGEN_CHILD_FOV_SLIDER, 10, UI_PREF_VALUE_CAMERA_FOV, 50, 50, 0},
            {UI_OPTGEN_CHILD_ROTATE_SLIDER, 150, UI_PREF_VALUE_CAMERA_ROTATION, 150, 0, 1.5f},
            {UI_OPTGEN_CHILD_ROTATE_SLIDER, 400, UI_PREF_VALUE_CAMERA_ROTATION, 175, 0, 1.75f},
        };
        for (const auto& c : sliders) {
            s_fov.clear();
            s_rotation.clear();
            const FrameId slider = FrameGetChild(page, c.slider);
            ASSERT_TRUE(slider) << c.slider;
            Notify(page, slider, CTLSLIDER_NOTIFY_CHANGED, c.sent);
            // While the slider is being dragged the preference must not yet hold the sent value.
            // For rows whose value is limited the comparison is made with 0xFFFFFFFF instead.
            EXPECT_NE(PrefGetValue(c.pref), c.sent == c.stored ? c.sent : 0xFFFFFFFFu) << "only the release stores";
            Notify(page, slider, CTLSLIDER_NOTIFY_RELEASED, c.sent);
            EXPECT_EQ(PrefGetValue(c.pref), c.stored) << c.slider << " " << c.sent;
            // One call with the final value, or none: the camera is told at the release and only
            // by its own two sliders.
            EXPECT_EQ(s_fov, c.fov ? std::vector<float>{c.fov} : std::vector<float>{}) << c.slider;
            EXPECT_EQ(s_rotation, c.rotation ? std::vector<float>{c.rotation} : std::vector<float>{}) << c.slider;
        }
    });
}

TEST_F(UiOptions, TheLanguageListsWaitForTheNativeNamesAndUndoWhatTheRulesRefuse) {
    Run([this] {
        Prepare();
        // FOLLOWS is the item data of the audio entry that follows the text language, a value
        // outside the language numbers. The flag stores the same choice.
        constexpr uint32_t FOLLOWS = 0xFFFF, MATCH_FLAG = 19;
        UiLanguageStartup(2, 4);
        PrefSetFlag(MATCH_FLAG, 0);
        Open(UI_STATE_IN_GAME);
        const FrameId page = General();
        ASSERT_TRUE(page);
        const FrameId text = FrameGetChild(page, UI_OPTGEN_CHILD_LANGUAGE_LIST);
        const FrameId audio = FrameGetChild(page, UI_OPTGEN_CHILD_AUDIO_LIST);
        ASSERT_TRUE(text && audio);
        auto items = [](FrameId list) {
            std::vector<uint32_t> data;
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
                data.push_back(CtlDropListGetItemData(list, i));
            return data;
        };
        // List order is not assumed: an item is found by its data. A value that is missing gives
        // the number of items, which is no valid index.
        auto indexOf = [&](FrameId list, uint32_t data) {
            const std::vector<uint32_t> all = items(list);
            return (uint32_t)(std::find(all.begin(), all.end(), data) - all.begin());
        };
        auto selected = [](FrameId list) { return CtlDropListGetItemData(list, CtlDropListGetSelection(list)); };
        // Hands the page a decoded name as the text system does once it has it; the key says which
        // language it belongs to.
        auto name = [&](uint32_t key, const char16_t* t) {
            FrameTextTagMsg msg = {key, t};
            FrameMsgDispatch(FrameFromId(page), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
        };
        // Disabled until all eleven native names are in; a stray key and an
        // empty name count for nothing.
        name(40, u"x");
        // The names arrive one at a time, with number 5 empty. Key 40 before the loop must not
        // count as one of the eleven, or the lists would open one name early.
        for (uint32_t n = 0; n < 11; ++n) {
            EXPECT_FALSE(FrameIsEnabled(text)) << n;
            EXPECT_FALSE(FrameIsEnabled(audio)) << n;
            name(n, n == 5 ? u"" : u"Name");
        }
        EXPECT_FALSE(FrameIsEnabled(text)) << "one name is empty";
        name(5, u"Nombre");
        EXPECT_TRUE(FrameIsEnabled(text));
        EXPECT_TRUE(FrameIsEnabled(audio));
        std::vector<uint32_t> textItems = items(text), audioItems = items(audio);
        // Sorted before the comparison, since the lists order their entries by name and only their
        // contents matter here. The audio list is the exception for its first entry, which must be
        // the one that follows the text.
        std::sort(textItems.begin(), textItems.end());
        EXPECT_EQ(textItems, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 17}));
        ASSERT_FALSE(audioItems.empty());
        EXPECT_EQ(audioItems[0], FOLLOWS);
        std::sort(audioItems.begin(), audioItems.end());
        EXPECT_EQ(audioItems, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, FOLLOWS}));
        EXPECT_EQ(selected(text), 2u);
        EXPECT_EQ(selected(audio), 4u);

        // Text picks: the audio follows only while the flag is set.
        Notify(page, text, CTL_DROPLIST_NOTIFY_SELECTION, indexOf(text, 3));
        EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 3u);
        EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), 4u);
        // The language's broadcast refills both lists around the new one.
        const FrameLanguageMsg changed = {3, 0};
        FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&changed, 0);
        EXPECT_EQ(items(text).size(), textItems.size());
        EXPECT_EQ(selected(text), 3u);
        EXPECT_EQ(selected(audio), 4u);
        EXPECT_TRUE(FrameIsEnabled(text));
        // With the flag set, choosing text language 0 takes the audio along from 4 to 0.
        PrefSetFlag(MATCH_FLAG, 1);
        Notify(page, text, CTL_DROPLIST_NOTIFY_SELECTION, indexOf(text, 0));
        EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 0u);
        EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), 0u);

        // Audio picks, from the state before each.
        const struct {
            uint32_t textLang, audioLang, flag, picked;
            uint32_t wantAudio, wantFlag;
        } picks[] = {
            {1, 4, 1, FOLLOWS, 4, 1},  // already following: nothing changes
            {1, 4, 0, FOLLOWS, 1, 1},  // follow the text language
            {1, 4, 1, 5, 5, 0},        // a language of its own
            // A text language nobody speaks cannot be followed: the flag
            // stays as it was.
            {6, 0, 0, FOLLOWS, 0, 0},
        };
        for (const auto& p : picks) {
            UiLanguageStartup(p.textLang, p.audioLang);
            PrefSetFlag(MATCH_FLAG, p.flag);
            Notify(page, audio, CTL_DROPLIST_NOTIFY_SELECTION, indexOf(audio, p.picked));
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), p.wantAudio) << p.picked << " " << p.flag;
            EXPECT_EQ(PrefGetFlag(MATCH_FLAG), p.wantFlag) << p.picked << " " << p.flag;
        }
        // ... and the list shows the spoken language, also once refilled.
        EXPECT_EQ(selected(audio), 0u);
        // Text 6 with audio 0 is the state the last row left. Refilling the list must not turn it
        // into the entry that follows the text.
        const FrameLanguageMsg again = {6, 0};
        FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&again, 0);
        EXPECT_EQ(selected(audio), 0u);

        // Refused: the list goes back to the current language, and only the
        // store's reason is explained here.
        const struct {
            uint32_t state;
            int32_t territory;
            uint32_t picked;
            bool dialog;
        } refusals[] = {{6, 0, 6, true}, {8, 5, 3, false}};
        for (const auto& r : refusals) {
            // The dialog of an earlier row would make the next row's check meaningless, so it is
            // removed first.
            if (FrameId old = FrameGetChild(page, 40))
                FrameDestroy(old);
            UiLanguageStartup(2, 2);
            PrefSetFlag(MATCH_FLAG, 0);
            s_languageState = r.state;
            s_territory = r.territory;
            // A real list changes its own selection before it tells the parent. Doing both lets
            // the case see that the page puts the selection back.
            FrameSendMsg(text, CTL_DROPLIST_MSG_SELECT, indexOf(text, r.picked), 0);
            Notify(page, text, CTL_DROPLIST_NOTIFY_SELECTION, indexOf(text, r.picked));
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 2u) << r.picked;
            EXPECT_EQ(selected(text), 2u) << r.picked;
            EXPECT_EQ(FrameGetChild(page, 40) != 0, r.dialog) << r.picked;
        }
        Close();
    });
}

// The sound system's clock for the master volume's fader.
uint32_t s_soundNow = 1000;

TEST_F(UiOptions, TheSoundPagesSlidersSetTheVolumesByTheMillibelLaw) {
    Run([this] {
        Prepare();
        SndSetClock([] { return s_soundNow; });
        // Sound types: 0 background, 1 effects, 2 interface, 3 music, 4 dialog.
        const struct {
            int32_t slider;
            uint32_t type;  // UINT32_MAX: the master scale
            uint32_t pref;
            float before;
        } rows[] = {
            {2, UINT32_MAX, 39, 0.0f}, {4, 3, 27, 0.3f},  {6, 0, 24, 0.5f},
            {8, 1, 26, 0.7f},          {10, 4, 25, 0.9f}, {12, 2, 28, 0.25f},
        };
        PrefSetValue(UI_PREF_VALUE_VOL_MASTER, 60);
        // The sliders take the type volumes from the sound system and the master from its
        // preference. Both are set before the page opens.
        for (const auto& r : rows) {
            if (r.type != UINT32_MAX)
                SndSetVolume(r.type, r.before);
        }
        Open(UI_STATE_CHAR_SELECT);
        const FrameId page = Sound();
        ASSERT_TRUE(page);
        for (const auto& r : rows) {
            const FrameId slider = FrameGetChild(page, r.slider);
            ASSERT_TRUE(slider) << r.slider;
            const int32_t shown = r.type == UINT32_MAX ? 60 : (int32_t)std::lround(r.before * 100.0f);
            EXPECT_EQ(CtlSliderGetPosition(slider), shown) << r.slider;
        }
        // The master scale reaches every type's output level: a 45 % master
        // lowers each by 2000 log10(0.45) mB.
        const float master = 0.45f;
        for (const auto& r : rows) {
            // The master goes to 45 and the types to 35, so that a type which wrongly received the
            // master's value stands out.
            Notify(page, FrameGetChild(page, r.slider), CTLSLIDER_NOTIFY_CHANGED, r.type == UINT32_MAX ? 45 : 35);
            EXPECT_EQ(PrefGetValue(r.pref), r.type == UINT32_MAX ? 45u : 35u) << r.slider;
            if (r.type != UINT32_MAX) {
                EXPECT_NEAR(SndGetVolume(r.type), 0.35f, 0.01f) << r.slider;
            }
        }
        // The master scale is faded. A second later by the sound clock, one update brings it to
        // its end, and the levels can be compared.
        s_soundNow += 1000;
        SndUpdate();
        // Volumes multiply, so their levels in hundredths of a decibel add up: 0.45 is about -694
        // and 0.35 about -912, which makes an output level near -1606. The tolerance of 2 covers
        // rounding to whole units.
        const double masterMb = 2000.0 * std::log10((double)master);
        for (uint32_t type = 0; type < 5; ++type) {
            const double typeMb = 2000.0 * std::log10((double)SndGetVolume(type));
            EXPECT_NEAR(SndGetTypeVolume(type), masterMb + typeMb, 2.0) << type;
        }
        // A value outside the slider's range goes no further than its end.
        Notify(page, FrameGetChild(page, 4), CTLSLIDER_NOTIFY_CHANGED, 250);
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_VOL_MUSIC), 100u);
        EXPECT_FLOAT_EQ(SndGetVolume(3), 1.0f);
        SndSetClock(nullptr);
    });
}

TEST_F(UiOptions, TheSoundPagesBoxesSetTheDeviceOptionsAndTheResetReadsThemBack) {
    Run([this] {
        Prepare();
        // The sound system outlives a page, so its options are brought to their defaults before
        // the page reads them.
        SndResetOptions();
        Open(UI_STATE_IN_GAME);
        const FrameId page = Sound();
        ASSERT_TRUE(page);
        const FrameId focus = FrameGetChild(page, UI_OPTSND_CHILD_FOCUS);
        const FrameId stereo = FrameGetChild(page, UI_OPTSND_CHILD_STEREO);
        const FrameId hardware = FrameGetChild(page, UI_OPTSND_CHILD_HARDWARE_3D);
        const FrameId eax = FrameGetChild(page, UI_OPTSND_CHILD_EAX);
        ASSERT_TRUE(focus && stereo && hardware && eax);
        // The sound system without a device: no hardware 3D, no EAX.
        EXPECT_TRUE(Checked(focus)) << "checked while sound stops in the background";
        EXPECT_FALSE(FrameIsEnabled(hardware));
        EXPECT_FALSE(FrameIsEnabled(eax));

        // Each step names the getter of the option it must change along with the stored flag, so
        // both sides are checked. The focus box works the other way round: unchecked means that
        // sound goes on in the background and both are 1.
        const struct {
            FrameId box;
            uint32_t notice;
            bool (*option)();
            uint32_t flag;
            bool expected;
        } steps[] = {
            {focus, CTL_BTN_NOTIFY_UNCHECKED, SndGetGlobalFocus, 55, true},
            {focus, CTL_BTN_NOTIFY_CHECKED, SndGetGlobalFocus, 55, false},
            {stereo, CTL_BTN_NOTIFY_CHECKED, SndGetOptimizeStereo, 78, true},
            {hardware, CTL_BTN_NOTIFY_CHECKED, SndGetHardware3d, 56, true},
            {eax, CTL_BTN_NOTIFY_CHECKED, SndGetEax, 54, true},
        };
        for (const auto& s : steps) {
            Notify(page, s.box, s.notice, 0);
            EXPECT_EQ(s.option(), s.expected) << FrameGetCode(s.box);
            EXPECT_EQ(PrefGetFlag(s.flag), s.expected ? 1u : 0u) << FrameGetCode(s.box);
        }
        // Without hardware 3D the EAX box is cleared and disabled; the page
        // leaves the stored EAX choice as it was.
        FrameSendMsg(eax, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        Notify(page, hardware, CTL_BTN_NOTIFY_UNCHECKED, 0);
        EXPECT_FALSE(SndGetHardware3d());
        EXPECT_EQ(PrefGetFlag(56), 0u);
        EXPECT_FALSE(Checked(eax));
        EXPECT_FALSE(FrameIsEnabled(eax));
        EXPECT_EQ(PrefGetFlag(54), 1u);

        Notify(page, FrameGetChild(page, UI_OPTSND_CHILD_QUALITY), CTLSLIDER_NOTIFY_CHANGED, 4);
        EXPECT_EQ(SndGetQuality(), 4);
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_SOUND_QUALITY), 4u);
        // The master and the music are moved to 30, away from the defaults, so that the reset has
        // something to change.
        Notify(page, FrameGetChild(page, 2), CTLSLIDER_NOTIFY_CHANGED, 30);
        Notify(page, FrameGetChild(page, 4), CTLSLIDER_NOTIFY_CHANGED, 30);

        // The reset: the sound system's defaults, read back into the store.
        Notify(page, FrameGetChild(page, UI_OPTSND_CHILD_RESET), CTL_BTN_NOTIFY_CLICKED, 0);
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_VOL_MASTER), 100u);
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_VOL_MUSIC), (uint32_t)std::lround(SndGetVolume(3) * 100.0f));
        EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_SOUND_QUALITY), (uint32_t)SndGetQuality());
        for (uint32_t flag : {54u, 55u, 56u, 78u})
            EXPECT_EQ(PrefGetFlag(flag), 0u) << flag;
        EXPECT_EQ(CtlSliderGetPosition(FrameGetChild(page, 2)), 100);
        EXPECT_EQ(CtlSliderGetPosition(FrameGetChild(page, 4)), (int32_t)std::lround(SndGetVolume(3) * 100.0f));
        EXPECT_FALSE(Checked(stereo));
        EXPECT_TRUE(Checked(focus));
    });
}

// The status the page is to see, set before each opening.
int32_t s_pluginStatus;

TEST_F(UiOptions, TheMusicPluginsStatusShowsItsIconAndTipOnlyWhileInstalled) {
    Run([this] {
        Prepare();
        UiArtistryStatusSetSource([] { return s_pluginStatus; });
        const struct {
            int32_t status, image;  // -1: no icon
            uint32_t tip;
        } cases[] = {{0, -1, 0}, {1, 1, 481}, {2, 3, 482}, {3, 0, 483}, {4, -1, 0}, {-1, -1, 0}};
        for (const auto& c : cases) {
            s_pluginStatus = c.status;
            Open(UI_STATE_IN_GAME);
            Notify(Options(), Pages(), CTL_PAGE_NOTIFY_CHOSEN, UI_OPTIONS_PAGE_SOUND);
            const FrameId icon = FrameGetChild(Sound(), UI_OPTSND_CHILD_ARTISTRY);
            ASSERT_TRUE(icon) << c.status;
            EXPECT_EQ(FrameFindChildByName(FrameFromId(Sound()), u"ArtistryStatus"), FrameFromId(icon));
            const FrameId image = FrameGetChild(icon, 0);
            EXPECT_EQ(image != 0, c.image >= 0) << c.status;
            if (image) {
                // The image is queried only when it exists; the line before has already compared
                // its presence with the expected one.
                CtlImageListImage shown = {};
                CtlImageListGetImage(image, &shown);
                EXPECT_EQ(shown.index, c.image) << c.status;
            }
            EXPECT_EQ(FrameHasTip(icon) != 0, c.tip != 0) << c.status;
            Close();
        }
        UiArtistryStatusSetSource(nullptr);
    });
}

// The graphics page.

TEST(UiOptGraphicsModes, FullScreenEntriesAreTrueColourModesAboveTheSmallestScreenBySizeWithTheirRates) {
    const struct {
        const char* name;
        std::vector<UiDisplayMode> modes;
        // Full-screen entries: width, height, rates.
        std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>>> want;
    } cases[] = {
        {"one size reported thrice keeps its rates sorted, repeats too",
         {{1024, 768, 32, 60}, {1024, 768, 32, 75}, {1024, 768, 32, 60}},
         {{{1024, 768}, {60, 60, 75}}}},
        {"16 colour bits and 800 x 600 are left out",
         {{1024, 768, 16, 60}, {800, 600, 32, 60}, {640, 480, 32, 60}, {1024, 600, 32, 60}},
         {}},
        {"by width, then height",
         {{1280, 1024, 32, 60}, {1024, 768, 24, 85}, {1280, 960, 32, 60}, {1600, 900, 32, 50}},
         {{{1024, 768}, {85}}, {{1280, 960}, {60}}, {{1280, 1024}, {60}}, {{1600, 900}, {50}}}},
    };
    for (const auto& c : cases) {
        std::vector<UiResolution> entries;
        std::vector<uint32_t> rates;
        UiOptGraphicsListResolutions(c.modes.data(), (uint32_t)c.modes.size(), &entries, &rates);
        // Three window entries stand before the full-screen ones, whatever the adapter reports, so
        // the list is never empty.
        ASSERT_EQ(entries.size(), 3 + c.want.size()) << c.name;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].mode, (uint32_t)GR_MODE_WINDOWED) << c.name;
            EXPECT_EQ(entries[i].choice, i) << c.name;
            // A window has no rate of its own. It still gets one entry, 0, so that reading its
            // first rate is valid.
            ASSERT_EQ(entries[i].refreshCount, 1u) << c.name;
            EXPECT_EQ(rates[entries[i].refreshFirst], 0u) << c.name;
        }
        for (size_t i = 0; i < c.want.size(); ++i) {
            const UiResolution& e = entries[3 + i];
            EXPECT_EQ(e.mode, (uint32_t)GR_MODE_FULLSCREEN) << c.name;
            EXPECT_EQ(std::make_pair(e.width, e.height), c.want[i].first) << c.name;
            ASSERT_LE(e.refreshFirst + e.refreshCount, rates.size()) << c.name;
            EXPECT_EQ(std::vector<uint32_t>(rates.begin() + e.refreshFirst,
                                            rates.begin() + e.refreshFirst + e.refreshCount),
                      c.want[i].second)
                << c.name;
        }
    }
}

// The map's preferences and the shadow quality as the page sets them.
uint32_t s_mapPrefs[4];
uint32_t s_shadowQuality;
// Counts how often the changes are applied, since applying is a separate step after setting.
uint32_t s_mapApplies;
const UiStartServices s_graphicsServices = [] {
    UiStartServices s = {};
    s.mapPrefSet = [](uint32_t pref, uint32_t value) { s_mapPrefs[pref & 3] = value; };
    s.mapPrefGet = [](uint32_t pref) { return s_mapPrefs[pref & 3]; };
    s.mapApplyPrefs = [] { ++s_mapApplies; };
    s.agentShadowSet = [](uint32_t quality) { s_shadowQuality = quality; };
    s.agentShadowGet = [] { return s_shadowQuality; };
    return s;
}();

// Puts the map and shadow settings behind variables the cases can both set and read.
// PrepareGraphics gives them known values, as the statics are not reset by the root's fixture.
class UiOptGraphics : public UiOptions {
protected:
    void PrepareGraphics() {
        Prepare();
        UiSetStartServices(&s_graphicsServices);
        s_mapPrefs[UI_MAP_PREF_REFLECTIONS] = 1;
        s_mapPrefs[UI_MAP_PREF_TEX_QUALITY] = 2;
        s_mapPrefs[UI_MAP_PREF_NO_LOD] = 0;
        s_shadowQuality = 2;
        PrefSetFlag(44, 0);
    }
    FrameId Graphics() { return PageContent(UI_OPTIONS_PAGE_GRAPHICS); }
    FrameId Advanced() { return FrameGetChild(Graphics(), UI_OPTGR_CHILD_ADVANCED); }
    // A null device stands for the current one, which Begin has set.
    uint32_t Metric(uint32_t mode, uint32_t metric) { return GrDeviceGetModeMetric(nullptr, mode, metric); }
};

TEST_F(UiOptGraphics, ThePresetsSetEveryQualitySettingAndTheSliderShowsThem) {
    Run([this] {
        PrepareGraphics();
        const struct {
            int32_t q;
            uint32_t terrain, reflections, shader, filtering, shadows, texture, postProcess;
        } presets[] = {
            {0, 1, 0, 1, 0, 1, 1, 0},
            {1, 2, 1, 2, 0, 2, 0, 0},
            {2, 3, 2, 3, 0, 3, 0, 1},
            {3, 3, 3, 3, 1, 4, 0, 1},
        };
        for (const auto& p : presets) {
            s_mapApplies = 0;
            UiOptGraphicsApplyPreset(p.q);
            EXPECT_EQ(s_mapPrefs[UI_MAP_PREF_TEX_QUALITY], p.terrain) << p.q;
            EXPECT_EQ(PrefGetEnum(5), (int32_t)p.terrain) << p.q;
            EXPECT_EQ(s_mapPrefs[UI_MAP_PREF_REFLECTIONS], p.reflections) << p.q;
            EXPECT_EQ(PrefGetEnum(2), (int32_t)p.reflections) << p.q;
            EXPECT_EQ(s_shadowQuality, p.shadows) << p.q;
            EXPECT_EQ(PrefGetEnum(4), (int32_t)p.shadows) << p.q;
            EXPECT_EQ(PrefGetEnum(3), (int32_t)p.shader) << p.q;
            EXPECT_EQ(PrefGetFlag(82), p.filtering) << p.q;
            EXPECT_EQ(PrefGetValue(23), p.filtering) << p.q;
            EXPECT_EQ(PrefGetValue(22), p.texture) << p.q;
            EXPECT_EQ(PrefGetFlag(44), p.postProcess) << p.q;
            // A preset goes to both modes and not only to the one in use, so that a later switch
            // of the mode does not bring the old quality back.
            for (uint32_t mode : {(uint32_t)GR_MODE_WINDOWED, (uint32_t)GR_MODE_FULLSCREEN}) {
                EXPECT_EQ(Metric(mode, GR_METRIC_SHADER_QUALITY), p.shader) << p.q << " mode " << mode;
                EXPECT_EQ(Metric(mode, UI_METRIC_TEX_FILTER), p.filtering) << p.q << " mode " << mode;
                EXPECT_EQ(Metric(mode, UI_METRIC_TEXTURE_DETAIL), p.texture) << p.q << " mode " << mode;
            }
            // All settings are made first and applied once; applying after each one would rebuild
            // the map several times.
            EXPECT_EQ(s_mapApplies, 1u) << p.q;
            // The position is worked out from the settings, not remembered, so each preset must
            // lead back to its own number.
            EXPECT_EQ(UiOptGraphicsQualityPosition(), p.q) << "the slider reads the preset back";
        }

        // Stored terrain qualities no list offers count as the default; the
        // top position needs reflections 3 with shadows 4, whatever the
        // terrain.
        PrefGraphicsDefaults defaults = {};
        PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_DEVICE, &defaults);
        // The terrain counts from 1 and the slider from 0.
        const int32_t byDefault = (int32_t)defaults.terrain - 1;
        const struct {
            uint32_t terrain, reflections, shadows, postProcess;
            int32_t position;
        } positions[] = {
            {1, 0, 1, 0, 0}, {2, 0, 1, 0, 1}, {3, 0, 1, 0, 2}, {1, 0, 1, 1, 2},
            {0, 0, 1, 0, byDefault}, {4, 0, 1, 0, byDefault}, {0xFFFFFFFF, 0, 1, 0, byDefault},
            {1, 3, 4, 0, 3}, {0, 3, 4, 0, 3}, {3, 3, 3, 0, 2},
        };
        for (const auto& c : positions) {
            s_mapPrefs[UI_MAP_PREF_TEX_QUALITY] = c.terrain;
            s_mapPrefs[UI_MAP_PREF_REFLECTIONS] = c.reflections;
            s_shadowQuality = c.shadows;
            PrefSetFlag(44, c.postProcess);
            EXPECT_EQ(UiOptGraphicsQualityPosition(), c.position) << c.terrain << " " << c.reflections;
        }

        // The page's slider applies the preset and the advanced lists show it.
        s_mapPrefs[UI_MAP_PREF_TEX_QUALITY] = 7;
        Open(UI_STATE_IN_GAME);
        const FrameId page = Graphics();
        ASSERT_TRUE(page);
        const FrameId terrainList = FrameGetChild(Advanced(), UI_OPTADV_CHILD_TERRAIN);
        ASSERT_TRUE(terrainList);
        EXPECT_EQ(CtlDropListGetItemData(terrainList, CtlDropListGetSelection(terrainList)),
                  std::clamp<uint32_t>(defaults.terrain, 1, 3));
        // Reaches the advanced frame through the page: its shadow list has to show the 4 that the
        // preset set, not the value it was created with.
        Notify(page, FrameGetChild(page, UI_OPTGR_CHILD_QUALITY), CTLSLIDER_NOTIFY_CHANGED, 3);
        EXPECT_EQ(s_shadowQuality, 4u);
        const FrameId shadowList = FrameGetChild(Advanced(), UI_OPTADV_CHILD_SHADOWS);
        EXPECT_EQ(CtlDropListGetItemData(shadowList, CtlDropListGetSelection(shadowList)), 4u);
        Close();
    });
}

// 4 is the first number beyond the slider's last position.
TEST_F(UiOptGraphics, APresetOutsideTheSlidersRangeIsFatal) {
    RunDeath(
        [this] {
            PrepareGraphics();
            UiOptGraphicsApplyPreset(4);
        },
        "No valid case for switch variable 'quality'");
}

// Entries 0 to 2 are windows and the rest full-screen modes. The device, the list selection and
// the stored flag 46, which is 1 for a window, are compared after each outcome, since an undo has
// to bring all three back together.
TEST_F(UiOptGraphics, AFullScreenChangeIsUndoneUnlessConfirmedAndAWindowedOneIsKeptAtOnce) {
    Run([this] {
        PrepareGraphics();
        // A stored window choice no entry offers shows as the framed window.
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 7);
        Open(UI_STATE_IN_GAME);
        const FrameId page = Graphics();
        ASSERT_TRUE(page);
        const FrameId list = FrameGetChild(page, UI_OPTGR_CHILD_RESOLUTION);
        // The recording adapter's 640 x 480 and 800 x 600 are too small.
        ASSERT_EQ(CtlDropListGetCount(list), 5u);
        EXPECT_EQ(CtlDropListGetSelection(list), 0u) << "the framed window";
        // A window has no choice of rates, so this list is disabled until a full-screen mode is
        // taken.
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, UI_OPTGR_CHILD_REFRESH)));

        // A windowed choice: no question, kept.
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 2, 0);
        Notify(page, list, CTL_DROPLIST_NOTIFY_SELECTION, 2);
        EXPECT_FALSE(FrameGetChild(page, UI_OPTGR_CHILD_TIMEOUT));
        EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 2u);
        EXPECT_EQ(PrefGetValue(38), 2u);

        const struct {
            const char* name;
            uint32_t answer;  // 0: none, the count-down runs out
            bool kept;
        } cases[] = {{"no answer", 0, false}, {"No", DLG_MSG_NOTIFY_NO, false}, {"Yes", DLG_MSG_NOTIFY_YES, true}};
        // The case that keeps the mode comes last, because the two before it need a window to
        // return to.
        for (const auto& c : cases) {
            FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 4, 0);  // 1280 x 1024
            Notify(page, list, CTL_DROPLIST_NOTIFY_SELECTION, 4);
            EXPECT_EQ(GrDeviceGetMode(nullptr), (uint32_t)GR_MODE_FULLSCREEN) << c.name;
            EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1280u) << c.name;
            EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, UI_OPTGR_CHILD_REFRESH))) << c.name;
            const FrameId dialog = FrameGetChild(page, UI_OPTGR_CHILD_TIMEOUT);
            ASSERT_TRUE(dialog) << c.name;
            if (c.answer) {
                FrameTimerAdvance(3.0f);
                // The dialog's own buttons: it tells the page and closes.
                const int32_t button = c.answer == DLG_MSG_NOTIFY_YES ? DLG_MSG_BTN_YES : DLG_MSG_BTN_NO;
                ASSERT_TRUE(FrameGetChild(dialog, button)) << c.name;
                // The click goes to the dialog and not to the page, so the dialog's own way of
                // telling the page and closing is covered as well.
                Notify(dialog, FrameGetChild(dialog, button), CTL_BTN_NOTIFY_CLICKED, 0);
                EXPECT_FALSE(FrameIsValid(dialog)) << c.name;
            } else {
                // Renders a quarter second apart: the count still takes a
                // second a step.
                for (int s = 0; s < 14 * 4; ++s)
                    FrameTimerAdvance(0.25f);
                ASSERT_TRUE(FrameGetChild(page, UI_OPTGR_CHILD_TIMEOUT)) << "one second is left";
                for (int s = 0; s < 2 * 4; ++s)
                    FrameTimerAdvance(0.25f);
                EXPECT_FALSE(FrameGetChild(page, UI_OPTGR_CHILD_TIMEOUT)) << c.name;
            }
            EXPECT_EQ(GrDeviceGetMode(nullptr), c.kept ? (uint32_t)GR_MODE_FULLSCREEN : (uint32_t)GR_MODE_WINDOWED)
                << c.name;
            EXPECT_EQ(CtlDropListGetSelection(list), c.kept ? 4u : 2u) << c.name;
            EXPECT_EQ(PrefGetFlag(46), c.kept ? 0u : 1u) << c.name;
        }
        // Confirmed, the full-screen mode is the new undo point: a window
        // again needs no question.
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 0, 0);
        Notify(page, list, CTL_DROPLIST_NOTIFY_SELECTION, 0);
        EXPECT_FALSE(FrameGetChild(page, UI_OPTGR_CHILD_TIMEOUT));
        EXPECT_EQ(GrDeviceGetMode(nullptr), (uint32_t)GR_MODE_WINDOWED);

        // The window closed while the count-down asks: the mode nobody
        // confirmed is undone, and nothing counts on afterwards.
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 4, 0);
        Notify(page, list, CTL_DROPLIST_NOTIFY_SELECTION, 4);
        ASSERT_TRUE(FrameGetChild(page, UI_OPTGR_CHILD_TIMEOUT));
        EXPECT_EQ(GrDeviceGetMode(nullptr), (uint32_t)GR_MODE_FULLSCREEN);
        Close();
        // Closing the window is treated like a refusal: the device is back in the window before
        // anything else happens.
        EXPECT_EQ(GrDeviceGetMode(nullptr), (uint32_t)GR_MODE_WINDOWED);
        EXPECT_EQ(PrefGetFlag(46), 1u);
        // Twenty seconds are longer than the count-down. A timer left behind by the closed window
        // would fire here and change the mode or touch a frame that is gone.
        for (int s = 0; s < 20; ++s)
            FrameTimerAdvance(1.0f);
        EXPECT_EQ(GrDeviceGetMode(nullptr), (uint32_t)GR_MODE_WINDOWED);
    });
}

// A mode the device cannot take is undone at once and explained, not left
// to a count-down (here the device takes nothing, so the undo gives up too).
TEST_F(UiOptGraphics, AModeTheDeviceCannotTakeIsUndoneAtOnceAndExplained) {
    Run([this] {
        PrepareGraphics();
        Open(UI_STATE_IN_GAME);
        const FrameId page = Graphics();
        ASSERT_TRUE(page);
        const FrameId list = FrameGetChild(page, UI_OPTGR_CHILD_RESOLUTION);
        ASSERT_EQ(CtlDropListGetSelection(list), 0u);
        // Makes the recording device refuse its Reset, which is the call a mode change needs.
        D3d9RecFail({"Reset", E_FAIL, 0});
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 4, 0);
        Notify(page, list, CTL_DROPLIST_NOTIFY_SELECTION, 4);
        EXPECT_EQ(GrDeviceGetMode(nullptr), (uint32_t)GR_MODE_WINDOWED);
        EXPECT_EQ(CtlDropListGetSelection(list), 0u);
        EXPECT_EQ(PrefGetFlag(46), 1u);
        EXPECT_TRUE(FrameGetChild(page, UI_OPTGR_CHILD_ERROR)) << "the player is told";
        // There is no count-down for a mode that was never shown; the error dialog takes its
        // place.
        EXPECT_FALSE(FrameGetChild(page, UI_OPTGR_CHILD_TIMEOUT));
    });
}

TEST_F(UiOptGraphics, TheAdvancedFrameAppliesGammaAndTheRecommendedSettings) {
    Run([this] {
        PrepareGraphics();
        Open(UI_STATE_IN_GAME);
        const FrameId advanced = Advanced();
        ASSERT_TRUE(advanced);
        const FrameId gamma = FrameGetChild(advanced, UI_OPTADV_CHILD_GAMMA);
        ASSERT_TRUE(gamma);
        EXPECT_EQ(CtlSliderGetPosition(gamma), 166) << "gamma 1.0";
        const struct {
            int32_t position;
            uint32_t fixed;
        } gammas[] = {{0, 0x8000}, {166, 0xFF7C}, {500, 0x20000}, {1000, 0x38000}};
        for (const auto& g : gammas) {
            // The slider is moved and then its notice is sent, as a drag would do, so that the
            // frame finds both in agreement.
            CtlSliderSetPosition(gamma, g.position);
            Notify(advanced, gamma, CTLSLIDER_NOTIFY_CHANGED, (uint32_t)g.position);
            EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, UI_METRIC_GAMMA), g.fixed) << g.position;
            EXPECT_EQ(Metric(GR_MODE_WINDOWED, UI_METRIC_GAMMA), g.fixed) << g.position;
            EXPECT_EQ(PrefGetValue(8), g.fixed) << g.position;
        }
        const FrameId vsync = FrameGetChild(advanced, UI_OPTADV_CHILD_VSYNC);
        // Sent without checking the box. The frame looks at the box itself and not at the kind of
        // notice, so nothing may change yet.
        Notify(advanced, vsync, CTL_BTN_NOTIFY_CHECKED, 0);
        EXPECT_EQ(Metric(GR_MODE_WINDOWED, UI_METRIC_VSYNC), 0u) << "the box itself was not checked";
        FrameSendMsg(vsync, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        Notify(advanced, vsync, CTL_BTN_NOTIFY_CHECKED, 0);
        EXPECT_EQ(Metric(GR_MODE_WINDOWED, UI_METRIC_VSYNC), 1u);
        EXPECT_EQ(PrefGetFlag(65), 1u);

        const FrameId reflections = FrameGetChild(advanced, UI_OPTADV_CHILD_REFLECTIONS);
        FrameSendMsg(reflections, CTL_DROPLIST_MSG_SELECT, 3, 0);
        Notify(advanced, reflections, CTL_DROPLIST_NOTIFY_SELECTION, 3);
        EXPECT_EQ(s_mapPrefs[UI_MAP_PREF_REFLECTIONS], 3u);
        EXPECT_EQ(PrefGetEnum(2), 3);

        PrefGraphicsDefaults d = {};
        PrefDetectGraphicsDefaults(PREF_GRAPHICS_SOURCE_DEVICE, &d);
        // Switched off and then not announced, so that the recommended settings have to turn it on
        // again.
        FrameSendMsg(vsync, CTL_BTN_MSG_SET_CHECKED, 0, 0);
        Notify(advanced, FrameGetChild(advanced, UI_OPTADV_CHILD_AUTO_DETECT), CTL_BTN_NOTIFY_CLICKED, 0);
        EXPECT_EQ(CtlSliderGetPosition(gamma), 166);
        EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, UI_METRIC_GAMMA), 0xFF7Cu);
        EXPECT_EQ(Metric(GR_MODE_WINDOWED, UI_METRIC_VSYNC), 1u);
        // The recommended values depend on the device, so they are compared with a detection made
        // here and not with fixed numbers.
        EXPECT_EQ(s_shadowQuality, d.shadows);
        EXPECT_EQ(s_mapPrefs[UI_MAP_PREF_REFLECTIONS], d.reflections);
        EXPECT_EQ(s_mapPrefs[UI_MAP_PREF_TEX_QUALITY], d.terrain);
        EXPECT_EQ(Metric(GR_MODE_WINDOWED, UI_METRIC_TEXTURE_DETAIL), d.textureDetail);
        EXPECT_EQ(PrefGetFlag(82), 0u);
        Close();
    });
}

// The key page.

std::vector<std::pair<uint32_t, uint32_t>> s_captured;  // notification, key

// Keeps only the captured keys and swallows the other notices of the field. An unbinding arrives
// as the key 0xFFFFFFFF.
int32_t CaptureParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        // Only captures: the edit beneath also reports its size and keys.
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (n->notifyId == UI_KEY_EDIT_NOTIFY_CAPTURED)
            s_captured.push_back({n->notifyId, n->notifyData});
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// Works the key page as a player does: choose an action, press a key in the capture field, click
// assign. Stored, Remapped and BoundRows then show the three places a binding must reach: the
// preferences, the frame system's table and the list on the page.
class UiOptKeys : public UiOptions {
protected:
    FrameId Keys() { return CtlPageGetPageFrame(Pages(), UI_OPTIONS_PAGE_KEYS); }
    FrameId Child(int32_t code) { return FrameGetChild(Keys(), code); }
    static void KeyDown(FrameId frame, uint32_t key) {
        FrameKeyMsg msg = {key, 0, 0};
        FrameMsgDispatch(FrameFromId(frame), FRAME_MSG_KEY_DOWN, (uintptr_t)&msg, 0);
    }
    // List rows begin at 0 and actions at CONST_KEY_FIRST, so the difference of the two is the
    // row. The row is selected before the notice is sent.
    void ChooseAction(uint32_t action) {
        FrameSendMsg(Child(UI_OPTKEYS_CHILD_ACTIONS), CTL_LIST_MSG_SELECT, action - CONST_KEY_FIRST, 0);
        Notify(Keys(), Child(UI_OPTKEYS_CHILD_ACTIONS), CTL_LIST_NOTIFY_SELECTION, action - CONST_KEY_FIRST);
    }
    void Click(int32_t button) { Notify(Keys(), Child(button), CTL_BTN_NOTIFY_CLICKED, 0); }
    // The order matters: the action is chosen first, then the key is captured, and only then does
    // assign have both.
    void Bind(uint32_t key, uint32_t action) {
        ChooseAction(action);
        KeyDown(Child(UI_OPTKEYS_CHILD_CAPTURE), key);
        Click(UI_OPTKEYS_CHILD_ASSIGN);
    }
    // Reads the key behind each row from the item's user value; the field mask asks for that value
    // alone. The keys are sorted, so the order of the rows does not matter to a comparison.
    std::vector<uint32_t> BoundRows() {
        const FrameId list = Child(UI_OPTKEYS_CHILD_BOUND);
        uintptr_t count = 0;
        FrameSendMsg(list, CTL_LIST_MSG_GET_COUNT, 0, (uintptr_t)&count);
        std::vector<uint32_t> keys;
        for (uintptr_t i = 0; i < count; ++i) {
            CtlListItem item = {};
            item.fieldMask = CtlListItem::FIELD_USER;
            item.index = (int32_t)i;
            FrameSendMsg(list, CTL_LIST_MSG_GET, (uintptr_t)&item, 0);
            keys.push_back(item.userValue);
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    static std::vector<uint32_t> Stored() {
        const uint32_t* keys = PrefGetKeys();
        return std::vector<uint32_t>(keys, keys + KEYS);
    }
    // A copy of the frame system's table from physical key to delivered key, taken anew at each
    // call.
    static std::vector<uint32_t> Remapped() {
        std::vector<uint32_t> table(FRAME_KEYS);
        FrameGetKeyRemapTable(FRAME_KEYS, table.data());
        return table;
    }
};

TEST_F(UiOptKeys, TheCaptureFieldTakesEveryKeyButTheUnbindableOneAndClearsOnTheClearKey) {
    Run([this] {
        Prepare();
        const FrameId parent = FrameCreate(root, 0, 77, CaptureParentProc, nullptr, nullptr);
        const FrameId field = FrameCreate(parent, 0, 3, UiKeyEditProc, nullptr, nullptr);
        ASSERT_TRUE(field);
        const struct {
            uint32_t key;
            std::vector<std::pair<uint32_t, uint32_t>> heard;
        } steps[] = {
            {UI_KEY_UNBINDABLE, {}},
            {UI_KEY_EDIT_CLEAR, {{12, 18}}},          // empty: the clear key is captured
            {UI_KEY_EDIT_CLEAR, {{12, 0xFFFFFFFF}}},  // showing a key: cleared
            {9, {{12, 9}}},                           // empty: tab is captured
            {9, {}},                                  // showing a key: tab keeps its use
            {20, {}},
            {65, {{12, 65}}},
            {UI_KEY_UNBINDABLE, {}},
        };
        for (const auto& s : steps) {
            s_captured.clear();
            KeyDown(field, s.key);
            EXPECT_EQ(s_captured, s.heard) << s.key;
        }
        FrameMsgDispatch(FrameFromId(field), FRAME_MSG_CHAR, 'a', 0);
        // Starts at 1 so that an unanswered question cannot pass for an empty field.
        uint32_t chars = 1;
        FrameSendMsg(field, CTL_EDIT_MSG_GET_TEXT_LENGTH, 0, (uintptr_t)&chars);
        EXPECT_EQ(chars, 0u) << "typing puts nothing in (the name arrives decoded later)";
        FrameDestroy(parent);
    });
}

TEST_F(UiOptKeys, ABindingIsStoredAndRemappedAtOnceAndDefaultsAndUndoComeBack) {
    Run([this] {
        Prepare();
        // Taken before the window opens: undo must lead back to exactly this table.
        const std::vector<uint32_t> opening = Stored();
        Open(UI_STATE_IN_GAME);
        Notify(Options(), Pages(), CTL_PAGE_NOTIFY_CHOSEN, UI_OPTIONS_PAGE_KEYS);
        ASSERT_TRUE(Keys());
        EXPECT_FALSE(FrameIsEnabled(Child(UI_OPTKEYS_CHILD_UNDO)));
        // An action no key has at opening, and two keys bound elsewhere.
        const uint32_t* defaults = ConstKeyGetDefaultBindings();
        uint32_t action = CONST_KEY_FIRST;
        // Looks for the first action that no key has. It stops one short of the end because the
        // action after it is needed too, when the key is moved.
        while (action + 1 < CONST_KEY_TERM && std::find(opening.begin(), opening.end(), action) != opening.end())
            ++action;
        ASSERT_LT(action + 1, CONST_KEY_TERM);
        const uint32_t a = 60, b = 61;
        // The two keys must belong elsewhere by default, or putting the defaults back would not be
        // visible on them.
        ASSERT_NE(defaults[a], action);
        ASSERT_NE(defaults[b], action);
        const uint32_t before = defaults[a];

        Bind(a, action);
        EXPECT_EQ(Stored()[a], action);
        EXPECT_EQ(Remapped()[a], action) << "the frames deliver the action at once";
        EXPECT_EQ(BoundRows(), (std::vector<uint32_t>{a}));
        EXPECT_TRUE(FrameIsEnabled(Child(UI_OPTKEYS_CHILD_UNDO)));
        EXPECT_TRUE(FrameIsEnabled(Child(UI_OPTKEYS_CHILD_DEFAULTS)));
        // An action takes several keys; the key shown cannot be assigned twice.
        Bind(b, action);
        EXPECT_EQ(BoundRows(), (std::vector<uint32_t>{a, b}));
        // The key is shown with the action it already has, so assigning it again would change
        // nothing and the button is disabled.
        KeyDown(Child(UI_OPTKEYS_CHILD_CAPTURE), a);
        EXPECT_FALSE(FrameIsEnabled(Child(UI_OPTKEYS_CHILD_ASSIGN)));
        // A key has one action: binding it elsewhere moves it.
        Bind(a, action + 1);
        EXPECT_EQ(Stored()[a], action + 1);
        ChooseAction(action);
        EXPECT_EQ(BoundRows(), (std::vector<uint32_t>{b}));
        // Remove unbinds the selected row's key.
        FrameSendMsg(Child(UI_OPTKEYS_CHILD_BOUND), CTL_LIST_MSG_SELECT, 0, 0);
        Click(UI_OPTKEYS_CHILD_REMOVE);
        // An unbound key stands for itself: its entry in the table is its own number.
        EXPECT_EQ(Stored()[b], b);
        EXPECT_EQ(Remapped()[b], b);
        EXPECT_TRUE(BoundRows().empty());
        // The unbindable key never binds, even if the assign button is
        // clicked while it shows.
        KeyDown(Child(UI_OPTKEYS_CHILD_CAPTURE), UI_KEY_UNBINDABLE);
        Click(UI_OPTKEYS_CHILD_ASSIGN);
        EXPECT_EQ(Stored()[UI_KEY_UNBINDABLE], opening[UI_KEY_UNBINDABLE]);

        Click(UI_OPTKEYS_CHILD_DEFAULTS);
        // The defaults replace the whole table, not just the entries that were changed here.
        EXPECT_EQ(Stored(), std::vector<uint32_t>(defaults, defaults + KEYS));
        EXPECT_EQ(Stored()[a], before);
        Click(UI_OPTKEYS_CHILD_UNDO);
        EXPECT_EQ(Stored(), opening);
        EXPECT_FALSE(FrameIsEnabled(Child(UI_OPTKEYS_CHILD_UNDO))) << "nothing differs from the opening";
        Close();
    });
}

TEST_F(UiOptKeys, AStoredEntryThatNamesNoActionOpensUnbound) {
    Run([this] {
        Prepare();
        std::vector<uint32_t> keys = Stored();
        // An entry counts as an action from 128 to 297. 127 and 50 lie below, 298 and 0xFFFF
        // above, and each of these keys opens with its own number instead. Key 12 is stored as
        // unbound already and stays so.
        const struct {
            uint32_t key, entry, shown;
        } cases[] = {{5, 50, 5}, {6, 127, 6}, {7, 298, 7}, {8, 0xFFFF, 8}, {10, 128, 128}, {11, 297, 297}, {12, 12, 12}};
        for (const auto& c : cases)
            keys[c.key] = c.entry;
        PrefSetKeys(KEYS, keys.data());
        Open(UI_STATE_IN_GAME);
        Notify(Options(), Pages(), CTL_PAGE_NOTIFY_CHOSEN, UI_OPTIONS_PAGE_KEYS);
        ASSERT_TRUE(Keys());
        for (const auto& c : cases)
            EXPECT_EQ(UiOptKeysGetTable()[c.key], c.shown) << c.key << " stored " << c.entry;
        // The next change stores the cleaned table.
        Bind(60, 200);
        for (const auto& c : cases)
            EXPECT_EQ(Stored()[c.key], c.shown) << c.key;
        Close();
    });
}

// The page created by the options window is the first; the one made directly under the root must
// stop the program.
TEST_F(UiOptKeys, ASecondKeyPageIsFatal) {
    RunDeath(
        [this] {
            Prepare();
            Open(UI_STATE_IN_GAME);
            ASSERT_TRUE(CtlPageGetPageFrame(Pages(), UI_OPTIONS_PAGE_KEYS));
            FrameCreate(root, 0, 78, UiOptKeysProc, nullptr, nullptr);
        },
        "!s_instance\\+\\+");
}

// The customize page over a stand-in game view that answers the window
// table: three windows, the first always shown, the third not made yet.
const int32_t CUSTOMIZE_CODES[] = {11, 12, 13};
const uint8_t CUSTOMIZE_ALWAYS[] = {1, 0, 0};
// Not constant, since one case makes two windows share a preference. The others take the values as
// they are here.
uint32_t s_customizePrefs[] = {3, 4, 7};
constexpr int32_t CUSTOMIZE_HANDLES = 136;
// One request for a handle with all its arguments. The defaulted comparison lets a whole list of
// them be compared at once.
struct HandleCall {
    FrameId parent;
    int32_t handle, window;
    uint32_t pref;
    bool operator==(const HandleCall&) const = default;
};
std::vector<HandleCall> s_handles;
uint32_t s_customizeClosed;

// Answers for the game view. The table it hands out points to the static arrays above, so it stays
// valid after the message is handled. It also counts how often the page says that it has closed.
int32_t CustomizeViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterMsg(hdr->frameId, GM_MSG_CUSTOMIZE_TABLE);
        FrameRegisterMsg(hdr->frameId, UI_MSG_CUSTOMIZE_CLOSED);
    }
    if (hdr->frameId && hdr->msgId == GM_MSG_CUSTOMIZE_TABLE) {
        *reinterpret_cast<GmCustomizeTable*>(first) = {hdr->frameId,     3, CUSTOMIZE_CODES, CUSTOMIZE_ALWAYS,
                                                       s_customizePrefs, CUSTOMIZE_HANDLES};
        return 0;
    }
    if (hdr->frameId && hdr->msgId == UI_MSG_CUSTOMIZE_CLOSED) {
        ++s_customizeClosed;
        // Answering through the second word is safe.
        *reinterpret_cast<uint32_t*>(second) = 1;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// Records the request and still makes a real frame, because the page must be able to find and
// remove it when it closes.
FrameId MakeHandle(FrameId parent, int32_t handle, int32_t window, uint32_t pref) {
    s_handles.push_back({parent, handle, window, pref});
    return FrameCreate(parent, 0, handle, GmPlaceholderProc, nullptr, nullptr);
}

class UiOptCustomize : public UiOptions {
protected:
    FrameId view = 0;
    void PrepareView() {
        Prepare();
        s_handles.clear();
        s_customizeClosed = 0;
        UiOptCustomizeSetHandleMaker(MakeHandle);
        view = FrameCreate(root, 0, 90, CustomizeViewProc, nullptr, nullptr);
        // Only two of the three windows exist; 13 is left out so that the page meets an entry
        // without a frame.
        for (int32_t code : {11, 12})
            FrameCreate(view, 0, code, GmPlaceholderProc, nullptr, nullptr);
        for (uint32_t pref : s_customizePrefs)
            PrefResetWindow(pref);
    }
    FrameId Page() { return CtlPageGetPageFrame(Pages(), UI_OPTIONS_PAGE_CUSTOMIZE); }
    FrameId Child(int32_t code) { return FrameGetChild(Page(), code); }
    FrameId Boxes() { return CtlViewGetPage(Child(UI_OPTCUST_CHILD_LIST)); }
    // Opens the window directly on the customize page, which needs the state of a running game.
    void OpenPage() {
        ScriptScreen(UI_STATE_IN_GAME);
        FrameCreate(root, UI_OPTIONS_STYLE_CUSTOMIZE, UI_ROOT_CHILD_OPTIONS, UiOptionsProc, nullptr, u"Options");
    }
    void Click(int32_t button) { Notify(Page(), Child(button), CTL_BTN_NOTIFY_CLICKED, 0); }
    bool Enabled(int32_t button) { return FrameIsEnabled(Child(button)) != 0; }
};

TEST_F(UiOptCustomize, BoxesShowAndHideTheViewsWindowsAndTheButtonsBringBackTheLayouts) {
    Run([this] {
        PrepareView();
        // The player had moved the second window before opening the page.
        PrefWindow moved = {PREF_WINDOW_VISIBLE | PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_TOP, 5, 6, 105, 106};
        PrefSetWindow(7, &moved);
        OpenPage();
        ASSERT_TRUE(Page());
        EXPECT_EQ(CtlPageGetCurrent(Pages()), UI_OPTIONS_PAGE_CUSTOMIZE);
        // A handle over every window, on the view, from its first code on.
        const std::vector<HandleCall> want = {
            {view, 136, 11, 3}, {view, 137, 12, 4}, {view, 138, 13, 7}};
        EXPECT_EQ(s_handles, want);
        // A box only for a window that is there and not always shown.
        ASSERT_TRUE(Boxes());
        EXPECT_FALSE(FrameGetChild(Boxes(), 3)) << "always shown";
        EXPECT_FALSE(FrameGetChild(Boxes(), 7)) << "not made";
        const FrameId box = FrameGetChild(Boxes(), 4);
        ASSERT_TRUE(box);
        EXPECT_EQ(Checked(box), PrefIsWindowVisible(4));
        EXPECT_TRUE(Enabled(UI_OPTCUST_CHILD_DEFAULTS)) << "one window is off its default";
        EXPECT_FALSE(Enabled(UI_OPTCUST_CHILD_UNDO));

        // The box hides its window at once; the buttons follow.
        const bool shown = PrefIsWindowVisible(4);
        Notify(Boxes(), box, shown ? CTL_BTN_NOTIFY_UNCHECKED : CTL_BTN_NOTIFY_CHECKED, 0);
        EXPECT_EQ(PrefIsWindowVisible(4), !shown);
        EXPECT_TRUE(Enabled(UI_OPTCUST_CHILD_UNDO));
        // A change made elsewhere moves the box.
        PrefSetWindowVisible(4, shown);
        EXPECT_EQ(Checked(box), shown);
        EXPECT_FALSE(Enabled(UI_OPTCUST_CHILD_UNDO)) << "back as it opened";

        // Defaults: every window at its default; undo: as at opening.
        Click(UI_OPTCUST_CHILD_DEFAULTS);
        // Windows without a box return to their defaults too, the moved third one among them.
        for (uint32_t pref : s_customizePrefs)
            EXPECT_TRUE(PrefIsWindowDefault(pref)) << pref;
        EXPECT_FALSE(Enabled(UI_OPTCUST_CHILD_DEFAULTS));
        EXPECT_TRUE(Enabled(UI_OPTCUST_CHILD_UNDO));
        Click(UI_OPTCUST_CHILD_UNDO);
        PrefWindow back = {};
        PrefGetWindow(7, &back);
        // The whole record is compared, edges and flags, since undo must give back the place and
        // not just the visibility.
        EXPECT_EQ(std::memcmp(&back, &moved, sizeof(back)), 0);
        EXPECT_FALSE(Enabled(UI_OPTCUST_CHILD_UNDO));
        EXPECT_TRUE(Enabled(UI_OPTCUST_CHILD_DEFAULTS));

        // Closing takes the handles away and tells the view.
        Close();
        // The handles are children of the view and not of the page, so they do not vanish with it;
        // the page has to remove them itself.
        for (int32_t code = 136; code <= 138; ++code)
            EXPECT_FALSE(FrameGetChild(view, code)) << code;
        EXPECT_EQ(s_customizeClosed, 1u);
        UiOptCustomizeSetHandleMaker(nullptr);
    });
}

TEST_F(UiOptCustomize, WithoutAGameViewThePageHasNoWindows) {
    Run([this] {
        Prepare();
        UiOptCustomizeSetHandleMaker(MakeHandle);
        s_handles.clear();
        OpenPage();
        ASSERT_TRUE(Page());
        ASSERT_TRUE(Boxes());
        EXPECT_TRUE(s_handles.empty());
        EXPECT_FALSE(Enabled(UI_OPTCUST_CHILD_UNDO));
        // Without windows the click has nothing to change and must simply do no harm.
        Click(UI_OPTCUST_CHILD_DEFAULTS);
        Close();
        UiOptCustomizeSetHandleMaker(nullptr);
    });
}

TEST_F(UiOptCustomize, ATableNamingOnePreferenceTwiceIsFatal) {
    RunDeath(
        [this] {
            PrepareView();
            // The boxes use the preference as their child code, so two windows with preference 4
            // would both claim code 4. The third window is created in the next line, because a
            // window that is not there gets no box and the clash would not arise.
            s_customizePrefs[2] = 4;
            FrameCreate(view, 0, 13, GmPlaceholderProc, nullptr, nullptr);
            OpenPage();
        },
        "FrameGetChild");
}

// The game masters' 3D sound dialog.
std::vector<std::vector<float>> s_devSound;

// Gives the text as the player reads it, decoded, in contrast to the coded texts compared
// elsewhere.
std::u16string ShownText(FrameId text) {
    TArray<char16_t> decoded;
    CtlTextGetDecodedText(text, &decoded);
    return decoded.Count() ? std::u16string(decoded.Ptr()) : std::u16string();
}

TEST_F(UiOptions, TheDevSoundDialogTunesTheThreeDSettingsAndKeepsTheGroups) {
    Run([this] {
        Prepare();
        s_devSound.clear();
        // Takes the four values in the order the sound system gets them: rolloff, least distance,
        // greatest distance and distance unit.
        UiDlgDevSoundSetSink([](float r, float mn, float mx, float d) { s_devSound.push_back({r, mn, mx, d}); });
        const FrameId dlg = FrameCreate(root, 0, 95, UiDlgDevSoundProc, nullptr, u"DlgDevSound");
        ASSERT_TRUE(dlg);
        FrameLayoutRun();
        Coord2f size = {};
        FrameGetLayout(dlg, nullptr, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 404.0f);
        // 27 rows of 24 pixels and 48 more make 696.
        EXPECT_EQ(size.y, 27 * 24.0f + 48.0f);
        // The tuning the program starts with.
        const struct {
            int32_t slider, at;
            const char16_t* text;
        } opening[] = {{UI_DEVSOUND_CHILD_MIN, 30, u"30%"},
                       {UI_DEVSOUND_CHILD_MAX, 1200, u"1200%"},
                       {UI_DEVSOUND_CHILD_UNIT, 90, u"90'"},
                       {UI_DEVSOUND_CHILD_ROLLOFF, 100, u"1.00"}};
        for (const auto& o : opening) {
            EXPECT_EQ(CtlSliderGetPosition(FrameGetChild(dlg, o.slider)), o.at) << o.slider;
            EXPECT_EQ(ShownText(FrameGetChild(dlg, o.slider + 1)), o.text) << o.slider;
        }
        EXPECT_EQ(ShownText(FrameGetChild(dlg, 12)), u"DefMinDist: 27.00'");
        EXPECT_EQ(ShownText(FrameGetChild(dlg, 13)), u"DefMaxDist: 1080.00'");
        EXPECT_TRUE(s_devSound.empty()) << "opening changes nothing";

        // A distance slider goes to the sound system with all four values.
        Notify(dlg, FrameGetChild(dlg, UI_DEVSOUND_CHILD_MIN), CTLSLIDER_NOTIFY_CHANGED, 50);
        ASSERT_EQ(s_devSound.size(), 1u);
        // The unit arrives multiplied with the greatest distance, 12 x 90 = 1080, and the least
        // distance as the factor 0.5. The line below shows it as 45, half of 90.
        EXPECT_EQ(s_devSound[0], (std::vector<float>{1.0f, 0.5f, 12.0f, 1080.0f}));
        EXPECT_EQ(ShownText(FrameGetChild(dlg, UI_DEVSOUND_CHILD_MIN + 1)), u"50%");
        EXPECT_EQ(ShownText(FrameGetChild(dlg, 12)), u"DefMinDist: 45.00'");
        Notify(dlg, FrameGetChild(dlg, UI_DEVSOUND_CHILD_ROLLOFF), CTLSLIDER_NOTIFY_CHANGED, 250);
        ASSERT_EQ(s_devSound.size(), 2u);
        EXPECT_EQ(s_devSound[1][0], 2.5f);
        // A group's slider is kept and shown, and reaches nothing else.
        const FrameId group = FrameGetChild(dlg, UiDevSoundGroupSlider(22));
        ASSERT_TRUE(group);
        EXPECT_EQ(ShownText(FrameGetChild(dlg, UiDevSoundGroupSlider(22) - 1)), u"speech");
        // The notice carries an unsigned number, so a negative attenuation travels as its bit
        // pattern and has to come back as -1500.
        Notify(dlg, group, CTLSLIDER_NOTIFY_CHANGED, (uint32_t)-1500);
        EXPECT_EQ(UiDlgDevSoundGetAttenuation(22), -1500);
        EXPECT_EQ(ShownText(FrameGetChild(dlg, UiDevSoundGroupSlider(22) + 1)), u"-1500");
        EXPECT_EQ(s_devSound.size(), 2u);
        // Opened again, the tuning stays and the groups start at 0.
        FrameDestroy(dlg);
        // The tuning lives beyond the dialog, while the groups' values are set to 0 whenever it is
        // made. A sink call for the group's slider would have raised the count checked above.
        const FrameId again = FrameCreate(root, 0, 95, UiDlgDevSoundProc, nullptr, u"DlgDevSound");
        EXPECT_EQ(CtlSliderGetPosition(FrameGetChild(again, UI_DEVSOUND_CHILD_MIN)), 50);
        EXPECT_EQ(UiDlgDevSoundGetAttenuation(22), 0);
        FrameDestroy(again);
        UiDlgDevSoundSetSink(nullptr);
    });
}

// The second dialog has another child code, so it is the single instance that stops it and not a
// code already in use.
TEST_F(UiOptions, ASecondDevSoundDialogIsFatal) {
    RunDeath(
        [this] {
            Prepare();
            FrameCreate(root, 0, 95, UiDlgDevSoundProc, nullptr, nullptr);
            FrameCreate(root, 0, 96, UiDlgDevSoundProc, nullptr, nullptr);
        },
        "s_instance");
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

// The word counts in the host name only; as a part of the path it does not make a wiki address,
// and an empty address is none.
TEST(UiRootRules, WikiAddressesAreThoseNamingWiki) {
    EXPECT_TRUE(UiIsWikiUrl("https://wiki.tarnhollow.example/Lantern"));
    EXPECT_FALSE(UiIsWikiUrl("https://www.tarnhollow.example/wiki"));
    EXPECT_FALSE(UiIsWikiUrl(""));
}

}  // namespace
