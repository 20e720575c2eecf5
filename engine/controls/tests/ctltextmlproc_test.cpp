/*
 * Checks the markup text control without a real decoder or screen. A test creates the control
 * under an owner frame, sets a coded text, then plays the decoder itself by dispatching the
 * decoded markup, and runs layout and content update so that link buttons and drawn models exist.
 * It compares the child frames, the text models recorded by the fake graphics core and the
 * notifications the owner's procedure has stored. That procedure is a plain function, so it shares
 * file-level variables with the tests, which the fixture resets before each one. The order set,
 * deliver, inspect matters: before the delivery there is nothing to measure or draw.
 */
#include <algorithm>
#include <map>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlimg.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "tests/support/testtext.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

// A valid coded string (string 1); the tests decode it themselves.
std::u16string s_coded;
// The pointer goes into s_coded and holds only until that string is assigned again, which the
// fixture does at the start of a test.
const char16_t* Coded() {
    return s_coded.c_str();
}

// A notification kept after its handler has returned. The link texts are copied into strings here,
// so a test does not depend on the sender's memory; links stays empty for notifications other than
// 6.
struct Notice {
    uint32_t id;
    uint32_t value;
    std::vector<std::string> links;  // "anchor:text" of notification 6
};
// In order of arrival. Tests clear it just before the step they examine, so that indexes start at
// that step's first notification.
std::vector<Notice> s_notices;
// What the owner adds when the control asks it to filter a decoded text. While empty, the filter
// takes the terminator off and puts it back, leaving the text as it was.
std::u16string s_filterAppend;

// Records what the control reports and then hands the message to the default procedure, recorded
// or not, so the owner still behaves as an ordinary frame.
int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    // The message id is tested before n is read: for other messages the first argument need not
    // point to a notification record. Control id 1 is the one Control() creates with, so a frame
    // made with another id is not recorded, nor are notifications below 6.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->controlId == 1 && n->notifyId >= 6) {
        Notice notice = {n->notifyId, n->notifyData, {}};
        if (n->notifyId == CTLTEXTML_NOTIFY_LINKS) {
            const auto* links = reinterpret_cast<const CtlTextMlLinks*>(n->notifyParam);
            for (uint32_t i = 0; i < links->count; ++i)
                notice.links.push_back(std::to_string(links->anchors[i].anchorId) + ":" +
                                       Narrow(links->anchors[i].text));
        } else if (n->notifyId == CTLTEXTML_NOTIFY_FILTER) {
            // The array's count includes the terminating zero. It must come off before appending
            // and go back on after, or the addition would stand behind the end of the string:
            // "text" has 5 entries, drops to 4, grows to 9 with " more" and ends at 10.
            auto* text = reinterpret_cast<TArray<char16_t>*>(n->notifyParam);
            text->SetCount(text->Count() - 1);
            for (char16_t c : s_filterAppend)
                text->Add(c);
            text->Add(0);
        }
        s_notices.push_back(notice);
    }
    return FrameDefProc(hdr, first, second);
}

