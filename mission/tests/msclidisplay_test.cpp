// The mission clock, the progress bars and the feat sets, on the test clock.
#include <cmath>

#include "base/rtl/time.h"
#include "mission/tests/mstest.h"
#include "tests/support/testlogsink.h"

namespace {

// Turns the six display messages into text lines, so that a test can compare the order and content
// of the broadcasts in one vector. Take hands over the lines and empties the list, so a check sees
// just what came since the last Take.
class MissionDisplayTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        // The recorder of the base class goes first; the assignment alone would build the new one
        // while the old one still existed.
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            MISSION_UI_CLOCK_REMOVED, MISSION_UI_CLOCK_CHANGED, MISSION_UI_PROGRESS_ADDED,
            MISSION_UI_PROGRESS_REMOVED, MISSION_UI_PROGRESS_CHANGED, MISSION_UI_FEATS});
        // Texts are valid during the broadcast only: each message as one line.
        m_ui->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
            // A line starts with the low 12 bits of the message in decimal. In the tests below 145
            // is a removed clock, 146 a changed clock, 172, 173 and 174 a bar added, removed and
            // changed, and 132 a feat set.
            std::string line = std::to_string(msg & 0xFFF);
            if (msg == MISSION_UI_CLOCK_CHANGED) {
                // The clock message holds pointer-sized words, the third being the address of the
                // text, while the feat message below holds 32-bit words. Reading one with the
                // other's type would give wrong numbers on a 64-bit build.
                const uintptr_t* words = (const uintptr_t*)first;
                line += " " + std::to_string(words[0]) + " " + std::to_string(words[1]) + " ";
                for (const char16_t* t = (const char16_t*)words[2]; *t; ++t)
                    line += (char)*t;
            } else if (msg == MISSION_UI_FEATS) {
                const uint32_t* words = (const uint32_t*)first;
                line += " " + std::to_string(words[0]) + " " + std::to_string(words[1]);
            } else if (msg != MISSION_UI_CLOCK_REMOVED) {
                line += " " + std::to_string(*(const uint32_t*)first);
            }
            m_lines.push_back(line);
        });
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }
    static uint32_t ClockTime(uint32_t* shown) {
        uint32_t result = 0;
        In([&] { result = MissionCliGetClockTime(shown); });
        return result;
    }
    static Rec Start(uint32_t flags, uint32_t elapsed, uint32_t duration, const std::u16string& text = u"Hold") {
        Rec rec(383);
        rec.Str(text, 122).U32(flags).U32(elapsed).U32(duration);
        return rec;
    }
    // The fixed fields are checked later: the empty second text reads back as a null tooltip, 0xFF
    // as style -1, and the last two values as display1 and display2.
    static Rec Bar(uint32_t id, float rate, float value, const std::u16string& text = u"Gate") {
        Rec rec(415);
        rec.U32(id).Str(text, 122).Str(u"", 122).U32(0xFF).F32(rate).F32(value).U32(1).U32(2);
        return rec;
    }
    static MissionProgressInfo Info(uint32_t id, uint32_t* held) {
        MissionProgressInfo info;
        In([&] { *held = MissionCliGetProgressBar(id, &info); });
        return info;
    }
    std::vector<std::string> m_lines;
};

