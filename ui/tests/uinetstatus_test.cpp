// The network status indicator and the clock on the real frame system,
// controls and text building, with their figures from the test.
#include "ui/uinetstatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "base/os/ostime.h"
#include "base/rtl/array.h"
#include "const/constprog.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grtransform.h"
#include "engine/text/textapi.h"
#include "engine/frame/tests/frametest.h"
#include "ui/tests/uicardtest.h"

namespace {

// The source functions are plain function pointers and cannot carry a capture, so the figures a
// case sets live in one static object that they read. SetUp of both frame fixtures assigns a fresh
// NetFigures, because begins and ends are counters and the cases compare them with exact numbers.
struct NetFigures {
    uint32_t latest = 0, average = 0;
    uint32_t activity = 0, pending = 0;
    uint32_t begins = 0, ends = 0;
    std::u16string server;
    uint32_t timeFlags = 0, clockMode = 0;
    uint64_t localTime = 0, serverTime = 0;
} s_netFig;

// The table is filled by position, so the order of these functions must follow the fields of
// UiNetStatusSources. Most entries hand out a figure from s_netFig; the begin and end functions
// count their calls instead, which is how a case sees whether a download is tracked once, twice or
// not at all.
const UiNetStatusSources s_testSources = {
    [](uint32_t* latest, uint32_t* average) {
        *latest = s_netFig.latest;
        *average = s_netFig.average;
    },
    []() { return s_netFig.activity; },
    [](uint32_t* bytes) { *bytes = s_netFig.pending; },
    [](uint32_t, uint32_t) { ++s_netFig.begins; },
    []() { ++s_netFig.ends; },
    [](uint32_t, uint32_t) { return 42u; },
    [](char16_t* text, uint32_t chars) {
        // An empty server name stands for having no server: the function reports false and leaves
        // the caller's buffer untouched.
        if (s_netFig.server.empty())
            return false;
        std::u16string cut = s_netFig.server.substr(0, chars - 1);
        std::copy(cut.begin(), cut.end(), text);
        text[cut.size()] = 0;
        return true;
    },
    []() { return s_netFig.timeFlags; },
    []() { return s_netFig.clockMode; },
    []() { return s_netFig.localTime; },
    []() { return s_netFig.serverTime; },
};

// Builds the coded text a tooltip line is compared with. A tag of 0 means the pair is absent, so
// the pairs must be filled from the left: tag2 alone would still send tag1 with it. The variadic
// calls need TEXT_PARAM_END after the last pair to know where the list stops.
std::u16string NetCoded(uint32_t id, uint32_t tag1 = 0, uint32_t value1 = 0, uint32_t tag2 = 0, uint32_t value2 = 0) {
    TArray<char16_t> text;
    if (tag2)
        TextMakeCodedInArrayV(&text, id, tag1, value1, tag2, value2, TEXT_PARAM_END);
    else if (tag1)
        TextMakeCodedInArrayV(&text, id, tag1, value1, TEXT_PARAM_END);
    else
        TextMakeCodedInArray(&text, id);
    // The characters are copied into the result before the array that holds them goes out of
    // scope.
    return std::u16string(text.Ptr());
}

// Builds a tooltip with the first figure fixed at 7, the number the expected performance line is
// also made with. A null server and zero figures stand for what is not there.
UiNetStatusTip NetTip(uint32_t latest, uint32_t average, const char16_t* server, uint32_t pending) {
    UiNetStatusTip tip;
    UiNetStatusBuildTip({7, latest, average, server, pending}, &tip);
    return tip;
}

// The tooltip's text is built by the text module, which lives in a context.
class UiNetStatusTipTest : public ::testing::Test {
protected:
    UiCardTestContext testContext;
};

TEST_F(UiNetStatusTipTest, PingClassesFollowTheLastPing) {
    // The class comes from the latest ping alone, with steps at 250 and 750: 249 gives 0, 250
    // gives 1, 749 gives 1 even beside an average of 10, and 750 gives 2. The average matters only
    // for whether there is a ping: 0 with 0 is class 3, while 0 with 900 counts as a fast ping,
    // class 0.
    struct Case {
        uint32_t latest, average, pingClass;
    } cases[] = {{0, 0, 3}, {1, 0, 0}, {0, 900, 0}, {249, 0, 0}, {250, 0, 1}, {749, 10, 1}, {750, 0, 2}, {5000, 0, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(NetTip(c.latest, c.average, nullptr, 0).pingClass, c.pingClass) << c.latest << " " << c.average;
}

TEST_F(UiNetStatusTipTest, LinesAppearOnlyForTheFiguresThere) {
    std::u16string perf = NetCoded(TEXT_NETSTAT_PERF, TEXT_PARAM_NUM1, 7);
    // Without ping, server or download only the performance line.
    UiNetStatusTip bare = NetTip(0, 0, nullptr, 0);
    EXPECT_EQ(std::u16string(bare.text), perf);
    // The character count leaves out the terminating zero, as the size of a string does.
    EXPECT_EQ(bare.chars, perf.size());
    UiNetStatusTip full = NetTip(120, 80, u"127.0.0.2", 4096);
    std::u16string text(full.text);
    // A reverse search limited to position 0 succeeds only if the text begins with the performance
    // line.
    EXPECT_EQ(text.rfind(perf, 0), 0u);
    EXPECT_NE(text.find(NetCoded(TEXT_NETSTAT_PING, TEXT_PARAM_NUM1, 120, TEXT_PARAM_NUM1 + 1, 80)), std::u16string::npos);
    EXPECT_NE(text.find(u"127.0.0.2"), std::u16string::npos);
    // 4096 pending bytes are 4096 / 1024 = 4 kilobytes.
    EXPECT_NE(text.find(NetCoded(TEXT_NETSTAT_KB, TEXT_PARAM_NUM1, 4)), std::u16string::npos);
    // In that order.
    EXPECT_LT(text.find(u"127.0.0.2"), text.find(NetCoded(TEXT_NETSTAT_KB, TEXT_PARAM_NUM1, 4)));
}

TEST_F(UiNetStatusTipTest, PendingBytesInKilobytesThenTenthsOfMegabytes) {
    // A kilobyte is 1024 bytes and is rounded down, so 1023 shows 0 and 1023999 shows 999. From
    // 1000 of them on, a megabyte is 1024000 bytes: 1536000 is 1.5. The largest value gives 4194
    // with 311295 bytes left over, which is 3 whole tenths of 102400; it also shows that the sum
    // does not overflow 32 bits.
    struct Case {
        uint32_t bytes;
        std::u16string expected;
    } cases[] = {
        {1023, NetCoded(TEXT_NETSTAT_KB, TEXT_PARAM_NUM1, 0)},
        {1023999, NetCoded(TEXT_NETSTAT_KB, TEXT_PARAM_NUM1, 999)},
        {1024000, NetCoded(TEXT_NETSTAT_MB, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM1 + 1, 0)},
        {1536000, NetCoded(TEXT_NETSTAT_MB, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM1 + 1, 5)},
        {0xFFFFFFFFu, NetCoded(TEXT_NETSTAT_MB, TEXT_PARAM_NUM1, 4194, TEXT_PARAM_NUM1 + 1, 3)},
    };
    for (const Case& c : cases) {
        std::u16string text(NetTip(0, 0, nullptr, c.bytes).text);
        EXPECT_NE(text.find(c.expected), std::u16string::npos) << c.bytes;
    }
}

// Drives the indicator by two separate clocks: Tick sends a frame update, which moves the download
// state, and FrameTimerAdvance fires the one-second timer, which refreshes the ping and the
// tooltip. The cases rely on being able to move one without the other.
class UiNetStatusTest : public FrameTest {
protected:
    UiCardTestContext testContext;
    FrameId indicator = 0;
    void SetUp() override {
        FrameTest::SetUp();
        GrTransformStacksInit();
        s_netFig = NetFigures{};
        UiNetStatusSetSources(&s_testSources);
        UiStatusIndicatorEnable(1);
    }
    // The indicator goes first, while the test's sources are still installed, so whatever it calls
    // on its way out lands in s_netFig. The id stays 0 in a case that never made one.
    void TearDown() override {
        if (indicator)
            FrameDestroy(indicator);
        UiStatusIndicatorEnable(0);
        UiNetStatusSetSources(nullptr);
        FrameTest::TearDown();
    }
    void MakeIndicator() {
        indicator = FrameCreate(FrameGetId(root), 0, 3, UiStatusIndicatorProc, nullptr, u"DnStat");
        // A fatal assertion inside a helper only leaves the helper; the case itself goes on with
        // the id at 0.
        ASSERT_TRUE(indicator);
    }
    // Sends the update straight to the indicator, so no other frame moves and no timer runs. Both
    // fields of the message carry the same step.
    void Tick(float seconds) {
        FrameUpdateMsg msg = {seconds, seconds};
        FrameMsgDispatch(FrameFromId(indicator), FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
    UiNetStatusState State() {
        // Value-initialised, so a failed query is reported by the expectation and still returns
        // zeros, not stray memory.
        UiNetStatusState state{};
        EXPECT_TRUE(UiStatusIndicatorGetState(indicator, &state));
        return state;
    }
    bool IconShown() { return FrameIsShown(FrameGetChild(indicator, 0)) != 0; }
};

TEST_F(UiNetStatusTest, StartsWithoutPingIconAndWithThePerformanceTip) {
    MakeIndicator();
    UiNetStatusState state = State();
    EXPECT_EQ(state.pingClass, UI_NETSTAT_NO_PING);
    EXPECT_FALSE(IconShown());
    EXPECT_TRUE(FrameHasTip(indicator));
    EXPECT_EQ(FrameTimerCount(indicator), 1u);
    // The ping changes after creation and is picked up when the timer fires: 300 lies between 250
    // and 749, hence class 1.
    s_netFig.latest = 300;
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(State().pingClass, 1u);
    EXPECT_EQ(FrameTimerCount(indicator), 1u);  // started again
}

TEST_F(UiNetStatusTest, DownloadIconShowsWhileFilesArriveAndLingersThreeSeconds) {
    // Bytes are pending from the start, but without activity they neither show the icon nor begin
    // tracking; it is the activity figure that does.
    s_netFig.pending = 500;
    MakeIndicator();
    Tick(0.1f);
    EXPECT_FALSE(IconShown());  // nothing is fetched yet
    EXPECT_EQ(s_netFig.begins, 0u);
    s_netFig.activity = 1;
    Tick(0.1f);
    EXPECT_TRUE(IconShown());
    EXPECT_EQ(s_netFig.begins, 1u);
    EXPECT_EQ(State().tracking, 1u);
    s_netFig.activity = 0;
    s_netFig.pending = 2048;
    Tick(0.5f);
    EXPECT_EQ(State().pendingBytes, 2048u);
    // A changed pending figure sets the time since the last change back to 0; the half second of
    // the same tick is not added to it.
    EXPECT_EQ(State().sinceChange, 0.0f);
    // No change and no activity: it stays while 3 s have not passed.
    for (int i = 0; i < 6; ++i)
        Tick(0.5f);
    // Six half-second ticks make exactly 3.0 s, since 0.5 has no rounding error in a float. At 3.0
    // the icon still shows, and the seventh tick, at 3.5, takes it away and ends the tracking.
    EXPECT_TRUE(IconShown());
    Tick(0.5f);  // 3.5 s
    EXPECT_FALSE(IconShown());
    EXPECT_EQ(s_netFig.ends, 1u);
    EXPECT_EQ(State().tracking, 0u);
    EXPECT_EQ(s_netFig.begins, 1u);
}

// The tooltip in view is replaced only for a new text, with the timer: one
// replaced at every change of a slow download's figure (many a second)
// never lived long enough to show its text.
TEST_F(UiNetStatusTest, TheTipInViewIsReplacedOnlyForANewTextOnceASecond) {
    MakeIndicator();
    // The tooltip has to be in view before anything changes. Its frame id then tells whether it
    // was replaced, because a new tooltip is a new frame.
    FrameTipActivate(FrameFromId(indicator));
    FrameId tip = FrameGetTipFrame();
    ASSERT_NE(tip, 0u);
    FrameTimerAdvance(1.0f);  // the same figures
    EXPECT_EQ(FrameGetTipFrame(), tip);
    s_netFig.activity = 1;
    // Nine ticks of 0.1 s give nine different texts, from 4 to 36 kilobytes, without the timer
    // firing. The state follows each figure, yet the frame in view stays the same until the timer
    // compares the texts.
    for (uint32_t i = 1; i <= 9; ++i) {
        s_netFig.pending = 4096 * i;
        Tick(0.1f);
        EXPECT_EQ(FrameGetTipFrame(), tip) << i;
    }
    EXPECT_EQ(State().pendingBytes, 9 * 4096u);
    FrameTimerAdvance(1.0f);
    FrameId replaced = FrameGetTipFrame();
    EXPECT_NE(replaced, 0u);
    EXPECT_NE(replaced, tip);
    // Nothing changed since the last firing, so the second one must leave the replacement alone.
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(FrameGetTipFrame(), replaced);
    // The download over, the tip loses its paragraph at the next tick.
    s_netFig.activity = 0;
    s_netFig.pending = 0;
    Tick(0.1f);
    FrameTimerAdvance(1.0f);
    EXPECT_NE(FrameGetTipFrame(), replaced);
    // The tooltip is put away before TearDown destroys the frame it belongs to.
    FrameTipActivate(nullptr);
}

TEST_F(UiNetStatusTest, DisablingDuringADownloadEndsTrackingAtOnce) {
    MakeIndicator();
    s_netFig.activity = 1;
    Tick(0.1f);
    ASSERT_TRUE(IconShown());
    // Disabling ends the tracking inside the call, but the icon is hidden by the next update. That
    // update must not report the end a second time.
    UiStatusIndicatorEnable(0);
    EXPECT_EQ(s_netFig.ends, 1u);
    EXPECT_TRUE(IconShown());
    Tick(0.1f);
    EXPECT_FALSE(IconShown());
    EXPECT_EQ(s_netFig.ends, 1u);  // not twice
    EXPECT_EQ(s_netFig.begins, 1u);
}

// The clock is created with the mode still 0 and looks at its sources again each time its timer
// fires. A case therefore sets the figures first and then calls TickClock; without the tick it
// would read the previous text.
class UiClockTest : public FrameTest {
protected:
    UiCardTestContext testContext;
    FrameId clock = 0;
    void SetUp() override {
        FrameTest::SetUp();
        s_netFig = NetFigures{};
        UiNetStatusSetSources(&s_testSources);
        clock = FrameCreate(FrameGetId(root), 0, 4, UiClockProc, nullptr, u"Clock");
    }
    void TearDown() override {
        FrameDestroy(clock);
        UiNetStatusSetSources(nullptr);
        FrameTest::TearDown();
    }
    // Returns the coded text of the clock's child 0, or an empty string when the array comes back
    // with no characters.
    std::u16string Shown() {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(clock, 0), CTLTEXT_MSG_GET_CODED, 0, (uintptr_t)&coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    void TickClock() {
        FrameTimerAdvance(1.0f);
    }
};

TEST_F(UiClockTest, ModesShowLocalOrServerTimeInTheLocalesFormat) {
    // A file time in December 2026.
    const uint64_t time = 134101335000000000ull;
    s_netFig.localTime = time;
    // File times count units of 100 ns, so 36000000000 is 3600 s. The hour between the two times
    // makes a mix-up of local and server time visible in the text.
    s_netFig.serverTime = time + 36000000000ull;
    // The clock formats of a 24-hour, a 12-hour and the C locale.
    const char* formats[] = {"HH:mm:ss", "h:mm:ss tt", "hh:mm:ss tt"};
    // Each format is tried in both modes. Mode 1 passes the flags on as they are; mode 2 formats
    // the server time with the universal flag added.
    for (const char* format : formats) {
        s_netFig.timeFlags = OsTimeFormatFlagsOf(format);
        s_netFig.clockMode = 1;
        TickClock();
        EXPECT_TRUE(FrameIsShown(FrameGetChild(clock, 0)));
        EXPECT_EQ(Shown(), std::u16string(ConstTimeFormatClock(time, s_netFig.timeFlags))) << format;
        s_netFig.clockMode = 2;
        TickClock();
        EXPECT_EQ(Shown(), std::u16string(ConstTimeFormatClock(time + 36000000000ull,
                                                               s_netFig.timeFlags | CONST_CLOCK_UNIVERSAL)))
            << format;
    }
    // Other modes hide the text.
    for (uint32_t mode : {0u, 3u, 0xFFFFFFFFu}) {
        s_netFig.clockMode = mode;
        TickClock();
        EXPECT_FALSE(FrameIsShown(FrameGetChild(clock, 0))) << mode;
    }
    // However often the timer was started again, also while the text was hidden, one is left
    // running.
    EXPECT_EQ(FrameTimerCount(clock), 1u);
}

// The clock under the locales a player may run in: the locale's own time
// format decides between 24 hours and hours with AM/PM. Server time, so the
// hour shown does not depend on the machine's time zone.
struct ClockLocale {
    const char* locale;
    uint32_t flags;        // what the locale's format gives
    const char16_t* hour;  // 14:05 universal time as the locale shows its hour
};

// Runs the clock once for each locale by way of the LC_ALL variable. The environment belongs to
// the whole process, so the earlier value is kept in SetUp and put back in TearDown.
class UiClockLocaleTest : public UiClockTest, public ::testing::WithParamInterface<ClockLocale> {
protected:
    std::string saved;
    // Tells a variable that was not set from one that was set to an empty text; TearDown removes
    // the first and restores the second.
    bool hadSaved = false;
    void SetUp() override {
        UiClockTest::SetUp();
        if (const char* v = std::getenv("LC_ALL")) {
            saved = v;
            hadSaved = true;
        }
    }
    void TearDown() override {
        if (hadSaved)
            setenv("LC_ALL", saved.c_str(), 1);
        else
            unsetenv("LC_ALL");
        UiClockTest::TearDown();
    }
};

TEST_P(UiClockLocaleTest, TheLocalesFormatPicksTheHourStyle) {
    const ClockLocale& c = GetParam();
    // newlocale gives null for a locale the system lacks. The case is then skipped before it
    // touches the environment, because a missing locale would fall back to another format.
    locale_t probe = newlocale(LC_TIME_MASK, c.locale, (locale_t)0);
    if (!probe)
        GTEST_SKIP() << "locale " << c.locale << " is not installed (Debian package locales-all)";
    freelocale(probe);
    // LC_ALL outranks LC_TIME and LANG, so the outcome does not depend on how the machine is set
    // up.
    setenv("LC_ALL", c.locale, 1);
    s_netFig.timeFlags = OsGetTimeFormatFlags();
    EXPECT_EQ(s_netFig.timeFlags, c.flags);
    // 14 December 2026, 14:05:00 universal time.
    s_netFig.serverTime = 134417307000000000ull;
    s_netFig.clockMode = 2;
    TickClock();
    ASSERT_TRUE(FrameIsShown(FrameGetChild(clock, 0)));
    std::u16string shown = Shown();
    EXPECT_EQ(shown, std::u16string(ConstTimeFormatClock(s_netFig.serverTime, c.flags | CONST_CLOCK_UNIVERSAL)));
    EXPECT_NE(shown.find(c.hour), std::u16string::npos);
    EXPECT_NE(shown.find(u"05"), std::u16string::npos);
    // The same clock in the afternoon's twelve-hour form is a different text.
    if (c.flags & OS_TIME_FORMAT_AMPM) {
        EXPECT_NE(shown, std::u16string(ConstTimeFormatClock(s_netFig.serverTime,
                                                              CONST_CLOCK_24_HOUR | CONST_CLOCK_TWO_DIGIT_HOURS |
                                                                  CONST_CLOCK_UNIVERSAL)));
    }
}

constexpr uint32_t TWENTY_FOUR = OS_TIME_FORMAT_24H | OS_TIME_FORMAT_TWO_DIGIT_HOURS;
// Each locale comes with the flags its format must give and the hour it must show. The last
// argument names the cases.
INSTANTIATE_TEST_SUITE_P(Locales, UiClockLocaleTest,
                         ::testing::Values(ClockLocale{"C", TWENTY_FOUR, u"14"},
                                           ClockLocale{"de_DE.utf8", TWENTY_FOUR, u"14"},
                                           ClockLocale{"fr_FR.utf8", TWENTY_FOUR, u"14"},
                                           ClockLocale{"ja_JP.utf8", TWENTY_FOUR, u"14"},
                                           ClockLocale{"en_GB.utf8", TWENTY_FOUR, u"14"},
                                           ClockLocale{"en_US.utf8",
                                                       OS_TIME_FORMAT_AMPM | OS_TIME_FORMAT_TWO_DIGIT_HOURS, u"02"}),
                         [](const ::testing::TestParamInfo<ClockLocale>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so the
                             // rest is dropped: "de_DE.utf8" becomes "deDEutf8". The cast matters
                             // because isalnum is undefined for negative char values.
                             for (const char* p = info.param.locale; *p; ++p)
                                 if (std::isalnum((unsigned char)*p))
                                     name += *p;
                             return name;
                         });

}  // namespace
