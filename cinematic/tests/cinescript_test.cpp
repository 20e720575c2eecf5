// The statement table, the parser of script data, steps, tokens, the
// timeline and what a script hands back when it is destroyed.
#include <map>

#include "cinematic/cinecmd.h"
#include "cinematic/tests/cinetest.h"

namespace {

// Bytes each defined statement holds after its head {byte, [group], step,
// u32 time}, from the layout table of the message handlers; 8 and 9 have
// their own head and are listed whole (without the group byte).
const std::map<uint32_t, uint32_t> kAfterHead = {
    {28, 0},  {1, 4},   {27, 4},  {54, 4},  {10, 2},  {11, 2},  {82, 2},  {85, 2},  {12, 3},  {13, 4},
    {14, 5},  {16, 5},  {18, 5},  {15, 9},  {17, 9},  {19, 9},  {20, 6},  {21, 5},  {22, 6},  {23, 6},
    {24, 1},  {25, 2},  {26, 1},  {29, 2},  {30, 2},  {31, 3},  {32, 1},  {33, 1},  {37, 7},  {44, 5},
    {50, 8},  {51, 8},  {55, 8},  {56, 8},  {58, 8},  {52, 12}, {53, 12}, {57, 9},  {83, 1},  {89, 1},
    {90, 1},  {84, 2},  {86, 3},
};
// Whole sizes: the statement byte and a key byte, then three 4-byte coordinates for 8 (2 + 12 =
// 14) or two for 9 (2 + 8 = 10). Neither size changes with the token flag.
const std::map<uint32_t, uint32_t> kOwnHead = {{8, 14}, {9, 10}};
// Statements with texts: the number of texts after the head, then bytes.
const std::map<uint32_t, std::pair<uint32_t, uint32_t>> kWithTexts = {
    {34, {1, 1}}, {40, {1, 4}}, {41, {2, 4}}, {76, {2, 2}}};

// Adds up what one statement takes in script data. After a leading word the list is a run of
// three-word entries closed by CINE_FIELD_END; the first word is the kind of field, the second
// picks the width. The group token counts only if the script carries tokens, and each text counts
// as textUnits characters.
uint32_t ListBytes(const uint32_t* list, bool tokens, uint32_t textUnits) {
    uint32_t bytes = 0;
    for (const uint32_t* e = list + 1; e[0] != CINE_FIELD_END; e += 3) {
        if (e[0] == CINE_FIELD_GROUP_TOKEN && !tokens)
            continue;
        // Indexed by the entry's second word. A text is two bytes per unit plus its terminator, so
        // 3 units take (3 + 1) * 2 = 8 bytes, the 8 per text that the layout test expects.
        const uint32_t widths[] = {1, 2, 4, (textUnits + 1) * 2, 4};
        bytes += widths[e[1]];
    }
    return bytes;
}

// Tries every value a statement byte can have. A code without a list must be absent from all three
// tables, and a code with one must be in a table and have the size given there. A new statement
// therefore needs a table row and a new total below. Example with a text: 34 has one text and one
// byte, so 6 + 8 + 1 = 15 bytes without tokens and 16 with them.
TEST(CineCommand, ListsMatchTheLayoutTable) {
    uint32_t defined = 0;
    for (uint32_t code = 0; code < 256; ++code) {
        const uint32_t* list = CineCommandGet(code);
        SCOPED_TRACE(code);
        if (!list) {
            EXPECT_FALSE(kAfterHead.count(code) || kOwnHead.count(code) || kWithTexts.count(code));
            continue;
        }
        ASSERT_LT(code, CINE_STATEMENTS);
        ++defined;
        EXPECT_EQ(list[0], 0u);
        EXPECT_EQ(list[1], 0u);  // the statement byte comes first
        if (kOwnHead.count(code)) {
            EXPECT_EQ(ListBytes(list, false, 0), kOwnHead.at(code));
            EXPECT_EQ(ListBytes(list, true, 0), kOwnHead.at(code));
        } else if (kWithTexts.count(code)) {
            const auto [texts, bytes] = kWithTexts.at(code);
            EXPECT_EQ(ListBytes(list, false, 3), 6 + texts * 8 + bytes);
            EXPECT_EQ(ListBytes(list, true, 3), 7 + texts * 8 + bytes);
        } else {
            ASSERT_TRUE(kAfterHead.count(code));
            EXPECT_EQ(ListBytes(list, false, 0), 6 + kAfterHead.at(code));
            EXPECT_EQ(ListBytes(list, true, 0), 7 + kAfterHead.at(code));
        }
    }
    // 43 plain rows, 2 with their own head and 4 with texts. Together with the checks in the loop
    // this shows that no table row lacks its list.
    EXPECT_EQ(defined, 49u);
    // Gaps between the defined codes, named one by one, so that giving one of them a list fails
    // here as well as in the count.
    for (uint32_t code : {0u, 2u, 7u, 35u, 36u, 38u, 39u, 42u, 43u, 45u, 49u, 59u, 75u, 77u, 81u, 87u, 88u, 91u, 94u})
        EXPECT_EQ(CineCommandGet(code), nullptr) << code;
    EXPECT_EQ(CineCommandGet(95), nullptr);
    EXPECT_EQ(CineCommandGet(0xffffffffu), nullptr);
}

// The two lookups differ beyond the table: CineCommandGet answers null, which suits codes read
// from script data, while CineStatementGetParams stops the program, so its callers must have
// checked the code already.
TEST(CineCommandDeathTest, ProgramLookupBeyondTheTable) {
    EXPECT_DEATH(CineStatementGetParams(95), "statement < CINE_STATEMENTS");
}

using CineScriptParse = CineTest;

// Parses the same four statements without and with group tokens. Only groupToken may differ
// between the two passes; a field read at the wrong offset would spoil the values after it.
TEST_F(CineScriptParse, StatementsWithAndWithoutTokenFlag) {
    for (bool tokens : {false, true}) {
        SCOPED_TRACE(tokens);
        ScriptBytes bytes(tokens);
        // The time is signed milliseconds, so -1500 becomes -1.5 s. The two angles are signed too,
        // one in 16 bits (0xffa6 - 0x10000 = -90) and one in 8 (0xf6 - 0x100 = -10).
        bytes.Head(23, 1, -1500, 7).U16(300).U16(0xffa6).U8(0xf6).U8(9);  // -90 and -10 degrees
        bytes.Head(25, 2, 250, 3).U8(200).U8(1);  // 200 = -56 degrees
        bytes.Head(34, 2, 0, 3).Text(u"\x105\x106").U8(4);
        bytes.Head(13, 2, 0x12345, 3).U8(2).U8(50).U16(1000);
        Create(bytes);
        const auto& s = m_script->statements;
        ASSERT_EQ(s.size(), 4u);
        EXPECT_EQ(s[0].type, 23u);
        EXPECT_EQ(s[0].groupToken, tokens ? 7u : 0u);
        EXPECT_EQ(s[0].step, 1u);
        EXPECT_FLOAT_EQ(s[0].time, -1.5f);
        // Distances and angles sit in the argument words as float bits and are read back through
        // Bits; counts and modes such as argD stay plain integers.
        EXPECT_FLOAT_EQ(Bits(s[0].argA), 300.0f);
        EXPECT_FLOAT_EQ(Bits(s[0].argB), -90 * kDeg);
        EXPECT_FLOAT_EQ(Bits(s[0].argC), -10 * kDeg);
        EXPECT_EQ(s[0].argD, 9u);
        EXPECT_FLOAT_EQ(Bits(s[1].argA), -56 * kDeg);
        EXPECT_EQ(s[1].argB, 1u);
        EXPECT_EQ(s[2].type, 34u);
        // The argument does not hold the text itself but its place in the script's text pool,
        // which CineScriptPoolText turns back into a string.
        EXPECT_EQ(std::u16string(CineScriptPoolText(m_script, s[2].argA)), u"\x105\x106");
        EXPECT_EQ(s[2].argB, 4u);
        EXPECT_EQ(s[3].argA, 2u);
        EXPECT_EQ(s[3].argB, 50u);
        EXPECT_EQ(s[3].argC, 1000u);
        // 0x12345 is 74565 ms, so 74.565 s. A time cut to 16 bits would give 9.029 s instead.
        EXPECT_FLOAT_EQ(s[3].time, 0x12345 / 1000.0f);
        // Steps are indexed by number up to the highest one used. Step 2 is the highest here, so
        // there are three entries, with step 0 present but empty.
        ASSERT_EQ(m_script->steps.size(), 3u);
    }
}

// Whole turns are taken off until the angle lies within half a turn either way: 190 - 360 = -170,
// and -32768 + 91 * 360 = -8. 180 itself stays positive. The lowest 16-bit value is included
// because it needs many turns, not just one.
TEST_F(CineScriptParse, AngleFromDegreesWrapsIntoHalfTurn) {
    const struct {
        int32_t degrees;
        float radians;
    } cases[] = {{0, 0}, {180, 3.1415927f}, {190, -170 * kDeg}, {-190, 170 * kDeg}, {360, 0}, {-32768, -8 * kDeg}};
    for (const auto& c : cases)
        EXPECT_NEAR(CineAngleFromDegrees(c.degrees), c.radians, 1e-4) << c.degrees;
}

// A step is stored as the first index and the length of one run of neighbouring statements. Steps
// may come in any order in the data: 0, 0, 2, 2, 1 puts step 2 at index 2 and step 1 at index 4.
TEST_F(CineScriptParse, StepsAreContiguousRunsTheLaterWinning) {
    ScriptBytes bytes(false);
    for (uint32_t step : {0, 0, 2, 2, 1})
        bytes.Head(28, step, 0);
    Create(bytes);
    ASSERT_EQ(m_script->steps.size(), 3u);
    EXPECT_EQ(m_script->steps[0].first, 0u);
    EXPECT_EQ(m_script->steps[0].count, 2u);
    EXPECT_EQ(m_script->steps[1].first, 4u);
    EXPECT_EQ(m_script->steps[1].count, 1u);
    EXPECT_EQ(m_script->steps[2].first, 2u);
    EXPECT_EQ(m_script->steps[2].count, 2u);

    // Step 1 comes in two runs, index 0 alone and indexes 2 to 3. The later run replaces the
    // earlier one instead of joining it, so the statement at index 0 belongs to no step.
    ScriptBytes twice(false);
    for (uint32_t step : {1, 3, 1, 1})
        twice.Head(28, step, 0);
    Create(twice);
    EXPECT_EQ(m_script->steps[1].first, 2u);
    EXPECT_EQ(m_script->steps[1].count, 2u);
    // Step numbers skipped by the data still have an entry, with count 0.
    EXPECT_EQ(m_script->steps[0].count, 0u);
    EXPECT_EQ(m_script->steps[2].count, 0u);
}

// Statements 8 and 9 act while the data is parsed: they fill the position table and leave neither
// a statement nor a step. 8 gives all three coordinates, 9 only x and y, with the altitude taken
// from the terrain. Defining a key again replaces the earlier position, whichever of the two
// statements did it.
TEST_F(CineScriptParse, PositionsAreDefinedNotStored) {
    ScriptBytes bytes(true);
    // No step, time or group byte follows the statement byte here, although the token flag is set;
    // the next byte is already the position key.
    bytes.U8(9).U8(5).U32(40).U32((uint32_t)-6);
    bytes.U8(8).U8(6).U32(1).U32(2).U32(3);
    bytes.U8(8).U8(5).U32(7).U32(8).U32((uint32_t)-9);
    bytes.U8(9).U8(6).U32(10).U32(20);
    Create(bytes);
    EXPECT_TRUE(m_script->statements.empty());
    EXPECT_TRUE(m_script->steps.empty());
    const CinePosition* p5 = CineScriptFindPosition(m_script, 5);
    const CinePosition* p6 = CineScriptFindPosition(m_script, 6);
    ASSERT_TRUE(p5 && p6);
    EXPECT_EQ(std::vector<float>(p5->position, p5->position + 3), (std::vector<float>{7, 8, -9}));
    EXPECT_EQ(std::vector<float>(p6->position, p6->position + 3), (std::vector<float>{10, 20, 25}));

    // Before a map exists there is no terrain to stand on.
    CineMapSetCreated(false);
    LogCapture log;
    Create(bytes);
    // The flag outlives the test, so it has to be put back. Doing so before the position is looked
    // up also shows that the altitude was settled during Create: it stays 0 although there is a
    // map again.
    CineMapSetCreated(true);
    EXPECT_EQ(CineScriptFindPosition(m_script, 6)->position[2], 0);
    EXPECT_TRUE(LogCapture::Has("1:Cinematic position 6: no map, altitude 0"));
}

// Parsing stops at the first statement it cannot read, logs one error and keeps the statements
// before it as a playable script. Each tail is put behind the same two good statements, so the
// result must be the same for all of them.
TEST_F(CineScriptParse, DamagedDataKeepsWhatCameBefore) {
    const auto good = [](ScriptBytes& b) -> ScriptBytes& { return b.Head(1, 1, 0).U32(7).Head(28, 1, 5); };
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
    };
    // Tails are raw bytes of a script without tokens: statement, step, four bytes of time, then
    // fields. The last row ends with a single byte where a two-byte text unit is due, so a reader
    // that only looks for a zero byte would take it as the terminator.
    const Case cases[] = {
        {"no list", {2, 1, 0, 0, 0, 0}},
        {"beyond the table", {95, 1, 0, 0, 0, 0}},
        {"byte 255", {255}},
        {"cut in the head", {28, 1, 0, 0}},
        {"cut in a value", {1, 1, 0, 0, 0, 0, 7, 0}},
        {"text without terminator", {34, 1, 0, 0, 0, 0, 0x41, 0, 0x42, 0}},
        {"text with an odd byte", {34, 1, 0, 0, 0, 0, 0x41, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ScriptBytes bytes(false);
        good(bytes);
        for (uint8_t b : c.tail)
            bytes.U8(b);
        Create(bytes);
        EXPECT_EQ(LogCapture::Count("2:Invalid cinematic script received"), 1);
        ASSERT_EQ(m_script->statements.size(), 2u);
        EXPECT_EQ(m_script->statements[0].argA, 7u);
        EXPECT_EQ(m_script->steps.size(), 2u);
        // The run of step 1 must cover the two good statements only. Counting the broken one would
        // let the step reach past the end of the statements.
        EXPECT_EQ(m_script->steps[1].count, 2u);
    }
}

// Refused data still gives a script object, empty but usable, so callers can go on without a null
// check.
TEST_F(CineScriptParse, EmptyAndOversizedData) {
    {
        LogCapture log;
        m_script = CineScriptCreate(0, nullptr);
        EXPECT_TRUE(LogCapture::Has("2:Invalid cinematic script received"));
        EXPECT_TRUE(m_script->statements.empty());
        // With no steps at all, even step 1 must be ignored: no holding events may be added for
        // the camera.
        CineScriptJumpToStep(m_script, 0);
        CineScriptJumpToStep(m_script, 1);
        EXPECT_TRUE(m_script->angleEvents.empty());
    }
    {
        // Just over the cap: refused whole, though every statement is good.
        ScriptBytes bytes(false);
        // Stops with the first statement that takes the size past CINE_SCRIPT_MAX_BYTES, so the
        // data is over the cap by less than one statement.
        while (bytes.Size() <= CINE_SCRIPT_MAX_BYTES)
            bytes.Head(28, 0, 0);
        LogCapture log;
        Create(bytes);
        EXPECT_TRUE(LogCapture::Has("2:Invalid cinematic script received"));
        EXPECT_TRUE(m_script->statements.empty());
    }
    {
        // A flag byte alone is a valid, empty script.
        LogCapture log;
        Create(ScriptBytes(true));
        EXPECT_FALSE(LogCapture::Has("2:Invalid cinematic script received"));
    }
}

using CineScriptTimeline = CineTest;

// Statements wait in the order the step lists them and only the head is looked at. At 1.5 s the
// fade out, due at 1 s, is held back by the fade in, due at 2 s; at 2 s the head runs and the fade
// out follows in the same advance.
TEST_F(CineScriptTimeline, OutOfOrderOffsetsWaitForTheHead) {
    ScriptBytes bytes(false);
    bytes.Head(10, 1, 2000).U16(100).Head(11, 1, 1000).U16(200);
    Start(bytes);
    CineScriptAdvance(m_script, 1.5f);
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_IN) + m_recorder->Count(CINE_UI_FADE_OUT), 0u);
    CineScriptAdvance(m_script, 0.5f);
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_IN), 1u);
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_OUT), 1u);
    EXPECT_FALSE(CineScriptHasPending(m_script));
}

