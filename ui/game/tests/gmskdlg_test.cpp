/*
 * Drives the skill capture, skill placement and tome dialogs through frame messages and checks
 * what they show and what they answer. Service tables of small callbacks take the place of the
 * game's data and server calls: they read their facts from the global s_w and append the dialogs'
 * answers to it. A test sets up s_w, opens a dialog directly or through the game view, sends
 * notifications and broadcasts, then compares child frames and recorded answers. The service
 * tables and a fresh s_w must be in place before a dialog is created, which the two fixtures see
 * to.
 */
#include "ui/game/gmskdlg.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlsklist.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/gmview.h"
#include "ui/game/tests/gmviewfixture.h"

namespace gmskdlg_test {
namespace {

// PLAYER is the agent the services report as controlled, and OTHER stands for an agent whose
// messages must be ignored. BOSS_A and BOSS_B are the agents that agentName can name.
constexpr uint32_t PLAYER = 40, OTHER = 41, BOSS_A = 90, BOSS_B = 91, TOME = 500;
constexpr uint32_t MONK = 5, WARRIOR = 1;
// Chapters serve as bit positions in World::chapters, so chapter 1 is mask 2 and chapter 3 is mask
// 8.
constexpr uint32_t CHAPTER_OPEN = 1, CHAPTER_LOCKED = 3;

// Skills of the fake table.
enum : uint32_t {
    // The ids run on from 10, so SECOND_NEW is 15 and TABLE_END is 16, one past the last row.
    // UNKNOWN lies beyond that bound and has no row.
    NEW_SKILL = 10,    // chapter open, monk, not owned
    OWNED_SKILL,       // chapter open, monk, owned
    LOCKED_SKILL,      // chapter locked, monk
    ELITE_SKILL,       // chapter open, monk, elite
    WARRIOR_SKILL,     // chapter open, warrior
    SECOND_NEW,        // chapter open, monk, not owned
    TABLE_END,
    UNKNOWN = 99,
};

// Holds both the facts the services hand out and the answers they receive. Default values describe
// a monk without a second profession, with one chapter, an empty bar and the tome in hand.
struct World {
    std::map<uint32_t, GmSkDlgSkillRow> skills;
    std::set<uint32_t> owned;
    std::set<uint32_t> unlocked;
    // One bit per chapter the account has; the initial value is 2, chapter 1 alone.
    uint32_t chapters = 1u << CHAPTER_OPEN;
    uint32_t primary = MONK, secondary = 0;
    uint32_t bar[GM_SKDLG_BAR_SLOTS] = {};
    // Tips by frame. A frame without a tip has no entry, so a missing key and a cleared tip look
    // the same to the tests.
    std::map<FrameId, std::u16string> tips;
    // Answers are kept as lists and counts rather than as a last value, so a dialog that answered
    // twice would be noticed.
    std::vector<uint32_t> captured;
    uint32_t cancels = 0;
    std::vector<int32_t> placed;
    std::vector<std::pair<uint32_t, uint32_t>> tomes;
    // Items that itemName can name. An id absent from this set counts as an item that is gone.
    std::set<uint32_t> items = {TOME};
};
// The service callbacks capture nothing and look at this object when they are called, so a test
// can change the world while a dialog is open. Records pile up within a test unless it clears
// them.
World s_w;

// Builds the dialogs' services over s_w. Text ids are offset per kind, so a wrong lookup shows up
// as a different number: chapter 3 is text 703, profession 5 is text 1005.
GmSkDlgServices MakeServices() {
    GmSkDlgServices s = {};
    s.controlledAgent = [] { return PLAYER; };
    // An unknown skill returns false and leaves the output untouched, so the caller has to check
    // the result before it reads the row.
    s.skillRow = [](uint32_t skill, GmSkDlgSkillRow* out) {
        auto it = s_w.skills.find(skill);
        if (it == s_w.skills.end())
            return false;
        *out = it->second;
        return true;
    };
    // This is an upper bound for ids, 16, and not the number of rows, which is six: ids 1 to 9 are
    // below the bound yet have no row.
    s.skillCount = [] { return (uint32_t)TABLE_END; };
    s.skillCopies = [](uint32_t skill) { return s_w.owned.count(skill) ? 1u : 0u; };
    s.skillUnlocked = [](uint32_t skill) { return s_w.unlocked.count(skill) != 0; };
    s.unlockedChapters = [] { return s_w.chapters; };
    s.chapterName = [](uint32_t chapter) { return 700 + chapter; };
    s.professionName = [](uint32_t profession) { return 1000 + profession; };
    // Agents other than the player get 0 for both professions; 0 also means that the player has no
    // secondary.
    s.professions = [](uint32_t agent, uint32_t* primary, uint32_t* secondary) {
        *primary = agent == PLAYER ? s_w.primary : 0;
        *secondary = agent == PLAYER ? s_w.secondary : 0;
    };
    // The agent id is a parameter of the coded text, so the two bosses get different strings from
    // the same text id 5000. Other agents yield null, which the boss list has to cope with.
    s.agentName = [](uint32_t agent) -> const char16_t* {
        return agent == BOSS_A || agent == BOSS_B ? TextMakeCodedV(5000, TEXT_PARAM_NUM1, agent, TEXT_PARAM_END)
                                                  : nullptr;
    };
    // The slot indexes the array directly, so it must be below GM_SKDLG_BAR_SLOTS.
    s.barSkill = [](uint32_t agent, uint32_t slot) { return agent == PLAYER ? s_w.bar[slot] : 0u; };
    // Null text removes the entry instead of storing an empty string, which lets a test check with
    // count() that the tip is really gone.
    s.setTextTip = [](FrameId frame, const char16_t* text) {
        if (text)
            s_w.tips[frame] = text;
        else
            s_w.tips.erase(frame);
    };
    s.capture = [](uint32_t skill) { s_w.captured.push_back(skill); };
    s.captureCancel = [] { ++s_w.cancels; };
    // The slot is signed because a declined placement is answered with -1.
    s.place = [](int32_t slot) { s_w.placed.push_back(slot); };
    s.useTome = [](uint32_t item, uint32_t skill) { s_w.tomes.push_back({item, skill}); };
    return s;
}
// Kept at namespace scope because the fixtures install its address. Building it calls none of the
// callbacks, so it does not depend on the contents of s_w.
const GmSkDlgServices s_services = MakeServices();

// The skill list groups what its table describes: each skill a group of
// its own chapter.
GmCtlSkListServices MakeListServices() {
    GmCtlSkListServices s = {};
    // The same rows feed the dialogs and the list, so both agree on which skills exist. The list's
    // record starts with the profession and then the chapter, the reverse of GmSkDlgSkillRow, so
    // the values are passed in swapped order.
    s.skillInfo = [](uint32_t skill, GmCtlSkListSkillInfo* out) {
        auto it = s_w.skills.find(skill);
        if (it == s_w.skills.end())
            return false;
        *out = {it->second.profession, it->second.chapter, 0, 0, 0, it->second.elite};
        return true;
    };
    // Sorting by chapter is the one preference given a value of its own; the other preferences
    // read as 0.
    s.prefValue = [](uint32_t id) { return id == SKILL_LIST_PREF_SORT ? SKILL_LIST_SORT_CHAPTER : 0u; };
    // Group labels use 900 and up, apart from the 700 range of chapterName, so the two sources
    // cannot be mistaken for each other in a comparison.
    s.chapterLabel = [](uint32_t chapter) { return 900 + chapter; };
    s.controlledAgent = [] { return PLAYER; };
    return s;
}
const GmCtlSkListServices s_listServices = MakeListServices();

GmCtlSkillServices MakeSkillServices() {
    GmCtlSkillServices s = {};
    // Known skills share one set of figures, since no test here compares them; what counts is that
    // a skill without a row returns false.
    s.stats = [](uint32_t skill, GmCtlSkillStats* out) {
        if (!s_w.skills.count(skill))
            return false;
        *out = {5, 0, 1, 8, 0, 0, 0, 0, 3, 48, 3000};
        return true;
    };
    return s;
}
const GmCtlSkillServices s_skillServices = MakeSkillServices();

// The view's floating dialogs, as far as the offers open them.
GmViewServices MakeViewServices() {
    GmViewServices s = {};
    s.dialogProc = GmSkDlgProcOf;
    // Null for an item not in s_w.items. The view relies on this to refuse a tome whose item is no
    // longer there.
    s.itemName = [](uint32_t item) -> const char16_t* {
        return s_w.items.count(item) ? TextMakeCodedV(6000, TEXT_PARAM_NUM1, item, TEXT_PARAM_END) : nullptr;
    };
    return s;
}
const GmViewServices s_viewServices = MakeViewServices();

// Copies the coded text into a string, so comparisons go by content and not by pointer.
std::u16string Coded(uint32_t id) {
    return TextMakeCoded(id);
}

// Gives each test a fresh world, the four service tables and a scripted parent frame, along with
// helpers that open the dialogs and act on their children.
class SkDlgTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    // The property context and the services are set before the parent frame is created, so
    // whatever is opened under it finds them ready.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World{};
        // Row fields are chapter, profession, elite and name text. The name text is 3000 plus the
        // skill id, so skill 10 is named by 3010; the locked chapter tip is checked against this.
        s_w.skills[NEW_SKILL] = {CHAPTER_OPEN, MONK, false, 3010};
        s_w.skills[OWNED_SKILL] = {CHAPTER_OPEN, MONK, false, 3011};
        s_w.skills[LOCKED_SKILL] = {CHAPTER_LOCKED, MONK, false, 3012};
        s_w.skills[ELITE_SKILL] = {CHAPTER_OPEN, MONK, true, 3013};
        s_w.skills[WARRIOR_SKILL] = {CHAPTER_OPEN, WARRIOR, false, 3014};
        s_w.skills[SECOND_NEW] = {CHAPTER_OPEN, MONK, false, 3015};
        s_w.owned = {OWNED_SKILL};
        GmSkDlgSetServices(&s_services);
        GmCtlSkListSetServices(&s_listServices);
        GmCtlSkillSetServices(&s_skillServices);
        GmViewSetServices(&s_viewServices);
        // Every dialog flag reads as 0, so the results do not depend on stored settings.
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        m_parent = FrameCreate(0, 0, 1, ScriptProc, nullptr, nullptr);
    }
    // The parent frame goes first, while the services and the property context still stand. The
    // context is deselected before it is destroyed, so the current context never points at a dead
    // one.
    void TearDown() override {
        FrameDestroy(m_parent);
        FrameScriptTest::TearDown();
        GmSkDlgSetServices(nullptr);
        GmCtlSkListSetServices(nullptr);
        GmCtlSkillSetServices(nullptr);
        GmViewSetServices(nullptr);
        UiCtlDlgSetFlagSource(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The parameter block points into the two vectors, and all of them end when this returns. The
    // tests go on using the dialog afterwards, so it must take what it needs during creation.
    FrameId Capture(std::vector<uint32_t> bosses, std::vector<uint32_t> skills) {
        GmSkillCaptureParam param = {(uint32_t)bosses.size(), bosses.data(), (uint32_t)skills.size(),
                                     skills.data()};
        return FrameCreate(m_parent, 0, 61, GmSkillCaptureProc, &param, nullptr);
    }
    // The second field, 77, is an agent id; the view test finds the same word of a place offer
    // again as the last NPC agent. The variant selects the set of texts.
    FrameId Place(uint32_t skill, uint32_t variant) {
        GmSkillPlaceParam param = {skill, 77, variant};
        return FrameCreate(m_parent, 0, 62, GmSkillPlaceProc, &param, nullptr);
    }
    // The defaults describe an offer that fits the default player: a tome of ordinary monk skills
    // whose item is in hand.
    FrameId Tome(uint32_t profession = MONK, uint32_t elite = 0, uint32_t item = TOME) {
        GmSkillTomeParam param = {item, profession, elite};
        return FrameCreate(m_parent, 0, 63, GmSkillTomeProc, &param, nullptr);
    }
    // Gives 0 when the dialog has no child of that code, which tests use to check that an optional
    // child was not created.
    static FrameId Child(FrameId dlg, int32_t code) { return FrameGetChild(dlg, code); }
    // Asks the list how many entries it has for a skill. n starts at 0, so a list that writes
    // nothing counts as not having the skill.
    static uint32_t Count(FrameId list, uint32_t skill) {
        uint32_t n = 0;
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COUNT, skill, (uintptr_t)&n);
        return n;
    }
    // Selects as the player does: the list reports its new selection.
    static void Select(FrameId list, uint32_t skill) {
        // The entry is read back from the list before it is reported, so the dialog receives the
        // list's own flags and not values made up by the test.
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, skill, 0);
        SkillListEntry entry = {};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&entry);
        // A fatal assertion leaves this helper alone and not the calling test, so after a failed
        // selection the notification is skipped while the test runs on.
        ASSERT_EQ(entry.skillId, skill);
        FrameNotify(list, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, 0, (uintptr_t)&entry);
    }
    // Reads the selection without notifying the dialog. The entry starts zeroed, so skillId 0
    // means that nothing is selected.
    static SkillListEntry Selection(FrameId list) {
        SkillListEntry entry = {};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&entry);
        return entry;
    }
    static void Click(FrameId dlg, int32_t code) {
        FrameNotify(Child(dlg, code), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    }
    // A button of the mouse pressed over the child.
    static void Press(FrameId dlg, int32_t code) {
        FrameMsgNotify(FrameFromId(Child(dlg, code)), FRAME_NOTIFY_MOUSE_DOWN, 0, 0);
    }
    static bool Enabled(FrameId dlg, int32_t code) { return FrameIsEnabled(Child(dlg, code)) != 0; }
    // A string must not be built from a null pointer, so a text control without content is turned
    // into an empty string.
    static std::u16string Markup(FrameId text) {
        TArray<char16_t> out;
        CtlTextMlGetCodedText(text, &out);
        return out.Ptr() ? out.Ptr() : u"";
    }
    // A closed dialog can still have a valid id while its destruction is under way, so both
    // conditions are needed to call it open.
    static bool Alive(FrameId dlg) { return FrameIsValid(dlg) && !FrameIsDestroying(dlg); }
    // Sends a record of 32-bit words that lives only for the length of the call. Records that
    // carry pointers need pointer-sized words and are sent without this helper.
    static void Broadcast(uint32_t msg, std::vector<uint32_t> words) {
        FrameBroadcastMsg(msg, (uintptr_t)words.data(), 0);
    }
};

