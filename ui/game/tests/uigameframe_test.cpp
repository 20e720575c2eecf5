#include "ui/game/uigameframe.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"
#include "param/login.h"
#include "ui/game/fake/services/uigamefakeservices.h"
#include "ui/game/gmcontext.h"
#include "ui/game/uigameservices.h"
#include "ui/game/uireconnectparam.h"

namespace {

using Calls = std::vector<std::string>;

class UiGameFrameTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    UiGameFake* m_fake = nullptr;
    FrameId m_game = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        m_fake = &UiGameFakeInstall();
        m_game = FrameCreate(0, 0, 2, UiGameFrameProc, nullptr, u"Game");
        ASSERT_TRUE(m_game);
        m_createCalls = m_fake->calls;
        m_fake->calls.clear();
    }
    Calls m_createCalls;
    void TearDown() override {
        FrameDestroy(m_game);
        UiGameFakeRemove();
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    uint32_t State() {
        uint32_t state = UI_STATE_NONE;
        FrameBroadcastMsg(UI_MSG_STATE, 0, (uintptr_t)&state);
        return state;
    }
    FrameId Child(int32_t code) { return FrameGetChild(m_game, code); }
    FrameId Make(int32_t code) { return FrameCreate(m_game, 0, code, ScriptProc, nullptr, nullptr); }
    void Frames(int n) {
        FrameUpdateMsg msg = {0.016f, 0.016f};
        for (int i = 0; i < n; ++i)
            FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
};

// The first existing screen in the order 3, 4, 6, 0, 2, 5 decides.
TEST_F(UiGameFrameTest, StateByScreenPriority) {
    m_fake->pregameState = 1;
    EXPECT_EQ(State(), 1u);  // the pregame's own answer
    struct Step {
        int32_t code;
        uint32_t state;
    } steps[] = {{2, 0}, {0, 7}, {6, 8}, {4, 6}, {3, 4}};
    for (const Step& s : steps) {
        Make(s.code);
        EXPECT_EQ(State(), s.state) << s.code;
    }
    FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, 1, 1);
    FrameDestroy(Child(3));
    FrameDestroy(Child(4));
    EXPECT_EQ(State(), (uint32_t)UI_STATE_IN_GAME_LEAVING);
    FrameDestroyChildren(m_game);
    EXPECT_EQ(State(), (uint32_t)UI_STATE_NONE);
}

// A screen being destroyed no longer answers.
TEST_F(UiGameFrameTest, StateSkipsScreenBeingDestroyed) {
    FrameId view = Make(CONTROL_GAME_VIEW);
    uint32_t during = 0;
    s_answers[view].hook = [&](uint32_t msg) {
        if (msg == FRAME_MSG_DESTROY)
            during = State();
    };
    FrameDestroy(view);
    EXPECT_EQ(during, 2u);  // the pregame's answer
}

TEST_F(UiGameFrameTest, DownloadModeHandedOverOnTheSecondFrame) {
    EXPECT_EQ(UiGameGetDownloadMode(), 1u);
    Frames(1);
    EXPECT_EQ(m_fake->calls, Calls());
    Frames(1);
    EXPECT_EQ(m_fake->calls, Calls({"downloadSetMode 1", "downloadRaisePending"}));
    uint32_t words[3] = {1, 2, 3};
    FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, (uintptr_t)words, 0);
    EXPECT_TRUE(Child(UI_GAME_CHILD_LOADING));
    EXPECT_FALSE(Child(UI_GAME_CHILD_PREGAME));
    EXPECT_EQ(m_fake->calls.back(), "statusIndicatorEnable 0");
    m_fake->calls.clear();
    Frames(2);
    EXPECT_EQ(m_fake->calls, Calls({"downloadSetMode 3"}));
    Frames(1);  // handed over once
    EXPECT_EQ(m_fake->calls, Calls({"downloadSetMode 3"}));
    EXPECT_EQ(UiGameGetDownloadMode(), 3u);
}

TEST_F(UiGameFrameTest, TravelRecordsAndBroadcasts) {
    struct Row {
        uint32_t msg;
        std::vector<int32_t> args;
        const char* call;
        uint32_t kind, map;
    } rows[] = {
        {UI_MSG_TRAVEL_DEFAULT_MAP, {}, "missionRedirect 0 549 -3 0 -1", UI_TRAVEL_BY_MAP, 549},
        {UI_MSG_TRAVEL_KEY, {0x1234, 5, 6, 7}, "missionTravelByKey 2 1234", UI_TRAVEL_BY_KEY, 877},
        {UI_MSG_TRAVEL_HOME, {}, "missionRedirect 1 0 -3 0 -1", UI_TRAVEL_DEFAULT, 877},
        {UI_MSG_TRAVEL_MAP, {30, 2, 3, 4}, "missionRedirect 0 30 2 4 3", UI_TRAVEL_BY_MAP, 30},
    };
    for (const Row& r : rows) {
        m_fake->calls.clear();
        FrameBroadcastMsg(r.msg, r.args.empty() ? 0 : (uintptr_t)r.args.data(), 0);
        ASSERT_FALSE(m_fake->calls.empty());
        EXPECT_EQ(m_fake->calls.back(), r.call);
        EXPECT_EQ(UiGameGetLastTravel().kind, r.kind);
        EXPECT_EQ(UiGameGetLastTravel().map, r.map);
        EXPECT_TRUE(FrameHasClass(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL), UiDlgNetCancelProc));
        EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    }
    // The district map: nothing when the mission client holds none.
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT_MAP, 0, 0);
    EXPECT_EQ(m_fake->calls, Calls());
    // An outpost region counts as game type 1.
    m_fake->regionType = 14;
    m_fake->districtMap = 12;
    FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT_MAP, 0, 0);
    EXPECT_EQ(m_fake->calls, Calls({"missionRedirect 1 12 -3 0 -1"}));
}

