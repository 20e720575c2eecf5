/*
 * Builds boxes, cylinders, discs and rectangles as geosets or one-submodel models, and one-colour
 * textures, cube maps and materials. Each shape fills a list of vertices and 16-bit indices, which
 * MakeGeoset packs into one format and MakeModel joins with a material. Refused arguments give a
 * null geoset, and MakeModel passes that on as a null model. The solid colours share one
 * compressed 4 x 4 block, which serves as each mip level and cube face. Handles made on the way
 * are closed once the final object has been requested.
 */
#include "engine/gr/grbuild.h"

#include <cmath>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t BUILD_FVF = 0x0105;
constexpr float TWO_PI = 6.2831855f;
constexpr float PI = 3.1415927f;
// Indices are 16 bits: a cylinder has 4 rings + 6 vertices, a disc rings + 1.
constexpr uint32_t MAX_CYLINDER_RINGS = (0x10000 - 6) / 4;
// At this limit the highest index is exactly 65535. A cylinder at its own limit of 16382 rings has
// 65534 vertices.
constexpr uint32_t MAX_DISC_RINGS = 0x10000 - 1;

struct BuildVertex {
    float p[3], n[3], uv[2];
};

BuildVertex Vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    return BuildVertex{{x, y, z}, {nx, ny, nz}, {u, v}};
}

HGrGeoset MakeGeoset(const std::vector<BuildVertex>& vertices, const std::vector<uint16_t>& indices) {
    // Field by field into the interleaved array: the 32-byte layout of 0x0105.
    std::vector<float> raw;
    raw.reserve(vertices.size() * 8);
    for (const BuildVertex& v : vertices) {
        raw.insert(raw.end(), v.p, v.p + 3);
        raw.insert(raw.end(), v.n, v.n + 3);
        raw.insert(raw.end(), v.uv, v.uv + 2);
    }
    return GrGeosetCreate((uint32_t)vertices.size(), BUILD_FVF, raw.data(), (uint32_t)indices.size(), indices.data(),
                          0);
}

// One submodel; the model keeps its own reference on the geoset.
HGrModel MakeModel(HGrGeoset geoset, HGrMaterial material) {
    if (!geoset)
        return nullptr;
    HGrGeometry geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The local reference is given up even if GrModelCreate failed, so the geoset cannot leak.
    HandleClose(geoset);
    return model;
}

// The angles of the round shapes grow by the single-precision step.
std::vector<float> Angles(uint32_t rings) {
    // One more angle than rings, the last being about a full turn. The step is added up and
    // rounding gathers, so that last angle need not have the sine and cosine of 0: the cylinder
    // overwrites it and the disc does not use it.
    std::vector<float> angles(rings + 1);
    float step = TWO_PI / (float)rings, a = 0;
    for (uint32_t i = 0; i <= rings; ++i, a += step)
        angles[i] = a;
    return angles;
}

}  // namespace

HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint) {
    // Written as a negated comparison so that a NaN is refused as well. Equal values pass and give
    // a flat box.
    if (!(maxPoint.x >= minPoint.x)) {
        ASSERTMSG(0, "maxPoint.x >= minPoint.x");
        return nullptr;
    }
    if (!(maxPoint.y >= minPoint.y)) {
        ASSERTMSG(0, "maxPoint.y >= minPoint.y");
        return nullptr;
    }
    if (!(maxPoint.z >= minPoint.z)) {
        ASSERTMSG(0, "maxPoint.z >= minPoint.z");
        return nullptr;
    }
    const Coord3f& m = minPoint;
    const Coord3f& M = maxPoint;
    float cx = (m.x + M.x) * 0.5f, cy = (m.y + M.y) * 0.5f;
    // Corners are repeated because each face needs its own normal and texture coordinates.
    // Vertices 0 to 4 are the bottom with its centre first, 5 to 9 the top, then four for each
    // side. The sides take a quarter of u each and v from 0.25 to 0.75; the caps run from there to
    // v = 0 and v = 1 at their centres.
    const std::vector<BuildVertex> vertices = {
        Vertex(cx, cy, m.z, 0, 0, -1, 0, 0),          Vertex(m.x, m.y, m.z, 0, 0, -1, 0, 0.25f),
        Vertex(M.x, m.y, m.z, 0, 0, -1, 0.25f, 0.25f), Vertex(M.x, M.y, m.z, 0, 0, -1, 0.5f, 0.25f),
        Vertex(m.x, M.y, m.z, 0, 0, -1, 0.75f, 0.25f), Vertex(cx, cy, M.z, 0, 0, 1, 0, 1),
        Vertex(m.x, m.y, M.z, 0, 0, 1, 0, 0.75f),      Vertex(M.x, m.y, M.z, 0, 0, 1, 0.25f, 0.75f),
        Vertex(M.x, M.y, M.z, 0, 0, 1, 0.5f, 0.75f),   Vertex(m.x, M.y, M.z, 0, 0, 1, 0.75f, 0.75f),
        Vertex(m.x, m.y, m.z, 0, -1, 0, 0, 0.25f),     Vertex(M.x, m.y, m.z, 0, -1, 0, 0.25f, 0.25f),
        Vertex(m.x, m.y, M.z, 0, -1, 0, 0, 0.75f),     Vertex(M.x, m.y, M.z, 0, -1, 0, 0.25f, 0.75f),
        Vertex(M.x, m.y, m.z, 1, 0, 0, 0.25f, 0.25f),  Vertex(M.x, M.y, m.z, 1, 0, 0, 0.5f, 0.25f),
        Vertex(M.x, m.y, M.z, 1, 0, 0, 0.25f, 0.75f),  Vertex(M.x, M.y, M.z, 1, 0, 0, 0.5f, 0.75f),
        Vertex(M.x, M.y, m.z, 0, 1, 0, 0.5f, 0.25f),   Vertex(m.x, M.y, m.z, 0, 1, 0, 0.75f, 0.25f),
        Vertex(M.x, M.y, M.z, 0, 1, 0, 0.5f, 0.75f),   Vertex(m.x, M.y, M.z, 0, 1, 0, 0.75f, 0.75f),
        Vertex(m.x, M.y, m.z, -1, 0, 0, 0.75f, 0.25f), Vertex(m.x, m.y, m.z, -1, 0, 0, 1, 0.25f),
        Vertex(m.x, M.y, M.z, -1, 0, 0, 0.75f, 0.75f), Vertex(m.x, m.y, M.z, -1, 0, 0, 1, 0.75f),
    };
    // Four triangles fan around each cap centre, then two make each side, 48 indices in all. The
    // order within a triangle matches the normal: for 10, 11, 12 the cross product of the edges
    // from 10 points to -y.
    static const std::vector<uint16_t> BOX_INDICES = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,
                                                      5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
                                                      10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17,
                                                      18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return MakeGeoset(vertices, BOX_INDICES);
}

