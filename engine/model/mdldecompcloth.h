// Packed cloth records expanded into full ones: vertices reordered, a
// coarser simulation mesh with the render vertices it drops bound to its
// triangles, and distance constraints for both meshes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/services/meshreduce/meshreduceadj.h"

// Expands count packed records from the section's bytes (each must lie
// within them) and appends the full records to out. False when a record is
// malformed (counts past the section, indices out of range, unused vertices).
bool MdlDecompCloth(const void* section, size_t size, uint32_t count, std::vector<uint8_t>* out);

// The constraint pairs (u16 vertex pairs, an edge of two locked vertices
// left out) and their rest lengths over a triangle list.
void MdlClothConstraints(uint32_t vertexCount, uint32_t stride, const uint8_t* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t lockCount, const MeshReduceAdjacency* adjacency,
                         bool bend, std::vector<uint16_t>* pairs, std::vector<float>* lengths);

// True when every edge of the triangles reaches a locked vertex (numbers
// below lockCount); else logs the first edge that does not.
bool MdlClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices, uint32_t lockCount);
