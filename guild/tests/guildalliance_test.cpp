// The own alliance: order, replacements, the own entry, the faction sum;
// and the location holders.
#include "guild/guildgame.h"
#include "guild/tests/guildtest.h"
#include "tests/support/testlogsink.h"

namespace {

using GuildAlliance = GuildTest;

std::vector<uint32_t> Enumerated() {
    std::vector<uint32_t> indexes;
    for (const GuildCliAllianceEntry* entry = GuildCliAllianceEnum(nullptr); entry;
         entry = GuildCliAllianceEnum(entry))
        indexes.push_back(entry->guildIndex);
    return indexes;
}

void Ally(uint32_t index, uint8_t key, uint32_t state) {
    GuildTest::Deliver(GuildRec(277).U(index).Key(key).U(state).U(90 + index));
}

TEST_F(GuildAlliance, TheLeadingEntryHeadsTheList) {
    Short(1, 0x11, u"Own", 0, 2, 100);
    Short(2, 0x22, u"Lead", 0, 2, 50);
    Short(3, 0x33, u"Third", 0, 2, 7);
    Short(4, 0x44, u"Other faction", 0, 3, 1000);
    Short(5, 0x55, u"Candidate", 0, 2, 400);
    Join(1, 0x11, 5);
    EXPECT_EQ(Enumerated(), (std::vector<uint32_t>{1}));
    ClearUi();
    Ally(3, 0x33, 2);
    Ally(2, 0x22, 3);
    EXPECT_EQ(Enumerated(), (std::vector<uint32_t>{2, 3}));
    const std::vector<uint32_t> order = {GUILD_UI_ALLIANCE_ADDED, GUILD_UI_ALLIANCE_REMOVED,
                                         GUILD_UI_ALLIANCE_ADDED};
    EXPECT_EQ(Ids(), order);
    EXPECT_EQ(Payloads(GUILD_UI_ALLIANCE_REMOVED)[0][0], 1u) << "the own entry hides behind the leader";
    EXPECT_EQ(GuildCliGetAllianceLeader(), 2u);
    EXPECT_FALSE(GuildCliIsAllianceLeader());
    EXPECT_TRUE(GuildCliIsGuildAllied(3));
    EXPECT_EQ(GuildCliGetAllianceState(3), 2u);
    EXPECT_EQ(GuildCliGetAllianceState(0), 3u) << "the own entry";
    EXPECT_EQ(GuildCliGetAllianceGuildKey(2)[0], 0x22);
    EXPECT_EQ(GuildCliGetAllianceGuildKey(9), nullptr);

    // The faction total: states above 1 of the leader's faction.
    Ally(4, 0x44, 2);
    Ally(5, 0x55, 1);
    uint32_t faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(points, 57u);

    // A second 277 for a key replaces its entry.
    ClearUi();
    Ally(3, 0x33, 1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{GUILD_UI_ALLIANCE_REMOVED, GUILD_UI_ALLIANCE_ADDED}));
    EXPECT_EQ(Enumerated(), (std::vector<uint32_t>{2, 4, 5, 3}));
    // The leader leaves: the own entry shows again.
    ClearUi();
    Deliver(GuildRec(278).Key(0x22));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{GUILD_UI_ALLIANCE_REMOVED, GUILD_UI_ALLIANCE_ADDED}));
    EXPECT_EQ(Payloads(GUILD_UI_ALLIANCE_ADDED)[0][0], (uintptr_t)GuildCliGetContext()->alliance.own.get());
    EXPECT_FALSE(GuildCliIsGuildAllied(2));
    // The own guild's key: the whole list goes.
    ClearUi();
    Deliver(GuildRec(278).Key(0x11));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{GUILD_UI_ALLIANCE_CLEARED, GUILD_UI_ALLIANCE_ADDED}));
    EXPECT_EQ(Enumerated(), (std::vector<uint32_t>{1}));
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(points, 100u);
    // A key nobody holds changes nothing.
    ClearUi();
    Deliver(GuildRec(278).Key(0x77));
    EXPECT_TRUE(Ids().empty());
}

