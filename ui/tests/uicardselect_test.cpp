// The card carousel on the graphics core (no device: its models, picking
// and transforms are the core's own) and the real frame system; sounds go
// to the recording sound stand-in.
#include "ui/uicardselect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/textapi.h"
#include "engine/sound/fake/sndfake.h"
#include "engine/frame/tests/frametest.h"
#include "ui/tests/uicardtest.h"
#include "ui/tests/uitestdeath.h"
#include "ui/uicardselectint.h"

namespace {

// A copy of one notice, taken while the parent handles it. Flag and index stay 0 when the notice
// brings no selection record to read them from.
struct CardNotice {
    uint32_t id, data, flag, index;
};
// Filled in order of arrival by CardParentProc and emptied in SetUp, so back() is the latest
// notice of the running test.
std::vector<CardNotice> s_cardNotices;
// What the parent writes back into a selection notice's first word.
uint32_t s_cardAnswerFlag = 0;
// While this is false the parent leaves the record as it came. SetUp resets this switch but not
// s_cardAnswerFlag, so a test sets the flag itself before it relies on an answer.
bool s_cardAnswer = false;

// The parent's frame procedure. It records the carousel's own notices and ends them with 0;
// everything else, including notices numbered below FRAME_NOTIFY_EX, goes on to the default
// procedure.
int32_t CardParentProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The message id is tested first because first points to a FrameNotifyRec only for this
    // message.
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT &&
        reinterpret_cast<FrameNotifyRec*>(first)->notifyId >= FRAME_NOTIFY_EX) {
        auto* rec = reinterpret_cast<FrameNotifyRec*>(first);
        CardNotice n = {rec->notifyId, rec->notifyData, 0, 0};
        // The disabled notice carries its card in notifyData, so its parameter is not read as a
        // selection record.
        if (rec->notifyId != CARDSELECT_NOTIFY_DISABLED && rec->notifyParam) {
            auto* record = reinterpret_cast<UiCardSelectNotify*>(rec->notifyParam);
            n.flag = record->flag;
            n.index = record->index;
            // The answer is written into the sender's record after n has taken the flag, so the
            // list holds what was sent and the carousel reads what the parent decided.
            if (rec->notifyId == CARDSELECT_NOTIFY_SELECT && s_cardAnswer)
                record->flag = s_cardAnswerFlag;
        }
        s_cardNotices.push_back(n);
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// Keeps the PLAY entries in the order they were made, so a test can compare both the sounds and
// their number.
std::vector<std::u16string> CardSoundsPlayed() {
    std::vector<std::u16string> out;
    for (const SndFakePlay& p : SndFakePlays())
        if (p.kind == SndFakePlay::PLAY)
            out.push_back(p.path);
    return out;
}

// Turns an archive file id into the path under which a played sound is recorded. The length of 2
// takes just the two name characters, without relying on the third element.
std::u16string CardArt(uint32_t id) {
    char16_t name[3];
    FileIdToName(id, name);
    return std::u16string(name, 2);
}

// Gives each test a recording parent and a plain white material. The carousel itself is made by
// Make, since its number of cards differs between tests.
class UiCardSelectTest : public FrameTest {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so the default archive
    // and the property context outlast the frames.
    UiCardTestContext testContext;
    FrameId parent = 0, carousel = 0;
    HGrMaterial material = nullptr;
    // The last value gives the row four positions, on which the expected path positions and scroll
    // limits below depend.
    UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};

    // The base set-up has to come first, because the parent frame is created under its root.
    void SetUp() override {
        FrameTest::SetUp();
        GrTransformStacksInit();
        SndFakePlaysReset();
        s_cardNotices.clear();
        s_cardAnswer = false;
        // Sixteen 32-bit texels fill the 4 by 4 texture. Static storage keeps them valid after
        // SetUp returns.
        static uint32_t texels[16] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                      0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                      0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        const void* bits = texels;
        Coord2u dims = {4, 4};
        HGrTexture texture = GrTextureCreate(&bits, GR_FMT_ARGB_8888, &dims, 1, 0);
        uint32_t op = GR_TEXOP_LOAD, flags = 0;
        int32_t set = 0, transform = 0;
        material = GrMaterialCreate(1, &texture, &op, &flags, &set, &transform, 0, GR_SORT_DEFAULT);
        // Gives up the fixture's own texture handle once the material is built on it; from here on
        // the tests hold the material alone.
        HandleClose(texture);
        parent = FrameCreate(FrameGetId(root), 0, 1, CardParentProc, nullptr, u"Parent");
    }
    // Destroying the parent takes the carousel and its cards with it, so the frames go before the
    // material they show. The live count then catches a card that outlived its carousel.
    void TearDown() override {
        FrameDestroy(parent);
        HandleCloseSafe(material);
        EXPECT_EQ(UiCardSelectLiveCards(), 0u);
        FrameTest::TearDown();
    }
    // Adds the cards through the public message, then lays the carousel out by a direct call.
    // Cards past the end of the disabled list are enabled, so Make(3) gives three enabled ones.
    UiCardSelect* Make(uint32_t cards, const std::vector<bool>& disabled = {}) {
        carousel = FrameCreate(parent, 0, 2, UiCardSelectProc, &params, u"Cards");
        UiCardSelect* self = UiCardSelectOf(carousel);
        EXPECT_TRUE(self);
        for (uint32_t i = 0; i < cards; ++i) {
            // The size check guards the element access. With {false, true} the two cards get 1 and
            // 0 as their enabled value.
            UiCardSelectAddMsg add = {i < disabled.size() && disabled[i] ? 0u : 1u, material, {0, 0, 1, 1}};
            FrameSendMsg(carousel, CARDSELECT_MSG_ADD, (uintptr_t)&add, 0);
        }
        // ScreenOf repeats this 800 by 600 size in its aspect ratio, so the two must change
        // together.
        FrameLayoutMsg layout = {800, 600, 0, 0, 800, 600};
        self->OnLayout((uintptr_t)&layout);
        return self;
    }
    uint32_t Selected() { return (uint32_t)FrameSendMsg(carousel, CARDSELECT_MSG_GET_SELECTED, 0, 0); }
    // Calls the handler directly, so the tests do not depend on which frame has the key focus.
    void Key(uint32_t key) {
        FrameKeyMsg msg = {key, 0, 0};
        UiCardSelectOf(carousel)->OnKey((uintptr_t)&msg);
    }
    // Where the middle of a standing card appears in normalised frame
    // coordinates, as the camera sees it.
    Coord2f ScreenOf(UiCardSelect* self, uint32_t index) {
        Coord3f pos, tan;
        // The card's place along the path becomes a point in space; the tangent is required by the
        // call but not used here.
        UiCardPathEval(self->path.Ptr(), self->path.Count(), self->PathPos((int32_t)index), &pos, &tan);
        // Depth is measured from the eye along z, not from the origin.
        float depth = pos.z - UI_CARD_EYE_Z;
        // The field of view is horizontal: its half angle gives the half width at depth 1, and
        // dividing by the aspect gives the half height. A point with x equal to depth times
        // tangent lands on 1, the right edge.
        float tangent = std::tan(self->fov / 2);
        float aspect = 800.0f / 600.0f;
        return {pos.x / depth / tangent, pos.y / depth / (tangent / aspect)};
    }
};

