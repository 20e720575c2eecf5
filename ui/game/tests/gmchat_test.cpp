/*
 * Checks the game chat from its lookup tables and text rewriting up to the live chat frame and its
 * scrolling log. The callbacks in SERVICES and CHAT_PREFS answer from, and record into, the Fake
 * that s_fake points to, so a fixture has to set that pointer before the chat runs and clear it
 * last. GmChatTest does this and fixes the clock; the frame and log fixtures build on it, create
 * their frame after the base setup and destroy it before the base teardown. Tests feed in keys,
 * mouse messages, broadcasts and timer steps, then read the Fake or the frames' own state. Log
 * lines arrive in two steps, a broadcast that adds the line and a text message that delivers its
 * decoded markup.
 */
#include "ui/game/gmchat.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/url.h"
#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/ctfilter.h"
#include "chat/ctlogint.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctleditauto.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlview.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testbroadcast.h"

namespace {

// The chat's neighbours, recording.
struct Fake {
    bool observer = false;
    bool gameMaster = false;
    uint32_t mapKind = 1;
    // Read with operator[], so a flag that was never set reads as 0.
    std::map<uint32_t, uint32_t> flags;
    // Looked up with find, so a preference that was never stored gives the caller's fallback
    // instead of 0. Tests clear this map to see whether a later call writes to it.
    std::map<uint32_t, uint32_t> values;
    std::vector<std::pair<std::u16string, uint32_t>> sent;
    std::vector<std::pair<uint32_t, std::u16string>> shown;
    std::vector<std::string> urls;
    uint32_t manualAgent = 0;
    uint32_t dumps = 0;
    std::vector<std::u16string> looked;
    uint32_t selected = 0;
};
// The service callbacks are captureless lambdas turned into plain function pointers, so they can
// reach the running test's Fake only through this global.
Fake* s_fake;

// Built once during static initialization, when s_fake is still null. That works because the
// lambdas follow the pointer only when they are called.
const GmChatServices SERVICES = [] {
    GmChatServices s = {};
    s.isObserver = [] { return s_fake->observer; };
    s.isGameMaster = [] { return s_fake->gameMaster; };
    s.mapKind = [] { return s_fake->mapKind; };
    s.prefFlag = [](uint32_t flag) { return s_fake->flags[flag] != 0; };
    s.prefSetFlag = [](uint32_t flag, uint32_t value) { s_fake->flags[flag] = value; };
    s.prefValue = [](uint32_t pref, uint32_t otherwise) {
        auto it = s_fake->values.find(pref);
        return it == s_fake->values.end() ? otherwise : it->second;
    };
    s.prefSetValue = [](uint32_t pref, uint32_t value) { s_fake->values[pref] = value; };
    s.filterLevel = [] { return 0u; };
    s.sendText = [](const char16_t* line, uint32_t agent) { s_fake->sent.push_back({line, agent}); };
    s.displayText = [](uint32_t channel, const char16_t* coded) { s_fake->shown.push_back({channel, coded}); };
    s.launchUrl = [](const char* address) { s_fake->urls.push_back(address); };
    s.manualAgent = [] { return s_fake->manualAgent; };
    s.chatDump = [] { ++s_fake->dumps; };
    // Answers 77 for whatever name it gets, so a test can tell that the agent later selected came
    // from this lookup.
    s.agentByName = [](const char16_t* name) {
        s_fake->looked.push_back(name);
        return 77u;
    };
    s.selectAgent = [](uint32_t agent) { s_fake->selected = agent; };
    // "T1..." codes decode as type 1, "T0..." as type 0, others not.
    s.templateType = [](const char16_t* code) -> uint32_t {
        // The second character is read only after the first matched, so an empty code is not read
        // past its end. For example T1b gives 1, while xx gives 2, the answer for a code that does
        // not decode.
        return code[0] == u'T' && (code[1] == u'0' || code[1] == u'1') ? code[1] - u'0' : 2;
    };
    return s;
}();

// The flag callback reads the same map that prefSetFlag writes, so a filter changed through the
// chat is at once seen by the chat module's own hidden-channel check.
const ChatPrefs CHAT_PREFS = {
    [](uint32_t flag) { return s_fake->flags[flag]; },
    [] { return 0u; },
};

class GmChatTest : public FrameScriptTest {
protected:
    Fake m_fake;
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        // The clock is set to a fixed start, passed as the low and the high 32 bits of one 64-bit
        // file time, so the tests do not depend on the real time.
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 100000);
        // Set before the service tables are installed, since their callbacks dereference it
        // without a check.
        s_fake = &m_fake;
        GmChatSetServices(&SERVICES);
        ChatSetPrefs(&CHAT_PREFS);
        // The history is kept outside the fixture, so lines sent by an earlier test could
        // otherwise be recalled in this one.
        ChatEditHistoryReset();
        // The chat module's start leaves both fragments empty.
        ChatEditSetMessageFragment(u"", 0);
        ChatEditSetWhisperNameFragment(u"", 0);
    }
    void TearDown() override {
        // The tables are taken out while s_fake is still valid. The pointer is cleared at the very
        // end because m_fake is a member and dies with the fixture.
        GmChatSetServices(nullptr);
        ChatSetPrefs(nullptr);
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        TimeModeReal();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        s_fake = nullptr;
    }
};

TEST(GmChatTables, TabsChannelsKeysAndColours) {
    // Indexed by page. Pages 6 and 7 lie past the six tabs and both give 15, a channel for which
    // the designator table below expects 0.
    const uint32_t channels[] = {3, 0, 9, 11, 12, 14, 15, 15};
    for (uint32_t page = 0; page < 8; ++page)
        EXPECT_EQ(GmChatTabGetChannel(page), channels[page]) << page;
    // Hot keys do not follow the page order: 53 leads to page 1, while 50 to 52 lead to pages 2 to
    // 4. A key without a tab gives 6, one past the last page.
    const std::pair<uint32_t, uint32_t> keys[] = {{49, 0}, {53, 1}, {50, 2}, {51, 3}, {52, 4}, {3, 5}, {54, 6}, {0, 6}};
    for (auto [key, tab] : keys)
        EXPECT_EQ(GmChatTabFromKey(key), tab) << key;
    // A result of 0 means the channel has no designator, as for 1, 6 and 15.
    const std::pair<uint32_t, char16_t> designators[] = {{0, u'%'}, {3, u'!'}, {9, u'@'}, {11, u'#'},
                                                         {12, u'$'}, {14, u'"'}, {1, 0}, {6, 0}, {15, 0}};
    for (auto [channel, designator] : designators)
        EXPECT_EQ(GmChatChannelDesignator(channel), designator) << channel;
    // Every tab's hot key leads back to its own page and channel, and its
    // filter box names a channel the preferences can hide.
    for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS) {
        EXPECT_EQ(GmChatTabFromKey(row.hotKey), row.page);
        EXPECT_EQ(GmChatTabGetChannel(row.page), row.channel);
        EXPECT_NE(ChatChannelGetHideFlag(row.filterChannel), CHAT_HIDE_FLAG_NONE) << row.page;
    }
    const uint32_t editColors[CHAT_TABS] = {0xffffffff, 0xffffc060, 0xff00ff60, 0xff80c0ff, 0xffffc0c4, 0xffe0e0e0};
    for (uint32_t page = 0; page < CHAT_TABS; ++page)
        EXPECT_EQ(GmChatEditColor(page, 0, u"hi"), editColors[page]) << page;
    // On channel 12 the text and link colours differ only in their two low bytes, c4c0 against
    // c0c4, so a mix-up would be hard to see on screen.
    EXPECT_EQ(GmChatGetTextColor(12), 0xffffc4c0u);
    EXPECT_EQ(GmChatGetLinkColor(12), 0xffffc0c4u);
    EXPECT_EQ(GmChatGetLinkColor(9), 0xff00ff60u);
    // These three calls change one argument at a time: plain text takes the tab's colour, while a
    // leading slash, or a nonzero second argument, turns the line white.
    EXPECT_EQ(GmChatEditColor(2, 0, u"hi"), 0xff00ff60u);
    EXPECT_EQ(GmChatEditColor(2, 0, u"/hi"), 0xffffffffu);
    EXPECT_EQ(GmChatEditColor(2, 8, u"hi"), 0xffffffffu);
    EXPECT_EQ(GmChatGetLineSpacing(6), 6.0f);
    EXPECT_EQ(GmChatGetLineSpacing(0), 2.0f);
    EXPECT_TRUE(GmChatChannelIsRegional(11));
    EXPECT_FALSE(GmChatChannelIsRegional(9));
}

