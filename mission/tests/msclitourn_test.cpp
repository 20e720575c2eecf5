// Tournaments: lists swap only when the server ends them, entries and
// stages follow their messages, stage requests are throttled on the test
// clock, and the notice names the nearest qualifying event.
#include <cstring>
#include <map>
#include <string>

#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"
#include "mission/cli/msclitourn.h"
#include "mission/tests/mstest.h"
#include "party/cli/partycli.h"
#include "tests/support/testlogsink.h"

namespace {

constexpr uint32_t TOURNEY_NOW = 1800000000;  // Unix seconds of the test's clock

uint32_t s_unixNow = TOURNEY_NOW;
uint32_t s_entryFinal, s_entering, s_leader;
const MissionTourneyHooks s_testHooks = {
    [] { return s_unixNow; }, [] { return s_entryFinal != 0; }, [] { return s_entering != 0; },
    [] { return s_leader != 0; }};

struct NoticeSeen {
    uint32_t textId;  // 0: no text
    uint32_t kind, tournament, remaining;
    std::string described;  // DescribeCoded of the text
};

// The string id at the head of a coded string: base-0x7F00 digits plus
// 0x100, 0x8000 on all but the last.
uint32_t NoticeTextId(const char16_t* text) {
    uint32_t id = 0;
    for (;; ++text) {
        id = id * 0x7F00 + ((*text & 0x7FFF) - 0x100);
        if (!(*text & 0x8000))
            return id;
    }
}

uint32_t CodedNumber(const char16_t*& p) {
    uint32_t value = 0;
    for (;;) {
        const char16_t word = *p++;
        value = value * 0x7F00 + ((word & 0x7FFF) - 0x100);
        if (!(word & 0x8000))
            return value;
    }
}

// A coded string as "id {tag=value ...}" with its parameters by tag:
// numbers, literal texts unescaped, nested strings described alike.
// Parameter words are 0x100 + tag; a literal or nested one ends with word 1.
std::string DescribeCoded(const char16_t*& p) {
    std::string out = std::to_string(CodedNumber(p));
    if (*p & 0x8000)
        CodedNumber(p);  // a key
    std::map<uint32_t, std::string> params;
    while (*p > 3) {
        const uint32_t tag = *p++ - 0x100;
        std::string& value = params[tag];
        if (tag >= 7 && tag <= 9) {
            for (; *p != 1; ++p) {
                if (*p == u'\\')
                    ++p;
                value.push_back((char)*p);
            }
            ++p;
        } else if (tag >= 10 && tag <= 12) {
            value = DescribeCoded(p);
        } else {
            value = std::to_string(CodedNumber(p));
        }
    }
    if (*p == 1)
        ++p;
    out += " {";
    for (const auto& [tag, value] : params)
        out += (out.back() == '{' ? "" : " ") + std::to_string(tag) + "=" + value;
    return out + "}";
}

class MissionTourneyTest : public MissionTest {
public:
    void SetUp() override {
        MissionTest::SetUp();
        s_unixNow = TOURNEY_NOW;
        s_entryFinal = s_entering = s_leader = 0;
        MissionCliSetTourneyHooks(&s_testHooks);
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            MISSION_UI_TOURNEY_ENTRIES, MISSION_UI_TOURNEY_NOTICE, MISSION_UI_TOURNEY_LIST,
            MISSION_UI_TOURNEY_STAGE});
        m_ui->SetDecoder([this](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
            if (msg != MISSION_UI_TOURNEY_NOTICE)
                return;
            const MissionTourneyNotice* notice = (const MissionTourneyNotice*)first;
            const char16_t* text = notice->text;
            m_notices.push_back({text ? NoticeTextId(text) : 0, notice->kind, notice->tournament, notice->remaining,
                                 text ? DescribeCoded(text) : ""});
        });
        In([] { TextSetStringCount(TEXT_STRING_IDS, ConstTextGetSecurityTable()); });
    }
    void TearDown() override {
        MissionCliSetTourneyHooks(nullptr);
        MissionTest::TearDown();
    }

protected:
    std::vector<NoticeSeen> m_notices;
};

struct TourneyArgs {
    uint32_t id;
    uint32_t kind = 1;
    uint32_t state = 1;
    uint32_t age = 0;     // seconds since the start
    uint32_t offset = 0;  // of the event counted down to
    uint32_t msg = 368;
};

