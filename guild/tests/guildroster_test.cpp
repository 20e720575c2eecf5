// The roster with its slots, rank counters and pending member update, the
// invitations and the history.
#include "guild/tests/guildtest.h"
#include "tests/support/testlogsink.h"

namespace {

using GuildRoster = GuildTest;

// Lists the names in slot order, not in order of arrival. The slot is the enumeration's cursor: it
// starts at 0, and each call moves it on until no member is left.
std::vector<std::u16string> RosterNames() {
    std::vector<std::u16string> names;
    uint32_t slot = 0;
    while (const GuildCliMember* member = GuildCliMemberEnum(&slot))
        names.push_back(member->name);
    return names;
}

// Freed slots are handed out like a stack. Slot 1 is freed before slot 2, so Di gets 2, Ed gets 1,
// and Fa gets the new slot 4 because Cy still holds 3.
TEST_F(GuildRoster, SlotsAreReusedLastFreedFirst) {
    Member(u"Ada", 5);
    Member(u"Bo", 3, 0, u"Bo Char");
    Member(u"Cy", 1);
    EXPECT_EQ(GuildCliGetMember(0), nullptr) << "slot 0 is never given out";
    EXPECT_EQ(S(GuildCliGetMember(1)->name), u"Ada");
    EXPECT_EQ(S(GuildCliGetMember(1)->charName), u"Ada") << "an empty character name takes the name";
    EXPECT_EQ(S(GuildCliGetMember(2)->charName), u"Bo Char");
    EXPECT_EQ(GuildCliGetMemberCount(), 2u) << "ranks 3 to 5 count";
    Deliver(GuildRec(295).Str(u"Ada", 20));
    Deliver(GuildRec(295).Str(u"Bo", 20));
    Deliver(GuildRec(295).Str(u"Nobody", 20));
    // Only Cy is left and rank 1 does not count. Removing a name nobody has changes nothing.
    EXPECT_EQ(GuildCliGetMemberCount(), 0u);
    Member(u"Di", 4);
    EXPECT_EQ(GuildCliGetMember(2)->rank, 4u);
    Member(u"Ed", 4);
    EXPECT_EQ(S(GuildCliGetMember(1)->name), u"Ed");
    Member(u"Fa", 4);
    EXPECT_EQ(S(GuildCliGetMember(4)->name), u"Fa");
    EXPECT_EQ(RosterNames(), (std::vector<std::u16string>{u"Ed", u"Di", u"Cy", u"Fa"}));
    // Slot 5 is past the last one used. Enumerating from there ends at once and must not move the
    // cursor back.
    uint32_t slot = 5;
    EXPECT_EQ(GuildCliMemberEnum(&slot), nullptr);
    EXPECT_GE(slot, 5u);

    // A member message for a present name: removal of the old slot, then the
    // new record in that slot.
    ClearUi();
    // Slot 2 is the last one freed when the new record looks for a place, so Di keeps the slot.
    // The removal event gives the slot number, the added event a pointer to the member.
    Member(u"Di", 5);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{GUILD_UI_MEMBER_REMOVED, GUILD_UI_MEMBER_ADDED}));
    EXPECT_EQ(Payloads(GUILD_UI_MEMBER_REMOVED)[0][0], 2u);
    EXPECT_EQ(Payloads(GUILD_UI_MEMBER_ADDED)[0][0], (uintptr_t)GuildCliGetMember(2));
    EXPECT_EQ(GuildCliGetMember(2)->rank, 5u);
    // Ed and Fa with 4 and Di with 5. The old Di must be taken off the counters first, or the
    // count would be 4.
    EXPECT_EQ(GuildCliGetMemberCount(), 3u);
}

// Messages 296, 298, 299 and 300 only gather values. Message 297 names the member and applies them
// all at once, and using them up ends the update.
TEST_F(GuildRoster, APendingUpdateWaitsForItsMember) {
    Member(u"Ada", 3, 0);
    const GuildCliMember* ada = GuildCliGetMember(1);
    // The time is copied now because the commit changes the member in place, and the event has to
    // carry the earlier value.
    const uint32_t before = ada->time;
    Deliver(GuildRec(296).Str(u"Ada Two", 20));
    Deliver(GuildRec(298).U(0).Str(u"away", 64));
    Deliver(GuildRec(297).Str(u"Nobody", 20));
    EXPECT_EQ(S(ada->charName), u"Ada") << "a name not in the roster keeps the update";
    Deliver(GuildRec(299).U(31).U(1));
    Deliver(GuildRec(300).U(1));
    ClearUi();
    Deliver(GuildRec(297).Str(u"Ada", 20));
    EXPECT_EQ(S(ada->charName), u"Ada Two");
    EXPECT_EQ(S(ada->text), u"away");
    EXPECT_EQ(ada->valueA, 31u);
    EXPECT_EQ(ada->status, 1u);
    EXPECT_EQ(ada->rank, 1u);
    // Rank 3 counted and rank 1 does not, so the count falls from 1 to 0.
    EXPECT_EQ(GuildCliGetMemberCount(), 0u) << "the counters follow the rank";
    const auto updated = Payloads(GUILD_UI_MEMBER_UPDATED);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0][0], (uintptr_t)ada);
    EXPECT_EQ(updated[0][1], before);
    EXPECT_EQ(updated[0][2], 0u);

    // Without a gathered update a commit is logged and dropped.
    ClearUi();
    Deliver(GuildRec(297).Str(u"Ada", 20));
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(LogCaptureAllContaining("no update gathered"), 1);
    // Ranks of 6 or more never reach the counters.
    Member(u"Bo", 6);
    // Rank 9 is dropped as it arrives, so the commit that follows has no rank to apply and Ada
    // stays at 1.
    Deliver(GuildRec(300).U(9));
    Deliver(GuildRec(297).Str(u"Ada", 20));
    EXPECT_EQ(GuildCliGetMember(2), nullptr);
    EXPECT_EQ(ada->rank, 1u);
    EXPECT_EQ(LogCaptureAllContaining("rank 6 dropped") + LogCaptureAllContaining("rank 9 dropped"), 2);
}

