/*
 * Drives the text control and the image list control through the frame system and checks what they
 * measure, draw and report. The fixture registers a font and a style and creates an owner frame;
 * controls are created under it, so their notifications pass through the owner's procedure into
 * one shared list that tests compare. Tests send messages or hand over decoded text themselves,
 * run layout and content, then read the resulting models from the fake graphics layer. The image
 * list tests reuse that fixture and add a list whose references they count by closing their own.
 */
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"

namespace {

// {notification, value, param}
struct TextNotice {
    uint32_t id, value;
    uintptr_t param;
    // Lets EXPECT_EQ compare whole vectors, so the number and the order of notices are checked
    // too.
    bool operator==(const TextNotice&) const = default;
};
// Shared by all tests because the owner procedure is a plain function; SetUp empties it, and tests
// clear it again before the step they check.
std::vector<TextNotice> s_textNotices;

// Records control notices, then passes the message on to FrameDefProc whether or not it was
// recorded.
int32_t TextOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    // The message id has to be tested before n is read: for other messages first need not point at
    // a FrameNotifyRec. Notices with ids below 6 are not recorded.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
        s_textNotices.push_back({n->notifyId, n->notifyData, n->notifyParam});
    return FrameDefProc(hdr, first, second);
}

// Keeps an array without elements apart from an empty string: an expected u"" is met only if the
// array holds at least the terminator.
std::u16string Text(const TArray<char16_t>& a) {
    return a.Count() ? std::u16string(a.Ptr()) : u"<none>";
}

