/*
 * Checks focus, Tab order, enabling and activation for dialogs and their controls, then the order
 * in which the instance template passes messages to a class and to the procedure below it. The
 * fixture builds one dialog; the focus tests put controls under it or beside it, send mouse, key
 * or activation messages and read FrameGetFocus back. The template test pairs LowerProc with
 * TraceInstance, which both write to the shared s_trace, so the list has to be cleared before each
 * step that is compared. The death tests reach assertions with hand-built headers.
 */
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"

namespace {

class CtlDefTest : public FrameScriptTest {
protected:
    FrameId dialog = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        dialog = FrameCreate(0, 0, 1, CtlDefDlgProc, nullptr, u"Dialog");
    }
    // The default style makes the control a Tab target, so a test that wants it passed over has to
    // give the styles, for example 0. A parent of 0 puts the control outside the dialog.
    FrameId Control(FrameId parent, int32_t code, uint32_t styles = CTL_STYLE_TAB_STOP) {
        return FrameCreate(parent, styles, code, CtlDefProc, nullptr, nullptr);
    }
    void Key(uint32_t key, uint32_t modifiers) {
        FrameKeyDown(key, 0, modifiers);
        FrameKeyUp(key, 0, modifiers);
    }
    // Sends the mouse-down straight to the given frame, so the test needs no layout and no
    // position that hits the control.
    void Press(FrameId frameId) {
        FrameMouseMsg msg = {0, 0, 1, 1, 1, 1, 0};
        FrameMsgDispatch(FrameFromId(frameId), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&msg, 0);
    }
};

TEST_F(CtlDefTest, ClickFocusesAndTabWrapsInsideTheDialog) {
    FrameId a = Control(dialog, 1), b = Control(dialog, 2), c = Control(dialog, 3);
    Press(c);
    EXPECT_EQ(FrameGetFocus(), c);
    // Each row starts where the row before it ended, the first at c because of the press. The
    // ASSERT on `from` stops the test as soon as this chain breaks, since later rows would then
    // mean nothing.
    struct Step {
        uint32_t modifiers;
        FrameId from, to;
    } steps[] = {
        {0, c, a},                   // Tab from the last wraps to the first
        {0, a, b},
        {CTL_MODIFIER_SHIFT, b, a},  // Shift+Tab goes back
        {CTL_MODIFIER_SHIFT, a, c},  // and wraps from the first to the last
        {2, c, c},                   // Ctrl+Tab does nothing
        {1 | CTL_MODIFIER_SHIFT, c, c},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(FrameGetFocus(), s.from);
        Key(CTL_KEY_TAB, s.modifiers);
        EXPECT_EQ(FrameGetFocus(), s.to) << "modifiers " << s.modifiers << " from " << s.from;
    }
}

TEST_F(CtlDefTest, TabSkipsWhatCannotTakeTheFocus) {
    FrameId a = Control(dialog, 1);
    Control(dialog, 2, 0);  // no tab stop
    FrameId disabled = Control(dialog, 3);
    FrameEnable(disabled, 0);
    // The child is a tab stop by its own style; only the hidden parent rules it out.
    FrameId hiddenParent = Control(dialog, 4, 0);
    Control(hiddenParent, 1);
    FrameShow(hiddenParent, 0);
    FrameId plain = FrameCreate(dialog, CTL_STYLE_TAB_STOP, 5, ScriptProc, nullptr, nullptr);  // no CtlDefProc
    (void)plain;
    // The group is no tab stop itself, yet Tab has to go down into it: from a the stops are inner,
    // last, and a again.
    FrameId group = Control(dialog, 6, 0);
    FrameId inner = Control(group, 1);
    FrameId last = Control(dialog, 7);
    FrameSetFocus(a);
    Key(CTL_KEY_TAB, 0);
    EXPECT_EQ(FrameGetFocus(), inner) << "children of a sibling come before later siblings";
    Key(CTL_KEY_TAB, 0);
    EXPECT_EQ(FrameGetFocus(), last);
    Key(CTL_KEY_TAB, 0);
    EXPECT_EQ(FrameGetFocus(), a);
    Key(CTL_KEY_TAB, CTL_MODIFIER_SHIFT);
    EXPECT_EQ(FrameGetFocus(), last);
}

