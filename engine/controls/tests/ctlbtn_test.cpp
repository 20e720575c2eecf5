/*
 * Drives button controls with mouse messages, key events, timer steps and control messages, and
 * checks what comes back: notifications, checked and pushed state, measured size and drawn layers.
 * The fixture puts the buttons under one owner frame, whose procedure appends their notifications
 * to a shared list. A test clears that list, acts, and compares the list with the expected pairs,
 * so both the number and the order of notifications count. Drawn content is up to date only after
 * a layout and a content update, in that order, which the fixture's Run does.
 */
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"

namespace {

// {button's child code, notification}
using BtnNotices = std::vector<std::pair<int32_t, uint32_t>>;
// Global because the frame procedure that fills it has no pointer to the fixture. Entries stay
// until a clear, so a missing clear would carry notices into the next check.
BtnNotices s_btnNotices;

// Records notifications from 6 upwards and passes each message on to FrameDefProc. The tests
// expect 6 for a click, 7 when a button becomes checked and 8 when it becomes unchecked.
int32_t BtnOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
        s_btnNotices.push_back({n->controlId, n->notifyId});
    return FrameDefProc(hdr, first, second);
}

// A look that answers the check-box metrics.
int32_t BoxLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The reply goes out through second. The measure test counts on the first value: the text
    // starts 20 from the left and the total width grows by 20.
    if (hdr->frameId && hdr->msgId == CTL_BTN_MSG_BOX_METRICS) {
        auto* m = reinterpret_cast<float*>(second);
        m[0] = 20;
        m[1] = 16;
        m[2] = 4;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

class CtlBtnTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    PropContext* m_property = nullptr;
    // The base class goes first, before any frame call. The text context must be current before a
    // test makes a coded text, and the font and style are registered before the first button is
    // measured or drawn.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, BtnOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {800, 600};
        FrameSetPosition(owner, &at, &size);
        s_btnNotices.clear();
    }
    // Mirrors SetUp: the base class is torn down while the text context is still current, and the
    // context is unset before it is destroyed, so that the current pointer never refers to a dead
    // one.
    void TearDown() override {
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Makes a button, places it and draws it, so that its layers can be inspected at once. The
    // code sets the place: code 1 covers x from 60 to 100 and code 2 from 110 to 150, so different
    // codes do not overlap. A null label leaves the text unset.
    FrameId Button(uint32_t styles, int32_t code = 1, const char16_t* label = u"Go") {
        FrameId id = FrameCreate(owner, styles, code, CtlBtnProc, nullptr, nullptr);
        if (label)
            CtlBtnSetText(id, label);
        Coord2f at = {10.0f + 50 * code, 10}, size = {40, 20};
        FrameSetPosition(id, &at, &size);
        Run();
        return id;
    }
    static void Run() {
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    // Sends the message straight to the frame, with no hit test. The point stays at 5, 5, inside
    // the button, even for a pointer that has left; the over flag alone says where the pointer is.
    static void Mouse(FrameId id, uint32_t msg, bool over, uint32_t held) {
        FrameMouseMsg m = {0, 0, 5, 5, over ? 1u : 0u, held, 0};
        FrameMsgDispatch(FrameFromId(id), msg, (uintptr_t)&m, 0);
    }
    static bool Checked(FrameId id) { return CtlMsgGet72(id) != 0; }
    static bool Pushed(FrameId id) { return CtlMsgGet73(id) != 0; }
    // Goes through the general key input and not to a given frame, so key registration and focus
    // decide who hears it. The release follows at once, so no key stays down for the next step.
    static void Key(uint32_t key, uint32_t modifiers = 0) {
        FrameKeyDown(key, 0, modifiers);
        FrameKeyUp(key, 0, modifiers);
    }
    // A layer that does not exist counts as empty.
    static size_t TextModels(FrameId id) {
        const TArray<HGrModel>* layer = FrameContentLayer(id, FRAME_CONTENT_TEXT_LAYER);
        return layer ? layer->Count() : 0;
    }
};

TEST_F(CtlBtnTest, APressClicksOnceOnAReleaseOverTheButton) {
    FrameId id = Button(0);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, true, 1);
    EXPECT_TRUE(Pushed(id));
    // Leaving with the button held lifts the pushed look but keeps the press alive, so coming back
    // pushes it again.
    Mouse(id, FRAME_MSG_MOUSE_MOVE, false, 1);
    EXPECT_FALSE(Pushed(id)) << "out";
    Mouse(id, FRAME_MSG_MOUSE_MOVE, true, 1);
    EXPECT_TRUE(Pushed(id)) << "back in";
    CtlMsgSend70(id);
    EXPECT_TRUE(s_btnNotices.empty()) << "70 on a pushed button does nothing";
    Mouse(id, FRAME_MSG_MOUSE_UP, true, 0);
    EXPECT_EQ(s_btnNotices, (BtnNotices{{1, 6}}));
    EXPECT_FALSE(Pushed(id));

    s_btnNotices.clear();
    // The release outside must end the press; the later release over the button shows that nothing
    // of it was left.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, true, 1);
    Mouse(id, FRAME_MSG_MOUSE_MOVE, false, 1);
    Mouse(id, FRAME_MSG_MOUSE_UP, false, 0);
    EXPECT_TRUE(s_btnNotices.empty()) << "released outside";
    Mouse(id, FRAME_MSG_MOUSE_UP, true, 0);
    EXPECT_TRUE(s_btnNotices.empty()) << "a release without a press";
    CtlMsgSend70(id);
    EXPECT_EQ(s_btnNotices, (BtnNotices{{1, 6}}));

    // Press-click style: the press clicks, the release does not again.
    s_btnNotices.clear();
    FrameId press = Button(CTL_BTN_STYLE_CLICK_ON_PRESS, 2);
    Mouse(press, FRAME_MSG_MOUSE_DOWN, true, 1);
    EXPECT_EQ(s_btnNotices, (BtnNotices{{2, 6}}));
    Mouse(press, FRAME_MSG_MOUSE_UP, true, 0);
    EXPECT_EQ(s_btnNotices.size(), 1u);

    // A disabled button neither pushes nor clicks.
    s_btnNotices.clear();
    FrameEnable(id, 0);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, true, 1);
    EXPECT_FALSE(Pushed(id));
    Mouse(id, FRAME_MSG_MOUSE_UP, true, 0);
    CtlMsgSend70(id);
    EXPECT_TRUE(s_btnNotices.empty());
}

