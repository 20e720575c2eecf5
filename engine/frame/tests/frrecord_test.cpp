// A scripted run of the frame system (window messages, posts, a completion,
// renders) recorded to a file by a child process, then replayed here on the
// worker back end: the frames receive the same messages, every frame's
// render result matches, the replay waits at the recorded completion, and
// with a "Capture" folder each drawn frame is written as a bitmap that
// Python reads back.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "engine/event/evtos.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "tests/support/testevent.h"
#include "tests/support/testinput.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

// A made-up handle: this test only passes it along with the queued input and never dereferences
// it.
PlatWindow* const s_window = reinterpret_cast<PlatWindow*>(0x10);

// Guards s_messages, which the test thread copies at the end of a playback whose handlers run on
// worker threads.
std::mutex s_lock;
std::vector<std::string> s_messages;
// Atomic because the test thread polls s_renders while the playback's handlers are still counting.
std::atomic<int> s_renders, s_mismatches;
// OnCreate stores the context here, so that the code outside the handlers can post to it.
std::atomic<EvtContext*> s_context;
// SetUp must fill this in before a context is created, as OnCreate hands it to the frame system.
HGrDevice s_device;

void Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(s_lock);
    s_messages.push_back(line);
}

// Every message the test frames receive, with what describes its payload.
int32_t LoggingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Messages without a frame id are left out of the log, and so out of the digest in OnRender as
    // well.
    if (!hdr->frameId)
        return 0;
    std::string line = std::to_string(hdr->frameId) + ":" + std::to_string(hdr->msgId);
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP: line += " key " + std::to_string(reinterpret_cast<const FrameKeyMsg*>(first)->key); break;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_MOVE: {
            auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            char text[64];
            // The text is what gets compared and hashed, so a coordinate that differs past the
            // fourth decimal still counts as the same.
            snprintf(text, sizeof(text), " %u %.4f %.4f", m->button, m->x, m->y);
            line += text;
            break;
        }
        case FRAME_MSG_POSTED: {
            auto* m = reinterpret_cast<const FramePostedMsg*>(first);
            // The payload comes with a length and need not end in a zero: the run posts "abc" as
            // exactly three bytes.
            line += " " + std::to_string(m->code) + "/" + std::to_string(m->channel) + " " +
                    std::string(static_cast<const char*>(m->data), m->bytes);
            break;
        }
        case FRAME_MSG_UPDATE: {
            char text[48];
            snprintf(text, sizeof(text), " %.6f", reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed);
            line += text;
            break;
        }
        case FRAME_MSG_TIMER:
            line += " timer " + std::to_string(reinterpret_cast<const FrameTimerMsg*>(first)->key);
            // Sets the same key and delay as OnCreate again, so timer messages can keep coming
            // through the run, and the replay has to bring each one at the same place in the log.
            FrameSetTimer(hdr->frameId, 1, 0.05f);
            break;
        case FRAME_MSG_PAINT: {
            char mask[16];
            snprintf(mask, sizeof(mask), " %x", reinterpret_cast<const FramePaintMsg*>(first)->layers);
            line += mask;
            auto* m = reinterpret_cast<const FramePaintMsg*>(first);
            // Only layer 0 gets a quad, and only when this message asks for it; the mask in the
            // log shows the other layers asked for.
            if (m->layers & 1)
                FrameAddContentSolid(hdr->frameId, &m->client, 0xFF336699, 0, 0, nullptr);
            break;
        }
        // These are logged by number alone. Nothing is written through their pointers, so the
        // caller's own values for insets, size and hit stand.
        case FRAME_MSG_HIT_TEST_CLIENT:
        case FRAME_MSG_HIT_TEST_WINDOW:
        case FRAME_MSG_MEASURE:
        case FRAME_MSG_CLIENT_INSETS: break;
        default: break;
    }
    // Logged after the calls above, so a message sent from inside one of them would come before
    // this line. The lock is held just for the append, not across frame calls.
    Log(line);
    (void)second;
    return 0;
}

// The render result: a digest of the messages so far, so that a replay that
// went another way differs.
void OnRender(const EventInfo* info, const void*) {
    // 64-bit FNV-1a, started afresh at each render and run over the whole log. One early
    // difference therefore shows in the render results after it too, not just in the nearest one.
    uint64_t hash = 14695981039346656037ull;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        for (const std::string& line : s_messages) {
            for (char c : line)
                hash = (hash ^ (uint8_t)c) * 1099511628211ull;
        }
    }
    // The result is the eight bytes of the hash, copied into the event's own buffer; on playback a
    // result unlike the recorded one is reported to OnMismatch.
    memcpy(info->extra, &hash, 8);
    ++s_renders;
}

void OnMismatch(const EventInfo*, const void*) {
    ++s_mismatches;
}

// Without this the frame system would not be shut down by the quit, and the test's last check on
// the device's reference count depends on that.
void OnQuit(const EventInfo*, const void*) {
    FrameShutdown();
}

