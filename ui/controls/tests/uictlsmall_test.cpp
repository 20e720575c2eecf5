// The small controls under the real mouse: the toggle box's clicks, states
// and the parts it asks its top class for; the separator's art, border and
// thickness by style; the drop menu entry's colours, icon hover, click and
// row; the label's text.
#include "ui/controls/uictlsmall.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimglist.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frfont.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/tests/frinput.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlstat.h"

namespace {

std::u16string SmallArt(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

struct PartAsked {
    uint32_t kind, value, layer;
    bool operator==(const PartAsked&) const = default;
};
std::vector<PartAsked> s_partsAsked;

// Pushed over a toggle: keeps the parts it is asked to draw.
int32_t PartRecorderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Part 0 is the frame system's own background request.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CONTENT && reinterpret_cast<const FrameContentMsg*>(first)->kind) {
        const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
        s_partsAsked.push_back({m->kind, m->value, m->layer});
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

std::vector<uint32_t> s_iconHover;

int32_t IconRecorderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == UI_DROP_ENTRY_ICON_MSG_HOVER) {
        s_iconHover.push_back((uint32_t)first);
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_MEASURE) {
        *reinterpret_cast<const FrameMeasureMsg*>(first)->size = {16, 16};
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

class UiCtlSmallTest : public FrameInputTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_parent = 0;
    std::vector<uint32_t> m_notes;

    void SetUp() override {
        FrameInputTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        for (uint32_t art : {UI_ART_SEPARATOR, UI_ART_SEPARATOR_ALT, UI_ART_SEPARATOR_STRIP, UI_ART_HIGHLIGHT_HOVER})
            GrFakeSetFileDims(SmallArt(art).c_str(), {32, 16});
        m_parent = Make("P", 0, 0, 0, 400, 300);
        // The controls' own words (the frame system's come below 6).
        Of(m_parent).hook = [this](uint32_t msg, uintptr_t first) {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (msg == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
                m_notes.push_back(n->notifyId);
        };
        s_partsAsked.clear();
        s_iconHover.clear();
    }
    void TearDown() override {
        FrameInputTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // A control at (100, 100), 120 x 40, in the parent.
    FrameId Control(FrameProc proc, uint32_t styles, void* param = nullptr) {
        FrameId id = FrameCreate(m_parent, styles, 1, proc, param, nullptr);
        const Coord2f at = {100, 100}, size = {120, 40};
        FrameSetPosition(id, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
    static std::vector<PartAsked> Parts(FrameId id) {
        s_partsAsked.clear();
        FrameInvalidateContent(id);
        FrameContentUpdate(0);
        return s_partsAsked;
    }
    static std::vector<std::u16string> Drawn(FrameId id, uint32_t layer) {
        FrameInvalidateContent(id);
        FrameLayoutRun();
        FrameContentUpdate(0);
        std::vector<std::u16string> out;
        const TArray<HGrModel>* models = FrameContentLayer(id, layer);
        for (uint32_t i = 0; models && i < models->Count(); ++i) {
            GrFakeModel* m = GrFakeModelOf((*models)[i]);
            const std::u16string file = m->material && !m->material->layers.empty() && m->material->layers[0]
                                            ? m->material->layers[0]->file
                                            : u"?";
            if (out.empty() || out.back() != file)
                out.push_back(file);
        }
        return out;
    }
    static Coord2f Measure(FrameId id, float width, float height) {
        Coord2f size = {0, 0};
        const FrameMeasureMsg m = {width, height, &size};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MEASURE, (uintptr_t)&m, 0);
        return size;
    }
    static std::vector<float> Insets(FrameId id) {
        FrameInsets b = {};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_CLIENT_INSETS, 0, (uintptr_t)&b);
        return {b.left, b.bottom, b.right, b.top};
    }
};

// A click toggles and says which way; a second click turns it back. Only the
// first button over the box counts; message 72 sets it without a word.
TEST_F(UiCtlSmallTest, ClicksToggleTheBoxAndTellTheParent) {
    FrameId box = Control(UiCtlToggleProc, 0);
    Click(150, 120);
    Click(150, 120);
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{UI_TOGGLE_NOTIFY_ON, UI_TOGGLE_NOTIFY_OFF}));
    m_notes.clear();
    Click(150, 120, 1);
    FrameSendMsg(box, UI_TOGGLE_MSG_SET_ON, 1, 0);
    EXPECT_TRUE(m_notes.empty());
    Click(150, 120);
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{UI_TOGGLE_NOTIFY_OFF}));
    // A box that takes no mouse is never hit.
    m_notes.clear();
    FrameDestroy(box);
    Control(UiCtlToggleProc, UI_TOGGLE_STYLE_NO_MOUSE);
    Click(150, 120);
    EXPECT_TRUE(m_notes.empty());
}

