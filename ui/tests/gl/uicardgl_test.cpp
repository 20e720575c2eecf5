// The card carousel in the device window of a private Xvfb: the mouse
// resting at the right edge scrolls the row until the last card stands in
// the middle, and a click there through the X server selects it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/evtos.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testarchive.h"
#include "tests/support/testcommand.h"
#include "tests/support/testdisplay.h"
#include "base/rtl/exe/exearchiveio.h"
#include "ui/uicardplate.h"
#include "ui/uicardselectint.h"
#include "ui/uicharkind.h"

namespace {

constexpr uint32_t W = 1024, H = 768;
constexpr uint32_t CLEAR = 0xFF202020;

std::vector<UiCardSelectNotify> s_selections;

int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        if (rec->notifyId == CARDSELECT_NOTIFY_SELECT && rec->notifyParam)
            s_selections.push_back(*reinterpret_cast<const UiCardSelectNotify*>(rec->notifyParam));
    }
    return FrameDefProc(hdr, first, second);
}

// The world's art of the carousel: plate, border and the two card pictures.
constexpr uint32_t ART[4][3] = {{CARDSELECT_ART_PLATE, 128, 128},
                                {CARDSELECT_ART_BORDER, 128, 32},
                                {CHARKIND_ART_PVM, 256, 256},
                                {CHARKIND_ART_PVP, 256, 256}};

void Dispatch(EvtHandler handler, uint32_t id, const void* payload, uint32_t bytes) {
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
    EvtUpdateInputState(id, payload, bytes);
    handler(&info, payload);
}

class UiCardGl : public FrameTest {
protected:
    std::unique_ptr<GlCoreDevice> core;
    HArchive archive = nullptr;
    PropContext* property = nullptr;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HGrMaterial material = nullptr;

    void SetUp() override {
        if (!EnsureDisplay())
            GTEST_SKIP() << "no display";
        core = std::make_unique<GlCoreDevice>(W, H, 0, 0);
        ASSERT_TRUE(core->device);
        FrameTest::SetUp();
        FrameApplyScreenSize(W, H);
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        PropContext* current = PropContextGet();
        PropContextSet(nullptr);
        ArchiveSetDefault(archive);
        if (current) {
            PropContextSet(current);
        } else {
            property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
            PropContextSet(property);
        }
        static uint32_t texels[16];
        for (uint32_t& t : texels)
            t = 0xFFC08040;
        const void* bits = texels;
        Coord2u dims = {4, 4};
        HGrTexture texture = GrTextureCreate(&bits, GR_FMT_ARGB_8888, &dims, 1, 0);
        uint32_t op = GR_TEXOP_LOAD, flags = 0;
        int32_t set = 0, transform = 0;
        material = GrMaterialCreate(1, &texture, &op, &flags, &set, &transform, 0, GR_SORT_DEFAULT);
        HandleClose(texture);
        s_selections.clear();
    }
    PlatWindow* window = nullptr;
    EvtQueue queue{};

    void StartInput() {
        window = static_cast<PlatWindow*>(GrDeviceGetWindow(core->device));
        ASSERT_TRUE(window);
        GrDeviceEndFrame(core->device);
        EvtOsReset();
        queue.flags = EVT_QUEUE_SOURCE;
    }
    std::string Native() const { return std::to_string(PlatWindowNativeId(window)); }
    static bool Xdo(const std::string& args) {
        return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
    void Draw() {
        FrameLayoutRun();
        FrameContentUpdate(0);
        GrDeviceClear(core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        FrameRender(0);
    }
    // Input through the X server, then the carousel's tick and a frame,
    // until the time is up or done says so.
    void Run(int ms, const std::function<bool()>& done) {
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
                    default: EvtUpdateInputState(id, payload, bytes); break;
                }
            }
            EvtQueueEndRead(&queue, &reader);
            OsInputQueueTrim(window);
            // The carousel's clock is the render tick; 50 ms a frame.
            const float tick = 0.05f;
            FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&tick, 0);
            Draw();
            GrDeviceEndFrame(core->device);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void TearDown() override {
        if (core) {
            HandleCloseSafe(material);
            FrameSetFocus(0);
            FrameTest::TearDown();
            core.reset();
            PlatWndMsg m;
            while (PlatInputNextMessage(&m, true)) {
            }
        }
        PropContext* current = PropContextGet();
        PropContextSet(nullptr);
        if (archive)
            HandleClose(archive);
        if (property)
            PropContextDestroy(property);
        else
            PropContextSet(current);
        FileSetArchiveApi(nullptr);
    }
};

