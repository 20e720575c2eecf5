/*
 * Drives the error dialogs and the network-wait dialog through a scripted frame system. Each test
 * creates a dialog under one parent, sends notifications as if the user had pressed a button or
 * followed a link, and then reads what reached the parent from the recorded messages. Link ids are
 * caught by a launcher that only records them. Tests that count notices clear the record after
 * creation, so that only the answer is left in it.
 */
#include "ui/dialog/uierrordlg.h"

#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "param/param.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/dialog/uierror.h"

namespace {

std::vector<uint32_t> s_urls;
void RecordUrl(uint32_t urlId) {
    s_urls.push_back(urlId);
}

// The notifications of their own the parent received (child code,
// notification); the frame system's created and destroyed notices are left out.
std::vector<std::pair<int32_t, uint32_t>> Notices() {
    // A sender may be destroyed by the time the list is read, and then its code can no longer be
    // asked; such entries carry -100 instead.
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (const SentMsg& m : s_sent)
        if (m.msg == FRAME_MSG_NOTIFY_PARENT && (uint32_t)m.values[1] >= FRAME_NOTIFY_EX)
            out.push_back({FrameIsValid((FrameId)m.values[0]) ? FrameGetCode((FrameId)m.values[0]) : -100,
                           (uint32_t)m.values[1]});
    return out;
}

// The text sits on the page of a view inside the message dialog, so it takes two steps to reach.
// An empty array gives an empty string without its pointer being read.
std::u16string CodedTextOf(FrameId message) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(message, DLG_MSG_TEXT)), &coded);
    return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
}

class UiErrorDlgTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    // The frame system of the base fixture comes up first, since the parent frame made at the end
    // needs it.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_urls.clear();
        UiErrorDlgSetUrlLauncher(RecordUrl);
        m_parent = Make(0, 0, 2);
    }
    // Frames go before the frame system, and the text buffers and the property context follow,
    // roughly the reverse of SetUp.
    void TearDown() override {
        UiErrorDlgSetUrlLauncher(nullptr);
        FrameDestroyChildren(1);
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
};

TEST_F(UiErrorDlgTest, StylesAndClassesByCode) {
    struct Row {
        uint32_t code;
        FrameProc proc;
        uint32_t styles;
        uint32_t childStyles;  // of the message dialog, 0: not checked
    } rows[] = {
        {5, UiErrorDlgProc, 0xA0, 0x188000},
        {227, UiErrorDlgProc, 0x20A0, 0x188000 | DLG_MSG_STYLE_WIDE},
        {104, UiErrorQuestionDlgProc, 0xA0, 0x49000},
        {14, UiErrorAccountDlgProc, 0x80, 0},
    };
    // The error code alone picks the dialog class here, since text, parent and child id are the
    // same in each row. Code 227 differs from code 5 by the wide style on the message and by
    // 0x2000 on the dialog.
    for (const Row& r : rows) {
        FrameId id = UiErrorCreateDialog(m_parent, 16, TextMakeCoded(1258), r.code);
        ASSERT_TRUE(id) << r.code;
        EXPECT_TRUE(FrameHasClass(id, r.proc)) << r.code;
        EXPECT_TRUE(FrameHasClass(id, UiCtlDlgProc)) << r.code;
        // Only the low sixteen style bits are compared; higher ones are left unchecked.
        EXPECT_EQ(FrameTestStyles(id, 0xFFFFFFFF) & 0xFFFF, r.styles) << r.code;
        FrameId child = FrameGetChild(id, 0);
        ASSERT_TRUE(child);
        if (r.childStyles) {
            EXPECT_EQ(FrameTestStyles(child, r.childStyles), r.childStyles) << r.code;
        }
        FrameDestroy(id);
    }
    FrameId wide = UiErrorCreateDialogText(m_parent, 14, TextMakeCoded(1), true, false);
    EXPECT_FALSE(FrameTestStyles(FrameGetChild(wide, 0), DLG_MSG_STYLE_IMAGE_0));
}

