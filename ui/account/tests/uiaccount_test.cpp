// The login road: the login dialog's fields and button, the portal login it
// starts, the login status events it takes, and the login frame's steps to
// character select (licence, matrix card), with the network layer recorded.
#include <gtest/gtest.h>

#include "ui/controls/uictlsmall.h"

#include <array>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/event/evtos.h"
#include "engine/frame/frmouse.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/tests/frametest.h"
#include "engine/text/textapi.h"
#include "ui/account/uiaccount.h"
#include "ui/account/uiactint.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uierrordlg.h"
#include "tests/support/testlog.h"
#include "ui/game/uigameframe.h"
#include "ui/tests/uicardtest.h"

namespace {

// Drives the login frame and its dialogs as a player and the portal would, and checks what they
// show, call and report. The service table s_services writes the calls it receives into the log of
// s_calls and answers queries from that record's fields, while posted events play the portal's
// answers. Notices the login frame sends upwards are kept in s_parent, and the record of a
// completed login is copied to s_done. Both are shared by the whole file: SetUp resets s_calls and
// s_parent, and a test that logs in several times must clear them itself between rounds. A few
// plain tests check the matrix, suffix and logo functions by table.
struct Calls {
    std::vector<std::string> log;
    std::u16string email, password;
    // Minus one means the territory is unknown, which skips the licence step, so a test that wants
    // the licence has to set this and eulaVersion.
    int32_t accountTerritory = -1;
    uint32_t eulaVersion = 0;
    uint32_t acceptedVersion = 0;
    // When false, the licence lookup returns string id 0, which is how a test gets an agreement
    // whose text cannot be read.
    bool eulaFile = true;
    uint32_t remember = 0;
    // Indexed by the string preference id; ids from 3 up read as empty and are not stored.
    std::u16string strings[3];
    std::vector<std::u16string> accounts;  // the portal's game accounts
    std::u16string local;                  // the local player's account
    std::u16string current = u"old@mail";  // the account's address
    uint32_t language = 0;
    int32_t auth = -1, installed = 0;
    uint32_t hideUi = 0;
    // Decodes held back: answered by the test.
    bool holdText = false;
    // Each entry is a callback with its parameter. The pair identifies one wait, and cancelling
    // must match both halves.
    std::vector<std::pair<void (*)(void*, const char16_t*), void*>> pending;
    std::u16string decodedCoded;
    std::u16string character;  // the local player's
} s_calls;

// Cuts each unit down to one char, so it suits ASCII text only. A null pointer gives an empty
// string.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (uint32_t i = 0; text && text[i]; ++i)
        out += (char)text[i];
    return out;
}

struct ParentNotice {
    uint32_t id;
    uintptr_t param;
};
std::vector<ParentNotice> s_parent;
UiLoginComplete s_done;

// Keeps notices from FRAME_NOTIFY_EX up and ends their handling here; lower ones and other
// messages go on to FrameDefProc.
int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId >= FRAME_NOTIFY_EX) {
            s_parent.push_back({rec->notifyId, rec->notifyParam});
            // The parameter points at the sender's record, so it is copied while the notice is
            // being handled and stays readable after the login frame is gone.
            if (rec->notifyId == ACT_LOGIN_NOTIFY_DONE)
                s_done = *(const UiLoginComplete*)rec->notifyParam;
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}

// Accepts addresses of the "x@y" form, showing characters past 'z' as '#'.
bool Filter(const char16_t* email, char16_t* shown, uint32_t units) {
    // One '@' or backslash anywhere is enough, and one character past 'z' refuses the whole
    // address. For "démo@x" the shown text becomes "d#mo@x" and the result is false. The loop
    // stops at units - 1 to leave room for the terminator.
    bool ok = false, bad = false;
    uint32_t i = 0;
    for (; email[i] && i + 1 < units; ++i) {
        ok |= email[i] == u'@' || email[i] == u'\\';
        bad |= email[i] > u'z';
        shown[i] = email[i] > u'z' ? u'#' : email[i];
    }
    shown[i] = 0;
    return ok && !bad;
}

// The entries are matched to the fields of UiAccountServices by position, so a new service must be
// inserted at the same place here. The lambdas capture nothing, as conversion to plain function
// pointers requires; that is why their state lives in s_calls.
const UiAccountServices s_services = {
    [](const char16_t* email, const char16_t* password, const char16_t*) {
        s_calls.log.push_back("login");
        s_calls.email = email;
        s_calls.password = password;
    },
    [] { s_calls.log.push_back("logout"); },
    [] { s_calls.log.push_back("cancel"); },
    [] { return s_calls.auth; },
    [] { return s_calls.accountTerritory; },
    [](uint8_t version) { s_calls.log.push_back("eula " + std::to_string(version)); },
    [](const char16_t*) { s_calls.log.push_back("matrix"); },
    [] { s_calls.log.push_back("friends"); },
    [] { s_calls.log.push_back("masks"); },
    Filter,
    [] { return -1; },
    [](uint32_t) { return s_calls.eulaVersion; },
    [](const char*) -> const char16_t* { return nullptr; },
    [](uint32_t territory) { return s_calls.eulaFile ? 900 + territory : 0u; },
    [](char16_t c) { return (c >= u'a' && c <= u'z') || c == u'@' || c == u'.'; },
    [] { s_calls.log.push_back("resend"); },
    [] { s_calls.log.push_back("cancel resend"); },
    [](uint32_t pref) {
        return pref == ACT_PREF_FLAG_EMAIL_ADDRESS ? s_calls.remember
                                                   : pref == ACT_PREF_FLAG_AUTO_HIDE_UI ? s_calls.hideUi : 0u;
    },
    [](uint32_t pref, uint32_t value) {
        if (pref == ACT_PREF_FLAG_EMAIL_ADDRESS)
            s_calls.remember = value;
        if (pref == ACT_PREF_FLAG_AUTO_HIDE_UI)
            s_calls.hideUi = value;
    },
    [](uint32_t pref) { return pref < 3 ? s_calls.strings[pref].c_str() : u""; },
    [](uint32_t pref, const char16_t* text) {
        if (pref < 3)
            s_calls.strings[pref] = text;
    },
    [](uint32_t i, char16_t* name, uint32_t units) {
        if (i >= s_calls.accounts.size())
            return false;
        // Cut to units - 1 characters, then copied with one more for the terminator: with units 4,
        // "amber" arrives as "amb". The other name services below copy the same way.
        std::u16string n = s_calls.accounts[i].substr(0, units - 1);
        std::copy(n.c_str(), n.c_str() + n.size() + 1, name);
        return true;
    },
    [](const char16_t* name) { s_calls.log.push_back("choose " + Narrow(name)); },
    [](char16_t* name, uint32_t units) {
        std::u16string n = s_calls.local.substr(0, units - 1);
        std::copy(n.c_str(), n.c_str() + n.size() + 1, name);
        // False tells that there is no local player; the buffer has still been given an empty
        // string by then.
        return !s_calls.local.empty();
    },
    [](uint32_t id) { s_calls.log.push_back("url " + std::to_string(id)); },
    [](const char16_t* code, bool remember) {
        s_calls.log.push_back("code " + Narrow(code) + (remember ? " kept" : ""));
    },
    [](char16_t* email, uint32_t units) {
        std::u16string n = s_calls.current.substr(0, units - 1);
        std::copy(n.c_str(), n.c_str() + n.size() + 1, email);
    },
    [](const char16_t* email, const char16_t* password) {
        s_calls.log.push_back("change " + Narrow(email) + " " + Narrow(password));
    },
    [] { s_calls.log.push_back("cancel change"); },
    // A new address: the "x@y" form without the backslash stand-in.
    [](const char16_t* email, char16_t* shown, uint32_t units) {
        // Filter alone would take "bad\mail", because a backslash counts for it as well. The extra
        // '@' test refuses that, and Filter runs first so the shown text is filled in either way.
        bool at = false;
        for (uint32_t i = 0; email[i]; ++i)
            at |= email[i] == u'@';
        return Filter(email, shown, units) && at;
    },
    [] { return s_calls.language; },
    [] { return s_calls.installed; },
    [] { return 0u; },
    nullptr,
    // Strings decode at once unless the test holds them back.
    [](const char16_t* coded, void (*done)(void*, const char16_t*), void* param) {
        s_calls.log.push_back("decode");
        s_calls.decodedCoded = coded;
        // Without holdText the callback runs before this service returns, so the caller gets its
        // text in the middle of its own request. With it, the test decides when, or whether, the
        // answer comes.
        if (s_calls.holdText)
            s_calls.pending.push_back({done, param});
        else
            done(param, u"The terms of Tarnhollow");
    },
    [](void (*done)(void*, const char16_t*), void* param) {
        s_calls.log.push_back("cancel decode");
        // Drops the waits that match both callback and parameter and leaves others alone. The
        // iterator returned by erase continues the walk, since the erased one is no longer valid.
        for (auto it = s_calls.pending.begin(); it != s_calls.pending.end();)
            it = it->first == done && it->second == param ? s_calls.pending.erase(it) : it + 1;
    },
    [](char16_t* name, uint32_t units) {
        std::u16string n = s_calls.character.substr(0, units - 1);
        std::copy(n.c_str(), n.c_str() + n.size() + 1, name);
        return !s_calls.character.empty();
    },
    [](uint32_t fadeMs) { s_calls.log.push_back("stop sounds " + std::to_string(fadeMs)); },
    [] { s_calls.log.push_back("diagnostics"); },
};

class UiAccountTest : public FrameTest {
protected:
    UiCardTestContext context;
    FrameId parent = 0, login = 0;
    void SetUp() override {
        FrameTest::SetUp();
        // A fresh record for each test: fields a test changed, such as remember or accounts, would
        // otherwise leak into the next one.
        s_calls = Calls();
        s_parent.clear();
        // Installed before the login frame exists, because the frame consults the services while
        // it is being created. Tests that change the language or territory recreate the frame for
        // the same reason.
        UiAccountSetServices(&s_services);
        parent = FrameCreate(FrameGetId(root), 0, 1, ParentProc, nullptr, nullptr);
        login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
        ASSERT_TRUE(login);
    }
    void TearDown() override {
        // The frames go while the services are still installed, since closing a dialog can call
        // them: an open licence dialog cancels its decode.
        FrameDestroy(parent);
        UiAccountSetServices(nullptr);
        TextBuffersRelease();
        FrameTest::TearDown();
    }
    // Dialogs are children of the login frame at a base code plus their number. The result is 0
    // while the dialog is not open, and the tests use it as a yes or no.
    FrameId Dialog(uint32_t d) { return FrameGetChild(login, ACT_LOGIN_DIALOG_BASE + (int32_t)d); }
    FrameId LoginDialog() { return Dialog(DLG_LOGIN); }
    FrameId Control() { return FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_CONTROL); }
    FrameId Button() { return FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_BTN_LOGIN); }
    void Type(const char16_t* email, const char16_t* password) {
        // As typed: each field tells of its change.
        for (auto [code, text] : {std::pair{ACT_CTL_LOGIN_ACCOUNT, email}, std::pair{ACT_CTL_LOGIN_PASSWORD, password}}) {
            FrameId edit = FrameGetChild(Control(), code);
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        }
    }
    void ClickLogin() {
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // without the click.
        ASSERT_TRUE(FrameIsEnabled(Button()));
        FrameNotify(Button(), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    }
    // Message and data need to live just for the broadcast. The tests look at the outcome right
    // after it.
    void Post(uint32_t code, const void* data, uint32_t bytes) {
        FramePostedMsg msg = {code, 0, bytes, data};
        FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&msg, 0);
    }
    // Builds a full login status. The result, accepted licence version, matrix flag and asked
    // cells vary; the account name, territory 2 and key do not. A login typed with another address
    // therefore gets a status that names a different account.
    void PostStatus(uint32_t result, uint32_t accepted = 0, uint32_t matrix = 0,
                    std::array<uint32_t, 3> asked = {}) {
        uint8_t status[ACT_STATUS_BYTES] = {};
        for (uint32_t k = 0; k < 3; ++k)
            ByteStoreU32(status + ACT_STATUS_MATRIX + 4 * k, asked[k]);
        ByteStoreU32(status, result);
        const char16_t email[] = u"demo@tarnhollow.test";
        // The terminator is not written: the zeroed buffer already supplies it.
        for (uint32_t i = 0; email[i]; ++i)
            ByteStoreU16(status + ACT_STATUS_EMAIL + 2 * i, email[i]);
        ByteStoreU32(status + ACT_STATUS_EULA_VERSION, accepted);
        ByteStoreU32(status + ACT_STATUS_MATRIX_FLAG, matrix);
        ByteStoreU32(status + ACT_STATUS_TERRITORY, 2);
        // The first and last of the key's 16 bytes are marked, so a copy that is too short or
        // shifted shows up in s_done.
        status[ACT_STATUS_ACCOUNT_KEY] = 0xa5;
        status[ACT_STATUS_ACCOUNT_KEY + 15] = 0x5a;
        Post(ACT_EVENT_LOGIN, status, sizeof(status));
    }
    void LogIn() {
        Type(u"demo@tarnhollow.test", u"lantern");
        ClickLogin();
    }
    // Looks through the notices collected so far, which is why a test that logs in again must
    // clear s_parent to get a fresh answer.
    bool Done() const {
        for (const ParentNotice& n : s_parent)
            if (n.id == ACT_LOGIN_NOTIFY_DONE)
                return true;
        return false;
    }
};

