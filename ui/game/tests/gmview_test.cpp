#include "ui/game/gmview.h"
#include "ui/game/gmskbar.h"
#include "ui/game/gmcoreaction.h"
#include "ui/game/gmwalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/rtl/str.h"
#include "const/constkey.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/gr/grtransform.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmviewkeys.h"
#include "ui/game/tests/gmviewfixture.h"
#include "ui/game/controls/gmctlsklist.h"
#include "ui/game/controls/gmctlsklistctx.h"
#include "engine/frame/frint.h"

namespace {

using Calls = std::vector<std::string>;

// The view's neighbours, recording.
struct Fake {
    Calls calls;
    uint32_t mapKind = GM_MAP_OUTPOST;
    uint32_t mapFlags = 0;
    uint32_t category = 0;
    bool observer = false;
    bool district = false;
    bool perf = false;
    std::set<uint32_t> flags = {21, 23};
    std::map<uint32_t, GmWindowPref> windows;
    std::set<uint32_t> menuItems;
    uint32_t flushMs = 16;
    bool postProcess = true;
    std::vector<GmScreenEffect> effects;
    uint32_t fadeOuts = 0;
    bool fovSet = false;
    float fov = 0;
    bool fullScreen = false;
    // The chat's calls, apart from the others.
    Calls chat;
    bool party = true;
    std::map<uint32_t, std::u16string> npcNames;
    // Messages 70 and 73 to the party frame and the vendor dialogs.
    Calls windowMsgs;
    // The game camera's view, when set; the cut-scene's, and how its
    // update ends it (0 on, 1 by its end message, 2 untold).
    bool camSet = false;
    float camEye[3] = {}, camTarget[3] = {};
    float cineEye[3] = {}, cineTarget[3] = {};
    float cineFov = 0;
    int cineEnd = 0;
    // A begun cut-scene plays when the view is made.
    bool cinePlaying = false;
    uint32_t controlled = 0;
    // The agents the skill bar is given.
    std::vector<uint32_t> barAgents;
};
Fake* s_fake;

void Log(const std::string& line) {
    s_fake->calls.push_back(line);
}

// The party frame's and vendor dialogs' stand-in: logs what the view tells
// them.
int32_t WindowProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && (hdr->msgId == 70 || hdr->msgId == 73)) {
        std::string line = std::to_string(FrameGetCode(hdr->frameId)) + " " + std::to_string(hdr->msgId) + " ";
        line += hdr->msgId == 70 ? std::to_string(reinterpret_cast<const uintptr_t*>(first)[0])
                                 : std::to_string(first);
        s_fake->windowMsgs.push_back(line);
        return 0;
    }
    return GmPlaceholderProc(hdr, first, second);
}

// The skill bar's stand-in: keeps the agents the view gives it.
int32_t BarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == GM_SKBAR_MSG_SET_AGENT) {
        s_fake->barAgents.push_back((uint32_t)first);
        return 0;
    }
    return GmPlaceholderProc(hdr, first, second);
}

const GmViewServices SERVICES = [] {
    GmViewServices s = {};
    s.mapId = [] { return 12u; };
    s.worldMapProc = FrameDefProc;
    s.mapKind = [] { return s_fake->mapKind; };
    s.mapFlags = [] { return s_fake->mapFlags; };
    s.mapCategory = [] { return s_fake->category; };
    s.isObserver = [] { return s_fake->observer; };
    s.hasDistrict = [] { return s_fake->district; };
    s.prefFlag = [](uint32_t flag) { return s_fake->flags.count(flag) != 0; };
    s.prefSetFlag = [](uint32_t flag, uint32_t value) { Log("prefSetFlag " + std::to_string(flag) + " " + std::to_string(value)); };
    s.getWindowPref = [](uint32_t pref, GmWindowPref* out) {
        auto it = s_fake->windows.find(pref);
        // The HUD's places start visible, the dialogs' closed, the start
        // menu's icons (35..50) off the screen, as the store gives them.
        const GmWindowPref fresh = {pref < 51 ? (pref >= 35 ? 3u : 1u) : 0u, 0, 0, 0, 0};
        *out = it != s_fake->windows.end() ? it->second : fresh;
    };
    s.setWindowPref = [](uint32_t pref, const GmWindowPref* record) {
        Log("setWindowPref " + std::to_string(pref));
        s_fake->windows[pref] = *record;
    };
    s.setWindowVisible = [](uint32_t pref, bool visible) {
        Log("setWindowVisible " + std::to_string(pref) + " " + std::to_string(visible));
        auto& w = s_fake->windows[pref];
        w.flags = visible ? (w.flags | 1) : (w.flags & ~1u);
    };
    s.startMenuItemEnabled = [](uint32_t item) { return s_fake->menuItems.count(item) != 0; };
    s.commandLineFlag = [](uint32_t flag) { return flag == 22 && s_fake->perf; };
    s.configValue = [](const char*, uint32_t) { return s_fake->flushMs; };
    s.setSendDelay = [](uint32_t ms) { Log("setSendDelay " + std::to_string(ms)); };
    s.camSetAgent = [](uint32_t agent) { Log("camSetAgent " + std::to_string(agent)); };
    s.camReset = [] { Log("camReset"); };
    s.camSetMode = [](uint32_t mode, bool on) { Log("camSetMode " + std::to_string(mode) + " " + std::to_string(on)); };
    s.camSetInvertY = [](bool on) { Log("camSetInvertY " + std::to_string(on)); };
    s.walkSetPlayer = [](uint32_t player) { Log("walkSetPlayer " + std::to_string(player)); };
    s.walkReset = [] { Log("walkReset"); };
    s.walkSetDoubleTap = [](bool on) { Log("walkSetDoubleTap " + std::to_string(on)); };
    s.walkUpdate = [](float seconds) { Log("walkUpdate " + std::to_string(seconds)); };
    s.progressTick = [](float seconds) { Log("progressTick " + std::to_string(seconds)); };
    s.camUpdate = [](float, float* eye, float* target, float* fov) {
        if (s_fake->fovSet)
            *fov = s_fake->fov;
        if (s_fake->camSet) {
            memcpy(eye, s_fake->camEye, sizeof(s_fake->camEye));
            memcpy(target, s_fake->camTarget, sizeof(s_fake->camTarget));
        }
    };
    s.camRotate = [](uint32_t flags, float dx, float dy) {
        char line[64];
        snprintf(line, sizeof(line), "camRotate %u %g %g", flags, (double)dx, (double)dy);
        Log(line);
    };
    s.camSetRotateVelocity = [](float x, float y) {
        char line[64];
        snprintf(line, sizeof(line), "camSetRotateVelocity %g %g", (double)x, (double)y);
        Log(line);
    };
    s.camZoom = [](float notches) {
        char line[32];
        snprintf(line, sizeof(line), "camZoom %g", (double)notches);
        Log(line);
    };
    s.camOnAgentRemoved = [](uint32_t agent) { Log("camOnAgentRemoved " + std::to_string(agent)); };
    s.cineUpdate = [](float seconds, float* eye, float* target, float* fov) -> uint32_t {
        Log("cineUpdate " + std::to_string(seconds));
        memcpy(eye, s_fake->cineEye, sizeof(s_fake->cineEye));
        memcpy(target, s_fake->cineTarget, sizeof(s_fake->cineTarget));
        *fov = s_fake->cineFov;
        if (s_fake->cineEnd == 1)
            FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
        return s_fake->cineEnd ? GM_CINE_ENDED : 0;
    };
    s.cinePlaying = [] { return s_fake->cinePlaying; };
    s.focusAgent = [] { return 40u; };
    s.playerId = [] { return 3u; };
    s.postProcessAvailable = [] { return s_fake->postProcess; };
    s.screenEffect = [](const GmScreenEffect* e) {
        if (e)
            s_fake->effects.push_back(*e);
        else
            ++s_fake->fadeOuts;
    };
    s.fullScreen = [] { return s_fake->fullScreen; };
    s.playSound = [](uint32_t file, uint32_t flags) { Log("playSound " + std::to_string(file) + " " + std::to_string(flags)); };
    s.chatNames = [](bool on) { s_fake->chat.push_back("names " + std::to_string(on)); };
    s.chatWhispers = [](bool shown) { s_fake->chat.push_back("whispers " + std::to_string(shown)); };
    s.hasParty = [] { return s_fake->party; };
    s.npcName = [](uint32_t agent) -> const char16_t* {
        Log("npcName " + std::to_string(agent));
        auto it = s_fake->npcNames.find(agent);
        return it == s_fake->npcNames.end() ? nullptr : it->second.c_str();
    };
    s.hudProc = [](int32_t code) -> FrameProc {
        return code == CONTROL_PARTY_MAIN ? WindowProc : code == GM_HUD_SKILL_BAR ? BarProc : nullptr;
    };
    s.dialogProc = [](uint32_t dialog) -> FrameProc {
        return dialog == DLG_VENDOR || dialog == DLG_NPC_INTERACT ? WindowProc : nullptr;
    };
    s.controlledAgent = [] { return s_fake->controlled; };
    return s;
}();

class GmViewTest : public GmViewFixture {
protected:
    Fake m_fake;
    std::vector<uint32_t> m_hints;
    FrameId m_listener = 0;
    void SetUp() override {
        s_fake = &m_fake;
        SetUpView(&SERVICES);
    }
    void TearDown() override {
        GmViewFixture::TearDown();
        s_fake = nullptr;
    }
    std::set<int32_t> Children() const {
        std::set<int32_t> codes;
        for (int32_t code = 0; code < 140; ++code)
            if (FrameGetChild(m_view, code))
                codes.insert(code);
        return codes;
    }
    bool Shown(int32_t code) const { return FrameIsShown(FrameGetChild(m_view, code)) != 0; }
};

// Which HUD frames a view has, by player or observer and map kind.
TEST_F(GmViewTest, HudByViewAndMap) {
    const std::set<int32_t> both = {1, 12, 14, 15, 77, 85, 94, 96, 102, 110, 111};
    std::set<int32_t> player = both;
    player.insert({11, 13, 75, 79, 84, 92, 93, 95, 101, 103, 104, 108, 109, 112, 113});
    std::set<int32_t> observer = both;
    observer.insert({86, 88});
    struct Row {
        const char* what;
        bool observer;
        uint32_t kind, category;
        bool district, perf;
        std::set<int32_t> expected;
        uint32_t skillBarStyles;
    } rows[] = {
        {"player in an outpost", false, 0, 0, false, false, player, 0xe000},
        {"player in a game map", false, 1, 0, false, false, player, 0xc000},
        {"game map of category 5", false, 1, 5, false, false, {}, 0xc000},
        {"outpost with a district", false, 0, 0, true, false, {}, 0xe000},
        {"observer", true, 1, 0, true, true, {}, 0},
    };
    rows[2].expected = player;
    rows[2].expected.erase(113);
    rows[3].expected = player;
    rows[3].expected.insert(76);
    rows[4].expected = observer;
    rows[4].expected.insert(7);
    for (const Row& r : rows) {
        m_fake.observer = r.observer;
        m_fake.mapKind = r.kind;
        m_fake.category = r.category;
        m_fake.district = r.district;
        m_fake.perf = r.perf;
        ASSERT_TRUE(Create()) << r.what;
        EXPECT_EQ(Children(), r.expected) << r.what;
        if (r.skillBarStyles) {
            EXPECT_EQ(FrameTestStyles(FrameGetChild(m_view, 101), 0xffffff) & 0xf000, r.skillBarStyles) << r.what;
        }
        if (!r.observer) {
            EXPECT_FALSE(Shown(112)) << "the trade button starts hidden";
        }
        GmCustomizeTable table;
        GmViewGetCustomizeTable(m_view, &table);
        EXPECT_EQ(table.codeCount, r.observer ? 9u : 26u) << r.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// The skill bar shows the controlled agent, from the view's creation and
// whenever the player controls another character; the view answers the
// slots' questions and opens the deck builder for the agent a slot names.
TEST_F(GmViewTest, TheSkillBarShowsTheControlledAgentAndReachesTheView) {
    m_fake.controlled = 55;
    ASSERT_TRUE(Create());
    EXPECT_EQ(m_fake.barAgents, std::vector<uint32_t>{55});
    m_fake.controlled = 56;
    FrameBroadcastMsg(GM_MSG_CONTROLLED_PLAYER, 3, 0);
    EXPECT_EQ(m_fake.barAgents, (std::vector<uint32_t>{55, 56}));

    uint32_t suppressed = 7;
    FrameBroadcastMsg(GM_SKBAR_UI_ACTIONS_SUPPRESSED, (uintptr_t)&suppressed, 0);
    EXPECT_EQ(suppressed, 0u);
    GmViewChangeFlags(GM_FLAG_SUPPRESS_ACTIONS, 0);
    FrameBroadcastMsg(GM_SKBAR_UI_ACTIONS_SUPPRESSED, (uintptr_t)&suppressed, 0);
    EXPECT_EQ(suppressed, 1u);
    GmViewChangeFlags(0, GM_FLAG_SUPPRESS_ACTIONS);

    const int32_t deck = CONTROL_DIALOG_FIRST + (int32_t)GM_DIALOG_DECK_BUILDER;
    FrameBroadcastMsg(GM_SKBAR_UI_OPEN_DECK_BUILDER, 56, 0);
    EXPECT_TRUE(FrameGetChild(m_view, deck));
    FrameBroadcastMsg(GM_SKBAR_UI_OPEN_DECK_BUILDER, 56, 0);
    FrameFreeReleasedIds();
    const FrameId again = FrameGetChild(m_view, deck);
    EXPECT_TRUE(!again || FrameIsDestroying(again)) << "a second click closes it";
}

// A HUD frame whose window preference is not visible stays hidden by the
// customisation, unless it is always shown; the preference places it.
TEST_F(GmViewTest, CustomisationHidesAndPlaces) {
    for (uint32_t pref : {3u, 4u, 13u, 26u, 20u})
        m_fake.windows[pref] = {0, 0, 0, 0, 0};  // Bundle, Chat, Hint, StartMenuBar, SkillBar
    m_fake.windows[7] = {1 | 0x4 | 0x8, 10, 20, 0, 0};  // Compass at the top left
    Create();
    struct Row {
        int32_t code;
        bool shown;
    } rows[] = {{11, true}, {12, false}, {95, true}, {110, true}, {101, false}, {13, true}, {14, true}};
    for (const Row& r : rows) {
        EXPECT_EQ(Shown(r.code), r.shown) << r.code;
        EXPECT_EQ(GmViewGetShowMask(r.code) != 0, !r.shown) << r.code;
    }
    FramePosition p;
    FrameGetPosition(FrameGetChild(m_view, 13), &p);
    EXPECT_EQ(p.anchors, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    EXPECT_FLOAT_EQ(p.left, 10);
    EXPECT_FLOAT_EQ(p.top, 20);
}

TEST_F(GmViewTest, WindowPreferenceAndPositionRoundTrip) {
    struct Row {
        uint32_t flags;
        uint32_t anchors;
    } rows[] = {{0x2, FRAME_ANCHOR_DEFAULT}, {0x4, FRAME_ANCHOR_LEFT}, {0x8, FRAME_ANCHOR_TOP},
                {0x10, FRAME_ANCHOR_RIGHT}, {0x20, FRAME_ANCHOR_BOTTOM}, {0x3C, 0x1E}};
    for (const Row& r : rows) {
        GmWindowPref w = {r.flags | 1, 1, 2, 3, 4};
        FramePosition p = GmViewWindowToPosition(w);
        EXPECT_EQ(p.anchors, r.anchors) << r.flags;
        EXPECT_EQ(p.left, 1);
        EXPECT_EQ(p.bottom, 4);
        EXPECT_EQ(p.right, 3);
        EXPECT_EQ(p.top, 2);
        GmWindowPref back = GmViewPositionToWindow(p, true);
        EXPECT_EQ(back.flags, w.flags);
        EXPECT_EQ(back.top, 2);
        EXPECT_EQ(back.bottom, 4);
    }
}

// Reasons add up: a child shows only when no reason hides it. A cinematic
// hides 10..133, the open world map 11..131.
TEST_F(GmViewTest, ShowMasks) {
    Create();
    FrameCreate(m_view, 0, 10, GmPlaceholderProc, nullptr, nullptr);
    FrameCreate(m_view, 0, 133, GmPlaceholderProc, nullptr, nullptr);
    GmViewShowAll(m_view, GM_SHOW_CINEMATIC, false);
    for (int32_t code : {10, 11, 110, 133})
        EXPECT_FALSE(Shown(code)) << code;
    EXPECT_TRUE(Shown(1));
    GmViewShowAll(m_view, GM_SHOW_WORLD_MAP, false);
    GmViewShowAll(m_view, GM_SHOW_CINEMATIC, true);
    EXPECT_TRUE(Shown(10));
    EXPECT_TRUE(Shown(133));
    EXPECT_FALSE(Shown(11));
    EXPECT_FALSE(Shown(131 - 20));
    GmViewSetShowMask(m_view, 12, false, GM_SHOW_PLAYER);
    GmViewShowAll(m_view, GM_SHOW_WORLD_MAP, true);
    EXPECT_TRUE(Shown(11));
    EXPECT_FALSE(Shown(12));
    EXPECT_EQ(GmViewGetShowMask(12), 1);
    // A cinematic broadcast does the same.
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    EXPECT_FALSE(Shown(11));
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
    EXPECT_TRUE(Shown(11));
}

// An observer's extra party windows all share code 134; every one of them
// follows the party frame's mask, not only the first.
TEST_F(GmViewTest, ObserverPartyWindowsFollowThePartyMask) {
    m_fake.observer = true;
    Create();
    FrameId windows[3];
    for (FrameId& w : windows) {
        w = FrameCreate(m_view, 0, CONTROL_PARTY_SPAWNED, GmPlaceholderProc, nullptr, nullptr);
        ASSERT_TRUE(w);
    }
    GmViewShowAll(m_view, GM_SHOW_CINEMATIC, false);
    for (FrameId w : windows)
        EXPECT_FALSE(FrameIsShown(w));
    GmViewShowAll(m_view, GM_SHOW_CINEMATIC, true);
    for (FrameId w : windows)
        EXPECT_TRUE(FrameIsShown(w));
    GmViewSetShowMask(m_view, CONTROL_PARTY_MAIN, false, GM_SHOW_PLAYER);  // the player hid the party
    GmViewShowAll(m_view, GM_SHOW_WORLD_MAP, true);
    for (FrameId w : windows)
        EXPECT_FALSE(FrameIsShown(w));
}

TEST_F(GmViewTest, ProgramFaultsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Create();
    EXPECT_DEATH(GmViewSetShowMask(m_view, 134, true, 0), "CONTROL_DIRECTLY_MAPPED_TERM");
    EXPECT_DEATH(GmViewSetShowMask(m_view, 12, true, 4), "SHOW_TYPES");
    EXPECT_DEATH(GmViewShowAll(m_view, 3, true), "showType");
    EXPECT_DEATH(GmViewShowDialog(m_view, 57, true, nullptr), "s_floatingDialogs");
    EXPECT_DEATH(GmViewTemplateDialog(7), "templateToDialogMap");
    EXPECT_DEATH(GmViewCustomizeHud(m_view, 26), "codeCount");
}

// An arrival cinematic keeps the HUD hidden until the cinematic has run.
TEST_F(GmViewTest, ArrivalCinematic) {
    Create(1);
    EXPECT_EQ(GmViewGetFlags() & 0x40020, 0x40020u);
    EXPECT_FALSE(Shown(12));
    EXPECT_TRUE(Shown(1));
    EXPECT_EQ(FrameTestStyles(FrameGetChild(m_view, 1), 0xffff), 4224u);
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    EXPECT_EQ(GmViewGetFlags() & 0x40000, 0u);
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
    EXPECT_TRUE(Shown(12));
}

// Creation resets the camera and walking input in order and sets the view
// flags from the preferences; the trade prompt time sits 7.5 s back.
// The view makes the skill icons' overlays as it opens and frees them, and
// the cached icons, as it closes: once each.
TEST_F(GmViewTest, TheViewHoldsTheSkillIconOverlaysWhileOpen) {
    static GmViewServices s;
    const GmViewServices* before = &GmViewGetServices();
    s = *before;
    s.iconsInit = [] { Log("iconsInit"); };
    s.iconsShutdown = [] { Log("iconsShutdown"); };
    GmViewSetServices(&s);
    m_fake.calls.clear();
    Create();
    EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "iconsInit"), 1);
    EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "iconsShutdown"), 0);
    m_fake.calls.clear();
    FrameDestroy(m_view);
    m_view = 0;
    EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "iconsShutdown"), 1);
    EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "iconsInit"), 0);
    GmViewSetServices(before);
}

