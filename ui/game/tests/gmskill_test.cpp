/*
 * Checks the skill helpers' type lines, number formatting, descriptions, ranks, availability and
 * hotkey targeting against a made-up world instead of a running game. Tests fill the global s_w,
 * the service table's lambdas answer from it, and the helpers reach that table once the fixture
 * has installed it. Calls that would act on the game are recorded in s_w and checked afterwards.
 * The fixture resets the world before a test but not between the rows of a case table, so each
 * loop has to write again whatever world fields its cases vary.
 */
#include "ui/game/gmskill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/game/gmapi.h"

namespace gmskilltest {
namespace {

// Switches death tests to the "fast" style for one scope. The member initializer reads the old
// style before the constructor body changes it, and the destructor puts it back, so other tests
// keep their setting. In the fast style the forked child goes straight on to the fatal statement,
// with s_w as the test has filled it so far.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// The world the helpers see: rows by skill id and the clients' answers.
struct World {
    // An id without an entry makes the row service report failure, which is how a test asks for a
    // skill that does not exist.
    std::map<uint32_t, GmSkillRow> rows;
    bool concise = false;
    bool category5 = false;
    // Keyed by agent * 100 + attribute, so attribute 9 of agent 7 is entry 709. Attributes must
    // stay below 100 or the keys of two agents would collide.
    std::map<uint32_t, int32_t> attributeRanks;
    bool hero = false;
    // The default matches the agent 7 that the rank and hotkey tests pass as the player.
    uint32_t controlled = 7;
    bool hasTitle = true;
    GmSkillTitleRank title = {};
    uint32_t mapFlags = 0;
    bool barsElites = false;
    bool variantA = false, variantB = false;
    uint32_t seed = 0;
    uint32_t primary = 1;
    std::vector<std::pair<uint32_t, uint32_t>> deck;  // {skill, profession}
    bool modeB = false;
    uint32_t maskB = 0, chapters = 0;
    // A barSkillId of 0 makes the bar service report an empty slot.
    uint32_t barSkillId = 0, barCopy = 0;
    bool chatLink = false;
    uint32_t manual = 0, automatic = 0;
    std::vector<uint32_t> valid;
    std::vector<uint32_t> fitting;
    // Grows with each selectAgent call, in call order; a test that loops has to clear it itself.
    std::vector<uint32_t> selected;
    struct Use {
        uint32_t agent, slot, target, chatLink;
    };
    std::vector<Use> uses;
};
// The service lambdas capture nothing, so they can reach the world only through a global.
World s_w;

bool Contains(const std::vector<uint32_t>& v, uint32_t x) {
    for (uint32_t y : v)
        if (y == x)
            return true;
    return false;
}

// Builds the table once, but the lambdas read s_w when they are called. A test can therefore
// change an answer by assigning to s_w after the table is installed.
GmSkillServices MakeServices() {
    GmSkillServices s = {};
    // On an unknown skill the output row is left untouched and only the return value tells.
    s.row = [](uint32_t skill, GmSkillRow* out) {
        auto it = s_w.rows.find(skill);
        if (it == s_w.rows.end())
            return false;
        *out = it->second;
        return true;
    };
    s.prefFlag = [](uint32_t flag) { return flag == GM_SKILL_PREF_CONCISE && s_w.concise; };
    s.prefValue = [](uint32_t value) { return value == GM_SKILL_PREF_SEALED_SEED ? s_w.seed : 0u; };
    s.mapIsCategory5 = [] { return s_w.category5; };
    // The offsets give names recognizable ids: attribute 9 becomes text 5009 and title 12 becomes
    // 6012, the ids the description test expects.
    s.attributeNameText = [](uint32_t attribute) { return 5000 + attribute; };
    s.titleNameText = [](uint32_t title) { return 6000 + title; };
    s.attributeRank = [](uint32_t agent, uint32_t attribute, int32_t* rank) {
        auto it = s_w.attributeRanks.find(agent * 100 + attribute);
        if (it == s_w.attributeRanks.end())
            return false;
        *rank = it->second;
        return true;
    };
    s.isHero = [](uint32_t) { return s_w.hero; };
    s.controlledAgent = [] { return s_w.controlled; };
    // The title is written out even when the result is false. A helper that ignores the result
    // would compute a rank from it, which the case with hasTitle false would catch.
    s.titleRank = [](uint32_t, GmSkillTitleRank* out) {
        *out = s_w.title;
        return s_w.hasTitle;
    };
    s.mapId = [] { return 100u; };
    s.mapFlags = [] { return s_w.mapFlags; };
    s.mapBarsElites = [] { return s_w.barsElites; };
    // 100 is the id that mapId answers, so the variant flags take effect only if the helper asks
    // about the current map.
    s.variantMapA = [](uint32_t map) { return map == 100 && s_w.variantA; };
    s.variantMapB = [](uint32_t map) { return map == 100 && s_w.variantB; };
    s.primaryProfession = [](uint32_t agent) { return agent == s_w.controlled ? s_w.primary : 0u; };
    // The seed must equal the one prefValue hands out, so a helper passing some other value finds
    // no card in the deck.
    s.sealedDeckHas = [](uint32_t skill, uint32_t seed, uint32_t profession, bool) {
        if (seed != s_w.seed)
            return false;
        for (const auto& [s, p] : s_w.deck)
            if (s == skill && p == profession)
                return true;
        return false;
    };
    s.accessModeB = [] { return s_w.modeB; };
    s.accessMaskB = [] { return s_w.maskB; };
    s.unlockedChapters = [] { return s_w.chapters; };
    // Ignores agent and slot: every slot shows the same skill. Whether the right slot was used is
    // seen from the recorded use instead.
    s.barSkill = [](uint32_t, uint32_t, uint32_t* skill, uint32_t* copy) {
        *skill = s_w.barSkillId;
        *copy = s_w.barCopy;
        return s_w.barSkillId != 0;
    };
    s.chatLinkKeyDown = [] { return s_w.chatLink; };
    s.manualTarget = [] { return s_w.manual; };
    s.autoTarget = [] { return s_w.automatic; };
    s.agentValid = [](uint32_t agent) { return Contains(s_w.valid, agent); };
    s.targetFits = [](uint32_t, uint32_t, uint32_t target) { return Contains(s_w.fitting, target); };
    s.selectAgent = [](uint32_t agent) { s_w.selected.push_back(agent); };
    s.useChecked = [](uint32_t agent, uint32_t slot, uint32_t target, uint32_t chatLink) {
        s_w.uses.push_back({agent, slot, target, chatLink});
        return 0u;
    };
    return s;
}
// The fixture hands out the address of this table, so it has to live as long as the tests run.
// Building it before main is harmless to s_w, since no lambda is called then.
const GmSkillServices s_services = MakeServices();

// A baseline row that tests then adjust. Attribute and title get their "none" constants because
// zero initialization would leave them at 0, which is not the same value. The two body texts
// differ, 700 for concise and 701 for full, so a description shows which one was picked.
GmSkillRow Skill(uint32_t type, uint32_t flags = 0) {
    GmSkillRow row = {};
    row.type = type;
    row.flags = flags;
    row.attribute = GM_SKILL_NO_ATTRIBUTE;
    row.title = GM_SKILL_NO_TITLE;
    row.linked = 3433;
    row.conciseText = 700;
    row.fullText = 701;
    return row;
}

// Copies coded text up to its terminating 0, so that comparisons look at content and not at
// pointers. Null becomes an empty string.
std::u16string Words(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

class GmSkillTest : public testing::Test {
protected:
    PropContext* m_property = nullptr;
    // The property context is made current before the services go in, and the world is replaced as
    // a whole so that nothing set by an earlier test remains.
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World();
        GmSkillSetServices(&s_services);
    }
    // Undoes SetUp in reverse: the services go first, and the context stops being current before
    // it is destroyed, so the current context never points at a destroyed one.
    void TearDown() override {
        GmSkillSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Adding under an id already in use replaces the row, which lets the case loops reuse the
    // default id. That default also appears in the expected log lines as "skill 10".
    static uint32_t Add(const GmSkillRow& row, uint32_t id = 10) {
        s_w.rows[id] = row;
        return id;
    }
};

// The type line: by type and flags, the touch and half-range names only
// with concise descriptions, and the plain form without elite.
TEST_F(GmSkillTest, TypeTextFollowsTypeFlagsAndPreference) {
    constexpr uint32_t T = SKILLFLAG_TOUCH, E = SKILLFLAG_ELITE, H = SKILLFLAG_HALF_RANGE, V = SKILLFLAG_VARIANT;
    struct Case {
        uint32_t type, flags, attackCompat, combo, title, profession;
        bool concise, category5, plain;
        uint32_t expected;
    };
    // Title 48 means no title, as the log test's expected lines show for a default row. Text 1 is
    // the empty text, expected for types 17 and 18 and, on a category 5 map, for type 29. In the
    // global rows a title wins over a profession: title 40 with profession 8 gives 73527, while
    // profession 8 alone gives 935.
    const Case cases[] = {
        {4, T, 0, 0, 48, 0, false, false, false, 948},   // touch unnamed without concise descriptions
        {4, T, 0, 0, 48, 0, true, false, false, 64891},  // ... and named with them
        {4, T | E, 0, 0, 48, 0, true, false, false, 64889},
        {4, H | E, 0, 0, 48, 0, true, false, false, 71977},
        {4, T | E, 0, 0, 48, 0, true, false, true, 948},  // plain drops all three
        {3, E, 0, 0, 48, 0, false, false, false, 957},
        {6, T, 0, 0, 48, 0, true, false, false, 950},
        {6, V | E, 0, 0, 48, 0, false, false, false, 92312},
        {6, V, 0, 0, 48, 0, false, false, false, 92313},
        {10, H, 0, 0, 48, 0, true, false, false, 71979},
        {28, E, 0, 0, 48, 0, false, false, false, 18451},
        {17, E, 0, 0, 48, 0, false, false, false, 1},
        {18, 0, 0, 0, 48, 0, false, false, false, 1},
        {29, 0, 0, 0, 48, 0, false, true, false, 1},
        {29, 0, 0, 0, 48, 0, false, false, false, 51773},
        // Attack skills by attackCompat and combo state.
        {14, 0, 1, 0, 48, 0, false, false, false, 913},
        {14, H | E, 2, 0, 48, 0, true, false, false, 71973},
        {14, T, 64, 0, 48, 0, true, false, false, 71975},
        {14, E, 255, 0, 48, 0, false, false, false, 912},
        {14, 0, 8, 1, 48, 0, false, false, false, 927},
        {14, E, 8, 2, 48, 0, false, false, false, 930},
        {14, 0, 8, 3, 48, 0, false, false, false, 925},
        {14, E, 185, 2, 48, 0, false, false, false, 920},
        // Global skills by title, then profession.
        {22, E, 0, 0, 40, 8, false, false, false, 73527},
        {22, 0, 0, 0, 48, 2, false, false, false, 932},
        {22, E, 0, 0, 48, 8, false, false, false, 935},
    };
    for (const Case& c : cases) {
        GmSkillRow row = Skill(c.type, c.flags);
        row.attackCompat = c.attackCompat;
        row.combo = c.combo;
        row.title = c.title;
        row.profession = c.profession;
        const uint32_t id = Add(row);
        s_w.concise = c.concise;
        s_w.category5 = c.category5;
        EXPECT_EQ(GmSkillGetTypeText(id, c.plain), c.expected)
            << "type " << c.type << " flags " << c.flags << " compat " << c.attackCompat << " combo " << c.combo;
    }
}

// Rows without a text are logged and named by text 3.
TEST_F(GmSkillTest, TypeTextOfDataWithoutTextIsLogged) {
    struct Case {
        uint32_t type, attackCompat, combo, profession;
        std::string line;
    };
    // The attackCompat value is printed as four hex digits, so 4 reads 0x0004. A combo state other
    // than 0 picks the longer message: compat 2 has a name without a combo in the test above, but
    // none together with combo 1. The title is left at its default and prints as 48.
    const Case cases[] = {
        {0, 0, 0, 0, "2:There is no string to describe skill 10's type."},
        {14, 4, 0, 0, "2:There is no string to describe an attack skill with attackCompat flags of 0x0004. (skill 10)"},
        {14, 2, 1, 0,
         "2:There is no string to describe an attack skill that provides combo state 1 and has attackCompat flags "
         "of 0x0002. (skill 10)"},
        {22, 0, 0, 3,
         "2:There is no string to describe a global skill that is associated with profession 3 and title 48. "
         "(skill 10)"},
    };
    for (const Case& c : cases) {
        GmSkillRow row = Skill(c.type);
        row.attackCompat = c.attackCompat;
        row.combo = c.combo;
        row.profession = c.profession;
        const uint32_t id = Add(row);
        // Has to exist before the call below, because the line is logged while the type text is
        // being looked up.
        LogCapture log;
        EXPECT_EQ(GmSkillGetTypeText(id, false), GM_SKILL_TEXT_UNKNOWN) << c.line;
        EXPECT_TRUE(LogCapture::Has(c.line)) << c.line;
    }
}

TEST_F(GmSkillTest, ForbiddenFlagCombinationsAreFatal) {
    FastDeathTests fast;
    // Touch and half-range names come in only with concise descriptions, so the preference is on
    // for these combinations.
    s_w.concise = true;
    const uint32_t elite1 = Add(Skill(1, SKILLFLAG_ELITE), 11);
    // The pattern is a regular expression matched against the dying child's error output, so the
    // parentheses of the asserted condition are escaped, with the backslash doubled for the string
    // literal.
    EXPECT_DEATH(GmSkillGetTypeText(elite1, false), "!\\(skillFlags & SKILLFLAG_ELITE\\)");
    const uint32_t both = Add(Skill(4, SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE), 12);
    EXPECT_DEATH(GmSkillGetTypeText(both, false), "SKILLFLAG_HALF_RANGE\\) && \\(skillFlags & SKILLFLAG_TOUCH");
    const uint32_t touch8 = Add(Skill(8, SKILLFLAG_TOUCH), 13);
    EXPECT_DEATH(GmSkillGetTypeText(touch8, false), "!\\(skillFlags & SKILLFLAG_TOUCH\\)");
    const uint32_t global = Add(Skill(22, SKILLFLAG_HALF_RANGE), 14);
    EXPECT_DEATH(GmSkillGetTypeText(global, false), "!\\(skillFlags & SKILLFLAG_HALF_RANGE\\)");
    // Id 999 was never added, so the row service fails, and the helper is expected to stop on its
    // table bound check.
    EXPECT_DEATH(GmSkillGetTypeText(999, false), "arrsize\\(s_skill\\)");
}

// A number that does not scale is plain; one that scales is green, one
// number at one rank and a range over several.
TEST_F(GmSkillTest, NumbersScaleInGreenOverRanks) {
    struct Case {
        int32_t start, end;
        uint32_t from, to;
        bool green, range;
        uint32_t a, b;
    };
    // The pair gives the values at rank 0 and rank 15, with a straight line between: 10 to 40 at
    // rank 12 is 10 + 30 * 12 / 15 = 34. Equal ends stay one plain number however many ranks are
    // asked for. In the last case rank 15 would give -30, which is shown as 0.
    const Case cases[] = {
        {20, 20, 0, 12, false, false, 20, 20},
        {0, 15, 5, 5, true, false, 5, 5},
        {10, 40, 0, 12, true, true, 10, 34},
        {10, 40, 0, 15, true, true, 10, 40},
        // A pair that falls over the ranks still never goes below 0.
        {30, -30, 0, 15, true, true, 30, 0},
    };
    for (const Case& c : cases) {
        TArray<char16_t> got;
        GmSkillFormatNumberRange(&got, c.start, c.end, c.from, c.to);
        TArray<char16_t> want;
        // The expected text is put together in the order the formatter must append: color opening,
        // number or range, color closing. Text 8 carries a literal string, 4 one number and 859
        // two.
        if (c.green)
            TextAppendCodedInArrayV(&want, 8, TEXT_PARAM_STR1, u"<c=#8fff8f>", TEXT_PARAM_END);
        if (c.range)
            TextAppendCodedInArrayV(&want, 859, TEXT_PARAM_NUM1, c.a, TEXT_PARAM_NUM1 + 1, c.b, TEXT_PARAM_END);
        else
            TextAppendCodedInArrayV(&want, 4, TEXT_PARAM_NUM1, c.a, TEXT_PARAM_END);
        if (c.green)
            TextAppendCodedInArrayV(&want, 8, TEXT_PARAM_STR1, u"</c>", TEXT_PARAM_END);
        EXPECT_EQ(Words(got.Ptr()), Words(want.Ptr())) << c.start << ".." << c.end << " ranks " << c.from << ".." << c.to;
    }
}

// The description's frame: type line, body (concise or full) with three
// numbers, and the attribute or title line; a title skill runs to rank 15.
TEST_F(GmSkillTest, DescriptionAssemblesTypeBodyAndAttributeLine) {
    // Two fixed numbers and one that scales. The third equals its rank, running to 12 or to 15, so
    // it shows which top rank the description used.
    GmSkillRow row = Skill(3);
    row.attribute = 9;
    row.values[0][0] = 1, row.values[0][1] = 1;
    row.values[1][0] = 2, row.values[1][1] = 2;
    row.values[2][0] = 0, row.values[2][1] = 15;
    const uint32_t plainSkill = Add(row, 20);
    // Keeps attribute 9 from the copied row, so this skill has both an attribute and a title. The
    // title is expected to decide the last line as well as the top rank.
    GmSkillRow titled = row;
    titled.type = 17;  // no type line
    titled.title = 12;
    const uint32_t titleSkill = Add(titled, 21);
    GmSkillRow noAttribute = row;
    // Attribute 9 is still set here, yet the expected description has the empty text 1 in place of
    // the attribute line.
    noAttribute.type = 8;  // names no attribute
    const uint32_t type8 = Add(noAttribute, 22);

    auto numbers = [](uint32_t to, std::vector<TArray<char16_t>>* out) {
        out->resize(3);
        GmSkillFormatNumberRange(&(*out)[0], 1, 1, 0, to);
        GmSkillFormatNumberRange(&(*out)[1], 2, 2, 0, to);
        GmSkillFormatNumberRange(&(*out)[2], 0, 15, 0, to);
    };
    // The three number texts are passed as pointers into n, so n has to stay alive until the body
    // has been put together.
    auto body = [&](uint32_t id, uint32_t to, TArray<char16_t>* out) {
        std::vector<TArray<char16_t>> n;
        numbers(to, &n);
        TextMakeCodedInArrayV(out, id, TEXT_PARAM_CODED1, n[0].Ptr(), TEXT_PARAM_CODED1 + 1, n[1].Ptr(),
                              TEXT_PARAM_CODED1 + 2, n[2].Ptr(), TEXT_PARAM_END);
    };
    {
        TArray<char16_t> b, attribute, type;
        body(700, 12, &b);
        TextMakeCodedInArrayV(&attribute, 878, TEXT_PARAM_CODED1, TextMakeCoded(5009), TEXT_PARAM_END);
        TextMakeCodedInArray(&type, 956);
        const std::u16string want = Words(TextMakeCodedV(876, TEXT_PARAM_CODED1, type.Ptr(), TEXT_PARAM_CODED1 + 1,
                                                         b.Ptr(), TEXT_PARAM_CODED1 + 2, attribute.Ptr(),
                                                         TEXT_PARAM_END));
        // The preference is still off here, so the concise body can only come from the argument.
        // The next call has no such argument and follows the preference.
        EXPECT_EQ(Words(GmApiGetSkillDescription(plainSkill, true)), want);
        s_w.concise = true;
        EXPECT_EQ(Words(GmSkillGetDescription(plainSkill)), want);
    }
    {
        s_w.concise = false;
        TArray<char16_t> b, title;
        body(701, 15, &b);
        TextMakeCodedInArrayV(&title, 97702, TEXT_PARAM_CODED1, TextMakeCoded(6012), TEXT_PARAM_END);
        // Without a type line the frame is text 877 with two parts, in place of 876 with three.
        const std::u16string want = Words(TextMakeCodedV(877, TEXT_PARAM_CODED1, b.Ptr(), TEXT_PARAM_CODED1 + 1,
                                                         title.Ptr(), TEXT_PARAM_END));
        EXPECT_EQ(Words(GmSkillGetDescription(titleSkill)), want);
        EXPECT_EQ(Words(GmApiGetSkillDescription(titleSkill, false)), want);
    }
    {
        TArray<char16_t> b, empty, type;
        body(701, 12, &b);
        TextMakeCodedInArray(&empty, 1);
        TextMakeCodedInArray(&type, 940);
        EXPECT_EQ(Words(GmSkillGetDescription(type8)),
                  Words(TextMakeCodedV(876, TEXT_PARAM_CODED1, type.Ptr(), TEXT_PARAM_CODED1 + 1, b.Ptr(),
                                       TEXT_PARAM_CODED1 + 2, empty.Ptr(), TEXT_PARAM_END)));
    }
    {
        // At one rank the scaling number is one green number.
        TArray<char16_t> n;
        // Rank 6 of the pair 0 to 15 is 15 * 6 / 15 = 6.
        TextAppendCodedInArrayV(&n, 8, TEXT_PARAM_STR1, u"<c=#8fff8f>", TEXT_PARAM_END);
        TextAppendCodedInArrayV(&n, 4, TEXT_PARAM_NUM1, 6u, TEXT_PARAM_END);
        TextAppendCodedInArrayV(&n, 8, TEXT_PARAM_STR1, u"</c>", TEXT_PARAM_END);
        std::u16string number = Words(n.Ptr());
        const std::u16string description = Words(GmSkillGetDescriptionAtRank(plainSkill, 6));
        // Looks for the number inside the whole description. Its last code unit is left out, so
        // the match does not depend on how the piece is closed off within the larger text.
        EXPECT_NE(description.find(number.substr(0, number.size() - 1)), std::u16string::npos);
    }
    EXPECT_EQ(GmSkillDescriptionMaxRank(plainSkill), 12u);
    EXPECT_EQ(GmSkillDescriptionMaxRank(titleSkill), 15u);
}

// Seconds are shown in quarters, rounded up: 0.1 becomes a quarter, where rounding to the nearest
// would give nothing, and 59.9 carries over to 60. A whole part of 0 is not printed as a digit;
// the text starts from the empty text 1 and at most a fraction follows.
TEST_F(GmSkillTest, SecondsInQuarters) {
    auto expect = [](float seconds, uint32_t whole, char16_t fraction) {
        TArray<char16_t> want;
        if (whole)
            TextMakeCodedInArrayV(&want, 4, TEXT_PARAM_NUM1, whole, TEXT_PARAM_END);
        else
            TextMakeCodedInArray(&want, 1);
        if (fraction) {
            // The text parameter is a string, so the single character needs a terminating 0.
            const char16_t text[2] = {fraction, 0};
            TextAppendCodedInArrayV(&want, 8, TEXT_PARAM_STR1, text, TEXT_PARAM_END);
        }
        EXPECT_EQ(Words(GmSkillFormatSeconds(seconds)), Words(want.Ptr())) << seconds;
    };
    expect(0.0f, 0, 0);
    expect(0.1f, 0, u'\u00BC');
    expect(0.75f, 0, u'\u00BE');
    expect(1.0f, 1, 0);
    expect(1.25f, 1, u'\u00BC');
    expect(1.5f, 1, u'\u00BD');
    expect(2.0f, 2, 0);
    expect(59.9f, 60, 0);
    // No number: nothing to show.
    expect(std::numeric_limits<float>::quiet_NaN(), 0, 0);
    FastDeathTests fast;
    EXPECT_DEATH(GmSkillFormatSeconds(-0.5f), "value >= 0");
}

// The rank a skill's numbers are read at: the agent's attribute, or the
// player's title scaled by its divisor.
TEST_F(GmSkillTest, AttributeRankFromAttributeOrTitle) {
    GmSkillRow attr = Skill(3);
    attr.attribute = 9;
    const uint32_t attrSkill = Add(attr, 30);
    const uint32_t noAttrSkill = Add(Skill(3), 31);
    GmSkillRow titled = Skill(3);
    titled.title = 12;
    const uint32_t titleSkill = Add(titled, 32);

    // Agent 7 has rank 11 and agent 8 has -2, while agent 9 has no entry at all and makes the
    // service fail.
    s_w.attributeRanks[7 * 100 + 9] = 11;
    s_w.attributeRanks[8 * 100 + 9] = -2;
    EXPECT_EQ(GmSkillGetAttributeRank(attrSkill, 7), 11u);
    EXPECT_EQ(GmSkillGetAttributeRank(attrSkill, 8), 0u);  // negative counts as 0
    EXPECT_EQ(GmSkillGetAttributeRank(attrSkill, 9), 0u);  // no attribute state
    EXPECT_EQ(GmSkillGetAttributeRank(noAttrSkill, 7), 0u);

    struct Case {
        uint32_t rank, divisor;
        bool tenths, hasTitle;
        uint32_t expected;
    };
    // With divisor 10 each whole title rank counts 3, so rank 3 gives 9, and rank 7 gives 21, cut
    // to 15. In tenths, 25 is 2.5 ranks; the fraction is dropped before multiplying, which gives 6
    // and not the 7 that 2.5 * 3 would round down to.
    const Case cases[] = {
        {7, 10, false, true, 15},  // 21, capped
        {3, 10, false, true, 9},
        {0, 10, false, true, 0},
        {5, 0, false, true, 0},  // no divisor: no rank rather than a division by zero
        {25, 10, true, true, 6},  // 2.5 ranks count 2
        {4, 10, false, false, 0},
    };
    for (const Case& c : cases) {
        s_w.title = {c.rank, c.divisor, c.tenths};
        s_w.hasTitle = c.hasTitle;
        EXPECT_EQ(GmSkillGetAttributeRank(titleSkill, 7), c.expected) << c.rank << "/" << c.divisor;
    }
    // Title ranks belong to the player. For a hero the answer is 0 even though this title would
    // give 15 to the player.
    s_w.hero = true;
    s_w.title = {7, 10, false};
    EXPECT_EQ(GmSkillGetAttributeRank(titleSkill, 9), 0u);
    // Must be cleared before the checks below: for a hero the same call returns 0 instead of
    // stopping.
    s_w.hero = false;
    FastDeathTests fast;
    EXPECT_DEATH(GmSkillGetAttributeRank(titleSkill, 9), "CharCliAgentGetControlled\\(\\) == agentId");
    EXPECT_DEATH(GmSkillGetAttributeRank(0, 7), "skillId");
    EXPECT_DEATH(GmSkillGetAttributeRank(attrSkill, 0), "agentId");
}

// Walks through the rules that decide whether a skill can be used: map restrictions, barred
// elites, the variant maps with their sealed deck, and the unlocked campaigns. The player's
// primary profession stays at 1 throughout.
TEST_F(GmSkillTest, AvailabilityByMapDeckAndCampaign) {
    constexpr uint32_t E = SKILLFLAG_ELITE;
    struct Case {
        const char* what;
        uint32_t flags, campaign, profession;
        uint32_t mapFlags;
        bool barsElites, variantA, variantB;
        uint32_t seed;
        std::vector<std::pair<uint32_t, uint32_t>> deck;
        bool modeB;
        uint32_t maskB, chapters;
        bool expected;
    };
    // A campaign is a bit number, so campaign 2 needs mask 0x4. Mode B replaces the chapter mask
    // rather than adding to it: with maskB 0x2 the skill is refused although chapters holds 0x4. A
    // sealed deck counts only on variant map A with a seed other than 0; then it decides in place
    // of the campaign, and an elite must also be of the primary profession, so {40, 2} in the deck
    // does not help.
    const Case cases[] = {
        {"no campaign", 0, 0, 1, 0, false, false, false, 0, {}, false, 0, 0, true},
        {"campaign unlocked", 0, 2, 1, 0, false, false, false, 0, {}, false, 0, 0x4, true},
        {"campaign locked", 0, 2, 1, 0, false, false, false, 0, {}, false, 0, 0x2, false},
        {"second mask", 0, 2, 1, 0, false, false, false, 0, {}, true, 0x4, 0, true},
        {"second mask lacks it", 0, 2, 1, 0, false, false, false, 0, {}, true, 0x2, 0x4, false},
        {"restricted here", SKILLFLAG_MAP_RESTRICTED_B, 0, 1, 0x40000, false, false, false, 0, {}, false, 0, 0, false},
        {"restricted elsewhere", SKILLFLAG_MAP_RESTRICTED_A, 0, 1, 0, false, false, false, 0, {}, false, 0, 0, true},
        {"elite barred", E, 0, 1, 0, true, false, false, 0, {}, false, 0, 0, false},
        {"variant map B", 0, 2, 1, 0, false, false, true, 0, {}, false, 0, 0, true},
        {"deck holds it", 0, 2, 1, 0, false, true, false, 5, {{40, 1}}, false, 0, 0, true},
        {"deck of profession 0", 0, 2, 1, 0, false, true, false, 5, {{40, 0}}, false, 0, 0, true},
        {"deck lacks it", 0, 0, 1, 0, false, true, false, 5, {{41, 1}}, false, 0, 0, false},
        {"elite of another profession", E, 0, 2, 0, false, true, false, 5, {{40, 2}}, false, 0, 0, false},
        {"elite of the player's", E, 0, 1, 0, false, true, false, 5, {{40, 1}}, false, 0, 0, true},
        {"variant A without a seed", 0, 2, 1, 0, false, true, false, 0, {}, false, 0, 0x4, true},
    };
    for (const Case& c : cases) {
        GmSkillRow row = Skill(3, c.flags);
        row.campaign = c.campaign;
        row.profession = c.profession;
        // The id has to be 40, because the deck entries above name that skill.
        const uint32_t id = Add(row, 40);
        s_w.mapFlags = c.mapFlags;
        s_w.barsElites = c.barsElites;
        s_w.variantA = c.variantA;
        s_w.variantB = c.variantB;
        s_w.seed = c.seed;
        s_w.deck = c.deck;
        s_w.modeB = c.modeB;
        s_w.maskB = c.maskB;
        s_w.chapters = c.chapters;
        EXPECT_EQ(GmSkillIsAvailable(id), c.expected) << c.what;
    }
    // No row has id 0, so this answer has to come before any row is looked up.
    EXPECT_TRUE(GmSkillIsAvailable(0));
}

// A linked skill stands in for its row in the sealed deck.
TEST_F(GmSkillTest, SealedDeckLooksAtTheLinkedSkill) {
    GmSkillRow row = Skill(3, SKILLFLAG_LINKED);
    row.profession = 1;
    row.linked = 50;
    Add(row, 49);
    GmSkillRow linked = Skill(3);
    linked.profession = 1;
    Add(linked, 50);
    s_w.variantA = true;
    // Any seed other than 0 will do; with 0 the deck would not be consulted. The rows have no
    // campaign, so the refusal below can only come from the deck.
    s_w.seed = 9;
    s_w.deck = {{50, 1}};
    EXPECT_TRUE(GmSkillIsAvailable(49));
    s_w.deck = {{49, 1}};
    EXPECT_FALSE(GmSkillIsAvailable(49));
}

// Whom a slot's skill is used on.
TEST_F(GmSkillTest, UseHotkeyChoosesTheTarget) {
    constexpr uint32_t ME = 7, FOE = 20, FRIEND = 21;
    struct Case {
        const char* what;
        uint32_t targetKind, manual, automatic;
        std::vector<uint32_t> valid, fitting;
        uint32_t target;
        std::vector<uint32_t> selected;
    };
    const Case cases[] = {
        {"no target kind", 0, FOE, 0, {FOE}, {FOE}, 0, {}},
        {"the selection fits", 2, FOE, FRIEND, {FOE, FRIEND, ME}, {FOE, ME}, FOE, {}},
        {"self when the foe does not fit", 2, FOE, 0, {FOE, ME}, {ME}, ME, {}},
        {"the automatic one, then selected", 2, 0, FRIEND, {FRIEND, ME}, {FRIEND}, FRIEND, {FRIEND}},
        {"none fits: the valid selection", 2, FOE, FRIEND, {FOE, FRIEND, ME}, {}, FOE, {}},
        {"none fits, none valid", 2, FOE, 0, {ME}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        GmSkillRow row = Skill(3);
        row.targetKind = c.targetKind;
        Add(row, 60);
        s_w.barSkillId = 60;
        s_w.barCopy = 1;
        s_w.manual = c.manual;
        s_w.automatic = c.automatic;
        s_w.valid = c.valid;
        s_w.fitting = c.fitting;
        // Both records grow across calls, so they are emptied to leave just this case's use and
        // selection.
        s_w.uses.clear();
        s_w.selected.clear();
        // Held down only in the case without a target kind, so that both states of the key are
        // seen to reach the recorded use.
        s_w.chatLink = c.targetKind == 0;
        GmSkillUseHotkey(ME, 3);
        // Ends the test if it fails, since the lines below read uses[0].
        ASSERT_EQ(s_w.uses.size(), 1u) << c.what;
        EXPECT_EQ(s_w.uses[0].agent, ME) << c.what;
        EXPECT_EQ(s_w.uses[0].slot, 3u) << c.what;
        EXPECT_EQ(s_w.uses[0].target, c.target) << c.what;
        EXPECT_EQ(s_w.uses[0].chatLink, c.targetKind == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(s_w.selected, c.selected) << c.what;
    }
    // An empty slot uses nothing.
    s_w.barSkillId = 0;
    s_w.uses.clear();
    GmSkillUseHotkey(ME, 0);
    EXPECT_TRUE(s_w.uses.empty());
    // The slot is still empty here, so these stops show that the arguments are checked before an
    // empty slot makes the call return. Valid slots run from 0 to 7.
    FastDeathTests fast;
    EXPECT_DEATH(GmSkillUseHotkey(ME, 8), "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    EXPECT_DEATH(GmSkillUseHotkey(0, 1), "agentId");
    EXPECT_DEATH(GmSkillUseHotkey(ME + 1, 1), "CharCliAgentGetControlled\\(\\) == agentId");
}

}  // namespace
}  // namespace gmskilltest
