/*
 * Checks the builders of frame models and art materials against the fake graphics layer, which
 * lets a test read back the vertices, indices, material state and texels they produced. Vertices
 * are compared bit for bit with the output of an outside Python program, index lists and texture
 * flags with literals. The fixture counts live models before each test and compares after
 * FrameReleaseModels has run, so a model handle that is not closed makes the test fail.
 */
#include "engine/frame/frmodel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frame/tests/frametest.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

// The words are the bits of floats, so 3f800000 reads as exactly 1 and nothing is lost in a
// decimal form.
float FromHex(const std::string& hex) {
    uint32_t bits = (uint32_t)std::stoul(hex, nullptr, 16);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// Comparing bits instead of values tells 0 from -0 and lets no rounding difference pass.
uint32_t Bits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}


class FrameModels : public ::testing::Test {
protected:
    void SetUp() override {
        GrFakeSetFileDims(u"border.tga", {64, 64});
        // ArtFilesLoadOnceWhateverTheirCase names the file both ways, so each spelling gets a
        // size. The name none.tga gets none, which is what MissingArtBuildsNothing needs.
        GrFakeSetFileDims(u"BORDER.TGA", {64, 64});
        models = GrFakeLiveModels();
    }
    void TearDown() override {
        FrameReleaseModels();
        EXPECT_EQ(models, GrFakeLiveModels());
    }
    uint32_t models = 0;
};

void ExpectFrameModel(HGrModel model, uint32_t vertexCount, uint32_t indexCount) {
    GrFakeModel* m = GrFakeModelOf(model);
    EXPECT_EQ(FRAME_MODEL_TAG, m->tag);
    EXPECT_EQ(6u, m->layer);
    EXPECT_EQ(0, m->transformIndex);
    EXPECT_TRUE(m->transformIdentity);
    EXPECT_EQ(0x101u, m->geoset->fvf);
    // A vertex is five floats in a flat list, so a model of 16 vertices holds 80.
    EXPECT_EQ(vertexCount * 5, m->geoset->vertices.size());
    EXPECT_EQ(indexCount, m->geoset->indices.size());
}

TEST_F(FrameModels, VerticesEqualAnIndependentEvaluation) {
    std::string python = PythonWith("numpy");
    if (python.empty())
        GTEST_SKIP() << "no Python with numpy";
    std::string out;
    ASSERT_TRUE(TestCommandOutput(python + " " + TQ_FRAME_ORACLE + " 15", &out));
    std::istringstream lines(out);
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        // A line holds the kind, the inputs, a bar and the expected vertex words. The first four
        // inputs are the rectangle; what the rest mean depends on the kind.
        std::istringstream words(line);
        std::string kind, word;
        words >> kind;
        std::vector<float> in;
        while (words >> word && word != "|")
            in.push_back(FromHex(word));
        std::vector<uint32_t> expected;
        while (words >> word)
            expected.push_back((uint32_t)std::stoul(word, nullptr, 16));
        FrameRect rect = {in[0], in[1], in[2], in[3]};
        HGrModel model;
        uint32_t indices;
        if (kind == "quad") {
            HGrTexture t = GrTextureCreateFromFile(u"border.tga", 0x30);
            uint32_t op = 0;
            HGrMaterial mat = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
            HandleClose(t);
            model = FrameModelQuad(&rect, {in[4], in[5]}, {in[6], in[7]}, mat);
            HandleClose(mat);
            indices = 6;
        } else if (kind == "art") {
            model = FrameModelArtImage(&rect, u"border.tga", {in[4], in[5]}, {in[6], in[7]}, {in[8], in[9]}, 3, 0);
            indices = 6;
        } else if (kind == "nine") {
            FrameInsets insets = {in[4], in[5], in[6], in[7]};
            model = FrameModelNinePart(&rect, &insets, u"border.tga", {in[8], in[9]}, 3, 0);
            // Nine quads of two triangles each make 9 * 6 indices.
            indices = 54;
        } else {
            // A kind not known here ends the test before a model is built for it.
            ASSERT_EQ("outline", kind);
            model = FrameModelOutline(&rect, 0xFF00FF00, 0xF0F0F0F0);
            indices = 12;
        }
        SCOPED_TRACE(line.substr(0, 80));
        ExpectFrameModel(model, (uint32_t)expected.size() / 5, indices);
        const std::vector<float>& v = GrFakeModelOf(model)->geoset->vertices;
        ASSERT_EQ(expected.size(), v.size());
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(expected[i], Bits(v[i])) << "vertex " << i / 5 << " field " << i % 5 << ": " << v[i];
        HandleClose(model);
        ++cases;
    }
    // An oracle that printed too little, or nothing, would otherwise pass with no comparison made.
    EXPECT_EQ(800, cases);
}

