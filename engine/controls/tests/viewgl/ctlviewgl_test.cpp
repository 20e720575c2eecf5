// Three buttons, a check box and a 200-row list with a header in a scrolling
// view, drawn by the graphics core on the OpenGL device in a window of a
// private Xvfb: the first page against the picture ctlviewgl_compose.py
// composes from the world's font and the controls' looks, then clicks, the
// wheel and arrow keys sent through the X server to the device window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlview.h"
#include "engine/event/evtos.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/text/textapi.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testarchive.h"
#include "tests/support/testcommand.h"
#include "tests/support/testdisplay.h"

namespace {

// The device, the screen the frames are laid out in and the vertical flip in PixelsOf share this
// size. The pointer's parking place, 1023 767, is the last pixel of it.
constexpr uint32_t W = 1024, H = 768;
// Build gives these to the frame system and Spec gives the same values to the composer, so both
// pictures change together.
constexpr uint32_t FONT_HEIGHT = 16, TEXT_COLOUR = 0xFFE0D090, CLEAR = 0xFF202020;
// Data rows only. The header takes one more row of the page, which is why heights are divided by
// ROWS + 1.
constexpr int ROWS = 200;
const char* const FACE = "dejavu-sans";

// A notification copied out while it is being delivered, so that a test can examine it after the
// dispatch. The row stays -1 unless the notice is a click or an activation from the view.
struct Notice {
    FrameId from;
    uint32_t id, data;
    int32_t row;
};
// Global because OwnerProc is a plain function without access to the fixture. SetUp empties it,
// and the input test empties it again before a step that counts from zero.
std::vector<Notice> s_notices;

// Records what the controls report to their owner, then passes every message on to the default
// procedure. Cell enter, cell leave and page sizing are left out because pointer movement and
// layout would upset the exact counts the tests wait for. The first argument is dereferenced only
// once the message is known to be a notification.
int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= FRAME_NOTIFY_EX &&
        n->notifyId != CTL_LIST_NOTIFY_CELL_ENTER &&
        n->notifyId != CTL_LIST_NOTIFY_CELL_LEAVE && n->notifyId != CTL_VIEW_NOTIFY_PAGE_SIZED) {
        Notice notice = {n->frameId, n->notifyId, n->notifyData, -1};
        // The parameter is read as a list structure only when the sender has code 9, the code
        // Build gives the view. The buttons and the check box have codes 1 to 4, so their notices
        // keep row -1.
        if (n->notifyId == CTL_LIST_NOTIFY_ACTIVATE && FrameGetCode(n->frameId) == 9)
            notice.row = reinterpret_cast<const CtlListRowNotice*>(n->notifyParam)->row;
        if (n->notifyId == CTL_LIST_NOTIFY_CLICK && FrameGetCode(n->frameId) == 9)
            notice.row = reinterpret_cast<const CtlListClick*>(n->notifyParam)->row;
        s_notices.push_back(notice);
    }
    return FrameDefProc(hdr, first, second);
}

