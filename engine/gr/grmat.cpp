// Materials and what they share: texture sets, shaders of three kinds,
// programs and constant name lists, each found before it is made.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grtexint.h"

// The arguments of one channel: the alpha channel's flag and argument bits
// are the colour channel's shifted up by one.
static void CompleteChannel(GrStageDef* curr, uint32_t* op, uint32_t alpha, bool first) {
    // alpha is 0 for the colour channel and 1 for the alpha channel. Shifting the flags down lets
    // the tests below use the colour names for both, and the results are shifted back up when
    // stored.
    uint32_t f = curr->texFlags >> alpha;
    // A stage without a texture draws on the diffuse or the constant colour, with diffuse winning
    // when both are flagged. With neither it has nothing to add, so its operation becomes a keep.
    if (curr->texLayer < 0) {
        if (f & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
            curr->args |= GR_STAGEARG_COLOR_DIFFUSE << alpha;
        else if (f & GR_TEXFLAG_ARG_COLOR_CONSTANT)
            curr->args |= GR_STAGEARG_COLOR_CONSTANT << alpha;
        else
            *op = GR_TEXOP_KEEP;
        return;
    }
    // The texture is the first argument. Only the first stage goes on to pick a second one from
    // its flags, or turns into a plain load when it finds none; later stages keep the operation
    // they have.
    curr->args |= GR_STAGEARG_COLOR_TEXTURE << alpha;
    if (!first)
        return;
    if (f & GR_TEXFLAG_ARG_COLOR_DIFFUSE)
        curr->args |= GR_STAGEARG_COLOR2_DIFFUSE << alpha;
    else if ((f & GR_TEXFLAG_ARG_COLOR_CONSTANT) || (!alpha && (curr->texFlags & GR_TEXFLAG_DXTL)))
        curr->args |= GR_STAGEARG_COLOR2_CONSTANT << alpha;
    else
        *op = GR_TEXOP_LOAD;
}

// Works on both channels in place and only adds argument bits, so callers clear args beforehand.
// An alpha channel that is already a keep needs no arguments.
void IGrStageCompleteArgs(GrStageDef* curr, bool first) {
    CompleteChannel(curr, &curr->colorOp, 0, first);
    if (curr->alphaOp != GR_TEXOP_KEEP)
        CompleteChannel(curr, &curr->alphaOp, 1, first);
}

namespace {

constexpr int32_t NOTHING = 0x7fffffff;
constexpr uint32_t PASS_END_ARGS = 0x7fffffff;
// Flags that GrMaterialCreateMultiPass hands on from a stage to the later stages of its pass and
// to the pass end.
constexpr uint32_t STICKY = GR_TEXFLAG_PASS_STICKY | GR_TEXFLAG_SEPARATE_PASS;

template <class T>
using Table = THashTableDeclare<T, &T::m_link>;

// The tables hold no references; each object leaves its table when it goes.
template <class T>
Table<T>& TableOf() {
    // Allocated and not freed, so the table still exists when objects leave it during the
    // program's exit. A plain static could be destroyed before them.
    static Table<T>* s_table = new Table<T>;
    return *s_table;
}

}  // namespace

THashTableDeclare<CIGrShader, &CIGrShader::m_link>& IGrShaderTable(uint32_t kind) {
    // One table for each shader kind, so a lookup only meets shaders of its own kind, which the
    // casts in ShaderHash and ShaderEqual need.
    static Table<CIGrShader>* s_tables = new Table<CIGrShader>[4];
    ASSERT(kind < 4);
    return s_tables[kind];
}

namespace {

Table<CIGrShader>& ShaderTable(uint32_t kind) {
    return IGrShaderTable(kind);
}

template <class T>
void LeaveTable(Table<T>& table, T* object) {
    // A candidate that lost to an equal object was never added, yet runs the same destructor, so
    // being in no table has to be allowed.
    if (object->m_link.IsLinked())
        table.Remove(object);
}

// The equal object of the table, with the candidate destroyed, or the
// candidate, added. `isNew` tells which.
template <class T, class Equal>
T* FindOrAdd(Table<T>& table, T* candidate, uint32_t hash, bool* isNew, Equal equal) {
    // Takes over the candidate, which must come from new and have no other holder. Callers may use
    // only the returned pointer afterwards, and it carries no added reference.
    if (T* found = table.Find(hash, [&](const T* other) { return equal(*other, *candidate); })) {
        // The destructor gives back the references the candidate gathered, such as those to
        // textures, programs or stage data.
        delete candidate;
        *isNew = false;
        return found;
    }
    table.Add(candidate, hash);
    *isNew = true;
    return candidate;
}

// Compares raw bytes, so pointers count as equal only when they name the same object. This works
// for textures and programs because those are compared by identity.
template <class T>
bool SameArray(const TArray<T>& a, const TArray<T>& b) {
    // Empty arrays hold no storage to compare.
    return a.Count() == b.Count() && (!a.Count() || !memcmp(a.Ptr(), b.Ptr(), a.Bytes()));
}

// Arrays of pointers are hashed by address, so these hashes mean nothing beyond the running
// process.
template <class T>
uint32_t HashArray(uint32_t hash, const TArray<T>& a) {
    return HashBytes32(hash, a.Ptr(), a.Bytes());
}

uint32_t HashWord(uint32_t hash, uint32_t word) {
    return HashBytes32(hash, &word, sizeof(word));
}

// Only these two negative sets count. Set -1 is negative as well, but does not raise the
// procedural flag of a shader.
bool IsProcedural(int32_t texArray) {
    return texArray == -2 || texArray == -3;
}

// ---------------------------------------------------------------------------
// Shader kinds

class CIGrShaderLayered final : public CIGrShader {
public:
    CIGrShaderLayered() : CIGrShader(LAYERED) {}

    // Leaves the split of the layers into passes to BuildLayerStages, then completes each stage of
    // the requested pass with its arguments, texture set and transform. The stored layers stay
    // unchanged, so the call can be repeated.
    uint32_t BuildStages(uint32_t pass, uint32_t* stageCounts, GrStageDef* stages, uint32_t* isLastPass) override {
        const auto& layers = m_data->normal;
        BuildLayerStages(layers.op.Count(), layers.op.Ptr(), layers.texFlags.Ptr(), pass, stageCounts, stages,
                         isLastPass);
        for (uint32_t i = 0; i < stageCounts[pass]; ++i) {
            GrStageDef* curr = &stages[i];
            // Cleared because IGrStageCompleteArgs only sets bits and would otherwise add to
            // whatever the caller's buffer held.
            curr->args = 0;
            curr->pixelProgramId = curr->vertexProgramId = -1;
            // GR_TEXOPS as the alpha operation marks the record that ends a pass, which has no
            // arguments to complete.
            if (curr->alphaOp != GR_TEXOPS)
                IGrStageCompleteArgs(curr, i == 0);
            if (curr->texLayer < 0) {
                curr->texArray = NOTHING;
                curr->texTransform = -1;
            } else {
                // The stage's texLayer indexes the layer arrays directly, so both must hold an
                // entry for it.
                ASSERT((uint32_t)curr->texLayer < m_data->normal.texArray.Count());
                ASSERT((uint32_t)curr->texLayer < m_data->normal.texTransform.Count());
                curr->texArray = layers.texArray[curr->texLayer];
                curr->texTransform = layers.texTransform[curr->texLayer];
            }
        }
        return 1;
    }

};

// Pass lists and programs already consist of stages: a pass is copied when
// it fits.
class CIGrShaderPasses : public CIGrShader {
public:
    using CIGrShader::CIGrShader;

    // On entry stageCounts[pass] is the room in stages, on return the number written. A pass that
    // does not fit returns 0 with nothing written, and GrUpShaderGetStages then falls back to a
    // default pass.
    uint32_t BuildStages(uint32_t pass, uint32_t* stageCounts, GrStageDef* stages, uint32_t* isLastPass) override {
        const TArray<uint32_t>& counts = m_data->m_passCounts;
        ASSERT(pass < counts.Count());
        if (counts[pass] > stageCounts[pass])
            return 0;
        uint32_t first = 0;
        // The passes lie one after another in m_records, so a pass starts after the counts of
        // those before it. With counts 3, 2 and 4, pass 2 starts at record 5.
        for (uint32_t p = 0; p < pass; ++p)
            first += counts[p];
        MemCopy(stages, &m_data->m_records[first], counts[pass] * sizeof(GrStageDef));
        stageCounts[pass] = counts[pass];
        *isLastPass = pass + 1 == counts.Count();
        return 1;
    }
};

class CIGrShaderProgram final : public CIGrShaderPasses {
public:
    CIGrShaderProgram() : CIGrShaderPasses(PROGRAM) {}
    ~CIGrShaderProgram() override {
        // Gives back the references taken in GrMaterialCreateProgram; the null entries stand for
        // passes without a vertex program.
        for (CIGrProgram* program : m_programs) {
            if (program)
                program->Release();
        }
    }

    // Per pass: the pixel program, then the vertex program or null.
    TArray<CIGrProgram*> m_programs;
    // Textures of each pass; the matching entry of m_passCounts is one higher for the pass end.
    TArray<uint32_t> m_textureCount;
};

// Everything hashed here must also be compared in ShaderEqual, or equal shaders could land under
// different hashes and not be found. The reverse is allowed: a program's records are compared but
// not hashed. The flags come from m_keyFlags, because m_flags grows after creation.
uint32_t ShaderHash(const CIGrShader& shader) {
    const CIGrStageData& d = *shader.m_data;
    uint32_t hash = HashWord(HASH_SEED, shader.m_keyFlags);
    if (shader.m_kind == CIGrShader::LAYERED) {
        hash = HashArray(hash, d.normal.op);
        hash = HashArray(hash, d.normal.texArray);
        hash = HashArray(hash, d.normal.texTransform);
        return HashArray(hash, d.normal.texFlags);
    }
    hash = HashArray(hash, d.m_passCounts);
    if (shader.m_kind == CIGrShader::PROGRAM)
        return HashArray(hash, static_cast<const CIGrShaderProgram&>(shader).m_programs);
    return HashArray(hash, d.m_records);
}

bool ShaderEqual(const CIGrShader& a, const CIGrShader& b) {
    if (a.m_kind != b.m_kind || a.m_keyFlags != b.m_keyFlags)
        return false;
    const CIGrStageData &x = *a.m_data, &y = *b.m_data;
    switch (a.m_kind) {
    case CIGrShader::LAYERED:
        return SameArray(x.normal.op, y.normal.op) && SameArray(x.normal.texArray, y.normal.texArray) &&
               SameArray(x.normal.texTransform, y.normal.texTransform) &&
               SameArray(x.normal.texFlags, y.normal.texFlags);
    case CIGrShader::MULTI_PASS:
        return SameArray(x.m_passCounts, y.m_passCounts) && SameArray(x.m_records, y.m_records);
    case CIGrShader::PROGRAM: {
        const auto &pa = static_cast<const CIGrShaderProgram&>(a), &pb = static_cast<const CIGrShaderProgram&>(b);
        if (!SameArray(pa.m_textureCount, pb.m_textureCount) || !SameArray(pa.m_programs, pb.m_programs) ||
            !SameArray(x.m_passCounts, y.m_passCounts))
            return false;
        // Equal pass counts make both record lists equally long, so one bound serves for both. The
        // other fields need no test: GrMaterialCreateProgram sets them to constants, to the
        // running texture index or to the ids of the programs already compared.
        for (uint32_t i = 0; i < x.m_records.Count(); ++i) {
            const GrStageDef &r = x.m_records[i], &s = y.m_records[i];
            if (r.colorOp != s.colorOp || r.texArray != s.texArray || r.texFlags != s.texFlags ||
                r.texTransform != s.texTransform)
                return false;
        }
        return true;
    }
    default:
        ASSERT_SWITCH(a.m_kind);
    }
}

// The shared shader equal to the candidate; a new one gets its id and runs
// `derive`.
template <class Derive>
CIGrShader* FindShader(CIGrShader* candidate, Derive derive) {
    // The key is saved before derive adds its flags. A later candidate has no derived flags yet,
    // so comparing m_flags would miss the shared shader.
    candidate->m_keyFlags = candidate->m_flags;
    bool isNew;
    CIGrShader* shader = FindOrAdd(ShaderTable(candidate->m_kind), candidate, ShaderHash(*candidate), &isNew,
                                   ShaderEqual);
    // The id and the derived flags are set once, when the shader is new. For a shared one they are
    // already there and the candidate is gone.
    if (isNew) {
        IGrIdObjectRegister(shader, GR_ID_SHADER);
        derive(shader);
    }
    return shader;
}

// The reference added here belongs to the shader that stores the data, whose destructor releases
// it.
CIGrStageData* NewStageData(uint32_t type) {
    auto* data = new CIGrStageData(type);
    data->AddRef();
    return data;
}

// ---------------------------------------------------------------------------
// Collages

}  // namespace

// Finds the shared texture set for these textures in this order. Order and repeats matter, because
// stages name their texture by its index in the set. A count of 0 is valid and gives the one empty
// collage.
CIGrCollage* IGrCollageFind(uint32_t count, CIGrTexture* const* textures) {
    auto* collage = new CIGrCollage;
    for (uint32_t layer = 0; layer < count; ++layer) {
        CIGrTexture* texture = textures[layer];
        ASSERTMSG(texture, "m_texture[layer]");
        // The reference is held for the life of the collage; if an equal one is found, deleting
        // this candidate returns it.
        texture->AddRef();
        collage->m_texture.Add(texture);
        collage->m_ids.Add(IGrTextureGetId(texture));
        // The mask has 32 bits, so layers beyond that are left out instead of being shifted past
        // its end.
        if (layer < 32 && IGrTextureGetType(texture) == DDI_TEXTURE_CUBE)
            collage->m_cubeMask |= 1u << layer;
    }
    // Notes the clone count that goes with the cached ids; RefreshIds reads them again once the
    // count has moved on.
    collage->m_generation = IGrTextureGetCloneCount();
    bool isNew;
    // Compared by texture pointer and not by id, since the ids in a collage can be refreshed
    // later.
    CIGrCollage* found =
        FindOrAdd(TableOf<CIGrCollage>(), collage, HashArray(HASH_SEED, collage->m_texture), &isNew,
                  [](const CIGrCollage& a, const CIGrCollage& b) { return SameArray(a.m_texture, b.m_texture); });
    if (isNew)
        IGrIdObjectRegister(found, GR_ID_COLLAGE);
    return found;
}

namespace {

CIGrCollage* FindCollage(uint32_t count, CIGrTexture* const* textures) {
    return IGrCollageFind(count, textures);
}

// ---------------------------------------------------------------------------
// Materials

uint32_t MaterialHash(const CIGrCollage* collage, uint32_t flags, const CIGrShader* shader) {
    // The sort order is left out of the hash on purpose. Materials with a binary shader match
    // whatever their order, and equal materials must have equal hashes.
    uint64_t key = (uint64_t)(uintptr_t)collage ^ flags ^ (uint64_t)(uintptr_t)shader;
    return HashBytes32(&key, sizeof(key));
}

// A plain membership test, used for texture operations as well as for sort orders.
bool InSorts(uint32_t sortOrder, std::initializer_list<uint32_t> sorts) {
    for (uint32_t s : sorts) {
        if (s == sortOrder)
            return true;
    }
    return false;
}

// The last step of every creation: the sort order, the flags, the shared
// material. One reference for the caller.
}  // namespace

CIGrMaterial* IGrMaterialFinish(CIGrCollage* collage, CIGrShader* shader, uint32_t materialFlags,
                                uint32_t sortOrder) {
    ASSERT(sortOrder < GR_SORTS);
    bool translucent = shader->IsTranslucent();
    // Flags decide the default before translucency does. A material with both GR_MATERIAL_SORT_12
    // and reverse culling gets 12, and only one without any of the three flags gets 11 when
    // translucent or 2 when opaque.
    if (sortOrder == GR_SORT_DEFAULT) {
        if (materialFlags & GR_MATERIAL_SORT_12)
            sortOrder = 12;
        else if (materialFlags & GR_MATERIAL_REVERSE_CULLING)
            sortOrder = 13;
        else if (materialFlags & GR_MATERIAL_SORT_14)
            sortOrder = 14;
        else
            sortOrder = translucent ? 11 : 2;
    } else if (shader->IsBinary()) {
        // A material file's order is the file's, set by its check; a shared
        // shader that a check has made translucent is no caller's mistake.
    } else if (!translucent && !InSorts(sortOrder, {1, 2, 3, 12, 13, 14})) {
        // An order that does not suit the shader is logged and replaced by the plain default of
        // its kind, so creation still succeeds.
        LogMsg(LOG_ERROR, "Sort order %u not valid for opaque material", sortOrder);
        sortOrder = 2;
    } else if (translucent && InSorts(sortOrder, {1, 2, 3})) {
        LogMsg(LOG_ERROR, "Sort order %u not valid for translucent material", sortOrder);
        sortOrder = 11;
    }
    // Without mixed blending these bits have no use, and dropping them lets materials that differ
    // only there be shared. A binary shader keeps them, since its material has not been checked
    // yet.
    if (!shader->IsBinary() && !shader->IsMixedBlend())
        materialFlags &= ~GR_MATERIAL_MIXED_BLEND_MASK;

    auto* material = new CIGrMaterial;
    // Taken before the lookup, because the destructor of a discarded candidate releases both. They
    // also keep a collage or shader that was just made alive from here on.
    collage->AddRef();
    shader->AddRef();
    material->m_collage = collage;
    material->m_shader = shader;
    material->m_materialFlags = materialFlags;
    material->m_sortOrder = sortOrder;
    // Materials with a binary shader start unchecked, and IGrMaterialIsReady reports on this when
    // textures are waited for.
    material->m_validated = !shader->IsBinary();
    bool isNew;
    CIGrMaterial* found = FindOrAdd(TableOf<CIGrMaterial>(), material, MaterialHash(collage, materialFlags, shader),
                                    &isNew, [](const CIGrMaterial& a, const CIGrMaterial& b) {
                                        // For a binary shader the order comes from the file's
                                        // check, so the order asked for must not split one
                                        // material into two.
                                        uint32_t sa = a.m_shader->IsBinary() ? 0 : a.m_sortOrder;
                                        uint32_t sb = b.m_shader->IsBinary() ? 0 : b.m_sortOrder;
                                        return a.m_collage == b.m_collage && a.m_shader == b.m_shader &&
                                               a.m_materialFlags == b.m_materialFlags && sa == sb;
                                    });
    // This is the caller's reference, needed for a found material as much as for a new one.
    found->AddRef();
    return found;
}

// Passes the caller's reference on to a handle. The release must follow HandleCreate, since before
// it the count could drop to zero and destroy the material. The caller should not use the pointer
// afterwards.
HGrMaterial IGrMaterialMakeHandle(CIGrMaterial* material) {
    ASSERT(PropIsInteractive());
    auto handle = (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
    material->Release();
    return handle;
}

namespace {

CIGrMaterial* FinishMaterial(CIGrCollage* collage, CIGrShader* shader, uint32_t materialFlags, uint32_t sortOrder) {
    return IGrMaterialFinish(collage, shader, materialFlags, sortOrder);
}

HGrMaterial MakeHandle(CIGrMaterial* material) {
    return IGrMaterialMakeHandle(material);
}

// Normalises the layers before the lookup, so that descriptions differing only in unused values
// share one shader. Null arrays mean no flags, texture set 0 and transform 0 for every layer.
CIGrShader* LayeredShader(uint32_t layerCount, const uint32_t* texOp, const uint32_t* texFlags,
                          const int32_t* texArray, const int32_t* texTransform, uint32_t materialFlags,
                          uint32_t sortOrder) {
    IGrMaterialCheckTexFlags(layerCount, texFlags);
    auto* shader = new CIGrShaderLayered;
    shader->m_data = NewStageData(CIGrStageData::LAYER_LIST);
    auto& layers = shader->m_data->normal;
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        uint32_t op = texOp[layer];
        uint32_t flags = texFlags ? texFlags[layer] : 0;
        int32_t set = texArray ? texArray[layer] : 0;
        int32_t transform = texTransform ? texTransform[layer] : 0;
        // The flag is kept only for these operations and cleared for the others, where it would
        // make otherwise equal shaders differ and enter the test for translucency below.
        if (!InSorts(op, {1, 2, 4, 5, 7, 8}))
            flags &= ~GR_TEXFLAG_KEEP_OPAQUE;
        // The sign of the set decides whether a layer is procedural; flags from the caller that
        // say otherwise are overridden for sets of 0 and above.
        if (set < 0)
            flags |= DDI_TEXFLAG_PROCEDURAL_3D;
        else
            flags &= ~GR_TEXFLAG_PROCEDURAL;
        // Without the transform flag the index is not used, so it is replaced by one fixed value.
        if (!(flags & GR_TEXFLAG_TRANSFORM))
            transform = -1;
        layers.op.Add(op);
        layers.texFlags.Add(flags);
        layers.texArray.Add(set);
        layers.texTransform.Add(transform);
    }
    shader->m_flags = GrMaterialGetDdiFlags(materialFlags, sortOrder) & DDI_MATFLAG_KEEP_MASK;
    // Runs for a new shader only and reads the stored layers, not the arguments, so the flags
    // depend on nothing outside the key.
    return FindShader(shader, [](CIGrShader* s) {
        const auto& l = s->m_data->normal;
        uint32_t count = l.op.Count();
        bool keepsOpaque = true;
        for (uint32_t layer = 0; layer < count; ++layer) {
            uint32_t f = l.texFlags[layer];
            // The range is the highest set used plus one: sets 0 and 2 give 3. Negative sets do
            // not count.
            if (l.texArray[layer] >= 0 && (uint32_t)l.texArray[layer] + 1 > s->m_texArrayRange)
                s->m_texArrayRange = l.texArray[layer] + 1;
            if ((f & GR_TEXFLAG_TRANSFORM) && l.texTransform[layer] >= 0 &&
                (uint32_t)l.texTransform[layer] + 1 > s->m_texTransformRange)
                s->m_texTransformRange = l.texTransform[layer] + 1;
            if (IsProcedural(l.texArray[layer]))
                s->m_flags |= DDI_MATFLAG_PROCEDURAL;
            // A layer with the DXTL flag does not report the constant colour, even if its argument
            // flags name it.
            if (f & GR_TEXFLAG_DXTL)
                s->m_flags |= DDI_MATFLAG_USES_DXTL;
            else if (f & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT))
                s->m_flags |= DDI_MATFLAG_USES_CONSTANT;
            if (f & (GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE))
                s->m_flags |= DDI_MATFLAG_USES_DIFFUSE;
            if (f & GR_TEXFLAG_SEPARATE_PASS)
                s->m_flags |= DDI_MATFLAG_SEPARATE_PASS;
            if (!(f & GR_TEXFLAG_KEEP_OPAQUE))
                keepsOpaque = false;
        }
        // Indexing with count - 1 relies on at least one layer, which the creation functions
        // assert.
        uint32_t first = l.op[0], last = l.op[count - 1];
        if (first != GR_TEXOP_LOAD)
            s->m_flags |= DDI_MATFLAG_BLENDS_FRAME;
        // Translucent when the first layer blends with the frame, the last is not one of the
        // tested loads and at least one layer lacks the keep-opaque flag.
        if (!CheckLoadOp(first) && last != GR_TEXOP_LOAD_TESTED && last != GR_TEXOP_LOAD_TESTED_2 && !keepsOpaque) {
            s->m_flags |= DDI_MATFLAG_TRANSLUCENT;
            // Blending is uniform only when every layer adds or every layer modulates. Two adds
            // are uniform; an add followed by a modulate, or any other operation at the start, is
            // marked as mixed.
            bool uniform = first == GR_TEXOP_ADD || first == GR_TEXOP_MODULATE;
            for (uint32_t layer = 1; layer < count && uniform; ++layer)
                uniform = l.op[layer] == first;
            if (!uniform)
                s->m_flags |= DDI_MATFLAG_MIXED_BLEND;
        }
    });
}

CIGrTexture* TextureOf(HGrTexture texture) {
    return texture ? IGrTextureFromHandle(texture) : nullptr;
}

// Maps operations 17 to 22 to 1, 2, 4, 5, 7 and 8, so 19 becomes 4. All others pass through
// unchanged.
uint32_t FrameBlendOf(uint32_t bufferOp) {
    static const uint8_t AS_BLEND[6] = {1, 2, 4, 5, 7, 8};
    return bufferOp >= 17 && bufferOp <= 22 ? AS_BLEND[bufferOp - 17] : bufferOp;
}

// Builds the record that closes a pass: its colorOp holds the blend with the frame, and GR_TEXOPS
// in alphaOp tells it from a real stage. The creation functions give real stages only alpha
// operations below that value, so the two cannot be confused.
GrStageDef PassEnd(uint32_t colorOp, uint32_t texFlags, int32_t pixelId, int32_t vertexId) {
    return GrStageDef{PASS_END_ARGS, colorOp, GR_TEXOPS, texFlags, -1, NOTHING, NOTHING, pixelId, vertexId};
}

// The ranges and stage-derived bits of a pass list or program shader.
void DeriveStageRanges(CIGrShader* s, bool checkSets) {
    // One bit for each texture set in use, which is why sets must stay below 32.
    uint32_t texArrayBits = 0;
    for (const GrStageDef& r : s->m_data->m_records) {
        if (r.alphaOp == GR_TEXOPS)
            continue;
        if (r.texArray >= 0) {
            ASSERT(r.texArray < 32);
            texArrayBits |= 1u << r.texArray;
            if ((uint32_t)r.texArray + 1 > s->m_texArrayRange)
                s->m_texArrayRange = r.texArray + 1;
        }
        if (r.texTransform >= 0 && (uint32_t)r.texTransform + 1 > s->m_texTransformRange)
            s->m_texTransformRange = r.texTransform + 1;
        if (r.texFlags & GR_TEXFLAG_SEPARATE_PASS)
            s->m_flags |= DDI_MATFLAG_SEPARATE_PASS;
    }
    // Checks that the sets have no gap. Sets 0, 1 and 2 give a range of 3 and bits 7, which match;
    // sets 0 and 2 give bits 5 and fail. The shift is done in 64 bits so that a range of 32 works
    // too.
    if (checkSets)
        ASSERT((uint32_t)((1ull << s->m_texArrayRange) - 1) == texArrayBits);
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects

CIGrStageData::~CIGrStageData() {
    switch (m_type) {
    case PASS_LIST:
    case LAYER_LIST:
        break;
    default:
        ASSERT_SWITCH(type);
    }
}

// Runs for shared shaders and for discarded candidates alike, so it must cope with a shader that
// is in no table or has no data yet.
CIGrShader::~CIGrShader() {
    LeaveTable(ShaderTable(m_kind), this);
    if (m_data)
        m_data->Release();
}

CIGrConstantNames::~CIGrConstantNames() {
    LeaveTable(TableOf<CIGrConstantNames>(), this);
    // The names are copies made with StrDupA and belong to the list.
    for (char* name : m_names)
        MemFree(name);
}

CIGrProgram::~CIGrProgram() {
    LeaveTable(TableOf<CIGrProgram>(), this);
    if (m_names)
        m_names->Release();
}

CIGrCollage::~CIGrCollage() {
    LeaveTable(TableOf<CIGrCollage>(), this);
    for (CIGrTexture* texture : m_texture)
        texture->Release();
}

// The cached ids hold only as long as the texture clone count stands still. Whoever hands out
// m_ids has to call this first; while the count is unchanged it costs one comparison.
void CIGrCollage::RefreshIds() {
    uint32_t generation = IGrTextureGetCloneCount();
    if (generation == m_generation)
        return;
    for (uint32_t i = m_texture.Count(); i-- > 0;)
        m_ids[i] = IGrTextureGetId(m_texture[i]);
    m_generation = generation;
}

CIGrMaterial::~CIGrMaterial() {
    LeaveTable(TableOf<CIGrMaterial>(), this);
    if (m_collage)
        m_collage->Release();
    if (m_shader)
        m_shader->Release();
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* ptr = static_cast<CIGrMaterial*>(HandleLookup(material, GR_KEY_MATERIAL));
    ASSERT(ptr);
    return ptr;
}

// ---------------------------------------------------------------------------
// Creation

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t materialFlags, uint32_t sortOrder) {
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // Layers below the highest load layer cannot show: they are dropped.
    uint32_t first = 0;
    // Searches from the top down and stops at the first load, as that hides everything beneath.
    // With modulate, load, add, first becomes 1 and two layers remain. Layer 0 is not visited
    // because it is the start anyway.
    for (uint32_t layer = layerCount; layer-- > 1;) {
        ASSERT(texOp[layer] < GR_TEXOP_FIRST_EFFECT);
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    layerCount -= first;
    TArray<CIGrTexture*> texturePtr;
    texturePtr.SetCount(layerCount);
    // Textures, operations and the optional arrays must all be shifted by the same first, or the
    // layers would be paired with the wrong values.
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        texturePtr[layer] = TextureOf(texture[first + layer]);
        ASSERTMSG(texturePtr[layer], "texturePtr[layer]");
    }
    CIGrMaterial* material = IGrMaterialCreateLayered(
        layerCount, texturePtr.Ptr(), texOp + first, texFlags ? texFlags + first : nullptr,
        texArray ? texArray + first : nullptr, texTransform ? texTransform + first : nullptr, materialFlags,
        sortOrder);
    return MakeHandle(material);
}

CIGrMaterial* IGrMaterialCreateLayered(uint32_t layerCount, CIGrTexture* const* textures, const uint32_t* texOp,
                                       const uint32_t* texFlags, const int32_t* texArray,
                                       const int32_t* texTransform, uint32_t materialFlags, uint32_t sortOrder) {
    ASSERT(layerCount);
    // Neither the collage nor the shader has a reference for this function; they must go on to
    // FinishMaterial, which makes the material hold them.
    CIGrCollage* collage = FindCollage(layerCount, textures);
    CIGrShader* shader =
        LayeredShader(layerCount, texOp, texFlags, texArray, texTransform, materialFlags, sortOrder);
    return FinishMaterial(collage, shader, materialFlags, sortOrder);
}

// Flattens the passes into one list of stage records, with an end record after each pass that
// holds its blend with the frame. The per-stage arrays run on across passes, so stage counts
// through all of them while i counts within one.
HGrMaterial GrMaterialCreateMultiPass(uint32_t passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                      uint32_t stageTotalCount, const uint32_t* stageArgs, const HGrTexture* texture,
                                      const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                      const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                      uint32_t materialFlags, uint32_t sortOrder) {
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    ASSERT(sortOrder < GR_SORTS);
    uint32_t total = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass)
        total += stageCount[pass];
    ASSERT(total == stageTotalCount);

    TArray<CIGrTexture*> textures;
    auto* shader = new CIGrShaderPasses(CIGrShader::MULTI_PASS);
    shader->m_data = NewStageData(CIGrStageData::PASS_LIST);
    CIGrStageData* data = shader->m_data;
    uint32_t stage = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        // Starts empty for each pass, so flags do not carry over into the next one.
        uint32_t sticky = 0;
        for (uint32_t i = 0; i < stageCount[pass]; ++i, ++stage) {
            ASSERT(texColorOp[stage] < GR_TEXOPS);
            ASSERT(texAlphaOp[stage] < GR_TEXOPS);
            CIGrTexture* t = texture ? TextureOf(texture[stage]) : nullptr;
            // Stages without a texture take no place in the collage, so slots and stages can drift
            // apart: texture, none, texture gives slots 0, -1 and 1.
            int32_t slot = -1;
            if (t) {
                slot = (int32_t)textures.Count();
                textures.Add(t);
            }
            uint32_t flags = (texFlags ? texFlags[stage] : 0) | sticky;
            int32_t set = texArray ? texArray[stage] : 0;
            // An index without the transform flag is dropped, so that it cannot make equal shaders
            // differ.
            int32_t transform = (flags & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[stage] : -1;
            if (set < 0)
                flags |= DDI_TEXFLAG_PROCEDURAL_3D;
            else
                flags &= ~GR_TEXFLAG_PROCEDURAL;
            // Set if either channel uses the bump operation; the flag belongs to the stage as a
            // whole.
            if (texColorOp[stage] == GR_TEXOP_BUMP_ENV || texAlphaOp[stage] == GR_TEXOP_BUMP_ENV)
                flags |= GR_TEXFLAG_BUMP_ENV;
            // Collected after the flags are final, so a sticky flag reaches the later stages of
            // the pass and its end record, but not the stages before it.
            sticky |= flags & STICKY;
            data->m_records.Add(GrStageDef{stageArgs ? stageArgs[stage] : 0, texColorOp[stage], texAlphaOp[stage],
                                           flags, slot, set, transform, -1, -1});
        }
        data->m_records.Add(PassEnd(FrameBlendOf(bufferOp[pass]), sticky, -1, -1));
        // The extra one is the end record, which BuildStages copies along with the stages.
        data->m_passCounts.Add(stageCount[pass] + 1);
    }
    shader->m_flags = GrMaterialGetDdiFlags(materialFlags, sortOrder) & DDI_MATFLAG_KEEP_MASK;
    CIGrShader* found = FindShader(shader, [](CIGrShader* s) {
        DeriveStageRanges(s, true);
        const TArray<GrStageDef>& records = s->m_data->m_records;
        bool replacesFrame = false, mixed = false;
        // GR_TEXOPS stands for no pass seen yet, so the first pass is not compared with a previous
        // blend.
        uint32_t previous = GR_TEXOPS;
        for (const GrStageDef& r : records) {
            if (r.alphaOp != GR_TEXOPS) {
                if (r.colorOp == GR_TEXOP_BUMP_ENV || r.alphaOp == GR_TEXOP_BUMP_ENV)
                    s->m_flags |= DDI_MATFLAG_BUMP_ENV;
                if (IsProcedural(r.texArray))
                    s->m_flags |= DDI_MATFLAG_PROCEDURAL;
                // Here the use of constant and diffuse colour is read from the explicit stage
                // arguments and not, as for layers, from the texture flags.
                if (r.args & (GR_STAGEARG_COLOR_CONSTANT | GR_STAGEARG_ALPHA_CONSTANT | GR_STAGEARG_COLOR2_CONSTANT |
                              GR_STAGEARG_ALPHA2_CONSTANT))
                    s->m_flags |= DDI_MATFLAG_USES_CONSTANT;
                if (r.args & (GR_STAGEARG_COLOR_DIFFUSE | GR_STAGEARG_ALPHA_DIFFUSE | GR_STAGEARG_COLOR2_DIFFUSE |
                              GR_STAGEARG_ALPHA2_DIFFUSE))
                    s->m_flags |= DDI_MATFLAG_USES_DIFFUSE;
                continue;
            }
            if (r.colorOp == GR_TEXOP_LOAD)
                replacesFrame = true;
            // Mixed as soon as one pass does something other than add or modulate, or differs from
            // the pass before it. It only becomes a flag further down, when the shader proves
            // translucent.
            if ((r.colorOp != GR_TEXOP_ADD && r.colorOp != GR_TEXOP_MODULATE) ||
                (previous != GR_TEXOPS && r.colorOp != previous))
                mixed = true;
            previous = r.colorOp;
        }
        if (!replacesFrame)
            s->m_flags |= DDI_MATFLAG_BLENDS_FRAME;
        // Translucent once a pass blends without a kept-opaque alpha, unless
        // a pass replaces the frame first.
        bool translucent = false, keepOpaque = false;
        for (const GrStageDef& r : records) {
            if (r.alphaOp != GR_TEXOPS) {
                // The last stage of the pass that really writes alpha decides; stages that keep
                // the alpha leave the earlier answer standing.
                if (r.alphaOp != GR_TEXOP_KEEP)
                    keepOpaque = (r.texFlags & GR_TEXFLAG_KEEP_OPAQUE) != 0;
                continue;
            }
            // A load overwrites what the passes before it blended, so their verdict is cleared and
            // the scan ends.
            if (r.colorOp == GR_TEXOP_LOAD) {
                translucent = false;
                break;
            }
            if (!InSorts(r.colorOp, {1, 2, 16, 17, 18}) && !keepOpaque)
                translucent = true;
            // Reset at each pass end, so the next pass must earn it from its own stages.
            keepOpaque = false;
        }
        if (translucent) {
            s->m_flags |= DDI_MATFLAG_TRANSLUCENT;
            if (mixed)
                s->m_flags |= DDI_MATFLAG_MIXED_BLEND;
        }
    });
    // Only stages with a texture are in the list, which may be empty.
    CIGrCollage* collage = FindCollage(textures.Count(), textures.Ptr());
    return MakeHandle(FinishMaterial(collage, found, materialFlags, sortOrder));
}