// The status names what the offer holds; owned skills are greyed and marked.
TEST_F(SkDlgTest, CaptureStatusAndMarksFollowTheOffer) {
    // The four offers cover the choice of status: no usable skill, usable but all owned, and at
    // least one new. In the last, UNKNOWN is ignored and NEW_SKILL alone decides for the choose
    // text.
    struct Case {
        const char* name;
        std::vector<uint32_t> skills;
        uint32_t status;
    } cases[] = {
        {"nothing", {}, GM_SKDLG_TEXT_STATUS_NONE},
        {"only ids past the table", {UNKNOWN, 0}, GM_SKDLG_TEXT_STATUS_NONE},
        {"all owned", {OWNED_SKILL}, GM_SKDLG_TEXT_STATUS_ALL_OWNED},
        {"some new", {OWNED_SKILL, NEW_SKILL, UNKNOWN}, GM_SKDLG_TEXT_STATUS_CHOOSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId dlg = Capture({BOSS_A}, c.skills);
        ASSERT_TRUE(Alive(dlg));
        EXPECT_EQ(Markup(Child(dlg, GM_SKILL_CAPTURE_STATUS)), Coded(c.status));
        // Nothing is selected yet, so the button starts disabled even when the offer holds a new
        // skill.
        EXPECT_FALSE(Enabled(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE));
        const FrameId list = Child(dlg, GM_SKILL_CAPTURE_LIST);
        EXPECT_EQ(Count(list, UNKNOWN), 0u);
        for (uint32_t skill : c.skills) {
            // Ids without a row must not reach the list, so there is no entry to select for them.
            if (!s_w.skills.count(skill))
                continue;
            EXPECT_EQ(Count(list, skill), 1u) << skill;
            FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, skill, 0);
            // An owned skill carries both low flag bits, 1 + 2 = 3, and a new one carries none.
            EXPECT_EQ(Selection(list).flags, s_w.owned.count(skill) ? 3u : 0u) << skill;
        }
        FrameDestroy(dlg);
    }
    // FrameDestroy is not a way for the player to leave: the four dialogs destroyed above sent no
    // cancel, unlike one closed with FrameClose.
    EXPECT_EQ(s_w.cancels, 0u);
}

