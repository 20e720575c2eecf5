// The engine agents' rows on the game channel: their messages 30 to 47 reach
// the agent handlers through the game connection's dispatch, and their
// clock messages 10 and 11 leave on the connection the agents were given.
#include <iterator>

#include "engine/agent/agent.h"
#include "net/gamelib/gcint.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"

namespace {

MsgSendRow s_sendRows[AGENT_MSG_SEND_ROWS];
MsgRecvRow s_recvRows[AGENT_MSG_RECV_ROWS];

void BuildRows() {
    const AgentMsgRow* send = AgentMsgGetSendRows();
    for (uint32_t i = 0; i < AGENT_MSG_SEND_ROWS; ++i)
        s_sendRows[i] = {send[i].codes, send[i].count};
    const AgentMsgRow* recv = AgentMsgGetRecvRows();
    for (uint32_t i = 0; i < AGENT_MSG_RECV_ROWS; ++i)
        s_recvRows[i] = {recv[i].codes, recv[i].count, recv[i].dispatch};
}

}  // namespace

void GcAgentRegister() {
    static const bool s_built = (BuildRows(), true);
    (void)s_built;
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, std::size(s_sendRows), s_recvRows,
                       std::size(s_recvRows));
    AgentSetMsgSender(MsgConnSendStruct);
}
