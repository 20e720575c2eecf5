// Checking cluster models and handing out their geometry sets and textures.
#include "engine/model/mdlcluster.h"

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdltex.h"

namespace {

constexpr uint32_t OPEN_READ = 1;
constexpr uint32_t CLUSTER_MATERIAL_FLAGS = 0x80;  // culling off
constexpr uint32_t CLUSTER_STAGE_FLAGS = 0x40000;
constexpr uint32_t CLUSTER_STAGE_OP = 7;
constexpr uint32_t CLUSTER_GEOMETRY_FLAG = MODEL_GEOMETRY_FLAG_CLASS_1000;
constexpr uint32_t TEXCOORD_BITS = GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);
constexpr uint32_t TEXTURE_FLAGS = 2;

bool HasParts(const ModelGeom& g) {
    return !g.meshes.empty() || !g.clouds.empty() || !g.streaks.empty() || !g.lightnings.empty() ||
           !g.cloths.empty();
}

// Whether the geometry can be drawn merged: one mesh with one material of
// one stage form.
bool IsCluster(const ModelGeom& g, const char16_t* name) {
    // The two material counts must add up to one, so the single material may be of either kind. A
    // binary one is accepted without the stage checks below. The test for texture names lets the
    // caller take the first one unchecked.
    if (g.meshes.size() != 1 || g.layeredMtls.size() + g.binaryMtls.size() != 1 || g.stageModeFlag != 0 ||
        g.textureNames.empty())
        return false;
    if (g.layeredMtls.empty())
        return true;
    const ModelMtl& m = g.layeredMtls[0];
    // No material flag but the culling one may be set: 0x80 passes, 0 passes with a warning, 0x81
    // is refused. The stage index is checked here because it comes from the file and is used right
    // after.
    if ((m.grFlags & ~CLUSTER_MATERIAL_FLAGS) || !m.stageCount || m.firstStage >= g.layeredStages.size())
        return false;
    const ModelStage& first = g.layeredStages[m.firstStage];
    if ((first.flags & ~CLUSTER_STAGE_FLAGS) || first.op != CLUSTER_STAGE_OP)
        return false;
    if (!(m.grFlags & CLUSTER_MATERIAL_FLAGS))
        LogMsg(LOG_WARNING, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", MdlDisplayName(name).c_str());
    return true;
}

// Shares the set already built for the data if there is a usable one, else creates one from the
// finest stored arrays, index 0. Either way the caller gets a handle of its own, which outlives
// the release of the data. It needs the single mesh that IsCluster has confirmed.
HGrGeoset MeshSet(const ModelGeomData* data) {
    if (data->m_gr.built && !data->m_gr.broken && !data->m_gr.meshLevels.empty())
        return (HGrGeoset)HandleDuplicate(data->m_gr.meshLevels[0]);
    const ModelMesh& m = data->m_geom.meshes[0];
    return GrGeosetCreateGrouped(m.vertexCount, m.fvf, m.vertices.data(), m.indexCount[0], m.indices[0].data(),
                                 (uint32_t)m.groupTransformCounts.size(),
                                 m.groupTransformCounts.empty() ? nullptr : m.groupTransformCounts.data(),
                                 (uint32_t)m.transformIndices.size(),
                                 m.transformIndices.empty() ? nullptr : m.transformIndices.data(), 0);
}

}  // namespace

// Works in two passes, first loading and then filling the outputs. The per-file arrays and
// textures all need room for fileNameCount entries, but textures is packed by distinct path: files
// using A, B, A get the indices 0, 1, 0, a count of 2, and a null third texture.
void ModelGetClusterInfo(uint32_t fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                         uint32_t* textureIndices, HGrTexture* textures, uint32_t* clusterFlags,
                         uint32_t* textureCount) {
    ASSERTMSG(fileNameCount, "fileNameCount");
    ASSERTMSG(fileNames, "fileNames");
    ASSERTMSG(geosets, "geosets");
    ASSERTMSG(textureIndices, "textureIndices");
    ASSERTMSG(textures, "textures");
    ASSERTMSG(clusterFlags, "clusterFlags");
    ASSERTMSG(textureCount, "textureCount");

    // Every file opened first, so that their reads overlap.
    std::vector<HFile> open(fileNameCount);
    for (uint32_t i = 0; i < fileNameCount; ++i)
        open[i] = ModelFileOpen(fileNames[i], OPEN_READ);
    // Entries start null and stay so for a file that cannot be opened or loaded, or that has
    // nothing to draw; the second pass skips those without an error message.
    std::vector<ModelGeomData*> geoms(fileNameCount);
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        if (!open[i])
            continue;
        ModelGeomData* g = nullptr;
        ModelLoadFiles(fileNames[i], &g, nullptr, nullptr);
        HandleClose(open[i]);
        if (!g)
            continue;
        // This hold lasts until the loop at the end, because the second pass reads the geometry
        // after further files have been loaded.
        ModelDataAcquire(g);
        if (!HasParts(g->m_geom)) {
            ModelDataRelease(g, false);
            continue;
        }
        geoms[i] = g;
    }

    std::vector<std::u16string> paths;
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        // Defaults are set before anything can skip the file. As 0 is also a real texture index,
        // only a null geoset tells the caller that the file was refused.
        geosets[i] = nullptr;
        textureIndices[i] = 0;
        clusterFlags[i] = 0;
        const ModelGeomData* data = geoms[i];
        if (!data)
            continue;
        const ModelGeom& g = data->m_geom;
        HGrGeoset set = IsCluster(g, fileNames[i]) ? MeshSet(data) : nullptr;
        if (!set) {
            LogMsg(LOG_ERROR, "Model: GetClusterInfo failed on '%S' %s", MdlDisplayName(fileNames[i]).c_str(),
                   "(undefined)");
            continue;
        }
        geosets[i] = set;
        const std::u16string path = ModelResolvePath(fileNames[i], g.textureNames[0].c_str());
        uint32_t index = 0;
        // Paths are compared without regard to case, so two spellings of one file share a texture.
        while (index < paths.size() && StrCmpI(paths[index].c_str(), path.c_str()))
            ++index;
        if (index == paths.size()) {
            paths.push_back(path);
            // The index stays inside the caller's array, since a file adds at most one path and
            // there are never more paths than files.
            textures[index] = GrTextureCreateFromFile(path.c_str(), TEXTURE_FLAGS);
        }
        textureIndices[i] = index;
        clusterFlags[i] = ((g.geometryFlags & CLUSTER_GEOMETRY_FLAG) ? MODEL_CLUSTER_FLAG_GEOMETRY : 0) |
                          ((g.meshes[0].fvf & TEXCOORD_BITS) ? MODEL_CLUSTER_FLAG_TEXCOORDS : 0);
    }
    *textureCount = (uint32_t)paths.size();
    // Clears the unused tail, so the caller can go through all fileNameCount entries without
    // meeting stale handles.
    for (uint32_t i = (uint32_t)paths.size(); i < fileNameCount; ++i)
        textures[i] = nullptr;
    for (ModelGeomData* g : geoms)
        if (g)
            ModelDataRelease(g, false);
}
