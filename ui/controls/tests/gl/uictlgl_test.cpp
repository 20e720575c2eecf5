// A game dialog (the dialog frame with a title bar and close box) holding a
// name field, a password field, a check box and two buttons in the game's
// looks, drawn by the graphics core on the OpenGL device in a window of a
// private Xvfb. The picture is held against the one uictlgl_compose.py
// composes from the world's placeholder art and font; keys and clicks come
// through the X server (xdotool) to the device window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "engine/controls/ctledit.h"
#include "engine/event/evtos.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grimage.h"
#include "engine/text/textapi.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testarchive.h"
#include "tests/support/testcommand.h"
#include "tests/support/testdisplay.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t W = 1024, H = 768;
constexpr uint32_t FONT_HEIGHT = 16, CLEAR = 0xFF202020;
const char* const FACE = "dejavu-sans";
constexpr uint32_t DIALOG_FLAGS = UI_DLG_FLAG_CAPTION | UI_DLG_FLAG_CLOSE;

struct Notice {
    FrameId from;
    uint32_t id;
};
std::vector<Notice> s_notices;
FrameId s_edits[2] = {};

// The dialog's own class, on the controls' dialog as the game's sign-in
// dialog is: Tab moves the focus between the fields, the tab stops; every
// notice is kept.
int32_t DialogProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (n->notifyId >= FRAME_NOTIFY_EX)
            s_notices.push_back({n->frameId, n->notifyId});
    }
    return FrameDefProc(hdr, first, second);
}

std::string Notices() {
    std::string out;
    for (const Notice& n : s_notices)
        out += " {" + std::to_string(n.from) + " " + std::to_string(n.id) + "}";
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

bool StoreFile(uint32_t fileId, const void* bytes, uint32_t size) {
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, bytes, size);
    HandleClose(file);
    return true;
}

void StoreStrings(uint32_t fileId) {
    std::vector<uint8_t> bytes =
        ReadFile(std::string(CONTROLS_STRINGS_DIR) + "/strings" + std::to_string(fileId) + ".bin");
    StoreFile(fileId, bytes.data(), (uint32_t)bytes.size());
}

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

void Dispatch(EvtHandler handler, uint32_t id, const void* payload, uint32_t bytes) {
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
    EvtUpdateInputState(id, payload, bytes);
    handler(&info, payload);
}

// Whole pixels, top-left origin.
struct PixelRect {
    int x0, y0, x1, y1;
    std::string Text() const {
        return std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1);
    }
    PixelRect Grown(int left, int top, int right, int bottom) const {
        return {x0 - left, y0 - top, x1 + right, y1 + bottom};
    }
    std::string Middle() const { return std::to_string((x0 + x1) / 2) + " " + std::to_string((y0 + y1) / 2); }
    bool operator==(const PixelRect&) const = default;
};

// A frame's client rectangle on the screen, as the frame system holds it.
PixelRect ClientPixels(FrameId frame) {
    Coord2f size, origin = {0, 0}, at;
    FrameGetLayout(frame, nullptr, &size, nullptr, nullptr);
    FrameInsets in;
    FrameGetClientRect(&in, frame);
    FrameMapPoint(&at, frame, &origin, 0);
    const float w = size.x - in.left - in.right, h = size.y - in.bottom - in.top;
    return {(int)std::lround(at.x), (int)H - (int)std::lround(at.y + h), (int)std::lround(at.x + w),
            (int)H - (int)std::lround(at.y)};
}

// Where the dialog and its children stand and what their looks keep for
// their contents, worked out from the positions given and the borders the
// looks answer; the pictures are composed from these, so a look that
// answers another border draws somewhere else and is seen.
constexpr float DIALOG_AT[2] = {212, 184}, DIALOG_SIZE[2] = {600, 400};
// {left, top, right, bottom}: the dialog with a caption {9, 10, 9, 3} +
// {5, 6, 5, 7} + 20 on top; a framed button {10, 11, 10, 9}; an edit box
// {6, 3, 6, 3}; a check box without the frame style 0x20000 none.
constexpr int DIALOG_BORDER[4] = {14, 30, 14, 16}, BUTTON_BORDER[4] = {10, 9, 10, 11},
              EDIT_BORDER[4] = {6, 3, 6, 3};

