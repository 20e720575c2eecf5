/*
 * Tests the skill tooltip against a fake table holding one skill, whose texts, values, ranks and
 * preference come from the services below. Most expected descriptions are built with the same
 * description functions the game uses, so the tests check which rank and hint the tip picks rather
 * than the wording. Tips are created through one helper, then driven by broadcasts, text messages
 * and layout passes. SetUp resets s_w and saves the global key table, which TearDown restores. The
 * closing tests cover the statistics row and fatal misuse.
 */
#include "ui/game/gmtipskill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "const/constkey.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frrect.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/controls/uictllook.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskstat.h"
#include "ui/game/gmskill.h"

namespace gmtipskill_test {
namespace {

// Skill 5 scales with attribute 3; the agent 40 has rank 7 in it.
constexpr uint32_t SKILL = 5, ATTRIBUTE = 3, AGENT = 40, NAME_TEXT = 9005, FULL_TEXT = 9105, CONCISE_TEXT = 9205;

// The changeable half of the fixture, read by both service tables at each call. A test sets it
// before creating a tip, or before the broadcast that tells an open tip to look again.
struct World {
    std::map<uint32_t, int32_t> ranks;  // attribute -> rank of AGENT
    bool concise = false;
    GmCtlSkillStats stats = {};  // SKILL's costs and times
};
World s_w;

GmCtlSkillServices MakeStatServices() {
    GmCtlSkillServices s = {};
    s.stats = [](uint32_t skill, GmCtlSkillStats* out) {
        if (skill != SKILL)
            return false;
        *out = s_w.stats;
        return true;
    };
    // The same text for whatever number of seconds, so the length of a time does not influence the
    // layout.
    s.formatSeconds = [](float) { return TextMakeCoded(4); };
    return s;
}
const GmCtlSkillServices s_statServices = MakeStatServices();

GmSkillServices MakeServices() {
    GmSkillServices s = {};
    // Any id but SKILL is refused and the output stays untouched, which is how the tests stand for
    // an id the table does not hold.
    s.row = [](uint32_t skill, GmSkillRow* out) {
        if (skill != SKILL)
            return false;
        *out = {};
        out->type = 1;
        out->attribute = ATTRIBUTE;
        out->title = GM_SKILL_NO_TITLE;
        // The two values differ so that the rank makes a difference to the description. Equal ones
        // would let a tip at the wrong rank pass.
        out->values[0][0] = 10;
        out->values[0][1] = 40;
        // The concise and full texts have different numbers, so a tip that ignores the preference
        // shows up in the coded text.
        out->conciseText = CONCISE_TEXT;
        out->fullText = FULL_TEXT;
        out->nameText = NAME_TEXT;
        return true;
    };
    s.prefFlag = [](uint32_t flag) { return flag == GM_SKILL_PREF_CONCISE && s_w.concise; };
    // Only AGENT has ranks. count() is asked first because operator[] would add a rank of 0 for a
    // missing attribute and report success.
    s.attributeRank = [](uint32_t agent, uint32_t attribute, int32_t* rank) {
        if (agent != AGENT || !s_w.ranks.count(attribute))
            return false;
        *rank = s_w.ranks[attribute];
        return true;
    };
    return s;
}
const GmSkillServices s_services = MakeServices();

class GmTipSkillTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    // The key remap table is shared by the whole process. This copy is taken in SetUp and written
    // back in TearDown, so a binding made by one test does not reach the next.
    uint32_t m_savedKeys[FRAME_KEYS] = {};
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        s_w = World();
        s_w.ranks[ATTRIBUTE] = 7;
        GmSkillSetServices(&s_services);
        GmCtlSkillSetServices(&s_statServices);
        char16_t art[3];
        FileIdToName(GM_CTL_SKILL_STAT_ART, art);
        // Gives the statistics' art a size in the fake graphics layer, so that asking for its
        // dimensions yields 128 by 32.
        GrFakeSetFileDims(art, {128, 32});
        FrameGetKeyRemapTable(FRAME_KEYS, m_savedKeys);
    }
    void TearDown() override {
        FrameSetKeyRemapTable(FRAME_KEYS, m_savedKeys);
        GmSkillSetServices(nullptr);
        GmCtlSkillSetServices(nullptr);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The record is a local copy that ends with this call, so a tip has to take what it needs from
    // it during creation and must not keep the pointer.
    static FrameId Tip(TipSkillMsgCreate create) {
        return FrameCreate(0, 0, 9, GmTipSkillProc, &create, nullptr);
    }
    static std::u16string Coded(FrameId tip, int32_t code) {
        const FrameId text = FrameGetChild(tip, code);
        if (!text)
            return u"<none>";
        TArray<char16_t> out;
        CtlTextMlGetCodedText(text, &out);
        return out.Ptr() ? out.Ptr() : u"";
    }
    // Builds the expected text in the order the tip must use: description, separator, then the
    // hint with the key's name as its first coded parameter.
    static std::u16string Hinted(const char16_t* description, uint32_t hint, const char16_t* key) {
        TArray<char16_t> want;
        TextConcatCodedInArray(&want, description);
        TextAppendCodedInArray(&want, GM_TIP_SKILL_TEXT_SEPARATOR);
        TextAppendCodedInArrayV(&want, hint, TEXT_PARAM_CODED1, key, TEXT_PARAM_END);
        return want.Ptr();
    }
};

TEST_F(GmTipSkillTest, TheDescriptionIsAtTheRankThatCounts) {
    struct Case {
        const char* name;
        TipSkillMsgCreate create;
        std::u16string description;
    };
    // The record's fields are skill, flags, power type, agent and rank. The first case gives rank
    // 0 but must show 7, the rank the services report for AGENT; the third gives no agent and must
    // show 12.
    const Case cases[] = {
        {"the agent's own rank", {SKILL, 0, GM_TIP_SKILL_POWER_AGENT, AGENT, 0},
         GmSkillGetDescriptionAtRank(SKILL, 7)},
        {"the whole range", {SKILL, 0, GM_TIP_SKILL_POWER_RANGE, 0, 0}, GmSkillGetDescription(SKILL)},
        {"a given rank", {SKILL, 0, GM_TIP_SKILL_POWER_RANK, 0, 12}, GmSkillGetDescriptionAtRank(SKILL, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId tip = Tip(c.create);
        ASSERT_TRUE(tip);
        EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
        EXPECT_EQ(Coded(tip, GM_TIP_SKILL_CHILD_NAME), std::u16string(TextMakeCoded(NAME_TEXT)));
        EXPECT_EQ(Coded(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), c.description);
        EXPECT_EQ(FrameGetMouseFlags(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION)), 0u);
        FrameDestroy(tip);
    }
    // Guards the cases above: if ranks 7 and 12 read the same, they could not tell which rank was
    // used. Wrapping one side in a string makes this compare contents, not pointers.
    EXPECT_NE(GmSkillGetDescriptionAtRank(SKILL, 7), std::u16string(GmSkillGetDescriptionAtRank(SKILL, 12)))
        << "the fixture's ranks must tell apart";
}

TEST_F(GmTipSkillTest, HeroSlotsEndWithAHintNamingTheirKey) {
    const std::u16string atRank = GmSkillGetDescriptionAtRank(SKILL, 3);
    // Unbound: the action's own number names it.
    FrameId tip = Tip({SKILL, TipSkillMsgCreate::FLAG_SHOW_HERO_HINT, GM_TIP_SKILL_POWER_RANK, 0, 3});
    EXPECT_EQ(Coded(tip, GM_TIP_SKILL_CHILD_DESCRIPTION),
              Hinted(atRank.c_str(), GM_TIP_SKILL_TEXT_HERO_HINT, ConstKeyGetText(GM_TIP_SKILL_HINT_KEY_ACTION)));
    FrameDestroy(tip);
    // Bound to key 0x41.
    uint32_t table[FRAME_KEYS];
    // The table is indexed by key and holds actions. It is read whole, changed in one entry and
    // written back, so the other bindings stay as they were.
    FrameGetKeyRemapTable(FRAME_KEYS, table);
    table[0x41] = GM_TIP_SKILL_HINT_KEY_ACTION;
    FrameSetKeyRemapTable(FRAME_KEYS, table);
    tip = Tip({SKILL, TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT, GM_TIP_SKILL_POWER_RANK, 0, 3});
    EXPECT_EQ(Coded(tip, GM_TIP_SKILL_CHILD_DESCRIPTION),
              Hinted(atRank.c_str(), GM_TIP_SKILL_TEXT_ENABLE_AI_HINT, ConstKeyGetText(0x41)));
    FrameDestroy(tip);
}

TEST_F(GmTipSkillTest, AnOpenTipFollowsRanksAndTheConcisePreference) {
    // Both tips stay open through every broadcast. One follows the agent's rank and the other is
    // fixed at rank 4, although it names the same agent.
    const FrameId own = Tip({SKILL, 0, GM_TIP_SKILL_POWER_AGENT, AGENT, 0});
    const FrameId fixed = Tip({SKILL, 0, GM_TIP_SKILL_POWER_RANK, AGENT, 4});
    const std::u16string fixedBefore = Coded(fixed, GM_TIP_SKILL_CHILD_DESCRIPTION);

    struct Change {
        const char* name;
        uint32_t agent, attribute;
        int32_t rank;
        bool follows;
    };
    const Change changes[] = {
        {"another agent", AGENT + 1, ATTRIBUTE, 9, false},
        {"another attribute", AGENT, ATTRIBUTE + 1, 10, false},
        {"the skill's attribute", AGENT, ATTRIBUTE, 11, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const std::u16string before = Coded(own, GM_TIP_SKILL_CHILD_DESCRIPTION);
        // The real rank changes in every case, even when the message names another agent or
        // attribute. A tip that refreshed on the wrong message would then show rank 9 or 10 and
        // fail.
        s_w.ranks[ATTRIBUTE] = c.rank;
        // The first word of the entry is the attribute, the one the tip has to match against its
        // skill's.
        const uint32_t entry[2] = {c.attribute, 0};
        const GmTipSkillAttributeChange change = {c.agent, entry};
        FrameBroadcastMsg(GM_TIP_SKILL_UI_ATTRIBUTE, (uintptr_t)&change, 0);
        EXPECT_EQ(Coded(own, GM_TIP_SKILL_CHILD_DESCRIPTION),
                  c.follows ? std::u16string(GmSkillGetDescriptionAtRank(SKILL, (uint32_t)c.rank)) : before);
    }
    EXPECT_EQ(Coded(fixed, GM_TIP_SKILL_CHILD_DESCRIPTION), fixedBefore) << "a given rank stays";

    // The preference changes before either broadcast, so a tip that renewed on the unrelated flag
    // 51 would already read the concise text and fail the next check.
    s_w.concise = true;
    const uint32_t otherFlag[2] = {51, 1}, conciseFlag[2] = {GM_SKILL_PREF_CONCISE, 1};
    FrameBroadcastMsg(GM_TIP_SKILL_UI_PREF_FLAG, (uintptr_t)otherFlag, 0);
    EXPECT_EQ(Coded(fixed, GM_TIP_SKILL_CHILD_DESCRIPTION), fixedBefore);
    FrameBroadcastMsg(GM_TIP_SKILL_UI_PREF_FLAG, (uintptr_t)conciseFlag, 0);
    // The expected text is composed now, with the preference on, so it is the concise one. The
    // check after it makes sure that this differs from the earlier text.
    EXPECT_EQ(Coded(fixed, GM_TIP_SKILL_CHILD_DESCRIPTION), std::u16string(GmSkillGetDescriptionAtRank(SKILL, 4)));
    EXPECT_NE(Coded(fixed, GM_TIP_SKILL_CHILD_DESCRIPTION), fixedBefore) << "concise reads another text";
    FrameDestroy(own);
    FrameDestroy(fixed);
}

// A skill id the table does not hold (one from the wire) makes no tip.
TEST_F(GmTipSkillTest, AnUnknownSkillClosesItsTip) {
    LogCapture log;
    // The id just after SKILL and the largest possible one are both refused by the row service.
    // Each has to log one message, hence the count of 2 at the end.
    for (uint32_t skill : {SKILL + 1, 0xFFFFFFFFu}) {
        const FrameId tip = Tip({skill, 0, GM_TIP_SKILL_POWER_RANGE, 0, 0});
        (void)tip;
        // Tip creates its frame with code 9, so a tip that had stayed open would be found under
        // that code.
        EXPECT_FALSE(FrameGetChild(1, 9)) << skill;
    }
    EXPECT_EQ(s_logged.size(), 2u);
}

TEST_F(GmTipSkillTest, TheDescriptionSitsBelowTheNameAtLeastAsWideAsItReadsAt200) {
    const FrameId tip = Tip({SKILL, 0, GM_TIP_SKILL_POWER_RANGE, 0, 0});
    FrameTextTagMsg name = {0, u"Jab"};
    FrameMsgDispatch(FrameFromId(FrameGetChild(tip, GM_TIP_SKILL_CHILD_NAME)), FRAME_MSG_TEXT_TAG, (uintptr_t)&name,
                     0);
    // 90 characters at 6 units come to 540, far more than 200, so the description has to wrap and
    // its height depends on the width it is given.
    std::u16string text;
    for (int i = 0; i < 6; ++i)
        text += u"word word word ";
    FrameTextTagMsg description = {0, text.c_str()};
    const FrameId descriptionFrame = FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION);
    FrameMsgDispatch(FrameFromId(descriptionFrame), FRAME_MSG_TEXT_TAG, (uintptr_t)&description, 0);
    Coord2f size = {0, 0};
    FrameMeasureMsg measure = {1000, 1000, &size};
    FrameMsgDispatch(FrameFromId(tip), FRAME_MSG_MEASURE, (uintptr_t)&measure, 0);
    // What the description needs when held to 200. The tip may be wider than this but not
    // narrower.
    Coord2f at200 = {0, 0};
    const Coord2f within = {200, 1000};
    FrameMeasure(&at200, descriptionFrame, &within);
    EXPECT_GE(size.x, at200.x);
    // 20 is the name "Jab" at 3 glyphs of 6, plus 2.
    EXPECT_GT(size.x, 3 * 6 + 2) << "wider than the short name";
    Coord2f nameSize = {0, 0};
    const Coord2f free = {0, 0};
    FrameMeasure(&nameSize, FrameGetChild(tip, GM_TIP_SKILL_CHILD_NAME), &free);
    Coord2f descriptionSize = {0, 0};
    // Measured again at the width the tip chose, since the number of wrapped lines, and so the
    // height, follows from it.
    const Coord2f atWidth = {size.x, 1000};
    FrameMeasure(&descriptionSize, descriptionFrame, &atWidth);
    EXPECT_FLOAT_EQ(size.y, nameSize.y + GM_TIP_SKILL_GAP + descriptionSize.y);
    FrameDestroy(tip);
}

// The statistics the row holds sit right to left in the top right corner,
// each at least 35 wide; the description starts 5 below the taller of the
// name and the row.
GmCtlSkillStats Stats(int32_t energy, uint32_t adrenaline, float activation, uint32_t recharge, uint32_t upkeep,
                      uint32_t sacrifice, uint32_t stat9, uint32_t flags) {
    // The arguments fill the record by position, in the order of its fields. Attribute, title and
    // name are the same for every case.
    return {energy, adrenaline, activation, recharge, upkeep, sacrifice, stat9, flags, ATTRIBUTE, GM_SKILL_NO_TITLE,
            NAME_TEXT};
}

TEST_F(GmTipSkillTest, TheStatisticsRowShowsTheSkillsCostsAndTimes) {
    struct Case {
        const char* name;
        GmCtlSkillStats stats;
        std::vector<int32_t> rightToLeft;
    };
    // Each list gives child codes from the right edge inwards. The third and fourth cases share 6
    // and 3 for energy and recharge, which leaves 5 for activation and 1 for adrenaline. Statistic
    // 9 needs both its value and its flag: 2 with flags 0 shows nothing.
    const Case cases[] = {
        {"no cost, activation or recharge", Stats(0, 0, 0, 0, 0, 0, 0, 0), {}},
        {"endless recharge", Stats(0, 0, 0, GM_CTL_SKILL_RECHARGE_NONE, 0, 0, 0, 0), {}},
        {"energy, activation and recharge", Stats(5, 0, 1.5f, 8, 0, 0, 0, 0), {6, 5, 3}},
        {"both costs", Stats(5, 50, 0, 20, 0, 0, 0, 0), {6, 1, 3}},
        {"upkeep, sacrifice and statistic 9", Stats(0, 0, 0, 0, GM_CTL_SKILL_UPKEEP_ENERGY, 10, 2, 1), {9, 4, 7}},
        {"statistic 9 without its flag", Stats(0, 0, 0, 0, 0, 0, 2, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the tip exists, because the check below expects its statistics to be there
        // right after creation.
        s_w.stats = c.stats;
        const FrameId tip = Tip({SKILL, 0, GM_TIP_SKILL_POWER_RANGE, 0, 0});
        ASSERT_TRUE(tip);
        std::vector<int32_t> present;
        for (int32_t code = 0; code < (int32_t)GM_CTL_SKILL_STAT_TYPES; ++code)
            if (FrameGetChild(tip, code))
                present.push_back(code);
        std::vector<int32_t> want = c.rightToLeft;
        // The children were collected in ascending code order, so the wanted list is sorted to
        // match. The order on screen is checked separately, from their positions.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(present, want);
        const FrameId name = FrameGetChild(tip, GM_TIP_SKILL_CHILD_NAME);
        FrameTextTagMsg tag = {0, u"Jab"};
        FrameMsgDispatch(FrameFromId(name), FRAME_MSG_TEXT_TAG, (uintptr_t)&tag, 0);
        const Coord2f at = {0, 0}, size = {300, 200};
        FrameSetPosition(tip, &at, &size);
        FrameLayoutRun();
        Coord2f nameAt = {}, nameSize = {}, descAt = {}, descSize = {};
        FrameGetLayout(name, &nameAt, &nameSize, nullptr, nullptr);
        FrameGetLayout(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), &descAt, &descSize, nullptr, nullptr);
        ASSERT_GT(nameSize.y, 0);
        // Within the tip's border.
        FrameInsets border = {};
        // Child positions are compared with the area inside the border, not with the full 300 by
        // 200.
        FrameGetClientRect(&border, tip);
        const float clientWidth = 300 - border.left - border.right, clientHeight = 200 - border.bottom - border.top;
        // y grows upwards, so a child touching the top has its position plus its height equal to
        // the client height.
        EXPECT_FLOAT_EQ(nameAt.y + nameSize.y, clientHeight) << "the name at the top";
        // The running edge starts at the client's right side. Each statistic must end exactly
        // where the previous one began, which rules out both gaps and overlaps.
        float right = clientWidth, rowHeight = 0;
        for (int32_t code : c.rightToLeft) {
            Coord2f statAt = {}, statSize = {};
            FrameGetLayout(FrameGetChild(tip, code), &statAt, &statSize, nullptr, nullptr);
            EXPECT_GE(statSize.x, 35) << code;
            EXPECT_FLOAT_EQ(statAt.x + statSize.x, right) << code;
            right = statAt.x;
            // The row counts as high as its tallest statistic less 4. With no statistics it stays
            // 0 and the name alone decides where the description starts.
            rowHeight = std::max(rowHeight, statSize.y - 4);
        }
        Coord2f measured = {};
        FrameMeasureMsg measure = {1000, 1000, &measured};
        FrameMsgDispatch(FrameFromId(tip), FRAME_MSG_MEASURE, (uintptr_t)&measure, 0);
        // Each statistic adds at least 35, and 2 more separate the row from the name: three of
        // them add 107 to the name's width.
        EXPECT_GE(measured.x, nameSize.x + 2 + 35 * (float)c.rightToLeft.size()) << "the row is measured in";
        // The description's top edge: 5 below the name or the row.
        EXPECT_FLOAT_EQ(descAt.y + descSize.y, clientHeight - std::max(nameSize.y, rowHeight) - GM_TIP_SKILL_GAP);
        EXPECT_LE(descAt.y + descSize.y, nameAt.y) << "the description stays below the name";
        FrameDestroy(tip);
    }
}

TEST_F(GmTipSkillTest, MisuseIsFatal) {
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    };
    // The lambdas capture nothing, so they convert to plain function pointers and run only inside
    // the death check. The messages are regular expressions, which is why the parentheses are
    // escaped. Flags of 3 set both hint bits at once.
    const Case cases[] = {
        {"no skill", [] { Tip({0, 0, GM_TIP_SKILL_POWER_RANGE, 0, 0}); }, "m_skillId"},
        {"no create record", [] { FrameCreate(0, 0, 9, GmTipSkillProc, nullptr, nullptr); }, "msg.createParam"},
        {"both hints", [] { Tip({SKILL, 3, GM_TIP_SKILL_POWER_RANGE, 0, 0}); },
         "!\\(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT\\)"},
        {"a power type past the last", [] { Tip({SKILL, 0, 3, 0, 0}); },
         "No valid case for switch variable 'm_powerType'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.run(), c.message);
    }
}

}  // namespace
}  // namespace gmtipskill_test
