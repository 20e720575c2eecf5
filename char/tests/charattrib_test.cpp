// Attributes with their predicted changes and the professions that list
// them, driven by server messages and the window commands.
#include <algorithm>
#include <memory>

#include "char/charattribapi.h"
#include "char/charmsgint.h"
#include "char/tests/charclitest.h"
#include "char/tests/charmsgtest.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "mission/cli/mscliint.h"
#include "tests/support/testlogsink.h"

namespace {

constexpr uint32_t HERO = 30;
const int32_t COST[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};

struct AgentWord {
    uint32_t agent, word;
};
struct AgentEntry {
    uint32_t agent;
    const CharAttribEntry* entry;
};

// A profession's attributes from the constant tables, its primary one first.
struct ProfAttribs {
    uint32_t primary = CHAR_ATTRIB_NONE;
    Words others;
    Words All() const {
        Words all = others;
        all.push_back(primary);
        std::sort(all.begin(), all.end());
        return all;
    }
};
ProfAttribs AttribsOf(uint32_t profession) {
    ProfAttribs out;
    uint32_t it = 0;
    for (uint32_t a; (a = ConstAttribEnumByProfession(profession, &it)) != CHAR_ATTRIB_NONE;) {
        if (ConstAttribIsPrimary(a))
            out.primary = a;
        else
            out.others.push_back(a);
    }
    return out;
}

class Attribs : public CharCliTest {
public:
    void SetUp() override {
        CharCliTest::SetUp();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
            CHAR_UI_ATTRIB_REMOVED, CHAR_UI_ATTRIB_POINTS, CHAR_UI_ATTRIB_POINTS_MAX, CHAR_UI_ATTRIB_CHANGED,
            CHAR_UI_PROFESSION_BITS, CHAR_UI_PROFESSION_SET});
        m_ui->Copy(CHAR_UI_ATTRIB_REMOVED, 8);
        m_ui->Copy(CHAR_UI_ATTRIB_POINTS, 8);
        m_ui->Copy(CHAR_UI_ATTRIB_POINTS_MAX, 8);
        m_ui->Copy(CHAR_UI_PROFESSION_BITS, 8);
        m_ui->Copy(CHAR_UI_PROFESSION_SET, 12);
        m_ui->Copy(CHAR_UI_ATTRIB_CHANGED, sizeof(AgentEntry));
        m_loop = std::make_unique<GameLoopback>();
        CharMsgSetConnection(m_loop->Conn());
        m_mission = MissionCliGetContext();
    }
    void TearDown() override {
        CharMsgSetConnection(nullptr);
        m_loop.reset();
        m_ui.reset();
        CharCliTest::TearDown();
    }

    static void Create(uint32_t agent, uint32_t points, uint32_t total) {
        Deliver(CRec(55).U(agent).U(points).U(total));
    }
    static void Professions(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flag = 0) {
        Deliver(CRec(182).U(agent).U(primary).U(secondary).U(flag));
    }
    static void Set(uint32_t agent, uint32_t attrib, uint32_t base, uint32_t value) {
        Deliver(CRec(59).U(agent).U(attrib).U(base).U(value));
    }
    static void Points(uint32_t agent, uint32_t points) { Deliver(CRec(56).U(agent).U(points)); }
    static void Confirm(uint32_t agent, uint32_t sequence) { Deliver(CRec(54).U(agent).U(sequence)); }
    // 58: ids, bases and values of the rows in turn.
    struct Row {
        uint32_t attrib, base, value;
    };
    static void SetAll(uint32_t agent, const std::vector<Row>& rows) {
        CRec r(58);
        r.U(agent).U((uint32_t)rows.size() * 3);
        for (const Row& row : rows)
            r.U(row.attrib);
        for (const Row& row : rows)
            r.U(row.base);
        for (const Row& row : rows)
            r.U(row.value);
        for (size_t i = rows.size() * 3; i < 48; ++i)
            r.U(0);
        Deliver(r);
    }

    static const CharAttribEntry& Entry(uint32_t agent, uint32_t attrib) { return *CharCliGetAttrib(agent, attrib); }
    static Words Listed(uint32_t agent) {
        Words out;
        uint32_t it = 0;
        while (const CharAttribEntry* e = CharCliAttribEnum(agent, &it))
            out.push_back(e->attrib);
        return out;
    }
    // Requests sent since the last call: id then values.
    std::vector<Words> Sent() {
        std::vector<Words> out;
        const Bytes wire = m_loop->Sent();
        for (size_t at = 0; at + 2 <= wire.size();) {
            const ExpectedDef* def = FindSendDef((wire[at] | wire[at + 1] << 8) & 0x7fff);
            Decoded d;
            if (!def || !DecodeMessage(wire, at, *def, &d)) {
                ADD_FAILURE() << "undecodable request at " << at;
                break;
            }
            Words w = {d.id};
            w.insert(w.end(), d.values.begin(), d.values.end());
            out.push_back(w);
            at += d.bytes;
        }
        return out;
    }
    std::vector<uint32_t> PointsSeen() {
        std::vector<uint32_t> out;
        for (const auto& seen : m_ui->Of(CHAR_UI_ATTRIB_POINTS)) {
            AgentWord w{};
            memcpy(&w, seen.data.data(), sizeof(w));
            out.push_back(w.word);
        }
        return out;
    }

    std::unique_ptr<BroadcastRecorder> m_ui;
    std::unique_ptr<GameLoopback> m_loop;
    MissionCliContext* m_mission = nullptr;
};

