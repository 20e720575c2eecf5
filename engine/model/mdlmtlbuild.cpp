// Material sets per key: the opaque build with an effect key, the fade set,
// the impostors' set, the mip-tinted and flat displays, and the binary
// materials with their effect replacements.
#include <string>

#include "base/os/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grdev.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmtleffect.h"
#include "engine/model/mdlmtlform.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexint.h"

namespace {

constexpr unsigned PATH_BUF = 260;
// The device metric that Caps() reads; the plan functions take its value as their capability bits.
constexpr uint32_t METRIC_CAPS = 19;

// What the set builders need besides the set itself. It lives on the stack of
// ModelBuildMaterialSet and reaches BuildSet through an untyped pointer, so it must not be kept
// beyond that call.
struct Build {
    ModelGeomData* geom;
    uint32_t texTransformBase;
};

// Duplicates the shared material, so the set holds a handle of its own here just as it does for a
// material made for it.
HGrMaterial Fallback() {
    return (HGrMaterial)HandleDuplicate(ModelTexGetMaterial(MODEL_MTL_FALLBACK));
}

// The geometry's disk-file flag picks the table, so the same key can lead to different layers for
// a disk model and an archive model.
const ModelEffectTable* TableOf(const ModelGeomData* geom) {
    return ModelEffectsGetTable((geom->m_geom.geometryFlags & MODEL_GEOMETRY_FLAG_DISK_FILE) ? MODEL_EFFECTS_DISK
                                                                                           : MODEL_EFFECTS_ARCHIVE);
}

std::u16string Display(const ModelGeomData* geom) {
    return MdlDisplayName(geom->m_name.c_str());
}

// What the graphics core holds a material's layers to, which files do not
// promise: a layer that keeps its texture as it is without a combining
// argument loses that bit, and an effect layer without a texture samples
// white, as an empty stage does.
void Sanitize(ModelMtlLayers* layers) {
    for (uint32_t k = 0; k < layers->count; ++k) {
        // Flags 0x200010 become 0x10, while 0x200012 stay as they are, because 0x2 is one of the
        // three low bits that count as an argument.
        if ((layers->texFlags[k] & 0x200000) && !(layers->texFlags[k] & 0x7))
            layers->texFlags[k] &= ~0x200000u;
        if (!layers->textures[k])
            layers->textures[k] = ModelTexGetSolid(MODEL_TEX_WHITE);
    }
}

// The material's own layers; a file's run beyond what a material holds is
// cut (logged once per build).
ModelMtlLayers OwnLayers(const Build& b, const ModelMtl& mtl, const HGrTexture* blitTexs) {
    // Copies the material's run of stages into the parallel arrays the graphics core takes.
    // Opaque, FadeMtl and MipTint test the count before they create anything, because a run that
    // starts past the stage list gives no layers.
    const ModelGeom& g = b.geom->m_geom;
    const std::vector<int32_t>& values = b.geom->m_materials.stageValues;
    ModelMtlLayers layers;
    uint32_t n = mtl.stageCount;
    // The cut leaves one slot free, which Impostor relies on for its extra layer and which an
    // effect layer can take. With a limit of 16, a run of 16 is cut to 15.
    if (n >= MDLEXP_MAX_MTL_SHADERS) {
        LogMsg(LOG_ERROR, "Model: %S: material of %u layers cut to %u", Display(b.geom).c_str(), n,
               MDLEXP_MAX_MTL_SHADERS - 1);
        n = MDLEXP_MAX_MTL_SHADERS - 1;
    }
    // A run that goes past the end of the geometry's stages stops early, and the count then covers
    // just the layers filled.
    for (uint32_t k = 0; k < n && mtl.firstStage + k < g.layeredStages.size(); ++k) {
        const uint32_t s = mtl.firstStage + k;
        const ModelStage& st = g.layeredStages[s];
        layers.textures[k] = ModelTexChoose(b.geom, blitTexs, st);
        layers.ops[k] = st.op;
        layers.texFlags[k] = st.flags;
        layers.texArrays[k] = st.texArray;
        // stageValues runs parallel to layeredStages, so it is indexed by the stage and not by the
        // layer; a stage beyond its end gets 0.
        layers.values[k] = s < values.size() ? values[s] : 0;
        layers.count = k + 1;
    }
    Sanitize(&layers);
    return layers;
}

// No device (a tool, a fuzz run) offers no programs.
uint32_t Caps() {
    // With 0 the program plan goes straight to stage passes, which need no program support.
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, METRIC_CAPS) : 0;
}

