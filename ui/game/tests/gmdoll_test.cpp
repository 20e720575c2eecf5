/*
 * Tests the doll frame by sending it messages and looking at what it asks of a fake set of
 * services. The lambdas in s_services write text lines, equipped item lists and drawn scenes into
 * s_w, and answer from the fake models kept there. The fixture clears s_w and installs the table
 * before a test body runs; the body then creates a doll, sends messages, marks the model loaded
 * where that matters, and draws. Requests are checked against the log, and the picture against the
 * scene that Draw returns. The springs are also written to a file and measured by a Python script.
 */
#include "ui/game/gmdoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/tests/frscript.h"
#include "ui/game/gmitemhelpers.h"

namespace gmdoll_test {
namespace {

// Handles: composites from 100, models from 200 (a composite's model is its
// handle + 100).
struct FakeModel {
    // Stays false until a test calls Load, so the test decides between which two draws the model
    // becomes ready.
    bool loaded = false;
    bool posed = false;
    std::map<uint32_t, Coord3f> attach;  // key -> first attach point
    // Handed out by modelBounds whatever key it is asked for.
    float top = 80, bottom = 0;
    float scale = 1;
};

// Everything the fakes remember. SetUp assigns a fresh World, so handles start at 100 again and a
// test may name model 200 outright.
struct World {
    std::map<uintptr_t, FakeModel> models;
    std::vector<std::string> calls;
    std::vector<GmDollScene> scenes;
    std::vector<std::vector<uint32_t>> equipped;  // the nine items each equip call showed
    // Counts up with each playerCreate: the first composite is 100 with model 200, the second 101
    // with model 201.
    uintptr_t nextComposite = 100;
    // The answer setAppearance gives after logging its call.
    bool appearanceInPlace = true;
    // Lists exceptions only: an item without an entry counts as valid, and a test enters false to
    // make one invalid.
    std::map<uint32_t, bool> validItems;
};
// At namespace scope because the service lambdas capture nothing and have no other way to reach
// the state.
World s_w;

GmDollHandle H(uintptr_t v) {
    return reinterpret_cast<GmDollHandle>(v);
}
uintptr_t V(GmDollHandle h) {
    return reinterpret_cast<uintptr_t>(h);
}
void Call(const std::string& what) {
    s_w.calls.push_back(what);
}

// Builds the table from an empty one, so an entry not set here stays null. Calls that tests
// compare are logged as short text with the numbers in decimal; simple queries leave no line,
// which keeps the log free of how often the doll polls.
GmDollServices MakeServices() {
    GmDollServices s = {};
    s.playerCreate = [](uint32_t kind, bool high, uint32_t appearance, GmDollHandle* model) {
        const uintptr_t c = s_w.nextComposite++;
        Call("create " + std::to_string(kind) + " " + std::to_string(high) + " " + std::to_string(appearance));
        *model = H(c + 100);
        // Indexing the map is enough to insert the model, unloaded and with the default bounds and
        // scale.
        s_w.models[c + 100];
        return H(c);
    };
    s.setAppearance = [](GmDollHandle, uint32_t appearance) {
        Call("appearance " + std::to_string(appearance));
        return s_w.appearanceInPlace;
    };
    s.setItem = [](GmDollHandle, uint32_t item, uint32_t dye, uint32_t extra) {
        Call("item " + std::to_string(item) + " " + std::to_string(dye) + " " + std::to_string(extra));
    };
    s.setPartMasks = [](GmDollHandle, uint32_t mask) { Call("parts " + std::to_string(mask)); };
    s.clearEmblem = [](GmDollHandle) { Call("no emblem"); };
    s.setEmblem = [](GmDollHandle, const GmDollEmblem* e, uint32_t team) {
        Call("emblem " + std::to_string(e->words[0]) + " " + std::to_string(team));
    };
    s.setEmblemColor = [](GmDollHandle, uint32_t team) { Call("team " + std::to_string(team)); };
    // Gives back the same handle, so a composite passed in as 500 keeps that number and its model
    // is 600.
    s.duplicate = [](GmDollHandle h) { return h; };
    s.compositeModel = [](GmDollHandle h) {
        // Inserts a model for a handle that playerCreate never made, such as 500, and leaves an
        // existing entry as it is.
        s_w.models[V(h) + 100];
        return H(V(h) + 100);
    };
    s.compositeClose = [](GmDollHandle h) { Call("close " + std::to_string(V(h))); };
    s.modelClose = [](GmDollHandle h) { Call("close model " + std::to_string(V(h))); };
    // Copies the nine items, since the array belongs to the caller and need not outlive the call.
    // The remaining arguments are not recorded.
    s.equipSlot = [](GmDollHandle, GmDollHandle, const uint32_t items[9], const uint32_t*, uint32_t, uint32_t) {
        s_w.equipped.emplace_back(items, items + 9);
    };
    s.modelIsLoaded = [](GmDollHandle m) { return s_w.models[V(m)].loaded; };
    s.modelIsPosed = [](GmDollHandle m) { return s_w.models[V(m)].posed; };
    s.modelPose = [](GmDollHandle m) { s_w.models[V(m)].posed = true; };
    // A key the model lacks adds no position, which is how a model without that attach point looks
    // to the doll.
    s.modelAttachPoints = [](GmDollHandle m, uint32_t key, std::vector<Coord3f>* positions,
                             std::vector<Coord3f>* directions) {
        const FakeModel& model = s_w.models[V(m)];
        if (model.attach.count(key))
            positions->push_back(model.attach.at(key));
        directions->clear();
    };
    s.modelBounds = [](GmDollHandle m, uint32_t, float* top, float* bottom) {
        *top = s_w.models[V(m)].top;
        *bottom = s_w.models[V(m)].bottom;
    };
    s.modelScale = [](GmDollHandle m) { return s_w.models[V(m)].scale; };
    s.modelSetScale = [](GmDollHandle m, float scale) { s_w.models[V(m)].scale = scale; };
    s.modelSetVariant = [](GmDollHandle m, uint32_t v) {
        Call("variant " + std::to_string(V(m)) + " " + std::to_string(v));
    };
    s.itemValid = [](uint32_t item) { return s_w.validItems.count(item) ? s_w.validItems[item] : true; };
    s.defaultAppearance = [] { return 0x1000u; };
    // Keeps a copy of each scene in order; Draw uses the growing count to tell a new scene from an
    // old one.
    s.draw = [](const GmDollScene& scene) { s_w.scenes.push_back(scene); };
    return s;
}
const GmDollServices s_services = MakeServices();

// Holds one doll at a time in m_doll. A test that needs a second one destroys the first before
// calling Doll again, because the helpers send to whichever was made last.
class GmDollTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_doll = 0;
    // The property context is made current and the services installed before a test body can
    // create a doll.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World();
        GmDollSetServices(&s_services);
    }
    // Takes things down while the property context is still current for the base class, and clears
    // the context before destroying it so that no destroyed context stays set.
    void TearDown() override {
        GmDollSetServices(nullptr);
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Doll(uint32_t styles = 0) {
        m_doll = FrameCreate(0, styles, 5, GmDollProc, nullptr, nullptr);
        return m_doll;
    }
    // For messages whose argument is a block of words. The block is a by-value parameter that ends
    // with this call, so a handler has to take what it needs before returning. Messages with a
    // single value go through FrameSendMsg directly.
    void Send(uint32_t msg, std::vector<uint32_t> words) const {
        FrameSendMsg(m_doll, msg, (uintptr_t)words.data(), 0);
    }
    void Interaction(uint32_t capture, uint32_t row) const { Send(DOLL_MSG_SET_INTERACTION, {capture, 0, row}); }
    // A drawn frame; the scene the doll handed over.
    GmDollScene Draw(float seconds = 0) const {
        FrameCustomRenderMsg msg = {0, 0, 1, 1, seconds};
        // Without the count from before the render, a doll that drew nothing would appear to have
        // drawn its previous scene; it yields an empty one instead.
        const size_t before = s_w.scenes.size();
        FrameMsgDispatch(FrameFromId(m_doll), FRAME_MSG_CUSTOM_RENDER, (uintptr_t)&msg, 0);
        return s_w.scenes.size() > before ? s_w.scenes.back() : GmDollScene{};
    }
    // Button state 1 is the ordinary drag; a test passes 2 for the right button.
    void Motion(float dx, float dy, uint32_t buttonState = 1) const {
        FrameMouseMsg m = {0, 0, dx, dy, 1, buttonState, 0};
        FrameMsgDispatch(FrameFromId(m_doll), FRAME_MSG_MOUSE_MOTION, (uintptr_t)&m, 0);
    }
    void Wheel(int32_t delta) const {
        // The signed delta travels in an unsigned field, so -120 is sent as 0xFFFFFF88 and has to
        // be read back as signed.
        FrameMouseMsg m = {(uint32_t)delta, 0, 0, 0, 1, 0, 0};
        FrameMsgDispatch(FrameFromId(m_doll), FRAME_MSG_MOUSE_WHEEL, (uintptr_t)&m, 0);
    }
    // The first model the fake made, loaded with its attach points.
    static void Load(uintptr_t model) {
        FakeModel& m = s_w.models[model];
        m.loaded = true;
        m.attach[0x2483cc] = {1, 2, -40};
        m.attach[0x8ebf] = {0, 0, -60};
    }
};

// The framing is sent while there is neither composite nor model. The doll has to remember it
// through the first draws and apply it on the first draw that finds the model loaded.
TEST_F(GmDollTest, AFramingAskedBeforeTheModelIsAppliedOnceItHasLoaded) {
    Doll();
    Send(DOLL_MSG_SET_FRAMING, {DOLL_FRAMING_WHOLE, 1});
    EXPECT_TRUE(s_w.calls.empty()) << "nothing is built by a framing";
    EXPECT_TRUE(s_w.scenes.empty());
    Draw();
    EXPECT_TRUE(s_w.scenes.empty()) << "nothing to draw without a model";
    FrameSendMsg(m_doll, DOLL_MSG_SET_APPEARANCE, 0x2345, 0);
    ASSERT_FALSE(s_w.calls.empty());
    // 9029 is 0x2345 in decimal, so the appearance reached playerCreate unchanged.
    EXPECT_EQ(s_w.calls[0], "create 6 0 9029");
    GmDollScene before = Draw();
    EXPECT_EQ(before.focus.z, -34) << "still the start";
    Load(200);
    const GmDollScene after = Draw();
    // Row 6: the attach point less its depth 34, snapped.
    EXPECT_FLOAT_EQ(after.focus.x, 1);
    EXPECT_FLOAT_EQ(after.focus.y, 2);
    // The attach point's z of -40 less the depth of 34 gives -74, while x and y are taken straight
    // from the point.
    EXPECT_FLOAT_EQ(after.focus.z, -74);
    // Once: a later move of the point is not followed.
    s_w.models[200].attach[0x2483cc] = {5, 5, 5};
    EXPECT_FLOAT_EQ(Draw(0.1f).focus.x, 1);
    FrameDestroy(m_doll);
}

// The flags are built up from parts: 0x11 is the base, capture adds 0x04, and rows 3 and 6 add
// 0x22, so capture with row 6 gives 0x37. Rows 14 and 99 add nothing, which makes them mean no
// automatic row.
TEST_F(GmDollTest, InteractionSetsTheMouseFlags) {
    Doll();
    EXPECT_TRUE(FrameGetStyles(FrameFromId(m_doll)) & FRAME_STYLE_CLIP_SELF) << "it draws itself";
    EXPECT_EQ(FrameGetMouseFlags(m_doll), 0x15u) << "at creation";
    struct Case {
        uint32_t capture, row, flags;
    } cases[] = {{0, 14, 0x11}, {1, 14, 0x15}, {0, 3, 0x33}, {1, 6, 0x37}, {1, 99, 0x15}};
    for (const Case& c : cases) {
        Interaction(c.capture, c.row);
        EXPECT_EQ(FrameGetMouseFlags(m_doll), c.flags) << c.capture << " " << c.row;
    }
    FrameDestroy(m_doll);
}

// Both drag directions scale by 0.002 a unit: 100 across turns the yaw by -0.2, and 100 down
// raises the zoom by 0.2. The draws pass zero seconds, so a value that needed time to glide would
// not have moved yet.
TEST_F(GmDollTest, DragTurnsAtOnceAndZoomsTowardsTheAutomaticRow) {
    Doll();
    FrameSendMsg(m_doll, DOLL_MSG_SET_APPEARANCE, 0x1000, 0);
    Load(200);
    const float yaw0 = Draw().yaw;
    Motion(100, 0);
    EXPECT_NEAR(Draw().yaw, yaw0 - 0.2f, 1e-6) << "no smoothing";
    EXPECT_EQ(Draw().zoom, 0) << "no automatic row: no zoom";
    Interaction(1, 9);
    Motion(50, 100, 2);  // the right button held: only the zoom
    GmDollScene s = Draw();
    EXPECT_NEAR(s.yaw, yaw0 - 0.2f, 1e-6);
    EXPECT_NEAR(s.zoom, 0.2f, 1e-6);
    // Wheel steps of 120 add 0.24, clamped at 1 (and at 0 going back).
    const float steps[] = {0.44f, 0.68f, 0.92f, 1, 1};
    for (float expected : steps) {
        Wheel(120);
        EXPECT_NEAR(Draw().zoom, expected, 1e-5);
    }
    // Six steps back come to 1.44, more than the whole range, so the zoom must stop at 0.
    for (int i = 0; i < 6; ++i)
        Wheel(-120);
    EXPECT_EQ(Draw().zoom, 0);
    FrameDestroy(m_doll);
}

// Opacity sent before any model exists waits for one (it stopped the
// program).
TEST_F(GmDollTest, OpacityWaitsForAModel) {
    Doll();
    const float half = 0.5f;
    FrameSendMsg(m_doll, DOLL_MSG_SET_OPACITY, (uintptr_t)&half, 0);
    EXPECT_TRUE(s_w.calls.empty());
    FrameSendMsg(m_doll, DOLL_MSG_SET_APPEARANCE, 0x1000, 0);
    // Half of 255 is 127.5, cut down to 127. The line is searched for in the whole log because
    // creating the model logs other calls too; 200 is the model of the first composite.
    EXPECT_NE(std::find(s_w.calls.begin(), s_w.calls.end(), "variant 200 127"), s_w.calls.end());
    const float full = 1;
    FrameSendMsg(m_doll, DOLL_MSG_SET_OPACITY, (uintptr_t)&full, 0);
    EXPECT_EQ(s_w.calls.back(), "variant 200 255");
    FrameDestroy(m_doll);
}

// Follows the doll from the player to a composite given from outside and back. What is sent in
// between is kept though it does not show, and must appear once the player returns.
TEST_F(GmDollTest, APlainCompositeShowsOnlyTheWeaponsUntilThePlayerComesBack) {
    Doll();
    // The item is the slot number plus one, so the nine slots hold 1 to 9 and a misplaced item is
    // easy to spot.
    for (uint32_t slot = 0; slot < 9; ++slot)
        Send(DOLL_MSG_SET_EQUIP_SLOT, {slot + 1, slot, 0});
    Send(DOLL_MSG_SET_EQUIP_SLOT, {77, 9, 0});  // past the slots: dropped
    EXPECT_TRUE(s_w.equipped.empty()) << "no composite yet";
    GmDollHandle hero = H(500);
    s_w.equipped.clear();
    // The message carries the address of a handle, and a null address further down means back to
    // the player.
    FrameSendMsg(m_doll, DOLL_MSG_SET_COMPOSITE, (uintptr_t)&hero, 0);
    ASSERT_FALSE(s_w.equipped.empty());
    // Only slots 0 and 1 come through; the other seven are sent as empty although the doll still
    // remembers their items.
    EXPECT_EQ(s_w.equipped.back(), (std::vector<uint32_t>{1, 2, 0, 0, 0, 0, 0, 0, 0}));
    // Composite items and appearances are ignored while it shows.
    s_w.calls.clear();
    Send(DOLL_MSG_SET_COMPOSITE_ITEM, {12, 0, 0});
    FrameSendMsg(m_doll, DOLL_MSG_SET_APPEARANCE, 0x3000, 0);
    EXPECT_TRUE(s_w.calls.empty());
    s_w.equipped.clear();
    FrameSendMsg(m_doll, DOLL_MSG_SET_COMPOSITE, 0, 0);
    ASSERT_FALSE(s_w.equipped.empty());
    EXPECT_EQ(s_w.equipped.back(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // 12288 is 0x3000, the appearance sent while the other composite showed: nothing was logged
    // then, but the player is built with it now.
    EXPECT_NE(std::find(s_w.calls.begin(), s_w.calls.end(), "create 6 0 12288"), s_w.calls.end());
    // Items the client no longer holds show as empty slots.
    s_w.validItems[5] = false;
    GmDollHandle again = H(600);
    FrameSendMsg(m_doll, DOLL_MSG_SET_COMPOSITE, (uintptr_t)&again, 0);
    FrameSendMsg(m_doll, DOLL_MSG_SET_COMPOSITE, 0, 0);
    EXPECT_EQ(s_w.equipped.back()[4], 0u);
    FrameDestroy(m_doll);
}

TEST_F(GmDollTest, CompositeItemsFromTheLimitAreIgnored) {
    Doll();
    // The words are item, extra and dye, while the service takes the dye before the extra, so 4
    // and 7 change places in the logged line. 3802 is the last item accepted.
    for (uint32_t item : {3802u, 3803u, 0xFFFFFFFFu})
        Send(DOLL_MSG_SET_COMPOSITE_ITEM, {item, 4, 7});
    std::vector<std::string> items;
    // Building the composite logs lines of its own, so only those that begin with "item" are
    // compared.
    for (const std::string& c : s_w.calls)
        if (c.rfind("item", 0) == 0)
            items.push_back(c);
    EXPECT_EQ(items, std::vector<std::string>{"item 3802 7 4"});
    FrameDestroy(m_doll);
}

TEST_F(GmDollTest, AllPartsHiddenIsNeitherAnimatedNorDrawnButTheBackdropIs) {
    Doll(DOLL_STYLE_BACKGROUND);
    Send(DOLL_MSG_SET_BACKGROUND_COLOR, {0xff102030, 1});
    FrameSendMsg(m_doll, DOLL_MSG_SET_HIDDEN_PARTS, 0xFFFFFFFF, 0);
    // The message names the hidden parts and the service takes the shown ones, so a full mask
    // arrives as 0.
    EXPECT_EQ(s_w.calls.back(), "parts 0");
    const GmDollScene s = Draw(0.1f);
    EXPECT_FALSE(s.animate);
    EXPECT_TRUE(s.background);
    EXPECT_EQ(s.backgroundArgb, 0xff102030u);
    FrameSendMsg(m_doll, DOLL_MSG_SET_HIDDEN_PARTS, 0, 0);
    EXPECT_TRUE(Draw().animate);
    FrameDestroy(m_doll);
    // Without the style the colour is not taken.
    Doll();
    FrameSendMsg(m_doll, DOLL_MSG_SET_APPEARANCE, 0x1000, 0);
    Send(DOLL_MSG_SET_BACKGROUND_COLOR, {0xff102030, 1});
    EXPECT_FALSE(Draw().background);
    FrameDestroy(m_doll);
}

// The springs step as a critically damped spring: fov (0.25 s) and zoom
// (0.5 s) against the closed form, at 60 frames a second.
TEST_F(GmDollTest, SpringsFollowTheClosedFormOfADampedSpring) {
    Doll();
    FrameSendMsg(m_doll, DOLL_MSG_SET_APPEARANCE, 0x1000, 0);
    Load(200);
    Draw();
    // Row 0 glides the fov from 52 degrees to 0.22 rad; with it as the
    // automatic row the zoom glides from 0 to 1 as well.
    Send(DOLL_MSG_SET_FRAMING, {0, 0});
    std::ostringstream fov;
    // Each block opens with the smoothing time, the start and the target, followed by one line of
    // time and value per frame.
    fov << "0.25 " << DOLL_FOV_DEFAULT << " 0.22\n";
    const float dt = 1.0f / 60;
    // 90 frames are 1.5 seconds, six times the smoothing time of 0.25, so the curve is followed
    // nearly to its target. The zoom gets 120 frames, or four times its 0.5.
    for (int i = 1; i <= 90; ++i)
        fov << i * dt << " " << Draw(dt).fov << "\n";
    Interaction(1, 9);
    Send(DOLL_MSG_SET_FRAMING, {9, 0});
    std::ostringstream zoom;
    zoom << "0.5 0 1\n";
    for (int i = 1; i <= 120; ++i)
        zoom << i * dt << " " << Draw(dt).zoom << "\n";
    // popen gives a pipe in one direction only, so the input goes through a file and the pipe is
    // left for the answer. The blank line separates the two blocks.
    const std::string path = testing::TempDir() + "gmdoll_springs.txt";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    const std::string text = fov.str() + "\n" + zoom.str();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    const std::string command =
        std::string(TQ_NUMPY_PYTHON) + " " + TQ_SOURCE_DIR + "/ui/game/tests/gmdollspring.py < " + path;
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[64];
    std::vector<double> errors;
    while (fgets(line, sizeof line, out))
        errors.push_back(std::atof(line));
    EXPECT_EQ(pclose(out), 0);
    std::remove(path.c_str());
    // Stops the test here if a number is absent, since the lines below index both.
    ASSERT_EQ(errors.size(), 2u);
    // The step's cubic for exp(-x) at x = 8/60 and 4/60: well within 0.1 %
    // of the distance travelled.
    EXPECT_LT(errors[0], 0.001 * (DOLL_FOV_DEFAULT - 0.22));
    EXPECT_LT(errors[1], 0.001);
    FrameDestroy(m_doll);
}

}  // namespace
}  // namespace gmdoll_test
