/*
 * Parses chunk containers from memory, lets callers read and rewrite chunks by id, and serialises
 * the result. Opening fills a hash table with chunk records that point into the source block or a
 * private copy of it; writing switches a record to its own buffer. A read count and a write flag,
 * checked by assertions, keep the two uses of a chunk apart. A running total of the serialised
 * size follows each chunk change, and saving relies on it to size the output before writing.
 */
#include "base/services/riff.h"

#include "base/rtl/byteio.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"

namespace {

constexpr uint32_t CHUNK_FLAG_WRITE_LOCK = 1;
constexpr uint32_t RIFF_CHUNK_SLOTS = 8;
constexpr uint32_t RIFF_CHUNK_MAX_SLOTS = 1024;
constexpr uint32_t RIFF_WRITE_CHUNK = 256;

struct RiffChunk {
    uint32_t id;  // first word: the hash key
    uint32_t flags = 0;
    uint32_t readLock = 0;
    // Points into the caller's block, the container's m_copy or this record's writeBuffer, and
    // owns nothing itself. It is null while the chunk is being written.
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    TArray<uint8_t> writeBuffer{RIFF_WRITE_CHUNK};
    THashLink link;

    explicit RiffChunk(uint32_t chunkId) : id(chunkId) {}
};

class CRiff : public HandleObject {
public:
    uint8_t m_type = RIFF_TYPE_INVALID;
    uint32_t m_flags = 0;
    // The exact size RiffSave will produce: the 5-byte header, plus 8 bytes and the data for each
    // chunk that has data. One chunk of 10 bytes gives 5 + 8 + 10 = 23.
    uint32_t m_bytes = RIFF_HEADER_BYTES;
    uint8_t* m_copy = nullptr;  // own copy of the parsed block
    THashTableDeclare<RiffChunk, &RiffChunk::link> m_chunks{RIFF_CHUNK_SLOTS, RIFF_CHUNK_MAX_SLOTS};

    ~CRiff() override {
        while (RiffChunk* chunk = m_chunks.Head()) {
            ASSERT(!chunk->readLock);
            ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
            m_chunks.Remove(chunk);
            delete chunk;
        }
        MemFree(m_copy);
    }

    RiffChunk* Find(uint32_t id) const { return HashTableFindUint32(&m_chunks, id); }

    RiffChunk* Add(uint32_t id) {
        RiffChunk* chunk = new RiffChunk(id);
        m_chunks.Add(chunk, HashKey32(id));
        return chunk;
    }
};

CRiff* Lookup(HRiff riff) {
    CRiff* object = static_cast<CRiff*>(HandleLookup(riff, 0));
    ASSERT(object);
    return object;
}

HRiff MakeHandle(CRiff* object) {
    return (HRiff)HandleCreate(object, "HRiff", 0, nullptr, nullptr);
}

}  // namespace

uint8_t RiffGetType(uint32_t size, const void* data) {
    ASSERT(data);
    if (!data)
        return RIFF_TYPE_INVALID;
    ByteReader header(data, size);
    uint32_t signature = header.U32();
    uint8_t type = header.U8();
    // Both reads are checked together here, so a block shorter than 5 bytes is refused whatever
    // values the reads returned.
    if (header.Failed() || signature != RIFF_SIGNATURE || type >= RIFF_TYPES)
        return RIFF_TYPE_INVALID;
    return type;
}