TEST_F(CtlBtnTest, CheckBoxesToggleAndRadioGroupsClearTheirSiblings) {
    FrameId box = Button(CTL_BTN_STYLE_CHECKBOX, 9);
    CtlMsgSend70(box);
    CtlMsgSend70(box);
    // The change of state is reported before the click: 7 then 6 for the first, 8 then 6 for the
    // second.
    EXPECT_EQ(s_btnNotices, (BtnNotices{{9, 7}, {9, 6}, {9, 8}, {9, 6}}));
    CtlMsgSend71Value(box, 1);
    EXPECT_TRUE(Checked(box));
    EXPECT_EQ(s_btnNotices.size(), 4u) << "71 does not notify";
    FrameDestroy(box);

    // Two groups in one row of siblings, then a frame that is not a button
    // and a third group after it.
    constexpr uint32_t R = CTL_BTN_STYLE_RADIO, G = CTL_BTN_STYLE_GROUP;
    std::vector<FrameId> ids;
    // The codes are 1 to 5. The group flag marks a first member, so ids[0] to ids[2] form one
    // group and ids[3] and ids[4] the next.
    for (uint32_t styles : {R | G, R, R, R | G, R})
        ids.push_back(Button(styles, (int32_t)ids.size() + 1));
    FrameId other = FrameCreate(owner, 0, 6, ScriptProc, nullptr, nullptr);
    FrameId after = Button(R, 7);
    (void)other;
    for (FrameId id : {ids[0], ids[1], ids[3], ids[4], after})
        CtlMsgSend71Value(id, 1);
    s_btnNotices.clear();
    CtlMsgSend70(ids[2]);
    // The siblings that lose their check send nothing; only the clicked button reports 7 and 6.
    EXPECT_EQ(s_btnNotices, (BtnNotices{{3, 7}, {3, 6}}));
    std::vector<bool> checked;
    for (FrameId id : ids)
        checked.push_back(Checked(id));
    EXPECT_EQ(checked, (std::vector<bool>{false, false, true, true, true})) << "the next group keeps its state";
    EXPECT_TRUE(Checked(after));

    // The group's first button clears forward to the next group only; a
    // checked radio button clicked again only clicks.
    CtlMsgSend71Value(ids[1], 1);
    s_btnNotices.clear();
    CtlMsgSend70(ids[0]);
    EXPECT_EQ(s_btnNotices, (BtnNotices{{1, 7}, {1, 6}}));
    checked.clear();
    for (FrameId id : ids)
        checked.push_back(Checked(id));
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false, true, true}));
    s_btnNotices.clear();
    CtlMsgSend70(ids[0]);
    EXPECT_EQ(s_btnNotices, (BtnNotices{{1, 6}}));
    // The last of the second group clears back to its first button and no
    // further.
    CtlMsgSend70(ids[4]);
    EXPECT_FALSE(Checked(ids[3]));
    EXPECT_TRUE(Checked(ids[0]));
    // A non-button sibling ends the walk.
    CtlMsgSend71Value(ids[4], 1);
    CtlMsgSend70(after);
    EXPECT_TRUE(Checked(ids[4]));
}

