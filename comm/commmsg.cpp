// The comm module's messages on the game channel: 98 out, 261 in.
#include <iterator>

#include "base/rtl/byteio.h"
#include "comm/commcli.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"

namespace {

// The fields follow the order in which CommCliSendText writes them: id, agent, text. Change both
// together.
const uint32_t s98[] = {98, MSG_AGENT_ID, MSG_STRING(COMM_SEND_TEXT_UNITS)};
const MsgSendRow s_sendRows[] = {{s98, std::size(s98)}};
const uint32_t r261[] = {261, MSG_INT(4)};
const MsgRecvRow s_recvRows[] = {{r261, std::size(r261), CommMsgResendText}};

}  // namespace

int CommMsgResendText(const void* record, void*) {
    // Eight bytes: the message id, read only to step over it, then the ring index.
    // CommCliResendText does the range check, so no index is refused here.
    ByteReader reader(record, 8);
    reader.U32();
    CommCliResendText(reader.U32());
    return 1;
}

void CommCliRegisterMessages() {
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, (uint32_t)std::size(s_sendRows), s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}