TEST_F(GuildRoster, InvitationsByKeyAndKind) {
    Invitation(0x10, GUILD_INVITE_KIND_GUEST, u"First");
    Invitation(0x10, GUILD_INVITE_KIND_MEMBER, u"Second");
    Invitation(0x11, GUILD_INVITE_KIND_ALLIANCE, u"Third");
    // Kinds 3 and 255 are out of range. They are logged and take no slot, which is why slot 4 is
    // empty below.
    Invitation(0x12, 3);
    Invitation(0x12, 255);
    EXPECT_EQ(LogCaptureAllContaining("Guild message 290: kind"), 2);
    EXPECT_EQ(GuildCliGetInvitation(4), nullptr);
    const GuildCliInvitation* first = GuildCliGetInvitation(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(S(first->guildName), u"First");
    EXPECT_EQ(S(first->tag), u"ASH");
    EXPECT_EQ(S(first->inviter), u"Inviter");
    EXPECT_EQ(first->firstValue, 1u);
    EXPECT_EQ(first->secondValue, 2u);
    EXPECT_EQ(GuildCliGetInvitationKey(2)[0], 0x10);
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_GUEST), 1u);
    // An unknown kind counts as 0 here, while the requests that take a kind treat it as fatal.
    EXPECT_EQ(GuildCliGetInvitationCount(3), 0u);

    ClearUi();
    // Key 0x10 is held twice, so key and kind together decide which invitation goes: slot 2, not
    // slot 1.
    Deliver(GuildRec(291).Key(0x10).U(GUILD_INVITE_KIND_MEMBER));
    EXPECT_EQ(GuildCliGetInvitation(2), nullptr);
    EXPECT_NE(GuildCliGetInvitation(1), nullptr) << "the other kind stays";
    // Neither a second removal nor one with an unknown kind finds an invitation, so the event
    // count stays at 1.
    Deliver(GuildRec(291).Key(0x10).U(GUILD_INVITE_KIND_MEMBER));
    Deliver(GuildRec(291).Key(0x10).U(7));
    EXPECT_EQ(Payloads(GUILD_UI_INVITATION_REMOVED).size(), 1u);
    EXPECT_EQ(Payloads(GUILD_UI_INVITATION_REMOVED)[0][0], 2u);
    Invitation(0x13, GUILD_INVITE_KIND_GUEST);
    EXPECT_NE(GuildCliGetInvitation(2), nullptr) << "the freed slot is taken again";
    uint32_t slot = 0, seen = 0;
    while (GuildCliInvitationEnum(&slot))
        ++seen;
    EXPECT_EQ(seen, 3u);
}

TEST_F(GuildRoster, HistoryEventsKeepTheirOrder) {
    for (uint32_t i = 0; i < 3; ++i)
        Deliver(GuildRec(286).U(10 + i).Str(u"event " + std::u16string(1, u'a' + i), 64));
    for (uint32_t i = 0; i < 3; ++i) {
        const GuildCliEvent* event = GuildCliGetEvent(i);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->index, i);
        EXPECT_EQ(event->value, 10 + i);
        EXPECT_EQ(S(event->text), u"event " + std::u16string(1, u'a' + i));
        // The pointer announced when the event arrived is still the one answered after later
        // events were added, so an entry must not move while the history grows.
        EXPECT_EQ(Payloads(GUILD_UI_EVENT)[i][0], (uintptr_t)event);
    }
    EXPECT_EQ(GuildCliGetEvent(3), nullptr);
}

TEST_F(GuildRoster, ListsStopGrowingAtTheirBound) {
    for (uint32_t i = 0; i < GUILD_LIST_MAX + 2; ++i) {
        // Each name has to be new, since a repeated one would replace its member and the roster
        // would not fill. The three letters count in base 26 with the lowest digit first: 0 gives
        // mAAA, 27 gives mBBA.
        const std::u16string n = u"m" + std::u16string(1, (char16_t)(u'A' + i % 26)) +
                                 std::u16string(1, (char16_t)(u'A' + i / 26 % 26)) +
                                 std::u16string(1, (char16_t)(u'A' + i / 676));
        Member(n, 1);
        // The same key and kind each time: invitations are not merged, so every one takes a slot
        // until the bound is reached.
        Invitation(1, GUILD_INVITE_KIND_GUEST);
        Deliver(GuildRec(286).U(i).Str(u"e", 64));
    }
    const GuildCliContext* context = GuildCliGetContext();
    EXPECT_EQ(context->roster.count, GUILD_LIST_MAX);
    EXPECT_EQ(GuildCliGetInvitationCount(GUILD_INVITE_KIND_GUEST), GUILD_LIST_MAX);
    EXPECT_EQ(context->history.size(), GUILD_LIST_MAX);
    EXPECT_EQ(LogCaptureAllContaining("members, dropped"), 2);
    EXPECT_EQ(LogCaptureAllContaining("invitations, dropped"), 2);
    EXPECT_EQ(LogCaptureAllContaining("events, dropped"), 2);
    // A member already held may still be replaced.
    ClearUi();
    // mAAA was the first name and holds slot 1. Its old record leaves before the new one comes in,
    // so a full roster still has room for it.
    Member(u"mAAA", 4);
    EXPECT_EQ(GuildCliGetMember(1)->rank, 4u);
}

}  // namespace
