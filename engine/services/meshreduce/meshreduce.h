// Coarser levels of a triangle mesh by quadric-error edge collapses. Only
// triangles are removed and corners moved onto existing vertices: the
// result indexes the unchanged vertex buffer. Boundary and texture-seam
// edges are held by constraint planes, welded copies of a vertex move
// together, and pinned vertices never move. Not re-entrant.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/services/meshreduce/meshreduceadj.h"

// Collapses while the cheapest one costs less than costLimit; appends the
// surviving triangles to out.
void MeshReduceToCost(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                      const uint16_t* indices, uint32_t pinnedCount, const uint16_t* pinned,
                      const MeshReduceAdjacency* adjacency, float costLimit, float boundaryWeight, float seamWeight,
                      std::vector<uint16_t>* out);

// Makes up to ((indexCount / 3) - targetTriangles) / 2 collapses; appends
// the surviving triangles to out.
void MeshReduceByCollapses(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t pinnedCount, const uint16_t* pinned,
                           const MeshReduceAdjacency* adjacency, uint32_t targetTriangles, float boundaryWeight,
                           float seamWeight, std::vector<uint16_t>* out);
