#include "ui/game/controls/gmctlsklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/controls/uictlgroupheader.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlsklistctx.h"
#include "ui/game/controls/gmctlsklistgroup.h"
#include "ui/game/controls/gmctlsklistmenu.h"
#include "ui/game/controls/gmctlskstat.h"

namespace gmctlsklist_test {
namespace {

constexpr uint32_t OWN = 40, HERO = 41, STRANGER = 42, FAR_HERO = 43;
constexpr uint32_t PRIMARY = 2, SECONDARY = 5;
constexpr uint32_t NONE_A = SKILL_LIST_NO_ATTRIBUTE, NONE_T = SKILL_LIST_NO_TITLE;

// Skills of the fake table, named for what groups them.
enum : uint32_t {
    ENERGY5 = 10,      // attribute 3, chapter 1, profession PRIMARY, type 6
    ADRENALINE125,     // attribute 3, profession SECONDARY
    ADRENALINE130,     // title 5, profession 7
    NO_COST,           // neither attribute nor title, no profession
    ENDLESS,           // recharge 0x7FFFFFFF
    BOTH,              // attribute 3 and title 5
    NO_ACTIVATION,     // energy, recharge, no activation
    FAR_CHAPTER,       // chapter 9
    ELITE_FLAGGED,     // elite, flag 0x2000000
    UNKNOWN = 99,
};

struct Skill {
    GmCtlSkillStats stats;
    GmCtlSkListSkillInfo info;
};
struct World {
    std::map<uint32_t, Skill> skills;
    std::map<uint32_t, uint32_t> prefs;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> attributes;  // {agent, attribute}
    std::map<FrameId, std::u16string> tips;
    std::map<FrameId, std::pair<uint32_t, uint32_t>> skillTips;
    std::vector<std::vector<uint32_t>> sealed;
};
World s_w;

Skill MakeSkill(int32_t energy, uint32_t adrenaline, float activation, uint32_t recharge, uint32_t attribute,
                uint32_t title, GmCtlSkListSkillInfo info) {
    Skill s = {};
    s.stats = {energy, adrenaline, activation, recharge, 0, 0, 0, 0, attribute, title, 3000};
    s.info = info;
    return s;
}

GmCtlSkillServices MakeSkillServices() {
    GmCtlSkillServices s = {};
    s.stats = [](uint32_t skill, GmCtlSkillStats* out) {
        auto it = s_w.skills.find(skill);
        if (it == s_w.skills.end())
            return false;
        *out = it->second.stats;
        return true;
    };
    s.formatSeconds = [](float seconds) {
        return TextMakeCodedV(77, TEXT_PARAM_NUM1, (uint32_t)(seconds * 10), TEXT_PARAM_END);
    };
    s.isAvailable = [](uint32_t) { return true; };
    s.setTextTip = [](FrameId frame, const char16_t* text) { s_w.tips[frame] = text; };
    return s;
}
const GmCtlSkillServices s_skillServices = MakeSkillServices();

void SetPref(uint32_t id, uint32_t value) {
    s_w.prefs[id] = value;
    const uint32_t notice[2] = {id, value};
    FrameBroadcastMsg(GM_CTL_SKILL_LIST_UI_PREF_VALUE, (uintptr_t)notice, 0);
}

GmCtlSkListServices MakeListServices() {
    GmCtlSkListServices s = {};
    s.skillInfo = [](uint32_t skill, GmCtlSkListSkillInfo* out) {
        auto it = s_w.skills.find(skill);
        if (it == s_w.skills.end())
            return false;
        *out = it->second.info;
        return true;
    };
    s.timeSeconds = [](uint32_t skill) { return s_w.skills.count(skill) ? s_w.skills[skill].stats.activation : 0.f; };
    s.attributeText = [](uint32_t skill) {
        return TextMakeCodedV(600, TEXT_PARAM_NUM1, s_w.skills[skill].stats.attribute, TEXT_PARAM_END);
    };
    s.typeTextConcise = [](uint32_t skill) { return TextMakeCodedV(700, TEXT_PARAM_NUM1, skill, TEXT_PARAM_END); };
    s.titleText = [](uint32_t title) { return 800 + title; };
    s.chapterLabel = [](uint32_t chapter) { return 900 + chapter; };
    s.professionName = [](uint32_t profession) { return 1000 + profession; };
    s.professions = [](uint32_t agent, uint32_t* primary, uint32_t* secondary) {
        if (agent != OWN)
            return false;
        *primary = PRIMARY;
        *secondary = SECONDARY;
        return true;
    };
    s.setSkillTip = [](FrameId frame, uint32_t skill, uint32_t agent) { s_w.skillTips[frame] = {skill, agent}; };
    s.prefValue = [](uint32_t id) { return s_w.prefs.count(id) ? s_w.prefs[id] : 0u; };
    s.setPrefValue = SetPref;
    s.prefFlag = [](uint32_t id) { return id == 74 || id == 77; };
    s.mapIsSealed = []() { return s_w.prefs.count(1000) != 0; };
    s.controlledAgent = []() { return OWN; };
    s.heroOfAgent = [](uint32_t agent, uint32_t* hero) {
        if (agent == HERO)
            *hero = 0;
        else if (agent == FAR_HERO)
            *hero = 38;  // past the table, as a hostile server may send
        else
            return false;
        return true;
    };
    s.attributeValue = [](uint32_t agent, uint32_t attribute) {
        auto it = s_w.attributes.find({agent, attribute});
        return it == s_w.attributes.end() ? 0u : it->second;
    };
    s.heroAgents = [](uint32_t* agents, uint32_t max) {
        if (max)
            agents[0] = HERO;
        return max ? 1u : 0u;
    };
    s.localPlayerId = []() { return 7u; };
    return s;
}
const GmCtlSkListServices s_listServices = MakeListServices();

// The list's parent: records the notifications, answers the drag questions.
struct Notice {
    uint32_t id;
    SkillListEntry entry;
};
std::vector<Notice> s_notices;
uint32_t s_mayDrag = 0;
int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        Notice n = {rec->notifyId, {}};
        if (rec->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION && rec->notifyParam)
            n.entry = *reinterpret_cast<const SkillListEntry*>(rec->notifyParam);
        if (rec->notifyId == GM_CTL_SKILL_LIST_NOTIFY_MAY_DRAG && rec->notifyParam)
            *reinterpret_cast<uint32_t*>(rec->notifyParam) = s_mayDrag;
        s_notices.push_back(n);
    }
    if (hdr->msgId == GM_CTL_SKILL_LIST_UI_SEALED_VIEW && first) {
        const auto* w = reinterpret_cast<const uint32_t*>(first);
        s_w.sealed.push_back(std::vector<uint32_t>(w, w + 8));
    }
    return FrameDefProc(hdr, first, second);
}

class SkListTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World{};
        s_notices.clear();
        s_mayDrag = 0;
        SkillListContextClearAll();
        auto info = [](uint32_t profession, uint32_t chapter, uint32_t type, bool elite = false) {
            return GmCtlSkListSkillInfo{profession, chapter, type, 0, 0, elite};
        };
        s_w.skills[ENERGY5] = MakeSkill(5, 0, 1, 8, 3, NONE_T, info(PRIMARY, 1, 6));
        s_w.skills[ADRENALINE125] = MakeSkill(0, 125, 0.25f, 8, 3, NONE_T, info(SECONDARY, 2, 16));
        s_w.skills[ADRENALINE130] = MakeSkill(0, 130, 1, 8, NONE_A, 5, info(7, 0, 14));
        s_w.skills[NO_COST] = MakeSkill(0, 0, 0, 0, NONE_A, NONE_T, info(0, 0, 22));
        s_w.skills[ENDLESS] = MakeSkill(5, 0, 1, GM_CTL_SKILL_RECHARGE_NONE, 3, NONE_T, info(PRIMARY, 1, 6));
        s_w.skills[BOTH] = MakeSkill(5, 0, 1, 8, 3, 5, info(PRIMARY, 1, 6));
        s_w.skills[NO_ACTIVATION] = MakeSkill(5, 0, 0, 8, 3, NONE_T, info(PRIMARY, 1, 6));
        s_w.skills[FAR_CHAPTER] = MakeSkill(5, 0, 1, 8, 3, NONE_T, info(PRIMARY, 9, 6));
        s_w.skills[ELITE_FLAGGED] = MakeSkill(5, 0, 1, 8, 3, NONE_T, info(PRIMARY, 1, 6, true));
        s_w.skills[ELITE_FLAGGED].stats.flags = 0x800000;
        s_w.skills[ADRENALINE130].info.combo = 2;
        s_w.skills[ADRENALINE130].info.weaponReq = 0x30005;
        s_w.prefs[SKILL_LIST_PREF_SORT] = SKILL_LIST_SORT_ATTRIBUTE;
        s_w.prefs[SKILL_LIST_PREF_VIEW] = SKILL_LIST_VIEW_DETAILS;
        GmCtlSkillSetServices(&s_skillServices);
        GmCtlSkListSetServices(&s_listServices);
        m_parent = FrameCreate(0, 0, 2, ParentProc, nullptr, nullptr);
        FrameRegisterMsg(m_parent, GM_CTL_SKILL_LIST_UI_SEALED_VIEW);
    }
    void TearDown() override {
        FrameScriptTest::TearDown();
        SkillListContextClearAll();
        GmCtlSkillSetServices(nullptr);
        GmCtlSkListSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId List(uint32_t styles = 0, int32_t code = 1) {
        return FrameCreate(m_parent, styles, code, GmCtlSkListProc, nullptr, nullptr);
    }
    static void Add(FrameId list, uint32_t skill, uint32_t flags = 0) {
        SkillListEntry e = {skill, flags};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, (uintptr_t)&e, 0);
    }
    static FrameId Groups(FrameId list) {
        return CtlViewGetPage(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_GROUPS));
    }
    static std::vector<int32_t> Codes(FrameId parent) {
        std::vector<int32_t> codes;
        for (FrameId f = FrameGetRelative(parent, FRAME_RELATION_CHILD_FIRST, 0); f;
             f = FrameGetRelative(parent, FRAME_RELATION_CHILD_NEXT, f))
            codes.push_back(FrameGetCode(f));
        return codes;
    }
    static FrameId Group(FrameId list, uint32_t code) { return FrameGetChild(Groups(list), (int32_t)code); }
    static FrameId EntryList(FrameId group) { return FrameGetChild(group, GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES); }
    static uint32_t Count(FrameId list, uint32_t skill) {
        uint32_t n = 0;
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COUNT, skill, (uintptr_t)&n);
        return n;
    }
    static uint32_t IsEmpty(FrameId list) {
        uint32_t empty = 0;
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, 0, (uintptr_t)&empty);
        return empty;
    }
    static SkillListEntry Selected(FrameId list) {
        SkillListEntry e = {7, 7};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&e);
        return e;
    }
    static uint32_t Shown(FrameId group) { return FrameIsShown(EntryList(group)) ? 1 : 0; }
    static std::u16string Text(FrameId text) {
        TArray<char16_t> out;
        CtlTextGetCodedText(text, &out);
        return out.Ptr() ? out.Ptr() : u"";
    }
};

TEST_F(SkListTest, CopiesOfASkillGetTheirOwnCodesAndGoLastFirst) {
    const FrameId list = List();
    for (int i = 0; i < 3; ++i)
        Add(list, ENERGY5);
    const FrameId group = Group(list, 3);
    ASSERT_TRUE(group);
    EXPECT_EQ(Codes(EntryList(group)), (std::vector<int32_t>{ENERGY5, ENERGY5 + 0x10000, ENERGY5 + 0x20000}));
    EXPECT_EQ(Count(list, ENERGY5), 3u);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, ENERGY5, 0);
    EXPECT_EQ(Codes(EntryList(group)), (std::vector<int32_t>{ENERGY5, ENERGY5 + 0x10000}));
    EXPECT_EQ(Count(list, ENERGY5), 2u);
    // The header counts the entries.
    TArray<char16_t> header;
    FrameSendMsg(FrameGetChild(group, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER), UI_GROUP_HEADER_MSG_GET_TEXT, 0,
                 (uintptr_t)&header);
    const std::u16string title = TextMakeCodedV(600, TEXT_PARAM_NUM1, 3, TEXT_PARAM_END);
    EXPECT_EQ(std::u16string(header.Ptr()), TextMakeCodedV(GM_CTL_SKILL_LIST_GROUP_TEXT_HEADER, TEXT_PARAM_CODED1,
                                                           title.c_str(), TEXT_PARAM_NUM1, 2, TEXT_PARAM_END));
    // The last entry of a group takes the group with it.
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, ENERGY5, 0);
    EXPECT_EQ(IsEmpty(list), 0u);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, ENERGY5, 0);
    EXPECT_FALSE(Group(list, 3));
    EXPECT_EQ(IsEmpty(list), 1u);
    EXPECT_EQ(Count(list, ENERGY5), 0u);
}

