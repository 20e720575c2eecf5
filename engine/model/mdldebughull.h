// The shapes of the debug display made from collision data: the faces of a
// convex hull given by its bounding planes (each plane's polygon is a large
// square on the plane cut by every other plane), and the quads of the
// path chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr float MODEL_HULL_EXTENT = 100000.0f;

// planes: count planes of four floats (normal x, y, z, distance d); points
// with n.p + d below 0 are inside. A normal that is not of unit length is
// made so (d with it); a plane without a direction bounds nothing and is
// left out. Per face vertex: its position and its plane's unit normal;
// indices make triangle fans, three per triangle.
struct ModelHullFaces {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<uint16_t> indices;
};
void ModelDebugHullFaces(const float* planes, uint32_t count, ModelHullFaces* out);

constexpr uint32_t MODEL_SHAPE_BYTES = 16;
constexpr uint8_t MODEL_SHAPE_LONE = 0x1;
constexpr uint8_t MODEL_SHAPE_CHAIN_END = 0x2;

struct ModelDebugTriangles {
    std::vector<float> positions;  // three per vertex
    std::vector<uint16_t> indices;
};

// From path point records (16 bytes: byte 1 flags, byte 2 kind, then x, y,
// z): an upright wall per segment (kind 0 into walls[0], others walls[1]),
// a flat strip per segment (flat[0] / flat[1]) and a square per lone
// point (flat[2]). True when a chain start had nothing to go on to.
struct ModelDebugPaths {
    ModelDebugTriangles walls[2];
    ModelDebugTriangles flat[3];
};
bool ModelDebugPathQuads(const uint8_t* records, size_t count, ModelDebugPaths* out);
