// Markers, the explored map in bands, mission bits, minimap notices, the
// prefetched files and the hireable list, driven by the server's messages.
#include <cmath>
#include <random>

#include "base/rtl/byteio.h"
#include "char/charhireable.h"
#include "char/charmap.h"
#include "char/charprefetch.h"
#include "char/charquest.h"
#include "char/tests/charclitest.h"

namespace maptest {

// Delivers numbered messages as the server would, then checks what the client did through its
// getters, the UI notices and the captured log. For the explored map, PutRun, Encode and Packed
// build the compressed stream, SendMap announces its size and sends it in pieces, and Explored and
// Cells read the decoded map back for comparison. The MapTest fixture swaps in a recorder that
// keeps the notice payloads the tests compare. Client state, log and recorder carry over from step
// to step within a test, so the order of messages matters and counts are usually taken after a
// clear.
constexpr float INF = HUGE_VALF;

using Bytes = std::vector<uint8_t>;
using Grid = std::vector<std::vector<bool>>;  // [row][column]

// One run's bytes: 255s and the rest.
void PutRun(Bytes* out, uint32_t length) {
    // A byte below 255 ends a run, so an exact multiple of 255 still needs a closing 0: 255
    // becomes 255, 0 and 510 becomes 255, 255, 0. With >= weakened to >, a length of 255 would be
    // written as a lone 255 and read as unfinished.
    for (; length >= 255; length -= 255)
        out->push_back(255);
    out->push_back((uint8_t)length);
}

// The server's form of a grid: per band of 16 rows, its runs.
Bytes Encode(const Grid& grid, uint32_t x) {
    // Runs alternate between unexplored and explored, starting with unexplored in each band. Rows
    // after the last full band of 16 are left out.
    Bytes out;
    for (size_t band = 0; band + 16 <= grid.size(); band += 16) {
        Bytes runs;
        bool value = false;
        uint32_t run = 0;
        bool first = true;
        for (size_t row = band; row < band + 16; ++row) {
            for (uint32_t col = 0; col < x; ++col) {
                if (grid[row][col] == value) {
                    ++run;
                    continue;
                }
                // Only the first run can be empty, when the band opens with an explored cell, so
                // it is stored as it is. Later runs hold at least one cell and are stored less
                // one: two explored cells at the start give 0, 1.
                PutRun(&runs, first ? run : run - 1);
                first = false;
                value = !value;
                run = 1;
            }
        }
        // The band's last run is still open when the loops end, so it is written here. Value and
        // run start afresh with the next band, so no run crosses a band edge.
        PutRun(&runs, first ? run : run - 1);
        // The band's length is counted in bytes, not runs, and goes low byte first ahead of the
        // runs.
        out.push_back((uint8_t)runs.size());
        out.push_back((uint8_t)(runs.size() >> 8));
        out.insert(out.end(), runs.begin(), runs.end());
    }
    return out;
}

Words Packed(const Bytes& bytes) {
    // Four bytes go to a word, the first in the lowest bits, and the last word is padded with
    // zeros. {2, 0, 5, 26} becomes 0x1a050002. The padding is why the byte count has to be sent
    // separately.
    Words words((bytes.size() + 3) / 4, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 4] |= (uint32_t)bytes[i] << (8 * (i % 4));
    return words;
}

// Adds to the base fixture a recorder for the map, mission, party and hireable notices, and
// helpers that send an explored map and read it back.
class MapTest : public CharCliTest {
public:
    void SetUp() override {
        CharCliTest::SetUp();
        // Destroys the base fixture's recorder before its replacement is built; assigning alone
        // would have both alive for a moment.
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_MAP_MARKED, CHAR_UI_MARKER_CHANGED, CHAR_UI_MINIMAP_DRAW, CHAR_UI_MINIMAP_PING,
            CHAR_UI_HERO_FLAG_ALL, CHAR_UI_MISSION_BIT4, CHAR_UI_MISSION_BITS, CHAR_UI_PARTY_FORMATION,
            CHAR_UI_HIREABLE_ADDED});
        // The sizes are payload bytes to keep for each message. Last reads them back as 32-bit
        // words, so 12 bytes give the three words a ping is compared with.
        m_ui->Copy(CHAR_UI_MINIMAP_PING, 12);
        m_ui->Copy(CHAR_UI_HERO_FLAG_ALL, 16);
        m_ui->Copy(CHAR_UI_MISSION_BIT4, 8);
        m_ui->Copy(CHAR_UI_PARTY_FORMATION, 4);
        m_ui->Copy(CHAR_UI_HIREABLE_ADDED, 4);
        // A drawing's payload points to its knots, so a plain copy of the bytes would keep a
        // pointer rather than the points. The decoder flattens it to agent, value, count and then
        // x, y for each knot.
        m_ui->SetDecoder([](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen* seen) {
            if (msg != CHAR_UI_MINIMAP_DRAW)
                return;
            const auto* p = (const CharCliMinimapDrawPayload*)first;
            Words words = {p->agent, p->value, p->count};
            for (uint32_t i = 0; i < p->count; ++i) {
                words.push_back((uint32_t)p->knots[i].x);
                words.push_back((uint32_t)p->knots[i].y);
            }
            seen->data.resize(words.size() * 4);
            for (size_t i = 0; i < words.size(); ++i)
                ByteStoreU32(seen->data.data() + 4 * i, words[i]);
        });
    }

    // Gives the newest notice's payload as words, or an empty list if none was seen, so a missing
    // notice fails the comparison instead of reading past the end.
    Words Last(uint32_t msg) const {
        const auto seen = m_ui->Of(msg);
        Words out;
        if (seen.empty())
            return out;
        for (size_t i = 0; i + 4 <= seen.back().data.size(); i += 4)
            out.push_back(ByteLoadU32(seen.back().data.data() + i));
        return out;
    }

    // Sends a stream as the server does: its size first, then pieces of at
    // most `piece` words.
    static void SendMap(uint32_t x, uint32_t y, const Bytes& stream, size_t piece = 64) {
        // The begin carries the exact byte count, before padding to words. An empty stream sends
        // the begin alone, as the loop below has nothing to send. The piece size must be above
        // zero or that loop would not advance.
        Deliver(CRec(138).U(x).U(y).U((uint32_t)stream.size()));
        const Words words = Packed(stream);
        for (size_t at = 0; at < words.size(); at += piece) {
            const size_t n = std::min(piece, words.size() - at);
            Deliver(CRec(137).Array(Words(words.begin() + at, words.begin() + at + n), 64));
        }
    }
    // Takes the size from the client, not from what was sent, so a wrong size shows up in the
    // comparison too. The getter wants the column first while the grid is indexed row first.
    static Grid Explored() {
        const uint32_t* dims = CharCliGetMapBits();
        Grid grid(dims[1], std::vector<bool>(dims[0]));
        for (uint32_t row = 0; row < dims[1]; ++row) {
            for (uint32_t col = 0; col < dims[0]; ++col)
                grid[row][col] = CharCliMapIsExplored(col, row);
        }
        return grid;
    }
    // The explored cells as "row,column" pairs.
    static std::vector<std::pair<uint32_t, uint32_t>> Cells() {
        // Cells come out row by row and by column within a row; expected lists must be in that
        // order, since the vectors are compared element by element.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const Grid grid = Explored();
        for (uint32_t row = 0; row < grid.size(); ++row) {
            for (uint32_t col = 0; col < grid[row].size(); ++col) {
                if (grid[row][col])
                    out.push_back({row, col});
            }
        }
        return out;
    }
};

