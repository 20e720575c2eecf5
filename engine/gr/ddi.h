// The contract between the graphics core and a back end. The core hands a
// back end buffers of command records; the back end reads the core's objects
// back through the up-call table that arrives with the create-device record.
// Neither side sees the other's internals: this header is all they share.
//
// Records are byte streams: little-endian 32-bit fields at fixed offsets,
// each record starting with {u32 size, u32 type}. Address fields take the
// size of a pointer, and every field after one moves by the same amount; the
// order of fields never changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gr/grfvf.h"
#include "engine/gr/grtypes.h"

// ---------------------------------------------------------------------------
// Ids

constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFF;

// Id types: each names objects of one kind, ids unique within the type.
enum DdiIdType : uint32_t {
    GR_ID_COLLAGE = 0,
    GR_ID_DEVICE = 1,
    GR_ID_DYNAMIC = 2,
    GR_ID_FRUSTUM = 3,
    GR_ID_GEOMETRY = 4,
    GR_ID_MODEL = 5,
    GR_ID_PERF_GRAPH = 6,
    GR_ID_SHADER = 7,
    GR_ID_PIXEL_PROGRAM = 8,
    GR_ID_VERTEX_PROGRAM = 9,
    GR_ID_TEXTURE = 10,
    DDI_IDS = 11,
};

// ---------------------------------------------------------------------------
// Interfaces and results

enum DdiInterface : uint32_t {
    DDI_INTERFACE_D3D9 = 1,
    DDI_INTERFACE_STUB = 2,
};

// One back end's entry: executes a buffer of whole records for the device of
// the index (index 0 for records that concern no device).
using DdiExecuteProc = uint32_t (*)(uint32_t deviceIndex, uint32_t bytes, const void* records);

enum DdiResult : uint32_t {
    DDI_RESULT_OK = 0,
    DDI_RESULT_FAILED = 1,
    DDI_RESULT_LOST = 2,
    DDI_RESULT_SKIPPED = 3,
    DDI_RESULT_NO_DEVICE = 4,
    DDI_RESULT_NO_D3D = 5,
    DDI_RESULT_NO_MORE = 6,
    DDI_RESULT_UNSUPPORTED = 7,
    DDI_RESULT_OUT_OF_VIDMEM = 8,
    DDI_RESULT_UNKNOWN_COMMAND = 9,
};

// ---------------------------------------------------------------------------
// Records

enum DdiCmdType : uint32_t {
    DDI_CMD_CLEAR = 0,
    DDI_CMD_CLIP_PLANES = 1,
    DDI_CMD_DESTROY_WINDOW = 2,
    DDI_CMD_COPY_BACK_BUFFER = 3,
    DDI_CMD_CURSOR = 4,
    DDI_CMD_DESTROY_DEVICE = 5,
    DDI_CMD_DISABLE_CAPS = 6,
    DDI_CMD_DEVICE_INFO = 7,
    DDI_CMD_GET_WINDOW = 8,
    DDI_CMD_HAZE = 9,
    DDI_CMD_HAZE_HEIGHT = 10,
    DDI_CMD_WINDOW = 11,
    DDI_CMD_CREATE_DEVICE = 12,
    DDI_CMD_RESET = 13,
    DDI_CMD_PERF_OVERLAY = 14,
    DDI_CMD_PRESENT = 15,
    DDI_CMD_CAPTURE = 16,
    DDI_CMD_VALIDATE = 17,
    DDI_CMD_RENDER_TARGET = 18,
    DDI_CMD_VIEWPORT = 20,
    DDI_CMD_DRAW_BATCH = 21,
    DDI_CMD_BATCH_COLLAGE = 22,
    DDI_CMD_BATCH_DYNASET = 23,
    DDI_CMD_BATCH_GEOSET = 24,
    DDI_CMD_BATCH_MATERIAL = 25,
    DDI_CMD_ENUM_ADAPTER = 26,
    DDI_CMD_ENUM_MODE = 27,
    DDI_CMD_RELEASE_ID = 28,
    DDI_CMD_LIGHT = 29,
    DDI_CMD_PERF_GRAPH = 30,
    DDI_CMD_VALIDATE_MATERIAL = 32,
    DDI_CMD_PREFETCH = 33,
    DDI_CMD_TEXTURE_UPDATE = 34,
};

