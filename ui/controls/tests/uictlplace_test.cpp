// The placement frame of interface customisation over the real frame
// system and a store that keeps and announces window records as the
// preference store does: it waits for its window, follows it, moves
// it by the arrow keys and by drags of its body and handles, keeps the
// window's record in the preferences and goes when the customisation ends.
#include "ui/controls/uictlplace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frinput.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "pref/prapi.h"
#include <map>

namespace {

constexpr uint32_t PLACE_PREF = 7;
constexpr int32_t WINDOW_CODE = 5;

// The window records as the preference store keeps them: a change is
// broadcast with the stored record, as the store does.
std::map<uint32_t, PrefWindow> s_records;

void StoreFromPosition(uint32_t pref, const FramePosition* p, PrefWindow* record) {
    uint32_t flags = s_records[pref].flags & PREF_WINDOW_VISIBLE;
    for (const auto& [anchor, bit] : {std::pair{FRAME_ANCHOR_LEFT, PREF_WINDOW_ANCHOR_LEFT},
                                     {FRAME_ANCHOR_TOP, PREF_WINDOW_ANCHOR_TOP},
                                     {FRAME_ANCHOR_RIGHT, PREF_WINDOW_ANCHOR_RIGHT},
                                     {FRAME_ANCHOR_BOTTOM, PREF_WINDOW_ANCHOR_BOTTOM}})
        if (p->anchors & anchor)
            flags |= bit;
    *record = {flags, p->left, p->top, p->right, p->bottom};
}

bool StoreSet(uint32_t pref, const PrefWindow* record) {
    s_records[pref] = *record;
    const PrefWindowNotice notice = {pref, &s_records[pref]};
    FrameMsgBroadcast(PREF_MSG_WINDOW_CHANGED, (uintptr_t)&notice, 0);
    return false;
}

const UiPlaceStore s_store = {
    [](uint32_t pref, PrefWindow* record) { *record = s_records[pref]; },
    StoreSet,
    StoreFromPosition,
    [](uint32_t pref) { return (s_records[pref].flags & PREF_WINDOW_VISIBLE) != 0; },
};

class UiCtlPlaceTest : public FrameInputTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;

    void SetUp() override {
        FrameInputTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_records.clear();
        s_records[PLACE_PREF] = {PREF_WINDOW_VISIBLE | PREF_WINDOW_DEFAULT, 1, 2, 3, 4};
        UiCtlPlaceSetStore(&s_store);
        m_parent = Make("P", 0, 0, 0, 1024, 768);
    }
    void TearDown() override {
        FrameInputTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        UiCtlPlaceSetStore(nullptr);
    }
    FrameId Window(float x, float y, float w, float h, int32_t code = WINDOW_CODE) {
        return Make("W", m_parent, x, y, w, h, 0, code);
    }
    FrameId Place(int32_t code = WINDOW_CODE, uint32_t pref = PLACE_PREF) {
        const UiPlaceCreate create = {code, pref};
        const FrameId id = FrameCreate(m_parent, 0, 40 + code, UiCtlPlaceProc, (void*)&create, nullptr);
        FrameLayoutRun();
        return id;
    }
    static void Frames() {
        const FrameUpdateMsg update = {0.016f, 0.016f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&update, 0);
        FrameLayoutRun();
    }
    // {x, y, width, height} in the parent.
    static std::vector<float> Rect(FrameId id) {
        Coord2f at = {0, 0}, size = {0, 0};
        FrameGetLayout(id, &at, &size, nullptr, nullptr);
        return {at.x, at.y, size.x, size.y};
    }
    // The window's record as the window's own position makes it.
    static PrefWindow RecordOf(FrameId window) {
        FramePosition position;
        FrameGetPosition(window, &position);
        PrefWindow record;
        StoreFromPosition(PLACE_PREF, &position, &record);
        return record;
    }
    static PrefWindow Stored() { return s_records[PLACE_PREF]; }
    static bool Same(const PrefWindow& a, const PrefWindow& b) {
        return a.flags == b.flags && a.left == b.left && a.top == b.top && a.right == b.right &&
               a.bottom == b.bottom;
    }
    // Colours of the outline layer's solid quads.
    static std::vector<uint32_t> OutlineColours(FrameId id) {
        FrameInvalidateContent(id);
        FrameContentUpdate(0);
        std::vector<uint32_t> out;
        const TArray<HGrModel>* models = FrameContentLayer(id, 0);
        for (uint32_t i = 0; models && i < models->Count(); ++i)
            if (const GrFakeModel* m = GrFakeModelOf((*models)[i]); m->material && !m->material->layers.empty()) {
                const std::vector<uint32_t> texels = GrFakeTextureTexels(m->material->layers[0]);
                out.push_back(texels.empty() ? 0 : texels[0]);
            }
        return out;
    }
};