TEST_F(SkListTest, TheServersIdsAreCheckedAgainstTheTable) {
    const FrameId list = List();
    LogCapture log;
    Add(list, 0);
    Add(list, UNKNOWN);
    s_w.skills[0x10000 + ENERGY5] = s_w.skills[ENERGY5];
    Add(list, 0x10000 + ENERGY5);  // held, but would share the first copy's code space
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, ENERGY5, 0);  // never added
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, UNKNOWN, 0);
    EXPECT_EQ(IsEmpty(list), 1u);
    EXPECT_EQ(s_logged.size(), 5u);
    SetPref(SKILL_LIST_PREF_SORT, SKILL_LIST_SORT_CHAPTER);
    // Preferences out of range keep the list as it is.
    SetPref(SKILL_LIST_PREF_SORT, 8);
    SetPref(SKILL_LIST_PREF_VIEW, 3);
    Add(list, ENERGY5);
    EXPECT_TRUE(Group(list, 1)) << "still grouped by chapter";
}

// A skill the table gives an attribute and a title, or a chapter past the
// grouping's, is logged and shown in a last group without a title: a
// regrouping back and forth keeps every entry the caller added.
TEST_F(SkListTest, SkillsAGroupingCannotPlaceKeepTheirEntries) {
    LogCapture log;
    const FrameId list = List();
    for (uint32_t skill : {BOTH, FAR_CHAPTER, ENERGY5})
        Add(list, skill);
    const int32_t unplaced = (int32_t)SKILL_LIST_GROUP_UNPLACED;
    EXPECT_EQ(Codes(Groups(list)), (std::vector<int32_t>{3, unplaced}));
    ASSERT_TRUE(Group(list, SKILL_LIST_GROUP_UNPLACED));
    EXPECT_FALSE(FrameGetChild(Group(list, SKILL_LIST_GROUP_UNPLACED), GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER));
    EXPECT_EQ(Shown(Group(list, SKILL_LIST_GROUP_UNPLACED)), 1u);
    SetPref(SKILL_LIST_PREF_SORT, SKILL_LIST_SORT_CHAPTER);
    EXPECT_EQ(Codes(Groups(list)), (std::vector<int32_t>{1, unplaced}));
    ASSERT_TRUE(Group(list, SKILL_LIST_GROUP_UNPLACED));
    EXPECT_TRUE(FrameGetChild(EntryList(Group(list, SKILL_LIST_GROUP_UNPLACED)), FAR_CHAPTER));
    SetPref(SKILL_LIST_PREF_SORT, SKILL_LIST_SORT_ATTRIBUTE);
    for (uint32_t skill : {BOTH, FAR_CHAPTER, ENERGY5})
        EXPECT_EQ(Count(list, skill), 1u) << skill;
    EXPECT_FALSE(s_logged.empty());
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, BOTH, 0);
    EXPECT_EQ(Codes(Groups(list)), (std::vector<int32_t>{3}));
}

TEST_F(SkListTest, TheGroupingsGiveCodesKeysAndTitles) {
    struct Case {
        uint32_t method;
        uint32_t skill;
        uint32_t agent;
        uint32_t code;
        uint32_t key;
        std::u16string title;
    };
    auto coded = [](uint32_t id) { return std::u16string(TextMakeCoded(id)); };
    auto num = [](uint32_t id, uint32_t n) {
        return std::u16string(TextMakeCodedV(id, TEXT_PARAM_NUM1, n, TEXT_PARAM_END));
    };
    auto profession = [](uint32_t id, uint32_t p) {
        const std::u16string name = TextMakeCoded(1000 + p);
        return std::u16string(TextMakeCodedV(id, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END));
    };
    const std::u16string oneSecond = TextMakeCodedV(77, TEXT_PARAM_NUM1, 10, TEXT_PARAM_END);
    const Case cases[] = {
        {SKILL_LIST_SORT_ATTRIBUTE, ENERGY5, 0, 3, 0, num(600, 3)},
        {SKILL_LIST_SORT_ATTRIBUTE, ADRENALINE130, 0, 57, 1, coded(805)},
        {SKILL_LIST_SORT_ATTRIBUTE, NO_COST, 0, 51, 2, coded(886)},
        {SKILL_LIST_SORT_CHAPTER, ENERGY5, 0, 1, 1, coded(901)},
        {SKILL_LIST_SORT_CHAPTER, NO_COST, 0, 0, 0, coded(888)},
        {SKILL_LIST_SORT_COST, ENERGY5, 0, 0x20005, 0x20005, num(58916, 5)},
        {SKILL_LIST_SORT_COST, ADRENALINE125, 0, 0x10005, 0x10005, num(58915, 5)},
        {SKILL_LIST_SORT_COST, ADRENALINE130, 0, 0x10006, 0x10006, num(58915, 6)},
        {SKILL_LIST_SORT_COST, NO_COST, 0, 0, 0, coded(892)},
        {SKILL_LIST_SORT_ELITE, ELITE_FLAGGED, 0, 0, 0, coded(59869)},
        {SKILL_LIST_SORT_ELITE, ENERGY5, 0, 1, 1, coded(59870)},
        {SKILL_LIST_SORT_PROFESSION, NO_COST, OWN, 0, 0, profession(57818, 0)},
        {SKILL_LIST_SORT_PROFESSION, ENERGY5, OWN, PRIMARY, 1, profession(57820, PRIMARY)},
        {SKILL_LIST_SORT_PROFESSION, ADRENALINE125, OWN, SECONDARY, 2, profession(57822, SECONDARY)},
        {SKILL_LIST_SORT_PROFESSION, ADRENALINE130, OWN, 7, 3, profession(57819, 7)},
        {SKILL_LIST_SORT_PROFESSION, ENERGY5, 0, PRIMARY, 4, profession(57821, PRIMARY)},
        {SKILL_LIST_SORT_RECHARGE, NO_COST, 0, 0, 0, coded(58917)},
        {SKILL_LIST_SORT_RECHARGE, ENDLESS, 0, 0x7FFFFFFF, 0x7FFFFFFF, coded(58918)},
        {SKILL_LIST_SORT_RECHARGE, ENERGY5, 0, 8, 8, num(58919, 8)},
        // type 6: d is bit 23 of the flags; 16 counts as 10; 14 takes the
        // combo and weapon words; 22 the profession.
        {SKILL_LIST_SORT_TYPE, ENERGY5, 0, ((6 + (4u << 20)) << 8) + 11, 0, num(700, ENERGY5)},
        {SKILL_LIST_SORT_TYPE, ELITE_FLAGGED, 0, ((6 + (4u << 20) + 256) << 8) + 11, 0, num(700, ELITE_FLAGGED)},
        {SKILL_LIST_SORT_TYPE, ADRENALINE125, 0, ((10 + (4u << 20)) << 8) + 11, 0, num(700, ADRENALINE125)},
        {SKILL_LIST_SORT_TYPE, ADRENALINE130, 0, ((14 + (2u << 20) + 5 * 256) << 8) + 11, 0,
         num(700, ADRENALINE130)},
        {SKILL_LIST_SORT_TYPE, NO_COST, 0, ((22 + (4u << 20)) << 8) + 0, 0, num(700, NO_COST)},
        {SKILL_LIST_SORT_ACTIVATION, ENERGY5, 0, 1000, 1000,
         TextMakeCodedV(58921, TEXT_PARAM_CODED1, oneSecond.c_str(), TEXT_PARAM_END)},
        {SKILL_LIST_SORT_ACTIVATION, NO_COST, 0, 0, 0, coded(58920)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " skill " << c.skill);
        SkillListGroupInfo info = {};
        ASSERT_TRUE(SkillListGroupOf(c.method, c.skill, c.agent, &info));
        EXPECT_EQ(info.code, c.code);
        EXPECT_EQ(info.sortKey, c.key);
        EXPECT_EQ(std::u16string(info.title ? info.title : u""), c.title);
    }
    EXPECT_EQ(SkillListAttributeGroupCode(NONE_A, NONE_T), 51u);
    EXPECT_EQ(SkillListAttributeGroupCode(50, NONE_T), 50u);
    EXPECT_EQ(SkillListAttributeGroupCode(NONE_A, 47), 99u);
    EXPECT_TRUE(SkillListIsAttributeGroup(50));
    EXPECT_FALSE(SkillListIsAttributeGroup(51));
}