// A rectangle given bottom-up from a bottom-left corner, in pixels.
PixelRect FromBottomLeft(float x, float y, float w, float h) {
    return {(int)std::lround(x), (int)H - (int)std::lround(y + h), (int)std::lround(x + w),
            (int)H - (int)std::lround(y)};
}
PixelRect Inset(const PixelRect& r, const int border[4]) {
    return r.Grown(-border[0], -border[1], -border[2], -border[3]);
}
PixelRect DialogWindow() {
    return FromBottomLeft(DIALOG_AT[0], DIALOG_AT[1], DIALOG_SIZE[0], DIALOG_SIZE[1]);
}
// A child placed at (x, y) bottom-up in the dialog's client rectangle.
PixelRect ChildWindow(float x, float y, float w, float h) {
    const PixelRect c = Inset(DialogWindow(), DIALOG_BORDER);
    return FromBottomLeft((float)c.x0 + x, (float)(H - c.y1) + y, w, h);
}
constexpr float EDIT_AT[2][2] = {{24, 290}, {24, 240}}, EDIT_SIZE[2] = {360, 28};
constexpr float BOX_AT[2] = {24, 180}, BOX_SIZE[2] = {200, 28};
constexpr float BUTTON_AT[2][2] = {{24, 24}, {184, 24}}, BUTTON_SIZE[2] = {140, 32};
PixelRect EditWindow(int i) {
    return ChildWindow(EDIT_AT[i][0], EDIT_AT[i][1], EDIT_SIZE[0], EDIT_SIZE[1]);
}
PixelRect BoxWindow() {
    return ChildWindow(BOX_AT[0], BOX_AT[1], BOX_SIZE[0], BOX_SIZE[1]);
}
PixelRect ButtonWindow(int i) {
    return ChildWindow(BUTTON_AT[i][0], BUTTON_AT[i][1], BUTTON_SIZE[0], BUTTON_SIZE[1]);
}

// The world's font and the looks' art, composed once for the program (the
// composer's freetype and numpy take their time); empty when they cannot
// be had.
struct World {
    std::string python, dir;
    bool composed = false;
    uint32_t term = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> art;
    std::vector<uint8_t> font;
};

class UiCtlGl : public FrameTest {
protected:
    static inline World* s_world = nullptr;
    // One device (and so one window and one set of compiled shaders) for
    // the program: making it is most of a case's time.
    static inline GlCoreDevice* s_core = nullptr;
    bool framed = false;
    std::string temp;
    HArchive archive = nullptr;
    PropContext* property = nullptr;
    PropContext* deviceContext = nullptr;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    FrameId dialog = 0, box = 0;
    FrameId buttons[2] = {};
    std::u16string coded;
    const std::u16string title = u"Sign in", labels[2] = {u"Enter", u"Leave"}, boxLabel = u"Keep me";
    // The pictures taken, checked together at the end of the case: one
    // composer run.
    std::vector<std::pair<std::string, std::string>> pictures;
    std::string shown;

    static std::string Compose(const std::string& python, const std::string& args) {
        return python + " " + TQ_UIGL_COMPOSE + " " + TQ_FRAMEGL_DIR + " " + TQ_UIGL_TOOLS + " " + args;
    }
    static void SetUpTestSuite() {
        s_world = new World;
        if (!EnsureDisplay())
            return;
        s_world->python = TestPythonWith(TQ_PYTHON, "freetype, numpy");
        if (s_world->python.empty())
            return;
        const std::string& python = s_world->python;
        s_world->dir = std::string(TQ_UIGL_TEMP) + "/uictlgl-" + std::to_string(getpid());
        std::filesystem::create_directories(s_world->dir);
        // The world is composed while the device is made.
        FILE* composer = popen(
            Compose(python, "world " + s_world->dir + " " + FACE + " " + std::to_string(FONT_HEIGHT) + " 33").c_str(),
            "r");
        s_core = new GlCoreDevice(W, H, 0, 0);
        if (!composer || pclose(composer))
            return;
        for (const auto& entry : std::filesystem::directory_iterator(s_world->dir)) {
            if (entry.path().extension() != ".atex")
                continue;
            // As the download stores it: the whole chain.
            std::vector<uint8_t> art = ReadFile(entry.path().string());
            TArray<uint8_t> stored;
            if (!GrImageExpandAtex((uint32_t)art.size(), art.data(), &stored, nullptr))
                return;
            s_world->art.push_back({(uint32_t)std::stoul(entry.path().stem().string()),
                                    std::vector<uint8_t>(stored.Ptr(), stored.Ptr() + stored.Count())});
        }
        std::ifstream(s_world->dir + "/font.txt") >> s_world->term;
        s_world->font = ReadFile(s_world->dir + "/font.bin");
        s_world->composed = !s_world->font.empty() && s_world->term && !s_world->art.empty();
    }
    static void TearDownTestSuite() {
        delete s_core;
        s_core = nullptr;
        if (!s_world->dir.empty() && !::testing::UnitTest::GetInstance()->Failed())
            std::filesystem::remove_all(s_world->dir);
        delete s_world;
        s_world = nullptr;
    }