TEST_F(UiCardGl, TheEdgeScrollsTheLastCardInAndAClickSelectsIt) {
    if (std::system("command -v xdotool >/dev/null 2>&1"))
        GTEST_SKIP() << "no xdotool";
    FrameId owner = FrameCreate(0, 0, 5, OwnerProc, nullptr, nullptr);
    const Coord2f at = {0, 0}, size = {(float)W, (float)H};
    FrameSetPosition(owner, &at, &size);
    FrameSetMouseFlags(owner, 0, ~0u);
    FrameSetMouseFlags(1, 0, ~0u);
    UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
    FrameId carousel = FrameCreate(owner, 0, 2, UiCardSelectProc, &params, u"Cards");
    ASSERT_TRUE(carousel);
    FrameSetPosition(carousel, &at, &size);
    for (int i = 0; i < 4; ++i) {
        UiCardSelectAddMsg add = {1u, material, {0, 0, 1, 1}};
        FrameSendMsg(carousel, CARDSELECT_MSG_ADD, (uintptr_t)&add, 0);
    }
    UiCardSelect* self = UiCardSelectOf(carousel);
    ASSERT_TRUE(self);
    FrameSendMsg(carousel, CARDSELECT_MSG_RESTART_FADE, 0, 0);

    StartInput();
    auto run = [&](int ms, const std::function<bool()>& done) { Run(ms, done); };
    auto xdo = [&](const std::string& args) { return Xdo(args); };
    ASSERT_TRUE(xdo("windowmap --sync " + Native() + " mousemove --window " + Native() + " 512 384"));
    run(300, nullptr);
    ASSERT_TRUE(xdo("windowfocus --sync " + Native()));
    // The cards fade in; the last one is still beyond the right edge. Each
    // frame moves the carousel's clock by a fixed step, so under load this
    // takes more wall time, not more frames: wait for it, generously.
    run(30000, [&] {
        return (self->m_cards[3]->flags & CARD_APPEARED) && std::fabs(self->m_fadeIn[3].current - 1.0f) < 5e-5f;
    });
    EXPECT_NEAR(self->PathPos(3), 1.0f, 1e-3f);
    EXPECT_TRUE(self->m_cards[3]->flags & CARD_APPEARED);
    // Resting at the right edge scrolls the row to its limit: the last card
    // stands in the middle.
    ASSERT_TRUE(xdo("mousemove --window " + Native() + " " + std::to_string(W - 8) + " 384"));
    run(8000, [&] { return self->scroll.current <= -0.499f; });
    ASSERT_LE(self->scroll.current, -0.499f);
    EXPECT_NEAR(self->PathPos(3), 0.5f, 1e-3f);
    ASSERT_TRUE(xdo("mousemove --window " + Native() + " 512 384"));
    run(10000, [&] { return (self->m_cards[3]->flags & CARD_HIGHLIGHTED) != 0; });
    ASSERT_TRUE(self->m_cards[3]->flags & CARD_HIGHLIGHTED);
    ASSERT_TRUE(xdo("click 1"));
    run(3000, [] { return !s_selections.empty(); });
    ASSERT_EQ(s_selections.size(), 1u);
    EXPECT_EQ(s_selections[0].index, 3u);
    EXPECT_EQ(s_selections[0].flag, 0u);
    EXPECT_EQ(FrameSendMsg(carousel, CARDSELECT_MSG_GET_SELECTED, 0, 0), 3);
    EXPECT_TRUE(self->m_cards[3]->flags & CARD_SELECTED_LOOK);

    // Once the card has grown to its selected size, the picture: the card's
    // colour over its rectangle inside the border, the background above and
    // below the row.
    run(30000, [&] { return std::fabs(self->m_cards[3]->scaleSpring.current - 1.2f) < 5e-4f; });
    const std::string python = TestPythonWith(TQ_PYTHON, "numpy");
    if (python.empty()) {
        FrameDestroy(owner);
        GTEST_SKIP() << "no numpy for the picture";
    }
    FrameLayoutRun();
    FrameContentUpdate(0);
    GrDeviceClear(core->device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
    FrameRender(0);
    std::vector<uint32_t> drawn(W * H);
    const Coord2u captured = {W, H};
    GrDeviceCapture(core->device, 0, &captured, drawn.data());
    const float scale = self->m_cards[3]->scaleSpring.current;
    EXPECT_NEAR(scale, 1.2f, 1e-3f);
    Coord3f position, tangent;
    UiCardPathEval(self->path.Ptr(), self->path.Count(), self->PathPos(3), &position, &tangent);
    // Inside the border ring, and a pixel more for the edge's rounding.
    const float half = (self->innerRect[2] - 0.0234375f) * scale;
    const float depth = position.z - 0.005f * scale - UI_CARD_EYE_Z;
    const float t = std::tan(self->fov / 2), aspect = (float)W / (float)H;
    const float nx = half / depth / t, ny = half / depth / (t / aspect);
    const int x0 = (int)std::ceil((1 - nx) * W / 2) + 2, x1 = (int)std::floor((1 + nx) * W / 2) - 2;
    const int y0 = (int)std::ceil((1 - ny) * H / 2) + 2, y1 = (int)std::floor((1 + ny) * H / 2) - 2;
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    const std::string raw = std::string(TQ_UICARDGL_TEMP) + "/uicardgl-" + std::to_string(getpid()) + ".raw";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(drawn.data()), (std::streamsize)(drawn.size() * 4));
    }
    const std::string command = python + " " + TQ_UICARDGL_COMPOSE + " " + raw + " " + std::to_string(W) + " " +
                                std::to_string(H) + " 2 202020 0 120 " + std::to_string(H - 120) + " " +
                                std::to_string(H) + " -- card " + std::to_string(x0) + " " + std::to_string(y0) +
                                " " + std::to_string(x1) + " " + std::to_string(y1) + " c08040";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    if (!HasFailure())
        std::filesystem::remove(raw);
    FrameDestroy(owner);
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
}

