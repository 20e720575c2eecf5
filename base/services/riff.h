// Chunk containers: a signature, a one-byte type and a run of chunks, each a
// 32-bit id, a 32-bit size and that many bytes (little-endian). Containers
// are parsed from memory and built in memory; they never touch files.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"

DECLARE_HANDLE(HRiff);

constexpr uint32_t RIFF_SIGNATURE = 0x6B766666;  // "ffvk"
constexpr uint32_t RIFF_HEADER_BYTES = 5;
constexpr uint8_t RIFF_TYPE_INVALID = 0;
constexpr uint8_t RIFF_TYPES = 9;

constexpr uint32_t RIFF_OPEN_IN_PLACE = 1;  // use the caller's block; it must outlive the container
constexpr uint32_t RIFF_CREATE_WRITE = 2;
constexpr uint32_t RIFF_CREATE_APPEND = 4;

// The header before each chunk's data, 8 bytes in the file.
struct ChunkHdr {
    uint32_t id;
    uint32_t size;
};
constexpr uint32_t RIFF_CHUNK_HDR_BYTES = 8;

// The type of a block that starts with a valid header, else RIFF_TYPE_INVALID.
uint8_t RiffGetType(uint32_t size, const void* data);

// Parses a block. A block without a valid header is refused: null.
HRiff RiffOpenMemory(uint32_t flags, uint32_t size, const void* data);
// An empty container for writing, of type 1 to 8.
HRiff RiffCreate(uint8_t type);

// The chunk's data and size under a read lock; null (size 0) when the chunk
// is missing or empty. Valid until the chunk is rewritten or the container
// closed.
const void* RiffChunkLock(HRiff riff, uint32_t id, uint32_t* size);
void RiffChunkUnlock(HRiff riff, uint32_t id);

// Opens the chunk for writing; the returned buffer is empty.
TArray<uint8_t>* RiffChunkWriteBegin(HRiff riff, uint32_t id);
// The chunk's content becomes what was put in its buffer.
void RiffChunkWriteEnd(HRiff riff, uint32_t id);

// Appends the serialised container to `array`.
void RiffSave(HRiff riff, TArray<uint8_t>* array);

// The container is freed by HandleClose; no locks may be outstanding then.