// A party member who is not the leader asks the party to travel instead.
TEST_F(UiGameFrameTest, PartyFollowersSendPartyTravel) {
    m_fake->inParty = true;
    m_fake->partyLeader = false;
    int32_t args[4] = {30, 2, 3, 4};
    FrameBroadcastMsg(UI_MSG_TRAVEL_MAP, (uintptr_t)args, 0);
    FrameBroadcastMsg(UI_MSG_TRAVEL_HOME, 0, 0);
    EXPECT_EQ(m_fake->calls, Calls({"partyTravelToMap 30 2 4 3 1", "partyTravelDefault 1"}));
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL));
    m_fake->observer = true;  // observers travel themselves
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_TRAVEL_HOME, 0, 0);
    EXPECT_EQ(m_fake->calls, Calls({"missionRedirect 1 0 -3 0 -1"}));
}

TEST_F(UiGameFrameTest, RequestFailureRouting) {
    struct Row {
        uint32_t code;
        bool matches;
        int32_t dialog;       // child code expected, -1 none
        FrameProc dialogProc;  // null: a screen of the fake
        Calls calls;
    } rows[] = {
        {5, true, UI_GAME_CHILD_RECONNECT, nullptr, {}},
        {187, false, UI_GAME_CHILD_ERROR_REQUEST, UiErrorDlgProc, {"missionDeleteReconnect"}},
        {1, false, -1, nullptr, {"missionDeleteReconnect", "chatLogClose", "friendSetStatus 0", "logout"}},
        {106, false, UI_GAME_CHILD_ERROR_ACCOUNT, UiErrorDlgProc, {"missionDeleteReconnect"}},
        {42, false, UI_GAME_CHILD_ERROR_REQUEST, UiErrorDlgProc, {"missionDeleteReconnect"}},
    };
    for (const Row& r : rows) {
        uint32_t travel[4] = {1, 2, 3, 4};
        FrameBroadcastMsg(UI_MSG_TRAVEL_KEY, (uintptr_t)travel, 0);
        ASSERT_TRUE(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL));
        m_fake->reconnectMatches = r.matches;
        m_fake->calls.clear();
        UiRequestFailed failed = {r.code, {}, 0};
        FrameBroadcastMsg(UI_MSG_REQUEST_FAILED, (uintptr_t)&failed, 0);
        EXPECT_FALSE(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL)) << r.code;
        EXPECT_EQ(m_fake->calls, r.calls) << r.code;
        if (r.dialog >= 0) {
            ASSERT_TRUE(Child(r.dialog)) << r.code;
            if (r.dialogProc) {
                EXPECT_TRUE(FrameHasClass(Child(r.dialog), r.dialogProc)) << r.code;
            }
        }
        FrameDestroyChildren(m_game);
        FrameCreate(m_game, 0x80, UI_GAME_CHILD_PREGAME, ScriptProc, nullptr, nullptr);
    }
    // Code 0 only closes the wait dialog.
    FrameBroadcastMsg(UI_MSG_TRAVEL_HOME, 0, 0);
    UiRequestFailed ok = {0, {}, 0};
    FrameBroadcastMsg(UI_MSG_REQUEST_FAILED, (uintptr_t)&ok, 0);
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL));
    EXPECT_FALSE(Child(UI_GAME_CHILD_ERROR_REQUEST));
}

TEST_F(UiGameFrameTest, ChildNotifications) {
    // Cancelling the travel wait re-enables the screens.
    FrameBroadcastMsg(UI_MSG_TRAVEL_HOME, 0, 0);
    m_fake->calls.clear();
    FrameNotify(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL), UI_NET_CANCEL_NOTIFY_CANCEL, 0, 0);
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    EXPECT_EQ(m_fake->calls, Calls({"downloadCancelRequests"}));
    // Closing the request error logs out.
    UiRequestFailed failed = {42, {}, 0};
    FrameBroadcastMsg(UI_MSG_REQUEST_FAILED, (uintptr_t)&failed, 0);
    m_fake->calls.clear();
    FrameNotify(FrameGetChild(Child(UI_GAME_CHILD_ERROR_REQUEST), 0), 10, 0, 0);  // OK closes: 6
    EXPECT_EQ(m_fake->calls, Calls({"chatLogClose", "friendSetStatus 0", "logout"}));
    // The reconnect dialog: accepted without anything to reconnect logs out
    // and explains.
    FrameCreate(m_game, 0, UI_GAME_CHILD_RECONNECT, ScriptProc, nullptr, nullptr);
    m_fake->calls.clear();
    FrameNotify(Child(UI_GAME_CHILD_RECONNECT), 6, 0, 0);
    EXPECT_EQ(m_fake->calls, Calls({"missionReconnect", "chatLogClose", "friendSetStatus 0", "logout"}));
    EXPECT_TRUE(FrameHasClass(Child(UI_GAME_CHILD_ERROR_DONE), UiErrorDlgProc));
}

// Agents reported without a loading screen: logged, and the game view comes
// up all the same.
TEST_F(UiGameFrameTest, AgentsWithoutLoadingScreen) {
    FrameBroadcastMsg(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
    EXPECT_TRUE(Child(CONTROL_GAME_VIEW));
    EXPECT_FALSE(Child(UI_GAME_CHILD_PREGAME));
    EXPECT_EQ(State(), (uint32_t)UI_STATE_IN_GAME);
    // With a loading screen it is told that loading is done.
    FrameDestroyChildren(m_game);
    uint32_t words[3] = {};
    FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, (uintptr_t)words, 0);
    m_fake->screenMsgs.clear();
    FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
    EXPECT_EQ(m_fake->screenMsgs, (std::vector<std::pair<int32_t, uint32_t>>({{0, 70}})));
    // The loading screen fades out over the game view: it stays above it,
    // for drawing and for the mouse, though the view came later.
    FrameId view = Child(CONTROL_GAME_VIEW), loading = Child(UI_GAME_CHILD_LOADING);
    ASSERT_TRUE(view && loading);
    EXPECT_EQ(FrameGetRelative(m_game, FRAME_RELATION_DEPTH_LAST, 0), loading);
    EXPECT_EQ(FrameGetRelative(m_game, FRAME_RELATION_DEPTH_FIRST, 0), view);
}

