// The effect parts of an instance: particle clouds, cloth, lightning and
// streaks made from the geometry's records, after its meshes in part order,
// and the cloud emitters that take a parent model's surface.
#include "engine/model/mdlinstfx.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grdev.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"

namespace {

constexpr uint32_t CLOTH_DOUBLE_SIDED = 0x01;
constexpr uint32_t CLOTH_NO_SIMULATION_MESH = 0x02;
constexpr uint32_t CLOTH_SOFT_LOCK = 0x40;
constexpr uint32_t CLOTH_HEAD_BYTES = 46;
// Two words, two vectors and one float: 8 + 24 + 4 bytes.
constexpr uint32_t CLOTH_RECORD_BYTES = 36;
constexpr uint32_t DEVICE_CAPS_CLOTH_NORMALS = 0x100;
constexpr uint32_t MTL_EXTRA_CURVE_KEYS = 0x1;
constexpr uint32_t LIGHTNING_RANDOM_PHASE_BIT = 0x4;
constexpr uint32_t GROUP_TRANSFORMS_MAX = 4;
constexpr uint32_t TRANSFORM_INDEX_LIMIT = 0x10000;
// There are 100000 ticks to a second, so a key at 50000 ticks lies at 0.5 seconds.
constexpr float TICK_SECONDS = 0.00001f;

// Record fields can lie at odd offsets, so the bits are loaded as bytes and copied into the float
// instead of read through a float pointer.
float F32At(const uint8_t* p) {
    float f;
    uint32_t v = ByteLoadU32(p);
    memcpy(&f, &v, 4);
    return f;
}

void Floats(const uint8_t* p, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = F32At(p + 4 * i);
}

Coord3f VectorAt(const uint8_t* p) {
    return {F32At(p), F32At(p + 4), F32At(p + 8)};
}

// A full cloth record laid out: where each array starts.
struct ClothLayout {
    // first counts the vertex groups, second the entries of the transform table, and kept is the
    // material index. transition counts the vertices beyond those of the simulation mesh.
    uint32_t first, second, kept, records, softLocks, renderConstraints, simConstraints, transition;
    size_t firstAt, secondAt, valuesAt, verticesAt, indicesAt, recordsAt, softLocksAt, renderAt, simAt,
        simIndicesAt, weightsAt, sourcesAt;
};

// The arrays follow the head without gaps, so each offset is the one before plus that array's
// size. Adding or resizing an array shifts all that come after it.
ClothLayout Layout(const ModelCloth& c) {
    const uint8_t* h = c.record.data();
    ClothLayout l{};
    l.first = ByteLoadU32(h);
    l.second = ByteLoadU32(h + 4);
    l.kept = ByteLoadU32(h + 8);
    l.records = ByteLoadU32(h + 30);
    l.softLocks = ByteLoadU16(h + 34);
    l.renderConstraints = ByteLoadU16(h + 36);
    l.simConstraints = ByteLoadU16(h + 38);
    bool noSim = (c.flags & CLOTH_NO_SIMULATION_MESH) != 0;
    // The comparison keeps the unsigned subtraction from wrapping. A cloth of 100 vertices with 80
    // simulated has a transition of 20.
    l.transition = noSim || c.simVertexCount > c.vertexCount ? 0 : c.vertexCount - c.simVertexCount;
    // A soft-locked cloth stores one word for each vertex, another cloth one for each locked
    // vertex. BuildCloths works out the same count and must agree with this.
    uint32_t values = (c.flags & CLOTH_SOFT_LOCK) ? c.vertexCount : c.lockCount;
    l.firstAt = CLOTH_HEAD_BYTES;
    // With 3 groups and 5 table entries, the groups start at 46, the table at 58 and the lock
    // words at 78.
    l.secondAt = l.firstAt + 4ull * l.first;
    l.valuesAt = l.secondAt + 4ull * l.second;
    l.verticesAt = l.valuesAt + 4ull * values;
    // A vertex takes 12 bytes plus 8 for each texture set, so 28 bytes with two sets.
    l.indicesAt = l.verticesAt + (size_t)c.vertexCount * (12 + 8 * c.texSets);
    l.recordsAt = l.indicesAt + 2ull * c.indexCount;
    l.softLocksAt = l.recordsAt + (size_t)CLOTH_RECORD_BYTES * l.records;
    l.renderAt = l.softLocksAt + 4ull * l.softLocks;
    // A constraint takes 8 bytes: two 16-bit vertex indices and a float length, stored as all the
    // pairs followed by all the lengths.
    l.simAt = l.renderAt + 8ull * l.renderConstraints;
    l.simIndicesAt = l.simAt + 8ull * l.simConstraints;
    l.weightsAt = l.simIndicesAt + 2ull * c.simIndexCount;
    // Each transition vertex has three float weights here, then three 16-bit source vertices in
    // the next array.
    l.sourcesAt = l.weightsAt + 12ull * l.transition;
    return l;
}

std::vector<uint32_t> Words(const uint8_t* p, size_t n) {
    std::vector<uint32_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = ByteLoadU32(p + 4 * i);
    return out;
}

std::vector<uint16_t> Shorts(const uint8_t* p, size_t n) {
    std::vector<uint16_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = ByteLoadU16(p + 2 * i);
    return out;
}

std::vector<float> FloatArray(const uint8_t* p, size_t n) {
    std::vector<float> out(n);
    Floats(p, out.data(), n);
    return out;
}

// The scalar curve a material animates with, when its keys go to an effect
// part: the material's extra flag 0x1 and a resolved curve.
const ModelCurve* MaterialKeys(const ModelGeom& g, const ModelSkel& s, uint32_t materialIndex) {
    // An index past both material lists leaves these at zero, which ends in null below.
    uint32_t extra = 0, curve = 0;
    if (materialIndex < g.layeredMtls.size()) {
        extra = g.layeredMtls[materialIndex].extraFlags;
        curve = g.layeredMtls[materialIndex].animIndex;
    } else if (materialIndex - g.layeredMtls.size() < g.binaryMtls.size()) {
        const ModelBinMtl& m = g.binaryMtls[materialIndex - g.layeredMtls.size()];
        extra = m.extraFlags;
        curve = m.animIndex;
    }
    if (!(extra & MTL_EXTRA_CURVE_KEYS) || !curve || curve > s.scalarCurves.size())
        return nullptr;
    return &s.scalarCurves[curve - 1];
}

// Splits a curve into the two parallel arrays the graphics core takes: key times in seconds and
// each four-byte value as one word.
void CurveKeys(const ModelCurve& c, std::vector<float>* seconds, std::vector<uint32_t>* values) {
    seconds->resize(c.times.size());
    values->resize(c.times.size());
    for (size_t k = 0; k < c.times.size(); ++k) {
        (*seconds)[k] = (float)c.times[k] * TICK_SECONDS;
        (*values)[k] = ByteLoadU32(&c.values[4 * k]);
    }
}

uint32_t BoneOrRoot(int32_t bone, const ModelSkel& s) {
    // An effect on no bone uses the index one past the last track: with 40 tracks that is 40.
    // Lightnings are created with the same index.
    return bone < 0 ? (uint32_t)s.tracks.size() : (uint32_t)bone;
}

// Makes the clouds first and the emitters after, since an emitter names its cloud by index. On a
// refused cloud it returns false and leaves those already made in m_clouds, where
// MdlInstCloseClouds finds them.
bool BuildClouds(ModelInst* inst) {
    const ModelGeom& g = inst->m_geomData->m_geom;
    const ModelSkel& s = inst->m_skelData->m_skel;
    for (const ModelCloud& c : g.clouds) {
        const uint8_t* r = c.record;
        Coord3f force = VectorAt(r + 28), acceleration = VectorAt(r + 40);
        float lifetime[2];
        Floats(r + 52, lifetime, 2);
        HGrCloud cloud = GrCloudCreate(BoneOrRoot(c.boneIndex, s), c.scale, &force, &acceleration, F32At(r + 24),
                                       lifetime, 0, nullptr, ByteLoadU32(r));
        if (!cloud)
            return false;
        inst->m_clouds.push_back({1, cloud});
        if (c.scaleCurveId) {
            // The curve is looked up by id, and the first match counts. One that is found but has
            // no keys is passed over quietly; only a missing one is logged.
            const ModelCurve* found = nullptr;
            for (const ModelCurve& curve : s.cloudScaleCurves)
                if (curve.id == c.scaleCurveId) {
                    found = &curve;
                    break;
                }
            if (found && !found->times.empty()) {
                std::vector<float> times(found->times.size()), scales(found->times.size());
                for (size_t k = 0; k < times.size(); ++k) {
                    times[k] = (float)found->times[k] * TICK_SECONDS;
                    scales[k] = F32At(&found->values[4 * k]);
                }
                GrCloudSetScaleKeys(cloud, (uint32_t)times.size(), times.data(), scales.data());
            } else if (!found) {
                LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "%S: missing cloud scale anim",
                           MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str());
            }
        }
        // Without planes the arrays may be empty, and indexing them would be undefined, so null is
        // passed. A plane is four floats, so plane 5 starts at element 20, while its type and drag
        // are at 5.
        GrCloudSetPlanes(cloud, c.planeCount, c.planeCount ? &g.planes[4 * (size_t)c.firstPlane] : nullptr,
                         c.planeCount ? &g.planeTypes[c.firstPlane] : nullptr,
                         c.planeCount ? &g.drags[c.firstPlane] : nullptr);
        // A zero in this word means that the cloud has no flipbook.
        if (uint32_t across = ByteLoadU32(r + 60))
            GrCloudSetFlipbook(cloud, across, ByteLoadU32(r + 64), ByteLoadU32(r + 68), ByteLoadU32(r + 72),
                               F32At(r + 76));
        if (const ModelCurve* keys = MaterialKeys(g, s, c.materialIndex); keys && !keys->times.empty()) {
            std::vector<float> times;
            std::vector<uint32_t> colors;
            CurveKeys(*keys, &times, &colors);
            GrCloudSetMaterialKeys(cloud, (uint32_t)times.size(), times.data(), colors.data());
        }
        // A part and its material are added together, in step with the part order that
        // MdlInstCurveColors counts on.
        inst->m_parts.push_back((HGrGeometry)cloud);
        inst->m_partMtls.push_back(c.materialIndex);
    }
    // Each entry starts as refused, so the table already has its full size before the first
    // emitter is added.
    inst->m_emitterIndex.assign(g.emitters.size(), (uint32_t)-1);
    for (size_t i = 0; i < g.emitters.size(); ++i) {
        const ModelEmitter& e = g.emitters[i];
        const uint8_t* r = e.record;
        float offset[2], inherit[2], speed[2], scatter[2], mass[2];
        Floats(r + 28, offset, 2);
        Coord3f direction = VectorAt(r + 36);
        Floats(r + 48, inherit, 2);
        Floats(r + 56, speed, 2);
        Floats(r + 64, scatter, 2);
        Floats(r + 72, mass, 2);
        // Indexing m_clouds by the geometry's cloud number works only when the list was empty
        // before this build, so a rebuild must close the old clouds first.
        inst->m_emitterIndex[i] = GrCloudAddEmitter(inst->m_clouds[e.cloud].cloud, e.grMode, F32At(r + 24), offset,
                                                    &direction, inherit, speed, scatter, mass);
    }
    return true;
}