TEST_F(SkListTest, GroupsAreOrderedByKeyThenByTitle) {
    const FrameId list = List();
    SetPref(SKILL_LIST_PREF_SORT, SKILL_LIST_SORT_COST);
    for (uint32_t skill : {ENERGY5, NO_COST, ADRENALINE130, ADRENALINE125})
        Add(list, skill);
    EXPECT_EQ(Codes(Groups(list)), (std::vector<int32_t>{0, 0x10005, 0x10006, 0x20005}));
    // Equal keys: the decoded titles decide, and a title arriving re-sorts.
    SetPref(SKILL_LIST_PREF_SORT, SKILL_LIST_SORT_TYPE);
    auto title = [&](uint32_t code, const char16_t* text) {
        FrameTextTagMsg tag = {1, text};
        FrameMsgDispatch(FrameFromId(Group(list, code)), FRAME_MSG_TEXT_TAG, (uintptr_t)&tag, 0);
    };
    SkillListGroupInfo a, b;
    SkillListGroupOf(SKILL_LIST_SORT_TYPE, ENERGY5, 0, &a);
    SkillListGroupOf(SKILL_LIST_SORT_TYPE, NO_COST, 0, &b);
    title(a.code, u"Zeal");
    title(b.code, u"Anthem");
    std::vector<int32_t> codes = Codes(Groups(list));
    EXPECT_LT(std::find(codes.begin(), codes.end(), (int32_t)b.code) - codes.begin(),
              std::find(codes.begin(), codes.end(), (int32_t)a.code) - codes.begin());
    title(b.code, u"Zz");
    codes = Codes(Groups(list));
    EXPECT_GT(std::find(codes.begin(), codes.end(), (int32_t)b.code) - codes.begin(),
              std::find(codes.begin(), codes.end(), (int32_t)a.code) - codes.begin());
}

TEST_F(SkListTest, TheFirstEntrySelectsItselfAndShowsOnTheCard) {
    const FrameId list = List();
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, OWN, 0);
    Add(list, ADRENALINE125, 0x5);
    Add(list, ENERGY5);
    EXPECT_EQ(Selected(list).skillId, ADRENALINE125);
    EXPECT_EQ(Selected(list).flags, 0x5u);
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices.back().id, GM_CTL_SKILL_LIST_NOTIFY_SELECTION);
    EXPECT_EQ(s_notices.back().entry.skillId, ADRENALINE125);
    const FrameId card = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD);
    EXPECT_EQ(Text(FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_NAME)), std::u16string(TextMakeCoded(3000)));
    // Selecting another skill moves the selection there.
    s_notices.clear();
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, ENERGY5, 0);
    EXPECT_EQ(Selected(list).skillId, ENERGY5);
    EXPECT_EQ(s_notices.back().entry.skillId, ENERGY5);
    // The entries carry the agent's tooltip.
    const FrameId entry = FrameGetChild(EntryList(Group(list, 3)), ENERGY5);
    EXPECT_EQ(s_w.skillTips[entry], (std::pair<uint32_t, uint32_t>{ENERGY5, OWN}));
    // Clearing: the card shows nothing and the parent hears a zero entry.
    s_notices.clear();
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, 0, 0);
    EXPECT_EQ(IsEmpty(list), 1u);
    EXPECT_EQ(Selected(list).skillId, 0u);
    ASSERT_FALSE(s_notices.empty());
    EXPECT_EQ(s_notices.back().entry.skillId, 0u);
}

