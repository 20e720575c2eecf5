// The model effects file ("AMET"): what each effect key adds to a model's
// materials. Two tables: one read from the archive at start-up, one from a
// disk path for models that were themselves loaded from disk. The whole file
// is checked when it is read: every offset, array, count and index it holds
// must stay inside it, or the table stays empty and the failure is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gr/grtypes.h"

constexpr uint32_t MODEL_EFFECTS_FILE_ID = 0x325af;
constexpr uint32_t MODEL_EFFECTS_VERSION = 1;
constexpr uint32_t MODEL_EFFECTS_HEADER_BYTES = 76;
constexpr uint32_t MODEL_EFFECTS_FLAG_FILE_IDS = 0x1;

// Where an added layer's texture comes from.
enum : uint32_t {
    MODEL_EFFECT_TEX_COLOR = 0,
    MODEL_EFFECT_TEX_TEXTURE = 1,
    MODEL_EFFECT_TEX_NONE = 2,
};
// Where a replacement material's texture comes from.
enum : uint32_t {
    MODEL_EFFECT_BIN_TEX_TABLE = 1,
    MODEL_EFFECT_BIN_TEX_OWN = 2,
};
// Kinds of a replacement material's constants.
enum : uint32_t {
    MODEL_EFFECT_CONST_FIXED = 3,
    MODEL_EFFECT_CONST_CURVE = 4,
};
// Layered entry flags.
constexpr uint32_t MODEL_EFFECT_FLAG_COLOR = 0x1;       // the set gets 0x1000
constexpr uint32_t MODEL_EFFECT_FLAG_PROJECTION = 0x2;  // the set gets 0x800

// One added layer, its operation and texture flags already converted.
struct ModelEffectLayer {
    uint32_t op;
    uint32_t texType;
    uint32_t texIndex;
    uint32_t texFlags;
    int32_t texArray;
};

struct ModelEffectLayered {
    uint32_t flags;
    std::vector<ModelEffectLayer> layers;
};

struct ModelEffectBinTex {
    uint32_t source;
    uint32_t index;
};

struct ModelEffectConst {
    uint32_t nameIndex;
    uint32_t kind;
    uint32_t valueIndex;
};

// The replacement of one material reference under one key.
struct ModelEffectBinary {
    bool present;            // false: the reference has no entry for the key
    uint32_t materialId;     // with file ids
    std::u16string materialPath;  // without: relative to the art root
    std::vector<ModelEffectBinTex> textures;
    std::vector<ModelEffectConst> consts;
};

struct ModelEffectTable {
    std::vector<uint8_t> bytes;  // the file as read; empty when not loaded
    bool loaded = false;
    uint32_t flags = 0;
    std::vector<uint32_t> keys;                // ascending
    std::vector<ModelEffectLayered> layered;   // one per key
    std::vector<uint32_t> refIds;              // with file ids, ascending
    std::vector<std::u16string> refPaths;      // without, sorted case-insensitively
    std::vector<ModelEffectBinary> binary;     // key-major: keys x references
    std::vector<std::string> constNames;       // as many as the entries name
    std::vector<uint32_t> texIds;
    std::vector<std::u16string> texPaths;
    std::vector<uint32_t> colors;
    std::vector<float> constValues;            // four per value, as many as the entries name
    std::vector<HGrTexture> textures;          // one per texture reference
    std::vector<HGrTexture> colorTextures;     // one per colour
};

enum : uint32_t {
    MODEL_EFFECTS_ARCHIVE = 0,
    MODEL_EFFECTS_DISK = 1,
};

// The two process-wide tables.
ModelEffectTable* ModelEffectsGetTable(uint32_t which);

// Resets both tables; then reads the archive table from fileId (when not 0)
// and the disk table from path (when not null).
void ModelEffectsLoad(uint32_t fileId, const char16_t* path);
// Reads one table from a file (an archive file-id name or a disk path).
void ModelEffectsInitialize(ModelEffectTable* table, const char16_t* fileName);
// As ModelEffectsInitialize for bytes already in memory; false (logged with
// the display name) when the file is refused.
bool ModelEffectsInitializeFromBytes(ModelEffectTable* table, const void* data, size_t size,
                                     const char16_t* displayName);
// Closes the table's textures and empties it.
void ModelEffectsReset(ModelEffectTable* table);

// Reads the whole file at path into buffer (appending) and checks its header:
// more than 12 bytes, "AMET", version 1 and a size field below the file size.
// On success *data points at the buffer's start.
uint32_t ModelEffectsReadFile(const char16_t* path, std::vector<uint8_t>* buffer, const uint8_t** data);

// The index of a key, or -1.
int32_t ModelEffectsFindKey(const ModelEffectTable* table, uint32_t key);
// The index of a material reference by file id or by art-root-relative path
// (no leading separator), or -1.
int32_t ModelEffectsFindRefId(const ModelEffectTable* table, uint32_t fileId);
int32_t ModelEffectsFindRefPath(const ModelEffectTable* table, const char16_t* path);
// The replacement of reference ref under the key of index keyIndex.
const ModelEffectBinary* ModelEffectsGetBinary(const ModelEffectTable* table, uint32_t keyIndex, uint32_t ref);

// The art root: "ArtRoot" from the environment, else the "art" folder
// beside the program.
void ModelEffectsGetArtRoot(char16_t* dest, unsigned chars);
// The file name texture reference index of the table is read from.
void ModelEffectsGetTexturePath(const ModelEffectTable* table, uint32_t index, char16_t* dest, unsigned chars);

// The conversions of the file's layer operations and texture flags, which
// model files share.
uint32_t ModelEffectsConvertOp(uint32_t op);
uint32_t ModelEffectsConvertTexFlags(uint32_t flags);