// Normals are normalised by request unless the device reports the capability. Without a device the
// capabilities count as 0, so the request is made then too.
uint32_t ClothFlags(const ModelCloth& c) {
    uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) : 0;
    uint32_t flags = (caps & DEVICE_CAPS_CLOTH_NORMALS) ? 0u : (uint32_t)GR_CLOTH_NORMALIZE_NORMALS;
    if (c.flags & CLOTH_DOUBLE_SIDED)
        flags |= GR_CLOTH_DOUBLE_SIDED;
    if (c.flags & CLOTH_SOFT_LOCK)
        flags |= GR_CLOTH_SOFT_LOCK;
    return flags;
}

// Reads each array out of the packed record at the offsets from Layout, makes the cloth, then adds
// constraints, simulation mesh, records and soft locks.
bool BuildCloths(ModelInst* inst) {
    const ModelGeom& g = inst->m_geomData->m_geom;
    for (const ModelCloth& c : g.cloths) {
        const uint8_t* r = c.record.data();
        ClothLayout l = Layout(c);
        std::vector<uint32_t> first = Words(r + l.firstAt, l.first), second = Words(r + l.secondAt, l.second);
        uint32_t values = (c.flags & CLOTH_SOFT_LOCK) ? c.vertexCount : c.lockCount;
        std::vector<uint32_t> groups = Words(r + l.valuesAt, values);
        std::vector<uint16_t> indices = Shorts(r + l.indicesAt, c.indexCount);
        // Empty tables go in as null, because data() of an empty vector need not be null.
        HGrCloth cloth = GrClothCreate(c.texSets, c.vertexCount, r + l.verticesAt, c.indexCount, indices.data(),
                                       c.lockCount, groups.empty() ? nullptr : groups.data(), l.first,
                                       first.empty() ? nullptr : first.data(), l.second,
                                       second.empty() ? nullptr : second.data(), ClothFlags(c));
        if (!cloth)
            return false;
        // Stored before the rest is set up, so that MdlInstCloseFx owns the closing from here on.
        inst->m_cloths.push_back(cloth);
        std::vector<uint16_t> pairs = Shorts(r + l.renderAt, 2 * (size_t)l.renderConstraints);
        // The lengths start after all the pairs: with 10 constraints, 40 bytes of indices come
        // first.
        std::vector<float> lengths = FloatArray(r + l.renderAt + 4ull * l.renderConstraints, l.renderConstraints);
        GrClothSetConstraints(cloth, 0, l.renderConstraints, pairs.data(), lengths.data());
        // A cloth without a simulation mesh has only constraint set 0, the one for the drawn
        // vertices. Otherwise set 1 holds the constraints of the simulated vertices.
        if (!(c.flags & CLOTH_NO_SIMULATION_MESH)) {
            std::vector<uint16_t> simIndices = Shorts(r + l.simIndicesAt, c.simIndexCount);
            std::vector<float> weights = FloatArray(r + l.weightsAt, 3 * (size_t)l.transition);
            std::vector<uint16_t> sources = Shorts(r + l.sourcesAt, 3 * (size_t)l.transition);
            GrClothSetSimulationMesh(cloth, c.simVertexCount, c.simIndexCount, simIndices.data(), weights.data(),
                                     sources.data());
            pairs = Shorts(r + l.simAt, 2 * (size_t)l.simConstraints);
            lengths = FloatArray(r + l.simAt + 4ull * l.simConstraints, l.simConstraints);
            GrClothSetConstraints(cloth, 1, l.simConstraints, pairs.data(), lengths.data());
        }
        for (uint32_t k = 0; k < l.records; ++k) {
            const uint8_t* rec = r + l.recordsAt + (size_t)CLOTH_RECORD_BYTES * k;
            Coord3f a = VectorAt(rec + 8), b = VectorAt(rec + 20);
            // The second word of the record goes in before the first.
            GrClothAddRecord(cloth, ByteLoadU32(rec + 4), ByteLoadU32(rec), &a, &b, F32At(rec + 32));
        }
        // Weights in the record are used only when the cloth is also flagged as soft-locked.
        if (l.softLocks && (c.flags & CLOTH_SOFT_LOCK)) {
            std::vector<float> weights = FloatArray(r + l.softLocksAt, l.softLocks);
            GrClothSetSoftLocks(cloth, l.softLocks, weights.data());
        }
        inst->m_parts.push_back((HGrGeometry)cloth);
        // A cloth's material index comes from its record, while the other effects have it as a
        // field.
        inst->m_partMtls.push_back(l.kept);
    }
    return true;
}

