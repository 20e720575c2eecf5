// The cinematic client: its context, beginning and ending a cut-scene, the
// frame's update, the skip request and the end of the game connection.
#include "cinematic/cinecli.h"

#include "agentview/fake/avcinefake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "cinematic/cinescript.h"
#include "download/download.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "net/gamelib/gcapi.h"
#include "net/msg/msgconn.h"

namespace {

// One pointer for the whole program, unlike the rest of the client's state, which is kept per
// property context. While it is null, skip records go to the game connection.
CineSendObserver s_observer;

void* ContextCreate() {
    return CineCliContextCreate();
}

void ContextDestroy(void* context) {
    CineCliContextDestroy(static_cast<CineCliContext*>(context));
}

// Hands camera, map, view and downloads back; the UI is told unless the
// game connection has ended.
void End(CineCliContext* context, bool tellUi) {
    // Must come before CineScriptDestroy, because the saved volumes are stored in the script
    // itself.
    CineScriptRestoreVolumes(context->script);
    MapResumeUpdates();
    AvCinematicEnd();
    CineScriptDestroy(context->script);
    // A null script is what marks "no cut-scene" for the rest of the client. It is cleared before
    // the broadcast, so a UI handler that asks CineCliIsRunning already gets 0.
    context->script = nullptr;
    if (tellUi)
        FrameBroadcastMsg(CINE_UI_END, 0, 0);
    DownloadPause(0);
}

// Makes room for a new script: the callers overwrite context->script afterwards, which would leak
// the old one. Only the pointer is tested, so a script that was built but not yet begun counts as
// running too.
void EndIfRunning(CineCliContext* context) {
    if (!context->script)
        return;
    LogMsgW(LOG_NOTE, u"Cinematic already running (map #%d)", MapGetId());
    CineScriptStop(context->script);
    End(context, true);
}

// Needs a script in the context: CineCliOnBeginEmpty creates one first, CineCliOnBegin checks with
// HasScript. What is taken here is given back by End.
void Begin(CineCliContext* context, uint32_t value) {
    CineScriptBegin(context->script);
    MapSuspendUpdates();
    AvCinematicBegin();
    FrameBroadcastMsg(CINE_UI_BEGIN, value, 0);
    DownloadPause(1);
}

// Frees the script bytes gathered so far; the next block starts a new script.
void DropReceived(CineCliContext* context) {
    context->received.clear();
    // clear() alone keeps the capacity; this asks for the memory back, so a large script's buffer
    // need not stay around between cut-scenes.
    context->received.shrink_to_fit();
    context->overflow = false;
}

// Messages that act on a script: without one the server is out of step.
bool HasScript(const CineCliContext* context, uint32_t msg) {
    if (context->script)
        return true;
    LogMsg(LOG_WARNING, "Cinematic message %u without a script dropped", msg);
    return false;
}

}  // namespace

void CineContextRegister() {
    PropRegister(PROP_SLOT_CINEMATIC, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_CINEMATIC, ContextDestroy);
}

CineCliContext* CineCliContextCreate() {
    AgentSetDefFactory(CINE_AGENT_DEF, CineCliAgentFactory);
    return new CineCliContext;
}

// Frees the script directly and not through End, so neither the UI nor the map, view and downloads
// are told anything here.
void CineCliContextDestroy(CineCliContext* context) {
    if (!context)
        return;
    CineScriptDestroy(context->script);
    delete context;
}

CineCliContext* CineCliGetContext() {
    return static_cast<CineCliContext*>(PropGet(PROP_SLOT_CINEMATIC));
}

// Only marks the script finished and empties its timeline. The script stays in the context until
// the next CineCliUpdate finds it finished with nothing pending and calls End.
void CineCliOnStop() {
    CineCliContext* context = CineCliGetContext();
    if (context->script)
        CineScriptStop(context->script);
}

void CineCliOnSkipCount(uint32_t a, uint32_t b) {
    CineCliContext* context = CineCliGetContext();
    if (!context->script || !(CineScriptGetFlags(context->script) & CINE_SCRIPT_BEGUN))
        return;
    // The message carries the address of this local array, so a receiver has to read the two
    // values during the broadcast and must not keep the pointer.
    const uint32_t payload[2] = {a, b};
    FrameBroadcastMsg(CINE_UI_SKIP_COUNT, (uintptr_t)payload, 0);
}

void CineCliOnStep(uint32_t step) {
    CineCliContext* context = CineCliGetContext();
    if (HasScript(context, 255))
        CineScriptJumpToStep(context->script, step);
}

void CineCliOnBeginEmpty(uint32_t noSkip) {
    CineCliContext* context = CineCliGetContext();
    EndIfRunning(context);
    // Built from no bytes, the script has no steps, so CineScriptJumpToStep ignores whatever step
    // is asked for. It still carries the flags and saved volumes that Begin and End work with.
    context->script = CineScriptCreate(0, nullptr);
    DropReceived(context);
    Begin(context, 0);
    if (noSkip)
        FrameBroadcastMsg(CINE_UI_NO_SKIP, 0, 0);
}

