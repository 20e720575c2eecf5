/*
 * Exercises a button that opens a list of character actions, and checks what it lists, how entries
 * highlight and which choice reaches the owner. The fixture creates an owner frame whose procedure
 * appends chosen notifications to s_chosen, and puts buttons under it. The helpers send mouse
 * messages straight to a frame and look the list up again on each use, because a press opens or
 * closes it and a choice removes it.
 */
#include "ui/game/gmcharaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"

namespace gmcharaction_test {
namespace {

std::vector<uint32_t> s_chosen;

// The first argument is read as a FrameNotifyRec only for a parent notification, since other
// messages may carry something else there. Recorded or not, the message still goes on to
// FrameDefProc.
int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN)
            s_chosen.push_back(rec->notifyData);
    }
    return FrameDefProc(hdr, first, second);
}

class GmCharActionTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_owner = 0, m_button = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // The vector outlives the fixture, so choices left by an earlier test would be counted in
        // this one.
        s_chosen.clear();
        m_owner = FrameCreate(0, 0, 1, OwnerProc, nullptr, nullptr);
        const Coord2f at = {0, 0}, size = {800, 600};
        FrameSetPosition(m_owner, &at, &size);
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        // The current context is unset before it is destroyed, so no pointer to a dead context
        // stays behind.
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The create struct is a local, so its address is good only until this helper returns; the
    // name in it is a literal and lives on.
    FrameId Button(uint32_t mask) {
        const GmCharActionCreate create = {mask, u"Orwen"};
        const FrameId button = FrameCreate(m_owner, 0, 2, GmCharActionProc, (void*)&create, nullptr);
        const Coord2f at = {300, 300}, size = {40, 20};
        FrameSetPosition(button, &at, &size);
        FrameLayoutRun();
        return button;
    }
    // The message goes to the given frame without a hit test, and p is in that frame's
    // coordinates. A drag can therefore reach the button with points outside its 40 by 20 area.
    static void Mouse(FrameId frame, uint32_t msg, Coord2f p) {
        FrameMouseMsg m = {0, 0, p.x, p.y, 1, 0, 0};
        FrameMsgDispatch(FrameFromId(frame), msg, (uintptr_t)&m, 0);
    }
    static FrameId List(FrameId button) { return FrameGetChild(button, GM_CHAR_ACTION_CHILD_LIST); }
    // Entry ids in the list equal action numbers, so probing the ids in ascending order gives a
    // sorted result. Without a list the result is empty.
    static std::vector<int32_t> Entries(FrameId button) {
        std::vector<int32_t> out;
        for (int32_t n = 0; n < (int32_t)CHAR_ACTIONS; ++n)
            if (List(button) && FrameGetChild(List(button), n))
                out.push_back(n);
        return out;
    }
    // The middle of an entry in the button's coordinates.
    static Coord2f Middle(FrameId button, int32_t action) {
        FrameLayoutRun();
        const FrameId entry = FrameGetChild(List(button), action);
        Coord2f size = {}, out = {};
        FrameGetLayout(entry, nullptr, &size, nullptr, nullptr);
        const Coord2f middle = {size.x / 2, size.y / 2};
        FrameMapPoint(&out, entry, &middle, button);
        return out;
    }
    static uint32_t Color(FrameId button, int32_t action) {
        uintptr_t color = 0;
        FrameSendMsg(FrameGetChild(FrameGetChild(List(button), action), 0), CTLTEXT_MSG_GET_COLOR, 0,
                     (uintptr_t)&color);
        return (uint32_t)color;
    }
};

TEST_F(GmCharActionTest, APressListsTheActionsOfTheMaskASecondClosesIt) {
    // 0x25 has bits 0, 2 and 5 set, which gives the entries expected below.
    const FrameId button = Button(0x25 | 0xC0);  // bits past the six are no actions
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    EXPECT_EQ(Entries(button), (std::vector<int32_t>{0, 2, 5}));
    TArray<char16_t> text;
    CtlTextGetCodedText(FrameGetChild(FrameGetChild(List(button), 2), 0), &text);
    EXPECT_EQ(std::u16string(text.Ptr()), TextMakeCodedV(440, TEXT_PARAM_STR1, u"Orwen", TEXT_PARAM_END));
    Mouse(button, FRAME_MSG_MOUSE_UP, {5, 5});
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    EXPECT_FALSE(List(button));
    EXPECT_TRUE(s_chosen.empty());
    // No action, no list.
    const FrameId none = Button(0);
    Mouse(none, FRAME_MSG_MOUSE_DOWN, {5, 5});
    EXPECT_FALSE(List(none));
}

TEST_F(GmCharActionTest, PressDragAndReleaseOverAnEntryChoosesIt) {
    const FrameId button = Button(0x3F);
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    ASSERT_EQ(Entries(button).size(), 6u);
    const Coord2f third = Middle(button, 3);
    // Pressed three units beside an entry: moving onto it is less than four
    // units and highlights nothing, nor does a release there choose it.
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    ASSERT_FALSE(List(button));
    // This press reopens the list and sets the drag's starting point three units from the entry's
    // middle, so the move to third stays under the threshold.
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {third.x + 3, third.y});
    ASSERT_EQ(Middle(button, 3).y, third.y);
    Mouse(button, FRAME_MSG_MOUSE_MOVE, third);
    for (int32_t n = 0; n < 6; ++n)
        EXPECT_EQ(Color(button, n), GM_CHAR_ACTION_COLOR) << n;
    Mouse(button, FRAME_MSG_MOUSE_UP, third);
    EXPECT_TRUE(s_chosen.empty());
    ASSERT_TRUE(List(button));
    // The release above left the list open. The first press closes it and the second reopens it
    // with the drag starting at (5, 5).
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Mouse(button, FRAME_MSG_MOUSE_MOVE, Middle(button, 3));
    EXPECT_EQ(Color(button, 3), GM_CHAR_ACTION_COLOR_HIGHLIGHT);
    Mouse(button, FRAME_MSG_MOUSE_MOVE, Middle(button, 1));
    EXPECT_EQ(Color(button, 3), GM_CHAR_ACTION_COLOR);
    EXPECT_EQ(Color(button, 1), GM_CHAR_ACTION_COLOR_HIGHLIGHT);
    // Entry 1 is highlighted here, but the release lies over entry 3 and 3 is chosen: the release
    // point decides, not the last highlight.
    Mouse(button, FRAME_MSG_MOUSE_UP, third);
    EXPECT_EQ(s_chosen, std::vector<uint32_t>{3});
    EXPECT_FALSE(List(button));
}

TEST_F(GmCharActionTest, AnEntrysOwnClickChoosesIt) {
    const FrameId button = Button(0x12);
    Mouse(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Mouse(button, FRAME_MSG_MOUSE_UP, {5, 5});  // not moved: the list stays
    ASSERT_TRUE(List(button));
    // The release is sent to the entry itself, so (1, 1) is in the entry's coordinates and the
    // button's drag tracking is not involved.
    Mouse(FrameGetChild(List(button), 4), FRAME_MSG_MOUSE_UP, {1, 1});
    EXPECT_EQ(s_chosen, std::vector<uint32_t>{4});
    EXPECT_FALSE(List(button));
}

}  // namespace
}  // namespace gmcharaction_test
