// Single-colour textures and materials.
#include <gtest/gtest.h>

#include "engine/gr/grbuild.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grtexcubeint.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/tests/grshapetest.h"
#include "engine/gr/tests/grtest.h"

namespace {

class GrSolid : public GrTest {};

// Alpha 0 and 255 fit DXT1's one-bit alpha; the values between, even 1, need DXT5. The test reads
// the stored blocks directly and expands them, without going through the back end.
TEST_F(GrSolid, TexturesShowTheirColour) {
    const struct {
        uint32_t color, format;
    } cases[] = {{0x00123456, GR_FMT_DXT1}, {0x80FF2040, GR_FMT_DXT5}, {0xFF10E060, GR_FMT_DXT1},
                 {0xFFFFFFFF, GR_FMT_DXT1}, {0x01000000, GR_FMT_DXT5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.color);
        HGrTexture texture = GrTextureCreateSolid(c.color);
        auto* data = static_cast<CIGrTexture2dData*>(TextureObject(texture)->m_data);
        EXPECT_EQ(data->m_format, c.format);
        EXPECT_EQ(data->m_levels, 3u);
        EXPECT_EQ(data->m_dims.x, 4u);
        // The levels are 4, 2 and 1 pixels wide, yet each is stored as one whole 4x4 block, so 16
        // pixels are expanded and checked at each level.
        for (uint32_t level = 0; level < 3; ++level) {
            uint32_t pixels[16];
            if (c.format == GR_FMT_DXT1)
                ImgDxtExpandBlock(pixels, data->m_bits[level], IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
            else
                ImgDxtExpandBlock(pixels, data->m_bits[level], IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
            for (uint32_t p : pixels) {
                EXPECT_EQ(p >> 24, c.color >> 24);
                // The colour of a fully transparent pixel is not checked: DXT1's transparent index
                // carries no colour, so 0x123456 cannot be read back.
                if (c.color >> 24) {
                    // Block colours have 5 or 6 bits a channel. The 5-bit steps are about 8 apart,
                    // so the nearest is within 4: 0xE0 (224) becomes 27 of 31 and expands to 222.
                    // Translucent colours are given twice that room.
                    for (int s = 0; s < 24; s += 8)
                        EXPECT_NEAR((int)((p >> s) & 0xFF), (int)((c.color >> s) & 0xFF), (c.color >> 24) == 255 ? 4 : 8);
                }
            }
        }
        HandleClose(texture);
    }
}

// Checks the cube through the calls a renderer would use, type, size, levels, format and copied
// pixels, instead of reading its stored blocks. The last case turns mips off and so must have one
// level.
TEST_F(GrSolid, CubeTexturesShowTheirColourOnEveryFaceAndLevel) {
    const struct {
        uint32_t color, format, flags, levels;
    } cases[] = {{0x00123456, GR_FMT_DXT1, 0, 3},
                 {0x80FF2040, GR_FMT_DXT5, 0, 3},
                 {0xFF10E060, GR_FMT_DXT1, GR_TEXTURE_NO_MIPS, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.color);
        HGrTextureCube cube = GrTextureCubeCreateSolid(c.color, c.flags);
        CIGrTexture* reference = TextureObject((HGrTexture)cube);
        ASSERT_EQ(IGrTextureGetType(reference), DDI_TEXTURE_CUBE);
        EXPECT_TRUE(IGrTextureIsReady(reference));
        uint32_t id = IGrTextureGetId(reference);
        Coord2u dims;
        uint32_t levels, flags, format, bpp;
        GrUpTextureGetInfo(id, &dims, &levels, &flags);
        EXPECT_EQ(dims.x, 4u);
        EXPECT_EQ(dims.y, 4u);
        EXPECT_EQ(levels, c.levels);
        // The cases pass either 0 or this one flag, so the masked comparison checks that it is
        // kept when given and absent when not.
        EXPECT_EQ(flags & GR_TEXTURE_NO_MIPS, c.flags);
        ASSERT_TRUE(GrUpTextureGetFormat(id, 0, &format, &bpp));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(GrUpTextureGetType(id), DDI_TEXTURE_CUBE);
        // What the back end copies: each face's levels in "ARGB 8888".
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t level = 0; level < levels; ++level) {
                // Level sides are 4, 2 and 1. The pitch is side * 4 bytes, so the rows lie packed
                // and only the first side * side entries are filled; the array starts at zero for
                // each level.
                uint32_t side = 4 >> level, pixels[16] = {};
                DdiTextureCubeBlt(id, face, pixels, GR_FMT_ARGB_8888, side * 4, level);
                for (uint32_t i = 0; i < side * side; ++i) {
                    uint32_t p = pixels[i];
                    EXPECT_EQ(p >> 24, c.color >> 24) << face << " " << level;
                    // The alpha test in the loop condition skips the colour check for fully
                    // transparent pixels.
                    for (int s = 0; s < 24 && (c.color >> 24); s += 8)
                        EXPECT_NEAR((int)((p >> s) & 0xFF), (int)((c.color >> s) & 0xFF), 8) << face << " " << level;
                }
            }
        }
        // A second handle shares the read-only reference.
        HGrTexture again = GrTextureDuplicate((HGrTexture)cube);
        // Both handles name one object, and each has to be closed before the count after the loop
        // can reach zero.
        EXPECT_EQ(TextureObject(again), reference);
        HandleClose(again);
        HandleClose(cube);
    }
    // Data still alive here would mean that a closed cube had left a reference behind.
    EXPECT_EQ(IGrTextureCubeGetDataCount(), 0u);
}

// Each death statement runs in a child process, so the fatal error does not end this test; the
// text is matched against what the child prints.
TEST_F(GrSolid, CubeMisuseIsFatal) {
    uint8_t block[8] = {};
    const void* const levels[1] = {block};
    // All six faces share one list of one level, whose 8 bytes are exactly one 4x4 DXT1 block.
    const void* const* const faces[6] = {levels, levels, levels, levels, levels, levels};
    const Coord2u dims = {4, 4}, odd = {4, 6};
    EXPECT_DEATH(GrTextureCubeCreate(faces, GR_FMT_DXT1, &dims, 1, GR_TEXTURE_ENABLE_MODIFICATION),
                 "GR_TEXTURE_ENABLE_MODIFICATION");
    // 4 x 6 is neither square nor a whole number of 4-pixel blocks high.
    EXPECT_DEATH(GrTextureCubeCreate(faces, GR_FMT_DXT1, &odd, 1, 0), "CheckDimsError");
    EXPECT_DEATH(GrTextureCubeCreate(nullptr, GR_FMT_DXT1, &dims, 1, 0), "Assertion: bits");
}

// The same colour is built with alpha 255 and alpha 0x80: both the texture format and the shader's
// first op must follow the alpha.
TEST_F(GrSolid, MaterialsBlendOnlyWhenTranslucent) {
    for (uint32_t color : {0xFF336699u, 0x80336699u}) {
        HGrMaterial material = GrMaterialCreateSolidBasic(color);
        CIGrMaterial* m = IGrMaterialFromHandle(material);
        ASSERT_EQ(m->m_collage->m_texture.Count(), 1u);
        auto* data = static_cast<CIGrTexture2dData*>(m->m_collage->m_texture[0]->m_data);
        EXPECT_EQ(data->m_format, color >> 24 == 255 ? (uint32_t)GR_FMT_DXT1 : (uint32_t)GR_FMT_DXT5);
        EXPECT_EQ(m->m_shader->m_data->normal.op[0], color >> 24 == 255 ? 0u : 7u);
        HandleClose(material);
    }
    // The test closes only the materials, so a count of zero shows that each released the texture
    // it was built with.
    EXPECT_EQ(IGrTextureGetDataCount(), 0u);
}

class GrBuildShapes : public GrTest {};

struct ShapeCase {
    uint32_t kind;  // 0 box, 1 cylinder, 2 disc, 3 rectangle
    // The meaning depends on kind. Box: minimum x, y, z, then maximum x, y, z. Cylinder: centre x,
    // y, radius, then the two z ends. Disc: centre x, y, z, radius. Rectangle: two corners as x,
    // y, x, y, then z. Unused places are 0, since all six are sent to the reference.
    float p[6];
    // Rings matter to cylinders and discs, mapping to discs and rectangles; the other kinds leave
    // them 0.
    uint32_t rings, mapping;
};

// The builder's geoset for a case; a disc comes inside its model.
struct BuiltShape {
    // Build sets exactly one of the two. The readers below test geoset first and otherwise go
    // through the model, and the caller closes the one that is set.
    HGrGeoset geoset = nullptr;
    HGrModel model = nullptr;
};

BuiltShape Build(const ShapeCase& c, HGrMaterial material) {
    BuiltShape out;
    const float zRange[2] = {c.p[3], c.p[4]};
    switch (c.kind) {
    case 0:
        out.geoset = GrBuildBox(Coord3f{c.p[0], c.p[1], c.p[2]}, Coord3f{c.p[3], c.p[4], c.p[5]});
        break;
    case 1:
        // The centre's z is passed as 0; the height comes from zRange, which only this kind uses.
        out.geoset = GrBuildCylinder(Coord3f{c.p[0], c.p[1], 0}, c.p[2], zRange, c.rings);
        break;
    case 2: {
        out.model = GrBuildDisc(Coord3f{c.p[0], c.p[1], c.p[2]}, c.p[3], c.rings, c.mapping, material);
        break;
    }
    default:
        // The builder gets the start of p as its rectangle, the first four floats, and p[4] as the
        // height.
        out.geoset = GrBuildRectGeoset(c.p, c.p[4], c.mapping);
    }
    if (out.model)
        out.geoset = (HGrGeoset)nullptr;
    return out;
}

std::vector<float> ShapeFloats(const BuiltShape& shape) {
    if (shape.geoset)
        return GeosetFloats(shape.geoset);
    // A disc's geometry is reached through submodel 0 of its model. It belongs to the model, so it
    // is only read here and not closed.
    auto* geoset = static_cast<CIGrGeoset*>(GrModelGetSubmodelGeometry(IGrModelFromHandle(shape.model), 0));
    // The vertex store is counted in bytes, hence the division by 4 to get floats.
    std::vector<float> out(geoset->m_data->m_vertices.Count() / 4);
    std::memcpy(out.data(), geoset->m_data->m_vertices.Ptr(), out.size() * 4);
    return out;
}

std::vector<uint16_t> ShapeIndices(const BuiltShape& shape) {
    if (shape.geoset)
        return GeosetIndices(shape.geoset);
    auto* geoset = static_cast<CIGrGeoset*>(GrModelGetSubmodelGeometry(IGrModelFromHandle(shape.model), 0));
    const auto& idx = geoset->m_data->m_indices;
    return std::vector<uint16_t>(idx.Ptr(), idx.Ptr() + idx.Count());
}

// All cases are sent to the reference in one run, and its answer is then read in the same order:
// vertex count, eight floats a vertex, index count, indices. Cases may be added freely, but the
// order of reads below must keep to that layout.
TEST_F(GrBuildShapes, RandomShapesMatchTheModel) {
    std::mt19937 rng(49);
    std::uniform_real_distribution<float> pos(-100, 100), size(0, 50);
    std::vector<ShapeCase> cases;
    for (int i = 0; i < 12; ++i) {
        float x = pos(rng), y = pos(rng), z = pos(rng);
        // Rings run from 3, the fewest the builders accept, to 32, and mapping from 0 to 2.
        uint32_t rings = 3 + rng() % 30, mapping = rng() % 3;
        // Sizes are added to the minimum because the box builder refuses a maximum below it.
        // Cylinder ends and rectangle corners use pos instead, so they also come in reversed
        // order. Draws inside braces are evaluated left to right, which keeps the sequence fixed.
        cases.push_back({0, {x, y, z, x + size(rng), y + size(rng), z + size(rng)}, 0, 0});
        cases.push_back({1, {x, y, size(rng) + 0.1f, z, z + pos(rng), 0}, rings, 0});
        cases.push_back({2, {x, y, z, size(rng), 0, 0}, rings, mapping});
        cases.push_back({3, {x, y, x + pos(rng), y + pos(rng), z, 0}, 0, mapping});
    }
    // The Part's corners: a flat cylinder and a box on one point.
    cases.push_back({1, {1, 2, 3, 5, 5, 0}, 3, 0});
    cases.push_back({0, {4, 4, 4, 4, 4, 4}, 0, 0});
    ShapeBytes in;
    in.U32((uint32_t)cases.size());
    for (const ShapeCase& c : cases) {
        in.U32(c.kind);
        for (float f : c.p)
            in.F32(f);
        in.U32(c.rings);
        in.U32(c.mapping);
    }
    ShapeBytes expected{RunShapeOracle("shapes", in.bytes)};
    HGrMaterial material = GrMaterialCreateSolidBasic(0xFF808080);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ShapeCase& c = cases[k];
        SCOPED_TRACE(testing::Message() << "case " << k << " kind " << c.kind);
        BuiltShape shape = Build(c, material);
        ASSERT_TRUE(shape.geoset || shape.model);
        std::vector<float> v = ShapeFloats(shape);
        std::vector<uint16_t> idx = ShapeIndices(shape);
        uint32_t vertexCount = expected.GetU32();
        // The counts are asserted, not just expected: with a different length, the reads that
        // follow would be out of step with the reference for this case and all later ones.
        ASSERT_EQ(v.size(), vertexCount * 8u);
        for (size_t i = 0; i < v.size(); ++i) {
            float e = expected.GetF32();
            // The tolerance grows with the value: 1e-5 near zero, about 0.001 at 100.
            EXPECT_NEAR(v[i], e, 1e-5f * (1 + std::fabs(e))) << "vertex " << i / 8 << " field " << i % 8;
        }
        uint32_t indexCount = expected.GetU32();
        ASSERT_EQ(idx.size(), indexCount);
        for (uint16_t i : idx)
            EXPECT_EQ(i, expected.GetU32());
        if (c.kind == 1) {
            // The seam's last rim points are its first ones, bit for bit.
            uint32_t n = c.rings;
            // Each cap has a centre and n + 1 rim points, so the caps take 2n + 4 vertices and the
            // side's pairs follow. With n = 3, vertex 4 must equal vertex 1, and vertex 16 must
            // equal vertex 10. Only the first three of the eight fields are compared.
            for (uint32_t f = 0; f < 3; ++f) {
                EXPECT_EQ(v[(1 + n) * 8 + f], v[1 * 8 + f]);
                EXPECT_EQ(v[(2 * n + 4 + 2 * n) * 8 + f], v[(2 * n + 4) * 8 + f]);
            }
        }
        HandleClose(shape.geoset ? (void*)shape.geoset : (void*)shape.model);
    }
    HandleClose(material);
}

