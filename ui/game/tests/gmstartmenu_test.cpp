#include "ui/game/gmstartmenu.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/prop.h"
#include "const/constkey.h"
#include "engine/controls/ctltext.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmview.h"
#include "ui/game/gmviewkeys.h"

namespace gmstartmenutest {
namespace {

struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// The map, mode and party the menu sees, and the window preferences.
struct State {
    bool flag2 = false, gm = false, observer = false, score = false, party = false;
    uint32_t kind = 0, mapFlags = 0, region = 0, category = 0;
    std::map<uint32_t, GmWindowPref> windows;
    std::vector<uint32_t> broadcasts;
};
State s_state;

GmStartMenuServices MenuServices() {
    GmStartMenuServices s = {};
    s.playerFlag2 = [] { return s_state.flag2; };
    s.isGameMaster = [] { return s_state.gm; };
    s.mapKind = [] { return s_state.kind; };
    s.mapFlags = [] { return s_state.mapFlags; };
    s.mapRegionType = [] { return s_state.region; };
    s.mapCategory = [] { return s_state.category; };
    s.isObserver = [] { return s_state.observer; };
    s.hasScoreData = [] { return s_state.score; };
    s.inParty = [] { return s_state.party; };
    s.broadcast = [](uint32_t msg) { s_state.broadcasts.push_back(msg); };
    s.tipProc = GmPlaceholderProc;
    return s;
}
const GmStartMenuServices s_menuServices = MenuServices();

GmViewServices ViewServices() {
    GmViewServices s = {};
    s.mapKind = [] { return s_state.kind; };
    s.isObserver = [] { return s_state.observer; };
    s.getWindowPref = [](uint32_t pref, GmWindowPref* out) {
        auto it = s_state.windows.find(pref);
        // As the store gives them: the icons (35..50) off the screen, the
        // dialogs closed.
        const GmWindowPref fresh = {pref >= 35 && pref <= 50 ? 3u : 0u, 0, 0, 0, 0};
        *out = it != s_state.windows.end() ? it->second : fresh;
    };
    s.setWindowPref = [](uint32_t pref, const GmWindowPref* record) { s_state.windows[pref] = *record; };
    s.startMenuItemEnabled = GmStartMenuIsItemEnabled;
    s.hudProc = [](int32_t code) -> FrameProc { return code == GM_CODE_START_MENU_BAR ? GmStartMenuBarProc : nullptr; };
    return s;
}
const GmViewServices s_viewServices = ViewServices();

class GmStartMenuTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_view = 0;
    static constexpr float W = 1024, H = 768;
    uint32_t m_savedKeys[FRAME_KEYS] = {};
    void SetUp() override {
        FrameScriptTest::SetUp();
        // No key bound but the ones a test binds.
        FrameGetKeyRemapTable(FRAME_KEYS, m_savedKeys);
        const uint32_t none[FRAME_KEYS] = {};
        FrameSetKeyRemapTable(FRAME_KEYS, none);
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_state = State();
        GmStartMenuSetServices(&s_menuServices);
        GmViewSetServices(&s_viewServices);
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        FrameApplyScreenSize((uint32_t)W, (uint32_t)H);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        FrameSetKeyRemapTable(FRAME_KEYS, m_savedKeys);
        GmStartMenuSetServices(nullptr);
        GmViewSetServices(nullptr);
        GmSkillSetServices(nullptr);
        UiCtlDlgSetFlagSource(nullptr);
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The view with its bar in the lower right corner, as the form puts it.
    FrameId CreateView() {
        m_view = FrameCreate(0, 0x80, 6, GmViewProc, nullptr, u"GmView");
        const Coord2f at = {W - 100, 16}, size = {84, 21};
        FrameSetPosition(Bar(), &at, &size);
        Settle();
        return m_view;
    }
    // Binds a key action to one OS key.
    static void Bind(uint32_t action, uint32_t osKey) {
        uint32_t table[FRAME_KEYS];
        FrameGetKeyRemapTable(FRAME_KEYS, table);
        table[osKey] = action;
        FrameSetKeyRemapTable(FRAME_KEYS, table);
    }
    FrameId Bar() const { return FrameGetChild(m_view, GM_CODE_START_MENU_BAR); }
    // The bar's strip below an open popup's lower border.
    Coord2f BarSpot() const {
        Coord2f middle = Middle(Bar());
        middle.y -= 7;
        return middle;
    }
    FrameId Popup() const { return FrameGetChild(Bar(), 0); }
    FrameId Icon(uint32_t item) const { return FrameGetChild(m_view, GM_CODE_START_MENU_ICON_FIRST + (int32_t)item); }
    static void Settle() {
        FrameRelayoutAll();
        FrameLayoutRun();
        FrameLayoutRun();
    }
    // The window's mouse, in frame units from the screen's bottom left.
    static void Mouse(EvtHandler handler, uint32_t id, float x, float y, uint32_t button, uint32_t buttons) {
        EvtMouseData e{button, 0, x / W, y / H, buttons, 0};
        uint32_t stop = 0;
        EventInfo info{EVENT_MODE_SOURCE, id, (uint32_t)sizeof(e), &stop, nullptr};
        EvtUpdateInputState(id, &e, sizeof(e));
        handler(&info, &e);
    }
    static void Click(const Coord2f& p) {
        Mouse(FrameMouseOnMove, EVENT_MOUSE_MOVE, p.x, p.y, EVT_NO_BUTTON, 0);
        Settle();
        Mouse(FrameMouseOnDown, EVENT_MOUSE_DOWN, p.x, p.y, 0, 1);
        Mouse(FrameMouseOnUp, EVENT_MOUSE_UP, p.x, p.y, 0, 0);
        Settle();
    }
    // A drag with the left button from one point to another in steps; what
    // the pointer carried half way (the drag picture's procedure).
    static FrameProc Drag(const Coord2f& from, const Coord2f& to) {
        FrameProc carried = nullptr;
        Mouse(FrameMouseOnMove, EVENT_MOUSE_MOVE, from.x, from.y, EVT_NO_BUTTON, 0);
        Settle();
        Mouse(FrameMouseOnDown, EVENT_MOUSE_DOWN, from.x, from.y, 0, 1);
        for (int step = 1; step <= 8; ++step) {
            const float t = (float)step / 8;
            Mouse(FrameMouseOnMove, EVENT_MOUSE_MOVE, from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                  EVT_NO_BUTTON, 1);
            Settle();
            const FrameId picture = FrameGetChild(0, -2);
            if (step == 4 && picture && FrameHasClass(picture, GmStartMenuIconProc))
                carried = GmStartMenuIconProc;
        }
        Mouse(FrameMouseOnUp, EVENT_MOUSE_UP, to.x, to.y, 0, 0);
        Settle();
        EXPECT_FALSE(FrameGetChild(0, -2)) << "the drag picture goes with the drop";
        return carried;
    }
    // The middle of a frame in screen units.
    static Coord2f Middle(FrameId frame) {
        Coord2f size = {0, 0};
        FrameGetLayout(frame, nullptr, &size, nullptr, nullptr);
        const Coord2f local = {size.x / 2, size.y / 2};
        Coord2f out = {0, 0};
        FrameMapPoint(&out, frame, &local, 0);
        return out;
    }
    std::set<uint32_t> Rows() const {
        std::set<uint32_t> rows;
        for (uint32_t item = 0; item < START_MENU_ITEMS; ++item)
            if (FrameId popup = Popup(); popup && FrameGetChild(popup, (int32_t)item))
                rows.insert(item);
        return rows;
    }
};

// Which items a map and mode show and let run.
TEST_F(GmStartMenuTest, ItemsFollowMapAndMode) {
    struct Case {
        const char* what;
        uint32_t kind, mapFlags, region, category;
        bool observer, flag2, score, party;
        std::set<uint32_t> visible, enabled;
    };
    const std::set<uint32_t> common = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15};
    auto with = [](std::set<uint32_t> s, std::initializer_list<uint32_t> more) {
        s.insert(more);
        return s;
    };
    auto without = [](std::set<uint32_t> s, std::initializer_list<uint32_t> less) {
        for (uint32_t x : less)
            s.erase(x);
        return s;
    };
    const Case cases[] = {
        {"outpost", 0, 0, 0, 0, false, false, false, false, with(common, {10, 14, 16}), with(common, {10})},
        {"outpost in a party", 0, 0, 0, 0, false, false, false, true, with(common, {10, 14, 16}),
         with(common, {10, 14})},
        {"outpost with scores", 0, 0, 0, 0, false, false, true, false, with(common, {10, 14, 16}),
         with(common, {10, 16})},
        {"game map", 1, 0, 0, 0, false, false, false, false, with(common, {10, 13, 16}), with(common, {13})},
        {"game map with variants", 1, 0x40000, 0, 0, false, false, false, false, with(common, {10, 13, 16}),
         with(common, {13, 16})},
        {"game map of category 5", 1, 0, 0, 5, false, false, false, false, with(common, {10, 13, 16}),
         with(without(common, {0, 1, 7}), {13})},
        {"region 4", 0, 0, 4, 0, false, false, false, false, with(common, {10, 14, 16}),
         with(without(common, {9}), {10})},
        {"observer in a game map", 1, 0, 0, 0, true, false, false, false, with(common, {11, 13, 16}),
         with(without(common, {0, 1, 2, 7, 15}), {11, 13})},
    };
    for (const Case& c : cases) {
        s_state.kind = c.kind;
        s_state.mapFlags = c.mapFlags;
        s_state.region = c.region;
        s_state.category = c.category;
        s_state.observer = c.observer;
        s_state.flag2 = c.flag2;
        s_state.score = c.score;
        s_state.party = c.party;
        std::set<uint32_t> visible, enabled;
        for (uint32_t item = 0; item < START_MENU_ITEMS; ++item) {
            if (GmStartMenuIsItemVisible(item))
                visible.insert(item);
            if (GmStartMenuIsItemEnabled(item))
                enabled.insert(item);
        }
        EXPECT_EQ(visible, c.visible) << c.what;
        EXPECT_EQ(enabled, c.enabled) << c.what;
    }
}

// An icon keeps the nearest edge of each axis, or its middle.
TEST_F(GmStartMenuTest, IconAnchorsByTheNearestEdge) {
    const Coord2f icon = {24, 24}, view = {1000, 800};
    struct Case {
        Coord2f at;
        uint32_t anchors;
    };
    const Case cases[] = {
        {{10, 760}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP},
        {{960, 5}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM},
        {{490, 390}, 0},
        {{100, 388}, FRAME_ANCHOR_LEFT},
        {{488, 700}, FRAME_ANCHOR_TOP},
        {{880, 150}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmStartMenuIconAnchors(c.at, icon, view), c.anchors) << c.at.x << ", " << c.at.y;
}

TEST_F(GmStartMenuTest, KeysTitlesAndPreferences) {
    uint32_t iterator = 0;
    EXPECT_EQ(GmStartMenuFindByKey(194, &iterator), 10u);
    EXPECT_EQ(GmStartMenuFindByKey(194, &iterator), 11u);
    EXPECT_EQ(GmStartMenuFindByKey(194, &iterator), START_MENU_ITEMS);
    iterator = 0;
    EXPECT_EQ(GmStartMenuFindByKey(300, &iterator), START_MENU_ITEMS);
    uint32_t action = 0, osKey = 0;
    GmStartMenuGetKey(7, &action, &osKey);
    EXPECT_EQ(action, 139u);
    EXPECT_EQ(osKey, SM_NO_OS_KEY);
    Bind(139, 43);
    GmStartMenuGetKey(7, &action, &osKey);
    EXPECT_EQ(osKey, 43u);
    // Items 10 and 11, 13 and 14 share their icons' places.
    EXPECT_EQ(GmStartMenuGetWindowPref(10), GmStartMenuGetWindowPref(11));
    EXPECT_EQ(GmStartMenuGetWindowPref(13), 47u);
    EXPECT_EQ(GmStartMenuGetWindowPref(14), 47u);
    EXPECT_EQ(std::u16string(GmStartMenuGetTitle(2)), std::u16string(TextMakeCoded(35893)));
    s_state.category = 5;
    EXPECT_EQ(std::u16string(GmStartMenuGetTitle(2)), std::u16string(TextMakeCoded(78943)));
    FastDeathTests fast;
    EXPECT_DEATH(GmStartMenuIsItemVisible(17), "item < START_MENU_ITEMS");
    EXPECT_DEATH(GmStartMenuGetWindowPref(17), "No valid case for switch variable 'item'");
    EXPECT_DEATH(GmViewStartMenuCommand(1, 17), "item < START_MENU_ITEMS");
    // An icon of no item: {item, state} as the menu creates them.
    uint32_t noItem[2] = {START_MENU_ITEMS, 0};
    EXPECT_DEATH(FrameCreate(0, 0, 114, GmStartMenuIconProc, noItem, nullptr), "m_item < START_MENU_ITEMS");
}

// A click on the bar opens the popup with the visible items; a row runs an
// enabled item (the Friends window opens) and not a disabled one.
TEST_F(GmStartMenuTest, BarPopupRunsEnabledItems) {
    s_state.kind = 1;  // a game map: party search shows no row, the party does
    CreateView();
    ASSERT_TRUE(Bar());
    EXPECT_TRUE(FrameHasTip(Bar()));
    Click(BarSpot());
    ASSERT_TRUE(Popup()) << "the popup opens";
    const std::set<uint32_t> rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16};
    EXPECT_EQ(Rows(), rows);
    // The popup opens upwards from a bar in the lower half of the screen.
    EXPECT_GT(Middle(Popup()).y, Middle(Bar()).y);

    FrameId friends = FrameGetChild(Popup(), 4);
    LogCapture log;
    Click(Middle(friends));
    EXPECT_TRUE(DialogGetFrame(m_view, 13)) << "the Friends window";
    EXPECT_FALSE(Popup()) << "the popup closes with the run";
    EXPECT_TRUE(LogCapture::Has("0:Start menu: item 4 runs"));

    // The score chart waits for score data here: its row does nothing.
    Click(BarSpot());
    ASSERT_TRUE(Popup());
    Click(Middle(FrameGetChild(Popup(), 16)));
    EXPECT_FALSE(DialogGetFrame(m_view, 41));
    EXPECT_FALSE(LogCapture::Has("0:Start menu: item 16 runs"));
    // A second click on the bar closes an open popup.
    Click(BarSpot());
    ASSERT_TRUE(Popup());
    Click(BarSpot());
    EXPECT_FALSE(Popup());
    // The toggle key does the same.
    EXPECT_TRUE(GmViewStartMenuKey(m_view, SM_KEY_TOGGLE));
    EXPECT_TRUE(Popup());
    EXPECT_FALSE(GmViewStartMenuKey(m_view, 139));
}

// A row names its item and the key bound to it, both grey while the item
// may not run here; an item without a key has no key text.
TEST_F(GmStartMenuTest, RowsShowTheirKeysGreyWhenDisabled) {
    s_state.kind = 1;  // a game map: the score chart waits for scores
    Bind(138, 41);  // Attributes
    Bind(189, 42);  // the score chart
    CreateView();
    ASSERT_TRUE(GmViewStartMenuKey(m_view, SM_KEY_TOGGLE));
    Settle();
    ASSERT_TRUE(Popup());
    auto colour = [](FrameId text) {
        uintptr_t value = 0;
        FrameSendMsg(text, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&value);
        return (uint32_t)value;
    };
    auto coded = [](FrameId text) {
        TArray<char16_t> out;
        FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, (uintptr_t)&out);
        return std::u16string(out.Ptr() ? out.Ptr() : u"");
    };
    const struct {
        uint32_t item;
        bool enabled;
        uint32_t osKey;  // 0: none bound
    } cases[] = {{1, true, 41}, {16, false, 42}, {4, true, 0}};
    for (const auto& c : cases) {
        FrameId row = FrameGetChild(Popup(), (int32_t)c.item);
        ASSERT_TRUE(row) << c.item;
        const uint32_t expected = c.enabled ? 0xFFFFEAB8u : 0xFFA0A0A0u;
        EXPECT_EQ(colour(FrameGetChild(row, 2)), expected) << c.item;
        FrameId key = FrameGetChild(row, 3);
        if (!c.osKey) {
            EXPECT_FALSE(key) << c.item;
            continue;
        }
        ASSERT_TRUE(key) << c.item;
        EXPECT_EQ(colour(key), expected) << c.item;
        EXPECT_EQ(coded(key), std::u16string(ConstKeyGetText(c.osKey))) << c.item;
    }
}