// Programs 1 and 2 lead to a planned form. Another number takes the basic path, and Opaque logs it
// when it is not 0.
bool HasProgram(const ModelMtl& mtl) {
    return mtl.pixelShader == 1 || mtl.pixelShader == 2;
}

// Plans the form that suits the device and makes it at once. Null means that no form fitted or
// that the graphics core turned it down; the callers then go on to their next form.
HGrMaterial Program(const ModelMtlLayers& layers, uint32_t flags, uint32_t sort, uint32_t effectFlags, bool fade) {
    ModelMtlPlan plan = ModelMtlPlanProgram(Caps(), ModelGetMaterialDetail(), layers, flags, sort, effectFlags, fade);
    return ModelMtlMake(plan, layers, ModelTexGetGlowProgram(), ModelTexGetBuiltins());
}

// Wraps the last attempt of a chain. Earlier attempts return null without a log line, since
// another form still follows; here a refusal is logged and replaced, so the set keeps an entry at
// this index.
HGrMaterial MustExist(HGrMaterial material, const ModelGeomData* geom) {
    if (material)
        return material;
    LogMsg(LOG_ERROR, "Model: %S: material refused", Display(geom).c_str());
    return Fallback();
}

// Collects the material's own layers, adds those of the effect key, then tries the program form
// and last the basic one. The result flags are ORed in, because BuildSet passes the same word for
// one material after another.
HGrMaterial Opaque(const Build& b, const ModelMtl& mtl, int32_t key, const HGrTexture* blitTexs, uint32_t creation,
                   uint32_t* resultFlags) {
    ModelMtlLayers layers = OwnLayers(b, mtl, blitTexs);
    uint32_t effectFlags = 0;
    // Key 0 means no effect. A material with blend 11, or whose first op is 3, keeps its own
    // layers even under a key. A material without layers is not exempt and can consist of effect
    // layers alone.
    if (key && mtl.blend != 11 && !(layers.count && layers.ops[0] == 3)) {
        const ModelEffectTable* table = TableOf(b.geom);
        uint32_t added = 0;
        // A key the table does not know gives the fallback material, not the plain one, so a
        // missing effect is visible on the model.
        if (!ModelMtlAddEffectLayers(table, (uint32_t)key, b.texTransformBase, &layers, &added))
            return Fallback();
        *resultFlags |= added;
        // Bit 0 reaches the multi-pass plan, where it changes the first argument of the last pass
        // when there are three layers or more.
        effectFlags = (added & MODEL_MTL_RESULT_COLOR) ? 1 : 0;
        // Needed a second time, since the appended layers come straight from the table and can
        // have a null texture or the lone 0x200000 bit.
        Sanitize(&layers);
    }
    if (!layers.count)
        return Fallback();
    if (mtl.pixelShader && !HasProgram(mtl))
        LogMsg(LOG_ERROR, "Model: %S: pixel program %u unknown", Display(b.geom).c_str(), mtl.pixelShader);
    const uint32_t flags = creation | mtl.grFlags;
    if (HasProgram(mtl))
        if (HGrMaterial m = Program(layers, flags, mtl.blend, effectFlags, false))
            return m;
    return MustExist(ModelMtlCreateBasic(ModelGetMaterialDetail(), layers, flags, mtl.blend), b.geom);
}