TEST_F(MissionDisplayTest, ClockShowsElapsedOrRemainingTimeNeverBelowZero) {
    // Starts at 99 so that the 0 below must have been written, even though there is no clock yet.
    uint32_t shown = 99;
    EXPECT_EQ(ClockTime(&shown), 0u);
    EXPECT_EQ(shown, 0u);
    struct Case {
        uint32_t elapsed, duration, step, expected;
    };
    // 0xFFFFFFF0 is -16 as a signed number. In the fourth case 3000 + 9000 = 12000 elapsed lies
    // past the duration of 10000, so 0 is shown.
    const Case cases[] = {
        {500, 0, 1000, 1500},       // counts up
        {0, 10000, 4000, 6000},     // counts down
        {0, 10000, 10000, 0},       // at its end
        {3000, 10000, 9000, 0},     // past its end: 0, not negative
        {0xFFFFFFF0u, 0, 0, 0},           // elapsed below zero: 0, not 49 days
        {0xFFFFFFF0u, 10000, 0, 10000},   // nor a countdown at its end
    };
    for (const Case& c : cases) {
        // A new start replaces the clock of the case before, so the cases need no removal between
        // them.
        Deliver(Start(0, c.elapsed, c.duration));
        Step(c.step);
        EXPECT_EQ(ClockTime(&shown), 1u);
        EXPECT_EQ(shown, c.expected) << c.elapsed << " " << c.duration;
    }
}

TEST_F(MissionDisplayTest, ClockCorrectionsNeverMoveItForward) {
    // Without a clock, a correction, a stop, a new text and a removal broadcast nothing.
    Deliver(Rec(382).U32(5));
    Deliver(Rec(384).U32(5));
    Deliver(Rec(385).Str(u"X", 122).U32(1));
    Deliver(Rec(381));
    EXPECT_TRUE(Take().empty());

    // The second number of the line goes with flag 0x2: it is 1 here and 0 for the clock started
    // with flags 0 at the end of this test.
    Deliver(Start(0x2, 1000, 0, u"Hold"));
    EXPECT_EQ(Take(), (std::vector<std::string>{"146 0 1 Hold"}));
    // 1000 elapsed at the start and 1000 on the clock make 2000 shown, the value that the
    // corrections are measured against.
    Step(1000);
    // More elapsed than shown: ignored; less: applied.
    Deliver(Rec(382).U32(2500));
    EXPECT_TRUE(Take().empty());
    uint32_t shown = 0;
    ClockTime(&shown);
    EXPECT_EQ(shown, 2000u);
    Deliver(Rec(382).U32(1200));
    EXPECT_EQ(Take(), (std::vector<std::string>{"146 0 1 Hold"}));
    ClockTime(&shown);
    EXPECT_EQ(shown, 1200u);

    // Stopped: the value stands; the same value again sends nothing.
    Deliver(Rec(384).U32(700));
    Step(5000);
    ClockTime(&shown);
    EXPECT_EQ(shown, 700u);
    Deliver(Rec(382).U32(700));
    // Covers the stop as well: neither the stop at 700 nor the equal correction was broadcast.
    EXPECT_TRUE(Take().empty());
    Deliver(Rec(382).U32(650));
    ClockTime(&shown);
    EXPECT_EQ(shown, 650u);
    Deliver(Rec(385).Str(u"Run", 122).U32(1));
    EXPECT_EQ(Take(), (std::vector<std::string>{"146 0 1 Hold", "146 1 1 Run"}));

    // A new clock replaces the old one; removal is reported once.
    Deliver(Start(0, 0, 0, u"Next"));
    Deliver(Rec(381));
    Deliver(Rec(381));
    // Starting a clock over a running one reports the removal first and then the new clock. The
    // second removal finds no clock and adds no line.
    EXPECT_EQ(Take(), (std::vector<std::string>{"145", "146 0 0 Next", "145"}));
    EXPECT_EQ(ClockTime(&shown), 0u);
}