TEST_F(UiCtlSmallTest, TheBoxAsksItsTopClassForThePartsOfItsState) {
    int value = 0;
    struct Case {
        const char* what;
        uint32_t styles;
        bool on, hovered;
        std::vector<PartAsked> parts;
    };
    const uint32_t v = 0;  // the value word, set below
    const Case cases[] = {
        {"off", 0, false, false, {{UI_TOGGLE_PART_OFF, 0, 0}, {UI_TOGGLE_PART_VALUE_OFF, v, 1}}},
        {"off and hovered",
         0,
         false,
         true,
         {{UI_TOGGLE_PART_OFF, 0, 0}, {UI_TOGGLE_PART_VALUE_OFF, v, 1}, {UI_TOGGLE_PART_HOVER, 0, 2}}},
        {"on and hovered", 0, true, true, {{UI_TOGGLE_PART_ON, 0, 0}, {UI_TOGGLE_PART_VALUE_ON, v, 1}}},
        {"no box without the mouse", UI_TOGGLE_STYLE_NO_MOUSE, true, false, {{UI_TOGGLE_PART_VALUE_ON, v, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId box = Control(UiCtlToggleProc, c.styles, &value);
        FramePushClass(box, PartRecorderProc, 0);
        FrameSendMsg(box, UI_TOGGLE_MSG_SET_VALUE, v, 0);
        FrameSendMsg(box, UI_TOGGLE_MSG_SET_ON, c.on, 0);
        FrameSendMsg(box, UI_TOGGLE_MSG_SET_HOVERED, c.hovered, 0);
        EXPECT_EQ(Parts(box), c.parts);
        FrameDestroy(box);
    }
    // The value travels with its part; the mouse over the box hovers it.
    FrameId box = Control(UiCtlToggleProc, 0, &value);
    FramePushClass(box, PartRecorderProc, 0);
    FrameSendMsg(box, UI_TOGGLE_MSG_SET_VALUE, 9, 0);
    Move(150, 120);
    EXPECT_EQ(Parts(box), (std::vector<PartAsked>{{UI_TOGGLE_PART_OFF, 0, 0},
                                                  {UI_TOGGLE_PART_VALUE_OFF, 9, 1},
                                                  {UI_TOGGLE_PART_HOVER, 0, 2}}));
}

TEST_F(UiCtlSmallTest, TheBoxIsASquareOfTheShorterSideAtMost24) {
    FrameId box = Control(UiCtlToggleProc, 0);
    struct Case {
        float width, height, side;
    } cases[] = {{120, 40, 24}, {16, 40, 16}, {30, 20, 20}, {0, 10, 0}};
    for (const Case& c : cases) {
        const Coord2f size = Measure(box, c.width, c.height);
        EXPECT_EQ(size.x, c.side) << c.width << "x" << c.height;
        EXPECT_EQ(size.y, c.side) << c.width << "x" << c.height;
    }
}

// The separator by style: its art, its border around the line (in screen
// pixel units) and the line's thickness; it never takes the mouse.
TEST_F(UiCtlSmallTest, TheSeparatorDrawsItsStylesLine) {
    const float u = FrameGetPixelUnit();
    struct Case {
        const char* what;
        uint32_t styles;
        uint32_t art;
        std::vector<float> insets;  // left, bottom, right, top
        Coord2f measured;           // of 120 x 40
    } cases[] = {
        {"plain", 0, UI_ART_SEPARATOR, {0, 3 * u, 0, 4 * u}, {120, u}},
        {"second art", UI_SEPARATOR_STYLE_ALT, UI_ART_SEPARATOR_ALT, {0, 3 * u, 0, 4 * u}, {120, u}},
        {"vertical", UI_SEPARATOR_STYLE_VERTICAL, UI_ART_SEPARATOR, {3 * u, 0, 3 * u, 0}, {u, 40}},
        {"strip", UI_SEPARATOR_STYLE_STRIP, UI_ART_SEPARATOR_STRIP, {0, 0, 0, 0}, {120, 12 * u}},
        {"vertical strip", UI_SEPARATOR_STYLE_STRIP | UI_SEPARATOR_STYLE_VERTICAL, UI_ART_SEPARATOR_STRIP,
         {0, 0, 0, 0}, {12 * u, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId line = Control(UiCtlDividerProc, c.styles);
        EXPECT_EQ(Drawn(line, 0), std::vector<std::u16string>{SmallArt(c.art)});
        EXPECT_EQ(Insets(line), c.insets);
        const Coord2f size = Measure(line, 120, 40);
        EXPECT_EQ(size.x, c.measured.x);
        EXPECT_EQ(size.y, c.measured.y);
        FrameDestroy(line);
    }
    // The strip reaches 7 further left and 8 further right than the line.
    FrameId strip = Control(UiCtlSeparatorProc, UI_SEPARATOR_STYLE_STRIP);
    Drawn(strip, 0);
    const TArray<HGrModel>* models = FrameContentLayer(strip, 0);
    ASSERT_TRUE(models && models->Count());
    float left = 1e9f, right = -1e9f;
    for (uint32_t i = 0; i < models->Count(); ++i) {
        const std::vector<float>& v = GrFakeModelOf((*models)[i])->geoset->vertices;
        for (size_t at = 0; at + 4 < v.size(); at += 5) {
            left = std::min(left, v[at]);
            right = std::max(right, v[at]);
        }
    }
    EXPECT_EQ(left, -7.0f);
    EXPECT_EQ(right, 128.0f);
    m_notes.clear();
    Move(150, 120);
    EXPECT_FALSE(FrameIsMouseOver(strip));
}

uint32_t TextColour(FrameId entry) {
    uintptr_t colour = 0;
    FrameSendMsg(FrameGetChild(entry, UI_DROP_ENTRY_CHILD_TEXT), CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&colour);
    return (uint32_t)colour;
}

// The entry lights under the mouse (its text colour, its icon, the shared
// highlight), greys when disabled, and reports a click only while enabled.
TEST_F(UiCtlSmallTest, TheEntryLightsUnderTheMouseAndReportsItsClick) {
    const std::u16string text = TextMakeCoded(1);
    const UiDropMenuEntryCreate create = {IconRecorderProc, nullptr, text.c_str()};
    FrameId entry = Control(UiCtlDropMenuEntryProc, 0, (void*)&create);
    ASSERT_TRUE(FrameGetChild(entry, UI_DROP_ENTRY_CHILD_ICON));
    ASSERT_TRUE(FrameGetChild(entry, UI_DROP_ENTRY_CHILD_TEXT));
    EXPECT_EQ(TextColour(entry), UI_DROP_ENTRY_COLOR);
    EXPECT_TRUE(Drawn(entry, 0).empty());
    s_iconHover.clear();
    Move(150, 120);
    EXPECT_EQ(TextColour(entry), UI_DROP_ENTRY_COLOR_HOVER);
    EXPECT_EQ(s_iconHover, std::vector<uint32_t>{1});
    EXPECT_EQ(Drawn(entry, 0), std::vector<std::u16string>{SmallArt(UI_ART_HIGHLIGHT_HOVER)});
    Click(150, 120);
    EXPECT_EQ(m_notes, std::vector<uint32_t>{UI_DROP_ENTRY_NOTIFY_CLICKED});

    m_notes.clear();
    s_iconHover.clear();
    FrameEnable(entry, 0);
    EXPECT_EQ(TextColour(entry), UI_DROP_ENTRY_COLOR_DISABLED);
    ASSERT_FALSE(s_iconHover.empty());
    EXPECT_EQ(s_iconHover.back(), 0u);
    Click(150, 120);
    EXPECT_TRUE(m_notes.empty()) << "a disabled entry is not chosen";
    FrameEnable(entry, 1);
    Move(10, 10);
    EXPECT_EQ(TextColour(entry), UI_DROP_ENTRY_COLOR);
    EXPECT_TRUE(Drawn(entry, 0).empty());
    // Its words in font 64.
    const FrameId words = FrameGetChild(entry, UI_DROP_ENTRY_CHILD_TEXT);
    FrameSendMsg(words, CTLTEXT_MSG_SET_TEXT, (uintptr_t)u"Open", 0);
    FrameInvalidateContent(words);
    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* texts = FrameContentLayer(words, FRAME_CONTENT_TEXT_LAYER);
    ASSERT_TRUE(texts && texts->Count());
    EXPECT_EQ(GrFakeModelOf((*texts)[0])->text.flags & 64u, 64u);
}

// The row: 2 in from each side, the icon first, 4 units, the text in the
// rest; measured the same way, the higher child's height.
TEST_F(UiCtlSmallTest, TheEntryRowsItsIconAndText) {
    const std::u16string text = TextMakeCoded(1);
    const UiDropMenuEntryCreate create = {IconRecorderProc, nullptr, text.c_str()};
    FrameId entry = Control(UiCtlDropMenuEntryProc, 0, (void*)&create);
    EXPECT_EQ(Insets(entry), (std::vector<float>{0, 2, 0, 2}));
    const FrameRect icon = FrameFromId(FrameGetChild(entry, UI_DROP_ENTRY_CHILD_ICON))->rect.m_window;
    const FrameRect words = FrameFromId(FrameGetChild(entry, UI_DROP_ENTRY_CHILD_TEXT))->rect.m_window;
    const FrameRect row = FrameFromId(entry)->rect.m_client;
    EXPECT_FLOAT_EQ(icon.x0 - row.x0, 2);
    EXPECT_FLOAT_EQ(icon.x1 - icon.x0, 16);
    EXPECT_FLOAT_EQ(words.x0 - icon.x1, 4);
    EXPECT_FLOAT_EQ(row.x1 - words.x1, 2);
    const Coord2f size = Measure(entry, 400, 40);
    Coord2f textSize = {0, 0};
    const Coord2f most = {400, 40};
    FrameMeasure(&textSize, FrameGetChild(entry, UI_DROP_ENTRY_CHILD_TEXT), &most);
    EXPECT_FLOAT_EQ(size.x, 2 + 16 + 4 + textSize.x + 2);
    EXPECT_FLOAT_EQ(size.y, std::max(16.0f, textSize.y));
}

TEST_F(UiCtlSmallTest, TheLabelTakesItsCodedText) {
    FrameId label = Control(UiCtlDropMenuLabelProc, 0);
    const std::u16string coded = TextMakeCoded(2);
    FrameSendMsg(label, CTLTEXT_MSG_SET_CODED, (uintptr_t)coded.c_str(), 0);
    TArray<char16_t> got;
    CtlTextGetCodedText(label, &got);
    EXPECT_EQ(std::u16string(got.Ptr()), coded);
    uintptr_t colour = 0;
    FrameSendMsg(label, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&colour);
    EXPECT_EQ((uint32_t)colour, UI_DROP_ENTRY_COLOR);
}

}  // namespace

namespace {

// A menu whose owner (the parent) fills the list each time it opens: two
// entries, the second disabled, a separator between.
class UiCtlDropMenuTest : public UiCtlSmallTest {
protected:
    FrameId m_menu = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_menuNotes;  // notify id, data
    UiDropMenuEntryCreate m_entry = {IconRecorderProc, nullptr, nullptr};

    void SetUp() override {
        UiCtlSmallTest::SetUp();
        static const UiDropMenuCreate create = {UiCtlToggleProc, nullptr};
        m_menu = Control(UiCtlDropMenuProc, 0, (void*)&create);
        Of(m_parent).hook = [this](uint32_t msg, uintptr_t first) {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (msg != FRAME_MSG_NOTIFY_PARENT || n->frameId != m_menu || n->notifyId < 6)
                return;
            m_menuNotes.push_back({n->notifyId, n->notifyData});
            if (n->notifyId == UI_DROP_MENU_NOTIFY_OPENED) {
                const UiDropMenuEntryAdd first = {11, nullptr, &m_entry}, second = {12, nullptr, &m_entry};
                FrameSendMsg(m_menu, UI_DROP_MENU_MSG_ADD, (uintptr_t)&first, 0);
                FrameSendMsg(m_menu, UI_DROP_MENU_MSG_ADD_SEPARATOR, 0, 0);
                FrameSendMsg(m_menu, UI_DROP_MENU_MSG_ADD_DISABLED, (uintptr_t)&second, 0);
            }
        };
    }
    FrameId List() { return FrameGetChild(m_menu, UI_DROP_MENU_CHILD_LIST); }
    // The list's item of an entry id.
    FrameId Item(uint32_t id) {
        for (int32_t code = 0; code < 8; ++code) {
            FrameId item = FrameGetChild(List(), code);
            if (item && FrameGetUserData(item) == id && FrameHasClass(item, UiCtlDropMenuEntryProc))
                return item;
        }
        return 0;
    }
    void ClickButton() { Click(150, 120); }
    void ClickFrame(FrameId id) {
        FrameLayoutRun();
        const FrameRect r = FrameFromId(id)->rect.m_window;
        Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }
    void NextFrame() { FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, 0, 0); }
    using Notes = std::vector<std::pair<uint32_t, uint32_t>>;
};

TEST_F(UiCtlDropMenuTest, TheButtonOpensTheListAndAnEntryIsChosen) {
    FrameId button = 0;
    FrameSendMsg(m_menu, UI_DROP_MENU_MSG_GET_BUTTON, 0, (uintptr_t)&button);
    EXPECT_EQ(button, FrameGetChild(m_menu, UI_DROP_MENU_CHILD_BUTTON));
    EXPECT_FALSE(List());
    ClickButton();
    ASSERT_TRUE(List());
    EXPECT_EQ(m_menuNotes, (Notes{{UI_DROP_MENU_NOTIFY_OPENED, 0}}));
    ASSERT_TRUE(Item(11) && Item(12));
    // The list hangs below the button, at least as wide.
    FrameLayoutRun();
    const FrameRect list = FrameFromId(List())->rect.m_window, menu = FrameFromId(m_menu)->rect.m_window;
    EXPECT_GE(list.x1 - list.x0, menu.x1 - menu.x0);
    EXPECT_FLOAT_EQ(list.y1, menu.y0);

    // The disabled entry is not chosen and the list stays.
    ClickFrame(Item(12));
    EXPECT_TRUE(List());
    EXPECT_EQ(m_menuNotes.size(), 1u);
    ClickFrame(Item(11));
    EXPECT_FALSE(List()) << "the list closes before the choice is told";
    EXPECT_EQ(m_menuNotes, (Notes{{UI_DROP_MENU_NOTIFY_OPENED, 0}, {UI_DROP_MENU_NOTIFY_CHOSEN, 11}}));
    // The button is off again: the next click opens the list.
    m_menuNotes.clear();
    NextFrame();
    ClickButton();
    EXPECT_TRUE(List());
    EXPECT_EQ(m_menuNotes, (Notes{{UI_DROP_MENU_NOTIFY_OPENED, 0}}));
}

// A click on the button while the list is open closes the list and does not
// open it again in the same click; after the next frame begins it opens.
TEST_F(UiCtlDropMenuTest, TheClickThatClosesTheListDoesNotReopenIt) {
    ClickButton();
    ASSERT_TRUE(List());
    m_menuNotes.clear();
    ClickButton();
    EXPECT_FALSE(List());
    EXPECT_TRUE(m_menuNotes.empty());
    NextFrame();
    ClickButton();
    EXPECT_TRUE(List());
    // A click elsewhere closes it too; the button is off after it.
    Click(10, 10);
    EXPECT_FALSE(List());
    NextFrame();
    m_menuNotes.clear();
    ClickButton();
    EXPECT_TRUE(List());
    EXPECT_EQ(m_menuNotes.size(), 1u);
}

TEST_F(UiCtlDropMenuTest, ClearingRefillsAndDisablingCloses) {
    ClickButton();
    ASSERT_TRUE(List());
    m_menuNotes.clear();
    FrameSendMsg(m_menu, UI_DROP_MENU_MSG_CLEAR, 0, 0);
    EXPECT_EQ(m_menuNotes, (Notes{{UI_DROP_MENU_NOTIFY_OPENED, 0}}));
    EXPECT_TRUE(Item(11) && Item(12)) << "the owner filled it again";
    FrameEnable(m_menu, 0);
    EXPECT_FALSE(List());
    EXPECT_FALSE(FrameIsEffectivelyEnabled(FrameGetChild(m_menu, UI_DROP_MENU_CHILD_BUTTON)));
}

using UiCtlDropMenuDeathTest = UiCtlDropMenuTest;

TEST_F(UiCtlDropMenuDeathTest, AddingToAClosedMenuIsFatal) {
    const UiDropMenuEntryAdd add = {1, nullptr, &m_entry};
    EXPECT_DEATH(FrameSendMsg(m_menu, UI_DROP_MENU_MSG_ADD, (uintptr_t)&add, 0), "listFrame");
    EXPECT_DEATH(FrameSendMsg(m_menu, UI_DROP_MENU_MSG_ADD_SEPARATOR, 0, 0), "listFrame");
}

}  // namespace

namespace {

std::u16string s_caption;

// Pushed over the box: keeps the caption it is given.
int32_t CaptionRecorderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == CTL_BTN_MSG_SET_CODED && first)
        s_caption = reinterpret_cast<const char16_t*>(first);
    return FrameDefProc(hdr, first, second);
}

TEST(UiCtlHideUiCountdown, TheCaptionShowsWholeSecondsLeft) {
    struct Case {
        float left;
        std::u16string text;
    } cases[] = {{10, u"00:10"}, {9.5f, u"00:10"}, {9, u"00:09"}, {0.2f, u"00:01"},
                 {0, u"00:00"},  {-3, u"00:00"}, {75, u"01:15"}, {1e9f, u"99:59"}};
    for (const Case& c : cases) {
        char16_t text[8];
        UiCtlHideUiCountdownText(c.left, text);
        EXPECT_EQ(std::u16string(text), c.text) << c.left;
    }
}

// The player's input as the event system hands it to the handlers the box
// attached: the handler is called for each input while attached.
std::vector<void (*)(const EventInfo*, const void*)> s_inputHandlers;

class UiCtlHideUiTest : public UiCtlSmallTest {
protected:
    FrameId m_box = 0;
    static inline const UiHideUiInput s_input = {
        [](void (*handler)(const EventInfo*, const void*)) { s_inputHandlers.push_back(handler); },
        [](void (*handler)(const EventInfo*, const void*)) {
            s_inputHandlers.erase(std::remove(s_inputHandlers.begin(), s_inputHandlers.end(), handler),
                                  s_inputHandlers.end());
        },
    };
    void SetUp() override {
        UiCtlSmallTest::SetUp();
        s_inputHandlers.clear();
        UiCtlHideUiSetInput(&s_input);
        m_box = Control(UiCtlHideUiProc, 0);
        FramePushClass(m_box, CaptionRecorderProc, 0);
        s_caption.clear();
    }
    void TearDown() override {
        UiCtlSmallTest::TearDown();
        EXPECT_TRUE(s_inputHandlers.empty()) << "the box's end detaches it";
        UiCtlHideUiSetInput(nullptr);
    }
    // A mouse move or key press: the frame system's and the box's.
    void Input(float x, float y) {
        Move(x, y);
        for (auto* handler : std::vector<void (*)(const EventInfo*, const void*)>(s_inputHandlers))
            handler(nullptr, nullptr);
    }
    static void Frames(float seconds) {
        const FrameUpdateMsg update = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&update, 0);
    }
    static bool Counting(const char16_t* count) { return s_caption.find(count) != std::u16string::npos; }
};

// Checked, a second without input starts the countdown; input before it
// starts the second again; the countdown's end hides the cursor and the
// next input shows it, starting the second anew.
TEST_F(UiCtlHideUiTest, ACheckedBoxHidesTheCursorAfterTheCountdownUntilInput) {
    const int32_t shown = FrameCursorShowCount();
    Click(150, 120);  // checks it
    FrameTimerAdvance(0.6f);
    Input(300, 250);
    FrameTimerAdvance(0.6f);
    EXPECT_FALSE(Counting(u"00:")) << "the mouse moved within the second";
    FrameTimerAdvance(0.5f);
    EXPECT_TRUE(Counting(u" 00:10"));
    Frames(3.5f);
    EXPECT_TRUE(Counting(u" 00:07"));
    Input(301, 250);
    EXPECT_FALSE(Counting(u"00:")) << "input stops the countdown";
    EXPECT_EQ(FrameCursorShowCount(), shown);
    FrameTimerAdvance(1.0f);
    Frames(9.9f);
    EXPECT_TRUE(Counting(u" 00:01"));
    EXPECT_EQ(FrameCursorShowCount(), shown);
    Frames(0.2f);
    EXPECT_FALSE(Counting(u"00:"));
    EXPECT_EQ(FrameCursorShowCount(), shown - 1);
    Frames(5);
    EXPECT_EQ(FrameCursorShowCount(), shown - 1) << "hidden once";
    Input(302, 250);
    EXPECT_EQ(FrameCursorShowCount(), shown);
    Frames(20);
    EXPECT_FALSE(Counting(u"00:")) << "the countdown waits for the second again";
    FrameTimerAdvance(1.0f);
    EXPECT_TRUE(Counting(u" 00:10"));
}

// Unchecking stops the countdown and the input handlers and shows a hidden
// cursor (the input that unchecks it, a click or the space key, reaches the
// box before its handler); so does the arm message's false, and the box's
// end.
TEST_F(UiCtlHideUiTest, UncheckingStopsAndShowsAHiddenCursor) {
    const int32_t shown = FrameCursorShowCount();
    struct Case {
        const char* what;
        std::function<void()> disarm;
    };
    const Case cases[] = {
        {"a click", [] { Click(150, 120); }},
        {"the arm message", [this] { FrameSendMsg(m_box, UI_HIDE_UI_MSG_ARM, 0, 0); }},
        {"the box's end", [this] { FrameDestroy(m_box); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uintptr_t checked = 0;
        FrameSendMsg(m_box, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
        if (checked)
            FrameSendMsg(m_box, UI_HIDE_UI_MSG_ARM, 1, 0);  // checked and disarmed by the message before
        else
            Click(150, 120);
        FrameTimerAdvance(1.0f);
        Frames(10);
        ASSERT_EQ(FrameCursorShowCount(), shown - 1);
        c.disarm();
        EXPECT_TRUE(s_inputHandlers.empty());
        EXPECT_EQ(FrameCursorShowCount(), shown);
        Input(300, 250);
        EXPECT_EQ(FrameCursorShowCount(), shown);
        FrameTimerAdvance(1.0f);
        Frames(10);
        EXPECT_FALSE(Counting(u"00:"));
        EXPECT_EQ(FrameCursorShowCount(), shown);
    }
}

TEST_F(UiCtlHideUiTest, TheBoxsEndDetachesItsInput) {
    Click(150, 120);
    EXPECT_EQ(s_inputHandlers.size(), 1u);
    FrameDestroy(m_box);
    EXPECT_TRUE(s_inputHandlers.empty());
}

// Message 71 arms the box as checking does without checking it; a second
// box replaces the first.
TEST_F(UiCtlHideUiTest, TheArmMessageCountsAndASecondBoxReplacesTheFirst) {
    FrameSendMsg(m_box, UI_HIDE_UI_MSG_ARM, 1, 0);
    uintptr_t checked = 7;
    FrameSendMsg(m_box, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
    EXPECT_EQ(checked, 0u);
    FrameTimerAdvance(1.0f);
    EXPECT_TRUE(Counting(u" 00:10"));
    FrameSendMsg(m_box, UI_HIDE_UI_MSG_ARM, 0, 0);
    EXPECT_FALSE(Counting(u"00:"));
    FrameId second = Control(UiCtlHideUiProc, 0);
    EXPECT_FALSE(FrameIsValid(m_box));
    EXPECT_TRUE(FrameIsValid(second));
}

using UiCtlHideUiDeathTest = UiCtlHideUiTest;

TEST_F(UiCtlHideUiDeathTest, AnotherTimerIsFatal) {
    const FrameTimerMsg other = {2, 1.0f};
    EXPECT_DEATH(FrameMsgDispatch(FrameFromId(m_box), FRAME_MSG_TIMER, (uintptr_t)&other, 0),
                 "msg.code == TIMER_COUNTDOWN_DELAY");
}

}  // namespace

namespace {

std::u16string CodedOf(FrameId text) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(text, &coded);
    return coded.Count() ? coded.Ptr() : u"";
}

// A statistics row: its name, its value as a text or a signed number (the
// most negative one too), the value's panel and width, the row's layout.
TEST_F(UiCtlSmallTest, AStatRowShowsItsNameAndValue) {
    FrameId row = Control(UiCtlStatProc, 0);
    const FrameId name = FrameGetChild(row, UI_STAT_CHILD_NAME), value = FrameGetChild(row, UI_STAT_CHILD_VALUE);
    ASSERT_TRUE(name && value);
    const std::u16string named = TextMakeCoded(2);
    FrameSendMsg(row, UI_STAT_MSG_SET_NAME, (uintptr_t)named.c_str(), 0);
    EXPECT_EQ(CodedOf(name), named);
    struct Case {
        int32_t number;
        uint32_t text, magnitude;
    } cases[] = {{0, UI_STAT_TEXT_NUMBER, 0u},
                 {17, UI_STAT_TEXT_NUMBER, 17u},
                 {-5, UI_STAT_TEXT_NEGATIVE, 5u},
                 {INT32_MIN, UI_STAT_TEXT_NEGATIVE, 2147483648u}};
    for (const Case& c : cases) {
        FrameSendMsg(row, UI_STAT_MSG_SET_NUMBER, (uintptr_t)(uint32_t)c.number, 0);
        const std::u16string want = TextMakeCodedV(c.text, TEXT_PARAM_NUM1, c.magnitude, TEXT_PARAM_END);
        EXPECT_EQ(CodedOf(value), want) << c.number;
    }
    uintptr_t colour = 0;
    FrameSendMsg(value, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&colour);
    EXPECT_EQ((uint32_t)colour, UI_STAT_VALUE_COLOR);
    FrameSendMsg(name, CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&colour);
    EXPECT_EQ((uint32_t)colour, UI_STAT_NAME_COLOR);
    EXPECT_EQ(Insets(row), (std::vector<float>{0, 2, 0, 2}));
    // The value's panel is the plain one, 2 less at the bottom.
    EXPECT_TRUE(FrameHasClass(value, UiCtlPanelProc));
    EXPECT_EQ(Insets(value), (std::vector<float>{6, 2, 6, 4}));
    EXPECT_GE(Measure(value, 400, 40).x, UI_STAT_VALUE_WIDTH);
    // The value at the right edge, the name left of it after a gap.
    FrameLayoutRun();
    const FrameRect r = FrameFromId(row)->rect.m_client, v = FrameFromId(value)->rect.m_window,
                    n = FrameFromId(name)->rect.m_window;
    EXPECT_FLOAT_EQ(v.x1, r.x1);
    EXPECT_FLOAT_EQ(n.x0, r.x0);
    EXPECT_FLOAT_EQ(v.x0 - n.x1, UI_STAT_GAP);
    // Measured whole, borders included, as the row lays them out.
    auto whole = [](FrameId id) {
        Coord2f size = {0, 0};
        const Coord2f most = {400, 40};
        FrameMeasure(&size, id, &most);
        return size;
    };
    EXPECT_FLOAT_EQ(v.x1 - v.x0, whole(value).x);
    EXPECT_FLOAT_EQ(Measure(row, 400, 40).x, whole(value).x + UI_STAT_GAP + whole(name).x);
    // The value's words in font 64.
    FrameSendMsg(value, CTLTEXT_MSG_SET_TEXT, (uintptr_t)u"12", 0);
    FrameInvalidateContent(value);
    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* texts = FrameContentLayer(value, FRAME_CONTENT_TEXT_LAYER);
    ASSERT_TRUE(texts && texts->Count());
    for (uint32_t i = 0; i < texts->Count(); ++i)
        EXPECT_EQ(GrFakeModelOf((*texts)[i])->text.flags & 64u, 64u);
}

TEST_F(UiCtlSmallTest, ThePlusButtonAndTheTitledPanelWearTheirLooks) {
    GrFakeSetFileDims(SmallArt(UI_ART_TITLED_PANEL_BAND).c_str(), {128, 32});
    FrameId plus = Control(UiCtlPlusBtnProc, 0);
    EXPECT_TRUE(FrameHasClass(plus, UiCtlBtnProc));
    EXPECT_TRUE(FrameTestStyles(plus, CTL_BTN_STYLE_NO_BOX));
    FrameId bare = Control(UiCtlBtnProc, CTL_BTN_STYLE_NO_BOX);
    FramePushClass(bare, UiCtlBtnProc, UI_BTN_FLAG_CHECKBOX);
    CtlBtnSetText(bare, u"+");
    EXPECT_FLOAT_EQ(Measure(plus, 400, 40).x, Measure(bare, 400, 40).x + 16);

    FrameId panel = Control(UiCtlTitledPanelProc, 0);
    EXPECT_EQ(Insets(panel), (std::vector<float>{0, 0, 0, 20}));
    EXPECT_EQ(Drawn(panel, 0), std::vector<std::u16string>{SmallArt(UI_ART_TITLED_PANEL_BAND)});
}

}  // namespace

namespace {

TEST_F(UiCtlSmallTest, TheBulletShowsItsMarkForTrueOrFalse) {
    GrFakeSetFileDims(SmallArt(UI_ART_BULLET_MARKS).c_str(), {32, 16});
    FrameId bullet = Control(UiCtlBulletProc, 0);
    auto index = [bullet] {
        uintptr_t at = 9;
        FrameSendMsg(bullet, CTL_IMAGE_LIST_MSG_GET_INDEX, 0, (uintptr_t)&at);
        return at;
    };
    EXPECT_EQ(index(), 0u);
    FrameSendMsg(bullet, UI_BULLET_MSG_SET, 0, 0);
    EXPECT_EQ(index(), 1u);
    FrameSendMsg(bullet, UI_BULLET_MSG_SET, 1, 0);
    EXPECT_EQ(index(), 0u);
    EXPECT_EQ(Insets(bullet), (std::vector<float>{0, 0, 2, 0}));
    const Coord2f size = Measure(bullet, 120, 40);
    EXPECT_EQ(size.x, 10.0f);
    EXPECT_EQ(size.y, 10.0f);
}

// The expand button opens and closes on the press and draws only its art.
TEST_F(UiCtlSmallTest, TheExpandButtonTogglesOnThePressAndDrawsItsArt) {
    GrFakeSetFileDims(SmallArt(UI_ART_EXPAND).c_str(), {32, 32});
    FrameId button = Control(UiCtlBtnExpandProc, 0);
    EXPECT_TRUE(FrameTestStyles(button, CTL_BTN_STYLE_CHECKBOX));
    auto checked = [button] {
        uintptr_t on = 9;
        FrameSendMsg(button, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&on);
        return on;
    };
    EXPECT_EQ(checked(), 0u);
    Down(150, 120, 0, 1);
    EXPECT_EQ(checked(), 1u) << "on the press";
    Up(150, 120, 0, 0);
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{CTL_BTN_NOTIFY_CHECKED, CTL_BTN_NOTIFY_CLICKED}));
    Click(150, 120);
    EXPECT_EQ(checked(), 0u);
    std::vector<std::u16string> drawn;
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        for (const std::u16string& art : Drawn(button, layer))
            drawn.push_back(art);
    EXPECT_EQ(drawn, std::vector<std::u16string>{SmallArt(UI_ART_EXPAND)});
    EXPECT_EQ(Insets(button), (std::vector<float>{0, 0, 0, 0}));
}

}  // namespace

namespace {

int32_t HintBaseProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}

// The hint's art by kind, its border with and without the close box, and
// the close box's corner.
TEST_F(UiCtlSmallTest, TheHintWearsItsKindsArtAndClosesInItsCorner) {
    for (uint32_t art : {UI_ART_HINT, UI_ART_HINT_WARNING, UI_ART_HINT_THIRD, UI_ART_HINT_CLOSE,
                         UI_ART_HINT_CLOSE_WARNING})
        GrFakeSetFileDims(SmallArt(art).c_str(), {32, 32});
    struct Case {
        uint32_t flags;
        std::vector<std::u16string> frame, close;
        std::vector<float> insets;
    } cases[] = {
        {0, {SmallArt(UI_ART_HINT)}, {}, {10, 12, 10, 12}},
        {UI_HINT_FLAG_CLOSE, {SmallArt(UI_ART_HINT)}, {SmallArt(UI_ART_HINT_CLOSE)}, {10, 12, 10, 26}},
        {UI_HINT_FLAG_CLOSE | UI_HINT_FLAG_WARNING, {SmallArt(UI_ART_HINT_WARNING)},
         {SmallArt(UI_ART_HINT_CLOSE_WARNING)}, {10, 12, 10, 26}},
        {UI_HINT_FLAG_CLOSE | UI_HINT_FLAG_THIRD, {SmallArt(UI_ART_HINT_THIRD)},
         {SmallArt(UI_ART_HINT_CLOSE_WARNING)}, {10, 12, 10, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        FrameId hint = Control(HintBaseProc, 0);
        FramePushClass(hint, UiCtlHintProc, c.flags);
        EXPECT_EQ(Drawn(hint, 1), c.frame);
        EXPECT_EQ(Drawn(hint, 2), c.close);
        EXPECT_EQ(Insets(hint), c.insets);
        auto hit = [hint](float x, float y) {
            int32_t result = -1;
            FrameHitTestMsg m = {x, y, 120, 40, &result};
            FrameMsgDispatch(FrameFromId(hint), FRAME_MSG_HIT_TEST_WINDOW, (uintptr_t)&m, 0);
            return result;
        };
        const bool close = (c.flags & UI_HINT_FLAG_CLOSE) != 0;
        EXPECT_EQ(hit(110, 20), close ? UI_HINT_HIT_CLOSE : -1);
        EXPECT_EQ(hit(102, 14), close ? UI_HINT_HIT_CLOSE : -1);
        EXPECT_EQ(hit(118, 20), -1);
        EXPECT_EQ(hit(110, 30), -1);
        EXPECT_EQ(hit(60, 20), -1);
        FrameDestroy(hint);
    }
}

}  // namespace

namespace {

// The tip button: its button tells the parent through it and takes the
// control messages sent to it; its border is the tip's less 2.
TEST_F(UiCtlSmallTest, TheTipButtonPassesItsButtonsWordsOn) {
    std::vector<std::pair<FrameId, uint32_t>> from;
    Of(m_parent).hook = [&from](uint32_t msg, uintptr_t first) {
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (msg == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
            from.push_back({n->frameId, n->notifyId});
    };
    const std::u16string caption = TextMakeCoded(1);
    CtlBtnCreateParam param = {caption.c_str()};
    FrameId tip = Control(UiCtlTipBtnProc, 0x30000, &param);
    FrameId button = FrameGetChild(tip, UI_TIP_BTN_CHILD_BUTTON);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrameTestStyles(button, 0x30000));
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    EXPECT_EQ(Insets(tip), (std::vector<float>{5, 7, 5, 7}));
    FrameNotify(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(from, (std::vector<std::pair<FrameId, uint32_t>>{{tip, CTL_BTN_NOTIFY_CLICKED}}));
    FrameSendMsg(tip, CTL_BTN_MSG_SET_CHECKED, 1, 0);
    uintptr_t checked = 0;
    FrameSendMsg(button, CTL_BTN_MSG_GET_CHECKED, 0, (uintptr_t)&checked);
    EXPECT_EQ(checked, 1u);
}

}  // namespace

namespace {

// The labelled edit answers for its edit: the edit's messages and
// notifications are its own, its enabling follows; the label sits left of
// the edit, half a text height before it.
TEST_F(UiCtlSmallTest, TheLabelledEditAnswersForItsEdit) {
    const std::u16string label = TextMakeCoded(1);
    const UiLabelEditCreate create = {CTL_EDIT_STYLE_PASSWORD, label.c_str()};
    FrameId pair = Control(UiCtlLabelEditProc, 0, (void*)&create);
    const FrameId edit = FrameGetChild(pair, UI_LABEL_EDIT_CHILD_EDIT);
    const FrameId text = FrameGetChild(pair, UI_LABEL_EDIT_CHILD_LABEL);
    ASSERT_TRUE(edit && text);
    EXPECT_TRUE(FrameTestStyles(edit, CTL_EDIT_STYLE_PASSWORD));
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditProc));
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), label);

    FrameSendMsg(pair, CTL_EDIT_MSG_SET_TEXT, (uintptr_t)u"typed", 0);
    char16_t got[16] = {};
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, 16, (uintptr_t)got);
    EXPECT_EQ(std::u16string(got), u"typed");
    FrameNotify(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    EXPECT_EQ(m_notes, (std::vector<uint32_t>{CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_CHANGED}));

    const std::u16string other = TextMakeCoded(2);
    FrameSendMsg(pair, UI_LABEL_EDIT_MSG_SET_LABEL, (uintptr_t)other.c_str(), 0);
    CtlTextMlGetCodedText(text, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), other);

    FrameLayoutRun();
    Coord2f labelSize = {-1, -1};
    FrameSendMsg(pair, UI_LABEL_EDIT_MSG_GET_LABEL_SIZE, 0, (uintptr_t)&labelSize);
    const FrameRect row = FrameFromId(pair)->rect.m_client, e = FrameFromId(edit)->rect.m_window;
    EXPECT_FLOAT_EQ(e.x0 - row.x0, labelSize.x + FrameGetTextHeight(pair) / 2);
    EXPECT_FLOAT_EQ(e.x1, row.x1);
}

}  // namespace

