// Effects-file bytes as the archive would hand them over: read whole and
// checked, then every key and reference looked up the way material building
// does, and effect ids added and removed by the bytes after the file. A file
// the reader keeps never leads a lookup outside its tables; a refused one
// leaves the table empty.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlmtlkey.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    // The first two bytes say how much of the rest is the file.
    if (size < 2)
        return 0;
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
        uint8_t id = ids[i] & 0x7F;
        if (ids[i] & 0x80)
            ModelEffectIdsRemove(set, id);
        else
            ModelEffectIdsAdd(set, id);
        for (int j = 0; j < 3; ++j)
            CHECK(set[j] > set[j + 1] || set[j + 1] == 0);
        int32_t found = ModelEffectsFindKey(&table, ModelEffectIdsKey(set));
        CHECK(found < (int32_t)table.keys.size());
    }
    ModelEffectsReset(&table);
    return 0;
}
