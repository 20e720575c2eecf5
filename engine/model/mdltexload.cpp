/*
 * Turns the texture paths that a geometry's stages name into texture handles. ModelLoadTextures
 * walks the stages, fills caches on the geometry by path and by blit slot, and hands the instance
 * duplicates of the slot textures. ModelTexChoose then reads those results without loading
 * anything, so a stage whose texture was not loaded beforehand shows as missing.
 */
#include <cstring>

#include "base/os/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexcube.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexint.h"

namespace {

constexpr unsigned PATH_BUF = 260;

bool IsArchiveName(const char16_t* name) {
    return FileIdFromName(name) != 0;
}

}  // namespace

std::u16string ModelResolvePath(const char16_t* modelFileName, const char16_t* path) {
    // The null test comes first so that the name lookup never sees a null name. Paths returned
    // early keep their case; the lowering below reaches joined paths only.
    if (!modelFileName || IsArchiveName(modelFileName) || !PathIsRelative(path))
        return path;
    char16_t dir[PATH_BUF];
    PathGetDir(dir, modelFileName, PATH_BUF);
    if (!dir[0])
        return path;
    char16_t joined[PATH_BUF], normal[PATH_BUF];
    PathJoin(joined, dir, path, PATH_BUF);
    // If normalising fails, the joined path is used as it stands.
    if (!PathFromString(normal, joined, PATH_BUF))
        StrCopy(normal, joined, PATH_BUF);
    StrLower(normal, PATH_BUF);
    return normal;
}

HGrTexture ModelLoadTexture(const char16_t* modelFileName, const char16_t* path, bool cube, uint32_t flags) {
    std::u16string resolved = ModelResolvePath(modelFileName, path);
    if (cube)
        return (HGrTexture)GrTextureCubeCreateFromFile(resolved.c_str(), flags);
    return GrTextureCreateFromFile(resolved.c_str(), flags);
}

namespace {

void LoadStage(ModelGeomData* geom, const ModelStage& stage, bool noMips, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS],
               uint32_t instanceFlags) {
    const ModelGeom& g = geom->m_geom;
    ModelGeomMaterials& m = geom->m_materials;
    // The low seven bits index the path list and bit 7 marks a cube map: 0x83 is path 3 as a cube.
    const uint32_t path = stage.texPath & 0x7F;
    const bool cube = stage.texPath & 0x80;
    const uint32_t count = (uint32_t)g.textureNames.size();
    if (path >= count)
        return;
    if (m.baseTexs.size() < count)
        m.baseTexs.resize(count);
    const uint32_t slot = stage.mode & 0x1F;
    if (slot >= MODEL_NUM_TEX_BLITIDS) {
        // The cache is keyed by path alone, so the first stage to load a path settles its cube and
        // mip choice for later stages.
        if (!m.baseTexs[path])
            m.baseTexs[path] =
                ModelLoadTexture(geom->m_name.c_str(), g.textureNames[path].c_str(), cube, noMips ? 0x20 : 0);
        return;
    }
    // A slot already filled, by the instance or by an earlier stage, wins, and the shared texture
    // is then not loaded for it.
    if (blitTexs[slot] || (instanceFlags & MODEL_FLAG_NO_SHARED_BLIT))
        return;
    if (!m.slotTexs[slot]) {
        uint32_t flags = (cube ? 0 : GR_TEXTURE_ENABLE_MODIFICATION) | (noMips ? GR_TEXTURE_NO_MIPS : 0) |
                         ((instanceFlags & MODEL_FLAG_80) ? GR_TEXTURE_DXT1_FALLBACK : 0);
        m.slotTexs[slot] = ModelLoadTexture(geom->m_name.c_str(), g.textureNames[path].c_str(), cube, flags);
    }
    // Bit 0x20 of the mode takes the next path in the list as the slot's source: path 3 loads path
    // 4 too, and the last path has none.
    if ((stage.mode & 0x20) && !m.slotSourceTexs[slot] && path + 1 < count)
        m.slotSourceTexs[slot] =
            ModelLoadTexture(geom->m_name.c_str(), g.textureNames[path + 1].c_str(), cube, 0);
    // The instance gets its own handle, so releasing it leaves the geometry's open.
    if (m.slotTexs[slot])
        blitTexs[slot] = GrTextureDuplicate(m.slotTexs[slot]);
}

}  // namespace

void ModelLoadTextures(ModelGeomData* geom, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], uint32_t instanceFlags) {
    const ModelGeom& g = geom->m_geom;
    // The second bound cuts short a material whose stages would run past the end of the list.
    for (const ModelMtl& mtl : g.layeredMtls)
        for (uint32_t k = 0; k < mtl.stageCount && mtl.firstStage + k < g.layeredStages.size(); ++k)
            LoadStage(geom, g.layeredStages[mtl.firstStage + k], (mtl.extraFlags & 0x100) != 0, blitTexs,
                      instanceFlags);
    for (const ModelStage& stage : g.binaryStages)
        LoadStage(geom, stage, false, blitTexs, instanceFlags);
}

// No branch duplicates the handle: it still belongs to the module, the instance or the geometry.
HGrTexture ModelTexChoose(const ModelGeomData* geom, const HGrTexture* blitTexs, const ModelStage& stage) {
    const uint32_t path = stage.texPath & 0x7F;
    if (path >= geom->m_geom.textureNames.size())
        return ModelTexGetSolid(MODEL_TEX_MISSING);
    const uint32_t slot = stage.mode & 0x1F;
    if (slot < MODEL_NUM_TEX_BLITIDS && blitTexs[slot])
        return blitTexs[slot];
    const std::vector<HGrTexture>& base = geom->m_materials.baseTexs;
    // A blit slot left empty (the instance asked for no shared blit
    // textures) has no base texture loaded either: it shows as missing.
    if (path >= base.size() || !base[path])
        return ModelTexGetSolid(MODEL_TEX_MISSING);
    return base[path];
}
