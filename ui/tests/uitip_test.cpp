/*
 * Checks tips on the game's tip control, both those made from a coded string by UiTipTextProc and
 * those whose text comes from a content object that UiTipProc gets from a factory. Text arrives in
 * two steps, the coded string first and the decoded words later in a text message, so tests that
 * need real words dispatch that message to the text child themselves. The fixture registers a font
 * of 6 x 12 glyphs, on which the expected sizes rest. Contents are made inside the tip, out of a
 * test's reach, so they read from and report to s_content.
 */
#include "ui/uitip.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtip.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/tests/uitestdeath.h"

namespace {

constexpr uint32_t MSG_STAT_CHANGED = 0x10000123;
constexpr uint32_t MSG_OTHER = 0x10000124;

// A content whose text the test changes, and what happened to it.
struct ContentLog {
    std::u16string text;
    // Messages the content asks for; a test fills them in before it creates the tip.
    std::vector<uint32_t> ids;
    // What OnFrameMsg answers; true makes the tip fetch the text again.
    bool changes = false;
    std::vector<uint32_t> heard;
    int deleted = 0;
};
// Shared by the tests and the contents the factory makes. SetUp resets it, so counts left by an
// earlier test don't carry over.
ContentLog s_content;

class TestContent : public CUiTipContent {
public:
    ~TestContent() override { ++s_content.deleted; }
    const char16_t* GetText() override { return s_content.text.c_str(); }
    bool OnFrameMsg(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) override {
        // Ids below 0x10000000 go unrecorded, so heard holds just broadcasts such as
        // MSG_STAT_CHANGED and a test can compare it whole.
        if (hdr->msgId < 0x10000000)
            return false;
        s_content.heard.push_back(hdr->msgId);
        return s_content.changes;
    }
    void GetMsgIds(TArray<uint32_t>* ids) override {
        for (uint32_t id : s_content.ids)
            ids->Add(id);
    }
};

// The factory is handed a pointer to base. As base is the first member, that is also the address
// of the whole record, and MakeContent can cast it back to reach tag.
struct TestCreateParam {
    UiTipCreateParam base;
    int tag;
};
int s_factoryTag = 0;
CUiTipContent* MakeContent(const UiTipCreateParam* param) {
    s_factoryTag = reinterpret_cast<const TestCreateParam*>(param)->tag;
    return new TestContent;
}

class UiTipTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        // Each glyph is 6 wide and 12 high: "abcd" measures 24 and, with its space, 30.
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        s_content = ContentLog{};
        s_factoryTag = 0;
    }
    void TearDown() override {
        // The base tears down first, while the property context is still current. The context is
        // then unset before it is destroyed, so no dangling pointer stays current.
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    static FrameId Text(FrameId tip) { return FrameGetChild(tip, UI_TIP_CHILD_TEXT); }
    static std::u16string Coded(FrameId tip) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(Text(tip), &text);
        return text.Ptr();
    }
    // The tip's answer to the measure message with the room offered.
    static Coord2f Measure(FrameId tip, float width, float height) {
        // The answer comes back through the pointer in the message; size stays 0 by 0 if nothing
        // is written.
        Coord2f size = {0, 0};
        FrameMeasureMsg msg = {width, height, &size};
        FrameMsgDispatch(FrameFromId(tip), FRAME_MSG_MEASURE, (uintptr_t)&msg, 0);
        return size;
    }
};

// Forty words of five cells (the last without its space) on 6-unit glyphs:
// a line within w holds the largest n with 30n - 6 <= w.
float Wrapped(float w) {
    // At w = 400, 406 / 30 gives 13 words and a width of 13 * 30 - 6 = 384. The cap of 40 is the
    // whole text on one line, 1194 wide.
    float n = std::floor((w + 6) / 30);
    return std::min(n, 40.0f) * 30 - 6;
}