TEST_F(SkDlgTest, CaptureListsEveryBossByName) {
    // The middle id has no name in the services. It must still take up its place, so that BOSS_B
    // stays the third line and the order of the offer is kept.
    const FrameId dlg = Capture({BOSS_A, 12345, BOSS_B}, {NEW_SKILL});
    const FrameId bosses = Child(dlg, GM_SKILL_CAPTURE_BOSSES);
    ASSERT_NE(bosses, 0);
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < 3; ++i)
        names.push_back(Markup(FrameGetChild(bosses, i)));
    EXPECT_EQ(names[0], std::u16string(TextMakeCodedV(5000, TEXT_PARAM_NUM1, BOSS_A, TEXT_PARAM_END)));
    EXPECT_EQ(names[1], Coded(1));  // a boss the client does not know
    EXPECT_EQ(names[2], std::u16string(TextMakeCodedV(5000, TEXT_PARAM_NUM1, BOSS_B, TEXT_PARAM_END)));
    FrameDestroy(dlg);
}

// A skill may be captured only when not owned and of a chapter the account
// has; a locked chapter names itself on the button.
TEST_F(SkDlgTest, CaptureButtonFollowsTheSelection) {
    // The expected tip takes the skill's name, 3012, as its first coded parameter and the
    // chapter's name, 700 + 3 = 703, as its second.
    const std::u16string lockedTip = TextMakeCodedV(GM_SKDLG_TEXT_CHAPTER_LOCKED, TEXT_PARAM_CODED1,
                                                    TextMakeCoded(3012), TEXT_PARAM_CODED1 + 1,
                                                    TextMakeCoded(700 + CHAPTER_LOCKED), TEXT_PARAM_END);
    // The rows run in order against one open dialog, so each checks the change from the row before
    // it. The last repeats NEW_SKILL to prove that the tip of the locked skill is removed.
    struct Case {
        uint32_t skill;
        bool enabled;
        std::u16string tip;
    } cases[] = {
        {NEW_SKILL, true, u""},
        {OWNED_SKILL, false, u""},
        {LOCKED_SKILL, false, lockedTip},
        {NEW_SKILL, true, u""},  // the locked tip goes again
    };
    const FrameId dlg = Capture({BOSS_A}, {NEW_SKILL, OWNED_SKILL, LOCKED_SKILL});
    const FrameId list = Child(dlg, GM_SKILL_CAPTURE_LIST);
    const FrameId button = Child(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        Select(list, c.skill);
        EXPECT_EQ(Enabled(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE), c.enabled);
        // Looks before reading, because operator[] would add an empty entry and the later count()
        // check on this frame would then fail.
        EXPECT_EQ(s_w.tips.count(button) ? s_w.tips[button] : u"", c.tip);
    }
    // The account gains the chapter: the same selection may be captured.
    s_w.chapters |= 1u << CHAPTER_LOCKED;
    // The mask has gone from 2 to 10 without a message. Selecting again must be enough, so the
    // dialog has to ask for the chapters at each selection and not remember them from its
    // creation.
    Select(list, LOCKED_SKILL);
    EXPECT_TRUE(Enabled(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE));
    EXPECT_EQ(s_w.tips.count(button), 0u);
    FrameDestroy(dlg);
}

