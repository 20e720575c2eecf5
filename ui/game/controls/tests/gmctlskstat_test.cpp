/*
 * Checks the skill statistic control, which shows an icon, a value and a tip for one statistic of
 * a skill, and the focus rules of the game's edit control. Stub services read their numbers from a
 * shared world object and record tips in it, so a test sets the statistics first and creates the
 * control afterwards. Expected texts are built with the same coded text calls and compared as
 * strings. The fixture resets the world before each test.
 */
#include "ui/game/controls/gmctlskstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"
#include "ui/game/controls/gmctledit.h"
#include "ui/game/controls/gmctlskill.h"

namespace gmctlskstat_test {
namespace {

// The stats stub accepts SKILL and returns false for every other id; UNKNOWN stands for a skill
// missing from the table.
constexpr uint32_t SKILL = 21, UNKNOWN = 22;

// Input and output of the stubs in one place: the statistics the control will be given, and the
// last tip set on each frame.
struct World {
    GmCtlSkillStats stats = {};
    std::map<FrameId, std::u16string> tips;
};
World s_w;

GmCtlSkillServices MakeServices() {
    GmCtlSkillServices s = {};
    // Copies from the shared world at the time of the call, so a test can change a number between
    // two calls without installing the services again.
    s.stats = [](uint32_t skill, GmCtlSkillStats* out) {
        if (skill != SKILL)
            return false;
        *out = s_w.stats;
        return true;
    };
    // Quarter seconds as the number of quarters, so the test sees what it got.
    s.formatSeconds = [](float seconds) {
        // The cast drops any part below a quarter: 2.25 s becomes 9. Text id 77 marks the string
        // as having come through this service.
        return TextMakeCodedV(77, TEXT_PARAM_NUM1, (uint32_t)(seconds * 4), TEXT_PARAM_END);
    };
    s.setTextTip = [](FrameId frame, const char16_t* text) { s_w.tips[frame] = text; };
    return s;
}
const GmCtlSkillServices s_services = MakeServices();

// Returns an owning string, so the expected text does not depend on the text system's buffers
// after this call.
std::u16string Coded(uint32_t text, uint32_t number) {
    return TextMakeCodedV(text, TEXT_PARAM_NUM1, number, TEXT_PARAM_END);
}
// Nests two coded texts: the number goes into text 4, and that result into text 858 as a coded
// parameter. The inner array has to stay alive until the outer text is built.
std::u16string Negative(uint32_t number) {
    TArray<char16_t> inner;
    TextMakeCodedInArrayV(&inner, 4, TEXT_PARAM_NUM1, number, TEXT_PARAM_END);
    return TextMakeCodedV(858, TEXT_PARAM_CODED1, inner.Ptr(), TEXT_PARAM_END);
}

class SkStatTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        FrameRegisterTextStyle(1, 0, 0, 0xFF102030, u"Small");
        // File names are short coded strings made from the id; the fake graphics layer looks up
        // dimensions by that name.
        char16_t art[3];
        FileIdToName(GM_CTL_SKILL_STAT_ART, art);
        // Gives the icon art a fixed size before any control exists; the measure test counts on
        // icons 16 units wide.
        GrFakeSetFileDims(art, {128, 32});
        // Clears the statistics as well as the recorded tips, so frame ids used again in a later
        // test cannot find an old tip.
        s_w = World{};
        GmCtlSkillSetServices(&s_services);
    }
    // Runs in the same order as the release needs: services and text buffers are dropped after the
    // base teardown, and the context is unset before it is destroyed.
    void TearDown() override {
        FrameScriptTest::TearDown();
        GmCtlSkillSetServices(nullptr);
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    static FrameId Stat(uint32_t skill, uint32_t type) {
        // The create record lives on this stack frame, so the control has to take what it needs
        // from it before FrameCreate returns.
        GmCtlSkStatCreate create = {skill, type};
        return FrameCreate(0, 0, 3, GmCtlSkStatProc, &create, nullptr);
    }
    static std::u16string Value(FrameId stat) {
        TArray<char16_t> out;
        CtlTextGetCodedText(FrameGetChild(stat, GM_CTL_SKILL_STAT_CHILD_VALUE), &out);
        // An empty array may have a null pointer, which must not reach the string constructor.
        return out.Ptr() ? out.Ptr() : u"";
    }
    // Returns -2 when the icon has no art, a value no expected index uses. The image comes with a
    // handle to its list that has to be closed here, and hasArt is worked out before that.
    static int32_t IconIndex(FrameId stat) {
        CtlImageListImage image = {};
        CtlImageListGetImage(FrameGetChild(stat, GM_CTL_SKILL_STAT_CHILD_ICON), &image);
        const bool hasArt = image.imageList != nullptr;
        HandleCloseSafe(image.imageList);
        return hasArt ? image.index : -2;
    }
};

TEST_F(SkStatTest, EachTypeShowsItsIconValueAndTip) {
    s_w.stats.energy = 15;
    s_w.stats.adrenaline = 130;  // five strikes and a part: six
    s_w.stats.activation = 2.25f;
    s_w.stats.recharge = 45;
    s_w.stats.sacrifice = 17;
    s_w.stats.stat9 = 3;
    struct Case {
        uint32_t type;
        int32_t icon;
        uint32_t tip;
        std::u16string value;
    };
    // Types 0 and 8 have no value and show text 3 for both value and tip. Activation passes
    // through the seconds service, 2.25 becoming 9, while type 2 and sacrifice use the nested
    // form. The 5 of type 2 and the 1 of upkeep are expected although this test sets no statistic
    // to those numbers.
    const Case cases[] = {
        {0, 8, 3, TextMakeCoded(3)},
        {GM_CTL_SKILL_STAT_ADRENALINE, 4, 905, Coded(4, 6)},
        {2, 5, 906, Negative(5)},
        {GM_CTL_SKILL_STAT_ENERGY, 1, 907, Coded(4, 15)},
        {GM_CTL_SKILL_STAT_SACRIFICE, 7, 73188, Negative(17)},
        {GM_CTL_SKILL_STAT_ACTIVATION, 2, 910, Coded(77, 9)},
        {GM_CTL_SKILL_STAT_RECHARGE, 3, 908, Coded(4, 45)},
        {GM_CTL_SKILL_STAT_UPKEEP, 0, 909, Coded(5, 1)},
        {8, 6, 3, TextMakeCoded(3)},
        {GM_CTL_SKILL_STAT_9, 10, 3, Coded(4, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const FrameId stat = Stat(SKILL, c.type);
        ASSERT_TRUE(stat);
        EXPECT_EQ(IconIndex(stat), c.icon);
        EXPECT_EQ(Value(stat), c.value);
        // The tip belongs to the statistic's own frame, not to a child, and has the value text
        // inside it. If none was set, the map yields an empty string and the comparison fails.
        EXPECT_EQ(s_w.tips[stat], std::u16string(TextMakeCodedV(c.tip, TEXT_PARAM_CODED1, c.value.c_str(),
                                                                 TEXT_PARAM_END)));
        FrameDestroy(stat);
    }
}

// Adrenaline counts whole strikes, a part of one as one.
TEST_F(SkStatTest, AdrenalineCountsStartedStrikes) {
    // Strikes are units of 25, rounded up: 25 is exactly one, 26 starts a second, 250 is ten, and
    // a single point already counts as one.
    const std::pair<uint32_t, uint32_t> cases[] = {{25, 1}, {26, 2}, {250, 10}, {1, 1}};
    for (const auto& [adrenaline, strikes] : cases) {
        s_w.stats.adrenaline = adrenaline;
        // Asks for the value text directly, with no frame; the stub picks up the number written to
        // the world just before.
        EXPECT_EQ(std::u16string(GmCtlSkStatValueText(SKILL, GM_CTL_SKILL_STAT_ADRENALINE)), Coded(4, strikes))
            << adrenaline;
    }
}

// A skill id off the wire that the table does not hold shows the unknown
// text and is logged; the control still stands.
TEST_F(SkStatTest, AnUnknownSkillShowsNoValue) {
    LogCapture log;
    const FrameId stat = Stat(UNKNOWN, GM_CTL_SKILL_STAT_ENERGY);
    ASSERT_TRUE(stat);
    EXPECT_EQ(Value(stat), std::u16string(TextMakeCoded(3)));
    // Exactly one entry is allowed: the control needs the skill for its value and its tip, and
    // must not report the same missing skill twice.
    EXPECT_EQ(std::count(s_logged.begin(), s_logged.end(), "1:Skill statistic: no skill 22"), 1);
    FrameDestroy(stat);
}

// The value stands left of the icon at the right edge, the two side by
// side, so a statistic given its measure shows all of both.
TEST_F(SkStatTest, TheValueStandsLeftOfTheIconWithinTheMeasure) {
    s_w.stats.recharge = 45;
    const FrameId stat = Stat(SKILL, GM_CTL_SKILL_STAT_RECHARGE);
    const FrameId icon = FrameGetChild(stat, GM_CTL_SKILL_STAT_CHILD_ICON);
    const FrameId value = FrameGetChild(stat, GM_CTL_SKILL_STAT_CHILD_VALUE);
    // Gives the value child plain text directly, so it has a real width to measure in the checks
    // that follow.
    FrameTextTagMsg tag = {0, u"45"};
    FrameMsgDispatch(FrameFromId(value), FRAME_MSG_TEXT_TAG, (uintptr_t)&tag, 0);
    Coord2f iconSize = {}, valueSize = {}, measured = {};
    FrameGetNaturalSize(&iconSize, icon);
    FrameGetNaturalSize(&valueSize, value);
    FrameGetNaturalSize(&measured, stat);
    EXPECT_FLOAT_EQ(iconSize.x, 16);
    EXPECT_GT(valueSize.x, 0);
    // Side by side means the widths add up with no gap, while the height is that of the taller
    // child.
    EXPECT_FLOAT_EQ(measured.x, iconSize.x + valueSize.x);
    EXPECT_FLOAT_EQ(measured.y, std::max(iconSize.y, valueSize.y));

    struct Case {
        float width, height;
    };
    // At exactly the measured width the value starts at x = 0. At 100 the spare room is left of
    // the value, because both children hang on the right edge.
    for (const Case& c : {Case{measured.x, 20}, Case{100, 20}}) {
        SCOPED_TRACE(c.width);
        const Coord2f at = {0, 0}, size = {c.width, c.height};
        FrameSetPosition(stat, &at, &size);
        FrameLayoutRun();
        Coord2f iconAt = {}, iconDims = {}, valueAt = {}, valueDims = {};
        FrameGetLayout(icon, &iconAt, &iconDims, nullptr, nullptr);
        FrameGetLayout(value, &valueAt, &valueDims, nullptr, nullptr);
        EXPECT_FLOAT_EQ(iconAt.x + iconDims.x, c.width) << "the icon at the right edge";
        EXPECT_FLOAT_EQ(iconAt.y, (c.height - iconDims.y) / 2) << "centred";
        EXPECT_FLOAT_EQ(valueAt.x + valueDims.x, iconAt.x) << "the value just left of it";
        EXPECT_GE(valueAt.x, 0) << "all of the value inside";
        // The value is centred in the height less 4: in 20 units a text 12 high would stand at 2,
        // where plain centring would give 4.
        EXPECT_FLOAT_EQ(valueAt.y, (c.height - 4 - valueDims.y) / 2) << "centred 4 units lower at the top";
    }
    FrameDestroy(stat);
}

TEST_F(SkStatTest, MisuseIsFatal) {
    // The type count itself is the first number out of range, so this checks the edge of the
    // limit.
    EXPECT_DEATH(Stat(SKILL, GM_CTL_SKILL_STAT_TYPES), "statType < GM_CTL_SKILL_STAT_TYPES");
    EXPECT_DEATH(FrameCreate(0, 0, 3, GmCtlSkStatProc, nullptr, nullptr), "createParam");
}

// The game's edit lets the keyboard go after Enter, Escape and Tab unless
// its class flags keep it for that key; other keys keep it.
TEST_F(SkStatTest, TheEditLetsTheFocusGoAfterItsKeys) {
    constexpr uint32_t KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_TAB = 22, KEY_HOME = 13;
    struct Case {
        const char* name;
        uint32_t key, classFlags;
        bool keeps;
    };
    // The mixed case sets the flags of the two other keys and still expects Enter to let go, so
    // each flag has to work for its own key alone.
    const Case cases[] = {
        {"enter", KEY_ENTER, 0, false},
        {"escape", KEY_ESCAPE, 0, false},
        {"tab", KEY_TAB, 0, false},
        {"enter kept", KEY_ENTER, GM_CTL_EDIT_FLAG_KEEP_ON_ENTER, true},
        {"escape kept", KEY_ESCAPE, GM_CTL_EDIT_FLAG_KEEP_ON_ESCAPE, true},
        {"tab kept", KEY_TAB, GM_CTL_EDIT_FLAG_KEEP_ON_TAB, true},
        {"enter, others kept", KEY_ENTER, GM_CTL_EDIT_FLAG_KEEP_ON_ESCAPE | GM_CTL_EDIT_FLAG_KEEP_ON_TAB, false},
        {"another key", KEY_HOME, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId parent = FrameCreate(0, 0, 4, CtlDefProc, nullptr, nullptr);
        const FrameId edit = FrameCreate(parent, 0, 1, GmCtlEditProc, nullptr, nullptr);
        // The flags are set for the edit's own procedure after creation and before the key
        // arrives, since the edit consults them when it handles the key.
        FrameSetClassFlags(edit, GmCtlEditProc, c.classFlags, 0);
        FrameSetFocus(edit);
        // Without this a focus that was never taken would make the cases that let go pass for no
        // reason.
        ASSERT_EQ(FrameGetFocus(), edit);
        FrameKeyMsg key = {c.key, 0, 0};
        FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_KEY_DOWN, (uintptr_t)&key, 0);
        // Letting go leaves the focus with no frame at all; it does not move to the parent.
        EXPECT_EQ(FrameGetFocus(), c.keeps ? edit : 0u);
        FrameDestroy(parent);
    }
}

}  // namespace
}  // namespace gmctlskstat_test