TEST_F(UiTipTest, TipsAreAsWideAsTheirLimitOrTheRoomOffered) {
    std::u16string words;
    for (int i = 0; i < 40; ++i)
        words += i ? u" abcd" : u"abcd";
    // The expected limit is the smaller of the style's width and the room: 400 by default, 200
    // narrow, 600 wide, and narrow wins when both styles are set.
    struct Case {
        uint32_t styles;
        float room, width;
    } cases[] = {
        {0, 2000, 400},
        {UI_TIP_STYLE_NARROW, 2000, 200},
        {UI_TIP_STYLE_WIDE, 2000, 600},
        {UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE, 2000, 200},
        {0, 300, 300},
        {UI_TIP_STYLE_WIDE, 450, 450},
        {UI_TIP_STYLE_NARROW, 150, 150},
        {UI_TIP_STYLE_NARROW, 200, 200},
    };
    for (const Case& c : cases) {
        FrameId tip = FrameCreate(0, c.styles, 9, UiTipTextProc, (void*)TextMakeCoded(1), nullptr);
        // Plays the decoder's answer: the plain words under tag key 0, sent straight to the text
        // child.
        FrameTextTagMsg decoded = {0, words.c_str()};
        FrameMsgDispatch(FrameFromId(Text(tip)), FRAME_MSG_TEXT_TAG, (uintptr_t)&decoded, 0);
        Coord2f size = Measure(tip, c.room, 500);
        EXPECT_EQ(size.x, Wrapped(c.width)) << c.styles << " in " << c.room;
        // At a limit of 200 six words fit, so forty need ceil(40 / 6) = 7 lines, which are 7 * 14
        // - 2 = 96 high; no gap follows the last line.
        const float lines = std::ceil(40 / std::floor((c.width + 6) / 30));
        // 12-unit lines 2 apart.
        EXPECT_EQ(size.y, lines * 14 - 2) << c.styles << " in " << c.room;
        FrameDestroy(tip);
    }
}

