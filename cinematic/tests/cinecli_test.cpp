// The cinematic client: collecting, beginning, stepping, finishing and
// stopping a cut-scene, what it hands back at each end, the server's
// messages out of step and two property contexts side by side.
#include "base/rtl/byteio.h"
#include "cinematic/tests/cinetest.h"
#include "net/msg/msgchannel.h"
#include "tests/support/testrecord.h"

namespace {

// Outlives a single test, so SetUp clears it.
std::vector<std::vector<uint8_t>> s_sent;

void Observe(uint32_t bytes, const void* record) {
    // The bytes are copied, so a test can compare them after the send has returned.
    const uint8_t* b = (const uint8_t*)record;
    s_sent.emplace_back(b, b + bytes);
}

// Plays the server by delivering numbered records: 259 carries script data, 257 binds a token, 258
// begins, 255 starts a step, 260 finishes, 253 stops, 256 begins with an empty script and 254
// gives the skip count. Update then plays the view's frame, which is where a finished or stopped
// cinematic really ends.
class CineCli : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        s_sent.clear();
        CineCliSetSendObserver(Observe);
    }
    void TearDown() override {
        CineCliSetSendObserver(nullptr);
        CineTest::TearDown();
    }
    CineCliContext* Context() { return CineCliGetContext(); }
    // Through the channel's receive row, as the connection would.
    static void Deliver(const TestRecord& record) {
        uint32_t largest = 0;
        MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        ASSERT_TRUE(channel);
        // The record's first four bytes are its message number, and that picks the row.
        const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(record.bytes().data()));
        ASSERT_TRUE(row);
        std::vector<uint8_t> bytes = record.bytes();
        // Padded with zeros to the channel's largest message, so the handler can read a full-size
        // record without running past the buffer.
        bytes.resize(largest);
        EXPECT_EQ(row->dispatch(bytes.data(), nullptr), 1);
        MsgChannelRelease(channel);
    }
    // Sends the script in blocks, each with its byte count in front, then a block of count 0. That
    // empty block is what makes the client build the script; until then the bytes are just
    // collected.
    static void SendData(const std::vector<uint8_t>& data) {
        for (size_t at = 0; at < data.size(); at += CINE_SCRIPT_BLOCK_BYTES) {
            const size_t n = std::min<size_t>(CINE_SCRIPT_BLOCK_BYTES, data.size() - at);
            TestRecord record(259);
            record.U((uint32_t)n);
            std::vector<uint8_t> bytes = record.bytes();
            bytes.insert(bytes.end(), data.begin() + at, data.begin() + at + n);
            // A short last block is padded to full size, the count telling how many bytes are
            // real. The 8 are the message number and the count.
            bytes.resize(8 + CINE_SCRIPT_BLOCK_BYTES);
            DeliverBytes(bytes);
        }
        Deliver(TestRecord(259).U(0));
    }
    // For records put together by hand. Unlike Deliver it never shortens them, it just pads up to
    // the largest message.
    static void DeliverBytes(std::vector<uint8_t> bytes) {
        uint32_t largest = 0;
        MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
        const MsgRecvRow* row = MsgChannelGetRecvMsg(channel, ByteLoadU32(bytes.data()));
        bytes.resize(std::max<size_t>(bytes.size(), largest));
        row->dispatch(bytes.data(), nullptr);
        MsgChannelRelease(channel);
    }
    uint32_t Update(float seconds, float position[3] = nullptr) {
        float p[3], look[3], fov;
        uint32_t flags = 0;
        CineCliUpdate(seconds, position ? position : p, look, &fov, &flags);
        return flags;
    }
    std::vector<uint32_t> UiIds() const {
        std::vector<uint32_t> ids;
        for (uint32_t id : m_recorder->Ids()) {
            // The camera capture is a question to the game and not news for the view, so it would
            // get in the way of checks on order.
            if (id != CINE_UI_CAMERA_CAPTURE)
                ids.push_back(id);
        }
        return ids;
    }
    // A scene over two blocks: a fade at 1 s and a padding of statements.
    static std::vector<uint8_t> Scene(float fadeAt = 1) {
        ScriptBytes bytes(false);
        bytes.Head(10, 1, (int32_t)(fadeAt * 1000)).U16(100);
        // The flag and the fade take 9 bytes, and 249 paddings of 6 bring the size to 1503, the
        // first total past 1500.
        while (bytes.Size() < 1500)
            bytes.Head(28, 0, 0);
        return bytes.Bytes();
    }
};

