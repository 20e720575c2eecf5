// Bit I/O of the compressed word stream: 32-bit little-endian words whose
// bits are taken from the most significant down; fields are at most 31 bits
// and are written most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/byteio.h"

// Collects bits in one word and stores it when a field does not fit. Words
// past the output's capacity are dropped and counted as an overflow.
class CmpWriter {
public:
    CmpWriter(uint8_t* dest, size_t capacityWords) : m_dest(dest), m_capacityWords(capacityWords) {}

    void Write(uint32_t value, unsigned bits) {
        if (!bits)
            return;
        if (bits <= m_free) {
            m_free -= bits;
            m_rack |= value << m_free;
            return;
        }
        unsigned over = bits - m_free;
        m_rack |= value >> over;
        Store(m_rack);
        m_free = 32 - over;
        m_rack = value << m_free;
    }

    // Stores the partial word, zero-padded.
    void Flush() {
        if (m_free < 32)
            Store(m_rack);
        m_rack = 0;
        m_free = 32;
    }

    bool Overflow() const { return m_overflow; }
    size_t Bytes() const { return m_words * 4; }

private:
    void Store(uint32_t word) {
        if (m_words < m_capacityWords)
            ByteStoreU32(m_dest + m_words * 4, word);
        else
            m_overflow = true;
        if (!m_overflow)
            ++m_words;
    }

    uint8_t* m_dest;
    size_t m_capacityWords;
    size_t m_words = 0;
    uint32_t m_rack = 0;
    unsigned m_free = 32;
    bool m_overflow = false;
};

// Keeps at least 32 bits in hand in a 64-bit rack, refilled one whole word at
// a time. Trailing bytes that do not make a word are ignored; past the last
// word every bit reads as 0, and the reader counts how far it went.
class CmpReader {
public:
    CmpReader(const uint8_t* src, size_t bytes) : m_src(src), m_words(bytes / 4) {
        Refill();
    }

    // The next 32 bits of the stream, most significant first.
    uint32_t Peek32() const { return (uint32_t)(m_rack >> 32); }

    void Skip(unsigned bits) {
        Drop(bits);
        Refill();
    }

    uint32_t Read(unsigned bits) {
        uint32_t value = Top(bits);
        Skip(bits);
        return value;
    }

    // At least 32 bits are in hand after any Skip, Read or Refill; Drop and
    // Take use bits without topping up, so a caller may use up to 32 in all
    // before its next Refill.
    void Drop(unsigned bits) {
        m_rack <<= bits;
        m_bits -= bits;
    }

    uint32_t Take(unsigned bits) {
        uint32_t value = Top(bits);
        Drop(bits);
        return value;
    }

    void Refill() {
        if (m_bits <= 32) {
            uint32_t word = 0;
            if (m_next < m_words)
                word = ByteLoadU32(m_src + m_next++ * 4);
            else
                ++m_past;
            m_rack |= (uint64_t)word << (32 - m_bits);
            m_bits += 32;
        }
    }

    // Bits taken so far, and the bits the input holds in whole words.
    uint64_t BitsRead() const { return (uint64_t)(m_next + m_past) * 32 - m_bits; }
    uint64_t BitsHeld() const { return (uint64_t)m_words * 32; }

private:
    // The next `bits` (0 to 32) bits, without a branch for none.
    uint32_t Top(unsigned bits) const { return (uint32_t)((m_rack >> 32) >> (32 - bits)); }

    const uint8_t* m_src;
    size_t m_words;
    size_t m_next = 0;
    size_t m_past = 0;  // zero words supplied past the end
    uint64_t m_rack = 0;
    unsigned m_bits = 0;
};
