/*
 * Turns interleaved vertices of one format into another, and measures or edits them by walking the
 * same bit-ordered layout. A conversion enters through GrFvfConvertVertices or ConvertFvf, which
 * tries the cheapest way first: a block copy for equal formats without a transform, then a
 * registered loop for the exact pair, then GeneralVertex on each vertex. The loops and the cloth
 * writers enter themselves through the two register functions. The find functions look them up by
 * hash keys that may clash, so a match also compares the stored fields.
 */
#include <cstddef>

#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "engine/gr/grfvfint.h"

namespace {

using namespace grfvf;

// Bytes of the components of each group of four format bits.
struct StrideTables {
    uint8_t low[16];   // bits 0-3
    uint8_t mid[16];   // bits 4-7 (bit 7 adds nothing)
    uint8_t sets[16];  // bits 8-11 and 12-15
};

// Sums the bytes of the set bits for each four-bit value at compile time. low[5] has bits 0 and 2,
// a position and a normal, so it is 12 + 12 = 24. The largest sum is 36, in mid, so a byte holds
// every entry.
constexpr StrideTables MakeStrideTables() {
    StrideTables t = {};
    for (uint32_t v = 0; v < 16; ++v) {
        for (uint32_t bit = 0; bit < 4; ++bit) {
            if (v & (1u << bit)) {
                t.low[v] += GrFvfLayout::ComponentBytes(bit);
                t.mid[v] += GrFvfLayout::ComponentBytes(bit + 4);
                t.sets[v] += 8;
            }
        }
    }
    return t;
}

constexpr StrideTables STRIDES = MakeStrideTables();

struct Registries {
    THashTableDeclare<GrFvfConverter, &GrFvfConverter::m_link> converters{8, 1024};
    TArray<const GrFvfConverter*> order;
    THashTableDeclare<ClothVertexEmitter, &ClothVertexEmitter::m_link> emitters{8, 1024};
};

// Made on first use: registrations run before main in any order.
Registries& Regs() {
    // Allocated and never deleted, so the tables also stay usable while static objects are being
    // destroyed.
    static Registries* s_regs = new Registries;
    return *s_regs;
}

uint32_t ConverterKey(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    return (sourceFvf << 1) ^ (destFvf >> 4) ^ transform ^ destFvf;
}

// Two sets unflipped and one set flipped both give 2; IGrClothFindEmitter tells them apart by the
// stored fields.
uint32_t EmitterKey(uint32_t count, uint32_t flipped) {
    return flipped ? count << 1 : count;
}

// Components other than the position, group and frame: copied when both
// formats have them, zero when only the destination has.
void CopyOrZero(uint8_t* d, const uint8_t* s, uint32_t bytes) {
    if (s)
        MemCopy(d, s, bytes);
    else
        MemZero(d, bytes);
}

// Null stands for an absent component, and callers use it as their presence test. Offset 0 is a
// real place, hence the test on the sign.
const uint8_t* At(const uint8_t* vertex, const GrFvfLayout& layout, uint32_t bit) {
    return layout.offset[bit] < 0 ? nullptr : vertex + layout.offset[bit];
}

uint8_t* At(uint8_t* vertex, const GrFvfLayout& layout, uint32_t bit) {
    return layout.offset[bit] < 0 ? nullptr : vertex + layout.offset[bit];
}

constexpr uint32_t BIT_POSITION = 0, BIT_GROUP = 1, BIT_NORMAL = 2, BIT_DIFFUSE = 3, BIT_TANGENT = 4,
                   BIT_BITANGENT = 5, BIT_FRAME = 6;

void GeneralVertex(uint8_t* d, const GrFvfLayout& dl, const uint8_t* s, const GrFvfLayout& sl,
                   const GrMatrix* m) {
    if (uint8_t* dp = At(d, dl, BIT_POSITION)) {
        const uint8_t* sp = At(s, sl, BIT_POSITION);
        if (sp && m)
            Point(dp, *m, sp);
        else
            CopyOrZero(dp, sp, 12);
    }
    if (uint8_t* dg = At(d, dl, BIT_GROUP)) {
        // A moved vertex already stands where its group puts it; keeping the group word would
        // invite a second move.
        ASSERTMSG(!m, "!(destFvf & GR_FVF_GROUP)");
        CopyOrZero(dg, At(s, sl, BIT_GROUP), 4);
    }
    for (uint32_t bit : {BIT_NORMAL, BIT_TANGENT, BIT_BITANGENT}) {
        uint8_t* dv = At(d, dl, bit);
        if (!dv)
            continue;
        const uint8_t* sv = At(s, sl, bit);
        // Directions are turned without the translation and are not normalised again, so a scaling
        // transform changes their length too.
        if (sv && m)
            StoreVector(dv, Direction(*m, sv));
        else
            CopyOrZero(dv, sv, 12);
    }
    if (uint8_t* dc = At(d, dl, BIT_DIFFUSE))
        CopyOrZero(dc, At(s, sl, BIT_DIFFUSE), 4);
    if (uint8_t* df = At(d, dl, BIT_FRAME)) {
        const uint8_t* sf = At(s, sl, BIT_FRAME);
        const uint8_t* sn = At(s, sl, BIT_NORMAL);
        const uint8_t* st = At(s, sl, BIT_TANGENT);
        const uint8_t* sb = At(s, sl, BIT_BITANGENT);
        if (sf) {
            MemCopy(df, sf, 12);
        } else if (sn && st && sb) {
            // The order normal, tangent, bitangent is the order of the three words in the frame.
            // All three must be in the source, or the frame is zeroed.
            const uint8_t* parts[3] = {sn, st, sb};
            for (uint32_t i = 0; i < 3; ++i)
                StoreU32(df + 4 * i, Pack(m ? Direction(*m, parts[i]) : LoadVector(parts[i])));
        } else {
            MemZero(df, 12);
        }
    }
    for (uint32_t set = 8; set < 16; ++set) {
        if (uint8_t* dt = At(d, dl, set))
            CopyOrZero(dt, At(s, sl, set), 8);
    }
}

}  // namespace