// Step 1 is the start of the script's clock: jumping to it sets the time to 0 and asks for the
// camera again, each time. Other steps start at the current time and leave the clock alone.
TEST_F(CineScriptTimeline, StepOneResetsTimeAndCapturesAgain) {
    ScriptBytes bytes(false);
    bytes.Head(1, 0, 500).U32(0).Head(1, 1, 500).U32(0);
    Create(bytes);
    CineScriptBegin(m_script);
    EXPECT_EQ(m_recorder->Count(CINE_UI_CAMERA_CAPTURE), 1u);
    CineScriptAdvance(m_script, 3);
    CineScriptJumpToStep(m_script, 1);
    EXPECT_EQ(m_script->time, 0);
    EXPECT_EQ(m_recorder->Count(CINE_UI_CAMERA_CAPTURE), 2u);
    CineScriptAdvance(m_script, 2);
    CineScriptJumpToStep(m_script, 1);
    EXPECT_EQ(m_script->time, 0);
    EXPECT_EQ(m_recorder->Count(CINE_UI_CAMERA_CAPTURE), 3u);
    // Step 0 neither resets time nor adds the holding events.
    CineScriptAdvance(m_script, 1);
    const size_t events = m_script->angleEvents.size();
    CineScriptJumpToStep(m_script, 0);
    EXPECT_EQ(m_script->time, 1);
    EXPECT_EQ(m_script->angleEvents.size(), events);
    // The step 1 statement ran at 0.5 s during the last advance, so only step 0's waits, at the
    // time of the jump plus its offset: 1 + 0.5 = 1.5 s.
    ASSERT_EQ(m_script->pending.Size(), 1u);
    EXPECT_FLOAT_EQ(m_script->pending.At(0).time, 1.5f);
    // Steps beyond the script are ignored.
    CineScriptJumpToStep(m_script, 2);
    CineScriptJumpToStep(m_script, 255);
    EXPECT_EQ(m_script->pending.Size(), 1u);
}

