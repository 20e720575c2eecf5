#include "ui/game/uigameframe.h"

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/fake/services/uigamefakeservices.h"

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
    }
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
        FrameBroadcastMsg(UI_MSG_UI_STATE, 0, (uintptr_t)&state);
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
    FrameBroadcastMsg(UI_MSG_LEAVE_GAME, 1, 1);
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
        {1, false, -1, nullptr, {"missionDeleteReconnect", "logout"}},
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
    EXPECT_EQ(m_fake->calls, Calls({"logout"}));
    // The reconnect dialog: accepted without anything to reconnect logs out
    // and explains.
    FrameCreate(m_game, 0, UI_GAME_CHILD_RECONNECT, ScriptProc, nullptr, nullptr);
    m_fake->calls.clear();
    FrameNotify(Child(UI_GAME_CHILD_RECONNECT), 6, 0, 0);
    EXPECT_EQ(m_fake->calls, Calls({"missionReconnect", "logout"}));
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
}

TEST_F(UiGameFrameTest, MapLoaded) {
    uint32_t result = 7;
    UiMapLoaded m = {u"map", 30, 1, nullptr, 10.0f, 1, &result};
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
    EXPECT_EQ(m_fake->calls, Calls({"downloadSetMode 4", "mapLoad 30 1"}));
    // Bit 0: the game view comes without a loading screen and without a
    // complaint.
    FrameBroadcastMsg(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
    EXPECT_TRUE(Child(CONTROL_GAME_VIEW));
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
    EXPECT_EQ(m_fake->calls.front(), "sendCharacterSummary 877 0");
    // Leaving with logout requested logs out; result 1 shows no error.
    FrameDestroyChildren(m_game);
    FrameBroadcastMsg(UI_MSG_LEAVE_GAME, 1, 0);
    m_fake->calls.clear();
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 1, 0);
    EXPECT_EQ(m_fake->calls.back(), "logout");
    EXPECT_FALSE(Child(UI_GAME_CHILD_ERROR_DONE));
    // Result 7 with a matching reconnection record offers to reconnect.
    m_fake->reconnectMatches = true;
    FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 7, 0);
    EXPECT_TRUE(Child(UI_GAME_CHILD_RECONNECT));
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

TEST_F(UiGameFrameTest, SecondGameFrameIsFatal) {
    EXPECT_DEATH(FrameCreate(0, 0, 3, UiGameFrameProc, nullptr, nullptr), "s_instance");
}

}  // namespace
