// Item timers on the agents' server clock, assignments, the file table and
// its notification, book pages, market lists and world items.
#include <cmath>
#include <limits>

#include "base/rtl/time.h"
#include "item/tests/itemtest.h"
#include "tests/support/testlogsink.h"

namespace {

// The agents' server clock moves by a time message (30).
void ServerTick(uint32_t ms) {
    // Byte layout is the message id in the first four bytes, then the elapsed milliseconds.
    uint8_t record[8];
    ByteStoreU32(record, AGENT_MSG_FIRST_SERVER);
    ByteStoreU32(record + 4, ms);
    // Checks the hand-built record against the size the message table gives. A failed ASSERT
    // leaves only this helper, and the calling test goes on with the clock unmoved.
    ASSERT_EQ(AgentMsgRecordBytes(AGENT_MSG_FIRST_SERVER), sizeof(record));
    // Receive rows are indexed by message id less AGENT_MSG_FIRST_SERVER, so the first server
    // message is row 0.
    AgentMsgGetRecvRows()[0].dispatch(record, nullptr);
    AgentStep(ms);
}

// One callback of a RecordingTimer. The defaulted comparison lets a test check a whole sequence of
// callbacks, order included, in one EXPECT_EQ.
struct Event {
    char kind;  // 'd' due, 'c' cancelled
    uintptr_t object;
    uint32_t value;
    bool operator==(const Event&) const = default;
};
// Lets a failed comparison print readably: {'d', 3, 30} appears as d3/30.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << e.object << "/" << e.value;
}
// Kept outside the timers because the tests still read it after a timer is destroyed. SetUp
// empties it, so nothing carries over from one test to the next.
std::vector<Event> s_events;

// Appends each callback as it comes, so the order of s_events is the order in which the timer
// delivered or cancelled its actions.
class RecordingTimer : public ItemTimer {
protected:
    void OnDue(uintptr_t object, uint32_t value) override { s_events.push_back({'d', object, value}); }
    void OnCancelled(uintptr_t object, uint32_t value) override { s_events.push_back({'c', object, value}); }
};

class ItemFile : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        s_events.clear();
        // Puts the clock at a known start, which is what lets tests name absolute targets: an
        // action added with a delay of 10 is due at 1010.
        ServerTick(1000);
    }
};

TEST_F(ItemFile, TimerDeliversInDueOrderNewestFirstOnTies) {
    // Allocated with new and never deleted here, because ItemTimerDestroy at the end takes the
    // timer over.
    RecordingTimer* timer = new RecordingTimer;
    ItemTimerAdd(timer, 1, 50, 10);
    ItemTimerAdd(timer, 2, 20, 20);
    ItemTimerAdd(timer, 3, 50, 30);  // ties with 1: newest first
    // A delay of 0 calls OnDue inside ItemTimerAdd, before any tick. The next two checks show the
    // event already logged and only the other three actions pending.
    ItemTimerAdd(timer, 4, 0, 40);   // at once, kept nowhere
    EXPECT_EQ(s_events, (std::vector<Event>{{'d', 4, 40}}));
    EXPECT_EQ(timer->PendingCount(), 3u);
    // One millisecond short of the earliest delay, 20, so nothing new may be delivered; the next
    // tick of 1 reaches it exactly.
    ServerTick(19);
    EXPECT_EQ(s_events.size(), 1u);
    ServerTick(1);
    EXPECT_EQ(s_events.back(), (Event{'d', 2, 20}));
    // The clock has now moved 20 + 30 = 50 ms since the adds, so objects 1 and 3 fall due in the
    // same step. Object 3 was added later and comes first.
    ServerTick(30);
    EXPECT_EQ(s_events, (std::vector<Event>{{'d', 4, 40}, {'d', 2, 20}, {'d', 3, 30}, {'d', 1, 10}}));
    EXPECT_EQ(timer->PendingCount(), 0u);
    EXPECT_FALSE(timer->IsLinked()) << "an empty timer is in no queue";
    ItemTimerDestroy(timer);
}

