// The world's sky cube map, loaded from its file through the core and drawn
// on the OpenGL device in a window of a private Xvfb: one square a face,
// each pixel's direction (the view-space normal, interpolated) aimed at one
// texel centre, reads back as the file stores that texel. Block-compressed
// cube files the test writes read back as libsquish decodes their blocks.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexcube.h"

namespace cubegl {

constexpr uint32_t EDGE = 32;  // the sky's faces
constexpr uint32_t WIDTH = 6 * EDGE, HEIGHT = EDGE;
constexpr int TOLERANCE = 2;

std::vector<uint8_t> SkyCube() {
    const std::string line = std::string(TQ_GRDX9_PYTHON) + " -c \"import sys; sys.path.insert(0, '" +
                             TQ_GRDX9_TOOLS +
                             "'); from worldlib import ddswriter; sys.stdout.buffer.write(ddswriter.sky_cube())\"";
    std::vector<uint8_t> out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            out.insert(out.end(), buffer, buffer + n);
        EXPECT_EQ(pclose(pipe), 0) << line;
    }
    return out;
}

// The direction of face coordinates (sc, tc) in [-1, 1] of each face, in
// the cube map order +x, -x, +y, -y, +z, -z: the inverse of the face choice
// (major axis ma; sc and tc as the cube map convention takes them).
Coord3f Direction(uint32_t face, float sc, float tc) {
    switch (face) {
    case 0: return {1, -tc, -sc};
    case 1: return {-1, -tc, sc};
    case 2: return {sc, 1, tc};
    case 3: return {sc, -1, -tc};
    case 4: return {sc, -tc, 1};
    default: return {-sc, -tc, -1};
    }
}

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back((uint8_t)(value >> shift));
}

// A cube file of random blocks: the header, then each face's chain of
// `levels` levels.
std::vector<uint8_t> BlockCube(uint32_t fourCc, uint32_t blockBytes, uint32_t levels, std::mt19937* random) {
    std::vector<uint8_t> file;
    PutU32(&file, 0x20534444);  // "DDS "
    PutU32(&file, 124);
    PutU32(&file, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, format, levels, size
    PutU32(&file, EDGE);
    PutU32(&file, EDGE);
    PutU32(&file, (EDGE / 4) * (EDGE / 4) * blockBytes);
    PutU32(&file, 0);
    PutU32(&file, levels);
    for (int i = 0; i < 11; ++i)
        PutU32(&file, 0);
    PutU32(&file, 32);
    PutU32(&file, 0x4);  // a four-character code
    PutU32(&file, fourCc);
    for (int i = 0; i < 5; ++i)
        PutU32(&file, 0);
    PutU32(&file, 0x1000 | 0x8 | (levels > 1 ? 0x400000 : 0));
    PutU32(&file, 0x200 | 0xFC00);  // a cube with its six faces
    for (int i = 0; i < 3; ++i)
        PutU32(&file, 0);
    size_t chain = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t blocks = std::max(1u, (EDGE >> l) / 4);
        chain += (size_t)blocks * blocks * blockBytes;
    }
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < 6 * chain; ++i)
        file.push_back((uint8_t)byte(*random));
    return file;
}

class Dx9CubeGl : public GlCoreTest {
protected:
    Dx9CubeGl() : GlCoreTest(WIDTH, HEIGHT) {}

    // One square a face, each pixel aimed at the centre of its level-0
    // texel; the window's pixels, 0xAARRGGBB.
    std::vector<uint32_t> DrawFaces(HGrTexture cube) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float square[4] = {-1, -1, 1, 1};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, square, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The cube is sampled along the view-space normal.
        const uint32_t op = GR_TEXOP_LOAD, flags = 0;
        const int32_t source = -2;
        HGrMaterial material =
            Keep(GrMaterialCreate(1, &cube, &op, &flags, &source, nullptr, GR_MATERIAL_DISABLE_CULLING, 1));

        // Quad edges half a pixel before the pixel centres, so that pixel i of a
        // face's square aims at texel centre i.
        auto x = [](float px) { return (px - 0.5f) * 2.0f / (float)WIDTH - 1.0f; };
        auto y = [](float py) { return 1.0f - (py - 0.5f) * 2.0f / (float)HEIGHT; };
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        for (uint32_t face = 0; face < 6; ++face) {
            const float left = (float)(face * EDGE), right = left + EDGE;
            const struct {
                float px, py, sc, tc;
            } corners[4] = {{left, 0, -1, -1}, {right, 0, 1, -1}, {right, EDGE, 1, 1}, {left, EDGE, -1, 1}};
            for (const auto& c : corners) {
                const Coord3f d = Direction(face, c.sc, c.tc);
                vertices.insert(vertices.end(), {x(c.px), y(c.py), 0.5f, d.x, d.y, d.z});
            }
            const uint16_t base = (uint16_t)(4 * face);
            indices.insert(indices.end(), {base, (uint16_t)(base + 1), (uint16_t)(base + 2), base, (uint16_t)(base + 2),
                                           (uint16_t)(base + 3)});
        }
        HGrGeoset geoset = Keep(GrGeosetCreate(24, GR_FVF_POSITION | GR_FVF_NORMAL, vertices.data(),
                                               (uint32_t)indices.size(), indices.data(), 0));
        HGrGeometry geometry = (HGrGeometry)geoset;
        HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        const uint32_t grey = 0xFF808080;
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &grey);
        GrModelSetFrustum(model);
        GrModelSetTransform(model, 0);
        GrDeviceRenderModels(device, 1, &model, 0);
        std::vector<uint32_t> drawn(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, drawn.data());
        GrDeviceEndFrame(device);
        return drawn;
    }
};

