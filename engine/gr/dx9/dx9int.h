// The back end's shared state: device contexts, adapter records, the
// library binding and the buffer allocator, and the operations one part of
// the back end calls in another.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/byteio.h"
#include "base/rtl/hash.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/ddi.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"

// ---------------------------------------------------------------------------
// Records as the core writes them

inline uint32_t DxCmdU32(const uint8_t* record, uint32_t offset) {
    return ByteLoadU32(record + offset);
}

inline float DxCmdF32(const uint8_t* record, uint32_t offset) {
    uint32_t bits = ByteLoadU32(record + offset);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

template <class T>
T* DxCmdAddress(const uint8_t* record, uint32_t offset) {
    if constexpr (DDI_ADDRESS_BYTES == 8)
        return (T*)(uintptr_t)ByteLoadU64(record + offset);
    else
        return (T*)(uintptr_t)ByteLoadU32(record + offset);
}

// ---------------------------------------------------------------------------
// Adapters

// Driver compatibility flags (the rules that set them are in dx9compat).
constexpr uint32_t COMPAT_NO_USER_CLIP_PLANES = 0x1;
constexpr uint32_t COMPAT_NO_HAZE_HEIGHT = 0x8;
constexpr uint32_t COMPAT_NO_ANISOTROPY = 0x10;
constexpr uint32_t COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40;
constexpr uint32_t COMPAT_LOCK_WITHOUT_FLAGS = 0x100;
constexpr uint32_t COMPAT_NO_ANTIALIASING = 0x200;
constexpr uint32_t COMPAT_NO_PIXEL_SHADER_11 = 0x800;
constexpr uint32_t COMPAT_NO_VERTEX_SHADERS = 0x10000;
constexpr uint32_t COMPAT_SOFTWARE_SKINNING = 0x20000;
constexpr uint32_t COMPAT_NO_ADAPTER_NAME = 0x400000;
constexpr uint32_t COMPAT_VERTEX_SHADER_11 = 0x4000000;
constexpr uint32_t COMPAT_VIDMEM_16MB = 0x8000000;
constexpr uint32_t COMPAT_VIDMEM_64MB = 0x10000000;

// The device caps word that the core sees as metric 19.
constexpr uint32_t DX_CAPS_CUBE_MIP_POINT = 0x1;
constexpr uint32_t DX_CAPS_ANISOTROPY_4 = 0x2;
constexpr uint32_t DX_CAPS_ANISOTROPY_8 = 0x4;
constexpr uint32_t DX_CAPS_ANISOTROPY_16 = 0x8;
constexpr uint32_t DX_CAPS_TRILINEAR = 0x10;
constexpr uint32_t DX_CAPS_GAMMA = 0x20;
constexpr uint32_t DX_CAPS_HAL = 0x40;
constexpr uint32_t DX_CAPS_HW_RASTER = 0x80;
constexpr uint32_t DX_CAPS_HW_TRANSFORM = 0x100;
constexpr uint32_t DX_CAPS_ANTIALIAS_1 = 0x400;
constexpr uint32_t DX_CAPS_ANTIALIAS_2 = 0x800;
constexpr uint32_t DX_CAPS_ANTIALIAS_3 = 0x1000;
constexpr uint32_t DX_CAPS_ANTIALIAS_4 = 0x2000;
constexpr uint32_t DX_CAPS_NON_POW2 = 0x4000;
constexpr uint32_t DX_CAPS_PIXEL_SHADER_11 = 0x8000;
constexpr uint32_t DX_CAPS_PIXEL_SHADER_14 = 0x10000;
constexpr uint32_t DX_CAPS_PIXEL_SHADER_20 = 0x20000;
constexpr uint32_t DX_CAPS_REFERENCE = 0x40000;
constexpr uint32_t DX_CAPS_VERTEX_CONSTANTS = 0x400000;
constexpr uint32_t DX_CAPS_VERTEX_SHADERS = 0x800000;
constexpr uint32_t DX_CAPS_ALWAYS = 0x2000000;

constexpr uint32_t DX_VENDOR_NAME_CHARS = 32;

struct DxAdapter {
    uint32_t ordinal;
    uint32_t compatFlags;
    uint32_t deviceType;
    uint32_t devCaps;
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t userClipPlanes;
    uint32_t vertexShaderConstants;
    uint32_t vertexShaderSlots;
    uint32_t nonMaskable;
    const uint32_t* qualityTable;  // five quality levels by antialiasing level
    uint32_t familyA;
    uint32_t familyB;
    uint32_t pixelShaderVersion;
    uint32_t textureStages;
    char16_t vendorName[DX_VENDOR_NAME_CHARS];
    uint32_t vertexShaderVersion;
    uint32_t videoMemory;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
};

// Classifies the adapter (ordinal and device type set) by the driver rules:
// compatibility flags, ids, family values and vendor name.
void DxCompatDetect(DxAdapter* adapter);
// The vendor class and family of a device (0 when no row names them).
void DxCompatClassify(uint32_t vendorId, uint32_t deviceId, uint32_t* vendorClass, uint32_t* family);
// The caps word and what follows from it (vertex shader limits,
// antialiasing) of an adapter whose compatibility flags are known.
void DxAdapterApplyCaps(DxAdapter* adapter, const D3d9Caps& caps);

// ---------------------------------------------------------------------------
// The library binding

// 1 when the Direct3D object exists afterwards.
uint32_t DxLoadLibrary();
// The Direct3D object, loading on first use; no reference is taken.
D3d9Object* DxGetDirect3D();
// The table the object came from; only while it exists.
const D3d9Api& DxApi();
// 1 when Direct3D is available; the reference counts in every case.
uint32_t DxAddRef();
void DxRelease();
// 0 when the index is beyond the adapter list.
uint32_t DxAdapterCopy(uint32_t index, DxAdapter* dest);
[[noreturn]] void DxCheckFailed(D3d9Result result, const char* file, int line);
inline void DxCheckResult(D3d9Result result, const char* file, int line) {
    if (D3d9Failed(result))
        DxCheckFailed(result, file, line);
}
#define DX_CHECK(result) DxCheckResult((result), __FILE__, __LINE__)

// ---------------------------------------------------------------------------
// Vertex formats

// The back end's own vertex format bits above Direct3D's.
constexpr uint32_t D3DFVF_TANGENT = 0x10000;
constexpr uint32_t D3DFVF_BITANGENT = 0x20000;
constexpr uint32_t D3DFVF_TANGENT_FRAME = 0x40000;

uint32_t DxFvfFromGr(uint32_t grfvf);
// Bytes per vertex of a layout of the core.
uint32_t DxGrFvfStride(uint32_t grfvf);

struct DxContext;
void DxSetVertexFormat(DxContext* context, uint32_t fvf);
void DxVertexDeclarationsRelease(DxContext* context);

// ---------------------------------------------------------------------------
// Buffers

constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr uint32_t BUFFER_GUARD_FREED = 0xDEADBEEF;
constexpr uint32_t DX_BUFFER_CLASS_BYTES = 0x40000;
constexpr uint32_t DX_BUFFER_SHARED_LIMIT = DX_BUFFER_CLASS_BYTES * 2 / 3;  // 174,762
constexpr uint32_t DX_BUFFER_EXPIRY_FRAMES = 600;

enum DxBufferKind : uint32_t {
    DX_BUFFER_INDEX = 0,
    DX_BUFFER_VERTEX = 1,
};

struct DxBuffer;
struct DxBufferAllocator;

// One piece of a buffer.
struct DxBufferAlloc {
    TLink ringLink;  // in the owning buffer's pieces
    DxBuffer* buffer;
    uint32_t fvf;
    uint32_t guardValue;
    uint32_t offset;
    uint32_t reserved;  // used plus the padding in front
    uint32_t stride;
    uint32_t used;
    TLink allLink;
    TLink retireLink;
};

struct DxBuffer {
    D3d9Buffer* indexBuffer;
    D3d9Buffer* vertexBuffer;
    uint32_t handedOut;
    uint32_t inUse;
    uint32_t dynamic;
    TLink useLink;
    TLink kindLink;
    uint32_t lastUseFrame;
    uint32_t lastLockFrame;
    uint32_t capacity;
    TListDeclare<DxBufferAlloc, &DxBufferAlloc::ringLink> pieces;
};

// What the draw of one item hands the buffer fills.
struct DxDrawItem {
    uint32_t modelId;
    uint32_t submodel;
    uint32_t geometryId;  // the dynaset or geoset-buffers id
    uint32_t frustumId;
    uint32_t itemFlags;
};

// Item flags that ask for triangles sorted by the smallest, summed or
// largest key of their corners.
constexpr uint32_t DX_SORT_MIN = 0x20000;
constexpr uint32_t DX_SORT_SUM = 0x40000;
constexpr uint32_t DX_SORT_MAX = 0x80000;
constexpr uint32_t DX_SORT_ANY = DX_SORT_MIN | DX_SORT_SUM | DX_SORT_MAX;

DxBufferAlloc* DxBufferAllocate(DxContext* context, uint32_t kind, uint32_t stride, uint32_t count, bool dynamic);
void* DxBufferLock(DxContext* context, DxBufferAlloc* alloc);
void DxBufferUnlock(DxBufferAlloc* alloc);
void DxBufferRelease(DxContext* context, DxBufferAlloc* alloc);
void DxBufferFrameEnd(DxContext* context);
void DxBufferReleaseAll(DxContext* context);
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
uint32_t DxBufferGetFvf(const DxBufferAlloc* alloc);
void DxBufferBindVertices(DxContext* context, DxBufferAlloc* alloc);
void DxBufferBindIndices(DxContext* context, DxBufferAlloc* alloc);
// False when the item has nothing to draw.
bool DxDynasetFill(DxContext* context, const DxDrawItem* item, uint32_t* worldSpace, uint32_t* fvf,
                   DxBufferAlloc** vertices, DxBufferAlloc** indices, uint32_t* vertexCount);
bool DxGeosetFill(DxContext* context, uint32_t materialFlags, const DxDrawItem* item, uint32_t* worldSpace,
                  uint32_t* fvf, DxBufferAlloc** vertices, DxBufferAlloc** indices, uint32_t* vertexSpan);
void DxGeosetRelease(DxContext* context, uint32_t id);

// Puts the index triples in draw order: decreasing key (the smallest, sum or
// largest of the corners' keys, by the flag), equal keys by their first,
// second and third index. A NaN key goes last.
void DxSortTriangles(uint16_t* indices, uint32_t triangleCount, const float* vertexKeys, uint32_t sortFlag);

// ---------------------------------------------------------------------------
// Device contexts

constexpr uint32_t DX_LIGHTS = 32;

struct DxLight {
    uint32_t type;
    float position[3];
    float diffuse[4];
    float ambient[4];
    float attenuation;  // 32 / range
    float range;
};

struct DxGeosetIndexEntry {
    DxBufferAlloc* index;
    uint32_t vertexSpan;
};

struct DxGeosetVertexEntry {
    DxBufferAlloc* vertex;
    uint32_t fvf;
    uint32_t worldSpace;
};

// A vertex declaration by the format code it was made for.
struct DxDeclaration {
    uint32_t fvf;
    THashLink link;
    D3d9VertexDecl* declaration;
};

// What the device last bound for a draw.
struct DxDrawState {
    D3d9Buffer* vertexBuffer;
    uint32_t stride;
    D3d9Buffer* indexBuffer;
    uint32_t fvf;
};

struct DxPlane {
    float v[4];
};

// ---------------------------------------------------------------------------
// Textures

constexpr uint32_t SHADER_MAX_STAGES = 7;
constexpr uint32_t SHADER_MAX_PASSES = 8;

// Texture flags of the core that the back end reads.
constexpr uint32_t DX_TEXTURE_LOD_LESS = 0x8;       // one level less than the global reduction
constexpr uint32_t DX_TEXTURE_NEVER_REDUCED = 0x10;
constexpr uint32_t DX_TEXTURE_NO_BUDGET = 0x20;     // not reduced by the budget
constexpr uint32_t DX_TEXTURE_NO_DXT1 = 0x80;       // refuses DXT1 on drivers that ask
constexpr uint32_t DX_TEXTURE_PRELOAD = 0x200;

// The image library's pixel formats: 23 of them, 23 itself standing for none.
constexpr uint32_t DX_PIXEL_FORMATS = 23;

// The largest edge a texture may report.
constexpr uint32_t DX_TEXTURE_MAX_EDGE = 16384;

struct DxContext;

// One texture of the core on one device.
struct DxTexture {
    D3d9Texture* texture = nullptr;
    D3d9Texture* m_bufferStaging = nullptr;
    DxContext* m_context = nullptr;
    float distance = 0.0f;
    uint32_t pool = D3DPOOL_MANAGED;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 0;
    uint32_t m_format = DX_PIXEL_FORMATS;
    uint32_t bitsPerPixel = 0;
    uint32_t frameStamp = 0;
    uint32_t levelCount = 0;
    uint32_t lod = 0;
    uint32_t m_textureId = 0;
    uint32_t m_type = DDI_TEXTURE_2D;
    uint64_t bytes = 0;  // estimated at the current level of detail
    TLink link;
};

// The pixel format a device texture of the image library's format is made
// in (D3DFMT_UNKNOWN: none), and its render-target support counting as one
// with alpha.
uint32_t DxTexFormatOf(uint32_t format);
bool DxTexFormatHasAlpha(uint32_t format);
// Estimated bytes of a texture at a level of detail.
uint64_t DxTextureBytes(const DxTexture* texture, uint32_t lod);

void DxTexQueryFormats(DxContext* context);
DxTexture* DxTextureCreate(DxContext* context, uint32_t textureId);
// The texture object of an id, or null.
DxTexture* DxTextureFind(DxContext* context, uint32_t textureId);
void DxTexturesBind(DxContext* context, uint32_t samplerCount, const uint32_t* textureIds, float distance);
void DxTexturesUnbind(DxContext* context);
uint32_t DxTexturesTouch(DxContext* context, const uint8_t* record);
uint32_t DxTextureUpdate(DxContext* context, const uint8_t* record);
void DxTextureRelease(DxContext* context, uint32_t textureId);
// All: every object and the array; else the Direct3D objects of the
// default pool (device loss).
void DxTexturesRelease(DxContext* context, bool all);
void DxTexturesRecreate(DxContext* context);
void DxTextureGetSize(DxContext* context, uint32_t textureId, uint32_t* width, uint32_t* height);
// False when nothing changed.
bool DxTextureSetLod(DxTexture* texture, uint32_t lod);
void DxTextureSetGlobalLod(DxContext* context, uint32_t lod);
void DxTextureBudgetUpdate(DxContext* context, uint64_t surfaceBytes);

// ---------------------------------------------------------------------------
// Shader constants, state blocks and shader objects

constexpr uint32_t SHADER_RS_COUNT = 64;
constexpr uint32_t SHADER_SAMPLER_STATE_COUNT = 32;
constexpr uint32_t SHADER_TSS_COUNT = 32;
constexpr uint32_t SHADER_CONST_BUILTIN = 54;  // the first user constant
constexpr uint32_t NODEF = 0xFFFFFFFF;

struct DxShader;

// The outputs of beginning a pass.
struct DxPassInfo {
    const uint32_t* pixelConstants = nullptr;  // constant index, register word pairs
    uint32_t pixelConstantCount = 0;
    uint32_t samplerCount = 0;
    const int32_t* samplerLayers = nullptr;  // layer of the material's collage per sampler, -1 none
    uint32_t texCoordCount = 0;
    const uint32_t* texCoordSources = nullptr;
    const uint32_t* texCoordFlags = nullptr;
    uint32_t passFlags = 0;
};

// The per-device object of a material.
struct DxShader {
    DxContext* m_context = nullptr;
    uint32_t m_shaderId = 0;
    TLink link;
    virtual ~DxShader() = default;
    virtual bool BeginPass(uint32_t pass, DxPassInfo* info) = 0;
    virtual uint32_t PassCount() const = 0;
    virtual void VertexInputs(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags, uint32_t* texCoordCount,
                              const uint32_t** sources) const = 0;
    virtual bool IsValid() const = 0;
};

uint32_t DxShaderConstIndex(const char* name);
// The name of a built-in constant below SHADER_CONST_BUILTIN.
const char* DxShaderConstName(uint32_t index);
// A program's name for one row of a built-in: "<matrix>T<k>" is row k of a
// built-in matrix as the draw sets it (transposed, so row k gives component
// k), "grCamera" the camera position. False for any other name.
bool DxShaderConstRow(const char* name, uint32_t* index, uint32_t* row);
// The row a matrix binding starts at, above its register count.
constexpr uint32_t SHADER_BINDING_ROW_SHIFT = 24;
DxShader* DxShaderGet(DxContext* context, uint32_t shaderId);
bool DxShaderBeginPass(DxContext* context, uint32_t shaderId, uint32_t pass, DxPassInfo* info, uint32_t* lastPass);
uint32_t DxShaderValidate(DxContext* context, const uint8_t* record);
void DxShaderRelease(DxContext* context, uint32_t shaderId);
void DxShadersRelease(DxContext* context);
// Links a new object into the context's array and list.
void DxShaderAdd(DxContext* context, DxShader* shader);

void DxStatesReset(DxContext* context);
void DxStatesSetOverlay(DxContext* context);
void DxRenderStateSet(DxContext* context, uint32_t state, uint32_t value);
void DxRenderStatesApply(DxContext* context, uint32_t count, const uint32_t* block);
void DxSamplerStatesApply(DxContext* context, uint32_t stage, uint32_t count, const uint32_t* block);
void DxStageStatesApply(DxContext* context, uint32_t stage, uint32_t count, const uint32_t* block);
uint32_t DxRenderStateDefault(uint32_t state);
uint32_t DxSamplerStateDefault(uint32_t state);
uint32_t DxTssDefault(uint32_t stage, uint32_t state);
// Sets no pixel shader when one is set.
void DxPixelShaderClear(DxContext* context);

// A fixed-function stage shader compiled from the core's stage records.
DxShader* DxStageShaderNew(DxContext* context, uint32_t shaderId);
// A material file's own shaders (no passes when its chunk is missing,
// invalid or has no technique for the device).
DxShader* DxShaderBinaryCreate(DxContext* context, uint32_t materialId);

// User constant n: from an item's records ({u32 number, four f32}, sorted
// by number), else from the core's device constants; false when neither has
// it.
bool DxUserConstant(const DxContext* context, uint32_t number, const uint8_t* records, uint32_t count,
                    float value[4]);
// Selects the item's vertex shader (generated from the pass's inputs, the
// item flags, the format and the light counts, or the material's own) and
// its vertex format, sets the user constants the shader reads and fills the
// register map of the built-in ones (-1: not read). False when no shader
// can be made for the item, which is then not drawn.
bool DxShaderSetVertexShader(DxContext* context, uint32_t shaderId, uint32_t itemFlags, uint32_t pass, uint32_t fvf,
                             uint32_t directionalCount, uint32_t omniCount, const uint8_t* constants,
                             uint32_t constantCount, uint32_t* registerMap);

// ---------------------------------------------------------------------------
// Vertex shaders: the generator and the cache

// Writes the vs_1_1 program of a key into `tokens` and its built-in
// constants, as (index, first register | count << 16) pairs, onto
// `bindings`. False when the key's constants would reach the bone palette
// at c53, which the cache treats as a shader the device refused.
bool DxShaderGenerate(TArray<uint32_t>* tokens, TArray<uint32_t>* bindings, uint32_t keyWord, uint32_t fvf,
                      uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount);
// The entries of a key that write a colour output.
uint32_t DxShaderColorOutputs(uint32_t texGenCount, const uint32_t* texGen);

struct DxShaderCache;
DxShaderCache* DxShaderCacheCreate(D3d9Device* device, const DdiUpcalls* upcalls);
void DxShaderCacheDestroy(DxShaderCache* cache);
// The vertex shader of a key (null when every simplification of a generated
// key failed) and its binding list.
D3d9Shader* DxShaderCacheFind(DxShaderCache* cache, const TArray<uint32_t>** bindings, int32_t vertexShaderId,
                              uint32_t keyWord, uint32_t fvf, uint32_t texGenCount, const uint32_t* texGen,
                              uint32_t boneCount);
// Whether a shader blob (the record: 4 bytes, size, token count, token
// offset, constant count, register offset, name list offset; offsets
// relative to their own field) lies whole in `available` bytes, and its
// token stream ends within its token count (a vertex shader's is checked
// as the device checks it).
bool DxShaderBlobCheck(const void* blob, uint32_t available);
uint32_t DxShaderCacheAddShader(DxShaderCache* cache, const void* blob);
void DxShaderCacheReleaseShader(DxShaderCache* cache, uint32_t id);
D3d9Shader* DxShaderCacheGetPixelShader(DxShaderCache* cache, const TArray<uint32_t>** bindings,
                                        uint32_t pixelShaderId);
// Test hooks: a shader id's references and the number of keys held.
uint32_t IDxShaderCacheRefCount(const DxShaderCache* cache, uint32_t id);
uint32_t IDxShaderCacheEntryCount(const DxShaderCache* cache);

// ---------------------------------------------------------------------------
// Draw batches

constexpr uint32_t DX_VS_CACHED_CONSTANTS = 53;  // registers 0 to 52
constexpr uint32_t DX_PS_CACHED_CONSTANTS = 8;
constexpr uint32_t DX_BATCH_LIGHTS = 8;

// What the draw of batches last set on the device.
struct DxSelectedState {
    float cameraPosition[4];
    const uint8_t* layerSet;  // the layer-set record in force for the bound textures
    uint32_t colorWriteMask;
    uint32_t textureFactor;
    uint32_t depthBias;  // float bits
    uint32_t depthFunc;
    uint32_t depthWrite;
    uint32_t depthTest;
    uint32_t viewTransformId;
    const uint8_t* item;
    float ambient[4];
    uint32_t directionalCount;
    int32_t directional[DX_BATCH_LIGHTS];
    uint32_t omniCount;
    int32_t omni[DX_BATCH_LIGHTS];
    uint32_t fogFlags;
    float projection[16];
    float view[16];
    float viewProj[16];
    // The three transposed, as their constants take them.
    float projectionRows[16];
    float viewRows[16];
    float viewProjRows[16];
    // The last item's world matrix and, transposed, it and its products
    // with the view; worldRowsKnown has a bit for each one computed since
    // the world or the view last changed.
    float world[16];
    float worldRows[3][16];
    uint32_t worldRowsKnown;
    uint32_t texturePass;
    const uint8_t* textureShader;  // the material record of the bound textures
    const uint8_t* shader;         // the material record whose passes are drawn
    uint32_t samplerCount;
    uint32_t texCoordCount;
    uint32_t registerMap[SHADER_CONST_BUILTIN];
};

uint32_t DxDrawBatch(DxContext* context, const uint8_t* record);
void DxDrawStateReset(DxContext* context);
void DxDrawForgetVertexFormat(DxContext* context);
void DxSetVertexConstant(DxContext* context, uint32_t reg, const float value[4]);
void DxSetVertexConstants(DxContext* context, uint32_t registers, const float* values);
void DxSetPixelConstant(DxContext* context, uint32_t reg, const float value[4]);
// Row-vector 4 x 4 matrices: result = a times b; inverse in place (the zero
// matrix when the determinant's magnitude is at most 1e-8); transpose.
void MathMat4Multiply(float* result, const float* a, const float* b);
void MathMat4Invert(float* matrix);
void MathMat4Transpose(float* matrix);
void MathVec4Scale(float* result, const float* vector, float scalar);

// Stage and sampler state caches of one texture stage.
struct DxStageCache {
    uint32_t samplerMask = 0;
    uint32_t sampler[SHADER_SAMPLER_STATE_COUNT] = {};
    uint32_t stageMask = 0;
    uint32_t stage[SHADER_TSS_COUNT] = {};
};

// ---------------------------------------------------------------------------
// The performance overlay

// Lines and series points: transformed, lit (format 0x44).
struct DxPerfVertex {
    float x, y, z, rhw;
    uint32_t color;
};
// Label quads (format 0x144).
struct DxPerfQuadVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t DX_PERF_FVF_LINES = 0x44;
constexpr uint32_t DX_PERF_FVF_QUADS = 0x144;
// Label textures are this wide; each string takes 16 rows.
constexpr uint32_t DX_PERF_LABEL_WIDTH = 128;
constexpr uint32_t DX_PERF_LABEL_ROW = 16;

// A label texture (null when it could not be made) and its quads.
struct DxPerfLabels {
    D3d9Texture* texture = nullptr;
    float rowScale = 1.0f;  // 16 / texture height
    TArray<DxPerfQuadVertex> quads;
};

struct DxPerfSeries {
    TArray<DxPerfVertex> points;
};

struct DxPerfGraph {
    uint32_t column = 0;
    uint32_t width = 0, height = 0;  // of the last layout
    float left = 0, bottom = 0, right = 0, top = 0;
    DxPerfLabels title;  // rows: the title, "Legend", "Toggles"
    uint32_t id = 0;
    DxPerfLabels values;
    bool valuesMade = false;
    DxPerfLabels names;
    float minimum = 0, maximum = 0;
    TArray<uint32_t> colors;
    uint32_t seriesCount = 0;
    uint32_t toggles = 0;
    bool relayout = false;
    uint32_t toggleCount = 0;
    DxPerfLabels toggleNames;
    DxPerfSeries* series = nullptr;
    TArray<DxPerfVertex> lines;
};

struct DxPerfHud {
    uint32_t current = 0;
    D3d9Device* device = nullptr;
    TArray<DxPerfGraph*> graphs{64};  // by graph id; entry 0 stays empty
    uint32_t enabled = 1;
    const DdiUpcalls* upcalls = nullptr;
    uint32_t deviceIndex = 0;
};

DxPerfHud* DxPerfHudCreate(D3d9Device* device, const DdiUpcalls* upcalls, uint32_t deviceIndex);
void DxPerfHudSetEnabled(DxPerfHud* hud, uint32_t enabled);
void DxPerfHudDestroy(DxPerfHud* hud);
// Selects the next (previous) graph that exists.
void DxPerfHudCycle(DxPerfHud* hud, bool backwards);
// Flips the current graph's toggle of a digit or letter.
void DxPerfHudKey(DxPerfHud* hud, uint32_t character);
// Draws the current graph on top of the back buffer.
void DxPerfHudDraw(DxPerfHud* hud, D3d9Device* device);
// The ten value labels of a vertical scale, from a tenth of the range up to
// the maximum.
void DxPerfValueLabels(float minimum, float maximum, char16_t text[10][17]);
// Whether the overlay exists and shows.
bool DxPerfHudShows(const DxPerfHud* hud);
// Draws the overlay of a context at present or capture, with the states it
// needs, when one exists and the device works.
void DxPerfHudPresent(DxContext* context);

struct DxContext {
    uint32_t clipPlanes = 0;
    uint32_t deviceIndex = 0;
    uint32_t depthDisabled = 0;
    DxAdapter adapter = {};
    D3d9Device* device = nullptr;
    uint32_t devLost = 0;
    uint32_t drawInBatch = 0;
    uint32_t driverError = 0;
    uint32_t frameIndex = 0;
    uint32_t videoMemoryAtReset = 0;
    uint32_t frameResourceBytes = 0;
    float hazeColor[4] = {};
    uint32_t hazeColorWord = 0;
    uint32_t hazeOn = 0;
    float hazeHeight[4] = {};
    uint32_t hazeHeightOn = 0;
    float hazeParams[4] = {};
    uint32_t inScene = 0;
    DxLight lights[DX_LIGHTS] = {};
    uint32_t boneCapacity = 0;
    uint32_t multiSampleQuality = 0;
    uint32_t multiSampleType = 0;
    uint32_t shaderLevel = 3;  // metric 9
    uint32_t softwareVertexProcessing = 0;
    uint32_t stencil = 0;
    uint32_t trilinear = 0;
    DxBufferAllocator* bufferAllocator = nullptr;
    TArray<DxGeosetIndexEntry> geosetIndices;
    TArray<DxGeosetVertexEntry> geosetVertices;
    // Surfaces fetched on demand, and those the back end makes: each holds a
    // reference.
    D3d9Surface* backBuffer = nullptr;
    D3d9SurfaceDesc backBufferDesc = {};
    TArray<DxPlane> clipPlaneList{16};
    uint32_t frustumId = 0;
    PlatCursor* cursorIcon = nullptr;
    uint32_t cursorHotSpot[2] = {};
    uint32_t cursorTexture = 0;
    D3d9Surface* depthSurface = nullptr;
    D3d9Surface* targetDepth = nullptr;
    uint32_t targetDepthWidth = 0;
    uint32_t targetDepthHeight = 0;
    uint32_t depthFormat = 0;
    D3d9DisplayMode desktopMode = {};
    PlatRect workArea = {};
    D3d9DisplayMode displayMode = {};
    uint64_t lastPresentTime = 0;  // 100-nanosecond units of the frame clock
    uint32_t frameInterval = 0;    // milliseconds
    uint32_t devMode = 0;
    PlatRect backBufferRect = {};
    PlatRect frameInsets = {};
    D3d9Surface* captureSurface = nullptr;
    uint32_t captureWidth = 0;
    uint32_t captureHeight = 0;
    uint32_t captureFormat = 0;
    uint32_t devRenderTarget = 0;
    uint32_t targetWidth = 0;  // a texture render target's size, 0 unknown
    uint32_t targetHeight = 0;
    float viewport[4] = {};
    uint32_t monitor = 0;
    PlatWindow* devWindow = nullptr;
    uint32_t deferredChanges = 0;
    THashTable<DxDeclaration>* declarations = nullptr;
    DxDrawState drawState = {};
    DdiUpcalls upcalls = {};

    // Textures.
    TArray<DxTexture*> texArray;
    TListDeclare<DxTexture, &DxTexture::link> texList;  // least recently used first
    uint32_t texGlobalLod = 0;
    uint32_t texReducedCount = 0;  // textures above the global level of detail
    uint32_t texLastReduction = 0;
    uint32_t texStageCount = 0;
    uint32_t texStageIds[SHADER_MAX_STAGES] = {};
    uint32_t texSupported = 0;
    uint32_t texSupportedRenderTargets = 0;

    // Shader objects and the state caches.
    TArray<DxShader*> shaderArray;
    TListDeclare<DxShader, &DxShader::link> shaderList;
    uint32_t renderStateMask[2] = {};
    uint32_t renderStates[SHADER_RS_COUNT] = {};
    DxStageCache stages[SHADER_MAX_STAGES];
    uint32_t pixelShaderSet = 0;
    D3d9Shader* binaryPixelShader = nullptr;  // the one set while pixelShaderSet

    // Vertex shaders, constants and the draw of batches.
    DxShaderCache* shaderCache = nullptr;
    D3d9Shader* vertexShader = nullptr;
    float vertexConstants[DX_VS_CACHED_CONSTANTS][4] = {};
    float pixelConstants[DX_PS_CACHED_CONSTANTS][4] = {};
    uint32_t ambientColor = 0;
    DxSelectedState selected = {};

    DxPerfHud* perfHud = nullptr;
};

using DxCmdProc = uint32_t (*)(uint32_t deviceIndex, DxContext* context, const uint8_t* record);

// Executes one record; the walk advances by the out size (the record's
// size, or a batch's total).
uint32_t DdiExecuteCommand(uint32_t deviceIndex, DxContext* context, const uint8_t* record, uint32_t* outSize);

// ---------------------------------------------------------------------------
// Metrics, modes and pending changes

// The core's per-mode device settings that the back end reads and writes.
enum DxMetric : uint32_t {
    DX_METRIC_COLOR_BITS = 0,
    DX_METRIC_DIALOG_BOX = 2,
    DX_METRIC_FRAME_LIMIT = 3,
    DX_METRIC_GAMMA = 4,
    DX_METRIC_ANTIALIAS = 5,
    DX_METRIC_X = 6,
    DX_METRIC_Y = 7,
    DX_METRIC_REFRESH = 8,
    DX_METRIC_SHADER_LEVEL = 9,
    DX_METRIC_WIDTH = 10,
    DX_METRIC_HEIGHT = 11,
    DX_METRIC_TEXTURE_DETAIL = 13,
    DX_METRIC_TRILINEAR = 14,
    DX_METRIC_VSYNC = 15,
    DX_METRIC_WINDOW_STYLE = 16,  // 0 framed, 1 the work area, 2 the monitor
    DX_METRIC_DEVICE_ID = 17,
    DX_METRIC_VENDOR_ID = 18,
    DX_METRIC_DEVICE_CAPS = 19,
    DX_METRIC_FAMILY_A = 20,
    DX_METRIC_FAMILY_B = 21,
    DX_METRIC_DESKTOP_REFRESH = 22,
    DX_METRIC_VIDMEM = 25,
};

constexpr uint32_t DX_MODE_FULLSCREEN = 0;
constexpr uint32_t DX_MODE_HIDDEN = 1;
constexpr uint32_t DX_MODE_WINDOWED = 2;
constexpr uint32_t DX_MODES = 3;

// The largest light range a light slot keeps.
constexpr float DX_LIGHT_MAX_RANGE = 1e19f;

// Pending-change bits as the back end acts on them.
constexpr uint32_t DX_CHANGE_REBUILD = 0x2B8D;
constexpr uint32_t DX_CHANGE_FRAME_LIMIT = 0x10;
constexpr uint32_t DX_CHANGE_RESET = 0x80;
constexpr uint32_t DX_CHANGE_PLACE = 0x400;
constexpr uint32_t DX_CHANGE_DESKTOP = 0x880;
constexpr uint32_t DX_CHANGE_SHADER_LEVEL = 0x1000;
constexpr uint32_t DX_CHANGE_DISPLAY = 0x2005;
constexpr uint32_t DX_CHANGE_TEXTURE_DETAIL = 0x8000;
constexpr uint32_t DX_CHANGE_TITLE = 0x10000;
constexpr uint32_t DX_CHANGE_TRILINEAR = 0x24000;
constexpr uint32_t DX_CHANGE_CLIP_PLANES = 0x2082;
constexpr uint32_t DX_CHANGE_CURSOR = 0x2080;
constexpr uint32_t DX_CHANGE_GAMMA = 0x20A0;
constexpr uint32_t DX_CHANGE_VIEWPORT = 0x42080;
constexpr uint32_t DX_CHANGE_KEEP_TOP = 0x80000;

// The program's own messages that the back end queues for the window: a
// driver error cleared, and a device reset.
constexpr uint32_t DX_MSG_DRIVER_ERROR = 0x8000;
constexpr uint32_t DX_MSG_RESET = 0x8001;

// The core's value of a metric for its current mode; false when unset.
bool DxMetricGet(const DxContext* context, uint32_t metric, uint32_t* value);
uint32_t DxMetricOr(const DxContext* context, uint32_t metric, uint32_t unset);
// Stores a metric of the device's mode.
void DxMetricSet(const DxContext* context, uint32_t metric, uint32_t value, uint32_t notify);

// ---------------------------------------------------------------------------
// The device window and the device's lifecycle

// The device parts of context creation and destruction.
uint32_t DxContextInit(DxContext* context, const uint8_t* record);
uint32_t DxContextDestroy(DxContext* context);
// 1 applied; 0 without window, or when the device could not be made or reset.
uint32_t DxDeviceUpdate(DxContext* context, uint32_t bits);
// 1 when the device exists and works afterwards; 0 leaves it lost.
uint32_t DxDeviceReset(DxContext* context);
D3d9Result DxDeviceCreate(DxContext* context, uint32_t behavior, D3d9PresentParameters* parameters);
uint32_t DxWindowCreate(DxContext* context);
void DxWindowPlace(DxContext* context, uint32_t bits);
void DxWindowMove(DxContext* context);
void DxDesktopModeRefresh(DxContext* context);
intptr_t DxDeviceWndProc(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam);
// The window services of the device window.
const PlatDevWindowApi& DxWindowApi();

// ---------------------------------------------------------------------------
// Frames and targets

uint32_t DxSceneBegin(DxContext* context);
void DxSceneEnd(DxContext* context);
// The back buffer and depth surface, fetched once; and their release with
// the capture surface's, before a reset.
D3d9Surface* DxBackBufferFetch(DxContext* context);
D3d9Surface* DxDepthSurfaceFetch(DxContext* context);
void DxSurfacesRelease(DxContext* context);
void DxTargetDepthRelease(DxContext* context);
// Applies the stored clip planes through the matrix (null: none).
uint32_t DxClipPlanesApply(DxContext* context, const float* matrix);
void DxFrustumSet(DxContext* context, const float* matrix, uint32_t frustumId);
uint32_t DxViewportApply(DxContext* context);
void DxCursorBuild(DxContext* context);
void DxCursorRelease(DxContext* context);
void DxGammaApply(DxContext* context);

// Bits per pixel of a Direct3D format, and the bytes of a surface by them.
uint32_t DxFormatBitsPerPixel(uint32_t format);
uint32_t DxSurfaceBytes(D3d9Surface* surface);
// The level-0 surface of a texture (a reference), its size and its pixel
// format (where asked); answers a result code. With the readback flag a
// render target comes as a copy in system memory; with the render-target
// flag any other texture answers 7.
uint32_t DxTextureGetSurface(DxContext* context, uint32_t textureId, bool readback, bool renderTarget,
                             D3d9Surface** surface, uint32_t* width, uint32_t* height, uint32_t* format = nullptr);
uint32_t DxTextureGetSurfaceOf(DxContext* context, uint32_t textureId, bool readback, bool renderTarget,
                               D3d9Surface** surface, uint32_t* width, uint32_t* height, uint32_t* format = nullptr);

uint32_t DxCmdClear(DxContext* context, const uint8_t* record);
uint32_t DxCmdClipPlanes(DxContext* context, const uint8_t* record);
uint32_t DxCmdCopyBackBuffer(DxContext* context, const uint8_t* record);
uint32_t DxCmdCursor(DxContext* context, const uint8_t* record);
uint32_t DxCmdPresent(DxContext* context, const uint8_t* record);
uint32_t DxCmdCapture(DxContext* context, const uint8_t* record);
uint32_t DxCmdRenderTarget(DxContext* context, const uint8_t* record);
uint32_t DxCmdViewport(DxContext* context, const uint8_t* record);
uint32_t DxCmdDestroyWindow(DxContext* context, const uint8_t* record);
uint32_t DxCmdDisableCaps(DxContext* context, const uint8_t* record);
uint32_t DxCmdWindow(DxContext* context, const uint8_t* record);
uint32_t DxCmdReset(DxContext* context, const uint8_t* record);
uint32_t DxCmdValidate(DxContext* context, const uint8_t* record);
uint32_t DxCmdPerfOverlay(DxContext* context, const uint8_t* record);
uint32_t DxCmdPerfGraph(DxContext* context, const uint8_t* record);
void DxPerfGraphRelease(DxContext* context, uint32_t graphId);

// Command handlers that need no context.
uint32_t DxCmdGetAdapter(const uint8_t* record);
uint32_t DxCmdGetMode(const uint8_t* record);

// Set while a device update runs.
extern uint32_t s_updating;
// Device windows not in hidden mode; the last one's end quits the program.
extern uint32_t s_shownWindows;

// ---------------------------------------------------------------------------
// Test hooks

// The context of a device index, or null.
DxContext* IDxContextGet(uint32_t deviceIndex);
uint32_t IDxContextTableCount();
bool IDxThreadBound();
// Puts a handler in place of a command type's; returns the one replaced.
DxCmdProc IDxSetCommandForTest(uint32_t type, DxCmdProc proc);
// Unloads the library and forgets the adapter list and the video memory
// estimate, as a new process would have them.
void IDxBindingShutdown();
// The system version word the driver rules read (0: not Windows).
void IDxCompatSetSystemVersion(uint32_t version);
// The frame limiter's clock (100-nanosecond units, monotonic) and sleep;
// null restores the system's.
void IDxSetFrameClockForTest(uint64_t (*now)(), void (*sleep)(uint32_t ms));
// Forgets that the device information was reported, as a new process would.
void IDxDeviceInfoReset();
// Lends texture surfaces to the render-target commands; null takes it back.
using IDxTextureSurfaceProc = uint32_t (*)(uint32_t textureId, D3d9Surface** surface, uint32_t* width,
                                           uint32_t* height, uint32_t* format);
void IDxSetTextureSurfaceForTest(IDxTextureSurfaceProc proc);