class CtlTextTest : public FrameScriptTest {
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
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        // The owner has to exist before any control, since TextControl passes it as the parent.
        owner = FrameCreate(0, 0, 5, TextOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {800, 600};
        FrameSetPosition(owner, &at, &size);
        s_textNotices.clear();
    }
    // The base class tears down while the property context is still current. The context is then
    // unset before it is destroyed, so the current one never points at a destroyed object.
    void TearDown() override {
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // A null coded text creates the control without text. The parameter block is a local, so its
    // address is good only until this method returns.
    FrameId TextControl(uint32_t styles, const char16_t* coded = nullptr) {
        CtlTextCreateParam param = {coded};
        FrameId id = FrameCreate(owner, styles, 1, CtlTextProc, &param, nullptr);
        Coord2f at = {10, 10}, size = {200, 40};
        FrameSetPosition(id, &at, &size);
        return id;
    }
    // Layout goes first so that content is built for the final sizes; tests call this before they
    // read a layer.
    static void Run() {
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    static Coord2f Measure(FrameId id, Coord2f max = {200, 100}) {
        Coord2f size;
        FrameMeasure(&size, id, &max);
        return size;
    }
    // Plays the part of the text module's answer: the decoded string goes straight to the control,
    // and key is the decode value that comes back in its notice.
    static void Deliver(FrameId id, const char16_t* decoded, uint32_t key) {
        FrameTextTagMsg msg = {key, decoded};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
    }
    // A layer that does not exist gives an empty vector, so a size check works before any content
    // is built.
    static std::vector<HGrModel> TextLayer(FrameId id) {
        std::vector<HGrModel> out;
        const TArray<HGrModel>* layer = FrameContentLayer(id, FRAME_CONTENT_TEXT_LAYER);
        for (uint32_t i = 0; layer && i < layer->Count(); ++i)
            out.push_back((*layer)[i]);
        return out;
    }
};

TEST_F(CtlTextTest, FormatComesFromTheStyles) {
    struct FormatCase {
        uint32_t styles, format;
    } cases[] = {
        {0, 0},
        {CTLTEXT_STYLE_CENTER, 0x1},
        {CTLTEXT_STYLE_RIGHT, 0x2},
        {CTLTEXT_STYLE_VCENTER, 0x4},
        {CTLTEXT_STYLE_BOTTOM, 0x8},
        {CTLTEXT_STYLE_SINGLE_LINE, 0x10},
        {CTLTEXT_STYLE_CENTER | CTLTEXT_STYLE_VCENTER | CTLTEXT_STYLE_SINGLE_LINE, 0x15},
    };
    for (const FormatCase& c : cases) {
        FrameId id = TextControl(c.styles);
        EXPECT_EQ(CtlTextFormat(id), c.format) << std::hex << c.styles;
        EXPECT_EQ(FrameGetMouseFlags(id), 0u) << "mouse-transparent";
        FrameDestroy(id);
    }
}

TEST_F(CtlTextTest, MeasureWhileDecodingAndAfter) {
    std::u16string coded = TextMakeCoded(1);
    FrameId single = TextControl(CTLTEXT_STYLE_SINGLE_LINE);
    FrameId wrapped = TextControl(0);
    for (FrameId id : {single, wrapped}) {
        CtlTextSetCodedText(id, coded.c_str());
        TArray<char16_t> coded_out;
        CtlTextGetCodedText(id, &coded_out);
        EXPECT_EQ(Text(coded_out), coded);
    }
    // Drops whatever setting the coded texts raised, so that only the notice from Deliver is
    // compared.
    s_textNotices.clear();
    Deliver(single, u"Health potion", 5);
    EXPECT_EQ(s_textNotices, (std::vector<TextNotice>{{6, 5, 0}})) << "the decode value goes with it";
    Coord2f text;
    // The same 200 by 100 limit that Measure uses by default, and format 0x10 is what the single
    // line style yields; with either one different the two sizes need not agree.
    FrameRect r = {0, 0, 200, 100};
    FrameMeasureText(&text, single, u"Health potion", 0xFFFFFFFF, &r, 0x10, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    // Without this, two zero sizes would compare equal and prove nothing.
    ASSERT_GT(text.x, 0);
    Coord2f m = Measure(single);
    EXPECT_FLOAT_EQ(m.x, text.x);
    EXPECT_FLOAT_EQ(m.y, text.y);
    TArray<char16_t> decoded;
    CtlTextGetDecodedText(single, &decoded);
    EXPECT_EQ(Text(decoded), u"Health potion");
    TArray<char16_t> codedOut;
    CtlTextGetCodedText(single, &codedOut);
    EXPECT_EQ(Text(codedOut), coded) << "the coded part alone";

    // Before any text: one text height tall on one line, nothing otherwise.
    FrameId empty1 = TextControl(CTLTEXT_STYLE_SINGLE_LINE);
    FrameId empty0 = TextControl(0);
    EXPECT_FLOAT_EQ(Measure(empty1).x, 0);
    EXPECT_FLOAT_EQ(Measure(empty1).y, FrameGetTextHeight(empty1));
    EXPECT_GT(FrameGetTextHeight(empty1), 0);
    EXPECT_FLOAT_EQ(Measure(empty0).y, 0);
    CtlTextGetDecodedText(empty0, &decoded);
    EXPECT_EQ(Text(decoded), u"");
    CtlTextGetCodedText(empty0, &decoded);
    EXPECT_EQ(Text(decoded), u"");

    // A plain text is its own decoded text and has no coded one.
    CtlTextSetText(wrapped, u"Plain");
    CtlTextGetDecodedText(wrapped, &decoded);
    EXPECT_EQ(Text(decoded), u"Plain");
    CtlTextGetCodedText(wrapped, &decoded);
    EXPECT_EQ(Text(decoded), u"");
    // A language change decodes coded texts again with the flag word as the
    // decode value, and leaves plain texts alone.
    s_textNotices.clear();
    FrameLanguageMsg language = {0, 9};
    // Four controls exist by now, but only single still has a coded text: wrapped was given a
    // plain one and the other two never had any. Hence exactly one notice, with the 9 from the
    // message as its value.
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&language, 0);
    ASSERT_EQ(s_textNotices.size(), 1u) << "the text module answers the coded text alone";
    EXPECT_EQ(s_textNotices.back(), (TextNotice{6, 9, 0}));
    CtlTextGetDecodedText(wrapped, &decoded);
    EXPECT_EQ(Text(decoded), u"Plain");
}

TEST_F(CtlTextTest, ColourAndFlagsRebuildOnlyWhenTheyChange) {
    FrameId id = TextControl(0);
    CtlTextSetText(id, u"Gold");
    Run();
    ASSERT_EQ(TextLayer(id).size(), 1u);
    EXPECT_EQ(GrFakeModelOf(TextLayer(id)[0])->text.color, 0xFF102030u) << "the style's colour";
    EXPECT_EQ(FrameContentInvalidLayers(id), 0u);
    // The control's own colour starts at 0, which is why sending 0 changes nothing although the
    // model is drawn in the style's 0xFF102030.
    uint32_t zero = 0;
    CtlMsgSend74Value(id, (uintptr_t)&zero);
    CtlMsgSend75Value(id, 0);
    EXPECT_EQ(FrameContentInvalidLayers(id), 0u) << "equal colour and flags do nothing";
    uint32_t red = 0xFFFF0000;
    CtlMsgSend74Value(id, (uintptr_t)&red);
    // Only this bit is looked at, so a change may invalidate other layers as well.
    EXPECT_EQ(FrameContentInvalidLayers(id) & 0x40, 0x40u);
    EXPECT_EQ(CtlMsgGet71(id), red);
    Run();
    EXPECT_EQ(GrFakeModelOf(TextLayer(id)[0])->text.color, red);
    CtlMsgSend75Value(id, 2);
    EXPECT_EQ(FrameContentInvalidLayers(id) & 0x40, 0x40u);
    Run();
    EXPECT_EQ(GrFakeModelOf(TextLayer(id)[0])->text.flags & 2, 2u);
}

TEST_F(CtlTextTest, TheModelVariantColoursItsModels) {
    FrameId id = TextControl(CTLTEXT_STYLE_MODEL);
    CtlTextSetText(id, u"Quest");
    Run();
    std::vector<HGrModel> models = TextLayer(id);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(GrFakeModelOf(models[0])->modelColor, 0xFFFFFFFFu);
    uint32_t blue = 0xFF0000FF;
    // The handle fetched before the message is checked again afterwards, which shows that the same
    // model was recoloured and not replaced.
    CtlMsgSend73Value(id, (uintptr_t)&blue);
    EXPECT_EQ(GrFakeModelOf(models[0])->modelColor, blue) << "recoloured in place";
    EXPECT_EQ(FrameContentInvalidLayers(id), 0u) << "without a rebuild";
    CtlTextSetText(id, u"Quest log");
    Run();
    // The handles are fetched anew because the new text rebuilt the layer.
    models = TextLayer(id);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(GrFakeModelOf(models[0])->modelColor, blue) << "a rebuilt model takes the colour";
    uint32_t live = GrFakeLiveModels();
    FrameDestroy(id);
    EXPECT_LT(GrFakeLiveModels(), live) << "the control's models go with it";
}

using CtlTextDeathTest = CtlTextTest;

// The DeathTest suffix makes googletest run this suite before the others. Each statement dies in a
// child process, so the control stays usable for the next line; the second argument is matched
// against the assertion's output.
TEST_F(CtlTextDeathTest, WrongUseAsserts) {
    FrameId id = TextControl(0);
    uint32_t color = 1;
    EXPECT_DEATH(CtlMsgSend73Value(id, (uintptr_t)&color), "CTLTEXT_STYLE_MODEL");
    EXPECT_DEATH(FrameSendMsg(id, CTLTEXT_MSG_GET_CODED, 0, 0), "codedText");
    EXPECT_DEATH(FrameSendMsg(id, CTLTEXT_MSG_GET_COLOR, 0, 0), "color");
    EXPECT_DEATH(CtlTextGetDecodedText(id, nullptr), "decodedText");
    EXPECT_DEATH(CtlTextSetCodedText(id, nullptr), "codedText");
    EXPECT_DEATH(CtlTextSetText(id, nullptr), "text");
}

class CtlImageListTest : public CtlTextTest {
protected:
    HFrameImageList list = nullptr;
    void SetUp() override {
        CtlTextTest::SetUp();
        // The 24 by 20 image size is what the control is later expected to measure.
        Coord2u img = {24, 20}, art = {256, 128};
        list = FrameImageListCreate(0, 3, 0, &img, &art, u"icons.tga", 40);
        ASSERT_TRUE(list);
    }
    void TearDown() override {
        HandleCloseSafe(list);
        CtlTextTest::TearDown();
    }
    // A null image creates a control that shows nothing. Run is included, so the layer can be read
    // straight away.
    FrameId ImageControl(const CtlImageListImage* image) {
        FrameId id = FrameCreate(owner, 0, 2, CtlImageListProc, (void*)image, nullptr);
        Coord2f at = {10, 10}, size = {48, 40};
        FrameSetPosition(id, &at, &size);
        Run();
        return id;
    }
    static uint32_t Images(FrameId id) {
        const TArray<HGrModel>* layer = FrameContentLayer(id, 5);
        return layer ? layer->Count() : 0;
    }
};

TEST_F(CtlImageListTest, AnImageDrawsAndMeasuresNoImageNothing) {
    FrameId none = ImageControl(nullptr);
    EXPECT_EQ(Images(none), 0u);
    EXPECT_FLOAT_EQ(Measure(none).x, 0);
    EXPECT_EQ(FrameGetMouseFlags(none), 0u);
    // Has a list but no index, so a later index message alone is enough to make it draw.
    CtlImageListImage minus = {list, CTL_IMAGE_LIST_NO_IMAGE};
    FrameId blank = ImageControl(&minus);
    EXPECT_EQ(Images(blank), 0u);
    EXPECT_FLOAT_EQ(Measure(blank).y, 0);
    CtlMsgSend72Value(blank, 3);
    Run();
    EXPECT_EQ(Images(blank), 1u);
    EXPECT_EQ((int32_t)CtlMsgGet71(blank), 3);
    EXPECT_FLOAT_EQ(Measure(blank).x, 24);
    EXPECT_FLOAT_EQ(Measure(blank).y, 20);

    // Message 70 hands out a reference that outlives the control's own.
    CtlImageListImage got = {};
    // The caller owns the reference it gets here and closes it below.
    CtlImageListGetImage(blank, &got);
    EXPECT_EQ(got.index, 3);
    Coord2u small = {8, 8};
    HFrameImageList other = FrameImageListCreateEmpty(0, 0, 0, &small);
    CtlImageListImage next = {other, 1};
    // From here the control refers to the new list. Once the test closes its two handles, the old
    // list lives only through got and the new one only through the control.
    CtlImageListSetImage(blank, &next);
    HandleCloseSafe(other);
    HandleCloseSafe(list);
    // Keeps TearDown from closing the same handle a second time.
    list = nullptr;
    EXPECT_FLOAT_EQ(FrameImageListGetDims(got.imageList).x, 24) << "still alive";
    HandleCloseSafe(got.imageList);
    EXPECT_FLOAT_EQ(Measure(blank).x, 8) << "the control keeps its own reference";
}

TEST_F(CtlImageListTest, MouseMessagesBecomeNotifications) {
    CtlImageListImage image = {list, 0};
    FrameId id = ImageControl(&image);
    FrameSetMouseFlags(id, FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER, 0);
    FrameMouseMsg mouse = {0, 0, 5, 5, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&mouse, 0);
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_HOVER, 1, 0);
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_HOVER, 0, 0);
    FrameDragSourceMsg drag = {};
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_DRAG_END, (uintptr_t)&drag, 0);
    // The message pointer itself is passed on as the param for mouse down and drag end, while
    // hover passes its 1 or 0 as the value.
    EXPECT_EQ(s_textNotices, (std::vector<TextNotice>{
                                 {7, 0, (uintptr_t)&mouse}, {6, 1, 0}, {6, 0, 0}, {8, 0, (uintptr_t)&drag}}));
}

using CtlImageListDeathTest = CtlImageListTest;

TEST_F(CtlImageListDeathTest, WrongUseAsserts) {
    FrameId none = ImageControl(nullptr);
    EXPECT_DEATH(CtlMsgSend72Value(none, 1), "m_imageList");
    CtlImageListImage noList = {nullptr, 1};
    EXPECT_DEATH(FrameSendMsg(none, CTL_IMAGE_LIST_MSG_SET_IMAGE, (uintptr_t)&noList, 0), "image.imageList");
    // Creation checks the pair just as the set message does: an index needs a list.
    EXPECT_DEATH(FrameCreate(owner, 0, 3, CtlImageListProc, &noList, nullptr), "image.imageList");
    EXPECT_DEATH(FrameSendMsg(none, CTL_IMAGE_LIST_MSG_GET_IMAGE, 0, 0), "image");
    EXPECT_DEATH(FrameSendMsg(none, CTL_IMAGE_LIST_MSG_GET_INDEX, 0, 0), "imageIndex");
}

}  // namespace