constexpr uint32_t DDI_ADDRESS_BYTES = sizeof(void*);

// Every record: size in bytes (header included, a multiple of 4), then type.
constexpr uint32_t DDI_HEADER_SIZE = 0;
constexpr uint32_t DDI_HEADER_TYPE = 4;
constexpr uint32_t DDI_HEADER_BYTES = 8;

// Field offsets and sizes, record by record. "In-frame" fields are 1 when the
// device was inside a frame when the record was queued; with 0 the back end
// keeps the state for the next validation.
constexpr uint32_t DDI_CLEAR_FLAGS = 8;  // 1 colour target, 2 depth, 4 stencil
constexpr uint32_t DDI_CLEAR_COLOR = 12;
constexpr uint32_t DDI_CLEAR_BYTES = 16;

constexpr uint32_t DDI_CLIP_PLANES_IN_FRAME = 8;
constexpr uint32_t DDI_CLIP_PLANES_COUNT = 12;
constexpr uint32_t DDI_CLIP_PLANES_PLANES = 16;  // count planes of four f32 {a, b, c, d}
constexpr uint32_t DdiClipPlanesBytes(uint32_t count) {
    return 16 + 16 * count;
}

constexpr uint32_t DDI_COPY_BACK_BUFFER_TEXTURE = 8;
constexpr uint32_t DDI_COPY_BACK_BUFFER_BYTES = 12;

constexpr uint32_t DDI_CURSOR_TEXTURE = 8;  // DDI_INVALID_ID: no texture cursor
constexpr uint32_t DDI_CURSOR_HOT_X = 12;
constexpr uint32_t DDI_CURSOR_HOT_Y = 16;
constexpr uint32_t DDI_CURSOR_BYTES = 20;

constexpr uint32_t DDI_DESTROY_DEVICE_BYTES = 8;

constexpr uint32_t DDI_DISABLE_CAPS_CAPS = 8;
constexpr uint32_t DDI_DISABLE_CAPS_BYTES = 12;

constexpr uint32_t DDI_DEVICE_INFO_LACKS_CAP = 8;  // address of a u32
constexpr uint32_t DDI_DEVICE_INFO_CAPACITY = 8 + DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_DEVICE_INFO_TEXT = 12 + DDI_ADDRESS_BYTES;  // address of UTF-16 text
constexpr uint32_t DDI_DEVICE_INFO_BYTES = 12 + 2 * DDI_ADDRESS_BYTES;

constexpr uint32_t DDI_GET_WINDOW_WINDOW = 8;  // address of a window handle
constexpr uint32_t DDI_GET_WINDOW_BYTES = 8 + DDI_ADDRESS_BYTES;

constexpr uint32_t DDI_HAZE_COLOR = 8;
constexpr uint32_t DDI_HAZE_START = 12;  // f32
constexpr uint32_t DDI_HAZE_END = 16;    // f32
constexpr uint32_t DDI_HAZE_IN_FRAME = 20;
constexpr uint32_t DDI_HAZE_BYTES = 24;

constexpr uint32_t DDI_HAZE_HEIGHT_LOW = 8;    // f32
constexpr uint32_t DDI_HAZE_HEIGHT_HIGH = 12;  // f32
constexpr uint32_t DDI_HAZE_HEIGHT_IN_FRAME = 16;
constexpr uint32_t DDI_HAZE_HEIGHT_BYTES = 20;

constexpr uint32_t DDI_WINDOW_COMMAND = 8;  // 0 to 6, passed to the platform layer
constexpr uint32_t DDI_WINDOW_ARG_A = 12;
constexpr uint32_t DDI_WINDOW_ARG_B = 16;
constexpr uint32_t DDI_WINDOW_BYTES = 20;

constexpr uint32_t DDI_CREATE_DEVICE_ADAPTER = 8;
constexpr uint32_t DDI_CREATE_DEVICE_UPCALLS = 12;  // address of DdiUpcalls
constexpr uint32_t DDI_CREATE_DEVICE_BYTES = 12 + DDI_ADDRESS_BYTES;

constexpr uint32_t DDI_RESET_BYTES = 8;

