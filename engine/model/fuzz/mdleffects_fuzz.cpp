// Effects-file bytes as the archive would hand them over: read whole and
// checked, then every key and reference looked up the way material building
// does, and effect ids toggled by the bytes after the file, both on a bare
// id set and on a loaded instance's materials, whose opaque set is rebuilt
// through the file for each new key; then the fade, impostor and display
// sets. The input's length picks the device's capability word and the
// material detail flag, so every form is tried. A file the reader keeps
// never leads a lookup outside its tables; a refused one leaves the table
// empty; every material of every set exists.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grmat.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmtlkey.h"
#include "engine/model/mdltex.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

// A back end that takes every record: materials validate.
uint32_t AcceptAll(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_OK;
}

HGrDevice s_device;

void Setup() {
    static bool s_done = [] {
        LogSinkInstall(Quiet);
        std::string path = "/tmp/model_effects_fuzz_" + std::to_string(getpid()) + ".dat";
        unlink(path.c_str());
        std::u16string wide(path.begin(), path.end());
        int error = 0;
        HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!archive)
            __builtin_trap();
        unlink(path.c_str());
        ArchiveSetDefault(archive);
        GrDdiSetInterfaceEntry(DDI_INTERFACE_STUB, AcceptAll);
        s_device = GrDeviceCreate(DDI_INTERFACE_STUB, 0, nullptr);
        if (!s_device)
            __builtin_trap();
        DdiDeviceSetMode(IGrDeviceFromHandle(s_device)->m_id, GR_MODE_WINDOWED, 0);
        return true;
    }();
    (void)s_done;
}

void CheckTable(const ModelEffectTable& t) {
    const size_t refs = t.refIds.size() + t.refPaths.size();
    CHECK(t.layered.size() == t.keys.size());
    CHECK(t.binary.size() == t.keys.size() * refs);
    CHECK(t.textures.size() == t.texIds.size() + t.texPaths.size());
    CHECK(t.colorTextures.size() == t.colors.size());
    for (size_t k = 0; k < t.keys.size(); ++k) {
        CHECK(ModelEffectsFindKey(&t, t.keys[k]) == (int32_t)k);
        for (const ModelEffectLayer& l : t.layered[k].layers) {
            CHECK(l.texType <= MODEL_EFFECT_TEX_NONE);
            CHECK(l.texType != MODEL_EFFECT_TEX_COLOR || l.texIndex < t.colors.size());
            CHECK(l.texType != MODEL_EFFECT_TEX_TEXTURE || l.texIndex < t.textures.size());
            CHECK(l.texArray >= -3);
        }
        for (size_t r = 0; r < refs; ++r) {
            const ModelEffectBinary* b = ModelEffectsGetBinary(&t, (uint32_t)k, (uint32_t)r);
            CHECK(b);
            for (const ModelEffectBinTex& tex : b->textures)
                CHECK(tex.source == MODEL_EFFECT_BIN_TEX_OWN || tex.index < t.textures.size());
            for (const ModelEffectConst& c : b->consts)
                if (c.kind == MODEL_EFFECT_CONST_FIXED)
                    CHECK(c.nameIndex < t.constNames.size() && 4 * (size_t)c.valueIndex + 3 < t.constValues.size());
        }
    }
    for (size_t r = 0; r < t.refIds.size(); ++r)
        CHECK(ModelEffectsFindRefId(&t, t.refIds[r]) == (int32_t)r);
    for (const std::u16string& p : t.refPaths) {
        int32_t found = ModelEffectsFindRefPath(&t, p.c_str() + (!p.empty() && (p[0] == u'\\' || p[0] == u'/')));
        CHECK(found >= 0 && (size_t)found < refs);
    }
}

// A geometry with layered materials of each kind and binary materials named
// by the table's first references (so that their records are found).
void FillGeometry(ModelGeomData* g, const ModelEffectTable& t) {
    char16_t name[3];
    FileIdToName(0x4321, name);
    g->m_name = name;
    g->m_geom.textureNames = {u"a", u"b"};
    const std::vector<std::vector<uint32_t>> runs = {{0}, {0, 13}, {3}, {0, 3, 14}, {7, 13, 13, 13, 13}};
    uint8_t program = 0;
    for (const std::vector<uint32_t>& ops : runs) {
        ModelMtl m{};
        m.firstStage = (uint32_t)g->m_geom.layeredStages.size();
        m.stageCount = (uint32_t)ops.size();
        m.pixelShader = program++ % 3;
        for (uint32_t op : ops)
            g->m_geom.layeredStages.push_back({0x22, 0, 0, op, (uint8_t)(g->m_geom.layeredStages.size() % 3), 6});
        g->m_geom.layeredMtls.push_back(m);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        ModelBinMtl m{};
        m.nameIndex = (uint8_t)i;
        const uint32_t ref = i < t.refIds.size() ? t.refIds[i] : 0;
        FileIdToName(ref && ref <= FILE_ID_MAX_NAMED ? ref : 0x777 + i, name);
        g->m_geom.binaryNames.push_back(name);
        m.firstStage = (uint32_t)g->m_geom.binaryStages.size();
        m.stageCount = i;
        for (uint32_t k = 0; k < i; ++k)
            g->m_geom.binaryStages.push_back({0, 0, 0, 0, (uint8_t)k, 6});
        m.firstConst = (uint32_t)g->m_geom.binaryConsts.size();
        m.constCount = i;
        for (uint32_t k = 0; k < i; ++k)
            g->m_geom.binaryConsts.push_back({0, 0, "c"});
        g->m_geom.binaryMtls.push_back(m);
    }
}

