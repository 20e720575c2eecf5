/*
 * Runs the removal dialog in a scripted frame tree, under a parent whose procedure writes down the
 * answers it is sent. The fixture installs a property context, a font and text style, an item
 * describer and a dialog flag source before it makes that parent, and takes them away after the
 * parent is gone. The tests then open dialogs through one helper and look at the coded message,
 * the notifications, the placed rectangles and the fatal checks. The two static lists carry what
 * the plain callback functions saw back to the test bodies.
 */
#include "ui/game/marketplace/marpconfirm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"

namespace {

// Each answer is kept as "id data", so a confirmed removal of item 40 reads "6 40".
std::vector<std::string> s_notices;
std::vector<uint32_t> s_described;

// Notifications below FRAME_NOTIFY_EX are not recorded, so the lists compared in the tests hold
// just the dialog's own answers. Every message still goes on to the default procedure.
int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId >= FRAME_NOTIFY_EX)
            s_notices.push_back(std::to_string(rec->notifyId) + " " + std::to_string(rec->notifyData));
    }
    return FrameDefProc(hdr, first, second);
}

// The text id is derived from the item, so a message shows whose description it carries: item 40
// gives text 540, item 41 gives 541.
const char16_t* Describe(uint32_t item) {
    s_described.push_back(item);
    return TextMakeCoded(500 + item);
}

class MarpTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        MarpSetDescribe(Describe);
        // A captureless lambda converts to the plain function pointer wanted here; it answers 0
        // for every flag.
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        s_notices.clear();
        s_described.clear();
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        // The parent goes first, while the describer, flag source and property context that its
        // frames may use are still installed. The context is then uninstalled before it is
        // destroyed, so the current one never dangles.
        FrameDestroy(m_parent);
        MarpSetDescribe(nullptr);
        UiCtlDlgSetFlagSource(nullptr);
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Open(uint32_t target, uint32_t second, uint32_t reason) {
        // The parameter block lives only for this call, so the dialog has to take what it needs
        // while it is being created.
        MarpConfirmRemovalCreateParam param = {target, second, reason};
        return FrameCreate(m_parent, 0, 5, MarpConfirmRemovalProc, &param, nullptr);
    }
    static FrameRect Rect(FrameId frame) {
        Coord2f at = {0, 0}, size = {0, 0};
        FrameGetLayout(frame, &at, &size, nullptr, nullptr);
        // Turns a position and size into corners: at (10, 20) with size (30, 12) the result is
        // (10, 20, 40, 32).
        return {at.x, at.y, at.x + size.x, at.y + size.y};
    }
    // Reads the coded text rather than the decoded one, so a test can compare it with a string it
    // builds itself and need not wait for decoding. An empty array gives an empty string, without
    // reading through its pointer.
    static std::u16string Message(FrameId dialog) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(dialog, MARP_MESSAGE), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
};

}  // namespace

// The message by reason, with the item's description (the second item's
// when given) as its parameter.
TEST_F(MarpTest, MessageByReason) {
    struct Row {
        // Reason 1 is left out because it is fatal; CallersMistakes covers it. Reasons 6 to 9
        // share one text.
        uint32_t reason, text;
    } rows[] = {{0, 78775}, {2, 79421}, {3, 78776}, {4, 78777}, {5, 78778},
                {6, 78779}, {7, 78779}, {8, 78779}, {9, 78779}};
    for (const Row& r : rows) {
        EXPECT_EQ(MarpConfirmRemovalText(r.reason), r.text) << r.reason;
        FrameId dialog = Open(40, 0, r.reason);
        EXPECT_EQ(Message(dialog),
                  std::u16string(TextMakeCodedV(r.text, TEXT_PARAM_CODED1, TextMakeCoded(540), TEXT_PARAM_END)))
            << r.reason;
        FrameDestroy(dialog);
    }
    // The loop above asked for item 40 each time, so the list is emptied to show that this dialog
    // asks for item 41 alone.
    s_described.clear();
    FrameId dialog = Open(40, 41, 3);
    EXPECT_EQ(s_described, std::vector<uint32_t>{41});
    uint32_t item = 0;
    FrameSendMsg(dialog, MARP_MSG_GET_ITEM, 0, (uintptr_t)&item);
    EXPECT_EQ(item, 40u) << "the answers name the target";
    // Without a description the message stands alone; so it does with one
    // the text module would refuse (built from what a server sent).
    MarpSetDescribe(nullptr);
    FrameId plain = Open(40, 0, 2);
    EXPECT_EQ(Message(plain), std::u16string(TextMakeCoded(79421)));
    FrameDestroy(plain);
    // The unary plus turns each lambda into a function pointer; without it the two would have
    // different types and could not share one braced list.
    for (auto describe : {+[](uint32_t) -> const char16_t* { return u""; },
                          +[](uint32_t) -> const char16_t* { return u"\x0001\x0002"; }}) {
        MarpSetDescribe(describe);
        plain = Open(40, 0, 2);
        EXPECT_EQ(Message(plain), std::u16string(TextMakeCoded(79421)));
        FrameDestroy(plain);
    }
}

