// The guild client: guild records, the own guild, the requests' rank
// checks, game connect and disconnect, and what hostile messages leave.
#include <cstring>
#include <functional>

#include "comm/commcli.h"
#include "guild/guildgame.h"
#include "guild/tests/guildtest.h"
#include "tests/support/testlogsink.h"

namespace {

using GuildCli = GuildTest;

// Index 3 is read without a record, after a short one, after a long one, and after short ones with
// the same key and with another. Each step works on the record the step before it left, so the
// order matters.
TEST_F(GuildCli, RecordsAnswerTheirValuesAndDefaultsOtherwise) {
    EXPECT_EQ(S(GuildCliGetGuildName(3)), u"(none)");
    EXPECT_EQ(GuildCliGetGuildTerritory(3), GUILD_TERRITORY_NONE);
    // Points start at 9 so that the 0 below proves the call writes its outputs even for an index
    // without a record.
    uint32_t faction = 0, points = 9;
    GuildCliGetGuildFaction(3, &faction, &points);
    EXPECT_EQ(faction, GUILD_FACTION_NONE);
    EXPECT_EQ(points, 0u);

    // The name is cut to 31 units, which fill a 32-unit field with the terminator, so ", First"
    // falls away. Stage 19 is just under the first stage with a cape, and the last argument, 3,
    // makes the guild both hall owner and flagged guild.
    Short(3, 0x31, u"Ember Wardens of the Long Watch, First", 19, 2, 77, 3);
    EXPECT_EQ(S(GuildCliGetGuildName(3)), u"Ember Wardens of the Long Watch");
    EXPECT_EQ(S(GuildCliGetGuildTag(3)), u"TAGS");
    EXPECT_EQ(GuildCliGetGuildCape(3), nullptr) << "no cape below stage 20";
    GuildCliGetGuildFaction(3, &faction, &points);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(points, 77u);
    EXPECT_TRUE(GuildCliIsGuildHallOwner(3));
    EXPECT_EQ(GuildCliGetFlaggedGuild(), 3u);
    auto guild = Payloads(GUILD_UI_GUILD);
    ASSERT_EQ(guild.size(), 1u);
    EXPECT_EQ(guild[0][0], 3u);
    // The event carries a pointer to the table's own record, the same one the getter answers, not
    // a copy.
    EXPECT_EQ(guild[0][1], (uintptr_t)GuildCliGetGuild(3));

    Long(3, 0x31, u"Ember Wardens", 7);
    EXPECT_EQ(GuildCliGetGuildStatus1(3), 9u);
    EXPECT_EQ(GuildCliGetGuildStatus2(3), 8u);
    EXPECT_EQ(GuildCliGetGuildStatus3(3), 7u);
    EXPECT_EQ(GuildCliGetGuildTerritory(3), 3u);
    ASSERT_NE(GuildCliGetGuildCape(3), nullptr);
    EXPECT_EQ(GuildCliGetGuildCape(3)[5], 600u);
    EXPECT_EQ(GuildCliGetGuild(3)->flags, GUILD_FLAG_DETAILED) << "the long form resets the flags";
    EXPECT_EQ(m_ui->Count(GUILD_UI_GUILD_DETAIL), 1u);

    // A short record with the same key keeps the long form's values; one
    // with another key describes another guild.
    Short(3, 0x31, u"Ember Wardens");
    // Status 1 and the territory survive because the key is still 0x31, while status 3 goes from 7
    // back to 0.
    EXPECT_EQ(GuildCliGetGuildStatus1(3), 9u);
    EXPECT_EQ(GuildCliGetGuildTerritory(3), 3u);
    EXPECT_EQ(GuildCliGetGuildStatus3(3), 0u);
    Short(3, 0x32, u"Salt Road Company");
    // Key 0x32 in the same slot is a different guild, so values left from key 0x31 must not show
    // through under the new name.
    EXPECT_EQ(GuildCliGetGuildStatus1(3), 0u);
    EXPECT_EQ(GuildCliGetGuildStatus2(3), 0u);
    EXPECT_EQ(GuildCliGetGuildTerritory(3), GUILD_TERRITORY_NONE);
    EXPECT_EQ(GuildCliGetGuild(3)->flags, 0u);
}

TEST_F(GuildCli, SingleValuesAnnounceTheOwnGuildOnly) {
    Short(1, 0x11, u"Own");
    Short(2, 0x22, u"Other");
    Join(1, 0x11, 3);
    ClearUi();
    // Both guilds get the same five messages. Adding the index to most values, 31 for guild 1 and
    // 32 for guild 2, would show a value stored in the wrong record.
    for (uint32_t index : {1u, 2u}) {
        Deliver(GuildRec(285).U(index).U(30 + index));
        Deliver(GuildRec(292).U(index).U(40 + index));
        Deliver(GuildRec(303).U(index).U(50 + index));
        Deliver(GuildRec(289).U(index).U(3).U(60 + index));
        Deliver(GuildRec(293).U(index).U(41));
    }
    // Guild 2's values are stored even where no event announces them, so a reader has to ask for
    // them.
    EXPECT_EQ(GuildCliGetGuildStatus3(2), 32u);
    EXPECT_EQ(GuildCliGetGuildStatus1(2), 42u);
    EXPECT_EQ(GuildCliGetGuildStatus2(2), 52u);
    EXPECT_EQ(GuildCliGetGuildStage(2), 41u);
    // Five ids for guild 1 in the order of its messages, then one for guild 2: of the five values,
    // only the stage is announced for a guild that is not the own one.
    const std::vector<uint32_t> want = {GUILD_UI_STATUS3, GUILD_UI_STATUS1, GUILD_UI_STATUS2, GUILD_UI_FACTION,
                                        GUILD_UI_STAGE,   GUILD_UI_STAGE};
    EXPECT_EQ(Ids(), want);
    EXPECT_EQ(Payloads(GUILD_UI_FACTION)[0][0], 3u);
    EXPECT_EQ(Payloads(GUILD_UI_FACTION)[0][1], 61u);
    // The second stage event names guild 2 in its first word, so a receiver has to look at the
    // index before it takes the stage for its own guild's.
    EXPECT_EQ(Payloads(GUILD_UI_STAGE)[1][0], 2u);
}

TEST_F(GuildCli, JoiningAndLeavingTheOwnGuild) {
    Short(4, 0x44, u"Harrow Keep", 40);
    Invitation(0x44, GUILD_INVITE_KIND_MEMBER);
    Invitation(0x45, GUILD_INVITE_KIND_GUEST);
    // The hall map 120 and the transfer value 5 arrive before the player has a guild. Both are
    // kept, but the map is answered only once there is an own guild.
    Deliver(GuildRec(301).U(120));
    Deliver(GuildRec(306).U(5));
    EXPECT_EQ(GuildCliGetHallMap(), GUILD_HALL_NONE) << "no own guild yet";
    ClearUi();
    Join(4, 0x44, 5);
    EXPECT_EQ(GuildCliGetOwnGuild(), 4u);
    EXPECT_EQ(GuildCliGetRank(), 5u);
    EXPECT_EQ(GuildCliGetOwnGuildKey()[0], 0x44);
    EXPECT_EQ(S(GuildCliGetOwnMemberName()), u"Wren Halloway");
    // The join ends the member invitation for the guild joined and leaves the guest invitation
    // under the other key.
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_MEMBER), 0u);
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_GUEST), 1u);
    EXPECT_EQ(m_ui->Count(GUILD_UI_INVITATION_REMOVED), 0u) << "removed quietly";
    // Index 0 stands for the own guild in this getter, so it answers what index 4 does.
    EXPECT_EQ(S(GuildCliGetGuildName(0)), u"Harrow Keep");
    EXPECT_EQ(GuildCliGetHallMap(), 120u);
    const auto joined = Payloads(GUILD_UI_JOINED);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(S((const char16_t*)joined[0][0]), u"Harrow Keep");
    EXPECT_EQ(S((const char16_t*)joined[0][1]), u"TAGS");
    // Name and tag are words 0 and 1 and the cape's values follow them, so word 7 is cape[5], 600
    // as in the record test.
    EXPECT_EQ(joined[0][7], 600u);
    // The own entry stands for the alliance while the list is empty.
    EXPECT_EQ(GuildCliGetAllianceLeader(), 4u);
    EXPECT_TRUE(GuildCliIsAllianceLeader());

    // Roster, history and message of the day are filled first, so that the empty answers after
    // message 280 show a clearing and not lists that never held anything.
    Member(u"Wren", 5);
    Deliver(GuildRec(286).U(1).Str(u"founded", 64));
    Deliver(GuildRec(302).Str(u"Muster at dusk", 256).Str(u"Wren", 20));
    ClearUi();
    Deliver(GuildRec(280));
    EXPECT_EQ(GuildCliGetOwnGuild(), 0u);
    EXPECT_EQ(GuildCliGetRank(), 0u);
    EXPECT_EQ(GuildCliGetHallMap(), GUILD_HALL_NONE);
    EXPECT_EQ(S(GuildCliGetMotd()), u"");
    EXPECT_EQ(GuildCliGetMember(1), nullptr);
    EXPECT_EQ(GuildCliGetEvent(0), nullptr);
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_GUEST), 1u) << "invitations outlive the guild";
    EXPECT_EQ(GuildCliGetTransferValue(), 5u);
    EXPECT_EQ(S(GuildCliGetGuildName(4)), u"Harrow Keep") << "the table stays";
    // The alliance is cleared before the reset is announced. No own entry is added in between, as
    // there is no own guild left to show.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{GUILD_UI_ALLIANCE_CLEARED, GUILD_UI_RESET}));

    // 304 also drops the invitations, quietly, and the transfer value.
    Join(4, 0x44, 2);
    // The guest invitation and the transfer value 5 are still held from before the first leave,
    // which gives message 304 something to drop.
    ClearUi();
    Deliver(GuildRec(304));
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_GUEST), 0u);
    EXPECT_EQ(GuildCliGetTransferValue(), 0u);
    EXPECT_EQ(m_ui->Count(GUILD_UI_INVITATION_REMOVED), 0u);
    EXPECT_EQ(m_ui->Count(GUILD_UI_RESET), 1u);
}

