// The chat edit state: history recall, whisper names, fragments, the
// completion names and ChatCopyText.
#include <string>
#include <vector>

#include "char/charcli.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/ctlogint.h"
#include "chat/tests/chattest.h"
#include "engine/frame/frtimer.h"
#include "friend/friendapi.h"

namespace {

std::string Shown(const char16_t* line) {
    if (!line)
        return "none";
    std::string out;
    for (; *line; ++line)
        out += (char)*line;
    return out;
}

std::vector<std::string> Recall(const std::string& keys) {
    std::vector<std::string> out;
    for (char key : keys)
        out.push_back(Shown(key == 'o' ? ChatEditHistoryOlder() : ChatEditHistoryNewer()));
    return out;
}

using Lines = std::vector<std::string>;

TEST_F(ChatTest, HistoryRecallsOlderAndNewerLines) {
    for (const char16_t* line : {u"a", u"b", u"c"}) {
        ChatEditHistoryAdd(line);
        ChatEditHistoryReset();
    }
    EXPECT_EQ(Recall("oooo"), (Lines{"c", "b", "a", "a"}));
    EXPECT_EQ(Recall("nnn"), (Lines{"b", "c", "none"}));
    ChatEditHistoryReset();
    // Out of the list: newer shows nothing and parks after the newest.
    EXPECT_EQ(Recall("no"), (Lines{"none", "b"}));
    // Sending a recalled line unchanged stores nothing.
    ChatEditHistoryAdd(u"b");
    ChatEditHistoryReset();
    EXPECT_EQ(Recall("oo"), (Lines{"b", "a"}));
    ChatEditHistoryReset();
    ChatEditHistoryAdd(u"d");
    ChatEditHistoryReset();
    EXPECT_EQ(Recall("oooo"), (Lines{"d", "c", "b", "a"}));
}

TEST_F(ChatTest, HistoryKeepsFiftyLines) {
    for (int i = 0; i < 60; ++i) {
        const std::u16string line = u"l" + std::u16string(1, (char16_t)('0' + i / 10)) +
                                    std::u16string(1, (char16_t)('0' + i % 10));
        ChatEditHistoryAdd(line.c_str());
        ChatEditHistoryReset();
    }
    std::string last;
    for (int i = 0; i < 55; ++i)
        last = Shown(ChatEditHistoryOlder());
    EXPECT_EQ(last, "l10");
    // Empty history: nothing either way.
    ChatShutdownState();
    ChatStartupState();
    EXPECT_EQ(Recall("on"), (Lines{"none", "none"}));
}

TEST_F(ChatTest, WhisperNamesAreRecentFirstAndAtMostEight) {
    ChatEditAddWhisperName(u"Ignored");
    EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr) << "names are off until the game view enables them";
    ChatEditEnableNames();
    const char16_t* names[] = {u"N1", u"N2", u"N3", u"N4", u"N5", u"N6", u"N7", u"N8"};
    for (const char16_t* name : names)
        ChatEditAddWhisperName(name);
    EXPECT_EQ(Shown(ChatEditGetLastWhisperName()), "N8");
    ChatEditAddWhisperName(u"N3");
    EXPECT_EQ(Shown(ChatEditGetLastWhisperName()), "N3");
    m_nameSets.clear();
    ChatEditAddWhisperName(u"N9");
    EXPECT_EQ(Shown(ChatEditGetLastWhisperName()), "N9");
    // The ninth replaced the oldest (N1); the set was rebuilt once.
    ASSERT_EQ(m_nameSets.size(), 1u);
    TArray<char16_t> set;
    ChatEditGetNameSet(&set);
    const std::u16string packed(set.Ptr(), set.Count());
    EXPECT_EQ(packed.find(Coded(CHAT_NAME_TEXT, u"N1")), std::u16string::npos);
    EXPECT_NE(packed.find(Coded(CHAT_NAME_TEXT, u"N9")), std::u16string::npos);
    // Moving a listed name to the front does not rebuild.
    ChatEditAddWhisperName(u"N5");
    EXPECT_EQ(m_nameSets.size(), 1u);
}