// Puts a clear layer with op 1 after the material's own layers and sets material flag 0x10. The
// forms are chosen with the extra layer counted, so a material of two layers is planned as one of
// three.
HGrMaterial Impostor(const Build& b, const ModelMtl& mtl, const HGrTexture* blitTexs, uint32_t creation) {
    ModelMtlLayers layers = OwnLayers(b, mtl, blitTexs);
    if (layers.count < MDLEXP_MAX_MTL_SHADERS) {
        const uint32_t i = layers.count++;
        layers.textures[i] = ModelTexGetSolid(MODEL_TEX_CLEAR);
        layers.ops[i] = 1;
        layers.texFlags[i] = 0;
        // A negative coordinate set is left out of the gap check in ModelMtlMake, so this layer
        // cannot make a form fail there.
        layers.texArrays[i] = -1;
        layers.values[i] = 0;
    }
    // 0x10 is among the flags refused for a built-in material file. An impostor whose plan picks
    // that form therefore gets null from Program and falls through to the basic forms below.
    const uint32_t flags = (creation | 0x10) | mtl.grFlags;
    if (HasProgram(mtl))
        if (HGrMaterial m = Program(layers, flags, mtl.blend, 0, false))
            return m;
    const uint32_t detail = ModelGetMaterialDetail();
    // Layer 0 exists even for a material without layers, because the clear layer then takes its
    // place and its op 1 leads into this branch. The sort order is 0 here, not the material's own.
    if (layers.ops[0] != 0)
        return MustExist(ModelMtlCreateBasic(detail, layers, flags, 0), b.geom);
    // With first op 0 the textures are dropped: a single white layer keeps the first layer's op,
    // flags, coordinate set and value, and the material's own sort order.
    ModelMtlLayers one;
    one.count = 1;
    one.textures[0] = ModelTexGetSolid(MODEL_TEX_WHITE);
    one.ops[0] = layers.ops[0];
    one.texFlags[0] = layers.texFlags[0];
    one.texArrays[0] = layers.texArrays[0];
    one.values[0] = layers.values[0];
    return MustExist(ModelMtlCreateBasic(detail, one, flags, mtl.blend), b.geom);
}

// Tries one form after another and keeps the first that the graphics core accepts: the program
// form at sort order 15, three plans of decreasing preference, and at the end the opaque build.
HGrMaterial FadeMtl(const Build& b, const ModelMtl& mtl, const HGrTexture* blitTexs, uint32_t creation) {
    ModelMtlLayers layers = OwnLayers(b, mtl, blitTexs);
    if (!layers.count)
        return Fallback();
    const uint32_t flags = creation | mtl.grFlags;
    const uint32_t detail = ModelGetMaterialDetail();
    if (HasProgram(mtl))
        if (HGrMaterial m = Program(layers, flags, 15, 0, true))
            return m;
    const ModelMtlLayers* l = &layers;
    // The three plans are worked out before the loop starts. A plan without a form did not fit the
    // layers, and one that fits can still be refused when made, so both cases move on. Ops 0 and 5
    // with flags 0x22 on the second layer, for example, fail the single pass and reach the
    // separate-alpha plan.
    for (ModelMtlPlan plan : {ModelMtlPlanSinglePass(detail, *l, flags, mtl.blend),
                              ModelMtlPlanSeparateAlpha(detail, *l, flags, mtl.blend),
                              ModelMtlPlanAllModulate(*l, flags, mtl.blend)})
        if (plan.form != MODEL_MTL_FORM_NONE)
            if (HGrMaterial m = ModelMtlMake(plan, layers, ModelTexGetGlowProgram(), ModelTexGetBuiltins()))
                return m;
    // Key 0 adds no effect layers, so Opaque has no flags to report and this stays 0.
    uint32_t ignored = 0;
    return Opaque(b, mtl, 0, blitTexs, creation, &ignored);
}

HGrMaterial MipTint(const Build& b, const ModelMtl& mtl, uint32_t creation) {
    const ModelGeom& g = b.geom->m_geom;
    // The textures OwnLayers chooses are all replaced in the loop below, so null blit textures are
    // enough.
    const HGrTexture none[MODEL_NUM_TEX_BLITIDS] = {};
    ModelMtlLayers layers = OwnLayers(b, mtl, none);
    if (!layers.count)
        return Fallback();
    for (uint32_t k = 0; k < layers.count; ++k) {
        // The index needs no check of its own: OwnLayers counted only stages that lie inside
        // layeredStages.
        const ModelStage& st = g.layeredStages[mtl.firstStage + k];
        // The low seven bits of texPath select the texture, so 0x85 and 0x05 give the same one.
        layers.textures[k] = ModelTexMipTinted(b.geom, st.texPath & 0x7F);
        layers.texFlags[k] |= 0x10000;
    }
    return MustExist(ModelMtlCreateBasic(ModelGetMaterialDetail(), layers, creation | mtl.grFlags, mtl.blend),
                     b.geom);
}