    void SetUp() override {
        if (!EnsureDisplay())
            GTEST_SKIP() << "no display";
        if (s_world->python.empty())
            GTEST_SKIP() << "no python3-freetype and numpy";
        ASSERT_TRUE(s_world->composed) << "the composer wrote no world into " << s_world->dir;
        ASSERT_TRUE(s_core && s_core->device);
        FrameTest::SetUp();
        framed = true;
        FrameApplyScreenSize(W, H);
        temp = s_world->dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(temp);
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        // The default archive is the process's, set outside any context;
        // the texts' state is a context's, so each case has its own.
        deviceContext = PropContextGet();
        PropContextSet(nullptr);
        ArchiveSetDefault(archive);
        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        TextSetDownloadFunc(StoreStrings, 16);
        char16_t name[3];
        FileIdToName(6001, name);
        const char16_t* names[1] = {name};
        TextSetLanguageFiles(0, 1, names);
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        s_notices.clear();
    }
    void TearDown() override {
        if (framed) {
            FrameSetFocus(0);
            FrameTest::TearDown();
            PlatWndMsg m;
            while (PlatInputNextMessage(&m, true)) {
            }
        }
        UiCtlDlgSetFlagSource(nullptr);
        PropContextSet(nullptr);
        if (archive)
            HandleClose(archive);
        if (property)
            PropContextDestroy(property);
        PropContextSet(deviceContext);
        FileSetArchiveApi(nullptr);
        if (!temp.empty() && !HasFailure())
            std::filesystem::remove_all(temp);
    }