constexpr uint32_t DDI_PERF_OVERLAY_SHOW = 8;
constexpr uint32_t DDI_PERF_OVERLAY_BYTES = 12;

constexpr uint32_t DDI_PRESENT_RESET = 8;  // set: this frame is not presented
constexpr uint32_t DDI_PRESENT_BYTES = 12;

constexpr uint32_t DDI_CAPTURE_CONVERT = 8;  // address of a DdiCaptureConvertProc
constexpr uint32_t DDI_CAPTURE_FORMAT = 8 + DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_CAPTURE_WIDTH = 12 + DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_CAPTURE_HEIGHT = 16 + DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_CAPTURE_BITS = 20 + DDI_ADDRESS_BYTES;  // address of the destination
constexpr uint32_t DDI_CAPTURE_BYTES = 20 + 2 * DDI_ADDRESS_BYTES;

constexpr uint32_t DDI_VALIDATE_PENDING = 8;
constexpr uint32_t DDI_VALIDATE_BYTES = 12;

constexpr uint32_t DDI_RENDER_TARGET_TEXTURE = 8;  // DDI_INVALID_ID: the back buffer
constexpr uint32_t DDI_RENDER_TARGET_USE_DEPTH = 12;
constexpr uint32_t DDI_RENDER_TARGET_BYTES = 16;

constexpr uint32_t DDI_VIEWPORT_X0 = 8;  // four f32, fractions of the target
constexpr uint32_t DDI_VIEWPORT_Y0 = 12;
constexpr uint32_t DDI_VIEWPORT_X1 = 16;
constexpr uint32_t DDI_VIEWPORT_Y1 = 20;
constexpr uint32_t DDI_VIEWPORT_IN_FRAME = 24;
constexpr uint32_t DDI_VIEWPORT_BYTES = 28;

// A draw batch: this header, then inner records up to header + batch size.
// A back end steps over the whole batch by its batch size.
constexpr uint32_t DDI_DRAW_BATCH_AMBIENT = 8;
constexpr uint32_t DDI_DRAW_BATCH_BATCH_BYTES = 12;
constexpr uint32_t DDI_DRAW_BATCH_BYTES = 16;

constexpr uint32_t DDI_BATCH_MATERIAL_SHADER = 8;
constexpr uint32_t DDI_BATCH_MATERIAL_FLAGS = 12;
constexpr uint32_t DDI_BATCH_MATERIAL_BYTES = 16;

constexpr uint32_t DDI_BATCH_COLLAGE_COLLAGE = 8;
constexpr uint32_t DDI_BATCH_COLLAGE_DEPTH = 12;  // f32
constexpr uint32_t DDI_BATCH_COLLAGE_BYTES = 16;

// Draw record of types 23 (dynamic set) and 24 (geometry set).
constexpr uint32_t DDI_BATCH_DRAW_MODEL = 8;
constexpr uint32_t DDI_BATCH_DRAW_SUBMODEL = 12;
constexpr uint32_t DDI_BATCH_DRAW_GEOMETRY = 16;
constexpr uint32_t DDI_BATCH_DRAW_FRUSTUM = 20;
constexpr uint32_t DDI_BATCH_DRAW_MATERIAL_FLAGS = 24;
constexpr uint32_t DDI_BATCH_DRAW_COLOR = 28;
constexpr uint32_t DDI_BATCH_DRAW_ORDER = 32;
constexpr uint32_t DDI_BATCH_DRAW_LIGHTS = 36;
constexpr uint32_t DDI_BATCH_DRAW_CONSTANTS = 40;  // address of {u32 register, four f32} entries
constexpr uint32_t DDI_BATCH_DRAW_CONSTANT_COUNT = 40 + DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_BATCH_DRAW_BYTES = 44 + DDI_ADDRESS_BYTES;

constexpr uint32_t DDI_ENUM_ADAPTER_ADAPTER = 8;
constexpr uint32_t DDI_ENUM_ADAPTER_NAME_CHARS = 12;
constexpr uint32_t DDI_ENUM_ADAPTER_NAME = 16;  // address of UTF-16 text or 0
constexpr uint32_t DDI_ENUM_ADAPTER_FLAGS = 16 + DDI_ADDRESS_BYTES;      // address of a u32 or 0
constexpr uint32_t DDI_ENUM_ADAPTER_INFO = 16 + 2 * DDI_ADDRESS_BYTES;   // address of a u32 or 0
constexpr uint32_t DDI_ENUM_ADAPTER_BYTES = 16 + 3 * DDI_ADDRESS_BYTES;

