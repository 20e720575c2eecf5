/*
 * Describes the two test channels as lists of codes and registers them for the client side. Each
 * list starts with its message id, followed by field codes in field order. Send and Recv turn a
 * list into a table row, and the same lists serve both directions, so a message has one layout
 * whether it is sent or received.
 */
#include "net/msg/tests/msgtestchannel.h"

#include <cstddef>

namespace {

// The test channel, as the peer has it.
const uint32_t ALL_CODES[] = {
    TEST_ALL, MSG_DWORD, MSG_AGENT_ID, MSG_FLOAT, MSG_FLOAT2, MSG_MAP_POS, MSG_FLOAT3, MSG_INT(1), MSG_INT(2),
    MSG_INT(3), MSG_INT(4), MSG_FIELD_CODE(MSG_FIELD_INT_2, 0, 2), MSG_BYTES(5),
    MSG_FIELD_CODE(MSG_FIELD_BYTES_2, 0, 3), MSG_COUNT(8, 2), MSG_ARRAY, MSG_COUNT(6, 0),
    MSG_FIELD_CODE(MSG_FIELD_ARRAY_2, 0, 0), MSG_STRING(32), MSG_STRUCT(4), MSG_INT(2), MSG_STRING(8),
    MSG_COUNT(4, 1), MSG_ARRAY};
const uint32_t EMPTY_CODES[] = {TEST_EMPTY};
// The fields add up to 512 + 512 + 434 = 1458 bytes. Changing one of them moves the message off
// the exact buffer size that it is there to hit.
const uint32_t FILL_CODES[] = {TEST_FILL, MSG_BYTES(512), MSG_BYTES(512), MSG_BYTES(434)};
const uint32_t TEXT_CODES[] = {TEST_TEXT, MSG_STRING(32)};
const uint32_t SEQ_CODES[] = {TEST_SEQ, MSG_DWORD};
// The count code gives the most elements and the element size as a power of two: (4, 2) is up to 4
// elements of 4 bytes. The array code after it stands for the elements themselves.
const uint32_t ARRAY_CODES[] = {TEST_ARRAY, MSG_COUNT(4, 2), MSG_ARRAY};
const uint32_t ITEMS_CODES[] = {TEST_ITEMS, MSG_STRUCT(3), MSG_DWORD};

const uint32_t INT1_CODES[] = {UNIT_INT1, MSG_INT(1)};
const uint32_t INT3_CODES[] = {UNIT_INT3, MSG_INT(3)};
const uint32_t STRING_CODES[] = {UNIT_STRING, MSG_STRING(32)};
const uint32_t UARRAY_CODES[] = {UNIT_ARRAY, MSG_COUNT(4, 2), MSG_ARRAY};
const uint32_t UITEMS_CODES[] = {UNIT_ITEMS, MSG_STRUCT(4), MSG_INT(2)};
const uint32_t ID_CODES[] = {UNIT_ID};
const uint32_t FLOAT3_CODES[] = {UNIT_FLOAT3, MSG_FLOAT3};
const uint32_t BYTES_CODES[] = {UNIT_BYTES, MSG_BYTES(3)};
// The codes after the struct code describe one item, which repeats up to twice. Each item has its
// own count, of up to 3 elements of 2 bytes.
const uint32_t MIXED_CODES[] = {UNIT_MIXED, MSG_DWORD, MSG_STRUCT(2), MSG_COUNT(3, 1), MSG_ARRAY, MSG_STRING(4)};

// The length is deduced from the array, so it follows when a code is added to a list.
template <size_t N>
MsgSendRow Send(const uint32_t (&codes)[N]) {
    return {codes, (uint32_t)N};
}

template <size_t N>
MsgRecvRow Recv(const uint32_t (&codes)[N], MsgHandler handler) {
    return {codes, (uint32_t)N, handler};
}

}  // namespace

void RegisterTestChannelsWith(MsgHandler handler) {
    const MsgSendRow testSend[] = {Send(ALL_CODES),  Send(EMPTY_CODES), Send(FILL_CODES), Send(TEXT_CODES),
                                   Send(SEQ_CODES),  Send(ARRAY_CODES), Send(ITEMS_CODES)};
    const MsgRecvRow testRecv[] = {Recv(ALL_CODES, handler),   Recv(EMPTY_CODES, handler),
                                   Recv(FILL_CODES, handler),  Recv(TEXT_CODES, handler),
                                   Recv(SEQ_CODES, handler),   Recv(ARRAY_CODES, handler),
                                   Recv(ITEMS_CODES, handler)};
    // The row counts are written out by hand: a message added to the tables needs both numbers
    // raised with it.
    MsgChannelRegister(TEST_CHANNEL_KEY, MSG_SIDE_CLIENT, testSend, 7, testRecv, 7);
    const MsgSendRow unitSend[] = {Send(INT1_CODES),   Send(INT3_CODES),   Send(STRING_CODES),
                                   Send(UARRAY_CODES), Send(UITEMS_CODES), Send(ID_CODES),
                                   Send(FLOAT3_CODES), Send(BYTES_CODES),  Send(MIXED_CODES)};
    const MsgRecvRow unitRecv[] = {Recv(INT1_CODES, handler),   Recv(INT3_CODES, handler),
                                   Recv(STRING_CODES, handler), Recv(UARRAY_CODES, handler),
                                   Recv(UITEMS_CODES, handler), Recv(ID_CODES, handler),
                                   Recv(FLOAT3_CODES, handler), Recv(BYTES_CODES, handler),
                                   Recv(MIXED_CODES, handler)};
    MsgChannelRegister(UNIT_CHANNEL_KEY, MSG_SIDE_CLIENT, unitSend, 9, unitRecv, 9);
}
