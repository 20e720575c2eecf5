/*
 * Expands a packed skeleton chunk into the full form in one pass. A single-use object reads the
 * blocks in a fixed stream order, most of them chosen by header flags, and copies, widens or
 * decodes them into separate buffers while filling in the counts of the longer header. Sequences
 * and events of companion animation files are merged in next, and then the sounds can be tied to
 * final sequence indices. Last, the header and blocks are joined in the full order, which differs
 * from the stream's, and appended to the caller's buffer; a malformed block ends the work before
 * that append.
 */
#include "engine/model/mdldecompskel.h"

#include <algorithm>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/model/mdldecompcombine.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdldecompvle.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlreadint.h"

namespace {

// The packed header fills the first 44 bytes of the 88-byte full one. Run stores block counts from
// offset 44 up, and what it does not store stays zero from m_header's initialiser.
constexpr uint32_t PACKED_SKEL_HEADER_BYTES = 44;
// A sound with this id that matches no sequence is kept under index 0x10000; with any other id an
// unmatched sound is logged and dropped.
constexpr uint32_t SOUND_NO_SEQUENCE_ID = 0xD3BDF2C9;
constexpr uint32_t SOUND_NO_SEQUENCE = 0x10000;

// One sound as read, held until its sequence index can be worked out. ordinal counts from 0 among
// the sequences that share animId.
struct PackedSound {
    int32_t time;
    uint32_t animId;
    uint32_t ordinal;
    uint8_t nameIndex;
    uint32_t volume;  // f32 bits
    int16_t pos[3];
};

// Use one object for one Run: the reader moves forward and the block buffers are only appended to,
// so a second Run would add to what the first left.
class SkelExpander {
public:
    SkelExpander(const uint8_t* data, size_t size) : m_r(data, size) {}
    bool Run(const char16_t* modelName, HRiff packed, std::vector<uint8_t>* full, MdlSkelResult* result);

private:
    // Nothing is taken from the reader unless all count * size bytes fit, so callers pass counts
    // straight from the stream.
    bool Copy(uint64_t count, uint64_t size, MdlOut* out) {
        if (!MdlFits(m_r, count, size))
            return false;
        out->Bytes(m_r.Take(count * size), count * size);
        return true;
    }
    // count curve-like records {u32 id, u32 k, k keys of keyBytes}, copied.
    bool CopyCurves(uint32_t count, uint32_t keyBytes, MdlOut* out);
    bool Times(uint32_t count, MdlOut* out);
    bool Tracks(uint32_t n);
    bool TexAnims(uint32_t n);
    void ResolveSounds(const std::vector<MdlSeq>& sequences, const char16_t* modelName);

    ByteReader m_r;
    uint8_t m_header[MODEL_SKEL_HEADER_BYTES] = {};
    // Each block has its own buffer because stream order and full order differ: visibility tracks
    // are read fourteenth but written fourth.
    MdlOut m_cylinders, m_attach, m_tracks, m_vis, m_deformers, m_sounds, m_texAnims, m_scalar, m_cloudScale,
        m_curves8, m_curves5, m_curves20, m_spawns;
    // Events and sequences stay decoded, not as output bytes, because the merge with the animation
    // files may replace them.
    std::vector<int32_t> m_eventTimes;
    std::vector<uint8_t> m_eventKinds;
    std::vector<MdlSeq> m_sequences;
    std::vector<PackedSound> m_packedSounds;
    MdlOut m_sequenceSounds;
    uint32_t m_sequenceSoundCount = 0;
    uint32_t m_soundCount = 0;
};

// The full record is as long as the packed one: with k = 2 and 8-byte keys it is 8 + 16 = 24
// bytes.
bool SkelExpander::CopyCurves(uint32_t count, uint32_t keyBytes, MdlOut* out) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!MdlFits(m_r, 1, 8))
            return false;
        uint32_t id = m_r.U32(), k = m_r.U32();
        out->U32(id);
        out->U32(k);
        if (!Copy(k, keyBytes, out))
            return false;
    }
    return true;
}

