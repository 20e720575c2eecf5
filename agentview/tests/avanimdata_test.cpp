/*
 * Feeds made-up key tables and attach point lists to AvCharAnimGetFrom and checks the entries
 * built from them, the lookups, the sharing by file name and the removal of idle data. The fixture
 * sets up a property context and a clock that the tests move by hand, so idle times are exact.
 * Data got in a test has to be released before TearDown, because the shutdown there is fatal while
 * a user reference is left.
 */
#include "agentview/avanimdata.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "agentview/avseq.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "tests/support/testlog.h"

namespace {

// Two keys that count as fidgets: the fidget test expects both of them in m_fidgetKeys, and
// nothing else.
constexpr uint32_t kFidgetA = 0x3036F616;
constexpr uint32_t kFidgetF = 0xBEC590C6;

struct Model {
    const char16_t* name;
    std::vector<uint32_t> keys;
    std::vector<int32_t> attach;
};

class AvAnimDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        // The file time goes in as its low and high halves. The 1000 is the starting millisecond
        // count, from which the times in the purge test are reckoned.
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 1000);
        AvCharAnimStartup();
    }
    void TearDown() override {
        // The cache goes first, while the clock and the context it ran under are still in place.
        // The context is then unset before it is destroyed, so no dangling pointer stays current.
        AvCharAnimShutdown();
        EXPECT_EQ(AvCharAnimCount(), 0u) << "a data still in use";
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Each call takes a reference that the test must give back with AvCharAnimRelease. A name
    // already in the cache gives the existing data, whatever keys the model holds.
    static AvCharAnimData* Get(const Model& m, bool fidgets = false) {
        return AvCharAnimGetFrom(m.name, m.keys.data(), (uint32_t)m.keys.size(), m.attach.data(),
                                 (uint32_t)m.attach.size(), fidgets);
    }
    PropContext* m_context = nullptr;
};

using Entries = std::vector<std::vector<uint32_t>>;
// Turns each entry into {key, first, count}, so a whole table compares at once: {5, 0, 3} says
// that key 5 starts at sequence 0 and runs for 3.
Entries EntriesOf(const AvCharAnimData* d) {
    Entries out;
    for (const auto& e : d->m_dataArray)
        out.push_back({e.key, e.first, e.count});
    return out;
}

TEST_F(AvAnimDataTest, KeyTablesBecomeRunsInModelOrder) {
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;
        Entries entries;
        bool logs;
    } cases[] = {
        {"no sequences", {}, {{0, 0, 0}}, false},
        {"runs of variants", {5, 5, 5, 9, 0xFFFFFFFF}, {{0, 0, 0}, {5, 0, 3}, {9, 3, 1}, {0xFFFFFFFF, 4, 1}}, false},
        // A key out of order would break every binary search: it is dropped,
        // the indices of the others still point at their sequences.
        {"unsorted", {9, 5, 12}, {{0, 0, 0}, {9, 0, 1}, {12, 2, 1}}, true},
        {"a key repeated apart", {7, 8, 7, 7}, {{0, 0, 0}, {7, 0, 1}, {8, 1, 1}}, true},
        {"key 0 reads as no entry", {0, 3}, {{0, 0, 0}, {3, 1, 1}}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        AvCharAnimData* d = Get({u"runs.mdl", c.keys, {}});
        EXPECT_EQ(EntriesOf(d), c.entries) << c.what;
        EXPECT_EQ(d->m_seqCache.size(), AV_ANIM_CELLS);
        // One message for a table, not one for each dropped key: {7, 8, 7, 7} loses two keys and
        // logs once.
        EXPECT_EQ(s_logged.size(), c.logs ? 1u : 0u) << c.what;
        for (const auto& e : c.entries)
            if (e[0]) {
                EXPECT_EQ(d->m_dataArray[AnimFindEntry(d, e[0])].first, e[1]) << c.what;
            }
        // Key 6 is in none of the tables, and a key that is not found gives entry 0, the zero row
        // each table starts with.
        EXPECT_EQ(AnimFindEntry(d, 6), 0u);
        AvCharAnimRelease(d);
        // All cases use the name runs.mdl, so without emptying the cache the next Get would return
        // this case's table. The release has to come first, or the shutdown would be fatal.
        AvCharAnimShutdown();
    }
}