constexpr uint32_t DDI_ENUM_MODE_ADAPTER = 8;
constexpr uint32_t DDI_ENUM_MODE_MODE = 12;
constexpr uint32_t DDI_ENUM_MODE_WIDTH = 16;  // four addresses of u32
constexpr uint32_t DDI_ENUM_MODE_HEIGHT = 16 + DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_ENUM_MODE_COLOR_BITS = 16 + 2 * DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_ENUM_MODE_REFRESH = 16 + 3 * DDI_ADDRESS_BYTES;
constexpr uint32_t DDI_ENUM_MODE_BYTES = 16 + 4 * DDI_ADDRESS_BYTES;

constexpr uint32_t DDI_RELEASE_ID_TYPE = 8;
constexpr uint32_t DDI_RELEASE_ID_ID = 12;
constexpr uint32_t DDI_RELEASE_ID_BYTES = 16;

constexpr uint32_t DDI_LIGHT_SLOT = 8;
constexpr uint32_t DDI_LIGHT_TYPE = 12;  // 0 directional, 1 omni
constexpr uint32_t DDI_LIGHT_DIFFUSE = 16;   // three f32
constexpr uint32_t DDI_LIGHT_AMBIENT = 28;   // three f32
constexpr uint32_t DDI_LIGHT_POSITION = 40;  // three f32, position or direction
constexpr uint32_t DDI_LIGHT_NEAR = 52;
constexpr uint32_t DDI_LIGHT_FAR = 56;
constexpr uint32_t DDI_LIGHT_BYTES = 60;

// The values travel in the record, so a graph released before the flush
// leaves nothing behind for the back end to read.
constexpr uint32_t DDI_PERF_GRAPH_GRAPH = 8;
constexpr uint32_t DDI_PERF_GRAPH_COUNT = 12;
constexpr uint32_t DDI_PERF_GRAPH_VALUES = 16;  // count f32
constexpr uint32_t DdiPerfGraphBytes(uint32_t count) {
    return 16 + 4 * count;
}

constexpr uint32_t DDI_VALIDATE_MATERIAL_SHADER = 8;
constexpr uint32_t DDI_VALIDATE_MATERIAL_BYTES = 12;

constexpr uint32_t DDI_PREFETCH_WORDS = 8;
constexpr uint32_t DDI_PREFETCH_BITS = 12;  // words u32 of a bit set of texture ids
constexpr uint32_t DdiPrefetchBytes(uint32_t words) {
    return 12 + 4 * words;
}

constexpr uint32_t DDI_TEXTURE_UPDATE_TEXTURE = 8;
constexpr uint32_t DDI_TEXTURE_UPDATE_REGION = 12;  // four u32
constexpr uint32_t DDI_TEXTURE_UPDATE_BYTES = 28;

// The conversion a capture record names: called once by the back end with
// the back buffer's pixels, or with null source bits when none can be read.
using DdiCaptureConvertProc = void (*)(void* destBits, uint32_t destFormat, const Coord2u* destSize,
                                       const void* srcBits, uint32_t srcFormat, const Coord2u* srcSize,
                                       uint32_t srcPitch);

// ---------------------------------------------------------------------------
// Textures, materials and their stages

// Texture types.
constexpr uint32_t DDI_TEXTURE_2D = 0;
constexpr uint32_t DDI_TEXTURE_CUBE = 2;

// Texture flags of the contract (the core's own are GR_TEXTURE_).
constexpr uint32_t DDI_TEXTURE_RENDER_TARGET = 0x10000;  // the core keeps no pixels
constexpr uint32_t DDI_TEXTURE_TRANSFER_DEVICE = 0x20000;  // the core may drop its pixels once copied

