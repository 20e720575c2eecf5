// A click on a real X server (a private Xvfb) sent through XTest (xdotool)
// reaches a markup text's link through the window's input queue, the event
// layer and the frame system's hit test: a link wrapped over two lines is
// one button a line, and its second line reports the link's anchor. The
// frames draw with the recording graphics core (fixed-advance font): the
// road under test is the input's.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/tests/frinput.h"
#include "engine/text/textapi.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"
#include "tests/support/testinput.h"
#include "tests/support/testtext.h"

namespace {

constexpr int WINDOW_WIDTH = 640, WINDOW_HEIGHT = 480;

bool X11Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint32_t> s_linkActivated;  // anchors of notification 7, in order

int32_t LinkOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId == CTLTEXTML_NOTIFY_ACTIVATED)
        s_linkActivated.push_back(n->notifyData);
    return FrameDefProc(hdr, first, second);
}

class CtlTextMlX11 : public FrameInputTest {
protected:
    PlatWindow* window = nullptr;
    PropContext* property = nullptr;
    EvtQueue queue;
    std::u16string coded;
    FrameId control = 0;

    void SetUp() override {
        if (!EnsureDisplay() || !PlatWindowAvailable() || std::system("command -v xdotool >/dev/null 2>&1"))
            GTEST_SKIP() << "no X display with xdotool";
        FrameInputTest::SetUp();
        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        OsInputReset();
        EvtOsReset();
        OsInputApiSet(PlatInputGetApi());
        window = PlatInputWindowCreate("Markup", WINDOW_WIDTH, WINDOW_HEIGHT);
        ASSERT_NE(nullptr, window);
        queue.flags = EVT_QUEUE_SOURCE;
        std::string id = std::to_string(PlatWindowNativeId(window));
        ASSERT_TRUE(X11Shell("xdotool windowmap --sync " + id + " windowfocus --sync " + id));
        FrameApplyScreenSize(WINDOW_WIDTH, WINDOW_HEIGHT);
        // As the game window tells its size once made: the event layer
        // scales the mouse by it.
        OsInputQueueAdd(window, OS_MSG_SIZE, 0, TestPackPoint(WINDOW_WIDTH, WINDOW_HEIGHT));
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        const Coord2u extents = {12, 24};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        FrameId parent = FrameCreate(0, 0, 5, LinkOwnerProc, nullptr, nullptr);
        float vw, vh;
        FrameGetVirtualScreen(&vw, &vh);
        Coord2f at = {0, 0}, size = {vw, vh};
        FrameSetPosition(parent, &at, &size);
        FrameSetMouseFlags(parent, 0, ~0u);
        control = FrameCreate(parent, 0, 1, CtlTextMlProc, nullptr, nullptr);
        // Ten characters a line, near one corner of the screen: a point
        // mirrored on either axis falls on nothing.
        at = {40, vh - 200};
        size = {120, 180};
        FrameSetPosition(control, &at, &size);
        coded = TextMakeCoded(1);
        CtlTextMlSetCodedText(control, coded.c_str());
        FrameTextTagMsg msg = {0, u"<a=5>five</a> <a=9>the long link</a>"};
        FrameMsgDispatch(FrameFromId(control), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
        FrameLayoutRun();
        FrameContentUpdate(0);
        Run(300, 0);
        s_linkActivated.clear();
    }
    void TearDown() override {
        if (window)
            PlatWindowDestroy(window);
        OsInputApiSet(nullptr);
        OsInputReset();
        EvtQueueDestroy(&queue);
        if (property) {
            FrameInputTest::TearDown();
            PropContextSet(nullptr);
            PropContextDestroy(property);
        }
    }

    // Pumps and dispatches what arrives, as the game context does, until
    // `want` notifications came or the time is up.
    void Run(int ms, size_t want) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && (!want || s_linkActivated.size() < want)) {
            EvtOsPump(&queue);
            EvtQueueReader reader;
            EvtQueueTake(&queue, &reader);
            uint32_t id, bytes;
            bool source;
            const void* payload;
            while (EvtQueueRead(&queue, &reader, &id, &bytes, &source, &payload)) {
                switch (id) {
                    case EVENT_MOUSE_DOWN: Dispatch(FrameMouseOnDown, id, payload, bytes); break;
                    case EVENT_MOUSE_UP: Dispatch(FrameMouseOnUp, id, payload, bytes); break;
                    case EVENT_MOUSE_MOVE: Dispatch(FrameMouseOnMove, id, payload, bytes); break;
                    case EVENT_MOUSE_LEAVE: Dispatch(FrameMouseOnLeave, id, payload, bytes); break;
                    default: EvtUpdateInputState(id, payload, bytes); break;
                }
            }
            EvtQueueEndRead(&queue, &reader);
            OsInputQueueTrim(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The link buttons in the order of their lines.
    std::vector<FrameId> Links() const {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(control, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(control, FRAME_RELATION_CHILD_NEXT, c))
            if (FrameGetCode(c) == CTLTEXTML_CHILD_LINK)
                out.push_back(c);
        return out;
    }
    static std::string Text(FrameId button) {
        char16_t text[64];
        CtlTextBtnGetText(button, text, 64);
        return Narrow(text);
    }
    // The window pixel under the middle of a frame: frame units grow up
    // from the screen's bottom, pixels down from the window's top.
    static std::string Pixel(FrameId frame) {
        Coord2f size, middle, out;
        FrameGetLayout(frame, nullptr, &size, nullptr, nullptr);
        middle = {size.x / 2, size.y / 2};
        FrameMapPoint(&out, frame, &middle, 0);
        float vw, vh;
        FrameGetVirtualScreen(&vw, &vh);
        int x = (int)std::lround(out.x / vw * WINDOW_WIDTH), y = (int)std::lround((1 - out.y / vh) * WINDOW_HEIGHT);
        return std::to_string(x) + " " + std::to_string(y);
    }
    void Click(FrameId frame) {
        std::string id = std::to_string(PlatWindowNativeId(window));
        ASSERT_TRUE(X11Shell("xdotool mousemove --window " + id + " " + Pixel(frame) + " click 1"));
    }
};

TEST_F(CtlTextMlX11, AClickOnAWrappedLinksSecondLineReportsItsAnchor) {
    std::vector<FrameId> links = Links();
    std::vector<std::string> texts;
    for (FrameId link : links)
        texts.push_back(Text(link) + "@" + Pixel(link));
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(Text(links[0]), "five");
    EXPECT_EQ(Text(links[1]), "the");
    EXPECT_EQ(Text(links[2]), "long link");
    // The first line's link first: a click that missed its line would not
    // report it.
    Click(links[0]);
    Run(3000, 1);
    Click(links[2]);
    Run(3000, 2);
    EXPECT_EQ(s_linkActivated, (std::vector<uint32_t>{5, 9}));
}

}  // namespace