// A jump back to step 1 has to drop the camera events of the first run. If they stayed, the
// finished blend would hold the distance at 500 rather than start from 300 again.
TEST_F(CineScriptTimeline, StepOneAgainMovesTheCameraOnTheNewClock) {
    // Distance 300 at once, then a linear blend to 500 over 10 s.
    ScriptBytes bytes(false);
    bytes.Head(23, 1, 0).U16(300).U16(0).U8(0).U8(0).Head(23, 1, 10000).U16(500).U16(0).U8(0).U8(1);
    bytes.Head(25, 1, 0).U8(40).U8(0).Head(25, 1, 10000).U8(100).U8(1);
    Start(bytes);
    CineScriptAdvance(m_script, 12);
    EXPECT_NEAR(m_script->angle.distance, 500, 1e-3);
    CineScriptJumpToStep(m_script, 1);
    // Advancing by 0 first checks the very start of the blend. The clock reads 0, 5 and 10 s,
    // which gives distances 300, 400 and 500 and fields of view of 40, 70 and 100 degrees.
    for (float step : {0.0f, 5.0f, 5.0f}) {
        CineScriptAdvance(m_script, step);
        SCOPED_TRACE(m_script->time);
        EXPECT_NEAR(m_script->angle.distance, 300 + 20 * m_script->time, 1e-3);
        EXPECT_NEAR(m_script->fov, (40 + 6 * m_script->time) * kDeg, 1e-5);
    }
}

