// The character-kind dialog on the real frame system, controls and
// carousel, with the account's access from the test.
#include "ui/uicharkind.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/gr/grtransform.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/frame/tests/frametest.h"
#include "ui/tests/uicardtest.h"
#include "ui/uicardselectint.h"

namespace {

// Holds the id and data alone, since the dialog's choice travels in notifyData and no record has
// to be followed.
struct KindNotice {
    uint32_t id, data;
};
std::vector<KindNotice> s_kindNotices;
// What the account is said to have. The dialog reads these through s_kindAccess, so they must be
// set before it is created, as Open does.
uint32_t s_kindChapter, s_kindMask;

// Records the dialog's own notices and ends them here; all other messages take the default path.
int32_t KindParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT &&
        reinterpret_cast<FrameNotifyRec*>(first)->notifyId >= FRAME_NOTIFY_EX) {
        auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
        s_kindNotices.push_back({rec->notifyId, rec->notifyData});
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// The lambdas capture nothing, so they convert to plain function pointers, and they read the
// variables at the time of the call.
const UiCharKindAccess s_kindAccess = {[]() { return s_kindChapter; }, []() { return s_kindMask; }};

class UiCharKindTest : public FrameTest {
protected:
    UiCardTestContext testContext;
    FrameId parent = 0, dialog = 0;
    void SetUp() override {
        FrameTest::SetUp();
        GrTransformStacksInit();
        SndFakePlaysReset();
        s_kindNotices.clear();
        UiCharKindSetAccess(&s_kindAccess);
        parent = FrameCreate(FrameGetId(root), 0, 1, KindParentProc, nullptr, nullptr);
    }
    // The dialog goes with its parent while the access is still in place; the access is withdrawn
    // after that.
    void TearDown() override {
        FrameDestroy(parent);
        UiCharKindSetAccess(nullptr);
        EXPECT_EQ(UiCardSelectLiveCards(), 0u);
        FrameTest::TearDown();
    }
    // The assertion leaves this helper but not the calling test, which then goes on with a dialog
    // id of 0.
    void Open(uint32_t chapter, uint32_t mask) {
        s_kindChapter = chapter;
        s_kindMask = mask;
        dialog = FrameCreate(parent, 0, 2, UiCharKindDlgProc, nullptr, u"CharKind");
        ASSERT_TRUE(dialog);
    }
    FrameId Cards() { return FrameGetChild(dialog, CHARKIND_CARDS); }
    UiCardSelect* Carousel() { return UiCardSelectOf(Cards()); }
    uint32_t Selected() { return (uint32_t)FrameSendMsg(Cards(), CARDSELECT_MSG_GET_SELECTED, 0, 0); }
    // Sends the notice in the carousel's name, without moving a mouse. The record lies on the
    // stack and has to last just for the call.
    void Hover(uint32_t card, uint32_t hovered) {
        UiCardSelectNotify record = {hovered, card};
        FrameNotify(Cards(), CARDSELECT_NOTIFY_HOVER, 0, (uintptr_t)&record);
    }
};

TEST_F(UiCharKindTest, CardsFollowTheAccountsAccess) {
    // A chapter above 0 opens the first card and a mask with a bit set opens the second. The first
    // available card is preselected: 0 and 4 give card 1, and 0 and 0 give no selection.
    struct Case {
        uint32_t chapter, mask;
        bool pvm, pvp;
        uint32_t selected;
    } cases[] = {{1, 1, true, true, 0}, {1, 0, true, false, 0}, {0, 4, false, true, 1}, {0, 0, false, false, CARDSELECT_NONE}};
    for (const Case& c : cases) {
        Open(c.chapter, c.mask);
        UiCardSelect* cards = Carousel();
        ASSERT_TRUE(cards);
        ASSERT_EQ(cards->m_cards.Count(), 2u);
        EXPECT_EQ((cards->m_cards[0]->flags & CARD_ENABLED) != 0, c.pvm);
        EXPECT_EQ((cards->m_cards[1]->flags & CARD_ENABLED) != 0, c.pvp);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_FALSE(cards->m_cards[0]->labelText.empty());
        // Frees the child code under the parent, as the next case opens its dialog with the same
        // one.
        FrameDestroy(dialog);
    }
    // The selection made while opening is not reported to the parent.
    EXPECT_TRUE(s_kindNotices.empty());
}

TEST_F(UiCharKindTest, RestrictionNoticesShowOnlyOverUnavailableCards) {
    Open(1, 0);
    // The first card is available with chapter 1, so hovering over it creates no notice.
    Hover(0, 1);
    EXPECT_FALSE(FrameGetChild(dialog, CHARKIND_PVM_RESTRICT));
    Hover(1, 1);
    FrameId notice = FrameGetChild(dialog, CHARKIND_PVP_RESTRICT);
    ASSERT_TRUE(notice);
    Hover(1, 0);
    EXPECT_EQ(FrameGetChild(dialog, CHARKIND_PVP_RESTRICT), notice);  // it fades, it stays
    FrameDestroy(dialog);
    // With neither card, both notices can appear; only the first has a tip.
    Open(0, 0);
    Hover(0, 1);
    Hover(1, 1);
    ASSERT_TRUE(FrameGetChild(dialog, CHARKIND_PVM_RESTRICT));
    ASSERT_TRUE(FrameGetChild(dialog, CHARKIND_PVP_RESTRICT));
    EXPECT_TRUE(FrameHasTip(FrameGetChild(dialog, CHARKIND_PVM_RESTRICT)));
    EXPECT_FALSE(FrameHasTip(FrameGetChild(dialog, CHARKIND_PVP_RESTRICT)));
}

TEST_F(UiCharKindTest, NextConfirmsTheSelectedCardAndBackLeaves) {
    // Chapter 0 and mask 1 leave just the second card, so it is preselected and Next reports 1
    // without a click on a card.
    Open(0, 1);
    FrameNotify(FrameGetChild(dialog, CHARKIND_NEXT), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    ASSERT_EQ(s_kindNotices.size(), 1u);
    EXPECT_EQ(s_kindNotices[0].id, CHARKIND_NOTIFY_CHOSEN);
    EXPECT_EQ(s_kindNotices[0].data, 1u);
    FrameNotify(FrameGetChild(dialog, CHARKIND_BACK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    ASSERT_EQ(s_kindNotices.size(), 2u);
    EXPECT_EQ(s_kindNotices[1].id, CHARKIND_NOTIFY_BACK);
    // Leaving disables the dialog but does not destroy it; that is left to the parent.
    EXPECT_FALSE(FrameIsEnabled(dialog));
    uint32_t sounds = 0;
    // Each PLAY entry adds one, which gives one sound for each of the two buttons.
    for (const SndFakePlay& p : SndFakePlays())
        sounds += p.kind == SndFakePlay::PLAY;
    EXPECT_EQ(sounds, 2u);
}

TEST_F(UiCharKindTest, NextWithoutAnAvailableKindGoesNowhere) {
    Open(0, 0);
    ASSERT_EQ(Selected(), CARDSELECT_NONE);
    FrameNotify(FrameGetChild(dialog, CHARKIND_NEXT), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(s_kindNotices.empty());
    // The refused Next must leave the dialog usable, or the player could not go back.
    EXPECT_TRUE(FrameIsEnabled(dialog));
}

TEST_F(UiCharKindTest, ADoubleClickedCardConfirms) {
    Open(1, 1);
    // The second argument is the notice's flag. At 1 it marks a double click, so the dialog
    // selects the card and confirms it in one go.
    Carousel()->Select(1, 1);
    ASSERT_EQ(s_kindNotices.size(), 1u);
    EXPECT_EQ(s_kindNotices[0].id, CHARKIND_NOTIFY_CHOSEN);
    EXPECT_EQ(s_kindNotices[0].data, 1u);
    Carousel()->Select(0, 0);
    EXPECT_EQ(s_kindNotices.size(), 1u);  // a single click only selects
}

TEST_F(UiCharKindTest, ShowingTheDialogRestartsTheCardsFade) {
    Open(1, 1);
    UiCardSelect* cards = Carousel();
    // Twenty steps take the fade well past its first two states, so the 0 checked below can come
    // only from the restart.
    for (int i = 0; i < 20; ++i)
        cards->Update(0.05f);
    ASSERT_EQ(cards->fadeState, 2u);
    // Hidden first, so that the next call is a real change from hidden to shown.
    FrameShow(dialog, 0);
    FrameShow(dialog, 1);
    EXPECT_EQ(cards->fadeState, 0u);
    EXPECT_EQ(cards->m_fadeIn[0].current, 0.0f);
}

}  // namespace
