#include "ui/fake/uistartupfake.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "download/download.h"
#include "engine/agent/agent.h"
#include "engine/event/evtapi.h"
#include "engine/text/textapi.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"
#include "pref/prconst.h"
#include "ui/fake/uigamefake.h"
#include "ui/uifont.h"
#include "ui/uilang.h"

namespace {

UiFakeRecord s_record;
uint32_t s_startResult = 1;
void (*s_rootHook)();
bool s_loggingIn;
bool s_stepping;

constexpr uint32_t LINE_CHARS = 1024;

// The login's answer: its status and the account's characters, as the
// character screen will show them.
void OnPosted(const EventInfo* info, const void* payload) {
    EvtPostData post;
    if (!info || info->bytes < sizeof(post))
        return;
    memcpy(&post, payload, sizeof(post));
    if (post.code != GC_UI_MSG_LOGIN || post.bytes < 4 || info->bytes - sizeof(post) < post.bytes)
        return;
    uint32_t error = ByteLoadU32((const uint8_t*)payload + sizeof(post));
    char16_t names[LINE_CHARS] = {};
    unsigned used = 0;
    GcCharacterSummary summary;
    for (uint32_t i = 0; GcGetCharacterSummaryByIndex(i, &summary); ++i) {
        for (const char16_t* c = i ? u", " : u""; *c && used + 1 < LINE_CHARS; ++c)
            names[used++] = *c;
        for (const char16_t* c = summary.name; *c && used + 1 < LINE_CHARS; ++c)
            names[used++] = *c;
    }
    LogMsgW(LOG_NOTE, u"User interface stand-in: login %u, characters: %s", error, names);
    if (!error)
        UiGameFakeEnter();
}

constexpr uint32_t SEND_DELAY_MS = 16;

// The root's frame step (the files asked for go out and are stored, the text
// cache hands arrived strings to their decodes, the game send queue flushes)
// and the game view's simulation step: every frame with time in it advances
// the engine agents by the frame's milliseconds.
void OnUpdate(const EventInfo* info, const void* payload) {
    uint32_t ms = 0;
    if (info && info->bytes >= sizeof(ms))
        memcpy(&ms, payload, sizeof(ms));
    DownloadUpdate();
    TextUpdate(ms);
    TextBuffersRelease();
    GcSetSendDelay(SEND_DELAY_MS);
    if (ms)
        AgentStep(ms);
}

}  // namespace

uint32_t UiInitialize(LogQueue* startupLog, const LoginRecord* record) {
    ++s_record.initializeCalls;
    s_record.startupLog = startupLog;
    if (record)
        s_record.record = *record;
    LogMsg(LOG_NOTE, "User interface stand-in: start %u", s_startResult);
    // As the interface's start does: texts decode from the string files and
    // are drawn with the world's fonts.
    if (s_startResult) {
        UiLanguageRegisterFiles();
        UiFontRegister();
    }
    return s_startResult;
}

void UiShutdown() {
    ++s_record.shutdownCalls;
    if (s_loggingIn) {
        s_loggingIn = false;
        EvtUnregisterHandler(EVENT_POST, OnPosted);
    }
    if (s_stepping) {
        s_stepping = false;
        EvtUnregisterHandler(EVENT_UPDATE, OnUpdate);
    }
    LogMsg(LOG_NOTE, "User interface stand-in: shut down");
}

void UiSetFrameRateLimit(uint32_t fps) {
    // Every frame asks; only the changes are worth a line.
    if (s_record.frameRateLimits.empty() || s_record.frameRateLimits.back() != fps)
        LogMsg(LOG_NOTE, "User interface stand-in: frame-rate limit %u", fps);
    s_record.frameRateLimits.push_back(fps);
}

void UiCreateRootFrame() {
    ++s_record.rootFrameCalls;
    LogMsg(LOG_NOTE, "User interface stand-in: root frame");
    if (!s_stepping) {
        s_stepping = true;
        EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
    }
    // The login screen, given an account on the command line, logs in at
    // once.
    const LoginRecord& record = s_record.record;
    if (record.email[0] && record.password[0] && !s_loggingIn) {
        s_loggingIn = true;
        // After the network layer's own handler, which keeps its messages.
        EvtRegisterHandler(EVENT_POST, OnPosted, -100);
        LogMsgW(LOG_NOTE, u"User interface stand-in: logging in as %s", record.email);
        GcPortalLogin(record.email, record.password, record.characterName, u"");
    }
    if (s_rootHook)
        s_rootHook();
}

const UiFakeRecord& UiFakeGet() {
    return s_record;
}

void UiFakeSetStartResult(uint32_t result) {
    s_startResult = result;
}

void UiFakeSetRootFrameHook(void (*hook)()) {
    s_rootHook = hook;
}

void UiFakeReset() {
    s_record = UiFakeRecord{};
}

void UiPrefMapping(uint32_t, const PrefValueMapping** table, uint32_t* length) {
    static const PrefValueMapping s_only[] = {{0, 0}};
    *table = s_only;
    *length = 1;
}
