#include "base/compress/cmpdict.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/compress/cmphuff.h"
#include "base/compress/cmpio.h"
#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr unsigned MIN_LENGTH = 3;
constexpr unsigned MAX_LENGTH = 258;
constexpr unsigned MIN_LENGTH_OLD = 6;
constexpr unsigned MAX_LENGTH_OLD = 261;
constexpr unsigned WINDOW_MIN_FIELD = MIN_LENGTH - 1;
constexpr unsigned OLD_MIN_FIELD = MIN_LENGTH_OLD - 1;
constexpr int64_t WINDOW_SIZE = 32768;
constexpr uint32_t WINDOW_MASK = 32767;
constexpr int32_t WINDOW_EMPTY = -32769;
constexpr uint32_t OLD_HASH_SIZE = 1u << 18;
constexpr int64_t OLD_NEAR = MAX_LENGTH_OLD;  // k + 1 + 255 with k = 5
constexpr unsigned BLOCK_UNIT = 4096;
constexpr unsigned BLOCK_MAX = 65536;
constexpr unsigned BLOCK_COPY_LIMIT = 5120;
constexpr unsigned MAX_CANDIDATES = 256;  // of the old data

// The window search: positions are filed by their exact first three bytes
// (hashed to WINDOW_HASH_BITS), and a search looks at most at
// WINDOW_CANDIDATES positions that start with the same three bytes (a
// quarter of them when the copy in hand is already WINDOW_GOOD long), and at
// four times as many chain entries in all; it stops at a copy of WINDOW_NICE
// bytes. A copy in hand of WINDOW_LAZY bytes or more is written without
// looking one byte further for a longer one.
constexpr unsigned WINDOW_HASH_BITS = 15;
constexpr unsigned WINDOW_CANDIDATES = 16;
constexpr unsigned WINDOW_GOOD = 8;
constexpr unsigned WINDOW_NICE = 32;
constexpr unsigned WINDOW_LAZY = 16;
// Content without copies (packed media, noise) is not searched at every
// position: once SKIP_AFTER searches in a row found none, each further one
// that finds none passes over the next (misses - SKIP_AFTER) / SKIP_STEP
// positions, at most SKIP_MAX - 1. Every position is still inserted, so
// copies that follow can reach back into it; a copy found ends the run. Text
// and programs rarely go SKIP_AFTER bytes without a three-byte repeat, so
// their streams stay as they were.
constexpr unsigned SKIP_AFTER = 256;
constexpr unsigned SKIP_STEP = 64;
constexpr unsigned SKIP_MAX = 32;

// Byte hashes come from the runtime's key-hash table, as every hash of the
// program does.
const uint32_t* const s_byteHash = g_hashTable.data();

inline uint32_t Load24(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline uint32_t WindowKeyHash(uint32_t key) {
    return (key * 2654435761u) >> (32 - WINDOW_HASH_BITS);
}

// The number of equal bytes at a and b from `from` on, up to `limit`, eight
// at a time while eight remain.
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
    unsigned length = from;
    while (length + 8 <= limit) {
        const uint64_t diff = Load64(a + length) ^ Load64(b + length);
        if (diff)
            return length + (unsigned)(__builtin_ctzll(diff) >> 3);
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        ++length;
    return length;
}

inline unsigned OldOffsetCode(int64_t offset) {
    uint64_t magnitude = offset < 0 ? (uint64_t)-offset : (uint64_t)offset;
    ASSERT(magnitude < 0x80000000u);
    return 2 * CmpDistanceCode((uint32_t)magnitude) + (offset <= 0 ? 1 : 0);
}

// The window tables and a block's values, kept by each thread that
// compresses: the archive writes one file after another, and fresh tables
// for each would cost it more in page faults than the encoding does. A
// block's values fit from the start, so they are never copied to grow.
struct Scratch {
    Scratch() {
        head = static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) << WINDOW_HASH_BITS, 0));
        chain = static_cast<int32_t*>(MEMALLOC(WINDOW_SIZE * sizeof(int32_t), 0));
        litLen.SetCapacity(BLOCK_MAX, 0);
        dist.SetCapacity(BLOCK_MAX, 0);
    }
    ~Scratch() {
        MemFree(head);
        MemFree(chain);
    }
    int32_t* head;
    int32_t* chain;
    TArray<uint16_t> litLen;
    TArray<uint16_t> dist;
    TArray<int32_t> offsets{BLOCK_UNIT};
};

