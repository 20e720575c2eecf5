/*
 * Drives the whole quest log through its frames while a table of fake services answers from one
 * global world of quests and objectives. A test fills the world, opens the log, then sends the
 * broadcasts, clicks or decoded texts that would reach it in the game. It checks the resulting
 * frames, the selection, the log lines and the ordered list of requests. The services record
 * requests but announce nothing, so a test must change the world first and broadcast afterwards,
 * as the client does.
 */
#include "ui/game/quest/questlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/controls/uictlgroupheader.h"
#include "ui/game/quest/questservice.h"

namespace questlog_test {
namespace {

struct Quest {
    std::u16string group, name;
    uint32_t flags = 0;
    // While false, questDetails refuses this quest and its page has to request the details.
    bool details = false;
    std::u16string description, objectives, giver;
    uint32_t mapId = QUEST_NO_MAP;
};
struct Objective {
    std::u16string text;
    uint32_t flags = 0;
};
struct World {
    // Ordered by id, so the services enumerate quests and objectives in ascending order, whatever
    // order a test adds them in.
    std::map<uint32_t, Quest> quests;
    std::map<uint32_t, Objective> objectives;
    uint32_t active = 0;  // 0 none
    uint32_t mapKind = 0;
    // One line for each request, such as "details 2" or "active 2". Comparing the whole list
    // checks the order and that nothing else was asked.
    std::vector<std::string> sent;  // requests in order
};
// The services are plain function pointers and their lambdas can capture nothing, so what they
// answer from has to be global.
World s_w;


// The texts handed out point into the world's own strings, so they hold only until a test changes
// or erases that quest or objective.
GmQuestServices MakeServices() {
    GmQuestServices s = {};
    s.questEnum = [](uint32_t* it) {
        auto q = s_w.quests.begin();
        // The iterator is a position in the map, limited to its size so that advance cannot run
        // past the end. With two quests it goes 0, 1, 2, and the third call answers
        // QUEST_ENUM_END.
        std::advance(q, std::min<size_t>(*it, s_w.quests.size()));
        if (q == s_w.quests.end())
            return QUEST_ENUM_END;
        ++*it;
        return q->first;
    };
    s.questInfo = [](uint32_t id, GmQuestInfo* out) {
        auto q = s_w.quests.find(id);
        if (q == s_w.quests.end())
            return false;
        *out = {q->second.group.c_str(), q->second.name.c_str(), q->second.flags};
        return true;
    };
    s.questDetails = [](uint32_t id, GmQuestDetails* out) {
        auto q = s_w.quests.find(id);
        if (q == s_w.quests.end() || !q->second.details)
            return false;
        *out = {q->second.description.c_str(), q->second.objectives.c_str(), q->second.giver.c_str(),
                q->second.mapId};
        return true;
    };
    s.activeQuest = [](uint32_t* id) {
        *id = s_w.active;
        return s_w.active != 0;
    };
    // Records the request and leaves the quest in place. A test that wants the quest gone erases
    // it and broadcasts QUEST_UI_REMOVED itself.
    s.abandonQuest = [](uint32_t id) { s_w.sent.push_back("abandon " + std::to_string(id)); };
    s.requestQuestDetails = [](uint32_t id) { s_w.sent.push_back("details " + std::to_string(id)); };
    // Unlike abandoning, this takes effect at once, so a second click on the same quest meets a
    // world where it is already active.
    s.setActiveQuest = [](uint32_t id) {
        s_w.active = id;
        s_w.sent.push_back("active " + std::to_string(id));
    };
    s.clearActiveQuest = [] {
        s_w.active = 0;
        s_w.sent.push_back("clear");
    };
    s.objectiveEnum = [](uint32_t* it) {
        auto o = s_w.objectives.begin();
        std::advance(o, std::min<size_t>(*it, s_w.objectives.size()));
        if (o == s_w.objectives.end())
            return QUEST_ENUM_END;
        ++*it;
        return o->first;
    };
    s.objective = [](uint32_t id, GmQuestObjective* out) {
        auto o = s_w.objectives.find(id);
        if (o == s_w.objectives.end())
            return false;
        *out = {o->second.text.c_str(), o->second.flags};
        return true;
    };
    s.mapKind = [] { return s_w.mapKind; };
    s.currentMapName = [] { return 5000u; };
    // Gives each mission in the table its own name id, so mission 12 is named by 6012.
    // QUEST_NO_MAP and above have no name and answer 0.
    s.missionName = [](uint32_t mission) { return mission < QUEST_NO_MAP ? 6000 + mission : 0u; };
    s.tipTextProc = FrameDefProc;
    return s;
}
const GmQuestServices s_services = MakeServices();

// Makes a valid coded text out of a literal, as the server's texts must be. A bare literal such as
// u"raw" stands for a malformed one.
std::u16string Lit(const char16_t* text) {
    return TextMakeCodedV(8, TEXT_PARAM_STR1, text, TEXT_PARAM_END);
}
// The key of a group that is named by its text is the hash of that coded text. The groups chosen
// by flag have the fixed keys 0 and 1 instead.
uint32_t Key(const char16_t* text) {
    return StrHash(Lit(text).c_str());
}

class QuestLogTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // The world and the remembered group titles are global and would carry over from the test
        // before, so both are cleared before the services are installed.
        s_w = World{};
        QuestGroupStaticReset();
        GmQuestSetServices(&s_services);
    }
    void TearDown() override {
        FrameScriptTest::TearDown();
        GmQuestSetServices(nullptr);
        QuestGroupStaticReset();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Group texts and names arrive coded: each literal stands inside string 8.
    static Quest MakeQuest(const char16_t* group, const char16_t* name, uint32_t flags = 0) {
        Quest q;
        q.group = Lit(group);
        q.name = Lit(name);
        q.flags = flags;
        return q;
    }
    static FrameId Open() { return FrameCreate(0, 0, 57, QuestLogProc, nullptr, nullptr); }
    // Goes from a view through its container to the page at code 0. A page already being destroyed
    // counts as none, so a test does not look at one the log has just replaced.
    static FrameId ViewPage(FrameId view) {
        const FrameId container = view ? FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER) : 0;
        const FrameId page = container ? FrameGetChild(container, 0) : 0;
        return page && !FrameIsDestroying(page) ? page : 0;
    }
    static FrameId List(FrameId log) { return ViewPage(FrameGetChild(log, QUEST_LOG_CHILD_LIST)); }
    static FrameId Groups(FrameId log) { return FrameGetChild(List(log), QUEST_LIST_CHILD_GROUPS); }
    static FrameId Group(FrameId log, uint32_t key) { return FrameGetChild(Groups(log), (int32_t)key); }
    static FrameId Entries(FrameId group) { return FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES); }
    // The group is checked first because an entry may be asked for whose group does not exist; the
    // answer is then 0, like that for a missing entry.
    static FrameId Entry(FrameId log, uint32_t key, QuestTag tag) {
        const FrameId group = Group(log, key);
        return group ? FrameGetChild(Entries(group), QuestEntryKey(tag)) : 0;
    }
    // Lists the children in sibling order, which is what the sorting tests compare, and leaves out
    // those being destroyed.
    static std::vector<FrameId> Children(FrameId parent) {
        std::vector<FrameId> out;
        for (FrameId f = parent ? FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0) : 0; f;
             f = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, f))
            if (!FrameIsDestroying(f))
                out.push_back(f);
        return out;
    }
    static std::vector<int32_t> Codes(FrameId parent) {
        std::vector<int32_t> codes;
        for (FrameId f : Children(parent))
            codes.push_back(FrameGetCode(f));
        return codes;
    }
    static QuestTag Selected(FrameId log) {
        // Starts from a tag that matches no real entry, so a list that does not answer fails the
        // comparison instead of passing as QUEST_TAG_NONE.
        QuestTag tag = {9, 9};
        FrameSendMsg(List(log), QUEST_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&tag);
        return tag;
    }
    static FrameId Page(FrameId log) { return ViewPage(FrameGetChild(log, QUEST_LOG_CHILD_DETAILS)); }
    static QuestTag Shown(FrameId log) {
        // Without a page the answer stays QUEST_TAG_NONE, so a log that shows nothing compares
        // equal to it.
        QuestTag tag = QUEST_TAG_NONE;
        if (const FrameId page = Page(log))
            FrameSendMsg(page, QUEST_PAGE_MSG_GET_TAG, 0, (uintptr_t)&tag);
        return tag;
    }
    // Hands the frame a decoded text directly, so a test decides what a text decodes to and when.
    // The key has to be the one the receiver asked with: 1 for a quest page's objectives and for a
    // group's title.
    static void Decoded(FrameId frame, uint32_t key, const char16_t* text) {
        FrameTextTagMsg tag = {key, text};
        FrameMsgDispatch(FrameFromId(frame), FRAME_MSG_TEXT_TAG, (uintptr_t)&tag, 0);
    }
    // Stands in for the decoder: the name as shown, and its notice.
    static void NameDecoded(FrameId entry, const char16_t* text) {
        Decoded(FrameGetChild(entry, QUEST_ENTRY_CHILD_NAME), 0, text);
    }
    static void Click(FrameId entry, uint32_t modifiers = 0) {
        FrameMouseMsg m = {0, 0, 0, 0, 1, 1, modifiers};
        FrameMsgDispatch(FrameFromId(entry), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&m, 0);
    }
    // The payload is the address of the id, as the handlers expect. Fields after the id, which
    // some of these messages carry in the game, are not supplied.
    static void Broadcast(uint32_t msg, uint32_t id) { FrameBroadcastMsg(msg, (uintptr_t)&id, 0); }
    // A control without text may give a null pointer, from which a string cannot be built, so it
    // is read as empty.
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> out;
        CtlTextGetCodedText(text, &out);
        return out.Ptr() ? out.Ptr() : u"";
    }
    static std::u16string CodedMl(FrameId text) {
        TArray<char16_t> out;
        CtlTextMlGetCodedText(text, &out);
        return out.Ptr() ? out.Ptr() : u"";
    }
    static uint32_t Expanded(FrameId group) { return FrameIsShown(Entries(group)) ? 1 : 0; }
};

