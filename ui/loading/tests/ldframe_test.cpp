/*
 * Drives the loading screen's frame procedure against a scripted set of services and checks its
 * texts, art choice, band geometry, layout, refresh rate and fade. The fixture installs a table of
 * lambdas that read their answers from one Fake and log what was asked of them, so a test sets
 * fields on the Fake, runs a frame, and compares the log or the child frames. Time is the test
 * clock, which the tests move by hand. Services and clock must be in place before a screen is
 * created, and one screen must be gone before the next is made.
 */
#include "ui/loading/ldframe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"

namespace {

using Calls = std::vector<std::string>;

// What the screen asked of its neighbours, and what they answer.
struct Fake {
    // In the order made, so tests can compare whole sequences; a test clears it to look at one
    // phase alone.
    Calls calls;
    // The token is the change counter: the screen sets new texts only when it differs from the
    // last one seen. A filesLeft of 0xFFFFFFFF means no count is known, which is different from 0.
    uint32_t token = 0, percent = 0, state = 0, bytes = 0, rate = 0, filesLeft = 0xFFFFFFFF;
    // Three different values, so the log shows which mode's limit was kept and given back.
    uint32_t frameLimit[3] = {30, 0, 45};
    uint32_t region = 4;
    bool live = true;
    const char16_t* address = nullptr;
    // Counted here instead of logged, because progress is read during frames and would clutter the
    // exact call lists.
    uint32_t progressReads = 0;
};
// The service lambdas capture nothing, so they reach the current test's Fake through this pointer.
// It is set from SetUp to the end of TearDown.
Fake* s_fake;

// Formats with fewer than two placeholders are fine, since snprintf ignores surplus arguments.
void Log(const char* fmt, uint32_t a = 0, uint32_t b = 0) {
    char line[96];
    snprintf(line, sizeof(line), fmt, a, b);
    s_fake->calls.push_back(line);
}

// Filled by position, so the entries must keep the member order of LdServices. Lambdas that don't
// log leave no trace in the call lists.
const LdServices SERVICES = {
    [](uint32_t* token, uint32_t* percent, uint32_t* state, uint32_t* bytes, uint32_t* rate, uint32_t* files) {
        ++s_fake->progressReads;
        *token = s_fake->token;
        *percent = s_fake->percent;
        *state = s_fake->state;
        *bytes = s_fake->bytes;
        *rate = s_fake->rate;
        *files = s_fake->filesLeft;
    },
    [] { Log("cancelDownloads"); },
    [] { Log("raisePending"); },
    [](uint32_t set) { Log("requestManifestSet %u", set); },
    [](uint32_t set, uint32_t loading) { Log("trackStart %u %u", set, loading); },
    [] { Log("trackStop"); },
    [](char16_t* out, uint32_t chars) {
        if (!s_fake->address)
            return false;
        std::u16string a = s_fake->address;
        a.resize(std::min<size_t>(a.size(), chars - 1));
        std::copy(a.c_str(), a.c_str() + a.size() + 1, out);
        return true;
    },
    [](uint32_t map) { return map == 12 ? 2000u : 0u; },
    [](uint32_t) { return s_fake->region; },
    [](uint32_t map, Coord2f* size) -> HGrMaterial {
        // Logged before the answer is chosen, so a refused request still shows that the screen
        // asked.
        Log("liveRender %u", map);
        if (!s_fake->live)
            return nullptr;
        *size = {1024, 768};
        return reinterpret_cast<HGrMaterial>(0);
    },
    [](uint32_t fileId, uint32_t flags, Coord2f* size) -> HGrMaterial {
        Log("artMaterial %u %u", fileId, flags);
        *size = {1024, 512};
        return nullptr;
    },
    [](uint32_t mode) { return s_fake->frameLimit[mode]; },
    [](uint32_t mode, uint32_t value) {
        Log("setFrameLimit %u %u", mode, value);
        // Stored as well as logged, so a later read sees the limit the screen set.
        s_fake->frameLimit[mode] = value;
    },
};

// Null becomes an empty string, because constructing a u16string from a null pointer is undefined.
std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

class LdFrameTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    // Fresh for each test, since gtest builds a new fixture object per test.
    Fake m_fake;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TimeModeContext();
        // Starts every test at the same instant; the 64-bit file time is handed over as its low
        // and high halves.
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 1000);
        // Set before the table is installed, because its lambdas dereference s_fake without a
        // check.
        s_fake = &m_fake;
        LdSetServices(&SERVICES);
    }
    // The services are withdrawn first and s_fake is cleared last, so a lambda reached during the
    // teardown between them still finds its Fake.
    void TearDown() override {
        LdSetServices(nullptr);
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        s_fake = nullptr;
    }
    // The parameter block lives on this stack frame, so the frame procedure has to take what it
    // needs while FrameCreate runs. Map 12 is the one map the fake has a name for, text 2000.
    FrameId Create(uint32_t map = 12, uint32_t live = 0, uint32_t set = 7, FrameId parent = 0) {
        LdCreateParam param = {map, live, set};
        return FrameCreate(parent, 0x80, 0, LdFrameProc, &param, nullptr);
    }
    // Runs one update without moving the test clock; tests that need time to pass call TimeAdvance
    // themselves.
    void Frame() {
        FrameUpdateMsg msg = {0.01f, 0.01f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
    // Compares the coded form, so the expected values can be built with TextMakeCoded. An empty
    // array gives an empty string instead of reading its pointer.
    static std::u16string TextOf(FrameId text) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
};

// The left text by download state and the right text by files left.
TEST_F(LdFrameTest, StatusTexts) {
    // After the text id come pairs of slot and value, ended by 0. Sizes are cut down: 1023999
    // bytes are 999 units of 1024, and from 1000 units text 682 takes thousands and tenths, so
    // 5700 units give 5 and 7. Rates round to nearest: 1535 gives 1, 1536 gives 2. The largest
    // rate must give 4194304; adding 512 in 32 bits before dividing would wrap to 0.
    struct Row {
        uint32_t state, bytes, rate;
        std::u16string expected;
    } rows[] = {
        {0, 0, 0, Coded(TextMakeCoded(680))},
        {2, 1023999, 1535, Coded(TextMakeCodedV(681, 1, 999, 2, 1, 0))},
        {2, 1024000, 1536, Coded(TextMakeCodedV(682, 1, 1, 2, 0, 3, 2, 0))},
        {2, 5 * 1024 * 1000 + 700 * 1024, 0, Coded(TextMakeCodedV(682, 1, 5, 2, 7, 3, 0, 0))},
        {2, 0xFFFFFFFF, 0xFFFFFFFF, Coded(TextMakeCodedV(682, 1, 4194, 2, 3, 3, 4194304, 0))},
        {3, 0, 0, Coded(TextMakeCoded(683))},
        {4, 0, 0, Coded(TextMakeCoded(684))},
        {5, 0, 0, Coded(TextMakeCoded(685))},
    };
    for (const Row& r : rows) {
        char16_t out[64] = {};
        EXPECT_TRUE(LdFrameStatusText(r.state, r.bytes, r.rate, out, 64)) << r.state;
        EXPECT_EQ(std::u16string(out), r.expected) << r.state << " " << r.bytes;
    }
    // States the screen has no text for leave the text alone (never fatal).
    for (uint32_t state : {1u, 6u, 0xFFFFFFFFu}) {
        // Seeded with "x" to show that a refused state writes nothing, not even a terminator.
        char16_t out[64] = u"x";
        EXPECT_FALSE(LdFrameStatusText(state, 0, 0, out, 64));
        EXPECT_EQ(std::u16string(out), u"x");
    }
    char16_t out[64];
    // The unknown count gets text 1, while 0 is a real count and is shown as a number.
    LdFrameFilesText(0xFFFFFFFF, out, 64);
    EXPECT_EQ(std::u16string(out), Coded(TextMakeCoded(1)));
    LdFrameFilesText(0, out, 64);
    EXPECT_EQ(std::u16string(out), Coded(TextMakeCodedV(686, 1, 0, 0)));
    LdFrameFilesText(37, out, 64);
    EXPECT_EQ(std::u16string(out), Coded(TextMakeCodedV(686, 1, 37, 0)));
}

TEST_F(LdFrameTest, RegionArt) {
    // Regions 1 to 26 map to consecutive art, region 1 to the first. Both sides of that range are
    // tried, and 0xFFFFFFFF catches arithmetic that wraps.
    EXPECT_EQ(LdRegionArt(0), LD_ART_REGION_DEFAULT);
    EXPECT_EQ(LdRegionArt(1), LD_ART_REGION_FIRST);
    EXPECT_EQ(LdRegionArt(26), LD_ART_REGION_FIRST + 25);
    EXPECT_EQ(LdRegionArt(27), LD_ART_REGION_DEFAULT);
    EXPECT_EQ(LdRegionArt(0xFFFFFFFF), LD_ART_REGION_DEFAULT);
}

// Caps keep 384 units and mirror each other; a narrow screen halves them.
TEST_F(LdFrameTest, BandQuads) {
    // Each cap is the smaller of 384 and half the width, and capU shrinks in proportion. At 1024
    // the middle runs from 384 to 640; at 600 the caps meet at 300 with capU 0.75 * 300 / 384,
    // about 0.586.
    struct Row {
        float w;
        float x1, x2, capU;
    } rows[] = {{1024, 384, 640, 0.75f},
                {768, 384, 384, 0.75f},
                {766, 383, 383, 0.75f * 383 / 384},
                {600, 300, 300, 0.75f * 300 / 384},
                {0, 0, 0, 0}};
    for (const Row& r : rows) {
        LdBandQuad q[3];
        LdBandQuads(r.w, q);
        EXPECT_FLOAT_EQ(q[0].rect.x0, 0) << r.w;
        EXPECT_FLOAT_EQ(q[0].rect.x1, r.x1) << r.w;
        EXPECT_FLOAT_EQ(q[1].rect.x1, r.x2) << r.w;
        EXPECT_FLOAT_EQ(q[2].rect.x1, r.w) << r.w;
        EXPECT_FLOAT_EQ(q[0].u0, 1.0f / 1024) << r.w;
        EXPECT_FLOAT_EQ(q[0].u1, r.capU) << r.w;
        // Both ends of the middle quad use the same u, so it stretches a single column of the art
        // between the caps.
        EXPECT_FLOAT_EQ(q[1].u0, r.capU) << r.w;
        EXPECT_FLOAT_EQ(q[1].u1, r.capU) << r.w;
        EXPECT_FLOAT_EQ(q[2].u0, r.capU) << r.w;
        EXPECT_FLOAT_EQ(q[2].u1, 0) << r.w;
        // The caps keep one texel scale at every width: narrowing the window
        // by a pixel never jumps to art beyond the caps.
        if (q[0].rect.x1 > 0) {
            // One unit of width covers 1/512 of the texture. A zero width is left out because it
            // would divide by zero.
            EXPECT_NEAR((q[0].u1 - 0) / q[0].rect.x1, 0.75f / 384, 1e-6) << r.w;
        }
        EXPECT_LE(q[0].u1, 0.75f) << r.w;
        for (const LdBandQuad& quad : q) {
            EXPECT_FLOAT_EQ(quad.rect.y0, 0);
            EXPECT_FLOAT_EQ(quad.rect.y1, LD_BAND_HEIGHT);
        }
    }
}

// Creation drives the downloads, keeps the windowed frame limit and builds
// the children; destruction gives the limit back and ends tracking.
TEST_F(LdFrameTest, CreateAndDestroy) {
    FrameId frame = Create(12, 0, 7);
    ASSERT_TRUE(frame);
    // The whole sequence is compared, so a reordered or extra call fails. The 266004 comes from
    // the fake's region 4, and the 7 is the set passed to Create.
    EXPECT_EQ(m_fake.calls, Calls({"setFrameLimit 0 60", "setFrameLimit 2 60", "artMaterial 266004 16",
                                   "cancelDownloads", "raisePending", "requestManifestSet 1", "trackStart 7 1",
                                   "artMaterial 266030 48"}));
    for (int32_t code : {0, 1, 2, 3, 4, 5, 8})
        EXPECT_TRUE(FrameGetChild(frame, code)) << code;
    // The address over the texts, the texts over the picture.
    EXPECT_EQ(FrameGetLayer(FrameFromId(FrameGetChild(frame, LD_CHILD_SERVER_IP))), 2);
    EXPECT_EQ(FrameGetLayer(FrameFromId(FrameGetChild(frame, LD_CHILD_MISSION))), 1);
    EXPECT_EQ(FrameGetLayer(FrameFromId(FrameGetChild(frame, LD_CHILD_PROGRESS))), 1);
    ASSERT_TRUE(FrameGetChild(frame, LD_CHILD_PICTURE));
    // A negative layer keeps the picture behind the texts and the bar.
    EXPECT_LT(FrameGetLayer(FrameFromId(FrameGetChild(frame, LD_CHILD_PICTURE))), 0);
    // Hidden because the fake names no server yet.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(frame, LD_CHILD_SERVER_IP)));
    EXPECT_EQ(TextOf(FrameGetChild(frame, LD_CHILD_MISSION)), Coded(TextMakeCoded(2000)));
    EXPECT_EQ(TextOf(FrameGetChild(frame, LD_CHILD_STATUS_LEFT)), Coded(TextMakeCoded(680)));
    // The right text also starts as 680; the files text replaces it only at a refresh.
    EXPECT_EQ(TextOf(FrameGetChild(frame, LD_CHILD_STATUS_RIGHT)), Coded(TextMakeCoded(680)));
    m_fake.calls.clear();
    FrameDestroy(frame);
    // Both modes receive 45, the value mode 2 held before creation, and not mode 0's 30.
    EXPECT_EQ(m_fake.calls, Calls({"setFrameLimit 0 45", "setFrameLimit 2 45", "trackStop"}));
    // A second screen may follow the first.
    frame = Create();
    EXPECT_TRUE(frame);
    FrameDestroy(frame);
}

// The live picture is asked for only with the flag and never for map 855;
// the region's art stands in when there is none.
TEST_F(LdFrameTest, PictureSource) {
    struct Row {
        uint32_t map, live;
        bool rendered;
        uint32_t region;
        const char* art;
    } rows[] = {
        {12, 1, true, 4, nullptr},
        {12, 0, false, 4, "artMaterial 266004 16"},
        {855, 1, false, 26, "artMaterial 266026 16"},
        {12, 1, false, 40, "artMaterial 266000 16"},
    };
    for (const Row& r : rows) {
        m_fake.calls.clear();
        m_fake.live = r.rendered;
        m_fake.region = r.region;
        FrameId frame = Create(r.map, r.live);
        bool asked = std::find(m_fake.calls.begin(), m_fake.calls.end(), "liveRender " + std::to_string(r.map)) !=
                     m_fake.calls.end();
        EXPECT_EQ(asked, r.live && r.map != 855) << r.map;
        if (r.art) {
            // Two setFrameLimit calls come first, so the art request is at index 2, or at 3 when a
            // live picture was asked for before it.
            EXPECT_EQ(m_fake.calls[asked ? 3 : 2], r.art) << r.map;
        }
        FrameDestroy(frame);
    }
}

// Progress moving every 10 ms changes the texts at most every 100 ms of the
// test clock, and only when the change counter moved.
TEST_F(LdFrameTest, RefreshAtMostTenTimesASecond) {
    FrameId frame = Create();
    FrameId left = FrameGetChild(frame, LD_CHILD_STATUS_LEFT);
    FrameId bar = FrameGetChild(frame, LD_CHILD_PROGRESS);
    m_fake.state = 2;
    std::u16string shown = TextOf(left);
    int changes = 0;
    // Frame i runs at i * 10 ms, so 100 turns cover one second and refreshes fall at i = 0, 10, up
    // to 90. That makes ten changes and leaves the bar at 90, though percent has reached 99.
    for (int i = 0; i < 100; ++i) {
        ++m_fake.token;
        m_fake.bytes += 10 * 1024;
        m_fake.percent = i;
        Frame();
        TimeAdvance(10);
        if (TextOf(left) != shown) {
            ++changes;
            shown = TextOf(left);
        }
    }
    EXPECT_EQ(changes, 10);
    uintptr_t value = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, 0, (uintptr_t)&value);
    EXPECT_EQ(value, 90u);
    // The last change shows once 100 ms have passed; then no change of the
    // counter sets nothing, however long it waits.
    TimeAdvance(100);
    Frame();
    // All 100 steps of 10 units are now in: 1000 units, shown as 1 and 0 tenths.
    EXPECT_EQ(TextOf(left), Coded(TextMakeCodedV(682, 1, 1, 2, 0, 3, 0, 0)));
    shown = TextOf(left);
    // Bytes move but the token does not, so even after a second the old text must stay.
    m_fake.bytes = 1024 * 1024 * 10;
    TimeAdvance(1000);
    Frame();
    EXPECT_EQ(TextOf(left), shown);
    ++m_fake.token;
    Frame();
    // Shown without further waiting, since over 100 ms had already passed since the last refresh.
    // 10 * 1024 units are 10240, giving 10 and 2 tenths.
    EXPECT_EQ(TextOf(left), Coded(TextMakeCodedV(682, 1, 10, 2, 2, 3, 0, 0)));
    EXPECT_EQ(TextOf(FrameGetChild(frame, LD_CHILD_STATUS_RIGHT)), Coded(TextMakeCoded(1)));
    m_fake.filesLeft = 3;
    ++m_fake.token;
    TimeAdvance(100);
    Frame();
    EXPECT_EQ(TextOf(FrameGetChild(frame, LD_CHILD_STATUS_RIGHT)), Coded(TextMakeCodedV(686, 1, 3, 0)));
    FrameDestroy(frame);
}