// Each way out answers the server once: the capture, a cancel, or nothing
// when the server itself withdrew the offer.
TEST_F(SkDlgTest, CaptureAnswersOnceByTheWayItCloses) {
    // Each row closes a new dialog in its own way and gives the whole record expected afterwards,
    // so an extra answer fails as surely as a missing one.
    struct Case {
        const char* name;
        void (*close)(FrameId dlg);
        std::vector<uint32_t> captured;
        uint32_t cancels;
    } cases[] = {
        {"capture",
         [](FrameId dlg) {
             Select(Child(dlg, GM_SKILL_CAPTURE_LIST), NEW_SKILL);
             Click(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE);
         },
         {NEW_SKILL}, 0},
        {"cancel button", [](FrameId dlg) { Click(dlg, GM_SKILL_CAPTURE_BTN_CANCEL); }, {}, 1},
        {"close box", [](FrameId dlg) { FrameClose(dlg); }, {}, 1},
        {"offer over", [](FrameId) { FrameBroadcastMsg(GM_SKDLG_UI_CAPTURE_DONE, 0, 0); }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // s_w is reset per test and not per row, so the answers of the previous row are dropped
        // here.
        s_w.captured.clear();
        s_w.cancels = 0;
        const FrameId dlg = Capture({BOSS_A}, {NEW_SKILL, OWNED_SKILL});
        c.close(dlg);
        EXPECT_FALSE(Alive(dlg));
        EXPECT_EQ(s_w.captured, c.captured);
        EXPECT_EQ(s_w.cancels, c.cancels);
    }
}

TEST_F(SkDlgTest, ACapturedSkillLearnedElsewhereTurnsOwned) {
    const FrameId dlg = Capture({BOSS_A}, {NEW_SKILL, SECOND_NEW});
    const FrameId list = Child(dlg, GM_SKILL_CAPTURE_LIST);
    Select(list, NEW_SKILL);
    ASSERT_TRUE(Enabled(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE));
    // The first word names the learned skill. One that the offer does not hold must leave the
    // selection and the button as they were.
    Broadcast(GM_SKDLG_UI_SKILL_LEARNED, {UNKNOWN, 0, 0xFFFFFFFF});  // not offered: nothing changes
    EXPECT_TRUE(Enabled(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE));
    // s_w.owned still lacks NEW_SKILL, so the owned mark that follows can come only from the
    // broadcast.
    Broadcast(GM_SKDLG_UI_SKILL_LEARNED, {NEW_SKILL, 0, 0xFFFFFFFF});
    // The entry is changed in place: a second one for the same skill would make this count 2.
    EXPECT_EQ(Count(list, NEW_SKILL), 1u);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, NEW_SKILL, 0);
    EXPECT_EQ(Selection(list).flags, 3u);
    // The selection is reported once more, so that the dialog judges the button by the changed
    // entry.
    Select(list, NEW_SKILL);
    EXPECT_FALSE(Enabled(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE));
    FrameDestroy(dlg);
}