TEST_F(UiCardSelectTest, TwoCardsOnFourPositionsSitSymmetricallyAndNeverScroll) {
    UiCardSelect* self = Make(2);
    EXPECT_EQ(self->m_cards.Count(), 2u);
    EXPECT_EQ(self->m_fadeIn.Count(), 2u);
    EXPECT_EQ(UiCardSelectLiveCards(), 2u);
    EXPECT_EQ(Selected(), CARDSELECT_NONE);
    // Four positions lie 1/3 apart, at 0, 1/3, 2/3 and 1. Two cards take the middle pair.
    EXPECT_NEAR(self->PathPos(0), 1.0f / 3, 1e-6f);
    EXPECT_NEAR(self->PathPos(1), 2.0f / 3, 1e-6f);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(FrameSendMsg(carousel, CARDSELECT_MSG_IS_ON_PATH, i, 0), 1);
    // Both values are displaced, so the zeros below come from the limit and not from the scroll
    // easing back to an old target. A row that fits its positions has no room to scroll.
    self->scroll.current = self->scroll.target = 0.3f;
    self->Update(0.1f);
    EXPECT_EQ(self->scroll.current, 0.0f);
    EXPECT_EQ(self->scroll.target, 0.0f);
    Coord2f left = ScreenOf(self, 0), right = ScreenOf(self, 1);
    EXPECT_NEAR(left.x, -right.x, 1e-5f);
    EXPECT_NEAR(left.y, right.y, 1e-5f);
    // The card rectangle is seven eighths of the card.
    EXPECT_FLOAT_EQ(self->innerRect[2], 0.875f * 0.3f);
}