TEST_F(MissionDisplayTest, ClockCorrectionsAcrossTheWrapAndBelowZero) {
    uint32_t now = 0;
    // The current time is read so that the next step lands on an exact clock value, whatever the
    // time was before; the unsigned difference holds for any start.
    In([&] { now = TimeGet(); });
    // Zero at 50 ms before the wrap, read 50 ms after it.
    Step(0xFFFFFFCEu - now);
    Deliver(Start(0, 0, 0));
    // Moves the clock from 0xFFFFFFCE to 50, and the unsigned difference of the two is still 100.
    Step(100);
    uint32_t shown = 0;
    ClockTime(&shown);
    EXPECT_EQ(shown, 100u);
    Take();
    // The new zero lies past the wrap: later, so applied.
    Deliver(Rec(382).U32(40));
    // At clock value 50 the new zero is 50 - 40 = 10. As a plain unsigned number it is below the
    // old zero of 0xFFFFFFCE, so a direct comparison would wrongly take it for earlier.
    ClockTime(&shown);
    EXPECT_EQ(shown, 40u);
    // This one lies before the wrap: earlier, so ignored.
    Deliver(Rec(382).U32(60));
    // Here the zero would be 50 - 60, which wraps to 0xFFFFFFF6: a larger number than 10, yet an
    // earlier time.
    ClockTime(&shown);
    EXPECT_EQ(shown, 40u);
    // The list was emptied after the start, so the one line belongs to the applied correction and
    // the ignored one sent nothing.
    EXPECT_EQ(Take().size(), 1u);

    // Elapsed values below zero count as zero: the clock neither wraps to
    // an enormous time nor sticks at zero for weeks.
    struct Case {
        uint32_t duration, correction, expected, later;
    };
    // Both corrections are negative as signed numbers, -1 and -2147483647. The clock starts at 500
    // elapsed, so a correction that was ignored would show 500 or 9500 instead of the expected 0
    // or 10000.
    const Case cases[] = {
        {0, 0xFFFFFFFFu, 0, 1000},
        {0, 0x80000001u, 0, 1000},
        {10000, 0xFFFFFFFFu, 10000, 9000},
        {10000, 0x80000001u, 10000, 9000},
    };
    for (const Case& c : cases) {
        Deliver(Start(0, 500, c.duration));
        Deliver(Rec(382).U32(c.correction));
        ClockTime(&shown);
        EXPECT_EQ(shown, c.expected) << c.duration << " " << c.correction;
        Step(1000);
        ClockTime(&shown);
        EXPECT_EQ(shown, c.later) << c.duration << " " << c.correction;
    }
    // A stopped clock at a value below zero shows zero elapsed.
    Deliver(Start(0, 0, 10000));
    Deliver(Rec(384).U32(0xFFFFFFF0u));
    ClockTime(&shown);
    EXPECT_EQ(shown, 10000u);
}