constexpr QuestTag Q(uint32_t id) {
    return {QUEST_TYPE_CHALLENGE, id};
}

// --- groups ------------------------------------------------------------------

TEST_F(QuestLogTest, EachQuestLandsInTheGroupItsFlagsAndTextChoose) {
    // The flags overlap on purpose to show which wins: the current area over group 1 for quest 1,
    // and group 1 over group 2 for quest 2. Quest 4 has none and falls back to its own group text.
    s_w.quests[1] = MakeQuest(u"Hills", u"a", QUEST_FLAG_CURRENT_AREA | QUEST_FLAG_GROUP_1);
    s_w.quests[2] = MakeQuest(u"Hills", u"b", QUEST_FLAG_GROUP_1 | QUEST_FLAG_GROUP_2);
    s_w.quests[3] = MakeQuest(u"Marsh", u"c", QUEST_FLAG_GROUP_2);
    s_w.quests[4] = MakeQuest(u"Dunes", u"d");
    const std::u16string area = TextMakeCodedV(QUEST_TEXT_GROUP_AREA, TEXT_PARAM_CODED1, std::u16string(TextMakeCoded(5000u)).c_str(),
                                               TEXT_PARAM_END);
    struct Case {
        QuestTag tag;
        QuestGroupInfo group;
    } cases[] = {
        {QUEST_TAG_MISSION, {0, 0, area}},
        {Q(1), {0, 0, area}},
        {Q(2), {1, 1, std::u16string(TextMakeCoded(QUEST_TEXT_GROUP_1))}},
        {Q(3), {Key(u"Marsh"), 2, TextMakeCodedV(QUEST_TEXT_GROUP_2, TEXT_PARAM_CODED1, Lit(u"Marsh").c_str(), TEXT_PARAM_END)}},
        {Q(4), {Key(u"Dunes"), 3, TextMakeCodedV(QUEST_TEXT_GROUP_OTHER, TEXT_PARAM_CODED1, Lit(u"Dunes").c_str(),
                                                     TEXT_PARAM_END)}},
    };
    // The mission entry and quest 1 must agree in key, sort code and title, since they share the
    // area's group.
    for (const Case& c : cases) {
        QuestGroupInfo got;
        ASSERT_TRUE(QuestGroupOf(c.tag, &got)) << c.tag.challengeCode;
        EXPECT_EQ(got.key, c.group.key) << c.tag.challengeCode;
        EXPECT_EQ(got.sortCode, c.group.sortCode) << c.tag.challengeCode;
        EXPECT_EQ(got.title, c.group.title) << c.tag.challengeCode;
    }
    LogCapture log;
    QuestGroupInfo got;
    EXPECT_FALSE(QuestGroupOf(Q(77), &got));
    EXPECT_FALSE(QuestGroupOf(QUEST_TAG_NONE, &got));
    // Two refusals but one line in the log: the unknown quest and the empty tag are not both
    // reported.
    EXPECT_EQ(s_logged.size(), 1u);
    // An impossible type is a mistake of the program rather than of the server's data, so it stops
    // the program instead of answering false.
    EXPECT_DEATH(QuestGroupOf({3, 0}, &got), "questTag.questType");
}