// The popup opens away from the screen's edges the bar sits by: above a bar
// in the lower half, below one in the upper half; from the bar's left edge
// in the left half, from its right edge in the right half.
TEST_F(GmStartMenuTest, PopupOpensAwayFromTheNearEdges) {
    struct Case {
        const char* where;
        Coord2f at;
        bool above, leftAligned;
    };
    const Case cases[] = {
        {"lower right", {W - 100, 16}, true, false},
        {"lower left", {16, 16}, true, true},
        {"upper left", {16, H - 40}, false, true},
        {"upper right", {W - 100, H - 40}, false, false},
    };
    CreateView();
    for (const Case& c : cases) {
        const Coord2f size = {84, 21};
        FrameSetPosition(Bar(), &c.at, &size);
        Settle();
        ASSERT_TRUE(GmViewStartMenuKey(m_view, SM_KEY_TOGGLE));
        Settle();
        ASSERT_TRUE(Popup()) << c.where;
        Coord2f barAt = {0, 0}, barSize = {0, 0}, popupAt = {0, 0}, popupSize = {0, 0};
        FrameGetLayout(Bar(), &barAt, &barSize, nullptr, nullptr);
        FrameGetLayout(Popup(), &popupAt, &popupSize, nullptr, nullptr);
        // The popup's place in the bar's units (frame units run upwards).
        if (c.above) {
            EXPECT_NEAR(popupAt.y, barSize.y - 15, 0.5f) << c.where;
        } else {
            EXPECT_NEAR(popupAt.y + popupSize.y, 15, 0.5f) << c.where;
        }
        if (c.leftAligned) {
            EXPECT_NEAR(popupAt.x, 0, 0.5f) << c.where;
        } else {
            EXPECT_NEAR(popupAt.x + popupSize.x, barSize.x, 0.5f) << c.where;
        }
        GmViewStartMenuKey(m_view, SM_KEY_TOGGLE);
        Settle();
        EXPECT_FALSE(Popup()) << c.where;
    }
}

