/*
 * Packs a buffer into a coded stream or a raw copy, and unpacks either. CmpCompress lets CmpEncode
 * write straight into the output and copies the source over it when the stream saves too little;
 * CmpDecompress tells the two apart by the sizes alone. DecodeStream reads a short header, then
 * blocks that each carry their own code tables, until the output is full. It tracks a predicted
 * position in the old data by the same steps as the encoder in cmpdict.cpp, so a change to the
 * format or to those steps has to be made on both sides.
 */
#include "base/compress/cmpapi.h"

#include <cstring>

#include "base/compress/cmpdict.h"
#include "base/compress/cmphuff.h"
#include "base/compress/cmpio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

// The method is the first four bits of the stream; CmpEncode writes 1 when it was given old data.
constexpr unsigned METHOD_PLAIN = 0;
constexpr unsigned METHOD_DELTA = 1;
// Must equal the encoder's BLOCK_UNIT, as block lengths are stored in these units.
constexpr unsigned BLOCK_UNIT = 4096;

// Ranges are half-open, so neighbours do not overlap: 10 bytes at 100 and a range starting at 110
// give false. An empty range overlaps nothing, whatever its pointer.
bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bytes) {
    if (!aBytes || !bytes)
        return false;
    uintptr_t a0 = (uintptr_t)a, b0 = (uintptr_t)b;
    return a0 < b0 + bytes && b0 < a0 + aBytes;
}

// Allocated raw and reused by each block of a call. In a plain stream `old` is never filled, so it
// may be read only when the method is delta.
struct Tables {
    CmpDecodeTable litLen;
    CmpDecodeTable dist;
    CmpDecodeTable old;
};

