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

// The dialog's own class: Tab in a field moves the focus to the other one,
// as the game's sign-in dialog does; every notice is kept.
int32_t DialogProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        if (n->notifyId >= FRAME_NOTIFY_EX) {
            s_notices.push_back({n->frameId, n->notifyId});
            if (n->notifyId == CTL_EDIT_NOTIFY_TAB)
                FrameSetFocus(n->frameId == s_edits[0] ? s_edits[1] : s_edits[0]);
        }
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
};

// A frame's client rectangle on the screen.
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

// Its window rectangle: the client grown by the frame's insets.
PixelRect WindowPixels(FrameId frame) {
    FrameInsets in;
    FrameGetClientRect(&in, frame);
    return ClientPixels(frame).Grown((int)in.left, (int)in.top, (int)in.right, (int)in.bottom);
}

class UiCtlGl : public FrameTest {
protected:
    std::unique_ptr<GlCoreDevice> core;
    std::string temp, python;
    HArchive archive = nullptr;
    PropContext* property = nullptr;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    FrameId dialog = 0, box = 0;
    FrameId buttons[2] = {};
    std::u16string coded;
    const std::u16string title = u"Sign in", labels[2] = {u"Enter", u"Leave"}, boxLabel = u"Keep me";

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
        temp = std::string(TQ_UIGL_TEMP) + "/uictlgl-" + std::to_string(getpid());
        std::filesystem::create_directories(temp);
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
        UiCtlDlgSetFlagSource([](uint32_t) { return 0u; });
        s_notices.clear();
    }
    void TearDown() override {
        if (core) {
            FrameSetFocus(0);
            FrameTest::TearDown();
            core.reset();
            PlatWndMsg m;
            while (PlatInputNextMessage(&m, true)) {
            }
        }
        UiCtlDlgSetFlagSource(nullptr);
        PropContext* current = PropContextGet();
        PropContextSet(nullptr);
        if (archive)
            HandleClose(archive);
        if (property)
            PropContextDestroy(property);
        else
            PropContextSet(current);
        FileSetArchiveApi(nullptr);
        if (!temp.empty() && !HasFailure())
            std::filesystem::remove_all(temp);
    }
    std::string Compose(const std::string& args) {
        return python + " " + TQ_UIGL_COMPOSE + " " + TQ_FRAMEGL_DIR + " " + TQ_UIGL_TOOLS + " " + args;
    }

    // The world's font and the looks' art into the archive; false when
    // the composer cannot write them.
    bool StoreWorld() {
        if (std::system(Compose("font " + temp + " " + FACE + " " + std::to_string(FONT_HEIGHT) + " 33").c_str()) ||
            std::system(Compose("art " + temp).c_str()))
            return false;
        for (const auto& entry : std::filesystem::directory_iterator(temp)) {
            if (entry.path().extension() != ".atex")
                continue;
            // As the download stores it: the whole chain.
            std::vector<uint8_t> art = ReadFile(entry.path().string());
            TArray<uint8_t> stored;
            if (!GrImageExpandAtex((uint32_t)art.size(), art.data(), &stored, nullptr) ||
                !StoreFile((uint32_t)std::stoul(entry.path().stem().string()), stored.Ptr(), stored.Count()))
                return false;
        }
        const std::string fontPath = temp + "/font.bin";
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
        const Coord2f at = {212, 184}, size = {600, 400};
        FrameSetPosition(dialog, &at, &size);
        FrameSetMouseFlags(1, 0, ~0u);
        for (int i = 0; i < 2; ++i) {
            s_edits[i] = FrameCreate(dialog, i ? CTL_EDIT_STYLE_PASSWORD : 0, 1 + i, UiCtlEditProc, nullptr, nullptr);
            const Coord2f p = {24, 290.0f - 50.0f * (float)i}, s = {360, 28};
            FrameSetPosition(s_edits[i], &p, &s);
        }
        CtlBtnCreateParam param = {nullptr};
        box = FrameCreate(dialog, CTL_BTN_STYLE_CHECKBOX, 3, UiCtlBtnProc, &param, nullptr);
        FramePushClass(box, UiCtlBtnProc, UI_BTN_FLAG_CHECKBOX);
        CtlBtnSetText(box, boxLabel.c_str());
        const Coord2f bp = {24, 180}, bs = {200, 28};
        FrameSetPosition(box, &bp, &bs);
        for (int i = 0; i < 2; ++i) {
            buttons[i] = FrameCreate(dialog, 0x20000, 4 + i, UiCtlBtnProc, &param, nullptr);
            CtlBtnSetText(buttons[i], labels[i].c_str());
            const Coord2f p = {24.0f + 160.0f * (float)i, 24}, s = {140, 32};
            FrameSetPosition(buttons[i], &p, &s);
        }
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
        GrDeviceClear(core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        FrameRender(0);
        std::vector<uint32_t> drawn(W * H);
        const Coord2u size = {W, H};
        GrDeviceCapture(core->device, 0, &size, drawn.data());
        return drawn;
    }

    // What the dialog shows, as the composer reads it: the art and texts
    // from the looks' rules, placed by the frames' rectangles.
    std::string Spec() {
        std::string spec = "font " + std::string(FACE) + " " + std::to_string(FONT_HEIGHT) + " 33\nbg " +
                           Hex(CLEAR) + "\n";
        // The dialog: the body and the title bar over its window grown by
        // 3 at the sides, 5 below and 12 above, the bar its top 32.
        const PixelRect d = WindowPixels(dialog), r = d.Grown(3, 12, 3, 5);
        spec += "thirds " + PixelRect{r.x0, r.y0 + 32, r.x1, r.y1}.Text() + " " + std::to_string(UI_ART_DLG_BODY) +
                " 128 128\n";
        spec += "thirds " + PixelRect{r.x0, r.y0, r.x1, r.y0 + 32}.Text() + " " + std::to_string(UI_ART_DLG_TITLE) +
                " 128 32\n";
        // The close box 8 in from the right and 2 below the top: the first
        // of the three images, the second under the mouse, the third while
        // pressed there too.
        int32_t click = 0, track = 0;
        FrameGetNonclientElements(dialog, &click, &track);
        const int image = track == UI_DLG_HIT_CLOSE ? (click == UI_DLG_HIT_CLOSE ? 2 : 1) : 0;
        spec += "image " + PixelRect{d.x1 - 8 - 16, d.y0 + 2, d.x1 - 8, d.y0 + 2 + 16}.Text() + " " +
                std::to_string(UI_ART_DLG_CLOSE) + " 64 16 " + std::to_string(16 * image) + " 0 16 16\n";
        spec += "label " + PixelRect{d.x0 + 16, d.y0, d.x1 - 28, d.y0 + 20}.Text() + " 4 ffdcdcdc 40 " +
                Codes(title) + "\n";
        for (int i = 0; i < 2; ++i) {
            const PixelRect b = WindowPixels(buttons[i]);
            spec += "thirds " + b.Text() + " 134705 32 32\n";
            spec += "label " + ClientPixels(buttons[i]).Text() + " 5 ffffffff 40 " + Codes(labels[i]) + "\n";
        }
        // The check box: the engine's face one unit in, the mark's image of
        // 21 x 21 (the first: not checked) as 18 x 18 centred down on the
        // left, the label after it and a gap of 4.
        const PixelRect b = ClientPixels(box);
        const bool checked = CtlMsgGet72(box) != 0;
        spec += "solid " + b.Grown(-1, -1, -1, -1).Text() + (checked ? " ff8080ff\n" : " ff404040\n");
        const int markTop = (b.y0 + b.y1) / 2 - 9;
        spec += "image " + PixelRect{b.x0, markTop, b.x0 + 18, markTop + 18}.Text() + " 134699 128 32 " +
                (checked ? "42" : "0") + " 0 21 21\n";
        spec += "label " + PixelRect{b.x0 + 22, b.y0, b.x1, b.y1}.Text() + " 4 ffffffff 40 " + Codes(boxLabel) +
                "\n";
        for (FrameId edit : s_edits) {
            const PixelRect e = ClientPixels(edit);
            // The field's art, lit while it has the focus.
            spec += "thirds " + WindowPixels(edit).Text() + (FrameIsFocused(edit) ? " 134717" : " 134716") +
                    " 32 16\n";
            char16_t text[64];
            CtlEditGetText(edit, text, 64);
            std::u16string shown = text;
            if (edit == s_edits[1])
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
    bool Same(const std::vector<uint32_t>& drawn, const std::string& spec, std::string* report) {
        {
            std::ofstream out(temp + "/drawn.ppm", std::ios::binary);
            out << "P6 " << W << " " << H << " 255\n";
            for (uint32_t p : drawn) {
                const char c[3] = {(char)(p >> 16), (char)(p >> 8), (char)p};
                out.write(c, 3);
            }
        }
        std::ofstream(temp + "/spec.txt") << spec;
        return TestCommandOutput(
            Compose("check " + temp + "/drawn.ppm " + temp + "/spec.txt " + temp + "/composed.ppm"), report);
    }
};

TEST_F(UiCtlGl, TheDialogIsItsComposition) {
    ASSERT_TRUE(Build());
    std::vector<uint32_t> drawn = Draw();
    std::string spec = Spec(), report;
    EXPECT_TRUE(Same(drawn, spec, &report)) << spec << report;
}

// The game's window is the device's: what xdotool sends comes through the
// device window, the input queue, the event layer and the frame system.
TEST_F(UiCtlGl, TypingTabEnterAndClicksThroughTheDeviceWindow) {
    if (std::system("command -v xdotool >/dev/null 2>&1"))
        GTEST_SKIP() << "no xdotool";
    ASSERT_TRUE(Build());
    auto* window = static_cast<PlatWindow*>(GrDeviceGetWindow(core->device));
    ASSERT_TRUE(window);
    GrDeviceEndFrame(core->device);
    EvtOsReset();
    EvtQueue queue;
    queue.flags = EVT_QUEUE_SOURCE;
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
    auto text = [](FrameId edit) {
        char16_t buffer[64];
        CtlEditGetText(edit, buffer, 64);
        return std::u16string(buffer);
    };
    ASSERT_TRUE(xdo("windowmap --sync " + native + " mousemove 1023 767"));
    run(300, nullptr);
    ASSERT_TRUE(xdo("windowfocus --sync " + native));
    run(100, nullptr);

    // A click puts the focus in the name field; what is typed goes there.
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + ClientPixels(s_edits[0]).Middle() + " click 1"));
    run(3000, [&] { return FrameGetFocus() == s_edits[0]; });
    ASSERT_EQ(FrameGetFocus(), s_edits[0]);
    ASSERT_TRUE(xdo("mousemove 1023 767"));
    ASSERT_TRUE(xdo("type --delay 20 'ann@home'"));
    run(3000, [&] { return text(s_edits[0]) == u"ann@home"; });
    EXPECT_EQ(text(s_edits[0]), u"ann@home");
    // Tab: the password field; its letters show as asterisks.
    ASSERT_TRUE(xdo("key Tab"));
    run(3000, [&] { return FrameGetFocus() == s_edits[1]; });
    ASSERT_EQ(FrameGetFocus(), s_edits[1]);
    ASSERT_TRUE(xdo("type --delay 20 'Rune7'"));
    run(3000, [&] { return text(s_edits[1]) == u"Rune7"; });
    EXPECT_EQ(text(s_edits[1]), u"Rune7");
    // Tab again goes round to the name field, and on to the password.
    ASSERT_TRUE(xdo("key Tab"));
    run(3000, [&] { return FrameGetFocus() == s_edits[0]; });
    EXPECT_EQ(FrameGetFocus(), s_edits[0]);
    ASSERT_TRUE(xdo("key Tab"));
    run(3000, [&] { return FrameGetFocus() == s_edits[1]; });
    EXPECT_EQ(FrameGetFocus(), s_edits[1]);
    EXPECT_EQ(text(s_edits[0]), u"ann@home") << "Tab types nothing";

    // The check box checks; the first button clicks.
    const PixelRect b = ClientPixels(box);
    s_notices.clear();
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + std::to_string(b.x0 + 9) + " " +
                    std::to_string((b.y0 + b.y1) / 2) + " click 1"));
    run(3000, [] { return s_notices.size() >= 2; });
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + ClientPixels(buttons[0]).Middle() + " click 1"));
    run(3000, [] { return s_notices.size() >= 3; });
    ASSERT_EQ(s_notices.size(), 3u) << Notices();
    EXPECT_EQ(s_notices[0].from, box);
    EXPECT_EQ(s_notices[0].id, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_EQ(s_notices[1].id, CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(s_notices[2].from, buttons[0]);
    EXPECT_EQ(s_notices[2].id, CTL_BTN_NOTIFY_CLICKED);

    // Enter in the password field notifies the dialog.
    ASSERT_TRUE(xdo("mousemove 1023 767"));
    FrameSetFocus(s_edits[1]);
    s_notices.clear();
    ASSERT_TRUE(xdo("key Return"));
    run(3000, [] { return !s_notices.empty(); });
    ASSERT_EQ(s_notices.size(), 1u) << Notices();
    EXPECT_EQ(s_notices[0].from, s_edits[1]);
    EXPECT_EQ(s_notices[0].id, CTL_EDIT_NOTIFY_ENTER);

    // The picture of it all: both texts, the password masked and selected
    // whole since the focus came by Tab, the box checked.
    run(300, nullptr);
    EXPECT_EQ(CtlEditGetSelection(s_edits[1]).cursor, 5u);
    EXPECT_EQ(CtlEditGetSelection(s_edits[1]).selectionTerm, 0u);
    std::string spec = Spec(), report;
    EXPECT_TRUE(Same(Draw(), spec, &report)) << spec << report;
    // End: the cursor after the last asterisk.
    ASSERT_TRUE(xdo("key End"));
    run(3000, [] { return CtlEditGetSelection(s_edits[1]).cursor == 5 &&
                          CtlEditGetSelection(s_edits[1]).selectionTerm == 5; });
    run(300, nullptr);
    spec = Spec();
    report.clear();
    EXPECT_TRUE(Same(Draw(), spec, &report)) << spec << report;

    // The close box lights under the mouse; a click on it closes the
    // dialog.
    const PixelRect d = WindowPixels(dialog);
    ASSERT_TRUE(xdo("mousemove --window " + native + " " + std::to_string(d.x1 - 16) + " " +
                    std::to_string(d.y0 + 10)));
    auto tracked = [&] {
        int32_t click = 0, track = 0;
        FrameGetNonclientElements(dialog, &click, &track);
        return track;
    };
    run(3000, [&] { return tracked() == UI_DLG_HIT_CLOSE; });
    ASSERT_EQ(tracked(), UI_DLG_HIT_CLOSE);
    run(300, nullptr);
    spec = Spec();
    report.clear();
    EXPECT_TRUE(Same(Draw(), spec, &report)) << spec << report;
    ASSERT_TRUE(xdo("click 1"));
    run(3000, [&] { return !FrameIsValid(dialog); });
    EXPECT_FALSE(FrameIsValid(dialog));
    EvtQueueDestroy(&queue);
    EvtOsReset();
}

}  // namespace