using Cell = std::pair<uint32_t, uint32_t>;
using CellList = std::vector<Cell>;

// The cells of a row of a 32-cell map from a column on.
CellList Row(uint32_t row, uint32_t from) {
    CellList cells;
    for (uint32_t col = from; col < 32; ++col)
        cells.push_back({row, col});
    return cells;
}

// Streams are written by hand here, so the format is checked without relying on Encode. Each send
// replaces the map, which keeps one case's cells out of the next.
TEST_F(MapTest, BandsAndRunsAsTheServerWritesThem) {
    // A band of a 32-wide map has 512 cells. In the third case the bytes 1, 0, 2, 1, 255, 249 mean
    // 1 unexplored, 1 explored, 3 unexplored, 2 explored and 505 unexplored, 512 in all, which
    // leaves cells 1, 5 and 6 explored. In the unfinished word case, 0, 31, 8, 2 explores cells 0
    // to 31, but the three at 41 to 43 are lost because their word is never filled.
    struct Case {
        const char* what;
        uint32_t y;
        Bytes stream;
        CellList cells;
    } cases[] = {
        {"an empty band leaves its rows unexplored", 16, {0, 0}, {}},
        {"a band starting with a zero run starts explored", 16, {4, 0, 0, 1, 255, 254}, {{0, 0}, {0, 1}}},
        {"later runs are one longer", 16, {6, 0, 1, 0, 2, 1, 255, 249}, {{0, 1}, {0, 5}, {0, 6}}},
        {"a first run of 255, 0 is 255 cells", 16, {3, 0, 255, 0, 0}, {{7, 31}}},
        {"a later run of 255, 0 is 256 cells", 16, {4, 0, 0, 255, 0, 0}, {}},
        {"the second band starts at its own rows", 32, {0, 0, 2, 0, 0, 31}, Row(16, 0)},
        {"a stream shorter than the map leaves the rest unexplored", 32, {2, 0, 5, 26}, Row(0, 5)},
        {"a lone byte where a band's length would be is no band", 32, {2, 0, 5, 26, 7}, Row(0, 5)},
        {"a band's runs may stop at the end of a word", 16, {2, 0, 40, 23}, Row(1, 8)},
        {"a word a band's runs leave unfinished is not written", 16, {4, 0, 0, 31, 8, 2}, Row(0, 0)},
        {"a band longer than the stream keeps the runs that came", 16, {9, 0, 0, 31}, Row(0, 0)},
        {"rows beyond the last full band are not sent", 20, {2, 0, 0, 31}, Row(0, 0)},
    };
    // Case 5's second run covers cells 0 to 255.
    for (uint32_t cell = 0; cell < 256; ++cell)
        cases[4].cells.push_back({cell / 32, cell % 32});
    for (const Case& c : cases) {
        LogCaptureAllClear();
        SendMap(32, c.y, c.stream);
        EXPECT_EQ(CharCliGetMapBits()[1], c.y) << c.what;
        EXPECT_EQ(Cells(), c.cells) << c.what;
        // Short or cut streams are accepted quietly; they must not be logged as dropped messages.
        EXPECT_EQ(LoggedContaining("dropped"), 0) << c.what;
    }
}

