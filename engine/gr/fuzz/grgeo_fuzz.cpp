// Geometry from random data, as model and map files would give it: counts,
// indices, group words, transform lists and vertices (any float bits) build
// geometry sets and dynamic sets, which then go through vertex conversion
// (fast paths checked against the general conversion), plane distances,
// bounds, merging and the geometry up-calls.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grfvfint.h"
#include "engine/gr/grgeoint.h"

namespace {

// Bytes of the input, then zeros.
struct Input {
    // Reads past the end give zeros, so the code below needs no length checks: a short input just
    // ends in zero counts and cleared flags.
    ByteReader reader;
    uint32_t U8() { return reader.U8(); }
    uint32_t U16() { return reader.U16(); }
    uint32_t U32() { return reader.U32(); }
    void Bytes(void* out, size_t n) {
        auto* b = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i)
            b[i] = (uint8_t)reader.U8();
    }
};

// A back end that accepts every record, so that a device and its frustum
// snapshots exist.
uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_OK;
}

HGrDevice s_device = nullptr;

// The device goes before the snapshot manager's statics do.
void CloseDevice() {
    HandleClose(s_device);
}

// The first call does the setup and later ones return the stored id. The back end entry is
// registered before GrDeviceCreate is called for the same interface.
uint32_t FrustumId() {
    static uint32_t s_id = [] {
        GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, AcceptAll);
        s_device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        atexit(CloseDevice);
        return GrFrustumGetCurrent()->m_id;
    }();
    return s_id;
}

// One transform and one plane per possible group: eight from the input,
// repeated.
struct Transforms {
    std::vector<GrMatrix> matrices = std::vector<GrMatrix>(256);
    std::vector<float> planes = std::vector<float>(4 * 256);

    explicit Transforms(Input& in) {
        for (uint32_t i = 0; i < 8; ++i) {
            GrMatrix& m = matrices[i];
            // A signed byte over 16 gives finite values from -8 to 7.9375: byte 0x18 becomes 1.5
            // and 0xF0 becomes -1. Odd float bits therefore enter through the vertices, not the
            // matrices.
            for (auto& row : m.m)
                for (float& v : row)
                    v = (float)(int8_t)in.U8() / 16.0f;
            m.flags = in.U8();
        }
        for (uint32_t i = 8; i < 256; ++i)
            matrices[i] = matrices[i % 8];
        // Plane p is the first row of matrix p % 8. For i = 37, 37 / 4 is plane 9, which takes
        // matrix 1, and 37 % 4 picks its second value.
        for (uint32_t i = 0; i < planes.size(); ++i)
            planes[i] = matrices[i / 4 % 8].m[0][i % 4];
    }
};

// Bits decide first, so +0 and -0 count as different, while two NaNs pass whatever their payloads.
// memcpy puts no alignment demand on the byte arrays.
bool SameFloat(const uint8_t* a, const uint8_t* b) {
    float x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    // Which NaN an operation passes on may differ between loops.
    return !memcmp(a, b, 4) || (std::isnan(x) && std::isnan(y));
}

// The fast path, where there is one, writes what the general conversion
// writes.
void CheckConversion(const uint8_t* source, uint32_t sourceFvf, uint32_t count, uint32_t destFvf, uint32_t transform,
                     const GrMatrix* transforms) {
    // A destination that keeps the group word is not transformed, so the request is dropped for
    // both conversions.
    if (transform && (destFvf & GR_FVF_GROUP))
        transform = 0;
    // The general conversion is told outright whether to transform, which is also the case when
    // the group word is lost on the way. ConvertFvf has to reach the same decision from the
    // formats.
    uint32_t applied = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
    const GrFvfLayout layout(destFvf);
    // Both arrays start zeroed, and the extra byte keeps them from being empty when the count or
    // the stride is zero.
    std::vector<uint8_t> fast((size_t)count * layout.stride + 1), general(fast.size());
    ConvertFvf(fast.data(), 0, destFvf, source, sourceFvf, count, transforms, transform);
    if (destFvf == sourceFvf && !transform)
        return;
    IGrFvfConvertGeneral(general.data(), destFvf, source, sourceFvf, count, transforms, applied);
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t bit = 0; bit < 16; ++bit) {
            if (layout.offset[bit] < 0)
                continue;
            size_t at = (size_t)v * layout.stride + layout.offset[bit];
            uint32_t bytes = GrFvfLayout::ComponentBytes(bit);
            // Components 1, 3 and 6 must match bit for bit; only the others may differ in their
            // NaNs.
            bool floats = bit != 1 && bit != 3 && bit != 6;
            for (uint32_t i = 0; i < bytes; i += 4) {
                if (floats ? !SameFloat(&fast[at + i], &general[at + i]) : memcmp(&fast[at + i], &general[at + i], 4))
                    __builtin_trap();
            }
        }
    }
}

