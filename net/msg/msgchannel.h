// The channel registry: the message definitions of each channel key, one
// table for the messages a side sends and one, with handlers, for those it
// receives. Key 0 is the game server's channel, key 3 the authentication
// server's. All registration happens before the first connection.
#pragma once

#include <cstdint>

#include "net/msg/msgfield.h"

struct MsgChannel;

constexpr uint32_t MSG_CHANNEL_GAME = 0;
constexpr uint32_t MSG_CHANNEL_AUTH = 3;
constexpr uint32_t MSG_SIDE_CLIENT = 0;
// Keys with this bit carry large fields both ways.
constexpr uint32_t MSG_CHANNEL_KEY_LARGE_FIELDS = 0x80;

void MsgChannelRegister(uint32_t key, uint32_t side, const MsgSendRow* sendRows, uint32_t sendCount,
                        const MsgRecvRow* recvRows, uint32_t recvCount);
void MsgChannelUnregister(uint32_t key, uint32_t side);
// The channel with one more reference and its largest receive record, or
// null (size 0) when no channel has that key and side.
MsgChannel* MsgChannelAcquire(uint32_t key, uint32_t side, uint32_t* largestRecvBytes);
void MsgChannelRelease(MsgChannel* channel);
// The receive row of an id; null when the id has none (a protocol error
// for the caller, as the id came from the network).
const MsgRecvRow* MsgChannelGetRecvMsg(const MsgChannel* channel, uint32_t id);
// The send row of an id; fatal when the id has none.
const MsgSendRow* MsgChannelGetSendMsg(const MsgChannel* channel, uint32_t id);
// The largest field a definition of this side may hold.
uint32_t MsgChannelMaxFieldBytes(uint32_t key, uint32_t side, bool received);
// At exit: releases every channel still registered.
void MsgChannelDestroyAll();