// 5 is taken, 3 is lower and ignored, 9 is taken. A 0 is taken although it is lower, and clears
// the value.
TEST_F(GuildCli, TheTransferValueOnlyGrowsButForZero) {
    for (uint32_t value : {5u, 3u, 9u})
        Deliver(GuildRec(306).U(value));
    EXPECT_EQ(GuildCliGetTransferValue(), 9u);
    EXPECT_EQ(GuildCliGetConnectValue(), 9u);
    Deliver(GuildRec(306).U(0));
    EXPECT_EQ(GuildCliGetTransferValue(), 0u);
}

TEST_F(GuildCli, TheMessageOfTheDayIsAChatLine) {
    Deliver(GuildRec(302).Str(u"Muster at the north gate", 256).Str(u"Ria", 20));
    EXPECT_EQ(S(GuildCliGetMotd()), u"Muster at the north gate");
    EXPECT_EQ(S(GuildCliGetMotdAuthor()), u"Ria");
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chatChannels[0], 10u);
    EXPECT_NE(s_chat[0].find(u"Muster at the north gate"), std::u16string::npos);
    EXPECT_NE(s_chat[0].find(u"Ria"), std::u16string::npos);
    const auto motd = Payloads(GUILD_UI_MOTD);
    ASSERT_EQ(motd.size(), 1u);
    EXPECT_EQ(S((const char16_t*)motd[0][0]), u"Muster at the north gate");
    EXPECT_EQ(S((const char16_t*)motd[0][1]), u"Ria");
    // Characters a coded text cannot carry show as replacement characters
    // in the line; the message of the day keeps them.
    Deliver(GuildRec(302).Str(u"a\x01" u"b\x09" u"c", 256).Str(u"R\x02", 20));
    ASSERT_EQ(s_chat.size(), 2u);
    EXPECT_NE(s_chat[1].find(u"a\uFFFD" u"b\uFFFD" u"c"), std::u16string::npos);
    EXPECT_NE(s_chat[1].find(u"R\uFFFD"), std::u16string::npos);
    // The literals are split after each escape because b and c are hex digits: written together,
    // \x01b would be read as one character.
    EXPECT_EQ(S(GuildCliGetMotd()), u"a\x01" u"b\x09" u"c");
    // An empty text: no chat line, and no author.
    Deliver(GuildRec(302).Str(u"", 256).Str(u"Ria", 20));
    EXPECT_EQ(s_chat.size(), 2u);
    EXPECT_EQ(S(GuildCliGetMotdAuthor()), u"");
    // Nothing clears the events in this test, so the third message's event is at index 2. Its
    // author is empty although the message named Ria.
    EXPECT_EQ(S((const char16_t*)Payloads(GUILD_UI_MOTD)[2][1]), u"");
}