TEST_F(SkListTest, ASortChoiceGoesToThePreferencesAndEveryListRegroups) {
    const FrameId a = List(0, 1), b = List(GM_CTL_SKILL_LIST_STYLE_NO_CARD, 3);
    for (FrameId list : {a, b})
        for (uint32_t skill : {ENERGY5, ADRENALINE130, NO_COST})
            Add(list, skill);
    FrameSendMsg(a, GM_CTL_SKILL_LIST_MSG_SELECT, ADRENALINE130, 0);
    EXPECT_EQ(Codes(Groups(a)), (std::vector<int32_t>{3, 57, 51}));
    EXPECT_FALSE(FrameGetChild(b, GM_CTL_SKILL_LIST_CHILD_CARD));
    // The menu's choice, as the drop menu reports it.
    const FrameId menu = FrameGetChild(a, GM_CTL_SKILL_LIST_CHILD_MENU_SORT);
    EXPECT_EQ(SkillListMenuGetChoice(menu), SKILL_LIST_SORT_ATTRIBUTE);
    FrameNotify(FrameGetChild(menu, SKILL_LIST_MENU_CHILD_DROP), 7, SKILL_LIST_SORT_RECHARGE, 0);
    EXPECT_EQ(s_w.prefs[SKILL_LIST_PREF_SORT], SKILL_LIST_SORT_RECHARGE);
    EXPECT_EQ(SkillListMenuGetChoice(menu), SKILL_LIST_SORT_RECHARGE);
    EXPECT_EQ(SkillListMenuGetChoice(FrameGetChild(b, GM_CTL_SKILL_LIST_CHILD_MENU_SORT)), SKILL_LIST_SORT_RECHARGE);
    for (FrameId list : {a, b}) {
        EXPECT_EQ(Codes(Groups(list)), (std::vector<int32_t>{0, 8}));
        EXPECT_EQ(Count(list, ADRENALINE130), 1u);
    }
    EXPECT_EQ(Selected(a).skillId, ADRENALINE130) << "the selection survives the regrouping";
    EXPECT_EQ(s_w.tips[menu], std::u16string(TextMakeCoded(57824)));
    // The view choice likewise, told to every entry.
    const FrameId view = FrameGetChild(a, GM_CTL_SKILL_LIST_CHILD_MENU_VIEW);
    FrameNotify(FrameGetChild(view, SKILL_LIST_MENU_CHILD_DROP), 7, SKILL_LIST_VIEW_SMALL, 0);
    EXPECT_EQ(s_w.prefs[SKILL_LIST_PREF_VIEW], SKILL_LIST_VIEW_SMALL);
    const FrameId entry = FrameGetChild(EntryList(Group(b, 8)), ENERGY5);
    EXPECT_FALSE(FrameGetChild(entry, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME)) << "icons only";
    EXPECT_TRUE(FrameGetChild(entry, GM_CTL_SKILL_LIST_ENTRY_CHILD_IMAGE));
}

TEST_F(SkListTest, TheSealedMenuIsOnlyOnSealedMapsAndBroadcastsItsChoice) {
    EXPECT_FALSE(FrameGetChild(List(0, 1), GM_CTL_SKILL_LIST_CHILD_MENU_SEALED));
    s_w.prefs[1000] = 1;
    s_w.prefs[SKILL_LIST_PREF_SEALED_SEED] = 0x5EED;
    s_w.prefs[SKILL_LIST_PREF_SEALED_COUNT] = 20;
    const FrameId menu = FrameGetChild(List(0, 3), GM_CTL_SKILL_LIST_CHILD_MENU_SEALED);
    ASSERT_TRUE(menu);
    EXPECT_EQ(SkillListMenuGetChoice(menu), 0u);
    FrameNotify(FrameGetChild(menu, SKILL_LIST_MENU_CHILD_DROP), 7, 1, 0);
    ASSERT_EQ(s_w.sealed.size(), 1u);
    EXPECT_EQ(s_w.sealed[0], (std::vector<uint32_t>{0x5EED, 20, 0, 1, 0, 0, 1, 1}));
}

TEST_F(SkListTest, TheMenusKnowTheirChoicesAndDisabledTips) {
    uint32_t count = 0;
    const SkillListMenuChoice* sort = SkillListMenuChoices(SKILL_LIST_MENU_SORT, &count);
    ASSERT_EQ(count, 8u);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i)
        values.push_back(sort[i].value);
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 4, 6, 2, 7, 5, 3, 1}));
    EXPECT_FALSE(SkillListMenuChoices(6, &count));
    EXPECT_EQ(SkillListMenuTip(SKILL_LIST_MENU_RARITY, sort[0], false), 58762u);
    EXPECT_EQ(SkillListMenuTip(SKILL_LIST_MENU_VIEW, sort[0], false), 3u);
    EXPECT_EQ(SkillListMenuTip(SKILL_LIST_MENU_VIEW, sort[0], true), 57811u);
    // A disabled menu shows the mode's tip.
    const FrameId menu = FrameGetChild(List(), GM_CTL_SKILL_LIST_CHILD_MENU_VIEW);
    FrameEnable(menu, 0);
    EXPECT_EQ(s_w.tips[menu], std::u16string(TextMakeCoded(3)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(menu, SKILL_LIST_MENU_CHILD_DROP)));
}

TEST_F(SkListTest, TheMenuIconsPickTheirImages) {
    struct Case {
        uint32_t part, icon;
        bool enabled;
        bool drawn;
        uint32_t image;
    };
    const Case cases[] = {
        {UI_TOGGLE_PART_ON, 0, true, true, 2},        {UI_TOGGLE_PART_OFF, 0, true, true, 1},
        {UI_TOGGLE_PART_OFF, 0, false, true, 0},      {UI_TOGGLE_PART_HOVER, 9, true, true, 0},
        {UI_TOGGLE_PART_VALUE_ON, 0, true, true, 17}, {UI_TOGGLE_PART_VALUE_OFF, 0, true, true, 16},
        {UI_TOGGLE_PART_VALUE_OFF, 5, true, true, 18}, {UI_TOGGLE_PART_VALUE_OFF, 16, true, true, 32},
        {UI_TOGGLE_PART_VALUE_OFF, 17, true, false, 0}, {UI_TOGGLE_PART_VALUE_OFF, 2, false, true, 11},
        {UI_TOGGLE_PART_VALUE_OFF, 4, false, true, 6}, {UI_TOGGLE_PART_VALUE_OFF, 5, false, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t image = 99;
        EXPECT_EQ(SkillListMenuIconImage(c.part, c.icon, c.enabled, &image), c.drawn) << c.part << " " << c.icon;
        if (c.drawn) {
            EXPECT_EQ(image, c.image) << c.part << " " << c.icon;
        }
    }
    // The button is the menus' icon, 23 units square.
    const FrameId menu = FrameGetChild(List(), GM_CTL_SKILL_LIST_CHILD_MENU_SORT);
    FrameId button = 0;
    FrameSendMsg(FrameGetChild(menu, SKILL_LIST_MENU_CHILD_DROP), UI_DROP_MENU_MSG_GET_BUTTON, 0, (uintptr_t)&button);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrameHasClass(button, SkillListMenuIconProc));
    Coord2f size = {0, 0};
    const Coord2f max = {100, 100};
    FrameMeasure(&size, button, &max);
    EXPECT_EQ(size.x, 23);
}

