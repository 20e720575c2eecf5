/*
 * Runs a game view inside the test program, with services that hand it the flush time and count
 * its calls to set the send delay. Each update event makes OnUpdate broadcast a render begin,
 * which drives the view's frames; GcTestViewFrames gives the count since the last install. Pair
 * each install with a remove.
 */
#include "net/gamelib/tests/gcgameview.h"

#include <cstdlib>
#include <string_view>

#include "engine/event/evtapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frupdate.h"
#include "net/gamelib/gcapi.h"
#include "ui/game/gmview.h"
#include "ui/game/uigameframe.h"

namespace {

uint32_t s_flushMs = GM_DEFAULT_FLUSH_MS;
uint32_t s_frames;
FrameId s_view;

GmViewServices MakeServices() {
    GmViewServices s = {};
    s.configValue = [](const char* name, uint32_t defaultValue) {
        return std::string_view(name) == "MsgQueueFlushMs" ? s_flushMs : defaultValue;
    };
    s.setSendDelay = [](uint32_t ms) {
        ++s_frames;
        GcSetSendDelay(ms);
    };
    return s;
}

void OnUpdate(const EventInfo*, const void*) {
    FrameRenderBeginMsg begin = {};
    FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
}

}  // namespace

void GcTestViewInstall() {
    static const GmViewServices services = MakeServices();
    // The view registers its keys; their lists go before the leak check.
    static const bool s_keysReset = (atexit([] { FrameKeyReset(); }), true);
    (void)s_keysReset;
    s_frames = 0;
    s_flushMs = GM_DEFAULT_FLUSH_MS;
    GmViewSetServices(&services);
    // GcTestViewRemove destroys the view but leaves the root, so a later install finds it and
    // makes the view alone.
    if (!FrameIsValid(1)) {
        FrameApplyScreenSize(1024, 768);
        FrameCreateRoot();
    }
    s_view = FrameCreate(0, 0x80, CONTROL_GAME_VIEW, GmViewProc, nullptr, u"GmView");
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
}

void GcTestViewRemove() {
    EvtUnregisterHandler(EVENT_UPDATE, OnUpdate);
    if (s_view)
        FrameDestroy(s_view);
    s_view = 0;
    GmViewSetServices(nullptr);
}

// Call it after GcTestViewInstall, which puts the default back.
void GcTestViewSetFlushMs(uint32_t ms) {
    s_flushMs = ms;
}

uint32_t GcTestViewFrames() {
    return s_frames;
}
