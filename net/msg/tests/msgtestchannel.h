// The channels of the message layer's tests: the test channel the peer
// speaks and a channel of small definitions for the codec's edge cases.
#pragma once

#include <cstdint>

#include "net/msg/msgchannel.h"

// The test channel the peer speaks (both directions, same ids).
constexpr uint32_t TEST_CHANNEL_KEY = 0x10;
enum TestMsg : uint32_t {
    TEST_ALL = 1,    // every field type
    TEST_EMPTY = 2,  // the id alone
    TEST_FILL = 3,   // with its id, exactly one send buffer
    TEST_TEXT = 4,   // a string of 32 units
    TEST_SEQ = 5,    // one dword
    TEST_ARRAY = 6,  // up to 4 dwords
    TEST_ITEMS = 7,  // up to 3 items of one dword
};
// A channel of small definitions for the codec's edge cases.
constexpr uint32_t UNIT_CHANNEL_KEY = 0x11;
enum UnitMsg : uint32_t {
    UNIT_INT1 = 10,    // a 1-byte integer
    UNIT_INT3 = 11,    // a 3-byte integer
    UNIT_STRING = 12,  // a string of 32 units
    UNIT_ARRAY = 13,   // up to 4 dwords
    UNIT_ITEMS = 14,   // up to 4 items of a 2-byte integer
    UNIT_ID = 15,      // the id alone
    UNIT_FLOAT3 = 16,
    UNIT_BYTES = 17,   // 3 bytes
    UNIT_MIXED = 18,   // a dword, then up to 2 items of {count, 2-byte array, 4-unit string}
};

// Registers both channels, every message with the handler.
void RegisterTestChannelsWith(MsgHandler handler);