TEST(GmChatTables, ChosenTabFallsBackToTheFirstEnabledPage) {
    // When the wanted page is closed, the lowest enabled page is taken. Wanting 4 as an observer
    // without a guild gives 3, because 0 is closed to observers and 1 and 2 need a guild. Page 5
    // stays open to observers, and 6, which is no page, falls back to 0.
    struct Case {
        uint32_t wanted;
        bool observing, guild;
        uint32_t chosen;
    } cases[] = {
        {2, false, true, 2},  {2, false, false, 0},  // the guild tab without a guild
        {1, false, false, 0}, {0, true, true, 1},    // page 0 is closed to observers
        {4, true, false, 3},  {6, false, true, 0},
        {5, true, false, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmChatChooseTab(c.wanted, c.observing, c.guild), c.chosen) << c.wanted;
}

TEST(GmChatTables, ComposedLines) {
    const std::u16string longText(200, u'x');
    // The tab's designator is put in front unless the text already starts with a designator or a
    // slash. A whisper puts the name and a comma between designator and text, and keeps the comma
    // when the name is empty. The 200 units of the last case are cut to 121 after the designator.
    struct Case {
        uint32_t tab;
        const char16_t* text;
        const char16_t* name;
        std::u16string line;
    } cases[] = {
        {3, u"hello", u"", u"#hello"},
        {3, u"!hello", u"", u"!hello"},  // the text names its channel
        {0, u"/wave", u"", u"/wave"},
        {1, u"hi", u"", u"%hi"},
        {5, u"hi", u"Ann", u"\"Ann,hi"},
        {5, u"hi", u"", u"\",hi"},
        {4, longText.c_str(), u"", u"$" + std::u16string(121, u'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmChatComposeMessage(c.tab, c.text, c.name), c.line) << c.tab;
}

// Tab 6 is the first value out of range, and also what GmChatTabFromKey answers for a key without
// a tab, so that answer must be checked before it is used as a tab here.
TEST(GmChatDeath, ProgrammingErrors) {
    EXPECT_DEATH(GmChatComposeMessage(6, u"x", u""), "tab < CHAT_TABS");
    EXPECT_DEATH(GmChatEditColor(6, 0, u"x"), "m_tab");
}

TEST_F(GmChatTest, SendingLinesAndCommands) {
    // Records only the listed broadcasts, so the counts below speak of these four messages and
    // nothing else the chat may send.
    BroadcastRecorder ui({GM_CHAT_UI_HELP, GM_CHAT_UI_EXAMINE, GM_CHAT_UI_TOGGLE_EXAMINE, GM_CHAT_UI_REPORT});
    UrlSetLanguage(0);
    // A row fixes three outcomes: the return value, the line sent and the broadcast. Commands
    // match without regard to case and only as the whole line, so an examine command followed by a
    // word goes out as plain text. The report command works on the whisper tab only, and blank
    // text is dropped on tab 0 but still sent as a whisper.
    struct Case {
        uint32_t tab;
        const char16_t* text;
        const char16_t* name;
        bool gameMaster;
        GmChatSent result;
        std::u16string sent;  // empty: nothing
        uint32_t broadcast;   // 0: none
    } cases[] = {
        {3, u"hello", u"", false, GM_CHAT_SENT_LINE, u"#hello", 0},
        {0, u"   ", u"", false, GM_CHAT_SENT_NOTHING, u"", 0},
        {5, u"   ", u"Ann", false, GM_CHAT_SENT_LINE, u"\"Ann,   ", 0},
        {0, u"/help", u"", false, GM_CHAT_SENT_COMMAND, u"", GM_CHAT_UI_HELP},
        {0, u"/HILFE", u"", false, GM_CHAT_SENT_COMMAND, u"", GM_CHAT_UI_HELP},
        {0, u"/.examine", u"", false, GM_CHAT_SENT_LINE, u"/.examine", 0},  // not a game master
        {0, u"/.toggleexamine", u"", true, GM_CHAT_SENT_COMMAND, u"", GM_CHAT_UI_TOGGLE_EXAMINE},
        {0, u"/.examine now", u"", true, GM_CHAT_SENT_LINE, u"/.examine now", 0},
        {5, u"/report", u"Ann", false, GM_CHAT_SENT_COMMAND, u"", GM_CHAT_UI_REPORT},
        {0, u"/report", u"Ann", false, GM_CHAT_SENT_LINE, u"/report", 0},
        {0, u"/stuck", u"", false, GM_CHAT_SENT_LINE, u"/stuck", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        // Sent lines and broadcasts are cleared for each row so the counts are the row's own. The
        // line history is left to grow, because the check after the loop reads its newest entry.
        m_fake.sent.clear();
        m_fake.gameMaster = c.gameMaster;
        ui.Clear();
        EXPECT_EQ(GmChatSendMessage(c.tab, c.text, c.name, nullptr), c.result);
        if (c.sent.empty()) {
            EXPECT_TRUE(m_fake.sent.empty());
        } else {
            // An assertion that stops the test here, since the next line would index an empty
            // vector.
            ASSERT_EQ(m_fake.sent.size(), 1u);
            EXPECT_EQ(m_fake.sent[0].first, c.sent);
        }
        EXPECT_EQ(ui.All().size(), c.broadcast ? 1u : 0u);
        if (c.broadcast) {
            EXPECT_EQ(ui.All()[0].msg, c.broadcast);
        }
    }
    // A blank line kept nothing; "/stuck" is the newest.
    EXPECT_EQ(std::u16string(ChatEditHistoryOlder()), u"/stuck");
}

TEST_F(GmChatTest, CommandsGetTheSelectedAgentAndTheWikiPages) {
    UrlSetLanguage(0);
    // The selected agent goes along with slash lines only: the first line is sent with 42, the
    // plain one with 0.
    m_fake.manualAgent = 42;
    GmChatSendMessage(0, u"/stuck", u"", nullptr);
    GmChatSendMessage(0, u"plain", u"", nullptr);
    ASSERT_EQ(m_fake.sent.size(), 2u);
    EXPECT_EQ(m_fake.sent[0].second, 42u);
    EXPECT_EQ(m_fake.sent[1].second, 0u);

    // The dotted commands below are for game masters; without this flag they would be sent as
    // ordinary lines.
    m_fake.gameMaster = true;
    BroadcastRecorder ui({GM_CHAT_UI_EXAMINE});
    GmChatSendMessage(0, u"/.examine", u"", nullptr);
    EXPECT_EQ(ui.Count(GM_CHAT_UI_EXAMINE), 1u);
    GmChatSendMessage(0, u"/.chatdump", u"", nullptr);
    EXPECT_EQ(m_fake.dumps, 1u);

    GmChatSendMessage(0, u"/wiki", u"", nullptr);
    // The two spaces before the search words must be skipped, or they would end up in the address.
    GmChatSendMessage(0, u"/wiki  Lantern Rite", u"", nullptr);
    char expected[256];
    UrlBuildDefault(URL_ID_WIKI_SEARCH, sizeof(expected), expected);
    ASSERT_EQ(m_fake.urls.size(), 2u);
    EXPECT_EQ(m_fake.urls[0], expected);
    UrlBuildSearch(u"Lantern Rite", sizeof(expected), expected);
    EXPECT_EQ(m_fake.urls[1], expected);
    // The expected addresses come from the same URL builders the chat may use, so this check pins
    // the encoding itself: the space becomes a plus sign.
    EXPECT_NE(m_fake.urls[1].find("search=Lantern+Rite"), std::string::npos);
}

TEST_F(GmChatTest, TheLinkKeyIsAnyKeyBoundToItsAction) {
    // Indexed by the physical key, with the delivered action as the value. Several keys may map to
    // one action, so the check cannot stop at the first key bound to it.
    uint32_t remap[FRAME_KEYS];
    for (uint32_t key = 0; key < FRAME_KEYS; ++key)
        remap[key] = key;
    remap[29] = GM_CHAT_KEY_LINK;  // two keys bound to it
    remap[30] = GM_CHAT_KEY_LINK;
    FrameSetKeyRemapTable(FRAME_KEYS, remap);
    // Changes the input state directly, without a frame or focus, because the function under test
    // asks for held keys and handles no key message.
    auto key = [](uint32_t id, uint32_t code) {
        const EvtKeyData data = {code, 0, 0};
        EvtUpdateInputState(id, &data, sizeof(data));
    };
    EXPECT_FALSE(GmChatIsLinkKeyDown());
    key(EVENT_KEY_DOWN, 30);
    EXPECT_TRUE(GmChatIsLinkKeyDown());
    // Key 30 is still held here, so being an observer is by itself enough to turn the answer off.
    m_fake.observer = true;
    EXPECT_FALSE(GmChatIsLinkKeyDown());
    m_fake.observer = false;
    key(EVENT_KEY_UP, 30);
    EXPECT_FALSE(GmChatIsLinkKeyDown());
    key(EVENT_KEY_DOWN, 29);
    EXPECT_TRUE(GmChatIsLinkKeyDown());
    key(EVENT_KEY_UP, 29);
    key(EVENT_KEY_DOWN, 31);  // a key bound to something else
    EXPECT_FALSE(GmChatIsLinkKeyDown());
    key(EVENT_KEY_UP, 31);
    // The remap table belongs to the frame system and not to the fixture, so the identity mapping
    // is put back for the tests that follow.
    for (uint32_t k = 0; k < FRAME_KEYS; ++k)
        remap[k] = k;
    FrameSetKeyRemapTable(FRAME_KEYS, remap);
}

TEST_F(GmChatTest, TheFirstLineStoresTheTabAndTheOutpostHintGoes) {
    // The Fake starts with map kind 1, so the kind for which the hint is expected to go has to be
    // set here.
    m_fake.mapKind = 0;
    m_fake.flags[GM_CHAT_PREF_HINT] = 1;
    // Passed in and out: a call that sends a line while this is false stores the tab and sets it
    // to true. Later calls with it true leave the stored tab alone.
    bool firstSent = false;
    EXPECT_EQ(GmChatSendMessage(0, u"  ", u"", &firstSent), GM_CHAT_SENT_NOTHING);
    EXPECT_EQ(m_fake.flags[GM_CHAT_PREF_HINT], 1u);  // a blank line leaves the hint
    EXPECT_FALSE(firstSent);
    GmChatSendMessage(3, u"one", u"", &firstSent);
    EXPECT_TRUE(firstSent);
    EXPECT_EQ(m_fake.values[GM_CHAT_PREF_TAB], 3u);
    EXPECT_EQ(m_fake.flags[GM_CHAT_PREF_HINT], 0u);
    // Emptied so that a second write of the tab would show, even one with the same value.
    m_fake.values.clear();
    GmChatSendMessage(4, u"two", u"", &firstSent);
    EXPECT_TRUE(m_fake.values.empty());
}

// Returns a reference, so the strings are static and outlive the call. The type must be 0 or 1;
// the 2 that templateType gives for an undecodable code would index past the end.
const std::u16string& TestDisclaimer(uint32_t type) {
    static const std::u16string texts[2] = {u"Gear: ", u"Skills: "};
    return texts[type];
}

TEST_F(GmChatTest, QuotedParagraphsAndTemplateLinks) {
    // Where a quoted text has several paragraphs, those before the last get their length in the
    // quote tag, and the last keeps the open form. The length counts quoted tags as plain
    // characters: x, a seven-unit quote tag and y make 9.
    struct Split {
        std::u16string in, out;
    } splits[] = {
        {u"no quote<p>here", u"no quote<p>here"},
        {u"A: <quote>one<p>two<p>three", u"A: <quote=3>one<p><quote=3>two<p><quote>three"},
        {u"<quote>", u"<quote>"},
        {u"<quote><p>", u"<quote=0><p><quote>"},
        // Quote tags in the quoted text stay text.
        {u"A: <quote>x<quote>y<p>z", u"A: <quote=9>x<quote>y<p><quote>z"},
    };
    for (const Split& s : splits) {
        std::u16string text = s.in;
        GmChatLineSplitParagraphs(&text);
        EXPECT_EQ(text, s.out);
    }

    // Text between links is wrapped in a quote tag with its length, 4 for the word see and its
    // space, and a quote of 0 stands where nothing lies between two links. Link ids count up from
    // 2. The name's colour 4292927712 is 0xFFE0E0E0 in decimal. When the scan ends early, the rest
    // stays one quote, so a bad first link also keeps a good second one as text.
    struct Links {
        uint32_t channel;
        std::u16string in, out;
        size_t links;
    } links[] = {
        {0, u"Ann: <quote>see [Bow;T1x] now",
         u"Ann: <quote=4>see <a=2 color=@Quest>[Skills: </a><a=2 color=4292927712><quote=3>Bow</a>"
         u"<a=2 color=@Quest>]</a><quote=4> now",
         1},
        {0, u"<quote>[A;T0a][B;T1b]",
         u"<quote=0><a=2 color=@Quest>[Gear: </a><a=2 color=4292927712><quote=1>A</a><a=2 color=@Quest>]</a>"
         u"<quote=0><a=3 color=@Quest>[Skills: </a><a=3 color=4292927712><quote=1>B</a><a=3 color=@Quest>]</a>"
         u"<quote=0>",
         2},
        // An empty name or code, or a code that does not decode, ends the scan.
        {0, u"<quote>[;T1] [A;T1]", u"<quote=12>[;T1] [A;T1]", 0},
        {0, u"<quote>[A;] [B;T1]", u"<quote=11>[A;] [B;T1]", 0},
        {0, u"<quote>[A;xx] [B;T1]", u"<quote=13>[A;xx] [B;T1]", 0},
        {0, u"<quote>[A;T1", u"<quote=5>[A;T1", 0},
        // A paragraph's quote is text; links come from the open quote's text.
        {0, u"<quote=13><quote>[A;T1]<p><quote>[B;T1]",
         u"<quote=13><quote>[A;T1]<p><quote=0><a=2 color=@Quest>[Skills: </a><a=2 color=4292927712><quote=1>B</a>"
         u"<a=2 color=@Quest>]</a><quote=0>",
         1},
        // The regional channels keep their text.
        {3, u"<quote>[A;T1]", u"<quote=6>[A;T1]", 0},
        {0, u"no quote [A;T1]", u"no quote [A;T1]", 0},
    };
    for (const Links& l : links) {
        // The function rewrites its argument in place, so the row's input is copied first.
        std::u16string text = l.in;
        std::vector<GmChatLink> found;
        GmChatLineBuildLinks(&text, l.channel, 0, TestDisclaimer, &found);
        EXPECT_EQ(text, l.out);
        EXPECT_EQ(found.size(), l.links);
    }
    std::u16string text = u"<quote>x[Name;T1code]";
    std::vector<GmChatLink> found;
    GmChatLineBuildLinks(&text, 9, 0, TestDisclaimer, &found);
    ASSERT_EQ(found.size(), 1u);
    // The first template link gets id 2; the log tests use id 1 for the link around a player's
    // name.
    EXPECT_EQ(found[0].id, 2u);
    EXPECT_EQ(found[0].type, 1u);
    EXPECT_EQ(found[0].code, u"T1code");
    EXPECT_EQ(found[0].name, u"Name");
}

// The line comes back through the chat filter, links or not: the filter's
// cut at its longest text shows it.
TEST_F(GmChatTest, BuiltLinksComeBackFiltered) {
    for (const std::u16string head : {u"no quote ", u"A: <quote>[A;T1]"}) {
        // The input is at least 100 units over the limit on both paths, so the exact size below
        // shows that the cut happened with links and without.
        std::u16string text = head + std::u16string(CHAT_TEXT_MAX_UNITS + 100, u'x');
        std::vector<GmChatLink> found;
        GmChatLineBuildLinks(&text, 0, 0, TestDisclaimer, &found);
        EXPECT_EQ(text.size(), CHAT_TEXT_MAX_UNITS) << std::string(head.begin(), head.end());
        // The rewritten string must end at its text; a terminator counted into its size would show
        // up here.
        EXPECT_EQ(text.find(u'\0'), std::u16string::npos);
    }
}

// Physical key codes, used as indexes into the remap table and handed to FrameKeyDown before any
// mapping.
constexpr uint32_t KEY_ENTER = 20;
constexpr uint32_t KEY_SLASH = 15;
constexpr uint32_t KEY_ESCAPE = 9;

// The chat frame over the recording neighbours.
class GmChatFrameTest : public GmChatTest {
protected:
    FrameId m_chat = 0;
    void SetUp() override {
        GmChatTest::SetUp();
        // The state and tab preferences are stored before the frame is created, since the tests
        // expect the chat to start closed and on tab 3.
        m_fake.values[GM_CHAT_PREF_STATE] = GM_CHAT_CLOSED;
        m_fake.values[GM_CHAT_PREF_TAB] = 3;
        // Enter and the slash key deliver the chat's key actions, as the
        // program's bindings have them.
        uint32_t remap[FRAME_KEYS];
        for (uint32_t key = 0; key < FRAME_KEYS; ++key)
            remap[key] = key;
        remap[KEY_ENTER] = GM_CHAT_KEY_OPEN;
        remap[KEY_SLASH] = GM_CHAT_KEY_COMMAND;
        FrameSetKeyRemapTable(FRAME_KEYS, remap);
        m_chat = FrameCreate(0, 0, GM_HUD_CHAT, GmChatProc, nullptr, u"Chat");
        ASSERT_TRUE(m_chat);
        FrameLayoutRun();
    }
    void TearDown() override {
        // Still 0 when the creation assertion in SetUp failed, because TearDown runs even then.
        if (m_chat)
            FrameDestroy(m_chat);
        FrameFreeReleasedIds();
        // The fragments belong to the chat module, so text left in an edit line could otherwise
        // turn up in the next test's chat.
        ChatEditSetMessageFragment(u"", 0);
        ChatEditSetWhisperNameFragment(u"", 0);
        uint32_t remap[FRAME_KEYS];
        for (uint32_t key = 0; key < FRAME_KEYS; ++key)
            remap[key] = key;
        FrameSetKeyRemapTable(FRAME_KEYS, remap);
        GmChatTest::TearDown();
    }
    FrameId Message() const { return FrameGetChild(m_chat, GM_CHAT_EDIT_MESSAGE); }
    FrameId Log() const { return FrameGetChild(m_chat, GM_CHAT_LOG); }
    std::u16string Text() const {
        char16_t text[200] = {};
        CtlEditGetText(Message(), text, 200);
        return text;
    }
    void Key(uint32_t key) {
        FrameKeyDown(key, 0, 0);
        FrameKeyUp(key, 0, 0);
    }
    // Replaces the whole text in one call instead of sending characters. Tests about refused
    // characters send character messages to the edit line instead.
    void Type(const char16_t* text) {
        FrameSetFocus(Message());
        CtlEditSetText(Message(), text);
    }
    uint32_t IsClosed() {
        // Starts at 2, neither open nor closed, so an unanswered message fails a check for either
        // state.
        uint32_t closed = 2;
        FrameSendMsg(m_chat, GM_CHAT_MSG_IS_CLOSED, 0, (uintptr_t)&closed);
        return closed;
    }
};

TEST_F(GmChatFrameTest, EnterSendsTheLineAndClosesWhatTypingOpened) {
    EXPECT_EQ(IsClosed(), 1u);
    EXPECT_FALSE(FrameIsShown(Message()));
    Key(KEY_ENTER);
    // The first Enter opens the chat for typing, and the second sends the line. Since typing
    // opened the chat, sending closes it again.
    EXPECT_EQ(IsClosed(), 0u);
    EXPECT_TRUE(FrameIsShown(Message()));
    EXPECT_TRUE(FrameIsFocused(Message()));
    Type(u"hello there");
    Key(KEY_ENTER);
    ASSERT_EQ(m_fake.sent.size(), 1u);
    EXPECT_EQ(m_fake.sent[0].first, u"#hello there");
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(IsClosed(), 1u);
    EXPECT_EQ(m_fake.values[GM_CHAT_PREF_STATE], GM_CHAT_CLOSED);

    // Escape drops the text; the command key starts one with "/".
    Key(KEY_ENTER);
    Type(u"never mind");
    Key(KEY_ESCAPE);
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(IsClosed(), 1u);
    EXPECT_EQ(m_fake.sent.size(), 1u);
    // Nothing holds the focus now, so the slash has to come from the chat's own key action and not
    // from typing into the line.
    FrameSetFocus(0);
    Key(KEY_SLASH);
    EXPECT_EQ(Text(), u"/");
    EXPECT_TRUE(FrameIsFocused(Message()));
}

TEST_F(GmChatFrameTest, TheMessageLineTakesItsTabsColour) {
    Key(KEY_ENTER);
    auto color = [this] {
        uint32_t value = 0;
        // Notification 12 makes the message line ask its parent for its text colour, and the
        // parent writes the answer into value.
        FrameNotify(Message(), 12, 0, (uintptr_t)&value);
        return value;
    };
    Type(u"hi");
    EXPECT_EQ(color(), 0xff80c0ffu);  // tab 3
    Type(u"/wave");
    EXPECT_EQ(color(), 0xffffffffu);
    Key(KEY_ESCAPE);
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, (uintptr_t)u"Ann", 0);
    Type(u"hi");
    EXPECT_EQ(color(), 0xffe0e0e0u);
}

TEST_F(GmChatFrameTest, RefusedCharactersShowAWarningAndEnterSendsNothing) {
    Key(KEY_ENTER);
    auto type = [this](char16_t c) {
        // Sends a single character to the edit line the way typing would, which lets the line
        // judge it; setting the text as a whole would not show that path.
        const FrameCharMsg msg = {c, 0, 0};
        FrameMsgDispatch(FrameFromId(Message()), FRAME_MSG_CHAR, (uintptr_t)&msg, 0);
    };
    type(u'h');
    EXPECT_FALSE(FrameGetChild(Message(), 0x1000000));
    type(u'\ue000');  // in no script
    // The refused character does enter the text. The warning is a child of the edit line with id
    // 0x1000000, and while it exists Enter sends nothing and keeps the text for correction.
    ASSERT_EQ(Text(), u"h\ue000");
    EXPECT_TRUE(FrameGetChild(Message(), 0x1000000));
    Key(KEY_ENTER);
    EXPECT_TRUE(m_fake.sent.empty());
    EXPECT_EQ(Text(), u"h\ue000");
    FrameKeyDown(18, 0, 0);  // Backspace
    FrameKeyUp(18, 0, 0);
    EXPECT_FALSE(FrameGetChild(Message(), 0x1000000));
    Key(KEY_ENTER);
    ASSERT_EQ(m_fake.sent.size(), 1u);
    EXPECT_EQ(m_fake.sent[0].first, u"#h");
}

TEST_F(GmChatFrameTest, HistoryRecallsSentLines) {
    Key(KEY_ENTER);
    Type(u"first");
    Key(KEY_ENTER);
    // Sending closed the chat, so another Enter is needed to reopen it before typing.
    Key(KEY_ENTER);
    Type(u"second");
    Key(KEY_ENTER);
    Key(KEY_ENTER);
    // Key 31 steps to older lines and key 28 back to newer ones, so the sequence reads second,
    // first, second.
    Key(31);
    EXPECT_EQ(Text(), u"second");
    Key(31);
    EXPECT_EQ(Text(), u"first");
    Key(28);
    EXPECT_EQ(Text(), u"second");
}

TEST_F(GmChatFrameTest, WhisperTabLimitsTheMessageByTheName) {
    // The bracketed addition is dropped from the name, which leaves ten characters.
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, (uintptr_t)u"Mara Quill (away)", 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_chat, GM_CHAT_EDIT_NAME)));
    char16_t name[32] = {};
    CtlEditGetText(FrameGetChild(m_chat, GM_CHAT_EDIT_NAME), name, 32);
    EXPECT_EQ(std::u16string(name), u"Mara Quill");
    Type(std::u16string(200, u'y').c_str());
    // Name and message share one limit: the ten characters of the name come off what the message
    // may hold.
    EXPECT_EQ(Text().size(), GM_CHAT_INSERT_CHARS - 10);
    Type(u"hi");
    Key(KEY_ENTER);
    ASSERT_EQ(m_fake.sent.size(), 1u);
    EXPECT_EQ(m_fake.sent[0].first, u"\"Mara Quill,hi");
}

TEST_F(GmChatFrameTest, TheNameLineOffersTheRecentWhisperNames) {
    TArray<char16_t> names;
    for (const char16_t* name : {u"Mara Quill", u"Ann"}) {
        const char16_t* coded = TextMakeCodedV(8, TEXT_PARAM_STR1, name, TEXT_PARAM_END);
        // The loop runs one past the length on purpose, so each name is packed together with its
        // terminator and the list can be taken apart again.
        for (const char16_t* c = coded; c <= coded + StrLen(coded); ++c)
            names.Add(*c);
    }
    FrameBroadcastMsg(GM_CHAT_UI_NAME_SET, (uintptr_t)&names, 0);
    // A whisper without a name puts the focus on the name line, which is when the recent names are
    // offered.
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, 0, 0);
    const FrameId name = FrameGetChild(m_chat, GM_CHAT_EDIT_NAME);
    EXPECT_TRUE(FrameIsFocused(name));
    const FrameId list = CtlEditAutoCompleteGetList(name);
    ASSERT_TRUE(list);
    EXPECT_TRUE(FrameGetChild(list, 0));
    EXPECT_TRUE(FrameGetChild(list, 1));
    EXPECT_FALSE(FrameGetChild(list, 2));
}