// Profession 1 as primary, 2 as secondary.
class Hero : public Attribs {
public:
    void SetUp() override {
        Attribs::SetUp();
        p = AttribsOf(1);
        s = AttribsOf(2);
        ASSERT_NE(p.primary, CHAR_ATTRIB_NONE);
        ASSERT_NE(s.primary, CHAR_ATTRIB_NONE);
        ASSERT_FALSE(p.others.empty());
        Create(HERO, 200, 200);
        Professions(HERO, 1, 2);
        m_ui->Clear();
        LogCaptureAllClear();
    }
    ProfAttribs p, s;
};

TEST_F(Hero, ProfessionsListTheirAttributes) {
    Words want = p.All();
    want.insert(want.end(), s.others.begin(), s.others.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Listed(HERO), want);
    EXPECT_EQ(CharCliGetPrimaryProfession(HERO), 1u);
    EXPECT_EQ(CharCliGetSecondaryProfession(HERO), 2u);
    EXPECT_EQ(ProfessionHas(HERO, 2), true);
    EXPECT_EQ(ProfessionHas(HERO, 3), false);
    // Raisable: the primary's own, the secondary's others; never the
    // secondary's primary attribute.
    for (uint32_t a : want)
        EXPECT_EQ(Entry(HERO, a).nextCost, 1) << a;
    Set(HERO, s.primary, 3, 3);
    EXPECT_EQ(Entry(HERO, s.primary).nextCost, -1);
    CharCliAttribIncrease(HERO, s.primary);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Entry(HERO, s.primary).baseValue, 3u);

    // No row: none and 0.
    EXPECT_EQ(CharCliGetPrimaryProfession(99), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliGetSecondaryProfession(99), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliGetProfessionsUnlocked(99), 0u);
    Deliver(CRec(181).U(HERO).U(0x24));
    EXPECT_EQ(CharCliGetProfessionsUnlocked(HERO), 0x24u);
    ASSERT_EQ(m_ui->Count(CHAR_UI_PROFESSION_BITS), 1u);
    EXPECT_EQ(m_ui->Of(CHAR_UI_PROFESSION_BITS)[0].data, (std::vector<uint8_t>{30, 0, 0, 0, 0x24, 0, 0, 0}));
}