// Each start of step 0 adds 1000 entries due at least 1 s later, and the clock never moves, so
// nothing leaves the queue.
TEST_F(CineScriptTimeline, StepStartsStopAtTheQueueCap) {
    ScriptBytes bytes(false);
    for (int i = 0; i < 1000; ++i)
        bytes.Head(1, 0, 1000 + i).U32(0);
    Create(bytes);
    LogCapture log;
    // Step 0 started again and again, with nothing due yet.
    for (uint32_t i = 0; i < CINE_QUEUED_MAX / 1000 + 5; ++i)
        CineScriptJumpToStep(m_script, 0);
    // A step that would pass the cap is refused whole, never queued in part, so the size stays at
    // the last full thousand: 1048 starts fit and the five further ones add nothing.
    EXPECT_EQ(m_script->pending.Size(), CINE_QUEUED_MAX / 1000 * 1000);
    EXPECT_TRUE(LogCapture::Has("2:Cinematic step 0 refused: 1048000 statements and events already waiting"));
}

// Scheduling walks from the hint, or from the head without one, past every entry that is not later
// than the new one and inserts there. Equal times therefore keep the order in which they were
// scheduled. The returned rank can serve as the hint for the next call.
TEST_F(CineScriptTimeline, ScheduleKeepsTimeOrderFromTheHint) {
    Create(ScriptBytes(false));
    // Out of order, as a step may list them: 3 blocks the 1 behind it.
    for (float t : {2.0f, 3.0f, 1.0f})
        m_script->pending.PushBack({t, 1, 0, (uint32_t)(t * 10), 0, 0});
    // Passes the entry at 2 s, since equal is not later, and stops at the one at 3 s: rank 1.
    const size_t a = CineScriptSchedule(m_script, {2.0f, 1, 0, 21, 0, 0}, nullptr);
    EXPECT_EQ(a, 1u);
    const size_t b = CineScriptSchedule(m_script, {2.0f, 1, 0, 22, 0, 0}, &a);
    EXPECT_EQ(b, 2u);
    // The walk never looks behind the hint: an earlier time goes just
    // before it.
    CineScriptSchedule(m_script, {1.5f, 1, 0, 15, 0, 0}, &b);
    CineScriptSchedule(m_script, {0.5f, 1, 0, 5, 0, 0}, nullptr);
    CineScriptSchedule(m_script, {2.5f, 1, 0, 25, 0, 0}, nullptr);
    CineScriptSchedule(m_script, {9.0f, 1, 0, 90, 0, 0}, nullptr);
    std::vector<uint32_t> order;
    for (const auto& node : m_script->pending.ToVector())
        order.push_back(node.argA);
    // 15 stands between 21 and 22 because its walk began at 22, which is already later. 25 stops
    // at 30, the first later entry, and 10 stays behind 30, where it was appended. The queue as a
    // whole need not be sorted.
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 20, 21, 15, 22, 25, 30, 10, 90}));
}

