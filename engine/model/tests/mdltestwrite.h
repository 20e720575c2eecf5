// Writers of the packed model forms for the tests, kept apart from the
// readers under test: each field is laid down by hand, little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TestBytes {
    std::vector<uint8_t> b;

    TestBytes& U8(uint32_t v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    TestBytes& U16(uint32_t v) {
        U8(v);
        return U8(v >> 8);
    }
    TestBytes& U32(uint32_t v) {
        U16(v);
        return U16(v >> 16);
    }
    TestBytes& F32(float f) {
        uint32_t v;
        __builtin_memcpy(&v, &f, 4);
        return U32(v);
    }
    TestBytes& Raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    TestBytes& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    TestBytes& Wide(const std::u16string& s) {
        for (char16_t c : s)
            U16(c);
        return U16(0);
    }
    void PutU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (uint8_t)(v >> (8 * i));
    }
    size_t Size() const { return b.size(); }
};

// Key times as second differences: each value's distance from 2 last -
// previous, sign bit 6 set for an addition.
inline std::vector<uint8_t> TestEncodeDeltaDelta(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> out;
    uint32_t last = 0, previous = 0;
    for (uint32_t v : values) {
        uint32_t predicted = 2 * last - previous;
        int64_t d = (int64_t)(int32_t)(v - predicted);
        bool add = d >= 0;
        uint32_t m = (uint32_t)(add ? d : -d);
        uint8_t first = (uint8_t)((m & 0x3F) | (add ? 0x40 : 0));
        m >>= 6;
        std::vector<uint8_t> rest;
        for (int k = 0; k < 3 && m; ++k) {
            rest.push_back((uint8_t)(m & 0x7F));
            m >>= 7;
        }
        if (m)
            rest.push_back((uint8_t)m);  // bits 27 to 31
        if (!rest.empty())
            first |= 0x80;
        out.push_back(first);
        for (size_t k = 0; k < rest.size(); ++k)
            out.push_back((uint8_t)(rest[k] | (k + 1 < rest.size() && k < 3 ? 0x80 : 0)));
        previous = last;
        last = v;
    }
    return out;
}

// One 16-bit value as a signed delta from base.
inline void TestEncodeSignedWord(std::vector<uint8_t>* out, uint16_t value, uint16_t base) {
    uint16_t up = (uint16_t)(value - base);
    bool subtract = up > 32767;
    uint32_t m = subtract ? (uint16_t)(base - value) : up;
    uint8_t first = (uint8_t)((m & 0x3F) | (subtract ? 0x40 : 0));
    if (m < 0x40) {
        out->push_back(first);
        return;
    }
    out->push_back(first | 0x80);
    uint8_t second = (uint8_t)((m >> 6) & 0x7F);
    if (m < 0x2000) {
        out->push_back(second);
        return;
    }
    out->push_back(second | 0x80);
    out->push_back((uint8_t)(m >> 13));
}

// A chunk container: "ffvk", the type byte, then {id, size, bytes} chunks.
struct TestContainer {
    uint8_t type = 2;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;

    TestContainer& Chunk(uint32_t id, const std::vector<uint8_t>& bytes) {
        chunks.emplace_back(id, bytes);
        return *this;
    }
    std::vector<uint8_t> Build() const {
        TestBytes b;
        b.U8('f').U8('f').U8('v').U8('k').U8(type);
        for (const auto& c : chunks)
            b.U32(c.first).U32((uint32_t)c.second.size()).Raw(c.second);
        return b.b;
    }
};