TEST_F(UiGameFrameTest, MapLoaded) {
    uint32_t result = 7;
    UiMapLoaded m = {u"map", 30, 1, 0, 0, 10.0f, 1, &result};
    m_fake->mapLoads = false;
    FrameBroadcastMsg(UI_MSG_MAP_LOADED, (uintptr_t)&m, 0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(UiGameGetMissionConnectFlags(), 0u);  // nothing else changes
    EXPECT_EQ(UiGameGetDownloadMode(), 4u);
    m_fake->mapLoads = true;
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_MAP_LOADED, (uintptr_t)&m, 0);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(UiGameGetMissionConnectFlags(), 1u);
    // The map warms up before its first real frame: the camera's eye for
    // the yaw and distance, the music off for a music flag, up is -z.
    EXPECT_EQ(m_fake->calls, Calls({"downloadSetMode 4", "soundStopAll 500", "mapLoad map", "mapSetId 30",
                                    "soundSetMapId 30", "soundSetMusicState 0", "agentSetWorldToMap",
                                    "agentViewsReset", "mapUpdate 10 -1", "mapWarmRender 10 1"}));
    // Bit 0: the game view comes without a loading screen and without a
    // complaint.
    FrameBroadcastMsg(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
    EXPECT_TRUE(Child(CONTROL_GAME_VIEW));
}

// The first camera point comes from the game server's bytes: one that is not
// a finite number never reaches the camera and the map (the map's origin
// and yaw 0 instead); the map still loads.
TEST_F(UiGameFrameTest, MapLoadedWithoutAFiniteCameraPoint) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y, yaw;
        float seen[3];
    } cases[] = {
        {120.5f, -40.0f, 1.5f, {120.5f, -40.0f, 1.5f}},
        {nan, 10.0f, 1.0f, {0, 0, 0}},
        {10.0f, -inf, 1.0f, {0, 0, 0}},
        {inf, 10.0f, 1.0f, {0, 0, 0}},
        {10.0f, 10.0f, nan, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        uint32_t result = 0;
        UiMapLoaded m = {u"map", 30, 0, c.x, c.y, c.yaw, 0, &result};
        m_fake->cameraPoint[0] = m_fake->cameraPoint[1] = m_fake->cameraPoint[2] = -1;
        FrameBroadcastMsg(UI_MSG_MAP_LOADED, (uintptr_t)&m, 0);
        EXPECT_EQ(result, 1u) << c.x << " " << c.y << " " << c.yaw;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m_fake->cameraPoint[i], c.seen[i]) << i << ": " << c.x << " " << c.y << " " << c.yaw;
    }
}

// An outpost's district is stored as the last visited one; values out of
// range are logged and not stored.
TEST_F(UiGameFrameTest, DistrictStoredWithTheGameView) {
    struct Row {
        uint32_t kind, region, language;
        int32_t territory;
        Calls prefs;
    } rows[] = {
        {0, 0, 2, 2, {"prefSetValue 3 2", "prefSetValue 4 2", "prefSetValue 5 2", "prefSetValue 6 2"}},
        {0, 0, 0, -2, {"prefSetValue 3 0", "prefSetValue 4 -2"}},
        {0, 4, 2, 2, {}},
        {1, 0, 2, 2, {}},
        {0, 0, 18, 2, {}},
        {0, 0, 1, 7, {}},
        {0, 0, 1, -1, {}},
    };
    for (const Row& r : rows) {
        m_fake->mapKind = r.kind;
        m_fake->regionType2 = r.region;
        m_fake->districtLanguage = r.language;
        m_fake->territory = r.territory;
        m_fake->calls.clear();
        FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
        Calls prefs;
        for (const std::string& c : m_fake->calls)
            if (c.rfind("prefSetValue", 0) == 0)
                prefs.push_back(c);
        EXPECT_EQ(prefs, r.prefs) << r.language << " " << r.territory;
        FrameDestroy(Child(CONTROL_GAME_VIEW));
    }
}

TEST_F(UiGameFrameTest, CharacterCreationFlow) {
    FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
    m_fake->pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    FrameNotify(pregame, 14, 0, 1);
    EXPECT_EQ(UiGameGetFlags(), 3u);
    EXPECT_TRUE(FrameHasClass(Child(UI_GAME_CHILD_NET_CANCEL_CREATE), UiDlgNetCancelProc));
    EXPECT_FALSE(FrameIsEnabled(pregame));
    EXPECT_EQ(m_fake->calls.back(), "missionPrepareCreation 1");
    // A loading that begins meanwhile is ignored.
    uint32_t words[3] = {};
    FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, (uintptr_t)words, 0);
    EXPECT_FALSE(Child(UI_GAME_CHILD_LOADING));
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_READY, 0, 0);
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_CANCEL_CREATE));
    EXPECT_TRUE(Child(UI_GAME_CHILD_CHAR_CREATE));
    EXPECT_EQ(State(), (uint32_t)UI_STATE_CHAR_CREATE);
    EXPECT_EQ(UiGameGetDownloadMode(), 2u);
}

// The mission client broadcasts creation-ready on every server query: a
// repeat, or one that finds the pregame in another state, is dropped and
// leaves the screens as they were.
TEST_F(UiGameFrameTest, RepeatedCreationReadyIsDropped) {
    FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
    m_fake->pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    FrameNotify(pregame, 14, 0, 0);
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_READY, 0, 0);
    const FrameId create = Child(UI_GAME_CHILD_CHAR_CREATE);
    ASSERT_TRUE(create);
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_READY, 0, 0);
    EXPECT_EQ(Child(UI_GAME_CHILD_CHAR_CREATE), create);
    EXPECT_TRUE(m_fake->calls.empty()) << m_fake->calls.front();
    EXPECT_EQ(State(), (uint32_t)UI_STATE_CHAR_CREATE);

    // Creation asked for, but the pregame is elsewhere (a travel began).
    FrameDestroy(create);
    ASSERT_FALSE(Child(UI_GAME_CHILD_CHAR_CREATE));
    FrameNotify(pregame, 14, 0, 0);
    m_fake->pregameState = UI_STATE_PREGAME;
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_READY, 0, 0);
    EXPECT_FALSE(Child(UI_GAME_CHILD_CHAR_CREATE));
    EXPECT_TRUE(m_fake->calls.empty()) << m_fake->calls.front();
}