void CineCliOnToken(uint32_t key, uint32_t agentId, const char16_t* name) {
    CineCliContext* context = CineCliGetContext();
    if (HasScript(context, 257))
        CineScriptBindToken(context->script, key, agentId, name);
}

void CineCliOnBegin() {
    CineCliContext* context = CineCliGetContext();
    if (HasScript(context, 258))
        Begin(context, 1);
}

// Blocks are gathered until one with count 0 closes the transfer. Blocks of 1024, 1024 and 300
// bytes followed by a 0 build a script from 2348 bytes.
void CineCliOnScriptData(uint32_t count, const uint8_t* bytes) {
    CineCliContext* context = CineCliGetContext();
    EndIfRunning(context);
    if (count == 0) {
        // After an overflow, or when nothing was gathered, an empty script is still created, so
        // the messages that follow pass HasScript.
        const bool whole = !context->overflow && !context->received.empty();
        context->script = CineScriptCreate(whole ? (uint32_t)context->received.size() : 0,
                                           whole ? context->received.data() : nullptr);
        // Only after the build, since the parser reads these bytes in place. This also clears the
        // overflow flag, so the next transfer is gathered again.
        DropReceived(context);
        return;
    }
    if (context->overflow)
        return;
    // Tested before the insert, so the buffer never grows past the cap; a script of exactly the
    // cap still fits, as it does in the parser.
    if (context->received.size() + count > CINE_SCRIPT_MAX_BYTES) {
        LogMsg(LOG_ERROR, "Cinematic script data over %u bytes dropped", CINE_SCRIPT_MAX_BYTES);
        DropReceived(context);
        // Set after DropReceived, which would otherwise reset it and let the remaining blocks pass
        // for the start of a new script.
        context->overflow = true;
        return;
    }
    context->received.insert(context->received.end(), bytes, bytes + count);
}

void CineCliOnFinish() {
    CineCliContext* context = CineCliGetContext();
    if (HasScript(context, 260))
        CineScriptFinish(context->script);
}

uint32_t CineCliIsRunning() {
    const CineCliContext* context = CineCliGetContext();
    return context && context->script ? 1 : 0;
}

void CineCliUpdate(float seconds, float position[3], float lookAt[3], float* fov, uint32_t* flags) {
    *flags = 0;
    CineCliContext* context = CineCliGetContext();
    if (!context->script) {
        // The game connection ended the cut-scene without telling the view.
        *flags = CINE_UPDATE_ENDED;
        return;
    }
    CineScriptAdvance(context->script, seconds);
    CineScriptGetCamera(context->script, position, lookAt, fov, flags);
    // A finished script lives on until its pending statements have run. The camera is read above,
    // before End frees the script.
    if ((CineScriptGetFlags(context->script) & CINE_SCRIPT_FINISHED) && !CineScriptHasPending(context->script)) {
        *flags |= CINE_UPDATE_ENDED;
        End(context, true);
    }
}

// Only asks the server to skip; the script keeps running here until a message from the server
// stops or finishes it.
void CineCliRequestSkip() {
    if (!CineCliGetContext()->script)
        return;
    uint8_t record[4];
    ByteStoreU32(record, CINE_MSG_SKIP);
    if (s_observer) {
        s_observer(sizeof(record), record);
        return;
    }
    // Without a connection the request is silently dropped.
    if (MsgConn* conn = GcGetGameConnection())
        MsgConnSendStruct(conn, sizeof(record), record);
}

void CineCliOnGameDisconnect() {
    LogMsg(LOG_NOTE, "Cinematic client: reset");
    CineCliContext* context = CineCliGetContext();
    // The script is gone after this, so the view learns of the end from its next CineCliUpdate,
    // which then returns CINE_UPDATE_ENDED.
    if (context->script)
        End(context, false);
    // A half-received script must not be continued by the first blocks of the next connection.
    DropReceived(context);
    context->agentId = 0;
}

void CineCliAgentFactory(AgentId agent, uint32_t, uint32_t serverData, AgentNotifyFunc* func, uintptr_t* param,
                         float*, uint32_t*) {
    // The server's bytes: logged, not fatal.
    if (serverData)
        LogMsg(LOG_ERROR, "Cinematic agent %u with server data %u", (uint32_t)agent, serverData);
    // The context remembers one agent, so a later one replaces the earlier.
    CineCliGetContext()->agentId = agent;
    *func = CineCliAgentEvent;
    *param = 0;
}

void CineCliAgentEvent(const AgentNotification* notification) {
    CineCliContext* context = CineCliGetContext();
    if (notification->kind == 0)
        context->agentId = notification->agent;
    else if (notification->kind == 1)
        context->agentId = 0;
}

void CineCliSetSendObserver(CineSendObserver observer) {
    s_observer = observer;
}
