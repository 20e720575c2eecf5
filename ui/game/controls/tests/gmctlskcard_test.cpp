/*
 * Drives the skill card, GmCtlSkCardProc, by messages and checks what arrives in its child frames.
 * The skill data come from fake services that answer out of s_w, which also keeps the tips set and
 * counts the descriptions made. IconRecorder sits on the card's icon and ParentProc is the card's
 * parent, so both directions of the card's traffic can be observed. What a child shows is
 * recognised by building the expected coded text again and comparing the strings. The recorders
 * and s_w are globals, which SetUp resets before each test.
 */
#include "ui/game/controls/gmctlskcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/game/controls/gmctlskill.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/controls/gmctlskstat.h"

namespace gmctlskcard_test {
namespace {

// ATTRIBUTE and TITLE are written into each row of the fake table, so a change message that names
// one of them concerns whichever skill the card shows.
constexpr uint32_t AGENT = 40, ATTRIBUTE = 6, TITLE = 9;
// Skills of the fake table, each with the costs its name says.
enum : uint32_t {
    // The ids from here to UPKEEP_AND_SACRIFICE have no gaps: DescriptionSerial runs through them
    // as a range. UNKNOWN lies outside it and gets no row.
    PLAIN = 10,
    ENERGY_AND_ADRENALINE,
    ADRENALINE,
    NO_TIMES,
    ENDLESS_RECHARGE,
    UPKEEP,
    SACRIFICE,
    STAT9,
    STAT9_UNFLAGGED,
    UPKEEP_AND_SACRIFICE,
    UNKNOWN = 99,
};

// What the fake services answer from and record into. A test changes it before sending the message
// that should notice.
struct World {
    std::map<uint32_t, GmCtlSkillStats> stats;
    // A skill without an entry counts as available.
    std::map<uint32_t, bool> available;
    uint32_t descriptions = 0;  // counts the descriptions made
    std::map<FrameId, std::u16string> tips;
};
World s_w;

GmCtlSkillServices MakeServices() {
    GmCtlSkillServices s = {};
    s.stats = [](uint32_t skill, GmCtlSkillStats* out) {
        // A skill without a row returns false and leaves the output untouched; this is how a test
        // asks for an unknown skill.
        auto it = s_w.stats.find(skill);
        if (it == s_w.stats.end())
            return false;
        *out = it->second;
        return true;
    };
    // The same text for any number of seconds: the tests tell statistics apart by type, not by
    // value.
    s.formatSeconds = [](float) { return TextMakeCoded(77); };
    // Text 500 + skill with the agent and a serial, so a rewrite shows.
    s.description = [](uint32_t skill, uint32_t agent) {
        // The serial is raised before use, so the first description carries 1 and
        // DescriptionSerial can keep 0 for no match. No two calls give the same string, even for
        // the same skill and agent.
        return TextMakeCodedV(500 + skill, TEXT_PARAM_NUM1, agent, TEXT_PARAM_NUM1 + 1, ++s_w.descriptions,
                              TEXT_PARAM_END);
    };
    s.isAvailable = [](uint32_t skill) { return !s_w.available.count(skill) || s_w.available[skill]; };
    s.setTextTip = [](FrameId frame, const char16_t* text) { s_w.tips[frame] = text; };
    return s;
}
// Lives for the whole program, because the controls are given its address and not a copy made
// here.
const GmCtlSkillServices s_services = MakeServices();

// The messages the card's icon gets: {message, first}.
std::vector<std::pair<uint32_t, uintptr_t>> s_iconMsgs;
// Pushed onto the card's icon to note the messages from 70 to 87 in the order they arrive;
// everything is passed on whether noted or not.
int32_t IconRecorder(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId >= 70 && hdr->msgId <= 87)
        s_iconMsgs.push_back({hdr->msgId, first});
    return FrameDefProc(hdr, first, second);
}

// The card's parent: answers the drag questions.
uint32_t s_mayDrag = 0;
// An x of 0 means that the parent leaves the question about the size unanswered.
Coord2f s_dragSize = {0, 0};
uint32_t s_sizeAsked = 0;
int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        // The question comes as a record whose notifyParam is the address for the answer.
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId == GM_CTL_SKILL_CARD_NOTIFY_MAY_DRAG)
            *reinterpret_cast<uint32_t*>(rec->notifyParam) = s_mayDrag;
        if (rec->notifyId == GM_CTL_SKILL_CARD_NOTIFY_DRAG_SIZE) {
            // Counted before the answer is decided, so that a question left unanswered shows too.
            ++s_sizeAsked;
            if (s_dragSize.x)
                *reinterpret_cast<Coord2f*>(rec->notifyParam) = s_dragSize;
        }
    }
    return FrameDefProc(hdr, first, second);
}