// One request of the table: the call that sends it, the rank it needs and the record it must
// produce. The name only labels failures. The call takes the request id as an argument so that the
// test can use a different one for each rank.
struct RequestCase {
    const char* name;
    std::function<void(uint32_t id)> call;
    uint32_t rank;                // the lowest rank that sends
    // Word 1 is the request id, which differs per call and is checked apart, so an entry there
    // only holds the place. In {183, 0, 0x2345} word 2 is the argument 0x12345 cut to its low 16
    // bits.
    std::vector<uint32_t> head;   // the record's first words
    // The record's whole size. 8 + 40 is the message id, the request id and a name field of 20
    // two-byte units; 8 + 512 holds a text of 256 units.
    uint32_t bytes;
};

// Each case runs at every rank below GUILD_RANKS. Below its rank a call sends nothing and raises
// one error event with the request id; from that rank on it sends one record and raises no event.
// The message of the day needs rank 4, so rank 3 gives the error for id 43 and rank 4 sends id 44.
TEST_F(GuildCli, RequestsBelowTheirRankAnswerWithoutTraffic) {
    const std::vector<RequestCase> cases = {
        {"177", [](uint32_t id) { GuildCliSendNameRequest(177, id, u"Kel"); }, 5, {177}, 8 + 40},
        {"178", [](uint32_t id) { GuildCliSendNameRequest(178, id, u"Kel"); }, 5, {178}, 8 + 40},
        {"182", [](uint32_t id) { GuildCliSendNameRequest(182, id, u"Kel"); }, 4, {182}, 8 + 40},
        {"184", [](uint32_t id) { GuildCliSendNameRequest(184, id, u"Kel"); }, 4, {184}, 8 + 40},
        {"187", [](uint32_t id) { GuildCliSendNameRequest(187, id, u"Kel"); }, 4, {187}, 8 + 40},
        {"invite guild", [](uint32_t id) { GuildCliInvite(id, u"Salt Road", 0); }, 5, {179}, 8 + 64 + 4},
        {"invite player", [](uint32_t id) { GuildCliInvite(id, u"Kel", 2); }, 4, {179}, 8 + 64 + 4},
        {"alliance guild", [](uint32_t id) { GuildCliAllianceGuildRequest(id, 0x12345); }, 5, {183, 0, 0x2345}, 12},
        {"motd", [](uint32_t id) { GuildCliSetMotd(id, u"Hold the bridge"); }, 4, {188}, 8 + 512},
        {"cancel", [](uint32_t id) { GuildCliInviteCancel(id, 1, u"Kel"); }, 4, {189, 0, 1}, 12 + 64},
        {"leave", [](uint32_t id) { GuildCliLeave(id); }, 0, {185}, 8},
    };
    // The guild's record has to come before the first Join, since a join to an index without a
    // record is dropped and the rank would stay 0.
    Short(2, 0x22, u"Own");
    for (const RequestCase& c : cases) {
        for (uint32_t rank = 0; rank < GUILD_RANKS; ++rank) {
            SCOPED_TRACE(std::string(c.name) + " rank " + std::to_string(rank));
            // Joining the same guild again sets the new rank. The events and records it may cause
            // are cleared next, so that only the call under test is counted.
            Join(2, 0x22, rank);
            s_sent.clear();
            ClearUi();
            c.call(40 + rank);
            if (rank < c.rank) {
                EXPECT_TRUE(s_sent.empty());
                const auto errors = Payloads(GUILD_UI_ERROR);
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0][0], 40 + rank);
                EXPECT_EQ(errors[0][1], GUILD_ERROR_NOT_PERMITTED);
                continue;
            }
            EXPECT_TRUE(Ids().empty());
            ASSERT_EQ(s_sent.size(), 1u);
            EXPECT_EQ(s_sent[0].bytes.size(), c.bytes);
            EXPECT_EQ(s_sent[0].Id(), c.head[0]);
            EXPECT_EQ(ByteLoadU32(s_sent[0].bytes.data() + 4), 40 + rank) << "the request id comes first";
            for (size_t i = 2; i < c.head.size(); ++i)
                EXPECT_EQ(ByteLoadU32(s_sent[0].bytes.data() + 4 * i), c.head[i]);
        }
    }
    // The name is cut to its field and terminated.
    Join(2, 0x22, 5);
    s_sent.clear();
    GuildCliSendNameRequest(177, 1, u"A name much longer than twenty units");
    ASSERT_EQ(s_sent.size(), 1u);
    // The field at byte 8 holds 20 units, the last of them the terminator, so 19 units of the name
    // are left, ending in the space after "longer".
    EXPECT_EQ(std::u16string((const char16_t*)(s_sent[0].bytes.data() + 8)), u"A name much longer ");
}