TEST_F(SkListTest, ADetailsRowShowsItsStatisticsOrItsMark) {
    const FrameId list = List();
    struct Case {
        uint32_t skill;
        uint32_t flags;
        std::vector<int32_t> children;
        bool markedName;
    };
    const Case cases[] = {
        {ENERGY5, 0, {0, 1, 2, 3, 4, 6}, false},
        {NO_ACTIVATION, 0, {0, 1, 2, 4, 6}, false},
        {NO_COST, 0x1 | 0x2, {0, 1, 6, 7}, false},
        {ADRENALINE125, 0x2, {0, 1, 2, 3, 4, 6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, 0, 0);
        Add(list, c.skill, c.flags);
        const FrameId group = FrameGetRelative(Groups(list), FRAME_RELATION_CHILD_FIRST, 0);
        const FrameId entry = FrameGetChild(EntryList(group), (int32_t)c.skill);
        ASSERT_TRUE(entry);
        std::vector<int32_t> children = Codes(entry);
        std::sort(children.begin(), children.end());
        EXPECT_EQ(children, c.children);
        FrameTextTagMsg tag = {0, u"Name"};
        FrameMsgDispatch(FrameFromId(entry), FRAME_MSG_TEXT_TAG, (uintptr_t)&tag, 0);
        const FrameId name = FrameGetChild(entry, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME);
        if (c.markedName) {
            const std::u16string mark = TextMakeCoded(903);
            EXPECT_EQ(Text(name), std::u16string(TextMakeCodedV(31485, TEXT_PARAM_STR1, u"Name", TEXT_PARAM_CODED1 + 1,
                                                                mark.c_str(), TEXT_PARAM_END)));
        } else {
            TArray<char16_t> plain;
            FrameSendMsg(name, CTLTEXT_MSG_GET_DECODED, 0, (uintptr_t)&plain);
            EXPECT_EQ(std::u16string(plain.Ptr() ? plain.Ptr() : u""), u"Name");
        }
        if (c.flags & 1) {
            EXPECT_EQ(Text(FrameGetChild(entry, GM_CTL_SKILL_LIST_ENTRY_CHILD_MARK)),
                      std::u16string(TextMakeCoded(903)));
        }
    }
}

TEST_F(SkListTest, ADetailsRowKeepsTheGapOfAMissingStatistic) {
    const FrameId list = List(GM_CTL_SKILL_LIST_STYLE_NO_CARD);
    auto rowX = [&](uint32_t skill) {
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, 0, 0);
        Add(list, skill);
        const FrameId group = FrameGetRelative(Groups(list), FRAME_RELATION_CHILD_FIRST, 0);
        const FrameId entry = FrameGetChild(EntryList(group), (int32_t)skill);
        const Coord2f at = {0, 0}, size = {400, 26};
        FrameSetPosition(entry, &at, &size);
        FrameLayoutMsg layout = {400, 26, 0, 0, 400, 26};
        FrameMsgDispatch(FrameFromId(entry), FRAME_MSG_LAYOUT, (uintptr_t)&layout, 0);
        FrameLayoutRun();
        std::map<int32_t, float> x;
        for (int32_t code : {2, 3, 4}) {
            if (const FrameId stat = FrameGetChild(entry, code)) {
                Coord2f pos, sz;
                FrameGetLayout(stat, &pos, &sz, nullptr, nullptr);
                x[code] = pos.x;
            }
        }
        return x;
    };
    const std::map<int32_t, float> full = rowX(ENERGY5);
    ASSERT_EQ(full.size(), 3u);
    EXPECT_GT(full.at(4), full.at(3));
    EXPECT_GT(full.at(3), full.at(2));
    EXPECT_GE(full.at(4) - full.at(3), GM_CTL_SKILL_LIST_ENTRY_STAT_WIDTH);
    const std::map<int32_t, float> gap = rowX(NO_ACTIVATION);
    ASSERT_EQ(gap.size(), 2u);
    EXPECT_EQ(gap.at(4), full.at(4));
    EXPECT_EQ(gap.at(2), full.at(2)) << "the cost stays where it was";
}

// The card takes 145 units under the groups unless fewer than 60 would be
// left for them; then the groups take all.
TEST_F(SkListTest, TheCardGivesWayToTheGroupsWhenShort) {
    const FrameId list = List();
    auto place = [&](float height) {
        const Coord2f at = {0, 0}, size = {300, height};
        FrameSetPosition(list, &at, &size);
        FrameLayoutMsg layout = {300, height, 0, 0, 300, height};
        FrameMsgDispatch(FrameFromId(list), FRAME_MSG_LAYOUT, (uintptr_t)&layout, 0);
        FrameLayoutRun();
        Coord2f pos, groups, card;
        FrameGetLayout(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_GROUPS), &pos, &groups, nullptr, nullptr);
        FrameGetLayout(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD), &pos, &card, nullptr, nullptr);
        return std::pair<float, bool>{groups.y,
                                      FrameIsShown(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD)) != 0};
    };
    const auto tall = place(500);
    EXPECT_TRUE(tall.second);
    const float row = 500 - 2 - 145 - 3 - tall.first;  // the menus' row
    EXPECT_GE(row, 0);
    const auto justEnough = place(row + 2 + 145 + 3 + 60);
    EXPECT_TRUE(justEnough.second);
    EXPECT_EQ(justEnough.first, 60);
    const auto shortList = place(row + 2 + 145 + 3 + 59);
    EXPECT_FALSE(shortList.second);
    EXPECT_EQ(shortList.first, 145 + 3 + 59);
}

TEST_F(SkListTest, TooltipsOpenTowardsTheWiderSide) {
    struct Case {
        uint32_t view;
        float x;
        uint32_t anchor, align;
    } const cases[] = {
        {SKILL_LIST_VIEW_DETAILS, 700, 3, 12},
        {SKILL_LIST_VIEW_DETAILS, 300, 5, 10},
        {SKILL_LIST_VIEW_LARGE, 700, 12, 3},
        {SKILL_LIST_VIEW_SMALL, 300, 12, 3},
    };
    for (const Case& c : cases) {
        uint32_t anchor = 0, align = 0;
        SkillListEntryTipPlacement(c.view, c.x, 1024, &anchor, &align);
        EXPECT_EQ(anchor, c.anchor) << c.view << " " << c.x;
        EXPECT_EQ(align, c.align) << c.view << " " << c.x;
    }
}