TEST_F(CineCli, CollectBindBeginStepAndFinish) {
    SendData(Scene());
    ASSERT_TRUE(CineCliIsRunning());
    CineScript* script = Context()->script;
    // The fade (8 bytes after the flag) and 249 six-byte paddings.
    EXPECT_EQ(script->statements.size(), 250u);
    EXPECT_TRUE(Context()->received.empty());
    // Collecting a script leaves the map alone; updates and downloads are paused when message 258
    // begins it.
    EXPECT_TRUE(CineMapCalls().empty());
    Deliver(TestRecord(257).U(3).U(30).Str(Coded(11), 80));
    ASSERT_TRUE(CineScriptFindToken(script, 3));
    EXPECT_EQ(std::u16string(CineScriptPoolText(script, CineScriptFindToken(script, 3)->name)), Coded(11));
    Deliver(TestRecord(258));
    EXPECT_EQ(m_recorder->Count(CINE_UI_CAMERA_CAPTURE), 1u);
    EXPECT_EQ(CineMapCalls(), (std::vector<std::string>{"MapSuspendUpdates", "DownloadPause 1"}));
    EXPECT_EQ(AvCharFakeCallsOf("AvCinematicBegin").size(), 1u);
    ASSERT_EQ(m_recorder->Of(CINE_UI_BEGIN).size(), 1u);
    // 1 for a script with content; the empty scripts of message 256 give 0.
    EXPECT_EQ(m_recorder->Of(CINE_UI_BEGIN)[0].first, 1u);
    Deliver(TestRecord(255).U(1));
    Deliver(TestRecord(260));
    // Finished, but the fade is still pending.
    EXPECT_EQ(Update(0.5f), 0u);
    CineMapCalls().clear();
    float position[3];
    EXPECT_EQ(Update(0.5f, position) & CINE_UPDATE_ENDED, CINE_UPDATE_ENDED);
    // The ending frame's camera is the one computed in that call.
    EXPECT_NEAR(position[0], m_camera[0], 1e-3);
    EXPECT_NEAR(position[2], m_camera[2], 1e-3);
    EXPECT_FALSE(CineCliIsRunning());
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_IN), 1u);
    EXPECT_EQ(CineMapCalls(), (std::vector<std::string>{"MapResumeUpdates", "DownloadPause 0"}));
    EXPECT_EQ(AvCharFakeCallsOf("AvCinematicEnd").size(), 1u);
    EXPECT_EQ(UiIds().back(), CINE_UI_END);
}

// A stop drops pending events, where a finish waits for them. The script stays until the next
// update, even one of zero seconds, and the fade at 100 s is never sent.
TEST_F(CineCli, StopEndsAtTheNextUpdateWhateverWasPending) {
    SendData(Scene(100));
    Deliver(TestRecord(258));
    Deliver(TestRecord(255).U(1));
    Deliver(TestRecord(253));
    EXPECT_TRUE(CineCliIsRunning());
    EXPECT_EQ(Update(0), CINE_UPDATE_ENDED);
    EXPECT_EQ(m_recorder->Count(CINE_UI_FADE_IN), 0u);
    EXPECT_EQ(m_recorder->Count(CINE_UI_END), 1u);
}

TEST_F(CineCli, BeginEmptyWithAndWithoutSkip) {
    for (uint32_t noSkip : {0u, 1u}) {
        SCOPED_TRACE(noSkip);
        m_recorder->Clear();
        LogCapture log;
        Deliver(TestRecord(256).U(noSkip));
        ASSERT_TRUE(CineCliIsRunning());
        EXPECT_TRUE(Context()->script->statements.empty());
        EXPECT_TRUE(LogCapture::Has("2:Invalid cinematic script received"));
        ASSERT_EQ(m_recorder->Of(CINE_UI_BEGIN).size(), 1u);
        EXPECT_EQ(m_recorder->Of(CINE_UI_BEGIN)[0].first, 0u);
        EXPECT_EQ(m_recorder->Count(CINE_UI_NO_SKIP), noSkip);
        // Ends this round's cinematic, or the next 256 would find one running and end it first.
        Deliver(TestRecord(253));
        Update(0);
    }
}