// A destination format: one of the fast paths' or any other.
uint32_t DestFormat(Input& in, uint32_t sourceFvf) {
    // Picks below twice the converter count choose a converter: odd ones take its m_destFvf, even
    // ones its m_sourceFvf unless the source already has that format. With 10 converters, 13 means
    // converter 3 and its destination, and 20 or more reads a free 16-bit format.
    uint32_t pick = in.U8();
    uint32_t count = IGrFvfGetConverterCount();
    if (pick < 2 * count) {
        const GrFvfConverter* c = IGrFvfGetConverter(pick % count);
        return pick & 1 ? c->m_destFvf : (c->m_sourceFvf == sourceFvf ? c->m_destFvf : c->m_sourceFvf);
    }
    return in.U16();
}

void FuzzGeoset(Input& in, const Transforms& t) {
    uint32_t groupCount = in.U8() % 12;
    uint32_t fvf = in.U16() | GR_FVF_POSITION;
    if (in.U8() & 1) {
        const GrFvfConverter* c = IGrFvfGetConverter(in.U8() % IGrFvfGetConverterCount());
        fvf = c->m_sourceFvf;
    }
    // This follows the choice above, so a converter's format can gain the group word too. The
    // stride is right only after this step.
    if (groupCount > 1)
        fvf |= GR_FVF_GROUP;
    uint32_t stride = GrFvfGetStride(fvf);
    uint32_t vertexCount = in.U16() % 300;
    uint32_t indexCount = in.U16() % 600;
    // The two ownership flags decide below who frees the arrays, which is why these come from
    // MEMALLOC and not from a vector.
    uint32_t flags = in.U8() & (GR_GEOSET_TAKE_INDICES | GR_GEOSET_TAKE_VERTICES);
    auto* vertices = (uint8_t*)MEMALLOC((size_t)vertexCount * stride + 1, 0);
    in.Bytes(vertices, (size_t)vertexCount * stride);
    // Group words mostly in range, so that creation gets through.
    if ((fvf & GR_FVF_GROUP) && (in.U8() & 3)) {
        // The group word follows the three position floats, at byte 12. With groupCount 5 a random
        // word 13 becomes 3; with no groups it becomes 0, which also avoids a division by zero.
        for (uint32_t v = 0; v < vertexCount; ++v) {
            uint32_t word = groupCount ? ByteLoadU32(vertices + (size_t)v * stride + 12) % groupCount : 0;
            ByteStoreU32(vertices + (size_t)v * stride + 12, word);
        }
    }
    auto* indices = (uint16_t*)MEMALLOC((size_t)indexCount * 2 + 2, 0);
    // About seven in eight indices are brought below vertexCount and the rest may be any 16-bit
    // value. The vertexCount test keeps the remainder from dividing by zero.
    for (uint32_t i = 0; i < indexCount; ++i)
        indices[i] = (uint16_t)(vertexCount && (in.U8() & 7) ? in.U16() % vertexCount : in.U16());
    std::vector<uint32_t> transformCounts(groupCount ? groupCount : 1);
    for (uint32_t& c : transformCounts)
        c = in.U8() % 4;
    std::vector<uint32_t> transformIndex(in.U8() % 24);
    // The loop variable hides the Transforms parameter t. Neither the length of this list nor its
    // values are tied to transformCounts.
    for (uint32_t& t : transformIndex)
        t = in.U8() & 0x80 ? in.U16() : in.U8() % 16;
    bool withCounts = in.U8() & 1;

    HGrGeoset geoset = GrGeosetCreateGrouped(vertexCount, fvf, vertices, indexCount, indices, groupCount,
                                             withCounts ? transformCounts.data() : nullptr,
                                             (uint32_t)transformIndex.size(),
                                             transformIndex.empty() ? nullptr : transformIndex.data(), flags);
    // An array is freed here unless its flag handed it over. This comes before the null check, so
    // that a refused geoset does not leak it.
    if (!(flags & GR_GEOSET_TAKE_VERTICES))
        MemFree(vertices);
    if (!(flags & GR_GEOSET_TAKE_INDICES))
        MemFree(indices);
    if (!geoset)
        return;
    CIGrGeoset* g = IGrGeosetFromHandle(geoset);

    // What the back end and picking read.
    uint32_t count, active, vertexFvf;
    const uint16_t* indexData;
    const void* vertexData;
    // Both calls write count. After the second it is the number of vertices, and the code up to
    // the clone uses it as that.
    IGrGeosetGetIndexData(g->m_id, &count, &indexData, &active);
    IGrGeosetGetVertexData(g->m_id, &count, &vertexData, &vertexFvf);
    for (uint32_t i = 0; i < IGrGeosetGetIndexCount(g); ++i) {
        if (indexData[i] >= active)
            __builtin_trap();
    }
    std::vector<GrBound> bounds(g->m_data->m_groupVertexCount.Count());
    IGrGeosetGetGroupBounds(g, bounds.data());
    std::vector<float> distances(count + 1);
    GrFvfComputePlaneDistances(distances.data(), vertexData, vertexFvf, count, (const float(*)[4])t.planes.data());
    CheckConversion((const uint8_t*)vertexData, vertexFvf, count, DestFormat(in, vertexFvf), in.U8() & 1,
                    t.matrices.data());

    // A model merge into its own format.
    uint32_t mergedFvf, mergedStride;
    GrFvfMakeModelFormat(in.U8() & 1, 1 + in.U8() % 4, 1, &mergedFvf, &mergedStride);
    std::vector<uint8_t> merged((size_t)(count + 1) * mergedStride);
    std::vector<uint16_t> mergedIndices(IGrGeosetGetIndexCount(g) + 3);
    uint32_t vertexOffset = in.U8() & 1, indexOffset = 0;
    IGrGeosetAppend(g, merged.data(), mergedFvf, mergedIndices.data(), &vertexOffset, &indexOffset, &t.matrices[0],
                    &t.matrices[1]);
    // The append has moved vertexOffset past the merged vertices, so taking count off leads back
    // to the first: a start of 1 and 10 vertices give 11, and 11 - 10 is 1.
    IGrGeosetFillTexCoords(g, merged.data() + (size_t)(vertexOffset - count) * mergedStride, mergedFvf, mergedStride,
                           0.5f, 0.25f,
                           in.U8() % GR_FVF_TEXCOORD_COUNT(mergedFvf));

    // New indices, then a clone with others.
    uint32_t newCount = in.U16() % 90;
    std::vector<uint16_t> newIndices(newCount + 1);
    // The remainder reaches vertexCount + 1, so some indices lie one or two past the last vertex.
    for (uint32_t i = 0; i < newCount; ++i)
        newIndices[i] = (uint16_t)in.U16() % (vertexCount + 2);
    GrGeosetSetIndices(geoset, newCount, newIndices.data(), in.U16() % (vertexCount + 2), 0);
    if (HGrGeoset clone = GrGeosetClone(geoset, newCount / 2, newIndices.data(), 0)) {
        IGrGeosetGetIndexData(IGrGeosetFromHandle(clone)->m_id, &count, &indexData, &active);
        HandleClose(clone);
    }
    HandleClose(geoset);
}

