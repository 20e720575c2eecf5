// Buffs maintained by and sitting on agents, after scripts of server
// messages, on the test clock.
#include <bit>
#include <cmath>
#include <memory>

#include "base/rtl/time.h"
#include "char/charattribapi.h"
#include "char/tests/charclitest.h"
#include "tests/support/testlogsink.h"

namespace {

// The expected texts below spell these numbers out (agent 40, "buffs 41", the payload byte 40), so
// a change here means changing those literals too.
constexpr uint32_t CASTER = 40, TARGET = 41;
constexpr uint32_t START_MS = 5000;

// Records are built from 32-bit words, so a float travels as its bit pattern. An int argument is
// converted first: FloatBits(3) is the pattern of 3.0f, not the word 3.
uint32_t FloatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Mirrors the payload of the two ADDED broadcasts: the agent, then a pointer to its row. The
// decoder copies it whole, so the field order and padding must match what the sender lays out. The
// row's type depends on the message.
struct BuffPointer {
    uint32_t agent;
    const void* row;
};

class Buffs : public CharCliTest {
public:
    // The base comes first because it builds the context the buffs live in. The clock is then
    // fixed at START_MS, which lets the tests compare start times exactly.
    void SetUp() override {
        CharCliTest::SetUp();
        TimeModeContext();
        // The start time is 64 bits wide and is passed as a low and a high half.
        const uint64_t start = TimeSecondsToFile(100);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), START_MS);
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_BUFF_TARGET_ADDED, CHAR_UI_BUFF_TARGET_EXTENDED, CHAR_UI_BUFF_TARGET_REMOVED,
            CHAR_UI_BUFF_SOURCE_ADDED, CHAR_UI_BUFF_SOURCE_REMOVED});
        // Eight bytes hold two words, agent and buff id; the first test compares them byte by
        // byte.
        m_ui->Copy(CHAR_UI_BUFF_SOURCE_REMOVED, 8);
        m_ui->Copy(CHAR_UI_BUFF_TARGET_EXTENDED, sizeof(CharBuffExtended));
        // Rows are read while the broadcast runs; only then is the pointer good.
        m_ui->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
            BuffPointer p{};
            if (msg == CHAR_UI_BUFF_TARGET_ADDED) {
                memcpy(&p, (const void*)first, sizeof(p));
                // The row is stored by value, so m_targets keeps what was announced even after the
                // buff is extended or removed.
                m_targets.push_back({p.agent, *static_cast<const BuffTarget*>(p.row)});
            } else if (msg == CHAR_UI_BUFF_SOURCE_ADDED) {
                memcpy(&p, (const void*)first, sizeof(p));
                m_sources.push_back({p.agent, *static_cast<const BuffSource*>(p.row)});
            }
        });
    }
    // The recorder goes first because its decoder captures this fixture. Real time is restored
    // before the base cleans up, so the test clock does not leak into later tests.
    void TearDown() override {
        m_ui.reset();
        TimeModeReal();
        CharCliTest::TearDown();
    }

    static void SourceAdd(uint32_t caster, uint32_t target, uint32_t skill, uint32_t buffId, uint32_t value) {
        Deliver(CRec(62).U(caster).U(target).U(skill).U(buffId).U(value));
    }
    // Message 64 has no duration field, so the row it makes has duration and start time 0.
    static void TargetAdd(uint32_t agent, uint32_t source, uint32_t skill, uint32_t buffId, uint32_t value) {
        Deliver(CRec(64).U(agent).U(source).U(skill).U(buffId).U(value));
    }
    // Message 65 names no source agent, so the row it makes has source 0.
    static void TargetAddTimed(uint32_t agent, uint32_t skill, uint32_t buffId, uint32_t value, float seconds) {
        Deliver(CRec(65).U(agent).U(skill).U(buffId).U(value).U(FloatBits(seconds)));
    }
    // The cursor starts at 0 and is moved on by each call until null is returned. An agent without
    // buffs gives an empty list.
    static std::vector<uint32_t> TargetIds(uint32_t agent) {
        std::vector<uint32_t> out;
        uint32_t it = 0;
        while (const BuffTarget* row = CharCliBuffTargetEnum(agent, &it))
            out.push_back(row->buffId);
        return out;
    }
    static std::vector<uint32_t> SourceIds(uint32_t agent) {
        std::vector<uint32_t> out;
        uint32_t it = 0;
        while (const BuffSource* row = CharCliBuffSourceEnum(agent, &it))
            out.push_back(row->buffId);
        return out;
    }

    // Hides the base's recorder of the same name. Both run side by side, and the base's TearDown
    // releases its own.
    std::unique_ptr<BroadcastRecorder> m_ui;
    std::vector<std::pair<uint32_t, BuffTarget>> m_targets;
    std::vector<std::pair<uint32_t, BuffSource>> m_sources;
};