// After a disconnect the own guild and every entry are index 0 until their
// records come again: the entries are no own guild, and removing one of them
// removes only that one.
TEST_F(GuildAlliance, AfterADisconnectTheEntriesAreNotTheOwnGuild) {
    Short(2, 0x22, u"Own");
    Short(3, 0x33, u"Ally");
    Short(4, 0x44, u"Other");
    Join(2, 0x22, 5);
    Ally(3, 0x33, 2);
    Ally(4, 0x44, 2);
    GuildCliResetGame();
    EXPECT_EQ(GuildCliGetAllianceState(0), 0u);
    EXPECT_EQ(GuildCliGetAllianceGuildKey(0), nullptr);
    ClearUi();
    Deliver(GuildRec(278).Key(0x33));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{GUILD_UI_ALLIANCE_REMOVED}));
    const GuildCliAllianceEntry* entry = GuildCliAllianceEnum(nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key[0], 0x44);
    EXPECT_EQ(GuildCliAllianceEnum(entry), nullptr);
    // The own guild's key still ends the whole list.
    ClearUi();
    Deliver(GuildRec(278).Key(0x22));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{GUILD_UI_ALLIANCE_CLEARED, GUILD_UI_ALLIANCE_ADDED}));
    entry = GuildCliAllianceEnum(nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key[0], 0x22);
    EXPECT_EQ(GuildCliAllianceEnum(entry), nullptr);
}

// A record slot taken over by another guild: the ally's entry no longer
// counts that guild's state or points.
TEST_F(GuildAlliance, AnIndexTakenByAnotherGuildLeavesTheAlly) {
    Short(2, 0x22, u"Lead", 0, 2, 50);
    Short(3, 0x33, u"Ally", 0, 2, 7);
    Ally(2, 0x22, 3);
    Ally(3, 0x33, 2);
    Short(3, 0x55, u"Stranger", 0, 2, 1000);
    EXPECT_EQ(GuildCliGetAllianceState(3), 0u);
    EXPECT_FALSE(GuildCliIsGuildAllied(3));
    uint32_t faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(points, 50u);
    // The ally's record comes back under a new index.
    Short(6, 0x33, u"Ally", 0, 2, 7);
    EXPECT_EQ(GuildCliGetAllianceState(6), 2u);
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(points, 57u);
}

// A record's old key no longer names it: the end of that key's alliance
// leaves the record's new one alone.
TEST_F(GuildAlliance, ARecordsOldKeyNoLongerNamesIt) {
    Short(3, 0x33, u"Ally", 0, 2, 7);
    Ally(3, 0x33, 2);
    Short(3, 0x55, u"Stranger", 0, 2, 1000);
    Ally(3, 0x55, 2);
    ASSERT_TRUE(GuildCliIsGuildAllied(3));
    Deliver(GuildRec(278).Key(0x33));
    EXPECT_TRUE(GuildCliIsGuildAllied(3));
    Deliver(GuildRec(278).Key(0x55));
    EXPECT_FALSE(GuildCliIsGuildAllied(3));
}

TEST_F(GuildAlliance, AnAllianceMembershipEndsTheAllianceInvitations) {
    Short(2, 0x22, u"Lead");
    Invitation(0x22, GUILD_INVITE_KIND_ALLIANCE);
    Invitation(0x23, GUILD_INVITE_KIND_ALLIANCE);
    Invitation(0x24, GUILD_INVITE_KIND_GUEST);
    ClearUi();
    Ally(2, 0x22, 2);
    EXPECT_EQ(Payloads(GUILD_UI_INVITATION_REMOVED).size(), 2u);
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_ALLIANCE), 0u);
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_GUEST), 1u);
    // An index without a record is dropped with its warning.
    ClearUi();
    Ally(8, 0x88, 2);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(LogCaptureAllContaining("Guild: 8 Rank: 2"), 1);
}