// Sets up one body font and an owner frame of 500 by 500, and offers helpers that create the
// control, feed it decoded text and turn its state into strings that compare easily.
class CtlTextMlProcTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    PropContext* m_property = nullptr;
    // The base class is torn down while the property context is still current. The context is then
    // unset before it is destroyed, so that no destroyed context remains the current one.
    void TearDown() override {
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_coded = TextMakeCoded(1);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        // A fixed advance of 6 and a height of 12, on which the sizes in the tests rest: a control
        // 60 wide holds ten characters a line.
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, OwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {500, 500};
        FrameSetPosition(owner, &at, &size);
        // Cleared last, so notifications caused by the setup itself do not count.
        s_notices.clear();
        s_filterAppend.clear();
    }
    // A control whose coded text the test decodes itself.
    FrameId Control(uint32_t styles, float w, float h) {
        // The id 1 must agree with the one OwnerProc filters by, otherwise the tests would see no
        // notifications.
        FrameId id = FrameCreate(owner, styles, 1, CtlTextMlProc, nullptr, nullptr);
        Coord2f at = {10, 10}, size = {w, h};
        FrameSetPosition(id, &at, &size);
        return id;
    }
    // Takes the decoder's place. The key tells the control which decode request is being answered:
    // 0 after a text was set, 1 after the language change the tests make. Layout must run before
    // the content update, and both before Links() or Drawn() is asked, since those read the
    // buttons and models the two steps produce.
    static void Deliver(FrameId id, const char16_t* decoded, uint32_t key = 0) {
        FrameTextTagMsg msg = {key, decoded};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    // Gives each link button as "text@x,y" in child order. The position is relative to the
    // control, with fractions cut off, and y grows upwards, so a lower line has the smaller y.
    static std::vector<std::string> Links(FrameId id) {
        std::vector<std::string> out;
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c)) {
            // Pictures are children too, under codes of their own, and are passed over.
            if (FrameGetCode(c) != CTLTEXTML_CHILD_LINK)
                continue;
            char16_t text[64];
            CtlTextBtnGetText(c, text, 64);
            Coord2f pos, size;
            FrameGetLayout(c, &pos, &size, nullptr, nullptr);
            out.push_back(Narrow(text) + "@" + std::to_string((int)pos.x) + "," + std::to_string((int)pos.y));
        }
        return out;
    }
    // Texts of the control's own text layer, in drawing order. Link texts are missing here because
    // the buttons draw them in their own layers. A control without a layer gives an empty list.
    static std::vector<std::u16string> Drawn(FrameId id) {
        std::vector<std::u16string> out;
        const TArray<HGrModel>* layer = FrameContentLayer(id, FRAME_CONTENT_TEXT_LAYER);
        for (uint32_t i = 0; layer && i < layer->Count(); ++i)
            out.push_back(GrFakeModelOf((*layer)[i])->text.text);
        return out;
    }
};

TEST_F(CtlTextMlProcTest, UndecodedTextShowsAndMeasuresNothing) {
    FrameId id = Control(0, 200, 100);
    CtlTextMlSetCodedText(id, Coded());
    FrameLayoutRun();
    FrameContentUpdate(0);
    Coord2f size, max = {200, 100};
    // Max is the room offered and size the room needed, so an undecoded text asks for nothing even
    // though 200 by 100 is on offer.
    FrameMeasure(&size, id, &max);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    EXPECT_TRUE(Drawn(id).empty());
    TArray<char16_t> text;
    CtlTextMlGetDecodedText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"");
    CtlTextMlGetCodedText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), s_coded);
    Deliver(id, u"Hello <b>there</b>");
    CtlTextMlGetDecodedText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Hello <b>there</b>");
    CtlTextMlGetCodedText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), s_coded) << "the coded part alone";
    FrameMeasure(&size, id, &max);
    // "Hello there" has eleven characters; the tags take no width.
    EXPECT_EQ(size.x, 11 * 6.0f);
    EXPECT_EQ(size.y, 12.0f);
    // A change of effect starts a new model, hence the split at the bold tag, with the space
    // staying in the first part.
    EXPECT_EQ(Drawn(id), (std::vector<std::u16string>{u"Hello ", u"there"}));
}

