// The full form of a model file as read into memory: the shared geometry
// (chunk 4000 with the name lists 4005 and 4013) and the shared skeleton
// (chunk 4001 with the name lists 4006, 4008 and 4014). The readers take
// untrusted bytes: every count, index and sum is checked, and a broken rule
// fails the read with its block's result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MODEL_FILE_VERSION = 38;
constexpr uint32_t MODEL_GEOM_HEADER_BYTES = 84;
constexpr uint32_t MODEL_SKEL_HEADER_BYTES = 88;
constexpr uint32_t MODEL_MAX_MESHES = 254;

// Chunk ids of the full form.
constexpr uint32_t MODEL_CHUNK_GEOMETRY = 4000;
constexpr uint32_t MODEL_CHUNK_SKELETON = 4001;
constexpr uint32_t MODEL_CHUNK_IMAGE = 4003;
constexpr uint32_t MODEL_CHUNK_SHAPES = 4004;
constexpr uint32_t MODEL_CHUNK_TEXTURE_NAMES = 4005;
constexpr uint32_t MODEL_CHUNK_SOUND_NAMES = 4006;
constexpr uint32_t MODEL_CHUNK_CYLINDERS = 4007;
constexpr uint32_t MODEL_CHUNK_LINEAGE = 4008;
constexpr uint32_t MODEL_CHUNK_SOURCE = 4009;
constexpr uint32_t MODEL_CHUNK_UI_IMPOSTOR = 4010;
constexpr uint32_t MODEL_CHUNK_PLANES = 4011;
constexpr uint32_t MODEL_CHUNK_CLASS = 4012;
constexpr uint32_t MODEL_CHUNK_BINARY_NAMES = 4013;
constexpr uint32_t MODEL_CHUNK_SPAWN_NAMES = 4014;

// Reader result codes, reported as "Model: load failed on '%S' (%u)".
enum : uint32_t {
    MODEL_READ_OK = 0,
    MODEL_READ_LINEAGE = 2,
    MODEL_READ_SHORT_HEADER = 3,
    MODEL_READ_TRAILING = 4,
    MODEL_READ_VERSION = 6,
    MODEL_READ_SEQUENCES = 8,
    MODEL_READ_ATTACH = 9,
    MODEL_READ_MATERIALS = 11,
    MODEL_READ_TRACKS = 12,
    MODEL_READ_TEX_ANIMS = 13,
    MODEL_READ_MESHES = 14,
    MODEL_READ_CLOUDS = 15,
    MODEL_READ_CLOTH = 16,
    MODEL_READ_VIS_TRACKS = 17,
    MODEL_READ_SCALAR_CURVES = 18,
    MODEL_READ_CYLINDERS = 19,
    MODEL_READ_LIGHTS = 20,
    MODEL_READ_EVENTS = 23,
    MODEL_READ_SOUNDS = 25,
    MODEL_READ_LIGHTNING = 27,
    MODEL_READ_VIS_TARGETS = 28,
    MODEL_READ_STREAKS = 29,
    MODEL_READ_CURVES8 = 30,
    MODEL_READ_CURVES5 = 31,
    MODEL_READ_CURVES20 = 32,
    MODEL_READ_DEFORMERS = 33,
    MODEL_READ_SPAWNS = 34,
};

// Geometry flags.
constexpr uint32_t MODEL_GEOMETRY_FLAG_ROOT_TRANSFORM = 0x1;
constexpr uint32_t MODEL_GEOMETRY_FLAG_EFFECTS = 0x2;
constexpr uint32_t MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4;
constexpr uint32_t MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8;
constexpr uint32_t MODEL_GEOMETRY_FLAG_COMPOSITED = 0x10;
constexpr uint32_t MODEL_GEOMETRY_FLAG_CLASS_1000 = 0x20;
constexpr uint32_t MODEL_GEOMETRY_FLAG_DISK_FILE = 0x40;

// Skeleton flags.
constexpr uint32_t MODEL_SKELETON_FLAG_IMPOSTOR = 0x1;
constexpr uint32_t MODEL_SKELETON_FLAG_ANIMATED = 0x2;
constexpr uint32_t MODEL_SKELETON_FLAG_COMPOSITED = 0x4;

constexpr uint8_t MDLEXP_PIXELSHADER_AMAT = 8;

struct ModelLight {
    uint32_t grType;
    float color[3];  // byte x intensity / 255
    float nearRange, farRange;
    float vector[3];  // local point (type byte 0) or direction
    // As stored: the animated lights start from them, and the product above
    // may pass 1.
    uint8_t rgb[3];
    float intensity;
};

