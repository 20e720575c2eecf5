// The adjacency of a triangle mesh: for every edge slot of every triangle,
// the triangle across it, once by vertex number and once with vertices that
// share a position welded into one; and the weld groups themselves.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t MESHREDUCE_NONE = 0xFFFFFFFF;

struct MeshReduceAdjacency {
    std::vector<uint32_t> adjacent;        // per index slot
    std::vector<uint32_t> weldedAdjacent;  // per index slot
    std::vector<uint16_t> sharedGroups;    // {count, members...} per group of two or more
};

// Slot k of triangle t is the edge from corner 3t + k to the next corner.
// Every vertex starts with its position (three f32); indices are below
// vertexCount.
void MeshReduceBuildAdjacency(uint32_t stride, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                              const uint16_t* indices, float weldTolerance, MeshReduceAdjacency* adjacency);