TEST_F(GuildCli, InvitationAnswersNeedTheirInvitation) {
    // No invitation is held yet, so slot 1 is empty and both answers fail locally with the id of
    // their own request.
    GuildCliInviteAccept(3, 1);
    GuildCliInviteDecline(4, 1);
    EXPECT_TRUE(s_sent.empty());
    const auto errors = Payloads(GUILD_UI_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1][0], 4u);
    EXPECT_EQ(errors[1][1], GUILD_ERROR_NO_INVITATION);
    Invitation(0x71, GUILD_INVITE_KIND_GUEST);
    GuildCliInviteAccept(5, 1);
    // Accepting does not drop the invitation, so declining the same slot still finds it and sends.
    GuildCliInviteDecline(6, 1);
    ASSERT_EQ(s_sent.size(), 2u);
    EXPECT_EQ(s_sent[0].Id(), 180u);
    EXPECT_EQ(s_sent[1].Id(), 181u);
    // Message id, request id, the 16-byte key and the kind make 28 bytes. The key therefore starts
    // at byte 8 and the kind at byte 24.
    EXPECT_EQ(s_sent[1].bytes.size(), 4u + 4 + 16 + 4);
    EXPECT_EQ(s_sent[1].bytes[8], 0x71);
    EXPECT_EQ(ByteLoadU32(s_sent[1].bytes.data() + 24), GUILD_INVITE_KIND_GUEST);
}