TEST_F(UiGameFrameTest, CancellingCreationPreparation) {
    FrameNotify(Child(UI_GAME_CHILD_PREGAME), 14, 0, 0);
    EXPECT_EQ(UiGameGetFlags(), 1u);
    m_fake->calls.clear();
    FrameNotify(Child(UI_GAME_CHILD_NET_CANCEL_CREATE), UI_NET_CANCEL_NOTIFY_CANCEL, 0, 0);
    EXPECT_EQ(UiGameGetFlags(), 0u);
    EXPECT_FALSE(Child(UI_GAME_CHILD_NET_CANCEL_CREATE));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    EXPECT_EQ(m_fake->calls, Calls({"missionCancelPrepare"}));
}

TEST_F(UiGameFrameTest, RequestDoneReturnsToPregameWithError) {
    FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 42, 0);
    EXPECT_FALSE(Child(CONTROL_GAME_VIEW));
    EXPECT_TRUE(Child(UI_GAME_CHILD_PREGAME));
    EXPECT_TRUE(FrameHasClass(Child(UI_GAME_CHILD_ERROR_DONE), UiErrorDlgProc));
    // Stale district counts go before the map is shut down.
    ASSERT_GE(m_fake->calls.size(), 2u);
    EXPECT_EQ(m_fake->calls[0], "districtCountsPrune");
    EXPECT_EQ(m_fake->calls[1], "sendCharacterSummary 877 0");
    // Leaving with logout requested logs out; result 1 shows no error.
    FrameDestroyChildren(m_game);
    FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, 1, 0);
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 1, 0);
    EXPECT_EQ(m_fake->calls.back(), "logout");
    EXPECT_FALSE(Child(UI_GAME_CHILD_ERROR_DONE));
    // Leaving without logout shows the pregame again, without logging in by
    // itself.
    LoginRecord start = {};
    start.email[0] = start.password[0] = start.characterName[0] = u'x';
    m_fake->start = &start;
    m_fake->accountName = u"acct";
    FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
    m_fake->calls.clear();
    m_fake->screenMsgs.clear();
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 0, 0);
    EXPECT_TRUE(Child(UI_GAME_CHILD_PREGAME));
    EXPECT_EQ(m_fake->calls.back(), "friendSetStatus 0");
    EXPECT_TRUE(m_fake->screenMsgs.empty());
    m_fake->start = nullptr;
    // Result 7 with a matching reconnection record offers to reconnect.
    m_fake->reconnectMatches = true;
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 7, 0);
    EXPECT_TRUE(Child(UI_GAME_CHILD_RECONNECT));
}

// The map's announced icons reach the icon cache as the record's list; the
// idle icons are trimmed once the game view is down.
TEST_F(UiGameFrameTest, SkillIconsFillWhileAMapLoadsAndTrimWhenTheViewGoes) {
    const uint32_t ids[] = {265556, 7, 123456};
    const UiSkillIconReport report = {3, ids};
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_PRELOAD_SKILLS, (uintptr_t)&report, 0);
    FrameBroadcastMsg(UI_MSG_PRELOAD_SKILLS, 0, 0);
    EXPECT_EQ(m_fake->calls, Calls({"skillIconsPreload 3 265556 7 123456"}));
    FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
    ASSERT_TRUE(Child(CONTROL_GAME_VIEW));
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 1, 0);
    EXPECT_FALSE(Child(CONTROL_GAME_VIEW));
    const auto trim = std::find(m_fake->calls.begin(), m_fake->calls.end(), "skillCacheTrim");
    ASSERT_NE(trim, m_fake->calls.end());
    EXPECT_EQ(std::count(m_fake->calls.begin(), m_fake->calls.end(), "skillCacheTrim"), 1);
    EXPECT_LT(std::find(m_fake->calls.begin(), m_fake->calls.end(), "mapShutdown"), trim)
        << "the map's own icons go before the trim";
}

// Leaving the map (the quit question's answers, the forced return) asks
// the game server to let go while a game view is up; the closed connection's
// request done then takes the player on, and the state leaves "leaving".
TEST_F(UiGameFrameTest, LeavingTheGameLeavesTheGameServer) {
    const struct {
        uint32_t toLogin, characterSelect;
        bool inGame;
        std::vector<std::string> calls;
    } cases[] = {
        {1, 1, true, {"missionLeave"}},
        {1, 0, true, {"missionLeave"}},
        {1, 1, false, {}},
        {0, 0, true, {}},  // the game view's own goodbye
    };
    for (const auto& c : cases) {
        FrameDestroyChildren(m_game);
        if (c.inGame)
            FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
        m_fake->calls.clear();
        FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, c.toLogin, c.characterSelect);
        EXPECT_EQ(m_fake->calls, c.calls) << c.toLogin << " " << c.characterSelect << " " << c.inGame;
    }
    // Character Select: the pregame comes back without the login's data,
    // so it opens on character select; Quit's logout brings the login
    // screen, with the account's name.
    m_fake->accountName = u"acct";
    for (uint32_t characterSelect : {1u, 0u}) {
        FrameDestroyChildren(m_game);
        FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
        FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, 1, characterSelect);
        EXPECT_EQ(State(), (uint32_t)UI_STATE_IN_GAME_LEAVING);
        m_fake->created.clear();
        FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 1, 0);
        EXPECT_TRUE(Child(UI_GAME_CHILD_PREGAME));
        EXPECT_NE(State(), (uint32_t)UI_STATE_IN_GAME_LEAVING);
        EXPECT_FALSE(Child(UI_GAME_CHILD_ERROR_DONE));
        ASSERT_EQ(m_fake->created.size(), 1u) << characterSelect;
        EXPECT_EQ(m_fake->created[0].first, UI_GAME_CHILD_PREGAME);
        EXPECT_EQ(m_fake->created[0].second != nullptr, characterSelect == 0) << characterSelect;
    }
}