// A row dragged onto the world leaves the item's icon there, stored in its
// window preference; the icon runs its item, moves when dragged again and
// goes when dropped on the bar; a new view shows the icons left placed.
TEST_F(GmStartMenuTest, DraggedItemsStayAsIcons) {
    CreateView();
    Click(BarSpot());
    ASSERT_TRUE(Popup());
    const Coord2f drop = {300, 500};
    EXPECT_EQ(Drag(Middle(FrameGetChild(Popup(), 4)), drop), GmStartMenuIconProc) << "the item, an icon while dragged";
    ASSERT_TRUE(Icon(4)) << "the icon where the row was dropped";
    EXPECT_TRUE(FrameHasTip(Icon(4))) << "its title";
    EXPECT_FALSE(Popup());
    EXPECT_FALSE(DialogGetFrame(m_view, 13)) << "a drag does not run the item";
    const Coord2f at = Middle(Icon(4));
    EXPECT_NEAR(at.x, drop.x, 1.5f);
    EXPECT_NEAR(at.y, drop.y, 1.5f);
    const uint32_t pref = GmStartMenuGetWindowPref(4);
    ASSERT_TRUE(s_state.windows.count(pref));
    EXPECT_EQ(s_state.windows[pref].flags & 0x3, 0x1u) << "placed and on the screen";
    EXPECT_TRUE(GmStartMenuIsIconShown(4));

    Click(at);
    EXPECT_TRUE(DialogGetFrame(m_view, 13)) << "the icon runs its item";

    const Coord2f moved = {700, 200};
    EXPECT_EQ(Drag(at, moved), GmStartMenuIconProc);
    ASSERT_TRUE(Icon(4));
    EXPECT_NEAR(Middle(Icon(4)).x, moved.x, 1.5f);
    EXPECT_NEAR(Middle(Icon(4)).y, moved.y, 1.5f);

    // A new view (the next map) finds it where it was left.
    FrameDestroy(m_view);
    m_view = 0;
    CreateView();
    ASSERT_TRUE(Icon(4));
    EXPECT_NEAR(Middle(Icon(4)).x, moved.x, 1.5f);
    EXPECT_FALSE(Icon(7)) << "an item never placed has no icon";

    Drag(Middle(Icon(4)), BarSpot());
    EXPECT_FALSE(Icon(4)) << "dropped on the bar it goes";
    EXPECT_EQ(s_state.windows[pref].flags, 3u);
    EXPECT_FALSE(GmStartMenuIsIconShown(4));
}

