// Morale, pets and the score history after scripts of server messages, and
// the observer's ranking on the agents' test clock.
#include <algorithm>
#include <cstring>

#include "agentview/fake/avcharfake.h"
#include "char/charstore.h"
#include "char/tests/charagenttest.h"
#include "char/tests/charclitest.h"
#include "tests/support/testlogsink.h"

namespace {

// Records every broadcast of these operations; the observer's ranking is
// decoded while it is valid, into its tokens.
class StoreUi {
public:
    StoreUi()
        : m_rec({CHAR_UI_MORALE, CHAR_UI_PET_ADDED, CHAR_UI_PET_REMOVED, CHAR_UI_PET_AI_MODE, CHAR_UI_PET_TARGET,
                 CHAR_UI_PET_RENAMED, CHAR_UI_OBSERVER_RANKING, CHAR_UI_SCORE_HISTORY, CHAR_UI_SCORE_SLICE}) {
        for (uint32_t msg : {CHAR_UI_MORALE, CHAR_UI_PET_ADDED, CHAR_UI_PET_AI_MODE, CHAR_UI_PET_TARGET})
            m_rec.Copy(msg, 8);
        m_rec.Copy(CHAR_UI_SCORE_SLICE, 4);
        m_rec.SetDecoder([](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen* seen) {
            if (msg != CHAR_UI_OBSERVER_RANKING)
                return;
            const auto* ranking = (const CharCliObserverRanking*)first;
            seen->data.resize(ranking->count * 4);
            if (ranking->count)
                memcpy(seen->data.data(), ranking->tokens, ranking->count * 4);
        });
    }
    // Each broadcast of the ids as {id, its copied words}; the value of
    // messages that carry one.
    std::vector<Words> Take() {
        std::vector<Words> out;
        for (const BroadcastRecorder::Seen& seen : m_rec.All()) {
            const bool known = seen.msg >= CHAR_UI_MORALE && seen.msg <= CHAR_UI_SCORE_SLICE;
            if (!known || std::find(std::begin(IDS), std::end(IDS), seen.msg) == std::end(IDS))
                continue;
            Words words = {seen.msg};
            if (seen.msg == CHAR_UI_PET_REMOVED || seen.msg == CHAR_UI_PET_RENAMED) {
                words.push_back((uint32_t)seen.first);
            } else {
                for (size_t i = 0; i + 4 <= seen.data.size(); i += 4)
                    words.push_back(ByteLoadU32(seen.data.data() + i));
            }
            out.push_back(words);
        }
        m_rec.Clear();
        return out;
    }

private:
    static constexpr uint32_t IDS[] = {CHAR_UI_MORALE,      CHAR_UI_PET_ADDED,   CHAR_UI_PET_REMOVED,
                                       CHAR_UI_PET_AI_MODE, CHAR_UI_PET_TARGET,  CHAR_UI_PET_RENAMED,
                                       CHAR_UI_OBSERVER_RANKING, CHAR_UI_SCORE_HISTORY, CHAR_UI_SCORE_SLICE};
    BroadcastRecorder m_rec;
};

using Stores = CharCliTest;

TEST_F(Stores, MoraleIsKeptPerAgentAndGoesWithTheMap) {
    StoreUi ui;
    // More agents than the table's first slots hold.
    for (uint32_t agent = 1; agent <= 200; ++agent)
        Deliver(CRec(155).U(agent).U(agent * 3));
    Deliver(CRec(155).U(7).U((uint32_t)-40));
    EXPECT_EQ(CharCliGetMorale(7), -40);
    EXPECT_EQ(CharCliGetMorale(200), 600);
    EXPECT_EQ(CharCliGetMorale(201), 0) << "no node";
    EXPECT_EQ(Ctx()->morale.Count(), 200u) << "a second morale reuses the node";
    const std::vector<Words> seen = ui.Take();
    ASSERT_EQ(seen.size(), 201u);
    EXPECT_EQ(seen.back(), (Words{CHAR_UI_MORALE, 7, (uint32_t)-40}));

    Deliver(CRec(155).U(0x10000).U(5));
    EXPECT_EQ(CharCliGetMorale(0x10000), 0);
    EXPECT_TRUE(ui.Take().empty());
    EXPECT_EQ(LoggedContaining("morale for agent 65536"), 1);

    CharCliContextReset();
    EXPECT_EQ(CharCliGetMorale(7), 0);
    EXPECT_EQ(Ctx()->morale.Count(), 0u);
}

// The pet rows as text: agent owner name first second mode target.
std::string Pets() {
    std::string out;
    uint32_t index = 0;
    while (const uint32_t agent = CharCliPetEnum(&index)) {
        CharCliPetInfo info;
        EXPECT_EQ(CharCliGetPetInfo(agent, &info), 1u);
        out += std::to_string(info.agent) + " " + std::to_string(info.owner) + " " + CharCliTest::Utf8(info.name) +
               " " + std::to_string(info.firstValue) + " " + std::to_string(info.secondValue) + " " +
               std::to_string(info.aiMode) + " " + std::to_string(info.target) + "\n";
    }
    return out;
}

// The AI mode comes before the two values on the wire.
void PetAdd(uint32_t agent, uint32_t owner, const std::u16string& name, uint32_t mode) {
    CharCliTest::Deliver(CRec(177).U(agent).U(owner).Str(name, 32).U(mode).U(agent + 1).U(agent + 2));
}

TEST_F(Stores, PetsFollowTheScript) {
    StoreUi ui;
    PetAdd(31, 20, u"Ash", 2);
    PetAdd(12, 21, u"Birch", 0);
    PetAdd(25, 20, u"Cedar", 1);
    EXPECT_EQ(Pets(), "12 21 Birch 13 14 0 0\n25 20 Cedar 26 27 1 0\n31 20 Ash 32 33 2 0\n");
    EXPECT_EQ(ui.Take(), (std::vector<Words>{{CHAR_UI_PET_ADDED, 31, 2},
                                             {CHAR_UI_PET_ADDED, 12, 0},
                                             {CHAR_UI_PET_ADDED, 25, 1}}));

    PetAdd(31, 22, u"Other", 0);
    EXPECT_EQ(LoggedContaining("PetAdd (agent 31, aiMode 0): Pet already added"), 1);
    Deliver(CRec(179).U(25).Str(u"Cedar the Second, whose name fills every unit", 32));
    Deliver(CRec(97).U(12).U(2));
    Deliver(CRec(98).U(12).U(40));
    Deliver(CRec(97).U(99).U(1));  // a hero's, or nobody's: no pet changes
    Deliver(CRec(98).U(99).U(41));
    EXPECT_EQ(Pets(), "12 21 Birch 13 14 2 40\n25 20 Cedar the Second, whose name fil 26 27 1 0\n"
                      "31 20 Ash 32 33 2 0\n");
    EXPECT_EQ(ui.Take(), (std::vector<Words>{{CHAR_UI_PET_RENAMED, 25},
                                             {CHAR_UI_PET_AI_MODE, 12, 2},
                                             {CHAR_UI_PET_TARGET, 12, 40}}));

    Deliver(CRec(179).U(9).Str(u"x", 32));
    EXPECT_EQ(LoggedContaining("PetRename (agent 9): Pet data not reported"), 1);
    Deliver(CRec(178).U(9));
    EXPECT_EQ(LoggedContaining("PetRemove (agent 9): Pet not added"), 1);
    Deliver(CRec(247).U(9));
    EXPECT_EQ(LoggedContaining("Pet not added"), 1) << "an agent leaving that is no pet is silent";
    EXPECT_TRUE(ui.Take().empty());

    Deliver(CRec(178).U(25));
    Deliver(CRec(247).U(12));
    EXPECT_EQ(Pets(), "31 20 Ash 32 33 2 0\n");
    EXPECT_EQ(ui.Take(), (std::vector<Words>{{CHAR_UI_PET_REMOVED, 25}, {CHAR_UI_PET_REMOVED, 12}}));
    CharCliPetInfo info;
    EXPECT_EQ(CharCliGetPetInfo(12, &info), 0u);
    EXPECT_EQ(info.name, nullptr);

    PetAdd(0x10000, 20, u"far", 0);
    PetAdd(5, 0x10000, u"far owner", 0);
    EXPECT_EQ(LoggedContaining("agent 65536 out of range"), 2);
    CharCliContextReset();
    EXPECT_EQ(Pets(), "");
    EXPECT_TRUE(ui.Take().empty()) << "the reset tells nobody";
}

TEST_F(Stores, TargetType7IsTheControlledCharactersOwnDeadPet) {
    EnterMap(4, 0);
    Player(4, 20, u"self");
    Player(5, 21, u"mate");
    Npc(1, 0, 1, u"pet");
    Spawn(20, 0x30000004);
    Spawn(21, 0x30000005);
    struct Case {
        uint32_t agent, owner, status;
        bool pet;
        uint32_t valid;
    };
    const Case cases[] = {
        {30, 20, 0x10, true, 1},   // own pet, dead
        {31, 20, 0, true, 0},      // own pet, alive
        {32, 21, 0x10, true, 0},   // the mate's pet, dead
        {33, 0, 0x10, false, 0},   // dead, no pet
    };
    for (const Case& c : cases) {
        Spawn(c.agent, 0x20000001)->m_status = c.status;
        if (c.pet)
            PetAdd(c.agent, c.owner, u"p", 0);
    }
    for (const Case& c : cases)
        EXPECT_EQ(CharCliIsValidTarget(7, c.agent), c.valid) << c.agent;
    Deliver(CRec(247).U(30));
    EXPECT_EQ(CharCliIsValidTarget(7, 30), 0u) << "the agent left the pet list";
}

// Score words as messages of at most 64 words.
void Words190(const Words& words) {
    for (size_t i = 0; i < words.size(); i += 64) {
        const size_t end = std::min(words.size(), i + 64);
        CharCliTest::Deliver(CRec(190).Array(Words(words.begin() + i, words.begin() + end), 64));
    }
}

std::string Columns() {
    std::string out;
    uint32_t iterator = 0, team = 99;
    while (CharCliScoreEnumTeams(&iterator, &team)) {
        out += "team " + std::to_string(team) + ":";
        for (uint32_t column = 0; column < 3; ++column) {
            TArray<uint32_t> words;
            words.Add(0xeeee);  // appended after what is there
            CharCliGetScoreColumn(team, column, &words);
            EXPECT_EQ(words[0], 0xeeeeu);
            out += " [";
            for (uint32_t i = 1; i < words.Count(); ++i)
                out += (i > 1 ? " " : "") + std::to_string(words[i]);
            out += "]";
        }
        out += "\n";
    }
    return out;
}

TEST_F(Stores, ScoreHistoryAndSlices) {
    StoreUi ui;
    // Teams 0 and 2, two slices, the words of team 0 first; over two
    // word messages.
    Words words;
    for (uint32_t i = 0; i < 12; ++i)
        words.push_back(100 + i);
    Words190(Words(words.begin(), words.begin() + 5));
    Words190(Words(words.begin() + 5, words.end()));
    Deliver(CRec(192).U(2).U(0x5));
    EXPECT_EQ(Columns(), "team 0: [100 103] [101 104] [102 105]\nteam 2: [106 109] [107 110] [108 111]\n");
    EXPECT_EQ(Ctx()->pendingWordList.Count(), 0u);

    // Slice 2 for teams 0 and 1: team 1 gets zeroed earlier slices.
    Words190({1, 2, 3, 4, 5, 6});
    Deliver(CRec(193).U(2).U(0x3));
    EXPECT_EQ(Columns(), "team 0: [100 103 1] [101 104 2] [102 105 3]\nteam 1: [0 0 4] [0 0 5] [0 0 6]\n"
                         "team 2: [106 109] [107 110] [108 111]\n");
    EXPECT_EQ(ui.Take(), (std::vector<Words>{{CHAR_UI_SCORE_HISTORY}, {CHAR_UI_SCORE_SLICE, 3}}));

    // Dropped, each with its words: a slice not the next (3 of 3 is next,
    // 5 is not), words short of the mask, words beyond it, too many slices.
    const std::string before = Columns();
    Words190({7, 8, 9});
    Deliver(CRec(193).U(5).U(0x1));
    Words190({7, 8, 9});
    Deliver(CRec(193).U(3).U(0x3));
    Words190({7, 8, 9, 10});
    Deliver(CRec(193).U(3).U(0x1));
    Words190({1, 2, 3, 4, 5});
    Deliver(CRec(192).U(2).U(0x1));
    Deliver(CRec(192).U(0x10001).U(0));
    Deliver(CRec(192).U(0x55555556).U(0xffffffff));  // 3 x S x 32 words would wrap 32 bits
    EXPECT_EQ(Columns(), before);
    EXPECT_EQ(Ctx()->score.SliceCount(), 3u);
    EXPECT_TRUE(ui.Take().empty());
    EXPECT_EQ(LoggedContaining("Char: score slice"), 3);
    EXPECT_EQ(LoggedContaining("Char: score history"), 3);
    EXPECT_EQ(Ctx()->pendingWordList.Count(), 0u) << "a dropped message takes its words along";

    // The history outlives the map; words collected for it do not.
    Words190({1, 2, 3});
    CharCliContextReset();
    EXPECT_EQ(Columns(), before);
    EXPECT_EQ(Ctx()->pendingWordList.Count(), 0u);

    // A history with no slices empties every series; team 0 is a team.
    Deliver(CRec(192).U(0).U(0x7));
    EXPECT_EQ(Columns(), "");
    Words190({4, 5, 6});
    Deliver(CRec(193).U(0).U(0x1));
    EXPECT_EQ(Columns(), "team 0: [4] [5] [6]\n");
}

TEST_F(Stores, PendingScoreWordsAreBounded) {
    const uint32_t most = 1u << 20;
    std::vector<uint32_t> words(most, 7);
    CharCliWordListAppend(most - 1, words.data());
    CharCliWordListAppend(2, words.data());
    EXPECT_EQ(Ctx()->pendingWordList.Count(), most - 1);
    EXPECT_EQ(LoggedContaining("score words beyond"), 1);
    CharCliWordListAppend(1, words.data());
    EXPECT_EQ(Ctx()->pendingWordList.Count(), most);
    // The longest history of all 32 teams that fits.
    Ctx()->pendingWordList.Clear();
    const uint32_t slices = most / (32 * CHAR_SCORE_WORDS_PER_SAMPLE);
    CharCliWordListAppend(slices * 32 * CHAR_SCORE_WORDS_PER_SAMPLE, words.data());
    CharCliScoreHistory(slices, 0xffffffff);
    EXPECT_EQ(Ctx()->score.SliceCount(), slices);
    EXPECT_EQ(Ctx()->score.TeamCount(), 32u);
}

// Morale, pets and score history as text.
std::string StoreSnapshot() {
    std::string out = Pets() + Columns();
    for (uint32_t agent = 0; agent < 40; ++agent) {
        if (const int32_t morale = CharCliGetMorale(agent))
            out += "morale " + std::to_string(agent) + " " + std::to_string(morale) + "\n";
    }
    return out + "slices " + std::to_string(CharCliContextGet()->score.SliceCount()) + "\n";
}

TEST_F(Stores, HostileMessagesChangeOnlyTheLog) {
    PetAdd(31, 20, u"Ash", 2);
    Deliver(CRec(155).U(31).U(9));
    Words190({1, 2, 3});
    Deliver(CRec(192).U(1).U(0x1));
    const std::string before = StoreSnapshot();
    StoreUi ui;
    const size_t logged = Logged().size();

    PetAdd(31, 21, u"Again", 0);                                // a second add
    Deliver(CRec(178).U(7));                                    // remove before any add
    Deliver(CRec(179).U(8).Str(u"n", 32));                      // rename before any add
    Deliver(CRec(97).U(8).U(1));                                // no pet of that agent
    Deliver(CRec(98).U(0x10000).U(31));
    Deliver(CRec(155).U(0x10000).U(1));                         // agent ids beyond the rows
    PetAdd(0xffffffff, 20, u"far", 0);
    PetAdd(0, 20, u"none", 0);                                  // would end the enumeration
    Deliver(CRec(171).U(0x10000).U(1));
    Deliver(CRec(190).U(65));                                   // a count beyond 64
    Deliver(CRec(193).U(0).U(0x1));                             // slice 0 again
    Deliver(CRec(193).U(1).U(0x1));                             // no words for it
    Deliver(CRec(192).U(0x10001).U(0));                         // too many slices
    EXPECT_EQ(StoreSnapshot(), before);
    EXPECT_TRUE(ui.Take().empty());
    EXPECT_EQ(AvCalls(), std::vector<AvCall>{});
    EXPECT_GE(Logged().size(), logged + 12);
}

using StoresDeathTest = CharCliTest;

TEST_F(StoresDeathTest, ScoreColumnBeyondTheSampleIsFatal) {
    TArray<uint32_t> words;
    EXPECT_DEATH(CharCliGetScoreColumn(0, 3, &words), "column < CHAR_SCORE_WORDS_PER_SAMPLE");
}

// The observer over players of two teams and NPCs, around agent 10.
class Observer : public CharAgentTest {
protected:
    static constexpr uint32_t A = 0x41414141;
    static constexpr uint32_t B = 0x42424242;
    static constexpr uint32_t C = 0x43434343;