TEST_F(Dx9CubeGl, EachFaceOfTheWorldsSkyReadsBackAsStored) {
    std::vector<uint8_t> sky = SkyCube();
    size_t chain = 0;
    for (uint32_t l = 0; (EDGE >> l) > 0; ++l)
        chain += (size_t)(EDGE >> l) * (EDGE >> l) * 4;
    ASSERT_EQ(sky.size(), 128 + 6 * chain);
    const std::string path = std::string(TQ_GL_TEMP) + "/sky-" + std::to_string(std::random_device{}()) + ".dds";
    std::ofstream(path, std::ios::binary).write((const char*)sky.data(), (std::streamsize)sky.size());
    const std::u16string name(path.begin(), path.end());
    HGrTexture cube = Keep((HGrTexture)GrTextureCubeCreateFromFile(name.c_str(), 0));
    ASSERT_TRUE(cube);

    std::vector<uint32_t> drawn = DrawFaces(cube);
    std::remove(path.c_str());

    // Level 0 of each face as the file stores it.
    uint32_t wrong = 0;
    for (uint32_t face = 0; face < 6; ++face) {
        const size_t at = 128 + face * chain;
        for (uint32_t j = 0; j < EDGE; ++j) {
            for (uint32_t i = 0; i < EDGE; ++i) {
                const uint8_t* t = &sky[at + 4 * (j * EDGE + i)];
                const uint32_t stored = 0xFF000000u | t[2] << 16 | t[1] << 8 | t[0];
                const uint32_t got = drawn[j * WIDTH + face * EDGE + i];
                if (Distance(got, stored) > TOLERANCE && ++wrong <= 8)
                    ADD_FAILURE() << "face " << face << " texel (" << i << ", " << j << ") 0x" << std::hex << got
                                  << ", stored 0x" << stored;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(Dx9CubeGl, EachFaceOfABlockCompressedCubeReadsBackAsLibsquishDecodesIt) {
    std::mt19937 random(49);
    const struct {
        const char* name;
        uint32_t fourCc, blockBytes, levels;
        int squishFlags;
    } cases[] = {
        // Random colour pairs put about half the blocks of the first in
        // three-colour mode; the second's colours always take four.
        {"DXT1, full chain", 0x31545844, 8, 6, squish::kDxt1},
        {"DXT5, one level", 0x35545844, 16, 1, squish::kDxt5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = BlockCube(c.fourCc, c.blockBytes, c.levels, &random);
        const std::string path =
            std::string(TQ_GL_TEMP) + "/cube-" + std::to_string(std::random_device{}()) + ".dds";
        std::ofstream(path, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
        const std::u16string name(path.begin(), path.end());
        HGrTexture cube = Keep((HGrTexture)GrTextureCubeCreateFromFile(name.c_str(), 0));
        ASSERT_TRUE(cube);
        std::vector<uint32_t> drawn = DrawFaces(cube);
        std::remove(path.c_str());

        size_t chain = 0;
        for (uint32_t l = 0; l < c.levels; ++l) {
            const uint32_t blocks = std::max(1u, (EDGE >> l) / 4);
            chain += (size_t)blocks * blocks * c.blockBytes;
        }
        uint32_t wrong = 0;
        std::vector<uint8_t> rgba(EDGE * EDGE * 4);
        for (uint32_t face = 0; face < 6; ++face) {
            squish::DecompressImage(rgba.data(), EDGE, EDGE, &file[128 + face * chain], c.squishFlags);
            for (uint32_t j = 0; j < EDGE; ++j) {
                for (uint32_t i = 0; i < EDGE; ++i) {
                    const uint8_t* t = &rgba[4 * (j * EDGE + i)];
                    const uint32_t decoded = 0xFF000000u | t[0] << 16 | t[1] << 8 | t[2];
                    const uint32_t got = drawn[j * WIDTH + face * EDGE + i];
                    if (Distance(got, decoded) > TOLERANCE && ++wrong <= 8)
                        ADD_FAILURE() << "face " << face << " texel (" << i << ", " << j << ") 0x" << std::hex
                                      << got << ", libsquish 0x" << decoded;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace cubegl