// The view hands the two drags' sources the answer that places them; a
// notification naming no item does nothing.
TEST_F(GmStartMenuTest, ViewAcceptsMenuDragsOnly) {
    CreateView();
    for (uint32_t type : {SM_DRAG_ITEM, SM_DRAG_ICON, 15u, 99u}) {
        int32_t result = -7;
        FrameDragTargetMsg msg = {10, 10, type, nullptr, &result, 0, 0};
        FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_DRAG_OVER, (uintptr_t)&msg, 0);
        const int32_t expected = type == SM_DRAG_ITEM || type == SM_DRAG_ICON ? (int32_t)type : -7;
        EXPECT_EQ(result, expected) << type;
    }
    const Coord2f point = {50, 50};
    FrameNotifyRec rec = {Bar(), GM_CODE_START_MENU_BAR, SM_NOTIFY_PLACE, 99, (uintptr_t)&point, 0};
    FrameMsgDispatch(FrameFromId(m_view), FRAME_MSG_NOTIFY_PARENT, (uintptr_t)&rec, 0);
    for (uint32_t item = 0; item < START_MENU_ITEMS; ++item)
        EXPECT_FALSE(Icon(item));
}

// The skill keys use the controlled character's slots; an observer's and
// a view without a controlled character use none.
std::vector<uint32_t> s_slotsUsed;
uint32_t s_controlled;