Rec TourneyRec(const TourneyArgs& t) {
    Rec rec(t.msg);
    rec.U32(t.id).U32(t.kind).U32(2000 + t.id).U32(77).U32(t.age);
    rec.U32(11).U32(12).U32(t.offset).U32(2).U32(14).U32(5).U32(16).U32(3);
    rec.U32(0x1001).U32(0x1002).U32(0x1003).U32(0x1004).U32(0xFFFF).U32(0xFFFFFFFF);
    rec.U32(21).U32(22).U32(23).U32(t.state);
    return rec;
}

Rec EntryRec(uint32_t msg, uint32_t key, uint32_t value, uint32_t kind = 4, const std::u16string& name = u"Ours") {
    Rec rec(msg);
    rec.U32(key).U32(value);
    if (msg != 373)
        rec.U32(kind).Str(name, 64);
    return rec;
}

Rec MatchRec(uint32_t first, uint32_t second, const std::u16string& name = u"Harbour Watch") {
    Rec rec(375);
    rec.U32(first).Str(name, 64).Str(u"HW", 6).U32(second);
    rec.U32(1).U32(2).U32(3).U32(4).U32(0x501).U32(0x502);
    rec.U32(6).U32(7).U32(8).U32(9).U32(0xA01).U32(0xA02);
    rec.U32(100).U32(200).U32(300).U32(42);
    return rec;
}

Rec StageRec(uint32_t tournament, uint32_t stage, uint32_t value) {
    return Rec(376).U32(tournament).U32(stage).U32(value);
}

std::vector<uint32_t> ShownTourneys() {
    std::vector<uint32_t> ids;
    MissionTest::In([&] {
        uint32_t index = 0;
        while (const TournamentRecord* record = MissionCliNextTournament(&index))
            ids.push_back(record->id);
        EXPECT_EQ(MissionCliGetTournamentCount(), ids.size());
    });
    return ids;
}

TEST_F(MissionTourneyTest, AListIsSeenOnlyWhenTheServerEndsIt) {
    Deliver(TourneyRec({3}));
    EXPECT_EQ(ShownTourneys(), std::vector<uint32_t>{3});
    EXPECT_EQ(m_ui->Count(MISSION_UI_TOURNEY_LIST), 1u);
    Deliver(Rec(366));
    Deliver(TourneyRec({5}));
    Deliver(TourneyRec({7}));
    Deliver(EntryRec(372, 7, 1));
    EXPECT_EQ(ShownTourneys(), std::vector<uint32_t>{3});
    EXPECT_EQ(m_ui->Count(MISSION_UI_TOURNEY_LIST), 1u);
    m_ui->Clear();
    Deliver(Rec(367));
    EXPECT_EQ(ShownTourneys(), (std::vector<uint32_t>{5, 7}));
    EXPECT_EQ(m_ui->Ids(), (std::vector<uint32_t>{MISSION_UI_TOURNEY_ENTRIES, MISSION_UI_TOURNEY_LIST}));
    In([] {
        const TournamentRecord* record = MissionCliGetTournament(7);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->nameText, 2007u);
        EXPECT_EQ(record->values[0], 11u);
        EXPECT_EQ(record->values[MISSION_TOURNEY_VALUE_FIRST], 5u);
        EXPECT_EQ(record->values[12], 0xFFFFu);
        EXPECT_EQ(record->values[13], 0xFFFFFFFFu);
        EXPECT_EQ(record->pair[0], 22u);  // the two bytes in reverse order
        EXPECT_EQ(record->pair[1], 21u);
        EXPECT_EQ(record->lastValue, 23u);
        EXPECT_EQ(record->start, TOURNEY_NOW);
        EXPECT_EQ(MissionCliGetTournament(3), nullptr);
        EXPECT_EQ(MissionCliGetTournamentEntryValue(7), 1u);
        uint32_t index = 6;
        EXPECT_EQ(MissionCliNextTournament(&index)->id, 7u);
        EXPECT_EQ(index, 8u);
        EXPECT_EQ(MissionCliNextTournament(&index), nullptr);
    });
    // Outside a list, single changes are seen at once.
    Deliver(TourneyRec({7, 0, 2, 0, 0, 371}));
    In([] { EXPECT_EQ(MissionCliGetTournament(7)->kind, 0u); });
    Deliver(Rec(369).U32(5));
    EXPECT_EQ(ShownTourneys(), std::vector<uint32_t>{7});
    Deliver(Rec(369).U32(7));
    EXPECT_EQ(ShownTourneys(), std::vector<uint32_t>{});
    In([] { EXPECT_EQ(MissionCliGetTournamentEntryValue(7), 0u); });
}

