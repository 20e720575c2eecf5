// Start and stop of the network layer and the state its parts share.
#include "net/gamelib/gcapi.h"

#include "base/os/ostime.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"
#include "net/gamelib/netrandom.h"
#include "param/param.h"

namespace {

constexpr uint32_t SEND_DELAY_MS = 16;
constexpr unsigned PARAM_STRING_PORTAL = 49;
constexpr uint32_t POOL_SEED_BYTES = 20;
constexpr uint32_t NOTICE_WIRE_UNITS = 256;

EvtContext* s_uiContext;
// Doubles as the sign that the layer is running: GcShutdown and GcSetSendDelay do nothing while it
// is null.
MsgQueue* s_sendQueue;

// The pool's counter inputs read 0 on this platform: the host's random
// source stands in for them before the first key is drawn.
void SeedEntropyPool() {
    // Two GUIDs of 16 bytes cover the 20 seed bytes, which one alone would not.
    uint8_t random[2 * GC_MACHINE_ID_BYTES];
    OsCreateGuid(random);
    OsCreateGuid(random + GC_MACHINE_ID_BYTES);
    NetRandomFill(POOL_SEED_BYTES, random);
    MemZero(random, sizeof(random));
}

}  // namespace

MsgQueue* GcGetSendQueue() {
    return s_sendQueue;
}

bool GcPostUi(uint32_t code, const void* data, uint32_t bytes) {
    return s_uiContext && EvtPost(s_uiContext, 0, code, data, bytes);
}

// The fields must hold 1032 bytes: 8, then two texts of 256 units. The second starts at 520 there
// but after a wider slot in the notice, which is why the copies are separate.
void GcPostNotice(const uint8_t* fields) {
    uint8_t notice[GC_NOTICE_BYTES] = {};
    MemCopy(notice, fields, 8);
    // Each text slot of the message holds its terminator.
    MemCopy(notice + 8, fields + 8, 2 * NOTICE_WIRE_UNITS);
    MemCopy(notice + 8 + 2 * GC_NOTICE_TEXT_UNITS, fields + 8 + 2 * NOTICE_WIRE_UNITS, 2 * NOTICE_WIRE_UNITS);
    GcPostUi(GC_UI_MSG_NOTICE, notice, sizeof(notice));
}

uint32_t GcStartup(uint32_t port) {
    SeedEntropyPool();
    GcAuthReset();
    GcGameReset();
    GcAuthAddressReset();
    s_uiContext = EventContextGetActive();
    s_sendQueue = MsgQueueCreate(SEND_DELAY_MS);
    GcAccountReset();
    bool needsElevation = false;
    if (!GcPortalLoad(ParamGetString(PARAM_STRING_PORTAL), &needsElevation)) {
        LogMsg(LOG_WARNING, "Portal initialize failed = %u", needsElevation ? 1u : 0u);
        // Another load failure is logged and startup goes on; this one undoes the queue and
        // context, so a later GcShutdown returns at once.
        if (needsElevation) {
            MsgQueueDestroy(s_sendQueue);
            s_sendQueue = nullptr;
            s_uiContext = nullptr;
            return 0;
        }
    }
    ParamSetFlag(PARAM_FLAG_FQDN, 1);
    if (ParamGetFlag(PARAM_FLAG_NOFQDN))
        ParamSetFlag(PARAM_FLAG_FQDN, 0);
    GcAuthRegister();
    GcGameRegister();
    GcConnInit(port);
    // Registered after the channel rows and the connection setup, and before the auth start, so
    // the first posted events have a handler and tables to go to.
    EvtRegisterHandler(EVENT_POST, GcConnDispatch, 0);
    GcConnAuthStart(0, GcAuthAddressLoad());
    return 1;
}

// The order matters: requests go first, the queue is flushed before the sockets close, and it is
// destroyed after GcConnWaitIdle, once the connections have wound down.
void GcShutdown() {
    if (!s_sendQueue)
        return;
    GcTransDestroyAll();
    GcPortalStartCleanup();
    MsgQueueFlush(s_sendQueue);
    GcDispatchCloseSockets();
    GcConnShutdown();
    GcDispatchDestroyEntries();
    GcConnWaitIdle();
    EvtUnregisterHandler(EVENT_POST, GcConnDispatch);
    GcAuthUnregister();
    GcGameUnregister();
    MsgQueueDestroy(s_sendQueue);
    s_sendQueue = nullptr;
    s_uiContext = nullptr;
    GcPortalUnload();
}

void GcSetSendDelay(uint32_t ms) {
    if (!s_sendQueue)
        return;
    MsgQueueSetDelay(s_sendQueue, ms);
    // A shorter delay can make held data due already, so it is sent now.
    if (MsgQueueGetTimeToFlush(s_sendQueue) <= 0)
        MsgQueueFlush(s_sendQueue);
}
