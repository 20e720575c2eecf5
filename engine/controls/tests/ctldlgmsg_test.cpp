/*
 * Checks the message dialog: which buttons its styles make, which of them take Enter and Escape,
 * what it tells its parent, when it closes and how it lays out its parts. Each test creates a
 * dialog under an owner frame whose procedure, DlgOwnerProc, collects the notices in s_dlgNotices.
 * Keys, clicks or a notice from the text page then drive the dialog, and the test compares the
 * collected notices and whether the frame is still valid. A second procedure, DlgLookProc, sits on
 * top of the dialog to supply other procedures for its buttons and text.
 */
#include "engine/controls/ctldlgmsg.h"

#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/tests/frscript.h"

namespace {

struct DlgNotice {
    uint32_t id, value;
};
std::vector<DlgNotice> s_dlgNotices;
// Makes the owner destroy the sender while its notice is still being handled.
bool s_destroyOnNotice = false;

// Records notices from id 6 up and ignores lower ones. The cast is made for every message, but `n`
// may be read only once the message is known to be FRAME_MSG_NOTIFY_PARENT, so the order of the
// conditions matters.
int32_t DlgOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6) {
        s_dlgNotices.push_back({n->notifyId, n->notifyData});
        if (s_destroyOnNotice)
            FrameDestroy(n->frameId);
    }
    return FrameDefProc(hdr, first, second);
}

// Same body as TextLookProc on purpose: the two differ only as functions, and that is what
// FrameHasClass tells apart.
int32_t ButtonLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}
int32_t TextLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}

// A look on the message dialog: names the procedures of its parts.
int32_t DlgLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = DlgMsgProc;
        return 0;
    }
    // The answer goes out through the second argument, buttons first and text second. Returning 0
    // here keeps the request from reaching FrameDefProc.
    if (hdr->frameId && hdr->msgId == DLG_MSG_MSG_LOOK) {
        *reinterpret_cast<DlgMsgLook*>(second) = {ButtonLookProc, TextLookProc};
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

class DlgMsgTest : public FrameScriptTest {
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
        // The only font and text style these tests register; they come before any dialog is
        // created.
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, DlgOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {800, 600};
        FrameSetPosition(owner, &at, &size);
        // Both are file-level statics that outlive the fixture object, so leftovers of an earlier
        // test have to be cleared here.
        s_dlgNotices.clear();
        s_destroyOnNotice = false;
    }
    void TearDown() override {
        // The frames are torn down while the property context is still current; only then is it
        // detached and destroyed.
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // The layout is run at once, so the parts have their places when the caller gets the id. The
    // 400 by 200 size is what the position checks count on.
    FrameId Dialog(uint32_t styles, FrameProc proc = DlgMsgProc) {
        FrameId id = FrameCreate(owner, styles, 1, proc, nullptr, nullptr);
        Coord2f at = {100, 100}, size = {400, 200};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        return id;
    }
    static void Key(uint32_t key) {
        FrameKeyDown(key, 0, 0);
        FrameKeyUp(key, 0, 0);
    }
    // Walks the child codes upwards, which is why the expected lists in the cases are in ascending
    // order.
    static std::vector<int32_t> Children(FrameId id) {
        std::vector<int32_t> out;
        for (int32_t code = DLG_MSG_ICON; code <= DLG_MSG_BTN_YES; ++code)
            if (FrameGetChild(id, code))
                out.push_back(code);
        return out;
    }
};

// Without answer buttons the dialog makes button 2 and gives it both keys; the check box does not
// count as an answer. A single OK takes both keys too. With a pair the agreeing button gets Enter
// and the other Escape, and with Yes, No and Cancel the No button, 4, gets neither.
TEST_F(DlgMsgTest, ButtonStylesMakeTheirButtonsAndKeys) {
    constexpr uint32_t ENTER = CTL_BTN_STYLE_DEFAULT, ESC = CTL_BTN_STYLE_ESCAPE;
    struct Case {
        uint32_t styles;
        std::vector<int32_t> children;
        std::vector<std::pair<int32_t, uint32_t>> keys;  // button, its key styles
    } cases[] = {
        {0, {1, 2}, {{2, ENTER | ESC}}},
        {DLG_MSG_STYLE_BTN_OK, {1, 5}, {{5, ENTER | ESC}}},
        {DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL, {1, 2, 5}, {{5, ENTER}, {2, ESC}}},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, {1, 4, 6}, {{6, ENTER}, {4, ESC}}},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL, {1, 2, 4, 6},
         {{6, ENTER}, {4, 0}, {2, ESC}}},
        {DLG_MSG_STYLE_BTN_YES, {1, 2}, {{2, ENTER | ESC}}},  // Yes alone makes no pair
        {DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_IMAGE_1, {0, 1, 2, 3}, {{2, ENTER | ESC}}},
    };
    for (const Case& c : cases) {
        FrameId id = Dialog(c.styles);
        EXPECT_EQ(Children(id), c.children) << std::hex << c.styles;
        // The mask holds both key bits as well as 0x220300, so a key style that should be absent
        // fails too: for No among three buttons the result must be exactly 0x220300.
        for (auto [code, keys] : c.keys)
            EXPECT_EQ(FrameTestStyles(FrameGetChild(id, code), ENTER | ESC | 0x220300), keys | 0x220300)
                << std::hex << c.styles << " button " << code;
        EXPECT_TRUE(FrameTestStyles(id, 0x30)) << "the dialog's own frame styles";
        // Every case uses child code 1 under the same owner, so the dialog goes before the next
        // one is made.
        FrameDestroy(id);
    }
}

