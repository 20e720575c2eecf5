/*
 * Checks address texts (parsing, formatting, comparing) and the name lookup, which answers through
 * a procedure. A lookup test passes an Answers object as user data; Proc appends the answer to it
 * under its lock, and the test sleeps in WaitFor until enough have come. An override or a replaced
 * resolver makes the answers known in advance, except in the localhost test. These settings and
 * the lookup thread belong to the process, so the fixtures shut the lookup down and put the
 * settings back after a test.
 */
#include "base/os/exe/exeaddr.h"
#include "tests/support/testprocess.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exeperf.h"
#include "base/os/exe/exethread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ThreadsForEach passes one pointer through to its callback, so the name sought and the result
// travel together in Search.
bool Listed(const char16_t* name) {
    struct Search {
        const char16_t* name;
        bool found;
    } search{name, false};
    ThreadsForEach(
        [](const ExeThreadRecord* r, void* p) {
            auto* s = static_cast<Search*>(p);
            // Or-ed, so that a later record with another name does not undo a match.
            s->found |= std::u16string(r->name) == s->name;
        },
        &search);
    return search.found;
}

std::u16string ToString(const NetAddress& a, unsigned format) {
    char16_t buf[32];
    ExeAddrToString(&a, buf, 32, format);
    return buf;
}

TEST(ExeAddr, ParseTable) {
    struct {
        const char16_t* text;
        int ok;
        const char16_t* expected;  // format 1
    } cases[] = {
        {u"127.0.0.1:6112", 1, u"127.0.0.1:6112"},
        {u" \t10.0.0.1", 1, u"10.0.0.1:80"},
        {u"10.0.0.1 trailing", 1, u"10.0.0.1:80"},
        {u"10.1", 1, u"10.1.0.0:80"},
        {u"0x7f.0.0.1", 1, u"127.0.0.1:80"},
        {u"010.0.0.1", 1, u"8.0.0.1:80"},
        {u"1.2.3.4:0x50", 1, u"1.2.3.4:80"},
        {u"255.255.255.255:65535", 1, u"255.255.255.255:65535"},
        {u"10.0.0.256", 0, nullptr},
        {u"0.0.0.0", 0, nullptr},
        {u"1.2.3.4:0", 0, nullptr},
        {u"1.2.3.4:70000", 0, nullptr},
        {u"1.2.3.4:", 0, nullptr},
        {u"1.2.3.4.5", 0, nullptr},
        {u"1.2.3.", 0, nullptr},
        {u"1..2", 0, nullptr},
        {u"1,2", 0, nullptr},
        {u"09.1.1.1", 0, nullptr},
        {u"host.example", 0, nullptr},
        {u"", 0, nullptr},
        {u"99999999999.1", 0, nullptr},
    };
    for (const auto& c : cases) {
        NetAddress a;
        // The fill exposes a field that a successful parse leaves unwritten: a reserved byte would
        // read 0xAB instead of 0.
        memset(&a, 0xAB, sizeof(a));
        EXPECT_EQ(ExeAddrParse(&a, c.text, 80), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok) {
            EXPECT_EQ(ToString(a, 1), c.expected);
            EXPECT_EQ(a.family, NET_ADDRESS_FAMILY);
            for (uint8_t b : a.reserved)
                EXPECT_EQ(b, 0);
        }
    }
    NetAddress a;
    EXPECT_EQ(ExeAddrParse(&a, u"1.2.3.4", 0), 0);  // no port at all
}

TEST(ExeAddr, LayoutMatchesTheSocketInterface) {
    NetAddress a;
    ASSERT_EQ(ExeAddrParse(&a, u"192.168.1.2:6112", 0), 1);
    // ip and port are stored in network byte order, while ExeAddrGetPort and ExeAddrSetPort speak
    // host order. On a little-endian machine port 6112, 0x17E0, is kept as 0xE017.
    EXPECT_EQ(a.ip, inet_addr("192.168.1.2"));
    EXPECT_EQ(a.port, htons(6112));
    EXPECT_EQ(ExeAddrGetPort(&a), 6112u);
    ExeAddrSetPort(&a, 80);
    EXPECT_EQ(a.port, htons(80));
    EXPECT_EQ(ToString(a, 0), u"192.168.1.2");
}

