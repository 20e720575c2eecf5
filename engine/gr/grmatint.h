// Material objects: the material behind a handle, its texture set
// (collage), its stage description (shader) of one of four kinds, programs
// and their constant names; each distinct description exists once. And the
// conversion of layers into texture stages.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "engine/gr/gridint.h"
#include "engine/gr/grmat.h"

class CIGrTexture;

// Masks of op values (bit op set).
constexpr uint32_t GR_STAGE_OPS_REORDER = (1u << 3) | (1u << 4) | (1u << 6) | (1u << 13);
constexpr uint32_t GR_STAGE_OPS_FRAME = (1u << 3) | (1u << 13);
// The material flags that materials from files may not carry.
constexpr uint32_t GR_MATERIAL_FILE_INVALID_FLAGS = 0x718418;

// The op with the roles of N and C exchanged; GR_TEXOPS for none.
uint32_t GrTexOpReverse(uint32_t op);
// Whether a pass blended onto the frame by op needs the texture's alpha.
bool GrTexOpNeedsAlpha(uint32_t op);
bool CheckLoadOp(uint32_t op);
// The op that combines a layer's texture with its argument, GR_TEXOPS for
// none.
uint32_t GrTexFlagsArgOp(uint32_t texFlags);
// The consistency rules of texture flags over a material's layers (fatal).
void IGrMaterialCheckTexFlags(uint32_t layerCount, const uint32_t* texFlags);

// Writes the records of pass `pass` of a layer list: colorOp, alphaOp,
// texFlags and texLayer (the layer index); the caller completes the rest.
// On entry stageCount[pass] is the most records allowed and the earlier
// entries hold the counts the earlier passes got.
void BuildLayerStages(uint32_t layerCount, const uint32_t* ops, const uint32_t* texFlags, uint32_t pass,
                      uint32_t* stageCount, GrStageDef* stages, uint32_t* isLastPass);
// The two records drawn when a shader cannot build a pass: the vertex
// colour, opaque.
void IGrStageWriteDefaultPass(GrStageDef stages[2]);

// The stage description of a shader.
class CIGrStageData : public HandleObject {
public:
    enum Kind : uint32_t { FILE_BYTES = 0, PASS_LIST = 1, LAYER_LIST = 2 };

    explicit CIGrStageData(uint32_t type) : m_type(type) {}
    ~CIGrStageData() override;

    uint32_t m_type;
    // Pass lists: per pass its record count (stages and pass end), and the
    // records of all passes.
    TArray<uint32_t> m_passCounts;
    TArray<GrStageDef> m_records;
    // Layer lists.
    struct {
        TArray<uint32_t> op;
        TArray<int32_t> texArray;
        TArray<int32_t> texTransform;
        TArray<uint32_t> texFlags;
    } normal;
};

class CIGrShader : public CIGrIdObject {
public:
    enum Kind : uint32_t { LAYERED, MULTI_PASS, PROGRAM, BINARY };

    explicit CIGrShader(uint32_t kind) : m_kind(kind) {}
    ~CIGrShader() override;

    // Records of one pass; 0 when the pass does not fit.
    virtual uint32_t BuildStages(uint32_t pass, uint32_t* stageCounts, GrStageDef* stages, uint32_t* isLastPass) = 0;
    virtual uint32_t GetTextureMask(uint32_t) const { return 0xFFFFFFFF; }
    virtual uint32_t IsBinary() const { return 0; }

    bool IsTranslucent() const { return (m_flags & DDI_MATFLAG_TRANSLUCENT) != 0; }
    bool IsMixedBlend() const { return (m_flags & DDI_MATFLAG_MIXED_BLEND) != 0; }

    uint32_t m_kind;
    CIGrStageData* m_data = nullptr;
    uint32_t m_flags = 0;
    // The flags function's part of m_flags, by which equal shaders are found;
    // the bits derived from the stages come on top.
    uint32_t m_keyFlags = 0;
    uint32_t m_texArrayRange = 0;
    uint32_t m_texTransformRange = 0;
    THashLink m_link;
};