    void SetUp() override {
        CharAgentTest::SetUp();
        m_store = std::make_unique<StoreUi>();
        struct Who {
            uint32_t agent, classId;
            float x, y;
            uint32_t team, flags;
        };
        const Who who[] = {
            {10, CHAR_CLASS_PLAYER_BASE + 1, 1000, 1000, A, 0},
            {11, CHAR_CLASS_PLAYER_BASE + 2, 2250, 1000, B, 0},  // 1250 away: 1
            {12, CHAR_CLASS_PLAYER_BASE + 3, 1000, 2251, B, 0},  // 1251 away: 0.5
            {13, CHAR_CLASS_PLAYER_BASE + 4, 3000, 1000, A, 0},  // 2000 away: 0.5
            {14, CHAR_CLASS_PLAYER_BASE + 5, 3001, 1000, B, 0},  // beyond: 0.25
            {20, CHAR_CLASS_MONSTER_BASE + 1, 1000, 1000, B, CHAR_BASE_FLAG_ALLY},  // 1
            {21, CHAR_CLASS_MONSTER_BASE + 1, 1000, 1000, B, 0},  // no counted flag
            {22, CHAR_CLASS_MONSTER_BASE + 1, 1000, 1000, C, CHAR_BASE_FLAG_NPC_20},  // no player of C
            {23, CHAR_CLASS_MONSTER_BASE + 1, 1000, 1000, A, CHAR_BASE_FLAG_KEEP_INFO},  // 1
        };
        for (const Who& w : who) {
            Create(w.agent, w.classId, w.x, w.y, w.team);
            ASSERT_TRUE(Char(w.agent));
            Char(w.agent)->m_flags |= w.flags;
            if (w.classId & CHAR_CLASS_PLAYER_BASE & ~CHAR_CLASS_MONSTER_BASE)
                Player(w.classId - CHAR_CLASS_PLAYER_BASE, w.agent, u"p");
        }
        Player(6, 0, u"away");
        Tick(100);
        AvCharFakeReset();
    }
    void TearDown() override {
        m_store.reset();
        CharAgentTest::TearDown();
    }
    std::string Weights() const {
        std::string out;
        for (const CharObserverWeight& w : Ctx()->observer.m_weights)
            out += std::string(1, (char)(w.token & 0xff)) + "=" + std::to_string(w.weight) + " ";
        return out;
    }
    std::unique_ptr<StoreUi> m_store;
};

TEST_F(Observer, RanksTeamsByPresenceEveryFiveSeconds) {
    Deliver(CRec(171).U(10).U(0));
    EXPECT_EQ(Weights(), "A=101.500000 B=2.750000 ");
    EXPECT_EQ(m_store->Take(), (std::vector<Words>{{CHAR_UI_OBSERVER_RANKING, A, B}}));
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvSetControlledAgent", 10, {}}})) << "select 0 selects nothing";

    // The manually selected agent counts as much as the observed one.
    AvSelectSetAgent(14);
    CharCliObserverRefresh();
    EXPECT_EQ(Weights(), "A=101.500000 B=102.500000 ");
    EXPECT_EQ(m_store->Take(), (std::vector<Words>{{CHAR_UI_OBSERVER_RANKING, B, A}}));

    // Five seconds after the last ranking, not before.
    Tick(4950);
    EXPECT_TRUE(m_store->Take().empty());
    Tick(50);
    EXPECT_EQ(m_store->Take().size(), 1u);
    Tick(5000);
    EXPECT_EQ(m_store->Take().size(), 1u);

    // With the observed agent gone there is nothing to rank around: the
    // timer stops.
    Destroy(10);
    Tick(5000);
    EXPECT_TRUE(m_store->Take().empty());
    EXPECT_FALSE(Ctx()->observer.IsLinked());
    Tick(20000);
    EXPECT_TRUE(m_store->Take().empty());
}

TEST_F(Observer, FollowsMarkersAndSelects) {
    Ctx()->markerArray.SetCount(4);
    Ctx()->markerArray[3].markerId = 3;
    Ctx()->markerArray[3].position = {1000, 1000, 0, 0};
    Deliver(CRec(171).U(11).U(1));
    EXPECT_EQ(AvCharFakeGet().selected, 11u);
    m_store->Take();
    Deliver(CRec(172).U(3).U(1));
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvSetControlledAgent", 11, {}},
                                              {"AvSelectSetAgent", 11, {}},
                                              {"AvFollowMarker", 0, {3}},
                                              {"AvSelectSetAgent", 0, {}}}));
    // The ranking comes before the selection is cleared; from the next one
    // nobody is the focus around the marker, and agent 10 counts 1 as a
    // player at the point.
    EXPECT_EQ(Weights(), "A=2.500000 B=101.750000 ");
    CharCliObserverRefresh();
    EXPECT_EQ(Weights(), "A=2.500000 B=2.750000 ");
    EXPECT_EQ(m_store->Take(),
              (std::vector<Words>{{CHAR_UI_OBSERVER_RANKING, B, A}, {CHAR_UI_OBSERVER_RANKING, B, A}}));

    // A free marker row is no point: no ranking, and the timer stops at its
    // next firing.
    Deliver(CRec(172).U(2).U(0));
    EXPECT_TRUE(m_store->Take().empty());
    Tick(5000);
    EXPECT_TRUE(m_store->Take().empty());
    EXPECT_FALSE(Ctx()->observer.IsLinked());

    Deliver(CRec(171).U(0x10000).U(1));
    EXPECT_EQ(LoggedContaining("observe: agent 65536 out of range"), 1);
    EXPECT_EQ(AvCharFakeGet().selected, 0u);
}

