#include "ui/game/default/gmctlsklistdefault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "char/charattrib.h"
#include "char/charcontext.h"
#include "const/constprog.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testarchive.h"
#include "tests/support/testevent.h"
#include "engine/event/evtapi.h"
#include "mission/cli/mscliapi.h"
#include "pref/prapi.h"
#include "pref/prconst.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/controls/gmctlsklistgroup.h"
#include "ui/game/controls/gmctlsklistmenu.h"
#include "ui/game/default/gmctlskilldefault.h"
#include "ui/game/default/gmskilldefault.h"
#include "ui/game/default/gmskimagedefault.h"
#include "ui/game/gmapi.h"
#include "ui/game/gmskill.h"

namespace gmctlsklistdefault_test {
namespace {

class SkListDefaultTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        MissionContextRegister();
        CharContextRegister();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // The skill helpers on the program's table, the preferences aside
        // (the store starts only where a case asks for it).
        static GmSkillServices skills;
        skills = GmSkillServicesDefault();
        skills.prefFlag = nullptr;
        skills.prefValue = nullptr;
        GmSkillSetServices(&skills);
        GmSkImageServicesInstallDefault();
        GmCtlSkillServicesInstallDefault();
    }
    void TearDown() override {
        FrameScriptTest::TearDown();
        GmCtlSkListSetServices(nullptr);
        GmCtlSkillSetServices(nullptr);
        GmSkImageSetServices(nullptr);
        GmSkillSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The program's list table with the preferences left out.
    static void InstallWithoutPrefs() {
        static GmCtlSkListServices list;
        list = GmCtlSkListServicesDefault();
        list.prefValue = nullptr;
        list.setPrefValue = nullptr;
        list.prefFlag = nullptr;
        GmCtlSkListSetServices(&list);
    }
    // The first skills with an attribute and with neither attribute nor
    // title, both with an energy cost.
    static void FindSkills(uint32_t* withAttribute, uint32_t* plain) {
        *withAttribute = *plain = SKILLS;
        for (uint32_t skill = 1; skill < SKILLS; ++skill) {
            const uint32_t* row = ConstSkillGetData(skill);
            if (ConstSkillGetEnergy(row[SKILL_WORD_ENERGY]) <= 0)
                continue;
            const uint32_t attribute = ConstSkillGetAttribute(row);
            if (attribute < CHAR_ATTRIBS && *withAttribute == SKILLS)
                *withAttribute = skill;
            if (attribute >= CHAR_ATTRIBS && *plain == SKILLS)
                *plain = skill;
        }
    }
};

// The program answers every question the list asks, within the tables it
// holds: ids past them answer nothing instead of stopping the program.
TEST_F(SkListDefaultTest, TheProgramsTableAnswersWithinItsTables) {
    const GmCtlSkListServices& s = GmCtlSkListServicesDefault();
    ASSERT_TRUE(s.skillInfo && s.timeSeconds && s.attributeText && s.typeTextConcise && s.titleText &&
                s.chapterLabel && s.professionName && s.professions && s.setSkillTip && s.prefValue &&
                s.setPrefValue && s.prefFlag && s.mapIsSealed && s.controlledAgent && s.heroOfAgent &&
                s.attributeValue && s.heroAgents && s.localPlayerId);
    GmCtlSkListSkillInfo info = {};
    for (uint32_t skill = 0; skill < SKILLS; ++skill) {
        ASSERT_TRUE(s.skillInfo(skill, &info));
        const uint32_t* row = ConstSkillGetData(skill);
        ASSERT_EQ(info.profession, ConstSkillGetProfession(row)) << skill;
        ASSERT_EQ(info.chapter, row[SKILL_WORD_CAMPAIGN]) << skill;
        ASSERT_EQ(info.type, row[SKILL_WORD_TYPE]) << skill;
        ASSERT_EQ(info.elite, ConstSkillIsElite(row)) << skill;
    }
    EXPECT_FALSE(s.skillInfo(SKILLS, &info));
    EXPECT_EQ(s.timeSeconds(SKILLS), 0.0f);
    EXPECT_EQ(s.titleText(0), ConstTitleGetClientData(0)[1]);
    EXPECT_EQ(s.titleText(48), 0u);
    EXPECT_EQ(s.chapterLabel(1), ConstChapterGetLabelTextId(1));
    EXPECT_EQ(s.chapterLabel(CHAPTERS), 0u);
    EXPECT_EQ(s.professionName(1), ConstCharGetProfessionText(1));
    EXPECT_EQ(s.professionName(CHAR_PROFESSIONS), 0u);
    EXPECT_EQ(s.prefValue(PREF_VALUES), 0u);
    EXPECT_FALSE(s.prefFlag(PREF_FLAGS));
    s.setPrefValue(PREF_VALUES, 1);
    const FrameId frame = FrameCreate(0, 0, 5, FrameDefProc, nullptr, nullptr);
    s.setSkillTip(frame, SKILLS, 0);
    EXPECT_FALSE(FrameHasTip(frame));
    s.setSkillTip(frame, 1, 0);
    EXPECT_TRUE(FrameHasTip(frame));
    s.setSkillTip(frame, 1, 40);
    EXPECT_TRUE(FrameHasTip(frame));
}

// A list on the program's tables groups the skill table's skills by their
// attributes and names the groups by the skill helpers.
TEST_F(SkListDefaultTest, AListGroupsTheTablesSkills) {
    InstallWithoutPrefs();
    uint32_t withAttribute = SKILLS, plain = SKILLS;
    FindSkills(&withAttribute, &plain);
    ASSERT_LT(withAttribute, SKILLS);
    ASSERT_LT(plain, SKILLS);
    const uint32_t attribute = ConstSkillGetAttribute(ConstSkillGetData(withAttribute));
    SkillListGroupInfo info = {};
    ASSERT_TRUE(SkillListGroupOf(SKILL_LIST_SORT_ATTRIBUTE, withAttribute, 0, &info));
    EXPECT_EQ(info.code, attribute);
    EXPECT_EQ(std::u16string(info.title), std::u16string(GmSkillGetAttributeText(withAttribute)));
    // Every skill of the table has a group by every grouping.
    uint32_t grouped[SKILL_LIST_SORT_METHODS] = {};
    for (uint32_t skill = 1; skill < SKILLS; ++skill) {
        for (uint32_t method = 0; method < SKILL_LIST_SORT_METHODS; ++method)
            grouped[method] += SkillListGroupOf(method, skill, 0, &info) ? 1 : 0;
        TextBuffersRelease();
    }
    for (uint32_t method = 0; method < SKILL_LIST_SORT_METHODS; ++method)
        EXPECT_EQ(grouped[method], SKILLS - 1) << method;

    const FrameId list = FrameCreate(0, 0, 3, GmCtlSkListProc, nullptr, nullptr);
    for (uint32_t skill : {withAttribute, plain, (uint32_t)SKILLS}) {
        SkillListEntry entry = {skill, 0};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, (uintptr_t)&entry, 0);
    }
    const FrameId groups = CtlViewGetPage(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_GROUPS));
    const FrameId group = FrameGetChild(groups, (int32_t)attribute);
    ASSERT_TRUE(group);
    EXPECT_TRUE(FrameGetChild(groups, (int32_t)SKILL_LIST_NO_ATTRIBUTE));
    const FrameId entries = FrameGetChild(group, GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES);
    EXPECT_TRUE(FrameHasTip(FrameGetChild(entries, (int32_t)withAttribute))) << "the skill tooltip";
    SkillListEntry selected = {};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&selected);
    EXPECT_EQ(selected.skillId, withAttribute);
    FrameDestroy(list);
}

