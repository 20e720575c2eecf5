// Message definitions: a definition is an array of 32-bit field codes whose
// first word is the message id; each further word names one field by its
// type (bits 0-3), element size shift (bits 4-7) and count (bits 8-31).
#pragma once

#include <cstdint>

enum MsgField : uint32_t {
    MSG_FIELD_DWORD = 0,
    MSG_FIELD_FLOAT = 1,
    MSG_FIELD_FLOAT2 = 2,
    MSG_FIELD_FLOAT3 = 3,
    MSG_FIELD_INT = 4,
    MSG_FIELD_BYTES = 5,
    MSG_FIELD_ARRAY = 6,
    MSG_FIELD_STRING = 7,
    MSG_FIELD_INT_2 = 8,
    MSG_FIELD_BYTES_2 = 9,
    MSG_FIELD_ARRAY_2 = 10,
    MSG_FIELD_COUNT = 11,
    MSG_FIELD_STRUCT = 12,
};
constexpr uint32_t MSG_FIELD_TYPES = 13;

constexpr uint32_t MSG_FIELD_TYPE_GET(uint32_t code) {
    return code & 0xF;
}
constexpr uint32_t MSG_FIELD_INDEX_GET(uint32_t code) {
    return (code >> 4) & 0xF;
}
constexpr uint32_t MSG_FIELD_COUNT_GET(uint32_t code) {
    return code >> 8;
}
constexpr uint32_t MSG_FIELD_CODE(uint32_t type, uint32_t shift, uint32_t count) {
    return type | (shift << 4) | (count << 8);
}

// The usual codes.
constexpr uint32_t MSG_DWORD = MSG_FIELD_CODE(MSG_FIELD_DWORD, 0, 0);
constexpr uint32_t MSG_AGENT_ID = MSG_FIELD_CODE(MSG_FIELD_DWORD, 1, 0);
constexpr uint32_t MSG_FLOAT = MSG_FIELD_CODE(MSG_FIELD_FLOAT, 0, 0);
constexpr uint32_t MSG_FLOAT2 = MSG_FIELD_CODE(MSG_FIELD_FLOAT2, 0, 0);
constexpr uint32_t MSG_MAP_POS = MSG_FIELD_CODE(MSG_FIELD_FLOAT2, 1, 0);
constexpr uint32_t MSG_FLOAT3 = MSG_FIELD_CODE(MSG_FIELD_FLOAT3, 0, 0);
constexpr uint32_t MSG_INT(uint32_t bytes) {
    return MSG_FIELD_CODE(MSG_FIELD_INT, 0, bytes);
}
constexpr uint32_t MSG_BYTES(uint32_t bytes) {
    return MSG_FIELD_CODE(MSG_FIELD_BYTES, 0, bytes);
}
// An element count of at most `maxCount` elements of 1 << shift bytes; the
// array field follows it.
constexpr uint32_t MSG_COUNT(uint32_t maxCount, uint32_t shift) {
    return MSG_FIELD_CODE(MSG_FIELD_COUNT, shift, maxCount);
}
constexpr uint32_t MSG_ARRAY = MSG_FIELD_CODE(MSG_FIELD_ARRAY, 0, 0);
// A string of `units` 16-bit units, terminator included.
constexpr uint32_t MSG_STRING(uint32_t units) {
    return MSG_FIELD_CODE(MSG_FIELD_STRING, 1, units);
}
// Up to `maxCount` repetitions of every field after it.
constexpr uint32_t MSG_STRUCT(uint32_t maxCount) {
    return MSG_FIELD_CODE(MSG_FIELD_STRUCT, 0, maxCount);
}

// Largest size of one field: received and sent on a client channel (the
// reverse on a server channel; both the large size when bit 7 of the key is
// set).
constexpr uint32_t MSG_MAX_FIELD_BYTES_LARGE = 4096;
constexpr uint32_t MSG_MAX_FIELD_BYTES_SMALL = 512;
// Largest unpacked record in either direction.
constexpr uint32_t MSG_MAX_BUFFER_SIZE = 8192;
constexpr uint32_t MSG_FIELD_MAX_STRUCT_COUNT = 128;

// A handler gets the unpacked record (the id as a 32-bit word, then one slot
// per field, packed) and the parameter given to MsgConnReceive; it answers
// non-zero to go on.
using MsgHandler = int (*)(const void* record, void* param);

struct MsgSendRow {
    const uint32_t* codes;
    uint32_t count;  // words, the id included
};

struct MsgRecvRow {
    const uint32_t* codes;
    uint32_t count;
    MsgHandler dispatch;
};

// Checks a definition (fatal on a fault: these are the program's own
// tables) and answers the size of its unpacked record.
uint32_t MsgDefGetRecordBytes(const uint32_t* codes, uint32_t count, uint32_t maxFieldBytes);
