/*
 * Drives the skill progress control through its messages and checks its bar, glows, icon, parent
 * notifications and layout. The fixture installs the property context, a font, a text style and
 * stub skill services before a test creates its frame. Time is simulated: a test sends a message,
 * advances in steps of 0.05 s, then reads the state of the control's child frames. Stub callbacks
 * and the listening parent write to file-level variables, which have to be reset before a test
 * relies on them.
 */
#include "ui/game/controls/gmctlskprogress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskimage.h"

namespace gmctlskprogress_test {
namespace {

// SKILL is the one id the stats stub knows; any other id makes the lookup return false, which is
// how the tests get an unknown skill.
constexpr uint32_t SKILL = 30, NAME_TEXT = 4030;
// Holds the last id passed to the tip service. The stub has no instance to write to, so SetUp
// resets this to keep one test's tip out of the next.
uint32_t s_tipSkill = 0;

// Fills in just the two services these tests need; the rest keep the zero value from the
// initializer.
GmCtlSkillServices MakeServices() {
    GmCtlSkillServices s = {};
    s.stats = [](uint32_t skill, GmCtlSkillStats* out) {
        if (skill != SKILL)
            return false;
        *out = {};
        out->nameText = NAME_TEXT;
        return true;
    };
    s.setSkillTip = [](FrameId, uint32_t skill) { s_tipSkill = skill; };
    return s;
}
// Handed to the skill controls by address, so it has static storage and outlives every frame a
// test creates.
const GmCtlSkillServices s_services = MakeServices();

class SkProgressTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    // The base fixture comes first, then the context, font and style that a created control may
    // draw on. No frame is created here; each test makes its own once all of this is in place.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        s_tipSkill = 0;
        GmCtlSkillSetServices(&s_services);
    }
    // Undoes SetUp after the base fixture has finished. The context is unset before it is
    // destroyed, so the current context never points at freed memory.
    void TearDown() override {
        FrameScriptTest::TearDown();
        GmCtlSkillSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Creates the control with no parent and no create parameter; styles is the one thing that
    // varies, as for the variant without an icon.
    static FrameId Progress(uint32_t styles = 0) {
        return FrameCreate(0, styles, 7, GmCtlSkProgressProc, nullptr, nullptr);
    }
    // One frame of dt seconds as the driver runs it: the update broadcast,
    // timers, fades.
    static void Step(float dt) {
        // One frame passes the same dt to the update broadcast, the timers and the content fades,
        // so all three clocks stay in step.
        FrameUpdateMsg msg = {dt, dt};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
        FrameTimerAdvance(dt);
        FrameContentUpdate(dt);
    }
    static void Run(float seconds) {
        // Rounds to the nearest whole step. Division in floats can land just below an integer, and
        // truncating would then lose a step: 0.65 s has to give 13 steps, not 12.
        const int steps = (int)std::lround(seconds / 0.05f);
        for (int i = 0; i < steps; ++i)
            Step(0.05f);
    }
    static uintptr_t BarValue(FrameId p, uint32_t msg) {
        // Starts as all ones, so a message the bar does not answer cannot pass for a value of 0.
        uintptr_t value = ~(uintptr_t)0;
        FrameSendMsg(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_BAR), msg, 0, (uintptr_t)&value);
        return value;
    }
    static void Rect(FrameId f, Coord2f* at, Coord2f* size) { FrameGetLayout(f, at, size, nullptr, nullptr); }
};

// The bar counts in thousandths of a second: 2.5 s gives a maximum of 2500.
TEST_F(SkProgressTest, TheBarFillsInTheGivenTimeAndEndsFull) {
    const FrameId p = Progress();
    const float seconds = 2.5f;
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_START, (uintptr_t)&seconds, 0);
    EXPECT_EQ(BarValue(p, CTL_PROGRESS_MSG_GET_MAX), 2500u);
    EXPECT_EQ(BarValue(p, CTL_PROGRESS_MSG_GET_CURRENT), 0u);
    Run(1.0f);
    // Twenty steps of 50 units should give about 1000; the tolerance of 60 allows for a little
    // more than one step either way.
    EXPECT_NEAR((double)BarValue(p, CTL_PROGRESS_MSG_GET_CURRENT), 1000, 60);
    // Brings the total to 2.6 s, past the 2.5 s asked for, so the exact 2500 below also shows that
    // the bar stops at its maximum.
    Run(1.6f);
    EXPECT_EQ(BarValue(p, CTL_PROGRESS_MSG_GET_CURRENT), 2500u);
    // Ended early: the end glow and a full bar in its ending look.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_START, (uintptr_t)&seconds, 0);
    // Ending early replaces the time scale with a maximum and a current value of 1, so the bar
    // reads as full whatever time was left.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_END_FULL, 0, 0);
    EXPECT_TRUE(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END));
    EXPECT_EQ(BarValue(p, CTL_PROGRESS_MSG_GET_MAX), 1u);
    EXPECT_EQ(BarValue(p, CTL_PROGRESS_MSG_GET_CURRENT), 1u);
    UiCtlProgressActionState state = {};
    ASSERT_TRUE(UiCtlProgressGetActionState(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_BAR), &state));
    EXPECT_EQ(state.skin, GM_CTL_SKILL_PROGRESS_BAR_ENDING);
    // A time from the wire that is no number fills at once.
    const float nan = std::nanf("");
    // With a time that is not a number the maximum becomes 0, where the valid 2.5 s gave 2500.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_START, (uintptr_t)&nan, 0);
    EXPECT_EQ(BarValue(p, CTL_PROGRESS_MSG_GET_MAX), 0u);
    FrameDestroy(p);
}