TEST_F(GmChatFrameTest, InsertedTextFitsOrIsRefused) {
    const std::u16string link = u"[" + std::u16string(26, u'n') + u";T]";
    ASSERT_EQ(link.size(), 30u);
    Key(KEY_ENTER);
    Type(std::u16string(95, u'a').c_str());
    // The line holds 95 units and the link has 30. At 125 the insert is refused as a whole: the
    // text stays as it was and a system message explains why. From 90 the total is 120, which
    // fits.
    FrameBroadcastMsg(GM_CHAT_UI_INSERT, (uintptr_t)link.c_str(), 0);
    EXPECT_EQ(Text(), std::u16string(95, u'a'));
    ASSERT_EQ(m_fake.shown.size(), 1u);
    EXPECT_EQ(m_fake.shown[0].first, CHAT_CHANNEL_SYSTEM);
    EXPECT_EQ(m_fake.shown[0].second, std::u16string(TextMakeCoded(GM_CHAT_TEXT_TOO_LONG)));
    Type(std::u16string(90, u'a').c_str());
    FrameBroadcastMsg(GM_CHAT_UI_INSERT, (uintptr_t)link.c_str(), 0);
    EXPECT_EQ(Text(), std::u16string(90, u'a') + link);
}

TEST_F(GmChatFrameTest, TheStateButtonOpensTheFiltersAndTheGuildClosesItsTabs) {
    const FrameId button = FrameGetChild(m_chat, GM_CHAT_BTN_STATE);
    // From the closed state a click opens the chat with its filters; the second click further down
    // closes it.
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_chat, GM_CHAT_FILTERS)));
    EXPECT_EQ(m_fake.values[GM_CHAT_PREF_STATE], GM_CHAT_OPEN_FILTERS);
    FrameId tabs = FrameGetChild(m_chat, GM_CHAT_TABS_CHILD);
    EXPECT_TRUE(CtlPageIsPageEnabled(tabs, 2));  // the guild's page
    FrameBroadcastMsg(GM_CHAT_UI_GUILD_CLEARED, 0, 0);
    // Looked up again instead of reusing the old id, so the checks hold even if losing the guild
    // rebuilds the tab control.
    tabs = FrameGetChild(m_chat, GM_CHAT_TABS_CHILD);
    EXPECT_FALSE(CtlPageIsPageEnabled(tabs, 2));
    EXPECT_FALSE(CtlPageIsPageEnabled(tabs, 1));  // the alliance's
    EXPECT_EQ(CtlPageGetCurrent(tabs), 3);        // still the chosen tab
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(IsClosed(), 1u);
}