HGrGeoset GrBuildCylinder(const Coord3f& center, float radius, const float zRange[2], uint32_t rings) {
    if (rings < 3) {
        ASSERTMSG(0, "rings >= 3");
        return nullptr;
    }
    if (rings > MAX_CYLINDER_RINGS) {
        ASSERTMSG(0, "rings <= MAX_CYLINDER_RINGS");
        return nullptr;
    }
    const uint32_t n = rings;
    const float cx = center.x, cy = center.y, r = radius, z0 = zRange[0], z1 = zRange[1];
    // L is the angle from the centre up to the rim as a fraction of a half turn, and sets how much
    // of v the side takes. Height 2 and radius 1 give atan2(1, 1) / PI = 0.25, so the side runs
    // from v = 0.25 to 0.75.
    const float L = std::atan2(std::fabs(z1 - z0) * 0.5f, r) / PI;
    const float vT = 0.5f + L, vB = 0.5f - L;
    std::vector<float> angles = Angles(n);
    angles[n] = 0;  // the seam closes exactly
    // The index loops rely on this order: top centre, n + 1 top rim vertices, bottom centre, n + 1
    // bottom rim vertices, then side pairs. For n = 8 these start at 0, 1, 10, 11 and 20, and the
    // last is 37.
    std::vector<BuildVertex> v(4 * n + 6);
    v[0] = Vertex(cx, cy, z1, 0, 0, 1, 0.5f, 1);
    v[n + 2] = Vertex(cx, cy, z0, 0, 0, -1, 0.5f, 0);
    // Column n stands where column 0 does but has u = 1 instead of 0, so the last segment does not
    // run the texture backwards.
    for (uint32_t i = 0; i <= n; ++i) {
        float c = std::cos(angles[i]), s = std::sin(angles[i]);
        float x = cx + r * c, y = cy + r * s, u = (float)i / (float)n;
        v[1 + i] = Vertex(x, y, z1, 0, 0, 1, u, vT);
        v[n + 3 + i] = Vertex(x, y, z0, 0, 0, -1, u, vB);
        v[2 * n + 4 + 2 * i] = Vertex(x, y, z1, c, s, 0, u, vT);
        v[2 * n + 5 + 2 * i] = Vertex(x, y, z0, c, s, 0, u, vB);
    }
    std::vector<uint16_t> idx;
    idx.reserve(12 * n);
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t tri[3] = {0, j + 1, j + 2};
        idx.insert(idx.end(), tri, tri + 3);
    }
    // The two rim vertices are swapped compared with the top, so that the triangles face down.
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t tri[3] = {n + 2, n + 4 + j, n + 3 + j};
        idx.insert(idx.end(), tri, tri + 3);
    }
    for (uint32_t j = 0; j < n; ++j) {
        // Even steps from 2n + 4 are top vertices, each followed by the one below it. For n = 8
        // and j = 7, s is 34 and s + 3 is 37, the last vertex.
        uint32_t s = 2 * n + 4 + 2 * j;
        const uint32_t quad[6] = {s, s + 1, s + 2, s + 2, s + 1, s + 3};
        idx.insert(idx.end(), quad, quad + 6);
    }
    return MakeGeoset(v, idx);
}

HGrModel GrBuildCylinderModel(const Coord3f& center, float radius, const float zRange[2], uint32_t rings,
                              HGrMaterial material) {
    return MakeModel(GrBuildCylinder(center, radius, zRange, rings), material);
}

HGrModel GrBuildDisc(const Coord3f& center, float radius, uint32_t rings, uint32_t mapping, HGrMaterial material) {
    if (rings < 3) {
        ASSERTMSG(0, "rings >= 3");
        return nullptr;
    }
    if (rings > MAX_DISC_RINGS) {
        ASSERTMSG(0, "rings <= MAX_DISC_RINGS");
        return nullptr;
    }
    if (!HandleLookup(material, GR_KEY_MATERIAL)) {
        ASSERTMSG(0, "materialPtr");
        return nullptr;
    }
    const uint32_t n = rings;
    const std::vector<float> angles = Angles(n);
    std::vector<BuildVertex> v(n + 1);
    v[0] = mapping == 1 ? Vertex(center.x, center.y, center.z, 0, 0, -1, 0.5f, 0.5f)
                        : Vertex(center.x, center.y, center.z, 0, 0, -1, 0, 0);
    for (uint32_t k = 1; k <= n; ++k) {
        float c = std::cos(angles[k - 1]), s = std::sin(angles[k - 1]);
        // Mapping 1 fits the disc into 0 to 1 with v running against y; the others use -1 to 1
        // along y. The topmost point gets (0.5, 0) or (0, 1).
        float u = mapping == 1 ? 0.5f + 0.5f * c : c, w = mapping == 1 ? 0.5f - 0.5f * s : s;
        v[k] = Vertex(center.x + radius * c, center.y + radius * s, center.z, 0, 0, -1, u, w);
    }
    std::vector<uint16_t> idx;
    idx.reserve(3 * n);
    for (uint32_t k = 1; k <= n; ++k) {
        // The remainder closes the ring by index: with n = 8, k = 8 is joined to vertex 1. No seam
        // vertex is needed, since the texture coordinates follow the position.
        const uint32_t tri[3] = {0, k % n + 1, k};
        idx.insert(idx.end(), tri, tri + 3);
    }
    return MakeModel(MakeGeoset(v, idx), material);
}