// An agent the character client holds no professions for has none: its
// profession groups say so instead of "another profession".
TEST_F(SkListDefaultTest, AnAgentOfUnknownProfessionsHasNone) {
    InstallWithoutPrefs();
    const GmCtlSkListServices& s = GmCtlSkListServicesDefault();
    constexpr uint32_t AGENT = 77;
    uint32_t skill = 1;
    while (skill < SKILLS && ConstSkillGetProfession(ConstSkillGetData(skill)) == 0)
        ++skill;
    ASSERT_LT(skill, SKILLS);
    const uint32_t profession = ConstSkillGetProfession(ConstSkillGetData(skill));
    uint32_t primary = 0, secondary = 0;
    EXPECT_FALSE(s.professions(AGENT, &primary, &secondary));
    SkillListGroupInfo info = {};
    ASSERT_TRUE(SkillListGroupOf(SKILL_LIST_SORT_PROFESSION, skill, AGENT, &info));
    EXPECT_EQ(info.sortKey, 4u) << "no professions known";
    ProfessionSet(AGENT, profession, 0, 0);
    EXPECT_TRUE(s.professions(AGENT, &primary, &secondary));
    EXPECT_EQ(primary, profession);
    ASSERT_TRUE(SkillListGroupOf(SKILL_LIST_SORT_PROFESSION, skill, AGENT, &info));
    EXPECT_EQ(info.sortKey, 1u) << "the agent's primary profession";
}