// Confirm and cancel answer the parent with the target item and go; a close
// request cancels and leaves the dialog to the parent; the context the
// parent stores comes back.
TEST_F(MarpTest, AnswersAndContext) {
    FrameId dialog = Open(40, 41, 9);
    // The context must be stored before it is read: both getters are fatal on a dialog that was
    // never given any.
    FrameSendMsg(dialog, MARP_MSG_SET_AGENT, 12, 0);
    const uint32_t slot[2] = {3, 4};
    FrameSendMsg(dialog, MARP_MSG_SET_SLOT, (uintptr_t)slot, 0);
    uint32_t agent = 0, back[2] = {};
    FrameSendMsg(dialog, MARP_MSG_GET_AGENT, 0, (uintptr_t)&agent);
    FrameSendMsg(dialog, MARP_MSG_GET_SLOT, 0, (uintptr_t)back);
    EXPECT_EQ(agent, 12u);
    EXPECT_EQ(back[0], 3u);
    EXPECT_EQ(back[1], 4u);
    // A close request is answered with 7 but refused, so the same dialog can still be confirmed
    // below. Both answers carry target 40, not the described item 41.
    EXPECT_FALSE(FrameClose(dialog));
    EXPECT_TRUE(FrameIsValid(dialog));
    EXPECT_EQ(s_notices, std::vector<std::string>{"7 40"});
    FrameNotify(FrameGetChild(dialog, MARP_CONFIRM), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameIsValid(dialog));
    dialog = Open(40, 0, 9);
    FrameNotify(FrameGetChild(dialog, MARP_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_EQ(s_notices, (std::vector<std::string>{"7 40", "6 40", "7 40"}));
}

// The message above the buttons, a text height apart; the buttons side by
// side, cancel first, both as tall as the taller.
TEST_F(MarpTest, Layout) {
    FrameId dialog = Open(40, 0, 2);
    Coord2f size = {0, 0}, limit = {400, 0};
    // The dialog is measured at a width of 400 and then given exactly the measured size, so the
    // gap checked below comes from its own layout and not from spare height.
    FrameMeasure(&size, dialog, &limit);
    const Coord2f at = {0, 0};
    FrameSetPosition(dialog, &at, &size);
    FrameLayoutRun();
    FrameRect message = Rect(FrameGetChild(dialog, MARP_MESSAGE));
    FrameRect cancel = Rect(FrameGetChild(dialog, MARP_CANCEL));
    FrameRect confirm = Rect(FrameGetChild(dialog, MARP_CONFIRM));
    EXPECT_GT(cancel.x1 - cancel.x0, 0.0f);
    EXPECT_GT(FrameGetTextHeight(dialog), 0.0f);
    EXPECT_LE(cancel.x1, confirm.x0 + 0.01f);
    EXPECT_FLOAT_EQ(cancel.y0, confirm.y0);
    EXPECT_FLOAT_EQ(cancel.y1 - cancel.y0, confirm.y1 - confirm.y0);
    // Y grows upwards, so y0 is the lower edge: with the buttons' top at 20 and a text height of
    // 12, the message starts at 32.
    EXPECT_NEAR(message.y0 - cancel.y1, FrameGetTextHeight(dialog), 0.01f);
}

using MarpDeathTest = MarpTest;

// Each death statement runs in a child process, so the failed calls leave no dialog behind in this
// one. Suites whose name ends in DeathTest are run before the others by googletest.
TEST_F(MarpDeathTest, CallersMistakes) {
    EXPECT_DEATH(Open(40, 0, 1), "No valid case");
    EXPECT_DEATH(Open(40, 0, MARKETPLACE_CONFIRM_REMOVAL_REASONS), "m_removalReason");
    EXPECT_DEATH(Open(0, 0, 2), "m_targetItemId");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 5, MarpConfirmRemovalProc, nullptr, nullptr), "msg.createParam");
    // This dialog is valid but has no context yet, which is what makes the two getters below
    // fatal.
    FrameId dialog = Open(40, 0, 2);
    uint32_t out[2] = {};
    EXPECT_DEATH(FrameSendMsg(dialog, MARP_MSG_GET_AGENT, 0, (uintptr_t)out), "m_contextAgentId");
    EXPECT_DEATH(FrameSendMsg(dialog, MARP_MSG_GET_SLOT, 0, (uintptr_t)out), "m_contextInventorySlot");
    EXPECT_DEATH(FrameSendMsg(dialog, MARP_MSG_GET_ITEM, 0, 0), "itemId");
}