// Every operation is done on the queue and on a plain vector. Appends ignore the time, so the
// entries are not sorted and FindLater cannot be a plain binary search; it must give the first
// later entry at or after the given rank.
TEST(CinePendingQueue, MatchesAListWalk) {
    // Against the plain list walk, over inserts from hints, appends and
    // erases in a fixed pseudo-random mix.
    CinePendingQueue queue;
    std::vector<CinePendingStatement> list;
    uint32_t seed = 12345;
    // The seed is unsigned, so its overflow wraps and each run repeats the same mix. The upper
    // bits are used because the low bits of such a generator repeat after few draws. n must not be
    // 0.
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    };
    for (uint32_t i = 0; i < 4000; ++i) {
        // Only 50 different times for up to 4000 entries, so ties are common. The index goes into
        // argA and tells entries with equal times apart in the final comparison.
        const CinePendingStatement node{(float)next(50), 1, 0, i, 0, 0};
        // Two in ten draws erase, two append and six insert. An erase drawn while the list is
        // empty falls through to the append.
        const uint32_t op = next(10);
        if (op < 2 && !list.empty()) {
            const size_t rank = next((uint32_t)list.size());
            list.erase(list.begin() + rank);
            queue.Erase(rank);
        } else if (op < 4) {
            list.push_back(node);
            queue.PushBack(node);
        } else {
            // The start may equal the size; the search then has nothing to look at and the entry
            // goes to the end.
            const size_t from = list.empty() ? 0 : next((uint32_t)list.size() + 1);
            size_t at = from;
            while (at < list.size() && !(list[at].time > node.time))
                ++at;
            ASSERT_EQ(queue.FindLater(from, node.time), at);
            list.insert(list.begin() + at, node);
            queue.Insert(at, node);
        }
        ASSERT_EQ(queue.Size(), list.size());
    }
    const auto held = queue.ToVector();
    ASSERT_EQ(held.size(), list.size());
    for (size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(held[i].argA, list[i].argA) << i;
}