// Cost and refund by rank; at the top no raise is offered or sent.
TEST_F(Hero, CostsFollowTheRank) {
    const uint32_t a = p.others[0];
    for (uint32_t rank = 0; rank <= 12; ++rank) {
        Set(HERO, a, rank, rank + 1);
        EXPECT_EQ(Entry(HERO, a).nextCost, COST[rank]) << rank;
        EXPECT_EQ(Entry(HERO, a).refund, rank ? COST[rank - 1] : 0) << rank;
        EXPECT_EQ(Entry(HERO, a).value, rank + 1);
    }
    Set(HERO, a, 11, 11);
    CharCliAttribIncrease(HERO, a);
    EXPECT_EQ(Entry(HERO, a).baseValue, 12u);
    EXPECT_EQ(Entry(HERO, a).nextCost, -1);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 180);
    CharCliAttribIncrease(HERO, a);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 180);
    EXPECT_EQ(Sent(), (std::vector<Words>{{13, HERO, 0, a}}));
    // Not enough points: nothing.
    Points(HERO, 0);
    Set(HERO, p.primary, 0, 0);
    CharCliAttribIncrease(HERO, p.primary);
    EXPECT_EQ(Entry(HERO, p.primary).baseValue, 0u);
    EXPECT_TRUE(Sent().empty());
}

// A raise and a lowering are shown at once, laid over later server values
// and given up when confirmed, oldest first; freed sequences come back last
// first.
TEST_F(Hero, ChangesArePredictedUntilConfirmed) {
    const uint32_t a = p.primary, b = p.others[0];
    Set(HERO, a, 3, 5);
    Set(HERO, b, 2, 2);
    Deliver(CRec(57).U(HERO).U(210));
    EXPECT_EQ(CharCliGetAttribPointsMax(HERO), 210);
    m_ui->Clear();

    CharCliAttribIncrease(HERO, a);  // sequence 0: 3 -> 4 for 4 points
    CharCliAttribDecrease(HERO, b);  // sequence 1: 2 -> 1, 2 back
    EXPECT_EQ(Sent(), (std::vector<Words>{{13, HERO, 0, a}, {12, HERO, 1, b}}));
    EXPECT_EQ(PointsSeen(), (std::vector<uint32_t>{196, 198}));
    ASSERT_EQ(m_ui->Count(CHAR_UI_ATTRIB_CHANGED), 2u);
    EXPECT_EQ(Entry(HERO, a).baseValue, 4u);
    EXPECT_EQ(Entry(HERO, a).value, 6u);
    EXPECT_EQ(Entry(HERO, a).nextCost, 5);
    EXPECT_EQ(Entry(HERO, b).baseValue, 1u);
    EXPECT_EQ(Entry(HERO, b).refund, 1);

    // The server's values before its confirmations: the pending changes stay
    // on top.
    Set(HERO, a, 3, 5);
    EXPECT_EQ(Entry(HERO, a).baseValue, 4u);
    Points(HERO, 200);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 198);
    // Now with the raise taken: shown twice until the confirmation.
    Set(HERO, a, 4, 6);
    EXPECT_EQ(Entry(HERO, a).baseValue, 5u);

    m_ui->Clear();
    Confirm(HERO, 0);
    EXPECT_EQ(Entry(HERO, a).baseValue, 4u);
    EXPECT_EQ(Entry(HERO, a).value, 6u);
    // The price follows the confirmed rank, not the predicted one.
    EXPECT_EQ(Entry(HERO, a).nextCost, 5);
    EXPECT_EQ(Entry(HERO, a).refund, 4);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 202);
    EXPECT_EQ(PointsSeen(), (std::vector<uint32_t>{202}));
    Confirm(HERO, 1);
    EXPECT_EQ(Entry(HERO, b).baseValue, 2u);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 200);

    // Free sequences [0 1]: the last freed first, then a new one.
    CharCliAttribIncrease(HERO, b);
    CharCliAttribIncrease(HERO, b);
    CharCliAttribIncrease(HERO, b);
    EXPECT_EQ(Sent(), (std::vector<Words>{{13, HERO, 1, b}, {13, HERO, 0, b}, {13, HERO, 2, b}}));
    for (const std::string& line : Logged())
        EXPECT_EQ(line.rfind("0:", 0), 0u) << line;
}

