// Combining the part files of a composed model into one geometry.
#include "engine/model/mdlcombine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdldecompint.h"

namespace {

// Marks an absent index. FindSet also returns NONE - 1 for a broken part, so real set indices must
// stay below both.
constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t STAGE_TEX_ANIM = 0x800;
// Values of Combiner::usage, where 0 means the bone is dropped. A USAGE_SKIN bone gets an output
// transform slot; a USAGE_ANCESTOR bone is kept without one, because an action point or a kept
// child needs it.
constexpr uint32_t USAGE_SKIN = 1;
constexpr uint32_t USAGE_ANCESTOR = 2;
// Who uses a vertex group. A group with neither bit gets no output number and is not written.
constexpr uint32_t GROUP_GEOMETRY = 1;
constexpr uint32_t GROUP_CLOTH = 2;
constexpr uint32_t VERTEX_NEEDS = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;
// Only the top two bits of a bone's flag word survive the combination. The pop count, the action
// point count and the no-slot bit are worked out again for the bones that remain.
constexpr uint32_t BONE_KEPT_FLAGS = 0xC0000000;
constexpr uint32_t BONE_POPS = 0xFF;
// Bits 8 to 12 of the flag word hold the bone's action point count, so it is capped at 31.
constexpr uint32_t BONE_ATTACH_SHIFT = 8;
constexpr uint32_t BONE_ATTACH_MASK = 0x1F;
// Byte offset of the group counts in a cloth record. The head before them holds the group count at
// 0, the transform count at 4 and the material index at 8.
constexpr size_t CLOTH_HEAD = 46;
// The low seven bits of a stage's texPath are the texture index. The bit above them is carried
// over to the output unchanged.
constexpr uint32_t TEX_PATH_INDEX = 0x7F;
// Index 0x7F stays free: it names no texture.
constexpr uint32_t MAX_TEX_PATHS = 0x7F;
constexpr uint32_t STAGE_NO_TEXTURE = 0x200000;
constexpr uint32_t MAX_AMAT_PATHS = 0x100;
constexpr uint32_t VIS_TYPE_MESH = 0;
constexpr uint32_t VIS_TYPE_LIGHT = 1;
constexpr uint32_t VIS_TYPE_CLOUD = 2;
constexpr uint32_t VIS_TYPE_ATTACH = 3;
constexpr uint32_t VIS_TYPE_CLOTH = 4;

// Rotating between steps makes a hash depend on order as well as on content. The bits shifted out
// come back at the bottom: 0x20000000 becomes 1.
uint32_t Rotl3(uint32_t h) {
    return (h << 3) | (h >> 29);
}

// Lowers ASCII letters only, to form lookup keys. Other characters stay as they are, so paths that
// differ in the case of a non-ASCII letter count as distinct.
std::u16string Fold(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char16_t)(c + 32);
    return out;
}