// Each lightning gets its starts and ends from packed records. The ids returned for them are kept
// in record order, so entry k belongs to record k.
bool BuildLightnings(ModelInst* inst) {
    const ModelGeom& g = inst->m_geomData->m_geom;
    const ModelSkel& s = inst->m_skelData->m_skel;
    // Every start and end is created at these fixed places, 100 to either side of the origin. The
    // attach point a record names in its first word is not used here.
    static const Coord3f START = {-100, 0, 0}, END = {100, 0, 0};
    for (const ModelLightning& l : g.lightnings) {
        const uint8_t* h = l.head;
        float lifetime[2], rest[4];
        Floats(h + 8, lifetime, 2);
        Floats(h + 24, rest, 4);
        HGrLightning lightning =
            GrLightningCreate((uint32_t)s.tracks.size(), lifetime, F32At(h + 16), ByteLoadU32(h + 20), rest[0],
                              rest[1], rest[2], rest[3], (l.flags & LIGHTNING_RANDOM_PHASE_BIT) ? 1 : 0);
        if (!lightning)
            return false;
        inst->m_lightnings.push_back(lightning);
        ModelLightningPoints points;
        // A start record is 24 bytes and an end record 16; an end lacks the float at offset 8 and
        // the last word. MdlInstFxCheck steps by the same sizes.
        for (size_t k = 0; k < l.starts.size(); k += 24) {
            const uint8_t* p = &l.starts[k];
            float range[2];
            Floats(p + 12, range, 2);
            points.starts.push_back(
                GrLightningAddStart(lightning, ByteLoadU32(p + 4), F32At(p + 8), range, &START, ByteLoadU32(p + 20)));
        }
        for (size_t k = 0; k < l.ends.size(); k += 16) {
            const uint8_t* p = &l.ends[k];
            float range[2];
            Floats(p + 8, range, 2);
            points.ends.push_back(GrLightningAddEnd(lightning, ByteLoadU32(p + 4), range, &END));
        }
        // One entry per lightning, at the same index as its handle in m_lightnings.
        inst->m_lightningPoints.push_back(std::move(points));
        if (const ModelCurve* keys = MaterialKeys(g, s, l.materialIndex); keys && !keys->times.empty()) {
            std::vector<float> times;
            std::vector<uint32_t> colors;
            CurveKeys(*keys, &times, &colors);
            GrLightningSetMaterialKeys(lightning, (uint32_t)times.size(), times.data(), colors.data());
        }
        inst->m_parts.push_back((HGrGeometry)lightning);
        inst->m_partMtls.push_back(l.materialIndex);
    }
    return true;
}