TEST_F(MissionTourneyTest, MessagesOutsideTheProtocolChangeOnlyTheLog) {
    struct Case {
        const char* name;
        std::vector<Rec> messages;
        std::vector<uint32_t> shown;  // after the messages
        const char* logged;
    };
    const Case cases[] = {
        // The second 366 does not empty the list being received.
        {"366 during a transfer", {Rec(366), TourneyRec({5}), Rec(366), Rec(367)}, {5}, "begun twice"},
        {"367 outside a transfer", {Rec(367)}, {3}, "without one begun"},
        {"369 for a missing tournament", {Rec(369).U32(9)}, {3}, "369: no tournament 9"},
        {"370 for a missing tournament", {Rec(370).U32(9)}, {3}, "370: no tournament 9"},
        {"371 for a missing tournament", {TourneyRec({9, 1, 1, 0, 0, 371})}, {3}, "371: no tournament 9"},
        {"368 with id 4096", {TourneyRec({4096})}, {3}, "368: id 4096 dropped"},
        {"371 with id 0xFFFFFFFF", {TourneyRec({0xFFFFFFFF, 1, 1, 0, 0, 371})}, {3}, "371: id 4294967295 dropped"},
        {"369 with id 4096", {Rec(369).U32(4096)}, {3}, "369: id 4096 dropped"},
        {"370 with id 5000", {Rec(370).U32(5000)}, {3}, "370: id 5000 dropped"},
        {"372 with id 4096", {EntryRec(372, 4096, 1)}, {3}, "372: id 4096 dropped"},
        {"376 with id 4096", {MatchRec(1, 2), StageRec(4096, 1, 1)}, {3}, "376: id 4096 dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        In([] { MissionCliReset(); });
        LogCaptureAllClear();
        Deliver(TourneyRec({3}));
        for (const Rec& rec : c.messages)
            Deliver(rec);
        EXPECT_EQ(ShownTourneys(), c.shown);
        EXPECT_EQ(LoggedContaining(c.logged), 1);
        In([] {
            EXPECT_EQ(MissionCliGetTournamentEntryValue(4096), 0u);
            EXPECT_EQ(Ctx()->tournaments.pendingMatches.size(), 0u);
        });
    }
    // An age beyond the clock starts the tournament at 0, not in the future.
    Deliver(TourneyRec({4, 1, 1, TOURNEY_NOW + 5}));
    In([] { EXPECT_EQ(MissionCliGetTournament(4)->start, 0u); });
}

TEST_F(MissionTourneyTest, EntriesAreAddedRemovedAndUpdatedByKey) {
    Deliver(EntryRec(372, 3, 10, 4, u"First"));
    Deliver(EntryRec(372, 3, 20, 6, u"Second"));
    Deliver(EntryRec(372, 4, 30, 7, std::u16string(63, u'n')));
    In([] {
        EXPECT_EQ(MissionCliGetTournamentEntryValue(3), 10u);
        // The name is kept in a buffer of 32 units.
        EXPECT_EQ(std::u16string(Ctx()->tournaments.entries[2].name), std::u16string(31, u'n'));
    });
    EXPECT_EQ(m_ui->Count(MISSION_UI_TOURNEY_ENTRIES), 3u);
    struct Case {
        Rec msg;
        std::vector<uint32_t> values;  // of the entries, in order, after it
        bool changed;
    };
    const Case cases[] = {
        {EntryRec(373, 3, 20), {10, 30}, true},          // by key and value: the last takes its place
        {EntryRec(373, 3, 99), {10, 30}, false},         // no such value
        {EntryRec(374, 4, 31, 8, u"Renamed"), {10, 31}, true},
        {EntryRec(374, 5, 1), {10, 31}, false},          // no entry with the key
        {EntryRec(373, 9, 0), {10, 31}, false},
        {EntryRec(373, 3, 0), {31}, true},               // value 0: any value
    };
    for (const Case& c : cases) {
        m_ui->Clear();
        Deliver(c.msg);
        std::vector<uint32_t> values;
        In([&] {
            for (const TournamentEntry& entry : Ctx()->tournaments.entries)
                values.push_back(entry.value);
        });
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(m_ui->Count(MISSION_UI_TOURNEY_ENTRIES), c.changed ? 1u : 0u);
    }
    In([] { EXPECT_EQ(std::u16string(Ctx()->tournaments.entries[0].name), u"Renamed"); });
}

// A tournament removed (369) or reset (370) takes every entry of its own
// with it, not only the first: none is left to name a later tournament of
// the same id.
TEST_F(MissionTourneyTest, RemovingOrResettingATournamentDropsAllItsEntries) {
    for (const uint32_t msg : {369u, 370u}) {
        SCOPED_TRACE(msg);
        In([] { MissionCliReset(); });
        Deliver(TourneyRec({3}));
        Deliver(TourneyRec({4}));
        Deliver(EntryRec(372, 3, 10));
        Deliver(EntryRec(372, 4, 30));
        Deliver(EntryRec(372, 3, 20));
        m_ui->Clear();
        Deliver(Rec(msg).U32(3));
        std::vector<uint32_t> values;
        In([&] {
            for (const TournamentEntry& entry : Ctx()->tournaments.entries)
                values.push_back(entry.value);
            EXPECT_EQ(MissionCliGetTournament(3) != nullptr, msg == 370);
        });
        EXPECT_EQ(values, std::vector<uint32_t>{30});
        EXPECT_EQ(m_ui->Count(MISSION_UI_TOURNEY_ENTRIES), 1u);
        EXPECT_EQ(m_ui->Count(MISSION_UI_TOURNEY_LIST), 1u);
        // A tournament of that id sent again has no entry.
        Deliver(TourneyRec({3, 1, 1, 0, 0, msg == 369 ? 368u : 371u}));
        In([] { EXPECT_EQ(MissionCliGetTournamentEntryValue(3), 0u); });
    }
}

TEST_F(MissionTourneyTest, StagesTakeThePendingMatchesAndRequestsAreThrottled) {
    Deliver(TourneyRec({3}));
    Deliver(MatchRec(1, 0xFFFF, std::u16string(63, u'm')));
    Deliver(MatchRec(2, 7));
    // For a tournament without a record the matches are discarded.
    Deliver(StageRec(9, 1, 5));
    Deliver(StageRec(3, 1, 5));
    In([] { EXPECT_EQ(MissionCliGetTournamentMatchCount(3, 1), 0u); });
    Deliver(MatchRec(1, 0xFFFF, std::u16string(63, u'm')));
    Deliver(MatchRec(2, 7));
    Deliver(StageRec(3, 2, 5));
    const auto stages = m_ui->Of(MISSION_UI_TOURNEY_STAGE);
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[1].first, 3u);
    EXPECT_EQ(stages[1].second, 2u);
    In([] {
        ASSERT_EQ(MissionCliGetTournamentMatchCount(3, 2), 2u);
        const TournamentMatch* first = MissionCliGetTournamentMatch(3, 2, 0);
        const TournamentMatch* second = MissionCliGetTournamentMatch(3, 2, 1);
        EXPECT_EQ(first->index, 1u);
        EXPECT_EQ(second->index, 2u);
        EXPECT_EQ(first->second, -1);
        EXPECT_EQ(second->second, 7);
        EXPECT_EQ(std::u16string(first->name), std::u16string(31, u'm'));
        EXPECT_EQ(std::u16string(second->tag), u"HW");
        EXPECT_EQ(second->pairA[0], 0x502u);
        EXPECT_EQ(second->pairA[1], 0x501u);
        EXPECT_EQ(second->pairB[0], 0xA02u);
        EXPECT_EQ(second->sideB[3], 9u);
        EXPECT_EQ(second->values[2], 300u);
        EXPECT_EQ(second->last, 42u);
        EXPECT_EQ(MissionCliGetTournamentMatch(3, 2, 2), nullptr);
        EXPECT_EQ(MissionCliGetTournamentMatch(3, 7, 0), nullptr);
        EXPECT_EQ(MissionCliGetTournamentMatch(8, 2, 0), nullptr);
    });

    struct Case {
        uint32_t tournament, stage, stepMs;
        uint32_t answer;  // 0 when sent
        int32_t value;    // sent value, -1 nothing sent
    };
    const Case cases[] = {
        {3, 2, 1000, 1000, -1},  // 1 s after the stage came
        {3, 2, 999, 1999, -1},
        {3, 2, 1, 0, 5},         // 2 s: the stage's value
        {3, 2, 0, 1, -1},        // at once: at least 1, which is not "sent"
        {3, 2, 61000, 0, 0},     // stale: 0 (the refused request did not count)
        {3, 2, 60000, 0, 5},     // within 60 s of the last request
        {3, 4, 0, 0, 0},         // a stage not held
        {8, 2, 0, 0, -1},        // a tournament not held
    };
    for (const Case& c : cases) {
        s_sent.clear();
        Step(c.stepMs);
        uint32_t answer = ~0u;
        In([&] { answer = MissionCliRequestTournamentStage(c.tournament, c.stage); });
        EXPECT_EQ(answer, c.answer) << c.stepMs;
        if (c.value < 0) {
            EXPECT_TRUE(s_sent.empty()) << c.stepMs;
        } else {
            ASSERT_EQ(s_sent.size(), 1u);
            EXPECT_EQ(s_sent[0], Rec(148).U32(c.tournament).U32(c.stage).U32((uint32_t)c.value).bytes());
        }
    }
    // A 370 drops the stages.
    Deliver(Rec(370).U32(3));
    In([] { EXPECT_EQ(MissionCliGetTournamentMatchCount(3, 2), 0u); });
}