TEST_F(FrameModels, NinePartIndicesAndMaterial) {
    FrameRect rect = {0, 0, 100, 50};
    FrameInsets insets = {8, 8, 8, 8};
    HGrModel model = FrameModelNinePart(&rect, &insets, u"border.tga", {64, 64}, 3, 0x4);
    GrFakeModel* m = GrFakeModelOf(model);
    // Sixteen vertices are shared among nine quads: the first uses 0 to 3, and the next takes 1
    // and 2 over from it and adds 4 and 7.
    const std::vector<uint16_t> expected = {0, 2,  1,  0,  3, 2,  1,  7,  4,  1,  2,  7,  2,  8,  7, 2,  13, 8,
                                            3, 13, 2,  3,  12, 13, 4, 6,  5,  4,  7,  6,  7,  9,  6, 7,  8,  9,
                                            8, 10, 9,  8,  11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8, 13, 14, 11};
    EXPECT_EQ(expected, m->geoset->indices);
    ASSERT_EQ(1u, m->material->layers.size());
    EXPECT_EQ(0x4u | 0x180 | 0x12, m->material->texFlags[0]);
    EXPECT_EQ(0x3E0u, m->material->flags);
    EXPECT_EQ(0u, m->material->sortOrder);
    HandleClose(model);
    // Operations from 13 sort last; 0x100000 keeps the flags as given.
    HGrMaterial mat = FrameArtMaterial(u"border.tga", 13, 0x100000);
    EXPECT_EQ(12u, GrFakeMaterialOf(mat)->sortOrder);
    EXPECT_EQ(0x100000u, GrFakeMaterialOf(mat)->texFlags[0]);
    HandleClose(mat);
}

TEST_F(FrameModels, ArtFilesLoadOnceWhateverTheirCase) {
    uint32_t before = GrFakeLiveTextures();
    HGrMaterial a = FrameArtMaterial(u"border.tga", 0, 0);
    HGrMaterial b = FrameArtMaterial(u"BORDER.TGA", 0, 0);
    EXPECT_EQ(before + 1, GrFakeLiveTextures());
    EXPECT_EQ(GrFakeMaterialOf(a)->layers[0], GrFakeMaterialOf(b)->layers[0]);
    HandleClose(a);
    HandleClose(b);
    // The count is compared once both materials are closed and the module has let go of what it
    // holds itself.
    FrameReleaseModels();
    EXPECT_EQ(before, GrFakeLiveTextures());
}

TEST_F(FrameModels, OutlineTextureRepeatsThePattern) {
    FrameRect rect = {10, 20, 74, 36};
    HGrModel model = FrameModelOutline(&rect, 0x80FF0000, 0x5);
    GrFakeMaterial* mat = GrFakeModelOf(model)->material;
    EXPECT_EQ(7u, mat->texOps[0]);
    EXPECT_EQ(0x400312u, mat->texFlags[0]);
    std::vector<uint32_t> texels = GrFakeTextureTexels(mat->layers[0]);
    ASSERT_EQ(32u * 32, texels.size());
    for (uint32_t row : {0u, 31u}) {
        // Bit n of the pattern colours column n, in the first row and the last alike: 0x5 sets
        // bits 0 and 2, so texels 0 and 2 take the colour and texels 1 and 31 stay clear.
        EXPECT_EQ(0x80FF0000u, texels[row * 32 + 0]);
        EXPECT_EQ(0u, texels[row * 32 + 1]);
        EXPECT_EQ(0x80FF0000u, texels[row * 32 + 2]);
        EXPECT_EQ(0u, texels[row * 32 + 31]);
    }
    // Each side is a triangle that names its second corner twice, such as 0, 1, 1, so eight
    // vertices give twelve indices.
    const std::vector<uint16_t> indices = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    EXPECT_EQ(indices, GrFakeModelOf(model)->geoset->indices);
    HandleClose(model);
}

TEST_F(FrameModels, MissingArtBuildsNothing) {
    uint32_t textures = GrFakeLiveTextures();
    FrameRect rect = {0, 0, 16, 16};
    FrameInsets insets = {4, 4, 4, 4};
    EXPECT_EQ(FrameArtMaterial(u"none.tga", 0, 0), nullptr);
    EXPECT_EQ(FrameModelArtImage(&rect, u"none.tga", {64, 64}, {0, 0}, {16, 16}, 3, 0), nullptr);
    EXPECT_EQ(FrameModelNinePart(&rect, &insets, u"none.tga", {64, 64}, 3, 0), nullptr);
    EXPECT_EQ(textures, GrFakeLiveTextures());
}

}  // namespace
