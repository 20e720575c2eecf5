/*
 * Builds composite data files byte by byte in memory, parses them and checks what the lookup
 * functions then answer. The parsed tables are state shared by the whole process: a parse fills
 * them, the getters read them, and the fixture clears them after each test. One test compares the
 * reader with files made by a Python script, others cover the header bits, refused input, the end
 * of the file and the fallback between races. The last tests put a file into an in-memory archive
 * and load it by its id.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "composite/data/compositedata.h"
#include "const/constprog.h"
#include "tests/support/testarchive.h"
#include "tests/support/testpython.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
void PutU16(Bytes* b, uint16_t v) {
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}
void PutU32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back((uint8_t)(v >> (8 * i)));
}

// A file of one race whose lists are all empty but (profession 0, type 1),
// which names `listed`, and whose records follow record 0.
Bytes OneRace(const std::vector<uint16_t>& listed, const std::vector<std::vector<uint32_t>>& records) {
    // The leading byte is the number of races; the id lists follow, by profession and then by
    // type, each as a 16-bit count and that many 16-bit ids.
    Bytes b{1};
    for (uint32_t prof = 0; prof < COMPOSITE_PROFESSIONS; ++prof) {
        for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
            const bool here = prof == 0 && type == 1;
            PutU16(&b, here ? (uint16_t)listed.size() : 0);
            if (here) {
                for (uint16_t id : listed)
                    PutU16(&b, id);
            }
        }
    }
    // Record 0 is a bare header without files. It takes up an id, so the first entry of `records`
    // becomes record 1.
    PutU32(&b, 0);
    for (const std::vector<uint32_t>& words : records) {
        for (uint32_t w : words)
            PutU32(&b, w);
    }
    return b;
}

// Some tests pass a temporary that is gone before they read the tables, so they rely on the parsed
// data not pointing into `b`.
bool Parse(const Bytes& b) {
    return CompositeDataParse(b.data(), b.size());
}

class CompositeDataTest : public ::testing::Test {
protected:
    // A fixture that overrides this has to call it, or its tables stay loaded for the next test.
    void TearDown() override { CompositeDataClear(); }
};

// The world's writer and the reader agree on every record and list.
TEST_F(CompositeDataTest, ReadsTheWorldsWriter) {
    std::string folder = ::testing::TempDir() + "compositedata";
    std::filesystem::create_directories(folder);
    std::string command = std::string(TestPython()) + " '" + TQ_SOURCE_DIR +
                          "/composite/tests/compositedatafiles.py' '" + TQ_SOURCE_DIR + "' '" + folder + "'";
    // The script has to succeed first, since both composite.dat and expected.txt are read from its
    // folder.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(folder + "/composite.dat", std::ios::binary);
    // The `{}` is the end-of-stream iterator, so the whole file is read.
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(Parse(bytes));

    uint32_t records = 0;
    CompositeDataGetRecords(&records);
    uint32_t seenRecords = 0, seenLists = 0;
    std::ifstream facts(folder + "/expected.txt");
    for (std::string line; std::getline(facts, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "record") {
            uint32_t id, header;
            words >> id >> header;
            ASSERT_LT(id, records);
            const CompositeRecord& r = CompositeDataGetRecord(id);
            EXPECT_EQ(r.header, header) << line;
            for (uint32_t slot = 0; slot < COMPOSITE_FILES; ++slot) {
                // The facts line gives a value for every slot, including those the record leaves
                // at 0.
                uint32_t file;
                words >> file;
                EXPECT_EQ(r.file[slot], file) << line << " slot " << slot;
            }
            ++seenRecords;
        } else if (kind == "list") {
            uint32_t race, prof, type;
            words >> race >> prof >> type;
            std::vector<uint16_t> want;
            for (uint32_t id; words >> id;)
                want.push_back((uint16_t)id);
            uint32_t n = 0;
            const uint16_t* ids = CompositeDataGetTypeIds(type, race, prof, &n);
            ASSERT_TRUE(ids) << line;
            EXPECT_EQ(std::vector<uint16_t>(ids, ids + n), want) << line;
            ++seenLists;
        }
    }
    // The reader counts record 0, for which the facts file has no line; hence the one extra.
    EXPECT_EQ(seenRecords + 1, records);
    // A fixed count, so that facts without list lines cannot pass by comparing nothing.
    EXPECT_EQ(seenLists, 6u);
    // A failed ASSERT above returns early and leaves the folder behind for inspection.
    std::filesystem::remove_all(folder);
}

TEST_F(CompositeDataTest, RecordFilesFollowTheHeaderBits) {
    // Files 2, 5 and 10, lowest bit first; type 3, profession 4, overlay.
    const uint32_t header = (1u << 2) | (1u << 5) | (1u << 10) | COMPOSITE_HDR_OVERLAY | (4u << 18) | (3u << 22);
    // File words are packed: a clear bit has no word in the file. The three words therefore go to
    // slots 2, 5 and 10, and the other slots read 0.
    ASSERT_TRUE(Parse(OneRace({1}, {{header, 70, 71, 72}})));
    const CompositeRecord& r = CompositeDataGetRecord(1);
    EXPECT_EQ(r.header, header);
    EXPECT_EQ(CompositeRecordType(r), 3u);
    EXPECT_EQ(CompositeRecordProfession(r), 4u);
    const uint32_t want[COMPOSITE_FILES] = {0, 0, 70, 0, 0, 71, 0, 0, 0, 0, 72};
    for (uint32_t slot = 0; slot < COMPOSITE_FILES; ++slot)
        EXPECT_EQ(r.file[slot], want[slot]) << slot;
}

// Every corrupt form is refused and leaves no tables behind.
TEST_F(CompositeDataTest, RefusesCorruptFiles) {
    // These are shift counts: the profession takes the four bits from 18, the type the ten bits
    // from 22.
    const uint32_t typeBits = 22, profBits = 18;
    Bytes fine = OneRace({1}, {{1u, 9}});
    Bytes inFileList = fine;
    // Leaves three of the four bytes of file id 9.
    inFileList.pop_back();
    Bytes inList = OneRace({1, 1}, {{0}});
    inList.resize(1 + 2 + 2 + 2);  // race 0, profession 0: type 0 empty, type 1 n = 2, one id
    Bytes noRaceByte;
    // Promises 65535 ids with no bytes after the count.
    Bytes countPastEnd{1, 0xFF, 0xFF};
    // Range cases take the first bad value and the largest the field can hold: 20 and 1023 for the
    // type, 11 and 15 for the profession. With one record after record 0 the valid list ids end at
    // 1, so 2 is the first past the end.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", noRaceByte},
        {"list count past the end", countPastEnd},
        {"ends inside an id list", inList},
        {"ends inside a record's files", inFileList},
        {"type 20", OneRace({1}, {{20u << typeBits}})},
        {"type 1023", OneRace({1}, {{1023u << typeBits}})},
        {"profession 11", OneRace({1}, {{11u << profBits}})},
        {"profession 15", OneRace({1}, {{15u << profBits}})},
        {"list names record 2 of 2", OneRace({2}, {{0}})},
        {"list names record 0", OneRace({0}, {{0}})},
        {"list without records", OneRace({1}, {})},
        {"file id 0", OneRace({1}, {{1u, 0}})},
        {"file id without a name for its twin", OneRace({1}, {{2u, FILE_ID_MAX_NAMED}})},
        {"file id with the reserved bit", OneRace({1}, {{2u, FILE_ID_RESERVED_BIT | 5}})},
    };
    // Fills the tables first, so the first refusal has something to clear.
    ASSERT_TRUE(Parse(fine));
    for (const Case& c : cases) {
        EXPECT_FALSE(Parse(c.bytes)) << c.name;
        // Starts non-zero, so a 0 afterwards shows that the call wrote it.
        uint32_t count = 7;
        CompositeDataGetRecords(&count);
        EXPECT_EQ(count, 0u) << c.name;
        EXPECT_EQ(CompositeDataGetTypeIds(1, 0, 0, &count), nullptr) << c.name;
    }
    // The highest type and profession in range are taken.
    EXPECT_TRUE(Parse(OneRace({1}, {{(19u << typeBits) | (10u << profBits)}})));
}

// The format stores no record count; the reader goes on until too few bytes are left for another
// header.
TEST_F(CompositeDataTest, EndsAtARecordBoundary) {
    Bytes b = OneRace({1}, {{1u, 9}});
    ASSERT_TRUE(Parse(b));
    uint32_t count = 0;
    CompositeDataGetRecords(&count);
    EXPECT_EQ(count, 2u);
    // Fewer than four bytes after a record end the parse as well.
    for (int extra = 1; extra < 4; ++extra) {
        Bytes tail = b;
        tail.resize(b.size() + extra, 0xEE);
        EXPECT_TRUE(Parse(tail)) << extra;
        CompositeDataGetRecords(&count);
        EXPECT_EQ(count, 2u);
    }
}

TEST_F(CompositeDataTest, NoRacesAnswerNone) {
    // With no races there are no lists, and record 0 follows the count directly.
    Bytes b{0};
    PutU32(&b, 0);
    ASSERT_TRUE(Parse(b));
    uint32_t n = 5;
    for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
        EXPECT_EQ(CompositeDataGetTypeIds(type, 0, 0, &n), nullptr);
        EXPECT_EQ(n, 0u);
    }
}

// An empty list borrows the one of the profession's chapter race; a race
// beyond the file and values out of range answer none.
TEST_F(CompositeDataTest, EmptyListsFallBackByChapter) {
    // Three races; race r lists id r + 1 for (every profession, type 4).
    Bytes b{3};
    for (uint16_t race = 0; race < 3; ++race) {
        for (uint32_t prof = 0; prof < COMPOSITE_PROFESSIONS; ++prof) {
            for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
                // Race 2 lists nothing: it always falls back.
                const bool here = type == 4 && race != 2;
                PutU16(&b, here ? 1 : 0);
                if (here)
                    PutU16(&b, (uint16_t)(race + 1));
            }
        }
    }
    // Records 0 to 3, so that the listed ids 1 and 2 name existing records.
    for (int r = 0; r < 4; ++r)
        PutU32(&b, 0);
    ASSERT_TRUE(Parse(b));
    uint32_t n = 0;
    for (uint32_t prof = 0; prof < COMPOSITE_PROFESSIONS; ++prof) {
        // Race 1 has a list of its own, so the answer is its id 2 for every profession, without a
        // fallback.
        const uint16_t* own = CompositeDataGetTypeIds(4, 1, prof, &n);
        ASSERT_TRUE(own);
        EXPECT_EQ(*own, 2);
        uint32_t chapter = ConstCharGetProfessionChapter(prof);
        // Chapters count from 1 and races from 0: chapter 2 borrows from race 1 and gets id 2.
        // Chapter 0, or one whose race is not among the three, borrows from race 0 and gets id 1.
        uint32_t fallback = chapter ? chapter - 1 : 0;
        if (fallback >= 3)
            fallback = 0;
        const uint16_t* borrowed = CompositeDataGetTypeIds(4, 2, prof, &n);
        // Chapter 3 leads back to race 2, whose list is empty; the fallback is not followed a
        // second time.
        if (fallback == 2) {
            EXPECT_EQ(borrowed, nullptr) << prof;
        } else {
            ASSERT_TRUE(borrowed) << prof;
            EXPECT_EQ(n, 1u);
            EXPECT_EQ(*borrowed, fallback + 1) << prof;
        }
    }
    EXPECT_EQ(CompositeDataGetTypeIds(4, 3, 0, &n), nullptr);
    EXPECT_EQ(CompositeDataGetTypeIds(4, 0, COMPOSITE_PROFESSIONS, &n), nullptr);
    EXPECT_EQ(CompositeDataGetTypeIds(COMPOSITE_TYPES, 0, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST_F(CompositeDataTest, TextureSlotsHaveTwins) {
    for (uint32_t slot = 0; slot < COMPOSITE_FILES; ++slot) {
        const bool texture = slot != 0 && slot != 5 && slot != 10;
        EXPECT_EQ(CompositeDataHasLowResTwin(slot), texture) << slot;
    }
    // `ours` is compared up to its terminator and `rtl` as exactly two units, so the path must be
    // those two units and nothing more.
    char16_t ours[FILE_ID_MAX_PATH] = {}, rtl[3] = {};
    CompositeDataFileIdToName(13290, ours, FILE_ID_MAX_PATH);
    FileIdToName(13290, rtl);
    EXPECT_EQ(std::u16string(ours), std::u16string(rtl, 2));
}

using CompositeDataDeathTest = CompositeDataTest;

TEST_F(CompositeDataDeathTest, RecordIdsAreTheCallersToCheck) {
    // Gives records 0 and 1. Id 0 is refused although the record exists, and 2 is the first id
    // past the end.
    ASSERT_TRUE(Parse(OneRace({1}, {{0}})));
    EXPECT_DEATH(CompositeDataGetRecord(0), "id != 0");
    EXPECT_DEATH(CompositeDataGetRecord(2), "id < s_items.size");
    EXPECT_DEATH(CompositeDataHasLowResTwin(COMPOSITE_FILES), "slot < COMPOSITE_FILES");
}

class CompositeDataArchive : public CompositeDataTest {
protected:
    void SetUp() override {
        // The archive functions are installed before the open, so that it goes through them;
        // TearDown closes the archive before removing them.
        FileSetArchiveApi(&s_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        // CompositeDataLoad is given just a file id, so the archive has to be the default one.
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
        CompositeDataTest::TearDown();
    }
    // A failed ASSERT in here returns from Put alone; the calling test carries on.
    void Put(const Bytes& b) {
        HFile f = FileOpenArchive(m_archive, COMPOSITE_DATA_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f);
        FileWrite(f, b.data(), (uint32_t)b.size());
        HandleClose(f);
    }
    HArchive m_archive = nullptr;
    // Static because FileSetArchiveApi receives its address; one table outlives each fixture
    // object.
    static inline const FileArchiveApi s_api = TestArchiveApi();
};

TEST_F(CompositeDataArchive, LoadsByItsId) {
    Put(OneRace({1}, {{1u, 9}}));
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
    EXPECT_EQ(CompositeDataGetRecord(1).file[0], 9u);
    EXPECT_TRUE(ArchiveHasFile(m_archive, COMPOSITE_DATA_FILE_ID, 0));
}

using CompositeDataArchiveDeathTest = CompositeDataArchive;

// A corrupt file stops the program; so does a missing one.
TEST_F(CompositeDataArchiveDeathTest, CorruptOrMissingFileIsFatal) {
    // Type 20 is the first out of range, so the file opens but does not parse.
    Put(OneRace({1}, {{20u << 22}}));
    EXPECT_DEATH(CompositeDataLoad(COMPOSITE_DATA_FILE_ID),
        "Failed to parse composite data file \\(corrupt\\)");
    // Nothing is put under the next id, which makes the open itself fail, with a different
    // message.
    EXPECT_DEATH(CompositeDataLoad(COMPOSITE_DATA_FILE_ID + 1), "Failed to open composite data file");
}

}  // namespace