// A frame given its measured size shows all of its text, also when the text
// starts indented or below empty lines.
TEST_F(CtlTextMlProcTest, AFrameOfItsMeasuredSizeShowsAllItsText) {
    // The first size is an indent of 36 plus eleven characters of 6, so 102 by 12. The second is
    // two characters wide and three lines high, because the two empty lines count.
    struct Case {
        const char16_t* text;
        Coord2f size;
        std::vector<std::u16string> drawn;
    } cases[] = {
        {u"<indent>hello world", {36 + 11 * 6, 12}, {u"hello world"}},
        {u"<br><br>ab", {2 * 6, 3 * 12}, {u"ab"}},
    };
    for (const Case& c : cases) {
        FrameId id = Control(0, 200, 100);
        CtlTextMlSetCodedText(id, Coded());
        Deliver(id, c.text);
        Coord2f size, max = {200, 100};
        FrameMeasure(&size, id, &max);
        EXPECT_EQ(size.x, c.size.x) << Narrow(c.text);
        EXPECT_EQ(size.y, c.size.y) << Narrow(c.text);
        Coord2f at = {10, 10};
        // The frame now has no room to spare. Had the measure left out the indent, the width would
        // be 66, and "hello world" would no longer fit on one line behind its indent of 36.
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        EXPECT_EQ(Drawn(id), c.drawn) << Narrow(c.text);
        // The next round creates its control under the same owner with the same id, so this one
        // must go first.
        FrameDestroy(id);
    }
}

TEST_F(CtlTextMlProcTest, EqualValuesDoNotLayOutAgain) {
    FrameId id = Control(0, 200, 100);
    CtlTextMlSetCodedText(id, Coded());
    Deliver(id, u"x");
    uint32_t link = 0xff64beeb, hover = 0xff78d2ff, color = 0, other = 0xFF123456;
    // The equal values must match what a new control already holds. Messages 75, 77 and 78 take
    // the address of a colour, while 76 and 80 carry the value in the argument itself.
    struct Case {
        uint32_t msg;
        uintptr_t equal, differs;
    } cases[] = {
        {75, (uintptr_t)&link, (uintptr_t)&other}, {77, (uintptr_t)&hover, (uintptr_t)&other},
        {78, (uintptr_t)&color, (uintptr_t)&other}, {76, 0x100, 0x1}, {80, 0, 0x1},
    };
    for (const Case& c : cases) {
        FrameSendMsg(id, c.msg, c.equal, 0);
        EXPECT_EQ(FrameContentInvalidLayers(id), 0u) << c.msg;
        FrameSendMsg(id, c.msg, c.differs, 0);
        EXPECT_NE(FrameContentInvalidLayers(id), 0u) << c.msg;
        // Clears the invalid layers, so the next case's equal value starts from zero; Deliver did
        // the same for the first case.
        FrameContentUpdate(0);
    }
}

TEST_F(CtlTextMlProcTest, CollectedLinksAreReportedAndHidden) {
    FrameId id = Control(CTLTEXTML_STYLE_COLLECT_LINKS, 300, 100);
    CtlTextMlSetCodedText(id, Coded());
    s_notices.clear();  // whatever the text module answered for string 1
    Deliver(id, u"Go on? <a=3>Yes</a> <a=4>No</a>");
    ASSERT_EQ(s_notices.size(), 2u);
    EXPECT_EQ(s_notices[0].id, CTLTEXTML_NOTIFY_DECODED);
    EXPECT_EQ(s_notices[0].value, 0u);
    EXPECT_EQ(s_notices[1].id, CTLTEXTML_NOTIFY_LINKS);
    EXPECT_EQ(s_notices[1].links, (std::vector<std::string>{"3:Yes", "4:No"}));
    EXPECT_TRUE(Links(id).empty());
    // The text around the links is still drawn, including the lone space between them.
    EXPECT_EQ(Drawn(id), (std::vector<std::u16string>{u"Go on? ", u" "}));
}

