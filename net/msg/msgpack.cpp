// Encoding outgoing messages from a packed record or an argument list.
#include <cstdio>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "net/msg/msgint.h"

namespace {

// Set on the wire id only; the row is looked up with the plain id. Id 5 goes out as the bytes 05
// 80.
constexpr uint32_t SEND_ID_FLAG = 0x8000;

// Does not return, so the sources' Take methods need no failure result.
[[noreturn]] void DefErr(uint32_t id) {
    static char s_text[32];
    snprintf(s_text, sizeof(s_text), "MsgDefErr: %u", id);
    AssertFail(s_text, __FILE__, __LINE__);
}

// Field values taken from a packed record.
class RecordSource {
public:
    RecordSource(const void* record, uint32_t bytes, uint32_t id)
        : m_pos((const uint8_t*)record + sizeof(uint32_t)), m_end((const uint8_t*)record + bytes), m_id(id) {}

    uint32_t Value() { return ByteLoadU32(Take(sizeof(uint32_t))); }
    // A field's slot: its wire bytes lead it.
    const uint8_t* Slot(uint32_t slotBytes) { return Take(slotBytes); }
    // Bytes left over mean the record and its definition disagree. A struct uses up only the items
    // its count gives, so the size passed in must end after the last used item, not after the
    // largest possible number.
    void End() const {
        if (m_pos != m_end)
            DefErr(m_id);
    }

private:
    const uint8_t* Take(uint32_t bytes) {
        // Compares with what is left instead of advancing first, so m_pos never passes m_end.
        if ((size_t)(m_end - m_pos) < bytes)
            DefErr(m_id);
        const uint8_t* p = m_pos;
        m_pos += bytes;
        return p;
    }

    const uint8_t* m_pos;
    const uint8_t* m_end;
    uint32_t m_id;
};

// Field values taken from arguments: values, or pointers to the bytes.
class ArgSource {
public:
    // The first argument is the id, which the caller has already read.
    ArgSource(const MsgArg* args, uint32_t count, uint32_t id) : m_pos(args + 1), m_end(args + count), m_id(id) {}

    uint32_t Value() { return (uint32_t)Take(); }
    // The size is not used, as the argument is a pointer: the bytes it points to must cover what
    // Encode reads, which for an array is the used elements only.
    const uint8_t* Slot(uint32_t) { return (const uint8_t*)Take(); }
    void End() const {
        if (m_pos != m_end)
            DefErr(m_id);
    }

private:
    // One argument per value, so a field of three floats takes three arguments.
    MsgArg Take() {
        if (m_pos == m_end)
            DefErr(m_id);
        return *m_pos++;
    }