// The game view asks for the character's attributes as it opens, before the
// server has sent them: no state and ids past the table read as 0.
TEST_F(SkListDefaultTest, AttributesNotYetSentReadAsNone) {
    InstallWithoutPrefs();
    const GmCtlSkListServices& s = GmCtlSkListServicesDefault();
    EXPECT_EQ(s.attributeValue(88, 0), 0u);
    EXPECT_EQ(s.attributeValue(88, CHAR_ATTRIBS), 0u);
    int32_t rank = -1;
    EXPECT_FALSE(GmSkillServicesDefault().attributeRank(88, 0, &rank));
    EXPECT_EQ(rank, -1);
}

// The grouping and view choices go to the preference store and come back
// from it, so a list opened later shows them. The store wants the game's
// event context and the process's archive: the case runs in a child, inside
// a context's create handler.
void ChoicesInContext(const EventInfo*, const void*) {
    PrefSetMappingProc([](uint32_t pref, const PrefValueMapping** table, uint32_t* count) {
        GmApiGetPrefDefaults(pref, table, count);
        static const PrefValueMapping s_only[] = {{0, 0}};
        if (!*count) {
            *table = s_only;
            *count = 1;
        }
    });
    PrefInitialize();
    GmCtlSkListServicesInstallDefault();
    const GmCtlSkListServices& s = GmCtlSkListGetServices();
    s.setPrefValue(SKILL_LIST_PREF_SORT, SKILL_LIST_SORT_RECHARGE);
    s.setPrefValue(SKILL_LIST_PREF_VIEW, SKILL_LIST_VIEW_SMALL);
    const FrameId list = FrameCreate(0, 0, 3, GmCtlSkListProc, nullptr, nullptr);
    const uint32_t sort = SkillListMenuGetChoice(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_MENU_SORT));
    const uint32_t view = SkillListMenuGetChoice(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_MENU_VIEW));
    std::exit(s.prefValue(SKILL_LIST_PREF_SORT) == SKILL_LIST_SORT_RECHARGE && sort == SKILL_LIST_SORT_RECHARGE &&
                      view == SKILL_LIST_VIEW_SMALL
                  ? 0
                  : 1);
}

TEST_F(SkListDefaultTest, TheChoicesLiveInThePreferences) {
    EXPECT_EXIT(
        {
            static const FileArchiveApi api = TestArchiveApi();
            PropContextSet(nullptr);
            FileSetArchiveApi(&api);
            ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
            EventDriver::ByHand();
            EvtContextCreate(ChoicesInContext, 0, nullptr, nullptr);
            EventDriver::Step(0);
            std::exit(2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gmctlsklistdefault_test