// Writes a description of what the carousel shows for the scene script and
// runs it on a capture; its output lines come back in out.
bool ComposeScene(const std::string& python, UiCardSelect* self, const std::string& base,
                  const std::string& art, const std::vector<std::string>& pictures, int32_t clickCard, const std::vector<uint32_t>& drawn,
                  std::string* out) {
    const UiCardPlateMesh& mesh = UiCardPlateGetMesh();
    {
        std::ofstream m(base + ".mesh", std::ios::binary);
        uint32_t head[2] = {mesh.vertexCount, mesh.indexCount};
        m.write(reinterpret_cast<const char*>(head), sizeof(head));
        m.write(static_cast<const char*>(mesh.vertices), (std::streamsize)mesh.vertexCount * 36);
        m.write(reinterpret_cast<const char*>(mesh.indices), (std::streamsize)mesh.indexCount * 2);
        std::ofstream r(base + ".raw", std::ios::binary);
        r.write(reinterpret_cast<const char*>(drawn.data()), (std::streamsize)(drawn.size() * 4));
    }
    char number[64];
    auto f = [&](float v) {
        std::snprintf(number, sizeof(number), "%.9g", v);
        return std::string(number);
    };
    const UiCardSelectParams& p = self->m_params;
    std::string json = "{\"w\": " + std::to_string(W) + ", \"h\": " + std::to_string(H) +
                       ", \"tolerance\": 2, \"clear\": " + std::to_string(CLEAR & 0xFFFFFF) + ", \"params\": [" +
                       f(p.width) + ", " + f(p.height) + ", " + f(p.nearZ) + ", " + f(p.farZ) + ", " +
                       f(p.labelScale) + ", " + std::to_string(p.visibleCards) + "], \"scroll\": " +
                       f(self->scroll.current) + ", \"eye\": " + f(UI_CARD_EYE_Z) + ", \"tools\": \"" +
                       TQ_UICARDGL_TOOLS + "\", \"plate\": \"" + art + "-164307.atex\", \"border\": \"" + art +
                       "-164397.atex\", \"mesh\": \"" + base + ".mesh\", \"cards\": [";
    for (uint32_t i = 0; i < self->m_cards.Count(); ++i) {
        const UiCard* card = self->m_cards[i];
        json += std::string(i ? ", " : "") + "{\"picture\": \"" + pictures[i] + "\", \"fade\": " +
                f(self->m_fadeIn[i].current) + ", \"scale\": " + f(card->scaleSpring.current) +
                ", \"phase\": " + f(card->borderPhase) + ", \"border\": " + (i == self->selected ? "1" : "0") + "}";
    }
    json += "]" + (clickCard >= 0 ? ", \"click\": " + std::to_string(clickCard) : std::string()) + "}";
    std::ofstream(base + ".json") << json;
    return TestCommandOutput(python + " " + TQ_UICARDGL_SCENE + " " + base + ".json " + base + ".raw " + base +
                                 "-expected.raw",
                             out);
}