// Four lookups cover the low 16 bits: 0x307 gives 28 + 0 + 16 + 0 = 44.
uint32_t GrFvfGetStride(uint32_t fvf) {
    return STRIDES.low[fvf & 0xF] + STRIDES.mid[(fvf >> 4) & 0xF] + STRIDES.sets[(fvf >> 8) & 0xF] +
           STRIDES.sets[(fvf >> 12) & 0xF];
}

// Zero maps to 128 and 1 to 255, so (0, 0, 1) becomes 0x8080FF. Nothing is clamped, so coordinates
// must already lie in [-1, 1].
uint32_t GrFvfPackVector(const Coord3f* v) {
    return Pack(*v);
}

void IGrFvfConvertGeneral(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* transforms, uint32_t transform) {
    const GrFvfLayout dl(destFvf), sl(sourceFvf);
    if (transform)
        ASSERT(transforms);
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < count; ++i, d += dl.stride, s += sl.stride) {
        // A source without group words gives a null pointer here, and Transform then falls back to
        // the first matrix.
        const GrMatrix* m = transform ? &Transform(transforms, At(s, sl, BIT_GROUP)) : nullptr;
        GeneralVertex(d, dl, s, sl, m);
    }
}

void ConvertFvf(void* dest, uint32_t destIndex, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* transforms, uint32_t transform) {
    uint32_t destStride = GrFvfGetStride(destFvf);
    // The index is widened before the product, so the byte offset of a large buffer does not wrap
    // at 32 bits.
    auto* d = static_cast<uint8_t*>(dest) + (size_t)destIndex * destStride;
    if (!transform && destFvf == sourceFvf) {
        MemCopy(d, source, (size_t)count * destStride);
        return;
    }
    ASSERT(!transform || !(destFvf & GR_FVF_GROUP));
    // Once the group word is dropped, nothing tells which transform a vertex needs, so the move
    // happens now even if the caller passed 0. From 0x107 to 0x105 this gives 1, from 0x107 to
    // 0x103 it gives 0. It must be exactly 0 or 1, as the lookup compares it for equality.
    uint32_t applied = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP)) ? 1 : 0;
    if (const GrFvfConverter* fast = IGrFvfFindConverter(destFvf, sourceFvf, applied)) {
        if (applied)
            ASSERT(transforms);
        fast->Convert(d, d + (size_t)count * destStride, static_cast<const uint8_t*>(source), count, transforms);
        return;
    }
    IGrFvfConvertGeneral(d, destFvf, source, sourceFvf, count, transforms, applied);
}

void GrFvfConvertVertices(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* transforms) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, transforms, 0);
}

// `planes` needs an entry for each group byte that occurs in the vertices. The plane is used as
// given, so the result is a true distance only for a unit normal: plane (0, 0, 1, -5) and a point
// with z = 8 give 3.
void GrFvfComputePlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                                const float (*planes)[4]) {
    ASSERT(fvf & GR_FVF_POSITION);
    uint32_t stride = GrFvfGetStride(fvf);
    auto* v = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i, v += stride) {
        // The group word follows the position; its low byte picks the plane.
        const float* p = planes[(fvf & GR_FVF_GROUP) ? v[12] : 0];
        out[i] = p[0] * LoadF(v) + p[1] * LoadF(v + 4) + p[2] * LoadF(v + 8) + p[3];
    }
}