bool DecodeStream(uint8_t* out, uint32_t outBytes, const uint8_t* in, uint32_t inBytes, const uint8_t* old,
    uint32_t oldBytes, Tables* t) {
    CmpReader reader(in, inBytes);
    unsigned method = reader.Read(4);
    if (method != METHOD_PLAIN && method != METHOD_DELTA)
        return false;
    const bool delta = method == METHOD_DELTA;
    // Minimum lengths are stored less one: the encoder's fields 2 and 5 give 3 for window copies
    // and 6 for old copies.
    const uint32_t windowMin = reader.Read(4) + 1;
    const uint32_t oldMin = delta ? reader.Read(4) + 1 : 0;
    const unsigned alphabet = delta ? CMP_LITLEN_SYMBOLS_DELTA : CMP_LITLEN_SYMBOLS;
    // Positions in the old data; 64-bit so no offset can wrap them.
    int64_t cursor = 0, last = 0;
    // With oldMin 6 this is 261, the encoder's OLD_NEAR.
    const int64_t near = (int64_t)oldMin + 255;

    uint8_t* pos = out;
    uint8_t* const end = out + outBytes;
    while (pos < end) {
        if (!CmpReadCodeTable(&reader, alphabet, &t->litLen) ||
            !CmpReadCodeTable(&reader, CMP_DIST_SYMBOLS, &t->dist) ||
            (delta && !CmpReadCodeTable(&reader, CMP_OLD_SYMBOLS, &t->old)))
            return false;
        // The count is rounded up to whole units: 5000 symbols are stored as 1 and read back as
        // 8192. The last block therefore ends when the output is full, not when the count runs
        // out.
        uint32_t symbols = (reader.Read(4) + 1) * BLOCK_UNIT;
        // A local reader whose address never escapes stays in registers
        // across the byte stores below.
        CmpReader r = reader;
        for (; symbols && pos < end; --symbols) {
            uint32_t entry = t->litLen.m_lookup[r.Peek32() >> (32 - CMP_LOOKUP_BITS)];
            // The low 16 bits of an entry hold the symbol and the bits above them its code length;
            // a bit in 0xFF00 means a symbol of 256 or more, which is a copy.
            if (!(entry & (CMP_ENTRY_LONG | 0xFF00))) {
                // A literal from the look-up alone takes at most
                // CMP_LOOKUP_BITS, so a second one fits in the bits left
                // before the reader needs another word.
                *pos++ = (uint8_t)entry;
                ++cursor;
                r.Drop(entry >> 16);
                // The second literal uses up a symbol of its own. Without the check on `symbols`,
                // the next block's code tables would be decoded as a literal.
                if (symbols > 1 && pos < end) {
                    entry = t->litLen.m_lookup[r.Peek32() >> (32 - CMP_LOOKUP_BITS)];
                    if (!(entry & (CMP_ENTRY_LONG | 0xFF00))) {
                        *pos++ = (uint8_t)entry;
                        ++cursor;
                        r.Drop(entry >> 16);
                        --symbols;
                    }
                }
                r.Refill();
                continue;
            }
            // Nothing has been dropped for this entry yet, so the symbol is decoded again from its
            // first bit.
            int s = CmpDecodeSymbol(&r, t->litLen);
            if ((unsigned)s < 256) {
                *pos++ = (uint8_t)s;
                ++cursor;
                continue;
            }
            if (s < 0)
                return false;
            if (s < (int)CMP_LITLEN_SYMBOLS) {
                unsigned lc = (unsigned)s - 256;
                // Extra length bits (at most 5), a distance code from the
                // look-up (at most CMP_LOOKUP_BITS) and its extra bits (at
                // most 13) all fit in the bits in hand.
                uint32_t length = (s_baseLength[lc] | r.Take(s_extraBitsLength[lc])) + windowMin;
                int d;
                uint32_t entry = t->dist.m_lookup[r.Peek32() >> (32 - CMP_LOOKUP_BITS)];
                if (!(entry & CMP_ENTRY_LONG)) {
                    r.Drop(entry >> 16);
                    d = (int)(entry & 0xFFFF);
                } else {
                    r.Refill();
                    d = CmpDecodeSymbol(&r, t->dist);
                }
                // The cast also turns a negative result, a failed decode, into a large number that
                // is rejected here.
                if ((unsigned)d >= CMP_DIST_CODES_USED)
                    return false;
                // Distances are stored less one, so 0 means the byte just before pos.
                size_t distance = (s_baseDistance[d] | r.Read(s_extraBitsDistance[d])) + 1;
                if (length > (size_t)(end - pos) || distance > (size_t)(pos - out))
                    return false;
                const uint8_t* from = pos - distance;
                cursor += length;
                // The last word may run up to 7 bytes past the copy, hence the spare 8 bytes of
                // room. For length 10 the loop writes 16 bytes and pos is set back to 10, so later
                // output overwrites the excess.
                if (distance >= 8 && (size_t)(end - pos) >= length + 8) {
                    // Whole words: each reads only bytes already written.
                    uint8_t* stop = pos + length;
                    do {
                        std::memcpy(pos, from, 8);
                        pos += 8;
                        from += 8;
                    } while (pos < stop);
                    pos = stop;
                } else if (distance == 1) {
                    if ((size_t)(end - pos) >= length + 8) {
                        // Runs are mostly short: whole words of the byte beat
                        // a call.
                        const uint64_t run = *from * 0x0101010101010101ull;
                        uint8_t* stop = pos + length;
                        do {
                            std::memcpy(pos, &run, 8);
                            pos += 8;
                        } while (pos < stop);
                        pos = stop;
                    } else {
                        std::memset(pos, *from, length);
                        pos += length;
                    }
                } else {
                    // Distances 2 to 7, and longer ones near the end of the output. Going byte by
                    // byte lets a copy read what it has just written: distance 3 after "abc" with
                    // length 7 gives "abcabca".
                    for (uint32_t i = 0; i < length; ++i)
                        pos[i] = from[i];
                    pos += length;
                }
                continue;
            }
            if (!delta || s >= (int)CMP_LITLEN_SYMBOLS_DELTA)
                return false;  // beyond the alphabet
            unsigned lc = (unsigned)s - CMP_LITLEN_SYMBOLS;
            uint32_t length = (s_baseLength[lc] | r.Read(s_extraBitsLength[lc])) + oldMin;
            int w = CmpDecodeSymbol(&r, t->old);
            if (w < 0)
                return false;
            // The low bit of w is the sign, set for zero and negative offsets; the rest selects
            // the magnitude's base.
            unsigned j = (unsigned)w >> 1;
            int64_t magnitude = s_baseDistanceDelta[j] | r.Read(s_extraBitsDistanceDelta[w]);
            int64_t from = cursor + ((w & 1) ? -magnitude : magnitude);
            if (length > (size_t)(end - pos) || from < 0 || from + length > (int64_t)oldBytes)
                return false;
            std::memcpy(pos, old + from, length);
            pos += length;
            int64_t gap = from - last;
            // A jump close to the last old copy moves the cursor there; a far one is taken as a
            // stray and the cursor just advances. With cursor 1000, last 900 and length 20, a copy
            // from 1100 gives 1120, but one from 5000 gives 1020.
            cursor = (gap <= near && gap >= -near) ? from + length : cursor + length;
            last = from;
        }
        reader = r;
        // Zero bits past the end would decode as a stream of their own.
        if (reader.BitsRead() > reader.BitsHeld())
            return false;
    }
    // The writer pads only the last word: a whole word left unread means the
    // stream is not the one this size belongs to.
    return reader.BitsRead() + 32 > reader.BitsHeld();
}

}  // namespace