// The button and the control's own completeness answer are asked separately and must agree for
// each pair of inputs.
TEST_F(UiAccountTest, LoginButtonFollowsCompleteInput) {
    const struct {
        const char16_t *email, *password;
        bool enabled;
    } cases[] = {
        {u"", u"", false},
        {u"", u"secret", false},
        {u"a@b", u"", false},
        {u"a@b", u"secret", true},
        {u"a\\b", u"", true},  // a backslash account needs no password
    };
    for (const auto& c : cases) {
        Type(c.email, c.password);
        EXPECT_EQ(FrameIsEnabled(Button()) != 0, c.enabled);
        // Starts at neither 0 nor 1, so a message nobody answers fails the check.
        uint32_t complete = 9;
        FrameSendMsg(Control(), ACT_CTL_MSG_IS_COMPLETE, 0, (uintptr_t)&complete);
        EXPECT_EQ(complete, c.enabled ? 1u : 0u);
    }
    // Clearing the password makes it incomplete again.
    Type(u"a@b", u"secret");
    // No change notice is sent by the test here, so the dialog has to update its button itself
    // when it clears the password.
    FrameSendMsg(LoginDialog(), ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(Button()));
}

std::vector<uint32_t> s_marks;
int32_t MarkRecorder(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The values are copied during the message, and it is then passed on so that the edit still
    // handles it.
    if (hdr->msgId == CTL_EDIT_MSG_SET_MARKS && first) {
        const auto* marks = reinterpret_cast<const CtlEditMarks*>(first);
        s_marks.assign(marks->values, marks->values + marks->count);
    }
    return FrameDefProc(hdr, first, second);
}

TEST_F(UiAccountTest, CharactersAnAddressCannotHoldAreMarked) {
    FrameId account = FrameGetChild(Control(), ACT_CTL_LOGIN_ACCOUNT);
    // Placed on the account field alone, so the password typed along with each case leaves no
    // marks in the record.
    FramePushClass(account, MarkRecorder, 0);
    const struct {
        const char16_t* typed;
        std::vector<uint32_t> marks;
    } cases[] = {
        {u"Ab@c.d", {0, 0, 0, 0, 0, 0}},  // capitals are tested small
        {u"a b#", {0, 1, 0, 1}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        // A value no case expects. The empty text must replace it with an empty list, which proves
        // that marks are sent for an empty field as well.
        s_marks = {9};
        Type(c.typed, u"x");
        EXPECT_EQ(s_marks, c.marks);
    }
}

TEST_F(UiAccountTest, LoginStartsThePortalLoginAndASuccessReachesThePregame) {
    LogIn();
    // The whole log is compared, so this fixes the order too: the friends call comes before the
    // login itself.
    EXPECT_EQ(s_calls.log, (std::vector<std::string>{"friends", "login"}));
    EXPECT_EQ(s_calls.email, u"demo@tarnhollow.test");
    EXPECT_EQ(s_calls.password, u"lantern");
    EXPECT_TRUE(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_NET_CANCEL));
    EXPECT_FALSE(FrameIsEnabled(LoginDialog()));
    // A short status is no status: the login still runs.
    uint8_t shortStatus[8] = {};
    // Eight bytes are fewer than ACT_STATUS_BYTES. The cancel box still being there shows that the
    // login was neither ended nor failed by it.
    Post(ACT_EVENT_LOGIN, shortStatus, sizeof(shortStatus));
    EXPECT_TRUE(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_NET_CANCEL));
    PostStatus(0);
    EXPECT_FALSE(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_NET_CANCEL));
    ASSERT_TRUE(Done());
    // The pregame's record of the login: key, account and territory.
    EXPECT_EQ(s_done.accountKey[0], 0xa5);
    EXPECT_EQ(s_done.accountKey[15], 0x5a);
    EXPECT_EQ(std::u16string(s_done.accountName), u"demo@tarnhollow.test");
    EXPECT_EQ(s_done.territory, 2);
    // A finished login leaves its frame disabled. Tests that go on after one destroy the frame and
    // create a new one.
    EXPECT_FALSE(FrameIsEnabled(login));
    EXPECT_EQ(s_calls.log.back(), "masks");
    // Without "remember" the address is not kept.
    EXPECT_EQ(s_calls.strings[ACT_PREF_STRING_EMAIL], u"");
}

// The login status names the game account (the portal's name for it, not
// an address): what is remembered is the address the player typed, which
// the next login can use.
TEST_F(UiAccountTest, TheRememberedAddressIsTheOneTyped) {
    s_calls.remember = 1;
    Type(u"wren@tarnhollow.test", u"lantern");
    ClickLogin();
    PostStatus(0);
    EXPECT_EQ(s_calls.strings[ACT_PREF_STRING_EMAIL], u"wren@tarnhollow.test");
}

TEST_F(UiAccountTest, RememberedAddressIsKeptAfterALogin) {
    s_calls.remember = 1;
    LogIn();
    PostStatus(0);
    EXPECT_EQ(s_calls.strings[ACT_PREF_STRING_EMAIL], u"demo@tarnhollow.test");
    // A new login dialog starts with it and the password field focused.
    FrameDestroy(login);
    login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    char16_t typed[ACT_ACCOUNT_UNITS] = {};
    CtlEditGetText(FrameGetChild(Control(), ACT_CTL_LOGIN_ACCOUNT), typed, ACT_ACCOUNT_UNITS);
    EXPECT_EQ(std::u16string(typed), u"demo@tarnhollow.test");
}

// Every address the filter takes comes back whole in the next login
// dialog, whatever marks it holds, and logs in again from there.
TEST_F(UiAccountTest, RememberedAddressesComeBackWhole) {
    s_calls.remember = 1;
    for (const char16_t* address : {u"a.b.c@d.e.test", u"first+tag@tarnhollow.test", u"x_y-z9@sub.domain.test",
                                    u"Mixed.Case@Tarnhollow.Test"}) {
        Type(address, u"lantern");
        ClickLogin();
        PostStatus(0);
        // Compared exactly, so the mixed-case address must keep its capitals on the way through
        // the preference.
        EXPECT_EQ(s_calls.strings[ACT_PREF_STRING_EMAIL], address);
        // The completed login has disabled this frame; the address can be used again only from a
        // new one.
        FrameDestroy(login);
        login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
        char16_t typed[ACT_ACCOUNT_UNITS] = {};
        CtlEditGetText(FrameGetChild(Control(), ACT_CTL_LOGIN_ACCOUNT), typed, ACT_ACCOUNT_UNITS);
        EXPECT_EQ(std::u16string(typed), address);
        // Only the password typed: the login goes out with the address kept.
        FrameId password = FrameGetChild(Control(), ACT_CTL_LOGIN_PASSWORD);
        CtlEditSetText(password, u"lantern");
        FrameNotify(password, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        // Cleared because the first login of this round has logged its own calls, and the
        // comparison below is with the whole log.
        s_calls.log.clear();
        ClickLogin();
        EXPECT_FALSE(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_ERROR)) << Narrow(address);
        EXPECT_EQ(s_calls.log, (std::vector<std::string>{"friends", "login"})) << Narrow(address);
        EXPECT_EQ(s_calls.email, address);
        PostStatus(1);  // cancelled: the dialog is ready for the next address
    }
}

// One dialog is used for the whole table. Each round must therefore leave it enabled with an empty
// password, or the next LogIn could not run.
TEST_F(UiAccountTest, FailedLoginsShowTheirErrorAndEnableTheDialogWhenClosed) {
    const struct {
        uint32_t result;
        bool error;
        const char* call;  // the call made beside the login, or null
    } cases[] = {
        {1, false, nullptr},   // cancelled: nothing to show
        {8, true, "logout"},   // logged out first
        {227, true, nullptr},
        {3039, true, nullptr},  // shown as 247, through the regular error child
    };
    for (const auto& c : cases) {
        s_calls.log.clear();
        LogIn();
        PostStatus(c.result);
        EXPECT_FALSE(Done());
        FrameId error = FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_ERROR);
        EXPECT_EQ(error != 0, c.error) << c.result;
        // Result 3039 has a child code of its own, yet here its error must appear under the
        // regular code like the others.
        EXPECT_FALSE(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_ERROR_3039)) << c.result;
        if (c.call) {
            // Checked before the error is closed: for result 8 the logout happens on the answer,
            // not when the player dismisses the message.
            EXPECT_EQ(s_calls.log.back(), c.call);
        }
        if (error) {
            EXPECT_FALSE(FrameIsEnabled(LoginDialog()));
            FrameNotify(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
            EXPECT_FALSE(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_ERROR));
        }
        EXPECT_TRUE(FrameIsEnabled(LoginDialog())) << c.result;
        // The password is cleared; the address stays.
        EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(Control(), ACT_CTL_LOGIN_PASSWORD)), 0u);
        EXPECT_GT(CtlEditGetTextLength(FrameGetChild(Control(), ACT_CTL_LOGIN_ACCOUNT)), 0u);
    }
}

TEST_F(UiAccountTest, AnAddressTheFilterRefusesNeverReachesTheNetwork) {
    // Has to exist before the click, since the refusal is logged while the click is handled.
    LogCapture log;
    Type(u"d\u00e9mo@x", u"pw");
    // ClickLogin asserts that the button is enabled, so a refused address still counts as complete
    // input; the filter acts on the click.
    ClickLogin();
    // The log is quite empty: even the friends call that opens a normal login must not have been
    // made.
    EXPECT_TRUE(s_calls.log.empty());
    // The log names the refused address as the dialog shows it.
    EXPECT_TRUE(LogCapture::Has("1:Login: the e-mail address d#mo@x is refused (\"#\" marks what it may not hold)"));
    FrameId error = FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_ERROR);
    ASSERT_TRUE(error);
    FrameNotify(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(LoginDialog()));
}