// A placement whose window is not there yet asks every frame until the
// window exists and has a size, then lies over it and stops asking (a
// frame-time message afterwards would be fatal).
TEST_F(UiCtlPlaceTest, APlacementWaitsForItsWindowThenLiesOverIt) {
    const FrameId place = Place();
    Frames();
    Frames();
    EXPECT_EQ(Rect(place), (std::vector<float>{0, 0, 0, 0}));
    const FrameId window = Window(100, 200, 300, 150);
    Frames();
    EXPECT_EQ(Rect(place), (std::vector<float>{100, 200, 300, 150}));
    Frames();  // no longer registered
    // A record changed elsewhere: it follows the window again once the
    // window's move is laid out.
    const Coord2f at = {50, 60}, size = {300, 150};
    FrameSetPosition(window, &at, &size);
    PrefWindow record = Stored();
    record.left += 1;
    StoreSet(PLACE_PREF, &record);
    FrameLayoutRun();
    EXPECT_EQ(Rect(place)[0], 100);
    Frames();
    Frames();
    EXPECT_EQ(Rect(place), (std::vector<float>{50, 60, 300, 150}));
}

// Lying down over a window, at once or once it comes, and again after its
// record changed elsewhere, leaves the window where and as it is anchored:
// only the player's drags and keys re-anchor it.
TEST_F(UiCtlPlaceTest, LyingOverAWindowKeepsItsAnchors) {
    const uint32_t cases[] = {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, FRAME_ANCHOR_DEFAULT,
                              FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM};
    for (const uint32_t anchors : cases) {
        for (const bool windowFirst : {true, false}) {
            FrameId place = windowFirst ? 0 : Place();
            const FrameId window = Window(100, 200, 300, 150);
            const Coord2f at = {100, 200}, size = {300, 150};
            FrameSetPositionFlags(window, &at, &size, anchors);
            FrameLayoutRun();
            if (windowFirst)
                place = Place();
            Frames();
            PrefWindow record = Stored();
            record.left += 1;
            StoreSet(PLACE_PREF, &record);
            Frames();
            Frames();
            uint32_t now = 0;
            FrameGetLayout(window, nullptr, nullptr, nullptr, &now);
            EXPECT_EQ(now, anchors) << anchors << (windowFirst ? " window first" : " placement first");
            EXPECT_EQ(Rect(place), Rect(window)) << anchors;
            FrameDestroy(place);
            FrameDestroy(window);
            FrameLayoutRun();
        }
    }
}

// Each arrow key moves the window and its placement by one screen pixel
// and stores the window's new place at once; other keys pass.
TEST_F(UiCtlPlaceTest, ArrowKeysNudgeTheWindowAndStoreItsPlace) {
    const FrameId window = Window(100, 200, 300, 150);
    const FrameId place = Place();
    FrameSetFocus(place);
    const float u = FrameGetPixelUnit();
    const struct {
        uint32_t key;
        float dx, dy;
    } cases[] = {{28, 0, -u}, {31, 0, u}, {29, -u, 0}, {30, u, 0}, {31, 0, u}};
    float x = 100, y = 200;
    for (const auto& c : cases) {
        FrameKeyDown(c.key, 0, 0);
        FrameKeyUp(c.key, 0, 0);
        FrameLayoutRun();
        x += c.dx;
        y += c.dy;
        EXPECT_EQ(Rect(window), (std::vector<float>{x, y, 300, 150})) << c.key;
        EXPECT_EQ(Rect(place), Rect(window)) << c.key;
        EXPECT_TRUE(Same(Stored(), RecordOf(window))) << c.key;
    }
    const PrefWindow before = Stored();
    FrameKeyDown(27, 0, 0);
    FrameLayoutRun();
    EXPECT_EQ(Rect(window), (std::vector<float>{x, y, 300, 150}));
    EXPECT_TRUE(Same(Stored(), before));
}