// Creates a parent and, on request, a card under it, and reads the texts and statistics back from
// the card's children.
class SkCardTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // These globals survive from test to test, so each run starts from empty ones.
        s_w = World{};
        s_iconMsgs.clear();
        s_mayDrag = 0;
        s_dragSize = {0, 0};
        s_sizeAsked = 0;
        // Builds a row from the costs that differ; the attribute, the title and the name's text,
        // 3000, are the same for all skills.
        auto stats = [](int32_t energy, uint32_t adrenaline, float activation, uint32_t recharge, uint32_t upkeep,
                        uint32_t sacrifice, uint32_t stat9, uint32_t flags) {
            return GmCtlSkillStats{energy, adrenaline, activation, recharge, upkeep, sacrifice, stat9, flags,
                                   ATTRIBUTE, TITLE, 3000};
        };
        s_w.stats[PLAIN] = stats(5, 0, 1, 8, 0, 0, 0, 0);
        s_w.stats[ENERGY_AND_ADRENALINE] = stats(5, 50, 1, 8, 0, 0, 0, 0);
        s_w.stats[ADRENALINE] = stats(0, 50, 1, 8, 0, 0, 0, 0);
        s_w.stats[NO_TIMES] = stats(0, 0, 0, 0, 0, 0, 0, 0);
        s_w.stats[ENDLESS_RECHARGE] = stats(0, 0, 0, GM_CTL_SKILL_RECHARGE_NONE, 0, 0, 0, 0);
        // Carries statistic 9 with its flag as well, as SACRIFICE does below: both show that the
        // other cost takes the place the two would share.
        s_w.stats[UPKEEP] = stats(0, 0, 0, 0, GM_CTL_SKILL_UPKEEP_ENERGY, 0, 3, 1);
        // The upkeep word is not zero here, yet this row must show its sacrifice and not trip the
        // check that UPKEEP_AND_SACRIFICE does.
        s_w.stats[SACRIFICE] = stats(0, 0, 0, 0, 0x10000, 10, 3, 1);
        s_w.stats[STAT9] = stats(0, 0, 0, 0, 0, 0, 3, 1);
        // Differs from STAT9 only in the flag, without which the value 3 is not shown.
        s_w.stats[STAT9_UNFLAGGED] = stats(0, 0, 0, 0, 0, 0, 3, 0);
        s_w.stats[UPKEEP_AND_SACRIFICE] = stats(0, 0, 0, 0, GM_CTL_SKILL_UPKEEP_ENERGY, 10, 0, 0);
        GmCtlSkillSetServices(&s_services);
        m_parent = FrameCreate(0, 0, 2, ParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        // The frames go first, while the services, the text buffers and the property context are
        // still in place.
        FrameScriptTest::TearDown();
        GmCtlSkillSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Card() {
        const FrameId card = FrameCreate(m_parent, 0, 1, GmCtlSkCardProc, nullptr, nullptr);
        // The recorder is pushed once the card exists, so messages the icon got during the card's
        // creation are not in s_iconMsgs.
        FramePushClass(FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_ICON), IconRecorder, 0);
        return card;
    }
    static std::u16string Text(FrameId card, int32_t code) {
        TArray<char16_t> out;
        CtlTextGetCodedText(FrameGetChild(card, code), &out);
        // The array's pointer may be null for an empty text, and a string cannot be built from
        // null.
        return out.Ptr() ? out.Ptr() : u"";
    }
    static std::u16string Description(FrameId card) {
        TArray<char16_t> out;
        // The description sits inside a scrolling view: the text belongs to the view's page, not
        // to the child itself.
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION)), &out);
        return out.Ptr() ? out.Ptr() : u"";
    }
    // Finds which of the descriptions made so far is on show by composing each possible one, for
    // every serial, agent and skill, and comparing. Gives 0 when none matches.
    static uint32_t DescriptionSerial(FrameId card) {
        const std::u16string d = Description(card);
        for (uint32_t n = 1; n <= s_w.descriptions; ++n)
            for (uint32_t agent : {0u, AGENT, AGENT + 1})
                for (uint32_t skill = PLAIN; skill <= UPKEEP_AND_SACRIFICE; ++skill)
                    if (d == TextMakeCodedV(500 + skill, TEXT_PARAM_NUM1, agent, TEXT_PARAM_NUM1 + 1, n,
                                            TEXT_PARAM_END))
                        return n;
        return 0;
    }
    // The statistic types of children 1 to 4, 0xFF for none.
    static std::vector<uint32_t> StatTypes(FrameId card, uint32_t skill) {
        // A statistic does not tell its type, so for each type the tip it would have is composed
        // for the given skill and compared with the tip recorded for the child.
        std::vector<uint32_t> types;
        // The codes run upwards from STAT2 to STAT1, so the first entry of the result belongs to
        // STAT2 and the fourth to STAT1.
        for (int32_t code = GM_CTL_SKILL_CARD_CHILD_STAT2; code <= GM_CTL_SKILL_CARD_CHILD_STAT1; ++code) {
            const FrameId stat = FrameGetChild(card, code);
            uint32_t found = 0xFF;
            // A child that is not there stays at 0xFF. Tips are not removed within a test, so a
            // removed statistic is recognised by its missing frame and not by a missing tip.
            for (uint32_t type = 0; stat && type < GM_CTL_SKILL_STAT_TYPES; ++type) {
                const std::u16string value = GmCtlSkStatValueText(skill, type);
                if (s_w.tips[stat] ==
                    TextMakeCodedV(GmCtlSkStatTipText(type), TEXT_PARAM_CODED1, value.c_str(), TEXT_PARAM_END))
                    found = type;
            }
            types.push_back(found);
        }
        return types;
    }
};