// The licence shows when the territory has a version and the low byte of the accepted one differs.
// For territory 2, 0x100 | 23 has the low byte 23 and passes silently, while 0x200 | 22 gives 22
// and asks.
TEST_F(UiAccountTest, LicenceStepByTerritoryAndAcceptedVersion) {
    const struct {
        int32_t territory;
        uint32_t version, accepted;
        bool licence;
    } cases[] = {
        {-1, 17, 0, false},  // territory unknown
        {0, 0, 0, false},    // no agreement in the territory
        {0, 17, 17, false},  // already accepted
        {2, 23, 0x100 | 23, false},  // only the low byte counts
        {2, 23, 0x200 | 22, true},
        {0, 17, 3, true},
        {7, 17, 0, false},   // no row: logged, skipped
        {-5, 17, 0, false},
    };
    for (const auto& c : cases) {
        s_calls.accountTerritory = c.territory;
        s_calls.eulaVersion = c.version;
        s_parent.clear();
        FrameEnable(login, 1);
        LogIn();
        PostStatus(0, c.accepted);
        EXPECT_EQ(Dialog(DLG_EULA) != 0, c.licence) << c.territory << " " << c.version;
        // Either the licence is shown or the login completes at once, never both.
        EXPECT_EQ(Done(), !c.licence);
        if (c.licence) {
            EXPECT_FALSE(FrameIsShown(LoginDialog()));
            FrameNotify(FrameGetChild(Dialog(DLG_EULA), ACT_EULA_ACCEPT), CTL_BTN_NOTIFY_CLICKED, 0, 0);
            // The version reported on acceptance is the low byte, the same part that is compared
            // at the next login.
            EXPECT_EQ(s_calls.log.back(), "eula " + std::to_string(c.version & 0xff));
            EXPECT_FALSE(Dialog(DLG_EULA));
            EXPECT_TRUE(Done());
        }
        // Each case ends with a completed login and a disabled frame, so the next one starts on a
        // new frame.
        FrameDestroy(login);
        login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    }
}

TEST_F(UiAccountTest, TheLicenceMayBeAcceptedOnceItsTextShows) {
    s_calls.accountTerritory = 2;
    s_calls.eulaVersion = 23;
    const struct {
        const char* what;
        const char16_t* text;  // null: the dialog closes first
        bool acceptable;
    } cases[] = {
        {"text arrives", u"The terms", true},
        {"empty text", u"", false},
        {"closed while waiting", nullptr, false},
    };
    for (const auto& c : cases) {
        s_calls.holdText = true;
        s_calls.pending.clear();
        s_parent.clear();
        LogIn();
        // Accepted version 22 against the current 23 brings the licence up.
        PostStatus(0, 22);
        FrameId dialog = Dialog(DLG_EULA);
        ASSERT_TRUE(dialog) << c.what;
        // The territory's own string, decoded in the text language.
        EXPECT_EQ(s_calls.decodedCoded, std::u16string(TextMakeCoded(902))) << c.what;
        FrameId accept = FrameGetChild(dialog, ACT_EULA_ACCEPT);
        EXPECT_FALSE(FrameIsEnabled(accept)) << c.what;
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, ACT_EULA_DECLINE))) << c.what;
        // Exactly one decode waits: none would leave Accept off for good, and two would answer the
        // dialog twice.
        ASSERT_EQ(s_calls.pending.size(), 1u) << c.what;
        if (!c.text) {
            FrameNotify(FrameGetChild(dialog, ACT_EULA_DECLINE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
            EXPECT_FALSE(Dialog(DLG_EULA)) << c.what;
            // The wait ends with the dialog: no answer reaches a dead one.
            EXPECT_TRUE(s_calls.pending.empty()) << c.what;
            EXPECT_EQ(s_calls.log.back(), "logout") << c.what;
            continue;
        }
        // The pair is copied out and the list emptied before the callback runs. A wait found there
        // later is then a new request and not this one.
        auto [done, param] = s_calls.pending[0];
        s_calls.pending.clear();
        done(param, c.text);
        EXPECT_EQ(FrameIsEnabled(accept) != 0, c.acceptable) << c.what;
        // Another language: the text is asked for again, and Accept waits
        // for it once more.
        FrameLanguageMsg language = {2, 0};
        FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&language, 0);
        // The language change must ask for the text again by itself and switch Accept off, even
        // when the first text had already enabled it.
        ASSERT_EQ(s_calls.pending.size(), 1u) << c.what;
        EXPECT_FALSE(FrameIsEnabled(accept)) << c.what;
        s_calls.pending[0].first(s_calls.pending[0].second, c.text);
        s_calls.pending.clear();
        EXPECT_EQ(FrameIsEnabled(accept) != 0, c.acceptable) << c.what;
        // Declining puts the login dialog back, which lets the next case log in on the same frame.
        FrameNotify(FrameGetChild(dialog, ACT_EULA_DECLINE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        EXPECT_FALSE(Dialog(DLG_EULA)) << c.what;
        EXPECT_FALSE(Done()) << c.what;
    }
}

TEST_F(UiAccountTest, DecliningTheLicenceLogsOutAndReturnsToLogin) {
    s_calls.accountTerritory = 0;
    s_calls.eulaVersion = 17;
    LogIn();
    PostStatus(0);
    ASSERT_TRUE(Dialog(DLG_EULA));
    FrameNotify(FrameGetChild(Dialog(DLG_EULA), ACT_EULA_DECLINE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(Dialog(DLG_EULA));
    EXPECT_EQ(s_calls.log.back(), "logout");
    // The portal accepted the login, yet the parent must hear nothing: the logout has taken that
    // success back.
    EXPECT_FALSE(Done());
    EXPECT_TRUE(FrameIsShown(LoginDialog()));
    EXPECT_TRUE(FrameIsEnabled(LoginDialog()));
    // The fields take input again: the player can log in once more.
    EXPECT_TRUE(FrameIsEnabled(Control()));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Control(), ACT_CTL_LOGIN_PASSWORD)));
}

TEST_F(UiAccountTest, ALicenceThatCannotBeReadCannotBeAccepted) {
    s_calls.accountTerritory = 0;
    s_calls.eulaVersion = 17;
    // String id 0 means there is no text to show. The dialog must open all the same, so that the
    // agreement is not skipped, with Decline as the way out.
    s_calls.eulaFile = false;
    LogIn();
    PostStatus(0);
    ASSERT_TRUE(Dialog(DLG_EULA));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Dialog(DLG_EULA), ACT_EULA_ACCEPT)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Dialog(DLG_EULA), ACT_EULA_DECLINE)));
}

