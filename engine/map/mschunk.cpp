/*
 * Reads and writes tagged sub-records inside a map chunk's payload. The readers share ReadHeader,
 * which moves the caller's cursor past the header, and then test the stated length against the
 * end, so on success the cursor stands at the payload. A writer appends a header whose length may
 * still be unknown, then the payload, and has the length overwritten once the buffer shows how
 * much was added.
 */
#include "engine/map/mschunk.h"

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"

namespace {

// Reads a header whatever its tag; 0 when it does not fit.
uint32_t ReadHeader(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag, uint32_t* bytes) {
    const uint8_t* p = *cursor;
    size_t avail = p <= end ? (size_t)(end - p) : 0;
    if (stage == MAP_STAGE_STRIP) {
        ASSERTMSG(bytes == nullptr, "bytes == NULL");
        if (avail < 1)
            return 0;
        *tag = p[0];
        *cursor = p + 1;
        return 1;
    }
    // A header that does not fit leaves the cursor where it was; one that fits moves it, whatever
    // the caller then makes of the tag.
    if (avail < 5)
        return 0;
    *tag = p[0];
    uint32_t length = ByteLoadU32(p + 1);
    *cursor = p + 5;
    if (bytes)
        *bytes = length;
    return 1;
}

// Outside Stripped: whether a payload of the length just read fits.
uint32_t Fits(const uint8_t* cursor, const uint8_t* end) {
    // Rereads the length from the four bytes behind the cursor, so it also works when the caller
    // passed no `bytes`. Valid only straight after ReadHeader has stepped over a five-byte header.
    return ByteLoadU32(cursor - 4) <= (size_t)(end - cursor);
}

}  // namespace

uint32_t MsChunkRead(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint32_t* bytes) {
    ASSERT(tag < 256);
    uint32_t found;
    if (!ReadHeader(stage, cursor, end, &found, bytes))
        return 0;
    if (found != tag)
        return 0;
    if (stage == MAP_STAGE_STRIP)
        return 1;
    return Fits(*cursor, end);
}

uint32_t MsChunkReadAny(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag, uint32_t* bytes) {
    ASSERT(tag);
    if (!ReadHeader(stage, cursor, end, tag, bytes))
        return 0;
    if (stage == MAP_STAGE_STRIP)
        return 1;
    return Fits(*cursor, end);
}

uint32_t MsChunkSkip(uint32_t stage, const uint8_t** cursor, const uint8_t* end) {
    ASSERT(stage != MAP_STAGE_STRIP);
    uint32_t tag, length;
    if (!ReadHeader(stage, cursor, end, &tag, &length))
        return 0;
    // The cursor never leaves the chunk, even when the length overruns it.
    if (length > (size_t)(end - *cursor)) {
        *cursor = end;
        return 0;
    }
    *cursor += length;
    return 1;
}

void MsChunkWrite(uint32_t stage, uint32_t tag, uint32_t bytes, uint32_t* lengthOffset, TArray<uint8_t>* buffer) {
    ASSERT(tag < 256);
    ASSERT(buffer);
    buffer->Add((uint8_t)tag);
    if (stage == MAP_STAGE_STRIP)
        return;
    uint32_t offset = buffer->Count();
    uint8_t length[4];
    ByteStoreU32(length, bytes);
    buffer->Append(length, 4);
    if (lengthOffset)
        *lengthOffset = offset;
}

void MsChunkFinish(uint32_t stage, uint32_t lengthOffset, TArray<uint8_t>* buffer) {
    ASSERT(stage != MAP_STAGE_STRIP);
    ASSERT(buffer && lengthOffset + 4 <= buffer->Count());
    // In an empty buffer the tag takes byte 0 and lengthOffset is 1; after 10 payload bytes
    // Count() is 15, and 15 - 1 - 4 stores 10. Call it before anything that follows the payload is
    // appended.
    ByteStoreU32(buffer->Ptr() + lengthOffset, buffer->Count() - lengthOffset - 4);
}
