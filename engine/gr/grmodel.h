// Graphics models: submodels of geometry and one material each, with their
// transforms, colours, visibility, layer, light zones and the frustum
// snapshot they are drawn with. The device's model rendering queues them.
#pragma once

#include <cstdint>

#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HGrModel);

// Flags of GrDeviceRenderModels.
constexpr uint32_t GR_RENDER_KEEP_DEPTHS = 0x1;
constexpr uint32_t GR_RENDER_LAST_GROUP = 0x2;

// Geometry handles of any kind ('grgm').
using HGrGeometry = HGrGeoset;

HGrModel GrModelCreate(uint32_t count, const HGrGeometry* geometry, const HGrMaterial* materials,
                       const uint32_t* visible, const uint32_t* colors);
// One submodel whose geoset is the union of the geosets, each moved by its
// own world and texture transform. Refused (logged, none) for a geoset of
// several groups or a vertex total beyond 16-bit indices.
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                             const float (*xWorld)[4], const float (*yWorld)[4], const float (*zWorld)[4],
                             const float (*xTexture)[3], const float (*yTexture)[3], uint32_t texCoordModes);
HGrModel GrModelClone(HGrModel model);

void GrModelSetTag(HGrModel model, uint32_t tag);
uint32_t GrModelGetTag(HGrModel model);
void GrModelSetLayer(HGrModel model, uint32_t layer);
void GrModelSetColor(HGrModel model, const uint32_t* color);
void GrModelSetSubmodelColor(HGrModel model, uint32_t index, uint32_t color);
void GrModelSetAlpha(HGrModel model, uint32_t alpha);
void GrModelSetVisible(HGrModel model, uint32_t visible);
void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t visible);
void GrModelsSetFrustum(uint32_t count, const HGrModel* models);
void GrModelSetFrustum(HGrModel model);
void GrModelsSetGlobalLightZone(uint32_t count, const HGrModel* models);
void GrModelsSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone);
void GrModelSetSubmodelGeoset(HGrModel model, uint32_t index, HGrGeometry geometry);
void GrModelSetGeosets(HGrModel model, uint32_t count, const HGrGeometry* geometry);
void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
// constant: a shader constant slot (IGrMatConstRegister); value: four words.
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t constant, const uint32_t value[4]);
void GrModelSetTexTransform(HGrModel model, uint32_t index);
void GrModelSetBumpTransform(HGrModel model, uint32_t index);

// World transforms: the top of the world stack becomes transform index.
void GrModelSetTransform(HGrModel model, uint32_t index);
void GrModelLoadTransform(HGrModel model, uint32_t index);

// Frame draw caches.
void GrModelsCache(uint32_t count, const HGrModel* models);
void GrModelsUncache(uint32_t count, const HGrModel* models);

// Picking through the model's submodels, last first, each placed by its
// group transforms. direction must have unit length; *distance is the
// nearest hit so far and is lowered by a nearer one. radius 0 tests the
// ray, more a cylinder around it. Flags bit 0 passes translucent submodels.
uint32_t GrModelRayTest(HGrModel model, const Coord3f* origin, const Coord3f* direction, float radius,
                        float* distance, uint32_t flags);
// The vertical cylinder around (centerX, centerY) that holds every model's
// world bounds: its radius and {lowest, highest} z.
void GrModelsGetBoundingCylinder(uint32_t count, const HGrModel* models, float centerX, float centerY, float* radius,
                                 float zRange[2]);
