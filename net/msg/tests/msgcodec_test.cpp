// Field encoding both ways over a keyed connection without a network: the
// wire bytes here are written out by hand from the field layouts.
#include <gtest/gtest.h>

#include "net/msg/tests/msgtest.h"
#include "tests/support/testlog.h"

namespace {

// Both byte strings are hex, and the pieces of a literal join into one, split only to show the
// fields. The id takes 2 bytes on the wire and 4 in the record.
struct RecvCase {
    const char* what;
    const char* wire;    // plain bytes as the server sends them
    const char* record;  // the start of the record the handler gets
};

// Slots have a fixed size, so short values end in zeros: two elements of four leave 8 zero bytes,
// and 31 units leave exactly the terminator. In "mixed" each item holds a count, 6 bytes for up to
// three 2-byte elements, and 8 bytes for a string of up to 3 units and its end.
const RecvCase RECV_CASES[] = {
    {"id alone", "0f00", "0f000000"},
    {"1-byte integer", "0a00" "fe", "0a000000" "fe000000"},
    {"3-byte integer", "0b00" "010203", "0b000000" "01020300"},
    {"float triple", "1000" "0000803f" "00000040" "000040c0", "10000000" "0000803f" "00000040" "000040c0"},
    {"bytes", "1100" "00ff7f", "11000000" "00ff7f"},
    {"string", "0c00" "0300" "4100e9004e2d", "0c000000" "4100e9004e2d0000" "0000"},
    {"empty string", "0c00" "0000", "0c000000" "00000000"},
    {"longest string",
     "0c00" "1f00" "4100410041004100410041004100410041004100410041004100410041004100"
                   "410041004100410041004100410041004100410041004100410041004100",
     "0c000000" "4100410041004100410041004100410041004100410041004100410041004100"
                "4100410041004100410041004100410041004100410041004100410041000000"},
    {"array", "0d00" "0200" "0100000002000000", "0d000000" "02000000" "0100000002000000" "0000000000000000"},
    {"empty array", "0d00" "0000", "0d000000" "00000000" "00000000000000000000000000000000"},
    {"full array", "0d00" "0400" "01000000020000000300000004000000",
     "0d000000" "04000000" "01000000020000000300000004000000"},
    {"no items", "0e00" "00", "0e000000" "00000000"},
    {"items", "0e00" "03" "0100" "0200" "ffff", "0e000000" "03000000" "01000000" "02000000" "ffff0000"},
    {"four items", "0e00" "04" "0100" "0200" "0300" "0400",
     "0e000000" "04000000" "01000000" "02000000" "03000000" "04000000"},
    {"mixed", "1200" "78563412" "02" "0100" "aaaa" "0100" "6100" "0300" "bbbbccccdddd" "0000",
     "12000000" "78563412" "02000000"
     "01000000" "aaaa00000000" "6100000000000000"
     "03000000" "bbbbccccdddd" "0000000000000000"},
};

// Each message arrives whole, one byte per block, and in pieces of 3.
TEST(MsgUnpack, EveryFieldWholeOrInPieces) {
    for (const RecvCase& c : RECV_CASES) {
        // Pieces of 1 cut every header and value of more than a byte, and pieces of 3 end at
        // varying places within fields.
        for (size_t piece : {0, 1, 3}) {
            Loopback loop;
            const Bytes wire = HexBytes(c.wire);
            // The result must stay 1 although most pieces end inside a message: running out of
            // input is no error.
            EXPECT_EQ(loop.Feed(wire, piece), 1) << c.what << " " << piece;
            ASSERT_EQ(loop.received.records.size(), 1u) << c.what << " " << piece;
            const Bytes expected = HexBytes(c.record);
            const Bytes& got = loop.received.records[0];
            // Only the start of the record is compared, so the length must be known to suffice
            // before the range below is built.
            ASSERT_GE(got.size(), expected.size());
            EXPECT_EQ(ToHex(Bytes(got.begin(), got.begin() + expected.size())), ToHex(expected))
                << c.what << " " << piece;
            // Nothing is left behind between messages.
            EXPECT_EQ(loop.conn->recvRow, nullptr);
            // One sum covers the five counters; a remainder in any of them would disturb the
            // message that follows.
            EXPECT_EQ(loop.conn->recvFieldOffset + loop.conn->recvFieldBytes + loop.conn->recvFieldMaxBytes +
                          loop.conn->recvStructCount + loop.conn->bitCount,
                      0u);
        }
    }
}

// All the cases in one block, in order; then the same bytes cut at every
// place into two blocks.
TEST(MsgUnpack, SeveralMessagesInOrder) {
    // The joined bytes carry no separators, so each message must end exactly where the next id
    // begins.
    Bytes all;
    for (const RecvCase& c : RECV_CASES) {
        const Bytes wire = HexBytes(c.wire);
        all.insert(all.end(), wire.begin(), wire.end());
    }
    const size_t count = sizeof(RECV_CASES) / sizeof(RECV_CASES[0]);
    // The odd step puts cuts at both even and odd offsets. Cut 0 makes the first block empty,
    // which must also be accepted.
    for (size_t cut = 0; cut <= all.size(); cut += 7) {
        Loopback loop;
        EXPECT_EQ(loop.Feed(Bytes(all.begin(), all.begin() + cut)), 1);
        EXPECT_EQ(loop.Feed(Bytes(all.begin() + cut, all.end())), 1);
        // Stops the test here on a mismatch, since the loop below indexes the records by case.
        ASSERT_EQ(loop.received.records.size(), count) << cut;
        for (size_t i = 0; i < count; ++i) {
            const Bytes expected = HexBytes(RECV_CASES[i].record);
            EXPECT_EQ(Bytes(loop.received.records[i].begin(), loop.received.records[i].begin() + expected.size()),
                      expected)
                << RECV_CASES[i].what << " at cut " << cut;
        }
    }
}

// A block larger than the piece the cipher takes at a time.
TEST(MsgUnpack, LargeBlocks) {
    Bytes all;
    for (uint32_t n = 0; n < 3000; ++n) {
        // Odd messages take 5 bytes and even ones 16, 31500 in all, so message starts drift
        // against any fixed piece size.
        const Bytes wire = HexBytes(n % 2 ? "0b00" "010203" : "0d00" "0300" "010000000200000003000000");
        all.insert(all.end(), wire.begin(), wire.end());
    }
    Loopback loop;
    EXPECT_EQ(loop.Feed(all), 1);
    EXPECT_EQ(loop.received.records.size(), 3000u);
}

// Each wire starts with a good message, 0f00, which shows that records before the error are still
// delivered and nothing after it is.
TEST(MsgUnpack, ProtocolErrorsEndReceiving) {
    struct Case {
        const char* what;
        const char* wire;
        const char* log;
    };
    // Counts are little-endian and mostly one above the limit: 2000 is 32 units where 31 fit, and
    // 0500 is 5 elements where 4 do. The nested case passes an integer and a repeat count of 1
    // before its element count of 4 breaks the limit of 3.
    const Case cases[] = {
        {"unknown id", "0f00" "0900", "2:MsgConn: unknown message id 9 on channel 17"},
        {"id beyond the table", "0f00" "ffff", "2:MsgConn: unknown message id 65535 on channel 17"},
        {"string of count units", "0f00" "0c00" "2000",
         "2:MsgConn: message 12 holds a string of 32 units, at most 31"},
        {"array count above", "0f00" "0d00" "0500", "2:MsgConn: message 13 counts 5 elements, at most 4"},
        {"struct count above", "0f00" "0e00" "05", "2:MsgConn: message 14 repeats its items 5 times, at most 4"},
        {"nested count above", "0f00" "1200" "00000000" "01" "0400",
         "2:MsgConn: message 18 counts 4 elements, at most 3"},
    };
    for (const Case& c : cases) {
        // The error must come out the same whether the bad header arrives whole or is gathered
        // over two blocks.
        for (size_t piece : {0, 1}) {
            LogCapture log;
            Loopback loop;
            EXPECT_EQ(loop.Feed(HexBytes(c.wire), piece), 0) << c.what;
            EXPECT_FALSE(MsgConnIsReceiveEnabled(loop.conn));
            EXPECT_EQ(loop.received.records.size(), 1u) << c.what;  // the good message before
            EXPECT_TRUE(LogCapture::Has(c.log)) << c.what;
            // Even a valid message is refused once receiving has ended, and no record is added.
            EXPECT_EQ(loop.Feed(HexBytes("0f00")), 0);
            EXPECT_EQ(loop.received.records.size(), 1u);
        }
    }
}

TEST(MsgUnpack, HandlerMayStopTheConnection) {
    LogCapture log;
    Loopback loop;
    // This is what the handler returns; 0 makes the unpacker stop.
    loop.received.answer = 0;
    EXPECT_EQ(loop.Feed(HexBytes("0f00" "0f00")), 0);
    // The handler saw the first message, and the second one in the same block was never
    // dispatched.
    EXPECT_EQ(loop.received.records.size(), 1u);
    EXPECT_TRUE(LogCapture::Has("2:MsgConn: handler of message 15 failed"));
}

// One message in two forms, a packed record and an argument list, which must both produce the same
// wire bytes.
struct SendCase {
    const char* what;
    Bytes record;
    std::vector<MsgArg> args;
    const char* wire;
};

std::vector<SendCase> SendCases() {
    // Static, like the elements below, because the arguments hold these addresses after the
    // function has returned.
    static const char16_t text[] = u"A\u00e9\u4e2d";
    static const uint32_t elements[] = {1, 2, 4};
    // Sent ids carry 0x8000, so 15 goes out as 0f80. Integers are cut to their wire width:
    // 0x11223344 in 3 bytes becomes 443322, and an item of 0x10203 in 2 bytes becomes 0302.
    // Records pad arrays and strings to full size, while the wire carries only the used part.
    return {
        {"id alone", RecordBuilder(UNIT_ID).Data(), {UNIT_ID}, "0f80"},
        {"1-byte integer sends its low byte", RecordBuilder(UNIT_INT1).U32(0x1234).Data(), {UNIT_INT1, 0x1234},
         "0a80" "34"},
        {"3-byte integer", RecordBuilder(UNIT_INT3).U32(0x11223344).Data(), {UNIT_INT3, 0x11223344},
         "0b80" "443322"},
        {"float triple", RecordBuilder(UNIT_FLOAT3).F32(1).F32(2).F32(-3).Data(),
         {UNIT_FLOAT3, MsgArgFloat(1), MsgArgFloat(2), MsgArgFloat(-3)}, "1080" "0000803f" "00000040" "000040c0"},
        {"bytes", RecordBuilder(UNIT_BYTES).Raw({0, 0xFF, 0x7F}).Data(), {UNIT_BYTES, (MsgArg) "\x00\xff\x7f"},
         "1180" "00ff7f"},
        {"string", RecordBuilder(UNIT_STRING).Text(text, 32).Data(), {UNIT_STRING, (MsgArg)text},
         "0c80" "0300" "4100e9002d4e"},
        {"array of 0 sends its count alone", RecordBuilder(UNIT_ARRAY).U32(0).Zeros(16).Data(),
         {UNIT_ARRAY, 0, (MsgArg) nullptr}, "0d80" "0000"},
        {"array", RecordBuilder(UNIT_ARRAY).U32(3).Raw(HexBytes("010000000200000004000000")).Zeros(4).Data(),
         {UNIT_ARRAY, 3, (MsgArg)elements}, "0d80" "0300" "010000000200000004000000"},
        {"no items", RecordBuilder(UNIT_ITEMS).U32(0).Data(), {UNIT_ITEMS, 0}, "0e80" "00"},
        {"items", RecordBuilder(UNIT_ITEMS).U32(2).U32(0x10203).U32(7).Data(), {UNIT_ITEMS, 2, 0x10203, 7},
         "0e80" "02" "0302" "0700"},
        {"mixed",
         RecordBuilder(UNIT_MIXED).U32(9).U32(1).U32(1).Raw({0xAA, 0xBB}).Zeros(4).Text(u"xyz", 4).Data(),
         {UNIT_MIXED, 9, 1, 1, (MsgArg) "\xaa\xbb", (MsgArg)u"xyz"},
         "1280" "09000000" "01" "0100" "aabb" "0300" "780079007a00"},
    };
}

TEST(MsgPack, RecordsAndArgumentsGiveTheWireBytes) {
    for (const SendCase& c : SendCases()) {
        Loopback loop(UNIT_CHANNEL_KEY, FAKE_SOCKET);
        MsgConnSendStruct(loop.conn, (uint32_t)c.record.size(), c.record.data());
        // A message this short stays in the send buffer until flushed.
        MsgConnFlush(loop.conn);
        EXPECT_EQ(ToHex(loop.Sent()), c.wire) << c.what;
        MsgConnSendArgs(loop.conn, c.args.data(), (uint32_t)c.args.size());
        MsgConnFlush(loop.conn);
        // The same bytes once, not twice: the second reading is expected to hold only what was
        // sent since the first.
        EXPECT_EQ(ToHex(loop.Sent()), c.wire) << c.what;
    }
}

// What is sent comes back as the same record.
TEST(MsgPack, RoundTripOfEveryFieldType) {
    // Runs from no items at all, where the unpacker skips to the end of the definition, up to
    // four.
    for (uint32_t items = 0; items <= 4; ++items) {
        const AllMessage m = MakeAllMessage(items, items * 11);
        Loopback loop(TEST_CHANNEL_KEY, FAKE_SOCKET);
        MsgConnSendStruct(loop.conn, (uint32_t)m.record.size(), m.record.data());
        MsgConnSendArgs(loop.conn, m.args.data(), (uint32_t)m.args.size());
        MsgConnFlush(loop.conn);
        Bytes wire = loop.Sent();
        // Back as server messages: the same ids without the client's flag.
        ASSERT_EQ(wire.size() % 2, 0u);
        // The record and the argument list must encode alike, so the second message begins exactly
        // halfway.
        const size_t half = wire.size() / 2;
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + half), Bytes(wire.begin() + half, wire.end()));
        // The id's low byte comes first, so its 0x8000 flag sits in the second byte of each
        // message.
        wire[1] &= 0x7F;
        wire[half + 1] &= 0x7F;
        for (size_t piece : {0, 1}) {
            // The same connection takes both rounds, so the records of the first must go before
            // counting again.
            loop.received.records.clear();
            EXPECT_EQ(loop.Feed(wire, piece), 1);
            ASSERT_EQ(loop.received.records.size(), 2u);
            for (const Bytes& got : loop.received.records)
                EXPECT_EQ(ToHex(Bytes(got.begin(), got.begin() + m.record.size())), ToHex(m.record)) << items;
        }
    }
}