TEST_F(GuildCli, TheLeadingGuildDoesNotLeaveItsAlliance) {
    Short(2, 0x22, u"Own");
    Short(3, 0x33, u"Leader");
    Join(2, 0x22, 5);
    ClearUi();
    // Without allies the own guild counts as the leader, so the call does nothing. Unlike a
    // request below its rank, it raises no error event either.
    GuildCliAllianceLeave(1);
    EXPECT_TRUE(s_sent.empty());
    EXPECT_TRUE(Ids().empty());
    // State 3 makes guild 3 the leader, so the own guild no longer is and the same call now sends.
    Deliver(GuildRec(277).U(3).Key(0x33).U(3).U(0));
    GuildCliAllianceLeave(2);
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(s_sent[0].Id(), 186u);
}

// A disconnect drops what hangs on guild indexes and keeps the rest, since indexes may differ on
// the next connection while keys stay. A full reset drops everything checked here.
TEST_F(GuildCli, ConnectAndDisconnectKeepWhatTheyShould) {
    Short(2, 0x22, u"Own");
    Short(3, 0x33, u"Ally");
    Join(2, 0x22, 4);
    Deliver(GuildRec(277).U(3).Key(0x33).U(2).U(0));
    Member(u"Wren", 4);
    Deliver(GuildRec(283));
    Deliver(GuildRec(306).U(8));
    GuildCliResetGame();
    EXPECT_EQ(GuildCliGetOwnGuild(), 0u);
    EXPECT_EQ(GuildCliGetRank(), 0u);
    EXPECT_EQ(S(GuildCliGetGuildName(3)), u"(none)");
    EXPECT_FALSE(GuildCliIsGuildAllied(3));
    EXPECT_EQ(GuildCliGetAllianceState(3), 0u) << "entries lose their indexes";
    const GuildCliAllianceEntry* entry = GuildCliAllianceEnum(nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key[0], 0x33) << "but keep their keys";
    // The roster stays although the own guild reads 0, so code must not take a filled roster as a
    // sign of an own guild.
    EXPECT_NE(GuildCliGetMember(1), nullptr);
    EXPECT_TRUE(GuildCliIsDataComplete());
    EXPECT_EQ(GuildCliGetTransferValue(), 8u);
    // The records come again and link the entries by key.
    Short(5, 0x33, u"Ally");
    // The ally was guild 3 and comes back as guild 5. Key 0x33 links the new record to the entry
    // kept, which still has state 2.
    EXPECT_EQ(GuildCliGetAllianceState(5), 2u);
    EXPECT_TRUE(GuildCliIsGuildAllied(5));

    GuildCliOnGameConnected();
    // Connecting does not bring the own guild back by itself, even though some of its data was
    // kept.
    EXPECT_EQ(GuildCliGetOwnGuild(), 0u);

    GuildCliReset();
    EXPECT_FALSE(GuildCliIsDataComplete());
    EXPECT_EQ(GuildCliGetTransferValue(), 0u);
    EXPECT_EQ(GuildCliAllianceEnum(nullptr), nullptr);
    EXPECT_EQ(GuildCliGetMember(1), nullptr);
    EXPECT_EQ(GuildCliGetOwnMemberName(), nullptr);
    EXPECT_EQ(m_ui->Ids().back(), GUILD_UI_RESET);
}