TEST_F(GuildAlliance, LocationHoldersAreFoundAfterTheirCommit) {
    auto holder = [](uint32_t location, uint32_t side, const std::u16string& name) {
        GuildTest::Deliver(GuildRec(281).U(location).U(4).U(side).U(99).Str(name, 32).Str(u"LOCX", 6).U(1).U(2).U(3)
                               .U(4).U(5).U(600).U(7));
    };
    EXPECT_EQ(GuildCliFindLocationHolder(30), nullptr);
    holder(30, 0, u"C");
    holder(10, 1, u"A");
    holder(20, 0, u"B");
    holder(25, 2, u"Bad side");
    EXPECT_EQ(LogCaptureAllContaining("side 2 dropped"), 1);
    EXPECT_EQ(m_ui->Count(GUILD_UI_LOCATIONS), 0u);
    Deliver(GuildRec(282).U(77).U(6));
    EXPECT_EQ(m_ui->Count(GUILD_UI_LOCATIONS), 1u);
    EXPECT_EQ(GuildCliGetLocationValue(), 6u);
    const GuildCliContext* context = GuildCliGetContext();
    EXPECT_EQ(context->locations.perSide[0], 2u);
    EXPECT_EQ(context->locations.perSide[1], 1u);
    for (auto [location, name] : {std::pair{10u, u"A"}, {20u, u"B"}, {30u, u"C"}}) {
        const GuildCliLocationHolder* found = GuildCliFindLocationHolder(location);
        ASSERT_NE(found, nullptr) << location;
        EXPECT_EQ(std::u16string(found->guildName), name);
        EXPECT_EQ(std::u16string(found->tag), u"LOCX");
        EXPECT_EQ(found->cape[5], 600u);
    }
    EXPECT_EQ(GuildCliFindLocationHolder(25), nullptr);
    EXPECT_EQ(GuildCliFindLocationHolder(31), nullptr);
    // The next list replaces this one; leaving the guild keeps it.
    Deliver(GuildRec(280));
    EXPECT_NE(GuildCliFindLocationHolder(10), nullptr);
    holder(40, 0, u"D");
    EXPECT_EQ(GuildCliFindLocationHolder(10), nullptr);
    EXPECT_NE(GuildCliFindLocationHolder(40), nullptr);
}

TEST_F(GuildAlliance, TheAllianceStopsGrowingAtItsBound) {
    Short(1, 0x11, u"Own");
    Join(1, 0x11, 5);
    // Every 277 names guild 1 under another key.
    for (uint32_t i = 0; i < GUILD_LIST_MAX + 2; ++i)
        Deliver(GuildRec(277).U(1).U(0x1000 + i).U(0).U(0).U(0).U(1).U(0));
    EXPECT_EQ(GuildCliGetContext()->alliance.list.size(), GUILD_LIST_MAX);
    EXPECT_EQ(LogCaptureAllContaining("allies, dropped"), 2);
    // A key already held may still change its entry.
    Deliver(GuildRec(277).U(1).U(0x1000).U(0).U(0).U(0).U(3).U(0));
    EXPECT_EQ(GuildCliGetContext()->alliance.list.size(), GUILD_LIST_MAX);
    EXPECT_EQ(GuildCliGetContext()->alliance.list.front()->state, GUILD_ALLIANCE_STATE_LEADER);
}

TEST_F(GuildAlliance, AListNeverCommittedStopsGrowing) {
    for (uint32_t i = 0; i < GUILD_LOCATION_HOLDERS_MAX + 3; ++i)
        Deliver(GuildRec(281).U(i & 0xffff).U(0).U(0).U(0));
    EXPECT_EQ(GuildCliGetContext()->locations.entries.size(), GUILD_LOCATION_HOLDERS_MAX);
    EXPECT_EQ(LogCaptureAllContaining("holders, dropped"), 3);
}

}  // namespace