// The server's address shows once known.
TEST_F(LdFrameTest, ServerAddress) {
    FrameId frame = Create();
    FrameId ip = FrameGetChild(frame, LD_CHILD_SERVER_IP);
    Frame();
    EXPECT_FALSE(FrameIsShown(ip));
    // Neither the token nor the clock moves before the next frame, so the address is picked up
    // independently of the progress refresh.
    m_fake.address = u"127.0.0.3:6112";
    Frame();
    EXPECT_TRUE(FrameIsShown(ip));
    TArray<char16_t> shown;
    CtlTextGetDecodedText(ip, &shown);
    ASSERT_TRUE(shown.Count());
    EXPECT_EQ(std::u16string(shown.Ptr()), u"127.0.0.3:6112");
    FrameDestroy(frame);
}

// Game ready fades the screen out over 1.5 s; meanwhile it reads nothing,
// and it is gone at the end.
TEST_F(LdFrameTest, FadesOutOnGameReady) {
    FrameId frame = Create();
    FrameSendMsg(frame, LD_MSG_GAME_READY, 0, 0);
    // The new token and the 500 ms that follow would allow a refresh, so an unchanged count shows
    // that the fading screen has stopped reading.
    uint32_t reads = m_fake.progressReads;
    ++m_fake.token;
    TimeAdvance(500);
    Frame();
    EXPECT_EQ(m_fake.progressReads, reads);
    FrameContentUpdate(1.0f);
    EXPECT_TRUE(FrameIsValid(frame) && !FrameIsDestroying(frame));
    // One of 1.5 seconds has gone, leaving 1 - 1 / 1.5 = 1/3. The 500 ms on the test clock do not
    // count towards the fade.
    EXPECT_NEAR(FrameGetOpacity(frame), 1.0f / 3, 0.01f);
    FrameSendMsg(frame, LD_MSG_GAME_READY, 0, 0);  // a second one changes nothing
    // Brings the total to 1.6 s, past the end. Had the second message restarted the fade, 0.6 s
    // would not finish it.
    FrameContentUpdate(0.6f);
    FrameContentUpdate(0.0f);
    // Validity is tested first, so a frame already gone is not asked whether it is being
    // destroyed.
    EXPECT_TRUE(!FrameIsValid(frame) || FrameIsDestroying(frame));
    EXPECT_EQ(m_fake.calls.back(), "trackStop");
}