// The check box's look: a 12-unit box and a 4-unit gap.
int32_t BoxLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == CTL_BTN_MSG_BOX_METRICS) {
        auto* m = reinterpret_cast<float*>(second);
        // Width, height and gap. Spec repeats them as numbers: the box is 12 wide and reaches 6
        // above its middle, and the label starts at 12 + 4 = 16. A change here needs the same
        // change there.
        m[0] = 12, m[1] = 12, m[2] = 4;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

// Prints each notice as sender, id, data and row, for the message of a failed count.
std::string Notices() {
    std::string out;
    for (const Notice& n : s_notices)
        out += " {" + std::to_string(n.from) + " " + std::to_string(n.id) + " " + std::to_string(n.data) + " " +
               std::to_string(n.row) + "}";
    return out;
}

// Supplies a string file to the text system on request: the bytes of strings<id>.bin are copied
// into the file opened by that id. When that file cannot be opened for writing, nothing is stored
// and nothing is reported.
void StoreStrings(uint32_t fileId) {
    std::ifstream in(std::string(CONTROLS_STRINGS_DIR) + "/strings" + std::to_string(fileId) + ".bin",
                     std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return;
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
}

// Writes the UTF-16 units in hex, joined by commas, so "Keep" becomes 4b,65,65,70. A text with a
// space in it, such as "7 gold", thus stays one word in the space-separated spec.
std::string Codes(const std::u16string& text) {
    std::ostringstream out;
    for (size_t i = 0; i < text.size(); ++i)
        out << (i ? "," : "") << std::hex << (uint32_t)text[i];
    return out.str();
}

std::string Hex(uint32_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

// Hands one queued event to a frame system handler as the event layer would. The stop flag has to
// be present for the handler but is not looked at afterwards.
void Dispatch(EvtHandler handler, uint32_t id, const void* payload, uint32_t bytes) {
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
    // The input state is brought up to date first, so a handler that asks for it sees this event
    // included.
    EvtUpdateInputState(id, payload, bytes);
    handler(&info, payload);
}

// Whole pixels, top-left origin.
struct PixelRect {
    // The far edges are origin plus size, so the width is x1 - x0 and a rectangle ending at 160
    // does not cover column 160.
    int x0, y0, x1, y1;
    // The form used both in the spec's lines and in the tests' comparisons of rectangles.
    std::string Text() const {
        return std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1);
    }
};

// Maps the frame's origin to the screen and flips it, as frame coordinates grow upwards. The first
// button, at 40, 700 and 120 by 24 in size, becomes x 40 to 160 and y 768 - 724 = 44 to 768 - 700
// = 68. The edges are rounded, not the size, so frames that touch still share an edge.
PixelRect PixelsOf(FrameId frame) {
    Coord2f size, origin = {0, 0}, at;
    FrameGetLayout(frame, nullptr, &size, nullptr, nullptr);
    FrameMapPoint(&at, frame, &origin, 0);
    return {(int)std::lround(at.x), (int)H - (int)std::lround(at.y + size.y), (int)std::lround(at.x + size.x),
            (int)H - (int)std::lround(at.y)};
}

// SetUp prepares device, archive and strings, Build makes the controls, Draw captures a picture,
// Spec describes the expected one and Same compares the two. Build must have succeeded before Spec
// or any frame id is used.
class CtlViewGl : public FrameTest {
protected:
    // Stays null when SetUp skips before making the device, and TearDown uses that to leave the
    // frame system alone.
    std::unique_ptr<GlCoreDevice> core;
    std::string temp, python;
    HArchive archive = nullptr;
    // Set only when the fixture had to create a context itself, and so also tells TearDown whether
    // there is one to destroy.
    PropContext* property = nullptr;
    // Static because the file layer is given a pointer to it, which must stay valid until TearDown
    // takes it back.
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    FrameId owner = 0, view = 0, list = 0, box = 0;
    FrameId buttons[3] = {};
    const std::u16string labels[3] = {u"Accept", u"Trade", u"Leave"}, boxLabel = u"Keep";
    // Measured at the end of Build from the laid-out page, and 0 until then.
    float rowHeight = 0;

    void SetUp() override {
        if (!EnsureDisplay())
            GTEST_SKIP() << "no display";
        python = TestPythonWith(TQ_PYTHON, "freetype, numpy");
        if (python.empty())
            GTEST_SKIP() << "no python3-freetype and numpy";
        core = std::make_unique<GlCoreDevice>(W, H, 0, 0);
        ASSERT_TRUE(core->device);
        FrameTest::SetUp();
        FrameApplyScreenSize(W, H);
        // The process id keeps test processes running side by side out of each other's files.
        temp = std::string(TQ_CTLGL_TEMP) + "/ctlviewgl-" + std::to_string(getpid());
        std::filesystem::create_directories(temp);
        // Must be in place before the archive is opened, since the path is meant for this
        // in-memory archive and not for the disk.
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        // The default archive is the process's, set outside any context.
        PropContext* current = PropContextGet();
        PropContextSet(nullptr);
        ArchiveSetDefault(archive);
        if (current) {
            PropContextSet(current);
        } else {
            property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
            PropContextSet(property);
        }
        TextSetDownloadFunc(StoreStrings, 16);
        char16_t name[3];
        FileIdToName(6001, name);
        const char16_t* names[1] = {name};
        TextSetLanguageFiles(0, 1, names);
        s_notices.clear();
    }
    // Also runs after a skip, so each step checks what SetUp got to. The frames go before the
    // device they are drawn on, and the archive is closed before its API is withdrawn.
    void TearDown() override {
        if (core) {
            FrameSetFocus(0);
            FrameTest::TearDown();
            core.reset();
            PlatWndMsg m;
            // Empties the platform's queue, so that messages of the destroyed window do not reach
            // the next test.
            while (PlatInputNextMessage(&m, true)) {
            }
        }
        PropContext* current = PropContextGet();
        PropContextSet(nullptr);
        if (archive)
            HandleClose(archive);
        // A context made by SetUp is destroyed and none is left current; one that was there before
        // is made current again.
        if (property)
            PropContextDestroy(property);
        else
            PropContextSet(current);
        FileSetArchiveApi(nullptr);
        // After a failure the directory stays, so the drawn picture and the spec can be examined.
        if (!temp.empty() && !HasFailure())
            std::filesystem::remove_all(temp);
    }
    // Builds the composer's command line. The first word of args picks the job: "font" writes the
    // font, "check" compares a picture with a spec.
    std::string Compose(const std::string& args) {
        return python + " " + TQ_CTLVIEWGL_COMPOSE + " " + TQ_FRAMEGL_DIR + " " + TQ_CTLGL_TOOLS + " " + args;
    }
    // Used for filling the list and for the expected picture, so the two agree. Row 27 gives "Row
    // B1" (27 % 26 = 1, 27 / 26 = 1) and "7 gold". The names repeat only from row 260 on, beyond
    // the 200 used.
    static std::u16string RowText(int row, int column) {
        return column == 0 ? u"Row " + std::u16string(1, u'A' + row % 26) + std::u16string(1, u'0' + row / 26 % 10)
                           : std::u16string(1, u'0' + row % 10) + u" gold";
    }

    // The frame of the tests; false when the world's font cannot be written.
    bool Build() {
        if (std::system(Compose("font " + temp + " " + FACE + " " + std::to_string(FONT_HEIGHT) + " 33").c_str()))
            return false;
        const std::string fontPath = temp + "/font.bin";
        // Widens byte by byte, which is right for a path in ASCII.
        const std::u16string fontName(fontPath.begin(), fontPath.end());
        const char16_t* files[1] = {fontName.c_str()};
        const FrameFontRange ranges[1] = {{33, 127}};
        const Coord2u extents = {FONT_HEIGHT * 3 / 2, FONT_HEIGHT};
        FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, TEXT_COLOUR, nullptr);

        owner = FrameCreate(0, 0, 5, OwnerProc, nullptr, nullptr);
        const Coord2f at = {0, 0}, size = {(float)W, (float)H};
        FrameSetPosition(owner, &at, &size);
        FrameSetMouseFlags(owner, 0, ~0u);
        FrameSetMouseFlags(1, 0, ~0u);
        CtlBtnCreateParam param = {nullptr};
        // The left edges fall at 40, 180 and 320, so the 120-wide buttons stand 20 apart and the
        // check box follows at 460.
        for (int i = 0; i < 3; ++i) {
            buttons[i] = FrameCreate(owner, 0, 1 + i, CtlBtnProc, &param, nullptr);
            CtlBtnSetText(buttons[i], labels[i].c_str());
            const Coord2f p = {40.0f + 140.0f * (float)i, 700}, s = {120, 24};
            FrameSetPosition(buttons[i], &p, &s);
        }
        box = FrameCreate(owner, CTL_BTN_STYLE_CHECKBOX, 4, CtlBtnProc, &param, nullptr);
        FramePushClass(box, BoxLookProc, 0);
        CtlBtnSetText(box, boxLabel.c_str());
        const Coord2f bp = {460, 700}, bs = {100, 24};
        FrameSetPosition(box, &bp, &bs);

        std::vector<std::u16string> coded;
        // Wraps a plain text as the parameter of a coded string and returns an item pointing at
        // that string, which lives in `coded` and not in the item.
        auto Item = [&](const std::u16string& text) {
            coded.push_back(TextMakeCodedV(1, TEXT_PARAM_STR1, text.c_str(), 0));
            CtlListItem item = {};
            item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STYLE;
            item.style = CTL_LIST_CELL_SINGLE_LINE;
            item.text = const_cast<char16_t*>(coded.back().c_str());
            return item;
        };
        // Room for all 402 strings up front. If the vector grew, it would move its strings, and a
        // header or row item already made could point at characters that are gone.
        coded.reserve(2 * ROWS + 2);
        CtlListItem header[2] = {Item(u"Name"), Item(u"Price")};
        const float widths[1] = {0.5f};
        CtlListCreate create = {2, widths, header};
        // The view creates the list itself from this description, which is why the list's id is
        // fetched from the view afterwards.
        CtlViewPage page = {CTL_LIST_STYLE_HEADER, CtlListProc, &create};
        view = FrameCreate(owner, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 9, CtlViewProc, &page, nullptr);
        const Coord2f vp = {40, 200}, vs = {400, 400};
        FrameSetPosition(view, &vp, &vs);
        list = CtlViewGetPage(view);
        for (int r = 0; r < ROWS; ++r) {
            CtlListItem row[2] = {Item(RowText(r, 0)), Item(RowText(r, 1))};
            CtlListInsertRow(list, row);
        }
        // Text updates and layout alternate for a fixed number of rounds, so that the texts are
        // resolved and the rows have their final height before it is measured.
        for (int n = 0; n < 20; ++n) {
            TextUpdate(100);
            FrameLayoutRun();
        }
        Draw();
        Coord2f pageSize;
        FrameGetLayout(list, nullptr, &pageSize, nullptr, nullptr);
        // The header is as high as a row, so the page holds 201 equal rows.
        rowHeight = pageSize.y / (ROWS + 1);
        return true;
    }
    // Layout and content are brought up to date before rendering, and the capture comes before the
    // frame is ended. The result is W * H pixels, top row first, as Same writes them out.
    std::vector<uint32_t> Draw() {
        FrameLayoutRun();
        FrameContentUpdate(0);
        GrDeviceClear(core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        FrameRender(0);
        std::vector<uint32_t> drawn(W * H);
        const Coord2u size = {W, H};
        GrDeviceCapture(core->device, 0, &size, drawn.data());
        return drawn;
    }
    // What the first page shows, as the composer reads it.
    std::string Spec() {
        std::string spec = "font " + std::string(FACE) + " " + std::to_string(FONT_HEIGHT) + " 33\nbg " +
                           Hex(CLEAR) + "\n";
        // A button's face: one unit inside its rectangle.
        for (FrameId b : {buttons[0], buttons[1], buttons[2], box}) {
            // The first button, 40 44 160 68, gets the face 41 45 159 67.
            PixelRect r = PixelsOf(b);
            spec += "solid " + PixelRect{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}.Text() + " ff404040\n";
        }
        for (int i = 0; i < 3; ++i)
            spec += "centred " + PixelsOf(buttons[i]).Text() + " ffdcdcdc " + Codes(labels[i]) + "\n";
        // The box on the left in the frame system's colour for its layer,
        // the label after the box and its gap.
        PixelRect b = PixelsOf(box);
        // Centres the 12-high box: for y 44 to 68 the middle is 56 and the box runs from 50 to 62.
        const int boxTop = (b.y0 + b.y1) / 2 - 6;
        spec += "solid " + std::to_string(b.x0) + " " + std::to_string(boxTop) + " " + std::to_string(b.x0 + 12) +
                " " + std::to_string(boxTop + 12) + " ff808080\n";
        // Centres the line of text and rounds halves up: for y 44 to 68 it is 56 - 8 = 48, and
        // with an odd sum such as 113 it is 48.5, so 49.
        const int labelTop = (int)std::floor((b.y0 + b.y1) / 2.0 - FONT_HEIGHT / 2.0 + 0.5);
        spec += "text " + std::to_string(b.x0 + 16) + " " + std::to_string(labelTop) + " " + b.Text() + " ffdcdcdc " +
                Codes(boxLabel) + "\n";
        const FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL);
        const CtlViewScroll s = CtlViewGetVertScroll(view);
        spec += "bar " + PixelsOf(bar).Text() + " " + std::to_string(s.pageSize) + " " + std::to_string(s.min) + " " +
                std::to_string(s.max) + " " + std::to_string(s.position) + "\n";
        // The rows down the page from its top, clipped to the container.
        PixelRect page = PixelsOf(list), clip = PixelsOf(FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER));
        // Each column half the page, its text on one line cut where the
        // column ends.
        Coord2f pageSize;
        FrameGetLayout(list, nullptr, &pageSize, nullptr, nullptr);
        const float column = pageSize.x / 2;
        // Row 0 is the header, so page row r shows data row r - 1. A row that starts above the
        // container's bottom is listed even if it is partly hidden, and the clip rectangle on its
        // line cuts it.
        for (int r = 0; r <= ROWS; ++r) {
            const int top = page.y0 + (int)std::lround(rowHeight * (float)r);
            if (top >= clip.y1)
                break;
            for (int c = 0; c < 2; ++c) {
                std::u16string text = r == 0 ? (c ? u"Price" : u"Name") : RowText(r - 1, c);
                spec += "text " + std::to_string(page.x0 + (int)std::lround(column * (float)c)) + " " +
                        std::to_string(top) + " " + clip.Text() + " " + Hex(TEXT_COLOUR) + " " + Codes(text) + " " +
                        std::to_string(column) + "\n";
            }
        }
        return spec;
    }
    // Leaves the picture and the spec in the temporary directory and returns whether the composer
    // accepted them. What it printed goes to the report.
    bool Same(const std::vector<uint32_t>& drawn, const std::string& spec, std::string* report) {
        {
            // The enclosing block closes the stream, so the picture is completely on disk before
            // the composer opens it.
            std::ofstream out(temp + "/drawn.ppm", std::ios::binary);
            out << "P6 " << W << " " << H << " 255\n";
            for (uint32_t p : drawn) {
                // Drops the alpha byte and writes red, green, blue: 0xFFE0D090 becomes E0 D0 90.
                const char c[3] = {(char)(p >> 16), (char)(p >> 8), (char)p};
                out.write(c, 3);
            }
        }
        std::ofstream(temp + "/spec.txt") << spec;
        return TestCommandOutput(Compose("check " + temp + "/drawn.ppm " + temp + "/spec.txt"), report);
    }
};

