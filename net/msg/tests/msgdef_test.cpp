/*
 * Turns message definitions, arrays of field codes led by a message id, into unpacked record
 * sizes, and checks the registry that keeps tables of such definitions per channel. Good
 * definitions go through RecordBytes and are compared with sums worked out by hand. Faulty ones
 * must end the process, so they run in death-test children whose assertion text is matched. The
 * registry is shared by the whole process: faults and the destroy-all check register in child
 * processes, while the lookup test registers in the parent under a key of its own and unregisters
 * it before ending.
 */
#include <gtest/gtest.h>

#include <vector>

#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"
#include "net/msg/tests/msgtest.h"

namespace {

using Codes = std::vector<uint32_t>;

// The default is the large field limit, so a case names a limit only where the small one matters.
uint32_t RecordBytes(const Codes& codes, uint32_t maxFieldBytes = MSG_MAX_FIELD_BYTES_LARGE) {
    return MsgDefGetRecordBytes(codes.data(), (uint32_t)codes.size(), maxFieldBytes);
}

TEST(MsgDef, RecordSizes) {
    struct Case {
        const char* what;
        Codes codes;
        uint32_t bytes;
    };
    // The first 4 in each sum is the id, which takes a dword in the record. A count takes a dword
    // too, and its second argument is a shift giving the element size: MSG_COUNT(5, 2) leaves room
    // for 5 elements of 1 << 2 bytes, 20 in all. String lengths are in units of 2 bytes.
    const Case cases[] = {
        {"id alone", {7}, 4},
        {"dword, float, pair, triple", {7, MSG_DWORD, MSG_FLOAT, MSG_FLOAT2, MSG_FLOAT3}, 4 + 4 + 4 + 8 + 12},
        {"tags change nothing", {7, MSG_AGENT_ID, MSG_MAP_POS}, 4 + 4 + 8},
        {"integers take a dword slot", {7, MSG_INT(1), MSG_INT(4), MSG_FIELD_CODE(MSG_FIELD_INT_2, 0, 3)}, 16},
        {"bytes", {7, MSG_BYTES(3), MSG_FIELD_CODE(MSG_FIELD_BYTES_2, 0, 4096)}, 4 + 3 + 4096},
        {"count and array", {7, MSG_COUNT(5, 2), MSG_ARRAY}, 4 + 4 + 20},
        {"count and second array", {7, MSG_COUNT(3, 0), MSG_FIELD_CODE(MSG_FIELD_ARRAY_2, 0, 0)}, 4 + 4 + 3},
        {"string", {7, MSG_STRING(32)}, 4 + 64},
        {"largest string", {7, MSG_STRING(2048)}, 4 + 4096},
        // The example: the struct's room covers count + 1 items.
        {"struct", {7, MSG_INT(4), MSG_STRUCT(4), MSG_INT(2)}, 32},
        {"struct of arrays",
         {7, MSG_STRUCT(2), MSG_COUNT(3, 1), MSG_ARRAY, MSG_STRING(4)},
         4 + 4 + 3 * (4 + 6 + 8)},
        {"largest struct count", {7, MSG_STRUCT(128), MSG_DWORD}, 4 + 4 + 129 * 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordBytes(c.codes), c.bytes) << c.what;
    // Limits follow the field size given.
    EXPECT_EQ(RecordBytes({7, MSG_BYTES(512)}, MSG_MAX_FIELD_BYTES_SMALL), 516u);
    // 256 units of 2 bytes fill the small limit of 512 exactly; with the id that makes 516.
    EXPECT_EQ(RecordBytes({7, MSG_STRING(256)}, MSG_MAX_FIELD_BYTES_SMALL), 516u);
}

TEST(MsgDef, FieldLimitsBySide) {
    // The flag picks the direction. A client gets 512 with false, the limit that registering its
    // send rows applies, and 4096 with true. Side 1 of channel 3 has the two swapped, and channel
    // 0x80 gives the client 4096 where channel 0 gave 512.
    EXPECT_EQ(MsgChannelMaxFieldBytes(0, MSG_SIDE_CLIENT, true), 4096u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(0, MSG_SIDE_CLIENT, false), 512u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(3, 1, true), 512u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(3, 1, false), 4096u);
    EXPECT_EQ(MsgChannelMaxFieldBytes(0x80, MSG_SIDE_CLIENT, false), 4096u);
}

struct DeathCase {
    const char* what;
    Codes codes;
    uint32_t maxFieldBytes;
    // A regular expression searched for in the child's error output, hence the escaped brackets.
    // It names the check that must fire, so a death from another check fails the case.
    const char* text;
};

void ExpectDeaths(const std::vector<DeathCase>& cases) {
    FastDeathTests fast;
    for (const DeathCase& c : cases)
        EXPECT_DEATH(RecordBytes(c.codes, c.maxFieldBytes), c.text) << c.what;
}

TEST(MsgDefDeathTest, FaultyFieldsAreFatal) {
    // Limits apply to bytes, not elements: 129 elements of 4 bytes and 258 string units of 2 bytes
    // both come to 516, above 512. The shifted count is 2^23 << 15 = 2^38, whose low 32 bits are
    // all zero, so a plain 32-bit product would look like an empty array. An odd string length is
    // refused because 31 units make 62 bytes, which is no whole number of dwords.
    ExpectDeaths({
        {"integer of 0 bytes", {7, MSG_INT(0)}, 4096, "cmdBytes && \\(cmdBytes <= maxFieldBytes\\)"},
        {"integer of 5 bytes", {7, MSG_INT(5)}, 4096, "cmdBytes <= sizeof"},
        {"bytes of 0", {7, MSG_BYTES(0)}, 4096, "cmdBytes && \\(cmdBytes <= maxFieldBytes\\)"},
        {"bytes above the limit", {7, MSG_BYTES(513)}, 512, "cmdBytes && \\(cmdBytes <= maxFieldBytes\\)"},
        {"count of 0", {7, MSG_COUNT(0, 2), MSG_ARRAY}, 4096, "currFieldMaxVarBytes &&"},
        {"count above the limit", {7, MSG_COUNT(129, 2), MSG_ARRAY}, 512, "currFieldMaxVarBytes &&"},
        {"count shifted past 32 bits", {7, MSG_COUNT(0x800000, 15), MSG_ARRAY}, 4096, "currFieldMaxVarBytes &&"},
        {"string of 0", {7, MSG_STRING(0)}, 4096, "strChars && "},
        {"string above the limit", {7, MSG_STRING(258)}, 512, "strChars && "},
        {"odd string", {7, MSG_STRING(31)}, 4096, "strChars & \\(sizeof\\(dword\\)"},
        {"string of bytes", {7, MSG_FIELD_CODE(MSG_FIELD_STRING, 0, 32)}, 4096, "sizeof\\(wchar\\)"},
        {"type 13", {7, 13}, 4096, "No valid case for switch variable 'cmds\\[i\\]'"},
        {"type 15", {7, 15}, 4096, "No valid case for switch variable 'cmds\\[i\\]'"},
    });
}

// Counts, arrays and structs out of their order.
TEST(MsgDefDeathTest, FaultyLayoutsAreFatal) {
    // ExpectDeaths holds its own guard only until it returns; this one also covers the direct
    // EXPECT_DEATH at the end.
    FastDeathTests fast;
    // A count stays pending until the array right after it uses it up, so another field, a second
    // count or the end of the definition in its place is fatal. A struct takes in the fields that
    // follow it to the end, which is why a second one cannot start and why one with nothing after
    // it has no item size.
    ExpectDeaths({
        {"array without count", {7, MSG_ARRAY}, 4096, "lastFieldMaxVarBytes && "},
        {"count before a dword", {7, MSG_COUNT(4, 2), MSG_DWORD}, 4096, "!lastFieldMaxVarBytes"},
        {"count before a count", {7, MSG_COUNT(4, 2), MSG_COUNT(4, 2), MSG_ARRAY}, 4096, "!lastFieldMaxVarBytes"},
        {"count last", {7, MSG_DWORD, MSG_COUNT(4, 2)}, 4096, "!lastFieldMaxVarBytes"},
        {"two structs", {7, MSG_STRUCT(2), MSG_DWORD, MSG_STRUCT(2), MSG_DWORD}, 4096, "!structCmdStartBytes"},
        {"struct of 0", {7, MSG_STRUCT(0), MSG_DWORD}, 4096, "structMaxCount && "},
        {"struct above 128", {7, MSG_STRUCT(129), MSG_DWORD}, 4096, "structMaxCount && "},
        {"empty struct", {7, MSG_DWORD, MSG_STRUCT(3)}, 4096, "structItemBytes"},
    });
    // A definition holds at least its id, so a count of zero is refused.
    EXPECT_DEATH(MsgDefGetRecordBytes(nullptr, 0, 4096), "count");
}

// REG_A and REG_B share id 3 but differ in address and field, so they collide when registered in
// the same direction, and a lookup shows which of them it found.
const uint32_t REG_A[] = {3, MSG_DWORD};
const uint32_t REG_B[] = {3, MSG_INT(2)};
// Every field here is within the 4096 limit, but the record comes to 4 + 4096 + 4096 + 4 = 8200
// bytes, so it is the check on the whole record that fails.
const uint32_t REG_BIG[] = {4, MSG_BYTES(4096), MSG_BYTES(4096), MSG_BYTES(4)};
const uint32_t REG_SEND_BIG[] = {4, MSG_BYTES(513)};

// No message is delivered in these tests; the rows only need a dispatch pointer that is not null.
int Handler(const void*, void*) {
    return 1;
}

// Both calls run inside the death-test child, so the first finds the key unused and the parent's
// registry stays untouched. Only the second may fail, on the slot for id 3 that is already filled.
void RegisterTwice(const MsgSendRow* first, const MsgSendRow* second) {
    MsgChannelRegister(0x20, 0, first, 1, nullptr, 0);
    MsgChannelRegister(0x20, 0, second, 1, nullptr, 0);
}

void RegisterTwiceRecv(const MsgRecvRow* first, const MsgRecvRow* second) {
    MsgChannelRegister(0x20, 0, nullptr, 0, first, 1);
    MsgChannelRegister(0x20, 0, nullptr, 0, second, 1);
}

void RegisterWhileHeld(const MsgSendRow* send, const MsgRecvRow* recv, const MsgRecvRow* later) {
    MsgChannelRegister(0x20, 0, send, 1, recv, 1);
    // The new connection takes a reference on the channel. The later row also reuses id 3, so the
    // expected text on the reference count shows that this check comes before the one for a filled
    // slot.
    MsgConnCreate(nullptr, 0x20, nullptr, 0, nullptr, 4, "seed");
    MsgChannelRegister(0x20, 0, nullptr, 0, later, 1);
}

TEST(MsgChannelDeathTest, RegistrationFaultsAreFatal) {
    FastDeathTests fast;
    const MsgSendRow a{REG_A, 2};
    const MsgSendRow b{REG_B, 2};
    const MsgRecvRow recvA{REG_A, 2, Handler};
    const MsgRecvRow recvB{REG_B, 2, Handler};
    EXPECT_DEATH(RegisterTwice(&a, &b), "!dst->count");
    EXPECT_DEATH(RegisterTwiceRecv(&recvA, &recvB), "!dst->count");
    const MsgSendRow empty{REG_A, 0};
    EXPECT_DEATH(MsgChannelRegister(0x20, 0, &empty, 1, nullptr, 0), "msgs\\[i\\].count");
    const MsgRecvRow noHandler{REG_A, 2, nullptr};
    EXPECT_DEATH(MsgChannelRegister(0x20, 0, nullptr, 0, &noHandler, 1), "src->dispatch");
    const MsgRecvRow big{REG_BIG, 4, Handler};
    EXPECT_DEATH(MsgChannelRegister(0x20, 0, nullptr, 0, &big, 1), "bytes <= MSG_MAX_BUFFER_SIZE");
    // A client sends fields of at most 512 bytes.
    const MsgSendRow sendBig{REG_SEND_BIG, 2};
    EXPECT_DEATH(MsgChannelRegister(0x20, 0, &sendBig, 1, nullptr, 0), "cmdBytes && ");
    // Registering once a connection holds the channel.
    EXPECT_DEATH(RegisterWhileHeld(&a, &recvA, &recvB), "channel->GetRefCount\\(\\) == 1");
}

TEST(MsgChannel, LookupsAndReferences) {
    const MsgSendRow a{REG_A, 2};
    const MsgRecvRow recvB{REG_B, 2, Handler};
    MsgChannelRegister(0x21, 0, &a, 1, &recvB, 1);
    uint32_t largest = 0;
    // The second argument is part of the key: 0x21 is registered with 0, so asking with 1 finds
    // nothing.
    EXPECT_EQ(MsgChannelAcquire(0x21, 1, &largest), nullptr);
    EXPECT_EQ(largest, 0u);
    MsgChannel* channel = MsgChannelAcquire(0x21, 0, &largest);
    ASSERT_NE(channel, nullptr);
    // The largest received record: 4 for the id and 4 for the dword slot of REG_B's 2-byte
    // integer.
    EXPECT_EQ(largest, 8u);
    EXPECT_EQ(MsgChannelGetSendMsg(channel, 3)->codes, REG_A);
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 3)->codes, REG_B);
    // Ids to look up here come from the wire, so an unknown one answers null instead of ending the
    // process: 2 is an empty slot below the registered id, 4 is just past the table, 0xFFFF far
    // past it.
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 2), nullptr);
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 4), nullptr);
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 0xFFFF), nullptr);
    // Sending an unknown id is a fault of the program and fatal. Id 2 fails on its empty slot, id
    // 4 already on the table's range.
    EXPECT_DEATH(MsgChannelGetSendMsg(channel, 2), "sendMsg->count");
    EXPECT_DEATH(MsgChannelGetSendMsg(channel, 4), "messageId < channel->m_sendMsgs.Count\\(\\)");
    // Unregistered, the channel lives on while a holder keeps it.
    MsgChannelUnregister(0x21, 0);
    EXPECT_EQ(MsgChannelAcquire(0x21, 0, &largest), nullptr);
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 3)->codes, REG_B);
    MsgChannelRelease(channel);
    // And the key can be registered afresh.
    MsgChannelRegister(0x21, 0, &a, 1, nullptr, 0);
    channel = MsgChannelAcquire(0x21, 0, &largest);
    ASSERT_NE(channel, nullptr);
    // Only a send row was registered this time. REG_A's record is 8 bytes too, so the zero shows
    // that send rows do not count towards the largest size.
    EXPECT_EQ(largest, 0u);
    MsgChannelRelease(channel);
    MsgChannelUnregister(0x21, 0);
}

void DestroyAllThenCheck() {
    const MsgSendRow a{REG_A, 2};
    MsgChannelRegister(0x22, 0, &a, 1, nullptr, 0);
    MsgChannelRegister(0x23, 0, &a, 1, nullptr, 0);
    uint32_t largest;
    // One channel is held and the other is not, so both ways of leaving the registry are covered.
    MsgChannel* held = MsgChannelAcquire(0x23, 0, &largest);
    MsgChannelDestroyAll();
    const bool gone = !MsgChannelAcquire(0x22, 0, &largest) && !MsgChannelAcquire(0x23, 0, &largest);
    // Its holder still has it.
    const bool kept = MsgChannelGetSendMsg(held, 3)->codes == REG_A;
    MsgChannelRelease(held);
    // The exit code is how the answer reaches the parent, which cannot see variables of the child.
    exit(gone && kept ? 0 : 1);
}

// In a child process: the other tests keep their channels.
TEST(MsgChannel, DestroyAllEmptiesTheRegistry) {
    EXPECT_EXIT(DestroyAllThenCheck(), testing::ExitedWithCode(0), "");
}

}  // namespace