// The hit test: the 8 x 8 handles centred on the window's corners and edge
// middles, the body inside, nothing outside.
TEST_F(UiCtlPlaceTest, HandlesAndBodyAreHitWhereTheyLie) {
    Window(100, 200, 300, 150);
    const FrameId place = Place();
    const struct {
        float x, y;
        int32_t element;
    } cases[] = {
        {1, 149, FRAME_ELEMENT_TOP_LEFT},  {299, 149, FRAME_ELEMENT_TOP_RIGHT}, {299, 1, FRAME_ELEMENT_BOTTOM_RIGHT},
        {1, 1, FRAME_ELEMENT_BOTTOM_LEFT}, {150, 148, FRAME_ELEMENT_TOP},       {297, 75, FRAME_ELEMENT_RIGHT},
        {150, 3, FRAME_ELEMENT_BOTTOM},    {3, 75, FRAME_ELEMENT_LEFT},         {150, 75, UI_PLACE_ELEMENT_BODY},
        {5, 140, UI_PLACE_ELEMENT_BODY},   {-5, 75, 0},                         {150, 155, 0},
    };
    for (const auto& c : cases) {
        int32_t result = -1;
        FrameHitTestMsg m = {c.x, c.y, 300, 150, &result};
        FrameMsgDispatch(FrameFromId(place), FRAME_MSG_HIT_TEST_WINDOW, (uintptr_t)&m, 0);
        EXPECT_EQ(result, c.element) << c.x << "," << c.y;
    }
}

// Dragging the body moves the window; dragging a handle resizes it to what
// it measures within the dragged size (here whole 20s), the edges across
// from the dragged ones kept. Each drag's end stores the place.
TEST_F(UiCtlPlaceTest, DragsMoveAndResizeTheWindowAndStoreItsPlace) {
    const FrameId window = Window(100, 200, 300, 150);
    Of(window).hook = [](uint32_t msg, uintptr_t first) {
        if (msg != FRAME_MSG_MEASURE)
            return;
        const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
        *m->size = {std::floor(m->width / 20) * 20, std::floor(m->height / 20) * 20};
    };
    const FrameId place = Place();
    const struct {
        float fromX, fromY, toX, toY;
        std::vector<float> rect;
    } cases[] = {
        {250, 275, 270, 265, {120, 190, 300, 150}},  // the body
        {121, 339, 101, 359, {100, 190, 320, 160}},  // top left: 320 x 170 measures 320 x 160
        {419, 191, 449, 161, {100, 170, 340, 180}},  // bottom right: 350 x 190 measures 340 x 180
    };
    for (const auto& c : cases) {
        Down(c.fromX, c.fromY, 0, 1);
        Move(c.toX, c.toY, 1);
        FrameLayoutRun();
        Up(c.toX, c.toY, 0, 0);
        FrameLayoutRun();
        EXPECT_EQ(Rect(window), c.rect) << c.fromX << "," << c.fromY;
        EXPECT_EQ(Rect(place), Rect(window)) << c.fromX << "," << c.fromY;
        EXPECT_TRUE(Same(Stored(), RecordOf(window))) << c.fromX << "," << c.fromY;
    }
}

// Only the player's drag moves the window: the placement frame placed anew
// (over a window the form places, or by anything else) leaves the window
// where it is and keeps to the window's edges with anchors of its own.
TEST_F(UiCtlPlaceTest, ThePlacementsOwnPlacingLeavesTheWindowWhereItIs) {
    const FrameId window = Window(100, 200, 300, 150);
    FramePosition formPlaced = {FRAME_ANCHOR_DEFAULT, 100, 200, 400, 350};
    FrameSetAnchors(window, &formPlaced);
    FrameLayoutRun();
    const std::vector<float> before = Rect(window);
    const FrameId place = Place();
    uint32_t anchors = 0;
    FrameGetLayout(place, nullptr, nullptr, nullptr, &anchors);
    EXPECT_FALSE(anchors & FRAME_ANCHOR_DEFAULT) << "the placement has no form to place it";
    const Coord2f at = {10, 20}, size = {300, 150};
    FrameSetPosition(place, &at, &size);
    Frames();
    EXPECT_EQ(Rect(window), before);
    uint32_t windowAnchors = 0;
    FrameGetLayout(window, nullptr, nullptr, nullptr, &windowAnchors);
    EXPECT_EQ(windowAnchors, (uint32_t)FRAME_ANCHOR_DEFAULT);
    EXPECT_TRUE(Same(Stored(), PrefWindow{PREF_WINDOW_VISIBLE | PREF_WINDOW_DEFAULT, 1, 2, 3, 4}));
}