// The ids arrive as 9 then 3 on the caster and 9 then 2 on the target, so an unsorted store would
// show up in the lists.
TEST_F(Buffs, RowsFollowTheScriptSortedByBuffId) {
    SourceAdd(CASTER, TARGET, 300, 9, 4);
    SourceAdd(CASTER, 42, 301, 3, 5);
    TargetAdd(TARGET, CASTER, 300, 9, 4);
    TargetAddTimed(TARGET, 302, 2, 7, 12.5f);
    EXPECT_EQ(SourceIds(CASTER), (std::vector<uint32_t>{3, 9}));
    EXPECT_EQ(TargetIds(TARGET), (std::vector<uint32_t>{2, 9}));
    EXPECT_TRUE(SourceIds(TARGET).empty());

    // The broadcasts are kept in order of arrival: index 1 is the second add, buff 3, although the
    // enumeration puts it first.
    ASSERT_EQ(m_sources.size(), 2u);
    EXPECT_EQ(m_sources[1].first, CASTER);
    EXPECT_EQ(m_sources[1].second.skill, 301u);
    EXPECT_EQ(m_sources[1].second.value, 5u);
    EXPECT_EQ(m_sources[1].second.targetAgent, 42u);
    ASSERT_EQ(m_targets.size(), 2u);
    const BuffTarget& untimed = m_targets[0].second;
    EXPECT_EQ(m_targets[0].first, TARGET);
    EXPECT_EQ(untimed.sourceAgent, CASTER);
    EXPECT_EQ(untimed.duration, 0.0f);
    EXPECT_EQ(untimed.startTime, 0u);
    const BuffTarget& timed = m_targets[1].second;
    EXPECT_EQ(timed.skill, 302u);
    EXPECT_EQ(timed.value, 7u);
    EXPECT_EQ(timed.sourceAgent, 0u);
    EXPECT_EQ(timed.duration, 12.5f);
    EXPECT_EQ(timed.startTime, START_MS);

    // Extending restarts the clock from now with the new duration.
    TimeAdvance(3000);
    // Buff 2 goes from value 7 for 12.5 seconds to value 8 for 20 seconds, and its start moves
    // from 5000 to 8000.
    Deliver(CRec(66).U(TARGET).U(2).U(8).U(FloatBits(20.0f)));
    uint32_t it = 0;
    // The first row enumerated is buff 2, the lowest id on the target.
    const BuffTarget* row = CharCliBuffTargetEnum(TARGET, &it);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->duration, 20.0f);
    EXPECT_EQ(row->startTime, START_MS + 3000);
    ASSERT_EQ(m_ui->Count(CHAR_UI_BUFF_TARGET_EXTENDED), 1u);
    CharBuffExtended ext{};
    memcpy(&ext, m_ui->Of(CHAR_UI_BUFF_TARGET_EXTENDED)[0].data.data(), sizeof(ext));
    EXPECT_EQ(ext.buffId, 2u);
    EXPECT_EQ(ext.value, 8u);
    EXPECT_EQ(ext.duration, 20.0f);
    // Time alone expires nothing.
    TimeAdvance(60000);
    // The 60 seconds are three times the 20-second duration, and the row is still there until
    // message 67 removes it.
    EXPECT_EQ(TargetIds(TARGET), (std::vector<uint32_t>{2, 9}));

    // Removing the last rows leaves empty states.
    Deliver(CRec(67).U(TARGET).U(2));
    Deliver(CRec(67).U(TARGET).U(9));
    Deliver(CRec(63).U(CASTER).U(3));
    Deliver(CRec(63).U(CASTER).U(9));
    EXPECT_TRUE(TargetIds(TARGET).empty());
    EXPECT_TRUE(SourceIds(CASTER).empty());
    ASSERT_EQ(m_ui->Count(CHAR_UI_BUFF_TARGET_REMOVED), 2u);
    // The target removal carries the buff id directly as its first value, whereas the source
    // removal points at an agent and id pair.
    EXPECT_EQ(m_ui->Of(CHAR_UI_BUFF_TARGET_REMOVED)[1].first, 9u);
    ASSERT_EQ(m_ui->Count(CHAR_UI_BUFF_SOURCE_REMOVED), 2u);
    EXPECT_EQ(m_ui->Of(CHAR_UI_BUFF_SOURCE_REMOVED)[0].data, (std::vector<uint8_t>{40, 0, 0, 0, 3, 0, 0, 0}));
    // The state outlives its last row: the agent's heading is still printed with nothing under it.
    EXPECT_NE(Snapshot().find("buffs 41\n"), std::string::npos);
    // A search backwards from position 0 can match only at the start, so this is a prefix test. An
    // empty log passes.
    for (const std::string& line : Logged())
        EXPECT_EQ(line.rfind("0:", 0), 0u) << line;
}