// Covers an insert in front of the entry being run. The new fade pushes the repeat one rank back,
// so erasing by the old rank would take out the fade and leave the repeat to run again.
TEST_F(CineScriptTimeline, ARunningRepeatMayScheduleBeforeItself) {
    // The repeat at 2 s schedules its group's fade at 2 s - 1.5 s, before
    // itself: the fade runs in the same advance and the repeat still leaves.
    ScriptBytes bytes(true);
    // Group 6 holds the first fade and the repeat; the last fade is in group 7, which keeps it out
    // of the repeat. A negative offset is simply due at once.
    bytes.Head(10, 1, -1500, 6).U16(100).Head(90, 1, 2000, 6).U8(1).Head(11, 1, 5000, 7).U16(1);
    Start(bytes);
    CineScriptAdvance(m_script, 2);
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_IN), 2u);
    ASSERT_EQ(m_script->pending.Size(), 2u);
    EXPECT_EQ(m_script->pending.At(0).type, 90u);  // the nested repeat, count 0, at 4 s
    EXPECT_EQ(m_script->pending.At(1).type, 11u);
}

TEST_F(CineScriptTimeline, StopFreesEventsAndRestoresStartCamera) {
    ScriptBytes bytes(false);
    bytes.Head(23, 1, 1000).U16(50).U16(10).U8(5).U8(1).Head(10, 1, 5000).U16(1);
    Start(bytes);
    CineScriptAdvance(m_script, 0.5f);
    // Half way through the 1 s blend the camera has moved, without which the later comparison with
    // the start camera would prove nothing.
    EXPECT_NE(m_script->angle.distance, m_script->startAngle.distance);
    CineScriptStop(m_script);
    EXPECT_TRUE(CineScriptGetFlags(m_script) & CINE_SCRIPT_FINISHED);
    EXPECT_FALSE(CineScriptHasPending(m_script));
    EXPECT_EQ(m_script->angle.distance, m_script->startAngle.distance);
    EXPECT_EQ(m_script->fov, m_script->startFov);
    // Goes past 5 s, where the fade would have run had stopping left it waiting.
    CineScriptAdvance(m_script, 10);
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_IN), 0u);
}