TEST_F(MissionTourneyTest, TheNoticeNamesTheNearestQualifyingEvent) {
    const uint32_t outpost = MapOfRegion(4);
    ASSERT_NE(outpost, MISSIONS);
    EnterMap(outpost, MISSION_MAP_OUTPOST);
    // Remaining: 3 → 600 s, 4 → 300 s (but kind 0), 5 → 100 s (entry kind 2),
    // 6 → 200 s (state 4), 7 → 400 s.
    Deliver(TourneyRec({3, 1, 1, 0, 600}));
    Deliver(TourneyRec({4, 0, 1, 0, 300}));
    Deliver(TourneyRec({5, 1, 1, 0, 100}));
    Deliver(TourneyRec({6, 1, 4, 0, 200}));
    Deliver(TourneyRec({7, 1, 3, 100, 500}));
    Deliver(TourneyRec({8, 1, 1, 0, 50}));  // no entry
    EXPECT_TRUE(m_notices.empty());
    Deliver(EntryRec(372, 3, 1, 4));
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices.back().tournament, 3u);
    EXPECT_EQ(m_notices.back().remaining, 600u);
    for (uint32_t id : {4u, 5u, 6u})
        Deliver(EntryRec(372, id, 1, id == 5 ? 2 : 4));
    EXPECT_EQ(m_notices.back().tournament, 3u);
    Deliver(EntryRec(372, 7, 1, 12));
    EXPECT_EQ(m_notices.back().tournament, 7u);
    EXPECT_EQ(m_notices.back().remaining, 400u);
    EXPECT_EQ(m_notices.back().textId, 59901u);
    EXPECT_EQ(m_notices.back().kind, 4u);
    // A later one further away does not take its place.
    Deliver(TourneyRec({9, 1, 1, 0, 500}));
    Deliver(EntryRec(372, 9, 1, 4));
    EXPECT_EQ(m_notices.back().tournament, 7u);
    Deliver(Rec(369).U32(9));

    // On the test clock the event comes nearer, and passes.
    s_unixNow = TOURNEY_NOW + 450;
    In([] { MissionCliRefreshTournamentNotice(); });
    EXPECT_EQ(m_notices.back().tournament, 7u);
    EXPECT_EQ(m_notices.back().remaining, 0u);

    // Gone: the next one takes its place, then none is left and it clears.
    Deliver(Rec(369).U32(7));
    EXPECT_EQ(m_notices.back().tournament, 3u);
    EXPECT_EQ(m_notices.back().remaining, 150u);
    const size_t before = m_notices.size();
    Deliver(Rec(369).U32(3));
    ASSERT_EQ(m_notices.size(), before + 1);
    EXPECT_EQ(m_notices.back().textId, 0u);
    EXPECT_EQ(m_notices.back().tournament, 0u);
    // Cleared once only.
    In([] { MissionCliRefreshTournamentNotice(); });
    EXPECT_EQ(m_notices.size(), before + 1);

    // The last tournament removed takes its notice with it.
    Deliver(TourneyRec({20, 1, 1, 0, 10}));
    Deliver(EntryRec(372, 20, 1, 4));
    EXPECT_EQ(m_notices.back().tournament, 20u);
    for (uint32_t id : {4u, 5u, 6u, 8u})
        Deliver(Rec(369).U32(id));
    EXPECT_EQ(m_notices.back().tournament, 20u);
    Deliver(Rec(369).U32(20));
    EXPECT_EQ(ShownTourneys(), std::vector<uint32_t>{});
    EXPECT_EQ(m_notices.back().textId, 0u);
    EXPECT_EQ(m_notices.back().tournament, 0u);
}