struct ModelAnimLight {
    uint32_t lightId;  // 1-based
    std::vector<int32_t> colorTimes, intensityTimes, nearTimes, farTimes;
    std::vector<uint8_t> colors;  // three bytes per key
    std::vector<float> intensities, nears, fars;
};

struct ModelStage {
    uint32_t flags;  // mapped stage flags
    int8_t texArray;
    uint32_t texTransformId;
    uint32_t op;
    uint8_t texPath;
    uint32_t mode;
};

struct ModelMtl {
    uint32_t grFlags;
    uint32_t extraFlags;
    uint32_t blend;
    uint32_t animId;
    uint8_t pixelShader;
    uint32_t firstStage, stageCount;
    // 1-based number of the skeleton's scalar curve animId names, 0 for
    // none; resolved by the first instance built.
    uint32_t animIndex = 0;
};

struct ModelBinConst {
    uint32_t flags;
    uint32_t curveId;
    std::string name;
    // 1-based number of the curve in the table its flags choose, 0 for
    // none; resolved by the first instance built.
    uint32_t curveIndex = 0;
};

struct ModelBinTransform {
    uint32_t flags;
    uint32_t animId;
};

struct ModelBinMtl {
    uint32_t grFlags;
    uint32_t extraFlags;
    uint8_t nameIndex;
    uint32_t animId;
    uint32_t firstStage, stageCount;
    uint32_t firstConst, constCount;
    uint32_t firstTransform, transformCount;
    uint32_t animIndex = 0;  // as ModelMtl's
};

struct ModelCloth {
    uint8_t flags;
    uint8_t texSets;
    uint32_t vertexCount, indexCount, lockCount;
    uint32_t simVertexCount, simIndexCount;
    std::vector<uint8_t> record;  // the whole full record, head included
};

struct ModelLightning {
    uint8_t head[48];
    uint32_t flags;
    uint32_t materialIndex;
    std::vector<uint8_t> starts;  // 24-byte start points, kinds mapped
    std::vector<uint8_t> ends;    // 16-byte end points, kinds mapped
};

struct ModelSeam {
    uint32_t vertex, key1, key2;
};

struct ModelMesh {
    uint16_t materialIndex;
    uint16_t flags;
    uint32_t indexCount[3];
    uint32_t vertexCount;
    uint32_t fvf;  // graphics form
    uint32_t stride;
    std::vector<uint16_t> indices[3];  // a level equal in count to the one before is left empty
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> groupTransformCounts;
    std::vector<uint32_t> transformIndices;
    std::vector<ModelSeam> seams;
};

struct ModelCollisionLayer {
    std::vector<uint16_t> indices;
    std::vector<float> positions;
};

struct ModelStreak {
    uint8_t record[16];
    uint32_t materialIndex;
    int32_t boneIndex;
};

struct ModelSegment {
    uint8_t record[84];
    uint32_t mode;
    uint32_t streakIndex;
    uint32_t firstAttach, secondAttach;
    uint32_t curveId;
};

struct ModelVisTarget {
    uint32_t type, index;
};

struct ModelCloud {
    uint8_t record[88];
    int32_t boneIndex;
    uint32_t materialIndex;
    uint32_t scaleCurveId;
    float scale;
    uint32_t firstEmitter, emitterCount;
    uint32_t firstPlane, planeCount;
};

struct ModelEmitter {
    uint8_t record[80];
    uint32_t cloud;      // the cloud it belongs to
    uint32_t number;     // within its cloud, in sorted order
    uint32_t transformIndex;
    uint32_t actionPoint;
    uint32_t grMode;
};

struct ModelGeom {
    uint8_t header[MODEL_GEOM_HEADER_BYTES];
    uint32_t classFlags;
    uint32_t skeletonIdentity, visIdentity;
    uint32_t stageModeFlag;
    std::vector<ModelLight> lights;
    std::vector<ModelAnimLight> animLights;
    std::vector<ModelMtl> layeredMtls;
    std::vector<ModelStage> layeredStages;
    std::vector<ModelBinMtl> binaryMtls;
    std::vector<ModelStage> binaryStages;
    std::vector<ModelBinConst> binaryConsts;
    std::vector<ModelBinTransform> binaryTransforms;
    std::vector<ModelCloth> cloths;
    std::vector<ModelLightning> lightnings;
    std::vector<ModelMesh> meshes;
    std::vector<ModelCollisionLayer> collisionLayers;
    std::vector<ModelStreak> streaks;
    std::vector<ModelSegment> segments;
    std::vector<std::vector<ModelVisTarget>> visTargets;
    std::vector<ModelCloud> clouds;
    std::vector<ModelEmitter> emitters;  // sorted by the low byte of their action point
    std::vector<float> planes;           // four f32 each
    std::vector<float> drags;
    std::vector<uint32_t> planeTypes;
    std::vector<std::u16string> textureNames;
    std::vector<std::u16string> binaryNames;
    uint32_t boneCount;
    uint32_t geometryFlags;
};