// Both messages close the running cinematic before doing their own work, so its end and the
// resumed map come first in the records. After that 256 has a new one running at once, while 259
// has merely begun to collect.
TEST_F(CineCli, DataWhileRunningEndsTheCinematicFirst) {
    for (uint32_t msg : {256u, 259u}) {
        SCOPED_TRACE(msg);
        Deliver(TestRecord(256).U(0));
        m_recorder->Clear();
        CineMapCalls().clear();
        LogCapture log;
        if (msg == 256)
            Deliver(TestRecord(256).U(0));
        else
            DeliverBytes(TestRecord(259).U(2).U(0x1c01).bytes());
        EXPECT_TRUE(LogCapture::Has("0:Cinematic already running (map #42)"));
        ASSERT_GE(UiIds().size(), 1u);
        EXPECT_EQ(UiIds()[0], CINE_UI_END);
        EXPECT_EQ(CineMapCalls()[0], "MapResumeUpdates");
        EXPECT_EQ(CineMapCalls()[1], "DownloadPause 0");
        if (msg == 259) {
            EXPECT_FALSE(CineCliIsRunning());
            // The count was 2, so the low two bytes of 0x1c01 are taken in little-endian order and
            // the upper two left out.
            EXPECT_EQ(Context()->received, (std::vector<uint8_t>{1, 0x1c}));
            // Closes the data so that a script exists, and both cases can end through the same
            // stop and update.
            Deliver(TestRecord(259).U(0));
        }
        Deliver(TestRecord(253));
        Update(0);
    }
}

// A closing block with nothing collected is logged as invalid but still gives a running cinematic,
// one with no steps.
TEST_F(CineCli, EmptyDataBuildsAnEmptyScript) {
    LogCapture log;
    Deliver(TestRecord(259).U(0));
    ASSERT_TRUE(CineCliIsRunning());
    EXPECT_TRUE(LogCapture::Has("2:Invalid cinematic script received"));
    EXPECT_TRUE(Context()->script->steps.empty());
}

TEST_F(CineCli, MessagesOutOfStepAreDropped) {
    const struct {
        TestRecord record;
        const char* logged;
    } cases[] = {
        {TestRecord(255).U(1), "1:Cinematic message 255 without a script dropped"},
        {std::move(TestRecord(257).U(3).U(30).Str(u"x", 80)), "1:Cinematic message 257 without a script dropped"},
        {TestRecord(258), "1:Cinematic message 258 without a script dropped"},
        {TestRecord(260), "1:Cinematic message 260 without a script dropped"},
        {TestRecord(253), nullptr},
        {TestRecord(254).U(1).U(2), nullptr},
    };
    for (const auto& c : cases) {
        // Made anew for each case, as the whole log is compared with a single line. Messages 253
        // and 254 are dropped without one.
        LogCapture log;
        Deliver(c.record);
        EXPECT_FALSE(CineCliIsRunning());
        if (c.logged)
            EXPECT_EQ(s_logged, (std::vector<std::string>{c.logged}));
        else
            EXPECT_TRUE(s_logged.empty());
    }
    EXPECT_TRUE(UiIds().empty());
    EXPECT_TRUE(CineMapCalls().empty());
    // Without a script the view's update says the cinematic has ended.
    EXPECT_EQ(Update(0.1f), CINE_UPDATE_ENDED);
}