namespace {

// The shy text fades back while the mouse is over its watched sibling or a
// child of it, and returns when it leaves; without that sibling it stays.
TEST_F(UiCtlSmallTest, TheShyTextStepsBackWhileItsSiblingIsPointedAt) {
    FrameId shy = Control(UiCtlTextShyProc, 0);
    FrameId watched = Make("W", m_parent, 250, 100, 100, 60, 0, 5);
    FrameId inner = Make("I", watched, 10, 10, 40, 20, 0, 0);
    auto opacityAfter = [shy](float seconds) {
        FrameContentUpdate(seconds);
        return FrameGetOpacity(shy);
    };
    FrameSendMsg(shy, UI_TEXT_SHY_MSG_WATCH, 7, 0);  // no such sibling
    Move(300, 130);
    EXPECT_FLOAT_EQ(opacityAfter(1), 1.0f);
    FrameSendMsg(shy, UI_TEXT_SHY_MSG_WATCH, 5, 0);  // the mouse is on it already
    EXPECT_NEAR(opacityAfter(0.1f), 0.6f, 0.01f);
    EXPECT_NEAR(opacityAfter(0.1f), UI_TEXT_SHY_FADED, 0.01f);
    Move(265, 115);  // within its child
    EXPECT_NEAR(opacityAfter(1), UI_TEXT_SHY_FADED, 0.01f);
    Move(10, 10);
    EXPECT_NEAR(opacityAfter(0.3f), 0.6f, 0.01f);
    EXPECT_NEAR(opacityAfter(0.3f), 1.0f, 0.01f);
    (void)inner;
}

}  // namespace