TEST(ExeAddr, CompareAndEqual) {
    NetAddress a, b, c;
    ExeAddrParse(&a, u"1.0.0.1:5", 0);
    ExeAddrParse(&b, u"1.0.0.1:6", 0);
    ExeAddrParse(&c, u"2.0.0.1:1", 0);
    EXPECT_EQ(ExeAddrCompare(&a, &a), 0);
    // Checks that swapping the arguments flips the sign, without fixing which of the two sorts
    // first.
    EXPECT_EQ(ExeAddrCompare(&a, &b), -ExeAddrCompare(&b, &a));
    EXPECT_NE(ExeAddrCompare(&a, &b), 0);
    EXPECT_NE(ExeAddrCompare(&a, &c), 0);
    EXPECT_EQ(ExeAddrCompare(&a, &c), -ExeAddrCompare(&c, &a));
    // a and b differ in their port, 5 against 6, and still count as equal: ExeAddrEqual looks at
    // the address alone. It therefore does not mean the same as a compare result of 0.
    EXPECT_TRUE(ExeAddrEqual(&a, &b));
    EXPECT_FALSE(ExeAddrEqual(&a, &c));
}

// The second argument is a regular expression matched against what the dying child writes to
// stderr, hence the escaped parentheses. Format 2 is the first number past the two formats used
// above.
TEST(ExeAddrDeath, ProgrammingErrors) {
    NetAddress a{};
    char16_t buf[8];
    EXPECT_DEATH(ExeAddrParse(nullptr, u"1.1.1.1", 1), "addr");
    EXPECT_DEATH(ExeAddrParse(&a, nullptr, 1), "str");
    EXPECT_DEATH(ExeAddrToString(&a, buf, 8, 2), "format < arrsize\\(s_fmts\\)");
    EXPECT_DEATH(ExeLookupStart(nullptr, nullptr, u"x", 1, nullptr), "lookupProc");
}

// Collects answers of the lookup procedure.
struct Answers {
    // Guards list and hold. The condition variable serves both: Proc notifies it after adding an
    // answer, Release after clearing hold.
    std::mutex lock;
    std::condition_variable changed;
    struct Answer {
        std::u16string name;
        std::vector<NetAddress> addresses;
        // Thread and threadName record where the procedure ran, which can be asked only from
        // inside it.
        std::thread::id thread;
        std::string threadName;
    };
    std::vector<Answer> list;
    bool hold = false;  // the procedure waits while set

    // Counts the answers since the object was made, not new ones: WaitFor(2) after one answer
    // waits for one more. After ten seconds it returns false, so a lost answer fails the test
    // instead of hanging it.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(10), [&] { return list.size() >= n; });
    }
};

// Name and addresses are copied into the list, so an answer stays readable after the procedure has
// returned.
void Proc(void* userData, const char16_t* name, unsigned count, const NetAddress* addresses) {
    Answers* answers = (Answers*)userData;
    std::unique_lock<std::mutex> l(answers->lock);
    // Linux thread names have at most 15 characters and a terminator; pthread_getname_np fails
    // with a smaller buffer.
    char threadName[16] = {};
    pthread_getname_np(pthread_self(), threadName, sizeof(threadName));
    answers->list.push_back(
        {name, std::vector<NetAddress>(addresses, addresses + count), std::this_thread::get_id(), threadName});
    // Has to come before the wait below: the test must learn of the answer while this thread is
    // still held in the procedure.
    answers->changed.notify_all();
    // The wait gives up the lock while it sleeps, so the test can read the list and Release can
    // clear hold. With hold false it returns at once.
    answers->changed.wait(l, [&] { return !answers->hold; });
}

// Does the same under a second function address, because ExeLookupCancel selects lookups by their
// procedure.
void OtherProc(void* userData, const char16_t* name, unsigned count, const NetAddress* addresses) {
    Proc(userData, name, count, addresses);
}