TEST(MsgPack, SendBufferWrites) {
    RegisterTestChannels();
    // The id shrinks from 4 bytes to 2 on the wire and the 1458 bytes of content follow, which
    // makes 1460, one full send buffer.
    Bytes fill = RecordBuilder(TEST_FILL).Zeros(512 + 512 + 434).Data();
    {
        // Exactly one buffer: one write at once, nothing left.
        Loopback loop(TEST_CHANNEL_KEY, FAKE_SOCKET);
        // Writes are counted from here, so earlier ones on the same fake socket do not matter.
        const size_t before = SocketWrites(FAKE_SOCKET).size();
        MsgConnSendStruct(loop.conn, (uint32_t)fill.size(), fill.data());
        const std::vector<SocketWrite> writes = SocketWrites(FAKE_SOCKET);
        ASSERT_EQ(writes.size(), before + 1);
        EXPECT_EQ(writes.back().bytes.size(), 1460u);
        EXPECT_EQ(loop.conn->sendWritePos, 0u);
        // Flushing an empty buffer must not cause a write.
        MsgConnFlush(loop.conn);
        EXPECT_EQ(SocketWrites(FAKE_SOCKET).size(), before + 1);
    }
    {
        // A byte more waits for the flush.
        Loopback loop(TEST_CHANNEL_KEY, FAKE_SOCKET);
        const size_t before = SocketWrites(FAKE_SOCKET).size();
        // This message is 2 bytes on the wire, so the two together make 1462: 1460 go out at once
        // and 2 remain.
        const Bytes seq = RecordBuilder(TEST_EMPTY).Data();
        MsgConnSendStruct(loop.conn, (uint32_t)seq.size(), seq.data());
        MsgConnSendStruct(loop.conn, (uint32_t)fill.size(), fill.data());
        EXPECT_EQ(SocketWrites(FAKE_SOCKET).size(), before + 1);
        EXPECT_EQ(loop.conn->sendWritePos, 2u);
        MsgConnFlush(loop.conn);
        const std::vector<SocketWrite> writes = SocketWrites(FAKE_SOCKET);
        ASSERT_EQ(writes.size(), before + 2);
        EXPECT_EQ(writes.back().bytes.size(), 2u);
        // The second message is spread over both writes, and the joined plain bytes must still be
        // continuous.
        const Bytes plain = loop.Sent();
        ASSERT_EQ(plain.size(), 1462u);
        // Ids 2 and 3, each with the 0x8000 flag, in the order they were sent.
        EXPECT_EQ(ToHex(Bytes(plain.begin(), plain.begin() + 4)), "02800380");
    }
}

