// Readers of the collision form of a model file (archive stream 11, or the
// disk file itself): class flags, shapes, bounding cylinders and planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/file.h"
#include "engine/model/mdlfile.h"

// From the bytes of a type-2 container. Missing chunks and chunks of other
// versions are ignored; a malformed chunk gives nothing. Each output may be
// null.
void ModelReadShapesFrom(const void* data, size_t size, uint32_t* skeletonFlagsOut, uint32_t* geometryFlagsOut,
                         std::vector<uint8_t>* shapes, std::vector<ModelCylinder>* records);
// Plane groups of chunk 4011: one code byte (12, 13, 14, 4, 8 for the types
// 0 to 4), one plane count and count planes of four f32 per group. A group
// type above 4 or a group past the chunk end ends the reading.
void ModelReadPlanesFrom(const void* data, size_t size, std::vector<uint8_t>* flags,
                         std::vector<uint32_t>* planeCounts, std::vector<float>* planes);

// The same over an open collision file.
void ModelFileReadShapes(HFile file, uint32_t* skeletonFlagsOut, uint32_t* geometryFlagsOut,
                         std::vector<uint8_t>* shapes, std::vector<ModelCylinder>* records);
void ModelFileReadPlanes(HFile file, std::vector<uint8_t>* flags, std::vector<uint32_t>* planeCounts,
                         std::vector<float>* planes);