// The old data must be the bytes CmpCompress was given, since copies refer to it by position. It
// is not read when the data was stored raw or packed with the plain method.
bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
    const void* oldSourceData, uint32_t oldSourceBytes) {
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(outputData || !outputBytes);
    ASSERT(compressedData || !compressedBytes);
    ASSERT(!Overlaps(outputData, outputBytes, compressedData, compressedBytes));
    ASSERT(!Overlaps(outputData, outputBytes, oldSourceData, oldSourceBytes));
    // Both sizes come from files or the network: a mismatch is corrupt data.
    bool ok;
    // CmpCompress never produces more bytes than its source, so a larger size cannot be its
    // output.
    if (compressedBytes > outputBytes) {
        ok = false;
    } else if (compressedBytes == outputBytes) {
        if (outputBytes)
            std::memcpy(outputData, compressedData, outputBytes);
        ok = true;
    } else {
        Tables* tables = static_cast<Tables*>(MEMALLOC(sizeof(Tables), 0));
        ok = DecodeStream(static_cast<uint8_t*>(outputData), outputBytes, static_cast<const uint8_t*>(compressedData),
            compressedBytes, static_cast<const uint8_t*>(oldSourceData), oldSourceBytes, tables);
        MemFree(tables);
    }
    if (!ok)
        LogMsg(LOG_ERROR, "CmpDecompress(): corrupt data");
    return ok;
}

void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData, uint32_t sourceBytes,
    const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags) {
    ASSERT(outputBytes);
    ASSERT(!flags);
    ASSERT(outputData || !sourceBytes);
    ASSERT(sourceData || !sourceBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    // Positions in the encoder's tables are 31-bit.
    ASSERT(sourceBytes <= MAX_ALLOC && oldSourceBytes <= MAX_ALLOC);
    ASSERT(!Overlaps(outputData, sourceBytes, sourceData, sourceBytes));
    ASSERT(!Overlaps(outputData, sourceBytes, oldSourceData, oldSourceBytes));
    const uint8_t* source = static_cast<const uint8_t*>(sourceData);
    // Old data of 100 bytes serves a source of 50 to 200 bytes; outside that range it is ignored.
    // The products are 64-bit so that large sizes do not wrap.
    bool delta = oldSourceData && oldSourceBytes && 2 * (uint64_t)oldSourceBytes >= sourceBytes &&
                 2 * (uint64_t)sourceBytes >= oldSourceBytes;
    size_t streamBytes = SIZE_MAX;
    // Shorter than the shortest stream plus 4: always stored.
    if (sourceBytes >= 12) {
        // Capacity is in 32-bit words, rounded down, so the encoder stays within sourceBytes; it
        // returns SIZE_MAX when the stream does not fit.
        streamBytes = CmpEncode(static_cast<uint8_t*>(outputData), sourceBytes / 4, source, sourceBytes,
            delta ? static_cast<const uint8_t*>(oldSourceData) : nullptr, delta ? oldSourceBytes : 0);
    }
    // SIZE_MAX is tested first because adding 4 to it would wrap to 3 and pass as a tiny stream. A
    // stream is kept if it saves at least 4 bytes: for 100 source bytes, 96 is kept. Its size thus
    // never equals the source's, which is the mark of raw data.
    if (streamBytes == SIZE_MAX || streamBytes + 4 > sourceBytes) {
        if (sourceBytes)
            std::memcpy(outputData, sourceData, sourceBytes);
        *outputBytes = sourceBytes;
    } else {
        *outputBytes = (uint32_t)streamBytes;
    }
    ASSERT(*outputBytes <= sourceBytes);
}