// A death test runs its statement in a child process, so the one connection here stays usable from
// check to check. The number after MsgDefErr is the message id, not a size.
TEST(MsgPackDeathTest, RecordsThatDoNotMatchTheirDefinition) {
    FastDeathTests fast;
    Loopback loop(UNIT_CHANNEL_KEY, FAKE_SOCKET);
    MsgConn* conn = loop.conn;
    // Two of the three floats, so the record ends too early.
    const Bytes shortRecord = RecordBuilder(UNIT_FLOAT3).U32(0).U32(0).Data();
    EXPECT_DEATH(MsgConnSendStruct(conn, (uint32_t)shortRecord.size(), shortRecord.data()), "MsgDefErr: 16");
    // One integer more than the definition has.
    const Bytes longRecord = RecordBuilder(UNIT_INT1).U32(0).U32(0).Data();
    EXPECT_DEATH(MsgConnSendStruct(conn, (uint32_t)longRecord.size(), longRecord.data()), "MsgDefErr: 10");
    // The count says one item, but two follow.
    const Bytes moreItems = RecordBuilder(UNIT_ITEMS).U32(1).U32(5).U32(6).Data();
    EXPECT_DEATH(MsgConnSendStruct(conn, (uint32_t)moreItems.size(), moreItems.data()), "MsgDefErr: 14");
    // The id counts as an argument, so three leave only two values for three floats.
    const MsgArg fewArgs[] = {UNIT_FLOAT3, 0, 0};
    EXPECT_DEATH(MsgConnSendArgs(conn, fewArgs, 3), "MsgDefErr: 16");
    const MsgArg manyArgs[] = {UNIT_INT1, 0, 0};
    EXPECT_DEATH(MsgConnSendArgs(conn, manyArgs, 3), "MsgDefErr: 10");
    // 32 units fill the slot and leave no room for the terminator; 31 would pass.
    const Bytes fullText = RecordBuilder(UNIT_STRING).Text(std::u16string(32, u'a'), 32).Data();
    EXPECT_DEATH(MsgConnSendStruct(conn, (uint32_t)fullText.size(), fullText.data()),
                 "strLen < MSG_FIELD_COUNT_GET\\(\\*cmd\\)");
    const std::u16string longText(40, u'a');
    const MsgArg textArgs[] = {UNIT_STRING, (MsgArg)longText.c_str()};
    EXPECT_DEATH(MsgConnSendArgs(conn, textArgs, 2), "strLen < MSG_FIELD_COUNT_GET\\(\\*cmd\\)");
    // One element above the limit of 4, though the space given is that of a full array.
    const Bytes bigCount = RecordBuilder(UNIT_ARRAY).U32(5).Zeros(16).Data();
    EXPECT_DEATH(MsgConnSendStruct(conn, (uint32_t)bigCount.size(), bigCount.data()),
                 "\\*msg <= MSG_FIELD_COUNT_GET\\(\\*cmd\\)");
    const MsgArg itemArgs[] = {UNIT_ITEMS, 5, 1, 2, 3, 4, 5};
    EXPECT_DEATH(MsgConnSendArgs(conn, itemArgs, 7), "structCount <= MSG_FIELD_COUNT_GET\\(\\*cmd\\)");
    // Id 9 lies within the send table but has no definition, while 400 below lies beyond its end;
    // the two stop at different checks.
    const Bytes unknown = RecordBuilder(9).Data();
    EXPECT_DEATH(MsgConnSendStruct(conn, 4, unknown.data()), "sendMsg->count");
    const Bytes beyond = RecordBuilder(400).Data();
    EXPECT_DEATH(MsgConnSendStruct(conn, 4, beyond.data()), "messageId < channel->m_sendMsgs.Count\\(\\)");
    // Three bytes cannot even hold the id, and an argument count of 0 below lacks it as well.
    EXPECT_DEATH(MsgConnSendStruct(conn, 3, unknown.data()), "bytes >= sizeof\\(dword\\)");
    EXPECT_DEATH(MsgConnSendArgs(conn, manyArgs, 0), "count");
    EXPECT_DEATH(MsgConnSendStruct(nullptr, 4, unknown.data()), "mc");
}

TEST(MsgConn, NagleSettingGoesToTheSocket) {
    Loopback loop(UNIT_CHANNEL_KEY, FakeSocket(5));
    MsgConnSetNagle(loop.conn, false);
    MsgConnSetNagle(loop.conn, true);
    // Both calls must arrive, in order and with the values as passed.
    EXPECT_EQ(NagleSettings(FakeSocket(5)), (std::vector<bool>{false, true}));
    // Without a socket there is nothing to set.
    Loopback socketless;
    MsgConnSetNagle(socketless.conn, false);
    EXPECT_EQ(NagleSettings(nullptr), std::vector<bool>{});
}

TEST(MsgConnDeathTest, PlayerEntryMustHoldTheConnection) {
    Loopback loop;
    // Entry 3 does not hold this connection, so destroying it under that player id must stop at
    // the check. The brackets are escaped because the expected text is a regular expression.
    EXPECT_DEATH(MsgConnDestroy(loop.conn, false, 3), "prop->msgConns\\[playerId\\] == msgConn");
}

}  // namespace