HGrGeoset GrBuildRectGeoset(const float rect[4], float depth, uint32_t mapping) {
    static const float UNIT[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    static const float SIGNED[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const float(*uv)[2] = mapping == 1 ? UNIT : SIGNED;
    // The rectangle is x0, y0, x1, y1, and the corners must keep the order of the two tables
    // above.
    const float corner[4][2] = {{rect[0], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[1]}, {rect[2], rect[3]}};
    std::vector<BuildVertex> v;
    for (int i = 0; i < 4; ++i)
        v.push_back(Vertex(corner[i][0], corner[i][1], depth, 0, 0, -1, uv[i][0], uv[i][1]));
    static const std::vector<uint16_t> RECT_INDICES = {0, 1, 2, 2, 1, 3};
    return MakeGeoset(v, RECT_INDICES);
}

HGrModel GrBuildRect(const float rect[4], float depth, uint32_t mapping, HGrMaterial material) {
    return MakeModel(GrBuildRectGeoset(rect, depth, mapping), material);
}

// Alpha 0 and 255 give DXT1 and fill only the first 8 bytes of block; other values, such as
// 0x80FF0000, give DXT5 and fill all 16. The colour bits are dropped when alpha is 0.
void GrSolidColorBlock(const uint32_t& color, uint32_t* format, uint8_t block[16]) {
    uint32_t alpha = color >> 24, part[2];
    if (alpha == 0) {
        // Both ends 0xFFFF, every index 3: clear in the three-colour order.
        *format = GR_FMT_DXT1;
        for (int i = 0; i < 8; ++i)
            block[i] = 0xFF;
    } else if (alpha == 255) {
        *format = GR_FMT_DXT1;
        ImgDxtSolidColor(part, color & 0xFFFFFF, true);
        ByteStoreU32(block, part[0]);
        ByteStoreU32(block + 4, part[1]);
    } else {
        *format = GR_FMT_DXT5;
        ImgDxtSolidAlpha(part, alpha);
        ByteStoreU32(block, part[0]);
        ByteStoreU32(block + 4, part[1]);
        // In DXT5 the colour half follows the 8 alpha bytes, hence the offsets 8 and 12.
        ImgDxtSolidColor(part, color & 0xFFFFFF, false);
        ByteStoreU32(block + 8, part[0]);
        ByteStoreU32(block + 12, part[1]);
    }
}

HGrTexture GrTextureCreateSolidEx(const uint32_t& color, uint32_t textureFlags) {
    uint8_t block[16];
    uint32_t format;
    GrSolidColorBlock(color, &format, block);
    // 4 x 4, 2 x 2 and 1 x 1 all take the one block.
    const void* const levels[3] = {block, block, block};
    const Coord2u dims = {4, 4};
    return GrTextureCreate(levels, format, &dims, 3, textureFlags);
}

HGrTextureCube GrTextureCubeCreateSolid(const uint32_t& color, uint32_t textureFlags) {
    uint8_t block[16];
    uint32_t format;
    GrSolidColorBlock(color, &format, block);
    const void* const levels[3] = {block, block, block};
    const void* const* const faces[6] = {levels, levels, levels, levels, levels, levels};
    const Coord2u dims = {4, 4};
    // The ownership flag is cleared because all 18 level pointers lead to one block on this
    // function's stack, which nobody else may free.
    return GrTextureCubeCreate(faces, format, &dims, 3, textureFlags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTexture GrTextureCreateSolid(const uint32_t& color) {
    return GrTextureCreateSolidEx(color, 0);
}

HGrMaterial GrMaterialCreateSolid(const uint32_t& color, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateSolidEx(color, textureFlags);
    // The opaque test is the one GrSolidColorBlock makes, so clear and partly clear colours share
    // operation 7.
    const uint32_t op = (color >> 24) == 255 ? 0 : 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    HandleClose(texture);
    return material;
}

HGrMaterial GrMaterialCreateSolidBasic(const uint32_t& color) {
    return GrMaterialCreateSolid(color, 0, 0);
}