TEST_F(SkListTest, AGroupArrangesIconsInAGrid) {
    SkillListGroupCreate create = {0, nullptr, nullptr};
    const FrameId group = FrameCreate(m_parent, 0, 5, GmCtlSkListGroupProc, &create, nullptr);
    EXPECT_FALSE(FrameGetChild(group, GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER)) << "no title, no header";
    EXPECT_EQ(Shown(group), 0u);
    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_STATE, 1, 0);
    EXPECT_EQ(Shown(group), 1u);
    FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_SET_VIEW, SKILL_LIST_VIEW_SMALL, 0);
    for (uint32_t i = 0; i < 7; ++i) {
        SkillListEntry e = {100 + i, 0};
        s_w.skills[100 + i] = s_w.skills[ENERGY5];
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_ADD, (uintptr_t)&e, 0);
    }
    const FrameId entries = EntryList(group);
    Coord2f size = {0, 0};
    const Coord2f max = {200, 0};
    FrameMeasure(&size, entries, &max);
    EXPECT_EQ(size.x, 176);
    EXPECT_EQ(size.y, 88);
    const Coord2f at = {0, 0}, box = {200, 88};
    FrameSetPosition(entries, &at, &box);
    FrameLayoutRun();
    FrameLayoutMsg layout = {200, 88, 0, 0, 200, 88};
    FrameMsgDispatch(FrameFromId(entries), FRAME_MSG_LAYOUT, (uintptr_t)&layout, 0);
    FrameLayoutRun();
    std::vector<float> xs, ys;
    for (FrameId f = FrameGetRelative(entries, FRAME_RELATION_CHILD_FIRST, 0); f;
         f = FrameGetRelative(entries, FRAME_RELATION_CHILD_NEXT, f)) {
        Coord2f pos, sz;
        FrameGetLayout(f, &pos, &sz, nullptr, nullptr);
        xs.push_back(pos.x);
        ys.push_back(pos.y);
        EXPECT_EQ(sz.x, 44);
    }
    EXPECT_EQ(xs, (std::vector<float>{12, 56, 100, 144, 12, 56, 100}));
    EXPECT_EQ(ys[0], ys[3]);
    EXPECT_EQ(ys[4], ys[6]);
    EXPECT_EQ(std::abs(ys[0] - ys[4]), 44);
}

TEST_F(SkListTest, AnEntryIsDraggedOnlyWhenTheParentAllows) {
    const FrameId list = List();
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, OWN, 0);
    Add(list, ENERGY5);
    Add(list, ADRENALINE125);
    const FrameId entry = FrameGetChild(EntryList(Group(list, 3)), ADRENALINE125);
    FrameMouseMsg press = {0, 0, 10, 10, 1, 1, 0};
    s_notices.clear();
    FrameMsgDispatch(FrameFromId(entry), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_FALSE(FrameGetDragSource());
    EXPECT_EQ(Selected(list).skillId, ADRENALINE125) << "a press selects";
    bool askedSize = false;
    for (const Notice& n : s_notices)
        askedSize |= n.id == GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE;
    EXPECT_FALSE(askedSize);
    s_mayDrag = 1;
    FrameMsgDispatch(FrameFromId(entry), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_EQ(FrameGetDragSource(), entry);
    FrameDragCancel();
}

// The group states.

TEST_F(SkListTest, ADeckListOpensAnAttributeGroupOncePointsAreSpent) {
    const FrameId list = List();
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, GM_CTL_SKILL_LIST_PREF_DECK, 0);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, OWN, 0);
    Add(list, ENERGY5);
    Add(list, ADRENALINE130);
    Add(list, NO_COST);
    EXPECT_EQ(Shown(Group(list, 3)), 0u) << "no points in attribute 3";
    EXPECT_EQ(Shown(Group(list, 57)), 1u) << "title groups open";
    EXPECT_EQ(Shown(Group(list, 51)), 1u);
    s_w.attributes[{OWN, 3}] = 2;
    SkillListContextUpdateAttribute(OWN, 3);
    EXPECT_EQ(Shown(Group(list, 3)), 1u);
    s_w.attributes[{OWN, 3}] = 0;
    SkillListContextUpdateAttribute(OWN, 3);
    EXPECT_EQ(Shown(Group(list, 3)), 0u);
    EXPECT_EQ(SkillListContextRecordCount(0), 1u);
    // Another owner kind keeps it open.
    EXPECT_EQ(SkillListContextGetGroupState(OWN, 0, SKILL_LIST_SORT_ATTRIBUTE, 3), 1u);
}