TEST_F(ItemFile, TimerRemoveAndDestroy) {
    RecordingTimer* timer = new RecordingTimer;
    ItemTimerAdd(timer, 1, 10, 1);
    // Removing an action early still reports it: OnCancelled gets the value stored at the add.
    ItemTimerRemove(timer, 1);  // the only one: out of the queue
    EXPECT_FALSE(timer->IsLinked());
    EXPECT_EQ(s_events, (std::vector<Event>{{'c', 1, 1}}));
    ItemTimerRemove(timer, 7);  // none: nothing
    EXPECT_EQ(s_events.size(), 1u);
    s_events.clear();
    ItemTimerAdd(timer, 1, 10, 1);
    ItemTimerAdd(timer, 2, 30, 2);
    ItemTimerAdd(timer, 3, 20, 3);
    // Due times are 1010 for object 1, 1020 for object 3 and 1030 for object 2. Taking out the
    // last leaves the target at 1010; taking out object 1 afterwards must move it to 1020.
    ItemTimerRemove(timer, 2);  // a later one: the head stays armed
    EXPECT_EQ(timer->m_targetMs, 1010u);
    ItemTimerRemove(timer, 1);  // the head: armed for the next
    EXPECT_EQ(timer->m_targetMs, 1020u);
    ItemTimerAdd(timer, 4, 40, 4);
    ItemTimerAdd(timer, 5, 5, 5);
    s_events.clear();
    // Pending now are object 5 at 1005, object 3 at 1020 and object 4 at 1040. Destroying cancels
    // them in due order, not in the order they were added.
    ItemTimerDestroy(timer);
    EXPECT_EQ(s_events, (std::vector<Event>{{'c', 5, 5}, {'c', 3, 3}, {'c', 4, 4}}));
    // A tick of 100 passes all three old due times, so an action left armed would show up as a
    // fourth event.
    ServerTick(100);
    EXPECT_EQ(s_events.size(), 3u) << "a destroyed timer fires no more";
}

TEST_F(ItemFile, TimerWithPendingActionsMustNotBeDeletedDirectly) {
    // The block runs in a child process, so neither the timer nor the abort touches this one. The
    // expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            RecordingTimer* timer = new RecordingTimer;
            ItemTimerAdd(timer, 1, 10, 1);
            delete timer;
        },
        "m_list.IsEmpty\\(\\)");
}

// Record 308 carries the item, a value and a length in seconds. The 2.5 seconds become 2500 ms, so
// the item is still assigned after 2499 and free one tick later. Its entry in the context's
// timers, keyed by item id, must go as well.
TEST_F(ItemFile, AssignmentRunsOnTheServerClock) {
    PlayerScript();
    Deliver(Rec(308).U(11).U(7).F(2.5f));
    EXPECT_TRUE(Find(11)->IsAssigned());
    ServerTick(2499);
    EXPECT_TRUE(Find(11)->IsAssigned());
    ServerTick(1);
    EXPECT_FALSE(Find(11)->IsAssigned());
    EXPECT_TRUE(Ctx()->timers.empty());
    // A new assignment replaces a running one; 344 ends it early.
    Deliver(Rec(308).U(11).U(7).F(10));
    // The second 308 reuses the item's key: one timer is left, holding value 8 and a single
    // pending action, so the first assignment's end cannot cut the new one short.
    Deliver(Rec(308).U(11).U(8).F(20));
    ASSERT_EQ(Ctx()->timers.size(), 1u);
    EXPECT_EQ(Ctx()->timers[11]->m_value, 8u);
    EXPECT_EQ(Ctx()->timers[11]->PendingCount(), 1u);
    // Set by hand so that the check below proves 344 clears the flag, and not merely that it was
    // never set.
    Find(11)->data.flags |= ITEM_FLAG_ASSIGNMENT;
    Deliver(Rec(344).U(11).U(3));
    EXPECT_FALSE(Find(11)->IsAssigned());
    EXPECT_FALSE(Find(11)->data.flags & ITEM_FLAG_ASSIGNMENT);
    EXPECT_TRUE(Ctx()->timers.empty());
    // Runs past the ends of both the 10 and the 20 second assignment, so a leftover action would
    // fire here on an item no longer assigned.
    ServerTick(30000);
    // Deleting an assigned item ends its assignment.
    Deliver(Rec(308).U(11).U(7).F(10));
    Deliver(Rec(348).U(0).U(11));
    EXPECT_TRUE(Ctx()->timers.empty());
    // The item is gone by now; its old 10 second end must not come due and look for it.
    ServerTick(30000);
}

