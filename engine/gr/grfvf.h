// Vertex formats: one 32-bit word of GR_FVF_ bits describes every
// interleaved vertex array of the core and of the back end's vertex buffers.
// Each set bit adds one component; components lie in bit order, lowest bit
// first, tightly packed and little-endian. Bits 16 to 31 take no part in the
// layout.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

constexpr uint32_t GR_FVF_POSITION = 0x1;       // x, y, z as f32
constexpr uint32_t GR_FVF_GROUP = 0x2;          // u32 group word; the low byte picks the group transform
constexpr uint32_t GR_FVF_NORMAL = 0x4;         // x, y, z as f32
constexpr uint32_t GR_FVF_DIFFUSE = 0x8;        // u32 0xAARRGGBB
constexpr uint32_t GR_FVF_TANGENT = 0x10;       // x, y, z as f32
constexpr uint32_t GR_FVF_BITANGENT = 0x20;     // x, y, z as f32
constexpr uint32_t GR_FVF_TANGENT_FRAME = 0x40;  // three packed vectors: normal, tangent, bitangent
constexpr uint32_t GR_FVF_TEXCOORD0 = 0x100;    // set k is 0x100 << k: u, v as f32
constexpr uint32_t GR_FVF_TEXCOORD_MASK = 0xFF00;
constexpr uint32_t GR_FVF_MAX_TEXCOORDS = 8;

// The bits of n coordinate sets from set 0 on.
constexpr uint32_t GR_FVF_TEXCOORDS(uint32_t n) {
    return ((1u << n) - 1) << 8;
}

// One more than the highest coordinate set present, 0 without any.
constexpr uint32_t GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    uint32_t sets = (fvf & GR_FVF_TEXCOORD_MASK) >> 8;
    uint32_t count = 0;
    while (sets) {
        ++count;
        sets >>= 1;
    }
    return count;
}

// Bytes per vertex.
uint32_t GrFvfGetStride(uint32_t fvf);

// A direction with coordinates in [-1, 1] as a colour-shaped word: x in
// bits 16-23, y in 8-15, z in 0-7, each mapped to 0..255.
uint32_t GrFvfPackVector(const Coord3f* v);

// Up-call 15: converts count vertices; sources with groups converted to a
// format without them are moved by their group transforms.
void GrFvfConvertVertices(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* transforms);

// Up-call 14: one distance per vertex to the plane that the vertex's group
// picks (the first without groups).
void GrFvfComputePlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                                const float (*planes)[4]);