// The server's clock reset moves the queued target with the clock; the
// ranking keeps its period, forward and back.
TEST_F(Observer, RankingKeepsItsPeriodAcrossClockResets) {
    Deliver(CRec(171).U(10).U(0));
    m_store->Take();
    for (const uint32_t to : {AgentGetSyncTime() + 100000, 1000u}) {
        Tick(1000);
        AgentRec(31).U(to).Send();
        Tick(3950);
        EXPECT_TRUE(m_store->Take().empty()) << to;
        Tick(50);
        EXPECT_EQ(m_store->Take(), (std::vector<Words>{{CHAR_UI_OBSERVER_RANKING, A, B}})) << to;
    }
}

TEST_F(Observer, ResetForgetsWhatItFollowsAndTheTimerLeavesAtItsFiring) {
    Deliver(CRec(171).U(10).U(0));
    m_store->Take();
    ASSERT_TRUE(Ctx()->observer.IsLinked());
    CharCliContextReset();
    EXPECT_EQ(Ctx()->observer.m_agent, 0u);
    EXPECT_EQ(Ctx()->observer.m_timerBits, 0u);
    EXPECT_EQ(Ctx()->observer.m_weights.Count(), 0u);
    EXPECT_TRUE(Ctx()->observer.IsLinked()) << "the timer stays queued";
    Tick(5000);
    EXPECT_FALSE(Ctx()->observer.IsLinked());
    EXPECT_TRUE(m_store->Take().empty());
}

}  // namespace