struct ModelCylinder {
    uint32_t slot;
    float radius, top, bottom;
};

struct ModelAttachPoint {
    uint32_t key;
    float offset[3];
    uint32_t transformIndex;
    uint32_t visKey;
};

struct ModelTrack {
    float pivot[3];
    uint32_t boneFlags;
    std::vector<int32_t> translationTimes, rotationTimes, scaleTimes;
    std::vector<float> translations, rotations, scales;  // 3, 4 and 3 per key
};

struct ModelVisTrack {
    uint32_t bit;
    uint32_t initial;
    std::vector<uint32_t> times;
};

struct ModelSequence {
    uint8_t owner;
    uint32_t animId;
    uint32_t start, end;
    uint8_t firstEvent, endEvent;
    uint32_t loopOffset;
    float value;
};

struct ModelDeformerList {
    uint32_t word0, animId, variant;
    std::vector<uint32_t> deformers;
};

struct ModelSound {
    uint32_t sequence;  // at or above the sequence count: tied to none
    int32_t time;
    uint32_t nameIndex;
    float volume;
    int16_t pos[3];
};

struct ModelSequenceSound {
    uint32_t nameIndex, unused, sequence;
};

// Texture animation flag: a stage projects through it.
constexpr uint32_t MODEL_TEX_ANIM_PROJECTED = 0x20000000;

struct ModelTexAnim {
    float base[3];
    uint32_t flags;
    uint32_t id;
    std::vector<int32_t> translationTimes, scaleTimes;
    std::vector<float> translations, scales;
};

struct ModelCurve {
    uint32_t id;
    std::vector<int32_t> times;
    std::vector<uint8_t> values;  // the key values as stored
};

struct ModelSpawn {
    int32_t time;
    uint32_t skip;
    uint32_t nameIndex;
};

struct ModelSkel {
    uint8_t header[MODEL_SKEL_HEADER_BYTES];
    uint32_t skeletonFlags;
    uint32_t classFlags;
    uint32_t skeletonIdentity, visIdentity;
    float impostorDistance;
    uint32_t attachId;
    float fileScale;
    int32_t pushCount;
    ModelCylinder cylinders[3];
    std::vector<ModelCylinder> cylinderRecords;
    std::vector<ModelAttachPoint> attachPoints;
    std::vector<ModelTrack> tracks;
    std::vector<ModelVisTrack> visTracks;
    std::vector<float> eventTimes;  // seconds
    std::vector<uint8_t> eventKinds;
    std::vector<ModelSequence> sequences;
    std::vector<ModelDeformerList> deformers;
    std::vector<ModelSound> sounds;
    std::vector<ModelSequenceSound> sequenceSounds;
    std::vector<ModelTexAnim> texAnims;
    std::vector<ModelCurve> scalarCurves, cloudScaleCurves, curves8, curves5, curves20;
    std::vector<ModelSpawn> spawns;
    std::vector<std::u16string> soundNames;
    std::vector<std::u16string> lineageNames;
    std::vector<std::u16string> spawnNames;
};

// A name list {u32 count, count zero-terminated 16-bit strings}; strings
// that run past the end give an empty list.
void ModelReadNameList(const void* data, size_t size, std::vector<std::u16string>* names);

// Reads chunk 4000 into geom (whose name lists are already read); 0 on
// success, else the result code. On failure geom is left empty.
uint32_t ModelGeomRead(ModelGeom* geom, const void* data, size_t size);

// Reads chunk 4001 into skel (whose name lists are already read); 0 on
// success, else the result code. On failure skel is left empty with the
// default cylinders.
uint32_t ModelSkelRead(ModelSkel* skel, const void* data, size_t size);

// Empties a skeleton back to the default cylinders {36, 72, 0}.
void ModelSkelClear(ModelSkel* skel);
void ModelGeomClear(ModelGeom* geom);
