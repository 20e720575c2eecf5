// What the message fuzz targets share: a connection of the channel keyed by
// a known key record, fed the input's plain message stream enciphered as the
// server would, in blocks of the size byte 0 gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/msg/msgconn.h"

using GcFuzzReceive = int (*)(MsgConn* conn, const void* data, uint32_t bytes);
void GcFuzzFeed(uint32_t channel, const uint8_t* data, size_t size, GcFuzzReceive receive);