TEST_F(UiCardSelectTest, CardsAppearOneAfterAnotherAfterAFadeRestart) {
    UiCardSelect* self = Make(3);
    FrameSendMsg(carousel, CARDSELECT_MSG_RESTART_FADE, 0, 0);
    self->Update(0.1f);  // 0 -> 1
    self->Update(0.1f);  // 1 -> 2
    EXPECT_EQ(self->fadeState, 2u);
    EXPECT_EQ(self->fadeTime, 0.0f);
    for (UiCard* card : self->m_cards)
        EXPECT_FALSE(card->flags & CARD_APPEARED);
    // The first step with the clock running brings fadeTime to 0.1, which is enough for card 0
    // alone.
    self->Update(0.1f);
    EXPECT_TRUE(self->m_cards[0]->flags & CARD_APPEARED);
    EXPECT_FALSE(self->m_cards[1]->flags & CARD_APPEARED);  // due after 0.25 s
    EXPECT_GT(self->m_fadeIn[0].current, 0.0f);
    EXPECT_EQ(self->m_fadeIn[1].current, 0.0f);
    EXPECT_TRUE(self->m_cards[0]->flags & CARD_VISIBLE);
    EXPECT_FALSE(self->m_cards[1]->flags & CARD_VISIBLE);
    self->Update(0.2f);  // fadeTime 0.3
    EXPECT_TRUE(self->m_cards[1]->flags & CARD_APPEARED);
    EXPECT_FALSE(self->m_cards[2]->flags & CARD_APPEARED);
    // Card 2 was not yet due at 0.3 and is by 0.55.
    self->Update(0.25f);  // 0.55
    EXPECT_TRUE(self->m_cards[2]->flags & CARD_APPEARED);
    // One sound for each of the three cards. Comparing the whole list also proves that no card
    // sounded twice.
    std::vector<std::u16string> appear(3, CardArt(CARDSELECT_SOUND_APPEAR));
    EXPECT_EQ(CardSoundsPlayed(), appear);
    // A second restart lays them flat again and they reappear.
    FrameSendMsg(carousel, CARDSELECT_MSG_RESTART_FADE, 0, 0);
    EXPECT_EQ(self->m_fadeIn[2].current, 0.0f);
    EXPECT_FALSE(self->m_cards[2]->flags & CARD_APPEARED);
}

TEST_F(UiCardSelectTest, ASingleCardAppearsOnTheFirstTickOfTheFadeClock) {
    UiCardSelect* self = Make(1);
    FrameSendMsg(carousel, CARDSELECT_MSG_RESTART_FADE, 0, 0);
    self->Update(0.016f);
    self->Update(0.016f);
    self->Update(0.016f);
    // Two updates pass through the fade states and the third moves the clock. A row of one has no
    // gap between cards, so a value worked out per gap could divide by zero; the finite check
    // catches that.
    EXPECT_TRUE(self->m_cards[0]->flags & CARD_APPEARED);
    EXPECT_TRUE(std::isfinite(self->m_fadeIn[0].current));
}

TEST_F(UiCardSelectTest, ArrowKeysStepOverDisabledCardsAndWrap) {
    Make(4, {false, true, false, false});
    // Keys 30 and 31 step forwards, 28 and 29 backwards. Card 1 is disabled, so the first forward
    // step from 0 reaches 2, the later one from 3 wraps to 0, and the last backward step goes from
    // 2 to 0.
    struct Step {
        uint32_t key, expected;
    } steps[] = {{30, 0}, {30, 2}, {31, 3}, {30, 0}, {29, 3}, {28, 2}, {29, 0}};
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(Selected(), s.expected) << s.key;
    }
    // One notice per key press. It is an assertion because back() needs a list that is not empty.
    ASSERT_EQ(s_cardNotices.size(), std::size(steps));
    EXPECT_EQ(s_cardNotices.back().id, CARDSELECT_NOTIFY_SELECT);
    EXPECT_EQ(s_cardNotices.back().flag, 0u);
    EXPECT_EQ(s_cardNotices.back().index, 0u);
    // Other keys do nothing.
    Key(27);
    Key(32);
    EXPECT_EQ(s_cardNotices.size(), std::size(steps));
}

TEST_F(UiCardSelectTest, BackwardsWithoutSelectionStartsBeforeCardZero) {
    Make(3);
    Key(29);
    EXPECT_EQ(Selected(), 2u);
}