void GrFvfTransformTexCoords(void* vertices, uint32_t first, uint32_t fvf, uint32_t set, uint32_t count,
                             const GrMatrix* transform) {
    uint32_t texCoord = set;
    uint32_t destFvf = fvf;
    ASSERT(texCoord < GR_FVF_TEXCOORD_COUNT(destFvf));
    const float(*m)[4] = transform->m;
    float tx = m[0][3], ty = m[1][3];
    // Zero flags are taken to mean no scale or rotation, so without a shift as well there is
    // nothing to do.
    if (!transform->flags && tx == 0 && ty == 0)
        return;
    uint32_t stride = GrFvfGetStride(fvf);
    // The low byte of the format gives the bytes ahead of the coordinate sets: for 0x305, set 1
    // starts at 24 + 8 = 32. Every set below `set` must be present, because 8 * set counts them
    // all.
    auto* at = static_cast<uint8_t*>(vertices) + (size_t)first * stride + GrFvfGetStride(fvf & 0xFF) + 8 * set;
    for (uint32_t i = 0; i < count; ++i, at += stride) {
        float u = LoadF(at), v = LoadF(at + 4);
        if (!transform->flags) {
            u += tx;
            v += ty;
        } else if (transform->flags == GR_MATRIX_SCALE) {
            u = m[0][0] * u + tx;
            v = m[1][1] * v + ty;
        } else {
            // The next line still needs the old u, so the new one waits in nu.
            float nu = m[0][0] * u + m[0][1] * v + tx;
            v = m[1][0] * u + m[1][1] * v + ty;
            u = nu;
        }
        StoreF(at, u);
        StoreF(at + 4, v);
    }
}

// A single group needs no group word, since a vertex without one takes the first transform.
// Normals, two sets and three groups give format 0x307 and stride 44.
void GrFvfMakeModelFormat(uint32_t hasNormals, uint32_t texCount, uint32_t groupCount, uint32_t* fvf,
                          uint32_t* stride) {
    uint32_t format = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCount);
    if (hasNormals)
        format |= GR_FVF_NORMAL;
    if (groupCount > 1)
        format |= GR_FVF_GROUP;
    *fvf = format;
    *stride = GrFvfGetStride(format);
}

// ---------------------------------------------------------------------------
// Registries

void GrFvfRegisterConverter(GrFvfConverter* record, uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    // Refuses a loop that drops the group word without a transform: ConvertFvf turns the transform
    // on for such a pair and would never ask for it.
    ASSERT(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP));
    record->m_destFvf = destFvf;
    record->m_sourceFvf = sourceFvf;
    record->m_transform = transform;
    Regs().converters.Add(record, ConverterKey(destFvf, sourceFvf, transform));
    // Keeps the pointer, not a copy, so the record must live as long as the registry.
    Regs().order.Add(record);
}

// ConvertFvf takes a null result as the sign to run the general conversion. Whole format words are
// compared, so a difference in bits 16 to 31 is a miss too.
const GrFvfConverter* IGrFvfFindConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    IGrFvfFastLink();
    return Regs().converters.Find(ConverterKey(destFvf, sourceFvf, transform), [&](const GrFvfConverter* c) {
        return c->m_destFvf == destFvf && c->m_sourceFvf == sourceFvf && c->m_transform == transform;
    });
}

uint32_t IGrFvfGetConverterCount() {
    IGrFvfFastLink();
    return Regs().order.Count();
}

// `index` must be below IGrFvfGetConverterCount.
const GrFvfConverter* IGrFvfGetConverter(uint32_t index) {
    return Regs().order[index];
}

void GrClothRegisterEmitter(ClothVertexEmitter* record, uint32_t count, uint32_t flipped) {
    record->m_texCount = count;
    record->m_flipped = flipped;
    Regs().emitters.Add(record, EmitterKey(count, flipped));
}

// `flipped` must be 0 or 1 as registered: another nonzero value yields the same key as 1 but fails
// the comparison.
const ClothVertexEmitter* IGrClothFindEmitter(uint32_t count, uint32_t flipped) {
    IGrFvfClothLink();
    return Regs().emitters.Find(EmitterKey(count, flipped), [&](const ClothVertexEmitter* e) {
        return e->m_texCount == count && e->m_flipped == flipped;
    });
}
