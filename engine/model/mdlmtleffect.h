// What an effect key adds to a layered material: the layers of its entry in
// the effects table, after the material's own.
#pragma once

#include <cstdint>

#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlmtlform.h"

// Result flags an entry gives its material set.
constexpr uint32_t MODEL_MTL_RESULT_COLOR = 0x1000;
constexpr uint32_t MODEL_MTL_RESULT_PROJECTION = 0x800;

// Appends the key's layers while fewer than 16 are held (a layer's value is
// the texture-transform base when the entry projects, else 0) and ORs the
// entry's result flags in. False, logged, when the table has no entry for
// the key: the material then takes the fallback material.
bool ModelMtlAddEffectLayers(const ModelEffectTable* table, uint32_t key, uint32_t texTransformBase,
                             ModelMtlLayers* layers, uint32_t* resultFlags);
