// Shared pieces of the model expansion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"

// A growing little-endian byte array.
struct MdlOut {
    std::vector<uint8_t> b;

    void U8(uint32_t v) { b.push_back((uint8_t)v); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void F32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const void* p, size_t n) {
        if (n)
            b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n);
    }
    void Append(const MdlOut& o) { Bytes(o.b.data(), o.b.size()); }
    void PutU32(size_t at, uint32_t v) { ByteStoreU32(&b[at], v); }
    void PutU16(size_t at, uint32_t v) { ByteStoreU16(&b[at], (uint16_t)v); }
    size_t Size() const { return b.size(); }
};

// A full sequence (23 bytes in the file).
struct MdlSeq {
    uint8_t owner;
    uint32_t animId, start, end;
    uint32_t firstEvent, endEvent;
    uint32_t loopOffset;
    uint32_t value;  // f32 bits
};

// One skeleton taking part in a combination; entry 0 is the model's own.
struct MdlSkelInfo {
    std::u16string name;
    uint32_t skeletonIndex = 0;
    uint8_t header[88] = {};
    std::vector<int32_t> eventTimes;
    std::vector<uint8_t> eventKinds;
    std::vector<MdlSeq> sequences;
};

// A display name for messages (an archive id in hex, else the path).
std::u16string MdlDisplayName(const char16_t* path);

#include "base/services/riff.h"

// A container opened in place over bytes that may be anything (empty, not a
// container): null unless they start with a valid header.
inline HRiff MdlOpenContainer(const void* data, uint32_t bytes) {
    if (!data || !bytes || RiffGetType(bytes, data) == RIFF_TYPE_INVALID)
        return nullptr;
    return RiffOpenMemory(RIFF_OPEN_IN_PLACE, bytes, data);
}