TEST_F(MissionTourneyTest, TheNoticeTextFollowsTheStateAndTheParty) {
    EnterMap(MapOfRegion(15), MISSION_MAP_OUTPOST);
    struct Case {
        uint32_t state, entryKind, entryFinal, entering, leader;
        uint32_t text, kind;
    };
    const Case cases[] = {
        {1, 4, 0, 0, 0, 59884, 4}, {3, 4, 0, 0, 0, 59901, 4}, {2, 1, 1, 1, 1, 63053, 4},
        {2, 4, 1, 1, 1, 59885, 6}, {2, 4, 1, 1, 0, 59885, 4}, {2, 4, 1, 0, 1, 59885, 4},
        {2, 4, 0, 1, 1, 61782, 5},
    };
    for (const Case& c : cases) {
        In([] { MissionCliReset(); });
        EnterMap(MapOfRegion(15), MISSION_MAP_OUTPOST);
        s_entryFinal = c.entryFinal;
        s_entering = c.entering;
        s_leader = c.leader;
        m_notices.clear();
        Deliver(TourneyRec({3, 0, c.state, 0, 60}));
        Deliver(EntryRec(372, 3, 1, c.entryKind, u"Low\x01\x02[Tide]"));
        ASSERT_FALSE(m_notices.empty());
        EXPECT_EQ(m_notices.back().textId, c.text) << c.state << " " << c.entryKind;
        EXPECT_EQ(m_notices.back().kind, c.kind) << c.state << " " << c.entryKind;
    }
    // A kind-1 tournament is not noticed in a region of kind 0's.
    In([] { MissionCliReset(); });
    EnterMap(MapOfRegion(15), MISSION_MAP_OUTPOST);
    m_notices.clear();
    Deliver(TourneyRec({3, 1, 1, 0, 60}));
    Deliver(EntryRec(372, 3, 1, 4));
    // (The notice of the last case is taken away.)
    for (const NoticeSeen& seen : m_notices)
        EXPECT_EQ(seen.textId, 0u);
}