// The done glow is full after 0.2 s and gone 0.9 s after it began; the
// afterglow peaks at 0.7 after 1.3 s and fades for 2.5 s.
TEST_F(SkProgressTest, TheGlowsFadeInAndOutAndGo) {
    const FrameId p = Progress();
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_DONE, 0, 0);
    const FrameId done = FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_DONE);
    const FrameId after = FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_AFTER);
    ASSERT_TRUE(done && after);
    EXPECT_EQ(FrameGetMouseFlags(done), 0u);
    EXPECT_NEAR(FrameGetOpacity(done), 0, 1e-4);
    Run(0.15f);
    // Three steps into a rise of 0.2 s: 0.15 / 0.2 = 0.75.
    EXPECT_NEAR(FrameGetOpacity(done), 0.75f, 1e-3) << "rising";
    Run(0.05f);
    // At 0.2 s the glow is already one step into its 0.7 s fall, so about 0.929 is expected and
    // not 1.
    EXPECT_NEAR(FrameGetOpacity(done), 1.0f - 0.05f / 0.7f, 1e-3) << "falling from full";
    Run(0.65f);
    EXPECT_TRUE(FrameIsValid(done)) << "still fading at 0.85 s";
    Run(0.1f);
    EXPECT_FALSE(FrameIsValid(done)) << "gone by 0.95 s";
    Run(0.3f);  // 1.25 s
    ASSERT_TRUE(FrameIsValid(after));
    // The afterglow rises towards 0.7, not 1: 0.7 * 1.25 / 1.3 is about 0.673.
    EXPECT_NEAR(FrameGetOpacity(after), 0.7f * 1.25f / 1.3f, 1e-3) << "rising";
    Run(0.1f);  // 1.35 s
    EXPECT_LT(FrameGetOpacity(after), 0.7f) << "falling";
    // Lower bound for a fall that is at most 0.1 s old: 0.7 * (1 - 0.04) = 0.672, less the
    // tolerance. Together with the check above it pins the opacity between 0.671 and 0.7.
    EXPECT_GT(FrameGetOpacity(after), 0.7f * (1 - 0.1f / 2.5f) - 1e-3);
    // The afterglow lasts 1.3 + 2.5 = 3.8 s, so the two validity checks at 3.7 s and 4 s stand on
    // either side of its end.
    Run(2.35f);  // 3.7 s
    EXPECT_TRUE(FrameIsValid(after));
    Run(0.3f);
    EXPECT_FALSE(FrameIsValid(after)) << "gone by 4 s";
    // A glow that goes with its control leaves no timer running.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_END, 0, 0);
    const FrameId end = FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END);
    ASSERT_TRUE(end);
    EXPECT_EQ(FrameTimerCount(end), 1u);
    FrameDestroy(p);
    EXPECT_FALSE(FrameIsValid(end));
    // Time goes on for 40 steps after the destroy, so a timer still aimed at the dead frame would
    // get its chance to fire here.
    Run(2.0f);
    // Without an icon there are no glows.
    const FrameId bare = Progress(GM_CTL_SKILL_PROGRESS_STYLE_NO_ICON);
    FrameSendMsg(bare, GM_CTL_SKILL_PROGRESS_MSG_DONE, 0, 0);
    EXPECT_FALSE(FrameGetChild(bare, GM_CTL_SKILL_PROGRESS_CHILD_ICON));
    EXPECT_FALSE(FrameGetChild(bare, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_DONE));
    FrameDestroy(bare);
}

TEST_F(SkProgressTest, TheSkillShowsOnTheIconWithItsTip) {
    const FrameId p = Progress();
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL, SKILL, 0);
    uint32_t skill = 0;
    // The skill is written through the first message parameter, while the bar's getters in
    // BarValue take their output pointer in the second.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_GET_SKILL, (uintptr_t)&skill, 0);
    EXPECT_EQ(skill, SKILL);
    EXPECT_EQ(s_tipSkill, SKILL);
    // An id the table does not hold shows no tip.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL, 999, 0);
    // The tip was 30 before this message, so reading 0 shows that the control cleared the old tip
    // and did not just leave it alone.
    EXPECT_EQ(s_tipSkill, 0u);
    // Nor past every table: the icon shows no skill rather than stopping
    // the program.
    FrameSendMsg(p, GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL, 0x7FFFFFFF, 0);
    EXPECT_EQ(s_tipSkill, 0u);
    FrameDestroy(p);
}