TEST_F(DlgMsgTest, EnterAndEscapeNotifyAndClose) {
    FrameId single = Dialog(0);
    Key(CTL_BTN_KEY_ENTER);
    ASSERT_EQ(s_dlgNotices.size(), 1u);
    EXPECT_EQ(s_dlgNotices[0].id, DLG_MSG_NOTIFY_CANCEL);
    EXPECT_FALSE(FrameIsValid(single)) << "closed after the button";

    constexpr uint32_t YNC = DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL;
    struct Case {
        uint32_t key, notice;
    } cases[] = {{CTL_BTN_KEY_ENTER, DLG_MSG_NOTIFY_YES}, {CTL_BTN_KEY_ESCAPE, DLG_MSG_NOTIFY_CANCEL}};
    // An answer closes the dialog, so each key needs a new one and an empty notice list.
    for (const Case& c : cases) {
        s_dlgNotices.clear();
        FrameId id = Dialog(YNC);
        Key(c.key);
        ASSERT_EQ(s_dlgNotices.size(), 1u) << c.key;
        EXPECT_EQ(s_dlgNotices[0].id, c.notice);
        EXPECT_FALSE(FrameIsValid(id));
    }
    // No answers a click only.
    s_dlgNotices.clear();
    // DLG_MSG_STYLE_KEEP_OPEN lets two buttons be clicked in one dialog; otherwise the first click
    // would close it before Yes could be looked up.
    FrameId id = Dialog(YNC | DLG_MSG_STYLE_KEEP_OPEN);
    CtlMsgSend70(FrameGetChild(id, DLG_MSG_BTN_NO));
    CtlMsgSend70(FrameGetChild(id, DLG_MSG_BTN_YES));
    ASSERT_EQ(s_dlgNotices.size(), 2u);
    EXPECT_EQ(s_dlgNotices[0].id, DLG_MSG_NOTIFY_NO);
    EXPECT_EQ(s_dlgNotices[1].id, DLG_MSG_NOTIFY_YES);
    EXPECT_TRUE(FrameIsValid(id)) << "kept open";
}

// The owner destroys the dialog from inside the OK notice, so when control returns to the dialog
// its frame is already gone. Its own closing step must then leave other frames alone, which the
// sibling `next` shows, and the notice must have come only once.
TEST_F(DlgMsgTest, AParentThatDestroysTheDialogInTheNoticeIsNotDestroyedTwice) {
    s_destroyOnNotice = true;
    FrameId id = Dialog(DLG_MSG_STYLE_BTN_OK);
    FrameId next = FrameCreate(owner, 0, 2, ScriptProc, nullptr, nullptr);
    CtlMsgSend70(FrameGetChild(id, DLG_MSG_BTN_OK));
    EXPECT_FALSE(FrameIsValid(id));
    EXPECT_TRUE(FrameIsValid(next)) << "a reused id would have gone too";
    ASSERT_EQ(s_dlgNotices.size(), 1u);
    EXPECT_EQ(s_dlgNotices[0].id, DLG_MSG_NOTIFY_OK);
}

TEST_F(DlgMsgTest, TheCheckBoxReportsAndKeepsTheDialog) {
    FrameId id = Dialog(DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_BTN_OK);
    EXPECT_FALSE(DlgMsgIsChecked(id));
    DlgMsgSetChecked(id, 1);
    EXPECT_TRUE(DlgMsgIsChecked(id));
    EXPECT_TRUE(s_dlgNotices.empty()) << "74 does not notify";
    // The box was set to checked above, so the first click clears it and reports 0, and the second
    // sets it and reports 1. Neither closes the dialog, though DLG_MSG_STYLE_KEEP_OPEN is not set.
    CtlMsgSend70(FrameGetChild(id, DLG_MSG_BTN_CHECK));
    CtlMsgSend70(FrameGetChild(id, DLG_MSG_BTN_CHECK));
    ASSERT_EQ(s_dlgNotices.size(), 2u);
    EXPECT_EQ(s_dlgNotices[0].id, DLG_MSG_NOTIFY_CHECK);
    EXPECT_EQ(s_dlgNotices[0].value, 0u);
    EXPECT_EQ(s_dlgNotices[1].value, 1u);
    EXPECT_TRUE(FrameIsValid(id));
}