TEST_F(ChatTest, NameSetHoldsWhisperersFriendsAndGuildButNotTheOwnName) {
    JoinGuild(u"Me");
    GuildMember(u"Gil", 1);
    GuildMember(u"Off", 0);
    GuildMember(u"Me", 1);
    FriendCliAdd(u"Fay", u"FayF", FRIEND_CATEGORY_LOCAL_A);
    ChatEditEnableNames();
    ChatEditAddWhisperName(u"Me");
    ChatEditAddWhisperName(u"Wes");
    TArray<char16_t> set;
    ChatEditGetNameSet(&set);
    std::u16string expected;
    for (const char16_t* name : {u"Wes", u"Fay", u"Gil"})
        expected += Coded(CHAT_NAME_TEXT, name) + std::u16string(1, 0);
    EXPECT_EQ(std::u16string(set.Ptr(), set.Count()), expected);
    ASSERT_FALSE(m_nameSets.empty());
    EXPECT_EQ(std::u16string(m_nameSets.back().begin(), m_nameSets.back().end()), expected);

    // An unchanged rebuild broadcasts nothing; a friend notice rebuilds.
    m_nameSets.clear();
    ChatEditRefreshNames();
    ChatEditOnPostedMessage(44);
    EXPECT_TRUE(m_nameSets.empty());
    LeaveGuild();
    ChatEditOnPostedMessage(45);
    EXPECT_TRUE(m_nameSets.empty());
    ChatEditOnPostedMessage(38);
    EXPECT_EQ(m_nameSets.size(), 1u);
    // Disabled: nothing is rebuilt.
    ChatEditDisableNames();
    JoinGuild(u"Me");
    GuildMember(u"Gil", 1);
    ChatEditRefreshNames();
    EXPECT_EQ(m_nameSets.size(), 1u);
}

// Players of the own party who are present are names; absent ones, those of
// other parties and players the character client does not know are not.
TEST_F(ChatTest, NameSetHoldsThePresentPlayersOfTheOwnParty) {
    CharCliPlayerAdd(4, 0, {}, u"Pip");
    CharCliPlayerAdd(5, 0, {}, u"Dov");
    CharCliPlayerAdd(6, 0, {}, u"Odd");
    CharCliPlayerAdd(8, 0, {}, u"Bel\x07");
    PartyOf(2, {{4, true}, {5, false}, {8, true}, {11, true}}, true);
    PartyOf(7, {{6, true}}, false);
    FriendCliAdd(u"Fay", u"FayF", FRIEND_CATEGORY_LOCAL_A);
    ChatEditEnableNames();
    TArray<char16_t> set;
    ChatEditGetNameSet(&set);
    std::u16string expected;
    for (const char16_t* name : {u"Pip", u"Fay"})
        expected += Coded(CHAT_NAME_TEXT, name) + std::u16string(1, 0);
    EXPECT_EQ(std::u16string(set.Ptr(), set.Count()), expected);

    // Another own party: its players replace the old ones at the next rebuild.
    PartyOf(7, {{6, true}}, true);
    ChatEditRefreshNames();
    ChatEditGetNameSet(&set);
    expected.clear();
    for (const char16_t* name : {u"Odd", u"Fay"})
        expected += Coded(CHAT_NAME_TEXT, name) + std::u16string(1, 0);
    EXPECT_EQ(std::u16string(set.Ptr(), set.Count()), expected);
}

// A frame that watches the roster (the interface's root) has the names
// follow the guild's members and the own party's present players as their
// clients broadcast the changes; once it is gone, the names wait for the
// next rebuild.
TEST_F(ChatTest, NamesFollowTheRosterWhileAFrameWatchesIt) {
    auto names = [] {
        TArray<char16_t> set;
        ChatEditGetNameSet(&set);
        std::vector<std::u16string> out;
        for (const char16_t* at = set.Ptr(); at < set.Ptr() + set.Count(); at += std::char_traits<char16_t>::length(at) + 1)
            out.emplace_back(at);
        return out;
    };
    auto coded = [](std::initializer_list<const char16_t*> list) {
        std::vector<std::u16string> out;
        for (const char16_t* name : list)
            out.push_back(Coded(CHAT_NAME_TEXT, name));
        return out;
    };
    // A child of the frame system's root, as the interface's root is.
    const FrameId watcher = FrameCreate(FrameGetId(FrameGetRoot()), 0, 90, FrameDefProc, nullptr, nullptr);
    ASSERT_TRUE(watcher);
    ChatEditWatchRoster(watcher);
    ChatEditEnableNames();
    EXPECT_TRUE(names().empty());

    JoinGuild(u"Me");
    GuildMember(u"Gil", 1);
    EXPECT_EQ(names(), coded({u"Gil"}));
    CharCliPlayerAdd(4, 0, {}, u"Pip");
    CharCliPlayerAdd(5, 0, {}, u"Dov");
    PartyOf(2, {{4, true}, {5, false}}, true);
    EXPECT_EQ(names(), coded({u"Pip", u"Gil"}));
    LeaveGuild();
    EXPECT_EQ(names(), coded({u"Pip"}));

    FrameDestroy(watcher);
    FrameFreeReleasedIds();
    JoinGuild(u"Me");
    GuildMember(u"Gil", 1);
    EXPECT_EQ(names(), coded({u"Pip"}));
    ChatEditRefreshNames();
    EXPECT_EQ(names(), coded({u"Pip", u"Gil"}));
}