TEST_F(CtlTextMlProcTest, AWrappedLinkBecomesOneButtonPerLine) {
    FrameId id = Control(0, 60, 100);  // ten characters a line
    CtlTextMlSetCodedText(id, Coded());
    // "See " takes four of the ten columns, so "the" starts at 4 * 6 = 24, and "long" would reach
    // column twelve and moves down. The top line's y is 100 - 12 = 88.
    Deliver(id, u"See <a=9 text=ref>the long link</a> now");
    // Each button shows its line's characters without the space it ends at.
    EXPECT_EQ(Links(id), (std::vector<std::string>{"the@24,88", "long link@0,74"}));
    char16_t joined[64];
    CtlTextMlGetAnchorText(id, 9, joined, 64);
    EXPECT_EQ(std::u16string(joined), u"the long link") << "joined at the space the line broke at";
    // The capacity counts the terminator, so 6 leaves five characters: "the", the joining space
    // and one letter of the second line's part.
    CtlTextMlGetAnchorText(id, 9, joined, 6);
    EXPECT_EQ(std::u16string(joined), u"the l") << "cut to the capacity";
    // Three characters and the terminator use up the buffer exactly, leaving no room even for the
    // joining space.
    CtlTextMlGetAnchorText(id, 9, joined, 4);
    EXPECT_EQ(std::u16string(joined), u"the") << "the first part fills it";
    CtlTextMlGetAnchorParamText(id, 9, joined, 64);
    EXPECT_EQ(std::u16string(joined), u"ref");
    // A link whose first word does not fit after the text before it starts
    // on the next line: the line it left shows nothing of it and gets no
    // button.
    Deliver(id, u"12345678 <a=9>the long link</a>");
    // "12345678 " uses nine columns and leaves one, too few for "the". On the second line "the
    // long" takes eight, so "link" needs a third.
    EXPECT_EQ(Links(id), (std::vector<std::string>{"the long@0,74", "link@0,60"}));
    CtlTextMlGetAnchorText(id, 9, joined, 64);
    EXPECT_EQ(std::u16string(joined), u"the long link");
    Deliver(id, u"See <a=9 text=ref>the long link</a> now");
    // Activating the second line reports the anchor.
    FrameId second = 0;
    // Ends with the last child, which is the second line's button, since the " now" behind the
    // link is plain text and makes no child.
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c))
        second = c;
    // The delivery above has reported its decode, which must not be counted with the activation.
    s_notices.clear();
    CtlMsgSend70(second);
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].id, CTLTEXTML_NOTIFY_ACTIVATED);
    EXPECT_EQ(s_notices[0].value, 9u);
}

