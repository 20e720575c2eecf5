#include "char/charpref.h"

#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "char/charreq.h"

void CharCliPrefDataSend(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes <= CHAR_PREF_DATA_BYTES, "bytes <= sizeof(message.data)");
    ASSERT(data || !bytes);
    const CharCliContext* context = CharCliContextGet();
    if (!context || !context->playerControlledChar)
        return;
    CharReqPrefData(bytes, data);
}