class ExeLookup : public testing::Test {
protected:
    // The shut-down comes first, while the overrides still stand, so that a lookup left over from
    // the test does not go out to the real resolver. The counter must then be back at 0, whether
    // the lookups were answered or dropped.
    void TearDown() override {
        ExeLookupShutdown(5000);
        ExeLookupClearOverrides();
        EXPECT_EQ(ExeLookupPerfCounter(IOPERF_LOOKUPS_PENDING), 0u);
    }
    // hold changes under the lock; otherwise a Proc that has just tested it but not yet gone to
    // sleep would miss the notification.
    void Release(Answers* a) {
        std::lock_guard<std::mutex> l(a->lock);
        a->hold = false;
        a->changed.notify_all();
    }
};

TEST_F(ExeLookup, OverrideAnswersWithThePortOfTheName) {
    TestInFreshProcess([&] {
        // With a null name the override holds for both names looked up below.
        ExeLookupOverride(nullptr, inet_addr("127.0.0.1"));
        Answers answers;
        uint32_t id = 0;
        // The port in the name wins over the argument: this one answers with 80, the next, which
        // names none, with 6112.
        ExeLookupStart(&id, Proc, u"auth1.tarnhollow.example:80", 6112, &answers);
        ExeLookupStart(&id, Proc, u"file1.tarnhollow.example", 6112, &answers);
        ASSERT_TRUE(answers.WaitFor(2));
        ASSERT_EQ(answers.list[0].name, u"auth1.tarnhollow.example:80");
        ASSERT_EQ(answers.list[0].addresses.size(), 1u);
        EXPECT_EQ(ToString(answers.list[0].addresses[0], 1), u"127.0.0.1:80");
        EXPECT_EQ(ToString(answers.list[1].addresses[0], 1), u"127.0.0.1:6112");
        EXPECT_NE(answers.list[0].thread, std::this_thread::get_id());
        EXPECT_EQ(answers.list[0].threadName, "ExeLookup");
        // A named thread, and the layer below was started first.
        EXPECT_TRUE(Listed(u"ExeLookup"));
        EXPECT_TRUE(Listed(u"W9xWorker"));
    });
}

TEST_F(ExeLookup, OverrideOfAddressZeroAnswersNothing) {
    // The entry is given in narrow characters and matches the UTF-16 name of the lookup. The
    // procedure is still called, with a count of 0.
    ExeLookupOverride("nowhere.example", 0);
    Answers answers;
    uint32_t id = 0;
    ExeLookupStart(&id, Proc, u"nowhere.example", 6112, &answers);
    ASSERT_TRUE(answers.WaitFor(1));
    EXPECT_TRUE(answers.list[0].addresses.empty());
}

TEST_F(ExeLookup, ResolverAnswersLocalhost) {
    Answers answers;
    uint32_t id = 0;
    ExeLookupStart(&id, Proc, u"localhost:4000", 1, &answers);
    ASSERT_TRUE(answers.WaitFor(1));
    ASSERT_FALSE(answers.list[0].addresses.empty());
    // The first address is enough to check, as a resolver may give several. The port is 4000 from
    // the text, not the 1 passed as default.
    EXPECT_EQ(ToString(answers.list[0].addresses[0], 1), u"127.0.0.1:4000");
}