// A confirmation that changes the shown rank says so: skill cards and
// lists otherwise keep the rank counted twice.
TEST_F(Hero, ConfirmationBroadcastsTheEntryItChanges) {
    const uint32_t a = p.primary;
    Set(HERO, a, 3, 5);
    CharCliAttribIncrease(HERO, a);
    Set(HERO, a, 4, 6);
    EXPECT_EQ(Entry(HERO, a).baseValue, 5u);
    m_ui->Clear();
    uint32_t seenBase = 0;
    m_ui->SetDecoder([&](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen*) {
        if (msg != CHAR_UI_ATTRIB_CHANGED)
            return;
        AgentEntry e{};
        memcpy(&e, (const void*)first, sizeof(e));
        EXPECT_EQ(e.agent, HERO);
        EXPECT_EQ(e.entry, &Entry(HERO, a));
        seenBase = e.entry->baseValue;
    });
    Confirm(HERO, 0);
    EXPECT_EQ(m_ui->Count(CHAR_UI_ATTRIB_CHANGED), 1u);
    EXPECT_EQ(seenBase, 4u);
    EXPECT_EQ(Entry(HERO, a).baseValue, 4u);
    m_ui->SetDecoder(nullptr);
}

// A lower server value with a raise pending: the pending cost shrinks so the
// points end at exactly 0, and undoing gives back only what was taken.
TEST_F(Hero, LowerServerPointsClampPendingCosts) {
    const uint32_t a = p.primary;
    Set(HERO, a, 9, 9);
    CharCliAttribIncrease(HERO, a);  // 13 points
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 187);
    m_ui->Clear();
    Points(HERO, 5);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 0);
    EXPECT_EQ(PointsSeen(), (std::vector<uint32_t>{5}));
    Confirm(HERO, 0);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 5);
    // Ranks: a lowering pending on a rank the server now says is 0.
    Set(HERO, a, 1, 1);
    CharCliAttribDecrease(HERO, a);
    Set(HERO, a, 0, 0);
    EXPECT_EQ(Entry(HERO, a).baseValue, 0u);
    Confirm(HERO, 0);
    EXPECT_EQ(Entry(HERO, a).baseValue, 0u);
    for (const std::string& line : Logged())
        EXPECT_EQ(line.rfind("0:", 0), 0u) << line;
}

// A server rank at the top with a raise pending stays at the top (a 13th
// rank has no price and stopped the client).
TEST_F(Hero, PendingRaiseOnTheTopRankStaysThere) {
    const uint32_t a = p.primary;
    Set(HERO, a, 11, 11);
    CharCliAttribIncrease(HERO, a);
    Set(HERO, a, 12, 12);
    EXPECT_EQ(Entry(HERO, a).baseValue, 12u);
    EXPECT_EQ(Entry(HERO, a).nextCost, -1);
    Confirm(HERO, 0);
    EXPECT_EQ(Entry(HERO, a).baseValue, 12u);
    EXPECT_EQ(Entry(HERO, a).refund, 20);
}