// The text ends with the code as three digits.
TEST_F(UiErrorDlgTest, TextCarriesTheCode) {
    FrameId id = UiErrorCreateDialogForCode(m_parent, 16, 5);
    std::u16string text = CodedTextOf(FrameGetChild(id, 0));
    // The outer text 1240 takes two parameters: 0x10A holds the nested text 1258 and 0x108 the
    // literal digits, each closed by word 1. Code 5 is padded to 005.
    std::u16string want = {(char16_t)(0x100 + 1240), 0x10A, (char16_t)(0x100 + 1258), 1, 0x108, u'0', u'0', u'5', 1};
    EXPECT_EQ(text, want);
    uint8_t rec[8] = {175, 0, 0, 0, 0x97, 0x04, 0, 0};
    FrameId store = UiErrorCreateDialogEvent(m_parent, 17, UI_ERROR_KIND_STORE_A, rec, sizeof(rec));
    // The combined store code 175 * 10000 + 1175 is longer than three digits and appears in full.
    EXPECT_NE(CodedTextOf(FrameGetChild(store, 0)).find(u"\x108" u"1751175\x1"), std::u16string::npos);
}

TEST_F(UiErrorDlgTest, ClosingAndLinks) {
    FrameId id = UiErrorCreateDialogForCode(m_parent, 16, 7);
    FrameId child = FrameGetChild(id, 0);
    // Drops the messages sent during creation, so the count below covers only the answers.
    s_sent.clear();
    // Link 3 leads to URL id 37. Following a link leaves the dialog open, while OK destroys it and
    // sends the parent a single closed notice.
    FrameNotify(child, DLG_MSG_NOTIFY_LINK, 3, 0);
    FrameNotify(child, DLG_MSG_NOTIFY_LINK, 10, 0);  // no such link: logged
    EXPECT_EQ(s_urls, std::vector<uint32_t>({37}));
    EXPECT_TRUE(FrameIsValid(id));
    FrameNotify(child, DLG_MSG_NOTIFY_OK, 0, 0);
    EXPECT_FALSE(FrameIsValid(id));
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].second, UI_ERROR_NOTIFY_CLOSED);
}

// Both dialogs answer alike: OK reaches the parent as 7 and Cancel as 6, and either one destroys
// the dialog. The sender is gone when the notices are read, so only the notification number is
// compared.
TEST_F(UiErrorDlgTest, QuestionAndAccountAnswers) {
    struct Row {
        uint32_t code;
        uint32_t childNotice;
        uint32_t parentNotice;
    } rows[] = {
        {104, DLG_MSG_NOTIFY_OK, 7},
        {104, DLG_MSG_NOTIFY_CANCEL, 6},
        {14, DLG_MSG_NOTIFY_OK, 7},
        {14, DLG_MSG_NOTIFY_CANCEL, 6},
    };
    for (const Row& r : rows) {
        FrameId id = UiErrorCreateDialog(m_parent, 12, TextMakeCoded(1), r.code);
        s_sent.clear();
        FrameNotify(FrameGetChild(id, 0), r.childNotice, 0, 0);
        EXPECT_FALSE(FrameIsValid(id));
        auto notices = Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].second, r.parentNotice) << r.code << " " << r.childNotice;
    }
}

TEST_F(UiErrorDlgTest, NetCancelShowsAfterThreeSecondsAndStays) {
    FrameId id = FrameCreate(m_parent, 0x80, 13, UiDlgNetCancelProc, nullptr, nullptr);
    ASSERT_TRUE(id);
    EXPECT_TRUE(FrameHasClass(id, UiCtlDlgProc));
    EXPECT_FALSE(FrameIsShown(id));
    EXPECT_EQ(CodedTextOf(id), std::u16string({(char16_t)(0x100 + 342)}));
    // The two steps stop on either side of the 3 second delay, at 2.9 and at 3.1.
    FrameTimerAdvance(2.9f);
    EXPECT_FALSE(FrameIsShown(id));
    FrameTimerAdvance(0.2f);
    EXPECT_TRUE(FrameIsShown(id));
    s_sent.clear();
    // Cancel only tells the parent. The dialog is still valid afterwards, so its child code 13 can
    // be read along with the notice.
    FrameNotify(FrameGetChild(id, DLG_MSG_BTN_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(FrameIsValid(id));
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_pair(13, UI_NET_CANCEL_NOTIFY_CANCEL));
}

TEST_F(UiErrorDlgTest, NetCancelOtherTimerIsFatal) {
    FrameId id = FrameCreate(m_parent, 0x80, 13, UiDlgNetCancelProc, nullptr, nullptr);
    // This timer has key 1 and is due at 0.5 seconds, well before the dialog's own, so advancing
    // by 1 second reaches the assertion on the key.
    FrameSetTimer(id, 1, 0.5f);
    EXPECT_DEATH(FrameTimerAdvance(1.0f), "code == 0");
}

}  // namespace