TEST_F(SkListTest, AHeaderClickTogglesTheStateForEveryListOfTheSameKind) {
    const FrameId a = List(0, 1), b = List(0, 3), other = List(0, 4);
    for (FrameId list : {a, b, other}) {
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, 2, 0);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, HERO, 0);
        Add(list, ENERGY5);
    }
    FrameSendMsg(other, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, 0, 0);
    const FrameId header = FrameGetChild(Group(a, 3), GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER);
    uintptr_t wasOpen = 9;
    FrameSendMsg(FrameGetChild(header, UI_GROUP_HEADER_CHILD_MARK), CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&wasOpen);
    EXPECT_EQ(wasOpen, 1u);
    FrameMouseMsg press = {0, 0, 10, 10, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(header), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_EQ(Shown(Group(a, 3)), 0u);
    EXPECT_EQ(Shown(Group(b, 3)), 0u);
    EXPECT_EQ(Shown(Group(other, 3)), 1u);
    uintptr_t open = 9;
    FrameSendMsg(FrameGetChild(header, UI_GROUP_HEADER_CHILD_MARK), CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&open);
    EXPECT_EQ(open, 0u) << "the mark shows the group closed";
    EXPECT_EQ(SkillListContextRecordCount(1), 1u) << "the hero is user 1";
    FrameMsgDispatch(FrameFromId(header), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_EQ(Shown(Group(a, 3)), 1u);
    EXPECT_EQ(Shown(Group(b, 3)), 1u);
    // A map change forgets the toggles.
    FrameMsgDispatch(FrameFromId(header), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    SkillListContextClearAll();
    EXPECT_EQ(SkillListContextGetGroupState(HERO, 2, SKILL_LIST_SORT_ATTRIBUTE, 3), 1u);
    EXPECT_EQ(SkillListContextRecordCount(1), 0u);
}

TEST_F(SkListTest, ListsOfNoKindOrNoAgentKeepGroupsOpen) {
    const FrameId none = List(0, 1), noAgent = List(0, 3);
    FrameSendMsg(none, GM_CTL_SKILL_LIST_MSG_SET_AGENT, OWN, 0);
    FrameSendMsg(noAgent, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, GM_CTL_SKILL_LIST_PREF_DECK, 0);
    for (FrameId list : {none, noAgent})
        Add(list, ENERGY5);
    EXPECT_EQ(Shown(Group(none, 3)), 1u);
    EXPECT_EQ(Shown(Group(noAgent, 3)), 1u);
    const FrameId header = FrameGetChild(Group(none, 3), GM_CTL_SKILL_LIST_GROUP_CHILD_HEADER);
    FrameMouseMsg press = {0, 0, 10, 10, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(header), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_EQ(Shown(Group(none, 3)), 1u);
    EXPECT_EQ(SkillListContextGetGroupState(0, GM_CTL_SKILL_LIST_PREF_DECK, 0, 3), 1u);
    EXPECT_EQ(SkillListContextGetGroupState(OWN, GM_CTL_SKILL_LIST_PREF_TYPES, 0, 3), 1u);
}

// An agent that is no user can keep no state and take no toggle: its
// groups stay open, or a deck builder's attribute groups would stay shut.
TEST_F(SkListTest, AgentsOutsideTheTableKeepGroupsOpen) {
    LogCapture log;
    // A hero index past the table comes from the server: logged, no record.
    SkillListContextToggleGroupState(FAR_HERO, 2, 0, 3);
    SkillListContextToggleGroupState(STRANGER, 2, 0, 3);
    EXPECT_EQ(s_logged.size(), 3u);
    for (uint32_t agent : {FAR_HERO, STRANGER}) {
        EXPECT_EQ(SkillListContextGetGroupState(agent, GM_CTL_SKILL_LIST_PREF_DECK, 0, 3), 1u) << agent;
        EXPECT_EQ(SkillListContextGetGroupState(agent, 2, 0, 3), 1u) << agent;
    }
    const FrameId list = List();
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, GM_CTL_SKILL_LIST_PREF_DECK, 0);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, STRANGER, 0);
    Add(list, ENERGY5);
    EXPECT_EQ(Shown(Group(list, 3)), 1u) << "the attribute group can be seen";
    for (uint32_t user = 0; user < SkillListContext::SKILL_LIST_USERS; ++user)
        EXPECT_EQ(SkillListContextRecordCount(user), 0u);
    SkillListContextUpdateAttribute(FAR_HERO, 3);
    SkillListContextUpdateAttribute(OWN, 60);  // past the attributes
    EXPECT_EQ(SkillListContextRecordCount(0), 0u);
}

TEST_F(SkListTest, ThePartyAndJoiningHeroesAreEvaluated) {
    s_w.attributes[{OWN, 4}] = 1;
    s_w.attributes[{HERO, 7}] = 3;
    SkillListContextCreateForParty();
    EXPECT_EQ(SkillListContextGetGroupState(OWN, GM_CTL_SKILL_LIST_PREF_DECK, 0, 4), 1u);
    EXPECT_EQ(SkillListContextGetGroupState(OWN, GM_CTL_SKILL_LIST_PREF_DECK, 0, 7), 0u);
    EXPECT_EQ(SkillListContextGetGroupState(HERO, GM_CTL_SKILL_LIST_PREF_DECK, 0, 7), 1u);
    SkillListContextClearAll();
    SkillListContextOnHeroJoined(HERO, 8);  // another player's hero
    EXPECT_EQ(SkillListContextGetGroupState(HERO, GM_CTL_SKILL_LIST_PREF_DECK, 0, 7), 0u);
    SkillListContextOnHeroJoined(HERO, 7);
    EXPECT_EQ(SkillListContextGetGroupState(HERO, GM_CTL_SKILL_LIST_PREF_DECK, 0, 7), 1u);
}

// The game view hands the character client's and the party's broadcasts
// over as they come.
TEST_F(SkListTest, TheGameViewsBroadcastsReachTheStates) {
    const FrameId view = FrameCreate(0, 0, 6, FrameDefProc, nullptr, nullptr);
    s_w.attributes[{OWN, 9}] = 1;
    SkillListContextAttachView(view);
    EXPECT_EQ(SkillListContextGetGroupState(OWN, GM_CTL_SKILL_LIST_PREF_DECK, 0, 9), 1u) << "the party at once";
    s_w.attributes[{OWN, 9}] = 0;
    const uint32_t removed[2] = {OWN, 9};
    EXPECT_TRUE(SkillListContextOnUiMessage(SKILL_LIST_CONTEXT_UI_ATTRIBUTE_REMOVED, (uintptr_t)removed));
    EXPECT_EQ(SkillListContextGetGroupState(OWN, GM_CTL_SKILL_LIST_PREF_DECK, 0, 9), 0u);
    s_w.attributes[{HERO, 12}] = 4;
    const uint32_t entry[5] = {12, 4, 4, 0, 0};
    struct {
        uint32_t agent;
        const uint32_t* entry;
    } changed = {HERO, entry};
    EXPECT_TRUE(SkillListContextOnUiMessage(SKILL_LIST_CONTEXT_UI_ATTRIBUTE_CHANGED, (uintptr_t)&changed));
    EXPECT_EQ(SkillListContextGetGroupState(HERO, GM_CTL_SKILL_LIST_PREF_DECK, 0, 12), 1u);
    SkillListContextClearAll();
    const uint32_t hero[6] = {HERO, 7, 0, 0, 0, 0};
    struct {
        uint32_t party;
        const uint32_t* hero;
    } joined = {3, hero};
    EXPECT_TRUE(SkillListContextOnUiMessage(SKILL_LIST_CONTEXT_UI_HERO_JOINED, (uintptr_t)&joined));
    EXPECT_EQ(SkillListContextGetGroupState(HERO, GM_CTL_SKILL_LIST_PREF_DECK, 0, 12), 1u);
    EXPECT_FALSE(SkillListContextOnUiMessage(GM_CTL_SKILL_LIST_UI_GROUP_STATE, 0));
}

TEST_F(SkListTest, TheListsOwnMistakesAreFatal) {
    EXPECT_DEATH(SkillListContextToggleGroupState(OWN, 5, 0, 3), "prefType");
    EXPECT_DEATH(SkillListContextGetGroupState(OWN, 1, 8, 3), "sortMethod");
    SkillListGroupInfo info;
    EXPECT_DEATH(SkillListGroupOf(8, ENERGY5, 0, &info), "sortMethod");
    uint32_t mode = 6;
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, SkillListMenuProc, &mode, nullptr), "menuMode");
}

}  // namespace
}  // namespace gmctlsklist_test