void CheckSet(const ModelMtlSet* set, const ModelGeomData& g) {
    CHECK(set);
    CHECK(set->mtls.size() == g.m_geom.layeredMtls.size() + g.m_geom.binaryMtls.size());
    CHECK(set->constFirst.size() == set->mtls.size() && set->constEnd.size() == set->mtls.size());
    for (size_t i = 0; i < set->mtls.size(); ++i) {
        CHECK(set->mtls[i]);
        CHECK(set->constFirst[i] <= set->constEnd[i] && set->constEnd[i] <= set->consts.size());
    }
    for (uint32_t c : set->consts)
        CHECK(c < g.m_geom.binaryConsts.size() || c == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    // The first two bytes say how much of the rest is the file.
    if (size < 2)
        return 0;
    static const uint32_t CAPS[4] = {0, 0x8000, 0x8200, 0x200};
    GrDeviceSetModeMetric(s_device, GR_MODE_WINDOWED, 19, CAPS[size % 4]);
    ModelSetMaterialDetail((size >> 2) & 1);
    size_t fileBytes = ((size_t)data[0] | ((size_t)data[1] << 8)) % (size - 1);
    const uint8_t* file = data + 2;
    const uint8_t* ids = file + fileBytes;
    size_t idCount = size - 2 - fileBytes;

    ModelEffectTable table;
    bool kept = ModelEffectsInitializeFromBytes(&table, file, fileBytes, u"fuzz");
    CHECK(kept == table.loaded);
    if (!kept)
        CHECK(table.bytes.empty() && table.keys.empty() && table.binary.empty() && table.textures.empty());
    CheckTable(table);

    // Effect ids: each byte adds (high bit clear) or removes an id; the set
    // stays descending without repeats and its key finds the table's entry
    // or none.
    uint8_t set[4] = {};
    for (size_t i = 0; i < idCount; ++i) {
        if (!ModelEffectIdsRemove(set, ids[i]))
            ModelEffectIdsAdd(set, ids[i]);
        for (int j = 0; j < 3; ++j)
            CHECK(set[j] > set[j + 1] || set[j + 1] == 0);
        int32_t found = ModelEffectsFindKey(&table, ModelEffectIdsKey(set));
        CHECK(found < (int32_t)table.keys.size());
    }
    // The same ids on an instance's materials, through the process's table.
    ModelEffectTable* archive = ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE);
    ModelEffectsReset(archive);
    if (kept) {
        CHECK(ModelEffectsInitializeFromBytes(archive, file, fileBytes, u"fuzz"));
    }
    {
        ModelGeomData g;
        FillGeometry(&g, table);
        ModelInstMaterials mtl;
        uint32_t flags = MODEL_FLAG_LOADED;
        ModelMtlTarget t;
        t.geom = &g;
        t.flags = &flags;
        t.mtl = &mtl;
        ModelLoadTextures(&g, mtl.blitTexs, flags);
        ModelBuildMaterialSet(&g, 0, mtl.blitTexs, 0, &mtl.opaque, &flags);
        // At most 32 changes: each may build a set.
        for (size_t i = 0; i < idCount && i < 32; ++i) {
            bool held = false;
            for (uint8_t e : mtl.effectIds)
                held |= ids[i] && e == ids[i];
            if (held)
                ModelMtlRemoveTextureId(t, ids[i]);
            else
                ModelMtlAddTextureId(t, ids[i]);
            CHECK(mtl.opaque->key == (int32_t)ModelEffectIdsKey(mtl.effectIds));
            CheckSet(mtl.opaque, g);
        }
        uint32_t scratch = flags;
        ModelBuildMaterialSet(&g, MODEL_MTL_KEY_FADE, mtl.blitTexs, 0, &mtl.fade, &scratch);
        CheckSet(mtl.fade, g);
        ModelMtlSet* impostor = nullptr;
        scratch = 0;
        ModelBuildMaterialSet(&g, MODEL_MTL_KEY_IMPOSTOR, mtl.blitTexs, 0, &impostor, &scratch);
        CheckSet(impostor, g);
        ModelReleaseMaterialSet(&g.m_materials.sets, impostor);
        for (uint32_t mode : {1u, 2u, 0u}) {
            CHECK(ModelMtlSetMaterialDisplay(t, mode));
            CheckSet(mtl.opaque, g);
        }
        ModelReleaseMaterials(&g, &mtl);
        ModelDestroyIdleMaterialSets();
        // Material files that name nothing finish here, as a frame would
        // finish them.
        GrMaterialPollFiles();
    }
    ModelEffectsReset(archive);
    ModelEffectsReset(&table);
    return 0;
}
