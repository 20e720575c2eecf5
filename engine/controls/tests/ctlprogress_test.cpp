/*
 * Drives progress bars with messages and checks what they draw, store and report, then checks the
 * natural order of texts. A bar sits under an owner that records its notices, with a look pushed
 * on top that records the fills and texts it asks for. These records are globals shared by the
 * tests, so the setup empties them and Draw empties the drawing ones again before each paint.
 * Values go in first, then Draw paints or Tick passes time, and the records are compared. The
 * comparison tests use no frames: one reads a table, the other the answers of a Python model.
 */
#include "engine/controls/ctlprogress.h"

#include <cmath>
#include <sstream>
#include <string>

#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlnatural.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "base/rtl/prop.h"
#include "engine/text/textapi.h"
#include "tests/support/testcommand.h"

namespace {

std::vector<std::pair<uint32_t, uint32_t>> s_barNotices;
std::vector<FrameRect> s_fills;       // part 1 requests on layer 4
std::vector<std::u16string> s_texts;  // message 77

// Records the notices with an id from 6 up and still hands each message to FrameDefProc, so the
// owner otherwise behaves as a plain frame.
int32_t BarOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The cast is made for each message, but n is read only after the message id has matched,
    // since first points to a notify record only then.
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
        s_barNotices.push_back({n->notifyId, n->notifyData});
    return FrameDefProc(hdr, first, second);
}

// A look above the bar that records what the bar asks it to draw.
int32_t BarLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == 1) {
        const auto* msg = reinterpret_cast<const FrameContentMsg*>(first);
        if (msg->kind == 1 && msg->layer == 4)
            s_fills.push_back(msg->rect);
    }
    // The text is copied into a string of its own, so the record stays valid after the message has
    // returned.
    if (hdr->frameId && hdr->msgId == CTL_PROGRESS_MSG_DRAW_TEXT)
        s_texts.push_back(reinterpret_cast<const FrameDrawTextRecord*>(first)->text);
    return FrameDefProc(hdr, first, second);
}

class CtlProgressTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    PropContext* m_property = nullptr;
    std::u16string m_coded;
    // The base teardown runs while the property context is still set, and the context is unset
    // before it is destroyed, so a destroyed one is never current.
    void TearDown() override {
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        m_coded = TextMakeCoded(1);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, BarOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {500, 500};
        FrameSetPosition(owner, &at, &size);
        // Emptied last, so that nothing sent while the owner was created or sized counts in a
        // test.
        s_barNotices.clear();
        s_fills.clear();
        s_texts.clear();
    }
    // Makes a bar whose messages pass through BarLookProc before CtlProgressProc. It is not laid
    // out or painted here; that waits for Draw.
    FrameId Bar(uint32_t styles, float width, float height) {
        FrameId id = FrameCreate(owner, styles, 1, CtlProgressProc, nullptr, nullptr);
        FramePushClass(id, BarLookProc, 0);
        Coord2f at = {0, 0}, size = {width, height};
        FrameSetPosition(id, &at, &size);
        return id;
    }
    static void Draw() {
        s_fills.clear();
        s_texts.clear();
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    // Sends one frame's time to the frames, which is what moves a bar that has a rate.
    static void Tick(float seconds) {
        FrameUpdateMsg msg = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
};

// The fill is the share current / maximum of the bar's long side: 30 of 120 on a width of 200 ends
// at 50. It stops at the full width when the value is above the maximum, while the text still says
// 7 / 4. A maximum of 0 gives no fill and 0%.
TEST_F(CtlProgressTest, FillAndTextFollowTheValues) {
    float textHeight = 0;
    {
        FrameId probe = Bar(0, 10, 10);
        // The cases need heights just at and just below what the text requires, so the height is
        // asked from a real bar instead of being written as a number.
        textHeight = FrameGetTextHeight(probe);
        FrameDestroy(probe);
    }
    ASSERT_GT(textHeight, 0);
    struct Case {
        uint32_t styles;
        uint32_t current, maximum;
        float width, height;
        float fillTo;  // x1 (or y1 when vertical) of the fill; -1 none
        const char16_t* text;
    } cases[] = {
        {CTL_PROGRESS_STYLE_PERCENT, 30, 120, 200, textHeight, 50, u"25%"},
        {CTL_PROGRESS_STYLE_PERCENT, 0, 0, 200, textHeight, -1, u"0%"},
        {CTL_PROGRESS_STYLE_VALUES, 0, 0, 200, textHeight, -1, u"0 / 0"},
        // 3e9 x 100 does not fit in 32 bits.
        {CTL_PROGRESS_STYLE_PERCENT, 3000000000u, 4000000000u, 200, textHeight, 150, u"75%"},
        {CTL_PROGRESS_STYLE_VALUES, 7, 4, 200, textHeight, 200, u"7 / 4"},
        // Too low for the text.
        {CTL_PROGRESS_STYLE_VALUES, 1, 4, 200, 0.85f * textHeight - 0.01f, 50, nullptr},
        // Vertical: fills from the bottom, no text.
        {CTL_PROGRESS_STYLE_VALUES, 1, 4, 20, 400, 100, nullptr},
    };
    for (const Case& c : cases) {
        FrameId bar = Bar(c.styles, c.width, c.height);
        CtlMsgSend74Value(bar, c.maximum);
        CtlMsgSend72Value(bar, c.current);
        Draw();
        std::ostringstream what;
        what << c.styles << " " << c.current << "/" << c.maximum;
        if (c.fillTo < 0) {
            EXPECT_TRUE(s_fills.empty()) << what.str();
        } else {
            ASSERT_EQ(s_fills.size(), 1u) << what.str();
            // No style says that a bar is vertical; its shape decides. The 20 by 400 case fills a
            // quarter of its height, so y1 is 100.
            bool vertical = c.height > c.width;
            EXPECT_FLOAT_EQ(vertical ? s_fills[0].y1 : s_fills[0].x1, c.fillTo) << what.str();
            // Across its direction the fill must cover the whole bar.
            EXPECT_EQ(vertical ? s_fills[0].x1 : s_fills[0].y1, vertical ? c.width : c.height);
        }
        if (c.text) {
            ASSERT_EQ(s_texts.size(), 1u) << what.str();
            EXPECT_EQ(s_texts[0], c.text) << what.str();
        } else {
            EXPECT_TRUE(s_texts.empty()) << what.str();
        }
        // Both values come back as they were sent, even 7 with a maximum of 4: only the drawing is
        // limited.
        EXPECT_EQ(CtlMsgGet70(bar), c.current);
        EXPECT_EQ(CtlProgressGetMax(bar), c.maximum);
        FrameDestroy(bar);
    }
}

// The share is stored as a value: 50 percent of 4000000000 is 2000000000. At 200 percent the
// result, 8000000000, is above the largest 32-bit number, 4294967295, and that number is stored.
TEST_F(CtlProgressTest, PercentSetsAShareOfTheMaximum) {
    FrameId bar = Bar(0, 100, 10);
    CtlMsgSend74Value(bar, 4000000000u);
    CtlMsgSend75Value(bar, 50);
    EXPECT_EQ(CtlMsgGet70(bar), 2000000000u);
    // Beyond the maximum and beyond 32 bits: held at the top, not wrapped.
    CtlMsgSend75Value(bar, 200);
    EXPECT_EQ(CtlMsgGet70(bar), 0xFFFFFFFFu);
    CtlMsgSend75Value(bar, 100);
    EXPECT_EQ(CtlMsgGet70(bar), 4000000000u);
}

// At a rate of 10 each tick adds 0.625, so the value is 0 after one tick and 1 after two. The
// whole way of 100 takes 160 ticks; the other 240 show that the bar stays at its end and does not
// report it again. No maximum is sent, so the end of 100 rests on the one a new bar has.
TEST_F(CtlProgressTest, AnimationStepsWholeAndEndsOnce) {
    struct Case {
        uint32_t from;
        float rate;
        uint32_t end;
    } cases[] = {{0, 10, 100}, {100, -10, 0}, {95, 1e9f, 100}};
    for (const Case& c : cases) {
        s_barNotices.clear();
        FrameId bar = Bar(0, 100, 10);
        CtlMsgSend72Value(bar, c.from);
        CtlProgressSetRate(bar, c.rate);
        uint32_t last = c.from;
        for (int frame = 0; frame < 400; ++frame) {
            Tick(0.0625f);  // exact in binary: 16 frames a second
            uint32_t now = (uint32_t)CtlMsgGet70(bar);
            // The rate of 1e9 passes the end within its first tick and has no steps to check. At
            // the end the count of steps would go on growing, so that is left out too.
            if (std::fabs(c.rate) == 10 && now != c.end) {
                // Whole steps at the rate: 10 a second, from the start.
                uint32_t done = (uint32_t)((frame + 1) * 0.0625 * 10 + 1e-6);
                // After the eighth tick, for example, 5 steps are done: 5 when rising from 0, 95
                // when falling from 100.
                EXPECT_EQ(now, c.rate > 0 ? c.from + done : c.from - done) << frame;
            }
            EXPECT_TRUE(c.rate > 0 ? now >= last : now <= last);
            last = now;
        }
        EXPECT_EQ(last, c.end);
        // One notice in all, with id 6 and the final value. The steps on the way are not reported.
        EXPECT_EQ(s_barNotices, (std::vector<std::pair<uint32_t, uint32_t>>{{6, c.end}})) << c.rate;
        FrameDestroy(bar);
    }
}

TEST_F(CtlProgressTest, CallersTextReplacesNothingWithAutoTextStyles) {
    FrameId bar = Bar(0, 200, 40);
    CtlMsgSend76Value(bar, (uintptr_t)m_coded.c_str());
    FrameTextTagMsg decoded = {0, u"plain"};
    // The decoded text is delivered by hand, as the message that carries it, and the next paint
    // must show it in place of the coded one.
    FrameMsgDispatch(FrameFromId(bar), FRAME_MSG_TEXT_TAG, (uintptr_t)&decoded, 0);
    Draw();
    EXPECT_EQ(s_texts, (std::vector<std::u16string>{u"plain"}));
    CtlMsgSend76Value(bar, 0);
    Draw();
    EXPECT_TRUE(s_texts.empty());
    FrameId styled = Bar(CTL_PROGRESS_STYLE_PERCENT, 200, 40);
    // A bar that writes its own percent text refuses a caller's text with an assert. The death
    // check runs in a child process, so this process goes on.
    EXPECT_DEATH(CtlMsgSend76Value(styled, (uintptr_t)m_coded.c_str()), "CTL_PROGRESS_AUTO_TEXT_STYLE_MASK");
}

// The texts around the numbers weigh more than the numbers: a2c comes after a10b because c follows
// b, while a2b comes before a10b because only the numbers differ. Of several numbers the first
// that differs decides, and leading zeros do not count. The last pair has 20 and 21 digits, too
// many for a 64-bit integer, so the order must not depend on converting them.
TEST(CtlNaturalCompare, Cases) {
    struct Case {
        const char16_t *a, *b;
        int expect;
    } cases[] = {
        {u"Slot 2", u"Slot 10", -1},   {u"a2c", u"a10b", 1},     {u"a2b", u"a10b", -1}, {u"x007", u"x7", 0},
        {u"x7y3", u"x7y03", 0},        {u"", u"", 0},            {u"a", u"", 1},        {u"9", u"a", -1},
        {u"1a", u"2a", -1},            {u"a1b2", u"a2b1", -1},   {u"\uffee", u"a", 1},
        {u"n99999999999999999999", u"n100000000000000000000", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtlNaturalCompare(c.a, c.b), c.expect) << std::string(c.a, c.a + 0);
        // Swapping the texts must turn the sign, and equal texts must stay equal.
        EXPECT_EQ(CtlNaturalCompare(c.b, c.a), -c.expect);
    }
}

// Turns a field such as 61,32 into the text a2, one UTF-16 unit for each hexadecimal number. An
// empty text is written as "-", because reading words from a stream cannot yield an empty one.
std::u16string FromHex(const std::string& field) {
    std::u16string s;
    if (field == "-")
        return s;
    std::istringstream in(field);
    std::string unit;
    while (std::getline(in, unit, ','))
        s.push_back((char16_t)std::stoul(unit, nullptr, 16));
    return s;
}

TEST(CtlNaturalCompare, EqualsAnIndependentModelOnRandomTexts) {
    std::string output;
    ASSERT_TRUE(TestCommandOutput(std::string(TQ_PYTHON) + " " + TQ_NATURAL_MODEL + " 11 4000", &output));
    std::istringstream in(output);
    std::string a, b;
    int expect, count = 0;
    while (in >> a >> b >> expect) {
        EXPECT_EQ(CtlNaturalCompare(FromHex(a).c_str(), FromHex(b).c_str()), expect) << a << " " << b;
        ++count;
    }
    // The loop ends quietly at the first line it cannot read, so the count is what catches output
    // that is cut short or malformed.
    EXPECT_EQ(count, 4000);
}

}  // namespace