// The material path of a binary material relative to the art root, lowered
// and without a leading separator; empty when it lies outside.
std::u16string ArtRelative(const ModelGeomData* geom, const std::u16string& path) {
    // The path is resolved against the model first, then it and the art root both go through
    // PathFromString, so that the prefix comparison sees them in the same form. If either
    // conversion fails the result is empty, which ChooseBinary answers with the fallback.
    std::u16string resolved = ModelResolvePath(geom->m_name.c_str(), path.c_str());
    char16_t full[PATH_BUF], root[PATH_BUF], rootFull[PATH_BUF];
    if (!PathFromString(full, resolved.c_str(), PATH_BUF))
        return u"";
    ModelEffectsGetArtRoot(root, PATH_BUF);
    if (!PathFromString(rootFull, root, PATH_BUF))
        return u"";
    const unsigned n = StrLen(rootFull);
    if (!n || StrCmpI(full, rootFull, n) != 0)
        return u"";
    const char16_t* rest = full + n;
    while (*rest == u'\\' || *rest == u'/')
        ++rest;
    // A root without a trailing separator must be followed by one in the path, or a sibling folder
    // would match. With root C:\art, the path C:\artwork\a leaves "work\a" with no separator
    // skipped and counts as outside.
    if (n && !(rootFull[n - 1] == u'\\' || rootFull[n - 1] == u'/') && rest == full + n)
        return u"";
    char16_t lowered[PATH_BUF];
    StrLowerCopy(lowered, rest, PATH_BUF);
    return lowered;
}

// What ChooseBinary hands to BinaryMtl. With fallback set, file and textures are not used. A
// record is present only when the effects table replaced the material; it is not owned here, and
// it decides which constants the set lists.
struct BinaryChoice {
    std::u16string file;  // resolved against the model, or absolute
    std::vector<HGrTexture> textures;
    const ModelEffectBinary* record = nullptr;
    bool fallback = false;
};

// Without a key or a loaded table the model's own file and textures are taken. Otherwise the key
// and the material are looked up separately, and the record for the pair names the replacement. A
// miss on either side gives the fallback, not the model's own file.
BinaryChoice ChooseBinary(const Build& b, const ModelBinMtl& mtl, int32_t key, const HGrTexture* blitTexs,
                          bool ownOnly) {
    const ModelGeom& g = b.geom->m_geom;
    BinaryChoice c;
    // Effect records call this with indices of their own, which can exceed the material's stages;
    // those get the missing texture.
    auto own = [&](uint32_t i) {
        return i < mtl.stageCount && mtl.firstStage + i < g.binaryStages.size()
                   ? ModelTexChoose(b.geom, blitTexs, g.binaryStages[mtl.firstStage + i])
                   : ModelTexGetSolid(MODEL_TEX_MISSING);
    };
    const std::u16string& name = g.binaryNames[mtl.nameIndex];
    const ModelEffectTable* table = TableOf(b.geom);
    if (ownOnly || !key || !table->loaded) {
        c.file = ModelResolvePath(b.geom->m_name.c_str(), name.c_str());
        for (uint32_t i = 0; i < mtl.stageCount; ++i)
            c.textures.push_back(own(i));
        return c;
    }
    const int32_t keyIndex = ModelEffectsFindKey(table, (uint32_t)key);
    if (keyIndex < 0) {
        LogMsg(LOG_ERROR, "no effect found for 0x%x", (uint32_t)key);
        c.fallback = true;
        return c;
    }
    int32_t ref;
    uint32_t fileId = 0;
    // A table keyed by file ids knows the material by the id of its name, the other kind by its
    // path below the art root. In the second kind a material outside the root has no reference and
    // gets the fallback.
    if (table->flags & MODEL_EFFECTS_FLAG_FILE_IDS) {
        fileId = FileIdFromName(name.c_str());
        ref = ModelEffectsFindRefId(table, fileId);
    } else {
        std::u16string rel = ArtRelative(b.geom, name);
        if (rel.empty()) {
            LogMsg(LOG_WARNING, "unable to create effect key for model %S", Display(b.geom).c_str());
            c.fallback = true;
            return c;
        }
        ref = ModelEffectsFindRefPath(table, rel.c_str());
    }
    const ModelEffectBinary* rec = ref < 0 ? nullptr : ModelEffectsGetBinary(table, (uint32_t)keyIndex, (uint32_t)ref);
    // A record counts only if it is present and names a replacement, which is a non-zero id or a
    // non-empty path depending on the kind of table.
    if (!rec || !rec->present || (table->flags & MODEL_EFFECTS_FLAG_FILE_IDS ? !rec->materialId
                                                                              : rec->materialPath.empty())) {
        if (table->flags & MODEL_EFFECTS_FLAG_FILE_IDS) {
            LogMsg(LOG_WARNING, "binary material 0x%x lacks effect entry for for 0x%x", fileId, (uint32_t)key);
        } else {
            LogMsg(LOG_WARNING, "binary material '%S' lacks effect entry for 0x%x", name.c_str(), (uint32_t)key);
        }
        c.fallback = true;
        return c;
    }
    if (table->flags & MODEL_EFFECTS_FLAG_FILE_IDS) {
        // GrMaterialLoad takes a name, so the id goes back into its short name form, for which the
        // buffer has three characters.
        char16_t idName[3];
        FileIdToName(rec->materialId, idName);
        c.file = idName;
    } else {
        char16_t root[PATH_BUF], joined[PATH_BUF];
        ModelEffectsGetArtRoot(root, PATH_BUF);
        PathJoin(joined, root, rec->materialPath.c_str(), PATH_BUF);
        c.file = joined;
    }
    // The record sets the number and order of the textures, so both can differ from the material's
    // own stages.
    for (const ModelEffectBinTex& t : rec->textures)
        c.textures.push_back(t.source == MODEL_EFFECT_BIN_TEX_TABLE ? table->textures[t.index] : own(t.index));
    c.record = rec;
    return c;
}