// The key comes from the group text alone, so both quests land in one group although their flags
// ask for different titles. Quest 1 is enumerated first and gives the group sort code 2; quest 2
// alone would have given 3.
TEST_F(QuestLogTest, QuestsOfOneGroupTextShareTheGroupTheFirstOneTitled) {
    s_w.quests[1] = MakeQuest(u"Marsh", u"a", QUEST_FLAG_GROUP_2);
    s_w.quests[2] = MakeQuest(u"Marsh", u"b");
    const FrameId log = Open();
    EXPECT_EQ(Codes(Groups(log)), (std::vector<int32_t>{(int32_t)Key(u"Marsh")}));
    const FrameId group = Group(log, Key(u"Marsh"));
    uint32_t sort = 9;
    FrameSendMsg(group, QUEST_GROUP_MSG_GET_SORT, 0, (uintptr_t)&sort);
    EXPECT_EQ(sort, 2u);
    std::vector<int32_t> codes = Codes(Entries(group));
    // The names have not been decoded here, so the order of the entries is not what is tested and
    // both sides are put in numeric order.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int32_t>{QuestEntryKey(Q(1)), QuestEntryKey(Q(2))}));
}

TEST_F(QuestLogTest, GroupsGoBySortCodeThenByTheirDecodedTitles) {
    s_w.quests[1] = MakeQuest(u"Zed", u"a");
    s_w.quests[2] = MakeQuest(u"Amber", u"b");
    s_w.quests[3] = MakeQuest(u"X", u"c", QUEST_FLAG_GROUP_1);
    s_w.quests[4] = MakeQuest(u"Y", u"d", QUEST_FLAG_GROUP_2);
    // The objective brings in the mission entry and with it the area's group at key 0, which leads
    // the list.
    s_w.objectives[1] = {Lit(u"o"), 1};
    const FrameId log = Open();
    const int32_t zed = (int32_t)Key(u"Zed"), amber = (int32_t)Key(u"Amber"), y = (int32_t)Key(u"Y");
    // Only the two groups that share sort code 3 need decoded titles; the other three are told
    // apart by their sort codes.
    Decoded(Group(log, Key(u"Zed")), 1, u"Zed quests");
    Decoded(Group(log, Key(u"Amber")), 1, u"Amber quests");
    // Amber now follows y and precedes zed, although Zed was both enumerated and decoded first.
    EXPECT_EQ(Codes(Groups(log)), (std::vector<int32_t>{0, 1, y, amber, zed}));
    // A title that decodes anew moves its group.
    Decoded(Group(log, Key(u"Amber")), 1, u"Zz quests");
    EXPECT_EQ(Codes(Groups(log)), (std::vector<int32_t>{0, 1, y, zed, amber}));
}

TEST_F(QuestLogTest, GuideQuestsComeFirstThenByName) {
    s_w.quests[1] = MakeQuest(u"G", u"n1");
    s_w.quests[2] = MakeQuest(u"G", u"n2", QUEST_FLAG_GUIDE);
    s_w.quests[3] = MakeQuest(u"G", u"n3");
    const FrameId log = Open();
    const FrameId group = Group(log, Key(u"G"));
    // Quest 2 has the last name, Zulu, yet leads because of its guide flag. The other two follow
    // by name: Alpha, which is quest 3, then Bravo, which is quest 1.
    for (auto [id, name] : {std::pair{1u, u"Bravo"}, std::pair{2u, u"Zulu"}, std::pair{3u, u"Alpha"}})
        NameDecoded(FrameGetChild(Entries(group), QuestEntryKey(Q(id))), name);
    EXPECT_EQ(Codes(Entries(group)), (std::vector<int32_t>{QuestEntryKey(Q(2)), QuestEntryKey(Q(3)),
                                                           QuestEntryKey(Q(1))}));
    // A name decoded anew moves its entry, never past the guide.
    NameDecoded(FrameGetChild(Entries(group), QuestEntryKey(Q(1))), u"Aardvark");
    EXPECT_EQ(Codes(Entries(group)), (std::vector<int32_t>{QuestEntryKey(Q(2)), QuestEntryKey(Q(1)),
                                                           QuestEntryKey(Q(3))}));
}

TEST_F(QuestLogTest, CollapsedTitlesStayCollapsedWhenTheLogOpensAgain) {
    s_w.quests[1] = MakeQuest(u"Hills", u"a");
    s_w.quests[2] = MakeQuest(u"Dunes", u"b");
    FrameId log = Open();
    const FrameId hills = Group(log, Key(u"Hills"));
    EXPECT_EQ(Expanded(hills), 1u);
    // The header's own notice stands in for a click on it.
    FrameNotify(FrameGetChild(hills, QUEST_GROUP_CHILD_HEADER), UI_GROUP_HEADER_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(Expanded(hills), 0u);
    // Destroying the log removes its group frames, so the state found on opening again must come
    // from the remembered titles. Dunes, left alone, shows that other groups still open expanded.
    FrameDestroy(log);
    log = Open();
    EXPECT_EQ(Expanded(Group(log, Key(u"Hills"))), 0u);
    EXPECT_EQ(Expanded(Group(log, Key(u"Dunes"))), 1u);
}

// A server naming ever new groups cannot grow the remembered titles past
// their bound, and the closed ones are kept longest.
TEST_F(QuestLogTest, RememberedTitlesAreBounded) {
    // The closed title is entered first and is therefore the oldest, so it would be the first to
    // go if age alone decided.
    QuestGroupSetExpanded(u"closed", false);
    // Asking about an unknown title is enough to remember it. Each turn uses another single
    // character, which makes 3072 different titles against a bound of 1024.
    for (uint32_t i = 0; i < 3 * QUEST_GROUP_TITLES_MAX; ++i)
        QuestGroupIsExpanded(std::u16string(1, (char16_t)(0x100 + i)).c_str());
    EXPECT_EQ(QuestGroupStaticCount(), QUEST_GROUP_TITLES_MAX);
    EXPECT_FALSE(QuestGroupIsExpanded(u"closed"));
}

// --- opening, selection and the active quest ---------------------------------

TEST_F(QuestLogTest, NothingToListLeavesTheLogEmpty) {
    const FrameId log = Open();
    EXPECT_TRUE(Codes(Groups(log)).empty());
    // No entry means no page, no abandon button and no request to the server.
    EXPECT_FALSE(Page(log));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(log, QUEST_LOG_CHILD_ABANDON)));
    EXPECT_TRUE(s_w.sent.empty());
}

