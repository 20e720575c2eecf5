// Game messages through the game connection's receive (MsgConnReceive with
// the game channel's handlers): a connection keyed by a known key record;
// byte 0 sets the size of the received blocks, the rest is the plain
// message stream, enciphered as the server would before it is received.
// The channel carries the engine agents' rows too: they run in a property
// context of their own per input, with no world rectangle and no owners.
#include <cstddef>
#include <cstdint>

#include "base/rtl/prop.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctrans.h"
#include "net/gamelib/fuzz/gcfuzz.h"
#include "net/msg/msgchannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const bool s_registered = (GcGameRegister(), true);
    (void)s_registered;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    GcGameReset();
    GcTransDestroyAll();
    GcFuzzFeed(MSG_CHANNEL_GAME, data, size, GcGameReceive);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
