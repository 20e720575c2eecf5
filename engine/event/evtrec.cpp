// The in-memory recording of a context's events, its file and the reading
// of recorded records.
#include "engine/event/evtrec.h"

#include <cstdio>
#include <new>

#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"

namespace {

bool IsVariable(uint32_t id) {
    return s_sizeof[id] == EVENT_SIZE_VAR;
}

// A record is never split, so one larger than a standard chunk gets its own capacity, rounded up
// to 1024: 9003 bytes give 9216. The memory comes raw, hence the link constructed in place;
// EvtRecClear runs the matching destructor.
EvtRecChunk* NewChunk(uint32_t need) {
    uint32_t capacity = need > EVT_REC_CHUNK_BYTES ? (need + 1023) & ~1023u : EVT_REC_CHUNK_BYTES;
    auto* chunk = static_cast<EvtRecChunk*>(MEMALLOC(sizeof(EvtRecChunk) + capacity, 0));
    new (&chunk->link) TLink;
    chunk->used = 0;
    chunk->capacity = capacity;
    return chunk;
}

// The word at a 32-bit index of a payload already known to hold it.
uint32_t Word(const void* payload, uint32_t index) {
    return ByteLoadU32(static_cast<const uint8_t*>(payload) + 4 * index);
}

// A count at word `countWord` of a payload whose fixed part is `words` long
// names bytes that follow within the payload.
bool CountFits(const void* payload, uint32_t bytes, uint32_t words, uint32_t countWord) {
    // The size test comes first: it keeps the word read within the payload and the subtraction
    // from wrapping. A post of 20 bytes has 20 - 12 = 8 bytes after its three words, so a count of
    // 9 is refused.
    return bytes >= 4 * words && Word(payload, countWord) <= bytes - 4 * words;
}

bool PayloadValid(uint32_t id, uint32_t bytes, const void* payload) {
    switch (id) {
        // The time base starts from the creation's file time, never 0.
        case EVENT_CREATE: return CountFits(payload, bytes, 4, 3) && ByteLoadU64(payload);
        case EVENT_POST: return CountFits(payload, bytes, 3, 2);
        case EVENT_IME_CANDIDATE_CHANGE:
        case EVENT_IME_CANDIDATE_OPEN: return CountFits(payload, bytes, EVT_IME_CANDIDATE_WORDS, 7);
        case EVENT_IME_READING: return CountFits(payload, bytes, EVT_IME_READING_WORDS, 3);
        case EVENT_IME_COMPOSITION:
            // The two lengths must add up to the total that CountFits has bounded. They are summed
            // in 64 bits because 0xFFFFFFFF + 7 would wrap to 6 and match a total of 6.
            return CountFits(payload, bytes, EVT_IME_COMPOSITION_WORDS, 8) &&
                   (uint64_t)Word(payload, 6) + Word(payload, 7) == Word(payload, 8);
        default: return true;
    }
}

}  // namespace