// Inconsistent messages are logged once and change nothing else.
TEST_F(Buffs, InconsistentMessagesOnlyLog) {
    // The baseline holds one untimed buff (9) and one timed buff (2) on the target, so the cases
    // can tell a missing buff from one that cannot be extended.
    SourceAdd(CASTER, TARGET, 300, 9, 4);
    TargetAdd(TARGET, CASTER, 300, 9, 4);
    TargetAddTimed(TARGET, 302, 2, 7, 12.5f);
    const std::string before = Snapshot();
    m_ui->Clear();
    struct Case {
        const char* what;
        CRec rec;
        const char* log;
    };
    // The duplicates bring another skill and value than the rows in place, so an overwrite would
    // change the snapshot.
    const Case cases[] = {
        {"source added twice", CRec(62).U(CASTER).U(43).U(310).U(9).U(1),
         "BuffSourceAdd (agent 40, skill 310): BuffId exists on agent already"},
        {"target added twice", CRec(64).U(TARGET).U(CASTER).U(311).U(9).U(1),
         "BuffTargetAdd (agent 41, skill 311, buffId 9): BuffId exists on agent already"},
        {"timed target added twice", CRec(65).U(TARGET).U(312).U(2).U(1).U(FloatBits(3)),
         "BuffTargetAdd (agent 41, skill 312, buffId 2): BuffId exists on agent already"},
        {"source removed from an agent without buffs", CRec(63).U(50).U(9),
         "BuffSourceRemove (agent 50, buffId 9): No BuffState exists for agent"},
        {"source removed that is not there", CRec(63).U(CASTER).U(8),
         "BuffSourceRemove (agent 40, buffId 8): BuffId is not on agent"},
        {"target removed from an agent without buffs", CRec(67).U(50).U(9),
         "BuffTargetRemove (agent 50, buffId 9): No BuffState exists for agent"},
        {"target removed that is not there", CRec(67).U(TARGET).U(8),
         "BuffTargetRemove (agent 41, buffId 8): BuffId is not on agent"},
        {"extension of an agent without buffs", CRec(66).U(50).U(2).U(1).U(FloatBits(3)),
         "BuffTargetExtendTimed (agent 50, buffId 2): No BuffState exists for agent"},
        {"extension of a buff not there", CRec(66).U(TARGET).U(8).U(1).U(FloatBits(3)),
         "BuffTargetExtendTimed (agent 41, buffId 8): BuffId not found for agent"},
        {"extension of an untimed buff", CRec(66).U(TARGET).U(9).U(1).U(FloatBits(3)), "buff is not timed"},
        {"timed add lasting NaN", CRec(65).U(TARGET).U(312).U(5).U(1).U(FloatBits(NAN)), "duration nan"},
        {"extension to infinity", CRec(66).U(TARGET).U(2).U(1).U(FloatBits(INFINITY)), "duration inf"},
        {"extension to a negative time", CRec(66).U(TARGET).U(2).U(1).U(FloatBits(-1)), "duration -1"},
        {"target on agent 65536", CRec(64).U(0x10000).U(CASTER).U(1).U(1).U(1), "agent 65536 out of range"},
        {"source of agent 65536", CRec(62).U(0x10000).U(TARGET).U(1).U(1).U(1), "agent 65536 out of range"},
    };
    // The log is cleared for each case, so the count of 1 belongs to that message alone. No case
    // alters the state, so their order does not matter.
    for (const Case& c : cases) {
        LogCaptureAllClear();
        Deliver(c.rec);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(LoggedContaining(c.log), 1) << c.what;
    }
    EXPECT_TRUE(m_ui->All().empty());
    // No state was made for agent 50.
    EXPECT_EQ(Snapshot().find("buffs 50"), std::string::npos);
}

TEST_F(Buffs, AgentRemovalAndResetDropStates) {
    SourceAdd(CASTER, TARGET, 300, 9, 4);
    TargetAdd(TARGET, CASTER, 300, 9, 4);
    // Message 247 removes the agent and its own state. The caster's row stays, although it points
    // at the agent that has gone.
    Deliver(CRec(247).U(TARGET));
    EXPECT_TRUE(TargetIds(TARGET).empty());
    EXPECT_EQ(Snapshot().find("buffs 41"), std::string::npos);
    EXPECT_EQ(SourceIds(CASTER), (std::vector<uint32_t>{9}));
    CharCliContextReset();
    EXPECT_EQ(Snapshot().find("buffs"), std::string::npos);
    // A buff id of the old map is new again.
    m_targets.clear();
    // Had the old row survived the reset, this add would be logged as a duplicate and not
    // broadcast.
    TargetAdd(TARGET, CASTER, 300, 9, 4);
    EXPECT_EQ(m_targets.size(), 1u);
}

}  // namespace
