/*
 * Bounds-checked copying between little-endian bytes and the caller's memory. Each request is
 * checked whole before the cursor moves, so one that does not fit sets the sticky flag and leaves
 * the position alone. Writes advance through Claim even with no buffer, which is how a counting
 * writer measures a record.
 */
#include "base/rtl/byteio.h"

bool ByteReader::Bytes(void* dest, size_t bytes) {
    // An empty copy may name no buffer at all (an empty vector's data()).
    if (bytes == 0)
        return !m_failed;
    const uint8_t* p = Take(bytes);
    if (!p) {
        std::memset(dest, 0, bytes);
        return false;
    }
    std::memcpy(dest, p, bytes);
    return true;
}

bool ByteReader::Utf16(char16_t* dest, size_t units) {
    // Halving the bytes left avoids overflow from doubling a huge count: with 5 left, 2 units pass
    // and 3 fail.
    if (units > (m_size - m_pos) / 2 || m_failed) {
        Fail();
        if (units)
            std::memset(dest, 0, units * sizeof(char16_t));
        return false;
    }
    const uint8_t* p = Advance(units * 2);
    for (size_t i = 0; i < units; ++i)
        dest[i] = (char16_t)ByteLoadU16(p + i * 2);
    return true;
}

ByteReader ByteReader::Sub(size_t bytes) {
    const uint8_t* p = Take(bytes);
    ByteReader sub(p, p ? bytes : 0);
    // Null alone is no failure: an empty reader over null data yields it for zero bytes.
    if (!p && bytes)
        sub.Fail();
    if (m_failed)
        sub.Fail();
    return sub;
}

bool ByteReader::Seek(size_t offset) {
    // The end itself is a valid offset; a failed reader cannot be rewound.
    if (m_failed || offset > m_size) {
        Fail();
        return false;
    }
    m_pos = offset;
    return true;
}

bool ByteWriter::Claim(size_t bytes) {
    // m_pos never passes m_capacity, so this subtraction cannot wrap, while m_pos + bytes could.
    if (m_failed || bytes > m_capacity - m_pos) {
        m_failed = true;
        return false;
    }
    m_pos += bytes;
    return true;
}

bool ByteWriter::Put(const void* src, size_t bytes) {
    size_t at = m_pos;
    if (!Claim(bytes))
        return false;
    if (m_dest && bytes)
        std::memcpy(m_dest + at, src, bytes);
    return true;
}

uint8_t* ByteWriter::Reserve(size_t bytes) {
    size_t at = m_pos;
    if (!Claim(bytes) || !m_dest)
        return nullptr;
    return m_dest + at;
}

bool ByteWriter::Utf16(const char16_t* src, size_t units) {
    if (m_failed || units > (m_capacity - m_pos) / 2) {
        m_failed = true;
        return false;
    }
    size_t at = m_pos;
    // Cannot fail, as the check above covers units * 2.
    Claim(units * 2);
    if (m_dest)
        for (size_t i = 0; i < units; ++i)
            ByteStoreU16(m_dest + at + i * 2, (uint16_t)src[i]);
    return true;
}

bool ByteWriter::Zeros(size_t bytes) {
    size_t at = m_pos;
    if (!Claim(bytes))
        return false;
    if (m_dest && bytes)
        std::memset(m_dest + at, 0, bytes);
    return true;
}
