/*
 * Checks the page that registers a guild, in both of its forms: name and tag fields for a player
 * without a guild, and a plain text for a member. The tests type into the fields, change the
 * fake's gold or guild, and broadcast so that the page updates. Requests are read from the fake's
 * call log, and the page's wish to close from the notices its parent records.
 */
#include "ui/game/vendor/vnguildregister.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/controls/ctltext.h"
#include "engine/text/textapi.h"
#include "ui/dialog/uierrordlg.h"
#include "ui/game/vendor/tests/vnfixture.h"
#include "ui/game/vendor/vngold.h"

namespace {

class VnGuildRegisterTest : public VnTest {
protected:
    FrameId m_page = 0;
    // The page gets code 9 under the parent, which is the first number in the recorded notices.
    void Open(uint32_t cost = 1000) {
        uintptr_t desc[4] = {CHAR_TRANSACTION_GUILD_REGISTER, 77, cost, 0};
        m_page = FrameCreate(m_parent, 0, 9, VnGuildRegisterProc, desc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
    // The field is one of the VN_NAME_ENTRY codes inside the entry frame. The change notification
    // is sent by hand after the text is set.
    void Type(int32_t field, const char16_t* text) {
        FrameId edit = FrameGetChild(Child(VN_REGISTER_ENTRY), field);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_TEXT, (uintptr_t)text, 0);
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    bool RegisterEnabled() const { return FrameIsEnabled(Child(VN_REGISTER_BTN_REGISTER)) != 0; }
};

}  // namespace

// A player in no guild: the button waits for a valid name and tag and the
// gold, sends the price with both, stays off while the request is out; a
// taken name shows its failure; success closes the frame.
TEST_F(VnGuildRegisterTest, RegistersANameAndTag) {
    m_fake.gold = 1000;
    Open(1000);
    struct Typed {
        const char16_t *name, *tag;
        bool valid;
    };
    // A one-letter tag is too short and two or five letters pass; a leading space or a digit in
    // the name, or a digit in the tag, is refused. The last row is valid and stays in the fields
    // for the rest of the test.
    const Typed typed[] = {
        {u"", u"", false},          {u"Lamplighters", u"", false},  {u"Lamplighters", u"L", false},
        {u"Lamplighters", u"LA", true}, {u" Lamplighters", u"LA", false}, {u"Lamp 7", u"LA", false},
        {u"Lamp Lighters", u"LA1", false}, {u"Lamp Lighters", u"LAMPS", true},
    };
    for (const Typed& t : typed) {
        Type(VN_NAME_ENTRY_NAME, t.name);
        Type(VN_NAME_ENTRY_TAG, t.tag);
        EXPECT_EQ(RegisterEnabled(), t.valid) << std::u16string_view(t.name).size() << " "
                                              << std::u16string_view(t.tag).size();
    }
    m_fake.gold = 999;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_FALSE(RegisterEnabled());
    // The notification is sent straight to the page although the button is disabled, so the click
    // handler has to check the gold of 999 against 1000 itself.
    FrameNotify(Child(VN_REGISTER_BTN_REGISTER), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(m_fake.calls.empty());
    m_fake.gold = 1000;
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    FrameNotify(Child(VN_REGISTER_BTN_REGISTER), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"register 1000 Lamp Lighters [LAMPS]"}));
    EXPECT_FALSE(RegisterEnabled());
    // Gold that changes while the request is out does not free the button.
    FrameBroadcastMsg(GM_MSG_GOLD_CHANGED, 0, 0);
    EXPECT_FALSE(RegisterEnabled());
    FrameNotify(Child(VN_REGISTER_BTN_REGISTER), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(m_fake.calls.size(), 1u);
    // Reason 14 is the one for a taken name, whose text has the name filled in.
    const uintptr_t taken[2] = {CHAR_TRANSACTION_GUILD_REGISTER, 14};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_FAILED, (uintptr_t)taken, 0);
    ASSERT_TRUE(Child(VN_REGISTER_ERROR));
    // The taken name is named in the failure.
    TArray<char16_t> failure;
    // The message text sits in a scrolling view inside the dialog: the error frame's child 0 holds
    // the view, and the view's page holds the text.
    CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(FrameGetChild(Child(VN_REGISTER_ERROR), 0), DLG_MSG_TEXT)),
                          &failure);
    ASSERT_TRUE(failure.Count());
    EXPECT_NE(std::u16string(failure.Ptr()).find(u"Lamp Lighters"), std::u16string::npos);
    EXPECT_TRUE(RegisterEnabled());
    FrameNotify(Child(VN_REGISTER_BTN_REGISTER), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // Cleared after the second request, so the comparison below covers only what the success
    // answer causes.
    s_vnNotices.clear();
    const uintptr_t done[1] = {CHAR_TRANSACTION_GUILD_REGISTER};
    FrameBroadcastMsg(VN_MSG_TRANSACTION_DONE, (uintptr_t)done, 0);
    // The page with code 9 sends notification 6 with the value 0, its request to be closed.
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"9 6 0"}));
}

// A guild member sees his guild's name; leaving the guild brings the
// registration form; a guild's data arriving closes the frame.
TEST_F(VnGuildRegisterTest, MemberFormFollowsTheGuild) {
    // The guild is set before Open because the page chooses its form while it is created.
    m_fake.guild = 3;
    Open();
    TArray<char16_t> coded;
    CtlTextGetCodedText(Child(VN_REGISTER_TEXT), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()),
              std::u16string(TextMakeCodedV(1032, TEXT_PARAM_STR1, u"Lamplighters", TEXT_PARAM_END)));
    EXPECT_FALSE(Child(VN_REGISTER_BTN_REGISTER));
    // Changed ahead of the broadcast, since the page asks for the guild when it handles the
    // message and then swaps one form for the other.
    m_fake.guild = 0;
    FrameBroadcastMsg(0x100000ca, 0, 0);
    EXPECT_TRUE(Child(VN_REGISTER_BTN_REGISTER));
    EXPECT_FALSE(Child(VN_REGISTER_TEXT));
    s_vnNotices.clear();
    FrameBroadcastMsg(0x100000c9, 0, 0);
    EXPECT_EQ(s_vnNotices, (std::vector<std::string>{"9 6 0"}));
}

using VnGuildRegisterDeathTest = VnGuildRegisterTest;

// The price and layout are valid, so the service number alone has to stop the page.
TEST_F(VnGuildRegisterDeathTest, PageOfAnotherService) {
    uintptr_t desc[4] = {CHAR_TRANSACTION_GUILD_TABARD, 77, 1000, 0};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, VnGuildRegisterProc, desc, nullptr), "CHAR_TRANSACTION_GUILD_REGISTER");
}