TEST_F(QuestLogTest, OpeningChoosesWhatItShows) {
    // The opening choice goes from an active quest with a map marker to the mission entry, then to
    // an active quest without a marker, and last to nothing. Each case differs from a neighbour in
    // one of these conditions.
    struct Case {
        const char* name;
        uint32_t active;
        uint32_t activeFlags;
        bool objectives;
        QuestTag shown;
        std::vector<std::string> sent;
    } cases[] = {
        {"active quest with a marker", 2, QUEST_FLAG_MAP_POSITION, true, Q(2), {}},
        {"active quest without a marker, mission entry", 2, 0, true, QUEST_TAG_MISSION, {}},
        {"active quest without a marker, no mission entry", 2, 0, false, Q(2), {}},
        {"no active quest, mission entry", 0, 0, true, QUEST_TAG_MISSION, {}},
        {"no active quest, no mission entry", 0, 0, false, QUEST_TAG_NONE, {}},
    };
    for (const Case& c : cases) {
        s_w = World{};
        s_w.quests[1] = MakeQuest(u"G", u"a");
        s_w.quests[2] = MakeQuest(u"G", u"b", c.activeFlags);
        // Quest 2 has its details, so showing its page makes no request of its own and an empty
        // list means that the choice was silent too.
        s_w.quests[2].details = true;
        s_w.active = c.active;
        if (c.objectives)
            s_w.objectives[4] = {Lit(u"o"), 0};
        const FrameId log = Open();
        EXPECT_EQ(Shown(log), c.shown) << c.name;
        EXPECT_EQ(Selected(log), c.shown) << c.name;
        EXPECT_EQ(s_w.sent, c.sent) << c.name << ": opening the log asks the server nothing";
        // Opening on the mission entry must not clear an active quest that was merely passed over,
        // as in the second case.
        EXPECT_EQ(s_w.active, c.active) << c.name;
        FrameDestroy(log);
    }
}

// What the log chooses by itself, for what the character client announces,
// is shown without a request: only the player's own choice sets or clears
// the active quest.
TEST_F(QuestLogTest, OnlyThePlayersChoiceChangesTheActiveQuest) {
    struct Case {
        const char* name;
        bool objectiveAtOpening;
        uint32_t msg;
        uint32_t payload;
        QuestTag shown;
        QuestTag click;  // then the player's choice
        const char* asked;
    } cases[] = {
        {"a quest the server adds", true, QUEST_UI_ADDED, 2, Q(2), Q(1), "active 1"},
        {"a quest the server makes active", true, QUEST_UI_MADE_ACTIVE, 1, Q(1), QUEST_TAG_MISSION, "clear"},
        {"an objective while nothing is chosen", false, QUEST_UI_OBJECTIVE_ADDED, 4, QUEST_TAG_MISSION, Q(1),
         "active 1"},
    };
    for (const Case& c : cases) {
        s_w = World{};
        s_w.quests[1] = MakeQuest(u"G", u"a");
        // Both quests hold their details, so a page that is shown adds no "details" line and any
        // line that does appear comes from the choice.
        s_w.quests[1].details = true;
        if (c.objectiveAtOpening)
            s_w.objectives[3] = {Lit(u"o"), 0};
        const FrameId log = Open();
        // Added after the log has opened, so the log learns of the new quest or objective through
        // the broadcast alone.
        s_w.quests[2] = MakeQuest(u"H", u"b");
        s_w.quests[2].details = true;
        s_w.objectives[4] = {Lit(u"p"), 0};
        Broadcast(c.msg, c.payload);
        EXPECT_EQ(Shown(log), c.shown) << c.name;
        EXPECT_EQ(Selected(log), c.shown) << c.name;
        EXPECT_TRUE(s_w.sent.empty()) << c.name;
        // The player's click still asks.
        Click(Entry(log, c.click == Q(1) ? Key(u"G") : 0, c.click));
        EXPECT_EQ(s_w.sent, (std::vector<std::string>{c.asked})) << c.name;
        FrameDestroy(log);
    }
}

TEST_F(QuestLogTest, ChoosingAnEntrySetsOrClearsTheActiveQuest) {
    // The marker lets the active quest win over the mission entry on opening, which the first
    // assertion relies on.
    s_w.quests[1] = MakeQuest(u"G", u"a", QUEST_FLAG_MAP_POSITION);
    s_w.quests[1].details = true;
    s_w.quests[2] = MakeQuest(u"H", u"b");
    s_w.objectives[4] = {Lit(u"o"), 0};
    s_w.active = 1;
    const FrameId log = Open();
    ASSERT_EQ(Selected(log), Q(1));
    EXPECT_TRUE(s_w.sent.empty()) << "the active quest is chosen without asking again";
    // Another group's quest: the first group lets go of its entry.
    Click(Entry(log, Key(u"H"), Q(2)));
    EXPECT_EQ(Selected(log), Q(2));
    EXPECT_EQ(Shown(log), Q(2));
    // An impossible tag again, so the group must really answer that it has no selection. Were the
    // old entry kept, two groups would each hold a chosen one.
    QuestTag none = {9, 9};
    FrameSendMsg(Group(log, Key(u"G")), QUEST_GROUP_MSG_GET_SELECTION, 0, (uintptr_t)&none);
    EXPECT_EQ(none, QUEST_TAG_NONE);
    // The already active quest sends nothing; the mission entry clears it.
    Click(Entry(log, Key(u"H"), Q(2)));
    Click(Entry(log, 0, QUEST_TAG_MISSION));
    EXPECT_EQ(Shown(log), QUEST_TAG_MISSION);
    Click(Entry(log, Key(u"G"), Q(1)), 1);  // a click with a modifier held chooses nothing
    EXPECT_EQ(Shown(log), QUEST_TAG_MISSION);
    // Quest 2 has no details, so its new page asks for them before the choice is sent. The
    // repeated click and the one with a modifier leave no trace.
    EXPECT_EQ(s_w.sent, (std::vector<std::string>{"details 2", "active 2", "clear"}));
}