TEST_F(CtlDefTest, TabOutsideADialogDoesNothing) {
    // Both are tab stops, so b would be the place to go if Tab worked without a dialog above them.
    FrameId a = Control(0, 10), b = Control(0, 11);
    (void)b;
    FrameSetFocus(a);
    Key(CTL_KEY_TAB, 0);
    EXPECT_EQ(FrameGetFocus(), a);
}

TEST_F(CtlDefTest, DisablingADialogSpares0x20Subtrees) {
    FrameId a = Control(dialog, 1);
    FrameId group = Control(dialog, 2, 0);
    FrameId inGroup = Control(group, 1);
    FrameId keeper = Control(dialog, 3, CTL_STYLE_KEEP_ENABLED);
    FrameId underKeeper = Control(keeper, 1);
    // Disabled on its own before the dialog is touched. Both later FALSE results rest on this
    // call: neither disabling nor enabling the dialog may write into the subtree of a
    // CTL_STYLE_KEEP_ENABLED control.
    FrameEnable(underKeeper, 0);
    FrameEnable(dialog, 0);
    EXPECT_FALSE(FrameIsEnabled(a));
    EXPECT_FALSE(FrameIsEnabled(group));
    EXPECT_FALSE(FrameIsEnabled(inGroup));
    EXPECT_TRUE(FrameIsEnabled(keeper));
    EXPECT_FALSE(FrameIsEnabled(underKeeper)) << "keeps its own state";
    FrameEnable(dialog, 1);
    EXPECT_TRUE(FrameIsEnabled(a));
    EXPECT_TRUE(FrameIsEnabled(inGroup));
    EXPECT_FALSE(FrameIsEnabled(underKeeper));
}

TEST_F(CtlDefTest, ActivationAndFocusPickTheFirstTabStopUnlessTheFocusIsInside) {
    Control(dialog, 1, 0);
    FrameId b = Control(dialog, 2), c = Control(dialog, 3);
    // The first argument is 1 for activation and 0 for deactivation. Control 1 has no tab stop,
    // which makes b the first candidate.
    FrameMsgDispatch(FrameFromId(dialog), FRAME_MSG_POPUP_ACTIVATE, 1, 0);
    EXPECT_EQ(FrameGetFocus(), b);
    FrameSetFocus(c);
    FrameMsgDispatch(FrameFromId(dialog), FRAME_MSG_POPUP_ACTIVATE, 1, 0);
    EXPECT_EQ(FrameGetFocus(), c);
    // With the focus cleared, an activation would move it to b, so a deactivation that did the
    // same would show.
    FrameSetFocus(0);
    FrameMsgDispatch(FrameFromId(dialog), FRAME_MSG_POPUP_ACTIVATE, 0, 0);
    EXPECT_EQ(FrameGetFocus(), 0u) << "deactivation moves nothing";
    FrameSetFocus(dialog);
    EXPECT_EQ(FrameGetFocus(), b) << "a dialog passes the focus on to its first tab stop";
}

TEST_F(CtlDefTest, AFocusedDialogWithoutTabStopsLetsTheFocusGo) {
    Control(dialog, 1, 0);
    // With no tab stop to pass the focus to, the dialog does not keep it either: the result is id
    // 0, no frame.
    FrameSetFocus(dialog);
    EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(CtlDefTest, PartZeroRequestsEndAtTheControl) {
    FrameId a = Control(dialog, 1);
    EXPECT_TRUE(FrameHasClass(a, FrameLayerColorProc)) << "the basic procedure is the base";
}

using CtlDefDeathTest = CtlDefTest;

// EXPECT_DEATH runs its statement in a child process and matches the message as a regular
// expression, hence the escaped parentheses.
TEST_F(CtlDefDeathTest, ProceduresAssertTheyAreOnTheFrame) {
    FrameMsgHdr hdr = {1, FRAME_MSG_CREATE, nullptr, 0, 0, 0};
    void* param = nullptr;
    EXPECT_DEATH(CtlDefProc(&hdr, (uintptr_t)&param, 0), "FrameHasClass\\(frameId, CtlDefProc\\)");
    EXPECT_DEATH(CtlDefDlgProc(&hdr, (uintptr_t)&param, 0), "FrameHasClass\\(frameId, CtlDefDlgProc\\)");
}

// The template: the order in which a class sees its messages.
std::vector<std::string> s_trace;

// The procedure under TraceInstance. It logs measuring and the messages from FRAME_MSG_EX up,
// which keeps creation and destruction out of the expected traces. The size 11 by 22 marks the
// lower answer, so the test can tell whether it was kept or replaced.
int32_t LowerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_MEASURE && hdr->frameId) {
        s_trace.push_back("lower 52");
        *reinterpret_cast<FrameMeasureMsg*>(first)->size = {11, 22};
    } else if (hdr->msgId >= FRAME_MSG_EX && hdr->frameId) {
        s_trace.push_back("lower " + std::to_string(hdr->msgId));
    }
    return FrameDefProc(hdr, first, second);
}