float F32(const uint8_t* p) {
    uint32_t v = ByteLoadU32(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

void StoreF32(uint8_t* p, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    ByteStoreU32(p, v);
}

// Paths of one kind, each distinct one numbered in order of first use.
struct PathTable {
    std::vector<std::u16string> paths;
    std::unordered_map<std::u16string, uint32_t> index;
    // The candidate number is the current size of paths, so a new entry's number equals its
    // position in the vector. Interning "A", "b", "a" gives 0, 1, 0, and the stored spelling stays
    // "A".
    uint32_t Intern(const std::u16string& path) {
        auto [it, added] = index.emplace(Fold(path), (uint32_t)paths.size());
        if (added)
            paths.push_back(path);
        return it->second;
    }
    // Undoes the latest additions when a part is rejected. The keys are erased first because they
    // are rebuilt from the strings that the resize destroys.
    void Truncate(size_t n) {
        for (size_t i = n; i < paths.size(); ++i)
            index.erase(Fold(paths[i]));
        paths.resize(n);
    }
};

// A mesh, cloud or cloth, given by its part and its index within that part's geometry.
struct Ref {
    uint32_t part, index;
};

// A distinct list of bones that vertices of one set are bound to. ids holds old skeleton bone
// numbers in ascending order, not file transform slots. out is the number written into vertices,
// and copies lists, as indices into Combiner::copies, the vertex runs emitted under this group.
struct Group {
    uint32_t ids[MODEL_COMBINE_MAX_GROUP_TRANSFORMS];
    uint32_t n;
    uint32_t hash;
    uint32_t flags = 0;
    uint32_t out = NONE;
    std::vector<uint32_t> copies;
};

// One output material and everything drawn with it. Meshes, clouds and cloths of different parts
// land in the same set when their materials, resolved textures and visibility key match; its
// meshes then become a single submodel.
struct Set {
    bool binary = false;
    uint32_t hash = 0;
    // Visibility track number plus one, or 0 when no track lists the submodel.
    uint32_t visKey = 0;
    ModelMtl mtl{};
    ModelBinMtl bin{};
    // Stages with texPath holding the raw word; unique path indices beside.
    std::vector<ModelStage> stages;
    // Per stage, the number of its resolved path in texPaths. Raw indices of two parts mean
    // different textures, so these are what Materials writes out.
    std::vector<uint32_t> unique;
    std::vector<ModelBinConst> consts;
    std::vector<ModelBinTransform> transforms;
    uint32_t amat = 0;
    uint32_t outMtl = 0;
    std::vector<Ref> meshes, clouds, cloths;
    uint32_t fvf = 0, stride = 0;
    uint64_t indexSums[3] = {};
    // Running vertex total before welding. Keeping it within the limit guarantees that the 16-bit
    // indices can reach the welded result, which is never larger.
    uint64_t vertexSum = 0;

    std::vector<Group> groups;
    std::unordered_multimap<uint32_t, uint32_t> groupIndex;
    std::vector<std::vector<uint32_t>> groupRemap;   // per mesh: its group -> set group
    std::vector<std::vector<uint32_t>> vertexRemap;  // per mesh: its vertex -> output vertex
    std::vector<uint8_t> vertices;
    uint32_t vertexCount = 0;
    std::vector<uint16_t> tris[3];
    // Set once Geometry has really written the submodel, so that Finish numbers only those that
    // exist.
    bool meshOut = false;
};

// A run of consecutive source vertices that share one group, or a single seam vertex. mesh indexes
// the set's mesh list, not the part's. outFirst is filled in by Geometry when the run is emitted.
struct Copy {
    uint32_t set, mesh, first, count;
    uint32_t seam = NONE;
    uint32_t outFirst = NONE;
};

// One vertex to emit for a seam in one set. producer is the copy that supplies its data; the
// copies in welded emit nothing and are pointed at the producer's output vertex.
struct SeamCmd {
    uint32_t producer, set, group;
    std::vector<uint32_t> welded;
};

struct SeamGroup {
    uint32_t set, group;
};

// A point that several meshes share, possibly across parts and sets. All its emitted vertices take
// this position and normal, so that no crack or shading edge shows where parts meet.
struct SeamVertex {
    float position[3], normal[3];
    std::vector<SeamCmd> cmds;
    std::vector<SeamGroup> groups;
};

// An attach point on its way through the sort. The emitter number lets each emitter find its point
// again afterwards.
struct ActionPoint {
    ModelAttachPoint point;
    uint32_t emitter;  // running emitter number, NONE for the skeleton's own
};

// Where a cloth record keeps its transform groups: group counts, then the
// transforms they take in turn.
struct ClothTables {
    uint32_t groups, transforms;
    size_t groupsAt, transformsAt;
};

// Finds both tables and checks that they fit in the record. With 2 groups and 3 transforms the
// counts start at byte 46 and the transforms at 54, so the record needs 66 bytes. The later passes
// call this without testing the result, since Check has already refused records that fail.
bool ClothTablesOf(const ModelCloth& c, ClothTables* t) {
    if (c.record.size() < CLOTH_HEAD)
        return false;
    t->groups = ByteLoadU32(c.record.data());
    t->transforms = ByteLoadU32(c.record.data() + 4);
    t->groupsAt = CLOTH_HEAD;
    t->transformsAt = CLOTH_HEAD + 4ull * t->groups;
    return t->transformsAt + 4ull * t->transforms <= c.record.size();
}

// Holds the state of one combination. Gather sorts the submodels of the accepted parts into sets
// and changes nothing of the skeleton; Finish then builds vertex groups, cuts the skeleton down to
// the bones in use and writes the output. The parts are referenced, not copied, so they must stay
// alive until Finish returns.
class Combiner {
public:
    Combiner(ModelGeom* dest, ModelSkel* skel, ModelSkel* const* lineage, uint32_t lineageCount,
             const char16_t* skelName, const HGrTexture* blits)
        : d(dest), s(skel), lineage(lineage, lineage + lineageCount), skelName(skelName ? skelName : u"") {
        for (uint32_t i = 0; i < MODEL_COMBINE_BLIT_SLOTS; ++i)
            if (blits && blits[i])
                blitFilled |= 1u << i;
        // Files number transforms by counting only the bones that own a slot. slotBone turns such
        // a number into a bone: if bone 1 of three has no slot, transforms 0 and 1 are bones 0 and
        // 2.
        for (uint32_t b = 0; b < s->tracks.size(); ++b)
            if (!(s->tracks[b].boneFlags & MODEL_BONE_NO_SLOT))
                slotBone.push_back(b);
        usage.assign(s->tracks.size(), 0);
        actionPoints.assign(s->tracks.size(), 0);
        // Counts the skeleton's own points so that emitters can be held to the per-bone limit.
        // Composited geometry does not carry these points over, and ActionPointsAndTransforms
        // makes the same exception.
        if (!(d->geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITED))
            for (const ModelAttachPoint& a : s->attachPoints)
                if (a.transformIndex < actionPoints.size())
                    ++actionPoints[a.transformIndex];
        slotPaths.fill(NONE);
    }

    // Parts are taken in the order given, which decides the numbering of sets, paths and vertices,
    // and which picture a blit slot gets. out receives the class flags of each accepted part and 0
    // for a skipped one.
    void Gather(uint32_t count, const ModelCombinePart* parts, uint32_t* out) {
        d->skeletonIdentity = s->skeletonIdentity;
        d->visIdentity = s->visIdentity;
        this->parts = parts;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t word = GatherPart(i);
            if (out)
                out[i] = word;
        }
    }

    void Finish();

private:
    ModelGeom* d;
    ModelSkel* s;
    std::vector<ModelSkel*> lineage;
    std::u16string skelName;
    const ModelCombinePart* parts = nullptr;
    uint32_t blitFilled = 0;
    std::vector<uint32_t> slotBone;
    std::vector<uint32_t> usage;
    std::vector<uint32_t> actionPoints;  // per bone
    std::array<uint32_t, MODEL_COMBINE_BLIT_SLOTS> slotPaths{};
    uint32_t blitsUsed = 0;
    PathTable texPaths, amatPaths;
    std::vector<Set> sets;
    std::vector<Copy> copies;
    std::vector<SeamVertex> seams;
    std::unordered_map<uint64_t, uint32_t> seamIndex;
    // Filled by ActionPointsAndTransforms, with NONE for a dropped bone or one without a slot.
    // Geometry and Effects read them, so they must run later.
    std::vector<uint32_t> boneRemap, slotRemap;  // old bone -> new bone / output slot

    const char* Check(const ModelGeom& g) const;
    uint32_t GatherPart(uint32_t i);
    // NONE: dropped (an unfilled blit slot); NONE - 1: broken (*rule says why).
    uint32_t FindSet(uint32_t part, uint32_t mtlIndex, uint32_t fileFlags, uint32_t visKey, uint32_t fvf,
                     const char** rule);
    uint32_t InternPath(uint32_t part, const ModelStage& st);
    uint32_t InternGroup(Set& set, const uint32_t* ids, uint32_t n);
    void Groups();
    void CopiesAndSeams();
    void SeamGroups();
    void NumberGroups();
    void ActionPointsAndTransforms();
    void Materials();
    void Geometry();
    void Effects();
    std::vector<ActionPoint> points;
    // Indexed in the order sets, then clouds, then emitters of the cloud. Effects walks the same
    // order to look its points up.
    std::vector<uint32_t> emitterPoint;  // running emitter number -> its action point
};

// Tests everything that the later passes index without checking, and returns the text of the first
// broken rule or null. Any access added to those passes needs its bound tested here. It changes no
// state, so a part refused here needs no rollback.
const char* Combiner::Check(const ModelGeom& g) const {
    if (!g.lights.empty())
        return "!geomPtrs[i]->m_lightCount";
    if (!g.lightnings.empty())
        return "!geomPtrs[i]->m_lightningSystemCount";
    if (!g.streaks.empty() || !g.segments.empty())
        return "!geomPtrs[i]->m_streakSystemCount";
    for (const auto& track : g.visTargets)
        for (const ModelVisTarget& t : track) {
            // Parts with lights were refused above, so a list entry that names one has nothing to
            // refer to.
            if (t.type == VIS_TYPE_LIGHT) {
                LogMsg(LOG_ERROR, "unsupported visobject");
                return "unsupported visobject";
            }
            if (t.type == VIS_TYPE_MESH && t.index >= g.meshes.size())
                return "objCurr->index < geomPtrs[i]->m_geoCount";
            if (t.type == VIS_TYPE_CLOUD && t.index >= g.clouds.size())
                return "objCurr->index < cloudCount";
            if (t.type == VIS_TYPE_CLOTH && t.index >= g.cloths.size())
                return "objCurr->index < clothCount";
            if (t.type > VIS_TYPE_CLOTH)
                return "No valid case for switch variable 'objCurr->type'";
        }
    const size_t mtlCount = g.layeredMtls.size() + g.binaryMtls.size();
    for (const ModelMtl& m : g.layeredMtls) {
        // The bound is exclusive: a material may have at most MODEL_COMBINE_MAX_LAYERS - 1 stages.
        if (m.stageCount >= MODEL_COMBINE_MAX_LAYERS)
            return "mtlData->shaderCount < arrsize(combo->texPathIndex)";
        // Widened to 64 bits so that a huge firstStage cannot wrap around and pass.
        if ((uint64_t)m.firstStage + m.stageCount > g.layeredStages.size())
            return "firstStage + stageCount <= stageCount";
    }
    for (const ModelBinMtl& m : g.binaryMtls) {
        if (m.stageCount >= MODEL_COMBINE_MAX_LAYERS)
            return "mtlData->textureCount < arrsize(combo->texPathIndex)";
        if ((uint64_t)m.firstStage + m.stageCount > g.binaryStages.size() ||
            (uint64_t)m.firstConst + m.constCount > g.binaryConsts.size() ||
            (uint64_t)m.firstTransform + m.transformCount > g.binaryTransforms.size())
            return "binary material runs";
        if (m.nameIndex >= g.binaryNames.size())
            return "mtlData->amatIndex < amatPathCount";
    }
    for (const std::vector<ModelStage>* stages : {&g.layeredStages, &g.binaryStages})
        for (const ModelStage& st : *stages) {
            if (st.texTransformId && !(st.flags & STAGE_TEX_ANIM))
                return "GR_TEXFLAG_TRANSFORM";
            // Only the texture animations named stay with the skeleton: a
            // texture of no coordinates that names none would leave the
            // whole combination without the one it needs.
            if (st.texArray < 0 && (st.flags & STAGE_TEX_ANIM) &&
                std::none_of(s->texAnims.begin(), s->texAnims.end(),
                             [&](const ModelTexAnim& a) { return st.texTransformId && a.id == st.texTransformId; }))
                return "texAnimIndex < texAnimCount";
            // An index outside the name table is accepted only for a stage flagged as having no
            // texture. InternPath relies on this when it returns the free index.
            if ((st.texPath & TEX_PATH_INDEX) >= g.textureNames.size() && !(st.flags & STAGE_NO_TEXTURE))
                return "texPathIndex < texPathCount";
        }
    for (const ModelMesh& m : g.meshes) {
        if (m.materialIndex >= mtlCount)
            return "mtlIndex < layeredMtls.mtlCount+binaryMtls.mtlCount";
        if ((m.fvf & VERTEX_NEEDS) != VERTEX_NEEDS || (m.fvf & GR_FVF_DIFFUSE))
            return "combo->fvf";
        // Coordinate sets are compared from set 0 up to the highest: a gap
        // would read past the vertex, and the graphics core refuses it.
        if (const uint32_t sets = (m.fvf & GR_FVF_TEXCOORD_MASK) >> 8; sets & (sets + 1))
            return "texture coordinate sets with gaps";
        if (m.stride != GrFvfGetStride(m.fvf) || m.vertices.size() != (size_t)m.vertexCount * m.stride)
            return "vertex stride";
        if (m.vertexCount > MODEL_COMBINE_MAX_VERTICES)
            return "vertexCount <= 65535";
        uint64_t sum = 0;
        // The fixed arrays of MODEL_COMBINE_MAX_GROUP_TRANSFORMS ids in Groups are filled without
        // a check, so each count is bounded here, and the counts together must use up the
        // transform list exactly.
        for (uint32_t n : m.groupTransformCounts) {
            if (!n || n > MODEL_COMBINE_MAX_GROUP_TRANSFORMS)
                return "transformCount <= MAX_TRANSFORM_IDS";
            sum += n;
        }
        if (sum != m.transformIndices.size())
            return "transforms==transTerm";
        for (uint32_t t : m.transformIndices)
            if (t >= slotBone.size())
                return "transform < transformCount";
        // The group number is the low byte of the word at offset 12, right after the three
        // position floats.
        for (uint32_t v = 0; v < m.vertexCount; ++v)
            if ((ByteLoadU32(&m.vertices[(size_t)v * m.stride + 12]) & 0xFF) >= m.groupTransformCounts.size())
                return "group < groupCount";
        for (int level = 0; level < 3; ++level) {
            const std::vector<uint16_t>& list = m.indices[level];
            if (!list.empty() && list.size() != m.indexCount[level])
                return "indexCount";
            // An empty list with a nonzero count means that the level repeats the one before, so
            // the counts must agree. Level 0 has nothing to repeat and must be present.
            if (list.empty() && m.indexCount[level] &&
                (level == 0 || m.indexCount[level] != m.indexCount[level - 1]))
                return "indexCount";
            for (uint16_t x : list)
                if (x >= m.vertexCount)
                    return "index < vertexCount";
        }
        // Seams must be in strictly ascending vertex order, as CopiesAndSeams passes over them
        // once alongside the vertices.
        for (size_t k = 0; k < m.seams.size(); ++k)
            if (m.seams[k].vertex >= m.vertexCount || (k && m.seams[k].vertex <= m.seams[k - 1].vertex))
                return "seamTerm==currSeamVert";
    }
    for (const ModelCloud& c : g.clouds) {
        if (c.materialIndex >= mtlCount)
            return "mtlIndex < layeredMtls.mtlCount+binaryMtls.mtlCount";
        // Written as a negation so that NaN is refused as well.
        if (!(c.scale >= 0))
            return "cloud->scale >= 0";
        if (c.boneIndex >= 0 && (uint32_t)c.boneIndex >= slotBone.size())
            return "cloud->transform < transformCount";
        if ((uint64_t)c.firstPlane + c.planeCount > g.drags.size() ||
            (uint64_t)c.firstPlane + c.planeCount > g.planeTypes.size() ||
            4 * ((uint64_t)c.firstPlane + c.planeCount) > g.planes.size())
            return "combo.obPlanes.Count()==combo.obDrags.Count()";
    }
    // An emitter's transformIndex is a bone number, compared with all tracks, unlike the slot
    // numbers that meshes, clouds and cloths use.
    for (const ModelEmitter& e : g.emitters)
        if (e.cloud >= g.clouds.size() || e.transformIndex >= s->tracks.size())
            return "emitter->transform < transformCount";
    for (const ModelCloth& c : g.cloths) {
        ClothTables t;
        if (!ClothTablesOf(c, &t))
            return "cloth record";
        if (ByteLoadU32(c.record.data() + 8) >= mtlCount)
            return "mtlIndex < layeredMtls.mtlCount+binaryMtls.mtlCount";
        uint64_t sum = 0;
        for (uint32_t k = 0; k < t.groups; ++k) {
            uint32_t n = ByteLoadU32(&c.record[t.groupsAt + 4 * k]);
            if (!n || n > MODEL_COMBINE_MAX_GROUP_TRANSFORMS)
                return "transformCount <= MAX_TRANSFORM_IDS";
            sum += n;
        }
        // A cloth may have transforms without groups, so the sum is tested only when there are
        // groups.
        if (t.groups && sum != t.transforms)
            return "transCount==cloth.transCount";
        for (uint32_t k = 0; k < t.transforms; ++k)
            if (ByteLoadU32(&c.record[t.transformsAt + 4 * k]) >= slotBone.size())
                return "transform < transformCount";
    }
    return nullptr;
}

// Returns the combination-wide number of a stage's texture. The name is resolved against the
// part's own file name first, so that equal relative names from different places stay apart.
uint32_t Combiner::InternPath(uint32_t part, const ModelStage& st) {
    const ModelGeom& g = *parts[part].geom;
    if ((st.texPath & TEX_PATH_INDEX) >= g.textureNames.size())
        return TEX_PATH_INDEX;
    const std::u16string path = ModelResolvePath(parts[part].name, g.textureNames[st.texPath & TEX_PATH_INDEX].c_str());
    const uint32_t slot = st.mode & 0x1F;
    if (slot < MODEL_COMBINE_BLIT_SLOTS) {
        // Every part's texture of one blit slot is the instance's one picture.
        blitsUsed |= 1u << slot;
        // The first part to use a slot supplies the path. Later parts get the same number whatever
        // they name, which lets their materials match and their meshes merge.
        if (slotPaths[slot] == NONE)
            slotPaths[slot] = texPaths.Intern(path);
        return slotPaths[slot];
    }
    return texPaths.Intern(path);
}

// Finds the set that a submodel can join, or appends one. A probe set is built from the material
// and compared with the existing sets: hash first, then field by field. Clouds and cloths pass fvf
// 0, as they place no demand on the vertex format. Paths are interned even if the call fails;
// GatherPart takes them back.
uint32_t Combiner::FindSet(uint32_t part, uint32_t mtlIndex, uint32_t fileFlags, uint32_t visKey, uint32_t fvf,
                           const char** rule) {
    const ModelGeom& g = *parts[part].geom;
    Set probe;
    probe.visKey = visKey;
    const ModelStage* stages;
    uint32_t stageCount;
    // Material indices run through the layered materials first and on into the binary ones: with 3
    // layered materials, index 4 is binary material 1. Materials numbers the output the same way.
    if (mtlIndex < g.layeredMtls.size()) {
        probe.mtl = g.layeredMtls[mtlIndex];
        stages = g.layeredStages.data() + probe.mtl.firstStage;
        stageCount = probe.mtl.stageCount;
    } else {
        probe.binary = true;
        probe.bin = g.binaryMtls[mtlIndex - g.layeredMtls.size()];
        stages = g.binaryStages.data() + probe.bin.firstStage;
        stageCount = probe.bin.stageCount;
    }
    // Tested before any path is interned, so a dropped submodel leaves no unused texture behind.
    if (fileFlags & MODEL_COMBINE_FLAG_NEEDS_BLITS)
        for (uint32_t k = 0; k < stageCount; ++k) {
            uint32_t slot = stages[k].mode & 0x1F;
            if (slot < MODEL_COMBINE_BLIT_SLOTS && !(blitFilled & (1u << slot)))
                return NONE;
        }
    for (uint32_t k = 0; k < stageCount; ++k) {
        probe.stages.push_back(stages[k]);
        probe.unique.push_back(InternPath(part, stages[k]));
    }
    // Paths 0 to 126 fit, and the 128th distinct one breaks the rule. The caller then rejects the
    // whole part.
    if (texPaths.paths.size() > MAX_TEX_PATHS) {
        *rule = "texture paths of the combination";
        return NONE - 1;
    }
    if (!probe.binary) {
        // The hash only filters. It may leave out fields, but it must not include one that the
        // comparison below ignores, or equal materials would no longer meet.
        probe.hash = probe.mtl.grFlags;
        for (const ModelStage& st : probe.stages)
            probe.hash = Rotl3(probe.hash ^ st.op ^ st.flags);
    } else {
        // Material-file names are resolved and numbered like textures, so the hash and the
        // comparison work on numbers that hold across parts.
        probe.amat = amatPaths.Intern(ModelResolvePath(parts[part].name, g.binaryNames[probe.bin.nameIndex].c_str()));
        if (amatPaths.paths.size() > MAX_AMAT_PATHS) {
            *rule = "material-file paths of the combination";
            return NONE - 1;
        }
        probe.consts.assign(g.binaryConsts.begin() + probe.bin.firstConst,
                            g.binaryConsts.begin() + probe.bin.firstConst + probe.bin.constCount);
        probe.transforms.assign(g.binaryTransforms.begin() + probe.bin.firstTransform,
                                g.binaryTransforms.begin() + probe.bin.firstTransform + probe.bin.transformCount);
        probe.hash = probe.amat;
        for (uint32_t u : probe.unique)
            probe.hash = Rotl3(probe.hash ^ u);
    }
    // Compares two stages by resolved texture number, raw texPath word, flags and the low five
    // mode bits. Layered stages must also agree in coordinate source, texture animation and
    // operation.
    auto sameStage = [](const ModelStage& a, uint32_t ua, const ModelStage& b, uint32_t ub, bool binary) {
        if (ua != ub || a.texPath != b.texPath || (a.mode & 0x1F) != (b.mode & 0x1F) || a.flags != b.flags)
            return false;
        return binary || (a.texArray == b.texArray && a.texTransformId == b.texTransformId && a.op == b.op);
    };
    for (uint32_t k = 0; k < sets.size(); ++k) {
        const Set& set = sets[k];
        if (set.hash != probe.hash || set.binary != probe.binary || set.visKey != visKey ||
            set.stages.size() != probe.stages.size())
            continue;
        // A geoset joins only a set of its own vertex format.
        if (fvf && !set.meshes.empty() && set.fvf != fvf)
            continue;
        bool same;
        if (!probe.binary) {
            const ModelMtl& a = set.mtl;
            const ModelMtl& b = probe.mtl;
            same = a.grFlags == b.grFlags && a.extraFlags == b.extraFlags && a.blend == b.blend &&
                   a.animId == b.animId && a.pixelShader == b.pixelShader;
        } else {
            const ModelBinMtl& a = set.bin;
            const ModelBinMtl& b = probe.bin;
            same = a.grFlags == b.grFlags && a.extraFlags == b.extraFlags && a.nameIndex == b.nameIndex &&
                   set.amat == probe.amat && a.animId == b.animId && set.consts.size() == probe.consts.size() &&
                   set.transforms.size() == probe.transforms.size();
            for (size_t c = 0; same && c < set.consts.size(); ++c)
                same = set.consts[c].flags == probe.consts[c].flags && set.consts[c].curveId == probe.consts[c].curveId;
            // Constants and transforms were matched in number above, so one index serves both
            // sides.
            for (size_t c = 0; same && c < set.transforms.size(); ++c)
                same = set.transforms[c].flags == probe.transforms[c].flags &&
                       set.transforms[c].animId == probe.transforms[c].animId;
        }
        for (size_t l = 0; same && l < set.stages.size(); ++l)
            same = sameStage(set.stages[l], set.unique[l], probe.stages[l], probe.unique[l], probe.binary);
        if (same)
            return k;
    }
    // Stays 0 for a set opened by a cloud or cloth. The first mesh to join sets the format in
    // GatherPart.
    probe.fvf = fvf;
    sets.push_back(std::move(probe));
    return (uint32_t)sets.size() - 1;
}

// Adds one part to the sets, or leaves everything as it was. Every table that FindSet and the
// loops below may grow is recorded first and put back if a rule breaks midway. Returns the part's
// class flags when it is taken, otherwise 0.
uint32_t Combiner::GatherPart(uint32_t i) {
    const ModelGeom& g = *parts[i].geom;
    // Parts of another skeleton are normal in content; the trace says why.
    if (g.skeletonIdentity != s->skeletonIdentity || g.visIdentity != s->visIdentity)
        return 0;
    std::u16string display = MdlDisplayName(parts[i].name ? parts[i].name : u"");
    if (const char* rule = Check(g)) {
        LogMsg(LOG_ERROR, "Model: part '%S' of '%S' left out of the combination (%s)", display.c_str(),
               MdlDisplayName(skelName.c_str()).c_str(), rule);
        return 0;
    }
    // The part is taken in whole or not at all.
    struct Mark {
        size_t meshes, clouds, cloths;
        uint64_t sums[3], vertices;
        uint32_t fvf;
    };
    std::vector<Mark> marks;
    for (const Set& set : sets)
        marks.push_back({set.meshes.size(), set.clouds.size(), set.cloths.size(),
                         {set.indexSums[0], set.indexSums[1], set.indexSums[2]}, set.vertexSum, set.fvf});
    const size_t setCount = sets.size(), texCount = texPaths.paths.size(), amatCount = amatPaths.paths.size();
    const auto slotsBefore = slotPaths;
    const uint32_t blitsBefore = blitsUsed;
    const std::vector<uint32_t> pointsBefore = actionPoints;

    // One key per submodel, the track plus one. The tracks are walked from last to first so that
    // the lowest one wins: a mesh listed on tracks 2 and 5 ends with key 3.
    std::vector<uint32_t> meshKeys(g.meshes.size(), 0), cloudKeys(g.clouds.size(), 0), clothKeys(g.cloths.size(), 0);
    for (size_t track = g.visTargets.size(); track-- > 0;)
        for (const ModelVisTarget& t : g.visTargets[track]) {
            // A key holds a track number of 8 bits: a higher one would
            // wrap onto another track, so it stays unlisted.
            uint32_t key = track <= 0xFF ? (uint32_t)track + 1 : 0;
            if (t.type == VIS_TYPE_MESH)
                meshKeys[t.index] = key;
            else if (t.type == VIS_TYPE_CLOUD)
                cloudKeys[t.index] = key;
            else if (t.type == VIS_TYPE_CLOTH)
                clothKeys[t.index] = key;
        }
    // Includes the flags of the parts accepted so far, so a blit requirement from an earlier part
    // also applies to this one.
    const uint32_t fileFlags = d->classFlags | g.classFlags;
    const char* rule = nullptr;
    for (uint32_t k = 0; k < g.clouds.size() && !rule; ++k) {
        uint32_t set = FindSet(i, g.clouds[k].materialIndex, fileFlags, cloudKeys[k], 0, &rule);
        // Either special value skips the submodel. NONE leaves rule null, so the part goes on
        // without it; NONE - 1 has set rule, which ends the loop and rejects the part.
        if (set < NONE - 1)
            sets[set].clouds.push_back({i, k});
    }
    // Each emitter becomes an action point on its bone and shares that bone's limit with the
    // skeleton's points and with earlier parts.
    for (const ModelEmitter& e : g.emitters)
        if (++actionPoints[e.transformIndex] >= MODEL_COMBINE_MAX_ACTION_POINTS && !rule)
            rule = "actionPtCount<MDLEXP_MAX_ANIM_ACTIONPOINTS";
    for (uint32_t k = 0; k < g.cloths.size() && !rule; ++k) {
        uint32_t set =
            FindSet(i, ByteLoadU32(g.cloths[k].record.data() + 8), fileFlags, clothKeys[k], 0, &rule);
        if (set < NONE - 1)
            sets[set].cloths.push_back({i, k});
    }
    for (uint32_t k = 0; k < g.meshes.size() && !rule; ++k) {
        const ModelMesh& m = g.meshes[k];
        uint32_t index = FindSet(i, m.materialIndex, fileFlags, meshKeys[k], m.fvf, &rule);
        if (index >= NONE - 1)
            continue;
        Set& set = sets[index];
        // The first mesh fixes the vertex format. Later ones reach this set only with an equal
        // fvf, and Check tied the stride to the fvf.
        if (set.meshes.empty()) {
            set.fvf = m.fvf;
            set.stride = m.stride;
        }
        set.meshes.push_back({i, k});
        for (int level = 0; level < 3; ++level)
            set.indexSums[level] += m.indexCount[level];
        set.vertexSum += m.vertexCount;
        // Output indices are 16 bits wide, so the sum over all meshes of the set is limited, not
        // just each mesh.
        if (set.vertexSum > MODEL_COMBINE_MAX_VERTICES)
            rule = "more than 65535 vertices in one submodel";
    }
    if (rule) {
        LogMsg(LOG_ERROR, "Model: part '%S' of '%S' left out of the combination (%s)", display.c_str(),
               MdlDisplayName(skelName.c_str()).c_str(), rule);
        // Sets opened by this part are all at the end, because FindSet only appends. Older sets
        // lose the entries added past their marks.
        sets.resize(setCount);
        for (size_t k = 0; k < setCount; ++k) {
            Set& set = sets[k];
            const Mark& m = marks[k];
            set.meshes.resize(m.meshes);
            set.clouds.resize(m.clouds);
            set.cloths.resize(m.cloths);
            for (int level = 0; level < 3; ++level)
                set.indexSums[level] = m.sums[level];
            set.vertexSum = m.vertices;
            set.fvf = m.fvf;
        }
        texPaths.Truncate(texCount);
        amatPaths.Truncate(amatCount);
        slotPaths = slotsBefore;
        blitsUsed = blitsBefore;
        actionPoints = pointsBefore;
        return 0;
    }
    // Reached only when the whole part is in. The disk-file bit describes how the source was
    // stored, so it is not handed on.
    d->classFlags = fileFlags;
    d->geometryFlags |= g.geometryFlags & ~MODEL_GEOMETRY_FLAG_DISK_FILE;
    return g.classFlags;
}

// Returns the set's group for these bones, adding it if new. Sorting first makes {5, 2} and {2, 5}
// the same group; its hash is Rotl3(2) ^ 5 = 21. The call may grow set.groups, so references into
// that vector must not be held across it.
uint32_t Combiner::InternGroup(Set& set, const uint32_t* ids, uint32_t n) {
    // The callers keep to the limit; the bound is for the compiler's sake.
    n = std::min(n, MODEL_COMBINE_MAX_GROUP_TRANSFORMS);
    uint32_t sorted[MODEL_COMBINE_MAX_GROUP_TRANSFORMS];
    std::copy(ids, ids + n, sorted);
    std::sort(sorted, sorted + n);
    uint32_t hash = 0;
    for (uint32_t k = 0; k < n; ++k)
        hash = Rotl3(hash) ^ sorted[k];
    auto range = set.groupIndex.equal_range(hash);
    // Different lists can share a hash, so each candidate is compared id by id.
    for (auto it = range.first; it != range.second; ++it) {
        const Group& gr = set.groups[it->second];
        if (gr.n == n && std::equal(sorted, sorted + n, gr.ids))
            return it->second;
    }
    Group gr;
    std::copy(sorted, sorted + n, gr.ids);
    gr.n = n;
    gr.hash = hash;
    set.groups.push_back(std::move(gr));
    set.groupIndex.emplace(hash, (uint32_t)set.groups.size() - 1);
    return (uint32_t)set.groups.size() - 1;
}

// Translates the transform lists of every cloth, cloud and mesh into bones and interns them as set
// groups. Cloth and cloud bones are marked as used at once. Mesh groups are only interned here:
// CopiesAndSeams marks them when vertices really use them, so an unused source group keeps no bone
// alive.
void Combiner::Groups() {
    for (Set& set : sets) {
        for (const Ref& r : set.cloths) {
            const ModelCloth& c = parts[r.part].geom->cloths[r.index];
            ClothTables t;
            ClothTablesOf(c, &t);
            uint32_t at = 0;
            for (uint32_t k = 0; k < t.groups; ++k) {
                uint32_t n = ByteLoadU32(&c.record[t.groupsAt + 4 * k]);
                uint32_t ids[MODEL_COMBINE_MAX_GROUP_TRANSFORMS];
                for (uint32_t j = 0; j < n; ++j)
                    ids[j] = slotBone[ByteLoadU32(&c.record[t.transformsAt + 4 * (size_t)(at + j)])];
                at += n;
                set.groups[InternGroup(set, ids, n)].flags |= GROUP_CLOTH;
            }
            // Besides its listed groups, a cloth gets a group of one for each transform. Marking
            // every transform as skin also ensures that Effects finds an output slot for it.
            for (uint32_t k = 0; k < t.transforms; ++k) {
                uint32_t bone = slotBone[ByteLoadU32(&c.record[t.transformsAt + 4 * (size_t)k])];
                set.groups[InternGroup(set, &bone, 1)].flags |= GROUP_CLOTH;
                usage[bone] = USAGE_SKIN;
            }
        }
        for (const Ref& r : set.clouds) {
            const ModelCloud& c = parts[r.part].geom->clouds[r.index];
            if (c.boneIndex >= 0)
                usage[slotBone[c.boneIndex]] = USAGE_SKIN;
        }
        set.groupRemap.resize(set.meshes.size());
        for (size_t k = 0; k < set.meshes.size(); ++k) {
            const ModelMesh& m = parts[set.meshes[k].part].geom->meshes[set.meshes[k].index];
            size_t at = 0;
            // The transform list has no offsets, so at moves along by each group's count. With
            // counts 2 and 1, the second group starts at entry 2.
            for (uint32_t n : m.groupTransformCounts) {
                uint32_t ids[MODEL_COMBINE_MAX_GROUP_TRANSFORMS];
                for (uint32_t j = 0; j < n; ++j)
                    ids[j] = slotBone[m.transformIndices[at + j]];
                at += n;
                set.groupRemap[k].push_back(InternGroup(set, ids, n));
            }
        }
    }
}

uint32_t TexPairs(uint32_t fvf) {
    return GR_FVF_TEXCOORD_COUNT(fvf);
}

// Coordinates follow the fields described by the low format byte, so that part's stride is their
// offset. Each set has two floats, and a difference of up to 1/256 in each still counts as equal.
bool SameTexCoords(uint32_t fvf, const uint8_t* a, const uint8_t* b) {
    const uint32_t at = GrFvfGetStride(fvf & 0xFF);
    for (uint32_t k = 0; k < 2 * TexPairs(fvf); ++k)
        if (std::fabs(F32(a + at + 4 * k) - F32(b + at + 4 * k)) > 1.0f / 256.0f)
            return false;
    return true;
}

// Splits each mesh into runs of one group and single seam vertices. Ten vertices of one group with
// a seam at 4 give the runs 0 to 3, 4 and 5 to 9. Plain runs go to their group now. Seam vertices
// wait for SeamGroups, since their final group depends on the bones used by all meshes.
void Combiner::CopiesAndSeams() {
    for (uint32_t si = 0; si < sets.size(); ++si) {
        Set& set = sets[si];
        for (uint32_t k = 0; k < set.meshes.size(); ++k) {
            const ModelMesh& m = parts[set.meshes[k].part].geom->meshes[set.meshes[k].index];
            auto groupOf = [&](uint32_t v) {
                return set.groupRemap[k][ByteLoadU32(&m.vertices[(size_t)v * m.stride + 12]) & 0xFF];
            };
            size_t seam = 0;
            uint32_t v = 0;
            while (v < m.vertexCount) {
                if (seam < m.seams.size() && m.seams[seam].vertex == v) {
                    const ModelSeam& ms = m.seams[seam++];
                    // Both key halves identify the shared point, so meshes of any part or set that
                    // carry the same pair meet in one SeamVertex.
                    const uint64_t key = ((uint64_t)ms.key1 << 32) | ms.key2;
                    auto [it, added] = seamIndex.emplace(key, (uint32_t)seams.size());
                    const uint8_t* vertex = &m.vertices[(size_t)v * m.stride];
                    // The first vertex met supplies the position and normal for all the others.
                    if (added) {
                        SeamVertex sv;
                        for (int c = 0; c < 3; ++c) {
                            sv.position[c] = F32(vertex + 4 * c);
                            sv.normal[c] = F32(vertex + 16 + 4 * c);
                        }
                        seams.push_back(std::move(sv));
                    }
                    SeamVertex& sv = seams[it->second];
                    const uint32_t copy = (uint32_t)copies.size();
                    // Recorded even if the vertex is welded below. Only copies listed in a group
                    // are emitted, so a welded one takes no space in the output.
                    copies.push_back({si, k, v, 1, it->second});
                    const uint32_t group = groupOf(v);
                    bool welded = false;
                    for (SeamCmd& cmd : sv.cmds) {
                        // Vertices can be shared only within one submodel; another set needs its
                        // own vertex for the same point.
                        if (cmd.set != si)
                            continue;
                        const Copy& p = copies[cmd.producer];
                        const ModelMesh& pm = parts[set.meshes[p.mesh].part].geom->meshes[set.meshes[p.mesh].index];
                        // Where texture coordinates differ, the seam keeps separate vertices with
                        // a common position and normal, so the picture can break there without a
                        // gap in the surface.
                        if (SameTexCoords(set.fvf, &pm.vertices[(size_t)p.first * pm.stride], vertex)) {
                            cmd.welded.push_back(copy);
                            welded = true;
                            break;
                        }
                    }
                    if (!welded)
                        sv.cmds.push_back({copy, si, group, {}});
                    // The original group is noted for welded vertices too, as its bones count
                    // towards the common group of the seam.
                    sv.groups.push_back({si, group});
                    ++v;
                    continue;
                }
                const uint32_t group = groupOf(v);
                const uint32_t first = v;
                // A run ends at the next seam vertex even when the group goes on behind it.
                uint32_t end = seam < m.seams.size() ? m.seams[seam].vertex : m.vertexCount;
                while (v < end && groupOf(v) == group)
                    ++v;
                set.groups[group].copies.push_back((uint32_t)copies.size());
                copies.push_back({si, k, first, v - first});
                Group& gr = set.groups[group];
                gr.flags |= GROUP_GEOMETRY;
                // Seam vertices do not mark bones here. A bone used by seams alone can therefore
                // be left out, which SeamGroups decides.
                for (uint32_t j = 0; j < gr.n; ++j)
                    usage[gr.ids[j]] = USAGE_SKIN;
            }
        }
    }
}

// Gives all vertices of a seam the same bones, so that they move together. The group is the union,
// without duplicates, of those bones of the original groups that are already in use as skin. Runs
// after all sets have been split, since only then are the marks of plain vertices complete.
void Combiner::SeamGroups() {
    for (SeamVertex& sv : seams) {
        uint32_t ids[MODEL_COMBINE_MAX_GROUP_TRANSFORMS];
        uint32_t n = 0;
        bool logged = false;
        for (const SeamGroup& sg : sv.groups) {
            const Group& gr = sets[sg.set].groups[sg.group];
            for (uint32_t j = 0; j < gr.n; ++j) {
                uint32_t id = gr.ids[j];
                if (usage[id] != USAGE_SKIN || std::find(ids, ids + n, id) != ids + n)
                    continue;
                // Further bones are left out once the group is full, with one message per seam.
                if (n == MODEL_COMBINE_MAX_GROUP_TRANSFORMS) {
                    if (!logged)
                        LogMsg(LOG_ERROR, "too many seam groups for combine");
                    logged = true;
                    continue;
                }
                ids[n++] = id;
            }
        }
        // None of the bones is in use elsewhere, so all of them are kept and each vertex stays in
        // its original group. The marks also count for the seams that follow.
        if (!n)
            for (const SeamGroup& sg : sv.groups) {
                const Group& gr = sets[sg.set].groups[sg.group];
                for (uint32_t j = 0; j < gr.n; ++j)
                    usage[gr.ids[j]] = USAGE_SKIN;
            }
        for (SeamCmd& cmd : sv.cmds) {
            Set& set = sets[cmd.set];
            // Each set has its own group table, so the common list is interned once for each
            // vertex to be emitted, in that vertex's set.
            if (n)
                cmd.group = InternGroup(set, ids, n);
            set.groups[cmd.group].flags |= GROUP_GEOMETRY;
            set.groups[cmd.group].copies.push_back(cmd.producer);
        }
    }
}

// Gives the groups in use consecutive numbers per set and leaves the others at NONE. Seam groups
// add entries and users, so this comes after SeamGroups. A count above 256 is only logged here;
// Geometry decides whether the submodel is left out.
void Combiner::NumberGroups() {
    bool logged = false;
    for (Set& set : sets) {
        uint32_t next = 0;
        for (Group& gr : set.groups)
            if (gr.flags & (GROUP_GEOMETRY | GROUP_CLOTH))
                gr.out = next++;
        if (next > 256 && !logged) {
            LogMsg(LOG_ERROR, "Too many groups for '%S'", MdlDisplayName(skelName.c_str()).c_str());
            logged = true;
        }
    }
}

// Each bone's parent (NONE: the model's own transform) from the pop counts.
std::vector<uint32_t> Parents(const ModelSkel& s) {
    std::vector<uint32_t> parents(s.tracks.size(), NONE), open;
    for (uint32_t b = 0; b < s.tracks.size(); ++b) {
        // The previous bone is opened first, then this bone's pops close it or more. Pop counts 0,
        // 0, 1 give the parents NONE, 0, 0. The count is limited to the bones open, and a parent
        // always has a lower number than its child.
        if (b)
            open.push_back(b - 1);
        uint32_t pops = std::min<uint32_t>(s.tracks[b].boneFlags & BONE_POPS, (uint32_t)open.size());
        open.resize(open.size() - pops);
        parents[b] = open.empty() ? NONE : open.back();
    }
    return parents;
}

// Collects the action points, settles which bones stay and rewrites the skeleton, its lineage and
// the deformer lists to the new numbering. Slot numbers are final only after this, so skin usage
// must be complete beforehand.
void Combiner::ActionPointsAndTransforms() {
    // Action points: the skeleton's, then one per emitter, by transform.
    if (!(d->geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITED))
        for (const ModelAttachPoint& a : s->attachPoints)
            points.push_back({a, NONE});
    uint32_t emitter = 0;
    for (const Set& set : sets)
        for (const Ref& r : set.clouds) {
            const ModelGeom& g = *parts[r.part].geom;
            for (const ModelEmitter& e : g.emitters) {
                if (e.cloud != r.index)
                    continue;
                ModelAttachPoint a{};
                // The emitter record starts with its transform index, and the three floats of its
                // offset follow.
                for (int c = 0; c < 3; ++c)
                    a.offset[c] = F32(e.record + 4 + 4 * c);
                a.transformIndex = e.transformIndex;
                points.push_back({a, emitter++});
            }
        }
    // Brings the points of each bone together, in line with the per-bone counts in the flag words.
    // Being stable, the sort keeps the skeleton's own points ahead of the emitters on the same
    // bone.
    std::stable_sort(points.begin(), points.end(), [](const ActionPoint& a, const ActionPoint& b) {
        return a.point.transformIndex < b.point.transformIndex;
    });
    emitterPoint.assign(emitter, 0);
    std::vector<uint32_t> perBone(s->tracks.size(), 0);
    for (uint32_t k = 0; k < points.size(); ++k) {
        if (points[k].emitter != NONE)
            emitterPoint[points[k].emitter] = k;
        uint32_t bone = points[k].point.transformIndex;
        ++perBone[bone];
        // A bone that carries only points has to stay but needs no slot; skin usage is not
        // overwritten.
        if (!usage[bone])
            usage[bone] = USAGE_ANCESTOR;
    }

    // Keys of a lineage member of another shape cannot follow a cut; all
    // transforms stay then.
    bool cut = true;
    for (ModelSkel* l : lineage)
        if (l && l->tracks.size() != s->tracks.size()) {
            LogMsg(LOG_ERROR, "Model: '%S' keeps all transforms: a component skeleton has %u, not %u",
                   MdlDisplayName(skelName.c_str()).c_str(), (uint32_t)l->tracks.size(), (uint32_t)s->tracks.size());
            cut = false;
        }
    const std::vector<uint32_t> parents = Parents(*s);
    // Children have higher numbers than their parents, so one backward pass carries the need up to
    // the root: if only bone 5 is used, its parent is marked before the loop gets there.
    for (uint32_t b = (uint32_t)s->tracks.size(); b-- > 0;) {
        if (!cut && !usage[b])
            usage[b] = USAGE_ANCESTOR;
        if (usage[b] && parents[b] != NONE && !usage[parents[b]])
            usage[parents[b]] = USAGE_ANCESTOR;
    }
    boneRemap.assign(s->tracks.size(), NONE);
    slotRemap.assign(s->tracks.size(), NONE);
    std::vector<uint32_t> kept, flags, open;
    uint32_t slots = 0;
    for (uint32_t b = 0; b < s->tracks.size(); ++b) {
        if (!usage[b])
            continue;
        boneRemap[b] = (uint32_t)kept.size();
        kept.push_back(b);
        uint32_t word = s->tracks[b].boneFlags & BONE_KEPT_FLAGS;
        // Slots are numbered among skin bones only. Kept bones with uses skin, ancestor, skin get
        // the slots 0, none and 1.
        if (usage[b] == USAGE_SKIN)
            slotRemap[b] = slots++;
        else
            word |= MODEL_BONE_NO_SLOT;
        const uint32_t parent = parents[b] == NONE ? NONE : boneRemap[parents[b]];
        uint32_t pops = 0;
        // Pops are counted among the kept bones. Say bones 1 and 3 are children of 0, and 2 is a
        // child of 1. Bone 3 had two pops; with bone 2 dropped, only bone 1 is closed and the
        // count is 1.
        while (!open.empty() && open.back() != parent) {
            open.pop_back();
            ++pops;
        }
        // Parents are kept and open before their children: what the
        // skeleton reader accepted nests properly.
        word |= std::min(pops, MODEL_COMBINE_MAX_POPS);
        word |= std::min(perBone[b], BONE_ATTACH_MASK) << BONE_ATTACH_SHIFT;
        flags.push_back(word);
        open.push_back(boneRemap[b]);
    }
    // The number of bones still open after the last one, itself included: a plain chain of three
    // gives 3. A negative value is left alone.
    if (s->pushCount >= 0)
        s->pushCount = (int32_t)std::min<size_t>(open.size(), MODEL_COMBINE_MAX_POPS);
    std::vector<ModelTrack> tracks;
    for (size_t k = 0; k < kept.size(); ++k) {
        // The old tracks are emptied by the moves, so the flag words had to be worked out before.
        tracks.push_back(std::move(s->tracks[kept[k]]));
        tracks.back().boneFlags = flags[k];
    }
    for (ModelSkel* l : lineage) {
        if (!l || !cut)
            continue;
        std::vector<ModelTrack> own;
        for (size_t k = 0; k < kept.size(); ++k) {
            own.push_back(std::move(l->tracks[kept[k]]));
            // Lineage members keep their own keys but take the pivots and flags of the main
            // skeleton, so that all of them describe the same hierarchy.
            std::copy(tracks[k].pivot, tracks[k].pivot + 3, own.back().pivot);
            own.back().boneFlags = flags[k];
        }
        l->tracks = std::move(own);
    }
    // Deformer entries are bone numbers plus one. Zeros, numbers out of range and dropped bones
    // are removed, the rest renumbered: if bone 4 becomes 2, entry 5 becomes 3.
    auto renumber = [&](ModelSkel* sk) {
        for (ModelDeformerList& dl : sk->deformers) {
            std::vector<uint32_t> out;
            for (uint32_t n : dl.deformers)
                if (n && n - 1 < boneRemap.size() && boneRemap[n - 1] != NONE)
                    out.push_back(boneRemap[n - 1] + 1);
            dl.deformers = std::move(out);
        }
    };
    s->tracks = std::move(tracks);
    renumber(s);
    for (ModelSkel* l : lineage)
        if (l && cut)
            renumber(l);
    // Rebuilt in sorted order, so emitterPoint, taken from the same order, indexes this list
    // directly. Each of these bones was marked above and has a new number.
    s->attachPoints.clear();
    for (ActionPoint& p : points) {
        p.point.transformIndex = boneRemap[p.point.transformIndex];
        s->attachPoints.push_back(p.point);
    }
    if (d->geometryFlags & MODEL_GEOMETRY_FLAG_ROOT_TRANSFORM)
        d->boneCount = slots;
}

// Writes one material per set, layered ones numbered before binary ones, and combines the path
// tables. Both loops below follow the order of that numbering, so outMtl matches the position in
// the joined lists.
void Combiner::Materials() {
    uint32_t next = 0;
    for (Set& set : sets)
        if (!set.binary)
            set.outMtl = next++;
    for (Set& set : sets)
        if (set.binary)
            set.outMtl = next++;
    d->textureNames = texPaths.paths;
    d->binaryNames = amatPaths.paths;
    auto stagesOf = [](const Set& set) {
        std::vector<ModelStage> out = set.stages;
        for (size_t k = 0; k < out.size(); ++k) {
            // Puts the combined path number under the kept top bit: raw word 0x83 with path 5
            // becomes 0x85.
            out[k].texPath = (uint8_t)(set.unique[k] | (set.stages[k].texPath & ~TEX_PATH_INDEX));
            out[k].mode &= 0x1F;
        }
        return out;
    };
    for (const Set& set : sets) {
        if (set.binary)
            continue;
        ModelMtl m = set.mtl;
        m.animIndex = 0;
        m.firstStage = (uint32_t)d->layeredStages.size();
        std::vector<ModelStage> st = stagesOf(set);
        d->layeredStages.insert(d->layeredStages.end(), st.begin(), st.end());
        d->layeredMtls.push_back(m);
    }
    for (const Set& set : sets) {
        if (!set.binary)
            continue;
        ModelBinMtl m = set.bin;
        m.animIndex = 0;
        m.nameIndex = (uint8_t)set.amat;
        m.firstStage = (uint32_t)d->binaryStages.size();
        m.firstConst = (uint32_t)d->binaryConsts.size();
        m.firstTransform = (uint32_t)d->binaryTransforms.size();
        std::vector<ModelStage> st = stagesOf(set);
        d->binaryStages.insert(d->binaryStages.end(), st.begin(), st.end());
        // Taken by value, because the name and curve index are cleared in the output while the set
        // keeps its own.
        for (ModelBinConst c : set.consts) {
            c.name.clear();
            c.curveIndex = 0;
            d->binaryConsts.push_back(c);
        }
        d->binaryTransforms.insert(d->binaryTransforms.end(), set.transforms.begin(), set.transforms.end());
        d->binaryMtls.push_back(m);
    }
    // Texture animations nothing refers to any more go.
    std::vector<ModelTexAnim> anims;
    for (ModelTexAnim& a : s->texAnims) {
        bool used = false;
        // An id of 0 stands for no animation and keeps nothing alive.
        for (const std::vector<ModelStage>* stages : {&d->layeredStages, &d->binaryStages})
            for (const ModelStage& st : *stages)
                used = used || (st.texTransformId && st.texTransformId == a.id);
        for (const ModelBinTransform& t : d->binaryTransforms)
            used = used || (t.animId && t.animId == a.id);
        if (used)
            anims.push_back(std::move(a));
    }
    s->texAnims = std::move(anims);
}

// Emits the vertices of each set group by group, points welded vertices at their producers, then
// joins the index lists and transform groups into one submodel per set. The vertex pass covers all
// sets before any index is translated, since the indices depend on the finished vertexRemap.
void Combiner::Geometry() {
    for (Set& set : sets) {
        if (set.meshes.empty())
            continue;
        const uint32_t stride = set.stride;
        set.vertexRemap.resize(set.meshes.size());
        for (size_t k = 0; k < set.meshes.size(); ++k)
            set.vertexRemap[k].assign(parts[set.meshes[k].part].geom->meshes[set.meshes[k].index].vertexCount, NONE);
        // Vertices: by group number, each group's copies in order.
        std::vector<const Group*> numbered;
        for (const Group& gr : set.groups)
            if (gr.out != NONE)
                numbered.push_back(&gr);
        std::sort(numbered.begin(), numbered.end(), [](const Group* a, const Group* b) { return a->out < b->out; });
        for (const Group* gr : numbered)
            for (uint32_t c : gr->copies) {
                Copy& copy = copies[c];
                const ModelMesh& m = parts[set.meshes[copy.mesh].part].geom->meshes[set.meshes[copy.mesh].index];
                // Noted for the weld pass below, which sends other copies to this vertex.
                copy.outFirst = set.vertexCount;
                for (uint32_t v = 0; v < copy.count; ++v) {
                    const uint8_t* src = &m.vertices[(size_t)(copy.first + v) * stride];
                    size_t at = set.vertices.size();
                    set.vertices.insert(set.vertices.end(), src, src + stride);
                    // The whole group word is replaced by the number within the set; the source
                    // number meant something only in its own mesh.
                    ByteStoreU32(&set.vertices[at + 12], gr->out);
                    if (copy.seam != NONE) {
                        const SeamVertex& sv = seams[copy.seam];
                        for (int a = 0; a < 3; ++a) {
                            StoreF32(&set.vertices[at + 4 * a], sv.position[a]);
                            StoreF32(&set.vertices[at + 16 + 4 * a], sv.normal[a]);
                        }
                    }
                    set.vertexRemap[copy.mesh][copy.first + v] = set.vertexCount++;
                }
            }
    }
    for (const SeamVertex& sv : seams)
        for (const SeamCmd& cmd : sv.cmds)
            for (uint32_t w : cmd.welded) {
                // Seam copies hold exactly one vertex, so first and outFirst are enough. The
                // producer is in the same set, so the index refers to the same vertex list.
                const Copy& c = copies[w];
                sets[cmd.set].vertexRemap[c.mesh][c.first] = copies[cmd.producer].outFirst;
            }
    std::vector<ModelMesh> out;
    for (Set& set : sets) {
        if (set.meshes.empty())
            continue;
        ModelMesh mesh{};
        mesh.materialIndex = (uint16_t)set.outMtl;
        mesh.fvf = set.fvf;
        mesh.stride = set.stride;
        mesh.vertexCount = set.vertexCount;
        for (int level = 0; level < 3; ++level) {
            for (size_t k = 0; k < set.meshes.size(); ++k) {
                const ModelMesh& m = parts[set.meshes[k].part].geom->meshes[set.meshes[k].index];
                // A level equal in count to the one before is stored once.
                const std::vector<uint16_t>* list = &m.indices[0];
                // Finds the list that really holds the level. With counts 300, 120, 120, level 2
                // reads indices[1]; with 300, 300, 300 all levels read indices[0].
                if (level >= 1 && m.indexCount[1] != m.indexCount[0])
                    list = &m.indices[1];
                if (level == 2 && m.indexCount[2] != m.indexCount[1])
                    list = &m.indices[2];
                for (uint16_t x : *list)
                    set.tris[level].push_back((uint16_t)set.vertexRemap[k][x]);
            }
            mesh.indexCount[level] = (uint32_t)set.tris[level].size();
        }
        mesh.indices[0] = std::move(set.tris[0]);
        // The joined mesh uses the same convention, so a level is stored only if its total differs
        // from the one before.
        if (mesh.indexCount[1] != mesh.indexCount[0])
            mesh.indices[1] = std::move(set.tris[1]);
        if (mesh.indexCount[2] != mesh.indexCount[1])
            mesh.indices[2] = std::move(set.tris[2]);
        uint32_t groups = 0;
        // Groups are visited in table order, the order in which NumberGroups numbered them, so
        // entry k describes the vertices that carry group k. Groups used only by cloth are
        // included.
        for (const Group& gr : set.groups) {
            if (gr.out == NONE)
                continue;
            ++groups;
            mesh.groupTransformCounts.push_back(gr.n);
            // Bones become output slots here. A bone without a slot is written as slot 0.
            for (uint32_t j = 0; j < gr.n; ++j)
                mesh.transformIndices.push_back(slotRemap[gr.ids[j]] == NONE ? 0 : slotRemap[gr.ids[j]]);
        }
        if (!groups || mesh.transformIndices.empty()) {
            LogMsg(LOG_ERROR, "Model: '%S': a combined submodel has no vertex groups; left out",
                   MdlDisplayName(skelName.c_str()).c_str());
            continue;
        }
        // A vertex names its group in one byte: the graphics core refuses
        // more, and with it every submodel of the instance.
        if (groups > GR_GEOSET_MAX_GROUPS) {
            LogMsg(LOG_ERROR, "Model: '%S': a combined submodel has %u vertex groups; left out",
                   MdlDisplayName(skelName.c_str()).c_str(), groups);
            continue;
        }
        mesh.vertices = std::move(set.vertices);
        out.push_back(std::move(mesh));
        set.meshOut = true;
    }
    d->meshes = std::move(out);
}

// Copies clouds with their planes and emitters, then the cloths, and moves every reference to the
// new numbering. The order by sets must stay that of ActionPointsAndTransforms and Finish, which
// counted emitters, clouds and cloths in the same way.
void Combiner::Effects() {
    uint32_t emitter = 0;
    std::vector<ModelEmitter> emitters;
    for (const Set& set : sets)
        for (const Ref& r : set.clouds) {
            const ModelGeom& g = *parts[r.part].geom;
            ModelCloud c = g.clouds[r.index];
            // A negative index means no bone and is kept. For the others, Groups marked the bone
            // as skin, so it has a slot.
            if (c.boneIndex >= 0)
                c.boneIndex = (int32_t)slotRemap[slotBone[c.boneIndex]];
            c.materialIndex = set.outMtl;
            const uint32_t cloud = (uint32_t)d->clouds.size();
            // Drags, plane types and planes are appended together, so one start index serves all
            // three, with four floats to a plane.
            const uint32_t firstPlane = (uint32_t)d->drags.size();
            d->planes.insert(d->planes.end(), g.planes.begin() + 4 * (size_t)c.firstPlane,
                             g.planes.begin() + 4 * ((size_t)c.firstPlane + c.planeCount));
            d->drags.insert(d->drags.end(), g.drags.begin() + c.firstPlane,
                            g.drags.begin() + c.firstPlane + c.planeCount);
            d->planeTypes.insert(d->planeTypes.end(), g.planeTypes.begin() + c.firstPlane,
                                 g.planeTypes.begin() + c.firstPlane + c.planeCount);
            c.firstPlane = firstPlane;
            c.emitterCount = 0;
            for (const ModelEmitter& src : g.emitters) {
                if (src.cloud != r.index)
                    continue;
                ModelEmitter e = src;
                e.cloud = cloud;
                e.transformIndex = boneRemap[e.transformIndex];
                // The record holds its own copy of the transform index in the first word, which
                // has to follow the new bone number.
                ByteStoreU32(e.record, e.transformIndex);
                e.actionPoint = emitterPoint[emitter++];
                emitters.push_back(e);
                ++c.emitterCount;
            }
            d->clouds.push_back(c);
        }
    // Orders the emitters of all clouds together by the low byte of their action point. Equal ones
    // keep the order in which they were gathered.
    std::stable_sort(emitters.begin(), emitters.end(), [](const ModelEmitter& a, const ModelEmitter& b) {
        return (a.actionPoint & 0xFF) < (b.actionPoint & 0xFF);
    });
    std::vector<uint32_t> within(d->clouds.size(), 0);
    // Numbers each cloud's emitters from 0 in sorted order, so this has to come after the sort.
    for (ModelEmitter& e : emitters)
        e.number = within[e.cloud]++;
    d->emitters = std::move(emitters);
    for (ModelCloud& c : d->clouds)
        c.firstEmitter = 0;
    for (const Set& set : sets)
        for (const Ref& r : set.cloths) {
            ModelCloth c = parts[r.part].geom->cloths[r.index];
            ClothTables t;
            ClothTablesOf(c, &t);
            // The group counts in the record stay valid; only the transform slots and, below, the
            // material index change.
            for (uint32_t k = 0; k < t.transforms; ++k) {
                uint8_t* p = &c.record[t.transformsAt + 4 * (size_t)k];
                ByteStoreU32(p, slotRemap[slotBone[ByteLoadU32(p)]]);
            }
            ByteStoreU32(c.record.data() + 8, set.outMtl);
            d->cloths.push_back(std::move(c));
        }
    d->lightnings.clear();
    if (!d->clouds.empty() || !d->cloths.empty())
        d->geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
}

// The order of the steps is fixed. Groups must be known before vertices are split, all bone usage
// before the skeleton is cut, and the new slots and materials before geometry and effects are
// written. Effects may come after the visibility lists because its numbering is foreseen there.
void Combiner::Finish() {
    Groups();
    CopiesAndSeams();
    SeamGroups();
    NumberGroups();
    ActionPointsAndTransforms();
    // Visibility lists, one per track of the skeleton: its action points
    // at their places after the sort, then each set's submodels.
    d->visTargets.assign(s->visTracks.size(), {});
    for (uint32_t k = 0; k < s->attachPoints.size(); ++k) {
        const ModelAttachPoint& a = s->attachPoints[k];
        // visKey is a track number plus one, so 0 means unlisted, and a point with no key is not
        // listed either.
        if (a.key && a.visKey && a.visKey <= d->visTargets.size())
            d->visTargets[a.visKey - 1].push_back({VIS_TYPE_ATTACH, k});
    }
    Materials();
    Geometry();
    uint32_t mesh = 0, cloth = 0, cloud = 0;
    for (const Set& set : sets) {
        const bool listed = set.visKey && set.visKey <= d->visTargets.size();
        std::vector<ModelVisTarget>* list = listed ? &d->visTargets[set.visKey - 1] : nullptr;
        // Submodels that Geometry left out take no number, so the ones after them still match
        // d->meshes.
        if (set.meshOut) {
            if (list)
                list->push_back({VIS_TYPE_MESH, mesh});
            ++mesh;
        }
        // The counter runs on for unlisted cloths as well, since Effects will append them all;
        // clouds are counted in the same way.
        for (size_t k = 0; k < set.cloths.size(); ++k, ++cloth)
            if (list)
                list->push_back({VIS_TYPE_CLOTH, cloth});
        for (size_t k = 0; k < set.clouds.size(); ++k, ++cloud)
            if (list)
                list->push_back({VIS_TYPE_CLOUD, cloud});
    }
    Effects();
}

}  // namespace

// dest is added to rather than reset: class and geometry flags are merged into it and materials
// appended, so the caller supplies a geometry without materials or effects. skel and the lineage
// are rewritten in place and their old bone numbers no longer hold afterwards.
void MdlCombineGeometry(ModelGeom* dest, uint32_t count, const ModelCombinePart* parts, ModelSkel* skel,
                        ModelSkel* const* lineage, uint32_t lineageCount, const char16_t* skelName,
                        const HGrTexture* blitTextures, uint32_t* out) {
    Combiner c(dest, skel, lineage, lineageCount, skelName, blitTextures);
    c.Gather(count, parts, out);
    c.Finish();
}
