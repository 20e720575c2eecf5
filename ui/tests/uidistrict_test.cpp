/*
 * Drives the cache of district counts per map and key through asking, answering, ageing and
 * pruning, with a fake host in place of the login layer and a simulated clock. A request goes out
 * through the host, which records it as text; the test then builds an answer record by hand,
 * delivers it, and a listener frame notes the key announced by the resulting message. The host and
 * the listener write to file-level state, so the fixture resets that state before each test. Time
 * moves only by explicit advances, which lets the tests check both sides of an age limit to the
 * millisecond.
 */
#include "ui/uidistrict.h"

#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/tests/frametest.h"
#include "tests/support/testlog.h"
#include "ui/tests/uitestdeath.h"

namespace {

struct Login {
    bool loggedIn = false;
    std::vector<std::string> sent;
};
Login s_login;
std::vector<DistrictCountsKey> s_heard;

// The game type is faked as ten times the map, so a request for map 4, key 2 is recorded as
// "40/4/2" and shows that the type came from the host's lookup.
const DistrictCountsHost s_districtHost = {
    [] { return s_login.loggedIn; },
    [] {
        s_login.sent.push_back("login");
        // Being logged in from here on is what keeps "login" out of the later lists of sent
        // requests.
        s_login.loggedIn = true;
    },
    [](uint32_t map) { return map * 10; },
    [](uint32_t gameType, uint32_t map, uint32_t key) {
        s_login.sent.push_back(std::to_string(gameType) + "/" + std::to_string(map) + "/" + std::to_string(key));
    },
};

int32_t ListenerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The key is copied because the pointer is only known to be good during the message.
    if (hdr->frameId && hdr->msgId == UI_MSG_DISTRICT_COUNTS)
        s_heard.push_back(*reinterpret_cast<const DistrictCountsKey*>(first));
    return FrameDefProc(hdr, first, second);
}

// The login layer's answer record.
std::vector<uint8_t> Answer(uint32_t status, uint32_t map, uint32_t key, std::vector<uint32_t> counts) {
    std::vector<uint8_t> record(DISTRICT_ANSWER_BYTES);
    ByteStoreU32(&record[DISTRICT_ANSWER_STATUS], status);
    ByteStoreU32(&record[DISTRICT_ANSWER_MAP], map);
    ByteStoreU32(&record[DISTRICT_ANSWER_KEY], key);
    // Short lists are padded with zeros, so a test need only name the leading languages.
    counts.resize(DISTRICT_COUNT_LANGUAGES);
    for (uint32_t i = 0; i < DISTRICT_COUNT_LANGUAGES; ++i)
        ByteStoreU32(&record[DISTRICT_ANSWER_COUNTS + 4 * i], counts[i]);
    return record;
}

void Deliver(const std::vector<uint8_t>& record) {
    DistrictCountsOnAnswer(record.data(), (uint32_t)record.size());
}

// Sets the host before creating the counts and registers the listener last; teardown destroys the
// counts before it removes the host and the clock they use.
class DistrictCountsTest : public FrameTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TimeModeContext();
        // The 64-bit start time is passed as its low and high halves.
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 1000);
        s_login = Login{};
        s_heard.clear();
        DistrictCountsSetHost(&s_districtHost);
        DistrictCountsCreate();
        FrameId listener = FrameCreate(0, 0, 7, ListenerProc, nullptr, nullptr);
        FrameRegisterMsg(listener, UI_MSG_DISTRICT_COUNTS);
    }
    void TearDown() override {
        DistrictCountsDestroy();
        DistrictCountsSetHost(nullptr);
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        FrameTest::TearDown();
    }
    // Returns what was sent since the last call and empties the list, so each expectation sees
    // only its own step's requests.
    static std::vector<std::string> Sent() {
        std::vector<std::string> out;
        out.swap(s_login.sent);
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(DistrictCountsTest, AKeyIsAskedAtMostEvery31Seconds) {
    EXPECT_EQ(DistrictCountsGetState(4, 2), DISTRICT_COUNTS_NOT_ASKED);
    DistrictCountsRequest(4, 2);
    EXPECT_EQ(Sent(), (Strings{"login", "40/4/2"}));
    EXPECT_EQ(DistrictCountsGetState(4, 2), DISTRICT_COUNTS_FRESH);
    // Waiting: never asked twice, however long.
    TimeAdvance(60000);
    DistrictCountsRequest(4, 2);
    EXPECT_EQ(Sent(), Strings{});
    // Another territory of the map is another key.
    DistrictCountsRequest(4, 3);
    EXPECT_EQ(Sent(), (Strings{"40/4/3"}));
    Deliver(Answer(0, 4, 2, {3, 0, 1, 0, 0, 0, 0, 0, 0, 2, 7}));
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].map, 4u);
    EXPECT_EQ(s_heard[0].key, 2u);
    const uint32_t want[] = {3, 0, 1, 0, 0, 0, 0, 0, 0, 2, 7};
    for (uint32_t language = 0; language < DISTRICT_COUNT_LANGUAGES; ++language)
        EXPECT_EQ(DistrictCountsGet(4, 2, language), want[language]) << language;
    // An answer is fresh for 31 s, then stale and asked again.
    struct Step {
        uint32_t advance, state;
        Strings sent;
    } steps[] = {
        {0, DISTRICT_COUNTS_FRESH, {}},
        {30999, DISTRICT_COUNTS_FRESH, {}},
        {1, DISTRICT_COUNTS_STALE, {"40/4/2"}},
    };
    // The state is read before the request, since a request for a stale key makes it fresh again.
    // The advances add up to ages of 0, 30999 and 31000 ms, and only the last one sends.
    for (const Step& s : steps) {
        TimeAdvance(s.advance);
        EXPECT_EQ(DistrictCountsGetState(4, 2), s.state) << s.advance;
        DistrictCountsRequest(4, 2);
        EXPECT_EQ(Sent(), s.sent) << s.advance;
    }
    EXPECT_EQ(DistrictCountsGetState(4, 2), DISTRICT_COUNTS_FRESH);
    // The old counts stay readable while the new ones are awaited.
    EXPECT_EQ(DistrictCountsGet(4, 2, 10), 7u);
}

