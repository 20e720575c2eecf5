/*
 * Drives an edit that completes what is typed from a set of candidate names and lists the matches
 * in a child frame list. A test makes the edit, hands over the names and gives it the focus;
 * DecodeItems then plays the part of the text system so that the items have names to match. Typed
 * characters are dispatched straight to the edit, while Press goes through the key layer. The
 * results are read back as the field's text, its selection and the codes of the items shown.
 */
#include "engine/controls/ctleditauto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextsel.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frtext.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"

namespace {

constexpr uint32_t KEY_BACKSPACE = 18;
constexpr uint32_t KEY_DOWN_ARROW = 28;

// Holds one edit without a parent. Make comes first, since the other helpers work on m_edit.
class CtlEditAutoTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_edit = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
    }
    void TearDown() override {
        // Frames go first, then the text buffers, and the property context last.
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    void Make(uint32_t styles) {
        m_edit = FrameCreate(0, styles, 1, CtlEditAutoCompleteProc, nullptr, nullptr);
        Coord2f point = {100, 400}, size = {200, 24};
        FrameSetPosition(m_edit, &point, &size);
    }
    // The candidates as the chat hands its names over: coded strings one
    // after another.
    void Candidates(const std::vector<std::u16string>& names) {
        // Each coded name is followed by a 0, and the size passed on counts these terminators.
        std::u16string packed;
        for (const std::u16string& name : names) {
            packed += TextMakeCodedV(8, TEXT_PARAM_STR1, name.c_str(), TEXT_PARAM_END);
            packed.push_back(0);
        }
        // Built after the loop because packed may move its buffer while it grows. The pointer has
        // to stay valid until FrameSendMsg returns.
        const CtlEditAutoCompleteSet set = {packed.c_str(), 0, (uint32_t)packed.size()};
        FrameSendMsg(m_edit, CTL_EDIT_AUTOCOMPLETE_MSG_SET, (uintptr_t)&set, 0);
    }
    FrameId List() const { return CtlEditAutoCompleteGetList(m_edit); }
    // The text system's answer to every item's decode: the name itself.
    void DecodeItems(const std::vector<std::u16string>& names) {
        // Uses the item code as the index into names. That holds after a first set, where codes
        // follow the order given, but not once a later set has kept some codes and dropped others.
        for (int32_t code = 0; code < 16; ++code) {
            FrameId item = FrameGetChild(List(), code);
            if (!item || (size_t)code >= names.size())
                continue;
            const FrameTextTagMsg msg = {0, names[code].c_str()};
            FrameMsgDispatch(FrameFromId(item), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
        }
    }
    void Type(char16_t c) {
        const FrameCharMsg msg = {c, 0, 0};
        FrameMsgDispatch(FrameFromId(m_edit), FRAME_MSG_CHAR, (uintptr_t)&msg, 0);
    }
    void Press(uint32_t key) {
        // Names no frame, so the edit must have the focus to get the key.
        FrameKeyDown(key, 0, 0);
        FrameKeyUp(key, 0, 0);
    }
    std::u16string Text() const {
        char16_t text[64] = {};
        CtlEditGetText(m_edit, text, 64);
        return text;
    }
    std::vector<int32_t> Shown() const {
        // Codes come out in rising order, whatever order the list displays them in, and codes from
        // 16 up are not looked at.
        std::vector<int32_t> codes;
        for (int32_t code = 0; code < 16; ++code)
            if (FrameGetChild(List(), code) && CtlFrameListIsItemShown(List(), code))
                codes.push_back(code);
        return codes;
    }
};

const std::vector<std::u16string> NAMES = {u"Mark Stone", u"Aldis Fen", u"Mara Quill"};

TEST_F(CtlEditAutoTest, TypingListsTheMatchesAndCompletesToTheFirst) {
    Make(CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_ALL);
    Candidates(NAMES);
    EXPECT_FALSE(List());
    FrameSetFocus(m_edit);
    ASSERT_TRUE(List());  // every name while the field is empty
    DecodeItems(NAMES);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 1, 2}));
    // A small "ma" matches "Mark Stone" (0) and "Mara Quill" (2). Mara sorts before Mark, so it
    // completes the text although its code is higher.
    Type(u'm');
    Type(u'a');
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 2}));
    // The first in the list's natural order, the completed tail selected.
    EXPECT_EQ(Text(), u"Mara Quill");
    const CtlEditSelection selection = CtlEditGetSelection(m_edit);
    // Either end of the selection may be the cursor, so the ends are compared by size: 2 after the
    // typed letters, 10 at the end of "Mara Quill".
    EXPECT_EQ(std::min(selection.cursor, selection.selectionTerm), 2u);
    EXPECT_EQ(std::max(selection.cursor, selection.selectionTerm), 10u);
    // Backspace takes the selected tail and completes nothing again.
    Press(KEY_BACKSPACE);
    // The typed "ma" has taken the capital of the name and keeps it when the tail goes.
    EXPECT_EQ(Text(), u"Ma");
    EXPECT_EQ(Shown(), (std::vector<int32_t>{0, 2}));
}

TEST_F(CtlEditAutoTest, DownWalksTheShownNamesAndComesBackToTheTypedText) {
    Make(CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_ALL);
    Candidates(NAMES);
    FrameSetFocus(m_edit);
    DecodeItems(NAMES);
    // One name starts with an a, so the first Down reaches it and the second already leaves the
    // list.
    Type(u'a');
    EXPECT_EQ(Text(), u"Aldis Fen");
    Press(KEY_BACKSPACE);
    EXPECT_EQ(Text(), u"A");
    Press(KEY_DOWN_ARROW);
    EXPECT_EQ(Text(), u"Aldis Fen");
    Press(KEY_DOWN_ARROW);  // past the last shown name
    EXPECT_EQ(Text(), u"A");
    EXPECT_FALSE(CtlFrameListTryGetSelection(List()).hasSelection);
}

TEST_F(CtlEditAutoTest, TheSameNamesKeepTheirItemsAndDroppedOnesGo) {
    Make(CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_ALL);
    Candidates(NAMES);
    FrameSetFocus(m_edit);
    const FrameId mara = FrameGetChild(List(), 2);
    ASSERT_TRUE(mara);
    // The first set gave Mark 0, Aldis 1 and Mara 2. Here Mara keeps code 2 despite the new order
    // and case, code 1 goes with Aldis and is not used again, and Ann gets 3.
    Candidates({u"MARA QUILL", u"Mark Stone", u"Ann"});  // equal without case
    EXPECT_EQ(FrameGetChild(List(), 2), mara);
    EXPECT_FALSE(FrameGetChild(List(), 1));  // Aldis Fen
    EXPECT_TRUE(FrameGetChild(List(), 3));   // Ann, the next code
}

// Without the show-all style the list depends on typed text: it opens with the first character and
// goes when the field is empty or loses the focus.
TEST_F(CtlEditAutoTest, TheListClosesWithTheFocusAndAnEmptyField) {
    Make(0);
    Candidates(NAMES);
    FrameSetFocus(m_edit);
    EXPECT_FALSE(List());  // not without typing
    // No name starts with z, yet the list is expected to exist: List() tells that the frame is
    // there, not that it shows an item.
    Type(u'z');
    EXPECT_TRUE(List());
    Press(KEY_BACKSPACE);
    EXPECT_FALSE(List());
    Type(u'm');
    ASSERT_TRUE(List());
    FrameSetFocus(0);
    EXPECT_FALSE(List());
}

}  // namespace