TEST_F(CtlBtnTest, HotkeysRegisterWithBothFlagsAndFollowTheLabel) {
    FrameId id = Button(0, 1, u"_save");
    struct KeyCase {
        // The letter after the underscore is the key. It works alone and with Alt but not with
        // Control, and 'A', the next letter of the label, does nothing.
        uint32_t key, modifiers;
        bool clicks;
    } cases[] = {
        {'S', 0, true}, {'S', EVT_MOD_ALT, true}, {'S', EVT_MOD_CONTROL, false}, {'A', 0, false},
    };
    for (const KeyCase& c : cases) {
        s_btnNotices.clear();
        Key(c.key, c.modifiers);
        EXPECT_EQ(s_btnNotices.size(), c.clicks ? 1u : 0u) << c.key << " " << c.modifiers;
    }
    // A new label drops the old key.
    CtlBtnSetText(id, u"Op_en");
    s_btnNotices.clear();
    Key('S');
    Key('E', EVT_MOD_ALT);
    EXPECT_EQ(s_btnNotices, (BtnNotices{{1, 6}}));
    // No key for punctuation, a trailing underscore or a letter beyond ASCII.
    for (const char16_t* label : {u"_.x", u"x_", u"_\u00e9t\u00e9"}) {
        CtlBtnSetText(id, label);
        s_btnNotices.clear();
        // Tries the other characters of the labels as well, so a label without a usable mark must
        // not fall back to one of its other letters, nor may an accented e count as E.
        for (uint32_t key : {(uint32_t)'.', (uint32_t)'X', (uint32_t)'E', (uint32_t)'T'})
            Key(key);
        EXPECT_TRUE(s_btnNotices.empty());
    }

    // A coded label registers once decoded, and again after a language
    // change has decoded it anew.
    FrameId coded = Button(0, 2, nullptr);
    CtlBtnSetCodedText(coded, TextMakeCoded(1));
    FrameTextTagMsg decoded = {0, u"_Load"};
    // Delivers the decoded text by hand. Only now is there a letter to register, since the coded
    // form shows none.
    FrameMsgDispatch(FrameFromId(coded), FRAME_MSG_TEXT_TAG, (uintptr_t)&decoded, 0);
    s_btnNotices.clear();
    Key('L');
    EXPECT_EQ(s_btnNotices, (BtnNotices{{2, 6}}));
    FrameLanguageMsg language = {0, 0};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&language, 0);
    s_btnNotices.clear();
    Key('L');
    EXPECT_TRUE(s_btnNotices.empty()) << "unregistered while decoding again";
    // The new text has a different letter, so the click on M can come only from the new
    // registration.
    FrameTextTagMsg again = {0, u"_Mend"};
    FrameMsgDispatch(FrameFromId(coded), FRAME_MSG_TEXT_TAG, (uintptr_t)&again, 0);
    Key('M');
    EXPECT_EQ(s_btnNotices, (BtnNotices{{2, 6}}));
}