// The count sent before 258 is lost and not kept for later; the view hears just the second one, as
// two little-endian 32-bit numbers, 2 and 3.
TEST_F(CineCli, SkipCountOnlyOnceBegun) {
    SendData(Scene());
    Deliver(TestRecord(254).U(1).U(3));
    EXPECT_EQ(m_recorder->Count(CINE_UI_SKIP_COUNT), 0u);
    Deliver(TestRecord(258));
    Deliver(TestRecord(254).U(2).U(3));
    ASSERT_EQ(m_recorder->Count(CINE_UI_SKIP_COUNT), 1u);
    EXPECT_EQ(m_recorder->Of(CINE_UI_SKIP_COUNT)[0].data, (std::vector<uint8_t>{2, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(CineCli, SkipRequestOnlyWithAScript) {
    CineCliRequestSkip();
    EXPECT_TRUE(s_sent.empty());
    Deliver(TestRecord(256).U(0));
    CineCliRequestSkip();
    // The request is nothing but its message number, 97, in four little-endian bytes.
    EXPECT_EQ(s_sent, (std::vector<std::vector<uint8_t>>{{97, 0, 0, 0}}));
}

TEST_F(CineCli, DisconnectHandsBackWithoutTellingTheView) {
    SendData(Scene());
    Deliver(TestRecord(258));
    Deliver(TestRecord(255).U(1));
    CineScriptBindToken(Context()->script, 3, 30, Coded(11).c_str());
    // A sound and a volume change to hand back.
    Context()->script->flags |= CINE_SCRIPT_VOLUMES;
    DeliverBytes(TestRecord(259).U(1).U(9).bytes());  // ends it, collects a byte
    Deliver(TestRecord(256).U(0));
    Context()->script->flags |= CINE_SCRIPT_VOLUMES;
    DeliverBytes(TestRecord(259).U(1).U(9).bytes());
    ASSERT_FALSE(Context()->received.empty());
    Deliver(TestRecord(256).U(0));
    Context()->script->flags |= CINE_SCRIPT_VOLUMES;
    Context()->agentId = 77;
    m_recorder->Clear();
    CineMapCalls().clear();
    // Cleared right before the disconnect, so that the first volume call recorded is the one the
    // disconnect makes.
    SndFakeVolumeReset();
    CineCliOnGameDisconnect();
    EXPECT_FALSE(CineCliIsRunning());
    // The map, the volumes and the agent are handed back, but not even CINE_UI_END goes to the
    // view.
    EXPECT_TRUE(UiIds().empty());
    EXPECT_EQ(CineMapCalls(), (std::vector<std::string>{"MapResumeUpdates", "DownloadPause 0"}));
    ASSERT_FALSE(SndFakeVolumeCalls().empty());
    EXPECT_EQ(SndFakeVolumeCalls()[0].kind, SndFakeVolumeCall::SET_VOLUME);
    EXPECT_EQ(Context()->agentId, 0u);
    EXPECT_TRUE(Context()->received.empty());
    EXPECT_EQ(Update(0), CINE_UPDATE_ENDED);
}

TEST_F(CineCli, ScriptDataIsCappedAtOneMebibyte) {
    std::vector<uint8_t> block(CINE_SCRIPT_BLOCK_BYTES, 28);
    TestRecord head(259);
    head.U(CINE_SCRIPT_BLOCK_BYTES);
    std::vector<uint8_t> record = head.bytes();
    record.insert(record.end(), block.begin(), block.end());
    LogCapture log;
    for (uint32_t i = 0; i < CINE_SCRIPT_MAX_BYTES / CINE_SCRIPT_BLOCK_BYTES; ++i)
        DeliverBytes(record);
    // The limit itself is allowed: exactly 1048576 bytes are kept and nothing is logged.
    EXPECT_EQ(Context()->received.size(), CINE_SCRIPT_MAX_BYTES);
    EXPECT_TRUE(s_logged.empty());
    DeliverBytes(record);
    DeliverBytes(record);
    // Two blocks arrive over the limit but one line is logged. The first of them also throws away
    // all that was collected, so the closing block builds an empty script.
    EXPECT_EQ(LogCapture::Count("2:Cinematic script data over 1048576 bytes dropped"), 1);
    EXPECT_TRUE(Context()->received.empty());
    Deliver(TestRecord(259).U(0));
    ASSERT_TRUE(CineCliIsRunning());
    EXPECT_TRUE(Context()->script->statements.empty());
    // The next script collects afresh.
    Deliver(TestRecord(253));
    Update(0);
    SendData(Scene());
    // Going over the limit counts for one script; the closing block ends that state and the next
    // data is kept.
    EXPECT_FALSE(Context()->script->statements.empty());
}

TEST_F(CineCli, TheCinematicAgent) {
    AgentNotifyFunc func = nullptr;
    // Starts at 9, so the 0 checked below shows that the factory wrote it.
    uintptr_t param = 9;
    float radius[3];
    uint32_t mask[3];
    // The factory notes the agent in the context and returns the function for its later events.
    // Kind 0 sets the agent, here to 42, kind 1 clears it, and kind 7 changes nothing.
    CineCliAgentFactory(41, 0, 0, &func, &param, radius, mask);
    EXPECT_EQ(Context()->agentId, 41u);
    EXPECT_EQ(func, CineCliAgentEvent);
    EXPECT_EQ(param, 0u);
    AgentNotification event{};
    event.kind = 0;
    event.agent = 42;
    func(&event);
    EXPECT_EQ(Context()->agentId, 42u);
    event.kind = 7;
    func(&event);
    EXPECT_EQ(Context()->agentId, 42u);
    event.kind = 1;
    func(&event);
    EXPECT_EQ(Context()->agentId, 0u);
    // Server data is logged, not fatal.
    LogCapture log;
    CineCliAgentFactory(43, 0, 5, &func, &param, radius, mask);
    EXPECT_TRUE(LogCapture::Has("2:Cinematic agent 43 with server data 5"));
}

// Collected bytes and the running script belong to whichever property context is current.
// Switching context switches both, and messages reach the current one alone.
TEST_F(CineCli, PropertyContextsHoldTheirOwnCinematic) {
    Deliver(TestRecord(256).U(0));
    PropContext* other = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(other);
    EXPECT_FALSE(CineCliIsRunning());
    DeliverBytes(TestRecord(259).U(1).U(1).bytes());
    EXPECT_EQ(Context()->received.size(), 1u);
    PropContextSet(m_property);
    EXPECT_TRUE(CineCliIsRunning());
    EXPECT_TRUE(Context()->received.empty());
    PropContextSet(other);
    PropContextDestroy(other);
    PropContextSet(m_property);
    // Destroying the other context leaves this one's cinematic running.
    EXPECT_TRUE(CineCliIsRunning());
}

}  // namespace
