/*
 * Extends a material's layers with those an effect key names in the effects table, and reports the
 * entry's colour and projection bits. A missing or unloaded table counts as an unknown key, and
 * then layers and flags stay untouched.
 */
#include "engine/model/mdlmtleffect.h"

#include "base/rtl/log.h"

bool ModelMtlAddEffectLayers(const ModelEffectTable* table, uint32_t key, uint32_t texTransformBase,
                             ModelMtlLayers* layers, uint32_t* resultFlags) {
    int32_t found = table && table->loaded ? ModelEffectsFindKey(table, key) : -1;
    if (found < 0) {
        LogMsg(LOG_WARNING, "no effect found for 0x%x", key);
        return false;
    }
    const ModelEffectLayered& entry = table->layered[(size_t)found];
    // The table's indices were checked against its own counts when it was
    // read.
    for (const ModelEffectLayer& add : entry.layers) {
        // Layers that do not fit are dropped without a log line: with 15 of 16 held, an entry of
        // three adds only its first. The entry's result flags are still set.
        if (layers->count >= MDLEXP_MAX_MTL_SHADERS)
            break;
        const uint32_t i = layers->count++;
        layers->textures[i] = add.texType == MODEL_EFFECT_TEX_COLOR     ? table->colorTextures[add.texIndex]
                              : add.texType == MODEL_EFFECT_TEX_TEXTURE ? table->textures[add.texIndex]
                                                                        : nullptr;
        layers->ops[i] = add.op;
        layers->texFlags[i] = add.texFlags;
        layers->texArrays[i] = add.texArray;
        layers->values[i] = (entry.flags & MODEL_EFFECT_FLAG_PROJECTION) ? (int32_t)texTransformBase : 0;
    }
    if (entry.flags & MODEL_EFFECT_FLAG_COLOR)
        *resultFlags |= MODEL_MTL_RESULT_COLOR;
    if (entry.flags & MODEL_EFFECT_FLAG_PROJECTION)
        *resultFlags |= MODEL_MTL_RESULT_PROJECTION;
    return true;
}
