/*
 * Plays mouse, key and hover messages to sliders and text buttons and checks their positions,
 * notices, sizes and drawn models. Each control is a child of one owner, whose procedure records
 * the notices in a global list that the tests empty before the part they look at. Controls are
 * laid out before input is sent, because the presses are aimed at places in the finished layout.
 * Held presses advance by timer, and the tests move that clock themselves. The button tests reuse
 * the slider fixture and add a font and a text style.
 */
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

// Notifications {id, value} that reached the owner.
std::vector<std::pair<uint32_t, uint32_t>> s_inputNotices;

// Only watches: each message still goes on to FrameDefProc, and notices with an id below 6 are not
// recorded.
int32_t InputOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    // The message id is tested before n is read, because first points to a notify record only for
    // this message.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
        s_inputNotices.push_back({n->notifyId, n->notifyData});
    return FrameDefProc(hdr, first, second);
}

using Notices = std::vector<std::pair<uint32_t, uint32_t>>;

class CtlInputTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        owner = FrameCreate(0, 0, 5, InputOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {500, 500};
        FrameSetPosition(owner, &at, &size);
        s_inputNotices.clear();
    }
    // Returns a slider that is laid out and painted, so it can be pressed at once. The range goes
    // in as the creation parameter.
    FrameId Slider(int32_t min, int32_t max, uint32_t styles = 0) {
        CtlSliderRange range = {min, max};
        FrameId id = FrameCreate(owner, styles, 1, CtlSliderProc, &range, nullptr);
        Coord2f at = {10, 10}, size = {0, 0};
        FrameSetPosition(id, &at, &size);  // the measured size
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
    // x and y count from the control's own corner, so its place at 10, 10 in the owner is not
    // added. held is 1 while the button is down and 0 for the release.
    static void Mouse(FrameId id, uint32_t msg, float x, float y, uint32_t held) {
        FrameMouseMsg m = {0, 0, x, y, 1, held, 0};
        FrameMsgDispatch(FrameFromId(id), msg, (uintptr_t)&m, 0);
    }
    static Coord2f Size(FrameId id) {
        Coord2f pos, size;
        FrameGetLayout(id, &pos, &size, nullptr, nullptr);
        return size;
    }
};

// The other tests aim by these sizes. On a slider 80 wide the centre of the thumb travels 72, from
// x 4 at the minimum to x 76 at the maximum, so a position p of 10 lies at 4 + 72 * p / 10.
TEST_F(CtlInputTest, SliderMeasuresFromItsMetrics) {
    FrameId h = Slider(0, 10);
    EXPECT_EQ(Size(h).x, 80.0f);
    EXPECT_EQ(Size(h).y, 16.0f);
    FrameId v = Slider(0, 10, CTLSLIDER_STYLE_VERTICAL);
    EXPECT_EQ(Size(v).x, 8.0f);
    EXPECT_EQ(Size(v).y, 40.0f);
}

// The press at x 76 points at position 10, but the thumb does not jump there. It takes one step at
// once and the rest one by one while the button is held.
TEST_F(CtlInputTest, PressingTheTrackWalksTheThumbOnTheTestClock) {
    FrameId id = Slider(0, 10);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 76, 8, 1);
    EXPECT_EQ(CtlSliderGetPosition(id), 1) << "one step at once";
    // The press itself is notice 6, and each new position is notice 7 with its value.
    EXPECT_EQ(s_inputNotices, (Notices{{6, 0}, {7, 1}}));
    FrameTimerAdvance(0.24f);
    EXPECT_EQ(CtlSliderGetPosition(id), 1);
    FrameTimerAdvance(0.02f);
    EXPECT_EQ(CtlSliderGetPosition(id), 2) << "the next after a quarter second";
    // Each round lasts 0.11 s, split so that the step must fall in its second part and not sooner.
    for (int32_t expect = 3; expect <= 6; ++expect) {
        FrameTimerAdvance(0.09f);
        EXPECT_EQ(CtlSliderGetPosition(id), expect - 1);
        FrameTimerAdvance(0.02f);
        EXPECT_EQ(CtlSliderGetPosition(id), expect) << "then every tenth of a second";
    }
    // The pointer moves back while held: the walk turns there.
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 4 + 72 * 0.4f, 8, 1);
    // The pointer now lies at position 4 and the thumb at 6. Two of the ten rounds bring it there;
    // the others show that it does not walk past.
    for (int i = 0; i < 10; ++i)
        FrameTimerAdvance(0.11f);
    EXPECT_EQ(CtlSliderGetPosition(id), 4);
    EXPECT_EQ(FrameTimerCount(id), 0u) << "the walk ends at the target";
    s_inputNotices.clear();
    Mouse(id, FRAME_MSG_MOUSE_UP, 4 + 72 * 0.4f, 8, 0);
    // The release is notice 8 and carries the final position.
    EXPECT_EQ(s_inputNotices, (Notices{{8, 4}}));
}

