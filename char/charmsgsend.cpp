// The connection the senders use: the game connection, or one a test set.
#include "base/rtl/rtlassert.h"
#include "char/charmsgint.h"
#include "net/gamelib/gcapi.h"
#include "net/msg/msgconn.h"

namespace {

MsgConn* s_testConn;
CharMsgSendObserver s_observer;

}  // namespace

void CharMsgSetConnection(MsgConn* conn) {
    s_testConn = conn;
}

void CharMsgSetSendObserver(CharMsgSendObserver observer) {
    s_observer = observer;
}

void CharMsgSend(uint32_t bytes, const void* record) {
    if (s_observer) {
        s_observer(bytes, record);
        return;
    }
    MsgConn* conn = s_testConn ? s_testConn : GcGetGameConnection();
    // Without a game connection there is no server to tell.
    if (conn)
        MsgConnSendStruct(conn, bytes, record);
}