// A full replacement gives the pending sequences back before the new values
// are stored; their late confirmations are dropped.
TEST_F(Hero, FullReplacementDropsPendingChanges) {
    const uint32_t a = p.primary, b = p.others[0];
    Set(HERO, a, 2, 2);
    CharCliAttribIncrease(HERO, a);
    CharCliAttribIncrease(HERO, a);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 193);
    m_ui->Clear();
    SetAll(HERO, {{b, 4, 6}, {s.others[0], 1, 1}});
    EXPECT_EQ(PointsSeen(), (std::vector<uint32_t>{196, 200}));
    EXPECT_EQ(Entry(HERO, b).baseValue, 4u);
    EXPECT_EQ(Entry(HERO, b).value, 6u);
    // The others of the professions come back at 0.
    EXPECT_EQ(Entry(HERO, a).baseValue, 0u);
    EXPECT_EQ(Listed(HERO).size(), p.All().size() + s.others.size());
    EXPECT_NE(Snapshot().find("free [0 1 ]"), std::string::npos);
    const std::string before = Snapshot();
    Confirm(HERO, 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(LoggedContaining("not the oldest pending change"), 1);
    // Sequence 1 was given back last: it is used first.
    CharCliAttribIncrease(HERO, b);
    EXPECT_EQ(Sent(), (std::vector<Words>{{13, HERO, 0, a}, {13, HERO, 1, a}, {13, HERO, 1, b}}));
    // Count 0 clears all but what the professions list.
    SetAll(HERO, {});
    EXPECT_EQ(Entry(HERO, b).baseValue, 0u);
}

// After a profession change an old attribute with ranks stays; one without
// leaves with its broadcast.
TEST_F(Hero, ProfessionChangeRefreshesTheList) {
    const uint32_t kept = s.others[0];
    Set(HERO, kept, 2, 2);
    m_ui->Clear();
    Professions(HERO, 1, 3);
    const ProfAttribs t = AttribsOf(3);
    Words want = p.All();
    want.push_back(kept);
    want.insert(want.end(), t.others.begin(), t.others.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Listed(HERO), want);
    std::vector<uint32_t> removed;
    for (const auto& seen : m_ui->Of(CHAR_UI_ATTRIB_REMOVED)) {
        AgentWord w{};
        memcpy(&w, seen.data.data(), sizeof(w));
        EXPECT_EQ(w.agent, HERO);
        removed.push_back(w.word);
    }
    Words gone(s.others.begin() + 1, s.others.end());
    std::sort(gone.begin(), gone.end(), std::greater<>());
    EXPECT_EQ(removed, gone);
    EXPECT_EQ(m_ui->Count(CHAR_UI_ATTRIB_CHANGED), t.others.size());
    ASSERT_EQ(m_ui->Count(CHAR_UI_PROFESSION_SET), 1u);
    EXPECT_EQ(m_ui->Ids().front(), CHAR_UI_PROFESSION_SET);
    // Ranks in a profession no longer held can't be raised.
    EXPECT_EQ(Entry(HERO, kept).nextCost, -1);
}

// An attribute that left the list with a profession given up, or a chapter
// the account does not hold, can't be raised: its old price stays behind.
TEST_F(Attribs, AttributesOffTheListCannotBeRaised) {
    EnterMap(4, 0);
    Player(4, 20, u"Me");
    ASSERT_EQ(CharCliAgentGetControlled(), 20u);
    ASSERT_EQ(ConstCharGetProfessionChapter(7), 2u);
    m_mission->maskA = 1 << 1 | 1 << 2;
    m_mission->maskC = 0;
    m_mission->maskB = 1 << 1;
    const ProfAttribs two = AttribsOf(2), seven = AttribsOf(7);
    Create(20, 50, 50);
    Professions(20, 7, 2);
    ASSERT_EQ(Entry(20, two.others[0]).nextCost, 1);
    ASSERT_EQ(Entry(20, seven.primary).nextCost, 1);
    Professions(20, 7, 3);  // secondary given up
    Professions(20, 7, 3, 1);  // chapter 2 closed
    const Words listed = Listed(20);
    ASSERT_EQ(std::count(listed.begin(), listed.end(), two.others[0]), 0);
    ASSERT_EQ(std::count(listed.begin(), listed.end(), seven.primary), 0);
    Sent();
    const std::string before = Snapshot();
    CharCliAttribIncrease(20, two.others[0]);
    CharCliAttribIncrease(20, seven.primary);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(CharCliGetAttribPoints(20), 50);
}

