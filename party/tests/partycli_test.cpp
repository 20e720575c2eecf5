// The party client: parties built and committed, members, invitations,
// battles, the assist order, the membership lock and the entry state, the
// request rules, and the server messages it refuses.
#include "agentview/fake/avcharfake.h"
#include "base/rtl/log.h"
#include "comm/commcli.h"
#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliint.h"
#include "party/tests/partytest.h"
#include "tests/support/testlog.h"

// Runs the party client through the PartyTest fixture: a test delivers numbered server records
// built with TestRecord, then checks the state read back through the PartyCli getters, the UI
// messages drained by TakeUi and the records drained by TakeSent or TakeSentIds. A party is
// usually built by 465, filled by 458, 449 and 446 and committed by 466; 433 then names the own
// party. Bare TakeUi and TakeSent calls discard what the setup produced, so the next comparison
// covers only the steps after them. This operator sits outside the unnamed namespace so that
// argument-dependent lookup finds it when std::vector compares its elements.
inline bool operator==(const PartyCliMember& a, const PartyCliMember& b) {
    return a.position == b.position && a.kind == b.kind && a.id == b.id;
}

namespace {

using PartyCli = PartyTest;
using PartyCliDeathTest = PartyTest;

// Walks by index until the client answers null, so it also relies on the member list ending
// cleanly. The members are copied, so a result stays comparable after the party is rebuilt. Party
// 0 stands for the own party.
std::vector<PartyCliMember> Members(uint32_t party) {
    std::vector<PartyCliMember> out;
    for (uint32_t i = 0; const PartyCliMember* m = PartyCliGetMember(party, i); ++i)
        out.push_back(*m);
    return out;
}

// Reads the n-th 32-bit word of a captured message without a bounds check. The test must first ask
// for enough bytes with m_ui->Copy: 12 bytes allow n from 0 to 2.
uint32_t Word(const BroadcastRecorder::Seen& seen, uint32_t n) {
    return ((const uint32_t*)seen.data.data())[n];
}

TEST_F(PartyCli, BuiltPartiesHoldTheirMembersAndHeroesOfAbsentOwnersAreNoMembers) {
    Deliver(TestRecord(465).U(5));
    Deliver(TestRecord(458).U(5).U(10).U(7));  // only flag bits 0 and 1 are kept
    Deliver(TestRecord(449).U(5).U(10).U(100).U(1).U(2));
    Deliver(TestRecord(449).U(5).U(99).U(101).U(1).U(2));  // owner 99 is not in the party
    Deliver(TestRecord(446).U(5).U(200).Str(u"Bram", 20).U(3).U(4));
    Deliver(TestRecord(446).U(5).U(200).Str(u"Bram", 20).U(3).U(4));  // a henchman once
    EXPECT_EQ(TakeUi(), std::vector<uint32_t>{}) << "a party under construction is never announced";
    Deliver(TestRecord(466).U(5));
    EXPECT_EQ(AvCharFakeCallsOf("AvUpdatePartyMembers").size(), 1u);
    // Makes the committed party 5 the own party, with the 1 marking the client as its leader. From
    // here on 0 and 5 name the same party in the getters.
    Deliver(TestRecord(433).U(5).U(1));
    EXPECT_EQ(TakeUi(), (std::vector<uint32_t>{PARTY_UI_OWN_PARTY, PARTY_UI_LEADER}));

    EXPECT_EQ(PartyCliGetPartyId(), 5u);
    EXPECT_TRUE(PartyCliIsLeader());
    EXPECT_EQ(PartyCliGetPartySize(0), 1u);
    EXPECT_EQ(PartyCliGetPartyPlayer(0, 0)->flags, 3u);
    // Both heroes are stored and counted, 100 and 101. The member list is stricter: it skips 101
    // because owner 99 is no player of this party.
    EXPECT_EQ(PartyCliGetHeroCount(0), 2u);
    EXPECT_EQ(PartyCliGetHenchmanCount(5), 1u);
    EXPECT_EQ(std::u16string(PartyCliGetHenchman(0, 0)->name), u"Bram");
    // Position runs over the whole list. Kind 0 is a player and kind 1 an agent, so player 10
    // comes first, then hero 100, then henchman 200, although the henchman has no owner.
    EXPECT_EQ(Members(0), (std::vector<PartyCliMember>{{0, 0, 10}, {1, 1, 100}, {2, 1, 200}}));
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 101), nullptr);
    ASSERT_NE(PartyCliFindMemberByAgent(0, 200), nullptr);
    EXPECT_EQ(PartyCliFindMemberByAgent(0, 200)->position, 2u);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 10)->position, 0u);
    uint32_t owner = 0;
    EXPECT_TRUE(PartyCliFindHero(0, 101, &owner));
    EXPECT_EQ(owner, 99u);
    EXPECT_EQ(PartyCliGetJoinRequest(0, 200), 1u);
    EXPECT_EQ(PartyCliGetJoinRequest(0, 100), 1u);
    EXPECT_EQ(PartyCliGetJoinRequest(0, 101), 0u) << "the hero of an absent owner is no member";
    EXPECT_EQ(PartyCliGetInviteRequest(0, 10), 1u);
    EXPECT_EQ(PartyCliGetInviteRequest(0, 20), 0u);
    // Indexes that hold no party answer neutrally.
    EXPECT_EQ(PartyCliGetPartySize(6), 0u);
    EXPECT_EQ(PartyCliGetMember(60000, 0), nullptr);
}

