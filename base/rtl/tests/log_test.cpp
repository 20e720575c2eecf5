/*
 * Exercises the log as a shared store of messages read through independent queues. A message is
 * kept while at least one queue exists, and queues hold their own read positions, so reading one
 * takes nothing from another. The tests also fix what happens to the text on its way in:
 * unprintable characters are replaced, long lines are cut, and repeats from one source line are
 * held back for a time measured on a replaceable clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/os/exe/exetime.h"
#include "base/rtl/log.h"

namespace {

// Reads until the queue returns null, copying the text at once because it is valid just until the
// next call on that queue. At the end the severity is set to 4, one past the highest value a
// message can have.
std::vector<std::pair<int, std::u16string>> Drain(LogQueue* q) {
    std::vector<std::pair<int, std::u16string>> out;
    int severity = -1;
    while (const char16_t* text = LogQueueNext(q, &severity))
        out.emplace_back(severity, text);
    EXPECT_EQ(severity, 4);
    return out;
}

using Lines = std::vector<std::pair<int, std::u16string>>;

TEST(Log, QueuesYieldEachMessageOnceInOrder) {
    LogMsg(LOG_NOTE, "before any queue");  // nowhere to go
    // Created before the messages and destroyed last, keeper makes the log hold on to "one 1"
    // until fromHead can start there.
    LogQueue* keeper = LogQueueCreate(0);
    LogMsg(LOG_NOTE, "one %d", 1);
    LogMsgW(LOG_WARNING, u"two %s", u"2");
    LogMsg(LOG_ERROR, "three");
    LogQueue* fromHead = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    // Without the flag a queue starts behind the newest message, so this one first sees "four".
    LogQueue* fromTail = LogQueueCreate(0);
    int severity = -1;
    const char16_t* first = LogQueueNext(fromHead, &severity);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::u16string(first), u"one 1");
    EXPECT_EQ(severity, 0);
    LogMsg(LOG_NOTE, "four");  // logged between two reads
    EXPECT_EQ(Drain(fromHead), (Lines{{1, u"two 2"}, {2, u"three"}, {0, u"four"}}));
    EXPECT_EQ(Drain(fromTail), (Lines{{0, u"four"}}));
    LogMsg(LOG_NOTE, "five");
    EXPECT_EQ(Drain(fromHead), (Lines{{0, u"five"}}));
    EXPECT_EQ(Drain(keeper), (Lines{{0, u"one 1"}, {1, u"two 2"}, {2, u"three"}, {0, u"four"}, {0, u"five"}}));
    LogQueueDestroy(fromHead);
    LogQueueDestroy(fromTail);
    LogQueueDestroy(keeper);
    // The last queue took the sink with it: nothing is kept now.
    LogMsg(LOG_NOTE, "lost");
    LogQueue* late = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    EXPECT_TRUE(Drain(late).empty());
    LogQueueDestroy(late);
}

// A name that came with a file or a message may hold anything; the line
// shows a "?" for what it cannot show, whichever call logged it.
TEST(Log, LinesShowOnlyPrintableCharacters) {
    LogQueue* q = LogQueueCreate(0);
    // A control character and half of a surrogate pair: each becomes one "?", so the line keeps
    // its length.
    const char16_t wide[] = {u'n', 0x01, 0xD800, u'e', 0};
    LogMsgW(LOG_ERROR, u"Animation scale limit exceeded: %s", wide);
    LogMsg(LOG_NOTE, "name %s.", "a\x1b[31mred\x7f");
    // Calls through the once filter come out with severity 1, here for LOG_NOTE and further down
    // for LOG_ERROR.
    LogMsgOnce(LOG_NOTE, __FILE__, __LINE__, "once %s", "\x02");
    EXPECT_EQ(Drain(q), (Lines{{2, u"Animation scale limit exceeded: n??e"},
                               {0, u"name a?[31mred?."},
                               {1, u"once ?"}}));
    LogQueueDestroy(q);
}

TEST(Log, LongTextsAreCut) {
    LogQueue* q = LogQueueCreate(0);
    std::string longText(3000, 'x');
    LogMsg(LOG_NOTE, "%s", longText.c_str());
    Lines lines = Drain(q);
    ASSERT_EQ(lines.size(), 1u);
    // LOG_MAX_CHARS includes the terminating zero, so one character fewer remains.
    EXPECT_EQ(lines[0].second.size(), LOG_MAX_CHARS - 1);
    LogQueueDestroy(q);
}

TEST(Log, HeldMessagesAreBounded) {
    LogQueue* never = LogQueueCreate(0);  // like the start-up queue: never reads
    LogQueue* reader = LogQueueCreate(0);
    LogMsg(LOG_NOTE, "first");
    int severity;
    const char16_t* held = LogQueueNext(reader, &severity);
    ASSERT_TRUE(held);
    for (unsigned i = 0; i < LOG_MAX_HELD + 100; ++i)
        LogMsg(LOG_NOTE, "m%u", i);
    // The message handed out stays valid until the reader's next call.
    EXPECT_EQ(std::u16string(held), u"first");
    Lines all = Drain(never);
    EXPECT_LE(all.size(), (size_t)LOG_MAX_HELD);
    // The newest message survives and the oldest go. The last i is LOG_MAX_HELD + 99, and 16483 -
    // 99 puts the limit at 16384.
    EXPECT_EQ(all.back().second, u"m" + std::u16string(u"16483"));
    LogQueueDestroy(never);
    LogQueueDestroy(reader);
}

std::atomic<uint32_t> g_clock{5000};
uint32_t TestClock() {
    return g_clock.load();
}

TEST(Log, OnceFilterDropsRepeatsWithinTenSeconds) {
    ExeTimeSetSource(TestClock);
    LogQueue* q = LogQueueCreate(0);
    auto logAt = [](int line, const char16_t* text) { LogMsgOnceW(LOG_ERROR, __FILE__, line, u"%s", text); };
    logAt(1, u"same");
    logAt(1, u"same");     // dropped
    logAt(2, u"same");     // another line
    logAt(1, u"other");    // another text
    // The clock counts milliseconds. 9999 after the first message the repeat is dropped, and at
    // 10000 it passes, so the drop in between did not restart the window.
    g_clock += 9999;
    logAt(1, u"same");     // still within the window
    g_clock += 1;
    logAt(1, u"same");     // 10 s after the first
    // The text holds a % sequence of its own. Formatting it a second time would look for an
    // argument that was not given.
    LogMsgOnce(LOG_NOTE, __FILE__, 3, "%s", "100% sure %d");  // passed on as formatted
    EXPECT_EQ(Drain(q), (Lines{{1, u"same"}, {1, u"same"}, {1, u"other"}, {1, u"same"}, {1, u"100% sure %d"}}));
    LogQueueDestroy(q);
    // Takes the test clock out again so that later tests do not run on it.
    ExeTimeSetSource(nullptr);
}

TEST(LogDeathTest, ProgrammingErrors) {
    EXPECT_DEATH(LogMsg(4, "x"), "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    EXPECT_DEATH(LogMsg(-1, "x"), "severity >= 0");
    EXPECT_DEATH(LogMsgW(0, nullptr), "format");
    EXPECT_DEATH(LogMsgV(0, u"x", nullptr), "argListPtr");
    EXPECT_DEATH(LogMsgOnceW(7, __FILE__, 1, u"x"), "severity");
    EXPECT_DEATH(LogQueueDestroy(nullptr), "logQ");
}

}  // namespace
