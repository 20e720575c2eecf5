// Model files loaded into shared, cached objects: one geometry and one
// skeleton per file name (archive id or disk path), read once and kept while
// instances hold them, then for at least 125 ms on the unused list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/grgeo.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"

constexpr uint32_t MODEL_DATA_SKELETON = 0;
constexpr uint32_t MODEL_DATA_GEOMETRY = 1;
constexpr uint32_t MODEL_UNUSED_MS = 125;
constexpr uint32_t MODEL_OPEN_NO_EXPAND = 2;

struct ModelData {
    virtual ~ModelData() = default;
    uint32_t m_kind = 0;
    std::u16string m_name;
    uint32_t m_instanceCount = 0;
    bool m_unused = false;
    uint32_t m_expiry = 0;
    // A composed model's own copy, outside the cache: it goes with its
    // last holder.
    bool m_private = false;
};

// Graphics objects made once from a geometry by its first instance: three
// levels of geometry set per mesh and one set per collision layer. Closed
// with the geometry.
struct ModelGeomGr {
    bool built = false;
    const char* broken = nullptr;  // the rule the geometry breaks against its skeleton
    std::vector<HGrGeoset> meshLevels;
    std::vector<HGrGeoset> collision;
    // The debug display's geosets, each kind made on first need.
    bool debugShapesRead = false;
    std::vector<HGrGeoset> hulls;
    std::vector<uint32_t> hullColors;
    HGrGeoset paths[2] = {};
    HGrGeoset flatPaths[3] = {};
    bool normalsBuilt = false, weightsBuilt = false;
    std::vector<HGrGeoset> normals;  // per mesh, null where it has none
    std::vector<HGrGeoset> weights;
    ModelGeomGr() = default;
    ModelGeomGr(const ModelGeomGr&) = delete;
    ModelGeomGr& operator=(const ModelGeomGr&) = delete;
    ~ModelGeomGr();
};

struct ModelGeomData : ModelData {
    ModelGeom m_geom{};
    ModelGeomGr m_gr;
    // Textures and material sets, loaded on first need.
    ModelGeomMaterials m_materials;
};

struct ModelSkelData : ModelData {
    ModelSkel m_skel{};
    std::vector<ModelSkelData*> m_lineage;  // acquired component skeletons
    // For a private copy: the cached skeleton it copies (acquired).
    ModelSkelData* m_parent = nullptr;
};

// Makes sure the wanted objects of a file are cached and points at them
// (without a reference). With fileOut the caller gets the open full stream
// (or null) and closes it. Failures leave empty objects and are logged.
void ModelLoadFiles(const char16_t* fileName, ModelGeomData** geomOut, ModelSkelData** skelOut, HFile* fileOut);

// The full form of a model file opened for reading: an archive file's
// stream 2 (expanded from stream 0 first unless MODEL_OPEN_NO_EXPAND), or
// the disk file.
HFile ModelFileOpen(const char16_t* fileName, uint32_t openFlags);

void ModelDataAcquire(ModelData* data);
void ModelDataRelease(ModelData* data, bool destroyNow);
// Destroys unused objects whose time has passed, oldest first.
void ModelDataExpireUnused();
// Called when the last model instance of the process goes: without the keep
// switch every unused object goes at once.
void ModelDataLastInstanceGone();

// The number of cached objects, and the clock of the unused list (tests).
uint32_t ModelDataCount();
void ModelDataSetClock(uint32_t (*now)());

// Whether an object of the kind is cached under the name, without loading
// it (preloading asks).
bool ModelDataIsCached(uint32_t kind, const char16_t* name);