TEST_F(GmViewTest, CreationState) {
    struct Row {
        bool observer;
        uint32_t kind, mapFlags;
        std::set<uint32_t> prefs;
        Calls calls;
        uint32_t flags;
    } rows[] = {
        {false, 0, 0, {21, 23, 22, 66},
         {"camSetAgent 40", "walkSetPlayer 3", "camReset", "camSetMode 7 0", "camSetMode 8 0", "camSetMode 9 1",
          "camSetInvertY 1", "walkReset", "walkSetDoubleTap 1"}, 0x10},
        {false, 1, 0x20000, {}, {"camSetAgent 40", "walkSetPlayer 3", "camReset", "camSetMode 7 0", "camSetMode 8 0",
          "camSetMode 9 0", "camSetInvertY 0", "walkReset", "walkSetDoubleTap 0"}, 0x10 | 0x80 | 0x400 | 0x800},
        {true, 1, 0, {24, 21, 23}, {"camSetAgent 40", "camReset", "camSetMode 7 0", "camSetMode 8 1",
          "camSetMode 9 0", "camSetInvertY 0", "walkReset", "walkSetDoubleTap 0"}, 0x10},
        {true, 1, 0, {21, 23}, {"camSetAgent 40", "camReset", "camSetMode 7 1", "camSetMode 8 0",
          "camSetMode 9 0", "camSetInvertY 0", "walkReset", "walkSetDoubleTap 0"}, 0x10},
        // The highlights the player left on (preference flags 89 and 90).
        {false, 0, 0, {21, 23, 89}, {"camSetAgent 40", "walkSetPlayer 3", "camReset", "camSetMode 7 0",
          "camSetMode 8 0", "camSetMode 9 1", "camSetInvertY 0", "walkReset", "walkSetDoubleTap 0"}, 0x10 | 0x4000},
        {true, 1, 0, {21, 23, 89, 90}, {"camSetAgent 40", "camReset", "camSetMode 7 1", "camSetMode 8 0",
          "camSetMode 9 0", "camSetInvertY 0", "walkReset", "walkSetDoubleTap 0"}, 0x10 | 0x4000 | 0x8000},
    };
    for (const Row& r : rows) {
        m_fake.calls.clear();
        m_fake.observer = r.observer;
        m_fake.mapKind = r.kind;
        m_fake.mapFlags = r.mapFlags;
        m_fake.flags = r.prefs;
        Create();
        EXPECT_EQ(m_fake.calls, r.calls);
        EXPECT_EQ(GmViewGetFlags(), r.flags);
        EXPECT_EQ(TimeGet() - GmViewGetLastTradePromptTime(), 7500u);
        m_fake.calls.clear();
        FrameDestroy(m_view);
        m_view = 0;
        Calls destroyed = {"walkReset", "camReset"};
        if (!r.observer)
            destroyed.insert(destroyed.begin(), "playSound 265626 65");
        EXPECT_EQ(m_fake.calls, destroyed);
    }
}

// The chat's names follow the view; its whispers show while it is up, for
// a plain entry and an arrival alike, and are held again when it goes.
TEST_F(GmViewTest, ChatFollowsTheView) {
    for (uint32_t connectFlags : {0u, 1u}) {
        m_fake.chat.clear();
        FrameId view = Create(connectFlags);
        EXPECT_EQ(m_fake.chat, (Calls{"names 1", "whispers 1"}));
        m_fake.chat.clear();
        FrameDestroy(view);
        m_view = 0;
        EXPECT_EQ(m_fake.chat, (Calls{"whispers 0", "names 0"}));
    }
}

// Just after the clock starts "now - 7500" wraps; the time still lies
// 7.5 s back by signed difference.
TEST_F(GmViewTest, TradePromptTimeWraps) {
    PropContextSet(nullptr);
    PropContextDestroy(m_property);
    m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_property);
    const uint64_t start = TimeSecondsToFile(0);
    TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 100);
    Create();
    EXPECT_EQ((int32_t)(TimeGet() - GmViewGetLastTradePromptTime()), 7500);
    EXPECT_GT(GmViewGetLastTradePromptTime(), TimeGet());
}

// Every render tick sets the game connection's send delay from the
// mission's "MsgQueueFlushMs".
TEST_F(GmViewTest, UpdateSetsSendDelay) {
    Create();
    m_fake.calls.clear();
    m_fake.flushMs = 40;
    FrameRenderBeginMsg begin = {};
    FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
    EXPECT_EQ(m_fake.calls, Calls({"setSendDelay 40"}));
}