// A guild's roster comes a member at a time: the names are rebuilt and
// offered once, at the next frame, not once for every member.
TEST_F(ChatTest, ARosterFloodOffersTheNamesOnce) {
    const FrameId watcher = FrameCreate(FrameGetId(FrameGetRoot()), 0, 90, FrameDefProc, nullptr, nullptr);
    ASSERT_TRUE(watcher);
    ChatEditWatchRoster(watcher);
    ChatEditEnableNames();
    m_nameSets.clear();
    JoinGuild(u"Me");
    constexpr uint32_t MEMBERS = 300;
    std::u16string expected;
    for (uint32_t n = 0; n < MEMBERS; ++n) {
        const std::u16string name = u"Member" + std::u16string(1, (char16_t)(u'A' + n / 26 % 26)) +
                                    std::u16string(1, (char16_t)(u'a' + n % 26));
        GuildMember(name.c_str(), 1);
        expected += Coded(CHAT_NAME_TEXT, name.c_str()) + std::u16string(1, 0);
    }
    EXPECT_TRUE(m_nameSets.empty());
    FrameTimerAdvance(0.02f);
    ASSERT_EQ(m_nameSets.size(), 1u);
    EXPECT_EQ(std::u16string(m_nameSets.back().begin(), m_nameSets.back().end()), expected);
    FrameTimerAdvance(0.02f);
    EXPECT_EQ(m_nameSets.size(), 1u);
    // The set asked for before the frame already holds the change.
    GuildMember(u"Late", 1);
    TArray<char16_t> set;
    ChatEditGetNameSet(&set);
    EXPECT_EQ(set.Count(), expected.size() + Coded(CHAT_NAME_TEXT, u"Late").size() + 1);
    FrameDestroy(watcher);
    FrameFreeReleasedIds();
}

TEST_F(ChatTest, FragmentsKeepTheUnsentText) {
    TArray<char16_t> text;
    uint32_t focus = 9;
    ChatEditGetMessageFragment(&text, &focus);
    EXPECT_EQ(std::u16string(text.Ptr(), text.Count()), std::u16string(1, 0));
    EXPECT_EQ(focus, 0u);
    ChatEditSetMessageFragment(u"half a line", 1);
    ChatEditSetWhisperNameFragment(u"Wes", 0);
    ChatEditGetMessageFragment(&text, &focus);
    EXPECT_EQ(std::u16string(text.Ptr()), u"half a line");
    EXPECT_EQ(focus, 1u);
    ChatEditGetWhisperNameFragment(&text, &focus);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Wes");
    EXPECT_EQ(focus, 0u);
}

TEST(ChatCopyText, DropsTrailingTags) {
    const struct {
        std::u16string in;
        uint32_t count;
        std::u16string out;
    } cases[] = {
        {u"  Name (away)", 32, u"  Name"},
        {u"  Name (away)", 4, u"  N"},
        {u"Name [tag]", 32, u"Name"},
        {u"Two Words  ", 32, u"Two Words"},
        {u"A(b) c", 32, u"A(b) c"},
        {u"\tx\ny", 32, u"\tx\ny"},
        {u"(all)", 32, u""},
        {u"abc", 1, u""},
    };
    for (const auto& c : cases) {
        std::vector<char16_t> dest(c.count + 1, u'?');
        ChatCopyText(dest.data(), c.in.c_str(), c.count);
        EXPECT_EQ(std::u16string(dest.data()), c.out) << (&c - cases);
    }
}

TEST(ChatEditDeathTest, FragmentsNeedTheStartup) {
    TArray<char16_t> text;
    uint32_t focus;
    EXPECT_DEATH(ChatEditGetMessageFragment(&text, &focus), "s_fragmentMessage.Count\\(\\)");
    EXPECT_DEATH(ChatEditGetNameSet(nullptr), "packedEncodedTextSet");
    char16_t dest[4];
    EXPECT_DEATH(ChatCopyText(dest, u"x", 0), "destCharCount");
}

}  // namespace