// The tabs are a paged control whose pages are the chat's tabs: choosing one
// turns the chat to it, and the chat's tab shows as the control's page.
TEST_F(GmChatFrameTest, TheTabControlFollowsTheChatsTab) {
    FrameSendMsg(m_chat, GM_CHAT_MSG_OPEN_TYPING, 0, 0);
    const FrameId tabs = FrameGetChild(m_chat, GM_CHAT_TABS_CHILD);
    ASSERT_TRUE(tabs);
    EXPECT_EQ(CtlPageGetCurrent(tabs), 3);
    for (const GmChatTabRow& row : GM_CHAT_TAB_ROWS) {
        // A tab button's child id is the bitwise complement of its page, so page 0 has id -1 and
        // page 4 has -5, apart from the page numbers themselves.
        const FrameId tab = FrameGetChild(tabs, ~(int32_t)row.page);
        ASSERT_TRUE(tab) << row.page;
        EXPECT_TRUE(FrameHasClass(tab, GmChatTabBtnProc));
    }
    // A click on the trade tab: the chat sends on the trade channel.
    FrameNotify(FrameGetChild(tabs, ~4), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(CtlPageGetCurrent(tabs), 4);
    EXPECT_EQ(m_fake.values[GM_CHAT_PREF_TAB], 4u);
    Type(u"selling");
    Key(KEY_ENTER);
    ASSERT_EQ(m_fake.sent.size(), 1u);
    EXPECT_EQ(m_fake.sent[0].first, u"$selling");
    // Shift and the guild's hot key, and a whisper, turn the control too.
    FrameKeyDown(50, 0, EVT_MOD_SHIFT);
    FrameKeyUp(50, 0, EVT_MOD_SHIFT);
    EXPECT_EQ(CtlPageGetCurrent(tabs), 2);
    FrameSendMsg(m_chat, GM_CHAT_MSG_WHISPER, (uintptr_t)u"Ann", 0);
    EXPECT_EQ(CtlPageGetCurrent(tabs), 5);
}

// The state button draws the closed image while the chat is closed and the
// open one in both open states; before the chat has a state, none.
TEST_F(GmChatFrameTest, TheStateButtonShowsTheChatsState) {
    const FrameId button = FrameGetChild(m_chat, GM_CHAT_BTN_STATE);
    EXPECT_TRUE(FrameHasClass(button, GmChatBtnProc));
    EXPECT_EQ(GmChatBtnImage(button), 0);
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(GmChatBtnImage(button), 1);
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(GmChatBtnImage(button), 0);
    FrameSendMsg(m_chat, GM_CHAT_MSG_OPEN_TYPING, 0, 0);
    EXPECT_EQ(GmChatBtnImage(button), 1);
    FrameSendMsg(m_chat, GM_CHAT_MSG_CLOSE, 0, 0);
    EXPECT_EQ(GmChatBtnImage(button), 0);

    // A button made without a chat around it has no state to show, which the image function
    // answers with -1. The fixture does not know this frame, so the test destroys it itself.
    CtlBtnCreateParam none = {nullptr};
    const FrameId alone = FrameCreate(0, 0, 0, GmChatBtnProc, &none, nullptr);
    EXPECT_EQ(GmChatBtnImage(alone), -1);
    FrameDestroy(alone);
}

TEST_F(GmChatFrameTest, UncheckingAFilterHidesTheChannel) {
    FrameSendMsg(m_chat, GM_CHAT_MSG_OPEN_FILTERS, 0, 0);
    FrameId filters = FrameGetChild(m_chat, GM_CHAT_FILTERS);
    // The filter box's children are numbered by page, so child 2 stands for channel 11. Unchecking
    // it sets flag 9, because the flags mean hidden, not shown.
    FrameNotify(FrameGetChild(filters, 2), CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
    EXPECT_EQ(m_fake.flags[9], 1u);  // channel 11's flag
    EXPECT_TRUE(ChatChannelIsHidden(11));
}

// Runs the log without the chat frame around it, so the tests send what the chat would: message 70
// with 1 for open and 0 for closed. Messages 71 and 74 ask a single line whether its time has run
// out and whether it has text.
class GmChatLogTest : public GmChatTest {
protected:
    FrameId m_log = 0;
    void SetUp() override {
        GmChatTest::SetUp();
        m_log = FrameCreate(0, 0, GM_CHAT_LOG, GmChatLogProc, nullptr, u"Log");
        Coord2f point = {0, 0}, size = {400, 200};
        // Tests that measure positions rely on this height: a line's bottom is in sight when it
        // lies between 0 and 200.
        FrameSetPosition(m_log, &point, &size);
    }
    void TearDown() override {
        // Destroyed while the services and the property context are still in place, since the base
        // teardown removes both.
        FrameDestroy(m_log);
        FrameFreeReleasedIds();
        GmChatTest::TearDown();
    }
    void Add(uint32_t channel, const char16_t* text) {
        const std::u16string coded = TextMakeCodedV(8, TEXT_PARAM_STR1, text, TEXT_PARAM_END);
        // The payload is the channel and a pointer to the coded text. Both are locals, so they are
        // valid only during the broadcast.
        const uintptr_t payload[2] = {channel, (uintptr_t)coded.c_str()};
        FrameBroadcastMsg(GM_CHAT_UI_TEXT, (uintptr_t)payload, 0);
    }
    bool Faded(uint32_t slot) { return FrameSendMsg(GmChatLogItem(m_log, slot), 71, 0, 0) != 0; }
    // Message 74 answers nonzero when the line has text, so the result is inverted.
    bool Empty(uint32_t slot) { return FrameSendMsg(GmChatLogItem(m_log, slot), 74, 0, 0) == 0; }
    // The text system's answer to a line's decode: its markup text, which
    // the line rewrites before it shows.
    void Decoded(uint32_t slot, const char16_t* text) {
        // The markup control is child 0 of the line's frame, and the message goes to it directly.
        FrameId markup = FrameGetChild(GmChatLogItem(m_log, slot), 0);
        FrameTextTagMsg msg = {0, text};
        FrameMsgDispatch(FrameFromId(markup), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
    }
    std::u16string Shown(uint32_t slot) {
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(FrameGetChild(GmChatLogItem(m_log, slot), 0), &text);
        // Nothing decoded leaves the array empty, and its pointer is then not used.
        return text.Count() ? text.Ptr() : u"";
    }
    // The caller names the slot the new line will land in: the count of lines so far, or the
    // oldest slot once the log is full.
    void AddDecoded(uint32_t slot, const char16_t* text) {
        Add(3, u"x");
        Decoded(slot, text);
    }
    // Registers one font for the whole character range and a body style with it. Tests that
    // measure positions or read drawn lines call this before adding lines.
    static void Font() {
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    }
    FrameId View() { return GmChatLogView(m_log); }
    FrameId Bar() { return FrameGetChild(View(), CTL_VIEW_CHILD_VSCROLL); }
    // Where a line's bottom edge lies in the log: 0 at the log's bottom,
    // below it when negative.
    float Bottom(uint32_t slot) {
        // The frame's own origin is its lower left corner and y grows upward, so mapping (0, 0)
        // into the log gives the bottom edge.
        const Coord2f origin = {0, 0};
        Coord2f at;
        FrameMapPoint(&at, GmChatLogItem(m_log, slot), &origin, m_log);
        return at.y;
    }
    // At the log's bottom, give or take the one unit the view's range
    // takes beyond the page.
    bool AtBottom(uint32_t slot) { return Bottom(slot) >= 0.0f && Bottom(slot) <= 1.0f; }
    // Wheel clicks on the view (away from the player when positive), each
    // scrolled through in the frame time the bar takes.
    void Wheel(int32_t clicks) {
        for (int32_t n = 0; n < std::abs(clicks); ++n) {
            // One click is 120 in the message's unsigned field, and a click towards the player is
            // -120 stored the same way.
            FrameMouseMsg wheel = {clicks > 0 ? 120u : (uint32_t)-120, 0, 10, 10, 1, 0, 0};
            FrameMsgDispatch(FrameFromId(View()), FRAME_MSG_MOUSE_WHEEL, (uintptr_t)&wheel, 0);
            // The bar scrolls smoothly, so after each click its full scrolling time is played;
            // otherwise the next click would start from a position still in motion.
            FrameUpdateMsg time = {CTL_SCROLL_SMOOTH_SECONDS, CTL_SCROLL_SMOOTH_SECONDS};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&time, 0);
        }
        FrameLayoutRun();
    }
};

TEST_F(GmChatLogTest, TheFiveHundredThirteenthLineReusesTheOldestFrame) {
    for (uint32_t n = 0; n < GM_CHAT_LOG_SIZE; ++n)
        Add(3, u"line");
    EXPECT_EQ(GmChatLogItemCount(m_log), GM_CHAT_LOG_SIZE);
    const FrameId oldest = GmChatLogItem(m_log, 0);
    Add(3, u"one more");
    EXPECT_EQ(GmChatLogItemCount(m_log), GM_CHAT_LOG_SIZE);
    // Slots do not stand for age: once the log is full, slot 0 holds the newest line and slot 1
    // the oldest.
    EXPECT_EQ(GmChatLogItem(m_log, 0), oldest);  // the same frame, now the newest
    EXPECT_FALSE(GmChatLogItem(m_log, GM_CHAT_LOG_SIZE));
}

TEST_F(GmChatLogTest, LinesFadeAfterTheirTimeOnlyWhileClosedAndFiltersHideThem) {
    Add(3, u"old");
    Decoded(0, u"old");
    FrameSendMsg(m_log, 70, 1, 0);  // the chat shows its filters
    Add(11, u"team");
    Decoded(1, u"team");
    EXPECT_FALSE(Empty(1));
    // A line's time runs out between 18 and 19 seconds. It is marked as faded then even while the
    // chat is open, but only a closed log acts on the mark.
    FrameTimerAdvance(18.0f);
    EXPECT_FALSE(Faded(0));
    FrameTimerAdvance(1.0f);
    EXPECT_TRUE(Faded(0));
    EXPECT_TRUE(Faded(1));
    EXPECT_EQ(FrameGetOpacity(GmChatLogItem(m_log, 1)), 1.0f);  // open: no fade
    EXPECT_TRUE(FrameIsShown(GmChatLogItem(m_log, 1)));
    FrameSendMsg(m_log, 70, 0, 0);
    EXPECT_FALSE(FrameIsShown(GmChatLogItem(m_log, 1)));  // closed: faded lines go

    // A hidden channel's lines go at once; shown again, at full opacity.
    m_fake.flags[9] = 1;
    const uint32_t notice[2] = {9, 1};
    FrameBroadcastMsg(GM_CHAT_UI_PREF_FLAG, (uintptr_t)notice, 0);
    EXPECT_FALSE(FrameIsShown(GmChatLogItem(m_log, 1)));
    EXPECT_TRUE(FrameIsShown(GmChatLogItem(m_log, 0)));
    m_fake.flags[9] = 0;
    // The same notice goes out again with 1 as its value, yet the line comes back: the log goes by
    // the stored preference, not by the value in the notice.
    FrameBroadcastMsg(GM_CHAT_UI_PREF_FLAG, (uintptr_t)notice, 0);
    EXPECT_TRUE(FrameIsShown(GmChatLogItem(m_log, 1)));
    EXPECT_EQ(FrameGetOpacity(GmChatLogItem(m_log, 1)), 1.0f);
}

// A line caught in its fade while the chat is closed comes back at full
// opacity and stays there: when the chat opens, when a filter changes and
// when its frame takes a new line.
TEST_F(GmChatLogTest, ALineBroughtBackInItsFadeStaysAtFullOpacity) {
    const struct Case {
        const char* name;
        std::function<void()> bringBack;
    } cases[] = {
        {"open", [this] { FrameSendMsg(m_log, 70, 1, 0); }},
        {"filter",
         [] {
             const uint32_t notice[2] = {9, 0};
             FrameBroadcastMsg(GM_CHAT_UI_PREF_FLAG, (uintptr_t)notice, 0);
         }},
        {"reused",
         [this] {
             // One line is already there, so the first 511 additions fill the log and the last one
             // takes over slot 0, the fading line.
             for (uint32_t n = 1; n <= GM_CHAT_LOG_SIZE; ++n)
                 Add(3, u"more");
         }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh log, because the one before left its log open, refiltered or
        // full. The last one is destroyed by TearDown.
        FrameDestroy(m_log);
        FrameFreeReleasedIds();
        m_log = FrameCreate(0, 0, GM_CHAT_LOG, GmChatLogProc, nullptr, u"Log");
        Add(3, u"line");
        const FrameId item = GmChatLogItem(m_log, 0);
        // At 18.6 seconds the line's time has just run out, and the content update then carries
        // the fade partway down.
        FrameTimerAdvance(18.6f);
        FrameContentUpdate(1.0f);
        ASSERT_LT(FrameGetOpacity(item), 0.9f) << c.name;  // fading
        c.bringBack();
        EXPECT_EQ(FrameGetOpacity(item), 1.0f) << c.name;
        // Time goes on after the line came back; a fade that was still running would pull the
        // opacity down again here.
        FrameContentUpdate(2.0f);
        EXPECT_EQ(FrameGetOpacity(item), 1.0f) << c.name;
    }
}

// A frame reused before its old line's time ran out fades after its new
// line's own time, not the old one's.
TEST_F(GmChatLogTest, AReusedLineFadesAfterItsOwnTime) {
    for (uint32_t n = 0; n < GM_CHAT_LOG_SIZE; ++n)
        Add(3, u"line");
    FrameTimerAdvance(10.0f);
    Add(3, u"reused");  // slot 0
    // Nineteen seconds after the start the untouched line in slot 1 has faded, but the reused
    // frame's line is only nine seconds old. Ten more bring it to nineteen as well.
    FrameTimerAdvance(9.0f);
    EXPECT_TRUE(Faded(1));
    EXPECT_FALSE(Faded(0));
    FrameTimerAdvance(10.0f);
    EXPECT_TRUE(Faded(0));
}

TEST_F(GmChatLogTest, LinesShowTheirRewrittenTextAndEmptyOnesHide) {
    Add(9, u"x");
    Add(9, u"y");
    // The four units of the word use and its space become a quote of 4, and the quote of 0 at the
    // end stands for the empty rest after the link.
    Decoded(0, u"Ann: <quote>use [Bow;T1b]");
    EXPECT_EQ(Shown(0), u"Ann: <quote=4>use <a=2 color=@Quest>[</a><a=2 color=4292927712><quote=3>Bow</a>"
                        u"<a=2 color=@Quest>]</a><quote=0>");
    EXPECT_TRUE(FrameIsShown(GmChatLogItem(m_log, 0)));
    Decoded(1, u"");
    EXPECT_TRUE(Empty(1));
    EXPECT_FALSE(FrameIsShown(GmChatLogItem(m_log, 1)));
    // Opened, an empty line stays hidden.
    FrameSendMsg(m_log, 70, 1, 0);
    EXPECT_FALSE(FrameIsShown(GmChatLogItem(m_log, 1)));
    EXPECT_TRUE(FrameIsShown(GmChatLogItem(m_log, 0)));
}

// What a team line draws: the player's paragraphs on lines of their own,
// and whatever tags the player wrote as text.
TEST_F(GmChatLogTest, TeamLinesShowTheirParagraphsAndTheQuotedTagsAsText) {
    Font();
    FrameSendMsg(m_log, 70, 1, 0);
    struct Case {
        uint32_t channel;
        const char16_t* decoded;
        std::vector<std::u16string> lines;
    } cases[] = {
        {11, u"Ann: <quote>one<quote><p>two <b>x</b>", {u"Ann: one<quote>", u"two <b>x</b>"}},
        {11, u"Ann: <quote><quote><b>x<p>y", {u"Ann: <quote><b>x", u"y"}},
        {11, u"Ann: <quote>no paragraphs <a=1>", {u"Ann: no paragraphs <a=1>"}},
        {3, u"Ann: <quote>one<p>two", {u"Ann: one<p>two"}},
    };
    for (uint32_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        Add(c.channel, u"x");
        // The log starts empty, so case n lands in slot n.
        Decoded(n, c.decoded);
        FrameLayoutRun();
        TArray<CtlTextMlRunLine> runs;
        CtlTextMlGetRunLinesForTest(FrameGetChild(GmChatLogItem(m_log, n), 0), &runs);
        std::vector<std::u16string> lines;
        float y = 0;
        for (const CtlTextMlRunLine& run : runs) {
            const std::u16string text(run.line.text, run.line.drawn);
            if (text.empty())
                continue;
            // One drawn line can consist of several runs, split where the markup changes. Runs
            // with the same y0 are joined, and a change of y0 starts the next line.
            if (lines.empty() || run.line.box.y0 != y)
                lines.emplace_back();
            y = run.line.box.y0;
            lines.back() += text;
        }
        EXPECT_EQ(lines, c.lines) << n;
    }
}

// The log is a scrolling view over its lines: closed it shows the newest
// lines and no bar and lets the mouse through; open, its bar shows and the
// wheel and the bar move it. A new line keeps the view at the bottom only
// when it was there.
TEST_F(GmChatLogTest, TheLogScrollsAndKeepsItsBottomInSightOnlyWhenThere) {
    Font();
    // Forty lines in a font 12 units high are far more than the log's 200 units can show, so there
    // is something to scroll.
    for (uint32_t n = 0; n < 40; ++n)
        AddDecoded(n, u"a line of the harbour");
    FrameLayoutRun();
    ASSERT_TRUE(Bar());
    EXPECT_FALSE(FrameIsShown(Bar()));
    EXPECT_EQ(FrameGetMouseFlags(View()), 0u);
    // The view and its page are separate frames, so both must give up the mouse for clicks to pass
    // through a closed log.
    EXPECT_EQ(FrameGetMouseFlags(CtlViewGetPage(View())), 0u);
    EXPECT_TRUE(AtBottom(39));  // the newest line at the bottom
    EXPECT_GT(Bottom(0), 200.0f);  // the oldest far above, out of sight

    FrameSendMsg(m_log, 70, 1, 0);
    FrameLayoutRun();
    EXPECT_TRUE(FrameIsShown(Bar()));
    EXPECT_TRUE(FrameGetMouseFlags(View()) & FRAME_MOUSE_WHEEL);
    EXPECT_TRUE(CtlScrollIsScrollable(Bar()));
    EXPECT_TRUE(AtBottom(39));
    Wheel(1);  // away from the player: older lines
    const float scrolled = Bottom(30);
    EXPECT_LT(Bottom(39), 0.0f);  // moved down, out of sight
    EXPECT_GT(scrolled, Bottom(39));

    // Scrolled up, a new line leaves the lines in sight where they are.
    AddDecoded(40, u"a new line");
    FrameLayoutRun();
    EXPECT_EQ(Bottom(30), scrolled);
    EXPECT_LT(Bottom(40), 0.0f);
    Wheel(-1);
    // The wheel click only undoes the earlier one, and the new line has since added its height
    // below, so the end is not reached.
    EXPECT_LT(Bottom(40), 0.0f);  // not yet down to it

    // The bar's thumb dragged to the end: new lines now keep the bottom.
    const CtlViewScroll range = CtlViewGetVertScroll(View());
    FrameNotify(Bar(), CTL_SCROLL_NOTIFY_POSITION, (uint32_t)CtlScrollClamp(INT32_MAX, range.pageSize, range.min, range.max), 0);
    FrameLayoutRun();
    EXPECT_TRUE(AtBottom(40));
    AddDecoded(41, u"another line");
    FrameLayoutRun();
    EXPECT_TRUE(AtBottom(41));

    // Scrolled up and closed, the log shows its newest lines again.
    Wheel(3);
    EXPECT_LT(Bottom(41), 0.0f);
    FrameSendMsg(m_log, 70, 0, 0);
    FrameLayoutRun();
    EXPECT_TRUE(AtBottom(41));
    EXPECT_FALSE(FrameIsShown(Bar()));
}

// Once the log is full, the oldest line's frame becomes the newest line:
// scrolled up, the lines in sight stay put; at the bottom, the new line
// shows there.
TEST_F(GmChatLogTest, ARecycledLineLeavesTheLinesInSightPut) {
    Font();
    // Every third line is long enough to take two rows. The frames recycled below thus differ in
    // height, and keeping the view still needs the real height of each line that goes, not a fixed
    // step.
    for (uint32_t n = 0; n < GM_CHAT_LOG_SIZE; ++n)
        AddDecoded(n, n % 3 ? u"a line" : u"a longer line of the harbour that takes two lines at this width of the log");
    FrameSendMsg(m_log, 70, 1, 0);
    FrameLayoutRun();
    Wheel(2);
    // Slot 500 is the mark for the lines in sight, and the two assertions make sure it really lies
    // within the log before it is compared.
    const float before = Bottom(500);
    ASSERT_GT(before, 0.0f);
    ASSERT_LT(before, 200.0f);
    for (uint32_t n = 0; n < 3; ++n) {
        Add(3, u"x");
        // The log is full, so additions take slots 0, 1 and 2 in turn. Each lands below the view,
        // so its bottom is negative.
        Decoded(n, u"a recycled line");  // slot n, the oldest frame, reused
        FrameLayoutRun();
        EXPECT_EQ(Bottom(500), before) << n;
        EXPECT_LT(Bottom(n), 0.0f) << n;
    }
    // Down at the bottom, the next one shows there.
    Wheel(-100);
    Add(3, u"x");
    Decoded(3, u"at the bottom");
    FrameLayoutRun();
    EXPECT_TRUE(AtBottom(3));
}

// Time stamps turned on re-set every line from the chat module's store,
// also after the log's frames were reused: each frame gets its own line.
TEST_F(GmChatLogTest, TimeStampsReSetEveryLineInItsPlaceAfterTheLogWrapped) {
    ChatStartupState();
    // Two letters label a line, which allows 676 different labels. The 589 lines used here
    // therefore have distinct texts, and a line in the wrong slot is noticed.
    auto text = [](uint32_t n) {
        return u"line " + std::u16string(1, (char16_t)(u'A' + n / 26 % 26)) + std::u16string(1, (char16_t)(u'a' + n % 26));
    };
    // 77 lines more than fit, so the log has wrapped partway and the oldest line sits in slot 77,
    // not in slot 0.
    constexpr uint32_t LINES = GM_CHAT_LOG_SIZE + 77;
    for (uint32_t n = 0; n < LINES; ++n) {
        const std::u16string coded = TextMakeCodedV(8, TEXT_PARAM_STR1, text(n).c_str(), TEXT_PARAM_END);
        // The same line goes into the chat module's store and into the log, in the same order,
        // because the later re-set reads the store and must match entries to slots.
        ChatLogAdd(coded.c_str(), n % 2 ? 3 : 9);
        Add(n % 2 ? 3 : 9, text(n).c_str());
    }
    // The preference is set before the notice is sent, since the log reads it when the notice
    // arrives.
    m_fake.flags[GM_CHAT_PREF_TIMES] = 1;
    const uint32_t notice[2] = {GM_CHAT_PREF_TIMES, 1};
    FrameBroadcastMsg(GM_CHAT_UI_PREF_FLAG, (uintptr_t)notice, 0);
    // Line n went to slot n % 512.
    for (uint32_t n = LINES - GM_CHAT_LOG_SIZE; n < LINES; ++n) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(GmChatLogItem(m_log, n % GM_CHAT_LOG_SIZE), 0), &coded);
        const std::u16string got = coded.Count() ? coded.Ptr() : u"";
        // The text now has a time stamp around it, so the label is searched for inside the coded
        // text instead of compared with the whole.
        EXPECT_NE(got.find(text(n)), std::u16string::npos) << n;
        // The frame's user data holds the line's channel, which must move along with the text: 3
        // for odd lines and 9 for even ones.
        EXPECT_EQ(FrameGetUserData(GmChatLogItem(m_log, n % GM_CHAT_LOG_SIZE)), n % 2 ? 3u : 9u) << n;
    }
    ChatShutdownState();
}

// A name link with the modifier selects the player's agent by the whole
// name, however long a name may be.
TEST_F(GmChatLogTest, ANameLinkSelectsThePlayerByItsWholeName) {
    const std::u16string longest(GM_CHAT_NAME_CHARS, u'n');
    Font();
    for (const std::u16string& name : {std::u16string(u"Ann Quill"), longest}) {
        m_fake.looked.clear();
        Add(3, u"x");
        // The newest line is in the last slot only because this log has not filled up; after a
        // wrap the count would no longer tell.
        const uint32_t slot = GmChatLogItemCount(m_log) - 1;
        Decoded(slot, (u"<a=1>" + name + u"</a>: hello").c_str());
        FrameLayoutRun();
        FrameId markup = FrameGetChild(GmChatLogItem(m_log, slot), 0);
        // The two ones are the id of the link around the name and the modifier. Without a modifier
        // this test would say nothing about selecting.
        FrameNotify(markup, CTLTEXTML_NOTIFY_ACTIVATED, 1, 1);
        ASSERT_EQ(m_fake.looked.size(), 1u);
        EXPECT_EQ(m_fake.looked[0], name);
        EXPECT_EQ(m_fake.selected, 77u);
    }
}

TEST_F(GmChatLogTest, SystemLinesAndUnknownChannelsStayOut) {
    // None of the three may take a slot: the system channel is kept out of the log, 15 is no
    // channel, and the largest 32-bit value must be rejected before it is used to look anything
    // up.
    Add(CHAT_CHANNEL_SYSTEM, u"system");
    Add(15, u"no such channel");
    Add(0xffffffff, u"nor this");
    EXPECT_EQ(GmChatLogItemCount(m_log), 0u);
}

}  // namespace