// The layout at several screen sizes: the bar 0.8 w wide, centred, its top
// h / 48 under the screen's top, the texts 4 under it; the top band's
// height 0.1302 h.
TEST_F(LdFrameTest, LayoutAtScreenSizes) {
    // Three 4:3 screens and one wide, low one, so sizes taken from the wrong axis show up.
    struct Size {
        uint32_t w, h;
    } sizes[] = {{1024, 768}, {800, 600}, {640, 480}, {1024, 300}};
    for (const Size& s : sizes) {
        // The game frame the screen fills.
        FrameId game = MakeAt(0, 0, 0, (float)s.w, (float)s.h);
        FrameId frame = Create(12, 0, 7, game);
        FrameLayoutRun();
        float w = (float)s.w, h = (float)s.h;
        FrameRect bar = Window(FrameGetChild(frame, LD_CHILD_PROGRESS));
        EXPECT_NEAR(bar.x1 - bar.x0, 0.8f * w, 1) << s.w;
        EXPECT_NEAR(bar.x0, 0.1f * w, 1) << s.w;
        // y grows upwards, so the top edge is y1. At 768 high the bar's top is at 768 - 16 = 752
        // and the top band is 100 high.
        EXPECT_NEAR(bar.y1, h - h / 48, 1) << s.w;
        FrameRect left = Window(FrameGetChild(frame, LD_CHILD_STATUS_LEFT));
        EXPECT_NEAR(left.x0, bar.x0, 1) << s.w;
        EXPECT_NEAR(left.y1, bar.y0 - 4, 1) << s.w;
        FrameRect right = Window(FrameGetChild(frame, LD_CHILD_STATUS_RIGHT));
        EXPECT_NEAR(right.x1, bar.x1, 1) << s.w;
        FrameRect band = Window(FrameGetChild(frame, LD_CHILD_BAND_TOP));
        EXPECT_NEAR(band.y1 - band.y0, h * 0.13020833f, 1) << s.w;
        EXPECT_NEAR(band.y1, h, 1) << s.w;
        EXPECT_NEAR(band.x1 - band.x0, w, 1) << s.w;
        // Takes the loading screen down with its parent; a screen left alive would make the next
        // pass's Create fatal.
        FrameDestroy(game);
    }
}

}  // namespace

namespace {

// One loading screen at a time: a second is the program's own fault.
TEST_F(LdFrameTest, SecondScreenIsFatal) {
    // The threadsafe style runs the binary again for the death check instead of continuing in a
    // bare fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameId frame = Create();
    // The second Create dies in the child process, so this process still holds just the first
    // screen and must destroy it.
    EXPECT_DEATH(Create(), "count");
    FrameDestroy(frame);
}

}  // namespace