TEST_F(SkDlgTest, CaptureCaptionNamesThePlayersProfessions) {
    struct Case {
        uint32_t primary, secondary;
        std::u16string caption;
    } cases[] = {
        {MONK, 0, TextMakeCodedV(GM_SKDLG_TEXT_CAPTION_ONE, TEXT_PARAM_CODED1, TextMakeCoded(1000 + MONK),
                                 TEXT_PARAM_END)},
        {MONK, WARRIOR,
         TextMakeCodedV(GM_SKDLG_TEXT_CAPTION_TWO, TEXT_PARAM_CODED1, TextMakeCoded(1000 + MONK),
                        TEXT_PARAM_CODED1 + 1, TextMakeCoded(1000 + WARRIOR), TEXT_PARAM_END)},
    };
    for (const Case& c : cases) {
        // The professions are set before the dialog opens, as the caption is checked straight
        // after creation. A secondary of 0 picks the form with one name; WARRIOR adds 1001 as the
        // second name after 1005.
        s_w.primary = c.primary;
        s_w.secondary = c.secondary;
        const FrameId dlg = Capture({BOSS_A}, {NEW_SKILL});
        // The caption is a child of the list and not of the dialog, hence the two steps.
        const FrameId caption = Child(Child(dlg, GM_SKILL_CAPTURE_LIST), GM_CTL_SKILL_LIST_CHILD_CAPTION);
        TArray<char16_t> text;
        CtlTextGetCodedText(caption, &text);
        EXPECT_EQ(std::u16string(text.Ptr() ? text.Ptr() : u""), c.caption) << c.secondary;
        FrameDestroy(dlg);
    }
}