TEST_F(PartyCli, ChangesToAStoredPartyAreAnnouncedAndRebuildTheMembers) {
    TwoParties();
    TakeUi();
    // Drops the avatar calls made while the two parties were set up, so that the count below
    // covers only the changes to party 7.
    AvCharFakeReset();
    EXPECT_EQ(Members(7), (std::vector<PartyCliMember>{{0, 0, 20}}));
    Deliver(TestRecord(458).U(7).U(21).U(0));
    Deliver(TestRecord(446).U(7).U(300).Str(u"Ola", 20).U(0).U(0));
    Deliver(TestRecord(449).U(7).U(21).U(301).U(0).U(0));
    PartyCliAddTeamAgent(7, 400);
    // The order follows the role, not the arrival: hero 301 was delivered after henchman 300 yet
    // stands before him. Players come first, then heroes, henchmen and team agents.
    EXPECT_EQ(Members(7), (std::vector<PartyCliMember>{{0, 0, 20}, {1, 0, 21}, {2, 1, 301}, {3, 1, 300}, {4, 1, 400}}));
    // Four additions give three messages: the team agent added by a direct call is not announced,
    // though it does join the member list.
    EXPECT_EQ(TakeUi(), (std::vector<uint32_t>{PARTY_UI_PLAYER_ADDED, PARTY_UI_HENCHMAN_ADDED, PARTY_UI_HERO_ADDED}));
    EXPECT_EQ(AvCharFakeCallsOf("AvUpdatePartyMember").size(), 2u);

    Deliver(TestRecord(447).U(7).U(300));
    // The owner given here is 88, while hero 301 was added for player 21. He is removed all the
    // same, so the agent id decides and the owner is not matched.
    Deliver(TestRecord(450).U(7).U(88).U(301));
    PartyCliRemoveTeamAgent(7, 400);
    EXPECT_EQ(Members(7), (std::vector<PartyCliMember>{{0, 0, 20}, {1, 0, 21}}));
    const auto removed = m_ui->Of(PARTY_UI_HERO_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    Deliver(TestRecord(448).U(0));
    EXPECT_EQ(PartyCliGetHenchmanCount(0), 0u);
    Deliver(TestRecord(463).U(7).U(21));
    EXPECT_EQ(PartyCliGetPartySize(7), 1u);
    EXPECT_EQ(m_ui->Count(PARTY_UI_PLAYER_REMOVED), 1u);
}

TEST_F(PartyCli, ACommittedOwnPartyKeepsItsRecordTeamAgentsAndValue) {
    TwoParties();
    // A team agent comes from a local call, not from the server's party records. The rebuild below
    // does not mention 500, so he survives only if the commit carries him over.
    PartyCliAddTeamAgent(0, 500);
    Deliver(TestRecord(473).U(5).U(9));
    const PartyCliPlayer* held = PartyCliGetPartyPlayer(0, 0);
    const PartyRecord* own = PartyCliGetContext()->own;
    Deliver(TestRecord(465).U(5));
    Deliver(TestRecord(458).U(5).U(11).U(0));
    Deliver(TestRecord(458).U(5).U(10).U(0));
    Deliver(TestRecord(466).U(5));
    // The commit fills the existing record instead of replacing it. The context keeps a pointer to
    // the own party, which would otherwise be left pointing at the old record.
    EXPECT_EQ(PartyCliGetContext()->own, own);
    EXPECT_EQ(PartyCliGetPartyValue(0), 9u);
    // The players are those of the new build in its delivery order, 11 before 10, while agent 500
    // is kept and moves behind them to position 2.
    EXPECT_EQ(Members(0), (std::vector<PartyCliMember>{{0, 0, 11}, {1, 0, 10}, {2, 1, 500}}));
    EXPECT_NE(held, nullptr);
}

// Every message that names what the client does not hold, or comes in the
// wrong order, is dropped: the state stays, nothing is announced.
TEST_F(PartyCli, HostileMessagesChangeOnlyTheLog) {
    {
        LogCapture log;
        // No party is stored yet, so neither slot 0 nor slot 3 can become the own party, and the
        // leader mark in the same record is dropped with it.
        Deliver(TestRecord(433).U(0).U(1));
        Deliver(TestRecord(433).U(3).U(1));
        EXPECT_EQ(PartyCliGetPartyId(), 0u);
        EXPECT_FALSE(PartyCliIsLeader());
        // Slot 0 means the own party. Without one there is nothing to build, and the commit that
        // follows has nothing to store.
        Deliver(TestRecord(465).U(0));
        Deliver(TestRecord(466).U(0));
        EXPECT_EQ(PartyCliGetPartySize(0), 0u);
    }
    TwoParties();
    // Lists party 7 as an outgoing invitation first, so that the second 451 for it among the
    // records below is a duplicate and is refused.
    Deliver(TestRecord(451).U(7));
    TakeUi();
    const std::string before = Dump();
    // Each record is compared with the same dump, so a record that slipped through would also make
    // the ones after it fail. Some name an absent party, such as 9, others an absent player, such
    // as 99 in party 5, and the 466 comes with no build open.
    const TestRecord hostile[] = {
        TestRecord(433).U(9).U(0),         TestRecord(447).U(9).U(200),        TestRecord(448).U(9),
        TestRecord(450).U(9).U(10).U(100), TestRecord(451).U(7),               TestRecord(452).U(7),
        TestRecord(453).U(5),              TestRecord(454).U(7),               TestRecord(455).U(9),
        TestRecord(456).U(9),              TestRecord(458).U(9).U(1).U(0),     TestRecord(459).U(5).U(99),
        TestRecord(460).U(5).U(99),        TestRecord(461).U(9).U(10),         TestRecord(462).U(5).U(99),
        TestRecord(463).U(5).U(99),        TestRecord(464).U(5).U(99).U(1),    TestRecord(466).U(5),
        TestRecord(473).U(9).U(1),         TestRecord(478).U(40),              TestRecord(479).U(40).U(1).U(1),
        TestRecord(480).U(40).U(1).U(1),   TestRecord(438).U(200),
    };
    for (const TestRecord& record : hostile) {
        LogCapture log;
        Deliver(record);
        // The first four bytes of a record are its message id, so a failure names the message that
        // changed the state.
        EXPECT_EQ(Dump(), before) << ByteLoadU32(record.bytes().data());
    }
    std::vector<uint32_t> seen = TakeUi();
    EXPECT_EQ(seen, std::vector<uint32_t>{PARTY_UI_BATTLES}) << "only the battle list is re-read after 438";

    // A second 465 keeps the first party under construction.
    Deliver(TestRecord(465).U(7));
    {
        LogCapture log;
        // Party 7 is still being built, so this start is dropped, and the 466 for party 8 does not
        // match the open build and commits nothing. The next 458 therefore still reaches party 7.
        Deliver(TestRecord(465).U(8));
        Deliver(TestRecord(466).U(8));
    }
    Deliver(TestRecord(458).U(7).U(22).U(0));
    Deliver(TestRecord(466).U(7));
    // The commit replaced the old player list of party 7: slot 0 held player 20 and now holds 22.
    EXPECT_EQ(PartyCliGetPartyPlayer(7, 0)->playerId, 22u);
    EXPECT_EQ(PartyCliGetPartySize(8), 0u);
}

// Slots carry 32 bits; a party index is 16 of them, whatever the rest say.
TEST_F(PartyCli, WideSlotsNameNoPartyPastTheSixteenBitIndexes) {
    // Only the low 16 bits count: slot 0x12345678 becomes party 0x5678 and player 0xFFFF0003
    // becomes player 3. Used whole, the slot would ask for a party array of over 300 million
    // entries.
    Deliver(TestRecord(465).U(0x12345678));
    Deliver(TestRecord(458).U(0x12345678).U(0xFFFF0003).U(0));
    Deliver(TestRecord(466).U(0x12345678));
    EXPECT_LE(PartyCliGetContext()->parties.size(), 0x10000u);
    ASSERT_EQ(PartyCliGetPartySize(0x5678), 1u);
    EXPECT_EQ(PartyCliGetPartyPlayer(0x5678, 0)->playerId, 3u);
}

// A server that never removes what it adds grows a party no further than
// its bound; the checked mark of a player not in the party reads as set.
TEST_F(PartyCli, PartiesHoldABoundedNumberOfEntries) {
    TwoParties();
    {
        LogCapture log;
        // Delivers PARTY_ENTRIES_MAX + 5 new players to a party that already has one. That is 6
        // more than fit, and each of those 6 is dropped with one log line.
        for (uint32_t player = 100; player < 100 + PARTY_ENTRIES_MAX + 5; ++player)
            Deliver(TestRecord(458).U(7).U(player).U(0));
        EXPECT_EQ(s_logged.size(), 6u) << "player 20 was there first";
    }
    EXPECT_EQ(PartyCliGetPartySize(7), PARTY_ENTRIES_MAX);
    Deliver(TestRecord(464).U(7).U(20).U(0));
    EXPECT_FALSE(PartyCliIsPlayerChecked(7, 20));
    EXPECT_TRUE(PartyCliIsPlayerChecked(7, 60000));
    // A party that is not stored answers the same way as a player who is not in the party.
    EXPECT_TRUE(PartyCliIsPlayerChecked(9, 20));
}

TEST_F(PartyCli, InvitationsMoveBetweenTheListsAndActionsNeedALeaderAndAListedParty) {
    TwoParties();
    Deliver(TestRecord(465).U(8));
    Deliver(TestRecord(458).U(8).U(30).U(0));
    Deliver(TestRecord(466).U(8));
    // 451 lists a party as an outgoing invitation and 452 as an incoming one. Both name a party
    // that must already be stored, which is why party 8 is built first.
    Deliver(TestRecord(451).U(7));
    Deliver(TestRecord(452).U(8));
    std::vector<uint32_t> in, out;
    PartyCliGetIncomingInvites(&in);
    PartyCliGetOutgoingInvites(&out);
    EXPECT_EQ(in, Words{8});
    EXPECT_EQ(out, Words{7});
    // Only outgoing invitations count here: player 20 sits in party 7, which was invited, while
    // player 30 sits in party 8, which did the inviting.
    EXPECT_TRUE(PartyCliIsPlayerInvited(20));
    EXPECT_FALSE(PartyCliIsPlayerInvited(30));
    TakeSent();
    PartyCliAcceptInvite(8);
    PartyCliDeclineInvite(8);
    PartyCliCancelInvite(7);
    EXPECT_EQ(TakeSent(), (std::vector<Words>{{154, 8}, {156, 8}, {155, 7}}));
    {
        // The window may still show an invitation the server just ended.
        LogCapture log;
        // Each action looks in its own list. Party 7 is outgoing and cannot be accepted, party 8
        // is incoming and cannot be cancelled, so nothing is sent.
        PartyCliAcceptInvite(7);
        PartyCliCancelInvite(8);
    }
    EXPECT_TRUE(TakeSent().empty());

    TakeUi();
    // 455 ends the incoming invitation and 456 the outgoing one. Both are announced with the same
    // message, hence the two entries below.
    Deliver(TestRecord(455).U(8));
    Deliver(TestRecord(456).U(7));
    const auto ended = m_ui->Of(PARTY_UI_INVITE_ENDED);
    ASSERT_EQ(ended.size(), 2u);
    // 457 changes only the leader mark of the own party. The same kinds of call are silent after
    // the 0 and send their records after the 1.
    Deliver(TestRecord(457).U(0));
    PartyCliInvitePlayer(30);
    PartyCliKickPlayer(10);
    PartyCliInviteAgent(3);
    EXPECT_TRUE(TakeSent().empty()) << "not the leader";
    Deliver(TestRecord(457).U(1));
    PartyCliInvitePlayer(30);
    PartyCliInviteByName(u"Ola");
    PartyCliKickHenchman(200);
    EXPECT_EQ(TakeSentIds(), (std::vector<uint32_t>{158, 159, 166}));
}

TEST_F(PartyCli, TheAssistOrderKeepsPlayersNotSlots) {
    TwoParties();
    // Slot 0 in a server record also addresses the own party, so players 11 and 12 join player 10.
    Deliver(TestRecord(458).U(0).U(11).U(0));
    Deliver(TestRecord(458).U(0).U(12).U(0));
    TakeUi();
    m_ui->Copy(PARTY_UI_ASSIST, 12);
    PartyCliSetPlayerAssist(10, 44);
    PartyCliSetPlayerAssist(11, 45);
    PartyCliSetPlayerAssist(12, 46);
    PartyCliSetPlayerAssist(99, 47);  // not in the party
    // The order is newest first: after 10, 11 and 12 were set, index 0 is 12 and index 2 is 10.
    // The call for player 99 left no entry, so index 3 is null.
    EXPECT_EQ(PartyCliGetAssistPlayer(0)->playerId, 12u);
    EXPECT_EQ(PartyCliGetAssistPlayer(2)->playerId, 10u);
    EXPECT_EQ(PartyCliGetAssistPlayer(3), nullptr);
    PartyCliSetPlayerAssist(12, 0);  // the newest: the one before it is announced again
    PartyCliSetPlayerAssist(10, 0);  // an older one: {0, 0, player}
    const auto seen = m_ui->Of(PARTY_UI_ASSIST);
    // Three settings and two clearings make five messages; the call for player 99 announces
    // nothing.
    ASSERT_EQ(seen.size(), 5u);
    // The words are the player now in front, his target, and the player who was cleared. With 12
    // gone, 11 and his target 45 lead again.
    EXPECT_EQ((Words{Word(seen[3], 0), Word(seen[3], 1), Word(seen[3], 2)}), (Words{11, 45, 12}));
    EXPECT_EQ((Words{Word(seen[4], 0), Word(seen[4], 1), Word(seen[4], 2)}), (Words{0, 0, 10}));

    // Player 11 leaves and the party is rebuilt without him: the order
    // never hands out a slot that now holds someone else.
    PartyCliSetPlayerAssist(12, 46);
    Deliver(TestRecord(463).U(0).U(11));
    EXPECT_EQ(PartyCliGetAssistPlayer(0)->playerId, 12u);
    EXPECT_EQ(PartyCliGetAssistPlayer(1), nullptr);
    Deliver(TestRecord(465).U(5));
    Deliver(TestRecord(458).U(5).U(10).U(0));
    Deliver(TestRecord(466).U(5));
    // The new build holds player 10 alone. Player 12 was still in the order but is no longer in
    // the party, so he drops out, and 10 was cleared earlier.
    EXPECT_EQ(PartyCliGetAssistPlayer(0), nullptr);
}

TEST_F(PartyCli, TheEntryStateHoldsOneLockReference) {
    TwoParties();
    TakeUi();
    m_ui->Copy(PARTY_UI_MEMBERSHIP_LOCK, 4);
    m_ui->Copy(PARTY_UI_ENTERING, 4);
    // Raises both pending bits beforehand, so that the first step proves that 472 clears them: it
    // expects no bit from 1 to 3.
    PartyCliGetContext()->flags |= PARTY_FLAG_ENTRY_PENDING | PARTY_FLAG_CANCEL_PENDING;
    struct Step {
        uint32_t state, flag;
        std::u16string text;
        std::vector<uint32_t> ui;
        uint32_t flags;  // bits 1 to 3
        uint32_t lock;
    };
    // The lock follows the change between zero and non-zero, not the records. The first step takes
    // the reference, going from 1 to 3 keeps it, the return to 0 releases it, and a second 0 must
    // not release again. The messages mirror this: the lock is announced first when entry starts
    // and last when it ends. The steps run in sequence and depend on each other.
    const Step steps[] = {
        {1, 0, u"Ready", {PARTY_UI_MEMBERSHIP_LOCK, PARTY_UI_ENTERING, PARTY_UI_STATUS}, 0, 1},
        {1, 1, u"", {}, PARTY_FLAG_STATUS, 1},
        {3, 1, u"", {}, PARTY_FLAG_STATUS, 1},
        {0, 0, u"", {PARTY_UI_ENTERING, PARTY_UI_MEMBERSHIP_LOCK}, 0, 0},
        {0, 0, u"", {}, 0, 0},
    };
    for (const Step& step : steps) {
        Deliver(TestRecord(472).U(step.state).U(step.flag).Str(step.text, 122));
        EXPECT_EQ(TakeUi(), step.ui) << step.state;
        // 0xE selects bits 1 to 3 and leaves out bit 0 and the higher flags, such as the leader
        // mark.
        EXPECT_EQ(PartyCliGetContext()->flags & 0xE, step.flags) << step.state;
        EXPECT_EQ(PartyCliGetContext()->membershipLockRefCount, step.lock) << step.state;
        EXPECT_EQ(PartyCliGetContext()->entryState, step.state);
    }
    // The battle guide takes its own reference.
    Deliver(TestRecord(440));
    // A repeated 440 takes no second reference: one from the guide and one from the entry state
    // make the 2 below. The repeated 441 likewise releases once, so the lock still holds until the
    // entry state returns to 0.
    Deliver(TestRecord(440));
    Deliver(TestRecord(472).U(1).U(0).Str(u"", 122));
    EXPECT_EQ(PartyCliGetContext()->membershipLockRefCount, 2u);
    Deliver(TestRecord(441));
    Deliver(TestRecord(441));
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    Deliver(TestRecord(472).U(0).U(0).Str(u"", 122));
    EXPECT_FALSE(PartyCliIsMembershipLocked());
}

// Each request: the message it sends, or the code it refuses with.
TEST_F(PartyCli, RequestsSendOrRefuseWithTheirCode) {
    // The calls are plain function pointers, so the lambdas cannot capture anything. All that a
    // case varies has to go through the flags and the entry state.
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t entry;
        void (*call)();
        uint32_t sent;    // 0: refused
        uint32_t code;    // refusal code
        uint32_t ui;      // refusal message
        uint32_t after;   // flag bits 0 to 2 afterwards
    };
    constexpr uint32_t L = PARTY_FLAG_LEADER, G = PARTY_FLAG_GUIDE_OPEN, E = PARTY_FLAG_ENTRY_PENDING,
                       P0 = PARTY_FLAG_GUIDE_PENDING;
    // The refusal codes follow the reason: 55 when the client is not the leader, 2 when the same
    // kind of request is still pending, 42 when the state does not fit. A cancel during a pending
    // entry gives 42, not 2. A redirect that was not offered is refused without any message. A
    // refusal leaves the pending bits as they were, while a sent request raises its own.
    const Case cases[] = {
        {"A open", L, 0, [] { PartyCliOpenBattleGuide(); }, 150, 0, 0, P0},
        {"A not leader", 0, 0, [] { PartyCliOpenBattleGuide(); }, 0, 55, PARTY_UI_RESULT, 0},
        {"A open already", L | G, 0, [] { PartyCliOpenBattleGuide(); }, 0, 42, PARTY_UI_RESULT, 0},
        {"A pending", L | P0, 0, [] { PartyCliOpenBattleGuide(); }, 0, 2, PARTY_UI_RESULT, P0},
        {"B close", L | G, 0, [] { PartyCliCloseBattleGuide(); }, 151, 0, 0, P0},
        {"B closed", L, 0, [] { PartyCliCloseBattleGuide(); }, 0, 42, PARTY_UI_RESULT, 0},
        {"C battle", L | G, 0, [] { PartyCliEnterBattle(3, u"go"); }, 162, 0, 0, E},
        {"C no battle", L | G, 0, [] { PartyCliEnterBattle(4, u"go"); }, 0, 42, PARTY_UI_ENTRY_RESULT, 0},
        {"C guide shut", L, 0, [] { PartyCliEnterBattle(3, u"go"); }, 0, 42, PARTY_UI_ENTRY_RESULT, 0},
        {"C entering", L | G, 1, [] { PartyCliEnterBattle(3, u"go"); }, 0, 42, PARTY_UI_ENTRY_RESULT, 0},
        {"C not leader", G, 0, [] { PartyCliEnterBattle(3, u"go"); }, 0, 55, PARTY_UI_ENTRY_RESULT, 0},
        {"C pending", L | G | E, 0, [] { PartyCliEnterBattle(3, u"go"); }, 0, 2, PARTY_UI_ENTRY_RESULT, E},
        {"C tournament unknown", L | G, 0, [] { PartyCliEnterTournament(9); }, 0, 42, PARTY_UI_ENTRY_RESULT, 0},
        {"D mission", L, 0, [] { PartyCliEnterMission(2); }, 163, 0, 0, E},
        {"D map", L, 0, [] { PartyCliEnterMap(30, 6, 1); }, 164, 0, 0, E},
        {"D current map", L, 0, [] { PartyCliEnterMap(877, 6, 1); }, 163, 0, 0, E},
        {"D entering", L, 1, [] { PartyCliEnterMission(2); }, 0, 42, PARTY_UI_ENTRY_RESULT, 0},
        {"D not leader", 0, 0, [] { PartyCliEnterMission(2); }, 0, 55, PARTY_UI_ENTRY_RESULT, 0},
        {"D pending keeps its flag", L | E, 0, [] { PartyCliEnterMission(2); }, 0, 2, PARTY_UI_ENTRY_RESULT, E},
        {"cancel", L, 0, [] { PartyCliCancelEnterMission(); }, 161, 0, 0, PARTY_FLAG_CANCEL_PENDING},
        {"cancel pending", L | E, 0, [] { PartyCliCancelEnterMission(); }, 0, 42, PARTY_UI_RESULT, E},
        {"redirect", L | PARTY_FLAG_REDIRECT, 0, [] { PartyCliAcceptRedirect(); }, 165, 0, 0, E},
        {"redirect not offered", L, 0, [] { PartyCliAcceptRedirect(); }, 0, 0, 0, 0},
    };
    TwoParties();
    // Battle 3 is the one that the entry cases can find; battle 4 is never delivered, which gives
    // the refusal with 42.
    Deliver(TestRecord(434).U(3).U(1).Str(u"Ring", 32).U(0).U(2).U(0));
    for (const Case& c : cases) {
        PartyCliContext* context = PartyCliGetContext();
        // Assigned rather than added, so a pending bit raised by one case cannot make the next one
        // refuse.
        context->flags = c.flags;
        context->entryState = c.entry;
        TakeSent();
        m_ui->Clear();
        m_ui->Copy(c.ui, 4);
        c.call();
        const std::vector<uint32_t> sent = TakeSentIds();
        EXPECT_EQ(sent, c.sent ? std::vector<uint32_t>{c.sent} : std::vector<uint32_t>{}) << c.what;
        // Only the pending bits are compared. The leader and guide marks of the case are masked
        // out, which is why they do not appear in the expected column.
        EXPECT_EQ(PartyCliGetContext()->flags & PARTY_FLAGS_PENDING, c.after) << c.what;
        if (c.ui) {
            const auto seen = m_ui->Of(c.ui);
            ASSERT_EQ(seen.size(), 1u) << c.what;
            EXPECT_EQ(Word(seen[0], 0), c.code) << c.what;
        }
        // Refusals of the battle guide also go to chat; entry refusals do not.
        const bool guide = c.what[0] == 'A' || c.what[0] == 'B';
        EXPECT_EQ(m_ui->Count(COMM_UI_DISPLAY_TEXT), guide && !c.sent ? 1u : 0u) << c.what;
    }
}