// Recording and playback both start here. The frames must be made in the same order with the same
// settings, because their ids are part of each logged line and so of the digest.
void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
    FrameInitialize(s_device);
    EvtRegisterHandler(EVENT_RENDER, OnRender, -1);
    EvtRegisterHandler(EVENT_RENDER_MISMATCH, OnMismatch, 0);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    FrameId window = FrameCreate(0, 0, 1, LoggingProc, nullptr, u"Window");
    Coord2f at = {100, 100}, size = {300, 200};
    FrameSetPosition(window, &at, &size);
    FrameId button = FrameCreate(window, 0, 2, LoggingProc, nullptr, u"Button");
    Coord2f bAt = {10, 10}, bSize = {80, 30};
    FrameSetPosition(button, &bAt, &bSize);
    FrameId edit = FrameCreate(window, 0, 3, LoggingProc, nullptr, u"Edit");
    Coord2f eAt = {10, 100}, eSize = {200, 30};
    FrameSetPosition(edit, &eAt, &eSize);
    // Gives the key messages of the run a frame to go to.
    FrameSetFocus(edit);
    FrameRegisterMsg(window, FRAME_MSG_UPDATE);
    FrameRegisterMsg(window, FRAME_MSG_POSTED);
    FrameSetTimer(button, 1, 0.05f);
}

class FrameRecordTest : public testing::Test {
protected:
    // The recording, the log and the render counts pass from the child process to the parent
    // through this folder, so both must arrive at the same one.
    std::string m_folder;
    void SetUp() override {
        m_folder = SharedTestFolder("TQ_FRAME_RECORD_DIR");
        s_device = GrFakeDeviceCreate();
    }
    void TearDown() override { RemoveSharedTestFolder(m_folder); }
    std::string Path(const char* name) const { return m_folder + "/" + name; }
    static std::u16string Wide(const std::string& native) {
        char16_t path[MAX_PATH];
        OsPathFromNative(native.c_str(), path, MAX_PATH);
        return path;
    }

    // The child's part: the run, by hand, saved to the recording; the
    // messages and the number of renders before the completion to files.
    void Record() {
        // The child advances the time itself, in fixed steps, so the recorded run does not hang on
        // how fast the machine is.
        EventDriver::ByHand();
        OsInputApiSet(&s_testQuietInputApi);
        EvtSetInputPump(EvtOsPumpContext);
        EvtContextCreate(OnCreate, 0, nullptr, Wide(Path("run.rec")).c_str());
        auto send = [](uint32_t message, uint64_t w, int64_t l) { OsInputQueueAdd(s_window, message, w, l); };
        EventDriver::Step(0);
        EventDriver::Step(16);  // no window size yet: nothing drawn
        send(OS_MSG_SIZE, 0, TestPackPoint(800, 600));
        EventDriver::Step(16);
        send(OS_MSG_MOUSEMOVE, 0, TestPackPoint(150, 420));
        EventDriver::Step(17);
        send(OS_MSG_LBUTTONDOWN, 1, TestPackPoint(150, 420));
        EventDriver::Step(16);
        send(OS_MSG_LBUTTONUP, 0, TestPackPoint(152, 421));
        send(OS_MSG_KEYDOWN, 0, TestKeyParam(0x1E, false));
        EventDriver::Step(33);
        // Taken before the completion is posted: a playback can get through this many renders
        // unaided and must then wait.
        int held = s_renders;
        send(OS_MSG_KEYUP, 0, TestKeyParam(0x1E, true));
        EvtPost(s_context, 5, 3, "abc", 3);
        EvtPostCompletion(s_context, 7);
        EventDriver::Step(16);
        // Uneven steps vary the smoothed time in the update messages; the 250 ms one spans five of
        // the timer's 0.05 s delays.
        for (uint32_t ms : {16, 250, 16, 40})
            EventDriver::Step(ms);
        EvtQuit();
        // The quit is only requested above; this step lets its handler run before the results are
        // written.
        EventDriver::Step(1);
        {
            // The inner scope closes the file. std::exit does not destroy locals, so a stream
            // still open there could lose its last lines.
            std::ofstream log(Path("record.log"));
            for (const std::string& line : s_messages)
                log << line << "\n";
        }
        std::ofstream(Path("held.txt")) << held << "\n" << s_renders << "\n";
        // The death test needs the process to end, not the function to return. Any mismatch, or a
        // count of shutdowns other than one, gives 3 and fails the parent's check.
        std::exit(s_mismatches == 0 && EventDriver::Shutdowns() == 1 ? 0 : 3);
    }
};