TEST_F(QuestLogTest, TheCharacterClientsNoticesReachTheList) {
    s_w.quests[1] = MakeQuest(u"G", u"a");
    const FrameId log = Open();
    s_w.quests[2] = MakeQuest(u"G", u"b");
    // The world changes before the broadcast, because the log asks the services about the
    // announced quest and drops one they do not hold.
    s_w.active = 2;
    Broadcast(QUEST_UI_ADDED, 2);
    EXPECT_EQ(Selected(log), Q(2));
    EXPECT_EQ(Shown(log), Q(2));
    Broadcast(QUEST_UI_MADE_ACTIVE, 1);
    EXPECT_EQ(Shown(log), Q(1));
    // An objective while nothing is chosen brings the mission entry forward.
    Click(Entry(log, Key(u"G"), Q(1)));
    s_w.objectives[3] = {Lit(u"o"), 0};
    Broadcast(QUEST_UI_OBJECTIVE_ADDED, 3);
    EXPECT_TRUE(Entry(log, 0, QUEST_TAG_MISSION));
    EXPECT_EQ(Shown(log), Q(1)) << "a chosen entry stays";
    // The last quest of a group takes the group with it, and the page of a
    // removed quest goes.
    s_w.quests.erase(1);
    Broadcast(QUEST_UI_REMOVED, 1);
    s_w.quests.erase(2);
    Broadcast(QUEST_UI_REMOVED, 2);
    EXPECT_FALSE(Group(log, Key(u"G")));
    // What remains is the area's group with the mission entry that objective 3 brought in.
    EXPECT_EQ(Codes(Groups(log)), (std::vector<int32_t>{0}));
    EXPECT_NE(Shown(log), Q(1));
}

// Ids the client does not hold, ids past what an entry's code can carry and
// a flood of quests are logged and dropped, never asserted on.
TEST_F(QuestLogTest, TheServersQuestIdsAreCheckedAgainstWhatIsHeld) {
    s_w.quests[1] = MakeQuest(u"G", u"a");
    // This id is held by the client and is even its active quest, yet QuestEntryKey asserts on it,
    // so the log must turn it away before making an entry.
    s_w.quests[0x7FFFFFFF] = MakeQuest(u"G", u"far");
    s_w.active = 0x7FFFFFFF;
    LogCapture capture;
    const FrameId log = Open();
    EXPECT_EQ(Children(Entries(Group(log, Key(u"G")))).size(), 1u);
    // Counted here because opening has already logged the id left out; the broadcasts that follow
    // must add to it.
    const size_t before = s_logged.size();
    EXPECT_GE(before, 1u);
    Broadcast(QUEST_UI_ADDED, 99);
    Broadcast(QUEST_UI_MADE_ACTIVE, 98);
    Broadcast(QUEST_UI_REMOVED, 97);
    // Ids no entry can name, even one the client claims to hold.
    for (uint32_t msg : {QUEST_UI_ADDED, QUEST_UI_MADE_ACTIVE, QUEST_UI_REMOVED})
        for (uint32_t id : {0x7FFFFFFFu, 0xFFFFFFFFu})
            Broadcast(msg, id);
    EXPECT_EQ(Children(Entries(Group(log, Key(u"G")))).size(), 1u);
    // A null payload must be turned away before it is read as an id.
    FrameBroadcastMsg(QUEST_UI_ADDED, 0, 0);
    EXPECT_EQ(Selected(log), QUEST_TAG_NONE);
    EXPECT_TRUE(s_w.sent.empty());
    EXPECT_GT(s_logged.size(), before);
    FrameDestroy(log);

    s_w = World{};
    // Makes 522 quests against a bound of 512, so ten are left out.
    for (uint32_t id = 1; id <= QUEST_LOG_ENTRIES_MAX + 10; ++id)
        s_w.quests[id] = MakeQuest(u"G", u"q");
    s_logged.clear();
    const FrameId full = Open();
    EXPECT_EQ(Children(Entries(Group(full, Key(u"G")))).size(), QUEST_LOG_ENTRIES_MAX);
    // Counts just the quest log's own lines, so lines from elsewhere do not disturb the count.
    const auto own = std::count_if(s_logged.begin(), s_logged.end(),
                                   [](const std::string& line) { return line.find("Quest log:") != std::string::npos; });
    EXPECT_EQ(own, 1) << "one line for all that is left out";
    // The quest is held and announced properly, so a full log is the one reason to refuse it. It
    // must not become the selection either, as it has no entry.
    s_w.quests[5000] = MakeQuest(u"G", u"late");
    Broadcast(QUEST_UI_ADDED, 5000);
    EXPECT_EQ(Children(Entries(Group(full, Key(u"G")))).size(), QUEST_LOG_ENTRIES_MAX);
    EXPECT_EQ(Selected(full), QUEST_TAG_NONE) << "a quest left out is not shown";
}

// --- abandoning -----------------------------------------------------------------