bool SkelExpander::Times(uint32_t count, MdlOut* out) {
    // Every time takes at least one byte of the stream.
    if (!MdlFits(m_r, count, 1))
        return false;
    // The check above bounds this allocation by the bytes left in the stream, so a huge count
    // fails before memory is asked for.
    std::vector<uint32_t> times(count);
    uint32_t* cursor = times.data();
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &m_r, count))
        return false;
    for (uint32_t t : times)
        out->U32(t);
    return true;
}

// A packed track is a 16-byte head, three 16-bit key counts and the keys, so 22 bytes is the least
// one can take. In the full form a record with a = 1, b = 2 and c = 0 takes 6 + 16 + 40 = 62
// bytes: each time widens to 4 bytes and each rotation key to four floats.
bool SkelExpander::Tracks(uint32_t n) {
    if (!MdlFits(m_r, n, 22))
        return false;
    MdlOut heads, records;
    for (uint32_t i = 0; i < n; ++i) {
        if (!MdlFits(m_r, 1, 22))
            return false;
        heads.Bytes(m_r.Take(16), 16);
        uint32_t a = m_r.U16(), b = m_r.U16(), c = m_r.U16();
        records.U16(a);
        records.U16(b);
        records.U16(c);
        if (!Times(a, &records) || !Copy(a, 12, &records) || !Times(b, &records))
            return false;
        // Each rotation key has three angle codes of at least one byte, so this bounds the float
        // array allocated next.
        if (!MdlFits(m_r, b, 3))
            return false;
        std::vector<float> quats(4 * (size_t)b);
        if (!MdlDecompRotationKeys(&m_r, b, quats.data()))
            return false;
        for (float q : quats)
            records.F32(q);
        if (!Times(c, &records) || !Copy(c, 12, &records))
            return false;
    }
    // All heads come first in the full form and the variable-length records follow: head 0, head
    // 1, record 0, record 1.
    m_tracks.Append(heads);
    m_tracks.Append(records);
    return true;
}

// Built like Tracks, but with a 20-byte head, two key counts and no rotation keys, so the least
// size is 24 bytes.
bool SkelExpander::TexAnims(uint32_t n) {
    if (!MdlFits(m_r, n, 24))
        return false;
    MdlOut heads, records;
    for (uint32_t i = 0; i < n; ++i) {
        if (!MdlFits(m_r, 1, 24))
            return false;
        heads.Bytes(m_r.Take(20), 20);
        uint32_t a = m_r.U16(), b = m_r.U16();
        records.U16(a);
        records.U16(b);
        if (!Times(a, &records) || !Copy(a, 12, &records) || !Times(b, &records) || !Copy(b, 12, &records))
            return false;
    }
    m_texAnims.Append(heads);
    m_texAnims.Append(records);
    return true;
}

// Turns each (animId, ordinal) pair into an index into the final sequence list, which must be
// sorted by animId for the halving search. With ids 2, 5, 5, 9, a sound with id 5 and ordinal 1
// finds low = 1 and gets index 2; ordinal 2 would reach the 9 and not match.
void SkelExpander::ResolveSounds(const std::vector<MdlSeq>& sequences, const char16_t* modelName) {
    struct Entry {
        uint32_t index;
        // Points into m_packedSounds, which must not change while the entries are in use.
        const PackedSound* sound;
        int32_t time;
    };
    std::vector<Entry> entries;
    for (const PackedSound& s : m_packedSounds) {
        // The first sequence whose id is not below the sound's, by halving.
        size_t low = 0, count = sequences.size();
        while (count > 0) {
            size_t half = count / 2;
            if (sequences[low + half].animId < s.animId) {
                low += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        uint64_t index = (uint64_t)low + s.ordinal;
        if (index < sequences.size() && sequences[index].animId == s.animId) {
            entries.push_back({(uint32_t)index, &s, s.time});
        } else if (s.animId == SOUND_NO_SEQUENCE_ID) {
            // The packed time is replaced by 0 here, both for sorting and in the output.
            entries.push_back({SOUND_NO_SEQUENCE, &s, 0});
        } else {
            LogMsg(LOG_ERROR, "Model (%S): Sound effect missing sequence %u:%u",
                    MdlDisplayName(modelName).c_str(), s.animId, s.ordinal);
        }
    }
    // Sorted by sequence, then time. Being stable, the sort keeps stream order among equals, and
    // so among all sounds tied to no sequence, whose times are all 0.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.index != b.index ? a.index < b.index : a.time < b.time;
    });
    // The indices form an array of their own, followed by 18-byte sound records and then the
    // 12-byte sequence sounds as read.
    for (const Entry& e : entries)
        m_sounds.U32(e.index);
    for (const Entry& e : entries) {
        m_sounds.U32((uint32_t)e.time);
        m_sounds.U32(e.sound->nameIndex);
        m_sounds.U32(e.sound->volume);
        for (int16_t p : e.sound->pos)
            m_sounds.U16((uint16_t)p);
    }
    m_sounds.Append(m_sequenceSounds);
    // Counts the sounds kept, which can be fewer than were packed.
    m_soundCount = (uint32_t)entries.size();
}

