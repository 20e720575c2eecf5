// Observable games: the list is replaced whole by message 413, requests to
// list are answered from the list within 15 s, and a game no longer listed
// is not asked for.
#include "mission/cli/mscliobserve.h"
#include "mission/tests/mstest.h"

namespace {

class MissionObserveTest : public MissionTest {
public:
    void SetUp() override {
        MissionTest::SetUp();
        m_ui.reset();
        m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{MISSION_UI_OBSERVE_LIST});
    }
};

struct ObserveSideRec {
    uint32_t flags, value;
    uint32_t guild[7];
    std::u16string name;
};

Rec ObserveRec(uint32_t key, const std::vector<ObserveSideRec>& sides, uint32_t sideCount = ~0u) {
    Rec rec(412);
    rec.U32(key).U32(0x1234).U32(0xFFFF).U32(1).U32(2).U32(255);
    rec.U32(sideCount == ~0u ? (uint32_t)sides.size() : sideCount);
    for (const ObserveSideRec& side : sides) {
        rec.U32(side.flags).U32(side.value);
        for (uint32_t value : side.guild)
            rec.U32(value);
        rec.Str(side.name, 48);
    }
    return rec;
}

const ObserveSideRec SIDE_RED = {3, 9, {1, 2, 3, 4, 5, 0xFFFF, 7}, u"Red Lanterns"};
const ObserveSideRec SIDE_BLUE = {2, 4, {0, 0, 0, 0, 0, 0, 1}, u"Blue Tide"};

std::vector<uint32_t> ListedKeys() {
    std::vector<uint32_t> keys;
    MissionTest::In([&] {
        for (uint32_t n = 0; n < MissionCliGetObserveCount(); ++n)
            keys.push_back(MissionCliGetObserveEntry(n)->gameKey);
    });
    return keys;
}

TEST_F(MissionObserveTest, TheListIsSeenOnlyWhenCommittedAndWhole) {
    Deliver(ObserveRec(70, {SIDE_RED, SIDE_BLUE}));
    Deliver(ObserveRec(71, {SIDE_BLUE}));
    EXPECT_EQ(ListedKeys(), std::vector<uint32_t>{});
    In([] { EXPECT_EQ(MissionCliFindObserveEntry(70), nullptr); });
    EXPECT_EQ(m_ui->Count(MISSION_UI_OBSERVE_LIST), 0u);
    Deliver(Rec(413));
    EXPECT_EQ(ListedKeys(), (std::vector<uint32_t>{70, 71}));
    EXPECT_EQ(m_ui->Count(MISSION_UI_OBSERVE_LIST), 1u);
    In([] {
        const MissionObserveGame* game = MissionCliFindObserveEntry(70);
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game, MissionCliGetObserveEntry(0));
        EXPECT_EQ(game->values16[0], 0x1234u);
        EXPECT_EQ(game->values16[1], 0xFFFFu);
        EXPECT_EQ(game->values8[2], 255u);
        EXPECT_EQ(game->sideCount, 2u);
        EXPECT_EQ(game->sides[0].flag0, 1u);
        EXPECT_EQ(game->sides[0].flag1, 1u);
        EXPECT_EQ(game->sides[0].value, 9u);
        EXPECT_EQ(game->sides[0].guild[5], 0xFFFFu);
        EXPECT_EQ(std::u16string(game->sides[0].name), u"Red Lanterns");
        EXPECT_EQ(game->sides[1].flag0, 0u);
        EXPECT_EQ(game->sides[1].flag1, 1u);
        EXPECT_EQ(std::u16string(game->sides[1].name), u"Blue Tide");
        // One side: the second block is all zero.
        const MissionObserveGame* single = MissionCliFindObserveEntry(71);
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(single->sideCount, 1u);
        const MissionObserveSide zero = {};
        EXPECT_EQ(memcmp(&single->sides[1], &zero, sizeof(zero)), 0);
        EXPECT_EQ(MissionCliGetObserveEntry(2), nullptr);
    });

    // A list being received leaves the committed one as it is.
    Deliver(ObserveRec(72, {SIDE_RED}));
    EXPECT_EQ(ListedKeys(), (std::vector<uint32_t>{70, 71}));
    Deliver(Rec(413));
    EXPECT_EQ(ListedKeys(), std::vector<uint32_t>{72});
    // An empty list empties it.
    Deliver(Rec(413));
    EXPECT_EQ(ListedKeys(), std::vector<uint32_t>{});
    EXPECT_EQ(m_ui->Count(MISSION_UI_OBSERVE_LIST), 3u);
}