TEST_F(CtlBtnTest, StyleKeysAndTheirPriority) {
    struct StyleCase {
        uint32_t styles, key;
        bool clicks;
    } cases[] = {
        {CTL_BTN_STYLE_ESCAPE, CTL_BTN_KEY_ESCAPE, true},       {CTL_BTN_STYLE_ESCAPE, CTL_BTN_KEY_ENTER, false},
        {CTL_BTN_STYLE_DEFAULT, CTL_BTN_KEY_ENTER, true},       {CTL_BTN_STYLE_DEFAULT, CTL_BTN_KEY_NUMPAD_ENTER, true},
        {CTL_BTN_STYLE_DEFAULT, CTL_BTN_KEY_SPACE, true},       {CTL_BTN_STYLE_DEFAULT, CTL_BTN_KEY_ESCAPE, false},
        {CTL_BTN_STYLE_ENTER_SPACE, CTL_BTN_KEY_ENTER, true},   {CTL_BTN_STYLE_ENTER_SPACE, CTL_BTN_KEY_SPACE, true},
        {0, CTL_BTN_KEY_ENTER, false},
    };
    for (const StyleCase& c : cases) {
        FrameId id = Button(c.styles);
        s_btnNotices.clear();
        Key(c.key);
        EXPECT_EQ(s_btnNotices.size(), c.clicks ? 1u : 0u) << std::hex << c.styles << " key " << std::dec << c.key;
        // Destroyed in each round, so that its keys cannot answer in the next case.
        FrameDestroy(id);
    }
    // Enter with key flags 1 wins over a focused button that registered it
    // with flags 0; Space, flags 0 on both, goes to the focus.
    FrameId first = Button(CTL_BTN_STYLE_DEFAULT, 1);
    FrameId focused = Button(CTL_BTN_STYLE_ENTER_SPACE | CTL_STYLE_TAB_STOP, 2);
    FrameSetFocus(focused);
    s_btnNotices.clear();
    Key(CTL_BTN_KEY_ENTER);
    Key(CTL_BTN_KEY_SPACE);
    EXPECT_EQ(s_btnNotices, (BtnNotices{{1, 6}, {2, 6}}));
    // A focused button hears other keys too, and does not click on them.
    s_btnNotices.clear();
    Key('Q');
    EXPECT_TRUE(s_btnNotices.empty());
    (void)first;
}

TEST_F(CtlBtnTest, FlashingHidesTheLabelEveryOtherPeriod) {
    FrameId id = Button(0);
    EXPECT_GT(TextModels(id), 0u);
    float period = 0.5f;
    CtlMsgSend77Value(id, (uintptr_t)&period);
    std::vector<bool> shown;
    // The clock stands at 0.26, 0.52, 0.78 and 1.04 after the steps. The label flips when a period
    // of 0.5 has passed, at 0.52 and again at 1.04, which gives shown, hidden, hidden, shown.
    for (int i = 0; i < 4; ++i) {
        FrameTimerAdvance(0.26f);
        Run();
        shown.push_back(TextModels(id) > 0);
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true}));
    // Two steps without drawing between them reach 1.56 and bring the third flip, so the label is
    // hidden again.
    FrameTimerAdvance(0.26f);
    FrameTimerAdvance(0.26f);
    Run();
    EXPECT_EQ(TextModels(id), 0u);
    CtlMsgSend77Value(id, 0);
    Run();
    EXPECT_GT(TextModels(id), 0u) << "a stopped flash shows the label";
    EXPECT_EQ(FrameTimerCount(id), 0u);
}

