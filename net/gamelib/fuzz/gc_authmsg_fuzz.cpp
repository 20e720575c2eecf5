// Authentication server messages through MsgConnReceive with the channel's
// handlers from its definitions, against a queue that holds a request of
// every kind waiting for its reply (serials from 1). Byte 0 sets the
// size of the received blocks, the rest is the plain message stream,
// enciphered as the server would before it is received. The session's own
// handlers (hello, server data file) need a live session and are left out.
// After the stream the queue runs: requests that were answered complete
// with what their replies left, the rest as lost with the connection. A
// login that was named more characters than the cache keeps has kept no
// more than that.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"
#include "net/gamelib/fuzz/gcfuzz.h"
#include "net/msg/msgchannel.h"

namespace {

int AuthReceive(MsgConn* conn, const void* data, uint32_t bytes) {
    return MsgConnReceive(conn, data, bytes, nullptr);
}

int Ignored(const void*, void*) {
    return 1;
}

std::vector<MsgRecvRow> s_rows;

void Register() {
    const MsgSendRow* send = nullptr;
    const MsgRecvRow* recv = nullptr;
    uint32_t sendCount = 0;
    uint32_t recvCount = 0;
    GcAuthMsgGetRows(&send, &sendCount, &recv, &recvCount);
    s_rows.assign(recv, recv + recvCount);
    for (MsgRecvRow& row : s_rows) {
        if (row.dispatch == GcAuthSessionHello || row.dispatch == GcAuthMsgServerData)
            row.dispatch = Ignored;
    }
    MsgChannelRegister(MSG_CHANNEL_AUTH, MSG_SIDE_CLIENT, send, sendCount, s_rows.data(), (uint32_t)s_rows.size());
}

void QueueEveryKind() {
    static const uint8_t id[16] = {1};
    static const uint32_t values[5] = {};
    static const char16_t* texts[GC_STORE_PAY_TEXTS] = {};
    static const char16_t* address[GC_STORE_ADDRESS_TEXTS] = {};
    GcTransSetNextSerial(1);
    GcCreateAccount(u"name", u"password");
    GcLoginRequest(id, id, true, u"account", u"Hero", u"");
    GcTravel(1, 2, 3, 4, u"Hero", id, id, 5);
    GcChangeAccountName(u"other", u"password");
    GcRequestKind3();
    GcSendAccountName(u"name");
    GcChangePassword(u"a", u"b");
    GcListAccountContent();
    GcDeleteCharacter(u"Hero");
    GcRequestDistrictCounts(1, 2, 3);
    GcSelectCharacter(u"Hero");
    GcCreateCharacter(u"Hero", id, 4, id);
    GcRenameCharacter(u"Hero", u"Other");
    GcFriendAddByName(u"Hero", u"Friend", 1);
    GcFriendLookup(id, u"Friend");
    GcStoreOpen(1);
    GcStoreGetCatalog();
    GcStoreSubmitAddress(values, address);
    GcStorePayByCard(0, nullptr, nullptr, values, texts);
    GcStorePhoneStart(1, 2, 3, u"text");
    GcStorePhoneQuery(1, 2);
    GcStoreCart(0, nullptr, nullptr);
    GcStoreRequest36();
    GcRequestKind37();
    GcSendShortCode(u"code");
    for (uint32_t serial = 1; serial <= GcTransCount(); ++serial) {
        if (GcTrans* t = GcTransFind(serial)) {
            t->m_error = 0;
            t->m_state = GC_TRANS_STATE_SENT;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const bool s_registered = (Register(), GcTransHold(true), true);
    (void)s_registered;
    GcAccountReset();
    QueueEveryKind();
    GcFuzzFeed(MSG_CHANNEL_AUTH, data, size, AuthReceive);
    if (GcAccountSummaryCount() > GC_CHARACTER_SUMMARIES_MAX)
        __builtin_trap();
    GcTransHold(false);
    GcTransPump();
    GcTransHold(true);
    GcTransDestroyAll();
    return 0;
}