TEST_F(QuestLogTest, TheAbandonButtonFollowsTheChosenEntry) {
    s_w.quests[1] = MakeQuest(u"G", u"plain");
    s_w.quests[2] = MakeQuest(u"G", u"kept", QUEST_FLAG_NO_ABANDON);
    s_w.quests[3] = MakeQuest(u"G", u"here", QUEST_FLAG_CURRENT_AREA);
    s_w.objectives[4] = {Lit(u"o"), 0};
    struct Case {
        QuestTag tag;
        uint32_t mapKind;
        // A button can be shown but disabled, and then a tip goes with it. That happens outside an
        // outpost, for map kind 1, and for a quest that may not be abandoned. Quests of the
        // current area and the mission entry hide the button altogether.
        int shown, enabled, tip;
    } cases[] = {
        {Q(1), 0, 1, 1, 0},
        {Q(1), 1, 1, 0, 1},
        {Q(2), 0, 1, 0, 1},
        {Q(3), 0, 0, 0, 0},
        {QUEST_TAG_MISSION, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Set before opening, since the button's state depends on the map at the time it is
        // updated.
        s_w.mapKind = c.mapKind;
        const FrameId log = Open();
        QuestLogShow(log, c.tag, true);
        const FrameId button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
        EXPECT_EQ(FrameIsShown(button) ? 1 : 0, c.shown) << c.tag.challengeCode << " map " << c.mapKind;
        // Whether a hidden button is enabled does not matter, so it is compared only for a shown
        // one.
        if (c.shown) {
            EXPECT_EQ(FrameIsEnabled(button) ? 1 : 0, c.enabled) << c.tag.challengeCode << " map " << c.mapKind;
        }
        EXPECT_EQ(FrameHasTip(button) ? 1 : 0, c.tip) << c.tag.challengeCode << " map " << c.mapKind;
        FrameDestroy(log);
    }
}

TEST_F(QuestLogTest, AbandoningAsksFirstAndTheQuestsRemovalClosesTheQuestion) {
    s_w.quests[1] = MakeQuest(u"G", u"a");
    s_w.quests[1].details = true;
    s_w.quests[2] = MakeQuest(u"G", u"b");
    s_w.active = 1;
    const FrameId log = Open();
    const FrameId button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    FrameId confirm = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    QuestTag held = QUEST_TAG_NONE;
    // The question keeps the quest it was opened for, and the answer is about that quest.
    FrameSendMsg(confirm, QUEST_CONFIRM_MSG_GET_TAG, 0, (uintptr_t)&held);
    EXPECT_EQ(held, Q(1));
    EXPECT_TRUE(s_w.sent.empty()) << "nothing before the answer";
    FrameNotify(confirm, DLG_MSG_NOTIFY_OK, 0, 0);
    // The fake service only records the request, so quest 1 is still listed and the button can be
    // clicked a second time.
    EXPECT_EQ(s_w.sent, (std::vector<std::string>{"abandon 1"}));
    // Another quest's removal leaves the question; its own closes it.
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    confirm = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    s_w.quests.erase(2);
    Broadcast(QUEST_UI_REMOVED, 2);
    EXPECT_TRUE(FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM));
    s_w.quests.erase(1);
    Broadcast(QUEST_UI_REMOVED, 1);
    confirm = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM);
    // Destruction may not be finished when the broadcast returns, so a frame on its way out counts
    // as closed.
    EXPECT_TRUE(!confirm || FrameIsDestroying(confirm));
}