TEST_F(UiCardSelectTest, KeysWithoutAnEnabledCardChangeNothing) {
    Make(2, {true, true});
    // With no enabled card the search has to give up after going round the row, in both
    // directions, instead of looping.
    Key(30);
    Key(28);
    EXPECT_EQ(Selected(), CARDSELECT_NONE);
    EXPECT_TRUE(s_cardNotices.empty());
}

TEST_F(UiCardSelectTest, TheParentMayKeepTheSelectedLookOff) {
    UiCardSelect* self = Make(2);
    s_cardAnswer = true;
    s_cardAnswerFlag = 1;
    self->Select(1, 1);
    // The parent's answer governs the look alone; the card is selected all the same.
    EXPECT_EQ(Selected(), 1u);
    ASSERT_EQ(s_cardNotices.size(), 1u);
    EXPECT_EQ(s_cardNotices[0].flag, 1u);
    EXPECT_FALSE(self->m_cards[1]->flags & CARD_SELECTED_LOOK);
    s_cardAnswerFlag = 0;
    // Selecting the selected card again is not skipped: the parent is asked anew, and its 0 now
    // lets the look through.
    self->Select(1, 1);
    EXPECT_TRUE(self->m_cards[1]->flags & CARD_SELECTED_LOOK);
    EXPECT_FALSE(self->m_cards[0]->flags & CARD_SELECTED_LOOK);
    // The selected look grows the card towards 1.2.
    for (int i = 0; i < 60; ++i)
        self->Update(0.05f);
    // Sixty steps of 0.05 make three seconds, long enough for the springs to settle within the
    // tolerance.
    EXPECT_NEAR(self->m_cards[1]->scaleSpring.current, 1.2f, 1e-3f);
    EXPECT_NEAR(self->m_cards[0]->scaleSpring.current, 1.0f, 1e-3f);
    std::u16string select = CardArt(CARDSELECT_SOUND_SELECT);
    std::vector<std::u16string> sounds = CardSoundsPlayed();
    // Both selections sound, also the one whose look the parent refused.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), select), 2);
}

TEST_F(UiCardSelectTest, DisablingTheSelectedCardSelectsTheNextEnabledOne) {
    UiCardSelect* self = Make(3);
    self->Select(2, 0);
    FrameSendMsg(carousel, CARDSELECT_MSG_DISABLE, 2, 0);
    EXPECT_EQ(Selected(), 0u);  // wraps past the end
    EXPECT_FALSE(self->m_cards[2]->flags & CARD_ENABLED);
    FrameSendMsg(carousel, CARDSELECT_MSG_DISABLE, 1, 0);  // not selected: no change
    EXPECT_EQ(Selected(), 0u);
    // The selection may therefore rest on a disabled card once no enabled one is left.
    FrameSendMsg(carousel, CARDSELECT_MSG_DISABLE, 0, 0);  // none left: unchanged
    EXPECT_EQ(Selected(), 0u);
    FrameSendMsg(carousel, CARDSELECT_MSG_ENABLE, 1, 0);
    EXPECT_TRUE(self->m_cards[1]->flags & CARD_ENABLED);
}

TEST_F(UiCardSelectTest, ClearingTheCardsDropsTheSelection) {
    UiCardSelect* self = Make(3);
    self->Select(2, 0);
    FrameSendMsg(carousel, CARDSELECT_MSG_CLEAR, 0, 0);
    EXPECT_EQ(self->m_cards.Count(), 0u);
    EXPECT_EQ(Selected(), CARDSELECT_NONE);
    // A shorter row added afterwards starts without a selection, so a
    // confirm never names a card it does not hold.
    UiCardSelectAddMsg add = {1u, material, {0, 0, 1, 1}};
    FrameSendMsg(carousel, CARDSELECT_MSG_ADD, (uintptr_t)&add, 0);
    EXPECT_EQ(Selected(), CARDSELECT_NONE);
    // An old index of 2 would lie outside the new row of one; the update must neither use it nor
    // highlight the new card.
    self->Update(0.1f);
    EXPECT_FALSE(self->m_cards[0]->flags & CARD_HIGHLIGHTED);
}

