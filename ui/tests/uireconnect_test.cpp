// The reconnect dialog on the real frame system and controls.
#include "ui/uireconnect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grtransform.h"
#include "engine/text/textapi.h"
#include "engine/frame/tests/frametest.h"
#include "ui/tests/uicardtest.h"
#include "ui/tests/uitestdeath.h"

namespace {

// A frame procedure is a plain function without access to the fixture, so what the parent hears is
// kept here. SetUp clears it for each case.
std::vector<uint32_t> s_reconnectNotices;

// Stands in for the owner of the dialog. It keeps and swallows notifications from FRAME_NOTIFY_EX
// on and passes the rest to the default procedure, so the frame system's own notices do not appear
// in the list.
int32_t ReconnectParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT &&
        reinterpret_cast<FrameNotifyRec*>(first)->notifyId >= FRAME_NOTIFY_EX) {
        s_reconnectNotices.push_back(reinterpret_cast<FrameNotifyRec*>(first)->notifyId);
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// The dialog is made as a child of the recording parent, and TearDown destroys only that parent.
class UiReconnectTest : public FrameTest {
protected:
    UiCardTestContext testContext;
    FrameId parent = 0, dialog = 0;
    void SetUp() override {
        FrameTest::SetUp();
        GrTransformStacksInit();
        s_reconnectNotices.clear();
        parent = FrameCreate(FrameGetId(root), 0, 1, ReconnectParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        FrameDestroy(parent);
        FrameTest::TearDown();
    }
    // A countdown of 0 leaves it out; with 1 the dialog starts at three seconds.
    void Open(uint32_t countdown) {
        UiReconnectCreateParam param = {countdown, TextMakeCoded(7)};
        dialog = FrameCreate(parent, 0, 2, UiReconnectDlgProc, &param, u"Reconnect");
        ASSERT_TRUE(dialog);
    }
    // Updates only the dialog, so the countdown moves by exactly the given step.
    void Tick(float seconds) {
        FrameUpdateMsg msg = {seconds, seconds};
        FrameMsgDispatch(FrameFromId(dialog), FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
    FrameId Child(int32_t code) { return FrameGetChild(dialog, code); }
    std::u16string TimerText() {
        TArray<char16_t> coded;
        CtlTextGetCodedText(Child(RECONNECT_TXT_TIMER), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Both numbers are passed as finished two-digit strings, since the text takes string
    // parameters.
    static std::u16string Expected(const char16_t* minutes, const char16_t* seconds) {
        return TextMakeCodedV(TEXT_RECONNECT_COUNTDOWN, TEXT_PARAM_STR1, minutes, TEXT_PARAM_STR1 + 1, seconds,
                              TEXT_PARAM_END);
    }
};

TEST_F(UiReconnectTest, WithoutCountdownTheAcceptButtonIsReadyAtOnce) {
    Open(0);
    EXPECT_TRUE(FrameIsEnabled(Child(RECONNECT_BTN_YES)));
    EXPECT_FALSE(Child(RECONNECT_TXT_TIMER));
    EXPECT_TRUE(Child(RECONNECT_TXT_MESSAGE));
    EXPECT_TRUE(Child(RECONNECT_IMG_ICON));
    EXPECT_TRUE(FrameTestStyles(dialog, FRAME_STYLE_MODAL));
}

// The seconds left are rounded up: 2.5 still shows 03, 2.0 shows 02 and 1.0 shows 01. After 2.99 s
// the timer text is still there; 0.02 s later the count is past zero, the text is removed and the
// accept button is enabled.
TEST_F(UiReconnectTest, TheCountdownShowsThreeTwoOneThenEnablesAccept) {
    Open(1);
    EXPECT_FALSE(FrameIsEnabled(Child(RECONNECT_BTN_YES)));
    ASSERT_TRUE(Child(RECONNECT_TXT_TIMER));
    EXPECT_EQ(TimerText(), Expected(u"00", u"03"));
    Tick(0.5f);
    EXPECT_EQ(TimerText(), Expected(u"00", u"03"));
    Tick(0.5f);
    EXPECT_EQ(TimerText(), Expected(u"00", u"02"));
    Tick(1.0f);
    EXPECT_EQ(TimerText(), Expected(u"00", u"01"));
    EXPECT_FALSE(FrameIsEnabled(Child(RECONNECT_BTN_YES)));
    Tick(0.99f);
    EXPECT_TRUE(Child(RECONNECT_TXT_TIMER));
    Tick(0.02f);
    EXPECT_FALSE(Child(RECONNECT_TXT_TIMER));
    EXPECT_TRUE(FrameIsEnabled(Child(RECONNECT_BTN_YES)));
}

TEST_F(UiReconnectTest, ButtonsTellTheParent) {
    Open(0);
    // The notices are raised from the buttons themselves, so the path from button through dialog
    // to parent is covered, in the order of the clicks.
    FrameNotify(Child(RECONNECT_BTN_YES), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    FrameNotify(Child(RECONNECT_BTN_NO), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(s_reconnectNotices, (std::vector<uint32_t>{RECONNECT_NOTIFY_YES, RECONNECT_NOTIFY_NO}));
}

using UiReconnectDeathTest = UiReconnectTest;

TEST_F(UiReconnectDeathTest, ADialogWithoutItsParameterIsAProgrammingError) {
    UiFastDeathTests fast;
    EXPECT_DEATH(FrameCreate(parent, 0, 2, UiReconnectDlgProc, nullptr, nullptr), "msg.createParam");
}

class UiReconnectText : public ::testing::Test {
protected:
    UiCardTestContext testContext;
};

TEST_F(UiReconnectText, MinutesAndSecondsAreTwoDigitsEach) {
    // The sign is dropped: 75 seconds are 1 x 60 + 15, shown as 01 and 15.
    EXPECT_EQ(std::u16string(UiReconnectCountdownText(-75.0f)),
              std::u16string(TextMakeCodedV(TEXT_RECONNECT_COUNTDOWN, TEXT_PARAM_STR1, u"01", TEXT_PARAM_STR1 + 1,
                                            u"15", TEXT_PARAM_END)));
}

}  // namespace