TEST_F(AvAnimDataTest, HugeKeyTablesStopBelowTheNotAvailableMark) {
    std::vector<uint32_t> keys;
    // The keys rise strictly, so none is dropped for its order and only the size limit is at work.
    // Entry 0 is the zero row, so key k * 16 lands at entry k; the last one kept is 65534, and
    // 65535 * 16 is not found.
    for (uint32_t k = 1; k <= 70000; ++k)
        keys.push_back(k * 16);
    LogCapture log;
    AvCharAnimData* d = Get({u"huge.mdl", keys, {}});
    ASSERT_EQ(d->m_dataArray.size(), (size_t)AV_ANIM_MAX_ENTRIES);
    EXPECT_EQ(s_logged.size(), 1u);
    uint32_t last = AnimFindEntry(d, 65534 * 16);
    EXPECT_EQ(last, 65534u);
    EXPECT_LT(last, AV_ANIM_CELL_NOT_AVAILABLE) << "every entry index fits a cell apart from the mark";
    EXPECT_EQ(AnimFindEntry(d, 255 * 16), 255u) << "entry 255 is a real entry";
    EXPECT_EQ(AnimFindEntry(d, 65535 * 16), 0u);
    AvCharAnimRelease(d);
}

TEST_F(AvAnimDataTest, OneDataPerFileNameInAnyCase) {
    Model a{u"Chars\\Warrior.MDL", {1, 2, kFidgetA}, {}};
    Model b{u"chars\\warrior.mdl", {99}, {}};
    AvCharAnimData* first = Get(a, false);
    AvCharAnimData* second = Get(b, true);
    EXPECT_EQ(first, second) << "the second builds nothing";
    // The zero row and the three keys of the first model; key 99 of the second was not added.
    EXPECT_EQ(second->m_dataArray.size(), 4u);
    EXPECT_TRUE(second->m_fidgetKeys.empty()) << "built without fidgets, stays so";
    // One reference for each of the two Gets and one that the cache itself holds.
    EXPECT_EQ(first->m_refCount, 3u);
    EXPECT_EQ(AvCharAnimCount(), 1u);

    std::u16string longName(300, u'x');
    Model cut{longName.c_str(), {}, {}};
    // Agrees with the 300-character name for 259 characters, but for case, and differs after that.
    // The two share data only if the cut is made before the names are compared.
    std::u16string same(AV_ANIM_NAME_CHARS, u'X');
    same += u"different tail";
    Model cutToo{same.c_str(), {}, {}};
    AvCharAnimData* c1 = Get(cut);
    AvCharAnimData* c2 = Get(cutToo);
    EXPECT_EQ(c1, c2) << "names are cut to 259 characters";
    EXPECT_EQ(c1->m_name.size(), (size_t)AV_ANIM_NAME_CHARS);
    for (AvCharAnimData* d : {first, second, c1, c2})
        AvCharAnimRelease(d);
}