// Makes all the streaks before any segment, because a segment picks its streak by index.
void BuildStreaks(ModelInst* inst) {
    const ModelGeom& g = inst->m_geomData->m_geom;
    const ModelSkel& s = inst->m_skelData->m_skel;
    for (const ModelStreak& st : g.streaks) {
        HGrStreak streak = GrStreakCreate(BoneOrRoot(st.boneIndex, s));
        inst->m_streaks.push_back(streak);
        inst->m_parts.push_back((HGrGeometry)streak);
        inst->m_partMtls.push_back(st.materialIndex);
    }
    // One record per geometry segment, at the same index, so it covers the segments of all streaks
    // together.
    inst->m_streakPoints.assign(g.segments.size(), ModelStreakPoint{});
    for (size_t i = 0; i < g.segments.size(); ++i) {
        const ModelSegment& seg = g.segments[i];
        const uint8_t* r = seg.record;
        ModelStreakPoint& p = inst->m_streakPoints[i];
        p.emitter = GrStreakAddSegment(inst->m_streaks[seg.streakIndex], F32At(r + 68), F32At(r + 72),
                                       F32At(r + 76), seg.mode & 0x7);
        if (seg.curveId)
            for (size_t k = 0; k < s.scalarCurves.size(); ++k)
                if (s.scalarCurves[k].id == seg.curveId) {
                    // Stored 1-based, like the other curve numbers. A segment whose id matches no
                    // curve keeps the record's initial value.
                    p.curve = (uint32_t)k + 1;
                    break;
                }
    }
}

}  // namespace