// Begin notes the volume of each sound type and sets its scale to 1 at once. Restoring does
// nothing unless CINE_SCRIPT_VOLUMES says that the script changed a volume, so a volume the user
// altered meanwhile survives.
TEST_F(CineScriptTimeline, BeginSavesVolumesAndRestoreOnlyAfterAChange) {
    SndFakeSetTypeVolume(3, 0.25f);
    Create(ScriptBytes(false));
    CineScriptBegin(m_script);
    EXPECT_TRUE(CineScriptGetFlags(m_script) & CINE_SCRIPT_BEGUN);
    for (uint32_t type = 0; type < 5; ++type)
        EXPECT_EQ(SndFakeVolumeCalls()[1 + type], (SndFakeVolumeCall{SndFakeVolumeCall::FADE_TYPE, type, 1, 0}));
    // Altered after Begin, so that getting 0.25 back below can only come from the saved value.
    SndFakeSetTypeVolume(3, 0.75f);
    SndFakeVolumeReset();
    CineScriptRestoreVolumes(m_script);
    EXPECT_TRUE(SndFakeVolumeCalls().empty());
    m_script->flags |= CINE_SCRIPT_VOLUMES;
    CineScriptRestoreVolumes(m_script);
    // Two calls for each of the five types, the saved volume and then the scale, so type 3 has
    // entries 6 and 7.
    ASSERT_EQ(SndFakeVolumeCalls().size(), 10u);
    EXPECT_EQ(SndFakeVolumeCalls()[6], (SndFakeVolumeCall{SndFakeVolumeCall::SET_VOLUME, 3, 0.25f, 0}));
    EXPECT_EQ(SndFakeVolumeCalls()[7], (SndFakeVolumeCall{SndFakeVolumeCall::FADE_TYPE, 3, 1, 0}));
}