Scratch* NewScratch() {
    return new (MEMALLOC(sizeof(Scratch), 0)) Scratch;
}

void DeleteScratch(Scratch* scratch) {
    scratch->~Scratch();
    MemFree(scratch);
}

// A thread's scratch is made by its first call and freed as the thread ends.
// The pointer and the flag have no destructor, so they still answer when an
// object that ends after the scratch compresses: that call gets a scratch of
// its own.
thread_local Scratch* t_scratch = nullptr;
thread_local bool t_scratchFreed = false;
struct ScratchRelease {
    ScratchRelease() { t_scratchFreed = false; }
    ~ScratchRelease() {
        if (t_scratch)
            DeleteScratch(t_scratch);
        t_scratch = nullptr;
        t_scratchFreed = true;
    }
};
thread_local ScratchRelease t_scratchRelease;

class Encoder {
public:
    Encoder(uint8_t* dest, size_t capacityWords, const uint8_t* source, uint32_t size, const uint8_t* old,
        uint32_t oldSize, Scratch* scratch)
        : m_writer(dest, capacityWords), m_src(source), m_size(size), m_old(old), m_oldSize(oldSize),
          m_delta(old != nullptr), m_head(scratch->head), m_chain(scratch->chain), m_litLen(scratch->litLen),
          m_dist(scratch->dist), m_offsets(scratch->offsets) {
        std::fill(m_head, m_head + ((size_t)1 << WINDOW_HASH_BITS), WINDOW_EMPTY);
        uint32_t sum = 0;
        for (unsigned j = 0; j < 8; ++j) {
            m_sum[j] = sum;
            if (j < size)
                sum += s_byteHash[source[j]];
        }
        if (m_delta)
            IndexOldData();
        ClearBlock();
    }
    ~Encoder() {
        MemFree(m_oldHead);
        MemFree(m_oldChain);
    }

    size_t Run() {
        m_writer.Write(m_delta ? 1 : 0, 4);
        m_writer.Write(WINDOW_MIN_FIELD, 4);
        if (m_delta) {
            m_writer.Write(OLD_MIN_FIELD, 4);
            RunDelta();
        } else {
            RunPlain();
        }
        if (m_writer.Overflow())
            return SIZE_MAX;
        WriteBlock();
        m_writer.Flush();
        return m_writer.Overflow() ? SIZE_MAX : m_writer.Bytes();
    }

private:
    // ---- dictionaries ----
    uint32_t OldHashOfNew(uint32_t t) const { return (m_sum[(t + 6) & 7] - m_sum[t & 7]) & (OLD_HASH_SIZE - 1); }

    // The first three bytes at p, which has at least three.
    uint32_t Key(uint32_t p) const {
        return (uint64_t)p + 4 <= m_size ? Load32(m_src + p) & 0xFFFFFF : Load24(m_src + p);
    }

    void Insert(uint32_t p) {
        if ((uint64_t)p + 3 >= m_size)
            return;
        ASSERT(p == m_offset);
        ++m_offset;
        const uint32_t h = WindowKeyHash(Load32(m_src + p) & 0xFFFFFF);
        m_chain[p & WINDOW_MASK] = m_head[h];
        m_head[h] = (int32_t)p;
        // The running sums serve the old data's six-byte hash.
        if (m_delta && (uint64_t)p + 7 < m_size)
            m_sum[p & 7] = m_sum[(p + 7) & 7] + s_byteHash[m_src[p + 7]];
    }

    void InsertRange(uint32_t first, uint32_t last) {
        for (uint32_t p = first; p <= last; ++p)
            Insert(p);
    }

    void IndexOldData() {
        m_oldHead = static_cast<int32_t*>(MEMALLOC(OLD_HASH_SIZE * sizeof(int32_t), 0));
        std::fill(m_oldHead, m_oldHead + OLD_HASH_SIZE, -1);
        m_oldChain = static_cast<int32_t*>(MEMALLOC((size_t)m_oldSize * sizeof(int32_t), 0));
        if (m_oldSize < 7)
            return;
        const uint32_t* t = s_byteHash;
        uint32_t sum = 0;
        for (unsigned i = 0; i < 6; ++i)
            sum += t[m_old[i]];
        for (uint32_t p = 0; p + 6 < m_oldSize; ++p) {
            uint32_t h = sum & (OLD_HASH_SIZE - 1);
            m_oldChain[p] = m_oldHead[h];
            m_oldHead[h] = (int32_t)p;
            sum += t[m_old[p + 6]] - t[m_old[p]];
        }
    }