TEST_F(UiCardSelectTest, ClicksPickTheStandingCardUnderTheRay) {
    UiCardSelect* self = Make(2, {false, true});
    FrameSendMsg(carousel, CARDSELECT_MSG_RESTART_FADE, 0, 0);
    // Four seconds let both cards stand up fully. Picking tests the standing card, so the points
    // from ScreenOf fit only after that.
    for (int i = 0; i < 80; ++i)
        self->Update(0.05f);
    ASSERT_NEAR(self->m_fadeIn[1].current, 1.0f, 1e-3f);
    Coord2f left = ScreenOf(self, 0), right = ScreenOf(self, 1);
    EXPECT_EQ(self->Pick(left.x, left.y), 0);
    EXPECT_EQ(self->Pick(right.x, right.y), 1);
    EXPECT_EQ(self->Pick(0.0f, 0.0f), -1);  // between the cards
    EXPECT_EQ(self->Pick(left.x, 0.95f), -1);  // above them
    FrameMouseMsg click = {0, 1, left.x, left.y, 1, 0, 0};
    self->OnMouseButton((uintptr_t)&click);
    EXPECT_EQ(Selected(), 0u);
    ASSERT_EQ(s_cardNotices.size(), 1u);
    EXPECT_EQ(s_cardNotices[0].id, CARDSELECT_NOTIFY_SELECT);
    EXPECT_EQ(s_cardNotices[0].flag, 1u);  // the double click
    // A disabled card only tells the parent.
    click.x = right.x;
    click.y = right.y;
    self->OnMouseButton((uintptr_t)&click);
    // The click on the disabled card leaves the earlier selection in place.
    EXPECT_EQ(Selected(), 0u);
    ASSERT_EQ(s_cardNotices.size(), 2u);
    EXPECT_EQ(s_cardNotices[1].id, CARDSELECT_NOTIFY_DISABLED);
    EXPECT_EQ(s_cardNotices[1].data, 1u);
}

TEST_F(UiCardSelectTest, SelectingNearAnEndScrollsTheRowWithinItsLimits) {
    UiCardSelect* self = Make(8);
    float limit = UiCardScrollLimit(8, 4);
    // Eight cards share four positions, so the last one starts off the path.
    EXPECT_FALSE(FrameSendMsg(carousel, CARDSELECT_MSG_IS_ON_PATH, 7, 0));
    FrameSendMsg(carousel, CARDSELECT_MSG_SET_SELECTED, 7, 0);
    EXPECT_TRUE(s_cardNotices.empty());  // no notice for message 77
    // Card 7 lies beyond the end (t > 0.9): it is to take the place of the
    // reference card v + F - 3 = F + 1.
    EXPECT_LT(self->scroll.target, 0.0f);
    // Five seconds bring the scroll to its target. Negative values move the row towards its later
    // cards, which is why card 0 has left the path afterwards.
    for (int i = 0; i < 100; ++i)
        self->Update(0.05f);
    EXPECT_GE(self->scroll.current, -limit - 1e-6f);
    EXPECT_EQ(FrameSendMsg(carousel, CARDSELECT_MSG_IS_ON_PATH, 7, 0), 1);
    EXPECT_EQ(FrameSendMsg(carousel, CARDSELECT_MSG_IS_ON_PATH, 0, 0), 0);
    self->scroll.current = self->scroll.target = 5.0f;
    // A step of no time cannot move the scroll by easing, so the result shows the limit being
    // applied to the current value and the target alike.
    self->Update(0.0f);
    EXPECT_FLOAT_EQ(self->scroll.current, limit);
    EXPECT_FLOAT_EQ(self->scroll.target, limit);
}

TEST_F(UiCardSelectTest, ThePlateIsSharedByAllCardsAndGoesWithTheLast) {
    UiCardSelect* self = Make(3);
    EXPECT_EQ(UiCardSelectLiveCards(), 3u);
    FrameSendMsg(carousel, CARDSELECT_MSG_CLEAR, 0, 0);
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
    EXPECT_EQ(self->m_cards.Count(), 0u);
    EXPECT_EQ(self->m_fadeIn.Count(), 0u);
    UiCardSelectAddMsg add = {1, material, {0, 0, 1, 1}};
    FrameSendMsg(carousel, CARDSELECT_MSG_ADD, (uintptr_t)&add, 0);
    // A card added after the row was emptied must bring the shared parts back, so the count starts
    // again from 1.
    EXPECT_EQ(UiCardSelectLiveCards(), 1u);
    FrameDestroy(carousel);
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
}

