// The road into a map through the fakes: the game frame creates the loading
// screen on the travel's loading broadcast, the map loads, and the game view
// takes over when agents report while the loading screen fades out over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/fake/services/uigamefakeservices.h"
#include "ui/game/gmview.h"
#include "ui/game/uigameframe.h"
#include "ui/loading/ldframe.h"

namespace {

class GmRoadTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    UiGameServices m_services;
    FrameId m_game = 0;
    uint32_t m_sendDelay = 0;
    static GmRoadTest* s_test;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 5000);
        UiGameFakeInstall();
        m_services = UiGameGetServices();
        m_services.screens[UI_GAME_CHILD_LOADING] = LdFrameProc;
        m_services.screens[CONTROL_GAME_VIEW] = GmViewProc;
        UiGameSetServices(&m_services);
        s_test = this;
        static GmViewServices view = {};
        view.setSendDelay = [](uint32_t ms) { s_test->m_sendDelay = ms; };
        GmViewSetServices(&view);
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        m_game = FrameCreate(0, 0, 2, UiGameFrameProc, nullptr, u"Game");
    }
    void TearDown() override {
        FrameDestroy(m_game);
        UiCtlDlgSetFlagSource(nullptr);
        GmViewSetServices(nullptr);
        UiGameFakeRemove();
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    uint32_t State() {
        uint32_t state = UI_STATE_NONE;
        FrameBroadcastMsg(UI_MSG_STATE, 0, (uintptr_t)&state);
        return state;
    }
    FrameId Child(int32_t code) {
        FrameId child = FrameGetChild(m_game, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
};
GmRoadTest* GmRoadTest::s_test;

TEST_F(GmRoadTest, TravelLoadingThenGameView) {
    LdCreateParam travel = {12, 0, 7};
    FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, (uintptr_t)&travel, 0);
    FrameId loading = Child(UI_GAME_CHILD_LOADING);
    ASSERT_TRUE(loading);
    EXPECT_EQ(State(), (uint32_t)UI_STATE_LOADING);
    EXPECT_TRUE(FrameGetChild(loading, LD_CHILD_PROGRESS));

    uint32_t result = 0;
    UiMapLoaded loaded = {u"map", 12, 0, 0, 0, 0, 0, &result};
    FrameBroadcastMsg(UI_MSG_MAP_LOADED, (uintptr_t)&loaded, 0);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(State(), (uint32_t)UI_STATE_LOADING);

    FrameBroadcastMsg(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
    FrameId view = Child(CONTROL_GAME_VIEW);
    ASSERT_TRUE(view);
    EXPECT_EQ(State(), (uint32_t)UI_STATE_IN_GAME);
    EXPECT_TRUE(FrameGetChild(view, 12));   // the chat's placeholder
    EXPECT_TRUE(FrameGetChild(view, 110));  // the start-menu bar's
    // The loading screen is still there, fading out over the view.
    EXPECT_EQ(Child(UI_GAME_CHILD_LOADING), loading);
    FrameContentUpdate(1.0f);
    EXPECT_EQ(Child(UI_GAME_CHILD_LOADING), loading);
    FrameContentUpdate(0.6f);
    FrameContentUpdate(0.0f);
    EXPECT_FALSE(Child(UI_GAME_CHILD_LOADING));
    EXPECT_EQ(State(), (uint32_t)UI_STATE_IN_GAME);

    // The view sets the send delay on every render tick.
    FrameRenderBeginMsg begin = {};
    FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
    EXPECT_EQ(m_sendDelay, GM_DEFAULT_FLUSH_MS);
}

// Play, leave the world, Play again: the second road ends in a game view
// as whole as the first, and nothing of the first view's end reaches the
// second.
TEST_F(GmRoadTest, ASecondPlayAfterLeavingTheWorld) {
    FrameCreate(m_game, 0, UI_GAME_CHILD_PREGAME, m_services.screens[UI_GAME_CHILD_PREGAME], nullptr, nullptr);
    UiCharChosen chosen = {};
    chosen.key[0] = 6;
    std::fill(std::begin(chosen.name), std::end(chosen.name), u'n');
    chosen.map = 12;
    FrameId views[2] = {};
    uint8_t masks[CONTROL_DIRECTLY_MAPPED_TERM] = {};
    for (int play = 0; play < 2; ++play) {
        std::string name = play ? "second play" : "first play";
        FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
        ASSERT_TRUE(pregame) << name;
        FrameNotify(pregame, 12, 0, (uintptr_t)&chosen);
        EXPECT_TRUE(Child(UI_GAME_CHILD_NET_CANCEL_TRAVEL)) << name << ": the travel waits on the server";

        LdCreateParam travel = {12, 0, 7};
        FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, (uintptr_t)&travel, 0);
        FrameId loading = Child(UI_GAME_CHILD_LOADING);
        ASSERT_TRUE(loading) << name;
        EXPECT_EQ(State(), (uint32_t)UI_STATE_LOADING) << name;
        EXPECT_FALSE(Child(UI_GAME_CHILD_PREGAME)) << name;
        uint32_t result = 0;
        UiMapLoaded loaded = {u"map", 12, 0, 0, 0, 0, 0, &result};
        FrameBroadcastMsg(UI_MSG_MAP_LOADED, (uintptr_t)&loaded, 0);
        EXPECT_EQ(result, 1u) << name;

        FrameBroadcastMsg(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
        FrameId view = Child(CONTROL_GAME_VIEW);
        ASSERT_TRUE(view) << name;
        views[play] = view;
        EXPECT_EQ(State(), (uint32_t)UI_STATE_IN_GAME) << name;
        for (float seconds : {1.0f, 0.6f, 0.0f, 0.0f})
            FrameContentUpdate(seconds);
        EXPECT_FALSE(Child(UI_GAME_CHILD_LOADING)) << name << ": faded out";
        // The view is whole and is the one that answers.
        EXPECT_EQ(Child(CONTROL_GAME_VIEW), view) << name;
        EXPECT_TRUE(FrameGetChild(view, 12)) << name;
        EXPECT_TRUE(FrameGetChild(view, 110)) << name;
        // The same masks as the first view had (these services keep no
        // window places, so the customisation hides what they place).
        for (int32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code) {
            if (!play)
                masks[code] = GmViewGetShowMask(code);
            else
                EXPECT_EQ(GmViewGetShowMask(code), masks[code]) << name << " code " << code;
        }
        m_sendDelay = 0;
        FrameRenderBeginMsg begin = {};
        FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
        EXPECT_EQ(m_sendDelay, GM_DEFAULT_FLUSH_MS) << name;
        FrameId quest = GmViewShowDialog(view, 39, true, nullptr);
        ASSERT_TRUE(quest) << name;
        EXPECT_EQ(FrameGetParent(quest), view) << name;

        // Leave the world: the server's answer closes the view and the
        // pregame shows again.
        FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, 1, 1);
        FrameBroadcastMsg(UI_MSG_REQUEST_DONE, 0, 0);
        EXPECT_FALSE(Child(CONTROL_GAME_VIEW)) << name;
        EXPECT_FALSE(FrameGetChild(m_game, CONTROL_GAME_VIEW)) << name << ": gone at once, not fading";
        EXPECT_TRUE(Child(UI_GAME_CHILD_PREGAME)) << name;
        EXPECT_NE(State(), (uint32_t)UI_STATE_IN_GAME) << name;
    }
    EXPECT_NE(views[0], views[1]);
}

}  // namespace
