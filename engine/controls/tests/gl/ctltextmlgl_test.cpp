// A markup frame drawn by the graphics core on the OpenGL device in a window
// of a private Xvfb, read back from the device and checked with numpy
// (ctltextmlgl_check.py): the picture floating left and the list's bullet
// show their art where the layout put them, and each laid-out line of text,
// the link's two lines and a bold link included, shows glyph by glyph as
// composed in Python from the world's face at the line's origin, in its
// colour and effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/event/evtos.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/tests/frametest.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/text/textapi.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testcommand.h"
#include "tests/support/testdisplay.h"

namespace {

constexpr uint32_t W = 1024, H = 768;

class CtlTextMlGl : public FrameTest {
protected:
    std::unique_ptr<GlCoreDevice> core;
    std::string temp, pic, bullet, font;
    std::u16string coded;

    void SetUp() override {
        if (!EnsureDisplay())
            GTEST_SKIP() << "no display";
        core = std::make_unique<GlCoreDevice>(W, H, 0, 0);
        ASSERT_TRUE(core->device);
        FrameTest::SetUp();
        FrameApplyScreenSize(W, H);
        temp = std::string(TQ_CTLGL_TEMP) + "/ctltextmlgl-" + std::to_string(getpid());
        std::filesystem::create_directories(temp);
        pic = temp + "/pic.dds";
        bullet = temp + "/bullet.dds";
        font = temp + "/body.fnt";
    }
    void TearDown() override {
        CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
        if (core) {
            FrameTest::TearDown();
            core.reset();
            // The last shown window's going asks the program to end: that
            // request and the window's last traffic are this test's.
            PlatWndMsg m;
            while (PlatInputNextMessage(&m, true)) {
            }
        }
        // What a failure drew stays for a look.
        if (!temp.empty() && !HasFailure())
            std::filesystem::remove_all(temp);
    }
    bool Python(const std::string& code) {
        std::string line = std::string(TQ_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + TQ_CTLGL_TOOLS +
                           "'); " + code + "\"";
        return std::system(line.c_str()) == 0;
    }
    // The markup frame of the tests, its layout run; 0 when the world's
    // writers fail.
    FrameId Markup(FrameId parent = 0) {
        // A picture of four colours, a bullet of one, and the world's face at
        // the first height of its table from 16 pixels up.
        if (!Python("from worldlib import ddswriter; q=[[(200,0,0,255)]*8+[(0,200,0,255)]*8]*8+"
                    "[[(0,0,200,255)]*8+[(200,200,0,255)]*8]*8; open('" + pic +
                    "','wb').write(ddswriter.xrgb_texture([[q]], False)); b=[[(255,136,0,255)]*8]*8; open('" +
                    bullet + "','wb').write(ddswriter.xrgb_texture([[b]], False))"))
            return 0;
        std::string heightText;
        if (!TestCommandOutput(std::string(TQ_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + TQ_CTLGL_TOOLS +
                                   "'); from worldlib import fonts, fontwrite; "
                                   "h = [v for v in fonts.heights(fonts.FACES[0][2]) if v >= 16][0]; open('" +
                                   font + "', 'wb').write(fontwrite.render_range(fonts.FACES[0][1], h, 33, 127)); "
                                   "print(h)\"",
                               &heightText))
            return 0;
        const uint32_t height = (uint32_t)std::stoul(heightText);
        std::u16string fontName(font.begin(), font.end()), picName(pic.begin(), pic.end()),
            bulletName(bullet.begin(), bullet.end());
        const char16_t* fontFiles[1] = {fontName.c_str()};
        const FrameFontRange ranges[1] = {{33, 127}};
        const Coord2u extents = {height, height};
        FrameRegisterFont(0, 0, 0, 0, &extents, 1, fontFiles, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
        const Coord2f bulletSize = {8, 8}, bulletAt = {0, 0};
        CtlTextMlSetBullet(bulletName.c_str(), &bulletSize, &bulletAt, &bulletSize, &bulletAt);

        FrameId id = FrameCreate(parent, 0, 1, CtlTextMlProc, nullptr, nullptr);
        Coord2f at = {100, 300}, size = {150, 300};
        FrameSetPosition(id, &at, &size);
        // Link and hover colours alike: where the pointer is does not matter.
        const uint32_t linkColor = 0xFF00FFFF;
        CtlMsgSend75Value(id, (uintptr_t)&linkColor);
        CtlMsgSend77Value(id, (uintptr_t)&linkColor);
        coded = TextMakeCoded(1);
        const char16_t* files[1] = {picName.c_str()};
        CtlTextMlSetCodedTextImages(id, coded.c_str(), 1, files);
        FrameTextTagMsg msg = {0, u"<img=0 size=(48,48) halign=left>Plain <c=#FF0000>red</c> "
                                  u"<b><c=#FFFF00>bold</c></b> <c=#FF00FF>bold</c> and <a=9>the long link</a>"
                                  u"<li>item</li><b><a=8>go</a></b> on"};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
        return id;
    }
    std::vector<uint32_t> Draw(uint32_t clear) {
        FrameLayoutRun();
        FrameContentUpdate(0);
        GrDeviceClear(core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &clear);
        FrameRender(0);
        std::vector<uint32_t> drawn(W * H);
        const Coord2u size = {W, H};
        GrDeviceCapture(core->device, 0, &size, drawn.data());
        return drawn;
    }
};

// A frame's rectangle in window pixels: x0 y0 x1 y1, top-left origin.
std::string PixelRect(FrameId frame, int grow = 0) {
    Coord2f size, origin = {0, 0}, at;
    FrameGetLayout(frame, nullptr, &size, nullptr, nullptr);
    FrameMapPoint(&at, frame, &origin, 0);
    int x0 = (int)std::lround(at.x) - grow, x1 = (int)std::lround(at.x + size.x) + grow;
    int y0 = (int)H - (int)std::lround(at.y + size.y) - grow, y1 = (int)H - (int)std::lround(at.y) + grow;
    return std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1);
}

std::vector<FrameId> Children(FrameId frame, int32_t code) {
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(frame, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(frame, FRAME_RELATION_CHILD_NEXT, c))
        if (FrameGetCode(c) == code)
            out.push_back(c);
    return out;
}

TEST_F(CtlTextMlGl, AMarkupFrameShowsItsRunsPictureAndBulletAsComposed) {
    FrameId id = Markup();
    ASSERT_TRUE(id);
    std::vector<uint32_t> drawn = Draw(0xFF202020);
    {
        std::ofstream out(temp + "/drawn.ppm", std::ios::binary);
        out << "P6 " << W << " " << H << " 255\n";
        for (uint32_t p : drawn) {
            const char c[3] = {(char)(p >> 16), (char)(p >> 8), (char)p};
            out.write(c, 3);
        }
    }

    std::vector<FrameId> images = Children(id, CTLTEXTML_CHILD_IMAGE), links = Children(id, CTLTEXTML_CHILD_LINK);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_EQ(links.size(), 3u) << "the link wraps over two lines; the bold one fits one";
    std::string spec = "bg 32 32 32\n";
    for (FrameId image : images) {
        Coord2f s;
        FrameGetLayout(image, nullptr, &s, nullptr, nullptr);
        spec += "art " + PixelRect(image) + " " + (s.x > 20 ? pic : bullet) + "\n";
    }
    char16_t joined[32];
    CtlTextMlGetAnchorText(id, 9, joined, 32);
    EXPECT_EQ(std::u16string(joined), u"the long link");
    // Each line where the control lays it out: raster top-left, box width,
    // colour and effects as the frame's text layer resolves them (a link's
    // lines are its buttons', in the link colour, the run's effects and the
    // link's).
    spec += "font " + font + " 33 127 " + std::to_string((int)FrameGetTextHeight(id)) + "\n";
    TArray<CtlTextMlRunLine> lines;
    CtlTextMlGetRunLinesForTest(id, &lines);
    Coord2f origin = {0, 0}, at;
    FrameMapPoint(&at, id, &origin, 0);
    uint32_t linkLines = 0, boldLines = 0;
    std::vector<bool> visible;  // of each line: a character other than a space
    for (const CtlTextMlRunLine& run : lines) {
        const CtlTextMl::TextState& s = run.state;
        const FrameRect& box = run.line.box;
        if (!run.line.drawn)
            continue;
        EXPECT_GE(box.x0, 0.0f) << "a line inside the frame";
        const FrameTextStyle style = FrameGetTextStyle(s.style >= 0 ? s.style : 0);
        const uint32_t color = s.inLink ? s.linkColor : s.color ? s.color : style.color;
        const uint32_t effects = s.flags | (s.inLink ? s.linkFlags : 0) | style.flags;
        linkLines += s.inLink != 0;
        boldLines += (effects & 1) != 0;
        std::ostringstream item;
        item << "text " << std::lround(at.x + box.x0) << " " << (long)H - std::lround(at.y + box.y1) << " "
             << std::lround(box.x1 - box.x0) << " " << std::hex << color << " " << effects << " ";
        for (uint32_t i = 0; i < run.line.drawn; ++i)
            item << (i ? "," : "") << (uint32_t)run.line.text[i];
        spec += item.str() + "\n";
        const char16_t *text = run.line.text, *end = text + run.line.drawn;
        visible.push_back(std::any_of(text, end, [](char16_t c) { return c > 32; }));
    }
    EXPECT_EQ(linkLines, 3u);
    EXPECT_EQ(boldLines, 2u) << "the bold word and the bold link";
    std::ofstream(temp + "/spec.txt") << spec;
    std::string report;
    bool same = TestCommandOutput(std::string(TQ_PYTHON) + " " + TQ_CTLGL_CHECK + " " + temp + "/drawn.ppm " + temp +
                                      "/spec.txt",
                                  &report);
    EXPECT_TRUE(same) << spec << report;
    // Every line with a character to show shows ink of its own.
    std::istringstream counts(report);
    std::string word;
    size_t index, ink, inked = 0;
    while (counts >> word && word == "text" && counts >> index >> ink) {
        ASSERT_LT(index, visible.size()) << report;
        EXPECT_EQ(ink > 10, visible[index]) << "line " << index << "\n" << report;
        ++inked;
    }
    EXPECT_EQ(inked, visible.size()) << report;
}

std::vector<uint32_t> s_activated;  // anchors of notification 7, in order

int32_t LinkOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId == CTLTEXTML_NOTIFY_ACTIVATED)
        s_activated.push_back(n->notifyData);
    return FrameDefProc(hdr, first, second);
}

void Dispatch(EvtHandler handler, uint32_t id, const void* payload, uint32_t bytes) {
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
    EvtUpdateInputState(id, payload, bytes);
    handler(&info, payload);
}

// The game window is the device's: a click sent through the X server on the
// drawn link's second line comes through the device window's procedure, the
// input queue, the event layer and the frame system's hit test, and reports
// the link's anchor.
TEST_F(CtlTextMlGl, AClickOnTheDeviceWindowOnTheLinksSecondLineReportsItsAnchor) {
    if (std::system("command -v xdotool >/dev/null 2>&1"))
        GTEST_SKIP() << "no xdotool";
    auto* window = static_cast<PlatWindow*>(GrDeviceGetWindow(core->device));
    ASSERT_TRUE(window);
    EvtOsReset();
    EvtQueue queue;
    queue.flags = EVT_QUEUE_SOURCE;
    s_activated.clear();
    // The pump of a frame of the game: what came, dispatched.
    auto run = [&](int ms, size_t want) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && (!want || s_activated.size() < want)) {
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
    };