class TraceInstance : public CtlInstance {
public:
    // Static because the template makes the instance inside FrameCreate, where the layout is built
    // as well; the test has no object to set it on beforehand.
    static inline bool s_withLayout = false;
    void OnCreate(void* createParam) override {
        s_trace.push_back("create " + std::to_string((uintptr_t)createParam));
    }
    void BuildLayout(Ui::CLayout* layout) override {
        s_trace.push_back(layout->GetFrame() == m_frameId ? "build bound" : "build unbound");
        if (s_withLayout) {
            layout->BeginColumn(0, 0, true);
            layout->AddSpace(30, 0, 0);
            layout->End();
        }
    }
    bool Handles(uint32_t msgId) const override { return msgId == FRAME_MSG_MEASURE || msgId == 50; }
    // This and OnControlMsg write the same prefix, so a trace shows when the class was called but
    // not through which of the two.
    int32_t OnFrameMsg(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) override {
        s_trace.push_back("class " + std::to_string(hdr->msgId));
        return 0;
    }
    int32_t OnControlMsg(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) override {
        s_trace.push_back("class " + std::to_string(hdr->msgId));
        return 0;
    }
    ~TraceInstance() override { s_trace.push_back("destroyed"); }
};

// Naming LowerProc as the base in the class query is what puts it below the template; everything
// else goes to CtlInstanceProc.
int32_t TraceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = LowerProc;
        return 0;
    }
    return CtlInstanceProc<TraceInstance>(hdr, first, second);
}

// Measuring runs the lower procedure first and the class second, while message 75 reaches the
// class first. With a layout the height becomes the 30 of its spacer instead of 22; without one
// the width stays 11.
TEST_F(CtlDefTest, TemplateDispatchOrder) {
    for (bool withLayout : {false, true}) {
        s_trace.clear();
        TraceInstance::s_withLayout = withLayout;
        FrameId f = FrameCreate(0, 0, 20, TraceProc, (void*)7, nullptr);
        EXPECT_EQ(s_trace, (std::vector<std::string>{"create 7", "build bound"}));
        s_trace.clear();
        Coord2f size, max = {200, 200};
        FrameMeasure(&size, f, &max);
        EXPECT_EQ(s_trace, (std::vector<std::string>{"lower 52", "class 52"}));
        if (withLayout)
            EXPECT_EQ(size.y, 30.0f) << "a layout's size replaces the lower answer";
        else
            EXPECT_EQ(size.x, 11.0f) << "an empty layout keeps the lower answer";
        s_trace.clear();
        FrameSendMsg(f, 75, 0, 0);
        EXPECT_EQ(s_trace, (std::vector<std::string>{"class 75", "lower 75"}));
        s_trace.clear();
        FrameDestroy(f);
        EXPECT_EQ(s_trace, (std::vector<std::string>{"destroyed"}));
    }
}

TEST(CtlInstanceDeath, AMissingInstanceAsserts) {
    // The header has an instance slot, but the slot holds null. Outside creation that must assert,
    // both in the template and in CtlInstanceFromHdr.
    void* none = nullptr;
    FrameMsgHdr hdr = {5, 80, &none, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<TraceInstance>(&hdr, 0, 0), "hdr.param == NULL \\|\\| \\*hdr.param != NULL");
    FrameMsgHdr empty = {5, 1, nullptr, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceFromHdr(&empty), "hdr.param");
    EXPECT_DEATH(CtlInstanceFromHdr(&hdr), "\\*hdr.param");
    // The opposite case: creation finds its slot already filled and has to refuse to overwrite it.
    TraceInstance* existing = new TraceInstance;
    void* held = existing;
    FrameMsgHdr create = {5, FRAME_MSG_CREATE, &held, 0, 0, 0};
    void* createParam = nullptr;
    EXPECT_DEATH(CtlInstanceProc<TraceInstance>(&create, (uintptr_t)&createParam, 0), "!\\*hdr.param");
    // The deaths happened in child processes, so this process still owns the object.
    delete existing;
}

}  // namespace