// The test query's lines are the ones the paint draws: each plain line a
// text model of the control at the line's origin and clip, each link line a
// model of its button, placed at the line, in the link's colour, with the
// run's effects and the link's.
TEST_F(CtlTextMlProcTest, TheRunLinesAreWhereThePaintDrawsThem) {
    // "red bold the" fills the twelve columns exactly, so the link breaks after "the" and
    // continues on the next line.
    FrameId id = Control(0, 72, 100);  // twelve characters a line
    CtlTextMlSetCodedText(id, Coded());
    const uint32_t linkColor = 0xFF00FFFF;
    CtlMsgSend75Value(id, (uintptr_t)&linkColor);
    Deliver(id, u"<c=#FF0000>red</c> <b>bold</b> <a=9>the long link</a> <u>end</u>");
    TArray<CtlTextMlRunLine> lines;
    CtlTextMlGetRunLinesForTest(id, &lines);
    std::vector<std::string> want, drawn;
    // Writes a piece of text as one string, so that expected and drawn pieces compare as a whole.
    // Only the low twelve flag bits are kept, because the font adds flags of its own above them; a
    // null clip is written as "-".
    auto Item = [](const std::u16string& text, float x, float y, const float* clip, uint32_t color,
                   uint32_t flags) {
        std::string clipText = clip ? std::to_string((int)clip[0]) + "," + std::to_string((int)clip[1]) + "-" +
                                          std::to_string((int)clip[2]) + "," + std::to_string((int)clip[3])
                                    : "-";
        return Narrow(text.c_str()) + "@" + std::to_string((int)x) + "," + std::to_string((int)y) + " " + clipText +
               " " + std::to_string(color) + " " + std::to_string(flags & 0xFFF);
    };
    uint32_t links = 0;
    for (const CtlTextMlRunLine& run : lines) {
        const CtlTextMl::TextState& s = run.state;
        const FrameRect& b = run.line.box;
        // The line's text is taken by count, up to the characters that are drawn, and not up to a
        // terminator.
        const std::u16string text(run.line.text, run.line.drawn);
        if (text.empty())
            continue;  // nothing to draw
        // A link line is expected without a clip, as the button's model is placed in the button's
        // own frame, and its flags are those of the run and the link together.
        if (s.inLink) {
            ++links;
            want.push_back(Item(text, b.x0, b.y0, nullptr, s.linkColor, s.flags | s.linkFlags));
        } else {
            const float clip[4] = {b.x0, b.y0, b.x1, b.y1};
            // A run colour of 0 means that the markup set none, and the colour of the body style
            // registered in SetUp applies.
            want.push_back(Item(text, b.x0, b.y0, clip, s.color ? s.color : 0xFF102030, s.flags));
        }
    }
    // Makes sure the link really wrapped; otherwise the comparison would pass without testing a
    // second line.
    EXPECT_EQ(links, 2u);
    if (const TArray<HGrModel>* layer = FrameContentLayer(id, FRAME_CONTENT_TEXT_LAYER))
        for (HGrModel m : *layer) {
            const GrFakeText& t = GrFakeModelOf(m)->text;
            if (!t.text.empty())
                drawn.push_back(Item(t.text, t.pos[0], t.pos[1], t.clip, t.color, t.flags));
        }
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c)) {
        Coord2f at;
        FrameGetLayout(c, &at, nullptr, nullptr, nullptr);
        const TArray<HGrModel>* layer = FrameContentLayer(c, FRAME_CONTENT_TEXT_LAYER);
        ASSERT_TRUE(layer && layer->Count() == 1);
        const GrFakeText& t = GrFakeModelOf((*layer)[0])->text;
        // The model's position counts from its button, so the button's place in the control is
        // added to get the coordinates the run lines use.
        drawn.push_back(Item(t.text, at.x + t.pos[0], at.y + t.pos[1], nullptr, t.color, t.flags));
    }
    // The expected pieces come in text order, the drawn ones with the control's own first and the
    // buttons' after, so both are sorted before comparing.
    std::sort(want.begin(), want.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, want);
}

// A link inside bold or a font tag is measured in the run's style and
// effects; its button draws it the same way (with the link's underline on
// top), so it is as wide as its line and the text after it follows at once.
TEST_F(CtlTextMlProcTest, ALinkInBoldOrAFontDrawsAsItIsMeasured) {
    const char16_t* files[1] = {u"big.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    const Coord2u extents = {10, 20};
    // A second font of 10 by 20 that the font tag with number 1 selects, so a link measured or
    // drawn in the body font by mistake shows at once: "big" is 30 wide here and would be 18
    // there.
    FrameRegisterFont(0, 0, 1, 0x1000, &extents, 1, files, ranges);
    FrameRegisterTextStyle(1, 1, 0, 0xFF405060, u"Big");
    FrameId id = Control(0, 300, 100);
    CtlTextMlSetCodedText(id, Coded());
    Deliver(id, u"<b><a=9>bold</a></b> <font=1><a=8>big</a> tail</font>");
    TArray<CtlTextMlRunLine> lines;
    CtlTextMlGetRunLinesForTest(id, &lines);
    // One box per anchor is enough because the text fits the width of 300; a wrapped link would
    // overwrite its first line's box.
    std::map<uint32_t, FrameRect> boxes;  // of each link's line, by anchor
    for (const CtlTextMlRunLine& run : lines)
        if (run.state.inLink)
            boxes[(uint32_t)run.state.anchorId] = run.line.box;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[8].x1 - boxes[8].x0, 30.0f) << "three characters of the big font";
    struct Want {
        std::u16string text;
        uint32_t anchor, flags;
        float height;
    };
    // 0x100 is the flag the link brings and 0x001 that of bold, so the link inside bold has both
    // and the one inside the font tag only the first.
    const Want wants[] = {{u"bold", 9, 0x101, 12}, {u"big", 8, 0x100, 20}};
    uint32_t buttons = 0;
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c)) {
        char16_t text[16];
        CtlTextBtnGetText(c, text, 16);
        const Want* want = std::find_if(std::begin(wants), std::end(wants),
                                        [&](const Want& w) { return w.text == text; });
        // Must stop the test here, since want is dereferenced right below.
        ASSERT_NE(want, std::end(wants));
        ++buttons;
        SCOPED_TRACE(want->anchor);
        const TArray<HGrModel>* layer = FrameContentLayer(c, FRAME_CONTENT_TEXT_LAYER);
        ASSERT_TRUE(layer && layer->Count() == 1);
        const GrFakeText& t = GrFakeModelOf((*layer)[0])->text;
        EXPECT_EQ(t.flags & 0xFFF, want->flags) << "the font's own flags aside";
        EXPECT_EQ(t.height, want->height);
        Coord2f size, max = {300, 100};
        FrameMeasure(&size, c, &max);
        const FrameRect& box = boxes[want->anchor];
        EXPECT_EQ(size.x, box.x1 - box.x0) << "the button is as wide as its line";
        EXPECT_EQ(size.y, want->height);
    }
    // Without this count the loop would also pass if no button had been made.
    EXPECT_EQ(buttons, 2u);
}