    const MsgArg* m_pos;
    const MsgArg* m_end;
    uint32_t m_id;
};

// Stores the value least significant byte first and sends the leading bytes, at most 4, which
// drops the high part: 0x12345 in 2 bytes goes out as 45 23.
void WriteU32(MsgConn* conn, uint32_t value, uint32_t bytes) {
    uint8_t b[4];
    ByteStoreU32(b, value);
    MsgConnWrite(conn, b, bytes);
}

// Walks the field codes once for either kind of source and writes each field's wire form. It calls
// itself for each item of a struct, so the source's position has to carry on from one item to the
// next.
template <class Source>
void Encode(MsgConn* conn, const uint32_t* cmd, const uint32_t* end, Source* src) {
    // These carry a count's result to the array right after it, which resets them.
    uint32_t varBytes = 0;
    uint32_t maxVarBytes = 0;
    for (; cmd < end; ++cmd) {
        const uint32_t count = MSG_FIELD_COUNT_GET(*cmd);
        switch (MSG_FIELD_TYPE_GET(*cmd)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_FLOAT:
                WriteU32(conn, src->Value(), 4);
                break;
            case MSG_FIELD_FLOAT2:
                for (uint32_t i = 0; i < 2; ++i)
                    WriteU32(conn, src->Value(), 4);
                break;
            case MSG_FIELD_FLOAT3:
                for (uint32_t i = 0; i < 3; ++i)
                    WriteU32(conn, src->Value(), 4);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_2:
                WriteU32(conn, src->Value(), count);
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_2:
                MsgConnWrite(conn, src->Slot(count), count);
                break;
            case MSG_FIELD_COUNT: {
                const uint32_t n = src->Value();
                ASSERTMSG(n <= count, "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
                // With at most 10 elements of 4 bytes and n = 3, varBytes is 12 and maxVarBytes
                // 40: the wire gets the count in 2 bytes and then 12 bytes of elements.
                varBytes = n << MSG_FIELD_INDEX_GET(*cmd);
                maxVarBytes = count << MSG_FIELD_INDEX_GET(*cmd);
                WriteU32(conn, n, 2);
                break;
            }
            case MSG_FIELD_ARRAY:
            case MSG_FIELD_ARRAY_2: {
                ASSERT(varBytes <= maxVarBytes);
                // Takes the full slot so that a record source lands on the next field even when
                // few elements are used. An argument may be null when the count is zero.
                const uint8_t* elements = src->Slot(maxVarBytes);
                ASSERT(elements || !varBytes);
                MsgConnWrite(conn, elements, varBytes);
                varBytes = maxVarBytes = 0;
                break;
            }
            case MSG_FIELD_STRING: {
                const uint8_t* text = src->Slot(count * 2);
                ASSERT(text);
                uint32_t strLen = 0;
                // Stops at count even without a terminator, and the check below then fails. A
                // string of 8 units therefore holds at most 7 before its zero.
                while (strLen < count && ByteLoadU16(text + 2 * strLen))
                    ++strLen;
                ASSERTMSG(strLen < MSG_FIELD_COUNT_GET(*cmd), "strLen < MSG_FIELD_COUNT_GET(*cmd)");
                // The length replaces the terminator on the wire: two units go out as 02 00 and 4
                // bytes of text.
                WriteU32(conn, strLen, 2);
                MsgConnWrite(conn, text, strLen * 2);
                break;
            }
            case MSG_FIELD_STRUCT: {
                const uint32_t structCount = src->Value();
                ASSERTMSG(structCount <= MSG_FIELD_COUNT_GET(*cmd), "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
                // One byte is enough, as MsgDefGetRecordBytes allows at most 128 items.
                WriteU32(conn, structCount, 1);
                // A count of zero writes just the count byte and takes nothing more from the
                // source.
                for (uint32_t item = 0; item < structCount; ++item)
                    Encode(conn, cmd + 1, end, src);
                return;  // the item's fields end the definition
            }
            default:
                FATAL("No valid case for switch variable '*cmd'");
        }
    }
}

template <class Source>
void Send(MsgConn* conn, uint32_t id, Source* src) {
    // Before the key arrives a message is dropped without an error, and its arguments are not
    // checked.
    if (conn->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    const MsgSendRow* row = MsgChannelGetSendMsg(conn->channel, id);
    WriteU32(conn, id | SEND_ID_FLAG, 2);
    Encode(conn, row->codes + 1, row->codes + row->count, src);
    // Runs after the fields are written, which is acceptable only because a mismatch is fatal.
    src->End();
    if (conn->queue) {
        // Unlinking first keeps a single entry per connection and moves it to the tail. Without a
        // queue the bytes wait until the buffer fills or MsgConnFlush is called.
        ListUnlink(&conn->queueLink);
        conn->queue->conns.LinkTail(conn);
    }
}

}  // namespace

void MsgConnSendStruct(MsgConn* conn, uint32_t bytes, const void* record) {
    ASSERTMSG(conn, "mc");
    ASSERTMSG(record, "data");
    // The id word must be there before it can be read; RecordSource checks the rest as the fields
    // are taken.
    ASSERTMSG(bytes >= sizeof(uint32_t), "bytes >= sizeof(dword)");
    const uint32_t id = ByteLoadU32(record);
    RecordSource src(record, bytes, id);
    Send(conn, id, &src);
}

// The count includes the id. For a definition of id 5 with one dword, the arguments 5 and 7 with
// count 2 put 05 80 07 00 00 00 in the send buffer.
void MsgConnSendArgs(MsgConn* conn, const MsgArg* args, uint32_t count) {
    ASSERTMSG(conn, "mc");
    ASSERTMSG(args, "msg");
    ASSERTMSG(count, "count");
    const uint32_t id = (uint32_t)args[0];
    ArgSource src(args, count, id);
    Send(conn, id, &src);
}