// Every frame update advances the mission's progress bars by the raw frame
// time, an observer's too; only a player walks, by the smoothed time.
TEST_F(GmViewTest, FrameUpdatesTickTheProgressBars) {
    for (bool observer : {false, true}) {
        m_fake.observer = observer;
        Create();
        m_fake.calls.clear();
        FrameUpdateMsg tick = {0.25f, 0.5f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
        EXPECT_EQ(m_fake.calls, observer ? Calls({"progressTick 0.500000"})
                                         : Calls({"walkUpdate 0.250000", "progressTick 0.500000"}));
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A cut-scene holds the camera between its start and its end: the view
// answers its capture with the camera it shows (the game camera's before
// its first frame: a cut-scene may begin on arrival), hands the cinematic mode
// to the camera, and takes each frame's view from the cut-scene (by the
// raw frame time) until the cut-scene ends, by its end message or, when
// the game connection went, by its update alone.
TEST_F(GmViewTest, ACutSceneHoldsTheCameraUntilItEnds) {
    auto tick = [](float raw) {
        FrameRenderBeginMsg begin = {0.01f, raw, nullptr};
        FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
    };
    auto capture = [] {
        std::vector<float> out(7, INFINITY);
        GmCameraQuery query = {&out[0], &out[3], &out[6]};
        FrameBroadcastMsg(GM_MSG_CAMERA_QUERY, (uintptr_t)&query, 0);
        return out;
    };
    const std::vector<float> game = {100, 200, -50, 100, 400, 0, GM_DEFAULT_FOV};
    const std::vector<float> cut = {7, 8, -9, 10, 11, 12, 0.6f};
    for (int end : {1, 2}) {
        SCOPED_TRACE(end);
        Create();
        m_fake.camSet = true;
        m_fake.fovSet = true;
        m_fake.fov = game[6];
        memcpy(m_fake.camEye, &game[0], sizeof(m_fake.camEye));
        memcpy(m_fake.camTarget, &game[3], sizeof(m_fake.camTarget));
        memcpy(m_fake.cineEye, &cut[0], sizeof(m_fake.cineEye));
        memcpy(m_fake.cineTarget, &cut[3], sizeof(m_fake.cineTarget));
        m_fake.cineFov = cut[6];
        m_fake.cineEnd = 0;
        // Before the view's first frame the game camera answers.
        EXPECT_EQ(capture(), game);
        tick(0.1f);
        EXPECT_EQ(capture(), game);
        m_fake.calls.clear();

        // A second start (a script ended by the next) keeps the one mode.
        FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 1, 0);
        FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
        EXPECT_TRUE(GmViewIsCinematic());
        EXPECT_EQ(m_fake.calls, Calls({"camSetMode 0 1"}));
        EXPECT_FALSE(Shown(12));
        m_fake.calls.clear();
        tick(0.25f);
        tick(NAN);
        tick(-1.0f);
        EXPECT_EQ(m_fake.calls, Calls({"setSendDelay 16", "cineUpdate 0.250000", "setSendDelay 16",
                                       "cineUpdate 0.000000", "setSendDelay 16", "cineUpdate 0.000000"}));
        // A step started again captures the cut-scene's own camera.
        EXPECT_EQ(capture(), cut);
        EXPECT_FLOAT_EQ(GmViewGetFov(), cut[6]);

        m_fake.calls.clear();
        m_fake.cineEnd = end;
        tick(0.5f);
        EXPECT_EQ(m_fake.calls, Calls({"setSendDelay 16", "cineUpdate 0.500000", "camSetMode 0 0"}));
        EXPECT_FALSE(GmViewIsCinematic());
        EXPECT_TRUE(Shown(12));
        // The last frame shows where the cut-scene ended; then the game
        // camera is back.
        EXPECT_EQ(capture(), cut);
        m_fake.calls.clear();
        tick(0.5f);
        FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
        EXPECT_EQ(m_fake.calls, Calls({"setSendDelay 16"}));
        EXPECT_EQ(capture(), game);
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A cut-scene that began before the view was made (its start message
// reached no view) holds the view's camera from the view's start: the view
// moves it on each frame and gives the camera back at its end, and an
// arrival view does not wait for a start message that has been and gone.
TEST_F(GmViewTest, ACutSceneBegunBeforeTheViewHoldsItsCamera) {
    for (uint32_t connectFlags : {0u, 1u}) {
        for (bool playing : {false, true}) {
            SCOPED_TRACE(std::to_string(connectFlags) + " " + std::to_string(playing));
            m_fake.calls.clear();
            m_fake.cinePlaying = playing;
            m_fake.cineEnd = 0;
            Create(connectFlags);
            EXPECT_EQ(GmViewIsCinematic(), playing);
            EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "camSetMode 0 1"), playing ? 1 : 0);
            EXPECT_EQ((GmViewGetFlags() & GM_FLAG_WAIT_CINEMATIC) != 0, connectFlags && !playing);
            EXPECT_EQ(Shown(12), !playing && !connectFlags);
            // A step started before the view's first frame starts from the
            // game camera.
            m_fake.camSet = true;
            const float game[3] = {100, 200, -50};
            memcpy(m_fake.camEye, game, sizeof(game));
            float eye[3] = {INFINITY, INFINITY, INFINITY}, target[3], fov = INFINITY;
            GmCameraQuery query = {eye, target, &fov};
            FrameBroadcastMsg(GM_MSG_CAMERA_QUERY, (uintptr_t)&query, 0);
            EXPECT_EQ(std::vector<float>(eye, eye + 3), std::vector<float>(game, game + 3));
            m_fake.calls.clear();
            FrameRenderBeginMsg begin = {0.01f, 0.2f, nullptr};
            FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
            EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "cineUpdate 0.200000"), playing ? 1 : 0);
            if (playing) {
                m_fake.cineEnd = 1;
                FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
                EXPECT_FALSE(GmViewIsCinematic());
                EXPECT_TRUE(Shown(12));
            }
            FrameDestroy(m_view);
            m_view = 0;
        }
    }
}

// An item window's request for the dye dialog opens it afresh with the
// pair each time; an empty request opens nothing.
TEST_F(GmViewTest, TheDyeRequestOpensTheDyeDialogWithItsPair) {
    Create();
    FrameBroadcastMsg(GM_MSG_OPEN_DYE, 0, 0);
    EXPECT_FALSE(DialogGetFrame(m_view, GM_DIALOG_DYE));
    const uint32_t pair[2] = {41, 40};
    FrameBroadcastMsg(GM_MSG_OPEN_DYE, (uintptr_t)pair, 0);
    const FrameId first = DialogGetFrame(m_view, GM_DIALOG_DYE);
    ASSERT_TRUE(first);
    EXPECT_EQ(FrameGetCode(first), (int32_t)GM_DIALOG_DYE + 18);
    FrameBroadcastMsg(GM_MSG_OPEN_DYE, (uintptr_t)pair, 0);
    EXPECT_TRUE(DialogGetFrame(m_view, GM_DIALOG_DYE));
    EXPECT_FALSE(FrameIsValid(first));
}

// Opening, raising, rebuilding, toggling and closing a dialog.
TEST_F(GmViewTest, DialogShowToggleClose) {
    Create();
    m_fake.calls.clear();
    FrameId quest = GmViewShowDialog(m_view, 39, true, nullptr);
    ASSERT_TRUE(quest);
    EXPECT_EQ(FrameGetCode(quest), 57);
    EXPECT_EQ(DialogGetFrame(m_view, 39), quest);
    EXPECT_TRUE(FrameHasClass(quest, UiCtlDlgProc));
    EXPECT_EQ(m_fake.calls, Calls({"setWindowVisible 79 1"}));
    EXPECT_EQ(GmViewShowDialog(m_view, 39, true, nullptr), quest);  // raised only
    int param = 5;
    FrameId rebuilt = GmViewShowDialog(m_view, 39, true, &param);
    EXPECT_NE(rebuilt, quest);
    EXPECT_EQ(DialogGetFrame(m_view, 39), rebuilt);
    m_fake.calls.clear();
    EXPECT_EQ(GmViewToggleDialog(m_view, 39, nullptr), 0u);
    EXPECT_EQ(DialogGetFrame(m_view, 39), 0u);
    EXPECT_EQ(m_fake.calls, Calls({"setWindowVisible 79 0"}));  // not reopened next map
    EXPECT_TRUE(GmViewToggleDialog(m_view, 39, nullptr));
    // Rows that do not remember store nothing.
    m_fake.calls.clear();
    GmViewShowDialog(m_view, 12, true, nullptr);
    EXPECT_EQ(m_fake.calls, Calls());
    EXPECT_EQ(GmViewTemplateDialog(2), 48u);
    EXPECT_EQ(GmViewTemplateDialog(0), 46u);
    EXPECT_EQ(GmViewTemplateDialog(6), 52u);
}

// The key names decode from a string file in an archive in memory.
class GmViewHotkeyTest : public GmViewTest {
protected:
    HArchive m_archive = nullptr;
    uint32_t m_savedKeys[FRAME_KEYS] = {};
    void SetUp() override {
        GmViewTest::SetUp();
        FrameGetKeyRemapTable(FRAME_KEYS, m_savedKeys);
        static const FileArchiveApi s_memory = TestArchiveApi();
        FileSetArchiveApi(&s_memory);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        // The default archive is the process's, set outside any context.
        PropContextSet(nullptr);
        ArchiveSetDefault(m_archive);
        PropContextSet(m_property);
        TextSetDownloadFunc(Store, 16384);
        char16_t name[3];
        FileIdToName(6201, name);
        const char16_t* names[1] = {name};
        TextSetLanguageFiles(0, 1, names);
    }
    void TearDown() override {
        FrameSetKeyRemapTable(FRAME_KEYS, m_savedKeys);
        GmViewTest::TearDown();
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    static void Store(uint32_t fileId) {
        std::ifstream in(std::string(GM_STRINGS_DIR) + "/strings" + std::to_string(fileId) + ".bin",
                         std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(bytes.empty()) << fileId;
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    // Binds a key action to one OS key alone (none past the table).
    static void Bind(uint32_t action, uint32_t osKey) {
        uint32_t table[FRAME_KEYS];
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        for (uint32_t& k : table)
            if (k == action)
                k = 0;
        if (osKey < FRAME_KEYS)
            table[osKey] = action;
        FrameSetKeyRemapTable(FRAME_KEYS, table);
    }
    static std::u16string Hotkey(FrameId frame) {
        for (int n = 0; n < 20 && FrameGetHotkeyText(frame)[0] == 0; ++n)
            TextUpdate(100);
        return FrameGetHotkeyText(frame);
    }
    // What a coded text reads as on a title bar.
    static std::u16string Shown(const char16_t* coded) {
        FrameId probe = FrameCreate(0, 0, 0, GmPlaceholderProc, nullptr, nullptr);
        FrameSetHotkey(probe, coded);
        const std::u16string text = Hotkey(probe);
        FrameDestroy(probe);
        return text;
    }
};

// A dialog's title bar names the key bound to its key action and names it
// again when the keys are remapped; a key no longer bound leaves no name; a
// row without a key action keeps its bar as it is.
TEST_F(GmViewHotkeyTest, DialogHotkeyFollowsTheKeyMap) {
    constexpr uint32_t QUEST_KEY = 142, ATTRIBUTES_KEY = 138, QUEST = 39, ATTRIBUTES = 8, DYE = 11;
    // Keypad keys: named by their own texts, whatever the layout.
    constexpr uint32_t KEY_A = 96, KEY_B = 97, KEY_C = 98;
    Bind(QUEST_KEY, KEY_A);
    ASSERT_TRUE(GmViewHotkeyText(QUEST_KEY));
    EXPECT_EQ(std::u16string(GmViewHotkeyText(QUEST_KEY)), std::u16string(ConstKeyGetText(KEY_A)));
    const std::u16string a = Shown(ConstKeyGetText(KEY_A)), b = Shown(ConstKeyGetText(KEY_B));
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
    Create();
    FrameId quest = GmViewShowDialog(m_view, QUEST, true, nullptr);
    EXPECT_EQ(Hotkey(quest), a);
    Bind(QUEST_KEY, KEY_B);
    EXPECT_EQ(Hotkey(quest), b) << "the remap names the new key";
    Bind(QUEST_KEY, FRAME_KEYS);
    EXPECT_EQ(GmViewHotkeyText(QUEST_KEY), nullptr);
    EXPECT_EQ(Hotkey(quest), u"") << "no key, no name";

    FrameId attributes = GmViewShowDialog(m_view, ATTRIBUTES, true, nullptr);
    FrameId dye = GmViewShowDialog(m_view, DYE, true, nullptr);
    FrameSetHotkey(dye, ConstKeyGetText(KEY_A));
    Bind(ATTRIBUTES_KEY, KEY_C);
    EXPECT_EQ(Hotkey(attributes), Shown(ConstKeyGetText(KEY_C)));
    EXPECT_EQ(Hotkey(dye), a);
}

// A dialog whose code a mask hides is created hidden and shows when the
// mask clears.
TEST_F(GmViewTest, DialogCreatedHiddenBehindMask) {
    Create();
    GmViewShowAll(m_view, GM_SHOW_WORLD_MAP, false);
    FrameId friends = GmViewShowDialog(m_view, 13, true, nullptr);
    EXPECT_FALSE(FrameIsShown(friends));
    GmViewShowAll(m_view, GM_SHOW_WORLD_MAP, true);
    EXPECT_TRUE(FrameIsShown(friends));
}

// Remembered rows reopen at creation when their preference says visible:
// with a start-menu item only when that item is enabled, without one only
// with the reopen flag (PartyMinions).
TEST_F(GmViewTest, RememberedDialogsReopen) {
    for (uint32_t pref : {79u, 58u, 93u, 51u, 57u})
        m_fake.windows[pref] = {1, 0, 0, 0, 0};
    m_fake.menuItems = {15};  // Quest's item; Friends' (4) is not enabled
    Create();
    std::set<uint32_t> open;
    for (uint32_t d = 0; d < GM_DIALOGS; ++d)
        if (DialogGetFrame(m_view, d))
            open.insert(d);
    EXPECT_EQ(open, std::set<uint32_t>({28, 39}));
}

// Moving a dialog saves its placement into its row's preference; Vendor
// alone saves without one (92), the party frame into 72.
TEST_F(GmViewTest, PlacementSavedOnMove) {
    Create();
    struct Row {
        uint32_t dialog;
        const char* saved;
    } rows[] = {{39, "setWindowPref 79"}, {48, "setWindowPref 85"}, {49, "setWindowPref 85"},
                {54, "setWindowPref 92"}, {12, nullptr}, {56, nullptr}};
    for (const Row& r : rows) {
        FrameId dialog = GmViewShowDialog(m_view, r.dialog, true, nullptr);
        m_fake.calls.clear();
        UiDlgMoved moved = {dialog};
        FrameBroadcastMsg(UI_MSG_DLG_MOVED, (uintptr_t)&moved, 0);
        EXPECT_EQ(m_fake.calls, r.saved ? Calls({r.saved}) : Calls()) << r.dialog;
    }
    FrameId party = FrameCreate(m_view, 0x20, CONTROL_PARTY_MAIN, GmPlaceholderProc, nullptr, u"Party");
    m_fake.calls.clear();
    UiDlgMoved moved = {party};
    FrameBroadcastMsg(UI_MSG_DLG_MOVED, (uintptr_t)&moved, 0);
    EXPECT_EQ(m_fake.calls, Calls({"setWindowPref 72"}));
    // A frame elsewhere is not the view's.
    FrameId other = Make(0, 0, 57);
    m_fake.calls.clear();
    moved = {other};
    FrameBroadcastMsg(UI_MSG_DLG_MOVED, (uintptr_t)&moved, 0);
    EXPECT_EQ(m_fake.calls, Calls());
}

// The party key: a player outside an outpost creates and destroys the
// party frame, in an outpost only raises it; an observer hides and shows it
// (and the extra party windows) through the player's show mask and keeps
// the choice in preference flag 36. No party, no frame.
TEST_F(GmViewTest, PartyFrameToggleByViewAndMap) {
    struct Row {
        const char* name;
        bool observer;
        uint32_t mapKind;
        bool party;
        // After each of three presses: whether the frame exists and shows.
        bool exists[3];
        bool shown[3];
        const char* prefs;  // the preference calls of the three presses
    } rows[] = {
        {"player in a game map", false, GM_MAP_GAME, true, {true, false, true}, {true, false, true}, ""},
        {"player in an outpost", false, GM_MAP_OUTPOST, true, {true, true, true}, {true, true, true}, ""},
        {"no party", false, GM_MAP_GAME, false, {false, false, false}, {false, false, false}, ""},
        // An observer hides the frame but keeps it.
        {"observer", true, GM_MAP_GAME, true, {true, true, true}, {false, true, false},
         "prefSetFlag 36 0,prefSetFlag 36 1,prefSetFlag 36 0,"},
    };
    for (const Row& r : rows) {
        m_fake.observer = r.observer;
        m_fake.mapKind = r.mapKind;
        m_fake.party = r.party;
        Create();
        // An observer's extra window, and for the observer a party frame
        // that is up from the start.
        FrameId spawned = FrameCreate(m_view, 0, CONTROL_PARTY_SPAWNED, GmPlaceholderProc, nullptr, nullptr);
        if (r.observer) {
            ASSERT_TRUE(GmViewShowPartyFrame(m_view, true)) << r.name;
        }
        std::string prefs;
        FrameId first = 0;
        for (int press = 0; press < 3; ++press) {
            m_fake.calls.clear();
            GmViewTogglePartyFrame(m_view);
            for (const std::string& c : m_fake.calls)
                if (c.rfind("prefSetFlag", 0) == 0)
                    prefs += c + ",";
            FrameId party = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
            if (party && FrameIsDestroying(party))
                party = 0;
            std::string name = std::string(r.name) + " press " + std::to_string(press);
            EXPECT_EQ(party != 0, r.exists[press]) << name;
            EXPECT_EQ(party && FrameIsShown(party), r.shown[press]) << name;
            if (r.observer) {
                EXPECT_EQ(FrameIsShown(spawned) != 0, r.shown[press]) << name;
            }
            if (press == 0)
                first = party;
            else if (r.mapKind == GM_MAP_OUTPOST && !r.observer) {
                EXPECT_EQ(party, first) << name << ": raised, not made again";
            }
        }
        EXPECT_EQ(prefs, r.prefs) << r.name;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A new party frame: the "Party" form, hidden behind a set mask, told
// when the mission selection is open, placed by preference 72.
TEST_F(GmViewTest, PartyFrameCreation) {
    m_fake.windows[GM_PREF_PARTY] = {1 | 2 | 8, 10, 20, 0, 0};
    Create();
    GmViewShowDialog(m_view, DLG_SELECT_MISSION, true, nullptr);
    GmViewShowAll(m_view, GM_SHOW_CINEMATIC, false);
    FrameId party = GmViewShowPartyFrame(m_view, true);
    ASSERT_TRUE(party);
    EXPECT_EQ(FrameGetCode(party), CONTROL_PARTY_MAIN);
    EXPECT_FALSE(FrameIsShown(party)) << "behind the cinematic's mask";
    EXPECT_EQ(m_fake.windowMsgs, Calls({"89 73 1"}));
    FramePosition position = {};
    FrameGetPosition(party, &position);
    EXPECT_EQ(position.anchors, GmViewWindowToPosition(m_fake.windows[GM_PREF_PARTY]).anchors);
    EXPECT_EQ(GmViewShowPartyFrame(m_view, true), party) << "raised";
    GmViewShowAll(m_view, GM_SHOW_CINEMATIC, true);
    EXPECT_TRUE(FrameIsShown(party));
    EXPECT_EQ(GmViewShowPartyFrame(m_view, false), 0u);
    EXPECT_EQ(FrameGetChild(m_view, CONTROL_PARTY_MAIN) && !FrameIsDestroying(FrameGetChild(m_view, CONTROL_PARTY_MAIN)),
              false);
    // Without the mission selection nothing is told.
    GmViewShowDialog(m_view, DLG_SELECT_MISSION, false, nullptr);
    m_fake.windowMsgs.clear();
    ASSERT_TRUE(GmViewShowPartyFrame(m_view, true));
    EXPECT_EQ(m_fake.windowMsgs, Calls());
}

// Service descriptors: 6 to the NPC dialog, any other to the vendor dialog,
// each passed on as message 70. An NPC's services gather in one dialog; a
// new vendor's mark replaces it; services 8 and 9 make the dialog large (user
// value 1, no move notice), in place when it is open, and a large dialog
// stays large. Only a new dialog (and the NPC dialog always) asks for the
// NPC's name.
TEST_F(GmViewTest, VendorDescriptorsGatherInOneDialog) {
    struct Row {
        const char* name;
        uint32_t service, agent, newVendor;
        uint32_t dialog;
        bool sameFrame;  // the dialog open before takes the descriptor
        const char* passed;
        uint32_t userValue;
        bool noMoveNotify;
        bool titled;
    } rows[] = {
        // Each row sees the dialogs the rows before it left.
        {"first vendor", 2, 7, 1, DLG_VENDOR, false, "72 70 2", 0, false, true},
        {"second service joins", 3, 7, 0, DLG_VENDOR, true, "72 70 3", 0, false, false},
        {"registration turns it large in place", 8, 7, 0, DLG_VENDOR, true, "72 70 8", 1, true, false},
        {"a normal service keeps it large", 5, 7, 0, DLG_VENDOR, true, "72 70 5", 1, true, false},
        {"a new vendor replaces it", 12, 9, 1, DLG_VENDOR, false, "72 70 12", 0, false, true},
        {"a mark other than 1 joins", 1, 9, 2, DLG_VENDOR, true, "72 70 1", 0, false, false},
        {"a new vendor's tabard page", 9, 9, 1, DLG_VENDOR, false, "72 70 9", 1, true, true},
        {"npc dialog", 6, 7, 0, DLG_NPC_INTERACT, false, "73 70 6", 0, false, true},
        {"npc dialog titled again", 6, 7, 0, DLG_NPC_INTERACT, true, "73 70 6", 0, false, true},
    };
    m_fake.npcNames[7] = TextMakeCoded(500);
    Create();
    for (const Row& r : rows) {
        FrameId before = DialogGetFrame(m_view, r.dialog);
        m_fake.windowMsgs.clear();
        m_fake.calls.clear();
        uintptr_t record[6] = {r.service, r.agent, 0, r.newVendor, 11, 12};
        FrameBroadcastMsg(GM_MSG_VENDOR_WINDOW, (uintptr_t)record, 0);
        FrameId dialog = DialogGetFrame(m_view, r.dialog);
        ASSERT_TRUE(dialog) << r.name;
        EXPECT_EQ(dialog == before, r.sameFrame) << r.name;
        EXPECT_EQ(m_fake.windowMsgs, Calls({r.passed})) << r.name;
        EXPECT_EQ(FrameGetUserData(dialog), r.userValue) << r.name;
        const FrameClassEntry* entry = nullptr;
        for (uint32_t i = 0; i < FrameFromId(dialog)->msg.m_classes.Count(); ++i)
            if (FrameFromId(dialog)->msg.m_classes[i]->proc == UiCtlDlgProc)
                entry = FrameFromId(dialog)->msg.m_classes[i];
        ASSERT_TRUE(entry) << r.name;
        EXPECT_EQ((entry->flags & UI_DLG_FLAG_NO_MOVE_NOTIFY) != 0, r.noMoveNotify) << r.name;
        EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "npcName " + std::to_string(r.agent)),
                  r.titled ? 1 : 0)
            << r.name;
    }
    // Services without a page open nothing and reach no dialog.
    FrameId vendor = DialogGetFrame(m_view, DLG_VENDOR);
    for (uint32_t service : {7u, 17u, 255u, 0xFFFFFFFFu}) {
        m_fake.windowMsgs.clear();
        uintptr_t record[4] = {service, 9, 0, 1};
        FrameBroadcastMsg(GM_MSG_VENDOR_WINDOW, (uintptr_t)record, 0);
        EXPECT_EQ(DialogGetFrame(m_view, DLG_VENDOR), vendor) << service;
        EXPECT_TRUE(m_fake.windowMsgs.empty()) << service;
    }
    EXPECT_EQ(GmViewGetLastNpcAgent(), 9u);
    // The NPC dialog closes when a new agent's vendor opens.
    ASSERT_TRUE(DialogGetFrame(m_view, DLG_NPC_INTERACT));
    uintptr_t record[4] = {3, 11, 0, 1};
    FrameBroadcastMsg(GM_MSG_VENDOR_WINDOW, (uintptr_t)record, 0);
    EXPECT_FALSE(DialogGetFrame(m_view, DLG_NPC_INTERACT));
    EXPECT_EQ(GmViewGetLastNpcAgent(), 11u);
    // A normal dialog is placed by preference 92.
    m_fake.calls.clear();
    m_fake.windows[GM_PREF_VENDOR] = {1 | 4 | 16, 0, 0, 30, 40};
    uintptr_t above[4] = {10, 11, 0, 1};
    FrameBroadcastMsg(GM_MSG_VENDOR_WINDOW, (uintptr_t)above, 0);
    FramePosition position = {};
    FrameGetPosition(DialogGetFrame(m_view, DLG_VENDOR), &position);
    EXPECT_EQ(position.anchors, GmViewWindowToPosition(m_fake.windows[GM_PREF_VENDOR]).anchors);
    // A view made anew forgets the agent.
    FrameDestroy(m_view);
    Create();
    EXPECT_EQ(GmViewGetLastNpcAgent(), 0u);
}

// Agent ids from servers that do not fit a child range are dropped, never
// fatal.
TEST_F(GmViewTest, AgentCodes) {
    EXPECT_EQ(GmViewAgentCode(GM_RANGE_AGENT_TEXT, 5), 0x1000005);
    EXPECT_EQ(GmViewAgentCode(GM_RANGE_PARTY_TEXT, 0xFFFFFF), 0x4FFFFFF);
    EXPECT_EQ(GmViewAgentCode(GM_RANGE_MONOLOGUE, 0x1000000), 0);
    EXPECT_EQ(GmViewAgentCode(GM_RANGE_AGENT_FRAME, 0xFFFFFFFF), 0);
}

// Screen effects: kinds of 9 or more and intensities that are not numbers
// are ignored; 0 fades out; the presets scale by the intensity.
TEST_F(GmViewTest, ScreenEffects) {
    Create();
    auto send = [](uint32_t kind, float intensity) {
        uint32_t words[2] = {kind, 0};
        memcpy(&words[1], &intensity, 4);
        FrameBroadcastMsg(GM_MSG_SCREEN_EFFECT, (uintptr_t)words, 0);
    };
    send(9, 1.0f);
    send(0xFFFFFFFF, 1.0f);
    send(2, NAN);
    send(2, INFINITY);
    EXPECT_TRUE(m_fake.effects.empty());
    send(3, 0.0f);
    EXPECT_EQ(m_fake.fadeOuts, 1u);
    send(0, 0.5f);
    send(1, 0.5f);
    ASSERT_EQ(m_fake.effects.size(), 2u);
    const GmScreenEffect& a = m_fake.effects[0];
    EXPECT_FLOAT_EQ(a.rangeLow, 0.3f);
    EXPECT_FLOAT_EQ(a.rangeHigh, 0.01f * 0.5f + 1);
    EXPECT_EQ(a.tintRgb, 0x005CFFu);
    EXPECT_FLOAT_EQ(a.tintFactor, 0.375f);
    EXPECT_FLOAT_EQ(a.pulse[0], 0.0075f);
    EXPECT_FLOAT_EQ(a.pulse[1], 3.4f);
    const GmScreenEffect& b = m_fake.effects[1];  // squared for the others
    EXPECT_FLOAT_EQ(b.rangeLow, 0.2f);
    EXPECT_FLOAT_EQ(b.pulse[0], 0.01f);
    m_fake.postProcess = false;
    send(1, 1.0f);
    EXPECT_EQ(m_fake.effects.size(), 2u);
}

// Five interactions in a map of row type 7 or 11 give one hint; the count
// drains with the frame time.
TEST_F(GmViewTest, OutpostClickCounter) {
    Create();
    std::vector<uint32_t> hints;
    FrameId listener = Make(0);
    s_answers[listener].hook = [&](uint32_t msg) {
        if (msg == GM_MSG_HINT)
            hints.push_back(msg);
    };
    FrameRegisterMsg(listener, GM_MSG_HINT);
    for (int i = 0; i < 5; ++i)
        GmViewOnAgentAction(m_view, 0, 7, 0);
    EXPECT_EQ(hints.size(), 1u);
    EXPECT_EQ(GmViewGetClickCounter(), 0u);
    for (int i = 0; i < 4; ++i)
        GmViewOnAgentAction(m_view, 0, 11, 0);
    FrameUpdateMsg tick = {2.5f, 2.5f};
    FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
    EXPECT_EQ(GmViewGetClickCounter(), 1u);
    GmViewOnAgentAction(m_view, 0, 11, 0);
    EXPECT_EQ(hints.size(), 1u);
    // Other actions, row types and flagged rows do not count.
    GmViewOnAgentAction(m_view, 1, 7, 0);
    GmViewOnAgentAction(m_view, 0, 3, 0);
    GmViewOnAgentAction(m_view, 0, 7, 0x40000);
    EXPECT_EQ(GmViewGetClickCounter(), 2u);
    FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
    FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
    EXPECT_EQ(GmViewGetClickCounter(), 0u);
    // Behind a hidden Hint frame the count restarts without a hint.
    GmViewSetShowMask(m_view, 95, false, GM_SHOW_CUSTOMIZE);
    for (int i = 0; i < 5; ++i)
        GmViewOnAgentAction(m_view, 0, 7, 0);
    EXPECT_EQ(hints.size(), 1u);
    EXPECT_EQ(GmViewGetClickCounter(), 0u);
}

// The view answers the class query with bit 0x40 and keeps its size.
TEST_F(GmViewTest, ClassQueryAndSize) {
    Create();
    EXPECT_TRUE(FrameTestStyles(m_view, 0x40));
    FrameLayoutRun();
    Coord2f size;
    GmViewGetSize(&size);
    EXPECT_FLOAT_EQ(size.x, 1024);
    EXPECT_FLOAT_EQ(size.y, 768);
    FrameDestroy(m_view);
    m_view = 0;
    GmViewGetSize(&size);
    EXPECT_FLOAT_EQ(size.x, 0);
}

// A size change lays the view out by the device's mode: the full-screen
// form on a full-screen device, the windowed one in a window.
TEST_F(GmViewTest, SizeTakesTheFormOfTheDeviceMode) {
    const FrameFormControl chat[] = {{12, 10, 20, 30, 40, 0, 0, 0}};
    FrameId scratch = MakeAt(0, 0, 0, 10, 10);
    FrameApplyFormControls(scratch, u"GmView-FullScreen", 1024, 768, 1, chat);
    FrameApplyFormControls(scratch, u"GmView-Windowed", 1024, 768, 1, chat);
    FrameDestroy(scratch);
    for (bool fullScreen : {true, false, true}) {
        m_fake.fullScreen = fullScreen;
        Create();
        FrameLayoutRun();
        EXPECT_EQ(FrameFromId(m_view)->formHash, StrHashI(fullScreen ? u"GmView-FullScreen" : u"GmView-Windowed"))
            << fullScreen;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

}  // namespace

namespace {

// The world map opens over 0.3 s; fully open it hides the HUD (11..131)
// but not itself nor the children below 11; closing shows the HUD again
// and fades the map out. A toggle while it opens closes it.
TEST_F(GmViewTest, WorldMapToggle) {
    Create();
    GmViewToggleWorldMap(m_view);
    FrameId map = FrameGetChild(m_view, GM_CODE_WORLD_MAP);
    ASSERT_TRUE(map);
    EXPECT_EQ(FrameGetUserData(map), 0u);
    EXPECT_EQ(FrameTimerCount(m_view), 1u);
    EXPECT_TRUE(Shown(12));
    FrameTimerAdvance(0.31f);
    EXPECT_EQ(FrameGetUserData(map), 2u);
    EXPECT_TRUE(GmViewGetFlags() & GM_FLAG_WORLD_MAP_OPEN);
    EXPECT_FALSE(Shown(12));
    EXPECT_FALSE(Shown(111));
    EXPECT_TRUE(Shown(1));
    EXPECT_TRUE(Shown(GM_CODE_WORLD_MAP));
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameGetUserData(map), 1u);
    EXPECT_FALSE(GmViewGetFlags() & GM_FLAG_WORLD_MAP_OPEN);
    EXPECT_TRUE(Shown(12));
    FrameContentUpdate(0.31f);
    FrameContentUpdate(0);
    EXPECT_TRUE(!FrameIsValid(map) || FrameIsDestroying(map));
    // Opening, then closing before it is open: the timer goes with it.
    GmViewToggleWorldMap(m_view);
    map = FrameGetChild(m_view, GM_CODE_WORLD_MAP);
    GmViewToggleWorldMap(m_view);
    EXPECT_EQ(FrameTimerCount(m_view), 0u);
    EXPECT_EQ(FrameGetUserData(map), 1u);
    EXPECT_TRUE(Shown(12));
}

}  // namespace

namespace {

// Without a world map built, opening it (its key, the start menu's row)
// leaves the view as it is, its HUD shown and the scene drawn, and says so
// in the log.
TEST_F(GmViewTest, WithoutAWorldMapTheViewStays) {
    GmViewServices none = SERVICES;
    none.worldMapProc = nullptr;
    GmViewSetServices(&none);
    Create();
    LogCapture log;
    GmViewToggleWorldMap(m_view);
    EXPECT_FALSE(FrameGetChild(m_view, GM_CODE_WORLD_MAP));
    EXPECT_EQ(FrameTimerCount(m_view), 0u);
    FrameTimerAdvance(0.31f);
    EXPECT_FALSE(GmViewGetFlags() & GM_FLAG_WORLD_MAP_OPEN);
    EXPECT_TRUE(Shown(12));
    EXPECT_TRUE(LogCapture::Has("0:Game view: the world map (F12) is not built yet; the view stays as it is"));
    GmViewSetServices(&SERVICES);
}

// A world map opened during a cinematic is created hidden and shows when
// the cinematic ends.
TEST_F(GmViewTest, WorldMapTakesItsMaskAtCreation) {
    Create();
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    GmViewToggleWorldMap(m_view);
    EXPECT_FALSE(Shown(GM_CODE_WORLD_MAP));
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
    EXPECT_TRUE(Shown(GM_CODE_WORLD_MAP));
}

}  // namespace

namespace {

// The camera follows the agent view's focus and lets go of a removed
// agent; a held right or middle button (not both) looks around, its moves
// rotate the camera with the held buttons as flags, and the wheel zooms
// unless the world map is open or a cut-scene runs.
TEST_F(GmViewTest, TheCameraTakesTheFocusAndTheMouse) {
    Create();
    Frame* view = FrameFromId(m_view);
    auto mouse = [&](uint32_t msg, uint32_t button, float x = 0, float y = 0, uint32_t held = 0) {
        FrameMouseMsg m = {button, 0, x, y, 1, held, 0};
        FrameMsgDispatch(view, msg, (uintptr_t)&m, 0);
    };
    struct Row {
        const char* what;
        std::function<void()> send;
        Calls calls;
    } rows[] = {
        {"focus", [] { FrameBroadcastMsg(GM_MSG_FOCUS_AGENT, 52, 0); }, {"camSetAgent 52"}},
        {"removed", [] { FrameBroadcastMsg(GM_MSG_AGENT_REMOVED, 52, 0); }, {"camOnAgentRemoved 52"}},
        {"right down", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 2); }, {"camSetMode 5 1"}},
        {"right drag", [&] { mouse(FRAME_MSG_MOUSE_MOTION, 2, 12.5f, -4, 4); }, {"camRotate 4 12.5 -4"}},
        // The look ends with the button that holds it, not the other one.
        {"middle up, right held", [&] { mouse(FRAME_MSG_MOUSE_UP, 1); }, {}},
        {"right up", [&] { mouse(FRAME_MSG_MOUSE_UP, 2); }, {"camSetMode 5 0"}},
        {"right up again", [&] { mouse(FRAME_MSG_MOUSE_UP, 2); }, {}},
        {"middle down", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 1); }, {"camSetMode 5 1"}},
        {"middle drag", [&] { mouse(FRAME_MSG_MOUSE_MOTION, 1, 0, 3, 2); }, {"camRotate 2 0 3"}},
        {"middle up", [&] { mouse(FRAME_MSG_MOUSE_UP, 1); }, {"camSetMode 5 0"}},
        {"left", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 0); mouse(FRAME_MSG_MOUSE_UP, 0); }, {}},
        {"wheel", [&] { mouse(FRAME_MSG_MOUSE_WHEEL, (uint32_t)-240); }, {"camZoom -2"}},
        {"wheel in", [&] { mouse(FRAME_MSG_MOUSE_WHEEL, 60); }, {"camZoom 0.5"}},
        {"wheel in a cut-scene",
         [&] {
             FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
             mouse(FRAME_MSG_MOUSE_WHEEL, 120);
             FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
         },
         {"camSetMode 0 1", "camSetMode 0 0"}},
        {"look in a cut-scene",
         [&] {
             FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
             mouse(FRAME_MSG_MOUSE_DOWN, 2);
             mouse(FRAME_MSG_MOUSE_MOTION, 2, 30, 5, 4);
             FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
         },
         {"camSetMode 0 1", "camSetMode 0 0"}},
        // A look held when the cut-scene begins ends with its button.
        {"look held into a cut-scene",
         [&] {
             mouse(FRAME_MSG_MOUSE_DOWN, 2);
             FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
             mouse(FRAME_MSG_MOUSE_MOTION, 2, 30, 5, 4);
             mouse(FRAME_MSG_MOUSE_UP, 2);
             FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
         },
         {"camSetMode 5 1", "camSetMode 0 1", "camSetMode 5 0", "camSetMode 0 0"}},
    };
    for (const Row& row : rows) {
        m_fake.calls.clear();
        row.send();
        EXPECT_EQ(m_fake.calls, row.calls) << row.what;
    }
    EXPECT_TRUE(FrameGetMouseFlags(m_view) & FRAME_MOUSE_BUTTON1);
    EXPECT_TRUE(FrameGetMouseFlags(m_view) & FRAME_MOUSE_BUTTON2);
    EXPECT_TRUE(FrameGetMouseFlags(m_view) & FRAME_MOUSE_WHEEL);
    GmViewToggleWorldMap(m_view);
    FrameTimerAdvance(0.31f);
    ASSERT_TRUE(GmViewGetFlags() & GM_FLAG_WORLD_MAP_OPEN);
    m_fake.calls.clear();
    mouse(FRAME_MSG_MOUSE_WHEEL, 120);
    mouse(FRAME_MSG_MOUSE_DOWN, 1);
    mouse(FRAME_MSG_MOUSE_MOTION, 1, 0, 3, 2);
    EXPECT_EQ(m_fake.calls, Calls{});
}