    // A long earlier copy at p (0, or 3 to 258), found within the bounds
    // above; the nearest among equals. `inHand` is the length of the copy
    // the caller already has.
    unsigned SearchWindow(uint32_t p, uint32_t* distance, unsigned inHand) const {
        if ((uint64_t)p + 2 >= m_size)
            return 0;
        const uint8_t* here = m_src + p;
        const unsigned limit = (unsigned)std::min<uint64_t>(MAX_LENGTH, m_size - p);
        const unsigned nice = std::min(WINDOW_NICE, limit);
        const uint32_t key = Key(p);
        // The next position's chain head, on its way while this one is walked.
        if ((uint64_t)p + 4 < m_size)
            __builtin_prefetch(&m_head[WindowKeyHash(Key(p + 1))]);
        unsigned candidates = inHand >= WINDOW_GOOD ? WINDOW_CANDIDATES / 4 : WINDOW_CANDIDATES;
        unsigned entries = 4 * WINDOW_CANDIDATES;
        unsigned best = 2;
        for (int64_t c = m_head[WindowKeyHash(key)]; (int64_t)p - c <= WINDOW_SIZE && entries;
             c = m_chain[c & WINDOW_MASK], --entries) {
            const uint8_t* there = m_src + c;
            // Chain entries were inserted with four bytes after them.
            if ((Load32(there) & 0xFFFFFF) != key)
                continue;
            if (there[best] == here[best]) {
                const unsigned length = MatchLength(here, there, 3, limit);
                if (length > best) {
                    best = length;
                    *distance = (uint32_t)(p - c - 1);
                    if (length >= nice)
                        break;
                }
            }
            if (!--candidates)
                break;
        }
        return best > 2 ? best : 0;
    }

    // Longest copy of the old data at t (0, or 6 to 261); highest position
    // among equals.
    unsigned SearchOld(uint32_t t, uint32_t* oldPos) const {
        if ((uint64_t)t + 5 >= m_size)
            return 0;
        const uint8_t* here = m_src + t;
        const uint64_t inside = std::min(m_oldSize, m_size);
        unsigned best = 5;
        int32_t c = m_oldHead[OldHashOfNew(t)];
        for (unsigned n = 1; c >= 0; ++n, c = m_oldChain[c]) {
            if ((n == 64 || n == 128 || n == 192) && best > 12)
                break;
            if (n == MAX_CANDIDATES || (uint64_t)t + best >= m_size)
                break;
            if ((uint64_t)c + best >= inside)
                continue;
            const uint8_t* there = m_old + c;
            if (there[best] != here[best] || std::memcmp(there, here, MIN_LENGTH_OLD) != 0)
                continue;
            const unsigned limit =
                (unsigned)std::min<uint64_t>({MAX_LENGTH_OLD, (uint64_t)m_oldSize - c, (uint64_t)m_size - t});
            const unsigned length = MatchLength(here, there, MIN_LENGTH_OLD, limit);
            if (length > best) {
                best = length;
                *oldPos = (uint32_t)c;
                if (length == MAX_LENGTH_OLD)
                    break;
            }
        }
        return best > 5 ? best : 0;
    }

    // ---- parsing ----
    void RunPlain() {
        unsigned pending = 0;
        uint32_t pendingDist = 0;
        uint32_t misses = 0;  // positions in a row that found no copy
        uint32_t skip = 0;    // positions left to pass without a search
        for (uint32_t p = 0; p < m_size;) {
            if (m_writer.Overflow())
                return;
            if (skip) {
                --skip;
                AddLiteral(m_src[p]);
                Insert(p++);
                continue;
            }
            uint32_t dist = 0;
            unsigned length = pending >= WINDOW_LAZY ? 0 : SearchWindow(p, &dist, pending);
            if (!pending) {
                if (!length) {
                    AddLiteral(m_src[p]);
                    if (++misses > SKIP_AFTER)
                        skip = std::min((misses - SKIP_AFTER) / SKIP_STEP, SKIP_MAX - 1);
                } else {
                    misses = 0;
                }
                pending = length;
                pendingDist = dist;
                Insert(p++);
            } else if (pending >= length) {
                AddWindowCopy(pending, pendingDist);
                InsertRange(p, p + pending - 2);
                p += pending - 1;
                pending = 0;
            } else {
                AddLiteral(m_src[p - 1]);
                pending = length;
                pendingDist = dist;
                Insert(p++);
            }
        }
        ASSERT(!pending);
    }