TEST_F(MissionObserveTest, OnlyAListedGameIsAskedFor) {
    Deliver(ObserveRec(70, {SIDE_RED}));
    Deliver(Rec(413));
    In([] { MissionCliObserveGame(70); });
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(s_sent[0], Rec(140).U32(70).bytes());
    // The list was replaced between listing and the click.
    Deliver(ObserveRec(71, {SIDE_RED}));
    Deliver(Rec(413));
    In([] { MissionCliObserveGame(70); });
    In([] { MissionCliObserveGame(12345); });
    EXPECT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(LoggedContaining("no longer listed"), 2);
}

TEST_F(MissionObserveTest, RequestsWithin15SecondsAreAnsweredFromTheList) {
    struct Case {
        uint32_t stepMs;
        bool sent;
    };
    // Times after the previous request.
    const Case cases[] = {{0, true}, {10000, false}, {4999, false}, {1, true}, {14999, false}, {15000, true}};
    size_t answered = 0;
    size_t sent = 0;
    for (const Case& c : cases) {
        Step(c.stepMs);
        In([] { MissionCliRequestObserveList(); });
        (c.sent ? sent : answered) += 1;
        EXPECT_EQ(s_sent.size(), sent) << c.stepMs;
        EXPECT_EQ(m_ui->Count(MISSION_UI_OBSERVE_LIST), answered) << c.stepMs;
    }
    for (const Bytes& record : s_sent)
        EXPECT_EQ(record, Rec(141).bytes());
    // A reset forgets the last request.
    In([] { MissionCliReset(); });
    In([] { MissionCliRequestObserveList(); });
    EXPECT_EQ(s_sent.size(), sent + 1);
}

TEST_F(MissionObserveTest, HostileListsChangeOnlyTheLog) {
    // The same key twice in one list: the first stays, the second is dropped.
    Deliver(ObserveRec(70, {SIDE_RED}));
    Deliver(ObserveRec(70, {SIDE_BLUE}));
    // More sides than a game has (the message layer refuses it first).
    Deliver(ObserveRec(71, {SIDE_RED, SIDE_BLUE}, 3));
    Deliver(Rec(413));
    EXPECT_EQ(ListedKeys(), std::vector<uint32_t>{70});
    In([] { EXPECT_EQ(std::u16string(MissionCliFindObserveEntry(70)->sides[0].name), u"Red Lanterns"); });
    EXPECT_EQ(LoggedContaining("listed twice"), 1);
    EXPECT_EQ(LoggedContaining("with 3 sides dropped"), 1);

    // A list that never ends stops growing.
    for (uint32_t key = 0; key < MISSION_OBSERVE_MAX_PENDING + 5; ++key)
        Deliver(ObserveRec(key, {}));
    EXPECT_EQ(LoggedContaining("beyond 1024 dropped"), 5);
    Deliver(Rec(413));
    EXPECT_EQ(ListedKeys().size(), MISSION_OBSERVE_MAX_PENDING);

    // A name that fills its field is terminated.
    Deliver(ObserveRec(80, {{0, 0, {}, std::u16string(48, u'x')}}));
    Deliver(Rec(413));
    In([] { EXPECT_EQ(std::u16string(MissionCliFindObserveEntry(80)->sides[0].name), std::u16string(47, u'x')); });

    // A reset drops the list and a half-received one.
    Deliver(ObserveRec(81, {SIDE_RED}));
    In([] { MissionCliReset(); });
    Deliver(Rec(413));
    EXPECT_EQ(ListedKeys(), std::vector<uint32_t>{});
}

}  // namespace