// What the reconnect dialogs were created with, read as the dialog reads
// its create parameter.
namespace {

struct ReconnectSeen {
    int32_t code;
    uint32_t countdown;
    std::u16string text;
};
std::vector<ReconnectSeen> s_reconnects;

int32_t ReconnectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const void* param = first ? *reinterpret_cast<void* const*>(first) : nullptr;
        const auto* p = static_cast<const UiReconnectCreateParam*>(param);
        s_reconnects.push_back({FrameGetCode(hdr->frameId), p ? p->countdown : 99u,
                                p && p->codedText ? std::u16string(p->codedText) : u"(none)"});
    }
    return FrameDefProc(hdr, first, second);
}

}  // namespace

// After a failed request or a request done with result 7 the dialog holds
// its accept button back; after a login it does not. Each gets the
// dialog's parameter record with its message.
TEST_F(UiGameFrameTest, ReconnectDialogsGetTheirCountdownAndText) {
    // Kept past the test: the game frame still uses them when it goes.
    static UiGameServices services;
    services = UiGameGetServices();
    services.screens[UI_GAME_CHILD_RECONNECT] = ReconnectProc;
    services.screens[UI_GAME_CHILD_RECONNECT_LOGIN] = ReconnectProc;
    UiGameSetServices(&services);
    s_reconnects.clear();
    m_fake->reconnectMatches = true;
    UiRequestFailed failed = {5, {}, 0};
    FrameBroadcastMsg(UI_MSG_REQUEST_FAILED, (uintptr_t)&failed, 0);
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 7, 0);
    FrameId pregame = FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiGameGetServices().screens[5], nullptr, nullptr);
    UiLoginComplete login = {};
    login.accountKey[0] = 2;
    login.territory = 1;
    // The identity the other tests log in with: one context throughout.
    std::fill(std::begin(login.accountName), std::end(login.accountName), u'a');
    FrameNotify(pregame, 11, 0, (uintptr_t)&login);
    const std::u16string failedText = TextMakeCoded(47343), doneText = TextMakeCoded(47342),
                         loginText = TextMakeCoded(47344);
    ASSERT_EQ(s_reconnects.size(), 3u);
    const ReconnectSeen expected[3] = {{UI_GAME_CHILD_RECONNECT, 1, failedText},
                                       {UI_GAME_CHILD_RECONNECT, 1, doneText},
                                       {UI_GAME_CHILD_RECONNECT_LOGIN, 0, loginText}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(s_reconnects[k].code, expected[k].code) << k;
        EXPECT_EQ(s_reconnects[k].countdown, expected[k].countdown) << k;
        EXPECT_TRUE(s_reconnects[k].text == expected[k].text) << k;
    }
}

// Every completed request, handled or not, forgets stale district counts.
TEST_F(UiGameFrameTest, RequestDonePrunesDistrictCounts) {
    for (uint32_t result : {0u, 1u, 42u}) {
        FrameBroadcastMsg(UI_MSG_GAME_ENTER, 0, 0);
        m_fake->calls.clear();
        FrameBroadcastMsg(UI_MSG_REQUEST_DONE, result, 0);
        EXPECT_EQ(std::count(m_fake->calls.begin(), m_fake->calls.end(), "districtCountsPrune"), 1) << result;
    }
}

// The game interface's context lasts across logins of one identity and is
// reset for another.
TEST_F(UiGameFrameTest, LoginCompleteKeepsTheContextOfTheSameIdentity) {
    GmContextCreate();
    const float fresh = GmContextGet()->worldMapZoom;
    FrameDestroyChildren(m_game);
    FrameId pregame = FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiGameGetServices().screens[5], nullptr, nullptr);
    auto login = [&](char16_t letter) {
        UiLoginComplete record = {};
        record.accountKey[0] = 1;
        record.territory = 2;
        std::fill(std::begin(record.accountName), std::begin(record.accountName) + 5, letter);
        FrameNotify(pregame, 11, 0, (uintptr_t)&record);
    };
    login(u'a');
    GmContextGet()->worldMapZoom = fresh + 2;
    login(u'a');
    EXPECT_EQ(GmContextGet()->worldMapZoom, fresh + 2);
    login(u'b');
    EXPECT_EQ(GmContextGet()->worldMapZoom, fresh);
    GmContextDestroy();
}

// A summary the server could not take is logged and not sent.
TEST_F(UiGameFrameTest, SummaryChecked) {
    struct Row {
        uint32_t profession;
        std::vector<uint32_t> items;
        bool sent;
    } rows[] = {
        {10, {1, 1000}, true},
        {11, {1}, false},
        {0xFFFFFFFF, {}, false},
        {3, {1, 1001}, false},
    };
    for (const Row& r : rows) {
        m_fake->profession = r.profession;
        m_fake->items = r.items;
        m_fake->calls.clear();
        uint32_t words[3] = {30, 0, 9};
        FrameBroadcastMsg(UI_MSG_SEND_SUMMARY, (uintptr_t)words, 0);
        EXPECT_EQ(m_fake->calls, r.sent ? Calls({"sendCharacterSummary 30 9"}) : Calls()) << r.profession;
    }
}