// Four cards of the world's pictures, stood up after their fade, are the
// picture composed from the world's art; a click on the fourth, where the
// composition shows it, selects it, and it stands framed and grown in the
// middle as composed again.
TEST_F(UiCardGl, TheWorldsCardsAreTheComposedPictureAndAClickSelectsTheFourth) {
    if (std::system("command -v xdotool >/dev/null 2>&1"))
        GTEST_SKIP() << "no xdotool";
    const std::string python = TestPythonWith(TQ_PYTHON, "numpy");
    if (python.empty())
        GTEST_SKIP() << "no numpy for the picture";
    const std::string base = std::string(TQ_UICARDGL_TEMP) + "/uicardscene-" + std::to_string(getpid());
    std::map<uint32_t, std::string> files;
    for (const auto& art : ART) {
        std::string path = base + "-" + std::to_string(art[0]) + ".atex";
        std::string line = python + " -c \"import sys; sys.path.insert(0, '" TQ_UICARDGL_TOOLS
                           "'); from worldlib import uiart; open('" + path + "', 'wb').write(uiart.skin(" +
                           std::to_string(art[0]) + ", " + std::to_string(art[1]) + ", " +
                           std::to_string(art[2]) + "))\"";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        uint32_t opened = 0;
        CIoObject* io = FileGetIoObject(archive);
        s_memoryApi.fileWrite(io, art[0], 0, bytes.data(), (uint32_t)bytes.size(), false, &opened);
        s_memoryApi.fileClose(io, art[0], 0, &opened);
        files[art[0]] = path;
    }

    FrameId owner = FrameCreate(0, 0, 5, OwnerProc, nullptr, nullptr);
    const Coord2f at = {0, 0}, size = {(float)W, (float)H};
    FrameSetPosition(owner, &at, &size);
    FrameSetMouseFlags(owner, 0, ~0u);
    FrameSetMouseFlags(1, 0, ~0u);
    UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
    FrameId carousel = FrameCreate(owner, 0, 2, UiCardSelectProc, &params, u"Cards");
    ASSERT_TRUE(carousel);
    FrameSetPosition(carousel, &at, &size);
    std::vector<std::string> pictures;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t id = i % 2 ? CHARKIND_ART_PVP : CHARKIND_ART_PVM;
        // A card as the character-kind dialog makes it.
        UiCardSelectAddMsg add = {1u, UiCardMaterialCreate(id, true), {}};
        ASSERT_TRUE(add.material);
        std::memcpy(add.texRect, CHARKIND_CARD_TEXRECT, sizeof(add.texRect));
        FrameSendMsg(carousel, CARDSELECT_MSG_ADD, (uintptr_t)&add, 0);
        HandleCloseSafe(add.material);
        pictures.push_back(files[id]);
    }
    UiCardSelect* self = UiCardSelectOf(carousel);
    ASSERT_TRUE(self);
    FrameSendMsg(carousel, CARDSELECT_MSG_RESTART_FADE, 0, 0);

    StartInput();
    // The pointer rests above the row, on no card and away from the edges.
    const std::string away = "mousemove --window " + Native() + " 512 40";
    ASSERT_TRUE(Xdo("windowmap --sync " + Native() + " " + away));
    Run(300, nullptr);
    ASSERT_TRUE(Xdo("windowfocus --sync " + Native()));
    // Waits are for a state, not a time: each frame moves the carousel's
    // clock by a fixed step, however long the frame took.
    Run(30000, [&] {
        for (uint32_t i = 0; i < 4; ++i)
            if (!(self->m_cards[i]->flags & CARD_APPEARED) || std::fabs(self->m_fadeIn[i].current - 1.0f) > 5e-5f)
                return false;
        return true;
    });
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(self->m_cards[i]->flags & CARD_APPEARED) << i;
        EXPECT_NEAR(self->m_fadeIn[i].current, 1.0f, 1e-4f) << i;
    }
    EXPECT_EQ(self->scroll.current, 0.0f);
    std::vector<uint32_t> drawn(W * H);
    const Coord2u captured = {W, H};
    auto compose = [&](const std::string& name, int32_t click, std::string* out) {
        Draw();
        GrDeviceCapture(core->device, 0, &captured, drawn.data());
        bool same = ComposeScene(python, self, base + "-" + name, base, pictures, click, drawn, out);
        std::printf("%s: %s", name.c_str(), out->c_str());
        return same;
    };
    std::string out;
    EXPECT_TRUE(compose("faded", -1, &out)) << out;

    // Resting at the right edge scrolls the row to its limit, the fourth
    // card in the middle; back above the row, and once the cards have settled,
    // the picture again, and where it shows the fourth card, a click.
    ASSERT_TRUE(Xdo("mousemove --window " + Native() + " " + std::to_string(W - 8) + " 384"));
    Run(8000, [&] { return self->scroll.current <= -0.499f; });
    ASSERT_TRUE(Xdo(away));
    // Away from the edge the row stays put; the card that stood under the
    // pointer lets its highlight go and shrinks back.
    Run(30000, [&] {
        for (uint32_t i = 0; i < 4; ++i)
            if ((self->m_cards[i]->flags & CARD_HIGHLIGHTED) ||
                std::fabs(self->m_cards[i]->scaleSpring.current - 1.0f) > 5e-5f)
                return false;
        return true;
    });
    EXPECT_NEAR(self->scroll.current, -0.5f, 1e-4f);
    EXPECT_NEAR(self->PathPos(3), 0.5f, 1e-3f);
    out.clear();
    EXPECT_TRUE(compose("scrolled", 3, &out)) << out;
    int clickX = -1, clickY = -1;
    const size_t at3 = out.find("click ");
    ASSERT_NE(at3, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at3, "click %d %d", &clickX, &clickY), 2) << out;
    ASSERT_TRUE(Xdo("mousemove --window " + Native() + " " + std::to_string(clickX) + " " + std::to_string(clickY)));
    Run(10000, [&] { return (self->m_cards[3]->flags & CARD_HIGHLIGHTED) != 0; });
    ASSERT_TRUE(self->m_cards[3]->flags & CARD_HIGHLIGHTED);
    ASSERT_TRUE(Xdo("click 1"));
    Run(3000, [] { return !s_selections.empty(); });
    ASSERT_EQ(s_selections.size(), 1u);
    EXPECT_EQ(s_selections[0].index, 3u);
    EXPECT_EQ(s_selections[0].flag, 0u);
    EXPECT_EQ(FrameSendMsg(carousel, CARDSELECT_MSG_GET_SELECTED, 0, 0), 3);
    EXPECT_TRUE(self->m_cards[3]->flags & CARD_SELECTED_LOOK);

    // Selected, it grows and its border runs: the picture once more.
    ASSERT_TRUE(Xdo(away));
    Run(30000, [&] { return std::fabs(self->m_cards[3]->scaleSpring.current - 1.2f) < 5e-5f; });
    EXPECT_NEAR(self->m_cards[3]->scaleSpring.current, 1.2f, 1e-4f);
    out.clear();
    EXPECT_TRUE(compose("selected", -1, &out)) << out;

    FrameDestroy(owner);
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
    if (!HasFailure())
        for (const auto& entry : std::filesystem::directory_iterator(TQ_UICARDGL_TEMP))
            if (entry.path().filename().string().starts_with("uicardscene-" + std::to_string(getpid())))
                std::filesystem::remove(entry.path());
}

}  // namespace