// A field of view of 0 or below or not a number keeps the last good one.
TEST_F(GmViewTest, FieldOfViewFromTheCamera) {
    Create();
    auto tick = [] {
        FrameRenderBeginMsg begin = {};
        FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
    };
    tick();
    EXPECT_FLOAT_EQ(GmViewGetFov(), GM_DEFAULT_FOV);
    m_fake.fovSet = true;
    m_fake.fov = 0.9f;
    tick();
    EXPECT_FLOAT_EQ(GmViewGetFov(), 0.9f);
    for (float bad : {0.0f, -1.0f, NAN, INFINITY, -INFINITY}) {
        m_fake.fov = bad;
        tick();
        EXPECT_FLOAT_EQ(GmViewGetFov(), 0.9f) << bad;
    }
    m_fake.fov = 1.1f;
    tick();
    EXPECT_FLOAT_EQ(GmViewGetFov(), 1.1f);
}

}  // namespace

namespace {

// The world's frame: the view's update, frame time, render and
// post-processing messages call the camera, map, models, agent view and
// post-processing in their order.
struct World {
    float eye[3] = {0, -1000, -800};
    float target[3] = {0, 0, 0};
    uint32_t pick = 0;
    uint32_t viewType = 0;
    uint32_t allegiance = 0;
    bool buttonsHeld = false;
    bool mapInput = true;
    std::vector<HGrModel> agentModels = {reinterpret_cast<HGrModel>(0x20)};
    // The device's transform calls made before the map's update and before
    // the last pick.
    std::vector<GrFakeTransformOp> beforeMapUpdate;
    std::vector<GrFakeTransformOp> beforePick;
    float pickAt[2] = {NAN, NAN};
};
World* s_world;

std::string Vec(const float v[3]) {
    char line[64];
    snprintf(line, sizeof(line), "%g,%g,%g", (double)v[0], (double)v[1], (double)v[2]);
    return line;
}

const GmViewServices RENDER_SERVICES = [] {
    GmViewServices s = SERVICES;
    s.downloadPoll = [] { Log("downloadPoll"); };
    s.textAdvance = [](uint32_t ms) { Log("textAdvance " + std::to_string(ms)); };
    s.camUpdate = [](float seconds, float* eye, float* target, float*) {
        Log("camUpdate " + std::to_string(seconds));
        memcpy(eye, s_world->eye, sizeof(s_world->eye));
        memcpy(target, s_world->target, sizeof(s_world->target));
    };
    s.avSetCamera = [](const float eye[3], const float target[3]) { Log("avSetCamera " + Vec(eye) + " " + Vec(target)); };
    s.agentTextStep = [] { Log("agentTextStep"); };
    s.personNotifyStep = [] { Log("personNotifyStep"); };
    s.avStep = [](float seconds) { Log("avStep " + std::to_string(seconds)); };
    s.modelAdvanceTime = [](float seconds) { Log("modelAdvanceTime " + std::to_string(seconds)); };
    s.mapUpdate = [](float seconds, const float eye[3], const float target[3]) {
        Log("mapUpdate " + std::to_string(seconds) + " " + Vec(eye) + " " + Vec(target));
        s_world->beforeMapUpdate = GrFakeTransformLog();
    };
    s.modelViewSet = [](const float eye[3], const float target[3]) { Log("modelViewSet " + Vec(eye) + " " + Vec(target)); };
    s.avRender = [](float, std::vector<HGrModel>* picked) {
        Log("avRender " + std::to_string(picked->size()));
        picked->insert(picked->end(), s_world->agentModels.begin(), s_world->agentModels.end());
    };
    s.setGlobalLightZone = [](uint32_t count, const HGrModel*) { Log("setGlobalLightZone " + std::to_string(count)); };
    s.avPickAgent = [](uint32_t filter, float x, float y) {
        char line[64];
        snprintf(line, sizeof(line), "avPickAgent %#x %d,%d", filter, (int)x, (int)y);
        Log(line);
        s_world->beforePick = GrFakeTransformLog();
        s_world->pickAt[0] = x;
        s_world->pickAt[1] = y;
        return s_world->pick;
    };
    s.agentViewType = [](uint32_t, uint32_t* allegiance) {
        *allegiance = s_world->allegiance;
        return s_world->viewType;
    };
    s.setHoverAgent = [](uint32_t agent) { Log("setHoverAgent " + std::to_string(agent)); };
    s.selectAgent = [](uint32_t agent) { Log("selectAgent " + std::to_string(agent)); };
    s.mouseButtonsHeld = [] { return s_world->buttonsHeld; };
    s.setCursor = [](uint32_t art) { Log("setCursor " + std::to_string(art)); };
    s.modelViewPush = [] { Log("modelViewPush"); };
    s.modelViewPop = [] { Log("modelViewPop"); };
    s.mapRenderReflection = [](float, uint32_t count, const HGrModel*) {
        Log("mapRenderReflection " + std::to_string(count));
    };
    s.mapRender = [](float, std::vector<HGrModel>* models, std::vector<HGrModel>* picked, uint32_t* clearColor) {
        Log("mapRender " + std::to_string(picked->size()));
        models->push_back(reinterpret_cast<HGrModel>(0x10));
        models->push_back(reinterpret_cast<HGrModel>(0x18));
        *clearColor = 0xFF7090C0;
        return s_world->mapInput;
    };
    s.endSubFrame = [] { Log("endSubFrame"); };
    s.postProcRender = [](uint32_t count, const HGrModel* models, uint32_t pickedCount, const HGrModel* picked,
                          bool clear, uint32_t color) {
        char line[96];
        snprintf(line, sizeof(line), "postProcRender %u %u %d %#x", count, pickedCount, clear, color);
        Log(line);
        EXPECT_EQ(count ? models[0] : nullptr, count ? reinterpret_cast<HGrModel>(0x10) : nullptr);
        EXPECT_EQ(pickedCount ? picked[0] : nullptr, pickedCount ? reinterpret_cast<HGrModel>(0x20) : nullptr);
    };
    return s;
}();

class GmViewRenderTest : public GmViewTest {
protected:
    World m_world;
    void SetUp() override {
        GmViewTest::SetUp();
        s_world = &m_world;
        GmViewSetServices(&RENDER_SERVICES);
        GrTransformStacksInit();
    }
    void TearDown() override {
        GmViewTest::TearDown();
        s_world = nullptr;
    }
    static void Update(float raw = 0.25f, uint32_t* result = nullptr) {
        FrameRenderBeginMsg begin = {raw, raw, result};
        FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
    }
    static void Tick(float seconds) {
        FrameUpdateMsg tick = {seconds, seconds * 2};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
    }
    static void Render(float seconds = 0.5f) { FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&seconds, 0); }
public:
    void PostProcess() {
        FrameCustomRenderMsg msg = {0, 0, 1, 1, 0.5f};
        FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_CUSTOM_RENDER, (uintptr_t)&msg, 0);
    }
    void SendUpdate() { Update(); }
    void SendTick() { Tick(0.25f); }
    void SendRender() { Render(); }
    Calls Take() {
        Calls calls;
        calls.swap(m_fake.calls);
        return calls;
    }
};

