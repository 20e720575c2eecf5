// The mouse, non-client elements, cursors, tooltips and frame timers as
// scripted input streams.
#include <cmath>
#include <cstring>

#include "engine/frame/frcontent.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frinput.h"
#include "engine/frame/tests/frpaint.h"
#include "engine/frame/tests/frscript.h"
#include "tests/support/testlog.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

using Log = std::vector<std::string>;

// Keeps only the entries that start with one of the prefixes.
Log Only(const Log& log, std::vector<std::string> prefixes) {
    Log out;
    for (const std::string& line : log) {
        for (const std::string& p : prefixes) {
            // A line shorter than the prefix compares unequal instead of being read past its end,
            // and the break keeps a line that matches two prefixes from going in twice.
            if (line.compare(0, p.size(), p) == 0) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

// A covers 100 to 200 on both axes and B 300 to 400 by 100 to 200, so (150, 150) and (350, 150)
// are their centres and (600, 600) lies on neither. Take empties the log, which drops the messages
// of making the two frames.
class FrameMouseTest : public FrameInputTest {
public:
    FrameId a = 0, b = 0;
    void SetUp() override {
        FrameInputTest::SetUp();
        a = Make("A", 0, 100, 100, 100, 100);
        b = Make("B", 0, 300, 100, 100, 100);
        Take();
    }
};

TEST_F(FrameMouseTest, CaptureHoverAndButtons) {
    // The steps run on one state, each starting where the last left off. In the log h1 and h0 are
    // hover gained and lost, md, mu and mv a button down, a button up and a move, and the sign
    // tells whether the pointer was over the frame. The last argument of Down, Up and Move is the
    // set of buttons then held: button 0 is 1 and button 2 is 4, so both make 5.
    struct Step {
        const char* name;
        std::function<void(FrameMouseTest*)> act;
        Log expected;
    } steps[] = {
        {"hovering A", [](FrameMouseTest*) { Move(150, 150); }, {"A:h1", "A:mv+"}},
        {"pressing over A", [](FrameMouseTest*) { Down(150, 150, 0, 1); }, {"A:md0+"}},
        {"moving off while held: A still hears of it", [](FrameMouseTest*) { Move(350, 150, 1); }, {"A:mv-"}},
        {"a second button goes to the holder", [](FrameMouseTest*) { Down(350, 150, 2, 5); }, {"A:md2+"}},
        {"releasing off A: only A, not over", [](FrameMouseTest*) { Up(350, 150, 0, 4); }, {"A:mu0-"}},
        {"the last release", [](FrameMouseTest*) { Up(350, 150, 2, 0); }, {"A:mu2-"}},
        {"the next move finds B", [](FrameMouseTest*) { Move(351, 150); }, {"A:h0", "B:h1", "B:mv+"}},
        {"leaving the window", [](FrameMouseTest*) {
             uint32_t stop = 0;
             EventInfo info{0, EVENT_MOUSE_LEAVE, 0, &stop, nullptr};
             FrameMouseOnLeave(&info, nullptr);
         }, {"B:h0"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(this);
        // Capture ends with the last button, yet hover passes from A to B with the move after it,
        // so the last release expects no A:h0.
        EXPECT_EQ(s.expected, Only(Take(), {"A:", "B:"}));
    }
}

TEST_F(FrameMouseTest, HitTestsFollowTheFlagsAndStopBelowAModalFrame) {
    FrameId top = Make("T", a, 0, 0, 100, 100);  // covers A
    // The second argument sets flags and the third clears them. T covers A exactly, so what
    // reaches A is what T's flags let through.
    FrameSetMouseFlags(top, 0, FRAME_MOUSE_HOVER);
    FrameSetMouseFlags(a, FRAME_MOUSE_BUTTON1, 0);
    Move(150, 150);        // T takes no hover: A below does
    Down(150, 150, 1, 2);  // T lacks button 1: A takes it
    Up(150, 150, 1, 0);
    // Pressing button 0 gives T the mouse, and with it hover, though its hover flag is clear: A:h0
    // and T:h1 come before the button-down.
    Click(150, 150, 0);  // T takes button 0
    EXPECT_EQ((Log{"A:h1", "A:mv+", "A:md1+", "A:mu1+", "A:h0", "T:h1", "T:md0+", "T:mu0+"}),
              Only(Take(), {"A:", "T:"}));
    FrameSetMouseFlags(top, FRAME_MOUSE_HOVER, 0);
    Move(151, 150);
    EXPECT_EQ(top, FrameGetMouseFrame());
    // A modal frame away from the point: nothing below it is hit.
    Make("M", 0, 700, 500, 50, 50, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
    Take();
    // The point is outside M, yet T and A lie below a modal frame and take no hit, so T loses
    // hover and no frame gains it.
    Move(152, 150);
    EXPECT_EQ(0u, FrameGetMouseFrame());
    EXPECT_EQ((Log{"T:h0"}), Only(Take(), {"A:", "T:"}));
}

TEST_F(FrameMouseTest, DragAndDrop) {
    // B answers 7 when asked about the drag, and that value comes back to the source as end7; an
    // answer of 0 is a refusal. The drop flag makes B a possible target.
    Of(b).dropResult = 7;
    FrameSetMouseFlags(b, FRAME_MOUSE_DROP, 0);
    Move(150, 150);
    Down(150, 150, 0, 1);
    FrameDragStart(a, 0, 0, 42, "abc", 4);
    Take();
    Move(350, 150, 1);
    EXPECT_EQ((Log{"B:t1", "B:over", "A:dmove"}), Only(Take(), {"A:", "B:"}));
    Up(350, 150, 0, 0);
    // The target is asked once more at the release and then gets the drop; the source hears the
    // result before the target is told it no longer is one. A's own button-up comes last, since A
    // still holds the mouse from the press.
    EXPECT_EQ((Log{"B:over", "B:drop", "A:end7", "B:t0", "A:mu0-"}), Only(Take(), {"A:", "B:"}));
    EXPECT_EQ(0u, FrameGetDragSource());

    // Dropping on press survives the release; a target that refuses gets
    // no drop and the source hears 0.
    Of(b).dropResult = 0;
    Down(150, 150, 0, 1);
    FrameDragStart(a, 0, FRAME_DRAG_DROP_ON_PRESS, 1, nullptr, 0);
    Up(150, 150, 0, 0);
    EXPECT_EQ(a, FrameGetDragSource());
    Move(350, 150);
    Take();
    Down(350, 150, 0, 1);
    // The press that drops is used up by the drag: no B:md0 appears.
    EXPECT_EQ((Log{"B:over", "A:end0", "B:t0"}), Only(Take(), {"A:", "B:"}));
    Up(350, 150, 0, 0);

    // Escape ends a drag with 0 and reaches no frame.
    FrameSetFocus(b);
    // The pointer still rests over B, so B becomes the target without a move; that is why B:t0
    // follows the escape. B has the focus and would log the key if it got through.
    FrameDragStart(a, 0, 0, 1, nullptr, 0);
    Take();
    KeyDown(9);
    EXPECT_EQ((Log{"A:end0", "B:t0"}), Only(Take(), {"A:", "B:"}));
}

TEST_F(FrameMouseTest, TheEphemeralFrameClosesOnClicksElsewhereAndEscape) {
    FrameId menu = Make("M", a, 0, 0, 50, 50, FRAME_STYLE_EPHEMERAL);
    EXPECT_EQ(menu, FrameGetEphemeral());
    // The menu covers 100 to 150 on both axes, while A reaches to 200. A click at 180 is outside
    // the menu yet inside the parent, which leaves the menu open.
    Click(180, 180);  // its parent A, outside the menu
    EXPECT_TRUE(FrameIsValid(menu));
    Click(350, 150);  // elsewhere
    EXPECT_FALSE(FrameIsValid(menu));
    menu = Make("M", a, 0, 0, 50, 50, FRAME_STYLE_EPHEMERAL);
    // A menu opened inside the open one nests in it and leaves it standing, so closing the inner
    // one makes the outer one current again. One opened under another frame, as O is below, closes
    // the open menu.
    FrameId sub = Make("S", menu, 0, 0, 10, 10, FRAME_STYLE_EPHEMERAL);
    EXPECT_EQ(sub, FrameGetEphemeral());
    FrameSetFocus(b);
    Take();
    KeyDown(9);  // closes the submenu only, and reaches no frame
    EXPECT_FALSE(FrameIsValid(sub));
    EXPECT_EQ(menu, FrameGetEphemeral());
    EXPECT_EQ(Log{}, Only(Take(), {"B:d"}));
    // A second menu elsewhere closes the first.
    FrameId other = Make("O", b, 0, 0, 50, 50, FRAME_STYLE_EPHEMERAL);
    EXPECT_FALSE(FrameIsValid(menu));
    EXPECT_EQ(other, FrameGetEphemeral());
}

// A new menu that the old menu's handlers take with them as it closes: no
// menu is left open.
TEST_F(FrameMouseTest, ANewMenuGoneWithTheOldOneLeavesNone) {
    FrameId holder = Make("P", 0, 500, 500, 100, 100);
    FrameId old = Make("M", a, 0, 0, 50, 50, FRAME_STYLE_EPHEMERAL);
    // Creating the new menu closes the old one, whose destroy message takes away the very frame
    // the new menu was to be a child of. The creation then has no parent left and returns null.
    Of(old).hook = [holder](uint32_t msg, uintptr_t) {
        if (msg == FRAME_MSG_DESTROY && FrameIsValid(holder))
            FrameObjectDestroy(FrameFromId(holder));
    };
    EXPECT_EQ(nullptr, FrameObjectCreate(FrameFromId(holder), FRAME_STYLE_EPHEMERAL, 0, InputProc, nullptr, nullptr));
    EXPECT_FALSE(FrameIsValid(old));
    EXPECT_FALSE(FrameIsValid(holder));
    EXPECT_EQ(0u, FrameGetEphemeral());
    Click(550, 550);
    KeyDown(9);
}

TEST_F(FrameMouseTest, ReleasingAFrameThatGoesOrIsDisabled) {
    Move(150, 150);
    Down(150, 150, 0, 1);
    Take();
    // Disabling a frame takes the mouse from it as if the button were let go outside it: mu0 with
    // a minus, then the end of hover. The real release afterwards finds no holder.
    FrameStateChange(FrameFromId(a), FRAME_STATE_DISABLED, 0, 0);
    EXPECT_EQ((Log{"A:mu0-", "A:h0"}), Only(Take(), {"A:"}));
    EXPECT_EQ(0u, FrameGetMouseFrame());
    Up(150, 150, 0, 0);  // no record left
    EXPECT_EQ(Log{}, Only(Take(), {"A:"}));
    // A holder destroyed by its own button-down: the rest goes on.
    Of(b).hook = [&](uint32_t msg, uintptr_t) {
        if (msg == FRAME_MSG_MOUSE_DOWN)
            FrameObjectDestroy(FrameFromId(b));
    };
    Move(350, 150);
    Down(350, 150, 0, 1);
    EXPECT_FALSE(FrameIsValid(b));
    // B was destroyed inside the dispatch of its own press, so this release has to cope with a
    // holder that is gone.
    Up(350, 150, 0, 0);
}

TEST_F(FrameMouseTest, MouseButtonsThreeAndFourAreKeys) {
    FrameId edit = Make("E", 0, 0, 0, 10, 10);
    FrameSetFocus(edit);
    Take();
    // Button n has the bit 1 << n among the held buttons, so button 3 comes with 8 and button 4
    // with 16. They arrive as keys 110 and 111 at the frame with the focus, though the pointer is
    // over A.
    Down(150, 150, 3, 8);
    Up(150, 150, 3, 0);
    Down(150, 150, 4, 16);
    EXPECT_EQ((Log{"E:d110", "E:u110", "E:d111"}), Only(Take(), {"E:"}));
}

TEST_F(FrameMouseTest, PayloadsTheHandlersCannotUseAreDropped) {
    LogCapture capture;
    Move(150, 150);
    Take();
    Down(150, 150, 5, 1);
    Down(150, 150, 9, 1);
    EvtMouseData delta{EVT_NO_BUTTON, 0, 0.1f, 0.1f, 0, 0};
    Dispatch(FrameMouseOnDelta, EVENT_MOUSE_DELTA, &delta, sizeof(delta));
    Dispatch(FrameMouseOnDown, EVENT_MOUSE_DOWN, &delta, 20);
    EXPECT_EQ(Log{}, Only(Take(), {"A:"}));
    // One report for each of the four dropped events: buttons 5 and 9, a relative move with no
    // button held, and a button-down whose size is given as 20 bytes.
    EXPECT_EQ(4u, s_logged.size());
    // A relative move with a button held reaches the holder.
    Down(150, 150, 0, 1);
    delta.buttons = 1;
    Take();
    Dispatch(FrameMouseOnDelta, EVENT_MOUSE_DELTA, &delta, sizeof(delta));
    EXPECT_EQ((Log{"A:mo"}), Only(Take(), {"A:"}));
}

// Non-client elements: A answers its window hit test with an element.
class FrameNonclientTest : public FrameMouseTest {
public:
    void SetUp() override {
        FrameMouseTest::SetUp();
        s_logNonclient = true;
    }
    float WindowX() { return FrameFromId(a)->rect.m_window.x0; }
    float WindowY() { return FrameFromId(a)->rect.m_window.y0; }
    Coord2f WindowSize() {
        const FrameRect& r = FrameFromId(a)->rect.m_window;
        return {r.x1 - r.x0, r.y1 - r.y0};
    }
};

TEST_F(FrameNonclientTest, TheCloseButtonClosesOnlyWhenReleasedOverIt) {
    Of(a).element = FRAME_ELEMENT_CLOSE;
    Move(150, 150);
    Down(150, 150, 0, 1);
    Move(350, 150, 1);
    int32_t click, track;
    // The press is kept while the button is held: the click element stays set, and the tracked one
    // falls to 0 once the pointer is off A. A release there closes nothing.
    FrameGetNonclientElements(a, &click, &track);
    EXPECT_EQ(2, click);
    EXPECT_EQ(0, track);
    Up(350, 150, 0, 0);
    EXPECT_TRUE(FrameIsValid(a));
    Move(150, 150);
    Down(150, 150, 0, 1);
    // With the veto A refuses to close, so the release over the button leaves it alive. The
    // refusal ends that press; closing takes a fresh one.
    Of(a).veto = true;
    Up(150, 150, 0, 0);
    EXPECT_TRUE(FrameIsValid(a));
    Of(a).veto = false;
    Down(150, 150, 0, 1);
    Up(150, 150, 0, 0);
    EXPECT_FALSE(FrameIsValid(a));
}

TEST_F(FrameNonclientTest, MovesAndResizesPassTheirThresholdAndLimits) {
    // A starts at 100 to 200 both ways. Dragging the left edge by 150 would bring it to 250, past
    // the right edge, so it stops at 190 and leaves a width of 10. The right edge dragged by 300
    // would reach 500, but a maximum width of 200 holds it at 300. A maximum of 0 sets no limit on
    // its axis.
    struct Case {
        const char* name;
        int32_t element;
        float dx, dy;  // the drag, in screen units (y up)
        Coord2f maxSize;
        Log messages;
        FrameRect window;  // afterwards
    } cases[] = {
        {"a title drag of 3 units moves nothing", FRAME_ELEMENT_TITLE, 3, 0, {0, 0}, {}, {100, 100, 200, 200}},
        {"a title drag of 5 units moves", FRAME_ELEMENT_TITLE, 5, 0, {0, 0}, {"A:ms", "A:me"}, {105, 100, 205, 200}},
        {"dragging the left edge right stops at 10", FRAME_ELEMENT_LEFT, 150, 0, {0, 0}, {"A:rs", "A:re"},
         {190, 100, 200, 200}},
        {"the top edge up grows upwards", FRAME_ELEMENT_TOP, 0, 30, {0, 0}, {"A:rs", "A:re"}, {100, 100, 200, 230}},
        {"a maximum width of 200", FRAME_ELEMENT_RIGHT, 300, 0, {200, 0}, {"A:rs", "A:re"}, {100, 100, 300, 200}},
        {"the bottom-right corner", FRAME_ELEMENT_BOTTOM_RIGHT, 20, -20, {0, 0}, {"A:rs", "A:re"},
         {100, 80, 220, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest sets the fixture up once for the whole test, so each case is given a fresh one by
        // hand; otherwise A would start where the last drag left it.
        TearDown();
        SetUp();
        Of(a).element = c.element;
        FrameSetMaxSize(a, (int32_t)c.maxSize.x, (int32_t)c.maxSize.y);
        Move(150, 150);
        Down(150, 150, 0, 1);
        Move(150 + c.dx, 150 + c.dy, 1);
        Up(150 + c.dx, 150 + c.dy, 0, 0);
        FrameLayoutRun();
        // The prefix A:m also matches md, mu and mv, so these lists show as well that a drag on an
        // element sends A no client mouse messages.
        EXPECT_EQ(c.messages, Only(Take(), {"A:m", "A:r"}));
        ExpectRect(c.window, FrameFromId(a)->rect.m_window, c.name);
        EXPECT_FALSE(FrameStateTest(FrameFromId(a), FRAME_STATE_MOVING | FRAME_STATE_RESIZING));
    }
}

TEST_F(FrameNonclientTest, ResizeElementsSelectTheirCursorShapes) {
    const std::pair<int32_t, uint32_t> shapes[] = {{4, 5}, {6, 5}, {5, 4}, {7, 4}, {9, 2},
                                                   {11, 2}, {8, 3}, {10, 3}, {12, 0}};
    Move(600, 600);  // nothing hovered: the system cursor shows
    // The elements pair up: 4 and 6 share shape 5, 9 and 11 share shape 2. Element 12 has no
    // resize shape and gets cursor 0. Each pass moves to a new point after changing the element,
    // so the hit test is answered with the new one.
    for (auto [element, shape] : shapes) {
        Of(a).element = element;
        Move(150 + (float)element, 150);
        EXPECT_EQ(FrameCursorSystemArt(shape), FrameCursorActiveArt()) << element;
    }
}

// Cursors, each case run with the software cursor and with the hardware
// cursor. A has its own art, B none; the resize shapes have art of their
// own, so that every cursor is told apart by its art file ("arrow" for the
// built-in art) and hot spot.
class FrameCursorTest : public FrameMouseTest {
public:
    // The adapter flags belong to the fake and outlast the fixture, so they go back to 0 for the
    // tests that follow.
    void TearDown() override {
        FrameMouseTest::TearDown();
        GrFakeSetAdapterFlags(0);
    }
    void Restart(bool hardware) {
        // gtest has already set the fixture up, so that is undone first. The flags change while
        // nothing is set up, so that SetUp starts with the kind of cursor asked for.
        TearDown();
        GrFakeSetAdapterFlags(hardware ? FRAME_ADAPTER_HARDWARE_CURSOR : 0);
        SetUp();
        for (const char16_t* name : {u"hand.tga", u"beam.tga", u"we.tga", u"ns.tga", u"nesw.tga", u"nwse.tga",
                                     u"pointer.tga"})
            GrFakeSetFileDims(name, {32, 32});
        const char16_t* shapes[] = {u"we.tga", u"ns.tga", u"nesw.tga", u"nwse.tga"};
        for (uint32_t n = 2; n < FRAME_CURSORS; ++n) {
            // Shape n gets the hot spot (n, 2n), such as (2, 4) and (5, 10), and A's art gets (3,
            // 5), so a hot spot taken from the wrong cursor shows up in the expected strings.
            int32_t hot[2] = {(int32_t)n, (int32_t)n * 2};
            FrameSetSystemCursorArt(n, shapes[n - 2], hot);
        }
        int32_t hot[2] = {3, 5};
        FrameSetCursorArt(a, u"hand.tga", hot);
        Move(600, 600);
        // On a hardware cursor the Shown call below sends the starting cursor and keeps it in
        // m_device. With the logs cleared after it, a case counts its own calls, and a step that
        // sends nothing still reads as the cursor last sent.
        m_device = "nothing sent";
        Shown();
        GrFakeCursorLog().clear();
        GrFakeRenderLog().clear();
    }
    // The art file of the texture with this serial among the cursors'.
    std::string FileOf(uint32_t serial) {
        // Serial 0 stands for no cursor at all, as after a hide.
        if (!serial)
            return "none";
        std::vector<const FrameCursorArt*> arts;
        for (uint32_t n = 0; n < FRAME_CURSORS; ++n)
            arts.push_back(FrameCursorSystemArt(n));
        // A step may have destroyed a frame, so its id is tested before use.
        for (FrameId id : {a, b}) {
            if (FrameIsValid(id) && FrameFromId(id)->cursor)
                arts.push_back(FrameFromId(id)->cursor);
        }
        for (const FrameCursorArt* art : arts) {
            GrFakeTexture* t = GrFakeTextureOf(art->texture);
            if (t->serial == serial)
                return t->file.empty() ? "arrow" : std::string(t->file.begin(), t->file.end());
        }
        return "?";
    }
    // What the player sees after the next render: "file@hotX,hotY", from
    // what the device was last sent or the software model draws.
    std::string Shown() {
        FrameCursorRender();
        if (HGrModel handle = FrameCursorModel()) {
            GrFakeModel* model = GrFakeModelOf(handle);
            // The model is shifted by the hot spot and 1/64 of its size, which is undone here.
            // With hot spot (3, 5), x is -(3/32 + 1/64) of the size and gives back 3; y is
            // measured from the opposite edge, -(1 - 5/32 - 1/64), and gives back 5. Rounding
            // takes off the float error.
            float s = 32 * FrameGetPixelUnit();
            long hx = std::lround((-model->translation.x / s - 1.0f / 64) * 32);
            long hy = std::lround((1 - 1.0f / 64 + model->translation.y / s) * 32);
            return FileOf(model->material->layers.at(0)->serial) + "@" + std::to_string(hx) + "," +
                   std::to_string(hy);
        }
        if (!GrFakeCursorLog().empty()) {
            const GrFakeCursorCall& last = GrFakeCursorLog().back();
            m_device = FileOf(last.serial) + "@" + std::to_string(last.hotX) + "," + std::to_string(last.hotY);
        }
        return m_device;
    }
    std::string m_device;  // what the hardware cursor was last sent
};

TEST_F(FrameCursorTest, TheHoverFramesArtElseTheSystemCursor) {
    struct Step {
        std::function<void(FrameCursorTest*)> act;
        std::string shown;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing hovered: system cursor 0", {{[](FrameCursorTest*) {}, "arrow@0,0"}}},
        {"over a frame's client area: its own art",
         {{[](FrameCursorTest*) { Move(150, 150); }, "hand.tga@3,5"},
          {[](FrameCursorTest*) { Move(600, 600); }, "arrow@0,0"}}},
        {"over a frame without art: system cursor 0, whatever shape is selected",
         {{[](FrameCursorTest*) {
               // The selected shape is for when no frame is hovered. B is hovered and has no art
               // of its own, so cursor 0 shows.
               FrameCursorSetSystem(FRAME_CURSOR_SIZE_NS);
               Move(350, 150);
           },
           "arrow@0,0"}}},
        {"over a resize edge no frame is hovered: its shape shows",
         {{[](FrameCursorTest* t) {
               // With the pointer on an edge A does not count as hovered, so its own art gives way
               // to the shape the edge selects. An element of -1 puts the point back in the client
               // area and the hand returns.
               Of(t->a).element = FRAME_ELEMENT_LEFT;
               Move(150, 150);
           },
           "we.tga@2,4"},
          {[](FrameCursorTest* t) {
               Of(t->a).element = FRAME_ELEMENT_TOP_LEFT;
               Move(151, 150);
           },
           "nwse.tga@5,10"},
          {[](FrameCursorTest* t) {
               Of(t->a).element = -1;
               Move(152, 150);
           },
           "hand.tga@3,5"}}},
        {"a shape selected while a frame is hovered shows once it goes",
         {{[](FrameCursorTest*) {
               Move(350, 150);
               FrameCursorSetSystem(FRAME_CURSOR_SIZE_NS);
           },
           "arrow@0,0"},
          {[](FrameCursorTest*) { Move(600, 600); }, "ns.tga@3,6"}}},
        {"art given to the hovered frame shows at once",
         {{[](FrameCursorTest* t) {
               Move(350, 150);
               FrameSetCursorFile(t->b, u"beam.tga");
           },
           "beam.tga@0,0"},
          {[](FrameCursorTest* t) { FrameSetCursor(t->b, FRAME_CURSOR_SIZE_WE); }, "we.tga@2,4"},
          {[](FrameCursorTest* t) {
               // The art keeps the texture after the caller lets it go.
               HGrTexture texture = GrTextureCreateFromFile(u"pointer.tga", 0x44);
               FrameSetCursorTexture(t->b, texture);
               HandleClose(texture);
           },
           "pointer.tga@2,4"}}},
        {"the hovered frame's art replaced: texture and hot spot, or the texture alone",
         {{[](FrameCursorTest* t) {
               Move(150, 150);
               int32_t hot[2] = {7, 9};
               FrameSetCursorArt(t->a, u"beam.tga", hot);
           },
           "beam.tga@7,9"},
          {[](FrameCursorTest* t) { FrameSetCursorFile(t->a, u"pointer.tga"); }, "pointer.tga@7,9"}}},
        {"the hovered frame's art reset: system cursor 0",
         {{[](FrameCursorTest* t) {
               Move(150, 150);
               FrameResetCursor(t->a);
           },
           "arrow@0,0"}}},
        {"the hovered frame destroyed: the selected shape",
         {{[](FrameCursorTest* t) {
               Move(150, 150);
               // This shape stays behind A's art until A goes; then no frame is hovered and it
               // comes through.
               FrameCursorSetSystem(FRAME_CURSOR_SIZE_NESW);
               FrameObjectDestroy(FrameFromId(t->a));
           },
           "nesw.tga@4,8"}}},
        {"the system cursor shown gets new art: it shows at once",
         {{[](FrameCursorTest*) {
               int32_t hot[2] = {1, 1};
               FrameSetSystemCursorArt(0, u"pointer.tga", hot);
           },
           "pointer.tga@1,1"},
          {[](FrameCursorTest*) { Move(350, 150); }, "pointer.tga@1,1"}}},
        {"the display changes: the same art, at the new size",
         {{[](FrameCursorTest*) {
               Move(150, 150);
               FrameCursorDisplayChanged();
           },
           "hand.tga@3,5"},
          {[](FrameCursorTest*) {
               // The cursor is drawn in new units after this, but Shown divides by the current
               // pixel unit, so the hot spot still reads 3,5.
               FrameApplyScreenSize(2048, 1536);
               FrameCursorDisplayChanged();
           },
           "hand.tga@3,5"}}},
    };
    for (bool hardware : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hardware ? ", hardware" : ", software"));
            Restart(hardware);
            // Having no model is how the hardware case is told apart: Shown relies on it to choose
            // between the model and the device's log.
            EXPECT_EQ(hardware, FrameCursorModel() == nullptr);
            for (const Step& step : c.steps) {
                step.act(this);
                EXPECT_EQ(step.shown, Shown());
            }
            if (!hardware) {
                EXPECT_TRUE(GrFakeCursorLog().empty());
            }
        }
    }
}

// The show count: '-' hides, '+' shows, 'r' and 'n' are the starts and ends
// of relative mouse mode ('x' such an event of the wrong size), 'm' moves
// over A, 'R' renders. The software cursor is drawn by renders while the
// count is 0 or more; the hardware cursor is cleared by a hide from 0 and
// sent again by the first render after a show back to 0.
TEST_F(FrameCursorTest, ShowCount) {
    // In "--R+R+R" the count runs -1, -2, -1, 0, so just the last of the three renders draws. The
    // device hears of the first hide and of the render after the last show, not of the steps
    // between. In "++---R+R" it takes the third hide, from 0 to -1, to clear the cursor.
    const struct {
        const char* name;
        const char* script;
        int32_t count;     // afterwards
        uint32_t drawn;    // renders that draw the software cursor
        Log sent;          // the hardware cursor's device calls
    } cases[] = {
        {"a render while shown: drawn, nothing to send", "RR", 0, 2, {}},
        {"two hides need two shows", "--R+R+R", 0, 1, {"none", "arrow"}},
        {"a hide from 1 to 0 leaves the cursor shown", "+-R", 0, 1, {}},
        {"shows above 0, then hides below", "++---R+R", 0, 1, {"none", "arrow"}},
        {"relative mouse mode hides it until it ends", "rRRnR", 0, 1, {"none", "arrow"}},
        {"a relative-mode event of the wrong size changes nothing", "xR", 0, 1, {}},
        {"the art changes while hidden: the new art at the next show", "-mR+R", 0, 1, {"none", "hand.tga"}},
        {"hidden at the end", "R-R", -1, 1, {"none"}},
    };
    for (bool hardware : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hardware ? ", hardware" : ", software"));
            Restart(hardware);
            for (const char* p = c.script; *p; ++p) {
                switch (*p) {
                    case '-': FrameShowCursor(0); break;
                    case '+': FrameShowCursor(1); break;
                    case 'R': FrameCursorRender(); break;
                    case 'm': Move(150, 150); break;
                    default: {
                        // The word is 0 where relative mode starts and 1 where it ends. The event
                        // of the wrong size also carries 0 and would hide the cursor if it were
                        // taken.
                        uint32_t word = *p == 'n';
                        EventInfo info{EVENT_MODE_SOURCE, EVENT_MOUSE_RELATIVE, *p == 'x' ? 2u : 4u, nullptr, nullptr};
                        FrameCursorOnMouseRelative(&info, &word);
                    }
                }
            }
            EXPECT_EQ(c.count, FrameCursorShowCount());
            Log sent;
            for (const GrFakeCursorCall& call : GrFakeCursorLog())
                sent.push_back(FileOf(call.serial));
            EXPECT_EQ(hardware ? c.sent : Log{}, sent);
            EXPECT_EQ(hardware ? 0u : c.drawn, GrFakeRenderLog().size());
        }
    }
}

TEST_F(FrameMouseTest, TheSoftwareCursorIsA32PixelQuadOffsetByItsHotSpot) {
    GrFakeModel* model = GrFakeModelOf(FrameCursorModel());
    ASSERT_NE(nullptr, model);
    std::vector<float> xs;
    for (size_t i = 0; i < model->geoset->vertices.size(); i += 5)
        xs.push_back(model->geoset->vertices[i]);
    EXPECT_FLOAT_EQ(32, *std::max_element(xs.begin(), xs.end()));
    int32_t hot[2] = {4, 8};
    FrameSetCursorArt(a, u"arrow.tga", hot);
    Move(150, 150);
    model = GrFakeModelOf(FrameCursorModel());
    // One unit is one pixel at this display size: the hot spot (4, 8) gives -(4 + 0.5) = -4.5 in x
    // and -(32 - 8 - 0.5) = -23.5 in y.
    EXPECT_FLOAT_EQ(-(4.0f / 32 + 1.0f / 64) * 32, model->translation.x);
    EXPECT_FLOAT_EQ(-(1 - 8.0f / 32 - 1.0f / 64) * 32, model->translation.y);
    GrFakeFrustum f = GrFakeModelFrustum(FrameCursorModel());
    EXPECT_FLOAT_EQ(150, f.view.x);
    EXPECT_FLOAT_EQ(150, f.view.y);
    // A display of another size: a new quad, still 32 pixels, and the same
    // hot spot in its units.
    FrameApplyScreenSize(2048, 1536);
    FrameCursorDisplayChanged();
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    // This is the number of virtual units to a pixel; both axes have to agree on it, or the quad
    // would not stay square.
    float pixel = w / 2048;
    EXPECT_FLOAT_EQ(h / 1536, pixel);
    model = GrFakeModelOf(FrameCursorModel());
    xs.clear();
    for (size_t i = 0; i < model->geoset->vertices.size(); i += 5)
        xs.push_back(model->geoset->vertices[i]);
    EXPECT_FLOAT_EQ(32 * pixel, *std::max_element(xs.begin(), xs.end()));
    EXPECT_FLOAT_EQ(-(4.0f / 32 + 1.0f / 64) * 32 * pixel, model->translation.x);
    EXPECT_FLOAT_EQ(-(1 - 8.0f / 32 - 1.0f / 64) * 32 * pixel, model->translation.y);
    f = GrFakeModelFrustum(FrameCursorModel());
    // The pointer keeps its share of the display, 150 of 1024 across and 150 of 768 up, now scaled
    // to the new virtual size.
    EXPECT_FLOAT_EQ(150.0f / 1024 * w, f.view.x);
    EXPECT_FLOAT_EQ(150.0f / 768 * h, f.view.y);
}

class FrameHardwareCursorTest : public FrameInputTest {
protected:
    void SetUp() override {
        // Set before the base set-up, as in FrameCursorTest::Restart, and cleared after the base
        // tear-down.
        GrFakeSetAdapterFlags(FRAME_ADAPTER_HARDWARE_CURSOR);
        FrameInputTest::SetUp();
    }
    void TearDown() override {
        FrameInputTest::TearDown();
        GrFakeSetAdapterFlags(0);
    }
};

std::string ArtFile(const FrameCursorArt* art) {
    GrFakeTexture* t = GrFakeTextureOf(art->texture);
    // A texture that was written into is reported as such before its name is looked at, so it
    // matches none of the expected names. Art made from bits has an empty name.
    if (!t->writes.empty())
        return "written";
    return std::string(t->file.begin(), t->file.end());
}

// Each cursor keeps its own art: setting a frame's art or a system
// cursor's changes no other cursor, and no texture is written into.
TEST_F(FrameHardwareCursorTest, EachCursorKeepsItsOwnArt) {
    for (const char16_t* name : {u"hand.tga", u"beam.tga", u"size.tga"})
        GrFakeSetFileDims(name, {32, 32});
    FrameId a = Make("A", 0, 100, 100, 100, 100);
    FrameId b = Make("B", 0, 300, 100, 100, 100);
    FrameSetCursorFile(a, u"hand.tga");
    // B first takes the shape's art and then two files. If art were shared and altered in place,
    // the system cursor would change along with B; the later change to the shape must leave B
    // alone in the same way.
    FrameSetCursor(b, FRAME_CURSOR_SIZE_WE);
    FrameSetCursorFile(b, u"beam.tga");
    FrameSetCursorFile(b, u"hand.tga");
    FrameSetCursorFile(a, u"beam.tga");
    int32_t hot[2] = {1, 2};
    FrameSetSystemCursorArt(FRAME_CURSOR_SIZE_WE, u"size.tga", hot);
    const std::pair<const FrameCursorArt*, std::string> arts[] = {
        {FrameFromId(a)->cursor, "beam.tga"},
        {FrameFromId(b)->cursor, "hand.tga"},
        {FrameCursorSystemArt(0), ""},  // the arrow, made from bits
        {FrameCursorSystemArt(FRAME_CURSOR_SIZE_WE), "size.tga"},
        {FrameCursorSystemArt(FRAME_CURSOR_SIZE_NS), ""},
    };
    for (const auto& [art, file] : arts)
        EXPECT_EQ(file, ArtFile(art));
    // The device shows the hovered frame's art, then the arrow again.
    GrFakeCursorLog().clear();
    Move(150, 150);
    FrameCursorRender();
    Move(600, 600);
    FrameCursorRender();
    ASSERT_EQ(2u, GrFakeCursorLog().size());
    EXPECT_EQ(GrFakeTextureOf(FrameFromId(a)->cursor->texture)->serial, GrFakeCursorLog()[0].serial);
    EXPECT_EQ(GrFakeTextureOf(FrameCursorSystemArt(0)->texture)->serial, GrFakeCursorLog()[1].serial);
}

// The software cursor's model draws the art shown, also after it changed.
TEST_F(FrameMouseTest, TheSoftwareCursorDrawsTheArtShown) {
    GrFakeSetFileDims(u"hand.tga", {32, 32});
    GrFakeSetFileDims(u"beam.tga", {32, 32});
    auto drawn = [] { return GrFakeModelOf(FrameCursorModel())->material->layers.at(0); };
    EXPECT_EQ(GrFakeTextureOf(FrameCursorSystemArt(0)->texture), drawn());
    FrameSetCursorFile(a, u"hand.tga");
    Move(150, 150);
    EXPECT_EQ(u"hand.tga", drawn()->file);
    FrameSetCursorFile(a, u"beam.tga");
    EXPECT_EQ(u"beam.tga", drawn()->file);
    Move(600, 600);
    EXPECT_EQ(GrFakeTextureOf(FrameCursorSystemArt(0)->texture), drawn());
    EXPECT_TRUE(drawn()->writes.empty());
}

// Tooltips.
int32_t TipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    // Answers the measuring message with 40 by 20, the size behind the expected rectangles below.
    // The message's first value is the address of a record that points to the size to fill in.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *reinterpret_cast<FrameMeasureMsg*>(first)->size = {40, 20};
    }
    return 0;
}