TEST_F(CtlViewGl, TheFirstPageIsItsComposition) {
    ASSERT_TRUE(Build());
    // Checked first because the rectangles below and the spec need the bar's frame to exist.
    ASSERT_TRUE(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL)) << "200 rows do not fit";
    ASSERT_GT(rowHeight, 0);
    EXPECT_FLOAT_EQ(rowHeight, std::round(rowHeight)) << "one line of text a row";
    // The picture takes the bar's and the container's rectangles from the
    // frames: the bar at the right, 12 thick and full height, and the page
    // area short of it by 4 more.
    const PixelRect v = PixelsOf(view), bar = PixelsOf(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL)),
                    clip = PixelsOf(FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER));
    // The view covers x 40 to 440 and y 168 to 568, so the bar should take x 428 to 440 and the
    // container x 40 to 424.
    EXPECT_EQ(bar.Text(), (PixelRect{v.x1 - 12, v.y0, v.x1, v.y1}.Text()));
    EXPECT_EQ(clip.Text(), (PixelRect{v.x0, v.y0, v.x1 - 16, v.y1}.Text()));
    std::vector<uint32_t> drawn = Draw();
    std::string spec = Spec(), report;
    EXPECT_TRUE(Same(drawn, spec, &report)) << spec << report;
}

