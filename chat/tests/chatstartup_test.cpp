// ChatStartup in the event context: posted results reach the chat through
// event 35, and ChatShutdown leaves it deaf to them.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "chat/ctapi.h"
#include "chat/ctchatedit.h"
#include "chat/ctlogint.h"
#include "chat/tests/chattest.h"
#include "engine/event/evtapi.h"
#include "tests/support/testevent.h"

namespace {

constexpr uint32_t POST_SHUT_DOWN = 900;
bool s_heard;
bool s_deafAfter;

std::vector<uint8_t> WhisperRecord(const char16_t* name) {
    std::vector<uint8_t> record(4 + 40 + 6, 0);
    record[0] = 7;
    for (uint32_t i = 0; name[i]; ++i)
        record[4 + 2 * i] = (uint8_t)name[i];
    record[44] = 'h';
    record[46] = 'i';
    return record;
}

void OnTestPost(const EventInfo*, const void* payload) {
    const auto* post = static_cast<const EvtPostData*>(payload);
    if (post->code != POST_SHUT_DOWN)
        return;
    const char16_t* last = ChatEditGetLastWhisperName();
    s_heard = last && last[0] == 'A';
    ChatShutdown();
    // Deaf now: a whisper after the shut-down would assert on the log.
    const auto record = WhisperRecord(u"Bo");
    EvtPost(EventContextGetActive(), 0, 45, record.data(), (uint32_t)record.size());
    s_deafAfter = true;
}

void OnTestCreate(const EventInfo*, const void*) {
    EvtRegisterHandler(EVENT_POST, OnTestPost, 0);
    ChatStartup();
    ChatEditEnableNames();
    ChatLogResumeWhispers();
    const auto record = WhisperRecord(u"Al");
    EvtPost(EventContextGetActive(), 0, 45, record.data(), (uint32_t)record.size());
    EvtPost(EventContextGetActive(), 0, POST_SHUT_DOWN, nullptr, 0);
}

TEST_F(ChatTest, StartupHearsPostedResultsUntilShutdown) {
    ChatShutdownState();
    auto body = [this] {
        EventDriver::ByHand();
        PropContextSet(nullptr);  // the event context brings its own
        EvtContextCreate(OnTestCreate, 0, nullptr, nullptr);
        for (int i = 0; i < 4; ++i)
            EventDriver::Step(16);
        // The child ends here: its own folder goes with it.
        std::filesystem::remove_all(m_root);
        std::exit((s_heard ? 0 : 1) | (s_deafAfter ? 0 : 2));
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
    ChatStartupState();
}

}  // namespace