TEST_F(PartyCli, OnePendingEntryRequestAtATimeUntilTheServerAnswers) {
    TwoParties();
    TakeSent();
    PartyCliEnterMission(1);
    // The first call raised the pending bit, so this one and the next are refused and a single 163
    // goes out.
    PartyCliEnterMission(1);
    PartyCliEnterMission(1);
    EXPECT_EQ(TakeSentIds(), std::vector<uint32_t>{163});
    // The answer clears the pending bit although its code is not 0, and the next request is sent
    // again.
    Deliver(TestRecord(481).U(12));
    Deliver(TestRecord(481).U(12));  // answered twice: nothing more to clear
    PartyCliEnterMission(1);
    EXPECT_EQ(TakeSentIds(), std::vector<uint32_t>{163});
}

TEST_F(PartyCli, RecordsSentCarryTheirFields) {
    TwoParties();
    TakeSent();
    // Without the open guide the battle request would be refused with code 42 and the first record
    // would be missing.
    PartyCliGetContext()->flags |= PARTY_FLAG_GUIDE_OPEN;
    Deliver(TestRecord(434).U(3).U(1).Str(u"Ring", 32).U(0).U(2).U(0));
    PartyCliEnterBattle(3, u"ab");
    // Answers the entry request before the next one. Otherwise the pending bit would block it and
    // fewer than eight records would go out.
    Deliver(TestRecord(481).U(0));
    PartyCliEnterMap(30, 0x01020304, 7);
    Deliver(TestRecord(481).U(0));
    PartyCliEnterMap(877, 6, 1);
    PartyCliSetMode(1);
    PartyCliSetChecked(1);
    const uint32_t key[4] = {7, 8, 9, 10};
    PartyCliTravelKind0(key, true);
    PartyCliTravelKind1(30, 2, 4, 3, false);
    PartyCliTravelKind2(true);
    const std::vector<Words> sent = TakeSent();
    ASSERT_EQ(sent.size(), 8u);
    // The message id, the battle id and a text field of fixed size: 32 words hold 64 UTF-16 units.
    // Two units share a word with the first in the low half, so "ab" gives 0x00620061 and the rest
    // is zero.
    EXPECT_EQ(sent[0].size(), 2u + 32u);
    EXPECT_EQ((Words{sent[0][0], sent[0][1], sent[0][2], sent[0][3]}), (Words{162, 3, 'a' | 'b' << 16, 0}));
    EXPECT_EQ(sent[1], (Words{164, 30, 0x01020304, 7}));
    // Map 877 is the current map, so the request goes out as 163 and carries neither the map id
    // nor the 6.
    EXPECT_EQ(sent[2], (Words{163, 1}));
    EXPECT_EQ(sent[3], (Words{153, 1}));
    // The mode reads as set although no server record has answered the request.
    EXPECT_TRUE(PartyCliGetMode());
    EXPECT_EQ(sent[4], (Words{173, 1}));
    EXPECT_EQ(sent[5], (Words{174, 7, 8, 9, 10, 1}));
    EXPECT_EQ(sent[6], (Words{175, 30, 2, 4, 3, 0}));
    EXPECT_EQ(sent[7], (Words{176, 1}));
}

