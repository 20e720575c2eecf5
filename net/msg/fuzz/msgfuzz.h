// Shared set-up of the message connection's fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/msg/msgint.h"

// Registers the test channels once; their handler reads every record byte.
void MsgFuzzSetUp();
// A connection without socket on the test channel (selector bit 0: the
// unit channel) whose key seed is zero, so that a key record's material is
// its session key.
MsgConn* MsgFuzzConnect(uint8_t selector);
// Feeds bytes in pieces of `piece` bytes (0: whole) until one is refused.
int MsgFuzzFeed(MsgConn* conn, const uint8_t* data, size_t bytes, size_t piece);
