// The model materials' own program and material files, held in memory.
#pragma once

#include <cstdint>

// The glow program: the base texture lit by the vertex colour plus a glow
// layer by its colour and animated strength.
extern const uint8_t MODEL_GLOW_PROGRAM[104];

struct ModelBuiltinFile {
    const uint8_t* data;
    uint32_t size;
};

// By ModelMtlBuiltin x 2 + full detail; the three-layer material has only
// its full-detail form.
constexpr uint32_t MODEL_BUILTIN_FILE_COUNT = 6;
extern const ModelBuiltinFile MODEL_BUILTIN_FILES[MODEL_BUILTIN_FILE_COUNT];