// The seconds come from the server: NaN, negatives and huge values.
TEST_F(ItemFile, AssignmentSecondsAreBounded) {
    PlayerScript();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with everything, so a plain test for "below zero" would let it through,
    // and -0.0f equals 0 although its sign bit is set. All four must come out as 0 ms.
    for (float seconds : {nan, -5.0f, -0.0f, 0.0f}) {
        SCOPED_TRACE(seconds);
        Deliver(Rec(308).U(11).U(7).F(seconds));
        EXPECT_FALSE(Find(11)->IsAssigned()) << "0 ms ends at once";
        EXPECT_TRUE(Ctx()->timers.empty());
    }
    // 1e9 seconds are 1e12 ms, far more than 32 bits hold, and infinity has no integer value at
    // all. Both are cut to 0x003FFFFF ms, which is 4194303 ms or about 70 minutes.
    for (float seconds : {1e9f, std::numeric_limits<float>::infinity()}) {
        Deliver(Rec(308).U(11).U(7).F(seconds));
        ASSERT_EQ(Ctx()->timers.size(), 1u);
        // No tick has passed since the record, so target less current time is the full delay.
        EXPECT_EQ(Ctx()->timers[11]->m_targetMs - AgentGetSyncTime(), 0x003FFFFFu);
    }
}

TEST_F(ItemFile, FileTableQueuesNewFilesAndNotifiesOnce) {
    // Notify off: downloaded, no announcement.
    CreateLow(40, 9, 0, 0x80000000 | 500);
    // Bit 31 of the file word marks a file to fetch and is stripped before queueing: 0x80000000 |
    // 500 queues 500.
    ASSERT_EQ(s_queued.size(), 1u);
    EXPECT_EQ(s_queued[0].first, (Words{500}));
    EXPECT_EQ(s_queued[0].second, 0x14u);
    EXPECT_TRUE(s_whenDone.empty());
    // Known files only: nothing.
    CreateLow(41, 9, 0, 0x80000000 | 500);
    // File 500 entered the table with item 40, so a second item naming it queues nothing.
    EXPECT_EQ(s_queued.size(), 1u);
    // A composite item's file is no data file.
    CreateLow(42, 9, ITEM_FLAG_COMPOSITE, 0x80000000 | 501);
    // Bit 31 clear: none either.
    CreateLow(43, 9, 0, 502);
    EXPECT_EQ(s_queued.size(), 1u);
    ItemCliEnableFileNotify();
    Deliver(Rec(314).U(44).U(600));
    Deliver(Rec(314).U(45).U(601));
    Deliver(Rec(314).U(46).U(600));  // asked for, not yet in: not queued again, but waited for
    // One download from before plus 600 and 601. Item 46 names 600 again and adds none.
    EXPECT_EQ(s_queued.size(), 3u);
    // Three items wait, yet they share a single completion callback.
    ASSERT_EQ(s_whenDone.size(), 1u) << "registered once";
    m_ui->Clear();
    // The test plays the downloader here and runs the registered callback by hand.
    s_whenDone[0]();
    // Each waiting item gets its own message, in the order the records came, even though items 44
    // and 46 share file 600.
    EXPECT_EQ(m_ui->Ids(), (std::vector<uint32_t>(3, ITEM_UI_FILES_READY)));
    EXPECT_EQ(ByteLoadU32(m_ui->All()[0].data.data()), 44u);
    EXPECT_EQ(ByteLoadU32(m_ui->All()[1].data.data()), 45u);
    EXPECT_EQ(ByteLoadU32(m_ui->All()[2].data.data()), 46u);
    for (const auto& [file, done] : Ctx()->files.entries)
        EXPECT_EQ(done, 1u) << file;
    // Files already in: nothing to wait for.
    Deliver(Rec(314).U(48).U(600));
    EXPECT_EQ(s_whenDone.size(), 1u);
    EXPECT_TRUE(Ctx()->files.waiting.empty());
    // A new file registers again; a reset takes the callback back.
    Deliver(Rec(314).U(47).U(602));
    // The first callback has been used up, so an unfinished file needs a fresh registration.
    EXPECT_EQ(s_whenDone.size(), 2u);
    // The callback for file 602 is still outstanding, so the reset must withdraw it before
    // emptying the table; otherwise it could run later against entries that are gone. Notification
    // is switched off again too.
    ItemCliReset();
    EXPECT_EQ(s_removed, 1u);
    EXPECT_EQ(Ctx()->files.notify, 0u);
    EXPECT_TRUE(Ctx()->files.entries.empty());
}