// Each full record is 23 bytes against 22 packed: it gains the owner byte, and loopOffset now
// comes before value.
void WriteSequences(const std::vector<MdlSeq>& sequences, MdlOut* out) {
    for (const MdlSeq& s : sequences) {
        out->U8(s.owner);
        out->U32(s.animId);
        out->U32(s.start);
        out->U32(s.end);
        out->U8(s.firstEvent);
        out->U8(s.endEvent);
        out->U32(s.loopOffset);
        out->U32(s.value);
    }
}

void WriteEvents(const std::vector<int32_t>& times, const std::vector<uint8_t>& kinds, MdlOut* out) {
    for (int32_t t : times)
        out->U32((uint32_t)t);
    out->Bytes(kinds.data(), kinds.size());
}

// The reads must stay in exactly this order, since the stream carries no block ids and a skipped
// or misread block would shift all that follow. full is touched only at the very end, so a false
// return leaves it as it was.
bool SkelExpander::Run(const char16_t* modelName, HRiff packed, std::vector<uint8_t>* full,
                       MdlSkelResult* result) {
    if (!MdlFits(m_r, 1, PACKED_SKEL_HEADER_BYTES))
        return false;
    m_r.Bytes(m_header, PACKED_SKEL_HEADER_BYTES);
    uint8_t* h = m_header;
    uint32_t flags = ByteLoadU32(h + 8);
    uint32_t cylinderCount = ByteLoadU32(h + 20);
    uint32_t sequenceCount = ByteLoadU32(h + 24);
    result->classFlags = ByteLoadU32(h + 28);

    // 1: cylinders.
    if (!Copy(cylinderCount, 16, &m_cylinders))
        return false;
    // 2: attach points.
    if (flags & 0x8) {
        uint32_t n = m_r.U32();
        if (!Copy(n, 24, &m_attach))
            return false;
        ByteStoreU32(h + 52, n);
    }
    // 3: tracks.
    if (flags & 0x10) {
        uint32_t n = m_r.U32(), w = m_r.U32();
        if (!m_r.Ok() || !Tracks(n))
            return false;
        ByteStoreU32(h + 44, n);
        ByteStoreU32(h + 48, w);
    }
    // 4: events.
    if (flags & 0x100) {
        uint32_t n = m_r.U32();
        // An event takes 5 bytes, a 32-bit time and a kind byte, with all times ahead of all
        // kinds. The header field for the count is 16 bits wide, hence the limit.
        if (n > 0xFFFF || !MdlFits(m_r, n, 5))
            return false;
        m_eventTimes.resize(n);
        for (int32_t& t : m_eventTimes)
            t = m_r.I32();
        m_eventKinds.resize(n);
        m_r.Bytes(m_eventKinds.data(), m_eventKinds.size());
    }
    // 5: sequences, widened to the full form.
    if (sequenceCount) {
        if (!MdlFits(m_r, sequenceCount, 22))
            return false;
        m_sequences.resize(sequenceCount);
        for (MdlSeq& q : m_sequences) {
            q.owner = 0;
            q.animId = m_r.U32();
            q.start = m_r.U32();
            q.end = m_r.U32();
            q.firstEvent = m_r.U8();
            q.endEvent = m_r.U8();
            q.value = m_r.U32();
            q.loopOffset = m_r.U32();
        }
    }
    // 6: deformer lists.
    if (flags & 0x4000) {
        uint32_t n = m_r.U32();
        // This block alone turns down a count of zero when its flag is set.
        if (!n || n > 0xFFFF || !m_r.Ok())
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!MdlFits(m_r, 1, 16))
                return false;
            // Looks ahead at the word count inside the 16-byte head without moving the reader, so
            // that the copy below still takes the whole head. With k = 3 the record is 16 + 12 =
            // 28 bytes.
            uint32_t k = ByteLoadU32(m_r.Data() + m_r.Offset() + 12);
            if (!Copy(1, 16, &m_deformers) || !Copy(k, 4, &m_deformers))
                return false;
        }
        ByteStoreU16(h + 82, (uint16_t)n);
    }
    // 7: sounds, kept aside until the sequences are final.
    if (flags & 0x200) {
        uint32_t w = m_r.U32(), o = m_r.U32();
        // The low 16 bits hold the sound count and bit 16 selects two-byte ordinals: w = 0x10003
        // means 3 records of 21 bytes, 63 in all.
        uint32_t m = w & 0xFFFF, size = (w & 0x10000) ? 21 : 20;
        // Both arrays are checked as one sum, in 64 bits so that a large o cannot wrap it.
        if (!m_r.Ok() || !MdlFits(m_r, 1, (uint64_t)m * size + 12ull * o))
            return false;
        m_packedSounds.resize(m);
        for (PackedSound& x : m_packedSounds) {
            x.time = m_r.I32();
            x.animId = m_r.U32();
            x.ordinal = size == 21 ? m_r.U16() : m_r.U8();
            x.nameIndex = m_r.U8();
            x.volume = m_r.U32();
            for (int16_t& p : x.pos)
                p = m_r.I16();
        }
        // The result needs no test, as the check above already covered these bytes.
        Copy(o, 12, &m_sequenceSounds);
        m_sequenceSoundCount = o;
    }
    // 8: scalar curves.
    if (flags & 0x40) {
        uint32_t n = m_r.U32();
        if (n > 0xFFFF || !CopyCurves(n, 8, &m_scalar))
            return false;
        ByteStoreU16(h + 80, (uint16_t)n);
    }
    // 9: texture animations.
    if (flags & 0x20) {
        uint32_t n = m_r.U32(), w = m_r.U32();
        if (!m_r.Ok() || !TexAnims(n))
            return false;
        ByteStoreU32(h + 72, n);
        ByteStoreU32(h + 76, w);
    }
    // 10 to 12: constant curves with 8-, 5- and 20-byte keys.
    const struct {
        // offset names a single header byte, so a count above 255 fails instead of being cut.
        uint32_t flag, key, offset;
        MdlOut* out;
    } constants[] = {{0x800, 8, 85, &m_curves8}, {0x2000, 5, 86, &m_curves5}, {0x1000, 20, 87, &m_curves20}};
    for (const auto& c : constants) {
        if (!(flags & c.flag))
            continue;
        uint32_t n = m_r.U32();
        if (n > 0xFF || !CopyCurves(n, c.key, c.out))
            return false;
        h[c.offset] = (uint8_t)n;
    }
    // 13: spawn events, their bytes widened.
    if (flags & 0x8000) {
        uint32_t n = m_r.U32();
        if (n > 0xFFFF || !MdlFits(m_r, n, 6))
            return false;
        // The stream holds three arrays: times, skip bytes, name bytes. The full form keeps the
        // times as an array but pairs the other two, so n = 2 grows from 12 bytes to 24.
        for (uint32_t i = 0; i < n; ++i)
            m_spawns.U32(m_r.U32());
        std::vector<uint8_t> skip(n), names(n);
        m_r.Bytes(skip.data(), skip.size());
        m_r.Bytes(names.data(), names.size());
        for (uint32_t i = 0; i < n; ++i) {
            m_spawns.U32(skip[i]);
            m_spawns.U32(names[i]);
        }
        ByteStoreU16(h + 62, (uint16_t)n);
    }
    // 14: visibility tracks.
    if (flags & 0x80) {
        uint32_t n = m_r.U32();
        if (!m_r.Ok())
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!MdlFits(m_r, 1, 12))
                return false;
            // Here the word count sits at offset 4 of the 12-byte head, and is again read without
            // moving the reader.
            uint32_t k = ByteLoadU32(m_r.Data() + m_r.Offset() + 4);
            if (!Copy(1, 12, &m_vis) || !Copy(k, 4, &m_vis))
                return false;
        }
        ByteStoreU32(h + 56, n);
    }
    // 15: cloud scale curves.
    if (flags & 0x400) {
        uint32_t n = m_r.U32();
        if (n > 0xFF || !CopyCurves(n, 8, &m_cloudScale))
            return false;
        h[84] = (uint8_t)n;
    }
    // Stops on a failed reader before the cylinders reach the result or the animation files are
    // looked for.
    if (!m_r.Ok())
        return false;

    result->cylinderCount = cylinderCount;
    result->cylinders = m_cylinders.b;

    // The animation files named by the model join its sequences.
    std::vector<MdlSkelInfo> infos(1);
    // This reference must not be used after MdlCombineSkeletons, which can grow infos and move its
    // elements.
    MdlSkelInfo& own = infos[0];
    own.name = MdlDisplayName(modelName);
    memcpy(own.header, h, MODEL_SKEL_HEADER_BYTES);
    own.eventTimes = m_eventTimes;
    own.eventKinds = m_eventKinds;
    own.sequences = m_sequences;
    result->combinedCount = MdlCombineSkeletons(modelName, packed, &infos, &result->combinedNames);
    if (infos.size() >= 2) {
        std::vector<MdlSeq> sequences;
        std::vector<int32_t> times;
        std::vector<uint8_t> kinds;
        // The merge fills fresh vectors, so when it fails the model keeps its own sequences and
        // events, and the combined names are dropped to match.
        if (MdlMergeSequences(infos, &sequences, &times, &kinds)) {
            m_sequences = std::move(sequences);
            m_eventTimes = std::move(times);
            m_eventKinds = std::move(kinds);
        } else {
            result->combinedCount = 0;
            result->combinedNames.clear();
        }
    }
    // The counts are stored after the merge, replacing the packed header's sequence count with the
    // final one.
    ByteStoreU32(h + 24, (uint32_t)m_sequences.size());
    ByteStoreU16(h + 60, (uint16_t)m_eventTimes.size());
    // Must follow the merge, because the indices it writes refer to the final sequence list.
    ResolveSounds(m_sequences, modelName);
    if (flags & 0x200) {
        ByteStoreU32(h + 64, m_soundCount);
        ByteStoreU32(h + 68, m_sequenceSoundCount);
    }

    MdlOut out;
    out.Bytes(h, MODEL_SKEL_HEADER_BYTES);
    // These two lists, with events and sequences between them, set the block order of the full
    // chunk.
    for (const MdlOut* block : {&m_cylinders, &m_attach, &m_tracks, &m_vis})
        out.Append(*block);
    WriteEvents(m_eventTimes, m_eventKinds, &out);
    WriteSequences(m_sequences, &out);
    for (const MdlOut* block : {&m_deformers, &m_sounds, &m_texAnims, &m_scalar, &m_cloudScale, &m_curves8,
                                &m_curves5, &m_curves20, &m_spawns})
        out.Append(*block);
    full->insert(full->end(), out.b.begin(), out.b.end());
    return true;
}

}  // namespace

// The result is reset first, so it never carries values from an earlier call. A chunk of 5 to 43
// bytes gets as far as Run and fails there on the header.
bool MdlDecompSkeleton(const void* data, size_t size, const char16_t* modelName, HRiff packed,
                       std::vector<uint8_t>* full, MdlSkelResult* result) {
    *result = MdlSkelResult{};
    if (!data || size < 5)
        return true;
    SkelExpander expander((const uint8_t*)data, size);
    return expander.Run(modelName, packed, full, result);
}