// A texture stage: nine 32-bit fields. A pass is its stage records followed
// by its pass end, the record whose alphaOp is GR_TEXOPS (24).
struct GrStageDef {
    uint32_t args;          // GR_STAGEARG_ bits
    uint32_t colorOp;       // texture op; in a pass end the op that blends the pass onto the frame
    uint32_t alphaOp;       // texture op of the alpha channel; 24 in a pass end
    uint32_t texFlags;      // texture flags of the layer or stage
    int32_t texLayer;       // texture of the material's collage, -1 none
    int32_t texArray;       // coordinate set; -1 none, -2 and -3 generated; 0x7fffffff samples nothing
    int32_t texTransform;   // texture transform of the model, -1 none
    int32_t pixelProgramId;   // a program pass end's pixel program, else -1
    int32_t vertexProgramId;  // a program pass end's vertex program, else -1
};
static_assert(sizeof(GrStageDef) == 36);

// Stage argument bits: the first and second colour and alpha arguments; an
// argument no bit names is the previous stage's result.
constexpr uint32_t GR_STAGEARG_COLOR_TEXTURE = 0x1;
constexpr uint32_t GR_STAGEARG_ALPHA_TEXTURE = 0x2;
constexpr uint32_t GR_STAGEARG_COLOR_CONSTANT = 0x4;
constexpr uint32_t GR_STAGEARG_ALPHA_CONSTANT = 0x8;
constexpr uint32_t GR_STAGEARG_COLOR_DIFFUSE = 0x10;
constexpr uint32_t GR_STAGEARG_ALPHA_DIFFUSE = 0x20;
constexpr uint32_t GR_STAGEARG_COLOR_INVERT = 0x40;
constexpr uint32_t GR_STAGEARG_ALPHA_INVERT = 0x80;
constexpr uint32_t GR_STAGEARG_COLOR2_CONSTANT = 0x100;
constexpr uint32_t GR_STAGEARG_ALPHA2_CONSTANT = 0x200;
constexpr uint32_t GR_STAGEARG_COLOR2_DIFFUSE = 0x400;
constexpr uint32_t GR_STAGEARG_ALPHA2_DIFFUSE = 0x800;
constexpr uint32_t GR_STAGEARG_COLOR2_INVERT = 0x1000;
constexpr uint32_t GR_STAGEARG_ALPHA2_INVERT = 0x2000;

// Set on every stage that samples generated coordinates.
constexpr uint32_t DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000;

// DDI material flags: the flags word of a shader, sent with its stages and
// with every draw.
constexpr uint32_t DDI_MATFLAG_0002 = 0x2;
constexpr uint32_t DDI_MATFLAG_CULL_CCW = 0x4;
constexpr uint32_t DDI_MATFLAG_CULL_CW = 0x8;
constexpr uint32_t DDI_MATFLAG_CULL_NONE = 0x10;
constexpr uint32_t DDI_MATFLAG_0020 = 0x20;
constexpr uint32_t DDI_MATFLAG_0040 = 0x40;
constexpr uint32_t DDI_MATFLAG_0080 = 0x80;
constexpr uint32_t DDI_MATFLAG_0100 = 0x100;
constexpr uint32_t DDI_MATFLAG_0800 = 0x800;
constexpr uint32_t DDI_MATFLAG_1000 = 0x1000;
constexpr uint32_t DDI_MATFLAG_SORT_1 = 0x2000;
constexpr uint32_t DDI_MATFLAG_BUMP_ENV = 0x4000;
constexpr uint32_t DDI_MATFLAG_8000 = 0x8000;
constexpr uint32_t DDI_MATFLAG_10000 = 0x10000;
constexpr uint32_t DDI_MATFLAG_USES_CONSTANT = 0x20000;
constexpr uint32_t DDI_MATFLAG_USES_DXTL = 0x40000;
constexpr uint32_t DDI_MATFLAG_USES_DIFFUSE = 0x80000;
constexpr uint32_t DDI_MATFLAG_PROCEDURAL = 0x100000;
constexpr uint32_t DDI_MATFLAG_200000 = 0x200000;
constexpr uint32_t DDI_MATFLAG_MIXED_BLEND = 0x400000;
constexpr uint32_t DDI_MATFLAG_SORT_12 = 0x800000;
constexpr uint32_t DDI_MATFLAG_SORT_13 = 0x1000000;
constexpr uint32_t DDI_MATFLAG_SORT_14 = 0x2000000;
constexpr uint32_t DDI_MATFLAG_TRANSLUCENT = 0x4000000;
constexpr uint32_t DDI_MATFLAG_BLENDS_FRAME = 0x8000000;
constexpr uint32_t DDI_MATFLAG_PROGRAM = 0x10000000;
constexpr uint32_t DDI_MATFLAG_20000000 = 0x20000000;
constexpr uint32_t DDI_MATFLAG_SEPARATE_PASS = 0x40000000;
// The bits that come from the material flags; the rest come from the stages.
constexpr uint32_t DDI_MATFLAG_KEEP_MASK = 0x3381b9fe;