// Each message's calls, in order: the update (camera, agent view, texts),
// the frame time, the render (the hover pick on its first frame, with the
// mouse over the view) and the post-processing pass.
TEST_F(GmViewRenderTest, CallsPerMessageInOrder) {
    Create();
    GmViewSetMouse(300, 200, true);
    m_world.pick = 7;
    Take();
    struct Row {
        const char* what;
        void (GmViewRenderTest::*send)();
        Calls calls;
    };
    const Row rows[] = {
        {"update", &GmViewRenderTest::SendUpdate,
         {"downloadPoll", "textAdvance 250", "setSendDelay 16", "camUpdate 0.250000", "avSetCamera 0,-1000,-800 0,0,0",
          "agentTextStep", "personNotifyStep"}},
        {"frame time", &GmViewRenderTest::SendTick, {"walkUpdate 0.250000", "avStep 0.250000", "progressTick 0.500000"}},
        {"render", &GmViewRenderTest::SendRender,
         {"modelAdvanceTime 0.500000", "mapUpdate 0.500000 0,-1000,-800 0,0,0", "modelViewSet 0,-1000,-800 0,0,0",
          "avRender 0", "setGlobalLightZone 1", "avPickAgent 0x60026db 300,200", "setHoverAgent 7", "setCursor 9075",
          "modelViewPush", "mapRenderReflection 0", "modelViewPop", "mapRender 1", "endSubFrame"}},
        {"post-processing", &GmViewRenderTest::PostProcess, {"postProcRender 2 1 1 0xff7090c0"}},
    };
    for (const Row& row : rows) {
        (this->*row.send)();
        EXPECT_EQ(Take(), row.calls) << row.what;
    }
}

}  // namespace

namespace {

// The update stores a value of the context's generator and 0 in the render
// result the event context records.
TEST_F(GmViewRenderTest, UpdateWritesTheRenderResult) {
    Create();
    RandomSeed(11, 12);
    const uint32_t expected = RandomGet();
    RandomSeed(11, 12);
    uint32_t result[2] = {0xDEAD, 0xBEEF};
    Update(0.25f, result);
    EXPECT_EQ(result[0], expected);
    EXPECT_EQ(result[1], 0u);
}

std::vector<std::string> Picks(const Calls& calls) {
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.rfind("avPickAgent", 0) == 0 || call.rfind("setHoverAgent", 0) == 0 || call.rfind("setCursor", 0) == 0)
            out.push_back(call);
    return out;
}

// The hover pick runs on every fourth render only; the cursor changes only
// when the kind of agent under the mouse does.
TEST_F(GmViewRenderTest, HoverPickEveryFourthFrame) {
    Create();
    GmViewSetMouse(10, 20, true);
    m_world.pick = 5;
    m_world.viewType = GM_VIEW_TYPE_CHARACTER;
    m_world.allegiance = GM_ALLEGIANCE_HOSTILE;
    std::vector<Calls> frames;
    for (int i = 0; i < 9; ++i) {
        Take();
        Render();
        frames.push_back(Picks(Take()));
        if (i == 1)
            GmViewSetMouse(30, 40, true);
        if (i == 5)
            m_world.pick = 0;
    }
    const std::vector<Calls> expected = {
        {"avPickAgent 0x60026db 10,20", "setHoverAgent 5", "setCursor 9077"},
        {}, {}, {},
        // Same kind of agent: the cursor stays.
        {"avPickAgent 0x60026db 30,40", "setHoverAgent 5"},
        {}, {}, {},
        {"avPickAgent 0x60026db 30,40", "setCursor 0"},
    };
    EXPECT_EQ(frames, expected);
}

// A left click alone on the world selects the agent under it, through the
// broadcast every window that chooses an agent sends; the pointer's moves
// over the view are where the hover pick looks.
TEST_F(GmViewRenderTest, ClickingAnAgentSelectsIt) {
    Create();
    // Every agent here is a non-combatant: its default action is to talk.
    GmCoreActionServices core = {};
    core.valid = [](uint32_t) { return true; };
    core.viewType = [](uint32_t) { return 219u; };
    core.allegiance = [](uint32_t) { return 6u; };
    core.talk = [](uint32_t agent, uint32_t callOut) {
        Log("talk " + std::to_string(agent) + " " + std::to_string(callOut));
    };
    GmCoreActionSetServices(&core);
    Frame* view = FrameFromId(m_view);
    std::vector<std::vector<uint32_t>> heard;
    static std::vector<std::vector<uint32_t>>* s_heard;
    s_heard = &heard;
    FrameId listener = FrameCreate(0, 0, 0,
                                   [](const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) -> int32_t {
                                       if (hdr->msgId == GM_MSG_GAME_SELECT && first) {
                                           const auto* w = reinterpret_cast<const GmGameSelect*>(first);
                                           s_heard->push_back({w->flags, w->agent});
                                       }
                                       return FrameDefProc(hdr, first, second);
                                   },
                                   nullptr, nullptr);
    FrameRegisterMsg(listener, GM_MSG_GAME_SELECT);
    auto mouse = [&](uint32_t msg, uint32_t button, float x, float y, uint32_t held, uint32_t dbl = 0) {
        FrameMouseMsg m = {button, dbl, x, y, 1, held, 0};
        FrameMsgDispatch(view, msg, (uintptr_t)&m, 0);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* what;
        std::function<void()> send;
        uint32_t pick;
        Calls calls;
        std::vector<std::vector<uint32_t>> heard;
    } rows[] = {
        {"a click on an agent", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 0, 3, -2, 1); }, 7,
         {"avPickAgent 0x60026db 3,-2", "selectAgent 7"}, {{GM_SELECT_DUE_TO_CLICK, 7}}},
        {"a double click talks to it", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 0, 3, -2, 1, 1); }, 7,
         {"avPickAgent 0x60026db 3,-2", "selectAgent 7", "talk 7 0"},
         {{GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK, 7}}},
        {"a double click in a window that only selects", [] {
             const GmGameSelect select = {GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK | GM_SELECT_NO_INTERACT, 12};
             FrameBroadcastMsg(GM_MSG_GAME_SELECT, (uintptr_t)&select, 0);
         }, 0, {"selectAgent 12"}, {{GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK | GM_SELECT_NO_INTERACT, 12}}},
        {"a click on the ground", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 0, 3, -2, 1); }, 0,
         {"avPickAgent 0x60026db 3,-2"}, {}},
        {"with the right button held", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 0, 3, -2, 5); }, 7, {}, {}},
        {"at a point that is not a number", [&] { mouse(FRAME_MSG_MOUSE_DOWN, 0, nan, 0, 1); }, 7, {}, {}},
        {"in a cut-scene",
         [&] {
             FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
             mouse(FRAME_MSG_MOUSE_DOWN, 0, 3, -2, 1);
             FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
         },
         7, {"camSetMode 0 1", "camSetMode 0 0"}, {}},
        {"chosen in another window", [] {
             const GmGameSelect select = {GM_SELECT_DUE_TO_CLICK | GM_SELECT_NO_INTERACT, 12};
             FrameBroadcastMsg(GM_MSG_GAME_SELECT, (uintptr_t)&select, 0);
         }, 0, {"selectAgent 12"}, {{GM_SELECT_DUE_TO_CLICK | GM_SELECT_NO_INTERACT, 12}}},
        {"no agent or no record", [] {
             const GmGameSelect select = {GM_SELECT_DUE_TO_CLICK, 0};
             FrameBroadcastMsg(GM_MSG_GAME_SELECT, (uintptr_t)&select, 0);
             FrameBroadcastMsg(GM_MSG_GAME_SELECT, 0, 0);
         }, 0, {}, {{GM_SELECT_DUE_TO_CLICK, 0}}},
    };
    for (const Row& row : rows) {
        m_world.pick = row.pick;
        heard.clear();
        Take();
        row.send();
        EXPECT_EQ(Take(), row.calls) << row.what;
        EXPECT_EQ(heard, row.heard) << row.what;
    }

    // The pointer's move is where the next hover pick looks.
    m_world.pick = 4;
    mouse(FRAME_MSG_MOUSE_MOVE, 0, 5, 6, 0);
    for (int i = 0; i < 4; ++i)
        Render();
    EXPECT_EQ(Picks(Take()), (Calls{"avPickAgent 0x60026db 5,6", "setHoverAgent 4", "setCursor 9075"}));
    FrameDestroy(listener);
    GmCoreActionSetServices(nullptr);
}