TEST_F(ExeLookup, CancelAnswersOnceWithNothing) {
    ExeLookupOverride(nullptr, inet_addr("127.0.0.1"));
    Answers answers;
    answers.hold = true;  // the first answer keeps the lookup thread busy
    uint32_t first = 0, second = 0, third = 0, fourth = 0;
    ExeLookupStart(&first, Proc, u"a", 1, &answers);
    ASSERT_TRUE(answers.WaitFor(1));
    ExeLookupStart(&second, Proc, u"b", 1, &answers);
    ExeLookupStart(&third, Proc, u"c", 1, &answers);
    ExeLookupStart(&fourth, OtherProc, u"d", 1, &answers);
    // Ids are odd and go up by two, so even a wrap-around cannot produce 0, which ExeLookupCancel
    // takes to mean every lookup of a procedure.
    EXPECT_EQ(second, first + 2);
    EXPECT_EQ(third, second + 2);
    EXPECT_EQ(first & 1, 1u);
    // b and c share their procedure, so the id decides: b must come back empty while c still gets
    // its address.
    ExeLookupCancel(Proc, second);
    ExeLookupCancel(Proc, second);   // a second cancel finds nothing more
    ExeLookupCancel(OtherProc, 0);   // every lookup of that procedure
    Release(&answers);
    ASSERT_TRUE(answers.WaitFor(4));
    ExeLookupShutdown(5000);  // nothing more can be answered after this
    std::lock_guard<std::mutex> l(answers.lock);
    ASSERT_EQ(answers.list.size(), 4u);
    // Counted by name, since the order of the answers is left open. The cancelled b and d must be
    // answered exactly once, without addresses.
    int b = 0, c = 0, d = 0;
    for (auto& a : answers.list) {
        if (a.name == u"b") {
            ++b;
            EXPECT_TRUE(a.addresses.empty());
        } else if (a.name == u"c") {
            ++c;
            EXPECT_EQ(a.addresses.size(), 1u);
        } else if (a.name == u"d") {
            ++d;
            EXPECT_TRUE(a.addresses.empty());
        }
    }
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(d, 1);
}

TEST_F(ExeLookup, ShutdownFailsWhatIsPending) {
    ExeLookupOverride(nullptr, inet_addr("127.0.0.1"));
    Answers answers;
    answers.hold = true;
    uint32_t id;
    ExeLookupStart(&id, Proc, u"a", 1, &answers);
    ASSERT_TRUE(answers.WaitFor(1));
    ExeLookupStart(&id, Proc, u"b", 1, &answers);
    // The thread is held in the procedure: the stop is queued, and waiting
    // no time for it gives up on the thread; what is still pending goes
    // without its procedure, which would otherwise run after shut-down.
    ExeLookupShutdown(0);
    Release(&answers);
    ExeLookupShutdown(5000);  // waits for the thread given up on
    // Leaves time for a stray answer to b to arrive; checked at once, the list could look right
    // too early.
    ExeSleep(50);
    {
        std::lock_guard<std::mutex> l(answers.lock);
        ASSERT_EQ(answers.list.size(), 1u);
        EXPECT_EQ(answers.list[0].name, u"a");
    }
    EXPECT_EQ(ExeLookupPerfCounter(IOPERF_LOOKUPS_PENDING), 0u);
    // A new lookup starts the thread again.
    ExeLookupStart(&id, Proc, u"c", 1, &answers);
    // The list still holds the answer to a, so the new one is the second, at index 1.
    ASSERT_TRUE(answers.WaitFor(2));
    EXPECT_EQ(answers.list[1].addresses.size(), 1u);
}

// A resolver that holds the name "slow" until released and answers the
// others at once with 10.0.0.1.
std::atomic<bool> g_slowHeld{true};
// Calls for the slow name that have begun and ended; TearDown compares the two to learn whether
// one is still inside the resolver.
std::atomic<int> g_slowAsked;
std::atomic<int> g_slowReturned;
uint32_t SlowResolver(const char* host, uint32_t* addresses, unsigned max, unsigned* count) {
    *count = 0;
    if (!strcmp(host, "slow")) {
        ++g_slowAsked;
        // Gives up after 2000 rounds of 5 ms, about ten seconds, so a test that never releases the
        // name cannot block this thread for good.
        for (int i = 0; i < 2000 && g_slowHeld.load(); ++i)
            ExeSleep(5);
        // Counted before the result is back with the lookup, so a test that sees it has to allow
        // some more time for the result to be handled.
        ++g_slowReturned;
    }
    if (max)
        addresses[(*count)++] = inet_addr("10.0.0.1");
    return 0;
}