// ---------------------------------------------------------------------------
// Up-calls. The back end calls them only while it executes a record, on the
// thread that executes it. "id" arguments are DDI ids of the type named; an
// id without a live object of that type is fatal.

using DdiUpcallProc = void (*)();

struct DdiUpcalls {
    // 0: the texture ids of a collage (a material's texture set).
    void (*collageGetIds)(uint32_t collageId, uint32_t* count, const uint32_t** textureIds);
    void (*devicePresented)(uint32_t deviceIndex);  // 1
    void (*deviceGetConstants)(uint32_t deviceIndex, uint32_t* count, const float (**registers)[4]);  // 2
    uint32_t (*deviceGetMetric)(uint32_t deviceIndex, uint32_t metric, uint32_t* value);  // 3
    uint32_t (*deviceGetMode)(uint32_t deviceIndex, uint32_t* mode);  // 4
    void* (*deviceGetParentWindow)(uint32_t deviceIndex);  // 5
    const char* (*deviceGetTitle)(uint32_t deviceIndex);  // 6
    void (*deviceSetMetric)(uint32_t deviceIndex, uint32_t mode, uint32_t metric, uint32_t value,
                            uint32_t notify);  // 7
    void (*deviceSetMode)(uint32_t deviceIndex, uint32_t mode, uint32_t notify);  // 8
    void (*deviceNotifyReset)(uint32_t deviceIndex);  // 9
    // 10 to 13: dynamic geometry (id type 2), drawn by asking format and
    // counts, reserving that much, then filling it for the frustum snapshot.
    uint32_t (*dynamicGetVertexFvf)(uint32_t dynamicId);  // 10
    uint32_t (*dynamicGetIndexCount)(uint32_t dynamicId);  // 11
    uint32_t (*dynamicGetVertexCount)(uint32_t dynamicId);  // 12
    void (*dynamicFillBuffers)(uint32_t vertexCount, void* vertices, uint32_t vertexFvf, uint32_t indexCount,
                               uint16_t* indices, uint32_t dynamicId, uint32_t frustumId,
                               const GrMatrix* groupTransforms, uint32_t* transformed, uint32_t drawValue);  // 13
    // 14: per vertex, the distance to the plane its group picks.
    void (*fvfComputePlaneDistances)(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                                     const float (*planes)[4]);
    // 15: converts vertices between formats, moving grouped ones.
    void (*fvfConvertVertices)(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                               const GrMatrix* transforms);
    // 16 and 17: a geometry set (id type 4); the pointers hold until the
    // set's data is replaced or the set is destroyed.
    void (*geosetGetIndexData)(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                               uint32_t* activeVertexCount);
    void (*geosetGetVertexData)(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                                uint32_t* vertexFvf);
    void (*idSetHeld)(uint32_t deviceIndex, uint32_t type, uint32_t id);  // 18
    uint32_t (*modelGetTag)(uint32_t modelId);  // 19
    void (*perfAddCounter)(uint32_t counter, uint32_t amount);  // 20
    void (*perfGraphGetDesc)(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                             const char16_t* const** seriesNames, const uint32_t** seriesColors, float range[2],
                             uint32_t* toggleCount, const char16_t* const** toggleNames,
                             uint32_t* toggleState);  // 21
    void (*perfGraphSetToggles)(uint32_t graphId, uint32_t toggleState);  // 22
    // 23: the stage records of one pass of a shader (id type 7); on entry
    // stageCounts[pass] is the most records the back end takes. 0 when the
    // shader cannot build the pass: stageCounts[pass] is then 2 and stages
    // hold the default pass.
    uint32_t (*shaderGetStages)(uint32_t shaderId, uint32_t pass, uint32_t* stageCounts, GrStageDef* stages,
                                uint32_t* shaderFlags, uint32_t* isLastPass);
    uint32_t (*matConstRegister)(const char* name, uint32_t registers);  // 24
    const char* (*matConstGetName)(uint32_t slot);  // 25
    // 26: a chunk of a material-file shader's file (id, size, data), with
    // the shader's DDI material flags and the caller's texture transform list.
    const uint8_t* (*shaderFindChunk)(uint32_t shaderId, uint32_t chunkId, uint32_t* shaderFlags,
                                      uint32_t* transformCount, const uint32_t** transforms);
    // 27 and 28: a pixel (type 8) or vertex (type 9) program's token stream
    // and the names of the constants it reads.
    void (*pixelProgramGetInfo)(uint32_t programId, uint32_t* size, const void** bytes, uint32_t* constantCount,
                                const char* const** constantNames);
    void (*vertexProgramGetInfo)(uint32_t programId, uint32_t* size, const void** bytes, uint32_t* constantCount,
                                 const char* const** constantNames);
    uint32_t (*shaderIsBinary)(uint32_t shaderId);  // 29: whether the shader comes from a material file
    void (*textureDiscardBits)(uint32_t textureId);  // 30: the device has its copy of a handed-over texture
    // 31: one level of a 2D texture into locked memory, converted.
    void (*textureBlt)(uint32_t textureId, void* dest, uint32_t destFormat, uint32_t destPitch, uint32_t level);
    // 32: a rectangle of several levels of a 2D texture into locked memory
    // at a position.
    void (*textureBltLevels)(uint32_t textureId, void* const* destLevels, uint32_t destFormat, const Coord2u* destPos,
                             const Coord2u* destDims, const uint32_t* destPitches, const GrRect* sourceRect,
                             uint32_t levels);
    // 33: one level of one face of a cube texture into locked memory, converted.
    void (*textureCubeBlt)(uint32_t textureId, uint32_t face, void* dest, uint32_t destFormat, uint32_t destPitch,
                           uint32_t level);
    // 34: size of level 0, level count and texture flags.
    void (*textureGetInfo)(uint32_t textureId, Coord2u* dims, uint32_t* levels, uint32_t* flags);
    // 35: the device formats to try for a texture, its own first; 0 with
    // GR_FORMATS once the candidates are spent.
    uint32_t (*textureGetFormat)(uint32_t textureId, uint32_t index, uint32_t* format, uint32_t* bitsPerPixel);
    uint32_t (*textureGetType)(uint32_t textureId);  // 36: DDI_TEXTURE_2D or DDI_TEXTURE_CUBE
    uint32_t (*textureIsValid)(uint32_t textureId);  // 37: whether the id is live
    // 38: device forms of a frustum snapshot's view and projection, and the eye.
    void (*transformGetView)(uint32_t frustumId, float view[16], float projection[16], Coord3f* eye);
    // 39: one depth row per transform of the submodel.
    void (*transformGetSortPlanes)(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                                   const float (**rows)[4]);
    // 40: the submodel's own transforms.
    void (*modelGetSkinPalette)(uint32_t modelId, uint32_t submodel, const GrMatrix** transforms);
    // 41: the submodel's transforms in device form.
    void (*modelGetTransformMatrices)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                      const float (**matrices)[16]);
    // 42: bump-environment entries of four f32 for the indices with bit 0x100.
    void (*modelGetPerturbMatrices)(uint32_t modelId, uint32_t count, const int32_t* indices,
                                    const float (**entries)[4]);
    // 43: texture matrices in device form, two-component forms where full[i] is 0.
    void (*modelGetTexCoordMatrices)(uint32_t modelId, uint32_t count, const int32_t* indices,
                                     const int32_t* full, const float (**matrices)[16]);
    // After the numbered slots: the bone palette, twelve f32 per transform.
    void (*modelGetBonePalette)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                const float (**palette)[12]);
};

constexpr uint32_t DDI_UPCALL_SLOTS = 44;
static_assert(offsetof(DdiUpcalls, modelGetBonePalette) == DDI_UPCALL_SLOTS * sizeof(void*),
              "one entry per slot, the bone palette after the last");