// The pick's filter and when the picked agent becomes the hover agent.
TEST_F(GmViewRenderTest, HoverPickFilterAndConditions) {
    struct Row {
        const char* what;
        bool observer;
        bool over;
        uint32_t extraFlags;  // set through the fake's state below
        bool held;
        uint32_t viewType, allegiance;
        Calls picks;
    };
    const Row rows[] = {
        {"player", false, true, 0, false, 219, 3, {"avPickAgent 0x60026db 1,2", "setHoverAgent 9", "setCursor 9077"}},
        {"observer", true, true, 0, false, 219, 1, {"avPickAgent 0x40026db 1,2", "setHoverAgent 9", "setCursor 9075"}},
        {"other kind", false, true, 0, false, 200, 3, {"avPickAgent 0x60026db 1,2", "setHoverAgent 9", "setCursor 9075"}},
        {"button held", false, true, 0, true, 219, 3, {"avPickAgent 0x60026db 1,2", "setCursor 9077"}},
        {"mouse away", false, false, 0, false, 219, 3, {}},
    };
    for (const Row& row : rows) {
        m_fake.observer = row.observer;
        Create();
        GmViewSetMouse(1, 2, row.over);
        m_world.pick = 9;
        m_world.buttonsHeld = row.held;
        m_world.viewType = row.viewType;
        m_world.allegiance = row.allegiance;
        Take();
        Render();
        EXPECT_EQ(Picks(Take()), row.picks) << row.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// During a cinematic nothing is picked and the cursor goes back to normal.
TEST_F(GmViewRenderTest, CinematicResetsTheCursor) {
    Create();
    GmViewSetMouse(1, 2, true);
    m_world.pick = 9;
    m_world.viewType = 219;
    Render();
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    Take();
    for (int i = 0; i < 4; ++i)
        Render();
    EXPECT_EQ(Picks(Take()), Calls({"setCursor 0"}));
}

std::vector<std::string> Named(const Calls& calls, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.rfind(name, 0) == 0)
            out.push_back(call);
    return out;
}

// The reflection takes the picked models in a game map whose flags ask for
// it; the pass draws unless the arrival cinematic is awaited or the world
// map is fully open; it clears only when the map gave it input.
TEST_F(GmViewRenderTest, ReflectionAndPostProcessingPass) {
    struct Row {
        const char* what;
        uint32_t mapKind, mapFlags, connect;
        bool mapInput;
        bool worldMap;
        Calls reflection, pass;
    };
    const Row rows[] = {
        {"outpost", GM_MAP_OUTPOST, 0x20000, 0, true, false, {"mapRenderReflection 0"},
         {"postProcRender 2 1 1 0xff7090c0"}},
        {"game map", GM_MAP_GAME, 0x20000, 0, true, false, {"mapRenderReflection 1"},
         {"postProcRender 2 1 1 0xff7090c0"}},
        {"no input", GM_MAP_GAME, 0, 0, false, false, {"mapRenderReflection 0"}, {"postProcRender 2 1 0 0xff7090c0"}},
        {"arrival", GM_MAP_GAME, 0, 1, true, false, {"mapRenderReflection 0"}, {}},
        {"world map", GM_MAP_GAME, 0, 0, true, true, {"mapRenderReflection 0"}, {}},
    };
    for (const Row& row : rows) {
        m_fake.mapKind = row.mapKind;
        m_fake.mapFlags = row.mapFlags;
        m_world.mapInput = row.mapInput;
        Create(row.connect);
        if (row.worldMap) {
            GmViewToggleWorldMap(m_view);
            FrameTimerAdvance(0.31f);
        }
        Take();
        Render();
        PostProcess();
        Calls calls = Take();
        EXPECT_EQ(Named(calls, "mapRenderReflection"), row.reflection) << row.what;
        EXPECT_EQ(Named(calls, "postProcRender"), row.pass) << row.what;
        EXPECT_EQ((GmViewGetFlags() & GM_FLAG_POSTPROC_INPUT) != 0, row.mapInput) << row.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A right angle, square view along +y from 100 up: the corners at 48000
// and 48000 / 1024 ahead, as far to each side and up or down (up is -z).
TEST(GmViewFrustum, CornersOfAKnownView) {
    const float eye[3] = {0, 0, -100}, target[3] = {0, 100, -100};
    Coord3f corners[8];
    GmViewFrustumCorners(eye, target, 3.14159265f / 2, 1.0f, corners);
    for (uint32_t i = 0; i < 8; ++i) {
        const float d = (i & 4) ? 48000.0f : 48000.0f / 1024.0f;
        const float x = (i & 1) ? d : -d, up = (i & 2) ? d : -d;
        EXPECT_NEAR(corners[i].x, x, d * 1e-5f) << i;
        EXPECT_NEAR(corners[i].y, d, d * 1e-5f) << i;
        EXPECT_NEAR(corners[i].z, -100 - up, d * 1e-5f) << i;
    }
}

// A frame time that is not a number or below 0 advances nothing: neither
// the render nor the update's texts and camera.
TEST_F(GmViewRenderTest, RenderTakesNoBrokenFrameTime) {
    Create();
    Update();
    for (float bad : {NAN, -1.0f, -INFINITY, INFINITY}) {
        Take();
        Render(bad);
        Calls calls = Take();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "modelAdvanceTime 0.000000") << bad;
        EXPECT_EQ(calls[1], "mapUpdate 0.000000 0,-1000,-800 0,0,0") << bad;
        Update(bad);
        calls = Take();
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[1], "textAdvance 0") << bad;
        EXPECT_EQ(calls[3], "camUpdate 0.000000") << bad;
    }
}

namespace {

// The projection (0) and view (1) stacks through a run of transform calls
// (the world stack's are left out): how many levels each is pushed at the
// end, whether each was set to identity on a level pushed for it, and how
// many perspectives were set on the base projection level.
struct PushWalk {
    int depth[2] = {0, 0};
    bool reset[2] = {false, false};
    int bareProjections = 0;
};

PushWalk WalkPushes(const std::vector<GrFakeTransformOp>& ops) {
    PushWalk walk;
    for (const GrFakeTransformOp& op : ops) {
        if (op.stack > 1)
            continue;
        if (op.op == "push")
            ++walk.depth[op.stack];
        if (op.op == "pop")
            walk.depth[op.stack] -= (int)op.values[0];
        if (op.op == "identity" && walk.depth[op.stack] > 0)
            walk.reset[op.stack] = true;
        if (op.op == "perspective" && walk.depth[0] <= 0)
            ++walk.bareProjections;
    }
    return walk;
}

}  // namespace

// The map's update culls by the device's frustum: the frame's view and
// projection are in place when it runs, whether the render checks the
// frustum itself (no update yet) or takes the view the update checked.
TEST_F(GmViewRenderTest, TheMapUpdatesWithThisFramesView) {
    for (bool updated : {false, true}) {
        Create();
        if (updated)
            Update();
        GrFakeTransformLog().clear();
        m_world.beforeMapUpdate.clear();
        Render();
        const PushWalk walk = WalkPushes(m_world.beforeMapUpdate);
        EXPECT_TRUE(walk.reset[1]) << "the view, updated " << updated;
        EXPECT_TRUE(walk.reset[0]) << "the projection, updated " << updated;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A click comes between frames, when the transforms are the interface's:
// its pick looks through the view's own projection and look, which are
// undone after it, as the hover pick's are.
TEST_F(GmViewRenderTest, AClickPicksThroughTheViewsCamera) {
    Create();
    Update();
    Render();
    m_world.pick = 7;
    // The interface draws last, on the base levels.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrFakeTransformLog().clear();
    m_world.beforePick.clear();
    FrameMouseMsg m = {0, 0, 0.5f, -0.25f, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&m, 0);
    ASSERT_FALSE(m_world.beforePick.empty()) << "picked";
    const PushWalk pick = WalkPushes(m_world.beforePick);
    EXPECT_TRUE(pick.reset[1]) << "the view";
    EXPECT_TRUE(pick.reset[0]) << "the projection";
    EXPECT_EQ(pick.bareProjections, 0) << "the view's projection on a level of its own";
    const PushWalk left = WalkPushes(GrFakeTransformLog());
    EXPECT_EQ(left.depth[0], 0) << "the interface's projection back";
    EXPECT_EQ(left.depth[1], 0) << "the interface's view back";
}

// The mouse as the window reports it, through the frames' input handling:
// nothing the view lays over the world (the cut-scene's effects fill it)
// takes the pointer or the click, and both arrive as the view's own -1..1
// points, y up.
TEST_F(GmViewRenderTest, TheWindowsMouseReachesTheViewsPicks) {
    constexpr float W = 1024, H = 768;
    FrameApplyScreenSize((uint32_t)W, (uint32_t)H);
    for (uint32_t connect : {0u, 1u}) {
        SCOPED_TRACE(connect ? "arriving" : "in the map");
        Create(connect);
        FrameRelayoutAll();
        FrameLayoutRun();
        m_world.pick = 7;
        auto send = [](EvtHandler handler, uint32_t id, EvtMouseData e) {
            uint32_t stop = 0;
            EventInfo info{EVENT_MODE_SOURCE, id, (uint32_t)sizeof(e), &stop, nullptr};
            EvtUpdateInputState(id, &e, sizeof(e));
            handler(&info, &e);
        };
        // A pixel from the window's top left.
        auto at = [&](float px, float py, uint32_t button, uint32_t buttons) {
            return EvtMouseData{button, 0, px / W, 1.0f - py / H, buttons, 0};
        };
        send(FrameMouseOnMove, EVENT_MOUSE_MOVE, at(W * 0.75f, H * 0.25f, EVT_NO_BUTTON, 0));
        Take();
        for (int i = 0; i < 4; ++i)
            Render();
        const Calls hover = Picks(Take());
        EXPECT_TRUE(std::find(hover.begin(), hover.end(), "setHoverAgent 7") != hover.end());
        EXPECT_NEAR(m_world.pickAt[0], 0.5f, 1e-2f);
        EXPECT_NEAR(m_world.pickAt[1], 0.5f, 1e-2f);

        m_world.pickAt[0] = m_world.pickAt[1] = NAN;
        send(FrameMouseOnDown, EVENT_MOUSE_DOWN, at(W * 0.25f, H * 0.75f, 0, 1));
        send(FrameMouseOnUp, EVENT_MOUSE_UP, at(W * 0.25f, H * 0.75f, 0, 0));
        const Calls click = Take();
        EXPECT_TRUE(std::find(click.begin(), click.end(), "selectAgent 7") != click.end());
        EXPECT_NEAR(m_world.pickAt[0], -0.5f, 1e-2f);
        EXPECT_NEAR(m_world.pickAt[1], -0.5f, 1e-2f);
        FrameDestroy(m_view);
        m_view = 0;
    }
}

int FrustumLines() {
    int n = 0;
    for (const std::string& line : s_logged)
        n += line.rfind("2:", 0) == 0;
    return n;
}

// A camera that loses its way shows in the log with its view and the
// eight corners; a sound one logs nothing, and an update or render without
// a change checks nothing again.
TEST_F(GmViewRenderTest, FrustumLogForABadView) {
    struct Row {
        const char* what;
        float eye[3], target[3];
        bool bad;
    };
    const Row rows[] = {
        {"behind and above", {0, -1000, -800}, {0, 0, 0}, false},
        {"far away", {0, 0, -5e6f}, {0, 10, -5e6f}, true},
        {"not a number", {1, 2, 3}, {NAN, 0, 0}, true},
        {"eye on its target", {5, 5, -5}, {5, 5, -5}, true},
        {"straight down", {0, 0, -900}, {0, 0, 0}, true},
    };
    for (const Row& row : rows) {
        Create();
        memcpy(m_world.eye, row.eye, sizeof(row.eye));
        memcpy(m_world.target, row.target, sizeof(row.target));
        LogCapture capture;
        Update();
        if (!row.bad) {
            EXPECT_EQ(FrustumLines(), 0) << row.what;
        } else {
            EXPECT_EQ(FrustumLines(), 13) << row.what;
            EXPECT_TRUE(LogCapture::Has("2:Invalid frustum:")) << row.what;
            EXPECT_EQ(LogCapture::Count("2:Fov = 1.308997"), 2) << row.what;
            char line[128];
            snprintf(line, sizeof(line), "2:Position = %f, %f, %f", (double)row.eye[0], (double)row.eye[1],
                     (double)row.eye[2]);
            EXPECT_TRUE(LogCapture::Has(line)) << row.what;
            snprintf(line, sizeof(line), "2:Target = %f, %f, %f", (double)row.target[0], (double)row.target[1],
                     (double)row.target[2]);
            EXPECT_TRUE(LogCapture::Has(line)) << row.what;
            int points = 0;
            for (const std::string& logged : s_logged)
                points += logged.rfind("2:Point ", 0) == 0;
            EXPECT_EQ(points, 8) << row.what;
        }
        // The same view again, updated and drawn: checked once only.
        s_logged.clear();
        Update();
        Render();
        EXPECT_EQ(FrustumLines(), 0) << row.what;
        FrameDestroy(m_view);
        m_view = 0;
    }
}

}  // namespace

namespace {

// The target cycle's calls, as "target <call> <filter>".
void Target(const char* call, uint32_t filter) {
    char line[64];
    snprintf(line, sizeof(line), "target %s %#x", call, filter);
    Log(line);
}

const GmViewServices TARGET_SERVICES = [] {
    GmViewServices s = SERVICES;
    s.avSelectNearest = [](uint32_t filter) {
        Target("nearest", filter);
        return 0u;
    };
    s.avSelectNext = [](uint32_t filter) {
        Target("next", filter);
        return 0u;
    };
    s.avSelectPrev = [](uint32_t filter) {
        Target("prev", filter);
        return 0u;
    };
    s.avSelectScreenRight = [](uint32_t filter) {
        Target("right", filter);
        return 0u;
    };
    s.avSelectScreenLeft = [](uint32_t filter) {
        Target("left", filter);
        return 0u;
    };
    s.avSelectClear = [] { Log("target clear"); };
    return s;
}();

class GmViewTargetKeyTest : public GmViewTest {
protected:
    static constexpr uint32_t RAW_KEY = 66;
    void SetUp() override {
        GmViewTest::SetUp();
        GmViewSetServices(&TARGET_SERVICES);
    }
    // The player presses and lets go of a key bound to the key action.
    static void Press(uint32_t action, uint32_t modifiers) {
        uint32_t table[FRAME_KEYS];
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        table[RAW_KEY] = action;
        FrameSetKeyRemapTable(FRAME_KEYS, table);
        FrameKeyDown(RAW_KEY, 0, modifiers);
        FrameKeyUp(RAW_KEY, 0, modifiers);
    }
    Calls Targets() {
        Calls out;
        for (const std::string& call : m_fake.calls)
            if (call.rfind("target ", 0) == 0)
                out.push_back(call);
        m_fake.calls.clear();
        return out;
    }
};

// Each key action of the target cycle, by map kind and mode, with the
// modifier that turns next and previous round.
TEST_F(GmViewTargetKeyTest, KeysCallTheTargetCycleWithTheirFilters) {
    struct Row {
        uint32_t action, modifiers, mapKind;
        bool observer;
        const char* call;
    };
    const Row rows[] = {
        {147, 0, GM_MAP_OUTPOST, false, "target nearest 0x2000001"},
        {147, 0, GM_MAP_GAME, false, "target nearest 0x2008"},
        {149, 0, GM_MAP_GAME, false, "target next 0x2008"},
        {149, 0x4, GM_MAP_GAME, false, "target prev 0x2008"},
        {158, 0, GM_MAP_OUTPOST, false, "target prev 0x2000001"},
        {158, 0x4, GM_MAP_GAME, true, "target next 0x2008"},
        {188, 0, GM_MAP_OUTPOST, false, "target nearest 0xa0"},
        {188, 0, GM_MAP_GAME, false, "target nearest 0xa000093"},
        {188, 0, GM_MAP_GAME, true, "target nearest 0x8000093"},
        {195, 0, GM_MAP_GAME, false, "target nearest 0x1000600"},
        {196, 0, GM_MAP_GAME, false, "target next 0x1000600"},
        {197, 0, GM_MAP_OUTPOST, false, "target prev 0x1000600"},
        {197, 0x4, GM_MAP_OUTPOST, false, "target next 0x1000600"},
        {227, 0, GM_MAP_GAME, false, "target clear"},
        {305, 0, GM_MAP_GAME, false, "target right 0x2008"},
        {306, 0, GM_MAP_OUTPOST, true, "target left 0x2000001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        m_fake.mapKind = row.mapKind;
        m_fake.observer = row.observer;
        Create();
        Targets();
        Press(row.action, row.modifiers);
        EXPECT_EQ(Targets(), Calls{row.call});
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A cut-scene holds the keys: no target is chosen while it plays.
TEST_F(GmViewTargetKeyTest, ACutSceneTakesTheKeys) {
    m_fake.mapKind = GM_MAP_GAME;
    Create();
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    Targets();
    Press(147, 0);
    EXPECT_TRUE(Targets().empty());
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
    Press(147, 0);
    EXPECT_EQ(Targets(), Calls{"target nearest 0x2008"});
}

}  // namespace

namespace {

// The neighbours of the key steps: game-master rights, the camera's modes
// and keys, the manual and called targets and the agents whose views take a
// filter.
struct KeyWorld {
    bool gameMaster = false;
    std::map<uint32_t, uint32_t> camModes;
    uint32_t manual = 0, called = 0;
    std::set<uint32_t> views;
    std::set<std::pair<uint32_t, uint32_t>> accepts;  // {agent, filter}
    uint32_t starts = 0;
};
KeyWorld* s_keys;

const GmViewServices KEY_SERVICES = [] {
    GmViewServices s = TARGET_SERVICES;
    s.prefSetFlag = [](uint32_t flag, uint32_t value) {
        Log("prefSetFlag " + std::to_string(flag) + " " + std::to_string(value));
        if (value)
            s_fake->flags.insert(flag);
        else
            s_fake->flags.erase(flag);
    };
    s.selectAgent = [](uint32_t agent) { Log("selectAgent " + std::to_string(agent)); };
    s.camSetMode = [](uint32_t mode, bool on) {
        Log("camSetMode " + std::to_string(mode) + " " + std::to_string(on));
        s_keys->camModes[mode] = on;
    };
    s.isGameMaster = [] { return s_keys->gameMaster; };
    s.camGetMode = [](uint32_t mode) { return s_keys->camModes[mode]; };
    // The camera takes the flight keys W and S only.
    s.camFreeKeyDown = [](uint32_t key) {
        Log("camFreeKeyDown " + std::to_string(key));
        return key == 87 || key == 83;
    };
    s.camFreeKeyUp = [](uint32_t key) {
        Log("camFreeKeyUp " + std::to_string(key));
        return key == 87 || key == 83;
    };
    s.camSetLookAtAgent = [](uint32_t agent) { Log("camSetLookAtAgent " + std::to_string(agent)); };
    s.camSetLookBack = [](bool on) { Log("camSetLookBack " + std::to_string(on)); };
    s.camSetFreeLook = [](bool on) { Log("camSetFreeLook " + std::to_string(on)); };
    s.avManualTarget = [] { return s_keys->manual; };
    s.avMatchesFilter = [](uint32_t agent, uint32_t filter) { return s_keys->accepts.count({agent, filter}) != 0; };
    s.avValid = [](uint32_t agent) { return s_keys->views.count(agent) != 0; };
    s.calledTarget = [] { return s_keys->called; };
    s.agentResyncAll = [] { Log("agentResyncAll"); };
    s.mapTogglePathTiles = [] { Log("mapTogglePathTiles"); };
    s.mapToggleOccluders = [] { Log("mapToggleOccluders"); };
    s.mapToggleTerrainEdges = [] { Log("mapToggleTerrainEdges"); };
    s.walkGmMoveToCursor = [](float x, float y) {
        char line[64];
        snprintf(line, sizeof(line), "walkGmMoveToCursor %g %g", (double)x, (double)y);
        Log(line);
    };
    s.walkGmMoveToStart = [](uint32_t n) { Log("walkGmMoveToStart " + std::to_string(n)); };
    s.mapStartCount = [] { return s_keys->starts; };
    return s;
}();

constexpr uint32_t CTRL_SHIFT = 0x6;

class GmViewKeyTest : public GmViewTargetKeyTest {
protected:
    KeyWorld m_keys;
    void SetUp() override {
        GmViewTargetKeyTest::SetUp();
        s_keys = &m_keys;
        GmViewSetServices(&KEY_SERVICES);
    }
    void TearDown() override {
        GmViewTargetKeyTest::TearDown();
        s_keys = nullptr;
    }
    static void Bind(uint32_t action) {
        uint32_t table[FRAME_KEYS];
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        table[RAW_KEY] = action;
        FrameSetKeyRemapTable(FRAME_KEYS, table);
    }
    // A key action's key, or a raw key (below 117) itself.
    static uint32_t KeyOf(uint32_t code) {
        if (code < FRAME_KEYS)
            return code;
        Bind(code);
        return RAW_KEY;
    }
    static void Down(uint32_t code, uint32_t modifiers = 0) { FrameKeyDown(KeyOf(code), 0, modifiers); }
    static void Up(uint32_t code, uint32_t modifiers = 0) { FrameKeyUp(KeyOf(code), 0, modifiers); }
    Calls Take() {
        Calls out = m_fake.calls;
        m_fake.calls.clear();
        return out;
    }
    void Recreate() {
        if (m_view)
            FrameDestroy(m_view);
        Create();
        m_fake.calls.clear();
    }
};

// 300, 301 and 302: the manual target against the called one, by what the
// agents' views take.
TEST_F(GmViewKeyTest, ManualAndCalledTargetKeys) {
    struct Row {
        const char* what;
        uint32_t action, mapKind;
        bool observer;
        uint32_t manual, called;
        std::set<std::pair<uint32_t, uint32_t>> accepts;
        Calls calls;
        bool dialogOpen;
    };
    const Row rows[] = {
        {"300: a manual target the filter takes goes on to the next", 300, GM_MAP_GAME, false, 5, 9,
         {{5, 8200}, {9, 8200}}, {"target next 0x2008"}, true},
        {"300: else the called target the filter takes", 300, GM_MAP_GAME, false, 5, 9, {{9, 8200}},
         {"selectAgent 9"}, true},
        {"300: a called target the filter does not take: the nearest", 300, GM_MAP_OUTPOST, false, 0, 9,
         {{9, 8200}}, {"target nearest 0x2000001"}, true},
        {"300: nothing called: the nearest", 300, GM_MAP_GAME, true, 0, 0, {}, {"target nearest 0x2008"}, true},
        {"301: the camera looks at the manual target", 301, GM_MAP_GAME, false, 5, 9, {}, {"camSetLookAtAgent 5"},
         true},
        {"301: without one the called target is chosen and looked at", 301, GM_MAP_GAME, false, 0, 9, {},
         {"selectAgent 9", "camSetLookAtAgent 9"}, true},
        {"301: a called target without a view is not", 301, GM_MAP_GAME, false, 0, 7, {},
         {"camSetLookAtAgent 0"}, true},
        {"301 is a player's key", 301, GM_MAP_GAME, true, 0, 9, {}, {}, true},
        {"302: the manual target goes, the dialogs stay", 302, GM_MAP_GAME, false, 5, 0, {}, {"selectAgent 0"},
         true},
        {"302: without one the dialogs close", 302, GM_MAP_OUTPOST, true, 0, 9, {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_fake.mapKind = row.mapKind;
        m_fake.observer = row.observer;
        m_keys.manual = row.manual;
        m_keys.called = row.called;
        m_keys.accepts = row.accepts;
        m_keys.views = {9};
        Recreate();
        ASSERT_TRUE(GmViewShowDialog(m_view, 39, true, nullptr));
        m_fake.calls.clear();
        Down(row.action);
        Up(row.action);
        Calls calls;
        for (const std::string& call : Take())
            if (call.rfind("target ", 0) == 0 || call.rfind("selectAgent", 0) == 0 || call.rfind("camSetLookAt", 0) == 0)
                calls.push_back(call);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(DialogGetFrame(m_view, 39) != 0, row.dialogOpen);
    }
}

// What holds while a key is down, and what its key-up gives back.
TEST_F(GmViewKeyTest, HeldKeysAndTheirKeyUps) {
    struct Row {
        const char* what;
        uint32_t action;
        std::set<uint32_t> prefs;
        uint32_t flagsDown, flagsUp;  // of the highlights and the suppression
        Calls downCalls, upCalls;
    };
    const uint32_t first = GM_FLAG_HIGHLIGHT_FIRST, second = GM_FLAG_HIGHLIGHT_SECOND;
    const Row rows[] = {
        {"137 turns the first highlight on against its preference", 137, {}, first, 0, {}, {}},
        {"137 turns it off against its preference", 137, {89, 90}, second, first | second, {}, {}},
        {"148 the second", 148, {89}, first | second, first, {}, {}},
        {"148 the second on", 148, {}, second, 0, {}, {}},
        {"304 both on; up keeps what the preferences keep", 304, {90}, first | second, second, {}, {}},
        {"208 suppresses actions while down", 208, {}, GM_FLAG_SUPPRESS_ACTIONS, 0, {}, {}},
        {"144 looks back while down", 144, {}, 0, 0, {"camSetLookBack 1"}, {"camSetLookBack 0"}},
        {"176 looks freely while down", 176, {}, 0, 0, {"camSetFreeLook 1"}, {"camSetFreeLook 0"}},
    };
    const uint32_t mask = first | second | GM_FLAG_SUPPRESS_ACTIONS;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_fake.flags = {21, 23};
        m_fake.flags.insert(row.prefs.begin(), row.prefs.end());
        Recreate();
        Down(row.action);
        EXPECT_EQ(GmViewGetFlags() & mask, row.flagsDown);
        EXPECT_EQ(Take(), row.downCalls);
        Up(row.action);
        EXPECT_EQ(GmViewGetFlags() & mask, row.flagsUp);
        EXPECT_EQ(Take(), row.upCalls);
    }
}

// Before the key table: a cut-scene takes every key, a key of start-menu
// items none of which may run does nothing, 140 opens and closes the world
// map, and once it is open no other key works.
TEST_F(GmViewKeyTest, CutSceneStartMenuAndWorldMapComeFirst) {
    m_fake.mapKind = GM_MAP_GAME;
    Recreate();
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    m_fake.calls.clear();
    Down(144);
    EXPECT_EQ(Take(), Calls{});
    Up(144);
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);

    // The world map's start-menu item (8) is not enabled here.
    m_fake.menuItems = {};
    Down(140);
    Up(140);
    EXPECT_FALSE(FrameGetChild(m_view, GM_CODE_WORLD_MAP));
    m_fake.menuItems = {8};
    Down(140);
    Up(140);
    ASSERT_TRUE(FrameGetChild(m_view, GM_CODE_WORLD_MAP));
    // Opening: the keys still work.
    m_fake.calls.clear();
    Down(147);
    Up(147);
    EXPECT_EQ(Targets(), Calls{"target nearest 0x2008"});
    FrameTimerAdvance(0.31f);
    ASSERT_TRUE(GmViewGetFlags() & GM_FLAG_WORLD_MAP_OPEN);
    for (uint32_t action : {147u, 302u, 144u}) {
        Down(action);
        Up(action);
    }
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "camSetLookBack 1"), 0);
    Down(140);
    Up(140);
    EXPECT_FALSE(GmViewGetFlags() & GM_FLAG_WORLD_MAP_OPEN);
    Down(147);
    Up(147);
    EXPECT_EQ(Targets(), Calls{"target nearest 0x2008"});
}

// The inventory's key toggles its window through its start-menu item, which
// may not run here.
TEST_F(GmViewKeyTest, TheInventoryKeyTogglesItsWindow) {
    const int32_t window = (int32_t)GM_DIALOG_INVENTORY + CONTROL_DIALOG_FIRST;
    Recreate();
    m_fake.menuItems = {};
    Down(139);
    Up(139);
    EXPECT_FALSE(FrameGetChild(m_view, window));
    m_fake.menuItems = {7};
    Down(139);
    Up(139);
    EXPECT_TRUE(FrameGetChild(m_view, window));
    Down(139);
    Up(139);
    EXPECT_FALSE(FrameGetChild(m_view, window));
}

// A game master's debug keys (control and shift) come first, then the free
// camera's flight keys, even during a cut-scene; others get neither.
TEST_F(GmViewKeyTest, DebugKeysThenTheFreeCamera) {
    m_fake.mapKind = GM_MAP_GAME;
    Recreate();
    Down(83, CTRL_SHIFT);
    Up(83, CTRL_SHIFT);
    EXPECT_EQ(Take(), Calls{}) << "no debug keys without the rights";

    m_keys.gameMaster = true;
    Recreate();
    struct Row {
        uint32_t key;
        Calls calls;
    };
    const Row debug[] = {{83, {"agentResyncAll"}},       {79, {"mapTogglePathTiles"}}, {86, {"mapToggleOccluders"}},
                         {39, {"mapToggleTerrainEdges"}}, {69, {}}};
    for (const Row& row : debug) {
        SCOPED_TRACE(row.key);
        Down(row.key, CTRL_SHIFT);
        Up(row.key, CTRL_SHIFT);
        EXPECT_EQ(Take(), row.calls);
    }
    // The flight keys come with the free camera only.
    Down(87);
    Up(87);
    EXPECT_EQ(Take(), Calls{});
    Down(70, CTRL_SHIFT);
    Up(70, CTRL_SHIFT);
    EXPECT_EQ(Take(), (Calls{"camSetMode 2 1", "camFreeKeyUp 70"}));
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    m_fake.calls.clear();
    Down(87);
    Up(87);
    EXPECT_EQ(Take(), (Calls{"camFreeKeyDown 87", "camFreeKeyUp 87"}));
    // S: with control and shift the debug key, alone the camera's.
    Down(83, CTRL_SHIFT);
    Up(83, CTRL_SHIFT);
    EXPECT_EQ(Take(), (Calls{"agentResyncAll", "camFreeKeyUp 83"}));
    Down(83);
    Up(83);
    EXPECT_EQ(Take(), (Calls{"camFreeKeyDown 83", "camFreeKeyUp 83"}));
    // A key the camera does not take goes on: the cut-scene holds it (its
    // key-up still lets go of what it would hold).
    Down(144);
    Up(144);
    EXPECT_EQ(Take(), Calls{"camSetLookBack 0"});
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
    Down(70, CTRL_SHIFT);
    Up(70, CTRL_SHIFT);
    m_fake.calls.clear();
    Down(87);
    Up(87);
    EXPECT_EQ(Take(), Calls{}) << "the free camera's keys went with it";
}

// T walks a game master's character to the ground under the mouse; the page
// keys step round the map's start points and walk there. An observer only
// steps.
TEST_F(GmViewKeyTest, DebugKeysWalkToTheCursorAndTheStartPoints) {
    m_keys.gameMaster = true;
    Recreate();
    auto press = [this](uint32_t key) {
        Down(key, CTRL_SHIFT);
        Up(key, CTRL_SHIFT);
        return Take();
    };
    EXPECT_EQ(press(27), Calls{}) << "no start points";
    m_keys.starts = 3;
    const struct {
        uint32_t key;
        const char* call;
    } steps[] = {{27, "walkGmMoveToStart 1"}, {27, "walkGmMoveToStart 2"}, {27, "walkGmMoveToStart 0"},
                 {26, "walkGmMoveToStart 2"}, {26, "walkGmMoveToStart 1"}};
    for (const auto& step : steps)
        EXPECT_EQ(press(step.key), Calls{step.call}) << step.call;
    // A map with fewer start points starts over within them.
    m_keys.starts = 1;
    EXPECT_EQ(press(26), Calls{"walkGmMoveToStart 0"});
    GmViewSetMouse(0.25f, -0.5f, true);
    EXPECT_EQ(press(84), Calls{"walkGmMoveToCursor 0.25 -0.5"});
    EXPECT_EQ(press(84 + 1), Calls{}) << "the key beside it is no debug key";

    m_keys.starts = 3;
    m_fake.observer = true;
    Recreate();
    EXPECT_EQ(press(27), Calls{});
    EXPECT_EQ(press(84), Calls{});
}

// D engages the concise skill descriptions while it is held.
TEST_F(GmViewKeyTest, ConciseToggleWhileTheKeyIsHeld) {
    m_keys.gameMaster = true;
    m_fake.flags = {21, 23};
    Recreate();
    LogCapture capture;
    Down(68, CTRL_SHIFT);
    EXPECT_TRUE(GmViewGetFlags() & GM_FLAG_CONCISE_TOGGLE);
    EXPECT_EQ(Take(), Calls{"prefSetFlag 50 1"});
    EXPECT_TRUE(LogCapture::Has("0:Engaging quick-toggle of concise skill descriptions."));
    // The key-up comes without the modifiers held.
    Up(68, 0);
    EXPECT_FALSE(GmViewGetFlags() & GM_FLAG_CONCISE_TOGGLE);
    EXPECT_EQ(Take(), Calls{"prefSetFlag 50 0"});
    EXPECT_TRUE(LogCapture::Has("0:Disengaging quick-toggle of concise skill descriptions."));
    // Registered as before: another press engages again.
    Down(68, CTRL_SHIFT);
    Up(68, CTRL_SHIFT);
    EXPECT_EQ(Take(), (Calls{"prefSetFlag 50 1", "prefSetFlag 50 0"}));
}

// F7 steps through the screen effect presets at full strength: 1..8, none,
// then 0..8 and none again.
TEST_F(GmViewKeyTest, ScreenEffectPresetsInTurn) {
    m_keys.gameMaster = true;
    Recreate();
    auto press = [&] {
        const size_t effects = m_fake.effects.size();
        const uint32_t fadeOuts = m_fake.fadeOuts;
        Down(38, CTRL_SHIFT);
        Up(38, CTRL_SHIFT);
        if (m_fake.fadeOuts == fadeOuts + 1 && m_fake.effects.size() == effects)
            return -1;
        EXPECT_EQ(m_fake.effects.size(), effects + 1);
        for (uint32_t kind = 0; kind < GM_SCREEN_EFFECT_KINDS; ++kind) {
            const GmScreenEffect full = GmViewScreenEffect(kind, 1.0f);
            if (memcmp(&m_fake.effects.back(), &full, sizeof(full)) == 0)
                return (int)kind;
        }
        return -2;
    };
    // Wherever the turn stands, it reaches none within ten presses.
    int pressed = 0;
    while (press() != -1)
        ASSERT_LT(++pressed, 10);
    std::vector<int> kinds;
    for (int i = 0; i < 20; ++i)
        kinds.push_back(press());
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1}));
}

// The debug keys come and go with the rights the mission client reports.
TEST_F(GmViewKeyTest, RightsChangedRegisterTheKeysAnew) {
    Recreate();
    GmViewChangeFlags(GM_FLAG_EXAMINE, 0);
    m_keys.gameMaster = true;
    FrameBroadcastMsg(GM_MSG_GAME_MASTER_CHANGED, 0, 0);
    EXPECT_TRUE(GmViewGetFlags() & GM_FLAG_EXAMINE);
    Down(83, CTRL_SHIFT);
    Up(83, CTRL_SHIFT);
    EXPECT_EQ(Take(), Calls{"agentResyncAll"});
    m_keys.gameMaster = false;
    FrameBroadcastMsg(GM_MSG_GAME_MASTER_CHANGED, 0, 0);
    EXPECT_FALSE(GmViewGetFlags() & GM_FLAG_EXAMINE);
    Down(83, CTRL_SHIFT);
    Up(83, CTRL_SHIFT);
    // The other keys stay.
    Down(144);
    Up(144);
    EXPECT_EQ(Take(), (Calls{"camSetLookBack 1", "camSetLookBack 0"}));
}

TEST_F(GmViewKeyTest, DebugKeysAreAGameMastersOnly) {
    Recreate();
    EXPECT_DEATH(GmViewDebugKey(m_view, 83, CTRL_SHIFT), "MissionCliIsGameMaster");
}

}  // namespace