TEST_F(SkCardTest, ACardWithoutASkillShowsTheEmptyTextAndNoStatistics) {
    const FrameId card = Card();
    const std::u16string none = TextMakeCoded(GM_CTL_SKILL_CARD_TEXT_NONE);
    EXPECT_EQ(Text(card, GM_CTL_SKILL_CARD_CHILD_NAME), none);
    EXPECT_EQ(Description(card), none);
    EXPECT_EQ(StatTypes(card, PLAIN), (std::vector<uint32_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_TAG)));
    // Shown and taken away again.
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, PLAIN, 0);
    // Going back to skill 0 must undo all that PLAIN put on the card: its name, its description
    // and its three statistics.
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, 0, 0);
    EXPECT_EQ(Text(card, GM_CTL_SKILL_CARD_CHILD_NAME), none);
    EXPECT_EQ(Description(card), none);
    EXPECT_EQ(StatTypes(card, PLAIN), (std::vector<uint32_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SkCardTest, TheStatisticsAreThoseTheSkillHas) {
    constexpr uint32_t NONE = 0xFF;
    struct Case {
        uint32_t skill;
        std::vector<uint32_t> types;
        bool logs;
    };
    // The first place takes energy or else adrenaline. A skill with both shows its energy and logs
    // one line; an endless recharge is left out just like one of 0.
    const Case cases[] = {
        {PLAIN, {GM_CTL_SKILL_STAT_ENERGY, GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_RECHARGE, NONE}, false},
        {ENERGY_AND_ADRENALINE,
         {GM_CTL_SKILL_STAT_ENERGY, GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_RECHARGE, NONE}, true},
        {ADRENALINE, {GM_CTL_SKILL_STAT_ADRENALINE, GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_RECHARGE, NONE},
         false},
        {NO_TIMES, {NONE, NONE, NONE, NONE}, false},
        {ENDLESS_RECHARGE, {NONE, NONE, NONE, NONE}, false},
        {UPKEEP, {NONE, NONE, NONE, GM_CTL_SKILL_STAT_UPKEEP}, false},
        {SACRIFICE, {NONE, NONE, NONE, GM_CTL_SKILL_STAT_SACRIFICE}, false},
        {STAT9, {NONE, NONE, NONE, GM_CTL_SKILL_STAT_9}, false},
        {STAT9_UNFLAGGED, {NONE, NONE, NONE, NONE}, false},
    };
    // One card serves all cases, so each skill must also clear away the last one's statistics:
    // NO_TIMES follows a skill that had three.
    const FrameId card = Card();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        // A fresh capture for each case, so the count below covers one change of skill only.
        LogCapture log;
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, c.skill, 0);
        EXPECT_EQ(StatTypes(card, c.skill), c.types);
        EXPECT_EQ(Text(card, GM_CTL_SKILL_CARD_CHILD_NAME), std::u16string(TextMakeCoded(3000)));
        EXPECT_EQ(std::count_if(s_logged.begin(), s_logged.end(),
                                [](const std::string& l) { return l.find("both energy") != std::string::npos; }),
                  c.logs ? 1 : 0);
    }
}