// The parent hears of a press on the icon as 7 and of the bar's end as 6.
std::vector<std::pair<uint32_t, uint32_t>> s_heard;  // {notification, data}
// Records the parent notifications in the order they arrive and passes every message on to the
// default procedure, so the frame otherwise behaves as a plain one.
int32_t Listener(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        s_heard.push_back({rec->notifyId, rec->notifyData});
    }
    return FrameDefProc(hdr, first, second);
}

TEST_F(SkProgressTest, ThePressOnTheIconAndTheBarsEndReachTheParent) {
    s_heard.clear();
    const FrameId parent = FrameCreate(0, 0, 8, Listener, nullptr, nullptr);
    const FrameId p = FrameCreate(parent, 0, 1, GmCtlSkProgressProc, nullptr, nullptr);
    s_heard.clear();  // its creation
    // The frame system's own press notification.
    FrameMsgNotify(FrameFromId(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_ICON)), FRAME_NOTIFY_MOUSE_DOWN, 9, 0);
    FrameNotify(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_BAR), 6, 4, 0);
    // The icon sends the same number the bar used. It must not be passed on, since the parent
    // would take it for the end of the bar; the expected list therefore has two entries, not
    // three.
    FrameNotify(FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_ICON), 6, 3, 0);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{7, 9}, {6, 4}};
    EXPECT_EQ(s_heard, want);
    FrameDestroy(parent);
}

TEST_F(SkProgressTest, AGlowWithoutArtIsFatal) {
    // The leading 0 is the missing art file. The glow has to stop at creation, so the death check
    // wraps FrameCreate itself.
    const GmCtlSkGlowCreate none = {0, 16, 16, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f};
    EXPECT_DEATH(FrameCreate(0, 0, 9, GmCtlSkGlowProc, const_cast<GmCtlSkGlowCreate*>(&none), nullptr),
                 "createParam.artFile");
}

TEST_F(SkProgressTest, TheBarSitsBesideOrUnderTheIconByShapeAndScreenHalf) {
    Coord2f screen = {};
    FrameGetScreenSize(&screen);
    // The upper cases start at screen.y - 100 and the lower ones at 10. Above 200 units of height
    // the first is past the middle and the second, at most 60 tall, ends below it.
    ASSERT_GT(screen.y, 200);
    const FrameId p = Progress();
    const FrameId icon = FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_ICON);
    const FrameId bar = FrameGetChild(p, GM_CTL_SKILL_PROGRESS_CHILD_BAR);
    Coord2f preferred = {};
    const Coord2f unbounded = {0, 0};
    FrameMeasure(&preferred, bar, &unbounded);
    // The bar's own preferred height, which the expected rectangles are built from, so the cases
    // do not depend on the font or art.
    const float b = preferred.y;
    ASSERT_GT(b, 0);
    struct Case {
        const char* name;
        Coord2f at, size;
        bool above;
        Coord2f iconAt, iconSize, barAt, barSize;
    };
    // A 40 x 60 control has a 40 x 40 icon at its top, y 20 to 60; the bar goes under it at 20 - b
    // in the upper half and over it at 60 in the lower. A 100 x 40 control has the icon at the
    // left and the bar in the other 60 units, at most 40 high and centred: a b of 16 would give y
    // = 12. There the screen half changes just the side of the tip.
    const Case cases[] = {
        {"narrow, upper half", {10, screen.y - 100}, {40, 60}, false, {0, 20}, {40, 40}, {0, 20 - b}, {40, b}},
        {"narrow, lower half", {10, 10}, {40, 60}, true, {0, 20}, {40, 40}, {0, 60}, {40, b}},
        {"wide, upper half", {10, screen.y - 100}, {100, 40}, false, {0, 0}, {40, 40},
         {40, (40 - std::min(b, 40.0f)) * 0.5f}, {60, std::min(b, 40.0f)}},
        {"wide, lower half", {10, 10}, {100, 40}, true, {0, 0}, {40, 40}, {40, (40 - std::min(b, 40.0f)) * 0.5f},
         {60, std::min(b, 40.0f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSetPosition(p, &c.at, &c.size);
        FrameLayoutRun();
        FrameLayoutRun();
        EXPECT_EQ(GmCtlSkProgressTipAbove(p), c.above);
        Coord2f at = {}, size = {};
        Rect(icon, &at, &size);
        EXPECT_FLOAT_EQ(at.x, c.iconAt.x);
        EXPECT_FLOAT_EQ(at.y, c.iconAt.y);
        EXPECT_FLOAT_EQ(size.x, c.iconSize.x);
        EXPECT_FLOAT_EQ(size.y, c.iconSize.y);
        Rect(bar, &at, &size);
        EXPECT_FLOAT_EQ(at.x, c.barAt.x);
        EXPECT_FLOAT_EQ(at.y, c.barAt.y);
        EXPECT_FLOAT_EQ(size.x, c.barSize.x);
        EXPECT_FLOAT_EQ(size.y, c.barSize.y);
    }
    FrameDestroy(p);
}

}  // namespace
}  // namespace gmctlskprogress_test