// The game's window is the device's: what xdotool sends comes through the
// device window, the input queue, the event layer and the frame system.
TEST_F(CtlViewGl, ClicksWheelAndArrowKeysThroughTheDeviceWindow) {
    if (std::system("command -v xdotool >/dev/null 2>&1"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(Build());
    auto* window = static_cast<PlatWindow*>(GrDeviceGetWindow(core->device));
    ASSERT_TRUE(window);
    GrDeviceEndFrame(core->device);
    EvtOsReset();
    EvtQueue queue;
    queue.flags = EVT_QUEUE_SOURCE;
    // A frame of the game: what came, dispatched, then 50 ms of frame time
    // (a running smooth scroll steps on), until `done` or the time is up.
    auto run = [&](int ms, const std::function<bool()>& done) {
        // The condition is tested before each pass, so one that already holds costs nothing.
        // Without a condition the loop runs for the whole time, which lets things settle or shows
        // that nothing more happens.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !(done && done())) {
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
                    case EVENT_MOUSE_WHEEL: Dispatch(FrameMouseOnWheel, id, payload, bytes); break;
                    case EVENT_KEY_DOWN: Dispatch(FrameKeyOnKeyDown, id, payload, bytes); break;
                    case EVENT_KEY_UP: Dispatch(FrameKeyOnKeyUp, id, payload, bytes); break;
                    // Events without a handler here still update the input state, so later ones
                    // are judged against the right state.
                    default: EvtUpdateInputState(id, payload, bytes); break;
                }
            }
            // The payloads belong to the batch being read, so the reader is closed only after the
            // last one has been dispatched.
            EvtQueueEndRead(&queue, &reader);
            OsInputQueueTrim(window);
            // A fixed step, whatever the clock says: animations advance 50 ms a pass although the
            // pass sleeps only 5 ms.
            FrameUpdateMsg tick = {0.05f, 0.05f};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
            FrameLayoutRun();
            FrameContentUpdate(0);
            GrDeviceClear(core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
            FrameRender(0);
            GrDeviceEndFrame(core->device);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const std::string native = std::to_string(PlatWindowNativeId(window));
    auto xdo = [&](const std::string& args) {
        return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    };
    // Gives window coordinates for xdotool, which also counts from the top left: 100 56 for the
    // first button.
    auto middle = [](FrameId frame) {
        PixelRect r = PixelsOf(frame);
        return std::to_string((r.x0 + r.x1) / 2) + " " + std::to_string((r.y0 + r.y1) / 2);
    };
    // The window must be mapped before it can take the X focus, and it needs the focus for the key
    // presses later on. The pointer waits in the far corner, away from the controls.
    ASSERT_TRUE(xdo("windowmap --sync " + native + " mousemove 1023 767"));
    run(300, nullptr);
    ASSERT_TRUE(xdo("windowfocus --sync " + native));
    run(100, nullptr);
    s_notices.clear();
    // Makes a condition that holds from n notices on. Having too many also ends the wait, and the
    // exact count is then checked separately.
    auto count = [](size_t n) { return [n] { return s_notices.size() >= n; }; };

    // Each button clicks once; the check box checks, then unchecks.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(xdo("mousemove --window " + native + " " + middle(buttons[i]) + " click 1"));
        // The notices add up over the three buttons, so button i waits for i + 1 of them.
        run(3000, count((size_t)i + 1));
    }
    ASSERT_EQ(s_notices.size(), 3u) << Notices();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s_notices[i].from, buttons[i]);
        EXPECT_EQ(s_notices[i].id, CTL_BTN_NOTIFY_CLICKED);
    }
    s_notices.clear();
    PixelRect b = PixelsOf(box);
    // 6 from the left edge is the middle of the 12-wide box. The second click needs no move, as
    // the pointer is still there.
    const std::string onBox = std::to_string(b.x0 + 6) + " " + std::to_string((b.y0 + b.y1) / 2);
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + onBox + " click 1"));
    run(3000, count(2));
    ASSERT_TRUE(xdo("click 1"));
    run(3000, count(4));
    ASSERT_EQ(s_notices.size(), 4u) << Notices();
    // Each click reports the new state first and the click itself second.
    const uint32_t boxIds[4] = {CTL_BTN_NOTIFY_CHECKED, CTL_BTN_NOTIFY_CLICKED, CTL_BTN_NOTIFY_UNCHECKED,
                                CTL_BTN_NOTIFY_CLICKED};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s_notices[i].from, box);
        EXPECT_EQ(s_notices[i].id, boxIds[i]) << i;
    }

    // A click on the fourth row (the header is row 0): the selection, the
    // click and, on the release, the activation come out as the view's.
    s_notices.clear();
    PixelRect page = PixelsOf(list);
    // Page row 4 lies between 4 and 5 row heights from the top, so 4.5 hits its middle.
    const int rowMiddle = page.y0 + (int)std::lround(rowHeight * 4.5f);
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + std::to_string(page.x0 + 30) + " " +
                    std::to_string(rowMiddle) + " click 1"));
    run(3000, count(3));
    ASSERT_EQ(s_notices.size(), 3u) << Notices();
    EXPECT_EQ(s_notices[0].id, CTL_LIST_NOTIFY_SELECTION);
    EXPECT_EQ(s_notices[0].data, 4u);
    EXPECT_EQ(s_notices[1].id, CTL_LIST_NOTIFY_CLICK);
    EXPECT_EQ(s_notices[1].row, 4);
    EXPECT_EQ(s_notices[2].id, CTL_LIST_NOTIFY_ACTIVATE);
    EXPECT_EQ(s_notices[2].row, 4);
    for (const Notice& n : s_notices)
        EXPECT_EQ(n.from, view);
    EXPECT_EQ(CtlListGetSelection(list), 4);

    // Two wheel notches down, each run to its end: two steps of 32.
    const int32_t pageRows = CtlViewGetVertScroll(view).pageSize;
    auto position = [&] { return CtlViewGetVertScroll(view).position; };
    // X reports the wheel as buttons: 5 is a notch down and 4 a notch up. The pointer still rests
    // on the list from the row click.
    ASSERT_TRUE(xdo("click 5"));
    run(3000, [&] { return position() == 32; });
    // Keeps running after the target is reached, so a scroll that went past it would show in the
    // check.
    run(400, nullptr);
    EXPECT_EQ(position(), 32);
    ASSERT_TRUE(xdo("click 5"));
    run(3000, [&] { return position() == 64; });
    run(400, nullptr);
    EXPECT_EQ(position(), 64);
    ASSERT_TRUE(xdo("click 4"));
    run(3000, [&] { return position() == 32; });
    run(400, nullptr);
    EXPECT_EQ(position(), 32);

    // The view takes the focus and hands it to its list; Down moves the
    // selection, and the owner keeps the selected row in sight: once it
    // passes the bottom, the view scrolls just far enough.
    FrameSetFocus(view);
    ASSERT_EQ(FrameGetFocus(), list);
    // The last row wholly in sight after the wheel steps. With a visible height of 400 and rows of
    // 16 it would be 432 / 16 - 1 = 26.
    const int lastShown = (int)((float)(32 + pageRows) / rowHeight) - 1;
    int selected = 4;
    s_notices.clear();
    // Enough presses to go two rows past the last one shown: 26 - 4 + 2 = 24 in that example,
    // ending on row 28.
    const int presses = lastShown - selected + 2;
    for (int i = 0; i < presses; ++i) {
        ASSERT_TRUE(xdo("key Down"));
        run(3000, count((size_t)i + 1));
        // Exactly one notice for each key. Stopping here also keeps the indexing below within the
        // vector.
        ASSERT_EQ(s_notices.size(), (size_t)i + 1);
        EXPECT_EQ(s_notices[i].id, CTL_LIST_NOTIFY_SELECTION);
        selected = (int)s_notices[i].data;
        EXPECT_EQ(selected, 5 + i);
        // The page's coordinates grow upwards from its bottom, so row s of 201 lies between 200 -
        // s and 201 - s row heights. Row 28 lies between 172 and 173.
        const FrameRect rect = {0, rowHeight * (float)(ROWS - selected), 100, rowHeight * (float)(ROWS + 1 - selected)};
        CtlViewEnsureVisible(view, &rect);
    }
    // The row's bottom at the page's bottom.
    EXPECT_EQ(position(), (int32_t)std::lround(rowHeight * (float)(selected + 1)) - pageRows);
    ASSERT_TRUE(xdo("key Up"));
    run(3000, count((size_t)presses + 1));
    EXPECT_EQ(CtlListGetSelection(list), selected - 1);
    EvtQueueDestroy(&queue);
    EvtOsReset();
}

}  // namespace
