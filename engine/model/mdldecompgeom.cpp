/*
 * Expands a packed geometry chunk into its full form in one pass over the input. Each section that
 * the header flags announce is checked against the bytes left, then copied as it stands or, for
 * meshes and cloth, rebuilt in a larger form. The reader and the output buffer are shared by all
 * steps, so sections must be handled in stored order. Counts are written back into a zeroed part
 * of the output header as their sections are done. The caller's buffer is extended only once the
 * whole chunk has been accepted.
 */
#include "engine/model/mdldecompgeom.h"

#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdldecompcloth.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlreadint.h"
#include "engine/services/meshreduce/meshreduce.h"

namespace {

constexpr uint32_t PACKED_GEOM_HEADER_BYTES = 48;
constexpr uint32_t MDLEXP_GEOSET_MAX_TRIS = 65535;  // index lists at or above this are not kept

// Rebuilds a unit vector from two stored components: x from 16 bits, y from the low 15 bits of b,
// each mapped to -1..1, and the sign of z from b's top bit. The clamp keeps the root real when x
// and y fall outside the unit circle: a = 65535 and b = 0x7FFF give x = y = 1, whose squares sum
// to 2, and z becomes 0.
void DecodeNormal(uint16_t a, uint16_t b, float out[3]) {
    const float sx = 2.0f / 65535.0f, sy = 2.0f / 32767.0f;
    float x = a * sx - 1.0f;
    float y = (b & 0x7FFF) * sy - 1.0f;
    float z = std::sqrt(1.0f - std::fmin(1.0f, x * x + y * y));
    out[0] = x;
    out[1] = y;
    out[2] = (b & 0x8000) ? -z : z;
}

// Serves a single Run, since the read position and the output carry over from section to section.
class GeomExpander {
public:
    GeomExpander(const uint8_t* data, size_t size) : m_r(data, size) {}
    bool Run(std::vector<uint8_t>* full, uint32_t* classFlags);

private:
    // Moves count * size bytes unchanged from input to output, after checking that they are there;
    // on false neither side has moved.
    bool Copy(uint64_t count, uint64_t size) {
        if (!MdlFits(m_r, count, size))
            return false;
        m_out.Bytes(m_r.Take(count * size), count * size);
        return true;
    }
    bool Mesh(bool forceGroups, float limit1, float limit2);