// The pointer goes 0.33 of the way, which is 3.3 positions, and the slider takes 3.
TEST_F(CtlInputTest, ADragSnapsToTheNearestPosition) {
    FrameId id = Slider(0, 10);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 4, 8, 1);  // on the thumb, at its centre
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 4 + 72 * 0.33f, 8, 1);
    EXPECT_EQ(CtlSliderGetPosition(id), 3);
    // Emptied after the drag, so that the list shows what the release alone sends.
    s_inputNotices.clear();
    Mouse(id, FRAME_MSG_MOUSE_UP, 4 + 72 * 0.33f, 8, 0);
    EXPECT_EQ(s_inputNotices, (Notices{{8, 3}})) << "no further 7, and 8 carries the snapped position";
    const GrFakeModel* thumb = nullptr;
    const TArray<HGrModel>* layer = FrameContentLayer(id, 5);
    ASSERT_TRUE(layer && layer->Count() == 1);
    thumb = GrFakeModelOf((*layer)[0]);
    // Position 3 puts the thumb at 21.6, while the pointer has moved 23.76: the thumb is drawn at
    // the snapped place and not under the pointer.
    EXPECT_FLOAT_EQ(thumb->translation.x, 3 * 72 / 10.0f) << "the thumb sits on the whole position";
}

// The thumb is 16 high and centred in the frame of 40, so it starts at (40 - 16) / 2 = 12. A press
// at y 26 would miss it if hits were tested from the frame's edge, and the slider would then walk
// by single steps and not reach 5 in one move.
TEST_F(CtlInputTest, TheThumbIsHitWhereItIsDrawnInAThickerFrame) {
    FrameId id = Slider(0, 10);
    Coord2f at = {10, 10}, size = {80, 40};  // the thumb drawn from y 12 to 28
    FrameSetPosition(id, &at, &size);
    FrameLayoutRun();
    FrameContentUpdate(0);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 4, 26, 1);
    Mouse(id, FRAME_MSG_MOUSE_MOVE, 4 + 72 * 0.5f, 26, 1);
    EXPECT_EQ(CtlSliderGetPosition(id), 5) << "a press on the drawn thumb drags it";
    Mouse(id, FRAME_MSG_MOUSE_UP, 4 + 72 * 0.5f, 26, 0);
}

// The distance between these ends is 4294967295, which does not fit in a signed 32-bit integer,
// and a float cannot hold each position exactly. Setting a position must therefore keep the
// integer itself.
TEST_F(CtlInputTest, ARangeAsWideAsTheIntegersKeepsItsEnds) {
    CtlSliderRange range = {INT32_MIN, INT32_MAX};
    FrameId id = FrameCreate(owner, 0, 1, CtlSliderProc, &range, nullptr);
    Coord2f at = {10, 10}, size = {80, 16};
    FrameSetPosition(id, &at, &size);
    FrameLayoutRun();
    FrameContentUpdate(0);
    for (int32_t position : {INT32_MAX, 0, INT32_MIN}) {
        CtlSliderSetPosition(id, position);
        EXPECT_EQ(CtlSliderGetPosition(id), position);
    }
}

TEST_F(CtlInputTest, KeysStepAndPositionsOutsideTheRangeAssert) {
    FrameId id = Slider(-5, 5);
    CtlSliderSetPosition(id, 0);
    // Key 30 adds one and key 31 takes one away, so one of the first and two of the second lead
    // from 0 to -1.
    FrameKeyMsg right = {30, 0, 0}, up = {31, 0, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&right, 0);
    EXPECT_EQ(CtlSliderGetPosition(id), 1);
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&up, 0);
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&up, 0);
    EXPECT_EQ(CtlSliderGetPosition(id), -1);
    s_inputNotices.clear();
    // Setting the position that the slider already has tells the owner nothing.
    CtlSliderSetPosition(id, -1);
    EXPECT_TRUE(s_inputNotices.empty());
    // Positions outside the range are refused with an assert and not clamped, one step past either
    // end. A query without a place for its answer asserts as well. Each check dies in a child
    // process, so the slider here is unchanged.
    EXPECT_DEATH(CtlSliderSetPosition(id, 6), "value <= m_range.max");
    EXPECT_DEATH(CtlSliderSetPosition(id, -6), "value >= m_range.min");
    EXPECT_DEATH(FrameSendMsg(id, CTLSLIDER_MSG_GET_POSITION, 0, 0), "value");
}

// With equal ends there is no distance to divide into steps. The press and the release are still
// reported, but no timer starts and neither the press nor the key sends a 7.
TEST_F(CtlInputTest, ASliderOfOnePositionHasNoStepsAndNoTimer) {
    FrameId id = Slider(3, 3);
    EXPECT_EQ(CtlSliderGetPosition(id), 3);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 70, 8, 1);
    EXPECT_EQ(FrameTimerCount(id), 0u);
    FrameKeyMsg right = {30, 0, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&right, 0);
    Mouse(id, FRAME_MSG_MOUSE_UP, 70, 8, 0);
    EXPECT_EQ(CtlSliderGetPosition(id), 3);
    EXPECT_EQ(s_inputNotices, (Notices{{6, 0}, {8, 3}}));
}