TEST_F(AvAnimDataTest, FidgetsAttachPointsAndSkillSequences) {
    // 0x3036F616 + 23 passes the filter but is not in the table.
    uint32_t impostor = kFidgetA + 23;
    uint32_t hash = 0x30321B82;
    // Letter u comes twice, to make a run of two sequences. The attach ids are unsorted and
    // include both ends of int, where comparing by subtraction would overflow.
    Model m{u"fidget.mdl",
            {AvSeqKey(hash, 'b'), AvSeqKey(hash, 'u'), AvSeqKey(hash, 'u'), kFidgetA, impostor, kFidgetF},
            {5, -3, INT_MAX, INT_MIN, 0}};
    // The table has to be in rising order or keys would be dropped, and the order of the AvSeqKey
    // values cannot be seen from the letters.
    std::sort(m.keys.begin(), m.keys.end());
    AvCharAnimData* d = Get(m, true);
    EXPECT_EQ(d->m_fidgetKeys, (std::vector<uint32_t>{kFidgetA, kFidgetF}));
    for (int i = 0; i < 20; ++i) {
        uint32_t f = AnimRandomFidget(d);
        EXPECT_TRUE(f == kFidgetA || f == kFidgetF);
    }
    for (int32_t id : {5, -3, INT_MAX, INT_MIN, 0})
        EXPECT_TRUE(AnimHasAttachPoint(d, id)) << id;
    for (int32_t id : {1, -1, 6})
        EXPECT_FALSE(AnimHasAttachPoint(d, id)) << id;

    // Where the runs start depends on the sort above, so the expected indices are read from the
    // table. For u, the first of its two sequences is expected.
    uint32_t uFirst = d->m_dataArray[AnimFindEntry(d, AvSeqKey(hash, 'u'))].first;
    uint32_t bFirst = d->m_dataArray[AnimFindEntry(d, AvSeqKey(hash, 'b'))].first;
    struct Case {
        uint32_t stance, hash;
        bool found;
        uint32_t index;
    } cases[] = {
        {0, hash, true, uFirst},       // its own letter
        {3, hash, true, bFirst},       // h missing, b second in its order
        {1, hash, true, uFirst},       // s, d, t missing: u last
        {2, hash, true, uFirst},       // w, s, d missing
        {0, 0x11111111, false, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so the check below shows that the index is written even when
        // nothing is found, and is then 0.
        uint32_t index = 1234;
        EXPECT_EQ(AnimFindSequence(d, c.stance, c.hash, &index), c.found) << c.stance;
        EXPECT_EQ(index, c.index) << c.stance;
    }
    AvCharAnimRelease(d);

    AvCharAnimData* none = Get({u"plain.mdl", {}, {}}, true);
    EXPECT_EQ(AnimRandomFidget(none), 0xFFFFFFFFu);
    uint32_t index = 7;
    EXPECT_FALSE(AnimFindSequence(none, 0, hash, &index));
    EXPECT_EQ(index, 0u);
    AvCharAnimRelease(none);
}

TEST_F(AvAnimDataTest, IdleDataLivesAMinuteAndPurgesAtMostEvery15Seconds) {
    Model m{u"idle.mdl", {1, 2}, {}};
    Model other{u"other.mdl", {3}, {}};
    Model third{u"third.mdl", {4}, {}};
    // The pointer returned is no longer backed by a user reference. It stays good only while the
    // cache keeps the data, so after a purge it must not be followed.
    auto getRelease = [](const Model& model) {
        AvCharAnimData* d = Get(model);
        AvCharAnimRelease(d);
        return d;
    };
    AvCharAnimData* d = Get(m);  // t = 1000
    // A mark set by hand: data rebuilt at the same address would pass the pointer comparison below
    // but would have lost this cell.
    d->m_seqCache[17] = 4;
    AvCharAnimRelease(d);
    EXPECT_EQ(d->m_refCount, 1u) << "the cache's own";

    TimeAdvance(29000);  // t = 30000: a purge runs, 29 s idle is kept
    EXPECT_EQ(getRelease(m), d);
    EXPECT_EQ(d->m_seqCache[17], 4) << "cells kept";

    TimeAdvance(10000);  // t = 40000
    AvCharAnimData* o = getRelease(other);
    // By now idle.mdl has been idle for 55 s, since 30000, and other.mdl for 45 s, since 40000.
    TimeAdvance(45000);  // t = 85000: a purge runs, nothing 60 s idle
    getRelease(third);
    EXPECT_EQ(AvCharAnimCount(), 3u);

    TimeAdvance(6000);  // t = 91000: idle.mdl 61 s idle, last purge 6 s ago
    EXPECT_EQ(getRelease(m), d) << "revived before a purge came";
    EXPECT_EQ(AvCharAnimCount(), 3u);

    TimeAdvance(10000);  // t = 101000: other.mdl 61 s idle, purge due
    EXPECT_EQ(getRelease(m), d);
    // The last purge was 16 s ago, so another may run. idle.mdl was used at 91000 and third.mdl at
    // 85000, so both stay.
    EXPECT_EQ(AvCharAnimCount(), 2u) << "other.mdl purged";
    // Checked by the count and not against o, which points to purged data whose address may be
    // used again.
    AvCharAnimData* back = Get(other);
    EXPECT_EQ(AvCharAnimCount(), 3u) << "rebuilt";
    EXPECT_EQ(back->m_dataArray.size(), 2u);
    (void)o;
    AvCharAnimRelease(back);
}

TEST_F(AvAnimDataTest, ShutdownWithAUserLeftIsFatal) {
    AvCharAnimData* d = Get({u"held.mdl", {}, {}});
    AvCharAnimRelease(d);
    d->m_refCount = 2;  // a user reference taken around Get
    // The death test runs the shutdown in a child process, so the cache here is untouched. The
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(AvCharAnimShutdown(), "GetRefCount\\(\\) == 1");
    // Back to the cache's own reference, or the shutdown in TearDown would be fatal as well.
    d->m_refCount = 1;
}

}  // namespace