TEST_F(MissionDisplayTest, ProgressBarsOutsideTheProtocolAreDropped) {
    Deliver(Bar(3, 0.5f, 0));
    // 31 is the highest id accepted here; 32 is refused below.
    Deliver(Bar(31, 0, 0.25f, u""));
    EXPECT_EQ(Take(), (std::vector<std::string>{"172 3", "172 31"}));
    struct Case {
        const char* what;
        Rec rec;
    };
    const Case dropped[] = {
        {"create 32", Bar(32, 0, 0)},
        {"create 255", Bar(255, 0, 0)},
        {"second create", Bar(3, 1, 1, u"Again")},
        {"values of a missing bar", Rec(417).U32(4).U32(0).F32(1).F32(1).U32(0).U32(0)},
        {"texts of a missing bar", Rec(418).U32(4).Str(u"T", 122).Str(u"", 122)},
        {"remove a missing bar", Rec(416).U32(4)},
        {"remove 40", Rec(416).U32(40)},
    };
    for (const Case& c : dropped) {
        // Emptied for each case, so that the count of 1 below belongs to this record alone.
        LogCaptureAllClear();
        Deliver(c.rec);
        EXPECT_TRUE(Take().empty()) << c.what;
        EXPECT_EQ(LoggedContaining("dropped"), 1) << c.what;
    }
    uint32_t held = 0;
    // Bar 3 must still be as first created: the refused second create carried the text "Again" and
    // other values.
    MissionProgressInfo info = Info(3, &held);
    ASSERT_EQ(held, 1u);
    EXPECT_EQ(info.style, -1);
    EXPECT_EQ(info.display1, 1u);
    EXPECT_EQ(info.display2, 2u);
    EXPECT_EQ(info.tooltip, nullptr);
    EXPECT_EQ(std::u16string(info.codedContentText), u"Gate");
    // An empty text reads back as null, not as an empty string.
    EXPECT_EQ(Info(31, &held).codedContentText, nullptr);

    // Ticks advance every bar by its rate and clamp to [0, 1].
    In([] { MissionCliProgressTick(1); });
    // The step is the rate times the tick: 0.5 * 1 gives 0.5, and the next tick adds 0.5 * 3 and
    // is held at 1. Bar 31 has rate 0 and stays at 0.25.
    EXPECT_FLOAT_EQ(Info(3, &held).value, 0.5f);
    In([] { MissionCliProgressTick(3); });
    EXPECT_FLOAT_EQ(Info(3, &held).value, 1.0f);
    EXPECT_FLOAT_EQ(Info(31, &held).value, 0.25f);
    Deliver(Rec(417).U32(31).U32(1).F32(-1).F32(0.5f).U32(7).U32(8));
    // From 0.5 the step of -1 * 2 would lead to -1.5, so the bar is held at 0.
    In([] { MissionCliProgressTick(2); });
    EXPECT_FLOAT_EQ(Info(31, &held).value, 0.0f);
    // A rate so large that the step overflows still fills or empties the bar.
    Deliver(Rec(417).U32(31).U32(1).F32(3e38f).F32(0.5f).U32(7).U32(8));
    // 3e38 * 10 is beyond the largest float and becomes infinity, which must still clamp to 1.
    In([] { MissionCliProgressTick(10); });
    EXPECT_FLOAT_EQ(Info(31, &held).value, 1.0f);
    Deliver(Rec(417).U32(31).U32(1).F32(-3e38f).F32(0.5f).U32(7).U32(8));
    In([] { MissionCliProgressTick(10); });
    EXPECT_FLOAT_EQ(Info(31, &held).value, 0.0f);
    // A step of no number (an endless pause times a rate of 0) keeps the value.
    Deliver(Rec(417).U32(31).U32(1).F32(0).F32(0.5f).U32(7).U32(8));
    // Infinity times 0 is NaN, which fails every ordered comparison, so a clamp alone could let it
    // through into the value.
    In([] { MissionCliProgressTick(INFINITY); });
    EXPECT_FLOAT_EQ(Info(31, &held).value, 0.5f);
    Deliver(Rec(417).U32(31).U32(1).F32(-1).F32(0.5f).U32(7).U32(8));
    // A value that is no number becomes 0.
    Deliver(Rec(417).U32(3).U32(1).F32(std::nanf("")).F32(std::nanf("")).U32(0).U32(0));
    In([] { MissionCliProgressTick(1); });
    EXPECT_FLOAT_EQ(Info(3, &held).value, 0.0f);

    // The first text is cleared and the second set, which shows that one message replaces both.
    Deliver(Rec(418).U32(31).Str(u"", 122).Str(u"Tip", 122));
    info = Info(31, &held);
    EXPECT_EQ(info.codedContentText, nullptr);
    EXPECT_EQ(std::u16string(info.tooltip), u"Tip");
    Deliver(Rec(416).U32(3));
    EXPECT_EQ(Info(3, &held).codedContentText, nullptr);
    EXPECT_EQ(held, 0u);
    // The id is free again.
    Deliver(Bar(3, 0, 0));
    // Five value messages and one text message for bar 31, one value message for bar 3, then its
    // removal and its new creation. The ticks in between leave no line, so moving bars are not
    // broadcast.
    EXPECT_EQ(Take(), (std::vector<std::string>{"174 31", "174 31", "174 31", "174 31", "174 31", "174 3", "174 31",
                                                "173 3", "172 3"}));
}

