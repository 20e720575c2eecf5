/*
 * Exercises selectable text items, both in a sorted list and alone, by sending them messages and
 * presses directly. The fixture registers a font of 6 x 12 and makes a 500 x 500 owner whose
 * procedure records the notifications that reach it. The tests change an item's text, label or
 * selectable state and compare the list's selection, the recorded notices and the label boxes with
 * what is expected. Both records are file-wide because the frame procedures are plain functions,
 * so SetUp empties them once the owner exists.
 */
#include "engine/controls/ctltextsel.h"

#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"

namespace {

std::vector<std::pair<uint32_t, uint32_t>> s_selNotices;
std::vector<FrameRect> s_labelBoxes;

int32_t SelOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The pointer is read only after msgId has proved to be the parent notification; for other
    // messages first need not point at such a record.
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
        s_selNotices.push_back({n->notifyId, n->notifyData});
    return FrameDefProc(hdr, first, second);
}

// Pushed on an item as an extra class, it notes the rectangle of a label to be drawn and still
// passes the message on.
int32_t LabelLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == CTL_TEXTSEL_MSG_DRAW_LABEL)
        s_labelBoxes.push_back(reinterpret_cast<const FrameDrawTextRecord*>(first)->rect);
    return FrameDefProc(hdr, first, second);
}

class CtlTextSelTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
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
        owner = FrameCreate(0, 0, 5, SelOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {500, 500};
        FrameSetPosition(owner, &at, &size);
        s_selNotices.clear();
        s_labelBoxes.clear();
    }
    void TearDown() override {
        // The base tears down while the property context is still current, and the context is
        // unset before it is destroyed, so that no dead context stays current.
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Sends a button down without an up, so what a test sees afterwards comes from the press
    // alone.
    static void Press(FrameId id) {
        FrameMouseMsg m = {0, 0, 2, 2, 1, 1, 0};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&m, 0);
    }
    static std::u16string Text(FrameId id) {
        TArray<char16_t> text{8};
        CtlTextSelectableGetText(id, &text);
        return text.Ptr();
    }
    static std::vector<std::u16string> Order(FrameId list) {
        std::vector<std::u16string> texts;
        FrameId f = 0;
        int32_t code = 0;
        // Each step asks for the item after the code just returned; the walk ends when the list
        // gives back frame 0.
        for (CtlFrameListGetItem(list, CTLFRAMELIST_FIRST, 0, &f, &code); f;
             CtlFrameListGetItem(list, CTLFRAMELIST_AFTER, code, &f, &code))
            texts.push_back(Text(f));
        return texts;
    }
};

TEST_F(CtlTextSelTest, ItemsOfASelectableListSortNaturallyAndSelectByClicks) {
    FrameId list = FrameCreate(owner, CTLFRAMELIST_STYLE_SELECT_MOVES_ON, 1, CtlFrameListSelProc, nullptr, nullptr);
    const char16_t* texts[] = {u"Slot 10", u"Slot 2", u"slot 1", u"Slot 1"};
    // The codes follow the order of adding: 20 is "Slot 10", 21 "Slot 2", 22 "slot 1" and 23 "Slot
    // 1".
    for (int32_t i = 0; i < 4; ++i) {
        FrameId item = CtlFrameListAddItem(list, 0, 20 + i, CtlTextSelectableProc, nullptr);
        FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_PLAIN, (uintptr_t)texts[i], 0);
    }
    CtlFrameListSetSortHandler(list, CtlTextSelectableSortProc);
    // Digits compare as numbers, so 2 comes before 10, and the capital S sorts ahead of the small
    // one, which puts "slot 1" last.
    EXPECT_EQ(Order(list), (std::vector<std::u16string>{u"Slot 1", u"Slot 2", u"Slot 10", u"slot 1"}));

    FrameId a = FrameGetChild(list, 21), b = FrameGetChild(list, 20);
    Press(a);
    EXPECT_EQ(CtlMsgGet74(a), 1u);
    // Moving the selection reports the old item first (7 with code 21), then the new one (8 with
    // code 20).
    Press(b);
    EXPECT_EQ(CtlMsgGet74(a), 0u);
    EXPECT_EQ(CtlMsgGet74(b), 1u);
    // The item's own click notices (8) reach the owner as the list's 6.
    EXPECT_EQ(s_selNotices, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 21}, {6, 0}, {7, 21}, {8, 20}, {6, 0}}));
    // Made unselectable while selected: the selection moves on to the next
    // shown item ("slot 1", code 22).
    s_selNotices.clear();
    FrameSendMsg(b, CTL_TEXTSEL_MSG_SET_SELECTABLE, 0, 0);
    EXPECT_EQ(CtlFrameListGetSelection(list), 22);
    EXPECT_EQ(CtlMsgGet73(b), 0u);
    EXPECT_EQ(CtlMsgGet74(b), 0u);
    // A press on the unselectable item still clicks but does not take the
    // selection.
    s_selNotices.clear();
    Press(b);
    EXPECT_EQ(CtlFrameListGetSelection(list), 22);
    EXPECT_EQ(CtlMsgGet74(b), 0u);
    // Only the click, forwarded as the list's 6: no selection notices.
    EXPECT_EQ(s_selNotices, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 0}}));
}

TEST_F(CtlTextSelTest, LabelTakesItsWidthInFrontOfTheText) {
    FrameId item = FrameCreate(owner, CTL_TEXTSEL_STYLE_ONE_LINE, 1, CtlTextSelectableProc, nullptr, nullptr);
    FramePushClass(item, LabelLookProc, 0);
    Coord2f max = {300, 100}, size;
    FrameMeasure(&size, item, &max);
    EXPECT_EQ(size.y, 12.0f + 2) << "one text height with no text, plus the bottom border";
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_PLAIN, (uintptr_t)u"abc", 0);
    Coord2f plain;
    FrameMeasure(&plain, item, &max);
    CtlTextSelectableSetLabel(item, 7, 30);
    FrameMeasure(&size, item, &max);
    // The label's 30 is added to the width measured for "abc" alone.
    EXPECT_EQ(size.x, plain.x + 30);
    Coord2f at = {0, 0}, place = {20, 14};
    FrameSetPosition(item, &at, &place);
    FrameLayoutRun();
    FrameContentUpdate(0);
    ASSERT_EQ(s_labelBoxes.size(), 1u);
    // The item is 20 wide and its content 18, so a label that asks for 30 gets 18.
    EXPECT_EQ(s_labelBoxes[0].x1 - s_labelBoxes[0].x0, 18.0f) << "clipped to the content";
    CtlTextSelectableLabel label = {};
    FrameSendMsg(item, CTL_TEXTSEL_MSG_GET_LABEL, 0, (uintptr_t)&label);
    EXPECT_EQ(label.label, 7);
    // A null text empties the item instead of being refused.
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_PLAIN, 0, 0);
    EXPECT_EQ(Text(item), u"");
    // Deselecting an item that is not selected asserts, as does selecting one made unselectable;
    // each runs in a child process, so the item here is unchanged.
    EXPECT_DEATH(FrameSendMsg(item, CTL_TEXTSEL_MSG_DESELECT, 0, 0), "m_selected");
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_SELECTABLE, 0, 0);
    EXPECT_DEATH(FrameSendMsg(item, CTL_TEXTSEL_MSG_SELECT, 0, 0), "m_selectable");
}

}  // namespace