TEST_F(ItemFile, BooksRequestTheirFilesUnlessNone) {
    // The low part of the item's code, 2, picks this row of the book table.
    const uint32_t* row = ConstItemGetBook(2);
    Create({.id = 50, .type = ITEM_TYPE_BOOK, .codes = {(647u << 20) | 2}});
    Words want;
    // Builds the expected request from the table itself: zero entries name no file, and the others
    // keep their order. A row of two zeros must queue nothing, which the first branch below
    // covers.
    for (uint32_t i = 0; i < 2; ++i) {
        if (row[i])
            want.push_back(row[i]);
    }
    if (want.empty()) {
        EXPECT_TRUE(s_queued.empty());
    } else {
        ASSERT_EQ(s_queued.size(), 1u);
        EXPECT_EQ(s_queued[0].first, want);
    }
    s_queued.clear();
    Create({.id = 51, .type = ITEM_TYPE_BOOK, .codes = {(647u << 20) | 33}});
    Create({.id = 52, .type = ITEM_TYPE_BOOK});
    EXPECT_TRUE(s_queued.empty());
    // Item 52 was created without codes, so there is no book number to read.
    EXPECT_EQ(ItemCliGetBook(52), ITEM_BOOK_NONE);
    // Pages.
    Deliver(Rec(311).U(2).U(3).Str(u"\x101", 8).Str(u"\x102", 8).Str(u"", 8).Str(u"\x104\x105", 8));
    const char16_t* texts[4];
    // Record 311 names book 2, not an item. Item 50 finds the page through its own book number, so
    // any item with that number would show the same texts.
    ASSERT_EQ(ItemCliGetBookPage(50, 3, texts), 1u);
    EXPECT_EQ(std::u16string(texts[1]), u"\x102");
    EXPECT_EQ(std::u16string(texts[3]), u"\x104\x105");
    EXPECT_EQ(ItemCliGetBookPage(50, 4, texts), 0u);
    // A failed lookup clears the output, so the pointers left from page 3 cannot be mistaken for
    // page 4.
    EXPECT_EQ(texts[0], nullptr);
    EXPECT_EQ(ItemCliGetBookPage(50, 1, texts), 0u) << "an earlier page never sent";
    EXPECT_EQ(ItemCliGetBookPage(52, 3, texts), 0u);
}

TEST_F(ItemFile, MarketListsPublishAndLoseRecreatedItems) {
    // Publishing with no entries pending still creates the list, empty and with its value.
    Deliver(Rec(343).U(1).U(9));
    ASSERT_TRUE(Ctx()->market[1]);
    EXPECT_TRUE(Ctx()->market[1]->entries.empty());
    EXPECT_EQ(Ctx()->market[1]->value, 9u);
    for (uint32_t item : {60u, 61u, 62u, 63u})
        Deliver(Rec(342).U(item).U(item + 1).U(item + 2).U(10));
    Deliver(Rec(343).U(1).U(4));
    // Record 342 only collects entries; 343 moves them into the list it names and leaves the
    // pending store empty.
    EXPECT_TRUE(Ctx()->marketPending.empty());
    auto& entries = Ctx()->market[1]->entries;
    ASSERT_EQ(entries.size(), 4u);
    // The third entry is item 62, and its second value was sent as 62 + 2.
    EXPECT_EQ(entries[2].value2, 64u);
    // The last field of 342 is an age in seconds, stored as a point in time. The comparison is "at
    // most" because the clock may have moved on since the record was handled.
    EXPECT_LE(entries[0].time, TimeGetUnix() - 10);
    Create({.id = 61, .type = 9});
    // Cleared after the first creation, so the ids checked below come from the second one alone.
    m_ui->Clear();
    Create({.id = 61, .type = 9}, 353);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].item, 60u);
    EXPECT_EQ(entries[1].item, 63u) << "the last entry takes the removed one's place";
    EXPECT_EQ(entries[2].item, 62u);
    EXPECT_EQ(m_ui->Ids(), (std::vector<uint32_t>{ITEM_UI_MARKET}));
}

