// Materials: which textures a drawing samples, how each combines with what
// came before it (texture ops and texture flags), how the result blends with
// the frame, which sort group draws it, and the material flags. Equal
// descriptions are shared, so the back end meets each distinct one once.
#pragma once

#include <cstdint>

#include "engine/gr/ddi.h"
#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HGrMaterial);
DECLARE_HANDLE(HGrMaterialProgram);

constexpr uint32_t GR_KEY_MATERIAL = HandleKey("grmt");
constexpr uint32_t GR_KEY_MATERIAL_PROGRAM = HandleKey("grmp");

// Texture ops: N the incoming value (in a stage its first argument, as a
// frame blend the finished pass), C the current one, a and c their alphas.
enum GrTexOp : uint32_t {
    GR_TEXOP_LOAD = 0,                             // N
    GR_TEXOP_LOAD_TESTED = 1,                      // N where a >= 128, else C
    GR_TEXOP_LOAD_TESTED_2 = 2,                    // N where a <= 127, else C
    GR_TEXOP_ADD = 3,                              // N + C
    GR_TEXOP_ADD_ALPHA = 4,                        // N a + C
    GR_TEXOP_ADD_MASKED = 5,                       // N + C a
    GR_TEXOP_ADD_SMOOTH = 6,                       // N + C (1 - N)
    GR_TEXOP_BLEND = 7,                            // N a + C (1 - a)
    GR_TEXOP_BLEND_INVERSE = 8,                    // N (1 - a) + C a
    GR_TEXOP_BLEND_COLOR = 9,                      // N N + C (1 - N)
    GR_TEXOP_BLEND_COLOR_INVERSE = 10,             // N (1 - N) + C N
    GR_TEXOP_BLEND_PREMULTIPLIED = 11,             // N + C (1 - a)
    GR_TEXOP_BLEND_PREMULTIPLIED_INVERSE = 12,     // N (1 - a) + C
    GR_TEXOP_MODULATE = 13,                        // N C
    GR_TEXOP_MODULATE_2X = 14,                     // 2 N C
    GR_TEXOP_MODULATE_INVERSE = 15,                // (1 - N) C
    GR_TEXOP_KEEP = 16,                            // C
    GR_TEXOP_LOAD_TESTED_2_REVERSED = 17,
    GR_TEXOP_LOAD_TESTED_REVERSED = 18,
    GR_TEXOP_ADD_MASKED_REVERSED = 19,             // C + N c
    GR_TEXOP_ADD_ALPHA_REVERSED = 20,              // C c + N
    GR_TEXOP_BLEND_INVERSE_REVERSED = 21,          // C (1 - c) + N c
    GR_TEXOP_BLEND_REVERSED = 22,                  // C c + N (1 - c)
    GR_TEXOP_BUMP_ENV = 23,                        // perturbs the next stage's coordinates
    GR_TEXOPS = 24,                                // also: no op
};
// Effect ops, from here on, are not for layers.
constexpr uint32_t GR_TEXOP_FIRST_EFFECT = GR_TEXOP_KEEP;

// Texture flags of a layer or stage; other bits pass to the back end.
constexpr uint32_t GR_TEXFLAG_ADD_ARG = 0x1;  // the texture is first combined with the argument by op 3
constexpr uint32_t GR_TEXFLAG_MODULATE_ARG = 0x2;     // ... by op 13
constexpr uint32_t GR_TEXFLAG_MODULATE_2X_ARG = 0x4;  // ... by op 14
constexpr uint32_t GR_TEXFLAG_OP_ARG_MASK = 0x7;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_CONSTANT = 0x8;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_CONSTANT = 0x10;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_DIFFUSE = 0x20;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_DIFFUSE = 0x40;
constexpr uint32_t GR_TEXFLAG_ARG_COLOR_MASK = 0x28;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_MASK = 0x50;
// Coordinates past the texture's edges take its edge texels rather than
// repeating it.
constexpr uint32_t GR_TEXFLAG_CLAMP_U = 0x80;
constexpr uint32_t GR_TEXFLAG_CLAMP_V = 0x100;
constexpr uint32_t GR_TEXFLAG_TRANSFORM = 0x800;
constexpr uint32_t GR_TEXFLAG_PROCEDURAL = 0x1000;
constexpr uint32_t GR_TEXFLAG_KEEP_OPAQUE = 0x40000;
constexpr uint32_t GR_TEXFLAG_PASS_STICKY = 0x80000;
constexpr uint32_t GR_TEXFLAG_DXTL = 0x100000;
constexpr uint32_t GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000;
constexpr uint32_t GR_TEXFLAG_SEPARATE_PASS = 0x400000;
constexpr uint32_t GR_TEXFLAG_BUMP_ENV = 0x800000;

