// Little-endian bytes of files and the network. The loads and stores read or
// write at a place the caller has already checked; ByteReader and ByteWriter
// check every field against the bytes held and keep a sticky failure flag, so
// a parser can read a whole record and test once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t ByteLoadU16(const void* p) {
    const uint8_t* b = (const uint8_t*)p;
    return (uint16_t)(b[0] | (b[1] << 8));
}
inline uint32_t ByteLoadU32(const void* p) {
    const uint8_t* b = (const uint8_t*)p;
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
inline uint64_t ByteLoadU64(const void* p) {
    return (uint64_t)ByteLoadU32(p) | ((uint64_t)ByteLoadU32((const uint8_t*)p + 4) << 32);
}
inline void ByteStoreU16(void* p, uint16_t v) {
    uint8_t* b = (uint8_t*)p;
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
}
inline void ByteStoreU32(void* p, uint32_t v) {
    uint8_t* b = (uint8_t*)p;
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
    b[2] = (uint8_t)(v >> 16);
    b[3] = (uint8_t)(v >> 24);
}
inline void ByteStoreU64(void* p, uint64_t v) {
    ByteStoreU32(p, (uint32_t)v);
    ByteStoreU32((uint8_t*)p + 4, (uint32_t)(v >> 32));
}
// Big-endian forms, for the digests whose words are stored that way.
inline uint32_t ByteLoadU32Be(const void* p) {
    const uint8_t* b = (const uint8_t*)p;
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}
inline void ByteStoreU32Be(void* p, uint32_t v) {
    uint8_t* b = (uint8_t*)p;
    b[0] = (uint8_t)(v >> 24);
    b[1] = (uint8_t)(v >> 16);
    b[2] = (uint8_t)(v >> 8);
    b[3] = (uint8_t)v;
}
inline void ByteStoreU64Be(void* p, uint64_t v) {
    ByteStoreU32Be(p, (uint32_t)(v >> 32));
    ByteStoreU32Be((uint8_t*)p + 4, (uint32_t)v);
}

// A cursor over bytes held in memory. A read past the end fails the reader:
// it answers 0 (or null), moves nowhere, and every later read fails as well.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size) : m_data((const uint8_t*)data), m_size(data ? size : 0) {}

    uint8_t U8() { return Has(1) ? m_data[m_pos++] : (uint8_t)Fail(); }
    uint16_t U16() { return Has(2) ? ByteLoadU16(Advance(2)) : (uint16_t)Fail(); }
    uint32_t U32() { return Has(4) ? ByteLoadU32(Advance(4)) : (uint32_t)Fail(); }
    uint64_t U64() { return Has(8) ? ByteLoadU64(Advance(8)) : Fail(); }
    int8_t I8() { return (int8_t)U8(); }
    int16_t I16() { return (int16_t)U16(); }
    int32_t I32() { return (int32_t)U32(); }
    int64_t I64() { return (int64_t)U64(); }
    float F32() {
        uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    double F64() {
        uint64_t bits = U64();
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // Copies the next bytes; on failure the destination is zero-filled.
    bool Bytes(void* dest, size_t bytes);
    // Reads `units` 16-bit units into dest (no terminator is added or
    // expected); on failure the destination is zero-filled.
    bool Utf16(char16_t* dest, size_t units);
    // The next bytes in place, or null.
    const uint8_t* Take(size_t bytes) { return Has(bytes) ? Advance(bytes) : (Fail(), nullptr); }
    bool Skip(size_t bytes) { return Take(bytes) != nullptr || bytes == 0; }
    // A reader over the next bytes; this reader moves past them. A failed
    // reader is returned when they are not all held.
    ByteReader Sub(size_t bytes);
    // Moves to an offset from the start (at most the size).
    bool Seek(size_t offset);

    // True when the next `bytes` are held and nothing has failed yet.
    bool Has(size_t bytes) const { return !m_failed && bytes <= m_size - m_pos; }
    size_t Remaining() const { return m_failed ? 0 : m_size - m_pos; }
    size_t Offset() const { return m_pos; }
    size_t Size() const { return m_size; }
    const uint8_t* Data() const { return m_data; }
    bool Ok() const { return !m_failed; }
    bool Failed() const { return m_failed; }
    // True when every byte has been read and nothing failed.
    bool AtEnd() const { return !m_failed && m_pos == m_size; }
    // Marks the content bad (a value was out of range); answers 0.
    uint64_t Fail() {
        m_failed = true;
        return 0;
    }

private:
    const uint8_t* Advance(size_t bytes) {
        const uint8_t* p = m_data + m_pos;
        m_pos += bytes;
        return p;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
};

// A cursor writing into a buffer of fixed capacity. A write that does not fit
// fails the writer and writes nothing; later writes fail as well. With a null
// buffer and capacity SIZE_MAX it only counts the bytes a record needs.
class ByteWriter {
public:
    ByteWriter(void* dest, size_t capacity) : m_dest((uint8_t*)dest), m_capacity(capacity) {}

    bool U8(uint8_t v) { return Put(&v, 1); }
    bool U16(uint16_t v) {
        uint8_t b[2];
        ByteStoreU16(b, v);
        return Put(b, 2);
    }
    bool U32(uint32_t v) {
        uint8_t b[4];
        ByteStoreU32(b, v);
        return Put(b, 4);
    }
    bool U64(uint64_t v) {
        uint8_t b[8];
        ByteStoreU64(b, v);
        return Put(b, 8);
    }
    bool I8(int8_t v) { return U8((uint8_t)v); }
    bool I16(int16_t v) { return U16((uint16_t)v); }
    bool I32(int32_t v) { return U32((uint32_t)v); }
    bool I64(int64_t v) { return U64((uint64_t)v); }
    bool F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        return U32(bits);
    }
    bool F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        return U64(bits);
    }
    bool Bytes(const void* src, size_t bytes) { return Put(src, bytes); }
    bool Utf16(const char16_t* src, size_t units);
    bool Zeros(size_t bytes);
    // Room for the next bytes, to be filled by the caller; null on failure
    // and for a counting writer (test Ok() there).
    uint8_t* Reserve(size_t bytes);

    size_t Offset() const { return m_pos; }
    size_t Remaining() const { return m_failed ? 0 : m_capacity - m_pos; }
    bool Ok() const { return !m_failed; }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

private:
    bool Claim(size_t bytes);
    bool Put(const void* src, size_t bytes);

    uint8_t* m_dest;
    size_t m_capacity;
    size_t m_pos = 0;
    bool m_failed = false;
};