    // The world's font and the looks' art into the archive.
    bool StoreWorld() {
        for (const auto& [id, bytes] : s_world->art)
            if (!StoreFile(id, bytes.data(), (uint32_t)bytes.size()))
                return false;
        const std::string fontPath = temp + "/font.bin";
        std::ofstream(fontPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(s_world->font.data()), (std::streamsize)s_world->font.size());
        const std::u16string fontName(fontPath.begin(), fontPath.end());
        const char16_t* files[1] = {fontName.c_str()};
        const FrameFontRange ranges[1] = {{33, 127}};
        const Coord2u extents = {FONT_HEIGHT * 3 / 2, FONT_HEIGHT};
        FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, ranges);
        // The frames' default style and the title's.
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, nullptr);
        FrameRegisterTextStyle(1, 0, 0, 0xFFFFFFFF, nullptr);
        return true;
    }

    bool Build() {
        if (!StoreWorld())
            return false;
        dialog = FrameCreate(0, 0, 5, DialogProc, nullptr, nullptr);
        FramePushClass(dialog, UiCtlDlgProc, DIALOG_FLAGS);
        coded = TextMakeCodedV(1, TEXT_PARAM_STR1, title.c_str(), 0);
        FrameSetTitle(dialog, coded.c_str());
        const Coord2f at = {DIALOG_AT[0], DIALOG_AT[1]}, size = {DIALOG_SIZE[0], DIALOG_SIZE[1]};
        FrameSetPosition(dialog, &at, &size);
        FrameSetMouseFlags(1, 0, ~0u);
        const Coord2f editSize = {EDIT_SIZE[0], EDIT_SIZE[1]};
        for (int i = 0; i < 2; ++i) {
            s_edits[i] = FrameCreate(dialog, CTL_STYLE_TAB_STOP | (i ? CTL_EDIT_STYLE_PASSWORD : 0), 1 + i,
                                     UiCtlEditProc, nullptr, nullptr);
            const Coord2f p = {EDIT_AT[i][0], EDIT_AT[i][1]};
            FrameSetPosition(s_edits[i], &p, &editSize);
        }
        CtlBtnCreateParam param = {nullptr};
        box = FrameCreate(dialog, CTL_BTN_STYLE_CHECKBOX, 3, UiCtlBtnProc, &param, nullptr);
        FramePushClass(box, UiCtlBtnProc, UI_BTN_FLAG_CHECKBOX);
        CtlBtnSetText(box, boxLabel.c_str());
        const Coord2f bp = {BOX_AT[0], BOX_AT[1]}, bs = {BOX_SIZE[0], BOX_SIZE[1]};
        FrameSetPosition(box, &bp, &bs);
        const Coord2f buttonSize = {BUTTON_SIZE[0], BUTTON_SIZE[1]};
        for (int i = 0; i < 2; ++i) {
            buttons[i] = FrameCreate(dialog, 0x20000, 4 + i, UiCtlBtnProc, &param, nullptr);
            CtlBtnSetText(buttons[i], labels[i].c_str());
            const Coord2f p = {BUTTON_AT[i][0], BUTTON_AT[i][1]};
            FrameSetPosition(buttons[i], &p, &buttonSize);
        }
        // Until the title is decoded.
        for (int n = 0; n < 20; ++n) {
            TextUpdate(100);
            FrameLayoutRun();
            FrameContentUpdate(0);
        }
        Draw();
        return true;
    }
    std::vector<uint32_t> Draw() {
        FrameLayoutRun();
        FrameContentUpdate(0);
        GrDeviceClear(s_core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        FrameRender(0);
        std::vector<uint32_t> drawn(W * H);
        const Coord2u size = {W, H};
        GrDeviceCapture(s_core->device, 0, &size, drawn.data());
        return drawn;
    }

    // What the dialog shows: the art and texts the looks name, placed by
    // the positions given and the looks' borders; only the controls'
    // states (text, cursor, focus, checked, hover) come from the frames.
    std::string Spec() {
        std::string spec = "font " + temp + "/font.bin " + std::to_string(FONT_HEIGHT) + " 33 " +
                           std::to_string(s_world->term) + "\nbg " + Hex(CLEAR) + "\n";
        // The dialog: the body and the title bar over its window grown by
        // 3 at the sides, 5 below and 12 above, the bar its top 32; not
        // resizable nor tinted.
        const PixelRect d = DialogWindow(), r = d.Grown(3, 12, 3, 5);
        spec += "thirds " + PixelRect{r.x0, r.y0 + 32, r.x1, r.y1}.Text() + " 134712 128 128\n";
        spec += "thirds " + PixelRect{r.x0, r.y0, r.x1, r.y0 + 32}.Text() + " 134731 128 32\n";
        // The close box 8 in from the right and 2 below the top: the first
        // of the three images, the second under the mouse, the third while
        // pressed there too.
        int32_t click = 0, track = 0;
        FrameGetNonclientElements(dialog, &click, &track);
        const int image = track == 2 ? (click == 2 ? 2 : 1) : 0;
        spec += "image " + PixelRect{d.x1 - 8 - 16, d.y0 + 2, d.x1 - 8, d.y0 + 2 + 16}.Text() + " 134733 64 16 " +
                std::to_string(16 * image) + " 0 16 16\n";
        // The title in the top 20, 16 in from the left and 28 from the
        // right (the close box), centred down, soft-shadowed.
        spec += "label " + PixelRect{d.x0 + 16, d.y0, d.x1 - 28, d.y0 + 20}.Text() + " 4 ffdcdcdc 40 " +
                Codes(title) + "\n";
        // Framed buttons, enabled and up; the label centred in the client
        // rectangle, white and soft-shadowed.
        for (int i = 0; i < 2; ++i) {
            spec += "thirds " + ButtonWindow(i).Text() + " 134705 32 32\n";
            spec += "label " + Inset(ButtonWindow(i), BUTTON_BORDER).Text() + " 5 ffffffff 40 " + Codes(labels[i]) +
                    "\n";
        }
        // The check box has no frame of the game's, so the engine's face
        // shows one unit in: blue while checked or pushed, lighter under
        // the mouse, else dark grey. Over it the mark's image of 21 x 21
        // (the first: not checked, the third: checked) as the box of
        // 18 x 18 centred down on the left, the label after it and a gap
        // of 4.
        const PixelRect b = BoxWindow();
        const bool down = CtlMsgGet72(box) || CtlMsgGet73(box);
        spec += "solid " + b.Grown(-1, -1, -1, -1).Text() +
                (down ? " ff34486e\n" : FrameIsMouseOver(box) ? " ff5a5a5a\n" : " ff404040\n");
        const int markTop = b.y0 + (b.y1 - b.y0 - 18) / 2;
        spec += "image " + PixelRect{b.x0, markTop, b.x0 + 18, markTop + 18}.Text() + " 134699 128 32 " +
                std::to_string(21 * ((CtlMsgGet72(box) ? 2 : 0) + (CtlMsgGet73(box) ? 1 : 0))) + " 0 21 21\n";
        spec += "label " + PixelRect{b.x0 + 22, b.y0, b.x1, b.y1}.Text() + " 4 ffffffff 40 " + Codes(boxLabel) +
                "\n";
        for (int i = 0; i < 2; ++i) {
            const FrameId edit = s_edits[i];
            const PixelRect e = Inset(EditWindow(i), EDIT_BORDER);
            // The field's art, lit while it has the focus.
            spec += "thirds " + EditWindow(i).Text() + (FrameIsFocused(edit) ? " 134717" : " 134716") + " 32 16\n";
            char16_t text[64];
            CtlEditGetText(edit, text, 64);
            std::u16string shown = text;
            if (i == 1)
                shown.assign(shown.size(), u'*');
            if (!shown.empty())
                spec += "label " + e.Text() + " 4 fff0f0f0 0 " + Codes(shown) + "\n";
            // The focused field's caret, two pixels wide, where the cursor
            // stands, or its selection over the text.
            const CtlEditSelection sel = CtlEditGetSelection(edit);
            const uint32_t first = std::min(sel.cursor, sel.selectionTerm),
                           last = std::max(sel.cursor, sel.selectionTerm);
            if (FrameIsFocused(edit) && first == last)
                spec += "caret " + e.Text() + " " + std::to_string(sel.cursor) + " fff0f0f0 " + Codes(shown) + "\n";
            else if (FrameIsFocused(edit))
                spec += "selection " + e.Text() + " " + std::to_string(first) + " " + std::to_string(last) +
                        " 60a096dc " + Codes(shown) + "\n";
        }
        return spec;
    }
    // Keeps a picture and what it should show, for Check.
    void Picture(const std::string& name) {
        const std::vector<uint32_t> drawn = Draw();
        const std::string spec = Spec(), path = temp + "/" + name;
        std::ofstream out(path + ".ppm", std::ios::binary);
        out << "P6 " << W << " " << H << " 255\n";
        for (uint32_t p : drawn) {
            const char c[3] = {(char)(p >> 16), (char)(p >> 8), (char)p};
            out.write(c, 3);
        }
        std::ofstream(path + ".txt") << spec;
        pictures.push_back({path + ".ppm", path + ".txt"});
        shown += "-- " + name + "\n" + spec;
    }
    // The pictures kept against their compositions, in one composer run.
    bool Check(std::string* report) {
        std::string args = "check";
        for (const auto& [capture, spec] : pictures)
            args += " " + capture + " " + spec;
        pictures.clear();
        return TestCommandOutput(Compose(s_world->python, args), report);
    }
};