// Each pass gets a pixel program and optionally a vertex program, one record per texture and an
// end record that carries the program ids. The texture arrays run on across the passes and are
// indexed by t.
HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const uint32_t* textureCount,
                                    const HGrTexture* texture, const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend, uint32_t materialFlags,
                                    uint32_t sortOrder) {
    ASSERT(passCount);
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    ASSERT(frameBlend);
    ASSERT(sortOrder < GR_SORTS);
    auto* shader = new CIGrShaderProgram;
    shader->m_data = NewStageData(CIGrStageData::PASS_LIST);
    CIGrStageData* data = shader->m_data;
    TArray<CIGrTexture*> textures;
    bool anyVertex = false;
    int32_t t = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        auto* pixel = static_cast<CIGrProgram*>(HandleLookup(pixelProgram[pass], GR_KEY_MATERIAL_PROGRAM));
        ASSERTMSG(pixel, "pixelProgram");
        auto* vertex = vertexProgram
                           ? static_cast<CIGrProgram*>(HandleLookup(vertexProgram[pass], GR_KEY_MATERIAL_PROGRAM))
                           : nullptr;
        // The shader holds the programs from here on. Its destructor releases them, also when an
        // equal shader already exists and this one is deleted.
        pixel->AddRef();
        shader->m_programs.Add(pixel);
        if (vertex) {
            vertex->AddRef();
            anyVertex = true;
        }
        // Added even when null, so that the programs of a pass stay at 2 * pass and 2 * pass + 1.
        shader->m_programs.Add(vertex);
        shader->m_textureCount.Add(textureCount[pass]);
        for (uint32_t i = 0; i < textureCount[pass]; ++i, ++t) {
            CIGrTexture* texturePtr = texture ? TextureOf(texture[t]) : nullptr;
            // Every entry is added, so t is at once the index into the arrays and the texture's
            // slot in the collage.
            textures.Add(texturePtr);
            uint32_t flags = texFlags ? texFlags[t] : 0;
            int32_t set = texArray ? texArray[t] : 0;
            if (set < 0)
                flags |= DDI_TEXFLAG_PROCEDURAL_3D;
            int32_t transform = (flags & GR_TEXFLAG_TRANSFORM) && texTransform ? texTransform[t] : -1;
            // The stage operations are the same for every program texture, because the programs do
            // the combining; what varies is the flags, set and transform.
            data->m_records.Add(GrStageDef{GR_STAGEARG_COLOR_TEXTURE | GR_STAGEARG_ALPHA_TEXTURE, GR_TEXOP_LOAD,
                                           GR_TEXOP_KEEP, flags, t, set, transform, -1, -1});
        }
        ASSERTMSG(frameBlend[pass] < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        data->m_records.Add(PassEnd(frameBlend[pass], 0, (int32_t)pixel->m_id, vertex ? (int32_t)vertex->m_id : -1));
        data->m_passCounts.Add(textureCount[pass] + 1);
    }
    shader->m_flags = GrMaterialGetDdiFlags(materialFlags, sortOrder) | DDI_MATFLAG_PROGRAM;
    if (anyVertex)
        shader->m_flags |= DDI_MATFLAG_20000000;
    // The lambda reads this call's arguments by reference. That works because FindShader runs it
    // before returning and does not keep it.
    CIGrShader* found = FindShader(shader, [&](CIGrShader* s) {
        // False because a program may leave gaps in the texture sets it uses.
        DeriveStageRanges(s, false);
        for (const GrStageDef& r : s->m_data->m_records) {
            if (r.alphaOp != GR_TEXOPS && (r.texFlags & GR_TEXFLAG_BUMP_ENV))
                s->m_flags |= DDI_MATFLAG_BUMP_ENV;
        }
        uint32_t stageCount = passCount;
        ASSERT(stageCount);
        // Only the blend of the first pass decides on translucency; when it loads, the later
        // passes are not examined.
        if (!CheckLoadOp(frameBlend[0])) {
            s->m_flags |= DDI_MATFLAG_TRANSLUCENT;
            for (uint32_t pass = 0; pass < passCount; ++pass) {
                if (frameBlend[pass] != GR_TEXOP_ADD && frameBlend[pass] != GR_TEXOP_MODULATE)
                    s->m_flags |= DDI_MATFLAG_MIXED_BLEND;
            }
        }
    });
    CIGrCollage* collage = FindCollage(textures.Count(), textures.Ptr());
    return MakeHandle(FinishMaterial(collage, found, materialFlags, sortOrder));
}