// Adds one entry to each of the set's parallel arrays, also when the material falls back.
// constFirst is taken before the constants are added and constEnd after, so the pair bounds a
// half-open range: with 4 constants listed and 3 added, it is 4 to 7.
void BinaryMtl(const Build& b, ModelMtlSet* set, const ModelBinMtl& mtl, int32_t key, bool mipTint) {
    const ModelGeom& g = b.geom->m_geom;
    const ModelGeomMaterials& m = b.geom->m_materials;
    BinaryChoice c;
    // The mip-tinted display does not go through ChooseBinary, which would look its key up as an
    // effect.
    if (mipTint) {
        c.file = ModelResolvePath(b.geom->m_name.c_str(), g.binaryNames[mtl.nameIndex].c_str());
        for (uint32_t i = 0; i < mtl.stageCount && mtl.firstStage + i < g.binaryStages.size(); ++i)
            c.textures.push_back(ModelTexMipTinted(b.geom, g.binaryStages[mtl.firstStage + i].texPath & 0x7F));
    } else {
        c = ChooseBinary(b, mtl, key, set->blitTexs, false);
    }
    set->constFirst.push_back((uint32_t)set->consts.size());
    set->effects.push_back(c.record);
    HGrMaterial material = nullptr;
    if (c.fallback) {
        material = Fallback();
    } else {
        std::vector<uint32_t> transforms;
        for (uint32_t i = 0; i < mtl.transformCount; ++i) {
            const uint32_t t = mtl.firstTransform + i;
            // A transform without a slot gets 0 and is not skipped, which keeps the later ones at
            // the positions the material expects.
            transforms.push_back(t < m.binTransformSlots.size() ? m.binTransformSlots[t] : 0);
        }
        uint32_t flags = (mipTint ? 0 : set->creationFlags) | mtl.grFlags;
        // A material file is marked when detail is off, whereas ModelMtlCreateBasic marks a
        // layered material when detail is on.
        if (!ModelGetMaterialDetail())
            flags |= 0x4000;
        material = MustExist(GrMaterialLoad(c.file.c_str(), (uint32_t)c.textures.size(), c.textures.data(),
                                            (uint32_t)transforms.size(), transforms.data(), flags),
                             b.geom);
    }
    // The set lists indices into the geometry's binaryConsts. A replaced material lists just the
    // record's curve constants, counted from the material's first one: firstConst 10 and
    // valueIndex 2 give 12. An index out of range becomes 0, so the list still has one entry per
    // curve. A fallback lists none.
    if (c.record) {
        for (const ModelEffectConst& k : c.record->consts)
            if (k.kind == MODEL_EFFECT_CONST_CURVE) {
                const uint32_t index = mtl.firstConst + k.valueIndex;
                set->consts.push_back(index < g.binaryConsts.size() ? index : 0);
            }
    } else if (!c.fallback) {
        for (uint32_t i = 0; i < mtl.constCount; ++i)
            set->consts.push_back(mtl.firstConst + i);
    }
    set->constEnd.push_back((uint32_t)set->consts.size());
    set->mtls.push_back(material);
}