// A cylinder has 4n + 6 vertices and 12n indices, 18 and 36 for three rings. A disc has a centre
// and n rim points, 17 for 16 rings, and three indices a ring, 48.
TEST_F(GrBuildShapes, CountsOfTheSmallCases) {
    const float z[2] = {0, 2};
    HGrGeoset cylinder = GrBuildCylinder(Coord3f{0, 0, 0}, 1, z, 3);
    EXPECT_EQ(GeosetFloats(cylinder).size(), 18u * 8);
    EXPECT_EQ(GeosetIndices(cylinder).size(), 36u);
    HandleClose(cylinder);
    HGrMaterial material = GrMaterialCreateSolidBasic(0xFF808080);
    HGrModel disc = GrBuildDisc(Coord3f{0, 0, 0}, 1, 16, 1, material);
    BuiltShape shape{nullptr, disc};
    EXPECT_EQ(ShapeFloats(shape).size(), 17u * 8);
    EXPECT_EQ(ShapeIndices(shape).size(), 48u);
    // The model holds its own reference on the geoset and the material.
    const float rect[4] = {0, 0, 1, 1};
    HGrModel quad = GrBuildRect(rect, 1, 1, material);
    HGrModel tube = GrBuildCylinderModel(Coord3f{0, 0, 0}, 1, z, 5, material);
    // The material is closed while three models still use it; they must stay usable and close
    // normally afterwards.
    HandleClose(material);
    EXPECT_EQ(IGrModelFromHandle(quad)->m_submodel.Count(), 1u);
    EXPECT_EQ(IGrModelFromHandle(tube)->m_submodel.Count(), 1u);
    HandleClose(quad);
    HandleClose(tube);
    HandleClose(disc);
}