// The outline: grey; pointing at the placement gives it the keyboard (the
// arrow keys then move its window), shown yellow with the handles; white
// while pointed at without the keyboard.
TEST_F(UiCtlPlaceTest, TheOutlineShowsPointingAndTheKeyboard) {
    Window(100, 200, 300, 150);
    const FrameId other = Window(600, 200, 100, 100, 6);
    const FrameId place = Place();
    auto only = [](const std::vector<uint32_t>& colours, uint32_t colour) {
        return !colours.empty() && std::count(colours.begin(), colours.end(), colour) == (long)colours.size();
    };
    const std::vector<uint32_t> plain = OutlineColours(place);
    EXPECT_TRUE(only(plain, UI_PLACE_COLOR));
    Move(250, 275);
    EXPECT_EQ(FrameGetFocus(), place);
    const std::vector<uint32_t> focused = OutlineColours(place);
    EXPECT_TRUE(only(focused, UI_PLACE_COLOR_FOCUS));
    EXPECT_GT(focused.size(), plain.size()) << "the handles";
    FrameSetFocus(other);
    const std::vector<uint32_t> pointed = OutlineColours(place);
    EXPECT_TRUE(only(pointed, UI_PLACE_COLOR_HOVER));
    EXPECT_EQ(pointed.size(), plain.size());
}

// A double click on the body puts the window's record back as it was when
// the placement came, keeping whether the window is shown.
TEST_F(UiCtlPlaceTest, ADoubleClickOnTheBodyRestoresTheFirstRecord) {
    const FrameId window = Window(100, 200, 300, 150);
    const PrefWindow first = Stored();
    const FrameId place = Place();
    FrameSetFocus(place);
    FrameKeyDown(30, 0, 0);
    FrameLayoutRun();
    ASSERT_FALSE(Same(Stored(), first));
    s_records[PLACE_PREF].flags ^= PREF_WINDOW_VISIBLE;  // hidden meanwhile
    const FrameNonclientMsg single = {0, 0, UI_PLACE_ELEMENT_BODY, UI_PLACE_ELEMENT_BODY};
    FrameMsgDispatch(FrameFromId(place), FRAME_MSG_NONCLIENT, (uintptr_t)&single, 0);
    EXPECT_FALSE(Same(Stored(), first)) << "a single click keeps the place";
    const FrameNonclientMsg twice = {1, 0, UI_PLACE_ELEMENT_BODY, UI_PLACE_ELEMENT_BODY};
    FrameMsgDispatch(FrameFromId(place), FRAME_MSG_NONCLIENT, (uintptr_t)&twice, 0);
    PrefWindow expected = first;
    expected.flags ^= PREF_WINDOW_VISIBLE;
    EXPECT_TRUE(Same(Stored(), expected));
    (void)window;
}