TEST_F(UiCardSelectTest, LabelsKeepTheirCodedTextAndTakeTheDecodedTextAfterIt) {
    UiCardSelect* self = Make(2);
    std::u16string coded = TextMakeCoded(380);
    UiCardSelectLabelMsg label = {1, 1, 0, coded.c_str()};
    FrameSendMsg(carousel, CARDSELECT_MSG_SET_LABEL, (uintptr_t)&label, 0);
    UiCard* card = self->m_cards[1];
    EXPECT_TRUE(card->flags & CARD_VERTICAL_LABEL);
    // The tag is the card's index, which is how the decoded text finds its way back to card 1.
    FrameTextTagMsg decoded = {1, u"Plains"};
    self->OnText((uintptr_t)&decoded);
    // One buffer holds the coded text, a terminator, then the decoded text and its terminator. The
    // decoded part starts one past the coded length, and reading from the front stops at the first
    // terminator.
    ASSERT_EQ(card->decodedStart, coded.size() + 1);
    EXPECT_EQ(std::u16string(card->labelText.data()), coded);
    EXPECT_EQ(std::u16string(card->labelText.data() + card->decodedStart), u"Plains");
    // A second delivery replaces the first.
    FrameTextTagMsg again = {1, u"Hills"};
    self->OnText((uintptr_t)&again);
    EXPECT_EQ(std::u16string(card->labelText.data() + card->decodedStart), u"Hills");
    // The 6 is the five letters of Hills and their terminator; the longer Plains leaves nothing
    // behind.
    EXPECT_EQ(card->labelText.size(), coded.size() + 1 + 6u);
    // A new text scale asks again (here answered at once) and forgets the
    // old decoding.
    self->OnTextScale(0);
    EXPECT_EQ(std::u16string(card->labelText.data()), coded);
    if (card->decodedStart != CARDSELECT_NONE) {
        EXPECT_NE(std::u16string(card->labelText.data() + card->decodedStart), u"Hills");
    }
    // A horizontal label drops the vertical flag.
    label.flags = 0;
    FrameSendMsg(carousel, CARDSELECT_MSG_SET_LABEL, (uintptr_t)&label, 0);
    EXPECT_FALSE(card->flags & CARD_VERTICAL_LABEL);
}

TEST_F(UiCardSelectTest, DecodedTextForAnUnknownCardIsIgnored) {
    UiCardSelect* self = Make(1);
    FrameTextTagMsg msg = {5, u"Late"};
    // Index 5 is past the row of one. Text that arrives late is dropped, unlike the control
    // messages, where such an index is fatal.
    self->OnText((uintptr_t)&msg);
    EXPECT_TRUE(self->m_cards[0]->labelText.empty());
    EXPECT_EQ(self->m_cards[0]->decodedStart, CARDSELECT_NONE);
}

TEST_F(UiCardSelectTest, TheClassAsksForA3dFrame) {
    uint32_t styles = 0;
    FrameProc base = nullptr;
    FrameClassQuery query = {};
    // The query carries pointers for the answers, so both targets must exist before the procedure
    // is called.
    query.styles = &styles;
    query.baseProc = &base;
    FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_QUERY, nullptr, 0, 0, 0};
    UiCardSelectProc(&hdr, (uintptr_t)&query, 0);
    EXPECT_EQ(styles, FRAME_STYLE_CLIP_SELF);
}

using UiCardSelectDeathTest = UiCardSelectTest;

TEST_F(UiCardSelectDeathTest, CardIndicesBeyondTheRowAreProgrammingErrors) {
    UiFastDeathTests fast;
    Make(2);
    // Index 2 is the first one past a row of two. The death check runs its statement in a child
    // process, so the carousel here stays usable for the checks that follow.
    EXPECT_DEATH(FrameSendMsg(carousel, CARDSELECT_MSG_DISABLE, 2, 0), "msg.index < m_cards.Count");
    EXPECT_DEATH(FrameSendMsg(carousel, CARDSELECT_MSG_SET_SELECTED, 7, 0), "msg.index < m_cards.Count");
    EXPECT_DEATH(FrameCreate(parent, 0, 3, UiCardSelectProc, nullptr, nullptr), "msg.createParam");
    // Positions are spaced by one over their number less one, so a single position would have no
    // spacing.
    params.visibleCards = 1;
    EXPECT_DEATH(FrameCreate(parent, 0, 3, UiCardSelectProc, &params, nullptr), "m_params.visibleCards >= 2");
    UiCardSelectMaterialMsg set = {2, material};
    EXPECT_DEATH(FrameSendMsg(carousel, CARDSELECT_MSG_SET_MATERIAL, (uintptr_t)&set, 0), "msg.index < m_cards.Count");
}

}  // namespace