TEST_F(FrameMouseTest, TooltipsArePlacedByTheirFlags) {
    // The anchor picks a point on the owner, the align flags pick the point of the tip that is
    // laid on it, and the offset is added. In the last case that is A's bottom middle, (150, 100),
    // moved to (155, 97): the tip's left goes to 155 and its top to 97, giving 155 to 195 by 77 to
    // 97. An axis with no flag is centred.
    struct Case {
        uint32_t anchor, align;
        Coord2f offset;
        FrameRect expected;
    } cases[] = {
        {0, 0, {0, 0}, {130, 140, 170, 160}},            // centred on the middle
        {12, 3, {0, 0}, {200, 200, 240, 220}},           // the default: above and right
        {FRAME_TIP_X0, FRAME_TIP_X1, {0, 0}, {60, 140, 100, 160}},
        {FRAME_TIP_Y0, FRAME_TIP_Y1 | FRAME_TIP_X0, {5, -3}, {155, 77, 195, 97}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor * 100 + c.align);
        FrameSetTip(a, 0, TipProc, nullptr, 0);
        FrameSetTipPos(a, c.anchor, c.align, &c.offset);
        Move(150, 150);
        FrameLayoutRun();
        FrameId tip = FrameGetTipFrame();
        ASSERT_NE(0u, tip);
        ExpectRect(c.expected, FrameFromId(tip)->rect.m_window, "tip");
        Move(600, 600);
        EXPECT_EQ(0u, FrameGetTipFrame());
        // The cases share A, so its tip is removed and its position set back to the default before
        // the next one.
        FrameKillTip(a);
        FrameSetTipPos(a, 12, 3, nullptr);
    }
}