    void RunDelta() {
        unsigned pending = 0;
        bool pendingOld = false;
        uint32_t pendingDist = 0, pendingPos = 0;
        int64_t pendingOffset = 0, preparedCursor = 0;
        int64_t cursor = 0, last = 0;
        for (uint32_t t = 0; t < m_size;) {
            if (m_writer.Overflow())
                return;
            uint32_t oldPos = 0, dist = 0;
            const bool look = pending < WINDOW_LAZY;
            unsigned lengthOld = look ? SearchOld(t, &oldPos) : 0;
            unsigned lengthWin = look ? SearchWindow(t, &dist, pending) : 0;
            if (pending && pending >= std::max(lengthWin, lengthOld)) {
                if (pendingOld) {
                    AddOldCopy(pending, pendingOffset);
                    last = pendingPos;
                } else {
                    AddWindowCopy(pending, pendingDist);
                }
                InsertRange(t, t + pending - 2);
                cursor = preparedCursor;
                t += pending - 1;
                pending = 0;
                continue;
            }
            if (pending)
                AddLiteral(m_src[t - 1]);
            else if (!lengthWin && !lengthOld)
                AddLiteral(m_src[t]);
            pending = 0;
            if (lengthWin || lengthOld) {
                if (lengthWin >= lengthOld) {
                    pending = lengthWin;
                    pendingOld = false;
                    pendingDist = dist;
                    preparedCursor = cursor + lengthWin;
                } else {
                    pending = lengthOld;
                    pendingOld = true;
                    pendingPos = oldPos;
                    pendingOffset = (int64_t)oldPos - cursor;
                    int64_t gap = (int64_t)oldPos - last;
                    preparedCursor = (gap <= OLD_NEAR && gap >= -OLD_NEAR) ? oldPos + lengthOld : cursor + lengthOld;
                }
            }
            Insert(t++);
            ++cursor;
        }
        ASSERT(!pending);
    }

    // ---- block buffer ----
    void ClearBlock() {
        m_litLen.Clear();
        m_dist.Clear();
        m_offsets.Clear();
        std::memset(m_litLenFreq, 0, sizeof(m_litLenFreq));
        std::memset(m_distWindowFreq, 0, sizeof(m_distWindowFreq));
        std::memset(m_distDeltaFreq, 0, sizeof(m_distDeltaFreq));
        m_copies = 0;
        m_mark = 0;
    }

    void AddLiteral(uint8_t byte) {
        m_litLen.Add(byte);
        ++m_litLenFreq[byte];
        EndCheck();
    }

    void AddWindowCopy(unsigned length, uint32_t distance) {
        m_litLen.Add((uint16_t)(256 + length - MIN_LENGTH));
        m_dist.Add((uint16_t)distance);
        ++m_litLenFreq[256 + s_codeLength[length - MIN_LENGTH]];
        ++m_distWindowFreq[CmpDistanceCode(distance)];
        ++m_copies;
        EndCheck();
    }

    void AddOldCopy(unsigned length, int64_t offset) {
        m_litLen.Add((uint16_t)(512 + length - MIN_LENGTH_OLD));
        m_offsets.Add((int32_t)offset);
        ++m_litLenFreq[CMP_LITLEN_SYMBOLS + s_codeLength[length - MIN_LENGTH_OLD]];
        ++m_distDeltaFreq[OldOffsetCode(offset)];
        ++m_copies;
        EndCheck();
    }

    // Cuts a block at 65 536 values, or earlier once copies grow frequent.
    void EndCheck() {
        uint32_t count = m_litLen.Count();
        if (count % BLOCK_UNIT)
            return;
        if (count == BLOCK_MAX || 2 * m_copies - m_mark >= BLOCK_COPY_LIMIT)
            WriteBlock();
        else
            m_mark = m_copies;
    }