TEST_F(UiAccountTest, TheMatrixCardIsAnsweredBeforeTheLoginCompletes) {
    LogIn();
    PostStatus(0, 0, 1);  // challenge cells 0, 0, 0
    EXPECT_FALSE(Done());
    FrameId matrix = Dialog(DLG_MATRIX_CARD);
    ASSERT_TRUE(matrix);
    EXPECT_FALSE(FrameIsShown(LoginDialog()));
    FrameId ok = FrameGetChild(matrix, ACT_MATRIX_OK);
    EXPECT_FALSE(FrameIsEnabled(ok));
    FrameId keypad = FrameGetChild(matrix, ACT_MATRIX_KEYPAD);
    // The keypad's children are addressed by digit. Each press adds one character to the edit, so
    // these three give a length of 3.
    for (int32_t key : {4, 0, 7})
        FrameNotify(FrameGetChild(keypad, key), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(matrix, ACT_MATRIX_EDIT)), 3u);
    EXPECT_TRUE(FrameIsEnabled(ok));
    // Clearing empties the answer and switches OK off again. The single 9 pressed next is enough
    // for an answer to be sent.
    FrameNotify(FrameGetChild(keypad, ACT_MATRIX_KEY_CLEAR), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(ok));
    FrameNotify(FrameGetChild(keypad, 9), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    FrameNotify(ok, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(s_calls.log.back(), "matrix");
    // Disabled while the portal checks the answer, so it cannot be sent a second time.
    EXPECT_FALSE(FrameIsEnabled(matrix));
    // A wrong answer: the dialog stays, enabled, behind the error; closing
    // the error logs out.
    const uint32_t wrong = 5;
    Post(ACT_EVENT_MATRIX_RESULT, &wrong, 4);
    EXPECT_TRUE(FrameIsEnabled(matrix));
    // The error is a child of the login frame and not of the card, so it can stand in front of the
    // card that stays open.
    FrameId error = FrameGetChild(login, ACT_LOGIN_MATRIX_ERROR);
    ASSERT_TRUE(error);
    FrameNotify(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_FALSE(Dialog(DLG_MATRIX_CARD));
    EXPECT_EQ(s_calls.log.back(), "logout");
    EXPECT_TRUE(FrameIsShown(LoginDialog()));
    // Again, answered right this time.
    LogIn();
    PostStatus(0, 0, 1);
    ASSERT_TRUE(Dialog(DLG_MATRIX_CARD));
    const uint32_t right = 0;
    Post(ACT_EVENT_MATRIX_RESULT, &right, 4);
    EXPECT_FALSE(Dialog(DLG_MATRIX_CARD));
    EXPECT_TRUE(Done());
}

// Results the server repeats after a failed answer: the failure shown
// stays the only one, and closing it logs out once, never after a login
// that a later result would have completed.
TEST_F(UiAccountTest, MatrixResultsAfterAFailureAreDropped) {
    const struct {
        const char* what;
        uint32_t second;
    } cases[] = {
        {"the failure again", 5},
        {"a success after it", 0},
    };
    for (const auto& c : cases) {
        LogIn();
        PostStatus(0, 0, 1);
        FrameId matrix = Dialog(DLG_MATRIX_CARD);
        ASSERT_TRUE(matrix) << c.what;
        FrameNotify(FrameGetChild(FrameGetChild(matrix, ACT_MATRIX_KEYPAD), 3), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        FrameNotify(FrameGetChild(matrix, ACT_MATRIX_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        const uint32_t wrong = 5;
        Post(ACT_EVENT_MATRIX_RESULT, &wrong, 4);
        FrameId error = FrameGetChild(login, ACT_LOGIN_MATRIX_ERROR);
        ASSERT_TRUE(error) << c.what;
        // Arrives while the error of the first result is still open. Neither another failure nor a
        // success may act on the card any more.
        Post(ACT_EVENT_MATRIX_RESULT, &c.second, 4);
        // Comparing ids and not just presence rules out that the card was closed and opened again.
        EXPECT_EQ(Dialog(DLG_MATRIX_CARD), matrix) << c.what;
        EXPECT_FALSE(Done()) << c.what;
        // Emptied so that the whole log can be compared: closing the error must cause one logout
        // and nothing else.
        s_calls.log.clear();
        FrameNotify(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
        EXPECT_FALSE(FrameGetChild(login, ACT_LOGIN_MATRIX_ERROR)) << c.what;
        EXPECT_EQ(s_calls.log, (std::vector<std::string>{"logout"})) << c.what;
        EXPECT_FALSE(Done()) << c.what;
        EXPECT_TRUE(FrameIsShown(LoginDialog())) << c.what;
    }
}

TEST_F(UiAccountTest, TheMatrixCardShowsTheAskedCellsOnItsGrid) {
    const auto text = [](FrameId cell) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(cell, &coded);
        // Drops one terminator if the array ends with it, so the text compares equal to a string
        // built without one.
        return std::u16string(coded.Ptr(), coded.Count() && !coded[coded.Count() - 1] ? coded.Count() - 1 : coded.Count());
    };
    // Builds the coded form of a one-character label the way the grid is expected to, since the
    // cells hold coded text and not the plain letter.
    const auto literal = [](char16_t c) {
        const char16_t label[2] = {c, 0};
        return std::u16string(TextMakeCodedV(8, TEXT_PARAM_STR1, label, TEXT_PARAM_END));
    };
    const struct {
        std::array<uint32_t, 3> asked;
        uint32_t cells[3];  // none asked: all 0
    } cases[] = {
        {{0, 40, 80}, {11, 55, 99}},
        {{80, 9, 8}, {99, 21, 19}},
        {{81, 0, 0}, {}},  // off the card: a bare card, nothing to answer
    };
    for (const auto& c : cases) {
        LogIn();
        PostStatus(0, 0, 1, c.asked);
        FrameId matrix = Dialog(DLG_MATRIX_CARD);
        ASSERT_TRUE(matrix);
        FrameId grid = FrameGetChild(matrix, ACT_MATRIX_GRID);
        ASSERT_TRUE(grid);
        for (uint32_t k = 0; k < ACT_MATRIX_GRID_CELLS; ++k) {
            FrameId cell = FrameGetChild(grid, (int32_t)k);
            ASSERT_TRUE(cell) << k;
            uint32_t type = ACT_MATRIX_CELL_PLAIN;
            char16_t label = u' ';
            // Cells 1 to 9 carry the letters A to I, and 10, 20 up to 90 the digits 1 to 9. Cell
            // 50 shows '5'; the corner cell 0 stays blank.
            if (k >= 1 && k <= 9) {
                type = ACT_MATRIX_CELL_LABEL;
                label = (char16_t)(u'A' + k - 1);
            } else if (k % 10 == 0 && k) {
                type = ACT_MATRIX_CELL_LABEL;
                label = (char16_t)(u'0' + k / 10);
            }
            for (uint32_t n = 0; n < 3; ++n) {
                // An asked cell shows its place in the question: for {80, 9, 8} cell 99 gets '1',
                // 21 gets '2' and 19 gets '3'. The test for k keeps the zeros of a bare card from
                // matching the corner.
                if (c.cells[n] == k && k) {
                    type = ACT_MATRIX_CELL_ASKED;
                    label = (char16_t)(u'1' + n);
                }
            }
            EXPECT_EQ(FrameGetUserData(cell), type) << k;
            EXPECT_EQ(text(cell), literal(label)) << k;
        }
        EXPECT_FALSE(FrameGetChild(grid, (int32_t)ACT_MATRIX_GRID_CELLS));
        // Cancelling returns to the login dialog, so the next case can log in on the same frame.
        FrameNotify(FrameGetChild(matrix, ACT_MATRIX_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        ASSERT_FALSE(Dialog(DLG_MATRIX_CARD));
    }
    EXPECT_EQ(ActMatrixCellColor(ACT_MATRIX_CELL_LABEL), 0x7F0000FFu);
    EXPECT_EQ(ActMatrixCellColor(ACT_MATRIX_CELL_ASKED), 0x7F00FF00u);
    EXPECT_EQ(ActMatrixCellColor(ACT_MATRIX_CELL_PLAIN), 0u);
}

TEST_F(UiAccountTest, AValidationErrorComesBeforeTheRestOfTheRoad) {
    const uint32_t returned = ACT_MAIL_VALIDATION_RETURNED;
    // Going on from it: the road goes on to its end.
    LogIn();
    // The mail status comes while the login still runs. It shows nothing yet; the later success is
    // what turns into the validation dialog.
    Post(ACT_EVENT_EMAIL_STATUS, &returned, 4);
    PostStatus(0);
    FrameId dialog = Dialog(DLG_VALIDATION_ERROR);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(Done());
    EXPECT_FALSE(FrameIsShown(LoginDialog()));
    FrameNotify(FrameGetChild(dialog, ACT_VALIDATION_CONTINUE), 7, 1, 0);
    EXPECT_FALSE(Dialog(DLG_VALIDATION_ERROR));
    EXPECT_TRUE(Done());

    // The mail sent again: a message names the address; closing it goes on.
    FrameDestroy(login);
    login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    s_parent.clear();
    LogIn();
    Post(ACT_EVENT_EMAIL_STATUS, &returned, 4);
    PostStatus(0);
    dialog = Dialog(DLG_VALIDATION_ERROR);
    ASSERT_TRUE(dialog);
    FrameNotify(FrameGetChild(dialog, ACT_VALIDATION_RESEND), 7, 1, 0);
    EXPECT_EQ(s_calls.log.back(), "resend");
    // The dialog is locked behind its cancel box until the answer about the new mail arrives.
    EXPECT_FALSE(FrameIsEnabled(dialog));
    EXPECT_TRUE(FrameGetChild(dialog, ACT_VALIDATION_NET_CANCEL));
    const uint32_t failed = 42;
    // A failed resend puts an error inside the dialog; closing it enables the dialog again, so the
    // player can retry, as the test does next.
    Post(ACT_EVENT_RESEND_VALIDATION, &failed, 4);
    FrameId error = FrameGetChild(dialog, ACT_VALIDATION_ERROR);
    ASSERT_TRUE(error);
    FrameNotify(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(dialog));
    FrameNotify(FrameGetChild(dialog, ACT_VALIDATION_RESEND), 7, 1, 0);
    const uint32_t sent = 0;
    Post(ACT_EVENT_RESEND_VALIDATION, &sent, 4);
    EXPECT_FALSE(Dialog(DLG_VALIDATION_ERROR));
    // On success the message belongs to the login frame, because the validation dialog that asked
    // for the mail is already gone. The login completes when this message is closed, not when the
    // mail is sent.
    FrameId message = FrameGetChild(login, ACT_LOGIN_MESSAGE);
    ASSERT_TRUE(message);
    EXPECT_FALSE(Done());
    FrameNotify(message, UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_TRUE(Done());

    // Cancelling logs out.
    FrameDestroy(login);
    login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    // The round before ended in a completed login, so its notice must go or Done would still find
    // it.
    s_parent.clear();
    LogIn();
    Post(ACT_EVENT_EMAIL_STATUS, &returned, 4);
    PostStatus(0);
    dialog = Dialog(DLG_VALIDATION_ERROR);
    ASSERT_TRUE(dialog);
    FrameNotify(FrameGetChild(dialog, ACT_VALIDATION_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(Dialog(DLG_VALIDATION_ERROR));
    EXPECT_EQ(s_calls.log.back(), "logout");
    EXPECT_FALSE(Done());
    EXPECT_TRUE(FrameIsShown(LoginDialog()));
}

TEST(UiAccountMatrix, AskedCellsAndRefusedNumbers) {
    const struct {
        uint32_t numbers[3];
        bool ok;
        uint32_t cells[3];
    } cases[] = {
        {{0, 8, 80}, true, {11, 19, 99}},
        {{9, 40, 72}, true, {21, 55, 91}},
        {{81, 0, 0}, false, {}},
        {{0, 0, 0xffffffff}, false, {}},
    };
    for (const auto& c : cases) {
        uint8_t challenge[12];
        for (uint32_t k = 0; k < 3; ++k)
            ByteStoreU32(challenge + 4 * k, c.numbers[k]);
        uint32_t cells[3] = {};
        ASSERT_EQ(ActMatrixAskedCells(challenge, cells), c.ok);
        if (c.ok) {
            // Copied into vectors because plain arrays would be compared by address. For refused
            // numbers the cells are left unchecked.
            EXPECT_EQ(std::vector<uint32_t>(cells, cells + 3), std::vector<uint32_t>(c.cells, c.cells + 3));
        }
    }
}

TEST(UiAccountMatrix, KeypadOrdersAreUniform) {
    // Each digit takes each place about as often as any other (a seeded run:
    // the counts of 20,000 orders stay within a few percent of 2,000).
    std::mt19937 random(191);
    uint32_t counts[10][10] = {};
    for (int n = 0; n < 20000; ++n) {
        uint32_t order[10];
        ActMatrixKeypadOrder(random, order);
        bool seen[10] = {};
        for (uint32_t digit = 0; digit < 10; ++digit) {
            // Asserted before the value is used as an index into seen and counts, which have ten
            // places each.
            ASSERT_LT(order[digit], 10u);
            // Ten values below 10 with none repeated form a permutation, so no digit is missing
            // from the keypad.
            ASSERT_FALSE(seen[order[digit]]);
            seen[order[digit]] = true;
            ++counts[digit][order[digit]];
        }
    }
    for (auto& row : counts)
        for (uint32_t count : row) {
            // Over 20,000 orders each digit is expected 2,000 times in each place. The bounds
            // allow 10 percent either way, and the fixed seed makes the counts the same on every
            // run.
            EXPECT_GT(count, 1800u);
            EXPECT_LT(count, 2200u);
        }
}

// The diagnostics' link stands under the login in the link colours; a
// click fades the sounds out before the diagnostics take over, and starts
// no login.
TEST_F(UiAccountTest, TheDiagnosticsLinkRunsTheNetworkDiagnostics) {
    const FrameId link = FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_BTN_NET_DIAG);
    ASSERT_NE(link, 0u);
    // The link must be found by its name as well as by its code, and both ways have to lead to the
    // same frame.
    EXPECT_EQ(FrameFindChildByName(FrameFromId(LoginDialog()), u"BtnNetDiag"), FrameFromId(link));
    s_calls.log.clear();
    FrameNotify(link, CTLTEXTBTN_NOTIFY_ACTIVATED, 0, 0);
    // The order matters here: the sounds are told to fade over 100 ms before the diagnostics
    // start. No login or friends call may be among them.
    EXPECT_EQ(s_calls.log, (std::vector<std::string>{"stop sounds 100", "diagnostics"}));
    // Hovering is no click.
    FrameNotify(link, CTLTEXTBTN_NOTIFY_HOVER, 1, 0);
    EXPECT_EQ(s_calls.log.size(), 2u);
}

TEST_F(UiAccountTest, CreateAccountPassesTheTerritory) {
    FrameNotify(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_BTN_CREATE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    ASSERT_EQ(s_parent.size(), 1u);
    EXPECT_EQ(s_parent[0].id, ACT_LOGIN_NOTIFY_CREATE);
    // Nothing has been reported by the server yet, so this is the territory the frame worked out
    // when it was created.
    EXPECT_EQ(*(const int32_t*)s_parent[0].param, 0);
    // The server's territory replaces the locale's.
    const uint32_t territory = 1;
    Post(ACT_EVENT_TERRITORY, &territory, 4);
    FrameNotify(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_BTN_CREATE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // The list was not cleared, so the second click's notice is at index 1.
    EXPECT_EQ(*(const int32_t*)s_parent[1].param, 1);
}

}  // namespace

namespace {

void Edit(FrameId edit, const char16_t* text) {
    CtlEditSetText(edit, text);
    FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
}

TEST_F(UiAccountTest, AnAddressRefusedByValidationIsChangedHere) {
    const uint32_t returned = ACT_MAIL_VALIDATION_RETURNED;
    LogIn();
    Post(ACT_EVENT_EMAIL_STATUS, &returned, 4);
    PostStatus(0);
    FrameId validation = Dialog(DLG_VALIDATION_ERROR);
    ASSERT_TRUE(validation);
    // The notice is sent as if from the validation dialog, which is then replaced by the one for
    // changing the address.
    FrameNotify(validation, ACT_VALIDATION_NOTIFY_CHANGE, 0, 0);
    EXPECT_FALSE(Dialog(DLG_VALIDATION_ERROR));
    FrameId change = Dialog(DLG_CHANGE_EMAIL);
    ASSERT_TRUE(change);
    EXPECT_FALSE(FrameIsShown(LoginDialog()));
    FrameId submit = FrameGetChild(change, ACT_EMAIL_SUBMIT);
    // Emptied before the table, so the single entry expected after it proves that none of the
    // refused cases reached the network.
    s_calls.log.clear();
    // Refused before anything is sent: a bad address, the current one, a
    // second entry that differs; all three fields are needed first.
    const struct {
        const char16_t *first, *second, *password;
        bool enabled, sent;
    } cases[] = {
        {u"", u"new@mail", u"pw", false, false},       {u"new@mail", u"new@mail", u"", false, false},
        {u"bad\\mail", u"bad\\mail", u"pw", true, false}, {u"old@mail", u"old@mail", u"pw", true, false},
        {u"new@mail", u"new@mai", u"pw", true, false},  {u"new@mail", u"new@mail", u"pw", true, true},
    };
    for (const auto& c : cases) {
        Edit(FrameGetChild(change, ACT_EMAIL_EDIT1), c.first);
        Edit(FrameGetChild(change, ACT_EMAIL_EDIT2), c.second);
        Edit(FrameGetChild(change, ACT_EMAIL_PASSWORD), c.password);
        ASSERT_EQ(FrameIsEnabled(submit) != 0, c.enabled) << Narrow(c.first);
        if (!c.enabled)
            continue;
        FrameNotify(submit, CTL_BTN_NOTIFY_CLICKED, 0, 0);
        FrameId error = FrameGetChild(change, ACT_EMAIL_ERROR);
        EXPECT_EQ(error == 0, c.sent) << Narrow(c.first);
        if (error) {
            // Closing the error clears the password for another try.
            FrameNotify(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
            EXPECT_FALSE(FrameGetChild(change, ACT_EMAIL_ERROR));
            // Submit goes off because the error cleared the password and all three fields are
            // needed; the next case types them anew.
            EXPECT_FALSE(FrameIsEnabled(submit));
        }
    }
    EXPECT_EQ(s_calls.log, (std::vector<std::string>{"change new@mail pw"}));
    EXPECT_FALSE(FrameIsEnabled(change));
    ASSERT_TRUE(FrameGetChild(change, ACT_EMAIL_NET_CANCEL));
    // Short answers are dropped; the change's own answer logs out and
    // names both addresses, and closing that message goes nowhere further.
    Post(ACT_EVENT_EMAIL_CHANGED, "\0\0", 2);
    EXPECT_TRUE(FrameGetChild(change, ACT_EMAIL_NET_CANCEL));
    // A 4-byte result followed by two addresses of ACT_ACCOUNT_UNITS two-byte units each, which
    // makes 4 + 4 * ACT_ACCOUNT_UNITS. The zero fill gives result 0 and leaves the second address
    // empty.
    std::vector<uint8_t> answer(4 + 4 * ACT_ACCOUNT_UNITS);
    const std::u16string address = u"new@mail";
    for (uint32_t i = 0; i < address.size(); ++i)
        ByteStoreU16(answer.data() + 4 + 2 * i, address[i]);
    Post(ACT_EVENT_EMAIL_CHANGED, answer.data(), (uint32_t)answer.size());
    EXPECT_FALSE(Dialog(DLG_CHANGE_EMAIL));
    EXPECT_EQ(s_calls.log.back(), "logout");
    EXPECT_TRUE(FrameIsShown(LoginDialog()));
    FrameId message = FrameGetChild(login, ACT_LOGIN_MESSAGE_CHANGED);
    ASSERT_TRUE(message);
    FrameNotify(message, UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_FALSE(FrameGetChild(login, ACT_LOGIN_MESSAGE_CHANGED));
    // Closing the message must not complete the login. The player is logged out and has to log in
    // with the new address.
    EXPECT_FALSE(Done());
    EXPECT_TRUE(FrameIsShown(LoginDialog()));
}

// The account rows of the choice, in the list's order, and which is shown
// as selected.
struct ChooseRows {
    std::vector<std::string> names;
    // Stays at -1 when no row is drawn as selected.
    int32_t selected = -1;
};

ChooseRows Rows(FrameId list) {
    ChooseRows rows;
    FrameId item = 0;
    int32_t code = 0;
    // Each step asks for the item after the last code; the walk ends when the list hands back no
    // item.
    for (CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &item, &code); item;
         CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, code, &item, &code)) {
        std::u16string name;
        // The row writes its name into the string object whose address is passed here.
        FrameSendMsg(item, ACT_CHOOSE_ITEM_MSG_NAME, (uintptr_t)&name, 0);
        uintptr_t color = 0;
        FrameSendMsg(FrameGetChild(item, ACT_CHOOSE_ITEM_TEXT), CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&color);
        // Selection is read from the text colour, so what is checked is what the player sees and
        // not a stored index. Any colour other than these two fails.
        if (color == 0xFFFFEAB8) {
            EXPECT_EQ(rows.selected, -1) << "two rows shown as selected";
            rows.selected = (int32_t)rows.names.size();
        } else {
            EXPECT_EQ(color, 0xFFF0F0F0u);
        }
        rows.names.push_back(Narrow(name.c_str()));
    }
    return rows;
}

void ClickRow(FrameId list, uint32_t row, bool doubleClick) {
    FrameId item = 0;
    int32_t code = 0;
    CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &item, &code);
    for (uint32_t i = 0; i < row && item; ++i)
        CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, code, &item, &code);
    // Reached with no item when the list has fewer rows than asked for; the helper then stops
    // before it sends any mouse message.
    ASSERT_TRUE(item) << row;
    // As the input layer reports them: only the second press of a double
    // click carries the flag, never a release. The row may be gone after
    // any of them.
    const FrameId id = item;
    FrameMouseMsg down = {0, 0, 4, 4, 1, 1, 0}, up = {0, 0, 4, 4, 1, 0, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&down, 0);
    if (FrameIsValid(id))
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_UP, (uintptr_t)&up, 0);
    // A double click is a full single click followed by a second press and release, so the row has
    // been selected before the flagged press chooses it.
    if (doubleClick) {
        down.doubleClick = 1;
        if (FrameIsValid(id))
            FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&down, 0);
        if (FrameIsValid(id))
            FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_UP, (uintptr_t)&up, 0);
    }
}

// Rows come sorted with the first selected; a click selects, a double click
// chooses its row once, and only a row OK would take.
TEST_F(UiAccountTest, AGameAccountIsChosenOnce) {
    struct Case {
        const char* name;
        std::vector<std::u16string> accounts;
        std::u16string local;
        std::vector<std::pair<uint32_t, bool>> clicks;  // row, double
        bool okAtEnd;
        std::vector<std::string> log;
    } cases[] = {
        {"click then OK", {u"zed", u"amy", u"bob"}, u"amy", {{1, false}}, true, {}},
        {"double click chooses", {u"zed", u"amy", u"bob"}, u"", {{2, true}}, false, {"choose zed"}},
        {"double click on the account in play", {u"zed", u"amy"}, u"amy", {{0, true}}, false, {}},
        {"double click twice", {u"bob", u"amy"}, u"", {{1, true}, {0, true}}, false, {"choose bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_calls.accounts = c.accounts;
        s_calls.local = c.local;
        s_calls.log.clear();
        FrameNotify(LoginDialog(), ACT_DLG_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
        FrameId dialog = Dialog(DLG_CHOOSE_ACCOUNT);
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(FrameIsShown(LoginDialog()));
        FrameId list = FrameGetChild(dialog, ACT_CHOOSE_LIST);
        FrameId ok = FrameGetChild(dialog, ACT_CHOOSE_OK);
        ChooseRows rows = Rows(list);
        std::vector<std::string> sorted;
        for (const std::u16string& a : c.accounts)
            sorted.push_back(Narrow(a.c_str()));
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(rows.names, sorted);
        EXPECT_EQ(rows.selected, 0);
        // The first row starts selected, so OK is available from the beginning unless that row is
        // the local player's account.
        EXPECT_EQ(FrameIsEnabled(ok) != 0, Narrow(c.local.c_str()) != sorted[0]);
        for (auto [row, twice] : c.clicks) {
            // The list goes with the dialog once an account is chosen, so its id must not be used
            // for the remaining clicks.
            if (!Dialog(DLG_CHOOSE_ACCOUNT))
                break;
            ClickRow(list, row, twice);
            if (Dialog(DLG_CHOOSE_ACCOUNT)) {
                EXPECT_EQ(Rows(list).selected, (int32_t)row);
            }
        }
        EXPECT_EQ(s_calls.log, c.log);
        // An empty log means that no click has chosen anything, so the dialog must still be there
        // and is closed here by OK or Cancel.
        if (c.log.empty()) {
            ASSERT_TRUE(Dialog(DLG_CHOOSE_ACCOUNT));
            EXPECT_EQ(FrameIsEnabled(ok) != 0, c.okAtEnd);
            if (c.okAtEnd) {
                FrameNotify(ok, CTL_BTN_NOTIFY_CLICKED, 0, 0);
                EXPECT_EQ(s_calls.log, (std::vector<std::string>{"choose bob"}));
            } else {
                FrameNotify(FrameGetChild(dialog, ACT_CHOOSE_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
            }
        }
        EXPECT_FALSE(Dialog(DLG_CHOOSE_ACCOUNT));
        EXPECT_TRUE(FrameIsShown(LoginDialog()));
    }
}

TEST_F(UiAccountTest, TheAccountChoiceHoldsWhatItCanAndDropsStrayRows) {
    // None to choose from: OK stays off; cancel cancels the login.
    s_calls.accounts.clear();
    s_calls.log.clear();
    FrameNotify(LoginDialog(), ACT_DLG_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
    FrameId dialog = Dialog(DLG_CHOOSE_ACCOUNT);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(Rows(FrameGetChild(dialog, ACT_CHOOSE_LIST)).names.empty());
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_CHOOSE_OK)));
    FrameNotify(FrameGetChild(dialog, ACT_CHOOSE_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // Cancel is passed on to the portal, as its login would otherwise keep waiting for a choice.
    EXPECT_EQ(s_calls.log, (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(Dialog(DLG_CHOOSE_ACCOUNT));

    // More accounts than the list holds: the first 256 the server names are
    // listed, and the last of them can be chosen.
    s_calls.accounts.clear();
    for (uint32_t i = 0; i < 300; ++i) {
        char name[8];
        // Padded to three digits so that sorting by name keeps the order in which the names were
        // added: row 255 is then a255, and the last 44 of the 300 are left out.
        snprintf(name, sizeof name, "a%03u", i);
        s_calls.accounts.push_back(std::u16string(name, name + strlen(name)));
    }
    s_calls.log.clear();
    FrameNotify(LoginDialog(), ACT_DLG_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
    dialog = Dialog(DLG_CHOOSE_ACCOUNT);
    ASSERT_TRUE(dialog);
    FrameId list = FrameGetChild(dialog, ACT_CHOOSE_LIST);
    ChooseRows rows = Rows(list);
    ASSERT_EQ(rows.names.size(), 256u);
    EXPECT_EQ(rows.names.back(), "a255");

    // A row notice naming no account of the list (a stale or forged code)
    // is dropped: nothing chosen, the selection kept.
    for (int32_t stray : {-1, 256, 100000}) {
        // The notice is filled in by hand because no row of the list could send such a code.
        FrameNotifyRec item = {};
        item.frameId = 0;
        item.controlId = stray;
        item.notifyId = ACT_CHOOSE_ITEM_NOTIFY_DOUBLE_CLICK;
        FrameNotify(list, CTLFRAMELIST_NOTIFY_ITEM, 0, (uintptr_t)&item);
        EXPECT_EQ(Rows(list).selected, 0) << stray;
    }
    EXPECT_TRUE(s_calls.log.empty());
    // The last row must still work after the stray notices, and as the 256th it also checks the
    // upper end of the range.
    ClickRow(list, 255, true);
    EXPECT_EQ(s_calls.log, (std::vector<std::string>{"choose a255"}));
    EXPECT_FALSE(Dialog(DLG_CHOOSE_ACCOUNT));
}

// What each row's selection frame was last told: bit 0x1 hovered, 0x2
// selected (its own drawing of these is the shared controls' test).
std::map<FrameId, uint32_t> s_highlight;

int32_t HighlightProbeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && (hdr->msgId == GM_CTL_SELECTION_MSG_HOVER || hdr->msgId == GM_CTL_SELECTION_MSG_SELECT)) {
        const uint32_t bit = hdr->msgId == GM_CTL_SELECTION_MSG_HOVER ? 0x1 : 0x2;
        uint32_t& state = s_highlight[hdr->frameId];
        // Sets or clears one bit and keeps the other, so a hovered row that gets selected goes
        // from 1 to 3.
        state = first ? state | bit : state & ~bit;
    }
    return FrameDefProc(hdr, first, second);
}

// Each row is 32 high, its highlight behind it, and the highlight follows
// the row: selected with the selected row, hovered under the mouse.
TEST_F(UiAccountTest, TheAccountRowsPassTheirStateToTheirHighlight) {
    s_calls.accounts = {u"zed", u"amy", u"bob"};
    s_calls.local.clear();
    FrameNotify(LoginDialog(), ACT_DLG_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
    FrameId dialog = Dialog(DLG_CHOOSE_ACCOUNT);
    ASSERT_TRUE(dialog);
    FrameId list = FrameGetChild(dialog, ACT_CHOOSE_LIST);
    // The window rectangles read below are filled in by the layout, so it has to run first.
    FrameLayoutRun();
    std::vector<FrameId> highlights;
    FrameId item = 0;
    int32_t code = 0;
    for (CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &item, &code); item;
         CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, code, &item, &code)) {
        const FrameRect& w = FrameFromId(item)->rect.m_window;
        EXPECT_EQ(w.y1 - w.y0, 32.0f);
        FrameId highlight = FrameGetChild(item, ACT_CHOOSE_ITEM_SELECTION);
        ASSERT_TRUE(highlight);
        // The layer below its row's own drawing, so that the highlight does not cover the text.
        EXPECT_EQ(FrameGetLayer(FrameFromId(highlight)), -1);
        // The probe is added after the rows exist, so the selection made when the dialog opened is
        // not in the record.
        FramePushClass(highlight, HighlightProbeProc, 0);
        highlights.push_back(highlight);
    }
    ASSERT_EQ(highlights.size(), 3u);
    auto states = [&]() {
        std::vector<uint32_t> out;
        // Looking up a frame that was told nothing adds it with 0, which reads as neither hovered
        // nor selected.
        for (FrameId h : highlights)
            out.push_back(s_highlight[h]);
        return out;
    };
    s_highlight.clear();
    ClickRow(list, 1, false);
    // Row 0 held the selection before the click; its 0 shows that the click took it away.
    EXPECT_EQ(states(), (std::vector<uint32_t>{0, 2, 0}));
    // The hover is sent to the row, the parent of the highlight, so the row has to pass it on.
    FrameMsgDispatch(FrameFromId(FrameGetParent(highlights[2])), FRAME_MSG_HOVER, 1, 0);
    EXPECT_EQ(states(), (std::vector<uint32_t>{0, 2, 1}));
    ClickRow(list, 2, false);
    // The selection leaves row 1, while row 2 keeps its hover bit and gains the selected one: 1 |
    // 2 = 3.
    EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 3}));
    FrameMsgDispatch(FrameFromId(FrameGetParent(highlights[2])), FRAME_MSG_HOVER, 0, 0);
    EXPECT_EQ(states(), (std::vector<uint32_t>{0, 0, 2}));
    FrameNotify(FrameGetChild(dialog, ACT_CHOOSE_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
}

TEST_F(UiAccountTest, ThePortalsGameAccountsAreOfferedWhileALoginRuns) {
    s_calls.accounts = {u"wren", u"ash"};
    const uint32_t count = 2;
    // No login of this dialog runs: the event is not for it.
    Post(ACT_EVENT_CHOOSE_ACCOUNT, &count, 4);
    EXPECT_FALSE(Dialog(DLG_CHOOSE_ACCOUNT));
    LogIn();
    Post(ACT_EVENT_CHOOSE_ACCOUNT, &count, 4);
    FrameId dialog = Dialog(DLG_CHOOSE_ACCOUNT);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsShown(LoginDialog()));
    // Chosen: the login goes on with that account and ends as any login.
    s_calls.log.clear();
    // Nothing is clicked in the list, so OK takes the first row, which after sorting is ash and
    // not wren.
    FrameNotify(FrameGetChild(dialog, ACT_CHOOSE_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(s_calls.log, (std::vector<std::string>{"choose ash"}));
    EXPECT_FALSE(Dialog(DLG_CHOOSE_ACCOUNT));
    PostStatus(0, 0);
    EXPECT_TRUE(Done());
}

// The parent of a re-authentication dialog: its notices, no payloads.
int32_t AuthParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId >= FRAME_NOTIFY_EX) {
            // The parameter is stored as a number and not followed, because these notices carry no
            // login record as the login frame's does.
            s_parent.push_back({rec->notifyId, rec->notifyParam});
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}

TEST_F(UiAccountTest, ReauthenticationLogsTheSessionsAccountInAgain) {
    // The dialog gets a parent of its own, so its notices are handled by AuthParentProc and not by
    // the login frame's parent.
    FrameId host = FrameCreate(FrameGetId(root), 0, 3, AuthParentProc, nullptr, nullptr);
    ASSERT_TRUE(host);
    const auto open = [&] {
        FrameId dialog = FrameCreate(host, 0, 5, ActDlgAuthProc, nullptr, u"ActDlgAuth");
        EXPECT_TRUE(dialog);
        return dialog;
    };
    const auto typePassword = [](FrameId dialog, const char16_t* password) {
        FrameId edit = FrameGetChild(FrameGetChild(dialog, ACT_AUTH_CONTROL), ACT_CTL_LOGIN_PASSWORD);
        CtlEditSetText(edit, password);
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    };
    s_calls.current = u"wren@tarnhollow.test";
    // A remembered name that differs from the session's address. The field must show the
    // session's, so mixing up the two sources fails below.
    s_calls.strings[ACT_PREF_STRING_SECURITY_NAME] = u"Remembered";
    // The account is the session's and cannot be edited; the local
    // player's character, when there is one, is named.
    for (const char16_t* character : {u"Wren Holt", u""}) {
        s_calls.character = character;
        FrameId dialog = open();
        FrameId control = FrameGetChild(dialog, ACT_AUTH_CONTROL);
        ASSERT_TRUE(control);
        // Styles 0x5000 are always expected, and 0x2000 joins them when a character name exists:
        // 0x7000 for Wren Holt, 0x5000 for the empty name.
        EXPECT_EQ(FrameTestStyles(control, 0x7000), 0x5000u | (character[0] ? 0x2000u : 0u));
        FrameId account = FrameGetChild(control, ACT_CTL_LOGIN_ACCOUNT);
        EXPECT_FALSE(FrameIsEnabled(account));
        char16_t shown[ACT_ACCOUNT_UNITS] = {};
        CtlEditGetText(account, shown, ACT_ACCOUNT_UNITS);
        EXPECT_EQ(std::u16string(shown), u"wren@tarnhollow.test");
        EXPECT_FALSE(FrameGetChild(control, ACT_CTL_LOGIN_REMEMBER));
        FrameDestroy(dialog);
    }
    const struct {
        uint32_t result;
        int32_t error;  // the error child shown, -1 none
        bool enabled;   // the dialog right after the answer
        const char* call;  // the last call made, "" none after the login
        bool done;
    } cases[] = {
        {0, -1, false, "masks", true},
        {1, -1, true, "", false},
        {8, ACT_AUTH_ERROR, false, "logout", false},
        {11, ACT_AUTH_ERROR_RETRY, false, "", false},
        {3039, ACT_AUTH_ERROR_247, true, "", false},
        {42, ACT_AUTH_ERROR, false, "", false},
    };
    for (const auto& c : cases) {
        s_parent.clear();
        FrameId dialog = open();
        FrameId button = FrameGetChild(dialog, ACT_AUTH_LOGIN);
        EXPECT_FALSE(FrameIsEnabled(button)) << c.result;
        typePassword(dialog, u"lantern");
        ASSERT_TRUE(FrameIsEnabled(button)) << c.result;
        s_calls.log.clear();
        FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
        // The log holds the login alone; the friends call made by the normal login dialog must not
        // appear here.
        EXPECT_EQ(s_calls.log, (std::vector<std::string>{"login"})) << c.result;
        EXPECT_EQ(s_calls.email, u"wren@tarnhollow.test");
        EXPECT_EQ(s_calls.password, u"lantern");
        EXPECT_TRUE(FrameGetChild(dialog, ACT_AUTH_NET_CANCEL)) << c.result;
        EXPECT_FALSE(FrameIsEnabled(dialog)) << c.result;
        // Cleared so that the last entry after the answer can only come from the answer.
        s_calls.log.clear();
        PostStatus(c.result);
        EXPECT_FALSE(FrameGetChild(dialog, ACT_AUTH_NET_CANCEL)) << c.result;
        EXPECT_EQ(s_calls.log.empty() ? "" : s_calls.log.back(), std::string(c.call)) << c.result;
        // All three error children are looked up, so an error shown under the wrong code or shown
        // twice fails as well.
        for (int32_t code : {ACT_AUTH_ERROR_RETRY, ACT_AUTH_ERROR_247, ACT_AUTH_ERROR})
            EXPECT_EQ(FrameGetChild(dialog, code) != 0, code == c.error) << c.result << " " << code;
        // Most errors keep the dialog disabled until they are closed; with 3039 it is enabled at
        // once, while its error is still open.
        EXPECT_EQ(FrameIsEnabled(dialog) != 0, c.enabled) << c.result;
        bool done = false;
        for (const ParentNotice& n : s_parent)
            done |= n.id == ACT_AUTH_NOTIFY_DONE;
        EXPECT_EQ(done, c.done) << c.result;
        if (c.error >= 0) {
            FrameNotify(FrameGetChild(dialog, c.error), UI_ERROR_NOTIFY_CLOSED, 0, 0);
            EXPECT_FALSE(FrameGetChild(dialog, c.error)) << c.result;
            EXPECT_TRUE(FrameIsEnabled(dialog)) << c.result;
        }
        // A second answer is not this dialog's.
        s_parent.clear();
        // The answer ended this dialog's login. The fixture's own login frame hears the broadcast
        // too, and as both parents write to s_parent, the empty list shows that neither reacted.
        PostStatus(0);
        EXPECT_TRUE(s_parent.empty()) << c.result;
        FrameDestroy(dialog);
    }
    // Cancel, and a cancel while the login runs.
    FrameId dialog = open();
    typePassword(dialog, u"lantern");
    FrameNotify(FrameGetChild(dialog, ACT_AUTH_LOGIN), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // This is the cancel of the waiting box, which stops the portal login. The dialog's own
    // Cancel, used next, makes no login call to check but tells the parent.
    FrameNotify(FrameGetChild(dialog, ACT_AUTH_NET_CANCEL), UI_NET_CANCEL_NOTIFY_CANCEL, 0, 0);
    EXPECT_EQ(s_calls.log.back(), "cancel");
    s_parent.clear();
    FrameNotify(FrameGetChild(dialog, ACT_AUTH_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    ASSERT_EQ(s_parent.size(), 1u);
    EXPECT_EQ(s_parent[0].id, ACT_AUTH_NOTIFY_CANCEL);
    FrameDestroy(host);
}

// The shared error dialog that asks for the password again holds the
// re-authentication dialog once the account screens are installed, and its
// answers reach the dialog's parent as the error dialog's own.
TEST_F(UiAccountTest, TheErrorDialogAsksForThePasswordThroughReauthentication) {
    s_calls.current = u"wren@tarnhollow.test";
    const struct {
        int32_t button;
        uint32_t parentNotice;
    } cases[] = {
        {ACT_AUTH_CANCEL, UI_ERROR_NOTIFY_CLOSED},
        {ACT_AUTH_LOGIN, UI_ERROR_NOTIFY_FIRST},
    };
    for (const auto& c : cases) {
        s_parent.clear();
        FrameId host = FrameCreate(FrameGetId(root), 0, 3, AuthParentProc, nullptr, nullptr);
        ASSERT_TRUE(host);
        // The error dialog is child 4 of the host, and what it asks with is its own child 0.
        FrameId error = UiErrorCreateDialogForCode(host, 4, UI_ERROR_CODE_ACCOUNT);
        ASSERT_TRUE(error) << c.button;
        FrameId auth = FrameGetChild(error, 0);
        // Compares the frame's class procedure, so a different password question in the same place
        // would not pass.
        ASSERT_TRUE(FrameHasClass(auth, ActDlgAuthProc)) << c.button;
        // Laid out with no form: its own size, every child inside it with
        // room to be seen and clicked.
        FrameLayoutRun();
        const FrameRect& box = FrameFromId(auth)->rect.m_window;
        // The size must be exact, while the children below need only be larger than 100 by 20 and
        // lie within the box.
        EXPECT_EQ(box.x1 - box.x0, ACT_AUTH_WIDTH);
        EXPECT_EQ(box.y1 - box.y0, ACT_AUTH_HEIGHT);
        for (int32_t code : {ACT_AUTH_TITLE, ACT_AUTH_CONTROL, ACT_AUTH_LOGIN, ACT_AUTH_CANCEL}) {
            const FrameRect& r = FrameFromId(FrameGetChild(auth, code))->rect.m_window;
            EXPECT_GT(r.x1 - r.x0, 100.0f) << code;
            EXPECT_GT(r.y1 - r.y0, 20.0f) << code;
            EXPECT_GE(r.x0, box.x0) << code;
            EXPECT_LE(r.x1, box.x1) << code;
            EXPECT_GE(r.y0, box.y0) << code;
            EXPECT_LE(r.y1, box.y1) << code;
        }
        FrameId control = FrameGetChild(auth, ACT_AUTH_CONTROL);
        ASSERT_TRUE(control) << c.button;
        char16_t shown[ACT_ACCOUNT_UNITS] = {};
        CtlEditGetText(FrameGetChild(control, ACT_CTL_LOGIN_ACCOUNT), shown, ACT_ACCOUNT_UNITS);
        EXPECT_EQ(std::u16string(shown), u"wren@tarnhollow.test");
        if (c.button == ACT_AUTH_LOGIN) {
            FrameId edit = FrameGetChild(control, ACT_CTL_LOGIN_PASSWORD);
            CtlEditSetText(edit, u"lantern");
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
            FrameNotify(FrameGetChild(auth, ACT_AUTH_LOGIN), CTL_BTN_NOTIFY_CLICKED, 0, 0);
            EXPECT_EQ(s_calls.password, u"lantern");
            PostStatus(0);
        } else {
            FrameNotify(FrameGetChild(auth, ACT_AUTH_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        }
        // One notice and no more: the re-authentication dialog's own ids must be turned into the
        // error dialog's and not be passed up beside them.
        ASSERT_EQ(s_parent.size(), 1u) << c.button;
        EXPECT_EQ(s_parent[0].id, c.parentNotice) << c.button;
        EXPECT_FALSE(FrameGetChild(host, 4)) << c.button;
        FrameDestroy(host);
    }
    // Without the account screens the error dialog keeps its own question.
    UiAccountSetServices(nullptr);
    FrameId host = FrameCreate(FrameGetId(root), 0, 3, AuthParentProc, nullptr, nullptr);
    FrameId error = UiErrorCreateDialogForCode(host, 4, UI_ERROR_CODE_ACCOUNT);
    ASSERT_TRUE(error);
    ASSERT_TRUE(FrameGetChild(error, 0));
    EXPECT_FALSE(FrameHasClass(FrameGetChild(error, 0), ActDlgAuthProc));
    FrameDestroy(host);
}

// A portal that asks again while its question is open: the dialog that
// shows it stays the one open, with what the player typed.
TEST_F(UiAccountTest, RepeatedPortalQuestionsKeepTheirOneDialog) {
    s_calls.accounts = {u"wren", u"ash"};
    const struct {
        uint32_t event;
        uint32_t dialog;
    } cases[] = {
        {ACT_EVENT_SECONDARY_AUTH, DLG_SECONDARY_AUTH},
        {ACT_EVENT_CHOOSE_ACCOUNT, DLG_CHOOSE_ACCOUNT},
    };
    for (const auto& c : cases) {
        LogIn();
        const uint32_t value = 2;
        Post(c.event, &value, 4);
        FrameId dialog = Dialog(c.dialog);
        ASSERT_TRUE(dialog) << c.event;
        if (c.dialog == DLG_SECONDARY_AUTH)
            Edit(FrameGetChild(dialog, ACT_SECAUTH_CODE), u"4829");
        for (int i = 0; i < 5; ++i)
            Post(c.event, &value, 4);
        EXPECT_EQ(Dialog(c.dialog), dialog) << c.event;
        if (c.dialog == DLG_SECONDARY_AUTH) {
            EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(dialog, ACT_SECAUTH_CODE)), 4u);
        }
        // Looking up a child by code returns one frame, so a second dialog with the same code
        // would go unseen. The children are counted instead.
        uint32_t open = 0;
        for (FrameId child = FrameGetRelative(login, FRAME_RELATION_CHILD_FIRST, 0); child;
             child = FrameGetRelative(login, FRAME_RELATION_CHILD_NEXT, child))
            open += FrameGetCode(child) == FrameGetCode(dialog);
        EXPECT_EQ(open, 1u) << c.event;
        // Given up: the login ends and the login dialog is back.
        const int32_t cancel = c.dialog == DLG_SECONDARY_AUTH ? ACT_SECAUTH_CANCEL : ACT_CHOOSE_CANCEL;
        FrameNotify(FrameGetChild(dialog, cancel), CTL_BTN_NOTIFY_CLICKED, 0, 0);
        EXPECT_FALSE(Dialog(c.dialog)) << c.event;
        // The portal's status for a cancelled login ends it, so the next case can log in again.
        PostStatus(1);
        EXPECT_TRUE(FrameIsShown(LoginDialog())) << c.event;
    }
}

TEST_F(UiAccountTest, ASecondaryAuthenticationAsksForTheCode) {
    LogIn();
    const uint32_t kind = 4;
    Post(ACT_EVENT_SECONDARY_AUTH, &kind, 4);
    FrameId dialog = Dialog(DLG_SECONDARY_AUTH);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(FrameIsShown(LoginDialog()));
    Edit(FrameGetChild(dialog, ACT_SECAUTH_CODE), u"482913");
    FrameId ok = FrameGetChild(dialog, ACT_SECAUTH_OK);
    FrameNotify(ok, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    // OK goes off once the code is sent, so the same code is not sent twice.
    EXPECT_FALSE(FrameIsEnabled(ok));
    // The word "kept" shows that the remember box is checked from the start, as the test has not
    // touched it yet.
    EXPECT_EQ(s_calls.log.back(), "code 482913 kept");
    // The login's answer closes it (whatever it says) and the login is
    // cancelled; the login dialog shows the failure.
    s_calls.log.clear();
    PostStatus(42);
    EXPECT_FALSE(Dialog(DLG_SECONDARY_AUTH));
    // The single entry shows that the failed answer cancels the login once and calls nothing else.
    EXPECT_EQ(s_calls.log, (std::vector<std::string>{"cancel"}));
    EXPECT_TRUE(FrameIsShown(LoginDialog()));

    // Unchecked "remember", and Cancel.
    LogIn();
    Post(ACT_EVENT_SECONDARY_AUTH, &kind, 4);
    dialog = Dialog(DLG_SECONDARY_AUTH);
    ASSERT_TRUE(dialog);
    FrameSendMsg(FrameGetChild(dialog, ACT_SECAUTH_REMEMBER), CTL_BTN_MSG_SET_CHECKED, 0, 0);
    Edit(FrameGetChild(dialog, ACT_SECAUTH_CODE), u"1");
    FrameNotify(FrameGetChild(dialog, ACT_SECAUTH_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(s_calls.log.back(), "code 1");
    // A code has been sent and no answer has come; Cancel must still work in that state.
    FrameNotify(FrameGetChild(dialog, ACT_SECAUTH_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(Dialog(DLG_SECONDARY_AUTH));
    EXPECT_EQ(s_calls.log.back(), "cancel");
}

}  // namespace

namespace {

TEST(UiAccountSuffix, KindByLoginTerritoryLanguageAndServer) {
    const struct {
        uint32_t login, language;
        int32_t auth;
        uint32_t kind;
    } cases[] = {
        {2, 1, 1, 6}, {1, 0, -1, 5}, {0, 1, 3, 1}, {3, 6, -1, 3}, {3, 8, 1, 4},
        {3, 0, 1, 1}, {3, 0, 3, 3},  {3, 0, 4, 4}, {3, 0, 2, 0},  {0, 7, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActLoginSuffixKind(c.login, c.language, c.auth), c.kind) << c.login << " " << c.language;
    // Each of these kinds has a text starting with '@', so it can be appended to a bare name as it
    // stands.
    for (uint32_t kind : {1u, 3u, 4u, 5u, 6u})
        EXPECT_EQ(ActLoginSuffixText(kind)[0], u'@');
}

TEST_F(UiAccountTest, TheAccountCarriesTheRegionalSuffixUntilAnAtIsTyped) {
    // The language is set first and the frame built again, because the suffix is worked out when
    // the control is created.
    s_calls.language = 1;  // Korean: kind 1
    FrameDestroy(login);
    login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    // Asks the control for the account it would log in with, which is the typed text plus the
    // suffix, if one applies.
    auto credentials = [&] {
        ActCredentials c;
        FrameSendMsg(Control(), ACT_CTL_MSG_CREDENTIALS, 0, (uintptr_t)&c);
        return std::u16string(c.account);
    };
    Type(u"wren", u"pw");
    EXPECT_TRUE(FrameGetChild(Control(), ACT_CTL_LOGIN_SUFFIX));
    EXPECT_EQ(credentials(), u"wren@tarnhollow.kr");
    Type(u"wren@mail", u"pw");
    // With an '@' in the text the suffix goes away as a frame too, not just from the account sent.
    // Typing a bare name again brings it back.
    EXPECT_FALSE(FrameGetChild(Control(), ACT_CTL_LOGIN_SUFFIX));
    EXPECT_EQ(credentials(), u"wren@mail");
    Type(u"wren", u"pw");
    EXPECT_EQ(credentials(), u"wren@tarnhollow.kr");
    // The suffix fits within the field: a long name is cut, not overrun.
    const std::u16string longName(60, u'a');
    Type(longName.c_str(), u"pw");
    // Sixty letters and the 14 characters of the suffix would make 74. The account is cut to fill
    // the field and leave one unit for the terminator.
    EXPECT_EQ(credentials().size(), (size_t)ACT_ACCOUNT_UNITS - 1);
    // A login territory picked in the list replaces the language's.
    FrameSendMsg(Control(), ACT_CTL_MSG_SET_TERRITORY, 1, 0);
    Type(u"wren", u"pw");
    EXPECT_EQ(credentials(), u"wren@hollowlink");
}

TEST_F(UiAccountTest, TheTerritoryListShowsWhereTheGameIsSoldUnderSeveral) {
    const struct {
        uint32_t language;
        int32_t auth, installed;
        bool shown;
        uint32_t row;
        const char16_t* account;  // what "wren" logs in as
    } cases[] = {
        {0, -1, 0, false, 0, u"wren"},           {0, 6, 5, true, 2, u"wren@hollowlink.hk"},
        {7, 6, 0, true, 1, u"wren@hollowlink"},  {0, 5, 6, true, 1, u"wren@hollowlink"},
        {0, 3, 0, false, 0, u"wren@tarnhollow.tw"},
    };
    for (const auto& c : cases) {
        s_calls.language = c.language;
        s_calls.auth = c.auth;
        s_calls.installed = c.installed;
        FrameDestroy(login);
        login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
        FrameId list = FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_TERRITORY_LIST);
        ASSERT_TRUE(list);
        // The list exists in every case and is merely hidden where there is nothing to choose, so
        // its row can still be checked below.
        EXPECT_EQ(FrameIsShown(list) != 0, c.shown) << c.language << " " << c.auth;
        EXPECT_EQ(FrameIsShown(FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_TERRITORY_TEXT)) != 0, c.shown);
        EXPECT_EQ(CtlDropListGetSelection(list), c.row);
        Type(u"wren", u"pw");
        ActCredentials credentials;
        FrameSendMsg(Control(), ACT_CTL_MSG_CREDENTIALS, 0, (uintptr_t)&credentials);
        EXPECT_EQ(std::u16string(credentials.account), c.account) << c.language << " " << c.auth;
    }
    // The player's pick sets the login territory.
    FrameId list = FrameGetChild(LoginDialog(), ACT_DLG_LOGIN_TERRITORY_LIST);
    // The last case left the list hidden and the name with the .tw suffix. Picking row 2 must
    // change the suffix of the name already typed, without typing it again.
    FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
    ActCredentials credentials;
    FrameSendMsg(Control(), ACT_CTL_MSG_CREDENTIALS, 0, (uintptr_t)&credentials);
    EXPECT_EQ(std::u16string(credentials.account), u"wren@hollowlink.hk");
}

}  // namespace

namespace {

TEST(UiAccountLogo, ByTextOrUserLanguage) {
    const struct {
        uint32_t text, user, file;
        float height, offset;
    } cases[] = {
        {6, 0, 164309, 256, 0}, {0, 6, 164309, 256, 0}, {7, 6, 164309, 256, 0},
        {7, 0, 199311, 256, 26}, {0, 7, 199311, 256, 26}, {0, 0, 134737, 128, -18}, {1, 8, 134737, 128, -18},
    };
    for (const auto& c : cases) {
        const ActLoginLogo logo = ActLoginLogoFor(c.text, c.user);
        EXPECT_EQ(logo.fileId, c.file) << c.text << " " << c.user;
        EXPECT_EQ(logo.width, 512);
        EXPECT_EQ(logo.height, c.height);
        EXPECT_EQ(logo.offset, c.offset);
    }
}

TEST_F(UiAccountTest, RatingMarksStandOnlyForKorea) {
    auto marks = [&] {
        return std::vector<bool>{FrameGetChild(login, ACT_LOGIN_RATING) != 0,
                                 FrameGetChild(login, ACT_LOGIN_RATING_REASON) != 0,
                                 FrameGetChild(login, ACT_LOGIN_RATING_TEXT) != 0};
    };
    const std::vector<bool> none = {false, false, false}, all = {true, true, true};
    // No territory has been reported and the service gives no country, so the marks must be absent
    // at first.
    EXPECT_EQ(marks(), none);
    const uint32_t korea = 1, other = 3;
    Post(ACT_EVENT_TERRITORY, &korea, 4);
    EXPECT_EQ(marks(), all);
    // A repeated report keeps them as they are.
    const FrameId first = FrameGetChild(login, ACT_LOGIN_RATING);
    Post(ACT_EVENT_TERRITORY, &korea, 4);
    // The same id as before shows that the marks were kept and not built again.
    EXPECT_EQ(FrameGetChild(login, ACT_LOGIN_RATING), first);
    Post(ACT_EVENT_TERRITORY, &other, 4);
    EXPECT_EQ(marks(), none);
    // The locale's guess stands while the server has not said.
    FrameDestroy(login);
    // A copy of the table with one entry replaced, so the shared one stays unchanged for the other
    // tests.
    UiAccountServices korean = s_services;
    korean.userCountry = [] { return 82; };
    UiAccountSetServices(&korean);
    login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    EXPECT_EQ(marks(), all);
    // The copy ends with this function, before TearDown destroys the frames; they must not be left
    // pointing at it.
    UiAccountSetServices(&s_services);
}

TEST_F(UiAccountTest, TheHideUiBoxKeepsItsPreferenceAndTheMessageOfTheDayFollowsTheLogin) {
    FrameId box = FrameGetChild(login, ACT_LOGIN_HIDE_UI);
    ASSERT_TRUE(box);
    // The shared hide-UI control, not a plain check box; it listens for
    // input while checked.
    EXPECT_TRUE(FrameHasClass(box, UiCtlHideUiProc));
    // The lambdas below must turn into plain function pointers and so cannot capture a local. A
    // static is reachable without that.
    static int s_listening = 0;
    static const UiHideUiInput input = {[](void (*)(const EventInfo*, const void*)) { ++s_listening; },
                                        [](void (*)(const EventInfo*, const void*)) { --s_listening; }};
    UiCtlHideUiSetInput(&input);
    FrameNotify(box, CTL_BTN_NOTIFY_CHECKED, 0, 0);
    EXPECT_EQ(s_listening, 1);
    EXPECT_EQ(s_calls.hideUi, 1u);
    FrameDestroy(login);
    login = FrameCreate(parent, 0, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
    // The stored preference checks and arms the new box at once (the box
    // before went with its frame).
    EXPECT_EQ(s_listening, 1);
    uintptr_t checked = 0;
    FrameSendMsg(FrameGetChild(login, ACT_LOGIN_HIDE_UI), CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
    EXPECT_EQ(checked, 1u);
    EXPECT_EQ(s_calls.hideUi, 1u);
    FrameNotify(FrameGetChild(login, ACT_LOGIN_HIDE_UI), CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
    EXPECT_EQ(s_calls.hideUi, 0u);
    EXPECT_EQ(s_listening, 0);
    // Detached before the rest of the test, so that later boxes no longer reach the counters.
    UiCtlHideUiSetInput(nullptr);

    FrameId motd = FrameGetChild(login, ACT_LOGIN_MOTD);
    ASSERT_TRUE(motd);
    EXPECT_TRUE(FrameIsShown(motd));
    // Hidden with the login dialog behind another dialog, back with it.
    LogIn();
    const uint32_t kind = 1;
    Post(ACT_EVENT_SECONDARY_AUTH, &kind, 4);
    // The message hangs on the login dialog being shown, so it goes when the code dialog takes its
    // place.
    EXPECT_FALSE(FrameIsShown(motd));
    FrameNotify(FrameGetChild(Dialog(DLG_SECONDARY_AUTH), ACT_SECAUTH_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(FrameIsShown(motd));
}

}  // namespace

std::vector<uint32_t> s_rowNotices;

// Unlike the other parent procedures it passes notices on after recording them, so their normal
// handling still happens.
int32_t RowParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (n->notifyId >= FRAME_NOTIFY_EX)
            s_rowNotices.push_back(n->notifyId);
    }
    return FrameDefProc(hdr, first, second);
}

// Through the mouse as the client gets it (hit test, hover, presses and
// releases from the input layer): the row, not the highlight drawn over it,
// takes the pointer, so it lights up, reports a click and a double click.
TEST_F(UiAccountTest, AnAccountRowTakesTheMouseThroughItsHighlight) {
    // A parent of its own at a known place and size, which hides the fixture's member of the same
    // name. Layout has to run before the row's rectangle is used.
    FrameId parent = FrameCreate(0, 0, 77, RowParentProc, nullptr, nullptr);
    Coord2f at = {100, 100}, size = {300, 200};
    FrameSetPosition(parent, &at, &size);
    const char16_t* name = u"amy";
    // The account name is handed over as the creation parameter.
    FrameId row = FrameCreate(parent, 0, 0, ActChooseAcctItemProc, (void*)name, nullptr);
    Coord2f rowAt = {0, 0}, rowSize = {300, 32};
    FrameSetPosition(row, &rowAt, &rowSize);
    FrameLayoutRun();
    FrameId highlight = FrameGetChild(row, ACT_CHOOSE_ITEM_SELECTION);
    FramePushClass(highlight, HighlightProbeProc, 0);
    s_highlight.clear();
    s_rowNotices.clear();

    float w, h;
    FrameGetVirtualScreen(&w, &h);
    const FrameRect& r = FrameFromId(row)->rect.m_window;
    auto send = [&](EvtHandler handler, uint32_t id, uint32_t button, uint32_t dbl, uint32_t buttons) {
        // Mouse positions are fractions of the virtual screen, so the middle of the row is divided
        // by its width and height. The highlight covers that point as well.
        EvtMouseData e = {button, dbl, (r.x0 + r.x1) / 2 / w, (r.y0 + r.y1) / 2 / h, buttons, 0};
        uint32_t stop = 0;
        EventInfo info{EVENT_MODE_SOURCE, id, (uint32_t)sizeof(e), &stop, nullptr};
        // The input state is brought up to date before the handler runs, since the event alone
        // does not change it.
        EvtUpdateInputState(id, &e, sizeof(e));
        handler(&info, &e);
    };
    // The pointer comes over the row (the move handler's tracking, without
    // its cursor, which needs a device).
    EvtMouseData over = {EVT_NO_BUTTON, 0, (r.x0 + r.x1) / 2 / w, (r.y0 + r.y1) / 2 / h, 0, 0};
    EvtUpdateInputState(EVENT_MOUSE_MOVE, &over, sizeof(over));
    FrameMouseTrack(&over);
    // Value 1 means hovered and not selected: the pointer was taken by the row, which then told
    // its highlight.
    EXPECT_EQ(s_highlight[highlight], 1u);
    send(FrameMouseOnDown, EVENT_MOUSE_DOWN, 0, 0, 1);
    send(FrameMouseOnUp, EVENT_MOUSE_UP, 0, 0, 0);
    // A press and a release together make one click notice, not one each.
    EXPECT_EQ(s_rowNotices, std::vector<uint32_t>{ACT_CHOOSE_ITEM_NOTIFY_CLICK});
    s_rowNotices.clear();
    send(FrameMouseOnDown, EVENT_MOUSE_DOWN, 0, 1, 1);
    send(FrameMouseOnUp, EVENT_MOUSE_UP, 0, 0, 0);
    // The double click is reported on the flagged press, and the release after it still reports a
    // click, so a parent has to expect both in this order.
    EXPECT_EQ(s_rowNotices, (std::vector<uint32_t>{ACT_CHOOSE_ITEM_NOTIFY_DOUBLE_CLICK, ACT_CHOOSE_ITEM_NOTIFY_CLICK}));
    FrameDestroy(parent);
}