// The controlled character lists only professions of chapters the account
// holds: the unlocked chapters, or the second mask when its row says so.
TEST_F(Attribs, ChaptersOfTheControlledCharacter) {
    EnterMap(4, 0);
    Player(4, 20, u"Me");
    ASSERT_EQ(CharCliAgentGetControlled(), 20u);
    // Professions 1 and 7 come with chapters 1 and 2.
    ASSERT_EQ(ConstCharGetProfessionChapter(1), 1u);
    ASSERT_EQ(ConstCharGetProfessionChapter(7), 2u);
    m_mission->maskA = 1 << 1;
    m_mission->maskC = 0;
    m_mission->maskB = 1 << 2;
    const ProfAttribs one = AttribsOf(1), seven = AttribsOf(7);
    Create(20, 0, 0);
    Create(HERO, 0, 0);
    Professions(20, 1, 7);
    Professions(HERO, 1, 7);
    Words both = one.All();
    both.insert(both.end(), seven.others.begin(), seven.others.end());
    std::sort(both.begin(), both.end());
    EXPECT_EQ(Listed(20), one.All());
    EXPECT_EQ(Listed(HERO), both);
    Professions(20, 1, 7, 5);
    Words sevenOnly = seven.others;
    std::sort(sevenOnly.begin(), sevenOnly.end());
    EXPECT_EQ(Listed(20), sevenOnly);
}

// Professions may come before the state: the new state lists their
// attributes at once.
TEST_F(Attribs, StateAfterProfessionsListsTheirAttributes) {
    const ProfAttribs one = AttribsOf(1);
    Professions(HERO, 1, 0);
    m_ui->Clear();
    Create(HERO, 10, 10);
    EXPECT_EQ(Listed(HERO), one.All());
    EXPECT_EQ(m_ui->Count(CHAR_UI_ATTRIB_CHANGED), one.All().size());
    EXPECT_EQ(Entry(HERO, one.primary).nextCost, 1);
    // Without professions a new state lists nothing.
    Create(31, 10, 10);
    EXPECT_TRUE(Listed(31).empty());
}