TEST_F(CtlTextMlProcTest, AnImageInsideALinkReportsTheLink) {
    GrFakeSetFileDims(u"pic.tga", {32, 32});
    FrameId id = Control(0, 200, 100);
    const char16_t* files[1] = {u"pic.tga"};
    CtlTextMlSetCodedTextImages(id, Coded(), 1, files);
    Deliver(id, u"<img=0 size=(16,16)><a=12><img=0 size=(8,8)></a>");
    // A picture's child code depends on whether it stands inside a link, which lets the two be
    // told apart although they show the same file.
    FrameId outside = FrameGetChild(id, CTLTEXTML_CHILD_IMAGE);
    FrameId inside = FrameGetChild(id, CTLTEXTML_CHILD_LINK_IMAGE);
    ASSERT_TRUE(outside && inside);
    // A picture outside a link takes no mouse input, while the one inside must, to act as part of
    // the link.
    EXPECT_EQ(FrameGetMouseFlags(outside), 0u);
    EXPECT_EQ(FrameGetMouseFlags(inside), 17u);
    s_notices.clear();
    FrameMouseMsg mouse = {0, 0, 1, 1, 1, 1, 0};
    // Goes straight to the picture's frame, past the hit test. The press alone reports the link;
    // no release is sent.
    FrameMsgDispatch(FrameFromId(inside), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&mouse, 0);
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].id, CTLTEXTML_NOTIFY_ACTIVATED);
    EXPECT_EQ(s_notices[0].value, 12u);
}

TEST_F(CtlTextMlProcTest, ALanguageChangeDecodesAgainWithTheFlagWord) {
    FrameId id = Control(0, 200, 100);
    CtlTextMlSetCodedText(id, Coded());
    Deliver(id, u"one");
    FrameSetLanguage(0, 3);  // fonts kept; flag word 1
    TArray<char16_t> text;
    CtlTextMlGetDecodedText(id, &text);
    // The decoder in these tests is the test itself: until it answers, the
    // text is not decoded.
    EXPECT_EQ(std::u16string(text.Ptr()), u"");
    s_notices.clear();
    // Answers with key 1, the flag word of the new language, and the notification hands the same
    // number on to the owner.
    Deliver(id, u"eins", 1);
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].id, CTLTEXTML_NOTIFY_DECODED);
    EXPECT_EQ(s_notices[0].value, 1u);
}