TEST_F(SkCardTest, AnUnavailableSkillIsCoveredAndAnUnknownOneShowsAsNone) {
    s_w.available[PLAIN] = false;
    const FrameId card = Card();
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, PLAIN, 0);
    // The whole list is compared: the icon gets the skill first and then the cover, and no other
    // message in the recorded range.
    const std::vector<std::pair<uint32_t, uintptr_t>> covered = {{GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN},
                                                                 {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, 1}};
    EXPECT_EQ(s_iconMsgs, covered);
    s_iconMsgs.clear();
    LogCapture log;
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, UNKNOWN, 0);
    // For an unknown id the icon is told 0 and not 99, and the cover left from PLAIN is taken off.
    const std::vector<std::pair<uint32_t, uintptr_t>> none = {{GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 0},
                                                              {GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4, 0}};
    EXPECT_EQ(s_iconMsgs, none);
    EXPECT_EQ(Text(card, GM_CTL_SKILL_CARD_CHILD_NAME), std::u16string(TextMakeCoded(GM_CTL_SKILL_CARD_TEXT_NONE)));
    // The log names the id as it was asked for, although the card goes on with 0.
    EXPECT_EQ(std::count(s_logged.begin(), s_logged.end(), "1:Skill card: no skill 99"), 1);
}

TEST_F(SkCardTest, TheTagShowsForItsFlagsAndTheFirstFlagOnlyGreysTheIcon) {
    struct Case {
        uint32_t flags;
        uint32_t tag;  // 0: hidden
    };
    // 0x2 alone gives tag A and 0x4 alone tag B; with both (0x6) A wins. 0x1 and 0x8 bring up no
    // tag, and 0x3 shows A while also greying the icon.
    const Case cases[] = {{0x2, GM_CTL_SKILL_CARD_TEXT_TAG_A},
                          {0x4, GM_CTL_SKILL_CARD_TEXT_TAG_B},
                          {0x6, GM_CTL_SKILL_CARD_TEXT_TAG_A},
                          {0x1, 0},
                          {0x8, 0},
                          {0x3, GM_CTL_SKILL_CARD_TEXT_TAG_A}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A new card for each case, since flags set on a card would carry over to the next.
        const FrameId card = Card();
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, PLAIN, 0);
        // Drops what SET_SKILL sent, so that only the answer to the flags is searched.
        s_iconMsgs.clear();
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_FLAGS, c.flags, 0);
        const FrameId tag = FrameGetChild(card, GM_CTL_SKILL_CARD_CHILD_TAG);
        EXPECT_EQ(FrameIsVisible(tag) != 0, c.tag != 0);
        if (c.tag) {
            EXPECT_EQ(Text(card, GM_CTL_SKILL_CARD_CHILD_TAG), std::u16string(TextMakeCoded(c.tag)));
        }
        // Looks for the message with value 1; one that turns greying off does not count.
        const bool greyed = std::find(s_iconMsgs.begin(), s_iconMsgs.end(),
                                      std::pair<uint32_t, uintptr_t>{GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, 1}) !=
                            s_iconMsgs.end();
        EXPECT_EQ(greyed, (c.flags & 1) != 0);
        FrameDestroy(card);
    }
}

