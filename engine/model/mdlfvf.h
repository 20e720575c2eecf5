// Vertex formats of model meshes: the file form stored in model files, its
// graphics form, and the interleaving of separate component streams.
#pragma once

#include <cstdint>

// The graphics format of a file vertex format.
uint16_t ModelFvfFromFile(uint32_t fileFvf);

// A file format from its components; answers (and stores) the stride of its
// graphics form. Groups are added when forced or when more than one bone
// blends.
uint32_t ModelFvfMake(bool hasNormals, bool hasComponentA, bool hasComponentB, bool forceGroups,
                      uint32_t texCoordSets, uint32_t boneCount, uint32_t* fileFvfOut, uint32_t* strideOut);

// Writes vertexCount vertices of the graphics format; each present
// component comes from its own array (12 bytes per vertex, 8 per texture
// coordinate set). With groups, group g numbers the next groupSizes[g]
// vertices.
void ModelFvfInterleave(void* destination, uint32_t graphicsFvf, uint32_t stride, uint32_t vertexCount,
                        const float* positions, const float* normals, const float* componentA,
                        const float* componentB, const float* const* texCoordSets, uint32_t groupCount,
                        const uint32_t* groupSizes);

// 1 when every texture coordinate of the two vertices agrees within 1/256.
uint32_t ModelFvfTexCoordsEqual(uint32_t graphicsFvf, uint32_t stride, const void* vertexA, const void* vertexB);
