// The resumable unpacker of received messages. Input may end anywhere: the
// header bytes gathered so far, the bytes of the current field already
// stored and the length of a string or array are kept, and the next block
// goes on exactly there.
#include <bit>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "net/msg/msgint.h"

static_assert(std::endian::native == std::endian::little, "field bytes are stored as they come");

namespace {

// On FIELD_WAIT the connection keeps its place and the same field is entered again with the next
// block; on FIELD_DONE recvField has already moved on.
enum FieldResult { FIELD_ERROR = -1, FIELD_WAIT = 0, FIELD_DONE = 1 };

// Gathers an 8- or 16-bit header value; false when the input ran out (what
// was gathered stays in the bit buffer).
bool MsgBitsRead(MsgConn* conn, uint32_t bits, uint32_t* value) {
    while (conn->bitCount < bits) {
        if (conn->bitsIn == conn->bitsEnd)
            return false;
        // The first byte is the lowest, so 0f 00 reads as 15. A lone 0f stays in bits with
        // bitCount 8 until the next block.
        conn->bits |= (uint32_t)*conn->bitsIn++ << conn->bitCount;
        conn->bitCount += 8;
    }
    *value = conn->bits & ((1u << bits) - 1);
    conn->bits >>= bits;
    // This comes back to 0 after each successful read, since an interrupted header is retried at
    // the same width. CopyIn depends on that: it takes bytes straight from bitsIn and ignores the
    // bit buffer.
    conn->bitCount -= bits;
    return true;
}

// Stores field bytes until `bytes` of them are held.
bool CopyIn(MsgConn* conn, uint8_t* dest, uint32_t bytes) {
    // recvFieldOffset survives between blocks, so only the missing part is copied. A field of zero
    // bytes is complete at once, even with no input left.
    const uint32_t want = bytes - conn->recvFieldOffset;
    const uint32_t have = (uint32_t)(conn->bitsEnd - conn->bitsIn);
    const uint32_t n = want < have ? want : have;
    MemCopy(dest + conn->recvFieldOffset, conn->bitsIn, n);
    conn->bitsIn += n;
    conn->recvFieldOffset += n;
    return conn->recvFieldOffset == bytes;
}

// Gives the room a field takes in the record, which may exceed what it takes on the wire:
// integers, counts and repeat counts each fill 4 bytes, and strings and arrays their maximum.
uint32_t SlotBytes(const MsgConn* conn, uint32_t code) {
    const uint32_t count = MSG_FIELD_COUNT_GET(code);
    switch (MSG_FIELD_TYPE_GET(code)) {
        case MSG_FIELD_FLOAT2:
            return 8;
        case MSG_FIELD_FLOAT3:
            return 12;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_2:
            return count;
        case MSG_FIELD_ARRAY:
        case MSG_FIELD_ARRAY_2:
            // Set by the count field that precedes the array, so an array code needs its count
            // code before it.
            return conn->recvFieldMaxBytes;
        case MSG_FIELD_STRING:
            return count * 2;
        default:
            return 4;
    }
}

FieldResult ReadField(MsgConn* conn, const uint32_t* end) {
    const uint32_t code = *conn->recvField;
    const uint32_t count = MSG_FIELD_COUNT_GET(code);
    const uint32_t id = ByteLoadU32(conn->recvRecord);
    // Taken before the switch, because the array case resets recvFieldMaxBytes, from which this
    // size comes.
    const uint32_t slotBytes = SlotBytes(conn, code);
    // Definitions were checked when they were registered: their records fit.
    ASSERT(conn->recvWritePos + slotBytes <= conn->recvRecordBytes);
    uint8_t* slot = conn->recvRecord + conn->recvWritePos;
    switch (MSG_FIELD_TYPE_GET(code)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_FLOAT:
        case MSG_FIELD_FLOAT2:
        case MSG_FIELD_FLOAT3:
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_2:
            if (!CopyIn(conn, slot, slotBytes))
                return FIELD_WAIT;
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_2:
            // Cleared only on first entry; clearing again on a resume would wipe bytes already
            // stored. A 1-byte fe thus ends as 254, without sign extension.
            if (!conn->recvFieldOffset)
                ByteStoreU32(slot, 0);
            if (!CopyIn(conn, slot, count))
                return FIELD_WAIT;
            break;
        case MSG_FIELD_COUNT: {
            uint32_t n;
            if (!MsgBitsRead(conn, 16, &n))
                return FIELD_WAIT;
            // Checked before n sets any length, which keeps the later array copy within its slot.
            if (n > count) {
                LogMsg(LOG_ERROR, "MsgConn: message %u counts %u elements, at most %u", id, n, count);
                return FIELD_ERROR;
            }
            ByteStoreU32(slot, n);
            // The index part of the code serves as a shift from elements to bytes: with a shift of
            // 2, two elements of at most four give 8 bytes to read and a slot of 16.
            conn->recvFieldBytes = n << MSG_FIELD_INDEX_GET(code);
            conn->recvFieldMaxBytes = count << MSG_FIELD_INDEX_GET(code);
            break;
        }
        case MSG_FIELD_ARRAY:
        case MSG_FIELD_ARRAY_2:
            if (!CopyIn(conn, slot, conn->recvFieldBytes))
                return FIELD_WAIT;
            // The record buffer is reused, so the unused tail would otherwise show bytes of an
            // earlier message.
            MemZero(slot + conn->recvFieldBytes, slotBytes - conn->recvFieldBytes);
            conn->recvFieldBytes = conn->recvFieldMaxBytes = 0;
            break;
        case MSG_FIELD_STRING:
            // Zero means the length is still to be read. recvFieldBytes could not tell, being 0
            // for an empty string as well.
            if (!conn->recvFieldMaxBytes) {
                uint32_t units;
                if (!MsgBitsRead(conn, 16, &units))
                    return FIELD_WAIT;
                // Equality is refused too, because the terminator needs a unit: a count of 32
                // allows 31.
                if (units >= count) {
                    LogMsg(LOG_ERROR, "MsgConn: message %u holds a string of %u units, at most %u", id, units,
                           count - 1);
                    return FIELD_ERROR;
                }
                conn->recvFieldBytes = units * 2;
                conn->recvFieldMaxBytes = slotBytes;
            }
            if (!CopyIn(conn, slot, conn->recvFieldBytes))
                return FIELD_WAIT;
            ASSERTMSG(conn->recvFieldOffset + sizeof(char16_t) <= conn->recvFieldMaxBytes,
                      "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
            // The terminator and the rest of the slot.
            MemZero(slot + conn->recvFieldBytes, slotBytes - conn->recvFieldBytes);
            // Back to zero, so that a following string reads its own length and the checks at the
            // next message hold.
            conn->recvFieldBytes = conn->recvFieldMaxBytes = 0;
            break;
        case MSG_FIELD_STRUCT: {
            uint32_t n;
            if (!MsgBitsRead(conn, 8, &n))
                return FIELD_WAIT;
            if (n > count) {
                LogMsg(LOG_ERROR, "MsgConn: message %u repeats its items %u times, at most %u", id, n, count);
                return FIELD_ERROR;
            }
            ByteStoreU32(slot, n);
            // This case advances by itself because the next field is not simply the following
            // code. With n of 0 the rest of the definition is skipped; with 3, the first pass
            // starts now and recvStructCount keeps the 2 still to come.
            conn->recvWritePos += slotBytes;
            conn->recvFieldOffset = 0;
            if (!n) {
                conn->recvField = end;
            } else {
                conn->recvStructCount = n - 1;
                conn->recvStructField = ++conn->recvField;
            }
            return FIELD_DONE;
        }
        default:
            ASSERT_SWITCH(MsgField);
    }
    conn->recvWritePos += slotBytes;
    conn->recvFieldOffset = 0;
    ++conn->recvField;
    return FIELD_DONE;
}

}  // namespace

// Returns 1 when the block is used up, even in mid-message, and 0 on a protocol error or when a
// handler returns false. The handler runs from inside this loop, once for each completed message.
int MsgConnUnpack(MsgConn* conn, const uint8_t* data, uint32_t bytes, void* param) {
    conn->bitsIn = data;
    conn->bitsEnd = data + bytes;
    for (;;) {
        // A null recvRow means the connection stands between messages; otherwise the block
        // continues the one already begun.
        if (!conn->recvRow) {
            uint32_t id;
            if (!MsgBitsRead(conn, 16, &id))
                return 1;
            const MsgRecvRow* row = MsgChannelGetRecvMsg(conn->channel, id);
            if (!row) {
                LogMsg(LOG_ERROR, "MsgConn: unknown message id %u on channel %u", id, conn->channelKey);
                return 0;
            }
            // A remainder from the message before would make the first field start at a wrong
            // offset or with a wrong length.
            ASSERTMSG(!conn->recvFieldOffset, "!mc->recvFieldOffset");
            ASSERTMSG(!conn->recvFieldBytes, "!mc->recvFieldBytes");
            ASSERTMSG(!conn->recvFieldMaxBytes, "!mc->recvFieldMaxBytes");
            ASSERTMSG(!conn->recvStructCount, "!mc->recvStructCount");
            ByteStoreU32(conn->recvRecord, id);
            conn->recvRow = row;
            // The first code is passed over, as the id is already stored; it fills the record's
            // first 4 bytes, where writing then resumes.
            conn->recvField = row->codes + 1;
            conn->recvStructField = nullptr;
            conn->recvWritePos = sizeof(uint32_t);
        }
        const uint32_t* end = conn->recvRow->codes + conn->recvRow->count;
        while (conn->recvField < end) {
            switch (ReadField(conn, end)) {
                case FIELD_ERROR:
                    return 0;
                case FIELD_WAIT:
                    return 1;
                case FIELD_DONE:
                    break;
            }
        }
        // Repeats the item codes while recvWritePos keeps growing, so items lie one after another
        // in the record.
        if (conn->recvStructCount) {
            --conn->recvStructCount;
            conn->recvField = conn->recvStructField;
            continue;
        }
        const MsgRecvRow* row = conn->recvRow;
        // Cleared before the handler runs, so the connection is between messages whatever the
        // handler answers.
        conn->recvRow = nullptr;
        // The next message overwrites recvRecord, so a handler must copy what it wants to keep.
        if (!row->dispatch(conn->recvRecord, param)) {
            LogMsg(LOG_ERROR, "MsgConn: handler of message %u failed", ByteLoadU32(conn->recvRecord));
            return 0;
        }
    }
}