// The record's name text (2003), first value (5), second value (3) and
// schedule (kind 2: text 73500 with the rounds and the current round), and
// the entry's name with its control words gone.
TEST_F(MissionTourneyTest, TheNoticeTextCarriesTheTournamentAndTheEntry) {
    struct Case {
        uint32_t state, entryKind;
        const char* described;
    };
    const Case cases[] = {
        {1, 4, "59884 {10=2003 {}}"},
        {3, 4, "59901 {1=5 2=3 10=2003 {} 12=73500 {1=5 2=3}}"},
        {2, 4, "61782 {1=5 2=3 8=Low[Tide] 10=2003 {} 12=73500 {1=5 2=3}}"},
        {2, 1, "63053 {1=5 2=3 8=Low[Tide] 10=2003 {} 12=73500 {1=5 2=3}}"},
    };
    for (const Case& c : cases) {
        In([] { MissionCliReset(); });
        EnterMap(MapOfRegion(15), MISSION_MAP_OUTPOST);
        m_notices.clear();
        Deliver(TourneyRec({3, 0, c.state, 0, 60}));
        Deliver(EntryRec(372, 3, 1, c.entryKind, u"Low\x01\x02[Tide]"));
        ASSERT_FALSE(m_notices.empty()) << c.state;
        EXPECT_EQ(m_notices.back().described, c.described);
        EXPECT_EQ(m_notices.back().remaining, 60u);
    }
}