class CIGrConstantNames : public HandleObject {
public:
    ~CIGrConstantNames() override;
    TArray<char*> m_names;
    THashLink m_link;
};

class CIGrProgram : public CIGrIdObject {
public:
    ~CIGrProgram() override;
    TArray<uint8_t> m_bytes;
    uint32_t m_vertex = 0;
    CIGrConstantNames* m_names = nullptr;
    THashLink m_link;
};

class CIGrCollage : public CIGrIdObject {
public:
    ~CIGrCollage() override;
    // Reads the textures' ids again when a texture was copied for a writer.
    void RefreshIds();

    TArray<CIGrTexture*> m_texture;
    TArray<uint32_t> m_ids;
    uint32_t m_generation = 0;
    uint32_t m_cubeMask = 0;
    uint32_t m_loaded = 0;
    THashLink m_link;
};

class CIGrMaterial : public HandleObject {
public:
    ~CIGrMaterial() override;

    CIGrCollage* m_collage = nullptr;
    uint32_t m_materialFlags = 0;
    bool m_validated = true;
    CIGrShader* m_shader = nullptr;
    uint32_t m_sortOrder = 0;
    bool m_valid = true;
    THashLink m_link;
};

// The table of shared shaders of one kind.
THashTableDeclare<CIGrShader, &CIGrShader::m_link>& IGrShaderTable(uint32_t kind);
// Completes the argument bits of a layer stage record (not a pass end).
void IGrStageCompleteArgs(GrStageDef* curr, bool first);
// The shared collage of the textures (a material takes its reference).
CIGrCollage* IGrCollageFind(uint32_t count, CIGrTexture* const* textures);
// The shared material, one reference for the caller (the sort order
// checked against the shader's translucency).
CIGrMaterial* IGrMaterialFinish(CIGrCollage* collage, CIGrShader* shader, uint32_t materialFlags,
                                uint32_t sortOrder);
// The handle of a material; takes over the caller's reference.
HGrMaterial IGrMaterialMakeHandle(CIGrMaterial* material);
// Runs a material file's check once, before the material is first used.
void IGrMaterialValidateBinary(CIGrMaterial* material);
inline void IGrMaterialValidate(CIGrMaterial* material) {
    if (!material->m_validated)
        IGrMaterialValidateBinary(material);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
// As GrMaterialCreate on texture objects: no argument or op checks beyond
// the texture flag rules, no dropped layers, no handle. One reference for
// the caller.
CIGrMaterial* IGrMaterialCreateLayered(uint32_t layerCount, CIGrTexture* const* textures, const uint32_t* texOp,
                                       const uint32_t* texFlags, const int32_t* texArray,
                                       const int32_t* texTransform, uint32_t materialFlags, uint32_t sortOrder);
void IGrMaterialGetDrawInfo(CIGrMaterial* material, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                            uint32_t* materialFlags, uint32_t* sortOrder);
uint32_t IGrMaterialGetTexArrayRange(const CIGrMaterial* material);
uint32_t IGrMaterialGetTexTransformRange(const CIGrMaterial* material);
uint32_t IGrMaterialIsValid(const CIGrMaterial* material);
uint32_t IGrMaterialIsReady(CIGrMaterial* material);
void IGrMaterialPrefetch(CIGrMaterial* material, uint32_t deviceId, uint32_t level, float depth);

// Up-calls 0, 23 and 27 to 29.
void GrUpCollageGetIds(uint32_t collageId, uint32_t* count, const uint32_t** textureIds);
uint32_t GrUpShaderGetStages(uint32_t shaderId, uint32_t pass, uint32_t* stageCounts, GrStageDef* stages,
                             uint32_t* shaderFlags, uint32_t* isLastPass);
void GrUpPixelProgramGetInfo(uint32_t programId, uint32_t* size, const void** bytes, uint32_t* constantCount,
                             const char* const** constantNames);
void GrUpVertexProgramGetInfo(uint32_t programId, uint32_t* size, const void** bytes, uint32_t* constantCount,
                              const char* const** constantNames);
uint32_t GrUpShaderIsBinary(uint32_t shaderId);