// The map can change between the button's last update and the click, and a
// quest can go while its question is open: neither reaches the server.
TEST_F(QuestLogTest, AbandoningOutsideAnOutpostOrAGoneQuestIsRefused) {
    s_w.quests[1] = MakeQuest(u"G", u"a");
    s_w.active = 1;
    const FrameId log = Open();
    const FrameId button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
    LogCapture capture;
    // Changed without any notice, so the button is still enabled from its last update and the
    // click has to check the map for itself.
    s_w.mapKind = 1;
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM));
    // The refused click also brings the button up to date.
    EXPECT_FALSE(FrameIsEnabled(button));
    s_w.mapKind = 0;
    // Choosing the quest again updates the button for the outpost, and the next click opens the
    // question.
    QuestLogShow(log, Q(1), true);
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    const FrameId confirm = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    s_w.quests.erase(1);  // gone without its notice yet
    FrameNotify(confirm, DLG_MSG_NOTIFY_OK, 0, 0);
    // Looks for this one request instead of an empty list, because the page has already sent
    // "details 1" for a quest without details.
    EXPECT_EQ(std::count(s_w.sent.begin(), s_w.sent.end(), "abandon 1"), 0);
    auto logged = [](const char* text) {
        return std::count_if(s_logged.begin(), s_logged.end(),
                             [text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(logged("abandoning is for a quest chosen in an outpost"), 1);
    EXPECT_EQ(logged("quest 1 is gone"), 1);
}

TEST_F(QuestLogTest, TheConfirmationsOwnCallsAreChecked) {
    const FrameId log = Open();
    // A plain frame with the confirmation's procedure pushed on top lets its messages be tested
    // without opening the question by way of the button.
    const FrameId confirm = FrameCreate(log, 0, QUEST_LOG_CHILD_CONFIRM, FrameDefProc, nullptr, nullptr);
    FramePushClass(confirm, QuestLogConfirmProc, 0);
    // A death test runs its statement in a child process, so the frame here is still intact for
    // the next one.
    EXPECT_DEATH(FrameSendMsg(confirm, QUEST_CONFIRM_MSG_SET_TAG, 0, 0), "param");
    EXPECT_DEATH(FrameSendMsg(confirm, QUEST_CONFIRM_MSG_GET_TAG, 0, 0), "data");
    // Only a quest can be abandoned.
    const QuestTag mission = QUEST_TAG_MISSION;
    // Setting the mission tag is accepted; the type is asserted when the answer arrives, which the
    // next statement shows.
    FrameSendMsg(confirm, QUEST_CONFIRM_MSG_SET_TAG, (uintptr_t)&mission, 0);
    EXPECT_DEATH(FrameNotify(confirm, DLG_MSG_NOTIFY_OK, 0, 0), "QUEST_TYPE_CHALLENGE == questTag.questType");
}

// --- details pages and tasks -------------------------------------------------------

TEST_F(QuestLogTest, ObjectivesSplitAtTheirMarks) {
    struct Case {
        const char16_t* text;
        // Text and done flag in the order they are expected. The table also holds marks in
        // capitals, marks with nothing after them, and braces that are no mark and stay in the
        // text.
        std::vector<std::pair<std::u16string, bool>> tasks;
    } cases[] = {
        {u"{s}A{sc}B", {{u"A", false}, {u"B", true}}},
        {u"{S}A{SC}B", {{u"A", false}, {u"B", true}}},
        {u"plain text", {{u"plain text", false}}},
        {u"{s}", {{u"", false}}},
        {u"{sc}", {{u"", true}}},
        {u"{s}{x}y{sc}z", {{u"{x}y", false}, {u"z", true}}},
        {u"{other}{s}A", {{u"{other}", false}, {u"A", false}}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        std::vector<QuestObjectiveSegment> got;
        QuestSplitObjectives(c.text, &got);
        std::vector<std::pair<std::u16string, bool>> tasks;
        for (const QuestObjectiveSegment& segment : got)
            tasks.push_back({segment.text, segment.done});
        EXPECT_EQ(tasks, c.tasks) << Narrow(c.text);
    }
    // A server's endless objectives stop at the bound.
    std::u16string many;
    // Makes 261 marked segments: the first 256 are kept, and the split stops at the next with a
    // single warning.
    for (uint32_t i = 0; i < QUEST_TASKS_MAX + 5; ++i)
        many += u"{s}x";
    LogCapture capture;
    std::vector<QuestObjectiveSegment> got;
    QuestSplitObjectives(many.c_str(), &got);
    EXPECT_EQ(got.size(), QUEST_TASKS_MAX);
    EXPECT_EQ(s_logged.size(), 1u);
}

TEST_F(QuestLogTest, AQuestsPageFillsOnceItsDetailsArrive) {
    s_w.quests[1] = MakeQuest(u"G", u"a");
    // The active quest is chosen on opening, so its page is built without details and asks for
    // them once.
    s_w.active = 1;
    const FrameId log = Open();
    const FrameId page = Page(log);
    ASSERT_TRUE(page);
    EXPECT_EQ(s_w.sent, (std::vector<std::string>{"details 1"}));
    const FrameId location = FrameGetChild(page, QUEST_PAGE_CHILD_LOCATION);
    EXPECT_FALSE(FrameIsShown(location));
    // Another quest's details leave the page alone; a notice of details the
    // client does not hold is logged.
    Broadcast(QUEST_UI_DETAILS, 2);
    {
        LogCapture capture;
        Broadcast(QUEST_UI_DETAILS, 1);
        EXPECT_EQ(LogCapture::Count("1:Quest log: details of quest 1 announced but not held"), 1);
    }
    // A reference into the world, so filling it changes what the services answer from the next
    // call on.
    Quest& q = s_w.quests[1];
    q.details = true;
    q.description = Lit(u"desc");
    q.objectives = Lit(u"{s}A{sc}B");
    q.giver = Lit(u"Giver");
    // Mission 12 has the name id 6000 + 12 = 6012, which the expected location line nests after
    // the giver.
    q.mapId = 12;
    Broadcast(QUEST_UI_DETAILS, 1);
    EXPECT_EQ(CodedMl(FrameGetChild(page, QUEST_PAGE_CHILD_DESCRIPTION)), q.description);
    EXPECT_TRUE(FrameIsShown(location));
    EXPECT_EQ(Coded(location), std::u16string(TextMakeCodedV(QUEST_TEXT_LOCATION_BOTH, TEXT_PARAM_CODED1,
                                                             q.giver.c_str(), TEXT_PARAM_CODED1 + 1,
                                                             std::u16string(TextMakeCoded(6012)).c_str(),
                                                             TEXT_PARAM_END)));
    // The objectives decode into their tasks.
    Decoded(page, 1, u"{s}A{sc}B");
    const FrameId tasks = FrameGetChild(page, QUEST_PAGE_CHILD_OBJECTIVES);
    std::vector<uint32_t> done;
    for (FrameId task : Children(tasks)) {
        uint32_t d = 9;
        FrameSendMsg(task, QUEST_TASK_MSG_IS_DONE, 0, (uintptr_t)&d);
        done.push_back(d);
        EXPECT_TRUE(FrameGetChild(task, QUEST_TASK_CHILD_BULLET));
    }
    EXPECT_EQ(done, (std::vector<uint32_t>{0, 1}));
    // The task holds the segment without its mark, wrapped again as a coded text.
    EXPECT_EQ(CodedMl(FrameGetChild(Children(tasks)[0], QUEST_TASK_CHILD_TEXT)),
              std::u16string(TextMakeCodedV(QUEST_TEXT_TASK, TEXT_PARAM_STR1, u"A", TEXT_PARAM_END)));
    // Decoded again (a new text scale), the tasks are replaced, not added.
    Decoded(page, 1, u"{s}C");
    EXPECT_EQ(Children(tasks).size(), 1u);
    EXPECT_EQ(s_w.sent, (std::vector<std::string>{"details 1"})) << "asked once";
}

TEST_F(QuestLogTest, TheLocationLineNamesWhatTheDetailsHold) {
    const std::u16string map = TextMakeCoded(6012), giver = Lit(u"Giver");
    struct Case {
        uint32_t mapId;
        bool giver;
        std::u16string line;  // empty: hidden
    } cases[] = {
        {12, true, TextMakeCodedV(QUEST_TEXT_LOCATION_BOTH, TEXT_PARAM_CODED1, giver.c_str(), TEXT_PARAM_CODED1 + 1,
                                  map.c_str(), TEXT_PARAM_END)},
        {12, false, TextMakeCodedV(QUEST_TEXT_LOCATION_ONE, TEXT_PARAM_CODED1, map.c_str(), TEXT_PARAM_END)},
        {QUEST_NO_MAP, true, TextMakeCodedV(QUEST_TEXT_LOCATION_ONE, TEXT_PARAM_CODED1, giver.c_str(), TEXT_PARAM_END)},
        {QUEST_NO_MAP, false, u""},
        {5000, false, u""},  // past the table: no name
    };
    for (const Case& c : cases) {
        s_w = World{};
        s_w.quests[1] = MakeQuest(u"G", u"a");
        s_w.quests[1].details = true;
        s_w.quests[1].mapId = c.mapId;
        s_w.quests[1].description = Lit(u"d");
        if (c.giver)
            s_w.quests[1].giver = giver;
        s_w.active = 1;
        const FrameId log = Open();
        const FrameId location = FrameGetChild(Page(log), QUEST_PAGE_CHILD_LOCATION);
        EXPECT_EQ(FrameIsShown(location) != 0, !c.line.empty()) << c.mapId << " " << c.giver;
        if (!c.line.empty()) {
            EXPECT_EQ(Coded(location), c.line) << c.mapId << " " << c.giver;
        }
        FrameDestroy(log);
    }
}

// Texts the server sends are coded strings; one that is not is shown as the
// empty text, logged, and never decoded.
TEST_F(QuestLogTest, MalformedTextsFromTheServerAreNotDecoded) {
    s_w.quests[1] = MakeQuest(u"G", u"a");
    Quest& q = s_w.quests[1];
    // None of these is coded text. Each takes another way through the log: group and name into the
    // list, the other three into the quest's page.
    q.group = u"raw";
    q.name = u"raw";
    q.details = true;
    q.description = u"raw";
    q.objectives = u"raw";
    q.giver = u"raw";
    q.flags = QUEST_FLAG_MAP_POSITION;  // chosen over the mission entry
    s_w.active = 1;
    s_w.objectives[3] = {u"raw", 0};
    // Begins before the log opens, because the malformed texts of the quest are reported while its
    // page is built.
    LogCapture capture;
    const FrameId log = Open();
    const FrameId page = Page(log);
    ASSERT_TRUE(page);
    EXPECT_EQ(CodedMl(FrameGetChild(page, QUEST_PAGE_CHILD_DESCRIPTION)), std::u16string(TextMakeCoded(1)));
    // Malformed objectives are dropped before a decode is asked for, so no task can follow later.
    EXPECT_TRUE(Children(FrameGetChild(page, QUEST_PAGE_CHILD_OBJECTIVES)).empty());
    QuestLogShow(log, QUEST_TAG_MISSION, true);
    ASSERT_EQ(Shown(log), QUEST_TAG_MISSION);
    // The objective's id would be its task's code, so a missing child 3 shows that the objective
    // was refused.
    EXPECT_FALSE(FrameGetChild(ViewPage(FrameGetChild(Page(log), 0)), 3)) << "no task for a malformed objective";
    EXPECT_GE(s_logged.size(), 4u);
}

TEST_F(QuestLogTest, TheMissionPageFollowsItsObjectives) {
    // No quest is active, so the log opens on the mission page. The two objectives differ in both
    // flags, which shows that bullet and done state do not depend on each other.
    s_w.objectives[3] = {Lit(u"bulleted"), QUEST_OBJECTIVE_BULLET};
    s_w.objectives[5] = {Lit(u"plain done"), QUEST_OBJECTIVE_DONE};
    const FrameId log = Open();
    const FrameId page = Page(log);
    ASSERT_TRUE(page);
    const FrameId list = ViewPage(FrameGetChild(page, 0));
    // The codes are the objective ids themselves, which is how later broadcasts find their task.
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{3, 5}));
    auto done = [&](int32_t code) {
        uint32_t d = 9;
        FrameSendMsg(FrameGetChild(list, code), QUEST_TASK_MSG_IS_DONE, 0, (uintptr_t)&d);
        return d;
    };
    EXPECT_TRUE(FrameGetChild(FrameGetChild(list, 3), QUEST_TASK_CHILD_BULLET));
    EXPECT_FALSE(FrameGetChild(FrameGetChild(list, 5), QUEST_TASK_CHILD_BULLET));
    EXPECT_EQ(done(3), 0u);
    EXPECT_EQ(done(5), 1u);
    s_w.objectives[7] = {Lit(u"new"), 0};
    Broadcast(QUEST_UI_OBJECTIVE_ADDED, 7);
    // The objective's flags in the world stay as they were, so the task must turn done from the
    // message alone.
    Broadcast(QUEST_UI_OBJECTIVE_DONE, 3);
    s_w.objectives[7].text = Lit(u"renamed");
    Broadcast(QUEST_UI_OBJECTIVE_TEXT, 7);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(done(3), 1u);
    EXPECT_EQ(CodedMl(FrameGetChild(FrameGetChild(list, 7), QUEST_TASK_CHILD_TEXT)), Lit(u"renamed"));
    // Objectives the client does not hold, or that lost their text, change nothing.
    LogCapture capture;
    Broadcast(QUEST_UI_OBJECTIVE_DONE, 99);
    Broadcast(QUEST_UI_OBJECTIVE_ADDED, 99);
    // The task for 7 still exists, so the message reaches it; the emptied text is refused and the
    // old one stays.
    s_w.objectives[7].text.clear();
    Broadcast(QUEST_UI_OBJECTIVE_TEXT, 7);
    EXPECT_EQ(CodedMl(FrameGetChild(FrameGetChild(list, 7), QUEST_TASK_CHILD_TEXT)), Lit(u"renamed"));
    // One line for each of the three broadcasts: no task for 99, no objective 99, and no text for
    // 7.
    EXPECT_EQ(s_logged.size(), 3u);
}

TEST_F(QuestLogTest, TheProgramsOwnImpossibleCallsAreFatal) {
    const FrameId parent = Open();
    // The last tag has a type outside the enumeration. The other two are valid tags that are given
    // to the wrong procedure.
    const QuestTag mission = QUEST_TAG_MISSION, quest = Q(1), odd = {5, 0};
    struct Case {
        FrameProc proc;
        const QuestTag* tag;
        const char* message;
    } cases[] = {
        {QuestChallengePageProc, &mission, "QUEST_TYPE_CHALLENGE == questTag.questType"},
        {QuestMissionPageProc, &quest, "QUEST_TYPE_MISSION == questTag.questType"},
        {QuestChallengeEntryProc, &mission, "QUEST_TYPE_CHALLENGE == questTag.questType"},
        {QuestMissionEntryProc, &quest, "QUEST_TYPE_MISSION == questTag.questType"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(FrameCreate(parent, 0, 77, c.proc, const_cast<QuestTag*>(c.tag), nullptr), c.message);
    EXPECT_DEATH(QuestEntryKey(Q(0x7FFFFFFF)), "questTag.challengeCode <");
    EXPECT_DEATH(QuestEntryKey(odd), "questTag.questType");
    EXPECT_DEATH(QuestLogShow(parent, odd, false), "questTag.questType");
    // The entry base leaves its questions to a subclass.
    const FrameId base = FrameCreate(parent, 0, 78, QuestEntryProc, nullptr, nullptr);
    QuestTag tag;
    EXPECT_DEATH(FrameSendMsg(base, QUEST_ENTRY_MSG_GET_TAG, 0, (uintptr_t)&tag), "Must be handled by a subclass");
    uint32_t guide = 0;
    EXPECT_DEATH(FrameSendMsg(base, QUEST_ENTRY_MSG_IS_GUIDE, 0, (uintptr_t)&guide), "Must be handled by a subclass");
    // A task is never empty.
    QuestTaskCreate empty = {u"", 0};
    // The pattern stops before "[0]", which a regular expression would read as a character class.
    EXPECT_DEATH(FrameCreate(parent, 0, 79, QuestTaskCtlProc, &empty, nullptr), "codedText && codedText");
    const std::u16string text = Lit(u"t");
    QuestTaskCreate create = {text.c_str(), 0};
    const FrameId task = FrameCreate(parent, 0, 79, QuestTaskCtlProc, &create, nullptr);
    // The same rule holds after creation: the control asserts, and the mission page checks a text
    // before it sends one.
    EXPECT_DEATH(FrameSendMsg(task, QUEST_TASK_MSG_SET_TEXT, (uintptr_t)u"", 0), "codedText && codedText");
}

}  // namespace
}  // namespace questlog_test