// Destroying must undo whatever outlives the script: open sounds, lip-sync, character alpha, the
// voice callback, the screen effect and the type scales.
TEST_F(CineScriptTimeline, DestroyHandsEverythingBack) {
    AvCineFakeSetAgent(30, 0, 0, 0, 100);
    ScriptBytes bytes(false);
    bytes.Head(19, 1, 0).U32(3).U32(0x10001).U8(100);
    // Position 9 is never defined, so this sound plays unplaced, next to the placed one at the
    // character with token 3.
    bytes.Head(17, 1, 0).U32(9).U32(0x10002).U8(100);
    Create(bytes);
    EXPECT_NE(SndFakeCallback(CINE_VOICE_CALLBACK_KEY), nullptr);
    CineScriptBindToken(m_script, 3, 30, u"\x105");
    CineScriptBindToken(m_script, 7, 70, u"\x106");
    CineScriptBegin(m_script);
    CineScriptJumpToStep(m_script, 1);
    CineScriptAdvance(m_script, 0);
    ASSERT_EQ(SndFakeOpenSounds(), 1u);  // the unplaced one has no handle here
    // Emptied so that the lists checked below hold only what destroying does. The plays are kept,
    // which is why only their last two entries are looked at.
    AvCharFakeReset();
    SndFakeVolumeReset();
    CineScriptDestroy(m_script);
    // The member would dangle otherwise.
    m_script = nullptr;
    EXPECT_EQ(SndFakeOpenSounds(), 0u);
    const auto& plays = SndFakePlays();
    ASSERT_GE(plays.size(), 2u);
    // The sound is stopped with the value 500 before its handle is closed; the other order would
    // use a closed handle.
    EXPECT_EQ(plays[plays.size() - 2].kind, SndFakePlay::STOP);
    EXPECT_EQ(plays[plays.size() - 2].value, 500);
    EXPECT_EQ(plays.back().kind, SndFakePlay::CLOSED);
    EXPECT_EQ(AvCharFakeCallsOf("AvCharLipSyncStop"), (std::vector<AvCharFakeCall>{{"AvCharLipSyncStop", 30, {}}}));
    // Every bound agent gets its alpha back to 1 at once, in the order of binding, though no
    // statement here changed it.
    EXPECT_EQ(AvCharFakeCallsOf("AvCharFadeAlpha"),
              (std::vector<AvCharFakeCall>{{"AvCharFadeAlpha", 30, {1, 0}}, {"AvCharFadeAlpha", 70, {1, 0}}}));
    EXPECT_EQ(SndFakeCallback(CINE_VOICE_CALLBACK_KEY), nullptr);
    EXPECT_EQ(PostProcTimedFakeCalls().back(), (PostProcTimedCall{"PostProcFadeOut", {0}}));
    const auto& volumes = SndFakeVolumeCalls();
    ASSERT_EQ(volumes.size(), 6u);
    for (uint32_t type = 0; type < 5; ++type)
        EXPECT_EQ(volumes[1 + type], (SndFakeVolumeCall{SndFakeVolumeCall::FADE_TYPE, type, 1, 250}));
    EXPECT_EQ(SndFakeGet().varKeys, (std::vector<uint32_t>{CINE_SOUND_VAR_PLAYING, CINE_SOUND_VAR_PLAYING}));
}

// A later binding of a key wins, but the earlier one still takes room: tokenKeys lists both. The
// cap thus counts bindings, not different keys.
TEST_F(CineScriptTimeline, RebindingReplacesTheToken) {
    Create(ScriptBytes(false));
    CineScriptBindToken(m_script, 3, 30, u"\x105");
    CineScriptBindToken(m_script, 3, 31, u"\x106");
    ASSERT_TRUE(CineScriptFindToken(m_script, 3));
    EXPECT_EQ(CineScriptFindToken(m_script, 3)->agentId, 31u);
    EXPECT_EQ(std::u16string(CineScriptPoolText(m_script, CineScriptFindToken(m_script, 3)->name)), u"\x106");
    EXPECT_EQ(m_script->tokenKeys, (std::vector<uint32_t>{3, 3}));
    // A server binding without end: the script stops taking them.
    for (uint32_t key = 0; key < CINE_TOKEN_BINDINGS_MAX; ++key)
        CineScriptBindToken(m_script, key, key, u"\x105");
    LogCapture log;
    EXPECT_EQ(m_script->tokenKeys.size(), CINE_TOKEN_BINDINGS_MAX);
    CineScriptBindToken(m_script, 3, 99, u"\x105");
    EXPECT_EQ(CineScriptFindToken(m_script, 3)->agentId, 3u);
    EXPECT_TRUE(LogCapture::Has("2:Cinematic token 3 dropped: 65536 bindings already"));
}

}  // namespace