// Values the client cannot hold are logged and change nothing.
TEST_F(Hero, HostileMessagesChangeOnlyTheLog) {
    const uint32_t a = p.primary;
    Set(HERO, a, 2, 2);
    CharCliAttribIncrease(HERO, a);
    CharCliAttribIncrease(HERO, a);
    Sent();
    const std::string before = Snapshot();
    m_ui->Clear();
    auto setAll = [&](uint32_t count, Words words) {
        CRec r(58);
        r.U(HERO).U(count);
        words.resize(48);
        for (uint32_t w : words)
            r.U(w);
        return r;
    };
    const CRec setAll51 = setAll(6, {a, 51, 1, 1, 1, 1});
    const CRec setAll13 = setAll(3, {a, 13, 13});
    const CRec setAll49 = setAll(49, {});
    struct Case {
        const char* what;
        CRec rec;
        const char* log;
    };
    const Case cases[] = {
        {"confirmation not of the oldest", CRec(54).U(HERO).U(1), "not the oldest pending change"},
        {"confirmation of no change", CRec(54).U(HERO).U(7), "not the oldest pending change"},
        {"confirmation without a state", CRec(54).U(31).U(0), "no attribute state"},
        {"second state", CRec(55).U(HERO).U(1).U(1), "has an attribute state"},
        {"state of agent 65536", CRec(55).U(0x10000).U(1).U(1), "out of range"},
        {"points without a state", CRec(56).U(31).U(3), "no attribute state"},
        {"total without a state", CRec(57).U(31).U(3), "no attribute state"},
        {"attribute without a state", CRec(59).U(31).U(a).U(1).U(1), "no attribute state"},
        {"attribute 51", CRec(59).U(HERO).U(51).U(1).U(1), "attribute 51 out of range"},
        {"attribute 255", CRec(59).U(HERO).U(255).U(1).U(1), "attribute 255 out of range"},
        {"rank 13", CRec(59).U(HERO).U(a).U(13).U(13), "rank 13 above 12"},
        {"all with attribute 51", setAll51, "attribute 51 out of range"},
        {"all with rank 13", setAll13, "rank 13 above 12"},
        {"all of 49 words", setAll49, "49 words"},
        {"bits without a row",
         CRec(181).U(31).U(5),
         "OnProfessionSecondaryBits (agent 31, secondaryBits 5): Agent not found in sort array"},
        {"profession 12", CRec(182).U(HERO).U(12).U(1).U(0), "out of range"},
        {"secondary 200", CRec(182).U(HERO).U(1).U(200).U(0), "out of range"},
    };
    for (const Case& c : cases) {
        LogCaptureAllClear();
        Deliver(c.rec);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(LoggedContaining(c.log), 1) << c.what;
    }
    // Confirmations out of order leave both pending; in order they go.
    EXPECT_TRUE(m_ui->All().empty());
    Confirm(HERO, 0);
    Confirm(HERO, 1);
    EXPECT_EQ(Entry(HERO, a).baseValue, 2u);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 200);
    // Window commands on agents without a state do nothing.
    const std::string after = Snapshot();
    CharCliAttribIncrease(31, a);
    CharCliAttribDecrease(31, a);
    EXPECT_EQ(Snapshot(), after);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Hero, AgentRemovalAndResetDropStatesAndRows) {
    Create(31, 1, 1);
    Professions(31, 2, 0);
    Deliver(CRec(247).U(HERO));
    EXPECT_FALSE(AttribHasState(HERO));
    EXPECT_EQ(CharCliGetPrimaryProfession(HERO), CHAR_PROFESSIONS);
    EXPECT_TRUE(AttribHasState(31));
    CharCliContextReset();
    EXPECT_FALSE(AttribHasState(31));
    EXPECT_EQ(CharCliGetPrimaryProfession(31), CHAR_PROFESSIONS);
    // A new map's state for the same agent starts afresh.
    Create(HERO, 7, 8);
    EXPECT_EQ(CharCliGetAttribPoints(HERO), 7);
    EXPECT_TRUE(Listed(HERO).empty());
}

TEST_F(Hero, RequestsOfTheWindows) {
    const uint32_t ids[] = {p.primary, p.others[0]}, ranks[] = {12, 3};
    const std::string before = Snapshot();
    CharCliAttribLoad(HERO, 2, ids, ranks);
    CharCliSetSecondaryProfession(HERO, 6);
    EXPECT_EQ(Sent(), (std::vector<Words>{{14, HERO, 2, ids[0], ids[1], 2, 12, 3}, {63, HERO, 6}}));
    EXPECT_EQ(Snapshot(), before);
}

using AttribsDeathTest = Hero;

TEST_F(AttribsDeathTest, WindowCallsOutOfRangeAreFatal) {
    uint32_t it = 0;
    EXPECT_DEATH(CharCliGetAttrib(HERO, CHAR_ATTRIBS), "attrib < CHAR_ATTRIBS");
    EXPECT_DEATH(CharCliGetAttrib(31, 0), "attribState");
    EXPECT_DEATH(CharCliAttribEnum(31, &it), "attribState");
    EXPECT_DEATH(CharCliGetAttribPoints(31), "attribState");
    EXPECT_DEATH(CharCliAttribIncrease(HERO, CHAR_ATTRIBS), "attrib < arrsize");
    EXPECT_DEATH(CharCliAttribDecrease(HERO, CHAR_ATTRIBS), "attrib < arrsize");
}

}  // namespace