// Material flags.
constexpr uint32_t GR_MATERIAL_FLAG_0001 = 0x1;
constexpr uint32_t GR_MATERIAL_WAIT_TEXTURES = 0x2;  // ready only once every texture is loaded
constexpr uint32_t GR_MATERIAL_FLAG_0008 = 0x8;
constexpr uint32_t GR_MATERIAL_FLAG_0010 = 0x10;
constexpr uint32_t GR_MATERIAL_FLAG_0020 = 0x20;
constexpr uint32_t GR_MATERIAL_FLAG_0040 = 0x40;
constexpr uint32_t GR_MATERIAL_DISABLE_CULLING = 0x80;
constexpr uint32_t GR_MATERIAL_FLAG_0400 = 0x400;
constexpr uint32_t GR_MATERIAL_FLAG_2000 = 0x2000;  // the draw colour is sent halved
constexpr uint32_t GR_MATERIAL_FLAG_4000 = 0x4000;
constexpr uint32_t GR_MATERIAL_FLAG_8000 = 0x8000;
constexpr uint32_t GR_MATERIAL_FLAG_10000 = 0x10000;
constexpr uint32_t GR_MATERIAL_MIXED_BLEND_MASK = 0xe0000;
constexpr uint32_t GR_MATERIAL_SORT_12 = 0x100000;
constexpr uint32_t GR_MATERIAL_REVERSE_CULLING = 0x200000;
constexpr uint32_t GR_MATERIAL_SORT_14 = 0x400000;
constexpr uint32_t GR_MATERIAL_USES_CONSTANT = 0x800000;
constexpr uint32_t GR_MATERIAL_USES_DIFFUSE = 0x1000000;

// Sort orders: groups the render queue draws in ascending order.
constexpr uint32_t GR_SORT_DEFAULT = 0;  // the material chooses
constexpr uint32_t GR_SORTS = 17;

// The DDI material flags that material flags and a sort order give.
uint32_t GrMaterialGetDdiFlags(uint32_t materialFlags, uint32_t sortOrder);

// One layer per entry: texture ('grtx', 2D or cube), op (below
// GR_TEXOP_FIRST_EFFECT on every layer but the first), texture flags,
// coordinate set (negative: generated) and texture transform (used with
// GR_TEXFLAG_TRANSFORM). Layers below the highest load layer are dropped.
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t materialFlags, uint32_t sortOrder);
// Explicit passes: per pass a frame blend op and a stage count; per stage
// its argument bits, texture (or none), colour and alpha ops, flags, set and
// transform.
HGrMaterial GrMaterialCreateMultiPass(uint32_t passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                      uint32_t stageTotalCount, const uint32_t* stageArgs, const HGrTexture* texture,
                                      const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                      const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                      uint32_t materialFlags, uint32_t sortOrder);
// Per pass a pixel program, an optional vertex program, a texture count and
// a frame blend op; the texture arrays run over all passes.
HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const uint32_t* textureCount,
                                    const HGrTexture* texture, const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend, uint32_t materialFlags,
                                    uint32_t sortOrder);
// A shader token stream (copied) and the names of the constants it reads.
HGrMaterialProgram GrMaterialProgramCreate(uint32_t isVertexProgram, uint32_t size, const void* data,
                                           uint32_t constantCount, const char* const* constants);
// Whether the material may be drawn now.
uint32_t GrMaterialIsReady(HGrMaterial material);
// A material file by path or archive file-id path, read in the background;
// the textures form its collage in order, texTransform is the list its
// transform and sampler indices look up (copied).
HGrMaterial GrMaterialLoad(const char16_t* filename, uint32_t textureCount, const HGrTexture* texture,
                           uint32_t texTransformCount, const uint32_t* texTransform, uint32_t materialFlags);
// As GrMaterialLoad for a material file held in memory (copied), checked at
// once.
HGrMaterial GrMaterialCreateFromMemory(uint32_t bytes, const void* data, uint32_t textureCount,
                                       const HGrTexture* texture, uint32_t texTransformCount,
                                       const uint32_t* texTransform, uint32_t materialFlags);
// Advances every pending material file read without waiting.
void GrMaterialPollFiles();