// A server that never publishes cannot grow the pending entries without end.
TEST_F(ItemFile, MarketPendingEntriesAreBounded) {
    // Items run from 0 to ITEM_MARKET_PENDING_MAX + 2, which is three more than fit.
    for (uint32_t item = 0; item < ITEM_MARKET_PENDING_MAX + 3; ++item)
        Deliver(Rec(342).U(item).U(1).U(2).U(0));
    EXPECT_EQ(Ctx()->marketPending.size(), ITEM_MARKET_PENDING_MAX);
    EXPECT_EQ(LogCaptureAllContaining("market entries beyond"), 1) << "logged once, not per entry";
    Deliver(Rec(343).U(0).U(1));
    ASSERT_TRUE(Ctx()->market[0]);
    const auto& entries = Ctx()->market[0]->entries;
    ASSERT_EQ(entries.size(), ITEM_MARKET_PENDING_MAX);
    EXPECT_EQ(entries.back().item, ITEM_MARKET_PENDING_MAX - 1) << "the first ones are kept";
    EXPECT_EQ(LogCaptureAllContaining("without 3 dropped entries"), 1);
    // The next list starts afresh.
    Deliver(Rec(342).U(5).U(1).U(2).U(0));
    // Publishing resets the overflow state as well: the new list holds just the one entry, and the
    // overflow line still counts one.
    Deliver(Rec(343).U(1).U(1));
    EXPECT_EQ(Ctx()->market[1]->entries.size(), 1u);
    EXPECT_EQ(LogCaptureAllContaining("market entries beyond"), 1);
}

// Agent definition 4 shows items on the ground.
TEST_F(ItemFile, WorldItemsShowTheirItemAndAssignment) {
    PlayerScript();
    Deliver(Rec(308).U(11).U(6).F(30));
    auto create = [](uint32_t agent, uint32_t item) {
        const float inf = HUGE_VALF;
        Rec r(32);
        r.U(agent).U(item).U(ITEM_AGENT_DEF).U(AGENT_FLAG_SOLID).F(1000).F(1000).U(0).F(1).F(0).U(1);
        r.F(100).F(1).F(10).U(0).F(5).U(0).U(0).U(0).U(0).F(0).F(0);
        r.F(inf).F(inf).U(0).U(0).F(inf).F(inf).U(0);
        // The fields above must match the message's row in number and width; this catches a record
        // that is too short or too long before it is dispatched.
        ASSERT_EQ(r.bytes().size(), AgentMsgRecordBytes(32));
        AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER].dispatch(r.bytes().data(), nullptr);
        // A step of 0 ms lets the agent code run without using up any of the 30 second assignment.
        AgentStep(0);
    };
    create(70, 11);
    ASSERT_EQ(Find(11)->agent, 70u);
    // Held as a reference, so the later checks see the views change as records arrive.
    const auto& views = AvItemFakeGet().views;
    ASSERT_TRUE(views.count(70));
    EXPECT_EQ(views.at(70).item, 11u);
    EXPECT_EQ(views.at(70).value, 6u) << "an assigned item shows its timer's value";
    Deliver(Rec(340).U(11).U(1));
    EXPECT_EQ(AvItemFakeGet().calls.back(), (AvItemFakeRecord{AV_ITEM_REFRESH, 70, 0}));
    Deliver(Rec(344).U(11).U(71));
    // Ending the assignment takes the timer's value off the view, and the 71 sent with 344 arrives
    // as the target of the last view call.
    EXPECT_EQ(views.at(70).value, 0u);
    EXPECT_EQ(AvItemFakeGet().calls.back(), (AvItemFakeRecord{AV_ITEM_SET_TARGET, 70, 71}));
    // An agent for an item the client does not have: a log line, no view.
    create(72, 999);
    EXPECT_FALSE(views.count(72));
    EXPECT_EQ(LogCaptureAllContaining("world agent 72 shows item 999"), 1);
    AgentRemoveAll(1);
    EXPECT_TRUE(views.empty());
    // Removing the agent unlinks the item but does not delete it: item 11 is still found, with its
    // agent back at 0.
    EXPECT_EQ(Find(11)->agent, 0u);
}

}  // namespace