// The store and the account screens give the pregame back.
TEST_F(UiGameFrameTest, StoreAndAccountScreensReturnToPregame) {
    FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
    uint32_t words[3] = {1, 2, 3};
    FrameNotify(pregame, 10, 0, (uintptr_t)words);
    EXPECT_TRUE(Child(UI_GAME_CHILD_STORE));
    EXPECT_FALSE(FrameIsEnabled(pregame));
    EXPECT_EQ(State(), (uint32_t)UI_STATE_STORE);
    m_fake->screenMsgs.clear();
    FrameNotify(Child(UI_GAME_CHILD_STORE), 6, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(pregame));
    EXPECT_EQ(m_fake->screenMsgs, (std::vector<std::pair<int32_t, uint32_t>>({{5, 83}, {5, 82}})));
    FrameId edit = FrameCreate(m_game, 0, UI_GAME_CHILD_ACCOUNT_EDIT, ScriptProc, nullptr, nullptr);
    m_fake->screenMsgs.clear();
    FrameNotify(edit, 6, 0, 0);
    EXPECT_EQ(m_fake->screenMsgs, (std::vector<std::pair<int32_t, uint32_t>>({{5, 83}})));
}

// The travel a character enters the world with: a given map, a given key,
// "resetmap", the command line's start map, the summary's last district or
// map; maps past the last one and region-21 maps go to map 0. A summary
// with a bad profession or item is logged and not kept.
TEST_F(UiGameFrameTest, BuildTravel) {
    struct Row {
        const char* name;
        uint32_t map;
        uint32_t key;
        bool resetMap;
        uint32_t startMap;
        bool parses;
        uint32_t lastKey, lastMap, profession, item;
        bool reachable;
        uint32_t kind, travelMap, travelKey;
        int32_t territory, language;
        bool kept;
    } rows[] = {
        {"given map", 30, 7, true, 40, true, 5, 60, 1, 5, true, 1, 30, 0, -3, -1, true},
        {"given key", 877, 7, true, 40, true, 5, 60, 1, 5, true, 0, 877, 7, -3, -1, true},
        {"resetmap", 877, 0, true, 40, true, 5, 60, 1, 5, true, 1, 0, 0, -3, -1, true},
        {"start map", 877, 0, false, 40, true, 5, 60, 1, 5, true, 1, 40, 0, -3, -1, true},
        {"last key", 877, 0, false, 877, true, 5, 60, 1, 5, true, 0, 877, 5, -3, -1, true},
        {"last map", 877, 0, false, 877, true, 0, 60, 1, 5, true, 1, 60, 0, 2, 4, true},
        {"last map, territory out of reach", 877, 0, false, 877, true, 0, 60, 1, 5, false, 1, 60, 0, -3, -1, true},
        {"no summary", 877, 0, false, 877, false, 5, 60, 1, 5, true, 1, 0, 0, -3, -1, false},
        {"profession above 10", 877, 0, false, 877, true, 5, 60, 11, 5, true, 1, 0, 0, -3, -1, false},
        {"unknown item", 877, 0, false, 877, true, 5, 60, 1, 1001, true, 1, 0, 0, -3, -1, false},
        {"map past the last", 900, 0, false, 877, true, 5, 60, 1, 5, true, 1, 0, 0, -3, -1, true},
        {"last map past the last", 877, 0, false, 877, true, 0, 5000, 1, 5, true, 1, 0, 0, -3, -1, true},
        {"region 21", 31, 0, false, 877, true, 5, 60, 1, 5, true, 1, 0, 0, -3, -1, true},
    };
    m_fake->regions = {{31, UI_REGION_NO_TRAVEL}};
    const uint8_t blob[8] = {};
    for (const Row& r : rows) {
        m_fake->resetMap = r.resetMap;
        m_fake->startMap = r.startMap;
        m_fake->summaryParses = r.parses;
        m_fake->summary = {};
        m_fake->summary.lastKey[0] = r.lastKey;
        m_fake->summary.lastMap = r.lastMap;
        m_fake->summary.profession = r.profession;
        m_fake->summary.items[0] = r.item;
        m_fake->summary.itemCount = 1;
        m_fake->reachable = r.reachable;
        const uint32_t key[4] = {r.key, 0, 0, 0};
        UiGameBuildTravel(r.map, key, 2, 3, blob, sizeof(blob));
        const UiTravelRecord& t = UiGameGetLastTravel();
        EXPECT_EQ(t.kind, r.kind) << r.name;
        EXPECT_EQ(t.map, r.travelMap) << r.name;
        EXPECT_EQ(t.key[0], r.travelKey) << r.name;
        EXPECT_EQ(t.territory, r.territory) << r.name;
        EXPECT_EQ(t.language, r.language) << r.name;
        EXPECT_EQ(UiGameGetSummary().lastMap, r.kept ? r.lastMap : 0u) << r.name;
        FrameDestroy(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL));
    }
    // A summary with more items than a summary holds is not kept either.
    m_fake->summary.itemCount = UI_SUMMARY_ITEMS_MAX + 1;
    m_fake->summary.items[0] = 5;
    UiGameBuildTravel(MISSIONS, nullptr, 2, 3, blob, sizeof(blob));
    EXPECT_EQ(UiGameGetSummary().itemCount, 0u);
}

// Friend status 4 (travelling) becomes 1; a status past 4 is logged and
// not set.
TEST_F(UiGameFrameTest, BuildTravelFriendStatus) {
    struct Row {
        uint32_t status;
        Calls calls;
    } rows[] = {
        {0, {"friendSetStatus 0"}},
        {3, {"friendSetStatus 3"}},
        {4, {"friendSetStatus 1"}},
        {5, {}},
        {0xFFFFFFFF, {}},
    };
    for (const Row& r : rows) {
        m_fake->calls.clear();
        UiGameBuildTravel(30, nullptr, r.status, 0, nullptr, 0);
        Calls expected = r.calls;
        expected.push_back("missionRedirect 0 30 -3 0 -1");
        EXPECT_EQ(m_fake->calls, expected) << r.status;
        FrameDestroy(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL));
    }
}