    ByteReader m_r;
    MdlOut m_out;
};

// Reads one packed mesh, decodes its vertices, optionally builds up to two reduced index lists and
// writes the full mesh. The limits are passed by value, so switching them off here does not affect
// the next mesh.
bool GeomExpander::Mesh(bool forceGroups, float limit1, float limit2) {
    if (!MdlFits(m_r, 1, 32))
        return false;
    uint32_t flags = m_r.U32(), material = m_r.U32(), indexCount = m_r.U32(), v = m_r.U32();
    uint32_t t = m_r.U32(), g = m_r.U32(), bones = m_r.U32(), seams = m_r.U32();
    // Indices are 16-bit, so more than 0x10000 vertices could not be addressed; the index count
    // must make whole triangles.
    if (!indexCount || !v || indexCount % 3 || t > GR_FVF_MAX_TEXCOORDS || !g || !bones || v > 0x10000)
        return false;
    // Everything whose size follows from the counts: 16 bytes per vertex are 12 of position and 4
    // of normal, the lone 4 holds the two run counts, and a group takes a 2-byte size and a 1-byte
    // transform count. Three indices, three vertices, one coordinate set, one group and one bone
    // give 6 + 48 + 4 + 12 + 3 + 1 = 74. Testing the sum first keeps bad counts from sizing the
    // vectors below.
    uint64_t fixed = 2ull * indexCount + 16ull * v + ((flags & 0x8) ? 4ull * v : 0) + ((flags & 0x10) ? 4ull * v : 0) +
                     4 + 4ull * t * v + 3ull * g + bones + 12ull * seams;
    if (!MdlFits(m_r, 1, fixed))
        return false;
    std::vector<uint16_t> indices(indexCount);
    for (uint16_t& i : indices) {
        i = m_r.U16();
        if (i >= v)
            return false;
    }
    std::vector<float> positions(3 * (size_t)v);
    for (float& f : positions)
        f = m_r.F32();
    auto vectors = [&](std::vector<float>* out) {
        out->resize(3 * (size_t)v);
        for (uint32_t i = 0; i < v; ++i) {
            uint16_t a = m_r.U16(), b = m_r.U16();
            DecodeNormal(a, b, &(*out)[3 * (size_t)i]);
        }
    };
    std::vector<float> normals, streamA, streamB;
    vectors(&normals);
    if (flags & 0x8)
        vectors(&streamA);
    if (flags & 0x10)
        vectors(&streamB);
    // The run tables are not part of the sum above, so they are checked here: each run has a
    // 2-byte length and a 2-byte base.
    uint32_t ru = m_r.U16(), rv = m_r.U16();
    if (!MdlFits(m_r, ru + rv, 4))
        return false;
    std::vector<uint16_t> lengthsU(ru), lengthsV(rv);
    std::vector<int16_t> basesU(ru), basesV(rv);
    for (uint16_t& l : lengthsU)
        l = m_r.U16();
    for (uint16_t& l : lengthsV)
        l = m_r.U16();
    for (int16_t& b : basesU)
        b = m_r.I16();
    for (int16_t& b : basesV)
        b = m_r.I16();
    // Texture coordinates are split into a whole part, shared by a run of pairs, and a 16-bit
    // fraction per pair. With U lengths 2, 1 and bases 0, -1, pairs 0 and 1 add their fraction to
    // 0 and pair 2 to -1; a fraction of 32768 there gives about -0.5.
    uint64_t pairs = (uint64_t)t * v, sumU = 0, sumV = 0;
    for (uint16_t l : lengthsU)
        sumU += l;
    for (uint16_t l : lengthsV)
        sumV += l;
    // Runs must number exactly the coordinate pairs.
    if (sumU != pairs || sumV != pairs || !MdlFits(m_r, pairs, 4))
        return false;
    std::vector<std::vector<float>> sets(t, std::vector<float>(2 * (size_t)v));
    const float step = 1.0f / 65535.0f;
    uint32_t runU = 0, runV = 0, leftU = ru ? lengthsU[0] : 0, leftV = rv ? lengthsV[0] : 0;
    for (uint64_t p = 0; p < pairs; ++p) {
        // Steps over empty runs too. The index stays in range because the lengths sum to exactly
        // the number of pairs, so while a pair remains, a run with a nonzero length lies ahead.
        while (!leftU)
            leftU = lengthsU[++runU];
        while (!leftV)
            leftV = lengthsV[++runV];
        --leftU;
        --leftV;
        uint16_t fu = m_r.U16(), fv = m_r.U16();
        // Pairs are stored set after set: with 3 vertices, pair 4 belongs to vertex 1 of set 1.
        float* pair = &sets[p / v][2 * (p % v)];
        pair[0] = (float)((double)basesU[runU] + (double)fu * (double)step);
        pair[1] = (float)((double)basesV[runV] + (double)fv * (double)step);
    }
    std::vector<uint32_t> groupSizes(g);
    for (uint32_t& s : groupSizes)
        s = m_r.U16();
    std::vector<uint8_t> groupTransforms(g), boneIndices(bones);
    m_r.Bytes(groupTransforms.data(), groupTransforms.size());
    m_r.Bytes(boneIndices.data(), boneIndices.size());
    // The 12-byte seam records go to the output unchanged. Their first word is a vertex number,
    // which is range-checked and collected for the mesh reducer.
    std::vector<uint8_t> seamBytes(12ull * seams);
    m_r.Bytes(seamBytes.data(), seamBytes.size());
    std::vector<uint16_t> kept(seams);
    for (uint32_t s = 0; s < seams; ++s) {
        uint32_t vertex = ByteLoadU32(&seamBytes[12ull * s]);
        if (vertex >= v)
            return false;
        kept[s] = (uint16_t)vertex;
    }
    if (!m_r.Ok())
        return false;

    // The buffer is sized with the stride from ModelFvfMake but filled by the converted format, so
    // the two must agree or the interleaving would not match the buffer.
    uint32_t fileFvf = 0, stride = 0;
    ModelFvfMake(true, (flags & 0x8) != 0, (flags & 0x10) != 0, forceGroups, t, g, &fileFvf, &stride);
    uint32_t fvf = ModelFvfFromFile(fileFvf);
    if (stride != GrFvfGetStride(fvf))
        return false;
    std::vector<uint8_t> vertices((size_t)v * stride, 0);
    std::vector<const float*> setPointers;
    for (const auto& s : sets)
        setPointers.push_back(s.data());
    ModelFvfInterleave(vertices.data(), fvf, stride, v, positions.data(), normals.data(),
                       streamA.empty() ? nullptr : streamA.data(), streamB.empty() ? nullptr : streamB.data(),
                       setPointers.data(), g, groupSizes.data());

    // Bits 0x2 and 0x4 exempt this mesh from the first and second reduction.
    if (flags & 0x2)
        limit1 = 0;
    if (flags & 0x4)
        limit2 = 0;
    std::vector<uint16_t> reduced1, reduced2;
    uint32_t count1 = indexCount, count2 = indexCount;
    if (limit1 != 0 || limit2 != 0) {
        MeshReduceAdjacency adjacency;
        // The adjacency is costly enough to share: both reductions use this one, and both start
        // from the full index list rather than from each other's result.
        MeshReduceBuildAdjacency(stride, v, vertices.data(), indexCount, indices.data(), 0.1f, &adjacency);
        auto reduce = [&](float limit, std::vector<uint16_t>* out) {
            MeshReduceToCost(fvf, v, vertices.data(), indexCount, indices.data(), seams, kept.data(), &adjacency,
                             limit, 100.0f, 100.0f, out);
            // A reduced list must save more than a tenth to be worth storing. For 3000 indices, a
            // result of 2697 is kept and one of 2700 is dropped.
            bool keep = out->size() < MDLEXP_GEOSET_MAX_TRIS && (float)out->size() < 0.9f * (float)indexCount;
            if (!keep)
                out->clear();
            return keep;
        };
        if (limit1 != 0 && reduce(limit1, &reduced1))
            count1 = (uint32_t)reduced1.size();
        // A second list that is missing falls back to the first, and a missing first to the full
        // list. With 3000 indices, a first result of 1500 and no second, the counts are 3000,
        // 1500, 1500.
        count2 = count1;
        if (limit2 != 0 && reduce(limit2, &reduced2))
            count2 = (uint32_t)reduced2.size();
    }

    // The full mesh starts with 36 bytes: two 16-bit values and eight 32-bit ones. The index
    // lists, vertices, transforms, bones and seams follow in that order.
    m_out.U16(material);
    m_out.U16((flags & 0x20) ? 1 : 0);
    m_out.U32(indexCount);
    m_out.U32(count1);
    m_out.U32(count2);
    m_out.U32(v);
    m_out.U32(fileFvf);
    m_out.U32(g);
    m_out.U32(bones);
    m_out.U32(seams);
    for (uint16_t i : indices)
        m_out.U16(i);
    // A list is written only when its count differs from the one before it; equal counts stand for
    // the same list, so it is not stored twice.
    if (count1 != indexCount)
        for (uint16_t i : reduced1)
            m_out.U16(i);
    if (count2 != count1)
        for (uint16_t i : reduced2)
            m_out.U16(i);
    m_out.Bytes(vertices.data(), vertices.size());
    // Group transform counts and bone indices are single bytes in the packed form and 32-bit
    // values in the full one.
    for (uint8_t x : groupTransforms)
        m_out.U32(x);
    for (uint8_t x : boneIndices)
        m_out.U32(x);
    m_out.Bytes(seamBytes.data(), seamBytes.size());
    return true;
}

// Sections are taken in the stored order, which is not the order of the flag bits, so moving a
// block would misread all that follows. The class flags are given as soon as the header is read,
// even if a later section fails.
bool GeomExpander::Run(std::vector<uint8_t>* full, uint32_t* classFlags) {
    if (!MdlFits(m_r, 1, PACKED_GEOM_HEADER_BYTES))
        return false;
    uint8_t h[PACKED_GEOM_HEADER_BYTES];
    m_r.Bytes(h, sizeof(h));
    *classFlags = ByteLoadU32(h + 36);
    uint32_t flags = ByteLoadU32(h + 8);
    uint32_t materials = h[24], binaries = h[25], constants = ByteLoadU16(h + 26), stages = h[28],
             binaryStages = h[29], transforms = ByteLoadU16(h + 30), stageMode = ByteLoadU32(h + 32);
    float limit1, limit2;
    {
        uint32_t bits = ByteLoadU32(h + 40);
        memcpy(&limit1, &bits, 4);
        bits = ByteLoadU32(h + 44);
        memcpy(&limit2, &bits, 4);
    }
    if (materials == 255 || binaries == 255 || constants >= 256 || stages >= 128 || transforms >= 256 ||
        stageMode >= 8)
        return false;
    // The full header is the 48 packed bytes followed by 36 zeroed ones. Sections fill in their
    // counts there by offset, from 48 to 83, and an absent section leaves its count at 0.
    m_out.Bytes(h, sizeof(h));
    for (int i = 0; i < 36; ++i)
        m_out.U8(0);

    if (flags & 0x2) {  // lights
        uint32_t n = m_r.U32();
        if (n > 4 || !Copy(n, 28))
            return false;
        m_out.b[48] = (uint8_t)n;
    }
    if (flags & 0x40) {  // animated lights
        uint32_t n = m_r.U32();
        if (n > 0xFFFF || !m_r.Ok())
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (!MdlFits(m_r, 1, 24))
                return false;
            // Each record has a 24-byte head with four key counts from offset 8. Counts of 2, 1, 0
            // and 3 mean 14 + 32 = 46 more bytes. The sum is done in 64 bits so that large counts
            // cannot wrap past the check.
            const uint8_t* head = m_r.Data() + m_r.Offset();
            uint64_t bytes = 7ull * ByteLoadU32(head + 8) +
                             8ull * ((uint64_t)ByteLoadU32(head + 12) + ByteLoadU32(head + 16) + ByteLoadU32(head + 20));
            if (!Copy(1, 24) || !Copy(1, bytes))
                return false;
        }
        m_out.PutU16(80, n);
    }
    // Each stage takes 9 bytes, and one more when a stage mode is set: 2 materials and 3 stages
    // with a mode take 16 + 27 + 3 = 46 bytes.
    if (materials && !Copy(1, 8ull * materials + 9ull * stages + (stageMode ? stages : 0)))
        return false;
    if (binaries) {
        if (!Copy(1, 9ull * binaries + (uint64_t)binaryStages * (stageMode ? 4 : 3) + 8ull * constants))
            return false;
        // Constant names are zero-terminated and copied with their terminator. A name cut off by
        // the end of the data fails, because either its last byte is not zero or nothing was read;
        // a lone terminator is accepted.
        for (uint32_t c = 0; c < constants; ++c) {
            size_t start = m_r.Offset();
            while (m_r.Has(1) && m_r.U8() != 0) {
            }
            if (!m_r.Ok() || m_r.Data()[m_r.Offset() - 1] != 0 || m_r.Offset() == start)
                return false;
            m_out.Bytes(m_r.Data() + start, m_r.Offset() - start);
        }
        if (!Copy(transforms, 8))
            return false;
    }
    if (flags & 0x20) {  // cloth
        uint32_t bytes = m_r.U32(), count = m_r.U32();
        if (!count || !MdlFits(m_r, 1, bytes))
            return false;
        // The expanded size is unknown until the records are built, so a zero holds its place and
        // is overwritten below. The place is kept as an offset because the buffer can move as it
        // grows. The 8 subtracted are the size and count words themselves.
        size_t head = m_out.Size();
        m_out.U32(0);
        m_out.U32(count);
        if (!MdlDecompCloth(m_r.Take(bytes), bytes, count, &m_out.b))
            return false;
        uint64_t expanded = m_out.Size() - head - 8;
        if (expanded > 0xFFFFFFFFull)
            return false;
        m_out.PutU32(head, (uint32_t)expanded);
    }
    if (flags & 0x80) {  // lightning
        uint32_t a = m_r.U32(), b = m_r.U32(), c = m_r.U32();
        // The products are formed in 64 bits, and the first count must also fit the 16-bit header
        // slot it is stored in.
        if (!a || !b || !c || a > 0xFFFF || !Copy(1, 16ull * c + 24ull * (b + 2ull * a)))
            return false;
        m_out.PutU16(82, a);
    }
    if (flags & 0x8) {  // meshes
        uint32_t n = m_r.U32();
        if (n > MODEL_MAX_MESHES || !m_r.Ok())
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!Mesh((flags & 1) != 0, limit1, limit2))
                return false;
        m_out.PutU32(68, n);
    }
    // Both sections use the same record: two counts, then 2 bytes per first and 12 per second.
    // Counts of 36 and 8 take 8 + 72 + 96 = 176 bytes. Records of the second section have 4 more
    // bytes in front.
    for (uint32_t section : {0x10u, 0x400u}) {  // collision layers, then the extra records
        if (!(flags & section))
            continue;
        uint32_t n = m_r.U32();
        if (n > 0xFFFF || !m_r.Ok())
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (section == 0x400 && !Copy(1, 4))
                return false;
            if (!MdlFits(m_r, 1, 8))
                return false;
            const uint8_t* head = m_r.Data() + m_r.Offset();
            uint32_t a = ByteLoadU32(head), b = ByteLoadU32(head + 4);
            if (!a || !b || !Copy(1, 8) || !Copy(1, 2ull * a + 12ull * b))
                return false;
        }
        m_out.PutU16(section == 0x10 ? 76 : 78, n);
    }
    if (flags & 0x200) {  // streaks
        uint32_t s = m_r.U32(), g = m_r.U32();
        // The upper bounds let both counts fit the single header bytes they are stored in.
        if (s < 1 || s > 32 || g < 1 || g > 255 || !Copy(1, 16ull * s + 84ull * g))
            return false;
        m_out.b[49] = (uint8_t)s;
        m_out.b[50] = (uint8_t)g;
    }
    if (flags & 0x100) {  // visibility track targets
        uint32_t n = m_r.U32();
        // Each target list takes at least its 4-byte count, which bounds n before the loop; the
        // entries of each list are then checked by Copy.
        if (!m_r.Ok() || !MdlFits(m_r, n, 4))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t k = m_r.U32();
            m_out.U32(k);
            if (!Copy(k, 8))
                return false;
        }
        m_out.PutU32(72, n);
    }
    if (flags & 0x4) {  // clouds
        uint32_t bytes = m_r.U32(), clouds = m_r.U32(), emitters = m_r.U32(), planes = m_r.U32();
        if (!clouds || !emitters || !Copy(1, bytes))
            return false;
        // The block is copied without being parsed; its size and three counts move into the header
        // instead of standing before the data.
        m_out.PutU32(52, bytes);
        m_out.PutU32(56, clouds);
        m_out.PutU32(60, emitters);
        m_out.PutU32(64, planes);
    }
    // All input must be used up, so trailing bytes reject the chunk, and the result may not exceed
    // 1 GiB.
    if (!m_r.AtEnd() || m_out.Size() > 0x40000000)
        return false;
    full->insert(full->end(), m_out.b.begin(), m_out.b.end());
    return true;
}

}  // namespace

// Null data also counts as having no geometry and succeeds with flags of 0, so true does not mean
// that bytes were appended.
bool MdlDecompGeometry(const void* data, size_t size, std::vector<uint8_t>* full, uint32_t* classFlags) {
    *classFlags = 0;
    if (!data || size < 5)
        return true;
    GeomExpander expander((const uint8_t*)data, size);
    return expander.Run(full, classFlags);
}
