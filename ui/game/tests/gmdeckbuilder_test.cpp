/*
 * Tests the deck builder at two levels: its rules for listing skills and professions, called
 * directly, and its dialog, driven by frame messages and broadcasts. Both levels ask one global
 * fake world, s_w, through tables of small functions. A test therefore writes the state it wants
 * into s_w, calls or broadcasts, and compares the result. The fixtures rebuild that world and
 * install the tables before each test, then take the tables out again afterwards. In the dialog
 * tests a recorder sits in front of the skill list and the parent frame listens for the bar's
 * broadcasts, so what the dialog sends can be checked too.
 */
#include "ui/game/gmdeckbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctldroplist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlsklist.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmcontext.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmskbar.h"

namespace gmdeckbuilder_test {
namespace {

// STRANGER appears neither among the heroes nor in the professions SetUpWorld fills in, so it
// plays an agent id that is valid in form but belongs to nobody the player commands.
constexpr uint32_t PLAYER = 40, HERO = 41, HERO_2 = 43, STRANGER = 42;
// Each id but UNKNOWN gets a row in SetUpWorld. The list and skill control fakes also use UNKNOWN
// as their upper bound, so a new skill id has to stay below 999 to be known to them.
enum : uint32_t {
    COMMON = 10,      // no profession
    WAR_A = 11,       // profession 1
    WAR_ELITE = 12,   // profession 1, elite
    MAGE_A = 13,      // profession 2
    MAGE_ELITE = 14,  // profession 2, elite
    PRIEST_A = 15,    // profession 3
    LINKING = 16,     // links to LINKED
    LINKED = 17,
    SELF_LINKED = 18,  // names a link but stands for itself
    NOT_FOR_HEROES = 19,
    TITLE = 20,
    UNKNOWN = 999,
};

// Everything the fake services answer from, plus what they record. The defaults describe an
// ordinary outpost with the player in control and two heroes; a test changes only the fields it is
// about.
struct World {
    uint32_t mapKind = 0;
    uint32_t category = 0;
    uint32_t mapFlags = 0;
    uint32_t region = 0;
    bool sealedMap = false;
    uint32_t controlled = PLAYER;
    std::vector<uint32_t> heroes = {HERO, HERO_2};
    std::set<uint32_t> heroFlag;
    // Primary and secondary profession by agent, 0 standing for no secondary. An agent without an
    // entry makes the service return false, which is how a test says that the server has not
    // described it yet.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> professions;
    // A bit mask by agent in which bit n stands for profession n, so professions 1 and 3 unlocked
    // are (1 << 1) | (1 << 3), or 10.
    std::map<uint32_t, uint32_t> unlockedProfessions;
    std::map<uint32_t, GmDeckSkillRow> rows;
    // Skills by slot, 0 being an empty slot. A vector shorter than the bar makes reads of the
    // later slots fail instead of answering 0.
    std::map<uint32_t, std::vector<uint32_t>> bars;
    // Skill and number of copies, handed out in this order. The order matters because the tests
    // compare whole lists.
    std::vector<std::pair<uint32_t, uint32_t>> learned;
    bool unlocksArrived = true;
    std::vector<uint32_t> unlocked;
    std::vector<uint32_t> deck;
    // The size the last sealedDeck call received, which lets a test see a cap that the returned
    // deck itself would not show.
    uint32_t deckSizeAsked = 0;
    std::map<uint32_t, bool> flags;
    std::map<uint32_t, uint32_t> values;
    // The calls that would leave the dialog for the server or the chat, written as text such as
    // "secondary 40 3" or "chat 10", in the order they were made.
    std::vector<std::string> calls;
};
// Global because the service functions capture nothing. They read it afresh at each call, so a
// test may change it while a dialog is open.
World s_w;

// Builds the table the deck builder calls in place of the game. Members not assigned here stay
// zero from the initializer.
GmDeckBuilderServices MakeServices() {
    GmDeckBuilderServices s = {};
    s.mapKind = [] { return s_w.mapKind; };
    s.mapId = [] { return 7u; };
    s.mapCategory = [] { return s_w.category; };
    s.mapFlags = [] { return s_w.mapFlags; };
    s.mapRegionType = [] { return s_w.region; };
    // Answers only for the id that mapId gives, so asking about another map would leave a sealed
    // test without its deck.
    s.sealedMap = [](uint32_t map) { return map == 7 && s_w.sealedMap; };
    s.controlledAgent = [] { return s_w.controlled; };
    // Writes no more than max ids and returns how many it wrote, so a test can set up more heroes
    // than the caller has room for.
    s.heroAgents = [](uint32_t* agents, uint32_t max) {
        uint32_t n = 0;
        for (uint32_t a : s_w.heroes)
            if (n < max)
                agents[n++] = a;
        return n;
    };
    s.heroDataFlag = [](uint32_t agent) { return s_w.heroFlag.count(agent) != 0; };
    s.professions = [](uint32_t agent, uint32_t* p, uint32_t* q) {
        auto it = s_w.professions.find(agent);
        if (it == s_w.professions.end())
            return false;
        *p = it->second.first;
        *q = it->second.second;
        return true;
    };
    // Indexing the map adds a 0 mask for an agent that has none, which reads as no profession
    // unlocked.
    s.professionsUnlocked = [](uint32_t agent) { return s_w.unlockedProfessions[agent]; };
    s.setSecondaryProfession = [](uint32_t agent, uint32_t profession) {
        s_w.calls.push_back("secondary " + std::to_string(agent) + " " + std::to_string(profession));
    };
    s.professionText = [](uint32_t profession) { return 500 + profession; };
    // Names are coded; one the server garbled reads as none.
    s.agentName = [](uint32_t agent) -> const char16_t* {
        static const char16_t garbled[] = {0x107, u'B', 0};
        if (agent == HERO_2)
            return garbled;
        // HERO has a well-formed coded name, while agents other than the two heroes have none at
        // all, so the title is built from a good, a garbled and an absent name.
        return agent == HERO ? TextMakeCodedV(8, TEXT_PARAM_STR1, u"Brann", TEXT_PARAM_END) : nullptr;
    };
    s.attribPoints = [](uint32_t agent, int32_t* points, int32_t* total) {
        if (agent != PLAYER)
            return false;
        *points = 12;
        *total = 30;
        return true;
    };
    s.skillRow = [](uint32_t skill, GmDeckSkillRow* out) {
        auto it = s_w.rows.find(skill);
        if (it == s_w.rows.end())
            return false;
        *out = it->second;
        return true;
    };
    // Both an agent without a bar and a slot past its vector return false and leave the caller's
    // word untouched.
    s.barSkill = [](uint32_t agent, uint32_t slot, uint32_t* skill) {
        auto it = s_w.bars.find(agent);
        if (it == s_w.bars.end() || slot >= it->second.size())
            return false;
        *skill = it->second[slot];
        return true;
    };
    // The iterator is a plain index that each successful call moves on by one, and false ends the
    // walk. Ids are passed on without a check against the rows, so a test can feed in a skill that
    // the table does not hold.
    s.learnedSkills = [](uint32_t* iterator, uint32_t* skill, uint32_t* copies) {
        if (*iterator >= s_w.learned.size())
            return false;
        *skill = s_w.learned[*iterator].first;
        *copies = s_w.learned[*iterator].second;
        ++*iterator;
        return true;
    };
    // The skills are added even when the result says the unlocks have not arrived. A test can thus
    // show that the caller goes by the result and not by an empty array.
    s.unlockedSkills = [](TArray<uint32_t>* out) {
        for (uint32_t skill : s_w.unlocked)
            out->Add(skill);
        return s_w.unlocksArrived;
    };
    // The size is recorded before the seed is looked at, so it is known even for seed 0, which
    // gives no skills. The deck does not depend on the size: s_w.deck is handed out whole.
    s.sealedDeck = [](uint32_t seed, uint32_t size, const uint32_t*, TArray<uint32_t>* out) {
        s_w.deckSizeAsked = size;
        if (seed)
            for (uint32_t skill : s_w.deck)
                out->Add(skill);
    };
    s.prefFlag = [](uint32_t flag) { return s_w.flags[flag]; };
    // Stores the flag before broadcasting, so a handler that reads prefFlag in answer to the
    // notice finds the new value. The dialog hears of its own changes this way as well as of
    // changes made elsewhere.
    s.setPrefFlag = [](uint32_t flag, bool value) {
        s_w.flags[flag] = value;
        const uint32_t notice[] = {flag, value};
        FrameBroadcastMsg(GM_DECK_UI_PREF_FLAG, (uintptr_t)notice, 0);
    };
    s.prefValue = [](uint32_t value) { return s_w.values[value]; };
    s.chatText = [](uint32_t channel, const char16_t*) { s_w.calls.push_back("chat " + std::to_string(channel)); };
    return s;
}
const GmDeckBuilderServices s_services = MakeServices();

GmCtlSkListServices MakeListServices() {
    GmCtlSkListServices s = {};
    s.skillInfo = [](uint32_t skill, GmCtlSkListSkillInfo* out) {
        *out = {};
        // Ids below 999 count as known and get zeroed info; UNKNOWN and above are refused.
        return skill < UNKNOWN;
    };
    // Grouped by elite, which the rows above answer alone.
    s.prefValue = [](uint32_t id) { return id == SKILL_LIST_PREF_SORT ? (uint32_t)SKILL_LIST_SORT_ELITE : 0u; };
    return s;
}
const GmCtlSkListServices s_listServices = MakeListServices();

GmCtlSkillServices MakeSkillControlServices() {
    GmCtlSkillServices s = {};
    s.stats = [](uint32_t skill, GmCtlSkillStats* out) {
        *out = {};
        return skill < UNKNOWN;
    };
    return s;
}
const GmCtlSkillServices s_skillControlServices = MakeSkillControlServices();

GmItemServices MakeItemServices() {
    GmItemServices s = {};
    s.controlledAgent = [] { return s_w.controlled; };
    return s;
}
const GmItemServices s_itemServices = MakeItemServices();

// Starts from a fresh World so that nothing carries over between tests. The row helper fills
// GmDeckSkillRow by position, so its argument order has to follow the order of that struct's
// fields.
void SetUpWorld() {
    s_w = World{};
    auto row = [](uint32_t skill, uint32_t profession, uint32_t flags = 0, uint32_t linked = GM_DECK_SKILL_NONE) {
        s_w.rows[skill] = {profession, flags, linked, 3000 + skill, false};
    };
    row(COMMON, 0);
    row(WAR_A, 1);
    row(WAR_ELITE, 1, GM_DECK_FLAG_ELITE);
    row(MAGE_A, 2);
    row(MAGE_ELITE, 2, GM_DECK_FLAG_ELITE);
    row(PRIEST_A, 3);
    row(LINKING, 1, 0, LINKED);
    row(LINKED, 1);
    // Names the same link as LINKING and differs from it by the flag alone, so a different result
    // for the two can only come from the flag.
    row(SELF_LINKED, 1, GM_DECK_FLAG_LINKED_SELF, LINKED);
    row(NOT_FOR_HEROES, 1, GM_DECK_FLAG_NOT_FOR_HEROES_B);
    row(TITLE, 0);
    s_w.rows[TITLE].title = true;
    s_w.professions[PLAYER] = {1, 2};
    s_w.professions[HERO] = {1, 2};
    // A hero with a primary but no secondary, which makes skills of professions 1 and 2 foreign to
    // it while they suit HERO.
    s_w.professions[HERO_2] = {3, 0};
}

// Copies the result into a vector so that a test can compare order and repeats with a plain
// equality. With the default view, which has no seed, the agent's ordinary list is expected rather
// than a sealed deck.
std::vector<uint32_t> Listed(uint32_t agent, GmDeckSealedView sealed = {}) {
    TArray<uint32_t> out;
    GmDeckBuilderListSkills(agent, sealed, &out);
    return std::vector<uint32_t>(out.Ptr(), out.Ptr() + out.Count());
}

// Looks for a part of a line and not the whole of it, so the tests depend only on the words or
// numbers they quote.
bool Logged(const std::string& part) {
    for (const std::string& line : s_logged)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Serves the tests that call the rules directly, without frames. The property context is made
// current before the rules run, and on the way out it is unset before it is destroyed, so the
// current context never points at a destroyed one.
class DeckBuilderRules : public ::testing::Test {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        SetUpWorld();
        GmDeckBuilderSetServices(&s_services);
    }
    void TearDown() override {
        GmDeckBuilderSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
};

// Builds the same id as the fake professionText, 500 plus the profession; the two have to change
// together or the text comparisons fail.
const char16_t* Name(uint32_t profession) {
    return TextMakeCoded(500 + profession);
}
// The expected text for a primary and a secondary, in that order. The second name goes in the
// parameter slot after TEXT_PARAM_CODED1.
std::u16string Pair(uint32_t p, uint32_t q) {
    return TextMakeCodedV(GM_DECK_TEXT_PROFESSION_PAIR, TEXT_PARAM_CODED1, Name(p), TEXT_PARAM_CODED1 + 1, Name(q),
                          TEXT_PARAM_END);
}

// Checks which professions are offered and in what order. In the first case the primary is 1 and
// the secondary 2 with bits 1, 2 and 3 set: 1 is left out as the primary, 2 is the current choice
// and 3 is the other unlocked one, giving {2, 3}. The hero cases have an empty mask and still list
// the rest, so a hero's choices do not depend on it.
TEST_F(DeckBuilderRules, SecondaryProfessionEntriesFollowTheUnlockedProfessions) {
    struct Case {
        const char* what;
        uint32_t agent, primary, secondary, unlocked;
        std::vector<uint32_t> professions;
        // An index into the entries, not a profession number. In all these cases the current
        // choice stands first, hence 0.
        uint32_t selected;
        bool logged;
    };
    const Case cases[] = {
        // The current pair and one more unlocked; the primary alone is not
        // offered once a secondary is set.
        {"player with a secondary", PLAYER, 1, 2, (1u << 1) | (1u << 2) | (1u << 3), {2, 3}, 0, false},
        {"player without a secondary", PLAYER, 1, 0, (1u << 1) | (1u << 3), {0, 3}, 0, false},
        // Every profession but the primary, for a hero.
        {"hero", HERO, 1, 2, 0, {2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, false},
        {"hero without a secondary", HERO, 4, 0, 0, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10}, 0, false},
        // The server's pairs that cannot stand list the primary alone.
        {"secondary equal to the primary", PLAYER, 1, 1, 1u << 3, {0, 3}, 0, true},
        {"secondary past the table", PLAYER, 1, 200, 0, {0}, 0, true},
        {"primary past the table", PLAYER, 77, 2, 0, {0}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        s_w.professions[c.agent] = {c.primary, c.secondary};
        s_w.unlockedProfessions[c.agent] = c.unlocked;
        GmDeckProfessionList list;
        GmDeckBuilderProfessionEntries(c.agent, &list);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < list.count; ++i)
            got.push_back(list.entries[i].profession);
        EXPECT_EQ(got, c.professions);
        EXPECT_EQ(list.selected, c.selected);
        // Checked both ways: a pair that cannot stand must be reported, and a good pair must not.
        EXPECT_EQ(Logged("professions"), c.logged);
        // Only numbers were taken from the list, so the texts built for this case can go before
        // the next one.
        TextBuffersRelease();
    }
}

TEST_F(DeckBuilderRules, EntryTextsNameBothProfessionsAndAHerosMark) {
    s_w.unlockedProfessions[PLAYER] = 1u << 3;
    GmDeckProfessionList list;
    s_w.professions[PLAYER] = {1, 0};
    GmDeckBuilderProfessionEntries(PLAYER, &list);
    // The entries are read by index below, so the test stops here if the list is shorter. Without
    // a secondary, entry 0 names the primary alone and entry 1 pairs it with the unlocked
    // profession 3.
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(std::u16string(list.entries[0].text), Name(1));
    EXPECT_EQ(std::u16string(list.entries[1].text), Pair(1, 3));

    // Only HERO is flagged, so HERO's text must end in the "on" suffix and HERO_2's in the "off"
    // one. The player's texts above carry neither.
    s_w.heroFlag = {HERO};
    GmDeckBuilderProfessionEntries(HERO, &list);
    ASSERT_GT(list.count, 0u);
    EXPECT_EQ(std::u16string(list.entries[0].text),
              TextAppendCoded(Pair(1, 2).c_str(), GM_DECK_TEXT_HERO_SUFFIX_ON));
    GmDeckBuilderProfessionEntries(HERO_2, &list);
    EXPECT_EQ(std::u16string(list.entries[0].text), TextAppendCoded(Name(3), GM_DECK_TEXT_HERO_SUFFIX_OFF));

    // Before the server described the agent there is nothing to choose.
    GmDeckBuilderProfessionEntries(STRANGER, &list);
    // The list still held HERO_2's entries before this call, so a count of 0 also shows that the
    // function empties a list that is used again.
    EXPECT_EQ(list.count, 0u);
    GmDeckBuilderProfessionEntries(0, &list);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(DeckBuilderRules, ListsTheSkillsTheAgentMayPut) {
    // The unlocks below contain one skill for each reason to refuse: PRIEST_A is of a profession
    // HERO lacks, NOT_FOR_HEROES and TITLE are barred by their rows, and UNKNOWN has no row. HERO
    // is left with COMMON, WAR_A and WAR_ELITE.
    s_w.learned = {{WAR_A, 2}, {MAGE_A, 1}, {UNKNOWN, 1}};
    s_w.unlocked = {COMMON, WAR_A, WAR_ELITE, PRIEST_A, NOT_FOR_HEROES, TITLE, UNKNOWN};
    // Slots 0, 2 and 7 are set. Read from the last slot down with the empty ones skipped, they
    // give PRIEST_A, MAGE_A, WAR_A.
    s_w.bars[PLAYER] = {WAR_A, 0, MAGE_A, 0, 0, 0, 0, PRIEST_A};
    struct Case {
        const char* what;
        uint32_t agent, category;
        std::vector<uint32_t> skills;
    };
    const Case cases[] = {
        {"no agent", 0, 0, {}},
        // Each copy the player owns; an id past the table is dropped.
        {"the player's learned skills", PLAYER, 0, {WAR_A, WAR_A, MAGE_A}},
        // The account's unlocks of no profession or the hero's, no title
        // skills nor those heroes may not use.
        {"a hero's unlocked skills", HERO, 0, {COMMON, WAR_A, WAR_ELITE}},
        {"another hero's", HERO_2, 0, {COMMON, PRIEST_A}},
        // The bar's set skills, last slot first.
        {"category 5", PLAYER, 5, {PRIEST_A, MAGE_A, WAR_A}},
        {"neither the player's nor a hero", STRANGER, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        s_w.category = c.category;
        EXPECT_EQ(Listed(c.agent), c.skills);
        // An agent that is neither the player's nor a hero gets an empty list like agent 0, but it
        // must also be reported.
        if (c.agent == STRANGER) {
            EXPECT_TRUE(Logged("neither the player's nor a hero"));
        }
        if (c.agent == PLAYER && c.category == 0) {
            EXPECT_TRUE(Logged("knows no skill 999"));
        }
    }
}

TEST_F(DeckBuilderRules, AHeroListsNothingBeforeTheAccountsUnlocksArrive) {
    LogCapture log;
    // A skill is there to be listed, so the empty result can only come from the unlocks being
    // marked as not arrived.
    s_w.unlocked = {COMMON};
    s_w.unlocksArrived = false;
    EXPECT_EQ(Listed(HERO), std::vector<uint32_t>{});
    EXPECT_TRUE(Logged("have not arrived"));
}

TEST_F(DeckBuilderRules, SealedDecksListTheAgentsProfessionsUnlessAllAreShown) {
    s_w.deck = {COMMON, WAR_A, WAR_ELITE, MAGE_A, MAGE_ELITE, PRIEST_A};
    // The player is 1 with secondary 2. That drops PRIEST_A for its profession and MAGE_ELITE as
    // an elite of the secondary. COMMON goes too: unlike a hero's list, a sealed deck's own view
    // holds no skill without a profession.
    const std::vector<uint32_t> own = {WAR_A, WAR_ELITE, MAGE_A};
    const std::vector<uint32_t> all = s_w.deck;
    struct Case {
        const char* what;
        // The number of extra copies of PRIEST_A put behind the six skills of the deck, so 994
        // makes a deck of 1000. Padded cases are judged by counting those copies and leave their
        // skills column empty.
        uint32_t showAll, deckPadding;
        std::vector<uint32_t> skills;
    };
    const Case cases[] = {
        // The primary's skills, the secondary's but its elites.
        {"own professions", 0, 0, own},
        {"show all", 1, 0, all},
        // A deck of 1001 skills or more is too large to show whole.
        {"show all, deck of 1000", 1, 1000 - 6, {}},
        {"show all, deck of 1001", 1, 1001 - 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the six skills, since the case before may have padded the deck.
        s_w.deck = all;
        for (uint32_t i = 0; i < c.deckPadding; ++i)
            s_w.deck.push_back(PRIEST_A);
        // The seed 9 makes the fake hand out the deck; it ignores the size 20, so the padding
        // alone decides how large the deck is.
        std::vector<uint32_t> got = Listed(PLAYER, {9, 20, {1, 1, 1, 1, 1}, c.showAll});
        if (c.deckPadding) {
            const size_t priests = std::count(got.begin(), got.end(), (uint32_t)PRIEST_A);
            // Below the limit the whole deck shows: 994 added copies and the one already there
            // make 995. At the limit the list falls back to the agent's own professions, which do
            // not include the priest's, so none is left.
            EXPECT_EQ(priests, s_w.deck.size() < GM_DECK_SEALED_SHOW_ALL_LIMIT ? c.deckPadding + 1 : 0u);
        } else {
            EXPECT_EQ(got, c.skills);
        }
    }
}

TEST_F(DeckBuilderRules, ServerCountsCannotGrowTheListWithoutBound) {
    LogCapture log;
    // Four billion copies of one skill must end at the cap, with a log line that names skill 11,
    // which is WAR_A.
    s_w.learned = {{WAR_A, 0xFFFFFFFF}};
    EXPECT_EQ(Listed(PLAYER).size(), GM_DECK_SKILL_COPIES_MAX);
    EXPECT_TRUE(Logged("copies of skill 11"));
    Listed(PLAYER, {9, 0xFFFFFFFF, {}, 0});
    // The cap is applied before the deck is asked for, while the log line keeps the size as it was
    // received.
    EXPECT_EQ(s_w.deckSizeAsked, GM_DECK_SEALED_SIZE_MAX);
    EXPECT_TRUE(Logged("sealed deck of 4294967295"));
}

TEST_F(DeckBuilderRules, LinkedSkillsShowAsTheirLinkWhereTheMapAsks) {
    struct Case {
        uint32_t mapFlags, region, skill, shown;
    };
    // The map flag and the region each suffice to swap a skill for its link; without either the
    // skill shows as itself. A skill that names no link is unaffected by the flag.
    const Case cases[] = {
        {0, 0, LINKING, LINKING},
        {GM_DECK_MAP_FLAG_LINKED, 0, LINKING, LINKED},
        {0, GM_DECK_REGION_LINKED, LINKING, LINKED},
        {GM_DECK_MAP_FLAG_LINKED, 0, SELF_LINKED, SELF_LINKED},
        {GM_DECK_MAP_FLAG_LINKED, 0, WAR_A, WAR_A},
    };
    for (const Case& c : cases) {
        s_w.mapFlags = c.mapFlags;
        s_w.region = c.region;
        EXPECT_EQ(GmDeckBuilderShownSkill(c.skill), c.shown) << c.skill << " flags " << c.mapFlags;
    }
    // A link the table does not hold keeps the skill itself.
    LogCapture log;
    // UNKNOWN has no row, so following the link would show a skill that cannot be described.
    s_w.rows[LINKING].linked = UNKNOWN;
    s_w.mapFlags = GM_DECK_MAP_FLAG_LINKED;
    EXPECT_EQ(GmDeckBuilderShownSkill(LINKING), (uint32_t)LINKING);
    EXPECT_TRUE(Logged("links to no skill"));
}

TEST_F(DeckBuilderRules, ListStateSlotsAreThePlayersThenTheHeroesInOrder) {
    EXPECT_EQ(GmDeckBuilderListSlot(PLAYER), 0u);
    EXPECT_EQ(GmDeckBuilderListSlot(HERO), 1u);
    EXPECT_EQ(GmDeckBuilderListSlot(HERO_2), 2u);
    // GM_DECK_BUILDER_AGENTS is the answer for no slot, so a caller has to compare with it before
    // using the result as an index.
    EXPECT_EQ(GmDeckBuilderListSlot(STRANGER), GM_DECK_BUILDER_AGENTS);
    EXPECT_EQ(GmDeckBuilderListSlot(0), GM_DECK_BUILDER_AGENTS);
    // Each id here equals its place in the list, so hero 7 gets slot 7, the last one, and hero 8
    // is refused although the service knows of it.
    s_w.heroes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(GmDeckBuilderListSlot(7), 7u);
    EXPECT_EQ(GmDeckBuilderListSlot(8), GM_DECK_BUILDER_AGENTS);
}

// ---------------------------------------------------------------------------
// The dialog as the game view opens it.

// What the skill list is asked: its selection answers from here.
uint32_t s_listSelection = 0;
// The skills the dialog told the list to select, in order, so a test can see a selection being
// restored.
std::vector<uint32_t> s_listSelected;
// Sits on top of the real list. A question about the selection is answered here and goes no
// further, so a test decides what is selected without clicking. A select message is noted and then
// passed on, so the real list acts on it too.
int32_t ListRecorder(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == GM_CTL_SKILL_LIST_MSG_GET_SELECTION && second) {
        *reinterpret_cast<SkillListEntry*>(second) = {s_listSelection, 0};
        return 0;
    }
    if (hdr->frameId && hdr->msgId == GM_CTL_SKILL_LIST_MSG_SELECT)
        s_listSelected.push_back((uint32_t)first);
    return FrameDefProc(hdr, first, second);
}

// The bar's broadcasts as the skill bar slots hear them.
std::vector<uint32_t> s_deckAgents;
// The procedure of the parent frame. It notes each agent the dialog announces, including the 0
// sent on closing, and passes the message on.
int32_t BarListener(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == GM_SKBAR_UI_DECK_AGENT)
        s_deckAgents.push_back((uint32_t)first);
    return FrameDefProc(hdr, first, second);
}

int32_t Send(FrameId id, uint32_t msg, uintptr_t first, uintptr_t second) {
    return FrameMsgDispatch(FrameFromId(id), msg, first, second);
}

// Opens the real dialog under a parent frame that stands in for the game view. The services and
// the game context must be in place before a dialog is created. The recorded globals are cleared
// here because they would otherwise keep what an earlier test left in them.
class DeckBuilderDialog : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        SetUpWorld();
        s_listSelection = 0;
        s_listSelected.clear();
        s_deckAgents.clear();
        GmDeckBuilderSetServices(&s_services);
        GmCtlSkListSetServices(&s_listServices);
        GmCtlSkillSetServices(&s_skillControlServices);
        GmItemSetServices(&s_itemServices);
        GmContextCreate();
        m_parent = FrameCreate(0, 0, 2, BarListener, nullptr, nullptr);
        // The parent has to register for the broadcast, or s_deckAgents would stay empty whatever
        // the dialog announced.
        FrameRegisterMsg(m_parent, GM_SKBAR_UI_DECK_AGENT);
    }
    void TearDown() override {
        // Takes down a dialog the test left open along with the parent. This comes before the
        // context and the services go, because closing still makes the dialog run code and send
        // its last broadcast.
        FrameDestroy(m_parent);
        GmContextDestroy();
        FrameScriptTest::TearDown();
        GmDeckBuilderSetServices(nullptr);
        GmCtlSkListSetServices(nullptr);
        GmCtlSkillSetServices(nullptr);
        GmItemSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Agent 0 passes no parameter, and the dialog then opens on the controlled agent. Otherwise it
    // gets the address of this function's own argument, which is gone after the return, so the
    // dialog has to read it while it is being created. The recorder is pushed only afterwards and
    // so does not hear selections made during creation.
    FrameId Open(uint32_t agent = 0) {
        const FrameId dialog = FrameCreate(m_parent, 0, 28, GmDeckBuilderProc, agent ? &agent : nullptr, nullptr);
        if (const FrameId list = FrameGetChild(Skills(dialog), GM_DECK_SKILLS_CHILD_LIST))
            FramePushClass(list, ListRecorder, 0);
        return dialog;
    }
    static FrameId Skills(FrameId dialog) { return FrameGetChild(dialog, GM_DECK_CHILD_SKILLS); }
    // A child on its way out counts as gone.
    static FrameId SkillsChild(FrameId dialog, int32_t code) {
        const FrameId child = FrameGetChild(Skills(dialog), code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    // Asks by broadcast with the address of the word to fill in. 0xFFFF is no agent used here, so
    // it coming back unchanged means that nobody answered.
    static uint32_t DeckAgent() {
        uint32_t agent = 0xFFFF;
        FrameBroadcastMsg(GM_SKBAR_UI_DECK_AGENT_QUERY, (uintptr_t)&agent, 0);
        return agent;
    }
    // Picks the agent in the roster instead of telling the dialog, so the way from the roster to
    // the dialog is tested as well.
    static void ChooseAgent(FrameId dialog, uint32_t agent) {
        FrameSendMsg(FrameGetChild(dialog, GM_DECK_CHILD_HERO_SELECT), POSSE_ROSTER_MSG_SELECT, agent, 0);
    }
    // Offers a skill as if dragged from the given hot key and returns what the dialog wrote into
    // the result word, where the initial 0 means that it did not take the drop.
    static int32_t DragOver(FrameId dialog, uint32_t hotkey) {
        GmSkillDrag drag = {WAR_A, PLAYER, hotkey};
        int32_t result = 0;
        FrameDragTargetMsg m = {0, 0, GM_SKILL_DRAG_TYPE, &drag, &result, 0, 0};
        Send(dialog, FRAME_MSG_DRAG_OVER, (uintptr_t)&m, 0);
        return result;
    }
};

TEST_F(DeckBuilderDialog, TheBarsDarkenWhileItShowsAnAgentAndBrightenAsItCloses) {
    const FrameId dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(s_deckAgents, std::vector<uint32_t>{PLAYER});
    EXPECT_EQ(DeckAgent(), PLAYER);
    ChooseAgent(dialog, HERO);
    EXPECT_EQ(DeckAgent(), HERO);
    // A name the server garbled titles the dialog without it, not stopping
    // the program.
    ChooseAgent(dialog, HERO_2);
    EXPECT_EQ(DeckAgent(), HERO_2);
    ChooseAgent(dialog, HERO);
    FrameDestroy(dialog);
    // One announcement for each change in order, the second visit to HERO included, and a closing
    // 0 that releases the bars.
    EXPECT_EQ(s_deckAgents, (std::vector<uint32_t>{PLAYER, HERO, HERO_2, HERO, 0}));
    EXPECT_EQ(DeckAgent(), 0xFFFFu);  // nobody answers any more
}

TEST_F(DeckBuilderDialog, OpensOnTheAgentOfTheBarThatAskedForIt) {
    s_w.unlocked = {COMMON};
    // The player has a skill to list, so the empty hint for the other agents shows that the dialog
    // does not fall back to the player's skills.
    s_w.learned = {{WAR_A, 1}};
    s_w.flags[GM_DECK_PREF_EDIT_MODE] = true;
    // A hero; an agent the server named that is neither the player's nor a
    // hero, or past every table, opens on nothing to choose.
    for (uint32_t agent : {(uint32_t)HERO, (uint32_t)STRANGER, 0xFFFFFFFFu}) {
        SCOPED_TRACE(agent);
        LogCapture log;
        const FrameId dialog = Open(agent);
        EXPECT_EQ(DeckAgent(), agent);
        uint32_t roster = 0;
        FrameSendMsg(FrameGetChild(dialog, GM_DECK_CHILD_HERO_SELECT), POSSE_ROSTER_MSG_GET_SELECTED, 0,
                     (uintptr_t)&roster);
        EXPECT_EQ(roster, agent);
        EXPECT_EQ(SkillsChild(dialog, GM_DECK_SKILLS_CHILD_EMPTY_HINT) != 0, agent != HERO);
        // Both broadcasts name the agent just opened, so the dialog has to handle them even for an
        // id with no professions and no bar. Nothing is compared afterwards; getting through them
        // is the test.
        const uint32_t notice[] = {agent, 1, 2};
        FrameBroadcastMsg(GM_DECK_UI_PROFESSION, (uintptr_t)notice, 0);
        FrameBroadcastMsg(GM_DECK_UI_BAR, (uintptr_t)notice, 0);
        FrameDestroy(dialog);
    }
}

TEST_F(DeckBuilderDialog, ABarsSkillDraggedOntoItLeavesTheBarOnlyInAnOutpost) {
    const FrameId dialog = Open();
    struct Case {
        uint32_t mapKind, hotkey;
        int32_t result;
    };
    // Hot key 0 is the first slot of the bar and must be taken like slot 3, not read as no slot.
    // Slots run from 0 to 7, so 8 marks a skill that came from elsewhere.
    const Case cases[] = {
        {0, 3, GM_SKBAR_DROP_TAKEN},
        {0, 0, GM_SKBAR_DROP_TAKEN},
        {1, 3, 0},   // a game map: nothing happens
        {0, 8, 0},   // from a list, not a bar
    };
    for (const Case& c : cases) {
        s_w.mapKind = c.mapKind;
        EXPECT_EQ(DragOver(dialog, c.hotkey), c.result) << "map " << c.mapKind << " hot key " << c.hotkey;
    }
}

TEST_F(DeckBuilderDialog, TheSecondaryProfessionChangesFromItsListInAnOutpost) {
    s_w.unlockedProfessions[PLAYER] = (1u << 2) | (1u << 3);
    for (uint32_t mapKind : {0u, 1u}) {
        SCOPED_TRACE(mapKind);
        s_w.mapKind = mapKind;
        s_w.calls.clear();
        const FrameId dialog = Open();
        const FrameId list = FrameGetChild(dialog, GM_DECK_CHILD_PROFESSION);
        // The player's secondary is 2 and 3 is unlocked as well, so the list holds 2 at index 0
        // and 3 at index 1.
        ASSERT_EQ(CtlDropListGetCount(list), 2u);
        EXPECT_EQ(CtlDropListGetItemData(list, CtlDropListGetSelection(list)), 2u);
        EXPECT_EQ(FrameIsEnabled(list) != 0, mapKind == 0);
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, 1, 0);
        // The notice is sent by hand even when the list is disabled. In a game map the dialog
        // itself must therefore refuse to ask for the change, not just rely on the disabled
        // control.
        FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECTION, 1, 0);
        EXPECT_EQ(s_w.calls, mapKind == 0 ? std::vector<std::string>{"secondary 40 3"} : std::vector<std::string>{});
        FrameDestroy(dialog);
    }
    // The server's answer refills the list for the agent it names.
    const FrameId dialog = Open();
    const FrameId list = FrameGetChild(dialog, GM_DECK_CHILD_PROFESSION);
    // The world changes before either notice, so a refill would show 3. The notice for HERO must
    // leave the player's list at 2, and only the one naming the player brings it to 3.
    s_w.professions[PLAYER] = {1, 3};
    const uint32_t other[] = {HERO, 1, 3};
    FrameBroadcastMsg(GM_DECK_UI_PROFESSION, (uintptr_t)other, 0);
    EXPECT_EQ(CtlDropListGetItemData(list, CtlDropListGetSelection(list)), 2u);
    const uint32_t mine[] = {PLAYER, 1, 3};
    FrameBroadcastMsg(GM_DECK_UI_PROFESSION, (uintptr_t)mine, 0);
    EXPECT_EQ(CtlDropListGetItemData(list, CtlDropListGetSelection(list)), 3u);
}

TEST_F(DeckBuilderDialog, Category5MapsShowOnlyTheSkills) {
    s_w.category = 5;
    s_w.mapKind = 1;
    const FrameId dialog = Open();
    for (int32_t code : {GM_DECK_CHILD_ATTRIB, GM_DECK_CHILD_PROFESSION, GM_DECK_CHILD_LABEL,
                         GM_DECK_CHILD_HERO_SELECT})
        EXPECT_FALSE(FrameIsShown(FrameGetChild(dialog, code))) << code;
    EXPECT_TRUE(FrameIsShown(Skills(dialog)));
    // Outside category 5 the panels show, and opening with the attribute
    // panel clears the hint's flag.
    s_w.category = 0;
    // Set by hand, so finding it clear below means that the dialog cleared it.
    s_w.flags[GM_DECK_PREF_ATTRIB_HINT] = true;
    FrameDestroy(dialog);
    const FrameId again = Open();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(again, GM_DECK_CHILD_ATTRIB)));
    EXPECT_FALSE(s_w.flags[GM_DECK_PREF_ATTRIB_HINT]);
}

TEST_F(DeckBuilderDialog, TheModeShowsTheDescriptionOrTheBarWithTheList) {
    s_w.learned = {{WAR_A, 1}};
    s_w.mapKind = 1;
    const FrameId dialog = Open();
    // False both for a child that is absent or going away and for one that is merely hidden. The
    // child is looked up at each call because the dialog may have replaced it since the last one.
    auto shown = [&](int32_t code) {
        const FrameId child = SkillsChild(dialog, code);
        return child && FrameIsShown(child);
    };
    EXPECT_TRUE(shown(GM_DECK_SKILLS_CHILD_DESC));
    EXPECT_FALSE(shown(GM_DECK_SKILLS_CHILD_BAR));
    EXPECT_FALSE(shown(GM_DECK_SKILLS_CHILD_LIST));
    EXPECT_TRUE(shown(GM_DECK_SKILLS_CHILD_MODE));
    // The mode button switches to editing; in a game map the note covers
    // the bar.
    FrameNotify(SkillsChild(dialog, GM_DECK_SKILLS_CHILD_MODE), 6, 0, 0);
    EXPECT_TRUE(s_w.flags[GM_DECK_PREF_EDIT_MODE]);
    EXPECT_FALSE(shown(GM_DECK_SKILLS_CHILD_DESC));
    EXPECT_TRUE(shown(GM_DECK_SKILLS_CHILD_BAR));
    EXPECT_TRUE(shown(GM_DECK_SKILLS_CHILD_LIST));
    EXPECT_TRUE(shown(GM_DECK_SKILLS_CHILD_OUTPOST_NOTE));
    EXPECT_FALSE(SkillsChild(dialog, GM_DECK_SKILLS_CHILD_EMPTY_HINT));
    // An empty list gives way to its hint.
    s_w.learned.clear();
    // Changing the world alone does nothing to an open dialog; this notice makes it read the
    // skills again.
    FrameBroadcastMsg(GM_DECK_UI_SKILLS, 0, 0);
    EXPECT_TRUE(shown(GM_DECK_SKILLS_CHILD_EMPTY_HINT));
    EXPECT_FALSE(shown(GM_DECK_SKILLS_CHILD_LIST));
    // A skill learned brings the list back.
    s_w.learned = {{MAGE_A, 1}};
    const uint32_t learned[] = {MAGE_A, 0, 0xFFFFFFFF};
    FrameBroadcastMsg(GM_DECK_UI_SKILL_LEARNED, (uintptr_t)learned, 0);
    EXPECT_FALSE(SkillsChild(dialog, GM_DECK_SKILLS_CHILD_EMPTY_HINT));
    EXPECT_TRUE(shown(GM_DECK_SKILLS_CHILD_LIST));
}

// The character and account clients broadcast a notice per server message,
// repeated or not: the list holds what a refill would list, never more.
TEST_F(DeckBuilderDialog, SkillNoticesKeepTheListToWhatIsHeld) {
    // Every case opens with at least one skill to show: the player's WAR_A, the hero's COMMON or
    // the sealed deck's WAR_A.
    s_w.unlocked = {COMMON};
    s_w.deck = {WAR_A};
    struct Notice {
        uint32_t msg, skill;
    };
    struct Case {
        const char* what;
        uint32_t agent;
        bool sealed;
        // What the services answer once the dialog is open. The notices only say that something
        // changed, and the count expected at the end follows from this state, not from the number
        // of notices.
        std::vector<std::pair<uint32_t, uint32_t>> learnedAfter;
        std::vector<uint32_t> unlockedAfter;
        std::vector<Notice> notices;
        uint32_t skill, count;
    };
    const Case cases[] = {
        // A second copy arrives; the server says so three times.
        {"learned copies", PLAYER, false, {{WAR_A, 2}}, {COMMON}, {{GM_DECK_UI_SKILL_LEARNED, WAR_A},
                                                                  {GM_DECK_UI_SKILL_LEARNED, WAR_A},
                                                                  {GM_DECK_UI_SKILL_LEARNED, WAR_A}}, WAR_A, 2},
        // Removed once per copy, then again for a skill no longer held.
        {"lost copies", PLAYER, false, {}, {COMMON}, {{GM_DECK_UI_SKILL_LOST, WAR_A},
                                                      {GM_DECK_UI_SKILL_LOST, WAR_A},
                                                      {GM_DECK_UI_SKILL_LOST, WAR_A}}, WAR_A, 0},
        {"an unlock repeated", HERO, false, {{WAR_A, 1}}, {COMMON, WAR_A}, {{GM_DECK_UI_SKILL_UNLOCKED, WAR_A},
                                                                            {GM_DECK_UI_SKILL_UNLOCKED, WAR_A}},
         WAR_A, 1},
        // The hero's professions are 1 and 2: a priest's skill and title
        // skills are not his to choose.
        {"another profession's unlock", HERO, false, {{WAR_A, 1}}, {COMMON, PRIEST_A},
         {{GM_DECK_UI_SKILL_UNLOCKED, PRIEST_A}}, PRIEST_A, 0},
        {"a title skill's unlock", HERO, false, {{WAR_A, 1}}, {COMMON, TITLE}, {{GM_DECK_UI_SKILL_UNLOCKED, TITLE}},
         TITLE, 0},
        // A sealed deck's list neither gains the learned skill nor loses the
        // deck's skill the player unlearned.
        {"sealed, learned", PLAYER, true, {{WAR_A, 1}, {MAGE_A, 1}}, {COMMON},
         {{GM_DECK_UI_SKILL_LEARNED, MAGE_A}}, MAGE_A, 0},
        {"sealed, lost", PLAYER, true, {}, {COMMON}, {{GM_DECK_UI_SKILL_LOST, WAR_A}}, WAR_A, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens with one copy of WAR_A learned and COMMON unlocked, and only then moves
        // to its later state. In the first case three notices follow but two copies are held, so
        // the count must be 2 and not 4.
        s_w.learned = {{WAR_A, 1}};
        s_w.unlocked = {COMMON};
        s_w.sealedMap = c.sealed;
        s_w.values[GM_DECK_PREF_SEALED_SEED] = c.sealed ? 9 : 0;
        const FrameId dialog = Open(c.agent);
        const FrameId list = SkillsChild(dialog, GM_DECK_SKILLS_CHILD_LIST);
        ASSERT_TRUE(list);
        s_w.learned = c.learnedAfter;
        s_w.unlocked = c.unlockedAfter;
        for (const Notice& n : c.notices) {
            const uint32_t payload[] = {n.skill, 0, 0xFFFFFFFF};
            FrameBroadcastMsg(n.msg, (uintptr_t)payload, 0);
        }
        // Starts at a value no case expects, so a question the list left unanswered cannot pass
        // for a count of 0.
        uint32_t count = 0xFFFF;
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COUNT, c.skill, (uintptr_t)&count);
        EXPECT_EQ(count, c.count);
        FrameDestroy(dialog);
    }
}

TEST_F(DeckBuilderDialog, TheOutpostNoteStandsOnlyInGameMaps) {
    for (uint32_t mapKind : {0u, 1u}) {
        s_w.mapKind = mapKind;
        const FrameId dialog = Open();
        EXPECT_EQ(SkillsChild(dialog, GM_DECK_SKILLS_CHILD_OUTPOST_NOTE) != 0, mapKind == 1) << mapKind;
        // The list lets skills be dragged only in an outpost.
        uint32_t answer = 7;
        FrameNotify(SkillsChild(dialog, GM_DECK_SKILLS_CHILD_LIST), GM_CTL_SKILL_LIST_NOTIFY_MAY_DRAG, 0,
                    (uintptr_t)&answer);
        EXPECT_EQ(answer, mapKind == 0 ? 1u : 0u);
        FrameDestroy(dialog);
    }
}

TEST_F(DeckBuilderDialog, EachAgentsSelectionSurvivesSwitchesAndReopening) {
    s_w.learned = {{WAR_A, 1}, {MAGE_A, 1}};
    s_w.unlocked = {COMMON, WAR_A};
    const FrameId dialog = Open();
    // The dialog asks the list for its selection when it leaves an agent. This answer is kept for
    // the player as the dialog switches to HERO.
    s_listSelection = MAGE_A;
    ChooseAgent(dialog, HERO);
    // From here the list reports COMMON, which is kept for HERO on the way back. The record is
    // cleared next so that it holds only what returning to the player selects.
    s_listSelection = COMMON;
    s_listSelected.clear();
    ChooseAgent(dialog, PLAYER);
    EXPECT_EQ(s_listSelected, std::vector<uint32_t>{MAGE_A});
    // Closing keeps the player's; the next opening restores it.
    FrameDestroy(dialog);
    s_listSelected.clear();
    const FrameId again = Open();
    // The context keeps selections by list slot, 0 for the player and 1 for the first hero. They
    // are read from there because the recorder is attached too late to hear what the dialog
    // restores while opening.
    EXPECT_EQ(GmContextGet()->deckBuilderSelection[0], (uint32_t)MAGE_A);
    EXPECT_EQ(GmContextGet()->deckBuilderSelection[1], (uint32_t)COMMON);
    ChooseAgent(again, HERO);
    EXPECT_EQ(s_listSelected, std::vector<uint32_t>{COMMON});
}

TEST_F(DeckBuilderDialog, ServerNoticesWithIdsOutsideTheTableAreDropped) {
    LogCapture log;
    s_w.mapKind = 0;
    // In edit mode the empty list shows its hint, so the hint still standing after the notice
    // proves that the unknown skill was not added.
    s_w.flags[GM_DECK_PREF_EDIT_MODE] = true;
    const FrameId dialog = Open();
    const uint32_t unknown[] = {UNKNOWN, 0, 0};
    FrameBroadcastMsg(GM_DECK_UI_SKILL_LEARNED, (uintptr_t)unknown, 0);
    EXPECT_TRUE(Logged("skill 999 is not in the table"));
    EXPECT_TRUE(SkillsChild(dialog, GM_DECK_SKILLS_CHILD_EMPTY_HINT));
    // A bar slot past the table describes as empty.
    s_w.bars[PLAYER] = {UNKNOWN};
    const uint32_t bar[] = {PLAYER};
    FrameBroadcastMsg(GM_DECK_UI_BAR, (uintptr_t)bar, 0);
    EXPECT_TRUE(Logged("slot 0 holds no skill 999"));
    // A sealed view's huge size is drawn at the cap.
    const uint32_t view[] = {5, 0xFFFFFFFF, 1, 1, 1, 1, 1, 1};
    FrameBroadcastMsg(GM_DECK_UI_SEALED_VIEW, (uintptr_t)view, 0);
    EXPECT_EQ(s_w.deckSizeAsked, GM_DECK_SEALED_SIZE_MAX);
}

TEST_F(DeckBuilderDialog, SealedMapsTakeTheDeckFromThePreferencesAndSayso) {
    s_w.sealedMap = true;
    s_w.values[GM_DECK_PREF_SEALED_SEED] = 99;
    s_w.values[GM_DECK_PREF_SEALED_SIZE] = 30;
    s_w.deck = {WAR_A};
    Open();
    EXPECT_EQ(s_w.deckSizeAsked, 30u);
    // Exactly one chat line, so opening on a sealed deck announces it once.
    EXPECT_EQ(s_w.calls, std::vector<std::string>{"chat 10"});
    // The seed's broadcast takes the standard size.
    FrameBroadcastMsg(GM_DECK_UI_SEALED_SEED, 12, 0);
    EXPECT_EQ(s_w.deckSizeAsked, GM_DECK_SEALED_SIZE_DEFAULT);
}

TEST_F(DeckBuilderDialog, ASealedDeckFollowsTheSecondaryProfessionAsItChanges) {
    s_w.sealedMap = true;
    s_w.values[GM_DECK_PREF_SEALED_SEED] = 99;
    s_w.deck = {WAR_A, MAGE_A, PRIEST_A};
    const FrameId dialog = Open();
    // Fetched once and used to the end, so the refill after the change has to keep the same list
    // frame.
    const FrameId list = SkillsChild(dialog, GM_DECK_SKILLS_CHILD_LIST);
    auto count = [&](uint32_t skill) {
        uint32_t n = 0xFFFF;
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COUNT, skill, (uintptr_t)&n);
        return n;
    };
    EXPECT_EQ(count(MAGE_A), 1u);
    EXPECT_EQ(count(PRIEST_A), 0u);
    // Changing the secondary from 2 to 3 swaps MAGE_A for PRIEST_A, while WAR_A stays because it
    // belongs to the primary.
    s_w.professions[PLAYER] = {1, 3};
    const uint32_t changed[] = {PLAYER, 1, 3};
    FrameBroadcastMsg(GM_DECK_UI_PROFESSION, (uintptr_t)changed, 0);
    EXPECT_EQ(count(MAGE_A), 0u);
    EXPECT_EQ(count(PRIEST_A), 1u);
    EXPECT_EQ(count(WAR_A), 1u);
}

using DeckBuilderDeathTest = DeckBuilderDialog;
TEST_F(DeckBuilderDeathTest, AgentQueryWithoutAnAnswerWordStops) {
    // In this style the child process starts the program anew and runs this test from its
    // beginning, fixture included, instead of going on from a fork of the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FrameId dialog = Open();
    // The query's first argument is the address to write the answer to, and 0 is a caller's
    // mistake that must stop the program. The pattern is matched against the error output, which
    // has to mention agentId.
    EXPECT_DEATH(FrameSendMsg(dialog, GM_SKBAR_UI_DECK_AGENT_QUERY, 0, 0), "agentId");
}

}  // namespace
}  // namespace gmdeckbuilder_test