TEST_F(SkCardTest, TheDescriptionFollowsTheAgentItsRanksAndTheConcisePreference) {
    const FrameId card = Card();
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, PLAIN, 0);
    // The serial expected is the latest one made, so this also proves that the card shows its
    // newest description.
    EXPECT_EQ(Description(card), std::u16string(TextMakeCodedV(500 + PLAIN, TEXT_PARAM_NUM1, 0u, TEXT_PARAM_NUM1 + 1,
                                                               s_w.descriptions, TEXT_PARAM_END)))
        << "without an agent: the whole range";
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_AGENT, AGENT, 0);
    EXPECT_EQ(Description(card), std::u16string(TextMakeCodedV(500 + PLAIN, TEXT_PARAM_NUM1, AGENT,
                                                               TEXT_PARAM_NUM1 + 1, s_w.descriptions, TEXT_PARAM_END)));
    struct Change {
        const char* name;
        uint32_t msg;
        std::vector<uint32_t> payload;  // attribute changes: agent, attribute
        bool rewrites;
    };
    // The changes run one after another on the same card. Only one that names the shown agent
    // together with the skill's attribute, the skill's title or the concise preference may make a
    // new description.
    const Change changes[] = {
        {"another agent's attribute", GM_CTL_SKILL_CARD_UI_ATTRIBUTE, {AGENT + 1, ATTRIBUTE}, false},
        {"another attribute", GM_CTL_SKILL_CARD_UI_ATTRIBUTE, {AGENT, ATTRIBUTE + 1}, false},
        {"the skill's attribute", GM_CTL_SKILL_CARD_UI_ATTRIBUTE, {AGENT, ATTRIBUTE}, true},
        {"another title", GM_CTL_SKILL_CARD_UI_TITLE, {TITLE + 1}, false},
        {"the skill's title", GM_CTL_SKILL_CARD_UI_TITLE, {TITLE}, true},
        {"another preference", GM_CTL_SKILL_CARD_UI_PREF_FLAG, {51, 1}, false},
        {"concise descriptions", GM_CTL_SKILL_CARD_UI_PREF_FLAG, {GM_CTL_SKILL_CARD_PREF_CONCISE, 1}, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const uint32_t before = DescriptionSerial(card);
        // Without this an unrecognised text would give 0 before and after and pass for an
        // unchanged description.
        ASSERT_NE(before, 0u);
        if (c.msg == GM_CTL_SKILL_CARD_UI_ATTRIBUTE) {
            // The three messages carry their data differently: an attribute change points to a
            // record holding the agent and the address of the attribute, a title travels as the
            // value itself, and a preference points to its number and value.
            const uint32_t attribute = c.payload[1];
            struct {
                uint32_t agent;
                const uint32_t* attribute;
            } change = {c.payload[0], &attribute};
            FrameBroadcastMsg(c.msg, (uintptr_t)&change, 0);
        } else if (c.msg == GM_CTL_SKILL_CARD_UI_TITLE) {
            FrameBroadcastMsg(c.msg, c.payload[0], 0);
        } else {
            FrameBroadcastMsg(c.msg, (uintptr_t)c.payload.data(), 0);
        }
        EXPECT_EQ(DescriptionSerial(card) != before, c.rewrites);
    }
}

TEST_F(SkCardTest, ASkillIsDraggedOffTheCardWhenTheParentAllows) {
    const FrameId card = Card();
    // The first field is the button: 0 here, 1 in the press that must not drag.
    FrameMouseMsg press = {0, 0, 10, 10, 1, 1, 0};
    // No skill: nothing to drag, the parent is not asked.
    FrameMsgDispatch(FrameFromId(card), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_FALSE(FrameGetDragSource());
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, PLAIN, 0);
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_AGENT, AGENT, 0);
    FrameMsgDispatch(FrameFromId(card), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_FALSE(FrameGetDragSource()) << "the parent says no";
    // A parent that refuses is not asked for a size.
    EXPECT_EQ(s_sizeAsked, 0u);
    FrameMouseMsg right = {1, 0, 10, 10, 1, 2, 0};
    // Permission is given before the other button is tried, so the refusal that follows can only
    // be due to the button.
    s_mayDrag = 1;
    FrameMsgDispatch(FrameFromId(card), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&right, 0);
    EXPECT_FALSE(FrameGetDragSource()) << "only the first button drags";
    FrameMsgDispatch(FrameFromId(card), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&press, 0);
    EXPECT_EQ(FrameGetDragSource(), card);
    // The parent was asked once and, with s_dragSize at 0, gave no size; the drag starts all the
    // same.
    EXPECT_EQ(s_sizeAsked, 1u);
    // Ends the drag while its source, the card, still exists.
    FrameDragCancel();
}

TEST_F(SkCardTest, AnUpkeepWithASacrificeIsFatal) {
    // The card is created inside the statement as well, so it exists only in the death test's
    // child process.
    EXPECT_DEATH(FrameSendMsg(Card(), GM_CTL_SKILL_CARD_MSG_SET_SKILL, UPKEEP_AND_SACRIFICE, 0), "!healthSacrifice");
}

}  // namespace
}  // namespace gmctlskcard_test