TEST_F(PartyCli, LeavingNeedsSomeoneToLeave) {
    Deliver(TestRecord(465).U(5));
    Deliver(TestRecord(458).U(5).U(10).U(0));
    Deliver(TestRecord(466).U(5));
    Deliver(TestRecord(433).U(5).U(0));
    // The own party holds player 10 alone, so there is nobody to leave. Once hero 100 joins him
    // below the request is sent, and being no leader does not prevent it.
    PartyCliLeave();
    EXPECT_TRUE(TakeSent().empty());
    Deliver(TestRecord(449).U(0).U(10).U(100).U(0).U(0));
    PartyCliLeave();
    EXPECT_EQ(TakeSentIds(), std::vector<uint32_t>{160});
}

TEST_F(PartyCli, BattlesAreListedByIdAndTournamentBattlesNeedAKnownTournament) {
    TwoParties();
    TakeUi();
    Deliver(TestRecord(434).U(4).U(1).Str(u"Four", 32).U(0).U(1).U(0));
    Deliver(TestRecord(434).U(2).U(6).Str(u"Two", 32).U(0).U(1).U(0));     // type 6: silent
    Deliver(TestRecord(436).U(1).U(1).Str(u"One", 32).U(0).U(1).U(0));     // silent
    Deliver(TestRecord(434).U(9).U(1).Str(u"Nine", 32).U(0).U(1).U(77));  // unknown tournament
    Deliver(TestRecord(434).U(4).U(2).Str(u"Four", 32).U(5).U(3).U(0));   // replaces
    // The three messages come from battle 4, battle 9 and the replacement of battle 4. An unknown
    // tournament does not silence the announcement.
    EXPECT_EQ(TakeUi(), (std::vector<uint32_t>{PARTY_UI_BATTLES, PARTY_UI_BATTLES, PARTY_UI_BATTLES}));
    std::vector<uint32_t> listed;
    uint32_t cursor = 0;
    while (const PartyBattle* battle = PartyCliNextBattle(&cursor))
        listed.push_back(battle->battleId);
    // Sorted by id, not by arrival. Battles 2 and 9 are held but skipped, the first for its type
    // and the second for its tournament, so the list can be shorter than what PartyCliGetBattle
    // finds.
    EXPECT_EQ(listed, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(PartyCliGetBattle(4)->type, 2u);
    EXPECT_EQ(PartyCliGetBattle(9)->tournamentId, 77u);
    Deliver(TestRecord(438).U(4));
    EXPECT_EQ(PartyCliGetBattle(4), nullptr);
    // 435 carries no battle id and empties the whole table.
    Deliver(TestRecord(435));
    EXPECT_EQ(PartyCliGetBattle(1), nullptr);
}

// Tournaments 77 (entry value 0) and 78 (entry value 5) are known.
uint32_t s_notices;
// The first hook fills in the entry value and tells whether the tournament is known; an unknown id
// gives 0 and false. The hooks are plain function pointers, so the notice counter has to live
// outside the test.
const PartyTournamentHooks s_tournaments = {
    [](uint32_t id, uint32_t* value) {
        *value = id == 78 ? 5 : 0;
        return id == 77 || id == 78;
    },
    [] { ++s_notices; }};

TEST_F(PartyCli, TournamentBattlesAreListedByTheirTournamentsEntryAndEnteredThroughIt) {
    PartySetTournamentHooks(&s_tournaments);
    s_notices = 0;
    TwoParties();
    struct Battle {
        uint32_t id, type, tournament;
        bool listed;
    };
    // Type 6 is listed when its tournament's entry value is 0, types 7 and 8 when it is not:
    // battle 1 passes with 77, battle 2 fails with 78, and for types 7 and 8 it is the reverse.
    // Type 1 needs only a known tournament, so 7 passes and 6 fails with 99. Battle 5 has no
    // tournament at all.
    const Battle battles[] = {
        {1, 6, 77, true},  {2, 6, 78, false}, {3, 7, 78, true},  {4, 8, 77, false},
        {5, 6, 0, false},  {6, 1, 99, false}, {7, 1, 77, true},  {8, 8, 78, true},
    };
    std::vector<uint32_t> expected;
    for (const Battle& b : battles) {
        Deliver(TestRecord(434).U(b.id).U(b.type).Str(u"", 32).U(0).U(0).U(b.tournament));
        if (b.listed)
            expected.push_back(b.id);
    }
    std::vector<uint32_t> listed;
    uint32_t cursor = 0;
    while (const PartyBattle* battle = PartyCliNextBattle(&cursor))
        listed.push_back(battle->battleId);
    EXPECT_EQ(listed, expected);

    PartyCliGetContext()->flags |= PARTY_FLAG_GUIDE_OPEN;
    TakeSent();
    PartyCliEnterTournament(78);
    const std::vector<Words> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Entering a tournament sends the ordinary battle request. Battle 2 also belongs to 78 but is
    // not listed, so battle 3 is chosen, with an empty text.
    EXPECT_EQ((Words{sent[0][0], sent[0][1], sent[0][2]}), (Words{162, 3, 0}));

    Deliver(TestRecord(444).U(0));
    Deliver(TestRecord(472).U(1).U(0).Str(u"", 122));
    Deliver(TestRecord(472).U(1).U(1).Str(u"", 122));  // same state: no new notice
    EXPECT_EQ(s_notices, 2u);
    // The hooks outlive the test. Left in place, they would make tournament 77 known to the battle
    // test that expects it to be unknown.
    PartySetTournamentHooks(nullptr);
}

TEST_F(PartyCli, ResultTextsFallBackAndNoticesPastTheTableHaveNone) {
    EXPECT_EQ(Text(PartyCliResultText(2)), Text(TextMakeCoded(2599)));
    // Codes past the table, 80 and 255, fall back to the text of code 2, while 79 still has a text
    // of its own. Notices have no such fallback: 7 is the last with a text and 8 gives null.
    EXPECT_EQ(Text(PartyCliResultText(80)), Text(TextMakeCoded(2599)));
    EXPECT_EQ(Text(PartyCliResultText(255)), Text(TextMakeCoded(2599)));
    EXPECT_EQ(Text(PartyCliResultText(55)), Text(TextMakeCoded(2610)));
    EXPECT_EQ(Text(PartyCliResultText(79)), Text(TextMakeCoded(89156)));
    EXPECT_EQ(Text(PartyCliNoticeText(7)), Text(TextMakeCoded(51804)));
    EXPECT_EQ(PartyCliNoticeText(8), nullptr);

    TwoParties();
    m_ui->Clear();
    // The messages carry only a pointer to their text. The decoder copies the characters into the
    // recorded bytes, so the checks below do not depend on that pointer.
    m_ui->SetDecoder([](uint32_t msg, uintptr_t first, uintptr_t, BroadcastRecorder::Seen* seen) {
        const char16_t* text = nullptr;
        if (msg == PARTY_UI_ENTRY_RESULT)
            text = ((const PartyUiEntryResult*)first)->text;
        else if (msg == PARTY_UI_NOTICE || msg == PARTY_UI_RESULT)
            text = ((const PartyUiCode*)first)->text;
        else
            return;
        const std::u16string copy = PartyTest::Text(text);
        seen->data.assign((const uint8_t*)copy.data(), (const uint8_t*)(copy.data() + copy.size()));
    });
    Deliver(TestRecord(443).U(200));
    Deliver(TestRecord(483).U(9));
    Deliver(TestRecord(484).U(200));
    Deliver(TestRecord(482).Str(u"Off you go", 122));
    auto text = [](const BroadcastRecorder::Seen& seen) {
        return std::u16string((const char16_t*)seen.data.data(), seen.data.size() / 2);
    };
    ASSERT_EQ(m_ui->Count(PARTY_UI_RESULT), 1u);
    EXPECT_EQ(text(m_ui->Of(PARTY_UI_RESULT)[0]), Text(TextMakeCoded(2599)));
    EXPECT_EQ(m_ui->Count(COMM_UI_DISPLAY_TEXT), 1u);
    const auto entry = m_ui->Of(PARTY_UI_ENTRY_RESULT);
    ASSERT_EQ(entry.size(), 2u);
    // A null text is rendered as "(none)". The second entry result carries the text that the
    // server sent in 482.
    EXPECT_EQ(text(entry[0]), u"(none)");
    EXPECT_EQ(text(entry[1]), u"Off you go");
    EXPECT_EQ(text(m_ui->Of(PARTY_UI_NOTICE)[0]), u"(none)");
}

// Codes 46, 47 and 68 show numbers from the current map's row; without a
// map they read 0.
TEST_F(PartyCli, ResultTextsReadTheMapsRow) {
    MissionCliContext* mission = MissionCliGetContext();
    auto numbers = [](uint32_t id, uint32_t first, uint32_t second) {
        return PartyTest::Text(TextMakeCodedV(id, TEXT_PARAM_NUM1, first, TEXT_PARAM_NUM1 + 1, second, TEXT_PARAM_END));
    };
    // The first map and the last; and a map whose held places fill a party.
    uint32_t full = 0;
    // Looks for the first map whose held places reach its maximum, the case in which the free
    // places must not go below 0. The first condition stops the search at the last row.
    while (full + 1 < MISSIONS && ConstMissionGetClientData(full)[MISSION_WORD_PARTY_HELD] <
                                      ConstMissionGetClientData(full)[MISSION_WORD_PARTY_MAX])
        ++full;
    // If the search ran to the end, no such map was found and the case would go untested.
    ASSERT_LT(full + 1, MISSIONS);
    for (const uint32_t map : {0u, MISSIONS - 1, full}) {
        mission->mapId = map;
        const uint32_t* row = ConstMissionGetClientData(map);
        const uint32_t low = row[MISSION_WORD_PARTY_LOW], high = row[MISSION_WORD_PARTY_HIGH];
        EXPECT_EQ(Text(PartyCliResultText(46)), numbers(2601, low, high)) << map;
        EXPECT_EQ(Text(PartyCliResultText(47)), numbers(2602, low, high)) << map;
        const uint32_t max = row[MISSION_WORD_PARTY_MAX], held = row[MISSION_WORD_PARTY_HELD];
        // The values are unsigned, so a plain subtraction with 8 places and 10 held would wrap to
        // 4294967294 instead of giving 0.
        const uint32_t left = max > held ? max - held : 0;
        EXPECT_EQ(Text(PartyCliResultText(68)), Text(TextMakeCodedV(57809, TEXT_PARAM_NUM1, left, TEXT_PARAM_END)))
            << map;
    }
    // MISSIONS is one past the last row, so the map id is out of range and no row may be read.
    mission->mapId = MISSIONS;
    EXPECT_EQ(Text(PartyCliResultText(46)), numbers(2601, 0, 0)) << "no map";
}

TEST_F(PartyCli, TheOptionListIsAskedForOnce) {
    PartyCliRequestOptionList();
    EXPECT_EQ(TakeSentIds(), std::vector<uint32_t>{152});
    TestRecord options(470);
    // The leading 3 counts the used values. The record has room for 16, so the loop fills the
    // other 13 with zeros, and these must not appear among the option values.
    options.U(3).Unit(5).Unit(6).Unit(7);
    for (int i = 3; i < 16; ++i)
        options.Unit(0);
    options.U(1).U(1).U(2).U(3);
    Deliver(options);
    EXPECT_EQ(PartyCliGetOptionValues(), (Words{5, 6, 7}));
    EXPECT_EQ(PartyCliGetContext()->optionRecords, (Words{1, 2, 3}));
    TakeUi();
    PartyCliRequestOptionList();
    EXPECT_TRUE(TakeSent().empty());
    // The second request is answered from what is held: nothing is sent, but the message goes out
    // again for the one who asked.
    EXPECT_EQ(TakeUi(), std::vector<uint32_t>{PARTY_UI_OPTIONS});
}

TEST_F(PartyCli, ResetEmptiesEverythingButTheOptionWord) {
    TwoParties();
    // Sets the option word that PartyCliIsEntryFinal reads. The records after it fill the other
    // parts that the reset has to empty.
    Deliver(TestRecord(444).U(1));
    Deliver(TestRecord(451).U(7));
    Deliver(TestRecord(434).U(3).U(1).Str(u"Ring", 32).U(0).U(2).U(0));
    Deliver(TestRecord(472).U(1).U(0).Str(u"", 122));
    TakeUi();
    PartyCliReset();
    // The reset is silent: invitations, battles and the lock disappear without a message.
    EXPECT_EQ(TakeUi(), std::vector<uint32_t>{});
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPartySize(7), 0u);
    EXPECT_EQ(PartyCliGetBattle(3), nullptr);
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    EXPECT_FALSE(PartyCliIsEnteringMission());
    EXPECT_TRUE(PartyCliIsEntryFinal()) << "the option word stays";
    std::vector<uint32_t> out;
    PartyCliGetOutgoingInvites(&out);
    EXPECT_TRUE(out.empty());
}

TEST_F(PartyCliDeathTest, ActionsOfTheOwnPartyNeedOne) {
    // The threadsafe style runs the test binary again for each death check instead of continuing
    // in a forked copy, which is more reliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No party is built here, so the own party is null. The second argument is a pattern searched
    // in the error output, which ties the death to that check and not to some other crash.
    EXPECT_DEATH(PartyCliOpenBattleGuide(), "context->own");
    EXPECT_DEATH(PartyCliLeave(), "context->own");
    EXPECT_DEATH(PartyCliSetMode(1), "context->own");
    EXPECT_DEATH(PartyCliAcceptInvite(3), "context->own");
}

}  // namespace