// A tip shows before its text decodes; once decoded, the tip in view grows
// to it and stands where its owner's placement puts a tip of that size.
TEST_F(UiTipTest, ATipInViewGrowsToItsDecodedTextInItsPlace) {
    std::u16string words;
    for (int i = 0; i < 40; ++i)
        words += i ? u" abcd" : u"abcd";
    const std::u16string coded = TextMakeCoded(1);
    FrameId owner = FrameCreate(0, 0, 9, FrameDefProc, nullptr, nullptr);
    // The owner covers 500 to 520 across and 300 to 320 up, the figures the expected corners below
    // are built from.
    Coord2f at = {500, 300}, size = {20, 20};
    FrameSetPosition(owner, &at, &size);
    FrameLayoutRun();
    const float w = Wrapped(UI_TIP_WIDTH), h = std::ceil(40 / std::floor((UI_TIP_WIDTH + 6) / 30)) * 14 - 2;
    // The tip's size is its text's and its border's.
    struct Case {
        uint32_t anchor, align;
        Coord2f corner;  // of the tip, by the size
    } cases[] = {
        {FRAME_TIP_X1 | FRAME_TIP_Y1, FRAME_TIP_X0 | FRAME_TIP_Y0, {0, 0}},
        {FRAME_TIP_X0 | FRAME_TIP_Y0, FRAME_TIP_X1 | FRAME_TIP_Y1, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        // The tip's data is the coded string with its terminator, counted in bytes.
        FrameSetTip(owner, 0, UiTipTextProc, coded.c_str(), (uint32_t)(coded.size() + 1) * sizeof(char16_t));
        Coord2f none = {0, 0};
        FrameSetTipPos(owner, c.anchor, c.align, &none);
        FrameTipActivate(FrameFromId(owner));
        FrameLayoutRun();
        FrameId tip = FrameGetTipFrame();
        ASSERT_NE(tip, 0u);
        // Before decoding the tip is narrower than the wrapped words, which shows that the later
        // growth comes from the decoded text.
        EXPECT_LT(FrameFromId(tip)->rect.m_window.x1 - FrameFromId(tip)->rect.m_window.x0, w);
        FrameTextTagMsg decoded = {0, words.c_str()};
        FrameMsgDispatch(FrameFromId(Text(tip)), FRAME_MSG_TEXT_TAG, (uintptr_t)&decoded, 0);
        FrameLayoutRun();
        // The same frame has to grow; replacing the tip by a new one would not do.
        ASSERT_EQ(FrameGetTipFrame(), tip);
        Coord2f none2 = {0, 0}, full = {0, 0};
        FrameMeasure(&full, tip, &none2);
        // The border adds to the text's size, hence "at least" and not equality.
        EXPECT_GE(full.x, w);
        EXPECT_GE(full.y, h);
        // Above and right of the owner, or below and left.
        const float x0 = c.corner.x ? 500 - full.x : 520, y0 = c.corner.y ? 300 - full.y : 320;
        ExpectRect({x0, y0, x0 + full.x, y0 + full.y}, FrameFromId(tip)->rect.m_window, "tip");
        FrameTipActivate(nullptr);
    }
    FrameDestroy(owner);
}

TEST_F(UiTipTest, ATextTipShowsItsCodedTextOnTheGameTipControl) {
    const std::u16string coded = TextMakeCoded(2);
    FrameId tip = FrameCreate(0, 0, 9, UiTipTextProc, (void*)coded.c_str(), nullptr);
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    FrameId text = Text(tip);
    ASSERT_NE(text, 0u);
    EXPECT_TRUE(FrameHasClass(text, CtlTextMlProc));
    // The mask leaves the upper 16 bits of the styles out of the comparison.
    EXPECT_EQ(FrameGetStyles(FrameFromId(text)) & 0xFFFF, 0x280u);
    EXPECT_EQ(FrameGetMouseFlags(text), 0u) << "the text never takes the mouse";
    EXPECT_EQ(Coded(tip), coded);
    FrameDestroy(tip);
}

TEST_F(UiTipTest, AContentTipRenewsItsTextWhenItsContentSaysSo) {
    s_content.text = TextMakeCoded(3);
    s_content.ids = {MSG_STAT_CHANGED};
    TestCreateParam param = {{MakeContent}, 42};
    FrameId tip = FrameCreate(0, 0, 9, UiTipProc, &param, nullptr);
    EXPECT_EQ(s_factoryTag, 42) << "the factory reads its own record";
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    EXPECT_EQ(FrameGetMouseFlags(Text(tip)), 0u);
    EXPECT_EQ(Coded(tip), s_content.text);
    // Asked for: heard; the text stays until the content says it changed.
    s_content.text = TextMakeCoded(4);
    FrameBroadcastMsg(MSG_STAT_CHANGED, 0, 0);
    // MSG_OTHER is not among the ids asked for, so heard keeps its single entry.
    FrameBroadcastMsg(MSG_OTHER, 0, 0);
    EXPECT_EQ(s_content.heard, std::vector<uint32_t>{MSG_STAT_CHANGED});
    EXPECT_EQ(Coded(tip), std::u16string(TextMakeCoded(3)));
    s_content.changes = true;
    FrameBroadcastMsg(MSG_STAT_CHANGED, 0, 0);
    EXPECT_EQ(Coded(tip), s_content.text);
    // The tip owns its content: it lives through renewals and is deleted once, with the frame.
    EXPECT_EQ(s_content.deleted, 0);
    FrameDestroy(tip);
    EXPECT_EQ(s_content.deleted, 1);
}

TEST_F(UiTipTest, AContentAskingForNothingStillShowsItsText) {
    s_content.text = TextMakeCoded(5);
    // Even a content that would report a change gets no broadcast when its id list is empty.
    s_content.changes = true;
    TestCreateParam param = {{MakeContent}, 1};
    FrameId tip = FrameCreate(0, UI_TIP_STYLE_WIDE, 9, UiTipProc, &param, nullptr);
    FrameBroadcastMsg(MSG_STAT_CHANGED, 0, 0);
    EXPECT_TRUE(s_content.heard.empty());
    EXPECT_EQ(Coded(tip), s_content.text);
    FrameDestroy(tip);
    EXPECT_EQ(s_content.deleted, 1);
}

TEST_F(UiTipTest, TheProgramsOwnBadTipsAreFatal) {
    UiFastDeathTests fast;
    EXPECT_DEATH(FrameCreate(0, 0, 9, UiTipTextProc, nullptr, nullptr), "msg.createParam");
    EXPECT_DEATH(FrameCreate(0, 0, 9, UiTipProc, nullptr, nullptr), "msg.createParam");
    // Here a record exists but names no factory, so a different check from the missing record has
    // to stop it.
    TestCreateParam none = {{nullptr}, 0};
    EXPECT_DEATH(FrameCreate(0, 0, 9, UiTipProc, &none, nullptr), "createParam.factory");
}

}  // namespace