TEST_F(CtlBtnTest, MeasureFollowsTheLabelTheWidthStylesAndTheBox) {
    struct MeasureCase {
        uint32_t styles;
        bool look;
        const char16_t* label;
        float factor;
    } cases[] = {
        {0, false, u"Go", 1},
        {0, false, u"Longer label", 1},
        {CTL_BTN_STYLE_WIDTH_3, false, u"Go", 3},
        {CTL_BTN_STYLE_WIDTH_4_5, false, u"Go", 4.5f},
        {CTL_BTN_STYLE_WIDTH_6, false, u"Go", 6},
        {CTL_BTN_STYLE_CHECKBOX, true, u"Go", 1},
        {CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_WIDTH_3, true, u"Go", 3},
        {CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_NO_BOX, true, u"Go", 1},
    };
    Coord2f max = {300, 200};
    for (const MeasureCase& c : cases) {
        FrameId id = FrameCreate(owner, c.styles, 1, CtlBtnProc, nullptr, nullptr);
        if (c.look)
            FramePushClass(id, BoxLookProc, 0);
        CtlBtnSetText(id, c.label);
        // The box counts only if the look answers the metrics and the style does not rule it out;
        // the last case has the look but measures like a plain button.
        bool box = c.look && !(c.styles & CTL_BTN_STYLE_NO_BOX);
        // The expected text size is measured with the space and flags the button should use: with
        // a box the text starts at 20 and may wrap, without one it is a single line.
        FrameRect r = {box ? 20.0f : 0.0f, 0, max.x, max.y};
        Coord2f text, size;
        FrameMeasureText(&text, id, c.label, 0xFFFFFFFF, &r, box ? 0 : FRAME_TEXT_SINGLE_LINE,
                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        ASSERT_GT(text.x, 0);
        FrameMeasure(&size, id, &max);
        // The width styles set a minimum in text heights: with factor 3 a text 12 high needs at
        // least 36. The box is added after that, and a box also makes the button at least 20 high.
        float w = std::max(text.x, text.y * c.factor);
        EXPECT_FLOAT_EQ(size.x, box ? w + 20 : w) << std::hex << c.styles;
        EXPECT_FLOAT_EQ(size.y, box ? std::max(text.y, 20.0f) : text.y) << std::hex << c.styles;
        FrameDestroy(id);
    }
    // Without a label: a square of the text height.
    FrameId bare = FrameCreate(owner, 0, 1, CtlBtnProc, nullptr, nullptr);
    Coord2f size;
    FrameMeasure(&size, bare, &max);
    EXPECT_FLOAT_EQ(size.x, FrameGetTextHeight(bare));
    EXPECT_FLOAT_EQ(size.y, FrameGetTextHeight(bare));
}

TEST_F(CtlBtnTest, ActivationAndTheIcon) {
    // Message 15 clicks only when its second input word is 1.
    FrameId id = Button(0);
    for (uint32_t word : {0u, 2u, 1u}) {
        s_btnNotices.clear();
        uint32_t in[2] = {0, word}, out = 0;
        // The answer in out must agree with the click: 1 for the word that clicks, 0 for the
        // others.
        FrameMsgDispatch(FrameFromId(id), CTL_BTN_MSG_ACTIVATE, (uintptr_t)in, (uintptr_t)&out);
        EXPECT_EQ(out, word == 1 ? 1u : 0u) << word;
        EXPECT_EQ(s_btnNotices.size(), word == 1 ? 1u : 0u) << word;
    }

    // An icon: drawn on layer 4 centred at the left, measured without a
    // label, and kept after the caller lets its list go.
    Coord2u dims = {16, 8};
    HFrameImageList list = FrameImageListCreateEmpty(0, 0, 0, &dims);
    ASSERT_TRUE(list);
    FrameId icon = Button(0, 2, nullptr);
    CtlMsgSend75Value(icon, (uintptr_t)list);
    CtlMsgSend74Value(icon, FrameImageListAllocIndex(list));
    // The caller's handle is closed before the first drawing and measuring with the icon, so the
    // button must hold the list by a reference of its own.
    HandleCloseSafe(list);
    Run();
    Coord2f max = {300, 200}, size;
    FrameMeasure(&size, icon, &max);
    EXPECT_FLOAT_EQ(size.x, 16);
    EXPECT_FLOAT_EQ(size.y, 8);
    const TArray<HGrModel>* layer = FrameContentLayer(icon, 4);
    ASSERT_TRUE(layer && layer->Count() == 1);
    CtlMsgSend75Value(icon, 0);
    Run();
    layer = FrameContentLayer(icon, 4);
    EXPECT_TRUE(!layer || layer->Count() == 0) << "no list, no icon";
    FrameMeasure(&size, icon, &max);
    EXPECT_FLOAT_EQ(size.x, FrameGetTextHeight(icon));
}

using CtlBtnDeathTest = CtlBtnTest;

// EXPECT_DEATH runs each statement in a child process, so id stays usable from one line to the
// next. The second argument is a pattern for the error output, here the name of the missing
// argument. GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(CtlBtnDeathTest, MissingPointersAssert) {
    FrameId id = Button(0);
    EXPECT_DEATH(FrameSendMsg(id, CTL_BTN_MSG_GET_CHECKED, 0, 0), "checked");
    EXPECT_DEATH(FrameSendMsg(id, CTL_BTN_MSG_GET_PUSHED, 0, 0), "pushed");
    EXPECT_DEATH(CtlBtnSetText(id, nullptr), "text");
    EXPECT_DEATH(CtlBtnSetCodedText(id, nullptr), "codedText");
    EXPECT_DEATH(CtlBtnSetText(0, u"x"), "frameId");
    EXPECT_DEATH(FrameSendMsg(id, CTL_BTN_MSG_SET_TEXT, 0, 0), "text");
}

}  // namespace