namespace {

// The concise toggle changes a stored preference: it goes back also when
// the key-up never reaches the view, and the rights lost end the free
// camera the player could no longer turn off.
TEST_F(GmViewKeyTest, HeldDebugStateEndsWithTheViewOrTheRights) {
    struct Row {
        const char* what;
        bool destroy;  // else the rights go
    };
    const Row rows[] = {{"the view goes while D is held", true}, {"the rights go while D is held", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_keys.gameMaster = true;
        m_keys.camModes.clear();
        m_fake.flags = {21, 23};
        Recreate();
        Down(70, CTRL_SHIFT);
        Up(70, CTRL_SHIFT);
        ASSERT_TRUE(m_keys.camModes[GM_CAM_MODE_FREE]);
        Down(68, CTRL_SHIFT);
        ASSERT_EQ(m_fake.flags.count(GM_PREF_CONCISE), 1u);
        LogCapture capture;
        if (row.destroy) {
            FrameDestroy(m_view);
            m_view = 0;
        } else {
            m_keys.gameMaster = false;
            FrameBroadcastMsg(GM_MSG_GAME_MASTER_CHANGED, 0, 0);
            EXPECT_FALSE(GmViewGetFlags() & GM_FLAG_CONCISE_TOGGLE);
            EXPECT_FALSE(m_keys.camModes[GM_CAM_MODE_FREE]);
        }
        EXPECT_EQ(m_fake.flags.count(GM_PREF_CONCISE), 0u);
        EXPECT_TRUE(LogCapture::Has("0:Disengaging quick-toggle of concise skill descriptions."));
        // The late key-up changes nothing more.
        Up(68, 0);
        EXPECT_EQ(m_fake.flags.count(GM_PREF_CONCISE), 0u);
    }
}

// The walking input hears a player's movement keys, the cancel key, the
// mouse over the world, the stick, the controlled character's changes and
// a cut-scene's start; an observer's view sends it none of them.
TEST_F(GmViewRenderTest, TheWalkingInputTakesAPlayersInput) {
    GmWalkReset();
    m_fake.flags = {23};
    Create();
    Frame* view = FrameFromId(m_view);
    auto key = [&](uint32_t msg, uint32_t action) {
        FrameKeyMsg k = {};
        k.key = action;
        return FrameMsgDispatch(view, msg, (uintptr_t)&k, 0);
    };
    auto mouse = [&](uint32_t msg, uint32_t button, float x, float y, uint32_t held) {
        FrameMouseMsg m = {button, 0, x, y, 1, held, 0};
        FrameMsgDispatch(view, msg, (uintptr_t)&m, 0);
    };
    m_world.pick = 0;
    key(FRAME_MSG_KEY_DOWN, GM_KEY_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_FORWARD], 1u);
    key(FRAME_MSG_KEY_DOWN, GM_KEY_STRAFE_POS);
    key(FRAME_MSG_KEY_UP, GM_KEY_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_FORWARD], 0u);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_STRAFE_POS], 1u);
    key(FRAME_MSG_KEY_DOWN, GM_KEY_CANCEL);
    EXPECT_TRUE(GmWalkGetSnapshot().flags & GM_WALK_FLAG_POINT_MOVE);
    // A click on the ground walks, the keys the world's again; the buttons
    // follow.
    FrameId edit = FrameCreate(0, 0x80, 77, GmPlaceholderProc, nullptr, nullptr);
    FrameSetFocus(edit);
    ASSERT_EQ(FrameGetFocus(), edit);
    mouse(FRAME_MSG_MOUSE_DOWN, 0, 0.25f, -0.5f, 1);
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrameDestroy(edit);
    GmWalkSnapshot s = GmWalkGetSnapshot();
    EXPECT_EQ(s.buttons, 1u);
    EXPECT_NE(s.pressTime, 0u);
    EXPECT_EQ(s.cursor.x, 0.25f);
    EXPECT_EQ(s.cursor.y, -0.5f);
    mouse(FRAME_MSG_MOUSE_MOVE, 0, 0.75f, 0.5f, 1);
    EXPECT_EQ(GmWalkGetSnapshot().cursor.x, 0.75f);
    mouse(FRAME_MSG_MOUSE_DOWN, 2, 0.75f, 0.5f, 5);
    EXPECT_EQ(GmWalkGetSnapshot().buttons, 5u);
    mouse(FRAME_MSG_MOUSE_UP, 0, 0.75f, 0.5f, 4);
    mouse(FRAME_MSG_MOUSE_UP, 2, 0.75f, 0.5f, 0);
    s = GmWalkGetSnapshot();
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_EQ(s.pressTime, 0u);
    // The movement stick walks, the camera stick turns the camera; while a
    // cut-scene runs both read as at rest.
    const float stick[4] = {0.5f, 1, -0.25f, 0.75f};
    Take();
    FrameMsgDispatch(view, GM_MSG_ANALOG, (uintptr_t)stick, 0);
    EXPECT_EQ(GmWalkGetSnapshot().steer.y, 1.0f);
    EXPECT_EQ(Take(), Calls{"camSetRotateVelocity -0.25 0.75"});
    // A stick event reaches the view through the frame system.
    FrameUpdateReset(true);
    const float back[2] = {0, -1};
    EventInfo info{EVENT_MODE_SOURCE, EVENT_ANALOG_MOVE, sizeof(back), nullptr, nullptr};
    FrameOnAnalog(&info, back);
    FrameUpdateReset(false);
    EXPECT_EQ(GmWalkGetSnapshot().steer.y, -1.0f);
    EXPECT_EQ(Take(), Calls{"camSetRotateVelocity 0 0"});
    FrameMsgDispatch(view, GM_MSG_ANALOG, 0, 0);
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    Take();
    FrameMsgDispatch(view, GM_MSG_ANALOG, (uintptr_t)stick, 0);
    EXPECT_EQ(GmWalkGetSnapshot().steer.x, 0.0f);
    EXPECT_EQ(GmWalkGetSnapshot().steer.y, 0.0f);
    EXPECT_EQ(Take(), Calls{"camSetRotateVelocity 0 0"});
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
    key(FRAME_MSG_KEY_DOWN, GM_KEY_AUTO_RUN);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_AUTO_RUN], 1u);
    FrameBroadcastMsg(GM_MSG_CINEMATIC_START, 0, 0);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_AUTO_RUN], 0u);
    // A cut-scene holds the movement keys, and so does the world map.
    key(FRAME_MSG_KEY_DOWN, GM_KEY_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_FORWARD], 0u);
    FrameBroadcastMsg(GM_MSG_CINEMATIC_END, 0, 0);
    GmViewChangeFlags(GM_FLAG_WORLD_MAP_OPEN, 0);
    key(FRAME_MSG_KEY_DOWN, GM_KEY_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[GM_WALK_FORWARD], 0u);
    GmViewChangeFlags(0, GM_FLAG_WORLD_MAP_OPEN);
    Take();
    FrameBroadcastMsg(GM_MSG_CONTROLLED_PLAYER, 9, 0);
    EXPECT_EQ(Take(), Calls{"walkSetPlayer 9"});
    // The double tap follows its preference; other flags change nothing.
    const GmPrefFlagNotice tap = {GM_PREF_DOUBLE_TAP, 1}, other = {65, 1};
    FrameBroadcastMsg(GM_MSG_PREF_FLAG_CHANGED, (uintptr_t)&tap, 0);
    FrameBroadcastMsg(GM_MSG_PREF_FLAG_CHANGED, (uintptr_t)&other, 0);
    EXPECT_EQ(Take(), Calls{"walkSetDoubleTap 1"});
    key(FRAME_MSG_KEY_DOWN, GM_KEY_FORWARD);
    FrameBroadcastMsg(GM_MSG_PATH_STOPPED, 0, 0);
    EXPECT_TRUE(GmWalkGetSnapshot().flags & GM_WALK_FLAG_POINT_MOVE);
    FrameDestroy(m_view);
    m_view = 0;

    // Preference 23 off: a click on the ground does not walk.
    GmWalkReset();
    m_fake.flags = {};
    Create();
    view = FrameFromId(m_view);
    mouse(FRAME_MSG_MOUSE_DOWN, 0, 0.25f, -0.5f, 1);
    EXPECT_EQ(GmWalkGetSnapshot().buttons, 0u);
    FrameDestroy(m_view);
    m_view = 0;

    // An observer walks nothing.
    GmWalkReset();
    m_fake.flags = {23};
    m_fake.observer = true;
    Create();
    view = FrameFromId(m_view);
    key(FRAME_MSG_KEY_DOWN, GM_KEY_FORWARD);
    mouse(FRAME_MSG_MOUSE_DOWN, 0, 0.25f, -0.5f, 1);
    Take();
    // An observer's camera stick still turns the camera.
    FrameMsgDispatch(view, GM_MSG_ANALOG, (uintptr_t)stick, 0);
    EXPECT_EQ(Take(), Calls{"camSetRotateVelocity -0.25 0.75"});
    FrameBroadcastMsg(GM_MSG_CONTROLLED_PLAYER, 9, 0);
    s = GmWalkGetSnapshot();
    EXPECT_EQ(s.keys[GM_WALK_FORWARD], 0u);
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_EQ(s.steer.y, 0.0f);
    EXPECT_EQ(Take(), Calls{});
    GmWalkReset();
}

