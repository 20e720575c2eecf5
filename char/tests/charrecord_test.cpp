// The character records after scripts of server messages.
#include <cmath>

#include "char/tests/charclitest.h"
#include "party/cli/partycli.h"
#include "tests/support/testlogsink.h"

namespace {

using Records = CharCliTest;

TEST_F(Records, PlayersNpcsAndAgentRowsFollowTheScript) {
    // Packs 6 into appearance slot 3 and 1 into slot 6. The 6 is expected back further down as the
    // first profession.
    const uint32_t appearance = CharCliSummaryMakeSlot(3, 6) | CharCliSummaryMakeSlot(6, 1);
    Player(4, 20, u"Ayla Fenn", appearance, 0x4000, 2);
    Deliver(CRec(87).U(7).Str(u"Bren", 32));
    Npc(3, 0x100, 12, u"\x0105\x0106");
    Deliver(CRec(86).U(3).Array({9, 8, 7}, 8));
    Deliver(CRec(153).U(30).U(0x01000005));
    Deliver(CRec(154).U(31).Str(u"", 32));
    Deliver(CRec(90).U(0x2));
    Deliver(CRec(241).U(0x74656d31));
    Deliver(CRec(243).U(4).U(9));
    Deliver(CRec(174).Str(u"Ayla F.", 32));

    CharCliContext* c = Ctx();
    // Player ids index the rows directly, so naming player 7 makes eight rows, with empty ones
    // between the two that were filled.
    ASSERT_EQ(c->playerArray.Count(), 8u);
    const CharCliPlayer& ayla = c->playerArray[4];
    EXPECT_EQ(ayla.agent, 20u);
    // Flag 0x8 is not in the message; the client adds it to the 0x4000 that was sent. The 6 is
    // read out of the appearance, the 2 comes from the message.
    const CharCliCharData want = {0, 0, 0, appearance, 0x4000 | 0x8, 6, 2, 0};
    EXPECT_EQ(memcmp(&ayla.charData, &want, sizeof(want)), 0);
    EXPECT_EQ(Str(CharCliTextGet(ayla.name)), u"Ayla Fenn");
    EXPECT_EQ(Str(CharCliTextGet(ayla.displayName)), Coded(u"Ayla Fenn"));
    EXPECT_EQ(ayla.title, 9u);
    EXPECT_EQ(c->playerArray[7].agent, 0u);
    EXPECT_EQ(Str(CharCliTextGet(c->playerArray[7].name)), u"Bren");
    EXPECT_EQ(c->playerArray[7].charData.charFlags, 0u) << "message 87 sets no player flag";
    // This is the complete list of agent view calls, so no other message of the script may reach
    // the view.
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvCharSetProfessions", 20, {6, 2}}}));

    ASSERT_EQ(c->npcDefArray.Count(), 4u);
    const CharCliNpcDef& npc = c->npcDefArray[3];
    const CharCliCharData npcWant = {11, 12, 0, 0, 0x100, 0, 0, 12};
    EXPECT_EQ(memcmp(&npc.charData, &npcWant, sizeof(npcWant)), 0);
    EXPECT_EQ(Str(CharCliTextGet(npc.name)), u"\x0105\x0106");
    // The count follows the three entries sent, not the field's room for eight.
    EXPECT_EQ(npc.composite.Count(), 3u);
    EXPECT_EQ(npc.composite[2], 7u);

    ASSERT_EQ(c->agentInfoArray.Count(), 32u);
    EXPECT_EQ(c->agentInfoArray[30].composite, 0x01000005u);
    // No name and an empty name are different states. Row 31 was given an empty text and has a
    // pointer, while row 30 got only a composite value and has none.
    ASSERT_TRUE(CharCliTextGet(c->agentInfoArray[31].name)) << "an empty name is a name";
    EXPECT_EQ(Str(CharCliTextGet(c->agentInfoArray[31].name)), u"");
    EXPECT_FALSE(CharCliTextGet(c->agentInfoArray[30].name));
    EXPECT_EQ(c->clientFlags, 2u);
    EXPECT_EQ(c->playerTeamToken, 0x74656d31u);
    EXPECT_EQ(Str(CharCliGetLocalName()), u"Ayla F.");
    const auto titles = m_ui->Of(CHAR_UI_PLAYER_TITLE);
    ASSERT_EQ(titles.size(), 1u);
    // The second word of the payload is the title, the same 9 that the player row holds.
    EXPECT_EQ(ByteLoadU32(titles[0].data.data() + 4), 9u);

    // A new definition empties the composite list.
    Npc(3, 0, 1, u"x");
    EXPECT_EQ(c->npcDefArray[3].composite.Count(), 0u);
    // Message 87 for a known player takes it out of the world.
    Deliver(CRec(87).U(4).Str(u"Ayla Fenn", 32));
    // The row stays in the array but loses its agent and its appearance. The title and the
    // character data came from other messages, so a name alone is taken as a fresh start.
    EXPECT_EQ(c->playerArray[4].agent, 0u);
    EXPECT_EQ(c->playerArray[4].charData.appearance, 0u);
}

// A name's control units would end the literal of its coded form early.
TEST_F(Records, ControlUnitsInNamesKeepTheCodedNameWhole) {
    const std::u16string name = {u'A', 1, 9, u'b'};
    Player(4, 20, name);
    // The plain name keeps the units as sent. Only the coded form, where they would be read as
    // structure, has each of them replaced by 0xfffd.
    EXPECT_EQ(Str(CharCliGetPlayerPlainName(4)), name);
    EXPECT_EQ(Str(CharCliGetPlayerName(4)), Coded({u'A', 0xfffd, 0xfffd, u'b'}));
    Deliver(CRec(87).U(5).Str(u"\x0002", 32));
    EXPECT_EQ(Str(CharCliGetPlayerName(5)), Coded(u"\xfffd"));
    // The entry is written once per name, not per unit: the first name has two control units and
    // the second has one, which makes two entries.
    EXPECT_EQ(LoggedContaining("control characters"), 2);
}

TEST_F(Records, AccountNameRecordIsMadeOnceThenChanged) {
    Deliver(CRec(48).Str(u"acct", 32).U(1).U(2).U(3).U(4).U(5).U(6));
    // This pointer is kept across the later messages on purpose; the check below shows that
    // changes are made inside the same record.
    const CharCliAcctNameData* data = CharCliGetAccountNameData();
    ASSERT_TRUE(data);
    EXPECT_EQ(Str(data->name), u"acct");
    EXPECT_EQ(data->values[5], 6u);
    Deliver(CRec(49).Str(u"a longer account name", 32));
    Deliver(CRec(50).U(9).U(8).U(7).U(6).U(5).U(4));
    EXPECT_EQ(CharCliGetAccountNameData(), data);
    // The new name is longer than the one the record was made with, so the name has to grow
    // without the record moving.
    EXPECT_EQ(Str(data->name), u"a longer account name");
    EXPECT_EQ(data->values[0], 9u);
    EXPECT_EQ(data->zero, 0u);
    EXPECT_EQ(m_ui->Of(CHAR_UI_ACCT_NAME_DATA_CREATED).size(), 1u);
    EXPECT_EQ(m_ui->Of(CHAR_UI_ACCT_NAME_DATA_NAME).size(), 1u);
    EXPECT_EQ(m_ui->Of(CHAR_UI_ACCT_NAME_DATA_VALUES).size(), 1u);
}

TEST_F(Records, RemovedPlayerDropsItsAgentAndKeepsItsNames) {
    // Mission parties exist on game maps only, so without this the ally below would join neither
    // party.
    EnterMap(4, 1);
    MissionParty(70, 0x61626364);
    MissionParty(71, 0x61626364);
    PartyOf(70, {});
    PartyOf(71, {});
    Player(4, 20, u"Ayla");
    // The second word matches the token of both mission parties, so one ally row puts agent 20
    // into the team of each.
    Deliver(CRec(169).U(20).U(0x61626364).U(0x20000003));
    Deliver(CRec(154).U(20).Str(u"Nick", 32));
    Ctx()->hireableList.Add(20);
    for (uint32_t party : {70u, 71u}) {
        // Establishes that the agent is in both teams. Without it the counts of 0 after the
        // removal would prove nothing.
        ASSERT_EQ(PartyCliGetTeamAgentCount(party), 1u);
        EXPECT_EQ(*PartyCliGetTeamAgent(party, 0), 20u);
    }

    // Message 89 names a player, but the clean-up goes by the agent in its row: ally row, hireable
    // entry, agent name and team places all hang on agent 20.
    Deliver(CRec(89).U(4));
    const CharCliPlayer& row = Ctx()->playerArray[4];
    EXPECT_EQ(row.agent, 0u);
    EXPECT_EQ(row.charData.charFlags, 0u);
    // The names stay because text about the player may still be shown after it left; the agent and
    // the flags do not.
    EXPECT_EQ(Str(CharCliGetPlayerPlainName(4)), u"Ayla");
    EXPECT_EQ(Str(CharCliGetPlayerName(4)), Coded(u"Ayla"));
    EXPECT_FALSE(CharCliIsAlly(20));
    EXPECT_EQ(Ctx()->hireableList.Count(), 0u);
    EXPECT_FALSE(CharCliTextGet(Ctx()->agentInfoArray[20].name));
    EXPECT_EQ(PartyCliGetTeamAgentCount(70), 0u);
    EXPECT_EQ(PartyCliGetTeamAgentCount(71), 0u);
    EXPECT_EQ(AvCalls().back(), (AvCall{"AvCharResetDisplay", 20, {}}));
    const auto removed = m_ui->Of(CHAR_UI_HIREABLE_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(ByteLoadU32(removed[0].data.data()), 20u);
}

TEST_F(Records, AllyRowsStaySortedAndTheFirstOneHolds) {
    PartyOf(1, {});
    PartyOf(2, {});
    for (uint32_t agent : {9u, 3u, 6u, 12u})
        Deliver(CRec(169).U(agent).U(1).U(0x20000000 + agent));
    // A second row for agent 6 with another token and class. The first one holds, as the class
    // check below shows with 0x20000006.
    Deliver(CRec(169).U(6).U(2).U(0x20000001));
    std::vector<uint32_t> order;
    for (const CharCliAlly& ally : Ctx()->allyArray)
        order.push_back(ally.agent);
    // Sent as 9, 3, 6, 12 and stored in ascending order of agent id.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 6, 9, 12}));
    EXPECT_EQ(CharCliAllyFind(Ctx(), 6)->npcClass, 0x20000006u);
    EXPECT_EQ(PartyCliGetTeamAgentCount(1) + PartyCliGetTeamAgentCount(2), 0u) << "no mission parties off a game map";
}

TEST_F(Records, AgentNamesBroadcastOnlyRealChangesOfAllies) {
    Deliver(CRec(154).U(5).Str(u"", 32));
    EXPECT_EQ(m_ui->Of(CHAR_UI_AGENT_NAME_CHANGED).size(), 0u) << "no ally row";
    Deliver(CRec(169).U(5).U(1).U(0x20000001));
    // The message before stored the empty name even though there was no ally row yet, so this one
    // finds an equal name and stays silent.
    Deliver(CRec(154).U(5).Str(u"", 32));
    EXPECT_EQ(m_ui->Of(CHAR_UI_AGENT_NAME_CHANGED).size(), 0u) << "empty after empty";
    Deliver(CRec(154).U(5).Str(u"Tor", 32));
    Deliver(CRec(154).U(5).Str(u"Tor", 32));
    const auto seen = m_ui->Of(CHAR_UI_AGENT_NAME_CHANGED);
    // "Tor" arrives twice, and only the first is a change.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(ByteLoadU32(seen[0].data.data()), 5u);
    // A row without a name counts as changed.
    Deliver(CRec(169).U(6).U(1).U(0x20000001));
    // Makes the agent's row through a composite value, which leaves the name missing. Going from
    // missing to empty counts as a change, where empty to empty did not.
    Deliver(CRec(153).U(6).U(1));
    Deliver(CRec(154).U(6).Str(u"", 32));
    EXPECT_EQ(m_ui->Of(CHAR_UI_AGENT_NAME_CHANGED).size(), 2u);
}

TEST_F(Records, LinkedPlayersMoveBetweenListsAndGrowInBounds) {
    Deliver(CRec(176).U(2).U(5));
    Deliver(CRec(176).U(3).U(5));
    Deliver(CRec(176).U(4).U(5));
    // Highest id plus one: the linked player 5 needs a row to hold the list, although no message
    // ever described it.
    EXPECT_EQ(Ctx()->playerArray.Count(), 6u) << "the linked player's row is made too";
    Deliver(CRec(176).U(2).U(5));
    EXPECT_EQ(m_ui->Of(CHAR_UI_PLAYER_LINK_CHANGED).size(), 3u) << "the same link sends nothing";
    Deliver(CRec(176).U(2).U(6));
    const auto& five = Ctx()->playerArray[5].link.linked;
    // The list was 2, 3, 4. Taking out 2 moves the last entry into its place, which gives 4, 3, so
    // the order of a list is not the order of linking.
    EXPECT_EQ(std::vector<uint32_t>(five.begin(), five.end()), (std::vector<uint32_t>{4, 3}))
        << "the last entry takes the removed one's place";
    EXPECT_EQ(Ctx()->playerArray[6].link.linked.Count(), 1u);
    EXPECT_EQ(m_ui->Of(CHAR_UI_PLAYER_LINK_CHANGED).back().first, 2u);
    // Returns the record of the player that 2 is linked to, row 6, and not the record in its own
    // row.
    EXPECT_EQ(CharCliGetPlayerLinkedData(2), &Ctx()->playerArray[6].link);
    EXPECT_EQ(CharCliGetPlayerLinkedData(Ctx()->playerArray.Count()), nullptr) << "a player beyond the rows";

    m_ui->Clear();
    Deliver(CRec(175).U(5).U(0x33));
    EXPECT_EQ(Ctx()->playerArray[5].link.player, 5u);
    EXPECT_EQ(Ctx()->playerArray[5].link.value, 0x33u);
    std::vector<uintptr_t> told;
    for (const auto& seen : m_ui->Of(CHAR_UI_PLAYER_LINK_CHANGED))
        told.push_back(seen.first);
    // A new value on player 5 is told once for each player linked to it, in list order. Player 2
    // has moved away and is not among them.
    EXPECT_EQ(told, (std::vector<uintptr_t>{4, 3}));

    // A linked player far beyond the rows grows the array to cover it.
    Deliver(CRec(176).U(1).U(0xffff));
    // 0xffff is the highest id accepted, so the array can grow to 65536 rows at most; 0x10000 is
    // refused in the test of bad ids below.
    EXPECT_EQ(Ctx()->playerArray.Count(), 0x10000u);
    EXPECT_EQ(Ctx()->playerArray[0xffff].link.linked.Count(), 1u);
}

TEST_F(Records, RemovedPlayerLeavesTheLinkListItWasIn) {
    Deliver(CRec(176).U(2).U(5));
    Deliver(CRec(176).U(3).U(5));
    // Removal also takes the player out of the list it was linked into. Otherwise a later change
    // to player 5 would still be told for an absent player.
    Deliver(CRec(89).U(2));
    const auto& five = Ctx()->playerArray[5].link.linked;
    EXPECT_EQ(std::vector<uint32_t>(five.begin(), five.end()), (std::vector<uint32_t>{3}));
    m_ui->Clear();
    Deliver(CRec(175).U(5).U(1));
    ASSERT_EQ(m_ui->Of(CHAR_UI_PLAYER_LINK_CHANGED).size(), 1u) << "nothing told of the removed player";
    EXPECT_EQ(m_ui->Of(CHAR_UI_PLAYER_LINK_CHANGED)[0].first, 3u);
    // The same id comes back and links again: listed once.
    Player(2, 0, u"Bo");
    Deliver(CRec(176).U(2).U(5));
    // The returning player is appended after 3. A stale entry from before the removal would show
    // up as a second 2.
    EXPECT_EQ(std::vector<uint32_t>(five.begin(), five.end()), (std::vector<uint32_t>{3, 2}));
}

TEST_F(Records, ModelOverridesNeedACharacter) {
    Npc(2, 0, 7, u"wolf");
    CharBase* own = Spawn(40, 0x30000004);
    ASSERT_TRUE(own);
    Deliver(CRec(173).U(40).U(2));
    // The override is the NPC id with class bits 0x20000000 added, and NPC 0 means no override and
    // clears it.
    EXPECT_EQ(own->m_displayClass, 0x20000002u);
    Deliver(CRec(173).U(40).U(0));
    EXPECT_EQ(own->m_displayClass, 0u);
    EXPECT_EQ(AvCalls(), (std::vector<AvCall>{{"AvCharSetModel", 40, {0x20000002}}, {"AvCharClearModel", 40, {}}}));
}

// Messages that name what the client must not take: each changes only the
// log (and hostile repeats leave the records as they were).
TEST_F(Records, HostileMessagesChangeOnlyTheLog) {
    // Player, NPC, character and ally row are there so that a message taken by mistake has
    // something to change; an empty client could hide that.
    Player(4, 20, u"Ayla");
    Npc(2, 0, 7, u"wolf");
    Spawn(40, 0x30000004);
    Deliver(CRec(169).U(20).U(1).U(0x20000002));
    // The snapshot is compared as one text after every case, so a change in any record it covers
    // is noticed without naming the field.
    const std::string before = Snapshot();
    const size_t calls = AvCalls().size();

    struct Case {
        const char* what;
        CRec rec;
        const char* log;
    };
    const Case cases[] = {
        {"player id 65536", CRec(88).U(0x10000).U(5).U(0).U(0).U(0).U(0).Str(u"x", 32), "out of range"},
        {"player id with class bits", CRec(88).U(0x30000004).U(5).U(0).U(0).U(0).U(0).Str(u"x", 32),
         "class bits"},
        {"agent id 65536", CRec(88).U(5).U(0x10000).U(0).U(0).U(0).U(0).Str(u"x", 32), "out of range"},
        {"name of a class-bit player", CRec(87).U(0x20000001).Str(u"x", 32), "class bits"},
        {"removal of a class-bit player", CRec(89).U(0xf0000000), "class bits"},
        {"NPC id 65536", CRec(85).U(0x10000).U(0).U(0).U(0).U(0).U(0).U(0).U(0).Str(u"x", 8), "out of range"},
        {"composite of NPC 65536", CRec(86).U(0x10000).Array({1}, 8), "out of range"},
        {"agent value 65536", CRec(153).U(0x10000).U(1), "out of range"},
        {"agent name 65536", CRec(154).U(0x12345).Str(u"x", 32), "out of range"},
        {"ally 65536", CRec(169).U(0x10000).U(1).U(1), "out of range"},
        {"drop 65536", CRec(61).U(0x10000), "out of range"},
        {"remove 65536", CRec(247).U(0x10000), "out of range"},
        {"model of an unknown agent", CRec(173).U(99).U(2), "no character"},
        {"model of agent 0", CRec(173).U(0).U(2), "no character"},
        {"model NPC 65536", CRec(173).U(40).U(0x10000), "out of range"},
        {"account name before its record", CRec(49).Str(u"x", 32), "before its record"},
        {"account values before their record", CRec(50).U(1).U(1).U(1).U(1).U(1).U(1), "before their record"},
    };
    for (const Case& c : cases) {
        // Cleared before each case, as many of them look for the same words and must find exactly
        // one entry.
        LogCaptureAllClear();
        Deliver(c.rec);
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(LoggedContaining(c.log), 1) << c.what;
    }
    EXPECT_EQ(AvCalls().size(), calls);

    // Repeats: a second ally row and a second account record.
    Deliver(CRec(48).Str(u"acct", 32).U(1).U(2).U(3).U(4).U(5).U(6));
    const std::string withAccount = Snapshot();
    LogCaptureAllClear();
    // Every field differs from the first account record, so even a partial overwrite would show in
    // the snapshot.
    Deliver(CRec(48).Str(u"other", 32).U(9).U(9).U(9).U(9).U(9).U(9));
    Deliver(CRec(169).U(20).U(7).U(0x20000009));
    EXPECT_EQ(Snapshot(), withAccount);
    // The repeated ally row is refused too, but without these words, which is why two repeats
    // leave one matching entry.
    EXPECT_EQ(LoggedContaining("sent twice"), 1);
    EXPECT_EQ(m_ui->Of(CHAR_UI_ACCT_NAME_DATA_CREATED).size(), 1u);

    // Drops and removals of agents the client never heard of change nothing.
    Deliver(CRec(61).U(77));
    Deliver(CRec(247).U(77));
    EXPECT_EQ(Snapshot(), withAccount);
}

TEST_F(Records, ResetKeepsOnlyWhatOutlivesTheMap) {
    Player(4, 20, u"Ayla");
    Npc(2, 0, 7, u"wolf");
    Deliver(CRec(48).Str(u"acct", 32).U(1).U(2).U(3).U(4).U(5).U(6));
    Deliver(CRec(169).U(20).U(1).U(0x20000002));
    Deliver(CRec(153).U(20).U(1));
    Deliver(CRec(174).Str(u"me", 32));
    Deliver(CRec(90).U(3));
    Deliver(CRec(241).U(5));
    // The context pointer is used on both sides of the reset: the reset empties the contents and
    // keeps the object itself.
    CharCliContext* c = Ctx();
    // Gives each value a different number, 10 to 13, so the 13 left at the end can only be the
    // fourth one.
    for (uint32_t i = 0; i < CHAR_FACTION_VALUES; ++i)
        c->factionValue[i] = 10 + i;
    c->stat[3] = {1, 2};
    c->accountFlags = 0x40;
    c->effectValue[1] = 5;
    c->controlledPlayerId = 4;
    c->lastReportedPos = {1, 2, 3, 4};
    c->heroFlagPoint = {1, 2, 3, 4};
    c->hireableList.Add(20);
    c->effectRows.Add({20, 1});

    CharCliContextReset();
    // The account record is gone entirely, so message 48 can create it anew; as long as it
    // existed, a second one would be refused.
    EXPECT_FALSE(c->acctNameData);
    EXPECT_EQ(c->allyArray.Count(), 0u);
    EXPECT_EQ(c->agentInfoArray.Count(), 0u);
    EXPECT_EQ(c->npcDefArray.Count(), 0u);
    EXPECT_EQ(c->playerArray.Count(), 0u);
    EXPECT_EQ(c->hireableList.Count(), 0u);
    EXPECT_EQ(c->effectRows.Count(), 0u);
    EXPECT_FALSE(CharCliGetLocalName());
    EXPECT_EQ(c->clientFlags, 0u);
    EXPECT_EQ(c->playerTeamToken, 0u);
    EXPECT_EQ(c->controlledPlayerId, 0u);
    EXPECT_EQ(c->stat[3].shown, 0u);
    EXPECT_EQ(c->accountFlags, 0u);
    EXPECT_EQ(c->effectValue[1], 0u);
    // The values were 10, 11 and 12, small enough not to wrap, so a sum of 0 means that all three
    // were cleared.
    EXPECT_EQ(c->factionValue[0] + c->factionValue[1] + c->factionValue[2], 0u);
    EXPECT_EQ(c->factionValue[3], 13u) << "the value of message 236 outlives the map";
    // Positions go back to infinity and not to 0, because (0, 0) would be a real place. The plane
    // has no such marker and becomes 0.
    EXPECT_TRUE(std::isinf(c->lastReportedPos.x) && std::isinf(c->heroFlagPoint.y));
    EXPECT_EQ(c->lastReportedPos.plane, 0u);

    // The records fill again afterwards.
    Player(4, 20, u"Ayla");
    // Filling a row again shows that the reset leaves the arrays in a state that can grow from
    // nothing.
    EXPECT_EQ(CharCliPlayerGetAgentId(4), 20u);
}

}  // namespace
