// Chunk 4000: the shared geometry of a model file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "engine/gr/grfvf.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlreadint.h"

namespace {

// Splits the file's flag byte over two words: the result and *extra, which is overwritten rather
// than added to. For example 0x06 gives 0xE0000, because the pair adds 0x40000 to the two single
// bits, and sets *extra to 0x2.
uint32_t MapMtlFlags(uint8_t f, uint32_t* extra) {
    uint32_t gr = 0;
    *extra = 0;
    if (f & 0x1)
        gr |= 0x80;
    if (f & 0x2) {
        gr |= 0x20000;
        *extra |= 0x2;
    }
    if (f & 0x4)
        gr |= 0x80000;
    if ((f & 0x6) == 0x6)
        gr |= 0x40000;
    if (f & 0x8)
        gr |= 0x40;
    if (f & 0x10)
        *extra |= 0x4;
    if (f & 0x20)
        *extra |= 0x8;
    return gr;
}

// The top bit of the code is dropped before the lookup, so 0x88 is read as 8 and gives 11. Codes
// past the table fall back to 0 instead of failing the read.
uint32_t MapBlend(uint8_t code) {
    static const uint8_t s_blend[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    code &= 0x7F;
    return code < 11 ? s_blend[code] : 0;
}

uint32_t MapStageFlags(uint32_t f) {
    return ModelEffectsConvertTexFlags(f);
}

uint32_t MapStageOp(uint8_t code) {
    return ModelEffectsConvertOp(code);
}

// The low five bits choose the mode and bit 0x20 passes through unchanged. Code 5 keeps its mode 4
// only when the top bit of texPath is set: 0x25 gives 0x24 with texPath 0x81, but 0x26 with
// texPath 0x01. Mode 6 is also what stages get when the file stores no mode bytes.
uint32_t MapMode(uint8_t code, uint8_t texPath) {
    static const uint8_t s_mode[7] = {6, 0, 1, 2, 3, 4, 5};
    uint32_t low = code & 0x1F;
    uint32_t mode = low < 7 ? s_mode[low] : 6;
    if (low == 5 && !(texPath & 0x80))
        mode = 6;
    return mode | (code & 0x20);
}

float LoadF32(const uint8_t* p) {
    uint32_t bits = ByteLoadU32(p);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// Holds the cursor and the header's counts while the blocks of the chunk are read in file order.
// Each reading method continues where the one before it stopped, appends to *g and returns
// MODEL_READ_OK or the error code of its block. The geometry is borrowed, and a failing method may
// leave it half filled, because ModelGeomRead clears it afterwards.
struct GeomReader {
    ModelGeom* g;
    ByteReader r;
    uint32_t lightCount, animLightCount, layeredCount, binaryCount, constCount, layeredStageCount,
        binaryStageCount, transformCount, streakCount, segmentCount, cloudBytes, cloudCount, emitterCount,
        planeCount, meshCount, visTargetCount, collisionCount, extraCount, lightningCount, blockFlags;

    // Materials share one numbering: layered ones first, then binary ones. With 3 layered and 2
    // binary materials, index 3 is the first binary one. The total is complete only after Layered
    // and Binary have run, so blocks that check a material index have to come later.
    uint32_t MaterialTotal() const { return (uint32_t)(g->layeredMtls.size() + g->binaryMtls.size()); }

    uint32_t Lights();
    uint32_t AnimLights();
    uint32_t Layered();
    uint32_t Binary();
    uint32_t Cloth();
    uint32_t Lightning();
    uint32_t Meshes();
    uint32_t CollisionLayers();
    uint32_t ExtraRecords();
    uint32_t Streaks();
    uint32_t VisTargets();
    uint32_t Clouds();
    void Derive();
};

// A light takes 28 bytes: type, three colour bytes, intensity, two ranges and the vector. The size
// check covers the whole array up front, so the loop needs no checks of its own.
uint32_t GeomReader::Lights() {
    if (!MdlFits(r, lightCount, 28))
        return MODEL_READ_LIGHTS;
    for (uint32_t i = 0; i < lightCount; ++i) {
        ModelLight l{};
        uint8_t type = r.U8();
        l.grType = type == 1 ? 0 : 1;
        // Braced initialisers are evaluated from left to right, so the three reads happen in file
        // order.
        uint8_t rgb[3] = {r.U8(), r.U8(), r.U8()};
        float intensity = r.F32();
        for (int k = 0; k < 3; ++k) {
            // The colour is scaled by the intensity and may exceed 1: a byte of 255 with intensity
            // 2 gives 2.0. The unscaled bytes are kept beside it in rgb.
            l.color[k] = rgb[k] * intensity / 255.0f;
            l.rgb[k] = rgb[k];
        }
        l.intensity = std::isfinite(intensity) ? intensity : 0.0f;
        l.nearRange = r.F32();
        l.farRange = r.F32();
        for (float& v : l.vector)
            v = r.F32();
        g->lights.push_back(l);
    }
    return MODEL_READ_OK;
}

// Reads n key times and converts them to ticks. Times may repeat but not go backwards, and
// starting from INT32_MIN lets any first key pass. The array is sized from n before anything is
// read, so callers check n against the remaining data first.
bool ReadTimes(ByteReader& r, uint32_t n, std::vector<int32_t>* out) {
    out->resize(n);
    int32_t last = INT32_MIN;
    for (uint32_t i = 0; i < n; ++i) {
        if (!MdlSecondsToTicks(r.F32(), &(*out)[i]) || (*out)[i] < last)
            return false;
        last = (*out)[i];
    }
    return r.Ok();
}

uint32_t GeomReader::AnimLights() {
    for (uint32_t i = 0; i < animLightCount; ++i) {
        if (!MdlFits(r, 1, 24))
            return MODEL_READ_LIGHTS;
        ModelAnimLight a;
        a.lightId = r.U32();
        r.U32();
        uint32_t k1 = r.U32(), k2 = r.U32(), k3 = r.U32(), k4 = r.U32();
        // A colour key is a 4-byte time plus 3 colour bytes; the other three tracks use a 4-byte
        // time plus a float. Two colour keys and three intensity keys thus need 14 + 24 = 38
        // bytes. The sum is made in 64 bits because the counts are unchecked 32-bit file values.
        uint64_t bytes = 7ull * k1 + 8ull * ((uint64_t)k2 + k3 + k4);
        if (!MdlFits(r, 1, bytes))
            return MODEL_READ_LIGHTS;
        // The id counts from 1, so 0 is refused and lightCount itself is still valid.
        if (a.lightId == 0 || a.lightId > lightCount) {
            MdlRuleBroken("lightIndex<m_geom->m_lightCount");
            return MODEL_READ_LIGHTS;
        }
        if (!ReadTimes(r, k1, &a.colorTimes))
            return MODEL_READ_LIGHTS;
        a.colors.resize(3 * (size_t)k1);
        r.Bytes(a.colors.data(), a.colors.size());
        std::vector<int32_t>* times[3] = {&a.intensityTimes, &a.nearTimes, &a.farTimes};
        std::vector<float>* values[3] = {&a.intensities, &a.nears, &a.fars};
        uint32_t counts[3] = {k2, k3, k4};
        // Each track stores all its times first and then all its values, as the colour track above
        // does, so the two reads cannot be merged into one loop per key.
        for (int t = 0; t < 3; ++t) {
            if (!ReadTimes(r, counts[t], times[t]))
                return MODEL_READ_LIGHTS;
            values[t]->resize(counts[t]);
            for (float& v : *values[t])
                v = r.F32();
        }
        g->animLights.push_back(std::move(a));
    }
    return r.Ok() ? MODEL_READ_OK : MODEL_READ_LIGHTS;
}

// Reads the material heads, then the stages of all materials together. The stages are stored field
// by field, with the flags of every stage first, then every texArray and so on, which is why there
// is one loop per field. A stage costs 9 bytes in total, or 10 when stageModeFlag adds a mode
// byte.
uint32_t GeomReader::Layered() {
    if (layeredCount == 255 || layeredStageCount >= 128 || g->stageModeFlag > 7)
        return MODEL_READ_MATERIALS;
    uint32_t stageBytes = g->stageModeFlag ? 10 : 9;
    if (!MdlFits(r, 1, 8ull * layeredCount + (uint64_t)stageBytes * layeredStageCount))
        return MODEL_READ_MATERIALS;
    uint32_t first = 0;
    for (uint32_t i = 0; i < layeredCount; ++i) {
        ModelMtl m{};
        m.grFlags = MapMtlFlags(r.U8(), &m.extraFlags);
        m.blend = MapBlend(r.U8());
        m.animId = r.U32();
        m.pixelShader = r.U8();
        m.stageCount = r.U8();
        // Materials own consecutive runs of the shared stage array. Stage counts of 2, 1 and 3
        // give first stages 0, 2 and 3, and a running total of 6.
        m.firstStage = first;
        first += m.stageCount;
        if (m.pixelShader == MDLEXP_PIXELSHADER_AMAT) {
            MdlRuleBroken("pixelShader != MDLEXP_PIXELSHADER_AMAT");
            return MODEL_READ_MATERIALS;
        }
        g->layeredMtls.push_back(m);
    }
    // The runs have to add up to the header's count exactly. The flag loop at the end indexes the
    // stage array through them without another check.
    if (first != layeredStageCount)
        return MODEL_READ_MATERIALS;
    std::vector<ModelStage>& s = g->layeredStages;
    s.resize(layeredStageCount);
    for (ModelStage& st : s)
        st.flags = MapStageFlags(r.U16());
    for (ModelStage& st : s)
        st.texArray = r.I8();
    for (ModelStage& st : s)
        st.texTransformId = r.U32();
    for (ModelStage& st : s)
        st.op = MapStageOp(r.U8());
    for (ModelStage& st : s)
        st.texPath = r.U8();
    // MapMode looks at texPath, so this has to follow the loop that fills it.
    for (ModelStage& st : s)
        st.mode = g->stageModeFlag ? MapMode(r.U8(), st.texPath) : 6;
    for (ModelStage& st : s) {
        if (st.texArray < -3) {
            MdlRuleBroken("texArray < arrsize(s_convert)");
            return MODEL_READ_MATERIALS;
        }
        // The low seven bits of texPath index the texture names. A stage whose converted flags
        // contain 0x200000 is exempt from the range check.
        if ((st.texPath & 0x7F) >= g->textureNames.size() && !(st.flags & 0x200000))
            return MODEL_READ_MATERIALS;
        // A negative texArray without flag 0x800 must not name a texture transform of its own.
        // Instead, the geometry is marked as needing the reserved projection transform.
        if (st.texArray < 0 && !(st.flags & 0x800)) {
            if (st.texTransformId != 0) {
                MdlRuleBroken("!texTransformHash");
                return MODEL_READ_MATERIALS;
            }
            g->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
    }
    // One stage with either bit of 0x60 is enough to mark its whole material.
    for (ModelMtl& m : g->layeredMtls)
        for (uint32_t k = 0; k < m.stageCount; ++k)
            if (s[m.firstStage + k].flags & 0x60)
                m.extraFlags |= 0x1;
    return MODEL_READ_OK;
}

// Reads the 9-byte material heads and then the stages, constants and transforms that all the
// materials share. Variable-length names sit between the constants and the transforms, so the
// block cannot be checked with a single size and is verified in parts.
uint32_t GeomReader::Binary() {
    if (!MdlFits(r, binaryCount, 9))
        return MODEL_READ_MATERIALS;
    // Running totals that double as the first index of the next material's run. They are compared
    // with the header's counts below, so that each run stays inside its array.
    uint32_t stages = 0, consts = 0, transforms = 0;
    for (uint32_t i = 0; i < binaryCount; ++i) {
        ModelBinMtl m{};
        m.grFlags = MapMtlFlags(r.U8(), &m.extraFlags);
        m.extraFlags |= 0x1;
        m.nameIndex = r.U8();
        m.animId = r.U32();
        m.stageCount = r.U8();
        m.constCount = r.U8();
        m.transformCount = r.U8();
        m.firstStage = stages;
        m.firstConst = consts;
        m.firstTransform = transforms;
        stages += m.stageCount;
        consts += m.constCount;
        transforms += m.transformCount;
        if (m.nameIndex >= g->binaryNames.size()) {
            MdlRuleBroken("nameIndex < binaryNames.Count()");
            return MODEL_READ_MATERIALS;
        }
        g->binaryMtls.push_back(m);
    }
    if (consts != constCount) {
        MdlRuleBroken("constCount == mtls->constCount");
        return MODEL_READ_MATERIALS;
    }
    if (stages != binaryStageCount || transforms != transformCount)
        return MODEL_READ_MATERIALS;
    // A stage has two flag bytes and a path byte, plus a mode byte when stageModeFlag is set. The
    // 8 bytes per constant cover its flags and curve id but not its name.
    uint32_t perStage = g->stageModeFlag ? 4 : 3;
    if (!MdlFits(r, 1, (uint64_t)perStage * binaryStageCount + 8ull * constCount))
        return MODEL_READ_MATERIALS;
    std::vector<ModelStage>& s = g->binaryStages;
    s.resize(binaryStageCount);
    for (ModelStage& st : s) {
        st = ModelStage{};
        // Only the low byte of the stored flags is converted; the high byte is read to keep the
        // cursor in step.
        st.flags = MapStageFlags(r.U16() & 0xFF);
    }
    for (ModelStage& st : s)
        st.texPath = r.U8();
    for (ModelStage& st : s)
        st.mode = g->stageModeFlag ? MapMode(r.U8(), st.texPath) : 6;
    for (ModelStage& st : s)
        if ((st.texPath & 0x7F) >= g->textureNames.size() && !(st.flags & 0x200000))
            return MODEL_READ_MATERIALS;
    g->binaryConsts.resize(constCount);
    for (ModelBinConst& c : g->binaryConsts)
        c.flags = r.U32();
    for (ModelBinConst& c : g->binaryConsts)
        c.curveId = r.U32();
    for (ModelBinConst& c : g->binaryConsts) {
        // Names end with a zero byte and carry no length, so every byte is checked for before it
        // is read. An unterminated name fails the read instead of running off the end.
        for (;;) {
            if (!r.Has(1))
                return MODEL_READ_MATERIALS;
            char ch = (char)r.U8();
            if (!ch)
                break;
            c.name.push_back(ch);
        }
    }
    // The transforms start only after the last name, so their size can be checked no earlier than
    // here.
    if (!MdlFits(r, transformCount, 8))
        return MODEL_READ_MATERIALS;
    g->binaryTransforms.resize(transformCount);
    for (ModelBinTransform& t : g->binaryTransforms)
        t.flags = r.U32();
    for (ModelBinTransform& t : g->binaryTransforms) {
        t.animId = r.U32();
        // A transform without an animation id makes the geometry reserve the identity texture
        // transform.
        if (!t.animId)
            g->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    }
    return r.Ok() ? MODEL_READ_OK : MODEL_READ_MATERIALS;
}

// Each cloth is kept as one raw copy of its record, with a few fields decoded from the head. The
// record's size is computed from the head's counts, and the indices inside the copy are then
// checked, so later users of the raw bytes can rely on their ranges.
uint32_t GeomReader::Cloth() {
    if (!MdlFits(r, 1, 8))
        return MODEL_READ_CLOTH;
    r.U32();  // byte size, recomputed from the records
    uint32_t count = r.U32();
    // A full record takes at least its 46-byte head.
    if (!MdlFits(r, count, 46))
        return MODEL_READ_CLOTH;
    for (uint32_t i = 0; i < count; ++i) {
        if (!MdlFits(r, 1, 46))
            return MODEL_READ_CLOTH;
        const uint8_t* head = r.Data() + r.Offset();
        // The head is read through a second reader so that r stays at the start of the record. The
        // copy includes the head, and r moves on only once the whole record has passed.
        ByteReader h(head, r.Remaining());
        ModelCloth c;
        uint32_t first = h.U32(), second = h.U32();
        h.U32();
        c.flags = h.U8();
        h.F32();
        h.U8();
        h.U8();
        c.texSets = h.U8();
        c.vertexCount = h.U16();
        c.indexCount = h.U32();
        c.lockCount = h.U32();
        uint32_t records = h.U32();
        uint32_t softLocks = h.U16();
        uint32_t renderConstraints = h.U16();
        uint32_t simConstraints = h.U16();
        c.simVertexCount = h.U16();
        c.simIndexCount = h.U32();
        bool noSim = (c.flags & 0x02) != 0;
        // With flag 0x40 there is one 4-byte value for each vertex, otherwise one for each locked
        // vertex.
        uint64_t values = (c.flags & 0x40) ? c.vertexCount : c.lockCount;
        uint64_t stride = 12 + 8ull * c.texSets;
        // Transition entries exist for the vertices beyond the simulated ones: 100 vertices with
        // 60 simulated give 40. The comparison keeps the unsigned subtraction from wrapping; a
        // simulated count that is too large is refused further down.
        uint64_t transition = noSim || c.simVertexCount > c.vertexCount ? 0 : c.vertexCount - c.simVertexCount;
        // Each transition takes 18 bytes, 12 of data and three 16-bit indices, which are stored as
        // two separate arrays. Without simulation, the constraints, indices and transitions of
        // that part are left out of the size altogether.
        uint64_t bytes = 46 + 4 * ((uint64_t)first + second + values) + c.vertexCount * stride +
                         2ull * c.indexCount + 36ull * records + 4ull * softLocks + 8ull * renderConstraints +
                         (noSim ? 0 : 8ull * simConstraints + 2ull * c.simIndexCount + 18 * transition);
        if (!MdlFits(r, 1, bytes))
            return MODEL_READ_CLOTH;
        // Index counts have to form whole triangles. Soft locks are optional, but when present
        // there is one for each vertex that is not locked. Testing lockCount first keeps that
        // subtraction from wrapping.
        if (c.lockCount > c.vertexCount || c.indexCount % 3 ||
            (!noSim && (c.simVertexCount > c.vertexCount || c.simIndexCount % 3)) ||
            (softLocks && softLocks != c.vertexCount - c.lockCount))
            return MODEL_READ_CLOTH;
        c.record.assign(head, head + bytes);
        ByteReader rec(c.record.data(), c.record.size());
        // Jumps over the head, the 4-byte arrays and the vertices to the render indices. The skips
        // and loops that follow mirror the terms of the size formula in file order, so a change to
        // one needs the same change in the other.
        rec.Skip(46 + 4 * ((uint64_t)first + second + values) + c.vertexCount * stride);
        for (uint32_t k = 0; k < c.indexCount; ++k)
            if (rec.U16() >= c.vertexCount)
                return MODEL_READ_CLOTH;
        rec.Skip(36ull * records + 4ull * softLocks);
        for (uint32_t k = 0; k < 2 * renderConstraints; ++k)
            if (rec.U16() >= c.vertexCount)
                return MODEL_READ_CLOTH;
        rec.Skip(4ull * renderConstraints);
        if (!noSim) {
            // Constraints keep their index pairs together, ahead of 4 more bytes per constraint.
            // These pairs are checked against the full vertex count, while the simulation
            // triangles and the transitions must stay within the simulated vertices.
            for (uint32_t k = 0; k < 2 * simConstraints; ++k)
                if (rec.U16() >= c.vertexCount)
                    return MODEL_READ_CLOTH;
            rec.Skip(4ull * simConstraints);
            for (uint32_t k = 0; k < c.simIndexCount; ++k)
                if (rec.U16() >= c.simVertexCount)
                    return MODEL_READ_CLOTH;
            rec.Skip(12 * transition);
            for (uint64_t k = 0; k < 3 * transition; ++k)
                if (rec.U16() >= c.simVertexCount)
                    return MODEL_READ_CLOTH;
        }
        if (!rec.AtEnd())
            return MODEL_READ_CLOTH;
        r.Skip(bytes);
        g->cloths.push_back(std::move(c));
    }
    return MODEL_READ_OK;
}

// Called only when the block flag announces lightning, so a count of zero is an error here. The
// heads of all the lightnings come first, followed by their start and end records.
uint32_t GeomReader::Lightning() {
    if (!lightningCount)
        return MODEL_READ_LIGHTNING;
    if (!MdlFits(r, lightningCount, 48))
        return MODEL_READ_LIGHTNING;
    uint64_t starts = 0, ends = 0;
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < lightningCount; ++i) {
        ModelLightning l{};
        r.Bytes(l.head, 48);
        l.flags = ByteLoadU32(l.head);
        l.materialIndex = ByteLoadU32(l.head + 4);
        uint32_t a = ByteLoadU32(l.head + 40), b = ByteLoadU32(l.head + 44);
        // The totals are 64-bit so that adding up many 32-bit counts cannot wrap before the size
        // check. A single lightning may have no starts or no ends, but the totals must both be
        // above zero.
        starts += a;
        ends += b;
        counts.push_back(a);
        counts.push_back(b);
        if (l.materialIndex >= MaterialTotal())
            return MODEL_READ_LIGHTNING;
        g->lightnings.push_back(std::move(l));
    }
    if (!starts || !ends || !MdlFits(r, 1, 24 * starts + 16 * ends))
        return MODEL_READ_LIGHTNING;
    // The first pass reads the 24-byte starts of every lightning, the second the 16-byte ends.
    // Since counts holds start and end counts alternately, counts[2 * i + pass] picks the right
    // one.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t size = pass ? 16 : 24;
        for (uint32_t i = 0; i < lightningCount; ++i) {
            std::vector<uint8_t>& out = pass ? g->lightnings[i].ends : g->lightnings[i].starts;
            out.resize((size_t)counts[2 * i + pass] * size);
            r.Bytes(out.data(), out.size());
            // A value above 2 in the second word of a record is replaced by 0 in the kept bytes
            // rather than refused.
            for (size_t k = 0; k < out.size(); k += size)
                if (ByteLoadU32(&out[k + 4]) > 2)
                    ByteStoreU32(&out[k + 4], 0);
        }
    }
    return r.Ok() ? MODEL_READ_OK : MODEL_READ_LIGHTNING;
}

// For each mesh, reads a 36-byte head, up to three index lists, the vertices, the group and
// transform tables and the seams. The full size is checked before any array is allocated. Material
// indices are tested against the materials that were read earlier.
uint32_t GeomReader::Meshes() {
    if (meshCount > MODEL_MAX_MESHES)
        return MODEL_READ_MESHES;
    for (uint32_t i = 0; i < meshCount; ++i) {
        if (!MdlFits(r, 1, 36))
            return MODEL_READ_MESHES;
        ModelMesh m;
        m.materialIndex = r.U16();
        m.flags = r.U16();
        for (uint32_t& c : m.indexCount)
            c = r.U32();
        m.vertexCount = r.U32();
        uint32_t fileFvf = r.U32();
        uint32_t groups = r.U32(), transforms = r.U32(), seams = r.U32();
        if (!m.indexCount[0] || !m.vertexCount || !groups || !transforms)
            return MODEL_READ_MESHES;
        m.fvf = ModelFvfFromFile(fileFvf);
        m.stride = GrFvfGetStride(m.fvf);
        // An index list is stored only when its count differs from that of the level before it.
        // Counts of 300, 300 and 120 take 600 + 0 + 240 = 840 bytes. The loop that fills the lists
        // skips on the same condition, leaving a skipped list empty while its count stays set.
        uint64_t idx = 2ull * m.indexCount[0] + (m.indexCount[1] != m.indexCount[0] ? 2ull * m.indexCount[1] : 0) +
                       (m.indexCount[2] != m.indexCount[1] ? 2ull * m.indexCount[2] : 0);
        uint64_t bytes = idx + (uint64_t)m.vertexCount * m.stride + 4ull * groups + 4ull * transforms + 12ull * seams;
        if (!MdlFits(r, 1, bytes))
            return MODEL_READ_MESHES;
        // Vertices without a group number can belong only to a single group. The one rule text is
        // reported for each of the three conditions tested here.
        if (m.materialIndex >= MaterialTotal() || !(m.fvf & GR_FVF_POSITION) ||
            (!(m.fvf & GR_FVF_GROUP) && groups != 1)) {
            MdlRuleBroken("groupCount == 1");
            return MODEL_READ_MESHES;
        }
        for (int level = 0; level < 3; ++level) {
            if (level && m.indexCount[level] == m.indexCount[level - 1])
                continue;
            m.indices[level].resize(m.indexCount[level]);
            for (uint16_t& x : m.indices[level]) {
                x = r.U16();
                if (x >= m.vertexCount)
                    return MODEL_READ_MESHES;
            }
        }
        m.vertices.resize((size_t)m.vertexCount * m.stride);
        r.Bytes(m.vertices.data(), m.vertices.size());
        if (m.fvf & GR_FVF_GROUP) {
            // The group number directly follows the position, so its offset is the stride of a
            // format with the position alone. Only its low byte is compared with the group count.
            uint32_t offset = GrFvfGetStride(m.fvf & GR_FVF_POSITION);
            for (uint32_t v = 0; v < m.vertexCount; ++v)
                if ((ByteLoadU32(&m.vertices[(size_t)v * m.stride + offset]) & 0xFF) >= groups)
                    return MODEL_READ_MESHES;
        }
        m.groupTransformCounts.resize(groups);
        uint64_t used = 0;
        // Groups take their transforms from one shared table, so the counts must not add up to
        // more than its size, though they may add up to less. An empty group is refused.
        for (uint32_t& c : m.groupTransformCounts) {
            c = r.U32();
            used += c;
            if (!c) {
                MdlRuleBroken("geo->groupTransformCount[group]");
                return MODEL_READ_MESHES;
            }
        }
        if (used > transforms)
            return MODEL_READ_MESHES;
        m.transformIndices.resize(transforms);
        for (uint32_t& t : m.transformIndices) {
            t = r.U32();
            // Bone numbers beyond what a graphics model can hold are not bones.
            if (t >= 0x10000)
                return MODEL_READ_MESHES;
            // The bone count grows to cover the highest index used by any mesh: index 41 raises it
            // to at least 42. Derive later raises it for clouds and streaks as well.
            g->boneCount = std::max(g->boneCount, t + 1);
        }
        m.seams.resize(seams);
        for (ModelSeam& s : m.seams) {
            s.vertex = r.U32();
            s.key1 = r.U32();
            s.key2 = r.U32();
            if (s.vertex >= m.vertexCount)
                return MODEL_READ_MESHES;
        }
        g->meshes.push_back(std::move(m));
    }
    return r.Ok() ? MODEL_READ_OK : MODEL_READ_MESHES;
}

// A layer stores its index count and vertex count, then the 16-bit indices and then three floats
// per vertex. Neither count may be zero, and each index must be below the layer's own vertex
// count.
uint32_t GeomReader::CollisionLayers() {
    for (uint32_t i = 0; i < collisionCount; ++i) {
        if (!MdlFits(r, 1, 8))
            return MODEL_READ_MESHES;
        uint32_t n = r.U32(), v = r.U32();
        if (!n || !v || !MdlFits(r, 1, 2ull * n + 12ull * v))
            return MODEL_READ_MESHES;
        ModelCollisionLayer layer;
        layer.indices.resize(n);
        for (uint16_t& x : layer.indices) {
            x = r.U16();
            if (x >= v)
                return MODEL_READ_MESHES;
        }
        layer.positions.resize(3 * (size_t)v);
        for (float& f : layer.positions)
            f = r.F32();
        g->collisionLayers.push_back(std::move(layer));
    }
    return MODEL_READ_OK;
}

// The packed form's flag-0x400 records travel in the full chunk between the
// collision layers and the streaks; nothing reads them, so they are stepped
// over by their own counts.
uint32_t GeomReader::ExtraRecords() {
    for (uint32_t i = 0; i < extraCount; ++i) {
        if (!MdlFits(r, 1, 12))
            return MODEL_READ_MESHES;
        r.U32();
        uint32_t a = r.U32(), b = r.U32();
        if (!a || !b || !MdlFits(r, 1, 2ull * a + 12ull * b))
            return MODEL_READ_MESHES;
        r.Skip(2ull * a + 12ull * b);
    }
    return MODEL_READ_OK;
}

// Segments refer to streaks by index, so either both kinds are present or neither is. The records
// are kept raw, 16 and 84 bytes each, with selected fields decoded beside them.
uint32_t GeomReader::Streaks() {
    if ((streakCount == 0) != (segmentCount == 0))
        return MODEL_READ_STREAKS;
    if (!MdlFits(r, 1, 16ull * streakCount + 84ull * segmentCount))
        return MODEL_READ_STREAKS;
    for (uint32_t i = 0; i < streakCount; ++i) {
        ModelStreak s{};
        r.Bytes(s.record, 16);
        s.materialIndex = ByteLoadU32(s.record + 4);
        s.boneIndex = (int32_t)ByteLoadU32(s.record + 8);
        // Bone -1 is allowed and makes Derive mark the root transform. The upper limit matches the
        // one for mesh bones.
        if (s.materialIndex >= MaterialTotal() || s.boneIndex < -1 || s.boneIndex >= 0x10000)
            return MODEL_READ_STREAKS;
        g->streaks.push_back(s);
    }
    uint32_t lastAttach = 0;
    for (uint32_t i = 0; i < segmentCount; ++i) {
        ModelSegment s{};
        r.Bytes(s.record, 84);
        s.mode = ByteLoadU32(s.record);
        s.streakIndex = ByteLoadU32(s.record + 4);
        s.firstAttach = ByteLoadU32(s.record + 12);
        s.secondAttach = ByteLoadU32(s.record + 16);
        s.curveId = ByteLoadU32(s.record + 80);
        // Segments must be stored in order of firstAttach; equal values are allowed, smaller ones
        // fail the read.
        if (s.streakIndex >= streakCount || s.firstAttach < lastAttach)
            return MODEL_READ_STREAKS;
        lastAttach = s.firstAttach;
        g->segments.push_back(s);
    }
    return MODEL_READ_OK;
}

// Each list starts with its own count. The first check allows at least 4 bytes per list, which
// bounds the outer resize by the data that is really there; each inner list is checked again
// before it is sized.
uint32_t GeomReader::VisTargets() {
    if (!MdlFits(r, visTargetCount, 4))
        return MODEL_READ_VIS_TARGETS;
    g->visTargets.resize(visTargetCount);
    for (std::vector<ModelVisTarget>& list : g->visTargets) {
        uint32_t n = r.U32();
        if (!MdlFits(r, n, 8))
            return MODEL_READ_VIS_TARGETS;
        list.resize(n);
        for (ModelVisTarget& t : list) {
            t.type = r.U32();
            t.index = r.U32();
            if (t.type > 5) {
                MdlRuleBroken("No valid case for switch variable 'vo->type'");
                return MODEL_READ_VIS_TARGETS;
            }
        }
    }
    return MODEL_READ_OK;
}

// Reads clouds, their emitters and their planes. A block size of zero means that there are no
// clouds, whatever the other counts say. Otherwise the counts must produce the stated size
// exactly: one cloud with two emitters and one plane needs 88 + 160 + 24 = 272 bytes.
uint32_t GeomReader::Clouds() {
    if (!cloudBytes)
        return MODEL_READ_OK;
    if (!cloudCount || !emitterCount)
        return MODEL_READ_CLOUDS;
    uint64_t expect = 88ull * cloudCount + 80ull * emitterCount + 24ull * planeCount;
    if (expect != cloudBytes || !MdlFits(r, 1, cloudBytes))
        return MODEL_READ_CLOUDS;
    uint64_t emitters = 0, planes = 0;
    for (uint32_t i = 0; i < cloudCount; ++i) {
        ModelCloud c{};
        r.Bytes(c.record, 88);
        c.boneIndex = (int32_t)ByteLoadU32(c.record + 4);
        c.materialIndex = ByteLoadU32(c.record + 8);
        c.scaleCurveId = ByteLoadU32(c.record + 12);
        c.scale = LoadF32(c.record + 16);
        uint32_t cellX = ByteLoadU32(c.record + 60);
        c.emitterCount = ByteLoadU32(c.record + 80);
        c.planeCount = ByteLoadU32(c.record + 84);
        // The first indices are the sums over the clouds before this one, in file order. After the
        // loop the totals must match the header's counts.
        c.firstEmitter = (uint32_t)emitters;
        c.firstPlane = (uint32_t)planes;
        emitters += c.emitterCount;
        planes += c.planeCount;
        // Written as a negated comparison so that NaN is refused together with negative values.
        if (!(c.scale >= 0)) {
            MdlRuleBroken("m_sClouds[i].scale >= 0");
            return MODEL_READ_CLOUDS;
        }
        // When the word at 60 is zero, the four words after it must be zero too.
        if (!cellX && (ByteLoadU32(c.record + 64) || ByteLoadU32(c.record + 68) || ByteLoadU32(c.record + 72) ||
                       ByteLoadU32(c.record + 76))) {
            MdlRuleBroken("!m_sClouds[i].flipbookCellY");
            return MODEL_READ_CLOUDS;
        }
        if (c.materialIndex >= MaterialTotal() || c.boneIndex < -1 || c.boneIndex >= 0x10000)
            return MODEL_READ_CLOUDS;
        g->clouds.push_back(c);
    }
    if (emitters != emitterCount || planes != planeCount)
        return MODEL_READ_CLOUDS;
    static const uint8_t s_modes[5] = {0, 1, 2, 4, 3};
    uint32_t cloud = 0, left = g->clouds[0].emitterCount;
    for (uint32_t i = 0; i < emitterCount; ++i) {
        // Emitters are stored cloud by cloud, so clouds without any are stepped over. Counts of 2,
        // 0 and 1 put the third emitter in cloud 2. The totals check above keeps this loop from
        // running past the last cloud.
        while (!left)
            left = g->clouds[++cloud].emitterCount;
        --left;
        ModelEmitter e{};
        r.Bytes(e.record, 80);
        e.cloud = cloud;
        e.transformIndex = ByteLoadU32(e.record);
        e.actionPoint = ByteLoadU32(e.record + 16);
        uint32_t mode = ByteLoadU32(e.record + 20);
        // Stored modes 3 and 4 swap places, and anything above 4 becomes 4.
        e.grMode = mode < 5 ? s_modes[mode] : 4;
        g->emitters.push_back(e);
    }
    // Orders the emitters by the low byte of actionPoint, and the stable sort keeps file order
    // among equals. The sort can mix emitters of different clouds, so each one has its cloud
    // recorded beforehand.
    std::stable_sort(g->emitters.begin(), g->emitters.end(), [](const ModelEmitter& a, const ModelEmitter& b) {
        return (a.actionPoint & 0xFF) < (b.actionPoint & 0xFF);
    });
    // Numbers the emitters from 0 within each cloud. This has to follow the sort, because the
    // numbers reflect the sorted order.
    std::vector<uint32_t> numbers(cloudCount, 0);
    for (ModelEmitter& e : g->emitters)
        e.number = numbers[e.cloud]++;
    // A plane's 24 bytes are spread over three arrays: four floats for every plane, then one drag
    // each, then one type each. Types above 3 are turned into 0 instead of failing the read.
    g->planes.resize(4 * (size_t)planeCount);
    for (float& f : g->planes)
        f = r.F32();
    g->drags.resize(planeCount);
    for (float& f : g->drags)
        f = r.F32();
    g->planeTypes.resize(planeCount);
    for (uint32_t& t : g->planeTypes) {
        t = r.U32();
        if (t > 3)
            t = 0;
    }
    return r.Ok() ? MODEL_READ_OK : MODEL_READ_CLOUDS;
}

// Fills in what follows from several blocks together, so it runs only after all of them have been
// read and their indices checked. It raises the bone count and sets geometry flags and material
// flags.
void GeomReader::Derive() {
    for (const ModelCloud& c : g->clouds) {
        if (c.boneIndex < 0) {
            // An attachment to no particular bone uses the root transform, which also needs room
            // for at least one bone.
            g->geometryFlags |= MODEL_GEOMETRY_FLAG_ROOT_TRANSFORM;
            g->boneCount = std::max(g->boneCount, 1u);
        } else {
            g->boneCount = std::max(g->boneCount, (uint32_t)c.boneIndex + 1);
        }
        // Indices below the layered count name layered materials, and the rest are shifted down
        // into the binary list. The change is made to the material itself, so a mesh that shares
        // it sees the new flag and blend as well.
        if (c.materialIndex < g->layeredMtls.size()) {
            ModelMtl& m = g->layeredMtls[c.materialIndex];
            m.extraFlags |= 0x8;
            if (m.blend == 0 || m.blend == 11)
                m.blend = 15;
        } else {
            g->binaryMtls[c.materialIndex - g->layeredMtls.size()].extraFlags |= 0x8;
        }
    }
    for (const ModelStreak& s : g->streaks) {
        if (s.boneIndex < 0) {
            g->geometryFlags |= MODEL_GEOMETRY_FLAG_ROOT_TRANSFORM;
            g->boneCount = std::max(g->boneCount, 1u);
        } else {
            g->boneCount = std::max(g->boneCount, (uint32_t)s.boneIndex + 1);
        }
    }
    if (!g->lightnings.empty())
        g->geometryFlags |= MODEL_GEOMETRY_FLAG_ROOT_TRANSFORM;
    if (!g->clouds.empty() || !g->cloths.empty() || !g->lightnings.empty())
        g->geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    if (g->classFlags & 0x8000)
        g->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (g->classFlags & 0x10000)
        g->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    if (g->classFlags & 0x1000)
        g->geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
}

}  // namespace

// Resets everything except the disk-file flag. The texture and binary names go too, so a caller
// that still needs them has to move them out first.
void ModelGeomClear(ModelGeom* geom) {
    uint32_t keep = geom->geometryFlags & MODEL_GEOMETRY_FLAG_DISK_FILE;
    *geom = ModelGeom{};
    geom->geometryFlags = keep;
}

// Expects textureNames and binaryNames to be filled already, since the material blocks check their
// indices against them. They survive the initial reset, but a failure after the header checks
// clears them along with the rest. On success the geometry holds the checked blocks and the values
// derived from them.
uint32_t ModelGeomRead(ModelGeom* geom, const void* data, size_t size) {
    {
        std::vector<std::u16string> textures = std::move(geom->textureNames);
        std::vector<std::u16string> binaries = std::move(geom->binaryNames);
        ModelGeomClear(geom);
        geom->textureNames = std::move(textures);
        geom->binaryNames = std::move(binaries);
    }
    ByteReader head(data, size);
    // The size is tested first so that the version is read only from data that has it. A wrong
    // version is reported ahead of a short header.
    if (size < 4 || head.U32() != MODEL_FILE_VERSION)
        return MODEL_READ_VERSION;
    if (size < MODEL_GEOM_HEADER_BYTES)
        return MODEL_READ_SHORT_HEADER;
    GeomReader g{};
    g.g = geom;
    const uint8_t* h = (const uint8_t*)data;
    memcpy(geom->header, h, MODEL_GEOM_HEADER_BYTES);
    g.blockFlags = ByteLoadU32(h + 8);
    geom->skeletonIdentity = ByteLoadU32(h + 12);
    geom->visIdentity = ByteLoadU32(h + 16);
    g.layeredCount = h[24];
    g.binaryCount = h[25];
    g.constCount = ByteLoadU16(h + 26);
    g.layeredStageCount = h[28];
    g.binaryStageCount = h[29];
    g.transformCount = ByteLoadU16(h + 30);
    geom->stageModeFlag = ByteLoadU32(h + 32);
    geom->classFlags = ByteLoadU32(h + 36);
    g.lightCount = h[48];
    g.streakCount = h[49];
    g.segmentCount = h[50];
    g.cloudBytes = ByteLoadU32(h + 52);
    g.cloudCount = ByteLoadU32(h + 56);
    g.emitterCount = ByteLoadU32(h + 60);
    g.planeCount = ByteLoadU32(h + 64);
    g.meshCount = ByteLoadU32(h + 68);
    g.visTargetCount = ByteLoadU32(h + 72);
    g.collisionCount = ByteLoadU16(h + 76);
    g.extraCount = ByteLoadU16(h + 78);
    g.animLightCount = ByteLoadU16(h + 80);
    g.lightningCount = ByteLoadU16(h + 82);
    // The header was copied and decoded from fixed offsets, so the block reader starts just behind
    // it.
    g.r = ByteReader(h + MODEL_GEOM_HEADER_BYTES, size - MODEL_GEOM_HEADER_BYTES);

    // The blocks carry no offsets, so this order is the file's order and every method has to
    // consume its block exactly. The first nonzero code stops the chain. Cloth and lightning are
    // present only when their bits in blockFlags are set.
    uint32_t code = g.Lights();
    if (!code)
        code = g.AnimLights();
    if (!code)
        code = g.Layered();
    if (!code)
        code = g.Binary();
    if (!code && (g.blockFlags & 0x20))
        code = g.Cloth();
    if (!code && (g.blockFlags & 0x80))
        code = g.Lightning();
    if (!code)
        code = g.Meshes();
    if (!code)
        code = g.CollisionLayers();
    if (!code)
        code = g.ExtraRecords();
    if (!code)
        code = g.Streaks();
    if (!code)
        code = g.VisTargets();
    if (!code)
        code = g.Clouds();
    // Leftover bytes mean that the counts and the data disagree, so they fail the read even though
    // every block passed.
    if (!code && !g.r.AtEnd())
        code = MODEL_READ_TRAILING;
    if (code) {
        // Drops whatever the earlier blocks had stored, so the caller does not see a half-read
        // geometry.
        ModelGeomClear(geom);
        return code;
    }
    g.Derive();
    return MODEL_READ_OK;
}