class ExeLookupSlow : public ExeLookup {
protected:
    void SetUp() override {
        g_slowHeld = true;
        ExeLookupSetResolver(SlowResolver);
    }
    // Releases the slow name and gives the resolver calls about two seconds to return before the
    // shut-down. SlowResolver is taken out last, after the lookup has stopped.
    void TearDown() override {
        g_slowHeld = false;
        for (int i = 0; i < 1000 && g_slowReturned.load() < g_slowAsked.load(); ++i)
            ExeSleep(2);
        ExeLookup::TearDown();
        ExeLookupSetResolver(nullptr);
    }
    // Lets the slow name resolve, then counts the answers a while later.
    size_t AnswersAfterTheSlowName(Answers* answers) {
        g_slowHeld = false;
        for (int i = 0; i < 1000 && !g_slowReturned.load(); ++i)
            ExeSleep(2);
        // A late result would show up as one more answer within this time.
        ExeSleep(50);
        std::lock_guard<std::mutex> l(answers->lock);
        return answers->list.size();
    }
    // Makes sure the name is already inside the resolver and not merely queued, so that the cancel
    // or shut-down that follows meets a call in progress.
    bool WaitAsked() {
        for (int i = 0; i < 1000 && !g_slowAsked.load(); ++i)
            ExeSleep(2);
        return g_slowAsked.load() > 0;
    }
};

TEST_F(ExeLookupSlow, SlowNameHoldsBackNoOtherAndItsCancelAnswersAtOnce) {
    Answers answers;
    uint32_t slow = 0, fast = 0;
    ExeLookupStart(&slow, Proc, u"slow", 1, &answers);
    ASSERT_TRUE(WaitAsked());
    // Answered while the first name still sits in SlowResolver: a resolver call that hangs must
    // not block the names behind it.
    ExeLookupStart(&fast, Proc, u"fast:80", 1, &answers);
    ASSERT_TRUE(answers.WaitFor(1));
    {
        std::lock_guard<std::mutex> l(answers.lock);
        EXPECT_EQ(answers.list[0].name, u"fast:80");
        ASSERT_EQ(answers.list[0].addresses.size(), 1u);
        EXPECT_EQ(ToString(answers.list[0].addresses[0], 1), u"10.0.0.1:80");
    }
    ExeLookupCancel(Proc, slow);
    ASSERT_TRUE(answers.WaitFor(2));
    EXPECT_EQ(g_slowReturned.load(), 0);  // answered while the name still resolves
    {
        std::lock_guard<std::mutex> l(answers.lock);
        EXPECT_EQ(answers.list[1].name, u"slow");
        EXPECT_TRUE(answers.list[1].addresses.empty());
    }
    EXPECT_EQ(AnswersAfterTheSlowName(&answers), 2u);  // the late result is dropped
}

TEST_F(ExeLookupSlow, ShutdownKeepsItsBoundAndNoProcedureRunsAfterIt) {
    Answers answers;
    uint32_t id = 0;
    ExeLookupStart(&id, Proc, u"slow", 1, &answers);
    ASSERT_TRUE(WaitAsked());
    auto start = std::chrono::steady_clock::now();
    ExeLookupShutdown(1000);
    auto took = std::chrono::steady_clock::now() - start;
    // The resolver stays held far longer than the 1000 ms allowed, so returning in under 900 shows
    // that shut-down fails the lookup without waiting for the name to resolve.
    EXPECT_LT(took, std::chrono::milliseconds(900));
    {
        std::lock_guard<std::mutex> l(answers.lock);
        ASSERT_EQ(answers.list.size(), 1u);  // failed before shut-down returned
        EXPECT_TRUE(answers.list[0].addresses.empty());
    }
    EXPECT_EQ(AnswersAfterTheSlowName(&answers), 1u);
}

// The child hands its result back through the exit code, because an expectation that failed there
// would not reach the parent. The id is 3 only when no earlier lookup was started in the same
// process.
TEST(ExeLookupFresh, FirstCancelIdIsThree) {
    EXPECT_EXIT(
        {
            ExeLookupOverride(nullptr, inet_addr("127.0.0.1"));
            Answers answers;
            uint32_t id = 0;
            ExeLookupStart(&id, Proc, u"x", 1, &answers);
            answers.WaitFor(1);
            ExeLookupShutdown(5000);
            exit(id == 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