// Entering the world straight after login: the start record's e-mail names
// the account and (its first 20 characters) the character; a record whose
// e-mail fills its field is cut there.
TEST_F(UiGameFrameTest, EnterWorldAfterLogin) {
    LoginRecord start = {};
    const std::u16string email = u"tester.account@host.test";
    std::copy(email.begin(), email.end(), start.email);
    m_fake->start = &start;
    static uint32_t loginState;
    loginState = 0;
    FrameId watcher = FrameCreate(
        0, 0, 40,
        [](const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
            if (hdr->msgId == UI_MSG_LOGIN_STATE)
                loginState = (uint32_t)first + 1;
            return FrameDefProc(hdr, first, second);
        },
        nullptr, nullptr);
    FrameRegisterMsg(watcher, UI_MSG_LOGIN_STATE);
    FrameBroadcastMsg(UI_MSG_ENTER_WORLD, 0, 0);
    EXPECT_EQ(m_fake->calls,
              Calls({"missionSetAccountName tester.account@host.test", "missionSetCharName tester.account@host.",
                     "crashSetAccount tester.account@host.test", "friendSetStatus 1", "missionRedirect 0 0 -3 0 -1"}));
    EXPECT_EQ(loginState, 2u);  // broadcast with 1
    EXPECT_TRUE(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL));
    std::fill(std::begin(start.email), std::end(start.email), u'x');
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_ENTER_WORLD, 0, 0);
    ASSERT_FALSE(m_fake->calls.empty());
    EXPECT_EQ(m_fake->calls[0].size(), std::string("missionSetAccountName ").size() + LOGIN_EMAIL_CHARS - 1);
    FrameDestroy(watcher);
}

// A completed login: the account's key, name and preferences, the pregame
// told, account edit without territory and key, the territory stored (out
// of range: logged, not stored), a refused text language explained on the
// root, a pending reconnection and the offer dialog.
TEST_F(UiGameFrameTest, LoginComplete) {
    struct Row {
        const char* name;
        int32_t territory;
        uint8_t key;
        uint32_t refused, refusedLanguage;
        bool reconnect, offer;
        bool edit, territoryStored, languageDialog;
    } rows[] = {
        {"plain", 2, 1, 0, 0, false, false, false, true, false},
        {"new account", -1, 0, 0, 0, false, false, true, true, false},
        {"territory but no key", 3, 0, 0, 0, false, false, false, true, false},
        {"international", -2, 1, 0, 0, false, false, false, true, false},
        {"territory out of range", 7, 1, 0, 0, false, false, false, false, false},
        {"territory far out of range", -9, 1, 0, 0, false, false, false, false, false},
        {"language refused", 2, 1, 1, 3, false, false, false, true, true},
        {"language refused, other reason", 2, 1, 2, 3, false, false, false, true, false},
        {"language without a name", 2, 1, 1, 500, false, false, false, true, false},
        {"reconnect and offer", 2, 1, 0, 0, true, true, false, true, false},
    };
    FrameId root = FrameGetParent(m_game);
    for (const Row& r : rows) {
        FrameDestroyChildren(m_game);
        FrameId pregame = FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiGameGetServices().screens[5], nullptr,
                                      nullptr);
        if (FrameId old = FrameGetChild(root, 0))
            FrameDestroy(old);
        m_fake->refusedReason = r.refused;
        m_fake->refusedLanguage = r.refusedLanguage;
        m_fake->reconnectMatches = r.reconnect;
        m_fake->offerFlag = r.offer;
        UiLoginComplete login = {};
        login.accountKey[0] = r.key;
        std::fill(std::begin(login.accountName), std::end(login.accountName), u'a');  // fills its field
        login.territory = r.territory;
        m_fake->calls.clear();
        m_fake->screenMsgs.clear();
        FrameNotify(pregame, 11, 0, (uintptr_t)&login);
        Calls expected = {"contextSetAccount " + std::to_string(r.key), "prefResetLoginFlags", "guildRefresh",
                          "missionSetAccountName " + std::string(UI_ACCOUNT_NAME_CHARS, 'a'),
                          "crashSetAccount " + std::string(UI_ACCOUNT_NAME_CHARS, 'a'), "prefLoadServerBlob"};
        if (r.territoryStored)
            expected.push_back("installSetTerritory " + std::to_string(r.territory));
        if (r.refused)
            expected.push_back("languageRevalidate");
        EXPECT_EQ(m_fake->calls, expected) << r.name;
        EXPECT_EQ(m_fake->screenMsgs.at(0), std::make_pair(5, UI_PREGAME_MSG_LOGIN_DONE)) << r.name;
        EXPECT_EQ(!!Child(UI_GAME_CHILD_ACCOUNT_EDIT), r.edit) << r.name;
        FrameId dialog = FrameGetChild(root, 0);
        EXPECT_EQ(dialog && FrameHasClass(dialog, UiErrorDlgProc), r.languageDialog) << r.name;
        EXPECT_EQ(!!Child(UI_GAME_CHILD_RECONNECT_LOGIN), r.reconnect) << r.name;
        EXPECT_EQ(!!Child(UI_GAME_CHILD_OFFER), r.offer) << r.name;
    }
    if (FrameId old = FrameGetChild(root, 0))
        FrameDestroy(old);
}