// A language change's decode of the old text, answering after a newer text
// was set (its decode carries another key, so it was not cancelled), leaves
// the newer text shown.
TEST_F(CtlTextMlProcTest, AnOlderDecodeAnsweringLateLeavesTheNewerText) {
    FrameId id = Control(0, 200, 100);
    CtlTextMlSetCodedText(id, Coded());
    Deliver(id, u"one");
    FrameSetLanguage(0, 3);  // the old text decoded again, flag word 1
    CtlTextMlSetCodedText(id, TextMakeCoded(2));
    s_notices.clear();
    // Key 0 answers the newer text's request. The answer with key 1 then arrives last and must
    // neither replace the text nor be reported, hence the single notification expected below.
    Deliver(id, u"two");
    Deliver(id, u"eins", 1);
    TArray<char16_t> text;
    CtlTextMlGetDecodedText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"two");
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(s_notices[0].id, CTLTEXTML_NOTIFY_DECODED);
    EXPECT_EQ(s_notices[0].value, 0u);
}

TEST_F(CtlTextMlProcTest, TheDecodeFilterMayChangeTheText) {
    FrameId id = Control(0, 200, 100);
    // Switches the filter notification on; it has to be on before the text is delivered, as the
    // filter runs at that moment.
    CtlMsgSend79Value(id, 1);
    CtlTextMlSetCodedText(id, Coded());
    s_filterAppend = u" more";
    Deliver(id, u"text");
    // Only the first notification matters here: the filter comes before the text is reported as
    // decoded, so the owner's change is part of what is kept.
    ASSERT_GE(s_notices.size(), 2u);
    EXPECT_EQ(s_notices[0].id, CTLTEXTML_NOTIFY_FILTER);
    TArray<char16_t> text;
    CtlTextMlGetDecodedText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"text more");
}

}  // namespace

namespace {

using CtlTextMlProcDeathTest = CtlTextMlProcTest;

// The program's own calls without what they need end the program.
TEST_F(CtlTextMlProcDeathTest, MissingPointersAssert) {
    FrameId id = Control(0, 200, 100);
    FrameId button = FrameCreate(owner, 0, 3, CtlTextBtnProc, nullptr, nullptr);
    const char16_t* text = u"x";
    CtlTextMl::TagParams params;
    uint32_t value;
    Coord2f coordinate;
    // The message is matched as a regular expression against what the dying process prints, which
    // is why the parentheses of the image condition are escaped. In the converter cases only one
    // pointer is null, so the assertion that fires is the one named.
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { CtlTextMlSetCodedText(id, nullptr); }, "codedText"},
        {[&] { CtlTextMlGetDecodedText(id, nullptr); }, "decodedText"},
        {[&] { CtlTextMlGetCodedText(id, nullptr); }, "codedText"},
        {[&] { CtlTextMlSetCodedTextImages(id, Coded(), 2, nullptr); },
         "!\\(msg.imageCount && !msg.imageFilenames\\)"},
        {[&] {
             const char16_t* names[1] = {nullptr};
             CtlTextMlSetCodedTextImages(id, Coded(), 1, names);
         },
         "filename"},
        {[&] { CtlTextBtnSetText(button, nullptr, 1); }, "text"},
        {[&] { CtlTextBtnGetText(button, nullptr, 1); }, "text"},
        {[&] { CtlTextBtnSetCodedText(button, nullptr); }, "codedText"},
        {[&] { CtlTextMl::ConvertParamSeries(&text, nullptr); }, "paramSeries"},
        {[&] { CtlTextMl::ConvertParamUnsigned(&text, nullptr, true); }, "value"},
        {[&] { CtlTextMl::ConvertParamCoordinateFloat(&text, nullptr); }, "coordinateStart"},
        {[&] { CtlTextMl::ConvertParamUnsigned(nullptr, &value, true); }, "text"},
        {[&] { CtlTextMl::ConvertParamCoordinateFloat(nullptr, &coordinate); }, "text"},
        {[&] { CtlTextMl::ConvertParamSeries(nullptr, &params); }, "text"},
    };
    // Each call runs in a child process, so the control and the button remain usable for the cases
    // after it.
    for (const Case& c : cases)
        EXPECT_DEATH(c.call(), c.message) << c.message;
}

}  // namespace
