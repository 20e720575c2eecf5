/*
 * Tests a table of file dependencies that lives in one process-wide store, both as raw bytes being
 * parsed and as dependency lists being expanded. Each record ties a file id to a base id and names
 * the base ids it needs; expansion turns requested base ids into file:base pairs with dependencies
 * ahead of their users. The fixture empties that store and the log around the tests, and loops
 * over cases empty the store again before each load. Results are compared as short text, so a
 * failure shows the whole order at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/filecli/fcdep.h"
#include "net/filecli/tests/fctest.h"

namespace {

// Z is the id no record defines; the tests use it to ask for something missing.
constexpr uint32_t A = 10001, B = 10002, C = 10003, D = 10004, Z = 19999;

// {file id, base id} pairs as "file:base" text.
std::string Text(const TArray<FcDepPair>& pairs) {
    // The separator goes in only once text is non-empty, so no pairs give "" and {1, A}, {2, B}
    // give "1:10001 2:10002".
    std::string text;
    for (const FcDepPair& p : pairs)
        text += (text.empty() ? "" : " ") + std::to_string(p.fileId) + ":" + std::to_string(p.baseId);
    return text;
}

uint32_t Load(const Bytes& bytes) {
    return FcDepLoad((uint32_t)bytes.size(), bytes.data());
}

// FcDepFree runs on both sides of a test because a failed assertion can leave records behind, and
// they would be counted or clash as duplicates in the next one.
struct FcDepTest : testing::Test {
    void SetUp() override {
        FcDepFree();
        ClearLog();
    }
    void TearDown() override {
        FcDepFree();
        // m_sort is still null here in tests that never expand anything.
        FcDepFreeSort(m_sort);
    }
    // Replaces the requested ids with the expansion in the same array. The file ids go in as 0, so
    // those in the returned text come from the table.
    std::string Expand(const std::vector<uint32_t>& baseIds, bool noDependencies = false) {
        TArray<FcDepPair> pairs;
        for (uint32_t baseId : baseIds)
            pairs.Add({0, baseId});
        FcDepExpand(&pairs, &m_sort, noDependencies);
        return Text(pairs);
    }
    // Working state that FcDepExpand takes by address. It is kept across calls within one test, so
    // repeated expansions also check that nothing from an earlier one leaks into the next.
    FcDepSort* m_sort = nullptr;
};

// Builds a raw table word by word, so malformed headers and missing terminators can be spelled out
// exactly.
Bytes Words(const std::vector<uint32_t>& words) {
    Bytes out;
    for (uint32_t w : words)
        PutU32(&out, w);
    return out;
}

// A table is a 0 word followed by records of file id, base id, dependency base ids and a closing
// 0. In {0, 20001, A, B, 0, 20002, B, 0} the first record needs B and the second needs nothing,
// giving two records.
TEST_F(FcDepTest, LoadChecksEveryRecordAndKeepsTheOnesBeforeAnError) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t error;
        uint32_t records;
    };
    // Fewer than two words left over is SHORT, while a complete id pair without its closing 0 is
    // UNTERMINATED. Ids with the top bit set are refused in either position: 0x80002711 is A with
    // that bit added. The last case stops at its third record, so the count stays 2.
    const Case cases[] = {
        {"empty table", Words({0}), FCDEP_OK, 0},
        {"two records", Words({0, 20001, A, B, 0, 20002, B, 0}), FCDEP_OK, 2},
        {"under four bytes", Bytes{0, 0, 0}, FCDEP_ERROR_SHORT, 0},
        {"nothing", Bytes{}, FCDEP_ERROR_SHORT, 0},
        {"first word not 0", Words({1, 20001, A, 0}), FCDEP_ERROR_HEADER, 0},
        {"one trailing word", Words({0, 7000, 9000, 0, 5}), FCDEP_ERROR_SHORT, 1},
        {"seven bytes of a record", Bytes{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, FCDEP_ERROR_SHORT, 0},
        {"no terminator", Words({0, 7000, 9000}), FCDEP_ERROR_UNTERMINATED, 0},
        {"dependencies run off", Words({0, 7000, 9000, 5, 6}), FCDEP_ERROR_UNTERMINATED, 0},
        {"file id 0", Words({0, 20001, A, 0, 0, B, 0}), FCDEP_ERROR_FILE_ID, 1},
        {"base id 0", Words({0, 20001, 0, 0}), FCDEP_ERROR_BASE_ID, 0},
        {"saved-copy file id", Words({0, 0x80004E21, A, 0}), FCDEP_ERROR_FILE_ID, 0},
        {"saved-copy base id", Words({0, 20001, 0x80002711, 0}), FCDEP_ERROR_BASE_ID, 0},
        {"base id twice", Words({0, 20001, A, 0, 20002, B, 0, 20003, A, 0}), FCDEP_ERROR_DUPLICATE, 2},
    };
    for (const Case& c : cases) {
        // A failed load keeps its earlier records, so without this the next count would include
        // them.
        FcDepFree();
        EXPECT_EQ(Load(c.bytes), c.error) << c.name;
        EXPECT_EQ(FcDepCount(), c.records) << c.name;
    }
}

TEST_F(FcDepTest, ExpansionListsEachBaseIdOnceAfterWhatItNeeds) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> records;
        std::vector<uint32_t> input;
        bool noDependencies;
        std::string expected;
    };
    // Each inner list is file id, base id, then dependencies. For A needing B and C, the
    // later-listed C comes out before B, and A follows both: 3, 2, 1. With noDependencies set, the
    // input order stands and only repeats are dropped.
    const Case cases[] = {
        {"last-listed dependency first", {{1, A, B, C}, {2, B}, {3, C}}, {A}, false, "3:10003 2:10002 1:10001"},
        {"shared dependency once", {{1, A, B, C}, {2, B, C}, {3, C}}, {A}, false, "3:10003 2:10002 1:10001"},
        {"input order kept", {{1, A}, {2, B}, {3, C}}, {C, A, B}, false, "3:10003 1:10001 2:10002"},
        {"without dependencies", {{1, A, B}, {2, B}}, {A, B}, true, "1:10001 2:10002"},
        {"an input twice", {{1, A, B}, {2, B}}, {A, A}, true, "1:10001"},
        {"missing input", {{1, A}}, {Z}, false, ""},
        {"missing dependency skipped", {{1, A, Z, B}, {2, B}}, {A}, false, "2:10002 1:10001"},
        {"deep chain", {{1, A, B}, {2, B, C}, {3, C, D}, {4, D}}, {A}, false, "4:10004 3:10003 2:10002 1:10001"},
        {"two roots share", {{1, A, C}, {2, B, C}, {3, C}}, {A, B}, false, "3:10003 1:10001 2:10002"},
    };
    for (const Case& c : cases) {
        FcDepFree();
        ASSERT_EQ(Load(Table(c.records)), FCDEP_OK) << c.name;
        EXPECT_EQ(Expand(c.input, c.noDependencies), c.expected) << c.name;
    }
    // Checked once after the loop because the log is not cleared between cases. 0x4e1f is Z, and
    // 0x1:0x2711 is file 1 with base id A, the record that named it. The case asking for Z
    // directly must not produce this text.
    EXPECT_EQ(LoggedContaining("FcDep (0x4e1f, 0x1:0x2711)"), 1);
}

TEST_F(FcDepTest, CyclesEndWithoutTheEdgeThatClosesThem) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> records;
        std::vector<uint32_t> input;
        std::string expected;
    };
    // Entering at D follows D, A, B, C; the edge from C back to A is dropped, so C is emitted
    // first and D last. Asking for both A and B still lists each once, in the order set by A.
    const Case cases[] = {
        {"two records", {{1, A, B}, {2, B, A}}, {A}, "2:10002 1:10001"},
        {"itself", {{1, A, A}}, {A}, "1:10001"},
        {"three records entered from outside", {{1, A, B}, {2, B, C}, {3, C, A}, {4, D, A}}, {D},
         "3:10003 2:10002 1:10001 4:10004"},
        {"every root", {{1, A, B}, {2, B, A}}, {A, B}, "2:10002 1:10001"},
    };
    for (const Case& c : cases) {
        FcDepFree();
        ClearLog();
        ASSERT_EQ(Load(Table(c.records)), FCDEP_OK) << c.name;
        EXPECT_EQ(Expand(c.input), c.expected) << c.name;
        EXPECT_GE(LoggedContaining("FcDep cycle"), 1) << c.name;
    }
}

TEST_F(FcDepTest, ExpansionTakesTheFileIdsTheTableHoldsNow) {
    ASSERT_EQ(Load(Table({{1, A, B}, {2, B}})), FCDEP_OK);
    TArray<FcDepPair> pairs;
    pairs.Add({777, A});  // the caller's file id plays no part
    FcDepExpand(&pairs, &m_sort, false);
    EXPECT_EQ(Text(pairs), "2:10002 1:10001");
    // The arguments are base id, file id, dependency count and dependency list. The record arrives
    // after m_sort has been used, so the second expansion must pick up the new entry.
    FcDepAdd(C, 3, 1, &A);
    EXPECT_EQ(Expand({C}), "2:10002 1:10001 3:10003");
}

TEST_F(FcDepTest, ListAllKeepsTheOrderOfAdding) {
    ASSERT_EQ(Load(Table({{3, C}, {1, A}, {2, B}})), FCDEP_OK);
    TArray<FcDepPair> pairs;
    FcDepListAll(&pairs);
    EXPECT_EQ(Text(pairs), "3:10003 1:10001 2:10002");
}

// FcDepSortPairs parses the same format but appends to the caller's array and leaves the shared
// table empty. Success adds a closing pair with both ids 4294967295, the largest 32-bit value,
// even for an empty table.
TEST_F(FcDepTest, SortedPairsEndWithTheMarkOrFailWithoutKeepingAnything) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;  // "" for a refused file
    };
    const Case cases[] = {
        {"sorted", Table({{3, C, A}, {1, A}, {2, B}}), "1:10001 2:10002 3:10003 4294967295:4294967295"},
        {"empty", Words({0}), "4294967295:4294967295"},
        {"truncated", Words({0, 1, A, 0, 2}), ""},
        {"unterminated", Words({0, 1, A}), ""},
        {"base id twice", Table({{1, A}, {2, A}}), ""},
        {"bad header", Words({5, 1, A, 0}), ""},
    };
    for (const Case& c : cases) {
        ClearLog();
        TArray<FcDepPair> pairs;
        pairs.Add({9, 9});  // what the caller had stays
        bool ok = FcDepSortPairs((uint32_t)c.bytes.size(), c.bytes.data(), &pairs);
        EXPECT_EQ(ok, !c.expected.empty()) << c.name;
        // A refused file must leave just "9:9", so pairs parsed before the error may not be
        // appended.
        EXPECT_EQ(Text(pairs), "9:9" + (c.expected.empty() ? "" : " " + c.expected)) << c.name;
        EXPECT_EQ(LoggedContaining("FcDep2"), ok ? 0 : 1) << c.name;
        EXPECT_EQ(FcDepCount(), 0u) << c.name;
    }
    // An empty table into an empty list.
    TArray<FcDepPair> pairs;
    Bytes empty = Words({0});
    EXPECT_TRUE(FcDepSortPairs((uint32_t)empty.size(), empty.data(), &pairs));
    EXPECT_EQ(Text(pairs), "4294967295:4294967295");
}

TEST_F(FcDepTest, AddingABaseIdTwiceIsAFault) {
    FcDepAdd(A, 1, 0, nullptr);
    // The death test runs the second add in a child process and matches the failed check's text,
    // so the parent's table still holds just the first record.
    EXPECT_DEATH(FcDepAdd(A, 2, 0, nullptr), "s_fileDeps.Find");
}

}  // namespace