// The party client lists a tournament's battles by the schedule shown here:
// type 6 while the entry value is 0, types 7 and 8 once it is not.
TEST_F(MissionTourneyTest, ThePartyClientListsBattlesByTheShownSchedule) {
    Deliver(Rec(366));
    Deliver(TourneyRec({77}));
    Deliver(TourneyRec({78}));
    Deliver(EntryRec(372, 78, 5));
    struct Battle {
        uint32_t id, type, tournament;
    };
    const Battle battles[] = {{1, 6, 77}, {2, 6, 78}, {3, 7, 78}, {4, 7, 77}, {5, 6, 99}, {6, 8, 78}};
    for (const Battle& b : battles)
        Deliver(Rec(434).U32(b.id).U32(b.type).Str(u"", 32).U32(0).U32(0).U32(b.tournament));
    const auto listed = [] {
        std::vector<uint32_t> ids;
        In([&] {
            uint32_t cursor = 0;
            while (const PartyBattle* battle = PartyCliNextBattle(&cursor))
                ids.push_back(battle->battleId);
        });
        return ids;
    };
    // Nothing is known while the schedule is still being received.
    EXPECT_EQ(listed(), std::vector<uint32_t>{});
    Deliver(Rec(367));
    EXPECT_EQ(listed(), (std::vector<uint32_t>{1, 3, 6}));
}

TEST_F(MissionTourneyTest, WalkingWithoutAnIndexIsFatal) {
    EXPECT_DEATH(In([] { MissionCliNextTournament(nullptr); }), "index");
}

}  // namespace

// Without test hooks the tournaments ask the real party client and the party
// client lists and enters its tournament battles through the real
// tournaments: each side's change reaches the other.
TEST_F(MissionTourneyTest, ThePartyClientAndTheTournamentsAskEachOther) {
    MissionCliSetTourneyHooks(nullptr);
    EnterMap(MapOfRegion(15), MISSION_MAP_OUTPOST);
    std::vector<std::vector<uint32_t>> sent;
    static std::vector<std::vector<uint32_t>>* s_partySent;
    s_partySent = &sent;
    In([] {
        PartyCliSetSendObserver([](uint32_t bytes, const void* record) {
            std::vector<uint32_t> words(bytes / 4);
            memcpy(words.data(), record, words.size() * 4);
            s_partySent->push_back(words);
        });
    });
    // Tournament 3 is held with the entry value 5; tournament 9 is not.
    Deliver(TourneyRec({3, 0, 2, 0, 60}));
    Deliver(EntryRec(372, 3, 5, 4));
    ASSERT_FALSE(m_notices.empty());
    EXPECT_EQ(m_notices.back().textId, 61782u) << "no party: not entering";
    EXPECT_EQ(m_notices.back().kind, 5u);

    // The own party 2, led by the local player 5.
    Deliver(Rec(465).U32(2));
    Deliver(Rec(458).U32(2).U32(5).U32(1));
    Deliver(Rec(466).U32(2));
    Deliver(Rec(433).U32(2).U32(1));
    // Type 6 needs the entry value 0, type 7 another; 9 is no tournament.
    const struct {
        uint32_t battle, type, tournament;
    } battles[] = {{1, 6, 3}, {2, 7, 3}, {3, 7, 9}, {4, 8, 3}};
    for (const auto& b : battles)
        Deliver(Rec(434).U32(b.battle).U32(b.type).Str(u"", 32).U32(0).U32(0).U32(b.tournament));
    std::vector<uint32_t> listed;
    In([&] {
        uint32_t cursor = 0;
        while (const PartyBattle* battle = PartyCliNextBattle(&cursor))
            listed.push_back(battle->battleId);
    });
    EXPECT_EQ(listed, (std::vector<uint32_t>{2, 4}));

    // The party's entry and option changes refresh the notice, which then
    // reads the party's answers.
    m_notices.clear();
    Deliver(Rec(472).U32(PARTY_ENTRY_FINAL).U32(0).Str(u"", 122));
    ASSERT_FALSE(m_notices.empty());
    EXPECT_EQ(m_notices.back().textId, 59885u) << "entering, final, leader";
    EXPECT_EQ(m_notices.back().kind, 6u);
    Deliver(Rec(472).U32(0).U32(0).Str(u"", 122));
    EXPECT_EQ(m_notices.back().textId, 61782u) << "neither entering nor final";
    EXPECT_EQ(m_notices.back().kind, 5u);
    Deliver(Rec(444).U32(1));
    EXPECT_EQ(m_notices.back().textId, 59885u) << "final by the option word, not entering";
    EXPECT_EQ(m_notices.back().kind, 4u);

    // Entering the tournament names its listed battle.
    Deliver(Rec(440));
    sent.clear();
    In([] {
        PartyCliEnterTournament(3);
        PartyCliEnterTournament(9);
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ((std::vector<uint32_t>{sent[0][0], sent[0][1]}), (std::vector<uint32_t>{162, 2}));
    In([] { PartyCliSetSendObserver(nullptr); });
}