TEST_F(MapTest, AStreamInPiecesGivesTheGridBack) {
    // The fixed seed repeats the same sizes and piece lengths on every run, so a failing round can
    // be reproduced.
    std::mt19937 random(7);
    for (uint32_t round = 0; round < 4; ++round) {
        // Widths are multiples of 32, from 32 to 256, and heights multiples of 16, from 16 to 96,
        // so Encode's full bands cover the whole grid.
        const uint32_t x = 32 * (1 + random() % 8), y = 16 * (1 + random() % 6);
        Grid grid(y, std::vector<bool>(x));
        // Patches of explored cells, and a long row so runs pass 255.
        for (uint32_t row = 0; row < y; ++row) {
            for (uint32_t col = 0; col < x; ++col)
                grid[row][col] = (row / 3 + col / 5 + round) % 4 == 0 || (row == 5 && round == 2);
        }
        const Bytes stream = Encode(grid, x);
        // Pieces of one to seven words let a band's length or a run be split between messages.
        SendMap(x, y, stream, 1 + random() % 7);
        EXPECT_EQ(Explored(), grid) << round;
        // The gathering buffer must be empty once the announced bytes have arrived, and the map
        // holds one bit per cell in 32-bit words.
        EXPECT_EQ(Ctx()->accumMapInitData.Count(), 0u);
        EXPECT_EQ(CharCliGetMapBitArray()->Count(), x * y / 32);
    }
    // An empty stream is an unexplored map of the new size at once.
    Deliver(CRec(138).U(64).U(16).U(0));
    EXPECT_EQ(CharCliGetMapBits()[0], 64u);
    EXPECT_EQ(CharCliGetMapBitArray()->Count(), 32u);
    EXPECT_EQ(Cells(), CellList{});
}