    float vw, vh;
    FrameGetVirtualScreen(&vw, &vh);
    FrameId owner = FrameCreate(0, 0, 5, LinkOwnerProc, nullptr, nullptr);
    const Coord2f at = {0, 0}, size = {vw, vh};
    FrameSetPosition(owner, &at, &size);
    FrameSetMouseFlags(owner, 0, ~0u);
    FrameSetMouseFlags(1, 0, ~0u);
    FrameId id = Markup(owner);
    ASSERT_TRUE(id);
    Draw(0xFF202020);
    GrDeviceEndFrame(core->device);
    std::vector<FrameId> links = Children(id, CTLTEXTML_CHILD_LINK);
    ASSERT_EQ(links.size(), 3u) << "the link wraps over two lines; the bold one fits one";
    // The pointer away from the window first: it comes in, takes the focus
    // and clicks at once, as a player's first click does.
    const std::string native = std::to_string(PlatWindowNativeId(window));
    ASSERT_EQ(std::system(("xdotool windowmap --sync " + native + " mousemove 1023 767 >/dev/null 2>&1").c_str()), 0);
    run(300, 0);
    s_activated.clear();
    int rect[4];
    std::istringstream(PixelRect(links[1])) >> rect[0] >> rect[1] >> rect[2] >> rect[3];
    const std::string middle = std::to_string((rect[0] + rect[2]) / 2) + " " + std::to_string((rect[1] + rect[3]) / 2);
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + native + " mousemove --window " + native + " " + middle +
                           " click 1 >/dev/null 2>&1")
                              .c_str()),
              0);
    run(3000, 1);
    EXPECT_EQ(s_activated, (std::vector<uint32_t>{9})) << "clicked at " << middle;
    EvtQueueDestroy(&queue);
    EvtOsReset();
}

}  // namespace
