#include "ui/uicardplate.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float HALF = 0.195f;         // the tile's half width
constexpr float CORNER = 0.04f;        // radius of its outer corners
constexpr float RIM = 0.185f;          // half width of the raised rim
constexpr float FACE = 0.17f;          // half width of the flat face
constexpr float RIM_Z = -0.019f;       // the rim stands towards the viewer
constexpr float EDGE_Z = 0.016f;       // the outer edge falls away
constexpr float FACE_Z = 0.0f;
constexpr uint32_t ARC_STEPS = 6;      // points per corner arc

struct Vertex {
    float x, y, z;
    uint32_t group;
    float nx, ny, nz;
    float u, v;
};

// Group of a point: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
uint32_t GroupOf(float x, float y) {
    return (x > 0 ? 1u : 0u) | (y < 0 ? 2u : 0u);
}

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    UiCardPlateMesh view{};

    // One contour: a rounded square of half width h, corners of radius r,
    // counter-clockwise from the upper right corner; none of its points lies
    // on an axis, so each belongs to one corner group.
    static std::vector<Vertex> Contour(float h, float r, float z, float tilt) {
        std::vector<Vertex> out;
        const float cx[4] = {1, -1, -1, 1}, cy[4] = {1, 1, -1, -1};
        for (int c = 0; c < 4; ++c) {
            float start = 1.5707963f * (float)c;
            for (uint32_t k = 0; k < ARC_STEPS; ++k) {
                float a = start + 1.5707963f * ((float)k + 0.5f) / (float)ARC_STEPS;
                float dx = std::cos(a), dy = std::sin(a);
                float x = cx[c] * (h - r) + r * dx, y = cy[c] * (h - r) + r * dy;
                float nx = dx * tilt, ny = dy * tilt, nz = -std::sqrt(1.0f - tilt * tilt);
                float u = std::fmin(std::fmax(x / (2 * HALF) + 0.5f, 0.0005f), 0.9995f);
                float v = std::fmin(std::fmax(0.5f - y / (2 * HALF), 0.0005f), 0.9995f);
                out.push_back({x, y, z, GroupOf(x, y), nx, ny, nz, u, v});
            }
        }
        return out;
    }

    Mesh() {
        std::vector<std::vector<Vertex>> rings = {Contour(FACE, CORNER * 0.5f, FACE_Z, 0.0f),
                                                  Contour(RIM, CORNER * 0.8f, RIM_Z, 0.3f),
                                                  Contour(HALF, CORNER, EDGE_Z, 0.8f)};
        const uint32_t per = (uint32_t)rings[0].size();
        // Vertices are stored group by group; remember where each went.
        std::vector<std::vector<uint16_t>> at(rings.size(), std::vector<uint16_t>(per));
        for (uint32_t g = 0; g < 4; ++g)
            for (uint32_t ring = 0; ring < rings.size(); ++ring)
                for (uint32_t k = 0; k < per; ++k)
                    if (rings[ring][k].group == g) {
                        at[ring][k] = (uint16_t)vertices.size();
                        vertices.push_back(rings[ring][k]);
                    }
        // The face: a fan over the convex inner contour.
        for (uint32_t k = 1; k + 1 < per; ++k) {
            indices.push_back(at[0][0]);
            indices.push_back(at[0][k + 1]);
            indices.push_back(at[0][k]);
        }
        // The bevel: strips between neighbouring contours.
        for (uint32_t ring = 0; ring + 1 < rings.size(); ++ring)
            for (uint32_t k = 0; k < per; ++k) {
                uint32_t n = (k + 1) % per;
                uint16_t a = at[ring][k], b = at[ring][n], c = at[ring + 1][k], d = at[ring + 1][n];
                uint16_t quad[6] = {a, b, c, c, b, d};
                indices.insert(indices.end(), quad, quad + 6);
            }
        static_assert(sizeof(Vertex) == UI_CARD_PLATE_VERTEX_FLOATS * 4, "vertex of 36 bytes");
        view = {(uint32_t)vertices.size(), vertices.data(), (uint32_t)indices.size(), indices.data()};
    }
};

}  // namespace

const UiCardPlateMesh& UiCardPlateGetMesh() {
    static const Mesh mesh;
    return mesh.view;
}