// Returns null when the effect records fit the skeleton and the materials, else the text of the
// first condition that does not hold. It creates nothing, so it can run before MdlInstBuildFx.
const char* MdlInstFxCheck(const ModelGeom& g, const ModelSkel& s) {
    const size_t attach = s.attachPoints.size();
    for (const ModelEmitter& e : g.emitters)
        if (e.actionPoint >= attach)
            return "emitter->actionPoint < actionPointCount";
    for (const ModelLightning& l : g.lightnings) {
        for (size_t k = 0; k < l.starts.size(); k += 24)
            if (ByteLoadU32(&l.starts[k]) >= attach)
                return "start->actionPoint < actionPointCount";
        for (size_t k = 0; k < l.ends.size(); k += 16)
            if (ByteLoadU32(&l.ends[k]) >= attach)
                return "end->actionPoint < actionPointCount";
    }
    for (const ModelSegment& seg : g.segments)
        if (seg.firstAttach >= attach || seg.secondAttach >= attach)
            return "segment->actionPoint < actionPointCount";
    const size_t materials = g.layeredMtls.size() + g.binaryMtls.size();
    for (const ModelCloth& c : g.cloths) {
        ClothLayout l = Layout(c);
        if (l.kept >= materials)
            return "mtlIndex < mtlCount";
        // The graphics core moves each vertex group by 1 to 4 transforms
        // taken in turn from the table.
        uint64_t used = l.first ? 0 : 1;
        // Adds up the transforms that the groups take, refusing a group with none or more than
        // four. Groups of 2, 1 and 3 use 6 entries.
        for (uint32_t k = 0; k < l.first; ++k) {
            uint32_t n = ByteLoadU32(&c.record[l.firstAt + 4 * k]);
            if (!n || n > GROUP_TRANSFORMS_MAX)
                return "geo->groupTransformCount[group]";
            used += n;
        }
        // The limit is the table size, but at least one per group. With no table, three groups of
        // one transform each pass, while 2, 1 and 1 make 4 and fail.
        if (used > std::max<uint64_t>(l.second, l.first ? l.first : 1))
            return "groupTransforms <= transformCount";
        for (uint32_t k = 0; k < l.second; ++k)
            if (ByteLoadU32(&c.record[l.secondAt + 4 * k]) >= TRANSFORM_INDEX_LIMIT)
                return "transformIndex < transformLimit";
    }
    return nullptr;
}