TEST_F(MissionDisplayTest, FeatSetsAreAskedForOnceAMinute) {
    // The number of sub texts stands before them in the record, so it is taken from the same
    // vector that supplies them.
    auto feat = [](uint32_t index, const std::u16string& text, std::vector<std::u16string> subs) {
        Rec rec(401);
        rec.U32(300).U32(1).U32(2).U32(index).U32(77).Str(text, 64).U32((uint32_t)subs.size());
        for (const auto& sub : subs)
            rec.Str(sub, 20);
        return rec;
    };
    auto requests = [] {
        // Counts over the whole test, so the expected numbers below are running totals.
        uint32_t n = 0;
        for (uint32_t id : SentIds())
            n += id == 139;
        return n;
    };
    In([] { MissionCliRequestFeats(300, 2); });
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(s_sent.back(), Rec(139).U32(300).U32(2).bytes());
    // Index 2 comes before index 0 and index 1 is left out, to show that records may arrive in any
    // order and that a gap reads as null.
    Deliver(feat(2, u"Bold", {u"one", u"two"}));
    Deliver(feat(0, u"First", {}));
    Deliver(Rec(402).U32(300).U32(2));
    Deliver(Rec(402).U32(9).U32(9));  // no such set
    EXPECT_EQ(Take(), (std::vector<std::string>{"132 300 2"}));
    // A failed ASSERT inside the lambda leaves the lambda, not the test, so the checks after it
    // still run.
    In([] {
        const MissionFeat* f = MissionCliGetFeat(300, 2, 2);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->value, 77u);
        EXPECT_EQ(std::u16string(f->text), u"Bold");
        ASSERT_EQ(f->subTextCount, 2u);
        EXPECT_EQ(std::u16string(f->subTexts[1]), u"two");
        EXPECT_EQ(f->subTexts[2], nullptr);
        // Three ways to find nothing: the gap at index 1, an index past the last one, and a set
        // with another second key.
        EXPECT_EQ(MissionCliGetFeat(300, 2, 1), nullptr);
        EXPECT_EQ(MissionCliGetFeat(300, 2, 3), nullptr);
        EXPECT_EQ(MissionCliGetFeat(300, 3, 0), nullptr);
    });
    // Within a minute of the close: answered from the set.
    Step(59999);
    // The set is announced again without a new request, so a caller gets its answer the same way
    // whether or not the server was asked.
    In([] { MissionCliRequestFeats(300, 2); });
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(Take(), (std::vector<std::string>{"132 300 2"}));
    // Completes 60000 ms since the close; the limit itself already counts as too old.
    Step(1);
    In([] { MissionCliRequestFeats(300, 2); });
    EXPECT_EQ(requests(), 2u);
    // A record for the closed set starts it again.
    Deliver(feat(1, u"New", {}));
    // The feats at 0 and 2 came from the earlier answer and must not mix with the new one.
    In([] {
        EXPECT_EQ(MissionCliGetFeat(300, 2, 0), nullptr);
        EXPECT_EQ(MissionCliGetFeat(300, 2, 2), nullptr);
        ASSERT_TRUE(MissionCliGetFeat(300, 2, 1));
    });
}

// One clock, one bar and one feat are set up, then the reset must leave none of them to be found.
TEST_F(MissionDisplayTest, TheResetFreesEverything) {
    Deliver(Start(0, 0, 0));
    Deliver(Bar(1, 0, 0));
    Deliver(Rec(401).U32(1).U32(1).U32(1).U32(0).U32(0).Str(u"F", 64).U32(0));
    In([] { MissionCliReset(); });
    uint32_t shown = 0;
    EXPECT_EQ(ClockTime(&shown), 0u);
    uint32_t held = 1;
    Info(1, &held);
    EXPECT_EQ(held, 0u);
    In([] { EXPECT_EQ(MissionCliGetFeat(1, 1, 0), nullptr); });
}

}  // namespace