class CtlTextBtnTest : public CtlInputTest {
protected:
    void SetUp() override {
        // The base setup comes first, since it makes the owner and the frame system that the font
        // is registered with.
        CtlInputTest::SetUp();
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    }
    // The text is set before the layout runs, because a size of 0, 0 takes the measured size and
    // that depends on the text.
    FrameId Button(uint32_t styles, const char16_t* text, uint32_t max = 100) {
        FrameId id = FrameCreate(owner, styles, 2, CtlTextBtnProc, nullptr, nullptr);
        CtlTextBtnSetText(id, text, max);
        Coord2f at = {10, 10}, size = {0, 0};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
    // Paints first, so that a colour changed since the last paint is in the model that is read.
    // Gives 0 when no text is drawn.
    static uint32_t DrawnColor(FrameId id) {
        FrameContentUpdate(0);
        const TArray<HGrModel>* layer = FrameContentLayer(id, FRAME_CONTENT_TEXT_LAYER);
        return layer && layer->Count() ? GrFakeModelOf((*layer)[0])->text.color : 0;
    }
};

TEST_F(CtlTextBtnTest, ActivatesOnReleaseOrOnPress) {
    struct Case {
        uint32_t styles;
        // Both lists count from before the press, so a button that acts on the press has the same
        // list twice: its release adds nothing.
        Notices afterPress, afterRelease;
    } cases[] = {
        {0, {}, {{6, 0}}},
        {CTLTEXTBTN_STYLE_ON_PRESS, {{6, 0}}, {{6, 0}}},
    };
    for (const Case& c : cases) {
        FrameId id = Button(c.styles, u"Go");
        s_inputNotices.clear();
        Mouse(id, FRAME_MSG_MOUSE_DOWN, 2, 2, 1);
        EXPECT_EQ(s_inputNotices, c.afterPress) << c.styles;
        Mouse(id, FRAME_MSG_MOUSE_UP, 2, 2, 0);
        EXPECT_EQ(s_inputNotices, c.afterRelease) << c.styles;
        // A release away from the button does nothing.
        s_inputNotices.clear();
        Mouse(id, FRAME_MSG_MOUSE_DOWN, 2, 2, 1);
        Mouse(id, FRAME_MSG_MOUSE_MOVE, 200, 2, 1);
        // Built by hand because Mouse always puts 1 in the fifth field, and this release carries 0
        // there.
        FrameMouseMsg up = {0, 0, 200, 2, 0, 0, 0};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_UP, (uintptr_t)&up, 0);
        // After a release outside, the list must still be what the press alone gave: one notice
        // for the button that acts on the press, none for the other.
        EXPECT_EQ(s_inputNotices, c.afterPress) << c.styles;
        // Keys.
        s_inputNotices.clear();
        FrameKeyMsg enter = {20, 0, 0};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&enter, 0);
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_UP, (uintptr_t)&enter, 0);
        // A key pressed and released gives one notice with either style, not one for each half.
        EXPECT_EQ(s_inputNotices, (Notices{{6, 0}})) << c.styles;
        FrameDestroy(id);
    }
}

TEST_F(CtlTextBtnTest, TextIsCutToTheMaximumAndMeasured) {
    FrameId id = Button(0, u"Longer text", 6);
    char16_t text[32];
    CtlTextBtnGetText(id, text, 32);
    EXPECT_EQ(std::u16string(text), u"Longer");
    EXPECT_EQ(CtlTextBtnGetTextLength(id), 6u);
    // Six letters at 6 each give 36, so the cut text is measured and not the longer one passed in.
    EXPECT_EQ(Size(id).x, 36.0f);
    EXPECT_EQ(Size(id).y, 12.0f);
    // The size counts the terminating zero, so a buffer of 4 holds three letters.
    CtlTextBtnGetText(id, text, 4);
    EXPECT_EQ(std::u16string(text), u"Lon");
}

TEST_F(CtlTextBtnTest, ColourFollowsTheHover) {
    FrameId id = Button(0, u"Go");
    EXPECT_EQ(DrawnColor(id), CTLTEXTBTN_DEFAULT_COLOR);
    // The state and the hover message are two separate steps, and the test does both by hand, on
    // entering and on leaving.
    FrameStateChange(FrameFromId(id), FRAME_STATE_MOUSE_OVER, 0, 0);
    s_inputNotices.clear();
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_HOVER, 1, 0);
    EXPECT_EQ(DrawnColor(id), CTLTEXTBTN_DEFAULT_HOVER_COLOR);
    EXPECT_EQ(s_inputNotices, (Notices{{7, 1}}));
    FrameStateChange(FrameFromId(id), 0, FRAME_STATE_MOUSE_OVER, 0);
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_HOVER, 0, 0);
    EXPECT_EQ(DrawnColor(id), CTLTEXTBTN_DEFAULT_COLOR);
    uint32_t red = 0xFFFF0000;
    // The colour is passed by address. It is set after the hover has ended, so the next paint
    // shows the colour for the normal state.
    CtlMsgSend75Value(id, (uintptr_t)&red);
    EXPECT_EQ(DrawnColor(id), red);
    EXPECT_EQ(CtlMsgGet71(id), red);
}

}  // namespace