TEST_F(DistrictCountsTest, AnswersAreKeptFiveMinutesAndStrayOnesDropped) {
    DistrictCountsRequest(1, 0);
    DistrictCountsRequest(2, 0);
    DistrictCountsRequest(3, 0);
    Sent();
    Deliver(Answer(0, 1, 0, {1}));
    TimeAdvance(1);
    Deliver(Answer(0, 2, 0, {2}));
    // Answer 1 is now 300999 ms old and answer 2 is 300998. One more millisecond takes answer 1 to
    // 301000, where it is pruned, while answer 2 stays at 300999.
    TimeAdvance(300999 - 1);
    // Key 3 was never answered: it goes at once.
    DistrictCountsPrune();
    EXPECT_EQ(DistrictCountsGetState(1, 0), DISTRICT_COUNTS_STALE);
    EXPECT_EQ(DistrictCountsGetState(3, 0), DISTRICT_COUNTS_NOT_ASKED);
    TimeAdvance(1);
    DistrictCountsPrune();
    EXPECT_EQ(DistrictCountsGetState(1, 0), DISTRICT_COUNTS_NOT_ASKED);
    EXPECT_EQ(DistrictCountsGetState(2, 0), DISTRICT_COUNTS_STALE);
    s_heard.clear();
    // Answers for pruned, unknown or failed requests change nothing.
    Deliver(Answer(0, 3, 0, {9}));
    Deliver(Answer(0, 8, 8, {9}));
    DistrictCountsRequest(5, 1);
    // A non-zero status leaves the request waiting: the state stays fresh, the count reads zero
    // and no listener is told.
    Deliver(Answer(7, 5, 1, {9}));
    EXPECT_TRUE(s_heard.empty());
    EXPECT_EQ(DistrictCountsGetState(3, 0), DISTRICT_COUNTS_NOT_ASKED);
    EXPECT_EQ(DistrictCountsGetState(5, 1), DISTRICT_COUNTS_FRESH);
    EXPECT_EQ(DistrictCountsGet(5, 1, 0), 0u);
    // An account change forgets everything.
    DistrictCountsClear();
    EXPECT_EQ(DistrictCountsGetState(2, 0), DISTRICT_COUNTS_NOT_ASKED);
    EXPECT_EQ(DistrictCountsGetState(5, 1), DISTRICT_COUNTS_NOT_ASKED);
}

TEST_F(DistrictCountsTest, CountsPastTheLargestAndShortRecordsAreLogged) {
    LogCapture log;
    DistrictCountsRequest(6, 0);
    Deliver(Answer(0, 6, 0, {4095, 4096, 0xFFFFFFFF, 12}));
    const uint32_t want[] = {4095, 4095, 4095, 12};
    for (uint32_t language = 0; language < 4; ++language)
        EXPECT_EQ(DistrictCountsGet(6, 0, language), want[language]) << language;
    EXPECT_TRUE(LogCapture::Has("2:District counts: map 6 key 0 language 1 has 4096 districts, taken as 4095"));
    EXPECT_TRUE(LogCapture::Has("2:District counts: map 6 key 0 language 2 has 4294967295 districts, taken as 4095"));
    // Two lines, not three: 4095 itself is accepted without a log entry.
    EXPECT_EQ(s_logged.size(), 2u);
    // Past the 31 s limit, so the next request is really sent and an answer is awaited; only the
    // record's length can then cause the drop.
    TimeAdvance(40000);
    DistrictCountsRequest(6, 0);
    std::vector<uint8_t> record = Answer(0, 6, 0, {1, 1, 1});
    // One byte short of the full 64, with status, map and key still valid.
    record.pop_back();
    s_heard.clear();
    Deliver(record);
    EXPECT_TRUE(LogCapture::Has("2:District counts: an answer of 63 bytes is too short, dropped"));
    EXPECT_TRUE(s_heard.empty());
    EXPECT_EQ(DistrictCountsGet(6, 0, 0), 4095u);
    DistrictCountsOnAnswer(nullptr, 0);
    EXPECT_TRUE(LogCapture::Has("2:District counts: an answer of 0 bytes is too short, dropped"));
}

TEST_F(DistrictCountsTest, TheProgramsOwnBadCallsAreFatal) {
    UiFastDeathTests fast;
    DistrictCountsRequest(1, 1);
    // Key 1 of this map was asked but key 2 was not. Reading the state of an unasked key is
    // allowed, reading its counts is fatal.
    EXPECT_DEATH(DistrictCountsGet(1, 2, 0), "queryRecord");
    EXPECT_DEATH(DistrictCountsGet(1, 1, DISTRICT_COUNT_LANGUAGES),
                 "language < marrsize\\(DistrictCounts::QueryRecord, districtCounts\\)");
    // The fixture has already created the counts, so a second creation must die. Each death check
    // runs in a child process, which leaves this one intact for teardown.
    EXPECT_DEATH(DistrictCountsCreate(), "!s_context");
}

}  // namespace
