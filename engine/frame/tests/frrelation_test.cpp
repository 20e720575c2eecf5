/*
 * Exercises the frame hierarchy: creation and destruction, ids, child and depth order, markers,
 * popup activation, state bits and the virtual screen size. Frames made through the fixture share
 * one procedure, which logs popup activations and then passes the message to a hook that a test
 * may install. The hooks let a test destroy frames while a message is still being handled, the
 * hardest case for the tree. Tests then read the result back through relation walks and id checks.
 * The last test runs thousands of random operations and compares the tree with plain lists kept
 * beside it.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "engine/frame/tests/frametest.h"

namespace {

// Shared by every frame made with Plain. Tests install lambdas that capture their locals by
// reference, so a hook must be gone before those locals are.
std::function<void(const FrameMsgHdr*, uintptr_t, uintptr_t)> s_hook;
// Pairs of frame id and the message's first argument: 1 when the popup becomes active, 0 when it
// stops being so.
std::vector<std::pair<FrameId, uint32_t>> s_activations;

int32_t Plain(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_POPUP_ACTIVATE)
        s_activations.push_back({hdr->frameId, (uint32_t)first});
    // Runs after the activation is logged, so a hook that causes further activations adds its
    // entries behind this one.
    if (s_hook)
        s_hook(hdr, first, second);
    return 0;
}

class FrameTree : public FrameTest {
protected:
    void SetUp() override {
        // The base goes first and the globals are emptied after it, so nothing logged while it
        // sets up is left for the test.
        FrameTest::SetUp();
        s_hook = nullptr;
        s_activations.clear();
    }
    void TearDown() override {
        // The hook goes before the base cleans up. By now the test body has returned, and a
        // message reaching the old lambda would use dead locals.
        s_hook = nullptr;
        FrameTest::TearDown();
    }
    // Takes the code before the styles, the reverse of FrameObjectCreate, since most tests give a
    // code and no style. Mind the order when adding calls: both are integers and convert silently.
    Frame* Make(Frame* parent, int32_t code = 0, uint32_t styles = 0, const char16_t* name = nullptr) {
        return FrameObjectCreate(parent, styles, code, Plain, nullptr, name);
    }
    // Collects a sibling list by asking for the first record with no reference frame, then for the
    // record next to the last one found. Nothing may destroy c during the walk, as the next step
    // starts from it.
    static std::vector<Frame*> Walk(const Frame* f, uint32_t first, uint32_t next) {
        std::vector<Frame*> out;
        for (Frame* c = FrameGetRelativeRecord(first, f, nullptr); c; c = FrameGetRelativeRecord(next, f, c))
            out.push_back(c);
        return out;
    }
    static std::vector<Frame*> Children(const Frame* f) {
        return Walk(f, FRAME_RELATION_CHILD_FIRST, FRAME_RELATION_CHILD_NEXT);
    }
    static std::vector<Frame*> Depth(const Frame* f) {
        return Walk(f, FRAME_RELATION_DEPTH_FIRST, FRAME_RELATION_DEPTH_NEXT);
    }
    // Copies the popup list into a vector so it can be compared whole. The order is bottom to top:
    // the last entry is the topmost popup.
    static std::vector<Frame*> Popups() {
        TArray<Frame*> a;
        FrameCollectPopups(&a);
        return std::vector<Frame*>(a.begin(), a.end());
    }
};

// Ids are handed out in sequence after the root's 1, so the loop's frames get 2 to 8 and f[3] has
// id 5. A destroyed frame's id becomes invalid at once but stays reserved until
// FrameFreeReleasedIds, so an id still held during the same event cannot turn into another frame.
// Released ids then come back last in, first out: 7 before 5.
TEST_F(FrameTree, IdsAreReusedOnlyAfterTheNextUpdate) {
    EXPECT_EQ(1u, FrameGetId(root));
    std::vector<Frame*> f;
    for (int i = 0; i < 7; ++i)
        f.push_back(Make(root, i));
    EXPECT_EQ(5u, FrameGetId(f[3]));
    EXPECT_EQ(7u, FrameGetId(f[5]));
    FrameObjectDestroy(f[3]);
    FrameObjectDestroy(f[5]);
    EXPECT_FALSE(FrameIsValid(5));
    EXPECT_FALSE(FrameIsValid(7));
    EXPECT_EQ(9u, FrameGetId(Make(root)));  // not 5 or 7 within the event
    FrameFreeReleasedIds();
    EXPECT_EQ(7u, FrameGetId(Make(root)));
    EXPECT_EQ(5u, FrameGetId(Make(root)));
}

// Two siblings share code 4 and a name that differs only in case. The code search falls through to
// b once a is gone, while a name belongs to the first frame entered under it.
TEST_F(FrameTree, LookupsFindTheEarliestFrame) {
    Frame* a = Make(root, 4, 0, u"Panel");
    Frame* b = Make(root, 4, 0, u"PANEL");
    EXPECT_EQ(a, FrameFindChild(root, 4));
    EXPECT_EQ(a, FrameFindChildByName(root, u"panel"));
    FrameObjectDestroy(a);
    EXPECT_EQ(b, FrameFindChild(root, 4));
    // b was not entered under the name, so the name is gone with a.
    EXPECT_EQ(nullptr, FrameFindChildByName(root, u"panel"));
    // The search covers the children and not the frame itself: b has code 4 but no children.
    EXPECT_EQ(nullptr, FrameFindChild(b, 4));
}

TEST_F(FrameTree, ParentsDestroyChildrenNewestFirst) {
    Frame* p = Make(root, 1);
    std::vector<FrameId> kids;
    for (int i = 0; i < 3; ++i)
        kids.push_back(FrameGetId(Make(p, 10 + i)));
    std::vector<FrameId> order;
    s_hook = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
        if (hdr->msgId == FRAME_MSG_DESTROY)
            order.push_back(hdr->frameId);
    };
    FrameObjectDestroy(p);
    // The parent was created just before its first child, so its id is one less than kids[0]. Its
    // own destroy message comes last, after those of its children.
    EXPECT_EQ((std::vector<FrameId>{kids[2], kids[1], kids[0], kids[0] - 1}), order);
}

// Destroying newer sends it a notification, and the hook answers by destroying the parent, which
// still has newer in the middle of its own destruction. The outer call must notice that the inner
// one finished the job.
TEST_F(FrameTree, ChildWhoseNotificationDestroysTheParentStopsItsDestruction) {
    Frame* p = Make(root, 1);
    FrameId pid = FrameGetId(p);
    Frame* older = Make(p, 1);
    Frame* newer = Make(p, 2);
    FrameId olderId = FrameGetId(older), newerId = FrameGetId(newer);
    int destroys = 0;
    // The FrameIsValid test is needed because FrameFromId stops the program on an id that is not
    // in use.
    s_hook = [&](const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && hdr->frameId == newerId &&
            reinterpret_cast<FrameNotifyRec*>(first)->notifyId == FRAME_NOTIFY_DESTROYED && FrameIsValid(pid))
            FrameObjectDestroy(FrameFromId(pid));
        if (hdr->msgId == FRAME_MSG_DESTROY)
            ++destroys;
    };
    FrameObjectDestroy(newer);
    EXPECT_FALSE(FrameIsValid(pid));
    EXPECT_FALSE(FrameIsValid(olderId));
    EXPECT_FALSE(FrameIsValid(newerId));
    // One message each for newer, older and the parent. A fourth would mean that newer was
    // destroyed by both the outer and the inner call.
    EXPECT_EQ(3, destroys);
    EXPECT_TRUE(Children(root).empty());
}

// A destroy message whose handler destroys its own frame or an ancestor:
// each frame is destroyed once, the frames asked for all go, nothing is
// touched after it is freed (ASan).
TEST_F(FrameTree, DestroyMessageThatDestroysAgain) {
    enum Who { SELF, PARENT, GRANDPARENT };
    struct Case {
        Who who;
        bool direct;  // the child is destroyed itself, not through its parent
    } cases[] = {{SELF, false}, {SELF, true}, {PARENT, false}, {PARENT, true}, {GRANDPARENT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.who << " " << c.direct);
        Frame* g = Make(root, 1);
        Frame* p = Make(g, 1);
        Frame* older = Make(p, 1);
        Frame* child = Make(p, 2);
        FrameId gid = FrameGetId(g), pid = FrameGetId(p), olderId = FrameGetId(older), cid = FrameGetId(child);
        std::map<FrameId, int> destroys;
        s_hook = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
            if (hdr->msgId != FRAME_MSG_DESTROY)
                return;
            ++destroys[hdr->frameId];
            // Only the child's own destroy message triggers a second destruction. For the other
            // frames the target is 0, and the handler just counts.
            FrameId target = hdr->frameId != cid ? 0 : c.who == SELF ? cid : c.who == PARENT ? pid : gid;
            if (target && FrameIsValid(target))
                FrameObjectDestroy(FrameFromId(target));
        };
        // Either the child's destruction is asked for directly, or it is reached while its parent
        // is being destroyed.
        FrameObjectDestroy(c.direct ? child : p);
        s_hook = nullptr;
        EXPECT_FALSE(FrameIsValid(cid));
        EXPECT_EQ(1, destroys[cid]);
        // The parent survives in one case only: the child is destroyed directly and its handler
        // asks for itself again. With SELF through the parent, or with PARENT or GRANDPARENT, p
        // and older go too. The grandparent goes only when the handler names it.
        bool parentGoes = !c.direct || c.who != SELF;
        EXPECT_EQ(!parentGoes, FrameIsValid(pid));
        EXPECT_EQ(!parentGoes, FrameIsValid(olderId));
        EXPECT_EQ(parentGoes ? 1 : 0, destroys[pid]);
        EXPECT_EQ(parentGoes ? 1 : 0, destroys[olderId]);
        EXPECT_EQ(c.who == GRANDPARENT, !FrameIsValid(gid));
        EXPECT_EQ(c.who == GRANDPARENT ? 1 : 0, destroys[gid]);
        // Where the grandparent survived, it is removed here so that each case starts from an
        // empty root. The hook is already cleared, so this adds nothing to the counts.
        if (FrameIsValid(gid))
            FrameObjectDestroy(g);
        EXPECT_TRUE(Children(root).empty());
    }
}

// Two orders are kept for the same children. Depth order sorts by layer and, within a layer, by
// when a frame entered it; child order ignores layers.
TEST_F(FrameTree, DepthOrderFollowsLayersThenInsertion) {
    Frame* f[4];
    int32_t layers[] = {0, 2, 1, 2};
    for (int i = 0; i < 4; ++i) {
        f[i] = Make(root, i);
        FrameSetLayer(f[i], layers[i]);
    }
    EXPECT_EQ((std::vector<Frame*>{f[0], f[2], f[1], f[3]}), Depth(root));
    // Moving to layer 2 puts f[0] behind f[1] and f[3], which were there first, and leaves the
    // child order as it was.
    FrameSetLayer(f[0], 2);
    EXPECT_EQ((std::vector<Frame*>{f[2], f[1], f[3], f[0]}), Depth(root));
    EXPECT_EQ((std::vector<Frame*>{f[0], f[1], f[2], f[3]}), Children(root));
    // Starts at -1 so that a call that fails to write the flag shows up. From f[2] on layer 1 to
    // f[1] on layer 2 the flag is 1; from f[1] to f[3], both on layer 2, it is 0.
    int differs = -1;
    EXPECT_EQ(f[1], FrameGetRelativeLayer(FRAME_RELATION_DEPTH_NEXT, root, f[2], &differs));
    EXPECT_EQ(1, differs);
    EXPECT_EQ(f[3], FrameGetRelativeLayer(FRAME_RELATION_DEPTH_NEXT, root, f[1], &differs));
    EXPECT_EQ(0, differs);
    // With 0 and no sibling the frame goes to the front: f3, f0, f1, f2. With 1 and a sibling it
    // goes directly before that sibling, so f[0] lands before f[2]: f3, f1, f0, f2. The depth
    // order stays f2, f1, f3, f0, as the last two checks show.
    FrameSetSiblingOrderRecord(f[3], 0, nullptr);
    FrameSetSiblingOrderRecord(f[0], 1, f[2]);
    EXPECT_EQ((std::vector<Frame*>{f[3], f[1], f[0], f[2]}), Children(root));
    EXPECT_EQ(f[2], FrameGetRelativeRecord(FRAME_RELATION_CHILD_LAST, root, nullptr));
    EXPECT_EQ(f[1], FrameGetRelativeRecord(FRAME_RELATION_CHILD_PREV, root, f[0]));
    EXPECT_EQ(f[0], FrameGetRelativeRecord(FRAME_RELATION_DEPTH_LAST, root, nullptr));
    EXPECT_EQ(f[1], FrameGetRelativeRecord(FRAME_RELATION_DEPTH_PREV, root, f[3]));
}

// A marker holds its own place among the siblings, so the walk does not depend on the frame it
// last returned. Here that frame and the one after it are both destroyed, and the next step still
// finds f[3].
TEST_F(FrameTree, MarkerWalksSurviveDestructionOfTheFrameJustPassed) {
    std::vector<Frame*> f;
    for (int i = 0; i < 4; ++i)
        f.push_back(Make(root, i));
    FrameMarker* marker = FrameMarkerCreate();
    FrameMarkerStart(marker, root, FRAME_RELATION_CHILD_FIRST);
    std::vector<Frame*> seen;
    while (Frame* c = FrameAdvanceMarker(FRAME_RELATION_CHILD_NEXT, marker)) {
        seen.push_back(c);
        if (c == f[1]) {
            FrameObjectDestroy(f[1]);
            FrameObjectDestroy(f[2]);
        }
    }
    // f[1] is in the list as a bare pointer value. It was destroyed during the walk and must not
    // be dereferenced here.
    EXPECT_EQ((std::vector<Frame*>{f[0], f[1], f[3]}), seen);
    // Markers are skipped by every other walk.
    EXPECT_EQ((std::vector<Frame*>{f[0], f[3]}), Children(root));
    FrameMarkerDestroy(marker);
}

// Destroying the owner must detach the marker, which stays allocated and belongs to the caller.
// Every later step then returns null until the marker is started again. Both child and depth lists
// are tried, one forwards and one backwards.
TEST_F(FrameTree, MarkerKeptPastItsFramesDestructionEndsItsWalk) {
    for (uint32_t relation : {FRAME_RELATION_CHILD_FIRST, FRAME_RELATION_DEPTH_LAST}) {
        Frame* owner = Make(root, 1);
        Make(owner, 0);
        Make(owner, 1);
        FrameMarker* marker = FrameMarkerCreate();
        FrameMarkerStart(marker, owner, relation);
        FrameObjectDestroy(owner);
        EXPECT_EQ(nullptr, FrameAdvanceMarker(relation == FRAME_RELATION_CHILD_FIRST ? FRAME_RELATION_CHILD_NEXT
                                                                                      : FRAME_RELATION_DEPTH_PREV,
                                              marker));
        EXPECT_EQ(nullptr, FrameAdvanceMarker(relation, marker));
        // Started again on a live frame, it walks.
        Frame* other = Make(root, 2);
        Frame* child = Make(other, 0);
        FrameMarkerStart(marker, other, FRAME_RELATION_CHILD_FIRST);
        EXPECT_EQ(child, FrameAdvanceMarker(FRAME_RELATION_CHILD_NEXT, marker));
        FrameMarkerDestroy(marker);
        FrameObjectDestroy(other);
    }
}

TEST_F(FrameTree, PopupActivationOrder) {
    Frame* a = Make(root, 1, FRAME_STYLE_POPUP);
    Frame* b = Make(root, 2, FRAME_STYLE_POPUP);
    EXPECT_EQ((std::vector<Frame*>{a, b}), Popups());
    FrameId ia = FrameGetId(a), ib = FrameGetId(b);
    // A new popup is already the top when it is activated, before its classes
    // are dispatchable: neither it nor the popup it covers hears of it.
    EXPECT_TRUE(s_activations.empty());
    // Already directly above the topmost other popup: still told.
    s_activations.clear();
    // b is on top already, yet it is told that it loses activation and then that it gains it.
    // Callers can count on the pair of messages even when the order does not change.
    FrameActivateRecord(b);
    EXPECT_EQ((std::vector<std::pair<FrameId, uint32_t>>{{ib, 0}, {ib, 1}}), s_activations);
    s_activations.clear();
    Frame* inside = Make(a, 5);
    // Activating a frame inside a popup raises the popup that contains it, so a moves above b: b
    // hears 0, then a hears 1.
    FrameActivateRecord(inside);
    EXPECT_EQ((std::vector<Frame*>{b, a}), Popups());
    EXPECT_EQ((std::vector<std::pair<FrameId, uint32_t>>{{ib, 0}, {ia, 1}}), s_activations);
    // Destroying the top popup activates the one below.
    s_activations.clear();
    // The dying popup is still told that it loses activation before b is told that it gains it.
    FrameObjectDestroy(a);
    EXPECT_EQ((std::vector<Frame*>{b}), Popups());
    EXPECT_EQ((std::vector<std::pair<FrameId, uint32_t>>{{ia, 0}, {ib, 1}}), s_activations);
}

TEST_F(FrameTree, TooltipStaysOnTopAndDragFramesSwap) {
    Frame* a = Make(root, 1, FRAME_STYLE_POPUP);
    // The code -1 makes this popup the tooltip: popups made or activated later go below it.
    Frame* tip = Make(root, -1, FRAME_STYLE_POPUP);
    Frame* b = Make(root, 2, FRAME_STYLE_POPUP);
    // b went directly above a, below the tooltip.
    EXPECT_EQ((std::vector<Frame*>{a, b, tip}), Popups());
    // A drag frame being created is placed like any other popup.
    Frame* drag = Make(root, 3, FRAME_STYLE_POPUP);
    EXPECT_EQ((std::vector<Frame*>{a, b, drag, tip}), Popups());
    FrameSetDragFrame(drag);
    // The tooltip is on top already, so activating it leaves the order alone.
    FrameActivateRecord(tip);
    EXPECT_EQ((std::vector<Frame*>{a, b, drag, tip}), Popups());
    FrameActivateRecord(drag);  // the popup below the top is the drag frame itself
    EXPECT_EQ((std::vector<Frame*>{a, b, drag, tip}), Popups());
    FrameObjectDestroy(tip);
    EXPECT_EQ((std::vector<Frame*>{a, b, drag}), Popups());
    FrameActivateRecord(drag);  // the two topmost swap
    EXPECT_EQ((std::vector<Frame*>{a, drag, b}), Popups());
    FrameActivateRecord(b);  // above the topmost popup that is not the drag frame
    EXPECT_EQ((std::vector<Frame*>{a, b, drag}), Popups());
    Frame* overlay = Make(root, 9, FRAME_STYLE_OVERLAY);
    TArray<Frame*> overlays;
    FrameCollectOverlays(&overlays);
    ASSERT_EQ(1u, overlays.Count());
    EXPECT_EQ(overlay, overlays[0]);
}

// Enabled state and visibility are inherited differently. The search for a disabled ancestor ends
// at the nearest popup, while a hidden ancestor hides everything below it, through popups too.
TEST_F(FrameTree, StateAndVisibility) {
    Frame* p = Make(root, 1, FRAME_STYLE_DISABLED);
    Frame* popup = Make(p, 1, FRAME_STYLE_POPUP);
    Frame* c = Make(popup, 1);
    EXPECT_EQ(0x4114u, FrameGetState(p));
    EXPECT_TRUE(FrameIsEffectivelyEnabledRecord(c));  // the walk stops after the popup
    // The popup itself still counts in the walk, so disabling it disables c.
    FrameStateChange(popup, FRAME_STATE_DISABLED, 0, 0);
    EXPECT_FALSE(FrameIsEffectivelyEnabledRecord(c));
    EXPECT_TRUE(FrameIsVisibleRecord(c));
    // The bits of the second and the fourth argument both end up set on p. Hiding p hides c
    // although a popup lies between them.
    FrameStateChange(p, FRAME_STATE_TRANSPARENT, 0, FRAME_STATE_HIDDEN);
    EXPECT_FALSE(FrameIsVisibleRecord(c));
    EXPECT_EQ(FRAME_STATE_TRANSPARENT | FRAME_STATE_HIDDEN, FrameStateTest(p, 0xFFFFF) & 0x20200);
    // Each row gives the new state, the bits that changed and whether visibility changed with
    // them. In the third row the frame is hidden as well, so a change of clipping alone makes no
    // visible difference; focus has no bearing at all.
    struct Case {
        uint32_t state, changed;
        int result;
    } cases[] = {
        {0, FRAME_STATE_HIDDEN, 1},
        {FRAME_STATE_HIDDEN, FRAME_STATE_HIDDEN, 1},
        {FRAME_STATE_HIDDEN | FRAME_STATE_CLIPPED_OUT, FRAME_STATE_CLIPPED_OUT, 0},
        {0, FRAME_STATE_FOCUSED, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.result, FrameVisibilityChanged(k.state, k.changed)) << k.state;
    // The possible ancestor comes first, and a frame counts as its own descendant.
    EXPECT_TRUE(FrameIsDescendantRecord(p, c));
    EXPECT_TRUE(FrameIsDescendantRecord(c, c));
    EXPECT_FALSE(FrameIsDescendantRecord(c, p));
}

TEST_F(FrameTree, VirtualScreen) {
    // The interface scale factor comes from the fonts: 15 / 12 at step 1.
    const Coord2u small = {6, 12}, large = {6, 15};
    FrameRegisterFont(0, 0, 0, 0, &small, 0, nullptr, nullptr);
    FrameRegisterFont(0, 1, 0, 0, &large, 0, nullptr, nullptr);
    // The virtual size is the real size divided by a scale, and the pixel unit follows from it. At
    // step 1 the scale is 15 / 12 = 1.25, so 1280 x 1024 becomes 1024 x 819.2 and a pixel measures
    // 0.8. At step 0 the fonts give 1, and 1024 x 768 stays as it is. The two smaller screens are
    // scaled to a larger virtual size.
    struct Case {
        uint32_t w, h;
        int32_t step;
        float vw, vh, unit;
    } cases[] = {
        {640, 480, 0, 792.0f, 594.0f, 1.0f},
        {800, 600, 0, 800.0f / 0.9f, 600.0f / 0.9f, 1.0f / 0.9f},
        {1024, 768, 0, 1024.0f, 768.0f, 1.0f},
        {1280, 1024, 1, 1024.0f, 819.2f, 0.8f},
    };
    for (const Case& c : cases) {
        FrameSetFontScale(c.step);
        FrameApplyScreenSize(c.w, c.h);
        float w, h;
        FrameGetVirtualScreen(&w, &h);
        EXPECT_NEAR(c.vw, w, 0.01f) << c.w;
        EXPECT_NEAR(c.vh, h, 0.01f) << c.w;
        EXPECT_NEAR(c.unit, FrameGetPixelUnit(), 1e-5f) << c.w;
    }
    FrameFontReset();
    Frame* f = Make(root, 1);
    FrameRegisterMsg(FrameGetId(f), FRAME_MSG_SCREEN_SIZE);
    int told = 0;
    s_hook = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t) { told += hdr->msgId == FRAME_MSG_SCREEN_SIZE; };
    FrameApplyScreenSize(1600, 900);
    FrameApplyScreenSize(1600, 900);
    // The second call passes the same size, so no further message is sent.
    EXPECT_EQ(1, told);
}

// Each death check runs its statement in a child process, so the tree here stays intact for the
// next one. The texts are regular expressions matched against the error output, which is why
// literal parentheses are escaped.
TEST_F(FrameTree, FatalMisuse) {
    EXPECT_DEATH(Make(root, 1, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY), "both a popup and an overlay");
    EXPECT_DEATH(FrameGetRelativeRecord(8, root, nullptr), "No valid case for switch variable 'relation'");
    EXPECT_DEATH(FrameFromId(77), "Validate\\(id\\)");
    EXPECT_DEATH(FrameCreateRoot(), "m_keyCode.m_parent");
    EXPECT_DEATH(FrameSetSiblingOrderRecord(root, 0, nullptr), "parent");
    Frame* a = Make(root, 1);
    Frame* b = Make(a, 1);
    // The sibling given must share the frame's parent: b lives under a, while a lives under the
    // root.
    EXPECT_DEATH(FrameSetSiblingOrderRecord(b, 0, a), "sibling->relation.GetParent\\(\\) == parent");
    EXPECT_DEATH(FrameAdvanceMarker(1, nullptr), "marker");
}

// Random creation, destruction (also from inside handlers), layers, sibling
// orders and popup activations, checked against plain lists.
TEST_F(FrameTree, RandomOperationsMatchAPlainListModel) {
    // Frame pointers serve only as keys here. The children and depth lists are kept per parent,
    // and popups form one list for the whole tree, topmost last.
    struct Model {
        std::map<Frame*, std::vector<Frame*>> children;
        std::map<Frame*, std::vector<std::pair<int32_t, Frame*>>> depth;  // stable by layer
        std::map<Frame*, Frame*> parent;
        std::vector<Frame*> popups;
    } m;
    // The fixed seed makes a failing step repeat with the same standard library. How the
    // distribution maps the numbers differs between libraries, so step numbers cannot be compared
    // across them.
    std::mt19937 rng(1234);
    auto pick = [&](size_t n) { return (size_t)std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // The root stays at index 0. Later picks of 1 + pick(size - 1) therefore never choose it for
    // destruction or reordering.
    std::vector<Frame*> live = {root};
    auto modelInsertDepth = [&](Frame* p, Frame* f, int32_t layer) {
        auto& d = m.depth[p];
        // Stops at the first entry with a higher layer, which puts the frame behind its equals. In
        // layers 0, 1, 1, 2 a new 1 goes just before the 2.
        auto it = std::find_if(d.begin(), d.end(), [&](auto& e) { return e.first > layer; });
        d.insert(it, {layer, f});
    };
    std::function<void(Frame*)> modelRemove = [&](Frame* f) {
        // A copy, because each recursive call erases its frame from m.children[f] while this loop
        // runs.
        std::vector<Frame*> kids = m.children[f];
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            modelRemove(*it);
        Frame* p = m.parent[f];
        auto& c = m.children[p];
        c.erase(std::find(c.begin(), c.end(), f));
        auto& d = m.depth[p];
        d.erase(std::find_if(d.begin(), d.end(), [&](auto& e) { return e.second == f; }));
        auto pp = std::find(m.popups.begin(), m.popups.end(), f);
        if (pp != m.popups.end()) {
            // Removing the top popup first raises the one below, which is
            // then the top once the dying one is gone.
            m.popups.erase(pp);
        }
        // The keys must go, since a later frame may be allocated at the same address and would
        // otherwise inherit these lists.
        m.children.erase(f);
        m.depth.erase(f);
        m.parent.erase(f);
        live.erase(std::find(live.begin(), live.end(), f));
    };
    // A frame whose handler of message 75 destroys another frame.
    std::map<FrameId, FrameId> victims;
    // Old entries in victims do no harm: message 75 is sent only to a killer whose entry was
    // written just before.
    s_hook = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
        if (hdr->msgId != 75)
            return;
        auto v = victims.find(hdr->frameId);
        if (v != victims.end() && FrameIsValid(v->second))
            FrameObjectDestroy(FrameFromId(v->second));
    };
    for (int step = 0; step < 3000; ++step) {
        // Of ten values, 0 to 3 create, 4 and 5 destroy, 6 sets a layer, 7 reorders siblings and 8
        // and 9 activate a popup. With fewer than three live frames it always creates, so the
        // other operations have frames to pick from.
        int op = (int)pick(10);
        if (op < 4 || live.size() < 3) {
            Frame* p = live[pick(live.size())];
            bool popup = pick(8) == 0;
            // Codes run from 0 to 4, so no popup here is a tooltip, and no drag frame is set. That
            // is why the model can treat activation as a plain move to the end.
            Frame* f = Make(p, (int32_t)pick(5), popup ? FRAME_STYLE_POPUP : 0);
            m.children[p].push_back(f);
            modelInsertDepth(p, f, 0);
            m.parent[f] = p;
            if (popup) {
                // Placed directly above the topmost other popup: the top.
                m.popups.push_back(f);
            }
            live.push_back(f);
        } else if (op < 6) {
            Frame* f = live[1 + pick(live.size() - 1)];
            if (op == 5 && live.size() > 2) {
                Frame* killer = live[1 + pick(live.size() - 1)];
                // The killer and its victim must lie in separate branches, so that the killer
                // outlives its own handler. Otherwise f is destroyed directly below.
                if (killer != f && !FrameIsDescendantRecord(f, killer) && !FrameIsDescendantRecord(killer, f)) {
                    victims[FrameGetId(killer)] = FrameGetId(f);
                    modelRemove(f);
                    FrameSendMsg(FrameGetId(killer), 75, 0, 0);
                    continue;
                }
            }
            modelRemove(f);
            FrameObjectDestroy(f);
        } else if (op == 6) {
            Frame* f = live[1 + pick(live.size() - 1)];
            int32_t layer = (int32_t)pick(4);
            Frame* p = m.parent[f];
            auto& d = m.depth[p];
            auto it = std::find_if(d.begin(), d.end(), [&](auto& e) { return e.second == f; });
            // Setting the layer a frame already has must not move it behind its equals, so the
            // model skips that case while the real call is still made.
            if (it->first != layer) {
                d.erase(it);
                modelInsertDepth(p, f, layer);
            }
            FrameSetLayer(f, layer);
        } else if (op == 7) {
            Frame* f = live[1 + pick(live.size() - 1)];
            Frame* p = m.parent[f];
            auto& c = m.children[p];
            uint32_t where = (uint32_t)pick(2);
            // Picked before f is taken out, so the list holds at least f. A pick of f itself
            // becomes null, which means the front for 0 and the end for 1.
            Frame* sib = pick(3) == 0 ? nullptr : c[pick(c.size())];
            if (sib == f)
                sib = nullptr;
            c.erase(std::find(c.begin(), c.end(), f));
            if (where == 0)
                c.insert(sib ? std::find(c.begin(), c.end(), sib) + 1 : c.begin(), f);
            else
                c.insert(sib ? std::find(c.begin(), c.end(), sib) : c.end(), f);
            FrameSetSiblingOrderRecord(f, where, sib);
        } else if (!m.popups.empty()) {
            Frame* f = m.popups[pick(m.popups.size())];
            m.popups.erase(std::find(m.popups.begin(), m.popups.end(), f));
            m.popups.push_back(f);
            FrameActivateRecord(f);
        }
        // Comparing the whole tree is slow, so it is done every 50 steps and after the last one. A
        // mismatch may thus stem from any of the 50 steps before the one reported.
        if (step % 50 == 0 || step == 2999) {
            for (Frame* f : live) {
                ASSERT_EQ(m.children[f], Children(f)) << step;
                std::vector<Frame*> d;
                for (auto& e : m.depth[f])
                    d.push_back(e.second);
                ASSERT_EQ(d, Depth(f)) << step;
            }
            ASSERT_EQ(m.popups, Popups()) << step;
        }
    }
}

}  // namespace