uint32_t EvtRecWrite(EvtRecorder* recorder, uint32_t id, uint32_t bytes, const void* payload, bool source) {
    ASSERTMSG(id < EVENT_IDS, "id < arrsize(s_sizeof)");
    ASSERTMSG(IsVariable(id) || s_sizeof[id] == bytes, "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    ASSERTMSG(!bytes || payload, "payload");
    // The size field has 16 bits: such a record cannot be kept.
    if (IsVariable(id) && bytes > 0xFFFF)
        return 0;
    // One byte for the id and two for a variable size: a post of 9000 bytes takes 9003.
    uint32_t size = bytes + 1 + (IsVariable(id) ? 2 : 0);
    // Widened so the sum cannot wrap; a record that ends exactly at the limit is kept.
    if ((uint64_t)recorder->total + size > recorder->limit)
        return 0;
    EvtRecChunk* chunk = recorder->chunks.Tail();
    // Only the last chunk is tried, which keeps the records in order; space left in it when a
    // record does not fit stays unused.
    if (!chunk || chunk->capacity - chunk->used < size) {
        chunk = NewChunk(size);
        recorder->chunks.LinkTail(chunk);
    }
    // Bit 7 of the id byte carries the source flag, so an id must leave it clear.
    ASSERTMSG(id < HDR_ID_FLAG_SOURCE, "id < HDR_ID_FLAG_SOURCE");
    uint8_t* at = chunk->data + chunk->used;
    *at++ = (uint8_t)(id | (source ? HDR_ID_FLAG_SOURCE : 0));
    if (IsVariable(id)) {
        ByteStoreU16(at, (uint16_t)bytes);
        at += 2;
    }
    if (bytes)
        MemCopy(at, payload, bytes);
    chunk->used += size;
    recorder->total += size;
    return 1;
}

uint32_t EvtRecSave(EvtRecorder* recorder, const char16_t* fileName) {
    ASSERTMSG(fileName, "filename");
    if (!fileName)
        return 0;
    char narrow[4 * 260];
    if (!OsPathToNative(fileName, narrow, sizeof(narrow)))
        return 0;
    FILE* file = fopen(narrow, "wb");
    if (!file)
        return 0;
    uint8_t header[EVT_REC_HEADER_BYTES];
    ByteStoreU32(header, EVT_REC_MAGIC);
    ByteStoreU32(header + 4, ProductGetBuild());
    bool ok = fwrite(header, 1, sizeof(header), file) == sizeof(header);
    for (EvtRecChunk* chunk = recorder->chunks.Head(); ok && chunk; chunk = recorder->chunks.Next(chunk))
        ok = fwrite(chunk->data, 1, chunk->used, file) == chunk->used;
    // The close stands first so it runs even after a failed write. Its own failure counts too, as
    // buffered bytes may reach the file only here.
    ok = fclose(file) == 0 && ok;
    return ok ? 1 : 0;
}

void EvtRecClear(EvtRecorder* recorder) {
    while (EvtRecChunk* chunk = recorder->chunks.Head()) {
        recorder->chunks.Unlink(chunk);
        chunk->~EvtRecChunk();
        MemFree(chunk);
    }
    recorder->total = 0;
}

namespace {

// The position moves only for a whole record, but the id and source are stored before the checks
// and may be set on failure.
EvtRecReadResult ReadRecord(const uint8_t** position, const uint8_t* end, uint32_t* id, uint32_t* bytes,
                            bool* source, const void** payload) {
    ASSERTMSG(position && *position, "ptr");
    ASSERTMSG(end, "term");
    ASSERTMSG(id, "id");
    ASSERTMSG(bytes, "bytes");
    if (*position >= end)
        return EVT_REC_INCOMPLETE;
    ByteReader reader(*position, (size_t)(end - *position));
    uint8_t head = reader.U8();
    *id = head & 0x7F;
    if (source)
        *source = (head & HDR_ID_FLAG_SOURCE) != 0;
    // Seven bits reach 127, past the table's end, so this test precedes any use of the id as an
    // index.
    if (*id >= EVENT_IDS) {
        LogMsg(LOG_ERROR, "Event log file invalid");
        return EVT_REC_INVALID;
    }
    uint32_t size = IsVariable(*id) ? reader.U16() : s_sizeof[*id];
    const uint8_t* data = reader.Take(size);
    if (reader.Failed())
        return EVT_REC_INCOMPLETE;
    *bytes = size;
    *payload = data;
    *position += reader.Offset();
    return EVT_REC_OK;
}

}  // namespace

EvtRecReadResult EvtRecReadChecked(const uint8_t** position, const uint8_t* end, uint32_t* id, uint32_t* bytes,
                                   bool* source, const void** payload) {
    // Reading on a copy leaves the caller's position at a record whose counts prove bad.
    const uint8_t* at = *position;
    const void* data = nullptr;
    EvtRecReadResult result = ReadRecord(&at, end, id, bytes, source, &data);
    if (result != EVT_REC_OK)
        return result;
    if (!PayloadValid(*id, *bytes, data)) {
        LogMsg(LOG_ERROR, "Event log file invalid");
        return EVT_REC_INVALID;
    }
    *position = at;
    if (payload)
        *payload = data;
    return EVT_REC_OK;
}

// The counts inside the payload are not checked here, and both kinds of failure come back as null.
// The payload points into the caller's bytes.
const void* EvtRecRead(const uint8_t** position, const uint8_t* end, uint32_t* id, uint32_t* bytes, bool* source) {
    const void* payload = nullptr;
    return ReadRecord(position, end, id, bytes, source, &payload) == EVT_REC_OK ? payload : nullptr;
}

uint32_t EvtRecCheckHeader(const uint8_t** position, const uint8_t* end, uint32_t* buildId) {
    ASSERTMSG(position && *position && end, "ptr");
    // A position at or past the end gives an empty reader instead of a wrapped length.
    ByteReader reader(*position, *position < end ? (size_t)(end - *position) : 0);
    uint32_t magic = reader.U32();
    uint32_t build = reader.U32();
    // Stored even when the header does not match, so a caller can name the build found.
    if (buildId)
        *buildId = build;
    if (reader.Failed())
        return 0;
    *position += EVT_REC_HEADER_BYTES;
    return magic == EVT_REC_MAGIC && build == ProductGetBuild();
}
