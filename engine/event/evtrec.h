// Event recordings: every event a context applies, in order, kept in memory
// and saved to a file when the context ends; the file is read back record by
// record for a playback. File: u32 magic "rtve", u32 build id, then records
// {u8 id (bit 7: source event), u16 size for ids of variable size, payload}.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"

constexpr uint32_t EVT_REC_MAGIC = 0x65767472;  // "rtve"
constexpr uint32_t EVT_REC_HEADER_BYTES = 8;
constexpr uint32_t EVT_REC_LIMIT = 0x500000;
constexpr uint32_t HDR_ID_FLAG_SOURCE = 0x80;
constexpr uint32_t EVT_REC_CHUNK_BYTES = 8192;

struct EvtRecChunk {
    TLink link;
    uint32_t used;
    uint32_t capacity;
    uint8_t data[1];
};
using EvtRecChunkList = TListDeclare<EvtRecChunk, &EvtRecChunk::link>;

struct EvtRecorder {
    EvtRecChunkList chunks;
    uint32_t total = 0;
    uint32_t limit = 0;
};

// 1, or 0 when the record would take the recording past its limit.
uint32_t EvtRecWrite(EvtRecorder* recorder, uint32_t id, uint32_t bytes, const void* payload, bool source);
// 1 when the header and every record were written and the file closed.
uint32_t EvtRecSave(EvtRecorder* recorder, const char16_t* fileName);
void EvtRecClear(EvtRecorder* recorder);
// The next record's payload, the position moved past it; none, the position
// unmoved, when no complete record remains or its id is not an event id.
const void* EvtRecRead(const uint8_t** position, const uint8_t* end, uint32_t* id, uint32_t* bytes, bool* source);
// 1 when the magic matches and the build id is the program's; the position
// moves past the header when it is held.
uint32_t EvtRecCheckHeader(const uint8_t** position, const uint8_t* end, uint32_t* buildId);

// Reading a record for a playback, which checks what the records' readers
// rely on: an event id, the fixed size of its id, and the counts inside a
// variable payload (the data of a creation or a post, the strings of the
// input-method blocks) within the record; a creation's file time is not 0.
enum EvtRecReadResult : uint32_t {
    EVT_REC_OK = 0,
    EVT_REC_INCOMPLETE = 1,  // the rest is a record cut short
    EVT_REC_INVALID = 2,     // logged: "Event log file invalid"
};
EvtRecReadResult EvtRecReadChecked(const uint8_t** position, const uint8_t* end, uint32_t* id, uint32_t* bytes,
                                   bool* source, const void** payload);