// The server's place offer gets exactly one answer.
TEST_F(SkDlgTest, PlaceAnswersOnce) {
    // The record holds the zero-based slot to equip, or -1 when the player declines. Both ways of
    // declining must give a single -1.
    struct Case {
        const char* name;
        void (*close)(FrameId dlg);
        std::vector<int32_t> placed;
    } cases[] = {
        {"close box", [](FrameId dlg) { FrameClose(dlg); }, {-1}},
        {"cancel button", [](FrameId dlg) { Click(dlg, GM_SKILL_PLACE_BTN_CANCEL); }, {-1}},
        {"equip slot 6",
         [](FrameId dlg) {
             // Two slots are pressed in turn to show that the later choice replaces the earlier
             // one: the answer is 6 alone, with no trace of slot 2.
             Press(dlg, GM_SKILL_PLACE_ICON_FIRST + 2);
             Press(dlg, GM_SKILL_PLACE_ICON_FIRST + 6);
             Click(dlg, GM_SKILL_PLACE_BTN_EQUIP);
         },
         {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_w.placed.clear();
        const FrameId dlg = Place(NEW_SKILL, 1);
        c.close(dlg);
        EXPECT_FALSE(Alive(dlg));
        EXPECT_EQ(s_w.placed, c.placed);
    }
}

TEST_F(SkDlgTest, ChoosingASlotEnablesEquipAndShowsTheSkillUnderIt) {
    const FrameId dlg = Place(NEW_SKILL, 1);
    const FrameId unequip = Child(dlg, GM_SKILL_PLACE_UNEQUIP);
    // The frame exists from the start and is merely hidden, so a visibility check on it means
    // something before a slot is chosen.
    ASSERT_NE(unequip, 0);
    EXPECT_FALSE(Enabled(dlg, GM_SKILL_PLACE_BTN_EQUIP));
    EXPECT_FALSE(FrameIsShown(unequip));
    // A press on the card or a text chooses nothing.
    Press(dlg, GM_SKILL_PLACE_CARD);
    EXPECT_FALSE(Enabled(dlg, GM_SKILL_PLACE_BTN_EQUIP));
    Press(dlg, GM_SKILL_PLACE_ICON_FIRST + 3);
    EXPECT_TRUE(Enabled(dlg, GM_SKILL_PLACE_BTN_EQUIP));
    EXPECT_TRUE(FrameIsShown(unequip));
    FrameDestroy(dlg);
    // Choosing a slot is not yet an answer, and neither is destroying the frame without closing
    // it.
    EXPECT_TRUE(s_w.placed.empty());
}

// The offer's variant picks the texts: a skill the player owns may wait for
// later.
TEST_F(SkDlgTest, PlaceVariantsPickTheirTexts) {
    struct Case {
        uint32_t variant;
        uint32_t learned, noRoom;
        bool later;
    } cases[] = {
        {1, GM_SKDLG_TEXT_LEARNED, GM_SKDLG_TEXT_NO_ROOM, true},
        {0, GM_SKDLG_TEXT_LEARNED_NOT_OWNED, GM_SKDLG_TEXT_NO_ROOM_NOT_OWNED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const FrameId dlg = Place(NEW_SKILL, c.variant);
        TArray<char16_t> text;
        CtlTextGetCodedText(Child(dlg, GM_SKILL_PLACE_LEARNED), &text);
        EXPECT_EQ(std::u16string(text.Ptr()), Coded(c.learned));
        TArray<char16_t> noRoom;
        CtlTextGetCodedText(Child(dlg, GM_SKILL_PLACE_NO_ROOM), &noRoom);
        EXPECT_EQ(std::u16string(noRoom.Ptr()), Coded(c.noRoom));
        // In variant 0 the text about waiting is not created at all, so the check is for the child
        // itself and not for its visibility.
        EXPECT_EQ(Child(dlg, GM_SKILL_PLACE_LATER) != 0, c.later);
        EXPECT_NE(Child(dlg, GM_SKILL_PLACE_BTN_EQUIP), 0);
        FrameDestroy(dlg);
    }
}

// The slot icons show the controlled character's bar, and follow its
// changes only.
TEST_F(SkDlgTest, PlaceIconsFollowThePlayersBar) {
    // Filled before the dialog opens, because the icons take their first state from the bar at
    // creation.
    s_w.bar[0] = NEW_SKILL;
    s_w.bar[5] = OWNED_SKILL;
    const FrameId dlg = Place(SECOND_NEW, 1);
    // An icon has a tip when its slot holds a skill, so the tipped slots stand for the filled
    // ones.
    auto tipped = [&] {
        std::vector<uint32_t> slots;
        for (uint32_t n = 0; n < GM_SKDLG_BAR_SLOTS; ++n)
            if (FrameHasTip(Child(dlg, GM_SKILL_PLACE_ICON_FIRST + (int32_t)n)))
                slots.push_back(n);
        return slots;
    };
    EXPECT_EQ(tipped(), (std::vector<uint32_t>{0, 5}));
    s_w.bar[0] = 0;
    s_w.bar[2] = ELITE_SKILL;
    // The bar has already changed, but the message names another agent. Icons that refreshed on
    // any slot message would show 2 and 5 here.
    Broadcast(GM_SKDLG_UI_SLOTS, {OTHER});
    EXPECT_EQ(tipped(), (std::vector<uint32_t>{0, 5}));
    // Now slot 0 has to lose its tip and slot 2 gain one, while slot 5 stays as it was.
    Broadcast(GM_SKDLG_UI_SLOTS, {PLAYER});
    EXPECT_EQ(tipped(), (std::vector<uint32_t>{2, 5}));
    FrameDestroy(dlg);
}

// Collects the list's contents by asking for the count of every id from 1 to 99. The range takes
// in UNKNOWN, so entries past the skill table would be found too.
std::set<uint32_t> Listed(FrameId list) {
    std::set<uint32_t> listed;
    for (uint32_t skill = 1; skill < UNKNOWN + 1; ++skill) {
        uint32_t n = 0;
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COUNT, skill, (uintptr_t)&n);
        if (n)
            listed.insert(skill);
    }
    return listed;
}

// The tome offers the account's unlocked skills of its profession and kind
// in the chapters the account has.
TEST_F(SkDlgTest, TomeListsTheUnlockedSkillsOfItsKind) {
    // SECOND_NEW is left out on purpose. An ordinary monk tome therefore drops it as not unlocked,
    // LOCKED_SKILL for its chapter, ELITE_SKILL for its kind and WARRIOR_SKILL for its profession.
    // OWNED_SKILL stays, as owning a skill does not hide it.
    s_w.unlocked = {NEW_SKILL, OWNED_SKILL, LOCKED_SKILL, ELITE_SKILL, WARRIOR_SKILL};
    struct Case {
        uint32_t profession, elite;
        std::set<uint32_t> listed;
    } cases[] = {
        {MONK, 0, {NEW_SKILL, OWNED_SKILL}},
        {MONK, 1, {ELITE_SKILL}},
        {WARRIOR, 0, {WARRIOR_SKILL}},
        {7, 0, {}},
    };
    for (const Case& c : cases) {
        // Puts both values into one number for the trace: profession 5 with elite 1 reads 51.
        SCOPED_TRACE(c.profession * 10 + c.elite);
        const FrameId dlg = Tome(c.profession, c.elite);
        EXPECT_EQ(Listed(Child(dlg, GM_SKILL_TOME_LIST)), c.listed);
        FrameDestroy(dlg);
    }
}

// The account's unlocks may arrive after the tome opened; the list follows
// them and keeps the player's selection.
TEST_F(SkDlgTest, TomeFillsAgainAsUnlocksArrive) {
    const FrameId dlg = Tome();
    const FrameId list = Child(dlg, GM_SKILL_TOME_LIST);
    EXPECT_TRUE(Listed(list).empty());
    s_w.unlocked = {NEW_SKILL};
    // The record is empty, so the dialog has to ask the services which skills are unlocked now.
    Broadcast(GM_SKDLG_UI_UNLOCKS_SET, {});
    EXPECT_EQ(Listed(list), (std::set<uint32_t>{NEW_SKILL}));
    Select(list, NEW_SKILL);
    // The world changes before the broadcast, because the dialog may look up the unlocks while it
    // handles the message.
    s_w.unlocked.insert(SECOND_NEW);
    Broadcast(GM_SKDLG_UI_UNLOCK_ADDED, {SECOND_NEW, 0});
    EXPECT_EQ(Listed(list), (std::set<uint32_t>{NEW_SKILL, SECOND_NEW}));
    // Filling the list again must not lose the selection, nor the state of the button that depends
    // on it.
    EXPECT_EQ(Selection(list).skillId, (uint32_t)NEW_SKILL);
    EXPECT_TRUE(Enabled(dlg, GM_SKILL_TOME_BTN_LEARN));
    // Learned meanwhile: still listed, marked, no longer to be learned.
    s_w.owned.insert(NEW_SKILL);
    Broadcast(GM_SKDLG_UI_SKILL_LEARNED, {NEW_SKILL, 0, 0xFFFFFFFF});
    // No new selection is made here: the current entry and the learn button must both change on
    // the message alone.
    EXPECT_EQ(Selection(list).flags, 3u);
    EXPECT_FALSE(Enabled(dlg, GM_SKILL_TOME_BTN_LEARN));
    FrameDestroy(dlg);
}

TEST_F(SkDlgTest, TomeLearnsTheChosenSkillThroughItsItem) {
    // Both skills are unlocked, so the owned one is listed and the button must refuse it by its
    // owned mark.
    s_w.unlocked = {NEW_SKILL, OWNED_SKILL};
    const FrameId dlg = Tome();
    const FrameId list = Child(dlg, GM_SKILL_TOME_LIST);
    Select(list, OWNED_SKILL);
    EXPECT_EQ(Selection(list).flags, 3u);
    EXPECT_FALSE(Enabled(dlg, GM_SKILL_TOME_BTN_LEARN));
    Select(list, NEW_SKILL);
    ASSERT_TRUE(Enabled(dlg, GM_SKILL_TOME_BTN_LEARN));
    Click(dlg, GM_SKILL_TOME_BTN_LEARN);
    EXPECT_FALSE(Alive(dlg));
    // The answer pairs the item the tome was opened with and the chosen skill, since the server is
    // told which item to use up.
    EXPECT_EQ(s_w.tomes, (std::vector<std::pair<uint32_t, uint32_t>>{{TOME, NEW_SKILL}}));
    const FrameId cancelled = Tome();
    Click(cancelled, GM_SKILL_TOME_BTN_CANCEL);
    EXPECT_FALSE(Alive(cancelled));
    // Still the single entry from the first dialog, so cancelling a tome sends nothing.
    EXPECT_EQ(s_w.tomes.size(), 1u);
}

// The tome goes when its item goes or the player is no longer of its
// profession.
TEST_F(SkDlgTest, TomeClosesWhenItsOfferIsVoid) {
    // Profession records hold agent, primary and secondary. s_w.primary stays MONK throughout, so
    // the last row closes only if the dialog goes by the words of the message and not by the
    // services.
    struct Case {
        const char* name;
        uint32_t msg;
        std::vector<uint32_t> words;
        bool stays;
    } cases[] = {
        {"another item", GM_SKDLG_UI_ITEM_REMOVED, {PLAYER, TOME + 1, 0, 0}, true},
        {"the tome item", GM_SKDLG_UI_ITEM_REMOVED, {PLAYER, TOME, 0, 0}, false},
        {"secondary now monk", GM_SKDLG_UI_PROFESSIONS, {PLAYER, WARRIOR, MONK}, true},
        {"another agent", GM_SKDLG_UI_PROFESSIONS, {OTHER, WARRIOR, 0}, true},
        {"no monk any more", GM_SKDLG_UI_PROFESSIONS, {PLAYER, WARRIOR, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId dlg = Tome();
        Broadcast(c.msg, c.words);
        EXPECT_EQ(Alive(dlg), c.stays);
        // The rows that should close have already ended their dialog; the others are removed here
        // so that the next row starts without one.
        if (Alive(dlg))
            FrameDestroy(dlg);
    }
    EXPECT_TRUE(s_w.tomes.empty());
}

// The offers reach the view from the server: what the dialogs cannot take is
// logged and dropped, never opened.
TEST_F(SkDlgTest, TheViewOpensOnlyOffersItCanShow) {
    LogCapture log;
    const uint32_t bosses[] = {BOSS_A};
    const uint32_t skills[] = {NEW_SKILL};
    struct Case {
        const char* name;
        uint32_t msg;
        // Capture records mix counts with pointers to arrays, so their words are pointer-sized.
        // The arrays are locals of the test and outlive each call.
        std::vector<uintptr_t> record;
        uint32_t dialog;
        bool opens;
    } cases[] = {
        {"capture", GM_VIEW_UI_SKILL_CAPTURE, {1, (uintptr_t)bosses, 1, (uintptr_t)skills},
         GM_DIALOG_SKILL_CAPTURE, true},
        {"capture without bosses", GM_VIEW_UI_SKILL_CAPTURE, {0, (uintptr_t)bosses, 1, (uintptr_t)skills},
         GM_DIALOG_SKILL_CAPTURE, false},
        {"place", GM_VIEW_UI_SKILL_PLACE, {NEW_SKILL, OTHER, 1}, GM_DIALOG_SKILL_PLACE, true},
        {"place of no skill", GM_VIEW_UI_SKILL_PLACE, {UNKNOWN, OTHER, 1}, GM_DIALOG_SKILL_PLACE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // True means that the message was recognised as an offer, whether or not a dialog opened;
        // refused offers return true as well.
        EXPECT_TRUE(GmViewOnSkillDialogMsg(m_parent, c.msg, (uintptr_t)c.record.data()));
        const FrameId dlg = DialogGetFrame(m_parent, c.dialog);
        EXPECT_EQ(dlg != 0, c.opens);
        if (dlg)
            FrameDestroy(dlg);
    }
    // Tome records are plain 32-bit words, so they need a case type of their own.
    // GM_SKDLG_PROFESSIONS is the first value past the valid professions, which makes it the
    // nearest one to be refused.
    struct TomeCase {
        const char* name;
        std::vector<uint32_t> words;
        bool opens;
    } tomes[] = {
        {"tome", {TOME, MONK, 0}, true},
        {"tome of profession 11", {TOME, GM_SKDLG_PROFESSIONS, 0}, false},
        {"tome item 0", {0, MONK, 0}, false},
        {"tome item gone", {TOME + 1, MONK, 0}, false},
    };
    for (const TomeCase& c : tomes) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(GmViewOnSkillDialogMsg(m_parent, GM_VIEW_UI_SKILL_TOME, (uintptr_t)c.words.data()));
        const FrameId dlg = DialogGetFrame(m_parent, GM_DIALOG_SKILL_TOME);
        EXPECT_EQ(dlg != 0, c.opens);
        if (dlg)
            FrameDestroy(dlg);
    }
    EXPECT_FALSE(GmViewOnSkillDialogMsg(m_parent, GM_SKDLG_UI_CAPTURE_DONE, 0));
    size_t dropped = 0;
    // A line adds 1 when it holds both phrases, so other output caught during the test does not
    // disturb the count.
    for (const std::string& line : s_logged)
        dropped += line.find("Game view:") != std::string::npos && line.find("dropped") != std::string::npos;
    EXPECT_EQ(dropped, 4u);
}

// A new tome offer replaces the open one; a new capture offer replaces the
// old without answering it.
TEST_F(SkDlgTest, ANewOfferReplacesTheOpenDialog) {
    const uint32_t first[] = {TOME, MONK, 0};
    GmViewOnSkillDialogMsg(m_parent, GM_VIEW_UI_SKILL_TOME, (uintptr_t)first);
    const FrameId old = DialogGetFrame(m_parent, GM_DIALOG_SKILL_TOME);
    ASSERT_NE(old, 0);
    // The second item must be known to the services, otherwise the view would refuse the offer and
    // the first dialog would stay.
    s_w.items.insert(TOME + 1);
    const uint32_t second[] = {TOME + 1, WARRIOR, 1};
    GmViewOnSkillDialogMsg(m_parent, GM_VIEW_UI_SKILL_TOME, (uintptr_t)second);
    const FrameId now = DialogGetFrame(m_parent, GM_DIALOG_SKILL_TOME);
    EXPECT_NE(now, 0);
    EXPECT_FALSE(Alive(old));
    // The old offer's item leaving does not close the new one.
    Broadcast(GM_SKDLG_UI_ITEM_REMOVED, {PLAYER, TOME, 0, 0});
    EXPECT_TRUE(Alive(now));
    FrameDestroy(now);
}

// The game view itself hears the offers and opens the dialogs.
class SkDlgViewTest : public GmViewFixture {
protected:
    void SetUp() override {
        SetUpView(&s_viewServices);
        s_w = World{};
        // One skill is enough here: the capture and place offers both name it, and the place offer
        // is refused without its row.
        s_w.skills[NEW_SKILL] = {CHAPTER_OPEN, MONK, false, 3010};
        GmSkDlgSetServices(&s_services);
        GmCtlSkListSetServices(&s_listServices);
        GmCtlSkillSetServices(&s_skillServices);
    }
    // The base fixture tears down first, so the dialogs' services are still set while the view
    // goes.
    void TearDown() override {
        GmViewFixture::TearDown();
        GmSkDlgSetServices(nullptr);
        GmCtlSkListSetServices(nullptr);
        GmCtlSkillSetServices(nullptr);
    }
};

TEST_F(SkDlgViewTest, TheServersOffersOpenTheirDialogs) {
    const FrameId view = Create();
    ASSERT_NE(view, 0);
    const uint32_t bosses[] = {BOSS_A}, skills[] = {NEW_SKILL};
    // Boss count, boss array, skill count and skill array, in pointer-sized words.
    const uintptr_t capture[] = {1, (uintptr_t)bosses, 1, (uintptr_t)skills};
    FrameBroadcastMsg(GM_VIEW_UI_SKILL_CAPTURE, (uintptr_t)capture, 0);
    const uintptr_t place[] = {NEW_SKILL, 77, 1};
    FrameBroadcastMsg(GM_VIEW_UI_SKILL_PLACE, (uintptr_t)place, 0);
    const uint32_t tome[] = {TOME, MONK, 0, 0, 0};
    FrameBroadcastMsg(GM_VIEW_UI_SKILL_TOME, (uintptr_t)tome, 0);
    const std::pair<uint32_t, FrameProc> opened[] = {{GM_DIALOG_SKILL_CAPTURE, GmSkillCaptureProc},
                                                     {GM_DIALOG_SKILL_PLACE, GmSkillPlaceProc},
                                                     {GM_DIALOG_SKILL_TOME, GmSkillTomeProc}};
    // The three offers were sent one after another and all must be open together, so an offer
    // replaces a dialog of its own kind and leaves the others alone.
    for (const auto& [dialog, proc] : opened) {
        const FrameId dlg = DialogGetFrame(view, dialog);
        ASSERT_NE(dlg, 0) << dialog;
        EXPECT_TRUE(FrameHasClass(dlg, proc)) << dialog;
    }
    // The second word of the place offer, which the view keeps as the last NPC agent.
    EXPECT_EQ(GmViewGetLastNpcAgent(), 77u);
    FrameBroadcastMsg(GM_SKDLG_UI_CAPTURE_DONE, 0, 0);
    EXPECT_EQ(DialogGetFrame(view, GM_DIALOG_SKILL_CAPTURE), 0);
    // The view's dialog frame passes its close box on to the dialog.
    FrameClose(DialogGetFrame(view, GM_DIALOG_SKILL_PLACE));
    EXPECT_EQ(DialogGetFrame(view, GM_DIALOG_SKILL_PLACE), 0);
    // The one close must arrive as a single decline, not once for the outer frame and again for
    // the dialog.
    EXPECT_EQ(s_w.placed, std::vector<int32_t>{-1});
}

using SkDlgDeathTest = SkDlgTest;

// The program's own calls: the view checks the server's values first.
TEST_F(SkDlgDeathTest, ProgramErrorsStopTheProgram) {
    // In this style the child process starts the test program anew and runs the test up to the
    // statement under check, instead of going on from a fork. What the statement changes stays in
    // that child, so s_w here is untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument is a pattern searched for in the child's error output, so these checks
    // depend on the text of the failed condition.
    EXPECT_DEATH(Capture({}, {NEW_SKILL}), "createParam.bossCount");
    EXPECT_DEATH(Tome(GM_SKDLG_PROFESSIONS), "m_tomeProfession < CHAR_PROFESSIONS");
    EXPECT_DEATH(Tome(MONK, 0, 0), "m_tomeItemId");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 62, GmSkillPlaceProc, nullptr, nullptr), "data.createParam");
    // With an empty offer nothing can be selected, so the button is enabled by hand to reach the
    // capture with skillId 0, which the dialog must refuse to send.
    EXPECT_DEATH(
        {
            const FrameId dlg = Capture({BOSS_A}, {});
            FrameEnable(Child(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE), 1);
            Click(dlg, GM_SKILL_CAPTURE_BTN_CAPTURE);
        },
        "selection.skillId");
}

}  // namespace
}  // namespace gmskdlg_test