// The screens' notifications that start accounts, choose characters and
// end reconnections.
TEST_F(UiGameFrameTest, ScreenNotifications) {
    UiCharChosen chosen = {};
    chosen.key[0] = 6;
    std::fill(std::begin(chosen.name), std::end(chosen.name), u'n');  // fills its field
    chosen.map = 30;
    chosen.friendStatus = 2;
    const std::string name20(UI_CHAR_NAME_CHARS, 'n');
    struct Row {
        const char* name;
        int32_t child;
        uint32_t notify;
        uintptr_t param;
        uint32_t textLanguage;
        int32_t territory;
        bool reconnects;
        Calls calls;
        int32_t created;  // the child that must exist afterwards, -1 none
        uint32_t styles;
    } rows[] = {
        {"account creation", 5, 6, 0, 0, 0, false, {}, UI_GAME_CHILD_ACCOUNT_CREATE, 0},
        {"account creation, second way", 5, 8, 0, 0, 0, false, {}, UI_GAME_CHILD_ACCOUNT_CREATE, 0x8000},
        {"account creation by web", 5, 6, 0, 7, 5, false, {"openUrl 26"}, -1, 0},
        {"account creation by web 6", 5, 8, 0, 7, 6, false, {"openUrl 26"}, -1, 0},
        {"account creation, language 7 elsewhere", 5, 6, 0, 7, 2, false, {}, UI_GAME_CHILD_ACCOUNT_CREATE, 0},
        {"account edit", 5, 7, 0, 0, 0, false, {}, UI_GAME_CHILD_ACCOUNT_EDIT, 0},
        {"account edit, second way", 5, 9, 0, 0, 0, false, {}, UI_GAME_CHILD_ACCOUNT_EDIT, 0x2000},
        {"account edit by web", 2, 7, 0, 0, 0, false, {"openUrl 48"}, -1, 0},
        {"account name", 5, 13, (uintptr_t)u"acct", 0, 0, false,
         {"missionSetAccountName acct", "crashSetAccount acct"}, -1, 0},
        {"character chosen", 5, 12, (uintptr_t)&chosen, 0, 0, false,
         {"missionSetCharKey 6", "missionSetCharName " + name20, "friendSetStatus 2", "missionRedirect 0 30 -3 0 -1"},
         UI_GAME_CHILD_NET_CANCEL_TRAVEL, 0},
        {"character created", 3, 8, (uintptr_t)&chosen, 0, 0, false,
         {"missionSetCharKey 6", "missionSetCharName " + name20, "friendSetStatus 1", "missionRedirect 0 30 -3 0 -1"},
         UI_GAME_CHILD_NET_CANCEL_TRAVEL, 0},
        {"reconnect after login", 10, 6, 0, 0, 0, true,
         {"missionSetCharKey 9", "missionSetCharName C", "friendSetStatus 1", "missionReconnect"}, -1, 0},
        {"reconnect after login fails", 10, 6, 0, 0, 0, false,
         {"missionSetCharKey 9", "missionSetCharName C", "friendSetStatus 1", "missionReconnect"},
         UI_GAME_CHILD_ERROR_DONE, 0},
        {"login error: log out", 15, 6, 0, 0, 0, false, {"chatLogClose", "friendSetStatus 0", "logout"},
         UI_GAME_CHILD_PREGAME, 0},
        {"login error: pregame", 15, 7, 0, 0, 0, false, {"friendSetStatus 0"}, UI_GAME_CHILD_PREGAME, 0},
    };
    for (const Row& r : rows) {
        FrameDestroyChildren(m_game);
        FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, UiGameGetServices().screens[5], nullptr, nullptr);
        FrameId from = r.child == 5 ? Child(5) : Make(r.child);
        m_fake->textLanguage = r.textLanguage;
        m_fake->installTerritory = r.territory;
        m_fake->reconnectResult = r.reconnects;
        m_fake->calls.clear();
        FrameNotify(from, r.notify, 0, r.param);
        EXPECT_EQ(m_fake->calls, r.calls) << r.name;
        if (r.created >= 0) {
            ASSERT_TRUE(Child(r.created)) << r.name;
            EXPECT_EQ(FrameTestStyles(Child(r.created), 0xE000), r.styles) << r.name;
        }
        if (r.created != UI_GAME_CHILD_ACCOUNT_CREATE) {
            EXPECT_FALSE(Child(UI_GAME_CHILD_ACCOUNT_CREATE)) << r.name;
        }
        if (r.child == 10) {
            EXPECT_FALSE(Child(10)) << r.name;
        }
    }
    // Creation's record also ends the creation flag.
    EXPECT_EQ(UiGameGetFlags() & 1u, 0u);
}

// Create starts the friend client and holds the skill icons; with the
// account's name, password and character name the pregame logs in by
// itself; destroy lets go of both.
TEST_F(UiGameFrameTest, CreateAndDestroy) {
    EXPECT_EQ(m_createCalls, Calls({"friendStart", "skillCacheAddRef"}));
    FrameDestroy(m_game);
    EXPECT_EQ(m_fake->calls, Calls({"sendCharacterSummary 877 0", "mapShutdown", "friendStop", "skillCacheRelease"}));
    struct Row {
        const char16_t* account;
        const char16_t* password;
        const char16_t* character;
        bool autoLogin;
    } rows[] = {
        {u"acct", u"pw", u"Char", true},
        {u"", u"pw", u"Char", false},
        {u"acct", u"", u"Char", false},
        {u"acct", u"pw", u"", false},
    };
    for (const Row& r : rows) {
        LoginRecord start = {};
        std::u16string email = u"mail", pw = r.password, ch = r.character;
        std::copy(email.begin(), email.end(), start.email);
        std::copy(pw.begin(), pw.end(), start.password);
        std::copy(ch.begin(), ch.end(), start.characterName);
        m_fake->start = &start;
        m_fake->accountName = r.account;
        m_fake->calls.clear();
        m_fake->screenMsgs.clear();
        m_game = FrameCreate(0, 0, 2, UiGameFrameProc, nullptr, u"Game");
        EXPECT_EQ(m_fake->calls, Calls({"friendStart", "missionSetAccountName mail", "crashSetAccount mail",
                                        "skillCacheAddRef"}));
        bool autoLogin = false;
        for (auto [code, msg] : m_fake->screenMsgs)
            autoLogin |= code == 5 && msg == UI_PREGAME_MSG_AUTO_LOGIN;
        EXPECT_EQ(autoLogin, r.autoLogin);
        FrameDestroy(m_game);
    }
    m_fake->start = nullptr;
    m_game = FrameCreate(0, 0, 2, UiGameFrameProc, nullptr, u"Game");
}

TEST_F(UiGameFrameTest, SecondGameFrameIsFatal) {
    EXPECT_DEATH(FrameCreate(0, 0, 3, UiGameFrameProc, nullptr, nullptr), "s_instance");
}

}  // namespace