void FuzzDynaset(Input& in, const Transforms& t) {
    uint32_t fvf = in.U16() | GR_FVF_POSITION;
    HGrDynaset dynaset = GrDynasetCreate(fvf, in.U8());
    uint32_t stride = GrFvfGetStride(fvf);
    for (uint32_t round = in.U8() % 4; round-- > 0;) {
        uint32_t vertexCount = in.U16() % 200;
        void* vertices = GrDynasetLockVertices(dynaset, vertexCount);
        in.Bytes(vertices, (size_t)vertexCount * stride);
        // The bounds are made up without regard to the vertices, and lo can lie above hi: lo.z may
        // be near 4.29e9 while hi.z is 0.
        Coord3f lo = {(float)(int16_t)in.U16(), 0, (float)in.U32()}, hi = {(float)in.U16(), 1e7f, 0};
        GrDynasetUnlockVertices(dynaset, &lo, &hi);
        uint32_t indexCount = in.U16() % 400;
        // The locked buffer is filled with free 16-bit values, while the list passed in stays at
        // or below vertexCount, at most one past the last vertex.
        if (in.U8() & 1) {
            uint16_t* indices = GrDynasetLockIndices(dynaset, indexCount);
            for (uint32_t i = 0; i < indexCount; ++i)
                indices[i] = (uint16_t)in.U16();
            GrDynasetUnlockIndices(dynaset);
        } else {
            std::vector<uint16_t> indices(indexCount + 1);
            for (uint32_t i = 0; i < indexCount; ++i)
                indices[i] = (uint16_t)(in.U16() % (vertexCount + 1));
            GrDynasetSetIndices(dynaset, indexCount, indices.data());
        }
        // A draw as the back end makes it: format, counts, room, fill.
        uint32_t id = IGrDynasetFromHandle(dynaset)->m_id;
        // The draw uses the format and counts the dynaset reports, not fvf and vertexCount. Both
        // buffers get exactly that size, so a memory checker can see a write beyond them.
        uint32_t drawFvf = IGrDynamicGetVertexFvf(id);
        uint32_t drawVertices = IGrDynamicGetVertexCount(id), drawIndices = IGrDynamicGetIndexCount(id);
        std::vector<uint8_t> vb((size_t)drawVertices * GrFvfGetStride(drawFvf));
        std::vector<uint16_t> ib(drawIndices);
        uint32_t transformed = 0;
        IGrDynamicFillBuffers(drawVertices, vb.data(), drawFvf, drawIndices, ib.data(), id, FrustumId(),
                              t.matrices.data(), &transformed, 0);
        // Whatever indices were set above, those written for a draw must stay inside its vertices.
        for (uint16_t index : ib) {
            if (index >= drawVertices)
                __builtin_trap();
        }
        CheckConversion(vb.data(), drawFvf, drawVertices, DestFormat(in, drawFvf), in.U8() & 1, t.matrices.data());
    }
    HandleClose(dynaset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{ByteReader(data, size)};
    // The matrices take the first bytes, then one byte picks the path. An input that ends before
    // that byte reads zero there and goes to FuzzDynaset.
    Transforms transforms(in);
    if (in.U8() & 1)
        FuzzGeoset(in, transforms);
    else
        FuzzDynaset(in, transforms);
    return 0;
}