    void WriteBlock() {
        uint32_t count = m_litLen.Count();
        if (!count)
            return;
        ++m_blocks;
        CmpBuildCode(m_litLenFreq, m_delta ? CMP_LITLEN_SYMBOLS_DELTA : CMP_LITLEN_SYMBOLS, &m_litLenCode);
        CmpBuildCode(m_distWindowFreq, CMP_DIST_SYMBOLS, &m_distCode);
        CmpWriteCodeTable(&m_writer, m_litLenCode);
        CmpWriteCodeTable(&m_writer, m_distCode);
        if (m_delta) {
            CmpBuildCode(m_distDeltaFreq, CMP_OLD_SYMBOLS, &m_oldCode);
            CmpWriteCodeTable(&m_writer, m_oldCode);
        }
        uint32_t totalCode = (count + BLOCK_UNIT - 1) / BLOCK_UNIT - 1;
        ASSERT(totalCode < 16);
        m_writer.Write(totalCode, 4);

        const uint16_t* dist = m_dist.Ptr();
        const int32_t* offsets = m_offsets.Ptr();
        for (uint16_t value : m_litLen) {
            if (value < 256) {
                CmpWriteSymbol(&m_writer, m_litLenCode, value);
            } else if (value < 512) {
                unsigned v = value - 256u, lc = s_codeLength[v];
                CmpWriteSymbol(&m_writer, m_litLenCode, 256 + lc);
                m_writer.Write(v & ((1u << s_extraBitsLength[lc]) - 1), s_extraBitsLength[lc]);
                uint32_t d = *dist++;
                unsigned dc = CmpDistanceCode(d);
                CmpWriteSymbol(&m_writer, m_distCode, dc);
                m_writer.Write(d & ((1u << s_extraBitsDistance[dc]) - 1), s_extraBitsDistance[dc]);
            } else {
                unsigned v = value - 512u, lc = s_codeLength[v];
                CmpWriteSymbol(&m_writer, m_litLenCode, CMP_LITLEN_SYMBOLS + lc);
                m_writer.Write(v & ((1u << s_extraBitsLength[lc]) - 1), s_extraBitsLength[lc]);
                int32_t o = *offsets++;
                unsigned w = OldOffsetCode(o);
                uint32_t magnitude = o < 0 ? (uint32_t)-(int64_t)o : (uint32_t)o;
                CmpWriteSymbol(&m_writer, m_oldCode, w);
                m_writer.Write(magnitude & ((1u << s_extraBitsDistanceDelta[w]) - 1), s_extraBitsDistanceDelta[w]);
            }
        }
        ClearBlock();
    }

    CmpWriter m_writer;
    const uint8_t* m_src;
    uint32_t m_size;
    const uint8_t* m_old;
    uint32_t m_oldSize;
    bool m_delta;

    uint32_t m_sum[8];
    int32_t* const m_head;
    int32_t* const m_chain;
    uint32_t m_offset = 0;
    int32_t* m_oldHead = nullptr;
    int32_t* m_oldChain = nullptr;

    TArray<uint16_t>& m_litLen;
    TArray<uint16_t>& m_dist;
    TArray<int32_t>& m_offsets;
    uint32_t m_litLenFreq[CMP_LITLEN_SYMBOLS_DELTA];
    uint32_t m_distWindowFreq[CMP_DIST_SYMBOLS];
    uint32_t m_distDeltaFreq[CMP_OLD_SYMBOLS];
    uint32_t m_copies = 0;
    uint32_t m_mark = 0;
    uint32_t m_blocks = 0;
    CmpCode m_litLenCode;
    CmpCode m_distCode;
    CmpCode m_oldCode;
};

}  // namespace

size_t CmpEncode(uint8_t* dest, size_t capacityWords, const uint8_t* source, uint32_t sourceBytes,
    const uint8_t* oldSource, uint32_t oldSourceBytes) {
    ASSERT(!oldSource || oldSourceBytes);
    Scratch* scratch = t_scratch;
    Scratch* own = nullptr;
    if (!scratch && t_scratchFreed) {
        scratch = own = NewScratch();
    } else if (!scratch) {
        // Its destructor frees the scratch as the thread ends.
        (void)&t_scratchRelease;
        scratch = t_scratch = NewScratch();
    }
    Encoder* encoder = new (MEMALLOC(sizeof(Encoder), 0))
        Encoder(dest, capacityWords, source, sourceBytes, oldSource, oldSourceBytes, scratch);
    size_t bytes = encoder->Run();
    encoder->~Encoder();
    MemFree(encoder);
    if (own)
        DeleteScratch(own);
    return bytes;
}