// A window that takes its record again when it changes (as the game view
// does for its windows) may do so before its placement hears of it; a
// restore by double click, or a record changed elsewhere, still brings the
// placement over the window next frame.
TEST_F(UiCtlPlaceTest, APlacementFollowsAWindowThatTookItsRecordFirst) {
    const FrameId window = Window(100, 200, 300, 150);
    Of(window).hook = [window](uint32_t msg, uintptr_t first) {
        const auto* notice = reinterpret_cast<const PrefWindowNotice*>(first);
        if (msg != PREF_MSG_WINDOW_CHANGED || notice->pref != PLACE_PREF)
            return;
        const PrefWindow& r = *notice->record;
        FramePosition position = {0, r.left, r.bottom, r.right, r.top};
        for (const auto& [anchor, bit] : {std::pair{FRAME_ANCHOR_LEFT, PREF_WINDOW_ANCHOR_LEFT},
                                         {FRAME_ANCHOR_TOP, PREF_WINDOW_ANCHOR_TOP},
                                         {FRAME_ANCHOR_RIGHT, PREF_WINDOW_ANCHOR_RIGHT},
                                         {FRAME_ANCHOR_BOTTOM, PREF_WINDOW_ANCHOR_BOTTOM}})
            if (r.flags & bit)
                position.anchors |= anchor;
        FrameSetAnchors(window, &position);
    };
    FrameRegisterMsg(window, PREF_MSG_WINDOW_CHANGED);
    s_records[PLACE_PREF] = RecordOf(window);
    const FrameId place = Place();
    FrameSetFocus(place);
    for (int press = 0; press < 3; ++press) {
        FrameKeyDown(30, 0, 0);
        FrameKeyUp(30, 0, 0);
        FrameLayoutRun();
    }
    const float u = FrameGetPixelUnit();
    EXPECT_EQ(Rect(window), (std::vector<float>{100 + 3 * u, 200, 300, 150}));
    EXPECT_EQ(Rect(place), Rect(window));
    // The restore, and a record changed elsewhere, come between two frames
    // (input, a server's settings), the window taking its record first; a
    // frame is the update, then the layout.
    for (const float left : {100.0f, 40.0f}) {
        if (left == 100) {
            const FrameNonclientMsg twice = {1, 0, UI_PLACE_ELEMENT_BODY, UI_PLACE_ELEMENT_BODY};
            FrameMsgDispatch(FrameFromId(place), FRAME_MSG_NONCLIENT, (uintptr_t)&twice, 0);
        } else {
            PrefWindow elsewhere = Stored();
            elsewhere.left = left;
            StoreSet(PLACE_PREF, &elsewhere);
        }
        Frames();
        Frames();
        EXPECT_EQ(Rect(window)[0], left);
        EXPECT_EQ(Rect(place), Rect(window)) << left;
    }
}

// The customize page hides and shows the placements; the end of the
// customisation removes every one.
TEST_F(UiCtlPlaceTest, TheCustomisationsEndRemovesEveryPlacement) {
    Window(100, 200, 300, 150);
    Window(500, 200, 100, 100, 6);
    const FrameId a = Place(), b = Place(6, PLACE_PREF + 1);
    FrameMsgBroadcast(UI_MSG_CUSTOMIZE_PAGE_SHOWN, 0, 0);
    EXPECT_FALSE(FrameIsVisible(a));
    EXPECT_FALSE(FrameIsVisible(b));
    FrameMsgBroadcast(UI_MSG_CUSTOMIZE_PAGE_SHOWN, 1, 0);
    EXPECT_TRUE(FrameIsVisible(a));
    FrameMsgBroadcast(UI_MSG_CUSTOMIZE_END, 0, 0);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(b));
}

// The screen's edges a window keeps: the nearer one per axis, none while
// its centre is nearer the screen's, unless it must keep an edge.
TEST(UiCtlPlaceAnchors, TheNearerEdgeOrNoneWhenCentred) {
    const float screen[2] = {1000, 800};
    const struct {
        float point[2], size[2];
        bool keep;
        uint32_t anchors;
    } cases[] = {
        {{10, 10}, {100, 100}, false, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {{880, 690}, {100, 100}, false, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP},
        {{450, 10}, {100, 100}, false, FRAME_ANCHOR_BOTTOM},
        {{450, 350}, {100, 100}, false, 0},
        {{450, 350}, {100, 100}, true, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {{460, 360}, {100, 100}, true, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiGetAnchorFlags(c.point, c.size, screen, c.keep), c.anchors) << c.point[0] << "," << c.point[1];
}

using UiCtlPlaceDeathTest = UiCtlPlaceTest;

// A placement is made with its window's code and preference.
TEST_F(UiCtlPlaceDeathTest, APlacementWithoutItsParameterIsFatal) {
    EXPECT_DEATH(FrameCreate(m_parent, 0, 40, UiCtlPlaceProc, nullptr, nullptr), "msg.createParam");
}

// Frame time reaches a placement only while it waits for its window.
TEST_F(UiCtlPlaceDeathTest, FrameTimeWhileNotWaitingIsFatal) {
    Window(100, 200, 300, 150);
    const FrameId place = Place();
    const FrameUpdateMsg update = {0.016f, 0.016f};
    EXPECT_DEATH(FrameMsgDispatch(FrameFromId(place), FRAME_MSG_UPDATE, (uintptr_t)&update, 0),
                 "m_waitingForClientPosition");
}

}  // namespace