bool MdlInstBuildFx(ModelInst* inst) {
    // The order of these calls is the part order. The first failure stops the rest, and the
    // streaks are made only when everything before them succeeded.
    bool ok = BuildClouds(inst) && BuildCloths(inst) && BuildLightnings(inst);
    if (ok)
        BuildStreaks(inst);
    // The counts are taken from the lists even after a failure, so they match what exists.
    // MdlInstCurveColors uses them to tell the kinds of part apart.
    inst->m_fxCounts[0] = (uint32_t)inst->m_clouds.size();
    inst->m_fxCounts[1] = (uint32_t)inst->m_cloths.size();
    inst->m_fxCounts[2] = (uint32_t)inst->m_lightnings.size();
    inst->m_fxCounts[3] = (uint32_t)inst->m_streaks.size();
    return ok;
}

// Leaves m_fxCounts and m_parts alone. m_parts still holds these handles under another type, so
// whoever closes the clouds must also empty it and must not close its entries again.
void MdlInstCloseClouds(ModelInst* inst) {
    for (ModelInstCloud& c : inst->m_clouds)
        HandleCloseSafe(c.cloud);
    inst->m_clouds.clear();
    inst->m_emitterIndex.clear();
}

void MdlInstCloseFx(ModelInst* inst) {
    MdlInstCloseClouds(inst);
    for (HGrCloth& c : inst->m_cloths)
        HandleCloseSafe(c);
    for (HGrLightning& l : inst->m_lightnings)
        HandleCloseSafe(l);
    for (HGrStreak& s : inst->m_streaks)
        HandleCloseSafe(s);
    inst->m_cloths.clear();
    inst->m_lightnings.clear();
    inst->m_lightningPoints.clear();
    inst->m_streaks.clear();
    inst->m_streakPoints.clear();
    for (uint32_t& n : inst->m_fxCounts)
        n = 0;
}

// Sets where a child's model-surface emitters spawn. With no parent, or one without meshes, the
// source is null, which takes away a surface given earlier.
void MdlInstBindEmitters(ModelInst* child, ModelInst* parent) {
    if (!child || child->m_clouds.empty())
        return;
    const ModelGeom& g = child->m_geomData->m_geom;
    HGrModel source = parent && parent->m_meshParts ? parent->grModel : nullptr;
    // With a source, all of its mesh parts are listed: 3 meshes give 0, 1, 2. Without one the list
    // still has a single 0, so the pointer and count passed on are valid.
    uint32_t count = parent && parent->m_meshParts ? parent->m_meshParts : 1;
    std::vector<uint32_t> submodels(count);
    for (uint32_t i = 0; i < count; ++i)
        submodels[i] = i;
    // After a failed build m_emitterIndex can be shorter than the geometry's emitters, even empty,
    // so both sizes bound the loop.
    for (size_t i = 0; i < g.emitters.size() && i < child->m_emitterIndex.size(); ++i) {
        // Emitters of other modes have no use for a surface, and a refused one has no index in its
        // cloud to address.
        if (g.emitters[i].grMode != GR_CLOUD_EMITTER_MODEL || child->m_emitterIndex[i] == (uint32_t)-1)
            continue;
        GrCloudSetEmitSource(child->m_clouds[g.emitters[i].cloud].cloud, child->m_emitterIndex[i], source, count,
                             submodels.data());
    }
}
