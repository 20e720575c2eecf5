// Cluster models: single-mesh model files that ground cover draws merged
// in large numbers. Their geometry sets and textures are handed out here.
#pragma once

#include <cstdint>

#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"

constexpr uint32_t MODEL_CLUSTER_FLAG_GEOMETRY = 0x1;  // geometry flag 0x20
constexpr uint32_t MODEL_CLUSTER_FLAG_TEXCOORDS = 0x2;

// Per file: a new geometry set handle (null when the file is missing or
// not a cluster model, logged), the index of its texture in textures and
// its cluster flags. textures gets the distinct textures, loaded once each;
// its slots past *textureCount (up to fileNameCount) are cleared. The
// caller owns the handles.
void ModelGetClusterInfo(uint32_t fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                         uint32_t* textureIndices, HGrTexture* textures, uint32_t* clusterFlags,
                         uint32_t* textureCount);