// Every message here is well formed but names an index or a rank that cannot be used. Each must be
// dropped with one log line and without an event or a changed value.
TEST_F(GuildCli, HostileMessagesChangeOnlyTheLog) {
    Short(2, 0x22, u"Own");
    Join(2, 0x22, 3);
    ClearUi();
    // Indexes without a record.
    Deliver(GuildRec(279).U(9).Key(0x99).U(5));
    Deliver(GuildRec(285).U(9).U(1));
    Deliver(GuildRec(289).U(9).U(1).U(2));
    Deliver(GuildRec(292).U(9).U(1));
    Deliver(GuildRec(293).U(9).U(1));
    Deliver(GuildRec(303).U(9).U(1));
    // Messages do not read index 0 as the own guild, unlike some getters. Were it resolved, guild
    // 2's status 3 would become 1.
    Deliver(GuildRec(285).U(0).U(1));
    // Ranks of 6 or more, a record at index 0.
    Deliver(GuildRec(279).U(2).Key(0x22).U(6));
    Deliver(GuildRec(284).U(200));
    Short(0, 0x55, u"Nowhere");
    EXPECT_EQ(GuildCliGetOwnGuild(), 2u);
    EXPECT_EQ(GuildCliGetRank(), 3u);
    EXPECT_EQ(GuildCliGetGuildStatus3(2), 0u);
    EXPECT_EQ(GuildCliGetGuildStage(9), 0u);
    EXPECT_TRUE(Ids().empty());
    // Six messages for index 9 and one for index 0 make seven.
    EXPECT_EQ(LogCaptureAllContaining("has no record, dropped"), 7);
    EXPECT_EQ(LogCaptureAllContaining("rank 6 dropped"), 1);
    EXPECT_EQ(LogCaptureAllContaining("rank 200 dropped"), 1);
    EXPECT_EQ(LogCaptureAllContaining("guild index 0 dropped"), 1);

    // A second 279 for another guild moves the player there.
    Short(3, 0x33, u"Second");
    // The move needs no message 280 in between, and the own alliance entry follows to guild 3.
    Join(3, 0x33, 1);
    EXPECT_EQ(GuildCliGetOwnGuild(), 3u);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 3u);
}

}  // namespace

namespace {

using GuildCliDeathTest = GuildTest;

// The program's own calls with values no request has are its faults.
TEST_F(GuildCliDeathTest, RequestsOutsideTheirTablesAreFatal) {
    // 179 is the invitation's message id, so it lies among the name requests' ids without being
    // one of them. The second string is matched against what the dying process prints.
    EXPECT_DEATH(GuildCliSendNameRequest(179, 1, u"Kel"), "name request id");
    // GUILD_INVITE_KINDS is the first value past the valid kinds, so this checks the bound itself.
    EXPECT_DEATH(GuildCliInvite(1, u"Kel", GUILD_INVITE_KINDS), "kind < GUILD_INVITE_KINDS");
    EXPECT_DEATH(GuildCliInviteCancel(1, GUILD_INVITE_KINDS, u"Kel"), "kind < GUILD_INVITE_KINDS");
}

}  // namespace