TEST_F(UiCtlGl, TheDialogIsItsComposition) {
    ASSERT_TRUE(Build());
    // Where the frame system put the contents: what the looks' borders
    // leave.
    EXPECT_EQ(ClientPixels(dialog), Inset(DialogWindow(), DIALOG_BORDER)) << ClientPixels(dialog).Text();
    EXPECT_EQ(ClientPixels(s_edits[1]), Inset(EditWindow(1), EDIT_BORDER)) << ClientPixels(s_edits[1]).Text();
    EXPECT_EQ(ClientPixels(buttons[0]), Inset(ButtonWindow(0), BUTTON_BORDER)) << ClientPixels(buttons[0]).Text();
    EXPECT_EQ(ClientPixels(box), BoxWindow()) << ClientPixels(box).Text();
    Picture("built");
    std::string report;
    EXPECT_TRUE(Check(&report)) << shown << report;
}

// The game's window is the device's: what xdotool sends comes through the
// device window, the input queue, the event layer and the frame system.
TEST_F(UiCtlGl, TypingTabEnterAndClicksThroughTheDeviceWindow) {
    if (std::system("command -v xdotool >/dev/null 2>&1"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(Build());
    auto* window = static_cast<PlatWindow*>(GrDeviceGetWindow(s_core->device));
    ASSERT_TRUE(window);
    GrDeviceEndFrame(s_core->device);
    EvtOsReset();
    EvtQueue queue;
    queue.flags = EVT_QUEUE_SOURCE;
    bool activated = false;
    // A frame of the game: what came, dispatched and drawn, until `done`
    // holds or the time is up.
    auto run = [&](int ms, const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !(done && done())) {
            EvtOsPump(&queue);
            EvtQueueReader reader;
            EvtQueueTake(&queue, &reader);
            uint32_t id, bytes;
            bool source;
            const void* payload;
            while (EvtQueueRead(&queue, &reader, &id, &bytes, &source, &payload)) {
                activated |= id == EVENT_ACTIVATE;
                switch (id) {
                    case EVENT_MOUSE_DOWN: Dispatch(FrameMouseOnDown, id, payload, bytes); break;
                    case EVENT_MOUSE_UP: Dispatch(FrameMouseOnUp, id, payload, bytes); break;
                    case EVENT_MOUSE_MOVE: Dispatch(FrameMouseOnMove, id, payload, bytes); break;
                    case EVENT_MOUSE_LEAVE: Dispatch(FrameMouseOnLeave, id, payload, bytes); break;
                    case EVENT_CHAR: Dispatch(FrameKeyOnChar, id, payload, bytes); break;
                    case EVENT_KEY_DOWN: Dispatch(FrameKeyOnKeyDown, id, payload, bytes); break;
                    case EVENT_KEY_UP: Dispatch(FrameKeyOnKeyUp, id, payload, bytes); break;
                    default: EvtUpdateInputState(id, payload, bytes); break;
                }
            }
            EvtQueueEndRead(&queue, &reader);
            OsInputQueueTrim(window);
            FrameUpdateMsg tick = {0.05f, 0.05f};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&tick, 0);
            FrameLayoutRun();
            FrameContentUpdate(0);
            GrDeviceClear(s_core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
            FrameRender(0);
            GrDeviceEndFrame(s_core->device);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const std::string native = std::to_string(PlatWindowNativeId(window));
    auto xdo = [&](const std::string& args) {
        return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    };
    auto text = [](FrameId edit) {
        char16_t buffer[64];
        CtlEditGetText(edit, buffer, 64);
        return std::u16string(buffer);
    };
    // Mapped and given the keyboard; the pointer out of the dialog.
    ASSERT_TRUE(xdo("windowmap --sync " + native + " mousemove 1023 767 windowfocus --sync " + native));
    // The window has the keyboard: it came now, or it was had before
    // (the device serves the program's cases).
    auto keyboard = [&] {
        int x, y;
        return activated || PlatInputGetApi()->focusCentre(&x, &y);
    };
    run(10000, keyboard);
    ASSERT_TRUE(keyboard());
    // Nothing under the pointer: no control lit or pressed in a picture.
    auto away = [&] {
        return !FrameIsMouseOver(box) && !FrameIsMouseOver(buttons[0]) && !FrameIsMouseOver(buttons[1]);
    };

    // A click puts the focus in the name field; what is typed goes there.
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + ClientPixels(s_edits[0]).Middle() + " click 1"));
    run(10000, [&] { return FrameGetFocus() == s_edits[0]; });
    ASSERT_EQ(FrameGetFocus(), s_edits[0]);
    ASSERT_TRUE(xdo("mousemove 1023 767"));
    ASSERT_TRUE(xdo("type --delay 20 'ann@home'"));
    run(10000, [&] { return text(s_edits[0]) == u"ann@home"; });
    EXPECT_EQ(text(s_edits[0]), u"ann@home");
    // Tab: the password field; its letters show as asterisks.
    ASSERT_TRUE(xdo("key Tab"));
    run(10000, [&] { return FrameGetFocus() == s_edits[1]; });
    ASSERT_EQ(FrameGetFocus(), s_edits[1]);
    ASSERT_TRUE(xdo("type --delay 20 'Rune7'"));
    run(10000, [&] { return text(s_edits[1]) == u"Rune7"; });
    EXPECT_EQ(text(s_edits[1]), u"Rune7");
    // Tab again goes round to the name field, and on to the password.
    ASSERT_TRUE(xdo("key Tab"));
    run(10000, [&] { return FrameGetFocus() == s_edits[0]; });
    EXPECT_EQ(FrameGetFocus(), s_edits[0]);
    ASSERT_TRUE(xdo("key Tab"));
    run(10000, [&] { return FrameGetFocus() == s_edits[1]; });
    EXPECT_EQ(FrameGetFocus(), s_edits[1]);
    EXPECT_EQ(text(s_edits[0]), u"ann@home") << "Tab types nothing";

    // The check box checks; the first button clicks.
    const PixelRect b = ClientPixels(box);
    s_notices.clear();
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + std::to_string(b.x0 + 9) + " " +
                    std::to_string((b.y0 + b.y1) / 2) + " click 1"));
    run(10000, [] { return s_notices.size() >= 2; });
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + ClientPixels(buttons[0]).Middle() + " click 1"));
    run(10000, [] { return s_notices.size() >= 3; });
    ASSERT_EQ(s_notices.size(), 3u) << Notices();
    EXPECT_EQ(s_notices[0].from, box);
    EXPECT_EQ(s_notices[0].id, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_EQ(s_notices[1].id, CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(s_notices[2].from, buttons[0]);
    EXPECT_EQ(s_notices[2].id, CTL_BTN_NOTIFY_CLICKED);

    // Enter in the password field notifies the dialog.
    ASSERT_TRUE(xdo("mousemove 1023 767"));
    run(10000, away);
    ASSERT_TRUE(away());
    // The box and the buttons are no tab stops: clicking them left the
    // focus in the field.
    ASSERT_EQ(FrameGetFocus(), s_edits[1]);
    s_notices.clear();
    ASSERT_TRUE(xdo("key Return"));
    run(10000, [] { return !s_notices.empty(); });
    ASSERT_EQ(s_notices.size(), 1u) << Notices();
    EXPECT_EQ(s_notices[0].from, s_edits[1]);
    EXPECT_EQ(s_notices[0].id, CTL_EDIT_NOTIFY_ENTER);

    // The picture of it all: both texts, the password masked and selected
    // whole since the focus came by Tab, the box checked.
    EXPECT_EQ(CtlEditGetSelection(s_edits[1]).cursor, 5u);
    EXPECT_EQ(CtlEditGetSelection(s_edits[1]).selectionTerm, 0u);
    Picture("typed");
    // End: the cursor after the last asterisk.
    ASSERT_TRUE(xdo("key End"));
    run(10000, [] { return CtlEditGetSelection(s_edits[1]).cursor == 5 &&
                          CtlEditGetSelection(s_edits[1]).selectionTerm == 5; });
    EXPECT_EQ(CtlEditGetSelection(s_edits[1]).selectionTerm, 5u);
    Picture("end");

    // The close box lights under the mouse; a click on it closes the
    // dialog.
    const PixelRect d = DialogWindow();
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + std::to_string(d.x1 - 16) + " " +
                    std::to_string(d.y0 + 10)));
    auto tracked = [&] {
        int32_t click = 0, track = 0;
        FrameGetNonclientElements(dialog, &click, &track);
        return track;
    };
    run(10000, [&] { return tracked() == UI_DLG_HIT_CLOSE; });
    ASSERT_EQ(tracked(), UI_DLG_HIT_CLOSE);
    Picture("close-lit");
    std::string report;
    EXPECT_TRUE(Check(&report)) << shown << report;
    ASSERT_TRUE(xdo("click 1"));
    run(10000, [&] { return !FrameIsValid(dialog); });
    EXPECT_FALSE(FrameIsValid(dialog));
    EvtQueueDestroy(&queue);
    EvtOsReset();
}

}  // namespace