TEST_F(MapTest, MarksCoverTheBlockAroundTheCellInsideTheMap) {
    // Before any map: nothing, not even a notice.
    Deliver(CRec(139).U(0).U(0));
    // The map must still have no size at this point, so this check has to come before the first
    // SendMap.
    EXPECT_EQ(m_ui->Count(CHAR_UI_MAP_MARKED), 0u);
    SendMap(64, 32, {});
    // A mark explores the cell and its neighbours, clipped at the edges: {63, 5} on a 64-wide map
    // has no column 64 and gives six cells, not nine. {31, 10} spans columns 30 to 32 and so
    // crosses from one 32-bit word into the next.
    struct Case {
        uint32_t x, y;
        CellList cells;
    } cases[] = {
        {0, 0, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {63, 5, {{4, 62}, {4, 63}, {5, 62}, {5, 63}, {6, 62}, {6, 63}}},
        {10, 31, {{30, 9}, {30, 10}, {30, 11}, {31, 9}, {31, 10}, {31, 11}}},
        {31, 10, {{9, 30}, {9, 31}, {9, 32}, {10, 30}, {10, 31}, {10, 32}, {11, 30}, {11, 31}, {11, 32}}},
    };
    for (const Case& c : cases) {
        // The empty map wipes the previous case's mark, as marks add to what is already explored.
        SendMap(64, 32, {});
        m_ui->Clear();
        Deliver(CRec(139).U(c.x).U(c.y));
        EXPECT_EQ(Cells(), c.cells) << c.x << "," << c.y;
        EXPECT_EQ(m_ui->Count(CHAR_UI_MAP_MARKED), 1u);
    }
}

// Dimensions, streams and marks the server may not make the client act on:
// each is logged and the explored map stays as it was.
TEST_F(MapTest, HostileMapMessagesChangeOnlyTheLog) {
    // Three unexplored cells and then 28 + 1 explored ones give the 29 cells counted below, a
    // pattern that any stray write would disturb.
    SendMap(32, 16, {2, 0, 3, 28});
    const Grid before = Explored();
    ASSERT_EQ(Cells().size(), 29u);
    // The text is also the log line searched for. The run 255, 255, 3 is 513 cells, one more than
    // the band's 512. {2, 0, 5, 255} ends its band before the run's closing byte. A 16-row map has
    // a single band, so even one byte after it is too many, though the same lone byte is accepted
    // where a second band could still follow.
    struct Case {
        const char* what;
        uint32_t x, y;
        Bytes stream;
    } cases[] = {
        {"explored map of 33 x 16", 33, 16, {}},
        {"explored map of 8224 x 16", 8224, 16, {}},
        {"explored map of 32 x 8208", 32, 8208, {}},
        {"explored map of 8192 x 4096", 8192, 4096, {}},
        {"explored map of 4294967264 x 8192", 0xffffffe0u, 8192, {}},
        {"a run past its band", 32, 16, {5, 0, 0, 255, 255, 255, 0}},
        {"a run past its band", 32, 16, {4, 0, 255, 255, 3, 0}},
        {"a run past its band's bytes", 32, 16, {2, 0, 5, 255}},
        {"bands beyond the map", 32, 16, {2, 0, 5, 1, 2, 0, 5, 1}},
        {"bands beyond the map", 32, 16, {2, 0, 5, 1, 7}},
    };
    for (const Case& c : cases) {
        LogCaptureAllClear();
        m_ui->Clear();
        SendMap(c.x, c.y, c.stream);
        EXPECT_EQ(LoggedContaining(c.what), 1) << c.what;
        EXPECT_EQ(CharCliGetMapBits()[0], 32u) << c.what;
        EXPECT_EQ(Explored(), before) << c.what;
    }
    // A stream larger than the limit is refused before its buffer is made.
    LogCaptureAllClear();
    Deliver(CRec(138).U(32).U(16).U(CHAR_MAP_DATA_MAX + 1));
    EXPECT_EQ(LoggedContaining("stream of 4194305 bytes"), 1);
    // Nothing may be left gathering after a refusal.
    EXPECT_EQ(Ctx()->accumMapInitData.Count(), 0u);
    // A refused begin ends a stream still open: the refused stream's pieces
    // are not read into the earlier one.
    LogCaptureAllClear();
    // Opens a valid stream of four bytes, which the refused width of 33 must close. The piece
    // after that would otherwise complete this stream and change the map.
    Deliver(CRec(138).U(32).U(16).U(4));
    Deliver(CRec(138).U(33).U(16).U(4));
    Deliver(CRec(137).Array(Packed({2, 0, 0, 9}), 64));
    EXPECT_EQ(LoggedContaining("without its begin"), 1);
    EXPECT_EQ(Explored(), before);
    EXPECT_EQ(Ctx()->accumMapInitData.Count(), 0u);
    // Pieces without a begin, and pieces after the stream was whole.
    LogCaptureAllClear();
    Deliver(CRec(137).Array({1, 2}, 64));
    EXPECT_EQ(LoggedContaining("without its begin"), 1);
    Deliver(CRec(137).Array(Words(65, 1), 64));
    // One word over the 64 a piece may carry; the size is reported rather than a missing begin.
    EXPECT_EQ(LoggedContaining("explored map data of 65 words"), 1);
    // Marks outside the map.
    for (auto [x, y] : {Cell{32, 0}, Cell{0, 16}, Cell{0xffffffff, 0xffffffff}}) {
        LogCaptureAllClear();
        Deliver(CRec(139).U(x).U(y));
        // Columns run from 0 to 31 and rows from 0 to 15, so 32 and 16 are the first values
        // outside. The largest 32-bit value checks that adding one for the neighbours cannot wrap
        // it back inside.
        EXPECT_EQ(LoggedContaining("outside the 32 x 16 map"), 1);
    }
    EXPECT_EQ(Explored(), before);
    EXPECT_EQ(m_ui->Count(CHAR_UI_MAP_MARKED), 0u);
}

TEST_F(MapTest, MarkersByIdWithTheirNotices) {
    Deliver(CRec(140).U(5).F(1).F(2).U(3).U(0x1ff).U(7).U(8).Str(u"Gate", 8));
    Deliver(CRec(140).U(2).F(4).F(5).U(0).U(1).U(0).U(0).Str(u"", 8));
    Deliver(CRec(142).U(5).U(0x12));
    Deliver(CRec(143).U(5).U(99));
    // Free rows and unknown ids change nothing and say nothing.
    Deliver(CRec(141).U(3));
    Deliver(CRec(142).U(4000).U(1));
    Deliver(CRec(143).U(0).U(1));
    // Two markers added and two changes to marker 5 make four notices; the three messages for
    // absent markers add none.
    EXPECT_EQ(m_ui->Count(CHAR_UI_MARKER_CHANGED), 4u);
    EXPECT_EQ(m_ui->Of(CHAR_UI_MARKER_CHANGED).back().first, 5u);
    CharCliMarkerOut out{};
    ASSERT_EQ(CharCliGetMarker(5, &out), 1u);
    EXPECT_EQ(out.position.x, 1.0f);
    EXPECT_EQ(out.position.plane, 3u);
    EXPECT_EQ(out.kind, 0x12u);
    EXPECT_EQ(out.value, 7u);
    // The later messages replaced the kind 0x1ff with 0x12 and the second value 8 with 99, and
    // left the rest of the marker alone.
    EXPECT_EQ(out.value2, 99u);
    EXPECT_EQ(Str(out.name), u"Gate");
    Words ids;
    uint32_t index = 0;
    // The index carries the walk's position between calls. Rows without a marker are skipped, so
    // ids 0, 1, 3 and 4 do not appear.
    while (CharCliMarkerEnum(&index, &out))
        ids.push_back(out.markerId);
    EXPECT_EQ(ids, (Words{2, 5}));
    Deliver(CRec(141).U(5));
    EXPECT_EQ(CharCliGetMarker(5, &out), 0u);
    // A failed lookup leaves id 0 and a null name in the output, not the values of the marker
    // found earlier.
    EXPECT_EQ(out.markerId, 0u);
    EXPECT_EQ(out.name, nullptr);
    // Ids past the range are logged, not grown into the table.
    LogCaptureAllClear();
    Deliver(CRec(140).U(CHAR_MARKER_ID_LIMIT).F(1).F(2).U(0).U(0).U(0).U(0).Str(u"", 8));
    EXPECT_EQ(LoggedContaining("marker 65536 out of range"), 1);
    // The table is indexed by id, so the highest id, 5, makes it six rows long. Removing marker 5
    // freed its row without shortening the table.
    EXPECT_EQ(Ctx()->markerArray.Count(), 6u);
    CharCliContextReset();
    EXPECT_EQ(Ctx()->markerArray.Count(), 0u);
}

TEST_F(MapTest, MissionTablesInPairs) {
    // Each table gets a different bit, 0 to 4, so a swapped pair or order would show. Within a
    // pair, a bit in the first table reads as state 2 and one in the second as state 1.
    Deliver(CRec(147).Array({1}, 32).Array({2}, 32).Array({4}, 32).Array({8}, 32).Array({0x10}, 32));
    EXPECT_EQ(m_ui->Count(CHAR_UI_MISSION_BITS), 1u);
    EXPECT_EQ(CharCliGetMissionHardBitState(0), 2u);
    EXPECT_EQ(CharCliGetMissionHardBitState(1), 1u);
    EXPECT_EQ(CharCliGetMissionBitState(2), 2u);
    EXPECT_EQ(CharCliGetMissionBitState(3), 1u);
    EXPECT_TRUE(BitArrayTest(CharCliGetMissionBits4(), 4));
    Deliver(CRec(148).U(3).U(0x4 | 0x1));
    EXPECT_TRUE(BitArrayTest(CharCliGetMissionsDoneTable(), 3));
    // The message clears as well as sets: mission 3 read as state 1 above, and flags 0x5 leave its
    // bonus bit off.
    EXPECT_FALSE(BitArrayTest(CharCliGetMissionsBonusTable(), 3));
    Deliver(CRec(148).U(700).U(0x2));
    EXPECT_FALSE(BitArrayTest(CharCliGetMissionsHardTable(), 700));
    EXPECT_TRUE(BitArrayTest(CharCliGetMissionsHardBonusTable(), 700));
    EXPECT_EQ(CharCliGetMissionHardBitState(700), 1u);
    // A bit past the end of the tables reads as 0.
    EXPECT_EQ(CharCliGetMissionHardBitState(100000), 0u);
    Deliver(CRec(152).U(9).U(3));
    EXPECT_EQ(Last(CHAR_UI_MISSION_BIT4), (Words{9, 3}));
    EXPECT_TRUE(BitArrayTest(CharCliGetMissionBits4(), 9));
    // A table past its field's words is logged and the message dropped.
    LogCaptureAllClear();
    Deliver(CRec(147).Array({}, 32).Array({}, 32).Array(Words(33, 0), 32).Array({}, 32).Array({}, 32));
    EXPECT_EQ(LoggedContaining("mission bit table of 33 words"), 1);
    // Bits come in 16-bit fields; larger ones would grow the tables.
    Deliver(CRec(148).U(0x10000).U(0x1));
    Deliver(CRec(152).U(0xffffffff).U(1));
    Deliver(CRec(250).U(0x10000).U(1).U(1));
    EXPECT_EQ(LoggedContaining("out of range, dropped"), 3);
    // Still one word, although mission 700 would need 22: clearing a bit past the end does not
    // grow the table.
    EXPECT_EQ(CharCliGetMissionsHardTable()->Count(), 1u);
    EXPECT_EQ(CharCliGetBitsB()->Count(), 0u);
    EXPECT_EQ(m_ui->Count(CHAR_UI_MISSION_BIT4), 1u);
    EXPECT_TRUE(BitArrayTest(CharCliGetMissionBits4(), 9));
    // The map change keeps the tables and the explored map, not the flag.
    SendMap(32, 16, {2, 0, 0, 31});
    Deliver(CRec(102).F(6).F(7).U(2));
    // The first two words are the bits of 6.0f and 7.0f.
    EXPECT_EQ(Last(CHAR_UI_HERO_FLAG_ALL), (Words{0x40c00000, 0x40e00000, 2, 0}));
    CharCliContextReset();
    EXPECT_TRUE(BitArrayTest(CharCliGetMissionsDoneTable(), 3));
    EXPECT_EQ(Cells(), Row(0, 0));
    CharCliPosition flag{};
    CharCliGetHeroFlagPoint(&flag);
    // Infinity is how a hero flag that is not set reads.
    EXPECT_EQ(flag.x, INF);
}

TEST_F(MapTest, MinimapKnotsAndPingsAreSigned) {
    // Each word packs a knot as two signed 16-bit halves, x in the low one. 0xfffe0001 is x 1 and
    // y -2, which reads back as 0xfffffffe; without sign extension it would be 65534.
    Deliver(CRec(144).U(12).U(3).Array({0xfffe0001, 0x00050000}, 16));
    EXPECT_EQ(Last(CHAR_UI_MINIMAP_DRAW), (Words{12, 3, 2, 1, 0xfffffffe, 0, 5}));
    Deliver(CRec(145).U(0x8000ffff).U(4));
    EXPECT_EQ(Last(CHAR_UI_MINIMAP_PING), (Words{0xffffffff, 0xffff8000, 4}));
    LogCaptureAllClear();
    Deliver(CRec(144).U(12).U(3).Array(Words(17, 0), 16));
    EXPECT_EQ(LoggedContaining("minimap drawing of 17 words"), 1);
    EXPECT_EQ(m_ui->Count(CHAR_UI_MINIMAP_DRAW), 1u);
}

// Queue is a plain function with no object to write to, so its record is a global and the test
// clears it before use.
std::vector<std::pair<uint32_t, uint32_t>> s_queued;

void Queue(uint32_t count, const uint32_t* ids, uint32_t flags) {
    for (uint32_t i = 0; i < count; ++i)
        s_queued.push_back({ids[i], flags});
}

TEST_F(MapTest, PrefetchedFilesAreAskedForOnceAMap) {
    s_queued.clear();
    CharPrefetchSetQueue(Queue);
    for (uint32_t id : {500u, 20u, 500u, 0x80000001u})
        Deliver(CRec(105).U(id));
    // The second request for 500 is not queued again, and the others keep the order they arrived
    // in.
    EXPECT_EQ(s_queued, (std::vector<std::pair<uint32_t, uint32_t>>{{500, 0x14}, {20, 0x14}, {0x80000001u, 0x14}}));
    EXPECT_EQ(Ctx()->requestedFileIds.Count(), 3u);
    // The set itself is sorted by id, so 20 comes first although 500 was asked for earlier.
    EXPECT_EQ(Ctx()->requestedFileIds[0], 20u);
    // A map holds a bounded set; the next map starts again.
    for (uint32_t id = 1000; id < 1000 + CHAR_PREFETCH_MAX; ++id)
        CharCliFilePrefetch(id);
    EXPECT_EQ(Ctx()->requestedFileIds.Count(), CHAR_PREFETCH_MAX);
    // Three ids were already held, so the last three of this loop find the set full and are
    // logged.
    EXPECT_EQ(LoggedContaining("files prefetched on this map"), 3);
    CharCliContextReset();
    s_queued.clear();
    Deliver(CRec(105).U(500));
    // File 500 is queued again because the reset emptied the set.
    EXPECT_EQ(s_queued.size(), 1u);
    CharPrefetchSetQueue(nullptr);
}

TEST_F(MapTest, HireableHenchmenStaySortedOnce) {
    for (uint32_t agent : {30u, 10u, 30u, 20u})
        Deliver(CRec(112).U(agent));
    // Agent 30 comes twice but is added and announced once.
    EXPECT_EQ(m_ui->Count(CHAR_UI_HIREABLE_ADDED), 3u);
    EXPECT_EQ(Last(CHAR_UI_HIREABLE_ADDED), (Words{20}));
    Words agents;
    uint32_t index = 0;
    // An agent id of 0 ends the walk, so the loop both fetches and tests in its condition. The
    // list comes back in ascending order, not in order of arrival.
    for (uint32_t agent; (agent = CharCliHenchmanEnum(&index));)
        agents.push_back(agent);
    EXPECT_EQ(agents, (Words{10, 20, 30}));
    LogCaptureAllClear();
    // CHAR_MAX_ID is itself the first id refused.
    Deliver(CRec(112).U(CHAR_MAX_ID));
    EXPECT_EQ(LoggedContaining("out of range"), 1);
    Deliver(CRec(111).U(6));
    EXPECT_EQ(Last(CHAR_UI_PARTY_FORMATION), (Words{6}));
    EXPECT_EQ(Ctx()->partyFormationValue, 6u);
}

}  // namespace maptest
