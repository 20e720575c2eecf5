// A message record built field by field, little-endian, as the message layer
// hands records to their handlers. Chained calls keep the caller's type, so a
// test's record class adds its own Send.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"

template <class Self>
class TestRecordOf {
public:
    explicit TestRecordOf(uint32_t id) { U(id); }
    Self& U(uint32_t v) {
        uint8_t b[4];
        ByteStoreU32(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
        return static_cast<Self&>(*this);
    }
    Self& F(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        return U(v);
    }
    Self& Unit(uint16_t unit) {
        m_bytes.push_back((uint8_t)unit);
        m_bytes.push_back((uint8_t)(unit >> 8));
        return static_cast<Self&>(*this);
    }
    // A text field of `units` UTF-16 units, cut or filled with zeros.
    Self& Str(const std::u16string& text, uint32_t units) {
        for (uint32_t i = 0; i < units; ++i)
            Unit(i < text.size() ? (uint16_t)text[i] : 0);
        return static_cast<Self&>(*this);
    }
    // A count, then a field of `max` 32-bit items.
    Self& Array(const std::vector<uint32_t>& words, uint32_t max) {
        U((uint32_t)words.size());
        for (uint32_t i = 0; i < max; ++i)
            U(i < words.size() ? words[i] : 0);
        return static_cast<Self&>(*this);
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

protected:
    std::vector<uint8_t> m_bytes;
};

class TestRecord : public TestRecordOf<TestRecord> {
public:
    using TestRecordOf::TestRecordOf;
};