TEST_F(GrBuildShapes, BadArgumentsAreFatal) {
    const float z[2] = {0, 1};
    // Each box breaks the order on one axis only, so the message shows which check stopped it. The
    // ring counts of 2 below are one under the minimum.
    EXPECT_DEATH(GrBuildBox(Coord3f{1, 0, 0}, Coord3f{0, 1, 1}), "maxPoint.x >= minPoint.x");
    EXPECT_DEATH(GrBuildBox(Coord3f{0, 0, 2}, Coord3f{1, 1, 1}), "maxPoint.z >= minPoint.z");
    EXPECT_DEATH(GrBuildCylinder(Coord3f{0, 0, 0}, 1, z, 2), "rings >= 3");
    HGrMaterial material = GrMaterialCreateSolidBasic(0xFF808080);
    EXPECT_DEATH(GrBuildDisc(Coord3f{0, 0, 0}, 1, 2, 1, material), "rings >= 3");
    HandleClose(material);
    EXPECT_DEATH(GrBuildDisc(Coord3f{0, 0, 0}, 1, 8, 1, nullptr), "materialPtr");
}

TEST_F(GrBuildShapes, RingsStopWhereIndicesRunOut) {
    // The most rings whose vertices 16-bit indices still reach: the last
    // index names the last vertex. One ring more is refused.
    const float z[2] = {0, 1};
    // 4 * 16382 + 6 = 65534 vertices, so the last index is 65533. One more ring would make 65538
    // vertices and need index 65537, above the 65535 that 16 bits hold.
    HGrGeoset cylinder = GrBuildCylinder(Coord3f{0, 0, 0}, 1, z, 16382);
    ASSERT_TRUE(cylinder);
    EXPECT_EQ(GeosetFloats(cylinder).size(), 65534u * 8);
    EXPECT_EQ(GeosetIndices(cylinder).back(), 65533u);
    HandleClose(cylinder);
    EXPECT_DEATH(GrBuildCylinder(Coord3f{0, 0, 0}, 1, z, 16383), "rings <= MAX_CYLINDER_RINGS");
    HGrMaterial material = GrMaterialCreateSolidBasic(0xFF808080);
    // A disc needs only one vertex a ring plus its centre: 65535 rings give 65536 vertices and a
    // last index of 65535, using the 16-bit range in full.
    HGrModel disc = GrBuildDisc(Coord3f{0, 0, 0}, 1, 65535, 1, material);
    ASSERT_TRUE(disc);
    BuiltShape shape{nullptr, disc};
    EXPECT_EQ(ShapeFloats(shape).size(), 65536u * 8);
    EXPECT_EQ(ShapeIndices(shape).back(), 65535u);
    HandleClose(disc);
    EXPECT_DEATH(GrBuildDisc(Coord3f{0, 0, 0}, 1, 65536, 1, material), "rings <= MAX_DISC_RINGS");
    // Closed last, because the refused disc above still needs a valid material to get as far as
    // the ring check.
    HandleClose(material);
}

}  // namespace