// Shares at two levels: equal name lists are found first, then programs with equal bytes and kind.
// The handle is what keeps the program alive, as no other reference is taken here.
HGrMaterialProgram GrMaterialProgramCreate(uint32_t isVertexProgram, uint32_t size, const void* data,
                                           uint32_t constantCount, const char* const* constants) {
    ASSERT(size);
    ASSERT(data);
    ASSERT(!constantCount || constants);
    CIGrConstantNames* names = nullptr;
    if (constantCount) {
        auto* list = new CIGrConstantNames;
        uint32_t hash = HASH_SEED;
        for (uint32_t i = 0; i < constantCount; ++i) {
            list->m_names.Add(StrDupA(constants[i]));
            // Only the characters are hashed, not where one name ends, so lists such as ab, c and
            // a, bc may collide. The comparison below goes name by name and tells them apart.
            hash = HashBytes32(hash, constants[i], StrLenA(constants[i]));
        }
        bool isNew;
        names = FindOrAdd(TableOf<CIGrConstantNames>(), list, hash, &isNew,
                          [](const CIGrConstantNames& a, const CIGrConstantNames& b) {
                              if (a.m_names.Count() != b.m_names.Count())
                                  return false;
                              for (uint32_t i = 0; i < a.m_names.Count(); ++i) {
                                  if (StrCmpA(a.m_names[i], b.m_names[i]))
                                      return false;
                              }
                              return true;
                          });
    }
    auto* program = new CIGrProgram;
    program->m_bytes.Assign(static_cast<const uint8_t*>(data), size);
    program->m_vertex = isVertexProgram ? 1 : 0;
    if (names) {
        // Held by the program. If the program turns out to be a duplicate, its destructor gives
        // the reference back and an otherwise unused list goes with it.
        names->AddRef();
        program->m_names = names;
    }
    uint32_t vertexFlag = program->m_vertex;
    bool isNew;
    // The names take no part in the comparison, so a match keeps the names the first program was
    // made with. The kind does, because pixel and vertex programs register under different id
    // types.
    CIGrProgram* found = FindOrAdd(TableOf<CIGrProgram>(), program,
                                   HashWord(HashArray(HASH_SEED, program->m_bytes), vertexFlag), &isNew,
                                   [](const CIGrProgram& a, const CIGrProgram& b) {
                                       return a.m_vertex == b.m_vertex && SameArray(a.m_bytes, b.m_bytes);
                                   });
    if (isNew)
        IGrIdObjectRegister(found, isVertexProgram ? GR_ID_VERTEX_PROGRAM : GR_ID_PIXEL_PROGRAM);
    ASSERT(PropIsInteractive());
    return (HGrMaterialProgram)HandleCreate(found, "HGrMaterialProgram", GR_KEY_MATERIAL_PROGRAM, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Queries

uint32_t IGrMaterialIsReady(CIGrMaterial* material) {
    // Has to come first, as the tests below read m_valid and m_validated.
    IGrMaterialValidate(material);
    if (!material->m_valid)
        return 0;
    // Without this flag a valid material counts as ready, whether or not its textures are loaded.
    if (!(material->m_materialFlags & GR_MATERIAL_WAIT_TEXTURES))
        return 1;
    if (!material->m_validated)
        return 0;
    CIGrCollage* collage = material->m_collage;
    // The answer is remembered in the collage, so all materials that share it skip the loop once
    // every texture has been ready.
    if (collage->m_loaded)
        return 1;
    for (CIGrTexture* texture : collage->m_texture) {
        if (!IGrTextureIsReady(texture))
            return 0;
    }
    collage->m_loaded = 1;
    return 1;
}

uint32_t GrMaterialIsReady(HGrMaterial material) {
    return IGrMaterialIsReady(IGrMaterialFromHandle(material));
}

void IGrMaterialGetDrawInfo(CIGrMaterial* material, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                            uint32_t* materialFlags, uint32_t* sortOrder) {
    // Validated before anything is read, because the check of a binary shader can still change the
    // sort order and flags.
    IGrMaterialValidate(material);
    ASSERT(material->m_sortOrder != GR_SORT_DEFAULT);
    ASSERT(material->m_shader);
    *shaderId = material->m_shader->m_id;
    *shaderFlags = material->m_shader->m_flags;
    *collageId = material->m_collage->m_id;
    *materialFlags = material->m_materialFlags;
    *sortOrder = material->m_sortOrder;
}

// Const for the caller, but validation may update the material, hence the cast. The two queries
// below work the same way.
uint32_t IGrMaterialGetTexArrayRange(const CIGrMaterial* material) {
    IGrMaterialValidate(const_cast<CIGrMaterial*>(material));
    return material->m_shader->m_texArrayRange;
}

uint32_t IGrMaterialGetTexTransformRange(const CIGrMaterial* material) {
    IGrMaterialValidate(const_cast<CIGrMaterial*>(material));
    return material->m_shader->m_texTransformRange;
}

uint32_t IGrMaterialIsValid(const CIGrMaterial* material) {
    IGrMaterialValidate(const_cast<CIGrMaterial*>(material));
    return material->m_valid;
}

void IGrMaterialPrefetch(CIGrMaterial* material, uint32_t deviceId, uint32_t level, float depth) {
    CIGrCollage* collage = material->m_collage;
    // Must precede the prefetch, or ids from before a texture was cloned would be requested. The
    // shader's mask then narrows them to the textures wanted at this level.
    collage->RefreshIds();
    uint32_t mask = material->m_shader->GetTextureMask(level);
    IGrIdPrefetch(deviceId, collage->m_ids.Count(), collage->m_ids.Ptr(), mask, depth);
}

// ---------------------------------------------------------------------------
// Up-calls

void GrUpCollageGetIds(uint32_t collageId, uint32_t* count, const uint32_t** textureIds) {
    auto* collage = IGrIdObjectFromIdAs<CIGrCollage>(GR_ID_COLLAGE, collageId);
    // The caller gets a pointer into the collage, not a copy, and a later refresh overwrites those
    // ids in place.
    collage->RefreshIds();
    *count = collage->m_ids.Count();
    *textureIds = collage->m_ids.Ptr();
}

uint32_t GrUpShaderGetStages(uint32_t shaderId, uint32_t pass, uint32_t* stageCounts, GrStageDef* stages,
                             uint32_t* shaderFlags, uint32_t* isLastPass) {
    auto* shader = IGrIdObjectFromIdAs<CIGrShader>(GR_ID_SHADER, shaderId);
    *shaderFlags = shader->m_flags;
    // The flags above are written either way, so the caller has them even when the stages do not
    // fit.
    if (shader->BuildStages(pass, stageCounts, stages, isLastPass))
        return 1;
    // The fallback pass takes two records, so the caller's buffer must have room for two even if
    // the shader needs more. It is reported as the last pass, which ends the caller's walk, and
    // the 0 returned tells that it is a substitute.
    stageCounts[pass] = 2;
    IGrStageWriteDefaultPass(stages);
    *isLastPass = 1;
    return 0;
}

namespace {

void ProgramInfo(uint32_t type, uint32_t programId, uint32_t* size, const void** bytes, uint32_t* constantCount,
                 const char* const** constantNames) {
    // The type must match the kind the program was registered with. The results point into the
    // program's own arrays and are good only while it lives; without names the count is 0 and the
    // list null.
    auto* program = IGrIdObjectFromIdAs<CIGrProgram>(type, programId);
    *size = program->m_bytes.Count();
    *bytes = program->m_bytes.Ptr();
    *constantCount = program->m_names ? program->m_names->m_names.Count() : 0;
    *constantNames = program->m_names ? program->m_names->m_names.Ptr() : nullptr;
}

}  // namespace

void GrUpPixelProgramGetInfo(uint32_t programId, uint32_t* size, const void** bytes, uint32_t* constantCount,
                             const char* const** constantNames) {
    ProgramInfo(GR_ID_PIXEL_PROGRAM, programId, size, bytes, constantCount, constantNames);
}

void GrUpVertexProgramGetInfo(uint32_t programId, uint32_t* size, const void** bytes, uint32_t* constantCount,
                              const char* const** constantNames) {
    ProgramInfo(GR_ID_VERTEX_PROGRAM, programId, size, bytes, constantCount, constantNames);
}

uint32_t GrUpShaderIsBinary(uint32_t shaderId) {
    return IGrIdObjectFromIdAs<CIGrShader>(GR_ID_SHADER, shaderId)->IsBinary();
}