// Fills the set with the layered materials first and the binary ones after them, in the geometry's
// order. Each pass through either loop must add exactly one entry to mtls, constFirst, constEnd
// and effects, or the indices of later materials no longer agree.
void BuildSet(void* context, ModelMtlSet* set) {
    const Build& b = *static_cast<const Build*>(context);
    const ModelGeom& g = b.geom->m_geom;
    set->table = TableOf(b.geom);
    const int32_t key = set->key;
    const uint32_t creation = set->creationFlags;
    for (const ModelMtl& mtl : g.layeredMtls) {
        HGrMaterial material;
        switch (key) {
        case MODEL_MTL_KEY_FADE:
            material = FadeMtl(b, mtl, set->blitTexs, creation);
            break;
        case MODEL_MTL_KEY_IMPOSTOR:
            material = Impostor(b, mtl, set->blitTexs, creation);
            break;
        case MODEL_MTL_KEY_MIP_TINT:
            material = MipTint(b, mtl, creation);
            break;
        case MODEL_MTL_KEY_FLAT:
            material = (HGrMaterial)HandleDuplicate(ModelTexGetMaterial(MODEL_MTL_FLAT));
            break;
        default:
            material = Opaque(b, mtl, key, set->blitTexs, creation, &set->resultFlags);
            break;
        }
        set->mtls.push_back(material);
        // A layered material has no constants, so its range is empty; the entries are there to
        // keep the arrays in step.
        set->constFirst.push_back((uint32_t)set->consts.size());
        set->constEnd.push_back((uint32_t)set->consts.size());
        set->effects.push_back(nullptr);
    }
    for (const ModelBinMtl& mtl : g.binaryMtls) {
        if (key == MODEL_MTL_KEY_FLAT) {
            set->constFirst.push_back((uint32_t)set->consts.size());
            set->constEnd.push_back((uint32_t)set->consts.size());
            set->effects.push_back(nullptr);
            set->mtls.push_back((HGrMaterial)HandleDuplicate(ModelTexGetMaterial(MODEL_MTL_FLAT)));
            continue;
        }
        BinaryMtl(b, set, mtl, key, key == MODEL_MTL_KEY_MIP_TINT);
    }
    // This comes before the mask below, which lets only this flag through for the four special
    // keys.
    if (key == MODEL_MTL_KEY_FADE)
        set->resultFlags |= MODEL_FLAG_FADE_SET;
    // Only the opaque build's colour flag reaches the instance. Four ids of
    // 128 and above make an effect key below 0 too: only the two display
    // keys count here.
    if (key == MODEL_MTL_KEY_FADE || key == MODEL_MTL_KEY_IMPOSTOR || key == MODEL_MTL_KEY_MIP_TINT ||
        key == MODEL_MTL_KEY_FLAT)
        set->resultFlags &= MODEL_FLAG_FADE_SET;
}

}  // namespace

// Prepares the shared textures and materials first, because the builders draw on them, then has
// ModelFindMaterialSet work on the geometry's own list of sets with BuildSet as the function that
// fills one.
ModelMtlSet* ModelBuildMaterialSet(ModelGeomData* geom, int32_t key, const HGrTexture* blitTexs,
                                   uint32_t texTransformBase, ModelMtlSet** slot, uint32_t* flagsWord) {
    if (!ModelTexIsInitialized())
        ModelTexInitialize();
    Build b{geom, texTransformBase};
    return ModelFindMaterialSet(&geom->m_materials.sets, key, blitTexs, slot, flagsWord, BuildSet, &b);
}

// Gives back what an instance holds. The sets return to the list of the geometry they were built
// from, so the same geometry must be passed and still be alive. Each pointer is cleared, so a
// repeated call does not release a set twice.
void ModelReleaseMaterials(ModelGeomData* geom, ModelInstMaterials* mtl) {
    if (mtl->opaque) {
        ModelReleaseMaterialSet(&geom->m_materials.sets, mtl->opaque);
        mtl->opaque = nullptr;
    }
    if (mtl->fade) {
        ModelReleaseMaterialSet(&geom->m_materials.sets, mtl->fade);
        mtl->fade = nullptr;
    }
    for (HGrTexture& t : mtl->blitTexs) {
        HandleCloseSafe(t);
        t = nullptr;
    }
}