TEST_F(DlgMsgTest, LinksNotifyAndClose) {
    FrameId id = Dialog(DLG_MSG_STYLE_BTN_OK);
    // The notice is sent as if from the page inside the text view. The dialog turns it into
    // DLG_MSG_NOTIFY_LINK and passes the data 42 on unchanged.
    FrameNotify(CtlViewGetPage(FrameGetChild(id, DLG_MSG_TEXT)), 7, 42, 0);
    ASSERT_EQ(s_dlgNotices.size(), 1u);
    EXPECT_EQ(s_dlgNotices[0].id, DLG_MSG_NOTIFY_LINK);
    EXPECT_EQ(s_dlgNotices[0].value, 42u);
    EXPECT_FALSE(FrameIsValid(id));
}

TEST_F(DlgMsgTest, ALookNamesTheProceduresOfButtonsAndText) {
    FrameId id = Dialog(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_CHECK, DlgLookProc);
    for (int32_t code : {DLG_MSG_BTN_OK, DLG_MSG_BTN_CANCEL, DLG_MSG_BTN_CHECK})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(id, code), ButtonLookProc)) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(id, DLG_MSG_TEXT), TextLookProc));
    EXPECT_FALSE(FrameHasClass(FrameGetChild(id, DLG_MSG_TEXT), ButtonLookProc));
    // A dialog without the look, made while the other one still exists, shows that the look
    // belongs to its own dialog only.
    FrameId bare = Dialog(DLG_MSG_STYLE_BTN_OK);
    EXPECT_FALSE(FrameHasClass(FrameGetChild(bare, DLG_MSG_BTN_OK), ButtonLookProc));
}

TEST_F(DlgMsgTest, AShortTextStillGivesTheSmallestDialog) {
    for (uint32_t styles : {0u, DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_IMAGE_0, DLG_MSG_STYLE_WIDE}) {
        FrameId id = Dialog(styles);
        Coord2f size = {0, 0};
        // Asks for the natural size because the 400 by 200 set by Dialog would meet both limits
        // whatever the layout wanted. No text is set at all, so the minimum has to come from the
        // dialog itself.
        FrameGetNaturalSize(&size, id);
        EXPECT_GE(size.x, 330) << std::hex << styles;
        EXPECT_GE(size.y, 130) << std::hex << styles;
        FrameDestroy(id);
    }
}

TEST_F(DlgMsgTest, ButtonsSitAlongTheBottomRightAtLeast120Wide) {
    FrameId id = Dialog(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_IMAGE_2);
    FrameLayoutRun();
    Coord2f cancelAt, cancelSize, okAt, okSize, textAt, textSize, iconAt, iconSize;
    FrameGetLayout(FrameGetChild(id, DLG_MSG_BTN_CANCEL), &cancelAt, &cancelSize, nullptr, nullptr);
    FrameGetLayout(FrameGetChild(id, DLG_MSG_BTN_OK), &okAt, &okSize, nullptr, nullptr);
    FrameGetLayout(FrameGetChild(id, DLG_MSG_TEXT), &textAt, &textSize, nullptr, nullptr);
    FrameGetLayout(FrameGetChild(id, DLG_MSG_ICON), &iconAt, &iconSize, nullptr, nullptr);
    // Positions are relative to the dialog and y grows upwards: the dialog stands at x 100, yet
    // Cancel ends at 400, its width, and y 0 is the bottom edge. If Cancel were 120 wide it would
    // start at 280, and OK would have to end there. The text starts at 66, the 56 of the icon plus
    // a gap of 10.
    EXPECT_GE(cancelSize.x, 120);
    EXPECT_FLOAT_EQ(cancelAt.y, 0);
    EXPECT_FLOAT_EQ(cancelAt.x + cancelSize.x, 400) << "Cancel first, at the right edge";
    EXPECT_FLOAT_EQ(okAt.x + okSize.x, cancelAt.x) << "OK left of it";
    EXPECT_FLOAT_EQ(iconSize.x, 56);
    EXPECT_FLOAT_EQ(iconSize.y, 56);
    EXPECT_FLOAT_EQ(iconAt.x, 0);
    EXPECT_FLOAT_EQ(textAt.x, 66) << "right of the icon and its gap";
    EXPECT_GT(textAt.y, cancelAt.y + cancelSize.y) << "above the buttons";
}

using DlgMsgDeathTest = DlgMsgTest;

TEST_F(DlgMsgDeathTest, TheCheckBoxMessagesNeedTheCheckStyle) {
    // Only OK is requested, so there is no check box for the two calls to read or set.
    FrameId id = Dialog(DLG_MSG_STYLE_BTN_OK);
    EXPECT_DEATH(DlgMsgIsChecked(id), "DLG_MSG_STYLE_BTN_CHECK");
    EXPECT_DEATH(DlgMsgSetChecked(id, 1), "DLG_MSG_STYLE_BTN_CHECK");
    EXPECT_DEATH(DlgMsgSetImageList(nullptr), "imageList");
}

}  // namespace