TEST_F(GmStartMenuTest, SkillKeysUseTheBarSlots) {
    GmSkillServices skills = {};
    skills.row = [](uint32_t, GmSkillRow* out) {
        *out = {};
        out->attribute = GM_SKILL_NO_ATTRIBUTE;
        out->title = GM_SKILL_NO_TITLE;
        return true;
    };
    skills.controlledAgent = [] { return s_controlled; };
    skills.barSkill = [](uint32_t, uint32_t slot, uint32_t* skill, uint32_t* copy) {
        *skill = 100 + slot;
        *copy = 0;
        return true;
    };
    skills.useChecked = [](uint32_t agent, uint32_t slot, uint32_t, uint32_t) {
        s_slotsUsed.push_back(agent * 100 + slot);
        return 0u;
    };
    GmSkillSetServices(&skills);
    s_slotsUsed.clear();
    s_controlled = 7;
    CreateView();
    for (uint32_t key : {164u, 171u, 167u})
        EXPECT_TRUE(GmViewKeyDown(m_view, FrameKeyMsg{key, 0, 0})) << key;
    EXPECT_EQ(s_slotsUsed, (std::vector<uint32_t>{700, 707, 703}));
    EXPECT_FALSE(GmViewKeyDown(m_view, FrameKeyMsg{174, 0, 0})) << "not a slot's key";
    s_controlled = 0;
    EXPECT_TRUE(GmViewKeyDown(m_view, FrameKeyMsg{165, 0, 0}));
    FrameDestroy(m_view);
    m_view = 0;
    s_controlled = 7;
    s_state.observer = true;
    CreateView();
    EXPECT_TRUE(GmViewKeyDown(m_view, FrameKeyMsg{165, 0, 0}));
    EXPECT_EQ(s_slotsUsed.size(), 3u) << "no use without a character or by an observer";
}

}  // namespace
}  // namespace gmstartmenutest