HRiff RiffOpenMemory(uint32_t flags, uint32_t size, const void* data) {
    ASSERT(data);
    ASSERT(size);
    ASSERT(!(flags & ~(RIFF_OPEN_IN_PLACE | RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)));
    if (!data || !size)
        return nullptr;
    uint8_t type = RiffGetType(size, data);
    if (type == RIFF_TYPE_INVALID) {
        LogMsg(LOG_WARNING, "Riff: Invalid header");
        return nullptr;
    }

    CRiff* riff = new CRiff;
    riff->m_flags = flags;
    riff->m_type = type;
    const uint8_t* block = static_cast<const uint8_t*>(data);
    // Chunk records keep pointers into the block, so without the in-place flag it is copied first
    // and the caller may free its own at once.
    if (!(flags & RIFF_OPEN_IN_PLACE)) {
        riff->m_copy = static_cast<uint8_t*>(MEMDUP(data, size, 0));
        block = riff->m_copy;
    }

    // A chunk that claims more than remains ends the container.
    ByteReader reader(block, size);
    reader.Skip(RIFF_HEADER_BYTES);
    while (reader.Remaining() >= RIFF_CHUNK_HDR_BYTES) {
        uint32_t id = reader.U32();
        uint32_t bytes = reader.U32();
        const uint8_t* chunkData = reader.Take(bytes);
        if (!chunkData)
            break;
        // The chunk header is already consumed, so parsing goes on at the next chunk, and an
        // earlier chunk with the same id keeps its data.
        if (!bytes) {
            LogMsg(LOG_WARNING, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        RiffChunk* chunk = riff->Find(id);
        if (!chunk) {
            chunk = riff->Add(id);
        } else if (chunk->bytes) {
            // The later copy of a repeated id replaces the earlier one, in
            // the count as in the data, so the container can be saved again.
            riff->m_bytes -= RIFF_CHUNK_HDR_BYTES + chunk->bytes;
        }
        // If id 7 comes first with 10 bytes and then with 4, the total goes from 5 to 23, back to
        // 5 and then to 17.
        chunk->data = chunkData;
        chunk->bytes = bytes;
        riff->m_bytes += RIFF_CHUNK_HDR_BYTES + bytes;
    }
    return MakeHandle(riff);
}

HRiff RiffCreate(uint8_t type) {
    ASSERT(type != RIFF_TYPE_INVALID && type < RIFF_TYPES);
    if (type == RIFF_TYPE_INVALID || type >= RIFF_TYPES)
        return nullptr;
    CRiff* riff = new CRiff;
    riff->m_type = type;
    // RiffChunkWriteBegin and RiffChunkWriteEnd assert a create flag, so a container opened
    // without one is for reading only.
    riff->m_flags = RIFF_CREATE_WRITE;
    return MakeHandle(riff);
}

const void* RiffChunkLock(HRiff handle, uint32_t id, uint32_t* size) {
    CRiff* riff = Lookup(handle);
    *size = 0;
    RiffChunk* chunk = riff->Find(id);
    if (!chunk)
        return nullptr;
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    // An empty chunk takes no lock, so a caller that gets null must not call RiffChunkUnlock,
    // which asserts a nonzero count.
    if (!chunk->bytes)
        return nullptr;
    ++chunk->readLock;
    *size = chunk->bytes;
    return chunk->data;
}

void RiffChunkUnlock(HRiff handle, uint32_t id) {
    CRiff* riff = Lookup(handle);
    RiffChunk* chunk = riff->Find(id);
    ASSERT(chunk);
    if (!chunk)
        return;
    ASSERT(chunk->readLock);
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    --chunk->readLock;
}

TArray<uint8_t>* RiffChunkWriteBegin(HRiff handle, uint32_t id) {
    CRiff* riff = Lookup(handle);
    ASSERT(riff->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk* chunk = riff->Find(id);
    if (chunk) {
        ASSERTMSG(!(riff->m_flags & RIFF_CREATE_APPEND), "append mode only adds chunks");
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        ASSERT(!chunk->readLock);
        // An empty chunk is not in the total, so only one with data is taken off.
        // RiffChunkWriteEnd adds the new size.
        if (chunk->bytes) {
            ASSERT(riff->m_bytes > chunk->bytes + RIFF_CHUNK_HDR_BYTES);
            riff->m_bytes -= chunk->bytes + RIFF_CHUNK_HDR_BYTES;
        }
        chunk->data = nullptr;
        chunk->bytes = 0;
    } else {
        chunk = riff->Add(id);
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->writeBuffer.Clear();
    return &chunk->writeBuffer;
}

void RiffChunkWriteEnd(HRiff handle, uint32_t id) {
    CRiff* riff = Lookup(handle);
    ASSERT(riff->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk* chunk = riff->Find(id);
    ASSERT(chunk);
    if (!chunk)
        return;
    ASSERT(chunk->flags & CHUNK_FLAG_WRITE_LOCK);
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // The pointer is taken only now, because filling the buffer can move its storage. For the same
    // reason the caller must not add to the buffer after this call.
    chunk->data = chunk->writeBuffer.Ptr();
    chunk->bytes = chunk->writeBuffer.Count();
    if (chunk->bytes) {
        ASSERTMSG((uint64_t)riff->m_bytes + RIFF_CHUNK_HDR_BYTES + chunk->bytes <= 0xFFFFFFFFull,
                  "container too large");
        riff->m_bytes += RIFF_CHUNK_HDR_BYTES + chunk->bytes;
    }
}

void RiffSave(HRiff handle, TArray<uint8_t>* array) {
    CRiff* riff = Lookup(handle);
    ASSERT(array);
    uint32_t start = array->Count();
    ASSERT((uint64_t)start + riff->m_bytes <= 0xFFFFFFFFull);
    array->SetCount(start + riff->m_bytes);
    ByteWriter out(array->Ptr() + start, riff->m_bytes);
    out.U32(RIFF_SIGNATURE);
    out.U8(riff->m_type);
    for (RiffChunk* chunk = riff->m_chunks.Head(); chunk; chunk = riff->m_chunks.Next(chunk)) {
        // Empty chunks are not in m_bytes, so writing even their headers would exceed the space
        // reserved above. A chunk still open for writing has zero bytes and is left out too.
        if (!chunk->bytes)
            continue;
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        out.U32(chunk->id);
        out.U32(chunk->bytes);
        out.Bytes(chunk->data, chunk->bytes);
        ASSERT(out.Ok());
    }
    ASSERT(out.Offset() == riff->m_bytes);
}