// The view evaluates the party's attributes as it opens and follows the
// character client's and the party's broadcasts into the skill lists'
// group states.
TEST_F(GmViewTest, SkillListStatesFollowTheParty) {
    static std::map<uint32_t, uint32_t> points;
    points = {{4, 1}};
    static GmCtlSkListServices list = [] {
        GmCtlSkListServices l = {};
        l.controlledAgent = [] { return 40u; };
        l.attributeValue = [](uint32_t agent, uint32_t attribute) {
            return agent == 40 && points.count(attribute) ? points[attribute] : 0u;
        };
        l.localPlayerId = [] { return 7u; };
        return l;
    }();
    GmCtlSkListSetServices(&list);
    SkillListContextClearAll();
    Create();
    EXPECT_EQ(SkillListContextGetGroupState(40, 1, 0, 4), 1u);
    points[4] = 0;
    const uint32_t removed[2] = {40, 4};
    FrameBroadcastMsg(SKILL_LIST_CONTEXT_UI_ATTRIBUTE_REMOVED, (uintptr_t)removed, 0);
    EXPECT_EQ(SkillListContextGetGroupState(40, 1, 0, 4), 0u);
    points[6] = 2;
    const uint32_t entry[5] = {6, 2, 2, 0, 0};
    struct {
        uint32_t agent;
        const uint32_t* entry;
    } changed = {40, entry};
    FrameBroadcastMsg(SKILL_LIST_CONTEXT_UI_ATTRIBUTE_CHANGED, (uintptr_t)&changed, 0);
    EXPECT_EQ(SkillListContextGetGroupState(40, 1, 0, 6), 1u);
    SkillListContextClearAll();
    GmCtlSkListSetServices(nullptr);
}

}  // namespace

// The options' customize page asks the view for its windows; a window
// preference changed anywhere (a box, a handle, the page's buttons) shows,
// hides or moves the view's window at once.
TEST_F(GmViewTest, TheViewAnswersItsWindowTableAndFollowsItsWindowsPreferences) {
    ASSERT_TRUE(Create());
    GmCustomizeTable table = {};
    FrameBroadcastMsg(GM_MSG_CUSTOMIZE_TABLE, (uintptr_t)&table, 0);
    EXPECT_EQ(table.frame, m_view);
    ASSERT_EQ(table.codeCount, 26u);
    ASSERT_TRUE(table.codes && table.prefs && table.alwaysShown);
    // The second window (code 12) is hidden by its own preference only.
    ASSERT_EQ(table.codes[1], 12);
    ASSERT_FALSE(table.alwaysShown[1]);
    const uint32_t pref = table.prefs[1];
    ASSERT_TRUE(Shown(12));
    const struct {
        uint32_t pref, flags;
        bool shown;
    } steps[] = {
        {pref, 0, false},
        {999, 1, false},  // no window of the view: nothing changes
        {pref, 1, true},
    };
    for (const auto& s : steps) {
        m_fake.windows[pref] = {s.flags, 0, 0, 0, 0};
        const uint32_t notice[2] = {s.pref, 0};
        FrameBroadcastMsg(GM_MSG_WINDOW_PREF_CHANGED, (uintptr_t)notice, 0);
        EXPECT_EQ(Shown(12), s.shown) << s.pref << " " << s.flags;
    }
}