// A tip that would leave the screen opens on its owner's other side (the
// offset mirrored too); one too large for either side is kept on the
// screen, its left and top in sight.
int32_t WideTipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (hdr->msgId == FRAME_MSG_MEASURE)
        *reinterpret_cast<FrameMeasureMsg*>(first)->size = {1000, 700};
    return 0;
}

TEST_F(FrameMouseTest, TooltipsStayOnTheScreen) {
    const FrameRect screen = root->rect.m_window;
    FrameId corner = Make("C", 0, 0, 0, 20, 20);
    const FrameRect r = FrameFromId(corner)->rect.m_window;
    // The owner stands in the screen's lower left corner.
    ASSERT_EQ(screen.x0, r.x0);
    ASSERT_EQ(screen.y0, r.y0);
    // C is 20 by 20 and the small tip 40 by 20. In the first case the tip would leave the screen
    // to the left and below, so it goes to C's upper right with the offset turned from (5, -3) to
    // (-5, 3). Centred below, it has no other side in x: its left would be 10 outside the screen,
    // so it is pushed back to the edge, while y goes above.
    struct Case {
        const char* name;
        FrameId owner;
        FrameProc proc;
        uint32_t anchor, align;
        Coord2f offset;
        FrameRect expected;
    } cases[] = {
        {"below and left: above and right", corner, TipProc, FRAME_TIP_X0 | FRAME_TIP_Y0, FRAME_TIP_X1 | FRAME_TIP_Y1,
         {5, -3}, {r.x1 - 5, r.y1 + 3, r.x1 + 35, r.y1 + 23}},
        {"left only: right", corner, TipProc, FRAME_TIP_X0 | FRAME_TIP_Y1, FRAME_TIP_X1 | FRAME_TIP_Y0, {0, 0},
         {r.x1, r.y1, r.x1 + 40, r.y1 + 20}},
        {"centred below: above", corner, TipProc, FRAME_TIP_Y0, FRAME_TIP_Y1, {0, 0},
         {r.x0, r.y1, r.x0 + 40, r.y1 + 20}},
        {"fits as asked", corner, TipProc, 12, 3, {0, 0}, {r.x1, r.y1, r.x1 + 40, r.y1 + 20}},
        // A (100 to 200 both ways) has room on neither side of it.
        {"too large for either side", a, WideTipProc, 12, 3, {0, 0},
         {screen.x1 - 1000, screen.y1 - 700, screen.x1, screen.y1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSetTip(c.owner, 0, c.proc, nullptr, 0);
        FrameSetTipPos(c.owner, c.anchor, c.align, &c.offset);
        const FrameRect& at = FrameFromId(c.owner)->rect.m_window;
        Move((at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2);
        FrameLayoutRun();
        FrameId tip = FrameGetTipFrame();
        ASSERT_NE(0u, tip);
        ExpectRect(c.expected, FrameFromId(tip)->rect.m_window, "tip");
        Move(600, 600);
        EXPECT_EQ(0u, FrameGetTipFrame());
    }
}

TEST_F(FrameMouseTest, TheTooltipFollowsTheOwnerAndCopiesItsData) {
    uint8_t data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = (uint8_t)i;
    const uint8_t* seen = nullptr;
    // Static, because a lambda used as a frame procedure may capture nothing, and a static needs
    // no capture.
    static const void* s_param;
    FrameSetTip(a, 0, [](const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) -> int32_t {
        // At creation the first value is the address of the pointer handed to the tip, so this
        // notes where the tip's data lies.
        if (hdr->msgId == FRAME_MSG_CREATE)
            s_param = *reinterpret_cast<void**>(first);
        return TipProc(hdr, first, second);
    }, data, 64);
    std::memset(data, 0xEE, sizeof(data));  // the caller's copy may go
    Move(150, 150);
    FrameId tip = FrameGetTipFrame();
    ASSERT_NE(0u, tip);
    seen = static_cast<const uint8_t*>(s_param);
    // Byte 63 still holds 63 and not 0xEE, so the tip was made from a copy taken by FrameSetTip.
    EXPECT_EQ(63, seen[63]);
    // The mouse onto the tooltip keeps it (once it takes hover; it is made
    // taking no mouse input).
    FrameLayoutRun();
    FrameSetMouseFlags(tip, FRAME_MOUSE_HOVER, 0);
    // (201, 201) is just outside A and inside the tip, which opens at A's upper right corner,
    // (200, 200).
    Move(201, 201);
    EXPECT_EQ(tip, FrameGetTipFrame());
    // Replaced at once; killed; set again while still the active owner.
    Move(150, 150);
    // The mouse does not move between these calls: setting a tip on the owner now active opens it
    // on the spot.
    FrameSetTip(a, 0, TipProc, nullptr, 0);
    EXPECT_NE(0u, FrameGetTipFrame());
    FrameKillTip(a);
    EXPECT_EQ(0u, FrameGetTipFrame());
    FrameSetTip(a, 0, TipProc, nullptr, 0);
    EXPECT_NE(0u, FrameGetTipFrame());
    // A frame without a tooltip removes it.
    Move(350, 150);
    EXPECT_EQ(0u, FrameGetTipFrame());
    // The owner going takes its tooltip along.
    Move(150, 150);
    FrameObjectDestroy(FrameFromId(a));
    EXPECT_EQ(0u, FrameGetTipFrame());
}

// A tooltip whose making or unmaking destroys the frame under the mouse:
// nothing is left pointing at that frame, and input goes on.
FrameId s_victim;
int32_t KillOnCreate(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // While s_victim is 0 this acts as plain TipProc. The validity check keeps a victim that is
    // already gone from being destroyed again.
    if (hdr->msgId == FRAME_MSG_CREATE && s_victim && FrameIsValid(s_victim))
        FrameObjectDestroy(FrameFromId(s_victim));
    return TipProc(hdr, first, second);
}
int32_t KillOnDestroy(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_DESTROY && s_victim && FrameIsValid(s_victim))
        FrameObjectDestroy(FrameFromId(s_victim));
    return TipProc(hdr, first, second);
}

TEST_F(FrameMouseTest, TooltipHandlersThatDestroyTheFrameUnderTheMouse) {
    const struct {
        const char* name;
        bool drag;
        bool previous;  // the previous tooltip's unmaking, else its own making
    } cases[] = {
        {"hovering, its own tooltip", false, false},
        {"dragging over it, its own tooltip", true, false},
        {"hovering, the previous tooltip", false, true},
        {"dragging over it, the previous tooltip", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        s_victim = 0;
        FrameSetMouseFlags(a, FRAME_MOUSE_DROP, 0);
        FrameSetMouseFlags(b, FRAME_MOUSE_DROP, 0);
        // With a previous tip, it is A's tip that destroys B as it is taken away; otherwise B's
        // own tip does so as it is made. Both strike in the middle of the move that brings the
        // mouse to B.
        if (c.previous) {
            FrameSetTip(a, 0, KillOnDestroy, nullptr, 0);
            FrameSetTip(b, 0, TipProc, nullptr, 0);
        } else {
            FrameSetTip(b, 0, KillOnCreate, nullptr, 0);
        }
        Move(150, 150);
        if (c.drag) {
            Down(150, 150, 0, 1);
            FrameDragStart(a, 0, 0, 1, nullptr, 0);
        }
        // Armed for this one move, so the moves before it and the tear-down after it destroy
        // nothing through the tips.
        s_victim = b;
        Move(350, 150, c.drag ? 1 : 0);
        s_victim = 0;
        EXPECT_FALSE(FrameIsValid(b));
        EXPECT_EQ(0u, FrameGetTipFrame());
        EXPECT_EQ(0u, FrameGetDragTarget());
        EXPECT_EQ(c.drag ? a : 0u, FrameGetDragSource());
        // An empty mouse frame is expected without a drag; during one, the button pressed on A is
        // still down.
        if (!c.drag) {
            EXPECT_EQ(0u, FrameGetMouseFrame());
        }
        Up(350, 150, 0, 0);
        Move(150, 150);
        EXPECT_EQ(a, FrameGetMouseFrame());
    }
}

// Timers, driven by update and render events as the driver gets them.
class FrameTimerTest : public FrameMouseTest {
public:
    static constexpr int NO_SIZE = -1;  // a window-size event of 0 x 0
    static constexpr int SIZED = -2;    // a window-size event of 1024 x 768
    uint8_t renderResult[8] = {};

    void SetUp() override {
        FrameMouseTest::SetUp();
        FrameUpdateReset(true);
        GrFakeDeviceReset();
        // Gives the renders a window size to start with; the case that steps through NO_SIZE takes
        // it away again.
        Step(SIZED);
    }
    // Renders end frames on the fake device: later tests count from 0.
    void TearDown() override {
        FrameMouseTest::TearDown();
        FrameContentReset();
        FrameUpdateReset(false);
        GrFakeDeviceReset();
    }
    static void Update(uint32_t ms) {
        EventInfo info{EVENT_MODE_SOURCE, EVENT_UPDATE, 4, nullptr, nullptr};
        FrameOnUpdate(&info, &ms);
    }
    // An update of `step` milliseconds and a render, or a size event.
    void Step(int step) {
        if (step < 0) {
            EvtWindowSize size{step == SIZED ? 1024u : 0u, step == SIZED ? 768u : 0u};
            EventInfo info{EVENT_MODE_SOURCE, EVENT_WINDOW_SIZE, 8, nullptr, nullptr};
            FrameOnWindowSize(&info, &size);
            return;
        }
        Update((uint32_t)step);
        // The render itself is given 0: the time the timers see comes from the update before it,
        // as 16 ms becomes 0.016.
        uint32_t dt = 0;
        EventInfo info{EVENT_MODE_SOURCE, EVENT_RENDER, 4, nullptr, renderResult};
        FrameOnRender(&info, &dt);
    }
};

TEST_F(FrameTimerTest, TimersFireOnceInTheRenderThatReachesThem) {
    struct Set {
        char frame;  // 'A' or 'B'
        uint32_t key;
        float seconds;
    };
    // A timer reports the time it has gathered: at 0.04 s a frame, 0.1 s is first reached at 0.12.
    // In the key 0 case the walk goes newest first, so key 1 fires and kills key 0, next in line,
    // and key 5 must still get its 0.05. In the smoothed case the steps before the last add
    // nothing, so 0.02 is reported and not the 0.04 s they all sum to.
    struct Case {
        const char* name;
        std::vector<Set> set;
        std::vector<uint32_t> killed;  // keys killed on A after setting
        uint32_t zeroUpdates;          // before: eight take the smoothed time to 0
        std::vector<int> steps;
        Log fired;  // "render:frame key@elapsed"
        bool rearm = false;  // each message sets its key again, 0 s (twice at most)
        int killOnFire = -1;  // a key each message kills on its frame
        bool setOnB = false;  // each message on A sets a 0 s timer on B (key 9)
        // In the case that uses this, timers go to B, A and B again. B is then the frame most
        // recently set, so at the next render both its timers, 7 before 9, come ahead of A's 8.
        std::vector<Set> onFirst = {};  // set, in order, by the first message
    } cases[] = {
        {"0 s fires at the next render with that render's time", {{'A', 1, 0}}, {}, 0, {16, 16}, {"0:A1@0.016"}},
        {"an update of 0 ms still renders: 0 s fires with 0", {{'A', 1, 0}}, {}, 0, {0}, {"0:A1@0"}},
        {"0.1 s at 0.04 s a frame: the third, with 0.12", {{'A', 2, 0.1f}}, {}, 0, {40, 40, 40, 40}, {"2:A2@0.12"}},
        {"one key twice: both run, side by side", {{'A', 3, 0.02f}, {'A', 3, 0.04f}}, {}, 0, {20, 20, 20},
         {"0:A3@0.02", "1:A3@0.04"}},
        {"killing a key removes both its timers and no other", {{'A', 3, 0}, {'A', 4, 0}, {'A', 3, 0}}, {3}, 0,
         {10}, {"0:A4@0.01"}},
        {"killing a key not in use does nothing", {{'A', 5, 0}}, {6}, 0, {10}, {"0:A5@0.01"}},
        {"newest first, frames most recently set first", {{'A', 1, 0}, {'B', 2, 0}, {'A', 3, 0}}, {}, 0, {10},
         {"0:A3@0.01", "0:A1@0.01", "0:B2@0.01"}},
        {"set again from its message: waits for the next render", {{'A', 7, 0}}, {}, 0, {10, 10, 10, 10},
         {"0:A7@0.01", "1:A7@0.01", "2:A7@0.01"}, true},
        {"a message killing key 0: the frame's other timers still advance",
         {{'A', 5, 0.05f}, {'A', 0, 1}, {'A', 1, 0}}, {}, 0, {50, 50}, {"0:A1@0.05", "0:A5@0.05"}, false, 0},
        {"a message setting a timer on a frame not walked yet: its other timers still advance, the new one waits",
         {{'B', 2, 0.05f}, {'A', 1, 0}}, {}, 0, {50, 50}, {"0:A1@0.05", "0:B2@0.05", "1:B9@0.05"}, false, -1, true},
        {"frames set during a walk: most recently set first at the next render",
         {{'A', 1, 0}}, {}, 0, {10, 10}, {"0:A1@0.01", "1:B7@0.01", "1:B9@0.01", "1:A8@0.01"}, false, -1, false,
         {{'B', 9, 0}, {'A', 8, 0}, {'B', 7, 0}}},
        {"smoothed time not above 0: no advance, though the raw time is positive",
         {{'A', 8, 0}, {'A', 9, 0.002f}}, {}, 8, {1, 1, 1, 2, 5, 10, 20}, {"6:A9@0.02", "6:A8@0.02"}},
        {"no window size: timers advance all the same", {{'A', 10, 0.03f}}, {}, 0, {NO_SIZE, 20, 20, SIZED, 20},
         {"1:A10@0.04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Log fired;
        int render = 0, rearms = 0;
        for (FrameId id : {a, b}) {
            Of(id).hook = [&, id, name = Of(id).name](uint32_t msg, uintptr_t first) {
                // Other messages, such as those of a tear-down, can come when this pass's locals
                // are gone. Returning here first keeps the captured references untouched.
                if (msg != FRAME_MSG_TIMER)
                    return;
                auto* t = reinterpret_cast<const FrameTimerMsg*>(first);
                fired.push_back(std::to_string(render) + ":" + name + std::to_string(t->key) + "@" + Fixed(t->elapsed));
                // Two settings follow the first one, so the timer fires three times in four
                // renders.
                if (c.rearm && rearms++ < 2)
                    FrameSetTimer(id, t->key, 0);
                if (c.killOnFire >= 0)
                    FrameKillTimer(id, (uint32_t)c.killOnFire);
                if (c.setOnB && id == a)
                    FrameSetTimer(b, 9, 0);
                if (fired.size() == 1)
                    for (const Set& s : c.onFirst)
                        FrameSetTimer(s.frame == 'A' ? a : b, s.key, s.seconds);
            };
        }
        for (uint32_t n = 0; n < c.zeroUpdates; ++n)
            Update(0);
        for (const Set& t : c.set)
            FrameSetTimer(t.frame == 'A' ? a : b, t.key, t.seconds);
        for (uint32_t key : c.killed)
            FrameKillTimer(a, key);
        for (int step : c.steps) {
            Step(step);
            // Counted after the step, so a message carries the index of the render it comes from;
            // size events render nothing and are not counted.
            render += step >= 0;
        }
        EXPECT_EQ(c.fired, fired);
        EXPECT_EQ(0u, FrameTimerCount(a));
        EXPECT_EQ(0u, FrameTimerCount(b));
    }
}

TEST_F(FrameMouseTest, ATimerThatDestroysItsFrameStopsOnlyThatFrame) {
    FrameId c = Make("C", 0, 0, 0, 10, 10);
    int fired = 0;
    Of(a).hook = [&](uint32_t msg, uintptr_t) {
        if (msg == FRAME_MSG_TIMER) {
            ++fired;
            FrameObjectDestroy(FrameFromId(a));
        }
    };
    Of(b).hook = [&](uint32_t msg, uintptr_t) { fired += msg == FRAME_MSG_TIMER ? 10 : 0; };
    Of(c).hook = Of(b).hook;
    FrameSetTimer(b, 1, 0);
    // The walk takes C first, then A, then B. On A, key 2 is the newer one and fires first;
    // destroying A there keeps key 1 from firing. That makes 10 + 1 + 10 = 21.
    FrameSetTimer(a, 1, 0);
    FrameSetTimer(a, 2, 0);
    FrameSetTimer(c, 1, 0);
    FrameTimerAdvance(0.02f);
    EXPECT_EQ(21, fired);  // one of A's, and both others
    EXPECT_FALSE(FrameIsValid(a));
}

using FrameInputDeathTest = FrameMouseTest;

TEST_F(FrameInputDeathTest, FatalMisuse) {
    // The threadsafe style runs the test again in a new process for each check, so a fatal exit
    // leaves this one untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FrameSetTimer(a, 1, -1), testing::ExitedWithCode(1), "seconds >= 0");
    // The messages are matched as regular expressions, which is why brackets and bars in them are
    // escaped.
    EXPECT_EXIT(FrameSetTimer(a, 1, INFINITY), testing::ExitedWithCode(1), "seconds < \\(float\\)HUGE_VAL");
    EXPECT_EXIT(FrameSetTimer(0, 1, 1), testing::ExitedWithCode(1), "frameId");
    EXPECT_EXIT(FrameSetTip(a, 0, nullptr, nullptr, 0), testing::ExitedWithCode(1), "frameProc");
    EXPECT_EXIT(FrameSetTip(a, 0, TipProc, nullptr, 8), testing::ExitedWithCode(1), "!createBytes \\|\\| createParam");
    // FRAME_CURSORS is a count, so as an index it is one past the last cursor.
    EXPECT_EXIT(FrameSetCursor(a, FRAME_CURSORS), testing::ExitedWithCode(1), "cursor < FRAME_CURSORS");
    EXPECT_EXIT(FrameRegisterKey(0, 1, 0), testing::ExitedWithCode(1), "frameId");
    uint32_t table[4];
    EXPECT_EXIT(FrameSetKeyRemapTable(4, table), testing::ExitedWithCode(1), "count == arrsize\\(s_remapTable\\)");
    EXPECT_EXIT(FrameDragStart(0, 0, 0, 0, nullptr, 0), testing::ExitedWithCode(1), "sourceFrameId");
    uint32_t index = 0, key = 0;
    EXPECT_EXIT(FrameEnumKeyMap(1, nullptr, &key), testing::ExitedWithCode(1), "enumIndex");
    EXPECT_EXIT(FrameEnumKeyMap(1, &index, nullptr), testing::ExitedWithCode(1), "osKey");
    int32_t element = 0;
    EXPECT_EXIT(FrameGetNonclientElements(a, nullptr, &element), testing::ExitedWithCode(1), "clickElement");
    EvtMouseData at = At(150, 150);
    EXPECT_EXIT(FrameMouseHitTest(&at, 0, nullptr), testing::ExitedWithCode(1), "element");
}

}  // namespace
