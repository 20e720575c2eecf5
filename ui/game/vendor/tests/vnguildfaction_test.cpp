/*
 * Checks the page on which a guild member donates faction points to his guild. The rules for
 * status text, heading and donation are first tested as plain functions of a state, then through a
 * page that builds that state from the fake services. The page receives the player's name as
 * decoded text, compares it with what is typed, and sends a donation of 5000 points. Stat, guild
 * and transaction broadcasts make it look at its state again, so a test changes the fake first and
 * broadcasts afterwards.
 */
#include "ui/game/vendor/vnguildfaction.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frint.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/vngold.h"
#include "ui/game/vendor/vnframe.h"

namespace {

constexpr uint32_t NONE = VN_FACTION_NONE;

class VnGuildFactionTest : public VnTest {
protected:
    FrameId m_page = 0;
    // The fifth value names the faction the page is for, 0 or 1; the vendor descriptor's first
    // four are the service, 77 and two zeros.
    void Open(uint32_t faction) {
        uintptr_t desc[5] = {CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 77, 0, 0, faction};
        m_page = FrameCreate(m_parent, 0, 9, VnGuildAdjustFactionProc, desc, nullptr);
    }
    // The text module's answer to the page's request for the name.
    void NameDecoded(const char16_t* name) {
        // Tag 1 marks the text as the name. A test calls this after Open, because the page must
        // exist to receive it.
        FrameTextTagMsg msg = {1, name};
        FrameMsgDispatch(FrameFromId(m_page), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    // The edit field is a child of the confirmation frame, not of the page.
    FrameId Edit() const { return FrameGetChild(Child(VN_FACTION_CONFIRM), VN_CONFIRM_EDIT); }
    // Sets the text and then sends the change notification explicitly, so the page compares the
    // new text with the name.
    void Type(const char16_t* text) {
        FrameSendMsg(Edit(), CTL_EDIT_MSG_SET_TEXT, (uintptr_t)text, 0);
        FrameNotify(Edit(), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    bool Shown(int32_t code) const { return FrameIsShown(Child(code)) != 0; }
    // Needs the button both shown and enabled, since a hidden button could still count as enabled.
    bool DonateEnabled() const { return Shown(VN_FACTION_BTN_DONATE) && FrameIsEnabled(Child(VN_FACTION_BTN_DONATE)); }
    std::u16string Status() const {
        // Read in coded form, so the test compares string numbers and parameters without needing
        // the translated texts.
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(Child(VN_FACTION_STATUS), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
    // Puts the player in guild 3 and stores his points under the stat that the faction's record
    // names, which is 1 for faction 0 and 3 for faction 1. A page that is already open needs a
    // broadcast to notice.
    void Member(uint32_t faction, uint32_t points) {
        m_fake.guild = 3;
        m_fake.guildFaction = faction;
        m_fake.stats[VnGetFactionRecord(faction)->pointsStat] = points;
    }
};

}  // namespace

// The status text and what shows, by the player's leaning, guild, guild
// faction and points: the heading under the base condition, the
// confirmation and donate button from 5000 points on.
TEST_F(VnGuildFactionTest, StatusByState) {
    struct Case {
        const char* what;
        uint32_t faction;
        VnFactionState state;
        uint32_t text;
        bool heading, canDonate;
    };
    // The states list leaning, guild, guild faction and points. The first five rows have 9000
    // points, more than enough, to show that points do not help while leaning or guild rules the
    // donation out. The rest step over the limits at 2500 and 5000.
    const Case cases[] = {
        {"leans to the other", 0, {1, 3, 0, 9000}, 1013, false, false},
        {"leans to the other, no guild", 1, {0, 0, NONE, 9000}, 31191, false, false},
        {"no guild", 0, {NONE, 0, NONE, 9000}, 1017, false, false},
        {"guild of the other faction", 1, {NONE, 3, 0, 9000}, 31193, false, false},
        {"guild of no faction", 0, {0, 3, NONE, 9000}, 1015, false, false},
        {"2499 points", 0, {NONE, 3, 0, 2499}, 1014, true, false},
        {"2500 points", 0, {0, 3, 0, 2500}, 1016, true, false},
        {"4999 points", 1, {1, 3, 1, 4999}, 31194, true, false},
        {"5000 points", 1, {NONE, 3, 1, 5000}, 31190, true, true},
        {"5000 points leaning its way", 0, {0, 3, 0, 5000}, 1011, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VnFactionStatusText(c.faction, c.state), c.text) << c.what;
        EXPECT_EQ(VnFactionBase(c.faction, c.state), c.heading) << c.what;
        EXPECT_EQ(VnFactionCanDonate(c.faction, c.state), c.canDonate) << c.what;
    }
    // On the page: the status text carries the guild's points, the player's,
    // the donation, his name and the guild's.
    Member(1, 4999);
    // A value unlike the player's 4999 points, so that swapped parameters in the status text would
    // be noticed.
    m_fake.guildPoints = 123;
    Open(1);
    NameDecoded(u"Tamsin Reed");
    EXPECT_EQ(Status(), std::u16string(TextMakeCodedV(31194, TEXT_PARAM_NUM1, 123, TEXT_PARAM_NUM1 + 1, 4999,
                                                      TEXT_PARAM_NUM1 + 2, 5000, TEXT_PARAM_STR1, u"Tamsin Reed",
                                                      TEXT_PARAM_STR1 + 1, u"Lamplighters", TEXT_PARAM_END)));
    EXPECT_TRUE(Shown(VN_FACTION_HEADING));
    EXPECT_FALSE(Shown(VN_FACTION_CONFIRM));
    EXPECT_FALSE(Shown(VN_FACTION_BTN_DONATE));
    // 5000 points: the stat's broadcast brings the confirmation.
    m_fake.stats[3] = 5000;
    // The message carries the number of the changed stat, here 3, where faction 1 keeps its
    // points.
    FrameBroadcastMsg(VN_MSG_STAT_CHANGED, 3, 0);
    EXPECT_TRUE(Shown(VN_FACTION_CONFIRM));
    EXPECT_TRUE(Shown(VN_FACTION_BTN_DONATE));
    EXPECT_FALSE(DonateEnabled()) << "the name is not typed yet";
    // Leaving the guild hides it again.
    m_fake.guild = 0;
    FrameBroadcastMsg(VN_MSG_GUILD_CLEARED, 0, 0);
    EXPECT_FALSE(Shown(VN_FACTION_HEADING));
    EXPECT_FALSE(Shown(VN_FACTION_CONFIRM));
}

// The donation needs the name typed exactly (case counting, up to 20
// characters); enter donates; one request at a time; the answers free it.
TEST_F(VnGuildFactionTest, TypedNameDonates) {
    Member(0, 7000);
    m_fake.playerName = u"Tamsin Reed";
    Open(0);
    NameDecoded(u"Tamsin Reed");
    struct Typed {
        const char16_t* text;
        bool enabled;
    };
    // Wrong case, one character short, a trailing space and an empty text are all refused; only
    // the exact name enables the button.
    const Typed typed[] = {{u"tamsin reed", false}, {u"Tamsin Ree", false}, {u"Tamsin Reed ", false},
                           {u"", false},            {u"Tamsin Reed", true}};
    for (const Typed& t : typed) {
        Type(t.text);
        EXPECT_EQ(DonateEnabled(), t.enabled) << std::u16string_view(t.text).size();
    }
    FrameNotify(Edit(), CTL_EDIT_NOTIFY_ENTER, 0, 0);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"donate 0 5000"}));
    EXPECT_FALSE(DonateEnabled()) << "a donation is out";
    EXPECT_FALSE(FrameIsEnabled(Edit()));
    // A second enter while the request is out must not send another donation, so the log stays at
    // one entry.
    FrameNotify(Edit(), CTL_EDIT_NOTIFY_ENTER, 0, 0);
    EXPECT_EQ(m_fake.calls.size(), 1u);
    // The failure carries the service it answers and a reason number.
    const uintptr_t failed[2] = {CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 9};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_FAILED, (uintptr_t)failed, 0);
    EXPECT_TRUE(Child(VN_FACTION_ERROR));
    EXPECT_TRUE(DonateEnabled());
    // Points spent since the button showed: the click sends nothing.
    m_fake.stats[1] = 4999;
    // The stat fell to 4999 without a broadcast, so the click has to read the points again. It
    // sends nothing and hides the button as well.
    FrameNotify(Child(VN_FACTION_BTN_DONATE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(m_fake.calls.size(), 1u);
    EXPECT_FALSE(Shown(VN_FACTION_BTN_DONATE));
    // A long name: its first 20 characters confirm.
    FrameDestroy(m_page);
    Open(0);
    // The new page opened with 4999 points, so it takes this change and the broadcast to bring up
    // the confirmation.
    m_fake.stats[1] = 5000;
    FrameBroadcastMsg(VN_MSG_STAT_CHANGED, 1, 0);
    NameDecoded(u"Abcdefghijklmnopqrstuvwxyz");
    // The letters a to t, the first 20 of the 26 in the name.
    Type(u"Abcdefghijklmnopqrst");
    EXPECT_TRUE(DonateEnabled());
    FrameNotify(Child(VN_FACTION_BTN_DONATE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(m_fake.calls.back(), "donate 0 5000");
    const uintptr_t done[1] = {CHAR_TRANSACTION_GUILD_ADJUST_FACTION};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_DONE, (uintptr_t)done, 0);
    EXPECT_EQ(m_fake.calls.back(), "sound 144759");
    EXPECT_TRUE(DonateEnabled());
}

// A player whose record is not there has no name to confirm with: no
// donation, and nothing stops.
TEST_F(VnGuildFactionTest, NoPlayerNameNoDonation) {
    Member(0, 9000);
    m_fake.hasName = false;
    Open(0);
    // An empty text would equal an empty name, so a missing name must not be treated as one.
    Type(u"");
    EXPECT_FALSE(DonateEnabled());
}

// The vendor frame makes no page for a donation naming neither faction.
TEST_F(VnGuildFactionTest, FrameDropsUnknownFactions) {
    FrameId frame = FrameCreate(m_parent, 0, 8, VnFrameProc, nullptr, nullptr);
    FrameId pages = FrameGetChild(frame, VN_CTL_PAGE);
    // The valid faction comes last. If one of the three before it had made a page, there would be
    // a second page at index 1.
    for (uintptr_t faction : {(uintptr_t)2, (uintptr_t)4, (uintptr_t)0xFFFFFFFF, (uintptr_t)1}) {
        uintptr_t desc[5] = {CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 77, 0, 0, faction};
        FrameSendMsg(frame, VN_MSG_ADD_SERVICE, (uintptr_t)desc, 0);
    }
    EXPECT_TRUE(CtlPageGetPageFrame(pages, 0));
    EXPECT_FALSE(CtlPageGetPageFrame(pages, 1)) << "only faction 1 made a page";
}

using VnGuildFactionDeathTest = VnGuildFactionTest;

// Each descriptor is wrong in one value only: the first has a valid faction with another service,
// the second the right service with faction 2.
TEST_F(VnGuildFactionDeathTest, PageOfAnotherServiceOrFaction) {
    uintptr_t other[5] = {CHAR_TRANSACTION_GUILD_ADD_SERVICE, 77, 0, 0, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnGuildAdjustFactionProc, other, nullptr),
                 "CHAR_TRANSACTION_GUILD_ADJUST_FACTION");
    uintptr_t bad[5] = {CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 77, 0, 0, 2};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnGuildAdjustFactionProc, bad, nullptr), "faction");
}