TEST_F(FrameRecordTest, RecordedRunReplaysTheSameFrameMessages) {
    // The run happens in another process, so the log and counters here are still empty when the
    // playback starts. The empty pattern accepts any error output.
    EXPECT_EXIT(Record(), testing::ExitedWithCode(0), "");
    std::vector<std::string> recorded;
    {
        std::ifstream log(Path("record.log"));
        for (std::string line; std::getline(log, line);)
            recorded.push_back(line);
    }
    // A missing file leaves both at zero, which the check on held below catches.
    int held = 0, renders = 0;
    std::ifstream(Path("held.txt")) >> held >> renders;
    // Keeps two nearly empty logs from passing as a match.
    ASSERT_GT(recorded.size(), 50u);
    ASSERT_GT(held, 0);

    // The playback, from a folder that has a "Capture" folder.
    std::string capture = Path("Capture");
    ASSERT_EQ(system(("mkdir -p '" + capture + "'").c_str()), 0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // The "Capture" folder is found from the working directory, so it has to exist and be current
    // before the playback begins.
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
    EventDriver::ByWorkers();
    EvtContextCreatePlayback(OnCreate, Wide(Path("run.rec")).c_str());
    {
        EventDriver::Run run;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The deadline turns a stuck playback into a failed check instead of a hang. Reaching the
        // count also means OnCreate has run and s_context is set.
        while (s_renders < held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Held at the recorded completion until it is posted here.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Still the same count after the pause: the playback did not run past the completion.
        EXPECT_EQ(s_renders, held);
        // The same value as in the recording, now supplied by the test.
        EvtPostCompletion(s_context, 7);
        EXPECT_TRUE(EventDriver::WaitForShutdowns(1));
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(s_mismatches, 0);
    EXPECT_EQ(s_renders, renders);
    std::vector<std::string> replayed;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        replayed = s_messages;
    }
    EXPECT_EQ(replayed, recorded);
    // One reference is left, the one from SetUp, so the frame system has let go of its own.
    EXPECT_EQ(GrFakeDeviceRefCount(s_device), 1u);

    // One bitmap per drawn frame: 640 x 480, 24 bits, rows from the bottom,
    // each pixel the fake back buffer's (x, y, frames ended before it); and
    // ImageMagick reads each as captured.
    std::string python = PythonWith("struct");
    ASSERT_FALSE(python.empty());
    // Pixels are stored blue, green, red, so byte 0 of each is the frame index, byte 1 is y and
    // byte 2 is x. File row 0 is y = 479. A row is 640 * 3 = 1920 bytes, a multiple of four, so it
    // has no padding, and 54 is the 14-byte file header plus the 40-byte info header.
    std::string script =
        "import os, struct, subprocess, sys\n"
        "folder = sys.argv[1]\n"
        "names = sorted(os.listdir(folder))\n"
        "assert names == ['%08u.bmp' % i for i in range(len(names))], names\n"
        "for index, name in enumerate(names):\n"
        "    data = open(os.path.join(folder, name), 'rb').read()\n"
        "    magic, size, r1, r2, offset = struct.unpack_from('<2sIHHI', data, 0)\n"
        "    hsize, w, h, planes, bpp, comp, isize = struct.unpack_from('<IiiHHII', data, 14)\n"
        "    assert (magic, hsize, w, h, planes, bpp, comp) == (b'BM', 40, 640, 480, 1, 24, 0)\n"
        "    assert 54 <= offset and size == len(data) == offset + 640 * 480 * 3 and isize == 640 * 480 * 3\n"
        "    want = bytearray(1920)\n"
        "    want[0::3] = bytes([index & 255]) * 640\n"
        "    want[2::3] = bytes(x & 255 for x in range(640))\n"
        "    for row in range(480):\n"
        "        want[1::3] = bytes([(479 - row) & 255]) * 640\n"
        "        assert data[offset + row * 1920: offset + (row + 1) * 1920] == want, (name, row)\n"
        "    rgb = subprocess.run(['/usr/bin/convert', os.path.join(folder, name), '-depth', '8', 'rgb:-'],\n"
        "                         capture_output=True, check=True).stdout\n"
        "    top = bytearray(1920)\n"
        "    top[0::3] = bytes(x & 255 for x in range(640))\n"
        "    top[2::3] = bytes([index & 255]) * 640\n"
        "    for y in range(480):\n"
        "        top[1::3] = bytes([y & 255]) * 640\n"
        "        assert rgb[y * 1920: (y + 1) * 1920] == top, ('magick', name, y)\n"
        "print(len(names))\n";
    std::string out;
    // The script sits inside double quotes on the command line, so it may use only single quotes
    // and no dollar sign or backtick.
    ASSERT_TRUE(TestCommandOutput(python + " -c \"" + script + "\" '" + capture + "'", &out)) << out;
    // Every render from the window size on drew a frame.
    int drawn = std::stoi(out);
    // Fewer than the renders, because those before the first window size draw nothing and write no
    // bitmap.
    EXPECT_GT(drawn, 5);
    EXPECT_LT(drawn, renders);
}

}  // namespace
